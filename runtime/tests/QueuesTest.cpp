/*
 * Checks named waiting queues that are ordered by priority, together with the waiting times they
 * record. The manual clock makes every wait exact: leaving by Remove or PopFirst puts the wait
 * into a ring of the newest 256, and the averages are taken from that ring. A queue comes into
 * being with its first entry and disappears with its last, ring included.
 */
#include <gtest/gtest.h>

#include "txQueues.h"

namespace tavrix::runtime {
namespace {
using std::chrono::milliseconds;
using std::chrono::seconds;

class Queues : public ::testing::Test {
protected:
    platform::ManualClock clock;
    tQueueCollection q{clock};
};

TEST_F(Queues, PriorityOrderAndArrivalWithinAPriority) {
    EXPECT_EQ(q.Enqueue("hotline", 51, 5), 0);
    // Enqueue returns the place taken, counted from 0: 52 goes behind 51 of the same priority,
    // while 9 with its higher priority goes to the front.
    EXPECT_EQ(q.Enqueue("hotline", 52, 5), 1);
    EXPECT_EQ(q.Enqueue("hotline", 9, 9), 0);
    EXPECT_EQ(q.Position("hotline", 9), 0);
    EXPECT_EQ(q.Position("hotline", 51), 1);
    EXPECT_EQ(q.Position("hotline", 52), 2);
    EXPECT_EQ(q.Enqueue("hotline", 53, 5), 3);
    EXPECT_EQ(q.Count("hotline"), 4);
    EXPECT_EQ(q.PopFirst("hotline"), 9);
    EXPECT_EQ(q.PopFirst("hotline"), 51);
}

TEST_F(Queues, DuplicateKeyRefusedInOneQueueAllowedInAnother) {
    EXPECT_EQ(q.Enqueue("a", 7, 1), 0);
    EXPECT_EQ(q.Enqueue("a", 7, 9), -1);
    EXPECT_EQ(q.Count("a"), 1);
    EXPECT_EQ(q.Enqueue("b", 7, 1), 0);
    EXPECT_EQ(q.Enqueue("A", 7, 1), 0);  // names are case-sensitive
    // The result is the number of entries removed, one each from a, b and A.
    EXPECT_EQ(q.RemoveEverywhere(7), 3);
    EXPECT_EQ(q.Count(), 0);
}

TEST_F(Queues, RemoveRecordsTheLeaversOwnWait) {
    q.Enqueue("a", 1, 0);
    clock.advance(seconds(10));
    q.Enqueue("a", 2, 0);
    clock.advance(seconds(4));
    EXPECT_EQ(q.WaitSeconds("a", 1), 14);
    EXPECT_EQ(q.WaitSeconds("a", 2), 4);
    EXPECT_EQ(q.WaitSeconds("a", 99), 0);
    EXPECT_EQ(q.Remove("a", 2), 1);
    EXPECT_EQ(q.AverageWaitSeconds("a", 10), 4);  // not 14
    EXPECT_EQ(q.Remove("a", 2), -1);
    EXPECT_EQ(q.Remove("zzz", 1), -1);
}

TEST_F(Queues, AverageOverTheNewest256OrOverWhatThereIs) {
    tVoiceQueue v("v", clock);
    for (int i = 1; i <= 3; ++i) {
        v.Add(i, 0);
        clock.advance(seconds(i));  // waits 1, 2, 3 s
        EXPECT_EQ(v.PopFirst(), i);
    }
    EXPECT_EQ(v.WaitRingIndex(), 3);
    // (1 + 2 + 3) / 3 = 2 s; asking for more waits than there are uses those there are.
    EXPECT_EQ(v.AverageWait(1000), seconds(2));
    EXPECT_EQ(v.AverageWait(1), seconds(3));
    EXPECT_EQ(v.AverageWait(0), seconds(0));

    tVoiceQueue w("w", clock);
    for (int i = 1; i <= 300; ++i) {
        w.Add(i, 0);
        clock.advance(seconds(i));
        w.Remove(i);
    }
    EXPECT_TRUE(w.WaitRingFull());
    // The index is the next place to write: 256 waits fill the ring, and the other 44 begin again
    // at 0.
    EXPECT_EQ(w.WaitRingIndex(), 300 - 256);
    // Newest 256 waits: 45..300 s, mean 172.5 s.
    EXPECT_EQ(w.AverageWait(1000), milliseconds(172500));
    // The two newest waits are 299 and 300 s.
    EXPECT_EQ(w.AverageWait(2), milliseconds(299500));
}

TEST_F(Queues, EmptiedQueueVanishesWithItsStatistics) {
    q.Enqueue("x", 1, 0);
    q.Enqueue("y", 2, 0);
    clock.advance(seconds(30));
    EXPECT_EQ(q.PopFirst("y"), 2);
    EXPECT_EQ(q.Count("y"), -1);
    EXPECT_EQ(q.AverageWaitSeconds("y", 5), -1);
    EXPECT_EQ(q.Position("y", 2), -1);
    EXPECT_EQ(q.WaitSeconds("y", 2), -1);
    // PopFirst answers 0 for a queue that does not exist, where the queries above answer -1.
    EXPECT_EQ(q.PopFirst("y"), 0);
    EXPECT_EQ(q.PopFirst("never"), 0);
    q.Enqueue("y", 3, 0);
    EXPECT_EQ(q.AverageWaitSeconds("y", 5), 0);  // a fresh ring
    EXPECT_EQ(q.Count(), 2);
    EXPECT_EQ(q.AverageWaitSeconds("x", 5), 0);  // found at any position
}

TEST_F(Queues, WaitsAreWholeSecondsTruncatedAndIgnoreWallClockJumps) {
    q.Enqueue("a", 1, 0);
    clock.advance(milliseconds(59900));
    EXPECT_EQ(q.WaitSeconds("a", 1), 59);
    clock.setUtc(clock.utcNow() - std::chrono::hours(1));  // wall clock set back
    EXPECT_EQ(q.WaitSeconds("a", 1), 59);
    q.Remove("a", 1);
}

}  // namespace
}  // namespace tavrix::runtime
