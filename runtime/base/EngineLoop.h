#pragma once
// The engine's own message loop (no Qt): posted messages, the one-second tick and work handed
// over from other threads, all run on one engine thread.
//
//  - post(id, wParam, lParam) never blocks for long (a short lock, no waiting for the engine),
//    never drops and keeps the order of posting.
//  - The tick is taken from the Clock's steady time: a tick that is late runs once (missed
//    seconds are not caught up), and it is checked before every message, so a flood of
//    messages never starves it.
//  - Every message, tick and invocation runs inside a catch that reports and goes on, and is
//    timed by the step watch (StepWatch.h): a slow one writes a running-log line.
//  - InvokeOnEngine(fn): inline when called on the engine thread; otherwise fn is queued and
//    the caller waits. When the deadline passes before fn starts, fn is cancelled: it never
//    runs and the caller gets Cancelled. Never call it while holding a lock the engine needs.
//  - RunUntilIdle / RunDue let tests drive the loop on a ManualClock without sleeping.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "tavrix/platform/Clock.h"

namespace tavrix::runtime {

struct Message {
    uint32_t id = 0;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
};

// Anything messages can be posted to: the engine loop, or the Qt adapter in the Qt programs.
class MessageTarget {
public:
    virtual ~MessageTarget() = default;
    virtual void post(uint32_t id, uintptr_t wParam, intptr_t lParam) = 0;
};

// Registered messages: the one table of names and their fixed ids.
namespace msg {
inline constexpr uint32_t ZELO32MSG = 0xC000;           // "ZELO32MSG": line event, lParam = handle
inline constexpr uint32_t TAVRIXMSG = 0xC001;           // "TAVRIXMSG": kind in wParam
inline constexpr uint32_t TAVRIX_NEXTELEMENT = 0xC002;  // "TAVRIX_NEXTELEMENT": wParam = QX_Handle
inline constexpr uint32_t TAVRIX_SHUTDOWN = 0xC003;     // "TAVRIX_SHUTDOWN"
}  // namespace msg
// The id of a registered message name (names compare ignoring case); 0 when not in the table.
uint32_t RegisteredMessageId(std::string_view name);

// True on a thread an engine loop runs on (or ran on): code there must not wait long, for
// while it waits every line is deaf.
bool OnAnEngineThread();

enum class InvokeResult {
    Ran,        // fn ran to its end
    Cancelled,  // the deadline passed before fn started; fn did not run
    Failed,     // fn threw; the error was reported
};

class EngineLoop final : public MessageTarget {
public:
    using MessageHandler = std::function<void(const Message&)>;
    using TickHandler = std::function<void()>;
    // where: "message", "tick" or "invoke"; what: the exception's text.
    using ErrorReporter = std::function<void(std::string_view where, std::string_view what)>;
    // Runs each dispatch (message, tick, queued invocation); the service wraps them in the
    // script-state lock here.
    using DispatchWrapper = std::function<void(const std::function<void()>&)>;
    // Names a step for the watch's running-log line once it proved slow, or for another thread
    // that asks what runs (then on that thread, while the step runs): where as above, the
    // message for a message (else nullptr).
    using StepNamer = std::function<std::string(std::string_view where, const Message* message)>;

    explicit EngineLoop(const platform::Clock& clock = platform::Clock::real(),
                        std::chrono::milliseconds tickInterval = std::chrono::seconds(1));
    ~EngineLoop() override;  // cancels invocations still waiting
    EngineLoop(const EngineLoop&) = delete;
    EngineLoop& operator=(const EngineLoop&) = delete;

    // Set before the loop runs.
    void SetMessageHandler(MessageHandler h) { onMessage_ = std::move(h); }
    void SetTickHandler(TickHandler h) { onTick_ = std::move(h); }
    void SetErrorReporter(ErrorReporter r) { onError_ = std::move(r); }  // default: stderr
    void SetDispatchWrapper(DispatchWrapper w) { wrapper_ = std::move(w); }
    void SetStepNamer(StepNamer n) { namer_ = std::move(n); }
    // Marks the thread as one that must not block while it runs a step: a blocking call made
    // there is reported (tavrix/platform/Blocking.h), naming the step.
    void SetStepsMustNotBlock(bool on) { mustNotBlock_ = on; }

    void post(uint32_t id, uintptr_t wParam, intptr_t lParam) override;

    // Runs on the calling thread (which becomes the engine thread) until Quit().
    void Run();
    void Quit();  // any thread

    InvokeResult InvokeOnEngine(const std::function<void()>& fn,
                                std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // Makes the calling thread the engine thread (PumpMessages on it drains this loop).
    void AttachToCurrentThread();
    bool IsEngineThread() const;

    // Runs the tick when due, then every queued item, checking the tick before each, until the
    // queue is empty (items posted meanwhile included). Returns the number of items run.
    size_t RunUntilIdle();
    // Runs the tick when it is due; true when it ran.
    bool RunDue();
    size_t Pending() const;

private:
    struct Invocation;
    struct Item {
        Message message;
        std::shared_ptr<Invocation> invocation;  // set for InvokeOnEngine work
    };

    bool PopItem(Item& item);
    void Dispatch(Item& item);
    void RunInvocation(Invocation& inv);
    void Guarded(std::string_view where, const std::function<void()>& fn,
                 const Message* message = nullptr);
    void Report(std::string_view where, std::string_view what);

    const platform::Clock& clock_;
    const std::chrono::milliseconds interval_;
    MessageHandler onMessage_;
    TickHandler onTick_;
    ErrorReporter onError_;
    DispatchWrapper wrapper_;
    StepNamer namer_;
    bool mustNotBlock_ = false;

    mutable std::mutex mu_;
    std::condition_variable wake_;
    std::deque<Item> queue_;
    bool quit_ = false;
    platform::Clock::SteadyTime nextTick_;
    bool inTick_ = false;  // engine thread only
    std::atomic<std::thread::id> engineThread_{};
};

}  // namespace tavrix::runtime
