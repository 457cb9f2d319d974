/*
 * Checks the lists kept in memory for timers, held events, database parameters, conferences,
 * project entries and prompt names. Each case fills a list through its own calls and then looks at
 * the return values as well as the output arguments, because what a failed call leaves in the
 * outputs is part of the rules. Bounds are tried from both sides: the full size is taken, one more
 * is refused, and what is already in the list can still be changed.
 */
#include <gtest/gtest.h>

#include "txRecDefLists.h"
#include "txRecDefPrompts.h"

namespace tavrix::runtime {
namespace {

// Runs ticks 1..n and records which timer event fired at which tick.
std::vector<std::pair<int, std::string>> RunTicks(tEventTimers& t, int n) {
    std::vector<std::pair<int, std::string>> fired;
    for (int tick = 1; tick <= n; ++tick) {
        // Fresh for each tick, so nothing from an earlier event can show up in a later one.
        std::string name, text;
        int32_t value = 0;
        // One call of Tick hands out at most one event; it is noted as name/text/value, such as
        // "evA/ta/1".
        if (t.Tick(name, value, text)) fired.emplace_back(tick, name + "/" + text + "/" + std::to_string(value));
    }
    return fired;
}
using Fired = std::vector<std::pair<int, std::string>>;

// Both timers are due at tick 3, but a tick delivers one event, so b follows at tick 4. Timers
// without repeat leave the list when they fire, hence the count of 0.
TEST(EventTimers, TimersDueTogetherFireOneSecondApart) {
    tEventTimers t;
    t.SetTimer("a", "evA", 3, false, "ta", 1);
    t.SetTimer("b", "evB", 3, false, "tb", 2);
    EXPECT_EQ(RunTicks(t, 6), (Fired{{3, "evA/ta/1"}, {4, "evB/tb/2"}}));
    EXPECT_EQ(t.Count(), 0);
}

// Timers set with 0 or -1 do not fire in any of these ticks, yet they stay in the list: together
// with r they make the count of 3.
TEST(EventTimers, RestartRepeatKillAndNonPositiveTicks) {
    tEventTimers t;
    t.SetTimer("r", "rep", 2, true, "", 0);
    t.SetTimer("never", "zero", 0, false, "", 0);
    t.SetTimer("neg", "neg", -1, true, "", 0);
    EXPECT_EQ(RunTicks(t, 5), (Fired{{2, "rep//0"}, {4, "rep//0"}}));
    // Tick 5 had already used up one of the two ticks to the next event. Setting the timer again
    // forgets that, so three whole ticks pass.
    t.SetTimer("r", "rep", 3, true, "x", 0);  // restarts from the new count
    EXPECT_EQ(RunTicks(t, 3), (Fired{{3, "rep/x/0"}}));
    EXPECT_FALSE(t.KillTimer("nothing"));
    EXPECT_EQ(t.Count(), 3);
    EXPECT_TRUE(t.KillTimer("r"));
    EXPECT_EQ(RunTicks(t, 10), Fired{});
    EXPECT_TRUE(t.Clear());
    EXPECT_EQ(t.Count(), 0);
}

// A line's timers stop at their count and their names and texts at their sizes: the refused
// timer is not set, the words say which bound, and a timer already there may still be changed.
TEST(EventTimers, TimersPastTheirBoundsAreRefusedWithTheirWords) {
    tEventTimers t;
    // One byte past each bound: 256 bytes for the names and 65537 for the text.
    const std::string longName(MaxTimerNameBytes + 1, 'n'), longText(MaxTimerTextBytes + 1, 't');
    // The expected words hold one byte per umlaut. The literals are split after the escape because
    // a hex escape takes in every hex digit that follows, and the "c" of "chstens" is one.
    const struct {
        std::string name, event, text, says;
    } refused[] = {
        {longName, "ev", "", "Name des Timers zu lang: 256 Bytes (h\xf6" "chstens 255)"},
        {"a", longName, "", "Ereignis des Timers zu lang: 256 Bytes (h\xf6" "chstens 255)"},
        {"a", "ev", longText, "Text des Timers zu lang: 65537 Bytes (h\xf6" "chstens 65536)"},
    };
    for (const auto& r : refused) {
        // Refusal only gives the words; SetTimer has to turn the timer down by itself as well.
        EXPECT_EQ(t.Refusal(r.name, r.event, r.text), r.says);
        EXPECT_FALSE(t.SetTimer(r.name, r.event, 5, false, r.text, 0));
    }
    EXPECT_EQ(t.Count(), 0);
    // At the bounds themselves everything is taken.
    EXPECT_TRUE(t.SetTimer(std::string(MaxTimerNameBytes, 'n'), std::string(MaxTimerNameBytes, 'e'), 5, false,
                           std::string(MaxTimerTextBytes, 't'), 0));
    // Counts from 1, as the timer with the longest name already has the first of the 256 places.
    for (int i = 1; i < MaxEventTimers; ++i) ASSERT_TRUE(t.SetTimer("t" + std::to_string(i), "ev", 5, false, "", i));
    EXPECT_EQ(t.Count(), MaxEventTimers);
    EXPECT_EQ(t.Refusal("one more", "ev", ""), "Zu viele Timer: 257 (h\xf6" "chstens 256)");
    EXPECT_FALSE(t.SetTimer("one more", "ev", 5, false, "", 0));
    EXPECT_TRUE(t.SetTimer("t7", "changed", 1, false, "", 0));  // an existing one is set again
    // t7 was set to 1 while the others stand at 5, so it alone fires, and as it does not repeat it
    // gives up its place.
    EXPECT_EQ(RunTicks(t, 1), (Fired{{1, "changed//0"}}));
    EXPECT_TRUE(t.SetTimer("one more", "ev", 5, false, "", 0));  // its place was freed
    EXPECT_EQ(t.Count(), MaxEventTimers);
}

// A line holds back events up to their count and their bytes; taking one out makes room.
TEST(Events, HeldEventsStopAtTheirBounds) {
    tEvents e;
    // Four of these texts alone come to exactly the bound. The names on top take the fourth event
    // past it, which shows that names are counted too.
    const std::string big(MaxHeldEventBytes / 4, 'x');
    for (int i = 0; i < 3; ++i) ASSERT_EQ(e.Push("big", big, i, "", "", 0), 0);
    EXPECT_EQ(e.Push("big", big, 3, "", "", 0), -1);  // the name's bytes pass the bound
    EXPECT_EQ(e.Count(), 3);
    std::string name, text, t2, t3;
    int32_t value = 0, number = 0;
    ASSERT_TRUE(e.Pop(name, text, value, t2, t3, number));
    EXPECT_EQ(e.Push("big", big, 3, "", "", 0), 0);
    // Clearing gives back the bytes as well as the places; with short events it is then the count
    // of 256 that stops the next one.
    EXPECT_TRUE(e.Clear());
    for (int i = 0; i < MaxHeldEvents; ++i) ASSERT_EQ(e.Push("ev", "", i, "", "", 0), 0);
    EXPECT_EQ(e.Push("ev", "", 0, "", "", 0), -1);
    EXPECT_EQ(e.Count(), MaxHeldEvents);
    EXPECT_EQ(HeldEventsFull(), "Zu viele zur\xfc" "ckgehaltene Ereignisse (h\xf6" "chstens 256, zusammen 67108864 Bytes)");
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
    // The failed Pop has written nothing, so the values of the last event are still there.
    EXPECT_EQ(name, "two");
    EXPECT_EQ(number, 20);
}

// A second SetParams under the same name replaces the entry, so the count stays 1. GetParams
// empties user and password before it looks for the name: a miss cannot leave another entry's
// credentials in the caller's strings, while conn keeps its old value.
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

// Join returns how many other members there are, also for a line that joins again: with 1, 2 and 3
// present, a second join of 2 gives 2. Leave returns how many remain and lists their lines, or -1
// if the conference or the line is not found.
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
    // Of 1, 2, 3 the first leaves and 3 takes its slot, so the rest reads 3, 2: the order of
    // joining is not kept.
    EXPECT_EQ(k.Leave("c", 1, lines), 2);       // last member moves into the slot
    EXPECT_EQ(lines, (std::vector<int32_t>{3, 2}));
    EXPECT_EQ(k.Leave("c", 9, lines), -1);
    EXPECT_EQ(k.Leave("nope", 3, lines), -1);
    EXPECT_EQ(k.Leave("c", 3, lines), 1);
    EXPECT_EQ(k.Leave("c", 2, lines), 0);
    // The conference itself goes when its last member leaves.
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

// Conferences are named freely by projects: their number and their names' length are bounded,
// and an existing conference still takes members at the bound.
TEST(Conferences, NewConferencesPastTheirBoundsAreRefused) {
    tKonferenzen k;
    std::vector<tKonfMember> others;
    const std::string longName(MaxConferenceNameBytes + 1, 'k');
    EXPECT_EQ(k.NewRefusal(longName), "Name der Konferenz zu lang: 256 Bytes (h\xf6" "chstens 255)");
    // -2 means that a new conference may not be opened, as against -1 for an existing one that is
    // full.
    EXPECT_EQ(k.Join(longName, 1, 0, others), -2);
    EXPECT_EQ(k.Join(std::string(MaxConferenceNameBytes, 'k'), 1, 0, others), 0);
    for (int i = 1; i < MaxConferences; ++i) ASSERT_EQ(k.Join("c" + std::to_string(i), 1, 0, others), 0);
    // The number in the words includes the one asked for: 4096 + 1.
    EXPECT_EQ(k.NewRefusal("one more"), "Zu viele Konferenzen: 4097 (h\xf6" "chstens 4096)");
    EXPECT_EQ(k.Join("one more", 1, 0, others), -2);
    EXPECT_EQ(k.Count(), MaxConferences);
    EXPECT_EQ(k.Join("c7", 2, 0, others), 1);
}

TEST(Conferences, AFullConferenceRefusesAnotherMember) {
    tKonferenzen k;
    std::vector<tKonfMember> others;
    // Line n finds n - 1 others, up to 239 for the 240th, which is the last to fit.
    for (int line = 1; line <= 240; ++line) ASSERT_EQ(k.Join("big", line, 0, others), line - 1);
    EXPECT_EQ(k.Join("big", 241, 0, others), -1);
    EXPECT_EQ(k.Items(0).Count, 240);
    EXPECT_EQ(k.Join("big", 240, 5, others), 239);  // a member may still change its mode
}

// A -1 in an entry fits any number, and the first fitting entry in the order of adding wins:
// 100/200 would fit the last entry too but gives 1, and 1/2 fits none before the last. Without a
// fit the answer is -1.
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
        // ASSERT, not EXPECT: with a table that is too short the test must stop before the index
        // is used.
        ASSERT_LT(static_cast<size_t>(s.index), table.size());
        EXPECT_EQ(table[static_cast<size_t>(s.index)].Name, s.name) << s.lang << "/" << s.index;
        EXPECT_EQ(table[static_cast<size_t>(s.index)].Folder, 2);
    }
    // Ordered by language number, so that sizes[l] belongs to language l; there must be
    // LanguageCount of them.
    const size_t sizes[] = {88, 85, 85, 85, 85, 77};
    for (int l = 0; l < LanguageCount; ++l) {
        EXPECT_EQ(DefaultNumberTable(l).size(), sizes[l]);
        EXPECT_EQ(DefaultCurrencyTable(l).size(), 20u);
    }
    EXPECT_EQ(DefaultCurrencyTable(QX_German)[5].Name, "usd1");
    EXPECT_EQ(DefaultCurrencyTable(QX_English)[5].Name, "usd1_e");
    EXPECT_EQ(DefaultCurrencyTable(QX_Portuguese)[19].Name, "idr0_pt");
}

// An entry counts as an override if its name, with case, or its folder differs from the default.
// Setting the default values again removes the override, so HasOverride tells about the difference
// and not about whether SetEntry was called.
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
    // 88 entries have the indices 0 to 87, so 88 is the first one outside; GetEntry refuses a
    // negative index in the same way.
    EXPECT_THROW(z.SetEntry(88, {"x", 2}), std::out_of_range);
    EXPECT_THROW(z.GetEntry(-1), std::out_of_range);
    tCurrencies c(QX_Italian);
    EXPECT_EQ(c.GetEntry(0).Name, "eur0_it");
}

}  // namespace
}  // namespace tavrix::runtime
