// Qt's keys as the canvas's key codes (the window hands typed keys on; see MdiWindowTest).
#include <QtTest/QTest>

#include "DiagrammKeys.h"
#include "ViewTestSupport.h"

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

}  // namespace
}  // namespace tavrix::designer::test
