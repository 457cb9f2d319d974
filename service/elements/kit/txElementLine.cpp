/*
 * Gives elements by-name access to the line's script variables: each accessor looks the name up in
 * Variables and narrows the result to an integer or text variable before touching its value.
 */
#include "txElementLine.h"

namespace tavrix::service {

namespace rt = tavrix::runtime;

tElementLine::tElementLine(const platform::Clock& clock) : tOISDN(clock), Variables(clock) {}

tElementLine::~tElementLine() = default;

// ---- Variables ----

int64_t tElementLine::IntValue(std::string_view name) {
    rt::tIntVar* v = rt::AsIntVar(Variables.FindVar(name));
    // A stored 0 and a missing variable look the same to the caller.
    return v ? v->Value : 0;
}

bool tElementLine::SetIntValue(std::string_view name, int64_t value) {
    rt::tIntVar* v = rt::AsIntVar(Variables.FindVar(name));
    if (!v) return false;
    v->Value = value;
    return true;
}

bool tElementLine::SetStrValue(std::string_view name, const std::string& value) {
    // WriteText answers with an empty text on success, hence empty() as the result; v is tested
    // first because *v follows.
    rt::tStrVar* v = rt::AsStrVar(Variables.FindVar(name));
    // System texts (numbers, names, event texts) are written here: a value past the bound is refused.
    return v && rt::WriteText(*v, value, "").empty();
}

std::string tElementLine::StrValue(std::string_view name) {
    rt::tStrVar* v = rt::AsStrVar(Variables.FindVar(name));
    return v ? v->Value : std::string();
}

}  // namespace tavrix::service
