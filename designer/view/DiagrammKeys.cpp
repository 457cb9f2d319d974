/*
 * Turns Qt key codes and modifiers into the canvas's own numbers with range tests, offsets and bit
 * flags.
 */
#include "DiagrammKeys.h"

#include "DiagrammCanvas.h"

namespace tavrix::designer {

int DiagramKey(int QtKey) {
    // Qt gives these keys their ASCII codes, so they pass unchanged: Key_A is 65 with or without
    // Shift.
    if ((QtKey >= Qt::Key_A && QtKey <= Qt::Key_Z) || (QtKey >= Qt::Key_0 && QtKey <= Qt::Key_9)) return QtKey;
    if (QtKey == Qt::Key_Return || QtKey == Qt::Key_Enter) return KeyEnter;
    // The function keys follow one another in both numberings.
    if (QtKey >= Qt::Key_F1 && QtKey <= Qt::Key_F12) return KeyF5 + (QtKey - Qt::Key_F5);
    return 0;
}

unsigned DiagramShift(Qt::KeyboardModifiers Modifiers) {
    unsigned shift = 0;
    if (Modifiers & Qt::ShiftModifier) shift |= ssShift;
    if (Modifiers & Qt::AltModifier) shift |= ssAlt;
    if (Modifiers & Qt::ControlModifier) shift |= ssCtrl;
    return shift;
}

}  // namespace tavrix::designer
