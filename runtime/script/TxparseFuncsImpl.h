#pragma once
// Handlers of the built-in functions, grouped by file; the table order is in
// TxparseFuncTable.cpp. Internal to the runtime.
#include <cstdint>
#include <string>
#include <string_view>

#include "TxparseFuncs.h"

namespace tavrix::runtime::funcs {

using A = const tFuncArg&;
using V = tVarList*;
using R = std::string&;

// Windows-1252 case folding, as the system's "ignoring case" text routines do it.
char UpperAnsi(char c);
std::string UpperAnsi(std::string_view s);
// Delphi Copy: 1-based, clamped.
std::string_view Copy(std::string_view s, int from, int count);

// Finds a needle in texts with the C library's two-way search (memmem), which reads each
// byte of the text a bounded number of times whatever the needle, and charges each search
// with the needle and the stretch of text it passed.
class tChargedFinder {
public:
    // Charges the needle first; Find then always fails when that was refused.
    tChargedFinder(std::string_view needle, std::string_view where);

    // The first occurrence at or after from into at (npos when none); false, with the refusal
    // noted, when the budget ran out.
    [[nodiscard]] bool Find(std::string_view text, size_t from, size_t& at);

private:
    // A search started costs about as much as copying some dozens of bytes.
    static constexpr uint64_t kSearchCost = 32;
    static constexpr size_t kSearchWindow = 64 * 1024;

    std::string_view needle_;
    std::string where_;
    bool charged_ = false;
};

// Charges units to the evaluation for the function named where; false (err set to 13) when
// its budget is spent.
bool Charge(int& e, uint64_t units, std::string_view where);
// What a list function is charged for each item it visits or moves besides its bytes: the
// item's handling costs about as much as copying this many bytes.
inline constexpr uint64_t kItemCost = 8;

// Text (TxparseFuncText.cpp)
void asrreplace(int& e, V v, A text, A list, R r);
void guid(int& e, V v, A kind, R r);
void addslash(int& e, V v, A s, R r);
void encodeutf8(int& e, V v, A s, R r);
void decodeutf8(int& e, V v, A s, R r);
void replaceone(int& e, V v, A text, A old, A repl, R r);
void replaceall(int& e, V v, A text, A old, A repl, R r);
void removeslash(int& e, V v, A s, R r);
int64_t pos(int& e, V v, A sub, A text);
void rep(int& e, V v, A text, A n, R r);
void parsestr(int& e, V v, A s, R r);
int64_t parseint(int& e, V v, A s);
int64_t Length(int& e, V v, A s);
int64_t IsNumeric(int& e, V v, A s);
void Ascii(int& e, V v, A i, R r);
void upper(int& e, V v, A s, R r);
void lower(int& e, V v, A s, R r);
int64_t charcode(int& e, V v, A s);

// Numbers (TxparseFuncNumber.cpp)
int64_t power(int& e, V v, A base, A exp);
int64_t min(int& e, V v, A a, A b);
int64_t max(int& e, V v, A a, A b);
int64_t ran(int& e, V v, A n);
int64_t abs(int& e, V v, A i);
int64_t sgn(int& e, V v, A i);
int64_t shl(int& e, V v, A value, A n);
int64_t shr(int& e, V v, A value, A n);

// Dates and times (TxparseFuncDate.cpp)
int64_t Weekday(int& e, V v, A date);
void WeekDayStr(int& e, V v, A date, R r);
void MonthStr(int& e, V v, A date, R r);
int64_t DateStrToInt(int& e, V v, A date);
int64_t TimeStrToInt(int& e, V v, A time);
void IntToDateStr(int& e, V v, A i, R r);
void IntToTimeStr(int& e, V v, A i, R r);
void CalendarWeek(int& e, V v, A date, R r);
void FormatDateTime(int& e, V v, A format, A stamp, R r);
int64_t ThisMinute(int& e, V v, A time);
int64_t ThisSecond(int& e, V v, A time);

// String lists, queues, service (TxparseFuncList.cpp)
int64_t vartype(int& e, V v, A name);
int64_t listcount(int& e, V v, A l);
int64_t listsort(int& e, V v, A l, A order);
void listitem(int& e, V v, A l, A index, R r);
void listvalue(int& e, V v, A l, A name, R r);
void listremove(int& e, V v, A l, A index, R r);
void listchange(int& e, V v, A l, A index, A text, R r);
int64_t listinsert(int& e, V v, A l, A index, A text);
int64_t listpos(int& e, V v, A l, A text, A start);
int64_t qxq_add(int& e, V v, A queue, A priority);
int64_t qxq_remove(int& e, V v, A queue);
int64_t qxq_count(int& e, V v, A queue);
int64_t qxq_pos(int& e, V v, A queue);
int64_t qxq_average(int& e, V v, A queue, A n);
int64_t qxq_duration(int& e, V v, A queue);
int64_t qxq_removefirst(int& e, V v, A queue);
int64_t LinesRunning(int& e, V v, A projectId);

// Name=value lookup of the string lists ("Values"): the first item whose name matches
// ignoring case; false when none, or when the evaluation's budget ran out on the way (e set
// to 13).
bool ListValueOf(int& e, const std::vector<std::string>& items, std::string_view name, std::string& value,
                 std::string_view where);

}  // namespace tavrix::runtime::funcs
