#pragma once
// Time comes through a Clock so behaviour that depends on it can be driven by tests
// without sleeping.
#include <chrono>
#include <cstdint>
#include <ctime>
#include <mutex>

namespace tavrix::platform {

class Clock {
public:
    using SystemTime = std::chrono::system_clock::time_point;
    using SteadyTime = std::chrono::steady_clock::time_point;

    virtual ~Clock() = default;
    virtual SystemTime utcNow() const = 0;     // wall clock, UTC
    virtual SteadyTime steadyNow() const = 0;  // monotonic

    // Local broken-down time of utcNow() through the process's time zone (TZ).
    std::tm localNow() const;
    // The 32-bit millisecond tick (like GetTickCount), derived from the steady time; wraps.
    uint32_t tickCount() const;

    static Clock& real();  // the process's real clock
};

class RealClock final : public Clock {
public:
    SystemTime utcNow() const override;
    SteadyTime steadyNow() const override;
};

// A clock that only moves when told to. Thread-safe.
class ManualClock final : public Clock {
public:
    explicit ManualClock(SystemTime start = SystemTime{} + std::chrono::hours(24 * 365 * 50));
    SystemTime utcNow() const override;
    SteadyTime steadyNow() const override;
    void advance(std::chrono::milliseconds d);  // moves both clocks
    void setUtc(SystemTime t);                  // moves the wall clock only (time change)

private:
    mutable std::mutex mu_;
    SystemTime utc_;
    SteadyTime steady_;
};

// Local broken-down time of t through the process's time zone.
std::tm toLocalTm(Clock::SystemTime t);

}  // namespace tavrix::platform
