// The designer's main window without a telephone exchange: texts, menus, the messages of the
// start, projects reopened at start and listed at exit, keys, wheel, tool-bar places, the
// general settings dialog and the hand-over from a second start.
#include <cstdio>
#include <fstream>
#include <QtCore/QProcess>
#include <QtCore/QTimer>
#include <QtNetwork/QLocalServer>
#include <QtNetwork/QLocalSocket>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMdiArea>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolBar>

#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeWidget>

#include <sys/stat.h>

#include <fstream>

#include "Codec.h"
#include "ControlBarPos.h"
#include "DLLDescriptions.h"
#include "TextLists.h"
#include "DiagrammWidget.h"
#include "ShellHarness.h"
#include "QtChildProcess.h"
#include "SingleInstance.h"
#include "TraceStartDlg.h"
#include "TxMdi.h"
#include "Txladen.h"
#include "txBrowsers.h"
#include "txdeveloDialogs.h"
#include "asrapi.h"
#include "HttpDlg.h"
#include "moRas.h"
#include "txAllgSDK.h"
#include "txSDKReg.h"
#include "EditorLauncher.h"
#include "Tips.h"
#include <QtWidgets/QCheckBox>

namespace tavrix::designer::test {
namespace {

using gui::U8;

// Adds a private runtime folder to the shared fixture, which maps zelo32.dll to a file that does
// not exist, so these tests run without lines. A test writes its settings and files first, then
// calls Start(). Where stored projects or hand-overs matter it calls FormShow() too, and Stop()
// where it wants to see what the exit wrote.
class Shell : public ShellFixture {
public:
    // The hand-over's socket in a runtime folder of the test's own.
    void OwnRuntimeFolder() {
        // Must run before SingleInstance::Start() and before a second program is launched: both
        // take the folder from the environment, and the child process inherits it. The mode is
        // replaced by owner-only access, which the XDG rules demand of a runtime folder.
        const std::string run = dir / "run";
        std::filesystem::create_directories(run);
        std::filesystem::permissions(run, std::filesystem::perms::owner_all);
        ::setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
    }
};

// ---- Main text list --------------------------------------------------------------------------

TEST_F(Shell, MainTextListHoldsTheListedTextsAndNothingElse) {
    TtxMainForm& f = Start();
    const std::vector<std::pair<int, const char*>> listed = {
        {0, "Initialisiere System"},
        {3, "ZELO32.DLL konnte nicht geladen werden. Grund: "},
        {4, "Spracherkennung: Fehler beim Öffen der Datenbank. Fehlercode: "},
        {5, "Spracherkennung fehlerhaft installiert. Fehlercode: "},
        {6, "Initialisiere Grafik"},
        {7, "Ansage abspielen"},
        {21, "Gruppe"},
        {34, "Diverses"},
        {42, "Projekt speichern: "},
        {43, "Gruppe: "},
        {49, "Sprachgenerierung konnte nicht erzeugt werden. Grund: "},
        {72, "Fehler beim Anzeigen der Hilfe - vermutlich ist kein Internet-Explorer der Version 4.0 oder höher installiert!"},
        {73, "Warnung"},
        {74, "Achtung"},
        {76, ": Die Operation \"Ausgabe\" ist nun im Diverses-Element. Bitte im SDK ändern!"},
        {77, "Information"},
        {78, "Springe zu: "},
        {82, "Rückgängig: "},
        {83, "nicht möglich"},
        {91, "Verbindung gelöscht"},
        {98, "FEHLER: Endlosschleife!"},
        {100, "Backup-Datei konnte nicht angelegt werden.  Trotzdem speichern?"},
        {105, "ACD-Funktion"},
        {118, "Dateizugriff nicht gestattet: "},
        {120, "Die Projektdatei wurde nicht vollständig gelesen. Trotzdem speichern?"},
    };
    // Text() returns the program's own single-byte text, so it is converted before it is compared
    // with the UTF-8 literals of this source. The index is printed because several texts differ by
    // little.
    for (const auto& [index, text] : listed)
        EXPECT_EQ(gui::ToQString(f.Text(index)), U8(text)) << index;
    // Gaps between listed numbers and a number past the last one both give an empty string, not an
    // error.
    for (int unlisted : {1, 2, 47, 70, 106, 110, 117, 119, 200}) EXPECT_EQ(f.Text(unlisted), "") << unlisted;
    EXPECT_TRUE(gui::BrokenTextLists().isEmpty()) << gui::BrokenTextLists().join(QStringLiteral(", ")).toStdString();
}

// ---- Menus -----------------------------------------------------------------------------------

void Collect(QMenu* menu, std::map<QString, QAction*>& out) {
    // Walks a menu depth first and enters a submenu's own caption before its items. The menu must
    // not be null, so both callers test menu() first.
    for (QAction* a : menu->actions()) {
        if (a->isSeparator()) continue;
        // emplace keeps the first action found under a caption, so a second item with the same
        // text is not looked at.
        out.emplace(a->text(), a);
        if (a->menu()) Collect(a->menu(), out);
    }
}

TEST_F(Shell, MenusCarryTheirCaptionsShortcutsAndStates) {
    TtxMainForm& f = Start();
    std::map<QString, QAction*> items;
    // The menu bar's own entries are put in by hand, because Collect() starts one level below
    // them.
    for (QAction* top : f.menuBar()->actions()) {
        items.emplace(top->text(), top);
        if (top->menu()) Collect(top->menu(), items);
    }
    struct Row {
        const char* caption;
        QKeySequence key;
        // The state with no project open. "&Ansagen..." is therefore false here, and a later test
        // sees it enabled once projects are loaded.
        bool enabled;
    };
    // Captions are compared with their ampersands and blanks, so "&Raster " needs its trailing
    // blank to be found.
    const std::vector<Row> rows = {
        {"&Projekt", {}, true},
        {"&Neu", {}, true},
        {"&Öffnen...", QKeySequence(Qt::CTRL | Qt::Key_O), true},
        {"&Speichern", QKeySequence(Qt::CTRL | Qt::Key_S), true},
        {"Speichern &als...", {}, true},
        {"&Alle speichern", {}, true},
        {"&Drucken", {}, true},
        {"&Drucker &einrichten...", {}, true},
        {"&Exportieren...", {}, true},
        {"&Beenden", QKeySequence(Qt::ALT | Qt::Key_X), true},
        {"&Bearbeiten", {}, true},
        {"Rückgängig: nicht möglich", QKeySequence(Qt::CTRL | Qt::Key_Z), false},
        {"&Ausschneiden", QKeySequence(Qt::Key_Delete), false},
        {"&Kopieren", QKeySequence(Qt::CTRL | Qt::Key_Insert), false},
        {"&Einfügen", QKeySequence(Qt::Key_Insert), false},
        {"&Weitersuchen", QKeySequence(Qt::Key_F3), true},
        {"Elemente", {}, true},
        {"&Tools", {}, true},
        {"&Ansagen...", {}, false},
        {"&Datenbanken...", {}, false},
        {"&Faxe...", {}, false},
        {"&globale Variablen...", {}, true},
        {"&Wortschätze...", {}, true},
        {"&Zoom", {}, true},
        {"&25 %", {}, true},
        {"&100 %", {}, true},
        {"&Raster ", {}, true},
        {"kein Raster", {}, true},
        {"2&0 Punkte ", {}, true},
        {"Raster &sichtbar", {}, true},
        {"Symbo&lleisten", {}, true},
        {"&Einstellungen", {}, true},
        {"&Allgemeine Einstellungen...", {}, true},
        {"&Fenster", {}, true},
        {"&Überlappend", {}, true},
        {"&Nebeneinander", {}, true},
        {"&Symbole anordnen", {}, true},
        {"&?", {}, true},
        {"&Inhalt", QKeySequence(Qt::Key_F1), true},
        {"&Tips und Tricks...", {}, true},
        {"&Über Tavrix...", {}, true},
    };
    for (const Row& r : rows) {
        const auto it = items.find(U8(r.caption));
        // Fatal on purpose: the next lines dereference the iterator.
        ASSERT_NE(it, items.end()) << r.caption;
        // A row with {} holds an empty key sequence, so it demands that the item has no shortcut.
        EXPECT_EQ(it->second->shortcut(), r.key) << r.caption;
        EXPECT_EQ(it->second->isEnabled(), r.enabled) << r.caption;
    }
    EXPECT_EQ(f.UndoMenu->text(), U8("Rückgängig: nicht möglich"));
    for (QAction* a : {f.MSExchangeAnbindung1, f.LotusNotesAnbindung1, f.ExchangeButton, f.NotesButton}) {
        EXPECT_FALSE(a->isVisible()) << a->text().toStdString();
        EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
    }
    EXPECT_EQ(f.ZoomComboBox->currentText(), U8("100%"));
    EXPECT_EQ(f.RasterComboBox->currentText(), U8("Raster aus"));
    EXPECT_EQ(f.windowTitle(), U8("Tavrix III SDK"));
}

// ---- Start messages --------------------------------------------------------------------------

TEST_F(Shell, StartMessagesStandOnTheSplashForTheirTime) {
    // One row is one complete start. arrange changes the settings that SetUp() left, before the
    // window is built, and asrHandle says whether the recogniser's database should be open
    // afterwards.
    struct Case {
        const char* name;
        std::function<void(Shell&)> arrange;
        std::string message;  // UTF-8; empty: none
        bool asrHandle;
    };
    // zelo32.dll is missing in each row, yet only the last one expects a message about it, because
    // only there is the browser set to use the line. Its $007E is the 126 of the other rows in
    // hexadecimal: 7 * 16 + 14.
    const std::vector<Case> cases = {
        {"all engines there", [](Shell&) {}, "", true},
        {"database not opened", [](Shell& s) { s.MapLibrary("ASR32313.DLL", FAKE_ASR_DB150_PATH); },
         "Spracherkennung: Fehler beim Öffen der Datenbank. Fehlercode: 150", false},
        {"no recogniser", [](Shell& s) { s.MapLibrary("ASR32313.DLL", s.dir / "none-asr.so"); },
         "Spracherkennung fehlerhaft installiert. Fehlercode: 126", false},
        {"no speech engine", [](Shell& s) { s.MapLibrary("RSMGR10.DLL", s.dir / "none-tts.so"); },
         "Sprachgenerierung konnte nicht erzeugt werden. Grund: 126", true},
        {"no library, browser on the line",
         [](Shell& s) { s.UserDword("\\wavebrowse", "viacapi", 1); },
         "ZELO32.DLL konnte nicht geladen werden. Grund: $007E", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange(*this);
        TtxMainForm& f = Start();
        // At 10 ms a reading this takes at least 100 readings of the clock while the text is up.
        // No real time passes.
        EXPECT_GE(MsShown("Initialisiere Grafik"), 1000);
        if (!c.message.empty()) {
            EXPECT_GE(MsShown(c.message), 800);
        }
        // Counts what stood as long as a message, apart from the two regular texts. This catches a
        // second message that the row does not name.
        int messages = 0;
        for (const auto& [text, ms] : shown)
            if (text != "Initialisiere Grafik" && text != "Initialisiere System" && ms >= 800) ++messages;
        EXPECT_EQ(messages, c.message.empty() ? 0 : 1);
        // A handle of 200 or more counts as open. A failed start must leave exactly 0, not just
        // some smaller number.
        EXPECT_EQ(f.AsrDatabaseHandle >= 200, c.asrHandle);
        if (!c.asrHandle) {
            EXPECT_EQ(f.AsrDatabaseHandle, 0);
        }
        EXPECT_TRUE(sink.shown().empty());  // no message box at start
        // The fixture showed the splash itself before building the window, so the start must have
        // hidden it.
        EXPECT_FALSE(splash->isVisible());
        Stop();
        // Writes the three library mappings, the data path and the tips setting again, so that a
        // row does not inherit the library another row replaced. Stop() has to come first, as the
        // window is still using the stores.
        SetUp();
    }
}

TEST_F(Shell, WithoutAnyConfiguredPathTheDataFolderIsTheCurrentFolder) {
    // Overwrites the path SetUp() stored. The value exists but is empty, and that counts as not
    // configured.
    ASSERT_TRUE(reg().setString(platform::RegRoot::LocalMachine, "SOFTWARE\\Morvane\\TavrixSDK", "path", "").ok());
    TtxMainForm& f = Start();
    EXPECT_EQ(f.Model.DataFolder, StoredPath(std::filesystem::current_path().string() + "/"));
    // Stored paths use backslashes, so the slash appended to the current folder has to come back
    // as one.
    EXPECT_EQ(f.Model.DataFolder.back(), '\\');
    EXPECT_EQ(f.Config().DataPath, f.Model.DataFolder);
}

// ---- Projects at start and at exit -----------------------------------------------------------

TEST_F(Shell, OpenProjectsComeBackInTheirOrder) {
    Project("A");
    Project("B");
    // The list is a count and the values doc0, doc1 and so on, with paths relative to the data
    // folder.
    UserDword("\\opendoc", "count", 2);
    UserString("\\opendoc", "doc0", "A\\A.trx");
    UserString("\\opendoc", "doc1", "B\\B.trx");
    TtxMainForm& f = Start();
    // Start() only constructs the window. The part of the start that belongs to showing it is run
    // by this direct call.
    f.FormShow();
    auto children = f.Children();
    ASSERT_EQ(children.size(), 2u);
    EXPECT_EQ(children[0]->Model().ProjectName, "A");
    EXPECT_EQ(children[1]->Model().ProjectName, "B");
    // The last project of the list ends up on top, in a maximised window.
    EXPECT_TRUE(children[1]->isMaximized());
    EXPECT_TRUE(f.Ansagen1->isEnabled());
    Stop();
    // Read into a fresh object, so the check sees what the exit wrote to the store and not what
    // the window held in memory.
    tSDKKonfig saved;
    LoadSDKSettings(saved);
    EXPECT_EQ(saved.OpenDocs, (std::vector<std::string>{"A\\A.trx", "B\\B.trx"}));
}

TEST_F(Shell, AnOpenProjectThatIsGoneIsReportedAndTheOthersOpen) {
    Project("A");
    UserDword("\\opendoc", "count", 2);
    // The missing project stands first, so the test also shows that a failure does not end the
    // loading of the list.
    UserString("\\opendoc", "doc0", "Weg\\Weg.trx");
    UserString("\\opendoc", "doc1", "A\\A.trx");
    TtxMainForm& f = Start();
    f.FormShow();
    ASSERT_EQ(f.Children().size(), 1u);
    EXPECT_EQ(f.Children()[0]->Model().ProjectName, "A");
    ASSERT_EQ(sink.shown().size(), 1u);
    EXPECT_TRUE(sink.shown()[0].text.starts_with("Datei konnte nicht geladen werden:")) << sink.shown()[0].text;
}

TEST_F(Shell, AnArgumentOpensOnlyThatProjectAndOutsidersAreNotListed) {
    Project("A");
    // Lies beside the data folder, not below it, so it has no relative path to store.
    const std::string outside = Project("X", dir / "elsewhere/");
    UserDword("\\opendoc", "count", 1);
    UserString("\\opendoc", "doc0", "A\\A.trx");
    TtxMainForm& f = Start({outside});
    f.FormShow();
    auto children = f.Children();
    // The stored list names A, but a project given as argument takes the place of the list, so X
    // is alone.
    ASSERT_EQ(children.size(), 1u);
    EXPECT_EQ(children[0]->Model().ProjectName, "X");
    EXPECT_TRUE(children[0]->Model().OpenedByFullPath);
    // At exit one project from the data folder and one from outside are open. Only A may be
    // written back.
    f.LoadProject("A\\A.trx", false);
    Stop();
    tSDKKonfig saved;
    LoadSDKSettings(saved);
    EXPECT_EQ(saved.OpenDocs, (std::vector<std::string>{"A\\A.trx"}));
}

TEST_F(Shell, ExitWhileMaximisedKeepsTheLastNormalPlace) {
    UserDword("\\window", "left", 30);
    UserDword("\\window", "top", 40);
    UserDword("\\window", "width", 700);
    UserDword("\\window", "height", 500);
    // State 2 is maximised, as the check after FormShow() shows. The four values above are the
    // place the window would take when restored.
    UserDword("\\window", "windowstate", 2);
    TtxMainForm& f = Start();
    f.FormShow();
    EXPECT_TRUE(f.isMaximized());
    Stop();
    tSDKKonfig saved;
    LoadSDKSettings(saved);
    // Saving the maximised window's own position and size here would lose 30, 40, 700 and 500, and
    // the next restore would have nowhere to go back to.
    EXPECT_EQ(std::vector<int>({saved.WindowState, saved.WindowLeft, saved.WindowTop, saved.WindowWidth, saved.WindowHeight}),
              std::vector<int>({2, 30, 40, 700, 500}));
}

// ---- Keys and wheel --------------------------------------------------------------------------

TEST_F(Shell, TheWheelScrollsTheActiveProjectWindow) {
    Project("A");
    TtxMainForm& f = Start();
    f.show();
    QWheelEvent none(QPointF(50, 50), QPointF(50, 50), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    // Only has to be survived: with no project open there is no scroll bar to move.
    QApplication::sendEvent(&f, &none);  // nothing without a child
    TMDIChild* c = f.LoadProject("A\\A.trx", false);
    ASSERT_NE(c, nullptr);
    c->Diagramm().SetDiagramHeight(8000);
    // Called directly so that the scroll range follows the new height at once, without waiting for
    // a resize event.
    c->FormResize();
    QScrollBar* v = c->ScrollBox1->verticalScrollBar();
    // The range must leave room on both sides of 500, or a clamped value could pass for a correct
    // step.
    ASSERT_GT(v->maximum(), 1000);
    v->setValue(500);
    QWheelEvent notch(QPointF(50, 50), QPointF(50, 50), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(c->Canvas, &notch);  // over the canvas: the frame decides the step
    // One wheel notch is an angle of 120 in Qt and moves the view by 120 pixels here: 500 - 120 =
    // 380. Two handlers acting on the same event would give 260.
    EXPECT_EQ(v->value(), 380);
    QWheelEvent back(QPointF(50, 50), QPointF(50, 50), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    // Sent to the frame this time, and the active project still scrolls: 380 + 120 = 500.
    QApplication::sendEvent(&f, &back);
    EXPECT_EQ(v->value(), 500);
}

TEST_F(Shell, F5StartsTheTraceWithoutAChildAndGoesToTheDiagramFirstWithOne) {
    Project("A");
    TtxMainForm& f = Start();
    f.show();
    QTest::keyClick(&f, Qt::Key_F5);
    // The fixture's runner notes the class name of each dialog and rejects it when runDialog is
    // empty, so the trace dialog is counted without being shown.
    EXPECT_EQ(dialogs, std::vector<std::string>{"tavrix::gui::TTraceStartDlg"});
    dialogs.clear();

    TMDIChild* c = f.LoadProject("A\\A.trx", false);
    ASSERT_NE(c, nullptr);
    std::vector<int> seen;
    // A copy of the handler the main window installed. The replacement below calls it at the end,
    // otherwise the key would stop at the diagram and no trace dialog would follow.
    const auto shellKeys = c->Diagramm().OnKeyPress;
    c->Diagramm().OnKeyPress = [&](TVoiceDiagramm& d, int key) {
        seen.push_back(key);  // the diagram had it first and offers it to the main window
        shellKeys(d, key);
    };
    QTest::keyClick(c->Canvas, Qt::Key_F5);
    // The diagram passes keys on as Windows virtual-key codes, 116 for F5 and 37 for the left
    // arrow. A list of exactly one entry also rules out that the key arrives twice.
    EXPECT_EQ(seen, std::vector<int>{116});
    EXPECT_EQ(dialogs, std::vector<std::string>{"tavrix::gui::TTraceStartDlg"});
    seen.clear();
    QTest::keyClick(&f, Qt::Key_Left);  // the frame's keys go to the active diagram too
    EXPECT_EQ(seen, std::vector<int>{37});
}

TEST_F(Shell, GroupWindowsOpenFromTheCanvasAndTheProjectAsksBeforeClosing) {
    Project("A");
    TtxMainForm& f = Start();
    f.show();
    TMDIChild* c = f.LoadProject("A\\A.trx", false);
    ASSERT_NE(c, nullptr);
    // At 100 % the element's model coordinates are canvas pixels, so they can be used for the
    // double click as they are.
    c->Diagramm().SetZoom(100);
    const tFileElement* caller = nullptr;
    // There is no break, so the last element of this type is the one clicked.
    for (const tFileElement& e : c->Model().Elements())
        if (e.ElementType == 16) caller = &e;
    ASSERT_NE(caller, nullptr);
    // Five pixels in from the top left corner lie inside the element and not on its border.
    QTest::mouseDClick(c->Canvas, Qt::LeftButton, {}, QPoint(caller->XPos + 5, caller->YPos + 5));
    ASSERT_EQ(f.MDIArea->subWindowList().size(), 2);
    EXPECT_EQ(c->GroupWindows().size(), 1u);
    EXPECT_EQ(c->GroupWindows()[0]->windowTitle(), c->windowTitle() + QStringLiteral(" Gruppe: Hilfe"));

    // An entry in the undo list is enough to count as an unsaved change, so closing has to ask.
    c->Model().UndoList.Add(std::make_unique<tUndoEvent>());
    // The answer is queued before close(), because the scripted sink replies at once where a real
    // box would wait. Cancel makes close() return false.
    sink.Answer(gui::MsgResult::Cancel);
    EXPECT_FALSE(c->close());
    ASSERT_FALSE(sink.shown().empty());
    EXPECT_EQ(sink.shown().back().buttons, gui::MsgButtons::YesNoCancel);
    EXPECT_EQ(f.MDIArea->subWindowList().size(), 2);  // the main window goes with both still open
}

TEST_F(Shell, ZoomKeepsTheVisiblePlace) {
    Project("A");
    TtxMainForm& f = Start();
    f.show();
    TMDIChild* c = f.LoadProject("A\\A.trx", false);
    ASSERT_NE(c, nullptr);
    c->Diagramm().SetDiagramHeight(8000);
    c->FormResize();
    c->ScrollBox1->verticalScrollBar()->setValue(1000);
    f.ZoomComboBox->setCurrentIndex(1);
    // setCurrentIndex() does not emit activated, which Qt keeps for a choice made by the user, so
    // the signal is sent by hand with the same index.
    emit f.ZoomComboBox->activated(1);
    EXPECT_EQ(c->Diagramm().Zoom(), 50);
    // The scroll position shrinks with the picture: 1000 at 100 % is the same place as 500 at 50
    // %.
    EXPECT_EQ(c->ScrollBox1->verticalScrollBar()->value(), 500);
}

// A view file's zoom the canvas does not know is skipped: the project opens in a window one can
// see, at 100 %, as the zoom box says.
TEST_F(Shell, AZoomTheCanvasDoesNotKnowOpensAVisibleWindowAt100) {
    TtxMainForm& f = Start();
    f.show();
    // Too large, zero, negative, the largest int, and 30, which is a sensible number but no step
    // the canvas has. Being positive and small is therefore not enough.
    const char* zooms[] = {"100000", "0", "-100", "2147483647", "30"};
    for (size_t i = 0; i < std::size(zooms); ++i) {
        SCOPED_TRACE(zooms[i]);
        const std::string name = "Z" + std::to_string(i);
        Project(name);
        // The stream is a temporary, so the file is closed at the end of this statement and
        // complete when LoadProject() reads it.
        std::ofstream(data + name + "/" + name + ".icf", std::ios::binary)
            << "grid 0\r\nzoom " << zooms[i] << "\r\nwindowstate  2\r\n\r\n";
        TMDIChild* c = f.LoadProject(name + "\\" + name + ".trx", false);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->Diagramm().Zoom(), 100);
        EXPECT_EQ(f.ZoomComboBox->currentText(), QStringLiteral("100%"));
        EXPECT_TRUE(c->isVisible());
        EXPECT_TRUE(c->Canvas->isVisible());
        // At 100 % the canvas is exactly as large as the diagram. A bad factor that was applied
        // but hidden from the zoom box would show up here.
        EXPECT_EQ(c->Canvas->size(), QSize(c->Model().DiagramWidth, c->Model().DiagramHeight));
    }
}

// A raster step the raster box does not offer, in the view file or the project file, is no
// raster: the canvas draws none, as the box says.
TEST_F(Shell, ARasterStepTheBoxLacksDrawsNoRaster) {
    TtxMainForm& f = Start();
    f.show();
    // The last row has no grid line in the view file, so the value from the project file is the
    // one that counts there.
    const struct {
        const char* view;
        const char* frame;
    } cases[] = {{"grid 1\r\n", ""}, {"grid 7\r\n", ""}, {"grid -10\r\n", ""}, {"", "grid=1\r\n"}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(std::string(cases[i].view) + " " + cases[i].frame);
        const std::string name = "R" + std::to_string(i);
        std::filesystem::create_directories(data + name);
        // Written by hand instead of copied from the demo project, so that the row's own grid line
        // can stand among the size lines.
        std::ofstream(data + name + "/" + name + ".trx", std::ios::binary)
            << "voice_version='III/338'\r\nproject '" << name << "'\r\n\r\nwidth=2000\r\nheight=2000\r\n"
            << cases[i].frame << "\r\nend_project\r\n\r\n";
        // The raster is switched on in each row. If no dots are drawn, the reason is the step and
        // not the visibility, which the check box confirms below.
        std::ofstream(data + name + "/" + name + ".icf", std::ios::binary)
            << cases[i].view << "grid_visible 1\r\nzoom 100\r\n\r\n";
        TMDIChild* c = f.LoadProject(name + "\\" + name + ".trx", false);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(f.RasterComboBox->currentText(), U8("Raster aus"));
        EXPECT_TRUE(f.SichtbarCheckBox->isChecked());
        int dots = 0;
        // The area of 200 by 200 is large enough to hold dots at the 20-point step the menu
        // offers, so a count of 0 means that no raster is drawn at all.
        c->Diagramm().ForEachRasterDot({0, 0, 200, 200}, [&](auto) { ++dots; });
        EXPECT_EQ(dots, 0);
    }
}

// A diagram side that is not positive or too wide for a widget at 200 % is a bad line, with the
// reader's message and the line's number.
TEST_F(Shell, ADiagramSizeTheCanvasCannotShowIsABadLine) {
    TtxMainForm& f = Start();
    f.show();
    const struct {
        const char* line;
        int number;
    } cases[] = {{"width=2000000000", 4}, {"width=0", 4}, {"width=-5", 4},
                 {"height=2000000000", 5}, {"height=0", 5}, {"height=-5", 5}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].line);
        const std::string name = "S" + std::to_string(i);
        std::filesystem::create_directories(data + name);
        const bool height = cases[i].line[0] == 'h';
        std::ofstream(data + name + "/" + name + ".trx", std::ios::binary)
            << "voice_version='III/338'\r\nproject '" << name << "'\r\n\r\n"
            << (height ? "width=6200\r\n" : "") << cases[i].line << "\r\n"
            << (height ? "" : "height=4400\r\n") << "\r\nend_project\r\n\r\n";
        // The sink keeps the messages of the earlier rows, so the count before loading is needed
        // to show that this row adds exactly one.
        const size_t before = sink.shown().size();
        TMDIChild* c = f.LoadProject(name + "\\" + name + ".trx", false);
        ASSERT_EQ(sink.shown().size(), before + 1);
        EXPECT_EQ(sink.shown().back().text,
                  "Datei fehlerhaft: Fehlerhafte Zeile, Zeilennr.: " + std::to_string(cases[i].number));
        EXPECT_EQ(sink.shown().back().caption, "Warnung");
        // The window holds what was read, at a size the canvas shows.
        ASSERT_NE(c, nullptr);
        EXPECT_TRUE(c->Canvas->isVisible());
        EXPECT_GT(c->Canvas->width(), 0);
        EXPECT_GT(c->Canvas->height(), 0);
    }
}

// ---- Tool bars -------------------------------------------------------------------------------

TEST_F(Shell, ToolBarPlacesComeBackAfterARestart) {
    {
        TtxMainForm& f = Start();
        f.show();
        // Tool bars get their real places only when the window is laid out on the screen, and the
        // y positions below depend on that.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
        // "Datei" floats hidden, "Ansicht" moves into a row of its own.
        f.Toolbar2->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
        // With its new window flags the bar is a window of its own, so these are screen
        // coordinates. They must be set before the exit stores them.
        f.Toolbar2->setGeometry(100, 120, 200, 30);
        f.Toolbar2->hide();
        f.insertToolBarBreak(f.ToolBar3);
        // Lets the layout carry out the break before the positions are read.
        QApplication::processEvents();
        // Makes sure the rearrangement took place. Otherwise the same comparison after the restart
        // would test nothing that was saved.
        ASSERT_GT(f.ToolBar3->y(), f.Toolbar4->y());
        Stop();
    }
    // Read straight from the store, between the two windows. Band 0 is the "Datei" bar that was
    // made floating above.
    EXPECT_TRUE(ReadBandPos(0).Floating);
    EXPECT_FALSE(ReadBandPos(0).Visible);
    // The same stores are used again, so this window sees what the first one saved.
    TtxMainForm& f = Start();
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    EXPECT_TRUE(f.Toolbar2->isFloating());
    EXPECT_FALSE(f.Toolbar2->isVisible());
    EXPECT_EQ(f.Toolbar2->geometry().topLeft(), QPoint(100, 120));
    EXPECT_GT(f.ToolBar3->y(), f.Toolbar4->y());
    EXPECT_FALSE(f.LeistenItems[0]->isChecked());  // "&Datei" unticked
}

// ---- General settings ------------------------------------------------------------------------

TEST_F(Shell, GeneralSettingsShowTheSettingsAndKeepTheControllerWithoutACard) {
    UserDword("", "usecontroller", 2);
    // Stored and unstored values are mixed: 90 has to appear in the dialog from the store, while
    // the 20 checked for DauerEdit was not set here and is the default.
    UserDword("\\wavebrowse", "chargetrap", 90);
    UserString("\\wavebrowse", "msn", "42");
    UserString("", "editor", "/usr/bin/mousepad");
    TtxMainForm& f = Start();
    runDialog = [&](QDialog& d) {
        auto& dlg = dynamic_cast<TAllgemeineEinstellungDlg&>(d);
        EXPECT_EQ(dlg.windowTitle(), U8("allgemeine Einstellungen"));
        EXPECT_EQ(dlg.SekEdit->text(), U8("90"));
        EXPECT_EQ(dlg.DauerEdit->text(), U8("20"));
        EXPECT_EQ(dlg.MSNEdit->text(), U8("42"));
        EXPECT_EQ(dlg.EditorLabel->text(), U8("/usr/bin/mousepad"));
        EXPECT_TRUE(dlg.CheckBox1->isChecked());
        EXPECT_FALSE(dlg.CheckBox2->isChecked());
        // Without the library there are no controllers to choose from, so the box is disabled and
        // must not write its own index over the stored 2.
        EXPECT_FALSE(dlg.ControllerComboBox->isEnabled());
        dlg.DauerEdit->setText(QStringLiteral("25"));
        QTest::mouseClick(dlg.Button2, Qt::LeftButton);
        // The runner stands in for exec(). The click on Button2 has already set the result, and
        // handing it back tells the caller to take over the values.
        return dlg.result();
    };
    f.AllgemeineEinstellungen1Click();
    EXPECT_EQ(f.Config().UseController, 2);  // no card here: the choice stays
    EXPECT_EQ(f.Config().WaveBrowseConnectTimer, 25);
}

TEST_F(Shell, ANumberFieldThatIsNoNumberStoresNothing) {
    TtxMainForm& f = Start();
    // A copy and not a reference, so it keeps the old values for the comparison at the end.
    const tSDKKonfig before = f.Config();
    bool stillOpen = false;
    runDialog = [&](QDialog& d) {
        auto& dlg = dynamic_cast<TAllgemeineEinstellungDlg&>(d);
        // Shown for real, because isVisible() is what tells whether the click closed the dialog.
        dlg.show();
        // These two changes are valid. They must be dropped along with the bad number, so a dialog
        // that stored its fields one by one until the error would fail the final comparison.
        dlg.MSNEdit->setText(QStringLiteral("77"));
        dlg.CheckBox2->setChecked(true);
        dlg.SekEdit->setText(QStringLiteral("12x"));
        QTest::mouseClick(dlg.Button2, Qt::LeftButton);
        stillOpen = dlg.isVisible();
        // The first field is corrected so that the second click gets as far as the other number
        // field.
        dlg.SekEdit->setText(QStringLiteral("15"));
        dlg.DauerEdit->setText(QStringLiteral("x"));
        QTest::mouseClick(dlg.Button2, Qt::LeftButton);
        return QDialog::Rejected;
    };
    f.AllgemeineEinstellungen1Click();
    EXPECT_TRUE(stillOpen);
    ASSERT_EQ(sink.shown().size(), 2u);
    EXPECT_EQ(gui::ToQString(sink.shown()[0].text), U8("'12x' ist kein gültiger Integerwert"));
    EXPECT_EQ(gui::ToQString(sink.shown()[1].text), U8("'x' ist kein gültiger Integerwert"));
    // Compares the complete settings, so a change in a field this test does not touch would be
    // noticed too.
    EXPECT_EQ(f.Config(), before);
}

TEST_F(Shell, GeneralSettingsHelpOpensItsTopic) {
    std::filesystem::create_directories(data + "TavrixSDK");
    // The help page has to exist in the data folder before the button is pressed; its content does
    // not matter.
    std::ofstream(data + "TavrixSDK/3512.html") << "<html></html>";
    TtxMainForm& f = Start();
    runDialog = [&](QDialog& d) {
        // The cast to a reference throws if another dialog is being run, so a wrong dialog cannot
        // slip through as a click on nothing.
        QTest::mouseClick(dynamic_cast<TAllgemeineEinstellungDlg&>(d).Button5, Qt::LeftButton);
        return QDialog::Rejected;
    };
    f.AllgemeineEinstellungen1Click();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_TRUE(opened[0].toLocalFile().endsWith(QStringLiteral("TavrixSDK/3512.html")));
}

TEST_F(Shell, BrowseButtonsPutTheChosenProgramIntoTheLabel) {
    TtxMainForm& f = Start();
    // Queued before the dialog runs, since the browse button asks the chooser during the click.
    chooser.Answer(QStringLiteral("/usr/bin/gedit"));
    runDialog = [&](QDialog& d) {
        auto& dlg = dynamic_cast<TAllgemeineEinstellungDlg&>(d);
        QTest::mouseClick(dlg.SpeedButton1, Qt::LeftButton);
        // The browse button alone changes only the label. The setting follows when the dialog is
        // confirmed.
        QTest::mouseClick(dlg.Button2, Qt::LeftButton);
        return dlg.result();
    };
    f.AllgemeineEinstellungen1Click();
    EXPECT_EQ(f.Config().Editor, "/usr/bin/gedit");
    ASSERT_EQ(chooser.requests().size(), 1u);
    // The chooser opens on the editor configured so far, and with nothing stored that is "write".
    EXPECT_EQ(chooser.requests()[0].initial, QStringLiteral("write"));
}

// ---- Editor, tips ----------------------------------------------------------------------------

TEST_F(Shell, TheStoredWindowsEditorsMeanTheDesktopsEditor) {
    struct Row {
        const char* editor;
        bool desktop;
    };
    // Case does not matter and "notepad.exe" is known as well, but "write.exe" is not: it is
    // started as a program like any path.
    for (const Row& r : {Row{"write", true}, Row{"NOTEPAD", true}, Row{"notepad.exe", true}, Row{"/usr/bin/mousepad", false},
                         Row{"write.exe", false}}) {
        // Fresh for each row, so the counts below belong to one launch.
        std::vector<QUrl> urls;
        std::vector<std::vector<std::string>> started;
        // The launcher gets two ways out, one for opening an address on the desktop and one for
        // starting a program. Both only record here, so nothing is launched.
        auto launch = gui::EditorLauncher([&](const QUrl& u) { urls.push_back(u); return true; },
                                     [&](const std::vector<std::string>& argv) {
                                         started.push_back(argv);
                                         return gui::LaunchResult{};
                                     });
        EXPECT_TRUE(launch({r.editor, "/data/tracesdk.txt"}).ok()) << r.editor;
        EXPECT_EQ(urls.size(), r.desktop ? 1u : 0u) << r.editor;
        EXPECT_EQ(started.size(), r.desktop ? 0u : 1u) << r.editor;
        // The size check above is not fatal, so an empty list has to be ruled out before the first
        // entry is read.
        if (r.desktop && !urls.empty()) {
            EXPECT_EQ(urls[0].toLocalFile(), QStringLiteral("/data/tracesdk.txt"));
        }
    }
}

TEST_F(Shell, TipsTurnedOffInTheTipDialogStayOff) {
    TtxMainForm& f = Start();
    // Turned on after the start, because SetUp() stored 0 and the start would otherwise have
    // brought the tips up itself.
    f.Config().Tips = true;
    runDialog = [](QDialog& d) {
        auto& tips = dynamic_cast<gui::TTipForm&>(d);
        // The box is clear although tips are on: despite its name, a tick in ShowAtStart turns the
        // tips off, as the final check shows.
        EXPECT_FALSE(tips.ShowAtStart->isChecked());
        tips.ShowAtStart->setChecked(true);
        return int(QDialog::Accepted);
    };
    f.TipsundTricks1Click();
    EXPECT_FALSE(f.Config().Tips);
}

// ---- Second start ----------------------------------------------------------------------------

TEST_F(Shell, ASecondStartHandsItsProjectToTheFirstAndEnds) {
    OwnRuntimeFolder();
    const std::string project = Project("X", dir / "elsewhere/");
    TtxMainForm& f = Start();
    f.show();
    // The second program looks for a running instance under this name, so it has to be the one the
    // real designer uses.
    gui::SingleInstance first(QStringLiteral("tavrix-designer"));
    ASSERT_EQ(first.Start(QString()), gui::SingleInstance::Role::Primary) << first.error().toStdString();
    int activations = 0;
    // f is the context object, so the connection ends with the window and the lambda cannot run on
    // a destroyed one.
    QObject::connect(&first, &gui::SingleInstance::activationRequested, &f, [&](const QString& p) {
        ++activations;
        f.Activate(p);
    });

    auto second = [&](const QStringList& args) {
        QProcess p;
        p.start(QStringLiteral(TAVRIX_DESIGNER_PROGRAM), args);
        // Read while the process is running, as QProcess gives 0 for the id once it has ended.
        const auto pid = static_cast<pid_t>(p.waitForStarted(20000) ? p.processId() : 0);
        // Waits with the event loop turning. The first instance lives in this very process and has
        // to answer the second, which a blocking wait would prevent.
        EXPECT_TRUE(QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 20000));
        testsupport::EndAndJudge(p, pid, "tavrix-designer");
    };
    second({QString::fromStdString(project)});
    // The second program may have ended before the signal is handled here, so the activation gets
    // its own wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return activations == 1; }, 10000));
    ASSERT_EQ(f.Children().size(), 1u);
    EXPECT_EQ(f.Children()[0]->Model().ProjectName, "X");

    // Without a path the running window is still activated, which raises the count to 2, but no
    // further project is opened.
    second({});
    ASSERT_TRUE(QTest::qWaitFor([&] { return activations == 2; }, 10000));
    EXPECT_EQ(f.Children().size(), 1u);
}

// Names handed over that lead to a pipe, a device or a file over the limit: each is refused at
// once with a box naming it and why, and the designer keeps its open project.
TEST_F(Shell, AHandedOverPipeOrDeviceIsRefusedWithoutWaiting) {
    const std::string project = Project("X", dir / "elsewhere/");
    TtxMainForm& f = Start();
    f.show();
    f.Activate(QString::fromStdString(project));
    ASSERT_EQ(f.Children().size(), 1u);
    const std::string fifo = dir / "p.trx", zero = dir / "zero.trx", big = dir / "big.trx";
    // Opening a pipe for reading blocks until someone writes to it, and nobody does here. A loader
    // that opened it first would hang the test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Reading this device never reaches an end, and the symbolic link hides it behind an ordinary
    // project name.
    std::filesystem::create_symlink("/dev/zero", zero);
    {
        std::ofstream(big).close();
        // One byte over the limit: 16 * 1048576 + 1 = 16777217. The file is only extended, so no
        // data of that size has to be written.
        std::filesystem::resize_file(big, (std::uintmax_t{16} << 20) + 1);
    }
    const struct {
        // The reasons are in the program's single-byte text, hence the escapes. The last literal
        // is split because the "e" that follows would be read as another hexadecimal digit of the
        // escape.
        std::string path, reason;
    } cases[] = {{fifo, "Das ist eine benannte Pipe, keine Datei"},
                 {zero, "Das ist ein Ger\xe4t, keine Datei"},
                 {big, "Die Datei ist gr\xf6\xdf" "er als 16 MB"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const size_t before = sink.shown().size();
        f.Activate(QString::fromStdString(c.path));
        ASSERT_EQ(sink.shown().size(), before + 1);
        const std::string text = sink.shown().back().text;
        EXPECT_TRUE(text.starts_with("Datei konnte nicht geladen werden:")) << text;
        // Looks for the file name alone, so the check does not depend on how the folder is spelled
        // in the box.
        EXPECT_NE(text.find(std::filesystem::path(c.path).filename().string()), std::string::npos) << text;
        EXPECT_TRUE(text.ends_with(c.reason)) << text;
        EXPECT_EQ(f.Children().size(), 1u);
    }
}

// A second start while the first is still starting (its "Tips und Tricks" up, its window not yet
// taking hand-overs): the second start is told the project is delivered, so the first opens it
// once its window takes hand-overs, and only once.
TEST_F(Shell, AProjectHandedOverWhileTheFirstIsStartingIsOpenedOnceItsWindowStands) {
    OwnRuntimeFolder();
    const std::string project = Project("X", dir / "elsewhere/");
    // Replaces the 0 from SetUp(), so that Start() runs the tips dialog and the code below gets
    // its turn in the middle of the start.
    UserDword("", "tips", 1);
    // Takes the role of first instance before a window exists. Nothing is connected to
    // activationRequested yet, so a project arriving now has to be kept.
    gui::SingleInstance first(QStringLiteral("tavrix-designer"));
    ASSERT_EQ(first.Start(QString()), gui::SingleInstance::Role::Primary) << first.error().toStdString();
    bool handedOver = false;
    runDialog = [&](QDialog& d) {
        // Any other dialog of the start is rejected, so the second program is launched from the
        // tips and from nowhere else.
        if (!qobject_cast<gui::TTipForm*>(&d)) return int(QDialog::Rejected);
        QProcess second;
        second.start(QStringLiteral(TAVRIX_DESIGNER_PROGRAM), {QString::fromStdString(project)});
        const auto pid = static_cast<pid_t>(second.waitForStarted(20000) ? second.processId() : 0);
        EXPECT_TRUE(QTest::qWaitFor([&] { return second.state() == QProcess::NotRunning; }, 20000));
        testsupport::EndAndJudge(second, pid, "tavrix-designer");
        QCoreApplication::processEvents();  // what the hand-over posted is handled while the tips are up
        handedOver = true;
        return int(QDialog::Rejected);
    };
    TtxMainForm& f = Start();
    // If the tips had not come up, the hand-over would not have happened and the rest would wait
    // for a project nobody sent.
    ASSERT_TRUE(handedOver);
    EXPECT_TRUE(f.Children().empty());
    int activations = 0;
    // Connected only after the hand-over is complete. The project must still arrive through this
    // signal.
    QObject::connect(&first, &gui::SingleInstance::activationRequested, &f, [&](const QString& p) {
        ++activations;
        f.Activate(p);
    });
    f.FormShow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.Children().empty(); }, 10000));
    // Gives a second delivery of the same project the chance to arrive before the count is
    // checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(activations, 1);
    ASSERT_EQ(f.Children().size(), 1u);
    EXPECT_EQ(f.Children()[0]->Model().ProjectName, "X");
}

// A damaged project handed over by a second start: its box stays open until the hand-over's
// socket is gone (it is deleted once the second start has ended), then OK. The designer lives
// on with the unsaved change of the project it had open. Runs in a child process whose freed
// memory is overwritten at once, so a use of the gone socket crashes there and then.
TEST_F(Shell, ADamagedFileHandedOverMayKeepItsBoxOpenPastTheHandOver) {
    // In this style the child starts the test program afresh and runs this test up to the death
    // check. That is needed because glibc reads the two settings below when a process starts.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ::setenv("GLIBC_TUNABLES", "glibc.malloc.tcache_count=0", 1);
    ::setenv("MALLOC_PERTURB_", "165", 1);
    const auto handOverAndPressOk = [this] {
        // The death test's child ends without the fixture's tear-down: it removes its folder.
        const auto end = [this](int code) {
            // Passing an error code keeps a failed removal from throwing. _Exit() then leaves
            // without running destructors, so the folder has to be removed here.
            std::error_code ec;
            std::filesystem::remove_all(dir.path(), ec);
            std::_Exit(code);
        };
        // Does not return, as it ends the process with code 1. The lines after each check can
        // therefore rely on what was checked, such as x not being null.
        const auto fail = [&end](const std::string& why) {
            std::fprintf(stderr, "%s\n", why.c_str());
            std::fflush(stderr);
            end(1);
        };
        // The runtime folder is set and the two malloc settings are taken out before the second
        // program inherits the environment. This process read them at its own start and keeps
        // their effect.
        OwnRuntimeFolder();
        ::unsetenv("GLIBC_TUNABLES");
        ::unsetenv("MALLOC_PERTURB_");
        // Real boxes once the window stands.
        struct SwitchSink : gui::MessageSink {
            // The window holds a pointer to this sink for its whole life, so the change from
            // scripted to real boxes is made by exchanging the target behind it.
            gui::MessageSink* use;
            gui::MsgResult Show(const std::string& t, const std::string& c, gui::MsgIcon i,
                                gui::MsgButtons b) override {
                return use->Show(t, c, i, b);
            }
        } switched;
        // Scripted during the start and the loading of X, where a real box would stand with nobody
        // to press its button.
        switched.use = &sink;
        configure = [&](tDesignerEnv& e) { e.sink = &switched; };
        TtxMainForm& f = Start();
        f.show();
        Project("X");
        TMDIChild* x = f.LoadProject("X\\X.trx", false);
        if (!x || x->Model().Elements().Empty()) fail("X not opened");
        // Cutting one named element leaves X with an unsaved change, which has to survive
        // everything that follows.
        for (tFileElement& e : x->Model().Elements()) e.Selected = e.Name == "Begruessung";
        x->Diagramm().CutSelection();
        if (!x->Model().Modified()) fail("the cut left X unchanged");
        std::filesystem::create_directories(data + "B");
        const std::string damaged = data + "B/B.trx";
        // A width of 0 is a bad line to the reader, which reports it in a box and still opens a
        // window with what it could read.
        std::ofstream(damaged, std::ios::binary) << "voice_version='III/338'\r\nproject 'B'\r\n\r\nwidth=0\r\n"
                                                    "height=4400\r\n\r\nend_project\r\n\r\n";
        gui::QtMessageSink boxes;
        switched.use = &boxes;

        gui::SingleInstance first(QStringLiteral("tavrix-designer"));
        if (first.Start(QString()) != gui::SingleInstance::Role::Primary) fail(first.error().toStdString());
        QObject::connect(&first, &gui::SingleInstance::activationRequested, &f,
                         [&f](const QString& p) { f.Activate(p); });
        // The server is reached as a child object of the instance, so that its sockets can be
        // watched without changing the class.
        auto* server = first.findChild<QLocalServer*>();
        if (!server) fail("no server");
        bool socketGone = false;
        QObject::connect(server, &QLocalServer::newConnection, server, [&] {
            // QLocalServer creates the sockets as its children, so they can be found here without
            // taking them from the queue of pending connections.
            for (QLocalSocket* s : server->findChildren<QLocalSocket*>())
                QObject::connect(s, &QObject::destroyed, [&] { socketGone = true; });
        });
        QString boxText;
        QTimer okWhenGone;
        // Keeps firing while the box is open, because the box runs an event loop of its own. The
        // button is pressed only when the socket is gone, so Activate() returns into a hand-over
        // that no longer has one.
        okWhenGone.callOnTimeout([&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !socketGone) return;
            boxText = box->text();
            QTest::mouseClick(box->buttons().front(), Qt::LeftButton);
        });
        okWhenGone.start(10);
        QProcess second;
        second.start(QStringLiteral(TAVRIX_DESIGNER_PROGRAM), {QString::fromStdString(damaged)});
        if (!QTest::qWaitFor([&] { return second.state() == QProcess::NotRunning; }, 20000) ||
            second.exitCode() != 0)
            fail("second start: " + second.readAllStandardError().toStdString());
        if (!QTest::qWaitFor([&] { return !boxText.isEmpty(); }, 20000)) fail("no box");
        if (!boxText.startsWith(QStringLiteral("Datei fehlerhaft: "))) fail(boxText.toStdString());
        // X and the damaged project: the bad line does not keep the second window from opening.
        if (f.Children().size() != 2) fail("the damaged project is not shown beside X");
        if (!x->Model().Modified()) fail("X lost its change");
        end(0);
    };
    // The lambda runs in the child, and the parent sees only its exit code. The empty pattern
    // matches whatever was written to stderr, so the reason given by fail() is there for the
    // reader and not for the check.
    EXPECT_EXIT(handOverAndPressOk(), ::testing::ExitedWithCode(0), "");
    ::unsetenv("GLIBC_TUNABLES");
    ::unsetenv("MALLOC_PERTURB_");
}

// The element dialogs reach the kit's project chooser through the installed provider: the
// chooser is shown on the native data folder and its choice comes back relative to it.
TEST_F(Shell, OpeningAProjectGoesThroughTheKitsProjectChooser) {
    Project("A");
    Project("B");
    TtxMainForm& f = Start();
    f.FormShow();
    // The provider is what OpenProject() asks below, so without it the rest has no meaning.
    ASSERT_NE(f.Model.Dialogs, nullptr);
    QStringList folders;
    runDialog = [&](QDialog& d) {
        auto* laden = qobject_cast<gui::TLadenDlg*>(&d);
        if (!laden || !laden->Load()) return int(QDialog::Rejected);
        // Top-level items are folders and the projects hang below them, so the choice is the first
        // child of "B" and not the folder itself.
        for (int i = 0; i < laden->TreeView1->topLevelItemCount(); ++i) {
            QTreeWidgetItem* folder = laden->TreeView1->topLevelItem(i);
            folders << folder->text(0);
            if (folder->text(0) == "B" && folder->childCount() > 0) laden->TreeView1->setCurrentItem(folder->child(0));
        }
        // Calls the button's handler directly, which sets the result that is returned to
        // OpenProject().
        laden->Button2Click();
        return laden->result();
    };
    tProjectModel* opened = f.Model.OpenProject();
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->ProjectName, "B");
    EXPECT_TRUE(folders.contains("A") && folders.contains("B")) << folders.join(",").toStdString();
    ASSERT_FALSE(dialogs.empty());
    EXPECT_EQ(dialogs.back(), "tavrix::gui::TLadenDlg");

    runDialog = nullptr;  // Cancel opens nothing
    EXPECT_EQ(f.Model.OpenProject(), nullptr);
}

}  // namespace
}  // namespace tavrix::designer::test

namespace tavrix::designer::test {
namespace {

TEST_F(Shell, DLLDescriptionsAreReadAtStartAndFreedAtTheEnd) {
    std::filesystem::create_directories(data + "commisc");
    // The first line names the library and the second describes one function, which gives the one
    // description with one function expected below. The extension is in capitals, and the file
    // must be found all the same.
    std::ofstream(data + "commisc/werkzeug.DLI", std::ios::binary) << "werkzeug.dll:Hilfen\r\nRechne;int:A\r\n";
    Start();
    ASSERT_EQ(DLLDescriptions().size(), 1u);
    EXPECT_EQ(DLLDescriptions()[0].Name, "werkzeug.dll");
    EXPECT_EQ(DLLDescriptions()[0].Functions.size(), 1u);
    Stop();
    // The list does not belong to the window object, so it has to be emptied explicitly when the
    // window ends.
    EXPECT_TRUE(DLLDescriptions().empty());
}

// Dial-up is what the machine's setting names: the HTTP dialog's dial-up controls follow it.
TEST_F(Shell, TheDialUpSettingEnablesTheHttpDialogsDialUpControls) {
    const struct {
        const char* backend;  // nullptr: no setting
        bool available;
    } cases[] = {{nullptr, false}, {"pppd", true}, {"winras", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.backend ? c.backend : "none");
        if (c.backend) {
            ASSERT_TRUE(reg().setString(platform::RegRoot::LocalMachine, "Software\\Morvane\\Tavrix\\DialUp", "Backend",
                                        c.backend)
                            .ok());
        }
        TtxMainForm& f = Start();
        EXPECT_EQ(runtime::RasAvailable(), c.available);
        {
            // The dialog works on the window's context, so it gets a scope of its own and is gone
            // before Stop() destroys the window.
            dialogs::ThttpDlg http(f.ElementDialogs().Context());
            http.show();
            for (QWidget* w : std::initializer_list<QWidget*>{http.rasconnectComboBox, http.RasdisconnectComboBox,
                                                              http.ConnectNewButton, http.DisconnectNewButton,
                                                              http.rasconnecttimeoutEdit})
                EXPECT_EQ(w->isEnabled(), c.available) << w->objectName().toStdString();
            http.close();
        }
        Stop();
        // Availability is global state and is taken back with the window, so the next pass starts
        // from false.
        EXPECT_FALSE(runtime::RasAvailable());
    }
}

// An element dialog's browse button reaches the program's text browser on the dialog's own
// folder list; without browsers it does nothing.
TEST_F(Shell, ElementDialogsBrowseThroughTheProgramsBrowsers) {
    TtxMainForm& f = Start();
    f.FormShow();
    dialogs::FileBrowsers* browse = f.ElementDialogs().Context().Browsers;
    ASSERT_NE(browse, nullptr);
    const std::string misc = data + "P/misc/";
    std::filesystem::create_directories(misc);
    std::ofstream(misc + "Gruss.txt") << "x";
    // The order matters: the reference returned below holds an index into this list, and 0 is the
    // project's own misc folder.
    const std::vector<std::string> folders{misc, data + "commisc/", data + "P/sff/", data + "comsff/"};
    runtime::tFileRef ref;
    // The browse interface exists from the start. As long as SetBrowsers() has not been called it
    // reports that nothing was chosen.
    EXPECT_FALSE(browse->Browse(dialogs::FileBrowsers::Kind::Text, ref, folders));

    tDesignerBrowsers browsers;
    tBrowserEnv env;
    env.settings = &f.Config();
    env.sink = &sink;
    env.chooser = &chooser;
    // This runner would reject each dialog. The browsing below succeeds because the dialog goes
    // through the window's own runner, which leads to runDialog.
    env.runner = [](QDialog&) { return int(QDialog::Rejected); };
    browsers.Create(env);
    f.SetBrowsers(&browsers);
    QStringList listed;
    runDialog = [&](QDialog& d) {
        auto* text = qobject_cast<tTextBrowserDlg*>(&d);
        if (!text) return int(QDialog::Rejected);
        text->show();
        for (int i = 0; i < text->ListBox1->count(); ++i) listed << text->ListBox1->item(i)->text();
        if (QListWidgetItem* first = text->ListBox1->item(0))
            QTest::mouseClick(text->ListBox1->viewport(), Qt::LeftButton, {},
                              text->ListBox1->visualItemRect(first).center());
        text->OKBtnClick();
        return text->result();
    };
    ASSERT_TRUE(browse->Browse(dialogs::FileBrowsers::Kind::Text, ref, folders));
    // Names are listed and returned without their extension, so "Gruss.txt" appears as "Gruss".
    EXPECT_EQ(listed, QStringList{"Gruss"});
    EXPECT_EQ(ref.Name, "Gruss");
    EXPECT_EQ(ref.Folder, 0);

    // The fax browser shows the text files a fax can be made of, without its own choice.
    std::ofstream(misc + "Brief.sff") << "x";
    // Together with "Gruss.txt" this makes two text files beside one fax file, so the two kinds of
    // browsing below must give different lists.
    std::ofstream(misc + "Notiz.txt") << "x";
    QStringList faxListed;
    // Starts as true, so the check for false fails if the fax dialog is never run.
    bool choiceShown = true;
    runDialog = [&](QDialog& d) {
        auto* fax = qobject_cast<tFaxBrowserDlg*>(&d);
        if (!fax) return int(QDialog::Rejected);
        fax->show();
        // Read after show(), since a child of a hidden dialog is not visible in any case.
        choiceShown = fax->ASCIIRadioButton->isVisible();
        for (int i = 0; i < fax->ListBox1->count(); ++i) faxListed << fax->ListBox1->item(i)->text();
        fax->reject();
        return fax->result();
    };
    EXPECT_FALSE(browse->Browse(dialogs::FileBrowsers::Kind::FaxText, ref, folders));
    EXPECT_EQ(faxListed, (QStringList{"Gruss", "Notiz"}));
    EXPECT_FALSE(choiceShown);
    // The same runner is used again and appends, so the names of the first run have to go.
    faxListed.clear();
    EXPECT_FALSE(browse->Browse(dialogs::FileBrowsers::Kind::Fax, ref, folders));
    EXPECT_EQ(faxListed, QStringList{"Brief"});
    // The browsers are local and end before the window does, so the window has to let go of its
    // pointer before they are destroyed.
    f.SetBrowsers(nullptr);
    browsers.Destroy();
}

}  // namespace
}  // namespace tavrix::designer::test
