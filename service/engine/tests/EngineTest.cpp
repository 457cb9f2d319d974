// The engine on the library stand-in and a manual clock: construction cases, the countdown,
// the message dispatch, reloading, the stop and the watchdog.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <thread>
#include <stdexcept>

#include "ServiceFixture.h"
#include "moRas.h"
#include "txElementsDll.h"
#include "txLinePreparation.h"

namespace tavrix::service::test {
namespace {

namespace rt = tavrix::runtime;

// A line whose states the test sets and whose calls it counts.
class ProbeLine : public tLine {
public:
    using tLine::tLine;
    // The state getters read plain fields, so a test puts a line into a state by assignment and
    // the engine sees it at its next look. No call has to be simulated for that.
    tLineState LineState() const override { return lineState; }
    tProjectState ProjectState() const override { return projectState; }
    void HandleEvent(uint16_t code) override {
        // Throws before the event is recorded, so a failing event leaves `events` unchanged and a
        // test can tell a taken event from one that broke off.
        if (throwOnEvent) throw std::runtime_error("line failed");
        events.push_back(code);
    }
    void ExecuteNextElement(intptr_t p) override { nextElements.push_back(p); }
    // Forced and regular ticks are counted apart: the clock drives the regular ones, while a
    // posted TAVRIXMSG of kind 7 is expected to arrive as a forced one.
    void TimerTick(bool forced) override { (forced ? forcedTicks : ticks)++; }
    // An aborted line goes to psAborted, not to psIdle, so a stop still has to wait for it. The
    // test decides when the call ends by setting psIdle itself, or never does to play a line that
    // hangs.
    void Abort() override {
        ++aborts;
        projectState = psAborted;
    }
    // Flattens an event into one string so that a whole sequence can be compared at once. The
    // order is value, text, user, source, id: value 7 with text "zwei", no sender and id 0 becomes
    // "EVONCE(7,zwei,,,0)".
    int32_t LineEvent(const std::string& name, int32_t value, const std::string& text, const std::string& user,
                      const std::string& source, int32_t id) override {
        raised.push_back(name + "(" + std::to_string(value) + "," + text + "," + user + "," + source + "," +
                         std::to_string(id) + ")");
        return 0;
    }
    std::vector<std::string> raised;
    tLineState lineState = lsIdle;
    tProjectState projectState = psIdle;
    bool throwOnEvent = false;
    std::vector<uint16_t> events;
    std::vector<intptr_t> nextElements;
    int ticks = 0, forcedTicks = 0, aborts = 0;
};

class EngineCase : public ServiceFixture {
protected:
    TTavrixService& CreateProbed(bool asService = false) {
        TTavrixService::tOptions o;
        o.RunningAsService = asService;
        // The engine makes its lines through this factory, which is what lets the tests put
        // ProbeLines in their place without a change to the engine.
        o.MakeLine = [](int32_t i, const platform::Clock& c) { return std::make_unique<ProbeLine>(i, c); };
        o.OnShutdown = [this] { ++shutdowns_; };
        return CreateEngine(std::move(o));
    }
    ProbeLine& Line(int i) { return static_cast<ProbeLine&>(engine_->Lines[i]); }
    // Hides the fixture's function of the same name. This one returns the history of listen calls
    // in the order they were made, not the present mask of a line: enabling two lines and
    // disabling them again leaves entries from both steps, with the zeros last.
    std::vector<uint32_t> ListenMasks() {
        std::vector<uint32_t> masks;
        for (const auto& c : FakeCalls("ZELO32_ON_CONNECT2")) masks.push_back(static_cast<uint32_t>(c.ints[0]));
        return masks;
    }
    int shutdowns_ = 0;
};

// The two masks differ in one bit: 0x40000007 for voice alone, and 0x4000000F, which adds 0x08,
// when the number also takes data calls.
struct CountdownCase {
    bool alsoData;
    uint32_t mask;
};
void PrintTo(const CountdownCase& c, std::ostream* os) { *os << (c.alsoData ? "alsodata" : "voice"); }
class EngineCountdown : public EngineCase, public ::testing::WithParamInterface<CountdownCase> {};

// Two controllers with two channels make four lines. The countdown of 4 reports 3, 2, 1 and 0, and
// the tick that reports 0 is also the one that loads the projects and makes the lines listen.
TEST_P(EngineCountdown, CountsDownThenLoadsTheProjectsAndListensOnEveryLine) {
    UseFakeLibrary(2, 2);
    Setting("controllers", "2");
    Setting("countdown", "4");
    WriteProject("demo/demo.trx", MinimalProject("demo"));
    // The project is named with a backslash and relative to the data folder, while `WriteProject`
    // above wrote the file with a forward slash. The loader has to bring the two together.
    Number(1, "100", "demo\\demo.trx", {{"alsodata", GetParam().alsoData ? "1" : "0"}});
    TTavrixService& e = CreateEngine();
    ASSERT_EQ(e.Lines.Count(), 4);
    // Stops one tick short of the end, so that loading or listening too early is caught. At this
    // point 3, 2 and 1 have been counted and nothing may have been loaded yet.
    Tick(3);
    EXPECT_TRUE(ListenMasks().empty());
    EXPECT_FALSE(e.Numbers[0].Loaded);
    Tick(1);
    EXPECT_EQ(admin_.countdowns, (std::vector<int32_t>{3, 2, 1, 0}));
    EXPECT_TRUE(e.Numbers[0].Loaded);
    EXPECT_EQ(e.Numbers[0].Settings.name, "demo");
    EXPECT_TRUE(e.LinesEnabled);
    // One listen call for each of the four lines. A second call for a line, even with the right
    // mask, would make the list longer and fail the comparison.
    EXPECT_EQ(ListenMasks(), std::vector<uint32_t>(4, GetParam().mask));
    Tick(2);  // the countdown is over: nothing more reported
    EXPECT_EQ(admin_.countdowns.size(), 4u);
}
INSTANTIATE_TEST_SUITE_P(Masks, EngineCountdown,
                         ::testing::Values(CountdownCase{false, 0x40000007},
                                           CountdownCase{true, 0x4000000F}));

// The HTTP element refuses its dial-up actions (555) unless dial-up is available; the service's
// start binds what the machine's setting names, and its end lets go of it.
TEST_F(EngineCase, TheStartBindsDialUpAsTheMachineSettingNamesIt) {
    // The entry without a setting has to come first: the loop has no step that removes a setting,
    // so a value written by one pass could still be there in the next.
    const struct {
        const char* backend;  // nullptr: no setting
        bool available;
    } cases[] = {{nullptr, false}, {"pppd", true}, {"winras", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.backend ? c.backend : "none");
        UseFakeLibrary(1, 1);
        if (c.backend) RegText("Software\\Morvane\\Tavrix\\DialUp", "Backend", c.backend);
        CreateProbed();
        EXPECT_EQ(rt::RasAvailable(), c.available);
        StopEngine();
        // Says something just for "pppd", the one case that was available before the stop. It
        // shows that the binding ends with the engine and is not left over for the next pass.
        EXPECT_FALSE(rt::RasAvailable());
    }
}

// A countdown of 0 means off, not "due at once": five ticks report no number and no line listens.
// The lines then come up by an explicit `EnableLines`.
TEST_F(EngineCase, CountdownZeroNeverEnablesTheLinesByItself) {
    UseFakeLibrary(1, 2);
    Setting("countdown", "0");
    TTavrixService& e = CreateEngine();
    Tick(5);
    EXPECT_TRUE(admin_.countdowns.empty());
    EXPECT_TRUE(ListenMasks().empty());
    e.EnableLines(true);
    EXPECT_EQ(ListenMasks(), std::vector<uint32_t>(2, 0x40000007u));
    e.EnableLines(false);
    // Disabling is also a listen call, with mask 0. The last recorded mask is therefore the one
    // that tells whether the lines were switched off.
    EXPECT_EQ(ListenMasks().back(), 0u);
    EXPECT_FALSE(e.LinesEnabled);
}

// Two controllers with two channels need four log windows, but two are stored. Windows 0 and 1
// keep what is stored, and 2 and 3 are filled in with a second value of 110 + 10 * i, which gives
// 130 and 140 and so staggers them.
TEST_F(EngineCase, LinesBeyondTheStoredLogWindowsGetDefaultWindows) {
    UseFakeLibrary(2, 2);
    Setting("controllers", "2");
    Setting("protwindowcount", "2");
    Setting("protwindow1\\left", "7");
    CreateEngine();
    const tServiceConfig& cfg = ServiceConfig();
    EXPECT_EQ(cfg.LogWindowCount, 4);
    EXPECT_EQ(cfg.LogWindows[1].left, 7);  // stored geometry stays
    for (int i : {2, 3})
        EXPECT_EQ(cfg.LogWindows[i], (ProtFormRec{0, 110 + 10 * i, 500, 100, false})) << i;
}

// The settings name one controller with two channels, while the library reports two controllers
// with one channel. The library wins: the count becomes 2, controller 1 is cut to one channel, the
// correction is flagged in `ControllersChanged` and the new count is written back to the settings.
TEST_F(EngineCase, ControllersAndChannelsAreFittedToWhatTheLibraryReports) {
    UseFakeLibrary(2, 1);
    Setting("controllers", "1");
    Setting("controller1\\used_bchannels", "2");
    Setting("controller1\\string", "abcdefghijkl");
    Setting("UseASR", "1");
    Setting("UseTTS", "-1");
    TTavrixService& e = CreateEngine();
    EXPECT_TRUE(e.ControllersChanged);
    EXPECT_TRUE(ServiceConfig().StartUp.ControllersChanged);
    EXPECT_EQ(ServiceConfig().ControllerCount, 2);
    EXPECT_EQ(ServiceConfig().ControllerTable[0].used_bchannels, 1);
    // Read from the stored settings and not from the engine, because the corrected count must also
    // be what the next start finds.
    EXPECT_EQ(rt::ReadRegString("\\TavrixServer\\controllers", ""), "2");
    ASSERT_EQ(e.Lines.Count(), 2);
    EXPECT_EQ(e.Lines[0].Controller, 1);
    EXPECT_EQ(e.Lines[1].Controller, 2);
    // The controller's string is cut to eight characters before it becomes the prefix:
    // "abcdefghijkl" gives "abcdefgh".
    EXPECT_EQ(e.Lines[0].ControllerPrefix, "abcdefgh");
    // The setting 1 gives one recognition slot. The -1 for text-to-speech gives two, which is the
    // number of lines in this setup.
    EXPECT_EQ(e.FreeAsrSlots, 1);
    EXPECT_EQ(e.FreeTtsSlots, 2);
    const auto init = FakeCalls("ZELO32_INIT");
    ASSERT_EQ(init.size(), 1u);
    EXPECT_EQ(init[0].ints, (std::vector<int64_t>{2, 1, 1, 1, 2}));
    EXPECT_EQ(init[0].texts[0], "tavrix");
    EXPECT_NE(init[0].texts[1].find("/BuildNo:"), std::string::npos);
    EXPECT_EQ(e.Lines[0].LastStatus, e.Text(14));
}

// A line whose registration fails is kept with handle -1 and not dropped, so its status can show
// the reason and the engine's tick can try again without building the lines anew.
TEST_F(EngineCase, RegistrationFailureIsTheLinesStatusAndTheTickTriesAgain) {
    Setting("countdown", "0");
    FakeZelo32& fake = UseFakeLibrary(1, 1);
    fake.registerResult = 0x1004;
    TTavrixService& e = CreateEngine();
    ASSERT_EQ(e.Lines.Count(), 1);
    EXPECT_EQ(e.Lines[0].Handle, -1);
    // The library's result is appended in hexadecimal without a prefix: 0x1004 is shown as ":
    // 1004" after text 308.
    EXPECT_EQ(e.Lines[0].LastStatus, e.Text(308) + ": 1004");
    EXPECT_EQ(e.LinesNotListening(0), 1);
    Tick(2);  // an attempt that fails again: the pause doubles
    EXPECT_EQ(e.Lines[0].Handle, -1);
    // The controller comes up later.
    fake.registerResult = 0;
    // The pause before the next attempt has grown, so one tick need not be enough. The limit of
    // four keeps a line that never registers from hanging the test; the checks below then fail
    // instead.
    for (int i = 0; i < 4 && e.Lines[0].Handle <= 0; ++i) Tick(1);
    EXPECT_GT(e.Lines[0].Handle, 0);
    EXPECT_EQ(e.LinesNotListening(0), 0);
    EXPECT_EQ(e.Lines[0].LastStatus, e.Text(14));
}

// A non-zero answer from the library's version check ends the start-up before any registration: no
// lines are made, no ZELO32_REGISTER call is recorded, and the operator gets text 1212.
TEST_F(EngineCase, VersionCanRunRefusingLeavesNoLines) {
    UseFakeLibrary(1, 2).canRunResult = 51;
    TTavrixService& e = CreateEngine();
    EXPECT_EQ(e.Lines.Count(), 0);
    EXPECT_TRUE(FakeCalls("ZELO32_REGISTER").empty());
    EXPECT_TRUE(admin_.HasMessage(e.Text(1212)));
    // Guards the check above, which would say little if text 1212 were blank in the language file.
    EXPECT_FALSE(e.Text(1212).empty());
}

// `text` is the number of the language text the operator should see, and `code` is the four-digit
// hexadecimal error that follows it directly. `text` also selects the failure the test sets up.
struct BindCase {
    const char* name;
    int text;
    const char* code;
};
void PrintTo(const BindCase& c, std::ostream* os) { *os << c.name; }
class EngineBindFailure : public EngineCase, public ::testing::WithParamInterface<BindCase> {};

TEST_P(EngineBindFailure, IsReportedAndTheTcpServerStillStarts) {
    if (GetParam().text == 11) {
        MapLibrary(dir_ + "/missing/libzelo32.so");
    } else {
        UseFakeLibrary(1, 2).countResult = 7;
    }
    // The TCP server is expected further down, and this setting has to be written before the
    // engine is created.
    Setting("popup\\activatepopup", "1");
    TTavrixService& e = CreateEngine();
    EXPECT_EQ(e.Lines.Count(), 0);
    EXPECT_TRUE(admin_.HasMessage(e.Text(GetParam().text) + GetParam().code));
    EXPECT_EQ(tcp_.port, 6868);
    // `rfind` with position 0 can match at the start alone, so this is a prefix test; what follows
    // the bracket is left open.
    EXPECT_EQ(tcp_.greeting.rfind("Tavrix III (", 0), 0u);
    EXPECT_TRUE(e.TcpServer != nullptr);
    EXPECT_TRUE(e.Initialized);
}
INSTANTIATE_TEST_SUITE_P(Cases, EngineBindFailure,
                         ::testing::Values(BindCase{"NotLoadable", 11, "007E"},
                                           BindCase{"NoControllers", 12, "0007"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Started before its driver: the configured lines wait, binding is tried again after 1, 2,
// 4, ... s, and the start-up steps it skipped run once the driver answers.
TEST_F(EngineCase, AServiceStartedBeforeItsDriverBindsAgainWithAGrowingPause) {
    Setting("countdown", "2");
    Setting("controller1\\used_bchannels", "2");
    FakeZelo32& fake = UseFakeLibrary(1, 2);
    // Set before the engine exists so that the very first binding fails. The log shows the value
    // in hexadecimal, as "(1009)".
    fake.countResult = 0x1009;
    TTavrixService& e = CreateEngine();
    EXPECT_EQ(e.Lines.Count(), 0);
    EXPECT_TRUE(e.WaitingForDriver());
    EXPECT_EQ(e.LinesNotListening(0), 2);
    const auto logged = [&](const std::string& part) {
        for (const std::string& l : RunningLogLines())
            if (l.find(part) != std::string::npos) return true;
        return false;
    };
    EXPECT_TRUE(logged("CAPI driver not answering (1009): lines 1, 2 wait for it, binding again"));
    // Seconds after the start at which the binding is tried: the pause doubles.
    std::vector<int> attempts;
    // Each attempt asks the library for its capabilities, so a second in which the number of
    // ZELO32_GETCAPS calls grows is a second with an attempt. Pauses of 1, 2, 4 and 8 s add up to
    // attempts at 1, 3, 7 and 15.
    for (int second = 1; second <= 16; ++second) {
        const size_t before = FakeCalls("ZELO32_GETCAPS").size();
        Tick(1);
        if (FakeCalls("ZELO32_GETCAPS").size() > before) attempts.push_back(second);
    }
    EXPECT_EQ(attempts, (std::vector<int>{1, 3, 7, 15}));
    EXPECT_TRUE(e.LinesEnabled);  // the countdown ran out meanwhile
    EXPECT_EQ(e.Lines.Count(), 0);

    fake.countResult = 0;
    // The pause after the attempt at second 15 is 16 s, so the next one is due at second 31. The
    // loop above ended at 16, which leaves 15 ticks to go, and the limit of 16 just covers them. A
    // smaller limit would stop before the driver is asked again.
    for (int i = 0; i < 16 && e.WaitingForDriver(); ++i) Tick(1);
    ASSERT_FALSE(e.WaitingForDriver());
    ASSERT_EQ(e.Lines.Count(), 2);
    EXPECT_EQ(e.LineCount, 2);
    EXPECT_EQ(ServiceConfig().LineCount, 2);
    // The two channels in the settings match what the library reports once it answers, so the late
    // binding has nothing to correct.
    EXPECT_FALSE(e.ControllersChanged);
    // Initialisation must follow a successful binding and happen once, however many attempts
    // failed before it.
    EXPECT_EQ(FakeCalls("ZELO32_INIT").size(), 1u);
    // The countdown ran out while there were no lines. They must therefore start listening as soon
    // as they are made, as no later step would enable them.
    EXPECT_EQ(ListenMasks(), (std::vector<uint32_t>{0x40000007, 0x40000007}));
    EXPECT_EQ(e.LinesNotListening(0), 0);
    EXPECT_TRUE(logged("CAPI driver answers: lines 1, 2 registered and listening"));
}

// The pauses run 1, 2, 4, 8, 16 and 32 s, and the next would be 64 but is capped at 60. That puts
// the attempts at 1, 3, 7, 15, 31, 63, then 123 and 183; the following one at 243 lies beyond the
// 240 s watched here.
TEST_F(EngineCase, TheLongestPauseBetweenBindingsIsOneMinute) {
    Setting("countdown", "0");
    UseFakeLibrary(1, 2).countResult = 7;
    CreateEngine();
    std::vector<int> attempts;
    for (int second = 1; second <= 240; ++second) {
        const size_t before = FakeCalls("ZELO32_GETCAPS").size();
        Tick(1);
        if (FakeCalls("ZELO32_GETCAPS").size() > before) attempts.push_back(second);
    }
    EXPECT_EQ(attempts, (std::vector<int>{1, 3, 7, 15, 31, 63, 123, 183}));
}

// An empty `message` means that no message about the file is expected. The cases sit on both sides
// of the limit: 1043 lines are too few and 1044 are enough.
struct LanguageCase {
    int lines;  // -1: no file
    const char* message;
};
void PrintTo(const LanguageCase& c, std::ostream* os) { *os << c.lines << " lines"; }
class EngineLanguage : public EngineCase, public ::testing::WithParamInterface<LanguageCase> {};

TEST_P(EngineLanguage, FileIsCheckedAtStart) {
    UseFakeLibrary(1, 1);
    // The case with -1 lines needs the file to be absent, so any existing copy is removed first;
    // the other cases write their own.
    fs::remove(data_ + "TavrixService.lng");
    if (GetParam().lines >= 0) {
        std::ofstream f(data_ + "TavrixService.lng", std::ios::binary);
        for (int i = 0; i < GetParam().lines; ++i) f << "Text " << i << "\r\n";
    }
    TTavrixService& e = CreateEngine();
    const std::string message = GetParam().message;
    if (message.empty()) {
        EXPECT_FALSE(admin_.HasMessage("TavrixService.lng"));
    } else {
        EXPECT_TRUE(admin_.HasMessage(message));
    }
    // A missing file leaves an empty list, hence 0 for the case with -1. A file that is too short
    // is still taken over in full, with all of its 1043 lines, and neither fault keeps the engine
    // from starting.
    EXPECT_EQ(e.Language.Count(), std::max(0, GetParam().lines));
    EXPECT_TRUE(e.Initialized);
}
INSTANTIATE_TEST_SUITE_P(
    Cases, EngineLanguage,
    ::testing::Values(LanguageCase{1043, "Too few entries in TavrixService.lng"},
                      LanguageCase{1044, ""},
                      LanguageCase{-1, "File not found: TavrixService.lng"}));

// Checks the language file that is delivered, not one made by a test. The line number counted from
// 0 is the number of the text, so text 1220 needs at least 1221 lines.
TEST_F(EngineCase, ShippedLanguageFileHasEveryTextTheServiceReads) {
    std::ifstream f(SERVICE_LANGUAGE_FILE, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string l; rt::ReadTextLine(f, l);) lines.push_back(l);
    // Has to be an ASSERT: the loop below indexes the list directly and would read past its end if
    // the file were shorter.
    ASSERT_GE(lines.size(), 1221u);
    for (int i : {11, 12, 14, 32, 42, 308, 312, 891, 892, 893, 894, 895, 1212, 1220})
        EXPECT_FALSE(lines[static_cast<size_t>(i)].empty()) << i;
    EXPECT_NE(lines[892].find("commisc"), std::string::npos);
}

// Text 894 belongs to the folder removed here, while 893 must stay unsaid, so that the operator is
// not sent to look for the wrong thing.
TEST_F(EngineCase, MissingCommonFolderIsASystemMessage) {
    UseFakeLibrary(1, 1);
    fs::remove(data_ + "comsff");
    TTavrixService& e = CreateEngine();
    EXPECT_TRUE(admin_.HasMessage(e.Text(894)));
    EXPECT_FALSE(admin_.HasMessage(e.Text(893)));
    // Takes the first entry off the list of system messages, so this also checks that no other
    // system message was said before this one.
    EXPECT_EQ(rt::SystemMessages().TakeFirst().value_or(""), e.Text(894));
}

TEST_F(EngineCase, DispatchIgnoresWhatNoLineCanTake) {
    UseFakeLibrary(1, 2);
    TTavrixService& e = CreateProbed(false);
    ASSERT_EQ(e.Lines.Count(), 2);
    const int32_t h = e.Lines[1].Handle;
    Line(1).lineState = lsConnected;
    Line(1).projectState = psRunning;
    struct Post {
        uint32_t id;
        uintptr_t w;
        intptr_t l;
    };
    for (const Post& p : {Post{rt::msg::ZELO32MSG, 2, 0x7777},        // no line has it
                          Post{rt::msg::TAVRIX_NEXTELEMENT, 1, 5},    // line 1 is idle
                          Post{rt::msg::TAVRIX_NEXTELEMENT, 3, 5},    // no line 3
                          Post{rt::msg::TAVRIX_NEXTELEMENT, 0, 5},    // no line 0
                          Post{rt::msg::TAVRIXMSG, 7, 0},             // line index 0 is idle
                          Post{rt::msg::TAVRIXMSG, 7, 9},             // no line index 9
                          Post{rt::msg::TAVRIXMSG, 99, 0},            // unknown kind
                          Post{rt::msg::TAVRIX_SHUTDOWN, 0, 0},       // application mode
                          Post{rt::msg::ZELO32MSG, 6, h},             // taken by line 2
                          Post{rt::msg::TAVRIX_NEXTELEMENT, 0x10002, 5},
                          Post{rt::msg::TAVRIXMSG, 7, 1}})
        loop_->post(p.id, p.w, p.l);
    loop_->RunUntilIdle();
    EXPECT_TRUE(Line(0).events.empty());
    EXPECT_TRUE(Line(0).nextElements.empty());
    EXPECT_EQ(Line(0).forcedTicks, 0);
    // A shutdown message takes effect when the engine runs as a service. In application mode it
    // must not reach `OnShutdown`.
    EXPECT_EQ(shutdowns_, 0);
    EXPECT_EQ(Line(1).events, std::vector<uint16_t>{6});
    EXPECT_EQ(Line(1).nextElements, std::vector<intptr_t>{5});
    EXPECT_EQ(Line(1).forcedTicks, 1);
}

// The first message makes the line throw, and the second, already waiting behind it, must still be
// delivered. The exception's text has to appear in the exception log, so the failure is not lost.
TEST_F(EngineCase, ExceptionInAMessageIsReportedAndTheLoopGoesOn) {
    UseFakeLibrary(1, 1);
    TTavrixService& e = CreateProbed();
    Line(0).throwOnEvent = true;
    loop_->post(rt::msg::ZELO32MSG, 1, e.Lines[0].Handle);
    loop_->post(rt::msg::TAVRIX_NEXTELEMENT, 1, 3);
    // Set after the posts but before the loop runs, which is early enough: the state is looked at
    // when a message is dispatched, not when it is posted. An idle line would ignore the
    // next-element message.
    Line(0).lineState = lsConnected;
    loop_->RunUntilIdle();
    EXPECT_EQ(Line(0).nextElements, std::vector<intptr_t>{3});
    std::ifstream f(rt::ExceptionLogFile());
    std::string text((std::istreambuf_iterator<char>(f)), {});
    EXPECT_NE(text.find("line failed"), std::string::npos);
}

// The tick reaches idle lines too, but event timers run just on a line that is busy. Line index 0
// gets its seven ticks and still keeps its timer.
TEST_F(EngineCase, TickDrivesEveryLineAndItsEventTimers) {
    UseFakeLibrary(1, 2);
    Setting("countdown", "0");
    CreateProbed();
    Line(1).projectState = psRunning;
    // Would be due after one tick if it ran. After seven ticks it is still in the list and has
    // raised nothing.
    Line(0).EventTimers.SetTimer("t", "evIdle", 1, false, "", 0);  // idle line: not counted
    const struct {
        const char* name;
        const char* event;
        int32_t ticks;
        bool repeat;
        const char* text;
        int32_t value;
    } timers[] = {{"once", "EVONCE", 2, false, "zwei", 7}, {"again", "EVAGAIN", 3, true, "", -1}};
    for (const auto& t : timers) Line(1).EventTimers.SetTimer(t.name, t.event, t.ticks, t.repeat, t.text, t.value);
    // Seven ticks hold one run of the 2 s timer and two of the 3 s timer, at 3 and 6, so three
    // events are raised, in the order of their times.
    Tick(7);
    EXPECT_EQ(Line(0).ticks, 7);
    EXPECT_EQ(Line(1).ticks, 7);
    EXPECT_EQ(Line(0).EventTimers.Count(), 1);
    EXPECT_TRUE(Line(0).raised.empty());
    // The one-shot timer at 2 s, the repeating one every 3 s; each raises its event with its
    // value and text and no sender.
    EXPECT_EQ(Line(1).raised, (std::vector<std::string>{"EVONCE(7,zwei,,,0)", "EVAGAIN(-1,,,,0)", "EVAGAIN(-1,,,,0)"}));
    EXPECT_EQ(Line(1).EventTimers.Count(), 1);  // only the repeating one is left
}

TEST_F(EngineCase, DemoProjectLoads) {
    UseFakeLibrary(1, 1);
    Setting("countdown", "1");
    fs::create_directories(data_ + "demo");
    fs::copy_file(DEMO_PROJECT_FILE, data_ + "demo/demo.trx");
    Number(1, "100", "demo\\demo.trx");
    TTavrixService& e = CreateEngine();
    Tick(1);
    // Shows the latest message when the load fails, since that is most likely where the loader
    // named the reason.
    ASSERT_TRUE(e.Numbers[0].Loaded) << (admin_.messages.empty() ? "" : admin_.messages.back());
    EXPECT_EQ(e.Numbers[0].Settings.ElementCount, 7);
    EXPECT_EQ(e.Numbers[0].Settings.name, "demo");
}

// A broken project takes its own number out of service and nothing else: the lines stay enabled
// and the other number is loaded anew. Each fault is reported once per reload, not once per place
// that notices it.
TEST_F(EngineCase, ReloadWithABadProjectKeepsTheLinesAnsweringCalls) {
    UseFakeLibrary(1, 2);
    Setting("countdown", "1");
    WriteProject("a/a.trx", MinimalProject("a"));
    WriteProject("b/b.trx", MinimalProject("b"));
    Number(1, "100", "a\\a.trx");
    Number(2, "200", "b\\b.trx");
    TTavrixService& e = CreateEngine();
    Tick(1);
    ASSERT_TRUE(e.LinesEnabled);
    ASSERT_TRUE(e.Numbers[0].Loaded && e.Numbers[1].Loaded);
    WriteProject("a/a.trx", "not a project\r\n");
    const size_t before = admin_.messages.size();
    // TAVRIXMSG of kind 1 asks for a reload. The files are read on another thread and the results
    // are taken over by the engine's loop, so the test has to keep the loop turning until
    // `ProjectsReading` is false before it looks at the numbers.
    loop_->post(rt::msg::TAVRIXMSG, 1, 0);
    ASSERT_TRUE(Pump([&] { return !e.ProjectsReading; }));  // the reader's projects taken over
    EXPECT_TRUE(e.LinesEnabled);
    EXPECT_FALSE(e.Numbers[0].Loaded);
    EXPECT_TRUE(e.Numbers[1].Loaded);
    // The loader's text, once: in the messages and in the running log.
    ASSERT_EQ(admin_.messages.size(), before + 1);
    const std::string formatError = admin_.messages.back();
    EXPECT_NE(formatError.find("a, "), std::string::npos) << formatError;
    const auto log = RunningLogLines();
    // The same text must be found once in the running log as well. Two entries would mean that
    // both the loader and its caller had written it.
    EXPECT_EQ(std::count(log.begin(), log.end(), formatError), 1);
    // A file that is gone is reported once too, and the broken one again once.
    fs::remove(data_ + "b/b.trx");
    loop_->post(rt::msg::TAVRIXMSG, 1, 0);
    ASSERT_TRUE(Pump([&] { return !e.ProjectsReading; }));  // the reader's projects taken over
    EXPECT_FALSE(e.Numbers[1].Loaded);
    // One message came from the first reload and two from this one: the format error of number 1
    // again, then the missing file of number 2, in the order of the numbers. Together that makes
    // `before` + 3.
    ASSERT_EQ(admin_.messages.size(), before + 3);
    EXPECT_EQ(admin_.messages[before + 1], formatError);
    EXPECT_NE(admin_.messages[before + 2].find("b.trx"), std::string::npos) << admin_.messages[before + 2];
}

// A loader that counts what it reads (on the reload's own thread).
class CountingLoader : public tProjectLoader {
public:
    // Counts before it loads, so an attempt that fails or throws is counted too. The counter is
    // atomic because the reload's thread raises it while the test reads it.
    bool Load(tRufnummerObj& entry, tProjectServices& services, std::string& error) override {
        ++loads;
        return tProjectLoader::Load(entry, services, error);
    }
    std::atomic<int> loads{0};
};

// Two reloads asked for at once are read one after the other, the second in full; the
// global-variable file the running calls share stays one list, which takes what the file holds
// now, constants keeping their first value.
TEST_F(EngineCase, AReloadAskedForWhileOneReadsFollowsItAndTheSharedGlobalsStayOneList) {
    UseFakeLibrary(1, 1);
    Setting("countdown", "1");
    // Puts a line naming the shared variable file behind the name of the start element. The 14 is
    // the length of the text being replaced: twelve characters of name='Start' and the two of the
    // line end.
    const auto withGlobals = [](const std::string& name) {
        std::string text = MinimalProject(name);
        text.replace(text.find("name='Start'\r\n"), 14, "name='Start'\r\nglobalvarfile = 'gemeinsam'\r\n");
        return text;
    };
    WriteProject("a/a.trx", withGlobals("a"));
    WriteProject("b/b.trx", withGlobals("b"));
    WriteProject("comglobs/GEMEINSAM.GLO", "Zaehler '5'\r\nFest '1' CONST\r\n");
    Number(1, "100", "a\\a.trx");
    Number(2, "200", "b\\b.trx");
    CountingLoader loader;
    TTavrixService::tOptions o;
    // The engine is handed a pointer to the test's loader, through which both the load at the
    // start and the reloads go, so `loader` counts them together.
    o.Loader = &loader;
    TTavrixService& e = CreateEngine(std::move(o));
    Tick(1);
    ASSERT_TRUE(e.Numbers[0].Loaded && e.Numbers[1].Loaded);
    ASSERT_EQ(loader.loads, 2);
    // Calls hold pointers into this list, so a reload has to update the object in place. The
    // address is remembered here and compared after the reload.
    tGlobaleVariablenObj* const shared = e.Numbers[0].Projekt->GlobalVarObj;
    ASSERT_NE(shared, nullptr);
    ASSERT_EQ(e.Numbers[1].Projekt->GlobalVarObj, shared);

    // Covers the three things a changed file can bring: a new value for a variable, a new value
    // for a constant, and a name that was not there before.
    WriteProject("comglobs/GEMEINSAM.GLO", "Zaehler '7'\r\nFest '2' CONST\r\nNeu '3'\r\n");
    loop_->post(rt::msg::TAVRIXMSG, 1, 0);
    loop_->post(rt::msg::TAVRIXMSG, 1, 0);
    ASSERT_TRUE(Pump([&] { return !e.ProjectsReading; }));
    // Two numbers were loaded at the start and twice more by the two reloads: 2 + 2 + 2 = 6. A sum
    // of 4 would mean that the second request was swallowed by the first, and a change made to the
    // files in between could then be missed.
    EXPECT_EQ(loader.loads, 6);
    EXPECT_TRUE(e.Numbers[0].Loaded && e.Numbers[1].Loaded);
    for (const tRufnummerObj& n : e.Numbers) {
        EXPECT_EQ(n.Projekt->GlobalVarObj, shared);
        EXPECT_EQ(n.Projekt->GlobalVars, &shared->Variables);
    }
    EXPECT_EQ(e.ProjectServices.GlobalVarFiles.Count(), 1);
    // Returns -1 for a variable that is missing or not an integer. None of the expected values is
    // -1, so such a case cannot pass for a right one.
    const auto value = [&](const char* name) {
        const rt::tIntVar* v = rt::AsIntVar(shared->Variables.FindVar(name));
        return v ? v->Value : -1;
    };
    // The variable follows the file from 5 to 7, the constant keeps 1 although the file now says
    // 2, and the new name is added with 3.
    EXPECT_EQ(value("Zaehler"), 7);
    EXPECT_EQ(value("Fest"), 1);
    EXPECT_EQ(value("Neu"), 3);
}

// A loader that, once held, makes the reload's reader wait after each entry it read until the
// test lets it go: the reader stands between its read and the engine's hand-over. Loads on the
// engine's own thread (the test's) are never held.
class HeldLoader : public tProjectLoader {
public:
    bool Load(tRufnummerObj& entry, tProjectServices& services, std::string& error) override {
        // Loads first and waits afterwards, without the mutex held during the read. When the wait
        // begins, the entry already carries what was in the file, which is the moment the tests
        // want to change something behind the reader's back.
        const bool loaded = tProjectLoader::Load(entry, services, error);
        // Holding the engine's own thread would block the test itself, since nobody would be left
        // to call `Hold(false)`.
        if (std::this_thread::get_id() == engine_) return loaded;
        std::unique_lock lock(mutex_);
        if (!only_.empty() && entry.Settings.project != only_) return loaded;
        // Counts the reads that pass the two checks above, whether or not they are held
        // afterwards. The increment is announced before the wait, so a test waiting for the read
        // wakes while the reader stands still.
        ++reads_;
        changed_.notify_all();
        // The wait gives up the mutex, so `Hold`, `Reads` and further loads can go on meanwhile.
        // Several threads may stand here at once, and one `Hold(false)` lets them all go.
        changed_.wait(lock, [&] { return !held_; });
        return loaded;
    }
    // Only the loads of this project file are held.
    void HoldOnly(const std::string& project) {
        const std::lock_guard lock(mutex_);
        only_ = project;
    }
    void Hold(bool held) {
        const std::lock_guard lock(mutex_);
        held_ = held;
        changed_.notify_all();
    }
    int Reads() {
        const std::lock_guard lock(mutex_);
        return reads_;
    }
    // The 30 s are there to turn a read that never comes into a failed check instead of a test
    // that hangs.
    [[nodiscard]] bool WaitForReads(int count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return reads_ >= count; });
    }
    // Asks the engine for a reload; true once its reader has read an entry and waits.
    [[nodiscard]] bool ReloadHeld(rt::EngineLoop& loop) {
        // The hold and the old count are both set before the reload is asked for. The other way
        // round, the reader could run through unheld, or its read could already be part of
        // `before` and be waited for in vain.
        Hold(true);
        const int before = Reads();
        loop.post(rt::msg::TAVRIXMSG, 1, 0);
        loop.RunUntilIdle();
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return reads_ > before; });
    }

private:
    // Taken when the loader is constructed, so the object has to be made on the thread that runs
    // the engine, as the tests do by declaring it in their body.
    const std::thread::id engine_ = std::this_thread::get_id();
    std::mutex mutex_;
    std::condition_variable changed_;
    int reads_ = 0;
    bool held_ = false;
    std::string only_;
};

// The system messages said since the last call; the list is emptied.
std::vector<std::string> TakeMessages() {
    // Emptying the list lets a test separate phases: what the start said is taken away before the
    // reload, so the next call returns just what was said since.
    std::vector<std::string> taken;
    while (auto m = rt::SystemMessages().TakeFirst()) taken.push_back(std::move(*m));
    return taken;
}

// Counts the messages that contain the text; a message that contains it twice still counts once.
int CountWith(const std::vector<std::string>& messages, const std::string& text) {
    return static_cast<int>(std::count_if(messages.begin(), messages.end(),
                                          [&](const std::string& m) { return m.find(text) != std::string::npos; }));
}

// A call that ends while a reload reads saves the global variables it changed; the hand-over
// keeps them rather than putting back the older values the reader found in the file, and the
// file ends with the call's values too.
TEST_F(EngineCase, GlobalsSavedWhileAReloadReadsKeepTheCallsValues) {
    UseFakeLibrary(1, 1);
    Setting("countdown", "1");
    std::string project = MinimalProject("a");
    project.replace(project.find("name='Start'\r\n"), 14, "name='Start'\r\nglobalvarfile = 'gemeinsam'\r\n");
    WriteProject("a/a.trx", project);
    WriteProject("comglobs/GEMEINSAM.GLO", "Zaehler '5'\r\n");
    Number(1, "100", "a\\a.trx");
    HeldLoader loader;
    TTavrixService::tOptions o;
    o.Loader = &loader;
    TTavrixService& e = CreateEngine(std::move(o));
    Tick(1);
    ASSERT_TRUE(e.Numbers[0].Loaded);
    tGlobaleVariablenObj* const shared = e.Numbers[0].Projekt->GlobalVarObj;
    ASSERT_NE(shared, nullptr);

    // From here on the reader has the 5 from the file in hand and waits, so the change below is
    // newer than what it is about to deliver.
    ASSERT_TRUE(loader.ReloadHeld(*loop_));
    // What a call's end does: its change to the shared list, then the list handed to the writer.
    rt::tIntVar* const counter = rt::AsIntVar(shared->Variables.FindVar("Zaehler"));
    ASSERT_NE(counter, nullptr);
    // 6 is neither the old value nor anything the file holds at this time, so finding it
    // afterwards proves that the call's change survived.
    counter->Value = 6;
    const std::string glo = data_ + "comglobs/GEMEINSAM.GLO";
    rt::SaveVarFileLater(glo, shared->Variables, "globals: ");
    loader.Hold(false);
    ASSERT_TRUE(Pump([&] { return !e.ProjectsReading; }));

    EXPECT_EQ(e.Numbers[0].Projekt->GlobalVarObj, shared);
    // Putting the reader's result over the list would bring back 5 and lose the call's change,
    // although the call had ended properly.
    EXPECT_EQ(rt::AsIntVar(shared->Variables.FindVar("Zaehler"))->Value, 6);
    // The file is written by a thread of its own. Reading it before that save is done could still
    // show the old content.
    rt::WaitForVarFileSaves(glo);
    std::ifstream in(glo, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("'6'"), std::string::npos) << text;
}

// A library the projects' servers load at the start stays the one the service holds across
// reloads: loaded once, and a name that failed stays failed.
TEST_F(EngineCase, ServerLibrariesAreLoadedOnceAcrossReloads) {
    UseFakeLibrary(1, 1);
    Setting("countdown", "1");
    // Maps the name used in the project to a real test library. NOPE.DLL deliberately gets no
    // entry yet, so that its first load fails.
    RegText("Software\\Morvane\\Tavrix\\Libraries", "X.DLL", DLL_TESTLIB_PATH);
    WriteProject("d/d.trx", "voice_version='III/338'\r\nproject 'd'\r\n\r\n"
                            "element 1 of start_type\r\nname='Start'\r\ngoto 2\r\ndll_server_start\r\nend\r\n\r\n"
                            "element 2 of dll_type\r\nname='Call'\r\ndllname = 'X.DLL'\r\nend\r\n\r\n"
                            "element 3 of dll_type\r\nname='Missing'\r\ndllname = 'NOPE.DLL'\r\nend\r\n\r\n"
                            "end_project\r\n\r\n");
    Number(1, "100", "d\\d.trx");
    TTavrixService& e = CreateEngine();
    Tick(1);
    ASSERT_TRUE(e.Numbers[0].Loaded);
    // Collects the library pointer of each DLL element in the project's order, with nullptr for
    // one that could not be loaded. Comparing the pointers shows whether the elements still use
    // the same loaded library after a reload.
    const auto modules = [&] {
        std::vector<const platform::SharedLibrary*> found;
        e.Numbers[0].Projekt->ForEachElement([&](const tElement& el) {
            if (const auto* d = dynamic_cast<const tDLLElement*>(&el)) found.push_back(d->Module);
        });
        return found;
    };
    const std::vector<const platform::SharedLibrary*> first = modules();
    ASSERT_EQ(first.size(), 2u);
    ASSERT_NE(first[0], nullptr);
    EXPECT_EQ(first[1], nullptr);
    // Were the failed name tried again, it would now load.
    RegText("Software\\Morvane\\Tavrix\\Libraries", "NOPE.DLL", DLL_TESTLIB_PATH);
    for (int i = 0; i < 2; ++i) {
        loop_->post(rt::msg::TAVRIXMSG, 1, 0);
        ASSERT_TRUE(Pump([&] { return !e.ProjectsReading; }));
    }
    // The first pointer is unchanged, so the library was not loaded a second time, and the second
    // is still null although its name could now be resolved. A library's server thus keeps running
    // undisturbed while projects are read again.
    EXPECT_EQ(modules(), first);
    // The name that failed keeps an entry of its own, which is how a reload knows not to try it
    // again: X.DLL and NOPE.DLL make two.
    EXPECT_EQ(e.ProjectServices.ServerDlls.Count(), 2);
}

// A number edited while a reload reads keeps what its edit loaded: what the reader read for
// it names the old project.
TEST_F(EngineCase, ANumberEditedWhileAReloadReadsKeepsItsEdit) {
    UseFakeLibrary(1, 1);
    Setting("countdown", "1");
    WriteProject("a/a.trx", MinimalProject("a"));
    WriteProject("c/c.trx", MinimalProject("c"));
    Number(1, "100", "a\\a.trx");
    HeldLoader loader;
    TTavrixService::tOptions o;
    o.Loader = &loader;
    TTavrixService& e = CreateEngine(std::move(o));
    Tick(1);
    ASSERT_TRUE(e.Numbers[0].Loaded);
    // The reader has read number 1 with the old project a.trx and waits before the hand-over. If
    // its result were applied later without a check, the edit made below would be undone.
    ASSERT_TRUE(loader.ReloadHeld(*loop_));
    ASSERT_TRUE(e.ProjectsReading);
    // As the administration program's edit does: prepared on the engine, read on the
    // request's thread, taken over on the engine.
    ProjektEinstellRec edited = e.Numbers[0].Settings;
    edited.project = "c\\c.trx";
    const auto read = e.PrepareNumberRead(edited);
    std::string error;
    const int before = loader.Reads();
    // Runs on another thread as a request would, so `HeldLoader` holds this read as well. The wait
    // for one more read shows that it has reached the file while the reload is still open.
    auto parsed = std::async(std::launch::async, [&] { return e.ReadPreparedNumber(*read, error); });
    const bool reached = loader.WaitForReads(before + 1);
    // Released before the ASSERT on `reached`: a failing ASSERT leaves the test, and the
    // destructor of the future from `std::async` waits for its thread, which would then be held
    // for good.
    loader.Hold(false);
    ASSERT_TRUE(reached);
    ASSERT_TRUE(parsed.get()) << error;
    // The new settings are put in before the hand-over of what was read, so that the number and
    // its project name the same file.
    e.Numbers[0].Settings = edited;
    ASSERT_TRUE(e.TakeNumberRead(*read, e.Numbers[0]));
    ASSERT_TRUE(Pump([&] { return !e.ProjectsReading; }));
    EXPECT_TRUE(e.Numbers[0].Loaded);
    // The reload has finished by now and still had its copy of a.trx for this number. The edit's
    // c.trx must be what remains.
    EXPECT_EQ(e.Numbers[0].Projekt->FileName, "c\\c.trx");
    EXPECT_EQ(e.Numbers[0].Settings.name, "c");
}

// A reload's reader and an operator's edit load broken projects at the same time: each error
// is said once, whatever the other load reports meanwhile.
TEST_F(EngineCase, LoadErrorsOfAReloadAndAnEditAtOnceAreEachSaidOnce) {
    UseFakeLibrary(1, 1);
    Setting("countdown", "1");
    // The element is never closed, so loading either project fails, and each message names its own
    // project.
    const std::string broken = "element 1 of start_type\r\n  name='Start'\r\n  goto 2\r\n";
    WriteProject("a/a.trx", "voice_version='III/338'\r\nproject 'a'\r\n\r\n" + broken);
    WriteProject("b/b.trx", "voice_version='III/338'\r\nproject 'b'\r\n\r\n" + broken);
    Number(1, "100", "a\\a.trx");
    HeldLoader loader;
    // The reload of a.trx is held while the edit's load of b.trx runs through. That is why the
    // edit can be waited for with `get()` before the hold is lifted.
    loader.HoldOnly("a\\a.trx");
    TTavrixService::tOptions o;
    o.Loader = &loader;
    TTavrixService& e = CreateEngine(std::move(o));
    Tick(1);
    ASSERT_FALSE(e.Numbers[0].Loaded);
    // Takes the message of the first load out of the list, so the counts at the end cover just the
    // reload and the edit.
    EXPECT_EQ(CountWith(TakeMessages(), ": a, "), 1);
    // The reader has said its error and waits before it checks whether it did.
    ASSERT_TRUE(loader.ReloadHeld(*loop_));
    ProjektEinstellRec edited = e.Numbers[0].Settings;
    edited.project = "b\\b.trx";
    const auto read = e.PrepareNumberRead(edited);
    std::string error;
    const bool parsed = std::async(std::launch::async, [&] { return e.ReadPreparedNumber(*read, error); }).get();
    loader.Hold(false);
    EXPECT_FALSE(parsed);
    ASSERT_TRUE(Pump([&] { return !e.ProjectsReading; }));
    const std::vector<std::string> said = TakeMessages();
    // The other load adds its own message between the moment the reader reports its error and the
    // moment it checks whether it has. Judging by the latest message would make it report twice.
    EXPECT_EQ(CountWith(said, ": a, "), 1);
    EXPECT_EQ(CountWith(said, ": b, "), 1);
    // The edit's caller must get the error of its own file, not the one the reload left behind.
    EXPECT_NE(error.find(": b, "), std::string::npos) << error;
}

// The engine ends while a reload reads: the reader is waited for and its result dropped.
TEST_F(EngineCase, AnEngineThatEndsWhileAReloadReadsEndsCleanly) {
    UseFakeLibrary(1, 1);
    Setting("countdown", "1");
    for (int n = 1; n <= 8; ++n) {
        const std::string name = "p" + std::to_string(n);
        WriteProject(name + "/" + name + ".trx", MinimalProject(name));
        Number(n, std::to_string(100 + n), name + "\\" + name + ".trx");
    }
    HeldLoader loader;
    TTavrixService::tOptions o;
    o.Loader = &loader;
    TTavrixService& e = CreateEngine(std::move(o));
    Tick(1);
    // The reader has read the first of eight entries and waits, so the engine is certain to end in
    // the middle of a reload and not just before or after it.
    ASSERT_TRUE(loader.ReloadHeld(*loop_));
    EXPECT_TRUE(e.ProjectsReading);
    loader.Hold(false);  // seven entries still to read as the engine ends
    // Called here, while `loader` still exists, because the reader goes on calling it until the
    // engine has waited for its end.
    StopEngine();
}

// A loader that throws for one entry, as a project reader may on a broken file.
class ThrowingLoader : public tProjectLoader {
public:
    bool Load(tRufnummerObj& entry, tProjectServices& services, std::string& error) override {
        // Number 100 is the first entry. The second can therefore be loaded just when the reload
        // goes on after the exception.
        if (entry.Settings.msn == "100") throw std::out_of_range("list index out of bounds");
        return tProjectLoader::Load(entry, services, error);
    }
};

TEST_F(EngineCase, ReloadInterruptedByAnExceptionRestoresTheLinesAndLoadsTheRest) {
    UseFakeLibrary(1, 1);
    Setting("countdown", "0");
    WriteProject("a/a.trx", MinimalProject("a"));
    WriteProject("b/b.trx", MinimalProject("b"));
    Number(1, "100", "a\\a.trx");
    Number(2, "200", "b\\b.trx");
    ThrowingLoader loader;
    TTavrixService::tOptions o;
    o.Loader = &loader;
    TTavrixService& e = CreateEngine(std::move(o));
    e.EnableLines(true);
    // Called directly and checked straight after, without turning the loop: this way the reload
    // runs to its end on the calling thread. The exception must neither leave the lines disabled
    // nor get lost, so its text is expected among the messages.
    e.ReloadProjects();
    EXPECT_TRUE(e.LinesEnabled);
    EXPECT_FALSE(e.Numbers[0].Loaded);
    EXPECT_TRUE(e.Numbers[1].Loaded);
    EXPECT_TRUE(admin_.HasMessage("list index out of bounds"));
}

TEST_F(EngineCase, RunningCallsKeepTheirDatabaseSessionAcrossAReload) {
    UseFakeLibrary(1, 1);
    TTavrixService& e = CreateEngine();
    // Holds the session as a running call does. A reload gives the engine a new session with a
    // higher generation, while the old object stays usable for as long as somebody holds it.
    std::shared_ptr<tDbSession> held = e.CurrentDbSession();  // a call that started
    ASSERT_TRUE(held);
    e.ReloadProjects();
    EXPECT_NE(e.CurrentDbSession(), held);
    EXPECT_EQ(held->Name, "Tavrix");
    EXPECT_LT(held->Generation, e.CurrentDbSession()->Generation);
}

TEST_F(EngineCase, StopWithIdleLinesFinishesAtOnce) {
    UseFakeLibrary(1, 2);
    TTavrixService& e = CreateProbed(true);
    e.EnableLines(true);
    // True means that there is nothing to wait for. With busy lines the same call returns false,
    // and the caller has to ask `StopFinished` until the calls have ended.
    EXPECT_TRUE(e.StopEngine());
    EXPECT_TRUE(e.Stopping);
    EXPECT_FALSE(e.LinesEnabled);
    EXPECT_EQ(ListenMasks().back(), 0u);
    e.EnableLines(true);  // a stopping engine never listens again
    EXPECT_FALSE(e.LinesEnabled);
}

TEST_F(EngineCase, StopWithBusyLinesWaitsForThemAndShutsDownOnce) {
    UseFakeLibrary(1, 3);
    Setting("controller1\\used_bchannels", "3");
    TTavrixService& e = CreateProbed(true);
    Line(0).projectState = psRunning;
    Line(2).projectState = psCollectDigits;
    EXPECT_FALSE(e.StopFinished());  // not stopping
    EXPECT_FALSE(e.StopEngine());
    EXPECT_EQ(Line(0).aborts, 1);
    EXPECT_EQ(Line(1).aborts, 0);
    EXPECT_EQ(Line(2).aborts, 1);
    // The countdown starts at 10 plus one for each aborted line, here 10 + 2. It bounds how long
    // the stop waits for lines that do not end.
    EXPECT_EQ(e.StopCountdown, 12);
    Line(0).projectState = psIdle;  // the first ends its call
    EXPECT_FALSE(e.StopFinished());
    Line(2).projectState = psIdle;  // the last one
    EXPECT_TRUE(e.StopFinished());
    // Three requests for a shutdown follow: two through `PostShutdownOnce` and one posted
    // directly. `OnShutdown` may run just once, as it is where the engine gets freed.
    e.PostShutdownOnce();
    e.PostShutdownOnce();  // a later line end must not free the engine twice
    EXPECT_TRUE(e.StopFinished());
    loop_->post(rt::msg::TAVRIX_SHUTDOWN, 0, 0);
    loop_->RunUntilIdle();
    EXPECT_EQ(shutdowns_, 1);
}

TEST_F(EngineCase, StopCountdownEndsAStopThatLinesNeverFinish) {
    UseFakeLibrary(1, 1);
    TTavrixService& e = CreateProbed(true);
    Line(0).projectState = psRunning;
    EXPECT_FALSE(e.StopEngine());
    // `StopEngine` has aborted the line and so set psAborted. Putting it back to running plays a
    // call that ignores the abort.
    Line(0).projectState = psRunning;  // stuck
    int calls = 0;
    while (!e.StopFinished()) ASSERT_LT(++calls, 20);
    // The countdown starts at 11 and each question uses up one. Ten calls answer false and the
    // eleventh answers true, although the line is still busy.
    EXPECT_EQ(calls, 10);  // 10 + 1 aborted line
}

TEST_F(EngineCase, WatchdogIsArmedFedAndStopped) {
    UseFakeLibrary(1, 1).watchdogPresent = 0;
    Setting("watchdog", "1");
    Setting("countdown", "1");
    CreateEngine();
    Tick(1);  // lines enabled: armed
    Tick(2);  // fed twice
    StopEngine();
    std::vector<int64_t> commands;
    for (const auto& c : FakeCalls("ZELO32_WATCHDOG2")) commands.push_back(c.ints[0]);
    // The first command comes before the lines are enabled. Then 1 arms the watchdog as the
    // countdown ends, 2 feeds it on each of the two later ticks, and 3 stops it with the engine.
    // Without that last one it would still be waiting to be fed after an orderly end.
    EXPECT_EQ(commands, (std::vector<int64_t>{0, 1, 2, 2, 3}));
}

TEST_F(EngineCase, DestroyReleasesEveryLineBeforeUnbinding) {
    UseFakeLibrary(1, 2);
    CreateEngine();
    StopEngine();
    // Both registered lines are given back. A line left out would keep its application registered
    // with the driver after the service has gone.
    EXPECT_EQ(FakeCalls("ZELO32_RELEASE").size(), 2u);
    EXPECT_FALSE(rt::TelephonyReady);
    const auto lines = RunningLogLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Service destroyed");
    EXPECT_EQ(Engine(), nullptr);
}


// ---- Active starts ---------------------------------------------------------------------------

struct ActiveStartCase {
    // The name shown when a case fails. `first` and `second` are added to the settings of the two
    // entries, and `busy` and `start` are indexes into those entries, counted from 0.
    const char* what;
    std::vector<std::pair<std::string, std::string>> first, second;  // the two entries' settings
    int busy;      // the entry already running on line 2 (-1: none)
    int start;     // the entry started on line 1
    bool listenFails;
    int32_t code;
};
void PrintTo(const ActiveStartCase& c, std::ostream* os) { *os << c.what; }
class ActiveStartCodes : public EngineCase, public ::testing::WithParamInterface<ActiveStartCase> {};

TEST_P(ActiveStartCodes, EachRefusalLeavesTheLineIdleAndListening) {
    const ActiveStartCase& c = GetParam();
    FakeZelo32& fake = UseFakeLibrary(1, 2);
    Setting("countdown", "1");
    WriteProject("a/a.trx", MinimalProject("a"));
    // Element 2 needs a table that does not exist, so the project itself loads but a start fails
    // when its tables are opened.
    WriteProject("t/t.trx", "voice_version='III/338'\r\nproject 't'\r\n\r\nelement 1 of start_type\r\nname='Start'\r\n"
                            "end\r\n\r\nelement 2 of database_type\r\nname='Tabelle'\r\ndatabase = 'fehlt.dbf' 0\r\n"
                            "end\r\n\r\nend_project\r\n\r\n");
    const std::vector<std::pair<std::string, std::string>> active = {{"active", "1"}, {"active_id", "5"}};
    // Adds to the case's own settings what makes an entry startable from outside. The id 5 is the
    // one the `ActiveStart` calls below pass.
    auto settings = [&](std::vector<std::pair<std::string, std::string>> s) {
        s.insert(s.end(), active.begin(), active.end());
        return s;
    };
    Number(1, "100", "a\\a.trx", settings(c.first));
    Number(2, "200", "a\\a.trx", settings(c.second));
    TTavrixService& e = CreateEngine();
    Tick(1);
    ASSERT_TRUE(e.LinesEnabled);
    if (c.busy >= 0) {
        // The other start has to succeed before the failure is armed below; otherwise the case
        // would test its refusal instead.
        ASSERT_EQ(e.Lines[1].ActiveStart({c.busy, 5, "", 0, -3, "", "", 0}), 0);
    }
    {
        std::lock_guard lock(fake.mu);
        fake.stopListenResult = c.listenFails ? 0x2001 : 0;
    }
    tLine& line = e.Lines[0];
    int32_t code = line.ActiveStart({c.start, 5, "p", 1, -3, "admin", "test", 0});
    // A start whose tables are opened off the engine is answered once they are.
    if (const std::shared_ptr<tActiveStartAnswer> answer = line.StartAnswer()) {
        EXPECT_EQ(code, 0);
        // The answer is given by the engine's loop, which this thread has to keep turning. Waiting
        // here directly would block that loop, and the answer would never come, so the wait gets a
        // thread of its own.
        auto outcome = std::async(std::launch::async, [answer] { return answer->Wait(); });
        ASSERT_TRUE(Pump([&] { return outcome.wait_for(0s) == std::future_status::ready; }));
        code = outcome.get();
    }
    EXPECT_EQ(code, c.code);
    if (c.code == 0) {
        EXPECT_EQ(line.ProjectState() == psIdle, false);
        return;
    }
    // A refused start must leave no trace: the line is idle again, and `BusyLines` counts just the
    // call that was running before, if there was one. A count left too high would also make a
    // later stop or exclusive start misjudge the lines.
    EXPECT_EQ(line.ProjectState(), psIdle);
    EXPECT_EQ(line.LineState(), lsIdle);
    EXPECT_EQ(e.BusyLines, c.busy >= 0 ? 1 : 0);
}
// -18 and -19 are the two directions of exclusiveness: in the first the entry already running is
// exclusive, in the second the one to be started is while another runs. For -20 the same entry
// runs already and its limit is 1. -23 and -24 come later in the start, when the line can no
// longer be taken off listening or a table cannot be opened.
INSTANTIATE_TEST_SUITE_P(
    Codes, ActiveStartCodes,
    ::testing::Values(
        ActiveStartCase{"started", {}, {}, -1, 0, false, 0},
        ActiveStartCase{"not_loaded", {{"project", "fehlt\\fehlt.trx"}}, {}, -1, 0, false, -16},
        ActiveStartCase{"other_line_exclusive", {}, {{"exclusiv", "1"}}, 1, 0, false, -18},
        ActiveStartCase{"entry_exclusive", {{"exclusiv", "1"}}, {}, 1, 0, false, -19},
        ActiveStartCase{"instance_limit", {{"instanced", "1"}, {"maxinstances", "1"}}, {}, 0, 0, false, -20},
        ActiveStartCase{"listen_stop_fails", {}, {}, -1, 0, true, -23},
        ActiveStartCase{"tables", {{"project", "t\\t.trx"}}, {}, -1, 0, false, -24}));


// `ticks` are the seconds after the lines were enabled, and `starts` is the number of calls the
// entry must have made by then.
struct CyclicCase {
    const char* what;
    std::vector<std::pair<std::string, std::string>> settings;
    int ticks;
    int32_t starts;
};
void PrintTo(const CyclicCase& c, std::ostream* os) { *os << c.what; }
class CyclicStarts : public EngineCase, public ::testing::WithParamInterface<CyclicCase> {};

// The lines stay busy (the stand-in never confirms a disconnect): every start takes a line.
TEST_P(CyclicStarts, StartOnceAPeriodOnTheHighestFreeLine) {
    const CyclicCase& c = GetParam();
    UseFakeLibrary(1, 6);
    Setting("countdown", "1");
    Setting("controller1\\used_bchannels", "6");
    WriteProject("a/a.trx", MinimalProject("a"));
    std::vector<std::pair<std::string, std::string>> settings = {{"active", "1"}, {"active_id", "5"}, {"cyclic", "1"}};
    // The case's settings go behind the defaults, so an entry with the same name, such as "cyclic"
    // 0, comes later and takes effect.
    settings.insert(settings.end(), c.settings.begin(), c.settings.end());
    Number(1, "100", "a\\a.trx", settings);
    TTavrixService& e = CreateEngine();
    Tick(1);
    ASSERT_TRUE(e.LinesEnabled);
    ASSERT_EQ(e.Lines.Count(), 6);
    Tick(c.ticks);
    EXPECT_EQ(e.Numbers[0].CallCount, c.starts);
    // Lines are taken from the highest index down, so after three starts the lines with index 5, 4
    // and 3 are busy.
    for (int i = 0; i < c.starts && i < 6; ++i) EXPECT_NE(e.Lines[5 - i].ProjectState(), psIdle) << i;
}
// `cycle_time` 0 makes the period seconds and 1 makes it minutes. In 11 s there is room for a
// first start and two more 5 s apart, which gives 3, and in 61 s for two that are a minute apart.
// With a period of one second the six lines are used up before the nine seconds are, so the count
// stops at 6.
INSTANTIATE_TEST_SUITE_P(
    Periods, CyclicStarts,
    ::testing::Values(CyclicCase{"every_5_seconds", {{"cycle", "5"}, {"cycle_time", "0"}}, 11, 3},
                      CyclicCase{"every_minute", {{"cycle", "1"}, {"cycle_time", "1"}}, 61, 2},
                      CyclicCase{"every_second_until_no_line_is_free", {{"cycle", "1"}, {"cycle_time", "0"}}, 9, 6},
                      CyclicCase{"not_cyclic", {{"cyclic", "0"}, {"cycle", "1"}}, 5, 0}));

TEST_F(EngineCase, AFileCreatedInTheWatchedFolderStartsTheEntryOnce) {
    UseFakeLibrary(1, 2);
    Setting("countdown", "1");
    WriteProject("a/a.trx", MinimalProject("a"));
    // The folder must exist before the lines are enabled, because that is when the watch on it is
    // set up; the handle checked below shows that this worked.
    fs::create_directories(data_ + "eingang");
    Number(1, "100", "a\\a.trx",
           {{"active", "3"}, {"notifydir", data_ + "eingang"}, {"notifyname", "1"}});
    TTavrixService& e = CreateEngine();
    Tick(1);
    ASSERT_TRUE(e.LinesEnabled);
    ASSERT_TRUE(e.Numbers[0].ChangeHandle) << (RunningLogLines().empty() ? "" : RunningLogLines().back());
    // An unchanged folder must not count as an event, so nothing is started before the file is
    // written.
    Tick(2);
    EXPECT_EQ(e.Numbers[0].CallCount, 0);
    std::ofstream(data_ + "eingang/auftrag.txt") << "x";
    // The notice of the new file comes from the system in real time, while the engine looks for it
    // on its tick. The clock is therefore moved on inside the repeated check.
    ASSERT_TRUE(Eventually([&] {
        Tick(1);
        return e.Numbers[0].CallCount == 1;
    }));
    EXPECT_NE(e.Lines[1].ProjectState(), psIdle);
    // The file is still in the folder, and further ticks must not take it for a new one.
    Tick(3);
    EXPECT_EQ(e.Numbers[0].CallCount, 1) << "the notification was re-armed";
}


// A call whose tables cannot be opened is refused; when the library does not take the refusal
// (the call is already gone), the line ends the call at once instead of waiting for ever.
TEST_F(EngineCase, ARefusalTheLibraryDoesNotTakeEndsTheCallAtOnce) {
    FakeZelo32& fake = UseFakeLibrary(1, 1);
    Setting("countdown", "1");
    // The setting is stored in decimal, so 0x34AF is written as 13487. It comes back below as the
    // reason passed to ZELO32_ACCEPT.
    Setting("reject\\OtherRej", std::to_string(0x34AF));
    WriteProject("t/t.trx", "voice_version='III/338'\r\nproject 't'\r\n\r\nelement 1 of start_type\r\nname='Start'\r\n"
                            "end\r\n\r\nelement 2 of database_type\r\nname='Tabelle'\r\ndatabase = 'fehlt.dbf' 0\r\n"
                            "end\r\n\r\nend_project\r\n\r\n");
    Number(1, "100", "t\\t.trx", {{"waittime", "0"}});
    TTavrixService& e = CreateEngine();
    Tick(1);
    ASSERT_TRUE(e.Numbers[0].Loaded);
    tLine& line = e.Lines[0];
    // The first pass has the library take the refusal and the second has it return an error. Both
    // use the same line, so the second also depends on the first having left it idle.
    for (const int32_t refusal : {0, 0x3001}) {
        SCOPED_TRACE(refusal);
        {
            std::lock_guard lock(fake.mu);
            fake.acceptResults = {refusal};
        }
        // The refusal is recognised by one more accept call than before, since the calls of the
        // earlier pass stay in the record.
        const size_t before = FakeCalls("ZELO32_ACCEPT").size();
        // Sets by hand the number the caller dialled, then reports the incoming call as event 1,
        // so that the engine finds number 100 and its project.
        line.SetCalledNumber("100");
        loop_->post(rt::msg::ZELO32MSG, 1, line.Handle);
        // The tables are opened by a thread of their own; the refusal follows its event.
        ASSERT_TRUE(Eventually([&] {
            loop_->RunUntilIdle();
            return FakeCalls("ZELO32_ACCEPT").size() > before;
        }));
        const auto accepts = FakeCalls("ZELO32_ACCEPT");
        EXPECT_EQ(accepts.back().ints[0], 0x34AF);
        if (refusal == 0) {
            // Taken: the line waits for the network's release of the call.
            EXPECT_EQ(line.ProjectState(), psReleasing);
            // Event 2 reports the release that ends a refusal the library has taken. The other
            // pass gets no such event, so the line has to reach idle without it or it would be
            // lost for further calls.
            loop_->post(rt::msg::ZELO32MSG, 2, line.Handle);
            loop_->RunUntilIdle();
        }
        EXPECT_EQ(line.ProjectState(), psIdle);
        EXPECT_EQ(line.LineState(), lsIdle);
        EXPECT_EQ(e.BusyLines, 0);
    }
}


// The start tells the operator about recognition only when its contexts are not installed.
TEST_F(EngineCase, TheRecognitionNoticeOnlyWhenItsContextsAreMissing) {
    UseFakeLibrary(1, 1);
    Setting("countdown", "1");
    WriteProject("w/w.trx", "voice_version='III/338'\r\nproject 'w'\r\n\r\nelement 1 of start_type\r\nname='Start'\r\n"
                            "end\r\n\r\nelement 2 of word_type\r\nname='Wort'\r\nend\r\n\r\nend_project\r\n\r\n");
    Number(1, "100", "w\\w.trx", {{"active", "1"}, {"active_id", "5"}});
    TTavrixService& e = CreateEngine();
    Tick(1);
    ASSERT_TRUE(e.Numbers[0].Loaded);
    // The project contains a word element, which is what marks it as using recognition. Without
    // this mark the notice would stay away in both passes and the first would pass for the wrong
    // reason.
    ASSERT_TRUE(e.Numbers[0].Projekte->UsesSpeechRecognition);
    tLine& line = e.Lines[0];
    line.ShowStatus = true;
    for (const bool installed : {true, false}) {
        SCOPED_TRACE(installed);
        {
            // Cleared under its lock before each start, so a status from the first pass is not
            // taken for one of the second.
            std::lock_guard lock(admin_.mu);
            admin_.statuses.clear();
        }
        e.ContextsInstalled = installed;
        ASSERT_EQ(line.ActiveStart({0, 5, "", 0, -3, "", "", 0}), 0);
        EXPECT_EQ(admin_.HasStatus(e.Text(868)), !installed);
        EXPECT_TRUE(admin_.HasStatus(e.Text(19))) << "the start itself is shown";
        // There is a single line, and the next pass can start on it just when this call has ended.
        line.EndLine("test");
    }
}

// A test that starts the service several times is judged on every run's log: a stall and a
// blocking call of a run before the last fail it as well as the last run's.
TEST_F(EngineCase, TheFixtureJudgesTheLogsOfEveryRun) {
    // Builds the logs of three runs: the first with a blocking call and a stall, the second with a
    // blocking call, and the last with nothing wrong. A check that read just the current log would
    // find no fault at all.
    rt::RunningLog("engine thread blocked in file read: line 1, project 'erster', element 'x'");
    rt::RunningLog("engine step took 60000 ms (thread cpu 59990 ms): line 1, project 'erster'");
    rt::RotateRunningLog();  // as the next start of the service does
    rt::RunningLog("engine thread blocked in file read: line 2, project 'zweiter', element 'y'");
    rt::RotateRunningLog();
    rt::RunningLog("Create service");
    ::testing::TestPartResultArray failures;
    {
        // Collects the failures the checks raise instead of letting them fail this test. It works
        // for the present thread and until the end of the block, so the expectations after it
        // count as usual.
        const ::testing::ScopedFakeTestPartResultReporter intercept(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
        CheckNoStall();
        CheckNoBlockingCall();
    }
    // Written on purpose: the checks at the test's end have nothing more to find.
    ExpectStall();
    ExpectBlockingCall();
    std::string said;
    for (int i = 0; i < failures.size(); ++i) said += std::string(failures.GetTestPartResult(i).message()) + "\n";
    // Two blocking calls and one stall make three. The loop below then makes sure that both runs
    // and the stall's processor time are named in the texts.
    EXPECT_EQ(failures.size(), 3) << said;
    for (const char* run : {"'erster'", "'zweiter'", "59990 ms"})
        EXPECT_NE(said.find(run), std::string::npos) << run << " in\n" << said;
}

}  // namespace
}  // namespace tavrix::service::test
