#pragma once
// TDateTime in the runtime's terms (days since 1899-12-30, local time), over the platform's
// one conversion helper (tavrix/platform/DateTime.h).
#include <cstdint>
#include <ctime>

#include "tavrix/platform/Clock.h"
#include "tavrix/platform/DateTime.h"

namespace tavrix::runtime {

using TDateTime = double;

// Local broken-down time (tm_year, tm_mon, tm_mday, tm_hour, tm_min, tm_sec) + ms; 0 for a
// date outside the years 1 to 9999.
TDateTime EncodeTDateTime(const std::tm& local, int ms = 0);
// Inverse (to the millisecond); ms may be null. An invalid value gives 1899-12-30 00:00.
std::tm DecodeTDateTime(TDateTime value, int* ms = nullptr);
// The clock's local date and time.
TDateTime LocalNow(const platform::Clock& clock);
// The date part in whole days and the time of day in whole seconds (rounded).
int64_t DatePart(TDateTime value);
int32_t SecondsOfDay(TDateTime value);

}  // namespace tavrix::runtime
