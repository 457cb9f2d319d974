// Text functions.
#include <sys/random.h>

#include <cstring>

#include <algorithm>
#include <array>
#include <functional>
#include <iterator>

#include <fmt/format.h>

#include "Parser.h"
#include "TxparseFuncsImpl.h"
#include "txutf8.h"

namespace tavrix::runtime::funcs {

namespace {

// rep() refuses results beyond the size of any text value (error 6) instead of exhausting memory.
constexpr size_t MaxRepeatBytes = MaxStringBytes;

// What each replacement costs besides its bytes: a search started and a piece appended.
constexpr uint64_t kMatchCost = 64;

void ReplaceIgnoringCase(int& e, const std::string& text, const std::string& old, const std::string& repl,
                         bool all, std::string_view where, std::string& out) {
    if (old.empty()) {
        if (Charge(e, text.size(), where)) out = text;
        return;
    }
    // Both upper-cased copies are made before the search.
    if (!Charge(e, text.size() + old.size(), where)) return;
    const std::string upText = UpperAnsi(text), upOld = UpperAnsi(old);
    tChargedFinder finder(upOld, where);
    size_t from = 0;
    for (;;) {
        size_t at = 0;
        if (!finder.Find(upText, from, at)) {
            e = ErrTooLarge;
            out.clear();
            return;
        }
        if (at == std::string::npos) break;
        if (out.size() + (at - from) + repl.size() > MaxStringBytes) {
            NoteRefusal(TextTooLarge(out.size() + (at - from) + repl.size(), where));
            e = ErrTooLarge;
            out.clear();
            return;
        }
        if (!Charge(e, at - from + repl.size() + kMatchCost, where)) {
            out.clear();
            return;
        }
        out.append(text, from, at - from);
        out += repl;
        from = at + old.size();
        if (!all) break;
    }
    if (!Charge(e, text.size() - from, where)) {
        out.clear();
        return;
    }
    out.append(text, from, std::string::npos);
}

}  // namespace

namespace {

char UpperOf(unsigned char u) {
    if (u >= 'a' && u <= 'z') return static_cast<char>(u - 32);
    if (u >= 0xE0 && u <= 0xFE && u != 0xF7) return static_cast<char>(u - 32);
    switch (u) {
    case 0x9A: return static_cast<char>(0x8A);  // š
    case 0x9C: return static_cast<char>(0x8C);  // œ
    case 0x9E: return static_cast<char>(0x8E);  // ž
    case 0xFF: return static_cast<char>(0x9F);  // ÿ
    default: return static_cast<char>(u);
    }
}

// A table, so that a text is upper-cased at about the speed it is copied.
const std::array<char, 256> kUpper = [] {
    std::array<char, 256> t{};
    for (int b = 0; b < 256; ++b) t[static_cast<size_t>(b)] = UpperOf(static_cast<unsigned char>(b));
    return t;
}();

}  // namespace

char UpperAnsi(char c) { return kUpper[static_cast<unsigned char>(c)]; }

std::string UpperAnsi(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = kUpper[static_cast<unsigned char>(c)];
    return r;
}

std::string_view Copy(std::string_view s, int from, int count) {
    if (from < 1) from = 1;
    if (count <= 0 || static_cast<size_t>(from) > s.size()) return {};
    return s.substr(static_cast<size_t>(from - 1), static_cast<size_t>(count));
}

tChargedFinder::tChargedFinder(std::string_view needle, std::string_view where)
    : needle_(needle), where_(where), charged_(SpendWork(needle.size() + kSearchCost, where)) {}

bool tChargedFinder::Find(std::string_view text, size_t from, size_t& at) {
    at = std::string_view::npos;
    if (!charged_) return false;
    if (from > text.size() || text.size() - from < needle_.size()) return true;
    // Searched a window at a time: a search over all the rest for each of many matches would
    // be read whole each time by a checker that wraps memmem (quadratic over a big text), and
    // costs the same to the search itself. Windows overlap by the needle less one byte.
    const size_t window = std::max<size_t>(kSearchWindow, 2 * needle_.size());
    const void* found = nullptr;
    for (size_t pos = from;;) {
        const size_t rest = text.size() - pos;
        const size_t length = std::min(rest, window);
        found = ::memmem(text.data() + pos, length, needle_.data(), needle_.size());
        if (found || length == rest) break;
        pos += length - needle_.size() + 1;
    }
    const size_t end = found ? static_cast<size_t>(static_cast<const char*>(found) - text.data()) + needle_.size()
                             : text.size();
    // The search looks at the needle again each time, and at the text up to where it stopped.
    if (!SpendWork(kSearchCost + needle_.size() + (end - from), where_)) return false;
    if (found) at = end - needle_.size();
    return true;
}

bool Charge(int& e, uint64_t units, std::string_view where) {
    if (SpendWork(units, where)) return true;
    e = ErrTooLarge;
    return false;
}

bool ListValueOf(int& e, const std::vector<std::string>& items, std::string_view name, std::string& value,
                 std::string_view where) {
    const std::string upName = UpperAnsi(name);
    auto sameName = [&](std::string_view n) {
        if (n.size() != upName.size()) return false;
        for (size_t i = 0; i < n.size(); ++i)
            if (UpperAnsi(n[i]) != upName[i]) return false;
        return true;
    };
    for (const std::string& item : items) {
        const size_t eq = item.find('=');
        if (!Charge(e, kItemCost + (eq == std::string::npos ? item.size() : 2 * eq), where)) return false;
        if (eq == std::string::npos) continue;
        if (sameName(std::string_view(item).substr(0, eq))) {
            if (!Charge(e, item.size() - eq, where)) return false;
            value = item.substr(eq + 1);
            return true;
        }
    }
    return false;
}

void asrreplace(int& e, V v, A text, A list, R r) {
    tStrLstVar* l = AsListVar(v ? v->FindVar(list.Str) : nullptr);
    if (!l) {
        e = (v && v->FindVar(list.Str)) ? ErrNotAList : ErrVariable;
        return;
    }
    std::string_view rest = TrimString(std::string_view(text.Str));
    bool first = true;
    while (!rest.empty()) {
        const size_t blank = rest.find(' ');
        const std::string_view word = rest.substr(0, blank);
        rest = blank == std::string_view::npos ? std::string_view() : TrimString(rest.substr(blank + 1));
        std::string value;
        const bool found = ListValueOf(e, l->Value, word, value, "asrreplace()");
        if (e == ErrTooLarge) return;
        const std::string_view piece = found ? std::string_view(value) : word;
        if (r.size() + piece.size() + 1 > MaxStringBytes) {
            NoteRefusal(TextTooLarge(r.size() + piece.size() + 1, "asrreplace()"));
            e = ErrTooLarge;
            return;
        }
        if (!Charge(e, piece.size() + 1, "asrreplace()")) return;
        if (!first) r += ' ';
        first = false;
        r += piece;
    }
}

void guid(int&, V, A kind, R r) {
    std::array<unsigned char, 16> b{};
    size_t got = 0;
    while (got < b.size()) {
        const ssize_t n = getrandom(b.data() + got, b.size() - got, 0);
        if (n > 0) got += static_cast<size_t>(n);
    }
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4, as the system's GUIDs
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    std::string hex;
    for (unsigned char c : b) hex += fmt::format("{:02X}", c);
    if (kind.Int == 0) {
        r = hex;
        return;
    }
    r = fmt::format("{{{}-{}-{}-{}-{}}}", hex.substr(0, 8), hex.substr(8, 4), hex.substr(12, 4),
                    hex.substr(16, 4), hex.substr(20));
}

// Functions whose work is one pass over what they make are charged with it by the caller.
void addslash(int&, V, A s, R r) {
    r = s.Str;
    if (r.empty() || r.back() != '\\') r += '\\';
}

void removeslash(int&, V, A s, R r) {
    r = s.Str;
    if (!r.empty() && r.back() == '\\') r.pop_back();
}

// The code page conversions handle a character at a time: each costs as much as an item.
// The conversions go through UTF-16 a character at a time: a byte of plain ASCII costs about
// as much as copying some bytes, one the code page maps beyond ASCII about a hundred; a byte
// of UTF-8 decoded some dozens, whatever it holds.
constexpr uint64_t kEncodeHighByteCost = 104;
constexpr uint64_t kDecodeByteCost = 32;

void encodeutf8(int& e, V, A s, R r) {
    const auto high = static_cast<uint64_t>(
        std::count_if(s.Str.begin(), s.Str.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }));
    if (Charge(e, kItemCost * s.Str.size() + kEncodeHighByteCost * high, "encodeutf8()")) r = AnsiToUtf8(s.Str);
}
void decodeutf8(int& e, V, A s, R r) {
    if (Charge(e, kDecodeByteCost * s.Str.size(), "decodeutf8()")) r = Utf8ToAnsi(s.Str);
}

void replaceone(int& e, V, A text, A old, A repl, R r) {
    ReplaceIgnoringCase(e, text.Str, old.Str, repl.Str, false, "replaceone()", r);
}
void replaceall(int& e, V, A text, A old, A repl, R r) {
    ReplaceIgnoringCase(e, text.Str, old.Str, repl.Str, true, "replaceall()", r);
}

int64_t pos(int& e, V, A sub, A text) {
    if (sub.Str.empty()) return 0;
    tChargedFinder finder(sub.Str, "pos()");
    size_t at = 0;
    if (!finder.Find(text.Str, 0, at)) {
        e = ErrTooLarge;
        return 0;
    }
    return at == std::string::npos ? 0 : static_cast<int64_t>(at) + 1;
}

void rep(int& e, V, A text, A n, R r) {
    if (n.Int <= 0 || text.Str.empty()) return;
    if (static_cast<uint64_t>(n.Int) > MaxRepeatBytes / text.Str.size()) {
        e = ErrNotInteger;
        return;
    }
    const size_t total = text.Str.size() * static_cast<size_t>(n.Int);
    // Charged before the text is built: an evaluation given up at its slice builds nothing.
    if (!Charge(e, total, "rep()")) return;
    // Doubling what is there copies each byte once, however short the text.
    r.reserve(total);
    r = text.Str;
    while (r.size() * 2 <= total) r.append(r);
    r.append(r, 0, total - r.size());
}

void parsestr(int& e, V v, A s, R r) {
    e = 0;
    EvalStrExpression(s.Str, v, FunctionList, e, false, r);
}

int64_t parseint(int& e, V v, A s) {
    e = 0;
    return EvalIntExpression(s.Str, v, FunctionList, e, false);
}

int64_t Length(int&, V, A s) { return static_cast<int64_t>(s.Str.size()); }

int64_t IsNumeric(int& e, V, A s) {
    if (!Charge(e, s.Str.size(), "IsNumeric()")) return 0;
    for (char c : s.Str)
        if (c < '0' || c > '9') return 0;
    return 1;
}

void Ascii(int&, V, A i, R r) { r.assign(1, static_cast<char>(static_cast<uint64_t>(i.Int) & 0xFF)); }

void upper(int&, V, A s, R r) {
    r = s.Str;
    for (char& c : r)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
}

void lower(int&, V, A s, R r) {
    r = s.Str;
    for (char& c : r)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
}

int64_t charcode(int& e, V, A s) {
    e = 0;
    return s.Str.empty() ? 0 : static_cast<unsigned char>(s.Str[0]);
}

}  // namespace tavrix::runtime::funcs
