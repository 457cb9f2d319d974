/*
 * Turns the values of a fax job into control file text and drops that text, with a copy of the
 * fax, as a pair of files into a folder. It also reads the deferred send time from two command
 * line texts and keeps the history lists. The parsers report bad input as -1 or an empty optional,
 * which their callers pass on or treat as not given. WriteFaxJob completes both files first and
 * only then looks for a free name, moving to a later tick while names are taken.
 */
#include "FmailJob.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

#include "tavrix/platform/FileGate.h"
#include "tavrix/platform/ReplacingFile.h"
#include "txRecDef.h"

namespace tavrix::pagora {

namespace {

// Digits only, exactly as many as the text has; -1 otherwise.
int Digits(std::string_view s, size_t at, size_t n) {
    if (at + n > s.size()) return -1;
    int v = 0;
    for (size_t i = at; i < at + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return -1;
        v = v * 10 + (s[i] - '0');
    }
    return v;
}

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

bool ValidDate(int y, int m, int d) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (y < 1 || m < 1 || m > 12 || d < 1) return false;
    // February 2024 allows 28 + 1 = 29 days, February 1900 only 28, as a century is a leap year
    // only when 400 divides it.
    return d <= days[m - 1] + (m == 2 && IsLeap(y) ? 1 : 0);
}

struct Clock3 {
    int h, n, s;
};

std::optional<Clock3> ParseTime(std::string_view t) {
    if (t.size() != 4 && t.size() != 6) return std::nullopt;
    // "0830" gives 8, 30 and 0 seconds. A non-digit turns its part into -1, which the next line
    // refuses.
    const int h = Digits(t, 0, 2), n = Digits(t, 2, 2), s = t.size() == 6 ? Digits(t, 4, 2) : 0;
    if (h < 0 || n < 0 || s < 0 || h > 23 || n > 59 || s > 59) return std::nullopt;
    if (h == 0 && n == 0 && s == 0) return std::nullopt;  // midnight is "no time"
    return Clock3{h, n, s};
}

std::optional<PickerTime> ParseDate(std::string_view d, int thisYear) {
    PickerTime t;
    if (d.size() == 8) {
        // A -1 from Digits needs no test here: ValidDate refuses values below 1.
        t.Year = Digits(d, 0, 4), t.Month = Digits(d, 4, 2), t.Day = Digits(d, 6, 2);
    } else if (d.size() == 4) {
        // "0229" is therefore a date only when thisYear is a leap year.
        t.Year = thisYear, t.Month = Digits(d, 0, 2), t.Day = Digits(d, 2, 2);
    } else {
        return std::nullopt;
    }
    if (!ValidDate(t.Year, t.Month, t.Day)) return std::nullopt;
    return t;
}

std::string Cut(std::string s, size_t n) {
    if (s.size() > n) s.resize(n);
    return s;
}

std::string JobName(uint32_t tick) {
    char name[16];
    // Three letters, eight digits and the terminating zero take 12 of the 16 bytes; tick 0x1A2B
    // gives "fax00001A2B".
    std::snprintf(name, sizeof name, "fax%08X", tick);
    return name;
}

// A new name on each attempt: waits for the tick to move on past the one just taken (a clock
// that stands still gives up after a while instead of hanging the send).
uint32_t NextTick(const platform::Clock& clock, uint32_t last) {
    uint32_t t = clock.tickCount();
    for (int wait = 0; t == last && wait < 1000; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        t = clock.tickCount();
    }
    return t;
}

}  // namespace

PickerTime PickerTimeOf(const std::tm& l) {
    // std::tm counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1.
    return {l.tm_year + 1900, l.tm_mon + 1, l.tm_mday, l.tm_hour, l.tm_min, l.tm_sec};
}

// The removed characters leave no gap: "ab\r\nc" becomes "abc". The cast matters where char is
// signed, because the bytes of UTF-8 letters would otherwise be negative and dropped as control
// characters.
std::string OneLine(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) out += c;
    return out;
}

std::string DeferredText(const PickerTime& t) {
    char buf[32];
    // 5 March 2024, 08:07:00 becomes "20240305080700".
    std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d", t.Year, t.Month, t.Day, t.Hour, t.Minute, t.Second);
    return buf;
}

std::string JobLines(const FaxJob& job) {
    std::string s = "number=" + OneLine(job.Number) + "\r\nheadline=" + OneLine(job.Headline) +
                    "\r\nstationid=" + OneLine(job.StationId) + "\r\nretries=" + std::to_string(job.Retries) +
                    "\r\ncomputer=" + OneLine(job.Computer) + "\r\nuser=" + OneLine(job.User) + "\r\n";
    if (job.Deferred) s += "deferred=" + DeferredText(*job.Deferred) + "\r\n";
    return s;
}

std::string ControlFileText(const FaxJob& job) { return "[faxcontrol]\r\n" + JobLines(job); }

std::string JobComputerName() { return Cut(runtime::GetComputerNameStr(), 15); }

// Asks for the effective user; without an entry in the user database the name stays empty.
std::string JobUserName() {
    std::string name;
    if (const passwd* pw = ::getpwuid(::geteuid())) name = pw->pw_name;
    return Cut(name, 39);
}

// A text that does not parse counts as not given, so a bad date beside a good time still means
// today. When starts as now and only the parts that were given are replaced.
DeferredStart ParseDeferred(std::string_view dateText, std::string_view timeText, const PickerTime& now) {
    DeferredStart r;
    r.When = now;
    const std::optional<Clock3> time = ParseTime(timeText);
    const std::optional<PickerTime> date = ParseDate(dateText, now.Year);
    if (!time && !date) return r;
    r.Ticked = true;
    if (time) r.When.Hour = time->h, r.When.Minute = time->n, r.When.Second = time->s;
    if (date) {
        r.When.Year = date->Year, r.When.Month = date->Month, r.When.Day = date->Day;
    } else {
        const auto secs = [](const PickerTime& t) { return (t.Hour * 60 + t.Minute) * 60 + t.Second; };
        // At 14:00, "0830" alone compares 30600 with 50400 seconds and is unticked, though When
        // keeps 08:30 for the pickers. The current second itself still counts as ahead.
        if (secs(r.When) < secs(now)) r.Ticked = false;
    }
    return r;
}

void PushHistory(std::vector<std::string>& history, const std::string& text) {
    if (text.empty()) return;
    // Removing the old entry first keeps each text unique. text must not refer to an element of
    // history, since the removal moves the elements.
    history.erase(std::remove(history.begin(), history.end(), text), history.end());
    history.insert(history.begin(), text);
    if (history.size() > HistorySize) history.resize(HistorySize);
}

std::optional<std::string> WriteFaxJob(const std::string& folder, const std::string& faxFile, const FaxJob& job,
                                       const platform::Clock& clock) {
    std::string dir = folder;
    if (!dir.empty() && dir.back() != '/') dir += '/';
    // Both files are written whole under hidden names first; the gateway sees the fax only
    // complete and the control file last, so a kill or a full disk leaves nothing it takes up.
    platform::ReplacingFile fax, control;
    if (!fax.open(dir + "fax.sff") || !control.open(dir + "fax.ini")) return std::nullopt;
    const int in = platform::openRegular(faxFile, O_RDONLY);
    if (in < 0) return std::nullopt;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        // The loop ends alike on an error and at the end of the file, so the error is handed to
        // fax to set them apart.
        if (n < 0) fax.fail(errno);
        if (n <= 0 || !fax.write(buf, static_cast<size_t>(n))) break;
    }
    ::close(in);
    // Both files must be complete before a name is tried, as publishing the control file releases
    // the job to the gateway.
    if (!control.write(ControlFileText(job)) || !fax.finish() || !control.finish()) return std::nullopt;
    uint32_t tick = clock.tickCount();
    for (int attempt = 0; attempt < JobNameAttempts; ++attempt) {
        // The first attempt takes the current tick at once; only a repeat waits for a new one.
        if (attempt > 0) tick = NextTick(clock, tick);
        const std::string base = dir + JobName(tick);
        // Only a taken name is worth another try; a missing or closed folder stays so.
        if (!fax.publishAs(base + ".sff")) {
            // An error of 0 means the name was taken.
            if (fax.error() != 0) return std::nullopt;
            continue;
        }
        // When only the ".ini" name is taken, the fax just published is withdrawn again and both
        // files move on to the next name.
        if (control.publishAs(base + ".ini")) return base;
        // The pair shares one name.
        fax.unpublish(base + ".sff");
        if (control.error() != 0) return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace tavrix::pagora
