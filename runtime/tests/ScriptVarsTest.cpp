// Variable lists: levels, name classes, the extended list's aliases and computed variables.
#include <chrono>
#include <thread>

#include "ScriptFixture.h"
#include "ScriptState.h"
#include "TestSupport.h"
#include "tavrix/platform/Clock.h"

namespace tavrix::runtime::test {
namespace {

using namespace std::chrono_literals;

TEST(VarListTest, LevelsAndTheExactLevelSuffix) {
    tVarList list;
    ASSERT_NE(list.NewVar("x", 0, false), nullptr);
    ASSERT_NE(list.NewVar("X", 2, false), nullptr);  // same name, another level
    EXPECT_EQ(list.NewVar("x", 2, false), nullptr);  // same level: refused
    // The variable at the higher level hides the one at level 0, although both match: names
    // compare without regard to case.
    EXPECT_EQ(list.FindVar("x")->Level, 2);

    bool isConst = false;
    EXPECT_EQ(list.GetVar("x\\N", 0, isConst)->Level, 0);
    // With the \N suffix, written in either case, a match counts only at exactly the given level.
    // The entries at 0 and 2 are therefore passed over and GetVar creates a variable at level 1.
    tVar* middle = list.GetVar("x\\n", 1, isConst);  // none at level 1: a third one
    ASSERT_NE(middle, nullptr);
    EXPECT_EQ(middle->Level, 1);
    ASSERT_EQ(list.Count(), 3);
    // The list is ordered by falling level, not by creation, which was 0, 2, 1. A front-to-back
    // search thus meets the highest level first.
    EXPECT_EQ(list.Items(0).Level, 2);
    EXPECT_EQ(list.Items(1).Level, 1);
    EXPECT_EQ(list.Items(2).Level, 0);
    EXPECT_EQ(list.GetVar("x", 5, isConst)->Level, 2);  // without the suffix: any level
}

TEST(VarListTest, ConstFlagIsInputAndOutput) {
    tVarList list;
    bool isConst = true;
    tVar* v = list.GetVar("Limit", 0, isConst);
    EXPECT_TRUE(v->IsConst);
    // Cleared so that the true read back below can come only from the variable found. The flag
    // sets constness when GetVar creates the variable and reports it when the variable already
    // exists.
    isConst = false;
    EXPECT_EQ(list.GetVar("LIMIT", 0, isConst), v);
    EXPECT_TRUE(isConst);
}

TEST(VarListTest, NameClasses) {
    // Expected answers for one name. A trailing $ makes a string, a trailing ! a list, and no sign
    // an integer; a \N or \n suffix after the sign leaves the class unchanged. Only IsListVarName
    // refuses the suffix, and a sign needs a name in front of it.
    struct Row {
        const char* name;
        bool intRef, strRef, listRef, listName;
    } rows[] = {
        {"abc", true, false, false, false},     {"_a1", true, false, false, false},
        {"1abc", false, false, false, false},   {"a$", false, true, false, false},
        {"a!", false, false, true, true},       {"a!\\N", false, false, true, false},
        {"a$\\n", false, true, false, false},   {"a\\N", true, false, false, false},
        {"$", false, false, false, false},      {"a b", false, false, false, false},
        {"\xE4x", false, false, false, false},  {"", false, false, false, false},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(IsIntVarRef(r.name), r.intRef) << r.name;
        EXPECT_EQ(IsStrVarRef(r.name), r.strRef) << r.name;
        EXPECT_EQ(IsListVarRef(r.name), r.listRef) << r.name;
        EXPECT_EQ(IsListVarName(r.name), r.listName) << r.name;
    }
    tVarList list;
    bool isConst = false;
    EXPECT_EQ(list.GetVar("lst!", 2, isConst), nullptr);  // a plain list makes no lists
    EXPECT_EQ(list.Count(), 0);
    EXPECT_NE(dynamic_cast<tStrVar*>(list.GetVar("s$", 2, isConst)), nullptr);
}

TEST(VarListTest, NamesLongerThanFortyAreRefused) {
    tVarList list;
    bool isConst = false;
    const std::string forty(40, 'a'), fortyOne(41, 'a');
    EXPECT_NE(list.GetVar(forty, 0, isConst), nullptr);
    // One character over the limit of 40, GetVar returns null instead of creating or shortening,
    // so callers with names of unknown length must check the result.
    EXPECT_EQ(list.GetVar(fortyOne, 0, isConst), nullptr);
    EXPECT_EQ(list.GetVar(fortyOne, 0, isConst), nullptr);
    EXPECT_EQ(list.FindVar(fortyOne), nullptr);
    EXPECT_EQ(list.Count(), 1);  // no variable per access
}

class VarListExtTest : public ::testing::Test {
protected:
    VarListExtTest() : clock(LocalTime(2024, 3, 5, 14, 30, 7)), vars(clock) {}
    tVar* Var(const std::string& name, int level = 0) {
        bool c = false;
        return vars.GetVar(name, level, c);
    }
    // Must stay declared before vars: members are constructed in declaration order, and vars is
    // built from this clock and goes on reading it.
    platform::ManualClock clock;
    tVarListExt vars;
};

TEST_F(VarListExtTest, AliasesAreNeverVariablesOfTheirOwn) {
    tVar* error = Var("Fehler");  // created under the system variable's name
    EXPECT_EQ(error->Name, "QX_Error");
    EXPECT_EQ(vars.FindVar("Error"), error);
    EXPECT_EQ(vars.FindVar("FEHLER"), error);
    EXPECT_EQ(Var("LineAktiv")->Name, "QX_LineActive");
    EXPECT_EQ(vars.NewVar("Deutsch", 0, true)->Name, "QX_German");
    // Fehler, LineAktiv and Deutsch led to three variables under their QX_ names. The alias is
    // resolved before the list is searched, so the lookups by Error and FEHLER hit the first one.
    EXPECT_EQ(vars.Count(), 3);
    EXPECT_EQ(tVarListExt::AliasList().size(), 59u);
    EXPECT_EQ(tVarListExt::ResolveAlias("zeit$"), "QX_Time$");
}

TEST_F(VarListExtTest, ComputedVariablesFollowTheClock) {
    tVar* time = Var("QX_Time$");
    tVar* date = Var("Datum$");
    EXPECT_EQ(AsStrVar(vars.FindVar("Zeit$"))->Value, "143007");
    EXPECT_EQ(AsStrVar(vars.FindVar("QX_Date$"))->Value, "20240305");
    clock.advance(1s);
    EXPECT_EQ(vars.FindVar("qx_time$"), time);
    EXPECT_EQ(AsStrVar(time)->Value, "143008");
    EXPECT_EQ(AsStrVar(date)->Value, "20240305");

    // The expected value counts milliseconds from the clock's epoch and adds a fixed offset. The
    // sum has 14 digits, so Value must be wider than 32 bits.
    const auto systemMs = std::chrono::duration_cast<std::chrono::milliseconds>(clock.utcNow().time_since_epoch()).count();
    Var("QX_SystemTime");
    EXPECT_EQ(AsIntVar(vars.FindVar("QX_SystemTime"))->Value, systemMs + 11644473600000LL);
}

TEST_F(VarListExtTest, DurationsCountWholeDays) {
    for (const char* name : {"QX_Duration", "QX_UpTime", "QX_OnlineTime", "QX_LinesUsed",
                             "QX_LocalStarts", "QX_GlobalStarts", "QX_LineActive"})
        Var(name);
    // Unset references (a list loaded from a variable file) read 0.
    for (const char* name : {"Dauer", "QX_UpTime", "QX_OnlineTime", "LinesUsed", "QX_LocalStarts", "QX_GlobalStarts"})
        EXPECT_EQ(AsIntVar(vars.FindVar(name))->Value, 0) << name;

    // The list is given pointers to these locals, so they must outlive the lookups below.
    // ProgramStart and LineActive are set by value instead.
    const auto callStart = clock.utcNow();
    const std::chrono::milliseconds online = 50h + 1500ms;
    const int32_t used = 3, globalStarts = 40, localStarts = 7;
    vars.CallStart = &callStart;
    vars.ProgramStart = clock.utcNow() - 72h;
    vars.OnlineTime = &online;
    vars.LinesUsed = &used;
    vars.GlobalStarts = &globalStarts;
    vars.LocalStarts = &localStarts;
    vars.LineActive = 1;
    clock.advance(25h + 2s);
    // Whole seconds, with no wrap at a day: 25 h 2 s gives 90002. UpTime adds the 72 h before the
    // test's start, giving 349202, while OnlineTime drops the half second of 50 h 1.5 s and
    // ignores the clock's advance, giving 180001.
    EXPECT_EQ(AsIntVar(vars.FindVar("Duration"))->Value, 25 * 3600 + 2);
    EXPECT_EQ(AsIntVar(vars.FindVar("QX_UpTime"))->Value, 97 * 3600 + 2);
    EXPECT_EQ(AsIntVar(vars.FindVar("QX_OnlineTime"))->Value, 50 * 3600 + 1);
    EXPECT_EQ(AsIntVar(vars.FindVar("QX_LinesUsed"))->Value, 3);
    EXPECT_EQ(AsIntVar(vars.FindVar("QX_GlobalStarts"))->Value, 40);
    EXPECT_EQ(AsIntVar(vars.FindVar("QX_LocalStarts"))->Value, 7);
    EXPECT_EQ(AsIntVar(vars.FindVar("LineActive"))->Value, 1);
}

// A worker's copy keeps what the call had when it was taken: the line's later values (the next
// caller's number) and the numbers its computed variables read never reach it.
TEST_F(VarListExtTest, ASnapshotKeepsTheValuesOfItsTime) {
    ASSERT_TRUE(AsStrVar(Var("QX_CallingNum$"))->Value.Set("0301111"));
    AsIntVar(Var("Count", 1))->Value = 5;
    bool isConst = true;
    vars.GetVar("Limit", 0, isConst);
    ASSERT_TRUE(AsListVar(Var("lst!"))->Value.Assign({"a", "b"}));
    Var("QX_Duration");
    Var("QX_LinesUsed");
    auto callStart = clock.utcNow();
    int32_t used = 2;
    vars.CallStart = &callStart;
    vars.LinesUsed = &used;

    const std::unique_ptr<tVarListExt> copy = vars.Snapshot();
    ASSERT_TRUE(AsStrVar(vars.FindVar("QX_CallingNum$"))->Value.Set("0302222"));
    AsIntVar(vars.FindVar("Count"))->Value = 6;
    AsListVar(vars.FindVar("lst!"))->Value.Clear();
    // Overwrites the variables the list points to. If the copy still read through those pointers,
    // its duration would start an hour later and its LinesUsed would be 9.
    callStart = clock.utcNow() + 1h;
    used = 9;
    clock.advance(10s);

    EXPECT_EQ(AsStrVar(copy->FindVar("Anrufer$"))->Value, "0301111");
    EXPECT_EQ(copy->FindVar("count")->Level, 1);
    EXPECT_EQ(AsIntVar(copy->FindVar("count"))->Value, 5);
    EXPECT_TRUE(copy->FindVar("Limit")->IsConst);
    EXPECT_EQ(AsListVar(copy->FindVar("lst!"))->Value, (std::vector<std::string>{"a", "b"}));
    // The start is frozen but the clock is not: the copy measures from the old callStart to the
    // advanced clock, which is 10 s.
    EXPECT_EQ(AsIntVar(copy->FindVar("QX_Duration"))->Value, 10);
    EXPECT_EQ(AsIntVar(copy->FindVar("QX_LinesUsed"))->Value, 2);
    EXPECT_EQ(copy->Count(), vars.Count());
}

TEST_F(VarListExtTest, ListVariables) {
    tVar* lst = Var("lst!", 2);
    ASSERT_NE(AsListVar(lst), nullptr);
    EXPECT_TRUE(AsListVar(lst)->Value.empty());
    bool c = false;
    EXPECT_EQ(vars.GetVar("other!\\N", 2, c), nullptr);  // never created with the suffix
    EXPECT_EQ(vars.GetVar("lst!\\N", 2, c), lst);
    EXPECT_EQ(vars.NewVar("lst!", 2, false), nullptr);
    EXPECT_NE(vars.NewVar("lst!", 3, false), nullptr);
    EXPECT_EQ(vars.FindVar("LST!")->Level, 3);
}

}  // namespace
}  // namespace tavrix::runtime::test

namespace tavrix::runtime::test {
namespace {

// Evaluations hold the one script-state lock: a function running inside one sees it held,
// and no other thread can take it meanwhile.
TEST(ScriptStateTest, EvaluationsHoldTheLock) {
    BuildFunctionTable();
    bool heldInside = false, otherThreadGotIt = true;
    SetLinesRunningProvider([&](int32_t) {
        heldInside = ScriptStateHeldByThisThread();
        // A second thread is needed because the lock nests within one thread. It uses try_lock,
        // since a blocking lock would wait for the evaluation while the evaluation waits in join.
        std::thread other([&] {
            otherThreadGotIt = ScriptStateMutex().try_lock();
            if (otherThreadGotIt) ScriptStateMutex().unlock();
        });
        other.join();
        return 1;
    });
    tVarListExt vars;
    int err = 0;
    EXPECT_FALSE(ScriptStateHeldByThisThread());
    {
        ScriptStateLock outer;  // a caller doing read-modify-write nests safely
        EXPECT_EQ(EvalIntExpression("LinesRunning(1)", &vars, FunctionList, err, false), 1);
        EXPECT_TRUE(ScriptStateHeldByThisThread());
    }
    EXPECT_FALSE(ScriptStateHeldByThisThread());
    EXPECT_TRUE(heldInside);
    EXPECT_FALSE(otherThreadGotIt);
    // The provider captures locals by reference, so it must be gone before they go out of scope.
    SetLinesRunningProvider(nullptr);
}

// Workers and the engine share global variables; with the lock around each access, concurrent
// creation and evaluation keep the list whole.
TEST(ScriptStateTest, ConcurrentUseOfASharedList) {
    BuildFunctionTable();
    tVarListExt globals;
    auto worker = [&](int id) {
        for (int i = 0; i < 2000; ++i) {
            // Covers lookup, evaluation and store as one step, with the evaluation nesting its own
            // hold. It is taken anew in each round, which lets the three threads interleave.
            ScriptStateLock lock;
            bool c = false;
            tIntVar* v = AsIntVar(globals.GetVar("v" + std::to_string(id) + "_" + std::to_string(i % 50), 1, c));
            int err = 0;
            v->Value = EvalIntExpression("v" + std::to_string(id) + "_" + std::to_string(i % 50) + " + 1",
                                         &globals, FunctionList, err, false);
        }
    };
    std::thread a(worker, 1), b(worker, 2);
    worker(3);
    a.join();
    b.join();
    // Three workers times 50 names (i % 50) gives 150 variables. Each name comes up 2000 / 50 = 40
    // times and starts from 0, so v2_7 ends at 40; a lost update would leave it lower.
    EXPECT_EQ(globals.Count(), 150);
    EXPECT_EQ(AsIntVar(globals.FindVar("v2_7"))->Value, 40);
}

}  // namespace
}  // namespace tavrix::runtime::test
