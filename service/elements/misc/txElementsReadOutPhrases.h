#pragma once
// Phrase building of the read-out element: a value (number, date, time of day, amount) becomes
// a chain of snippet indexes into the language's number-word and currency-word tables, in
// speaking order. Pure functions: no line, no variables, no files.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavrix::service::readout {

// One snippet: an index into the number-word table, or into the currency-word table.
struct tSnippet {
    bool Currency = false;
    int Index = 0;
    bool operator==(const tSnippet&) const = default;
};
using tSnippets = std::vector<tSnippet>;

// Reading modes, as the "mode" line names them.
enum tReadMode : int32_t {
    rmChars = 0,
    rmNumber = 1,
    rmDateWithoutYear = 2,
    rmDate = 3,
    rmTime = 4,
    rmTimeSeconds = 5,
    rmAmount = 6,
};
// The mode of a "mode" value (exact case); -1 for a value that names none.
int32_t ReadModeOf(std::string_view value);

// German number forms: counting, before a masculine or neuter noun, before a feminine noun.
enum tGermanForm : int { gfCounting = 0, gfMasculine = 1, gfFeminine = 2 };

inline constexpr int CurrencyCount = 12;  // QX_EUR 0 ... QX_IDR 11

// Each builder appends to out and returns false for a value it cannot read (what it appended
// before noticing stays).
bool AddNumberGerman(std::string value, int form, tSnippets& out);
void AddGroupGerman(std::string_view group, int form, tSnippets& out);
bool AddNumberEnglish(std::string value, bool oh, tSnippets& out);
void AddGroupEnglish(std::string_view group, tSnippets& out);
bool AddNumberPortuguese(std::string value, bool masculine, tSnippets& out);
void AddGroupPortuguese(std::string_view group, bool masculine, tSnippets& out);
bool AddDateGerman(const std::string& value, bool withYear, tSnippets& out);
bool AddDateEnglish(const std::string& value, bool withYear, tSnippets& out);
bool AddTimeGerman(const std::string& value, bool withSeconds, tSnippets& out);
bool AddTimeEnglish(const std::string& value, bool withSeconds, tSnippets& out);
bool AddAmountGerman(const std::string& value, int currency, bool alwaysAddMinor, tSnippets& out);
bool AddAmountEnglish(const std::string& value, int currency, bool alwaysAddMinor, tSnippets& out);

// The builder of a language (0 German ... 5 Portuguese) and mode (not rmChars): languages and
// kinds without rules compose nothing and succeed. currency must lie in 0..CurrencyCount-1.
bool Compose(int language, int32_t mode, const std::string& value, int currency,
             bool alwaysAddMinor, bool female, tSnippets& out);

}  // namespace tavrix::service::readout
