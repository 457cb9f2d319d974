// The table element end to end: a project in the designer's text form, a call from the
// simulated exchange through the real telephony library, the caller's number looked up by
// index, a counter raised, the record loaded into variables and the greeting it names played.
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "OtherProgramsLock.h"
#include "RunningLog.h"
#include "elements_e2e_fixture.h"
#include "tavrix/desktopdb/DesktopDb.h"

namespace tavrix::service::test {
namespace {

namespace db = tavrix::desktopdb;

using DatabaseE2e = ElementsE2e;

std::string CounterProject() {
    return "voice_version='III/338'\r\nproject 'kunden'\r\n\r\n"
           "element 1 of start_type\r\n  name='Start'\r\n  goto 2\r\nend\r\n\r\n"
           "element 2 of database_type\r\n  name='Zaehlen'\r\n  goto 3\r\n"
           "  database='kunden' 0\r\n  navigate=dnGet\r\n  action=daInc\r\n"
           "  index='ANRUFNR'\r\n  intvar='ANRUFE'\r\nend\r\n\r\n"
           "element 3 of database_type\r\n  name='Laden'\r\n  goto 4\r\n"
           "  database='kunden' 0\r\n  navigate=dnNo\r\n  action=daLoad\r\nend\r\n\r\n"
           "element 4 of waveout_type\r\n  name='Gruss'\r\n  goto 5\r\n  wavefile='GRUSS$' 0\r\nend\r\n\r\n"
           "element 5 of disconnect_type\r\n  name='Ende'\r\n  timeout=1\r\nend\r\n\r\n"
           "end_project\r\n\r\n";
}

// The table opened as another program opens it, outside the service.
std::unique_ptr<db::tDbfTable> Opened(const std::string& folder, const std::string& name) {
    auto t = std::make_unique<db::tDbfTable>();
    t->Folder = folder;
    t->TableName = name;
    t->Open();
    return t;
}

// A record with `text` in its first field, added by another program.
void AddText(const std::string& folder, const std::string& name, const std::string& text) {
    const auto t = Opened(folder, name);
    t->Insert();
    t->SetText(0, text);
    t->Post();
}

// The table with the two callers' records and its index, in data/kunden/db.
void MakeTable(const std::string& data) {
    fs::create_directories(data + "kunden/db");
    db::CreateTable(data + "kunden/db/kunden.dbf",
                    {{"ANRUFER", 'C', 20, 0}, {"ANRUFE", 'N', 5, 0}, {"GRUSS", 'C', 20, 0}}, false);
    std::string ndx(512, '\0');
    ndx.replace(24, 7, "ANRUFER");
    std::ofstream(data + "kunden/db/ANRUFNR.NDX", std::ios::binary) << ndx;
    // The line reports the caller's national number with its "0" in front.
    db::tDbfTable t;
    t.Folder = data + "kunden/db";
    t.TableName = "kunden";
    t.Open();
    for (auto [caller, count, greeting] : {std::tuple{"00309999", 1, "tschuess"}, {"00301234", 4, "hallo"}}) {
        t.Insert();
        t.SetText(0, caller);
        t.SetInt(1, count);
        t.SetText(2, greeting);
        t.Post();
    }
}

using testsupport::OtherProgramsLock;

// A folder made read-only where it is (a bind mount of itself); root only.
struct tReadOnlyFolder {
    explicit tReadOnlyFolder(const std::string& folder) : path(folder) {
        if (::mount(path.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) != 0) {
            why = std::strerror(errno);
            return;
        }
        bound = true;
        if (::mount(nullptr, path.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
            why = std::strerror(errno);
    }
    ~tReadOnlyFolder() {
        if (bound) ::umount2(path.c_str(), MNT_DETACH);
    }
    bool ok() const { return bound && why.empty(); }
    std::string path, why;
    bool bound = false;
};

TEST_F(DatabaseE2e, TheCallersRecordIsCountedLoadedAndItsGreetingPlayed) {
    WriteProject("kunden/kunden.trx", CounterProject());
    MakeTable(data_);
    Tone(data_ + "kunden/wave/hallo.wav", 660, 0.6);
    Tone(data_ + "kunden/wave/tschuess.wav", 880, 0.6);
    Number(1, "300", "kunden\\kunden.trx", {{"waittime", "0"}});
    TTavrixService& e = Start();
    tLine& line = e.Lines[0];
    const int call = Sim().Offer({{"ctrl", 1}, {"called", "300"}, {"calling", "0301234"}});
    ASSERT_GE(call, 0) << Sim().LastReply().dump();
    ASSERT_TRUE(Pump([&] { return CurrentIs(line, "Ende"); })) << status_.All();
    EXPECT_EQ(line.IntValue("ANRUFE"), 5);
    EXPECT_EQ(line.StrValue("GRUSS$"), "hallo");
    const std::string heard = dir_ + "/heard.wav";
    ASSERT_TRUE(Sim().Captured(call, heard).value("ok", false));
    Tick(2);
    ASSERT_TRUE(Pump([&] { return line.ProjectState() == psIdle && e.TotalCalls == 1; }))
        << status_.All();
    EXPECT_EQ(TonesHeard(WaveSamples(heard), {660, 880}), std::vector<int>{660}) << status_.All();

    // The file holds the new count; the other caller's record is untouched.
    const auto t = Opened(data_ + "kunden/db", "kunden");
    t->First();
    EXPECT_EQ(t->IntValue(1), 1);
    t->Next();
    EXPECT_EQ(t->Text(0), "00301234");
    EXPECT_EQ(t->IntValue(1), 5);
}

// A table on a read-only mount: the counter is not raised, the element leaves through its
// error exit with the file and why, the running log keeps it, and nothing reads as counted.
TEST_F(DatabaseE2e, ACounterInATableThatCannotBeWrittenIsSaidNotCounted) {
    WriteProject("kunden/kunden.trx", CounterProject());
    MakeTable(data_);
    tReadOnlyFolder readOnly(data_ + "kunden/db");
    if (!readOnly.ok()) GTEST_SKIP() << "no read-only mount here: " << readOnly.why;
    Number(1, "300", "kunden\\kunden.trx", {{"waittime", "0"}});
    TTavrixService& e = Start();
    tLine& line = e.Lines[0];
    const int call = Sim().Offer({{"ctrl", 1}, {"called", "300"}, {"calling", "0301234"}});
    ASSERT_GE(call, 0) << Sim().LastReply().dump();
    ASSERT_TRUE(Pump([&] { return line.ProjectState() == psIdle && e.TotalCalls == 1; })) << status_.All();
    EXPECT_NE(status_.All().find("Zaehlen: Fehler errDataChange"), std::string::npos) << status_.All();
    EXPECT_NE(status_.All().find("kunden.dbf: Datentr\xE4ger ist schreibgesch\xFCtzt"), std::string::npos)
        << status_.All();
    EXPECT_EQ(status_.All().find("hler erh"), std::string::npos) << status_.All();
    std::ifstream log(runtime::RunningLogFile(), std::ios::binary);
    const std::string logged((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(logged.find("kunden.dbf"), std::string::npos) << logged;
    const auto t = Opened(data_ + "kunden/db", "kunden");
    t->Last();
    EXPECT_EQ(t->IntValue(1), 4);
}

// Another program holds the table's append lock while a call stores a memo: the element fails
// at once through its error exit, saying why, and the call goes on; the record keeps its memo.
TEST_F(DatabaseE2e, AMemoStoredWhileAnotherProgramAppendsFailsAtOnce) {
    WriteProject("notizen/notizen.trx",
                 "voice_version='III/338'\r\nproject 'notizen'\r\n\r\n"
                 "element 1 of start_type\r\n  name='Start'\r\n  goto 2\r\nend\r\n\r\n"
                 "element 2 of assignment_type\r\n  name='Text'\r\n  goto 3\r\n"
                 "  assign NOTIZ$ = '\"neu\"'\r\nend\r\n\r\n"
                 "element 3 of database_type\r\n  name='Merken'\r\n  goto 4\r\n  errorgoto 4\r\n"
                 "  database='notizen' 0\r\n  navigate=dnFirst\r\n  action=daStore\r\nend\r\n\r\n"
                 "element 4 of disconnect_type\r\n  name='Ende'\r\n  timeout=1\r\nend\r\n\r\n"
                 "end_project\r\n\r\n");
    const std::string folder = data_ + "notizen/db";
    fs::create_directories(folder);
    db::CreateTable(folder + "/notizen.dbf", {{"NOTIZ", 'M', 10, 0}}, false);
    AddText(folder, "notizen", "alt");
    // The other program: its own open of the table, holding the append lock (a byte far past
    // the data) until the call is over, at most a minute.
    OtherProgramsLock other(folder + "/notizen.dbf", F_WRLCK, testsupport::kTableAppendLockByte);
    ASSERT_TRUE(other.Held()) << std::strerror(errno);
    Number(1, "300", "notizen\\notizen.trx", {{"waittime", "0"}});
    TTavrixService& e = Start();
    tLine& line = e.Lines[0];
    const int call = Sim().Offer({{"ctrl", 1}, {"called", "300"}, {"calling", "0301234"}});
    ASSERT_GE(call, 0) << Sim().LastReply().dump();
    const bool ended = Pump([&] { return CurrentIs(line, "Ende"); });
    other.Release();
    ASSERT_TRUE(ended) << status_.All();
    EXPECT_NE(status_.All().find("Merken: Fehler errDataChange"), std::string::npos) << status_.All();
    EXPECT_NE(status_.All().find("notizen ist gerade von einem anderen Programm gesperrt"), std::string::npos)
        << status_.All();
    Tick(2);
    ASSERT_TRUE(Pump([&] { return line.ProjectState() == psIdle && e.TotalCalls == 1; })) << status_.All();
    const auto t = Opened(folder, "notizen");
    t->First();
    EXPECT_EQ(t->Text(0), "alt");
}

// Two numbers on two controllers: the table's project on 300, a plain one on 400.
class DatabaseLockE2e : public ElementsE2e {
protected:
    void SetUp() override {
        ServiceFixture::SetUp();
        UseTwoControllers(1);
    }
    static std::string Bytes(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void SearchAndInsertWhileHeld(short held);
};

// Another program holds the table's index (searching it, or changing it) while a call searches
// by it and inserts a record: each element that needs the index leaves at once through its
// error exit, saying why; the table and its index stay as they were, and a call to another
// number is answered meanwhile.
void DatabaseLockE2e::SearchAndInsertWhileHeld(short held) {
    WriteProject("fische/fische.trx",
                 "voice_version='III/338'\r\nproject 'fische'\r\n\r\n"
                 "element 1 of start_type\r\n  name='Start'\r\n  goto 2\r\nend\r\n\r\n"
                 "element 2 of assignment_type\r\n  name='Name'\r\n  goto 3\r\n"
                 "  assign NAME$ = '\"Hecht\"'\r\nend\r\n\r\n"
                 "element 3 of database_type\r\n  name='Suchen'\r\n  goto 4\r\n  errorgoto 4\r\n"
                 "  database='fische' 0\r\n  navigate=dnGet\r\n  action=daNo\r\n  index='NAME'\r\nend\r\n\r\n"
                 "element 4 of database_type\r\n  name='Neu'\r\n  goto 5\r\n  errorgoto 5\r\n"
                 "  database='fische' 0\r\n  navigate=dnNo\r\n  action=daInsert\r\nend\r\n\r\n"
                 "element 5 of disconnect_type\r\n  name='Ende'\r\n  timeout=1\r\nend\r\n\r\n"
                 "end_project\r\n\r\n");
    WriteProject("hallo/hallo.trx",
                 "voice_version='III/338'\r\nproject 'hallo'\r\n\r\n"
                 "element 1 of start_type\r\n  name='Start'\r\n  goto 2\r\nend\r\n\r\n"
                 "element 2 of disconnect_type\r\n  name='Tschuess'\r\n  timeout=1\r\nend\r\n\r\n"
                 "end_project\r\n\r\n");
    const std::string folder = data_ + "fische/db";
    fs::create_directories(folder);
    db::CreateTable(folder + "/fische.dbf", {{"NAME", 'C', 10, 0}}, true, {{"NAME", "UPPER(NAME)"}});
    AddText(folder, "fische", "Hecht");
    const std::string table = Bytes(folder + "/fische.dbf"), index = Bytes(folder + "/fische.mdx");
    // The other program: its own open of the index, holding its lock byte until the calls
    // are over, at most a minute.
    OtherProgramsLock other(folder + "/fische.mdx", held, 0x7FFFFFF0);
    ASSERT_TRUE(other.Held()) << std::strerror(errno);
    Number(1, "300", "fische\\fische.trx", {{"waittime", "0"}});
    Number(2, "400", "hallo\\hallo.trx", {{"waittime", "0"}});
    TTavrixService& e = Start();
    ASSERT_GE(Sim().Offer({{"ctrl", 1}, {"called", "300"}, {"calling", "0301234"}}), 0) << Sim().LastReply().dump();
    ASSERT_GE(Sim().Offer({{"ctrl", 2}, {"called", "400"}, {"calling", "0305678"}}), 0) << Sim().LastReply().dump();
    const bool ended = Pump([&] { return CurrentIs(e.Lines[0], "Ende") && CurrentIs(e.Lines[1], "Tschuess"); });
    other.Release();
    ASSERT_TRUE(ended) << status_.All();
    const std::string said = status_.All();
    const bool searchFails = held == F_WRLCK;
    EXPECT_EQ(said.find("Suchen: Fehler errDatabase") != std::string::npos, searchFails) << said;
    EXPECT_NE(said.find("Neu: Fehler errDataChange"), std::string::npos) << said;
    EXPECT_NE(said.find("fische ist gerade von einem anderen Programm gesperrt"), std::string::npos) << said;
    EXPECT_TRUE(Bytes(folder + "/fische.dbf") == table) << "the table changed";
    EXPECT_TRUE(Bytes(folder + "/fische.mdx") == index) << "the index changed";
    Tick(2);
    ASSERT_TRUE(Pump([&] {
        return e.Lines[0].ProjectState() == psIdle && e.Lines[1].ProjectState() == psIdle && e.TotalCalls == 2;
    })) << status_.All();
}

TEST_F(DatabaseLockE2e, ASearchAndAnInsertWhileAnotherProgramChangesTheIndexFailAtOnce) {
    SearchAndInsertWhileHeld(F_WRLCK);
}

TEST_F(DatabaseLockE2e, AnInsertWhileAnotherProgramSearchesTheIndexFailsAtOnce) { SearchAndInsertWhileHeld(F_RDLCK); }

}  // namespace
}  // namespace tavrix::service::test
