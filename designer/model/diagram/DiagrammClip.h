#pragma once
// The surface of a repaint of part of the canvas: it passes on only what meets the update
// rectangle. The elements still run their whole paint, so every connection is routed and the
// router staggers parallel lines exactly as in a full paint; what lies wholly outside the
// rectangle just never reaches the painter.
#include <cstddef>
#include <string>
#include <unordered_map>

#include "DiagrammPaint.h"

namespace tavrix::designer {

// Text extents already measured, by height and text; kept by the widget between paints, as a
// repaint measures the same names again.
class tTextExtents {
public:
    tPoint Get(tPaintCanvas& Canvas, const std::string& Text, int Height);

private:
    std::unordered_map<int, std::unordered_map<std::string, tPoint>> known_;  // by height, then text
    size_t count_ = 0;
};

class tClippedCanvas : public tPaintCanvas {
public:
    // Clip in device units, right and bottom exclusive. Extents: nullptr measures every time.
    tClippedCanvas(tPaintCanvas& Inner, const tRect& Clip, tTextExtents* Extents = nullptr)
        : inner_(Inner), clip_(Clip), extents_(Extents) {}

    void Line(tPoint From, tPoint To, int Width, tColor Color) override;
    void Frame(const tRect& Box, int Width, tColor Color) override;
    void Picture(int Resource, const tRect& Box, tPictureMode Mode) override;
    tPoint TextExtent(const std::string& Text, int Height) override;
    void Text(const std::string& Text, const tRect& Box, int Height) override;
    tPoint CommentExtent(const tFontrecord& Font, int Size, const std::string& Text) override;
    void CommentText(const tFontrecord& Font, int Size, const std::string& Text, const tRect& Box,
                     int32_t Background) override;

    // Box, widened by Margin on every side, meets the clip.
    bool Meets(const tRect& Box, int Margin) const;

private:
    tPaintCanvas& inner_;
    tRect clip_;
    tTextExtents* extents_;
};

}  // namespace tavrix::designer
