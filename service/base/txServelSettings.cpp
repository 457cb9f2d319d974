// The engine's settings from the configuration block.
#include "txServelSettings.h"

#include <algorithm>
#include <limits>

#include "txRecDef.h"
#include "RunningLog.h"
#include "txReg.h"

namespace tavrix::service {

// Copies the values out, so later changes to the block do not reach settings already taken.
tEngineSettings EngineSettingsFrom(const tServiceConfig& cfg) {
    tEngineSettings s;
    s.DataPath = cfg.DataPath;
    s.Countdown = cfg.General.countdown;
    s.Debug = cfg.Debug.debug;
    s.TraceMask = cfg.Debug.trace;
    // Clamped before it serves as an iterator offset below, so a negative or oversized count
    // cannot run outside the table.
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

// A whole number setting of at least minimum: the DWORD value of that name under
// "TavrixServer"; without one, the text of a key of that name (the older form) still counts.
// Anything else keeps the default, and a value of another type is said.
int32_t PositiveSetting(const std::string& name, int32_t fallback, int32_t minimum = 1) {
    const runtime::TRegExt reg(platform::RegRoot::LocalMachine, "SOFTWARE\\Morvane\\TavrixServer");
    // A value of another type ends the search here; the older key is not tried.
    if (const std::string note = reg.NotDwordNote("", name, fallback); !note.empty()) {
        runtime::RunningLog(note);
        return fallback;
    }
    // The lowest int32 stands for "no value", so a stored 0 stays distinguishable from a missing
    // one.
    constexpr int32_t kMissing = std::numeric_limits<int32_t>::min();
    // A stored number below the minimum gives the fallback without trying the older key: with
    // minimum 1, a stored 0 yields the default.
    if (const int32_t value = reg.ReadInt("", name, kMissing); value != kMissing)
        return value >= minimum ? value : fallback;
    try {
        // Empty or non-numeric text and numbers too large for int make stoi throw, which leads to
        // the fallback; "12abc" still reads as 12.
        const int older = std::stoi(runtime::ReadHKLMDefault("\\TavrixServer\\" + name, ""));
        if (older >= minimum) return older;
    } catch (const std::exception&) {
    }
    return fallback;
}

}  // namespace

// Refills the shared block first, then copies from it. The three bounds below are not taken from
// the block but read singly, each falling back to its initial value in tEngineSettings.
tEngineSettings LoadEngineSettings(const platform::Clock& clock) {
    LoadServiceConfig(ServiceConfig(), clock);
    tEngineSettings s = EngineSettingsFrom(ServiceConfig());
    s.MaxProjectDepth = PositiveSetting("maxprojectdepth", s.MaxProjectDepth);
    s.MaxElementsAfterHangUp = PositiveSetting("maxelementsafterhangup", s.MaxElementsAfterHangUp);
    // 0 switches the bound off.
    s.MaxSecondsAfterHangUp = PositiveSetting("maxsecondsafterhangup", s.MaxSecondsAfterHangUp, 0);
    return s;
}

// Keys count from 1, so index 0 reads "controller1". Reads the registry directly and leaves the
// block untouched.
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

// The block is updated before the registry, so it holds the new count even if the write fails. The
// count is stored unclamped; EngineSettingsFrom limits it when reading.
void SaveControllerCount(int32_t count) {
    ServiceConfig().ControllerCount = count;
    runtime::WriteRegString("\\TavrixServer\\controllers", std::to_string(count));
}

}  // namespace tavrix::service
