#pragma once
// The surface elements paint on, in device units: the canvas widget's pixels (the diagram
// scaled by the zoom) or the printer's 0.1 mm. The view implements it over QPainter; tests
// record the calls. Elements do their own integer arithmetic and hand over finished boxes.
#include <string>

#include "Diagramm.h"
#include "txelemenKommentarFont.h"

namespace tavrix::designer {

struct tColor {
    int R = 0;
    int G = 0;
    int B = 0;
    bool operator==(const tColor&) const = default;
};
inline constexpr tColor LineGrey{128, 128, 128};
inline constexpr tColor FrameRed{255, 0, 0};

// Transparent: white pixels leave what lies below visible. Faded: the whole picture at a
// constant opacity of 100/255 (the picture that follows the mouse while elements move).
enum class tPictureMode { Transparent, Opaque, Faded };

class tPaintCanvas {
public:
    virtual ~tPaintCanvas() = default;
    virtual void Line(tPoint From, tPoint To, int Width, tColor Color) = 0;
    // An unfilled rectangle; Box right and bottom are its far edges.
    virtual void Frame(const tRect& Box, int Width, tColor Color) = 0;
    // The picture of that resource number stretched (smoothly) to the box's size.
    virtual void Picture(int Resource, const tRect& Box, tPictureMode Mode) = 0;
    // Size of a Windows-1252 text in the Arial of that height.
    virtual tPoint TextExtent(const std::string& Text, int Height) = 0;
    // Black text centred in Box on opaque white.
    virtual void Text(const std::string& Text, const tRect& Box, int Height) = 0;
    // A comment's text (lines joined by CR LF) in Font at Size points: its size as drawn,
    // line breaks honoured, no wrapping. (0, 0) where the surface cannot measure text.
    virtual tPoint CommentExtent(const tFontrecord&, int /*Size*/, const std::string&) { return {0, 0}; }
    // Draws it left and top aligned into Box in the font's colour, on Background unless that
    // is white (16777215), where what lies below stays visible.
    virtual void CommentText(const tFontrecord&, int /*Size*/, const std::string&, const tRect&, int32_t /*Background*/) {}
};

// A diagram length or coordinate on the screen at zoom percent (truncating toward zero).
inline int Scaled(int d, int zoom) { return d * zoom / 100; }

// The rectangle of size w x h at p.
inline tRect BoxAt(tPoint p, int w, int h) { return {p.X, p.Y, p.X + w, p.Y + h}; }

}  // namespace tavrix::designer
