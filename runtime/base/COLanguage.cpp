/*
 * Turns lines of the form <index>=<text> into an indexed list. LoadTextListFile reads the bytes
 * and puts the path in front of an error; ParseTextList splits the lines, with IndexOf checking
 * the prefix and UnescapeText decoding the rest. Texts gather in a local vector and reach the
 * caller's list only after the last line has passed.
 */
#include "COLanguage.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <unordered_set>

#include <fmt/format.h>

#include "ProjectFiles.h"

namespace tavrix::runtime {

std::string TAnyLanguage::Text(int index) const {
    if (index < 0 || index >= Count()) return {};
    return items_[static_cast<size_t>(index)];
}

namespace {

// A backslash before any other character, or at the very end, is kept as it stands.
std::string UnescapeText(std::string_view t) {
    std::string out;
    out.reserve(t.size());
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i] == '\\' && i + 1 < t.size() && (t[i + 1] == 'n' || t[i + 1] == '\\')) {
            out.push_back(t[i + 1] == 'n' ? '\n' : '\\');
            // Skips the second character of the pair, so two backslashes followed by n give one
            // backslash and an n, not a line break.
            ++i;
        } else {
            out.push_back(t[i]);
        }
    }
    return out;
}

// The index of an "<index>=" prefix; -1 when the line has none.
long IndexOf(std::string_view line, size_t& eq) {
    eq = line.find('=');
    // At most nine digits, so the index fits a 32-bit long.
    if (eq == 0 || eq == std::string_view::npos || eq > 9) return -1;
    long index = 0;
    for (size_t i = 0; i < eq; ++i) {
        if (line[i] < '0' || line[i] > '9') return -1;
        index = index * 10 + (line[i] - '0');
    }
    return index;
}

}  // namespace

bool ParseTextList(std::string_view bytes, TAnyLanguage& out, std::string& error) {
    std::vector<std::string> items;
    std::unordered_set<long> seen;
    int lineNo = 0;
    while (!bytes.empty()) {
        const size_t lf = bytes.find('\n');
        std::string_view line = bytes.substr(0, lf);
        bytes = lf == std::string_view::npos ? std::string_view{} : bytes.substr(lf + 1);
        ++lineNo;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        size_t eq = 0;
        const long index = IndexOf(line, eq);
        if (index < 0) {
            error = fmt::format("line {}: not of the form <index>=<text>", lineNo);
            return false;
        }
        // A set is needed because an empty text in items may be either a gap or a text given as
        // empty.
        if (!seen.insert(index).second) {
            error = fmt::format("line {}: index {} given twice", lineNo, index);
            return false;
        }
        // Indexes may come in any order: "2=x" as the first line makes three items, the first two
        // empty.
        if (items.size() <= static_cast<size_t>(index)) items.resize(static_cast<size_t>(index) + 1);
        items[static_cast<size_t>(index)] = UnescapeText(line.substr(eq + 1));
    }
    out.SetItems(items);
    return true;
}

bool LoadTextListFile(const std::string& path, TAnyLanguage& out, std::string& error) {
    std::string bytes;
    int err = 0;
    if (!ReadProjectFile(path, bytes, err)) {
        error = fmt::format("{}: {}", path, FileErrorText(err));
        return false;
    }
    if (!ParseTextList(bytes, out, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

}  // namespace tavrix::runtime
