/*
 * Checks the runtime's script tokenizer, line reader, string, DTMF, date and format helpers, its
 * logs, its command-line switches and its file copying and appending. Many tests run a table of
 * inputs with the expected results beside them, so a new rule is often a new row. The log tests
 * point TAVRIX_LOG at a temporary directory, write through the public calls and then read the
 * files back byte for byte. Several tests change state of the whole process, such as the
 * environment, the umask, the file size limit, the log bound and the message pump, and put it back
 * at their end for the tests that follow.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <functional>
#include <sstream>

#include <fmt/format.h>

#include "FileSizeLimit.h"
#include "RunningLog.h"
#include "SmallFileSystem.h"
#include "TestSupport.h"
#include "tavrix/platform/FileGate.h"
#include "txRecDef.h"

namespace tavrix::runtime {
namespace {
using test::ReadFile;
using test::TempDir;
using test::WriteFile;
using V = std::vector<std::string>;

struct TokenCase {
    const char* name;
    std::string text;
    bool escapes;
    V tokens;
    // False means the input ended with this call, which can still deliver tokens: "goto 5\n" gives
    // both words and false, while "a = 'b c'\n\n" gives true because another line end follows.
    bool result;
    int lines;  // line number after the call
};

class Tokenizer : public ::testing::TestWithParam<TokenCase> {};

TEST_P(Tokenizer, FirstCallYieldsTokensResultAndLineCount) {
    const TokenCase& c = GetParam();
    std::istringstream in(c.text);
    // The old entry shows that the call replaces the vector's content: in the EmptyFile case
    // nothing is read and the vector must still come back empty.
    V tokens{"stale"};
    int line = 0;
    EXPECT_EQ(TokenizeScriptLine(in, tokens, line, c.escapes), c.result);
    EXPECT_EQ(tokens, c.tokens);
    EXPECT_EQ(line, c.lines);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, Tokenizer,
    ::testing::Values(
        TokenCase{"QuotedWithEquals", "  name='Welcome = hello' \n\n", false, {"name", "=", "Welcome = hello"}, true, 1},
        TokenCase{"Spaced", "a = 'b c'\n\n", false, {"a", "=", "b c"}, true, 1},
        TokenCase{"Glued", "a='b c'\n\n", false, {"a", "=", "b c"}, true, 1},
        TokenCase{"DoubledQuotes", "'a''b'\n\n", false, {"a", "b"}, true, 1},
        TokenCase{"EmptyQuoted", "x ''\n\n", false, {"x", ""}, true, 1},
        TokenCase{"QuoteEndsWord", "ab'c d'\n\n", false, {"ab", "c d"}, true, 1},
        TokenCase{"Unterminated", "say 'open text\n\n", false, {"say", "open text"}, true, 1},
        TokenCase{"BlankLinesSkipped", "   \n\t\nx\n\n", false, {"\t"}, true, 2},
        TokenCase{"OnlyBlanksThenWord", "   \n  \ngoto 5\n\n", false, {"goto", "5"}, true, 3},
        TokenCase{"Code5LineReplaced", "junk\x05 here\nreal line\nnext\n", false, {"real", "line"}, true, 1},
        TokenCase{"EscapesOffKeepBackslashes", "c:\\dir\\file\n\n", false, {"c:\\dir\\file"}, true, 1},
        TokenCase{"EscapesOnDoubleBackslash", "'c:\\\\dir'\n\n", true, {"c:\\dir"}, true, 1},
        TokenCase{"EscapedQuote", "text='It\\'s'\n\n", true, {"text", "=", "It's"}, true, 1},
        TokenCase{"LastLineWithoutNewline", "goto 5", false, {"goto", "5"}, false, 1},
        TokenCase{"LastLineThenEnd", "goto 5\n", false, {"goto", "5"}, false, 1},
        TokenCase{"EmptyFile", "", false, {}, false, 1},
        TokenCase{"BlanksToTheEnd", "  \n   \n", false, {}, false, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Tokenizer, ReadsAProjectLikeFileToItsLastKeyword) {
    // The CR before the LF on the third line must not turn up in a token or as a token.
    std::istringstream in("[element]\n\n  type = 'play'\r\nspeech='hello'\n\n");
    V tokens;
    int line = 0;
    std::vector<V> seen;
    while (TokenizeScriptLine(in, tokens, line, false)) seen.push_back(tokens);
    EXPECT_EQ(seen, (std::vector<V>{{"[element]"}, {"type", "=", "play"}, {"speech", "=", "hello"}}));
    EXPECT_TRUE(tokens.empty());
    EXPECT_EQ(line, 5);
}

TEST(ReadTextLine, CrLfLfAndCrOnlyEndingsKeepEveryByte) {
    std::istringstream in("one\rtwo\r\nthree\nfour");
    std::string line;
    V lines;
    while (ReadTextLine(in, line)) lines.push_back(line);
    // The CR after "one" ends a line by itself, CR and LF after "two" count as one ending and not
    // as an empty line between, and "four" is delivered although nothing ends it.
    EXPECT_EQ(lines, (V{"one", "two", "three", "four"}));
}

TEST(StringRoutines, Table) {
    // A doubled backslash becomes one; a single one is dropped and the character after it kept, so
    // \c becomes c and the backslash at the end vanishes.
    EXPECT_EQ(UnescapeBackslashes("a\\\\b\\c\\"), "a\\bc");
    // Positions count from 1, which leaves 0 free for "not found": the second dot of a.b.c is
    // character 4. A search text longer than the searched one is also just not found.
    EXPECT_EQ(LastPos(".", "a.b.c"), 4);
    EXPECT_EQ(LastPos("abcd", "abc"), 0);
    EXPECT_EQ(LastPos("x", "abc"), 0);
    // The cut is made at the last dot of the whole string, even one in a directory name: here
    // .y\file goes and .wav takes its place. Without a dot the extension is simply added.
    EXPECT_EQ(ChangeFileExtension("c:\\x.y\\file", ".wav"), "c:\\x.wav");
    EXPECT_EQ(ChangeFileExtension("hello.txt", ".wav"), "hello.wav");
    EXPECT_EQ(ChangeFileExtension("noext", ".wav"), "noext.wav");
    EXPECT_EQ(StripFileExtension("a.b.c"), "a.b");
    // The start counts from 1 as well, so 3 begins at c; a start beyond the end gives an empty
    // string.
    EXPECT_EQ(CopyTail("abcdef", 3), "cdef");
    EXPECT_EQ(CopyTail("abc", 9), "");
    // Blanks inside the text become zeros as well as the missing places in front: "1 2" at width 5
    // gets two leading zeros and an inner one, 00102. Text already wider than the width is not
    // cut.
    const std::tuple<const char*, int, const char*> pads[] = {
        {"7", 2, "07"}, {" 7", 2, "07"}, {"123", 2, "123"}, {"1 2", 5, "00102"}};
    for (auto [in, width, out] : pads) {
        std::string s = in;
        ZeroPad(s, width);
        EXPECT_EQ(s, out) << in;
    }
}

TEST(Dtmf, CodeTableBothWays) {
    // The index of a character is its code: the digits stand for themselves, * is 10, # is 11, A
    // to D are 12 to 15 and X is 16.
    const std::string chars = "0123456789*#ABCDX";
    for (int code = 0; code <= 16; ++code) {
        EXPECT_EQ(DTMFCharToCode(chars[static_cast<size_t>(code)]), code);
        EXPECT_EQ(DTMFCodeToChar(code), chars[static_cast<size_t>(code)]);
    }
    // Small letters are accepted on the way in, but the table above expects capitals on the way
    // out, so b becomes 13 and 13 becomes B.
    EXPECT_EQ(DTMFCharToCode('b'), 13);
    EXPECT_EQ(DTMFCharToCode('x'), 16);
    for (char c : {'E', 'Y', 'Z', ' ', '+'}) EXPECT_EQ(DTMFCharToCode(c), -1) << c;
    // Codes next to both ends of the range 0 to 16 must give the NUL character and not read
    // outside a table.
    EXPECT_EQ(DTMFCodeToChar(17), '\0');
    EXPECT_EQ(DTMFCodeToChar(-1), '\0');
}

TEST(Dates, WeekNumbersAtYearEndsKeepTheirOwnYear) {
    using namespace std::chrono;
    struct Case { year_month_day date; int week, year; };
    // Days of January before the first week belong to the last week of the old year, so Friday 1
    // January 2010 is week 53 of 2009. The December rows stay in their own year: Monday 31
    // December 2012 is week 53 of 2012, where ISO 8601 has week 1 of 2013.
    const Case cases[] = {
        {2010y / January / 1, 53, 2009},   // Friday: counted in the old year
        {2008y / December / 29, 53, 2008}, // stays in 2008 (no move into week 1)
        {2007y / January / 1, 1, 2007},    // Monday
        {2008y / January / 1, 1, 2008},    // Tuesday
        {2014y / January / 1, 1, 2014},    // Wednesday
        {2015y / January / 1, 1, 2015},    // Thursday
        {2016y / January / 1, 53, 2015},   // Friday
        {2011y / January / 1, 52, 2010},   // Saturday
        {2012y / January / 1, 52, 2011},   // Sunday
        {2010y / January / 4, 1, 2010},    // first Monday
        {2015y / December / 31, 53, 2015},
        {2012y / December / 31, 53, 2012},
    };
    for (const Case& c : cases) {
        int week = 0, year = 0;
        // Week and year come back together through the references, since the year can differ from
        // the date's own.
        IsoWeekOfDate(c.date, week, year);
        EXPECT_EQ(week, c.week) << static_cast<int>(c.date.year()) << "-" << unsigned(c.date.month()) << "-" << unsigned(c.date.day());
        EXPECT_EQ(year, c.year);
    }
    // Days count from 1, and 2012 is a leap year, hence 366.
    EXPECT_EQ(DayOfYear(2012y / December / 31), 366);
    EXPECT_EQ(DayOfYear(2011y / January / 1), 1);
    // The result is the day of the month: 1 January 2010 was a Friday, so the first Monday is the
    // 4th.
    EXPECT_EQ(FirstMondayOfJanuary(2010), 4);
    EXPECT_EQ(FirstMondayOfJanuary(2007), 1);
    EXPECT_EQ(FirstMondayOfJanuary(2012), 2);
    // The second argument picks the unit: 0 seconds, 1 minutes, 2 hours, 3 days. The values tried
    // on either side of that range, 4 and -1, give 0.
    EXPECT_EQ(UnitsToSeconds(2, 0), 2);
    EXPECT_EQ(UnitsToSeconds(2, 1), 120);
    EXPECT_EQ(UnitsToSeconds(2, 2), 7200);
    EXPECT_EQ(UnitsToSeconds(2, 3), 172800);
    EXPECT_EQ(UnitsToSeconds(2, 4), 0);
    EXPECT_EQ(UnitsToSeconds(2, -1), 0);
    // Beyond the 32-bit range the result saturates (no wrap to a negative count).
    EXPECT_EQ(UnitsToSeconds(24855, 3), 2147472000);
    // 24855 days is the largest whole number that fits: it ends 11647 seconds below INT32_MAX,
    // less than the 86400 of one more day. The other rows pass the limit in days, hours and
    // minutes, and the negative count stops at the lower end.
    EXPECT_EQ(UnitsToSeconds(30000, 3), INT32_MAX);
    EXPECT_EQ(UnitsToSeconds(-30000, 3), INT32_MIN);
    EXPECT_EQ(UnitsToSeconds(1000000, 2), INT32_MAX);
    EXPECT_EQ(UnitsToSeconds(INT32_MAX, 1), INT32_MAX);
}

TEST(Formats, FixedDateAndTimeFormats) {
    std::tm t{};
    // The tm structure counts years from 1900 and months from 0, so month 2 is March.
    t.tm_year = 2009 - 1900;
    t.tm_mon = 2;
    t.tm_mday = 7;
    t.tm_hour = 9;
    t.tm_min = 5;
    t.tm_sec = 3;
    EXPECT_EQ(FormatShortDate(t), "07.03.2009");
    EXPECT_EQ(FormatShortTime(t), "09:05");
    // Minutes are n because m is the month. Without separators the fields run together as 03 07 09
    // 09 05 03 042, which only works because each doubled letter keeps its leading zero.
    EXPECT_EQ(FormatDateTime("mmddyyhhnnsszzz", t, 42), "030709090503042");
    // The slash stands for the date separator and comes out as a dot, while quoted text is copied
    // without its quotes.
    EXPECT_EQ(FormatDateTime("d/m/yyyy h:n 'at' s", t), "7.3.2009 9:5 at 3");
}

// The whole format language, on a Saturday afternoon and just after midnight.
TEST(Formats, DateTimeFormatLanguage) {
    auto at = [](int hour, int minute) {
        std::tm t{};
        t.tm_year = 2009 - 1900;
        t.tm_mon = 2;
        t.tm_mday = 7;
        // The weekday is set by hand, as no mktime call fills it in here; 6 is Saturday and the
        // day names below depend on it.
        t.tm_wday = 6;
        t.tm_hour = hour;
        t.tm_min = minute;
        t.tm_sec = 3;
        return t;
    };
    struct Row {
        const char* format;
        int hour, minute, ms;
        const char* text;
    };
    // Runs longer than a field knows act like its longest form, so hhh equals hh and zzzz equals
    // zzz. An am/pm marker puts the hour before it on the twelve-hour clock, where 0:30 shows 12,
    // and is written in the letter case of the format: Am/pM gives pM. Letters outside quotes are
    // read as fields even within a word, which turns Uhr into U14r at 14 o'clock; an open quote
    // runs to the end. \xE4 is the single-byte a-umlaut of Latin-1, not UTF-8.
    const Row rows[] = {
        {"y", 14, 30, 0, "09"},
        {"yy", 14, 30, 0, "09"},
        {"yyy", 14, 30, 0, "2009"},
        {"yyyy", 14, 30, 0, "2009"},
        {"YYYYY", 14, 30, 0, "2009"},
        {"m mm mmm mmmm mmmmm", 14, 30, 0, "3 03 M\xE4r M\xE4rz M\xE4rz"},
        {"d dd ddd dddd", 14, 30, 0, "7 07 Sa Samstag"},
        {"ddddd", 14, 30, 0, "07.03.2009"},
        {"dddddd", 14, 30, 0, "Samstag, 7. M\xE4rz 2009"},
        {"ddddddd", 14, 30, 0, "Samstag, 7. M\xE4rz 2009"},
        {"h hh hhh", 9, 5, 0, "9 09 09"},
        {"hhh", 14, 30, 0, "14"},
        {"n nn nnn", 9, 5, 0, "5 05 05"},
        {"s ss sss", 9, 5, 0, "3 03 03"},
        {"z zz zzz zzzz", 9, 5, 7, "7 07 007 007"},
        {"t", 14, 30, 0, "14:30"},
        {"tt", 14, 30, 0, "14:30:03"},
        {"c", 14, 30, 0, "07.03.2009 14:30:03"},
        {"c", 0, 0, 0, "07.03.2009 00:00:03"},
        {"hh:nn am/pm", 14, 30, 0, "02:30 pm"},
        {"hh:nn AM/PM", 9, 30, 0, "09:30 AM"},
        {"h:nn Am/pM", 14, 30, 0, "2:30 pM"},
        {"h a/p", 0, 30, 0, "12 a"},
        {"h A/P", 12, 30, 0, "12 P"},
        {"h ampm", 23, 30, 0, "11 PM"},
        {"h ampm", 1, 30, 0, "1 AM"},
        // The marker counts only for the hour before it.
        {"hh am/pm hh", 14, 30, 0, "02 pm 14"},
        {"hh 'am/pm'", 14, 30, 0, "14 am/pm"},
        {"a b", 14, 30, 0, "a b"},
        {"dd/mm/yy hh:nn", 14, 30, 0, "07.03.09 14:30"},
        {"'dd' \"mm\" dd", 14, 30, 0, "dd mm 07"},
        {"'open", 14, 30, 0, "open"},
        {"Uhr: hh", 14, 30, 0, "U14r: 14"},
        {"", 14, 30, 0, ""},
    };
    for (const Row& r : rows) {
        std::tm t = at(r.hour, r.minute);
        EXPECT_EQ(FormatDateTime(r.format, t, r.ms), r.text) << r.format;
    }
}

TEST(Log, StampIsSixtiethsOfTheLocalDayAndLinesEndWithCrLf) {
    // Noon is 12 * 3600 * 60 = 2592000 sixtieths of a second, which is 278D00 in hexadecimal.
    platform::ManualClock clock(test::LocalTime(2026, 7, 1, 12, 0, 0));
    EXPECT_EQ(LogLineStamp(clock), "[00278D00] ");
    // A full day is 5184000 sixtieths, 4F1A00. The fraction is cut off and not rounded, so the
    // last millisecond of the day gives 4F19FF, one less.
    platform::ManualClock late(test::LocalTime(2026, 1, 15, 23, 59, 59, 999));
    EXPECT_EQ(LogLineStamp(late), "[004F19FF] ");
    // 16 ms are 0.96 of a sixtieth, so the stamp is still zero.
    platform::ManualClock midnight(test::LocalTime(2026, 1, 15, 0, 0, 0, 16));
    EXPECT_EQ(LogLineStamp(midnight), "[00000000] ");

    TempDir dir;
    const std::string log = dir / "run.log";
    // With an empty umask the file shows exactly the mode the log asked for, so the 0640 below
    // cannot come from the caller's umask.
    const mode_t umaskBefore = ::umask(0);
    AppendLogLine(log, "first", clock);
    ::umask(umaskBefore);
    struct stat st{};
    ASSERT_EQ(::stat(log.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "logs name callers: owner and group only";
    AppendLogLine(log, "second", late);
    EXPECT_EQ(ReadFile(log), "[00278D00] first\r\n[004F19FF] second\r\n");
    AppendLogLine(dir / "missing/dir.log", "lost", clock);  // no error, no file
    EXPECT_FALSE(std::filesystem::exists(dir / "missing/dir.log"));
}

// Whatever is written, the running log keeps its files below the bound: each at most the size
// limit, no more than the files kept, the newest lines in the file of that name.
TEST(Log, TheRunningLogMovesOnAtItsSizeAndKeepsItsFilesBounded) {
    TempDir dir;
    const char* before = std::getenv("TAVRIX_LOG");
    const std::string saved = before ? before : "";
    ::setenv("TAVRIX_LOG", dir.path().string().c_str(), 1);
    // The bound holds for the whole process, so the old one is kept here and set again at the end.
    const tRunningLogBound old = RunningLogBound();
    SetRunningLogBound({4096, 2});
    // With stamp and line end a line takes 103 bytes, so about 39 fit into 4096. A thousand lines
    // are some 25 times the limit, enough for the oldest files to be dropped many times over.
    for (int i = 0; i < 1000; ++i) RunningLog(fmt::format("line {:04} {}", i, std::string(80, 'x')));
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path().string())) {
        names.push_back(e.path().filename().string());
        EXPECT_LE(e.file_size(), 4096u) << names.back();
    }
    std::sort(names.begin(), names.end());
    // The second number of the bound counts the older files next to the current one, so 2 leaves
    // three names.
    EXPECT_EQ(names, (std::vector<std::string>{"TavrixService.log", "TavrixService.log.1", "TavrixService.log.2"}));
    const std::string newest = ReadFile(RunningLogFile());
    EXPECT_NE(newest.find("line 0999 "), std::string::npos);
    // Higher numbers are older, so the last line written must not have reached .2.
    EXPECT_EQ(ReadFile(RunningLogFile() + ".2").find("line 0999 "), std::string::npos);
    SetRunningLogBound(old);
    if (before) ::setenv("TAVRIX_LOG", saved.c_str(), 1);
    else ::unsetenv("TAVRIX_LOG");
}

// A log the service cannot write (a named pipe in its place, a full disk) loses lines, but never
// silently: their count goes out with the first line the log takes again, on a line of its own.
TEST(Log, LinesTheRunningLogCouldNotTakeAreCountedAndSaidOnceItCan) {
    TempDir dir;
    const char* before = std::getenv("TAVRIX_LOG");
    const std::string saved = before ? before : "";
    ::setenv("TAVRIX_LOG", dir.path().string().c_str(), 1);
    const std::string file = RunningLogFile();
    RunningLog("first");
    // A pipe nobody reads: the writer must neither wait nor pretend.
    std::filesystem::rename(file, file + ".kept");
    // Opening a pipe for writing waits for a reader unless it is opened non-blocking, which then
    // fails with ENXIO. A plain open would hang the test at the next line.
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    RunningLog("lost 1");
    RunningLog("lost 2");
    std::filesystem::remove(file);
    std::filesystem::rename(file + ".kept", file);
    RunningLog("back");
    // A full disk: the file may not grow past its size, so the next line goes out only in part.
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // By default SIGXFSZ ends the process when a write passes the size limit; ignored, it lets the
    // write return short or fail with EFBIG.
    const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    // The copy keeps the hard limit and lowers just the soft one, so the old value can be set
    // again without privileges.
    struct rlimit full = old;
    // Twenty more bytes take the 11 of the stamp and the first 9 of the text, "cut short".
    full.rlim_cur = std::filesystem::file_size(file) + 20;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &full), 0);
    RunningLog("cut short by the full disk " + std::string(40, 'x'));
    RunningLog("lost 3");
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &old), 0);
    ::signal(SIGXFSZ, oldHandler);
    // The file still ends in a cut line, so this write has to finish that line first, then report
    // the two losses, then add its own text.
    RunningLog("room again");

    std::vector<std::string> lines;
    const std::string log = ReadFile(file);
    for (size_t at = 0; at < log.size();) {
        const size_t end = log.find("\r\n", at);
        // The assertion also stops the loop from running on with npos if a line lacks its CR LF.
        ASSERT_NE(end, std::string::npos) << log;
        lines.push_back(log.substr(at, end - at));
        at = end + 2;
    }
    ASSERT_EQ(lines.size(), 6u) << log;
    // The stamp, eight digits in brackets and a blank, takes 11 characters; a shorter line is
    // shown whole.
    const auto text = [&](size_t i) { return lines[i].size() > 11 ? lines[i].substr(11) : lines[i]; };
    EXPECT_EQ(text(0), "first");
    EXPECT_EQ(text(1), "2 lines could not be written to the log before this one");
    EXPECT_EQ(text(2), "back");
    EXPECT_EQ(lines[3].size(), 20u) << "the part the full disk took, ended";
    // A line written in part counts as lost too: the cut one and "lost 3" make 2.
    EXPECT_EQ(text(4), "2 lines could not be written to the log before this one");
    EXPECT_EQ(text(5), "room again");
    if (before) ::setenv("TAVRIX_LOG", saved.c_str(), 1);
    else ::unsetenv("TAVRIX_LOG");
}

// Lines of a kind outsiders cause: a few a window, and the count of the rest with the next line.
TEST(Log, ALineRateWritesAFewAWindowAndCountsTheRest) {
    TempDir dir;
    const char* before = std::getenv("TAVRIX_LOG");
    const std::string saved = before ? before : "";
    ::setenv("TAVRIX_LOG", dir.path().string().c_str(), 1);
    {
        // The times are passed in, so the test crosses a window without waiting. The rate lives in
        // its own block because the log is read after its end, when the count still open is
        // expected as a last line.
        tRunningLogRate rate("guesses", 2, std::chrono::minutes(1));
        const auto t0 = tRunningLogRate::Clock::now();
        // Guesses 0 and 1 use up the window; 2, 3 and 4 are left out and give the 3 that guess 5
        // reports.
        for (int i = 0; i < 5; ++i) EXPECT_EQ(rate.Write("guess " + std::to_string(i), t0), i < 2);
        // Exactly one minute later already belongs to a new window: 5 and 6 are written, 7 and 8
        // are the 2 of the closing line.
        for (int i = 5; i < 9; ++i) EXPECT_EQ(rate.Write("guess " + std::to_string(i), t0 + std::chrono::minutes(1)), i < 7);
    }
    std::string log = ReadFile(RunningLogFile());
    std::string lines;
    for (size_t at = 0; at < log.size();) {
        const size_t end = log.find("\r\n", at);
        lines += log.substr(at + 11, end - at - 11) + "|";
        at = end + 2;
    }
    EXPECT_EQ(lines, "guess 0|guess 1|guess 5 (3 guesses before it left out of the log)|guess 6|2 guesses left out of the log|");
    if (before) ::setenv("TAVRIX_LOG", saved.c_str(), 1);
    else ::unsetenv("TAVRIX_LOG");
}

TEST(CommandLine, SwitchesWithDashOrSlashIgnoringCase) {
    // A switch needs the dash or slash as its first character, so x-debug is not the switch debug,
    // and a dash alone must not upset the search.
    const V args{"-install", "/RegServer", "file.txt", "-", "x-debug"};
    EXPECT_TRUE(HasCmdLineSwitch(args, "INSTALL"));
    EXPECT_TRUE(HasCmdLineSwitch(args, "regserver"));
    EXPECT_FALSE(HasCmdLineSwitch(args, "file.txt"));
    EXPECT_FALSE(HasCmdLineSwitch(args, "debug"));
    const char* argv[] = {"prog", "/UNINSTALL"};
    SetCommandLine(2, argv);
    EXPECT_TRUE(IsComServerSwitch());
    const char* plain[] = {"prog", "-foreground"};
    // The new command line replaces the earlier one, so /UNINSTALL no longer counts.
    SetCommandLine(2, plain);
    EXPECT_FALSE(IsComServerSwitch());
    EXPECT_TRUE(HasCmdLineSwitch("Foreground"));
}

TEST(Misc, VersionComputerNameAndDataDir) {
    EXPECT_EQ(GetExeFileVersion(), "0");  // project version x.y.0, no fourth number
    // 15 characters is the limit of a NetBIOS computer name on Windows.
    EXPECT_LE(GetComputerNameStr().size(), 15u);
    SetDataDir("c:\\tavrix\\");
    EXPECT_EQ(WaveDir, "c:\\tavrix\\wav\\");
    int pumped = 0;
    SetThreadMessagePump([](void* n) { ++*static_cast<int*>(n); }, &pumped);
    PumpMessages();
    // Taking the pump out makes the next PumpMessages do nothing, hence a count of 1. It also
    // keeps the address of the local counter from outliving this test.
    SetThreadMessagePump(nullptr, nullptr);
    PumpMessages();
    EXPECT_EQ(pumped, 1);
}

// ---- CopyOrAppendFile ----------------------------------------------------------------------

class CopyFile : public ::testing::Test {
protected:
    // Must stay declared before src and dst, whose initialisers use it; members are initialised in
    // the order of declaration.
    TempDir dir;
    std::string src = dir / "src.bin";
    std::string dst = dir / "dst.bin";
    void SetUp() override {
        std::string data;
        // As 7 is odd, the bytes run through all 256 values, NUL, CR and LF included, so a copy
        // that treats the data as text would be noticed.
        for (int i = 0; i < 5000; ++i) data.push_back(static_cast<char>(i * 7));
        WriteFile(src, data);
    }
};

TEST_F(CopyFile, CopiesOverwritesAndAppends) {
    WriteFile(dst, "old content that is longer than nothing");
    EXPECT_EQ(CopyOrAppendFile(src, dst, false), 0);
    EXPECT_EQ(ReadFile(dst), ReadFile(src));
    EXPECT_EQ(CopyOrAppendFile(src, dst, true), 0);
    EXPECT_EQ(ReadFile(dst), ReadFile(src) + ReadFile(src));
    const std::string fresh = dir / "fresh.bin";
    EXPECT_EQ(CopyOrAppendFile(src, fresh, true), 0);  // append to a missing file creates it
    EXPECT_EQ(ReadFile(fresh), ReadFile(src));
}

TEST_F(CopyFile, SameFileUnderAnotherSpellingIsRefusedAndKept) {
    const std::string before = ReadFile(src);
    std::filesystem::create_directory(dir / "sub");
    // The comparison has to come before the target is opened for overwriting, as that would empty
    // the source.
    for (const std::string& other : {src, dir / "sub/../src.bin", dir / "./src.bin"}) {
        EXPECT_EQ(CopyOrAppendFile(src, other, false), -1) << other;
        EXPECT_EQ(ReadFile(src), before);
    }
    // A hard link has a path of its own, so comparing names is not enough; the two must be
    // recognised as the same file on disk.
    ASSERT_EQ(::link(src.c_str(), (dir / "hard.bin").c_str()), 0);
    EXPECT_EQ(CopyOrAppendFile(src, dir / "hard.bin", true), -1);
    EXPECT_EQ(ReadFile(src), before);
    // Names that differ only in case are different files here.
    EXPECT_EQ(CopyOrAppendFile(src, dir / "SRC.bin", false), 0);
}

TEST_F(CopyFile, OpenFailuresGiveTheSystemError) {
    EXPECT_EQ(CopyOrAppendFile(dir / "none.bin", dst, false), ENOENT);
    EXPECT_EQ(CopyOrAppendFile(src, dir / "no/such/dir.bin", false), ENOENT);
}

// A copy onto a full disk fails with its reason and leaves the old target whole; a device is
// no target at all.
TEST_F(CopyFile, AFullDiskIsAnErrorNotSuccess) {
    // A device is refused by its kind before space matters, so the result is not ENOSPC.
    EXPECT_EQ(CopyOrAppendFile(src, "/dev/full", false), platform::kNotRegularFile);
    testsupport::SmallFileSystem disk(256);
    // Not every machine lets a test set up a small file system, so the rest is skipped where it
    // cannot be had.
    if (!disk.ok()) GTEST_SKIP() << disk.skipReason;
    const std::string target = (disk.path / "dst.bin").string();
    WriteFile(target, "old");
    WriteFile(src, std::string(64 * 1024, 's'));
    disk.Fill();
    EXPECT_EQ(CopyOrAppendFile(src, target, false), ENOSPC);
    // The old content survives only if the target is not truncated before the new bytes are known
    // to fit.
    EXPECT_EQ(ReadFile(target), "old");
    // The same copy passes once there is room, which shows that the failure came from the lack of
    // space.
    disk.Empty();
    EXPECT_EQ(CopyOrAppendFile(src, target, false), 0);
    EXPECT_EQ(ReadFile(target).size(), 64u * 1024);
}

TEST_F(CopyFile, AReadErrorIsAnErrorNotSuccess) {
    // Reading a directory fails with EISDIR after the open succeeded.
    EXPECT_EQ(CopyOrAppendFile(dir.path().string(), dst, false), EISDIR);
}

// A disk that fills part-way through an addition: the file keeps what it held, a file the
// addition created is gone; both ways of adding (a copied file, a text) behave alike.
TEST_F(CopyFile, AnAppendThatFailsPartWayLeavesTheFileAsItWas) {
    struct Case {
        const char* what;
        bool existed;
        std::function<int(const std::string&)> add;
    } cases[] = {
        {"copy appended", true, [&](const std::string& to) { return CopyOrAppendFile(src, to, true); }},
        {"copy appended to no file", false, [&](const std::string& to) { return CopyOrAppendFile(src, to, true); }},
        {"text appended", true, [&](const std::string& to) { return AppendWhole(to, ReadFile(src), 0640); }},
        {"text appended to no file", false, [&](const std::string& to) { return AppendWhole(to, ReadFile(src), 0640); }},
    };
    for (const Case& c : cases) {
        // Each case starts without the file the one before it left behind.
        std::filesystem::remove(dst);
        if (c.existed) WriteFile(dst, "earlier records\r\n");
        int err = 0;
        {
            // The limit applies to the file's size, not to the bytes added: after the 17 bytes
            // already there, 983 of the new ones fit. It must end with the block, before the
            // second addition.
            tavrix::test::FileSizeLimit full(1000);  // a part of the 5000 bytes fits
            err = c.add(dst);
        }
        EXPECT_EQ(err, EFBIG) << c.what;
        EXPECT_EQ(std::filesystem::exists(dst), c.existed) << c.what;
        if (c.existed) {
            EXPECT_EQ(ReadFile(dst), "earlier records\r\n") << c.what;
        }
        // Without the limit the same addition goes through whole.
        EXPECT_EQ(c.add(dst), 0) << c.what;
        EXPECT_EQ(ReadFile(dst), (c.existed ? "earlier records\r\n" : "") + ReadFile(src)) << c.what;
    }
}

TEST_F(CopyFile, AFileMadeByAnAppendGetsTheModeAsked) {
    // This umask takes nothing away from 0640, while a file created with the usual 0666 would end
    // up as 0644 and be noticed.
    const mode_t saved = ::umask(022);
    EXPECT_EQ(CopyOrAppendFile(src, dir / "copied.txt", true, 0640), 0);
    EXPECT_EQ(AppendWhole(dir / "text.txt", "a line\r\n", 0640), 0);
    ::umask(saved);
    for (const char* name : {"copied.txt", "text.txt"}) {
        struct stat st {};
        ASSERT_EQ(::stat((dir / name).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0640u) << name;
    }
}

TEST(DeleteFile, MissingFileIsFine) {
    TempDir dir;
    WriteFile(dir / "a", "x");
    DeleteFileIfExists(dir / "a");
    // The second call finds nothing to delete and must return quietly.
    DeleteFileIfExists(dir / "a");
    EXPECT_FALSE(std::filesystem::exists(dir / "a"));
}

}  // namespace
}  // namespace tavrix::runtime
