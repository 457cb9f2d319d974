/*
 * Loads and copies the event element's four configured fields: ParseParam offers a line to the
 * base class first, then takes two-token lines as texts and a lone word as the flag, while
 * CopyFrom carries all four into another element.
 */
#include "txElementsCall.h"

namespace tavrix::service {

void tExtEventElement::CopyFrom(const tElement* Template) {
    tElement::CopyFrom(Template);
    const auto* t = dynamic_cast<const tExtEventElement*>(Template);
    // A template of another class contributes nothing beyond what the base copied.
    if (!t) return;
    EventId = t->EventId;
    IntVar = t->IntVar;
    StrVar = t->StrVar;
    DisableEvents = t->DisableEvents;
}

bool tExtEventElement::ParseParam(const tTokens& t, const tParseContext& c) {
    if (tElement::ParseParam(t, c)) return true;
    if (t.empty()) return false;
    const std::string key = LowerAscii(t[0]);
    if (t.size() == 2) {
        if (key == "id") EventId = t[1];
        else if (key == "intvar") IntVar = t[1];
        else if (key == "strvar") StrVar = t[1];
        else return false;
        return true;
    }
    if (t.size() == 1 && key == "disableevents") {
        DisableEvents = true;
        return true;
    }
    return false;
}

}  // namespace tavrix::service
