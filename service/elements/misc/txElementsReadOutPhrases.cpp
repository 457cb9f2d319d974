/*
 * Turns a value into the ordered list of snippet indexes that speak it as a number, date, time or
 * amount. Compose picks the rule by mode and language. Dates and amounts share one template per
 * rule, which receives the language's number builder as a callable; the builders pad the value to
 * 18 digits and speak it in groups of three, highest first. No state is kept between calls.
 * Everything is appended to the caller's list, and a false result can leave part of a phrase
 * there, so the caller must drop the list on failure.
 */
#include "txElementsReadOutPhrases.h"

#include <array>

#include "txRecDef.h"

namespace tavrix::service::readout {

namespace {

// Number-word indexes the rules name.
namespace de {
// FirstDay and FirstMonth lie one below the first word, because the day or month number is added
// to them: day 1 is 47 and day 31 is 77, month 1 is 35 and month 12 is 46. Indexes 0 to 19 are the
// plain numbers and 20 to 27 the tens from twenty to ninety, in all three languages.
constexpr int Ein = 32, Eine = 33, Und = 34, Hundred = 28, Thousand = 29, Minus = 79, Uhr = 78,
              Seconds = 80, Second = 87, FirstDay = 46, FirstMonth = 34;
}  // namespace de
namespace en {
// The same offset rule as in German gives days 44 to 74 and months 32 to 43.
constexpr int Hundred = 28, Thousand = 29, And = 31, Of = 75, Minus = 76, Seconds = 77, Am = 78,
              Pm = 79, Second = 83, Oh = 84, FirstDay = 43, FirstMonth = 31;
}  // namespace en
namespace pt {
// Cem is for exactly 100 and Cento for 101 to 199. The hundreds from 200 to 900 have words of
// their own at 30 to 37.
constexpr int Cem = 28, Cento = 29, E = 38, Uma = 39, Duas = 40, Minus = 41, Mil = 42;
}  // namespace pt

// Six groups of three digits. Eighteen digits also fit into int64_t, so SmallInteger cannot
// overflow.
constexpr size_t kDigits = 18;

void Add(tSnippets& out, int index) { out.push_back({false, index}); }
int Digit(char c) { return c - '0'; }
// An empty string passes, so callers that need digits must check the length as well.
bool AllDigits(std::string_view s) {
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// Blanks as zeros, 18 digits; false when that is not what is left.
bool Pad(std::string& value) {
    runtime::ZeroPad(value, static_cast<int>(kDigits));
    return value.size() <= kDigits && AllDigits(value);
}

// The leading minus word, then Pad.
bool Prepare(std::string& value, int minusWord, tSnippets& out) {
    // The minus word goes out before the digits are checked, so it stays in the list if Pad then
    // fails. One sign is removed; a second one is not a digit and makes Pad return false.
    if (!value.empty() && value[0] == '-') {
        value.erase(0, 1);
        Add(out, minusWord);
    }
    return Pad(value);
}

bool IsOne(const std::string& padded) { return padded == std::string(kDigits - 1, '0') + "1"; }
bool IsTwo(const std::string& padded) { return padded == std::string(kDigits - 1, '0') + "2"; }
bool IsZero(const std::string& padded) { return padded == std::string(kDigits, '0'); }
// Group g (0 = the highest, 10^15) of a padded value.
std::string_view Group(const std::string& padded, int g) {
    // Group 5 holds the last three digits. The value must already be padded to 18, or the groups
    // are cut at the wrong places.
    return std::string_view(padded).substr(static_cast<size_t>(g) * 3, 3);
}

// One, by German form.
void GermanOne(int form, tSnippets& out) {
    Add(out, form == gfMasculine ? de::Ein : form == gfFeminine ? de::Eine : 1);
}

// An integer of at most 18 digits and nothing else; -1 otherwise.
int64_t SmallInteger(const std::string& s) {
    if (s.empty() || s.size() > kDigits || !AllDigits(s)) return -1;
    return std::stoll(s);
}

// Major and Minor are indexes into the currency table, not the number table. GermanForm selects
// the word for one in front of the major unit.
struct tCurrencyEntry {
    int Major;
    int Minor;  // -1: no minor unit
    int GermanForm;
};
// The currency number is the position in this table, so rows must not be reordered. A new row also
// needs CurrencyCount raised.
constexpr std::array<tCurrencyEntry, CurrencyCount> kCurrencies = {{{0, 1, 1},
                                                                   {2, 3, 2},
                                                                   {4, 5, 1},
                                                                   {6, -1, 1},
                                                                   {7, 8, 1},
                                                                   {9, 10, 1},
                                                                   {11, -1, 1},
                                                                   {12, -1, 1},
                                                                   {13, 14, 1},
                                                                   {15, 16, 1},
                                                                   {17, 18, 1},
                                                                   {19, -1, 1}}};

// Accepts digits with an optional minus, or an empty value; a lone minus is refused. Decimal
// separators are refused too, since amounts come in the smallest unit.
bool AmountForm(const std::string& v) {
    if (v.empty()) return true;
    const std::string_view digits = v[0] == '-' ? std::string_view(v).substr(1) : std::string_view(v);
    return !digits.empty() && AllDigits(digits);
}

// The amount rule with the language's number builder (form is ignored by English).
template <class Number>
bool AddAmount(const std::string& value, int currency, bool alwaysAddMinor, Number number,
               tSnippets& out) {
    // For a currency with a minor unit the last two digits are that unit: "1250" is spoken as 12,
    // the major word, 50, and then the minor word if alwaysAddMinor is set.
    if (!AmountForm(value) || currency < 0 || currency >= CurrencyCount) return false;
    const tCurrencyEntry& c = kCurrencies[static_cast<size_t>(currency)];
    // Without a minor unit the whole value counts major units, so "500" is five hundred of them.
    if (c.Minor < 0) {
        if (!number(value, gfMasculine)) return false;
        out.push_back({true, c.Major});
        return true;
    }
    // Up to two characters there is no major part, so "45" is 45 and the minor word. A plain "0"
    // is spoken with the major word instead.
    if (value == "0" || value.size() < 3) {
        if (!number(value, c.GermanForm)) return false;
        out.push_back({true, value == "0" ? c.Major : c.Minor});
        return true;
    }
    if (!number(value.substr(0, value.size() - 2), c.GermanForm)) return false;
    out.push_back({true, c.Major});
    const std::string minor = value.substr(value.size() - 2);
    // A round amount ends after the major word: "1200" is 12 and the major word, even with
    // alwaysAddMinor set.
    if (minor == "00") return true;
    if (!number(minor, gfMasculine)) return false;
    if (alwaysAddMinor) out.push_back({true, c.Minor});
    return true;
}

// The date rule: 4 digits MMDD (without year only) or 8 digits YYYYMMDD.
template <class Number>
bool AddDate(const std::string& value, bool withYear, int firstDay, int of, int firstMonth,
             int hundred, Number number, tSnippets& out) {
    const bool eight = value.size() == 8;
    // Eight digits are also taken without the year, which is then ignored. The digit check comes
    // first, so stoi below gets nothing but digits.
    if (!AllDigits(value) || !(eight || (value.size() == 4 && !withYear))) return false;
    const std::string mmdd = eight ? value.substr(4) : value;
    const int month = std::stoi(mmdd.substr(0, 2));
    const int day = std::stoi(mmdd.substr(2, 2));
    // A day or month out of range is left out without failing: "0012" speaks just the day. A
    // negative of drops the joining word, which German does not have.
    if (day >= 1 && day <= 31) Add(out, firstDay + day);
    if (of >= 0) Add(out, of);
    if (month >= 1 && month <= 12) Add(out, firstMonth + month);
    if (withYear) {
        const std::string year = value.substr(0, 4);
        // Comparing as text works because both sides have two digits. "2024" is spoken as one
        // number, while "1985" becomes 19, the hundred word and 85. The builder's result can be
        // ignored because the digits were checked above.
        if (year.substr(0, 2) > "19") {
            number(year);
        } else {
            number(year.substr(0, 2));
            Add(out, hundred);
            number(year.substr(2, 2));
        }
    }
    return true;
}

bool TimeForm(const std::string& value, bool withSeconds) {
    // Six digits are valid either way; four are enough only when no seconds are to be spoken.
    return AllDigits(value) && (value.size() == 6 || (value.size() == 4 && !withSeconds));
}

}  // namespace

int32_t ReadModeOf(std::string_view value) {
    static constexpr std::array<std::string_view, 7> kModes = {
        "aschars", "asnumber", "asdatewithoutyear", "asdate", "astime", "astimesec", "asamount"};
    // The position in the list is the mode number, so its order has to agree with the rm constants
    // that Compose switches on. The match is exact, including case.
    for (size_t i = 0; i < kModes.size(); ++i)
        if (value == kModes[i]) return static_cast<int32_t>(i);
    return -1;
}

// ---- German ----

void AddGroupGerman(std::string_view g, int form, tSnippets& out) {
    // The unit comes before the tens: "321" gives 3, 28, 32, 34, 20, that is three, hundred, ein,
    // und, twenty. The form matters just for a final 01; before hundred and before und the word is
    // always ein. "000" adds nothing.
    const char h = g[0], t = g[1], u = g[2];
    if (h != '0') {
        Add(out, h == '1' ? de::Ein : Digit(h));
        Add(out, de::Hundred);
    }
    if (t == '0') {
        if (u == '1') GermanOne(form, out);
        else if (u != '0') Add(out, Digit(u));
    } else if (t == '1') {
        Add(out, 10 + Digit(u));
    } else {
        if (u != '0') {
            Add(out, u == '1' ? de::Ein : Digit(u));
            Add(out, de::Und);
        }
        Add(out, 18 + Digit(t));
    }
}

bool AddNumberGerman(std::string value, int form, tSnippets& out) {
    if (!Prepare(value, de::Minus, out)) return false;
    // Zero needs its own branch, because six empty groups would add no word at all.
    if (IsZero(value)) {
        Add(out, 0);
        return true;
    }
    if (IsOne(value)) {
        GermanOne(form, out);
        return true;
    }
    // Singular and plural words of 10^15, 10^12, 10^9 and 10^6.
    static constexpr int kWords[4][2] = {{85, 86}, {83, 84}, {81, 82}, {30, 31}};
    // A group of exactly one takes eine and the singular word, other groups the plural. 1002000
    // gives 33, 30 for the million, then 2, 29 for the thousands.
    for (int g = 0; g < 4; ++g) {
        const std::string_view group = Group(value, g);
        if (group == "000") continue;
        if (group == "001") {
            Add(out, de::Eine);
            Add(out, kWords[g][0]);
        } else {
            AddGroupGerman(group, gfMasculine, out);
            Add(out, kWords[g][1]);
        }
    }
    if (Group(value, 4) != "000") {
        AddGroupGerman(Group(value, 4), gfMasculine, out);
        Add(out, de::Thousand);
    }
    // Only the last group stands directly before the counted thing, so the caller's form is used
    // here and the masculine one for the groups above.
    AddGroupGerman(Group(value, 5), form, out);
    return true;
}

bool AddDateGerman(const std::string& value, bool withYear, tSnippets& out) {
    auto number = [&](const std::string& v) { return AddNumberGerman(v, gfCounting, out); };
    return AddDate(value, withYear, de::FirstDay, -1, de::FirstMonth, de::Hundred, number, out);
}

bool AddTimeGerman(const std::string& value, bool withSeconds, tSnippets& out) {
    if (!TimeForm(value, withSeconds)) return false;
    // The form follows the noun: ein before Uhr, eine before the second. "130501" with seconds
    // gives 13, 78, 5, 34, 33, 87. Minutes of 00 are dropped, but seconds are spoken even when
    // they are 00.
    AddNumberGerman(value.substr(0, 2), gfMasculine, out);
    Add(out, de::Uhr);
    if (value.substr(2, 2) != "00") AddNumberGerman(value.substr(2, 2), gfCounting, out);
    if (withSeconds) {
        const std::string ss = value.substr(4, 2);
        Add(out, de::Und);
        AddNumberGerman(ss, gfFeminine, out);
        Add(out, ss == "01" ? de::Second : de::Seconds);
    }
    return true;
}

bool AddAmountGerman(const std::string& value, int currency, bool alwaysAddMinor, tSnippets& out) {
    auto number = [&](const std::string& v, int form) { return AddNumberGerman(v, form, out); };
    return AddAmount(value, currency, alwaysAddMinor, number, out);
}

// ---- English ----

void AddGroupEnglish(std::string_view g, tSnippets& out) {
    const char h = g[0], t = g[1], u = g[2];
    // Tens and units together are compared as text, which orders like numbers because both sides
    // have two characters.
    const std::string_view tu = g.substr(1);
    if (h != '0') {
        Add(out, Digit(h));
        Add(out, en::Hundred);
        // The joining word is added only if something follows the hundred: "312" gives 3, 28, 31,
        // 12 and "300" just 3, 28.
        if (tu != "00") Add(out, en::And);
    }
    if (tu >= "20") {
        Add(out, 18 + Digit(t));
        if (u != '0') Add(out, Digit(u));
    } else if (tu < "10") {
        if (u != '0') Add(out, Digit(u));
    } else {
        Add(out, 10 + Digit(u));
    }
}

bool AddNumberEnglish(std::string value, bool oh, tSnippets& out) {
    if (!value.empty() && value[0] == '-') {
        value.erase(0, 1);
        Add(out, en::Minus);
    } else if (oh) {
        // Minutes 1 to 9 get the extra word, so "05" is 84, 5. SmallInteger returns -1 for
        // anything that is not a plain number, which adds no word and leaves the refusal to Pad.
        const int64_t n = SmallInteger(value);
        if (n >= 1 && n <= 9) Add(out, en::Oh);
    }
    if (!Pad(value)) return false;
    if (IsZero(value)) {
        Add(out, 0);
        return true;
    }
    if (IsOne(value)) {
        Add(out, 1);
        return true;
    }
    // The scale words have no plural here, so thousand fits into the same loop: 1002003 gives 1,
    // 30, 2, 29, 3.
    static constexpr int kWords[5] = {82, 81, 80, 30, en::Thousand};
    for (int g = 0; g < 5; ++g) {
        if (Group(value, g) == "000") continue;
        AddGroupEnglish(Group(value, g), out);
        Add(out, kWords[g]);
    }
    AddGroupEnglish(Group(value, 5), out);
    return true;
}

bool AddDateEnglish(const std::string& value, bool withYear, tSnippets& out) {
    auto number = [&](const std::string& v) { return AddNumberEnglish(v, false, out); };
    return AddDate(value, withYear, en::FirstDay, en::Of, en::FirstMonth, en::Hundred, number, out);
}

bool AddTimeEnglish(const std::string& value, bool withSeconds, tSnippets& out) {
    if (!TimeForm(value, withSeconds)) return false;
    const std::string hh = value.substr(0, 2), mm = value.substr(2, 2);
    // Turns 24 hours into 12: "00" becomes 12 with the Am word, "12" stays 12 with Pm, and "13"
    // becomes 1 with Pm. Hours 01 to 11 keep their text, and the number builder ignores the
    // leading zero.
    std::string hour = hh;
    int half = en::Am;
    if (hh == "00") hour = "12";
    else if (hh == "12") half = en::Pm;
    else if (hh > "12") hour = std::to_string(std::stoi(hh) - 12), half = en::Pm;
    AddNumberEnglish(hour, false, out);
    if (mm != "00") AddNumberEnglish(mm, true, out);
    Add(out, half);
    if (withSeconds) {
        const std::string ss = value.substr(4, 2);
        Add(out, en::And);
        AddNumberEnglish(ss, false, out);
        Add(out, ss == "01" ? en::Second : en::Seconds);
    }
    return true;
}

bool AddAmountEnglish(const std::string& value, int currency, bool alwaysAddMinor, tSnippets& out) {
    auto number = [&](const std::string& v, int) { return AddNumberEnglish(v, false, out); };
    return AddAmount(value, currency, alwaysAddMinor, number, out);
}

// ---- Portuguese ----

void AddGroupPortuguese(std::string_view g, bool masculine, tSnippets& out) {
    const char h = g[0], t = g[1], u = g[2];
    const std::string_view tu = g.substr(1);
    if (h != '0') {
        // The joining word stands between hundreds, tens and units: "125" gives 29, 38, 20, 38, 5,
        // while "100" is the single word 28.
        if (h == '1') Add(out, tu != "00" ? pt::Cento : pt::Cem);
        else Add(out, 28 + Digit(h));
        if (tu != "00") Add(out, pt::E);
    }
    if (tu >= "20" || tu < "10") {
        if (t >= '2') {
            Add(out, 18 + Digit(t));
            if (u != '0') Add(out, pt::E);
        }
        // One and two have a feminine word, also after tens. The teens, 11 and 12 among them, have
        // one form.
        if (u == '1') Add(out, masculine ? 1 : pt::Uma);
        else if (u == '2') Add(out, masculine ? 2 : pt::Duas);
        else if (u != '0') Add(out, Digit(u));
    } else {
        Add(out, 10 + Digit(u));
    }
}

bool AddNumberPortuguese(std::string value, bool masculine, tSnippets& out) {
    if (!Prepare(value, pt::Minus, out)) return false;
    if (IsZero(value)) {
        Add(out, 0);
        return true;
    }
    // One and two are spoken directly in the wanted gender, before the group loop.
    if (IsOne(value) || IsTwo(value)) {
        const bool one = IsOne(value);
        Add(out, masculine ? (one ? 1 : 2) : (one ? pt::Uma : pt::Duas));
        return true;
    }
    static constexpr int kWords[4][2] = {{49, 50}, {47, 48}, {45, 46}, {43, 44}};
    for (int g = 0; g < 4; ++g) {
        const std::string_view group = Group(value, g);
        if (group == "000") continue;
        AddGroupPortuguese(group, masculine, out);
        Add(out, group == "001" ? kWords[g][0] : kWords[g][1]);
    }
    if (Group(value, 4) != "000") {
        // One thousand is spoken without a one, so 1001 gives 42, 1 in the masculine. The larger
        // scale words above do keep their one.
        if (Group(value, 4) != "001") AddGroupPortuguese(Group(value, 4), masculine, out);
        Add(out, pt::Mil);
    }
    AddGroupPortuguese(Group(value, 5), masculine, out);
    return true;
}

// ---- By language and mode ----

bool Compose(int language, int32_t mode, const std::string& value, int currency,
             bool alwaysAddMinor, bool female, tSnippets& out) {
    // A language without a rule for the mode adds nothing and still returns true, so this is not
    // reported as an unreadable value. Portuguese, language 5, has a rule for plain numbers alone.
    const bool german = language == 0, english = language == 1;
    switch (mode) {
    case rmNumber:
        if (german) return AddNumberGerman(value, gfCounting, out);
        if (english) return AddNumberEnglish(value, false, out);
        if (language == 5) return AddNumberPortuguese(value, !female, out);
        return true;
    case rmDateWithoutYear:
    case rmDate: {
        const bool withYear = mode == rmDate;
        if (german) return AddDateGerman(value, withYear, out);
        if (english) return AddDateEnglish(value, withYear, out);
        return true;
    }
    case rmTime:
    case rmTimeSeconds: {
        const bool withSeconds = mode == rmTimeSeconds;
        // Without seconds a six-digit time is cut to hours and minutes: "130501" is read as
        // "1305". A value that is too short passes through unchanged and is refused by TimeForm.
        const std::string v = withSeconds ? value : value.substr(0, 4);
        if (german) return AddTimeGerman(v, withSeconds, out);
        if (english) return AddTimeEnglish(v, withSeconds, out);
        return true;
    }
    case rmAmount:
        if (german) return AddAmountGerman(value, currency, alwaysAddMinor, out);
        if (english) return AddAmountEnglish(value, currency, alwaysAddMinor, out);
        return true;
    default:
        return true;
    }
}

}  // namespace tavrix::service::readout
