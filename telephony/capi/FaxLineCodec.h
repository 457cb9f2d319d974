#pragma once
// One-dimensional modified-Huffman coding (ITU-T T.4) of single fax scan lines, without
// end-of-line codes: the SFF pages are decoded and re-encoded line by line with it.
//
// Pixels come one per byte: 0 is white; 0xFF, like any other non-zero value, is black.
// Coded line: bit stream filled MSB first, starting at byte 0; unused low bits of the final
// byte are 0.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace zelo32 {

struct FaxCode {
    std::uint16_t code;   // value in its `bits` low bits
    std::uint8_t bits;    // 2 to 13
};

// The 104 codes of each colour: terminating 0..63 (index = run), make-up 64..1728 (index
// 63 + run / 64) and the shared extended make-up 1792..2560 (indices 91..103).
inline constexpr std::size_t kFaxCodes = 104;
extern const std::array<FaxCode, kFaxCodes> kFaxWhiteCodes;
extern const std::array<FaxCode, kFaxCodes> kFaxBlackCodes;

// Decoding tables: the next 13 bits -> code index, 255 where no code starts.
inline constexpr std::size_t kFaxDecodeEntries = 8192;
struct FaxDecodeTables {
    std::array<std::uint8_t, kFaxDecodeEntries> white;
    std::array<std::uint8_t, kFaxDecodeEntries> black;
};

// Fills the process's decoding tables (once; later calls do nothing). DecodeFaxLine builds
// them itself when start-up has not.
void BuildFaxDecodeTables();
const FaxDecodeTables& FaxTables();

// Bytes written, or -1 when the output is too small.
int EncodeFaxLine(std::span<const std::uint8_t> pixels, std::span<std::uint8_t> out);

// Number of pixels decoded. pixels == nullptr counts only. -1: broken coding (a make-up code
// followed by another make-up code or by the end of the data) or the pixel buffer is too
// small; -2: an end-of-line code while decoding into a buffer.
int DecodeFaxLine(std::span<const std::uint8_t> coded, std::uint8_t* pixels,
                  std::size_t pixelSize);

}  // namespace zelo32
