#pragma once
// A row of outputs under an element's picture (menus, branches, hints): where each output's
// box, label and connection start lie, which boxes a point hits, and how the row is painted.
// The element classes keep their own targets and decide which hit box wins.
#include <string>
#include <vector>

#include "Diagramm.h"

namespace tavrix::designer {

class tPaintCanvas;

class tOutputRow {
public:
    // Count outputs of the element's output picture, centred under its picture.
    tOutputRow(tElement& Element, int Count) : element_(Element), count_(Count) {}

    int Count() const { return count_; }
    int Left() const;            // left edge of the row
    tRect Box(int k) const;      // output k, edges included
    tRect LabelBox(int k) const; // the 16 x 16 label above output k
    tPoint LinkStart(int k) const;
    // Every output whose box holds the point, left to right (neighbours share a column).
    std::vector<int> HitBoxes(int X, int Y) const;

    // The labels (Windows-1252, one per output) and output pictures.
    void Paint(tPaintCanvas& Canvas, bool Printing, const std::vector<std::string>& Labels) const;
    // The connection of every output with a target (nullptr: none), as the element's own
    // links are drawn: a support point draws the link into itself.
    void PaintLinks(tPaintCanvas& Canvas, bool Printing, const std::vector<tElement*>& Targets) const;

private:
    tElement& element_;
    int count_;
};

}  // namespace tavrix::designer
