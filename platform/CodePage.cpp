/*
 * Converts text between single-byte code pages and UTF-8, with Unicode code points as the middle
 * step. Bytes below 0x80 are ASCII in both directions; the upper 128 go through a table per code
 * page, read by index to decode and searched to encode. Encoding never fails as a whole: what has
 * no byte becomes '?' and is counted in the result.
 */
#include "tavrix/platform/CodePage.h"

#include "CodePageTables.h"

namespace tavrix::platform {

namespace {

const char16_t* highTable(CodePage cp) {
    return cp == CodePage::Cp850 ? detail::kCp850High : detail::kCp1252High;
}

char32_t decodeByte(unsigned char b, CodePage cp) {
    // The tables hold only the upper half, so byte 0x80 is entry 0 and 0xFF is entry 127.
    return b < 0x80 ? b : highTable(cp)[b - 0x80];
}

// The byte for a code point, or -1 when the code page has none.
int encodeChar(char32_t c, CodePage cp) {
    if (c < 0x80) return static_cast<int>(c);
    const char16_t* t = highTable(cp);
    for (int i = 0; i < 128; ++i) {
        // The position in the table gives the byte back, and the first match wins. Entries are 16
        // bits wide, so a code point above 0xFFFF never matches.
        if (t[i] == c) return 0x80 + i;
    }
    return -1;
}

// Decodes one UTF-8 sequence at s[pos]; returns false for a malformed byte (pos moves by one).
bool nextCodePoint(std::string_view s, size_t& pos, char32_t& out) {
    auto b = static_cast<unsigned char>(s[pos]);
    // The leading bits give the length; a stray continuation byte or one from 0xF8 up gives 0. The
    // caller must pass pos < s.size().
    int len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || pos + static_cast<size_t>(len) > s.size()) {
        // Moving by one byte lets decoding resume at the next lead byte. A text ending in the cut
        // sequence E2 82 fails twice and so gives two '?'.
        ++pos;
        return false;
    }
    char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    for (int i = 1; i < len; ++i) {
        auto cont = static_cast<unsigned char>(s[pos + static_cast<size_t>(i)]);
        if ((cont & 0xC0) != 0x80) {
            ++pos;
            return false;
        }
        // Each continuation byte adds six bits: C3 A9 gives 0x03, then 0x03 << 6 | 0x29 = 0xE9.
        c = (c << 6) | (cont & 0x3F);
    }
    // Smallest code point that needs each length, indexed by len. C0 80 decodes to 0, below
    // kMin[2] = 0x80, and is refused.
    static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < kMin[len] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        ++pos;  // overlong, out of range or a surrogate
        return false;
    }
    pos += static_cast<size_t>(len);
    out = c;
    return true;
}

}  // namespace

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string toUtf8(std::string_view bytes, CodePage cp) {
    std::string out;
    // A lower bound only: each high byte grows to two or more bytes.
    out.reserve(bytes.size());
    size_t at = 0;
    while (at < bytes.size()) {
        // ASCII is the same in every code page: its runs are copied whole.
        size_t run = at;
        while (run < bytes.size() && static_cast<unsigned char>(bytes[run]) < 0x80) ++run;
        out.append(bytes.substr(at, run - at));
        if (run == bytes.size()) break;
        appendUtf8(out, decodeByte(static_cast<unsigned char>(bytes[run]), cp));
        at = run + 1;
    }
    return out;
}

namespace {

// One encoded byte, or '?' counted as unmapped when there is none (b < 0).
void appendEncoded(Encoded& out, int b) {
    if (b < 0) {
        out.bytes += '?';
        ++out.unmapped;
    } else {
        out.bytes += static_cast<char>(b);
    }
}

}  // namespace

Encoded fromUtf8(std::string_view utf8, CodePage cp) {
    Encoded out;
    out.bytes.reserve(utf8.size());
    size_t pos = 0;
    while (pos < utf8.size()) {
        char32_t c = 0;
        appendEncoded(out, nextCodePoint(utf8, pos, c) ? encodeChar(c, cp) : -1);
    }
    return out;
}

Encoded convertCodePage(std::string_view bytes, CodePage from, CodePage to) {
    Encoded out;
    out.bytes.reserve(bytes.size());
    for (char ch : bytes) {
        appendEncoded(out, encodeChar(decodeByte(static_cast<unsigned char>(ch), from), to));
    }
    return out;
}

}  // namespace tavrix::platform
