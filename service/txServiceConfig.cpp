// Loading and saving the configuration block (filled in by the next step).
#include "txServiceConfig.h"

namespace tavrix::service {

// Hands out the one configuration block of the process, built on the first call, and tells which
// reject causes are acceptable.
tServiceConfig& ServiceConfig() {
    static tServiceConfig config;
    return config;
}

// Accepts two ranges, both ends included: 1 to 8, and 0x3400 to 0x34FF, where the high byte is
// fixed and the low byte is free. So 0x3490 passes, while 0, 9 and 0x3500 do not.
bool IsValidRejectCause(int32_t cause) {
    return (cause >= 1 && cause <= 8) || (cause >= 0x3400 && cause <= 0x34FF);
}

void LoadServiceConfig(tServiceConfig&, const platform::Clock&) {}

platform::Status SaveNumberTable(const tServiceConfig&) { return {}; }
platform::Status SaveControllers(const tServiceConfig&) { return {}; }
platform::Status SaveGeneralSettings(const tServiceConfig&) { return {}; }
platform::Status SaveProtocolSettings(const tServiceConfig&) { return {}; }
platform::Status SaveDDISettings(const tServiceConfig&) { return {}; }
platform::Status SaveDebugSettings(const tServiceConfig&) { return {}; }
platform::Status SaveWindowSettings(const tServiceConfig&) { return {}; }
platform::Status SaveN4HSettings(const tServiceConfig&) { return {}; }
platform::Status SaveIPSettings(const tServiceConfig&) { return {}; }
platform::Status SavePopupSettings(const tServiceConfig&) { return {}; }

}  // namespace tavrix::service
