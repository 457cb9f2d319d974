#pragma once
// How a diagram is laid out on paper: the page size in 0.1 mm, the area the elements cover
// and the grid of pages (half-page steps, so neighbouring pages overlap).
#include <algorithm>

#include "Diagramm.h"

namespace tavrix::designer {

// Diagram units to 0.1 mm while printing.
inline constexpr int DiagramPrintScale = 2;
// Height of the title band on every page, 0.1 mm.
inline constexpr int PrintTitleHeight = (DiagramPrintScale + 1) * 16;
// Every element counts with a square of this half-size around its position.
inline constexpr int PrintMargin = 100;

struct tPrintLayout {
    int PageWidth = 0;   // 0.1 mm
    int PageHeight = 0;  // 0.1 mm below the title band
    tRect Bounds;        // diagram units; empty without elements
    int Rows = 1;
    int Columns = 1;
    int Pages() const { return Rows * Columns; }
    // The print offsets (diagram units) of page row r, column c.
    tPoint Offset(int r, int c) const;
};

// The layout for pages of that printable size in whole millimetres, over the elements of a list
// (any list of elements: the canvas's or one being printed).
template <class ElementList>
tPrintLayout PaginateDiagram(const ElementList& Elements, int PageWidthMm, int PageHeightMm) {
    tPrintLayout l;
    l.PageWidth = PageWidthMm * 10;
    l.PageHeight = PageHeightMm * 10 - PrintTitleHeight;
    bool first = true;
    for (const tElement& e : Elements) {
        const tRect sq{e.XPos - PrintMargin, e.YPos - PrintMargin, e.XPos + PrintMargin, e.YPos + PrintMargin};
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
    l.Rows = (l.Bounds.Bottom - l.Bounds.Top) / rowStep + 1;
    l.Columns = (l.Bounds.Right - l.Bounds.Left) / columnStep + 1;
    return l;
}

}  // namespace tavrix::designer
