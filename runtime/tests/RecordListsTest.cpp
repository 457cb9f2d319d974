#include <gtest/gtest.h>

#include "txRecDefLists.h"
#include "txRecDefPrompts.h"

namespace tavrix::runtime {
namespace {

// Runs ticks 1..n and records which timer event fired at which tick.
std::vector<std::pair<int, std::string>> RunTicks(tEventTimers& t, int n) {
    std::vector<std::pair<int, std::string>> fired;
    for (int tick = 1; tick <= n; ++tick) {
        std::string name, text;
        int32_t value = 0;
        if (t.Tick(name, value, text)) fired.emplace_back(tick, name + "/" + text + "/" + std::to_string(value));
    }
    return fired;
}
using Fired = std::vector<std::pair<int, std::string>>;

TEST(EventTimers, TimersDueTogetherFireOneSecondApart) {
    tEventTimers t;
    t.SetTimer("a", "evA", 3, false, "ta", 1);
    t.SetTimer("b", "evB", 3, false, "tb", 2);
    EXPECT_EQ(RunTicks(t, 6), (Fired{{3, "evA/ta/1"}, {4, "evB/tb/2"}}));
    EXPECT_EQ(t.Count(), 0);
}

TEST(EventTimers, RestartRepeatKillAndNonPositiveTicks) {
    tEventTimers t;
    t.SetTimer("r", "rep", 2, true, "", 0);
    t.SetTimer("never", "zero", 0, false, "", 0);
    t.SetTimer("neg", "neg", -1, true, "", 0);
    EXPECT_EQ(RunTicks(t, 5), (Fired{{2, "rep//0"}, {4, "rep//0"}}));
    t.SetTimer("r", "rep", 3, true, "x", 0);  // restarts from the new count
    EXPECT_EQ(RunTicks(t, 3), (Fired{{3, "rep/x/0"}}));
    EXPECT_FALSE(t.KillTimer("nothing"));
    EXPECT_EQ(t.Count(), 3);
    EXPECT_TRUE(t.KillTimer("r"));
    EXPECT_EQ(RunTicks(t, 10), Fired{});
    EXPECT_TRUE(t.Clear());
    EXPECT_EQ(t.Count(), 0);
}

TEST(Events, FirstInFirstOutAndEmptyLeavesOutputs) {
    tEvents e;
    EXPECT_EQ(e.Push("one", "t1", 1, "a", "b", 10), 0);
    e.Push("two", "t2", 2, "c", "d", 20);
    std::string name = "x", text = "x", t2 = "x", t3 = "x";
    int32_t value = -5, number = -5;
    ASSERT_TRUE(e.Pop(name, text, value, t2, t3, number));
    EXPECT_EQ(name + text + t2 + t3, "onet1ab");
    EXPECT_EQ(value, 1);
    EXPECT_EQ(number, 10);
    ASSERT_TRUE(e.Pop(name, text, value, t2, t3, number));
    EXPECT_EQ(name, "two");
    EXPECT_FALSE(e.Pop(name, text, value, t2, t3, number));
    EXPECT_EQ(name, "two");
    EXPECT_EQ(number, 20);
}

// A flood of held events keeps the newest; how many gave way is counted until the list is empty.
TEST(Events, AFloodKeepsTheNewestAndCountsTheLeftOut) {
    tEvents e;
    uint64_t leftOut = 0;
    for (int i = 0; i < tEvents::kBound + 3; ++i) leftOut = e.Push(std::to_string(i), "", i, "", "", 0);
    EXPECT_EQ(leftOut, 3u);
    EXPECT_EQ(e.Count(), tEvents::kBound);
    std::string name, text, t2, t3;
    int32_t value = 0, number = 0;
    ASSERT_TRUE(e.Pop(name, text, value, t2, t3, number));
    EXPECT_EQ(name, "3");
    EXPECT_TRUE(e.Clear());
    EXPECT_EQ(e.Push("x", "", 0, "", "", 0), 0u);
}

TEST(DBParams, SetUpdatesGetClearsCredentialsFirst) {
    tDBParams p;
    p.SetParams("db", "u", "pw", 3, "conn", 5432, 1);
    p.SetParams("db", "u2", "pw2", 4, "conn2", 3306, 2);
    EXPECT_EQ(p.Count(), 1);
    std::string user = "x", pass = "x", conn = "keep";
    int32_t type = 9;
    uint16_t port = 9, kind = 9;
    EXPECT_TRUE(p.GetParams("db", user, pass, type, conn, port, kind));
    EXPECT_EQ(user + "/" + pass + "/" + conn, "u2/pw2/conn2");
    EXPECT_EQ(type, 4);
    EXPECT_EQ(port, 3306);
    EXPECT_EQ(kind, 2);
    EXPECT_FALSE(p.GetParams("DB", user, pass, type, conn, port, kind));  // case counts
    EXPECT_EQ(user + pass, "");
    EXPECT_EQ(conn, "conn2");
}

TEST(Conferences, JoinLeaveAndLeaveAll) {
    tKonferenzen k;
    std::vector<tKonfMember> others;
    std::vector<int32_t> lines;
    EXPECT_EQ(k.Join("c", 1, 10, others), 0);
    EXPECT_EQ(k.Join("c", 2, 20, others), 1);
    EXPECT_EQ(k.Join("c", 3, 30, others), 2);
    ASSERT_EQ(others.size(), 2u);
    EXPECT_EQ(others[0].LineNumber, 1);
    EXPECT_EQ(others[0].Mode, 10);
    EXPECT_EQ(others[1].LineNumber, 2);
    EXPECT_EQ(k.Join("c", 2, 21, others), 2);  // rejoin updates the mode
    EXPECT_EQ(k.Items(0).Members[1].Mode, 21);
    EXPECT_EQ(k.Leave("c", 1, lines), 2);       // last member moves into the slot
    EXPECT_EQ(lines, (std::vector<int32_t>{3, 2}));
    EXPECT_EQ(k.Leave("c", 9, lines), -1);
    EXPECT_EQ(k.Leave("nope", 3, lines), -1);
    EXPECT_EQ(k.Leave("c", 3, lines), 1);
    EXPECT_EQ(k.Leave("c", 2, lines), 0);
    EXPECT_EQ(k.Count(), 0);
    EXPECT_EQ(k.Join("c", 7, 0, others), 0);  // the name is free again

    k.Join("d", 5, 0, others);
    k.Join("d", 7, 0, others);
    k.Join("e", 5, 0, others);
    k.LeaveAll(5);
    ASSERT_EQ(k.Count(), 2);
    EXPECT_EQ(k.Items(0).Name, "c");
    EXPECT_EQ(k.Items(1).Name, "d");
    EXPECT_EQ(k.Items(1).Count, 1);
    EXPECT_EQ(k.Items(1).Members[0].LineNumber, 7);
}

TEST(Conferences, AFullConferenceRefusesAnotherMember) {
    tKonferenzen k;
    std::vector<tKonfMember> others;
    for (int line = 1; line <= 240; ++line) ASSERT_EQ(k.Join("big", line, 0, others), line - 1);
    EXPECT_EQ(k.Join("big", 241, 0, others), -1);
    EXPECT_EQ(k.Items(0).Count, 240);
    EXPECT_EQ(k.Join("big", 240, 5, others), 239);  // a member may still change its mode
}

TEST(N4HProjects, WildcardsBroadcastAndOrder) {
    tN4HProjects p;
    p.Add(100, 200, false, 1);
    p.Add(-1, 300, false, 2);
    p.Add(100, 999, true, 3);
    p.Add(-1, -1, false, 4);
    EXPECT_EQ(p.FindEntry(100, 200), 1);
    EXPECT_EQ(p.FindEntry(5, 300), 2);
    EXPECT_EQ(p.FindEntry(100, 0x7FFF), 3);  // broadcast whatever the destination
    EXPECT_EQ(p.FindEntry(1, 2), 4);
    tN4HProjects none;
    none.Add(1, 2, false, 0);
    EXPECT_EQ(none.FindEntry(1, 3), -1);
}

TEST(PromptTables, DefaultsSpotChecks) {
    struct Spot { int lang; int index; const char* name; };
    const Spot numbers[] = {
        {QX_German, 0, "0"}, {QX_German, 21, "30"}, {QX_German, 30, "million"}, {QX_German, 35, "jan"},
        {QX_German, 39, "mai"}, {QX_German, 47, "r1"}, {QX_German, 77, "r31"}, {QX_German, 78, "uhr"},
        {QX_German, 87, "sekunde"}, {QX_English, 31, "and_E"}, {QX_English, 34, "mar_E"},
        {QX_English, 75, "of_E"}, {QX_English, 84, "zeroO_E"}, {QX_French, 20, "20_f"},
        {QX_Italian, 80, "billion_it"}, {QX_Spanish, 78, "am_es"}, {QX_Portuguese, 28, "cem_pt"},
        {QX_Portuguese, 51, "janeiro_pt"}, {QX_Portuguese, 63, "de_pt"}, {QX_Portuguese, 76, "domingo_pt"},
    };
    for (const Spot& s : numbers) {
        const auto table = DefaultNumberTable(s.lang);
        ASSERT_LT(static_cast<size_t>(s.index), table.size());
        EXPECT_EQ(table[static_cast<size_t>(s.index)].Name, s.name) << s.lang << "/" << s.index;
        EXPECT_EQ(table[static_cast<size_t>(s.index)].Folder, 2);
    }
    const size_t sizes[] = {88, 85, 85, 85, 85, 77};
    for (int l = 0; l < LanguageCount; ++l) {
        EXPECT_EQ(DefaultNumberTable(l).size(), sizes[l]);
        EXPECT_EQ(DefaultCurrencyTable(l).size(), 20u);
    }
    EXPECT_EQ(DefaultCurrencyTable(QX_German)[5].Name, "usd1");
    EXPECT_EQ(DefaultCurrencyTable(QX_English)[5].Name, "usd1_e");
    EXPECT_EQ(DefaultCurrencyTable(QX_Portuguese)[19].Name, "idr0_pt");
}

TEST(PromptTables, OverridesOnlyWhenDifferentFromTheDefault) {
    tZahlen z(QX_German);
    EXPECT_EQ(z.Count(), 88);
    z.SetEntry(78, {"uhr", 2});
    EXPECT_FALSE(z.HasOverride(78));
    z.SetEntry(78, {"UHR", 2});  // case counts
    EXPECT_TRUE(z.HasOverride(78));
    EXPECT_EQ(z.GetEntry(78).Name, "UHR");
    z.SetEntry(78, {"uhr", 0});  // another folder class
    EXPECT_EQ(z.GetEntry(78), (tFileRef{"uhr", 0}));
    z.SetEntry(78, {"uhr", 2});
    EXPECT_FALSE(z.HasOverride(78));
    EXPECT_THROW(z.SetEntry(88, {"x", 2}), std::out_of_range);
    EXPECT_THROW(z.GetEntry(-1), std::out_of_range);
    tCurrencies c(QX_Italian);
    EXPECT_EQ(c.GetEntry(0).Name, "eur0_it");
}

}  // namespace
}  // namespace tavrix::runtime
