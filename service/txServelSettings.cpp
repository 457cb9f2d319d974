// Reading the engine's settings from the registry store.
#include "txServelSettings.h"

#include <algorithm>
#include <charconv>

#include "txRecDef.h"

namespace tavrix::service {

namespace {

// Turns the string store's values into typed settings. Text, Number, Flag and TodayAt each read
// one value through Key and fall back to a default; the loaders combine them into a controller, a
// number entry or the whole settings block. LoadEngineSettings reads each list's count first and
// then that many entries, so entries stored beyond the count are ignored.
std::string Key(std::string_view name) { return "\\TavrixServer\\" + std::string(name); }

std::string Text(std::string_view name, std::string_view def) {
    return runtime::ReadRegString(Key(name), def);
}
int32_t Number(std::string_view name, int32_t def) {
    // The default applies twice: as text when nothing is stored, and again when the stored text is
    // not a number.
    return SettingNumber(Text(name, std::to_string(def)), def);
}
bool Flag(std::string_view name, bool def) {
    // Only the low byte decides: 1 and -1 read as true, 256 as false.
    return (Number(name, def ? 1 : 0) & 0xFF) != 0;
}

// Today at the stored time of day ("hh:nn" or "hh:nn:ss").
runtime::TDateTime TodayAt(const std::string& hhmm) {
    int h = 0, m = 0, s = 0;
    // Two fields are enough, so "7:30" gives 07:30:00; with fewer, the time falls back to
    // midnight.
    if (std::sscanf(hhmm.c_str(), "%d:%d:%d", &h, &m, &s) < 2) h = m = s = 0;
    const std::tm now = platform::Clock::real().localNow();
    std::tm day = now;
    day.tm_hour = h;
    day.tm_min = m;
    day.tm_sec = s;
    return runtime::EncodeTDateTime(day);
}

}  // namespace

// The whole text must be a number: "$007f" gives 127, while "12 ", a lone "$" or a value too large
// for 64 bits gives Default. Parsing in 64 bits lets "$FFFFFFFF" through, which the final cast
// turns into -1.
int32_t SettingNumber(const std::string& text, int32_t Default) {
    int64_t v = 0;
    const char* b = text.data();
    const char* e = text.data() + text.size();
    int base = 10;
    if (b != e && *b == '$') {
        ++b;
        base = 16;
    }
    const auto r = std::from_chars(b, e, v, base);
    if (r.ec != std::errc() || r.ptr != e || b == e) return Default;
    return static_cast<int32_t>(v);
}

tControllerSetting LoadControllerSetting(int index) {
    // Stored groups count from 1: index 0 reads "controller1\".
    const std::string base = "controller" + std::to_string(index + 1) + "\\";
    tControllerSetting c;
    c.UsedBChannels = Number(base + "used_bchannels", 2);
    c.String = Text(base + "string", "").substr(0, 12);
    return c;
}

tNumberSetting LoadNumberSetting(int index) {
    const std::string b = "msn" + std::to_string(index + 1) + "\\";
    tNumberSetting n;
    n.Msn = Text(b + "msn", "");
    n.Project = Text(b + "project", "");
    n.Active = Number(b + "active", 0);
    n.AlsoData = Flag(b + "alsodata", false);
    n.Cyclic.cyclic = Flag(b + "cyclic", false);
    n.Cyclic.cycle = Number(b + "cycle", 1);
    n.Cyclic.cycle_time = Number(b + "cycle_time", 0);
    n.Cyclic.cycle_delayed = Flag(b + "cycle_delayed", false);
    n.Cyclic.cycle_starttime = TodayAt(Text(b + "cycle_starttime", "00:00"));
    n.ActiveId = Number(b + "active_id", 0);
    n.ParamStr = Text(b + "paramstr", "");
    n.ParamInt = Number(b + "paramint", 0);
    n.NotifyDir = Text(b + "notifydir", "");
    n.NotifyName = Flag(b + "notifyname", false);
    n.NotifySize = Flag(b + "notifysize", false);
    n.NotifyTime = Flag(b + "notifytime", false);
    n.NotifySubdir = Flag(b + "notifysubdir", false);
    return n;
}

tEngineSettings LoadEngineSettings() {
    tEngineSettings s;
    s.DataPath = Text("path", "");
    s.Countdown = Number("countdown", 4);
    s.Debug = Flag("debug", false);
    // Read as text so that the default stays in its hexadecimal form.
    s.TraceMask = SettingNumber(Text("trace", "$007f"), 127);
    s.ControllerCount = std::clamp(Number("controllers", 1), 0, kMaxControllers);
    for (int i = 0; i < s.ControllerCount; ++i) s.Controllers.push_back(LoadControllerSetting(i));
    s.UseASR = Number("UseASR", 256);
    s.UseTTS = Number("UseTTS", 256);
    s.Watchdog = Flag("watchdog", false);
    s.ActivatePopup = Flag("popup\\activatepopup", false);
    s.ActivateManagement = Flag("popup\\activatemanagement", false);
    s.PopupPort = Number("popup\\port", 6868);
    s.BusEnabled = Flag("n4h\\enabled", false);
    // A stored count of 350 loads 300 entries, and a negative one loads none.
    const int count = std::clamp(Number("msns", 0), 0, kMaxNumbers);
    for (int i = 0; i < count; ++i) s.Numbers.push_back(LoadNumberSetting(i));
    return s;
}

void SaveControllerCount(int32_t count) {
    runtime::WriteRegString(Key("controllers"), std::to_string(count));
}

}  // namespace tavrix::service
