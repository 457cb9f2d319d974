// SFF page index and modified-Huffman page decoding. The code tables are the telephony
// library's (the same ITU-T T.4 codes its fax path encodes with); the line decoder here keeps
// its own rules for end-of-line codes, runs past the width and broken lines.
#include "FaxImage.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cerrno>

#include <fcntl.h>
#include <unistd.h>
#include <limits>

#include "capi/FaxLineCodec.h"
#include "tavrix/platform/FileGate.h"
#include "tavrix/platform/ReplacingFile.h"

namespace tavrix::service {

int OutputMode = 1;
int ShowErroneous = 0;

namespace {

constexpr uint8_t kPageHeader = 254;
constexpr uint8_t kEscape = 255;
constexpr uint8_t kFirstWhite = 217;
constexpr uint8_t kLastCoded = 216;
constexpr uint32_t kMaxLineCount = 0xFFFF;
// Bytes a coded line may be followed by that the line decoder looks into.
constexpr int32_t kLookAhead = 2;

// A fax named by a user, a job or a project: a regular file only, never waiting, up to a limit.
bool LoadFile(const std::string& name, std::vector<uint8_t>& out) {
    std::string bytes;
    int err = 0;
    if (!platform::readWhole(name, bytes, err)) return false;
    out.assign(bytes.begin(), bytes.end());
    return true;
}

uint16_t CorrectedLength(uint16_t length) {
    return (length == 1728 || length == 2048 || length == 2432) ? length : 1728;
}

// One record of a page, every length checked against the bytes there are.
struct tRecord {
    enum Kind { Coded, White, BadLine, Skip, PageEnd, FileEnd } Kind = FileEnd;
    size_t Data = 0;    // coded bytes start here
    uint32_t Count = 0; // coded bytes, or white lines
    size_t Next = 0;    // the following record
};

tRecord NextRecord(const uint8_t* d, size_t size, size_t p) {
    tRecord r;
    if (p >= size) return r;
    const uint8_t type = d[p];
    if (type == kPageHeader) {
        r.Kind = tRecord::PageEnd;
        r.Next = p;
        return r;
    }
    if (type >= kFirstWhite && type < kPageHeader) {
        r.Kind = tRecord::White;
        r.Count = type - kLastCoded;
        r.Next = p + 1;
        return r;
    }
    if (type == kEscape) {
        if (p + 1 >= size) return r;
        const uint8_t n = d[p + 1];
        r.Kind = n == 0 ? tRecord::BadLine : tRecord::Skip;
        r.Next = p + 2 + n;
        if (r.Next > size) r.Kind = tRecord::FileEnd;
        return r;
    }
    size_t start = p + 1;
    uint32_t length = type;
    if (type == 0) {
        if (p + 3 > size) return r;
        length = d[p + 1] | (static_cast<uint32_t>(d[p + 2]) << 8);
        start = p + 3;
    }
    if (start + length > size) return r;  // the line runs past the end of the file
    r.Kind = tRecord::Coded;
    r.Data = start;
    r.Count = length;
    r.Next = start + length;
    return r;
}

uint8_t Reversed(uint8_t b) {
    b = static_cast<uint8_t>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = static_cast<uint8_t>((b & 0xCC) >> 2 | (b & 0x33) << 2);
    return static_cast<uint8_t>((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

// Sets pixels [from, from + n) of a row to white, whole bytes at once where it can.
void WhiteRun(uint8_t* line, int32_t from, int32_t n) {
    int32_t x = from;
    const int32_t end = from + n;
    while (x < end && (x & 7)) {
        line[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
        ++x;
    }
    if (end - x >= 8) {
        std::memset(line + (x >> 3), 0xFF, static_cast<size_t>((end - x) >> 3));
        x += (end - x) & ~7;
    }
    for (; x < end; ++x) line[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
}

// The next 13 bits at bit position pos (within limit bits, which the caller checked).
unsigned Window(const uint8_t* d, size_t pos) {
    const size_t byte = pos >> 3;
    const unsigned v = (static_cast<unsigned>(d[byte]) << 16) | (static_cast<unsigned>(d[byte + 1]) << 8) |
                       d[byte + 2];
    return (v >> (11 - (pos & 7))) & 0x1FFF;
}

}  // namespace

int32_t WidthBytes(int32_t Bits) { return ((Bits + 31) / 32) * 4; }

void BuildMhTables() { zelo32::BuildFaxDecodeTables(); }

bool ReadSffPageIndex(const std::string& FileName, tPageList& Pages) {
    Pages.reset();
    std::vector<uint8_t> data;
    if (!LoadFile(FileName, data)) return false;
    return ReadSffPageIndex(data.data(), data.size(), Pages);
}

bool ReadSffPageIndex(const uint8_t* d, size_t size, tPageList& Pages) {
    Pages.reset();
    if (size < 4 || std::memcmp(d, "Sfff", 4) != 0) return false;
    if (size < 12) {
        Pages.emplace();
        return false;
    }
    size_t p = d[10] | (static_cast<size_t>(d[11]) << 8);
    std::vector<tPageObj> list;
    bool ended = p + 2 > size;
    uint8_t type = ended ? 0 : d[p];
    uint8_t headerLength = ended ? 0 : d[p + 1];
    while (!ended && headerLength != 0) {
        if (type != kPageHeader) return false;
        // The header's own fields (resolution at 2, line length at 6-7) must be in the file.
        if (p + 8 > size) {
            ended = true;
            break;
        }
        tPageObj page;
        const size_t dataOffset = p + 2 + headerLength;
        page.DataOffset = static_cast<int32_t>(dataOffset);
        page.Resolution = d[p + 2];
        page.LineLength = CorrectedLength(static_cast<uint16_t>(d[p + 6] | (d[p + 7] << 8)));
        page.BytesPerLine = static_cast<uint16_t>((page.LineLength + 7) / 8);
        uint32_t lines = 0;
        size_t q = dataOffset;
        tRecord r;
        // Every record moves on by at least one byte, so the walk ends.
        for (;;) {
            r = NextRecord(d, size, q);
            if (r.Kind == tRecord::FileEnd || r.Kind == tRecord::PageEnd) break;
            if (r.Kind == tRecord::Coded || r.Kind == tRecord::BadLine) lines = std::min(lines + 1, kMaxLineCount);
            else if (r.Kind == tRecord::White) lines = std::min(lines + r.Count, kMaxLineCount);
            q = r.Next;
        }
        if (page.Resolution == 0) lines = std::min(lines * 2, kMaxLineCount);
        page.LineCount = static_cast<uint16_t>(lines);
        if (lines > 0) list.push_back(page);
        if (r.Kind == tRecord::FileEnd || r.Next + 1 >= size) {
            ended = true;
            break;
        }
        p = r.Next;
        type = d[p];
        headerLength = d[p + 1];
    }
    Pages = std::move(list);
    return !ended;
}

bool DecodeSffPage(const std::string& FileName, const tPageList& Pages, int32_t PageIndex,
                   tFaxBitmap& Bitmap, int32_t& BadLines) {
    BadLines = 0;
    Bitmap = {};
    if (!Pages || PageIndex < 0 || PageIndex >= static_cast<int32_t>(Pages->size())) return false;
    std::vector<uint8_t> data;
    if (!LoadFile(FileName, data)) return false;
    return DecodeSffPage(data.data(), data.size(), Pages, PageIndex, Bitmap, BadLines);
}

bool DecodeSffPage(const uint8_t* d, size_t size, const tPageList& Pages, int32_t PageIndex,
                   tFaxBitmap& Bitmap, int32_t& BadLines) {
    BadLines = 0;
    Bitmap = {};
    if (!Pages || PageIndex < 0 || PageIndex >= static_cast<int32_t>(Pages->size())) return false;
    const tPageObj& page = (*Pages)[static_cast<size_t>(PageIndex)];
    BuildMhTables();
    // The index may come from another version of the file: the page's own numbers are
    // re-checked here, and the bitmap never grows beyond width x rows of the index.
    const int32_t width = CorrectedLength(page.LineLength);
    const int32_t bytesPerLine = (width + 7) / 8;
    const int32_t rowsMax = page.LineCount;
    const int32_t step = page.Resolution == 0 ? 2 : 1;
    tFaxBitmap bmp;
    bmp.Width = width;
    bmp.Stride = WidthBytes(width);
    bmp.Bits.assign(static_cast<size_t>(bmp.Stride) * static_cast<size_t>(rowsMax), 0);
    std::vector<uint8_t> read(MaxCodedLine + kLookAhead, 0);
    // Before any line the row is white, so a bad-line record first repeats a white row.
    std::vector<uint8_t> line(static_cast<size_t>(bytesPerLine), 0xFF);
    int32_t row = 0;
    auto put = [&](bool twice) {
        for (int32_t i = 0; i < (twice ? 2 : 1) && row < rowsMax; ++i) MergeLineBits(line.data(), bmp, row++, bytesPerLine);
    };
    size_t q = page.DataOffset >= 0 ? static_cast<size_t>(page.DataOffset) : size;
    while (row < rowsMax) {
        const tRecord r = NextRecord(d, size, q);
        if (r.Kind == tRecord::FileEnd || r.Kind == tRecord::PageEnd) break;
        q = r.Next;
        switch (r.Kind) {
        case tRecord::Coded: {
            if (r.Count > static_cast<uint32_t>(MaxCodedLine)) {
                ++BadLines;
                break;
            }
            const int32_t n = static_cast<int32_t>(r.Count);
            for (int32_t i = 0; i < n; ++i) read[static_cast<size_t>(i)] = Reversed(d[r.Data + static_cast<size_t>(i)]);
            std::fill_n(read.begin() + n, kLookAhead, 0);
            std::fill(line.begin(), line.end(), 0);
            const bool clean = DecodeMhLine(read.data(), line.data(), width, n);
            if (!clean) ++BadLines;
            if (clean || ShowErroneous == 1) put(step == 2);
            break;
        }
        case tRecord::White:
            std::fill(line.begin(), line.end(), 0xFF);
            for (uint32_t i = 0; i < r.Count && row < rowsMax; ++i) put(step == 2);
            break;
        case tRecord::BadLine:
            put(step == 2);
            break;
        default:
            break;
        }
    }
    if (OutputMode != 1) row = std::min(row, MaxDibRows);
    bmp.Rows = row;
    bmp.Bits.resize(static_cast<size_t>(bmp.Stride) * static_cast<size_t>(row));
    Bitmap = std::move(bmp);
    return true;
}

namespace {

constexpr size_t kDocumentHeader = 20;
constexpr size_t kPageHeaderSize = 18;

void Put16(std::vector<uint8_t>& f, size_t at, uint32_t v) {
    f[at] = static_cast<uint8_t>(v);
    f[at + 1] = static_cast<uint8_t>(v >> 8);
}

// The headers of a one-page document whose page has Rows rows.
std::vector<uint8_t> OnePageHeaders(const tPageObj& page, uint32_t rows) {
    std::vector<uint8_t> f(kDocumentHeader + kPageHeaderSize, 0);
    std::memcpy(f.data(), "Sfff", 4);
    f[4] = 1;
    Put16(f, 8, 1);
    Put16(f, 10, kDocumentHeader);
    f[20] = kPageHeader;
    f[21] = kPageHeaderSize - 2;
    f[22] = page.Resolution;
    Put16(f, 26, CorrectedLength(page.LineLength));
    Put16(f, 28, std::min(rows, kMaxLineCount));
    return f;
}

bool WriteFile(const std::string& name, const std::vector<uint8_t>& bytes, int* err) {
    int e = 0;
    const bool ok = platform::writeWhole(
        name, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), e);
    if (err) *err = e;
    return ok;
}

}  // namespace

bool ExtractSffPage(const std::string& FileName, const tPageList& Pages, int32_t PageIndex,
                    const std::string& Target, int* err) {
    if (err) *err = 0;
    if (!Pages || PageIndex < 0 || PageIndex >= static_cast<int32_t>(Pages->size())) return false;
    const tPageObj& page = (*Pages)[static_cast<size_t>(PageIndex)];
    std::vector<uint8_t> data;
    if (!LoadFile(FileName, data)) {
        if (err) *err = errno != 0 ? errno : EIO;
        return false;
    }
    const uint8_t* d = data.data();
    const size_t size = data.size();
    std::vector<uint8_t> records;
    uint32_t rows = 0;
    size_t q = page.DataOffset >= 0 ? static_cast<size_t>(page.DataOffset) : size;
    tRecord r;
    for (;;) {
        r = NextRecord(d, size, q);
        if (r.Kind == tRecord::FileEnd || r.Kind == tRecord::PageEnd) break;
        if (r.Kind == tRecord::Coded || r.Kind == tRecord::BadLine) ++rows;
        else if (r.Kind == tRecord::White) rows += r.Count;
        records.insert(records.end(), d + q, d + r.Next);
        q = r.Next;
    }
    std::vector<uint8_t> out = OnePageHeaders(page, rows);
    out.insert(out.end(), records.begin(), records.end());
    const bool complete = r.Kind == tRecord::PageEnd;
    // A page header of length 0 ends the document.
    if (complete) out.insert(out.end(), {kPageHeader, 0});
    return WriteFile(Target, out, err) && complete;
}

bool DecodeMhLine(const uint8_t* Data, uint8_t* Line, int32_t Width, int32_t DataBytes) {
    const zelo32::FaxDecodeTables& tables = zelo32::FaxTables();
    const size_t limit = (static_cast<size_t>(DataBytes) + kLookAhead) * 8;
    size_t bit = 0;
    int32_t pos = 0;
    int32_t run = 0;
    bool white = true;
    bool pending = false;
    bool failed = false;
    bool searching = false;  // after an invalid code: only an end-of-line code ends the line
    for (;;) {
        if (pos >= Width && !pending) return !failed;
        if (bit + 13 > limit) {
            // Out of input: the rest of the row takes the current colour.
            if (white && pos < Width) WhiteRun(Line, pos, Width - pos);
            return false;
        }
        const unsigned w = Window(Data, bit);
        if (w == 0) {
            ++bit;
            continue;
        }
        if (w <= 3) return !failed;  // end of line; what is not written stays black
        if (searching) {
            ++bit;
            continue;
        }
        const uint8_t index = white ? tables.white[w] : tables.black[w];
        if (index == 255) {
            failed = true;
            searching = true;
            continue;
        }
        bit += (white ? zelo32::kFaxWhiteCodes[index] : zelo32::kFaxBlackCodes[index]).bits;
        if (index >= 64) {
            run += (index - 63) * 64;
            pending = true;
            continue;
        }
        run += index;
        pending = false;
        if (run > Width - pos) {
            run = Width - pos;
            failed = true;
        }
        if (white && run > 0) WhiteRun(Line, pos, run);
        white = !white;
        pos += run;
        run = 0;
    }
}

void MergeLineBits(const uint8_t* Line, tFaxBitmap& Bits, int32_t Row, int32_t BytesPerLine) {
    const int32_t n = std::min(BytesPerLine, Bits.Stride);
    std::memcpy(Bits.Bits.data() + static_cast<size_t>(Row) * Bits.Stride, Line, static_cast<size_t>(n));
}

}  // namespace tavrix::service
