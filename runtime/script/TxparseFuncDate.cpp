// Date and time functions. Date texts are "yyyymmdd", time texts "hhnnss", cut by position;
// each part converts as an integer, and a date or time that does not exist is invalid. Day
// and month names are German, like the service's other texts, whatever the locale.
#include <chrono>
#include <ctime>

#include <fmt/format.h>

#include "Parser.h"
#include "TxparseFuncsImpl.h"
#include "txRecDef.h"

namespace tavrix::runtime::funcs {

using namespace std::chrono;

namespace {

// Leaves v as it was when the part does not convert, so callers set their own defaults.
bool Part(std::string_view s, int from, int count, int& v) {
    int32_t x = 0;
    if (!ParseDelphiInt32(Copy(s, from, count), x)) return false;
    v = x;
    return true;
}

// The ranges are tested before the casts, so no negative number becomes a large unsigned one. The
// final ok() refuses days the month lacks, such as 29 February 2023; out has then been written
// already.
bool MakeDate(int y, int m, int d, year_month_day& out) {
    if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1 || d > 31) return false;
    out = year(y) / month(static_cast<unsigned>(m)) / day(static_cast<unsigned>(d));
    return out.ok();
}

// "yyyymmdd" from position 1.
bool ParseDate(std::string_view s, year_month_day& out) {
    // Text after the eighth character is ignored, which lets FormatDateTime pass its longer stamp
    // here.
    int y = 0, m = 0, d = 0;
    return Part(s, 1, 4, y) && Part(s, 5, 2, m) && Part(s, 7, 2, d) && MakeDate(y, m, d, out);
}

// "yyyymmdd", or "mmdd" as a day of 1970; other lengths are invalid.
bool ParseDateOr1970(std::string_view s, year_month_day& out) {
    // "0229" is invalid, because 1970 was not a leap year.
    if (s.size() == 8) return ParseDate(s, out);
    int m = 0, d = 0;
    return s.size() == 4 && Part(s, 1, 2, m) && Part(s, 3, 2, d) && MakeDate(1970, m, d, out);
}

bool ValidTime(int h, int n, int s) { return h >= 0 && h < 24 && n >= 0 && n < 60 && s >= 0 && s < 60; }

int WeekdayIndex(year_month_day d) { return static_cast<int>(weekday(sys_days(d)).c_encoding()); }  // 0 Sunday

// std::tm counts years from 1900 and months from 0: 5 March 2024 gives tm_year 124 and tm_mon 2.
// The day of the year and the daylight saving flag stay 0.
std::tm ToTm(year_month_day d, int h, int n, int s) {
    std::tm t{};
    t.tm_year = static_cast<int>(d.year()) - 1900;
    t.tm_mon = static_cast<int>(static_cast<unsigned>(d.month())) - 1;
    t.tm_mday = static_cast<int>(static_cast<unsigned>(d.day()));
    t.tm_hour = h;
    t.tm_min = n;
    t.tm_sec = s;
    t.tm_wday = WeekdayIndex(d);
    return t;
}

}  // namespace

// Gives 1 for Sunday to 7 for Saturday, and -1 for an invalid date; "20240229", a Thursday, gives
// 5.
int64_t Weekday(int&, V, A date) {
    year_month_day d;
    return ParseDate(date.Str, d) ? WeekdayIndex(d) + 1 : -1;
}

// An invalid date leaves r as it came in.
void WeekDayStr(int&, V, A date, R r) {
    year_month_day d;
    if (ParseDate(date.Str, d)) r = LongDayNames[WeekdayIndex(d)];
}

void MonthStr(int&, V, A date, R r) {
    year_month_day d;
    if (ParseDate(date.Str, d)) r = LongMonthNames[static_cast<unsigned>(d.month()) - 1];
}

// Seconds from 1 January 1970 to the start of the day: "0102" gives 86400 and "19691231" gives
// -86400. An invalid date gives 0, the same as "19700101".
int64_t DateStrToInt(int&, V, A date) {
    year_month_day d;
    if (!ParseDateOr1970(date.Str, d)) return 0;
    return static_cast<int64_t>(sys_days(d).time_since_epoch().count()) * 86400;
}

// "0130" gives 5400. An invalid time gives 0, as midnight does.
int64_t TimeStrToInt(int&, V, A time) {
    const std::string& s = time.Str;
    if (s.size() != 6 && s.size() != 4) return 0;
    int h = 0, n = 0, sec = 0;
    if (!Part(s, 1, 2, h) || !Part(s, 3, 2, n) || (s.size() == 6 && !Part(s, 5, 2, sec))) return 0;
    return ValidTime(h, n, sec) ? h * 3600 + n * 60 + sec : 0;
}

void IntToDateStr(int&, V, A i, R r) {
    // Plain division would round towards zero and put -1 on 1 January 1970; this gives day -1, 31
    // December 1969. Adding 1 before negating keeps the smallest int64_t from overflowing.
    const int64_t days = i.Int >= 0 ? i.Int / 86400 : -((-(i.Int + 1)) / 86400) - 1;  // floor
    if (days < -719162 || days > 2932896) return;  // years 1 to 9999
    const year_month_day d{sys_days(std::chrono::days(days))};
    r = fmt::format("{:04}{:02}{:02}", static_cast<int>(d.year()), static_cast<unsigned>(d.month()),
                    static_cast<unsigned>(d.day()));
}

void IntToTimeStr(int&, V, A i, R r) {
    // The second remainder lifts negative values into the day: -1 becomes 86399, written "235959".
    const int64_t s = ((i.Int % 86400) + 86400) % 86400;
    r = fmt::format("{:02}{:02}{:02}", s / 3600, s / 60 % 60, s % 60);
}

void CalendarWeek(int&, V, A date, R r) {
    year_month_day d;
    if (!ParseDateOr1970(date.Str, d)) return;
    int week = 0, yr = 0;
    // The year printed is the one returned with the week, which can differ from the date's: by ISO
    // 8601, 30 December 2024 lies in week 1 of 2025.
    IsoWeekOfDate(d, week, yr);
    r = fmt::format("{:04}{:02}", yr, week);
}

void FormatDateTime(int& e, V, A format, A stamp, R r) {
    // The format is read a letter at a time, each looked up: as much as an item.
    if (!Charge(e, kItemCost * format.Str.size(), "FormatDateTime()")) return;
    const std::string& s = stamp.Str;
    year_month_day d;
    int h = 0, n = 0, sec = 0;
    // The stamp is "yyyymmddhhnnss"; if any part is invalid, r stays unchanged.
    if (!ParseDate(s, d) || !Part(s, 9, 2, h) || !Part(s, 11, 2, n) || !Part(s, 13, 2, sec) || !ValidTime(h, n, sec))
        return;
    // The qualifier is needed: unqualified, the name would find this function instead.
    r = runtime::FormatDateTime(format.Str, ToTm(d, h, n, sec));
}

// The minutes are optional: "01" gives 60 and "0130" gives 90. A third character on its own is
// ignored. Unlike TimeStrToInt, text that does not convert sets an error.
int64_t ThisMinute(int& e, V, A time) {
    const std::string& s = time.Str;
    int h = 0, n = 0;
    if (s.size() < 2 || !Part(s, 1, 2, h) || (s.size() >= 4 && !Part(s, 3, 2, n))) {
        e = ErrNotInteger;
        return 0;
    }
    return int64_t{h} * 60 + n;
}

// Minutes count from four characters on and seconds from six: "0130" gives 5400, "013005" gives
// 5405.
int64_t ThisSecond(int& e, V, A time) {
    const std::string& s = time.Str;
    int h = 0, n = 0, sec = 0;
    if (s.size() < 2 || !Part(s, 1, 2, h) || (s.size() >= 4 && !Part(s, 3, 2, n)) ||
        (s.size() >= 6 && !Part(s, 5, 2, sec))) {
        e = ErrNotInteger;
        return 0;
    }
    return int64_t{h} * 3600 + int64_t{n} * 60 + sec;
}

}  // namespace tavrix::runtime::funcs
