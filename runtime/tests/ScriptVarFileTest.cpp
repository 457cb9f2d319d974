// Variable files (".GLO") and the QX_TempStr$ counter.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <set>
#include <thread>

#include "OffloadedEvaluation.h"
#include "RunningLog.h"
#include "Parser.h"
#include "ScriptFixture.h"
#include "TxparseFuncs.h"
#include "SmallFileSystem.h"
#include "ScriptState.h"
#include "TestSupport.h"
#include "tavrix/platform/Blocking.h"
#include "tavrix/platform/FileIdentity.h"
#include "txRecDef.h"

namespace tavrix::runtime::test {
namespace {

TEST(QuotedFieldTest, Fields) {
    struct Row {
        const char* line;
        int n;
        const char* field;
    } rows[] = {
        {"Name$ 'a b' CONST", 1, "Name$"}, {"Name$ 'a b' CONST", 2, "a b"}, {"Name$ 'a b' CONST", 3, "CONST"},
        {"Name$ 'a b' CONST", 4, ""},      {"x ''", 2, ""},                 {"x '' y", 3, "y"},
        {"ab'cd' e", 2, "cd"},             {"ab'cd' e", 3, "e"},            {"  x   '5'  ", 2, "5"},
        {"x 'open to the end", 2, "open to the end"},                       {"", 1, ""},
    };
    for (const Row& r : rows) EXPECT_EQ(GetQuotedField(r.line, r.n), r.field) << r.line << " #" << r.n;
}

class VarFileTest : public ::testing::Test {
protected:
    tVar* Var(const std::string& name, bool isConst = false) {
        bool c = isConst;
        return vars.GetVar(name, 0, c);
    }
    TempDir dir;
    tVarListExt vars;
};

TEST_F(VarFileTest, LoadRules) {
    AsIntVar(Var("Max", true))->Value = 3;
    AsIntVar(Var("Plain"))->Value = 1;
    const std::string file = dir / "g.GLO";
    WriteFile(file,
              "Name$ 'a b'\r\n"
              "Num '12x'\r\n"
              "Hex '$1F'\r\n"
              "Max '9' CONST\r\n"       // an existing constant keeps its value
              "Limit '5' const\r\n"     // a new constant
              "Plain '7' CONST\r\n"     // an existing variable takes the value, stays a variable
              "lst! 'ignored'\r\n"
              "9bad 'x'\r\n"
              "\r\n"
              "Last$ 'no line end'");
    EXPECT_EQ(LoadVarFile(file, vars, false), 10);
    EXPECT_EQ(AsStrVar(vars.FindVar("Name$"))->Value, "a b");
    EXPECT_EQ(AsIntVar(vars.FindVar("Num"))->Value, 0);
    EXPECT_EQ(AsIntVar(vars.FindVar("Hex"))->Value, 31);
    EXPECT_EQ(AsIntVar(vars.FindVar("Max"))->Value, 3);
    EXPECT_TRUE(vars.FindVar("Limit")->IsConst);
    EXPECT_EQ(AsIntVar(vars.FindVar("Limit"))->Value, 5);
    EXPECT_EQ(AsIntVar(vars.FindVar("Plain"))->Value, 7);
    EXPECT_FALSE(vars.FindVar("Plain")->IsConst);
    EXPECT_TRUE(AsListVar(vars.FindVar("lst!"))->Value.empty());
    EXPECT_EQ(vars.FindVar("9bad"), nullptr);
    EXPECT_EQ(AsStrVar(vars.FindVar("Last$"))->Value, "no line end");
    // A non-constant line never overwrites a constant either.
    WriteFile(file, "Limit '6'\n");
    EXPECT_EQ(LoadVarFile(file, vars, false), 1);
    EXPECT_EQ(AsIntVar(vars.FindVar("Limit"))->Value, 5);
}

TEST_F(VarFileTest, UnreadableFileChangesNothing) {
    Var("keep");
    EXPECT_EQ(LoadVarFile(dir / "missing.GLO", vars, true), -1);
    EXPECT_EQ(vars.Count(), 1);
    WriteFile(dir / "one.GLO", "other '1'\r\n");
    EXPECT_EQ(LoadVarFile(dir / "one.GLO", vars, true), 1);
    EXPECT_EQ(vars.Count(), 1);
    EXPECT_EQ(vars.FindVar("keep"), nullptr);
}

TEST_F(VarFileTest, SaveWritesListOrderAndRoundTrips) {
    AsIntVar(Var("x"))->Value = -5;
    Var("s$");
    AsIntVar(Var("Limit", true))->Value = 5;
    EXPECT_TRUE(AsStrVar(Var("Greeting$"))->Value.Set("Guten Tag \xE4"));
    Var("items!");
    const std::string file = dir / "out.GLO";
    ASSERT_TRUE(SaveVarFile(file, vars));
    const std::string expected = "Greeting$ 'Guten Tag \xE4'\r\nLimit '5' CONST\r\ns$ ''\r\nx '-5'\r\n";
    EXPECT_EQ(ReadFile(file), expected);

    // A file in list order loads and saves byte for byte.
    tVarListExt again;
    EXPECT_EQ(LoadVarFile(file, again, false), 4);
    const std::string copy = dir / "copy.GLO";
    ASSERT_TRUE(SaveVarFile(copy, again));
    EXPECT_EQ(ReadFile(copy), expected);
}

TEST_F(VarFileTest, SaveReplacesTheFileWholeAndLeavesEmptyListsAlone) {
    const std::string file = dir / "g.GLO";
    WriteFile(file, "old '1'\r\n");
    ::chmod(file.c_str(), 0640);
    tVarListExt empty;
    EXPECT_TRUE(SaveVarFile(file, empty));
    EXPECT_EQ(ReadFile(file), "old '1'\r\n");

    struct stat before {}, after {};
    ::stat(file.c_str(), &before);
    AsIntVar(Var("n"))->Value = 2;
    ASSERT_TRUE(SaveVarFile(file, vars));
    ::stat(file.c_str(), &after);
    EXPECT_NE(before.st_ino, after.st_ino);  // a new file renamed over the old one
    EXPECT_EQ(after.st_mode & 0777, 0640u);
    EXPECT_EQ(ReadFile(file), "n '2'\r\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);  // no temp left
    EXPECT_FALSE(SaveVarFile(dir / "no/such/folder/g.GLO", vars));
}

// A text holding quotes or line ends is written so that it reads back whole; a line the old
// writer wrote (no such text) reads as it always did, and one that held a quote reads as before.
TEST_F(VarFileTest, EveryTextReadsBackWholeAndOldLinesReadAsBefore) {
    const std::string texts[] = {"O'Brien & Co", "'", "''", "a''b'", "'#13'", "zwei\r\nZeilen\n", "\r", "#13",
                                 "x' CONST", std::string("nul\0mitten", 10), "", "plain"};
    const std::string file = dir / "q.GLO";
    for (const std::string& text : texts) {
        SCOPED_TRACE(testing::PrintToString(text));
        tVarListExt out;
        bool c = false;
        ASSERT_TRUE(AsStrVar(out.GetVar("Kunde$", 0, c))->Value.Set(text));
        AsIntVar(out.GetVar("Zahl", 0, c))->Value = 22;
        ASSERT_TRUE(SaveVarFile(file, out));
        tVarListExt in;
        ASSERT_EQ(LoadVarFile(file, in, false), 2);
        EXPECT_EQ(AsStrVar(in.FindVar("Kunde$"))->Value.Str(), text);
        EXPECT_EQ(AsIntVar(in.FindVar("Zahl"))->Value, 22);
    }
    EXPECT_EQ(QuoteVarValue("O'Brien & Co"), "'O''Brien & Co'");
    EXPECT_EQ(QuoteVarValue("a\r\nb"), "'a'#13#10'b'");
    EXPECT_EQ(QuoteVarValue("\n"), "''#10");
    EXPECT_EQ(QuoteVarValue("Guten Tag"), "'Guten Tag'");

    const struct {
        const char* line;
        const char* value;
        bool isConst;
    } old[] = {
        {"Kunde$ 'O'Brien & Co'", "O", false},  // the old writer's line with a quote: as before
        {"Kunde$ 'a b' CONST", "a b", true},
        {"Kunde$ '' const", "", true},
        {"Kunde$ 'open to the end", "open to the end", false},
        {"Kunde$ '#13'", "#13", false},
        {"Kunde$ 'x'#ab", "x", false},
    };
    for (const auto& o : old) {
        SCOPED_TRACE(o.line);
        tVarFileLine line;
        ASSERT_TRUE(ReadVarFileLine(o.line, line));
        EXPECT_EQ(line.Name, "Kunde$");
        EXPECT_EQ(line.Value, o.value);
        EXPECT_EQ(line.Const, o.isConst);
        EXPECT_EQ(line.Value, GetQuotedField(o.line, 2));
    }
}

// A text over the bound is never taken cut: the variable keeps what it held and the words say
// which variable and how large.
TEST_F(VarFileTest, ATextOverTheBoundIsRefusedWithItsWords) {
    const std::string file = dir / "big.GLO";
    EXPECT_TRUE(AsStrVar(Var("Gross$"))->Value.Set("vorher"));
    WriteFile(file, "Gross$ '" + std::string(MaxStringBytes + 1, 'x') + "'\r\nZahl '3'\r\n");
    std::vector<std::string> refused;
    ASSERT_EQ(LoadVarFile(file, vars, false, &refused), 2);
    EXPECT_EQ(AsStrVar(vars.FindVar("Gross$"))->Value.Str(), "vorher");
    EXPECT_EQ(AsIntVar(vars.FindVar("Zahl"))->Value, 3);
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_NE(refused[0].find("Gross$"), std::string::npos) << refused[0];
}

// Saves of a file another writer changes too: each writes only what the list changed since it
// last read or wrote the file, where the file still holds what the list knew.
class SharedVarFileTest : public VarFileTest {
protected:
    SharedVarFileTest() {
        logs = (dir.path() / "logs").string();
        std::filesystem::create_directories(logs);
        SetLogFolder(logs);
    }
    ~SharedVarFileTest() override { SetLogFolder(""); }
    void Load() {
        std::vector<std::string> lines;
        ASSERT_TRUE(ReadVarFileLines(file, lines));
        (void)ApplyVarFileLines(lines, vars);
        base.Read(lines);
    }
    void Save() {
        SaveVarFileChangesLater(file, vars, base, "line 1: global variables: ", "line 1: nicht gespeichert: ");
        WaitForVarFileSaves(file);
    }
    static std::string Log() { return ReadFile(RunningLogFile()); }
    std::string logs;
    std::string file = dir / "EINS.GLO";
    tVarFileBase base;
};

TEST_F(SharedVarFileTest, AnEditMadeMeanwhileIsKept) {
    WriteFile(file, "I_COUNT '500'\r\nKunde$ 'alt'\r\nZahl '1'\r\n");
    Load();
    AsIntVar(vars.FindVar("Zahl"))->Value = 2;                     // the call changes Zahl
    WriteFile(file, "I_COUNT '22'\r\nKunde$ 'alt'\r\nZahl '1'\r\nNeu '7'\r\n");  // the operator
    Save();
    EXPECT_EQ(ReadFile(file), "I_COUNT '22'\r\nKunde$ 'alt'\r\nZahl '2'\r\nNeu '7'\r\n");

    // Both changed the same variable: the file's value stays and that is said.
    AsIntVar(vars.FindVar("Zahl"))->Value = 3;
    WriteFile(file, "I_COUNT '22'\r\nKunde$ 'alt'\r\nZahl '40'\r\nNeu '7'\r\n");
    Save();
    EXPECT_EQ(ReadFile(file), "I_COUNT '22'\r\nKunde$ 'alt'\r\nZahl '40'\r\nNeu '7'\r\n");
    EXPECT_NE(Log().find("line 1: global variables: " + file + ": ZAHL was changed in the file"), std::string::npos)
        << Log();

    // A variable new to the list is added; nothing changed writes nothing; a deleted file is
    // written whole.
    EXPECT_TRUE(AsStrVar(Var("Kunde$"))->Value.Set("O'Brien & Co"));
    Save();
    EXPECT_EQ(ReadFile(file), "I_COUNT '22'\r\nKunde$ 'O''Brien & Co'\r\nZahl '40'\r\nNeu '7'\r\n");
    const platform::FileIdentity written = platform::FileIdentity::of(file);
    Save();
    EXPECT_TRUE(platform::FileIdentity::of(file).unchangedSince(written));
    std::filesystem::remove(file);
    AsIntVar(vars.FindVar("Zahl"))->Value = 4;
    Save();
    EXPECT_EQ(ReadFile(file), "I_COUNT '500'\r\nKunde$ 'O''Brien & Co'\r\nZahl '4'\r\n");
}

// A line too large for the list stays in the file as it is; a value the list makes for that
// name is not saved, and that is said.
TEST_F(SharedVarFileTest, ALineTooLargeForTheListStaysAsItIs) {
    const std::string big = "Gross$ '" + std::string(MaxStringBytes + 1, 'x') + "'";
    WriteFile(file, big + "\r\nZahl '1'\r\n");
    Load();
    AsIntVar(vars.FindVar("Zahl"))->Value = 2;
    EXPECT_TRUE(AsStrVar(Var("Gross$"))->Value.Set("klein"));
    Save();
    EXPECT_EQ(ReadFile(file), big + "\r\nZahl '2'\r\n");
    EXPECT_NE(Log().find("Gross$: the file holds a text over the bound"), std::string::npos) << Log();
}

// A save that fails (a full disk) is said and goes with the next save of the file.
TEST_F(SharedVarFileTest, WhatAFailedSaveDidNotWriteGoesWithTheNext) {
    std::filesystem::create_directories(dir.path() / "ro");
    testsupport::SmallFileSystem disk(dir.path() / "ro", 64);
    if (!disk.ok()) GTEST_SKIP() << disk.skipReason;
    file = dir / "ro/EINS.GLO";
    WriteFile(file, "Zahl '1'\r\nAnders '1'\r\n");
    Load();
    AsIntVar(vars.FindVar("Zahl"))->Value = 2;
    disk.Fill();
    Save();
    EXPECT_EQ(ReadFile(file), "Zahl '1'\r\nAnders '1'\r\n");
    EXPECT_NE(Log().find("line 1: nicht gespeichert: "), std::string::npos) << Log();
    disk.Empty();
    AsIntVar(vars.FindVar("Anders"))->Value = 2;
    Save();
    EXPECT_EQ(ReadFile(file), "Zahl '2'\r\nAnders '2'\r\n");
}

namespace {
std::atomic<int> gBlockingReports{0};
void CountBlocking(const char*) { ++gBlockingReports; }
}  // namespace

// Saves handed over from a thread that must not wait: it never waits for them, a load of the
// file reads the values last handed over (never an older file), two files keep their own
// values, and a save that fails is said in the running log with its words.
TEST_F(VarFileTest, SavesHandedOverAreWrittenInOrderAndALoadReadsTheLast) {
    gBlockingReports = 0;
    platform::SetBlockingReporter(&CountBlocking);
    const std::string one = dir / "EINS.GLO", two = dir / "ZWEI.GLO";
    tVarListExt other;
    bool c = false;
    other.GetVar("m", 0, c);
    for (int i = 1; i <= 200; ++i) {
        AsIntVar(Var("n"))->Value = i;
        AsIntVar(other.FindVar("m"))->Value = -i;
        {
            const platform::ThreadMustNotBlock engine;
            SaveVarFileLater(one, vars, "eins: ");
            SaveVarFileLater(two, other, "zwei: ");
        }
        if (i % 50 != 0) continue;
        tVarListExt read;
        ASSERT_EQ(LoadVarFile(one, read, false), 1);
        EXPECT_EQ(AsIntVar(read.FindVar("n"))->Value, i);
    }
    WaitForVarFileSaves();
    EXPECT_EQ(ReadFile(one), "n '200'\r\n");
    EXPECT_EQ(ReadFile(two), "m '-200'\r\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);  // no temporary file left
    EXPECT_EQ(gBlockingReports.load(), 0);
    platform::SetBlockingReporter(nullptr);

    const std::string logs = (dir.path() / "logs").string();
    std::filesystem::create_directories(logs);
    SetLogFolder(logs);
    SaveVarFileLater(dir / "no/such/folder/g.GLO", vars, "line 3: global variables: nicht gespeichert: ");
    WaitForVarFileSaves();
    const std::string log = ReadFile(RunningLogFile());
    SetLogFolder("");
    EXPECT_NE(log.find("line 3: global variables: nicht gespeichert: "), std::string::npos) << log;
}

class TempStrTest : public ::testing::Test {
protected:
    TempStrTest() {
        std::filesystem::create_directory(dir.path() / "commisc");
        SetDataDir(dir.path().string() + "/");
        bool c = false;
        vars.GetVar("QX_TempStr$", 0, c);
    }
    ~TempStrTest() override { SetDataDir(""); }
    std::string Next() { return AsStrVar(vars.FindVar("TempStr$"))->Value; }
    std::string Counter() const { return dir / "commisc/tempctr.txt"; }

    TempDir dir;
    tVarListExt vars;
};

TEST_F(TempStrTest, CountsAndRestartsWhenTheCounterIsDeleted) {
    EXPECT_EQ(Next(), "000000");
    EXPECT_EQ(Next(), "000001");
    EXPECT_EQ(ReadFile(Counter()), "TmpInt '1'\r\n");
}

// A counter that ran for a while and is deleted starts again at 0.
TEST_F(TempStrTest, ADeletedCounterStartsAgainAtZero) {
    WriteFile(Counter(), "TmpInt '4660'\r\n");
    EXPECT_EQ(Next(), "001235");
    std::filesystem::remove(Counter());
    EXPECT_EQ(Next(), "000000");
    EXPECT_EQ(Next(), "000001");
}

TEST_F(TempStrTest, WrapsAfterTheLastValue) {
    WriteFile(Counter(), "TmpInt '16777214'\r\n");
    EXPECT_EQ(Next(), "FFFFFF");
    EXPECT_EQ(Next(), "000000");
    EXPECT_EQ(ReadFile(Counter()), "TmpInt '0'\r\n");
}

TEST_F(TempStrTest, MissingFolderIsCreatedAndNoNameRepeats) {
    std::filesystem::remove_all(dir.path() / "commisc");
    EXPECT_EQ(Next(), "000000");
    EXPECT_EQ(Next(), "000001");
    EXPECT_EQ(ReadFile(Counter()), "TmpInt '1'\r\n");
}

// An evaluation on a worker, over copies of its line's variables, draws a name at every read, as
// on the line itself.
TEST_F(TempStrTest, AWorkerDrawsANameAtEveryRead) {
    BuildFunctionTable();
    tOffloadedEvaluation job("QX_TempStr$ & \",\" & TempStr$ & \",\" & QX_TempStr$", false, &vars, FunctionList);
    std::thread([&] { job.Run(); }).join();
    EXPECT_EQ(job.Err, 0);
    EXPECT_EQ(job.StrValue, "000000,000001,000002");
}

// Another process drew a value after this one read the counter and before it saved: the value
// is passed over, without waiting for anyone.
TEST_F(TempStrTest, AValueAnotherProcessClaimedIsPassedOver) {
    EXPECT_EQ(Next(), "000000");
    const int fd = ::open((Counter() + ".claims/000001").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0660);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_EQ(Next(), "000002");
    EXPECT_EQ(ReadFile(Counter()), "TmpInt '2'\r\n");
}

// A counter that cannot be read (here a folder in its place) is said and left as it is; the
// names still come, never empty and never twice.
TEST_F(TempStrTest, ACounterThatCannotBeReadIsSaidAndLeftAndNamesGoOn) {
    const std::string logs = (dir.path() / "logs").string();
    std::filesystem::create_directories(logs);
    SetLogFolder(logs);
    std::filesystem::create_directories(Counter());
    std::set<std::string> names;
    for (int i = 0; i < 5; ++i) names.insert(Next());
    SetLogFolder("");
    EXPECT_EQ(names.size(), 5u);
    EXPECT_EQ(names.count(""), 0u);
    EXPECT_TRUE(std::filesystem::is_directory(Counter()));
    const std::string log = ReadFile(logs + "/TavrixService.log");
    EXPECT_NE(log.find("tempctr.txt cannot be read"), std::string::npos) << log;
}

// A read-only folder takes neither claims nor the counter: said, and the names still come,
// never empty and never twice in this program.
TEST_F(TempStrTest, AReadOnlyFolderIsSaidAndNamesGoOn) {
    testsupport::SmallFileSystem disk(dir.path() / "commisc", 64);
    if (!disk.ok()) GTEST_SKIP() << disk.skipReason;
    // Far from the values other tests of this program draw: a name drawn once is never given
    // again in the same program, whichever test drew it.
    WriteFile(Counter(), "TmpInt '9000000'\r\n");
    ASSERT_TRUE(disk.MakeReadOnly());
    const std::string logs = (dir.path() / "logs").string();
    std::filesystem::create_directories(logs);
    SetLogFolder(logs);
    std::set<std::string> names;
    for (int i = 0; i < 3; ++i) names.insert(Next());
    SetLogFolder("");
    EXPECT_EQ(names, (std::set<std::string>{"895441", "895442", "895443"}));
    EXPECT_EQ(ReadFile(Counter()), "TmpInt '9000000'\r\n");
    const std::string log = ReadFile(logs + "/TavrixService.log");
    EXPECT_NE(log.find("no name can be claimed"), std::string::npos) << log;
}

// An expression's reads of the counter, as an element counts them before it has them drawn.
TEST(TempStrDraws, AreCountedByTheirNamesOutsideQuotedTexts) {
    const struct {
        const char* expression;
        size_t draws;
    } cases[] = {
        {"QX_TempStr$", 1},
        {"tempstr$ & \"-\" & QX_TEMPSTR$", 2},
        {"Length(TempStr$) + Length(QX_TempStr$)", 2},
        {"\"QX_TempStr$\" & A$", 0},
        {"MyTempStr$ & A_QX_TempStr$ & QX_TempStrX$", 0},
        {"", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(TempStrDrawsIn(c.expression), c.draws) << c.expression;
}

// Names drawn beforehand are what the reads give, in order, and the counter's file is not
// touched for them; a read past them draws from the file.
TEST_F(TempStrTest, HandedNamesAreReadInOrderWithoutTheFile) {
    std::deque<std::string> drawn{"00000A", "00000B"};
    std::string value;
    {
        const HandedTempStrs handed(drawn);
        int err = 0;
        EvalStrExpression("QX_TempStr$ & \"-\" & TempStr$", &vars, FunctionList, err, false, value);
        EXPECT_EQ(err, 0);
        EXPECT_FALSE(std::filesystem::exists(Counter()));
        EXPECT_EQ(Next(), "000000");
    }
    EXPECT_EQ(value, "00000A-00000B");
    EXPECT_TRUE(drawn.empty());
    EXPECT_EQ(Next(), "000001");
}

TEST_F(TempStrTest, UniqueAcrossThreadsAndProcesses) {
    constexpr int perWorker = 250;  // 1000 values in all
    // Two child processes and two threads of this one draw at the same time.
    int pipes[2][2];
    pid_t children[2];
    for (int p = 0; p < 2; ++p) {
        ASSERT_EQ(::pipe(pipes[p]), 0);
        children[p] = ::fork();
        ASSERT_GE(children[p], 0);
        if (children[p] == 0) {
            ::close(pipes[p][0]);
            for (int i = 0; i < perWorker; ++i) {
                const std::string v = NextTempStr();
                if (::write(pipes[p][1], v.data(), 6) != 6) ::_exit(2);
            }
            ::_exit(0);
        }
        ::close(pipes[p][1]);
    }
    std::vector<std::string> drawn[2];
    std::thread threads[2];
    for (int t = 0; t < 2; ++t)
        threads[t] = std::thread([&, t] {
            tVarListExt own;
            bool c = false;
            own.GetVar("QX_TempStr$", 0, c);
            for (int i = 0; i < perWorker; ++i) drawn[t].push_back(AsStrVar(own.FindVar("QX_TempStr$"))->Value);
        });
    std::set<std::string> all;
    for (auto& th : threads) th.join();
    for (auto& d : drawn) all.insert(d.begin(), d.end());
    for (int p = 0; p < 2; ++p) {
        char buf[6];
        while (::read(pipes[p][0], buf, 6) == 6) all.insert(std::string(buf, 6));
        ::close(pipes[p][0]);
        int status = 0;
        ::waitpid(children[p], &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(all.size(), 4u * perWorker);
}

}  // namespace
}  // namespace tavrix::runtime::test
