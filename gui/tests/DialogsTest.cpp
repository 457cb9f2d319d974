// The trace, search, about, splash and tip dialogs driven with QTest.
#include <gtest/gtest.h>

#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>

#include <filesystem>

#include "FindDlg.h"
#include "GuiTestApp.h"
#include "MessageSink.h"
#include "SplashForm.h"
#include "SystemErrors.h"
#include "TempFolder.h"
#include "Tips.h"
#include "TraceCommands.h"
#include "TraceStartDlg.h"
#include "TraceStopDlg.h"
#include "Txueber.h"
#include "tavrix/platform/Registry.h"
#include "txRecDef.h"
#include "txReg.h"

namespace tavrix::gui {
namespace {

using test::ReadBytes;
using test::TempFolder;
using test::WriteBytes;

// Gives each test a fresh temporary folder and points the registry and secrets files into it, so a
// test does not work on the real settings. The registry is reset after the variables are set and
// again in TearDown, while the folder still exists, so that state from one test's files does not
// carry over into the next.
class Dialogs : public ::testing::Test {
protected:
    TempFolder dir;
    ScriptedMessageSink sink;
    void SetUp() override {
        test::App();
        ::setenv("TAVRIX_REGISTRY", (dir / "machine.db").c_str(), 1);
        ::setenv("TAVRIX_USER_REGISTRY", (dir / "user.db").c_str(), 1);
        ::setenv("TAVRIX_SECRETS", (dir / "secrets.db").c_str(), 1);
        platform::Registry::reset();
    }
    void TearDown() override { platform::Registry::reset(); }
    QString TracePath() const { return QString::fromStdString(dir / "tracesdk.txt"); }
};

// ---- Trace start --------------------------------------------------------------------------

struct TraceCall {
    int32_t handle;
    uint32_t mask;
    std::string file;
    // Sampled during the call, which lets a test tell whether the old trace was deleted before or
    // after the library started.
    bool fileExisted;
};

// Replaces the trace library and the indicator by recorders. A test runs TraceLocally::Start with
// a runner from Press, which plays the user inside the dialog, then looks at calls, indicator and
// the file. The recorders capture this fixture, so a TraceLocally must not outlive it.
class TraceStart : public Dialogs {
protected:
    std::vector<TraceCall> calls;
    std::vector<bool> indicator;
    TraceLocally Local(bool libraryLoaded = true) {
        TraceLocally t;
        t.path = TracePath();
        if (libraryLoaded)
            t.trace = [this](int32_t h, uint32_t m, const char* f) {
                calls.push_back({h, m, f ? f : "<none>", std::filesystem::exists(dir / "tracesdk.txt")});
                return 0;
            };
        t.indicator = [this](bool on) { indicator.push_back(on); };
        return t;
    }
    // Types text into the flags and presses the button the test names.
    static DialogRunner Press(const QString& text, QPushButton* TTraceStartDlg::*button, QString* shownFlags = nullptr,
                              QString* shownPath = nullptr) {
        // Captures by copy because the runner is called after Press has returned. The shownFlags
        // and shownPath targets stay the test's own variables and must live until Start returns.
        return [=](QDialog& d) {
            auto& dlg = static_cast<TTraceStartDlg&>(d);
            dlg.show();
            if (shownFlags) *shownFlags = dlg.TraceEdit->text();
            if (shownPath) *shownPath = dlg.TraceLabel->text();
            // A null QString leaves the preset flags untouched; an empty one would clear them.
            if (!text.isNull()) {
                // keyClicks inserts at the cursor, so the preset has to go first.
                dlg.TraceEdit->clear();
                QTest::keyClicks(dlg.TraceEdit, text);
            }
            QTest::mouseClick(dlg.*button, Qt::LeftButton);
            // Holds for refused input too: "abc" leads to a message, yet the dialog is closed.
            EXPECT_FALSE(dlg.isVisible());
            return dlg.result();
        };
    }
};

// The preset 127 appears as $007F, and typed $00FF comes back as 255, so a leading $ marks
// hexadecimal in both directions. Button4 keeps the existing trace text.
TEST_F(TraceStart, ShowsTheMaskAndAppendsWithTheNewMask) {
    WriteBytes(dir / "tracesdk.txt", "old trace\r\n");
    int32_t mask = 127;
    bool running = false;
    QString flags, path;
    Local().Start(mask, running, sink, Press(QStringLiteral("$00FF"), &TTraceStartDlg::Button4, &flags, &path), nullptr);
    EXPECT_EQ(flags, QStringLiteral("$007F"));
    EXPECT_EQ(path, TracePath());
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].handle, 0);
    EXPECT_EQ(calls[0].mask, 255u);
    EXPECT_EQ(calls[0].file, dir / "tracesdk.txt");
    EXPECT_EQ(ReadBytes(dir / "tracesdk.txt"), "old trace\r\n");  // kept
    EXPECT_EQ(mask, 255);
    EXPECT_TRUE(running);
    EXPECT_EQ(indicator, std::vector<bool>{true});
}

// Button3 differs from Button4 in removing the file before the library is called. Text without $
// is read as decimal, so 300 arrives as 300.
TEST_F(TraceStart, NewFileDeletesTheOldTraceFirst) {
    WriteBytes(dir / "tracesdk.txt", "old trace\r\n");
    int32_t mask = 127;
    bool running = false;
    Local().Start(mask, running, sink, Press(QStringLiteral("300"), &TTraceStartDlg::Button3), nullptr);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_FALSE(calls[0].fileExisted);
    EXPECT_EQ(calls[0].mask, 300u);
    EXPECT_EQ(mask, 300);
    EXPECT_TRUE(running);
}

// Both ways out must leave the mask, the running state and the trace file as they were; they
// differ in the message, which appears just for the text that is no number.
TEST_F(TraceStart, NoNumberOrCancelStartsNothing) {
    struct Case {
        const char* what;
        QString text;
        QPushButton* TTraceStartDlg::*button;
        size_t messages;
    };
    const Case cases[] = {
        {"no number", QStringLiteral("abc"), &TTraceStartDlg::Button4, 1},
        {"cancel", QStringLiteral("$00FF"), &TTraceStartDlg::Button1, 0},
    };
    for (const Case& c : cases) {
        WriteBytes(dir / "tracesdk.txt", "old");
        int32_t mask = 127;
        bool running = false;
        ScriptedMessageSink messages;
        Local().Start(mask, running, messages, Press(c.text, c.button), nullptr);
        EXPECT_TRUE(calls.empty()) << c.what;
        EXPECT_EQ(mask, 127) << c.what;
        EXPECT_FALSE(running) << c.what;
        EXPECT_EQ(ReadBytes(dir / "tracesdk.txt"), "old") << c.what;
        ASSERT_EQ(messages.shown().size(), c.messages) << c.what;
        if (c.messages) {
            EXPECT_EQ(messages.shown()[0].text, "'abc' ist kein g\xFCltiger Integerwert");
        }
    }
}

// With no library to call, Start still sets running and lights the indicator. The null QString
// leaves 127 in the field, so the mask comes back unchanged.
TEST_F(TraceStart, WithoutTheLibraryTheStateStillTurnsOn) {
    int32_t mask = 127;
    bool running = false;
    Local(false).Start(mask, running, sink, Press(QString(), &TTraceStartDlg::Button4), nullptr);
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(running);
    EXPECT_EQ(mask, 127);
    EXPECT_EQ(indicator, std::vector<bool>{true});
}

// ---- Trace stop ---------------------------------------------------------------------------

class TraceStop : public TraceStart {
protected:
    std::vector<std::vector<std::string>> launched;
    TraceLocally LocalWithLauncher() {
        TraceLocally t = Local();
        t.launcher = [this](const std::vector<std::string>& argv) {
            launched.push_back(argv);
            // Reports success with an invented process id, so no editor is really started.
            return LaunchResult{4711, {}};
        };
        return t;
    }
    // Fills the fields and closes with "Ok"; checks the library was stopped before the dialog.
    DialogRunner Fill(const QString& phone, const QString& email, const QString& memo, bool view = false) {
        return [=, this](QDialog& d) {
            auto& dlg = static_cast<TTraceStopDlg&>(d);
            EXPECT_EQ(calls.size(), 1u);  // stopped first
            dlg.show();
            EXPECT_EQ(dlg.focusWidget(), dlg.TelefonEdit);
            EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Trace beenden"));
            QTest::keyClicks(dlg.TelefonEdit, phone);
            QTest::keyClicks(dlg.EmailEdit, email);
            dlg.ProblemMemo->setPlainText(memo);
            if (view) QTest::mouseClick(dlg.Button2, Qt::LeftButton);
            QTest::mouseClick(dlg.Button1, Qt::LeftButton);
            return dlg.result();
        };
    }
};

// Stopping reaches the library as a call with mask 0 and a null file name. The expected file is
// the old text, a blank line and 42 dashes; empty fields add no "Telefon", "Email" or "Problem"
// line.
TEST_F(TraceStop, EmptyFieldsAppendOnlyTheBlankAndTheDashLine) {
    WriteBytes(dir / "tracesdk.txt", "trace\r\n");
    bool running = true;
    LocalWithLauncher().Stop(QStringLiteral("mousepad"), running, sink, Fill({}, {}, {}), nullptr);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].mask, 0u);
    EXPECT_EQ(calls[0].file, "<none>");
    EXPECT_EQ(ReadBytes(dir / "tracesdk.txt"), "trace\r\n\r\n" + std::string(42, '-') + "\r\n");
    EXPECT_FALSE(running);
    EXPECT_EQ(indicator, std::vector<bool>{false});
    EXPECT_TRUE(sink.shown().empty());
}

// Each memo line gets its own "Problem: " prefix, the colon within the second line is kept, and
// the final newline yields no fourth entry. Notes follow the blank line in the order phone, mail,
// problem.
TEST_F(TraceStop, NotesAreAppendedInOrderAndAnsehenOpensTheEditor) {
    WriteBytes(dir / "tracesdk.txt", "trace\r\n");
    bool running = true;
    // The space and the quotes show that the editor path travels as one argument, with no
    // splitting or unquoting.
    const QString editor = QStringLiteral("/opt/my editor/\"ed\"");
    LocalWithLauncher().Stop(editor, running, sink,
                             Fill(QStringLiteral("0301 1234"), QStringLiteral("a@b.de"),
                                  QString::fromUtf8("erste Zeile\nzweite: Ansage fehlt\ndritte Zeile\n"), true),
                             nullptr);
    EXPECT_EQ(ReadBytes(dir / "tracesdk.txt"),
              "trace\r\n\r\nTelefon: 0301 1234\r\nEmail: a@b.de\r\nProblem: erste Zeile\r\n"
              "Problem: zweite: Ansage fehlt\r\nProblem: dritte Zeile\r\n" +
                  std::string(42, '-') + "\r\n");
    ASSERT_EQ(launched.size(), 1u);
    EXPECT_EQ(launched[0], (std::vector<std::string>{editor.toStdString(), dir / "tracesdk.txt"}));
}

// Appending must not create the file: its absence is reported as a warning and it is still absent
// afterwards. The trace counts as stopped all the same, so running ends up false.
TEST_F(TraceStop, NotesThatCannotBeAppendedAreReported) {
    bool running = true;  // no trace file: the library never wrote one
    LocalWithLauncher().Stop(QStringLiteral("mousepad"), running, sink,
                             Fill(QStringLiteral("0301 1234"), {}, {}), nullptr);
    ASSERT_EQ(sink.shown().size(), 1u);
    EXPECT_NE(sink.shown()[0].text.find(dir / "tracesdk.txt"), std::string::npos);
    EXPECT_NE(sink.shown()[0].text.find("\nDatei oder Ordner nicht vorhanden"), std::string::npos);
    EXPECT_EQ(sink.shown()[0].caption, "Warnung");
    EXPECT_EQ(sink.shown()[0].icon, MsgIcon::Warning);
    EXPECT_FALSE(running);
    EXPECT_FALSE(std::filesystem::exists(dir / "tracesdk.txt"));
}

// Two failures share one sink, hence the counts 1 and 2. The first dialog uses its default
// launcher on a path that does not exist and gets the system's reason; the second gets a failing
// launcher that gives no system error number.
TEST_F(TraceStop, EditorThatCannotStartIsReported) {
    TTraceStopDlg dlg(sink);
    dlg.Load(TracePath(), QStringLiteral("/nonexistent/editor"));
    dlg.show();
    QTest::mouseClick(dlg.Button2, Qt::LeftButton);
    ASSERT_EQ(sink.shown().size(), 1u);
    EXPECT_NE(sink.shown()[0].text.find("/nonexistent/editor"), std::string::npos);
    // The reason in German, as every box of the programs says it.
    EXPECT_NE(sink.shown()[0].text.find(GermanSystemError(ENOENT)), std::string::npos) << sink.shown()[0].text;
    EXPECT_TRUE(dlg.isVisible());

    // Nothing on the desktop opens the file.
    TTraceStopDlg desktop(sink, nullptr, [](const std::vector<std::string>&) {
        return LaunchResult{.pid = -1, .error = "no program", .errnum = 0};
    });
    desktop.Load(TracePath(), QStringLiteral("write"));
    QTest::mouseClick(desktop.Button2, Qt::LeftButton);
    ASSERT_EQ(sink.shown().size(), 2u);
    // The literal is split after \xf6 because the f's of "ffnet" are hex digits and would
    // otherwise join the escape.
    EXPECT_NE(sink.shown()[1].text.find("Kein Programm des Desktops \xf6" "ffnet die Datei"), std::string::npos)
        << sink.shown()[1].text;
}

// ---- Search -------------------------------------------------------------------------------

TEST_F(Dialogs, SearchDialogHasFocusInItsBoxAndKeepsItsList) {
    // One dialog instance is shown three times: the focus must return to the search box on the
    // second showing, and cancelling must leave the list as it was.
    TFindDlg dlg;
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Suchen..."));
    EXPECT_EQ(dlg.OKBtn->text(), QStringLiteral("&Suchen"));
    EXPECT_TRUE(dlg.OKBtn->isDefault());
    EXPECT_EQ(dlg.CancelBtn->text(), QStringLiteral("Abbrechen"));
    dlg.SearchComboBox->insertItem(0, QStringLiteral("Ansage"));
    dlg.SearchComboBox->insertItem(0, QString::fromUtf8("Begrüßung"));
    for (int round = 0; round < 2; ++round) {
        dlg.show();
        QWidget* focus = dlg.focusWidget();
        EXPECT_TRUE(focus == dlg.SearchComboBox || focus == dlg.SearchComboBox->lineEdit()) << round;
        QTest::keyClick(dlg.CancelBtn, Qt::Key_Space);
        EXPECT_EQ(dlg.result(), QDialog::Rejected);
        EXPECT_EQ(dlg.SearchComboBox->count(), 2) << round;
        EXPECT_EQ(dlg.SearchComboBox->itemText(0), QString::fromUtf8("Begrüßung"));
    }
    dlg.show();
    QTest::keyClick(dlg.OKBtn, Qt::Key_Space);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
}

// ---- About box and splash -----------------------------------------------------------------

QImage Pattern(int w, int h) {
    // The colour depends on both coordinates, so a shifted or scaled picture is noticed: pixel
    // (10, 20) is red 10, green 20, blue 10*7 + 20*3 = 130.
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img.setPixel(x, y, qRgb(x % 256, y % 256, (x * 7 + y * 3) % 256));
    return img;
}

TEST_F(Dialogs, AboutBoxHasItsDesignSizeAndBuildText) {
    TAboutBox box;
    EXPECT_EQ(box.windowTitle(), QString::fromUtf8("Informationen über Tavrix III"));
    EXPECT_EQ(box.size(), QSize(520, 316));
    EXPECT_EQ(box.Label5->text(), QStringLiteral("Ok"));
    box.show();
    EXPECT_EQ(box.Label12->text(), QStringLiteral("Build  ") + QString::fromStdString(runtime::GetExeFileVersion()));
}

// Places a 400 x 250 picture and six layout values, then checks sizes and positions, that the
// picture is visible under the Ok area, and that a click there accepts the box.
TEST_F(Dialogs, AboutBoxTakesTheBrandingPictureAndItsOkArea) {
    const QImage picture = Pattern(400, 250);
    ASSERT_TRUE(picture.save(QString::fromStdString(dir / "brand.png")));
    const runtime::TRegExt machine(platform::RegRoot::LocalMachine, runtime::CompanyKey);
    for (auto [name, value] : {std::pair{"okxpos", 10}, {"okypos", 20}, {"okwidth", 30}, {"okheight", 40},
                               {"mobuildxpos", 200}, {"mobuildypos", 230}})
        ASSERT_TRUE(machine.WriteInt("\\OEMDATA\\SDKINFO", name, value));
    TAboutBox box;
    const QPoint noticeAt = box.Label3->pos();
    ASSERT_TRUE(box.LoadBranding(QString::fromStdString(dir / "brand.png"), "\\OEMDATA\\SDKINFO"));
    EXPECT_EQ(box.size(), QSize(400, 250));
    EXPECT_EQ(box.Label4->geometry(), QRect(10, 20, 30, 40));
    EXPECT_EQ(box.Label12->pos(), QPoint(200, 230));
    EXPECT_EQ(box.Label3->pos(), noticeAt);  // not configured: stays
    box.show();
    const QImage shown = box.grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shown.size(), QSize(400, 250));
    // Samples every third pixel of the Ok area, x 10-39 and y 20-59. No text lies there, so a
    // match shows that the click widget paints nothing over the picture.
    for (int y = 20; y < 60; y += 3)
        for (int x = 10; x < 40; x += 3) ASSERT_EQ(shown.pixel(x, y), picture.pixel(x, y)) << x << "," << y;
    // The point is relative to Label4, so (15, 20) is the middle of its 30 x 40 area.
    QTest::mouseClick(box.Label4, Qt::LeftButton, {}, QPoint(15, 20));
    EXPECT_FALSE(box.isVisible());
    EXPECT_EQ(box.result(), QDialog::Accepted);
}

// monamexpos is stored as 5, yet OkAndBuild does not read it, so the maker label must stay where
// the design put it.
TEST_F(Dialogs, FaxViewerBrandingMovesOnlyOkAndBuild) {
    ASSERT_TRUE(Pattern(400, 250).save(QString::fromStdString(dir / "brand.png")));
    const runtime::TRegExt machine(platform::RegRoot::LocalMachine, runtime::CompanyKey);
    for (auto [name, value] : {std::pair{"okxpos", 10}, {"monamexpos", 5}, {"mobuildxpos", 7}})
        ASSERT_TRUE(machine.WriteInt("\\OEMDATA\\PAINFO", name, value));
    TAboutBox box;
    const QPoint makerAt = box.Label1->pos();
    ASSERT_TRUE(box.LoadBranding(QString::fromStdString(dir / "brand.png"), "\\OEMDATA\\PAINFO",
                                 TAboutBox::Layout::OkAndBuild));
    EXPECT_EQ(box.Label4->x(), 10);
    EXPECT_EQ(box.Label12->x(), 7);
    EXPECT_EQ(box.Label1->pos(), makerAt);
}

// Covers both early exits of LoadBranding: a readable file that is no image, and a file that is
// missing. Size and Ok area must stay at the design values after either.
TEST_F(Dialogs, AboutBoxKeepsItsDesignWhenThePictureCannotBeRead) {
    WriteBytes(dir / "broken.png", "no picture");
    TAboutBox box;
    const QRect ok = box.Label4->geometry();
    EXPECT_FALSE(box.LoadBranding(QString::fromStdString(dir / "broken.png"), "\\OEMDATA\\SDKINFO"));
    EXPECT_FALSE(box.LoadBranding(QString::fromStdString(dir / "missing.png"), "\\OEMDATA\\SDKINFO"));
    EXPECT_EQ(box.size(), QSize(520, 316));
    EXPECT_EQ(box.Label4->geometry(), ok);
}

// A failed LoadPicture must leave the size alone; a successful one makes the window as large as
// the picture, from 520 x 313 to 300 x 200.
TEST_F(Dialogs, SplashTakesItsPictureSizeAndStatusText) {
    TSplashForm splash;
    EXPECT_EQ(splash.size(), QSize(520, 313));
    ASSERT_TRUE(Pattern(300, 200).save(QString::fromStdString(dir / "splash.png")));
    EXPECT_FALSE(splash.LoadPicture(QString::fromStdString(dir / "none.png")));
    EXPECT_EQ(splash.size(), QSize(520, 313));
    ASSERT_TRUE(splash.LoadPicture(QString::fromStdString(dir / "splash.png")));
    EXPECT_EQ(splash.size(), QSize(300, 200));
    splash.SetStatus("Initialisiere Grafik");
    EXPECT_EQ(splash.StatusLabel->text(), QStringLiteral("Initialisiere Grafik"));
    splash.show();
    EXPECT_TRUE(splash.Label12->text().startsWith(QStringLiteral("Build  ")));
}

// ---- Tips ---------------------------------------------------------------------------------

// Runs the tip form: records what it showed, optionally ticks the box, closes with a button.
struct TipRun {
    bool tick = false;
    bool close = true;  // "&Schließen", else Escape
    QString shown;
    bool nextEnabled = false;
    QString caption;
    // The runner writes into this object, so the TipRun has to live until Execute returns. The
    // form is read before a button closes it.
    DialogRunner Runner() {
        return [this](QDialog& d) {
            auto& form = static_cast<TTipForm&>(d);
            form.show();
            shown = form.TipText->text();
            nextEnabled = form.Next->isEnabled();
            caption = form.windowTitle();
            if (tick) QTest::mouseClick(form.ShowAtStart, Qt::LeftButton);
            if (close)
                QTest::mouseClick(form.Ok, Qt::LeftButton);
            else
                QTest::keyClick(&form, Qt::Key_Escape);
            return form.result();
        };
    }
};

// Goes through no, one and two tips. Next is enabled once there is something else to pick, and
// with two tips either may come first, so both texts are accepted.
TEST_F(Dialogs, TipsShowTheirTextsOrTheNoTipText) {
    TTips tips;
    tips.Title = "SDK";
    TipRun run;
    EXPECT_TRUE(tips.Execute(nullptr, run.Runner()));
    EXPECT_EQ(run.shown, QString::fromUtf8("There is no tip... I´m not in the mude."));
    EXPECT_EQ(run.caption, QStringLiteral("SDK"));

    tips.Tips = {"nur ein Tip"};
    EXPECT_TRUE(tips.Execute(nullptr, run.Runner()));
    EXPECT_EQ(run.shown, QStringLiteral("nur ein Tip"));
    EXPECT_FALSE(run.nextEnabled);

    tips.Tips = {"eins", "zwei"};
    EXPECT_TRUE(tips.Execute(nullptr, run.Runner()));
    EXPECT_TRUE(run.nextEnabled);
    EXPECT_TRUE(run.shown == QStringLiteral("eins") || run.shown == QStringLiteral("zwei"));
}

// Execute returns true for the close button and false for Escape, independent of the tick. The box
// state is written back to ShowAtStart in both cases: the first run turns it on, the second click
// turns it off.
TEST_F(Dialogs, TickedBoxAndSchliessenReturnTrueAndShowAtStart) {
    TTips tips = MakeTips1();
    TipRun ticked;
    ticked.tick = true;
    EXPECT_TRUE(tips.Execute(nullptr, ticked.Runner()));
    EXPECT_TRUE(tips.ShowAtStart);
    EXPECT_EQ(tips.TipsCount(), 20);  // the form worked on its own copy

    TipRun escaped;  // ticked back off, then Escape
    escaped.tick = true;
    escaped.close = false;
    EXPECT_FALSE(tips.Execute(nullptr, escaped.Runner()));
    EXPECT_FALSE(tips.ShowAtStart);
}

// Checks just that each of ten clicks shows a text from the list; no change from one click to the
// next is demanded.
TEST_F(Dialogs, NextTipPicksAmongTheList) {
    TTipForm form;
    form.Tips = {"eins", "zwei", "drei"};
    form.show();
    for (int i = 0; i < 10; ++i) {
        QTest::mouseClick(form.Next, Qt::LeftButton);
        EXPECT_TRUE(QStringList({"eins", "zwei", "drei"}).contains(form.TipText->text()));
    }
    EXPECT_EQ(form.Ok->text(), QString::fromUtf8("&Schließen"));
    EXPECT_EQ(form.Next->text(), QString::fromUtf8("&Nächster Tip"));
}

}  // namespace
}  // namespace tavrix::gui
