#pragma once
// Points where the call state machine, media and speech workers join the instance life
// cycle. Until those workers exist they do nothing and report that no call could be cleared.
#include <atomic>
#include <cstdint>
#include <mutex>

namespace zelo32 {

// A unit's per-process table, made on first use and freed by freeUnitTables when the library
// unloads (so a library loaded again starts clean and nothing is left to leak checkers). Its
// own destructor frees nothing: receive threads may still use it while the process exits.
template <class T>
class UnitTable {
public:
    T& get() {
        if (T* p = table_.load(std::memory_order_acquire)) return *p;
        std::lock_guard lk(mu_);
        if (!table_.load(std::memory_order_relaxed)) table_.store(new T(), std::memory_order_release);
        return *table_.load(std::memory_order_relaxed);
    }
    void free() {
        std::lock_guard lk(mu_);
        delete table_.exchange(nullptr);
    }

private:
    std::atomic<T*> table_{nullptr};
    std::mutex mu_;
};

// Frees the tables of the call state machine and the media workers (library shutdown, after
// every receive thread has ended).
void freeUnitTables();
// Completes the files of recordings whose end was handed to the closer thread, reports them and
// ends that thread (library shutdown, before the tables are freed).
void stopRecordingEnds();

struct InstanceRecord;

// Starts the active disconnect of connection 0 for a release (wait flag and cause 0 as the
// release asks); 0 when the request went out, so the release waits for the call to end.
uint32_t disconnectCallForRelease(InstanceRecord& r);
// The receive thread lost its CAPI application: every call of the instance ends with the
// driver's info as reason, and the user hears it through the disconnect callback even when no
// call was up.
void reportApplicationLost(InstanceRecord& r, uint16_t info);
// Clears the call, media and speech fields of later workers (under the callback lock when
// the caller holds it).
void resetCallFields(InstanceRecord& r, bool newRegistration);
// One-second steps of the timer for an instance with a call: DTMF-off countdown (returns
// the result of the stop request, -1 when the countdown did not run out) and paging.
int32_t timerDtmfOffStep(InstanceRecord& r);
void timerPagingStep(InstanceRecord& r);
// The answer countdown ran out: the offered call is ignored.
void timerAnswerTimedOut(InstanceRecord& r);
// An accepted call still waiting for the network after its confirmation wait is cleared.
void timerFollowUpStep(InstanceRecord& r);
// Speech engine slots held by an instance: recognition stops and its slot goes back unless
// locked (a release gives back a locked slot too); speech stops and its slot goes back.
void closeAsr(InstanceRecord& r, bool release = false);
void freeTtsSlot(InstanceRecord& r);

}  // namespace zelo32
