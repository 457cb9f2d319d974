// Template expansion: "{expression}" placeholders in text files.
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "tavrix/platform/ReplacingFile.h"
#include "EngineLoop.h"
#include "Parser.h"
#include "ProjectFiles.h"
#include "ScriptBudget.h"
#include "Txparse.h"
#include "txRecDef.h"
#include "tavrix/platform/CodePage.h"

namespace tavrix::runtime {

namespace {

enum class tLineResult { Done, TooLarge, Spent, Cancelled };

// Whether the text between a "{" and its "}" (the bytes of the reversed text from index first
// down to last) holds a "{" outside double quotes: no expression does, so it is no
// placeholder. Reads up to the first such "{", so a run of "{" costs one byte each.
bool HoldsOpenBrace(const std::string& reversed, size_t first, size_t last, uint64_t& read) {
    bool quoted = false;
    for (size_t i = first + 1; i-- > last;) {
        ++read;
        if (reversed[i] == '"') quoted = !quoted;
        else if (reversed[i] == '{' && !quoted) return true;
    }
    return false;
}

// Replaces the placeholders of one line. A value is scanned again from its first character, so
// braces it brings are expanded in their turn; that re-expansion stops after
// MaxTemplateReexpansions per line (a value that reproduces itself would never end), and the
// inserted text then stays as it is.
//
// The text still to read is kept reversed, its next byte last: reading a byte, and putting a
// value in front of what is left, cost what those bytes cost, and the "}" that closes a run of
// "{" is looked for once. Every byte read, moved or put in is charged to the budget.
tLineResult ExpandLine(std::string& line, tVarList* vars, const tFunctionList* funcs, size_t limit,
                       const std::atomic<bool>* cancel) {
    std::string out;
    std::string todo(line.rbegin(), line.rend());
    size_t inserted = 0;  // the last bytes of todo that came from a value
    size_t close = std::string::npos;  // index in todo of the next "}", valid below `known`
    size_t known = 0;
    int reexpansions = 0;
    auto take = [&](size_t n) {  // n bytes of todo read as they are
        out.append(todo.rbegin(), todo.rbegin() + static_cast<std::ptrdiff_t>(n));
        todo.resize(todo.size() - n);
        inserted -= std::min(inserted, n);
        return SpendWork(n, "Vorlage");
    };
    for (;;) {
        if (cancel && cancel->load(std::memory_order_relaxed)) return tLineResult::Cancelled;
        const size_t open = todo.rfind('{');
        if (!take(open == std::string::npos ? todo.size() : todo.size() - 1 - open)) return tLineResult::Spent;
        if (todo.empty()) break;
        // The "}" nearest to the "{": among bytes put in since the last look, else the one found then.
        const size_t top = todo.size() - 1;
        if (close != std::string::npos && close >= top) {
            close = std::string::npos;
            known = 0;
        }
        const size_t from = std::min(known, top);
        size_t found = std::string::npos;
        for (size_t i = top; i-- > from;)
            if (todo[i] == '}') {
                found = i;
                break;
            }
        // What was read: up to the "}" found, not the whole rest of the line.
        if (!SpendWork(top - (found == std::string::npos ? from : found), "Vorlage")) return tLineResult::Spent;
        if (found != std::string::npos) close = found;
        else if (known == 0) close = std::string::npos;
        known = top;
        if (close == std::string::npos) {
            if (!take(todo.size())) return tLineResult::Spent;  // no "}" for this or any later "{"
            break;
        }
        if (inserted > 0 && reexpansions >= MaxTemplateReexpansions) {
            if (!take(inserted)) return tLineResult::Spent;
            continue;
        }
        uint64_t read = 0;
        int err = top - close > 1 && HoldsOpenBrace(todo, top - 1, close + 1, read) ? ErrSyntax : 0;
        if (!SpendWork(read, "Vorlage")) return tLineResult::Spent;
        std::string value;
        if (err == 0) {
            const std::string inner(todo.rbegin() + 1, todo.rbegin() + static_cast<std::ptrdiff_t>(top - close));
            EvalStrExpression(inner, vars, funcs, err, false, value);
        }
        if (WorkLeft() == 0) return tLineResult::Spent;
        if (err != 0) {
            if (!take(1)) return tLineResult::Spent;
            continue;
        }
        const size_t replaced = top - close + 1;
        if (out.size() + todo.size() - replaced + value.size() > limit) return tLineResult::TooLarge;
        if (!SpendWork(value.size(), "Vorlage")) return tLineResult::Spent;
        if (inserted > 0) ++reexpansions;
        inserted = replaced <= inserted ? inserted - replaced + value.size() : value.size();
        todo.resize(close);
        todo.append(value.rbegin(), value.rend());
        close = std::string::npos;  // what is left below was never looked at past the old "}"
        known = 0;
    }
    line = std::move(out);
    return tLineResult::Done;
}

}  // namespace

int ExpandTemplateFile(const std::string& source, const std::string& dest, tVarList* vars,
                       const tFunctionList* funcs, int mode, size_t limit, const std::atomic<bool>* cancel) {
    const int in = OpenProjectFile(source, O_RDONLY);
    if (in < 0) return 2;
    // The same file under any name (case, links) would be truncated before it is read.
    struct stat ss {}, ds {};
    if (::fstat(in, &ss) == 0 && ::stat(dest.c_str(), &ds) == 0 && ss.st_dev == ds.st_dev && ss.st_ino == ds.st_ino) {
        ::close(in);
        return 1;
    }
    std::string data;
    int err = 0;
    const bool read = ReadOpenedProjectFile(in, source, data, err, limit);
    ::close(in);
    if (!read) return 2;
    platform::ReplacingFile out;
    if (!out.open(dest, 0666)) return 3;

    std::string text;
    size_t start = 0;
    // On the engine every other line waits while the template is expanded: it is charged as
    // one evaluation. A worker's template is charged line by line.
    std::optional<tBudgetScope> whole;
    if (OnAnEngineThread()) whole.emplace();
    // A placeholder's evaluation ends at its next charge once its caller no longer waits.
    const tStopWhen stopping(cancel);
    while (start < data.size()) {
        // Work its caller no longer waits for ends here and leaves the target as it was.
        if (cancel && cancel->load(std::memory_order_relaxed)) return 4;
        size_t end = data.find_first_of("\r\n", start);
        const bool last = end == std::string::npos;
        std::string line = data.substr(start, last ? std::string::npos : end - start);
        std::optional<tBudgetScope> perLine;
        if (!whole) perLine.emplace();
        switch (ExpandLine(line, vars, funcs, limit, cancel)) {
        case tLineResult::Done: break;
        case tLineResult::Cancelled: return 4;
        case tLineResult::TooLarge: return 2;
        case tLineResult::Spent: return EvaluationStopped() ? 4 : 2;
        }
        if (text.size() + line.size() > limit) return 2;
        if (mode == 1) line = platform::convertCodePage(line, platform::CodePage::Windows1252, platform::CodePage::Cp850).bytes;
        else if (mode == 2) line = platform::convertCodePage(line, platform::CodePage::Cp850, platform::CodePage::Windows1252).bytes;
        text += line;
        if (last) break;
        text += "\r\n";  // the last line gets one only when the source ends with a line end
        start = end + ((data[end] == '\r' && end + 1 < data.size() && data[end + 1] == '\n') ? 2 : 1);
    }
    return out.write(text) && out.commit() ? 0 : 3;
}

}  // namespace tavrix::runtime
