/*
 * Writes stamped trace lines to a debug sink, to a process-wide file and, for plain text lines, to
 * the file of the handle's slot. TraceText and TraceCapiMessage first test the global mask, then
 * build the whole line without the lock, and take the one trace lock only to hand the line on.
 * Masks and the function pointers are atomics, read without that lock; the file names are strings
 * and are touched only under it. The shared state is one heap object made on first use, so
 * settings and writers may be called in any order until FreeTraceState deletes it.
 */
#include "tavrix/platform/BlockingExceptions.h"
#include "tavrix/platform/FileGate.h"
#include "core/MiscTrace.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <vector>

#include <fmt/format.h>

#if TAVRIX_HAVE_JOURNAL
#include <syslog.h>
#include <systemd/sd-journal.h>
#endif

#include "capi/CapiDecoder.h"
#include "core/MiscFileOpen.h"

namespace zelo32 {
namespace {

std::uint32_t MonotonicTick() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ts.tv_sec) * 1000u +
                                      static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u);
}

void StderrSink(std::string_view line) { std::fwrite(line.data(), 1, line.size(), stderr); }

#if TAVRIX_HAVE_JOURNAL
void JournalSink(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    // The view need not end in a zero byte, so its length goes along as the precision.
    sd_journal_print(LOG_DEBUG, "%.*s", static_cast<int>(line.size()), line.data());
}
#endif

void SilentSink(std::string_view) {}

using Sink = void (*)(std::string_view);

Sink DefaultSink() {
    const char* env = std::getenv("TAVRIX_DEBUG");
    if (!env) return SilentSink;
    const std::string_view mode(env);
    if (mode == "stderr") return StderrSink;
#if TAVRIX_HAVE_JOURNAL
    if (mode == "journal") return JournalSink;
#endif
    return SilentSink;
}

struct Slot {
    std::atomic<std::uint32_t> mask{0};
    std::string file;  // under the trace lock
};

struct TraceState {
    std::mutex lock;  // the trace lock: every write and every file name
    std::atomic<std::uint32_t> globalMask{0};
    std::string globalFile;
    std::string logFile;
    std::array<Slot, kTraceSlots> slots;
    std::atomic<std::uint32_t (*)()> tick{MonotonicTick};
    std::atomic<int (*)(std::uint32_t)> resolve{nullptr};
    std::atomic<Sink> sink{DefaultSink()};
};

// Made on first use and freed by FreeTraceState when the library unloads; no static
// destructor, so tracing works until the very end of the process.
std::atomic<TraceState*> gState{nullptr};
std::mutex gStateMu;

// The acquire load pairs with the release store, so a thread that sees the pointer also sees a
// fully built TraceState. The second test under the mutex keeps two first callers from each making
// one.
TraceState& S() {
    if (TraceState* s = gState.load(std::memory_order_acquire)) return *s;
    std::lock_guard lk(gStateMu);
    if (!gState.load(std::memory_order_relaxed)) gState.store(new TraceState, std::memory_order_release);
    return *gState.load(std::memory_order_relaxed);
}

bool ValidSlot(int slot) { return slot >= 0 && slot < kTraceSlots; }

// One line appended with a single write: other processes appending to the same file never
// split it, and nothing stays open between lines.
void AppendToFile(const std::string& path, std::string_view line) {
    if (path.empty()) return;
    const tavrix::platform::ScopedAllowBlocking allowed(tavrix::platform::kTelephonyTraceLine);
    const int fd = OpenRegularFile(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, kTraceFileMode);
    if (fd < 0) return;
    std::size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
        // An interrupted write is repeated and a short one goes on from where it stopped. Any
        // other failure drops the rest of the line without a report, because tracing must not
        // disturb its caller.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

std::string Stamp(std::uint32_t handle) {
    // With a millisecond tick this counts tenths of a second in five hex digits: tick 123456 gives
    // 1234, shown as 004d2. The digits start again after 0x100000 tenths, about 29 hours.
    const std::uint32_t t = (S().tick.load()() / 100) & 0xFFFFF;
    if (handle == 0) return fmt::format("({:05x})[--]:", t);
    return fmt::format("({:05x})[{:02X}]:", t, handle);
}

// Cuts at limit bytes, never inside the terminating line end.
std::string_view Cut(std::string_view text, std::size_t limit) {
    return text.size() > limit ? text.substr(0, limit) : text;
}

// Gives -1 for handle 0, before a resolver is set, and for a slot outside the array, so a caller
// may index slots with any result that is not negative.
int SlotOf(std::uint32_t handle) {
    if (handle == 0) return -1;
    auto resolve = S().resolve.load();
    const int slot = resolve ? resolve(handle) : -1;
    return ValidSlot(slot) ? slot : -1;
}

// ctime's form without its line end: "Sun Dec  3 13:44:49 2026".
std::string LocalTimeText() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, "%a %b %e %H:%M:%S %Y", &tm);
    return buf;
}

// The index is the bit number. Bits 30 and 31 have no name and are left out of the list.
constexpr const char* kCapabilityNames[32] = {
    "SPEECH", "FAX",   "FAXG3+", "DTMF",  "HANDSET", "ISO8208", "T.90",     "HOLD",
    "MODEM",  "V.110", "V.120",  "V.42bis", "ECT",   "CF",      "TP",       "EXTERNAL",
    "3PTY",   "CD",    "ASR",    "MODEM2", "X.75",   "TTS",     "BCHAN",    "SWITCH",
    "MWI",    "MCID",  "CCBS",   "MOFAX",  "EC",     "WATCHDOG", nullptr,   nullptr,
};

}  // namespace

// ---- Wiring ---------------------------------------------------------------------------------

void SetTraceTickSource(std::uint32_t (*tick)()) { S().tick = tick ? tick : MonotonicTick; }
void SetTraceSlotResolver(int (*resolve)(std::uint32_t)) { S().resolve = resolve; }
void SetTraceDebugSink(void (*sink)(std::string_view)) { S().sink = sink ? sink : DefaultSink(); }

void SetLogFile(std::string_view path) {
    std::lock_guard<std::mutex> g(S().lock);
    S().logFile.assign(path);
}

// ---- Settings -------------------------------------------------------------------------------

void SetGlobalTrace(std::uint32_t mask, const char* file) {
    // Writers test the mask before they take this lock, so a line already under way can still land
    // in the new file.
    std::lock_guard<std::mutex> g(S().lock);
    S().globalMask = mask;
    S().globalFile = file ? file : "";
}

std::uint32_t GlobalTraceMask() { return S().globalMask.load(); }

std::string GlobalTraceFile() {
    std::lock_guard<std::mutex> g(S().lock);
    return S().globalFile;
}

void SetSlotTrace(int slot, std::uint32_t mask, const char* file) {
    if (!ValidSlot(slot)) return;
    std::lock_guard<std::mutex> g(S().lock);
    S().slots[slot].mask = mask;
    S().slots[slot].file = file ? file : "";
}

std::uint32_t SlotTraceMask(int slot) { return ValidSlot(slot) ? S().slots[slot].mask.load() : 0; }

std::string SlotTraceFile(int slot) {
    if (!ValidSlot(slot)) return {};
    std::lock_guard<std::mutex> g(S().lock);
    return S().slots[slot].file;
}

// All bits must be set, not just one: level 0x82 against mask 0x02 is off. Level 0 is on under
// every mask.
bool TraceEnabled(std::uint32_t level) { return (level & S().globalMask.load()) == level; }

// ---- Writers --------------------------------------------------------------------------------

void TraceText(std::uint32_t handle, std::uint32_t level, std::string_view text) {
    if (!TraceEnabled(level)) return;
    // Resolved before the trace lock is taken, so the resolver's own work never runs under it.
    const int slot = SlotOf(handle);
    std::string line = Stamp(handle);
    line.append(Cut(text, kTraceLineLimit));
    line.append("\r\n");
    TraceState& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    s.sink.load()(line);
    AppendToFile(s.globalFile, line);
    // The global mask was tested above, so the slot's file gets a line only when both masks hold
    // the level. A slot that names the global file gets the line there twice.
    if (slot >= 0 && (s.slots[slot].mask.load() & level) == level)
        AppendToFile(s.slots[slot].file, line);
}

namespace {
thread_local const std::string_view* tStandIn = nullptr;

// A data request as the trace shows it: a copy pointing at the stand-in data when one is set.
CapiIn ShownMessage(CapiIn message, std::vector<std::uint8_t>& copy) {
    // Only a DATA_B3 request is replaced. The caller owns the copy because the returned view
    // points into it, and the message itself stays untouched for sending.
    std::uint8_t command = 0, sub = 0;
    if (!tStandIn || !GetCommand(message, &command) || !GetSubcommand(message, &sub) || command != capi::kDataB3 ||
        sub != capi::kReq)
        return message;
    copy.assign(message.begin(), message.end());
    SetDataPointer(CapiOut(copy), tStandIn->data());
    SetDataLength(CapiOut(copy), static_cast<std::uint16_t>(tStandIn->size()));
    return CapiIn(copy);
}
}  // namespace

// The thread keeps the address of shown_, and the view does not own its characters, so the text
// must outlive this object. Nested objects must end in reverse order, on the thread that made
// them, for previous_ to restore the right one.
TracedDataStandIn::TracedDataStandIn(std::string_view shown) : previous_(tStandIn), shown_(shown) {
    tStandIn = &shown_;
}
TracedDataStandIn::~TracedDataStandIn() { tStandIn = previous_; }

void TraceCapiMessage(std::uint32_t handle, std::uint32_t level, CapiIn message) {
    if (!TraceEnabled(level)) return;
    std::vector<std::uint8_t> copy;
    const std::string text = DecodeCapiMessage(ShownMessage(message, copy), TraceEnabled(kTraceData));
    std::string line = Stamp(handle);
    // Longer text is cut at 16382 bytes, so that with its new line end it comes to 16384. Shorter
    // text is added as decoded, with no line end put on here.
    if (text.size() > kTraceMessageLimit) {
        line.append(Cut(text, kTraceMessageLimit - 2));
        line.append("\r\n");
    } else {
        line.append(text);
    }
    TraceState& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    s.sink.load()(line);
    AppendToFile(s.globalFile, line);
}

// Depends on no trace mask, so these lines are written even with tracing off, as long as a path is
// set.
void WriteLogFile(std::string_view text) {
    TraceState& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    if (s.logFile.empty()) return;
    std::string line = "[" + LocalTimeText() + "] ";
    line.append(Cut(text, kTraceLineLimit));
    line.append("\r\n");
    AppendToFile(s.logFile, line);
}

void TraceFileError(std::uint32_t handle, const char* file, int errnum) {
    if (!TraceEnabled(kTraceInternal)) return;
    // What a refused special file is, or strerror.
    std::string reason = tavrix::platform::fileErrorText(errnum, file ? file : "");
    if (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) reason.pop_back();
    TraceMessage(handle, kTraceInternal, "INT-> CreateFile(\"%s\"): 0x%02lx [%s]", file ? file : "",
                 static_cast<unsigned long>(static_cast<unsigned>(errnum)), reason);
}

// Tabs and line ends lie below 32 and are replaced too, which keeps the text on one line. This
// form stops at the zero byte; the one below also replaces zero bytes inside the view.
void CleanTraceText(char* text, char replacement) {
    if (!text) return;
    for (char* p = text; *p; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c < 32 || c > 127) *p = replacement;
    }
}

std::string CleanTraceText(std::string_view text, char replacement) {
    std::string out(text);
    for (char& ch : out) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 32 || c > 127) ch = replacement;
    }
    return out;
}

// Capabilities 0x13 has bits 0, 1 and 4 set and gives "SPEECH,FAX,HANDSET".
std::string CapabilityNames(std::uint32_t capabilities) {
    std::string out;
    for (unsigned bit = 0; bit < 32; ++bit) {
        if (!(capabilities & (1u << bit)) || !kCapabilityNames[bit]) continue;
        if (!out.empty()) out += ',';
        out += kCapabilityNames[bit];
    }
    return out;
}

namespace detail {
std::string TraceLocalTime() { return LocalTimeText(); }
}  // namespace detail

// The mutex only guards against a state being made at the same moment. A thread still holding the
// reference from S() is not waited for, so tracing must have ended. A later call of S() starts
// afresh with masks 0 and no files.
void FreeTraceState() {
    std::lock_guard lk(gStateMu);
    delete gState.exchange(nullptr);
}

}  // namespace zelo32
