// Text functions.
#include <sys/random.h>

#include <array>

#include <fmt/format.h>

#include "Parser.h"
#include "TxparseFuncsImpl.h"
#include "txutf8.h"

namespace tavrix::runtime::funcs {

namespace {

// rep() refuses results beyond the size of any text value (error 6) instead of exhausting memory.
constexpr size_t MaxRepeatBytes = MaxStringBytes;

std::string ReplaceIgnoringCase(const std::string& text, const std::string& old,
                                const std::string& repl, bool all) {
    if (old.empty()) return text;
    const std::string upText = UpperAnsi(text), upOld = UpperAnsi(old);
    std::string out;
    size_t from = 0;
    for (;;) {
        const size_t at = upText.find(upOld, from);
        if (at == std::string::npos) break;
        out.append(text, from, at - from);
        out += repl;
        from = at + old.size();
        if (!all) break;
        if (out.size() > MaxStringBytes) return out;  // refused by the caller, unfinished
    }
    out.append(text, from, std::string::npos);
    return out;
}

}  // namespace

char UpperAnsi(char c) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 'a' && u <= 'z') return static_cast<char>(u - 32);
    if (u >= 0xE0 && u <= 0xFE && u != 0xF7) return static_cast<char>(u - 32);
    switch (u) {
    case 0x9A: return static_cast<char>(0x8A);  // š
    case 0x9C: return static_cast<char>(0x8C);  // œ
    case 0x9E: return static_cast<char>(0x8E);  // ž
    case 0xFF: return static_cast<char>(0x9F);  // ÿ
    default: return c;
    }
}

std::string UpperAnsi(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = UpperAnsi(c);
    return r;
}

std::string_view Copy(std::string_view s, int from, int count) {
    if (from < 1) from = 1;
    if (count <= 0 || static_cast<size_t>(from) > s.size()) return {};
    return s.substr(static_cast<size_t>(from - 1), static_cast<size_t>(count));
}

bool ListValueOf(const std::vector<std::string>& items, std::string_view name, std::string& value) {
    const std::string upName = UpperAnsi(name);
    for (const std::string& item : items) {
        const size_t eq = item.find('=');
        if (eq == std::string::npos) continue;
        if (UpperAnsi(std::string_view(item).substr(0, eq)) == upName) {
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
    std::string rest(TrimString(std::string_view(text.Str)));
    bool first = true;
    while (!rest.empty()) {
        const size_t blank = rest.find(' ');
        const std::string word = rest.substr(0, blank);
        rest = blank == std::string::npos ? std::string() : std::string(TrimString(std::string_view(rest).substr(blank + 1)));
        if (!first) r += ' ';
        first = false;
        std::string value;
        r += ListValueOf(l->Value, word, value) ? value : word;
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

void addslash(int&, V, A s, R r) {
    r = s.Str;
    if (r.empty() || r.back() != '\\') r += '\\';
}

void removeslash(int&, V, A s, R r) {
    r = s.Str;
    if (!r.empty() && r.back() == '\\') r.pop_back();
}

void encodeutf8(int&, V, A s, R r) { r = AnsiToUtf8(s.Str); }
void decodeutf8(int&, V, A s, R r) { r = Utf8ToAnsi(s.Str); }

void replaceone(int&, V, A text, A old, A repl, R r) { r = ReplaceIgnoringCase(text.Str, old.Str, repl.Str, false); }
void replaceall(int&, V, A text, A old, A repl, R r) { r = ReplaceIgnoringCase(text.Str, old.Str, repl.Str, true); }

int64_t pos(int&, V, A sub, A text) {
    if (sub.Str.empty()) return 0;
    const size_t at = text.Str.find(sub.Str);
    return at == std::string::npos ? 0 : static_cast<int64_t>(at) + 1;
}

void rep(int& e, V, A text, A n, R r) {
    if (n.Int <= 0 || text.Str.empty()) return;
    if (static_cast<uint64_t>(n.Int) > MaxRepeatBytes / text.Str.size()) {
        e = ErrNotInteger;
        return;
    }
    r.reserve(text.Str.size() * static_cast<size_t>(n.Int));
    for (int64_t i = 0; i < n.Int; ++i) r += text.Str;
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

int64_t IsNumeric(int&, V, A s) {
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
