// Every program answers --help with its usage on standard output and exit 0, and a wrong
// option with the usage on standard error and exit 2, before it reaches for anything else.
// The desktop programs answer --help in German without a display; other arguments are theirs
// and Qt's (the fax viewer's Windows switches, Qt's -style...), so no option is wrong there.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>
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

// Runs the program with one argument. Nothing it might reach exists: no exchange, no CAPI
// library, a registry and shared block of this test only.
ProgramRun run(const std::string& path, const std::string& arg, const std::string& dir) {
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

class ProgramHelp : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/program-help-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
    std::string dir_;
};

TEST_F(ProgramHelp, EveryProgramAnswersHelpAndRefusesAWrongOption) {
    const std::vector<Program> all = programs();
    ASSERT_GE(all.size(), 4u) << TAVRIX_PROGRAMS;
    for (const Program& p : all) {
        SCOPED_TRACE(p.name);
        const std::string usage = "usage: " + p.name;
        const ProgramRun help = run(p.path, "--help", dir_);
        EXPECT_EQ(help.fault, "");
        EXPECT_EQ(help.exitCode, 0) << help.err;
        EXPECT_EQ(help.out.rfind(usage, 0), 0u) << help.out;
        EXPECT_NE(help.out.find("Environment"), std::string::npos) << help.out;
        EXPECT_NE(help.out.find("--help"), std::string::npos) << help.out;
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

}  // namespace
