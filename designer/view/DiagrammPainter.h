#pragma once
// The elements' drawing surface over a QPainter, for the canvas widget (pixels) and the
// printer (a painter whose logical unit is 0.1 mm).
#include <QtGui/QPainter>

#include "DiagrammPaint.h"
#include "DiagrammPictures.h"

namespace tavrix::designer {

class tQtPaintCanvas : public tPaintCanvas {
public:
    tQtPaintCanvas(QPainter& Painter, const tPictureSet& Pictures) : painter_(Painter), pictures_(Pictures) {}

    void Line(tPoint From, tPoint To, int Width, tColor Color) override;
    void Frame(const tRect& Box, int Width, tColor Color) override;
    void Picture(int Resource, const tRect& Box, tPictureMode Mode) override;
    tPoint TextExtent(const std::string& Text, int Height) override;
    void Text(const std::string& Text, const tRect& Box, int Height) override;
    // Comments (KommentarPaint.cpp).
    tPoint CommentExtent(const tFontrecord& Font, int Size, const std::string& Text) override;
    void CommentText(const tFontrecord& Font, int Size, const std::string& Text, const tRect& Box,
                     int32_t Background) override;

private:
    QPainter& painter_;
    const tPictureSet& pictures_;
};

// Arial (or what the system substitutes) whose line, measured on Device (none: the screen),
// is at most Height in the painter's units.
QFont DiagramFont(int Height, const QPaintDevice* Device = nullptr);
// The picture smoothly stretched to w x h; white made transparent when asked.
QImage StretchedPicture(const QImage& Picture, int w, int h, bool WhiteTransparent);

}  // namespace tavrix::designer
