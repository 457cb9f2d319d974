// Fixed date/time formats, the running-log stamp, week numbers and the command line.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <mutex>

#include <fmt/format.h>

#include "txRecDef.h"

namespace tavrix::runtime {

namespace {

// Length of the run of c starting at i.
size_t RunLength(std::string_view f, size_t i) {
    size_t n = 0;
    // Case folding makes "Dd" one run. The cast to unsigned char is needed because tolower is
    // undefined for negative char values. f[i] is read before any bounds check, so i must lie
    // inside f.
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(f[i])));
    while (i + n < f.size() && std::tolower(static_cast<unsigned char>(f[i + n])) == c) ++n;
    return n;
}

}  // namespace

// Each pass of the loop takes one piece of the format, and n ends up as the number of format
// characters used. The letters 'm' and 'n' keep month and minute apart, so "dd.mm.yyyy hh:nn" on 5
// March 2024 at 09:07 starts with "05.03.2024 09".
std::string FormatDateTime(std::string_view f, const std::tm& t, int ms) {
    std::string out;
    size_t i = 0;
    while (i < f.size()) {
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(f[i])));
        if (f[i] == '\'' || f[i] == '"') {
            // Quoted text is copied without its quotes and its letters are not read as fields.
            // With no closing quote the rest of the format is literal.
            const size_t end = f.find(f[i], i + 1);
            const size_t stop = end == std::string_view::npos ? f.size() : end;
            out.append(f.substr(i + 1, stop - i - 1));
            i = stop == f.size() ? stop : stop + 1;
            continue;
        }
        size_t n = RunLength(f, i);
        // One or two digits of a field, as the run length asks.
        auto field = [&](int v) {
            // The cap also limits how far the loop moves on, so a longer run is taken in pieces of
            // at most two.
            n = std::min<size_t>(n, 2);
            out += n == 2 ? fmt::format("{:02}", v) : fmt::format("{}", v);
        };
        switch (c) {
        case 'd': field(t.tm_mday); break;
        case 'm': field(t.tm_mon + 1); break;
        case 'h': field(t.tm_hour); break;
        case 'n': field(t.tm_min); break;
        case 's': field(t.tm_sec); break;
        case 'y':
            // A single 'y' still gives two digits: 2024 becomes "24".
            if (n >= 4) { n = 4; out += fmt::format("{:04}", t.tm_year + 1900); }
            else { n = std::min<size_t>(n, 2); out += fmt::format("{:02}", (t.tm_year + 1900) % 100); }
            break;
        case 'z':
            // With ms at 7, "zzz" gives "007" and "z" gives "7".
            if (n >= 3) { n = 3; out += fmt::format("{:03}", ms); }
            else { n = 1; out += fmt::format("{}", ms); }
            break;
        // Slash and colon are placeholders for the configured separators; a literal one has to be
        // quoted.
        case '/': n = 1; out.push_back(DateSeparator); break;
        case ':': n = 1; out.push_back(TimeSeparator); break;
        default: n = 1; out.push_back(f[i]); break;
        }
        i += n;
    }
    return out;
}

std::string FormatShortDate(const std::tm& t) { return FormatDateTime(ShortDateFormat, t); }
std::string FormatShortTime(const std::tm& t) { return FormatDateTime(ShortTimeFormat, t); }

// ---- Log lines ---------------------------------------------------------------------------

std::string LogLineStamp(const platform::Clock& clock) {
    const auto utc = clock.utcNow();
    const std::tm t = platform::toLocalTm(utc);
    const auto sinceEpoch = std::chrono::duration_cast<std::chrono::milliseconds>(utc.time_since_epoch());
    // The second modulo keeps the result in 0..999 for a clock before 1970, where % yields a
    // negative remainder: -1 becomes 999.
    const int64_t ms = ((sinceEpoch.count() % 1000) + 1000) % 1000;
    // Counts sixtieths of a second since local midnight, so the stamp starts again each day.
    // 01:00:00.500 gives 3600 * 60 + 30 = 216030, written as "[00034BDE] ".
    const int64_t sixtieths =
        (int64_t{t.tm_hour} * 3600 + t.tm_min * 60 + t.tm_sec) * 60 + ms * 60 / 1000;
    return fmt::format("[{:08X}] ", static_cast<uint32_t>(sixtieths));
}

void AppendLogLine(const std::string& fileName, std::string_view text,
                   const platform::Clock& clock) {
    std::string line = LogLineStamp(clock);
    line.append(text);
    line.append("\r\n");
    // O_APPEND places each write at the current end of the file, even when another process has
    // made it longer since the open.
    const int fd = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    // Logging is best effort: if the file can't be opened, the line is dropped and the caller
    // isn't told.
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
    return static_cast<int>((sys_days(date) - jan1).count()) + 1;
}

int FirstMondayOfJanuary(int y) {
    const int w = WeekdayMondayOne(year(y) / January / 1);
    // Turns the weekday of 1 January into a day of the month: Monday (1) gives 1, Tuesday (2)
    // gives 7, Sunday (7) gives 2.
    return (8 - w) % 7 + 1;
}

void IsoWeekOfDate(year_month_day date, int& week, int& yearOut) {
    const int y = static_cast<int>(date.year());
    const int w = WeekdayMondayOne(year(y) / January / 1);
    const int d = DayOfYear(date) - 1;
    // If 1 January is a Monday to Thursday, its week is week 1. Adding w - 1 counts from that
    // week's Monday: for 5 January 2026, w is 4 and d is 4, so 7 / 7 + 1 = 2.
    if (w <= 4) {
        week = (d + w - 1) / 7 + 1;
        yearOut = y;
        return;
    }
    // Here 1 January is a Friday to Sunday and the days before the first Monday give 0. On 2
    // January 2023, w is 7 and d is 1, so n is 1.
    const int n = (d + w - 1) / 7;
    if (n > 0) {
        week = n;
        yearOut = y;
        return;
    }
    // These days share the last week of the year before. 31 December gives at least week 52, so
    // the recursion goes one level deep: 1 January 2023 becomes week 52 of 2022.
    IsoWeekOfDate(year(y - 1) / December / 31, week, yearOut);
}

// Units 0 to 3 are seconds, minutes, hours and days; an unknown unit gives 0. The product must fit
// an int, which for days means at most 24855.
int UnitsToSeconds(int value, int unit) {
    switch (unit) {
    case 0: return value;
    case 1: return value * 60;
    case 2: return value * 3600;
    case 3: return value * 86400;
    default: return 0;
    }
}

// ---- Command line --------------------------------------------------------------------------

namespace {
// Guards gArgs. Readers go through Args(), which copies the list under the lock, so they can walk
// it without holding the mutex.
std::mutex gArgsMu;
std::vector<std::string> gArgs;

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::vector<std::string> Args() {
    std::lock_guard lock(gArgsMu);
    return gArgs;
}
}  // namespace

void SetCommandLine(int argc, const char* const* argv) {
    std::lock_guard lock(gArgsMu);
    gArgs.clear();
    // Skips argv[0], the program's name. The clear before it makes a repeated call replace the
    // list.
    for (int i = 1; i < argc; ++i) gArgs.emplace_back(argv[i]);
}

bool HasCmdLineSwitch(const std::vector<std::string>& args, std::string_view name) {
    for (const std::string& a : args)
        if (a.size() >= 2 && (a[0] == '-' || a[0] == '/') && EqualsNoCase(std::string_view(a).substr(1), name))
            return true;
    return false;
}

bool HasCmdLineSwitch(std::string_view name) { return HasCmdLineSwitch(Args(), name); }

bool IsComServerSwitch() {
    // One copy serves all four lookups, so they judge the same command line.
    const auto args = Args();
    for (const char* s : {"REGSERVER", "UNREGSERVER", "INSTALL", "UNINSTALL"})
        if (HasCmdLineSwitch(args, s)) return true;
    return false;
}

}  // namespace tavrix::runtime
