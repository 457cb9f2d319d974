// Edits through the real element dialogs on the real main window: what reaches the undo list,
// what Ctrl+Z takes back and what closing asks; saving a project that was read only in part;
// an empty paste on the screen; where a new project's first elements stand.
#include <QtGui/QScreen>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMdiArea>
#include <QtWidgets/QPushButton>

#include <fstream>

#include "Codec.h"
#include "DiagrammWidget.h"
#include "GroupElements.h"
#include "ReadOutElement.h"
#include "ShellHarness.h"
#include "StartDlg.h"
#include "SmallDlgs.h"
#include "TxMdi.h"
#include "Txleszif.h"
#include "Txlesen.h"
#include "Txneu.h"
#include "Txplay.h"

namespace tavrix::designer::test {
namespace {

namespace fs = std::filesystem;
using gui::U8;

std::string FileBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

class ShellUndo : public ShellFixture {
public:
    // The main window shown and active with project A (the demo) open at 100 %.
    TMDIChild* OpenDemo() {
        Project("A");
        TtxMainForm& f = Start();
        f.resize(1400, 1000);
        f.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&f));
        f.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&f));
        TMDIChild* c = f.LoadProject("A\\A.trx", false);
        if (c) c->SetZoom(100);
        return c;
    }
    // By its name; a group element by its group's.
    static tFileElement* Named(tElementList& list, const std::string& name) {
        for (tFileElement& e : list) {
            auto* g = dynamic_cast<tGruppeElement*>(&e);
            if (e.Name == name || (g && g->Group && g->Group->Name == name)) return &e;
        }
        return nullptr;
    }
    // Each dialog of class T shown from now on goes to drive; the others are cancelled.
    template <class T>
    void Drive(std::function<void(T&)> drive) {
        drivers[T::staticMetaObject.className()] = [drive](QDialog& d) { drive(static_cast<T&>(d)); };
    }
    void UseDrivers() {
        runDialog = [this](QDialog& d) {
            const auto it = drivers.find(d.metaObject()->className());
            if (it == drivers.end()) return int(QDialog::Rejected);
            d.show();
            it->second(d);
            const int result = d.result();
            d.hide();
            return result;
        };
    }
    // Pure red pixels the screen shows inside the canvas rectangle r (canvas pixels).
    int RedPixels(TMDIChild& c, const QRect& r) {
        const QImage shot = form->screen()->grabWindow(form->winId()).toImage();
        const QRect onScreen(c.Canvas->mapTo(form.get(), r.topLeft()), r.size());
        int n = 0;
        for (int y = onScreen.top(); y <= onScreen.bottom(); ++y)
            for (int x = onScreen.left(); x <= onScreen.right(); ++x)
                if (shot.valid(x, y) && (shot.pixel(x, y) & 0xFFFFFF) == 0xFF0000) ++n;
        return n;
    }
    std::map<std::string, std::function<void(QDialog&)>> drivers;
};

enum class Answer { ChangedOK, UnchangedOK, ChangedCancel };

// How one kind of element is opened and changed in its dialog.
struct EditCase {
    const char* what;
    bool inGroupWindow;
    const char* element;  // its name in the demo (the read-out element is added)
    // Opens the element's dialog in window c of main window f.
    std::function<void(TtxMainForm& f, TMDIChild& c, tFileElement& e)> open;
    // Registers the dialog drivers: change the dialog's fields (or not) and press a button.
    std::function<void(ShellUndo& t, Answer a)> drive;
    const char* changedName;  // the name in the undo entry
};

// A copy of the element as it stands (a group element with the name it shows).
std::unique_ptr<tFileElement> Copy(tFileElement& e) {
    if (auto* g = dynamic_cast<tGruppeElement*>(&e)) g->ShownName();
    auto copy = std::unique_ptr<tFileElement>(static_cast<tFileElement*>(e.Create().release()));
    copy->Assign(&e, true);
    return copy;
}

// The element (and a group element's group) as the copy from before.
bool AsBefore(tFileElement& e, tFileElement& before, const std::string& groupName) {
    before.Selected = e.Selected;  // the double click selects
    auto* g = dynamic_cast<tGruppeElement*>(&e);
    return e.IsEqual(&before) && (!g || g->Group->Name == groupName);
}

void DoubleClick(TtxMainForm&, TMDIChild& c, tFileElement& e) {
    QTest::mouseDClick(c.Canvas, Qt::LeftButton, {}, QPoint(e.XPos + 5, e.YPos + 5));
}

// The button of the answer: Cancel after a change, or OK.
void Press(dialogs::TElementDlg& d, Answer a) {
    QTest::mouseClick(a == Answer::ChangedCancel ? d.CancelBtn : d.OKBtn, Qt::LeftButton);
}

// Drives dialog T: types text into one of its edits (not for the unchanged OK) and presses the
// answer's button.
template <class T>
std::function<void(ShellUndo&, Answer)> Types(QLineEdit* T::*edit, const char* text) {
    return [edit, text](ShellUndo& t, Answer a) {
        t.Drive<T>([edit, text, a](T& d) {
            if (a != Answer::UnchangedOK) (d.*edit)->setText(QString::fromUtf8(text));
            Press(d, a);
        });
    };
}

TEST_F(ShellUndo, DialogEditsAreRecordedUndoneAndAskedAboutOnClose) {
    const EditCase cases[] = {
        {"play renamed", false, "Begruessung", DoubleClick,
         Types<dialogs::TPlayDlg>(&dialogs::TPlayDlg::BezeichnerEdit, "Willkommen"), "Willkommen"},
        {"start element variable", false, "Projekt-Start", DoubleClick,
         Types<dialogs::TStartDlg>(&dialogs::TStartDlg::IntegerEdit, "n"), "Projekt-Start"},
        {"group renamed through Eigenschaften", false, "Hilfe",
         [](TtxMainForm& f, TMDIChild& c, tFileElement& e) {
             c.Diagramm().PopupPoint = {e.XPos + 5, e.YPos + 5};
             c.Diagramm().PopupElement = &e;
             f.SelectionChange();
             ASSERT_TRUE(f.Eigenschaften1->isEnabled());
             f.Eigenschaften1->trigger();
         },
         Types<dialogs::TGruppeDlg>(&dialogs::TGruppeDlg::BezeichnerEdit, "Auskunft"), "Auskunft"},
        {"play in a group window", true, "Hilfe", DoubleClick,
         Types<dialogs::TPlayDlg>(&dialogs::TPlayDlg::BezeichnerEdit, "Hilfe lang"), "Hilfe lang"},
        {"read-out table edited", false, "Ausdruck vorlesen", DoubleClick,
         [](ShellUndo& t, Answer a) {
             t.Drive<dialogs::TZiffernDlg>([](dialogs::TZiffernDlg& d) {
                 d.ListBox1->setCurrentRow(0);
                 QTest::mouseClick(d.LoeschenBtn, Qt::LeftButton);
                 QTest::mouseClick(d.Button2, Qt::LeftButton);  // "Ok" of the table
             });
             t.Drive<dialogs::TVorleseDlg>([a](dialogs::TVorleseDlg& d) {
                 if (a != Answer::UnchangedOK) QTest::mouseClick(d.ZiffernBtn, Qt::LeftButton);
                 Press(d, a);
             });
         },
         "Ausdruck vorlesen"},
    };
    const QString nothing = U8("Rückgängig: nicht möglich");
    for (const EditCase& k : cases) {
        for (const Answer a : {Answer::ChangedCancel, Answer::UnchangedOK, Answer::ChangedOK}) {
            SCOPED_TRACE(std::string(k.what) + " / " + std::to_string(static_cast<int>(a)));
            form.reset();
            drivers.clear();
            TMDIChild* project = OpenDemo();
            ASSERT_NE(project, nullptr);
            TtxMainForm& f = *form;
            // A read-out element with the settings' digit tables, where the demo has room.
            tFileElement* readOut = f.Model.CreateElement(tVorleseElement::Type, false, &project->Model().Elements(),
                                                          &project->Model());
            ASSERT_NE(readOut, nullptr);
            readOut->XPos = 850;
            readOut->YPos = 380;
            TMDIChild* c = project;
            if (k.inGroupWindow) {
                ASSERT_TRUE(f.OpenGroupWindow(0, -1));
                c = f.ActiveChild();
                ASSERT_NE(c, project);
            }
            tFileElement* e = Named(c->Model().Elements(), k.element);
            ASSERT_NE(e, nullptr);
            // The first OK turns the default call-state mask -1 into the ticked bits 7, a real
            // change; the demo's start element stands as confirmed once.
            if (auto* start = dynamic_cast<tStartElement*>(e)) start->CallControlMask = 7;
            const std::unique_ptr<tFileElement> before = Copy(*e);
            UseDrivers();
            k.drive(*this, a);
            const size_t shown = dialogs.size();
            k.open(f, *c, *e);
            ASSERT_GT(dialogs.size(), shown);
            if (a != Answer::ChangedOK) {
                EXPECT_TRUE(c->Model().UndoList.Empty());
                EXPECT_FALSE(project->Model().Modified());
                EXPECT_EQ(f.UndoMenu->text(), nothing);
                EXPECT_TRUE(AsBefore(*e, *before, "Hilfe"));
                continue;
            }
            ASSERT_EQ(c->Model().UndoList.Count(), 1);  // in the window the element was edited in
            EXPECT_EQ(f.UndoMenu->text(), U8("Rückgängig: Element verändert (") + QString::fromUtf8(k.changedName) + ")");
            EXPECT_TRUE(f.UndoMenu->isEnabled());
            EXPECT_FALSE(AsBefore(*e, *before, "Hilfe"));

            // Closing asks; Cancel keeps the window and the change.
            sink.Answer(gui::MsgResult::Cancel);
            EXPECT_FALSE(project->close());
            ASSERT_FALSE(sink.shown().empty());
            EXPECT_EQ(sink.shown().back().text, "Projekt speichern: A\\Demo");
            EXPECT_EQ(sink.shown().back().buttons, gui::MsgButtons::YesNoCancel);

            f.MDIArea->setActiveSubWindow(c);
            QTest::keyClick(&f, Qt::Key_Z, Qt::ControlModifier);
            EXPECT_TRUE(AsBefore(*e, *before, "Hilfe"));
            EXPECT_TRUE(c->Model().UndoList.Empty());
            EXPECT_EQ(f.UndoMenu->text(), nothing);
        }
    }
}

// A file whose header could not be read holds next to nothing in its window: "Nein" to the
// question keeps the file as it is.
TEST_F(ShellUndo, SavingAPartlyReadProjectAsksAndNoWritesNothing) {
    Project("A");
    const std::string file = data + "A/A.trx";
    {
        std::ofstream out(file, std::ios::binary);
        out << "voice_version='III/338'\r\nprojekt 'A'\r\n\r\nelement 1 of start_type\r\n  name='Start'\r\nend\r\n"
               "end_project\r\n";
    }
    const std::string before = FileBytes(file);
    TtxMainForm& f = Start();
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    f.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
    ASSERT_NE(f.LoadProject("A\\A.trx", false), nullptr);
    const size_t messages = sink.shown().size();
    sink.Answer(gui::MsgResult::No);
    QTest::keyClick(&f, Qt::Key_S, Qt::ControlModifier);
    ASSERT_EQ(sink.shown().size(), messages + 1);
    EXPECT_EQ(sink.shown().back().text, "Die Projektdatei wurde nicht vollst\xE4ndig gelesen. Trotzdem speichern?");
    EXPECT_EQ(sink.shown().back().caption, "Warnung");
    EXPECT_EQ(sink.shown().back().buttons, gui::MsgButtons::YesNo);
    EXPECT_EQ(FileBytes(file), before);
    EXPECT_FALSE(fs::exists(data + "A/A.bak"));
}

// Nothing on the clipboard: the paste leaves nothing behind, not even the old selection frame.
TEST_F(ShellUndo, AnEmptyPasteLeavesNoSelectionFrameOnTheScreen) {
    TMDIChild* c = OpenDemo();
    ASSERT_NE(c, nullptr);
    tFileElement* e = Named(c->Model().Elements(), "Begruessung");
    ASSERT_NE(e, nullptr);
    const QRect around(e->XPos - 3, e->YPos - 3, e->PicW() + 6, e->PicH() + 6);
    e->Selected = true;
    c->Canvas->update();
    ASSERT_TRUE(QTest::qWaitFor([&] { return RedPixels(*c, around) > 50; }));
    QTest::keyClick(c->Canvas, Qt::Key_V, Qt::ControlModifier);
    EXPECT_FALSE(e->Selected);
    EXPECT_TRUE(c->Model().UndoList.Empty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return RedPixels(*c, around) == 0; }));
}

// A new project's start and hang-up entry stand by the size the window is shown at.
TEST_F(ShellUndo, NewProjectPlacesItsElementsByTheShownWindowSize) {
    TMDIChild* probe = OpenDemo();
    ASSERT_NE(probe, nullptr);
    TtxMainForm& f = *form;
    const QSize want(1200, 800);
    f.resize(f.size() + want - probe->ScrollBox1->size());
    QApplication::processEvents();
    ASSERT_EQ(probe->ScrollBox1->size(), want);
    EXPECT_EQ(probe->Model().Width, 1200);
    EXPECT_EQ(probe->Model().Height, 800);
    probe->close();

    runDialog = [](QDialog& d) {
        auto* n = qobject_cast<TNeuDlg*>(&d);
        if (!n) return int(QDialog::Rejected);
        n->NameEdit->setText(QStringLiteral("Neu"));
        n->OKBtnClick();
        return n->result();
    };
    f.Neu1Click();
    TMDIChild* c = f.ActiveChild();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->ScrollBox1->size(), want);
    EXPECT_EQ(c->Model().Width, 1200);
    EXPECT_EQ(c->Model().Height, 800);
    tElementList& list = c->Model().Elements();
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list[0].ElementType, 4);
    EXPECT_EQ(QPoint(list[0].XPos, list[0].YPos), QPoint(600, 100));
    EXPECT_EQ(list[1].ElementType, 24);
    EXPECT_EQ(QPoint(list[1].XPos, list[1].YPos), QPoint(600, 700));
    const std::string file = FileBytes(data + "Neu/Neu.trx");
    EXPECT_NE(file.find("  xpos=600\r\n  ypos=100\r\n"), std::string::npos);
    EXPECT_NE(file.find("  xpos=600\r\n  ypos=700\r\n"), std::string::npos);
}

}  // namespace
}  // namespace tavrix::designer::test
