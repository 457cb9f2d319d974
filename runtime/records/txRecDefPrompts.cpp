/*
 * Builds the default announcement file names for number and currency words in six languages, and
 * lets a table replace single entries. Word lists are put together in a fixed order, a language
 * suffix is added to each word, and the results are kept for the life of the process and handed
 * out as spans. A prompt table pairs such a span with a vector of override pointers of the same
 * length, where a null pointer means the default applies. Entries are found by position alone, so
 * inserting or reordering words shifts the meaning of the indices behind them.
 */
#include "txRecDefPrompts.h"

#include <stdexcept>
#include <string_view>

namespace tavrix::runtime {

namespace {

constexpr std::string_view kMonthsDe[] = {"jan", "feb", "mar", "apr", "mai", "jun",
                                          "jul", "aug", "sep", "okt", "nov", "dez"};
constexpr std::string_view kMonthsEn[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                          "jul", "aug", "sep", "oct", "nov", "dec"};
// Indexed by Language. The English suffix is upper case here and lower case in kCurrencySuffix, so
// the two tables can't be merged where file names are case sensitive: "5_E" but "usd0_e".
constexpr std::string_view kSuffix[] = {"", "_E", "_f", "_it", "_es", "_pt"};
constexpr std::string_view kCurrencySuffix[] = {"", "_e", "_f", "_it", "_es", "_pt"};
constexpr std::string_view kCurrencies[] = {"eur0", "eur1", "dem0", "dem1", "usd0", "usd1", "jpy0",
                                            "gbp0", "gbp1", "frf0", "frf1", "esp0", "itl0", "chf0",
                                            "chf1", "ats0", "ats1", "pte0", "pte1", "idr0"};

// 0..20, then 30..90 by tens.
void AddCardinals(std::vector<std::string>& n) {
    // Up to 20 the index equals the number. The tens follow at 21 to 27, so 30 is at index 21 and
    // 90 at 27.
    for (int i = 0; i <= 20; ++i) n.push_back(std::to_string(i));
    for (int i = 30; i <= 90; i += 10) n.push_back(std::to_string(i));
}

void AddOrdinals(std::vector<std::string>& n) {
    for (int i = 1; i <= 31; ++i) n.push_back("r" + std::to_string(i));
}

// With 28 cardinals and 7 words in front, "jan" lands at index 35, "r1" at 47 and "uhr" at 78.
std::vector<std::string> GermanNames() {
    std::vector<std::string> n;
    AddCardinals(n);
    for (const char* s : {"100", "1000", "million", "millionen", "ein", "eine", "und"}) n.emplace_back(s);
    for (auto m : kMonthsDe) n.emplace_back(m);
    AddOrdinals(n);
    for (const char* s : {"uhr", "minus", "sekunden", "milliarde", "milliarden", "billion",
                          "billionen", "billiarde", "billiarden", "sekunde"})
        n.emplace_back(s);
    return n;  // 88
}

// Four words follow the cardinals here, not seven as in German, so "jan" is at 32 and "r1" at 44.
// An index from one language's table does not carry over to another's.
std::vector<std::string> WesternNames() {  // English, French, Italian, Spanish
    std::vector<std::string> n;
    AddCardinals(n);
    for (const char* s : {"100", "1000", "million", "and"}) n.emplace_back(s);
    for (auto m : kMonthsEn) n.emplace_back(m);
    AddOrdinals(n);
    for (const char* s : {"of", "minus", "seconds", "am", "pm", "billion", "trillion", "quadtrillion",
                          "second", "zeroO"})
        n.emplace_back(s);
    return n;  // 85
}

// No "r" ordinals here; the hundreds have words of their own, and weekday names close the list.
std::vector<std::string> PortugueseNames() {
    std::vector<std::string> n;
    AddCardinals(n);
    for (const char* s :
         {"cem", "cento", "duzentos", "trezentos", "quatrocentos", "quinhentos", "seicentos",
          "setecentos", "oitocentos", "novecentos", "e", "uma", "duas", "menos", "mil", "milhao",
          "milhoes", "bilhao", "bilhoes", "trilhao", "trilhoes", "quadrilhao", "quadrilhoes",
          "janeiro", "fevereiro", "marco", "abril", "maio", "junho", "julho", "agosto", "setembro",
          "outubro", "novembro", "dezembro", "de", "hora", "horas", "minuto", "minutos", "segundo",
          "segundos", "segunda_feira", "terca_feira", "quarta_feira", "quinta_feira", "sexta_feira",
          "sabado", "domingo"})
        n.emplace_back(s);
    return n;  // 77
}

std::vector<tFileRef> MakeTable(const std::vector<std::string>& names, std::string_view suffix) {
    std::vector<tFileRef> t;
    for (const auto& n : names) t.push_back({n + std::string(suffix), tFileRef::CommonAnnouncements});
    return t;
}

struct Tables {
    std::vector<tFileRef> numbers[LanguageCount];
    std::vector<tFileRef> currencies[LanguageCount];
    Tables() {
        numbers[QX_German] = MakeTable(GermanNames(), kSuffix[QX_German]);
        // Relies on English, French, Italian and Spanish being consecutive in the enum.
        for (int l = QX_English; l <= QX_Spanish; ++l) numbers[l] = MakeTable(WesternNames(), kSuffix[l]);
        numbers[QX_Portuguese] = MakeTable(PortugueseNames(), kSuffix[QX_Portuguese]);
        const std::vector<std::string> cur(std::begin(kCurrencies), std::end(kCurrencies));
        for (int l = 0; l < LanguageCount; ++l) currencies[l] = MakeTable(cur, kCurrencySuffix[l]);
    }
};

const Tables& AllTables() {
    // Built on the first call; the language makes this initialization happen once even when
    // threads race for it. The spans handed out point into this object.
    static const Tables tables;
    return tables;
}

// The tables are plain arrays without bounds checks, so the index is tested before use.
int CheckedLanguage(int language) {
    if (language < 0 || language >= LanguageCount) throw std::out_of_range("language index");
    return language;
}

}  // namespace

std::span<const tFileRef> DefaultNumberTable(int language) {
    return AllTables().numbers[CheckedLanguage(language)];
}

std::span<const tFileRef> DefaultCurrencyTable(int language) {
    return AllTables().currencies[CheckedLanguage(language)];
}

tPromptTable::tPromptTable(std::span<const tFileRef> defaults)
    : defaults_(defaults), overrides_(defaults.size()) {}

void tPromptTable::SetEntry(int index, const tFileRef& ref) {
    // A negative index turns into a huge size_t, so at() throws for it too. Both containers have
    // the same length, which makes this one check cover the unchecked defaults_ access below.
    auto& slot = overrides_.at(static_cast<size_t>(index));
    slot.reset();
    if (!(ref == defaults_[static_cast<size_t>(index)])) slot = std::make_unique<tFileRef>(ref);
}

// The reference points at the stored entry, not a copy; one to an override ends when that entry is
// set again.
const tFileRef& tPromptTable::GetEntry(int index) const {
    const auto& slot = overrides_.at(static_cast<size_t>(index));
    return slot ? *slot : defaults_[static_cast<size_t>(index)];
}

bool tPromptTable::HasOverride(int index) const {
    return overrides_.at(static_cast<size_t>(index)) != nullptr;
}

}  // namespace tavrix::runtime
