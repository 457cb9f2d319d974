/*
 * Holds the canvas's view setters and its paint passes for screen and print. The setters write to
 * the shared window model and then raise OnResize, OnInvalidate or both, depending on whether the
 * widget's size or only its picture is affected. Screen and print painting end in the same element
 * loop, which resets the router first; a partial repaint merely wraps the canvas in a clipping
 * one.
 */
#include "DiagrammCanvas.h"

#include <utility>

#include "DiagrammClip.h"
#include "DiagrammPaint.h"
#include "DiagrammPrint.h"
#include "DiagrammRoute.h"

namespace tavrix::designer {

void TVoiceDiagramm::Resized() {
    if (OnResize) OnResize(PixelWidth(), PixelHeight());
}

void TVoiceDiagramm::Invalidate() {
    if (OnInvalidate) OnInvalidate();
}

void TVoiceDiagramm::SetZoom(int Percent) {
    Window.Zoom = Percent;
    Resized();
    Invalidate();
}

void TVoiceDiagramm::SetGrid(int Value) {
    Window.Grid = Value;
    Invalidate();
}

void TVoiceDiagramm::SetGridVisible(bool Value) {
    Window.GridVisible = Value;
    Invalidate();
}

void TVoiceDiagramm::SetDiagramWidth(int Value) {
    Window.DiagramWidth = Value;
    Resized();
}

void TVoiceDiagramm::SetDiagramHeight(int Value) {
    Window.DiagramHeight = Value;
    Resized();
}

void TVoiceDiagramm::NormalizeRect(tRect& Rect) {
    if (Rect.Left > Rect.Right) std::swap(Rect.Left, Rect.Right);
    if (Rect.Top > Rect.Bottom) std::swap(Rect.Top, Rect.Bottom);
}

void TVoiceDiagramm::ForEachRasterDot(const tRect& R, const std::function<void(tPoint)>& Dot) const {
    const int grid = Grid();
    const int zoom = Zoom();
    if (grid <= 0 || !GridVisible() || zoom <= 50) return;
    // Converts a pixel to a raster index, rounding down. At zoom 200 and grid 10, pixel 105 gives
    // 52 / 10 = 5, whose dot is at pixel 100, so a dot may lie just left of or above R.
    const auto first = [&](int p) { return p * 100 / zoom / grid; };
    for (int i = first(R.Left); i <= first(R.Right); ++i)
        for (int j = first(R.Top); j <= first(R.Bottom); ++j) Dot({i * grid * zoom / 100, j * grid * zoom / 100});
}

void TVoiceDiagramm::PaintElements(tPaintCanvas& Canvas, bool Printing) {
    RouteOffset = 0;
    for (auto& e : Elements()) e.Paint(Canvas, Printing);
}

void TVoiceDiagramm::PaintElements(tPaintCanvas& Canvas, const tRect& Clip, tTextExtents* Extents) {
    tClippedCanvas clipped(Canvas, Clip, Extents);
    PaintElements(clipped, false);
}

void PaintPrintPage(TVoiceDiagramm& Diagram, const tPrintLayout& Layout, int r, int c, tPaintCanvas& Canvas) {
    // Print scale and offsets must be set before painting; they stay set until the next page
    // overwrites them.
    Diagram.Window.PrintScale = DiagramPrintScale;
    const tPoint offset = Layout.Offset(r, c);
    for (auto& e : Diagram.Elements()) {
        e.PrintOffsetX = offset.X;
        e.PrintOffsetY = offset.Y;
    }
    Diagram.PaintElements(Canvas, true);
}

}  // namespace tavrix::designer
