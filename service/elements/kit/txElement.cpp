/*
 * Gives a flow-chart step the behaviour it falls back on when its class overrides nothing: copying
 * from a template, reading the common parameter lines, linking to other steps and leaving through
 * an error. ParseParam stores jump targets as list indexes, CopyFrom carries them to a clone, and
 * ResolveLinks turns them into pointers, so Elements must be set before it runs. At run time
 * ErrorExit looks for an error target from the nearest to the widest, and HandOver passes control
 * to it under the line's lock. With no target left, the project ends.
 */
#include "txElement.h"

#include <charconv>
#include <limits>

#include "txElementLine.h"

namespace tavrix::service {

bool IsKeyValue(const tTokens& t, const char* key) {
    return t.size() == 3 && t[1] == "=" && LowerAscii(t[0]) == key;
}

std::string Cut(std::string_view s, size_t n) { return std::string(s.substr(0, n)); }

void tElement::CopyFrom(const tElement* Template) {
    if (!Template) return;
    // The link pointers, Elements and Line are not copied: a clone needs its own, and ResolveLinks
    // must then be called on it.
    GotoIndex = Template->GotoIndex;
    ErrorGotoIndex = Template->ErrorGotoIndex;
    Name = Cut(Template->Name, MaxElementNameLength);
    StopOnDisconnect = Template->StopOnDisconnect;
    StopRequested = false;
}

bool tElement::ParseParam(const tTokens& Tokens, const tParseContext&) {
    if (Tokens.empty()) return false;
    const std::string key = LowerAscii(Tokens[0]);
    switch (Tokens.size()) {
    case 1:
        if (key == "stop_on_disconnect") {
            StopOnDisconnect = true;
            return true;
        }
        break;
    case 2:
        if (key == "goto") {
            // Project files count elements from 1, the list from 0: "goto 3" gives index 2, and
            // "goto 0" gives -1, which ElementAt answers with nullptr.
            GotoIndex = ParseInt(Tokens[1]) - 1;
            return true;
        }
        if (key == "errorgoto") {
            ErrorGotoIndex = ParseInt(Tokens[1]) - 1;
            return true;
        }
        break;
    case 3:
        if (key == "name" && LowerAscii(Tokens[1]) == "=") {
            Name = Cut(Tokens[2], MaxElementNameLength);
            return true;
        }
        break;
    default:
        break;
    }
    return false;
}

tElement* tElement::ElementAt(int32_t index) const {
    if (!Elements || index < 0 || index >= Elements->Count()) return nullptr;
    return &Elements->Items(index);
}

bool tElement::ResolveLinks() {
    // An index outside the list leaves the link as it was.
    if (tElement* e = ElementAt(GotoIndex)) NextElement = e;
    if (tElement* e = ElementAt(ErrorGotoIndex)) ErrorElement = e;
    return true;
}

bool tElement::TimerTick() { return false; }
bool tElement::OnLineEvent(uint16_t) { return false; }
bool tElement::PreviewLineEvent(uint16_t) { return false; }

int32_t tElement::Start() {
    StopRequested = false;
    Status("---");
    return Line ? Line->LineIndex : -1;
}

void tElement::Stop() {}

void tElement::HandOver(tElement* target) {
    std::lock_guard lock(Line->ElementLock);
    if (Line->PendingExtEvent) {
        // The waiting event is served first; the error target is not entered.
        Line->PostNextElement();
    } else {
        Line->GotoElement(target);
    }
}

bool tElement::ErrorExit(const std::string& Reason) {
    if (!Line) return false;
    Line->CurrentElement = nullptr;
    Status(Name + Line->Text(65) + Line->ErrorName(Line->IntValue("QX_Error")));
    if (!Reason.empty()) Status(Name + Line->Text(66) + Reason);
    if (ErrorElement) {
        HandOver(ErrorElement);
        return true;
    }
    // The group's target goes before the project's, and the first one set ends the search. Only
    // these two raise QX_GlobalErrors, since an element's own ErrorElement has already returned
    // above.
    for (tElement* target : {Line->GroupErrorElement, Line->ProjectErrorElement}) {
        if (!target) continue;
        HandOver(target);
        Line->SetIntValue("QX_GlobalErrors", Line->IntValue("QX_GlobalErrors") + 1);
        return true;
    }
    Line->SetProjectState(psEnd, "error/" + Reason);
    return false;
}

void tElement::SetError(std::string_view ErrName) {
    if (!Line) return;
    runtime::tIntVar* err = runtime::AsIntVar(Line->Variables.FindVar(ErrName));
    if (err) Line->SetIntValue("QX_Error", err->Value);
}

}  // namespace tavrix::service
