/*
 * Checks the service-side data helpers: the next due point of a cyclic timer, the day-number date
 * codec, fixed-size byte records, the bounded message queue, the multipart upload body and the
 * streams behind it. Time comes from a manual clock, so due points and the multipart boundary can
 * be compared with fixed values. A multipart body is built in order: fields and files are
 * appended, then Finish writes the closing delimiter and rewinds the stream for reading.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "MsMultiPartFormData.h"
#include "TestSupport.h"
#include "txRecDef.h"
#include "txServiceDaten.h"

namespace tavrix::runtime {
namespace {
using test::LocalTime;

TDateTime Local(int y, int mo, int d, int h, int mi, int s = 0) {
    return *platform::encodeDateTime({y, mo, d, h, mi, s});
}

// One timer setup and its expected due point. cycleTime picks the unit, 0 for seconds, 1 for
// minutes, 2 for hours and 3 for days, and cycle is the number of units per step.
struct DueCase {
    const char* name;
    int nowH, nowM;
    int cycleTime, cycle;
    bool delayed;
    int dueDay, dueH, dueM;  // dueDay: 0 today, 1 tomorrow ...; -1 = unchanged
};

class AdvanceDue : public ::testing::TestWithParam<DueCase> {};

TEST_P(AdvanceDue, NextDuePoint) {
    const DueCase& c = GetParam();
    platform::ManualClock clock(LocalTime(2026, 3, 10, c.nowH, c.nowM, 0));
    tCyclicFields e;
    e.cycle_delayed = c.delayed;
    e.cycle_time = c.cycleTime;
    e.cycle = c.cycle;
    e.cycle_starttime = Local(2026, 1, 2, 8, 0);  // an old date at 08:00
    const TDateTime before = e.cycle_starttime;
    // The start's old date is dropped and its time of day anchors the steps on today. At 11:30
    // with 2 hours the points are 8, 10 and 12, so 12:00 is next; a boundary met exactly at 10:00
    // also moves to 12:00, while 08:00 itself stays due. At 23:30 with 5 hours the step after
    // 23:00 is 04:00 tomorrow. Seconds and a cycle of 0 give today's start, even if it is past.
    AdvanceTimerDue(e, clock);
    if (c.dueDay < 0) {
        EXPECT_EQ(e.cycle_starttime, before);
        return;
    }
    const TDateTime want = Local(2026, 3, 10 + c.dueDay, c.dueH, c.dueM);
    EXPECT_NEAR(e.cycle_starttime, want, 1e-9) << "got " << FormatDateTime("dd.mm.yyyy hh:nn:ss", DecodeTDateTime(e.cycle_starttime));
}

INSTANTIATE_TEST_SUITE_P(
    Cycles, AdvanceDue,
    ::testing::Values(
        DueCase{"HoursAfterStart", 11, 30, 2, 2, true, 0, 12, 0},
        DueCase{"BeforeStart", 7, 0, 2, 2, true, 0, 8, 0},
        DueCase{"AtStart", 8, 0, 2, 2, true, 0, 8, 0},
        DueCase{"ExactlyOnABoundary", 10, 0, 2, 2, true, 0, 12, 0},
        DueCase{"Minutes", 8, 31, 1, 15, true, 0, 8, 45},
        DueCase{"Days", 9, 0, 3, 1, true, 1, 8, 0},
        DueCase{"SecondsDueNow", 9, 0, 0, 30, true, 0, 8, 0},
        DueCase{"ZeroHoursDueNow", 9, 0, 2, 0, true, 0, 8, 0},
        DueCase{"ZeroMinutesDueNow", 9, 0, 1, 0, true, 0, 8, 0},
        DueCase{"HoursPastMidnight", 23, 30, 2, 5, true, 1, 4, 0},
        DueCase{"NotDelayed", 11, 30, 2, 2, false, -1, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TDateTimeCodec, KnownValuesAndRoundTrip) {
    EXPECT_DOUBLE_EQ(Local(1899, 12, 30, 0, 0), 0.0);
    // The integer part counts days from 30 December 1899 and the fraction is the time of day: two
    // days later at noon is 2.5.
    EXPECT_DOUBLE_EQ(Local(1900, 1, 1, 12, 0), 2.5);
    EXPECT_DOUBLE_EQ(Local(2000, 1, 1, 0, 0), 36526.0);
    int ms = 0;
    // The half second must come back as 500 ms and not round up into the next year.
    const std::tm t = DecodeTDateTime(Local(2026, 12, 31, 23, 59, 59) + 0.5 / 86400.0, &ms);
    EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss", t), "2026-12-31 23:59:59");
    EXPECT_EQ(ms, 500);
    platform::ManualClock clock(LocalTime(2026, 6, 1, 14, 15, 16));
    EXPECT_NEAR(LocalNow(clock), Local(2026, 6, 1, 14, 15, 16), 1e-9);
}

TEST(ByteRecords, ExactSizeCopiesOtherSizesAreRefused) {
    const uint8_t record[5] = {1, 2, 3, 4, 5};
    const std::vector<uint8_t> v = BytesToVariantArray(record, sizeof record);
    EXPECT_EQ(v, (std::vector<uint8_t>{1, 2, 3, 4, 5}));
    uint8_t out[5] = {};
    EXPECT_TRUE(VariantArrayToBytes(v, out, sizeof out).ok());
    EXPECT_EQ(std::memcmp(out, record, 5), 0);
    uint8_t big[6] = {9, 9, 9, 9, 9, 9};
    const auto st = VariantArrayToBytes(v, big, sizeof big);  // short array
    EXPECT_FALSE(st.ok());
    EXPECT_EQ(big[0], 9);
    uint8_t small[4] = {};
    EXPECT_FALSE(VariantArrayToBytes(v, small, sizeof small).ok());
}

TEST(SystemMessageList, FrontToBack) {
    SystemMessageList l;
    l.Append("a");
    l.Append("b");
    EXPECT_EQ(l.Count(), 2u);
    EXPECT_EQ(l.TakeFirst(), "a");
    EXPECT_EQ(l.TakeFirst(), "b");
    EXPECT_FALSE(l.TakeFirst());
}

// A flood keeps the newest messages; the first taken says how many older ones gave way.
TEST(SystemMessageList, AFloodKeepsTheNewestAndSaysHowManyWereLeftOut) {
    SystemMessageList l;
    uint64_t leftOut = 0;
    // Appends 0 to kBound + 4, so the five oldest, 0 to 4, are dropped. Append returns how many
    // have been left out since the last notice.
    for (size_t i = 0; i < SystemMessageList::kBound + 5; ++i) leftOut = l.Append(std::to_string(i));
    EXPECT_EQ(leftOut, 5u);
    EXPECT_EQ(l.Count(), SystemMessageList::kBound);
    EXPECT_EQ(l.TakeFirst(), "5 older system messages were left out");
    EXPECT_EQ(l.TakeFirst(), "5");
    // Taking the notice reset the tally, and taking message 5 freed a place, so this append drops
    // nothing.
    EXPECT_EQ(l.Append("x"), 0u);
}

TEST(MultiPart, OnePartBodyByteExact) {
    platform::ManualClock clock(LocalTime(2009, 3, 7, 9, 5, 3, 42));
    TMsMultiPartFormDataStream body(clock);
    // The digits are the clock's local time as month, day, two-digit year, hour, minute, second
    // and milliseconds: 03 07 09, 09 05 03, 042.
    const std::string b = "---------------------------030709090503042";
    EXPECT_EQ(body.Boundary(), b);
    EXPECT_EQ(body.RequestContentType(), "multipart/form-data; boundary=" + b);
    TMyMemoryStream file;
    file.WriteText(std::string("II*\0fax\r\n", 9));  // position at the end: AddFile reads from the start
    body.AddFile("fax", "fax0001.tif", file, "image/tiff");
    body.Finish();
    EXPECT_EQ(body.Position(), 0);
    const std::string want = "--" + b + "\r\n" +
                             "Content-Disposition: form-data; name=\"fax\"; filename=\"fax0001.tif\"\r\n" +
                             "Content-Type: image/tiff\r\n\r\n" + std::string("II*\0fax\r\n", 9) +
                             "\r\n--" + b + "--\r\n";
    EXPECT_EQ(body.Data(), want);
}

TEST(MultiPart, SecondPartGetsItsDelimiterOnAFreshLine) {
    platform::ManualClock clock;
    TMsMultiPartFormDataStream body(clock);
    TMyMemoryStream a, b;
    a.WriteText("A");
    b.WriteText("B");
    body.AddFile("f1", "a", a, "text/plain");
    body.AddFile("f2", "b", b, "text/plain");
    body.Finish();
    // File data ends without a line break, so the next delimiter brings its own; otherwise it
    // would read as part of the file.
    EXPECT_NE(body.Data().find("\r\n\r\nA\r\n--" + body.Boundary() + "\r\n"), std::string::npos);
}

TEST(MultiPart, FormFieldsBeforeFilesAddNoBlankLine) {
    platform::ManualClock clock;
    TMsMultiPartFormDataStream body(clock);
    const std::string b = body.Boundary();
    TMyMemoryStream a, c;
    a.WriteText("A");
    c.WriteText("C");
    body.AddFormField("Number", "100% Rabatt");
    body.AddFormField("Retries", "");
    body.AddFile("Filename", "a.sff", a, "application/octet-stream");
    body.AddFile("Filename", "c.sff", c, "application/octet-stream");
    body.Finish();
    // A field ends with its own line break, so the delimiter after it must not add another. The
    // empty Retries value therefore shows as three breaks: end of header, blank line, end of
    // value.
    const std::string want = "--" + b + "\r\nContent-Disposition: form-data; name=\"Number\"\r\n\r\n100% Rabatt\r\n" +
                             "--" + b + "\r\nContent-Disposition: form-data; name=\"Retries\"\r\n\r\n\r\n" +
                             "--" + b + "\r\nContent-Disposition: form-data; name=\"Filename\"; filename=\"a.sff\"\r\n" +
                             "Content-Type: application/octet-stream\r\n\r\nA" +
                             "\r\n--" + b + "\r\nContent-Disposition: form-data; name=\"Filename\"; filename=\"c.sff\"\r\n" +
                             "Content-Type: application/octet-stream\r\n\r\nC" + "\r\n--" + b + "--\r\n";
    EXPECT_EQ(body.Data(), want);
}

TEST(Streams, FileStreamReadsBackWhatItWrote) {
    test::TempDir dir;
    {
        // The inner scope closes the writer, so its data is written out before the reader opens
        // the file.
        TMyFileStream f(dir / "x.bin", "wb");
        ASSERT_TRUE(f.IsOpen());
        EXPECT_EQ(f.Write("hello", 5), 5u);
    }
    TMyFileStream f(dir / "x.bin", "rb");
    EXPECT_EQ(f.Size(), 5);
    TMyMemoryStream m;
    m.CopyAllFrom(f);
    EXPECT_EQ(m.Data(), "hello");
    EXPECT_FALSE(TMyFileStream(dir / "none/x", "rb").IsOpen());
}

}  // namespace
}  // namespace tavrix::runtime
