/*
 * Checks a hand-driven clock, the real clock and the debug output channel. The clock tests compare
 * differences between readings, so they hold whatever moment a clock starts from, and the real
 * clock is bracketed by direct kernel readings. The debug test works through the process
 * environment: it changes TAVRIX_DEBUG, resets the sink so that the new value counts, then
 * compares the mode and the captured stderr text.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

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
    // 12:00 UTC on 1 July is 14:00 in Berlin, so the hour checked below holds only when the
    // process runs with that time zone.
    clock.setUtc(sys_days{year{2024} / 7 / 1} + 12h);
    EXPECT_EQ(clock.tickCount(), tick);
    std::tm local = clock.localNow();  // TZ=Europe/Berlin: summer time
    EXPECT_EQ(local.tm_hour, 14);
    EXPECT_EQ(local.tm_isdst, 1);

    // The 32-bit tick wraps like GetTickCount.
    ManualClock wrap;
    // 2^32 - 5 is 0xFFFFFFFB, which also shows that a fresh manual clock starts its tick at 0. Ten
    // more milliseconds pass the wrap and leave 5.
    wrap.advance(milliseconds{(int64_t{1} << 32) - 5});
    EXPECT_EQ(wrap.tickCount(), 0xFFFFFFFBu);
    wrap.advance(10ms);
    EXPECT_EQ(wrap.tickCount(), 5u);
    // Unsigned subtraction gives the elapsed time across the wrap: 5 - 0xFFFFFFFB is 10 modulo
    // 2^32.
    EXPECT_EQ(static_cast<uint32_t>(wrap.tickCount() - 0xFFFFFFFBu), 10u);
}

// The real clock against the kernel's clocks read beside it: wall time from CLOCK_REALTIME,
// the tick from CLOCK_MONOTONIC (a clock that stood still or ran on the wrong source fails).
TEST(Clock, RealClockFollowsTheKernelClocks) {
    auto millis = [](clockid_t id) {
        timespec ts{};
        clock_gettime(id, &ts);
        return int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1000000;
    };
    // The order matters: both kernel clocks are read before and again after the clock under test,
    // so its values must fall between them.
    const int64_t realBefore = millis(CLOCK_REALTIME);
    const int64_t monoBefore = millis(CLOCK_MONOTONIC);
    const int64_t utc = duration_cast<milliseconds>(Clock::real().utcNow().time_since_epoch()).count();
    const uint32_t tick = Clock::real().tickCount();
    const int64_t realAfter = millis(CLOCK_REALTIME);
    const int64_t monoAfter = millis(CLOCK_MONOTONIC);
    EXPECT_GE(utc, realBefore);
    EXPECT_LE(utc, realAfter + 1);
    // Modulo 2^32, since the tick wraps.
    EXPECT_LE(static_cast<uint32_t>(tick - static_cast<uint32_t>(monoBefore)),
              static_cast<uint32_t>(monoAfter - monoBefore))
        << "tick " << tick << ", monotonic " << monoBefore << ".." << monoAfter;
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
        // A null env stands for an unset variable; setenv needs a real string.
        if (c.env) {
            setenv("TAVRIX_DEBUG", c.env, 1);
        } else {
            unsetenv("TAVRIX_DEBUG");
        }
        resetDebugSink();
        EXPECT_EQ(debugMode(), c.mode) << (c.env ? c.env : "(unset)");
        ::testing::internal::CaptureStderr();
        // The format has no line break, yet the expected text ends in one: debugf adds it.
        debugf("Race-Condition: {} ({}) [{} ({})]", "a", 1, "b", 2);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.printed) << (c.env ? c.env : "(unset)");
    }
    unsetenv("TAVRIX_DEBUG");
    resetDebugSink();
}

}  // namespace
}  // namespace tavrix::platform
