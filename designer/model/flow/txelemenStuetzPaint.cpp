/*
 * Draws the support point's output picture and the right-angled lines of its connections.
 * PaintLinks starts at the centre of the picture. If the target is a support point too, it hands
 * the start over to the target's PaintIncomingLink, otherwise it draws the three segments itself.
 * Both ways draw through tSupportPen, which sets line width and arrows.
 */
#include "DiagrammPaint.h"
#include "DiagrammRoute.h"
#include "txelemenStuetz.h"

namespace tavrix::designer {

namespace {

// A segment and, where wanted, its arrow: on the screen at zoom 100 centred on the midpoint;
// at other zooms the unscaled arrow centred on the scaled midpoint.
struct tSupportPen {
    const tElement& element;
    tPaintCanvas& canvas;
    bool printing;
    int zoom;

    int Width() const { return printing ? 2 : (zoom > 100 ? 2 : 1); }

    void Segment(tPoint a, tPoint b, bool arrow) const {
        canvas.Line(element.ToDevice(a, printing), element.ToDevice(b, printing), Width(), LineGrey);
        if (!arrow || printing) return;
        const int dir = SegmentDirection(a, b);
        // A negative direction has no picture, so it is tested before it serves as an index.
        const tPicture* pic = dir >= 0 ? element.ArrowPictures[dir] : nullptr;
        if (!pic) return;
        const tPoint mid{Scaled(a.X + (b.X - a.X) / 2, zoom), Scaled(a.Y + (b.Y - a.Y) / 2, zoom)};
        canvas.Picture(pic->Resource, BoxAt({mid.X - pic->Width / 2, mid.Y - pic->Height / 2}, pic->Width, pic->Height),
                       tPictureMode::Opaque);
    }
};

}  // namespace

void tStuetzElement::PaintOutputs(tPaintCanvas& Canvas, bool Printing) {
    PaintPicture(Canvas, OutputPicture, {XPos + (PicW() - OutW()) / 2, YPos + (PicH() - OutH()) / 2}, Printing,
                 false);
}

void tStuetzElement::PaintLinks(tPaintCanvas& Canvas, bool Printing) {
    if (!NextElement) return;
    const tPoint c{XPos + PicW() / 2, YPos + PicH() / 2};
    if (NextElement->IsSupportPoint) {
        NextElement->PaintIncomingLink(Canvas, c, Printing);
        return;
    }
    const tPoint in = NextElement->InputPoint();
    const tSupportPen pen{*this, Canvas, Printing, Zoom()};
    // The line turns 10 units above the input: from (50,40) to an input at (120,100) it runs over
    // (50,90) and (120,90).
    pen.Segment(c, {c.X, in.Y - 10}, true);
    pen.Segment({c.X, in.Y - 10}, {in.X, in.Y - 10}, true);
    pen.Segment({in.X, in.Y - 10}, in, false);
}

void tStuetzElement::PaintIncomingLink(tPaintCanvas& Canvas, tPoint From, bool Printing) {
    const tPoint in = InputPoint();
    const tSupportPen pen{*this, Canvas, Printing, Zoom()};
    // Links into a support point carry arrows only at zoom 100.
    const bool arrows = Zoom() == 100;
    // Across at the height of From first, then straight to the input.
    pen.Segment(From, {in.X, From.Y}, arrows);
    pen.Segment({in.X, From.Y}, in, arrows);
}

}  // namespace tavrix::designer
