// The main window's commands on the real window: palette, view, edit, search, printing,
// project files, recent files, closing and the reload of a running service.
#include <grpcpp/grpcpp.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QtGui/QPdfWriter>
#include <QtPrintSupport/QPrintDialog>
#include <QtPrintSupport/QPrinter>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMdiArea>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QStyle>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>

#include "Codec.h"
#include "DiagrammUndo.h"
#include "DiagrammWidget.h"
#include "FindDlg.h"
#include "GroupElements.h"
#include "ShellHarness.h"
#include "TavrixService.grpc.pb.h"
#include "TxMdi.h"
#include "Txneu.h"
#include "txdeveloUndo.h"

namespace tavrix::designer::test {
namespace {

namespace fs = std::filesystem;
using gui::U8;

// Reads the raw bytes, so line ends, PDF and image data arrive as stored. A file that cannot be
// opened gives an empty text and no error.
std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

// Base of the tests here. It works on the real window, answers modal dialogs through the runDialog
// hook and sets selections directly in the model; the messages a command shows are then looked up
// in sink.
class Commands : public ShellFixture {
public:
    // Answers the name dialog with name (OK); other dialogs are cancelled.
    void NameAnswer(const QString& name) {
        // The hook takes the place of exec and stays until another one is set. The dialog's own OK
        // handler runs, so result() is what the dialog decided and not an acceptance forced by the
        // test.
        runDialog = [name](QDialog& d) {
            auto* n = qobject_cast<TNeuDlg*>(&d);
            if (!n) return int(QDialog::Rejected);
            n->NameEdit->setText(name);
            n->OKBtnClick();
            return n->result();
        };
    }
    // The window at 1260 x 800 on the screen, laid out.
    static void ShowAt1260(TtxMainForm& f) {
        f.resize(1260, 800);
        f.show();
        // A failed ASSERT leaves only this helper, not the test. Callers therefore wrap the call
        // in ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
        QApplication::processEvents();
    }
    // Puts the project on disk, shows the window and loads the file by its path below the data
    // folder: "A" becomes "A\A.trx". The result can be null, so tests check it before use.
    TMDIChild* Open(TtxMainForm& f, const std::string& name) {
        Project(name);
        f.show();
        return f.LoadProject(name + "\\" + name + ".trx", false);
    }
    // The first element with exactly this name, or null when there is none.
    static tFileElement* Named(TMDIChild& c, const std::string& name) {
        for (tFileElement& e : c.Model().Elements())
            if (e.Name == name) return &e;
        return nullptr;
    }
    // Sets the flags in the model without telling the window. A test that looks at enabled
    // commands has to call SelectionChange or DiagramChange afterwards; an empty list deselects
    // everything.
    static void SelectOnly(TMDIChild& c, std::initializer_list<const tFileElement*> which) {
        for (tFileElement& e : c.Model().Elements()) {
            e.Selected = false;
            for (const tFileElement* w : which) e.Selected = e.Selected || w == &e;
        }
    }
};

// ---- Palette ---------------------------------------------------------------------------------

TEST_F(Commands, PaletteTabsAndElementMenuCarryTheirCaptionsAndHints) {
    TtxMainForm& f = Start();
    // Tabs and submenus carry the same groups in the same order, but the first one is spelled with
    // a hyphen on the tab and without it in the menu.
    const QStringList tabs = {"Projekt-Struktur", "Steuerung", "Ein-/Ausgabe", "Programmierung", "System",
                              "Ruf-Steuerung", "Kommunikation"};
    ASSERT_EQ(f.PageControl1->count(), 7);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(f.PageControl1->tabText(i), tabs[i]);
    QMenu* elemente = nullptr;
    for (QAction* a : f.menuBar()->actions())
        if (a->text() == "Elemente") elemente = a->menu();
    ASSERT_NE(elemente, nullptr);
    QStringList subs;
    for (QAction* a : elemente->actions()) subs << a->text();
    EXPECT_EQ(subs, QStringList({"Projektstruktur", "Steuerung", "Ein-/Ausgabe", "Programmierung", "System",
                                 "Ruf-Steuerung", "Kommunikation"}));
    struct Row {
        int type;
        const char* hint;
        const char* caption;
        bool visible;
    };
    // Hint and caption are separate texts: type 45 has "Screen-Popups" as its hint and
    // "Screen-Popup" as its caption, and type 28 has a long hint and a short caption. The blank at
    // the end of type 6 is part of the expected text. Rows with false are commands that exist but
    // are not shown.
    const Row rows[] = {
        {6, "Unterstützungspunkt für Linien ", "Unterstützungs&punkt für Linien ", true},
        {16, "Gruppe anlegen", "&Gruppe anlegen", true},
        {1, "Ansage abspielen", "&Ansage abspielen", true},
        {31, "Hintergrund-Musik", "Hintergrund-&Musik", false},
        {46, "ACD", "ACD", false},
        {40, "MS-Exchange", "MS-Exchange", false},
        {41, "Lotus-Notes", "Lotus-Notes", false},
        {45, "Screen-Popups", "Screen-Popup", true},
        {28, "Ruf annehmen / ablehnen / weiterleiten", "Ruf annehmen", true},
    };
    for (const Row& r : rows) {
        // Asked first, because the operator [] below adds a null entry for an unknown type, and
        // the next line would call through it.
        ASSERT_TRUE(f.PaletteButtons.count(r.type)) << r.type;
        EXPECT_EQ(f.PaletteButtons[r.type]->toolTip(), U8(r.hint)) << r.type;
        EXPECT_EQ(f.ElementItems[r.type]->text(), U8(r.caption)) << r.type;
        EXPECT_EQ(f.PaletteButtons[r.type]->isVisible(), r.visible) << r.type;
        EXPECT_EQ(f.ElementItems[r.type]->isVisible(), r.visible) << r.type;
    }
}

TEST_F(Commands, APaletteButtonArmsTheNextClickAndTheNewElementReleasesIt) {
    TtxMainForm& f = Start();
    QAction* play = f.PaletteButtons[1];
    play->trigger();  // no window: nothing armed
    EXPECT_EQ(f.Model.CurrentElementType, 0);
    // setChecked does not emit triggered, so the button is released for the cases below without
    // running the command again.
    play->setChecked(false);

    TMDIChild* c = Open(f, "A");
    ASSERT_NE(c, nullptr);
    struct Case {
        int type;
        std::string name;
    };
    // Two kinds of new element: type 1 takes its caption as its name, while type 6, the support
    // point for lines, starts without one.
    for (const Case& k : {Case{1, "Ansage abspielen"}, Case{6, ""}}) {
        f.PaletteButtons[k.type]->trigger();
        // Mode 2 stands for a click that will place an element; further down, releasing the button
        // brings the mode back to 1.
        EXPECT_EQ(c->Diagramm().Mode, 2);
        EXPECT_EQ(f.Model.CurrentElementType, k.type);
        // A new element goes to the end of the list, so the old count is also its index.
        const int before = c->Model().Elements().Count();
        QTest::mouseClick(c->Canvas, Qt::LeftButton, {}, QPoint(700, 700));
        ASSERT_EQ(c->Model().Elements().Count(), before + 1) << k.type;
        EXPECT_EQ(c->Model().Elements()[before].ElementType, k.type);
        EXPECT_EQ(c->Model().Elements()[before].Name, k.name);
        EXPECT_FALSE(f.PaletteButtons[k.type]->isChecked());
    }
    // Releasing the button returns to idle; the menu arms without touching the palette.
    f.PaletteButtons[3]->trigger();
    f.PaletteButtons[3]->trigger();
    EXPECT_EQ(c->Diagramm().Mode, 1);
    f.ElementItems[9]->trigger();
    EXPECT_EQ(c->Diagramm().Mode, 2);
    EXPECT_EQ(f.Model.CurrentElementType, 9);
    EXPECT_FALSE(f.PaletteButtons[9]->isChecked());
}

// ---- View ------------------------------------------------------------------------------------

TEST_F(Commands, ZoomAndRasterItemsAndWhatActivationShows) {
    TtxMainForm& f = Start();
    TMDIChild* c = Open(f, "A");
    ASSERT_NE(c, nullptr);
    // The handlers take the index of the combo box and not the value: index 0 is 25 percent and
    // index 4 is 200 percent. In the raster list index 0 gives a grid of 0.
    const int zooms[] = {25, 50, 75, 100, 200};
    for (int i = 0; i < 5; ++i) {
        f.ZoomComboBoxChange(i);
        EXPECT_EQ(c->Diagramm().Zoom(), zooms[i]);
    }
    const int grids[] = {0, 10, 15, 20};
    for (int i = 0; i < 4; ++i) {
        f.RasterComboBoxChange(i);
        EXPECT_EQ(c->Diagramm().Grid(), grids[i]);
    }
    // Divided first: 301 at 100 % becomes 225 at 75 %.
    f.ZoomComboBoxChange(3);
    // The scroll bar clamps what it is given to its range. The diagram is made tall and laid out
    // first, so that 301 is a position it can really take.
    c->Diagramm().SetDiagramHeight(8000);
    c->FormResize();
    c->ScrollBox1->verticalScrollBar()->setValue(301);
    f.ZoomComboBoxChange(2);
    EXPECT_EQ(c->ScrollBox1->verticalScrollBar()->value(), 225);

    // The zoom is changed without the combo box, so the index 4 expected below has to come from
    // ChildActivate.
    c->Diagramm().SetZoom(200);
    f.ChildActivate(*c);
    EXPECT_EQ(f.ZoomComboBox->currentIndex(), 4);
    // Groups are made from the project window. With a group window active, this menu item and
    // palette button 16, the same command, have to be disabled.
    EXPECT_TRUE(f.Gruppeanlegen1->isEnabled());
    ASSERT_TRUE(f.OpenGroupWindow(0, -1));
    TMDIChild* g = f.ActiveChild();
    ASSERT_NE(g, c);
    EXPECT_FALSE(g->IsProjectWindow());
    EXPECT_FALSE(f.Gruppeanlegen1->isEnabled());
    EXPECT_FALSE(f.PaletteButtons[16]->isEnabled());
}

// ---- Edit ------------------------------------------------------------------------------------

TEST_F(Commands, EditControlsFollowSelectionClipboardAndUndoList) {
    TtxMainForm& f = Start();
    TMDIChild* c = Open(f, "A");
    ASSERT_NE(c, nullptr);
    // Each command exists in the menu, on the toolbar and in the context menu, and the three have
    // to agree at any time.
    const std::vector<QAction*> cutCopy = {f.Ausschneiden1, f.AusschneidenButton, f.PopupAusschneiden,
                                           f.Kopieren1,     f.KopierenButton,     f.PopupKopieren};
    SelectOnly(*c, {});
    f.DiagramChange();
    for (QAction* a : cutCopy) EXPECT_FALSE(a->isEnabled());
    EXPECT_FALSE(f.Einfuegen1->isEnabled());
    EXPECT_EQ(f.UndoMenu->text(), U8("Rückgängig: nicht möglich"));
    EXPECT_FALSE(f.UndoMenu->isEnabled());
    EXPECT_FALSE(f.SpeedButton5->isEnabled());

    tFileElement* a = Named(*c, "Begruessung");
    tFileElement* b = Named(*c, "Hauptmenue");
    ASSERT_TRUE(a && b);
    // Both get the same name because the undo text shows just one of them followed by dots; the
    // expected text then does not depend on which of the two comes first.
    a->Name = b->Name = "Ansage";
    SelectOnly(*c, {a, b});
    f.SelectionChange();
    for (QAction* x : cutCopy) EXPECT_TRUE(x->isEnabled());
    f.CopyClick();
    for (QAction* x : {f.Einfuegen1, f.EinfuegenButton, f.PopupEinfuegen}) EXPECT_TRUE(x->isEnabled());

    // A drag of both selected elements is one undo event.
    const QPoint from(a->XPos + 10, a->YPos + 10);
    QTest::mousePress(c->Canvas, Qt::LeftButton, {}, from);
    // Built by hand so that buttons() says the left button is held during the move, which makes it
    // a drag. The button that caused the event is NoButton, as usual for a move.
    QMouseEvent move(QEvent::MouseMove, from + QPoint(40, 30), c->Canvas->mapToGlobal(from + QPoint(40, 30)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(c->Canvas, &move);
    QTest::mouseRelease(c->Canvas, Qt::LeftButton, {}, from + QPoint(40, 30));
    EXPECT_EQ(f.UndoMenu->text(), U8("Rückgängig: Elemente verschoben (Ansage...)"));
    EXPECT_TRUE(f.UndoMenu->isEnabled());
    EXPECT_TRUE(f.SpeedButton5->isEnabled());
    f.UndoMenuClick();
    // Nothing is left after a single undo. Had each of the two elements got its own event, the
    // text would still name one.
    EXPECT_EQ(f.UndoMenu->text(), U8("Rückgängig: nicht möglich"));
}

TEST_F(Commands, CuttingTheStartElementIsRefusedAndTheLastGroupElementAsks) {
    TtxMainForm& f = Start();
    TMDIChild* c = Open(f, "A");
    ASSERT_NE(c, nullptr);
    const int count = c->Model().Elements().Count();
    // The start element cannot be cut: the count stays and a warning appears, without any answer
    // having been prepared.
    SelectOnly(*c, {Named(*c, "Projekt-Start")});
    f.CutClick();
    EXPECT_EQ(c->Model().Elements().Count(), count);
    ASSERT_FALSE(sink.shown().empty());
    EXPECT_EQ(sink.shown().back().caption, "Warnung");

    // Finds the element that calls the group. The project has one group, and this is the last
    // element that leads to it.
    tFileElement* caller = nullptr;
    for (tFileElement& e : c->Model().Elements())
        if (e.ElementType == tGruppeElement::Type) caller = &e;
    ASSERT_NE(caller, nullptr);
    SelectOnly(*c, {caller});
    // The answer has to be ready before CutClick, because the question is put while that call is
    // running.
    sink.Answer(gui::MsgResult::No);
    f.CutClick();
    EXPECT_EQ(sink.shown().back().buttons, gui::MsgButtons::YesNo);  // a real question
    EXPECT_EQ(sink.shown().back().caption, "Achtung");
    EXPECT_EQ(c->Model().Elements().Count(), count);
    EXPECT_EQ(c->Model().Groups.Count(), 1);
    sink.Answer(gui::MsgResult::Yes);
    f.CutClick();
    EXPECT_EQ(c->Model().Elements().Count(), count - 1);
    // Cutting the last caller takes the group with it, which is why the question was asked. The
    // undo below has to bring back both, the element and its group.
    EXPECT_EQ(c->Model().Groups.Count(), 0);
    f.UndoMenuClick();
    EXPECT_EQ(c->Model().Elements().Count(), count);
    EXPECT_EQ(c->Model().Groups.Count(), 1);
}

TEST_F(Commands, AGroupElementIsPastedOnlyIntoItsOwnProjectWindow) {
    TtxMainForm& f = Start();
    // B is opened first, so that A is the active window when its element is copied.
    TMDIChild* b = Open(f, "B");
    TMDIChild* a = Open(f, "A");
    ASSERT_TRUE(a && b);
    tFileElement* caller = nullptr;
    for (tFileElement& e : a->Model().Elements())
        if (e.ElementType == tGruppeElement::Type) caller = &e;
    ASSERT_NE(caller, nullptr);
    SelectOnly(*a, {caller});
    f.CopyClick();
    f.OpenGroupWindow(0, -1);
    TMDIChild* g = f.ActiveChild();
    const int inGroup = g->Model().Elements().Count();
    // The clipboard holds one group element and is pasted in three places: a group window refuses
    // it with text 46, the window of another project with text 54, and the project it came from
    // takes it. Equal counts before and after show that a refusal changed nothing.
    f.PasteClick(false);
    EXPECT_EQ(g->Model().Elements().Count(), inGroup);
    EXPECT_EQ(sink.shown().back().text, f.Text(46));
    f.MDIArea->setActiveSubWindow(b);
    const int inB = b->Model().Elements().Count();
    f.PasteClick(false);
    EXPECT_EQ(b->Model().Elements().Count(), inB);
    EXPECT_EQ(sink.shown().back().text, f.Text(54));
    f.MDIArea->setActiveSubWindow(a);
    const int inA = a->Model().Elements().Count();
    f.PasteClick(false);
    EXPECT_EQ(a->Model().Elements().Count(), inA + 1);
}

TEST_F(Commands, PropertiesOpenTheDialogOfTheElementUnderTheContextMenu) {
    TtxMainForm& f = Start();
    TMDIChild* c = Open(f, "A");
    ASSERT_NE(c, nullptr);
    // The command depends on PopupElement, which is not set yet. SelectionChange brings the
    // enabled state up to date, so it is called again once the element is there.
    f.SelectionChange();
    EXPECT_FALSE(f.Eigenschaften1->isEnabled());
    tFileElement* e = Named(*c, "Begruessung");
    // At 50 percent a point of the diagram lies at half its coordinates on the canvas, so XPos +
    // 10 becomes (XPos + 10) / 2. The command has to work with a zoomed point too.
    c->Diagramm().SetZoom(50);
    c->Diagramm().PopupPoint = {(e->XPos + 10) / 2, (e->YPos + 10) / 2};
    c->Diagramm().PopupElement = e;
    f.SelectionChange();
    EXPECT_TRUE(f.Eigenschaften1->isEnabled());
    // The fixture records the dialogs that were run, so one entry more means that a dialog was
    // opened.
    const size_t before = dialogs.size();
    f.Eigenschaften1Click();
    EXPECT_EQ(dialogs.size(), before + 1);
}

// ---- Search ----------------------------------------------------------------------------------

TEST_F(Commands, SearchFindsProjectThenGroupElementsAndSaysWhenNothingIsLeft) {
    TtxMainForm& f = Start();
    TMDIChild* c = Open(f, "A");
    ASSERT_NE(c, nullptr);
    QString text;
    // The hook captures text by reference, so the test changes the search word between two calls
    // without setting a new hook.
    runDialog = [&](QDialog& d) {
        auto* find = qobject_cast<gui::TFindDlg*>(&d);
        if (!find) return int(QDialog::Rejected);
        find->SearchComboBox->setCurrentIndex(-1);
        find->SearchComboBox->setEditText(text);
        return int(QDialog::Accepted);
    };
    text = "menu";
    f.Suchen2Click();
    f.Suchen2Click();
    // The same word searched twice stands in the list twice; entries are not merged.
    ASSERT_GE(f.FindDlg->SearchComboBox->count(), 2);
    EXPECT_EQ(f.FindDlg->SearchComboBox->itemText(0), "menu");
    EXPECT_EQ(f.FindDlg->SearchComboBox->itemText(1), "menu");
    EXPECT_TRUE(Named(*c, "Hauptmenue")->Selected);
    EXPECT_TRUE(f.Weitersuchen1->isEnabled());
    // The project has no further match; the group's announcement "Hilfe" text is next.
    f.Weitersuchen1Click();
    // One message in all: the two searches before it found their element and said nothing.
    ASSERT_EQ(sink.shown().size(), 1u);
    EXPECT_EQ(sink.shown().back().text, "Keinen weiteren Eintrag gefunden!");
    EXPECT_EQ(sink.shown().back().icon, gui::MsgIcon::Information);
    EXPECT_FALSE(f.Weitersuchen1->isEnabled());

    // A new search without a match has its own text, different from that of a search continued to
    // its end, and it takes away the selection left by the earlier match.
    text = "zzz-nirgends";
    f.Suchen2Click();
    EXPECT_EQ(sink.shown().back().text, "Keinen Eintrag gefunden!");
    EXPECT_FALSE(f.Weitersuchen1->isEnabled());
    for (const tFileElement& e : c->Model().Elements()) EXPECT_FALSE(e.Selected);
}

TEST_F(Commands, SearchReachesIntoAGroupAndScrollsToTheMatch) {
    TtxMainForm& f = Start();
    TMDIChild* c = Open(f, "A");
    ASSERT_NE(c, nullptr);
    tGruppenObj& group = c->Model().Groups[0];
    // The test changes element 1 of the group, so at least two are needed.
    ASSERT_GE(group.Elements.Count(), 2);
    group.Elements[1].Name = "Nur-in-der-Gruppe";
    // Far to the right, so that the match lies out of sight and the window has to scroll.
    group.Elements[1].XPos = 3000;
    runDialog = [&](QDialog& d) {
        auto* find = qobject_cast<gui::TFindDlg*>(&d);
        if (!find) return int(QDialog::Rejected);
        // Lower case and only the first part of the name: the search ignores case and accepts a
        // part.
        find->SearchComboBox->setEditText("nur-in-der");
        return int(QDialog::Accepted);
    };
    f.Suchen2Click();
    TMDIChild* g = f.ActiveChild();
    ASSERT_NE(g, nullptr);
    ASSERT_FALSE(g->IsProjectWindow());
    EXPECT_TRUE(g->Model().Elements()[1].Selected);
    const int w = g->ScrollBox1->viewport()->width();
    // The match is put in the middle: half the visible width is turned into diagram units and
    // taken from its position. With w = 800 and a zoom of 50 that is 400 * 100 / 50 = 800, so 3000
    // - 800 = 2200, limited to what the scroll bar allows.
    const int expected = std::min(3000 - w / 2 * 100 / g->Diagramm().Zoom(), g->ScrollBox1->horizontalScrollBar()->maximum());
    EXPECT_EQ(g->ScrollBox1->horizontalScrollBar()->value(), expected);
    // From the group window the search stays in that group.
    f.Weitersuchen1Click();
    EXPECT_EQ(sink.shown().back().text, "Keinen weiteren Eintrag gefunden!");
}

TEST_F(Commands, JumpSelectsTheTargetAndAGroupWindowHandsBackItsHistory) {
    TtxMainForm& f = Start();
    TMDIChild* c = Open(f, "A");
    ASSERT_NE(c, nullptr);
    tFileElement* target = Named(*c, "Hauptmenue");
    SelectOnly(*c, {Named(*c, "Begruessung")});
    c->Diagramm().HintElement = target;
    // The menu is not opened here, so its signal is emitted by hand to run what normally happens
    // just before it appears.
    emit f.PopupMenu2->aboutToShow();
    f.Springezu1->trigger();
    for (const tFileElement& e : c->Model().Elements()) EXPECT_EQ(e.Selected, &e == target) << e.Name;

    f.OpenGroupWindow(0, -1);
    TMDIChild* g = f.ActiveChild();
    ASSERT_FALSE(g->IsProjectWindow());
    tGruppenObj& group = c->Model().Groups[0];
    g->Model().UndoList.Add(std::make_unique<tUndoEvent>());
    // While the group window is open, its history lives in the window's own model. Closing hands
    // it back to the group, so that it is still there when the window has gone.
    EXPECT_TRUE(group.UndoList.Empty());
    EXPECT_TRUE(g->close());
    EXPECT_EQ(group.UndoList.Count(), 1);
    EXPECT_EQ(group.Window, nullptr);
}

// ---- Bands, windows and palette -----------------------------------------------------------------

TEST_F(Commands, TheBandsPopUpShowsTheBandsTicksAndOneClickHidesDatei) {
    TtxMainForm& f = Start();
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    QMenu* popup = f.Leisten_menu;
    // popup returns at once, unlike exec, so the test can go on and click into the open menu.
    popup->popup(f.mapToGlobal(QPoint(40, 40)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popup));
    for (QAction* a : f.LeistenPopupItems) EXPECT_TRUE(a && a->isChecked()) << (a ? a->text().toStdString() : "");
    QAction* datei = f.LeistenPopupItems[0];
    // A real click on the area of the item instead of trigger(), so the mouse handling of the menu
    // is tested as well.
    QTest::mouseClick(popup, Qt::LeftButton, {}, popup->actionGeometry(datei).center());
    EXPECT_TRUE(f.Toolbar2->isHidden());
    popup->popup(f.mapToGlobal(QPoint(40, 40)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popup));
    // Opened again, the menu has to show the new state of the hidden band, while the tick of its
    // neighbour stays.
    EXPECT_FALSE(f.LeistenPopupItems[0]->isChecked());
    EXPECT_TRUE(f.LeistenPopupItems[1]->isChecked());
    popup->close();
}

TEST_F(Commands, ArrangingIconsPutsTheMinimisedWindowsInARowAtTheBottom) {
    TtxMainForm& f = Start();
    f.resize(1200, 800);
    TMDIChild* a = Open(f, "Demo");
    TMDIChild* b = Open(f, "Zwei");
    ASSERT_TRUE(a && b);
    for (TMDIChild* c : {a, b}) c->showNormal();
    for (TMDIChild* c : {a, b}) {
        c->showMinimized();
        c->move(300, 200);  // where the user left them
    }
    QApplication::processEvents();
    ASSERT_TRUE(a->isMinimized());
    ASSERT_TRUE(b->isMinimized());
    // Looked up by its caption, in which the ampersand marks the shortcut letter and belongs to
    // the text.
    QAction* arrange = nullptr;
    for (QAction* item : f.FensterMenu->actions())
        if (item->text() == QStringLiteral("&Symbole anordnen")) arrange = item;
    ASSERT_NE(arrange, nullptr);
    arrange->trigger();
    const int bottom = f.MDIArea->viewport()->height();
    // QRect::bottom() is top + height - 1, hence the + 1: a window 30 high at y = 570 has bottom
    // 599 and touches the edge of an area 600 high. The same holds for right() below.
    EXPECT_EQ(a->geometry().bottom() + 1, bottom);
    EXPECT_EQ(b->geometry().bottom() + 1, bottom);
    EXPECT_EQ(a->x(), 0);
    EXPECT_EQ(b->x(), a->geometry().right() + 1);
}

TEST_F(Commands, ThePaletteShowsEveryTabIn1260Pixels) {
    TtxMainForm& f = Start();
    ASSERT_NO_FATAL_FAILURE(ShowAt1260(f));
    const QTabBar* tabs = f.PageControl1->tabBar();
    EXPECT_GT(f.PageControl1->width(), 600);
    // When the right edge of the last tab lies within the bar, no tab is cut off or has to be
    // scrolled to. The same check follows for a very wide and a very narrow window.
    EXPECT_LE(tabs->tabRect(tabs->count() - 1).right(), tabs->width()) << tabs->width();
    for (int i = 0; i < tabs->count(); ++i) EXPECT_GE(tabs->tabRect(i).width(), 40) << i;
    for (QToolBar* band : {f.Toolbar2, f.ToolBar3})  // nothing of the other bands goes into an overflow
        EXPECT_GE(band->width(), band->sizeHint().width()) << band->windowTitle().toStdString();
    f.resize(2000, 800);  // room enough: the tabs with their full captions
    QApplication::processEvents();
    EXPECT_EQ(tabs->elideMode(), Qt::ElideNone);
    EXPECT_LE(tabs->tabRect(tabs->count() - 1).right(), tabs->width()) << tabs->width();
    f.resize(700, 800);  // no room: the palette gives way, its tabs all in sight
    QApplication::processEvents();
    EXPECT_LE(f.PageControl1->minimumWidth(), 700);
    EXPECT_LE(tabs->tabRect(tabs->count() - 1).right(), tabs->width()) << tabs->width();
}

// Made narrower and wide again, the row is as it was at first: the palette does not take its
// full captions from the other bands.
TEST_F(Commands, ThePaletteNarrowerAndWideAgainIsAsAtFirst) {
    TtxMainForm& f = Start();
    ASSERT_NO_FATAL_FAILURE(ShowAt1260(f));
    // Width and elide mode of the first layout are the measure for every round below.
    const int first = f.PageControl1->width();
    const Qt::TextElideMode elide = f.PageControl1->tabBar()->elideMode();
    // Each round starts from the window the round before it restored, so a small shift left behind
    // would add up. The events are handled after both sizes, because the layout follows a resize
    // through the event loop.
    for (int narrow : {1100, 900, 700}) {
        SCOPED_TRACE(narrow);
        f.resize(narrow, 800);
        QApplication::processEvents();
        f.resize(1260, 800);
        QApplication::processEvents();
        EXPECT_EQ(f.PageControl1->width(), first);
        EXPECT_EQ(f.PageControl1->tabBar()->elideMode(), elide);
        for (QToolBar* band : {f.Toolbar2, f.ToolBar3})
            EXPECT_GE(band->width(), band->sizeHint().width()) << band->windowTitle().toStdString();
    }
}

// A band hidden from the "Symbolleisten" menu gives the palette its room; shown again, the row
// is as it was at first, every band as wide as it wishes.
TEST_F(Commands, AHiddenBandGivesThePaletteItsRoomAndTakesItBackWhenShown) {
    TtxMainForm& f = Start();
    ASSERT_NO_FATAL_FAILURE(ShowAt1260(f));
    const int first = f.PageControl1->width();
    const Qt::TextElideMode elide = f.PageControl1->tabBar()->elideMode();
    // The row is laid out from the event loop once the palette has its new width.
    const auto rowAsWished = [&] {
        for (QToolBar* b : {f.Toolbar2, f.Toolbar4, f.ToolBar3})
            if (!b->isHidden() && b->width() < b->sizeHint().width()) return false;
        // Toolbar4 has to have exactly the width it wishes, except while ToolBar3 is hidden. The
        // loop above asks of the visible bands only that they are not narrower than their wish.
        return f.Toolbar4->width() == f.Toolbar4->sizeHint().width() || f.ToolBar3->isHidden();
    };
    const std::pair<int, QToolBar*> bands[] = {{0, f.Toolbar2}, {1, f.ToolBar3}};  // menu item, band
    for (const auto& [item, band] : bands) {
        SCOPED_TRACE(band->windowTitle().toStdString());
        // A second round shows that hiding and showing leaves nothing behind that would change the
        // next time.
        for (int round = 0; round < 2; ++round) {
            f.LeistenItems[item]->trigger();
            ASSERT_TRUE(band->isHidden());
            // Handles events until the condition holds, for at most five seconds. Asking straight
            // after the trigger would see the row before it has been laid out again.
            EXPECT_TRUE(QTest::qWaitFor([&] { return f.PageControl1->width() > first && rowAsWished(); }, 5000))
                << f.PageControl1->width() << " " << first;
            f.LeistenItems[item]->trigger();
            ASSERT_FALSE(band->isHidden());
            EXPECT_TRUE(QTest::qWaitFor(rowAsWished, 5000));
            EXPECT_EQ(f.PageControl1->width(), first);
            EXPECT_EQ(f.PageControl1->tabBar()->elideMode(), elide);
            for (QToolBar* b : {f.Toolbar2, f.ToolBar3})
                EXPECT_GE(b->width(), b->sizeHint().width()) << b->windowTitle().toStdString();
            EXPECT_LE(f.ToolBar3->geometry().right(), f.width());
        }
    }
}

TEST_F(Commands, TheCommentCopyAndPasteButtonsHavePicturesOfTheirOwn) {
    TtxMainForm& f = Start();
    // QIcon has no comparison, so the icons are drawn at one size and compared pixel by pixel.
    auto image = [](const QIcon& icon) { return icon.pixmap(24, 24).toImage(); };
    EXPECT_FALSE(f.PaletteButtons.at(44)->icon().isNull());
    const QImage copy = image(f.KopierenButton->icon()), paste = image(f.EinfuegenButton->icon());
    EXPECT_FALSE(copy.isNull());
    EXPECT_FALSE(paste.isNull());
    EXPECT_NE(copy, paste);
    EXPECT_NE(copy, image(f.style()->standardIcon(QStyle::SP_FileDialogContentsView)));  // a magnifier
    EXPECT_NE(paste, image(f.style()->standardIcon(QStyle::SP_FileDialogToParent)));   // up one folder
}

// ---- Printing ----------------------------------------------------------------------------------

TEST_F(Commands, PrintingToPdfGivesTitledNonBlankPages) {
    const std::string pdf = dir / "out.pdf";
    std::unique_ptr<QPdfWriter> writer;
    // configure changes the environment the window is made with, so it has to be set before Start.
    configure = [&](tDesignerEnv& e) {
        e.printer = [&]() -> QPagedPaintDevice* {
            writer = std::make_unique<QPdfWriter>(QString::fromStdString(pdf));
            return writer.get();
        };
    };
    TtxMainForm& f = Start();
    ASSERT_NE(Open(f, "Demo"), nullptr);
    f.Drucken1Click();
    // Deleting the writer finishes and closes the file; only then can pdfinfo read it.
    writer.reset();
    const std::string info = dir / "info.txt";
    ASSERT_EQ(std::system(("pdfinfo '" + pdf + "' > '" + info + "'").c_str()), 0);
    const std::string text = ReadFile(info);
    EXPECT_NE(text.find("Tavrix Demo"), std::string::npos) << text;
    ASSERT_EQ(std::system(("pdftoppm -r 20 -f 1 -l 1 -gray '" + pdf + "' '" + std::string(dir / "page") + "'").c_str()), 0);
    std::string page;
    // pdftoppm adds the page number and the extension to the given name itself, so the picture is
    // found by the beginning of its name.
    for (const auto& entry : fs::directory_iterator(dir.path()))
        if (entry.path().filename().string().starts_with("page")) page = ReadFile(entry.path());
    ASSERT_FALSE(page.empty());
    const QImage image = QImage::fromData(reinterpret_cast<const uchar*>(page.data()), static_cast<int>(page.size()));
    ASSERT_FALSE(image.isNull());
    bool dark = false;
    // One pixel darker than middle grey is enough for a page that is not blank, and both loops
    // stop at the first one.
    for (int y = 0; y < image.height() && !dark; ++y)
        for (int x = 0; x < image.width() && !dark; ++x) dark = qGray(image.pixel(x, y)) < 128;
    EXPECT_TRUE(dark);
}

// No printer installed: the set-up comes first, a PDF file chosen there is written by the same
// "Drucken", and a print that cannot begin says so and leaves printing usable.
class PrintingWithoutPrinter : public Commands {
protected:
    void SetUp() override {
        Commands::SetUp();
        // No print server to ask: as on a machine without printers.
        const char* server = std::getenv("CUPS_SERVER");
        // Copied into a string, because the text getenv points to may no longer be valid after
        // setenv.
        if (server) savedServer = server;
        ::setenv("CUPS_SERVER", (dir / "no-cups.sock").c_str(), 1);
        runDialog = [this](QDialog& d) {
            auto* setup = qobject_cast<QPrintDialog*>(&d);
            // An empty chosen plays a user who cancels the set-up. The value is read at each call,
            // so a test switches to accepting by setting it.
            if (!setup || chosen.empty()) return int(QDialog::Rejected);
            setup->printer()->setOutputFormat(QPrinter::PdfFormat);
            setup->printer()->setOutputFileName(QString::fromStdString(chosen));
            return int(QDialog::Accepted);
        };
    }
    void TearDown() override {
        // The window goes first, while the replaced CUPS_SERVER still holds, so that it does not
        // reach a real print server while closing.
        Stop();
        // The optional keeps apart a variable that was not set from one that was set but empty,
        // and each is restored as it was.
        if (savedServer) ::setenv("CUPS_SERVER", savedServer->c_str(), 1);
        else ::unsetenv("CUPS_SERVER");
        Commands::TearDown();
    }
    // Gives the whole output of pdfinfo, in which the tests look for the title. When the tool
    // fails, as for a missing file, the result is empty and the title is not found.
    std::string Title(const std::string& pdf) {
        const std::string info = dir / "info.txt";
        if (std::system(("pdfinfo '" + pdf + "' > '" + info + "' 2>&1").c_str()) != 0) return {};
        return ReadFile(info);
    }
    std::string chosen;
    std::optional<std::string> savedServer;
};

TEST_F(PrintingWithoutPrinter, TheSetUpComesFirstAndItsPdfFileIsWritten) {
    TtxMainForm& f = Start();
    ASSERT_NE(Open(f, "Demo"), nullptr);
    f.Drucken1Click();  // set-up cancelled: nothing printed, nothing said
    EXPECT_EQ(std::count(dialogs.begin(), dialogs.end(), std::string("QPrintDialog")), 1);
    EXPECT_TRUE(sink.shown().empty());
    chosen = dir / "plan.pdf";
    f.Drucken1Click();
    EXPECT_EQ(std::count(dialogs.begin(), dialogs.end(), std::string("QPrintDialog")), 2);
    EXPECT_TRUE(sink.shown().empty());
    EXPECT_NE(Title(chosen).find("Tavrix Demo"), std::string::npos) << Title(chosen);
    // Removed so that the title checked after the next print can come only from a newly written
    // file.
    fs::remove(chosen);
    f.Drucken1Click();  // the destination is known now: no set-up
    EXPECT_EQ(std::count(dialogs.begin(), dialogs.end(), std::string("QPrintDialog")), 2);
    EXPECT_NE(Title(chosen).find("Tavrix Demo"), std::string::npos);
}

TEST_F(PrintingWithoutPrinter, AFailedBeginIsReportedAndPrintingStaysUsable) {
    TtxMainForm& f = Start();
    ASSERT_NE(Open(f, "Demo"), nullptr);
    // The folder does not exist, so the printer cannot open its output file and the print fails at
    // its beginning.
    chosen = dir / "missing-folder/plan.pdf";
    f.Drucken1Click();
    ASSERT_EQ(sink.shown().size(), 1u);
    // The expected text is in a single-byte encoding, where F6 is an o with two dots. The literal
    // is split in two because the hexadecimal escape would otherwise take the following f letters
    // as digits.
    EXPECT_EQ(sink.shown()[0].text, "Drucker konnte nicht ge\xf6" "ffnet werden.");
    EXPECT_EQ(sink.shown()[0].caption, "Warnung");
    chosen = dir / "plan.pdf";
    f.DruckerEinrichten1Click();
    f.Drucken1Click();
    // Still the one message from the failed attempt: the second print went through without
    // another.
    EXPECT_EQ(sink.shown().size(), 1u);
    EXPECT_NE(Title(chosen).find("Tavrix Demo"), std::string::npos) << Title(chosen);
}

// ---- Project files -------------------------------------------------------------------------------

TEST_F(Commands, ANewProjectGetsItsFoldersFileWindowAndHistoryEntry) {
    TtxMainForm& f = Start();
    f.show();
    NameAnswer("Demo");
    f.Neu1Click();
    // A new project folder gets its subfolders at once, before anything is stored in them.
    for (const char* sub : {"wave", "wavein", "sff", "db", "misc"}) EXPECT_TRUE(fs::is_directory(data + "Demo/" + sub)) << sub;
    const std::string file = ReadFile(data + "Demo/Demo.trx");
    EXPECT_NE(file.find("of start_type"), std::string::npos);
    EXPECT_NE(file.find("of disconn_type"), std::string::npos);
    TMDIChild* c = f.ActiveChild();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->windowTitle(), "Demo\\Demo");
    const std::string d = StoredPath(data);
    // The comparison includes the order: the project's own folders come first and the shared one
    // last. The list of other files below also holds the fax folders, after its own.
    EXPECT_EQ(c->Model().WaveFolders, (std::vector<std::string>{d + "Demo\\wave\\", d + "Demo\\wavein\\", d + "comwave\\"}));
    EXPECT_EQ(c->Model().DatabaseFolders, (std::vector<std::string>{d + "Demo\\db\\", d + "comdb\\"}));
    EXPECT_EQ(c->Model().FaxFolders, (std::vector<std::string>{d + "Demo\\sff\\", d + "comsff\\"}));
    EXPECT_EQ(c->Model().MiscFolders,
              (std::vector<std::string>{d + "Demo\\misc\\", d + "commisc\\", d + "Demo\\sff\\", d + "comsff\\"}));
    ASSERT_FALSE(f.Model.RecentFiles.empty());
    EXPECT_EQ(f.Model.RecentFiles.front(), "Demo\\Demo.trx");
    EXPECT_EQ(f.His[0]->text(), "&1. Demo\\Demo");
    EXPECT_TRUE(f.Ansagen1->isEnabled());

    // An existing project file asks first; No leaves everything as it is.
    c->close();
    // A closed window is deleted later, through a posted event. That event is delivered here, so
    // that the count of windows at the end does not include it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    sink.Answer(gui::MsgResult::No);
    // NameAnswer is still in force, so this asks for Demo again and meets the file written above.
    f.Neu1Click();
    EXPECT_EQ(sink.shown().back().text, "Die Datei existiert bereits. \xDC" "berschreiben ?");
    EXPECT_EQ(f.MDIArea->subWindowList().size(), 0);
}

TEST_F(Commands, ANewProjectInAnExistingFolderOrABadPlaceOrWithABadName) {
    TtxMainForm& f = Start();
    f.show();
    fs::create_directories(data + "Old");
    NameAnswer("Old");
    f.Neu1Click();
    EXPECT_TRUE(fs::exists(data + "Old/Old.trx"));
    // In a folder that already exists only the project file is written; the subfolders are not
    // added.
    EXPECT_FALSE(fs::exists(data + "Old/wave"));

    // Covers a wildcard, a leading blank, a separator, the two names with a meaning of their own
    // in a path, and 256 letters, one more than the 255 bytes common Linux file systems take for a
    // name.
    for (const QString& bad : QStringList{"a*b", " a", "a\\b", "..", ".", QString(256, QChar(0x78))}) {
        const size_t before = sink.shown().size();
        NameAnswer(bad);
        f.Neu1Click();
        ASSERT_EQ(sink.shown().size(), before + 1) << bad.toStdString();
        EXPECT_EQ(sink.shown().back().text, "Ung\xFCltiger Name.");
    }
    EXPECT_FALSE(fs::exists(dir / "..trx"));

    // A data folder below a plain file cannot hold a project folder.
    std::ofstream(dir / "plain") << "x";
    f.Model.DataFolder = StoredPath(dir / "plain/");
    NameAnswer("X");
    f.Neu1Click();
    EXPECT_EQ(sink.shown().back().text, "Verzeichnis kann nicht erzeugt werden");
}

TEST_F(Commands, SaveAsKeepsTheFolderCopiesTheDescriptionAndRenamesGroupWindows) {
    TtxMainForm& f = Start();
    TMDIChild* c = Open(f, "Demo");
    ASSERT_NE(c, nullptr);
    fs::create_directories(data + "Demo/misc");
    // The description of a project lies in its misc folder under the project's name, so a save
    // under a new name has to copy it to that name.
    std::ofstream(data + "Demo/misc/Demo.txt") << "Beschreibung";
    // A group window is open during the save because its title contains the project name and has
    // to change too.
    f.OpenGroupWindow(0, -1);
    NameAnswer("Neu");
    f.Speichernals1Click();
    // The file under the old name stays; the new one is added in the same folder.
    EXPECT_TRUE(fs::exists(data + "Demo/Demo.trx"));
    EXPECT_TRUE(fs::exists(data + "Demo/Neu.trx"));
    EXPECT_EQ(ReadFile(data + "Demo/misc/Neu.txt"), "Beschreibung");
    EXPECT_EQ(c->windowTitle(), "Demo\\Neu");
    ASSERT_EQ(c->GroupWindows().size(), 1u);
    EXPECT_EQ(c->GroupWindows()[0]->windowTitle(), "Demo\\Neu Gruppe: Hilfe");
    EXPECT_EQ(f.Model.RecentFiles.front(), "Demo\\Neu.trx");
}

// A project read with a format error, saved under a new name and the question whether to save
// the part read answered No: nothing is written and the window keeps its name and file.
TEST_F(Commands, SaveAsOfAnIncompleteProjectAnsweredNoRenamesNothing) {
    TtxMainForm& f = Start();
    std::string text = ReadFile(Project("Kaputt"));
    text.insert(text.find("  xpos="), "  unbekannt 1\r\n");  // a line no element takes
    std::ofstream(data + "Kaputt/Kaputt.trx", std::ios::binary) << text;
    fs::create_directories(data + "Kaputt/misc");
    std::ofstream(data + "Kaputt/misc/Kaputt.txt") << "Beschreibung";
    f.show();
    TMDIChild* c = f.LoadProject("Kaputt\\Kaputt.trx", false);
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(c->Model().ReadIncomplete);
    // Taken after loading, which itself puts the project into the list. What follows then compares
    // only the effect of the save.
    const std::vector<std::string> recent = f.Model.RecentFiles;
    const QString title = c->windowTitle();
    const std::string file = c->Model().ProjectFile;
    const size_t before = sink.shown().size();
    NameAnswer("Neu");
    sink.Answer(gui::MsgResult::No);
    f.Speichernals1Click();
    // Exactly one more message, the question that is answered No.
    ASSERT_EQ(sink.shown().size(), before + 1);
    EXPECT_FALSE(fs::exists(data + "Kaputt/Neu.trx"));
    EXPECT_FALSE(fs::exists(data + "Kaputt/misc/Neu.txt"));
    EXPECT_EQ(c->windowTitle(), title);
    EXPECT_EQ(c->Model().ProjectFile, file);
    EXPECT_EQ(f.Model.RecentFiles, recent);
}

TEST_F(Commands, RecentFilesKeepFourWithoutRepeats) {
    TtxMainForm& f = Start();
    for (const char* p : {"P1", "P2", "P3", "P4", "P5"}) ASSERT_NE(Open(f, p), nullptr);
    // The newest stands first. With five projects opened and room for four, P1, the oldest, has
    // dropped out.
    EXPECT_EQ(f.Model.RecentFiles, (std::vector<std::string>{"P5\\P5.trx", "P4\\P4.trx", "P3\\P3.trx", "P2\\P2.trx"}));
    for (TMDIChild* c : f.Children())
        if (c->Model().ProjectFile.ends_with("P3.trx")) c->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Index 2 in the list P5, P4, P3, P2 is P3. It moves to the front and is not added a second
    // time, so the size stays four.
    f.HisClick(2);
    EXPECT_EQ(f.Model.RecentFiles.front(), "P3\\P3.trx");
    EXPECT_EQ(f.Model.RecentFiles.size(), 4u);
    EXPECT_EQ(f.His[0]->text(), "&1. P3\\P3");
}

TEST_F(Commands, ClosingTheProgramAsksForEveryChangedProject) {
    TtxMainForm& f = Start();
    TMDIChild* c = Open(f, "Demo");
    ASSERT_NE(c, nullptr);
    f.OpenGroupWindow(0, -1);
    // An empty undo event is enough to make the project count as changed, so that closing asks.
    c->Model().UndoList.Add(std::make_unique<tUndoEvent>());
    sink.Answer(gui::MsgResult::Cancel);
    EXPECT_FALSE(f.close());
    EXPECT_EQ(sink.shown().back().text, "Projekt speichern: Demo\\Demo");
    // Cancel stops the whole closing: both the project window and its group window are still
    // there.
    EXPECT_EQ(f.MDIArea->subWindowList().size(), 2);
    // No: nothing saved, but the view file is written and the window goes at the end.
    const auto stamp = fs::last_write_time(data + "Demo/Demo.trx");
    sink.Answer(gui::MsgResult::No);
    EXPECT_TRUE(f.close());
    // The same time stamp as before shows that the project file was not written again.
    EXPECT_EQ(fs::last_write_time(data + "Demo/Demo.trx"), stamp);
    EXPECT_TRUE(fs::exists(data + "Demo/Demo.icf"));
}

// ---- Reload --------------------------------------------------------------------------------------

class ReloadService final : public rpc::IServiceCOM::Service {
public:
    grpc::Status Projekte_neu_laden(grpc::ServerContext*, const rpc::Projekte_neu_ladenRequest*,
                                    rpc::Projekte_neu_ladenReply*) override {
        ++calls;
        return grpc::Status::OK;
    }
    // Atomic, because gRPC runs the handler on a thread of its own while the test reads the count.
    std::atomic<int> calls{0};
};

class Reload : public Commands {
public:
    void SetUp() override {
        Commands::SetUp();
        run = dir / "run";
        fs::create_directories(run);
        // Points the window at a run folder of the test, so that no reload reaches a service
        // running on the machine.
        configure = [this](tDesignerEnv& e) { e.runFolder = run; };
    }
    // A datagram socket in place of the service's message socket.
    int MessageSocket() {
        // The caller owns the returned descriptor and closes it. The socket has to be bound before
        // the first save, since the message is sent to this path.
        const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        const std::string path = run + "/tavrixservice.sock";
        // The + 1 copies the final NUL as well. The path has to fit into sun_path, which holds 108
        // bytes on Linux.
        std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        return fd;
    }
    std::string Received(int fd) {
        char buf[64];
        // Does not wait, so an empty text means that nothing has arrived. One call takes one
        // datagram, and two messages need two calls.
        const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
    }
    std::string run;
};

TEST_F(Reload, SavingCallsTheServiceThroughItsSocket) {
    ReloadService service;
    grpc::ServerBuilder b;
    b.AddListeningPort("unix:" + run + "/service.sock", grpc::InsecureServerCredentials());
    b.RegisterService(&service);
    // The server is declared after service and is therefore destroyed before it, so no call can
    // reach a handler that is gone.
    std::unique_ptr<grpc::Server> server = b.BuildAndStart();
    ASSERT_NE(server, nullptr);
    const int fd = MessageSocket();
    TtxMainForm& f = Start();
    ASSERT_NE(Open(f, "Demo"), nullptr);
    f.Speichern1Click();
    // Waits for the reload to be over before the count is read and before the message socket is
    // checked for staying empty.
    f.WaitForReloads();
    EXPECT_EQ(service.calls.load(), 1);
    EXPECT_EQ(Received(fd), "");  // the socket answered: no message as well
    ::close(fd);
    server->Shutdown();
}

TEST_F(Reload, WithoutTheRpcSocketTheMessageSocketGetsTheReloadMessage) {
    const int fd = MessageSocket();
    TtxMainForm& f = Start();
    ASSERT_NE(Open(f, "Demo"), nullptr);
    f.Speichern1Click();
    // There is no service.sock in the run folder, so the save has to use the message socket.
    EXPECT_EQ(Received(fd), "TAVRIXMSG 1 0");
    // With the setting off, neither way is used; the empty result below is the proof.
    f.Config().ReloadServer = false;
    f.Allespeichern1Click();
    EXPECT_EQ(Received(fd), "");
    ::close(fd);
    // Nothing listening at all: nothing reported.
    fs::remove(run + "/tavrixservice.sock");
    f.Config().ReloadServer = true;
    const size_t shown = sink.shown().size();
    f.Speichern1Click();
    // A reload that reaches nobody is no error for the user: the number of messages stays the
    // same.
    EXPECT_EQ(sink.shown().size(), shown);
}

// A service that is stopped keeps its socket but accepts nothing: once its listen queue is full,
// a save must still return at once and the reload goes to the message socket instead.
TEST_F(Reload, AServiceThatAcceptsNothingNeverHoldsTheWindow) {
    const std::string path = run + "/service.sock";
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // A queue length of 0 lets the loop below fill the queue with few connections.
    ASSERT_EQ(::listen(listener, 0), 0);
    std::vector<int> queued;
    for (;;) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            // On a local socket a connect that does not wait reports EAGAIN when the queue is
            // full, the state this test needs. Any other error would mean that it was not reached.
            ASSERT_EQ(errno, EAGAIN);
            ::close(fd);
            break;
        }
        // The connections stay open until the end, because they are what keeps the queue full.
        queued.push_back(fd);
    }
    // Should the window block after all, the listener goes away after a generous deadline so
    // that the test fails instead of hanging.
    std::mutex mu;
    std::condition_variable cv;
    bool saved = false, forced = false;
    std::thread guard([&] {
        std::unique_lock lock(mu);
        // The predicate is checked before the wait and after each wake-up, so a save that is
        // already done or a wake-up without cause is handled. False comes back only when 30
        // seconds have passed with saved still unset.
        if (!cv.wait_for(lock, std::chrono::seconds(30), [&] { return saved; })) {
            forced = true;
            ::shutdown(listener, SHUT_RDWR);
            ::close(listener);
        }
    });
    const int messages = MessageSocket();
    TtxMainForm& f = Start();
    ASSERT_NE(Open(f, "Demo"), nullptr);
    // Two different commands, each of which has to return at once and send its own message.
    f.Speichern1Click();
    f.Allespeichern1Click();
    {
        std::lock_guard lock(mu);
        // Set under the mutex, so that the guard cannot miss the notification between checking the
        // flag and going to sleep.
        saved = true;
    }
    cv.notify_all();
    // Joined before forced is read: after that the guard no longer writes it, and no lock is
    // needed.
    guard.join();
    EXPECT_FALSE(forced);
    // Both saves fell back to the message socket, so two datagrams are waiting and each call takes
    // one.
    EXPECT_EQ(Received(messages), "TAVRIXMSG 1 0");
    EXPECT_EQ(Received(messages), "TAVRIXMSG 1 0");
    f.WaitForReloads();
    ::close(messages);
    for (const int fd : queued) ::close(fd);
    // When the deadline struck, the guard has closed the listener already; a second close could
    // hit a descriptor that has been given out again.
    if (!forced) ::close(listener);
}

}  // namespace
}  // namespace tavrix::designer::test
