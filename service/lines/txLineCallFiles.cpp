// One writer thread for what is written after a call's end, started with the first call's files.
#include "txLineCallFiles.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <string>
#include <mutex>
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

    bool Wait(std::optional<std::chrono::milliseconds> bound) {
        std::unique_lock lock(mutex_);
        if (!busy_) return true;
        lock.unlock();
        const platform::ScopedBlockingCall blocking("call files written");
        lock.lock();
        auto through = [this] { return !busy_; };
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
    bool started_ = false;
};

// Never destroyed: a record may still be written while the process ends.
tCallFilesWriter& Writer() {
    static auto* writer = new tCallFilesWriter;
    return *writer;
}

}  // namespace

void WriteAfterTheCall(std::function<void()> work) { Writer().Add(std::move(work)); }

bool WaitForCallFiles(std::optional<std::chrono::milliseconds> bound) { return Writer().Wait(bound); }

}  // namespace tavrix::service
