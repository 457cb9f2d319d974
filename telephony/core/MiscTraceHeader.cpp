// The header lines that ZELO32_TRACE and ZELO32_TRACELINE write: the system, processor,
// CAPI, controller and path lines. Their formats are fixed (readers of trace files parse
// them); the values come from Linux (uname, sysinfo, cpuid, the loaded libraries).
#include <pwd.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
// Elsewhere the macro stays undefined and counts as 0 in #if, so the vendor is empty and the clock
// rate 0.
#define TAVRIX_X86 1
#endif

#include "core/MiscTrace.h"

namespace zelo32 {
namespace detail {
// Declared here rather than in the header; it must match the definition in MiscTrace.cpp.
std::string TraceLocalTime();
}

namespace {

// The account of the effective user id comes first; USER is only the fallback for an id without an
// entry, and the name is empty when both fail.
std::string UserName() {
    if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_name) return pw->pw_name;
    const char* env = std::getenv("USER");
    return env ? env : "";
}

std::string HostName() {
    char buf[256] = {};
    // One byte less than the zeroed buffer is offered, so a name that is cut still ends in a zero
    // byte.
    if (gethostname(buf, sizeof buf - 1) != 0) return {};
    return buf;
}

std::uint64_t MicrosecondsNow() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000000u +
           static_cast<std::uint64_t>(ts.tv_nsec) / 1000u;
}

}  // namespace

std::string OsVersionLine() {
    utsname u{};
    int major = 0, minor = 0, build = 0;
    // Scanning stops at the first part that does not fit: "6.8.0-45-generic" gives 6, 8 and 0.
    // Numbers not found stay 0.
    if (uname(&u) == 0) std::sscanf(u.release, "%d.%d.%d", &major, &minor, &build);
    return fmt::sprintf("SYS -> Linux V%d.%d (Build:%d) [%s]", major, minor, build, u.version);
}

std::string SystemLine() {
    struct sysinfo si{};
    unsigned long long availPhys = 0, totalPhys = 0, availVirt = 0, totalVirt = 0;
    if (sysinfo(&si) == 0) {
        // The kernel counts memory in blocks of mem_unit bytes: 1000 blocks of 4096 are 4096000
        // bytes. The virtual figures below are RAM plus swap.
        const unsigned long long unit = si.mem_unit ? si.mem_unit : 1;
        availPhys = si.freeram * unit;
        totalPhys = si.totalram * unit;
        availVirt = (si.freeram + si.freeswap) * unit;
        totalVirt = (si.totalram + si.totalswap) * unit;
    }
    return fmt::sprintf("SYS -> %s/%s/%llu(%llu)/%llu(%llu)", HostName(), UserName(), availPhys,
                        totalPhys, availVirt, totalVirt);
}

ProcessorId IdentifyProcessor() {
    ProcessorId id;
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    id.count = online > 0 ? static_cast<int>(online) : 1;
#if TAVRIX_X86
    unsigned a = 0, b = 0, c = 0, d = 0;
    // Leaf 0 returns the twelve vendor letters in the order EBX, EDX, ECX, hence the copies out of
    // register order. The thirteenth byte stays 0 and ends the string.
    if (__get_cpuid(0, &a, &b, &c, &d)) {
        char vendor[13] = {};
        std::memcpy(vendor, &b, 4);
        std::memcpy(vendor + 4, &d, 4);
        std::memcpy(vendor + 8, &c, 4);
        id.vendor = vendor;
        // After leaf 0, a holds the highest leaf the processor supports, so it must be tested
        // before the second call overwrites it.
        if (a >= 1 && __get_cpuid(1, &a, &b, &c, &d)) {
            // These are the base fields alone; the extended family and model bits are not added. A
            // signature of 0x306A9 gives family 6, model 10 and stepping 9.
            id.family = static_cast<int>((a >> 8) & 0xF);
            id.model = static_cast<int>((a >> 4) & 0xF);
            id.stepping = static_cast<int>(a & 0xF);
        }
    }
#endif
    return id;
}

// Spins instead of sleeping, at least 1.05 ms a pass, so the caller is held for 3 to 20 passes.
// Cycles per microsecond are the same number as MHz.
int MeasureClockMhz() {
#if TAVRIX_X86
    // Cycles of the time-stamp counter over at least 1000 microseconds, repeated until the
    // last three rates lie within 1 MHz of their mean, at most 20 times.
    std::uint64_t sumCycles = 0, sumMicros = 0;
    std::uint64_t rates[20] = {};
    for (int n = 0; n < 20; ++n) {
        const std::uint64_t start = MicrosecondsNow();
        std::uint64_t t0;
        // The loop leaves t0 as a clock reading taken just before the counter is read, so both
        // ends of the window are measured alike.
        while ((t0 = MicrosecondsNow()) - start < 50) {
        }
        const std::uint64_t c0 = __rdtsc();
        std::uint64_t t1;
        while ((t1 = MicrosecondsNow()) - t0 < 1000) {
        }
        const std::uint64_t c1 = __rdtsc();
        const std::uint64_t micros = t1 - t0;
        sumCycles += c1 - c0;
        sumMicros += micros;
        rates[n] = (c1 - c0) / micros;
        if (n >= 2) {
            const std::uint64_t sum = rates[n] + rates[n - 1] + rates[n - 2];
            bool steady = true;
            for (int k = n - 2; k <= n; ++k) {
                // Compares three times the rate with the sum, which avoids dividing for the mean.
                // Rates 2400, 2401 and 2402 sum to 7203 and differ by at most 3, so they are
                // steady; 2400, 2400 and 2403 differ by up to 6 and are not. The values are
                // unsigned, so the smaller is taken from the larger.
                const std::uint64_t three = 3 * rates[k];
                if ((three > sum ? three - sum : sum - three) > 3) steady = false;
            }
            if (steady) break;
        }
    }
    // Averages every pass, not just the last three, and rounds to the nearest: 7201800 cycles in
    // 3000 microseconds give 2401.
    return sumMicros ? static_cast<int>((sumCycles + sumMicros / 2) / sumMicros) : 0;
#else
    return 0;
#endif
}

std::string ProcessorLine() {
    const ProcessorId id = IdentifyProcessor();
    return fmt::sprintf("PROC-> #%d \"%s\" (%d/%d/%d) at %dMhz", id.count, id.vendor, id.family,
                        id.model, id.stepping, MeasureClockMhz());
}

namespace {

// Uses handle 0, so these lines are stamped "[--]" and never reach a slot's own file.
void SpeechLine(const char* what, const TraceSpeechEngine& e) {
    if (e.loaded && e.hasVersion)
        TraceMessage(0, kTraceInternal, "INT-> %s loaded(%s): %d.%d.%d.%d", what, e.file,
                     e.version[0], e.version[1], e.version[2], e.version[3]);
    else if (e.loaded)
        TraceMessage(0, kTraceInternal, "INT-> %s loaded(%s)", what, e.file);
    else
        TraceMessage(0, kTraceInternal, "INT-> %s not found(%s): 0x%x", what, e.file, e.loadError);
}

void SystemLines(const TraceHeaderInfo& info) {
    const std::uint32_t h = info.handle;
    TraceText(h, kTraceInternal, OsVersionLine());
    TraceText(h, kTraceInternal, SystemLine());
    TraceText(h, kTraceInternal, "SYS -> Internet Explorer: ");
    if (info.watchdogKind == 2) TraceText(h, kTraceInternal, "SYS -> Watchdog=Decision PCI");
    TraceText(h, kTraceInternal, ProcessorLine());
}

void CapiLines(const TraceHeaderInfo& info) {
    const std::uint32_t h = info.handle;
    TraceMessage(h, kTraceInternal, "CAPI-> %d.%d (%d.%d) %s (%s)", info.capiMajor, info.capiMinor,
                 info.manufacturerMajor, info.manufacturerMinor, info.manufacturer, info.serial);
    if (info.hasProfile)
        TraceMessage(h, kTraceInternal, "CAPI-> G:0x%x B1:0x%x B2:0x%x B3:0x%x", info.globalOptions,
                     info.b1, info.b2, info.b3);
    TraceMessage(h, kTraceInternal, "CAPI-> SuppServ:0x%x Switch:0x%x Cn:0x%x Bn:0x%x",
                 info.suppServ, info.liSwitch, info.liCn, info.liBn);
    for (std::size_t n = 0; n < info.controllers.size(); ++n) {
        const TraceControllerInfo& c = info.controllers[n];
        // Controllers count from 1 and are printed in hexadecimal, so index 9 appears as [a].
        TraceMessage(h, kTraceInternal, "CTRL-> [%x] BChans:0x%x Functions:0x%x (%s)",
                     static_cast<unsigned>(n + 1), c.bChannels, c.capabilities,
                     CapabilityNames(c.capabilities));
    }
    TraceMessage(h, kTraceInternal, "PATH-> %s", info.libraryPath);
    TraceMessage(h, kTraceInternal, "PATH-> %s",
                 info.driverPath.empty() ? std::string("NO CAPI2032.DLL") : info.driverPath);
}

}  // namespace

void WriteTraceHeader(const TraceHeaderInfo& info) {
    TraceMessage(info.handle, kTraceAppl, "APPL-> ZELO32_TRACE(%x): 0x00   [%d.%d / %s]", info.mask,
                 info.libraryMajor, info.libraryMinor, detail::TraceLocalTime());
    if (info.isInstance)
        TraceMessage(info.handle, kTraceAppl, "SOFT-> \"%s\" / \"%s\"", info.appName, info.appText);
    // A mask of 0 ends the header after the lines above. Testing the level here also saves the
    // clock measurement when its line would be dropped anyway.
    if (info.mask == 0 || !TraceEnabled(kTraceInternal)) return;
    SystemLines(info);
    CapiLines(info);
    if (info.hasAsr) SpeechLine("Automatic Speech Recognition", info.asr);
    if (info.hasTts) SpeechLine("Text to Speech", info.tts);
}

}  // namespace zelo32
