// The viewer's printing into PDF files: the print command with a scripted print dialog, the
// printer set-up, print mode, and the progress window; read back with pdfinfo and pdftoppm.
#include <gtest/gtest.h>

#include <QtGui/QPageLayout>
#include <QtGui/QPageSize>
#include <QtPrintSupport/QPrinter>
#include <QtTest/QTest>
#include <QtWidgets/QPushButton>

#include <filesystem>
#include <functional>

#include "Abortdlg.h"
#include "FaxImagePrint.h"
#include "GuiTestApp.h"
#include "MessageSink.h"
#include "Pagora.h"
#include "Pamain.h"
#include "PagoraFixtures.h"
#include "TestSupport.h"
#include "fax_tool_runner.h"
#include "tavrix/platform/Registry.h"

using namespace tavrix;
using namespace tavrix::pagora;
using namespace tavrix::pagora::test;
namespace fs = std::filesystem;

namespace {

// The real progress window, remembering the page numbers it showed; a hook runs on each.
class RecordingProgress : public service::TAbortDialog {
public:
    // The base call runs first, and the number is recorded before the hook, so a hook that aborts
    // or changes the printer still leaves its own page in shown.
    void SetPageNumber(int32_t N) override {
        TAbortDialog::SetPageNumber(N);
        shown.push_back(N);
        if (onPage) onPage(N);
    }
    std::vector<int32_t> shown;
    std::function<void(int32_t)> onPage;
};

class Printing : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("TAVRIX_REGISTRY", (dir_ / "machine.db").c_str(), 1);
        ::setenv("TAVRIX_USER_REGISTRY", (dir_ / "user.db").c_str(), 1);
        // The reset comes after both variables point into this test's own temporary folder, so the
        // registry is not left on paths set by an earlier test.
        platform::Registry::reset();
        ToPdf(pdf_);
        printer_.setPageSize(QPageSize(QPageSize::A4));
        printer_.setPageMargins(QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter);
        // A4 is 210 mm wide, so 10 mm margins leave 190 mm, which is about 748 dots at 100 dpi.
        printer_.setResolution(100);
        print_.Printer = &printer_;
        print_.Progress = &progress_;
        // The scripted dialog reads copies_ and choice_ through this when it is called, so a test
        // may set them after SetUp has run. It also records what it was offered.
        print_.Dialog = [this](QPrinter& p, int pageCount, int currentPage, QWidget*) -> std::optional<PrintChoice> {
            offered_ = {pageCount, currentPage};
            p.setCopyCount(copies_);
            return choice_;
        };
    }
    void TearDown() override { platform::Registry::reset(); }

    void ToPdf(const std::string& file) {
        printer_.setOutputFormat(QPrinter::PdfFormat);
        printer_.setOutputFileName(QString::fromStdString(file));
    }
    std::string Fax(const std::string& name, int pages, bool end = true) {
        std::vector<sfftest::Page> p;
        // Page i is built from MarkedRows(40 + i), so a three-page fax uses 40, 41 and 42.
        for (int i = 0; i < pages; ++i) p.push_back(PageOf(MarkedRows(40 + i)));
        return WriteSff(dir_ / name, p, end);
    }
    int PdfPages(const std::string& file) {
        const auto r = faxtest::RunTool({"pdfinfo", file}, dir_ / "pdfinfo.txt");
        EXPECT_EQ(r.status, 0) << r.output;
        const size_t at = r.output.find("Pages:");
        // The offset 6 skips the text "Pages:", and stoi skips the blanks after it. Output without
        // that line gives -1, which equals no expected count.
        return at == std::string::npos ? -1 : std::stoi(r.output.substr(at + 6));
    }
    // Whether the sheet has a dark pixel (the fax's black corner mark).
    bool SheetHasInk(const std::string& file, int page) {
        const std::string prefix = dir_ / ("sheet" + std::to_string(page));
        // The same number for -f and -l renders one sheet, and -singlefile keeps the page number
        // out of the output name, so the result is exactly prefix plus ".pgm".
        const auto r = faxtest::RunTool({"pdftoppm", "-gray", "-r", "150", "-f", std::to_string(page), "-l",
                                         std::to_string(page), "-singlefile", file, prefix},
                                        dir_ / "pdftoppm.txt");
        EXPECT_EQ(r.status, 0) << r.output;
        const std::string pgm = runtime::test::ReadFile(prefix + ".pgm");
        // Past the header "P5\n<w> <h>\n255\n".
        size_t pos = 0;
        // The loop still advances once after the third newline, so pos then stands on the first
        // pixel byte. A file that ends earlier has no pixels to test and gives false.
        for (int lines = 0; lines < 3 && pos < pgm.size(); ++pos)
            if (pgm[pos] == '\n') ++lines;
        for (; pos < pgm.size(); ++pos)
            if (static_cast<unsigned char>(pgm[pos]) < 128) return true;
        return false;
    }

    // Qt's printers and widgets need the application made first.
    static bool AppFirst() {
        gui::test::App();
        return true;
    }

    // Members are initialised in the order of declaration, so this one must stay ahead of printer_
    // and progress_, and dir_ ahead of pdf_, which is built from it.
    bool app_ = AppFirst();
    runtime::test::TempDir dir_;
    std::string pdf_ = dir_ / "out.pdf";
    QPrinter printer_{QPrinter::HighResolution};
    RecordingProgress progress_;
    PrintServices print_;
    // The default choice prints the whole fax, while nullopt stands for a cancelled dialog.
    std::optional<PrintChoice> choice_ = PrintChoice{};
    // The value -1 cannot be mistaken for a page count or page index passed to the dialog.
    std::pair<int, int> offered_{-1, -1};
    int copies_ = 1;
};

TEST_F(Printing, RangeTwoToThreePrintsTwoSheetsWithInk) {
    choice_ = PrintChoice{true, 2, 3};
    PrintCommand(Fax("three.sff", 3), 3, 1, print_, nullptr);
    EXPECT_EQ(offered_, std::make_pair(3, 1));
    // Progress counts in fax pages, 2 and 3, while the same pages are sheets 1 and 2 of the PDF.
    EXPECT_EQ(progress_.shown, (std::vector<int32_t>{2, 3}));
    ASSERT_EQ(PdfPages(pdf_), 2);
    EXPECT_TRUE(SheetHasInk(pdf_, 1));
    EXPECT_TRUE(SheetHasInk(pdf_, 2));
    EXPECT_FALSE(progress_.isVisible());
}

TEST_F(Printing, BackwardRangePrintsNoFaxPage) {
    choice_ = PrintChoice{true, 3, 2};
    PrintCommand(Fax("three.sff", 3), 3, 0, print_, nullptr);
    EXPECT_TRUE(progress_.shown.empty());
    // Either no file or a file with a blank first sheet is accepted here.
    if (fs::exists(pdf_)) {
        EXPECT_FALSE(SheetHasInk(pdf_, 1));
    }
    EXPECT_FALSE(progress_.isVisible());
}

TEST_F(Printing, RangeOutsideTheFileOrCancelledPrintsNothing) {
    const std::string fax = Fax("three.sff", 3);
    // The range 2 to 4 overruns a three-page fax and is refused whole, not cut down to 2 to 3.
    choice_ = PrintChoice{true, 2, 4};
    PrintCommand(fax, 3, 0, print_, nullptr);
    choice_ = std::nullopt;
    PrintCommand(fax, 3, 0, print_, nullptr);
    EXPECT_TRUE(progress_.shown.empty());
    EXPECT_FALSE(fs::exists(pdf_));
}

TEST_F(Printing, AllPagesWithCopiesEndWithOneCopy) {
    copies_ = 3;
    PrintCommand(Fax("three.sff", 3), 3, 2, print_, nullptr);
    EXPECT_EQ(progress_.shown, (std::vector<int32_t>{1, 2, 3}));
    // Three copies of three pages still give 3 PDF pages, not 9, and the count set by the dialog
    // is back at 1 afterwards.
    EXPECT_EQ(PdfPages(pdf_), 3);
    EXPECT_EQ(printer_.copyCount(), 1);
}

TEST_F(Printing, AbortBeforeTheSecondPageLeavesNoPdf) {
    // The click is delivered inside SetPageNumber(1), so the abort is already known before page 2
    // would be announced.
    progress_.onPage = [this](int32_t n) {
        if (n == 1) QTest::mouseClick(progress_.Button1, Qt::LeftButton);
    };
    service::tFaxPrint fax(&printer_);
    fax.Abort_Dialog = true;
    fax.Progress = &progress_;
    ASSERT_TRUE(fax.LoadFile(Fax("five.sff", 5)));
    EXPECT_EQ(fax.PrintAll(), service::PrintAborted);
    EXPECT_EQ(progress_.shown, (std::vector<int32_t>{1}));
    EXPECT_FALSE(progress_.isVisible());
    EXPECT_FALSE(fs::exists(pdf_));
}

// Page 2 finds no printable width: the job is closed, the window hidden, and printing works again.
TEST_F(Printing, FailedPageEndsTheJobAndTheNextPrintWorks) {
    progress_.onPage = [this](int32_t n) {
        // Margins of 105 mm on both sides use up the full 210 mm of A4. Changing them at page 2
        // lets page 1 go through first.
        if (n == 2) printer_.setPageMargins(QMarginsF(105, 10, 105, 10), QPageLayout::Millimeter);
    };
    service::tFaxPrint fax(&printer_);
    fax.Abort_Dialog = true;
    fax.Progress = &progress_;
    ASSERT_TRUE(fax.LoadFile(Fax("three.sff", 3)));
    EXPECT_EQ(fax.PrintAll(), service::PrintNothing);
    EXPECT_FALSE(progress_.isVisible());
    EXPECT_FALSE(fs::exists(pdf_));

    // The hook must go before the second run, or page 2 would set the wide margins again. The same
    // fax object prints again without a new LoadFile.
    progress_.onPage = nullptr;
    printer_.setPageMargins(QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter);
    EXPECT_EQ(fax.PrintAll(), 0);
    EXPECT_EQ(PdfPages(pdf_), 3);
}

TEST_F(Printing, IncompleteIndexPrintsThePagesFound) {
    const std::string fax = Fax("cut.sff", 2, false);
    PrintCommand(fax, 2, 0, print_, nullptr);
    EXPECT_EQ(PdfPages(pdf_), 2);
}

TEST_F(Printing, PrintModeWarnsOfAnIncompleteFileAndPrintsItWhole) {
    gui::ScriptedMessageSink sink;
    PrintFaxFile(Fax("cut.sff", 2, false), print_, sink, nullptr);
    // Exactly one message is expected, and both pages are printed all the same.
    EXPECT_EQ(sink.shown().size(), 1u);
    EXPECT_EQ(PdfPages(pdf_), 2);
}

TEST_F(Printing, MainWindowPrintsOnThePrinterChosenInSetup) {
    const std::string chosen = dir_ / "chosen.pdf";
    // Only the set-up changes the output file. The print dialog leaves it alone, so pages in
    // chosen.pdf show that the print command used the printer that the set-up had changed.
    print_.Setup = [&](QPrinter& p, int, int, QWidget*) -> std::optional<PrintChoice> {
        p.setOutputFileName(QString::fromStdString(chosen));
        return PrintChoice{};
    };
    MainFormServices services;
    gui::ScriptedMessageSink sink;
    services.Sink = &sink;
    services.Printing = print_;
    // The form is declared after services and sink and is therefore destroyed before them, which
    // keeps the sink pointer valid for as long as the form lives.
    TPAMainForm form(ParseCommandLine({Fax("three.sff", 3)}), services);
    form.show();
    form.DruckerEinrichtenItem->trigger();
    form.DruckenItem->trigger();
    EXPECT_EQ(PdfPages(chosen), 3);
    EXPECT_FALSE(fs::exists(pdf_));
}

}  // namespace
