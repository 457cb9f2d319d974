// Parsing and evaluating dBase key expressions.
#include "DesktopDbExpr.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "DesktopDbIo.h"

namespace tavrix::desktopdb::expr {

// Turns the text of a dBase key expression into a tree of nodes once, then evaluates that tree for
// each record. Lexer supplies tokens with one of lookahead, and Parser descends from .OR. down to
// single operands, checking types and working out the length of character results as it builds.
// Eval walks the tree from the leaves up and returns texts in Text, numbers and logicals in
// Number, and dates in both. Lengths are settled before any record is read because all keys of an
// expression must have the same width; KeyExpression::Evaluate pads the final text to it.
struct Node {
    enum class Kind { Field, Text, Number, Logical, Call, Binary, Not };
    Kind K = Kind::Text;
    // 'C' for text, 'N' for number, 'D' for date, 'L' for logical.
    char Type = 'C';  // result type
    int Length = 0;   // result length (character results)
    std::string Name;  // function name, operator, or literal text
    // Holds the value of a number literal, or 1 and 0 for .T. and .F.
    double Number = 0;
    // Index into the field list the expression was parsed with, so Eval must get a list in the
    // same order; -1 in other nodes.
    int Field = -1;
    std::vector<std::unique_ptr<Node>> Args;
};

namespace {

// Identifiers arrive in upper case and strings without their delimiters.
struct Token {
    enum class T { End, Ident, Number, String, Op } Kind = T::End;
    std::string Text;
};

// Keeps a reference to the text, which must outlive the lexer. The constructor reads the first
// token, so Peek is valid from the start.
class Lexer {
public:
    explicit Lexer(const std::string& s) : s_(s) { Advance(); }
    const Token& Peek() const { return tok_; }
    Token Take() {
        Token t = tok_;
        Advance();
        return t;
    }
    // Consumes the token only on a match. A quoted "+" is a String token and so is never taken for
    // an operator.
    bool Accept(const std::string& op) {
        if (tok_.Kind == Token::T::Op && tok_.Text == op) {
            Advance();
            return true;
        }
        return false;
    }

private:
    void Advance() {
        while (at_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[at_]))) ++at_;
        // Starts from an End token, which is what remains when the text runs out.
        tok_ = Token{};
        if (at_ >= s_.size()) return;
        const char c = s_[at_];
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            size_t e = at_;
            while (e < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[e])) || s_[e] == '_')) ++e;
            tok_ = {Token::T::Ident, io::Upper(s_.substr(at_, e - at_))};
            at_ = e;
            // "ALIAS->FIELD" names the field of this table.
            if (s_.compare(at_, 2, "->") == 0) {
                // The alias is dropped by reading the next token over it: CUST->NAME yields just
                // NAME.
                at_ += 2;
                Advance();
            }
            return;
        }
        // A dot starts a number only before a digit, so .5 is a number while .T. goes on to the
        // word check below.
        if (std::isdigit(static_cast<unsigned char>(c)) ||
            (c == '.' && at_ + 1 < s_.size() && std::isdigit(static_cast<unsigned char>(s_[at_ + 1])))) {
            size_t e = at_;
            while (e < s_.size() && (std::isdigit(static_cast<unsigned char>(s_[e])) || s_[e] == '.')) ++e;
            tok_ = {Token::T::Number, s_.substr(at_, e - at_)};
            at_ = e;
            return;
        }
        if (c == '"' || c == '\'' || c == '[') {
            // There is no escape for the closing character; a text with an apostrophe needs
            // another delimiter, as in [it's].
            const char close = c == '[' ? ']' : c;
            const size_t e = s_.find(close, at_ + 1);
            if (e == std::string::npos) throw DbError({.Kind = DbErrorKind::KeyExpression, .Value = s_}, "Unterminated text in key expression " + s_);
            tok_ = {Token::T::String, s_.substr(at_ + 1, e - at_ - 1)};
            at_ = e + 1;
            return;
        }
        // The word must match up to and including its second dot. Otherwise control falls through
        // to the operators, where no lone dot exists, and the error is thrown.
        if (c == '.') {
            const size_t e = s_.find('.', at_ + 1);
            if (e != std::string::npos) {
                const std::string word = io::Upper(s_.substr(at_, e - at_ + 1));
                if (word == ".AND." || word == ".OR." || word == ".NOT." || word == ".T." || word == ".F.") {
                    tok_ = {Token::T::Op, word};
                    at_ = e + 1;
                    return;
                }
            }
        }
        // The two-character operators come first, or "<=" would be read as "<" followed by "=".
        for (const char* op : {"<=", ">=", "<>", "!=", "==", "+", "-", "(", ")", ",", "=", "<", ">", "#", "!"}) {
            if (s_.compare(at_, std::strlen(op), op) == 0) {
                tok_ = {Token::T::Op, op};
                at_ += std::strlen(op);
                return;
            }
        }
        throw DbError({.Kind = DbErrorKind::KeyExpression, .Value = s_}, "Unexpected character '" + std::string(1, c) + "' in key expression " + s_);
    }

    const std::string& s_;
    size_t at_ = 0;
    Token tok_;
};

using NodeP = std::unique_ptr<Node>;

NodeP Make(Node::Kind k, char type, int length, std::string name = {}) {
    auto n = std::make_unique<Node>();
    n->K = k;
    n->Type = type;
    n->Length = length;
    n->Name = std::move(name);
    return n;
}

// Each level calls the next tighter one: Or, And, NotTerm, Compare, Sum, Unary, Primary. A + B = C
// .AND. D = E therefore adds first, compares next and joins last. Names of the fields met are
// added to the caller's list.
class Parser {
public:
    Parser(const std::string& text, const std::vector<DbfField>& fields, std::vector<std::string>& names)
        : text_(text), lex_(text), fields_(fields), names_(names) {}

    NodeP Parse() {
        NodeP n = Or();
        // A complete expression may be followed by nothing; in "A B" the B is left over and
        // rejected.
        if (lex_.Peek().Kind != Token::T::End)
            throw DbError({.Kind = DbErrorKind::KeyExpression, .Value = text_}, "Unexpected \"" + lex_.Peek().Text + "\" in key expression " + text_);
        return n;
    }

private:
    [[noreturn]] void Mismatch(const std::string& op) {
        throw DbError({.Kind = DbErrorKind::KeyExpression, .Value = text_}, "Data type mismatch at \"" + op + "\" in key expression " + text_);
    }

    NodeP Or() {
        NodeP l = And();
        while (lex_.Accept(".OR.")) l = Logical(".OR.", std::move(l), And());
        return l;
    }
    NodeP And() {
        NodeP l = NotTerm();
        while (lex_.Accept(".AND.")) l = Logical(".AND.", std::move(l), NotTerm());
        return l;
    }
    // Sits above Compare, so .NOT. A = B negates the whole comparison. Calling itself lets
    // negations be stacked.
    NodeP NotTerm() {
        if (lex_.Accept(".NOT.") || lex_.Accept("!")) {
            NodeP a = NotTerm();
            if (a->Type != 'L') Mismatch(".NOT.");
            NodeP n = Make(Node::Kind::Not, 'L', 1);
            n->Args.push_back(std::move(a));
            return n;
        }
        return Compare();
    }
    NodeP Logical(const std::string& op, NodeP l, NodeP r) {
        if (l->Type != 'L' || r->Type != 'L') Mismatch(op);
        NodeP n = Make(Node::Kind::Binary, 'L', 1, op);
        n->Args.push_back(std::move(l));
        n->Args.push_back(std::move(r));
        return n;
    }
    // Takes at most one comparison; in A = B = C the second "=" is left for the caller, and Parse
    // rejects it. Parentheses allow a logical result to be compared again.
    NodeP Compare() {
        NodeP l = Sum();
        for (const char* op : {"<=", ">=", "<>", "!=", "#", "==", "=", "<", ">"}) {
            if (lex_.Accept(op)) {
                NodeP r = Sum();
                if (l->Type != r->Type) Mismatch(op);
                NodeP n = Make(Node::Kind::Binary, 'L', 1, op);
                n->Args.push_back(std::move(l));
                n->Args.push_back(std::move(r));
                return n;
            }
        }
        return l;
    }
    // The result so far becomes the left operand of the next step, so 10 - 3 - 2 is (10 - 3) - 2 =
    // 5.
    NodeP Sum() {
        NodeP l = Unary();
        for (;;) {
            std::string op;
            if (lex_.Accept("+")) op = "+";
            else if (lex_.Accept("-")) op = "-";
            else return l;
            NodeP r = Unary();
            char type = 0;
            int length = 0;
            // Both operators give the summed length, as "-" only moves blanks: "AB  " - "CD" is
            // "ABCD  ", 4 + 2 = 6 characters. The date rules follow: a date plus or minus a number
            // is a date, and a date minus a date is a number of days.
            if (l->Type == 'C' && r->Type == 'C') type = 'C', length = l->Length + r->Length;
            else if (l->Type == 'N' && r->Type == 'N') type = 'N';
            else if (l->Type == 'D' && r->Type == 'N') type = 'D';
            else if (op == "+" && l->Type == 'N' && r->Type == 'D') type = 'D';
            else if (op == "-" && l->Type == 'D' && r->Type == 'D') type = 'N';
            else Mismatch(op);
            NodeP n = Make(Node::Kind::Binary, type, length, op);
            n->Args.push_back(std::move(l));
            n->Args.push_back(std::move(r));
            l = std::move(n);
        }
    }
    NodeP Unary() {
        if (lex_.Accept("-")) {
            NodeP a = Unary();
            if (a->Type != 'N') Mismatch("-");
            // -X is built as 0 - X, so Eval needs no case for it. The result is a Binary node,
            // which NumberArg does not accept as a literal.
            NodeP zero = Make(Node::Kind::Number, 'N', 0);
            NodeP n = Make(Node::Kind::Binary, 'N', 0, "-");
            n->Args.push_back(std::move(zero));
            n->Args.push_back(std::move(a));
            return n;
        }
        return Primary();
    }
    NodeP Primary() {
        const Token t = lex_.Take();
        switch (t.Kind) {
        case Token::T::Number: {
            NodeP n = Make(Node::Kind::Number, 'N', 0, t.Text);
            n->Number = std::strtod(t.Text.c_str(), nullptr);
            return n;
        }
        case Token::T::String:
            return Make(Node::Kind::Text, 'C', static_cast<int>(t.Text.size()), t.Text);
        case Token::T::Op:
            if (t.Text == "(") {
                // Parentheses start again at the loosest level and leave no node of their own in
                // the tree.
                NodeP n = Or();
                if (!lex_.Accept(")")) throw DbError({.Kind = DbErrorKind::KeyExpression, .Value = text_}, "Missing \")\" in key expression " + text_);
                return n;
            }
            if (t.Text == ".T." || t.Text == ".F.") {
                NodeP n = Make(Node::Kind::Logical, 'L', 1);
                n->Number = t.Text == ".T." ? 1 : 0;
                return n;
            }
            throw DbError({.Kind = DbErrorKind::KeyExpression, .Value = text_}, "Unexpected \"" + t.Text + "\" in key expression " + text_);
        case Token::T::Ident:
            // Only a following "(" makes a name a function, so a field called LEFT can still be
            // used.
            if (lex_.Accept("(")) return Call(t.Text);
            return Field(t.Text);
        case Token::T::End: break;
        }
        throw DbError({.Kind = DbErrorKind::KeyExpression, .Value = text_}, "The key expression ends too early: " + text_);
    }
    // Names are compared without regard to case. A field used twice is added to the names twice.
    NodeP Field(const std::string& name) {
        for (size_t i = 0; i < fields_.size(); ++i) {
            if (io::Upper(fields_[i].Name) != name) continue;
            const DbfField& f = fields_[i];
            if (f.Type == 'M') throw DbError({.Kind = DbErrorKind::MemoInKey, .Field = name, .Value = text_},
                                                 "The memo field " + name + " cannot be part of a key: " + text_);
            // Types not singled out here are treated as text of the field's full width.
            const char type = f.IsInteger() ? 'N' : f.Type == 'D' ? 'D' : f.Type == 'L' ? 'L' : 'C';
            NodeP n = Make(Node::Kind::Field, type, f.Length, name);
            n->Field = static_cast<int>(i);
            names_.push_back(name);
            return n;
        }
        throw DbError({.Kind = DbErrorKind::KeyField, .Field = name, .Value = text_},
                      "Field " + name + " not found in key expression " + text_);
    }
    // Requires a literal because the value fixes a key length before any record is read. A
    // fraction is cut off: 3.7 counts as 3.
    int NumberArg(const NodeP& n, const std::string& fn) {
        if (n->K != Node::Kind::Number) throw DbError({.Kind = DbErrorKind::KeyExpression, .Value = text_}, fn + " needs a number in key expression " + text_);
        return static_cast<int>(n->Number);
    }
    // Entered with the "(" already consumed. The arguments are parsed before the function name is
    // checked.
    NodeP Call(const std::string& fn) {
        std::vector<NodeP> args;
        if (!lex_.Accept(")")) {
            do args.push_back(Or());
            while (lex_.Accept(","));
            if (!lex_.Accept(")")) throw DbError({.Kind = DbErrorKind::KeyExpression, .Value = text_}, "Missing \")\" after " + fn + " in key expression " + text_);
        }
        // Checks the argument count, then each type by position, with '?' accepting any type. It
        // must run before args is indexed below, as it ensures that the required arguments exist.
        auto want = [&](size_t lo, size_t hi, const char* types) {
            if (args.size() < lo || args.size() > hi)
                throw DbError({.Kind = DbErrorKind::KeyExpression, .Value = text_}, "Wrong number of arguments for " + fn + " in key expression " + text_);
            for (size_t i = 0; i < args.size() && types[i]; ++i)
                if (types[i] != '?' && args[i]->Type != types[i]) Mismatch(fn);
        };
        char type = 'C';
        int length = 0;
        if (fn == "UPPER" || fn == "LOWER" || fn == "TRIM" || fn == "RTRIM" || fn == "LTRIM") {
            want(1, 1, "C");
            // Trimming keeps the full length here, since how much is cut differs from record to
            // record.
            length = args[0]->Length;
        } else if (fn == "SUBSTR") {
            want(2, 3, "CNN");
            // Positions count from 1, and the length is limited to what the argument can supply.
            // On a 10-character field, SUBSTR(F, 8, 5) gets min(5, 10 - 8 + 1) = 3; a start of 12
            // gives -1, raised to 0.
            const int start = std::max(1, NumberArg(args[1], fn));
            length = args.size() == 3 ? NumberArg(args[2], fn) : args[0]->Length - start + 1;
            length = std::max(0, std::min(length, args[0]->Length - start + 1));
        } else if (fn == "LEFT" || fn == "RIGHT") {
            want(2, 2, "CN");
            length = std::max(0, std::min(NumberArg(args[1], fn), args[0]->Length));
        } else if (fn == "STR") {
            want(1, 3, "NNN");
            // Without a width argument the number takes 10 characters.
            length = args.size() >= 2 ? NumberArg(args[1], fn) : 10;
        } else if (fn == "DTOS" || fn == "DTOC") {
            want(1, 1, "D");
            length = 8;
        } else if (fn == "VAL") {
            want(1, 1, "C");
            type = 'N';
        } else if (fn == "IIF") {
            want(3, 3, "L??");
            if (args[1]->Type != args[2]->Type) Mismatch(fn);
            type = args[1]->Type;
            // The wider branch sets the length, and Eval pads the other to it, so the key width
            // does not depend on the condition.
            length = std::max(args[1]->Length, args[2]->Length);
        } else {
            throw DbError({.Kind = DbErrorKind::KeyExpression, .Value = text_}, "Unknown function " + fn + " in key expression " + text_);
        }
        NodeP n = Make(Node::Kind::Call, type, length, fn);
        n->Args = std::move(args);
        return n;
    }

    const std::string& text_;
    Lexer lex_;
    const std::vector<DbfField>& fields_;
    std::vector<std::string>& names_;
};

// Sets the exact length: a longer text is cut as well as a shorter one filled, and a negative
// length gives an empty text.
std::string Pad(std::string s, int length) {
    s.resize(static_cast<size_t>(std::max(0, length)), ' ');
    return s;
}

// Zero bytes at the end are removed like blanks.
std::string RTrim(const std::string& s) {
    size_t e = s.size();
    while (e > 0 && (s[e - 1] == ' ' || s[e - 1] == '\0')) --e;
    return s.substr(0, e);
}

std::string LTrim(const std::string& s) {
    size_t b = 0;
    while (b < s.size() && s[b] == ' ') ++b;
    return s.substr(b);
}

// The operands have the same type, as Compare checked. For texts the order of the sides matters:
// "SMITH" = "SM" is true, but "SM" = "SMITH" is false. Other types compare by Number, dates
// through their day number.
int CompareValues(const Value& a, const Value& b) {
    if (a.Type == 'C') {
        // Comparing texts as dBase does with exact comparison off: the shorter right side decides.
        const std::string l = a.Text.substr(0, b.Text.size());
        return l < b.Text ? -1 : l > b.Text ? 1 : 0;
    }
    return a.Number < b.Number ? -1 : a.Number > b.Number ? 1 : 0;
}

Value Eval(const Node& n, const std::vector<DbfField>& fields, const std::string& record) {
    Value v;
    v.Type = n.Type;
    switch (n.K) {
    case Node::Kind::Field: {
        const DbfField& f = fields[static_cast<size_t>(n.Field)];
        // Byte 0 of a record is the deletion mark, so a field with offset 0 and length 5 occupies
        // bytes 1 to 5. A record too short to hold the field reads as blanks.
        const std::string raw = record.size() > f.Offset + f.Length ? record.substr(1 + f.Offset, f.Length)
                                                                    : std::string(f.Length, ' ');
        if (n.Type == 'N') {
            const std::string t = io::Trim(raw);
            v.Number = t.empty() ? 0 : std::strtod(t.c_str(), nullptr);
        } else if (n.Type == 'D') {
            v.Text = io::Trim(raw);
            // The day number is used for arithmetic and comparison; a blank date gets 0.
            v.Number = JulianDay(v.Text);
        } else if (n.Type == 'L') {
            // Only the first character counts, and a blank is false.
            v.Number = raw.find_first_of("TtYyJj") == 0 ? 1 : 0;
        } else {
            v.Text = raw;
        }
        return v;
    }
    case Node::Kind::Text: v.Text = n.Name; return v;
    case Node::Kind::Number:
    case Node::Kind::Logical: v.Number = n.Number; return v;
    case Node::Kind::Not: v.Number = Eval(*n.Args[0], fields, record).Number != 0 ? 0 : 1; return v;
    case Node::Kind::Binary: {
        // Both sides are evaluated before the operator is looked at, even if the left one alone
        // would settle .AND. or .OR.
        const Value a = Eval(*n.Args[0], fields, record);
        const Value b = Eval(*n.Args[1], fields, record);
        const std::string& op = n.Name;
        if (op == ".AND.") v.Number = a.Number != 0 && b.Number != 0;
        else if (op == ".OR.") v.Number = a.Number != 0 || b.Number != 0;
        else if (n.Type == 'L') {
            const int c = CompareValues(a, b);
            v.Number = op == "=" || op == "==" ? c == 0
                       : op == "<"            ? c < 0
                       : op == ">"            ? c > 0
                       : op == "<="           ? c <= 0
                       : op == ">="           ? c >= 0
                                              : c != 0;
        } else if (n.Type == 'C') {
            // "-" moves the left side's trailing blanks behind the right side.
            v.Text = op == "+" ? a.Text + b.Text : Pad(RTrim(a.Text) + b.Text, n.Length);
        } else {
            // Dates are counted in days, so month ends need no special care: 20240131 is day
            // 2460341, and adding 1 gives 2460342, which turns back into 20240201.
            v.Number = op == "+" ? a.Number + b.Number : a.Number - b.Number;
            if (n.Type == 'D') v.Text = FromJulianDay(v.Number);
        }
        return v;
    }
    case Node::Kind::Call: break;
    }
    const std::string& fn = n.Name;
    // Handled ahead of the other functions so that only the chosen branch is evaluated. The
    // assignment replaces all of v, so the padding has to follow it.
    if (fn == "IIF") {
        const bool c = Eval(*n.Args[0], fields, record).Number != 0;
        v = Eval(*n.Args[c ? 1 : 2], fields, record);
        if (v.Type == 'C') v.Text = Pad(v.Text, n.Length);
        return v;
    }
    const Value a = Eval(*n.Args[0], fields, record);
    if (fn == "UPPER" || fn == "LOWER") {
        v.Text = a.Text;
        for (char& c : v.Text)
            c = static_cast<char>(fn == "UPPER" ? std::toupper(static_cast<unsigned char>(c))
                                                : std::tolower(static_cast<unsigned char>(c)));
    } else if (fn == "TRIM" || fn == "RTRIM") {
        v.Text = RTrim(a.Text);  // shorter; the whole key is padded at the end
    } else if (fn == "LTRIM") {
        v.Text = LTrim(a.Text);
    } else if (fn == "SUBSTR") {
        // Turned into an index from 0. The argument may be shorter than its declared length, after
        // TRIM for instance, and substr throws if it starts beyond the end, hence the check.
        const size_t start = static_cast<size_t>(std::max(1, static_cast<int>(n.Args[1]->Number))) - 1;
        v.Text = Pad(start < a.Text.size() ? a.Text.substr(start, static_cast<size_t>(n.Length)) : "", n.Length);
    } else if (fn == "LEFT") {
        v.Text = Pad(a.Text.substr(0, static_cast<size_t>(n.Length)), n.Length);
    } else if (fn == "RIGHT") {
        // Trailing blanks are removed first, so RIGHT(F, 3) of "SMITH     " is "ITH" and not three
        // blanks.
        const std::string t = RTrim(a.Text);
        v.Text = Pad(t.substr(t.size() > static_cast<size_t>(n.Length) ? t.size() - static_cast<size_t>(n.Length) : 0),
                     n.Length);
    } else if (fn == "STR") {
        const int decimals = n.Args.size() == 3 ? static_cast<int>(n.Args[2]->Number) : 0;
        char buf[400];
        // Right-aligned with leading blanks, so non-negative numbers of one width sort as text in
        // numeric order. STR(42) gives eight blanks and "42".
        std::snprintf(buf, sizeof buf, "%*.*f", n.Length, std::max(0, decimals), a.Number);
        v.Text = buf;
        // A number too wide for its field becomes asterisks, as in STR(12345, 3) = "***", which
        // keeps the length fixed.
        if (v.Text.size() > static_cast<size_t>(n.Length)) v.Text.assign(static_cast<size_t>(n.Length), '*');
    } else if (fn == "DTOS") {
        // Day number 0 stands for no date and gives eight blanks.
        v.Text = Pad(a.Number == 0 ? "" : FromJulianDay(a.Number), 8);
    } else if (fn == "DTOC") {
        const std::string d = a.Number == 0 ? "" : FromJulianDay(a.Number);
        // Reorders YYYYMMDD to month, day and two-digit year: 20240315 becomes 03/15/24.
        v.Text = d.size() == 8 ? d.substr(4, 2) + "/" + d.substr(6, 2) + "/" + d.substr(2, 2) : "  /  /  ";
    } else if (fn == "VAL") {
        // Reads the leading number and ignores the rest: "12AB" is 12, and a text without a number
        // is 0.
        v.Number = std::strtod(LTrim(a.Text).c_str(), nullptr);
    }
    return v;
}

}  // namespace

KeyExpression::KeyExpression(const std::string& text, const std::vector<DbfField>& fields) : fields_(fields) {
    if (io::Trim(text).empty()) throw DbError({.Kind = DbErrorKind::KeyExpression, .Value = text}, "The key expression is empty");
    root_ = Parser(text, fields, names_).Parse();
    // Logical values are fine inside the expression, as in the condition of IIF; only the final
    // result is refused.
    if (root_->Type == 'L') throw DbError({.Kind = DbErrorKind::KeyExpression, .Value = text}, "A logical value cannot be a key: " + text);
    // Checks the length worked out by the parser, not that of an actual value. SUBSTR(F, 12, 5) on
    // a 10-character field has length 0 and is refused here.
    if (root_->Type == 'C' && (root_->Length < 1 || root_->Length > 100))
        throw DbError({.Kind = DbErrorKind::KeyExpression, .Value = text}, "The key of " + text + " must be 1 to 100 characters long");
}

KeyExpression::~KeyExpression() = default;

char KeyExpression::Type() const { return root_->Type; }
// Number and date keys report 8 whatever the width of their fields.
int KeyExpression::Length() const { return root_->Type == 'C' ? root_->Length : 8; }
// Also true for a field in parentheses, since those leave no node.
bool KeyExpression::PlainField() const { return root_->K == Node::Kind::Field; }

// The padding here brings shortened results, such as those of TRIM, back to the fixed key width.
Value KeyExpression::Evaluate(const std::string& record) const {
    Value v = Eval(*root_, fields_, record);
    if (v.Type == 'C') v.Text = Pad(v.Text, root_->Length);
    return v;
}

// Gives 0 for a text that is not exactly eight digits; FromJulianDay turns 0 back into an empty
// text.
double JulianDay(const std::string& d) {
    if (d.size() != 8) return 0;
    for (char c : d)
        if (c < '0' || c > '9') return 0;
    const int y = std::atoi(d.substr(0, 4).c_str()), m = std::atoi(d.substr(4, 2).c_str()),
              day = std::atoi(d.substr(6, 2).c_str());
    // Years are counted from March, which puts the leap day at the end and lets one formula give
    // the days before a month. For 20240101, a = 1, yy = 6823 and mm = 10, which leads to 2460311.
    const int a = (14 - m) / 12, yy = y + 4800 - a, mm = m + 12 * a - 3;
    return day + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045;
}

std::string FromJulianDay(double day) {
    const long j = std::lround(day);
    if (j <= 0) return {};
    // Reverses JulianDay by splitting off centuries, years and months from March. For 2460311, b =
    // 68, d = 23, e = 306 and m = 10; that gives day 1, month 10 + 3 - 12 = 1 and year 6800 + 23 -
    // 4800 + 1 = 2024.
    const long a = j + 32044, b = (4 * a + 3) / 146097, c = a - 146097 * b / 4;
    const long d = (4 * c + 3) / 1461, e = c - 1461 * d / 4, m = (5 * e + 2) / 153;
    const long dd = e - (153 * m + 2) / 5 + 1, mo = m + 3 - 12 * (m / 10), y = 100 * b + d - 4800 + m / 10;
    char buf[80];
    std::snprintf(buf, sizeof buf, "%04ld%02ld%02ld", y, mo, dd);
    return buf;
}

// Lists names without parsing or checking that the fields exist. UPPER(NAME) + CITY gives NAME and
// CITY, as a name before "(" is a function. Repeated names stay repeated.
std::vector<std::string> Identifiers(const std::string& text) {
    // Declared outside the try block, so when the lexer rejects the text, the names collected up
    // to then are still returned.
    std::vector<std::string> out;
    try {
        Lexer lex(text);
        while (lex.Peek().Kind != Token::T::End) {
            const Token t = lex.Take();
            if (t.Kind == Token::T::Ident && !(lex.Peek().Kind == Token::T::Op && lex.Peek().Text == "("))
                out.push_back(t.Text);
        }
    } catch (const DbError&) {
    }
    return out;
}

}  // namespace tavrix::desktopdb::expr
