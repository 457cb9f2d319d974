#pragma once
// Prompt tables: the announcement file of each number word (tZahlen) and currency word
// (tCurrencies) of one language, with per-entry overrides over a fixed default table.
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace tavrix::runtime {

// A file reference: a name (up to 255 characters) and the index of its folder class.
struct tFileRef {
    static constexpr int32_t CommonAnnouncements = 2;  // folder class of the default tables
    std::string Name;
    int32_t Folder = 0;
    bool operator==(const tFileRef&) const = default;
};

// Language indices, in the order of the language constants.
enum Language : int { QX_German = 0, QX_English, QX_French, QX_Italian, QX_Spanish, QX_Portuguese };
inline constexpr int LanguageCount = 6;

// The default tables (built once, never freed): number words and currency words by language.
std::span<const tFileRef> DefaultNumberTable(int language);
std::span<const tFileRef> DefaultCurrencyTable(int language);

class tPromptTable {
public:
    // A table over the given defaults (which must outlive it), with no overrides.
    explicit tPromptTable(std::span<const tFileRef> defaults);
    int Count() const { return static_cast<int>(defaults_.size()); }
    // Sets the entry; a ref equal to the default (same folder class, same name byte for byte)
    // just removes the override. std::out_of_range for a bad index.
    void SetEntry(int index, const tFileRef& ref);
    const tFileRef& GetEntry(int index) const;  // the override, else the default
    bool HasOverride(int index) const;

private:
    std::span<const tFileRef> defaults_;
    std::vector<std::unique_ptr<tFileRef>> overrides_;
};

class tZahlen : public tPromptTable {
public:
    using tPromptTable::tPromptTable;
    explicit tZahlen(int language) : tPromptTable(DefaultNumberTable(language)) {}
};

class tCurrencies : public tPromptTable {
public:
    using tPromptTable::tPromptTable;
    explicit tCurrencies(int language) : tPromptTable(DefaultCurrencyTable(language)) {}
};

}  // namespace tavrix::runtime
