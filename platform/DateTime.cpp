/*
 * Converts between Delphi's TDateTime, calendar fields, std::tm and system time. The conversions
 * to and from TDateTime meet in one integer, the milliseconds since 1899-12-30 00:00, because a
 * TDateTime before that day doesn't run linearly: its fraction counts forward from midnight
 * although the number is negative. Input that can't be represented gives nullopt, except in
 * localToDateTime, which returns 0.0.
 */
#include "tavrix/platform/DateTime.h"

#include <cmath>
#include <cstdint>

namespace tavrix::platform {

namespace {

using namespace std::chrono;

constexpr int64_t kMsPerDay = 86'400'000;
// 1899-12-30 counted from 1970-01-01.
constexpr int64_t kEpochDays = -25569;

bool validYear(int y) { return y >= 1 && y <= 9999; }

// Milliseconds since 1899-12-30 00:00 of a TDateTime, Delphi's way: whole days plus the
// rounded absolute fraction.
std::optional<int64_t> timelineMs(double dt) {
    // Year 9999 ends below day 2,958,466, so the limit lets every valid date through while keeping
    // the casts and products below within int64_t.
    if (!std::isfinite(dt) || std::fabs(dt) > 3.0e6) return std::nullopt;
    double days = std::trunc(dt);
    // Delphi's Round: to nearest, halves to even (the FPU's default mode).
    auto frac = static_cast<int64_t>(std::llrint(std::fabs(dt - days) * kMsPerDay));
    // The fraction is added even for negative days: -1.25 gives -86,400,000 + 21,600,000 =
    // -64,800,000, which is 1899-12-29 06:00. A fraction that rounds up to a full day carries into
    // the next day.
    return static_cast<int64_t>(days) * kMsPerDay + frac;
}

double fromTimelineMs(int64_t ms) {
    // Plain division would round towards zero and leave a negative time of day. For -64,800,000
    // this gives day -1 with 21,600,000 ms in it.
    int64_t days = ms >= 0 ? ms / kMsPerDay : -((-ms + kMsPerDay - 1) / kMsPerDay);  // floor
    int64_t inDay = ms - days * kMsPerDay;
    double frac = static_cast<double>(inDay) / kMsPerDay;
    // Mirrors timelineMs: before day 0 the time of day is subtracted, so day -1 at 06:00 becomes
    // -1.25, not -0.75.
    return days >= 0 ? static_cast<double>(days) + frac : static_cast<double>(days) - frac;
}

std::optional<CivilTime> civilFromTimeline(int64_t ms) {
    int64_t days = ms >= 0 ? ms / kMsPerDay : -((-ms + kMsPerDay - 1) / kMsPerDay);
    int64_t inDay = ms - days * kMsPerDay;
    year_month_day ymd{sys_days{std::chrono::days{days + kEpochDays}}};
    CivilTime t;
    t.year = static_cast<int>(ymd.year());
    t.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
    t.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
    t.hour = static_cast<int>(inDay / 3'600'000);
    t.minute = static_cast<int>(inDay / 60'000 % 60);
    t.second = static_cast<int>(inDay / 1000 % 60);
    t.msec = static_cast<int>(inDay % 1000);
    if (!validYear(t.year)) return std::nullopt;
    return t;
}

std::optional<int64_t> timelineFromCivil(const CivilTime& t) {
    if (!validYear(t.year) || t.hour < 0 || t.hour > 23 || t.minute < 0 || t.minute > 59 ||
        t.second < 0 || t.second > 59 || t.msec < 0 || t.msec > 999) {
        return std::nullopt;
    }
    year_month_day ymd{year{t.year}, month{static_cast<unsigned>(t.month)},
                       day{static_cast<unsigned>(t.day)}};
    // Refuses days the month doesn't have, such as 30 February.
    if (!ymd.ok()) return std::nullopt;
    int64_t days = sys_days{ymd}.time_since_epoch().count() - kEpochDays;
    return days * kMsPerDay + ((t.hour * 60LL + t.minute) * 60 + t.second) * 1000 + t.msec;
}

int64_t unixMs(SysTime t) { return floor<milliseconds>(t).time_since_epoch().count(); }

}  // namespace

std::optional<double> encodeDateTime(const CivilTime& t) {
    auto ms = timelineFromCivil(t);
    if (!ms) return std::nullopt;
    return fromTimelineMs(*ms);
}

std::optional<CivilTime> decodeDateTime(double dt) {
    auto ms = timelineMs(dt);
    if (!ms) return std::nullopt;
    return civilFromTimeline(*ms);
}

// Subtracting the negative epoch adds 25569 days, so 1970-01-01 00:00 UTC becomes 25569.0.
double utcToDateTime(SysTime t) { return fromTimelineMs(unixMs(t) - kEpochDays * kMsPerDay); }

std::optional<SysTime> dateTimeToUtc(double dt) {
    auto ms = timelineMs(dt);
    if (!ms) return std::nullopt;
    return SysTime{milliseconds{*ms + kEpochDays * kMsPerDay}};
}

double localToDateTime(SysTime t) {
    std::time_t secs = system_clock::to_time_t(floor<seconds>(t));
    std::tm tm{};
    localtime_r(&secs, &tm);
    // Both values are floored, so the difference stays within 0 to 999 before 1970 too: 1 ms
    // before the epoch is second -1 with 999 ms.
    auto msec = static_cast<int>(unixMs(t) - floor<seconds>(t).time_since_epoch().count() * 1000);
    // A year outside 1 to 9999 ends as 0.0, the same value as 1899-12-30 00:00.
    return encodeDateTime(civilFromTm(tm, msec)).value_or(0.0);
}

std::optional<SysTime> localDateTimeToUtc(double dt) {
    auto civil = decodeDateTime(dt);
    if (!civil) return std::nullopt;
    std::tm tm = tmFromCivil(*civil);
    // A negative value makes mktime work out from the time zone whether summer time applies.
    tm.tm_isdst = -1;
    std::time_t secs = mktime(&tm);
    if (secs == static_cast<std::time_t>(-1)) {
        std::tm check{};  // -1 is also the second before 1970 began (UTC)
        if (!localtime_r(&secs, &check) || check.tm_year != tm.tm_year || check.tm_yday != tm.tm_yday ||
            check.tm_hour != tm.tm_hour || check.tm_min != tm.tm_min || check.tm_sec != tm.tm_sec) {
            return std::nullopt;
        }
    }
    // std::tm has no milliseconds, so they are added back here.
    return system_clock::from_time_t(secs) + milliseconds{civil->msec};
}

CivilTime civilFromTm(const std::tm& tm, int msec) {
    CivilTime t;
    t.year = tm.tm_year + 1900;
    t.month = tm.tm_mon + 1;
    t.day = tm.tm_mday;
    t.hour = tm.tm_hour;
    t.minute = tm.tm_min;
    t.second = tm.tm_sec > 59 ? 59 : tm.tm_sec;  // a leap second has no TDateTime
    t.msec = msec;
    return t;
}

std::tm tmFromCivil(const CivilTime& t) {
    std::tm tm{};
    tm.tm_year = t.year - 1900;
    tm.tm_mon = t.month - 1;
    tm.tm_mday = t.day;
    tm.tm_hour = t.hour;
    tm.tm_min = t.minute;
    tm.tm_sec = t.second;
    tm.tm_isdst = -1;
    year_month_day ymd{year{t.year}, month{static_cast<unsigned>(t.month)}, day{static_cast<unsigned>(t.day)}};
    // mktime ignores both fields on input, but localDateTimeToUtc compares tm_yday when mktime
    // returns -1.
    if (ymd.ok()) {
        sys_days d{ymd};
        tm.tm_wday = static_cast<int>(weekday{d}.c_encoding());
        tm.tm_yday = static_cast<int>((d - sys_days{ymd.year() / January / 1}).count());
    }
    return tm;
}

}  // namespace tavrix::platform
