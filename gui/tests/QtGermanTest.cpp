// Qt's own texts after the programs' start function: German standard buttons, print dialog
// and file dialog; without the catalogue the program goes on and the debug sink says why.
// A program of its own, so the catalogue never reaches the other kit tests.
#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <QtCore/QLibraryInfo>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTranslator>
#include <QtPrintSupport/QPrintDialog>
#include <QtPrintSupport/QPrinter>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

#include <cstdlib>
#include <string>

#include "GuiTestApp.h"
#include "QtGerman.h"
#include "tavrix/platform/Debug.h"

namespace tavrix::gui {
namespace {

// findChildren() searches all levels, so buttons inside a nested button box are found too. The
// texts keep their "&" for the shortcut letter, which the expected strings must therefore contain.
QStringList ButtonTexts(const QWidget& w) {
    QStringList texts;
    for (const QAbstractButton* b : w.findChildren<QAbstractButton*>()) texts << b->text();
    return texts;
}

// The catalogue is installed for one test and removed after it, whatever the order.
class GermanQt : public ::testing::Test {
protected:
    // The catalogue goes in before a test builds its widgets, because the texts are looked up when
    // a widget is made. A failed assertion here skips the test's body.
    void SetUp() override {
        test::App();
        translator_ = InstallGermanQtCatalogue(test::App());
        ASSERT_NE(translator_, nullptr) << "qt_de missing in " << QLibraryInfo::path(QLibraryInfo::TranslationsPath).toStdString();
    }
    void TearDown() override {
        // TearDown() runs even when SetUp() failed, and translator_ is null then. The fixture owns
        // the translator and deletes it once the application has let go of it.
        if (translator_) {
            QCoreApplication::removeTranslator(translator_);
            delete translator_;
        }
    }
    QTranslator* translator_ = nullptr;
};

TEST_F(GermanQt, StandardButtonsReadGerman) {
    QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Save);
    EXPECT_EQ(box.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Abbrechen"));
    EXPECT_EQ(box.button(QDialogButtonBox::Save)->text(), QStringLiteral("Speichern"));
}

TEST_F(GermanQt, PrintDialogReadsGerman) {
    QPrinter printer;
    QPrintDialog dlg(&printer);
    dlg.show();
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Drucken"));
    EXPECT_TRUE(ButtonTexts(dlg).contains(QStringLiteral("&Drucken"))) << ButtonTexts(dlg).join('|').toStdString();
    EXPECT_TRUE(ButtonTexts(dlg).contains(QStringLiteral("Abbrechen"))) << ButtonTexts(dlg).join('|').toStdString();
}

TEST_F(GermanQt, FileDialogReadsGerman) {
    QFileDialog dlg(nullptr, QStringLiteral("Fax öffnen"));
    // A native dialog would have no Qt child widgets for findChildren() to read.
    dlg.setOption(QFileDialog::DontUseNativeDialog);
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    dlg.show();
    const QStringList buttons = ButtonTexts(dlg);
    EXPECT_TRUE(buttons.contains(QStringLiteral("&Öffnen"))) << buttons.join('|').toStdString();
    EXPECT_TRUE(buttons.contains(QStringLiteral("Abbrechen"))) << buttons.join('|').toStdString();
    QStringList labels;
    for (const QLabel* l : dlg.findChildren<QLabel*>()) labels << l->text();
    EXPECT_TRUE(labels.contains(QStringLiteral("Datei&name:"))) << labels.join('|').toStdString();
}

// stderr into a pipe while the debug sink writes there.
class StderrCapture {
public:
    StderrCapture() {
        if (::pipe(fds_) != 0) return;
        // The duplicate keeps the real stderr reachable while descriptor 2 leads into the pipe;
        // the destructor puts it back from there.
        saved_ = ::dup(2);
        ::dup2(fds_[1], 2);
        ::close(fds_[1]);
        ::setenv("TAVRIX_DEBUG", "stderr", 1);
        // The reset comes last, so that a sink set up afterwards finds both the variable and the
        // redirected descriptor.
        platform::resetDebugSink();
    }
    ~StderrCapture() {
        ::dup2(saved_, 2);
        ::close(saved_);
        ::close(fds_[0]);
        ::unsetenv("TAVRIX_DEBUG");
        platform::resetDebugSink();
    }
    // Everything written so far (the sink writes whole lines before returning).
    std::string Written() {
        std::string out;
        char buf[512];
        pollfd p{fds_[0], POLLIN, 0};
        // A timeout of 0 ends the loop as soon as the pipe is empty. A plain read() would block
        // there, since descriptor 2 still holds the write end open and no end of file comes.
        while (::poll(&p, 1, 0) > 0) {
            const ssize_t n = ::read(fds_[0], buf, sizeof buf);
            if (n <= 0) break;
            out.append(buf, static_cast<size_t>(n));
        }
        return out;
    }

private:
    int fds_[2] = {-1, -1};
    int saved_ = -1;
};

TEST(GermanQtMissing, TheProgramGoesOnAndTheDebugSinkGetsOneLine) {
    test::App();
    // A fresh folder holds no catalogue, which makes the lookup fail whatever is installed on the
    // machine.
    QTemporaryDir empty;
    std::string written;
    {
        StderrCapture capture;
        EXPECT_EQ(InstallGermanQtCatalogue(test::App(), empty.path()), nullptr);
        // The text must be fetched inside the scope: the destructor closes the pipe, and stderr is
        // back in place for the checks below.
        written = capture.Written();
    }
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 1) << written;
    EXPECT_NE(written.find("qt6-translations-l10n"), std::string::npos) << written;
    // The English source text shows that no translator is active, neither from this call nor from
    // an earlier GermanQt test.
    QDialogButtonBox box(QDialogButtonBox::Cancel);
    EXPECT_EQ(box.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Cancel"));
}

}  // namespace
}  // namespace tavrix::gui
