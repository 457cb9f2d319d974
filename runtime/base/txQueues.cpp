/*
 * Keeps named queues of callers, ordered by priority and then by arrival, and measures how long
 * callers wait. The collection looks a queue up by name on each call, creates it in Enqueue and
 * destroys it once a removal leaves it empty, so its wait history goes with it. Remove and
 * PopFirst both go through Leave, which records the wait that AverageWait reads.
 */
#include "txQueues.h"

#include <memory>

namespace tavrix::runtime {

namespace {
int WholeSeconds(tVoiceQueue::Duration d) {
    return static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(d).count());
}
}  // namespace

tVoiceQueue::tVoiceQueue(std::string name, const platform::Clock& clock)
    : name_(std::move(name)), clock_(clock) {}

int tVoiceQueue::IndexOf(int32_t caller) const {
    for (int i = 0; i < Count(); ++i)
        if (Items(i).Caller == caller) return i;
    return -1;
}

int tVoiceQueue::Add(int32_t caller, int32_t priority) {
    if (IndexOf(caller) >= 0) return -1;
    auto e = std::make_unique<tQueueEntry>();
    e->Caller = caller;
    e->Priority = priority;
    e->EnqueueTime = LocalNow(clock_);
    // Waits are measured from this steady time, so setting the wall clock does not change them.
    e->Since = clock_.steadyNow();
    // Passes entries of equal priority too: with 5, 5, 3 queued, a new 5 lands at index 2 and a 6
    // at 0.
    int pos = 0;
    while (pos < Count() && Items(pos).Priority >= priority) ++pos;
    InsertAt(pos, std::move(e));
    return pos;
}

void tVoiceQueue::Leave(int index) {
    // Read before AtFree, which destroys the entry.
    const Duration wait = clock_.steadyNow() - Items(index).Since;
    AtFree(index);
    // The index names the newest wait; slots run from 1 to WaitRingSize, and after the last one
    // the oldest is overwritten.
    if (++waitRingIndex_ > WaitRingSize) {
        waitRingFull_ = true;
        waitRingIndex_ = 1;
    }
    waitRing_[static_cast<size_t>(waitRingIndex_)] = wait;
}

int tVoiceQueue::Remove(int32_t caller) {
    const int i = IndexOf(caller);
    if (i >= 0) Leave(i);
    return i;
}

int32_t tVoiceQueue::PopFirst() {
    if (Empty()) return 0;
    const int32_t caller = Items(0).Caller;
    Leave(0);
    return caller;
}

tVoiceQueue::Duration tVoiceQueue::WaitTime(int32_t caller) const {
    const int i = IndexOf(caller);
    return i < 0 ? Duration::zero() : clock_.steadyNow() - Items(i).Since;
}

tVoiceQueue::Duration tVoiceQueue::AverageWait(int n) const {
    if (n > WaitRingSize) n = WaitRingSize;
    // Before the first wrap only the slots up to waitRingIndex_ are filled: asked for 5 with 3
    // recorded, it averages 3.
    if (!waitRingFull_ && waitRingIndex_ < n) n = waitRingIndex_;
    if (n <= 0) return Duration::zero();
    Duration sum{};
    int k = waitRingIndex_;
    for (int i = 0; i < n; ++i) {
        sum += waitRing_[static_cast<size_t>(k)];
        // Walks from newest to oldest, stepping from slot 1 back to the last slot.
        if (--k < 1) k = WaitRingSize;
    }
    return sum / n;
}

// ---- tQueueCollection ----------------------------------------------------------------------

int tQueueCollection::Find(const std::string& queueName) const {
    for (int i = 0; i < Count(); ++i)
        if (Items(i).Name() == queueName) return i;
    return -1;
}

void tQueueCollection::FreeIfEmpty(int index) {
    if (Items(index).Empty()) AtFree(index);
}

int tQueueCollection::Enqueue(const std::string& queueName, int32_t caller, int32_t priority) {
    int i = Find(queueName);
    if (i < 0) i = Add(std::make_unique<tVoiceQueue>(queueName, clock_));
    return Items(i).Add(caller, priority);
}

int tQueueCollection::Remove(const std::string& queueName, int32_t caller) {
    const int i = Find(queueName);
    if (i < 0) return -1;
    const int pos = Items(i).Remove(caller);
    FreeIfEmpty(i);
    return pos;
}

int tQueueCollection::RemoveEverywhere(int32_t caller) {
    int n = 0;
    // Runs backwards because freeing a queue moves the later ones down; going forwards would skip
    // the next one.
    for (int i = Count() - 1; i >= 0; --i) {
        if (Items(i).Remove(caller) >= 0) ++n;
        FreeIfEmpty(i);
    }
    return n;
}

int32_t tQueueCollection::PopFirst(const std::string& queueName) {
    const int i = Find(queueName);
    if (i < 0) return 0;
    const int32_t caller = Items(i).PopFirst();
    FreeIfEmpty(i);
    return caller;
}

int tQueueCollection::Count(const std::string& queueName) const {
    const int i = Find(queueName);
    return i < 0 ? -1 : Items(i).Count();
}

int tQueueCollection::Position(const std::string& queueName, int32_t caller) const {
    const int i = Find(queueName);
    return i < 0 ? -1 : Items(i).IndexOf(caller);
}

int tQueueCollection::WaitSeconds(const std::string& queueName, int32_t caller) const {
    const int i = Find(queueName);
    // -1 means no such queue; a caller not waiting in an existing queue gives 0.
    return i < 0 ? -1 : WholeSeconds(Items(i).WaitTime(caller));
}

int tQueueCollection::AverageWaitSeconds(const std::string& queueName, int n) const {
    const int i = Find(queueName);
    return i < 0 ? -1 : WholeSeconds(Items(i).AverageWait(n));
}

tQueueCollection& QueueCollection() {
    static tQueueCollection queues;
    return queues;
}

}  // namespace tavrix::runtime
