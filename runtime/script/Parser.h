#pragma once
// Evaluator of project expressions, integer (conditions too) or string, reading script
// variables and calling the built-in functions.
//
// Nothing is cached: the text is parsed on each evaluation. Failures are reported through
// Err, which the caller clears beforehand and this code only ever sets; a result that comes
// with a non-zero Err is garbage. Codes:
//   2 bad syntax; 3 unknown variable, or one of another type; 4 an empty string operand;
//   5 "/" or "%" by zero; 6 text that should be an integer is not (INT() and a few functions);
//   7 unknown function name; 8 the function yields the other type; 9 missing arguments;
//   11 the argument is no list; 12 bad list index, or no call handle; 13 a value beyond its
//   bound (ScriptValue.h), or an evaluation beyond its work budget (ScriptBudget.h): the
//   result is then empty and LastRefusal() says which value and where.
// Both entry points take the script-state lock for the time of the evaluation, unless the
// thread evaluates on copies of its own (ScriptStateOwnCopies).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ParserVars.h"
#include "ScriptBudget.h"

namespace tavrix::runtime {

class tFunctionList;

enum ExprError : int {
    ErrSyntax = 2,
    ErrVariable = 3,
    ErrEmptyString = 4,
    ErrDivisionByZero = 5,
    ErrNotInteger = 6,
    ErrUnknownFunction = 7,
    ErrFunctionType = 8,
    ErrTooFewArguments = 9,
    ErrNotAList = 11,
    ErrIndex = 12,
    ErrTooLarge = 13,
};

// Nesting deeper than this (parentheses, operators, function arguments, parsestr) is a
// syntax error, so no text can exhaust the stack.
inline constexpr int MaxExpressionDepth = 400;

// vars may be nullptr (every variable is then missing), funcs too (every call is error 7).
// checkOnly: syntax check without effects (missing variables, zero divisors and INT() texts
// are no error; no function is called; the value is 0 or empty).
int64_t EvalIntExpression(std::string_view expr, tVarList* vars, const tFunctionList* funcs,
                          int& err, bool checkOnly);
void EvalStrExpression(std::string_view expr, tVarList* vars, const tFunctionList* funcs,
                       int& err, bool checkOnly, std::string& result);

// ---- Text routines shared with the functions and the list assignment ------------------
// Removes leading and trailing bytes 0 to 32.
std::string_view TrimString(std::string_view s);
void TrimString(std::string& s);
// 1-based position of the last occurrence of op outside double quotes and parentheses; -1
// when none. The last character is never examined.
int LastTopLevelOperator(std::string_view s, std::string_view op);
// As above, the first occurrence.
int FirstTopLevelOperator(std::string_view op, std::string_view s);
// Position of the n-th top-level comma; 0 when fewer; -1 when a ")" closes more than was
// opened before it is reached.
int NthTopLevelComma(std::string_view s, int n);
// Strips the quotes of a quoted literal; anything else is a syntax error (2).
void UnquoteLiteral(std::string_view s, int& err, std::string& result);

// The platform's integer parser: optional leading blanks, optional sign, decimal digits or
// hexadecimal digits after "$" or "0x". False for any other text or a value beyond 64 bits.
bool ParseDelphiInt64(std::string_view s, int64_t& value);
bool ParseDelphiInt32(std::string_view s, int32_t& value);

}  // namespace tavrix::runtime
