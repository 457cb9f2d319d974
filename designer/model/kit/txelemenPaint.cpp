/*
 * Draws a file element's error output and the line from it to ErrorElement, each after the base
 * class has drawn its own outputs or links. PaintErrorOutput and PaintErrorLink are virtual, so a
 * class can replace either one alone.
 */
#include "DiagrammPaint.h"
#include "txelemen.h"

namespace tavrix::designer {

void tFileElement::PaintOutputs(tPaintCanvas& Canvas, bool Printing) {
    tElement::PaintOutputs(Canvas, Printing);
    if (PaintsErrorOutput()) PaintErrorOutput(Canvas, Printing);
}

void tFileElement::PaintErrorOutput(tPaintCanvas& Canvas, bool Printing) {
    PaintPicture(Canvas, ErrorOutputPicture, ErrorConnectorTopLeft(), Printing, false);
}

void tFileElement::PaintLinks(tPaintCanvas& Canvas, bool Printing) {
    tElement::PaintLinks(Canvas, Printing);
    PaintErrorLink(Canvas, Printing);
}

void tFileElement::PaintErrorLink(tPaintCanvas& Canvas, bool Printing) {
    // PaintLinks calls this without asking PaintsErrorOutput, so the test has to be here.
    if (!ErrorElement || !PaintsErrorOutput()) return;
    if (ErrorElement->IsSupportPoint)
        ErrorElement->PaintIncomingLink(Canvas, ErrorGotoConnectionStart(), Printing);
    else
        PaintConnection(Canvas, Printing, ErrorGotoConnectionStart(), ErrorElement->InputPoint(), true);
}

}  // namespace tavrix::designer
