/*
 * Keeps a line's script variables, project state and pending element. Control moves between
 * elements by message: GotoElement records the target and PostNextElement wakes the engine through
 * Window, while ending a project takes the same path with no element.
 */
#include "txLine.h"

#include "COLanguage.h"
#include "EngineLoop.h"

namespace tavrix::service {

tLine::tLine(int32_t lineIndex, const platform::Clock& clock)
    : tEngineLine(lineIndex, clock), Variables(clock) {}

tLine::~tLine() {
    // Callbacks may arrive until the registration is released; the line's fields must outlive them.
    Destroy();
}

std::string tLine::Text(int index) const { return Language ? Language->Text(index) : std::string(); }

// 0 can also be the variable's own value; SetIntValue tells a missing one by returning false.
int64_t tLine::IntValue(std::string_view name) {
    runtime::tIntVar* v = runtime::AsIntVar(Variables.FindVar(name));
    return v ? v->Value : 0;
}

bool tLine::SetIntValue(std::string_view name, int64_t value) {
    runtime::tIntVar* v = runtime::AsIntVar(Variables.FindVar(name));
    if (!v) return false;
    v->Value = value;
    return true;
}

std::string tLine::ErrorName(int64_t code) {
    for (runtime::tVar& v : Variables) {
        // The first match wins. With a constant errWrongExpr of 7, code 7 gives that name and an
        // unmatched 9 gives "9".
        const runtime::tIntVar* i = runtime::AsIntVar(&v);
        if (i && i->IsConst && i->Value == code && i->UpperName.rfind("ERR", 0) == 0) return i->Name;
    }
    return std::to_string(code);
}

void tLine::GotoElement(tElement* element) {
    CurrentElement = nullptr;
    // Set before posting, since the message carries only the line's handle and not the element.
    PendingElement = element;
    PostNextElement();
}

void tLine::PostNextElement() {
    if (!Window) return;
    const auto handle = static_cast<uint32_t>(IntValue("QX_Handle"));
    Window->post(runtime::msg::TAVRIX_NEXTELEMENT, handle, 0);
}

void tLine::SetProjectState(tProjectState state, const std::string& reason) {
    projectState_ = state;
    projectReason_ = reason;
    if (state == psEnd || state == psEndQuiet) GotoElement(nullptr);
}

void tLine::SetLineState(tLineState state, const std::string&) { lineState_ = state; }

std::string tLine::WaveFileName(const runtime::tFileRef& ref) {
    std::string path = ref.Name;
    // Folder and name are joined without a separator, so the WaveDirs entry must end in one.
    if (ref.Folder >= 0 && ref.Folder <= 2 && Project &&
        static_cast<size_t>(ref.Folder) < Project->WaveDirs.size())
        path = Project->WaveDirs[static_cast<size_t>(ref.Folder)] + ref.Name;
    const std::string lower = LowerAscii(path);
    if (lower.size() < 4 || lower.compare(lower.size() - 4, 4, ".wav") != 0) path += ".wav";
    return path;
}

void tLine::StatusOutput(const std::string& text) { tEngineLine::StatusOutput(text); }
void tLine::StatusOutput2(const std::string&) {}

}  // namespace tavrix::service
