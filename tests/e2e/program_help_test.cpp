// Every program answers --help with its usage on standard output and exit 0, and a wrong
// option with the usage on standard error and exit 2, before it reaches for anything else.
// The desktop programs answer --help in German without a display; other arguments are theirs
// and Qt's (the fax viewer's Windows switches, Qt's -style...), so no option is wrong there.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ChildFault.h"

extern char** environ;

namespace {

struct Program {
    std::string name, path;
};

// A list "name=path|name=path..." of the programs this build made.
std::vector<Program> programs(const char* names = TAVRIX_PROGRAMS) {
    std::vector<Program> out;
    std::stringstream list(names);
    for (std::string item; std::getline(list, item, '|');) {
        const size_t eq = item.find('=');
        if (eq != std::string::npos) out.push_back({item.substr(0, eq), item.substr(eq + 1)});
    }
    return out;
}

struct ProgramRun {
    int exitCode = -1;
    std::string out, err;
    std::string fault;  // a crash or a sanitizer report (ChildFault.h)
};

std::string drain(int fd) {
    std::string s;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
    close(fd);
    return s;
}

// What a program of this test sees. Nothing it might reach exists: no exchange, no CAPI
// library, a registry and shared block of this test only.
std::vector<std::string> environment(const std::string& dir) {
    std::vector<std::string> env = {"TAVRIX_EXCHANGE=" + dir + "/no-exchange",
                                    "TAVRIX_EXCHANGE_CONTROL=" + dir + "/no-exchange.ctl",
                                    "TAVRIX_CAPI_LIB=" + dir + "/no-capi.so",
                                    "TAVRIX_REGISTRY=" + dir + "/registry.db",
                                    "TAVRIX_SECRETS=" + dir + "/secrets.db",
                                    "TAVRIX_SHM_PREFIX=helptest" + std::to_string(getpid()) + "_",
                                    "HOME=" + dir,
                                    "PATH=/usr/bin:/bin"};
    // The sanitizers' settings and the launcher's report folder go along.
    for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS", "TAVRIX_SANITIZER_REPORTS"})
        if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
    return env;
}

// Runs the program with one argument and waits for its end.
ProgramRun run(const std::string& path, const std::string& arg, const std::string& dir) {
    std::vector<std::string> env = environment(dir);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string p = path, a = arg;
    char* argv[] = {p.data(), a.data(), nullptr};
    int out[2], err[2];
    ProgramRun r;
    if (pipe(out) != 0 || pipe(err) != 0) return r;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    posix_spawn_file_actions_addclose(&fa, err[0]);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, p.c_str(), &fa, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);
    close(err[1]);
    if (rc != 0) return r;
    r.out = drain(out[0]);  // usage texts are small: one pipe after the other is safe
    r.err = drain(err[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.fault = tavrix::testsupport::ChildFault(path, pid, status, 0, r.err, tavrix::testsupport::ExitCode::kIgnored);
    return r;
}

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Starts `path` with `args`, its output (both streams) going to the file `log`; its pid, -1
// when it could not start.
pid_t spawnToFile(const std::string& path, const std::vector<std::string>& args, const std::vector<char*>& envp,
                  const std::string& log) {
    std::vector<std::string> words = {path};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    // Some write their logs to the working folder: the test's own.
    posix_spawn_file_actions_addchdir_np(&fa, std::filesystem::path(log).parent_path().c_str());
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, path.c_str(), &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    return rc == 0 ? pid : -1;
}

// Runs a helper program to its end, its output going to `log`; its code and output.
ProgramRun runWith(const std::string& path, const std::vector<std::string>& args, const std::vector<char*>& envp,
                   const std::string& log) {
    ProgramRun r;
    const pid_t pid = spawnToFile(path, args, envp, log);
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
    r.err = slurp(log);
    return r;
}

class ProgramHelp : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tmp = std::getenv("TMPDIR");
        std::string tmpl = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/program-help-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
    std::string dir_;
};

// The programs an operator or a tester starts by hand answer in German, as the desktop programs
// do; the demo helpers keep English.
bool AnswersInGerman(const std::string& name) {
    for (const char* german : {"tavrix-service", "tavrix-exchange", "tavrix-phone", "tavrix-reg"})
        if (name == german) return true;
    return false;
}

TEST_F(ProgramHelp, EveryProgramAnswersHelpAndRefusesAWrongOption) {
    const std::vector<Program> all = programs();
    ASSERT_GE(all.size(), 4u) << TAVRIX_PROGRAMS;
    for (const Program& p : all) {
        SCOPED_TRACE(p.name);
        const bool german = AnswersInGerman(p.name);
        const std::string usage = (german ? "Aufruf: " : "usage: ") + p.name;
        const ProgramRun help = run(p.path, "--help", dir_);
        EXPECT_EQ(help.fault, "");
        EXPECT_EQ(help.exitCode, 0) << help.err;
        EXPECT_EQ(help.out.rfind(usage, 0), 0u) << help.out;
        EXPECT_NE(help.out.find(german ? "\nUmgebung: " : "Environment"), std::string::npos) << help.out;
        EXPECT_NE(help.out.find(german ? "--help  " : "--help"), std::string::npos) << help.out;
        if (german) {
            EXPECT_NE(help.out.find("dieser Text\n"), std::string::npos) << help.out;
            EXPECT_EQ(help.out.find("this text"), std::string::npos) << help.out;
        }
        EXPECT_EQ(help.err, "");
        const ProgramRun wrong = run(p.path, "--no-such-option", dir_);
        EXPECT_EQ(wrong.fault, "");
        EXPECT_EQ(wrong.exitCode, 2) << wrong.err;
        EXPECT_EQ(wrong.out, "");
        EXPECT_NE(wrong.err.find(usage), std::string::npos) << wrong.err;
    }
}

TEST_F(ProgramHelp, EveryDesktopProgramAnswersHelpInGermanWithoutADisplay) {
    const std::vector<Program> all = programs(TAVRIX_DESKTOP_PROGRAMS);
    ASSERT_EQ(all.size(), 4u) << TAVRIX_DESKTOP_PROGRAMS;
    for (const Program& p : all) {
        SCOPED_TRACE(p.name);
        const ProgramRun help = run(p.path, "--help", dir_);
        EXPECT_EQ(help.exitCode, 0) << help.err;
        EXPECT_EQ(help.out.rfind("Aufruf: " + p.name, 0), 0u) << help.out;
        EXPECT_NE(help.out.find("\nUmgebung: "), std::string::npos) << help.out;
        EXPECT_NE(help.out.find("TAVRIX_REGISTRY"), std::string::npos) << help.out;
        EXPECT_NE(help.out.find("--help         dieser Text"), std::string::npos) << help.out;
        EXPECT_EQ(help.err, "");
    }
}

// The fax viewer's print mode runs from scripts: a fax file whose name is no UTF-8 is refused on
// standard error and the program ends at once, with nobody needed to close a box. Bounded: a
// program that waits is killed.
TEST_F(ProgramHelp, TheFaxViewersPrintModeRefusesANameThatIsNoUtf8AndEnds) {
    const std::vector<Program> all = programs(TAVRIX_DESKTOP_PROGRAMS);
    const auto pagora = std::find_if(all.begin(), all.end(), [](const Program& p) { return p.name == "pagora"; });
    ASSERT_NE(pagora, all.end());
    std::vector<std::string> env = environment(dir_);
    env.push_back("QT_QPA_PLATFORM=offscreen");
    env.push_back("XDG_RUNTIME_DIR=" + dir_);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string fax = dir_ + "/M\xfc\xdfig.sff";
    std::filesystem::copy_file(TAVRIX_FAX_FILE, fax, std::filesystem::copy_options::overwrite_existing);
    const std::string log = dir_ + "/pagora-print.txt";
    const pid_t pid = spawnToFile(pagora->path, {"/P", fax}, envp, log);
    ASSERT_GT(pid, 0);
    const bool ended = tavrix::testsupport::EndsWithin(pid, 60000);
    if (!ended) kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(ended) << "pagora /P waited instead of ending:\n" << slurp(log);
    EXPECT_EQ(tavrix::testsupport::ChildFault("pagora", pid, status, 0, slurp(log),
                                              tavrix::testsupport::ExitCode::kIgnored), "");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_NE(slurp(log).find("pagora: Der Pfad "), std::string::npos) << slurp(log);
}

// Whether `pid` has a handler for SIGTERM yet (its SigCgt mask): until then a SIGTERM would
// kill a program that is still starting, where the test means a close.
bool catchesTerm(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("SigCgt:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1) & 1) != 0;
    return false;
}

// A desktop program started as a user starts it (offscreen), its window up; SIGTERM, as the
// desktop sends at its end, closes the window and the program returns from main: exit 0, and
// what it leaks or breaks on the way out is reported like any child's fault.
TEST_F(ProgramHelp, EveryDesktopProgramEndsAtSigtermAsAtAClose) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
    };
    const std::string fax = TAVRIX_FAX_FILE;
    std::vector<std::string> env = environment(dir_);
    env.push_back("QT_QPA_PLATFORM=offscreen");
    env.push_back("XDG_RUNTIME_DIR=" + dir_);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::vector<Program> all = programs(TAVRIX_DESKTOP_PROGRAMS);
    const std::vector<Program> tools = programs();
    const auto reg = std::find_if(tools.begin(), tools.end(), [](const Program& p) { return p.name == "tavrix-reg"; });
    ASSERT_NE(reg, tools.end());
    // The designer of a machine with a data folder, whose user has turned the tips at the start off.
    for (const std::vector<std::string>& set :
         {std::vector<std::string>{"set", "HKLM\\SOFTWARE\\Morvane\\TavrixSDK", "path", dir_},
          std::vector<std::string>{"set", "-t", "DWORD", "HKCU\\SOFTWARE\\Morvane\\TavrixSDK", "tips", "0"}}) {
        const ProgramRun r = runWith(reg->path, set, envp, dir_ + "/tavrix-reg.txt");
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }
    for (const Case& c : {Case{"tavrix-designer", {}}, Case{"tavrix-tools", {}}, Case{"pagora", {fax}}}) {
        SCOPED_TRACE(c.name);
        const auto p = std::find_if(all.begin(), all.end(), [&](const Program& q) { return q.name == c.name; });
        ASSERT_NE(p, all.end());
        const std::string log = dir_ + "/" + c.name + ".txt";
        const pid_t pid = spawnToFile(p->path, c.args, envp, log);
        ASSERT_GT(pid, 0);
        int status = 0;
        bool ended = false;
        // A failed step leaves no program behind.
        const std::unique_ptr<void, std::function<void(void*)>> reaper(reinterpret_cast<void*>(1), [&](void*) {
            if (!ended && kill(pid, SIGKILL) == 0) waitpid(pid, nullptr, 0);
        });
        // The program handles SIGTERM once its window stands; it may not end before.
        for (const auto start = std::chrono::steady_clock::now(); !catchesTerm(pid);) {
            ended = waitpid(pid, &status, WNOHANG) == pid;
            ASSERT_FALSE(ended) << c.name << " ended by itself:\n" << slurp(log);
            ASSERT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60)) << slurp(log);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_EQ(kill(pid, SIGTERM), 0);
        for (const auto start = std::chrono::steady_clock::now(); !ended;) {
            ended = waitpid(pid, &status, WNOHANG) == pid;
            if (!ended && std::chrono::steady_clock::now() - start > std::chrono::seconds(60)) break;
            if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(ended) << c.name << " did not end within 60 s of SIGTERM:\n" << slurp(log);
        EXPECT_EQ(tavrix::testsupport::ChildFault(c.name, pid, status, 0, slurp(log)), "");
    }
}

}  // namespace
