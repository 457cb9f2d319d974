/*
 * Steps through a list of durations on one background thread, where each step is a timed wait.
 * Callers change the list and flags under one mutex and raise a generation counter; the wait of
 * the thread watches that counter, so a new list or a stop cuts the current step short. A single
 * process-wide object is created on first use, and deleting it joins the thread.
 */
#include "exports/Zelo32Led.h"

#include <chrono>
#include <system_error>

namespace zelo32 {

int LedBlinker::start(const uint16_t* durations) {
    std::vector<uint16_t> list;
    // The limit is tested before the element is read, so an unterminated list is read for 65
    // entries at most. {200, 100, 0} gives two.
    for (size_t i = 0; i < kMaxLedDurations && durations[i] != 0; ++i) list.push_back(durations[i]);
    std::lock_guard lk(mu_);
    if (!thread_.joinable()) {
        quit_ = false;
        try {
            thread_ = std::thread([this] { run(); });
        } catch (const std::system_error&) {
            return -1;
        }
        ++threadsStarted_;
    }
    // Taken before the move, which may leave list empty.
    int copied = static_cast<int>(list.size());
    list_ = std::move(list);
    blinking_ = true;
    ++generation_;
    cv_.notify_all();
    return copied;
}

void LedBlinker::stop() {
    std::lock_guard lk(mu_);
    blinking_ = false;
    ++generation_;
    cv_.notify_all();
}

void LedBlinker::shutdown() {
    {
        std::lock_guard lk(mu_);
        quit_ = true;
        blinking_ = false;
        cv_.notify_all();
    }
    // Joined without mu_: run() must take the mutex again to leave its wait, so holding it here
    // would deadlock.
    if (thread_.joinable()) thread_.join();
}

void LedBlinker::run() {
    std::unique_lock lk(mu_);
    size_t index = 0;
    uint64_t seen = generation_;
    while (!quit_) {
        if (!blinking_ || list_.empty()) {
            cv_.wait(lk, [&] { return quit_ || (blinking_ && !list_.empty()); });
            index = 0;
            seen = generation_;
            continue;
        }
        if (seen != generation_) {
            index = 0;
            seen = generation_;
        }
        auto duration = std::chrono::milliseconds(list_[index % list_.size()]);
        // Sleeping is the blink: there is no LED device to drive on this platform.
        if (cv_.wait_for(lk, duration, [&] { return quit_ || seen != generation_; })) continue;
        ++steps_;
        index = (index + 1) % list_.size();
    }
}

int LedBlinker::threadsStarted() const {
    std::lock_guard lk(mu_);
    return threadsStarted_;
}

std::vector<uint16_t> LedBlinker::durations() const {
    std::lock_guard lk(mu_);
    return list_;
}

uint64_t LedBlinker::stepsTaken() const {
    std::lock_guard lk(mu_);
    return steps_;
}

namespace {
LedBlinker* blinker = nullptr;
std::mutex blinkerMu;
}  // namespace

LedBlinker& ledBlinker() {
    std::lock_guard lk(blinkerMu);
    if (!blinker) blinker = new LedBlinker;
    return *blinker;
}

}  // namespace zelo32

namespace zelo32 {
void stopLedBlinker() {
    std::lock_guard lk(blinkerMu);
    delete blinker;  // its destructor ends the thread
    blinker = nullptr;
}
}  // namespace zelo32
