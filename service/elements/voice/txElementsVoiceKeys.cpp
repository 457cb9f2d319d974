// The run-time half of the DTMF menu and the digit string.
#include "Parser.h"
#include "ElementRanges.h"
#include "ScriptState.h"
#include "txElementStart.h"
#include "txElementsVoice.h"
#include "txRecDef.h"

namespace tavrix::service {

using namespace voice;

namespace {

// An integer parameter: false after the element failed (evaluation error or a value outside).
bool EvalInRange(tElement& e, tElementLine& line, const std::string& expr, int exprText,
                 const runtime::ranges::tElementRange& range, int32_t& out) {
    // Evaluated in 64 bits and narrowed only after the range check, so an oversized value is
    // refused instead of wrapping into a valid one.
    int64_t value = 0;
    if (!EvalInt(line, expr, value)) {
        e.SetError("errWrongExpr");
        e.ErrorExit(line.Text(exprText));
        return false;
    }
    if (!range.Holds(value)) {
        e.SetError("errWrongInput");
        e.ErrorExit(line.Text(range.Text));
        return false;
    }
    out = static_cast<int32_t>(value);
    return true;
}

}  // namespace

// ---- DTMF menu -----------------------------------------------------------------------------

int32_t tDTMFElement::Start() {
    if (!Line) return -1;
    // A hang-up already taken leaves the element unstarted: no error is reported and the fields
    // keep their old values.
    if (Line->HungUp) return Line->LineIndex;
    const int32_t index = tElement::Start();
    if (Line->LineState() != lsConnected) {
        SetError("errLineStatus");
        ErrorExit(Line->Text(72));
        return index;
    }
    ChosenBranch = nullptr;
    // -1 keeps TimerTick from counting while the opening announcements play; OnComplete sets the
    // real wait.
    Countdown = -1;
    // When EvalInRange returns false it has already ended the element with an error, so Start only
    // has to leave. The index returned does not tell success from failure.
    if (!EvalInRange(*this, *Line, DtmfSenseText, 833, runtime::ranges::DtmfDetectMode, DetectMode)) return index;
    int64_t offset = 0;
    if (!EvalInt(*Line, WaveOffsetText, offset)) {
        SetError("errWrongExpr");
        ErrorExit(Line->Text(898) + WaveOffsetText);
        return index;
    }
    // The factor 8 mirrors the division in NoteStopPosition, so a saved QX_WavePos can serve as
    // the offset again: a stop at 2000 is stored as 250, and 250 * 8 gives 2000.
    StartPosition = static_cast<int32_t>(offset * 8);
    if (!EvalInRange(*this, *Line, MaxErrorText, 363, runtime::ranges::DtmfMaxErrors, MaxErrors)) return index;
    if (!EvalInRange(*this, *Line, EndTimeText, 365, runtime::ranges::DtmfEndTime, EndTime)) return index;
    ErrorsLeft = MaxErrors;

    tPlayList list;
    if (!BuildPlayList(*this, *Line, Speech, Line->Text(43), list)) return index;
    if (!list.Empty()) {
        // Keys count from here: one pressed while the announcements are read waits for them.
        StartKeyInput(*this, *Line, DetectMode, KeyTrace);
        kit::ReadFirst(*Line, list.Files);
    }
    if (list.Empty()) {
        // With nothing to play and no wait time, no completion or time-out would ever move the
        // menu on, so it must end here: regularly in EndMode 3, otherwise as cancelled.
        if (EndTime <= 0) {
            if (EndMode == 3) {
                GoNext(*this, *Line, "dtmf/start/nowave/noout");
            } else {
                SetError("errDTMFCancel");
                ErrorExit(Line->Text(80));
            }
            return index;
        }
        Line->CurrentElement = this;
        Phase = 1;
        Countdown = EndTime;
        StartKeyInput(*this, *Line, DetectMode, KeyTrace);
        Status(Name + Line->Text(81));
        return index;
    }
    // Set before Play, and left set when a disconnect is the cause of a failed play, so the
    // element is still current when that disconnect is handled.
    Line->CurrentElement = this;
    Status(Name + ": " + list.StatusText());
    Phase = 0;
    tPlayFailure failed;
    const int32_t result = Play(*Line, list, StartPosition, failed);
    if (result != 0 && !DisconnectWillEnd(*Line, result)) {
        Finish();
        SetError("errPlayWave");
        ErrorExit(PlayFailureText(*Line, failed, result));
    }
    return index;
}

// Comes before each hand-over or error exit, so that it cannot clear a CurrentElement set by
// whatever follows. It does not stop playback; callers that need this do it themselves.
void tDTMFElement::Finish() {
    Line->CurrentElement = nullptr;
    StopKeyInput(*Line, KeyTrace);
}

// Callers set Phase first, because OnComplete uses it to tell which announcement ended. The lambda
// holds its own copy of ref, so it may run after this call has returned.
void tDTMFElement::PlayAnnouncement(const tFileRef& ref) {
    kit::PlayWhenRead(*this, {WaveFile(*Line, ref)}, [this, ref] {
        const int32_t result = PlayOne(*Line, ref);
        if (result == 0 || DisconnectWillEnd(*Line, result)) return;
        // Key input and its recording end with every error exit, not only some.
        Finish();
        SetError("errPlayWave");
        ErrorExit(Line->Text(74));
    });
}

// Stops playback and keeps where it stopped for the project. Used only in phase 0, since the index
// refers to the list of opening announcements.
void tDTMFElement::NoteStopPosition() {
    int32_t index = 0;
    int32_t position = 0;
    StopPlayback(*Line, &index, &position);
    SetInt(*Line, "QX_WavePos", position / 8);
    SetInt(*Line, "QX_WaveIndex", index);
}

// A time-out or the end of an announcement without a key in "end_help" mode.
void tDTMFElement::CountTimeoutError(bool fromHelp) {
    // With MaxErrors 3 the first two time-outs leave 2 and 1 and play EndSpeech, and the third
    // leaves 0 and cancels. Without EndSpeech the first one cancels, because this is reached only
    // when there is no wait time that could carry the menu on.
    ErrorsLeft -= 1;
    if (ErrorsLeft > 0 && !EndSpeech.Name.empty()) {
        Status(fromHelp ? Name + " (" + EndSpeech.Name + ")" : Name + ": " + EndSpeech.Name);
        Phase = 2;
        PlayAnnouncement(EndSpeech);
        return;
    }
    Finish();
    SetError("errDTMFCancel");
    ErrorExit(Line->Text(80));
}

// Looks up the branch of the key. An assigned key leads there at once or after its confirmation;
// an unassigned one counts as an error only with CountErrors set.
bool tDTMFElement::OnKey(uint16_t Code) {
    char key = '\0';
    if (!ReadKey(*Line, Code, key)) return false;
    const int code = runtime::DTMFCharToCode(key);
    // Guards the Branch index; a key without a code in range is taken but changes nothing.
    if (code < 0 || code >= DtmfCodeCount) return true;
    ChosenBranch = Branch[code];
    if (ChosenBranch) {
        Status(Name + ": DTMF = " + key);
        // KeySpeech has its own bound, so a code valid for Branch is checked again. The jump to
        // ChosenBranch then waits until OnComplete sees phase 4.
        if (Confirmation && code < KeySpeechCount && !KeySpeech[code].Name.empty()) {
            Status(Name + ": " + KeySpeech[code].Name);
            Phase = 4;
            PlayAnnouncement(KeySpeech[code]);
            return true;
        }
        if (Phase == 0) NoteStopPosition();
        else if (Phase == 2 || Phase == 3) StopPlayback(*Line);
        Phase = 5;
        Finish();
        Line->GotoElement(ChosenBranch);
        return true;
    }
    if (!CountErrors) return true;
    ErrorsLeft -= 1;
    // Errors left are not enough to go on: something must also carry the menu further. With 2
    // errors left but no ErrorSpeech and EndTime 0, it is cancelled at once.
    if (ErrorsLeft <= 0 || (ErrorSpeech.Name.empty() && EndTime <= 0)) {
        Finish();
        SetError("errDTMFCancel");
        ErrorExit(Line->Text(80));
    } else if (!ErrorSpeech.Name.empty()) {
        Phase = 3;
        Status(Name + ": " + ErrorSpeech.Name);
        PlayAnnouncement(ErrorSpeech);
    } else {
        // If the opening announcement is still playing, its end now arrives in phase 1, which
        // OnComplete ignores, so the wait started here is not restarted.
        Phase = 1;
        Countdown = EndTime;
    }
    return true;
}

// Phase tells what has just ended: 0 the opening announcements, 2 the time-out announcement, 3 the
// wrong-key announcement, 4 a key confirmation. In the other phases a completion is taken without
// effect.
bool tDTMFElement::OnComplete() {
    switch (Phase) {
    case 0:
    case 2:
        if (EndTime > 0) {
            Phase = 1;
            Countdown = EndTime;
        } else if (EndMode == 3) {
            Finish();
            GoNext(*this, *Line, "timer/msg/on_complete/noout");
        } else {
            CountTimeoutError(Phase == 2);
        }
        break;
    case 3:
        // Without a wait time the menu ends after the wrong-key announcement, even if errors are
        // left.
        if (EndTime > 0) {
            Phase = 1;
            Countdown = EndTime;
        } else {
            Finish();
            SetError("errDTMFCancel");
            ErrorExit(Line->Text(80));
        }
        break;
    case 4:
        Finish();
        Line->GotoElement(ChosenBranch);
        break;
    default:
        break;
    }
    return true;
}

bool tDTMFElement::OnLineEvent(uint16_t Code) {
    if (IsKeyEvent(Code)) return OnKey(Code);
    if (Code == runtime::evComplete) return OnComplete();
    return false;
}

bool tDTMFElement::TimerTick() {
    // The second half of Stop: the tick it forces arrives here and leaves the element, ahead of
    // any countdown.
    if (StopRequested) {
        LeaveAfterStop(*this, *Line, "dtmf/timer/aborted");
        return true;
    }
    if (Countdown <= 0) return false;
    // A countdown of 3 acts on the third tick. It then stays at 0, so nothing counts during the
    // announcement that follows until OnComplete sets it again.
    if (--Countdown > 0) return true;
    if (EndMode == 3) {
        Status(Line->Text(800));
        Finish();
        GoNext(*this, *Line, "dtmf/timer");
        return true;
    }
    ErrorsLeft -= 1;
    if (ErrorsLeft <= 0) {
        Finish();
        SetError("errDTMFCancel");
        ErrorExit(Line->Text(80));
    } else if (!EndSpeech.Name.empty()) {
        Status(Name + ": " + EndSpeech.Name);
        Phase = 2;
        PlayAnnouncement(EndSpeech);
    } else {
        // Unlike CountTimeoutError, a missing EndSpeech does not end the menu here: there is a
        // wait time, so another round of waiting begins.
        Countdown = EndTime;
    }
    return true;
}

// Only silences the line and marks the stop. Leaving is left to TimerTick, so the element stays
// current until then.
void tDTMFElement::Stop() {
    if (Phase == 0) NoteStopPosition();
    else StopPlayback(*Line);
    StopKeyInput(*Line, KeyTrace);
    StopRequested = true;
    Line->PostForcedTick();
}

// ---- Digit string --------------------------------------------------------------------------

int32_t tKetteElement::Start() {
    if (!Line) return -1;
    if (Line->HungUp) return Line->LineIndex;
    const int32_t index = tElement::Start();
    auto fail = [&](const char* errName, const std::string& reason) {
        SetError(errName);
        ErrorExit(reason);
        return index;
    };
    if (Line->LineState() != lsConnected) return fail("errLineStatus", Line->Text(72));
    if (!EvalInRange(*this, *Line, DtmfSenseText, 832, runtime::ranges::StringDetectMode, DetectMode)) return index;
    if (!EvalInRange(*this, *Line, MaxErrorText, 367, runtime::ranges::StringMaxErrors, MaxErrors)) return index;
    if (!EvalInRange(*this, *Line, EndTimeText, 369, runtime::ranges::StringEndTime, EndTime)) return index;
    if (!EvalInRange(*this, *Line, MinCountText, 371, runtime::ranges::StringMinCount, MinCount)) return index;
    if (!EvalInRange(*this, *Line, MaxCountText, 373, runtime::ranges::StringMaxCount, MaxCount)) return index;
    // Both counts can be within their own ranges and still cross, such as 5 and 3. Completion at
    // MaxCount in OnKey relies on this check, as it does not test MinCount again.
    if (MaxCount < MinCount) return fail("errWrongInput", Line->Text(runtime::ranges::StringCountsCrossed));

    Countdown = 0;
    Digits.clear();
    ErrorsLeft = MaxErrors;
    Target = nullptr;
    bool isConst = false;
    if (!VariableName.empty()) {
        // The lock covers just the lookup. The pointer found is kept for the whole input, and
        // StoreOnTimeout and Complete take the lock again before writing through it.
        runtime::ScriptStateLock lock;
        Target = Line->Variables.GetVar(VariableName, Line->VariableLevel(), isConst);
    }
    const std::string where = Line->Text(501) + "(" + VariableName + "):";
    if (!Target) return fail("errVariableNotFound", where + "3");
    if (isConst) {
        // Cleared so that no later store can write through a pointer to a constant.
        Target = nullptr;
        return fail("errOverwriteConst", where + "10");
    }

    tPlayList list;
    if (!BuildPlayList(*this, *Line, Speech, Line->Text(73), list)) return index;
    // From here on an early exit must switch key input off again; the returns above need not.
    StartKeyInput(*this, *Line, DetectMode, KeyTrace);
    kit::ReadFirst(*Line, list.Files);
    if (list.Empty()) {
        Phase = 1;
        // With EndTime 0 the countdown never starts, and the element waits for keys without a
        // time-out.
        Countdown = EndTime;
        Line->CurrentElement = this;
        return index;
    }
    Status(Name + ": " + list.StatusText());
    Phase = 0;
    tPlayFailure failed;
    const int32_t result = Play(*Line, list, 0, failed);
    if (result != 0 && !DisconnectWillEnd(*Line, result)) {
        // Finish is not needed here: the element is not yet current and no announcement is
        // running.
        StopKeyInput(*Line, KeyTrace);
        return fail("errPlayWave", PlayFailureText(*Line, failed, result));
    }
    Line->CurrentElement = this;
    return index;
}

// Also stops playback, unlike the menu's Finish. Phase 1 is the plain wait for keys and skips
// that.
void tKetteElement::Finish() {
    Line->CurrentElement = nullptr;
    StopKeyInput(*Line, KeyTrace);
    if (Phase != 1) StopPlayback(*Line);
}

bool tKetteElement::KeyIsDigitTarget() const { return runtime::AsIntVar(Target) != nullptr; }

// Gives null when confirmations are off, the key has no code in range or its announcement has no
// name; callers then go on without one.
const tFileRef* tKetteElement::ConfirmationOf(char key) const {
    const int code = runtime::DTMFCharToCode(key);
    if (!Confirmation || code < 0 || code >= KeySpeechCount || KeySpeech[code].Name.empty()) return nullptr;
    return &KeySpeech[code];
}

// Phase changes only once playback has begun. Phase 5 returns to waiting when the confirmation
// ends, while phase 6 makes OnKey refuse further keys and OnComplete leave the element.
void tKetteElement::PlayConfirmation(const tFileRef& speech, bool last) {
    kit::PlayWhenRead(*this, {WaveFile(*Line, speech)}, [this, speech, last] {
        const int32_t result = PlayOne(*Line, speech);
        if (result == 0) {
            // After the last key the element goes on once the confirmation ended.
            Phase = last ? 6 : 5;
            return;
        }
        if (!DisconnectWillEnd(*Line, result)) {
            Finish();
            SetError("errPlayWave");
            ErrorExit(Line->Text(74));
            return;
        }
        // The confirmation did not start because of a disconnect. Unfinished input just keeps its
        // phase, but a complete string moves on now, as phase 6 would wait for the end of
        // something that never played.
        if (!last) return;
        Finish();
        GoNext(*this, *Line, "string/continue/noout");
    });
}

// Counts one error and then picks the first way that still works: play speech and enter the given
// phase, start a new wait, or cancel. With MaxErrors 1 the first error always cancels, because
// ErrorsLeft drops to 0.
void tKetteElement::InputError(const tFileRef& speech, uint8_t phase, bool parenthesised) {
    ErrorsLeft -= 1;
    if (ErrorsLeft > 0 && !speech.Name.empty()) {
        Status(parenthesised ? Name + " (" + speech.Name + ")" : Name + ": " + speech.Name);
        kit::PlayWhenRead(*this, {WaveFile(*Line, speech)}, [this, speech, phase] {
            const int32_t result = PlayOne(*Line, speech);
            if (result == 0 || DisconnectWillEnd(*Line, result)) {
                Phase = phase;
                return;
            }
            Finish();
            SetError("errPlayWave");
            ErrorExit(Line->Text(74));
        });
        return;
    }
    if (ErrorsLeft > 0 && EndTime >= 1) {
        Phase = 1;
        Countdown = EndTime;
        return;
    }
    Finish();
    SetError("errDTMFCancel");
    ErrorExit(Line->Text(80));
}

// After "12" and a time-out, a string variable holds "12" and a list gains the entry "12", but an
// integer variable is set to 0.
void tKetteElement::StoreOnTimeout() {
    runtime::ScriptStateLock lock;
    if (auto* i = runtime::AsIntVar(Target)) i->Value = 0;
    // The digits typed: a few bytes; a list at its bound keeps what it holds.
    else if (auto* s = runtime::AsStrVar(Target)) (void)runtime::WriteText(*s, Digits, Name);
    else if (auto* l = runtime::AsListVar(Target)) (void)runtime::AppendToList(*l, {Digits}, Name);
}

// Stores the digits according to the class of the target, then leaves at once or after confirming
// the key. A failed store ends the element with an error instead.
bool tKetteElement::Complete(char key) {
    {
        runtime::ScriptStateLock lock;
        if (auto* i = runtime::AsIntVar(Target)) {
            int64_t value = 0;
            // On a failed parse the variable keeps its old value, as it is assigned only further
            // down.
            if (!runtime::ParseDelphiInt64(Digits, value)) {
                Finish();
                SetError("errNoIntegerInput");
                ErrorExit("");
                return true;
            }
            i->Value = value;
            Status(Name + ": " + VariableName + "= " + std::to_string(value));
        } else if (auto* s = runtime::AsStrVar(Target)) {
            (void)runtime::WriteText(*s, Digits, Name);  // the digits typed: a few bytes
            Status(Name + ": " + VariableName + "= \"" + Digits + "\"");
        } else if (auto* l = runtime::AsListVar(Target)) {
            if (std::string refusal = runtime::AppendToList(*l, {Digits}, Name); !refusal.empty()) {
                Finish();
                SetError("errWrongExpr");
                ErrorExit(refusal);
                return true;
            }
            Status(Name + ": \"" + Digits + "\" in " + VariableName + " eingefügt");
        }
    }
    Phase = Phase == 5 ? 1 : Phase;  // only the completing key's confirmation counts below
    if (const tFileRef* speech = ConfirmationOf(key)) {
        PlayConfirmation(*speech, true);
        return true;
    }
    Finish();
    GoNext(*this, *Line, "string/continue/noout");
    return true;
}

bool tKetteElement::OnKey(uint16_t Code) {
    // The string is already stored and only its last confirmation is playing; another key must not
    // change or complete it again.
    if (Phase == 6) return false;
    char key = '\0';
    if (!ReadKey(*Line, Code, key) || runtime::DTMFCharToCode(key) < 0) return false;
    const auto count = static_cast<int32_t>(Digits.size());
    // End, delete and cancel keys are tested before digits are collected, so they never become
    // part of the string. If two of them are the same key, the earlier test wins.
    if (key == EndKey) {
        // With MinCount 4, the end key after "123" discards all three digits and counts an error;
        // the caller starts over. A count of 0 switches the respective check off.
        if (MinCount > 0 && count < MinCount) {
            Status(Name + ": " + Line->Text(325));
            Digits.clear();
            InputError(MinSpeech, 4, false);
        } else if (MaxCount > 0 && count > MaxCount) {
            Status(Name + ": " + Line->Text(326));
            Digits.clear();
            InputError(MaxSpeech, 3, false);
        } else {
            Complete(key);
        }
        return true;
    }
    // Removes one digit and confirms it, or does nothing on an empty string. The running countdown
    // is not restarted.
    if (key == DeleteKey) {
        if (!Digits.empty()) {
            Digits.pop_back();
            if (const tFileRef* speech = ConfirmationOf(key)) PlayConfirmation(*speech, false);
        }
        return false;
    }
    if (key == CancelKey) {
        Finish();
        SetError("errUserCancel");
        ErrorExit(Line->Text(337));
        return true;
    }
    // An integer target takes 0 to 9 only; a key such as * is shown in the status and dropped,
    // while a string or list keeps it.
    if (KeyIsDigitTarget() && (key < '0' || key > '9')) Status(Name + Line->Text(801) + key);
    else Digits += key;
    // With type 1 each key that gets this far restarts the wait, so EndTime limits the pause
    // between keys. Otherwise typing does not extend a wait already running.
    if (EndTimeType == 1) Countdown = EndTime;
    if (AbortWave && Phase == 0) {
        StopPlayback(*Line);
        // The stopped announcement reports no completion, so OnComplete will not start the wait.
        // It is started here, except for type 1, where the line above has already done it.
        if (EndTime > 0 && EndTimeType == 0) {
            Phase = 1;
            Countdown = EndTime;
        }
    }
    // With MaxCount 4 the fourth digit completes the string without the end key.
    if (MaxEnd && static_cast<int32_t>(Digits.size()) == MaxCount) return Complete(key);
    if (const tFileRef* speech = ConfirmationOf(key)) PlayConfirmation(*speech, false);
    return false;
}

// Phases 2, 3 and 4 follow an error announcement and share one rule: wait again if there is a wait
// time, else count another error. The phases thus repeat until the errors run out.
bool tKetteElement::OnComplete() {
    switch (Phase) {
    case 0:
        if (EndTime >= 1) {
            Phase = 1;
            Countdown = EndTime;
        } else if (EndOut) {
            Status(Name + ": " + Line->Text(336));
            StoreOnTimeout();
            Finish();
            if (EndOutElement) Line->GotoElement(EndOutElement);
            else Line->SetProjectState(psEnd, "string/msg/on_complete/wave/noout");
        } else {
            InputError(EndSpeech, 2, false);
        }
        return true;
    case 2:
    case 3:
    case 4:
        if (EndTime >= 1) {
            Phase = 1;
            Countdown = EndTime;
        } else {
            InputError(EndSpeech, 2, true);
        }
        return true;
    case 5:
        // The countdown is left alone, so a confirmation does not lengthen the wait.
        Phase = 1;
        return true;
    case 6:
        Finish();
        GoNext(*this, *Line, "string/msg/on_complete/end/noout");
        return true;
    default:
        return false;
    }
}

bool tKetteElement::OnLineEvent(uint16_t Code) {
    if (IsKeyEvent(Code)) return OnKey(Code);
    if (Code == runtime::evComplete) return OnComplete();
    return false;
}

bool tKetteElement::TimerTick() {
    if (StopRequested) {
        LeaveAfterStop(*this, *Line, "string/timer/aborted/noout");
        return true;
    }
    if (Countdown <= 0) return false;
    if (--Countdown > 0) return true;
    if (EndOut) {
        Status(Name + ": " + Line->Text(336));
        // Must come before the digits are cleared, as the string so far is what gets stored.
        StoreOnTimeout();
        Finish();
        if (EndOutElement) Line->GotoElement(EndOutElement);
        else Line->SetProjectState(psEnd, "string/timer/noout");
        return true;
    }
    Status(Name + ": " + Line->Text(324));
    Digits.clear();
    ErrorsLeft -= 1;
    if (ErrorsLeft <= 0) {
        Finish();
        SetError("errDTMFCancel");
        ErrorExit(Line->Text(80));
    } else if (!EndSpeech.Name.empty()) {
        Status(Name + ": " + EndSpeech.Name);
        // Set before the file is read, so the end of this announcement is handled as that of a
        // time-out and starts the next wait.
        Phase = 2;
        kit::PlayWhenRead(*this, {WaveFile(*Line, EndSpeech)}, [this] {
            if (const int32_t r = PlayOne(*Line, EndSpeech); r != 0 && !DisconnectWillEnd(*Line, r)) {
                Finish();
                SetError("errPlayWave");
                ErrorExit(Line->Text(74));
            }
        });
    } else {
        Countdown = EndTime;
    }
    return true;
}

// Works in two steps like the menu's Stop, but keeps no playback position.
void tKetteElement::Stop() {
    StopPlayback(*Line);
    StopKeyInput(*Line, KeyTrace);
    StopRequested = true;
    Line->PostForcedTick();
}

}  // namespace tavrix::service
