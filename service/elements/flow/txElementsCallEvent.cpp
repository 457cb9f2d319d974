// The external event element: where the line continues when an outside event of its id
// arrives; it stores the event's value and text and goes on.
#include "ParserVars.h"
#include "ScriptState.h"
#include "txElementKit.h"
#include "txElementsCall.h"

namespace tavrix::service {

namespace rt = tavrix::runtime;

int32_t tExtEventElement::Start() {
    if (Line->HungUp && StopOnDisconnect) return Line->LineIndex;
    const int32_t index = tElement::Start();
    if (OnStatus) OnStatus(Name + ": " + Line->Text(338) + ": " + EventId);
    if (!IntVar.empty()) {
        rt::tVar* v = kit::TargetVar(*this, IntVar, kit::tVarKind::Int);
        if (!v) return index;
        const int64_t value = Line->ExtEventValue;  // sign-extended
        {
            rt::ScriptStateLock lock;
            rt::AsIntVar(v)->Value = value;
        }
        if (OnStatus) OnStatus(Name + ": " + IntVar + "= " + std::to_string(value));
    }
    if (!StrVar.empty()) {
        rt::tVar* v = kit::TargetVar(*this, StrVar, kit::tVarKind::Str);
        if (!v) return index;
        {
            rt::ScriptStateLock lock;
            if (!kit::PutStr(*this, v, Line->ExtEventText)) return index;
        }
        if (OnStatus) OnStatus(Name + ": " + StrVar + "= \"" + Line->ExtEventText + "\"");
    }
    kit::GoOn(*this, "extevent/start/noout");
    return index;
}

}  // namespace tavrix::service
