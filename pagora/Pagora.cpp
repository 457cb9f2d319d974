#include "Pagora.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "FaxImage.h"
#include "txReg.h"
#include "txRecDef.h"

namespace tavrix::pagora {

namespace {

bool StartsWithNoCase(std::string_view arg, std::string_view prefix) {
    if (arg.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(arg[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

// "/X" or "-X" followed by the rest of the switch.
bool IsSwitch(std::string_view arg, std::string_view name) {
    return !arg.empty() && (arg[0] == '/' || arg[0] == '-') && StartsWithNoCase(arg.substr(1), name);
}

std::string Blanks(std::string_view value) {
    std::string s(value);
    std::replace(s.begin(), s.end(), '_', ' ');
    return s;
}

bool ParseInt(std::string_view text, int32_t& value) {
    const char* end = text.data() + text.size();
    const auto r = std::from_chars(text.data(), end, value);
    return !text.empty() && r.ec == std::errc() && r.ptr == end;
}

int32_t Retries(std::string_view value) {
    int32_t n = -1;
    return ParseInt(value, n) && n >= 0 ? n : -1;
}

runtime::TRegExt Machine() { return runtime::TRegExt(platform::RegRoot::LocalMachine, runtime::CompanyKey); }

std::string SettingKey(std::string_view name) { return std::string(SettingsKey) + "\\" + std::string(name); }

}  // namespace

PagoraArgs ParseCommandLine(const std::vector<std::string>& args) {
    PagoraArgs a;
    a.AnyArgument = !args.empty();
    bool haveFile = false;
    for (const std::string& arg : args) {
        const std::string_view value = arg.size() > 3 ? std::string_view(arg).substr(3) : std::string_view();
        if (IsSwitch(arg, "N:")) a.Number = std::string(value);
        else if (IsSwitch(arg, "H:")) a.Headline = Blanks(value);
        else if (IsSwitch(arg, "I:")) a.StationId = Blanks(value);
        else if (IsSwitch(arg, "R:")) a.Retries = Retries(value);
        else if (IsSwitch(arg, "D:")) a.DateText = Blanks(value);
        else if (IsSwitch(arg, "T:")) a.TimeText = Blanks(value);
        else if (IsSwitch(arg, "P:")) continue;  // keeps "/P:" from selecting print mode
        else if (IsSwitch(arg, "P")) a.PrintFlag = true;
        else if (IsSwitch(arg, "E")) a.ForwardFlag = true;
        else if (IsSwitch(arg, "1") || IsSwitch(arg, "C:")) continue;
        else if (!arg.empty() && arg[0] != '/' && arg[0] != '-' && !haveFile) {
            a.FaxFile = arg;
            haveFile = true;
        }
    }
    return a;
}

int32_t ReadStartSetting(std::string_view name) {
    const runtime::TRegExt machine = Machine();
    std::string text;
    machine.ReadStr(SettingKey(name), "", text, "");
    if (text.size() > 79) text.clear();
    if (text.empty()) {
        // A store that may only be read keeps its empty value; the default holds all the same.
        machine.WriteStr(SettingKey(name), "", "1");
        return 1;
    }
    int32_t n = 1;
    return ParseInt(text, n) ? n : 1;
}

int32_t ReadSettingReadOnly(std::string_view name) {
    int32_t n = 1;
    return ParseInt(runtime::ReadHKLMDefault(SettingKey(name), "1"), n) ? n : 1;
}

void ReadStartSettings() {
    service::ShowErroneous = ReadStartSetting("ShowErroneous");
    service::OutputMode = ReadStartSetting("OutputMode");
}

}  // namespace tavrix::pagora

#include <QtWidgets/QApplication>

namespace tavrix::pagora {

int RunPagora(QApplication& app) {
    (void)app;
    ReadStartSettings();
    return 0;
}

}  // namespace tavrix::pagora
