// The park and supplementary-services element end to end: parking and resuming a caller of the
// simulated exchange, and the single requests as the exchange receives them.
#include "transfer_fixture.h"

#include <cctype>

namespace tavrix::service::test {
namespace {

// Runs the parking element against the simulated exchange: parking and resuming a caller, single
// supplementary requests, and transfer to another line's call. Successful requests are checked by
// what the exchange reports, refusals by the line's status texts and, for most, by the absence of
// an event. The park tests act as soon as the call is answered; the others hold the project in
// "Warte" so that variables can be set before "#" starts the element. HexOf gives the lower-case
// form in which sent values are searched, so "12" becomes "3132".
std::string HexOf(const std::string& s) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) out += {digits[c >> 4], digits[c & 15]};
    return out;
}

class ParkE2e : public TransferFixture {
protected:
    // The value is handed over as a std::string with its own length, so control bytes inside it
    // are kept. The line must have its project loaded, and the write must come before the "#" that
    // starts the element.
    void SetStr(tLine& line, const std::string& name, const std::string& value) {
        runtime::ScriptStateLock lock;
        bool isConst = false;
        auto* v = runtime::AsStrVar(line.Variables.GetVar(name, line.VariableLevel(), isConst));
        ASSERT_NE(v, nullptr);
        EXPECT_TRUE(v->Value.Set(value));
    }
    // Parks at once, with no waiting step before it. The identity given for parking has 23
    // characters and the one for resuming is its first 20, so the two match only if the first is
    // cut to twenty.
    std::string ParkProject(bool resume) {
        std::string p =
            "voice_version='III/338'\r\nproject 'tr'\r\n\r\n"
            "element 1 of start_type\r\n  name='Start'\r\n  goto 2\r\nend\r\n\r\n"
            "element 2 of parking_type\r\n  name='Parken'\r\n  parking\r\n"
            "  suspendspeech='parken' 0\r\n  suspendnumber='\"P1234567890123456789XYZ\"'\r\n";
        // Both forms leave their last element open, and the shared "end" in the return closes it:
        // element 2 when only parking, element 4 when resuming.
        if (resume)
            p += "  goto 3\r\nend\r\n\r\n"
                 "element 3 of parking_type\r\n  name='Holen'\r\n  deparking\r\n  resumespeech='zurueck' 0\r\n"
                 "  resumenumber='\"P1234567890123456789\"'\r\n  goto 4\r\nend\r\n\r\n"
                 "element 4 of string_type\r\n  name='Danach'\r\n  variable='Rest$'\r\n"
                 "  enddtmf='#'\r\n  end_time='600'\r\n  maxcount='8'\r\n";
        return p + "end\r\n\r\nend_project\r\n\r\n";
    }
};

TEST_F(ParkE2e, ParkedCallerHearsTheAnnouncementAndTheReleaseEndsTheProject) {
    Tone(data_ + "tr/wave/parken.wav", 440, 0.3);
    WriteProject("tr/tr.trx", ParkProject(false));
    Number(1, "100", "tr\\tr.trx", {{"waittime", "0"}});
    TTavrixService& e = Start();
    tLine& line = e.Lines[0];
    const int call = Call();
    ASSERT_GE(call, 0);
    ASSERT_TRUE(Await("suspended", call)) << Why(line);
    ASSERT_TRUE(Pump([&] { return Idle(line); })) << Why(line);
    // With no goto after parking, the release that follows the suspension ends the project itself,
    // which the trace shows as a projectstate entry. In the resume test the same release shows as
    // a linestate entry.
    EXPECT_TRUE(Traced("projectstate(tp/msg/on_disc)")) << Trace();
    EXPECT_FALSE(Traced("manage_disc")) << "the park's release is not the caller's hang-up";
    // 0.3 seconds of telephone audio at 8000 one-byte samples a second are 2400 bytes, the length
    // of the whole announcement.
    EXPECT_GE(CapturedBytes(call), 2400u);
    EXPECT_TRUE(Shown(line.Text(246) + "P1234567890123456789")) << status_.All();    ExpectStatusLinesReadAsSentences();
}

TEST_F(ParkE2e, ParkedCallIsResumedByItsIdentityCutToTwentyAndHearsTheResumeAnnouncement) {
    Tone(data_ + "tr/wave/parken.wav", 440, 0.3);
    Tone(data_ + "tr/wave/zurueck.wav", 660, 0.3);
    WriteProject("tr/tr.trx", ParkProject(true));
    Number(1, "100", "tr\\tr.trx", {{"waittime", "0"}});
    TTavrixService& e = Start();
    tLine& line = e.Lines[0];
    const int call = Call();
    ASSERT_GE(call, 0);
    ASSERT_TRUE(Await("suspended", call)) << Why(line);
    // Resuming needs no action from the test: the project goes from the parking element straight
    // to the resuming one.
    ASSERT_TRUE(Await("resumed", call)) << Why(line);
    ASSERT_TRUE(Pump([&] { return CurrentIs(line, "Danach"); })) << Why(line) << Trace();
    EXPECT_EQ(line.LineState(), lsConnected);
    // The release only changes the state of the line here and the project lives on. The later
    // on_active entry belongs to the resumed connection.
    EXPECT_TRUE(Traced("linestate(tp/msg/on_disc)"));
    EXPECT_TRUE(Traced("linestate(tp/msg/on_active)"));
    EXPECT_EQ(line.StrValue("QX_ConnectedNum$"), line.GetActiveNumber1());
    const std::string heard = dir_ + "/caller.wav";
    ASSERT_TRUE(Sim().Captured(call, heard).value("ok", false));
    // One recording covers the call before and after parking. 440 Hz is the parking announcement
    // and 660 Hz the one after resuming, so both must have reached the same caller.
    EXPECT_EQ(TonesHeard(WaveSamples(heard), {440, 660}), (std::vector<int>{440, 660}));
    Sim().Hangup(call);
    ASSERT_TRUE(Pump([&] { return Idle(line); }));
}

struct RefusedCase {
    const char* name;
    const char* lines;
    const char* supplementary;  // the controller's supplementary services
    const char* error;
    // 0 means there is no numbered text; the test then expects the literal "action=11".
    int text;
};

class ParkRefused : public ParkE2e, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(ParkRefused, TheRequestIsRefusedBeforeAnythingIsSent) {
    const RefusedCase& c = GetParam();
    // The mask of services has to be in place before Start, so the exchange is restarted first and
    // the project installed afterwards.
    UseController("bri", 1, {{"supplementary_services", c.supplementary}});
    Install("parking_type", c.lines, true);
    TTavrixService& e = Start();
    tLine& line = e.Lines[0];
    const int call = Call();
    ASSERT_GE(call, 0);
    Release(line, call);
    const std::string reason = c.text ? line.Text(c.text) : std::string("action=11");
    ASSERT_TRUE(Pump([&] { return Shown(line.Text(66) + reason); })) << Why(line);
    EXPECT_TRUE(Shown(line.Text(65) + c.error));
    // Both event types are checked, since parking would be reported as "suspended" and the other
    // services as "supplementary".
    EXPECT_TRUE(Events("suspended").empty());
    EXPECT_TRUE(Events("supplementary").empty());
    Sim().Hangup(call);
    ASSERT_TRUE(Pump([&] { return Idle(line); }));
}

// Each missing service is one bit taken from 0x9EF: 0x9ED lacks 0x002 and 0x9AF lacks 0x040. The
// two resume cases both meet a connected line, yet without the bit the error is errCapsMissing, so
// the capability is tested before the line's state.
INSTANTIATE_TEST_SUITE_P(
    Table, ParkRefused,
    ::testing::Values(RefusedCase{"ResumeWhileConnected", "  deparking\r\n", "0x9EF", "errLineStatus", 252},
                      RefusedCase{"ParkWithoutPortability", "  parking\r\n", "0x9ED", "errCapsMissing", 247},
                      RefusedCase{"ResumeWithoutPortability", "  deparking\r\n", "0x9ED", "errCapsMissing", 247},
                      RefusedCase{"McidWithoutTheService", "  action 6\r\n", "0x9AF", "errCapsMissing", 541},
                      RefusedCase{"UnknownAction", "  action 11\r\n", "0x9EF", "errWrongInput", 0}),
    [](const auto& info) { return std::string(info.param.name); });

struct RequestCase {
    const char* name;
    const char* lines;
    const char* event;      // what the exchange reports
    const char* field;      // the event's field holding the sent value
    std::string expected;   // found in that field
    int status;             // status text shown on success
    const char* reason;     // the project's end without a goto target
};

class ParkRequests : public ParkE2e, public ::testing::WithParamInterface<RequestCase> {};

// The element is installed without a goto, so success shows as the project ending with the case's
// own reason in the trace.
TEST_P(ParkRequests, TheExchangeReceivesTheRequestAndTheProjectGoesOn) {
    const RequestCase& c = GetParam();
    Install("parking_type", c.lines, false);
    TTavrixService& e = Start();
    tLine& line = e.Lines[0];
    const int call = Call();
    ASSERT_GE(call, 0);
    ASSERT_TRUE(Pump([&] { return CurrentIs(line, "Warte"); }));
    // The length 4 is given explicitly and counts 1, 2, the control byte and "#". Only the keypad
    // case reads K$; for the others the variable has no effect.
    SetStr(line, "K$", std::string("12\x01#", 4));
    ASSERT_TRUE(Sim().Dtmf(call, "#"));
    ASSERT_TRUE(Pump([&] { return Traced(std::string("projectstate(") + c.reason + ")"); })) << Why(line) << Trace();
    EXPECT_TRUE(Shown(line.Text(c.status))) << status_.All();
    const auto events = Events(c.event);
    // Must stop the test when the list is empty, because back() is called on it next.
    ASSERT_FALSE(events.empty()) << c.event;
    std::string got = events.back().value(c.field, "");
    // Brings the reported hex to the case HexOf uses. The cast to unsigned char is needed because
    // tolower is undefined for negative values.
    for (char& ch : got) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_NE(got.find(c.expected), std::string::npos) << got;
    ASSERT_TRUE(Pump([&] { return Idle(line); }));
}

// Numbers sent inside service arguments are searched as hex, "555" as "353535", because other
// bytes surround them. Further digits are reported as plain text in "called", so that case expects
// "4711" itself.
INSTANTIATE_TEST_SUITE_P(
    Table, ParkRequests,
    ::testing::Values(
        RequestCase{"Keypad", "  action 2\r\n  keypad_expr='K$'\r\n", "info_req", "keypad", HexOf("12"), 303,
                    "tp/start/keypad/noout"},
        RequestCase{"UserUser", "  action 3\r\n  useruser_expr='\"Hallo\"'\r\n", "info_req", "useruser",
                    HexOf("Hallo"), 414, "tp/start/useruser/noout"},
        RequestCase{"FurtherDigits", "  action 7\r\n  dial_expr='\"4711\"'\r\n", "info_req", "called", "4711", 845,
                    "tp/start/overlap/noout"},
        RequestCase{"MessageWaitingOnWithDefaults", "  action 4\r\n  mwactrecv='\"555\"'\r\n", "supplementary",
                    "args", HexOf("555"), 548, "tp/start/mwion/noout"},
        RequestCase{"MessageWaitingOff", "  action 5\r\n  mwdeactrecv='\"556\"'\r\n", "supplementary", "args",
                    HexOf("556"), 553, "tp/start/mwioff/noout"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ParkE2e, MaliciousCallIdentificationTheLibraryRefusesIsAnErrorExitWithItsResult) {
    // The library sends it only while the instance has an active and a held call.
    Install("parking_type", "  action 6\r\n", true);
    TTavrixService& e = Start();
    tLine& line = e.Lines[0];
    const int call = Call();
    ASSERT_GE(call, 0);
    Release(line, call);
    // Unlike the refused case without the service, this request gets past the element's own check.
    // The error is therefore the library's, and its result 000A is appended to the text.
    ASSERT_TRUE(Pump([&] { return Shown(line.Text(66) + line.Text(543) + ": 000A"); })) << Why(line);
    EXPECT_TRUE(Shown(line.Text(65) + "errMiscZelo32"));
    Sim().Hangup(call);
    ASSERT_TRUE(Pump([&] { return Idle(line); }));
}

TEST_F(ParkE2e, AKeypadVariableKeepsItsControlByte) {
    Install("parking_type", "  action 2\r\n  keypad_expr='K$'\r\n", true);
    TTavrixService& e = Start();
    tLine& line = e.Lines[0];
    const int call = Call();
    ASSERT_GE(call, 0);
    ASSERT_TRUE(Pump([&] { return CurrentIs(line, "Warte"); }));
    // The literal is split because a hex escape takes all hex digits that follow: "\x012" would be
    // one character and not the byte 1 followed by "2".
    const std::string value("1\x01" "2", 3);
    SetStr(line, "K$", value);
    ASSERT_TRUE(Sim().Dtmf(call, "#"));
    ASSERT_TRUE(Pump([&] { return CurrentIs(line, "Danach"); })) << Why(line);
    EXPECT_EQ(line.StrValue("K$"), value);
    Sim().Hangup(call);
    ASSERT_TRUE(Pump([&] { return Idle(line); }));
}

TEST_F(ParkE2e, MessageWaitingOnSendsTheCalledNumberAllServicesAndNoCount) {
    Install("parking_type", "  action 4\r\n  mwactrecv='\"555\"'\r\n", true);
    TTavrixService& e = Start();
    tLine& line = e.Lines[0];
    const int call = Call();
    ASSERT_GE(call, 0);
    Release(line, call);
    // Reaching "Danach" shows that the request counted as a success and the project took its goto.
    ASSERT_TRUE(Pump([&] { return CurrentIs(line, "Danach"); })) << Why(line);
    // Controlling number (the called one), provided number (empty), receiving number, service.
    EXPECT_TRUE(Shown(line.Text(548) + "100()->555(" + std::to_string(line.IntValue("QX_AllServices")) + ")"))
        << status_.All();
    Sim().Hangup(call);
    ASSERT_TRUE(Pump([&] { return Idle(line); }));
}

// `ectLine` is a keyword which the test turns into the number stored in E; "number" matches no
// special case and keeps the other line's number. For a transfer that succeeds, `text` is not
// read.
struct EctCase {
    const char* name;
    std::string ectLine;  // expression; "H" is replaced by the other line's QX_Handle
    const char* error;    // "" = transferred
    int text;
};

class ParkEct : public ParkE2e, public ::testing::WithParamInterface<EctCase> {};

TEST_P(ParkEct, TransferToTheCallOfAnotherLine) {
    const EctCase& c = GetParam();
    UseController("pri", 2);
    // Line 1's project waits; line 2's transfers to it.
    WriteProject("tr/wait.trx", Project("string_type", "  variable='W$'\r\n  enddtmf='#'\r\n  end_time='600'\r\n",
                                        false));
    Number(1, "100", "tr\\wait.trx", {{"waittime", "0"}});
    WriteProject("tr/tr.trx", Project("parking_type", "  action 8\r\n  ectline='E'\r\n", true));
    Number(2, "101", "tr\\tr.trx", {{"waittime", "0"}});
    TTavrixService& e = Start();
    const bool idle = c.ectLine == "idle";
    int waiting = -1;
    if (!idle) {
        waiting = Call("100");
        // The waiting call must have its line before the second is offered. Either line may have
        // taken it, so both are looked at.
        ASSERT_TRUE(Pump([&] { return CurrentIs(e.Lines[0], "Warte") || CurrentIs(e.Lines[1], "Warte"); }));
    }
    const int call = Call("101");
    ASSERT_GE(call, 0);
    // The transferring line is the one whose project waits in its element's line.
    ASSERT_TRUE(Pump([&] {
        // Counts the lines resting in "Warte": two are needed, or only one in the idle case, where
        // no first call was made.
        int ready = 0;
        for (int i = 0; i < 2; ++i) ready += CurrentIs(e.Lines[i], "Warte");
        return ready == (idle ? 1 : 2);
    }));
    const int lineIndex = e.Lines[0].Project && e.Lines[0].Project->Name == "tr" ? 0 : 1;
    tLine& line = e.Lines[lineIndex];
    tLine& other = e.Lines[1 - lineIndex];
    const int64_t handle = other.IntValue("QX_Handle");
    const int64_t number = other.LineIndex + 1;
    int64_t value = number;
    if (c.ectLine == "handle") value = handle;
    // Adding 65536 leaves the lower 16 bits, the line, unchanged and alters only the part above.
    // The line is thus still found, but the handle does not belong to its present call.
    if (c.ectLine == "earlier") value = handle + 65536;
    if (c.ectLine == "beyond") value = 3;
    // The lower 16 bits of 65536 are zero, so it names no line, while 3 names one beyond the two
    // configured.
    if (c.ectLine == "low0") value = 65536;
    {
        // The block ends the lock right after the write, before Pump runs the engine again.
        runtime::ScriptStateLock lock;
        bool isConst = false;
        runtime::AsIntVar(line.Variables.GetVar("E", line.VariableLevel(), isConst))->Value = value;
    }
    ASSERT_TRUE(Sim().Dtmf(call, "#"));
    if (std::string(c.error).empty()) {
        ASSERT_TRUE(Await("transferred")) << Why(line) << Trace();
    } else {
        ASSERT_TRUE(Pump([&] { return Shown(line.Text(66) + line.Text(c.text)); })) << Why(line);
        EXPECT_TRUE(Shown(line.Text(65) + c.error));
        EXPECT_TRUE(Events("transferred").empty());
        // Text 466 is checked by itself; the other refusals must also show the value taken from E
        // directly behind their text.
        if (c.text != 466) {
            EXPECT_TRUE(Shown(line.Text(c.text) + std::to_string(value))) << status_.All();
        }
    }
    Sim().Hangup(call);
    // In the idle case `waiting` is still -1 and there is no second call to end.
    if (!idle) Sim().Hangup(waiting);
    ASSERT_TRUE(Pump([&] { return Idle(line) && Idle(other); })) << Why(line);
}

// An idle line is named by a valid number and so fails on its state, errLineStatus. The last three
// fail on the number itself with errWrongLine, where 854 marks a known line with the wrong call
// and 466 no such line.
INSTANTIATE_TEST_SUITE_P(Table, ParkEct,
                         ::testing::Values(EctCase{"ByLineNumber", "number", "", 0},
                                           EctCase{"ByHandle", "handle", "", 0},
                                           EctCase{"NoProjectThere", "idle", "errLineStatus", 863},
                                           EctCase{"EarlierCall", "earlier", "errWrongLine", 854},
                                           EctCase{"BeyondTheLines", "beyond", "errWrongLine", 466},
                                           EctCase{"LineBitsZero", "low0", "errWrongLine", 466}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavrix::service::test
