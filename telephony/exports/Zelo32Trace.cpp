// ZELO32_TRACE and ZELO32_TRACELINE: set the trace and write its header.
#include <dlfcn.h>

#include <algorithm>

#include "speech/SetupSpeechEngines.h"
#include "exports/Zelo32Frame.h"

using namespace zelo32;

namespace {

// Sets the trace for the whole library or for one instance, then writes a header that describes
// the library, the driver, the controllers and the speech engines. Both exports first hand mask
// and file to the trace setter and then pass the result of headerInfo to WriteTraceHeader.
// headerInfo collects its values from the shared block, the instance record and the library state.
// The first controller's profile is read from the driver on demand and kept in the library state
// for later headers.
std::string libraryFile() {
    Dl_info info{};
    // The address of an export from this library makes dladdr name the file that holds this code.
    // It returns 0 on failure, and the path then stays empty.
    if (dladdr(reinterpret_cast<void*>(&ZELO32_TRACE), &info) && info.dli_fname) return info.dli_fname;
    return {};
}

// A negative slot means no instance: isInstance and the application texts keep their defaults,
// while the rest is filled as usual.
TraceHeaderInfo headerInfo(int32_t handle, uint32_t mask, int slot) {
    LibraryState& L = lib();
    SharedBlock& b = L.block();
    TraceHeaderInfo h;
    h.handle = static_cast<uint32_t>(handle);
    h.mask = mask;
    h.libraryMajor = static_cast<int>(b.u32(blk::LibraryVersion));
    h.libraryMinor = static_cast<int>(b.u32(blk::LibraryVersion + 4));
    if (slot >= 0) {
        InstanceRecord& r = instanceAt(slot);
        h.isInstance = true;
        h.appName = r.applicationName;
        h.appText = r.applicationText;
    }
    h.watchdogKind = 0;  // one device kind only; its header line does not apply
    h.capiMajor = b.u32(blk::DriverVersions);
    h.capiMinor = b.u32(blk::DriverVersions + 4);
    h.manufacturerMajor = b.u32(blk::DriverVersions + 8);
    h.manufacturerMinor = b.u32(blk::DriverVersions + 12);
    h.manufacturer = b.text(blk::ManufacturerText, blk::ManufacturerTextSize);
    h.serial = b.text(blk::SerialNumber, blk::SerialNumberSize);
    // The flag is set only after a successful read, so a driver that is not loaded yet or a failed
    // getProfile leaves the next header to try again.
    if (!L.firstControllerProfileRead && L.driver.loaded()) {
        unsigned char raw[64] = {};
        if (L.driver.getProfile(1, raw) == 0) {
            L.firstControllerProfile = CapiProfile::parse(raw);
            L.firstControllerProfileRead = true;
        }
    }
    h.hasProfile = L.firstControllerProfileRead;
    h.globalOptions = L.firstControllerProfile.globalOptions;
    h.b1 = L.firstControllerProfile.b1;
    h.b2 = L.firstControllerProfile.b2;
    h.b3 = L.firstControllerProfile.b3;
    h.suppServ = L.probes.supplementaryServices;
    h.liSwitch = L.probes.switchServices;
    h.liCn = L.probes.switchMax1;
    h.liBn = L.probes.switchMax2;
    // Controllers are numbered from 1, so the loop includes count itself. The bound keeps a larger
    // count in the shared block from asking for fields beyond MaxControllers.
    const uint32_t count = std::min<uint32_t>(b.u32(blk::ControllerCount), blk::MaxControllers);
    for (uint32_t n = 1; n <= count; ++n)
        h.controllers.push_back({b.controllerField(n, blk::CtrlBChannels), b.controllerField(n, blk::CtrlCapabilities)});
    h.libraryPath = libraryFile();
    h.driverPath = L.driver.path;
    auto speech = [](const auto& e, bool& has, TraceSpeechEngine& out) {
        // An engine counts as present once its file is set, even if it is not loaded, so the
        // header can still carry its loadError.
        has = !e.file.empty();
        out.file = e.file;
        out.loaded = e.loaded();
        out.hasVersion = e.hasVersion;
        for (int i = 0; i < 4; ++i) out.version[i] = e.version[i];
        out.loadError = e.loadError;
    };
    speech(asrEngine(), h.hasAsr, h.asr);
    speech(ttsEngine(), h.hasTts, h.tts);
    return h;
}

}  // namespace

extern "C" {

int32_t ZELO32_TRACE(int32_t handle, uint32_t mask, const char* file) {
    ZELO32_FRAME_STARTUP("ZELO32_TRACE");
    // The handle only names the header lines. A handle of no instance (the service passes
    // -1 when the line's registration failed) must not keep tracing off.
    const int slot = handle != 0 ? findInstance(handle) : -1;
    SetGlobalTrace(mask, file);
    WriteTraceHeader(headerInfo(handle, mask, slot));
    return 0;
}

int32_t ZELO32_TRACELINE(int32_t handle, uint32_t mask, const char* file) {
    ZELO32_FRAME_STARTUP("ZELO32_TRACELINE");
    const int slot = findInstance(handle);
    if (slot < 0) return ZELO32_ERR_HANDLE;  // no trace line for a handle of no instance
    SetSlotTrace(slot, mask, file);
    WriteTraceHeader(headerInfo(handle, mask, slot));
    return 0;
}

}  // extern "C"
