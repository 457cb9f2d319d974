// The printing progress window on the offscreen platform: its texts, and its abort button
// pressed while a fax prints.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPageSize>
#include <QPrinter>
#include <QPushButton>

#include <filesystem>

#include "Abortdlg.h"
#include "TestSupport.h"
#include "sff_test_builder.h"

using namespace tavrix::service;

namespace {

// QApplication keeps references to argc and argv for as long as it lives, so they stand at
// namespace scope and not inside App().
int argc = 1;
char arg0[] = "abortdlg_test";
char* argv[] = {arg0, nullptr};

// The one application of the process, made on the first call. Each test calls this before it
// builds a dialog, because a QWidget needs a QApplication to exist.
QApplication& App() {
    static QApplication app(argc, argv);
    return app;
}

// Presses the abort button as soon as the first page has been sent.
class PressingDialog : public TAbortDialog {
public:
    // The base class goes first, so the label shows page 1 before the click, and the abort falls
    // into the printing run itself.
    void SetPageNumber(int32_t N) override {
        TAbortDialog::SetPageNumber(N);
        pages.push_back(N);
        if (N == 1) Button1->click();
    }
    std::vector<int32_t> pages;
};

TEST(AbortDialog, ShowsItsTexts) {
    App();
    TAbortDialog d;
    EXPECT_EQ(d.windowTitle(), "ISDNPagoraer-Drucken");
    EXPECT_EQ(d.size(), QSize(324, 194));
    EXPECT_EQ(d.Label1->text(), "Drucke Seite ");
    EXPECT_EQ(d.Label2->text(), "vom Dokument");
    EXPECT_EQ(d.Label3->text(), "auf");
    EXPECT_EQ(d.Label4->text(), "0");
    EXPECT_EQ(d.Button1->text(), "&Abbruch");
    EXPECT_TRUE(d.Button1->isDefault());
    d.SetPageNumber(12);
    d.SetLabel5Text("fax1.sff");
    d.SetLabel6Text("Laser");
    EXPECT_EQ(d.Label4->text(), "12");
    EXPECT_EQ(d.Label5->text(), "fax1.sff");
    EXPECT_EQ(d.Label6->text(), "Laser");
    EXPECT_EQ(d.PageNumber, 12);
    EXPECT_EQ(d.DocumentName, "fax1.sff");
    EXPECT_EQ(d.PrinterName, "Laser");
    // Aborted is set by hand, so that the check below sees ShowProgress clear it and not just its
    // initial value.
    d.Aborted = true;
    d.ShowProgress(nullptr);
    EXPECT_FALSE(d.Aborted) << "showing resets the abort";
    d.HideProgress();
}

TEST(AbortDialog, AbortBetweenPagesEndsThePrint) {
    App();
    tavrix::runtime::test::TempDir dir;
    sfftest::Page page;
    // The document repeats this page three times, so two pages are still to come when the click on
    // page 1 takes effect.
    for (int i = 0; i < 50; ++i) page.records.push_back(sfftest::Coded(sfftest::Code(sfftest::Pattern(1728, i))));
    const std::string file = dir / "fax1.sff";
    sfftest::Write(file, sfftest::Document({page, page, page}));

    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(dir / "out.pdf"));
    printer.setPageSize(QPageSize(QPageSize::A4));
    // Declared before fp, which holds only a plain pointer to the dialog and must not outlive it.
    PressingDialog dialog;
    tFaxPrint fp(&printer);
    fp.Abort_Dialog = true;
    fp.Progress = &dialog;
    ASSERT_TRUE(fp.LoadFile(file));
    EXPECT_EQ(fp.PrintAll(), PrintAborted);
    // Pages 2 and 3 were not even announced to the window.
    EXPECT_EQ(dialog.pages, std::vector<int32_t>{1});
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.DocumentName, file);
    // An aborted job must leave no partly written PDF behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "out.pdf"));
}

}  // namespace
