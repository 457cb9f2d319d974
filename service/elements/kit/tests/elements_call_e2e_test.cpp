// The call elements end to end: project files in the designer's form, loaded by the engine,
// calls from the simulated exchange through the real telephony library; asserted on what the
// exchange reports and on the line's variables and traces.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

// Plays whole calls against the engine and checks them from both ends. A test usually writes its
// wave files and assigns a project to number 100, then creates the engine with Start, offers a
// call and pumps until the line stands at a named element or is idle. Results are read from the
// exchange's log and captured audio, from the line's variables and from the trace file. Pump
// drives the engine, so tests with a second thread must keep pumping until that thread has its
// result.
#define TAVRIX_SERVICE_E2E 1
#include "PhoneCall.h"
#include "ServiceFixture.h"

namespace tavrix::service::test {
namespace {

// Binary mode keeps the "\r\n" line ends that are compared below. A file that cannot be opened
// gives an empty string, not an error.
std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}


// Common ground of the tests below: settings, project files and short ways to ask the exchange and
// the trace what happened.
class CallElementsE2e : public ServiceFixture {
protected:
    void SetUp() override {
        ServiceFixture::SetUp();
        UseTwoControllers(1);
        Setting("debug", "1");
        Setting("trace", "255");
        // A recognisable reject value for calls turned away by the line and not by an element;
        // RejectE2e tells the two apart by it.
        Setting("reject\\OtherRej", std::to_string(0x34AF));
        // The project files are copied into each test's data, so a test can add wave files and
        // folders beside them.
        for (const char* f : {"accept.trx", "a.trx", "b.trx", "event.trx", "early.trx", "hangup.trx"})
            WriteProject(std::string("calls/") + f, ReadFile(std::string(PROJECTS_DIR) + "/calls/" + f));
    }
    // Call this after settings, numbers and project files are in place, since the engine is
    // created here. Lines that are not enabled after the first tick are reported, but the test
    // goes on.
    TTavrixService& Start() {
        TTavrixService& e = CreateEngine();
        Tick(1);
        EXPECT_TRUE(e.LinesEnabled);
        return e;
    }
    int Offer(const std::string& called) {
        return Sim().Offer({{"ctrl", 1}, {"called", called}, {"calling", "0301234"}});
    }
    // Gives a null value while the call has no setup or no response yet, so check is_null before
    // reading fields.
    nlohmann::json ConnectResp(int call) {
        const auto r = Sim().Request({{"cmd", "call"}, {"call", call}});
        return r.contains("setup") && r["setup"].contains("connect_resp") ? r["setup"]["connect_resp"]
                                                                             : nlohmann::json();
    }
    // Collects one entry for each CONNECT_RESP in the log, with 0 where the field is missing. An
    // accepted call therefore counts too; only an empty list means that no response was sent at
    // all.
    std::vector<uint32_t> Rejects() {
        std::vector<uint32_t> out;
        for (const auto& e : Sim().Log(0, "CONNECT_RESP")) out.push_back(e["fields"].value("Reject", 0u));
        return out;
    }
    // Returns the matching trace lines, each ended by "\n", so callers can test for emptiness or
    // count line ends to count matches.
    std::string TraceOf(const std::string& what) {
        std::ifstream f(data_ + "trace.txt", std::ios::binary);
        std::string out;
        for (std::string l; std::getline(f, l);)
            if (l.find(what) != std::string::npos) out += l + "\n";
        return out;
    }
    // Joins the running log with the messages sent to the administration, as extra text for failed
    // assertions.
    std::string RunningLog() {
        std::string out;
        for (const auto& l : RunningLogLines()) out += l + "\n";
        for (const auto& l : admin_.messages) out += "msg: " + l + "\n";
        return out;
    }
    static bool Waiting(tLine& line, const std::string& name) {
        // Loaded once into a local: the engine may change CurrentElement between the null check
        // and the reading of its name.
        tElement* e = line.CurrentElement.load();
        return e && e->Name == name;
    }
};

TEST_F(CallElementsE2e, TheProjectAnswersWithItsConnectedNumberAndType) {
    Number(1, "100", "calls\\accept.trx", {{"waittime", "0"}});
    TTavrixService& e = Start();
    tLine& line = e.Lines[0];
    const int call = Offer("100");
    ASSERT_GE(call, 0);
    // Standing at this element shows that the project has passed its answering step, so the
    // response can be read from the exchange.
    ASSERT_TRUE(Pump([&] { return Waiting(line, "Warten"); }))
        << line.ProjectStateReason() << "\n" << TraceOf("state(") << TraceOf("APPL") << RunningLog();
    const auto resp = ConnectResp(call);
    ASSERT_FALSE(resp.is_null());
    EXPECT_EQ(resp.value("reject", -1), 0);
    // Type and plan (the octet without its extension bit), presentation, then the digits.
    EXPECT_EQ(resp.value("connected_number", ""), "118034373131");
    EXPECT_EQ(line.StrValue("QX_ConnectedNum$"), line.GetActiveNumber1());
    EXPECT_EQ(line.IntValue("QX_LineActive"), 1);
    EXPECT_EQ(line.LineState(), lsConnected);
    EXPECT_NE(TraceOf("linestate(activate)").find("->3"), std::string::npos)
        << "the project starts while the call is offered";
    ASSERT_TRUE(Sim().Hangup(call));
    // Both states are awaited, because the project and the line are tracked separately and need
    // not become idle together.
    ASSERT_TRUE(Pump([&] { return line.ProjectState() == psIdle && line.LineState() == lsIdle; }));
}

TEST_F(CallElementsE2e, EarlyConnectPlaysToTheUnansweredCallWhichThenCountsAsConnected) {
    // Alerting would leave the offered state that early connect needs.
    Number(1, "100", "calls\\early.trx", {{"waittime", "0"}, {"noalert", "1"}});
    WriteWave(data_ + "calls/wave/hello.wav", 800, 0x0F);
    TTavrixService& e = Start();
    tLine& line = e.Lines[0];
    const int call = Offer("100");
    ASSERT_GE(call, 0);
    ASSERT_TRUE(Pump([&] { return Waiting(line, "Warten"); }))
        << line.ProjectStateReason() << "\n" << TraceOf("state(");
    // Asks for this call's events from the beginning, so an answer given at any time before now
    // would be found.
    const auto events = Sim().Request({{"cmd", "events"}, {"since", 0}, {"call", call}});
    bool b3 = false, answered = false;
    for (const auto& ev : events.value("events", nlohmann::json::array())) {
        b3 = b3 || ev.value("type", "") == "b3_active";
        answered = answered || ev.value("type", "") == "answered";
    }
    // An active data channel without an answer is what sets early connect apart from an ordinary
    // accepted call.
    EXPECT_TRUE(b3);
    EXPECT_FALSE(answered);
    const auto cap = Sim().Request({{"cmd", "captured"}, {"call", call}});
    // The wave file has 800 samples of one byte each; the capture may hold more, but not less.
    EXPECT_GE(cap.value("bytes", 0u), 800u);
    // The later answer is refused: the call already counts as connected.
    EXPECT_EQ(line.ErrorName(line.IntValue("QX_Error")), "errLineStatus");
    // Even an accepting response would add a 0 to the list, so comparing with an empty list rules
    // out both answer and reject.
    EXPECT_EQ(Rejects(), std::vector<uint32_t>{}) << "no answer or reject was sent";
    ASSERT_TRUE(Sim().Hangup(call));
    ASSERT_TRUE(Pump([&] { return line.ProjectState() == psIdle; }));
}

// One cause written into the project and the value expected at the exchange. A sent value of
// 0x34AF marks a cause that the element refuses.
struct RejectCase {
    int32_t cause;
    uint32_t sent;  // what reaches the exchange as Reject
};

class RejectE2e : public CallElementsE2e, public ::testing::WithParamInterface<RejectCase> {};

TEST_P(RejectE2e, TheCauseReachesTheExchangeOrIsRefusedAndTheLineListensAgain) {
    const RejectCase& c = GetParam();
    // Written anew for each case, as the cause is part of the project's text: a start element
    // followed by one that rejects.
    WriteProject("calls/reject.trx",
                 "voice_version='III/338'\r\nproject 'reject'\r\n\r\n"
                 "element 1 of start_type\r\n  name='Start'\r\n  goto 2\r\nend\r\n\r\n"
                 "element 2 of connecting_type\r\n  name='Ablehnen'\r\n  cause='" +
                     std::to_string(c.cause) + "'\r\n  rejecting\r\nend\r\n\r\nend_project\r\n\r\n");
    Number(1, "100", "calls\\reject.trx", {{"waittime", "0"}});
    TTavrixService& e = Start();
    tLine& line = e.Lines[0];
    const int call = Offer("100");
    ASSERT_GE(call, 0);
    ASSERT_TRUE(Pump([&] { return !Rejects().empty(); })) << TraceOf("state(");
    // Comparing the whole list also proves that the call got exactly one response.
    EXPECT_EQ(Rejects(), std::vector<uint32_t>{c.sent}) << RunningLog();
    ASSERT_TRUE(Pump([&] { return line.ProjectState() == psIdle && line.LineState() == lsIdle; }));
    // None of the cases asks for 0x34AF as its own cause, so this value can only come from the
    // OtherRej setting.
    if (c.sent == 0x34AF) {
        // Refused by the element; the line's end handling turned the call away.
        EXPECT_NE(TraceOf("error/").find("error/"), std::string::npos);
    } else {
        EXPECT_NE(TraceOf("accept/msg/reject/on_disc/noout").size(), 0u);
    }
    // Both lines listen again.
    ASSERT_TRUE(Pump([&] {
        size_t listening = 0;
        // Counts applications with a listen mask other than 0; a line that did not listen again
        // after the reject would leave the count at 1.
        for (const auto& [appl, cip] : ListenMasks()) listening += cip != 0;
        return listening == 2;
    }));
}

// The refused values sit right beside accepted ones: 0 below 1, 9 above 8, 0x33FF below 0x3400 and
// 0x3500 above 0x34A2's range. Test names carry the cause in decimal, so 0x3400 becomes
// Cause13312.
INSTANTIATE_TEST_SUITE_P(Causes, RejectE2e,
                         ::testing::Values(RejectCase{1, 1}, RejectCase{2, 2}, RejectCase{8, 8},
                                           RejectCase{0x3400, 0x3400}, RejectCase{0x34A2, 0x34A2},
                                           RejectCase{0, 0x34AF}, RejectCase{9, 0x34AF},
                                           RejectCase{0x33FF, 0x34AF}, RejectCase{0x3500, 0x34AF}),
                         [](const auto& info) { return "Cause" + std::to_string(info.param.cause); });

TEST_F(CallElementsE2e, ASubProjectPlaysTheFileItsParameterNamesAndReturns) {
    Number(1, "100", "calls\\a.trx", {{"waittime", "0"}});
    // Chosen so that the files stay distinct in either bit order: 0x0F reversed is 0xF0, and 0x33
    // reversed is 0xCC.
    const uint8_t bByte = 0x0F, afterByte = 0x33;
    WriteWave(data_ + "calls/wave/bfile.wav", 800, bByte);
    WriteWave(data_ + "calls/wave/after.wav", 1600, afterByte);
    TTavrixService& e = Start();
    tLine& line = e.Lines[0];
    const int call = Offer("100");
    ASSERT_GE(call, 0);
    ASSERT_TRUE(Pump([&] { return Waiting(line, "Warten"); }))
        << line.ProjectStateReason() << "\n" << TraceOf("state(") << TraceOf("APPL") << RunningLog();
    // An empty call stack shows that the sub-project has returned and the main project is the one
    // waiting.
    EXPECT_EQ(line.CallStack.Count(), 0);
    EXPECT_EQ(line.StrValue("Datei$"), "");  // B's variables went with its return
    const auto cap = Sim().Request({{"cmd", "captured"}, {"call", call}, {"hex", true}});
    const std::string hex = cap.value("hex", "");
    // npos is the largest size_t, so the first match replaces it in std::min. If B were never
    // heard, firstB would stay npos and fail the order check below.
    size_t bCount = 0, afterCount = 0, firstB = std::string::npos, firstAfter = std::string::npos;
    // Two hex digits make one byte. The first positions are thus counted in digits, which does not
    // matter for comparing them.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        const auto v = static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16));
        if (v == bByte || v == BitReversed(bByte)) {
            ++bCount;
            firstB = std::min(firstB, i);
        }
        if (v == afterByte || v == BitReversed(afterByte)) {
            ++afterCount;
            firstAfter = std::min(firstAfter, i);
        }
    }
    EXPECT_GE(bCount, 800u);
    EXPECT_GE(afterCount, 1600u);
    EXPECT_LT(firstB, firstAfter) << "B played first";
    EXPECT_NE(TraceOf("projectstate").size(), 0u);
    ASSERT_TRUE(Sim().Hangup(call));
    ASSERT_TRUE(Pump([&] { return line.ProjectState() == psIdle; }));
}

TEST_F(CallElementsE2e, AnEventFromAnotherThreadStopsThePlayAndALaterHangUpRunsTheMainListsHandler) {
    Number(1, "100", "calls\\event.trx", {{"waittime", "0"}});
    // 480000 samples last 60 seconds at 8000 a second, long enough that the event and not the
    // file's end stops the announcement.
    WriteWave(data_ + "calls/wave/long.wav", 8000 * 60, 0x0F);
    // The hang-up handler's gone.txt is expected in this folder, so it has to exist before the
    // call.
    fs::create_directories(data_ + "calls/misc");
    TTavrixService& e = Start();
    // Real-time pacing keeps the announcement playing while the event is sent; at full speed it
    // could be over before.
    ASSERT_TRUE(Sim().Set({{"pacing", "realtime"}}));
    tLine& line = e.Lines[0];
    const int call = Offer("100");
    ASSERT_GE(call, 0);
    ASSERT_TRUE(Pump([&] { return Waiting(line, "Lange Ansage"); })) << line.ProjectStateReason();

    // As the RPC and TCP servers do: from a thread of their own, through the engine.
    std::atomic<int32_t> result{99};
    std::thread sender([&] {
        loop_->InvokeOnEngine([&] { result = e.SendLineEvent(1, "Alarm", -3, "Feuer", "", "", 0); });
    });
    // Must come before join: the sender's call is carried out on the engine, which moves on only
    // while it is pumped here.
    ASSERT_TRUE(Pump([&] { return result != 99; }));
    sender.join();
    EXPECT_EQ(result, 0);
    ASSERT_TRUE(Pump([&] { return Waiting(line, "Warten"); }))
        << line.ProjectStateReason() << "\n" << TraceOf("state(") << TraceOf("APPL") << RunningLog();
    // The event's number and text have arrived in the project's variables, the negative sign
    // included.
    EXPECT_EQ(line.IntValue("Wert"), -3);
    EXPECT_EQ(line.StrValue("Text$"), "Feuer");
    EXPECT_EQ(e.SendLineEvent(1, "Alarm", 1, "", "", "", 0), -9);  // held back

    ASSERT_TRUE(Sim().Hangup(call));
    ASSERT_TRUE(Pump([&] { return line.ProjectState() == psIdle; }));
    EXPECT_EQ(ReadFile(data_ + "calls/misc/gone.txt"), "hung up\r\n");
    EXPECT_NE(TraceOf("manage_disc 1").size(), 0u);
}

// The demo project driven by the command-line telephone's timed actions: key 1 once the
// greeting and the menu fall silent, '#' once the announcement after it does (ending the
// recording), then the service hangs up; every event is printed with its time.
TEST_F(CallElementsE2e, ATimedPhoneCallWalksTheDemoProject) {
    fs::create_directories(data_ + "demo/wave");
    fs::copy_file(DEMO_PROJECT_FILE, data_ + "demo/demo.trx");
    const struct {
        const char* name;
        uint8_t value;
    } waves[] = {{"begruessung", 0x11}, {"menue", 0x22}, {"ansage1", 0x33}, {"ansage2", 0x44}};
    // A different sample value for each file keeps the announcements apart; 2400 samples last 0.3
    // seconds.
    for (const auto& w : waves) WriteWave(data_ + "demo/wave/" + w.name + ".wav", 2400, w.value);
    Number(1, "100", "demo\\demo.trx", {{"waittime", "0"}});
    TTavrixService& e = Start();
    ASSERT_TRUE(Sim().Set({{"pacing", "realtime"}}));

    sim::PhoneCallPlan plan;
    std::string error;
    // "@silence" ties a key to the end of what is being played, so the test does not depend on
    // exact times; "limit" keeps a stuck call from running on.
    ASSERT_TRUE(sim::ParsePhoneCall({"1", "100", "0301234", "keys", "1", "@silence", "keys", "#", "@silence",
                                     "record", dir_ + "/heard.wav", "quiet", "1000", "limit", "25"},
                                    plan, error))
        << error;
    std::ostringstream printed;
    // -1 means still running, 1 a call that went as planned and 0 one that did not. If the client
    // cannot connect, the value stays -1 and the pump below runs out.
    std::atomic<int> result{-1};
    // The telephone needs its own thread and its own client, because this thread is busy pumping
    // the engine.
    std::thread phone([&] {
        sim::SimClient client;
        if (!client.Connect(exchange_.ControlSocket())) return;
        result = sim::RunPhoneCall(client, plan, printed) ? 1 : 0;
    });
    // The engine's second ticks run the hang-up element's delay.
    auto second = std::chrono::steady_clock::now();
    const bool done = Pump([&] {
        // Pump alone does not give the engine its second ticks, so one is made here whenever a
        // second of real time has passed.
        if (std::chrono::steady_clock::now() - second >= std::chrono::seconds(1)) {
            second = std::chrono::steady_clock::now();
            Tick(1);
        }
        return result != -1;
    });
    // Joined before the assertion: ASSERT_TRUE leaves the function on failure, and destroying a
    // thread not yet joined would end the whole test program.
    phone.join();
    ASSERT_TRUE(done);
    const std::string log = printed.str();
    EXPECT_EQ(result, 1) << log;
    for (const char* what :
         {"offered call", "answered", "keys 1", "keys #", "disconnected cause=16 by=system", "recorded"})
        EXPECT_NE(log.find(what), std::string::npos) << what << "\n" << log;
    EXPECT_LT(log.find("keys 1"), log.find("keys #")) << log;
    // What it heard: greeting, menu and the first announcement, 0.3 s each.
    const auto heard = fs::file_size(dir_ + "/heard.wav");
    // Three announcements of 2400 bytes make 7200 at the least; the pauses between them and the
    // file's header only add to that.
    EXPECT_GE(heard, 3u * 2400u) << log;
    // The caller's recording must have been kept after '#' ended it.
    EXPECT_TRUE(fs::exists(data_ + "demo/wave/nachricht.wav")) << log;
    ASSERT_TRUE(Pump([&] { return e.Lines[0].ProjectState() == psIdle; }));
}

// The end of a call: the project's closing announcement played to its end, cut short by the
// caller, missing; and an operator's abort while an announcement plays. Each ends the call once.
struct EndCase {
    const char* what;
    size_t closingSamples;  // 0: no closing announcement file
    bool callerHangsUp;     // during the closing announcement
    bool abort;             // the operator aborts during the greeting
    std::vector<const char*> traced;
};
// Lets GoogleTest print a case by its name instead of by its raw bytes.
void PrintTo(const EndCase& c, std::ostream* os) { *os << c.what; }
class CallEnd : public CallElementsE2e, public ::testing::WithParamInterface<EndCase> {};

TEST_P(CallEnd, EachWayEndsTheCallOnce) {
    const EndCase& c = GetParam();
    // The closing announcement is the speech entry of the start element. Element 2 has no goto, so
    // the project ends after the greeting and the closing follows.
    WriteProject("end/end.trx",
                 "voice_version='III/338'\r\nproject 'end'\r\n\r\nelement 1 of start_type\r\nname='Start'\r\n"
                 "goto 2\r\nspeech='bye' 0\r\nend\r\n\r\nelement 2 of waveout_type\r\nname='Gruss'\r\n"
                 "speech='greeting' 0\r\nend\r\n\r\nend_project\r\n\r\n");
    // For the abort the greeting lasts a minute, so it is still playing when the operator steps
    // in; otherwise it takes 0.1 seconds.
    WriteWave(data_ + "end/wave/greeting.wav", c.abort ? 8000 * 60 : 800, 0x0F);
    if (c.closingSamples > 0) WriteWave(data_ + "end/wave/bye.wav", c.closingSamples, 0x2F);
    Number(1, "100", "end\\end.trx", {{"waittime", "0"}});
    TTavrixService& e = Start();
    ASSERT_TRUE(Sim().Set({{"pacing", "realtime"}}));
    tLine& line = e.Lines[0];
    const int call = Offer("100");
    ASSERT_GE(call, 0);
    if (c.abort) {
        // The announcement plays once its file was read on the element's worker.
        ASSERT_TRUE(Pump([&] { return Waiting(line, "Gruss") && !line.ThreadActive; })) << line.ProjectStateReason();
        line.Abort();
        // Checked before any further pumping, so the aborted state must be set by Abort itself and
        // not by a later engine step.
        EXPECT_EQ(line.ProjectState(), psAborted);
    }
    if (c.callerHangsUp) {
        // Waits for the closing announcement to begin, since a hang-up during the greeting would
        // test another way out.
        ASSERT_TRUE(Pump([&] { return line.ProjectState() == psEndSpeech; })) << line.ProjectStateReason();
        ASSERT_TRUE(Sim().Hangup(call));
    }
    // Idle alone is not enough, as the line is idle before the call as well; the endline trace
    // proves that a call has ended.
    ASSERT_TRUE(Pump([&] { return !TraceOf("endline(").empty() && line.ProjectState() == psIdle; }))
        << line.ProjectStateReason() << TraceOf("state(");
    for (const char* t : c.traced) EXPECT_FALSE(TraceOf(t).empty()) << t << "\n" << TraceOf("state(");
    const std::string ends = TraceOf("endline(");
    // Each matching trace line ends in one "\n", so the count is the number of times the line was
    // ended.
    EXPECT_EQ(std::count(ends.begin(), ends.end(), '\n'), 1) << ends;
    // The count of busy lines must return to 0; ending a call twice or not at all would show here
    // too.
    EXPECT_EQ(e.BusyLines, 0);
}
// 1600 samples let the closing play out in 0.2 seconds, while a minute's length leaves the caller
// time to hang up during it. Zero samples mean that no closing file is written.
INSTANTIATE_TEST_SUITE_P(
    Ways, CallEnd,
    ::testing::Values(
        EndCase{"closing_played", 1600, false, false, {"exec_elements 2", "msg/on_complete"}},
        EndCase{"caller_gone_during_closing", 8000 * 60, true, false,
                {"exec_elements 2", "endline(msg/endspeech/on_disc)"}},
        EndCase{"closing_missing", 0, false, false, {"exec_elements 3", "exec_elements 4"}},
        EndCase{"operator_abort", 0, false, true, {"(abort)", "endline(msg/end_abort/not_wait_sema)"}}),
    [](const auto& i) { return std::string(i.param.what); });

// The hang-up entry is for the caller's hang-up only: the service's own hang-up ends the call
// without it, the caller's during an announcement runs it.
class HangUpEntryE2e : public CallElementsE2e, public ::testing::WithParamInterface<bool> {};

TEST_P(HangUpEntryE2e, RunsOnlyAfterTheCallersHangUp) {
    const bool callerHangsUp = GetParam();
    Number(1, "100", "calls\\hangup.trx", {{"waittime", "0"}});
    fs::create_directories(data_ + "calls/misc");
    // The caller needs a long announcement to interrupt; for the service's own hang-up, 800
    // samples let the project reach its end quickly.
    WriteWave(data_ + "calls/wave/greeting.wav", callerHangsUp ? 8000 * 60 : 800, 0x0F);
    TTavrixService& e = Start();
    // Only the caller's case depends on the announcement still playing, so the other may run as
    // fast as it can.
    if (callerHangsUp) {
        ASSERT_TRUE(Sim().Set({{"pacing", "realtime"}}));
    }
    tLine& line = e.Lines[0];
    const int call = Offer("100");
    ASSERT_GE(call, 0);
    if (callerHangsUp) {
        ASSERT_TRUE(Pump([&] { return Waiting(line, "Ansage"); })) << line.ProjectStateReason() << RunningLog();
        ASSERT_TRUE(Sim().Hangup(call));
    }
    ASSERT_TRUE(Pump([&] { return !TraceOf("endline(").empty() && line.ProjectState() == psIdle; }))
        << line.ProjectStateReason();
    // The file is the handler's visible trace: it must exist after the caller's hang-up and be
    // missing after the service's own.
    EXPECT_EQ(fs::exists(data_ + "calls/misc/gone.txt"), callerHangsUp);
    // Checks the same from the trace, so that a handler that started but wrote no file would be
    // noticed as well.
    EXPECT_EQ(TraceOf("manage_disc").empty(), !callerHangsUp) << TraceOf("state(");
}
INSTANTIATE_TEST_SUITE_P(Who, HangUpEntryE2e, ::testing::Bool(),
                         [](const auto& i) { return i.param ? "Caller" : "Service"; });

}  // namespace
}  // namespace tavrix::service::test
