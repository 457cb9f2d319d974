// One writer thread for what is written after a call's end, started with the first call's files.
#include "txLineCallFiles.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "RunningLog.h"
#include "tavrix/platform/Blocking.h"

namespace tavrix::service {

namespace {

class tCallFilesWriter {
public:
    void Add(std::function<void()> work) {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(work));
            busy_ = true;
            if (!started_) {
                // One thread for the process's life: a thread started per call would cost each
                // call's end more than its files.
                std::thread([this] { Run(); }).detach();
                started_ = true;
            }
        }
        added_.notify_one();
    }

    // A line's ordered work began or ended; the wait covers it.
    void OrderedWorkBegan() {
        std::lock_guard lock(mutex_);
        ++orderedBusy_;
    }
    void OrderedWorkEnded() {
        {
            std::lock_guard lock(mutex_);
            --orderedBusy_;
        }
        written_.notify_all();
    }

    bool Wait(std::optional<std::chrono::milliseconds> bound) {
        std::unique_lock lock(mutex_);
        if (!busy_ && orderedBusy_ == 0) return true;
        lock.unlock();
        const platform::ScopedBlockingCall blocking("call files written");
        lock.lock();
        // A line's work may hand its last part to this writer before it ends.
        auto through = [this] { return !busy_ && orderedBusy_ == 0; };
        if (!bound) {
            written_.wait(lock, through);
            return true;
        }
        return written_.wait_for(lock, *bound, through);
    }

private:
    [[noreturn]] void Run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            added_.wait(lock, [this] { return !queue_.empty(); });
            while (!queue_.empty()) {
                std::function<void()> work = std::move(queue_.front());
                queue_.pop_front();
                lock.unlock();
                try {
                    work();
                } catch (const std::exception& e) {
                    runtime::RunningLog(std::string("after a call's end: ") + e.what());
                }
                work = nullptr;
                lock.lock();
            }
            busy_ = false;
            written_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable added_, written_;
    std::deque<std::function<void()>> queue_;
    bool busy_ = false;  // work handed over and not yet written
    int orderedBusy_ = 0;  // lines' ordered work not yet through
    bool started_ = false;
};

// Never destroyed: a record may still be written while the process ends.
tCallFilesWriter& Writer() {
    static auto* writer = new tCallFilesWriter;
    return *writer;
}

}  // namespace

struct tOrderedFileWork::State {
    std::mutex Lock;
    std::deque<std::function<void()>> Queue;
    bool Running = false;
};

namespace {

void RunOrdered(const std::shared_ptr<tOrderedFileWork::State>& state) {
    for (;;) {
        std::function<void()> work;
        {
            std::lock_guard lock(state->Lock);
            if (state->Queue.empty()) {
                state->Running = false;
                break;
            }
            work = std::move(state->Queue.front());
            state->Queue.pop_front();
        }
        try {
            work();
        } catch (const std::exception& e) {
            runtime::RunningLog(std::string("a line's files: ") + e.what());
        }
    }
    Writer().OrderedWorkEnded();
}

}  // namespace

tOrderedFileWork::tOrderedFileWork() : state_(std::make_shared<State>()) {}

void tOrderedFileWork::Add(std::function<void()> work) {
    {
        std::lock_guard lock(state_->Lock);
        state_->Queue.push_back(std::move(work));
        if (state_->Running) return;
        state_->Running = true;
    }
    Writer().OrderedWorkBegan();
    try {
        std::thread([state = state_] { RunOrdered(state); }).detach();
    } catch (const std::system_error&) {
        Writer().Add([state = state_] { RunOrdered(state); });
    }
}

void WriteAfterTheCall(std::function<void()> work) { Writer().Add(std::move(work)); }

bool WaitForCallFiles(std::optional<std::chrono::milliseconds> bound) { return Writer().Wait(bound); }

}  // namespace tavrix::service
