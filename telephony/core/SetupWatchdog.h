#pragma once
// The watchdog device behind ZELO32_WATCHDOG2. The Linux device arms itself when it is
// opened, so start-up only checks that it exists; it is opened by the arm command.
#include <cstdint>
#include <memory>
#include <string>

namespace zelo32 {

class WatchdogDevice {
public:
    virtual ~WatchdogDevice() = default;
    virtual bool exists() = 0;
    // Each returns 0 or an errno value.
    virtual uint32_t arm(uint32_t timeoutSeconds) = 0;  // open and set the time-out
    virtual uint32_t keepAlive() = 0;
    virtual uint32_t stop() = 0;  // magic close
};

std::unique_ptr<WatchdogDevice> makeLinuxWatchdog(const std::string& path);

// Time-out given to the device when it is armed.
inline constexpr uint32_t kWatchdogTimeoutSeconds = 20;

}  // namespace zelo32
