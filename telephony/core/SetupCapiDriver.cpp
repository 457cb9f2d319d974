#include "core/SetupCapiDriver.h"

#include <atomic>
#include <thread>

#include "capi/CapiMessage.h"
#include "core/InternalTrace.h"
#include "core/InternalWaits.h"
#include "tavrix/platform/Clock.h"
#include "tavrix/platform/Debug.h"

namespace zelo32 {

namespace {

template <class Fn>
bool bind(CapiDriver& d, Fn& fn, const char* symbol) {
    fn = d.library->function<Fn>(symbol);
    return fn != nullptr;
}

// The level libcapi20 had before the library trace quietened it, -1 when it was not: the driver
// stays loaded in the process once it was, its level with it, so a later load with the trace on
// gives it back.
std::atomic<long long> gQuietenedLevel{-1};

void FollowTheTrace(CapiDriver& d) {
    const auto setLevel = d.library->function<void (*)(unsigned)>("capi20ext_set_tracelevel");
    if (!setLevel) return;
    if (GlobalTraceMask() == 0) {
        const auto getLevel = d.library->function<unsigned (*)()>("capi20ext_get_tracelevel");
        const long long before = getLevel ? static_cast<long long>(getLevel()) : -1;
        long long none = -1;
        if (before > 0) gQuietenedLevel.compare_exchange_strong(none, before);
        setLevel(0);
        return;
    }
    const long long level = gQuietenedLevel.exchange(-1);
    if (level > 0) setLevel(static_cast<unsigned>(level));
}

uint32_t missingEntry(CapiDriver& d, const char* traceName) {
    tracef(0, 2, "INT-> %s - could not find: 0x%x", traceName, kErrEntryMissing);
    unloadCapi(d);
    return kErrEntryMissing;
}

uint32_t openLibrary(CapiDriver& d, const std::string& path) {
    d.path = path;
    tavrix::platform::Status status;
    d.library = tavrix::platform::SharedLibrary::open(path, &status);
    if (!d.library) {
        tracef(0, 2, "INT-> CAPI2032.DLL - could not load: 0x%x", kErrLibraryNotLoadable);
        tavrix::platform::debugOutput(status.message());
        return kErrLibraryNotLoadable;
    }
    // libcapi20 writes its own debug lines to stderr at every level unless told otherwise; they
    // belong to the library trace and stay quiet while it is off. A TRACELEVEL in the driver's
    // own configuration file, read at its first call, still takes precedence.
    FollowTheTrace(d);
    return 0;
}

uint32_t bindProbeEntries(CapiDriver& d) {
    if (!bind(d, d.getProfile, "capi20_get_profile")) return missingEntry(d, "CAPI_GET_PROFILE");
    if (!bind(d, d.isinstalled, "capi20_isinstalled")) return missingEntry(d, "CAPI_INSTALLED");
    return 0;
}

uint32_t bindRest(CapiDriver& d) {
    if (!bind(d, d.registerAppl, "capi20_register")) return missingEntry(d, "CAPI_REGISTER");
    if (!bind(d, d.release, "capi20_release")) return missingEntry(d, "CAPI_RELEASE");
    if (!bind(d, d.putMessage, "capi20_put_message")) return missingEntry(d, "CAPI_PUT_MESSAGE");
    if (!bind(d, d.getMessage, "capi20_get_message")) return missingEntry(d, "CAPI_GET_MESSAGE");
    if (!bind(d, d.waitForMessage, "capi20_waitformessage")) return missingEntry(d, "CAPI_WAIT_FOR_SIGNAL");
    if (!bind(d, d.getManufacturer, "capi20_get_manufacturer"))
        return missingEntry(d, "CAPI_GET_MANUFACTURER");
    if (!bind(d, d.getVersion, "capi20_get_version")) return missingEntry(d, "CAPI_GET_VERSION");
    if (!bind(d, d.getSerialNumber, "capi20_get_serial_number"))
        return missingEntry(d, "CAPI_GET_SERIAL_NUMBER");
    return 0;
}

// Controllers 1..N whose profile shows B channels; -1 when the driver is not ready.
int readyControllers(CapiDriver& d, unsigned* installed) {
    *installed = d.isinstalled();
    unsigned char raw[64] = {};
    if (*installed != 0 || d.getProfile(0, raw) != 0) return -1;
    int n = CapiProfile::parse(raw).controllers;
    int found = 0;
    for (int c = 1; c <= n; ++c) {
        unsigned char p[64] = {};
        if (d.getProfile(static_cast<unsigned>(c), p) == 0 && CapiProfile::parse(p).bChannels != 0) ++found;
    }
    return found;
}

uint32_t tickSeconds() { return tavrix::platform::Clock::real().tickCount() / 1000; }

}  // namespace

uint32_t loadCapi(CapiDriver& d, const ProbeSettings& s, std::string& probeResult) {
    probeResult.clear();
    const int wanted = static_cast<int>(s.probeControllers);
    int waits = 0;
    for (;;) {
        if (uint32_t rc = openLibrary(d, s.libraryPath); rc != 0) return rc;
        if (uint32_t rc = bindProbeEntries(d); rc != 0) return rc;
        unsigned installed = 0;
        int found = readyControllers(d, &installed);
        if (found >= 0 && found >= wanted) {
            probeResult = fmt::sprintf("waited %d seconds for %d ctrls until %d", waits, wanted, tickSeconds());
            break;
        }
        tracef(0, 2, "INT-> CAPI_INSTALLED - not installed: 0x%x", installed);
        if (wanted == 0) {
            probeResult = "No probing";
            break;
        }
        ++waits;
        if (s.probeTime != 0 && static_cast<uint32_t>(waits) > s.probeTime) {
            probeResult = fmt::sprintf("aborted after waiting %d seconds for %d ctrls (%d) until %d", waits,
                                       wanted, found < 0 ? 0 : found, tickSeconds());
            break;
        }
        unloadCapi(d);
        std::this_thread::sleep_for(waitFor(WaitKind::ProbeSleep));
    }
    if (uint32_t rc = bindRest(d); rc != 0) return rc;
    if (unsigned installed = d.isinstalled(); installed != 0) {
        // The driver reports its own reason; it is never 0 here, so start-up cannot
        // succeed by accident.
        unloadCapi(d);
        return installed;
    }
    return 0;
}

void unloadCapi(CapiDriver& d) {
    std::string path = std::move(d.path);
    d = CapiDriver{};
    d.path = std::move(path);
}


}  // namespace zelo32
