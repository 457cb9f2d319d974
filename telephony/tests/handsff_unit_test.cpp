// The SFF units of the fax path: the page census, the sender's and the receiver's stream
// parsers, and the TIFF conversion read back with libtiff.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <filesystem>
#include <random>

#include "fax/HandsffFile.h"
#include "fax/HandsffTiff.h"
#include "handsff_test_support.h"
#include "TempPath.h"

namespace {

namespace fs = std::filesystem;
using namespace sfftest;
using namespace zelo32::sff;

// Gives each test a fresh directory, since gtest builds a new fixture object per test. Inputs and
// converted files share it, so checks that a file does not exist are not disturbed by other tests.
class SffTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tPath = tavrix::testsupport::TempPath("handsff-unit-XXXXXX");
        // mkdtemp replaces the trailing XXXXXX in place, so it needs a writable buffer that
        // outlives the call; a string literal would not do.
        char* t = tPath.data();
        dir_ = mkdtemp(t);
    }
    // Removes the whole tree, so tests need not delete what they or the converter wrote.
    void TearDown() override { fs::remove_all(dir_); }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    // Returns the path it has just written, so a document can be built, stored and passed on
    // within one call expression. An existing file of the same name is replaced.
    std::string file(const std::string& name, const std::vector<uint8_t>& bytes) const {
        writeFile(path(name), bytes);
        return path(name);
    }
    std::string dir_;
};

// ---- Page census ---------------------------------------------------------------------------

TEST_F(SffTest, InfoCountsPagesAndMarksFineOnes) {
    // The start values are ones no expected result has, so an output that is never set shows up as
    // a failure. The later calls reuse the same variables, which also shows that the mask is set
    // afresh: it goes from 2 to 1 below.
    int32_t pages = -1;
    uint32_t mask = 0xFFFF, err = 0;
    int sysErr = 0;
    const auto doc = buildSff({patternPage(1728, false, 5, 1), patternPage(1728, true, 5, 2),
                               patternPage(2048, false, 3, 3)});
    // The string returned by file() lives until the end of the full expression, so the c_str()
    // pointer stays valid for the whole call.
    ASSERT_EQ(ReadSffInfo(file("a.sff", doc).c_str(), &pages, &mask, &sysErr), 0u);
    EXPECT_EQ(pages, 3);
    // Bit n stands for page n counted from 0. Only the second page is fine, hence bit 1; the third
    // page's greater width plays no part in the mask.
    EXPECT_EQ(mask, 0b010u);

    // Pages from 32 on share the bits of the first 32: page 32 (fine) sets bit 0 again.
    std::vector<Page> many(33, Page{1728, false, {}});
    many[32].fine = true;
    ASSERT_EQ(ReadSffInfo(file("many.sff", buildSff(many)).c_str(), &pages, &mask, &sysErr), 0u);
    EXPECT_EQ(pages, 33);
    EXPECT_EQ(mask, 1u);

    // A document header followed directly by the end marker is a valid document with no pages, not
    // an error. The TIFF conversion is stricter and refuses the same bytes.
    ASSERT_EQ(ReadSffInfo(file("none.sff", buildSff({})).c_str(), &pages, &mask, &sysErr), 0u);
    EXPECT_EQ(pages, 0);

    EXPECT_EQ(ReadSffInfo(path("missing.sff").c_str(), &pages, &mask, &sysErr), code::kCannotOpen);
    // The system's own error number comes back beside the result code, so a caller can tell a
    // missing file from other open failures.
    EXPECT_EQ(sysErr, ENOENT);
    auto bad = doc;
    bad[0] = 'X';
    EXPECT_EQ(ReadSffInfo(file("bad.sff", bad).c_str(), &pages, &mask, &sysErr), code::kNotSff);
    auto low = doc;
    // Byte 10 is the low byte of the first-page offset that documentHeader sets to 20, the length
    // of that header. With 12 the first page would lie inside the header.
    low[10] = 12;  // first page before the end of the document header
    EXPECT_EQ(ReadSffInfo(file("low.sff", low).c_str(), &pages, &mask, &sysErr), code::kNotSff);
    (void)err;
}

// ---- Sender --------------------------------------------------------------------------------

TEST(SffSendParser, CountsPagesGivesBackASplitHeaderAndFindsTheEnd) {
    const auto doc = buildSff({patternPage(1728, false, 4, 1), patternPage(1728, true, 4, 2)});
    SendParser p;
    std::vector<SendParser::Step> ends;
    for (size_t i = 0; i < doc.size(); ++i) {
        // The third argument marks the last byte of the file. The second stays false here, so no
        // block boundary is simulated and the only step other than Go should come from the closing
        // 254,0.
        const auto s = p.step(doc[i], false, i + 1 == doc.size());
        if (s != SendParser::Step::Go) ends.push_back(s);
    }
    EXPECT_EQ(p.pages(), 2u);
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0], SendParser::Step::End);

    SendParser q;
    // A 254 as the last byte of a block cannot be judged without the byte after it. The parser
    // hands it back and returns to state 0, so the caller must send that byte again at the start
    // of the next block.
    EXPECT_EQ(q.step(254, true, false), SendParser::Step::GiveBack);
    EXPECT_EQ(q.state(), 0);  // the next block starts with the same byte
    EXPECT_EQ(q.step(254, false, false), SendParser::Step::Go);
    EXPECT_EQ(q.step(0, false, false), SendParser::Step::Go);  // 254,0 inside the file: not the end
}

// ---- Receiver ------------------------------------------------------------------------------

// Lines of each page of an SFF stream (white records count their lines).
std::vector<int> linesPerPage(const std::vector<uint8_t>& s) {
    std::vector<int> pages;
    // Skips the fixed 20-byte document header. From here a page header must come before any line
    // record, because back() needs a page to count into.
    size_t pos = 20;
    while (pos < s.size()) {
        const uint8_t b = s[pos];
        if (b == 254) {
            // A length byte of 0 after 254 is the end marker; a marker cut off after its first
            // byte also ends the walk.
            if (pos + 1 >= s.size() || s[pos + 1] == 0) break;
            pages.push_back(0);
            // The length byte counts what follows it: with 16, as pageHeader writes, the step is
            // 18 bytes.
            pos += 2 + s[pos + 1];
        } else if (b == 0) {
            pages.back() += 1;
            // A first byte of 0 announces a 16-bit length, low byte first. A line of 300 bytes has
            // 0x2C, 0x01 and takes 303 bytes in all.
            pos += 3 + size_t(s[pos + 1] | (s[pos + 2] << 8));
        } else if (b <= 216) {
            pages.back() += 1;
            pos += 1 + b;
        } else if (b < 254) {
            // Values 217 to 253 stand for 1 to 37 white lines without any data, so 218 adds two
            // lines and moves on one byte.
            pages.back() += b - 216;
            pos += 1;
        } else {
            // Only 255 gets here. With length 0 it takes the place of one line; with another
            // length it carries user data, which is skipped and adds no line.
            if (s[pos + 1] == 0) pages.back() += 1;
            pos += 2 + s[pos + 1];
        }
    }
    return pages;
}

// Runs a whole document through one filter in blocks of 1 to 300 bytes, so headers, lengths and
// line data can be split between calls and the filter has to carry its state over. The fixed seed
// makes a failing split repeatable.
std::vector<uint8_t> filtered(const std::vector<uint8_t>& in, uint32_t skip, uint32_t* pages, unsigned seed) {
    ReceiveFilter f;
    f.start(skip);
    std::vector<uint8_t> out;
    std::mt19937 rng(seed);
    for (size_t pos = 0; pos < in.size();) {
        const size_t n = std::min<size_t>(in.size() - pos, 1 + rng() % 300);  // blocks of any size
        f.feed(in.data() + pos, n, out);
        pos += n;
    }
    *pages = f.pages();
    return out;
}

// Black rows get pixels 100 to 299 set; the others stay white, so pageRecords joins neighbouring
// ones into one white record. Row numbers must be below total, as they index the bitmap directly.
Page rowsOf(std::initializer_list<int> blackRows, int total, bool fine = false) {
    Page p{1728, fine, Bitmap(size_t(total), std::vector<uint8_t>(1728, 0))};
    for (int y : blackRows) std::fill(p.rows[size_t(y)].begin() + 100, p.rows[size_t(y)].begin() + 300, 1);
    return p;
}

// skip is given in lines of standard resolution, so a fine page loses twice that number. lines has
// one entry per page, 0 for a page that keeps its header but no lines.
struct SkipCase {
    const char* what;
    std::vector<Page> pages;
    uint32_t skip;
    std::vector<int> lines;  // expected per page after filtering
};

class ReceiveSkipTest : public ::testing::TestWithParam<int> {};

TEST(SffReceiveFilter, DropsTheFirstLinesOfEveryPage) {
    // The fine page shows both ways of dropping: 3 means 6 of its 12 rows. Rows 0-3 are coded
    // lines and go whole, rows 4-7 form one white record that is cut from 4 to 2, and rows 8-11
    // stay, which leaves 6. The count starts again at each page header.
    const std::vector<SkipCase> cases = {
        {"standard page: 3 lines", {patternPage(1728, false, 12, 1)}, 3, {9}},
        {"fine page: twice as many", {patternPage(1728, true, 12, 2)}, 3, {6}},
        {"no skipping", {patternPage(1728, false, 12, 1), patternPage(1728, true, 7, 2)}, 0, {12, 7}},
        // rows 0-1 black, 2-4 white (one record of 3), 5 black: the white record covers the
        // remaining lines exactly and goes, the next line stays.
        {"white record covers the rest exactly", {rowsOf({0, 1, 5}, 6)}, 5, {1}},
        // a white record of 6 with 3 lines still to skip is shortened to 3.
        {"white record is shortened", {rowsOf({0, 1, 2, 9}, 10)}, 6, {4}},
        // a page shorter than the lines to skip: the next page header is kept.
        {"short page keeps the next header", {rowsOf({0, 1}, 2), rowsOf({0, 1, 2, 3, 4}, 5)}, 3, {0, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto doc = buildSff(c.pages);
        // Each seed cuts the same document at different places, and the result must not depend on
        // where the cuts fall.
        for (unsigned seed : {1u, 2u, 3u}) {
            uint32_t pages = 0;
            const auto out = filtered(doc, c.skip, &pages, seed);
            EXPECT_EQ(pages, c.pages.size());
            EXPECT_EQ(linesPerPage(out), c.lines);
            int32_t infoPages = 0;
            uint32_t mask = 0;
            int err = 0;
            // The process id keeps test processes running at the same time from writing to the
            // same file.
            const std::string name = tavrix::testsupport::TempPath("handsff-filter-" + std::to_string(getpid()) + ".sff");
            writeFile(name, out);
            // The filtered stream must still pass as a complete SFF document with its page headers
            // intact, not merely hold the right number of lines.
            EXPECT_EQ(ReadSffInfo(name.c_str(), &infoPages, &mask, &err), 0u);
            EXPECT_EQ(infoPages, int32_t(c.pages.size()));
            fs::remove(name);
        }
    }
}

TEST(SffReceiveFilter, EscapesWhileSkippingAreDroppedWhole) {
    // Page: an escape with 3 bytes of user data, an undecodable line (255,0), then lines.
    Page p = rowsOf({0, 1, 2}, 3);
    std::vector<uint8_t> doc = documentHeader(1);
    pageHeader(doc, p);
    doc.insert(doc.end(), {255, 3, 254, 254, 254});  // user data that looks like headers
    doc.insert(doc.end(), {255, 0});
    pageRecords(doc, p);
    doc.insert(doc.end(), {254, 0});
    uint32_t pages = 0;
    // The undecodable line counts as the first of the two lines to skip and the first coded line
    // as the second, so two of the three coded lines remain. The user data counts as no line, and
    // its 254 bytes must not raise the page count.
    const auto out = filtered(doc, 2, &pages, 7);
    EXPECT_EQ(pages, 1u);
    EXPECT_EQ(linesPerPage(out), std::vector<int>{2});
}

// ---- TIFF ----------------------------------------------------------------------------------

struct TiffPageRead {
    uint32_t width = 0, rows = 0;
    float yres = 0;
    uint16_t compression = 0;
    Bitmap pixels;
};

// Reads each directory of the TIFF as one page. A file that cannot be opened or a row that cannot
// be decoded gives an empty list, which the callers catch by checking the page count first.
std::vector<TiffPageRead> readTiff(const std::string& path) {
    std::vector<TiffPageRead> pages;
    TIFF* t = TIFFOpen(path.c_str(), "r");
    if (!t) return pages;
    do {
        TiffPageRead p;
        TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &p.width);
        TIFFGetField(t, TIFFTAG_IMAGELENGTH, &p.rows);
        TIFFGetField(t, TIFFTAG_YRESOLUTION, &p.yres);
        TIFFGetField(t, TIFFTAG_COMPRESSION, &p.compression);
        std::vector<uint8_t> line(size_t(TIFFScanlineSize(t)));
        for (uint32_t y = 0; y < p.rows; ++y) {
            if (TIFFReadScanline(t, line.data(), y, 0) < 0) return {};
            std::vector<uint8_t> row(p.width);
            // Eight pixels share a byte with the leftmost in the top bit: pixel 10 is bit 5 of
            // byte 1. Unpacked to one byte per pixel, rows compare directly with the source
            // bitmaps.
            for (uint32_t x = 0; x < p.width; ++x) row[x] = (line[x / 8] >> (7 - x % 8)) & 1;
            p.pixels.push_back(std::move(row));
        }
        pages.push_back(std::move(p));
    } while (TIFFReadDirectory(t));
    TIFFClose(t);
    return pages;
}

// Repeats each row directly after itself, which is what line doubling should make of a standard
// page.
Bitmap doubled(const Bitmap& b) {
    Bitmap out;
    for (const auto& r : b) out.push_back(r), out.push_back(r);
    return out;
}

TEST_F(SffTest, MultiPageTiffHasThePixelsOfEveryPage) {
    const Page fine = patternPage(1728, true, 40, 1), standard = patternPage(2048, false, 30, 2);
    const Page wide = patternPage(2432, false, 9, 3);
    const std::string sff = file("in.sff", buildSff({fine, standard, wide}));
    // Both passes write to the same out.tif, so the check for three pages also shows that the
    // second conversion replaces the file instead of adding to it.
    for (uint32_t flags : {0u, tiff_flag::kDoubleLines}) {
        SCOPED_TRACE(flags);
        int32_t files = -1;
        int err = 0;
        ASSERT_EQ(ConvertSffToTiff(sff, path("out.tif"), flags, &files, &err), 0u);
        EXPECT_EQ(files, 1);
        const auto pages = readTiff(path("out.tif"));
        ASSERT_EQ(pages.size(), 3u);
        const bool d = flags != 0;
        EXPECT_EQ(pages[0].yres, 200.0f);
        // Doubling turns the 30 standard rows into 60 and the resolution from 100 to 200, so the
        // page keeps its height on paper. The fine page is left alone under either flag.
        EXPECT_EQ(pages[1].yres, d ? 200.0f : 100.0f);
        EXPECT_EQ(pages[0].compression, COMPRESSION_CCITTRLE);
        EXPECT_EQ(pages[0].pixels, fine.rows);
        EXPECT_EQ(pages[1].width, 2048u);
        EXPECT_EQ(pages[1].pixels, d ? doubled(standard.rows) : standard.rows);
        EXPECT_EQ(pages[2].pixels, d ? doubled(wide.rows) : wide.rows);
    }
}

TEST_F(SffTest, PerPageFilesAreNamedAfterTheTarget) {
    const Page a = patternPage(1728, true, 10, 1), b = patternPage(1728, false, 10, 2);
    int32_t files = 0;
    int err = 0;
    ASSERT_EQ(ConvertSffToTiff(file("in.sff", buildSff({a, b})), path("in.tif"), tiff_flag::kPerPage, &files, &err),
              0u);
    EXPECT_EQ(files, 2);
    // In this mode the target only supplies the name: the page number goes before the extension,
    // counted from 1, and no file is made under the target's own name.
    EXPECT_FALSE(fs::exists(path("in.tif")));
    EXPECT_FALSE(fs::exists(path("in_3.tif")));
    const auto p1 = readTiff(path("in_1.tif")), p2 = readTiff(path("in_2.tif"));
    ASSERT_EQ(p1.size(), 1u);
    ASSERT_EQ(p2.size(), 1u);
    EXPECT_EQ(p1[0].pixels, a.rows);
    EXPECT_EQ(p2[0].pixels, b.rows);
    EXPECT_EQ(PerPageName("in.tif", 4), "in_4.tif");
}

TEST_F(SffTest, RepeatedAndShortLinesComeOutAtFullWidth) {
    // A 2048 page: white records, a repeat of the last row, and a line coded for only 1000
    // pixels (the rest of the row is white).
    Page p{2048, false, {}};
    std::vector<uint8_t> black(2048, 0);
    std::fill(black.begin() + 10, black.begin() + 500, 1);
    std::vector<uint8_t> doc = documentHeader(1);
    // This header states 0 rows because p has none, yet five rows are expected below. The height
    // of the TIFF page must therefore come from the records, not from the header.
    pageHeader(doc, p);
    doc.push_back(216 + 2);
    lineRecord(doc, codedLine(black));
    doc.insert(doc.end(), {255, 0});
    lineRecord(doc, codedLine(std::vector<uint8_t>(black.begin(), black.begin() + 1000)));
    doc.insert(doc.end(), {255, 4, 1, 2, 3, 4, 254, 0});
    int32_t files = 0;
    int err = 0;
    ASSERT_EQ(ConvertSffToTiff(file("r.sff", doc), path("r.tif"), 0, &files, &err), 0u);
    const auto pages = readTiff(path("r.tif"));
    ASSERT_EQ(pages.size(), 1u);
    const std::vector<uint8_t> white(2048, 0);
    // The five rows are two from the white record, the coded line, its repeat through 255,0, and
    // the short line. The short one equals the others because black ends at pixel 500 and the
    // missing 1048 pixels are filled with white. The user data at the end adds no row.
    EXPECT_EQ(pages[0].pixels, (Bitmap{white, white, black, black, black}));
}

TEST_F(SffTest, EmptyPagesAreLeftOutAndLaterPagesKept) {
    const Page a = patternPage(1728, false, 6, 1), b = patternPage(1728, false, 7, 2);
    int32_t files = 0;
    int err = 0;
    // Page{} gives a page header with no records after it. It must neither become a TIFF page nor
    // end the conversion, so b is found as the second page.
    ASSERT_EQ(ConvertSffToTiff(file("e.sff", buildSff({a, Page{}, b})), path("e.tif"), 0, &files, &err), 0u);
    const auto pages = readTiff(path("e.tif"));
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[1].pixels, b.rows);
}

TEST_F(SffTest, DamagedDocumentsLeaveNoTiff) {
    const Page a = patternPage(1728, false, 6, 1);
    std::vector<uint8_t> longLine = documentHeader(1);
    pageHeader(longLine, a);
    longLine.insert(longLine.end(), {0, 0x01, 0x08});  // 2049 bytes
    // The record really holds the 2049 bytes it announces and a proper end marker follows, so the
    // length of the line is the only thing to object to.
    longLine.resize(longLine.size() + 2049, 0x55);
    longLine.insert(longLine.end(), {254, 0});
    const struct {
        const char* what;
        std::vector<uint8_t> doc;
    } cases[] = {
        {"no end of document", buildSff({a}, false)},
        {"no page at all", buildSff({})},
        {"only an empty page", buildSff({Page{}})},
        {"line longer than 2048 bytes", longLine},
        {"not SFF", std::vector<uint8_t>(100, 'x')},
    };
    // All cases reuse d.sff and the same targets, so a file left by one case would also make the
    // later ones fail. In the first case the page itself is intact and the fault shows only at the
    // end of the input, yet no output may remain.
    for (const auto& c : cases) {
        for (uint32_t flags : {0u, tiff_flag::kPerPage}) {
            SCOPED_TRACE(std::string(c.what) + (flags ? " per page" : ""));
            int32_t files = -1;
            int err = 0;
            EXPECT_EQ(ConvertSffToTiff(file("d.sff", c.doc), path("d.tif"), flags, &files, &err), code::kNotSff);
            EXPECT_EQ(files, 0);
            EXPECT_FALSE(fs::exists(path("d.tif")));
            EXPECT_FALSE(fs::exists(path("d_1.tif")));
        }
    }
    int32_t files = 0;
    int err = 0;
    EXPECT_EQ(ConvertSffToTiff(path("nothing.sff"), path("x.tif"), 0, &files, &err), code::kCannotOpen);
    // The input is valid here, so the same code also stands for a target that cannot be created.
    EXPECT_EQ(ConvertSffToTiff(file("ok.sff", buildSff({a})), path("no/such/dir/x.tif"), 0, &files, &err),
              code::kCannotOpen);
}

}  // namespace
