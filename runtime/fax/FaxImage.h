#pragma once
// Decodes received SFF fax pages into plain 1-bit bitmaps for printing and viewing. Fine and
// standard resolution both end up roughly square (standard rows are drawn twice). Kept free of
// Qt so the decoder can be fuzzed and tested alone.
//
// The bytes come from whoever sent the fax: every offset and length is checked against the
// real file size before it is followed.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavrix::service {

struct tPageObj {
    int32_t DataOffset = 0;     // first record after the page header
    uint8_t Resolution = 0;     // 0 = 98 lpi (rows doubled), 1 = 196 lpi
    uint16_t LineLength = 0;    // 1728, 2048 or 2432
    uint16_t BytesPerLine = 0;  // (LineLength + 7) / 8
    uint16_t LineCount = 0;     // rows the page yields, at most 65535
};
// Non-empty pages in file order; no list (nullopt) when the file is not SFF or a page does not
// start with a page header.
using tPageList = std::optional<std::vector<tPageObj>>;

// A 1-bit image: rows top first, Stride bytes each, most significant bit leftmost, 1 = white.
struct tFaxBitmap {
    int32_t Width = 0;
    int32_t Rows = 0;
    int32_t Stride = 0;
    std::vector<uint8_t> Bits;
    bool Empty() const { return Rows <= 0 || Width <= 0; }
    bool White(int32_t x, int32_t y) const {
        return (Bits[static_cast<size_t>(y) * Stride + (x >> 3)] >> (7 - (x & 7))) & 1;
    }
};

// The programs' choices, set once at start before any decoding. OutputMode 1 keeps every
// decoded row; any other value cuts a page to MaxDibRows rows. ShowErroneous 1 keeps lines
// that failed to decode.
extern int OutputMode;
extern int ShowErroneous;
inline constexpr int32_t MaxDibRows = 2417;
// The longest coded line that is decoded; a longer one counts as bad.
inline constexpr int32_t MaxCodedLine = 32767;

// Row size in bytes of a 1-bit bitmap of that many pixels (a multiple of four).
int32_t WidthBytes(int32_t Bits);

// Builds the page index of FileName into Pages (replacing what it held). True only when the
// file ended with the end-of-document header; False for an unreadable file, a file that is not
// SFF, a page that does not start with a page header (Pages nullopt) and a file that ends too
// early (Pages holds the pages read so far).
[[nodiscard]] bool ReadSffPageIndex(const std::string& FileName, tPageList& Pages);
// The same over bytes already in memory (the fuzz target uses it).
[[nodiscard]] bool ReadSffPageIndex(const uint8_t* Data, size_t Size, tPageList& Pages);

// Decodes page PageIndex of Pages into a new Bitmap (emptied first); BadLines counts the coded
// lines that failed. False when it cannot start (no list, index outside it, file unreadable).
bool DecodeSffPage(const std::string& FileName, const tPageList& Pages, int32_t PageIndex,
                   tFaxBitmap& Bitmap, int32_t& BadLines);
bool DecodeSffPage(const uint8_t* Data, size_t Size, const tPageList& Pages, int32_t PageIndex,
                   tFaxBitmap& Bitmap, int32_t& BadLines);

// Writes page PageIndex of FileName as a one-page SFF file Target (replaced when it exists):
// the document and page headers, the page's records unchanged and the end of the document.
// The page length in the header is the page's own row count (coded, blank and bad-line rows,
// not doubled at standard resolution). False when it cannot start (no list, index outside
// it, source unreadable, target not writable) and when the source ends before the page does
// (the target then holds what was copied). The target is replaced only by a whole file: a
// failed write (err: its errno, else 0) leaves an old target as it was.
bool ExtractSffPage(const std::string& FileName, const tPageList& Pages, int32_t PageIndex,
                    const std::string& Target, int* err = nullptr);

// Decodes one coded line (most significant bit first) of DataBytes bytes into Line, which the
// caller cleared to black over Width pixels. Data must hold two more bytes after the line,
// which the decoder may look at (the callers put zeros there). True when the line was clean.
bool DecodeMhLine(const uint8_t* Data, uint8_t* Line, int32_t Width, int32_t DataBytes);

// Copies a row buffer into row Row of a bitmap.
void MergeLineBits(const uint8_t* Line, tFaxBitmap& Bits, int32_t Row, int32_t BytesPerLine);

// Makes the code look-up tables ready (also done on first use).
void BuildMhTables();

}  // namespace tavrix::service
