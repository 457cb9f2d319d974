// Word recognition: the caller says one word (or presses a key of a dynamic vocabulary) and the
// word lands in a string variable.
#include "ScriptState.h"
#include "txElementsSpeech.h"
#include "txElementsVoice.h"
#include "txRecDef.h"

namespace tavrix::service {

namespace rt = tavrix::runtime;

// Runs one recognition cycle that leaves a heard word or a pressed key in the string variable
// named by VariableName. CopyFrom and ParseParam fill the fields that Start reads; Start derives
// WordList and DtmfMask from them, so CopyFrom does not carry those two. Start checks the word
// source and the target variable and collects the prompts before it turns on echo, keys and
// recognition. OnWord, OnRejected and OnKey deliver the outcome later and write it through
// StoreResult.
void tWortErkennenElement::CopyFrom(const tElement* Template) {
    tRecognitionCycleElement::CopyFrom(Template);
    // The cast gives null for a template of another class; the base fields are then already taken
    // and the fields below stay as they were.
    const auto* t = dynamic_cast<const tWortErkennenElement*>(Template);
    if (!t) return;
    Words = t->Words;
    DynamicWords = t->DynamicWords;
    WordListVar = t->WordListVar;
    DtmfExpr = t->DtmfExpr;
    VariableName = t->VariableName;
    DelSpace = t->DelSpace;
}

bool tWortErkennenElement::ParseParam(const tTokens& t, const tParseContext& c) {
    // The base class sees the line first, so a key it accepts never reaches the tests below.
    if (tRecognitionCycleElement::ParseParam(t, c)) return true;
    if (t.empty()) return false;
    const std::string key = LowerAscii(t[0]);
    // Each "word" line appends to Words, while a repeated "dtmf", "variable" or "wordlistvar"
    // replaces the earlier value.
    if (t.size() == 3 && t[1] == "=") {
        if (key == "dtmf") DtmfExpr = t[2];
        else if (key == "variable") VariableName = t[2];
        else if (key == "wordlistvar") WordListVar = t[2];
        else if (key == "word") Words.push_back(t[2]);
        else return false;
        return true;
    }
    if (t.size() == 1) {
        if (key == "del_space") DelSpace = true;
        else if (key == "dynamic_words") DynamicWords = true;
        else return false;
        return true;
    }
    return false;
}

const std::string& tWortErkennenElement::StopReason() const {
    // Static, because the caller gets a reference that must outlive the call.
    static const std::string reason = "asr/timer/noout";
    return reason;
}

// Returns the line index even when the start fails, so -1 tells only that there is no line.
int32_t tWortErkennenElement::Start() {
    if (!Line) return -1;
    const int32_t index = Line->LineIndex;
    if (!StartCommon()) return index;
    // With a fixed word list the mask stays 0, so KeysOn is skipped and OnKey ignores each key.
    DtmfMask = 0;
    if (DynamicWords) {
        {
            // The words are copied under the lock, so later script changes to the list do not
            // reach this run.
            rt::ScriptStateLock lock;
            bool isConst = false;
            auto* list = rt::AsListVar(Line->Variables.GetVar(WordListVar, Line->VariableLevel(), isConst));
            if (list) WordList.assign(list->Value.begin(), list->Value.end());
            if (!list) {
                kit::Fail(*this, "errWrongExpr", Line->Text(882) + WordListVar);
                return index;
            }
        }
        int64_t mask = 0;
        if (!kit::EvalInt(*Line, DtmfExpr, mask)) {
            kit::Fail(*this, "errWrongExpr", Line->Text(883) + DtmfExpr);
            return index;
        }
        // Keeps bits 0 to 16, one per key code: a mask of 5 admits codes 0 and 2.
        DtmfMask = static_cast<int32_t>(mask & 0x1FFFF);
        if (!EvalDtmfSense()) return index;
    } else {
        WordList = Words;
    }
    FindContext();
    rt::tVar* result = nullptr;
    const int32_t code = kit::FindTargetVar(*Line, VariableName, kit::tVarKind::Str, result);
    if (code == kit::VarMissing || code == kit::VarConstant) {
        kit::Fail(*this, "errWrongExpr", Line->Text(200));
        return index;
    }
    if (code == kit::VarOtherKind) {
        kit::Fail(*this, "errWrongExpr", Line->Text(199));
        return index;
    }
    if (!CollectPrompts()) return index;
    EchoOn();
    // Nothing to listen for: the element moves on at once and the variable keeps its value. A bad
    // variable has already been reported above.
    if (WordList.empty()) {
        EchoOff();
        KeysOff();
        kit::GoOn(*this, "asr/start/nowords/noout");
        return index;
    }
    TraceOn();
    if (DtmfMask != 0) KeysOn();
    // With BargeIn recognition must be running before the prompts; without it, it starts here only
    // when there are no prompts to play.
    if (BargeIn && !Recognise()) return index;
    if (Prompts.empty()) {
        if (!BargeIn && !Recognise()) return index;
        StartListening();
        return index;
    }
    PlayPrompts();
    return index;
}

void tWortErkennenElement::StoreResult(const std::string& value) {
    rt::tVar* var = nullptr;
    if (kit::FindTargetVar(*Line, VariableName, kit::tVarKind::Str, var) != 0) return;
    rt::ScriptStateLock lock;
    (void)rt::WriteText(*rt::AsStrVar(var), value, Name);  // a recognised word: a few bytes
}

bool tWortErkennenElement::OnWord(const std::string& heard, int32_t score) {
    std::string word = heard;
    // Only the stored and shown word changes: "A B-C" becomes "ABC".
    if (DelSpace) {
        std::erase(word, ' ');
        std::erase(word, '-');
    }
    StoreResult(word);
    Status(Name + ": " + VariableName + "= \"" + word + "\" (" + std::to_string(score) + ")");
    StopAll();
    SuccessTone(NextElement, "asr/msg/asr/noout");
    return true;
}

// Stores the rejected word as heard, without the DelSpace step, before the base class decides how
// to continue.
void tWortErkennenElement::OnRejected(const std::string& word, int32_t score) {
    StoreResult(word);
    tRecognitionCycleElement::OnRejected(word, score);
}

void tWortErkennenElement::OnKey(uint16_t Code) {
    int code = -1;
    // KeyCode must succeed before the shift, since code is -1 until then. With a mask of 5, code 2
    // passes (1 << 2 is 4) and code 1 is dropped.
    if (!KeyCode(Code, code) || (DtmfMask & (1 << code)) == 0) return;
    const std::string digit(1, rt::DTMFCodeToChar(code));
    StoreResult(digit);
    Status(Name + ": " + VariableName + "= \"" + digit + "\" (DTMF)");
    Line->CurrentElement = nullptr;
    StopAll();
    kit::GoOn(*this, "asr/msg/dtmf/noout");
}

}  // namespace tavrix::service
