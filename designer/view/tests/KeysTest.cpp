// Keys typed into the canvas widget reach the canvas's key handling as its own key codes.
#include <QtTest/QTest>

#include "DiagrammClipboard.h"
#include "DiagrammKeys.h"
#include "ViewTestSupport.h"
#include "txdeveloUndo.h"

namespace tavrix::designer::test {
namespace {

TEST(DiagramKeys, QtKeysBecomeTheCanvasCodes) {
    const struct {
        int qt;
        int key;
    } cases[] = {
        {Qt::Key_C, 'C'}, {Qt::Key_V, 'V'},  {Qt::Key_X, 'X'},           {Qt::Key_5, '5'},
        {Qt::Key_Return, KeyEnter},         {Qt::Key_Enter, KeyEnter},  {Qt::Key_F5, KeyF5},
        {Qt::Key_F1, KeyF5 - 4},            {Qt::Key_Shift, 0},         {Qt::Key_Escape, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(DiagramKey(c.qt), c.key) << c.qt;
    EXPECT_EQ(DiagramShift(Qt::ControlModifier | Qt::ShiftModifier), ssCtrl | ssShift);
    EXPECT_EQ(DiagramShift(Qt::AltModifier), unsigned{ssAlt});
    EXPECT_EQ(DiagramShift(Qt::NoModifier), 0u);
}

class CanvasKeysTest : public CanvasTest {
protected:
    void SetUp() override {
        CanvasTest::SetUp();
        commands.Wire(diagram);
        commands.ScrollPosition = [](TVoiceDiagramm&) { return tPoint{200, 100}; };
        diagram.OnKeyPress = [this](TVoiceDiagramm&, int key) { pressed.push_back(key); };
        diagram.OnSelectionChange = [this](TVoiceDiagramm&) { ++selectionChanges; };
    }
    tClipboard clipboard;
    tUndoCommands commands{main, clipboard};
    std::vector<int> pressed;
    int selectionChanges = 0;
};

TEST_F(CanvasKeysTest, CtrlCopyPasteAndCutThroughTheWidget) {
    tFileElement& e = New(1, 10, 10);
    e.Selected = true;
    QTest::keyClick(widget.get(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard.Count(), 1);
    QTest::keyClick(widget.get(), Qt::Key_V, Qt::ControlModifier);
    ASSERT_EQ(window.Elements().Count(), 2);
    EXPECT_EQ(window.Elements()[1].XPos, 200);
    EXPECT_EQ(window.Elements()[1].YPos, 100);
    QTest::keyClick(widget.get(), Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(window.Elements().Count(), 1);
    EXPECT_EQ(window.UndoList.Count(), 2);
    EXPECT_EQ(selectionChanges, 3);
    EXPECT_TRUE(pressed.empty());
}

TEST_F(CanvasKeysTest, OtherKeysReachTheShell) {
    QTest::keyClick(widget.get(), Qt::Key_F5);
    QTest::keyClick(widget.get(), Qt::Key_Return);
    QTest::keyClick(widget.get(), Qt::Key_Escape);  // no code: not the canvas's
    EXPECT_EQ(pressed, (std::vector<int>{KeyF5, KeyEnter}));
    EXPECT_EQ(selectionChanges, 0);
}

}  // namespace
}  // namespace tavrix::designer::test
