// Run time of the outgoing-call element: dialling with two time-outs (no alerting, no answer),
// redialling after a pause, and the time-slot start-up (action 1).
#include <string>

#include "Parser.h"
#include "ElementRanges.h"
#include "TxparseFuncs.h"
#include "oisdn32Entries.h"
#include "txElementLine.h"
#include "txElementRules.h"
#include "txElementStart.h"
#include "txElementsCore.h"

namespace tavrix::service {
namespace {

// Passed as the line selection only on the first dial from Start, and only when EarlyB3 is set;
// redials from TimerTick pass 0.
constexpr int32_t kLineSelectEarlyB3 = 1 << 16;

// Evaluation of one parameter; on failure the element has already left through its error exit.
class tEvaluator {
public:
    explicit tEvaluator(tElement& e) : e_(e) {}

    bool Str(const std::string& expr, int text, std::string& out) {
        return Check(kit::EvaluateStr(*e_.Line, expr, out), text, expr);
    }
    bool Int(const std::string& expr, int text, int64_t& out) {
        return Check(kit::EvaluateInt(*e_.Line, expr, out), text, expr);
    }
    // A value outside its range.
    bool Range(const runtime::ranges::tElementRange& range, int64_t value) {
        // The bounds and the message text both come from the range entry, so callers name the
        // range once and get the matching error.
        if (range.Holds(value)) return true;
        e_.SetError("errWrongInput");
        e_.ErrorExit(e_.Line->Text(range.Text));
        return false;
    }

private:
    // An err of 0 means success. Otherwise the message is the numbered text followed by the raw
    // expression. Returning false lets callers chain evaluations with || and stop at the first
    // failure, so the error exit is taken once per run.
    bool Check(int err, int text, const std::string& expr) {
        if (err == 0) return true;
        e_.SetError("errWrongExpr");
        e_.ErrorExit(e_.Line->Text(text) + expr);
        return false;
    }
    tElement& e_;
};

// Keeps the low 32 bits and does not saturate: 4294967297 becomes 1. EvaluateCall therefore
// applies the range checks to the 64-bit values before converting them.
int32_t Clamp32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

}  // namespace

// A hung-up line returns before the base Start runs. Past that point the index from the base Start
// is returned even when the element has already left through its error exit, so the result does
// not tell whether a call went out.
int32_t tRufElement::Start() {
    if (Line->HungUp) return Line->LineIndex;
    const int32_t index = tElement::Start();
    if (Line->LineState() == lsConnected || Line->LineState() == lsOffered) {
        SetError("errLineStatus");
        ErrorExit(Line->Text(96));
        return index;
    }
    // Cleared on each start because TimerTick acts on any countdown above 0; one left from an
    // earlier run would disconnect or redial.
    ConnectCountdown = AlertCountdown = RetryCountdown = AttemptsLeft = 0;
    if (Action == 1) {
        StartUp();
        return index;
    }
    if (!EvaluateCall()) return index;
    // Must come before Dial, which resets CurrentElement to null when the connect fails; set
    // afterwards, it would undo that.
    Line->CurrentElement = this;
    Status(Name + Line->Text(100) + " " + NumberValue);
    Dial(EarlyB3 ? kLineSelectEarlyB3 : 0);
    return index;
}

// Starts no countdown, so TimerTick stays idle while the element waits for a line event.
// AttemptsLeft is still 0 here, so a disconnect brings it to -1 and goes to the error exit without
// a redial.
bool tRufElement::StartUp() {
    tEvaluator eval(*this);
    int64_t controller = 0;
    std::string slot;
    if (!eval.Int(Controller, 1102, controller) || !eval.Str(TimeSlot, 1101, slot)) return false;
    // A controller value of 0 selects the line's own controller.
    if (controller == 0) controller = Line->Controller;
    Line->LastResult = runtime::ZELO32_STARTUP_NULL(Line->Handle, static_cast<uint32_t>(controller), 0,
                                                    slot.c_str());
    if (Line->LastResult != 0) {
        SetError("errMiscZelo32");
        ErrorExit(Line->Text(1104) + HexResult(Line->LastResult).substr(1));
        return false;
    }
    Status(Name + Line->Text(1103) + slot + " (" + std::to_string(controller) + ")");
    Line->CurrentElement = this;
    return true;
}

// Evaluates all parameters once and stores the results; redials reuse them, so variables that
// change during the pauses have no effect. A false return means the error exit has been taken and
// nothing may be dialled.
bool tRufElement::EvaluateCall() {
    tEvaluator eval(*this);
    if (!eval.Str(CallingSub, 1119, CallingSubValue) || !eval.Str(CalledSub, 1120, CalledSubValue) ||
        !eval.Str(RedirNum, 1121, RedirNumValue))
        return false;
    int64_t reason = 0;
    int64_t type = 0;
    if (!eval.Int(RedirReason, 1203, reason) || !eval.Int(RedirType, 1204, type)) return false;
    RedirMode = RedirectionMode(reason, type, Line->DdiMode());
    if (!eval.Str(Msn, 97, MsnValue)) return false;
    MsnValue = Cut(MsnValue, MaxNumberLength);
    int64_t timeout = 0, alert = 0, wait = 0, attempts = 0;
    if (!eval.Int(Timeout, 357, timeout) || !eval.Range(runtime::ranges::CallTimeout, timeout)) return false;
    if (!eval.Int(AlertTimeout, 1043, alert) || !eval.Range(runtime::ranges::CallAlertTimeout, alert)) return false;
    if (!eval.Int(WaitTime, 359, wait) || !eval.Range(runtime::ranges::CallWait, wait)) return false;
    if (!eval.Int(Attempts, 361, attempts) || !eval.Range(runtime::ranges::CallAttempts, attempts)) return false;
    TimeoutValue = Clamp32(timeout);
    AlertTimeoutValue = Clamp32(alert);
    WaitTimeValue = Clamp32(wait);
    AttemptsLeft = Clamp32(attempts);
    if (!eval.Str(UserUser, 98, UserUserValue)) return false;
    if (Number.empty()) {
        SetError("errNotConnected");
        ErrorExit(Line->Text(101));
        return false;
    }
    std::string number;
    if (!eval.Str(Number, 99, number)) return false;
    // The length limit applies to the evaluated number before the exchange prefix is added.
    NumberValue = Line->AddExchangePrefix(Cut(number, MaxNumberLength));
    return true;
}

// Used for the first call and for each redial. It leaves AttemptsLeft alone, since attempts are
// counted when the call disconnects.
bool tRufElement::Dial(int32_t lineSelect) {
    const int32_t disc = Line->DiscLimit();
    if (disc > 0) Line->SetDiscCountdown(disc);
    const auto flags = static_cast<int32_t>(CallNumberFlags(NtDest, NtOrig));
    Line->ReportCallState(6, MsnValue, 0, NumberValue, "");
    // Clears what the previous attempt left behind; Stop reads ConnectedSeen and BActive to decide
    // whether to disconnect.
    Line->BActive = Line->ConnectedSeen = Line->AlertSeen = Line->ProceedingSeen = false;
    const int32_t result = Line->Connect(NumberValue, kServiceSpeech, MsnValue, UserUserValue,
                                         CallingSubValue, CalledSubValue, RedirNumValue, RedirMode,
                                         lineSelect, flags);
    // A connect that fails at once ends the element, even with attempts left; only calls that got
    // under way are retried.
    if (result != 0) {
        Line->CurrentElement = nullptr;
        SetError("errNotConnected");
        ErrorExit(HexResult(Line->LastResult));
        if (disc > 0) Line->SetDiscCountdown(0);
        return false;
    }
    // The two limits run one after the other: AlertTimeoutValue covers the time until alerting,
    // and TimeoutValue takes over in AlertCountdown on the progress event. A value of 0 means no
    // limit, as TimerTick skips countdowns that are not above 0.
    ConnectCountdown = AlertTimeoutValue;
    return true;
}

bool tRufElement::OnLineEvent(uint16_t Code) {
    switch (Code) {
    case runtime::evDisconnect:
        // A requested stop takes precedence over redialling, whatever AttemptsLeft holds. The next
        // element is started only when no other one is pending on the line.
        if (StopRequested) {
            Status(Line->Text(350) + Name);
            StopRequested = false;
            Line->CurrentElement = nullptr;
            if (!Line->PendingElement) GoOn(*this, NextElement, "call/msg/aborted/on_disc/noout");
            Line->SetLineState(lsDisconnected, "call/msg/aborted/on_disc");
            return true;
        }
        ConnectCountdown = 0;
        Line->SetLineState(lsDisconnected, "call/msg/on_disc");
        // With Attempts at 3, the first two disconnects leave 2 and 1 and schedule a redial; the
        // third leaves 0 and takes the error exit, so three calls are made in all.
        if (--AttemptsLeft > 0) {
            Status(Name + Line->Text(95));
            AlertCountdown = 0;
            // A pause of 0 redials at the next tick instead of never.
            RetryCountdown = WaitTimeValue > 0 ? WaitTimeValue : 1;
        } else {
            ConnectCountdown = AlertCountdown = RetryCountdown = 0;
            SetError("errNotConnected");
            ErrorExit(Line->Text(94));
        }
        return true;
    case runtime::evActive:
        Line->SetLineState(lsConnected, "call/msg/on_active");
        Line->OutgoingCall = true;
        Line->Variables.LineActive = 1;  // what QX_LineActive reads
        Line->CurrentElement = nullptr;
        // The element is finished, so no countdown may survive to disconnect the call that was
        // just answered.
        ConnectCountdown = AlertCountdown = RetryCountdown = 0;
        Status(Name + Line->Text(93));
        Line->SetStrValue("QX_ConnectedNum$", Line->GetActiveNumber1());
        GoOn(*this, NextElement, "call/msg/on_active/noout");
        return true;
    case runtime::evProgress:
        // Only progress kind 0 moves the call from the alerting limit to the answer limit; other
        // kinds leave both countdowns running as they were.
        if (Line->GetProgressKind() != 0) return false;
        ConnectCountdown = 0;
        AlertCountdown = TimeoutValue;
        return true;
    case runtime::evRedirection:
        if (NoDivert) {
            SetError("errUser");
            ErrorExit(Line->Text(917));
            Line->Disconnect(0);
        }
        return false;
    default:
        return false;
    }
}

// Handles at most one expiry per tick, as each branch returns. The stop check comes first so that
// a stop during the pause wins over a redial due on the same tick. In a pause there is no call
// whose disconnect could complete the stop, so it is completed here.
bool tRufElement::TimerTick() {
    if (StopRequested && RetryCountdown > 0) {
        Status(Line->Text(350) + Name);
        StopRequested = false;
        RetryCountdown = 0;
        Line->CurrentElement = nullptr;
        Line->SetLineState(lsDisconnected, "call/timer/aborted");
        if (!Line->PendingElement) GoOn(*this, NextElement, "call/timer/aborted/noout");
        return true;
    }
    if (ConnectCountdown > 0 && --ConnectCountdown == 0) {
        // No alerting in time: the disconnect event counts the attempt.
        Line->Disconnect(0);
        return true;
    }
    // Nobody answered in time. AttemptsLeft is not touched here, because the disconnect case in
    // OnLineEvent does the counting; doing both would use up two attempts for one call.
    if (AlertCountdown > 0 && --AlertCountdown == 0) {
        Line->Disconnect(0);
        Status(Name + Line->Text(91));
        RetryCountdown = WaitTimeValue > 0 ? WaitTimeValue : 1;
        return true;
    }
    if (RetryCountdown > 0 && --RetryCountdown == 0) {
        if (AttemptsLeft > 0) {
            Status(Name + Line->Text(92) + NumberValue);
            Dial(0);
        } else {
            SetError("errNotConnected");
            ErrorExit("");
        }
        return true;
    }
    return false;
}

// Only requests the stop. The element ends later, in OnLineEvent on the disconnect or in TimerTick
// during a pause. A call that is already connected and active is not disconnected.
void tRufElement::Stop() {
    if (!(Line->ConnectedSeen && Line->BActive)) Line->Disconnect(0);
    StopRequested = true;
}

}  // namespace tavrix::service
