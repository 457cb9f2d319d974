// The read-out phrase rules as tables: a value in, snippet names out (by their default names),
// and the default snippet tables index by index.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "txElementsReadOutPhrases.h"
#include "txRecDefPrompts.h"

namespace tavrix::service::readout {
namespace {

using Names = std::vector<std::string>;

// One row of the phrase table: the input for Compose and the names it must give. The last three
// fields have defaults, so rows that need no currency or flag end after the names.
struct PhraseCase {
    const char* title;
    int language;
    int32_t mode;
    const char* value;
    bool ok;
    Names expected;  // ignored when !ok
    // Position of the currency in the constants below, which matters to the amount rows. It is not
    // an index into the currency snippet table.
    int currency = 0;
    // Adds the name of the minor unit after a mixed amount: 1234 in euros then ends in eur1
    // instead of stopping after the 34.
    bool alwaysAdd = false;
    // Chooses the feminine forms in Portuguese numbers: 1 gives uma_pt, and 22 ends in duas_pt.
    bool female = false;
};

// Turns table indexes back into readable names, so that expectations don't depend on bare numbers.
// German 21 comes as indexes 32, 34 and 20 and reads ein, und, 20. The index is not range-checked
// here, so Compose must stay within the table of its language.
Names NamesOf(int language, const tSnippets& s) {
    Names out;
    for (const tSnippet& x : s) {
        // Number and currency snippets have separate tables with indexes that overlap: German
        // index 0 is the word 0 in one and eur0 in the other. The flag on the snippet decides
        // which is meant.
        const auto table = x.Currency ? runtime::DefaultCurrencyTable(language)
                                      : runtime::DefaultNumberTable(language);
        out.push_back(table[static_cast<size_t>(x.Index)].Name);
    }
    return out;
}

class Phrases : public ::testing::TestWithParam<PhraseCase> {};

TEST_P(Phrases, ComposeTheSnippetsInSpeakingOrder) {
    const PhraseCase& c = GetParam();
    tSnippets s;
    const bool ok = Compose(c.language, c.mode, c.value, c.currency, c.alwaysAdd, c.female, s);
    // On a mismatch the names composed so far are printed. For rows that expect a refusal only the
    // result counts, and whatever was left in the snippet list is not compared.
    ASSERT_EQ(ok, c.ok) << ::testing::PrintToString(NamesOf(c.language, s));
    if (c.ok) {
        EXPECT_EQ(NamesOf(c.language, s), c.expected);
    }
}

// Languages are the indexes of the default tables, in the order that the tables themselves are
// checked further down.
constexpr int De = 0, En = 1, Fr = 2, It = 3, Es = 4, Pt = 5;
constexpr int EUR = 0, DEM = 1, JPY = 3;

// German puts units before tens, so 999 is 9, 100, 9, und, 90, while English says 40 then 2.
// Blanks count as zeros, making 1 5 into 105, and 19 digits are refused. Amounts are in minor
// units: 1234 in euros is 12 and 34, but 1000 yen stays 1000. English times use a 12-hour clock:
// 1305 becomes 1, zeroO, 5, pm and 0000 becomes 12, am. Month 13 drops the month without failing.
// Languages without rules succeed with an empty list.
const PhraseCase kCases[] = {
    // German numbers
    {"De1", De, rmNumber, "1", true, {"1"}},
    {"De21", De, rmNumber, "21", true, {"ein", "und", "20"}},
    {"De100", De, rmNumber, "100", true, {"ein", "100"}},
    {"De101", De, rmNumber, "101", true, {"ein", "100", "1"}},
    {"De1001", De, rmNumber, "1001", true, {"ein", "1000", "1"}},
    {"DeMillion", De, rmNumber, "1000000", true, {"eine", "million"}},
    {"DeTwoMillion", De, rmNumber, "2000000", true, {"2", "millionen"}},
    {"DeMilliarde", De, rmNumber, "1000000000", true, {"eine", "milliarde"}},
    {"DeMinus7", De, rmNumber, "-7", true, {"minus", "7"}},
    {"De0", De, rmNumber, "0", true, {"0"}},
    {"DeBlanksAreZeros", De, rmNumber, "1 5", true, {"ein", "100", "5"}},
    {"De999", De, rmNumber, "999", true, {"9", "100", "9", "und", "90"}},
    {"De19Digits", De, rmNumber, "1234567890123456789", false, {}},
    {"De18Digits", De, rmNumber, "100000000000000000", true, {"ein", "100", "billiarden"}},
    {"DeNonDigit", De, rmNumber, "12a", false, {}},
    {"DeMinusNonDigit", De, rmNumber, "-1-2", false, {}},
    // English numbers
    {"En1", En, rmNumber, "1", true, {"1_E"}},
    {"En105", En, rmNumber, "105", true, {"1_E", "100_E", "and_E", "5_E"}},
    {"En1000", En, rmNumber, "1000", true, {"1_E", "1000_E"}},
    {"EnMillionAndOne", En, rmNumber, "1000001", true, {"1_E", "million_E", "1_E"}},
    {"En42", En, rmNumber, "42", true, {"40_E", "2_E"}},
    {"En19Digits", En, rmNumber, "1234567890123456789", false, {}},
    // Portuguese numbers
    {"Pt100", Pt, rmNumber, "100", true, {"cem_pt"}},
    {"Pt101", Pt, rmNumber, "101", true, {"cento_pt", "e_pt", "1_pt"}},
    {"Pt20", Pt, rmNumber, "20", true, {"20_pt"}},
    {"Pt21", Pt, rmNumber, "21", true, {"20_pt", "e_pt", "1_pt"}},
    {"Pt1000", Pt, rmNumber, "1000", true, {"mil_pt"}},
    {"Pt2000", Pt, rmNumber, "2000", true, {"2_pt", "mil_pt"}},
    {"PtFemale1", Pt, rmNumber, "1", true, {"uma_pt"}, 0, false, true},
    {"PtFemale22", Pt, rmNumber, "22", true, {"20_pt", "e_pt", "duas_pt"}, 0, false, true},
    {"PtTwoMillion", Pt, rmNumber, "2000000", true, {"2_pt", "milhoes_pt"}},
    {"PtMinus", Pt, rmNumber, "-300", true, {"menos_pt", "trezentos_pt"}},
    // Dates
    {"DeDate", De, rmDate, "20240315", true, {"r15", "mar", "2", "1000", "4", "und", "20"}},
    {"DeDate1999", De, rmDate, "19990315", true, {"r15", "mar", "19", "100", "9", "und", "90"}},
    {"DeDate1900", De, rmDate, "19000101", true, {"r1", "jan", "19", "100", "0"}},
    {"EnDate", En, rmDate, "20240315", true,
     {"r15_E", "of_E", "mar_E", "2_E", "1000_E", "20_E", "4_E"}},
    {"DeDateNoYear", De, rmDateWithoutYear, "0315", true, {"r15", "mar"}},
    {"EnDateNoYear", En, rmDateWithoutYear, "0315", true, {"r15_E", "of_E", "mar_E"}},
    {"DeDateFourDigitsWithYear", De, rmDate, "0315", false, {}},
    {"DeMonth13", De, rmDate, "20241301", true, {"r1", "2", "1000", "4", "und", "20"}},
    {"DeDateNotDigits", De, rmDate, "2024031x", false, {}},
    // Times
    {"DeTime", De, rmTime, "0130", true, {"ein", "uhr", "30"}},
    {"DeTimeFirstFour", De, rmTime, "013059", true, {"ein", "uhr", "30"}},
    {"DeTimeSec", De, rmTimeSeconds, "013001", true, {"ein", "uhr", "30", "und", "eine", "sekunde"}},
    {"DeTimeSecPlural", De, rmTimeSeconds, "120005", true, {"12", "uhr", "und", "5", "sekunden"}},
    {"DeTimeSecShort", De, rmTimeSeconds, "0130", false, {}},
    {"En1305", En, rmTime, "1305", true, {"1_E", "zeroO_E", "5_E", "pm_E"}},
    {"En0000", En, rmTime, "0000", true, {"12_E", "am_E"}},
    {"En1200", En, rmTime, "1200", true, {"12_E", "pm_E"}},
    {"EnSec", En, rmTimeSeconds, "093001", true, {"9_E", "30_E", "am_E", "and_E", "1_E", "second_E"}},
    // Amounts
    {"DeEur1234", De, rmAmount, "1234", true, {"12", "eur0", "4", "und", "30"}, EUR},
    {"DeEur1234Always", De, rmAmount, "1234", true, {"12", "eur0", "4", "und", "30", "eur1"}, EUR, true},
    {"DeEur50", De, rmAmount, "50", true, {"50", "eur1"}, EUR},
    {"DeEur0", De, rmAmount, "0", true, {"0", "eur0"}, EUR},
    {"DeEur100", De, rmAmount, "100", true, {"ein", "eur0"}, EUR},
    {"DeEurEmpty", De, rmAmount, "", true, {"0", "eur1"}, EUR},
    {"DeDem100", De, rmAmount, "100", true, {"eine", "dem0"}, DEM},
    {"DeJpy1000", De, rmAmount, "1000", true, {"ein", "1000", "jpy0"}, JPY},
    {"DeDecimalPoint", De, rmAmount, "12.34", false, {}, EUR},
    {"EnEur1234", En, rmAmount, "1234", true, {"12_E", "eur0_e", "30_E", "4_E"}, EUR},
    // Languages and kinds without rules compose nothing
    {"FrNumber", Fr, rmNumber, "21", true, {}},
    {"ItDate", It, rmDate, "20240315", true, {}},
    {"EsTime", Es, rmTime, "1305", true, {}},
    {"FrAmount", Fr, rmAmount, "1234", true, {}, EUR},
    {"PtDate", Pt, rmDate, "20240315", true, {}},
    {"PtTime", Pt, rmTime, "1305", true, {}},
    {"PtAmount", Pt, rmAmount, "1234", true, {}, EUR},
};

// The title becomes part of the test name, so it must be unique in the table and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Table, Phrases, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.title); });

// Matching is case-sensitive and -1 means no mode. The element relies on this to keep its earlier
// mode when a mode line is misspelt.
TEST(ReadModes, OnlyTheExactSpellingNamesAMode) {
    EXPECT_EQ(ReadModeOf("aschars"), rmChars);
    EXPECT_EQ(ReadModeOf("asdatewithoutyear"), rmDateWithoutYear);
    EXPECT_EQ(ReadModeOf("asdate"), rmDate);
    EXPECT_EQ(ReadModeOf("astimesec"), rmTimeSeconds);
    EXPECT_EQ(ReadModeOf("asamount"), rmAmount);
    EXPECT_EQ(ReadModeOf("AsNumber"), -1);
    EXPECT_EQ(ReadModeOf(""), -1);
}

// ---- The default tables ----

Names Table(std::span<const runtime::tFileRef> t) {
    // Collects the names of a table in index order and checks on the way that each entry lies in
    // folder 2. The check is an EXPECT because a fatal assertion cannot be used in a function that
    // returns a value.
    Names out;
    for (const auto& r : t) {
        EXPECT_EQ(r.Folder, 2) << r.Name;
        out.push_back(r.Name);
    }
    return out;
}

// Position is the contract here: phrase rules address snippets by index, and project lines
// override them by index too. A name inserted in the middle would shift all later ones, so that
// number 32 with would no longer replace ein.
TEST(DefaultSnippets, GermanTableIndexByIndex) {
    const Names expected = {
        "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15", "16",
        "17", "18", "19", "20", "30", "40", "50", "60", "70", "80", "90", "100", "1000", "million",
        "millionen", "ein", "eine", "und", "jan", "feb", "mar", "apr", "mai", "jun", "jul", "aug",
        "sep", "okt", "nov", "dez", "r1", "r2", "r3", "r4", "r5", "r6", "r7", "r8", "r9", "r10",
        "r11", "r12", "r13", "r14", "r15", "r16", "r17", "r18", "r19", "r20", "r21", "r22", "r23",
        "r24", "r25", "r26", "r27", "r28", "r29", "r30", "r31", "uhr", "minus", "sekunden",
        "milliarde", "milliarden", "billion", "billionen", "billiarde", "billiarden", "sekunde"};
    EXPECT_EQ(Table(runtime::DefaultNumberTable(De)), expected);
    // Makes 87 the highest valid German index; a project line for index 88 is skipped.
    EXPECT_EQ(expected.size(), 88u);
}

// These four languages share one layout, which differs from the German one from index 31 on: there
// is no plural of million and no ein or eine, so the word for and sits at 31 instead of 34.
TEST(DefaultSnippets, EnglishFrenchItalianSpanishTablesIndexByIndex) {
    const Names stems = {
        "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15", "16",
        "17", "18", "19", "20", "30", "40", "50", "60", "70", "80", "90", "100", "1000", "million",
        "and", "jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec",
        "r1", "r2", "r3", "r4", "r5", "r6", "r7", "r8", "r9", "r10", "r11", "r12", "r13", "r14",
        "r15", "r16", "r17", "r18", "r19", "r20", "r21", "r22", "r23", "r24", "r25", "r26", "r27",
        "r28", "r29", "r30", "r31", "of", "minus", "seconds", "am", "pm", "billion", "trillion",
        "quadtrillion", "second", "zeroO"};
    // Guards the list itself: a stem lost or doubled while editing stops the test here, before
    // four tables are reported as wrong.
    ASSERT_EQ(stems.size(), 85u);
    // English number names end in a capital _E, while English currency names further down end in
    // _e. The difference matters wherever file names are case-sensitive.
    const std::pair<int, const char*> languages[] = {{En, "_E"}, {Fr, "_f"}, {It, "_it"}, {Es, "_es"}};
    for (const auto& [language, suffix] : languages) {
        Names expected;
        for (const auto& s : stems) expected.push_back(s + suffix);
        EXPECT_EQ(Table(runtime::DefaultNumberTable(language)), expected) << suffix;
    }
}

// Portuguese has a layout of its own. Each hundred is a word, from cem_pt at 28 and cento_pt at 29
// to novecentos_pt at 37, and the weekdays close the table, so German indexes cannot be reused
// here.
TEST(DefaultSnippets, PortugueseTableIndexByIndex) {
    const Names expected = {
        "0_pt", "1_pt", "2_pt", "3_pt", "4_pt", "5_pt", "6_pt", "7_pt", "8_pt", "9_pt", "10_pt",
        "11_pt", "12_pt", "13_pt", "14_pt", "15_pt", "16_pt", "17_pt", "18_pt", "19_pt", "20_pt",
        "30_pt", "40_pt", "50_pt", "60_pt", "70_pt", "80_pt", "90_pt", "cem_pt", "cento_pt",
        "duzentos_pt", "trezentos_pt", "quatrocentos_pt", "quinhentos_pt", "seicentos_pt",
        "setecentos_pt", "oitocentos_pt", "novecentos_pt", "e_pt", "uma_pt", "duas_pt", "menos_pt",
        "mil_pt", "milhao_pt", "milhoes_pt", "bilhao_pt", "bilhoes_pt", "trilhao_pt", "trilhoes_pt",
        "quadrilhao_pt", "quadrilhoes_pt", "janeiro_pt", "fevereiro_pt", "marco_pt", "abril_pt",
        "maio_pt", "junho_pt", "julho_pt", "agosto_pt", "setembro_pt", "outubro_pt", "novembro_pt",
        "dezembro_pt", "de_pt", "hora_pt", "horas_pt", "minuto_pt", "minutos_pt", "segundo_pt",
        "segundos_pt", "segunda_feira_pt", "terca_feira_pt", "quarta_feira_pt", "quinta_feira_pt",
        "sexta_feira_pt", "sabado_pt", "domingo_pt"};
    EXPECT_EQ(expected.size(), 77u);
    EXPECT_EQ(Table(runtime::DefaultNumberTable(Pt)), expected);
}

// All six languages keep the same order and differ only in the suffix, which is empty for German.
// Currencies without a minor unit, such as jpy and itl, take one entry instead of two, so an index
// is not simply twice the currency number: jpy0 is at 6 and gbp0 at 7.
TEST(DefaultSnippets, CurrencyTablesPerLanguage) {
    const Names stems = {"eur0", "eur1", "dem0", "dem1", "usd0", "usd1", "jpy0", "gbp0", "gbp1", "frf0",
                         "frf1", "esp0", "itl0", "chf0", "chf1", "ats0", "ats1", "pte0", "pte1", "idr0"};
    const char* suffixes[] = {"", "_e", "_f", "_it", "_es", "_pt"};
    for (int l = 0; l < 6; ++l) {
        Names expected;
        for (const auto& s : stems) expected.push_back(s + suffixes[l]);
        EXPECT_EQ(Table(runtime::DefaultCurrencyTable(l)), expected) << l;
    }
}

}  // namespace
}  // namespace tavrix::service::readout
