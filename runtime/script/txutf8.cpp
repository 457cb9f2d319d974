/*
 * Converts between UTF-16, UTF-8 and Windows-1252 text. The two buffer functions do the coding,
 * and each either fills a bounded, zero-ended buffer or, given a null one, only measures. The
 * string functions wrap them and strip the ending zero that the returned counts include. Text on
 * its way to the code page goes through UTF-16 first and is then looked up unit by unit in a table
 * built once.
 */
#include "txutf8.h"

#include <unordered_map>

#include "tavrix/platform/CodePage.h"

namespace tavrix::runtime {

namespace {

// A surrogate half falls in the last case, so a pair takes six bytes.
int Utf8Length(char16_t u) { return u < 0x80 ? 1 : u < 0x800 ? 2 : 3; }

void PutUtf8(char* d, char16_t u) {
    if (u < 0x80) {
        d[0] = static_cast<char>(u);
    } else if (u < 0x800) {
        d[0] = static_cast<char>(0xC0 | (u >> 6));
        d[1] = static_cast<char>(0x80 | (u & 0x3F));
    } else {
        d[0] = static_cast<char>(0xE0 | (u >> 12));
        d[1] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        d[2] = static_cast<char>(0x80 | (u & 0x3F));
    }
}

}  // namespace

int WideToUtf8Buffer(char* dest, int maxBytes, const char16_t* source, int count) {
    if (!dest) {
        // Starts at 1 for the zero byte, so a lone U+00E9 needs 3.
        int needed = 1;
        for (int i = 0; i < count; ++i) needed += Utf8Length(source[i]);
        return needed;
    }
    if (maxBytes <= 0) return 0;
    int written = 0;
    for (int i = 0; i < count; ++i) {
        const int n = Utf8Length(source[i]);
        // Stops before a character that would not fit whole, so no partial sequence is written.
        // With maxBytes 3, "a" and U+00E9 give just "a" and the result 2.
        if (written + n > maxBytes - 1) break;
        PutUtf8(dest + written, source[i]);
        written += n;
    }
    dest[written] = '\0';
    return written + 1;
}

int Utf8ToWideBuffer(char16_t* dest, int maxChars, const char* source, int count) {
    if (dest && maxChars <= 0) return 0;
    const auto* s = reinterpret_cast<const unsigned char*>(source);
    int units = 0, i = 0;
    while (i < count && (!dest || units < maxChars - 1)) {
        const unsigned b = s[i];
        char16_t u;
        if (b < 0x80) {
            u = static_cast<char16_t>(b);
            i += 1;
        } else {
            // E2 82 AC has bit 5 set, so two bytes follow: v goes from 2 to 0x82 to 0x20AC.
            const int follow = (b & 0x20) ? 2 : 1;
            if (i + follow >= count) return -1;  // cut off by the end of the input
            unsigned v = follow == 2 ? (b & 0x0F) : (b & 0x1F);
            for (int k = 1; k <= follow; ++k) {
                const unsigned c = s[i + k];
                if (c < 0x80 || c > 0xBF) return -1;
                v = (v << 6) | (c & 0x3F);
            }
            u = static_cast<char16_t>(v & 0xFFFF);
            i += follow + 1;
        }
        if (dest) dest[units] = u;
        ++units;
    }
    if (dest) dest[units] = 0;
    return units + 1;
}

std::string WideToUtf8(std::u16string_view w) {
    // Three bytes a unit is the worst case, so nothing is ever dropped here.
    std::string out(w.size() * 3 + 1, '\0');
    const int n = WideToUtf8Buffer(out.data(), static_cast<int>(out.size()), w.data(), static_cast<int>(w.size()));
    out.resize(static_cast<size_t>(n > 0 ? n - 1 : 0));
    return out;
}

std::u16string Utf8ToWide(std::string_view s) {
    const int needed = Utf8ToWideBuffer(nullptr, 0, s.data(), static_cast<int>(s.size()));
    if (needed < 0) return {};
    std::u16string out(static_cast<size_t>(needed), u'\0');
    // needed counts the zero unit, which the decoder writes into the last place and the resize
    // then removes.
    Utf8ToWideBuffer(out.data(), needed, s.data(), static_cast<int>(s.size()));
    out.resize(static_cast<size_t>(needed - 1));
    return out;
}

std::string AnsiToUtf8(std::string_view s) { return platform::toUtf8(s, platform::CodePage::Windows1252); }

std::string Utf8ToAnsi(std::string_view s) {
    // The code page's 256 characters, as UTF-16 units, from the platform's table.
    static const std::unordered_map<char16_t, char> toAnsi = [] {
        std::unordered_map<char16_t, char> m;
        for (int b = 0; b < 256; ++b) {
            const char byte = static_cast<char>(b);
            const std::u16string u = Utf8ToWide(AnsiToUtf8(std::string_view(&byte, 1)));
            // emplace keeps the first byte found for a unit, so the lowest byte wins if two decode
            // alike.
            if (u.size() == 1) m.emplace(u[0], byte);
        }
        return m;
    }();
    std::string out;
    for (char16_t u : Utf8ToWide(s)) {
        const auto it = toAnsi.find(u);
        out.push_back(it == toAnsi.end() ? '?' : it->second);  // not in the code page
    }
    return out;
}

}  // namespace tavrix::runtime
