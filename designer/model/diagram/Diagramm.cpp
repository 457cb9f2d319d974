#include "Diagramm.h"

#include <algorithm>

#include "ParserVars.h"

namespace tavrix::designer {

std::string Cut(std::string_view s, size_t n) { return std::string(s.substr(0, n)); }

bool InBox(int X, int Y, int left, int top, int right, int bottom) {
    return X >= left && X <= right && Y >= top && Y <= bottom;
}

void tElement::Assign(const tElement* Source, bool) {
    if (!Source) return;
    Name = Cut(Source->Name, MaxElementNameLength);
    XPos = Source->XPos;
    YPos = Source->YPos;
    ElementType = Source->ElementType;
    ZoomRef = Source->ZoomRef;
    Picture = Source->Picture;
    OutputPicture = Source->OutputPicture;
    Selected = Source->Selected;
    IsSupportPoint = Source->IsSupportPoint;
    NextElement = Source->NextElement;
    PrintScaleRef = Source->PrintScaleRef;
}

bool tElement::IsEqual(const tElement* Other) const {
    if (!Other) return false;
    return Name == Other->Name && XPos == Other->XPos && YPos == Other->YPos &&
           ElementType == Other->ElementType && ZoomRef == Other->ZoomRef &&
           Picture == Other->Picture && OutputPicture == Other->OutputPicture &&
           Selected == Other->Selected && IsSupportPoint == Other->IsSupportPoint &&
           NextElement == Other->NextElement && PrintScaleRef == Other->PrintScaleRef;
}

bool tElement::Search(std::string_view Text) const {
    if (Text.empty()) return false;
    return runtime::UpperAscii(Name).find(runtime::UpperAscii(Text)) != std::string::npos;
}

tPoint tElement::GotoConnectorTopLeft() const {
    return {XPos + (PicW() - OutW()) / 2, YPos + PicH() + 16};
}

tPoint tElement::GotoConnectionStart() const {
    return {XPos + PicW() / 2, YPos + PicH() + 16 + OutH() / 2};
}

tPoint tElement::InputPoint() const {
    tPoint p;
    GetInputPoint(p);
    return {XPos + p.X, YPos + p.Y};
}

bool tElement::InGotoOutputBox(int X, int Y) const {
    const int top = YPos + PicH() + 16;
    return InBox(X, Y, XPos + (PicW() - OutW()) / 2, top, XPos + (PicW() + OutW()) / 2, top + OutH());
}

int tElement::HitTestOutput(int X, int Y, bool Unlink) {
    if (!InGotoOutputBox(X, Y)) return 0;
    if (!NextElement) return 1;
    if (Unlink) NextElement = nullptr;
    return 2;
}

bool tElement::HitTest(int X, int Y) const {
    return InBox(X, Y, XPos, YPos, XPos + PicW(), YPos + PicH());
}

bool tElement::AcceptsLink(int X, int Y, bool) const { return HitTest(X, Y); }

void tElement::SetLink(tElement* Target) { NextElement = Target; }

bool tElement::IntersectsRect(const tRect& Rect) const {
    const int left = std::max(XPos, Rect.Left);
    const int right = std::min(XPos + PicW(), Rect.Right);
    const int top = std::max(YPos, Rect.Top);
    const int bottom = std::min(YPos + PicH(), Rect.Bottom);
    return left < right && top < bottom;
}

bool tElement::RemoveLinkTo(const tElement* Target, bool Clear) {
    if (NextElement != Target) return false;
    if (Clear) NextElement = nullptr;
    return true;
}

void tElement::RemapLinks(const tElementMapping& Mapping) {
    for (const tElementAbbildung& pair : Mapping)
        if (pair.Element == NextElement) NextElement = pair.Copy;
}

bool tElement::Edit(int, int) { return false; }

void tElement::GetInputPoint(tPoint& Point) const {
    if (Picture) Point = {PicW() / 2, 0};
}

bool tElement::KeyDown(int) { return false; }

bool tElement::HintTargetAt(int X, int Y, bool Store) {
    if (!Store) return false;
    if (!InGotoOutputBox(X, Y)) return false;
    HintTarget = NextElement;
    return true;
}

}  // namespace tavrix::designer
