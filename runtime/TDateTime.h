#pragma once
// Delphi TDateTime: days since 1899-12-30 as a double, the fraction being the time of day.
// Records and script values keep dates in this form; this is the one place that converts.
#include <cstdint>
#include <ctime>

#include "tavrix/platform/Clock.h"

namespace tavrix::runtime {

using TDateTime = double;

// Local broken-down time (tm_year, tm_mon, tm_mday, tm_hour, tm_min, tm_sec) + ms.
TDateTime EncodeTDateTime(const std::tm& local, int ms = 0);
// Inverse; the fraction is rounded to the nearest millisecond. ms may be null.
std::tm DecodeTDateTime(TDateTime value, int* ms = nullptr);
// The clock's local date and time.
TDateTime LocalNow(const platform::Clock& clock);
// Whole days (the date part) and whole seconds of the day (rounded) of a value.
int64_t DatePart(TDateTime value);
int32_t SecondsOfDay(TDateTime value);

}  // namespace tavrix::runtime
