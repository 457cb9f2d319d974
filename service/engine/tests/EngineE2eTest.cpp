// The engine on the real telephony library over the simulated exchange (2 controllers x 2 B
// channels): the countdown, the lines listening, a call offered to them, a bad reload, and the
// stop that releases every CAPI application.
#include <future>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <functional>
#include <string>

#define TAVRIX_SERVICE_E2E 1
#include "ServiceFixture.h"

namespace tavrix::service::test {
namespace {

namespace rt = tavrix::runtime;

class EngineE2e : public ServiceFixture {
protected:
    void SetUp() override {
        ServiceFixture::SetUp();
        UseExchange(2);
        Setting("controllers", "2");
        Setting("debug", "1");
        Setting("trace", "8");  // calls into the library
        WriteProject("demo/demo.trx", MinimalProject("demo"));
    }
    // The masks the lines gave ZELO32_ON_CONNECT2, from the library's trace.
    std::vector<std::string> ConnectMasks() {
        std::ifstream f(data_ + "trace.txt", std::ios::binary);
        std::vector<std::string> masks;
        for (std::string l; std::getline(f, l);) {
            const auto at = l.find("APPL-> ZELO32_ON_CONNECT2(");
            if (at == std::string::npos) continue;
            const auto comma = l.find(',', at);
            const auto close = l.find(')', comma);
            masks.push_back(l.substr(comma + 1, close - comma - 1));
        }
        return masks;
    }
    // A call to "100" on controller 1 reaches both its lines and one answers it.
    void ExpectACallOnController1IsAnswered() {
        const int call = Sim().Offer({{"ctrl", 1}, {"called", "100"}, {"calling", "0301234"}});
        ASSERT_GE(call, 0) << Sim().LastReply().dump();
        EXPECT_EQ(Sim().LastReply()["listeners"].get<int>(), 2);
        ASSERT_TRUE(Pump([&] {
            for (const auto& m : Sim().Log(0, "CONNECT_RESP"))
                if (m["fields"].value("Reject", -1) == 0) return true;
            return false;
        }));
    }
    bool WaitForApps(size_t n) {
        for (int i = 0; i < 1000; ++i) {
            if (Apps() == n) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
};

TEST_F(EngineE2e, CountdownLoadsTheProjectsAndEveryLineListens) {
    Setting("countdown", "4");
    Number(1, "100", "demo\\demo.trx");
    TTavrixService& e = CreateEngine();
    ASSERT_EQ(e.Lines.Count(), 4);
    EXPECT_EQ(Apps(), 4u);
    EXPECT_TRUE(ListenMasks().empty());
    Tick(4);
    EXPECT_EQ(admin_.countdowns, (std::vector<int32_t>{3, 2, 1, 0}));
    EXPECT_TRUE(e.Numbers[0].Loaded);
    EXPECT_EQ(ConnectMasks(), std::vector<std::string>(4, "0x40000007"));
    const auto masks = ListenMasks();
    ASSERT_EQ(masks.size(), 4u);
    for (const auto& [appl, cip] : masks) EXPECT_NE(cip, 0u) << appl;

    const int call = Sim().Offer({{"ctrl", 1}, {"called", "100"}, {"calling", "0301234"}});
    ASSERT_GE(call, 0) << Sim().LastReply().dump();
    EXPECT_EQ(Sim().LastReply()["listeners"].get<int>(), 2);  // the two lines of controller 1
    loop_->RunUntilIdle();
}

TEST_F(EngineE2e, TheShippedSpeechEngineIsFoundWithoutATableEntry) {
    // Only the telephony library is named in the table; the text-to-speech library is the
    // default one, built beside it.
    CreateEngine();
    EXPECT_TRUE(engine_->Speech().ProbeTts("RSMGR10.DLL"));
    for (const std::string& line : RunningLogLines())
        EXPECT_EQ(line.find("RSMGR10.DLL"), std::string::npos) << line;
}

TEST_F(EngineE2e, DataCallsWidenTheMask) {
    Setting("countdown", "1");
    Number(1, "100", "demo\\demo.trx", {{"alsodata", "1"}});
    CreateEngine();
    Tick(1);
    EXPECT_EQ(ConnectMasks(), std::vector<std::string>(4, "0x4000000f"));
}

TEST_F(EngineE2e, ReloadWithABadProjectDoesNotDisableCalls) {
    Setting("countdown", "1");
    Number(1, "100", "demo\\demo.trx");
    TTavrixService& e = CreateEngine();
    Tick(1);
    ASSERT_TRUE(e.LinesEnabled);
    WriteProject("demo/demo.trx", "voice_version='III/338'\r\nbroken\r\n");
    const size_t before = admin_.messages.size();
    loop_->post(rt::msg::TAVRIXMSG, 1, 0);
    ASSERT_TRUE(Pump([&] { return !e.ProjectsReading; }));  // the reader's projects taken over
    EXPECT_TRUE(e.LinesEnabled);
    EXPECT_FALSE(e.Numbers[0].Loaded);
    EXPECT_GT(admin_.messages.size(), before);  // the loader's text
    const int call = Sim().Offer({{"ctrl", 2}, {"called", "100"}, {"calling", "0301234"}});
    ASSERT_GE(call, 0);
    EXPECT_EQ(Sim().LastReply()["listeners"].get<int>(), 2);
    const auto masks = ListenMasks();  // each line's last LISTEN_REQ: nobody stopped listening
    ASSERT_EQ(masks.size(), 4u);
    for (const auto& [appl, cip] : masks) EXPECT_NE(cip, 0u) << appl;
}

// A project file that is a named pipe or a device would keep the engine reading (a pipe until
// someone writes into it, /dev/zero for ever): it is refused at the start and at each reload
// with the loader's message and a running-log line, and the other numbers keep answering.
struct OddProjectFile {
    const char* name;
    bool pipe;         // a named pipe, else a link to /dev/zero (tests may not make device nodes)
    const char* kind;  // as the running log names it
    const char* shown; // the reason the operator reads
};
void PrintTo(const OddProjectFile& c, std::ostream* os) { *os << c.name; }

class OddProjectFiles : public EngineE2e, public ::testing::WithParamInterface<OddProjectFile> {};

TEST_P(OddProjectFiles, AreRefusedAndTheOtherProjectsAnswer) {
    const OddProjectFile& c = GetParam();
    const std::string file = std::string(c.name) + "/" + c.name + ".trx";
    fs::create_directories(data_ + c.name);
    if (c.pipe) ASSERT_EQ(::mkfifo((data_ + file).c_str(), 0600), 0);
    else fs::create_symlink("/dev/zero", data_ + file);
    Setting("countdown", "1");
    Number(1, "100", "demo\\demo.trx", {{"waittime", "0"}});
    Number(2, "200", std::string(c.name) + "\\" + c.name + ".trx");
    TTavrixService& e = CreateEngine();
    Tick(1);  // the start's load
    ASSERT_TRUE(e.LinesEnabled);
    EXPECT_TRUE(e.Numbers[0].Loaded);
    EXPECT_FALSE(e.Numbers[1].Loaded);
    loop_->post(rt::msg::TAVRIXMSG, 1, 0);  // and a reload
    ASSERT_TRUE(Pump([&] { return !e.ProjectsReading; }));  // the reader's projects taken over
    EXPECT_TRUE(e.Numbers[0].Loaded);
    EXPECT_FALSE(e.Numbers[1].Loaded);
    ExpectACallOnController1IsAnswered();
    size_t refused = 0;
    for (const std::string& l : RunningLogLines())
        refused += l.find("path: \"" + data_ + file + "\" is " + c.kind + ", not a regular file; not read") !=
                   std::string::npos;
    EXPECT_EQ(refused, 2u);  // at the start and at the reload
    size_t shown = 0;
    for (const std::string& m : admin_.messages)
        shown += m.find(std::string(c.name) + "\\" + c.name + ".trx (" + c.shown + ")") != std::string::npos;
    EXPECT_GE(shown, 2u);
}

INSTANTIATE_TEST_SUITE_P(Table, OddProjectFiles,
                         ::testing::Values(OddProjectFile{"pipe", true, "a named pipe", "Das ist eine benannte Pipe, keine Datei"},
                                           OddProjectFile{"device", false, "a character device", "Das ist ein Ger\xe4t, keine Datei"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineE2e, StopWithIdleLinesReleasesEveryApplication) {
    Setting("countdown", "1");
    Number(1, "100", "demo\\demo.trx");
    TTavrixService& e = StartEngineThread();
    ASSERT_TRUE(WaitForApps(4));
    for (int i = 0; i < 500 && ListenMasks().size() < 4; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(ListenMasks().size(), 4u);
    bool stopped = false;
    OnEngine([&] { stopped = e.StopEngine(); });
    EXPECT_TRUE(stopped);
    StopEngine();  // frees the engine on its thread
    EXPECT_EQ(Apps(), 0u);
}

// The service starts while the exchange is down (as before a driver has loaded): its lines wait
// and are named; once the exchange runs they come up by themselves and take a call.
TEST_F(EngineE2e, AServiceStartedBeforeItsDriverBringsItsLinesUpWhenTheDriverComes) {
    Setting("countdown", "1");
    Setting("controller1\\used_bchannels", "2");
    Setting("controller2\\used_bchannels", "2");
    Number(1, "100", "demo\\demo.trx", {{"waittime", "0"}});
    exchange_.Kill();
    TTavrixService& e = CreateEngine();
    EXPECT_EQ(e.Lines.Count(), 0);
    EXPECT_EQ(e.LinesNotListening(0), 2);
    EXPECT_EQ(e.LinesNotListening(1), 2);
    auto logHas = [&](const std::string& part) {
        for (const std::string& l : RunningLogLines())
            if (l.find(part) != std::string::npos) return true;
        return false;
    };
    EXPECT_TRUE(logHas("CAPI driver not answering (")) ;
    EXPECT_TRUE(logHas("): lines 1, 2, 3, 4 wait for it, binding again"));
    Tick(3);  // the countdown runs out, two attempts fail
    EXPECT_TRUE(e.LinesEnabled);
    EXPECT_TRUE(e.WaitingForDriver());

    ASSERT_TRUE(exchange_.Restart()) << exchange_.Error();
    for (int i = 0; i < 8 && e.WaitingForDriver(); ++i) Tick(1);
    ASSERT_FALSE(e.WaitingForDriver());
    ASSERT_EQ(e.Lines.Count(), 4);
    EXPECT_EQ(e.LinesNotListening(0), 0);
    EXPECT_TRUE(logHas("CAPI driver answers: lines 1, 2, 3, 4 registered and listening"));
    EXPECT_EQ(Apps(), 4u);
    ASSERT_TRUE(Eventually([&] { return ListenMasks().size() == 4u; }));

    ExpectACallOnController1IsAnswered();
}

// kill -9 of the exchange under a running service, and the exchange back on the same sockets.
TEST_F(EngineE2e, LinesLostWithTheExchangeRegisterAgainAndAnswerWhenItIsBack) {
    Setting("countdown", "1");
    Number(1, "100", "demo\\demo.trx", {{"waittime", "0"}});
    TTavrixService& e = CreateEngine();
    Tick(1);
    ASSERT_EQ(ListenMasks().size(), 4u);
    auto lostLines = [&] {
        int n = 0;
        for (const tLine& line : e.Lines) n += line.CapiLost;
        return n;
    };
    auto logHas = [&](const std::string& part) {
        for (const std::string& l : RunningLogLines())
            if (l.find(part) != std::string::npos) return true;
        return false;
    };

    exchange_.Kill();
    ASSERT_TRUE(Pump([&] { return lostLines() == 4; }));
    EXPECT_EQ(e.LinesNotListening(0), 2);
    EXPECT_EQ(e.LinesNotListening(1), 2);
    Tick(1);
    EXPECT_TRUE(logHas("CAPI application lost (1108) on lines 1, 2, 3, 4: registering again"));
    EXPECT_EQ(e.Lines[0].LastStatus, "CAPI application lost (1108): registering again");
    Tick(2);  // one attempt while the exchange is away: it fails, the next one waits longer
    EXPECT_EQ(lostLines(), 4);

    ASSERT_TRUE(exchange_.Restart()) << exchange_.Error();
    for (int i = 0; i < 8 && lostLines() > 0; ++i) Tick(1);
    ASSERT_EQ(lostLines(), 0);
    EXPECT_TRUE(logHas("lines 1, 2, 3, 4 registered again and listening"));
    EXPECT_EQ(e.Lines[0].LastStatus, e.Text(14));
    EXPECT_EQ(Apps(), 4u);
    ASSERT_EQ(ListenMasks().size(), 4u);

    ExpectACallOnController1IsAnswered();
}

// The link to the driver breaks (a remote-CAPI server out of reach for a moment) while the
// exchange itself runs on: the lines register again at the next attempt.
TEST_F(EngineE2e, LinesWhoseDriverLinkBreaksRegisterAgain) {
    // As the service program does: a broken link is an error to its writer, not the end.
    struct IgnorePipe {
        void (*before)(int) = ::signal(SIGPIPE, SIG_IGN);
        ~IgnorePipe() { ::signal(SIGPIPE, before); }
    } ignorePipe;
    Setting("countdown", "1");
    Number(1, "100", "demo\\demo.trx", {{"waittime", "0"}});
    TTavrixService& e = CreateEngine();
    Tick(1);
    // Over remote CAPI a request is on its way when the put returns: wait for the exchange.
    ASSERT_TRUE(Eventually([&] { return ListenMasks().size() == 4u; }));
    const auto dropped = Sim().Request({{"cmd", "drop"}});
    ASSERT_EQ(dropped.value("dropped", 0), 4) << dropped.dump();
    ASSERT_TRUE(Pump([&] {
        int lost = 0;
        for (const tLine& line : e.Lines) lost += line.CapiLost;
        return lost == 4;
    }));
    Tick(2);  // the loss is logged, then the lines register again
    for (const tLine& line : e.Lines) EXPECT_FALSE(line.CapiLost) << line.LineIndex;
    EXPECT_TRUE(WaitForApps(4));
    // The four new applications listen (an id may be given again to a new one).
    ASSERT_TRUE(Eventually([&] {
        const auto apps = Sim().Request({{"cmd", "apps"}})["apps"];
        const auto masks = ListenMasks();
        if (apps.size() != 4) return false;
        for (const auto& a : apps)
            if (auto it = masks.find(a.value("appl", 0)); it == masks.end() || it->second == 0) return false;
        return true;
    })) << Sim().Request({{"cmd", "apps"}}).dump() << "\n" << ::testing::PrintToString(ListenMasks());
    const int call = Sim().Offer({{"ctrl", 2}, {"called", "100"}, {"calling", "0301234"}});
    ASSERT_GE(call, 0) << Sim().LastReply().dump();
    EXPECT_GT(Sim().LastReply()["listeners"].get<int>(), 0);
    ASSERT_TRUE(Pump([&] { return e.TotalCalls == 1; }));
}

// A project that records its caller; with bulk, some 50,000 elements more after its hang-up,
// so that its copy for a call outlasts a turn of the engine's loop by far.
std::string RecordingProject(const std::string& name, bool bulk) {
    std::string text = "voice_version='III/338'\r\nproject '" + name + "'\r\n\r\n"
                       "element 1 of start_type\r\n  name='Start'\r\n  goto 2\r\nend\r\n\r\n"
                       "element 2 of wavein_type\r\n  name='Aufnahme'\r\n  goto 3\r\n  wavefile='\"" + name +
                       "\"' 0\r\n  maxtime='30'\r\nend\r\n\r\n"
                       "element 3 of disconnect_type\r\n  name='Auflegen'\r\nend\r\n\r\n";
    constexpr int kElements = 50'000;
    for (int i = 4; bulk && i <= kElements; ++i)
        text += "element " + std::to_string(i) + " of assignment_type\r\n  name='S" + std::to_string(i) + "'\r\n  goto " +
                std::to_string(i < kElements ? i + 1 : 3) + "\r\n  assign V = '(W * 3 + 1) / 2'\r\nend\r\n\r\n";
    return text + "end_project\r\n\r\n";
}

// Number 100 of the big project; the call to it is taken and, while its copy is made (the
// engine's loop turned once), the number's projects change as `meanwhile` changes them.
class CopyMeanwhile : public EngineE2e {
protected:
    tLine* OfferWhileCopying(const std::function<void(TTavrixService&)>& meanwhile) {
        Setting("countdown", "1");
        // Made big by a reload after the start, as an operator would: the start's own load of
        // a project this big would be one long step of the engine.
        WriteProject("big/big.trx", RecordingProject("big", false));
        WriteProject("small/small.trx", RecordingProject("small", false));
        Number(1, "100", "big\\big.trx", {{"waittime", "0"}});
        TTavrixService& e = CreateEngine();
        Tick(1);
        WriteProject("big/big.trx", RecordingProject("big", true));
        e.RequestReload();
        EXPECT_TRUE(Pump([&] { return !e.ProjectsReading; }));
        EXPECT_TRUE(e.Numbers[0].Loaded);
        EXPECT_GT(e.Numbers[0].Settings.ElementCount, 40'000);
        // The copy outlasts a turn of the loop by far; should it still come back within the
        // turn that took the call (a thread held up on a loaded machine), the call is made again.
        for (int attempt = 0; attempt < 5; ++attempt) {
            call_ = Sim().Offer({{"ctrl", 1}, {"called", "100"}, {"calling", "0301234"}});
            EXPECT_GE(call_, 0) << Sim().LastReply().dump();
            tLine* taken = nullptr;
            EXPECT_TRUE(Pump([&] {
                for (tLine& l : e.Lines)
                    if (l.ProjectState() != psIdle) taken = &l;
                return taken != nullptr;
            }));
            if (!taken) return nullptr;
            if (taken->ProjectState() == psAccepting && taken->Project == nullptr) {
                meanwhile(e);
                return taken;
            }
            EXPECT_TRUE(Sim().Hangup(call_));
            EXPECT_TRUE(Pump([&] { return taken->ProjectState() == psIdle && taken->LineState() == lsIdle; }));
        }
        ADD_FAILURE() << "the copy was always taken in the turn of the loop that took the call";
        return nullptr;
    }
    int call_ = -1;
};

// An operator's edit replaces the number's project while the copy is made: the call runs a
// copy of the edited project, never one of the project the edit replaced.
TEST_F(CopyMeanwhile, AnEditGivesTheCallTheEditedProject) {
    tLine* line = OfferWhileCopying([](TTavrixService& e) {
        // As the administration program's edit does: prepared and taken over on the engine,
        // read on the request's thread.
        ProjektEinstellRec edited = e.Numbers[0].Settings;
        edited.project = "small\\small.trx";
        const auto read = e.PrepareNumberRead(edited);
        std::string error;
        EXPECT_TRUE(std::async(std::launch::async, [&] { return e.ReadPreparedNumber(*read, error); }).get())
            << error;
        e.Numbers[0].Settings = edited;
        EXPECT_TRUE(e.TakeNumberRead(*read, e.Numbers[0]));
    });
    ASSERT_NE(line, nullptr);
    ASSERT_TRUE(Pump([&] { return line->ProjectState() == psRunning; }));
    ASSERT_NE(line->Project, nullptr);
    EXPECT_EQ(line->Project->FileName, "small\\small.trx");
    EXPECT_EQ(line->Projects.Count(), 1);
    ASSERT_TRUE(Sim().Hangup(call_));
    ASSERT_TRUE(Pump([&] { return line->ProjectState() == psIdle; }));
}

// The number is deleted while the copy is made: the call is refused as one whose project is
// not active, and the line takes calls again.
TEST_F(CopyMeanwhile, ADeletedNumberRefusesTheCall) {
    tLine* line = OfferWhileCopying([](TTavrixService& e) {
        // As the administration program's delete does.
        for (tLine& l : e.Lines)
            if (l.Number == &e.Numbers[0]) l.Number = nullptr;
        e.Numbers.AtFree(0);
    });
    ASSERT_NE(line, nullptr);
    ASSERT_TRUE(Pump([&] {
        for (const auto& m : Sim().Log(0, "CONNECT_RESP"))
            if (m["fields"].value("Reject", 0) != 0) return true;
        return false;
    }));
    ASSERT_TRUE(Pump([&] { return line->ProjectState() == psIdle && line->LineState() == lsIdle; }));
    EXPECT_TRUE(admin_.HasStatus("big\\big.trx")) << "the refusal names the project";
}

}  // namespace
}  // namespace tavrix::service::test
