// The text element writing real files and the program element starting a real helper program
// (never through a shell), on a line over the library stand-in.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "elements_call_fixture.h"
#include "elements_file_fixture.h"
#include "tavrix/platform/PathMap.h"

namespace tavrix::service::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class FilesTest : public CallTest {
protected:
    void SetUp() override {
        CallTest::SetUp();
        mapper_ = std::make_unique<platform::PathMapper>(dir_.path().string());
        runtime::SetScriptPathMapper(mapper_.get());
        fs::create_directories(dir_.path() / "p" / "misc");
    }
    void TearDown() override {
        // The line still points at completions_ and the runtime at mapper_, both owned by this
        // fixture. Both pointers are cleared before the base class destroys the line.
        line_->Window = nullptr;
        runtime::SetScriptPathMapper(nullptr);
        CallTest::TearDown();
    }
    // Starts the text element and hands its worker's completion to the line, as the engine does.
    void Write(tTextElement& t) {
        line_->Window = &completions_;
        t.Start();
        // A start that leaves no worker active has no completion to wait for. Returning here keeps
        // handled_ equal to the number of completions awaited so far.
        if (!line_->ThreadActive) return;
        // Wait gets a running total, not 1. The second Write of a test asks for 2, so the
        // completion of the first one cannot satisfy it.
        ASSERT_TRUE(completions_.Wait(++handled_)) << "no completion";
        runtime::ScriptStateLock lock;
        line_->HandleEvent(256);
    }
    // A missing file gives an empty string, so a comparison with expected text also fails when
    // nothing was written. Binary mode keeps the CR LF pairs as they are.
    std::string Bytes(const fs::path& p) {
        std::ifstream f(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
    std::unique_ptr<platform::PathMapper> mapper_;
    CompletionTarget completions_;
    int handled_ = 0;
};

// ---- Text element ----

TEST_F(FilesTest, FiveLinesAreWrittenWithCrLfAndTheirBytesAsTheyAre) {
    // The umlauts are the single bytes E4 and FC, which are not valid UTF-8 in these places, so
    // any conversion on the way to the file would show. Add splits parameter lines at white space,
    // hence no blanks inside the expressions.
    auto& t = Add<tTextElement>({"file = \"out\" 0", "expression = \"eins\"", "expression2 = \"zw\xE4i\"",
                                 "expression3 = \"\"", "expression4 = \"a;b\"", "expression5 = \"f\xFCnf\""});
    Link();
    Write(t);
    // The empty third expression still gives a line of its own: two CR LF pairs follow each other
    // before a;b.
    EXPECT_EQ(Bytes(dir_.path() / "p" / "misc" / "out.txt"), "eins\r\nzw\xE4i\r\n\r\na;b\r\nf\xFCnf\r\n");
    EXPECT_EQ(Reason(), "text/start/noout");
    // The status line carries only the first of the five texts, and the path in script form, not
    // the mapped one.
    EXPECT_TRUE(line_->HasStatus("E1: eins<166>p\\misc\\out.txt"));
}

TEST_F(FilesTest, AppendCreatesAMissingFileAndOtherwiseAdds) {
    auto& t = Add<tTextElement>({"file = \"log.dat\" 0", "append", "dontusetxt", "expression = \"x\""});
    Link();
    // The first write finds no file and creates it, the second adds to it, giving x CR LF twice.
    // With Append off, the third write replaces both lines by one.
    Write(t);
    Write(t);
    EXPECT_EQ(Bytes(dir_.path() / "p" / "misc" / "log.dat"), "x\r\nx\r\n");
    t.Append = false;
    Write(t);
    EXPECT_EQ(Bytes(dir_.path() / "p" / "misc" / "log.dat"), "x\r\n");
}

TEST_F(FilesTest, WithoutDontUseTxtTheExtensionBecomesTxt) {
    // The extension is replaced rather than kept: note.dat turns into note.txt. The test above
    // keeps log.dat because it sets dontusetxt.
    auto& t = Add<tTextElement>({"file = \"note.dat\" 0", "expression = \"y\""});
    Link();
    Write(t);
    EXPECT_TRUE(fs::exists(dir_.path() / "p" / "misc" / "note.txt"));
    EXPECT_FALSE(fs::exists(dir_.path() / "p" / "misc" / "note.dat"));
}

TEST_F(FilesTest, AFailingThirdLineKeepsTheFirstTwo) {
    auto& t = Add<tTextElement>({"file = \"part\" 0", "expression = \"1\"", "expression2 = \"2\"",
                                 "expression3 = nosuch$", "expression4 = \"4\""});
    Link();
    Write(t);
    // Lines written before the failure stay in the file. The fourth expression is valid, but it
    // comes after the failing one and does not reach the file.
    EXPECT_EQ(Bytes(dir_.path() / "p" / "misc" / "part.txt"), "1\r\n2\r\n");
    EXPECT_EQ(Error(), "errWrongExpr");
    EXPECT_EQ(Reason(), "error/3. <165>");
}

TEST_F(FilesTest, AnUnwritablePathOrAnEmptyNameBehaveAsExpected) {
    // SetUp creates only p/misc, so the folder nodir below it does not exist.
    auto& t = Add<tTextElement>({"file = \"nodir\\x\" 0", "expression = \"1\""});
    Link();
    Write(t);
    EXPECT_EQ(Error(), "errFile");
    EXPECT_EQ(Reason(), "error/<1211>p\\misc\\nodir\\x.txt: Ordner ist nicht vorhanden");
    // The empty name writes nothing and goes on.
    line_->SetProjectState(psRunning, "test");
    line_->SetIntValue("QX_Error", 0);
    t.File = tFileRef{EmptyExpression, 0};
    Write(t);
    EXPECT_EQ(Reason(), "text/start/noout");
    EXPECT_EQ(Error(), "0");
}

// A pipe, a device or a folder where the text file should be: refused without waiting, and the
// reason says which it is.
TEST_F(FilesTest, ASpecialFileInPlaceOfTheTextFileIsNamedWithWhatItIs) {
    const fs::path at = dir_.path() / "p" / "misc" / "out.txt";
    // The lambdas capture nothing and so convert to plain function pointers. An ASSERT_EQ inside
    // one ends only that lambda, not the test.
    const struct {
        const char* name;
        void (*make)(const fs::path&);
        const char* reason;
    } cases[] = {
        {"pipe", [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }, "ist eine benannte Pipe, keine Datei"},
        {"device", [](const fs::path& f) { fs::create_symlink("/dev/null", f); }, "ist ein Ger\xE4t, keine Datei"},
        {"folder", [](const fs::path& f) { fs::create_directory(f); }, "ist ein Ordner, keine Datei"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears away what the previous case made. For the device only the symbolic link goes, not
        // its target, and the folder is empty, as remove requires.
        fs::remove(at);
        c.make(at);
        line_->SetProjectState(psRunning, "test");
        line_->SetIntValue("QX_Error", 0);
        auto& t = Add<tTextElement>({"file = \"out\" 0", "expression = \"1\""});
        Link();
        // Opening a pipe for writing blocks until a reader comes, and this one has none. A plain
        // open would hold up the completion, and Write would fail at its wait.
        Write(t);
        EXPECT_EQ(Error(), "errFile");
        EXPECT_EQ(Reason(), std::string("error/<1211>p\\misc\\out.txt: ") + c.reason);
    }
}

// ---- Program element ----

TEST(CommandLine, SplitsAsWindowsProgramsSplitTheirs) {
    // Backslashes count only before a quote: a\\b keeps both, a\"b gives a"b, and in a\\"b c" the
    // pair becomes one backslash while the quote opens a quoted part, giving a\b c. A doubled
    // quote inside quotes stands for one quote.
    const struct {
        const char* line;
        std::vector<std::string> args;
    } cases[] = {
        {"prog a b", {"prog", "a", "b"}},
        {"  prog\t a  ", {"prog", "a"}},
        {"\"C:\\Program Files\\x.exe\" -v", {"C:\\Program Files\\x.exe", "-v"}},
        {"prog \"a b\" c", {"prog", "a b", "c"}},
        {"prog a\\\\b", {"prog", "a\\\\b"}},
        {"prog a\\\"b", {"prog", "a\"b"}},
        {"prog a\\\\\"b c\"", {"prog", "a\\b c"}},
        {"prog \"a\"\"b\"", {"prog", "a\"b"}},
        {"prog a;rm -rf x", {"prog", "a;rm", "-rf", "x"}},
        {"prog $(id) `id` x|y >z", {"prog", "$(id)", "`id`", "x|y", ">z"}},
        {"prog \"\"", {"prog", ""}},
        {"", {}},
    };
    // Characters special to a shell stay ordinary text. An empty line gives no argument at all,
    // while a pair of quotes gives one empty argument.
    for (const auto& c : cases) EXPECT_EQ(SplitCommandLine(c.line), c.args) << c.line;
}

// The started helper inherits TAVRIX_EXEC_HELPER_OUT from this process and reports into the file
// it names, which lies in dir_.
class ExecTest : public FilesTest {
protected:
    void SetUp() override {
        FilesTest::SetUp();
        out_ = (dir_.path() / "helper.out").string();
        ::setenv("TAVRIX_EXEC_HELPER_OUT", out_.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("TAVRIX_EXEC_HELPER_OUT");
        FilesTest::TearDown();
    }
    // The helper's report once it is there.
    std::vector<std::string> Report() {
        // Waits about 10 seconds at most (1000 times 10 ms). If the file does not appear the
        // result is empty, so callers check the size before they index it.
        for (int i = 0; i < 1000 && !fs::exists(out_); ++i) std::this_thread::sleep_for(10ms);
        std::vector<std::string> lines;
        std::ifstream f(out_);
        for (std::string l; std::getline(f, l);) lines.push_back(l);
        return lines;
    }
    // A finished process keeps its /proc entry as a zombie until its parent has waited for it, so
    // the entry vanishes only once the program was reaped.
    static bool Gone(int pid) {
        for (int i = 0; i < 1000; ++i) {
            if (!fs::exists("/proc/" + std::to_string(pid))) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
    std::string out_;
};

TEST_F(ExecTest, TheProgramGetsWindowsRuleArgumentsNoShellOnlyTheStandardDescriptorsAndIsReaped) {
    // A descriptor of the service that must not reach the program.
    const int leak = ::open("/dev/null", O_RDONLY);  // without close-on-exec
    // Descriptors 0 to 2 are the ones the program is meant to have, so the extra one must lie
    // above them to be told apart.
    ASSERT_GE(leak, 3);
    const std::string command = std::string(EXEC_HELPER_PATH) + " a;b $(id) x|y \"q r\" c\\\"d";
    // Add would split a command at its blanks, so the command goes into a variable and the
    // parameter line only names it.
    EXPECT_TRUE(runtime::AsStrVar(line_->Variables.NewVar("Cmd$", 2, false))->Value.Set(command));
    auto& e = Add<tExecElement>({"expression = Cmd$"});
    Link();
    // The service blocks its stop signals and ignores broken pipes; the program has neither.
    sigset_t stop, before;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    // A blocked signal mask and an ignored SIGPIPE both survive exec, so the program is rid of
    // them only if the element resets them for it. The last line of the report tells.
    pthread_sigmask(SIG_BLOCK, &stop, &before);
    void (*pipeBefore)(int) = ::signal(SIGPIPE, SIG_IGN);
    e.Start();
    ::signal(SIGPIPE, pipeBefore);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    ::close(leak);
    EXPECT_EQ(Reason(), "exec/start/noout");
    const auto report = Report();
    ASSERT_GE(report.size(), 3u);
    EXPECT_EQ(report[2], "fds 0 1 2");
    EXPECT_EQ(report.back(), "signals blocked 0 pipe default");
    // The arguments lie between the first three lines and the closing signal line. The six
    // expected here are the lines with index 3 to 8 of ten, beginning with the program path
    // itself.
    const std::vector<std::string> args(report.begin() + 3, report.end() - 1);
    EXPECT_EQ(args, (std::vector<std::string>{"arg " + std::string(EXEC_HELPER_PATH), "arg a;b", "arg $(id)",
                                              "arg x|y", "arg q r", "arg c\"d"}));
    const int pid = std::stoi(report[0].substr(4));
    EXPECT_TRUE(Gone(pid)) << "the finished program stays a zombie";
    EXPECT_TRUE(line_->HasStatus("E1: " + command));
}

TEST_F(ExecTest, AMissingProgramFailsWithItsErrorNumber) {
    auto& e = Add<tExecElement>();
    e.Expression = "\"/no/such/program arg\"";
    Link();
    e.Start();
    EXPECT_EQ(Error(), "errCantExecute");
    // The 2 is ENOENT, the system's error number for a file that does not exist.
    EXPECT_EQ(Reason(), "error/<502>2 (/no/such/program: ist nicht vorhanden)");
    EXPECT_TRUE(line_->HasStatus("E1: /no/such/program arg"));
    line_->SetProjectState(psRunning, "test");
    e.Expression = "\"tavrix-no-such-program-anywhere\"";
    e.Start();
    EXPECT_EQ(Reason(), "error/<502>2 (tavrix-no-such-program-anywhere: ist nicht vorhanden)");
    line_->SetProjectState(psRunning, "test");
    // An unknown variable makes the expression itself fail, so the reason holds a different text
    // and no system error number.
    e.Expression = "nosuch$";
    e.Start();
    EXPECT_EQ(Reason(), "error/<163>");
}

TEST_F(ExecTest, ABareNameIsSearchedOnThePath) {
    const std::string bin = (dir_.path() / "bin").string();
    fs::create_directories(bin);
    // copy_file takes over the permission bits, so the copy can be executed too.
    fs::copy_file(EXEC_HELPER_PATH, bin + "/tavrix-helper-copy");
    // Kept as a string of its own, because the pointer from getenv may become invalid once setenv
    // changes the variable.
    const std::string oldPath = ::getenv("PATH") ? ::getenv("PATH") : "";
    ::setenv("PATH", (bin + ":" + oldPath).c_str(), 1);
    auto& e = Add<tExecElement>();
    e.Expression = "\"tavrix-helper-copy x\"";
    Link();
    e.Start();
    ::setenv("PATH", oldPath.c_str(), 1);
    EXPECT_EQ(Reason(), "exec/start/noout");
    const auto report = Report();
    ASSERT_GE(report.size(), 5u);
    // The program sees its name as written in the command, not the full path at which it was
    // found.
    EXPECT_EQ(report[3], "arg tavrix-helper-copy");
    EXPECT_EQ(report[4], "arg x");
}

}  // namespace
}  // namespace tavrix::service::testing
