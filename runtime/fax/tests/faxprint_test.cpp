// Fax printing into PDF files, read back with poppler's pdfinfo and pdftoppm. As in the
// service there is no GUI application: only the core application the printing makes itself.
#include <gtest/gtest.h>

#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>

#include <filesystem>

#include "FaxImagePrint.h"
#include "TestSupport.h"
#include "fax_tool_runner.h"
#include "sff_test_builder.h"

using namespace tavrix::service;
namespace fs = std::filesystem;

namespace {

// A grey image as pdftoppm writes it (P5, 8 bits).
struct Grey {
    int w = 0, h = 0;
    std::string px;
    // Takes fractions of the width and height, so a test doesn't depend on the exact pixel size.
    // The min keeps 1.0 on the last pixel. In an image 234 rows high, fy 0.05 gives 11.7 and so
    // row 11. The image must not be empty. The unsigned cast keeps white at 255 where char is
    // signed.
    int at(double fx, double fy) const {
        const int x = std::min(w - 1, static_cast<int>(fx * w)), y = std::min(h - 1, static_cast<int>(fy * h));
        return static_cast<unsigned char>(px[static_cast<size_t>(y) * w + x]);
    }
};

class FaxPrintTest : public ::testing::Test {
protected:
    // Runs before each test on a printer of its own, so a test that changes the margins afterwards
    // does not affect the others. With 10 mm margins on A4 (210 by 297 mm) the printable area is
    // 190 by 277 mm.
    void SetUp() override {
        printer_.setOutputFormat(QPrinter::PdfFormat);
        printer_.setOutputFileName(QString::fromStdString(pdf_));
        printer_.setPageSize(QPageSize(QPageSize::A4));
        printer_.setPageMargins(QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter);
        printer_.setResolution(300);
    }
    // A fine page of `rows` rows, all black or all white.
    static sfftest::Page Page(int rows, bool black) {
        sfftest::Page p;
        // The row is coded once and the result repeated, since all rows of the page are alike.
        const auto line = sfftest::Coded(sfftest::Code(sfftest::Row(1728, !black)));
        for (int i = 0; i < rows; ++i) p.records.push_back(line);
        return p;
    }
    std::string Fax(const std::string& name, const std::vector<sfftest::Page>& pages) {
        const std::string p = dir_ / name;
        sfftest::Write(p, sfftest::Document(pages));
        return p;
    }
    // Returns the rest of the line after "key:" without its leading blanks, so "Pages:    4" gives
    // "4". A missing key and an empty value both give an empty string. The status check is an
    // EXPECT because gtest's ASSERT macros need a function returning void.
    std::string Info(const std::string& key) {
        const auto r = faxtest::RunTool({"pdfinfo", pdf_}, dir_ / "pdfinfo.txt");
        EXPECT_EQ(r.status, 0) << r.output;
        const size_t at = r.output.find(key + ":");
        if (at == std::string::npos) return {};
        size_t b = r.output.find_first_not_of(' ', at + key.size() + 1);
        return r.output.substr(b, r.output.find('\n', b) - b);
    }
    int Pages() {
        const std::string s = Info("Pages");
        // -1 cannot be mistaken for a real page count when pdfinfo gave none.
        return s.empty() ? -1 : std::stoi(s);
    }
    // Renders one page, counted from 1, at 20 dpi, which makes A4 about 165 by 234 pixels. With
    // -singlefile pdftoppm adds no page number to the name, so the result is exactly prefix +
    // ".pgm".
    Grey Render(int page) {
        const std::string prefix = dir_ / ("page" + std::to_string(page));
        const auto r = faxtest::RunTool({"pdftoppm", "-gray", "-r", "20", "-f", std::to_string(page), "-l",
                                         std::to_string(page), "-singlefile", pdf_, prefix},
                                        dir_ / "pdftoppm.txt");
        EXPECT_EQ(r.status, 0) << r.output;
        const std::string f = tavrix::runtime::test::ReadFile(prefix + ".pgm");
        Grey g;
        size_t pos = 0;
        auto token = [&] {
            std::string t;
            while (pos < f.size() && isspace(static_cast<unsigned char>(f[pos]))) ++pos;
            while (pos < f.size() && !isspace(static_cast<unsigned char>(f[pos]))) t += f[pos++];
            return t;
        };
        // Anything without a P5 header comes back as the 0 by 0 image, which callers must not
        // sample.
        if (token() != "P5") return g;
        g.w = std::stoi(token());
        g.h = std::stoi(token());
        // The maximum grey value is read only to get past it. Exactly one whitespace byte then
        // separates the header from the pixels; skipping more would swallow pixels whose value
        // happens to be 10 or 32.
        token();
        ++pos;
        g.px = f.substr(pos);
        return g;
    }

    static QPrinter* MakePrinter() {
        EnsurePrintApplication();
        return new QPrinter(QPrinter::HighResolution);
    }

    // The order of these members matters: pdf_ is built from dir_, and printer_ refers to what
    // owned_ holds. Destruction runs backwards, so the printer is gone before the directory.
    tavrix::runtime::test::TempDir dir_;
    std::string pdf_ = dir_ / "out.pdf";
    std::unique_ptr<QPrinter> owned_{MakePrinter()};
    QPrinter& printer_ = *owned_;
};

TEST_F(FaxPrintTest, TallPagesSplitOverPrinterPagesFromTheTopEdge) {
    tFaxPrint fp(&printer_);
    const int rpp = fp.RowsPerPage(1728);
    ASSERT_GT(rpp, 1000);
    // With 3000 rows per page these would be 1000, 4500 and 750 rows: one sheet, two sheets (3000
    // + 1500) and one sheet, hence the 4 pages expected below.
    const std::string file = Fax("fax1.sff", {Page(rpp / 3, true), Page(rpp * 3 / 2, true), Page(rpp / 4, true)});
    ASSERT_TRUE(fp.LoadFile(file));
    EXPECT_EQ(fp.PageCount, 3);
    ASSERT_EQ(fp.PrintAll(), 0);
    EXPECT_EQ(Pages(), 4);
    EXPECT_EQ(Info("Title"), "SFF Print (fax1.sff)");

    // Margins are 10 mm of 297: the printable area runs from about 3.4 % to 96.6 %.
    const Grey full = Render(2), rest = Render(3), first = Render(1);
    ASSERT_GT(full.h, 0);
    for (double y : {0.05, 0.5, 0.95}) EXPECT_LT(full.at(0.5, y), 64) << y;
    // Half a page of rows is left for this sheet. It ends at about 3.4 + 93.2 / 2 = 50 % of the
    // height, so 0.45 is black and 0.55 white.
    EXPECT_LT(rest.at(0.5, 0.05), 64);
    EXPECT_LT(rest.at(0.5, 0.45), 64);
    EXPECT_GT(rest.at(0.5, 0.55), 192);
    EXPECT_GT(rest.at(0.5, 0.9), 192);
    // A third of a page from the top edge.
    EXPECT_LT(first.at(0.5, 0.3), 64);
    // The strip ends at about 3.4 + 93.2 / 3 = 34.5 %, between the two samples.
    EXPECT_GT(first.at(0.5, 0.4), 192);
    EXPECT_GT(full.at(0.5, 0.01), 192) << "the margin stays white";
}

TEST_F(FaxPrintTest, PageOfExactlyRowsPerPageTakesOnePrinterPage) {
    tFaxPrint fp(&printer_);
    fp.JobTitle = "TavrixService";
    ASSERT_TRUE(fp.LoadFile(Fax("exact.sff", {Page(fp.RowsPerPage(1728), true)})));
    ASSERT_EQ(fp.PrintAll(), 0);
    EXPECT_EQ(Pages(), 1);
    EXPECT_EQ(Info("Title"), "TavrixService (exact.sff)");
    // 0.95 lies just above the bottom margin, so the last rows did reach this sheet.
    EXPECT_LT(Render(1).at(0.5, 0.95), 64);
}

TEST_F(FaxPrintTest, NonSffFilePrintsNothing) {
    const std::string other = dir_ / "note.txt";
    sfftest::Write(other, {'h', 'e', 'l', 'l', 'o'});
    tFaxPrint fp(&printer_);
    EXPECT_FALSE(fp.LoadFile(other));
    EXPECT_EQ(fp.PageCount, 0);
    // A result of 0 does not mean that paper came out; the missing PDF is what proves that nothing
    // was printed.
    EXPECT_EQ(fp.PrintAll(), 0);
    EXPECT_FALSE(fs::exists(pdf_));
}

TEST_F(FaxPrintTest, APageWithoutADecodableLineIsSkippedAndTheOthersPrint) {
    // The second page holds only undecodable lines: it has rows in the index but none to print.
    sfftest::Page broken;
    for (int i = 0; i < 10; ++i) broken.records.push_back(sfftest::Coded({0xFF, 0xFF, 0xFF}));
    tFaxPrint fp(&printer_);
    ASSERT_TRUE(fp.LoadFile(Fax("bad.sff", {Page(100, true), broken, Page(100, false)})));
    EXPECT_EQ(fp.PageCount, 3);
    ASSERT_EQ(fp.PrintAll(), 0);
    EXPECT_EQ(Pages(), 2) << "no empty sheet for the skipped page";
    // 0.04 lies just below the top margin of 3.4 %, inside the short strip that 100 rows make.
    EXPECT_LT(Render(1).at(0.5, 0.04), 64);   // the black page
    EXPECT_GT(Render(2).at(0.5, 0.04), 192);  // the white one, on the next sheet
}

TEST_F(FaxPrintTest, OnlyUndecodablePagesPrintNothing) {
    sfftest::Page broken;
    for (int i = 0; i < 10; ++i) broken.records.push_back(sfftest::Coded({0xFF, 0xFF, 0xFF}));
    tFaxPrint fp(&printer_);
    ASSERT_TRUE(fp.LoadFile(Fax("bad.sff", {broken, broken})));
    EXPECT_EQ(fp.PrintAll(), 0);
    EXPECT_FALSE(fs::exists(pdf_)) << "no empty document comes out";
}

TEST_F(FaxPrintTest, NoPrintableWidthPrintsNothing) {
    // The side margins add up to 210 mm, the whole width of A4, which leaves a printable width of
    // 0. This case has its own result, PrintNothing, unlike pages without a decodable line, which
    // give 0.
    printer_.setPageMargins(QMarginsF(105, 10, 105, 10), QPageLayout::Millimeter);
    tFaxPrint fp(&printer_);
    ASSERT_TRUE(fp.LoadFile(Fax("narrow.sff", {Page(10, true)})));
    EXPECT_EQ(fp.RowsPerPage(1728), 0);
    EXPECT_EQ(fp.PrintAll(), PrintNothing);
    EXPECT_FALSE(fs::exists(pdf_));
}

}  // namespace
