/*
 * Runs queued messages, a periodic tick and calls handed over by other threads, all on the thread
 * attached to the loop. post and InvokeOnEngine append to one queue and wake Run; RunUntilIdle
 * empties it without waiting and also serves as the thread's message pump. Steps started by the
 * loop go through Guarded, which stops their exceptions. mu_ covers the queue, the next tick and
 * the quit flag, while each handed-over call has its own lock.
 */
#include "EngineLoop.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <exception>
#include <string>

#include "StepWatch.h"
#include "tavrix/platform/Blocking.h"
#include "txRecDef.h"

namespace tavrix::runtime {

namespace {

struct RegisteredMessage {
    std::string_view name;
    uint32_t id;
};
constexpr RegisteredMessage kRegisteredMessages[] = {
    {"ZELO32MSG", msg::ZELO32MSG},
    {"TAVRIXMSG", msg::TAVRIXMSG},
    {"TAVRIX_NEXTELEMENT", msg::TAVRIX_NEXTELEMENT},
    {"TAVRIX_SHUTDOWN", msg::TAVRIX_SHUTDOWN},
};

// True on a thread attached to any loop, whereas IsEngineThread asks about one particular loop.
thread_local bool tEngineThread = false;

void PumpThunk(void* loop) {
    static_cast<EngineLoop*>(loop)->RunUntilIdle();
}

}  // namespace

bool OnAnEngineThread() { return tEngineThread; }

uint32_t RegisteredMessageId(std::string_view name) {
    for (const auto& m : kRegisteredMessages)
        if (EqualsNoCase(m.name, name)) return m.id;
    return 0;
}

// Work handed over by InvokeOnEngine; its own lock, so a waiting caller never needs the loop's.
struct EngineLoop::Invocation {
    // Runs from Pending through Running to Done or Failed, or from Pending straight to Cancelled.
    enum State { Pending, Running, Done, Cancelled, Failed };
    std::function<void()> fn;
    platform::Clock::SteadyTime deadline;
    std::mutex mu;
    std::condition_variable cv;
    State state = Pending;

    // Pending -> to; false when the state had already moved on.
    bool Move(State to) {
        std::lock_guard lock(mu);
        if (state != Pending) return false;
        state = to;
        // Running needs no wake-up, as the caller can only go on waiting then.
        if (to != Running) cv.notify_all();
        return true;
    }
    void Finish(State to) {
        std::lock_guard lock(mu);
        state = to;
        cv.notify_all();
    }
};

EngineLoop::EngineLoop(const platform::Clock& clock, std::chrono::milliseconds tickInterval)
    : clock_(clock), interval_(tickInterval), nextTick_(clock.steadyNow() + tickInterval) {}

// The queue is swapped out first, so invocations are cancelled without holding mu_; that releases
// callers still waiting in InvokeOnEngine. The pump is removed only on the engine thread itself,
// since the flag belongs to the current thread.
EngineLoop::~EngineLoop() {
    std::deque<Item> left;
    {
        std::lock_guard lock(mu_);
        left.swap(queue_);
    }
    for (Item& item : left)
        if (item.invocation) item.invocation->Move(Invocation::Cancelled);
    if (IsEngineThread()) {
        SetThreadMessagePump(nullptr, nullptr);
        tEngineThread = false;
    }
}

void EngineLoop::post(uint32_t id, uintptr_t wParam, intptr_t lParam) {
    {
        std::lock_guard lock(mu_);
        queue_.push_back(Item{Message{id, wParam, lParam}, nullptr});
    }
    wake_.notify_one();
}

void EngineLoop::AttachToCurrentThread() {
    engineThread_.store(std::this_thread::get_id());
    tEngineThread = true;
    SetThreadMessagePump(&PumpThunk, this);
}

bool EngineLoop::IsEngineThread() const {
    return engineThread_.load() == std::this_thread::get_id();
}

size_t EngineLoop::Pending() const {
    std::lock_guard lock(mu_);
    return queue_.size();
}

bool EngineLoop::RunDue() {
    if (inTick_) return false;  // a tick that pumps messages does not start another tick
    const auto now = clock_.steadyNow();
    {
        std::lock_guard lock(mu_);
        if (now < nextTick_) return false;
        // Adding to the old due time keeps ticks from drifting. With an interval of 100 and a tick
        // due at 1000, running at 1030 gives 1100; running at 1250 gives 1100, already past, so
        // 1350 is used.
        nextTick_ += interval_;
        if (nextTick_ <= now) nextTick_ = now + interval_;  // late: run once, keep no backlog
    }
    inTick_ = true;
    Guarded("tick", [this] {
        if (onTick_) onTick_();
    });
    // Reached even when the tick throws, because Guarded catches it; otherwise no tick would run
    // again.
    inTick_ = false;
    return true;
}

// Holds the lock only to take one item, so handlers run with mu_ free and may post.
bool EngineLoop::PopItem(Item& item) {
    std::lock_guard lock(mu_);
    if (queue_.empty()) return false;
    item = std::move(queue_.front());
    queue_.pop_front();
    return true;
}

// Attaches the calling thread if needed. The result counts queue items, not ticks.
size_t EngineLoop::RunUntilIdle() {
    if (!IsEngineThread()) AttachToCurrentThread();
    size_t n = 0;
    RunDue();
    for (Item item; PopItem(item); ++n) {
        Dispatch(item);
        // Checked after every item, so a long queue does not hold up the tick.
        RunDue();
    }
    return n;
}

void EngineLoop::Run() {
    AttachToCurrentThread();
    for (;;) {
        RunDue();
        Item item;
        if (PopItem(item)) {
            Dispatch(item);
            continue;
        }
        std::unique_lock lock(mu_);
        // Looked at only after the queue was found empty, so a steady flow of messages puts off
        // the end of the loop.
        if (quit_) break;
        // An item posted between PopItem and this lock has already sent its wake-up; without this
        // second look it would lie until the wait ends.
        if (!queue_.empty()) continue;
        // Sleeps until the next tick at most, and at least 1 ms so an overdue tick does not make
        // the loop spin.
        const auto wait = std::max(nextTick_ - clock_.steadyNow(), platform::Clock::SteadyTime::duration(std::chrono::milliseconds(1)));
        wake_.wait_for(lock, wait);
    }
    std::lock_guard lock(mu_);
    quit_ = false;  // the loop may be run again
}

void EngineLoop::Quit() {
    {
        std::lock_guard lock(mu_);
        quit_ = true;
    }
    wake_.notify_one();
}

void EngineLoop::Dispatch(Item& item) {
    if (item.invocation) {
        RunInvocation(*item.invocation);
        return;
    }
    Guarded("message", [this, &item] {
        if (onMessage_) onMessage_(item.message);
    }, &item.message);
}

void EngineLoop::RunInvocation(Invocation& inv) {
    // The engine checks the deadline too, as the caller may not have noticed yet that it has
    // passed.
    if (clock_.steadyNow() >= inv.deadline) {
        inv.Move(Invocation::Cancelled);
        return;
    }
    if (!inv.Move(Invocation::Running)) return;  // the caller gave up already
    // Guarded swallows exceptions, so this flag is how a failed call is told from a finished one.
    bool ok = false;
    Guarded("invoke", [&] {
        inv.fn();
        ok = true;
    });
    inv.Finish(ok ? Invocation::Done : Invocation::Failed);
}

// On the engine thread fn runs at once, since waiting for its own queue would never end. Elsewhere
// the timeout limits only the wait for the start; a running call is waited for, so fn may use the
// caller's locals.
InvokeResult EngineLoop::InvokeOnEngine(const std::function<void()>& fn, std::chrono::milliseconds timeout) {
    if (IsEngineThread()) {
        try {
            fn();
            return InvokeResult::Ran;
        } catch (const std::exception& e) {
            Report("invoke", e.what());
        } catch (...) {
            Report("invoke", "unknown exception");
        }
        return InvokeResult::Failed;
    }
    // Shared with the queue item, which may still be queued after a cancelled caller has returned.
    auto inv = std::make_shared<Invocation>();
    inv->fn = fn;
    inv->deadline = clock_.steadyNow() + timeout;
    {
        std::lock_guard lock(mu_);
        queue_.push_back(Item{Message{}, inv});
    }
    wake_.notify_one();

    std::unique_lock lock(inv->mu);
    for (;;) {
        switch (inv->state) {
        case Invocation::Done: return InvokeResult::Ran;
        case Invocation::Failed: return InvokeResult::Failed;
        case Invocation::Cancelled: return InvokeResult::Cancelled;
        case Invocation::Running: inv->cv.wait(lock); continue;  // once started, it finishes
        case Invocation::Pending: break;
        }
        const auto left = inv->deadline - clock_.steadyNow();
        if (left <= decltype(left)::zero()) {
            // Set under inv->mu, so a later Move to Running fails and fn never starts after the
            // caller has left.
            inv->state = Invocation::Cancelled;
            return InvokeResult::Cancelled;
        }
        // The clock may be a manual one that real time does not move: look again now and then.
        inv->cv.wait_for(lock, std::min<platform::Clock::SteadyTime::duration>(left, std::chrono::milliseconds(20)));
    }
}

void EngineLoop::Guarded(std::string_view where, const std::function<void()>& fn,
                         const Message* message) {
    // What the step is named from, kept here: the namer holds one reference, no allocation.
    const struct {
        const EngineLoop& loop;
        std::string_view where;
        Message copy;
        bool hasMessage;
    } step{*this, where, message ? *message : Message{}, message != nullptr};
    // The service's engine: its steps must not block, and other threads may see what runs.
    const platform::ThreadMustNotBlock mark(mustNotBlock_);
    const PublishedSteps published(mustNotBlock_);
    StepScope watch([&step] {
        if (step.loop.namer_) return step.loop.namer_(step.where, step.hasMessage ? &step.copy : nullptr);
        return std::string(step.where);
    });
    // The wrapper is called inside the try, so its own exceptions are reported as well.
    try {
        if (wrapper_) wrapper_(fn);
        else fn();
    } catch (const std::exception& e) {
        Report(where, e.what());
    } catch (...) {
        Report(where, "unknown exception");
    }
}

// Called from catch blocks, so a throwing handler must not escape; its exception is dropped and
// the original error goes to standard error instead.
void EngineLoop::Report(std::string_view where, std::string_view what) {
    try {
        if (onError_) {
            onError_(where, what);
            return;
        }
    } catch (...) {
    }
    // A string_view need not end in a zero byte, hence the explicit lengths.
    std::fprintf(stderr, "engine loop: exception in %.*s: %.*s\n", static_cast<int>(where.size()),
                 where.data(), static_cast<int>(what.size()), what.data());
}

}  // namespace tavrix::runtime
