// Modified-Huffman line codec: the standard's edge cases, a random round trip, and libtiff as
// the independent decoder of the lines we encode.
#include <gtest/gtest.h>

#include <tiffio.h>
#if ZELO32_HAVE_SPANDSP
#include <spandsp.h>
#endif
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "capi/FaxLineCodec.h"
#include "TempPath.h"

namespace zelo32 {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds a line in the form the codec tests compare against: one byte per pixel, 0x00 for white
// and 0xFF for black. Each pair is a run length and whether the run is black, so {{4, false}, {3,
// true}} gives seven bytes. A zero length adds nothing.
Bytes Line(std::initializer_list<std::pair<int, bool>> runs) {
    Bytes px;
    for (auto [n, black] : runs) px.insert(px.end(), static_cast<std::size_t>(n), black ? 0xFF : 0x00);
    return px;
}

// The coded bits as a '0'/'1' string.
std::string Bits(const Bytes& coded, int n) {
    std::string s;
    // Codes are packed from the top bit of each byte: bit 9 is in byte 1 at shift 6. The vector
    // must hold at least n bits, since the index is unchecked.
    for (int i = 0; i < n; ++i) s += (coded[static_cast<std::size_t>(i / 8)] >> (7 - i % 8)) & 1 ? '1' : '0';
    return s;
}

// Encodes one line and cuts the buffer to the bytes used. A negative result fails the expectation
// and gives an empty vector, so the caller goes on to compare against nothing. EXPECT is used
// because a gtest ASSERT cannot leave a function that returns a value.
Bytes Encode(const Bytes& px, std::size_t room = 4096) {
    // The 0xAA filling makes a byte that was counted but not written show up as a wrong value
    // instead of a plausible zero.
    Bytes out(room, 0xAA);
    const int n = EncodeFaxLine(px, out);
    EXPECT_GE(n, 0);
    out.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
    return out;
}

// A fresh temporary file name (the file exists, empty).
std::string TempPath(const char* stem) {
    std::string path = tavrix::testsupport::TempPath(std::string(stem) + "-XXXXXX");
    // mkstemp replaces the X characters in place, so it needs the string's own writable buffer.
    // The descriptor is closed at once because the libraries open the file again by name; the
    // caller removes it with unlink.
    const int fd = mkstemp(path.data());
    EXPECT_GE(fd, 0);
    if (fd >= 0) close(fd);
    return path;
}

// A one-strip bilevel page of `rows` rows, white = 0, ready for its strip to be written.
TIFF* NewBilevelTiff(const std::string& path, int width, int rows, uint16_t compression,
                     uint16_t fillOrder) {
    TIFF* t = TIFFOpen(path.c_str(), "w");
    if (!t) return nullptr;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, rows);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(t, TIFFTAG_FILLORDER, fillOrder);
    // With as many rows per strip as the page has rows, strip 0 is the whole page, which lets a
    // test write all coded rows in one raw strip.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rows);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    return t;
}

TEST(FaxLineCodec, WhiteLineIsMakeUp1728AndTerminatingZero) {
    // The codes take 9 + 8 = 17 bits, so the line is filled up to three whole bytes.
    const Bytes coded = Encode(Line({{1728, false}}));
    EXPECT_EQ(coded, (Bytes{0x4D, 0x9A, 0x80}));  // 010011011 00110101 + 7 fill bits
}

TEST(FaxLineCodec, BlackLineStartsWithAnEmptyWhiteRun) {
    const Bytes coded = Encode(Line({{1728, true}}));
    // A line must begin with a white code, so a black one opens with white 0, then black make-up
    // 1728 and black 0. That is 8 + 13 + 10 = 31 bits, which leaves one fill bit in the fourth
    // byte.
    EXPECT_EQ(Bits(coded, 8 + 13 + 10), "00110101" "0000001100101" "0000110111");
    EXPECT_EQ(coded.size(), 4u);
}

TEST(FaxLineCodec, Run2700SplitsAfterMakeUp2560) {
    const Bytes coded = Encode(Line({{2700, false}}));
    // The run is coded as 2560 + 63 white, an empty black run, then 64 + 13 white, which adds up
    // to 2700. The empty black run is needed because colours alternate after each terminating
    // code. The total is 12 + 8 + 10 + 5 + 6 = 41 bits, hence six bytes.
    const std::string expected = "000000011111"  // make-up 2560
                                 "00110100"      // white 63
                                 "0000110111"    // black 0
                                 "11011"         // white make-up 64
                                 "000011";       // white 13
    EXPECT_EQ(Bits(coded, static_cast<int>(expected.size())), expected);
    EXPECT_EQ(coded.size(), (expected.size() + 7) / 8);
    // 0x55 is neither of the two pixel values, so a pixel the decoder leaves untouched fails the
    // comparison.
    std::vector<std::uint8_t> px(2700, 0x55);
    EXPECT_EQ(DecodeFaxLine(coded, px.data(), px.size()), 2700);
    EXPECT_EQ(px, Line({{2700, false}}));
}

TEST(FaxLineCodec, DecodingStopsAtTheFirstZeroWindowBeyondTheData) {
    // Exactly 16 bits of codes, no fill at all: white 4 (1011), black 3 (10), white 2 (0111),
    // black 2 (11), white 7 (1111) = 4+2+4+2+4 = 16 bits.
    const Bytes coded = {0xB9, 0xFF};
    // A null buffer of size zero asks only for the pixel count, here 18. The missing bits after
    // the second byte read as zeros, which match no code and end the line without an error.
    EXPECT_EQ(DecodeFaxLine(coded, nullptr, 0), 4 + 3 + 2 + 2 + 7);
    std::vector<std::uint8_t> px(18);
    EXPECT_EQ(DecodeFaxLine(coded, px.data(), px.size()), 18);
    EXPECT_EQ(px, Line({{4, false}, {3, true}, {2, false}, {2, true}, {7, false}}));
}

TEST(FaxLineCodec, OutputTooSmallIsNegative) {
    std::uint8_t one[1];
    EXPECT_LT(EncodeFaxLine(Line({{1728, false}}), one), 0);
    std::uint8_t three[3];
    // Three bytes are exactly what 17 bits need, so this pins the limit between success and
    // failure. An empty line needs no bytes and returns 0 even into an empty span.
    EXPECT_EQ(EncodeFaxLine(Line({{1728, false}}), three), 3);
    EXPECT_EQ(EncodeFaxLine({}, std::span<std::uint8_t>{}), 0);
}

// One damaged coding and its two expected results. They are kept apart because an end-of-line code
// returns -2 when pixels are wanted, while the counting call passes over it and counts the two
// pixels behind it.
struct BrokenCase {
    const char* name;
    Bytes coded;
    int withBuffer;
    int countOnly;
};

TEST(FaxLineCodec, BrokenCodings) {
    // The bytes read from the top bit: 0x00 0x17 is eleven zeros, a one, then 0111; 0xB0 0x0E is
    // 1011, then eight zeros and 111, which starts no code, so the four white pixels decoded
    // before it are the result.
    const BrokenCase cases[] = {
        // 000000000001 then white 2 (0111): an end-of-line code.
        {"end of line", {0x00, 0x17}, -2, 2},
        {"two make-ups in a row", {0xDE, 0xC0}, -1, -1},                // 11011 11011
        {"make-up at the end of the data", {0xD8}, -1, -1},             // 11011 then zeros
        {"no code: stops with the pixels so far", {0xB0, 0x0E}, 4, 4},  // white 4, 00000000111
    };
    for (const BrokenCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> px(4096);
        EXPECT_EQ(DecodeFaxLine(c.coded, px.data(), px.size()), c.withBuffer);
        EXPECT_EQ(DecodeFaxLine(c.coded, nullptr, 0), c.countOnly);
    }
}

TEST(FaxLineCodec, PixelBufferTooSmallIsNegative) {
    const Bytes coded = Encode(Line({{100, false}, {20, true}}));
    // The line has 100 + 20 = 120 pixels. One byte less must be refused as a whole, and the exact
    // size must be enough.
    std::vector<std::uint8_t> px(119);
    EXPECT_EQ(DecodeFaxLine(coded, px.data(), px.size()), -1);
    px.resize(120);
    EXPECT_EQ(DecodeFaxLine(coded, px.data(), px.size()), 120);
}

TEST(FaxLineCodec, DecodeTablesHoldEveryCodeAtItsPrefix) {
    const FaxDecodeTables& t = FaxTables();
    for (std::size_t i = 0; i < kFaxCodes; ++i) {
        const FaxCode w = kFaxWhiteCodes[i], b = kFaxBlackCodes[i];
        // A table is indexed by the next 13 bits of the data, and a shorter code sits at the top
        // of that window. White 2 is 0111, four bits, so its first slot is 7 << 9 = 3584, and the
        // slot holds the code's index in the code list.
        EXPECT_EQ(t.white[static_cast<std::size_t>(w.code) << (13 - w.bits)], i);
        EXPECT_EQ(t.black[static_cast<std::size_t>(b.code) << (13 - b.bits)], i);
    }
    // 255 marks a window that starts no code. Thirteen zeros must be such a window, since the
    // decoder relies on it to stop after the data.
    EXPECT_EQ(t.white[0], 255);
    EXPECT_EQ(t.black[1], 255);
}

// Random lines of random runs, many of them long, encoded and decoded again.
Bytes RandomLine(std::mt19937& rng) {
    std::uniform_int_distribution<int> width(1, 6000);
    // The geometric distribution can return 0, so one is added where it is used and a short run
    // has at least one pixel. Long runs go up to 5200, beyond twice the largest make-up code of
    // 2560, so the splitting of very long runs is reached too.
    std::geometric_distribution<int> shortRun(0.15);
    std::uniform_int_distribution<int> longRun(0, 5200);
    std::bernoulli_distribution isLong(0.1);
    const int w = width(rng);
    Bytes px;
    bool black = std::bernoulli_distribution(0.3)(rng);
    while (static_cast<int>(px.size()) < w) {
        const int run = isLong(rng) ? longRun(rng) : shortRun(rng) + 1;
        // The last run is cut so that the line ends at exactly w pixels. A long run of length zero
        // still flips the colour, which joins its two neighbours into one longer run.
        px.insert(px.end(), static_cast<std::size_t>(std::min(run, w - static_cast<int>(px.size()))),
                  black ? 0xFF : 0x00);
        black = !black;
    }
    return px;
}

TEST(FaxLineCodec, RandomLinesRoundTrip) {
    // The fixed seed makes a failure repeatable, and the index i printed with it tells which line
    // failed.
    std::mt19937 rng(20261213);
    for (int i = 0; i < 2000; ++i) {
        const Bytes px = RandomLine(rng);
        const Bytes coded = Encode(px, 16384);
        ASSERT_EQ(DecodeFaxLine(coded, nullptr, 0), static_cast<int>(px.size())) << i;
        // The buffer has exactly the size of the original line, so a decoder that produced one
        // pixel too many would report an error here.
        std::vector<std::uint8_t> back(px.size());
        ASSERT_EQ(DecodeFaxLine(coded, back.data(), back.size()), static_cast<int>(px.size())) << i;
        ASSERT_EQ(back, px) << i;
    }
}

// libtiff's decoder of Compression 2 (modified Huffman, byte-aligned rows, no EOLs) reads a
// page made of our lines and gives the same pixels.
TEST(FaxLineCodec, LibtiffDecodesOurLines) {
    constexpr int kWidth = 1728;
    constexpr int kRows = 64;
    std::mt19937 rng(4711);
    std::vector<Bytes> rows;
    Bytes strip;
    for (int r = 0; r < kRows; ++r) {
        Bytes px;
        bool black = false;
        while (px.size() < kWidth) {
            // Every fourth row draws runs up to the full width and so needs make-up codes; the
            // others stay at 40 pixels or less, which terminating codes cover unless a zero draw
            // joins two runs. Each row starts white, but a first draw of zero makes it start
            // black.
            const int run = std::uniform_int_distribution<int>(0, r % 4 == 0 ? 1728 : 40)(rng);
            px.insert(px.end(), std::min<std::size_t>(static_cast<std::size_t>(run), kWidth - px.size()),
                      black ? 0xFF : 0x00);
            black = !black;
        }
        const Bytes coded = Encode(px);
        // Each coded line is filled to a whole byte, so simply appending them gives the
        // byte-aligned rows that this compression expects.
        strip.insert(strip.end(), coded.begin(), coded.end());
        rows.push_back(px);
    }

    const std::string path = TempPath("faxline");
    TIFF* out = NewBilevelTiff(path, kWidth, kRows, COMPRESSION_CCITTRLE, FILLORDER_MSB2LSB);
    ASSERT_NE(out, nullptr);
    // The raw write stores the bytes as they are, without running libtiff's own encoder, so the
    // reading below tests our coding.
    ASSERT_EQ(TIFFWriteRawStrip(out, 0, strip.data(), static_cast<tmsize_t>(strip.size())),
              static_cast<tmsize_t>(strip.size()));
    // Closing writes the directory of the file, so it must come before the file is opened for
    // reading.
    TIFFClose(out);

    TIFF* in = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(in, nullptr);
    std::vector<std::uint8_t> scan(static_cast<std::size_t>(TIFFScanlineSize(in)));
    for (int r = 0; r < kRows; ++r) {
        ASSERT_EQ(TIFFReadScanline(in, scan.data(), static_cast<std::uint32_t>(r), 0), 1) << r;
        for (int x = 0; x < kWidth; ++x) {
            // The photometric tag says that zero is white, so a set bit is black. Pixel 0 is the
            // top bit of byte 0.
            const bool black = (scan[static_cast<std::size_t>(x / 8)] >> (7 - x % 8)) & 1;
            ASSERT_EQ(black, rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(x)] != 0)
                << "row " << r << " pixel " << x;
        }
    }
    TIFFClose(in);
    unlink(path.c_str());
}

#if ZELO32_HAVE_SPANDSP
// spandsp's T.4 receiver decodes a one-dimensional page made of our lines, each behind an
// end-of-line code, and hands back the same rows.
struct SpandspRows {
    std::vector<Bytes> rows;
    // The user pointer is the collector handed over with the handler. The row is copied because
    // the buffer belongs to the caller, and a call with length zero adds no row.
    static int Write(void* user, const std::uint8_t buf[], std::size_t len) {
        if (len) static_cast<SpandspRows*>(user)->rows.emplace_back(buf, buf + len);
        return 0;
    }
};

TEST(FaxLineCodec, SpandspDecodesOurLines) {
    constexpr int kWidth = 1728;
    std::mt19937 rng(99);
    std::vector<Bytes> rows;
    for (int r = 0; r < 40; ++r) {
        Bytes px;
        bool black = false;
        while (px.size() < kWidth) {
            const int run = std::uniform_int_distribution<int>(0, r % 5 == 0 ? 1728 : 30)(rng);
            px.insert(px.end(), std::min<std::size_t>(static_cast<std::size_t>(run), kWidth - px.size()),
                      black ? 0xFF : 0x00);
            black = !black;
        }
        rows.push_back(px);
    }
    const std::string path = TempPath("faxrx");
    t4_rx_state_t* rx = t4_rx_init(nullptr, path.c_str(), T4_COMPRESSION_ITU_T4_1D);
    ASSERT_NE(rx, nullptr);
    SpandspRows got;
    // The handler takes the rows in place of the output file, and it and the page settings are
    // given before the page is started.
    t4_rx_set_row_write_handler(rx, SpandspRows::Write, &got);
    t4_rx_set_rx_encoding(rx, T4_COMPRESSION_ITU_T4_1D);
    t4_rx_set_image_width(rx, kWidth);
    t4_rx_set_x_resolution(rx, T4_X_RESOLUTION_R8);
    t4_rx_set_y_resolution(rx, T4_Y_RESOLUTION_STANDARD);
    ASSERT_EQ(t4_rx_start_page(rx), 0);
    auto putBits = [&](const Bytes& bytes, std::size_t bits) {
        for (std::size_t i = 0; i < bits; ++i) t4_rx_put_bit(rx, (bytes[i / 8] >> (7 - i % 8)) & 1);
    };
    const Bytes eol = {0x00, 0x10};  // 000000000001
    for (const Bytes& px : rows) {
        putBits(eol, 12);
        const Bytes coded = Encode(px);
        // All bits of the last byte are sent, fill included. The extra zeros only lengthen the
        // zeros ahead of the next end-of-line code, which T.4 allows as fill.
        putBits(coded, coded.size() * 8);
    }
    for (int i = 0; i < 6; ++i) putBits(eol, 12);  // return to control
    t4_rx_end_page(rx);
    t4_rx_release(rx);
    t4_rx_free(rx);
    unlink(path.c_str());

    ASSERT_EQ(got.rows.size(), rows.size());
    for (std::size_t r = 0; r < rows.size(); ++r) {
        ASSERT_EQ(got.rows[r].size(), kWidth / 8u);
        for (int x = 0; x < kWidth; ++x) {
            const bool black = (got.rows[r][static_cast<std::size_t>(x / 8)] >> (7 - x % 8)) & 1;
            ASSERT_EQ(black, rows[r][static_cast<std::size_t>(x)] != 0) << "row " << r << " pixel " << x;
        }
    }
}

// And the other way: spandsp's T.4 transmitter codes a page one-dimensionally; every line
// between two end-of-line codes is decoded by ours into the page's rows.
TEST(FaxLineCodec, OurDecoderReadsSpandspLines) {
    constexpr int kWidth = 1728, kRows = 30;
    std::mt19937 rng(7);
    std::vector<Bytes> rows;
    const std::string path = TempPath("faxtx");
    TIFF* out = NewBilevelTiff(path, kWidth, kRows, COMPRESSION_CCITTFAX3, FILLORDER_LSB2MSB);
    ASSERT_NE(out, nullptr);
    // 204 by 98 dots per inch is the standard fax resolution.
    TIFFSetField(out, TIFFTAG_XRESOLUTION, 204.0f);
    TIFFSetField(out, TIFFTAG_YRESOLUTION, 98.0f);
    TIFFSetField(out, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    for (int r = 0; r < kRows; ++r) {
        Bytes px, packed(kWidth / 8);
        bool black = false;
        while (px.size() < kWidth) {
            const int run = std::uniform_int_distribution<int>(0, r % 4 == 0 ? 1728 : 25)(rng);
            px.insert(px.end(), std::min<std::size_t>(static_cast<std::size_t>(run), kWidth - px.size()),
                      black ? 0xFF : 0x00);
            black = !black;
        }
        for (int x = 0; x < kWidth; ++x)
            if (px[static_cast<std::size_t>(x)]) packed[static_cast<std::size_t>(x / 8)] |= 0x80 >> (x % 8);
        ASSERT_EQ(TIFFWriteScanline(out, packed.data(), static_cast<std::uint32_t>(r), 0), 1);
        rows.push_back(px);
    }
    TIFFClose(out);

    t4_tx_state_t* tx = t4_tx_init(nullptr, path.c_str(), -1, -1);
    ASSERT_NE(tx, nullptr);
    t4_tx_set_tx_encoding(tx, T4_COMPRESSION_ITU_T4_1D);
    // With no minimum row length, the transmitter has no reason to stretch short rows with fill
    // bits.
    t4_tx_set_min_bits_per_row(tx, 0);
    ASSERT_EQ(t4_tx_start_page(tx), 0);
    std::vector<int> bits;
    for (int b; (b = t4_tx_get_bit(tx)) >= 0;) bits.push_back(b);
    t4_tx_release(tx);
    t4_tx_free(tx);
    unlink(path.c_str());

    // Split at the end-of-line codes (eleven or more zeros and a one).
    std::vector<Bytes> lines;
    std::vector<int> current;
    int zeros = 0;
    bool inLine = false;
    for (int b : bits) {
        current.push_back(b);
        if (b == 0) {
            ++zeros;
            continue;
        }
        if (zeros >= 11) {
            // Removes the closing one and all zeros counted before it. Zeros that ended the last
            // code go too: a line ending in black 3 (10) keeps only the 1. The decoder still reads
            // it correctly, because the bits beyond the data count as zeros.
            current.resize(current.size() - 1 - static_cast<std::size_t>(zeros));
            // Bits ahead of the first end-of-line code belong to no line. Repeated end-of-line
            // codes at the end of the page leave nothing between them and add no line, so the
            // count below can equal the number of rows.
            if (inLine && !current.empty()) {
                Bytes packed((current.size() + 7) / 8);
                for (std::size_t i = 0; i < current.size(); ++i)
                    if (current[i]) packed[i / 8] |= static_cast<std::uint8_t>(0x80 >> (i % 8));
                lines.push_back(packed);
            }
            current.clear();
            inLine = true;
        }
        zeros = 0;
    }
    ASSERT_EQ(lines.size(), rows.size());
    for (std::size_t r = 0; r < rows.size(); ++r) {
        Bytes px(kWidth);
        ASSERT_EQ(DecodeFaxLine(lines[r], px.data(), px.size()), kWidth) << r;
        ASSERT_EQ(px, rows[r]) << r;
    }
}
#endif

}  // namespace
}  // namespace zelo32
