#pragma once
// The library trace: lines to the debug sink, the process's global trace file and the
// instance's trace file; the LOGFILE of process attach/detach and call control events.
//
// Every line is "(%05x)[%02X]:" (tick / 100 & 0xFFFFF, handle; "[--]" for handle 0), the text
// (cut at kTraceLineLimit bytes) and "\r\n". A line is written with one append-mode write per
// file, under the process's trace lock, so lines of threads and processes never mix.
//
// The library core wires three things at start-up: the tick source (SetTraceTickSource), the
// handle-to-slot mapping (SetTraceSlotResolver) and the LOGFILE path (SetLogFile). Per-slot
// trace settings live here, indexed by instance slot, so they outlive re-registration.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/printf.h>

#include "capi/CapiMessage.h"

namespace zelo32 {

// Trace mask bits.
inline constexpr std::uint32_t kTraceData = 1;       // with 128/256: DATA_B3 data bytes
inline constexpr std::uint32_t kTraceInternal = 2;   // "INT-> ", failures, system lines
inline constexpr std::uint32_t kTraceAppl = 8;       // "APPL-> ", "DLL-> "
inline constexpr std::uint32_t kTraceCapiIn = 16;    // received messages except DATA_B3
inline constexpr std::uint32_t kTraceCapiOut = 32;   // sent messages except DATA_B3
inline constexpr std::uint32_t kTraceDataIn = 128;   // DATA_B3 IND and RESP
inline constexpr std::uint32_t kTraceDataOut = 256;  // DATA_B3 REQ and CONF

inline constexpr std::size_t kTraceLineLimit = 1024;      // text of one TraceMessage line
inline constexpr std::size_t kTraceMessageLimit = 16384;  // decoded CAPI message with dump
inline constexpr int kTraceSlots = 512;

// ---- Wiring ---------------------------------------------------------------------------------

// Milliseconds tick (wraps); default CLOCK_MONOTONIC.
void SetTraceTickSource(std::uint32_t (*tick)());
// Instance slot of a handle, or -1 when the handle names no instance. Called before the trace
// lock is taken; must not trace.
void SetTraceSlotResolver(int (*resolve)(std::uint32_t handle));
// Debug output (OutputDebugString's place). Default: env TAVRIX_DEBUG "stderr" writes to
// stderr, "journal" to the journal, anything else (or unset) is silent. Null restores it.
void SetTraceDebugSink(void (*sink)(std::string_view line));
// LOGFILE path; empty = off.
void SetLogFile(std::string_view path);

// ---- Settings -------------------------------------------------------------------------------

// Global mask and file (empty or null = no file), under the trace lock.
void SetGlobalTrace(std::uint32_t mask, const char* file);
// Frees the trace settings of the process (library unload, when nothing traces any more).
void FreeTraceState();
std::uint32_t GlobalTraceMask();
std::string GlobalTraceFile();
// Per-slot mask and file (ZELO32_TRACELINE); slots outside 0..511 are ignored.
void SetSlotTrace(int slot, std::uint32_t mask, const char* file);
std::uint32_t SlotTraceMask(int slot);
std::string SlotTraceFile(int slot);

// True when every bit of level is in the global mask.
bool TraceEnabled(std::uint32_t level);

// ---- Writers --------------------------------------------------------------------------------

// One stamped line of text.
void TraceText(std::uint32_t handle, std::uint32_t level, std::string_view text);

// One stamped line in a printf-style format (the trace's fixed line formats use them). A
// format that does not fit its arguments is written as it stands: tracing never throws.
template <typename... Args>
void TraceMessage(std::uint32_t handle, std::uint32_t level, const char* format,
                  const Args&... args) {
    if (!TraceEnabled(level)) return;
    std::string text;
    try {
        text = fmt::sprintf(format, args...);
    } catch (const std::exception&) {
        text = format ? format : "";
    }
    TraceText(handle, level, text);
}

// The decoded message (CapiDecoder.h) to the debug sink and the global file (never the
// instance's file); data bytes when the global mask has kTraceData.
void TraceCapiMessage(std::uint32_t handle, std::uint32_t level, CapiIn message);

// While one lives, the DATA_B3 requests its thread traces show `shown` as their data: a block
// that carries a secret goes out whole but reaches the trace with the secret masked.
class TracedDataStandIn {
public:
    explicit TracedDataStandIn(std::string_view shown);
    ~TracedDataStandIn();
    TracedDataStandIn(const TracedDataStandIn&) = delete;
    TracedDataStandIn& operator=(const TracedDataStandIn&) = delete;

private:
    const std::string_view* previous_;
    std::string_view shown_;
};

// "[Www Mmm dd hh:mm:ss yyyy] " + text + "\r\n" to the LOGFILE, in local time.
void WriteLogFile(std::string_view text);

// "INT-> CreateFile(\"%s\"): 0x%02lx [%s]" with strerror(errnum), mask 2.
void TraceFileError(std::uint32_t handle, const char* file, int errnum);

// Makes text printable ASCII: bytes outside 32..127 become the replacement (in place).
void CleanTraceText(char* text, char replacement);
std::string CleanTraceText(std::string_view text, char replacement);

// Names of the set bits of a capability word in bit order, separated by commas.
std::string CapabilityNames(std::uint32_t capabilities);

// ---- Header of ZELO32_TRACE / ZELO32_TRACELINE ----------------------------------------------

struct TraceControllerInfo {
    std::uint32_t bChannels = 0;
    std::uint32_t capabilities = 0;
};

struct TraceSpeechEngine {
    std::string file;     // the engine library's file
    bool loaded = false;
    bool hasVersion = false;
    std::uint32_t version[4] = {0, 0, 0, 0};
    std::uint32_t loadError = 0;
};

// Everything the header reports that the library core knows.
struct TraceHeaderInfo {
    std::uint32_t handle = 0;
    std::uint32_t mask = 0;  // the new mask
    int libraryMajor = 0, libraryMinor = 0;
    bool isInstance = false;  // handle names an instance: the "SOFT-> " line
    std::string appName, appText;
    int watchdogKind = 0;
    std::uint32_t capiMajor = 0, capiMinor = 0, manufacturerMajor = 0, manufacturerMinor = 0;
    std::string manufacturer, serial;
    bool hasProfile = false;  // profile of controller 1 read
    std::uint32_t globalOptions = 0, b1 = 0, b2 = 0, b3 = 0;
    std::uint32_t suppServ = 0, liSwitch = 0, liCn = 0, liBn = 0;
    std::vector<TraceControllerInfo> controllers;  // controller n at index n - 1
    std::string libraryPath, driverPath;            // driverPath empty: "NO CAPI2032.DLL"
    bool hasAsr = false, hasTts = false;
    TraceSpeechEngine asr, tts;
};

// Lines 2 to 4 of the header (the caller sets the mask and file first, SetGlobalTrace or
// SetSlotTrace). Mask 8 and 2 lines go through TraceText.
void WriteTraceHeader(const TraceHeaderInfo& info);

// The system lines with Linux values in the trace's fixed formats (shown beside each).
std::string OsVersionLine();   // "SYS -> Linux V%d.%d (Build:%d) [%s]" from uname
std::string SystemLine();      // "SYS -> %s/%s/%llu(%llu)/%llu(%llu)" host/user/memory
std::string ProcessorLine();   // "PROC-> #%d \"%s\" (%d/%d/%d) at %dMhz" from cpuid

struct ProcessorId {
    int count = 0;
    std::string vendor;
    int family = 0, model = 0, stepping = 0;
};
ProcessorId IdentifyProcessor();
// Clock rate in MHz from the time-stamp counter against CLOCK_MONOTONIC; 0 off x86.
int MeasureClockMhz();

}  // namespace zelo32
