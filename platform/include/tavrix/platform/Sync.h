#pragma once
// The library's locks: a semaphore of count 1 (not re-entrant: the holder waiting again
// waits for itself, as with a Windows semaphore) that records who holds it, and an event with
// manual or automatic reset. Both on mutex + condition variable.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace tavrix::platform {

class Semaphore {
public:
    // Who holds the semaphore, for the waiter's diagnostics.
    struct Holder {
        std::thread::id thread;
        std::string what;  // the holder's label (for example the function that took it)
        int where = 0;     // and a number it chose (a line, a step)
    };

    explicit Semaphore(bool initiallyFree = true);

    // Waits until free, then takes it. Returns false when timeout passes first. `what` is kept
    // as a pointer while held (a literal, as every caller passes): lines take their locks for
    // every data block, and copying the label cost an allocation each time.
    bool acquire(std::chrono::milliseconds timeout, const char* what = "", int where = 0);
    void acquire(const char* what = "", int where = 0);
    bool tryAcquire(const char* what = "", int where = 0);
    // Frees it (from any thread, as with a Windows semaphore). False when it was already free:
    // the count stays 1.
    bool release();

    std::optional<Holder> holder() const;  // nullopt when free

private:
    void take(const char* what, int where);
    mutable std::mutex mu_;
    std::condition_variable cv_;
    bool free_;
    std::thread::id holderThread_;
    const char* holderWhat_ = "";
    int holderWhere_ = 0;
};

class Event {
public:
    enum class Reset { Manual, Auto };
    explicit Event(Reset reset = Reset::Auto, bool signalled = false);

    void set();    // Auto: wakes one waiter (or the next to come); Manual: all until reset()
    void reset();
    bool isSet() const;
    void wait();
    bool wait(std::chrono::milliseconds timeout);  // false on time-out

private:
    mutable std::mutex mu_;
    std::condition_variable cv_;
    const Reset reset_;
    bool signalled_;
};

}  // namespace tavrix::platform
