// The engine's settings from the configuration block.
#include "txServelSettings.h"

#include <algorithm>

#include "txRecDef.h"
#include "RunningLog.h"
#include "txReg.h"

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

// A positive whole number setting: the DWORD value of that name under "TavrixServer"; without
// one, the text of a key of that name (the older form) still counts. Anything else keeps the
// default, and a value of another type is said.
int32_t PositiveSetting(const std::string& name, int32_t fallback) {
    const runtime::TRegExt reg(platform::RegRoot::LocalMachine, "SOFTWARE\\Morvane\\TavrixServer");
    if (const std::string note = reg.NotDwordNote("", name, fallback); !note.empty()) {
        runtime::RunningLog(note);
        return fallback;
    }
    const int32_t value = reg.ReadInt("", name, 0);
    if (value != 0) return value > 0 ? value : fallback;
    try {
        const int older = std::stoi(runtime::ReadHKLMDefault("\\TavrixServer\\" + name, ""));
        if (older > 0) return older;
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
    s.MaxSecondsAfterHangUp = PositiveSetting("maxsecondsafterhangup", s.MaxSecondsAfterHangUp);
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
