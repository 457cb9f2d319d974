// Template expansion: "{expression}" placeholders in text files.
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "tavrix/platform/ReplacingFile.h"
#include "ProjectFiles.h"
#include "Txparse.h"
#include "txRecDef.h"
#include "tavrix/platform/CodePage.h"

namespace tavrix::runtime {

namespace {

// Replaces the placeholders of one line. A value is scanned again from its first character, so
// braces it brings are expanded in their turn; that re-expansion stops after
// MaxTemplateReexpansions per line (a value that reproduces itself would never end), and the
// inserted text then stays as it is.
// False once the line has grown beyond limit.
bool ExpandLine(std::string& line, tVarList* vars, const tFunctionList* funcs, size_t limit) {
    size_t pos = 0;
    size_t insertedEnd = 0;  // text before this index (and at or after pos) came from a value
    int reexpansions = 0;
    while ((pos = line.find('{', pos)) != std::string::npos) {
        const size_t close = line.find('}', pos + 1);
        if (close == std::string::npos) break;  // no "}" for this or any later "{"
        const bool inInserted = pos < insertedEnd;
        if (inInserted && reexpansions >= MaxTemplateReexpansions) {
            pos = insertedEnd;
            continue;
        }
        int err = 0;
        std::string value;
        EvalStrExpression(std::string_view(line).substr(pos + 1, close - pos - 1), vars, funcs, err, false, value);
        if (err != 0) {
            ++pos;
            continue;
        }
        const size_t replaced = close - pos + 1;
        if (line.size() - replaced + value.size() > limit) return false;
        line.replace(pos, replaced, value);
        if (inInserted) {
            ++reexpansions;
            insertedEnd = close < insertedEnd ? insertedEnd - replaced + value.size() : pos + value.size();
        } else {
            insertedEnd = pos + value.size();
        }
    }
    return true;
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
    while (start < data.size()) {
        // Work its caller no longer waits for ends at the next line and leaves the target as it was.
        if (cancel && cancel->load(std::memory_order_relaxed)) return 4;
        size_t end = data.find_first_of("\r\n", start);
        const bool last = end == std::string::npos;
        std::string line = data.substr(start, last ? std::string::npos : end - start);
        if (!ExpandLine(line, vars, funcs, limit) || text.size() + line.size() > limit) return 2;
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
