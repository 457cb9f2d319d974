// The library's one-second timer: its own thread, so every step it takes must be safe
// against the receive threads and the application's calls.
#include <condition_variable>
#include <mutex>
#include <thread>

#include "capi/CapiMessage.h"
#include "core/InternalHooks.h"
#include "core/InternalInstance.h"
#include "core/InternalTrace.h"
#include "core/InternalWaits.h"
#include "core/SetupLibrary.h"

namespace zelo32 {

namespace {

// Freed by the library's shutdown, not by a static destructor: the shutdown runs after
// static objects of the library may already be gone.
struct TimerState {
    std::mutex mu;
    std::condition_variable cv;
    bool stop = false;
    std::thread thread;
};
UnitTable<TimerState> timerState;
TimerState& timer() { return timerState.get(); }

void tickInstance(InstanceRecord& r) {
    if (r.handle.load() == 0 || !r.connection[0].holdsCall()) return;
    {
        ZELO32_LOCK(r.callbackLock);
        int32_t dtmfOff = timerDtmfOffStep(r);
        if (dtmfOff >= 0) tracef(r.handle.load(), 2, "DTMF off: 0x%x", static_cast<uint32_t>(dtmfOff));
    }
    uint16_t left = r.answerCountdown.load();
    while (left != 0 && !r.answerCountdown.compare_exchange_weak(left, left - 1)) {
    }
    if (left == 1) timerAnswerTimedOut(r);
    timerFollowUpStep(r);
    timerPagingStep(r);
}

}  // namespace

void timerProc() {
    for (int i = 0; i < kMaxInstances; ++i) tickInstance(instanceAt(i));
    reapReleasedInstances();
}

void startTimer() {
    std::lock_guard lk(timer().mu);
    if (timer().thread.joinable()) return;
    timer().stop = false;
    timer().thread = std::thread([] {
        std::unique_lock lk(timer().mu);
        while (!timer().cv.wait_for(lk, waitFor(WaitKind::TimerTick), [] { return timer().stop; })) {
            lk.unlock();
            timerProc();
            lk.lock();
        }
    });
}

void freeTimer() {
    stopTimer();
    timerState.free();
}

void stopTimer() {
    {
        std::lock_guard lk(timer().mu);
        timer().stop = true;
    }
    timer().cv.notify_all();
    if (timer().thread.joinable()) timer().thread.join();
}

}  // namespace zelo32
