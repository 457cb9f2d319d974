#pragma once
// The engine's view of the service settings: the values it reads at start-up and for every
// number entry. Read from the registry store under "SOFTWARE\Morvane\TavrixServer"; a missing
// value takes its default and is written back.
#include <cstdint>
#include <string>
#include <vector>

#include "txServiceDaten.h"

namespace tavrix::service {

inline constexpr int kMaxNumbers = 300;
inline constexpr int kMaxControllers = 32;

struct tControllerSetting {
    int32_t UsedBChannels = 2;
    std::string String;  // identifier text of the controller
};

struct tNumberSetting {
    std::string Msn;
    std::string Project;  // stored path, relative to the data folder
    int32_t Active = 0;   // 0 incoming, 1 active, 2 bus, 3 file watch
    bool AlsoData = false;
    runtime::tCyclicFields Cyclic;
    int32_t ActiveId = 0;
    std::string ParamStr;
    int32_t ParamInt = 0;
    std::string NotifyDir;
    bool NotifyName = false;
    bool NotifySize = false;
    bool NotifyTime = false;
    bool NotifySubdir = false;
};

struct tEngineSettings {
    std::string DataPath;  // stored form, with a trailing backslash; "" = not yet set
    int32_t Countdown = 4;
    bool Debug = false;
    int32_t TraceMask = 127;
    int32_t ControllerCount = 1;
    std::vector<tControllerSetting> Controllers;  // ControllerCount entries
    int32_t UseASR = 256;
    int32_t UseTTS = 256;
    bool Watchdog = false;
    bool ActivatePopup = false;
    bool ActivateManagement = false;
    int32_t PopupPort = 6868;
    bool BusEnabled = false;
    std::vector<tNumberSetting> Numbers;
};

// A setting's number: decimal, or hexadecimal after "$"; Default when not a number.
int32_t SettingNumber(const std::string& text, int32_t Default);

tEngineSettings LoadEngineSettings();
tNumberSetting LoadNumberSetting(int index);  // index from 0
tControllerSetting LoadControllerSetting(int index);
void SaveControllerCount(int32_t count);

}  // namespace tavrix::service
