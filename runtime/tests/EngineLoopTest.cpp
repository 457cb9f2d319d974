/*
 * Runs an engine loop on a manual clock and checks its message queue, its one-second tick,
 * invocations from other threads and the watch that logs slow steps. The fixture cases use the
 * test's own thread as the engine thread: they post messages, move the clock, call RunUntilIdle or
 * RunDue, and then compare what the handlers recorded. Where a second thread must be at a certain
 * point first, the test waits on the pending count or a promise instead of guessing a time. The
 * watch cases sleep or work in real time and read the result back from a running log in a
 * temporary directory.
 */
#include <gtest/gtest.h>
#include <sched.h>
#include <time.h>

#include <atomic>
#include <map>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <future>

#include "EngineLoop.h"
#include "RunningLog.h"
#include "ScriptState.h"
#include "StepWatch.h"
#include "tavrix/platform/Blocking.h"
#include "txRecDef.h"

namespace tavrix::runtime {
namespace {
using std::chrono::milliseconds;
using std::chrono::seconds;

// The thread that runs the test is the engine thread here, so the handlers run inside the test's
// own RunUntilIdle or RunDue and the plain members need no lock. A worker thread must leave them
// alone. Time stands still unless a test calls clock.advance, so no tick falls due by itself.
class Engine : public ::testing::Test {
protected:
    // Declared before loop, which is constructed from it: members are built in this order and
    // destroyed in reverse.
    platform::ManualClock clock;
    EngineLoop loop{clock};
    std::vector<Message> handled;
    int ticks = 0;
    std::vector<std::string> errors;

    void SetUp() override {
        loop.SetMessageHandler([this](const Message& m) { handled.push_back(m); });
        loop.SetTickHandler([this] { ++ticks; });
        // Joins place and text, so a tick that throws "bad tick" leaves "tick: bad tick"; the
        // tests compare whole strings and their order.
        loop.SetErrorReporter([this](std::string_view where, std::string_view what) {
            errors.push_back(std::string(where) + ": " + std::string(what));
        });
        // Makes this thread the engine thread: InvokeOnEngine runs inline here and queues when
        // another thread calls it.
        loop.AttachToCurrentThread();
    }
    // Spins until at least n entries are queued. A worker's InvokeOnEngine counts as an entry, so
    // the return proves that its call has arrived before the test moves the clock or runs the
    // loop. There is no time limit, so the entries must really be on their way.
    void WaitForPending(size_t n) {
        while (loop.Pending() < n) std::this_thread::yield();
    }
};

// A name that is not in the table gives 0, not a newly assigned id.
TEST(RegisteredMessages, OneTableOfFixedIds) {
    EXPECT_EQ(RegisteredMessageId("ZELO32MSG"), msg::ZELO32MSG);
    EXPECT_EQ(RegisteredMessageId("tavrixmsg"), msg::TAVRIXMSG);
    EXPECT_EQ(RegisteredMessageId("TAVRIX_NEXTELEMENT"), msg::TAVRIX_NEXTELEMENT);
    EXPECT_EQ(RegisteredMessageId("TAVRIX_SHUTDOWN"), msg::TAVRIX_SHUTDOWN);
    EXPECT_EQ(RegisteredMessageId("OTHER"), 0u);
}

// Each poster sends its own number in wParam and a count from 0 in lParam. The handler expects
// each poster's count to rise by exactly one, so a lost, doubled or swapped message shows; the
// order between different posters is left open.
TEST(EngineRun, OrderKeptForEveryPosterUnderManyThreads) {
    platform::ManualClock clock;
    EngineLoop loop(clock);
    constexpr int kThreads = 6, kEach = 20000;
    std::map<uintptr_t, intptr_t> last;
    int total = 0;
    bool ordered = true;
    loop.SetMessageHandler([&](const Message& m) {
        // The first message of a poster finds no entry and starts from -1, so its lParam must be
        // 0.
        auto [it, fresh] = last.try_emplace(m.wParam, -1);
        if (m.lParam != it->second + 1) ordered = false;
        it->second = m.lParam;
        // The 120000th message (6 posters with 20000 each) ends Run; without this Quit the join of
        // the engine thread would not return.
        if (++total == kThreads * kEach) loop.Quit();
    });
    std::thread engine([&] { loop.Run(); });
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t)
        posters.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) loop.post(msg::ZELO32MSG, static_cast<uintptr_t>(t), i);
        });
    for (auto& p : posters) p.join();
    // Must come before the checks, as ordered, total and last are plain variables that the engine
    // thread writes.
    engine.join();
    EXPECT_TRUE(ordered);
    EXPECT_EQ(total, kThreads * kEach);
    EXPECT_EQ(last.size(), static_cast<size_t>(kThreads));
}

// Every message takes 10 ms of manual time and posts its successor, so the queue stays filled up
// to message 1000. A second is 100 messages, so the tick has to cut in at n = 100, 200 and so on.
TEST_F(Engine, AFloodOfMessagesNeverStarvesTheTick) {
    std::vector<int> tickAtMessage;
    int n = 0;
    loop.SetMessageHandler([&](const Message&) {
        ++n;
        clock.advance(milliseconds(10));
        if (n < 1000) loop.post(1, 0, 0);  // the queue never runs dry
    });
    loop.SetTickHandler([&] { tickAtMessage.push_back(n); });
    loop.post(1, 0, 0);
    loop.RunUntilIdle();
    EXPECT_EQ(n, 1000);
    // 1000 messages of 10 ms make 10 s: the tenth tick falls due with the very last message and
    // must still run before the loop counts as idle.
    ASSERT_EQ(tickAtMessage.size(), 10u);
    for (size_t i = 0; i < tickAtMessage.size(); ++i) EXPECT_EQ(tickAtMessage[i], 100 * static_cast<int>(i + 1));
}

// When 5.5 s pass unattended, five ticks are missed but a single one runs, and the others are
// dropped. The next one is due a full second after that late tick, not at the next mark of the old
// rhythm: 900 ms is too early, 900 + 100 ms is due.
TEST_F(Engine, ALateTickRunsOnceAndTheNextComesAnIntervalLater) {
    EXPECT_FALSE(loop.RunDue());
    clock.advance(seconds(1));
    EXPECT_TRUE(loop.RunDue());
    clock.advance(seconds(1));
    EXPECT_TRUE(loop.RunDue());
    EXPECT_EQ(ticks, 2);
    clock.advance(milliseconds(5500));  // engine busy for 5.5 s
    EXPECT_TRUE(loop.RunDue());
    EXPECT_FALSE(loop.RunDue());
    EXPECT_EQ(loop.RunUntilIdle(), 0u);
    EXPECT_EQ(ticks, 3);
    clock.advance(milliseconds(900));
    EXPECT_FALSE(loop.RunDue());
    clock.advance(milliseconds(100));
    EXPECT_TRUE(loop.RunDue());
    EXPECT_EQ(ticks, 4);
}

// Of the messages 1 to 4 the second throws a standard exception and the third an int; 1 and 4 must
// be handled all the same. The tick throws once and must come again a second later.
TEST_F(Engine, ExceptionsAreReportedAndTheLoopGoesOn) {
    loop.SetMessageHandler([this](const Message& m) {
        if (m.wParam == 2) throw std::runtime_error("bad message");
        // Not a std::exception, so there is no text to report and the entry reads "unknown
        // exception".
        if (m.wParam == 3) throw 42;
        handled.push_back(m);
    });
    bool throwTick = true;
    loop.SetTickHandler([&] {
        ++ticks;
        if (throwTick) {
            // Cleared before the throw, since nothing after it would run; the second tick then
            // passes.
            throwTick = false;
            throw std::logic_error("bad tick");
        }
    });
    for (uintptr_t w = 1; w <= 4; ++w) loop.post(7, w, 0);
    clock.advance(seconds(1));
    // The count covers the four messages, including the two that threw, but not the tick that ran
    // in the same call.
    EXPECT_EQ(loop.RunUntilIdle(), 4u);
    clock.advance(seconds(1));
    loop.RunUntilIdle();
    ASSERT_EQ(handled.size(), 2u);
    EXPECT_EQ(handled[0].wParam, 1u);
    EXPECT_EQ(handled[1].wParam, 4u);
    EXPECT_EQ(ticks, 2);
    // The tick's error comes first although the messages were posted before the clock moved: a due
    // tick goes ahead of the queue.
    EXPECT_EQ(errors, (std::vector<std::string>{"tick: bad tick", "message: bad message",
                                                "message: unknown exception"}));
}

// PumpMessages is given no loop and has to find the one of the calling thread. Called within the
// handler of message 1, it handles message 2 before it returns, so the 2 stands ahead of the 10
// that the outer handler adds afterwards.
TEST_F(Engine, PumpMessagesInsideAHandlerDrainsNestedMessages) {
    std::vector<int> order;
    loop.SetMessageHandler([&](const Message& m) {
        order.push_back(static_cast<int>(m.wParam));
        if (m.wParam == 1) {
            loop.post(5, 2, 0);
            PumpMessages();
            order.push_back(10);
        }
    });
    loop.post(5, 1, 0);
    loop.RunUntilIdle();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 10}));
}

// A queued call from the engine thread would wait for itself, so the function runs at once, inside
// a handler as well as outside, and Pending stays 0. If it throws, the caller gets Failed and the
// reporter the text; the exception does not reach the caller.
TEST_F(Engine, InvokeRunsInlineOnTheEngineThread) {
    bool ran = false;
    loop.SetMessageHandler([&](const Message&) {
        EXPECT_EQ(loop.InvokeOnEngine([&] { ran = true; }), InvokeResult::Ran);
        EXPECT_TRUE(ran);
    });
    EXPECT_EQ(loop.InvokeOnEngine([] {}), InvokeResult::Ran);
    EXPECT_EQ(loop.Pending(), 0u);
    loop.post(1, 0, 0);
    loop.RunUntilIdle();
    EXPECT_TRUE(ran);
    EXPECT_EQ(loop.InvokeOnEngine([] { throw std::runtime_error("inline"); }), InvokeResult::Failed);
    EXPECT_EQ(errors.back(), "invoke: inline");
}

// The worker stays in InvokeOnEngine until the test's thread runs the queue. The manual clock is
// not moved, so the five seconds do not pass on it.
TEST_F(Engine, InvokeFromAnotherThreadWaitsUntilTheEngineRunsIt) {
    std::atomic<bool> ran{false};
    std::thread::id ranOn;
    // Starts as a wrong answer, so the check passes only if the worker has stored the real result.
    InvokeResult result = InvokeResult::Cancelled;
    std::thread worker([&] {
        result = loop.InvokeOnEngine([&] {
            ranOn = std::this_thread::get_id();
            ran = true;
        }, seconds(5));
    });
    WaitForPending(1);
    // The call is queued but nobody has run the loop yet, so the function cannot have run on the
    // worker.
    EXPECT_FALSE(ran);
    loop.post(3, 0, 0);  // a message posted later runs later
    loop.RunUntilIdle();
    // The worker writes result after its call returns; only the join makes it ready to be read
    // here.
    worker.join();
    EXPECT_EQ(result, InvokeResult::Ran);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    ASSERT_EQ(handled.size(), 1u);
}

// The engine reaches the function 6 s after a call that allowed 5 s. It must drop it, because a
// caller that is told Cancelled goes on and may give up whatever the function refers to.
TEST_F(Engine, AnInvocationWhoseDeadlinePassedIsCancelledAndNeverRuns) {
    std::atomic<bool> ran{false};
    InvokeResult result = InvokeResult::Ran;
    std::thread worker([&] { result = loop.InvokeOnEngine([&] { ran = true; }, seconds(5)); });
    // The call has to be queued before the clock moves: otherwise its five seconds would start
    // after the jump and it would still be in time.
    WaitForPending(1);
    clock.advance(seconds(6));  // the engine was busy elsewhere
    loop.RunUntilIdle();
    worker.join();
    EXPECT_EQ(result, InvokeResult::Cancelled);
    EXPECT_FALSE(ran);
    // A second run shows that the entry is gone and not merely put off.
    loop.RunUntilIdle();
    EXPECT_FALSE(ran);
}

// The function throws on the engine thread while the worker waits. The engine's reporter gets the
// text, and the worker gets Failed rather than an exception of its own.
TEST_F(Engine, AFailingInvocationIsReportedToBothSides) {
    InvokeResult result = InvokeResult::Ran;
    std::thread worker([&] {
        result = loop.InvokeOnEngine([] { throw std::runtime_error("worker fn"); }, seconds(5));
    });
    WaitForPending(1);
    loop.RunUntilIdle();
    worker.join();
    EXPECT_EQ(result, InvokeResult::Failed);
    EXPECT_EQ(errors, (std::vector<std::string>{"invoke: worker fn"}));
}

// The wrapper is handed each dispatch as a function and has to call it, or the work would not be
// done. A maxDepth of 1 shows that the tick and the message are wrapped one after the other, not
// one inside the other.
TEST_F(Engine, DispatchWrapperSurroundsEveryDispatch) {
    int depth = 0, maxDepth = 0, wrapped = 0;
    loop.SetDispatchWrapper([&](const std::function<void()>& fn) {
        ++wrapped;
        ++depth;
        maxDepth = std::max(maxDepth, depth);
        fn();
        --depth;
    });
    loop.post(1, 0, 0);
    clock.advance(seconds(1));
    loop.RunUntilIdle();
    EXPECT_EQ(wrapped, 2);  // the tick and the message
    EXPECT_EQ(maxDepth, 1);
}

// The watch: a step longer than the bound leaves one running-log line naming the innermost slow
// step, and none for the outer steps its time explains.
class Watch : public Engine {
protected:
    // Gives each test a log directory of its own, so the line counts below are not raised by what
    // an earlier test logged.
    void SetUp() override {
        Engine::SetUp();
        std::string tmpl = (std::filesystem::temp_directory_path() / "tavrix-watch-XXXXXX").string();
        // mkdtemp replaces the six X in the buffer itself, so it needs a writable string; dir_
        // keeps a copy, as tmpl ends with this function.
        dir_ = ::mkdtemp(tmpl.data());
        ::setenv("TAVRIX_LOG", dir_.c_str(), 1);
    }
    // The environment belongs to the whole process, so the variable is taken back before the
    // directory it names is removed.
    void TearDown() override {
        ::unsetenv("TAVRIX_LOG");
        std::filesystem::remove_all(dir_);
    }
    // Keeps the lines that StallMilliseconds can read a time from; it gives -1 for the rest. If
    // the log was never written, the stream does not open, getline fails at once and the list is
    // empty.
    std::vector<std::string> StallLines() {
        std::ifstream f(RunningLogFile());
        std::vector<std::string> out;
        for (std::string l; std::getline(f, l);)
            if (StallMilliseconds(l) >= 0) out.push_back(l);
        return out;
    }
    // Finds lines of any kind by a case-sensitive substring, for the messages that carry no step
    // time in the watch's form.
    std::vector<std::string> LinesWith(const std::string& text) {
        std::ifstream f(RunningLogFile());
        std::vector<std::string> out;
        for (std::string l; std::getline(f, l);)
            if (l.find(text) != std::string::npos) out.push_back(l);
        return out;
    }
    std::string dir_;
};

// A blocking call in a step of a loop whose steps must not block is named with the step, once
// per call and step; the same call outside a step, or in a loop without the mark, is not. Once
// the places said are forgotten (a test program does it before each test), it is named again.
TEST_F(Watch, ABlockingCallInAStepIsNamedOnceWithItsStep) {
    ReportBlockingCallsInRunningLog();
    ForgetReportedBlockingPlaces();
    // A step may come without a message, so m is checked for null before its wParam is used.
    loop.SetStepNamer([](std::string_view, const Message* m) {
        return "line " + std::to_string(m ? m->wParam : 0) + " of the blocking test";
    });
    // The object marks a blocking call for its scope; the handler itself reads no file.
    loop.SetMessageHandler([](const Message&) { platform::ScopedBlockingCall blocking("file read"); });
    loop.post(1, 1, 0);  // unmarked
    loop.RunUntilIdle();
    loop.SetStepsMustNotBlock(true);
    loop.post(1, 2, 0);
    loop.post(1, 2, 0);
    loop.RunUntilIdle();
    { platform::ScopedBlockingCall outside("file read"); }
    EXPECT_TRUE(LinesWith("line 1 of").empty());
    auto lines = LinesWith(std::string(kBlockingLogPrefix));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("engine thread blocked in file read: line 2 of the blocking test"), std::string::npos)
        << lines[0];
    ForgetReportedBlockingPlaces();
    loop.post(1, 2, 0);
    loop.RunUntilIdle();
    lines = LinesWith(std::string(kBlockingLogPrefix));
    // The log is only appended to, so the line from before the forgetting is counted again with
    // the new one.
    EXPECT_EQ(lines.size(), 2u);
    // Takes back the reporter turned on at the start; it is not tied to this loop and would stay
    // for the tests that follow.
    platform::SetBlockingReporter(nullptr);
}

// The engine that waits for the script lock longer than the watch's bound names the worker
// that held it.
TEST_F(Watch, TheEngineNamesTheWorkerThatHeldTheScriptLock) {
    // Tells the test that the worker owns the lock. Without waiting for it the engine could take
    // the lock first, and there would be no wait to log.
    std::promise<void> held;
    std::thread worker([&held] {
        const std::string name = "a worker of line 2, element 'Vorlage'";
        // The name is set before the lock is taken, so whoever finds the lock held can already be
        // told by whom.
        NameScriptStateHolder(name);
        ScriptStateLock lock;
        held.set_value();
        // The extra 100 ms cover the time between set_value and the engine's attempt to lock, so
        // that the engine's own wait still exceeds the bound.
        std::this_thread::sleep_for(kStallLogBound + milliseconds(100));
    });
    held.get_future().wait();
    loop.SetMessageHandler([](const Message&) { ScriptStateLock lock; });
    loop.post(1, 0, 0);
    loop.RunUntilIdle();
    worker.join();
    const auto lines = LinesWith("for the script lock, held by a worker of line 2, element 'Vorlage'");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("engine waited "), std::string::npos) << lines[0];
}

// Message 6 returns at once and leaves no line. Message 7 sleeps 50 ms past the bound, and is
// noticed although the manual clock stands still: the watch measures real time.
TEST_F(Watch, ASlowMessageIsNamedWithItsTime) {
    loop.SetStepNamer([](std::string_view where, const Message* m) {
        return std::string(where) + " " + std::to_string(m ? m->wParam : 0);
    });
    loop.SetMessageHandler([](const Message& m) {
        if (m.wParam == 7) std::this_thread::sleep_for(kStallLogBound + milliseconds(50));
    });
    loop.post(1, 6, 0);
    loop.post(1, 7, 0);
    loop.RunUntilIdle();
    const auto lines = StallLines();
    ASSERT_EQ(lines.size(), 1u);
    // sleep_for may last longer than asked but not shorter, so only a lower limit can be checked.
    EXPECT_GE(StallMilliseconds(lines[0]), (kStallLogBound + milliseconds(50)).count());
    EXPECT_NE(lines[0].find(": message 7"), std::string::npos) << lines[0];
}

TEST_F(Watch, TheInnermostSlowStepIsNamedNotTheOnesAroundIt) {
    loop.SetStepNamer([](std::string_view, const Message*) { return std::string("the tick"); });
    loop.SetTickHandler([] {
        StepScope fast([] { return std::string("line 1"); });
    });
    loop.SetMessageHandler([](const Message&) {
        { StepScope fast([] { return std::string("line 1"); }); }
        StepScope slow([] { return std::string("line 2"); });
        std::this_thread::sleep_for(kStallLogBound + milliseconds(50));
    });
    loop.post(1, 0, 0);
    loop.RunUntilIdle();
    const auto lines = StallLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(": line 2"), std::string::npos) << lines[0];
}

// A step's line tells, besides its time, how long its thread waited for a core the machine's
// other threads had: what is left is the step's own time, its work and its waits. Here the
// steps run pinned to one core beside a thread that spins there too.
TEST_F(Watch, AStepsWaitForACoreIsToldApartFromItsWorkAndItsWaits) {
    // Has to lie above kStallLogBound, or the two steps would leave no line to read.
    constexpr auto kStep = milliseconds(300);
    // The cores this thread may use now, put back at the end because the pinning would otherwise
    // outlast the test.
    cpu_set_t mine;
    ASSERT_EQ(::sched_getaffinity(0, sizeof mine, &mine), 0);
    // Looks for the first core in the allowed set, as core 0 need not be in it and pinning to a
    // core outside it fails. The set holds at least one core, so the search ends.
    int core = 0;
    while (!CPU_ISSET(core, &mine)) ++core;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(core, &one);
    ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
    std::atomic<bool> stop{false};
    std::promise<void> spinning;
    std::thread spinner([&] {
        ::sched_setaffinity(0, sizeof one, &one);
        spinning.set_value();
        while (!stop.load(std::memory_order_relaxed)) {
        }
    });
    // The spinner must be up before the first step, or that step could have the core to itself for
    // a while.
    spinning.get_future().wait();
    // CPU time of the calling thread alone: it stands still while the spinner has the core.
    const auto cpuNow = [] {
        timespec ts{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
    };
    loop.SetStepNamer(
        [](std::string_view, const Message* m) { return "message " + std::to_string(m ? m->wParam : 0); });
    loop.SetMessageHandler([&](const Message& m) {
        if (m.wParam == 1) {
            // Uses up 300 ms of the thread's own CPU time. With a core shared in equal turns this
            // lasts about 600 ms by the clock, and the other 300 ms are the wait for the core.
            const auto from = cpuNow();
            while (cpuNow() - from < kStep) {
            }
        } else {
            // A sleeping thread asks for no core, so these 300 ms are the step's own wait and must
            // not be told as waiting for a core.
            std::this_thread::sleep_for(kStep);
        }
    });
    loop.post(1, 1, 0);
    loop.post(1, 2, 0);
    loop.RunUntilIdle();
    stop = true;
    spinner.join();
    ASSERT_EQ(::sched_setaffinity(0, sizeof mine, &mine), 0);
    const auto lines = StallLines();
    ASSERT_EQ(lines.size(), 2u);
    for (const std::string& line : lines) {
        const int64_t queue = StallRunQueueMilliseconds(line);
        ASSERT_GE(queue, 0) << line;
        // What remains without the wait for a core must cover the step's own time in both cases,
        // for example 600 - 300 = 300 ms for the working step.
        EXPECT_GE(StallMilliseconds(line) - queue, kStep.count()) << line;
    }
    // The working step shared its core: the spinner's turns are told as its wait for a core.
    EXPECT_NE(lines[0].find(": message 1"), std::string::npos) << lines[0];
    // Equal turns would give about 300 ms; a third of the step, 100 ms, is enough here because the
    // scheduler does not split the time exactly.
    EXPECT_GE(StallRunQueueMilliseconds(lines[0]), kStep.count() / 3) << lines[0];
}

// What another thread asks while the engine runs: the innermost step, named then, under the
// number of the outermost; nothing between steps; a thread that tells its steps while the engine
// does is not told.
std::optional<RunningStep> AskedFromAnotherThread() {
    std::optional<RunningStep> seen;
    // The new thread has no step of its own, so whatever it sees is the engine's. It is joined at
    // once, which keeps the caller inside its step until the answer is there.
    std::thread([&seen] { seen = CurrentPublishedStep(); }).join();
    return seen;
}

// Each message asks four times: in its own step, within the inner step, from a thread that tells
// steps itself, and after the inner step has ended. Two messages make eight answers.
TEST_F(Watch, AnotherThreadIsToldTheInnermostStepWhileItRuns) {
    loop.SetStepsMustNotBlock(true);
    loop.SetStepNamer(
        [](std::string_view, const Message* m) { return "message " + std::to_string(m ? m->wParam : 0); });
    std::vector<std::optional<RunningStep>> seen;
    loop.SetMessageHandler([&](const Message&) {
        seen.push_back(AskedFromAnotherThread());
        {
            StepScope inner(std::make_shared<const std::string>("line 2, element 'Menue'"));
            seen.push_back(AskedFromAnotherThread());
            std::thread([&seen] {
                const PublishedSteps told(true);
                const StepScope other([] { return std::string("another thread"); });
                seen.push_back(CurrentPublishedStep());
            }).join();
        }
        seen.push_back(AskedFromAnotherThread());
    });
    loop.post(1, 5, 0);
    loop.post(1, 6, 0);
    loop.RunUntilIdle();
    // Asked on the engine's own thread after the last step: no name may be left behind.
    EXPECT_FALSE(CurrentPublishedStep().has_value());
    ASSERT_EQ(seen.size(), 8u);
    const char* names[] = {"message 5", "line 2, element 'Menue'", "line 2, element 'Menue'", "message 5",
                           "message 6", "line 2, element 'Menue'", "line 2, element 'Menue'", "message 6"};
    for (size_t i = 0; i < seen.size(); ++i) {
        ASSERT_TRUE(seen[i].has_value()) << i;
        EXPECT_EQ(seen[i]->name, names[i]) << i;
        // i / 4 * 4 is the first answer of the same message, 0 for 0 to 3 and 4 for 4 to 7. The
        // inner step thus shows the serial of the message step around it.
        EXPECT_EQ(seen[i]->serial, seen[i / 4 * 4]->serial) << i;
    }
    // The next outermost step gets another serial, which lets an asker tell one step from the
    // next.
    EXPECT_NE(seen[0]->serial, seen[4]->serial);
}

// A thread that asks over and over while the engine runs many short steps, each with a step of
// a line inside, only ever gets one of their names (the sanitizer runs see the hand-over).
TEST_F(Watch, AskingWhileStepsComeAndGoNamesOnlyThoseSteps) {
    loop.SetStepsMustNotBlock(true);
    loop.SetStepNamer([](std::string_view, const Message*) { return std::string("the message"); });
    // Built once and shared by pointer, so the steps need not make the string anew.
    const auto line = std::make_shared<const std::string>("line 1");
    loop.SetMessageHandler([&](const Message&) { const StepScope inner(line); });
    std::atomic<bool> done{false};
    std::atomic<int> asked{0}, wrong{0};
    std::thread asker([&] {
        while (!done) {
            // No answer is right as well, since the asker also looks in between two steps.
            if (const auto step = CurrentPublishedStep(); step && step->name != "the message" && step->name != "line 1")
                ++wrong;
            ++asked;
        }
    });
    for (int i = 0; i < 2000; ++i) loop.post(1, 0, 0);
    // The steps take a millisecond in all: they begin once the asker asks.
    while (asked == 0) std::this_thread::yield();
    loop.RunUntilIdle();
    done = true;
    asker.join();
    EXPECT_EQ(wrong, 0);
}

// The readers take the total, the thread's cpu time and the wait for a core out of a watch line.
// They give -1 where that part is absent, as the wait for a core may be, so that 0 ms remains a
// real value.
TEST(StallLine, OnlyTheWatchsLinesTellMilliseconds) {
    EXPECT_EQ(StallMilliseconds("[00000001] engine step took 1234 ms (thread cpu 3 ms): line 1"), 1234);
    EXPECT_EQ(StallMilliseconds("engine step took long"), -1);
    EXPECT_EQ(StallMilliseconds("Create service"), -1);
    EXPECT_EQ(StallCpuMilliseconds("[00000001] engine step took 1234 ms (thread cpu 3 ms): line 1"), 3);
    // The cpu part by itself does not count: the text about the engine step has to come with it.
    EXPECT_EQ(StallCpuMilliseconds("thread cpu 3 ms"), -1);
    EXPECT_EQ(StallRunQueueMilliseconds("engine step took 1234 ms (thread cpu 3 ms, waiting for a core 900 ms): line 1"),
              900);
    EXPECT_EQ(StallRunQueueMilliseconds("[00000001] engine step took 1234 ms (thread cpu 3 ms): line 1"), -1);
}

}  // namespace
}  // namespace tavrix::runtime
