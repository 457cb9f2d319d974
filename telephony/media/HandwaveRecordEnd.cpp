// The ends of recordings stopped on a thread that must not wait (the service's engine): the
// library's closer thread completes their files and reports each completion once the disk holds
// the file. A disk that does not answer holds the closer, never the application's thread.
#include <array>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "core/InternalHooks.h"
#include "core/InternalTrace.h"
#include "media/HandwaveInstance.h"
#include "tavrix/platform/Blocking.h"

namespace zelo32 {

namespace {

struct PendingEnd {
    int slot = 0;
    int32_t handle = 0;
    uint32_t reason = 0;
    uint32_t ms = 0;
    RecordingEnd end;
};

// Freed by the library's shutdown after its thread ended, as the library's other tables.
struct Closer {
    std::mutex mu;
    std::condition_variable added, done;
    std::deque<PendingEnd> queue;
    std::array<int, kMaxInstances> pending{};  // ends handed over and not yet reported, per slot
    bool stop = false;
    std::thread thread;
};
UnitTable<Closer> closerState;
Closer& closer() { return closerState.get(); }

// The completion goes to the instance only while the handle that stopped the recording still
// owns it: a released instance's next owner hears nothing of it.
void report(PendingEnd& p, int err) {
    InstanceRecord& r = instanceAt(p.slot);
    ZELO32_LOCK(r.mediaLock);
    if (r.handle.load() != p.handle) return;
    VoiceState& v = voiceOf(r);
    uint32_t reason = p.reason;
    if (err != 0 && reason != voice_code::kWriteError) {
        tracef(p.handle, 2, "INT-> recording: file not stored at its end (%d)", err);
        reason = voice_code::kWriteError;
    }
    reportCompletion(r, v, reason, p.ms, 1);
}

void run() {
    Closer& c = closer();
    std::unique_lock lock(c.mu);
    for (;;) {
        c.added.wait(lock, [&c] { return c.stop || !c.queue.empty(); });
        if (c.queue.empty()) return;
        PendingEnd p = std::move(c.queue.front());
        c.queue.pop_front();
        lock.unlock();
        report(p, p.end.complete());
        lock.lock();
        --c.pending[static_cast<size_t>(p.slot)];
        c.done.notify_all();
    }
}

}  // namespace

bool endRecordingLater(InstanceRecord& r, RecordingEnd& end, uint32_t reason, uint32_t ms) {
    Closer& c = closer();
    std::lock_guard lock(c.mu);
    if (c.stop) return false;
    if (!c.thread.joinable()) {
        try {
            c.thread = std::thread(run);
        } catch (const std::system_error&) {
            return false;
        }
    }
    PendingEnd p;
    p.slot = r.slot;
    p.handle = r.handle.load();
    p.reason = reason;
    p.ms = ms;
    p.end.fd.reset(end.fd.release());
    p.end.dataSizePos = end.dataSizePos;
    p.end.factValuePos = end.factValuePos;
    p.end.length = end.length;
    c.queue.push_back(std::move(p));
    ++c.pending[static_cast<size_t>(r.slot)];
    c.added.notify_one();
    return true;
}

void awaitRecordingEnds(InstanceRecord& r) {
    Closer& c = closer();
    std::unique_lock lock(c.mu);
    if (c.pending[static_cast<size_t>(r.slot)] == 0) return;
    lock.unlock();
    const tavrix::platform::ScopedBlockingCall blocking("telephony library recording end");
    lock.lock();
    c.done.wait(lock, [&] { return c.pending[static_cast<size_t>(r.slot)] == 0; });
}

void stopRecordingEnds() {
    Closer& c = closer();
    {
        std::lock_guard lock(c.mu);
        c.stop = true;
    }
    c.added.notify_all();
    // Every end handed over is completed first: its file is whole when the library goes.
    if (c.thread.joinable()) c.thread.join();
    closerState.free();
}

}  // namespace zelo32
