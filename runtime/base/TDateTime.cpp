/*
 * Converts between broken-down local time and day numbers by way of the platform's CivilTime. A
 * failed conversion is not reported but replaced: 0.0 when encoding, a default CivilTime when
 * decoding.
 */
#include "TDateTime.h"

namespace tavrix::runtime {

TDateTime EncodeTDateTime(const std::tm& local, int ms) {
    return platform::encodeDateTime(platform::civilFromTm(local, ms)).value_or(0.0);
}

std::tm DecodeTDateTime(TDateTime value, int* ms) {
    const platform::CivilTime c = platform::decodeDateTime(value).value_or(platform::CivilTime{});
    if (ms) *ms = c.msec;
    return platform::tmFromCivil(c);
}

TDateTime LocalNow(const platform::Clock& clock) {
    return platform::localToDateTime(clock.utcNow());
}

int64_t DatePart(TDateTime value) {
    const platform::CivilTime c = platform::decodeDateTime(value).value_or(platform::CivilTime{});
    platform::CivilTime day = c;
    day.hour = day.minute = day.second = day.msec = 0;
    return static_cast<int64_t>(platform::encodeDateTime(day).value_or(0.0));
}

int32_t SecondsOfDay(TDateTime value) {
    const platform::CivilTime c = platform::decodeDateTime(value).value_or(platform::CivilTime{});
    // From 500 ms the second rounds up, so 23:59:59.500 gives 86400, while DatePart still counts
    // the day that is ending.
    return c.hour * 3600 + c.minute * 60 + c.second + (c.msec >= 500 ? 1 : 0);
}

}  // namespace tavrix::runtime
