// Stand-ins of children that end with a fault (see scripts/tests/test_program_test.sh).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "LoopbackProcess.h"
#include "tavrix/sim/SimClient.h"

namespace {

void RunExchange(const char* end) {
    ::setenv("STANDIN_EXCHANGE_END", end, 1);
    tavrix::sim::ExchangeProcess exchange;
    ASSERT_TRUE(exchange.Start()) << exchange.Error();
    exchange.Stop();
}

TEST(Standin, ExchangeEndsCleanly) { RunExchange("clean"); }
TEST(Standin, ExchangeReportsUndefinedBehaviour) { RunExchange("ubsan"); }
TEST(Standin, ExchangeReportsALeak) { RunExchange("leak"); }
TEST(Standin, ExchangeHangsAtItsEnd) { RunExchange("hang"); }

void RunChild(const std::string& script,
              tavrix::testsupport::ExitCode code = tavrix::testsupport::ExitCode::kIgnored) {
    const std::filesystem::path out = ::testing::TempDir() + "standin-child.out";
    {
        tavrix::testsupport::ChildProcess child({"sh", "-c", script}, out, code);
        ASSERT_TRUE(child.ok());
        // Ended once it is up: the trap is set before the line is written.
        for (int i = 0; i < 500 && tavrix::testsupport::ReadText(out).find("up") == std::string::npos; ++i)
            ::usleep(10000);
    }
    std::filesystem::remove(out);
}

TEST(Standin, ChildEndsCleanly) { RunChild("trap 'exit 0' TERM; echo up; while :; do sleep 0.05; done"); }
TEST(Standin, ChildReportsALeak) {
    RunChild("trap 'echo \"==1==ERROR: LeakSanitizer: detected memory leaks\"; exit 23' TERM; echo up; "
             "while :; do sleep 0.05; done");
}
// A third-party server may answer SIGTERM with any exit code; one of our own build may not.
TEST(Standin, ChildEndsWithACode) { RunChild("trap 'exit 1' TERM; echo up; while :; do sleep 0.05; done"); }
TEST(Standin, ChildOfOursEndsWithACode) {
    RunChild("trap 'exit 1' TERM; echo up; while :; do sleep 0.05; done", tavrix::testsupport::ExitCode::kCounts);
}
// A child whose report went to the file the launcher has the sanitizers write (log_path), not
// to its output: the test that ended it shows the report.
TEST(Standin, ChildReportsToItsFile) {
    RunChild("trap 'echo \"==$$==ERROR: LeakSanitizer: detected memory leaks\" > \"$TAVRIX_SANITIZER_REPORTS/report.$$\"; "
             "exit 0' TERM; echo up; while :; do sleep 0.05; done");
}
TEST(Standin, ChildCrashes) { RunChild("trap 'kill -SEGV $$' TERM; echo up; while :; do sleep 0.05; done"); }

}  // namespace
