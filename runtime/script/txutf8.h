#pragma once
// UTF-8 of the script functions encodeutf8/decodeutf8. Each UTF-16 code unit is coded on its
// own (surrogate pairs are not combined), three bytes at most. The decoder takes a lead byte
// with bit 5 set as the start of a three-byte sequence, else of a two-byte one, and needs
// every following byte in 80..BF: stored texts were written by this rule.
#include <cstdint>
#include <string>
#include <string_view>

namespace tavrix::runtime {

// UTF-16 to UTF-8 into dest (maxBytes - 1 bytes at most, then a zero byte; a character that
// would reach maxBytes is dropped with everything after it). Returns the bytes written
// including the zero byte; with dest nullptr, the bytes needed including the zero byte.
int WideToUtf8Buffer(char* dest, int maxBytes, const char16_t* source, int count);
// UTF-8 to UTF-16 (maxChars - 1 units at most, then a zero unit). Returns the units written
// plus one (with dest nullptr: the units needed plus one); -1 on malformed input.
int Utf8ToWideBuffer(char16_t* dest, int maxChars, const char* source, int count);

std::string WideToUtf8(std::u16string_view w);
std::u16string Utf8ToWide(std::string_view s);  // empty on malformed input
// Windows-1252 (the system code page) to and from UTF-8, through UTF-16. Characters the code
// page lacks become '?'; malformed UTF-8 gives an empty text.
std::string AnsiToUtf8(std::string_view s);
std::string Utf8ToAnsi(std::string_view s);

}  // namespace tavrix::runtime
