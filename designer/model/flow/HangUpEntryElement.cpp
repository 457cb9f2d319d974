#include "HangUpEntryElement.h"

#include "ElementHost.h"

namespace tavrix::designer {

// Only the goto output answers: the error output is not drawn, so the mouse must neither
// start a connection there nor remove a link it cannot see.
int tAufgelegtElement::HitTestOutput(int X, int Y, bool Unlink) {
    ErrorOutputHit = false;
    return tElement::HitTestOutput(X, Y, Unlink);
}

bool tAufgelegtElement::AcceptsLink(int, int, bool) const { return false; }

bool tAufgelegtElement::Edit(int X, int Y) { return HitTest(X, Y); }

bool tAufgelegtElement::ParseParam(const tTokens& t) {
    const bool taken = tFileElement::ParseParam(t);
    if (t.size() == 3 && runtime::LowerAscii(t[0]) == "name" && t[1] == "=") {
        Name = Cut(Owner ? Owner->anyLanguageDLG1.Text(29) : std::string(), MaxElementNameLength);
        return true;
    }
    return taken;
}

}  // namespace tavrix::designer
