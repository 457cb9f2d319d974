// The voice elements on the real telephony library over the simulated exchange: what the
// caller hears (told apart by the tone of each announcement), the keys the caller presses,
// what the caller says ending up in a recording sox can read, and the caller's hang-up.
#include "elements_e2e_fixture.h"
#include "txServelProcess.h"
#include <fmt/ranges.h>

#include "FileSizeLimit.h"
#include "SmallFileSystem.h"
#include "NoPermissionOverride.h"

#include <sys/stat.h>

#include <optional>

namespace tavrix::service::test {
namespace {

using VoiceE2e = ElementsE2e;


struct MenuCase {
    const char* key;
    int answerHz;
};

class DemoMenu : public ElementsE2e, public ::testing::WithParamInterface<MenuCase> {};

TEST_P(DemoMenu, CallerHearsGreetingMenuAndChosenAnnouncementLeavesAMessageAndIsHungUp) {
    fs::create_directories(data_ + "demo");
    fs::copy_file(DEMO_PROJECT, data_ + "demo/demo.trx");
    Tone(data_ + "demo/wave/begruessung.wav", 440, 0.6);
    Tone(data_ + "demo/wave/menue.wav", 520, 3);
    Tone(data_ + "demo/wave/ansage1.wav", 660, 0.6);
    Tone(data_ + "demo/wave/ansage2.wav", 880, 0.6);
    Number(1, "100", "demo\\demo.trx", {{"waittime", "0"}, {"stdprotocol", "1"}});
    TTavrixService& e = Start();
    tLine& line = e.Lines[0];
    const int call = Sim().Offer({{"ctrl", 1}, {"called", "100"}, {"calling", "0301234"}});
    ASSERT_GE(call, 0) << Sim().LastReply().dump();
    // The menu listens for keys and the caller has heard part of it: 0.6 s greeting + 0.3 s.
    ASSERT_TRUE(Pump([&] { return KeyInputOn() && CapturedBytes(call) >= 7200; }))
        << status_.All();
    ASSERT_TRUE(Sim().Dtmf(call, GetParam().key));
    // After the branch's announcement the caller leaves a message and ends it with '#'.
    // The caller speaks once the recording runs (its file is there; the exchange hands the
    // audio over at once).
    ASSERT_TRUE(Pump([&] { return CurrentIs(line, "Aufnahme") && fs::exists(data_ + "demo/wave/nachricht.wav"); }))
        << status_.All();
    ASSERT_TRUE(Sim().Play(call, {{"kind", "sine"}, {"hz", 1000}, {"ms", 1000}, {"level", -10}}));
    ASSERT_TRUE(Sim().WaitFor("play_done", call).has_value());
    ASSERT_TRUE(Sim().Dtmf(call, "#"));
    ASSERT_TRUE(Pump([&] { return status_.All().find("Auflegen") != std::string::npos; }))
        << status_.All();
    // What the caller heard, taken while the call still exists.
    const std::string heard = dir_ + "/heard.wav";
    ASSERT_TRUE(Sim().Captured(call, heard).value("ok", false));
    Tick(2);  // the hang-up element's delay
    ASSERT_TRUE(Pump([&] { return line.ProjectState() == psIdle && e.TotalCalls == 1; }))
        << status_.All();
    const auto gone = Sim().WaitFor("disconnected", call);
    ASSERT_TRUE(gone.has_value());

    EXPECT_EQ(TonesHeard(WaveSamples(heard), {440, 520, 660, 880}),
              (std::vector<int>{440, 520, GetParam().answerHz}))
        << status_.All();
    const auto log = CallLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("0301234;100;demo\\demo;"), std::string::npos) << log[0];
    EXPECT_GT(SoxSeconds(data_ + "demo/wave/nachricht.wav"), 0.5);
}

INSTANTIATE_TEST_SUITE_P(Keys, DemoMenu,
                         ::testing::Values(MenuCase{"1", 660}, MenuCase{"2", 880}),
                         [](const auto& info) { return std::string("Key") + info.param.key; });

// start -> record with '#' as stop key (and the comment given) -> digit string into Pin$ ->
// hang up.
std::string RecordProject(const std::string& comment = "", const std::string& target = "nachricht") {
    return "voice_version='III/338'\r\nproject 'rec'\r\n\r\n"
           "element 1 of start_type\r\nname='Start'\r\ngoto 2\r\nend\r\n\r\n"
           "element 2 of wavein_type\r\nname='Aufnahme'\r\ngoto 3\r\n"
           "wavefile='\"" + target + "\"' 0\r\ndtmf='#'\r\nmaxtime='20'\r\n" +
           (comment.empty() ? "" : "comment='\"" + comment + "\"'\r\n") + "end\r\n\r\n"
           "element 3 of string_type\r\nname='Pin'\r\ngoto 4\r\nvariable='Pin$'\r\n"
           "enddtmf='#'\r\nend_time='10'\r\nmaxcount='8'\r\nend\r\n\r\n"
           "element 4 of disconnect_type\r\nname='Ende'\r\ntimeout=1\r\nend\r\n\r\n"
           "end_project\r\n\r\n";
}

TEST_F(VoiceE2e, CallersMessageIsRecordedUntilTheStopKeyAndDigitsEndInTheVariable) {
    WriteProject("rec/rec.trx", RecordProject());
    Number(1, "200", "rec\\rec.trx", {{"waittime", "0"}});
    TTavrixService& e = Start();
    tLine& line = e.Lines[0];
    const int call = Sim().Offer({{"ctrl", 1}, {"called", "200"}, {"calling", "0301234"}});
    ASSERT_GE(call, 0);
    ASSERT_TRUE(Pump([&] { return KeyInputOn(); })) << status_.All();
    ASSERT_TRUE(Sim().Play(call, {{"kind", "sine"}, {"hz", 1000}, {"ms", 1200}, {"level", -10}}));
    ASSERT_TRUE(Sim().WaitFor("play_done", call).has_value());
    ASSERT_TRUE(Sim().Dtmf(call, "#"));
    ASSERT_TRUE(Pump([&] { return CurrentIs(line, "Pin"); }))
        << status_.All();
    ASSERT_TRUE(Sim().Dtmf(call, "4711#"));
    ASSERT_TRUE(Pump([&] { return status_.All().find("Ende") != std::string::npos; }))
        << status_.All();
    EXPECT_EQ(line.IntValue("QX_RecordAbort"), 1);
    EXPECT_EQ(line.StrValue("QX_RecordAbort$"), "#");
    EXPECT_EQ(line.StrValue("Pin$"), "4711");
    Tick(2);
    ASSERT_TRUE(Pump([&] { return line.ProjectState() == psIdle && e.TotalCalls == 1; }))
        << status_.All();

    const std::string file = data_ + "rec/wave/nachricht.wav";
    ASSERT_TRUE(fs::exists(file)) << status_.All();
    // sox reads what the recorder wrote: about the 1.2 s the caller spoke, 1000 Hz throughout.
    const std::string pcm = dir_ + "/rec16.wav";
    ASSERT_EQ(std::system(("sox -D '" + file + "' -e signed -b 16 '" + pcm + "'").c_str()), 0);
    const auto samples = WaveSamples(pcm);
    EXPECT_GT(samples.size(), 8000u);
    EXPECT_LT(samples.size(), 8000u * 4);
    EXPECT_EQ(TonesHeard(samples, {500, 1000, 1500}), std::vector<int>{1000});
}

// The disk fills while the recording's header is written (a long comment makes the header
// larger than the limit; the running log, emptied, stays below it): no file is left and
// the running log names the file and why.
TEST_F(VoiceE2e, ARecordingWhoseHeaderCannotBeWrittenLeavesNoFileAndALogLine) {
    WriteProject("rec/rec.trx", RecordProject(std::string(250, 'c')));
    Number(1, "200", "rec\\rec.trx", {{"waittime", "0"}});
    TTavrixService& e = Start();
    tLine& line = e.Lines[0];
    const std::string file = data_ + "rec/wave/nachricht.wav";
    auto logged = [&] {
        for (const std::string& l : RunningLogLines())
            if (l.find("recording " + file + " not started: ") != std::string::npos) return true;
        return false;
    };
    std::ofstream(runtime::RunningLogFile(), std::ios::trunc).close();  // what the start wrote
    {
        tavrix::test::FileSizeLimit full(300);
        const int call = Sim().Offer({{"ctrl", 1}, {"called", "200"}, {"calling", "0301234"}});
        ASSERT_GE(call, 0);
        ASSERT_TRUE(Pump(logged)) << fmt::format("{}", fmt::join(RunningLogLines(), "\n"));
    }
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(!fs::exists(data_ + "rec/wave") || fs::is_empty(data_ + "rec/wave")) << "a half-written file was left";
    Tick(2);
    ASSERT_TRUE(Pump([&] { return line.ProjectState() == psIdle; })) << status_.All();
}

// A recording the disk cannot hold: full while the caller speaks (the writes fail), or a thin
// disk that takes the writes and fails their flush at the stop key. Either way the element takes
// its error exit with the file and why, not the way on; what was stored still reads with sox.
class RecordNotStored : public VoiceE2e, public ::testing::WithParamInterface<bool> {};

TEST_P(RecordNotStored, TheErrorExitNamesTheFileAndWhy) {
    const bool thin = GetParam();
    WriteProject("rec/rec.trx", RecordProject());
    Number(1, "200", "rec\\rec.trx", {{"waittime", "0"}});
    const std::string folder = data_ + "rec/wave";
    fs::create_directories(folder);
    std::unique_ptr<testsupport::SmallFileSystem> full;
    std::unique_ptr<testsupport::ThinFileSystem> thinDisk;
    if (thin) {
        thinDisk = std::make_unique<testsupport::ThinFileSystem>(folder);
        if (!thinDisk->ok()) GTEST_SKIP() << thinDisk->skipReason;
    } else {
        full = std::make_unique<testsupport::SmallFileSystem>(folder, 64);
        if (!full->ok()) GTEST_SKIP() << full->skipReason;
    }
    TTavrixService& e = Start();
    tLine& line = e.Lines[0];
    const int call = Sim().Offer({{"ctrl", 1}, {"called", "200"}, {"calling", "0301234"}});
    ASSERT_GE(call, 0);
    // The recording runs: its file stands with its header.
    ASSERT_TRUE(Pump([&] { return CurrentIs(line, "Aufnahme") && fs::exists(folder + "/nachricht.wav"); }))
        << status_.All();
    if (thin) thinDisk->Exhaust();
    else full->Fill();
    ASSERT_TRUE(Sim().Play(call, {{"kind", "sine"}, {"hz", 1000}, {"ms", 1200}, {"level", -10}}));
    ASSERT_TRUE(Sim().WaitFor("play_done", call).has_value());
    if (thin) {
        ASSERT_TRUE(Sim().Dtmf(call, "#"));
    }
    const std::string expected = std::string("Aufnahme, Grund: Datei kann nicht geschrieben werden: nachricht: ") +
                                 (thin ? "Schreibfehler $0021" : "Datentr\xE4ger ist voll");
    ASSERT_TRUE(Pump([&] { return status_.All().find(expected + "\n") != std::string::npos; })) << status_.All();
    // The error exit, not the way on to the digit string.
    EXPECT_NE(status_.All().find("Aufnahme: Fehler errRecWave"), std::string::npos) << status_.All();
    EXPECT_EQ(status_.All().find("0: Pin"), std::string::npos) << status_.All();
    const std::vector<std::string> running = RunningLogLines();
    EXPECT_TRUE(std::any_of(running.begin(), running.end(), [&](const std::string& l) {
        return l.find(thin ? "recording " + folder + "/nachricht.wav not stored whole" : "line 1: Aufnahme: ") !=
               std::string::npos;
    })) << fmt::format("{}", fmt::join(running, "\n"));
    (void)Sim().Hangup(call);
    Tick(2);
    ASSERT_TRUE(Pump([&] { return line.ProjectState() == psIdle; })) << status_.All();
    // What the full disk took is a valid, shorter recording.
    if (!thin) {
        const double seconds = SoxSeconds(folder + "/nachricht.wav");
        EXPECT_GE(seconds, 0.0);
        EXPECT_LT(seconds, 1.2);
    }
}

INSTANTIATE_TEST_SUITE_P(Disks, RecordNotStored, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "ThinDiskFlush" : "FullDisk"); });

// A recording target the service may not write: the operator reads which file and why, in the
// status line and in the call's extended log, not only the library's code.
struct RecordRefusal {
    const char* name;
    const char* target;                     // as the project text writes it, below "rec/wave"
    const char* shown;                      // the name as the project evaluates it
    void (*make)(const std::string& file);  // what stands at the target's place
    bool strict;                            // file modes hold for root too
    const char* reason;
};

class RecordRefused : public VoiceE2e, public ::testing::WithParamInterface<RecordRefusal> {};

TEST_P(RecordRefused, TheRecordingNamesItsFileAndWhy) {
    const RecordRefusal& c = GetParam();
    WriteProject("rec/rec.trx", RecordProject("", c.target));
    Number(1, "200", "rec\\rec.trx", {{"waittime", "0"}, {"protocol", "1"}});
    fs::create_directories(data_ + "rec/wave");
    c.make(data_ + "rec/wave/" + c.target + ".wav");
    TTavrixService& e = Start();
    tLine& line = e.Lines[0];
    std::optional<tavrix::test::NoPermissionOverride> strict;
    if (c.strict) strict.emplace();
    const int call = Sim().Offer({{"ctrl", 1}, {"called", "200"}, {"calling", "0301234"}});
    ASSERT_GE(call, 0);
    const std::string expected =
        std::string("Aufnahme, Grund: Datei kann nicht geschrieben werden: ") + c.shown + ": " + c.reason;
    ASSERT_TRUE(Pump([&] { return status_.All().find(expected + "\n") != std::string::npos; })) << status_.All();
    strict.reset();
    (void)Sim().Hangup(call);
    Tick(2);
    ASSERT_TRUE(Pump([&] { return line.ProjectState() == psIdle; })) << status_.All();
    ASSERT_TRUE(WaitForCallFiles());  // the call's log joined the project's
    std::ifstream in(data_ + "rec/misc/extprot.txt", std::ios::binary);
    const std::string log((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(log.find(expected + "\r\n"), std::string::npos) << log;
    // The running log keeps it too, with the line's number.
    const std::vector<std::string> running = RunningLogLines();
    const std::string logged =
        std::string("line 1: Aufnahme: Datei kann nicht geschrieben werden: ") + c.shown + ": " + c.reason;
    EXPECT_TRUE(std::any_of(running.begin(), running.end(),
                            [&](const std::string& l) { return l.find(logged) != std::string::npos; }))
        << fmt::format("{}", fmt::join(running, "\n"));
    fs::permissions(data_ + "rec/wave", fs::perms::owner_all);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, RecordRefused,
    ::testing::Values(
        RecordRefusal{"Pipe", "nachricht", "nachricht", [](const std::string& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }, false,
                      "ist eine benannte Pipe, keine Datei"},
        RecordRefusal{"Device", "nachricht", "nachricht", [](const std::string& f) { fs::create_symlink("/dev/null", f); }, false,
                      "ist ein Ger\xE4t, keine Datei"},
        RecordRefusal{"Folder", "nachricht", "nachricht", [](const std::string& f) { fs::create_directories(f); }, false,
                      "ist ein Ordner, keine Datei"},
        RecordRefusal{"MissingFolder", "fehlt\\\\nachricht", "fehlt\\nachricht", [](const std::string&) {}, false,
                      "Ordner ist nicht vorhanden"},
        RecordRefusal{"NoPermission", "nachricht", "nachricht",
                      [](const std::string& f) { fs::permissions(fs::path(f).parent_path(), fs::perms::owner_read | fs::perms::owner_exec); },
                      true, "keine Berechtigung"}),
    [](const auto& info) { return std::string(info.param.name); });

// With the service's key-recording folder set, what the caller sends while a digit string is
// awaited is recorded into a "QX" file there, for finding out why keys were not understood.
TEST_F(VoiceE2e, KeyInputIsRecordedIntoTheDiagnosticFolder) {
    const std::string folder = dir_ + "/keyrec";
    fs::create_directories(folder);
    ServiceProcess().DtmfRecordPath = folder + "/";
    struct Reset {
        ~Reset() { ServiceProcess().DtmfRecordPath.clear(); }
    } reset;
    WriteProject("pin/pin.trx",
                 "voice_version='III/338'\r\nproject 'pin'\r\n\r\n"
                 "element 1 of start_type\r\nname='Start'\r\ngoto 2\r\nend\r\n\r\n"
                 "element 2 of string_type\r\nname='Pin'\r\ngoto 3\r\nvariable='Pin$'\r\n"
                 "enddtmf='#'\r\nend_time='10'\r\nmaxcount='8'\r\nend\r\n\r\n"
                 "element 3 of disconnect_type\r\nname='Ende'\r\ntimeout=1\r\nend\r\n\r\n"
                 "end_project\r\n\r\n");
    Number(1, "200", "pin\\pin.trx", {{"waittime", "0"}});
    TTavrixService& e = Start();
    tLine& line = e.Lines[0];
    const int call = Sim().Offer({{"ctrl", 1}, {"called", "200"}, {"calling", "0301234"}});
    ASSERT_GE(call, 0);
    ASSERT_TRUE(Pump([&] { return CurrentIs(line, "Pin") && KeyInputOn(); })) << status_.All();
    ASSERT_TRUE(Sim().Play(call, {{"kind", "sine"}, {"hz", 1000}, {"ms", 800}, {"level", -10}}));
    ASSERT_TRUE(Sim().WaitFor("play_done", call).has_value());
    ASSERT_TRUE(Sim().Dtmf(call, "12#"));
    ASSERT_TRUE(Pump([&] { return status_.All().find("Ende") != std::string::npos; }))
        << status_.All();
    EXPECT_EQ(line.StrValue("Pin$"), "12");
    Tick(2);
    ASSERT_TRUE(Pump([&] { return line.ProjectState() == psIdle; })) << status_.All();

    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].filename().string().substr(0, 2), "QX");
    EXPECT_NE(status_.All().find("[" + files[0].string() + "]"), std::string::npos) << status_.All();
    // sox reads the recording: it holds the tone the caller sent while the digits were awaited.
    const std::string pcm = dir_ + "/keys16.wav";
    ASSERT_EQ(std::system(("sox -D -t wav '" + files[0].string() + "' -e signed -b 16 '" + pcm + "'").c_str()), 0);
    const auto samples = WaveSamples(pcm);
    EXPECT_GT(samples.size(), 8000u * 6 / 10);
    EXPECT_EQ(TonesHeard(samples, {500, 1000, 1500}), std::vector<int>{1000});
}

TEST_F(VoiceE2e, CallerHangingUpMidAnnouncementEndsTheCallOnce) {
    fs::create_directories(data_ + "demo");
    fs::copy_file(DEMO_PROJECT, data_ + "demo/demo.trx");
    Tone(data_ + "demo/wave/begruessung.wav", 440, 20);
    Number(1, "100", "demo\\demo.trx", {{"waittime", "0"}, {"stdprotocol", "1"}});
    TTavrixService& e = Start();
    tLine& line = e.Lines[0];
    const int call = Sim().Offer({{"ctrl", 1}, {"called", "100"}, {"calling", "0301234"}});
    ASSERT_GE(call, 0);
    ASSERT_TRUE(Pump([&] { return CapturedBytes(call) >= 1600; }));
    ASSERT_TRUE(Sim().Hangup(call));
    ASSERT_TRUE(Pump([&] { return line.ProjectState() == psIdle && e.TotalCalls == 1; }))
        << status_.All();
    EXPECT_EQ(e.BusyLines, 0);
    EXPECT_EQ(CallLog().size(), 1u);
    EXPECT_EQ(Sim().Log(0, "DISCONNECT_REQ").size(), 0u);  // the network cleared, not we
    const auto reports = status_.Reports();
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.front().substr(0, 2), "1 ") << ::testing::PrintToString(reports);
    EXPECT_EQ(reports.back().substr(0, 2), "2 ") << ::testing::PrintToString(reports);
    EXPECT_EQ(std::count_if(reports.begin(), reports.end(),
                            [](const std::string& r) { return r.rfind("2 ", 0) == 0; }),
              1);
}

TEST_F(VoiceE2e, StopDuringACallEndsTheCallFirstThenReleasesEveryApplication) {
    fs::create_directories(data_ + "demo");
    fs::copy_file(DEMO_PROJECT, data_ + "demo/demo.trx");
    Tone(data_ + "demo/wave/begruessung.wav", 440, 20);
    Number(1, "100", "demo\\demo.trx", {{"waittime", "0"}});
    TTavrixService& e = Start();
    tLine& line = e.Lines[0];
    const int call = Sim().Offer({{"ctrl", 1}, {"called", "100"}, {"calling", "0301234"}});
    ASSERT_GE(call, 0);
    ASSERT_TRUE(Pump([&] { return CapturedBytes(call) >= 1600; }));
    EXPECT_FALSE(e.StopEngine());  // a call runs: not finished yet
    EXPECT_FALSE(e.StopFinished());
    EXPECT_GT(Apps(), 0u);
    ASSERT_TRUE(Pump([&] { return line.ProjectState() == psIdle; })) << status_.All();
    EXPECT_TRUE(Sim().WaitFor("disconnected", call).has_value());
    EXPECT_EQ(Sim().Log(0, "DISCONNECT_REQ").size(), 1u);  // the service cleared the call
    EXPECT_TRUE(e.StopFinished());
    StopEngine();
    EXPECT_EQ(Apps(), 0u);
}

}  // namespace
}  // namespace tavrix::service::test
