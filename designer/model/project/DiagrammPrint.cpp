/*
 * Turns the element positions into a grid of pages and paints one page of it at a time.
 * PaginateDiagram runs first; its layout then feeds PaintPrintPage, which asks Offset for the
 * page's origin and stores it in every element before painting.
 */
#include "DiagrammPrint.h"

#include <algorithm>

#include "DiagrammCanvas.h"

namespace tavrix::designer {

tPoint tPrintLayout::Offset(int r, int c) const {
    return {c * (PageWidth / 2) + Bounds.Left, r * (PageHeight / 2) + Bounds.Top - PrintTitleHeight};
}

tPrintLayout PaginateDiagram(const tElementList& Elements, int PageWidthMm, int PageHeightMm) {
    tPrintLayout l;
    l.PageWidth = PageWidthMm * 10;
    l.PageHeight = PageHeightMm * 10 - PrintTitleHeight;
    bool first = true;
    for (const auto& e : Elements) {
        const tRect sq{e.XPos - PrintMargin, e.YPos - PrintMargin, e.XPos + PrintMargin, e.YPos + PrintMargin};
        // The first square replaces the empty start rectangle; merging with it would stretch the
        // area to the origin.
        if (first) {
            l.Bounds = sq;
            first = false;
            continue;
        }
        l.Bounds = {std::min(l.Bounds.Left, sq.Left), std::min(l.Bounds.Top, sq.Top),
                    std::max(l.Bounds.Right, sq.Right), std::max(l.Bounds.Bottom, sq.Bottom)};
    }
    // A page smaller than the title band still gets one row per step of one unit.
    const int rowStep = std::max(1, l.PageHeight / 2);
    const int columnStep = std::max(1, l.PageWidth / 2);
    // The + 1 covers the remainder and gives an empty diagram one page: a height of 2500 with step
    // 1000 makes 3 rows.
    l.Rows = (l.Bounds.Bottom - l.Bounds.Top) / rowStep + 1;
    l.Columns = (l.Bounds.Right - l.Bounds.Left) / columnStep + 1;
    return l;
}

void PaintPrintPage(TVoiceDiagramm& Diagram, const tPrintLayout& Layout, int r, int c, tPaintCanvas& Canvas) {
    Diagram.Window.PrintScale = DiagramPrintScale;
    const tPoint offset = Layout.Offset(r, c);
    for (auto& e : Diagram.Elements()) {
        e.PrintOffsetX = offset.X;
        e.PrintOffsetY = offset.Y;
    }
    Diagram.PaintElements(Canvas, true);
}

}  // namespace tavrix::designer
