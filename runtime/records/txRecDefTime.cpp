// Fixed date/time formats, the running-log stamp, week numbers and the command line.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <mutex>

#include <fmt/format.h>

#include "txRecDef.h"
#include "tavrix/platform/FileGate.h"
#include "tavrix/platform/LogText.h"

namespace tavrix::runtime {

// Indexed by tm_wday, where Sunday is 0, unlike the Monday-based numbers used for the week
// calculation below.
const char* const LongDayNames[7] = {"Sonntag", "Montag", "Dienstag", "Mittwoch",
                                     "Donnerstag", "Freitag", "Samstag"};
const char* const ShortDayNames[7] = {"So", "Mo", "Di", "Mi", "Do", "Fr", "Sa"};
// The umlaut is the single byte E4, as in Latin-1, so these texts are not UTF-8.
const char* const LongMonthNames[12] = {"Januar", "Februar", "M\xE4rz", "April", "Mai", "Juni",
                                        "Juli", "August", "September", "Oktober", "November", "Dezember"};
const char* const ShortMonthNames[12] = {"Jan", "Feb", "M\xE4r", "Apr", "Mai", "Jun",
                                         "Jul", "Aug", "Sep", "Okt", "Nov", "Dez"};

namespace {

constexpr const char* LongDateFormat = "dddd, d. mmmm yyyy";
constexpr const char* LongTimeFormat = "hh:nn:ss";

// Only the format's characters are folded, so word must be given in lower case. The index must not
// exceed the format's size, or the unsigned subtraction wraps.
bool StartsWithNoCase(std::string_view f, size_t i, std::string_view word) {
    if (f.size() - i < word.size()) return false;
    for (size_t k = 0; k < word.size(); ++k)
        if (std::tolower(static_cast<unsigned char>(f[i + k])) != word[k]) return false;
    return true;
}

// Length of the am/pm marker at i ("am/pm", "a/p" or "ampm", any case), 0 when none.
size_t AmPmLength(std::string_view f, size_t i) {
    if (StartsWithNoCase(f, i, "am/pm")) return 5;
    if (StartsWithNoCase(f, i, "a/p")) return 3;
    if (StartsWithNoCase(f, i, "ampm")) return 4;
    return 0;
}

// Whether an hour code at i is shown on the 12-hour clock: an am/pm marker follows before
// the next hour code (quoted text skipped).
bool TwelveHourClock(std::string_view f, size_t i) {
    // In "h:nn am/pm" the scan reaches the marker and the hour is 12-hour. In "hh h am/pm" the
    // first code meets the second and stays on 24 hours. A quote that is never closed hides the
    // rest, so no marker is found.
    while (i < f.size()) {
        const char c = f[i];
        if (c == '\'' || c == '"') {
            const size_t end = f.find(c, i + 1);
            if (end == std::string_view::npos) return false;
            i = end + 1;
            continue;
        }
        if (c == 'h' || c == 'H') return false;
        if (AmPmLength(f, i) != 0) return true;
        ++i;
    }
    return false;
}

// Walks the format once, left to right, and appends to out_. Each step consumes a quoted text, a
// run of one letter, or a marker; codes for whole dates and times call write again on another
// format.
class DateTimeWriter {
public:
    DateTimeWriter(const std::tm& t, int ms) : t_(t), ms_(ms) {}

    void write(std::string_view f, int depth = 0) {
        size_t i = 0;
        while (i < f.size()) {
            const char c = f[i];
            if (c == '\'' || c == '"') {
                // The quotes themselves are dropped. Without a closing quote the rest of the
                // format is copied as text.
                const size_t end = f.find(c, i + 1);
                const size_t stop = end == std::string_view::npos ? f.size() : end;
                out_.append(f.substr(i + 1, stop - i - 1));
                i = stop == f.size() ? stop : stop + 1;
                continue;
            }
            // A run of the same letter as written; case matters for the run, not the code.
            size_t n = 1;
            while (i + n < f.size() && f[i + n] == c) ++n;
            switch (std::tolower(static_cast<unsigned char>(c))) {
            // One or two letters give two digits, three or more give four: 2031 becomes "31" or
            // "2031".
            case 'y': number(n <= 2 ? (t_.tm_year + 1900) % 100 : t_.tm_year + 1900, n <= 2 ? 2 : 4); break;
            // This is the month even right after an hour; minutes have their own code, n.
            case 'm':
                if (n <= 2) number(t_.tm_mon + 1, n);
                else out_ += n == 3 ? ShortMonthNames[t_.tm_mon] : LongMonthNames[t_.tm_mon];
                break;
            case 'd':
                if (n <= 2) number(t_.tm_mday, n);
                else if (n == 3) out_ += ShortDayNames[t_.tm_wday];
                else if (n == 4) out_ += LongDayNames[t_.tm_wday];
                else nested(n == 5 ? ShortDateFormat : LongDateFormat, depth);
                break;
            case 'h': {
                int hour = t_.tm_hour;
                // The search starts behind this hour's own run, since its letters would end it at
                // once. Hour 0 becomes 12, 12 stays 12 and 15 becomes 3.
                if (TwelveHourClock(f, i + n)) hour = hour % 12 == 0 ? 12 : hour % 12;
                number(hour, std::min<size_t>(n, 2));
                break;
            }
            case 'n': number(t_.tm_min, std::min<size_t>(n, 2)); break;
            case 's': number(t_.tm_sec, std::min<size_t>(n, 2)); break;
            // The run length is a minimum width: 7 ms is "7" for z and "007" for zzz, while 123 ms
            // is "123" for both.
            case 'z': number(ms_, std::min<size_t>(n, 3)); break;
            case 't': nested(n == 1 ? ShortTimeFormat : LongTimeFormat, depth); break;
            case 'c':
                // Each c stands alone, so the run is cut back to one letter.
                n = 1;
                nested(ShortDateFormat, depth);
                // At exactly midnight, milliseconds included, just the date is written.
                if (t_.tm_hour || t_.tm_min || t_.tm_sec || ms_) {
                    out_.push_back(' ');
                    nested(LongTimeFormat, depth);
                }
                break;
            // The marker's length replaces the run length, because "am/pm" begins with a run of
            // just one a.
            case 'a': n = amPm(f, i); break;
            case '/': n = 1; out_.push_back(DateSeparator); break;
            case ':': n = 1; out_.push_back(TimeSeparator); break;
            default: out_.append(f.substr(i, n)); break;
            }
            i += n;
        }
    }
    std::string take() { return std::move(out_); }

private:
    void number(int v, size_t digits) { out_ += fmt::format("{:0{}}", v, digits); }
    // The whole-date and whole-time codes expand to fixed formats that hold no such code.
    void nested(std::string_view format, int depth) {
        // The top level runs at depth 0, so expansion ends after two nested levels even if a
        // format were to contain such a code.
        if (depth < 2) write(format, depth + 1);
    }
    // An am/pm marker as written in the format ("am/pm" gives "am" or "pm" in the format's
    // case, "a/p" one letter, "ampm" the fixed texts); a lone 'a' is copied. The length used.
    size_t amPm(std::string_view f, size_t i) {
        // Noon counts as pm and midnight as am.
        const bool pm = t_.tm_hour >= 12;
        switch (AmPmLength(f, i)) {
        // For "AM/PM" the afternoon half starts three characters in, behind "AM/".
        case 5: out_.append(f.substr(pm ? i + 3 : i, 2)); return 5;
        case 3: out_.push_back(f[pm ? i + 2 : i]); return 3;
        case 4: out_ += pm ? "PM" : "AM"; return 4;
        default: out_.push_back(f[i]); return 1;
        }
    }

    // Held by reference, so the caller's time must outlive the writer.
    const std::tm& t_;
    int ms_;
    std::string out_;
};

}  // namespace

// Month and weekday index the name arrays unchecked: tm_mon must be 0 to 11 and tm_wday 0 to 6,
// and tm_wday must be filled in for formats with day names.
std::string FormatDateTime(std::string_view f, const std::tm& t, int ms) {
    DateTimeWriter w(t, ms);
    w.write(f);
    return w.take();
}

std::string FormatShortDate(const std::tm& t) { return FormatDateTime(ShortDateFormat, t); }
std::string FormatShortTime(const std::tm& t) { return FormatDateTime(ShortTimeFormat, t); }

// ---- Log lines ---------------------------------------------------------------------------

std::string LogLineStamp(const platform::Clock& clock) {
    // The clock is read once, so the time of day and the milliseconds belong to the same instant.
    const auto utc = clock.utcNow();
    const std::tm t = platform::toLocalTm(utc);
    const auto sinceEpoch = std::chrono::duration_cast<std::chrono::milliseconds>(utc.time_since_epoch());
    // The remainder is made non-negative for times before 1970: -1 becomes 999.
    const int64_t ms = ((sinceEpoch.count() % 1000) + 1000) % 1000;
    // Counts sixtieths of a second since local midnight. For 12:00:00.500 that is 43200 * 60 + 30
    // = 2592030, written as "[00278D1E] ". The count starts over each day and carries no date.
    const int64_t sixtieths =
        (int64_t{t.tm_hour} * 3600 + t.tm_min * 60 + t.tm_sec) * 60 + ms * 60 / 1000;
    return fmt::format("[{:08X}] ", static_cast<uint32_t>(sixtieths));
}

// Logging is best effort: when the file can't be opened or written, the line is dropped and the
// caller is not told.
void AppendLogLine(const std::string& fileName, std::string_view text,
                   const platform::Clock& clock) {
    std::string line = LogLineStamp(clock);
    line.append(platform::OneLogLine(text));
    line.append("\r\n");
    // The log's folder comes from the settings: a pipe or a device there must not hold the writer.
    const int fd = platform::openRegular(fileName, O_WRONLY | O_CREAT | O_APPEND, 0640);
    if (fd < 0) return;
    // One write per line, so lines of several writers do not interleave.
    [[maybe_unused]] const ssize_t w = ::write(fd, line.data(), line.size());
    ::close(fd);
}

// ---- Dates ---------------------------------------------------------------------------------

namespace {
using namespace std::chrono;

int WeekdayMondayOne(year_month_day d) {
    return static_cast<int>(weekday(sys_days(d)).iso_encoding());  // Monday 1 .. Sunday 7
}
}  // namespace

int DayOfYear(year_month_day date) {
    const sys_days jan1 = sys_days(date.year() / January / 1);
    // The difference is 0 on 1 January, hence the added 1.
    return static_cast<int>((sys_days(date) - jan1).count()) + 1;
}

int FirstMondayOfJanuary(int y) {
    const int w = WeekdayMondayOne(year(y) / January / 1);
    // A Monday (w = 1) gives 7 % 7 + 1 = 1, a Tuesday 6 % 7 + 1 = 7 and a Sunday 1 % 7 + 1 = 2.
    return (8 - w) % 7 + 1;
}

void IsoWeekOfDate(year_month_day date, int& week, int& yearOut) {
    const int y = static_cast<int>(date.year());
    const int w = WeekdayMondayOne(year(y) / January / 1);
    const int d = DayOfYear(date) - 1;
    // d + w - 1 is the number of days since the Monday of the week holding 1 January. With 1
    // January on Monday to Thursday that week is number 1, so the quotient is raised by one.
    if (w <= 4) {
        week = (d + w - 1) / 7 + 1;
        yearOut = y;
        return;
    }
    // With 1 January on Friday to Sunday, numbering starts at the first Monday, where the quotient
    // reaches 1.
    const int n = (d + w - 1) / 7;
    if (n > 0) {
        week = n;
        yearOut = y;
        return;
    }
    // Days before that Monday take the number of the previous year's last day. For 1 January 2023,
    // a Sunday, n is 6 / 7 = 0; 31 December 2022 then gives (364 + 5) / 7 = 52 and year 2022. This
    // goes one level deep, as a 31 December never yields 0.
    IsoWeekOfDate(year(y - 1) / December / 31, week, yearOut);
}

// Units are 0 seconds, 1 minutes, 2 hours and 3 days; another unit gives 0. For example, 30000
// days are 2592000000 seconds and come back as INT32_MAX.
int UnitsToSeconds(int value, int unit) {
    static constexpr int64_t kFactor[] = {1, 60, 3600, 86400};
    if (unit < 0 || unit > 3) return 0;
    // Large counts of days or hours do not fit the result: it saturates instead of wrapping.
    const int64_t seconds = int64_t{value} * kFactor[unit];
    return static_cast<int>(std::clamp<int64_t>(seconds, INT32_MIN, INT32_MAX));
}

// ---- Command line --------------------------------------------------------------------------

namespace {
std::mutex gArgsMu;
std::vector<std::string> gArgs;

// Returns a copy, so callers can search it without holding the lock.
std::vector<std::string> Args() {
    std::lock_guard lock(gArgsMu);
    return gArgs;
}
}  // namespace

// Replaces what was stored before and leaves out argv[0], the program name.
void SetCommandLine(int argc, const char* const* argv) {
    std::lock_guard lock(gArgsMu);
    gArgs.clear();
    for (int i = 1; i < argc; ++i) gArgs.emplace_back(argv[i]);
}

// One leading character is stripped and the rest must match as a whole, so "--install" does not
// count as "install", nor does "-install=x".
bool HasCmdLineSwitch(const std::vector<std::string>& args, std::string_view name) {
    for (const std::string& a : args)
        if (a.size() >= 2 && (a[0] == '-' || a[0] == '/') && EqualsNoCase(std::string_view(a).substr(1), name))
            return true;
    return false;
}

bool HasCmdLineSwitch(std::string_view name) { return HasCmdLineSwitch(Args(), name); }

bool IsComServerSwitch() {
    // A single copy serves all four names, so they are checked against the same list.
    const auto args = Args();
    for (const char* s : {"REGSERVER", "UNREGSERVER", "INSTALL", "UNINSTALL"})
        if (HasCmdLineSwitch(args, s)) return true;
    return false;
}

}  // namespace tavrix::runtime
