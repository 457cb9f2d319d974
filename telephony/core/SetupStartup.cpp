#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "speech/SetupSpeechEngines.h"
#include "speech/Tts.h"
#include "speech/Zelo32Asr.h"
#include "core/InternalHooks.h"
#include "core/InternalInstance.h"
#include "core/InternalTrace.h"
#include "core/SetupLibrary.h"
#include "core/SetupProbes.h"
#include "core/SetupWatchdog.h"
#include "tavrix/platform/Registry.h"
#include "zelo32.h"

namespace zelo32 {

using tavrix::platform::Registry;

namespace {
UnitTable<LibraryState> gState;
std::atomic<bool> gRunning{false};  // started and not yet shut down

// A program's exit runs the exit handlers, which destroy the static objects of the engines and
// the driver, before the libraries' destructors. The shutdown has to reach them whole, so it
// runs from a handler registered after they loaded; the destructor then finds nothing to do.
void shutdownAtExit() { shutdownLibrary(); }
}  // namespace

// Made on first use and freed by the shutdown at unload (not by a static destructor, whose
// order against the shutdown is not fixed); a start after a shutdown makes it anew.
LibraryState& lib() { return gState.get(); }

namespace {

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string cText(const unsigned char* p, size_t max) {
    const char* c = reinterpret_cast<const char*>(p);
    return std::string(c, strnlen(c, max));
}

void queryVersionAndNames(CapiDriver& d, SharedBlock& b) {
    unsigned char buf[64] = {};
    if (d.getVersion(0, buf)) std::memcpy(b.data() + blk::DriverVersions, buf, 16);
    std::memset(buf, 0, sizeof buf);
    std::string manufacturer = d.getManufacturer(0, buf) ? cText(buf, sizeof buf) : "";
    b.setText(blk::ManufacturerText, blk::ManufacturerTextSize, manufacturer);
    std::string up = upper(manufacturer);
    b.setU32(blk::EiconFlag, up.find("EICON") != std::string::npos);
    b.setU32(blk::MakerFlag, up.find("MORVANE") != std::string::npos);
    std::memset(buf, 0, sizeof buf);
    b.setText(blk::SerialNumber, blk::SerialNumberSize, d.getSerialNumber(0, buf) ? cText(buf, sizeof buf) : "");
}

void fillController(LibraryState& L, SharedBlock& b, uint32_t n) {
    const size_t off = SharedBlock::controllerOffset(n);
    std::memset(b.data() + off, 0, blk::ControllerEntrySize);
    unsigned char raw[64] = {};
    if (L.driver.getProfile(n, raw) != 0) return;
    CapiProfile p = CapiProfile::parse(raw);
    if (n == 1) {
        L.firstControllerProfile = p;
        L.firstControllerProfileRead = true;
    }
    tracef(0, 2, "INT-> Profile - GlobalOpts(%d): 0x%x", n, p.globalOptions);
    tracef(0, 2, "INT-> Profile - B1(%d): 0x%x", n, p.b1);
    tracef(0, 2, "INT-> Profile - B2(%d): 0x%x", n, p.b2);
    tracef(0, 2, "INT-> Profile - B3(%d): 0x%x", n, p.b3);
    CapabilityInputs in;
    in.profile = p;
    in.wrongDtmf = b.u32(blk::WRONGDTMF);
    in.wrongEct = b.u32(blk::WRONGECT);
    in.wrongBChanMode = b.u32(blk::WRONGBCHANMODE);
    const bool hasSs = p.globalOptions & gopt::kSupplementaryServices;
    if (hasSs) {
        tracef(0, 2, "INT-> HasSS=TRUE(%d)", n - 1);
        uint32_t mask = 0;
        if (probeSupplementaryServices(n, &mask) == 0) {
            in.supplementaryMask = mask;
            L.probes.supplementaryServices = mask;
        }
    } else {
        tracef(0, 2, "INT-> HasSS=FALSE(%d)", n - 1);
    }
    if (p.globalOptions & gopt::kLineInterconnect) {
        SwitchProbe sw;
        if (probeLineInterconnect(n, &sw) == 0) {
            L.probes.switchServices = sw.services;
            L.probes.switchMax1 = sw.max1;
            L.probes.switchMax2 = sw.max2;
        }
    }
    b.setU32(off + blk::CtrlCapabilities, buildCapabilityWord(in));
    b.setU32(off + blk::CtrlBChannels, p.bChannels);
    b.setU32(off + blk::CtrlSupplementary, hasSs ? 1 : 0);
    b.setU32(off + blk::CtrlManufacturerByte,
             b.u32(blk::MakerFlag) ? p.manufacturer[0] : static_cast<uint32_t>(-1));
}

// The first process fills the block: options, library version, driver data, controllers.
uint32_t fillBlock(LibraryState& L, Registry& reg, SharedBlock& b) {
    readOptionsIntoBlock(reg, b);
    const uint32_t version[4] = {kLibraryVersionMajor, kLibraryVersionMinor, kLibraryVersionPatch, 0};
    for (int i = 0; i < 4; ++i) b.setU32(blk::LibraryVersion + 4 * i, version[i]);
    queryVersionAndNames(L.driver, b);
    unsigned char raw[64] = {};
    if (L.driver.getProfile(0, raw) != 0) return ZELO32_ERR_PROFILE;
    const uint32_t count = CapiProfile::parse(raw).controllers;
    b.setU32(blk::ControllerCount, count);
    for (uint32_t n = 1; n <= std::min<uint32_t>(count, blk::MaxControllers); ++n) fillController(L, b, n);
    return 0;
}

std::string hostProgram() {
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

void releaseResources(LibraryState& L) {
    stopTimer();
    L.watchdog.reset();
    if (L.driver.loaded()) unloadCapi(L.driver);
    detachSharedBlock(L.shm);
}

}  // namespace

uint32_t startupLibrary() {
    gRunning = true;
    LibraryState& L = lib();
    Registry& reg = Registry::instance();
    L.options = readProcessOptions(reg);
    SetGlobalTrace(L.options.trace, nullptr);
    wireTrace();
    L.watchdog = makeLinuxWatchdog(L.options.watchdogPath);
    L.watchdogPresent = L.watchdog->exists();
    L.asrSlotOwner.fill(-1);
    L.blacklist = readBlacklist(reg);

    ProbeSettings probe{L.options.capiLibrary, L.options.probeControllers, L.options.probeTime};
    std::string probeResult;
    uint32_t rc = loadCapi(L.driver, probe, probeResult);
    if (!probeResult.empty()) writeProbeResult(reg, probeResult);
    if (rc == 0) {
        std::string failedStep;
        rc = attachSharedBlock(L.shm, [&](SharedBlock& b) { return fillBlock(L, reg, b); }, &failedStep);
        if (rc != 0 && !failedStep.empty()) tracef(0, 2, "INT-> %s - failed: 0x%x", failedStep, rc);
    }
    if (rc == 0) {
        L.putRetries = L.shm.created ? L.options.putRetries : 0;
        SharedBlock& b = L.block();
        const uint32_t manuMajor = b.u32(blk::DriverVersions + 8), manuMinor = b.u32(blk::DriverVersions + 12);
        if (b.u32(blk::MakerFlag) && (manuMajor > 2 || (manuMajor > 1 && manuMinor != 0)))
            queryAudioPorts(&L.audioIn, &L.audioOut);
        loadSpeechEngines(reg);
        try {
            startTimer();
        } catch (const std::system_error& e) {
            rc = static_cast<uint32_t>(e.code().value() ? e.code().value() : EAGAIN);
        }
    }
    std::atexit(shutdownAtExit);
    if (rc != 0) {
        releaseResources(L);
        L.startupError = rc;
        return rc;
    }
    L.startupError = 0;
    wireTrace();
    writeLogFile(fmt::sprintf("DLL_PROCESS_ATTACH (%s)", hostProgram()));
    tracef(0, 2, "INT-> Process Attached");
    return 0;
}

void shutdownLibrary() {
    if (!gRunning.exchange(false)) return;
    LibraryState& L = lib();
    if (L.startupError.load() == 0) {
        tracef(0, 2, "INT-> Process Detach");
        writeLogFile(fmt::sprintf("DLL_PROCESS_DETACH (%s)", hostProgram()));
    }
    stopTimer();
    // Instances the program did not release still have receive threads inside the driver:
    // end them before the driver goes away.
    for (int i = 0; i < kMaxInstances; ++i)
        if (instanceAt(i).handle.load() != 0) releaseInstance(i);
    // A released instance's thread may still be on its way out (its release stopped waiting
    // for it): an unload must not take the library's code from under it, so it is waited for.
    reapReleasedInstances(true);
    stopRecordingEnds();
    stopLedBlinker();
    L.blacklist.clear();
    // A registration still under way in another thread keeps the driver and the block.
    if (slotsInUse() != 0) return;
    asrShutdown();
    ttsShutdown();
    unloadSpeechEngines();
    releaseResources(L);
    SetTraceSlotResolver(nullptr);
    SetLogFile("");
    freeTimer();
    freeUnitTables();
    freeInstanceTable();
    FreeTraceState();
    gState.free();
}

}  // namespace zelo32
