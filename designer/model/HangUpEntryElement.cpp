/*
 * Adapts the file element for hang-up entry: it takes no incoming links, and its name is fixed.
 */
#include "HangUpEntryElement.h"

#include "txdevelo.h"

namespace tavrix::designer {

int tAufgelegtElement::HitTestOutput(int X, int Y, bool Unlink) {
    const int hit = tFileElement::HitTestOutput(X, Y, Unlink);
    // The base call may set this flag; it is cleared and reported as output 0.
    if (!ErrorOutputHit) return hit;
    ErrorOutputHit = false;
    return 0;
}

bool tAufgelegtElement::AcceptsLink(int, int, bool) const { return false; }

bool tAufgelegtElement::Edit(int X, int Y) { return HitTest(X, Y); }

bool tAufgelegtElement::ParseParam(const tTokens& t) {
    const bool taken = tFileElement::ParseParam(t);
    if (t.size() == 3 && runtime::LowerAscii(t[0]) == "name" && t[1] == "=") {
        // Replaces whatever name was read, even after the base parsed it.
        Name = Cut(Owner ? Owner->anyLanguageDLG1.Text(29) : std::string(), MaxElementNameLength);
        return true;
    }
    return taken;
}

}  // namespace tavrix::designer
