// The call acceptance element (answer, reject, deflect, alert, early connect of the offered
// call) and the hang-up element the line runs when the caller hangs up.
#include "oisdn32Entries.h"
#include "txElementKit.h"
#include "txElementsCall.h"

namespace tavrix::service {

namespace rt = tavrix::runtime;

namespace {

// Partial rerouting as the library exports it: (handle, number, subaddress, own number, flags).
int32_t PartialRerouting(int32_t handle, const std::string& number, const std::string& ownNumber,
                         uint32_t flags) {
    using Fn = int32_t (*)(int32_t, const char*, const char*, const char*, uint32_t);
    // The entry is called through a pointer with the signature given above, so its address has to
    // be checked first. Without an address the call goes through the wrapper, and its result is
    // handed back like any other.
    void* entry = rt::ZELO32_PR.address();
    if (!entry) return rt::ZELO32_PR(handle, nullptr, 0, nullptr, 0);  // reports the missing entry
    return reinterpret_cast<Fn>(entry)(handle, number.c_str(), "", ownNumber.c_str(), flags);
}

}  // namespace

// Copies the parsed settings from a template. A template of another type passes on only the base
// part and leaves the fields here as they are. A new setting must be added here as well, or it is
// lost in the copy.
void tAnnehmenElement::CopyFrom(const tElement* Template) {
    tElement::CopyFrom(Template);
    const auto* t = dynamic_cast<const tAnnehmenElement*>(Template);
    if (!t) return;
    Number = t->Number;
    Cause = t->Cause;
    Msn = t->Msn;
    ConnectedNum = t->ConnectedNum;
    Mode = t->Mode;
    DeflectType = t->DeflectType;
    InfoType = t->InfoType;
    NtDest = t->NtDest;
    NtOrig = t->NtOrig;
    NtCalled = t->NtCalled;
}

// The base class gets the first look at the line. After that the number of tokens decides which
// group of keys applies, and false tells the caller that the line was not recognised.
bool tAnnehmenElement::ParseParam(const tTokens& t, const tParseContext& c) {
    if (tElement::ParseParam(t, c)) return true;
    if (t.empty()) return false;
    const std::string key = LowerAscii(t[0]);
    // These keys take the key=value form, where the value is the third token. The text is stored
    // unevaluated and is worked out when the element runs.
    for (auto [name, field] : {std::pair{"number", &Number}, {"connectednum", &ConnectedNum},
                               {"cause", &Cause}, {"msn", &Msn}})
        if (IsKeyValue(t, name)) {
            *field = t[2];
            return true;
        }
    if (t.size() == 2)
        for (auto [name, field] : {std::pair{"deflecttype", &DeflectType}, {"infotype", &InfoType},
                                   {"nt_orig", &NtOrig}, {"nt_dest", &NtDest}, {"nt_called", &NtCalled}})
            if (key == name) {
                *field = ParseInt(t[1]);
                return true;
            }
    // A single word chooses the mode. If several such words are given, the last one wins.
    if (t.size() == 1)
        for (auto [name, mode] : {std::pair{"accepting", Accept}, {"rejecting", Reject},
                                  {"deflecting", Deflect}, {"alerting", Alert},
                                  {"earlyconnect", EarlyConnect}})
            if (key == name) {
                Mode = mode;
                return true;
            }
    return false;
}

// A caller who has already hung up ends the start before the base class is involved, and no exit
// is taken.
int32_t tAnnehmenElement::Start() {
    if (Line->HungUp) return Line->LineIndex;
    const int32_t index = tElement::Start();
    // Deflecting is the one mode that may be tried when the call is no longer in the offered
    // state.
    if (Line->LineState() != lsOffered && Mode != Deflect) {
        kit::Fail(*this, "errLineStatus", Line->Text(260));
        return index;
    }
    switch (Mode) {
    case Accept: Answer(); break;
    case Reject: RejectCall(); break;
    case Deflect: DeflectCall(); break;
    case Alert: AlertCall(); break;
    case EarlyConnect: ConnectEarly(); break;
    default: kit::WrongAction(*this, Mode); break;
    }
    return index;
}

// Accepts the call and then waits: success here only means the request was taken. The connection
// is reported later by evActive in OnLineEvent, which takes the exit.
void tAnnehmenElement::Answer() {
    std::string connected;
    if (!kit::EvalStr(*Line, ConnectedNum, connected)) {
        kit::Fail(*this, "errWrongExpr", Line->Text(754) + ConnectedNum);
        return;
    }
    // The refusal uses the same library call as an answer, but with a cause other than 0. The
    // error exit is taken whatever the result; a failed refusal only adds its code to the reason,
    // unless the call has gone.
    if (Line->IntValue("QX_BearerService") == 4) {
        // A data call is refused first; then the element leaves once, through its error exit.
        const int32_t r = rt::ZELO32_ACCEPT(Line->Handle, kit::OtherRejectCause(), 0, "", "", 0, nullptr);
        Line->LastResult = r;
        std::string reason = Line->Text(752);
        if (r != 0 && !kit::CallGone(*Line, r)) reason += " " + Line->Text(264) + kit::HexDigits(r, 6);
        kit::Fail(*this, "errLineStatus", reason);
        return;
    }
    const uint32_t flags = kit::NumberTypeOctet(NtCalled);
    const int32_t r = rt::ZELO32_ACCEPT(Line->Handle, 0, 1, connected.c_str(), "", flags, nullptr);
    Line->LastResult = r;
    if (r != 0) {
        // A result that CallGone recognises takes no error exit here.
        if (!kit::CallGone(*Line, r)) kit::Fail(*this, "errNoCallTransfer", Line->Text(261) + kit::HexDigits(r, 6));
        return;
    }
    // Makes the element the receiver of line events. Without this, OnLineEvent would ignore the
    // evActive it is waiting for.
    Line->CurrentElement = this;
    kit::StatusText(*this, 262);
}

void tAnnehmenElement::RejectCall() {
    int64_t cause = 0;
    if (!kit::EvalInt(*Line, Cause, cause)) {
        kit::Fail(*this, "errWrongExpr", Line->Text(263) + Cause);
        return;
    }
    // Allowed are 1 to 8 and 0x3400 to 0x34FF, so 9 and 0x3500 are refused. 0 and -1 must stay out
    // as well, since Answer and ConnectEarly pass them to take the call.
    if (!((cause >= 1 && cause <= 8) || (cause >= 0x3400 && cause <= 0x34FF))) {
        kit::Fail(*this, "errWrongInput", Line->Text(505));
        return;
    }
    // A line without a project gives an empty name, and the comment then starts with the colon.
    const std::string comment =
        (Line->Project ? Line->Project->Name : std::string()) + ": user project rejected call";
    rt::ZELO32_COMMENT(Line->Handle, comment.c_str());
    const int32_t r = rt::ZELO32_ACCEPT(Line->Handle, static_cast<int32_t>(cause), 0, "", "", 0, nullptr);
    Line->LastResult = r;
    if (r != 0) {
        if (!kit::CallGone(*Line, r)) kit::Fail(*this, "errMiscZelo32", Line->Text(264) + kit::HexDigits(r, 6));
        return;
    }
    // The exit is taken only when evDisconnect confirms the rejection.
    Line->CurrentElement = this;
    kit::StatusText(*this, 265);
}

// Unlike accepting and rejecting, this does not wait for an event: a result of 0 counts as done
// and the element goes on at once.
void tAnnehmenElement::DeflectCall() {
    std::string msn, number;
    if (!kit::EvalStr(*Line, Msn, msn)) {
        kit::Fail(*this, "errWrongExpr", Line->Text(266) + Msn);
        return;
    }
    if (!kit::EvalStr(*Line, Number, number)) {
        kit::Fail(*this, "errWrongExpr", Line->Text(267) + Number);
        return;
    }
    number = Cut(number, 20);
    if (DeflectType < 0 || DeflectType > 2) {
        kit::Fail(*this, "errWrongInput", Line->Text(268) + " deflecttype=" + std::to_string(DeflectType));
        return;
    }
    // Type 2 forces rerouting, type 1 forces call deflection, and type 0 lets the DDI setting of
    // the line decide.
    const bool rerouting = DeflectType == 2 || (DeflectType == 0 && kit::DdiOn(*Line));
    int32_t r = 0;
    if (rerouting) {
        // Packs two number types into one value, destination in the upper 16 bits and origin in
        // the lower. Octets 0x01 and 0x02 would give 0x00010002.
        const uint32_t flags = (kit::NumberTypeOctet(NtDest) << 16) | kit::NumberTypeOctet(NtOrig);
        r = PartialRerouting(Line->Handle, number, msn, flags);
    } else {
        r = rt::ZELO32_CD(Line->Handle, number.c_str(), "", msn.c_str(), kit::NumberTypeOctet(NtDest));
    }
    if (r != 0) {
        if (!kit::CallGone(*Line, r)) kit::Fail(*this, "errNoCallTransfer", Line->Text(268) + kit::HexDigits(r, 4));
        return;
    }
    kit::StatusText(*this, 269);
    // The state is changed before GoOn, so a following element already finds the line
    // disconnected.
    Line->SetLineState(lsDisconnected, "accept/start/deflect/zelo");
    kit::GoOn(*this, "accept/start/deflect/zelo/noout");
}

void tAnnehmenElement::AlertCall() {
    kit::StatusText(*this, 394);
    const int32_t r = InfoType == 1 ? rt::ZELO32_PROCEEDING(Line->Handle) : rt::ZELO32_ALERT(Line->Handle);
    // Only results from 0x1000 upwards are failures; a smaller value other than 0 still lets the
    // element go on.
    if (r >= 0x1000) {
        kit::Fail(*this, "errMiscZelo32", Line->Text(395));
        return;
    }
    kit::GoOn(*this, "accept/start/alert/zelo/noout");
}

// The same request as in Answer but with -1 as the cause. It ends through the same evActive
// branch.
void tAnnehmenElement::ConnectEarly() {
    const int32_t r = rt::ZELO32_ACCEPT(Line->Handle, -1, 1, "", "", 0, nullptr);
    Line->LastResult = r;
    if (r != 0) {
        if (!kit::CallGone(*Line, r)) kit::Fail(*this, "errNoCallTransfer", Line->Text(919) + kit::HexDigits(r, 6));
        return;
    }
    Line->CurrentElement = this;
    kit::StatusText(*this, 918);
}

// Finishes the modes that wait. True means the event was used up here. A disconnect in any mode
// other than Reject gives false and is left to the caller.
bool tAnnehmenElement::OnLineEvent(uint16_t Code) {
    if (Line->CurrentElement.load() != this) return false;
    if ((Mode == Accept || Mode == EarlyConnect) && Code == rt::evActive) {
        Line->SetStrValue("QX_ConnectedNum$", Line->GetActiveNumber1());
        Line->SetLineState(lsConnected, "accept/msg/on_active");
        Line->StatusOutput(Line->Text(259));
        // Cleared before GoOn, so that it cannot wipe out what a following element enters there.
        Line->CurrentElement = nullptr;
        Line->Variables.LineActive = 1;
        kit::GoOn(*this, "accept/msg/on_active/noout");
        return true;
    }
    if (Mode == Reject && Code == rt::evDisconnect) {
        Line->SetLineState(lsDisconnected, "accept/msg/reject/on_disc");
        Line->CurrentElement = nullptr;
        kit::GoOn(*this, "accept/msg/reject/on_disc/noout");
        return true;
    }
    return false;
}

// Does not test HungUp as the acceptance element does, because it runs precisely when the caller
// has hung up. It takes its exit at once.
int32_t tAufgelegtElement::Start() {
    rt::ZELO32_COMMENT(Line->Handle, "aufgelegt element");
    const int32_t index = tElement::Start();
    if (OnStatus) OnStatus(Name);
    kit::GoOn(*this, "ondisc/start/noout");
    return index;
}

}  // namespace tavrix::service
