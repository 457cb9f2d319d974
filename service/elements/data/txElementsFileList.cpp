// The folder listing of the file element with its Windows rules (wildcards, attribute mask,
// insertion order), and the string helpers of paths and text lines.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>

#include "tavrix/platform/CodePage.h"
#include "txElementsFile.h"

namespace tavrix::service {

namespace {

// Case folding of Windows-1252 letters (ASCII, the accented Latin letters, S/Z/OE caron).
unsigned char FoldCase(unsigned char c) {
    // Plain letters lie 32 below their capitals: 'a' (0x61) becomes 'A' (0x41).
    if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 32);
    // The accented letters keep the same distance of 32. 0xF7 is the division sign and has no
    // capital, so it stays as it is.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<unsigned char>(c - 32);
    switch (c) {
    case 0x9A: return 0x8A;
    case 0x9C: return 0x8C;
    case 0x9E: return 0x8E;
    case 0xFF: return 0x9F;
    default: return c;
    }
}

// Compares the pattern p..pe with the name n..ne by backtracking: a star tries the rest of the
// pattern against each tail of the name. For "a*c" and "abc", "c" fails against "bc", then fits
// "c". Both must be used up at the end.
bool Match(const char* p, const char* pe, const char* n, const char* ne) {
    while (p < pe) {
        if (*p == '*') {
            while (p < pe && *p == '*') ++p;
            if (p == pe) return true;
            for (const char* k = n; k <= ne; ++k)
                if (Match(p, pe, k, ne)) return true;
            return false;
        }
        // "?" stands for exactly one character, so "ab?" does not take "ab".
        if (n == ne) return false;
        if (*p != '?' && FoldCase(static_cast<unsigned char>(*p)) != FoldCase(static_cast<unsigned char>(*n)))
            return false;
        ++p;
        ++n;
    }
    return n == ne;
}

// One folder entry under both its names: Native goes back into system calls and the recursion,
// Stored is what patterns, sorting and results use.
struct tEntry {
    std::string Native;  // the name on disk (UTF-8)
    std::string Stored;  // the same in the runtime's text
    bool Folder = false;
    bool Hidden = false;
    int64_t Size = 0;
    int64_t DosTime = 0;
};

// Last-write time as a packed local DOS date and time (2-second steps), signed.
int64_t DosTimeOf(time_t t) {
    struct tm lt {};
    // tm_year counts from 1900 and the DOS format starts at 1980, so earlier dates give 0.
    if (::localtime_r(&t, &lt) == nullptr || lt.tm_year < 80) return 0;
    // 15 March 2024, 10:30:20 packs year 44, month 3, day 15, hour 10, minute 30 and 10 two-second
    // steps, which is 1483690954. The most significant field comes first, so comparing the numbers
    // compares the times.
    const uint32_t packed = (static_cast<uint32_t>(lt.tm_year - 80) << 25) |
                            (static_cast<uint32_t>(lt.tm_mon + 1) << 21) |
                            (static_cast<uint32_t>(lt.tm_mday) << 16) |
                            (static_cast<uint32_t>(lt.tm_hour) << 11) |
                            (static_cast<uint32_t>(lt.tm_min) << 5) | static_cast<uint32_t>(lt.tm_sec / 2);
    return static_cast<int32_t>(packed);
}

std::string Folded(const std::string& s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(FoldCase(static_cast<unsigned char>(c)));
    return out;
}

// The entries of a folder in the order Windows gives them on NTFS: names ignoring case.
std::vector<tEntry> ReadEntries(const std::string& folder) {
    std::vector<tEntry> out;
    DIR* d = ::opendir(folder.c_str());
    // A folder that cannot be opened looks like an empty one; the caller gets no error.
    if (!d) return out;
    while (const dirent* de = ::readdir(d)) {
        tEntry e;
        e.Native = de->d_name;
        e.Stored = platform::fromUtf8(e.Native).bytes;
        const bool dots = e.Native == "." || e.Native == "..";
        // "." and ".." start with a dot too but count as plain folders, so only the folder bit
        // decides about them.
        e.Hidden = !dots && e.Native[0] == '.';
        struct stat st {};
        // stat follows links, so a link to a folder is listed as a folder.
        if (::stat((folder + "/" + e.Native).c_str(), &st) == 0) {
            e.Folder = S_ISDIR(st.st_mode);
            e.Size = S_ISDIR(st.st_mode) ? 0 : static_cast<int64_t>(st.st_size);
            e.DosTime = DosTimeOf(st.st_mtime);
        } else {
            // An entry whose stat fails, such as a dangling link, stays in the listing with size
            // and date 0.
            e.Folder = dots;
        }
        out.push_back(std::move(e));
    }
    ::closedir(d);
    // readdir promises no order. "A.txt" and "a.txt" can exist side by side here and fold to the
    // same text, so the native name settles the tie and the order stays the same on every run.
    std::sort(out.begin(), out.end(), [](const tEntry& a, const tEntry& b) {
        const std::string fa = Folded(a.Stored), fb = Folded(b.Stored);
        return fa != fb ? fa < fb : a.Native < b.Native;
    });
    return out;
}

// Hidden (2) and folder (16) exclude an entry unless the mask allows them; Linux has no system
// or volume-label entries, and read-only and archive never exclude.
bool Excluded(const tEntry& e, int32_t attributes) {
    // With Attributes 0 only visible files pass; 63 has both bits set and lets everything through.
    return (e.Hidden && !(attributes & 2)) || (e.Folder && !(attributes & 16));
}

// Tells whether a new entry belongs in front of an item already listed. Orders 1, 3 and 5 ascend
// by text, date and size; 2, 4 and 6 descend. With sizes 10 and 20 listed in order 5, a new 15
// stops at 20 and lands between them. An equal entry goes before the older one. Text compares by
// bytes, so case counts here.
bool Qualifies(int32_t order, const tDirItem& item, const tDirItem& entry) {
    switch (order) {
    case 1: return item.Text.compare(entry.Text) >= 0;
    case 2: return item.Text.compare(entry.Text) <= 0;
    case 3:
    case 5: return item.Key >= entry.Key;
    case 4:
    case 6: return item.Key <= entry.Key;
    default: return false;
    }
}

}  // namespace

bool WildcardMatch(const std::string& pattern, const std::string& name) {
    // Match alone would demand a dot for "*.*".
    if (pattern == "*.*" || pattern == "*") return true;
    const auto match = [&](std::string_view p) { return Match(p.data(), p.data() + p.size(), name.data(), name.data() + name.size()); };
    if (match(pattern)) return true;
    // "abc.*" also takes "abc"; "abc." takes "abc" only when the name has no dot.
    if (pattern.size() >= 2 && pattern.compare(pattern.size() - 2, 2, ".*") == 0 &&
        match(std::string_view(pattern).substr(0, pattern.size() - 2)))
        return true;
    // "*." therefore lists the names without any dot: it takes "README" but not "a.txt".
    if (!pattern.empty() && pattern.back() == '.' && name.find('.') == std::string::npos &&
        match(std::string_view(pattern).substr(0, pattern.size() - 1)))
        return true;
    return false;
}

void ListDirectory(int32_t SortOrder, int32_t Attributes, bool RecurseDir, bool PrependPath,
                   const std::string& Mask, const std::string& nativeFolder, std::vector<tDirItem>& List) {
    // "C:\data\*.txt" splits into the folder "C:\data\" and the pattern "*.txt"; a mask without a
    // separator is all pattern.
    const size_t cut = Mask.find_last_of("\\:");
    const std::string folder = cut == std::string::npos ? std::string() : Mask.substr(0, cut + 1);
    const std::string pattern = cut == std::string::npos ? Mask : Mask.substr(cut + 1);
    const std::string native = nativeFolder.empty() ? std::string(".") : nativeFolder;
    const std::vector<tEntry> entries = ReadEntries(native);
    // Any other order keeps the sequence of ReadEntries and appends.
    const bool sorted = SortOrder >= 1 && SortOrder <= 6;
    bool first = true;
    for (const tEntry& e : entries) {
        if (!WildcardMatch(pattern, e.Stored) || Excluded(e, Attributes)) continue;
        tDirItem item{PrependPath ? folder + e.Stored : e.Stored,
                      SortOrder == 3 || SortOrder == 4 ? e.DosTime : (SortOrder == 5 || SortOrder == 6 ? e.Size : 0)};
        auto at = List.end();
        // The first hit of each call goes to the end without a search; later ones are placed by
        // looking through the whole List, earlier calls included. In order 1, a List holding "b"
        // that gets "a" and then "c" ends as "b", "a", "c".
        if (sorted && !first)
            at = std::find_if(List.begin(), List.end(), [&](const tDirItem& i) { return Qualifies(SortOrder, i, item); });
        List.insert(at, std::move(item));
        first = false;
    }
    // Keys count only within one call. Later calls, the recursion below among them, see these
    // items with date or size 0.
    if (SortOrder >= 3 && SortOrder <= 6)
        for (tDirItem& i : List) i.Key = 0;
    // RecurseDir works only together with PrependPath.
    if (!RecurseDir || !PrependPath) return;
    for (const tEntry& e : entries) {
        // The folder bit is forced on so that subfolders are entered even when the mask keeps them
        // out of the results; hidden ones still need bit 2. Entering "." or ".." would never end.
        if (!e.Folder || e.Native == "." || e.Native == ".." || Excluded(e, Attributes | 16)) continue;
        // The stored and the native path grow side by side, and the same pattern applies at each
        // level.
        ListDirectory(SortOrder, Attributes, RecurseDir, PrependPath, folder + e.Stored + "\\" + pattern,
                      native + "/" + e.Native, List);
    }
}

tPathParts SplitStoredPath(const std::string& path) {
    tPathParts parts;
    // Forward slashes separate only when the path has no backslash; such a path gets no Drive.
    const bool slashes = path.find('\\') == std::string::npos && path.find('/') != std::string::npos;
    const char* delimiters = slashes ? "/" : "\\:";
    if (!slashes) {
        if (path.size() >= 2 && path[1] == ':') {
            parts.Drive = path.substr(0, 2);
        } else if (path.size() >= 2 && path[0] == '\\' && path[1] == '\\') {
            // "\\server\share": up to the backslash after the share.
            size_t i = 2;
            int seen = 0;
            // Stops on the second backslash after the leading pair, so "\\srv\pub\dir\a.txt" gives
            // "\\srv\pub". A path that ends sooner is all Drive.
            while (i < path.size() && seen < 2) {
                if (path[i] == '\\') ++seen;
                if (seen < 2) ++i;
            }
            parts.Drive = path.substr(0, i);
        }
    }
    // Folder is cut from the whole path and so repeats the drive: "C:\data\a.tar.gz" gives "C:",
    // "C:\data\", "a.tar.gz" and ".gz". FileName keeps its extension.
    const size_t last = path.find_last_of(delimiters);
    parts.Folder = last == std::string::npos ? std::string() : path.substr(0, last + 1);
    parts.FileName = last == std::string::npos ? path : path.substr(last + 1);
    const size_t dot = parts.FileName.find_last_of('.');
    parts.Extension = dot == std::string::npos ? std::string() : parts.FileName.substr(dot);
    return parts;
}

std::vector<std::string> SplitTextLines(const std::string& bytes) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\r' && bytes[i] != '\n') continue;
        lines.push_back(bytes.substr(start, i - start));
        // CR LF is one break; without this skip it would add an empty line.
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
        start = i + 1;
    }
    // A last line without a break still counts, while a closing break adds nothing: "a\r\n" is one
    // line, "a\n\nb" is three.
    if (start < bytes.size()) lines.push_back(bytes.substr(start));
    return lines;
}

// Splitting and joining evens out the breaks: "a\nb" comes back as "a\r\nb\r\n". No lines give an
// empty text.
std::string JoinTextLines(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += l + "\r\n";
    return out;
}

}  // namespace tavrix::service
