#pragma once
// The ini files of the registry and ini-file element, read and written as the Windows profile
// functions behave: "[section]" lines, "name=value" lines, names ignoring case, blanks around
// names and values dropped, ";" lines kept as comments. A change touches one line (or the
// lines of one section) and writes every other line back as it was, with CR LF line ends,
// through a temporary file and a rename.
#include <string>
#include <vector>

namespace tavrix::service {

class tIniFile {
public:
    // Reads the file; a missing file is an empty one. False with the errno when it cannot be read.
    bool Load(const std::string& nativePath, int& err);
    // False with the errno when the file could not be replaced (the old one then stays).
    bool Save(int& err) const;

    // The first value of name in the first section of that name.
    bool Read(const std::string& section, const std::string& name, std::string& value) const;
    std::vector<std::string> Keys(const std::string& section) const;
    std::vector<std::string> Sections() const;
    // Creates the section and the line when missing.
    void Write(const std::string& section, const std::string& name, const std::string& value);
    bool DeleteKey(const std::string& section, const std::string& name);
    bool EraseSection(const std::string& section);
    const std::string& Path() const { return path_; }

private:
    // The line range [first, end) of a section's body; false when there is no such section.
    bool Find(const std::string& section, size_t& header, size_t& first, size_t& end) const;
    // The line of name in [first, end), or end.
    size_t FindKey(size_t first, size_t end, const std::string& name) const;

    std::string path_;
    std::vector<std::string> lines_;
};

// Names as the profile functions compare them: Windows-1252 letters ignoring case.
bool IniNameEqual(const std::string& a, const std::string& b);

}  // namespace tavrix::service
