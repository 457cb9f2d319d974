#pragma once
// Windows-1252 (the runtime's text bytes) and CP850 (the OEM code page) to and from UTF-8.
//
// Every byte of either code page decodes to a character, so bytes -> UTF-8 -> bytes gives the
// same bytes back. The five bytes Windows-1252 leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D)
// decode to the C1 control characters U+0081, U+008D, ... as Windows does, and encode back.
//
// Encoding UTF-8 into a code page: a character the code page lacks, and every byte of a
// malformed UTF-8 sequence, becomes '?' and is counted in Encoded::unmapped. Nothing is
// dropped; a caller that must not change text refuses a result with unmapped != 0.
#include <cstddef>
#include <string>
#include <string_view>

namespace tavrix::platform {

enum class CodePage { Windows1252, Cp850 };

std::string toUtf8(std::string_view bytes, CodePage cp = CodePage::Windows1252);

struct Encoded {
    std::string bytes;
    size_t unmapped = 0;  // characters replaced by '?'
};
Encoded fromUtf8(std::string_view utf8, CodePage cp = CodePage::Windows1252);

// Straight between the two code pages (through Unicode), with the same '?' rule.
Encoded convertCodePage(std::string_view bytes, CodePage from, CodePage to);

// Appends the UTF-8 form of a code point (callers building text, e.g. the path mapper).
void appendUtf8(std::string& out, char32_t cp);

}  // namespace tavrix::platform
