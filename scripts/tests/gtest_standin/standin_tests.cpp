// Stand-ins of the ways a test program can end (see scripts/tests/test_program_test.sh).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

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

}  // namespace
