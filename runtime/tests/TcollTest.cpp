/*
 * Checks the owning collections: where a sorted list places equal keys, what a search reports, and
 * who owns an item after insertion, removal or refusal. Insert takes the caller's unique_ptr by
 * reference and empties it on success, so a refused item stays with the caller. A live-object
 * counter makes leaks and early frees visible.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Tcoll.h"

namespace tavrix::runtime {
namespace {

// Counts live items, so ownership faults show as a wrong count.
struct Counted {
    static inline int live = 0;
    int key;
    int tag;
    Counted(int k, int t = 0) : key(k), tag(t) { ++live; }
    ~Counted() { --live; }
};

class ByKey : public tSortedColl<Counted, int> {
protected:
    // The sign gives the order, and KeyOf must yield the same key that Compare uses. The
    // subtraction fits the small keys used here.
    int Compare(const Counted& item, const int& key) const override { return item.key - key; }
    int KeyOf(const Counted& item) const override { return item.key; }
};

std::vector<int> Tags(const ByKey& l) {
    std::vector<int> t;
    for (const auto& c : l) t.push_back(c.tag);
    return t;
}

TEST(SortedColl, SearchOnEmptyListFindsNothingAtZero) {
    ByKey l;
    int index = 99;
    EXPECT_FALSE(l.Search(5, index));
    EXPECT_EQ(index, 0);
}

TEST(SortedColl, EqualItemsWithDuplicatesGoInFrontOfEachOther) {
    ByKey l;
    for (int tag : {1, 2, 3}) {
        auto item = std::make_unique<Counted>(7, tag);
        EXPECT_EQ(l.Insert(item), 0);
    }
    auto low = std::make_unique<Counted>(1, 10);
    auto high = std::make_unique<Counted>(9, 11);
    EXPECT_EQ(l.Insert(high), 3);
    EXPECT_EQ(l.Insert(low), 0);
    // The three 7s came in as 1, 2, 3 and stand as 3, 2, 1, because an equal item goes in at the
    // first match.
    EXPECT_EQ(Tags(l), (std::vector<int>{10, 3, 2, 1, 11}));
    int index = -1;
    EXPECT_TRUE(l.Search(7, index));
    EXPECT_EQ(index, 1);  // the first of the equal items
    EXPECT_FALSE(l.Search(8, index));
    EXPECT_EQ(index, 4);  // insertion point
}

TEST(SortedColl, WithoutDuplicatesAnEqualItemIsRefusedAndStaysWithTheCaller) {
    Counted::live = 0;
    {
        ByKey l;
        l.Duplicates = false;
        for (int k : {5, 1, 9}) {
            auto item = std::make_unique<Counted>(k, k);
            ASSERT_GE(l.Insert(item), 0);
        }
        auto again = std::make_unique<Counted>(5, 55);
        EXPECT_EQ(l.Insert(again), -1);
        ASSERT_TRUE(again);  // still the caller's
        EXPECT_EQ(again->tag, 55);
        EXPECT_EQ(Tags(l), (std::vector<int>{1, 5, 9}));
        int index = -1;
        EXPECT_TRUE(l.Search(9, index));
        EXPECT_EQ(index, 2);
        // Three items in the list plus the refused one still held by again.
        EXPECT_EQ(Counted::live, 4);
    }
    EXPECT_EQ(Counted::live, 0);
}

TEST(Coll, RemovalAndDestructionFreeTheItemsTakeHandsThemBack) {
    Counted::live = 0;
    {
        tObjList<Counted> l;
        for (int i = 0; i < 4; ++i) l.Add(std::make_unique<Counted>(i));
        l.AtFree(1);
        EXPECT_EQ(Counted::live, 3);
        std::unique_ptr<Counted> taken = l.Take(0);
        EXPECT_EQ(taken->key, 0);
        EXPECT_EQ(l.Count(), 2);
        EXPECT_EQ(Counted::live, 3);
        l.FreeAll();
        EXPECT_EQ(l.Count(), 0);
        // Four were created: one was freed by AtFree, two by FreeAll, and the one left belongs to
        // taken. The item added next is there for the list's destructor to free.
        EXPECT_EQ(Counted::live, 1);
        l.Add(std::make_unique<Counted>(8));
    }
    EXPECT_EQ(Counted::live, 0);
    EXPECT_EQ(tMemColl<double>::ItemSize(), 8);
}

}  // namespace
}  // namespace tavrix::runtime
