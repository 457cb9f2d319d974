// The expression evaluator. Each step trims its text, looks for its operators at top level
// (outside double quotes and parentheses) and splits at the last occurrence, so operators of
// one level group from the left. Comparisons bind loosest of all, even below "||" and "&&":
// stored projects rely on that order.
#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "Parser.h"
#include "ScriptState.h"
#include "TxparseFuncs.h"

namespace tavrix::runtime {

namespace {

// Zero means that no evaluation is under way on this thread: the entry points start a new work
// budget only then. A function that evaluates a text of its own adds to the same count.
thread_local int tDepth = 0;

// Counts nesting across every recursive step, parsestr/parseint included.
class DepthGuard {
public:
    DepthGuard() { ++tDepth; }
    ~DepthGuard() { --tDepth; }
    // The error that stops this step: too deep, or the evaluation's work is spent.
    int Refused() const {
        // The constructor has counted already, so a refused step is uncounted by the destructor
        // like any other. Each step costs one unit, which also bounds expressions made of many
        // short parts.
        if (tDepth > MaxExpressionDepth) return ErrSyntax;
        return SpendWork(1, "Ausdruck") ? 0 : ErrTooLarge;
    }
};

// Counts bytes scanned, copied or built; false once the evaluation has done its share.
bool Spend(size_t bytes, std::string_view where) { return SpendWork(bytes, where); }

// Whether a text of bytes may be made at where; notes the refusal when not.
bool TextFits(size_t bytes, std::string_view where) {
    if (bytes <= MaxStringBytes) return true;
    NoteRefusal(TextTooLarge(bytes, where));
    return false;
}

struct Ctx {
    tVarList* vars;
    const tFunctionList* funcs;
    bool checkOnly;
};

// Wrapping 64-bit arithmetic, computed unsigned so no input is undefined behaviour.
int64_t WrapAdd(int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b)); }
int64_t WrapSub(int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b)); }
int64_t WrapMul(int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b)); }
// INT64_MIN / -1 wraps to INT64_MIN, INT64_MIN # -1 is 0 (the hardware would trap).
int64_t WrapDiv(int64_t a, int64_t b) { return b == -1 ? WrapSub(0, a) : a / b; }
int64_t WrapMod(int64_t a, int64_t b) { return b == -1 ? 0 : a % b; }

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && EqualsIgnoringCase(s.substr(0, prefix.size()), prefix);
}

int FirstError(int a, int b) { return a != 0 ? a : b; }

int64_t EvalInt(std::string_view s, const Ctx& c, int& err);
void EvalStr(std::string_view s, const Ctx& c, int& err, std::string& out);

// Splits s at the 1-based position p of an operator of length n.
std::pair<std::string_view, std::string_view> SplitAt(std::string_view s, int p, size_t n) {
    const size_t at = static_cast<size_t>(p - 1);
    return {s.substr(0, at), s.substr(at + n)};
}

// Decimal digits only, with the sign given apart; false on another character or when the
// value leaves the 64-bit range.
bool DecimalDigitsToInt64(std::string_view digits, bool negative, int64_t& value) {
    uint64_t v = 0;
    const uint64_t limit = negative ? (uint64_t{1} << 63) : (uint64_t{1} << 63) - 1;
    for (const char ch : digits) {
        if (ch < '0' || ch > '9') return false;
        const uint64_t d = static_cast<uint64_t>(ch - '0');
        // Checked before the multiplication, so v never wraps: at v = 922337203685477580 and d = 8
        // the positive limit allows 922337203685477579 and refuses, while the negative one allows
        // 922337203685477580. No digits at all would give 0 and true, which is why both callers
        // turn an empty text away first.
        if (v > (limit - d) / 10) return false;
        v = v * 10 + d;
    }
    value = static_cast<int64_t>(negative ? 0 - v : v);
    return true;
}

// One operator of a flat chain: the text left of it (the whole chain before it) and right.
struct ChainStep {
    size_t op;  // index into the level's operator list
    // The views point into the expression text, which has to outlive the steps. Compare needs left
    // as text when a side is no integer.
    std::string_view left, right;
};

// Splits s as the left-grouping grammar does (at the last top-level occurrence of the first
// operator of ops that occurs, then the left part again), but in a loop: a long flat chain
// costs no stack. Returns the first operand; steps run from left to right. A position below
// minPos (a leading sign) does not split.
template <size_t N>
std::string_view SplitChain(std::string_view s, const std::array<std::string_view, N>& ops, int minPos,
                            std::vector<ChainStep>& steps) {
    // For 10-2+3 with the operators + and -, the first round splits at + into 10-2 and 3, the
    // second at - into 10 and 2. Reversed, the steps are -2 and +3 on the first operand 10, giving
    // 11. The order of ops ranks them: an earlier one splits first wherever it stands and so binds
    // looser.
    std::string_view cur = TrimString(s);
    for (;;) {
        // Each split scans what is left: a long chain costs its length for every operator.
        if (!Spend(cur.size(), "Ausdruck")) break;
        bool split = false;
        for (size_t k = 0; k < N && !split; ++k) {
            const int p = LastTopLevelOperator(cur, ops[k]);
            if (p < minPos) continue;
            auto [l, r] = SplitAt(cur, p, ops[k].size());
            cur = TrimString(l);
            steps.push_back({k, cur, r});
            split = true;
        }
        if (!split) break;
    }
    std::reverse(steps.begin(), steps.end());
    return cur;
}

bool ParseIntLiteral(std::string_view s, int64_t& value) {
    size_t i = 0;
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        i = 1;
    }
    // A lone sign is refused here; the digit parser would read the empty rest as 0.
    if (i == s.size()) return false;
    return DecimalDigitsToInt64(s.substr(i), negative, value);
}

// ---- Function calls ---------------------------------------------------------------------

struct CallResult {
    int64_t i = 0;
    std::string s;
};

void CallFunction(std::string_view s, bool wantInt, const Ctx& c, int& err, CallResult& r) {
    const size_t open = s.find('(');
    const std::string_view name = s.substr(0, open);
    const std::string_view argText = s.substr(open + 1, s.size() - open - 2);
    const tFuncObj* f = c.funcs ? c.funcs->Find(name) : nullptr;
    if (!f) { err = ErrUnknownFunction; return; }
    if (f->ReturnsInt() != wantInt) { err = ErrFunctionType; return; }

    const int n = f->ArgCount();
    std::array<std::string_view, 3> texts{argText, {}, {}};
    // For the text a,b,c the commas stand at 2 and 4, which gives a, b and c. The last argument
    // takes the whole rest, further commas included. NthTopLevelComma answers 0 or -1 when there
    // is no such comma, and both count as too few arguments.
    if (n >= 2) {
        const int c1 = NthTopLevelComma(argText, 1);
        if (c1 <= 0) { err = ErrTooFewArguments; return; }
        texts[0] = argText.substr(0, static_cast<size_t>(c1 - 1));
        texts[1] = argText.substr(static_cast<size_t>(c1));
        if (n == 3) {
            const int c2 = NthTopLevelComma(argText, 2);
            if (c2 <= 0) { err = ErrTooFewArguments; return; }
            texts[1] = argText.substr(static_cast<size_t>(c1), static_cast<size_t>(c2 - c1 - 1));
            texts[2] = argText.substr(static_cast<size_t>(c2));
        }
    }

    std::array<tFuncArg, 3> args;
    int firstErr = 0;
    for (int i = 0; i < n; ++i) {
        int e = 0;
        switch (f->ParamType(i)) {
        case ArgInt: args[i].Int = EvalInt(texts[i], c, e); break;
        case ArgStr: EvalStr(texts[i], c, e, args[i].Str); break;
        // Any other kind of parameter gets its text as written, neither evaluated nor trimmed.
        default: args[i].Str = std::string(texts[i]); break;
        }
        // The loop goes on after a failure, so functions in later arguments are still called; the
        // first error is the one kept.
        if (e != 0) {
            args[i] = tFuncArg{};  // a failed argument counts as 0 or empty
            if (firstErr == 0) firstErr = e;
        }
    }
    // With two or more arguments a failed one prevents the call; with a single one the function
    // runs on a cleared argument and finds the error in e.
    if (n >= 2 && firstErr != 0) { err = firstErr; return; }
    if (c.checkOnly) { err = firstErr; return; }

    int e = firstErr;  // one-argument functions run anyway and may reset it
    switch (f->Kind) {
    case 1: r.i = f->IntFunc1(e, c.vars, args[0]); break;
    case 2: f->StrFunc1(e, c.vars, args[0], r.s); break;
    case 4: r.i = f->IntFunc2(e, c.vars, args[0], args[1]); break;
    case 5: f->StrFunc2(e, c.vars, args[0], args[1], r.s); break;
    case 6: r.i = f->IntFunc3(e, c.vars, args[0], args[1], args[2]); break;
    case 7: f->StrFunc3(e, c.vars, args[0], args[1], args[2], r.s); break;
    default: e = ErrUnknownFunction; break;
    }
    // What the function made is charged as bytes built; its name is spelt out only for a refusal.
    if (e != ErrTooLarge && r.s.size() <= MaxStringBytes && r.s.size() <= WorkLeft()) {
        (void)Spend(r.s.size(), name);
    } else {
        const std::string where = std::string(name) + "()";
        if (e != ErrTooLarge && TextFits(r.s.size(), where)) (void)Spend(r.s.size(), where);
        // A function can return ErrTooLarge without a note of its own; this makes sure that
        // LastRefusal has a text to show.
        if (LastRefusal().empty()) NoteRefusal(TextTooLarge(r.s.size(), where));
        r.s.clear();
        e = ErrTooLarge;
    }
    err = e;
}

bool IsCallForm(std::string_view s) { return s.find('(') != std::string_view::npos && s.back() == ')'; }

// ---- Integer expressions ----------------------------------------------------------------

int64_t IntOperand(std::string_view s, const Ctx& c, int& err) {
    if (IsIdentifier(s)) {
        tVar* v = c.vars ? c.vars->FindVar(s) : nullptr;
        if (tIntVar* iv = AsIntVar(v)) return iv->Value;
        // A syntax check tolerates a missing variable, but one that is there with another type is
        // an error even then.
        if (!c.checkOnly || v) err = ErrVariable;
        return 0;
    }
    int64_t value = 0;
    if (ParseIntLiteral(s, value)) return value;
    err = ErrSyntax;
    return 0;
}

int64_t IntForm(std::string_view s, const Ctx& c, int& err) {
    if (s.empty()) { err = ErrSyntax; return 0; }
    // Operators outside parentheses were split off before, so (1)+(2) does not arrive here whole
    // and the outer pair can be dropped.
    if (s.front() == '(' && s.back() == ')') return EvalInt(s.substr(1, s.size() - 2), c, err);
    if (StartsWithNoCase(s, "INT(") && s.back() == ')') {
        std::string text;
        int e = 0;
        EvalStr(s.substr(4, s.size() - 5), c, e, text);
        if (e != 0) { err = e; return 0; }
        if (c.checkOnly) return 0;
        int64_t value = 0;
        // The text may be hexadecimal, as in INT("$1F"), which gives 31; a literal in the
        // expression itself is decimal only.
        if (!ParseDelphiInt64(text, value)) { err = ErrNotInteger; return 0; }
        return value;
    }
    // Applies to one operand, as the operators are gone by now: ~1+3 is -2 + 3 = 1. After an error
    // the value returned need not be 0, so callers go by err.
    if (s.front() == '~') return ~EvalInt(s.substr(1), c, err);
    if (IsCallForm(s)) {
        CallResult r;
        CallFunction(s, true, c, err, r);
        return err != 0 ? 0 : r.i;
    }
    return IntOperand(s, c, err);
}

int64_t EvalTerm(std::string_view text, const Ctx& c, int& err) {
    DepthGuard depth;
    if (const int refused = depth.Refused()) { err = refused; return 0; }
    // The order ranks the operators, & loosest: 2*3&1 is 6 & 1 = 0. EvalInt has split at && and ||
    // before, so a & or | found here is not half of one of them.
    static constexpr std::array<std::string_view, 6> ops{"&", "|", "^", "*", "/", "#"};
    std::vector<ChainStep> steps;
    const std::string_view first = SplitChain(text, ops, 1, steps);
    if (steps.empty()) return IntForm(first, c, err);
    int accErr = 0;
    int64_t acc = EvalTerm(first, c, accErr);
    for (const ChainStep& step : steps) {
        int er = 0;
        const int64_t b = EvalTerm(step.right, c, er);
        const char op = ops[step.op][0];
        // Tested before the operands' errors: a zero divisor replaces an earlier error, and a
        // right side that failed with value 0 is reported as a division by zero too. In a syntax
        // check zero is tolerated, and the b == 0 tests below keep it from the division.
        if ((op == '/' || op == '#') && b == 0 && !c.checkOnly) {
            accErr = ErrDivisionByZero;
            acc = 0;
            continue;
        }
        if (const int e = FirstError(accErr, er)) {
            accErr = e;
            acc = 0;
            continue;
        }
        switch (op) {
        case '&': acc = acc & b; break;
        case '|': acc = acc | b; break;
        case '^': acc = acc ^ b; break;
        case '*': acc = WrapMul(acc, b); break;
        case '/': acc = b == 0 ? 0 : WrapDiv(acc, b); break;
        default: acc = b == 0 ? 0 : WrapMod(acc, b); break;
        }
    }
    if (accErr != 0) err = accErr;
    return accErr != 0 ? 0 : acc;
}

// A top-level minus splits wherever it stands after the first character: 3*-5 is taken apart into
// 3* and 5 and ends in a syntax error, while 3*(-5) gives -15. Steps after a failed one are still
// evaluated, but the first error stays.
int64_t EvalSum(std::string_view text, const Ctx& c, int& err) {
    DepthGuard depth;
    if (const int refused = depth.Refused()) { err = refused; return 0; }
    static constexpr std::array<std::string_view, 2> ops{"+", "-"};
    std::vector<ChainStep> steps;
    const std::string_view first = SplitChain(text, ops, 2, steps);  // a sign in position 1 never splits
    if (steps.empty()) return EvalTerm(first, c, err);
    int accErr = 0;
    int64_t acc = EvalSum(first, c, accErr);
    for (const ChainStep& step : steps) {
        int er = 0;
        const int64_t b = EvalSum(step.right, c, er);
        if (const int e = FirstError(accErr, er)) {
            accErr = e;
            acc = 0;
            continue;
        }
        acc = step.op == 0 ? WrapAdd(acc, b) : WrapSub(acc, b);
    }
    if (accErr != 0) err = accErr;
    return accErr != 0 ? 0 : acc;
}

// One comparison or logical operator applied to the value of the chain on its left.
int64_t Compare(std::string_view op, const ChainStep& step, int64_t a, int el, int64_t b, int er, const Ctx& c,
                int& err) {
    // Both sides have been evaluated by now, so nothing is short-circuited: a function on the
    // right runs even when the left decides. True means greater than 0, so a negative number
    // counts as false.
    if (op == "||" || op == "&&") {
        if (const int e = FirstError(el, er)) { err = e; return 0; }
        return op == "||" ? (a > 0 || b > 0) : (a > 0 && b > 0);
    }
    int cmp = 0;
    // An error of the integer attempt is not final. Both texts are evaluated again as strings,
    // which may call their functions a second time, and only the errors of that attempt count.
    // Compared as texts, "10" < "9" is true, since the byte 1 comes before 9.
    if (el == 0 && er == 0) {
        cmp = a < b ? -1 : a > b ? 1 : 0;
    } else {
        // Not both integers: compare as texts, byte by byte.
        std::string sa, sb;
        int sl = 0, sr = 0;
        EvalStr(step.left, c, sl, sa);
        EvalStr(step.right, c, sr, sb);
        if (const int e = FirstError(sl, sr)) { err = e; return 0; }
        const int k = sa.compare(sb);
        cmp = k < 0 ? -1 : k > 0 ? 1 : 0;
    }
    if (op == "==") return cmp == 0;
    if (op == "!=") return cmp != 0;
    if (op == "<=") return cmp <= 0;
    if (op == ">=") return cmp >= 0;
    if (op == "<") return cmp < 0;
    return cmp > 0;
}

int64_t EvalInt(std::string_view text, const Ctx& c, int& err) {
    DepthGuard depth;
    if (const int refused = depth.Refused()) { err = refused; return 0; }
    // Two-character forms stand before their one-character beginnings; otherwise a<=b would split
    // at < and leave =b. Since == comes before &&, 2 == 2 && 1 == 1 is read as (2 == (2 && 1)) ==
    // 1, which is 0; parentheses around each comparison make it 1.
    static constexpr std::array<std::string_view, 8> ops{"==", "!=", "<=", ">=", "<", ">", "||", "&&"};
    std::vector<ChainStep> steps;
    const std::string_view first = SplitChain(text, ops, 1, steps);
    if (steps.empty()) return EvalSum(first, c, err);
    int accErr = 0;
    int64_t acc = EvalInt(first, c, accErr);
    for (const ChainStep& step : steps) {
        int er = 0;
        const int64_t b = EvalInt(step.right, c, er);
        int e = 0;
        // Each result, 1 or 0, is the left value of the next step: 3 > 2 > 1 becomes 1 > 1, hence
        // 0. accErr is replaced, not kept, because a text comparison can cure the error of its
        // left side.
        acc = Compare(ops[step.op], step, acc, accErr, b, er, c, e);
        accErr = e;
    }
    if (accErr != 0) err = accErr;
    return accErr != 0 ? 0 : acc;
}

// ---- String expressions -----------------------------------------------------------------

std::string HexText(int64_t v) { return fmt::format("{:X}", static_cast<uint64_t>(v)); }

void StrOperand(std::string_view s, const Ctx& c, int& err, std::string& out) {
    if (s.empty()) { err = ErrEmptyString; return; }
    if (IsStrVarName(s)) {
        tVar* v = c.vars ? c.vars->FindVar(s) : nullptr;
        if (tStrVar* sv = AsStrVar(v)) {
            if (Spend(sv->Value.size(), s)) out = sv->Value;
            else err = ErrTooLarge;
        } else if (!c.checkOnly || v) err = ErrVariable;
        return;
    }
    if (s.front() == '"') {
        UnquoteLiteral(s, err, out);
        return;
    }
    err = ErrSyntax;
}

void Indexed(std::string_view s, const Ctx& c, int& err, std::string& out) {
    const int p = LastTopLevelOperator(s, "[");
    // In "hello"[2..3] the bracket is at p = 8; the operand is "hello" and the index 2..3, which
    // yields el. Positions count bytes from 1. EvalStr has checked that p is above 0.
    const std::string_view operand = TrimString(s.substr(0, static_cast<size_t>(p - 1)));
    const std::string_view index = s.substr(static_cast<size_t>(p), s.size() - static_cast<size_t>(p) - 1);
    std::string value;
    int e = 0;
    StrOperand(operand, c, e, value);
    if (e != 0) { err = e; return; }
    const int64_t len = static_cast<int64_t>(value.size());
    const int range = LastTopLevelOperator(index, "..");
    if (range > 0) {
        auto [l, r] = SplitAt(index, range, 2);
        int el = 0, er = 0;
        int64_t a = EvalInt(l, c, el);
        int64_t b = EvalInt(r, c, er);
        if (const int fe = FirstError(el, er)) { err = fe; return; }
        // A range is cut to the text: 0..99 takes all of "hello", and one that ends before it
        // starts leaves out empty without an error.
        a = std::max<int64_t>(a, 1);
        b = std::min<int64_t>(b, len);
        if (b >= a) out = value.substr(static_cast<size_t>(a - 1), static_cast<size_t>(b - a + 1));
        return;
    }
    const int64_t i = EvalInt(index, c, e);
    if (e != 0) { err = e; return; }
    if (i >= 1 && i <= len) out = value.substr(static_cast<size_t>(i - 1), 1);
}

// out has to be empty and err 0 on entry: several paths leave out as it is, and the STR and HEXSTR
// branches test err without setting it first.
void EvalStr(std::string_view text, const Ctx& c, int& err, std::string& out) {
    DepthGuard depth;
    if (const int refused = depth.Refused()) { err = refused; return; }
    const std::string_view s = TrimString(text);
    static constexpr std::array<std::string_view, 1> amp{"&"};
    std::vector<ChainStep> steps;
    SplitChain(s, amp, 1, steps);
    if (!steps.empty()) {
        int accErr = 0;
        EvalStr(steps.front().left, c, accErr, out);
        std::string right;
        for (const ChainStep& step : steps) {
            int er = 0;
            right.clear();
            EvalStr(step.right, c, er, right);
            // Too large ends the chain at once and drops what was built; after any other error the
            // remaining operands are still evaluated. The size is tested before the append, so a
            // text beyond the bound is not put together first.
            if (er == ErrTooLarge || accErr == ErrTooLarge || !TextFits(out.size() + right.size(), "Operator &") ||
                !Spend(right.size(), "Operator &")) {
                err = ErrTooLarge;
                out.clear();
                return;
            }
            out += right;
            if (er != 0) accErr = er;  // the rightmost error is the one left
        }
        if (accErr != 0) err = accErr;
        return;
    }
    if (!s.empty() && s.back() == ')') {
        if (StartsWithNoCase(s, "STR(")) {
            const int64_t v = EvalInt(s.substr(4, s.size() - 5), c, err);
            if (err == 0 && !c.checkOnly) out = fmt::format("{}", v);
            return;
        }
        if (StartsWithNoCase(s, "HEXSTR(")) {
            // Negative numbers appear as 64-bit two's complement: -1 becomes FFFFFFFFFFFFFFFF.
            const int64_t v = EvalInt(s.substr(7, s.size() - 8), c, err);
            if (err == 0 && !c.checkOnly) out = HexText(v);
            return;
        }
        if (IsCallForm(s)) {
            CallResult r;
            CallFunction(s, false, c, err, r);
            out = std::move(r.s);
            return;
        }
    }
    // Only a variable or a literal can be indexed, because Indexed hands what stands before the
    // bracket to StrOperand, which makes no calls.
    if (!s.empty() && s.back() == ']' && LastTopLevelOperator(s, "[") > 0) {
        Indexed(s, c, err, out);
        return;
    }
    StrOperand(s, c, err, out);
}

}  // namespace

// ---- Entry points -------------------------------------------------------------------------

int64_t EvalIntExpression(std::string_view expr, tVarList* vars, const tFunctionList* funcs,
                          int& err, bool checkOnly) {
    std::optional<ScriptStateLock> lock;
    if (!OnOwnScriptCopies()) lock.emplace();
    // Not restarted for an evaluation nested in a function of another one; otherwise each nested
    // text would bring fresh work to spend.
    if (tDepth == 0) StartEvaluationBudget();
    int e = 0;
    const int64_t v = EvalInt(expr, Ctx{vars, funcs, checkOnly}, e);
    if (e != 0) err = e;
    return e != 0 || checkOnly ? 0 : v;
}

void EvalStrExpression(std::string_view expr, tVarList* vars, const tFunctionList* funcs,
                       int& err, bool checkOnly, std::string& result) {
    std::optional<ScriptStateLock> lock;
    if (!OnOwnScriptCopies()) lock.emplace();
    result.clear();
    if (tDepth == 0) StartEvaluationBudget();
    int e = 0;
    EvalStr(expr, Ctx{vars, funcs, checkOnly}, e, result);
    if (e != 0) err = e;
    // After another error result may hold a partial text; the caller has to look at err.
    if (checkOnly || e == ErrTooLarge) result.clear();
}

// ---- Text routines ------------------------------------------------------------------------

std::string_view TrimString(std::string_view s) {
    // The unsigned comparison matters: bytes from 128 up would be negative in a signed char and be
    // cut off as blanks.
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
    return s.substr(b, e - b);
}

void TrimString(std::string& s) {
    const std::string_view t = TrimString(std::string_view(s));
    s = std::string(t);
}

namespace {

// Walks s up to its last-but-one character, calling at(i) at every top-level position.
template <class F>
void WalkTopLevel(std::string_view s, F&& at) {
    bool quoted = false;
    int depth = 0;
    // i + 1 < s.size() copes with an empty text, where size() - 1 would wrap. Parentheses and
    // quotes themselves are not passed to at, and after a surplus ) the depth is negative, so
    // nothing counts as top level until a ( makes up for it.
    for (size_t i = 0; i + 1 < s.size(); ++i) {
        const char ch = s[i];
        if (ch == '"') { quoted = !quoted; continue; }
        if (quoted) continue;
        if (ch == '(') { ++depth; continue; }
        if (ch == ')') { --depth; continue; }
        if (depth == 0 && !at(i)) return;
    }
}

}  // namespace

int LastTopLevelOperator(std::string_view s, std::string_view op) {
    int pos = -1;
    WalkTopLevel(s, [&](size_t i) {
        if (s.compare(i, op.size(), op) == 0) pos = static_cast<int>(i) + 1;
        return true;
    });
    return pos;
}

// The operator comes first here but second in LastTopLevelOperator; both are string views, so
// swapped arguments compile.
int FirstTopLevelOperator(std::string_view op, std::string_view s) {
    int pos = -1;
    WalkTopLevel(s, [&](size_t i) {
        if (s.compare(i, op.size(), op) != 0) return true;
        pos = static_cast<int>(i) + 1;
        return false;
    });
    return pos;
}

int NthTopLevelComma(std::string_view s, int n) {
    bool quoted = false;
    int depth = 0, seen = 0;
    // The last character is included, unlike in WalkTopLevel: in "a," the comma at 2 is found and
    // the second argument is empty. For f(1,2),3 the first top-level comma is at 7.
    for (size_t i = 0; i < s.size(); ++i) {
        const char ch = s[i];
        if (ch == '"') { quoted = !quoted; continue; }
        if (quoted) continue;
        if (ch == '(') ++depth;
        else if (ch == ')' && --depth < 0) return -1;
        else if (ch == ',' && depth == 0 && ++seen == n) return static_cast<int>(i) + 1;
    }
    return 0;
}

void UnquoteLiteral(std::string_view s, int& err, std::string& result) {
    if (s.size() < 2 || s.front() != '"' || s.back() != '"') { err = ErrSyntax; return; }
    const std::string_view inner = s.substr(1, s.size() - 2);
    // There is no escape for a quote mark inside a literal; this also refuses "a" "b".
    if (inner.find('"') != std::string_view::npos) { err = ErrSyntax; return; }
    result = std::string(inner);
}

bool ParseDelphiInt64(std::string_view s, int64_t& value) {
    size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    bool hex = false;
    if (i < s.size() && s[i] == '$') { hex = true; ++i; }
    else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) { hex = true; i += 2; }
    if (i == s.size()) return false;
    uint64_t v = 0;
    if (hex) {
        if (s.size() - i > 16) {
            // leading zeros are fine, more than 16 significant digits are not
            while (i < s.size() && s[i] == '0' && s.size() - i > 16) ++i;
            if (s.size() - i > 16) return false;
        }
        for (; i < s.size(); ++i) {
            const char ch = s[i];
            int d;
            if (ch >= '0' && ch <= '9') d = ch - '0';
            else if (ch >= 'a' && ch <= 'f') d = ch - 'a' + 10;
            else if (ch >= 'A' && ch <= 'F') d = ch - 'A' + 10;
            else return false;
            v = (v << 4) | static_cast<uint64_t>(d);
        }
        // $FFFFFFFFFFFFFFFF becomes -1, and so does -$1; only decimal texts are held to the signed
        // range.
        value = static_cast<int64_t>(negative ? 0 - v : v);  // hex fills all 64 bits
        return true;
    }
    return DecimalDigitsToInt64(s.substr(i), negative, value);
}

bool ParseDelphiInt32(std::string_view s, int32_t& value) {
    int64_t v = 0;
    if (!ParseDelphiInt64(s, v)) return false;
    // hexadecimal texts of up to 8 digits fill 32 bits, as the platform's parser does
    std::string_view t = TrimString(s);
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) t.remove_prefix(1);
    const bool hex = !t.empty() && (t[0] == '$' || (t.size() > 1 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')));
    if (hex) {
        // $FFFFFFFF gives u = 4294967295 and becomes -1, while the same number in decimal fails
        // the range test below; $100000000 needs a 33rd bit and is refused.
        const uint64_t u = static_cast<uint64_t>(v < 0 ? -static_cast<uint64_t>(v) : static_cast<uint64_t>(v));
        if (u > 0xFFFFFFFFull) return false;
        value = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
        return true;
    }
    if (v < INT32_MIN || v > INT32_MAX) return false;
    value = static_cast<int32_t>(v);
    return true;
}

}  // namespace tavrix::runtime
