// The engine's shared services on the library stand-in and a manual clock: ping sequence,
// SQL lock table, the database session with its connections, speech contexts and
// text-to-speech models, and outside events reaching their element.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <thread>

#include "ServiceFixture.h"
#include "tts.h"
#include "txElementsCall.h"

namespace tavrix::service::test {
namespace {

namespace rt = tavrix::runtime;

// A desktop-database engine that records every connection and fails the names it is told to.
class FakeDb : public tDatabaseServices {
public:
    class Connection : public tDbConnection {
    public:
        explicit Connection(FakeDb& db) : db_(db) {}
        void Open() override {
            ++db_.opens[DatabaseName];
            if (db_.failing.count(DatabaseName)) throw tDbError("cannot open " + DatabaseName);
            Connected = true;
        }

    private:
        FakeDb& db_;
    };
    class Session : public tDbSession {
    public:
        Session(FakeDb& db, uint32_t g) : tDbSession(g), db_(db) {}
        std::unique_ptr<tDbConnection> NewConnection() override {
            return std::make_unique<Connection>(db_);
        }

    private:
        FakeDb& db_;
    };
    std::shared_ptr<tDbSession> NewSession(uint32_t g) override {
        return std::make_shared<Session>(*this, g);
    }
    uint16_t Version() const override { return 0x0401; }
    uint16_t InterfaceLevel() const override { return 7; }
    std::set<std::string> failing;
    std::map<std::string, int> opens;
};

// A project whose start element leads nowhere, with extra elements after it.
std::string Project(const std::string& name, const std::string& startLines,
                    const std::vector<std::string>& elements) {
    std::string text = "voice_version='III/338'\r\nproject '" + name +
                       "'\r\nelement 1 of start_type\r\nname='Start'\r\n" + startLines + "end\r\n";
    int id = 2;
    for (const std::string& e : elements) text += fmt::format("element {} of {}end\r\n", id++, e);
    return text + "end_project\r\n\r\n";
}

class SharedServices : public ServiceFixture {
protected:
    void SetUp() override {
        ServiceFixture::SetUp();
        rt::TtsHandle = 0;  // kept by the runtime across engines: each test starts without one
        Setting("countdown", "1");
    }
    // The engine with lines on the stand-in, its projects loaded.
    TTavrixService& Started(int channels = 2, tDatabaseServices* db = nullptr) {
        UseFakeLibrary(1, channels);
        TTavrixService::tOptions o;
        o.Databases = db;
        TTavrixService& e = CreateEngine(std::move(o));
        Tick(1);
        Settle();
        return e;
    }
    // The speech contexts' installation, which runs on a thread of its own, has ended and the
    // engine has taken its result.
    void Settle() {
        ASSERT_TRUE(Pump([&] { return !engine_->ContextsInstalling && !engine_->TtsInstalling; }));
    }
    std::vector<std::string> LineStatus() {
        std::vector<std::string> out;
        for (const tLine& l : engine_->Lines) out.push_back(l.LastStatus);
        return out;
    }
    static void SqlValue(const std::string& name, uint32_t v) {
        ASSERT_TRUE(platform::Registry::instance()
                        .setDword(platform::RegRoot::LocalMachine, kSqlLockKey, name, v)
                        .ok());
    }
};

// ---- Ping sequence and SQL locks -------------------------------------------------------------

TEST_F(SharedServices, PingSequenceWrapsToZeroAndNeverRepeatsAcrossThreads) {
    TTavrixService& e = Started(1);
    e.PingSequence = 0xFFFE;
    EXPECT_EQ(e.NextPingSequence(), 0xFFFF);
    EXPECT_EQ(e.NextPingSequence(), 0);
    EXPECT_EQ(e.NextPingSequence(), 1);

    std::vector<std::vector<uint16_t>> seen(4);
    std::vector<std::thread> threads;
    for (auto& s : seen)
        threads.emplace_back([&e, &s] {
            for (int i = 0; i < 1000; ++i) s.push_back(e.NextPingSequence());
        });
    for (auto& t : threads) t.join();
    std::set<uint16_t> all;
    for (const auto& s : seen) all.insert(s.begin(), s.end());
    EXPECT_EQ(all.size(), 4000u);
}

TEST_F(SharedServices, SqlLockTableFromTheStore) {
    SqlValue("stMySQL", 1);
    SqlValue("stODBC", 0);
    RegText(kSqlLockKey, "stDB2", "1");  // not an integer: cannot be read as one
    TTavrixService& e = Started(1);
    struct Case {
        int32_t index;
        bool locks;
    };
    for (const Case c : {Case{9, false}, Case{1, true}, Case{6, true}, Case{4, true},
                         Case{0, true}, Case{11, true}, Case{12, false}, Case{-1, false}}) {
        EXPECT_EQ(e.LockSqlConnection(c.index), c.locks) << c.index;
        if (c.locks) {
            EXPECT_TRUE(e.SqlLocks[static_cast<size_t>(c.index)]->holder().has_value()) << c.index;
            EXPECT_TRUE(e.UnlockSqlConnection(c.index));
            EXPECT_FALSE(e.SqlLocks[static_cast<size_t>(c.index)]->holder().has_value()) << c.index;
        } else {
            EXPECT_FALSE(e.UnlockSqlConnection(c.index)) << c.index;
        }
    }
}

TEST_F(SharedServices, SqlLockTakenOnOneThreadIsGivenBackOnAnother) {
    TTavrixService& e = Started(1);
    ASSERT_TRUE(e.LockSqlConnection(10));
    std::thread([&e] { EXPECT_TRUE(e.UnlockSqlConnection(10)); }).join();
    std::thread([&e] {
        EXPECT_TRUE(e.LockSqlConnection(10));
        EXPECT_TRUE(e.UnlockSqlConnection(10));
    }).join();
}

TEST_F(SharedServices, SqlLockKeyIsCreatedWhenMissingAndLocksEveryKind) {
    TTavrixService& e = Started(1);
    EXPECT_TRUE(platform::Registry::instance().keyExists(platform::RegRoot::LocalMachine, kSqlLockKey));
    for (size_t i = 0; i < e.SqlLocks.size(); ++i) EXPECT_TRUE(e.SqlLocks[i]) << kSqlKindNames[i];
}

TEST_F(SharedServices, SqlLockKeyThatCannotBeOpenedLocksEveryKind) {
    ::setenv("TAVRIX_REGISTRY", dir_.c_str(), 1);  // a folder: no store can be opened there
    platform::Registry::reset();
    const tSqlLockTable locks = ReadSqlLockTable();
    for (size_t i = 0; i < locks.size(); ++i) EXPECT_TRUE(locks[i]) << kSqlKindNames[i];
}

// ---- Database session ------------------------------------------------------------------------

class DatabaseSession : public SharedServices {
protected:
    void SetUp() override {
        SharedServices::SetUp();
        const std::string aliasParams = "dbparams = 'Kunden (ALIAS)' 'ute' 'geheim42'\r\n";
        WriteProject("a/a.trx",
                     Project("a", aliasParams,
                             {"database_type\r\ndatabase = 'kunden.dbf' 0\r\nalias = 'Kunden'\r\n",
                              "database_type\r\ndatabase = 'orte.dbf' 1\r\n",
                              "database_type\r\ndatabase = 'plz.dbf' 0\r\n",
                              "database_type\r\ndatabase = 'x:\\\\tables\\\\t.dbf' 2\r\n",
                              "database_type\r\nalias = 'NoTable'\r\n"}));
        WriteProject("b/b.trx",
                     Project("b", aliasParams,
                             {"database_type\r\ndatabase = 'k2.dbf' 0\r\nalias = 'Kunden'\r\n",
                              "database_type\r\ndatabase = 'fail.dbf' 0\r\nalias = 'Bad'\r\n",
                              "database_type\r\ndatabase = 'fail2.dbf' 0\r\nalias = 'Bad'\r\n"}));
        Number(1, "100", "a\\a.trx");
        Number(2, "200", "b\\b.trx", {{"active", "1"}, {"active_id", "7"}});
        db_.failing.insert("Bad");
    }
    std::vector<std::string> Names(const tDbSession& s) {
        std::vector<std::string> names;
        for (const auto& c : s.Databases) names.push_back(c->DatabaseName);
        return names;
    }
    FakeDb db_;
};

TEST_F(DatabaseSession, OneConnectionPerDatabaseNameAcrossProjects) {
    TTavrixService& e = Started(1, &db_);
    const tDbSession& s = *e.CurrentDbSession();
    EXPECT_EQ(Names(s), (std::vector<std::string>{"Kunden", data_ + "comdb\\", data_ + "a\\db\\",
                                                  "x:\\tables\\", "Bad"}));
    EXPECT_EQ(db_.opens["Kunden"], 1);  // the alias of both projects: one connection
    const tDbConnection& kunden = *s.FindDatabase("Kunden");
    EXPECT_TRUE(kunden.Connected);
    EXPECT_TRUE(kunden.KeepConnection);
    EXPECT_FALSE(kunden.LoginPrompt);
    EXPECT_EQ(kunden.Params, (std::vector<std::string>{"USER NAME=ute", "PASSWORD=geheim42"}));
    EXPECT_TRUE(s.FindDatabase(data_ + "a\\db\\")->Params.empty());  // no alias: no parameters
}

TEST_F(DatabaseSession, FailedDatabaseIsReportedOnceAndStaysUnopened) {
    TTavrixService& e = Started(1, &db_);
    const tDbConnection* bad = e.CurrentDbSession()->FindDatabase("Bad");
    ASSERT_NE(bad, nullptr);
    EXPECT_FALSE(bad->Connected);
    EXPECT_EQ(db_.opens["Bad"], 1);  // the second element of that name does not try again
    EXPECT_TRUE(admin_.HasMessage(engine_->Text(335) + ": cannot open Bad"));
    // The credentials never reach a message or the running log.
    for (const std::string& m : admin_.messages) EXPECT_EQ(m.find("geheim42"), std::string::npos) << m;
    for (const std::string& l : RunningLogLines()) EXPECT_EQ(l.find("geheim42"), std::string::npos) << l;
}

TEST_F(DatabaseSession, RunningCallKeepsItsConnectionsAcrossAReload) {
    // The call runs a project without tables of its own (a call starts only when its tables
    // open); it still holds the session its start found.
    WriteProject("c/c.trx", Project("c", "", {}));
    Number(3, "300", "c\\c.trx", {{"active", "1"}, {"active_id", "8"}});
    TTavrixService& e = Started(1, &db_);
    const int32_t handle = e.StartActiveProject(8, {});
    ASSERT_GT(handle, 0);
    tLine& line = e.Lines[0];
    std::shared_ptr<tDbSession> held = line.DbSession;
    ASSERT_EQ(held, e.CurrentDbSession());
    e.ReloadProjects();
    EXPECT_NE(e.CurrentDbSession(), held);
    EXPECT_EQ(line.DbSession, held);
    EXPECT_TRUE(held->FindDatabase("Kunden")->Connected);
    std::weak_ptr<tDbSession> old = held;
    held.reset();
    line.EndLine("test");
    EXPECT_TRUE(old.expired());  // the call's end closed the previous session
    EXPECT_EQ(db_.opens["Kunden"], 2);
}

// ---- Speech contexts ------------------------------------------------------------------------

class SpeechContexts : public SharedServices {
protected:
    void SetUp() override {
        SharedServices::SetUp();
        WriteProject("a/a.trx", Project("a", "", {"word_type\r\ncontext = 'Gamma'\r\n",
                                                  "word_branch_type\r\ncontext = 'Alpha'\r\n",
                                                  "word_type\r\n"}));
        WriteProject("b/b.trx", Project("b", "", {"word_type\r\ncontext = 'beta'\r\n",
                                                  "word_type\r\ncontext = 'alpha'\r\n"}));
        Number(1, "100", "a\\a.trx", {{"active", "1"}, {"active_id", "5"}});
        Number(2, "200", "b\\b.trx");
    }
    std::vector<std::vector<std::string>> Installs() {
        std::vector<std::vector<std::string>> out;
        for (const auto& c : FakeCalls("ZELO32_ASR_ALLINIT")) out.push_back(c.texts);
        return out;
    }
    void Script(int32_t result, int32_t index = 0) {
        std::lock_guard lock(fake_->mu);
        fake_->asrAllInitResult = result;
        fake_->asrAllInitIndex = index;
    }
    void Collect() {
        loop_->post(rt::msg::TAVRIXMSG, 6, 0);
        loop_->RunUntilIdle();
        Settle();
    }
    void Hold(bool held) {
        std::lock_guard lock(fake_->mu);
        fake_->asrAllInitHeld = held;
        fake_->allInitChanged.notify_all();
    }
    // The library has been asked to open the contexts and has not answered yet.
    bool Opening() {
        std::unique_lock lock(fake_->mu);
        return fake_->allInitChanged.wait_for(lock, 30s, [&] { return fake_->asrAllInitWaiting > 0; });
    }
};

TEST_F(SpeechContexts, SortedContextsOfEveryProjectAreInstalledOnce) {
    TTavrixService& e = Started(2);
    const std::vector<std::string> expected{"tavrix", "Alpha", "beta", "Gamma"};
    ASSERT_EQ(Installs(), (std::vector<std::vector<std::string>>{expected}));
    EXPECT_TRUE(e.ContextsInstalled);
    EXPECT_FALSE(e.ContextsChanged);
    Collect();  // nothing changed: not installed again
    EXPECT_EQ(Installs().size(), 1u);
}

TEST_F(SpeechContexts, FailureOnTheThirdContextNamesItOnEveryLine) {
    UseFakeLibrary(1, 2);
    Script(0xFF05, 2);
    TTavrixService& e = CreateEngine();
    Tick(1);
    Settle();
    ASSERT_EQ(Installs().size(), 1u);
    EXPECT_FALSE(e.ContextsInstalled);
    const std::string text = e.Text(297) + ": Gamma";
    EXPECT_EQ(LineStatus(), (std::vector<std::string>{text, text}));
}

struct ResultCase {
    uint32_t result;
    int text;
    const char* suffix;
};

TEST_F(SpeechContexts, OtherResultsShowTheirTextWithTheCode) {
    UseFakeLibrary(1, 1);
    TTavrixService& e = CreateEngine();
    const ResultCase cases[] = {{0xFF6A, 298, "FF6A"}, {0xFF6B, 299, "FF6B"}, {0x1234, 44, "1234"},
                                {36, 44, "0024"}, {0xFF05, 297, ": "}};
    bool loaded = false;
    for (const ResultCase& c : cases) {
        Script(static_cast<int32_t>(c.result), 9);  // index 9: outside the list
        if (loaded) Collect();
        else Tick(1);  // loads the projects, then collects
        Settle();
        loaded = true;
        EXPECT_FALSE(e.ContextsInstalled);
        EXPECT_EQ(e.Lines[0].LastStatus, e.Text(c.text) + c.suffix) << c.result;
    }
    EXPECT_EQ(Installs().size(), std::size(cases));  // every failure is tried again
}

TEST_F(SpeechContexts, RetriedAtTheEndOfACallNeverWhileALineRecognises) {
    UseFakeLibrary(1, 2);
    Script(0xFF6A);
    TTavrixService& e = CreateEngine();
    Tick(1);
    Settle();
    ASSERT_EQ(Installs().size(), 1u);
    Script(0);
    ASSERT_GT(e.StartActiveProject(5, {}), 0);  // its projects use recognition
    Collect();
    EXPECT_EQ(Installs().size(), 1u);
    EXPECT_FALSE(e.ContextsInstalled);
    tLine& busy = e.Lines[1];
    ASSERT_NE(busy.ProjectState(), psIdle);
    busy.EndLine("test");
    Settle();
    EXPECT_EQ(Installs().size(), 2u);
    EXPECT_TRUE(e.ContextsInstalled);
    busy.EndLine("again");  // installed: the end of a call leaves the library alone
    EXPECT_EQ(Installs().size(), 2u);
}

TEST_F(SpeechContexts, NoRecognitionSlotsNoInstallation) {
    Setting("UseASR", "0");
    TTavrixService& e = Started(2);
    EXPECT_EQ(e.FreeAsrSlots, 0);
    EXPECT_TRUE(Installs().empty());
}

// The library opens the contexts on a thread of the engine's: while it works the engine serves
// the lines, a second request waits for the first to end and is served after it with what was
// collected meanwhile.
TEST_F(SpeechContexts, TheEngineServesTheLinesWhileTheLibraryOpensTheContexts) {
    WriteProject("c/c.trx", Project("c", "", {}));
    Number(3, "300", "c\\c.trx", {{"active", "1"}, {"active_id", "8"}});
    UseFakeLibrary(1, 2);
    Hold(true);
    TTavrixService& e = CreateEngine();
    Tick(1);
    ASSERT_TRUE(Opening());
    EXPECT_TRUE(e.ContextsInstalling);
    EXPECT_FALSE(e.ContextsInstalled);
    // A project that does not recognise starts, and the engine's seconds go on.
    EXPECT_GT(e.StartActiveProject(8, {}), 0);
    Tick(2);
    // A reload collects again while the first installation runs: its contexts are installed
    // after it.
    WriteProject("b/b.trx", Project("b", "", {"word_type\r\ncontext = 'Delta'\r\n"}));
    loop_->post(rt::msg::TAVRIXMSG, 1, 0);
    ASSERT_TRUE(Pump([&] { return !e.ProjectsReading; }));  // the reader's projects taken over
    EXPECT_EQ(Installs().size(), 1u);
    EXPECT_TRUE(e.ContextsInstalling);
    Hold(false);
    Settle();
    EXPECT_EQ(Installs(), (std::vector<std::vector<std::string>>{{"tavrix", "Alpha", "beta", "Gamma"},
                                                                  {"tavrix", "Alpha", "Delta", "Gamma"}}));
    EXPECT_TRUE(e.ContextsInstalled);
    EXPECT_FALSE(e.ContextsChanged);
    EXPECT_EQ(e.InstalledContexts, (std::vector<std::string>{"Alpha", "Delta", "Gamma"}));
}

// ---- Text-to-speech models --------------------------------------------------------------------

class TtsModels : public SharedServices {
protected:
    void SetUp() override {
        SharedServices::SetUp();
        RegText("Software\\Morvane\\Tavrix\\Libraries", "RSMGR10.DLL", FAKE_TTS_PATH);
        WriteProject("a/a.trx", Project("a", "", {"tts_type\r\n"}));
        Number(1, "100", "a\\a.trx");
        for (const char* f : {"commisc/b.dcb", "commisc/A.DCB", "commisc/notes.txt", "a/misc/voice.dcb"})
            WriteProject(f, "model");
    }
    std::vector<std::vector<std::string>> Installs() {
        std::vector<std::vector<std::string>> out;
        for (const auto& c : FakeCalls("ZELO32_TTS_ALLINIT")) out.push_back(c.texts);
        return out;
    }
    void HoldTheInstallation(bool held) {
        std::lock_guard lock(fake_->mu);
        fake_->ttsAllInitHeld = held;
        fake_->allInitChanged.notify_all();
    }
    // The library has been asked to install the engines and has not answered yet.
    bool Installing(int waiting) {
        std::unique_lock lock(fake_->mu);
        return fake_->allInitChanged.wait_for(lock, 30s, [&] { return fake_->ttsAllInitWaiting >= waiting; });
    }
};

TEST_F(TtsModels, ModelFilesOfTheCommonAndProjectFoldersAreInstalled) {
    TTavrixService& e = Started(1);
    const std::vector<std::string> files{data_ + "commisc/A.DCB", data_ + "commisc/b.dcb",
                                         data_ + "a/misc/voice.dcb"};
    EXPECT_EQ(e.TtsModelFiles, files);
    std::vector<std::string> call{"tavrix"};
    call.insert(call.end(), files.begin(), files.end());
    ASSERT_EQ(Installs(), (std::vector<std::vector<std::string>>{call}));
    EXPECT_TRUE(e.TtsInstalled);
}

TEST_F(TtsModels, ListOnlyGrowsAndAFailureShowsTheCode) {
    TTavrixService& e = Started(1);
    fs::remove(data_ + "commisc/b.dcb");
    WriteProject("commisc/c.dcb", "model");
    {
        std::lock_guard lock(fake_->mu);
        fake_->ttsAllInitResult = 0x12;
    }
    e.ReloadProjects();
    Settle();
    EXPECT_EQ(e.TtsModelFiles, (std::vector<std::string>{data_ + "commisc/A.DCB", data_ + "commisc/b.dcb",
                                                         data_ + "a/misc/voice.dcb", data_ + "commisc/c.dcb"}));
    EXPECT_FALSE(e.TtsInstalled);
    EXPECT_EQ(e.Lines[0].LastStatus, e.Text(316) + ": $0012");
}

TEST_F(TtsModels, NothingInstalledWithoutAnEngineAtStart) {
    RegText("Software\\Morvane\\Tavrix\\Libraries", "RSMGR10.DLL", dir_ + "/missing.so");
    TTavrixService& e = Started(1);
    EXPECT_TRUE(Installs().empty());
    EXPECT_FALSE(e.TtsInstalled);
}

// The library installs the engines on a thread of the engine's: meanwhile the engine serves the
// lines, a call that reaches a speaking element waits for the installation and then speaks,
// and a second request is served after the first with the model files found meanwhile.
TEST_F(TtsModels, TheEngineServesTheLinesWhileTheLibraryInstallsTheEngines) {
    WriteProject("s/s.trx", Project("s", "goto 2\r\n", {"tts_type\r\nname='Sprechen'\r\n"}));
    Number(2, "", "s\\s.trx", {{"active", "1"}, {"active_id", "8"}});
    UseFakeLibrary(1, 2);
    HoldTheInstallation(true);
    // A failed check must not leave the installer held while the engine ends.
    const std::shared_ptr<void> release(nullptr, [this](void*) { HoldTheInstallation(false); });
    TTavrixService& e = CreateEngine();
    Tick(1);
    ASSERT_TRUE(Installing(1));
    EXPECT_TRUE(e.TtsInstalling);
    ASSERT_GT(e.StartActiveProject(8, {}), 0);
    tLine& speaking = e.Lines[1];
    ASSERT_TRUE(Pump([&] { return speaking.LastStatus == "Sprechen: waiting for the text-to-speech engines to be installed"; }))
        << speaking.LastStatus;
    Tick(2);
    WriteProject("commisc/d.dcb", "model");
    e.InstallTtsEngines();  // as a reload's hand-over does
    EXPECT_EQ(Installs().size(), 1u);
    HoldTheInstallation(false);
    Settle();
    EXPECT_TRUE(e.TtsInstalled);
    ASSERT_EQ(Installs().size(), 2u);
    EXPECT_EQ(Installs()[1].back(), data_ + "commisc/d.dcb");
    EXPECT_EQ(e.TtsModelFiles.back(), data_ + "commisc/d.dcb");
    // The waiting element started once the engines were in: it speaks to a line that has no
    // call, rather than finding the engines not ready.
    ASSERT_TRUE(Pump([&] { return admin_.HasStatus("Sprechen: Fehler errLineStatus"); })) << speaking.LastStatus;
    EXPECT_FALSE(admin_.HasStatus(e.Text(879)));
    std::lock_guard lock(admin_.mu);
    EXPECT_EQ(std::count(admin_.statuses.begin(), admin_.statuses.end(),
                         "1: Sprechen: waiting for the text-to-speech engines to be installed"),
              1);
}

// ---- Active starts and line identifiers ----------------------------------------------------

class LineRequests : public SharedServices {
protected:
    void SetUp() override {
        SharedServices::SetUp();
        WriteProject("e/e.trx", Project("e", "", {"ext_event_type\r\nid Order\r\n"}));
        WriteProject("f/f.trx", Project("f", "", {}));
        Number(1, "", "e\\e.trx", {{"active", "1"}, {"active_id", "3"}});
        Number(2, "", "f\\f.trx", {{"active", "1"}, {"active_id", "3"}});
        Number(3, "", "f\\f.trx", {{"active", "1"}, {"active_id", "4"}});
    }
    size_t Disconnects() { return FakeCalls("ZELO32_DISCONNECT").size(); }
};

TEST_F(LineRequests, ActiveStartTakesTheHighestFreeLineAndTheFirstEntry) {
    TTavrixService& e = Started(2);
    EXPECT_EQ(e.StartActiveProject(9, {}), -13);
    const int32_t first = e.StartActiveProject(3, {});
    ASSERT_GT(first, 0);
    EXPECT_EQ(first & 0xFFFF, 2);
    EXPECT_EQ(e.Lines[1].ProjectPath, "e\\e.trx");  // the first of the two entries with id 3
    const int32_t second = e.StartActiveProject(4, {});
    EXPECT_EQ(second & 0xFFFF, 1);
    EXPECT_EQ(e.CountProjectInstances(3), 1);
    EXPECT_EQ(e.CountProjectInstances(4), 1);
    // Every line busy: refused, and neither call is touched.
    EXPECT_EQ(e.StartActiveProject(3, {}), -7);
    EXPECT_EQ(e.Lines[1].IntValue("QX_Handle"), first);
    EXPECT_EQ(e.Lines[0].IntValue("QX_Handle"), second);
    EXPECT_EQ(e.Lines[1].ProjectState(), psRunning);
    e.StopEngine();
    EXPECT_EQ(e.StartActiveProject(3, {}), -25);
}

TEST_F(LineRequests, ActiveStartPassesOverALineThatLostItsDriver) {
    TTavrixService& e = Started(2);
    e.Lines[1].CapiLost = true;
    const int32_t handle = e.StartActiveProject(3, {});
    ASSERT_GT(handle, 0);
    EXPECT_EQ(handle & 0xFFFF, 1);
    EXPECT_EQ(e.Lines[1].ProjectState(), psIdle);
}

TEST_F(LineRequests, LineIdentifiersNameALineOrOneCall) {
    TTavrixService& e = Started(2);
    const int32_t earlier = e.StartActiveProject(3, {});
    ASSERT_GT(earlier, 0);
    e.Lines[1].EndLine("test");
    const int32_t current = e.StartActiveProject(3, {});
    ASSERT_GT(current, 0);
    ASSERT_NE(current, earlier);
    struct Case {
        int32_t id;
        int32_t result;
    };
    const size_t before = Disconnects();
    for (const Case c : {Case{0, -1}, Case{3, -1}, Case{0x10000, -1}, Case{1, -3},
                         Case{earlier, -2}, Case{current + 0x10000, -2},
                         Case{static_cast<int32_t>(0x80000002u), -2}}) {
        EXPECT_EQ(e.DisconnectLine(c.id), c.result) << std::hex << c.id;
        EXPECT_EQ(e.SendLineEvent(c.id, "Order", 0, "", "", "", 0), c.result) << std::hex << c.id;
    }
    EXPECT_EQ(Disconnects(), before);  // refused identifiers leave the call alone
    EXPECT_EQ(e.SendLineEvent(current, "nothing", 0, "", "", "", 0), -8);
    EXPECT_FALSE(e.Lines[1].PendingExtEvent);
    EXPECT_EQ(e.DisconnectLine(2), 0);  // the bare line number: whatever call runs there
    EXPECT_EQ(Disconnects(), before + 1);
}

// ---- Outside events -------------------------------------------------------------------------

TEST_F(SharedServices, EventIdsMatchIgnoringCaseAndAHeldEventKeepsTheUpperCaseId) {
    WriteProject("e/e.trx", Project("e", "", {"ext_event_type\r\nid Order\r\ndisableevents\r\n"}));
    Number(1, "", "e\\e.trx", {{"active", "1"}, {"active_id", "3"}});
    TTavrixService& e = Started(1);
    const int32_t handle = e.StartActiveProject(3, {});
    ASSERT_GT(handle, 0);
    tLine& line = e.Lines[0];
    EXPECT_EQ(e.SendLineEvent(handle, "order", 4, "t", "u", "s", 1), 0);
    EXPECT_EQ(line.ExtEventId, "ORDER");
    EXPECT_EQ(line.EventsDisabled, 1);
    EXPECT_EQ(e.SendLineEvent(handle & 0xFFFF, "next", 5, "", "", "", 0), -9);
    ASSERT_EQ(line.Events.Count(), 1);
    EXPECT_EQ(line.Events.Items(0).EventName, "NEXT");
}

// A line that claims to run a call and notes the thread its event arrives on.
class ThreadProbeLine : public tLine {
public:
    using tLine::tLine;
    tProjectState ProjectState() const override { return psRunning; }
    void TimerTick(bool) override {}
    void ExecuteNextElement(intptr_t) override {}
    int32_t LineEvent(const std::string& name, int32_t, const std::string&, const std::string&,
                      const std::string&, int32_t) override {
        thread = std::this_thread::get_id();
        this->name = name;
        return 0;
    }
    std::thread::id thread;
    std::string name;
};

TEST_F(SharedServices, EventsFromOtherThreadsAreHandledOnTheEngineThread) {
    UseFakeLibrary(1, 1);
    TTavrixService::tOptions o;
    o.MakeLine = [](int32_t i, const platform::Clock& c) { return std::make_unique<ThreadProbeLine>(i, c); };
    TTavrixService& e = StartEngineThread(std::move(o));
    std::thread::id engineThread;
    OnEngine([&] { engineThread = std::this_thread::get_id(); });
    EXPECT_EQ(e.SendLineEvent(1, "Order", 0, "", "", "", 0), 0);
    EXPECT_EQ(e.SendLineEvent(2, "Order", 0, "", "", "", 0), -1);
    auto& line = static_cast<ThreadProbeLine&>(e.Lines[0]);
    EXPECT_EQ(line.thread, engineThread);
    EXPECT_NE(line.thread, std::this_thread::get_id());
    EXPECT_EQ(line.name, "ORDER");
}

}  // namespace
}  // namespace tavrix::service::test
