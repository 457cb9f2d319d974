// One writer thread for what is written after a call's end, started while there is work.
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
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(work));
        if (running_) return;
        running_ = true;
        std::thread([this] { Run(); }).detach();
    }

    bool Wait(std::optional<std::chrono::milliseconds> bound) {
        std::unique_lock lock(mutex_);
        if (!running_) return true;
        lock.unlock();
        const platform::ScopedBlockingCall blocking("call files written");
        lock.lock();
        auto through = [this] { return !running_; };
        if (!bound) {
            written_.wait(lock, through);
            return true;
        }
        return written_.wait_for(lock, *bound, through);
    }

private:
    void Run() {
        std::unique_lock lock(mutex_);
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
        running_ = false;
        written_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable written_;
    std::deque<std::function<void()>> queue_;
    bool running_ = false;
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
