#pragma once
// The engine's view of the service configuration: the values it reads at start-up, taken from
// the configuration block (LoadServiceConfig) or given by a test.
#include <cstdint>
#include <string>
#include <vector>

#include "tavrix/platform/Clock.h"
#include "txElementService.h"
#include "txServiceConfig.h"

namespace tavrix::service {

struct tEngineSettings {
    std::string DataPath;  // stored form, with a trailing backslash; "" = not yet set
    int32_t Countdown = 4;
    bool Debug = false;
    int32_t TraceMask = 127;
    int32_t ControllerCount = 1;
    std::vector<Controller> Controllers;  // ControllerCount entries
    int32_t UseASR = 256;
    int32_t UseTTS = 256;
    bool Watchdog = false;
    bool ActivatePopup = false;
    bool ActivateManagement = false;
    int32_t PopupPort = 6868;
    bool BusEnabled = false;
    std::vector<ProjektEinstellRec> Numbers;
    AllgEinstellRec General;  // exchange prefix, reject causes, status output, window requests
    ProtRec CallLog;
    DDIRec Ddi;
    // Guards against projects that never end: "maxprojectdepth" nested sub-project calls, and
    // "maxelementsafterhangup" elements run one after another, none waiting, once the caller
    // has hung up.
    int32_t MaxProjectDepth = kit::kDefaultMaxProjectDepth;
    int32_t MaxElementsAfterHangUp = 10000;
    // "maxsecondsafterhangup": how long a line may stay busy once its call has ended, whatever
    // its elements wait on; then its work is given up and it takes calls again.
    int32_t MaxSecondsAfterHangUp = 60;
};

tEngineSettings EngineSettingsFrom(const tServiceConfig& cfg);
// Loads the configuration block from the registry store and takes the engine's view of it.
tEngineSettings LoadEngineSettings(const platform::Clock& clock);
// Controller `index` (from 0) as stored: "used_bchannels" (default 2) and "string".
Controller LoadControllerSetting(int index);
// The detected controller count, in the block and in "\TavrixServer\controllers".
void SaveControllerCount(int32_t count);

}  // namespace tavrix::service
