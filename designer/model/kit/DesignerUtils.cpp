/*
 * Provides helpers for paths, string expressions and database entries. The list assignment lets
 * the runtime do the work and changes its answer only for the file-list form. For the used flags,
 * ClearDBParamUsed has to run before MarkDBParamUsed is called for each name, since marking does
 * not reset a flag. CloneDBParams builds on CopyDBParams.
 */
#include "DesignerUtils.h"

namespace tavrix::designer {

std::string IncludeTrailingBackslash(std::string path) {
    // The empty test comes first because back() needs a character; an empty path becomes a single
    // backslash.
    if (path.empty() || path.back() != '\\') path += '\\';
    return path;
}

namespace {

// The part after a top-level ";" names a known folder, order and direction.
bool KnownFileListWords(std::string_view tail) {
    std::string words;
    // Blanks are dropped and letters lowered, so " Wave, Date, UP" matches as "wave,date,up".
    for (char c : tail)
        if (c != ' ' && c != '\t') words += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    for (const char* folder : {"wave,", "wavein,", "comwave,", "fax,", "comfax,"})
        for (const char* order : {"date,", "name,"})
            for (const char* dir : {"up", "down"})
                if (words == std::string(folder) + order + dir) return true;
    return false;
}

}  // namespace

int EvalStringListAssignment(std::string_view expr, runtime::tVarList* vars, const runtime::tFunctionList* funcs,
                             runtime::tScriptList& target, int& err, bool checkOnly,
                             const std::vector<std::string>& waveFolders,
                             const std::vector<std::string>& faxFolders, std::string& detail) {
    const int result = runtime::EvalStringListAssignment(expr, vars, funcs, target, err, checkOnly, waveFolders,
                                                         faxFolders, detail);
    if (result != runtime::ListAssignFiles) return result;
    const int p = runtime::FirstTopLevelOperator(";", expr);
    // Because p counts from 1, it is also the index just behind the ";": in "*.wav";wave,date,up
    // with its quotes the ";" is character 8 and the tail starts at index 8.
    const bool known = p > 0 && KnownFileListWords(expr.substr(static_cast<size_t>(p)));  // p counts from 1
    return checkOnly || !known ? 0 : result;
}

std::string UnquoteStringExpression(std::string_view s) {
    // A lone quote is both first and last character, so the length has to be tested too.
    if (s.size() < 2 || s.front() != '"' || s.back() != '"') return "";
    const std::string_view inner = s.substr(1, s.size() - 2);
    // Refuses joined literals such as "a" + "b", which also begin and end with a quote.
    if (inner.find('"') != std::string_view::npos) return "";
    return std::string(inner);
}

void ClearDBParamUsed(runtime::tDBParams& params) {
    for (runtime::tDBParamEntry& e : params) e.Valid = false;
}

void MarkDBParamUsed(runtime::tDBParams& params, const std::string& name) {
    for (runtime::tDBParamEntry& e : params) {
        if (e.Name != name) continue;
        e.Valid = true;
        return;
    }
}

void CopyDBParams(const runtime::tDBParams& from, runtime::tDBParams& to) {
    // The old entries go first, so from and to must be different lists.
    to.FreeAll();
    for (const runtime::tDBParamEntry& e : from) to.Add(std::make_unique<runtime::tDBParamEntry>(e));
}

std::unique_ptr<runtime::tDBParams> CloneDBParams(const runtime::tDBParams& from) {
    auto copy = std::make_unique<runtime::tDBParams>();
    CopyDBParams(from, *copy);
    return copy;
}

bool SameDBParams(const runtime::tDBParams& a, const runtime::tDBParams& b) {
    // With equal counts, index i is valid in both lists.
    if (a.Count() != b.Count()) return false;
    for (int i = 0; i < a.Count(); ++i) {
        const runtime::tDBParamEntry& x = a[i];
        const runtime::tDBParamEntry& y = b[i];
        if (x.DBType != y.DBType || x.ConnectionName != y.ConnectionName || x.Name != y.Name || x.Port != y.Port ||
            x.ConnectionKind != y.ConnectionKind || x.UserName != y.UserName || x.Password != y.Password)
            return false;
    }
    return true;
}

}  // namespace tavrix::designer
