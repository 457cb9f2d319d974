// The built-in functions: one table of cases over all 54 and the German aliases.
#include <cctype>
#include <utility>
#include <regex>
#include <set>
#include <string>

#include "ScriptFixture.h"
#include "txQueues.h"

namespace tavrix::runtime::test {
namespace {

// Supplies the variables that the expressions below refer to by name. GoogleTest builds a new
// object for each test, so list changes made in one test do not reach the next; the queues, the
// random seed and the line provider live outside the object and need their own care.
class FuncsTest : public ScriptTest {
protected:
    FuncsTest() {
        // Stored at level 0 as a constant, while a and l! sit at level 2: the vartype rows expect
        // 1 for this one and 2 for those.
        SetInt("QX_German", 1, 0, true);
        SetInt("a", 5);
        SetStr("x$", "Hallo");
        // Text that is itself an expression: parsestr(expr$) evaluates it to "ABC" & "Hallo", and
        // parseint(sum$) turns the next one into 7.
        SetStr("expr$", "upper(\"abc\") & x$");
        SetStr("sum$", "1+2*3");
        // The mixed case and the unsorted order matter: listvalue must find "B=2" under "b", and
        // the sort test needs items to move. EXPECT is used because a fatal ASSERT cannot stand in
        // a constructor.
        EXPECT_TRUE(List("l!").Assign({"B=2", "a=1", "xyz"}));
        EXPECT_TRUE(List("w!").Assign({"EINS=1", "drei=3"}));
        // Only the last item contains "b", at its second character. listpos packs both facts into
        // one number, the 1-based character position in the high 32 bits and the 0-based item
        // index in the low ones: 2 * 2^32 + 3 = 8589934595.
        EXPECT_TRUE(List("p!").Assign({"aaa", "xxx", "yyy", "zbz"}));
        SetLinesRunningProvider([](int32_t id) { return id == 7 ? 2 : 0; });
    }
    // The provider is installed through a free function and would outlive this object, so it is
    // taken out again for the tests that follow.
    ~FuncsTest() override { SetLinesRunningProvider(nullptr); }
};

// One row of a table: an expression, the helper to run it with, and the expected outcome.
// EveryFunction compares value only where err is 0, so in its error rows that cell has no effect.
struct Case {
    const char* expr;
    bool isInt;
    const char* value;  // decimal text for integer results
    int err;
};

// Rows share the fixture's variables and run from top to bottom, so a row that changed a list
// would alter the rows after it; changing functions have their own test. Bytes above 0x7F are
// written as hex escapes in Windows-1252, for example \xE4 for the a umlaut, which encodeutf8
// turns into the two bytes \xC3\xA4.
TEST_F(FuncsTest, EveryFunction) {
    // Several values sit on an edge. 3^39 still fits into 64 bits and so does (-2)^63, but 2^63
    // does not and gives error 6. Shift counts below 0 or above 63 yield 0. A date without a year
    // counts as 1970, so "0102" is 86400 seconds. 1 January 2010 was a Friday and belongs to week
    // 53 of 2009, hence "200953". IntToTimeStr drops whole days: 90061 - 86400 = 3661 seconds,
    // which is 01:01:01. ThisMinute ignores an incomplete minute part, so "083" is 8 * 60 = 480.
    const Case cases[] = {
        // 1 asrreplace
        {"asrreplace(\"  eins  zwei drei \",w!)", false, "1 zwei 3", 0},
        {"asrreplace(\"eins\",x$)", false, "", 11},
        {"asrreplace(\"eins\",none!)", false, "", 3},
        {"asrreplace(\"eins\", w!)", false, "", 3},  // a list name is taken as written
        // 3 addslash, 8 removeslash
        {"addslash(\"c:\\x\")", false, "c:\\x\\", 0},
        {"addslash(\"c:\\x\\\")", false, "c:\\x\\", 0},
        {"addslash(\"\")", false, "\\", 0},
        {"removeslash(\"c:\\x\\\")", false, "c:\\x", 0},
        {"removeslash(\"c:\\x\")", false, "c:\\x", 0},
        // 4 encodeutf8, 5 decodeutf8
        {"encodeutf8(\"\xE4\x80\")", false, "\xC3\xA4\xE2\x82\xAC", 0},
        {"decodeutf8(\"\xC3\xA4\xE2\x82\xAC\")", false, "\xE4\x80", 0},
        {"decodeutf8(\"\xC3\")", false, "", 0},
        {"decodeutf8(\"\xE4\xB8\x80\")", false, "?", 0},  // not in the code page
        // 6 replaceone, 7 replaceall (case ignored, Windows-1252 letters too)
        {"replaceone(\"aXbxc\", \"x\", \"-\")", false, "a-bxc", 0},
        {"replaceall(\"aXbxc\", \"x\", \"-\")", false, "a-b-c", 0},
        {"replaceall(\"\xE4x\xC4\", \"\xC4\", \"ae\")", false, "aexae", 0},
        {"replaceall(\"abc\", \"\", \"-\")", false, "abc", 0},
        // 9 power
        {"power(2, 10)", true, "1024", 0},
        {"power(3, 3)", true, "27", 0},
        {"power(2, -1)", true, "0", 0},
        {"power(0, 0)", true, "1", 0},
        {"power(3, 39)", true, "4052555153018976267", 0},
        {"power(0-2, 63)", true, "-9223372036854775808", 0},
        {"power(2, 63)", true, "", 6},
        {"power(0, -1)", true, "", 6},
        // 10 min, 11 max
        {"min(3, -2)", true, "-2", 0},
        {"max(3, -2)", true, "3", 0},
        // 12 pos
        {"pos(\"l\", x$)", true, "3", 0},
        {"pos(\"L\", x$)", true, "0", 0},
        {"pos(\"\", x$)", true, "0", 0},
        // 13 rep
        {"rep(\"ab\", 3)", false, "ababab", 0},
        {"rep(\"ab\", 0)", false, "", 0},
        {"rep(\"ab\", 100000000)", false, "", 6},
        // 14 ran
        {"ran(0)", true, "", 5},
        // 15 parsestr, 16 parseint (they reset, then report the inner error)
        {"parsestr(expr$)", false, "ABCHallo", 0},
        {"parsestr(missing$)", false, "", 4},
        {"parseint(sum$)", true, "7", 0},
        {"parseint(\"1/0\")", true, "", 5},
        // 17 Weekday, 18 WeekDayStr, 19 MonthStr and their German names
        {"Weekday(\"20240101\")", true, "2", 0},
        {"Wochentag(\"20240101\")", true, "2", 0},
        {"WOCHENTAG(\"20240107\")", true, "1", 0},
        {"Weekday(\"20240230\")", true, "-1", 0},
        {"Weekday(\"abcd\")", true, "-1", 0},
        {"WeekDayStr(\"20240101\")", false, "Montag", 0},
        {"WochentagStr(\"20240106\")", false, "Samstag", 0},
        {"WeekDayStr(\"2024\")", false, "", 0},
        {"MonthStr(\"20240301\")", false, "M\xE4rz", 0},
        {"MonatStr(\"20241201\")", false, "Dezember", 0},
        {"MonthStr(\"20241301\")", false, "", 0},
        // 20 Length, 22 IsNumeric, 26 Ascii, 28 upper, 29 lower, 54 char
        {"Length(x$)", true, "5", 0},
        {"IsNumeric(\"0123\")", true, "1", 0},
        {"IsNumeric(\"\")", true, "1", 0},
        {"IsNumeric(\"1a\")", true, "0", 0},
        {"Ascii(321)", false, "A", 0},
        {"upper(\"a\xE4z\")", false, "A\xE4Z", 0},
        {"lower(\"A\xC4Z\")", false, "a\xC4z", 0},
        {"char(\"A\")", true, "65", 0},
        {"char(\"\xFF\")", true, "255", 0},
        {"char(\"\")", true, "0", 0},
        {"char(missing$)", true, "0", 0},  // resets its argument's error
        // 21 DateStrToInt, 23 TimeStrToInt, 24 IntToDateStr, 25 IntToTimeStr
        {"DateStrToInt(\"19700102\")", true, "86400", 0},
        {"DateStrToInt(\"0102\")", true, "86400", 0},
        {"DateStrToInt(\"197001\")", true, "0", 0},
        {"DateStrToInt(\"20240230\")", true, "0", 0},
        {"TimeStrToInt(\"0130\")", true, "5400", 0},
        {"TimeStrToInt(\"013001\")", true, "5401", 0},
        {"TimeStrToInt(\"2460\")", true, "0", 0},
        {"TimeStrToInt(\"01300\")", true, "0", 0},
        {"IntToDateStr(86400)", false, "19700102", 0},
        {"IntToDateStr(0-1)", false, "19691231", 0},
        {"IntToDateStr(9223372036854775807)", false, "", 0},
        {"IntToTimeStr(90061)", false, "010101", 0},
        // 27 CalendarWeek
        {"CalendarWeek(\"20100101\")", false, "200953", 0},
        {"CalendarWeek(\"20240101\")", false, "202401", 0},
        {"CalendarWeek(\"0105\")", false, "197002", 0},
        {"CalendarWeek(\"2024010\")", false, "", 0},
        // 30 abs, 31 sgn
        {"abs(0-5)", true, "5", 0},
        {"abs(-9223372036854775808)", true, "-9223372036854775808", 0},
        {"sgn(0-5)", true, "-1", 0},
        {"sgn(0)", true, "0", 0},
        // 32 vartype
        {"vartype(QX_German)", true, "1", 0},
        {"vartype(Deutsch)", true, "1", 0},
        {"vartype(a)", true, "2", 0},
        {"vartype(l!)", true, "2", 0},
        {"vartype(nothing)", true, "0", 0},
        // 33..40 lists
        {"listcount(l!)", true, "3", 0},
        {"listcount(x$)", true, "0", 11},
        {"listcount(none!)", true, "0", 3},
        {"listcount( l!)", true, "0", 3},  // the name is taken as written
        {"listitem(l!, 1)", false, "a=1", 0},
        {"listitem(l!, -1)", false, "", 12},
        {"listitem(l!, 3)", false, "", 12},
        {"listvalue(l!, \"b\")", false, "2", 0},
        {"listvalue(l!, \"c\")", false, "", 0},
        {"listpos(p!, \"b\", 0)", true, "8589934595", 0},
        {"listpos(p!, \"b\", -5)", true, "8589934595", 0},
        {"listpos(p!, \"q\", 0)", true, "0", 0},
        {"listpos(p!, \"a\", 1)", true, "0", 0},
        // 41 shl, 42 shr
        {"shl(1, 63)", true, "-9223372036854775808", 0},
        {"shl(1, 64)", true, "0", 0},
        {"shl(1, 0-1)", true, "0", 0},
        {"shl(1, 300)", true, "0", 0},
        {"shr(-1, 63)", true, "1", 0},
        {"shr(-1, 64)", true, "0", 0},
        {"shr(-1, 0-1)", true, "0", 0},
        // 43 FormatDateTime ("nn" minutes, "mm" months)
        {"FormatDateTime(\"dd.mm.yyyy hh:nn:ss\", \"20240305143007\")", false, "05.03.2024 14:30:07", 0},
        {"FormatDateTime(\"dddd, d. mmmm yy\", \"20240305143007\")", false, "Dienstag, 5. M\xE4rz 24", 0},
        {"FormatDateTime(\"ddd mmm m/d h:n:s\", \"20240305090807\")", false, "Di M\xE4r 3.5 9:8:7", 0},
        {"FormatDateTime(\"hh:mm\", \"20240305143007\")", false, "14:03", 0},
        {"FormatDateTime(\"'dd' dd\", \"20240305143007\")", false, "dd 05", 0},
        {"FormatDateTime(\"ddddd t\", \"20240305143007\")", false, "05.03.2024 14:30", 0},
        {"FormatDateTime(\"yyy hhh\", \"20240305143007\")", false, "2024 14", 0},
        {"FormatDateTime(\"hh:nn am/pm\", \"20240305143007\")", false, "02:30 pm", 0},
        {"FormatDateTime(\"dddddd\", \"20240305143007\")", false, "Dienstag, 5. M\xE4rz 2024", 0},
        {"FormatDateTime(\"dd\", \"20240230143007\")", false, "", 0},
        {"FormatDateTime(\"dd\", \"202403051430\")", false, "", 0},
        // 44 LinesRunning
        {"LinesRunning(7)", true, "2", 0},
        {"LinesRunning(8)", true, "0", 0},
        // 45 ThisMinute, 46 ThisSecond
        {"ThisMinute(\"0830\")", true, "510", 0},
        {"ThisMinute(\"083\")", true, "480", 0},
        {"ThisMinute(\"8\")", true, "0", 6},
        {"ThisMinute(\"ab30\")", true, "0", 6},
        {"ThisSecond(\"083015\")", true, "30615", 0},
        {"ThisSecond(\"08301\")", true, "30600", 0},
        {"ThisSecond(\"08\")", true, "28800", 0},
        {"ThisSecond(\"8\")", true, "0", 6},
        // 49 qxq_count of a queue nobody joined; 53 qxq_removefirst of it
        {"qxq_count(\"nobody\")", true, "-1", 0},
        {"qxq_removefirst(\"nobody\")", true, "0", 0},
    };
    for (const Case& c : cases) {
        int err = -1;
        // Integer results become decimal text so that one value column serves both kinds. The call
        // has to finish before err is read, which is why it is a statement of its own.
        std::string got = c.isInt ? std::to_string(Int(c.expr, err)) : Str(c.expr, err);
        EXPECT_EQ(err, c.err) << c.expr;
        if (c.err == 0) {
            EXPECT_EQ(got, c.value) << c.expr;
        }
    }
}

TEST_F(FuncsTest, TableHoldsTheFunctionsInOrder) {
    // Every entry is found by its own name in any case (no name hides another), and the
    // numbers the cases above rely on hold.
    ASSERT_EQ(FunctionList->Count(), 54);
    for (int i = 0; i < FunctionList->Count(); ++i) {
        // A copy, because the name is changed to upper case in place and the table entry must keep
        // its spelling.
        std::string upper = FunctionList->Items(i).Name;
        // The inner cast matters: toupper is undefined for a negative char value.
        for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        // Compares addresses, not names. If two entries differed only in case, Find could return
        // just one of them and the other would fail here. The message prints i + 1, the 1-based
        // number used in the case table.
        EXPECT_EQ(FunctionList->Find(upper), &FunctionList->Items(i)) << i + 1;
    }
    // Numbers are 1-based while Items counts from 0, so 54 is looked up as Items(53), the last
    // entry.
    const std::pair<int, const char*> numbered[] = {
        {1, "asrreplace"}, {17, "Weekday"}, {18, "WeekDayStr"}, {19, "MonthStr"}, {20, "Length"},
        {22, "IsNumeric"}, {26, "Ascii"}, {28, "upper"}, {29, "lower"}, {54, "char"}};
    for (const auto& [number, name] : numbered) EXPECT_EQ(FunctionList->Items(number - 1).Name, name);
    // A German alias must lead to the very same entry as the English name, not to a second one;
    // the entry keeps its English name.
    EXPECT_EQ(FunctionList->Find("WOCHENTAGSTR"), FunctionList->Find("weekdaystr"));
    EXPECT_EQ(FunctionList->Find("monatstr")->Name, "MonthStr");
    EXPECT_EQ(FunctionList->Find("nosuch"), nullptr);
    // "abs" is already in the table, so adding it in another case is refused. The null function is
    // there just to fill the argument.
    EXPECT_FALSE(FunctionList->Add(tFuncObj::Int("ABS", nullptr, ArgInt)));
}

// The steps build on each other. Starting from B=2, a=1, xyz, the two inserts give first, B=2,
// a=1, xyz, x; the change and the removal then leave C=3, a=1, xyz, x for the sorts.
TEST_F(FuncsTest, ListsChangeInPlace) {
    int err = 0;
    // An index equal to the count is allowed and appends: listcount gives 3, the item lands at
    // index 3 and the result is the new size, 4.
    EXPECT_EQ(Int("listinsert(l!, listcount(l!), \"x\")", err), 4);
    EXPECT_EQ(Int("listinsert(l!, 0, \"first\")", err), 5);
    // With five items, 5 would be the last valid insert position, so 6 is out of range and the
    // list stays unchanged.
    EXPECT_EQ(Int("listinsert(l!, 6, \"x\")", err), 0);
    EXPECT_EQ(err, 12);
    err = 0;
    // Change and remove both return the item that was there before.
    EXPECT_EQ(Str("listchange(l!, 1, \"C=3\")", err), "B=2");
    EXPECT_EQ(Str("listremove(l!, 0)", err), "first");
    EXPECT_EQ(List("l!"), (std::vector<std::string>{"C=3", "a=1", "xyz", "x"}));
    // Mode 1 sorts ascending with case respected: "C" is 67 and "a" is 97, so C=3 comes before
    // a=1. Mode 2 gives the reverse order.
    EXPECT_EQ(Int("listsort(l!, 1)", err), 4);
    EXPECT_EQ(List("l!"), (std::vector<std::string>{"C=3", "a=1", "x", "xyz"}));
    EXPECT_EQ(Int("listsort(l!, 2)", err), 4);
    EXPECT_EQ(List("l!"), (std::vector<std::string>{"xyz", "x", "a=1", "C=3"}));
    // With mode 3 the call still returns the count and xyz stays in front, where an ascending sort
    // would have put C=3.
    EXPECT_EQ(Int("listsort(l!, 3)", err), 4);
    EXPECT_EQ(List("l!").Get().front(), "xyz");
    Str("listremove(l!, 4)", err);
    EXPECT_EQ(err, 12);
    EXPECT_EQ(List("l!").size(), 4u);
}

// Adding a caller needs the variable QX_Handle, which tells the queue functions whom the call is
// about; without it qxq_add gives error 12.
TEST_F(FuncsTest, QueuesUseTheCallHandle) {
    int err = 0;
    EXPECT_EQ(Int("qxq_add(\"hotline\", 5)", err), 0);  // no QX_Handle in the list
    EXPECT_EQ(err, 12);
    SetInt("QX_Handle", (3 << 16) | 1, 0);
    // The order of the rows is the scenario. Adding returns the caller's 0-based position, or -1
    // if the caller is already in the queue. Once the last caller leaves, qxq_count returns -1
    // again and not 0, as for a queue nobody joined. qxq_removefirst returns the handle itself: 3
    // * 65536 + 1 = 196609. The final rows leave no caller behind for other tests.
    const Case steps[] = {
        {"qxq_count(\"hotline\")", true, "-1", 0},
        {"qxq_add(\"hotline\", 5)", true, "0", 0},
        {"qxq_add(\"hotline\", 9)", true, "-1", 0},
        {"qxq_pos(\"hotline\")", true, "0", 0},
        {"qxq_count(\"hotline\")", true, "1", 0},
        {"qxq_duration(\"hotline\")", true, "0", 0},
        {"qxq_average(\"hotline\", 10)", true, "0", 0},
        {"qxq_count(missing$)", true, "-1", 0},  // resets the argument's error
        {"qxq_remove(\"hotline\")", true, "0", 0},
        {"qxq_count(\"hotline\")", true, "-1", 0},
        {"qxq_add(\"hotline\", 1)", true, "0", 0},
        {"qxq_removefirst(\"hotline\")", true, "196609", 0},
        {"qxq_remove(\"hotline\")", true, "-1", 0},
    };
    for (const Case& c : steps) {
        EXPECT_EQ(std::to_string(Int(c.expr, err)), c.value) << c.expr;
        EXPECT_EQ(err, c.err) << c.expr;
    }
}

// Queues are named freely by projects and live in the whole service: their number and their
// names' length are bounded, and qxq_add past a bound is error 13 with words that say which.
TEST_F(FuncsTest, QueuesPastTheirBoundsAreRefused) {
    // Two different callers, so that the second can join a queue that the first already waits in.
    const int32_t handle = (5 << 16) | 2, other = (6 << 16) | 3;
    SetInt("QX_Handle", handle, 0);
    SetStr("Long$", std::string(MaxQueueNameBytes + 1, 'q'));
    SetStr("Longest$", std::string(MaxQueueNameBytes, 'q'));
    int err = 0;
    // A successful add to a new queue also returns 0, so it is the error code that tells refusal
    // from success.
    EXPECT_EQ(Int("qxq_add(Long$, 1)", err), 0);
    EXPECT_EQ(err, 13);
    // The literal is split after \xf6 because a hex escape takes in all hex digits that follow,
    // and the "c" of the next word is one.
    EXPECT_EQ(LastRefusal(), "Name der Warteschlange zu lang: 256 Bytes (h\xf6" "chstens 255) in qxq_add()");
    // A name no queue can have names none.
    EXPECT_EQ(Int("qxq_count(Long$)", err), -1);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(Int("qxq_add(Longest$, 1)", err), 0);
    EXPECT_EQ(err, 0);
    // Taken after Longest$ was added, so it already includes that queue. From an empty collection
    // it would be 1, and the loop would add 4095 more to reach 4096.
    const int before = QueueCollection().Count();
    // ASSERT ends the test at the first failed add instead of reporting thousands.
    for (int i = before; i < MaxQueues; ++i) ASSERT_EQ(Int("qxq_add(\"q" + std::to_string(i) + "\", 1)", err), 0);
    EXPECT_EQ(Int("qxq_add(\"one more\", 1)", err), 0);
    EXPECT_EQ(err, 13);
    EXPECT_EQ(LastRefusal(), "Zu viele Warteschlangen: 4097 (h\xf6" "chstens 4096) in qxq_add()");
    EXPECT_EQ(QueueCollection().Count(), MaxQueues);
    // A queue that exists still takes callers.
    SetInt("QX_Handle", other, 0);
    // The bound applies to new queues: this one exists, and the second caller gets position 1
    // behind the first.
    EXPECT_EQ(Int("qxq_add(Longest$, 1)", err), 1);
    EXPECT_EQ(err, 0);
    // Returns how many queues the handle was taken out of: those added in the loop, MaxQueues -
    // before, plus Longest$.
    EXPECT_EQ(QueueCollection().RemoveEverywhere(handle), MaxQueues - before + 1);
    EXPECT_EQ(QueueCollection().RemoveEverywhere(other), 1);
    // Longest$ disappears once its second caller is gone too, which brings the shared collection
    // back to its size before this test.
    EXPECT_EQ(QueueCollection().Count(), before - 1);
}

// The fixed seed makes the run repeatable; 200 draws from ten possible values must show more than
// five different ones, which a stuck generator would not.
TEST_F(FuncsTest, RandomStaysInRangeAndFollowsTheSeed) {
    SetRandomSeed(12345);
    std::vector<int64_t> first;
    int err = 0;
    for (int i = 0; i < 200; ++i) {
        const int64_t v = Int("ran(10)", err);
        ASSERT_EQ(err, 0);
        ASSERT_GE(v, 0);
        ASSERT_LT(v, 10);
        first.push_back(v);
    }
    EXPECT_GT(std::set<int64_t>(first.begin(), first.end()).size(), 5u);
    // Setting the same seed again must replay the sequence, so no other draw may come between this
    // line and the loop.
    SetRandomSeed(12345);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(Int("ran(10)", err), first[i]);
    EXPECT_GE(Int("ran(0-3)", err), 0);
    // The smallest 64-bit integer has no positive counterpart, so a bound made positive by plain
    // negation would overflow here.
    EXPECT_GE(Int("ran(-9223372036854775808)", err), 0);
}

// Argument 1 gives the form with braces and hyphens, 0 the bare 32 digits. regex_match has to
// cover the whole string, so extra characters, lower-case digits or an empty result fail.
TEST_F(FuncsTest, GuidForms) {
    int err = 0;
    const std::string braced = Str("guid(1)", err), bare = Str("guid(0)", err);
    EXPECT_TRUE(std::regex_match(braced, std::regex(R"(\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\})"))) << braced;
    EXPECT_TRUE(std::regex_match(bare, std::regex("[0-9A-F]{32}"))) << bare;
    // A second call must give a new value, not repeat the earlier one.
    EXPECT_NE(Str("guid(0)", err), bare);
}

}  // namespace
}  // namespace tavrix::runtime::test
