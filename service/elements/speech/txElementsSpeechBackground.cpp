// The background-music switch: the library only checks the connection, so the element
// evaluates its parameters, makes the request and goes on.
#include "txElementLine.h"
#include "txElementsSpeech.h"

namespace tavrix::service {

namespace rt = tavrix::runtime;

void tHintergrundElement::CopyFrom(const tElement* Template) {
    tElement::CopyFrom(Template);
    const auto* t = dynamic_cast<const tHintergrundElement*>(Template);
    if (!t) return;
    Action = t->Action;
    File = t->File;
    VolumeStep = t->VolumeStep;
}

bool tHintergrundElement::ParseParam(const tTokens& t, const tParseContext& c) {
    if (tElement::ParseParam(t, c)) return true;
    if (t.empty()) return false;
    const std::string key = LowerAscii(t[0]);
    if (t.size() == 3 && key == "file") {
        File = tFileRef{Cut(t[1], MaxFileNameLength), ParseInt(t[2])};
        return true;
    }
    if (t.size() != 2) return false;
    if (key == "action") Action = ParseInt(t[1]);
    else if (key == "volume") VolumeStep = ParseInt(t[1]);
    else return false;
    return true;
}

int32_t tHintergrundElement::Start() {
    if (!Line) return -1;
    if (Line->HungUp) return Line->LineIndex;  // whatever the element's mark says
    const int32_t index = tElement::Start();
    if (Action < 0 || Action > 2) {
        kit::WrongAction(*this, Action);
        return index;
    }
    std::string path;
    int32_t volume = 0;
    if (Action == 0) {
        std::string name;
        if (!kit::EvalStr(*Line, File.Name, name)) {
            kit::Fail(*this, "errWrongExpr", Line->Text(319));
            return index;
        }
        path = kit::NativePath(Line->TextFileName({name, File.Folder}, false));
        if (VolumeStep >= 0 && VolumeStep <= 3) volume = VolumeStep;
    }
    const int32_t result = rt::ZELO32_BACKGROUND(Line->Handle, path.c_str(), volume);
    Line->LastResult = result;
    if (result != 0) {
        // Switching off that failed leaves as switching off does, with or without going on.
        kit::Fail(*this, "errPlayWave", Line->Text(Action == 0 ? 317 : 318));
        return index;
    }
    kit::GoOn(*this, "background/start/" + std::to_string(Action) + "/noout");
    return index;
}

}  // namespace tavrix::service
