#pragma once
// The CAPI 2.0 driver: loaded by name with dlopen, its entries bound with dlsym.
#include <sys/time.h>

#include <cstdint>
#include <memory>
#include <string>

#include "tavrix/platform/SharedLibrary.h"

namespace zelo32 {

// Codes for failures that have no errno: the library file cannot be loaded, an entry is
// missing.
inline constexpr uint32_t kErrLibraryNotLoadable = tavrix::platform::kLibraryLoadError;
inline constexpr uint32_t kErrEntryMissing = 127;

constexpr uint32_t kCapiQueueFull = 0x1103;

struct CapiDriver {
    std::unique_ptr<tavrix::platform::SharedLibrary> library;
    std::string path;

    unsigned (*isinstalled)() = nullptr;
    unsigned (*getProfile)(unsigned, unsigned char*) = nullptr;
    unsigned (*registerAppl)(unsigned, unsigned, unsigned, unsigned*) = nullptr;
    unsigned (*release)(unsigned) = nullptr;
    unsigned (*putMessage)(unsigned, unsigned char*) = nullptr;
    unsigned (*getMessage)(unsigned, unsigned char**) = nullptr;
    unsigned (*waitForMessage)(unsigned, struct timeval*) = nullptr;
    unsigned char* (*getManufacturer)(unsigned, unsigned char*) = nullptr;
    unsigned char* (*getVersion)(unsigned, unsigned char*) = nullptr;
    unsigned char* (*getSerialNumber)(unsigned, unsigned char*) = nullptr;

    bool loaded() const { return library != nullptr; }
};

struct ProbeSettings {
    std::string libraryPath;
    uint32_t probeControllers = 0;
    uint32_t probeTime = 0;  // seconds; 0 = no limit
};

// Loads the driver, waiting for the controllers as the probe settings ask. Returns 0 or the
// start-up error; `probeResult` receives the text for PROBERESULT, empty when the driver
// never loaded.
uint32_t loadCapi(CapiDriver& d, const ProbeSettings& s, std::string& probeResult);
void unloadCapi(CapiDriver& d);

// CAPI 2.0 profile (64 bytes).
struct CapiProfile {
    uint16_t controllers = 0;
    uint16_t bChannels = 0;
    uint32_t globalOptions = 0;
    uint32_t b1 = 0, b2 = 0, b3 = 0;
    uint8_t manufacturer[20] = {};
    static CapiProfile parse(const unsigned char* raw64);
};

}  // namespace zelo32
