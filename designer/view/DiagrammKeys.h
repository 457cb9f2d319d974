#pragma once
// The canvas's keys from Qt's: letters and digits keep their ASCII code (upper case), Enter
// and the function keys get the canvas's names; the modifiers become tShiftFlag bits.
#include <Qt>

namespace tavrix::designer {

// The canvas's key code of a Qt key; 0 for a key the canvas has no code for.
int DiagramKey(int QtKey);
// Shift, Alt and Ctrl as tShiftFlag bits.
unsigned DiagramShift(Qt::KeyboardModifiers Modifiers);

}  // namespace tavrix::designer
