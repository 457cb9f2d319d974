// Stand-ins of the ways a test program can end (see scripts/tests/test_program_test.sh).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// The program run again as the detached child below: it leaks and ends, before any test runs.
const int kDetachedChild = [] {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string args((std::istreambuf_iterator<char>(in)), {});
    if (args.find(std::string("--standin-detached-leak") + '\0') == std::string::npos) return 0;
    static void* volatile kept = nullptr;
    kept = std::malloc(1024);
    kept = nullptr;
    std::exit(0);
}();

// Whether a process runs with the word among its arguments.
bool WatchedBy(const std::string& word) {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
        std::ifstream in(e.path() / "cmdline", std::ios::binary);
        const std::string args((std::istreambuf_iterator<char>(in)), {});
        if (args.find(word + '\0') != std::string::npos) return true;
    }
    return false;
}

TEST(Standin, Passes) { EXPECT_EQ(2, 1 + 1); }

TEST(Standin, Skips) { GTEST_SKIP() << "nothing to do here"; }

// Code under test that ends the program: the failed check before it has been printed.
TEST(Standin, FailsThenExitsZero) {
    ADD_FAILURE() << "a check failed";
    std::exit(0);
}

TEST(Standin, ExitsZeroAtOnce) {
    std::fflush(stdout);
    ::_exit(0);
}

// Echoing a child program's output that held a skip.
TEST(Standin, FailsAfterPrintingASkip) {
    std::printf("[  SKIPPED ] Child.Case (0 ms)\n");
    ADD_FAILURE() << "the child failed";
}

// A skip, then a failure at the program's exit (what a leak report does to the exit code).
TEST(Standin, SkipsThenFailsAtExit) {
    std::atexit([] { ::_exit(23); });
    GTEST_SKIP() << "skipped";
}

// A skip after leaking: only a leak-checking build sees it.
TEST(Standin, SkipsAfterALeak) {
    static void* volatile kept = nullptr;
    kept = std::malloc(1024);
    kept = nullptr;
    GTEST_SKIP() << "skipped";
}

// A test that forks a child of its own and never judges it: the child leaks at its exit, which
// only a leak-checking build sees, and the launcher's catch reports.
TEST(Standin, ForkedChildReportsALeak) {
    const pid_t child = ::fork();
    if (child == 0) {
        static void* volatile kept = nullptr;
        kept = std::malloc(1024);
        kept = nullptr;
        std::exit(0);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ::waitpid(child, &status, 0);
}

// A child that leaves its parent, as a detached start does, and runs with an environment of its
// own: it leaks at its exit, which only a leak-checking build sees, and the report must reach
// the launcher's folder though nothing of the run's settings is in its environment.
TEST(Standin, DetachedChildWithItsOwnEnvironmentReportsALeak) {
    int ended[2];
    ASSERT_EQ(::pipe(ended), 0);
    const pid_t middle = ::fork();
    ASSERT_GE(middle, 0);
    if (middle == 0) {
        if (::fork() == 0) {
            ::close(ended[0]);
            // Started once its parent is gone: its ancestors are the launcher's.
            while (::getppid() == middle) ::usleep(1000);
            char self[] = "/proc/self/exe", flag[] = "--standin-detached-leak";
            char* argv[] = {self, flag, nullptr};
            char* envp[] = {nullptr};
            ::execve("/proc/self/exe", argv, envp);
            ::_exit(127);
        }
        ::_exit(0);
    }
    ::close(ended[1]);
    ::waitpid(middle, nullptr, 0);
    char c;
    while (::read(ended[0], &c, 1) > 0) {
    }
    ::close(ended[0]);
}

// The length of a sleep left behind, marked with the run's STANDIN_MARK so that the script that
// looks for it afterwards never mistakes another run's for this one's.
namespace {
std::string LeftSleep(const char* seconds) {
    const char* mark = std::getenv("STANDIN_MARK");
    return mark && *mark ? std::string(seconds) + "." + mark : std::string(seconds);
}
}  // namespace

// A child left running that, ended by the launcher, starts another on its way out: the launcher
// looks again and ends that one too.
TEST(Standin, LeavesAChildThatStartsAnotherAtItsEnd) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::setsid();
        const std::string script =
            "trap '(sleep " + LeftSleep("301") + " &); exit 0' TERM; while :; do sleep 0.05; done";
        ::execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
}

// A child left running that, once the program is gone and the launcher has looked at it, starts
// another and ends on its own: the launcher looks again and ends the one started.
TEST(Standin, LeavesAChildThatStartsAnotherAndEnds) {
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::setsid();
        // Nothing of the program's kept open (the watchdog's socket would keep its helper).
        for (int fd = 3; fd < 1024; ++fd) ::close(fd);
        while (::getppid() == parent) ::usleep(1000);
        // The launcher gives a process it finds a moment to end on its own (tail --pid): waited
        // for, so the other is started after that look, whenever the look comes.
        const std::string watched = "--pid=" + std::to_string(::getpid());
        for (int i = 0; i < 10000 && !WatchedBy(watched); ++i) ::usleep(1000);
        if (::fork() == 0) {
            const std::string seconds = LeftSleep("302");
            ::execl("/bin/sleep", "sleep", seconds.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::_exit(0);
    }
}

}  // namespace
