// Every test program carries this listener. scripts/run_test.sh (which ctest puts in front of
// each test program) opens a file on a descriptor it names in TAVRIX_TEST_END_FD; the program
// writes its closing counts there once every test has run. A program that ends without them
// ended inside a test (exit() in code under test, a child's exit handler) and fails, whatever
// its exit code; a run whose tests were all skipped is told apart from one that passed by the
// counts, not by what its output happens to hold.
//
// It also fails the run for a faulty child (tests/support/ChildFault.h): inside the run as a
// failure of the running test, after it (a child ended by a static destructor) by the exit code.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ChildFault.h"

namespace {

std::atomic<bool> gProgramEnded{false};

class tProgramEnd : public ::testing::EmptyTestEventListener {
public:
    explicit tProgramEnd(int fd) : fd_(fd) {}
    void OnTestProgramEnd(const ::testing::UnitTest& unit) override {
        gProgramEnded = true;
        if (fd_ < 0) return;
        const std::string line = "ended ran=" + std::to_string(unit.test_to_run_count()) +
                                 " passed=" + std::to_string(unit.successful_test_count()) +
                                 " skipped=" + std::to_string(unit.skipped_test_count()) +
                                 " failed=" + std::to_string(unit.failed_test_count()) +
                                 " ad_hoc_failed=" + std::to_string(unit.ad_hoc_test_result().Failed()) + "\n";
        (void)!::write(fd_, line.data(), line.size());
    }

private:
    int fd_;
};

// Read at load and taken out of the environment, so that the test programs' own children
// (the same program re-run for a death test, a program under test) never write in its place.
const int kProgramEndInstalled = [] {
    const char* value = std::getenv("TAVRIX_TEST_END_FD");
    int fd = value ? std::atoi(value) : -1;
    ::unsetenv("TAVRIX_TEST_END_FD");
    if (fd <= 2 || ::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) fd = -1;
    ::testing::UnitTest::GetInstance()->listeners().Append(new tProgramEnd(fd));
    return 0;
}();

}  // namespace

extern "C" void tavrix_test_child_fault(const char* text) {
    if (!gProgramEnded) {
        ADD_FAILURE() << text;
        return;
    }
    std::fprintf(stderr, "== after the tests: %s\n", text);
    std::fflush(stderr);
    std::_Exit(1);
}
