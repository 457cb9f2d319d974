/*
 * Tests the conversion between day numbers held in a double, civil time, struct tm and UTC
 * moments. Day 0 is 1899-12-30, and the fraction gives the time of day even for negative values.
 * Results are rounded to the millisecond, and input outside the years 1 to 9999 gives an empty
 * optional. The local time test depends on the process running in the Berlin time zone.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "tavrix/platform/DateTime.h"

namespace tavrix::platform {
namespace {

using namespace std::chrono;

TEST(DateTime, EncodeAndDecodeTable) {
    // -1.25 splits into day -1, which is 29 December, and a quarter of a day, 06:00. A plain floor
    // would give -2 and 18:00 on the 28th.
    const struct {
        double value;
        CivilTime civil;
    } cases[] = {
        {0.0, {1899, 12, 30, 0, 0, 0, 0}},
        {1.0, {1899, 12, 31, 0, 0, 0, 0}},
        {2.5, {1900, 1, 1, 12, 0, 0, 0}},
        {-1.25, {1899, 12, 29, 6, 0, 0, 0}},  // the fraction is the time of day, not backwards
        {-1.75, {1899, 12, 29, 18, 0, 0, 0}},
        {-700.5, {1898, 1, 29, 12, 0, 0, 0}},
        {25569.0, {1970, 1, 1, 0, 0, 0, 0}},
        {36526.0, {2000, 1, 1, 0, 0, 0, 0}},
        {36585.0, {2000, 2, 29, 0, 0, 0, 0}},
        {45382.0 + (3 * 3600 + 30 * 60 + 15.25) / 86400.0, {2024, 3, 31, 3, 30, 15, 250}},
        {-693593.0, {1, 1, 1, 0, 0, 0, 0}},
        {2958465.0 + 86399.999 / 86400.0, {9999, 12, 31, 23, 59, 59, 999}},
    };
    for (const auto& c : cases) {
        auto civil = decodeDateTime(c.value);
        ASSERT_TRUE(civil) << c.value;
        EXPECT_EQ(*civil, c.civil) << c.value;
        auto value = encodeDateTime(c.civil);
        ASSERT_TRUE(value) << c.value;
        // 1e-9 of a day is about 0.09 ms, so an error of a whole millisecond would fail.
        EXPECT_NEAR(*value, c.value, 1e-9) << c.value;
    }
}

TEST(DateTime, RoundsToTheMillisecondAndRefusesWhatIsNoDate) {
    // 23:59:59.9996 rounds into the next day instead of giving hour 24.
    auto t = decodeDateTime(1.0 + 86399.9996 / 86400.0);
    ASSERT_TRUE(t);
    EXPECT_EQ(*t, (CivilTime{1900, 1, 1, 0, 0, 0, 0}));
    // -0.5 is the same moment as 0.5.
    EXPECT_EQ(decodeDateTime(-0.5), decodeDateTime(0.5));

    // Day -693593 is 0001-01-01 and day 2958465 is 9999-12-31, so the two plain numbers here lie
    // one day beyond either end.
    for (double bad : {double(NAN), double(INFINITY), -693594.0, 2958466.0, 1e300}) {
        EXPECT_FALSE(decodeDateTime(bad)) << bad;
    }
    // The fields are refused rather than carried over: 29 February 2023 does not turn into 1
    // March, nor hour 24 into the next day.
    for (const CivilTime& bad : {CivilTime{2023, 2, 29}, CivilTime{2024, 13, 1}, CivilTime{0, 1, 1},
                                 CivilTime{2024, 1, 1, 24}, CivilTime{2024, 1, 1, 0, 0, 0, 1000}}) {
        EXPECT_FALSE(encodeDateTime(bad)) << bad.year << "-" << bad.month << "-" << bad.day;
    }
}

SysTime utc(int y, unsigned m, unsigned d, int h, int min) {
    return sys_days{year{y} / month{m} / day{d}} + hours{h} + minutes{min};
}

TEST(DateTime, LocalTimeFollowsBerlinDaylightSaving) {
    // ASSERT_STREQ also copes with a null pointer, so an unset TZ fails here with a clear message.
    ASSERT_STREQ(getenv("TZ"), "Europe/Berlin");
    const double day = 45382.0;  // 2024-03-31, clocks go from 02:00 to 03:00
    // The first two moments are one hour apart in UTC but two hours apart on the local clock,
    // because 02:00 to 03:00 is skipped.
    const struct {
        SysTime utc;
        double local;
    } cases[] = {
        {utc(2024, 3, 31, 0, 30), day + 1.5 / 24},          // 01:30 CET
        {utc(2024, 3, 31, 1, 30), day + 3.5 / 24},          // 03:30 CEST
        {utc(2024, 7, 1, 12, 0), 45474.0 + 14.0 / 24},      // summer: UTC+2
        {utc(2024, 12, 24, 17, 0), 45650.0 + 18.0 / 24},    // winter: UTC+1
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(localToDateTime(c.utc), c.local, 1e-9);
        auto back = localDateTimeToUtc(c.local);
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, c.utc);
    }
    // 2024-10-27 02:30 happens twice; either moment is a right answer.
    auto repeated = localDateTimeToUtc(45592.0 + 2.5 / 24);
    ASSERT_TRUE(repeated);
    // 00:30 UTC is the first 02:30, still in summer time, and 01:30 UTC is the second, in winter
    // time.
    EXPECT_TRUE(*repeated == utc(2024, 10, 27, 0, 30) || *repeated == utc(2024, 10, 27, 1, 30));
}

TEST(DateTime, BrokenDownTimeCarriesWeekdayAndDayOfYear) {
    // tm counts years from 1900 and months and days of the year from 0, so 31 March of a leap year
    // is 31 + 29 + 30 = 90. It has no milliseconds, which is why civilFromTm takes the 250
    // separately.
    std::tm tm = tmFromCivil(CivilTime{2024, 3, 31, 3, 30, 15, 250});
    EXPECT_EQ(tm.tm_year, 124);
    EXPECT_EQ(tm.tm_mon, 2);
    EXPECT_EQ(tm.tm_wday, 0);  // a Sunday
    EXPECT_EQ(tm.tm_yday, 90);
    EXPECT_EQ(civilFromTm(tm, 250), (CivilTime{2024, 3, 31, 3, 30, 15, 250}));
    EXPECT_EQ(tmFromCivil(CivilTime{1899, 12, 30}).tm_wday, 6);  // day 0 was a Saturday
}

TEST(DateTime, UtcConversionIsExactToTheMillisecond) {
    EXPECT_EQ(utcToDateTime(SysTime{}), 25569.0);
    // This time has no exact value as a binary fraction of a day, so the way back has to round to
    // the millisecond to match.
    SysTime t = utc(2024, 3, 31, 1, 30) + milliseconds{123};
    auto back = dateTimeToUtc(utcToDateTime(t));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, t);
    // Day -1 lies 25570 days before 1970-01-01, which is day 25569; the quarter day adds 6 hours
    // forward.
    EXPECT_EQ(dateTimeToUtc(-1.25), SysTime{} - days{25570} + hours{6});
}

}  // namespace
}  // namespace tavrix::platform
