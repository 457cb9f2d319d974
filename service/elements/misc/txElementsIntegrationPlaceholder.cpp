// The placeholder elements (Exchange, Notes, ACD, comment): they load, show the start status
// and pass control on.
#include "txElementKit.h"
#include "txElementsIntegration.h"

namespace tavrix::service {

// Passes control straight on: Start runs the base start and then hands kit::GoOn the end reason
// its subclass supplies. A line already hung up with StopOnDisconnect set returns before both, so
// nothing goes on from here. Each CopyFrom takes over the template's own numbers only if the
// template has the same element type.
int32_t tPlaceholderElement::Start() {
    if (Line->HungUp && StopOnDisconnect) return Line->LineIndex;
    const int32_t index = tElement::Start();
    kit::GoOn(*this, EndReason());
    return index;
}

void tExchangeElement::CopyFrom(const tElement* Template) {
    tElement::CopyFrom(Template);
    if (const auto* t = dynamic_cast<const tExchangeElement*>(Template)) {
        Action = t->Action;
        Value2 = t->Value2;
    }
}

const char* tExchangeElement::EndReason() const {
    return Action == 0 ? "exch/start/0/noout" : "exch/start/other/noout";
}

void tNotesElement::CopyFrom(const tElement* Template) {
    tElement::CopyFrom(Template);
    if (const auto* t = dynamic_cast<const tNotesElement*>(Template)) {
        Action = t->Action;
        Value2 = t->Value2;
    }
}

const char* tNotesElement::EndReason() const {
    return Action == 0 ? "notes/start/0/noout" : "notes/start/other/noout";
}

void tACDElement::CopyFrom(const tElement* Template) {
    tElement::CopyFrom(Template);
    if (const auto* t = dynamic_cast<const tACDElement*>(Template)) Action = t->Action;
}

// The base class gets the tokens first. A value that is not a number leaves as ParseInt's
// tFormatError, not as false.
bool tACDElement::ParseParam(const tTokens& t, const tParseContext& c) {
    if (tElement::ParseParam(t, c)) return true;
    if (t.size() != 2 || LowerAscii(t[0]) != "action") return false;
    Action = ParseInt(t[1]);
    return true;
}

}  // namespace tavrix::service
