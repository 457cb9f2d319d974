#pragma once
// Delphi TDateTime: days since 1899-12-30 00:00 as a double, the time of day as the fraction.
// For values below zero the integral part is the day and the fraction, taken as positive, is
// still the time of day: -1.25 is 1899-12-29 06:00 (not 1899-12-28 18:00). Times are kept
// to the millisecond, rounded as Delphi rounds them.
//
// A TDateTime carries no time zone. The runtime stores local time (what Delphi's Now gives);
// the *Local functions convert through the process's time zone (TZ), the others take the
// value as UTC.
#include <chrono>
#include <ctime>
#include <optional>

namespace tavrix::platform {

using SysTime = std::chrono::system_clock::time_point;

// Broken-down date and time with milliseconds (no zone).
struct CivilTime {
    int year = 1899, month = 12, day = 30;  // month 1-12
    int hour = 0, minute = 0, second = 0, msec = 0;
    bool operator==(const CivilTime&) const = default;
};

// Valid years are 1 to 9999, as in Delphi; other values (and NaN) give nullopt.
std::optional<double> encodeDateTime(const CivilTime& t);
std::optional<CivilTime> decodeDateTime(double dt);

// The moment as UTC fields and back.
double utcToDateTime(SysTime t);
std::optional<SysTime> dateTimeToUtc(double dt);

// The moment as local fields (TZ) and back. A local time that a daylight-saving change skips
// or repeats resolves as mktime does with tm_isdst = -1.
double localToDateTime(SysTime t);
std::optional<SysTime> localDateTimeToUtc(double dt);

// std::tm fields (tm_year since 1900, tm_mon 0-11) to and from CivilTime. tmFromCivil also
// fills tm_wday (0 = Sunday) and tm_yday, and sets tm_isdst to -1 (unknown).
CivilTime civilFromTm(const std::tm& tm, int msec = 0);
std::tm tmFromCivil(const CivilTime& t);

}  // namespace tavrix::platform
