#pragma once
// Conversion of SFF fax documents into TIFF files with CCITT modified-Huffman rows
// (compression 2, least significant bit first): one multi-page file or one file per page.
// Every coded line is decoded and coded again at the page's width, so each TIFF row is a
// whole byte-aligned row of exactly ImageWidth pixels.
#include <cstdint>
#include <string>
#include <vector>

#include "fax/HandsffFile.h"

namespace zelo32::sff {

namespace tiff_flag {
inline constexpr std::uint32_t kPerPage = 1;      // one file per page
inline constexpr std::uint32_t kDoubleLines = 2;  // standard pages get every row twice
}  // namespace tiff_flag

// Widest page the converter takes (the widest SFF line is 2432 pixels).
inline constexpr std::uint32_t kMaxPageWidth = 4864;
// Largest coded line or re-coded row.
inline constexpr std::size_t kMaxCodedLine = 2048;
// Bytes of one page directory with its two resolution values.
inline constexpr std::size_t kTiffDirectorySize = 166;

// One converted page: the rows of its strip.
struct TiffPage {
    std::uint32_t width = 0;
    std::uint32_t rows = 0;
    std::uint32_t yResolution = 100;  // 200 for fine and doubled pages
    std::vector<std::uint8_t> strip;
};

enum class PageStep { Page, End, Bad };
// Converts the page at the reader (its header first); the next page header stays unread.
PageStep ConvertPage(Reader& in, bool doubleStandard, TiffPage* page);

// Re-codes one SFF line at the given width; the row's bytes, or none when the line cannot be
// decoded.
std::vector<std::uint8_t> RecodeLine(const std::uint8_t* line, std::size_t n, std::uint32_t width);
// The coded row of an all-white line of that width.
std::vector<std::uint8_t> WhiteRow(std::uint32_t width);

// The directory of a page whose directory starts at ifdOffset and whose strip starts at
// stripOffset; the next-directory field is 0.
std::string TiffDirectory(const TiffPage& page, std::uint32_t stripOffset, std::uint32_t ifdOffset);

// The name of page n (from 1) of a per-page conversion: "dir/in.tif" -> "dir/in_n.tif".
std::string PerPageName(const std::string& tiff, int n);

// Converts sffPath into tiffPath. flags: tiff_flag bits. *files = files written. 0,
// kCannotOpen (*sysError = errno), kWriteError or kNotSff (also for a document without pages).
// A failed multi-page conversion leaves no file; per page, the pages written before stay.
std::uint32_t ConvertSffToTiff(const std::string& sffPath, const std::string& tiffPath, std::uint32_t flags,
                               std::int32_t* files, int* sysError);

}  // namespace zelo32::sff
