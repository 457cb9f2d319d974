// Watchdog and LED exports.
#include "core/SetupWatchdog.h"
#include "exports/Zelo32Frame.h"
#include "exports/Zelo32Led.h"

using namespace zelo32;

namespace zelo32 {

// Command table of ZELO32_WATCHDOG2 over one device: 0 asks whether it exists, 1 arms it,
// 2 feeds it, 3 stops it (magic close), anything else does nothing.
uint32_t watchdogCommand(WatchdogDevice* device, bool present, uint32_t command) {
    // This check comes before the command is looked at, so even command 0 reports a missing
    // device, and the calls below can rely on the pointer.
    if (!device || !present) return ZELO32_ERR_CAPABILITY;
    switch (command) {
    case 1: return device->arm(kWatchdogTimeoutSeconds);
    case 2: return device->keepAlive();
    case 3: return device->stop();
    // Command 0 ends here: with a device present it returns 0, which answers the question whether
    // one exists.
    default: return 0;
    }
}

}  // namespace zelo32

extern "C" {

int32_t ZELO32_WATCHDOG(uint32_t value) {
    ZELO32_FRAME_STARTUP("ZELO32_WATCHDOG");
    tracef(0, 8, "APPL-> ZELO32_WATCHDOG(%lx): no longer supported", value);
    return 0;
}

int32_t ZELO32_WATCHDOG2(uint32_t command) {
    ZELO32_FRAME_STARTUP("ZELO32_WATCHDOG2");
    LibraryState& L = lib();
    uint32_t rc = watchdogCommand(L.watchdog.get(), L.watchdogPresent, command);
    // A successful feed (command 2, result 0) leaves no trace line, so regular feeding does not
    // fill the trace. A failed feed is still traced.
    if (!(command == 2 && rc == 0)) tracef(0, 8, "APPL-> ZELO32_WATCHDOG2(%lx): 0x%02lx", command, rc);
    return static_cast<int32_t>(rc);
}

int32_t ZELO32_TRIGGER_LED(const uint16_t* durations, uint32_t value) {
    ZELO32_FRAME_STARTUP("ZELO32_TRIGGER_LED");
    uint32_t rc = 0;
    int copied = 0;
    if (durations) {
        // A negative result means the blinking did not start. It becomes the error code, and the
        // count is set back to 0 for the trace line.
        copied = ledBlinker().start(durations);
        if (copied < 0) {
            rc = ZELO32_ERR_BLINK_THREAD;
            copied = 0;
        }
    } else {
        // A null pattern is the request to stop blinking, and rc stays 0.
        ledBlinker().stop();
    }
    tracef(0, 8, "APPL-> ZELO32_TRIGGER_LED(%lx,%lx): 0x%02lx", static_cast<uint32_t>(copied), value, rc);
    return static_cast<int32_t>(rc);
}

}  // extern "C"
