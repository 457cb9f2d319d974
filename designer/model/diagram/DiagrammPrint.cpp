/*
 * Maps a page's row and column to diagram coordinates, raised by the title band.
 */
#include "DiagrammPrint.h"

namespace tavrix::designer {

tPoint tPrintLayout::Offset(int r, int c) const {
    return {c * (PageWidth / 2) + Bounds.Left, r * (PageHeight / 2) + Bounds.Top - PrintTitleHeight};
}

}  // namespace tavrix::designer
