#pragma once
// The hang-up entry (type 24): where a project continues after the caller hung up. Always
// named "Aufgelegt", only a goto output, never a connection target, no dialog.
#include "txelemen.h"

namespace tavrix::designer {

class tAufgelegtElement : public tFileElement {
public:
    static constexpr int Type = 24;
    using tFileElement::tFileElement;
    TX_DESIGNER_CREATE(tAufgelegtElement)
    int ClassType() const override { return Type; }

    int HitTestOutput(int X, int Y, bool Unlink) override;
    bool AcceptsLink(int X, int Y, bool IsSource) const override;
    bool Edit(int X, int Y) override;
    bool ParseParam(const tTokens& Tokens) override;
    bool PaintsErrorOutput() const override { return false; }
};

}  // namespace tavrix::designer
