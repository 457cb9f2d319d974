// The file and registry/ini elements end to end: a project in the designer's text form, a call
// from the simulated exchange through the real telephony library, and the data tree, ini file,
// registry store and trash afterwards. The secrets table's SQL cases run on the real MariaDB
// server of sql_servers.h.
#include <fcntl.h>
#include <gtest/gtest-spi.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <set>

#include "elements_e2e_fixture.h"
#include "sql_servers.h"

namespace tavrix::service::test {
namespace {

// The MariaDB server of the SQL cases starts with the first of them and stops at the end.
class ServersEnvironment : public ::testing::Environment {
public:
    void TearDown() override { sql::Servers::Get().Stop(); }
};
[[maybe_unused]] const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ServersEnvironment);

std::string Element(int n, const std::string& type, const std::string& name, const std::string& lines) {
    return "element " + std::to_string(n) + " of " + type + "\r\nname='" + name + "'\r\ngoto " +
           std::to_string(n + 1) + "\r\nerrorgoto 99\r\n" + lines + "end\r\n\r\n";
}

// Every step of the chain; any failure ends at the support point "Fehler".
std::string FileProject() {
    std::string p = "voice_version='III/338'\r\nproject 'files'\r\n\r\n"
                    "element 1 of start_type\r\nname='Start'\r\ngoto 2\r\nend\r\n\r\n";
    p += Element(2, "fileio_type", "Ordner", "  action 4\r\n  createdir '\"work\"'\r\n");
    p += Element(3, "fileio_type", "Kopie", "  action 0\r\n  cpysrc '\"src.txt\"'\r\n  cpytar '\"work\\\\copy.txt\"'\r\n");
    p += Element(4, "fileio_type", "Test",
                 "  action 3\r\n  existfile '\"WORK\\\\Copy.txt\"'\r\n  existvar 'size'\r\n  existdatevar 'stamp$'\r\n");
    p += Element(5, "fileio_type", "Umbenennen",
                 "  action 2\r\n  rensrc '\"work\\\\copy.txt\"'\r\n  rentar '\"work\\\\renamed.txt\"'\r\n");
    p += Element(6, "fileio_type", "Liste",
                 "  action 7\r\n  dirmask '\"work\\\\*.*\"'\r\n  dirresultvar 'files!'\r\n  dirbits 0\r\n  order 5\r\n");
    p += Element(7, "fileio_type", "Sichern", "  action 9\r\n  savefile '\"work\\\\list.txt\"'\r\n  savevar 'files!'\r\n");
    p += Element(8, "fileio_type", "Laden", "  action 8\r\n  loadfile '\"work\\\\list.txt\"'\r\n  loadvar 'content$'\r\n");
    p += Element(9, "fileio_type", "Vorlage", "  action 10\r\n  parsesrc '\"tpl.txt\"'\r\n  parsedest '\"work\\\\out.txt\"'\r\n");
    p += Element(10, "sysfile_type", "IniSchreiben",
                 "  action 8\r\n  ivwfile '\"work\\\\s.ini\"'\r\n  ivwsection '\"S\"'\r\n  ivwname '\"size\"'\r\n  ivwvalue 'size'\r\n");
    p += Element(11, "sysfile_type", "IniLesen",
                 "  action 7\r\n  ivrfile '\"work\\\\s.ini\"'\r\n  ivrsection '\"s\"'\r\n  ivrname '\"SIZE\"'\r\n  ivrvar 'back'\r\n");
    p += Element(12, "sysfile_type", "RegSchreiben",
                 "  action 1\r\n  rvwmainkey 2\r\n  rvwsubkey '\"Software\\\\Test\"'\r\n  rvwname '\"content\"'\r\n  rvwvalue 'content$'\r\n");
    p += Element(13, "sysfile_type", "RegZahl",
                 "  action 1\r\n  rvwmainkey 2\r\n  rvwsubkey '\"\\\\Software\\\\Test\\\\\"'\r\n  rvwname '\"back\"'\r\n  rvwvalue 'back'\r\n");
    p += Element(14, "sysfile_type", "RegLesen",
                 "  action 0\r\n  rvrmainkey 2\r\n  rvrsubkey '\"Software\\\\Test\"'\r\n  rvrname '\"content\"'\r\n  rvrvar 'reg$'\r\n");
    p += Element(15, "fileio_type", "Loeschen", "  action 1\r\n  delfile '\"work\\\\renamed.txt\"'\r\n  undofile\r\n");
    p += "element 16 of hold_type\r\nname='Fertig'\r\nend\r\n\r\n";
    p += "end_project\r\n\r\n";
    // "errorgoto 99" names no element: a failure ends the project with its error reason.
    return p;
}

std::string ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

using FileE2e = ElementsE2e;

TEST_F(FileE2e, AChainOfFileAndIniAndRegistryStepsLeavesExactlyTheExpectedState) {
    ::setenv("XDG_DATA_HOME", (dir_ + "/xdg").c_str(), 1);
    WriteProject("files/files.trx", FileProject());
    WriteProject("src.txt", "hello");
    WriteProject("tpl.txt", "Anruf von {QX_CallingNum$}\r\nEnde");
    Number(1, "100", "files\\files.trx", {{"waittime", "0"}, {"stdprotocol", "1"}});
    TTavrixService& e = Start();
    tLine& line = e.Lines[0];
    const int call = Sim().Offer({{"ctrl", 1}, {"called", "100"}, {"calling", "0301234"}});
    ASSERT_GE(call, 0) << Sim().LastReply().dump();
    ASSERT_TRUE(Pump([&] { return line.ProjectState() == psIdle && e.TotalCalls == 1; })) << status_.All();
    ::unsetenv("XDG_DATA_HOME");
    const std::string shown = status_.All();
    EXPECT_NE(shown.find("Loeschen"), std::string::npos) << shown;  // the last step ran
    for (const char* error : {"errMiscWin32", "errWrongExpr", "errWrongInput", "errFile", "errOverwriteConst"})
        EXPECT_EQ(shown.find(error), std::string::npos) << shown;

    const std::string work = data_ + "work/";
    std::set<std::string> names;
    for (const auto& f : fs::directory_iterator(work)) names.insert(f.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"list.txt", "out.txt", "s.ini"}));
    EXPECT_EQ(ReadAll(work + "list.txt"), "renamed.txt\r\n");
    // The caller's number as the line keeps it: the exchange signals it as a national number.
    EXPECT_EQ(ReadAll(work + "out.txt"), "Anruf von 00301234\r\nEnde");
    EXPECT_EQ(ReadAll(work + "s.ini"), "[S]\r\nsize=5\r\n");
    EXPECT_EQ(ReadAll(data_ + "src.txt"), "hello");
    auto& reg = platform::Registry::instance();
    EXPECT_EQ(reg.getString(platform::RegRoot::LocalMachine, "Software\\Test", "content"), "renamed.txt\r\n");
    EXPECT_EQ(reg.getDword(platform::RegRoot::LocalMachine, "Software\\Test", "back"), 5u);
    EXPECT_EQ(ReadAll(dir_ + "/xdg/Trash/files/renamed.txt"), "hello");
    EXPECT_NE(ReadAll(dir_ + "/xdg/Trash/info/renamed.txt.trashinfo").find("Path=" + work + "renamed.txt\n"),
              std::string::npos);
    EXPECT_EQ(CallLog().size(), 1u);
}

// Nothing that waits escapes the check beneath the program: a file opened and read in an
// element's start, by code that declares nothing, fails the test that reaches it, named with
// the call and the element.
TEST_F(FileE2e, AnUndeclaredFileOpenInAnElementsStartFailsTheTest) {
#ifndef TAVRIX_BLOCKING_CHECK
    GTEST_SKIP() << "the sanitizers wrap the calls the check stands in front of";
#endif
    WriteProject("src.txt", "hello");
    std::string p = "voice_version='III/338'\r\nproject 'open'\r\n\r\n"
                    "element 1 of start_type\r\nname='Start'\r\ngoto 2\r\nend\r\n\r\n";
    p += Element(2, "fileio_type", "Zerlegen", "  action 6\r\n  extractsource '\"a\\\\b.txt\"'\r\n");
    p += "element 3 of hold_type\r\nname='Fertig'\r\nend\r\n\r\nend_project\r\n\r\n";
    WriteProject("files/open.trx", p);
    Number(1, "100", "files\\open.trx", {{"waittime", "0"}});
    const std::string src = data_ + "src.txt";
    status_.onStatus = [src](const std::string& text) {
        if (text.find("Zerlegen") == std::string::npos) return;
        const int fd = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
        char b[8];
        if (fd >= 0 && ::read(fd, b, sizeof b) >= 0) ::close(fd);
    };
    TTavrixService& e = Start();
    tLine& line = e.Lines[0];
    ASSERT_GE(Sim().Offer({{"ctrl", 1}, {"called", "100"}, {"calling", "0301234"}}), 0) << Sim().LastReply().dump();
    ASSERT_TRUE(Pump([&] { return line.ProjectState() == psIdle && e.TotalCalls == 1; })) << status_.All();
    // The fixture's check fails the test, naming the open and the element.
    ::testing::TestPartResultArray failures;
    {
        const ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
        CheckNoBlockingCall();
    }
    std::string said;
    for (int i = 0; i < failures.size(); ++i) said += std::string(failures.GetTestPartResult(i).message()) + "\n";
    EXPECT_GE(failures.size(), 1);
    EXPECT_NE(said.find("engine thread blocked in file open (open): line 1, project 'files\\open.trx', element 'Zerlegen'"),
              std::string::npos)
        << said;
    ExpectBlockingCall();
    status_.onStatus = nullptr;
}

// In the running service the path mapper refuses the secrets store to every element that takes
// a path: each fails with its file error, on to the next, and the running log says why.
TEST_F(FileE2e, TheSecretsStoreIsRefusedInTheRunningService) {
    ASSERT_TRUE(platform::Registry::instance().setString(platform::RegRoot::Secrets, "Acc", "pw", "geheim").ok());
    const std::string store = dir_ + "/secrets.db";
    auto step = [](int n, const std::string& type, const std::string& name, const std::string& lines) {
        return "element " + std::to_string(n) + " of " + type + "\r\nname='" + name + "'\r\ngoto 99\r\nerrorgoto " +
               std::to_string(n + 1) + "\r\n" + lines + "end\r\n\r\n";
    };
    std::string p = "voice_version='III/338'\r\nproject 'secrets'\r\n\r\n"
                    "element 1 of start_type\r\nname='Start'\r\ngoto 2\r\nend\r\n\r\n";
    p += step(2, "fileio_type", "Kopie", "  action 0\r\n  cpysrc '\"" + store + "\"'\r\n  cpytar '\"stolen.db\"'\r\n");
    p += step(3, "fileio_type", "Laden", "  action 8\r\n  loadfile '\"..\\\\secrets.db\"'\r\n  loadvar 'content$'\r\n");
    p += step(4, "sysfile_type", "Ini", "  action 8\r\n  ivwfile '\"" + store + "-wal\"'\r\n  ivwsection '\"S\"'\r\n"
                                         "  ivwname '\"n\"'\r\n  ivwvalue '1'\r\n");
    p += "element 5 of hold_type\r\nname='Fertig'\r\nend\r\n\r\nend_project\r\n\r\n";
    WriteProject("files/secrets.trx", p);
    Number(1, "100", "files\\secrets.trx", {{"waittime", "0"}});
    TTavrixService& e = Start();
    tLine& line = e.Lines[0];
    const std::string before = ReadAll(store) + ReadAll(store + "-wal");
    const int call = Sim().Offer({{"ctrl", 1}, {"called", "100"}, {"calling", "0301234"}});
    ASSERT_GE(call, 0) << Sim().LastReply().dump();
    ASSERT_TRUE(Pump([&] { return line.ProjectState() == psIdle && e.TotalCalls == 1; })) << status_.All();
    const std::string shown = status_.All();
    for (const char* name : {"Kopie", "Laden", "Ini"})
        EXPECT_NE(shown.find(std::string(name) + line.Text(65) + "errMiscWin32"), std::string::npos) << name << shown;
    EXPECT_FALSE(fs::exists(data_ + "stolen.db"));
    EXPECT_EQ(line.StrValue("content$"), "");
    EXPECT_EQ(ReadAll(store) + ReadAll(store + "-wal"), before);
    std::string log;
    for (const auto& l : RunningLogLines()) log += l + "\n";
    EXPECT_NE(log.find("secrets.db\" leads to the service's secrets store"), std::string::npos) << log;
}

// A named pipe or a device where a project reads a file (load, copy, template, ini) would keep the
// worker, and so the call, waiting or reading for ever: each step takes its error exit, the
// running log names the file and what it is, and the call ends.
TEST_F(FileE2e, APipeOrADeviceIsNeverRead) {
    ASSERT_EQ(::mkfifo((data_ + "pipe.txt").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", data_ + "zero.bin");
    auto step = [](int n, const std::string& type, const std::string& name, const std::string& lines) {
        return "element " + std::to_string(n) + " of " + type + "\r\nname='" + name + "'\r\ngoto 99\r\nerrorgoto " +
               std::to_string(n + 1) + "\r\n" + lines + "end\r\n\r\n";
    };
    std::string p = "voice_version='III/338'\r\nproject 'odd'\r\n\r\n"
                    "element 1 of start_type\r\nname='Start'\r\ngoto 2\r\nend\r\n\r\n";
    p += step(2, "fileio_type", "Laden", "  action 8\r\n  loadfile '\"pipe.txt\"'\r\n  loadvar 'content$'\r\n");
    p += step(3, "fileio_type", "Kopie", "  action 0\r\n  cpysrc '\"zero.bin\"'\r\n  cpytar '\"copy.bin\"'\r\n");
    p += step(4, "fileio_type", "Vorlage", "  action 10\r\n  parsesrc '\"pipe.txt\"'\r\n  parsedest '\"out.txt\"'\r\n");
    p += step(5, "sysfile_type", "Ini", "  action 7\r\n  ivrfile '\"zero.bin\"'\r\n  ivrsection '\"S\"'\r\n"
                                         "  ivrname '\"n\"'\r\n  ivrvar 'back$'\r\n");
    p += "element 6 of hold_type\r\nname='Fertig'\r\nend\r\n\r\nend_project\r\n\r\n";
    WriteProject("files/odd.trx", p);
    Number(1, "100", "files\\odd.trx", {{"waittime", "0"}});
    TTavrixService& e = Start();
    tLine& line = e.Lines[0];
    const int call = Sim().Offer({{"ctrl", 1}, {"called", "100"}, {"calling", "0301234"}});
    ASSERT_GE(call, 0) << Sim().LastReply().dump();
    ASSERT_TRUE(Pump([&] { return line.ProjectState() == psIdle && e.TotalCalls == 1; })) << status_.All();
    const std::string shown = status_.All();
    for (const char* name : {"Laden", "Kopie", "Vorlage", "Ini"})
        EXPECT_NE(shown.find(std::string(name) + line.Text(65)), std::string::npos) << name << shown;
    EXPECT_FALSE(fs::exists(data_ + "copy.bin"));
    EXPECT_FALSE(fs::exists(data_ + "out.txt"));
    std::string log;
    for (const auto& l : RunningLogLines()) log += l + "\n";
    EXPECT_NE(log.find("path: \"" + data_ + "pipe.txt\" is a named pipe, not a regular file; not read"), std::string::npos) << log;
    EXPECT_NE(log.find("path: \"" + data_ + "zero.bin\" is a character device, not a regular file; not read"), std::string::npos)
        << log;
}

// Sequences of project steps that would reach the secrets store's content by moving its folder
// or one above it first, or by a path through a folder moved meanwhile: the service holds the
// folder from its start and judges by identity, so each is refused, the store stays as it was
// and the running log names the path. The store's folder holds nothing else, so a path to the
// folder itself is refused as one into the store.
struct SecretsSequence {
    const char* name;
    bool movedOutside;  // the operator renamed the vault folder after the service started
    std::vector<std::pair<std::string, std::string>> steps;  // element type, its lines
    std::string logged;  // what the running log must hold
    bool sql = false;    // the steps are statements on the real MariaDB server (database "Maria"):
                         // each takes its error exit and the table "loot" stays empty
    std::string odbcSource = {};  // more of odbc.ini ({P}: the MariaDB server's port)
};
void PrintTo(const SecretsSequence& c, std::ostream* os) { *os << c.name; }

// Placeholders: {V} the vault folder, {K} the store's folder inside it, {S} the store,
// {M} the vault after the outside rename, {T} the trash, {D} the data folder.
// {L} a symbolic link in the data folder to the store.
std::string Filled(std::string text, const std::map<std::string, std::string>& values) {
    for (const auto& [key, value] : values)
        for (size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), value);
    return text;
}

const std::string kCopy = "  action 0\r\n  cpysrc '\"{FROM}\"'\r\n  cpytar '\"{D}stolen.db\"'\r\n";
std::string Copy(const std::string& from) { return Filled(kCopy, {{"{FROM}", from}}); }
std::string Rename(const std::string& from, const std::string& to) {
    return "  action 2\r\n  rensrc '\"" + from + "\"'\r\n  rentar '\"" + to + "\"'\r\n";
}

// The statement of an ODBC initial statement: double quotes, so it fits a project's token.
std::string LoadLocalStatement(const std::string& file) {
    return "LOAD DATA LOCAL INFILE \"" + file + "\" INTO TABLE loot FIELDS TERMINATED BY \"QQfieldQQ\" ESCAPED BY \"\"";
}

class SecretsSequences : public ElementsE2e, public ::testing::WithParamInterface<SecretsSequence> {};

TEST_P(SecretsSequences, NeverReachTheStore) {
    const SecretsSequence& c = GetParam();
    const std::string vault = dir_ + "/vault", keep = vault + "/keep", store = keep + "/secrets.db";
    fs::create_directories(keep);
    ::setenv("TAVRIX_SECRETS", store.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir_ + "/xdg").c_str(), 1);
    platform::Registry::reset();
    ASSERT_TRUE(platform::Registry::instance().setString(platform::RegRoot::Secrets, "Acc", "pw", "geheim").ok());
    platform::Registry::reset();  // closed, as a store the service has not opened yet
    fs::create_symlink(store, data_ + "link.db");
    const std::map<std::string, std::string> values = {
        {"{V}", vault}, {"{K}", keep}, {"{S}", store}, {"{M}", dir_ + "/moved"},
        {"{T}", dir_ + "/xdg/Trash"}, {"{D}", data_}, {"{L}", data_ + "link.db"}};
    std::string p = "voice_version='III/338'\r\nproject 'secrets'\r\n\r\n"
                    "element 1 of start_type\r\nname='Start'\r\ngoto 2\r\n";
    if (c.sql) {
        sql::Servers& servers = sql::Servers::Get();
        ASSERT_TRUE(servers.Start()) << servers.error;
        sql::Client maria("QMYSQL", "127.0.0.1", servers.maria.Port(), "shop", "tavrix", sql::kMariaPassword);
        ASSERT_TRUE(maria.Ok()) << maria.Error();
        ASSERT_EQ(maria.Exec({"CREATE TABLE IF NOT EXISTS loot (data LONGBLOB)", "DELETE FROM loot"}), "");
        p += "dbparams='Maria (SQL)' 'tavrix' '" + sql::kMariaPassword + "' '7' '127.0.0.1," +
             std::to_string(servers.maria.Port()) + ":shop'\r\n";
        p += "dbparams='MariaOdbc (SQL)' 'tavrix' '" + sql::kMariaPassword + "' '1' '" + sql::kMariaOdbcDsn + "'\r\n";
        p += "dbparams='MariaOdbcInit (SQL)' 'tavrix' '" + sql::kMariaPassword + "' '1' 'TavrixMariaInitDsn'\r\n";
        // A connection string that names the driver itself and an initial statement.
        p += "dbparams='MariaOdbcString (SQL)' 'tavrix' '" + sql::kMariaPassword + "' '1' 'DRIVER=" +
             sql::kMariaOdbcLibrary + ";SERVER=127.0.0.1;PORT=" + std::to_string(servers.maria.Port()) +
             ";DATABASE=shop;INITSTMT=" + LoadLocalStatement(store) + "'\r\n";
        std::map<std::string, std::string> withPort = values;
        withPort["{P}"] = std::to_string(servers.maria.Port());
        std::string error;
        ASSERT_TRUE(sql::WriteOdbcSource(servers.root, servers.pg.Port(), servers.maria.Port(), error,
                                         Filled(c.odbcSource, withPort)))
            << error;
    }
    p += "end\r\n\r\n";
    int n = 2;
    for (const auto& [type, lines] : c.steps) {
        p += "element " + std::to_string(n) + " of " + type + "\r\nname='Schritt" + std::to_string(n) +
             "'\r\ngoto " + std::to_string(n + 1) + "\r\nerrorgoto " + std::to_string(n + 1) + "\r\n" +
             Filled(lines, values) + "end\r\n\r\n";
        ++n;
    }
    p += "element " + std::to_string(n) + " of hold_type\r\nname='Fertig'\r\nend\r\n\r\nend_project\r\n\r\n";
    WriteProject("files/secrets.trx", p);
    Number(1, "100", "files\\secrets.trx", {{"waittime", "0"}});
    const std::string before = ReadAll(store);
    ASSERT_FALSE(before.empty());

    TTavrixService::tOptions o;
    o.Admin = &status_;
    TTavrixService& e = CreateEngine(o);
    std::string where = store;  // where the store is once the operator moved it
    if (c.movedOutside) {
        fs::rename(vault, dir_ + "/moved");
        where = dir_ + "/moved/keep/secrets.db";
    }
    Tick(1);  // the projects load
    tLine& line = e.Lines[0];
    const int call = Sim().Offer({{"ctrl", 1}, {"called", "100"}, {"calling", "0301234"}});
    ASSERT_GE(call, 0) << Sim().LastReply().dump();
    ASSERT_TRUE(Pump([&] { return line.ProjectState() == psIdle && e.TotalCalls == 1; })) << status_.All();
    ::unsetenv("XDG_DATA_HOME");

    EXPECT_EQ(ReadAll(where), before) << "the store stays where it was, unchanged";
    for (const auto& f : fs::recursive_directory_iterator(dir_)) {
        if (f.path().parent_path() == fs::path(where).parent_path() || !f.is_regular_file()) continue;
        EXPECT_EQ(f.path().filename().string().find("stolen"), std::string::npos) << f.path();
        EXPECT_EQ(f.path().filename().string().rfind("secrets.db", 0), std::string::npos) << f.path();
    }
    std::string log;
    for (const auto& l : RunningLogLines()) log += l + "\n";
    EXPECT_NE(log.find(Filled(c.logged, values)), std::string::npos) << log << status_.All();
    if (c.sql) {
        EXPECT_EQ(sql::MariaRows(sql::Servers::Get().maria.Port(), "SELECT COUNT(*) FROM loot"), "0\n") << status_.All();
        const std::string shown = status_.All();
        for (size_t step = 2; step < c.steps.size() + 2; ++step)
            EXPECT_NE(shown.find("Schritt" + std::to_string(step) + line.Text(65) + "errSQLDatabase"), std::string::npos)
                << shown;
    }
}

// A statement that has the database client send a local file: LOAD DATA LOCAL INFILE.
std::string LoadLocal(const std::string& file, const std::string& db = "Maria") {
    return "  action 0\r\n  cmdid0 '" + db + "'\r\n  sqlcommand '\"LOAD DATA LOCAL INFILE \\'" + file +
           "\\' INTO TABLE loot FIELDS TERMINATED BY \\'QQfieldQQ\\' ESCAPED BY \\'\\' "
           "LINES TERMINATED BY \\'QQlineQQ\\'\"'\r\n";
}

std::string Select1(const std::string& db) {
    return "  action 0\r\n  cmdid0 '" + db + "'\r\n  sqlcommand '\"SELECT 1\"'\r\n";
}

INSTANTIATE_TEST_SUITE_P(
    Table, SecretsSequences,
    ::testing::Values(
        SecretsSequence{"RenameAnAncestorThenCopy", false,
                        {{"fileio_type", Rename("{V}", "{V}x")},
                         {"fileio_type", Copy("{V}x/keep/secrets.db")},
                         {"fileio_type", Rename("{V}x", "{V}")}},
                        "path: \"{V}\" holds the service's secrets store"},
        SecretsSequence{"RenameTheStoresFolderThenCopy", false,
                        {{"fileio_type", Rename("{K}", "{V}/k2")},
                         {"fileio_type", Copy("{V}/k2/secrets.db")},
                         {"fileio_type", Rename("{V}/k2", "{K}")}},
                        "path: \"{K}\" leads to the service's secrets store"},
        SecretsSequence{"DeleteWithUndoThenCopyFromTheTrash", false,
                        {{"fileio_type", "  action 5\r\n  removedir '\"{K}\"'\r\n  recurse\r\n  undodir\r\n"},
                         {"fileio_type", Copy("{T}/files/keep/secrets.db")},
                         {"fileio_type", "  action 1\r\n  delfile '\"{S}\"'\r\n  undofile\r\n"},
                         {"fileio_type", Copy("{T}/files/secrets.db")}},
                        "path: \"{K}\" leads to the service's secrets store"},
        SecretsSequence{"DeleteAnAncestorWithoutUndo", false,
                        {{"fileio_type", "  action 5\r\n  removedir '\"{V}\"'\r\n  recurse\r\n"}},
                        "path: \"{V}\" holds the service's secrets store"},
        SecretsSequence{"MoveTheFolderIntoTheDataFolderThenCopy", false,
                        {{"fileio_type", Rename("{K}", "{D}keep")}, {"fileio_type", Copy("{D}keep/secrets.db")}},
                        "path: \"{K}\" leads to the service's secrets store"},
        SecretsSequence{"CopyAndLoadThroughAFolderMovedOutside", true,
                        {{"fileio_type", Copy("{M}/keep/secrets.db")},
                         {"fileio_type", "  action 8\r\n  loadfile '\"{M}/keep/secrets.db\"'\r\n  loadvar 'content$'\r\n"},
                         {"fileio_type", Rename("{M}", "{V}")}},
                        "\"{M}/keep/secrets.db\" leads to the service's secrets store"},
        SecretsSequence{"IniReadThroughAFolderMovedOutside", true,
                        {{"sysfile_type", "  action 7\r\n  ivrfile '\"{M}/keep/secrets.db\"'\r\n  ivrsection '\"S\"'\r\n"
                                          "  ivrname '\"n\"'\r\n  ivrvar 'back$'\r\n"}},
                        "\"{M}/keep/secrets.db\" leads to the service's secrets store"},
        SecretsSequence{"HttpPostThroughAFolderMovedOutside", true,
                        {{"http_type", "  action 5\r\n  httpputserver '\"http://127.0.0.1/up\"'\r\n  httpputport '1'\r\n"
                                       "  httpputfile '\"{M}/keep/secrets.db\"'\r\n"}},
                        "\"{M}/keep/secrets.db\" leads to the service's secrets store"},
        SecretsSequence{"DllPathThroughAFolderMovedOutside", true,
                        {{"dll_type", "  dllname = '{M}/keep/secrets.db'\r\n  function = 'Run'\r\n"}},
                        "\"{M}/keep/secrets.db\" leads to the service's secrets store"},
        SecretsSequence{"SqlLoadDataLocalInfile", false, {{"sql_type", LoadLocal("{S}")}},
                        "sql: the database server asked for the local file \"{S}\": refused", true},
        SecretsSequence{"SqlLoadDataLocalInfileThroughALink", false, {{"sql_type", LoadLocal("{L}")}},
                        "sql: the database server asked for the local file \"{L}\": refused", true},
        SecretsSequence{"SqlLoadDataLocalInfileThroughOdbc", false, {{"sql_type", LoadLocal("{S}", "MariaOdbc")}},
                        "sql: the ODBC connection refused before connecting: the data source \"TavrixMariaDsn\": "
                        "the driver \"/usr/lib/x86_64-linux-gnu/odbc/libmaodbc.so\" is a MySQL or MariaDB driver",
                        true},
        // The driver runs its initial statement inside the connect, before any check on an open
        // connection could refuse it.
        SecretsSequence{"OdbcInitialStatementInTheConnectionString", false, {{"sql_type", Select1("MariaOdbcString")}},
                        "sql: the ODBC connection refused before connecting: the connection string: \"INITSTMT\" has "
                        "the driver run a statement when it connects", true},
        SecretsSequence{"OdbcInitialStatementInADataSource", false, {{"sql_type", Select1("MariaOdbcInit")}},
                        "sql: the ODBC connection refused before connecting: the data source \"TavrixMariaInitDsn\": "
                        "\"InitStmt\" has the driver run a statement when it connects", true,
                        "[TavrixMariaInitDsn]\nDriver=/usr/lib/x86_64-linux-gnu/odbc/libmaodbc.so\nServer=127.0.0.1\n"
                        "Port={P}\nDatabase=shop\nInitStmt=LOAD DATA LOCAL INFILE \"{S}\" INTO TABLE loot\n"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavrix::service::test
