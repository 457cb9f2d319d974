/*
 * Compares the code page tables with iconv byte by byte, then checks what happens to text a code
 * page cannot hold. Conversion to UTF-8 has a result for each of the 256 byte values, so a full
 * round trip loses nothing. The other direction can fail for a character, which then becomes a
 * question mark and is counted in unmapped.
 */
#include <gtest/gtest.h>
#include <iconv.h>

#include "tavrix/platform/CodePage.h"

namespace tavrix::platform {
namespace {

// glibc's iconv as the independent reference; nullopt where it has no character.
std::optional<std::string> iconvToUtf8(const char* from, unsigned char byte) {
    // An unknown encoding name also ends in nullopt, just like a byte without a character.
    iconv_t cd = iconv_open("UTF-8", from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    char in[1] = {static_cast<char>(byte)};
    char out[8];
    char* ip = in;
    char* op = out;
    size_t il = 1, ol = sizeof out;
    size_t rc = iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    if (rc == static_cast<size_t>(-1)) return std::nullopt;
    // iconv moves op past what it wrote and adds no terminator, so the distance from out is the
    // length.
    return std::string(out, static_cast<size_t>(op - out));
}

TEST(CodePage, EveryByteMatchesIconvAndRoundTrips) {
    const struct {
        CodePage cp;
        const char* iconvName;
    } pages[] = {{CodePage::Windows1252, "CP1252"}, {CodePage::Cp850, "CP850"}};
    for (const auto& page : pages) {
        std::string all;
        for (int b = 0; b < 256; ++b) {
            all += static_cast<char>(b);
            std::string mine = toUtf8(std::string(1, static_cast<char>(b)), page.cp);
            auto ref = iconvToUtf8(page.iconvName, static_cast<unsigned char>(b));
            if (ref) {
                EXPECT_EQ(mine, *ref) << page.iconvName << " byte " << b;
            } else {
                // Undefined in the code page: the C1 control of the same number, as Windows does.
                std::string c1;
                // For example, 0x81 has no character in CP1252 and must come out as U+0081, the
                // bytes C2 81.
                appendUtf8(c1, static_cast<char32_t>(b));
                EXPECT_EQ(mine, c1) << page.iconvName << " byte " << b;
            }
        }
        Encoded back = fromUtf8(toUtf8(all, page.cp), page.cp);
        EXPECT_EQ(back.bytes, all) << page.iconvName;
        EXPECT_EQ(back.unmapped, 0u);
    }
}

TEST(CodePage, CharactersOutsideTheCodePageBecomeCountedQuestionMarks) {
    // The literals are split before "e" because a hex escape takes in all hex digits that follow,
    // so \xDFe would be one escape. Malformed UTF-8 counts one question mark per byte: the
    // three-byte surrogate gives 3.
    const struct {
        const char* utf8;
        CodePage cp;
        std::string bytes;
        size_t unmapped;
    } cases[] = {
        {"Grüße €", CodePage::Windows1252, "Gr\xFC\xDF" "e \x80", 0},
        {"Grüße", CodePage::Cp850, "Gr\x81\xE1" "e", 0},
        {"€ 5", CodePage::Cp850, "? 5", 1},             // no euro sign in CP850
        {"a漢b", CodePage::Windows1252, "a?b", 1},
        {"x\xC3", CodePage::Windows1252, "x?", 1},       // cut-off sequence
        {"\xC0\xAF", CodePage::Windows1252, "??", 2},    // overlong '/'
        {"\xED\xA0\x80", CodePage::Windows1252, "???", 3},  // a surrogate
    };
    for (const auto& c : cases) {
        Encoded e = fromUtf8(c.utf8, c.cp);
        EXPECT_EQ(e.bytes, c.bytes) << c.utf8;
        EXPECT_EQ(e.unmapped, c.unmapped) << c.utf8;
    }
    // The euro sign is 0x80 in Windows-1252 but absent from CP850, so a direct conversion counts
    // it as well.
    Encoded oem = convertCodePage("Gr\xFC\xDF" "e \x80", CodePage::Windows1252, CodePage::Cp850);
    EXPECT_EQ(oem.bytes, "Gr\x81\xE1" "e ?");
    EXPECT_EQ(oem.unmapped, 1u);
}

}  // namespace
}  // namespace tavrix::platform
