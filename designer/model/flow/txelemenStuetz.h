#pragma once
// The support point (type 6): a junction for routing connections by hand. One output, centred
// in its picture; no name, no dialog, no error output.
#include "txelemen.h"

namespace tavrix::designer {

class tStuetzElement : public tFileElement {
public:
    static constexpr int Type = 6;
    explicit tStuetzElement(tElementHost* owner) : tFileElement(owner) { IsSupportPoint = true; }
    TX_DESIGNER_CREATE(tStuetzElement)
    int ClassType() const override { return Type; }

    int HitTestOutput(int X, int Y, bool Unlink) override;
    bool AcceptsLink(int X, int Y, bool IsSource) const override;
    void GetInputPoint(tPoint& Point) const override;
    bool HintTargetAt(int X, int Y, bool Store) override;
    bool SaveToText(std::ostream& File, int Number) const override;
    bool PaintsErrorOutput() const override { return false; }
    // No name; the output sits in the middle of the picture; links run through the centre.
    void PaintName(tPaintCanvas&, bool) override {}
    void PaintOutputs(tPaintCanvas& Canvas, bool Printing) override;
    void PaintLinks(tPaintCanvas& Canvas, bool Printing) override;
    void PaintIncomingLink(tPaintCanvas& Canvas, tPoint From, bool Printing) override;

    // The output box: the output picture centred in the element's picture (edges included).
    bool InOutputBox(int X, int Y) const;
};

}  // namespace tavrix::designer
