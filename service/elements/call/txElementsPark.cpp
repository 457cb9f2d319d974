// Run time of the park and supplementary-services element.
#include "txElementsPark.h"

#include <algorithm>
#include <vector>

#include "TxparseVars.h"
#include "oisdn32Entries.h"
#include "txElementKit.h"
#include "txElementLine.h"
#include "txElementService.h"
#include "txElementStart.h"
#include "txElementsTransfer.h"

namespace tavrix::service {

namespace rt = tavrix::runtime;

namespace {

using kit::Low32;

// The library rewrites the bytes it is handed; it gets a buffer of its own.
std::vector<char> Buffer(const std::string& s) {
    // Copying into a vector leaves the caller's string intact, so SingleRequest can still show the
    // original value after the request. The added terminator also gives an empty string one byte:
    // "12" becomes three bytes, "" becomes one.
    std::vector<char> b(s.begin(), s.end());
    b.push_back('\0');
    return b;
}

// One row describes a request that needs at most one evaluated string and waits for no event.
// SingleRequest reads the expression, the error name and the message numbers from it, so only the
// library call itself differs per action.
struct tSingleRequest {
    int32_t Action;
    std::string tParkenElement::*Expr;  // none for the malicious call identification
    int ExprText;
    const char* ErrName;
    int FailText;
    int StatusText;
    const char* Reason;
};

// Each action that Start hands to SingleRequest needs a row here, because the row found is used
// without a null check. A new action therefore takes three changes: a row, a case in Start and a
// case in the switch of SingleRequest.
const tSingleRequest kSingleRequests[] = {
    {tParkenElement::Keypad, &tParkenElement::KeypadExpr, 302, "errKeypad", 304, 303, "tp/start/keypad/noout"},
    {tParkenElement::UserUserInfo, &tParkenElement::UserUserExpr, 413, "errMiscZelo32", 415, 414,
     "tp/start/useruser/noout"},
    {tParkenElement::Mcid, nullptr, 0, "errMiscZelo32", 543, 542, "tp/start/mcid/noout"},
    {tParkenElement::FurtherDigits, &tParkenElement::DialExpr, 844, "errMiscZelo32", 846, 845,
     "tp/start/overlap/noout"},
    {tParkenElement::TransferNumber, &tParkenElement::TransferExpr, 1064, "errMiscZelo32", 1065, 1066,
     "tp/start/ect/noout"},
    {tParkenElement::Display, &tParkenElement::DisplayExpr, 1067, "errMiscZelo32", 1068, 1069,
     "tp/start/ect/noout"},
};

}  // namespace

// Only parameters are taken over. CallIdentity, Parked and Resuming belong to a running call and
// keep their own values. A template of another type stops after the base class part.
void tParkenElement::CopyFrom(const tElement* Template) {
    tElement::CopyFrom(Template);
    const auto* t = dynamic_cast<const tParkenElement*>(Template);
    if (!t) return;
    Action = t->Action;
    SuspendSpeech = t->SuspendSpeech;
    ResumeSpeech = t->ResumeSpeech;
    SuspendNumber = t->SuspendNumber;
    ResumeNumber = t->ResumeNumber;
    KeypadExpr = t->KeypadExpr;
    UserUserExpr = t->UserUserExpr;
    MwActRecv = t->MwActRecv;
    MwActCtrl = t->MwActCtrl;
    MwActProv = t->MwActProv;
    MwAct = t->MwAct;
    MwActMsgNum = t->MwActMsgNum;
    MwDeactRecv = t->MwDeactRecv;
    MwDeactCtrl = t->MwDeactCtrl;
    MwDeact = t->MwDeact;
    DialExpr = t->DialExpr;
    EctLine = t->EctLine;
    TransferExpr = t->TransferExpr;
    TransferNt = t->TransferNt;
    DisplayExpr = t->DisplayExpr;
    NtATarget = t->NtATarget;
    NtAControl = t->NtAControl;
    NtAProvided = t->NtAProvided;
    NtDControl = t->NtDControl;
    NtDTarget = t->NtDTarget;
    DialNt = t->DialNt;
}

// The token count picks the form: four tokens for a file, a key with a value for expressions, two
// for plain numbers and one for the bare action words. The base class gets the first chance at the
// line, and false tells the caller that the parameter is unknown here.
bool tParkenElement::ParseParam(const tTokens& t, const tParseContext& c) {
    if (tElement::ParseParam(t, c)) return true;
    if (t.empty()) return false;
    const std::string key = LowerAscii(t[0]);
    if (t.size() == 4 && t[1] == "=") {
        // The third token is the file name, limited in length, and the fourth its folder number.
        // "speech" sets both announcements, so a later "suspendspeech" or "resumespeech" replaces
        // just one of them.
        const tFileRef ref{Cut(t[2], MaxFileNameLength), ParseInt(t[3])};
        if (key == "speech") SuspendSpeech = ResumeSpeech = ref;
        else if (key == "suspendspeech") SuspendSpeech = ref;
        else if (key == "resumespeech") ResumeSpeech = ref;
        else return false;
        return true;
    }
    // One number serves parking and resuming alike until a later "suspendnumber" or "resumenumber"
    // overrides its half.
    if (IsKeyValue(t, "number")) {
        SuspendNumber = ResumeNumber = t[2];
        return true;
    }
    static const std::pair<const char*, std::string tParkenElement::*> kExpressions[] = {
        {"suspendnumber", &tParkenElement::SuspendNumber}, {"resumenumber", &tParkenElement::ResumeNumber},
        {"keypad_expr", &tParkenElement::KeypadExpr},      {"useruser_expr", &tParkenElement::UserUserExpr},
        {"dial_expr", &tParkenElement::DialExpr},          {"mwactrecv", &tParkenElement::MwActRecv},
        {"mwactctrl", &tParkenElement::MwActCtrl},         {"mwactprov", &tParkenElement::MwActProv},
        {"mwact", &tParkenElement::MwAct},                 {"mwactmsgnum", &tParkenElement::MwActMsgNum},
        {"mwdeactrecv", &tParkenElement::MwDeactRecv},     {"mwdeactctrl", &tParkenElement::MwDeactCtrl},
        {"mwdeact", &tParkenElement::MwDeact},             {"ectline", &tParkenElement::EctLine},
        {"transfer", &tParkenElement::TransferExpr},       {"display", &tParkenElement::DisplayExpr},
    };
    for (const auto& [name, field] : kExpressions)
        if (IsKeyValue(t, name)) {
            // The text is stored unevaluated. It is evaluated when the element runs, so it sees
            // the variables of that moment.
            this->*field = t[2];
            return true;
        }
    if (t.size() == 2) {
        static const std::pair<const char*, int32_t tParkenElement::*> kNumbers[] = {
            {"action", &tParkenElement::Action},          {"nt_a_target", &tParkenElement::NtATarget},
            {"nt_a_control", &tParkenElement::NtAControl}, {"nt_a_provided", &tParkenElement::NtAProvided},
            {"nt_d_control", &tParkenElement::NtDControl}, {"nt_d_target", &tParkenElement::NtDTarget},
            {"dial_nt", &tParkenElement::DialNt},          {"transfer_nt", &tParkenElement::TransferNt},
        };
        for (const auto& [name, field] : kNumbers)
            if (key == name) {
                // No range check happens here. An action number outside the known ones is caught
                // by the default branch of Start.
                this->*field = ParseInt(t[1]);
                return true;
            }
    }
    // The comma expression stores the action and then yields true as the result of the method.
    if (t.size() == 1 && key == "parking") return Action = Park, true;
    if (t.size() == 1 && key == "deparking") return Action = Resume, true;
    return false;
}

// A line that has already hung up starts nothing, not even the base class part. Otherwise Park and
// Resume may leave the element waiting for line events, while the remaining actions finish within
// this call. The line index is returned in either case, as failures leave through their error
// exit.
int32_t tParkenElement::Start() {
    if (Line->HungUp) return Line->LineIndex;
    const int32_t index = tElement::Start();
    // Both flags steer OnLineEvent. Left over from an earlier run, they would make it take a plain
    // disconnect for a finished park or a plain active event for a finished resume.
    Parked = Resuming = false;
    switch (Action) {
    case Park: StartPark(); break;
    case Resume: StartResume(); break;
    case MwiOn: MessageWaitingOn(); break;
    case MwiOff: MessageWaitingOff(); break;
    case Ect: ExplicitTransfer(); break;
    case Keypad:
    case UserUserInfo:
    case Mcid:
    case FurtherDigits:
    case TransferNumber:
    case Display: SingleRequest(); break;
    default: kit::WrongAction(*this, Action); break;
    }
    return index;
}

// Parking and resuming both build the identity here, so an overlong value is limited to
// CallIdentityLength (20) in the same way on both sides and still matches. False means that the
// error exit has already been taken, and the caller just returns.
bool tParkenElement::Identity(const std::string& expr) {
    std::string value;
    if (!kit::EvalStr(*Line, expr, value)) return kit::Fail(*this, "errWrongExpr", Line->Text(248) + expr);
    CallIdentity = Cut(value, CallIdentityLength);
    return true;
}

// Runs either directly from StartPark or, when there is an announcement, from OnLineEvent once
// that has been played. The two text numbers let each path report with its own messages.
bool tParkenElement::Suspend(int failText, int statusText) {
    const int32_t r = rt::ZELO32_SUSPEND(Line->Handle, CallIdentity.c_str());
    Line->LastResult = r;
    if (r != 0) return kit::Fail(*this, "errNoCallTransfer", Line->Text(failText) + std::to_string(r));
    // From here on a disconnect counts as the expected end of the park; see OnLineEvent.
    Parked = true;
    std::vector<std::string>& parked = Line->ParkedCalls;
    // The list holds an identity once, even if the same one is parked repeatedly.
    if (std::find(parked.begin(), parked.end(), CallIdentity) == parked.end()) parked.push_back(CallIdentity);
    Status(Name + Line->Text(statusText) + CallIdentity);
    // The park is complete only with the disconnect that follows, and OnLineEvent ignores events
    // unless this element is the current one.
    Line->CurrentElement = this;
    return true;
}

// Checks the capability, evaluates the identity and then checks the line state before anything is
// sent, so a failure up to there leaves the call untouched. The identity is ready before the
// announcement starts, and Suspend uses it when the announcement ends.
void tParkenElement::StartPark() {
    if ((LineCapabilities(*Line) & ZELO32_CAP_TP) == 0) {
        kit::Fail(*this, "errCapsMissing", Line->Text(247));
        return;
    }
    if (!Identity(SuspendNumber)) return;
    if (Line->LineState() != lsConnected) {
        kit::Fail(*this, "errLineStatus", Line->Text(249));
        return;
    }
    // Without an announcement the call is suspended at once. With one, the suspension waits for
    // the completion event.
    if (SuspendSpeech.Name.empty()) {
        Suspend(250, 251);
        return;
    }
    Status(Name + " (" + SuspendSpeech.Name + ")");
    int32_t position = 0;
    // Because the start may run again after the read, the steps before it have to bear repetition.
    // The play request therefore comes only below it.
    const std::string file = rt::NativeFilePath(Line->WaveFileName(SuspendSpeech));
    // Its disk may not answer: the worker reads it first, and the start runs again.
    kit::ReadFirst(*Line, {file});
    const int32_t r = Line->SendWave(file, 0, position);
    if (r != 0) {
        // If the disconnect has already arrived, the failed play is a result of the call ending
        // and takes no error exit.
        if (!Line->DisconnectArrived)
            kit::FailLibraryFile(*this, "errPlayWave", r, Line->Text(74) + ": ", SuspendSpeech.Name, file,
                                 kit::tFileUse::Read,
                                 kit::Hex(r, 4));
        return;
    }
    // Makes the completion of the announcement reach OnLineEvent, which then suspends the call.
    Line->CurrentElement = this;
}

// The line state rule is the reverse of parking: a connected or offered call would be in the way
// of the resumed one. Success here means only that the request was accepted; the element goes on
// when the active event arrives.
void tParkenElement::StartResume() {
    if ((LineCapabilities(*Line) & ZELO32_CAP_TP) == 0) {
        kit::Fail(*this, "errCapsMissing", Line->Text(247));
        return;
    }
    if (!Identity(ResumeNumber)) return;
    if (Line->LineState() == lsConnected || Line->LineState() == lsOffered) {
        kit::Fail(*this, "errLineStatus", Line->Text(252));
        return;
    }
    const int32_t r = rt::ZELO32_RESUME(Line->Handle, CallIdentity.c_str());
    Line->LastResult = r;
    if (r != 0) {
        kit::Fail(*this, "errNoCallTransfer", Line->Text(254) + std::to_string(r));
        return;
    }
    // Tells OnLineEvent that the next active event belongs to this resume.
    Resuming = true;
    // The identity leaves the list as soon as the request is accepted, before the call is active.
    // An identity that is not in the list is no error; nothing is removed then.
    std::erase(Line->ParkedCalls, CallIdentity);
    Status(Name + Line->Text(253) + CallIdentity);
    Line->CurrentElement = this;
}

// Looks up the row for the action, evaluates its expression, sends the request and goes on at
// once. The element does not become the current one, because it awaits no answer.
void tParkenElement::SingleRequest() {
    const tSingleRequest* req = nullptr;
    for (const tSingleRequest& s : kSingleRequests)
        if (s.Action == Action) req = &s;
    std::string value;
    // The malicious call identification has no expression, so its value stays empty and the status
    // line ends with the text alone.
    if (req->Expr && !kit::EvalStr(*Line, this->*req->Expr, value)) {
        kit::Fail(*this, "errWrongExpr", Line->Text(req->ExprText) + this->*req->Expr);
        return;
    }
    if (Action == Mcid && (LineCapabilities(*Line) & ZELO32_CAP_MCID) == 0) {
        kit::Fail(*this, "errCapsMissing", Line->Text(541));
        return;
    }
    std::vector<char> buffer = Buffer(value);
    int32_t r = 0;
    switch (Action) {
    // The first requests get the writable copy. The transfer number and the display are handed the
    // string itself, as read-only text.
    case Keypad: r = rt::ZELO32_KEYPAD(Line->Handle, buffer.data(), 0); break;
    case UserUserInfo: r = rt::ZELO32_USERUSER(Line->Handle, buffer.data(), 0); break;
    case Mcid: r = rt::ZELO32_MCID(Line->Handle, 0); break;
    case FurtherDigits: r = rt::ZELO32_INFO(Line->Handle, buffer.data(), 0); break;
    case TransferNumber: r = rt::ZELO32_SET_TRANSFERNUM(Line->Handle, value.c_str(), TransferNt); break;
    // Stands for Display, the one action left among those that Start sends here.
    default: r = rt::ZELO32_SET_DISPLAY(Line->Handle, value.c_str(), 0); break;
    }
    Line->LastResult = r;
    if (r != 0) {
        kit::Fail(*this, req->ErrName, Line->Text(req->FailText) + ": " + kit::HexDigits(r, 4));
        return;
    }
    Status(Name + ": " + Line->Text(req->StatusText) + value);
    kit::GoOn(*this, req->Reason);
}

// All five expressions are evaluated before the request goes out, so a wrong one sends nothing.
// Each has its own error text, and the first failure decides which is reported. The cast to void
// lets a failure be reported and the method left in one statement.
void tParkenElement::MessageWaitingOn() {
    std::string recv, ctrl, prov;
    int64_t service = 0, count = 0;
    if (!kit::EvalStr(*Line, MwActRecv, recv)) return (void)kit::Fail(*this, "errWrongExpr", Line->Text(544));
    if (!kit::EvalStr(*Line, MwActCtrl, ctrl)) return (void)kit::Fail(*this, "errWrongExpr", Line->Text(545));
    if (!kit::EvalStr(*Line, MwActProv, prov)) return (void)kit::Fail(*this, "errWrongExpr", Line->Text(546));
    if (!kit::EvalInt(*Line, MwAct, service)) return (void)kit::Fail(*this, "errWrongExpr", Line->Text(547));
    if (!kit::EvalInt(*Line, MwActMsgNum, count))
        return (void)kit::Fail(*this, "errWrongExpr", Line->Text(1063) + MwActMsgNum);
    const int32_t r = rt::ZELO32_MWI_ON(Line->Handle, Low32(service), Low32(count), 0xFFFF, 0, 2, recv.c_str(),
                                        ctrl.c_str(), prov.c_str(), nullptr, 0);
    Line->LastResult = r;
    if (r != 0) return (void)kit::Fail(*this, "errMiscZelo32", Line->Text(549) + std::to_string(r));
    // With controlling number 10, provided number 20, receiver 30 and service 1, the line reads
    // "10(20)->30(1)" after the text.
    Status(Name + Line->Text(548) + ctrl + "(" + prov + ")->" + recv + "(" + std::to_string(Low32(service)) + ")");
    kit::GoOn(*this, "tp/start/mwion/noout");
}

// Counterpart of MessageWaitingOn without the provided number and the message count. Its status
// line has the shape "10->30(1)".
void tParkenElement::MessageWaitingOff() {
    std::string recv, ctrl;
    int64_t service = 0;
    if (!kit::EvalStr(*Line, MwDeactRecv, recv)) return (void)kit::Fail(*this, "errWrongExpr", Line->Text(550));
    if (!kit::EvalStr(*Line, MwDeactCtrl, ctrl)) return (void)kit::Fail(*this, "errWrongExpr", Line->Text(551));
    if (!kit::EvalInt(*Line, MwDeact, service)) return (void)kit::Fail(*this, "errWrongExpr", Line->Text(552));
    const int32_t r = rt::ZELO32_MWI_OFF(Line->Handle, Low32(service), 2, recv.c_str(), ctrl.c_str(), 0);
    Line->LastResult = r;
    if (r != 0) return (void)kit::Fail(*this, "errMiscZelo32", Line->Text(554) + std::to_string(r));
    Status(Name + Line->Text(553) + ctrl + "->" + recv + "(" + std::to_string(Low32(service)) + ")");
    kit::GoOn(*this, "tp/start/mwioff/noout");
}

void tParkenElement::ExplicitTransfer() {
    int64_t value = 0;
    if (!kit::EvalInt(*Line, EctLine, value)) return (void)kit::Fail(*this, "errWrongExpr", Line->Text(1040) + EctLine);
    const auto v = static_cast<uint32_t>(Low32(value));
    const uint32_t number = v & 0xFFFF;
    int32_t r = 0;
    if (v == 0 || number == static_cast<uint32_t>(Line->LineIndex + 1)) {
        r = rt::ZELO32_ECT(Line->Handle, 1);
    } else {
        kit::tElementService* service = kit::Service();
        // Without a service the count is 0, so the check below refuses every number and the null
        // pointer is not used.
        const int32_t lines = service ? service->NumberOfLines() : 0;
        // A value whose line part is 0 names no line, like one beyond the lines.
        if (number == 0 || number > static_cast<uint32_t>(lines))
            return (void)kit::Fail(*this, "errWrongLine", Line->Text(466));
        // The range check above must come first, as the line is dereferenced without a further
        // test.
        tElementLine& other = *service->LineByNumber(number);
        const std::string shown = std::to_string(static_cast<int32_t>(v));
        if (other.ProjectState() != psRunning) return (void)kit::Fail(*this, "errLineStatus", Line->Text(863) + shown);
        if (v > 0xFFFF && v != static_cast<uint32_t>(Low32(other.IntValue("QX_Handle"))))
            return (void)kit::Fail(*this, "errWrongLine", Line->Text(854) + shown);
        r = rt::ZELO32_ECT2(Line->Handle, other.Handle);
    }
    if (r != 0) return (void)kit::Fail(*this, "errNoCallTransfer", Line->Text(1041) + std::to_string(r));
    kit::GoOn(*this, "tp/start/ect/noout");
}

// Only Park and Resume act on events, and only while this element is the current one. True means
// that the event is used up; false leaves it to the line's own handling.
bool tParkenElement::OnLineEvent(uint16_t Code) {
    if (Line->CurrentElement.load() != this) return false;
    if (Action == Park) {
        // Here the completion is the end of the announcement. It counts as handled even if the
        // suspension fails, since Suspend has then taken the error exit.
        if (Code == rt::evComplete) {
            Suspend(245, 246);
            return true;
        }
        // A disconnect before the call is parked, for instance during the announcement, is a real
        // hang-up and falls through to false.
        if (Code == rt::evDisconnect && Parked) {
            // The release that follows the park is no hang-up of the caller.
            Line->HangUpPending = false;
            Line->SetLineState(lsDisconnected, "tp/msg/on_disc");
            // The element gives up the line before going on, so later events no longer come to it.
            Line->CurrentElement = nullptr;
            kit::GoOn(*this, "tp/msg/on_disc");
            return true;
        }
        return false;
    }
    if (Action != Resume) return false;
    if (Code == rt::evActive) {
        Line->SetStrValue("QX_ConnectedNum$", Line->GetActiveNumber1());
        // An active event without an accepted resume only updates the connected number.
        if (!Resuming) return true;
        Line->SetLineState(lsConnected, "tp/msg/on_active");
        if (ResumeSpeech.Name.empty()) {
            Line->CurrentElement = nullptr;
            kit::GoOn(*this, "tp/msg/on_active");
            return true;
        }
        Status(Name + ": " + ResumeSpeech.Name);
        const std::string file = rt::NativeFilePath(Line->WaveFileName(ResumeSpeech));
        // The file may be read after this method has returned, so the lambda holds its own copy of
        // the path. The element stays current during the announcement and goes on with its
        // completion event.
        kit::PlayWhenRead(*this, {file}, [this, file] {
            int32_t position = 0;
            const int32_t r = Line->SendWave(file, 0, position);
            if (r != 0 && !Line->DisconnectArrived)
                kit::FailLibraryFile(*this, "errPlayWave", r, Line->Text(74) + ": ", ResumeSpeech.Name, file,
                                     kit::tFileUse::Read,
                                     kit::Hex(r, 4));
        });
        return true;
    }
    if (Code == rt::evComplete) {
        Line->CurrentElement = nullptr;
        kit::GoOn(*this, "tp/msg/on_complete");
        return true;
    }
    return false;
}

}  // namespace tavrix::service
