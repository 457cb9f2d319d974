#pragma once
// How a diagram is laid out on paper: the page size in 0.1 mm, the area the elements cover
// and the grid of pages (half-page steps, so neighbouring pages overlap).
#include <vector>

#include "Diagramm.h"
#include "txelemen.h"

namespace tavrix::designer {

class TVoiceDiagramm;
class tPaintCanvas;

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

// The layout for pages of that printable size in whole millimetres.
tPrintLayout PaginateDiagram(const tElementList& Elements, int PageWidthMm, int PageHeightMm);

// One page's elements (without the title): the diagram's print scale, every element's
// offsets for page row r, column c, then the elements in list order. The router starts its
// cycle afresh on every page, so a connection crossing pages is laid out alike on each.
void PaintPrintPage(TVoiceDiagramm& Diagram, const tPrintLayout& Layout, int r, int c, tPaintCanvas& Canvas);

}  // namespace tavrix::designer
