#include "DiagrammClip.h"

#include <algorithm>

namespace tavrix::designer {

namespace {

// What a pen or a glyph may reach beyond the geometry it is given: half the pen and the
// square cap on either end, antialiasing and italic overhang, rounded up generously.
int PenMargin(int Width) { return Width + 2; }
int TextMargin(int Height) { return Height + 2; }

}  // namespace

tPoint tTextExtents::Get(tPaintCanvas& Canvas, const std::string& Text, int Height) {
    auto& sized = known_[Height];
    auto it = sized.find(Text);
    if (it != sized.end()) return it->second;
    const tPoint extent = Canvas.TextExtent(Text, Height);
    // A bound for a designer that runs for days with names coming and going.
    if (++count_ > 100000) {
        known_.clear();
        count_ = 1;
    }
    known_[Height].emplace(Text, extent);
    return extent;
}

bool tClippedCanvas::Meets(const tRect& Box, int Margin) const {
    const int left = std::min(Box.Left, Box.Right) - Margin;
    const int right = std::max(Box.Left, Box.Right) + Margin;
    const int top = std::min(Box.Top, Box.Bottom) - Margin;
    const int bottom = std::max(Box.Top, Box.Bottom) + Margin;
    return left < clip_.Right && clip_.Left < right && top < clip_.Bottom && clip_.Top < bottom;
}

void tClippedCanvas::Line(tPoint From, tPoint To, int Width, tColor Color) {
    if (Meets({From.X, From.Y, To.X, To.Y}, PenMargin(Width))) inner_.Line(From, To, Width, Color);
}

void tClippedCanvas::Frame(const tRect& Box, int Width, tColor Color) {
    if (Meets(Box, PenMargin(Width))) inner_.Frame(Box, Width, Color);
}

void tClippedCanvas::Picture(int Resource, const tRect& Box, tPictureMode Mode) {
    if (Meets(Box, 1)) inner_.Picture(Resource, Box, Mode);
}

tPoint tClippedCanvas::TextExtent(const std::string& Text, int Height) {
    return extents_ ? extents_->Get(inner_, Text, Height) : inner_.TextExtent(Text, Height);
}

void tClippedCanvas::Text(const std::string& Text, const tRect& Box, int Height) {
    if (Meets(Box, TextMargin(Height))) inner_.Text(Text, Box, Height);
}

tPoint tClippedCanvas::CommentExtent(const tFontrecord& Font, int Size, const std::string& Text) {
    return inner_.CommentExtent(Font, Size, Text);
}

void tClippedCanvas::CommentText(const tFontrecord& Font, int Size, const std::string& Text, const tRect& Box,
                                 int32_t Background) {
    // The box is the text's measured size; a glyph may still lean out by about its height.
    if (Meets(Box, TextMargin(std::max(Size * 4, Box.Bottom - Box.Top))))
        inner_.CommentText(Font, Size, Text, Box, Background);
}

}  // namespace tavrix::designer
