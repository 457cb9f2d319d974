#include <gtest/gtest.h>
#include <stdlib.h>

#include "tavrix/platform/Clock.h"
#include "tavrix/platform/Debug.h"

namespace tavrix::platform {
namespace {

using namespace std::chrono;

TEST(Clock, ManualClockMovesOnlyWhenTold) {
    ManualClock clock;
    auto utc0 = clock.utcNow();
    auto steady0 = clock.steadyNow();
    clock.advance(1500ms);
    EXPECT_EQ(clock.utcNow() - utc0, 1500ms);
    EXPECT_EQ(clock.steadyNow() - steady0, 1500ms);

    // A wall-clock change leaves steady time and the tick alone.
    uint32_t tick = clock.tickCount();
    clock.setUtc(sys_days{year{2024} / 7 / 1} + 12h);
    EXPECT_EQ(clock.tickCount(), tick);
    std::tm local = clock.localNow();  // TZ=Europe/Berlin: summer time
    EXPECT_EQ(local.tm_hour, 14);
    EXPECT_EQ(local.tm_isdst, 1);

    // The 32-bit tick wraps like GetTickCount.
    ManualClock wrap;
    wrap.advance(milliseconds{(int64_t{1} << 32) - 5});
    EXPECT_EQ(wrap.tickCount(), 0xFFFFFFFBu);
    wrap.advance(10ms);
    EXPECT_EQ(wrap.tickCount(), 5u);
    EXPECT_EQ(static_cast<uint32_t>(wrap.tickCount() - 0xFFFFFFFBu), 10u);
}

TEST(Clock, RealClockIsMonotonic) {
    auto a = Clock::real().steadyNow();
    auto b = Clock::real().steadyNow();
    EXPECT_LE(a, b);
}

TEST(Debug, SinkFollowsTavrixDebug) {
    const struct {
        const char* env;
        DebugMode mode;
        std::string printed;
    } cases[] = {
        {nullptr, DebugMode::Off, ""},
        {"off", DebugMode::Off, ""},
        {"bogus", DebugMode::Off, ""},
        {"stderr", DebugMode::Stderr, "Race-Condition: a (1) [b (2)]\n"},
        {"STDERR", DebugMode::Stderr, "Race-Condition: a (1) [b (2)]\n"},
        {"journal", DebugMode::Journal, ""},
    };
    for (const auto& c : cases) {
        if (c.env) {
            setenv("TAVRIX_DEBUG", c.env, 1);
        } else {
            unsetenv("TAVRIX_DEBUG");
        }
        resetDebugSink();
        EXPECT_EQ(debugMode(), c.mode) << (c.env ? c.env : "(unset)");
        ::testing::internal::CaptureStderr();
        debugf("Race-Condition: {} ({}) [{} ({})]", "a", 1, "b", 2);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.printed) << (c.env ? c.env : "(unset)");
    }
    unsetenv("TAVRIX_DEBUG");
    resetDebugSink();
}

}  // namespace
}  // namespace tavrix::platform
