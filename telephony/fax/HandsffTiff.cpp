// SFF to TIFF: the page step (records to re-coded rows), the page directory and the two
// output forms.
#include "fax/HandsffTiff.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <unistd.h>

#include "capi/FaxLineCodec.h"
#include "media/HandwaveFileIo.h"
#include "core/MiscFileOpen.h"
#include "tavrix/platform/Record.h"

namespace zelo32::sff {

namespace {

using wave_io::Fd;
using wave_io::Le16;

// Turns an SFF fax document into TIFF pages by decoding each coded line and coding it again at the
// page's width. ConvertSffToTiff opens the source, reads the document header and hands one Reader
// to convertMultiPage or convertPerPage, so pages are taken in document order. ConvertPage gathers
// a whole page in a TiffPage before TiffWriter puts it on disk, with calls in the order create,
// add, then close or discard. SFF lines and TIFF rows carry the least significant bit first while
// the line codec works the other way round, so bytes pass through kReversed on both sides of it.
constexpr std::array<std::uint8_t, 256> kReversed = [] {
    std::array<std::uint8_t, 256> t{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned r = 0;
        // Bit b moves to bit 7 - b: 0x06 (bits 1 and 2) becomes 0x60 (bits 6 and 5). Reversing
        // twice restores the byte, so one table serves both directions.
        for (int b = 0; b < 8; ++b)
            if (i & (1u << b)) r |= 0x80u >> b;
        t[i] = static_cast<std::uint8_t>(r);
    }
    return t;
}();

// Decoded lines longer than this are taken as broken.
constexpr std::size_t kMaxDecodedPixels = 8192;
// A page's strip is kept in memory until the page is whole; a page above this is damaged.
constexpr std::size_t kMaxStripBytes = 64u << 20;
constexpr mode_t kTiffFileMode = 0640;

// An empty result means the encoder failed. Callers must test for it, because addRow would count
// an empty row without adding any bytes.
std::vector<std::uint8_t> encodeRow(const std::uint8_t* pixels, std::uint32_t width) {
    std::uint8_t coded[kMaxCodedLine];
    const int n = EncodeFaxLine(std::span<const std::uint8_t>(pixels, width), coded);
    if (n <= 0) return {};
    std::vector<std::uint8_t> row(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) row[static_cast<std::size_t>(i)] = kReversed[coded[i]];
    return row;
}

// The strip and the row count must grow together, since the directory states both.
void addRow(TiffPage* page, const std::vector<std::uint8_t>& row, int times) {
    for (int i = 0; i < times; ++i) {
        page->strip.insert(page->strip.end(), row.begin(), row.end());
        ++page->rows;
    }
}

}  // namespace

// The width limit of 4864 is below the 8192 pixels of the decode buffer, so padding stays inside
// it. At width 1728, a line decoding to 1700 pixels gets 28 white ones, and one of 1800 loses its
// last 72.
std::vector<std::uint8_t> RecodeLine(const std::uint8_t* line, std::size_t n, std::uint32_t width) {
    if (n == 0 || n > kMaxCodedLine || width == 0 || width > kMaxPageWidth) return {};
    std::uint8_t msbFirst[kMaxCodedLine];
    for (std::size_t i = 0; i < n; ++i) msbFirst[i] = kReversed[line[i]];
    std::vector<std::uint8_t> pixels(kMaxDecodedPixels, 0);
    const int decoded = DecodeFaxLine(std::span<const std::uint8_t>(msbFirst, n), pixels.data(), pixels.size());
    if (decoded <= 0) return {};
    // Short lines end white, long ones are cut: every row is exactly the page's width.
    if (static_cast<std::uint32_t>(decoded) < width)
        std::fill(pixels.begin() + decoded, pixels.begin() + width, 0);
    return encodeRow(pixels.data(), width);
}

std::vector<std::uint8_t> WhiteRow(std::uint32_t width) {
    if (width == 0 || width > kMaxPageWidth) return {};
    std::vector<std::uint8_t> pixels(width, 0);
    return encodeRow(pixels.data(), width);
}

// The page is complete only when PageStep::Page is returned; after Bad it may hold the rows read
// so far.
PageStep ConvertPage(Reader& in, bool doubleStandard, TiffPage* page) {
    PageHeader h;
    switch (ReadPageHeader(in, &h)) {
    case PageStart::End: return PageStep::End;
    case PageStart::Bad: return PageStep::Bad;
    case PageStart::Page: break;
    }
    *page = TiffPage{};
    page->width = h.lineLength;
    // Doubles as the width check: a width of 0 or above kMaxPageWidth gives no row and so a bad
    // page.
    const std::vector<std::uint8_t> white = WhiteRow(h.lineLength);
    if (white.empty()) return PageStep::Bad;
    // Doubling rows and stating 200 instead of 100 keeps the printed height: 1100 standard rows at
    // 100 per inch become 2200 at 200, still 11 inches.
    const int times = !h.fine() && doubleStandard ? 2 : 1;
    page->yResolution = h.fine() || times == 2 ? 200 : 100;
    // Starts white, so a repeat record ahead of the first line has a row to repeat.
    std::vector<std::uint8_t> last = white;
    std::uint8_t line[kMaxCodedLine];
    for (;;) {
        // Tested once per record, so the strip can pass the limit by one record's rows before the
        // page is refused.
        if (page->strip.size() > kMaxStripBytes) return PageStep::Bad;
        const int b = in.byte();
        // Input that stops inside a page is an error, because a page ends only at the next page
        // record.
        if (b < 0) return PageStep::Bad;
        std::size_t n = 0;
        // Page and escape records must be tested before the white range below, which has no upper
        // bound of its own.
        if (b == kPageRecord) {
            // Put back so that the next ReadPageHeader call finds its record byte.
            in.unget();
            return PageStep::Page;
        } else if (b == kEscapeRecord) {
            const int k = in.byte();
            if (k < 0) return PageStep::Bad;
            // A zero count stands for a damaged line and repeats the row before it; any other
            // count is the length of data to skip.
            if (k == 0) addRow(page, last, times);
            else if (!in.skip(static_cast<std::uint64_t>(k))) return PageStep::Bad;
            continue;
        } else if (b >= kFirstWhiteRecord) {
            last = white;
            // A record byte of 220 stands for 4 white lines, which makes 8 rows when standard
            // lines are doubled.
            addRow(page, white, (b - 216) * times);
            continue;
        } else if (b == 0) {
            std::uint8_t len[2];
            if (in.read(len, 2) != 2) return PageStep::Bad;
            n = Le16(len);
            // Must come before the read below, since the line buffer holds kMaxCodedLine bytes and
            // the 16-bit length can reach 65535.
            if (n > kMaxCodedLine) return PageStep::Bad;
        } else {
            n = static_cast<std::size_t>(b);
        }
        if (in.read(line, n) != n) return PageStep::Bad;
        // The record's bytes are already consumed here, so an undecodable line costs only itself
        // and last keeps the previous good row.
        std::vector<std::uint8_t> row = RecodeLine(line, n, page->width);
        if (row.empty()) continue;  // a line that cannot be decoded gives no row
        addRow(page, row, times);
        last = std::move(row);
    }
}

// The layout is 2 bytes of count, 12 entries of 12 bytes, 4 bytes of next-directory offset and two
// 8-byte rationals: 2 + 144 + 4 + 16 = 166, which is kTiffDirectorySize.
std::string TiffDirectory(const TiffPage& page, std::uint32_t stripOffset, std::uint32_t ifdOffset) {
    tavrix::platform::RecordWriter w("TIFF directory");
    auto entry = [&w](std::uint16_t tag, std::uint16_t type, std::uint32_t value) {
        w.u16(tag);
        w.u16(type);
        w.u32(1);
        // A 16-bit value sits in the first half of the 4-byte value field, with the rest zero.
        if (type == 3) {
            w.u16(static_cast<std::uint16_t>(value));
            w.u16(0);
        } else {
            w.u32(value);
        }
    };
    constexpr std::uint16_t kShort = 3, kLong = 4, kRational = 5;
    // The count must match the entries below, and their tags must stay in ascending order as TIFF
    // demands. Another entry also moves the offsets 150 and 158, kTiffDirectorySize and the link
    // position in TiffWriter::add.
    w.u16(12);
    entry(256, kLong, page.width);
    entry(257, kLong, page.rows);
    entry(258, kShort, 1);
    entry(259, kShort, 2);
    entry(262, kShort, 0);
    entry(266, kShort, 2);
    entry(273, kLong, stripOffset);
    entry(277, kShort, 1);
    entry(278, kLong, page.rows);
    entry(279, kLong, static_cast<std::uint32_t>(page.strip.size()));
    entry(282, kRational, ifdOffset + 150);
    entry(283, kRational, ifdOffset + 158);
    // Ends the directory chain; TiffWriter::add overwrites this field when another page follows.
    w.u32(0);
    w.u32(200);
    w.u32(1);
    w.u32(page.yResolution);
    w.u32(1);
    (void)w.finish(kTiffDirectorySize);
    return w.data();
}

// Only the last extension is split off: "a.b.tif" with n = 2 gives "a.b_2.tif".
std::string PerPageName(const std::string& tiff, int n) {
    const std::filesystem::path p(tiff);
    std::string name = p.stem().string() + "_" + std::to_string(n) + p.extension().string();
    return (p.parent_path() / name).string();
}

namespace {

// A TIFF file being written: header first, then per page its strip, a pad byte and its
// directory, each directory linked from the field before it.
class TiffWriter {
public:
    std::uint32_t create(const std::string& path, int* sysError) {
        path_ = path;
        fd_.reset(OpenRegularFile(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, kTiffFileMode));
        if (!fd_.ok()) {
            *sysError = errno;
            return code::kCannotOpen;
        }
        // The first-directory offset at byte 4 stays 0 until add fills it in, which is why link_
        // starts at 4.
        const std::uint8_t header[8] = {'I', 'I', 42, 0, 0, 0, 0, 0};
        if (!wave_io::WriteAt(fd_.get(), 0, header, sizeof header)) return code::kWriteError;
        end_ = sizeof header;
        link_ = 4;
        return 0;
    }
    std::uint32_t add(const TiffPage& page) {
        const std::uint32_t strip = end_;
        if (!page.strip.empty() && !wave_io::WriteAt(fd_.get(), strip, page.strip.data(), page.strip.size()))
            return code::kWriteError;
        std::uint64_t ifd = strip + page.strip.size();
        // TIFF directories begin on an even offset. A strip of 1001 bytes at 8 ends at 1009, so a
        // pad byte goes there and the directory starts at 1010.
        if (ifd & 1) {
            const std::uint8_t pad = 0;
            if (!wave_io::WriteAt(fd_.get(), ifd, &pad, 1)) return code::kWriteError;
            ++ifd;
        }
        // TIFF offsets have 32 bits; this check is what makes the narrowing casts below lossless.
        if (ifd + kTiffDirectorySize > 0xFFFFFFFFu) return code::kWriteError;
        const std::string dir = TiffDirectory(page, strip, static_cast<std::uint32_t>(ifd));
        // The directory is written before the link to it, so the chain never points at a directory
        // not yet written.
        if (!wave_io::WriteAt(fd_.get(), ifd, dir.data(), dir.size()) ||
            !wave_io::WriteLe32At(fd_.get(), link_, static_cast<std::uint32_t>(ifd)))
            return code::kWriteError;
        // Steps over the count and the 12 entries to the next-directory field: for a directory at
        // 1010 that is 1156, and the next strip starts at 1176.
        link_ = ifd + 2 + 12 * 12;
        end_ = static_cast<std::uint32_t>(ifd + kTiffDirectorySize);
        return 0;
    }
    // The converted file is reported made only once the disk holds it.
    std::uint32_t close() { return wave_io::SyncAndClose(fd_) == 0 ? 0 : code::kWriteError; }
    void discard() {
        fd_.reset();
        ::unlink(path_.c_str());
    }

private:
    std::string path_;
    Fd fd_;
    std::uint32_t end_ = 0;
    std::uint64_t link_ = 4;
};

// The next page with rows; empty pages carry no image and are left out. End when the
// document ended.
PageStep nextPage(Reader& in, bool doubling, TiffPage* page) {
    for (;;) {
        const PageStep s = ConvertPage(in, doubling, page);
        if (s != PageStep::Page || page->rows != 0) return s;
    }
}

std::uint32_t convertMultiPage(Reader& in, const std::string& tiff, bool doubling, std::int32_t* files,
                               int* sysError) {
    TiffWriter out;
    if (const std::uint32_t rc = out.create(tiff, sysError)) {
        // After a failed open the path was not written by this conversion, so whatever is there is
        // not unlinked.
        if (rc != code::kCannotOpen) out.discard();
        return rc;
    }
    std::uint32_t pages = 0;
    TiffPage page;
    for (;;) {
        const PageStep s = nextPage(in, doubling, &page);
        if (s == PageStep::End) break;
        std::uint32_t rc = s == PageStep::Bad ? code::kNotSff : out.add(page);
        if (rc != 0) {
            out.discard();
            return rc;
        }
        ++pages;
    }
    if (pages == 0) {
        out.discard();
        return code::kNotSff;
    }
    if (const std::uint32_t rc = out.close()) {
        out.discard();
        return rc;
    }
    *files = 1;
    return 0;
}

std::uint32_t convertPerPage(Reader& in, const std::string& tiff, bool doubling, std::int32_t* files,
                             int* sysError) {
    TiffPage page;
    // n counts only pages with rows, so the file numbers have no gaps where empty pages were left
    // out.
    for (int n = 1;; ++n) {
        const PageStep s = nextPage(in, doubling, &page);
        if (s == PageStep::End) return n == 1 ? code::kNotSff : 0;
        if (s == PageStep::Bad) return code::kNotSff;
        TiffWriter out;
        std::uint32_t rc = out.create(PerPageName(tiff, n), sysError);
        if (rc == 0) rc = out.add(page);
        if (rc == 0) rc = out.close();
        // Only the current page's file is removed; *files still counts the ones finished before
        // it.
        if (rc != 0) {
            if (rc != code::kCannotOpen) out.discard();
            return rc;
        }
        *files = n;
    }
}

}  // namespace

std::uint32_t ConvertSffToTiff(const std::string& sffPath, const std::string& tiffPath, std::uint32_t flags,
                               std::int32_t* files, int* sysError) {
    *files = 0;
    // The Reader works on this descriptor, so fd has to outlive the whole conversion.
    Fd fd(OpenRegularFile(sffPath.c_str(), O_RDONLY));
    if (!fd.ok()) {
        *sysError = errno;
        return code::kCannotOpen;
    }
    Reader in(fd.get());
    DocumentHeader doc;
    if (OpenDocument(in, &doc) != 0) return code::kNotSff;
    const bool doubling = (flags & tiff_flag::kDoubleLines) != 0;
    if (flags & tiff_flag::kPerPage) return convertPerPage(in, tiffPath, doubling, files, sysError);
    return convertMultiPage(in, tiffPath, doubling, files, sysError);
}

}  // namespace zelo32::sff
