// Modified-Huffman line codec: the standard's edge cases, a random round trip, and libtiff as
// the independent decoder of the lines we encode.
#include <gtest/gtest.h>

#include <tiffio.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "FaxLineCodec.h"

namespace zelo32 {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Line(std::initializer_list<std::pair<int, bool>> runs) {
    Bytes px;
    for (auto [n, black] : runs) px.insert(px.end(), static_cast<std::size_t>(n), black ? 0xFF : 0x00);
    return px;
}

// The coded bits as a '0'/'1' string.
std::string Bits(const Bytes& coded, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += (coded[static_cast<std::size_t>(i / 8)] >> (7 - i % 8)) & 1 ? '1' : '0';
    return s;
}

Bytes Encode(const Bytes& px, std::size_t room = 4096) {
    Bytes out(room, 0xAA);
    const int n = EncodeFaxLine(px, out);
    EXPECT_GE(n, 0);
    out.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
    return out;
}

TEST(FaxLineCodec, WhiteLineIsMakeUp1728AndTerminatingZero) {
    const Bytes coded = Encode(Line({{1728, false}}));
    EXPECT_EQ(coded, (Bytes{0x4D, 0x9A, 0x80}));  // 010011011 00110101 + 7 fill bits
}

TEST(FaxLineCodec, BlackLineStartsWithAnEmptyWhiteRun) {
    const Bytes coded = Encode(Line({{1728, true}}));
    EXPECT_EQ(Bits(coded, 8 + 13 + 10), "00110101" "0000001100101" "0000110111");
    EXPECT_EQ(coded.size(), 4u);
}

TEST(FaxLineCodec, Run2700SplitsAfterMakeUp2560) {
    const Bytes coded = Encode(Line({{2700, false}}));
    const std::string expected = "000000011111"  // make-up 2560
                                 "00110100"      // white 63
                                 "0000110111"    // black 0
                                 "11011"         // white make-up 64
                                 "000011";       // white 13
    EXPECT_EQ(Bits(coded, static_cast<int>(expected.size())), expected);
    EXPECT_EQ(coded.size(), (expected.size() + 7) / 8);
    std::vector<std::uint8_t> px(2700, 0x55);
    EXPECT_EQ(DecodeFaxLine(coded, px.data(), px.size()), 2700);
    EXPECT_EQ(px, Line({{2700, false}}));
}

TEST(FaxLineCodec, DecodingStopsAtTheFirstZeroWindowBeyondTheData) {
    // Exactly 16 bits of codes, no fill at all: white 4 (1011), black 3 (10), white 2 (0111),
    // black 2 (11), white 7 (1111) = 4+2+4+2+4 = 16 bits.
    const Bytes coded = {0xB9, 0xFF};
    EXPECT_EQ(DecodeFaxLine(coded, nullptr, 0), 4 + 3 + 2 + 2 + 7);
    std::vector<std::uint8_t> px(18);
    EXPECT_EQ(DecodeFaxLine(coded, px.data(), px.size()), 18);
    EXPECT_EQ(px, Line({{4, false}, {3, true}, {2, false}, {2, true}, {7, false}}));
}

TEST(FaxLineCodec, OutputTooSmallIsNegative) {
    std::uint8_t one[1];
    EXPECT_LT(EncodeFaxLine(Line({{1728, false}}), one), 0);
    std::uint8_t three[3];
    EXPECT_EQ(EncodeFaxLine(Line({{1728, false}}), three), 3);
    EXPECT_EQ(EncodeFaxLine({}, std::span<std::uint8_t>{}), 0);
}

struct BrokenCase {
    const char* name;
    Bytes coded;
    int withBuffer;
    int countOnly;
};

TEST(FaxLineCodec, BrokenCodings) {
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
    std::vector<std::uint8_t> px(119);
    EXPECT_EQ(DecodeFaxLine(coded, px.data(), px.size()), -1);
    px.resize(120);
    EXPECT_EQ(DecodeFaxLine(coded, px.data(), px.size()), 120);
}

TEST(FaxLineCodec, DecodeTablesHoldEveryCodeAtItsPrefix) {
    const FaxDecodeTables& t = FaxTables();
    for (std::size_t i = 0; i < kFaxCodes; ++i) {
        const FaxCode w = kFaxWhiteCodes[i], b = kFaxBlackCodes[i];
        EXPECT_EQ(t.white[static_cast<std::size_t>(w.code) << (13 - w.bits)], i);
        EXPECT_EQ(t.black[static_cast<std::size_t>(b.code) << (13 - b.bits)], i);
    }
    EXPECT_EQ(t.white[0], 255);
    EXPECT_EQ(t.black[1], 255);
}

// Random lines of random runs, many of them long, encoded and decoded again.
Bytes RandomLine(std::mt19937& rng) {
    std::uniform_int_distribution<int> width(1, 6000);
    std::geometric_distribution<int> shortRun(0.15);
    std::uniform_int_distribution<int> longRun(0, 5200);
    std::bernoulli_distribution isLong(0.1);
    const int w = width(rng);
    Bytes px;
    bool black = std::bernoulli_distribution(0.3)(rng);
    while (static_cast<int>(px.size()) < w) {
        const int run = isLong(rng) ? longRun(rng) : shortRun(rng) + 1;
        px.insert(px.end(), static_cast<std::size_t>(std::min(run, w - static_cast<int>(px.size()))),
                  black ? 0xFF : 0x00);
        black = !black;
    }
    return px;
}

TEST(FaxLineCodec, RandomLinesRoundTrip) {
    std::mt19937 rng(20261213);
    for (int i = 0; i < 2000; ++i) {
        const Bytes px = RandomLine(rng);
        const Bytes coded = Encode(px, 16384);
        ASSERT_EQ(DecodeFaxLine(coded, nullptr, 0), static_cast<int>(px.size())) << i;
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
            const int run = std::uniform_int_distribution<int>(0, r % 4 == 0 ? 1728 : 40)(rng);
            px.insert(px.end(), std::min<std::size_t>(static_cast<std::size_t>(run), kWidth - px.size()),
                      black ? 0xFF : 0x00);
            black = !black;
        }
        const Bytes coded = Encode(px);
        strip.insert(strip.end(), coded.begin(), coded.end());
        rows.push_back(px);
    }

    char path[] = "/tmp/faxline-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    TIFF* out = TIFFOpen(path, "w");
    ASSERT_NE(out, nullptr);
    TIFFSetField(out, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(out, TIFFTAG_IMAGELENGTH, kRows);
    TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(out, TIFFTAG_COMPRESSION, COMPRESSION_CCITTRLE);
    TIFFSetField(out, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(out, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
    TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, kRows);
    TIFFSetField(out, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    ASSERT_EQ(TIFFWriteRawStrip(out, 0, strip.data(), static_cast<tmsize_t>(strip.size())),
              static_cast<tmsize_t>(strip.size()));
    TIFFClose(out);

    TIFF* in = TIFFOpen(path, "r");
    ASSERT_NE(in, nullptr);
    std::vector<std::uint8_t> scan(static_cast<std::size_t>(TIFFScanlineSize(in)));
    for (int r = 0; r < kRows; ++r) {
        ASSERT_EQ(TIFFReadScanline(in, scan.data(), static_cast<std::uint32_t>(r), 0), 1) << r;
        for (int x = 0; x < kWidth; ++x) {
            const bool black = (scan[static_cast<std::size_t>(x / 8)] >> (7 - x % 8)) & 1;
            ASSERT_EQ(black, rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(x)] != 0)
                << "row " << r << " pixel " << x;
        }
    }
    TIFFClose(in);
    unlink(path);
}

}  // namespace
}  // namespace zelo32
