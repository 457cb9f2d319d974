// The SFF page index and page decoder against files written by the test's own coder, and
// against sfftobmp's reading of the same files; hostile files stay within their bounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "FaxImage.h"
#include "TestSupport.h"
#include "fax_tool_runner.h"
#include "sff_test_builder.h"

using namespace tavrix::service;
using sfftest::Row;
namespace fs = std::filesystem;

namespace {

// Settings are process-wide: each test starts from the defaults and puts them back.
class FaxImageTest : public ::testing::Test {
protected:
    // With OutputMode 1 a page keeps its full height, while 0 cuts a tall one. With ShowErroneous
    // 0 the decoder counts bad lines but leaves them out of the bitmap, while 1 keeps them as far
    // as they were decoded. Most row counts expected below rest on these two values.
    void SetUp() override {
        OutputMode = 1;
        ShowErroneous = 0;
    }
    void TearDown() override {
        OutputMode = 1;
        ShowErroneous = 0;
    }
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        const std::string p = dir_ / name;
        sfftest::Write(p, bytes);
        return p;
    }
    // Unpacks the bitmap to one bool per pixel, true for white. That is the form sfftest::Pattern
    // gives, so whole pages compare with ==, whatever the stride.
    static std::vector<Row> Rows(const tFaxBitmap& b) {
        std::vector<Row> out;
        for (int y = 0; y < b.Rows; ++y) {
            Row r(static_cast<size_t>(b.Width));
            for (int x = 0; x < b.Width; ++x) r[static_cast<size_t>(x)] = b.White(x, y);
            out.push_back(std::move(r));
        }
        return out;
    }
    // sfftobmp's pages (P4, 1 = black) as rows with true = white.
    std::vector<std::vector<Row>> Sfftobmp(const std::string& sff) {
        // The folder is emptied again at the end, since a later call in the same test would
        // otherwise read the earlier pages too.
        const fs::path out = dir_.path() / "pbm";
        fs::create_directories(out);
        const auto r = faxtest::RunTool({"sfftobmp", "-q", "-p", sff, "-o", (out / "page").string()},
                                        dir_ / "sfftobmp.log", out.string());
        // EXPECT and not ASSERT, because a fatal assertion can only return from a void function.
        EXPECT_EQ(r.status, 0) << r.output;
        std::vector<std::string> files;
        for (const auto& e : fs::directory_iterator(out)) files.push_back(e.path().string());
        // A directory iterator has no fixed order, so sorting by name makes the order of the pages
        // repeatable.
        std::sort(files.begin(), files.end());
        std::vector<std::vector<Row>> pages;
        for (const auto& f : files) pages.push_back(ReadPbm(f));
        fs::remove_all(out);
        return pages;
    }
    // Reads a binary PBM. Another magic gives no rows, and a file that is too short gives only its
    // complete rows, so both show up as a mismatch in the comparison.
    static std::vector<Row> ReadPbm(const std::string& path) {
        const std::string f = tavrix::runtime::test::ReadFile(path);
        size_t pos = 0;
        // Gives the next word of the header, passing over white space and # comments. It stops on
        // the white space behind the word without consuming it, which the step to the pixel data
        // relies on.
        auto token = [&] {
            std::string t;
            while (pos < f.size()) {
                if (f[pos] == '#') {
                    while (pos < f.size() && f[pos] != '\n') ++pos;
                } else if (isspace(static_cast<unsigned char>(f[pos]))) {
                    if (!t.empty()) break;
                    ++pos;
                } else {
                    t += f[pos++];
                }
            }
            return t;
        };
        if (token() != "P4") return {};
        const int w = std::stoi(token()), h = std::stoi(token());
        // Exactly one white-space byte parts the height from the pixels. Skipping more could
        // swallow pixel bytes that happen to look like white space.
        ++pos;
        // PBM rows are padded to whole bytes: 1728 pixels take (1728 + 7) / 8 = 216 bytes.
        const size_t stride = static_cast<size_t>((w + 7) / 8);
        std::vector<Row> rows;
        for (int y = 0; y < h && pos + stride <= f.size(); ++y, pos += stride) {
            Row r(static_cast<size_t>(w));
            // The leftmost pixel is the highest bit of its byte: x = 10 is found in byte 1 after a
            // shift by 7 - 2 = 5. The negation turns PBM's 1 for black into false.
            for (int x = 0; x < w; ++x)
                r[static_cast<size_t>(x)] = !((static_cast<uint8_t>(f[pos + static_cast<size_t>(x / 8)]) >> (7 - x % 8)) & 1);
            rows.push_back(std::move(r));
        }
        return rows;
    }
    bool Decode(const std::string& file, tPageList& pages, int index, tFaxBitmap& bmp, int32_t& bad) {
        // A file cut short keeps the pages read so far, which the decoder still takes.
        static_cast<void>(ReadSffPageIndex(file, pages));
        return DecodeSffPage(file, pages, index, bmp, bad);
    }

    tavrix::runtime::test::TempDir dir_;
};

// Builds a page of coded lines and appends the rows it should decode to, without clearing expected
// first. Line i carries the pattern of seed + i, so swapped or missing lines are noticed.
// codedWidth lets the lines be coded for another width than the page header names; -1 means the
// header's width.
sfftest::Page CodedPage(uint16_t width, uint8_t vres, int lines, int seed, std::vector<Row>* expected,
                        int codedWidth = -1) {
    sfftest::Page p;
    p.vres = vres;
    p.width = width;
    const int w = codedWidth < 0 ? width : codedWidth;
    for (int i = 0; i < lines; ++i) {
        const Row r = sfftest::Pattern(w, seed + i);
        p.records.push_back(sfftest::Coded(sfftest::Code(r)));
        // A page with vres 0 has half the vertical resolution, so each of its lines stands for two
        // equal rows.
        for (int k = 0; k < (vres == 0 ? 2 : 1); ++k) expected->push_back(r);
    }
    return p;
}

struct WidthCase {
    uint16_t width;      // in the page header
    uint8_t vres;
    // The width the index and the bitmap must report. It differs from the header's in the 1800
    // case, which is read as 1728.
    int decodedWidth;
};

class FaxImageWidths : public FaxImageTest, public ::testing::WithParamInterface<WidthCase> {};

TEST_P(FaxImageWidths, DecodesBitForBitAsTheCoderAndSfftobmpSee) {
    const WidthCase c = GetParam();
    std::vector<Row> expected;
    const auto page = CodedPage(c.width, c.vres, 40, c.width, &expected, c.decodedWidth);
    const std::string file = Write("page.sff", sfftest::Document({page}));
    tPageList pages;
    ASSERT_TRUE(ReadSffPageIndex(file, pages));
    ASSERT_TRUE(pages);
    ASSERT_EQ(pages->size(), 1u);
    EXPECT_EQ((*pages)[0].LineLength, c.decodedWidth);
    EXPECT_EQ((*pages)[0].BytesPerLine, c.decodedWidth / 8);
    EXPECT_EQ((*pages)[0].LineCount, c.vres == 0 ? 80 : 40);
    // The records start behind the 20-byte document header and the 18 bytes of the page header,
    // which are its marker, its length byte and 16 bytes of fields.
    EXPECT_EQ((*pages)[0].DataOffset, 20 + 18);
    tFaxBitmap bmp;
    int32_t bad = -1;
    ASSERT_TRUE(DecodeSffPage(file, pages, 0, bmp, bad));
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(bmp.Width, c.decodedWidth);
    EXPECT_EQ(bmp.Stride, WidthBytes(c.decodedWidth));
    EXPECT_EQ(Rows(bmp), expected);
    // The 1800 case is left out here, since its header and its lines disagree on the width; the
    // coder's own rows are its only reference.
    if (c.width == c.decodedWidth) {
        const auto peer = Sfftobmp(file);
        ASSERT_EQ(peer.size(), 1u);
        EXPECT_EQ(peer[0], expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Pages, FaxImageWidths,
                         ::testing::Values(WidthCase{1728, 1, 1728}, WidthCase{1728, 0, 1728},
                                           WidthCase{2048, 1, 2048}, WidthCase{2432, 0, 2432},
                                           WidthCase{1800, 1, 1728}));

TEST_F(FaxImageTest, RecordKindsGiveTheirRows) {
    const Row a = sfftest::Pattern(1728, 3), b = sfftest::Pattern(1728, 4);
    const Row white(1728, true);
    sfftest::Page fine;
    fine.records = {sfftest::Coded(sfftest::Code(a)),
                    sfftest::BadLine(),            // repeats a
                    sfftest::WhiteLines(4),        // 220: four white rows
                    sfftest::UserInfo(5),          // skipped
                    {0, 0, 0},                     // a coded line of length 0 is filled in white
                    sfftest::BadLine()};
    // The two-byte length form for a short line as well.
    const auto coded = sfftest::Code(b);
    // A leading 0 says that the length follows in two bytes, low byte first. The {0, 0, 0} record
    // above is the same form with length 0.
    std::vector<uint8_t> longForm{0, static_cast<uint8_t>(coded.size()), static_cast<uint8_t>(coded.size() >> 8)};
    longForm.insert(longForm.end(), coded.begin(), coded.end());
    fine.records.push_back(longForm);
    // The same records at half resolution, to show that the doubling applies to white, repeated
    // and coded lines alike.
    sfftest::Page standard = fine;
    standard.vres = 0;
    const std::string file = Write("records.sff", sfftest::Document({fine, standard}));
    tPageList pages;
    ASSERT_TRUE(ReadSffPageIndex(file, pages));
    ASSERT_EQ(pages->size(), 2u);
    // Coded, bad, 4 white, empty coded, bad, coded: 9 lines.
    EXPECT_EQ((*pages)[0].LineCount, 9);
    EXPECT_EQ((*pages)[1].LineCount, 18);

    // The empty coded line runs out of input white and counts as bad; the bad line after it
    // repeats what that line left in the row.
    tFaxBitmap bmp;
    int32_t bad = 0;
    ASSERT_TRUE(DecodeSffPage(file, pages, 0, bmp, bad));
    EXPECT_EQ(bad, 1);
    // Eight rows from nine lines: the empty coded line is left out as bad, but the row it left
    // behind gives the fifth white one. The explicit bad-line records do not add to the bad count.
    const std::vector<Row> fineRows{a, a, white, white, white, white, white, b};
    EXPECT_EQ(Rows(bmp), fineRows);
    ASSERT_TRUE(DecodeSffPage(file, pages, 1, bmp, bad));
    std::vector<Row> doubled;
    for (const Row& r : fineRows) doubled.insert(doubled.end(), {r, r});
    EXPECT_EQ(Rows(bmp), doubled);
}

TEST_F(FaxImageTest, EndOfLineCodes) {
    // A whole line followed by an end-of-line code, a line cut short by one (the rest stays
    // black), and one that starts with it.
    sfftest::Bits full;
    full.run(true, 1000);
    full.run(false, 728);
    full.put(sfftest::kEol);
    sfftest::Bits shortLine;
    shortLine.run(true, 100);
    shortLine.run(false, 20);
    shortLine.run(true, 30);
    shortLine.put(sfftest::kEol);
    sfftest::Bits first;
    first.put(sfftest::kEol);
    first.run(true, 1728);
    sfftest::Page p;
    p.records = {sfftest::Coded(full.bytes), sfftest::Coded(shortLine.bytes), sfftest::Coded(first.bytes)};
    const std::string file = Write("eol.sff", sfftest::Document({p}));
    tPageList pages;
    tFaxBitmap bmp;
    int32_t bad = -1;
    ASSERT_TRUE(Decode(file, pages, 0, bmp, bad));
    EXPECT_EQ(bad, 0);
    // r2 stays wholly black although 1728 white pixels follow the code: an end-of-line code ends
    // the line wherever it stands, even at its start. None of the three lines counts as bad.
    Row r0(1728, false), r1(1728, false), r2(1728, false);
    std::fill(r0.begin(), r0.begin() + 1000, true);
    std::fill(r1.begin(), r1.begin() + 100, true);
    std::fill(r1.begin() + 120, r1.begin() + 150, true);
    EXPECT_EQ(Rows(bmp), (std::vector<Row>{r0, r1, r2}));
}

TEST_F(FaxImageTest, RunsBeyondTheWidthAreBadLines) {
    const Row a = sfftest::Pattern(1728, 1);
    sfftest::Page p;
    // The runs add up to 1700 + 100 = 1800 pixels, 72 more than the line holds.
    p.records = {sfftest::Coded(sfftest::Code(a)), sfftest::Coded(sfftest::CodeRuns({1700, 100})),
                 sfftest::Coded(sfftest::Code(a))};
    const std::string file = Write("wide.sff", sfftest::Document({p}));
    tPageList pages;
    tFaxBitmap bmp;
    int32_t bad = 0;
    ASSERT_TRUE(Decode(file, pages, 0, bmp, bad));
    // The index counts lines without decoding them, so it still says 3 where the bitmap has only
    // two rows.
    EXPECT_EQ((*pages)[0].LineCount, 3);
    EXPECT_EQ(bad, 1);
    EXPECT_EQ(Rows(bmp), (std::vector<Row>{a, a}));

    // The setting acts in the decoder, so the index read before stays valid for the second pass.
    ShowErroneous = 1;
    ASSERT_TRUE(DecodeSffPage(file, pages, 0, bmp, bad));
    EXPECT_EQ(bad, 1);
    // The white run of 1700 fits and is kept; the remaining 28 pixels are black. The line still
    // counts as bad.
    Row cut(1728, false);
    std::fill(cut.begin(), cut.begin() + 1700, true);
    EXPECT_EQ(Rows(bmp), (std::vector<Row>{a, cut, a}));
}

TEST_F(FaxImageTest, IndexRefusesOtherFilesAndListsPagesOfAnOpenDocument) {
    std::vector<Row> expected;
    const auto page = CodedPage(1728, 1, 3, 1, &expected);
    auto doc = sfftest::Document({page});
    // Spoils one letter of the file's magic. The list must then be null, which differs from a list
    // without pages.
    doc[2] = 'x';
    tPageList pages;
    EXPECT_FALSE(ReadSffPageIndex(Write("sfxf.sff", doc), pages));
    EXPECT_FALSE(pages);
    EXPECT_FALSE(ReadSffPageIndex(dir_ / "missing.sff", pages));
    EXPECT_FALSE(pages);

    // Without the end-of-document header: False, but both pages are listed and decode.
    const std::string open = Write("open.sff", sfftest::Document({page, page}, false));
    EXPECT_FALSE(ReadSffPageIndex(open, pages));
    ASSERT_TRUE(pages);
    EXPECT_EQ(pages->size(), 2u);
    tFaxBitmap bmp;
    int32_t bad = 0;
    ASSERT_TRUE(DecodeSffPage(open, pages, 1, bmp, bad));
    EXPECT_EQ(Rows(bmp), expected);
    // The list has pages 0 and 1 only. A refused index must also clear the bitmap, which still
    // holds the page decoded just before.
    EXPECT_FALSE(DecodeSffPage(open, pages, 2, bmp, bad));
    EXPECT_TRUE(bmp.Empty());

    sfftest::Page emptyPage;
    auto lone = sfftest::Document({emptyPage, page});
    EXPECT_TRUE(ReadSffPageIndex(Write("lone.sff", lone), pages));
    EXPECT_EQ(pages->size(), 1u) << "a page without rows is not listed";
    // A page that starts with something else than a page header: no list at all.
    auto notHeader = sfftest::Document({page});
    // Byte 20 is the first one behind the document header, where the page header's marker belongs.
    // The list filled by the previous file must be reset to null.
    notHeader[20] = 7;
    EXPECT_FALSE(ReadSffPageIndex(Write("noheader.sff", notHeader), pages));
    EXPECT_FALSE(pages);
}

TEST_F(FaxImageTest, OtherOutputModeCutsTallPages) {
    sfftest::Page p;
    // 100 records of 30 white lines make 3000 rows.
    for (int i = 0; i < 100; ++i) p.records.push_back(sfftest::WhiteLines(30));
    const std::string file = Write("tall.sff", sfftest::Document({p}));
    tPageList pages;
    tFaxBitmap bmp;
    int32_t bad = 0;
    ASSERT_TRUE(Decode(file, pages, 0, bmp, bad));
    EXPECT_EQ(bmp.Rows, 3000);
    // The index is not read again: the cut to 2417 rows happens while decoding, and the bitmap is
    // sized for the cut page, at 1728 / 8 = 216 bytes a row.
    OutputMode = 0;
    ASSERT_TRUE(DecodeSffPage(file, pages, 0, bmp, bad));
    EXPECT_EQ(bmp.Rows, 2417);
    EXPECT_EQ(bmp.Bits.size(), 2417u * 216u);
}

TEST_F(FaxImageTest, StandardPageOfThousandLinesYieldsTwoThousandRows) {
    std::vector<Row> expected;
    const auto page = CodedPage(1728, 0, 1000, 7, &expected);
    tPageList pages;
    tFaxBitmap bmp;
    int32_t bad = 0;
    ASSERT_TRUE(Decode(Write("std.sff", sfftest::Document({page})), pages, 0, bmp, bad));
    // The LineCount of the index is already doubled for a standard page, so the decoder must not
    // double it once more.
    EXPECT_EQ(bmp.Rows, 2000);
    EXPECT_EQ(Rows(bmp), expected);
}

// Hostile files: each decodes within the file's and the index's bounds (ASan checks the reads).
TEST_F(FaxImageTest, HostileFilesStayWithinBounds) {
    const Row a = sfftest::Pattern(1728, 2);
    const Row white(1728, true);
    tPageList pages;
    tFaxBitmap bmp;
    int32_t bad = 0;

    // A record that runs past the end of the file is not a line.
    sfftest::Page cut;
    // The second record announces 200 bytes, but only three follow. The document is left open so
    // that no closing header comes behind them.
    cut.records = {sfftest::Coded(sfftest::Code(a)), {200, 1, 2, 3}};
    auto doc = sfftest::Document({cut}, false);
    EXPECT_FALSE(ReadSffPageIndex(Write("cut.sff", doc), pages));
    ASSERT_TRUE(pages);
    EXPECT_EQ((*pages)[0].LineCount, 1);
    ASSERT_TRUE(DecodeSffPage(dir_ / "cut.sff", pages, 0, bmp, bad));
    EXPECT_EQ(Rows(bmp), std::vector<Row>{a});

    // A 40000-byte line is bad and skipped; a bad line first repeats a white row.
    sfftest::Page big;
    // 40000 is more than a signed 16-bit number can hold (32767), so the length has to be taken as
    // unsigned for the decoder to find the line behind it.
    std::vector<uint8_t> huge(40000, 0x00);
    big.records = {sfftest::BadLine(), sfftest::Coded(huge), sfftest::Coded(sfftest::Code(a))};
    ASSERT_TRUE(Decode(Write("big.sff", sfftest::Document({big})), pages, 0, bmp, bad));
    EXPECT_EQ((*pages)[0].LineCount, 3);
    EXPECT_EQ(bad, 1);
    EXPECT_EQ(Rows(bmp), (std::vector<Row>{white, a}));

    // 100000 white lines: the page is cut at 65535 rows.
    sfftest::Page endless;
    // 2703 * 37 + 9 = 100020 lines in all, well above the limit of 65535, which both the index and
    // the bitmap must keep to.
    for (int i = 0; i < 2703; ++i) endless.records.push_back(sfftest::WhiteLines(37));
    endless.records.push_back(sfftest::WhiteLines(9));
    ASSERT_TRUE(Decode(Write("endless.sff", sfftest::Document({endless})), pages, 0, bmp, bad));
    EXPECT_EQ((*pages)[0].LineCount, 65535);
    EXPECT_EQ(bmp.Rows, 65535);
    EXPECT_EQ(bmp.Bits.size(), 65535u * 216u);

    // A first page offset outside the file.
    auto outside = sfftest::Document({cut});
    // Bytes 10 and 11 hold the offset of the first page, low byte first, normally 20. Here it
    // becomes 0x7FFF = 32767. The document header itself is good, so the list exists but is empty.
    outside[10] = 0xFF;
    outside[11] = 0x7F;
    EXPECT_FALSE(ReadSffPageIndex(Write("outside.sff", outside), pages));
    ASSERT_TRUE(pages);
    EXPECT_TRUE(pages->empty());

    // A page header whose length points beyond the file, and one cut inside its fields.
    auto longHeader = sfftest::Document({cut});
    // Byte 21 is the length of the page header's fields, 16 in an ordinary page.
    longHeader[21] = 250;
    EXPECT_FALSE(ReadSffPageIndex(Write("longheader.sff", longHeader), pages));
    EXPECT_TRUE(pages->empty());
    auto shortFile = sfftest::Document({cut});
    // 24 bytes leave the document header, the page's marker and length byte, and just two of its
    // 16 field bytes.
    shortFile.resize(24);
    EXPECT_FALSE(ReadSffPageIndex(Write("short.sff", shortFile), pages));

    // An index from another file: the decoder stays within the bytes it has.
    tPageList foreign = std::vector<tPageObj>{{1 << 30, 1, 2432, 304, 65535}};
    ASSERT_TRUE(DecodeSffPage(dir_ / "cut.sff", foreign, 0, bmp, bad));
    EXPECT_EQ(bmp.Rows, 0);
}


TEST_F(FaxImageTest, DamagedDocumentsGiveNoOrPartOfTheIndex) {
    std::vector<Row> expected;
    const auto page = CodedPage(1728, 1, 3, 1, &expected);
    const auto doc = sfftest::Document({page, page});
    tPageList pages;
    for (size_t at = 0; at < 4; ++at) {
        auto foreign = doc;
        // Flipping 0x20 changes only the case of a letter, S to s or f to F, so the magic must be
        // compared exactly, in each of its four places.
        foreign[at] ^= 0x20;
        EXPECT_FALSE(ReadSffPageIndex(Write("magic.sff", foreign), pages)) << at;
        EXPECT_FALSE(pages) << at;
    }
    // Cut inside page 2, after its first line and in the middle of the second.
    auto cut = doc;
    // Counted back from the end: the two bytes that close the document, then the three records of
    // page 2. What remains is the offset of that page's first record.
    const size_t page2 = doc.size() - 2 - (page.records[0].size() + page.records[1].size() + page.records[2].size());
    // Keeps the first record and three bytes of the second. The incomplete record is not a line,
    // so page 2 is listed with one line and page 1 stays whole.
    cut.resize(page2 + page.records[0].size() + 3);
    EXPECT_FALSE(ReadSffPageIndex(Write("cut2.sff", cut), pages));
    ASSERT_TRUE(pages);
    ASSERT_EQ(pages->size(), 2u);
    EXPECT_EQ((*pages)[0].LineCount, 3);
    EXPECT_EQ((*pages)[1].LineCount, 1);
}

TEST_F(FaxImageTest, LeftOutBadLinesShortenAStandardPageByTwoRowsEach) {
    const Row a = sfftest::Pattern(1728, 5);
    sfftest::Page p;
    p.vres = 0;
    for (int i = 0; i < 4; ++i) {
        p.records.push_back(sfftest::Coded(sfftest::Code(a)));
        // Bad lines stand only between good ones: four good and three bad make 7 lines, or 14 rows
        // at half resolution.
        if (i < 3) p.records.push_back(sfftest::Coded(sfftest::CodeRuns({1700, 100})));
    }
    tPageList pages;
    tFaxBitmap bmp;
    int32_t bad = 0;
    ASSERT_TRUE(Decode(Write("bad3.sff", sfftest::Document({p})), pages, 0, bmp, bad));
    EXPECT_EQ((*pages)[0].LineCount, 14);
    // The bad count is in lines, not rows: 3 lines left out take 6 of the 14 rows.
    EXPECT_EQ(bad, 3);
    EXPECT_EQ(bmp.Rows, 14 - 6);
}

class FaxExtractTest : public FaxImageTest {
protected:
    // Reads a 16-bit value, low byte first. The casts to uint8_t matter where char is signed: a
    // byte such as 0xEA would otherwise become negative and spoil the upper bits.
    static uint32_t At16(const std::string& f, size_t at) {
        return static_cast<uint8_t>(f[at]) | (static_cast<uint32_t>(static_cast<uint8_t>(f[at + 1])) << 8);
    }
};

TEST_F(FaxExtractTest, OnePageFileCarriesThePagesOwnRowCount) {
    std::vector<Row> first, expected;
    // The first page has another width than the second, so copying the wrong page would show in
    // the header as well as in the rows.
    const auto one = CodedPage(2048, 1, 5, 2, &first);
    auto standard = CodedPage(1728, 0, 1000, 7, &expected);
    // The user information must be copied along but does not count as a line. The two white lines
    // give four rows, because the page has half resolution.
    standard.records.push_back(sfftest::UserInfo(3));
    standard.records.push_back(sfftest::WhiteLines(2));
    for (int k = 0; k < 4; ++k) expected.emplace_back(1728, true);
    const std::string src = Write("two.sff", sfftest::Document({one, standard}));
    tPageList pages;
    ASSERT_TRUE(ReadSffPageIndex(src, pages));
    const std::string target = dir_ / "page2.sff";
    ASSERT_TRUE(ExtractSffPage(src, pages, 1, target));

    const std::string f = tavrix::runtime::test::ReadFile(target);
    const uint8_t want[38] = {'S', 'f', 'f', 'f', 1, 0, 0, 0, 1, 0, 20, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                              254, 16, 0, 0, 0, 0, 0xC0, 0x06, 0xEA, 0x03, 0, 0, 0, 0, 0, 0, 0, 0};
    // Guards the arithmetic below: f.size() - 40 is unsigned and would wrap round for a shorter
    // file.
    ASSERT_GT(f.size(), 40u);
    // The length is given because the header contains zero bytes, at which a string made from a
    // plain pointer would end.
    EXPECT_EQ(std::string(f, 0, 38), std::string(reinterpret_cast<const char*>(want), 38));
    EXPECT_EQ(At16(f, 28), 1002u) << "1000 coded and 2 blank lines, not doubled";
    // The records unchanged, then the end of the document.
    std::string records;
    for (const auto& r : standard.records) records.append(r.begin(), r.end());
    EXPECT_EQ(f.substr(38, f.size() - 40), records);
    EXPECT_EQ(f.substr(f.size() - 2), std::string("\xFE\x00", 2));

    tPageList again;
    ASSERT_TRUE(ReadSffPageIndex(target, again));
    ASSERT_EQ(again->size(), 1u);
    // The file says 1002 lines and the index doubles them to 2004. Had the extraction written the
    // doubled number, the page's own count would be wrong for other readers.
    EXPECT_EQ((*again)[0].LineCount, 2004);
    const auto peer = Sfftobmp(target);
    ASSERT_EQ(peer.size(), 1u);
    EXPECT_EQ(peer[0], expected);
}

TEST_F(FaxExtractTest, RefusesWhatItCannotCopyWhole) {
    std::vector<Row> rows;
    const auto page = CodedPage(1728, 1, 4, 3, &rows);
    const std::string src = Write("open.sff", sfftest::Document({page}, false));
    tPageList pages;
    EXPECT_FALSE(ReadSffPageIndex(src, pages));
    ASSERT_TRUE(pages);
    const std::string target = dir_ / "out.sff";
    // The index lists the page with its four lines, yet the copy is refused, because nothing
    // closes the page in the source.
    EXPECT_FALSE(ExtractSffPage(src, pages, 0, target)) << "the source ends before the page";
    // The target has been created by then and is left in place, so only the return value tells
    // whether the extraction worked.
    EXPECT_TRUE(fs::exists(target));
    // The remaining refusals in turn: a page behind the end of the list, a null list, a source
    // that does not exist, and a target in a folder that does not exist.
    EXPECT_FALSE(ExtractSffPage(src, pages, 1, target));
    EXPECT_FALSE(ExtractSffPage(src, tPageList{}, 0, target));
    EXPECT_FALSE(ExtractSffPage(dir_ / "missing.sff", pages, 0, target));
    EXPECT_FALSE(ExtractSffPage(src, pages, 0, (dir_.path() / "no" / "such" / "dir.sff").string()));
}

}  // namespace
