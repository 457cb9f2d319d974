// The mouse on a project window's canvas at 50, 100 and 200 %: placing, selecting, moving,
// linking and unlinking, the band, double and right clicks and the output tool-tip.
#include <QtWidgets/QMenu>

#include "MdiTestSupport.h"

namespace tavrix::designer::test {
namespace {

constexpr int Play = 1;     // "Ansage abspielen", 50 x 50
constexpr int Support = 6;  // support point, 26 x 20: its output box lies in its middle

// Points in these tests are diagram units, and Px turns them into pixels by integer division. At
// 50 % an odd coordinate loses one: 125 becomes pixel 62, which stands for 124. Where an exact
// position is expected, clicks and drops therefore use even coordinates.
class MdiMouseTest : public MdiFixture, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        // The base must come first: Child() opens the window on its first call and needs the area,
        // the handlers and the loaded messages.
        MdiFixture::SetUp();
        Child().SetZoom(GetParam());
    }
    // The flags come in list order, which the tests read as the order of their New calls.
    std::vector<bool> Selection() {
        std::vector<bool> s;
        for (const tFileElement& e : window.Elements()) s.push_back(e.Selected);
        return s;
    }
    static tPoint Pos(const tFileElement& e) { return {e.XPos, e.YPos}; }
};

INSTANTIATE_TEST_SUITE_P(Zooms, MdiMouseTest, ::testing::Values(50, 100, 200));

TEST(MdiPixels, PixelsBecomeDiagramUnits) {
    const struct {
        int zoom;
        QPoint pixel;
        // The division drops the fraction: 100 * 100 / 75 gives 133, and 101 * 100 / 200 gives 50.
        tPoint unit;
    } cases[] = {{50, {101, 101}, {202, 202}}, {75, {100, 100}, {133, 133}}, {200, {101, 101}, {50, 50}}};
    // This test has no fixture, and Qt needs its application object before the first widget.
    gui::test::App();
    for (const auto& c : cases) {
        // Each row gets its own trio. They are destroyed in reverse order, so the canvas goes
        // before the diagram and the model it was built on.
        tProjectModel w;
        TVoiceDiagramm d(w);
        TDiagrammWidget canvas(d);
        d.SetZoom(c.zoom);
        d.Mode = 1;
        QTest::mousePress(&canvas, Qt::LeftButton, {}, c.pixel);  // empty space: a band from there
        // The corner is read while the button is still down, so it is the press point that is
        // tested.
        EXPECT_EQ((tPoint{d.BandRect.Left, d.BandRect.Top}), c.unit) << c.zoom;
        QTest::mouseRelease(&canvas, Qt::LeftButton, {}, c.pixel);
    }
}

// The corner is the click less half of the 50 x 50 picture, then cut to the grid towards zero. 134
// - 25 = 109 becomes 100 on a grid of 20, -15 becomes 0 and not -20, and -23 becomes -20.
TEST_P(MdiMouseTest, InsertCentresTheNewElementAndSnaps) {
    const struct {
        tPoint click;
        int grid;
        tPoint placed;
    } cases[] = {{{134, 148}, 0, {109, 123}}, {{134, 148}, 20, {100, 120}}, {{10, 10}, 0, {-15, -15}},
                 {{10, 10}, 20, {0, 0}},      {{2, 2}, 20, {-20, -20}}};
    for (const auto& c : cases) {
        window.UndoList.FreeAll();
        window.Elements().FreeAll();
        Child().SetGrid(c.grid);
        main.CurrentElementType = Play;
        // Mode 2 places an element on the next click. It has to be set again in each row because a
        // placement puts the mode back to 1.
        Diagram().Mode = 2;
        Click(c.click);
        ASSERT_EQ(window.Elements().Count(), 1);
        EXPECT_EQ(Pos(window.Elements()[0]), c.placed) << c.click.X << " grid " << c.grid;
        ASSERT_EQ(UndoKinds(), std::vector<int>{ueNewElement});
        EXPECT_EQ(window.UndoList[0].ElementName, "Ansage abspielen");
        EXPECT_EQ(Diagram().Mode, 1);
    }
    // A factory that gives nothing: nothing placed, nothing recorded.
    window.UndoList.FreeAll();
    // The count of 1 expected below is the element left over from the last row of the table.
    Diagram().OnCreateElement = [](TVoiceDiagramm&, int, bool, tElementList*) { return nullptr; };
    Diagram().Mode = 2;
    Click({200, 200});
    EXPECT_EQ(window.Elements().Count(), 1);
    EXPECT_TRUE(window.UndoList.Empty());
}

TEST_P(MdiMouseTest, OnlyShiftChangesWhatAClickSelects) {
    tFileElement& a = New(Play, 100, 100, "A");
    tFileElement& b = New(Play, 300, 100, "B");
    tFileElement& c = New(Play, 500, 100, "C");
    // The flags are set directly, so the click meets a selection that no earlier mouse input has
    // made.
    b.Selected = c.Selected = true;
    Click({120, 120}, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(Selection(), (std::vector<bool>{true, false, false}));

    b.Selected = c.Selected = true;
    a.Selected = false;
    Click({120, 120}, Qt::ShiftModifier);
    EXPECT_EQ(Selection(), (std::vector<bool>{true, true, true}));
    // A is already selected, so this drag takes the whole selection along. The shift is 160 - 120
    // = 40 and 140 - 120 = 20 for all three, and it makes one undo event rather than three.
    Press({120, 120}, Qt::ShiftModifier);
    Drag({160, 140});
    Drag({160, 140});
    Release({160, 140}, Qt::ShiftModifier);
    EXPECT_EQ(Pos(a), (tPoint{140, 120}));
    EXPECT_EQ(Pos(b), (tPoint{340, 120}));
    EXPECT_EQ(Pos(c), (tPoint{540, 120}));
    ASSERT_EQ(UndoKinds(), std::vector<int>{ueMovedSeveral});
    EXPECT_EQ(window.UndoList[0].ElementName, "A...");

    Click({160, 140});  // on a selected element: only it goes
    EXPECT_EQ(Selection(), (std::vector<bool>{false, true, true}));

    Press({160, 140});  // a drag without Shift of an unselected element
    Drag({200, 200});
    Drag({200, 200});
    Release({200, 200});
    EXPECT_EQ(Pos(a), (tPoint{180, 180}));
    EXPECT_EQ(Pos(b), (tPoint{340, 120}));
    // The press dropped B and C from the selection before the move, and A does not stay selected
    // after the drop either.
    EXPECT_EQ(Selection(), (std::vector<bool>{false, false, false}));
    EXPECT_EQ(UndoKinds(), (std::vector<int>{ueMovedSeveral, ueMoved}));  // clicks recorded nothing
}

TEST_P(MdiMouseTest, MoveSnapsAndStaysInsideTheDiagram) {
    const struct {
        int grid;
        // The grab offset is kept: 154 - 21 = 133 and 68 - 21 = 47. On a grid of 20 these are cut
        // down to 120 and 40; rounding to the nearest step would give 140 for the first.
        tPoint dropped;
    } cases[] = {{20, {120, 40}}, {0, {133, 47}}};
    for (const auto& c : cases) {
        window.Elements().FreeAll();
        window.UndoList.FreeAll();
        Child().SetGrid(c.grid);
        // New writes the position directly, so A can start off the grid at 99.
        tFileElement& a = New(Play, 99, 99, "A");
        Press({120, 120});  // grabbed 21 right and below its corner
        Drag({154, 68});
        Drag({154, 68});
        Release({154, 68});
        EXPECT_EQ(Pos(a), c.dropped) << "grid " << c.grid;
        ASSERT_EQ(UndoKinds(), std::vector<int>{ueMoved});
        EXPECT_EQ(window.UndoList[0].ElementName, "A");
    }
    window.Elements().FreeAll();
    window.UndoList.FreeAll();
    Child().SetGrid(0);
    tFileElement& a = New(Play, 200, 200, "A");
    tFileElement& b = New(Play, 170, 300, "B");
    a.Selected = b.Selected = true;
    // The limit applies to the selection as a whole. The mouse asks for 210 to the left, but B can
    // go only 170 before it reaches 0, so A also moves 170 and ends at 30. Limiting each element
    // by itself would put both at 0 and lose their distance of 30.
    Press({220, 220});
    Drag({10, 220});
    Drag({10, 220});
    Release({10, 220});
    EXPECT_EQ(Pos(b), (tPoint{0, 300}));
    EXPECT_EQ(Pos(a), (tPoint{30, 200}));
    EXPECT_EQ(window.UndoList[0].ElementName, "A...");
}

TEST_P(MdiMouseTest, ConnectRelinkAndUnlink) {
    tFileElement& a = New(Play, 100, 100, "Ansage abspielen");
    tFileElement& b = New(Play, 100, 300, "B");
    tFileElement& c = New(Play, 300, 300, "C");
    // Half of the 50 wide picture to the right, and 22 below its bottom edge at 150.
    const tPoint out{125, 172};  // A's output
    // The undo list is not cleared between calls, so each expected list below repeats the earlier
    // events and adds what the last drop recorded.
    const auto connect = [&](tPoint to) {
        Press(out);
        Drag(to);
        Release(to);
    };
    connect({124, 324});
    EXPECT_EQ(a.NextElement, &b);
    EXPECT_EQ(UndoKinds(), std::vector<int>{ueLinked});
    connect({324, 324});
    EXPECT_EQ(a.NextElement, &c);
    EXPECT_EQ(UndoKinds(), (std::vector<int>{ueLinked, ueRelinked}));
    connect({324, 324});  // dropped back where it was
    EXPECT_EQ(a.NextElement, &c);
    EXPECT_EQ(UndoKinds(), (std::vector<int>{ueLinked, ueRelinked}));

    main.Config.AckConnectionDeletion = true;
    // The answer is queued before the drop, because the question is asked and answered while the
    // release is handled.
    sink.Answer(gui::MsgResult::No);
    connect({600, 600});
    EXPECT_EQ(a.NextElement, &c);
    EXPECT_EQ(UndoKinds(), (std::vector<int>{ueLinked, ueRelinked}));
    ASSERT_EQ(sink.shown().size(), 1u);
    // The texts are one-byte strings, in which \xf6 is the o with two dots.
    EXPECT_EQ(sink.shown()[0].text, "Ansage abspielen: L\xf6schen der Verbindung ok?");
    EXPECT_EQ(sink.shown()[0].caption, "Achtung");
    EXPECT_EQ(sink.shown()[0].buttons, gui::MsgButtons::YesNo);
    sink.Answer(gui::MsgResult::Yes);
    connect({600, 600});
    EXPECT_EQ(a.NextElement, nullptr);
    EXPECT_EQ(UndoKinds(), (std::vector<int>{ueLinked, ueRelinked, ueUnlinked}));

    // There is no connection to delete, so neither a question nor an event follows; the two boxes
    // are the No and the Yes from above.
    connect({600, 600});  // a free output on empty space
    EXPECT_EQ(UndoKinds(), (std::vector<int>{ueLinked, ueRelinked, ueUnlinked}));
    EXPECT_EQ(sink.shown().size(), 2u);

    main.Config.AckConnectionDeletion = false;
    // Linking directly records nothing and gives the next drop a connection to delete without a
    // question.
    a.NextElement = &b;
    connect({600, 600});
    EXPECT_EQ(a.NextElement, nullptr);
    EXPECT_EQ(UndoKinds().back(), ueUnlinked);
    EXPECT_EQ(sink.shown().size(), 2u);

    tFileElement& d = New(Play, 100, 300, "D");  // over B
    // B and D cover the same place, and the one created later gets the link.
    connect({124, 324});
    EXPECT_EQ(a.NextElement, &d);
}

TEST_P(MdiMouseTest, SupportPointsUnlinkWithTheirOwnQuestion) {
    tFileElement& b = New(Play, 100, 300, "B");
    tFileElement& s = New(Support, 400, 100, "");
    // The support point has no name, so the question must use a fixed word in its place.
    s.NextElement = &b;
    main.Config.AckConnectionDeletion = true;
    sink.Answer(gui::MsgResult::No);
    Press({412, 110});
    Drag({412, 110});
    Release({412, 110});  // on itself: empty space
    ASSERT_EQ(sink.shown().size(), 1u);
    EXPECT_EQ(sink.shown()[0].text, "St\xfctzpunkt: L\xf6schen der Verbindung ok?");
    EXPECT_EQ(s.NextElement, &b);
    EXPECT_TRUE(window.UndoList.Empty());
}

TEST_P(MdiMouseTest, BandSelectsWhatItMeets) {
    for (const Qt::KeyboardModifiers m : {Qt::KeyboardModifiers{}, Qt::KeyboardModifiers{Qt::ShiftModifier}}) {
        window.Elements().FreeAll();
        New(Play, 100, 100, "A");
        New(Play, 300, 100, "B");
        New(Play, 100, 400, "C").Selected = true;
        // The band is drawn from bottom right to top left, so its corners have to be put in order:
        // it covers 80 to 420 across and 80 to 240 down. C starts at 400 and lies outside. It
        // loses its selection with Shift too, so Shift does not add to a band.
        Press({420, 240}, m);
        Drag({80, 80});
        Drag({80, 80});
        Release({80, 80}, m);
        EXPECT_EQ(Selection(), (std::vector<bool>{true, true, false}));
        EXPECT_EQ(Diagram().Mode, 1);
    }
    EXPECT_TRUE(window.UndoList.Empty());
}

TEST_P(MdiMouseTest, DoubleClickOpensTheDialog) {
    tFileElement& a = New(Play, 100, 100, "A");
    New(Support, 400, 100, "");
    // The dialog's change is expected in this diagram's undo list, so main is pointed at it before
    // the double click.
    main.Undo = &Diagram();
    dialogs.play = [](TPlayDlg& d) {
        d.BezeichnerEdit = "Renamed";
        return tDialogResult::OK;
    };
    // Starting from mode 0 shows that the double click does not need mode 1 and leaves it set.
    Diagram().Mode = 0;
    DoubleClick({120, 120});
    EXPECT_EQ(dialogs.shown, 1);
    EXPECT_EQ(a.Name, "Renamed");
    EXPECT_EQ(Diagram().Mode, 1);
    EXPECT_EQ(UndoKinds(), std::vector<int>{ueChanged});

    DoubleClick({412, 110});  // a support point has no dialog
    EXPECT_EQ(dialogs.shown, 1);
    EXPECT_EQ(UndoKinds(), std::vector<int>{ueChanged});

    DoubleClick({120, 120}, Qt::ShiftModifier);  // a press like any other
    EXPECT_EQ(dialogs.shown, 1);
    EXPECT_TRUE(a.Selected);
}

TEST_P(MdiMouseTest, RightClickMenus) {
    tFileElement& a = New(Play, 100, 100, "A");
    tFileElement& b = New(Play, 100, 300, "B");
    a.NextElement = &b;
    b.Selected = true;
    QMenu jump, popup;
    jump.addAction(QStringLiteral("jump"));
    popup.addAction(QStringLiteral("Eigenschaften"));
    Canvas().SetMenus(&jump, &popup);
    const int z = GetParam();

    Press({126, 172}, {}, Qt::RightButton);
    ASSERT_TRUE(jump.isVisible());
    // The jump entry's text is replaced on each opening shown here by the caption and the name of
    // the linked element.
    EXPECT_EQ(jump.actions().first()->text(), QStringLiteral("Springe zu: B"));
    EXPECT_EQ(jump.pos(), Canvas().mapToGlobal(QPoint(126 * z / 100, 172 * z / 100)));
    EXPECT_FALSE(popup.isVisible());
    // The menu does not block the test. It is hidden by hand so that the next visibility check
    // speaks of the next press alone.
    jump.hide();
    Release({126, 172}, {}, Qt::RightButton);

    Press({120, 120}, {}, Qt::RightButton);
    ASSERT_TRUE(popup.isVisible());
    // The two points differ in unit: PopupPoint is in canvas pixels, PopupPastePoint in diagram
    // units. At 200 % the same press gives 240 and 120.
    EXPECT_EQ(Diagram().PopupPoint, (tPoint{120 * z / 100, 120 * z / 100}));
    EXPECT_EQ(Diagram().PopupElement, &a);
    EXPECT_EQ(Diagram().PopupPastePoint, (tPoint{120, 120}));
    popup.hide();
    Release({120, 120}, {}, Qt::RightButton);

    Press({250, 200}, {}, Qt::RightButton);
    EXPECT_TRUE(popup.isVisible());
    // Without an element under the mouse PopupPoint is -1, -1, while the paste point is still set.
    EXPECT_EQ(Diagram().PopupPoint, (tPoint{-1, -1}));
    EXPECT_EQ(Diagram().PopupPastePoint, (tPoint{250, 200}));
    EXPECT_EQ(popup.pos(), Canvas().mapToGlobal(QPoint(250 * z / 100, 200 * z / 100)));
    popup.hide();
    Release({250, 200}, {}, Qt::RightButton);
    EXPECT_EQ(Selection(), (std::vector<bool>{false, true}));
    EXPECT_EQ(Diagram().Mode, 1);
}

TEST_P(MdiMouseTest, HintNamesTheFinalTargetAtTheMousePixel) {
    tFileElement& a = New(Play, 100, 100, "A");
    tFileElement& s1 = New(Support, 100, 300, "");
    tFileElement& s2 = New(Support, 300, 300, "");
    tFileElement& b = New(Play, 300, 500, "B");
    a.NextElement = &s1;
    s1.NextElement = &s2;
    s2.NextElement = &b;
    const int z = GetParam();

    Diagram().Mode = 0;
    Hover({126, 172});
    EXPECT_TRUE(tip.tips.empty());

    // The mouse first leaves the output and the recorded tips are cleared, so what remains comes
    // from entering the output once more.
    const auto hover = [&](tFileElement* target) {
        Diagram().Mode = 1;
        s2.NextElement = target;
        Hover({600, 600});
        tip.tips.clear();
        Hover({126, 172});
    };
    // The support points are passed over: from A the chain runs through s1 and s2 to B, and only B
    // is named.
    hover(&b);
    ASSERT_EQ(tip.tips.size(), 1u);
    EXPECT_EQ(tip.tips[0].Text, "B");
    EXPECT_EQ(tip.tips[0].Pixel, QPoint(126 * z / 100, 172 * z / 100));

    hover(&s1);  // the chain loops
    ASSERT_EQ(tip.tips.size(), 1u);
    EXPECT_EQ(tip.tips[0].Text, "FEHLER: Endlosschleife!");

    s1.NextElement = &s1;  // leads nowhere
    hover(&b);
    // Either no tip or an empty one is accepted here, but neither a name nor the loop message.
    for (const auto& t : tip.tips) EXPECT_EQ(t.Text, "");
}

}  // namespace
}  // namespace tavrix::designer::test
