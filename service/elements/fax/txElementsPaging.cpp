// The paging element's parameters, copy and start: DTMF on the connected call, or the settings
// of an own call (ring, DTMF message, pager message) and its first attempt; the DTMF message
// check and its groups.
#include "txElementsPaging.h"

#include "ElementRanges.h"
#include "oisdn32Entries.h"
#include "txElementKit.h"
#include "txElementLine.h"
#include "txElementRules.h"
#include "txElementsTransfer.h"

namespace tavrix::service {

namespace rt = tavrix::runtime;

namespace {

// Passed as the line selection on the first attempt of a Ring element with "nobchan"; a redial and
// the other kinds pass 0.
constexpr int32_t kLineSelectNoBChannel = 2;

using kit::Low32;

// Only capital A to D count as DTMF, so a lower-case "a" makes CheckDtmfMessage refuse the whole
// message.
bool IsDtmf(char c) { return (c >= '0' && c <= '9') || c == '*' || c == '#' || (c >= 'A' && c <= 'D'); }

using kit::tEval;

}  // namespace

// ---- Loading ----

void tPagingElement::CopyFrom(const tElement* Template) {
    // The base part is copied whatever the template's type is; a template of another element type
    // leaves the paging parameters as they were. Only configuration is copied below, not the
    // per-call state. A parameter added to ParseParam also needs its line here, or a copy keeps
    // its default.
    tElement::CopyFrom(Template);
    const auto* t = dynamic_cast<const tPagingElement*>(Template);
    if (!t) return;
    Kind = t->Kind;
    AttemptsExpr = t->AttemptsExpr;
    AttemptTimeExpr = t->AttemptTimeExpr;
    AttemptWaitExpr = t->AttemptWaitExpr;
    MsnExpr = t->MsnExpr;
    UserUserExpr = t->UserUserExpr;
    CallingSubExpr = t->CallingSubExpr;
    CalledSubExpr = t->CalledSubExpr;
    RedirNumExpr = t->RedirNumExpr;
    RedirReasonExpr = t->RedirReasonExpr;
    RedirTypeExpr = t->RedirTypeExpr;
    AlertTimeoutExpr = t->AlertTimeoutExpr;
    NoBChannel = t->NoBChannel;
    SmsType = t->SmsType;
    SmsId = t->SmsId;
    SmsPdu = t->SmsPdu;
    SmsTextDest = t->SmsTextDest;
    SmsTextData = t->SmsTextData;
    SmsTextVar = t->SmsTextVar;
    DtmfExpr = t->DtmfExpr;
    MarkExpr = t->MarkExpr;
    SpaceExpr = t->SpaceExpr;
    RingUserExpr = t->RingUserExpr;
    DtmfAccessExpr = t->DtmfAccessExpr;
    DtmfMessageExpr = t->DtmfMessageExpr;
    DtmfMax = t->DtmfMax;
    PagAccessExpr = t->PagAccessExpr;
    PagUserExpr = t->PagUserExpr;
    PagMessageExpr = t->PagMessageExpr;
    PagMax = t->PagMax;
    PagUserNameExpr = t->PagUserNameExpr;
    PagPasswordExpr = t->PagPasswordExpr;
    PagService = t->PagService;
    PagProtocol = t->PagProtocol;
    PagBaud = t->PagBaud;
    PagBits = t->PagBits;
    PagParity = t->PagParity;
    PagStopBits = t->PagStopBits;
    NtDest = t->NtDest;
    NtOrig = t->NtOrig;
}

bool tPagingElement::ParseParam(const tTokens& t, const tParseContext& c) {
    // The base class sees the tokens first, so a key it accepts never reaches the tables below.
    if (tElement::ParseParam(t, c)) return true;
    if (t.empty()) return false;
    const std::string key = LowerAscii(t[0]);
    using E = tPagingElement;
    // Each key maps to the member it fills, and both spellings "attemps" and "attempts" fill the
    // same one. The expressions among them are stored unevaluated; Start evaluates them afresh for
    // each call.
    static const std::pair<const char*, std::string E::*> kTexts[] = {
        {"callingsub", &E::CallingSubExpr},        {"calledsub", &E::CalledSubExpr},
        {"redirnum", &E::RedirNumExpr},            {"alerttimeout", &E::AlertTimeoutExpr},
        {"attemps", &E::AttemptsExpr},             {"attempts", &E::AttemptsExpr},
        {"attemps_time", &E::AttemptTimeExpr},     {"attempts_time", &E::AttemptTimeExpr},
        {"attemps_waittime", &E::AttemptWaitExpr}, {"attempts_waittime", &E::AttemptWaitExpr},
        {"msn", &E::MsnExpr},                      {"useruser", &E::UserUserExpr},
        {"ring_user", &E::RingUserExpr},           {"dtmf_access", &E::DtmfAccessExpr},
        {"dtmf_message", &E::DtmfMessageExpr},     {"dtmf", &E::DtmfExpr},
        {"mark", &E::MarkExpr},                    {"space", &E::SpaceExpr},
        {"id", &E::SmsId},                         {"pdu", &E::SmsPdu},
        {"textdest", &E::SmsTextDest},             {"textdata", &E::SmsTextData},
        {"textvar", &E::SmsTextVar},               {"pag_access", &E::PagAccessExpr},
        {"pag_user", &E::PagUserExpr},             {"pag_message", &E::PagMessageExpr},
        {"pag_username", &E::PagUserNameExpr},     {"pag_userpassword", &E::PagPasswordExpr},
    };
    for (const auto& [name, field] : kTexts)
        if (IsKeyValue(t, name)) return this->*field = t[2], true;
    static const std::pair<const char*, int32_t E::*> kNumbers[] = {
        {"type", &E::Kind},           {"smstype", &E::SmsType},       {"dtmf_max", &E::DtmfMax},
        {"pag_max", &E::PagMax},      {"pag_service", &E::PagService}, {"pag_prot", &E::PagProtocol},
        {"pag_baud", &E::PagBaud},    {"pag_bits", &E::PagBits},       {"pag_parity", &E::PagParity},
        {"pag_stopbit", &E::PagStopBits},
    };
    for (const auto& [name, field] : kNumbers)
        if (IsKeyValue(t, name)) return this->*field = ParseInt(t[2]), true;
    if (t.size() == 3 && (key == "redirreason" || key == "redirtype")) {
        (key == "redirreason" ? RedirReasonExpr : RedirTypeExpr) = t[2];
        return true;
    }
    // These two keys have no separator: the value is the second token, as in "nt_dest
    // -2147483135". The negative number is how the flags 0x80000201, with bit 31 set, are written
    // as a signed value.
    if (t.size() == 2 && key == "nt_orig") return NtOrig = ParseInt(t[1]), true;
    if (t.size() == 2 && key == "nt_dest") return NtDest = ParseInt(t[1]), true;
    if (t.size() == 1 && key == "nobchan") return NoBChannel = true, true;
    return false;
}

// ---- DTMF messages ----

bool tPagingElement::CheckDtmfMessage(std::string& Text, int32_t Max, int32_t& Count) {
    // Digits inside a pause do not count towards Max. "12(3)4" with Max 3 is kept whole with Count
    // 3; with Max 2 the loop ends after "12", and the pause and the rest are dropped without being
    // checked. A Max of 0 or less empties the text and still returns true.
    Count = 0;
    bool inPause = false;
    size_t i = 0;
    for (; i < Text.size() && Count < Max; ++i) {
        const char ch = Text[i];
        if (inPause) {
            if (ch == ')') inPause = false;
            else if (ch < '0' || ch > '9') return false;
        } else if (ch == '(') {
            inPause = true;
        } else if (IsDtmf(ch)) {
            ++Count;
        } else {
            return false;
        }
    }
    Text.resize(i);
    return true;
}

// Called repeatedly, this eats the message from the front. "12(3)45" gives group "12", pause 3 and
// leaves "45"; the next call gives "45", pause 0 and leaves nothing; the one after returns false
// with Group and Pause untouched. A message that starts with a pause gives an empty group.
bool tPagingElement::SplitDtmfGroup(std::string& Text, std::string& Group, int32_t& Pause) {
    if (Text.empty()) return false;
    Pause = 0;
    Group.clear();
    size_t i = 0;
    for (; i < Text.size() && Text[i] != '('; ++i)
        if (IsDtmf(Text[i])) Group += Text[i];
    std::string rest;
    if (i < Text.size()) {
        const size_t close = Text.find(')', i);
        if (close != std::string::npos) {
            const std::string digits = Text.substr(i + 1, close - i - 1);
            // Nine digits at most keep std::stoi within 32 bits, so it cannot throw here. An empty
            // or longer number counts as no pause.
            bool number = !digits.empty() && digits.size() <= 9;
            for (char ch : digits) number = number && ch >= '0' && ch <= '9';
            Pause = number ? std::stoi(digits) : 0;
            rest = Text.substr(close + 1);
        }
    }
    // Without a closing bracket the rest is empty and the message ends here. CallEnded relies on
    // this remainder: text still left when the call ends means the message was not finished.
    Text = rest;
    return true;
}

// ---- Start ----

int32_t tPagingElement::Start() {
    if (Line->HungUp) return Line->LineIndex;
    const int32_t index = tElement::Start();
    if (!kit::EvaluateOwnCallAddressing(*this)) return index;
    // This kind needs the call that is already there, so it must branch off before the check that
    // refuses a connected or offered line.
    if (Kind == DtmfOnCall) {
        SendOnCall();
        return index;
    }
    if (Line->LineState() == lsConnected || Line->LineState() == lsOffered) {
        kit::Fail(*this, "errLineStatus", Line->Text(231));
        return index;
    }
    tEval eval(*this);
    // Each value is range-checked right after its evaluation, and the first failure leaves Start
    // before any call is placed or the line's current element is set.
    if (!eval.Int(AttemptTimeExpr, 388, AttemptTime) || !eval.Range(runtime::ranges::PagingAttemptTime, AttemptTime) ||
        !eval.Int(AlertTimeoutExpr, 1043, AlertTimeout) || !eval.Range(runtime::ranges::PagingAlertTimeout, AlertTimeout) ||
        !eval.Int(AttemptWaitExpr, 390, AttemptWait) || !eval.Range(runtime::ranges::PagingWait, AttemptWait) ||
        !eval.Int(AttemptsExpr, 392, Attempts) || !eval.Range(runtime::ranges::PagingAttempts, Attempts))
        return index;
    // Countdowns left over from an earlier run would otherwise make TimerTick hang up or redial
    // during this one.
    State = Idle;
    AlertCountdown = AnswerCountdown = AttemptsLeft = RedialCountdown = 0;
    if (!eval.Str(MsnExpr, 232, Msn) || !eval.Str(UserUserExpr, 233, UserUser)) return index;
    std::string numberExpr;
    if (!EvaluateKind(numberExpr)) return index;
    if (numberExpr.empty()) {
        kit::Fail(*this, "errNotConnected", Line->Text(244));
        return index;
    }
    std::string number;
    if (!eval.Str(numberExpr, 242, number)) return index;
    // The number is kept with its prefix, so a redial from TimerTick uses it as it is and
    // evaluates nothing again.
    Number = Line->AddExchangePrefix(number);
    // The first call counts as an attempt: OnLineEvent takes one off at each disconnect while
    // dialling, so 3 means the first call and two redials.
    AttemptsLeft = Attempts;
    // This has to come before PlaceCall, which clears the current element again when the call
    // cannot be placed.
    Line->CurrentElement = this;
    kit::StatusText(*this, Kind == Ring && NoBChannel ? 756 : 243, " " + Number);
    // OnLineEvent and TimerTick act by State and ignore the call while it is Idle.
    State = Dialling;
    // Started before the call because PlaceCall sets the countdown back to 0 if this first attempt
    // fails.
    RestartDisc();
    PlaceCall(false);
    return index;
}

void tPagingElement::SendOnCall() {
    tEval eval(*this);
    std::string digits;
    int32_t mark = 0, space = 0;
    if (!eval.Str(DtmfExpr, 1054, digits) || !eval.Int(MarkExpr, 1055, mark) || !eval.Int(SpaceExpr, 1056, space))
        return;
    // The digits go out as one string, without the check and the splitting into groups that a DTMF
    // message gets. The element goes on as soon as the library accepts them.
    Line->LastResult = rt::ZELO32_DTMF_SEND(Line->Handle, digits.c_str(), mark, space);
    if (Line->LastResult != 0) {
        kit::Fail(*this, "errMiscZelo32", Line->Text(1057));
        return;
    }
    Status(Name + ": " + Line->Text(1058) + digits);
    kit::GoOn(*this, "page/start/output/noout");
}

// Hands back the expression of the number to dial, not its value; Start evaluates it once the
// settings of the kind have passed.
bool tPagingElement::EvaluateKind(std::string& numberExpr) {
    tEval eval(*this);
    switch (Kind) {
    case Ring:
        numberExpr = RingUserExpr;
        return true;
    case DtmfMessage: {
        numberExpr = DtmfAccessExpr;
        int32_t count = 0;
        if (!eval.Str(DtmfMessageExpr, 234, DtmfRest)) return false;
        // The check also shortens DtmfRest to DtmfMax characters, and SendGroup later takes its
        // groups from that text.
        return CheckDtmfMessage(DtmfRest, DtmfMax, count) || kit::Fail(*this, "errWrongExpr", Line->Text(235));
    }
    case PagerMessage:
        numberExpr = PagAccessExpr;
        if (!eval.Str(PagUserExpr, 236, PagUser) || !eval.Str(PagMessageExpr, 237, PagMessage) ||
            !eval.Str(PagUserNameExpr, 238, PagUserName) || !eval.Str(PagPasswordExpr, 239, PagPassword))
            return false;
        // A negative PagMax cast to size_t would become a huge length, so it is passed as 0.
        PagMessage = Cut(PagMessage, PagMax > 0 ? static_cast<size_t>(PagMax) : 0);
        return PagerSettings();
    default:
        // Nothing of this kind is carried out, so it must not look as if something was sent.
        return kit::WrongAction(*this, Kind);
    }
}

bool tPagingElement::PagerSettings() {
    // Indexed by PagProtocol; a capability of 0 means the line needs none. Protocol 3, for
    // example, gives B mode 5, and fails with text 241 on a line without the modem capability.
    static const struct {
        int32_t bMode;
        uint32_t capability;
        int text;
    } kProtocols[] = {{8, 0, 0}, {9, 0, 0}, {6, ZELO32_CAP_V110, 240}, {5, ZELO32_CAP_MODEM, 241}, {7, ZELO32_CAP_V120, 309}};
    // A selector outside its table is no error, here or below: the derived value simply keeps what
    // it held.
    if (PagProtocol >= 0 && PagProtocol <= 4) {
        const auto& p = kProtocols[PagProtocol];
        if (p.capability != 0 && (LineCapabilities(*Line) & p.capability) == 0)
            return kit::Fail(*this, "errCapsMissing", Line->Text(p.text));
        PagBModeValue = p.bMode;
    }
    static const int32_t kBauds[] = {300, 1200, 2400, 4800, 9600, 19200, 38400, 0};
    if (PagService == 0 || PagService == 1) PagServiceValue = PagService;
    if (PagBaud >= 0 && PagBaud <= 7) PagBaudValue = kBauds[PagBaud];
    if (PagBits == 0 || PagBits == 1) PagBitsValue = PagBits == 0 ? 7 : 8;
    // PlaceCall adds data bits, parity and stop bits into one number, which works because their
    // values share no bits. Selectors 0, 1 and 1 give 7 + 64 + 16 = 87; the defaults give 8.
    if (PagParity >= 0 && PagParity <= 2) PagParityValue = PagParity == 0 ? 32 : PagParity == 1 ? 64 : 0;
    if (PagStopBits == 0 || PagStopBits == 1) PagStopValue = PagStopBits == 1 ? 16 : 0;
    return true;
}

void tPagingElement::RestartDisc() {
    // With a limit of 0 or less a countdown already running is left alone.
    if (const int32_t disc = Line->DiscLimit(); disc > 0) Line->SetDiscCountdown(disc);
}

bool tPagingElement::PlaceCall(bool redial) {
    const auto flags = static_cast<int32_t>(CallNumberFlags(NtDest, NtOrig));
    Line->ReportCallState(6, Msn, 0, Number, "");
    int32_t r = 0;
    if (Kind == PagerMessage) {
        r = Line->ConnectPaging(Number, Msn, PagServiceValue, PagBaudValue,
                                PagBitsValue + PagParityValue + PagStopValue, PagBModeValue, PagPassword,
                                UserUser, CallingSub, CalledSub, RedirNum, RedirValue, flags);
    } else {
        const int32_t lineSelect = Kind == Ring && NoBChannel && !redial ? kLineSelectNoBChannel : 0;
        r = Line->Connect(Number, kServiceSpeech, Msn, UserUser, CallingSub, CalledSub, RedirNum, RedirValue,
                          lineSelect, flags);
    }
    // A failed redial starts the disconnect countdown again, while a failed first attempt stops
    // the one Start has just set.
    if (r != 0) {
        if (redial) {
            RestartDisc();
            if (Kind != PagerMessage) Line->Trace("page/timer/connect failed");
        } else if (Line->DiscLimit() > 0) {
            Line->SetDiscCountdown(0);
        }
    }
    // TimerTick hangs up when this runs out; an answer, a disconnect or progress of kind 0 clears
    // it first. A timeout of 0 never fires.
    AlertCountdown = AlertTimeout;
    if (Line->LastResult == 0) return true;
    // A call that cannot be placed takes the error exit at once, even with attempts left; those
    // are for calls that were placed and then ended.
    Line->CurrentElement = nullptr;
    return kit::Fail(*this, "errNotConnected", kit::Hex(Line->LastResult, 4));
}

// Only asks for the end. The disconnect event then leaves the element through LeaveStopped;
// between two attempts, when no call is up to report one, TimerTick sees the flag and leaves
// instead.
void tPagingElement::Stop() {
    Line->Disconnect(0);
    StopRequested = true;
}

}  // namespace tavrix::service
