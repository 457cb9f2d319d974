// Run time of the call transfer element. The caller's call is held on the line while the
// element dials the numbers one after the other; the line keeps the held call (the caller) and
// the active one (the attempt) and hands every event of either to the element.
#include "txElementsTransfer.h"

#include <algorithm>

#include "ElementRanges.h"
#include "ParserVars.h"
#include "RunningLog.h"
#include "ScriptState.h"
#include "TxparseVars.h"
#include "oisdn32Entries.h"
#include "txElementKit.h"
#include "txElementLine.h"
#include "txElementRules.h"
#include "txElementService.h"
#include "txElementStart.h"

namespace tavrix::service {

namespace rt = tavrix::runtime;

namespace {

// PlayHoldMusic passes this value to SendWaveList to play to the held caller; the other
// announcements pass 0 and go to the active call. The cast is needed because 0x80000000 does not
// fit a positive int32_t.
constexpr int32_t kHeldConnection = static_cast<int32_t>(0x80000000u);

// The state decides what an event means. The same completion event ends the greeting, the
// announcement between passes or the intro, and the same disconnect can be a failed number, a
// refused join or failed hold music.
enum : uint8_t {
    stGreeting = 0,
    stDialling = 1,
    stRetrievedForAnnouncement = 2,
    stPause = 3,
    stNoPassLeft = 4,
    stIntro = 5,
    stJoinFailed = 6,
    stHoldMusicFailed = 7,
};

// Where the element goes on once the caller is held.
enum class tAfterHold { Start, Greeting, Pause };

using kit::Low32;

// Reads the third and fourth token, so the caller must have checked for four tokens first.
tFileRef FileRef(const tTokens& t) { return tFileRef{Cut(t[2], MaxFileNameLength), ParseInt(t[3])}; }

// The failing file and, when the library names one, a blank, then the result in hexadecimal.
std::string PlayFailure(const std::vector<std::string>& files, int32_t count, int32_t result) {
    // SendWaveList writes the index of the failing file back into count. With files a.wav and
    // b.wav, a count of 1 puts "b.wav " before the result. A count still at 2 is out of range and
    // leaves the result alone.
    std::string s;
    if (count >= 0 && static_cast<size_t>(count) < files.size()) s = files[static_cast<size_t>(count)] + " ";
    return s + kit::Hex(result, 4);
}

}  // namespace

// Used by the park element too. A controller that is not in the list yields 0, so each capability
// test on it fails and the element reports the capability as lacking.
int32_t LineCapabilities(const tElementLine& line) {
    for (const rt::tControllerInfo& c : rt::ControllerList)
        if (c.Number == line.Controller) return c.Functions;
    return 0;
}

// Takes over the settings only. Timers, flags, evaluated values and file lists belong to a run and
// are set up by Start.
void tVermittelnElement::CopyFrom(const tElement* Template) {
    tElement::CopyFrom(Template);
    const auto* t = dynamic_cast<const tVermittelnElement*>(Template);
    if (!t) return;
    Numbers = t->Numbers;
    Msn = t->Msn;
    AlertTimeout = t->AlertTimeout;
    Attempts = t->Attempts;
    AttemptsTime = t->AttemptsTime;
    AttemptsBreak = t->AttemptsBreak;
    HuntMask = t->HuntMask;
    UserUser = t->UserUser;
    CallingSub = t->CallingSub;
    CalledSub = t->CalledSub;
    RedirNum = t->RedirNum;
    RedirReason = t->RedirReason;
    RedirType = t->RedirType;
    Speech = t->Speech;
    AttemptsSpeech = t->AttemptsSpeech;
    Intro = t->Intro;
    HoldMusic = t->HoldMusic;
    Technique = t->Technique;
    Flags1 = t->Flags1;
    Flags2 = t->Flags2;
    NtDest = t->NtDest;
    NtOrig = t->NtOrig;
    TransferWhen = t->TransferWhen;
    Exclusive = t->Exclusive;
    LineHunt = t->LineHunt;
    UseHoldMusic = t->UseHoldMusic;
}

// As in the park element, the token count picks the form, and false marks an unknown parameter.
// Some keys are accepted in a second spelling, such as "attemps", which fills the same field;
// scripts may contain either.
bool tVermittelnElement::ParseParam(const tTokens& t, const tParseContext& c) {
    if (tElement::ParseParam(t, c)) return true;
    if (t.empty()) return false;
    const std::string key = LowerAscii(t[0]);
    if (t.size() == 4 && t[1] == "=") {
        // Announcements evaluates the name as an expression. "speech" carries a plain file name,
        // so it is put in quotes to evaluate to itself, while "speech2" already carries an
        // expression and is stored as it stands.
        if (key == "speech") Speech = tFileRef{Cut("\"" + t[2] + "\"", MaxFileNameLength), ParseInt(t[3])};
        else if (key == "speech2") Speech = FileRef(t);
        else if (key == "attempts_speech" || key == "attemps_speech") AttemptsSpeech = FileRef(t);
        else if (key == "intro") Intro = FileRef(t);
        else if (key == "holdmusic") HoldMusic = FileRef(t);
        else return false;
        return true;
    }
    static const std::pair<const char*, std::string tVermittelnElement::*> kExpressions[] = {
        {"huntmask", &tVermittelnElement::HuntMask},
        {"alerttimeout", &tVermittelnElement::AlertTimeout},
        {"numbers", &tVermittelnElement::Numbers},
        {"msn", &tVermittelnElement::Msn},
        {"attempts", &tVermittelnElement::Attempts},
        {"attemps", &tVermittelnElement::Attempts},
        {"attempts_time", &tVermittelnElement::AttemptsTime},
        {"attemp_time", &tVermittelnElement::AttemptsTime},
        {"attempts_break", &tVermittelnElement::AttemptsBreak},
        {"attemps_break", &tVermittelnElement::AttemptsBreak},
        {"useruser", &tVermittelnElement::UserUser},
        {"callingsub", &tVermittelnElement::CallingSub},
        {"calledsub", &tVermittelnElement::CalledSub},
        {"redirnum", &tVermittelnElement::RedirNum},
    };
    for (const auto& [name, field] : kExpressions)
        if (IsKeyValue(t, name)) {
            this->*field = t[2];
            return true;
        }
    if (t.size() == 3 && key == "redirreason") return RedirReason = t[2], true;
    if (t.size() == 3 && key == "redirtype") return RedirType = t[2], true;
    if (t.size() == 2) {
        static const std::pair<const char*, int32_t tVermittelnElement::*> kNumbers[] = {
            {"technique", &tVermittelnElement::Technique}, {"flags1", &tVermittelnElement::Flags1},
            {"flags2", &tVermittelnElement::Flags2},       {"nt_orig", &tVermittelnElement::NtOrig},
            {"nt_dest", &tVermittelnElement::NtDest},
        };
        for (const auto& [name, field] : kNumbers)
            if (key == name) {
                this->*field = ParseInt(t[1]);
                return true;
            }
    }
    if (t.size() != 1) return false;
    // 0 joins the calls as soon as the destination is alerting, 1 only once it has answered.
    // OnLineEvent and OnActive each test for their own value.
    if (key == "transfer_when_alert") TransferWhen = 0;
    else if (key == "transfer_when_connect") TransferWhen = 1;
    else if (key == "exclusiv") Exclusive = true;
    else if (key == "linehunt") LineHunt = true;
    else if (key == "useholdmusic") UseHoldMusic = true;
    else if (key == "ect") Technique = ImplicitEct;
    else return false;
    return true;
}

// ---- Start ----------------------------------------------------------------------------------

namespace {

// Evaluates one value; on failure the element has left through its error exit.
class tValues {
public:
    // The methods return true or the false of kit::Fail, so a caller can chain them with || and
    // return at the first failure without reporting it again.
    explicit tValues(tElement& e) : e_(e) {}
    // withExpr appends the expression itself to the message; otherwise the text stands alone.
    bool Str(const std::string& expr, int text, bool withExpr, std::string& out) {
        if (kit::EvalStr(*e_.Line, expr, out)) return true;
        return kit::Fail(e_, "errWrongExpr", e_.Line->Text(text) + (withExpr ? expr : std::string()));
    }
    bool Int(const std::string& expr, int text, bool withExpr, int64_t& out) {
        if (kit::EvalInt(*e_.Line, expr, out)) return true;
        return kit::Fail(e_, "errWrongExpr", e_.Line->Text(text) + (withExpr ? expr : std::string()));
    }
    // The message comes from the range, so a limit and its wording stay together.
    bool Range(const runtime::ranges::tElementRange& range, int64_t value) {
        return range.Holds(value) || kit::Fail(e_, "errWrongInput", e_.Line->Text(range.Text));
    }

private:
    tElement& e_;
};

}  // namespace

// Evaluates the settings that do not change from one number to the next, once per start. The order
// fixes which error is reported when several are wrong. The numeric members are written only after
// the last check, so a failure leaves them as they were.
bool tVermittelnElement::Evaluate() {
    tValues v(*this);
    int64_t reason = 0, type = 0, ringing = 0, hunt = 0, alert = 0, pause = 0, passes = 0;
    if (!v.Str(CallingSub, 1119, true, CallingSubValue) || !v.Str(CalledSub, 1120, true, CalledSubValue) ||
        !v.Str(RedirNum, 1121, true, RedirNumValue) || !v.Int(RedirReason, 1203, true, reason) ||
        !v.Int(RedirType, 1204, true, type) || !v.Str(Msn, 188, false, MsnValue) ||
        !v.Str(UserUser, 189, false, UserUserValue))
        return false;
    MsnValue = Cut(MsnValue, MaxNumberLength);
    if (!v.Int(AttemptsTime, 382, false, ringing) || !v.Range(runtime::ranges::TransferRinging, ringing)) return false;
    if (!v.Int(HuntMask, 1113, true, hunt)) return false;
    if (!v.Int(AlertTimeout, 1043, false, alert) || !v.Range(runtime::ranges::TransferAlertTimeout, alert)) return false;
    if (!v.Int(AttemptsBreak, 384, false, pause) || !v.Range(runtime::ranges::TransferPause, pause)) return false;
    if (!v.Int(Attempts, 386, false, passes) || !v.Range(runtime::ranges::TransferPasses, passes)) return false;
    // The ranges were checked on the 64-bit values. Narrowing first could turn an oversized number
    // into one that seems valid.
    AttemptsTimeValue = Low32(ringing);
    HuntMaskValue = Low32(hunt);
    AlertTimeoutValue = Low32(alert);
    AttemptsBreakValue = Low32(pause);
    AttemptsValue = Low32(passes);
    // Counts down by one for each finished pass through the number list; OnDisconnect does this
    // and PassEnded reads the rest.
    PassesLeft = AttemptsValue;
    RedirMode = RedirectionMode(reason, type, kit::DdiOn(*Line));
    return true;
}

// Turns a setting into full paths. If the name is that of a list variable, its entries are the
// file names; otherwise the name is evaluated as an expression giving one file. False means the
// error exit has been taken.
bool tVermittelnElement::Announcements(const tFileRef& ref, int exprText, bool keepEmpty,
                                       std::vector<std::string>& files) {
    files.clear();
    std::vector<std::string> names;
    bool isList = false;
    size_t listed = 0;
    {
        // The lock covers just the lookup and the copy. Evaluation and error handling run outside
        // it, on the copied names.
        rt::ScriptStateLock lock;
        if (rt::tStrLstVar* list = rt::AsListVar(Line->Variables.FindVar(ref.Name))) {
            isList = true;
            // The length is kept apart from the names, because an overlong list is not copied and
            // its size is still needed for the check and the message.
            listed = list->Value.size();
            // A list longer than a request takes is refused without being copied.
            if (listed <= MaxAnnouncementFiles) names.assign(list->Value.begin(), list->Value.end());
        }
    }
    if (isList) {
        // The library takes at most this many names in one request.
        if (listed > MaxAnnouncementFiles)
            return kit::Fail(*this, "errWrongInput", Line->Text(858) + std::to_string(listed));
    } else {
        std::string value;
        if (!kit::EvalStr(*Line, ref.Name, value)) return kit::Fail(*this, "errWrongExpr", Line->Text(exprText));
        // An empty result normally means no file, which for the hold music switches it off. With
        // keepEmpty it still becomes an entry, so the list is not empty and a play is attempted.
        if (!value.empty() || keepEmpty) names.push_back(value);
    }
    for (const std::string& n : names) files.push_back(rt::NativeFilePath(Line->WaveFileName(tFileRef{n, ref.Folder})));
    return true;
}

// Checks the line, resets the run, evaluates the settings and then either plays the greeting or
// holds the caller and dials. With a greeting the rest happens in the event handlers, beginning
// with OnComplete. The statements of the form "return Fail(...), index" report the error and still
// return the line index.
int32_t tVermittelnElement::Start() {
    if (Line->HungUp) return Line->LineIndex;
    const int32_t index = tElement::Start();
    // An unknown technique falls back to the plain release instead of failing.
    if (Technique < ByRelease || Technique > Interconnect) Technique = ByRelease;
    if (Line->LineState() != lsConnected) return kit::Fail(*this, "errLineStatus", Line->Text(126)), index;
    // Interconnect joins the calls by switching and so needs another capability than the
    // techniques that hold the caller in the network.
    const int32_t needed = Technique == Interconnect ? ZELO32_CAP_SWITCH : ZELO32_CAP_HOLD;
    if ((LineCapabilities(*Line) & needed) == 0)
        return kit::Fail(*this, "errCapsMissing", Line->Text(187)), index;
    // JoinCalls sets HeldCall when a joined call stays on this line, after a three-party call or
    // an interconnection. Such a line cannot take on a further transfer.
    if (Line->HeldCall) return kit::Fail(*this, "errNoCallTransfer", Line->Text(320)), index;

    // A start can run a second time after files have been read, so the state is rebuilt from
    // nothing each time. Numbers would otherwise pile up in the list.
    NumberList.clear();
    AlertTimer = RingTimer = NumberIndex = PauseTimer = 0;
    Dialling = Transferred = Retrieving = HoldMusicPlaying = WaitingForHold = false;
    OutgoingGone = HeldGone = false;
    IntroRemaining = 0;
    IntroFiles.clear();
    HoldMusicFiles.clear();
    ErrorText.clear();
    if (!Evaluate()) return index;

    bool isList = false;
    {
        rt::ScriptStateLock lock;
        // Entries of a list variable are dialled as they stand, one after the other. Without a
        // list variable the setting is an expression for a single number.
        if (rt::tStrLstVar* list = rt::AsListVar(Line->Variables.FindVar(Numbers))) {
            isList = true;
            NumberList.assign(list->Value.begin(), list->Value.end());
        }
    }
    if (!isList && !Numbers.empty()) {
        std::string number;
        if (!kit::EvalStr(*Line, Numbers, number)) return kit::Fail(*this, "errWrongExpr", Line->Text(190)), index;
        NumberList.push_back(Cut(number, MaxNumberLength));
    }
    // In the other cases HoldMusicFiles stays empty, and the methods below take the empty list to
    // mean that there is no hold music.
    if (Technique == Interconnect && UseHoldMusic && HoldMusic.Name != EmptyExpression &&
        !Announcements(HoldMusic, 507, false, HoldMusicFiles))
        return index;
    if (Intro.Name != EmptyExpression && !Announcements(Intro, 164, true, IntroFiles)) return index;
    IntroRemaining = static_cast<int32_t>(IntroFiles.size());
    if (NumberList.empty()) return kit::Fail(*this, "errNoCallTransfer", Line->Text(191)), index;
    std::vector<std::string> greeting;
    if (Speech.Name != EmptyExpression && !Announcements(Speech, 43, true, greeting)) return index;

    if (greeting.empty()) {
        // The hold music plays right after the dial: its disk may not answer either.
        kit::ReadFirst(*Line, HoldMusicFiles);
        // Has to come after the read, because holding and dialling must not be repeated when the
        // start runs again.
        AfterHold();
        return index;
    }
    // Their disk may not answer: the worker reads them first, and the start runs again.
    kit::ReadFirst(*Line, greeting);
    // Set before the play so that the completion of the greeting finds its element; taken back
    // below if the play fails.
    Line->CurrentElement = this;
    std::string names;
    for (const std::string& f : greeting) names += (names.empty() ? "" : ",") + f;
    Status(Name + ": " + names);
    State = stGreeting;
    int32_t count = static_cast<int32_t>(greeting.size()), position = 0;
    const int32_t r = Line->SendWaveList(count, greeting, 0, position);
    // When the call is already gone, no error exit is taken here.
    if (r != 0) {
        Line->CurrentElement = nullptr;
        if (!kit::CallGone(*Line, r))
            kit::Fail(*this, "errPlayWave", Line->Text(74) + ": " + PlayFailure(greeting, count, r));
    }
    return index;
}

// The caller is held; Start's own path (no greeting).
void tVermittelnElement::AfterHold() {
    // 0 means held, 1 means waiting for another transfer on the controller, and 2 means that the
    // hold failed and has been dealt with.
    switch (HoldCaller()) {
    case 0:
        kit::StatusText(*this, 193);
        if (DialNumber(0, tDial::FromStart)) Line->CurrentElement = this;
        return;
    case 1:
        // TimerTick repeats the hold later, and ContinueHeld uses this value to resume at the
        // point reached here.
        HoldNext = static_cast<uint8_t>(tAfterHold::Start);
        return;
    default: return;
    }
}

// ---- Steps ------------------------------------------------------------------------------------

int32_t tVermittelnElement::LineSelection() const {
    // Only ExplicitEct and Interconnect can hunt for a line. The two lowest bits are added to the
    // mask then, so a mask of 0x10 gives 0x13. Without hunting Interconnect passes 0 and the rest
    // 1.
    if (Technique == ExplicitEct && LineHunt) return HuntMaskValue | 3;
    if (Technique == Interconnect) return LineHunt ? HuntMaskValue | 3 : 0;
    return 1;
}

// An index outside the list gives an empty string, so status texts can use it without a check.
std::string tVermittelnElement::CurrentNumber() const {
    return NumberIndex >= 0 && static_cast<size_t>(NumberIndex) < NumberList.size()
               ? NumberList[static_cast<size_t>(NumberIndex)]
               : std::string();
}

void tVermittelnElement::RunningLog(const char* text) const { rt::RunningLog(text); }

// Returns the library result and fills failure only if that is not 0. The reaction is left to the
// caller, because it depends on whether an attempt is under way.
int32_t tVermittelnElement::PlayHoldMusic(std::string& failure) {
    int32_t count = static_cast<int32_t>(HoldMusicFiles.size()), position = 0;
    const int32_t r = Line->SendWaveList(count, HoldMusicFiles, kHeldConnection, position);
    if (r != 0) failure = Line->Text(186) + ": " + PlayFailure(HoldMusicFiles, count, r);
    return r;
}

void tVermittelnElement::StopHoldMusic() {
    if (HoldMusicFiles.empty()) return;
    int32_t count = 0, position = 0;
    Line->StopWave(false, true, count, position);
}

// Dials entry k of the number list. False means that the dial itself failed and the error exit has
// been taken. Failing hold music still returns true, since the release of the attempt reports it
// later.
bool tVermittelnElement::DialNumber(int32_t k, tDial kind) {
    // Both arrays are indexed by the kind of dial, so their order must follow the enumerators of
    // tDial.
    static constexpr int kFailText[] = {194, 170, 176, 167};
    static constexpr int kStatusText[] = {195, 171, 177, 168};
    const auto which = static_cast<size_t>(kind);
    const int32_t lineSelection = LineSelection();
    NumberIndex = k;
    State = stDialling;
    // The new attempt has not been released yet; a flag left from the previous number would make
    // OnHeldDisconnect believe that both calls are gone.
    OutgoingGone = false;
    if (kind == tDial::AfterGreeting || kind == tDial::NewPass) HeldGone = false;
    const int32_t disc = Line->DiscLimit();
    if (disc > 0) Line->SetDiscCountdown(disc);
    const auto flags = static_cast<int32_t>(CallNumberFlags(NtDest, NtOrig));
    const std::string called = Line->AddExchangePrefix(CurrentNumber());
    Line->ReportCallState(6, MsnValue, 0, called, "");
    const int32_t r = Line->Connect(called, kind == tDial::FromStart ? 1 : 2, MsnValue, UserUserValue,
                                    CallingSubValue, CalledSubValue, RedirNumValue, RedirMode,
                                    lineSelection, flags);
    if (r != 0) {
        // Takes back the countdown started above, as there is no call for it to limit.
        if (disc > 0) Line->SetDiscCountdown(0);
        Line->CurrentElement = nullptr;
        return kit::Fail(*this, "errHold", Line->Text(kFailText[which]) + kit::Hex(Line->LastResult, 4));
    }
    // The music starts with the first dial. A new pass starts it only if PauseHeld has not already
    // done so, and moving on to the next number leaves it running.
    const bool music = !HoldMusicFiles.empty() &&
                       (kind == tDial::FromStart || kind == tDial::AfterGreeting ||
                        (kind == tDial::NewPass && !HoldMusicPlaying));
    if (music) {
        std::string failure;
        const int32_t m = PlayHoldMusic(failure);
        if (m != 0) {
            if (kit::CallGone(*Line, m)) return true;
            // The attempt's disconnect carries the error exit.
            ErrorText = failure;
            // OnDisconnect recognises this state, gets the caller back and fails with the stored
            // text.
            State = stHoldMusicFailed;
            Line->Disconnect(0);
            if (kind == tDial::AfterGreeting) return true;
        }
    }
    kit::StatusText(*this, kStatusText[which], CurrentNumber());
    // The alert timer runs from the dial and the ring timer only from the alerting. A value of 0
    // switches a timer off, because TimerTick acts on positive values only.
    AlertTimer = AlertTimeoutValue;
    RingTimer = 0;
    // Marks an attempt under way: its release makes OnDisconnect try the next number.
    Dialling = true;
    return true;
}

// The own line is among those looked at. This works because HoldEnd clears its flag before the
// caller is held again between two passes.
bool tVermittelnElement::OtherHoldActive() const {
    kit::tElementService* service = kit::Service();
    if (!service) return false;
    for (int32_t n = 1; n <= service->NumberOfLines(); ++n) {
        const tElementLine& l = *service->LineByNumber(static_cast<uint32_t>(n));
        if (l.Controller == Line->Controller && l.TransferActive) return true;
    }
    return false;
}

// Returns 0 when the caller is held, 1 while waiting and 2 after a failure that needs no further
// action by the caller of this method.
int tVermittelnElement::HoldCaller() {
    if (Exclusive && OtherHoldActive()) {
        // The element stays current; its tick tries again.
        WaitingForHold = true;
        Line->CurrentElement = this;
        return 1;
    }
    WaitingForHold = false;
    // The second argument depends on the technique and must match the one RetrieveCaller passes.
    const int32_t r = rt::ZELO32_HOLD(Line->Handle, Technique == Interconnect ? 1 : 0);
    Line->LastResult = r;
    if (r != 0) {
        if (kit::CallGone(*Line, r)) return 2;
        // The caller was not put on hold, so the line goes back to connected before the error exit
        // is taken.
        HoldEnd();
        Line->CurrentElement = nullptr;
        kit::Fail(*this, "errHold", "");
        return 2;
    }
    // While the caller is held, the line counts as disconnected and inactive, and TransferActive
    // tells other lines with the exclusive option to wait. HoldEnd reverses all three settings.
    Line->SetLineState(lsDisconnected, "ect/hold");
    Line->Variables.LineActive = 0;
    Line->TransferActive = true;
    return 0;
}

void tVermittelnElement::HoldEnd() {
    Line->TransferActive = false;
    Line->SetLineState(lsConnected, "ect/holdend");
    Line->Variables.LineActive = 1;
}

// Gets the held caller back. True means the request was accepted, which is the end of it for
// Interconnect only. With the other techniques the caller is back at the active event, so further
// steps belong in OnActive.
bool tVermittelnElement::RetrieveCaller() {
    const int32_t r = rt::ZELO32_RETRIEVE(Line->Handle, Technique == Interconnect ? 1 : 0);
    Line->LastResult = r;
    if (r == 0) {
        HoldEnd();
        Retrieving = Technique != Interconnect;
        return true;
    }
    if (kit::CallGone(*Line, r)) return false;
    // The caller cannot be recovered, so the transfer is given up and the line released.
    Line->TransferActive = false;
    kit::StatusText(*this, 179);
    Line->Disconnect(0);
    return false;
}

// Joins the held caller with the destination. A three-party call or an interconnection goes on to
// the next element right here. The ECT techniques and the plain release set only Transferred, and
// Finish completes them once both calls have been released.
void tVermittelnElement::JoinCalls() {
    switch (Technique) {
    case ImplicitEct:
    case ExplicitEct:
    case ThreeParty: {
        const int32_t r = Technique == ThreeParty ? rt::ZELO32_3PTY(Line->Handle, 1)
                                                  : rt::ZELO32_ECT(Line->Handle, Technique == ExplicitEct);
        Line->LastResult = r;
        if (r != 0) {
            if (kit::CallGone(*Line, r)) return;
            // The text number is computed from the technique, so the messages depend on the values
            // of its enumerators.
            kit::StatusText(*this, Technique == ThreeParty ? 912 : 909 + Technique, kit::Hex(r, 4));
            Transferred = false;
            // The release requested next leads through OnDisconnect, which retrieves the caller,
            // to OnActive, which takes the error exit.
            State = stJoinFailed;
            Line->Disconnect(0);
            return;
        }
        Transferred = true;
        if (Technique != ThreeParty) return;  // both parties' releases follow
        // Both calls remain on the line after the join. The flag makes a later transfer on this
        // line stop in Start.
        Line->HeldCall = true;
        HoldEnd();
        Line->CurrentElement = nullptr;
        if (!NextElement) kit::StatusText(*this, 174);
        kit::GoOn(*this, "ect/ect/3/noout");
        return;
    }
    case Interconnect: {
        RunningLog("5");
        // The music goes to the held caller, so it ends before that caller is connected to the
        // destination.
        StopHoldMusic();
        const int32_t r = rt::ZELO32_CROSS_CONNECT(Line->Handle, Line->Handle, Flags1, Flags2);
        Line->LastResult = r;
        if (r != 0) {
            if (kit::CallGone(*Line, r)) return;
            Line->CurrentElement = nullptr;
            kit::Fail(*this, "errNoCallTransfer", Line->Text(323) + ": " + kit::Hex(r, 4));
            Transferred = false;
            RetrieveCaller();
            Line->Disconnect(0);
            return;
        }
        Transferred = true;
        Line->HeldCall = true;
        kit::StatusText(*this, 173, CurrentNumber());
        Line->SetStrValue("QX_Transferred$", CurrentNumber());
        HoldEnd();
        Line->CurrentElement = nullptr;
        if (!NextElement) kit::StatusText(*this, 174);
        kit::GoOn(*this, "ect/ect/4/noout");
        return;
    }
    default:
        // Transfer by release: letting go of the destination's call is itself the join.
        // Transferred makes OnDisconnect and OnHeldDisconnect treat the releases that follow as
        // success.
        Line->Disconnect(1);
        Transferred = true;
        return;
    }
}

// Called by whichever of the two releases comes second, since either may arrive first. The
// parameter only selects the reason strings; the outcome is the same.
void tVermittelnElement::Finish(bool byHeldRelease) {
    Line->SetLineState(lsDisconnected, byHeldRelease ? "ect/msg/on_disc_hold" : "ect/on_disc/ected");
    Line->Variables.LineActive = 0;
    kit::StatusText(*this, 173, CurrentNumber());
    Line->SetStrValue("QX_Transferred$", CurrentNumber());
    Line->CurrentElement = nullptr;
    if (!NextElement) kit::StatusText(*this, 174);
    kit::GoOn(*this, byHeldRelease ? "ect/msg/on_disc_hold/noout" : "ect/on_disc/noout");
}

// Plays to the retrieved caller between two passes. Its completion reaches OnComplete in state
// stRetrievedForAnnouncement, where the caller is held again.
void tVermittelnElement::PlayAttemptsSpeech() {
    Status(Name + ":  " + AttemptsSpeech.Name);
    const std::string file = rt::NativeFilePath(Line->WaveFileName(AttemptsSpeech));
    kit::PlayWhenRead(*this, {file}, [this, file] {
        int32_t position = 0;
        const int32_t r = Line->SendWave(file, 0, position);
        // Without the announcement's completion the pass would never go on.
        if (r != 0 && !kit::CallGone(*Line, r)) {
            Line->CurrentElement = nullptr;
            kit::FailLibraryFile(*this, "errPlayWave", r, Line->Text(186) + ": ", AttemptsSpeech.Name, file,
                                 kit::tFileUse::Read,
                                 Line->Text(186) + ": " + file + " " + kit::Hex(r, 4));
        }
    });
}

void tVermittelnElement::StartPause() {
    // TimerTick begins a new pass only in this state, so a leftover timer value in another state
    // dials nothing.
    State = stPause;
    // A pause of 0 starts the next pass at the next tick instead of never.
    PauseTimer = std::max(AttemptsBreakValue, 1);
}

// Called after PassesLeft has been reduced. If passes remain, the pause follows, preceded by the
// announcement if there is one; otherwise the caller is fetched back and the element fails.
void tVermittelnElement::PassEnded() {
    if (PassesLeft > 0) {
        HoldMusicPlaying = false;
        if (!AttemptsSpeech.Name.empty()) {
            StopHoldMusic();
            // The announcement is played on the active connection, so the caller has to be taken
            // off hold first.
            if (!RetrieveCaller()) return;
            State = stRetrievedForAnnouncement;
            // Interconnect has its caller back at once. The other techniques wait for the active
            // event, and OnActive starts the announcement.
            if (Technique == Interconnect) PlayAttemptsSpeech();
            return;
        }
        kit::StatusText(*this, 181);
        StartPause();
        return;
    }
    StopHoldMusic();
    if (!RetrieveCaller()) return;
    if (Technique == Interconnect) {
        Line->CurrentElement = nullptr;
        kit::Fail(*this, "errNoCallTransfer", Line->Text(185));
        return;
    }
    // The error exit waits for the active event, so that the caller is connected again when the
    // next element takes over.
    State = stNoPassLeft;
}

// The caller is held again after the announcement between two passes.
void tVermittelnElement::PauseHeld() {
    if (HoldMusicFiles.empty()) {
        kit::StatusText(*this, 172);
        StartPause();
        return;
    }
    // The music runs on through the pause into the next pass; DialNumber sees the flag and does
    // not start it a second time.
    HoldMusicPlaying = true;
    kit::PlayWhenRead(*this, HoldMusicFiles, [this] {
        std::string failure;
        const int32_t r = PlayHoldMusic(failure);
        if (r != 0) {
            if (kit::CallGone(*Line, r)) return;
            // No attempt is under way whose release could carry the error: fail now.
            RetrieveCaller();
            Line->CurrentElement = nullptr;
            kit::Fail(*this, "errPlayWave", failure);
            return;
        }
        kit::StatusText(*this, 172);
        StartPause();
    });
}

// A dial after which the hold music starts: the music is read first.
void tVermittelnElement::DialWithMusic(tDial kind, bool current) {
    // Mirrors the condition in DialNumber, so the files are read only when the dial will really
    // play them.
    const bool music = kind != tDial::NewPass || !HoldMusicPlaying;
    kit::PlayWhenRead(*this, music ? HoldMusicFiles : std::vector<std::string>{}, [this, kind, current] {
        // The element becomes current only after a successful dial, because a failed one has
        // already left through its error exit. With current false it is the current element
        // already.
        if (DialNumber(0, kind) && current) Line->CurrentElement = this;
    });
}

// Continues once a hold has succeeded, be it right after an announcement or ticks later, when
// another line's transfer has ended.
void tVermittelnElement::ContinueHeld() {
    switch (static_cast<tAfterHold>(HoldNext)) {
    case tAfterHold::Start:
        kit::StatusText(*this, 193);
        DialWithMusic(tDial::FromStart, true);
        return;
    case tAfterHold::Greeting:
        kit::StatusText(*this, 169);
        DialWithMusic(tDial::AfterGreeting, false);
        return;
    case tAfterHold::Pause: PauseHeld(); return;
    }
}

// ---- Events -----------------------------------------------------------------------------------

bool tVermittelnElement::OnLineEvent(uint16_t Code) {
    switch (Code) {
    case rt::evDisconnect: return OnDisconnect();
    case rt::evActive: return OnActive();
    case rt::evComplete: return OnComplete();
    case rt::evProgress:
        // Only while an attempt is under way: a second report of the same alerting must not
        // join the calls again.
        if (Line->GetProgressKind() != 0 || State != stDialling || !Dialling) return false;
        // Alerting ends the wait for it, and from now on the ring timer limits how long the
        // destination may ring.
        AlertTimer = 0;
        RingTimer = AttemptsTimeValue;
        if (TransferWhen == 0) {
            // Joining ends the search: no timer may release the call any more, and no further pass
            // may begin.
            RingTimer = PauseTimer = PassesLeft = 0;
            Dialling = false;
            JoinCalls();
        }
        return true;
    case rt::evChannelID:
        if (Technique == Interconnect && !UseHoldMusic) {
            // The waiting caller hears the destination ring.
            const int32_t r = rt::ZELO32_CROSS_CONNECT(Line->Handle, Line->Handle, Flags1, Flags2);
            Line->LastResult = r;
            // A refusal is only reported; the attempt goes on without the ringing tone.
            if (r != 0) kit::StatusText(*this, 506, kit::Hex(r, 4));
        }
        // The line handles the event as well.
        return false;
    case rt::evHeldDisconnect: return OnHeldDisconnect();
    case rt::evHeldComplete: return OnHeldComplete();
    default: return false;
    }
}

// The order of the tests matters. Waiting for the hold and failed hold music come first, then a
// completed join, and only then may a release count as an unsuccessful number. Whatever is left is
// an ordinary hang-up and returns false.
bool tVermittelnElement::OnDisconnect() {
    if (WaitingForHold) {
        // The caller hung up while waiting for the hold: the line's hang-up handling.
        WaitingForHold = false;
        return false;
    }
    if (State == stHoldMusicFailed) {
        RetrieveCaller();
        kit::Fail(*this, "errPlayWave", ErrorText);
        return false;
    }
    if (State == stDialling) AlertTimer = 0;
    // The play call rewrites this count, so the next number that answers must find the full number
    // of intro files again.
    IntroRemaining = static_cast<int32_t>(IntroFiles.size());
    OutgoingGone = true;
    if (Transferred) {
        // Only one side is released so far if HeldGone is not set; OnHeldDisconnect finishes the
        // transfer then.
        if (HeldGone) Finish(false);
        return true;
    }
    if (Dialling) {
        RingTimer = 0;
        Dialling = false;
        const int32_t next = NumberIndex + 1;
        // While numbers remain, the pass goes on directly with the next one, without a pause.
        if (static_cast<size_t>(next) < NumberList.size()) {
            DialNumber(next, tDial::NextNumber);
            return true;
        }
        // With three passes allowed, the first one leaves 2, and the status shows 3 - 2 = 1 pass
        // done.
        --PassesLeft;
        Status(Name + ": " + std::to_string(AttemptsValue - PassesLeft) + Line->Text(178));
        PassEnded();
        return true;
    }
    if (State == stJoinFailed) {
        // The 0 fits because only techniques other than Interconnect reach this state.
        const int32_t r = rt::ZELO32_RETRIEVE(Line->Handle, 0);
        Line->LastResult = r;
        if (r != 0) {
            Line->TransferActive = false;
            kit::StatusText(*this, 182);
            Line->Disconnect(1);
        } else {
            Retrieving = true;
            HoldEnd();
        }
        return true;
    }
    return false;
}

// The active event has two meanings: the caller is back from hold if Retrieving is set, otherwise
// the destination has answered.
bool tVermittelnElement::OnActive() {
    RunningLog("1");
    Line->SetStrValue("QX_ConnectedNum$", Line->GetActiveNumber1());
    if (Retrieving) {
        Retrieving = false;
        kit::StatusText(*this, 184);
        RunningLog("2");
        // The state tells why the caller was fetched back: to hear the announcement, because the
        // passes are used up, or because the join was refused.
        switch (State) {
        case stRetrievedForAnnouncement: PlayAttemptsSpeech(); break;
        case stNoPassLeft:
            Line->CurrentElement = nullptr;
            kit::Fail(*this, "errNoCallTransfer", Line->Text(185));
            break;
        case stJoinFailed:
            // The network refused the join; the caller is back on the line.
            Line->CurrentElement = nullptr;
            kit::Fail(*this, "errNoCallTransfer", Line->Text(323));
            break;
        default: break;
        }
        return true;
    }
    // With a join at alerting the calls were already joined by the progress event.
    if (TransferWhen != 1) return true;
    // The destination has answered, so the ring limit must not release it during the intro.
    RingTimer = 0;
    RunningLog("3");
    if (IntroRemaining < 1) {
        Dialling = false;
        PassesLeft = 0;
        JoinCalls();
        return true;
    }
    // The destination hears the intro first; OnComplete joins the calls when it has ended.
    State = stIntro;
    kit::PlayWhenRead(*this, IntroFiles, [this] {
        int32_t position = 0;
        const int32_t r = Line->SendWaveList(IntroRemaining, IntroFiles, 0, position);
        if (r != 0 && !kit::CallGone(*Line, r)) {
            kit::Fail(*this, "errPlayWave", Line->Text(186) + ": " + PlayFailure(IntroFiles, IntroRemaining, r));
            Line->CurrentElement = nullptr;
            Dialling = false;
            JoinCalls();
        }
    });
    return true;
}

bool tVermittelnElement::OnComplete() {
    switch (State) {
    case stGreeting:
    case stRetrievedForAnnouncement: {
        // Set before the hold is tried, because a hold that has to wait returns at once and the
        // timer needs to know where to continue.
        HoldNext = static_cast<uint8_t>(State == stGreeting ? tAfterHold::Greeting : tAfterHold::Pause);
        if (HoldCaller() == 0) ContinueHeld();
        return true;
    }
    case stIntro:
        PassesLeft = 0;
        Dialling = false;
        JoinCalls();
        return true;
    // Completions in other states are used up without effect.
    default: return true;
    }
}

// A release of the held call is part of the transfer after a join and a hang-up before it.
bool tVermittelnElement::OnHeldDisconnect() {
    if (Transferred) {
        HeldGone = true;
        if (OutgoingGone) Finish(true);
        return true;
    }
    // The caller hung up while held.
    Line->TransferActive = false;
    // If the attempt has gone too, for instance during the pause, no call is left and the line's
    // hang-up handling runs. Otherwise the attempt is released first and the element gives up the
    // line.
    if (OutgoingGone) {
        Line->HandleHangUp();
    } else {
        Line->Disconnect(0);
        kit::StatusText(*this, 175);
        Line->CurrentElement = nullptr;
    }
    return false;
}

bool tVermittelnElement::OnHeldComplete() {
    // TransferActive goes off when the caller is retrieved or joined, and that ends the loop.
    if (HoldMusicFiles.empty() || !Line->TransferActive) return true;
    // The hold music loops.
    kit::PlayWhenRead(*this, HoldMusicFiles, [this] {
        std::string failure;
        const int32_t r = PlayHoldMusic(failure);
        if (r != 0 && !kit::CallGone(*Line, r)) {
            kit::Fail(*this, "errPlayWave", failure);
            Line->Disconnect(0);
            RetrieveCaller();
            Line->CurrentElement = nullptr;
        }
    });
    return true;
}

// Drives the three countdowns. A value of 3 set by the dial runs out at the third tick. The result
// tells whether a countdown was active in this tick; waiting for the hold does not count as one.
bool tVermittelnElement::TimerTick() {
    if (WaitingForHold) {
        // Tries the hold again at each tick until no other transfer is active on the controller.
        if (HoldCaller() == 0) ContinueHeld();
        return false;
    }
    bool busy = false;
    if (AlertTimer > 0 && --AlertTimer == 0) {
        // No alerting in time: the release moves on to the next number.
        Line->Disconnect(0);
        busy = true;
    }
    if (RingTimer > 0) {
        if (--RingTimer == 0) {
            Line->Disconnect(0);
            // Makes OnDisconnect treat the release as an unanswered number and move on to the next
            // one.
            Dialling = true;
            return true;
        }
        busy = true;
    }
    if (PauseTimer > 0) {
        busy = true;
        // The pause is over and the list is dialled again from its first number.
        if (--PauseTimer == 0 && State == stPause && !NumberList.empty()) DialWithMusic(tDial::NewPass, false);
    }
    return busy;
}

}  // namespace tavrix::service
