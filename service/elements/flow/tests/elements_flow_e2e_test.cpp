// The outgoing-call element on the real telephony library over the simulated exchange: an
// actively started project dials, the network's script answers, the called party hears the
// announcement and the service hangs up; a busy number takes the element's error exit.
#include <atomic>
#include <chrono>

#include "ScriptBudget.h"
#include "TxparseFuncs.h"
#include "elements_e2e_fixture.h"

namespace tavrix::service::test {
namespace {

// start -> dial 555 from 100 -> announcement -> hang up; errors go to the support point
// "Fehler", which ends the project.
std::string DialProject(const std::string& extra = "") {
    return "voice_version='III/338'\r\nproject 'out'\r\n\r\n"
           "element 1 of start_type\r\nname='Start'\r\ngoto 2\r\nend\r\n\r\n"
           "element 2 of connect_type\r\nname='Waehlen'\r\ngoto 3\r\nerrorgoto 5\r\n"
           "number='\"555\"'\r\nmsn='\"100\"'\r\ntimeout='20'\r\nattempts='1'\r\n" + extra +
           "end\r\n\r\n"
           "element 3 of waveout_type\r\nname='Hallo'\r\ngoto 4\r\nspeech='hallo.wav' 0\r\nend\r\n\r\n"
           "element 4 of disconnect_type\r\nname='Ende'\r\ntimeout=1\r\nend\r\n\r\n"
           "element 5 of hold_type\r\nname='Fehler'\r\nend\r\n\r\n"
           "end_project\r\n\r\n";
}

class DialE2e : public ElementsE2e {
protected:
    void SetUp() override {
        ElementsE2e::SetUp();
        WriteProject("out/out.trx", DialProject());
        Tone(data_ + "out/wave/hallo.wav", 440, 0.6);
        Number(1, "100", "out\\out.trx", {{"active", "1"}, {"active_id", "7"}});
    }
    // Starts the project actively on a free line; the line's call handle or a negative result.
    int32_t StartProject(TTavrixService& e) { return e.StartActiveProject(7, tActiveStartRequest{}); }
};

TEST_F(DialE2e, AnsweredCallHearsTheAnnouncementAndIsHungUp) {
    ASSERT_TRUE(Sim().Route("555", {"proceeding", "alerting", "answer"}));
    TTavrixService& e = Start();
    tLine& line = e.Lines[0];
    ASSERT_GT(StartProject(e), 0);
    ASSERT_TRUE(Pump([&] { return !Sim().Log(0, "CONNECT_REQ").empty(); })) << status_.All();
    const auto placed = Sim().WaitFor("outgoing", -1);
    ASSERT_TRUE(placed.has_value()) << status_.All();
    const int call = placed->value("call", -1);
    const auto req = Sim().Log(0, "CONNECT_REQ");
    ASSERT_EQ(req.size(), 1u);
    EXPECT_EQ(req[0]["fields"].value("CalledPartyNumber", ""), "81353535");  // "555", unknown type
    EXPECT_EQ(req[0]["fields"].value("CallingPartyNumber", ""), "0080313030");  // "100"
    ASSERT_TRUE(Pump([&] { return status_.All().find("Ende") != std::string::npos; }))
        << status_.All();
    EXPECT_TRUE(line.OutgoingCall);
    EXPECT_EQ(line.LineState(), lsConnected);
    const std::string heard = dir_ + "/heard.wav";
    ASSERT_TRUE(Sim().Captured(call, heard).value("ok", false));
    EXPECT_EQ(TonesHeard(WaveSamples(heard), {440, 880}), std::vector<int>{440});
    Tick(2);  // the hang-up element's delay
    ASSERT_TRUE(Pump([&] { return line.ProjectState() == psIdle; })) << status_.All();
    const auto gone = Sim().WaitFor("disconnected", call);
    ASSERT_TRUE(gone.has_value());
    EXPECT_EQ(Sim().Log(0, "DISCONNECT_REQ").size(), 1u);  // the service cleared
}

TEST_F(DialE2e, BusyNumberTakesTheErrorExit) {
    ASSERT_TRUE(Sim().Route("555", {"proceeding", "busy"}));
    TTavrixService& e = Start();
    tLine& line = e.Lines[0];
    ASSERT_GT(StartProject(e), 0);
    ASSERT_TRUE(Pump([&] { return status_.All().find("Fehler") != std::string::npos; }))
        << status_.All();
    EXPECT_NE(status_.All().find("Waehlen: Fehler errNotConnected"), std::string::npos)
        << status_.All();
    ASSERT_TRUE(Pump([&] { return line.ProjectState() == psIdle; })) << status_.All();
    EXPECT_EQ(Sim().Log(0, "CONNECT_REQ").size(), 1u);  // one attempt
}

TEST_F(DialE2e, NumberTypeFlagsReachTheNetworkAsTheTypeOctet) {
    // Bit 31 with type 1 and plan 2 (0x80000201): international number, data plan.
    WriteProject("out/out.trx", DialProject("nt_dest -2147483135\r\n"));
    ASSERT_TRUE(Sim().Route("555", {"proceeding", "busy"}));
    TTavrixService& e = Start();
    ASSERT_GT(StartProject(e), 0);
    ASSERT_TRUE(Pump([&] { return !Sim().Log(0, "CONNECT_REQ").empty(); })) << status_.All();
    EXPECT_EQ(Sim().Log(0, "CONNECT_REQ")[0]["fields"].value("CalledPartyNumber", ""), "92353535");
    ASSERT_TRUE(Pump([&] { return e.Lines[0].ProjectState() == psIdle; })) << status_.All();
}

// ---- Projects that would never end ---------------------------------------------------------

// start -> call the other project; a failing call goes to "Zu tief", which waits for keys.
std::string CallingProject(const std::string& name, const std::string& other) {
    return "voice_version='III/338'\r\nproject '" + name + "'\r\n\r\n"
           "element 1 of start_type\r\nname='Start'\r\ngoto 2\r\nend\r\n\r\n"
           "element 2 of project_type\r\nname='Rufen'\r\nerrorgoto 3\r\n"
           "projectfile='loop\\\\" + other + ".trx'\r\nprojectname='" + other + "'\r\n"
           "strparam '\"\"'\r\nintparam '0'\r\nend\r\n\r\n"
           "element 3 of dtmf_type\r\nname='Zu tief'\r\nspeech='' 0\r\nend_time='999'\r\nend\r\n\r\n"
           "end_project\r\n\r\n";
}

// start -> support point -> count -> back to the support point, for ever; with a hang-up
// element that leads into the same loop when asked.
std::string LoopingProject(bool hangUpElement) {
    std::string text = "voice_version='III/338'\r\nproject 'spin'\r\n\r\n"
                       "element 1 of start_type\r\nname='Start'\r\ngoto 2\r\nend\r\n\r\n"
                       "element 2 of hold_type\r\nname='Schleife'\r\ngoto 3\r\nend\r\n\r\n"
                       "element 3 of assignment_type\r\nname='Zaehlen'\r\ngoto 2\r\n"
                       "assign Runs = 'Runs+1'\r\nend\r\n\r\n";
    if (hangUpElement) text += "element 4 of disconn_type\r\nname='Aufgelegt'\r\ngoto 2\r\nend\r\n\r\n";
    return text + "end_project\r\n\r\n";
}

class RunawayE2e : public ElementsE2e {
protected:
    int Offer(const std::string& called) {
        return Sim().Offer({{"ctrl", 1}, {"called", called}, {"calling", "0301234"}});
    }
    size_t LogLinesWith(const std::string& part) {
        const auto log = RunningLogLines();
        return static_cast<size_t>(std::count_if(log.begin(), log.end(), [&](const std::string& l) {
            return l.find(part) != std::string::npos;
        }));
    }
};

TEST_F(RunawayE2e, ProjectsCallingEachOtherStopAtTheDepthLimitWithTheirErrorExit) {
    WriteProject("loop/a.trx", CallingProject("a", "b"));
    WriteProject("loop/b.trx", CallingProject("b", "a"));
    Number(1, "200", "loop\\a.trx", {{"waittime", "0"}});
    TTavrixService& e = Start();
    tLine& line = e.Lines[0];
    const int call = Offer("200");
    ASSERT_GE(call, 0);
    ASSERT_TRUE(Pump([&] { return CurrentIs(line, "Zu tief"); })) << status_.All();
    EXPECT_EQ(line.CallStack.Count(), 32);
    EXPECT_EQ(line.IntValue("QX_Error"), 108);
    EXPECT_EQ(line.IntValue("errProjectDepth"), 108);
    ASSERT_TRUE(Sim().Hangup(call));
    ASSERT_TRUE(Pump([&] { return line.ProjectState() == psIdle && line.LineState() == lsIdle; }))
        << status_.All();
    EXPECT_EQ(line.CallStack.Count(), 0);
}

// A worker that never returns (a library call, unmarked, no time-out): while the caller is on
// the line it may wait as long as it likes; once the caller has hung up the line is given up
// "maxsecondsafterhangup" seconds later and takes calls again.
TEST_F(RunawayE2e, AWorkerThatNeverEndsHoldsTheLineOnlyUntilTheBoundAfterTheHangUp) {
    Setting("maxsecondsafterhangup", "3");
    RegText("Software\\Morvane\\Tavrix\\Libraries", "LIBC.DLL", "libc.so.6");
    WriteProject("wait/wait.trx",
                 "voice_version='III/338'\r\nproject 'wait'\r\n\r\n"
                 "element 1 of start_type\r\n  name='Start'\r\n  goto 2\r\nend\r\n\r\n"
                 "element 2 of dll_type\r\n  name='Pause'\r\n  goto 3\r\n  dllname='LIBC.DLL'\r\n"
                 "  function='pause'\r\n  thread_execute\r\nend\r\n\r\n"
                 "element 3 of disconnect_type\r\n  name='Auflegen'\r\nend\r\n\r\nend_project\r\n\r\n");
    Number(1, "200", "wait\\wait.trx", {{"waittime", "0"}});
    TTavrixService& e = Start();
    tLine& line = e.Lines[0];
    const int call = Offer("200");
    ASSERT_GE(call, 0);
    ASSERT_TRUE(Pump([&] { return CurrentIs(line, "Pause") && line.ThreadActive; })) << status_.All();
    Tick(10);
    EXPECT_TRUE(CurrentIs(line, "Pause")) << "given up while the caller was on the line";
    ASSERT_TRUE(Sim().Hangup(call));
    ASSERT_TRUE(Pump([&] { return line.LineState() == lsDisconnected; })) << status_.All();
    Tick(2);
    EXPECT_NE(line.ProjectState(), psIdle);
    EXPECT_EQ(LogLinesWith("given up"), 0u);
    Tick(1);
    ASSERT_TRUE(Pump([&] { return line.ProjectState() == psIdle && line.LineState() == lsIdle; })) << status_.All();
    EXPECT_EQ(LogLinesWith("line 1 given up 3 s after its call ended, project wait\\wait.trx, still waiting on the "
                           "worker of element Pause"),
              1u);
    // The line answers again.
    const int next = Offer("200");
    ASSERT_GE(next, 0);
    ASSERT_TRUE(Pump([&] { return CurrentIs(line, "Pause"); })) << status_.All();
    ASSERT_TRUE(Sim().Hangup(next));
    ASSERT_TRUE(Pump([&] { return line.LineState() == lsDisconnected; })) << status_.All();
    Tick(3);
    ASSERT_TRUE(Pump([&] { return line.ProjectState() == psIdle; })) << status_.All();
}

// Work that never ends by itself: charged a unit at a time until its evaluation is refused (on
// the engine at the end of its slice, on the worker once its element stops), or half a minute
// passed, which it tells.
std::atomic<bool> gSpinOutlived{false};
int64_t SpinUntilRefused(int&, runtime::tVarList*, const runtime::tFuncArg&) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int64_t units = 0;
    while (runtime::SpendWork(1, "spin")) {
        if (std::chrono::steady_clock::now() >= until) {
            gSpinOutlived = true;
            break;
        }
        ++units;
    }
    return units;
}

// A caller who hangs up while an evaluation of the assignment or compare element runs on its
// worker frees the line as soon as the evaluation sees its element stop; nothing of it is used.
struct LongEvaluation {
    const char* name;
    const char* element;  // element 2, named "Rechnen", on to element 3
};
void PrintTo(const LongEvaluation& c, std::ostream* os) { *os << c.name; }

class HangUpDuringEvaluation : public RunawayE2e, public ::testing::WithParamInterface<LongEvaluation> {};

TEST_P(HangUpDuringEvaluation, TheLineIsFreeOnceTheEvaluationSeesItsElementStop) {
    runtime::BuildFunctionTable();
    (void)runtime::FunctionList->Add(runtime::tFuncObj::Int("spinuntilrefused", &SpinUntilRefused, runtime::ArgInt));
    gSpinOutlived = false;
    WriteProject("spin/long.trx", std::string("voice_version='III/338'\r\nproject 'long'\r\n\r\n"
                                              "element 1 of start_type\r\n  name='Start'\r\n  goto 2\r\nend\r\n\r\n") +
                                      GetParam().element +
                                      "element 3 of disconnect_type\r\n  name='Auflegen'\r\nend\r\n\r\nend_project\r\n\r\n");
    Number(1, "200", "spin\\long.trx", {{"waittime", "0"}});
    TTavrixService& e = Start();
    tLine& line = e.Lines[0];
    const int call = Offer("200");
    ASSERT_GE(call, 0);
    ASSERT_TRUE(Pump([&] { return CurrentIs(line, "Rechnen") && line.ThreadActive; })) << status_.All();
    ASSERT_TRUE(Sim().Hangup(call));
    ASSERT_TRUE(Pump([&] { return line.ProjectState() == psIdle && line.LineState() == lsIdle; })) << status_.All();
    EXPECT_EQ(status_.All().find("Rechnen:"), std::string::npos) << status_.All();
    EXPECT_EQ(status_.All().find("Auflegen"), std::string::npos) << status_.All();
    EXPECT_FALSE(gSpinOutlived.load()) << "the evaluation ran on after its element stopped";
}

INSTANTIATE_TEST_SUITE_P(
    Elements, HangUpDuringEvaluation,
    ::testing::Values(
        LongEvaluation{"Assignment", "element 2 of assignment_type\r\n  name='Rechnen'\r\n  goto 3\r\n  stop_on_disconnect\r\n"
                                     "  assign N = 'spinuntilrefused(0)'\r\nend\r\n\r\n"},
        LongEvaluation{"Compare", "element 2 of compare_type\r\n  name='Rechnen'\r\n  stop_on_disconnect\r\n"
                                  "  expression = 'spinuntilrefused(0) > 0'\r\n  if expression then 3\r\n"
                                  "  if not expression then 3\r\nend\r\n\r\n"}),
    [](const ::testing::TestParamInfo<LongEvaluation>& i) { return std::string(i.param.name); });

struct RunawayCase {
    const char* name;
    bool hangUpElement;
    size_t logLines;  // one per stop: the hang-up path first, then the end
};
void PrintTo(const RunawayCase& c, std::ostream* os) { *os << c.name; }

class RunawayLoop : public RunawayE2e, public ::testing::WithParamInterface<RunawayCase> {};

// The caller is still there: the loop is the project's business. Once the caller has hung up
// nobody can hear it any more, and the line comes free.
TEST_P(RunawayLoop, TheCallersHangUpEndsALoopOfElementsThatNeverWait) {
    Setting("maxelementsafterhangup", "2000");
    WriteProject("spin/spin.trx", LoopingProject(GetParam().hangUpElement));
    Number(1, "200", "spin\\spin.trx", {{"waittime", "0"}});
    TTavrixService::tOptions o;
    o.Admin = &status_;
    TTavrixService& e = StartEngineThread(o);
    auto onEngine = [&](auto fn) {
        decltype(fn()) r{};
        OnEngine([&] { r = fn(); });
        return r;
    };
    ASSERT_TRUE(Eventually([&] { return onEngine([&] { return e.LinesEnabled; }); }));
    const int call = Offer("200");
    ASSERT_GE(call, 0);
    ASSERT_TRUE(Eventually([&] { return onEngine([&] { return e.Lines[0].IntValue("Runs"); }) > 5000; }))
        << status_.All();
    EXPECT_EQ(LogLinesWith("elements without a wait since the caller hung up"), 0u);
    ASSERT_TRUE(Sim().Hangup(call));
    ASSERT_TRUE(Eventually([&] {
        return onEngine([&] { return e.Lines[0].ProjectState() == psIdle && e.Lines[0].LineState() == lsIdle; });
    })) << status_.All();
    EXPECT_EQ(LogLinesWith("spin.trx stopped after 2000 elements without a wait since the caller hung up"),
              GetParam().logLines);
    EXPECT_EQ(onEngine([&] { return e.TotalCalls; }), 1);
}

INSTANTIATE_TEST_SUITE_P(Table, RunawayLoop,
                         ::testing::Values(RunawayCase{"WithoutHangUpElement", false, 1},
                                           RunawayCase{"HangUpPathLoopsToo", true, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavrix::service::test
