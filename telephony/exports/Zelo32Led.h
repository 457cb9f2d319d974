#pragma once
// The blink thread of ZELO32_TRIGGER_LED: one thread for the process, whose list of
// durations is swapped under a lock; a new list starts at its first duration.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace zelo32 {

inline constexpr size_t kMaxLedDurations = 65;

class LedBlinker {
public:
    ~LedBlinker() { shutdown(); }
    // Copies the durations up to the first zero (at most 65) and blinks through them;
    // returns the number copied, or -1 when the thread cannot be started.
    int start(const uint16_t* durations);
    void stop();      // blink flag off; the thread waits for the next list
    void shutdown();  // ends the thread

    // For tests.
    int threadsStarted() const;
    std::vector<uint16_t> durations() const;
    uint64_t stepsTaken() const;

private:
    void run();
    mutable std::mutex mu_;
    std::condition_variable cv_;
    std::thread thread_;
    std::vector<uint16_t> list_;
    bool blinking_ = false;
    bool quit_ = false;
    uint64_t generation_ = 0;
    uint64_t steps_ = 0;
    int threadsStarted_ = 0;
};

LedBlinker& ledBlinker();

}  // namespace zelo32
