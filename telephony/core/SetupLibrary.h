#pragma once
// Process state of the library and its start-up and shutdown.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/MiscLocks.h"
#include "core/SetupCapiDriver.h"
#include "core/SetupOptions.h"
#include "core/SetupSharedBlock.h"

namespace zelo32 {

class WatchdogDevice;

inline constexpr uint32_t kLibraryVersionMajor = ZELO32_VERSION_MAJOR;
inline constexpr uint32_t kLibraryVersionMinor = ZELO32_VERSION_MINOR;
inline constexpr uint32_t kLibraryVersionPatch = ZELO32_VERSION_PATCH;

// Start-up error while start-up has not run (a program that links the code without loading
// the library, such as a unit test, before it calls startupLibrary).
inline constexpr uint32_t kNotStarted = 0xFFFFFFFF;

inline constexpr int kMaxAsrSlots = 512;

// What the start-up probes learned (shown in the trace header).
struct ProbeResults {
    uint32_t supplementaryServices = 0;
    uint32_t switchServices = 0;
    uint32_t switchMax1 = 0;
    uint32_t switchMax2 = 0;
};

struct AudioPort {
    uint16_t id = 0;
    std::string name;
    std::string text;
    uint32_t value = 0;
};

struct LibraryState {
    std::atomic<uint32_t> startupError{kNotStarted};
    CapiDriver driver;
    SharedBlockMapping shm;
    ProcessOptions options;
    uint32_t putRetries = 0;

    Semaphore globalLock;

    std::vector<BlacklistEntry> blacklist;
    std::unique_ptr<WatchdogDevice> watchdog;
    bool watchdogPresent = false;

    ProbeResults probes;
    std::vector<AudioPort> audioIn, audioOut;
    CapiProfile firstControllerProfile;
    bool firstControllerProfileRead = false;

    // Speech slots set by ZELO32_INIT (guarded by the callback lock of the instance asking).
    std::mutex slotMu;
    uint32_t asrSlotCount = 0;
    uint32_t ttsSlotCount = 0;
    std::array<int32_t, kMaxAsrSlots> asrSlotOwner{};  // -1 free, else the instance slot
    std::array<uint16_t, kMaxAsrSlots> asrSlotState{};  // 0 closed, 1 ready and free, 2 lent

    SharedBlock& block() { return shm.block; }
};

LibraryState& lib();

// Runs once when the library is loaded; 0 or the start-up error (also stored in lib()).
uint32_t startupLibrary();
void shutdownLibrary();
// Ends the blink thread of ZELO32_TRIGGER_LED.
void stopLedBlinker();

// The capability word of one controller from its profile and the probes.
struct CapabilityInputs {
    CapiProfile profile;
    uint32_t wrongDtmf = 0;
    uint32_t wrongEct = 0;
    uint32_t wrongBChanMode = 0;
    uint32_t supplementaryMask = 0;  // result of the supplementary-services probe
};
uint32_t buildCapabilityWord(const CapabilityInputs& in);
// Capability bits from a supplementary-services mask.
uint32_t supplementaryCapabilities(uint32_t mask, uint32_t wrongEct);

// Global option bits of a CAPI profile.
namespace gopt {
inline constexpr uint32_t kExternalEquipment = 1u << 1;
inline constexpr uint32_t kDtmf = 1u << 3;
inline constexpr uint32_t kSupplementaryServices = 1u << 4;
inline constexpr uint32_t kBChannelOperation = 1u << 6;
inline constexpr uint32_t kLineInterconnect = 1u << 7;
inline constexpr uint32_t kEchoCancellation = 1u << 9;
}  // namespace gopt

}  // namespace zelo32
