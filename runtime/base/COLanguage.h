#pragma once
// Indexed text list: the texts of a form or of a language file, addressed by 0-based index.
// Forms of the Qt programs fill it from their own text lists; the service from its language file.
#include <string>
#include <string_view>
#include <vector>

namespace tavrix::runtime {

class TAnyLanguage {
public:
    const std::vector<std::string>& Items() const { return items_; }
    void SetItems(const std::vector<std::string>& items) { items_ = items; }  // copies
    // The text at index; empty for an index outside the list.
    std::string Text(int index) const;
    int Count() const { return static_cast<int>(items_.size()); }

    // A design-time switch only: at run time setting it changes nothing.
    bool TranslateForm() const { return translateForm_; }
    void SetTranslateForm(bool) {}

private:
    std::vector<std::string> items_;
    bool translateForm_ = false;
};

// Text lists of the desktop programs and their models: CP1252 bytes, one text per line as
// "<index>=<text>" (decimal index, text up to the line end, trailing blanks kept; "\\n" inside a
// text is a line break, "\\\\" a backslash). Empty lines and lines starting with "#" are skipped.
// Indexes not listed read as empty texts. A malformed line or an index given twice fails the
// whole list with "line N: <reason>" in error, and out is left unchanged.
bool ParseTextList(std::string_view bytes, TAnyLanguage& out, std::string& error);
[[nodiscard]] bool LoadTextListFile(const std::string& path, TAnyLanguage& out, std::string& error);

}  // namespace tavrix::runtime
