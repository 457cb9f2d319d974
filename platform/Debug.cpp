/*
 * Sends debug text to stderr, to the systemd journal or nowhere, as the TAVRIX_DEBUG environment
 * variable says. The choice is read on first use and kept in an atomic, so later calls skip the
 * environment until resetDebugSink clears it.
 */
#include "tavrix/platform/Debug.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#define SD_JOURNAL_SUPPRESS_LOCATION
#include <systemd/sd-journal.h>

namespace tavrix::platform {

namespace {

// Must differ from every DebugMode value, since g_mode holds either.
constexpr int kUnread = -1;
std::atomic<int> g_mode{kUnread};

DebugMode readMode() {
    const char* v = std::getenv("TAVRIX_DEBUG");
    if (!v) return DebugMode::Off;
    if (strcasecmp(v, "stderr") == 0) return DebugMode::Stderr;
    if (strcasecmp(v, "journal") == 0) return DebugMode::Journal;
    return DebugMode::Off;
}

// One write() per line, so lines of several threads or processes never interleave.
void writeStderr(std::string_view text) {
    std::string line(text);
    // Empty text still writes one blank line.
    if (line.empty() || line.back() != '\n') line += '\n';
    const char* p = line.data();
    size_t left = line.size();
    while (left > 0) {
        ssize_t n = ::write(STDERR_FILENO, p, left);
        if (n < 0 && errno == EINTR) continue;
        // Gives up silently: debug output has nowhere to report its own failure.
        if (n <= 0) return;
        p += n;
        left -= static_cast<size_t>(n);
    }
}

}  // namespace

DebugMode debugMode() {
    int m = g_mode.load(std::memory_order_acquire);
    if (m == kUnread) {
        m = static_cast<int>(readMode());
        // Threads that arrive together may each read the variable; no lock is needed, as each
        // stores its own complete result.
        g_mode.store(m, std::memory_order_release);
    }
    return static_cast<DebugMode>(m);
}

void resetDebugSink() { g_mode.store(kUnread, std::memory_order_release); }

void debugOutput(std::string_view text) {
    switch (debugMode()) {
        case DebugMode::Off:
            return;
        case DebugMode::Stderr:
            writeStderr(text);
            return;
        case DebugMode::Journal: {
            std::string msg(text);
            while (!msg.empty() && msg.back() == '\n') msg.pop_back();
            // The text is passed as an argument to %s, so percent signs in it aren't taken as
            // formats. The null pointer ends the field list.
            sd_journal_send("MESSAGE=%s", msg.c_str(), "PRIORITY=7", "TAVRIX_SINK=debug", nullptr);
            return;
        }
    }
}

}  // namespace tavrix::platform
