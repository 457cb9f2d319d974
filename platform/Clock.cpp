/*
 * Supplies wall time and monotonic time through one interface, from the system or from values set
 * by hand. Local time and the tick count are derived from the two virtual readings, so they follow
 * whichever clock is in use.
 */
#include "tavrix/platform/Clock.h"

namespace tavrix::platform {

std::tm toLocalTm(Clock::SystemTime t) {
    std::time_t secs = std::chrono::system_clock::to_time_t(
        std::chrono::floor<std::chrono::seconds>(t));
    std::tm out{};
    localtime_r(&secs, &out);
    return out;
}

std::tm Clock::localNow() const { return toLocalTm(utcNow()); }

uint32_t Clock::tickCount() const {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(steadyNow().time_since_epoch());
    // Keeps the low 32 bits, so the count wraps to 0 after 2^32 ms, about 49.7 days; take
    // differences in uint32_t.
    return static_cast<uint32_t>(static_cast<uint64_t>(ms.count()));
}

Clock& Clock::real() {
    static RealClock clock;
    return clock;
}

Clock::SystemTime RealClock::utcNow() const { return std::chrono::system_clock::now(); }
Clock::SteadyTime RealClock::steadyNow() const { return std::chrono::steady_clock::now(); }

ManualClock::ManualClock(SystemTime start) : utc_(start), steady_(SteadyTime{}) {}

Clock::SystemTime ManualClock::utcNow() const {
    std::lock_guard lock(mu_);
    return utc_;
}

Clock::SteadyTime ManualClock::steadyNow() const {
    std::lock_guard lock(mu_);
    return steady_;
}

void ManualClock::advance(std::chrono::milliseconds d) {
    std::lock_guard lock(mu_);
    utc_ += d;
    steady_ += d;
}

// Moves wall time only: steady time stays put, as when a system's date is changed.
void ManualClock::setUtc(SystemTime t) {
    std::lock_guard lock(mu_);
    utc_ = t;
}

}  // namespace tavrix::platform
