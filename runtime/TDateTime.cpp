/*
 * Converts between calendar time and a double that counts days from 30 December 1899. Decoding and
 * the day and second readers first turn the value into whole milliseconds through ToMs, so a
 * fraction a hair below midnight carries into the next day instead of showing as 24:00:00.
 */
#include "TDateTime.h"

#include <chrono>
#include <cmath>

namespace tavrix::runtime {

namespace {
using namespace std::chrono;
constexpr sys_days kEpoch = sys_days(year(1899) / December / 30);
constexpr int64_t kMsPerDay = 86'400'000;

// Milliseconds since the epoch, rounded; the fraction of a negative date counts forwards in
// Delphi (-1.25 is 29 Dec 1899 06:00), so split sign-aware.
int64_t ToMs(TDateTime v) {
    const double day = std::trunc(v);
    const double frac = std::fabs(v - day);
    return static_cast<int64_t>(day) * kMsPerDay + std::llround(frac * kMsPerDay);
}
}  // namespace

TDateTime EncodeTDateTime(const std::tm& t, int ms) {
    const sys_days d = sys_days(year(t.tm_year + 1900) / month(static_cast<unsigned>(t.tm_mon + 1)) /
                                day(static_cast<unsigned>(t.tm_mday)));
    const double days = static_cast<double>((d - kEpoch).count());
    const double secs = t.tm_hour * 3600.0 + t.tm_min * 60.0 + t.tm_sec + ms / 1000.0;
    // Before the epoch the time of day is subtracted: 06:00 on day -1 is -1 - 0.25 = -1.25.
    return days >= 0 ? days + secs / 86400.0 : days - secs / 86400.0;
}

// For 1.5 the total is 129600000 ms, which splits into 1 day and 43200000 ms: 31 December 1899,
// 12:00.
std::tm DecodeTDateTime(TDateTime value, int* ms) {
    const int64_t total = ToMs(value);
    int64_t days = total / kMsPerDay;
    int64_t rest = total % kMsPerDay;
    if (rest < 0) rest = -rest;
    const year_month_day ymd{kEpoch + std::chrono::days(days)};
    std::tm t{};
    t.tm_year = static_cast<int>(ymd.year()) - 1900;
    t.tm_mon = static_cast<int>(static_cast<unsigned>(ymd.month())) - 1;
    t.tm_mday = static_cast<int>(static_cast<unsigned>(ymd.day()));
    t.tm_hour = static_cast<int>(rest / 3'600'000);
    t.tm_min = static_cast<int>(rest / 60'000 % 60);
    t.tm_sec = static_cast<int>(rest / 1000 % 60);
    t.tm_wday = static_cast<int>(weekday(sys_days(ymd)).c_encoding());
    t.tm_yday = static_cast<int>((sys_days(ymd) - sys_days(ymd.year() / January / 1)).count());
    if (ms) *ms = static_cast<int>(rest % 1000);
    return t;
}

TDateTime LocalNow(const platform::Clock& clock) {
    const auto utc = clock.utcNow();
    const auto sinceEpoch = duration_cast<milliseconds>(utc.time_since_epoch()).count();
    // std::tm has no milliseconds, so they come from the UTC instant. Instants before 1970 leave a
    // negative remainder, which is brought into 0 to 999: -1 becomes 999.
    return EncodeTDateTime(platform::toLocalTm(utc), static_cast<int>(((sinceEpoch % 1000) + 1000) % 1000));
}

int64_t DatePart(TDateTime value) {
    return ToMs(value) / kMsPerDay;
}

int32_t SecondsOfDay(TDateTime value) {
    int64_t rest = ToMs(value) % kMsPerDay;
    if (rest < 0) rest = -rest;
    // Half a second rounds up. 23:59:59.5 would give 86400 and wraps to 0, so the result stays
    // below 86400.
    return static_cast<int32_t>((rest + 500) / 1000 % 86400);
}

}  // namespace tavrix::runtime
