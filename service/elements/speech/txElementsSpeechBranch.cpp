// The word branch: one of up to 32 words (or keys given to them) chooses where the call goes.
#include "txElementsSpeech.h"
#include "txElementsVoice.h"
#include "txRecDef.h"

namespace tavrix::service {

namespace rt = tavrix::runtime;

// The base fields are copied first. A template of another type leaves the word table as it was.
void tWortVerzweigungElement::CopyFrom(const tElement* Template) {
    tRecognitionCycleElement::CopyFrom(Template);
    const auto* t = dynamic_cast<const tWortVerzweigungElement*>(Template);
    if (!t) return;
    Words = t->Words;
    Defined = t->Defined;
    GotoIndexes = t->GotoIndexes;
    DtmfMasks = t->DtmfMasks;
    HasDtmf = t->HasDtmf;
    TimeoutType = t->TimeoutType;
    ErrorType = t->ErrorType;
}

bool tWortVerzweigungElement::ParseParam(const tTokens& t, const tParseContext& c) {
    if (tRecognitionCycleElement::ParseParam(t, c)) return true;
    if (t.empty()) return false;
    const std::string key = LowerAscii(t[0]);
    // The token count picks the form: "on 3 yes goto 12" defines branch 3 and stores index 11,
    // since script lines count from 1. A sixth token adds the key mask.
    if (key == "on" && t.size() >= 4 && t.size() <= 6) {
        // A branch outside the table, or a target line for a branch without a word, is not
        // taken: the loader reports it like any line nobody knows.
        const int32_t i = ParseInt(t[1]);
        if (i < 0 || i >= Branches) return false;
        const auto at = static_cast<size_t>(i);
        if (t.size() == 4) {
            if (LowerAscii(t[2]) != "goto" || !Defined[at]) return false;
            // The four-token form turns a defined branch into one without a word. Defined stays
            // true, so Start still counts it, but OnWord passes over its empty word.
            Words[at].clear();
            GotoIndexes[at] = ParseInt(t[3]) - 1;
            return true;
        }
        if (LowerAscii(t[3]) != "goto") return false;
        Words[at] = t[2];
        Defined[at] = true;
        GotoIndexes[at] = ParseInt(t[4]) - 1;
        if (t.size() == 6) {
            DtmfMasks[at] = ParseInt(t[5]);
            if (DtmfMasks[at] != 0) HasDtmf = true;
        }
        return true;
    }
    if (t.size() == 3 && t[1] == "=") {
        if (key == "timeout_type") TimeoutType = ParseInt(t[2]);
        else if (key == "error_type") ErrorType = ParseInt(t[2]);
        else return false;
        return true;
    }
    return false;
}

bool tWortVerzweigungElement::ResolveLinks() {
    const bool result = tRecognitionCycleElement::ResolveLinks();
    // A branch whose index leads to no element keeps the target it had.
    for (size_t i = 0; i < Targets.size(); ++i)
        if (tElement* e = ElementAt(GotoIndexes[i])) Targets[i] = e;
    return result;
}

// One character per branch for the status line: 0 to 9 as digits, then letters, so 10 gives 'a'
// and 31 gives 'v'.
char tWortVerzweigungElement::BranchChar(int branch) {
    return static_cast<char>(branch < 10 ? '0' + branch : 'a' + branch - 10);
}

const std::string& tWortVerzweigungElement::StopReason() const {
    static const std::string reason = "asr2/timer/aborted/noout";
    return reason;
}

int32_t tWortVerzweigungElement::Start() {
    if (!Line) return -1;
    const int32_t index = Line->LineIndex;
    BranchTarget = nullptr;
    if (!StartCommon()) return index;
    if (!EvalDtmfSense()) return index;
    FindContext();
    EchoOn();
    if (!CollectPrompts()) {
        EchoOff();
        return index;
    }
    bool any = false;
    // Without a defined branch there is nothing to listen for, so the call goes on at once, after
    // echo cancelling is off again.
    for (bool d : Defined) any = any || d;
    if (!any) {
        EchoOff();
        kit::GoOn(*this, "asr2/start/nowords/noout");
        return index;
    }
    WordList.assign(Words.begin(), Words.end());
    DtmfMask = 0;
    for (int32_t m : DtmfMasks) DtmfMask |= m;
    TraceOn();
    // With nothing to play, listening begins here. With prompts, recognition runs during them if
    // barge-in is set; otherwise ResumeListening starts it when they complete.
    if (Prompts.empty()) {
        if (HasDtmf) KeysOn();
        if (!Recognise()) return index;
        StartListening();
        return index;
    }
    Line->CurrentElement = this;
    if (!PlayPrompts()) return index;
    if (HasDtmf) KeysOn();
    if (BargeIn) Recognise();
    return index;
}

void tWortVerzweigungElement::Chosen(int branch) {
    BranchTarget = Targets[static_cast<size_t>(branch)];
    Status(Name + Line->Text(205) + BranchChar(branch));
}

bool tWortVerzweigungElement::OnWord(const std::string& word, int32_t score) {
    for (int i = 0; i < Branches; ++i) {
        const std::string& w = Words[static_cast<size_t>(i)];
        // Empty words are skipped, and the lowest matching branch wins when a word stands twice.
        if (w.empty() || !rt::EqualsIgnoringCase(w, word)) continue;
        Status(Name + Line->Text(204) + word + " (" + std::to_string(score) + ")");
        Chosen(i);
        // Must come before the tone: StopAll also stops playback, and would cut off a tone already
        // started.
        StopAll();
        SuccessTone(BranchTarget, "asr2/msg/asr/noout");
        return true;
    }
    return false;
}

void tWortVerzweigungElement::OnRejected(const std::string& word, int32_t score) {
    // With type 0 a rejection costs a try. OnResult has already restarted the recogniser, so the
    // other types need no more than the status line.
    if (ErrorType == 0) {
        tRecognitionCycleElement::OnRejected(word, score);
        return;
    }
    // Rejections are ignored: listening goes on, no try is spent.
    Status(Line->Text(1099) + word + " (" + std::to_string(score) + ")");
}

void tWortVerzweigungElement::OnKey(uint16_t Code) {
    int code = -1;
    if (!KeyCode(Code, code)) return;
    for (int i = 0; i < Branches; ++i) {
        // Bit n of a mask stands for key code n: code 3 tests the value 8. The first branch with
        // the bit set wins, and a key no branch has is ignored.
        if ((DtmfMasks[static_cast<size_t>(i)] & (1 << code)) == 0) continue;
        Status(Name + Line->Text(804) + rt::DTMFCodeToChar(code));
        Chosen(i);
        Line->CurrentElement = nullptr;
        StopAll();
        if (BranchTarget) Line->GotoElement(BranchTarget);
        else Line->SetProjectState(psEnd, "asr2/msg/dtmf/noout");
        return;
    }
}

void tWortVerzweigungElement::OnTimeout() {
    // Type 0 spends a try and may play help; type 1 shuts the cycle down and goes on without an
    // error.
    if (TimeoutType == 0) {
        CountTimeout();
        return;
    }
    if (TimeoutType != 1) return;  // the counter stays at 0
    EchoOff();
    Status(Name + Line->Text(203));
    Line->CurrentElement = nullptr;
    RecognitionOff();
    KeysOff();
    TraceOff();
    kit::GoOn(*this, "asr2/timer/aborted/noout");
}

}  // namespace tavrix::service
