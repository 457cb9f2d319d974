// The expression evaluator: precedence, literals, errors, check-only mode and the inputs that
// must not crash it.
#include <cstdint>
#include <string>

#include "ScriptFixture.h"

namespace tavrix::runtime::test {
namespace {

struct IntCase {
    const char* expr;
    int64_t value;
    int err;
};

class EvalTest : public ScriptTest {
protected:
    EvalTest() {
        SetInt("a", 1);
        SetInt("b", 2);
        SetInt("big", INT64_MIN);
        SetStr("x$", "Hallo");
        SetInt("QX_Error", 17, 0);
        EXPECT_TRUE(List("l!").Assign({"one", "two"}));
    }
};

TEST_F(EvalTest, IntegerExpressions) {
    const IntCase cases[] = {
        {"1+2*3", 7, 0},
        {"10-2-3", 5, 0},
        {"-5+3", -2, 0},
        {"2*-3", 0, 2},
        {"5 - -3", 0, 2},
        {"+5-3", 2, 0},
        {"7 # 3", 1, 0},
        {"-7 # 3", -1, 0},
        {"-7 / 2", -3, 0},
        {"2 * 7 / 2", 6, 0},        // "*" is split before "/"
        {"8 / 4 * 2", 4, 0},
        {"1 | 2 & 3", 3, 0},        // "&" binds loosest of the term operators
        {"6 ^ 3", 5, 0},
        {"(3 > 2) && (-1 || 0)", 0, 0},  // -1 is false
        {"\"abc\" < \"abd\"", 1, 0},
        {"\"abd\" <= \"abc\"", 0, 0},
        {"\"ab\" < \"abc\"", 1, 0},
        {"x$ == \"Hallo\"", 1, 0},
        {"x$ != \"hallo\"", 1, 0},  // case matters
        {"5 == \"5\"", 0, 2},
        {"a == 1 || b == 2", 0, 0},  // a == ((1 || b) == 2)
        {"(a == 1) || (b == 2)", 1, 0},
        {"INT(\"12\")", 12, 0},
        {"INT(\"$1F\")", 31, 0},
        {"int(\"  -0x10\")", -16, 0},
        {"INT(\"1x\")", 0, 6},
        {"INT(\"12 \")", 0, 6},
        {"INT(\"9223372036854775808\")", 0, 6},
        {"INT(\"$FFFFFFFFFFFFFFFF\")", -1, 0},
        {"INT(x$)", 0, 6},
        {"~0", -1, 0},
        {"~a + 1", -1, 0},
        {"min(1)", 0, 9},
        {"min(1,2,3)", 0, 2},
        {"abs (1)", 0, 7},
        {"nosuch(1)", 0, 7},
        {"upper(\"a\")", 0, 8},
        {"   ", 0, 2},
        {"", 0, 2},
        {"5-", 0, 2},
        {"missing", 0, 3},
        {"x$", 0, 2},
        {"a\\N", 0, 2},
        {"Fehler", 17, 0},          // alias of QX_Error
        {"9223372036854775807 + 1", INT64_MIN, 0},
        {"-9223372036854775808", INT64_MIN, 0},
        {"9223372036854775808", 0, 2},
        {"big - 1", INT64_MAX, 0},
        {"big * -1", 0, 2},         // a sign only belongs to a literal
        {"big * (0-1)", INT64_MIN, 0},
        {"big / (0-1)", INT64_MIN, 0},
        {"big # (0-1)", 0, 0},
        {"1 / 0", 0, 5},
        {"1 # (a-1)", 0, 5},
        {"listcount(x$)", 0, 11},
        {"listcount(l!)", 2, 0},
        {"(1)", 1, 0},
        {"((a))+((b))", 3, 0},
    };
    for (const IntCase& c : cases) {
        int err = -1;
        const int64_t v = Int(c.expr, err);
        EXPECT_EQ(err, c.err) << c.expr;
        if (c.err == 0) {
            EXPECT_EQ(v, c.value) << c.expr;
        }
    }
}

struct StrCase {
    const char* expr;
    const char* value;
    int err;
};

TEST_F(EvalTest, StringExpressions) {
    const StrCase cases[] = {
        {"\"a\" & \"b\" & \"c\"", "abc", 0},
        {"x$ & \"!\"", "Hallo!", 0},
        {"STR(-4)", "-4", 0},
        {"str(a+b)", "3", 0},
        {"HEXSTR(255)", "FF", 0},
        {"HEXSTR(0)", "0", 0},
        {"HEXSTR(-1)", "FFFFFFFFFFFFFFFF", 0},
        {"\"Hallo\"[2]", "a", 0},
        {"\"Hallo\"[2..10]", "allo", 0},
        {"\"Hallo\"[0]", "", 0},
        {"\"Hallo\"[6]", "", 0},
        {"x$[0..2]", "Ha", 0},
        {"x$[4..2]", "", 0},
        {"upper(x$)[1]", "", 2},   // only an operand can be indexed
        {"upper(\"a,b\")", "A,B", 0},
        {"upper(1)", "", 2},
        {"Length(x$)", "", 8},
        {"\"\"", "", 0},
        {"", "", 4},
        {"   ", "", 4},
        {"\"a\"b\"", "", 2},
        {"\"abc", "", 2},
        {"a", "", 2},
        {"missing$", "", 3},
        {"\"a\" & missing$", "a", 3},
        {"missing$ & \"a\"", "a", 3},
    };
    for (const StrCase& c : cases) {
        int err = -1;
        const std::string v = Str(c.expr, err);
        EXPECT_EQ(err, c.err) << c.expr;
        if (c.err == 0) {
            EXPECT_EQ(v, c.value) << c.expr;
        }
    }
}

TEST_F(EvalTest, CheckOnlyHasNoEffectsAndKeepsSyntaxErrors) {
    const IntCase cases[] = {
        {"1 / 0", 0, 0}, {"missing + 1", 0, 0}, {"INT(\"1x\")", 0, 0}, {"a + 5", 0, 0},
        {"min(1)", 0, 9}, {"nosuch(1)", 0, 7}, {"5-", 0, 2}, {"upper(\"a\")", 0, 8},
    };
    for (const IntCase& c : cases) {
        int err = 0;
        EXPECT_EQ(Int(c.expr, err, true), 0) << c.expr;
        EXPECT_EQ(err, c.err) << c.expr;
    }
    // No function runs: the list stays as it is.
    int err = 0;
    Str("listremove(l!, 0)", err, true);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(List("l!").size(), 2u);
    EXPECT_EQ(Str("x$", err, true), "");
}

TEST_F(EvalTest, ErrorIsOnlyEverSet) {
    int err = 42;
    EXPECT_EQ(EvalIntExpression("1+1", &vars, FunctionList, err, false), 2);
    EXPECT_EQ(err, 42);
}

TEST_F(EvalTest, WithoutVariablesOrFunctions) {
    int err = 0;
    EXPECT_EQ(EvalIntExpression("a", nullptr, FunctionList, err, false), 0);
    EXPECT_EQ(err, 3);
    err = 0;
    EXPECT_EQ(EvalIntExpression("abs(1)", &vars, nullptr, err, false), 0);
    EXPECT_EQ(err, 7);
}

TEST_F(EvalTest, DeepNestingIsASyntaxErrorNotACrash) {
    auto nested = [](int depth) { return std::string(depth, '(') + "1" + std::string(depth, ')'); };
    int err = 0;
    EXPECT_EQ(Int(nested(50), err), 1);
    EXPECT_EQ(err, 0);
    Int(nested(20000), err);
    EXPECT_EQ(err, 2);
    Int("abs(" + nested(20000) + ")", err);
    EXPECT_EQ(err, 2);
    // A variable that evaluates itself through parsestr ends at the same limit.
    SetStr("self$", "parsestr(self$)");
    Str("parsestr(self$)", err);
    EXPECT_EQ(err, 2);
    // Long flat sums of a machine-generated expression still work.
    std::string sum = "0";
    for (int i = 0; i < 150; ++i) sum += "+1";
    EXPECT_EQ(Int(sum, err), 150);
    EXPECT_EQ(err, 0);
}

// Only real nesting counts against the limit: flat chains of any length evaluate.
TEST_F(EvalTest, LongFlatChainsEvaluate) {
    auto chain = [](const std::string& first, const std::string& link, int n) {
        std::string s = first;
        for (int i = 0; i < n; ++i) s += link;
        return s;
    };
    struct Row {
        std::string expr;
        int64_t value;
    };
    const Row ints[] = {
        {chain("0", "+1", 398), 398},
        {chain("0", " + 1", 3000), 3000},
        {chain("100000", "-1", 2000), 98000},
        {chain("1", "*1", 2000), 1},
        {chain("1", "&1", 2000), 1},
        {chain("0", "||0", 400) + "||1", 1},
        {chain("1", "&&1", 400), 1},
        {chain("1", "==1", 500), 1},
        {chain("(1+1)", "+(1+1)", 1000), 2002},
        {chain("5", "-1+1", 2000), 5},
        {"10-2-3", 5}, {"100/10/5", 2}, {"2*3+4*5-6", 20}, {"-5-3", -8},
    };
    for (const Row& r : ints) {
        int err = 0;
        EXPECT_EQ(Int(r.expr, err), r.value) << r.expr.substr(0, 40);
        EXPECT_EQ(err, 0) << r.expr.substr(0, 40);
    }
    int err = 0;
    EXPECT_EQ(Str(chain("\"a\"", " & \"b\"", 500), err), "a" + std::string(500, 'b'));
    EXPECT_EQ(err, 0);
    // Errors of a chain stay those of the grammar: the last division by zero, the rightmost
    // missing operand of a concatenation.
    Int(chain("1", "+1", 1000) + "/0", err);
    EXPECT_EQ(err, 5);
    err = 0;
    Str(chain("\"a\"", "&\"b\"", 1000) + "&nosuch$", err);
    EXPECT_EQ(err, 3);
    // Real nesting inside a long chain still counts.
    err = 0;
    Int(chain("0", "+1", 1000) + "+" + std::string(20000, '(') + "1" + std::string(20000, ')'), err);
    EXPECT_EQ(err, 2);
}

// A text value never grows beyond MaxStringBytes, whatever builds it, and one evaluation never
// works beyond MaxEvaluationWork: either is error 13 with an empty result, never memory or time.
TEST_F(EvalTest, TextValuesAndTheWorkOfAnEvaluationAreBounded) {
    int err = 0;
    // A loop that doubles a variable stops at the bound.
    SetStr("s$", "x");
    size_t doublings = 0;
    for (; doublings < 25; ++doublings) {  // one more than the bound allows
        err = 0;
        const std::string doubled = Str("s$ & s$", err);
        if (err != 0) break;
        SetStr("s$", doubled);
    }
    EXPECT_EQ(err, 13);
    EXPECT_EQ(doublings, 24u);  // 2^24 bytes is the largest value
    EXPECT_EQ(Str("s$ & s$", err), "");
    std::string chain = "\"a\"";
    for (int i = 0; i < 200000; ++i) chain += "&\"a\"";
    SetStr("chain$", chain);
    struct Row {
        std::string expr;
        int err;
    };
    const Row rows[] = {
        {"s$ & \"y\"", 13},
        {"\"y\" & s$ & \"y\"", 13},
        {"replaceall(s$, \"x\", \"yy\")", 13},
        {"rep(s$, 2)", 6},  // its own refusal, as before
        {"parsestr(\"s$ & s$\")", 13},
        // A flat chain whose every split scans what is left: work of its length squared.
        {"parsestr(chain$)", 13},
    };
    for (const Row& r : rows) {
        err = 0;
        EXPECT_EQ(Str(r.expr, err), "") << r.expr;
        EXPECT_EQ(err, r.err) << r.expr;
    }
}

TEST_F(EvalTest, TopLevelRoutines) {
    EXPECT_EQ(LastTopLevelOperator("a+(b+c)+d", "+"), 8);
    EXPECT_EQ(LastTopLevelOperator("a+\"b+c\"", "+"), 2);
    EXPECT_EQ(LastTopLevelOperator("5-", "-"), -1);  // the last character is never examined
    EXPECT_EQ(FirstTopLevelOperator("+", "(a+b)+c+d"), 6);
    EXPECT_EQ(NthTopLevelComma("a,(b,c),\"d,e\",f", 2), 8);
    EXPECT_EQ(NthTopLevelComma("a,b", 3), 0);
    EXPECT_EQ(NthTopLevelComma("a),b", 1), -1);
    EXPECT_EQ(TrimString(std::string_view("\t\x01 ab \r\n")), "ab");
    int err = 0;
    std::string r;
    UnquoteLiteral("\"x\"", err, r);
    EXPECT_EQ(r, "x");
    UnquoteLiteral("\"", err, r);
    EXPECT_EQ(err, 2);
}

}  // namespace
}  // namespace tavrix::runtime::test
