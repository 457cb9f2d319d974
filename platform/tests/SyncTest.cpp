/*
 * Exercises Semaphore and Event with real threads: holder records, time-outs, wake-ups and reset
 * modes. Threads hand their results back through captured variables that are read after join(), or
 * through atomics where the test looks while the thread still waits. For the latter,
 * WaitUntilAsleepOrDone() makes sure that the thread has reached its wait before anything is
 * checked.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "tavrix/platform/Sync.h"

namespace tavrix::platform {
namespace {

using namespace std::chrono_literals;

TEST(Semaphore, RecordsItsHolderAndTimesOut) {
    Semaphore sem;
    EXPECT_FALSE(sem.holder());
    ASSERT_TRUE(sem.acquire(10ms, "SendWave", 42));
    auto h = sem.holder();
    ASSERT_TRUE(h);
    EXPECT_EQ(h->thread, std::this_thread::get_id());
    EXPECT_EQ(h->what, "SendWave");
    EXPECT_EQ(h->where, 42);

    // Starts as true, so the false below must come from the timed-out acquire.
    bool got = true;
    std::thread other([&] { got = sem.acquire(10ms, "other"); });
    other.join();
    EXPECT_FALSE(got);
    EXPECT_FALSE(sem.tryAcquire());  // not re-entrant

    // Released by another thread (allowed, as with a Windows semaphore), it wakes a waiter.
    std::atomic<bool> woke{false};
    // The waiter and the releaser may run in either order. If the release comes first, the waiter
    // takes the free semaphore at once; both orders end with the waiter as holder.
    std::thread waiter([&] {
        sem.acquire("waiter", 1);
        woke = true;
    });
    std::thread releaser([&] { EXPECT_TRUE(sem.release()); });
    releaser.join();
    waiter.join();
    EXPECT_TRUE(woke);
    EXPECT_EQ(sem.holder()->what, "waiter");
}

TEST(Semaphore, CountNeverExceedsOne) {
    Semaphore sem;
    EXPECT_FALSE(sem.release());  // already free
    EXPECT_TRUE(sem.tryAcquire());
    EXPECT_FALSE(sem.tryAcquire());
    EXPECT_TRUE(sem.release());
    EXPECT_FALSE(sem.release());
    // The refused releases must not have been saved up: one acquire succeeds and the next fails.
    EXPECT_TRUE(sem.tryAcquire());
    EXPECT_FALSE(sem.tryAcquire());
}

// Waits until the thread tid sleeps in the kernel (its waiting point) or done is set: a
// waiter checked before it has started would pass without being tested.
void WaitUntilAsleepOrDone(const std::atomic<pid_t>& tid, const std::atomic<int>& done) {
    while (tid == 0) std::this_thread::yield();
    // The thread publishes its kernel id itself, so zero means it has not started yet.
    const std::string path = "/proc/self/task/" + std::to_string(tid.load()) + "/stat";
    while (done == -1) {
        std::ifstream in(path);
        std::string stat((std::istreambuf_iterator<char>(in)), {});
        // The line reads "id (name) state ...", and the name may itself contain ')', so the last
        // one is searched: in "12 (a) b) S 1" the state is two characters after it. An unreadable
        // file gives an empty string and another round.
        const auto close = stat.rfind(')');
        if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'S') return;
        std::this_thread::yield();
    }
}

TEST(Semaphore, LongestTimeOutMeansWaitForever) {
    Semaphore sem;
    ASSERT_TRUE(sem.tryAcquire("main"));
    // -1 means still waiting, 0 timed out, 1 acquired.
    std::atomic<int> result{-1};
    std::atomic<pid_t> tid{0};
    std::thread waiter([&] {
        tid = gettid();
        result = sem.acquire(std::chrono::milliseconds::max(), "waiter") ? 1 : 0;
    });
    WaitUntilAsleepOrDone(tid, result);
    EXPECT_EQ(result, -1) << "a time-out that overflows ends the wait at once";
    sem.release();
    waiter.join();
    EXPECT_EQ(result, 1);

    Event ev;
    std::atomic<int> got{-1};
    // Must be cleared before the second thread starts: with the old id the helper would watch a
    // finished thread and never return.
    tid = 0;
    std::thread evWaiter([&] {
        tid = gettid();
        got = ev.wait(std::chrono::milliseconds::max()) ? 1 : 0;
    });
    WaitUntilAsleepOrDone(tid, got);
    EXPECT_EQ(got, -1);
    ev.set();
    evWaiter.join();
    EXPECT_EQ(got, 1);
}

TEST(Event, AutoResetLetsOneWaiterThrough) {
    Event ev(Event::Reset::Auto);
    EXPECT_FALSE(ev.wait(5ms));
    ev.set();
    EXPECT_TRUE(ev.wait(5ms));
    // The successful wait above consumed the signal, so this one times out.
    EXPECT_FALSE(ev.wait(5ms));
    EXPECT_FALSE(ev.isSet());

    std::thread waiter([&] { EXPECT_TRUE(ev.wait(10s)); });
    // If set() comes before the wait begins, the event stays set and the waiter still gets
    // through.
    ev.set();
    waiter.join();
}

TEST(Event, ManualResetStaysSetUntilReset) {
    Event ev(Event::Reset::Manual);
    std::thread a([&] { ev.wait(); });
    std::thread b([&] { ev.wait(); });
    // One set() must release both threads; if the first cleared the event, a join() below would
    // hang.
    ev.set();
    a.join();
    b.join();
    EXPECT_TRUE(ev.wait(5ms));
    EXPECT_TRUE(ev.isSet());
    ev.reset();
    EXPECT_FALSE(ev.wait(5ms));
    Event initially(Event::Reset::Manual, true);
    EXPECT_TRUE(initially.isSet());
}

}  // namespace
}  // namespace tavrix::platform
