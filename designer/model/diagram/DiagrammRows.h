#pragma once
// Painting a row of outputs (menus, branches, hints) laid out by tOutputRow: the labels, the
// output pictures and the connections of the outputs that have a target.
#include <string>
#include <vector>

#include "Diagramm.h"
#include "txelemenRow.h"

namespace tavrix::designer {

class tPaintCanvas;

// The labels (Windows-1252, one per output) and output pictures of row, under element.
void PaintOutputRow(tElement& Element, const tOutputRow& Row, tPaintCanvas& Canvas, bool Printing,
                    const std::vector<std::string>& Labels);
// The connection of every output with a target (nullptr: none), as the element's own links are
// drawn: a support point draws the link into itself.
void PaintOutputRowLinks(tElement& Element, const tOutputRow& Row, tPaintCanvas& Canvas,
                         bool Printing, const std::vector<tElement*>& Targets);

}  // namespace tavrix::designer
