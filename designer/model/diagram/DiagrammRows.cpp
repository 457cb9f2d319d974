/*
 * Draws an output row in two separate passes, labels with pictures and then connections, both
 * placed by the same tOutputRow in diagram units. The element converts positions to the device and
 * draws the pictures and ordinary links. Either list may be shorter than the row: outputs past its
 * end simply get no label or no link.
 */
#include "DiagrammRows.h"

#include "DiagrammPaint.h"

namespace tavrix::designer {

void PaintOutputRow(tElement& Element, const tOutputRow& Row, tPaintCanvas& Canvas, bool Printing,
                    const std::vector<std::string>& Labels) {
    // Paper uses the print scale and ignores the zoom: 16 * 2 = 32 at print scale 2, against 8 on
    // screen at zoom 50.
    const int height = Printing ? tOutputRow::LabelSize * Element.PrintScale()
                                : Scaled(tOutputRow::LabelSize, Element.Zoom());
    for (int k = 0; k < Row.Count(); ++k) {
        const tBox label = Row.LabelBox(k);
        const tPoint at = Element.ToDevice({label.Left, label.Top}, Printing);
        if (k < static_cast<int>(Labels.size()) && !Labels[static_cast<size_t>(k)].empty())
            Canvas.Text(Labels[static_cast<size_t>(k)], BoxAt(at, height, height), height);
        const tBox box = Row.Box(k);
        Element.PaintPicture(Canvas, Element.OutputPicture, {box.Left, box.Top}, Printing, false);
    }
}

void PaintOutputRowLinks(tElement& Element, const tOutputRow& Row, tPaintCanvas& Canvas,
                         bool Printing, const std::vector<tElement*>& Targets) {
    for (int k = 0; k < Row.Count() && k < static_cast<int>(Targets.size()); ++k) {
        tElement* target = Targets[static_cast<size_t>(k)];
        if (!target) continue;
        if (target->IsSupportPoint)
            target->PaintIncomingLink(Canvas, Row.LinkStart(k), Printing);
        else
            Element.PaintConnection(Canvas, Printing, Row.LinkStart(k), target->InputPoint(), false);
    }
}

}  // namespace tavrix::designer
