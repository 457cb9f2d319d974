#include <string>

#include "DiagrammPaint.h"
#include "DiagrammRoute.h"

namespace tavrix::designer {

namespace {

// The band between picture and output connector in which the name is written.
constexpr int NameHeight = 16;
// Connections leave an output this far below its centre and enter a target this far above.
constexpr int StubLength = 10;

}  // namespace

tPoint tElement::ToDevice(tPoint p, bool Printing) const {
    if (Printing) {
        const int s = PrintScale();
        return {(p.X - PrintOffsetX) * s, (p.Y - PrintOffsetY) * s};
    }
    return {Scaled(p.X, Zoom()), Scaled(p.Y, Zoom())};
}

tRect tElement::DeviceBox(tPoint p, int w, int h, bool Printing) const {
    const tPoint at = ToDevice(p, Printing);
    if (Printing) return BoxAt(at, w * PrintScale(), h * PrintScale());
    return BoxAt(at, Scaled(w, Zoom()), Scaled(h, Zoom()));
}

void tElement::PaintPicture(tPaintCanvas& Canvas, const tPicture* Pic, tPoint TopLeft, bool Printing,
                            bool Transparent) const {
    if (!Pic) return;
    const tPictureMode mode = Transparent && !Printing ? tPictureMode::Transparent : tPictureMode::Opaque;
    Canvas.Picture(Pic->Resource, DeviceBox(TopLeft, Pic->Width, Pic->Height, Printing), mode);
}

void tElement::Paint(tPaintCanvas& Canvas, bool Printing) {
    PaintPicture(Canvas, Picture, {XPos, YPos}, Printing, true);
    if (Selected && !Printing) {
        const int z = Zoom();
        Canvas.Frame({Scaled(XPos, z), Scaled(YPos, z), Scaled(XPos + PicW(), z), Scaled(YPos + PicH(), z)}, 2,
                     FrameRed);
    }
    PaintName(Canvas, Printing);
    PaintOutputs(Canvas, Printing);
    PaintLinks(Canvas, Printing);
}

void tElement::PaintName(tPaintCanvas& Canvas, bool Printing) {
    if (Name.empty()) return;
    const int z = Zoom();
    if (Printing) {
        const int height = NameHeight * PrintScale();
        const tPoint centre = ToDevice({XPos + PicW() / 2, YPos + PicH()}, true);
        const tPoint extent = Canvas.TextExtent(Name, height);
        Canvas.Text(Name, BoxAt({centre.X - extent.X / 2, centre.Y}, extent.X, extent.Y), height);
        return;
    }
    if (z == 100) {
        const tPoint extent = Canvas.TextExtent(Name, NameHeight);
        Canvas.Text(Name, BoxAt({XPos + (PicW() - extent.X) / 2, YPos + PicH()}, extent.X, extent.Y), NameHeight);
        return;
    }
    // Other zooms: the name set in a font of the scaled height, centred on the scaled centre line.
    const int height = Scaled(NameHeight, z);
    const tPoint extent = Canvas.TextExtent(Name, height);
    const int centre = Scaled(XPos + PicW() / 2, z);
    const int top = Scaled(YPos + PicH(), z);
    Canvas.Text(Name, {centre - extent.X / 2, top, centre + extent.X / 2, top + extent.Y}, height);
}

void tElement::PaintOutputs(tPaintCanvas& Canvas, bool Printing) {
    PaintPicture(Canvas, OutputPicture, GotoConnectorTopLeft(), Printing, false);
}

void tElement::PaintConnection(tPaintCanvas& Canvas, bool Printing, tPoint FromPoint, tPoint ToPoint,
                               bool FromErrorOutput) {
    const tPoint start{FromPoint.X, FromErrorOutput ? FromPoint.Y : FromPoint.Y + StubLength};
    const tPoint end{ToPoint.X, ToPoint.Y - StubLength};
    const tRoute route = RouteConnection(start, end, FromErrorOutput);
    const int width = !Printing && Zoom() > 100 ? 2 : 1;
    auto line = [&](tPoint a, tPoint b) {
        Canvas.Line(ToDevice(a, Printing), ToDevice(b, Printing), width, LineGrey);
    };
    for (int i = 0; i + 1 < route.Count; ++i) {
        const tPoint a = route.Points[i];
        const tPoint b = route.Points[i + 1];
        line(a, b);
        const int dir = SegmentDirection(a, b);
        const tPicture* arrow = dir >= 0 ? ArrowPictures[dir] : nullptr;
        if (!arrow) continue;
        const tPoint topLeft{a.X + (b.X - a.X) / 2 - arrow->Width / 2, a.Y + (b.Y - a.Y) / 2 - arrow->Height / 2};
        // On the screen the arrow keeps its size at every zoom; on paper it is scaled.
        const tPoint at = ToDevice(topLeft, Printing);
        const int s = Printing ? PrintScale() : 1;
        Canvas.Picture(arrow->Resource, BoxAt(at, arrow->Width * s, arrow->Height * s), tPictureMode::Opaque);
    }
    line(FromPoint, route.Points[0]);
    line(route.Points[route.Count - 1], ToPoint);
}

void tElement::PaintLinks(tPaintCanvas& Canvas, bool Printing) {
    if (!NextElement) return;
    if (NextElement->IsSupportPoint)
        NextElement->PaintIncomingLink(Canvas, GotoConnectionStart(), Printing);
    else
        PaintConnection(Canvas, Printing, GotoConnectionStart(), NextElement->InputPoint(), false);
}

}  // namespace tavrix::designer
