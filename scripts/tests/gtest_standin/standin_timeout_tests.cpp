// A stand-in of a test that hangs until ctest kills it at its time-out (see
// scripts/tests/test_program_test.sh): nothing of its run may stay in the temporary folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "tavrix/sim/SimClient.h"

namespace {

// The exchange's folder is made in the run's temporary folder; the test then says it is up
// (STANDIN_UP names the file) and waits for ever.
TEST(Standin, HangsWithAnExchangeUntilKilled) {
    tavrix::sim::ExchangeProcess exchange;
    ASSERT_TRUE(exchange.Start()) << exchange.Error();
    const char* up = std::getenv("STANDIN_UP");
    ASSERT_NE(up, nullptr);
    std::ofstream(up) << "up\n";
    for (;;) ::pause();
}

}  // namespace
