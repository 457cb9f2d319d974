/*
 * Places the support point's single output and handles clicks, hints, linking and saving for it.
 * HitTestOutput and HintTargetAt both test the box of InOutputBox, so the click and hint areas
 * agree, and both work on NextElement, the only link saved.
 */
#include "txelemenStuetz.h"

#include "ElementTypes.h"

namespace tavrix::designer {

// With a 32 wide picture and an 8 wide output the box runs from XPos + 12 to XPos + 20.
bool tStuetzElement::InOutputBox(int X, int Y) const {
    return InBox(X, Y, XPos + (PicW() - OutW()) / 2, YPos + (PicH() - OutH()) / 2, XPos + (PicW() + OutW()) / 2,
                 YPos + (PicH() + OutH()) / 2);
}

// Answers 0 for a miss, 1 for a free output, 2 for a linked one, even when Unlink has just cut
// that link.
int tStuetzElement::HitTestOutput(int X, int Y, bool Unlink) {
    ErrorOutputHit = false;
    if (!InOutputBox(X, Y)) return 0;
    if (!NextElement) return 1;
    if (Unlink) NextElement = nullptr;
    return 2;
}

// A connection drawn from the support point's own output never ends on it.
bool tStuetzElement::AcceptsLink(int X, int Y, bool IsSource) const {
    return !IsSource && tElement::AcceptsLink(X, Y, IsSource);
}

void tStuetzElement::GetInputPoint(tPoint& Point) const {
    if (Picture) Point = {PicW() / 2, PicH() / 2};
}

bool tStuetzElement::HintTargetAt(int X, int Y, bool) {
    if (!InOutputBox(X, Y)) return false;
    HintTarget = NextElement;
    return true;
}

bool tStuetzElement::SaveToText(std::ostream& File, int Number) const {
    WriteLine(File, "");
    WriteLine(File, "element " + std::to_string(Number) + " of " + TypeKeyword(Type));
    WriteLine(File, "  xpos=" + std::to_string(XPos));
    WriteLine(File, "  ypos=" + std::to_string(YPos));
    if (NextElement) WriteLine(File, "  goto " + std::to_string(LinkNumber(NextElement)));
    WriteLine(File, "end");
    return true;
}

}  // namespace tavrix::designer
