// Project and group windows: auto-scroll, the picture that follows the mouse, group windows
// and their undo history, the question before a project window closes, and keys.
#include <QtCore/QPointer>
#include <QtGui/QPainter>
#include <QtWidgets/QScrollBar>

#include <fstream>

#include "DiagrammPainter.h"
#include "GroupElements.h"
#include "KommentarPaint.h"
#include "MdiTestSupport.h"
#include "txelemenKommentar.h"

namespace tavrix::designer::test {
namespace {

// Qt deletes such objects only when their deferred delete events are delivered, and processEvents
// does not do that. Without this call a closed window would still exist and the QPointers to it
// would not be null.
void DeleteClosed() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

using MdiWindowTest = MdiFixture;

// The model keeps the window's client size, by which new start and hang-up elements stand.
TEST_F(MdiWindowTest, TheModelKeepsTheClientSize) {
    const struct {
        const char* what;
        QSize area;
    } cases[] = {{"opened maximised", QSize(800, 600)}, {"frame grown", QSize(1000, 700)}};
    for (const auto& c : cases) {
        area->resize(c.area);
        QApplication::processEvents();
        // In the first row this call opens the window, so the model must get its size from the
        // opening itself. In the second row the size has to follow a resize.
        EXPECT_EQ(Child().size(), area->viewport()->size()) << c.what;
        EXPECT_EQ(window.Width, Child().ScrollBox1->width()) << c.what;
        EXPECT_EQ(window.Height, Child().ScrollBox1->height()) << c.what;
    }
    Child().showNormal();
    Child().resize(500, 400);
    QApplication::processEvents();
    EXPECT_EQ(window.Width, Child().ScrollBox1->width());
    EXPECT_EQ(window.Height, Child().ScrollBox1->height());
    // The 500 is the outer width with the frame, while the model keeps the scroll box's width
    // inside it.
    EXPECT_LT(window.Width, 500);
}

TEST_F(MdiWindowTest, AutoScrollStepsAHundredthOfTheCanvasTowardsTheCursor) {
    const struct {
        int zoom;
        int width;
        int stepX;
        // A step is the canvas size divided by 100 without the fraction: 6200 gives 62, and 1550
        // at 25 % gives 15.
        int stepY;
    } cases[] = {{100, 6200, 62, 44}, {25, 1550, 15, 11}};
    for (const auto& c : cases) {
        Child().SetZoom(c.zoom);
        // The scroll area takes in the canvas's new size here, before its bars are read.
        QApplication::processEvents();
        QScrollBar* h = Child().ScrollBox1->horizontalScrollBar();
        QScrollBar* v = Child().ScrollBox1->verticalScrollBar();
        EXPECT_EQ(Canvas().width(), c.width);
        EXPECT_EQ(h->singleStep(), c.stepX);
        // Starting in the middle leaves room in both directions; at an end the bar would stop
        // short of a full step.
        h->setValue(h->maximum() / 2);
        v->setValue(v->maximum() / 2);
        const int x = h->value(), y = v->value();
        QWidget* box = Child().ScrollBox1->viewport();
        // The cursor is given as a fixed place, 5 pixels from the left and bottom edges of the
        // visible part. That asks for scrolling left and down, so x falls and y rises.
        Child().CursorPos = [box] { return box->mapToGlobal(QPoint(5, box->height() - 5)); };

        Diagram().Mode = 1;
        Diagram().AutoScrollTick();
        EXPECT_EQ(h->value(), x);  // not while idle
        EXPECT_EQ(v->value(), y);

        // The bars' values are the canvas pixel at the visible top left corner, so this point lies
        // 40 pixels inside the view. Both zooms map it back to the same pixel.
        const tPoint empty = Canvas().ToDiagram(QPoint(h->value() + 40, v->value() + 40));
        Press(empty);
        EXPECT_TRUE(Canvas().AutoScrollTimer().isActive());
        EXPECT_EQ(Canvas().AutoScrollTimer().interval(), 100);
        // The tick is called directly, so the result does not depend on the 100 ms timer.
        Diagram().AutoScrollTick();
        EXPECT_EQ(h->value(), x - c.stepX) << c.zoom;
        EXPECT_EQ(v->value(), y + c.stepY) << c.zoom;
        Release(empty);
        EXPECT_FALSE(Canvas().AutoScrollTimer().isActive());
    }
}

TEST_F(MdiWindowTest, DraggedPictureOfAnySizeFollowsAndLeavesNoTrace) {
    const tPicture big{1006, 400, 400};  // 800 x 800 pixels at 200 %
    tFileElement& a = New(1, 100, 100, "A");
    a.Picture = &big;
    Child().SetZoom(200);
    // The picture covers 100 to 500, so it is held 200 from its corner. The move to 900 puts it at
    // 700, and the drop at 1000 leaves it at 800.
    Press({300, 300});
    Drag({900, 300});
    Drag({1000, 300});  // the picture now stands where the previous move put it: (700, 100)
    // The drag position (700, 100) doubled by the zoom, with the full 800 pixels of the picture.
    // Samples near three of its corners show that a picture this large is not cut off while it is
    // dragged.
    const QImage shown = Canvas().grab(QRect(1400, 200, 800, 800)).toImage();
    for (const QPoint p : {QPoint(1, 1), QPoint(798, 798), QPoint(798, 1)}) {
        const QColor c = shown.pixelColor(p);
        EXPECT_NEAR(c.red(), 155, 3) << p.x() << "," << p.y();
        EXPECT_NEAR(c.blue(), 255, 3);
    }
    Release({1000, 300});
    EXPECT_EQ(a.XPos, 800);

    // The rectangle holds the places where the picture stood at the start, during the drag and at
    // the end, from pixel 200 to pixel 2400 across.
    const QRect r(0, 0, 2600, 1100);
    QImage fresh(r.size(), QImage::Format_RGB32);
    fresh.fill(Qt::white);
    {
        QPainter p(&fresh);
        tQtPaintCanvas canvas(p, pictures);
        Diagram().PaintElements(canvas, false);
    }
    // Both images are brought to the same format, since images in different formats do not compare
    // equal by their pixels alone.
    EXPECT_EQ(Canvas().grab(r).toImage().convertToFormat(QImage::Format_RGB32), fresh);
}

TEST_F(MdiWindowTest, DraggedCommentShowsItsText) {
    auto& c = dynamic_cast<tKommentarElement&>(New(tKommentarElement::Type, 100, 100, ""));
    c.Lines = {"Hallo"};
    Canvas().grab(QRect(0, 0, 300, 300));  // painting measures the text the press hits
    Press({c.XPos + 2, c.YPos + 2});
    // The press alone must start the drag, as the drag picture is checked below without any move.
    ASSERT_EQ(Diagram().Mode, 4);
    const QImage expected = CommentDragPicture(c);
    // Two null images compare equal, so without this check the comparison below could pass with
    // nothing drawn.
    ASSERT_FALSE(expected.isNull());
    EXPECT_EQ(Canvas().DragPicture().convertToFormat(QImage::Format_RGB32), expected);
    Release({c.XPos + 2, c.YPos + 2});
}

TEST(MdiKeys, QtKeysBecomeTheDiagramsKeyCodes) {
    // Letters and digits keep their character codes, and the plain numbers are Windows virtual key
    // codes, such as 37 for the left arrow. Both Enter keys give one code, and a key without an
    // entry gives 0.
    const struct {
        int qt;
        int key;
    } cases[] = {{Qt::Key_C, 'C'}, {Qt::Key_5, '5'},     {Qt::Key_Return, KeyEnter}, {Qt::Key_Enter, KeyEnter},
                 {Qt::Key_F5, KeyF5}, {Qt::Key_F1, 112}, {Qt::Key_Left, 37},         {Qt::Key_Delete, 46},
                 {Qt::Key_Shift, 16}, {Qt::Key_AsciiTilde, 0}};
    for (const auto& c : cases) EXPECT_EQ(VirtualKey(c.qt), c.key) << c.qt;
    EXPECT_EQ(ShiftState(Qt::ControlModifier | Qt::ShiftModifier), ssCtrl | ssShift);
    EXPECT_EQ(ShiftState(Qt::AltModifier), int{ssAlt});
}

TEST_F(MdiWindowTest, EachKeyIsHandledOnceAndCtrlCombinationsStayInTheCanvas) {
    std::vector<int> pressed;
    // The list records what the canvas passes on. The Ctrl combinations must not appear in it,
    // even when there is nothing to copy.
    Diagram().OnKeyPress = [&](TVoiceDiagramm&, int key) { pressed.push_back(key); };
    QTest::keyClick(&Canvas(), Qt::Key_F5);  // nothing selected
    QTest::keyClick(&Canvas(), Qt::Key_Return);
    QTest::keyClick(&Canvas(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(pressed, (std::vector<int>{KeyF5, KeyEnter}));

    tFileElement& e = New(1, 10, 10, "A");
    e.Selected = true;
    // The paste is placed by this position and not by the original at 10, so the copy is expected
    // at x 200.
    commands.ScrollPosition = [](TVoiceDiagramm&) { return tPoint{200, 100}; };
    QTest::keyClick(&Canvas(), Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(&Canvas(), Qt::Key_V, Qt::ControlModifier);
    ASSERT_EQ(window.Elements().Count(), 2);  // one paste, not two
    EXPECT_EQ(window.Elements()[1].XPos, 200);
    EXPECT_EQ(pressed.size(), 2u);
}

// ---- Groups and closing, on the demo project as the designer reads it ----------------------

class AnswerOK : public PromptProvider {
public:
    tPromptAnswer Show(const std::string&, const std::string&, tPromptIcon, bool) override { return tPromptAnswer::OK; }
};

class MdiProjectTest : public MdiFixture {
protected:
    void SetUp() override {
        MdiFixture::SetUp();
        std::filesystem::create_directories(data.path() / "Demo");
        std::filesystem::copy_file(std::string(TAVRIX_CANVAS_FIXTURES) + "/Demo.trx", data.path() / "Demo/Demo.trx");
        mapper.setDriveRoot('D', data.path().string());
        main.DataFolder = "D:\\";
        main.Paths = &mapper;
        main.Prompts = &prompts;
        project = main.LoadProject("Demo\\Demo.trx", false);
        ASSERT_NE(project, nullptr);
        // Zoom and grid are set before the window opens, and the group windows are later expected
        // to show the same values.
        project->Zoom = 200;
        project->Grid = 15;
        project->GridVisible = true;
        // With child set, the inherited mouse helpers act on this project's window. Otherwise
        // Child() would open the fixture's empty model.
        child = &Open(*project);
        projectWindow = child;
    }
    tGruppeElement& GroupCaller() {
        for (tFileElement& e : project->Elements())
            if (auto* g = dynamic_cast<tGruppeElement*>(&e); g && g->GroupNumber == 0) return *g;
        // A reference cannot stand for "not found", so a demo without the element ends the test
        // here.
        throw std::runtime_error("no group element");
    }
    TMDIChild* GroupWindow() {
        const std::vector<TMDIChild*> g = projectWindow->GroupWindows();
        return g.empty() ? nullptr : g.front();
    }
    int Windows() { return static_cast<int>(area->subWindowList().size()); }
    bool ViewFileWritten() { return std::filesystem::exists(data.path() / "Demo/Demo.icf"); }

    gui::test::TempFolder data;
    platform::PathMapper mapper{"/"};
    AnswerOK prompts;
    tProjectModel* project = nullptr;
    QPointer<TMDIChild> projectWindow;
};

TEST_F(MdiProjectTest, DoubleClickOnAGroupElementOpensItsWindow) {
    tGruppeElement& g = GroupCaller();
    DoubleClick({g.XPos + 5, g.YPos + 5});
    TMDIChild* w = GroupWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Demo\\Demo Gruppe: Hilfe"));
    EXPECT_EQ(w->Diagramm().Zoom(), 200);
    EXPECT_EQ(w->Diagramm().Grid(), 15);
    EXPECT_TRUE(w->Diagramm().GridVisible());
    EXPECT_EQ(w->Canvas->width(), w->Model().DiagramWidth * 2);
    EXPECT_EQ(w->Model().WaveFolders, project->WaveFolders);
    // The addresses are compared: the window must work on the group's own list, since edits in a
    // copy would not reach the project.
    EXPECT_EQ(&w->Model().Elements(), &project->Groups[0].Elements);
    for (const tFileElement& e : w->Model().Elements()) {
        EXPECT_EQ(e.Project->WaveFolders, project->WaveFolders);
        EXPECT_EQ(e.Zoom(), 200);
    }
    EXPECT_EQ(w->Diagramm().Mode, 1);  // activated
    EXPECT_EQ(Windows(), 2);
    // A mode other than 1 is set first, so that the 1 expected below can only come from the window
    // being activated again.
    w->Diagramm().Mode = 2;
    DoubleClick({g.XPos + 5, g.YPos + 5});  // brought up again, not opened twice
    EXPECT_EQ(Windows(), 2);
    EXPECT_EQ(w->Diagramm().Mode, 1);
}

TEST_F(MdiProjectTest, GroupHistoryOutlivesItsWindow) {
    tGruppenObj& group = project->Groups[0];
    const int elements = group.Elements.Count();
    ASSERT_GE(elements, 2);
    handlers->OpenGroupWindow(7, -1);  // no such group
    EXPECT_EQ(Windows(), 1);
    // The second argument is the index of the element to select; the others must be left
    // unselected.
    handlers->OpenGroupWindow(0, 1);
    TMDIChild* w = GroupWindow();
    ASSERT_NE(w, nullptr);
    for (int i = 0; i < elements; ++i) EXPECT_EQ(group.Elements[i].Selected, i == 1) << i;

    // A move in the group window, then close and open again.
    w->Canvas->SetToolTip(&tip);
    tFileElement& e = group.Elements[1];
    // The helpers aim at the project window's canvas, so pixels are worked out here: twice the
    // position at 200 %, plus 4 to land inside the element. The move of 60 pixels is 30 units, two
    // steps of the grid of 15.
    const QPoint from(e.XPos * 2 + 4, e.YPos * 2 + 4);
    QTest::mousePress(w->Canvas, Qt::LeftButton, {}, from);
    QTest::mouseMove(w->Canvas, from + QPoint(60, 60));
    QTest::mouseRelease(w->Canvas, Qt::LeftButton, {}, from + QPoint(60, 60));
    ASSERT_EQ(w->Model().UndoList.Count(), 1);
    EXPECT_TRUE(w->close());
    DeleteClosed();
    EXPECT_EQ(GroupWindow(), nullptr);
    EXPECT_EQ(group.Window, nullptr);
    EXPECT_EQ(group.Elements.Count(), elements);
    // While the window is open the history is in its model; closing hands it to the group, and
    // opening again takes it back and leaves the group's list empty. The event must be in one
    // place at a time.
    EXPECT_EQ(group.UndoList.Count(), 1);
    EXPECT_EQ(project->WaveFolders.size(), 3u);
    EXPECT_EQ(e.Zoom(), 200);

    // OpenGroupWindow is told a group number but no project, so the project window is made active
    // first.
    area->setActiveSubWindow(projectWindow);
    handlers->OpenGroupWindow(0, -1);
    ASSERT_NE(GroupWindow(), nullptr);
    EXPECT_EQ(GroupWindow()->Model().UndoList.Count(), 1);
    EXPECT_TRUE(group.UndoList.Empty());
}

TEST_F(MdiProjectTest, CloseQuery) {
    enum Change { None, ProjectEdit, ClosedGroupHistory };
    // An empty answer list means that no question may appear. The saves count attempts, so the
    // last row has 1 although its save fails, and that failure must keep the window open.
    const struct {
        Change change;
        std::vector<gui::MsgResult> answers;
        bool saveFails;
        bool closes;
        int saves;
    } cases[] = {
        {None, {}, false, true, 0},
        {ProjectEdit, {gui::MsgResult::Cancel}, false, false, 0},
        {ProjectEdit, {gui::MsgResult::No}, false, true, 0},
        {ClosedGroupHistory, {gui::MsgResult::Yes}, false, true, 1},
        {ProjectEdit, {gui::MsgResult::Yes}, true, false, 1},
    };
    int row = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(row++);
        // A row that closed the window leaves the QPointer null. The model outlives its window and
        // is opened again, and child must be renewed because it would still hold the old address.
        if (!projectWindow) {
            projectWindow = &Open(*project);
            child = projectWindow;
        }
        // The view file is removed so that finding it afterwards shows that this row wrote it.
        std::filesystem::remove(data.path() / "Demo/Demo.icf");
        project->UndoList.FreeAll();
        project->Groups[0].UndoList.FreeAll();
        if (c.change == ProjectEdit) project->UndoList.Add(NewUndoEvent(ueMoved, "A"));
        if (c.change == ClosedGroupHistory) project->Groups[0].UndoList.Add(NewUndoEvent(ueMoved, "A"));
        area->setActiveSubWindow(projectWindow);
        // Opening the group would move its history into the window's model. That row needs it to
        // stay in the closed group, where it must still count as an unsaved change.
        const bool groupOpen = c.change != ClosedGroupHistory;
        if (groupOpen) handlers->OpenGroupWindow(0, -1);
        QPointer<TMDIChild> group = GroupWindow();
        ASSERT_EQ(bool(group), groupOpen);
        int saves = 0;
        handlers->SaveProject = [&](tProjectModel& m) {
            ++saves;
            return !c.saveFails && main.SaveProject(m);
        };
        // The sink keeps the messages of earlier rows, so only the growth is compared.
        const size_t asked = sink.shown().size();
        for (gui::MsgResult a : c.answers) sink.Answer(a);

        projectWindow->close();
        DeleteClosed();

        ASSERT_EQ(sink.shown().size() - asked, c.answers.size());
        if (!c.answers.empty()) {
            EXPECT_EQ(sink.shown().back().text, "Projekt speichern: Demo\\Demo");
            EXPECT_EQ(sink.shown().back().caption, "Warnung");
            EXPECT_EQ(sink.shown().back().buttons, gui::MsgButtons::YesNoCancel);
        }
        EXPECT_EQ(saves, c.saves);
        EXPECT_EQ(!projectWindow, c.closes);
        if (groupOpen) {
            EXPECT_EQ(!group, c.closes);
        }
        // The view file goes with the closing and not with the saving: answering No saves no
        // project but still writes it.
        EXPECT_EQ(ViewFileWritten(), c.closes);
        if (!c.closes) {
            ASSERT_TRUE(group);
            EXPECT_EQ(project->Groups[0].Window, &group->Model());
            EXPECT_TRUE(project->Modified());  // nothing was lost
            // The group window stayed open along with the project's, so it is closed here to let
            // the next row start without one.
            group->close();
            DeleteClosed();
        }
    }
}

}  // namespace
}  // namespace tavrix::designer::test
