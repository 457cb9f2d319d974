// Every function and every writer of variables at and past the bounds of values and of the work
// of one evaluation: what a project may do still works, what it may not is error 13 with words
// that say which value and where, and no function does more work than the budget allows.
#include <algorithm>
#include <random>
#include <thread>

#include "EngineLoop.h"
#include "OffloadedEvaluation.h"
#include "ScriptState.h"
#include "ScriptFixture.h"
#include "Txparse.h"
#include "txQueues.h"

namespace tavrix::runtime::test {
namespace {

constexpr size_t kFiveMb = 5'000'000;

class BoundsTest : public ScriptTest {
protected:
    BoundsTest() {
        SetStr("Full$", std::string(MaxStringBytes, 'a'));
        SetStr("Half$", std::string(MaxStringBytes / 2, 'a'));
        SetStr("Five$", std::string(kFiveMb, 'a') + "Ende");
        // Every alignment of a plain search matches all of it but its first byte.
        SetStr("Needle$", "b" + std::string(4095, 'a'));
        std::vector<std::string> items;
        for (int i = 0; i < 100000; ++i) items.push_back("item" + std::to_string(i) + "=" + std::to_string(i % 97));
        EXPECT_TRUE(List("Big!").Assign(std::move(items)));
    }

    // One evaluation on a thread an engine loop runs on, where the engine's budget applies.
    template <class F>
    void OnEngine(F&& f) {
        std::thread([&] {
            EngineLoop loop;
            loop.AttachToCurrentThread();
            f();
        }).join();
    }
};

struct Row {
    const char* expr;
    bool isInt;
    int err;           // 0: done
    int64_t value;     // the integer, or the text's length
    const char* says;  // part of the refusal (err 13)
};

// A search runs window by window over a long text: a match across a window's edge, or a
// needle longer than a window, is found where it is, and every match of a replacement is.
TEST_F(BoundsTest, MatchesAcrossTheSearchWindowsAreFound) {
    const std::string longNeedle = "b" + std::string(70'000, 'c');
    struct Case {
        std::string needle;
        size_t at;
    };
    const std::vector<Case> cases = {{"xyz", 0},      {"xyz", 65'533}, {"xyz", 65'534}, {"xyz", 65'535},
                                     {"xyz", 65'536}, {"xyz", 131'069}, {"xyz", 131'070}, {"xyz", 299'997},
                                     {longNeedle, 65'000}, {longNeedle, 200'000}};
    std::string all(300'000, 'a');
    for (const Case& c : cases) {
        std::string text(300'000, 'a');
        text.replace(c.at, c.needle.size(), c.needle);
        if (c.needle == "xyz") all.replace(c.at, 3, "xyz");
        SetStr("T$", text);
        SetStr("N$", c.needle);
        int err = 0;
        EXPECT_EQ(EvalIntExpression("pos(N$, T$)", &vars, FunctionList, err, false), static_cast<int64_t>(c.at) + 1)
            << c.needle.size() << " bytes at " << c.at;
        EXPECT_EQ(err, 0);
    }
    SetStr("A$", all);
    int64_t matches = 0;  // the cases overlap: counted on the text as it came out
    for (size_t at = all.find("xyz"); at != std::string::npos; at = all.find("xyz", at + 3)) ++matches;
    ASSERT_GE(matches, 4);
    int err = 0;
    // Each match two bytes longer replaced.
    EXPECT_EQ(EvalIntExpression("Length(replaceall(A$, \"XYZ\", \"12345\"))", &vars, FunctionList, err, false),
              300'000 + matches * 2);
    EXPECT_EQ(err, 0);
}

// At the bounds on a worker's budget (the test thread is no engine thread).
TEST_F(BoundsTest, EveryFunctionAtAndPastItsBound) {
    const Row rows[] = {
        // Texts: the bound itself is a value; one byte more is refused where it is made.
        {"Length(Full$)", true, 0, int64_t{1} << 24, ""},
        {"Full$ & \"x\"", false, 13, 0, "Text von 16777217 Bytes (h\xf6" "chstens 16777216) in Operator &"},
        {"Half$ & Half$", false, 0, int64_t{1} << 24, ""},
        {"rep(\"ab\", 8388608)", false, 0, int64_t{1} << 24, ""},
        {"rep(\"ab\", 8388609)", false, 6, 0, ""},  // its own refusal, as before
        {"replaceall(Half$, \"a\", \"bbb\")", false, 13, 0, "replaceall()"},
        {"parsestr(\"Full$ & Full$\")", false, 13, 0, "Text von 33554432 Bytes (h\xf6" "chstens 16777216) in Operator &"},
        // Searches: a 5 MB text is searched; so is the largest text with the worst needle.
        {"pos(\"Ende\", Five$)", true, 0, int64_t{kFiveMb} + 1, ""},
        {"pos(Needle$, Full$)", true, 0, 0, ""},
        {"pos(\"b\", Full$) + pos(\"b\", Full$) + pos(\"b\", Full$)", true, 0, 0, ""},
        {"Length(replaceall(Five$, \"ENDE\", \"Schluss\"))", true, 0, int64_t{kFiveMb} + 7, ""},
        {"replaceone(Full$, Needle$, \"x\")", false, 0, int64_t{1} << 24, ""},
        {"Length(upper(Five$))", true, 0, int64_t{kFiveMb} + 4, ""},
        {"encodeutf8(Full$)", false, 13, 0, "encodeutf8()"},
        // Lists of 100,000 items are searched, looked up and sorted.
        {"listpos(Big!, \"item99999\", 0)", true, 0, (int64_t{1} << 32) + 99999, ""},
        {"listvalue(Big!, \"ITEM99998\")", false, 0, 2, ""},
        {"listsort(Big!, 2)", true, 0, 100000, ""},
        {"Length(asrreplace(\"item1 und item2\",Big!))", true, 0, 7, ""},
    };
    for (const Row& r : rows) {
        int err = 0;
        int64_t value = 0;
        if (r.isInt) {
            value = Int(r.expr, err);
        } else {
            const std::string s = Str(r.expr, err);
            value = static_cast<int64_t>(s.size());
        }
        EXPECT_EQ(err, r.err) << r.expr << ": " << LastRefusal();
        EXPECT_EQ(value, r.value) << r.expr;
        if (r.err == 13) {
            EXPECT_NE(LastRefusal().find(r.says), std::string::npos) << r.expr << ": " << LastRefusal();
        } else {
            EXPECT_EQ(LastRefusal(), "") << r.expr;
        }
    }
    EXPECT_EQ(List("Big!").Get().front(), "item9=9");  // sorted downwards: "=" comes after the digits
}

// A list grown in place by the functions stops at its bounds and keeps what it held.
TEST_F(BoundsTest, ListsGrownInPlaceStopAtTheirBounds) {
    int err = 0;
    List("L!");
    // Eight texts of 8 MiB fill a list's 64 MiB; the ninth is refused.
    int inserted = 0;
    for (; inserted < 9; ++inserted) {
        Int("listinsert(L!, 0, Half$)", err);
        if (err != 0) break;
    }
    EXPECT_EQ(inserted, 8);
    EXPECT_EQ(err, 13);
    EXPECT_NE(LastRefusal().find("Liste mit 9 Eintr\xe4gen, 75497472 Bytes"), std::string::npos) << LastRefusal();
    EXPECT_NE(LastRefusal().find("listinsert() in L!"), std::string::npos) << LastRefusal();
    EXPECT_EQ(List("L!").size(), 8u);
    // Changing an item to a longer one is refused the same way; to a shorter one it is done.
    Str("listchange(L!, 0, Half$ & \"x\")", err);
    EXPECT_EQ(err, 13);
    EXPECT_NE(LastRefusal().find("listchange() in L!"), std::string::npos) << LastRefusal();
    EXPECT_EQ(List("L!")[0].size(), MaxStringBytes / 2);
    EXPECT_EQ(Str("listchange(L!, 0, \"kurz\")", err).size(), MaxStringBytes / 2);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(List("L!").Bytes(), 7 * (MaxStringBytes / 2) + 4);
    // A list at its item bound takes no item more.
    std::vector<std::string> many(MaxListItems, "x");
    EXPECT_TRUE(List("M!").Assign(std::move(many)));
    EXPECT_EQ(Int("listinsert(M!, 0, \"y\")", err), 0);
    EXPECT_EQ(err, 13);
    EXPECT_EQ(List("M!").size(), MaxListItems);
    EXPECT_EQ(Str("listremove(M!, 0)", err), "x");
    EXPECT_EQ(Int("listinsert(M!, 0, \"y\")", err), static_cast<int64_t>(MaxListItems));
}

// Values made outside the evaluator (elements, outside requests, files) pass the same bounds.
TEST_F(BoundsTest, WritesOfVariablesAtAndPastTheBounds) {
    bool c = false;
    tStrVar& text = *AsStrVar(vars.GetVar("T$", 2, c));
    tStrLstVar& list = *AsListVar(vars.GetVar("L!", 2, c));
    EXPECT_EQ(WriteText(text, std::string(MaxStringBytes, 'x'), "Datei"), "");
    EXPECT_EQ(text.Value.size(), MaxStringBytes);
    const std::string refused = WriteText(text, std::string(MaxStringBytes + 1, 'y'), "Datei");
    EXPECT_EQ(refused, "Wert zu gro\xdf: Text von 16777217 Bytes (h\xf6" "chstens 16777216) in Variable T$ (Datei)");
    EXPECT_EQ(text.Value.Str(), std::string(MaxStringBytes, 'x'));  // kept
    EXPECT_EQ(WriteList(list, std::vector<std::string>(MaxListItems, "i"), "SQL"), "");
    EXPECT_NE(AppendToList(list, {"one more"}, "POP3").find("Liste mit 1048577 Eintr\xe4gen"), std::string::npos);
    EXPECT_NE(WriteList(list, std::vector<std::string>(MaxListItems + 1, "i"), "DLL").find("in Variable L! (DLL)"),
              std::string::npos);
    EXPECT_EQ(list.Value.size(), MaxListItems);
    // A list assignment copying a list past the bound.
    int err = 0;
    std::string detail;
    tScriptList& copy = List("C!");
    EXPECT_TRUE(copy.Append("first"));
    EvalStringListAssignment("L!", &vars, FunctionList, copy, err, false, {}, {}, detail);
    EXPECT_EQ(err, 13);
    EXPECT_NE(LastRefusal().find("Liste mit 1048577 Eintr\xe4gen"), std::string::npos) << LastRefusal();
    EXPECT_EQ(copy.size(), 1u);
}

// On the engine thread the budget is smaller: a text at its bound is still built and searched
// there, three searches of it in one evaluation are refused before they take long.
TEST_F(BoundsTest, TheEngineThreadHasTheSmallerBudget) {
    SetStr("Ten$", std::string(10'000'000, 'z'));
    // The conversions are charged what they cost: a byte beyond ASCII far more than a plain one.
    SetStr("Plain$", std::string(size_t{1} << 20, 'a'));
    SetStr("Euros$", std::string(size_t{1} << 20, '\x80'));
    SetStr("Utf8$", std::string(size_t{4} << 20, 'a'));
    struct EngineRow {
        const char* expr;
        int err;
        int64_t length;
    };
    const EngineRow rows[] = {
        {"Length(\"Anfang \" & Ten$)", 0, 10'000'007},
        {"Length(Five$ & Five$)", 0, 2 * (int64_t{kFiveMb} + 4)},
        {"pos(\"Ende\", Five$)", 0, int64_t{kFiveMb} + 1},
        {"listpos(Big!, \"item99999\", 0) # 4294967296", 0, 99999},
        {"Length(Half$ & Half$)", 0, int64_t{1} << 24},
        {"pos(\"b\", Full$)", 0, 0},
        {"pos(\"b\", Full$) + pos(\"b\", Full$) + pos(\"b\", Full$)", 13, 0},  // done on a worker
        {"Length(encodeutf8(Plain$))", 0, int64_t{1} << 20},
        {"Length(encodeutf8(Euros$))", 13, 0},
        {"Length(decodeutf8(Utf8$))", 13, 0},
    };
    for (const EngineRow& r : rows) {
        int err = 0;
        int64_t value = 0;
        std::string refusal;
        OnEngine([&] {
            value = EvalIntExpression(r.expr, &vars, FunctionList, err, false);
            refusal = LastRefusal();
        });
        EXPECT_EQ(err, r.err) << r.expr << ": " << refusal;
        EXPECT_EQ(value, r.length) << r.expr;
        if (r.err == 13) {
            EXPECT_NE(refusal.find("mehr als 100663296 Bytes Arbeit"), std::string::npos) << refusal;
        }
    }
    EXPECT_EQ(EvaluationWorkBound(), MaxEvaluationWork);
}

// The sort puts any items in byte order, whatever they share: beginnings longer than the eight
// bytes it reads at once, items that begin others, zero and high bytes, equal and empty items.
TEST_F(BoundsTest, SortsInByteOrderWhateverTheItemsShare) {
    std::mt19937 random(7);
    auto randomItems = [&](size_t n, const std::string& head, size_t tail, const std::string& alphabet) {
        std::vector<std::string> items;
        for (size_t i = 0; i < n; ++i) {
            std::string item = head.substr(0, random() % (head.size() + 1));
            const size_t length = random() % (tail + 1);
            for (size_t k = 0; k < length; ++k) item += alphabet[random() % alphabet.size()];
            items.push_back(std::move(item));
        }
        return items;
    };
    const std::string zeros("\0\0\1", 3);
    const std::vector<std::vector<std::string>> lists = {
        {},
        {"eins"},
        {"b", "a", "", "a", ""},
        {"abcdefgh", "abcdefg", "abcdefghi", "abcdefgh\0", "abcdefg\0", "abcdefgh"},
        {std::string("a\0", 2), "a", std::string("a\0\0\0\0\0\0\0\0", 9), std::string("a\0\0\0\0\0\0\0x", 9)},
        {"\xff", "\x01", "\x80z", "\x7f"},
        randomItems(3000, "gemeinsamer Anfang der Eintr\xe4ge ", 6, "ab"),
        randomItems(3000, "", 20, zeros),
        randomItems(3000, "0049301234", 3, "0123456789"),
    };
    for (const std::vector<std::string>& items : lists) {
        std::vector<std::string> up = items;
        std::sort(up.begin(), up.end());
        std::vector<std::string> down(up.rbegin(), up.rend());
        for (const auto& [order, want] : {std::pair{1, &up}, std::pair{2, &down}}) {
            ASSERT_TRUE(List("S!").Assign(items));
            int err = 0;
            EXPECT_EQ(Int("listsort(S!, " + std::to_string(order) + ")", err), static_cast<int64_t>(items.size()));
            EXPECT_EQ(err, 0);
            EXPECT_TRUE(List("S!") == *want) << items.size() << " items, order " << order;
        }
    }
}

// On the engine, what projects do with lists of 100,000 items and texts of 5 MB finishes with
// the right result: phone numbers of one city sorted, a word replaced in a long text.
TEST_F(BoundsTest, LargeListsAndTextsAreWorkedOnTheEngine) {
    std::mt19937 random(11);
    std::vector<std::string> numbers;
    for (int i = 0; i < 100000; ++i) numbers.push_back("004930" + std::to_string(10000000 + random() % 90000000));
    ASSERT_TRUE(List("Nummern!").Assign(numbers));
    std::string text, want;
    for (int i = 0; i < 73529; ++i) {
        text += "Dies ist die zeile Nummer " + std::to_string(i) + " mit Text\r\n";
        want += "Dies ist die Zeile Nummer " + std::to_string(i) + " mit Text\r\n";
    }
    while (text.size() < 5'000'000) text += "Schluss ohne das Wort\r\n", want += "Schluss ohne das Wort\r\n";
    SetStr("S$", text);
    int sortErr = -1, replaceErr = -1;
    int64_t sorted = 0;
    std::string replaced;
    OnEngine([&] {
        sortErr = 0;
        sorted = EvalIntExpression("listsort(Nummern!, 1)", &vars, FunctionList, sortErr, false);
        replaceErr = 0;
        EvalStrExpression("replaceall(S$, \"zeile\", \"Zeile\")", &vars, FunctionList, replaceErr, false, replaced);
    });
    EXPECT_EQ(sortErr, 0) << LastRefusal();
    EXPECT_EQ(sorted, 100000);
    std::sort(numbers.begin(), numbers.end());
    EXPECT_TRUE(List("Nummern!") == numbers);
    EXPECT_EQ(replaceErr, 0);
    EXPECT_TRUE(replaced == want) << replaced.size() << " bytes";
}

// On the engine an evaluation that outgrows its slice is given up while nothing it did can be
// seen, and runs again on a worker with copies of what it reads: the same value, the lists it
// changed put back once, every queue function done once. One that changed something first
// runs to its end where it is.
TEST_F(BoundsTest, AnEvaluationThatOutgrowsItsSliceGoesOnOffTheEngine) {
    SetInt("QX_Handle", 7);
    std::vector<std::string> items;
    for (size_t i = 0; i < MaxListItems; ++i) items.push_back(std::to_string(i * 7919 % MaxListItems));
    ASSERT_TRUE(List("All!").Assign(items));
    std::sort(items.begin(), items.end());
    struct Case {
        const char* expr;
        bool givenUp;
        int64_t value;
        int queued;  // callers in queue "w" afterwards (-1: no queue)
    };
    const Case cases[] = {
        {"listsort(All!, 1)", true, int64_t{1} << 20, -1},
        {"Length(Half$ & Half$)", true, int64_t{1} << 24, -1},
        {"Length(Half$ & Half$) + qxq_add(\"w\", 1)", true, int64_t{1} << 24, 1},  // first in the queue: 0
        {"qxq_add(\"w\", 1) + Length(Half$ & Half$)", false, int64_t{1} << 24, 1},
        {"pos(\"b\", Needle$)", false, 1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expr);
        {
            ScriptStateLock lock;
            (void)QueueCollection().Remove("w", 7);
        }
        int err = 0;
        int64_t value = 0;
        bool givenUp = false;
        OnEngine([&] {
            const tGiveUpAfterSlice mayGiveUp;
            value = EvalIntExpression(c.expr, &vars, FunctionList, err, false);
            givenUp = EvaluationGivenUp();
            EXPECT_EQ(LastRefusal(), "");
        });
        EXPECT_EQ(givenUp, c.givenUp);
        if (givenUp) {
            EXPECT_EQ(err, 13);
            tOffloadedEvaluation job(c.expr, true, &vars, FunctionList);
            std::thread([&] { job.Run(); }).join();
            OnEngine([&] {
                ScriptStateLock lock;
                EXPECT_TRUE(job.Apply(vars));
            });
            err = job.Err;
            value = job.IntValue;
        }
        EXPECT_EQ(err, 0);
        EXPECT_EQ(value, c.value);
        ScriptStateLock lock;
        EXPECT_EQ(QueueCollection().Count("w"), c.queued);
    }
    EXPECT_TRUE(List("All!") == items);
}

// A list copy that outgrows the slice leaves the list as it was and is made on a worker, on a
// copy of the list that then takes its place.
TEST_F(BoundsTest, AListCopyThatOutgrowsItsSliceIsMadeOffTheEngine) {
    std::vector<std::string> items;
    for (size_t i = 0; i < MaxListItems - 1; ++i) items.push_back(std::to_string(i));
    ASSERT_TRUE(List("All!").Assign(items));
    ASSERT_TRUE(List("K!").Assign({"first"}));
    int err = 0;
    std::string detail;
    bool givenUp = false;
    OnEngine([&] {
        const tGiveUpAfterSlice mayGiveUp;
        EvalStringListAssignment("All!", &vars, FunctionList, List("K!"), err, false, {}, {}, detail);
        givenUp = EvaluationGivenUp();
    });
    ASSERT_TRUE(givenUp);
    EXPECT_TRUE(List("K!") == std::vector<std::string>{"first"});
    tOffloadedEvaluation job("All!", tOffloadedEvaluation::tListTarget{"K!", {}, {}}, &vars, FunctionList);
    std::thread([&] { job.Run(); }).join();
    EXPECT_TRUE(job.Apply(vars));
    EXPECT_EQ(job.Err, 0);
    EXPECT_EQ(job.ListResult, ListAssignCopy);
    EXPECT_EQ(job.StrValue, std::to_string(MaxListItems - 1));
    items.insert(items.begin(), "first");
    EXPECT_TRUE(List("K!") == items);
}

// A list assignment to the list of its level exactly (a name with the level suffix) is made on
// the worker on a copy of that level's list, not of a deeper list of the same name.
TEST_F(BoundsTest, AListOfItsLevelIsCopiedFromThatLevel) {
    ASSERT_TRUE(List("All!").Assign({"a", "b"}));
    ASSERT_TRUE(List("K!").Assign({"outer"}));
    tStrLstVar* inner = AsListVar(vars.NewVar("K!", 3, false));
    ASSERT_NE(inner, nullptr);
    ASSERT_TRUE(inner->Value.Assign({"inner"}));
    tOffloadedEvaluation job("All!", tOffloadedEvaluation::tListTarget{"K!", {}, {}, 2}, &vars, FunctionList);
    std::thread([&] { job.Run(); }).join();
    {
        ScriptStateLock lock;
        EXPECT_TRUE(job.Apply(vars));
    }
    EXPECT_EQ(job.Err, 0);
    const tStrLstVar* outer = AsListVar(vars.FindVarOfLevel("K!", 2));
    ASSERT_NE(outer, nullptr);
    EXPECT_TRUE(outer->Value == std::vector<std::string>({"outer", "a", "b"}));
    EXPECT_TRUE(inner->Value == std::vector<std::string>({"inner"}));
}

// A list assignment to a list of another line (the event element's) is made on copies of the
// list and of what the expression reads, each taken from its own line; the list goes back to its
// line, unless that line changed it meanwhile.
TEST_F(BoundsTest, AListOfAnotherLineIsCopiedFromAndPutBackToThatLine) {
    ASSERT_TRUE(List("All!").Assign({"a", "b"}));
    tVarListExt other;
    bool c = false;
    tStrLstVar* k = AsListVar(other.GetVar("K!", 2, c));
    ASSERT_NE(k, nullptr);
    for (const bool changedMeanwhile : {false, true}) {
        SCOPED_TRACE(changedMeanwhile ? "changed meanwhile" : "as it was");
        ASSERT_TRUE(k->Value.Assign({"first"}));
        tOffloadedEvaluation job("All!", tOffloadedEvaluation::tListTarget{"K!", {}, {}, 2, &other}, &vars,
                                 FunctionList);
        std::thread([&] { job.Run(); }).join();
        ScriptStateLock lock;
        if (changedMeanwhile) {
            ASSERT_TRUE(k->Value.Append("meanwhile"));
        }
        EXPECT_EQ(job.Apply(vars), !changedMeanwhile);
        EXPECT_EQ(job.Err, 0);
        EXPECT_EQ(job.ListResult, ListAssignCopy);
        EXPECT_TRUE(k->Value == (changedMeanwhile ? std::vector<std::string>{"first", "meanwhile"}
                                                   : std::vector<std::string>{"first", "a", "b"}));
        EXPECT_EQ(vars.FindVar("K!"), nullptr);
        EXPECT_TRUE(List("All!") == std::vector<std::string>({"a", "b"}));
    }
}

// A list the worker changed that another line changed meanwhile is not put back over that
// change: the evaluation runs once more on what is there now. One that joined a queue cannot
// run again (it would join twice): its list is put back.
TEST_F(BoundsTest, AListChangedMeanwhileByAnotherLineIsNotLost) {
    SetInt("QX_Handle", 7);
    const auto changedMeanwhile = [&](const char* expr) {
        {
            ScriptStateLock lock;
            (void)QueueCollection().Remove("w", 7);
        }
        EXPECT_TRUE(List("G!").Assign({"c", "a"}));
        auto job = std::make_shared<tOffloadedEvaluation>(expr, true, &vars, FunctionList);
        std::thread([&] { job->Run(); }).join();
        ScriptStateLock lock;
        EXPECT_TRUE(List("G!").Insert(2, "b"));  // another line's step meanwhile
        return job;
    };
    const auto sorted = changedMeanwhile("listsort(G!, 1)");
    {
        ScriptStateLock lock;
        EXPECT_FALSE(sorted->Apply(vars));
    }
    EXPECT_TRUE(List("G!") == std::vector<std::string>({"c", "a", "b"}));
    const auto again = sorted->Again();
    std::thread([&] { again->Run(); }).join();
    {
        ScriptStateLock lock;
        EXPECT_TRUE(again->Apply(vars));
    }
    EXPECT_EQ(again->IntValue, 3);
    EXPECT_TRUE(List("G!") == std::vector<std::string>({"a", "b", "c"}));

    const auto queued = changedMeanwhile("listsort(G!, 1) + qxq_add(\"w\", 1)");
    ScriptStateLock lock;
    EXPECT_TRUE(queued->Apply(vars));
    EXPECT_EQ(QueueCollection().Count("w"), 1);
    EXPECT_TRUE(List("G!") == std::vector<std::string>({"a", "c"}));
}

// A worker's evaluation whose element stopped (the caller hung up) or went ends at its next
// charge, without a reason of its own, whether the stop came before it began or while it ran.
tOffloadedEvaluation* gStoppedJob = nullptr;
void StopJob(int&, tVarList*, const tFuncArg&, std::string& r) {
    gStoppedJob->Stop();
    r = "x";
}

TEST_F(BoundsTest, AWorkerEvaluationEndsAtItsNextChargeOnceItsElementStops) {
    auto table = MakeFunctionTable();
    ASSERT_TRUE(table->Add(tFuncObj::Str("stopnow", &StopJob, ArgStr)));
    std::vector<std::string> items;
    for (size_t i = 0; i < MaxListItems; ++i) items.push_back(std::to_string(i * 7919 % MaxListItems));
    ASSERT_TRUE(List("All!").Assign(items));
    struct Case {
        const char* expr;
        bool stopFirst;
        int err;
        int64_t value;
    };
    const Case cases[] = {
        {"Length(replaceall(Half$, \"a\", \"b\"))", false, 0, int64_t{1} << 23},
        {"Length(replaceall(Half$, \"a\", \"b\"))", true, 13, 0},
        {"Length(stopnow(\"\") & replaceall(Half$, \"a\", \"b\"))", false, 13, 0},
        {"Length(stopnow(\"\")) + listsort(All!, 1)", false, 13, 0},
        {"Length(stopnow(\"\")) + Length(Half$ & Half$)", false, 13, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expr);
        tOffloadedEvaluation job(c.expr, true, &vars, table.get());
        gStoppedJob = &job;
        if (c.stopFirst) job.Stop();
        std::thread([&] { job.Run(); }).join();
        EXPECT_EQ(job.Err, c.err);
        EXPECT_EQ(job.IntValue, c.value);
        EXPECT_EQ(job.Stopped(), c.err != 0);
        ForgetRefusal();
        EXPECT_TRUE(job.Apply(vars));
        EXPECT_EQ(LastRefusal(), "");
    }
    EXPECT_TRUE(List("All!") == items);  // the stopped sort put nothing back
}

// What a worker's evaluation is refused for is said on the engine that applies it; a worker
// whose line went, or runs another call, reads no variable of it (and stops in the second case).
TEST_F(BoundsTest, AWorkerSaysItsRefusalAndReadsNothingOnceItsLineWent) {
    tOffloadedEvaluation tooLong("Full$ & \"x\"", false, &vars, FunctionList);
    std::thread([&] { tooLong.Run(); }).join();
    EXPECT_EQ(tooLong.Err, 13);
    EXPECT_EQ(tooLong.StrValue, "");
    ForgetRefusal();
    EXPECT_TRUE(tooLong.Apply(vars));
    EXPECT_NE(LastRefusal().find("Text von 16777217 Bytes"), std::string::npos) << LastRefusal();
    tOffloadedEvaluation gone("Length(Half$)", true, &vars, FunctionList);
    gone.Detach();
    std::thread([&] { gone.Run(); }).join();
    EXPECT_EQ(gone.Err, 3);
    int reads = 0;
    tOffloadedEvaluation nextCall("Length(Half$) + Length(Needle$)", true, &vars, FunctionList);
    nextCall.OnlyWhile([&] { return ++reads == 1; });
    std::thread([&] { nextCall.Run(); }).join();
    EXPECT_NE(nextCall.Err, 0);
    EXPECT_EQ(nextCall.IntValue, 0);
    EXPECT_TRUE(nextCall.Stopped());
}

}  // namespace
}  // namespace tavrix::runtime::test
