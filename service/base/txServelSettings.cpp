// The engine's settings from the configuration block.
#include "txServelSettings.h"

#include <algorithm>

#include "txRecDef.h"

namespace tavrix::service {

tEngineSettings EngineSettingsFrom(const tServiceConfig& cfg) {
    tEngineSettings s;
    s.DataPath = cfg.DataPath;
    s.Countdown = cfg.General.countdown;
    s.Debug = cfg.Debug.debug;
    s.TraceMask = cfg.Debug.trace;
    s.ControllerCount = std::clamp(cfg.ControllerCount, 0, kMaxControllers);
    s.Controllers.assign(cfg.ControllerTable.begin(),
                         cfg.ControllerTable.begin() + s.ControllerCount);
    s.UseASR = cfg.General.UseASR;
    s.UseTTS = cfg.General.UseTTS;
    s.Watchdog = cfg.General.watchdog;
    s.ActivatePopup = cfg.Popup.activatepopup;
    s.ActivateManagement = cfg.Popup.activatemanagement;
    s.PopupPort = cfg.Popup.port;
    s.BusEnabled = cfg.Bus.enabled;
    s.General = cfg.General;
    s.CallLog = cfg.CallLog;
    s.Ddi = cfg.Ddi;
    const int count = std::clamp(cfg.NumberCount, 0, kMaxNumbers);
    s.Numbers.assign(cfg.NumberTable.begin(), cfg.NumberTable.begin() + count);
    return s;
}

namespace {

// A positive whole number setting below "\TavrixServer\" (or at least minimum); anything else
// keeps the default.
int32_t PositiveSetting(const std::string& name, int32_t fallback, int32_t minimum = 1) {
    const std::string text = runtime::ReadRegString("\\TavrixServer\\" + name, "");
    try {
        const int value = std::stoi(text);
        if (value >= minimum) return value;
    } catch (const std::exception&) {
    }
    return fallback;
}

}  // namespace

tEngineSettings LoadEngineSettings(const platform::Clock& clock) {
    LoadServiceConfig(ServiceConfig(), clock);
    tEngineSettings s = EngineSettingsFrom(ServiceConfig());
    s.MaxProjectDepth = PositiveSetting("maxprojectdepth", s.MaxProjectDepth);
    s.MaxElementsAfterHangUp = PositiveSetting("maxelementsafterhangup", s.MaxElementsAfterHangUp);
    // 0 switches the bound off.
    s.MaxSecondsAfterHangUp = PositiveSetting("maxsecondsafterhangup", s.MaxSecondsAfterHangUp, 0);
    return s;
}

Controller LoadControllerSetting(int index) {
    const std::string base = "\\TavrixServer\\controller" + std::to_string(index + 1) + "\\";
    Controller c;
    try {
        c.used_bchannels = std::stoi(runtime::ReadRegString(base + "used_bchannels", "2"));
    } catch (const std::exception&) {
        c.used_bchannels = 2;
    }
    c.string = runtime::ReadRegString(base + "string", "").substr(0, 12);
    return c;
}

void SaveControllerCount(int32_t count) {
    ServiceConfig().ControllerCount = count;
    runtime::WriteRegString("\\TavrixServer\\controllers", std::to_string(count));
}

}  // namespace tavrix::service
