// Assignments to string-list variables.
#include <sys/stat.h>
#include <dirent.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "ScriptBudget.h"
#include "ScriptState.h"
#include "Txparse.h"
#include "TxparseFuncsImpl.h"
#include "TxparseVars.h"
#include "tavrix/platform/Blocking.h"
#include "tavrix/platform/CodePage.h"
#include "tavrix/platform/FileGate.h"

namespace tavrix::runtime {

namespace {

struct FolderKeyword {
    std::string_view word;
    bool wave;
    size_t index;
    std::string_view extension;
};

constexpr FolderKeyword FolderKeywords[] = {
    {"wave,", true, 0, ".wav"}, {"wavein,", true, 1, ".wav"}, {"comwave,", true, 2, ".wav"},
    {"fax,", false, 0, ".sff"}, {"comfax,", false, 1, ".sff"},
};

struct FileSpec {
    const FolderKeyword* folder = nullptr;
    bool byDate = false;
    bool ascending = true;
};

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// Whether target may take count more items of bytes in all; notes the refusal when not.
bool ListMayGrow(const tScriptList& target, size_t count, size_t bytes, std::string_view where) {
    if (target.MayTake(count, bytes)) return true;
    NoteRefusal(ListTooLarge(target.size() + count, target.Bytes() + bytes, where));
    return false;
}

bool ParseFileSpec(std::string_view s, FileSpec& spec) {
    for (const FolderKeyword& k : FolderKeywords)
        if (StartsWith(s, k.word)) spec.folder = &k;
    if (!spec.folder) return false;
    s.remove_prefix(spec.folder->word.size());
    if (StartsWith(s, "date,")) spec.byDate = true;
    else if (!StartsWith(s, "name,")) return false;
    s.remove_prefix(5);
    if (StartsWith(s, "up")) spec.ascending = true;
    else if (StartsWith(s, "down")) spec.ascending = false;
    else return false;
    return true;  // characters after the direction are ignored
}

// Wildcards of the folder search: "*" any run, "?" one character; case ignored.
bool MaskMatches(std::string_view mask, std::string_view name) {
    size_t m = 0, n = 0, starM = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (m < mask.size() && (mask[m] == '?' || funcs::UpperAnsi(mask[m]) == funcs::UpperAnsi(name[n]))) {
            ++m;
            ++n;
        } else if (m < mask.size() && mask[m] == '*') {
            starM = m++;
            starN = n;
        } else if (starM != std::string_view::npos) {
            m = starM + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == '*') ++m;
    return m == mask.size();
}

using FoundFile = tFolderListing::tFound;

// The matching files in the order a folder search lists them (case-insensitive name order).
// The walk stops as soon as more than `roomItems` files or `roomBytes` of names match: the list
// could not take them (tooMany), and a huge folder is not walked to its end for nothing.
std::vector<FoundFile> SearchFolder(const std::string& folder, const std::string& pattern, size_t roomItems,
                                    size_t roomBytes, bool& tooMany) {
    platform::ScopedBlockingCall blocking("folder walk");
    tooMany = false;
    std::vector<FoundFile> found;
    size_t bytes = 0;
    const std::string native = NativeFilePath(folder);
#ifdef TAVRIX_TEST_HOOKS
    platform::waitAtTheDiskGate(native);
#endif
    DIR* dir = ::opendir(native.empty() ? "." : native.c_str());
    if (!dir) return found;
    while (const dirent* e = ::readdir(dir)) {
        const std::string utf8 = e->d_name;
        // The mask first: only a matching name costs a look at the file.
        std::string name = platform::fromUtf8(utf8).bytes;
        if (!MaskMatches(pattern, name)) continue;
        struct stat st {};
        const std::string full = (native.empty() || native.back() == '/' ? native : native + "/") + utf8;
        if (::stat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        bytes += name.size();
        if (found.size() + 1 > roomItems || bytes > roomBytes) {
            tooMany = true;
            break;
        }
        found.push_back({std::move(name), int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec});
    }
    ::closedir(dir);
    return found;
}

// Puts the files in the order of the list: the folder search's own (names ignoring case),
// then by the key asked for. Runs with the walk, off the engine.
void OrderFiles(std::vector<FoundFile>& files, bool byDate, bool ascending) {
    std::vector<std::pair<std::string, size_t>> upper(files.size());
    for (size_t i = 0; i < files.size(); ++i) upper[i] = {funcs::UpperAnsi(files[i].Name), i};
    std::stable_sort(upper.begin(), upper.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<FoundFile> ordered;
    ordered.reserve(files.size());
    for (auto& u : upper) ordered.push_back(std::move(files[u.second]));
    std::stable_sort(ordered.begin(), ordered.end(), [&](const FoundFile& a, const FoundFile& b) {
        return byDate ? a.Stamp < b.Stamp : a.Name < b.Name;
    });
    // Descending: equal keys come later-found first, i.e. the ascending order reversed.
    if (!ascending) std::reverse(ordered.begin(), ordered.end());
    files = std::move(ordered);
}

}  // namespace

int EvalStringListAssignment(std::string_view expr, tVarList* vars, const tFunctionList* funcs,
                             tScriptList& target, int& err, bool checkOnly,
                             const std::vector<std::string>& waveFolders,
                             const std::vector<std::string>& faxFolders, std::string& detail,
                             tFolderListing* later) {
    detail.clear();
    ForgetRefusal();
    const std::string_view s = TrimString(expr);
    FileSpec spec;
    tFolderListing here;
    tFolderListing& listing = later ? *later : here;
    listing = {};
    {
        std::optional<ScriptStateLock> lock;
        if (!OnOwnScriptCopies()) lock.emplace();
        if (s == "0") {
            if (!checkOnly) target.Clear();
            return ListAssignClear;
        }
        if (IsListVarRef(s)) {
            static const tScriptList kNone;
            tStrLstVar* source = AsListVar(vars ? vars->FindVar(DropLevelSuffix(s)) : nullptr);
            const tScriptList& from = source ? source->Value : kNone;
            detail = std::to_string(from.size());
            if (checkOnly || err != 0) return ListAssignCopy;
            // Bounded and charged before anything is copied: a refused copy costs nothing.
            if (!ListMayGrow(target, from.size(), from.Bytes(), s)) {
                err = ErrTooLarge;
                return ListAssignCopy;
            }
            StartEvaluationBudget();
            if (!SpendWork(from.Bytes() + funcs::kItemCost * from.size(), s)) {
                err = ErrTooLarge;
                return ListAssignCopy;
            }
            // Each item goes in as the value of a string literal: a double quote ends the copy.
            const auto end = std::find_if(from.begin(), from.end(),
                                          [](const std::string& item) { return item.find('"') != std::string::npos; });
            if (end != from.end()) err = ErrSyntax;
            (void)target.AppendAll(from.begin(), end);  // the room was made sure of before
            return ListAssignCopy;
        }
        const int semicolon = FirstTopLevelOperator(";", s);
        if (semicolon <= 0) {
            std::string text;
            EvalStrExpression(s, vars, funcs, err, checkOnly, text);
            if (!checkOnly && err == 0 && !ListMayGrow(target, 1, text.size(), "Liste")) err = ErrTooLarge;
            if (!checkOnly && err == 0 && !target.Append(text)) err = ErrTooLarge;
            detail = std::move(text);
            return ListAssignText;
        }
        if (!ParseFileSpec(TrimString(s.substr(static_cast<size_t>(semicolon))), spec)) {
            err = ErrUnknownFunction;
            return ListAssignFiles;
        }
        std::string mask;
        int e = 0;
        EvalStrExpression(s.substr(0, static_cast<size_t>(semicolon - 1)), vars, funcs, e, checkOnly, mask);
        if (e != 0) {
            err = e;
            return ListAssignFiles;
        }
        if (checkOnly) return ListAssignFiles;
        const std::vector<std::string>& folders = spec.folder->wave ? waveFolders : faxFolders;
        if (spec.folder->index >= folders.size()) return ListAssignFiles;
        listing.Folder = folders[spec.folder->index];
        listing.Pattern = mask + std::string(spec.folder->extension);
        listing.ByDate = spec.byDate;
        listing.Ascending = spec.ascending;
        listing.RoomItems = target.size() < MaxListItems ? MaxListItems - target.size() : 0;
        size_t held = 0;
        for (const std::string& item : target) held += item.size();
        listing.RoomBytes = held < MaxListBytes ? MaxListBytes - held : 0;
        listing.Pending = true;
    }
    if (later) return ListAssignFiles;
    listing.Walk();  // without the lock
    listing.Apply(target, err);
    return ListAssignFiles;
}

void tFolderListing::Walk() {
    Found = SearchFolder(Folder, Pattern, RoomItems, RoomBytes, TooMany);
    if (!TooMany) OrderFiles(Found, ByDate, Ascending);
}

void tFolderListing::Apply(tScriptList& target, int& err) {
    Pending = false;
    ForgetRefusal();  // the thread may have run other evaluations since the listing was prepared
    if (TooMany) {
        err = ErrTooLarge;
        return;
    }
    ScriptStateLock lock;
    size_t bytes = 0;
    for (const FoundFile& f : Found) bytes += f.Name.size();
    if (!ListMayGrow(target, Found.size(), bytes, Folder)) {
        err = ErrTooLarge;
        return;
    }
    // Ordered by the walk: here the names are only moved in.
    for (FoundFile& f : Found)
        if (!target.Append(std::move(f.Name))) break;  // the room was made sure of before
    Found.clear();
}

}  // namespace tavrix::runtime
