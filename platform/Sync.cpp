/*
 * Provides a semaphore for one holder, which records who took it and where, and an event with
 * manual or automatic reset. Both keep a flag under a mutex and wait on it through a condition
 * variable, so a release or set that comes before the wait is not lost.
 */
#include "tavrix/platform/Sync.h"

namespace tavrix::platform {

namespace {
// A time-out this long means "forever"; it must not overflow the clock arithmetic.
constexpr std::chrono::milliseconds kForever = std::chrono::hours(24 * 365);
}  // namespace

Semaphore::Semaphore(bool initiallyFree) : free_(initiallyFree) {}

// Call with mu_ held and free_ just seen true; otherwise two threads could both take it.
void Semaphore::take(const char* what, int where) {
    free_ = false;
    holderThread_ = std::this_thread::get_id();
    holderWhat_ = what ? what : "";
    holderWhere_ = where;
}

bool Semaphore::acquire(std::chrono::milliseconds timeout, const char* what, int where) {
    if (timeout >= kForever) {
        acquire(what, where);
        return true;
    }
    std::unique_lock lock(mu_);
    if (!cv_.wait_for(lock, timeout, [this] { return free_; })) return false;
    take(what, where);
    return true;
}

void Semaphore::acquire(const char* what, int where) {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [this] { return free_; });
    take(what, where);
}

bool Semaphore::tryAcquire(const char* what, int where) {
    std::lock_guard lock(mu_);
    if (!free_) return false;
    take(what, where);
    return true;
}

bool Semaphore::release() {
    {
        std::lock_guard lock(mu_);
        // A second release changes nothing and reports false. The releasing thread is not compared
        // with the holder.
        if (free_) return false;
        free_ = true;
        holderThread_ = {};
        holderWhat_ = "";
        holderWhere_ = 0;
    }
    cv_.notify_one();
    return true;
}

std::optional<Semaphore::Holder> Semaphore::holder() const {
    std::lock_guard lock(mu_);
    if (free_) return std::nullopt;
    return Holder{holderThread_, holderWhat_, holderWhere_};
}

Event::Event(Reset reset, bool signalled) : reset_(reset), signalled_(signalled) {}

void Event::set() {
    {
        std::lock_guard lock(mu_);
        signalled_ = true;
    }
    // A manual event stays set and lets all waiters through; an automatic one serves a single
    // waiter, so waking one is enough.
    if (reset_ == Reset::Manual) {
        cv_.notify_all();
    } else {
        cv_.notify_one();
    }
}

void Event::reset() {
    std::lock_guard lock(mu_);
    signalled_ = false;
}

bool Event::isSet() const {
    std::lock_guard lock(mu_);
    return signalled_;
}

void Event::wait() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [this] { return signalled_; });
    // The waiter itself clears the flag, still under the lock. Two sets before a wait therefore
    // count as one.
    if (reset_ == Reset::Auto) signalled_ = false;
}

bool Event::wait(std::chrono::milliseconds timeout) {
    if (timeout >= kForever) {
        wait();
        return true;
    }
    std::unique_lock lock(mu_);
    if (!cv_.wait_for(lock, timeout, [this] { return signalled_; })) return false;
    if (reset_ == Reset::Auto) signalled_ = false;
    return true;
}

}  // namespace tavrix::platform
