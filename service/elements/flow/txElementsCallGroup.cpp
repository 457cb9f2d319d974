// Groups: a named sub-flow of the same project, entered by the group element through the
// group's begin element and left through its end element.
#include "txElementKit.h"
#include "txElementsCall.h"

namespace tavrix::service {

void tGruppeElement::CopyFrom(const tElement* Template) {
    tElement::CopyFrom(Template);
    if (const auto* t = dynamic_cast<const tGruppeElement*>(Template)) GroupNumber = t->GroupNumber;
}

// The base class gets the tokens first. This adds one form, three tokens such as "Number = 2",
// with the key in either case; false means the parameter was not taken.
bool tGruppeElement::ParseParam(const tTokens& t, const tParseContext& c) {
    if (tElement::ParseParam(t, c)) return true;
    if (t.size() != 3 || t[1] != "=" || LowerAscii(t[0]) != "number") return false;
    GroupNumber = ParseInt(t[2]);
    return true;
}

int32_t tGruppeElement::Start() {
    const int32_t index = Line->LineIndex;
    tProjektObj* project = Line->Project;
    // The parser stores the number unchecked, so the range is tested here: with three groups, 0 to
    // 2 pass, while -1 and 3 fail.
    if (!project || GroupNumber < 0 || GroupNumber >= project->Groups.Count()) {
        kit::Fail(*this, "errIntern", Line->Text(902));
        return index;
    }
    tElementList& group = project->Groups.Items(GroupNumber);
    Line->CurrentGroup = &group;
    bool begin = false, end = false;
    for (tElement& e : group) {
        if (begin && end) break;
        if (!begin && dynamic_cast<tGruppenAnfangElement*>(&e)) {
            begin = true;
            // Set on entry and cleared by the end element, so the begin element's error target
            // applies while the line is inside the group.
            Line->GroupErrorElement = e.ErrorElement;
            if (!e.NextElement) {
                // A group that leads nowhere ends the project; nothing else is reported.
                Line->SetProjectState(psEnd, "group/start/noout");
                return index;
            }
            Line->GotoElement(&e);
        } else if (!end && dynamic_cast<tGruppenEndeElement*>(&e)) {
            end = true;
            // The exit is linked anew on each entry. A group used by two group elements therefore
            // leaves to the successor of the one that entered it.
            e.NextElement = NextElement;
        }
    }
    if (!begin || !end) kit::Fail(*this, "errIntern", Line->Text(902));
    return index;
}

int32_t tGruppenAnfangElement::Start() {
    kit::GoOn(*this, "grouipstart/start/noout");
    return Line->LineIndex;
}

int32_t tGruppenEndeElement::Start() {
    // Group state is dropped before going on, so the element after the group already runs outside
    // it.
    Line->GroupErrorElement = nullptr;
    Line->CurrentGroup = nullptr;
    kit::GoOn(*this, "groupend/start/noout");
    return Line->LineIndex;
}

}  // namespace tavrix::service
