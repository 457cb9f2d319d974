/*
 * Keeps an ini file as a list of text lines and edits single lines, so comments, blank lines and
 * order survive a change. Load fills the list, the lookups and edits work on it in memory, and
 * only Save writes it back, to the path given to Load. Find narrows a section to a range of lines
 * and FindKey searches that range; reading, writing and deleting build on these two. Names are
 * compared without regard to case, and the first match wins.
 */
#include "txElementsSysFileIni.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include "ProjectFiles.h"
#include "tavrix/platform/Blocking.h"
#include "txElementsFile.h"

namespace tavrix::service {

namespace {

// Upper case for single-byte Latin-1 text: 0xE4 becomes 0xC4. 0xF7 is the division sign, not a
// letter, and is left alone.
unsigned char Fold(unsigned char c) {
    if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 32);
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<unsigned char>(c - 32);
    return c;
}

std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
    return s.substr(b, e - b);
}

// "[name]" (blanks allowed around): the section's name.
bool SectionOf(const std::string& line, std::string& name) {
    const std::string t = Trim(line);
    if (t.empty() || t[0] != '[') return false;
    const size_t close = t.find(']');
    // Without a "]" the rest of the line is the name. For "[ab]" close is 3, so two characters are
    // taken.
    name = Trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
    return true;
}

// "name=value": comment lines and lines without "=" carry no key.
bool KeyOf(const std::string& line, std::string& name, std::string* value = nullptr) {
    const std::string t = Trim(line);
    if (t.empty() || t[0] == ';') return false;
    // The first "=" splits the line, so "a=b=c" has the key a and the value "b=c".
    const size_t eq = t.find('=');
    if (eq == std::string::npos) return false;
    name = Trim(t.substr(0, eq));
    if (value) *value = Trim(t.substr(eq + 1));
    return true;
}

// "/d/x.ini" gives "/d", "/x.ini" gives "/" and "x.ini" gives ".".
std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

bool IniNameEqual(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Fold(static_cast<unsigned char>(a[i])) != Fold(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

bool tIniFile::Load(const std::string& nativePath, int& err) {
    // Set before anything can fail, as Save and the error messages need the path even when no file
    // exists yet.
    path_ = nativePath;
    lines_.clear();
    struct stat st {};
    if (::stat(nativePath.c_str(), &st) != 0) {
        err = errno;
        // For a missing file the result is true with err left at ENOENT, so callers must go by the
        // result, not by err.
        return err == ENOENT;
    }
    if (S_ISDIR(st.st_mode)) {
        err = EISDIR;
        return false;
    }
    std::string bytes;
    if (!runtime::ReadProjectFile(nativePath, bytes, err)) return false;
    lines_ = SplitTextLines(bytes);
    err = 0;
    return true;
}

bool tIniFile::Save(int& err) const {
    platform::ScopedBlockingCall blocking("file write");
    const std::string bytes = JoinTextLines(lines_);
    struct stat st {};
    // mkstemp creates the file for its owner only, so the old file's mode is carried over; a new
    // file gets 0644.
    const mode_t mode = ::stat(path_.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
    // The temporary file sits in the target's folder because rename cannot cross file systems. The
    // rename swaps it in whole, so readers see the old or the new content, never half of it.
    std::string temp = FolderOf(path_) + "/.~tavrix-ini-XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        err = errno;
        return false;
    }
    size_t done = 0;
    err = 0;
    while (done < bytes.size()) {
        const ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            // A write that takes nothing sets no errno, so it is reported as a full disk.
            err = w < 0 ? errno : ENOSPC;
            break;
        }
        done += static_cast<size_t>(w);
    }
    if (err == 0) ::fchmod(fd, mode);
    // close can report a late write error, so the old file is replaced only after it succeeds.
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err == 0 && ::rename(temp.c_str(), path_.c_str()) != 0) err = errno;
    if (err != 0) ::unlink(temp.c_str());
    return err == 0;
}

// For the lines "[a]", "x=1", "", "[b]", section a gives header 0, first 1 and end 3. Lines above
// the first header belong to no section.
bool tIniFile::Find(const std::string& section, size_t& header, size_t& first, size_t& end) const {
    std::string name;
    for (size_t i = 0; i < lines_.size(); ++i) {
        if (!SectionOf(lines_[i], name) || !IniNameEqual(name, section)) continue;
        header = i;
        first = i + 1;
        end = first;
        while (end < lines_.size() && !SectionOf(lines_[end], name)) ++end;
        return true;
    }
    return false;
}

// Returns end when nothing matches, so callers compare with end.
size_t tIniFile::FindKey(size_t first, size_t end, const std::string& name) const {
    std::string key;
    for (size_t i = first; i < end; ++i)
        if (KeyOf(lines_[i], key) && IniNameEqual(key, name)) return i;
    return end;
}

bool tIniFile::Read(const std::string& section, const std::string& name, std::string& value) const {
    size_t header = 0, first = 0, end = 0;
    if (!Find(section, header, first, end)) return false;
    const size_t at = FindKey(first, end, name);
    if (at == end) return false;
    std::string key;
    KeyOf(lines_[at], key, &value);
    return true;
}

std::vector<std::string> tIniFile::Keys(const std::string& section) const {
    std::vector<std::string> keys;
    size_t header = 0, first = 0, end = 0;
    if (!Find(section, header, first, end)) return keys;
    std::string key;
    for (size_t i = first; i < end; ++i)
        if (KeyOf(lines_[i], key)) keys.push_back(key);
    return keys;
}

std::vector<std::string> tIniFile::Sections() const {
    std::vector<std::string> sections;
    std::string name;
    for (const std::string& l : lines_)
        if (SectionOf(l, name)) sections.push_back(name);
    return sections;
}

// Replaces the key's line, adds one to the section, or appends a new section at the end of the
// file. Nothing reaches the disk until Save.
void tIniFile::Write(const std::string& section, const std::string& name, const std::string& value) {
    const std::string line = name + "=" + value;
    size_t header = 0, first = 0, end = 0;
    if (!Find(section, header, first, end)) {
        lines_.push_back("[" + section + "]");
        lines_.push_back(line);
        return;
    }
    const size_t at = FindKey(first, end, name);
    if (at != end) {
        lines_[at] = line;
        return;
    }
    // After the section's last line that is not blank.
    size_t insert = end;
    while (insert > first && Trim(lines_[insert - 1]).empty()) --insert;
    // With "[a]", "x=1", "", "[b]" the new line goes in at index 2, so the blank line still
    // separates the sections.
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insert), line);
}

bool tIniFile::DeleteKey(const std::string& section, const std::string& name) {
    size_t header = 0, first = 0, end = 0;
    if (!Find(section, header, first, end)) return false;
    const size_t at = FindKey(first, end, name);
    if (at == end) return false;
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(at));
    return true;
}

bool tIniFile::EraseSection(const std::string& section) {
    size_t header = 0, first = 0, end = 0;
    if (!Find(section, header, first, end)) return false;
    // Erases from the header up to the next header. A second section of the same name stays.
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(header), lines_.begin() + static_cast<std::ptrdiff_t>(end));
    return true;
}

}  // namespace tavrix::service
