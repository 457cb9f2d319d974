#pragma once
// Named waiting queues of callers (for example while all agents are busy): position, count
// and waiting times. Waits are measured on the clock's steady time, so a daylight-saving
// switch does not change them.
//
// The queues have no lock of their own: the script functions and the line's end of call use
// QueueCollection() under the process-wide script-state lock that their callers hold.
#include <array>
#include <chrono>
#include <cstdint>
#include <string>

#include "TDateTime.h"
#include "Tcoll.h"
#include "tavrix/platform/Clock.h"

namespace tavrix::runtime {

struct tQueueEntry {
    int32_t Caller = 0;
    int32_t Priority = 0;               // larger = served earlier
    TDateTime EnqueueTime = 0;          // local date and time the caller was added
    platform::Clock::SteadyTime Since;  // the same moment on the steady clock, for waits
};

class tVoiceQueue : public tMemColl<tQueueEntry> {
public:
    using Duration = std::chrono::steady_clock::duration;
    static constexpr int WaitRingSize = 256;

    explicit tVoiceQueue(std::string name, const platform::Clock& clock = platform::Clock::real());

    const std::string& Name() const { return name_; }
    // Position of the new entry (behind all of equal or higher priority); -1 when the key is
    // already in the queue.
    int Add(int32_t caller, int32_t priority);
    int Remove(int32_t caller);  // the position it had, -1 when absent
    int32_t PopFirst();          // key of position 0, removed; 0 when empty
    Duration WaitTime(int32_t caller) const;  // zero when absent
    int IndexOf(int32_t caller) const;       // -1 when absent
    // Mean of the newest min(n, 256, stored) waits of callers that left; zero for none.
    Duration AverageWait(int n) const;

    int WaitRingIndex() const { return waitRingIndex_; }  // 1..256 newest; 0 before the first
    bool WaitRingFull() const { return waitRingFull_; }

private:
    void Leave(int index);  // records the leaver's wait, frees the entry

    std::string name_;
    const platform::Clock& clock_;
    std::array<Duration, WaitRingSize + 1> waitRing_{};  // 1..256 used
    int waitRingIndex_ = 0;
    bool waitRingFull_ = false;
};

// A project names its queues freely; more queues, or longer names, than these are refused
// instead of held.
inline constexpr size_t MaxQueueNameBytes = 255;
inline constexpr int MaxQueues = 4096;

// All queues, oldest first. An empty queue is removed, so each one has a caller waiting.
class tQueueCollection : public tObjList<tVoiceQueue> {
public:
    explicit tQueueCollection(const platform::Clock& clock = platform::Clock::real()) : clock_(clock) {}

    int Enqueue(const std::string& queueName, int32_t caller, int32_t priority);
    int Remove(const std::string& queueName, int32_t caller);  // -1 when no such queue
    int RemoveEverywhere(int32_t caller);                      // number of queues that held it
    int32_t PopFirst(const std::string& queueName);            // 0 when no queue or empty
    using tObjList<tVoiceQueue>::Count;                        // number of queues
    int Count(const std::string& queueName) const;             // -1 when no such queue
    int Position(const std::string& queueName, int32_t caller) const;
    // Whole seconds, truncated; 0 when the caller is absent; -1 when no such queue.
    int WaitSeconds(const std::string& queueName, int32_t caller) const;
    int AverageWaitSeconds(const std::string& queueName, int n) const;

private:
    int Find(const std::string& queueName) const;
    void FreeIfEmpty(int index);
    const platform::Clock& clock_;
};

// The process-wide queues of the script functions.
tQueueCollection& QueueCollection();

}  // namespace tavrix::runtime
