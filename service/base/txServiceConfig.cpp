// Loading the configuration block from the registry and saving it section by section. The
// record field tables (txServiceRecordFields.h) name each setting's key and default, so the
// sections here only add their key prefix and the rules that tie settings together.
#include "txServiceConfig.h"

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "oisdn32.h"
#include "tavrix/platform/BlockingExceptions.h"
#include "tavrix/platform/OutsidePath.h"
#include "tavrix/platform/Registry.h"
#include "txElementService.h"
#include "txRecDef.h"
#include "txServiceRecordFields.h"

namespace tavrix::service {

namespace {

using fields::FieldDesc;
using fields::RecordFields;
using platform::Registry;
using platform::RegRoot;
using platform::Status;

constexpr std::string_view kServerKey = "\\TavrixServer\\";

std::string SettingPath(std::string_view rel) { return std::string(kServerKey) + std::string(rel); }

void Log(std::string_view text) { runtime::RunningLog(text); }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Decimal, or hexadecimal after "$" (up to 8 digits, taken as a 32-bit pattern).
std::optional<int32_t> ParseNumber(std::string_view text) {
    text = Trim(text);
    if (text.empty()) return std::nullopt;
    if (text.front() == '$') {
        text.remove_prefix(1);
        uint32_t v = 0;
        if (text.empty() || text.size() > 8) return std::nullopt;
        auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v, 16);
        if (ec != std::errc() || p != text.data() + text.size()) return std::nullopt;
        return static_cast<int32_t>(v);
    }
    if (text.front() == '+') text.remove_prefix(1);
    int32_t v = 0;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v, 10);
    if (ec != std::errc() || p != text.data() + text.size()) return std::nullopt;
    return v;
}

// "h:nn" or "h:nn:ss" (one or two digits each) as a fraction of a day.
std::optional<TDateTime> ParseTime(std::string_view text) {
    text = Trim(text);
    int parts[3] = {0, 0, 0};
    int count = 0;
    while (count < 3) {
        size_t digits = 0;
        int v = 0;
        while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9' && digits < 2) {
            v = v * 10 + (text[digits] - '0');
            ++digits;
        }
        if (digits == 0) return std::nullopt;
        parts[count++] = v;
        text.remove_prefix(digits);
        if (text.empty()) break;
        if (text.front() != runtime::TimeSeparator) return std::nullopt;
        text.remove_prefix(1);
    }
    if (!text.empty() || count < 2) return std::nullopt;
    if (parts[0] > 23 || parts[1] > 59 || parts[2] > 59) return std::nullopt;
    return (parts[0] * 3600 + parts[1] * 60 + parts[2]) / 86400.0;
}

// The time of day of value as "hh:nn:ss".
std::string FormatTime(TDateTime value) {
    const int32_t s = std::clamp(runtime::SecondsOfDay(value), 0, 86399);
    return fmt::format("{:02}:{:02}:{:02}", s / 3600, s / 60 % 60, s % 60);
}

// ---- Reading one setting ----------------------------------------------------------------

std::string CompanyPath(std::string_view rel) { return std::string(runtime::CompanyKey) + SettingPath(rel); }

// A secret found in the machine store (an older installation kept it there) moves to the
// secrets store once; the machine copy is deleted only after the move succeeded.
void MoveSecretFromMachineStore(const std::string& key, std::string_view rel) {
    Registry& reg = Registry::instance();
    if (!reg.keyExists(RegRoot::LocalMachine, key)) return;
    const auto old = reg.getString(RegRoot::LocalMachine, key, "");
    if (old && !old->empty()) {
        const auto current = reg.getString(RegRoot::Secrets, key, "");
        if (!current || current->empty()) {
            if (!reg.setString(RegRoot::Secrets, key, "", *old).ok()) {
                Log(fmt::format("config \"{}\": cannot be moved to the secrets store", rel));
                return;
            }
        }
    }
    if (reg.deleteKey(RegRoot::LocalMachine, key).ok())
        Log(fmt::format("config \"{}\": moved from the machine store to the secrets store", rel));
    else
        Log(fmt::format("config \"{}\": the old copy in the machine store cannot be deleted", rel));
}

// The secret's text; a missing or empty one gets the default, written back like the other
// settings.
std::string ReadSecret(std::string_view rel, std::string_view def) {
    Registry& reg = Registry::instance();
    const std::string key = CompanyPath(rel);
    MoveSecretFromMachineStore(key, rel);
    const auto v = reg.getValue(RegRoot::Secrets, key, "");
    if (v && v->type != platform::RegType::Sz) return std::string(def);  // unreadable: left alone
    if (v && !v->data.empty()) return v->data;
    (void)reg.setString(RegRoot::Secrets, key, "", def);  // a read-only store keeps nothing
    return std::string(def);
}

std::string ReadSetting(std::string_view rel, std::string_view def, bool secret) {
    return secret ? ReadSecret(rel, def) : runtime::ReadRegString(SettingPath(rel), def);
}

// A stored text as a log line shows it: short, on one line.
std::string Shown(std::string_view text) {
    std::string out(text.substr(0, 40));
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20) c = '?';
    if (text.size() > 40) out += "...";
    return out;
}

// A number setting; a text that is no number is logged and the default used (not stored).
int32_t ReadNumber(std::string_view rel, std::string_view def) {
    const std::string text = ReadSetting(rel, def, false);
    if (auto v = ParseNumber(text)) return *v;
    Log(fmt::format("config \"{}\": \"{}\" is not a number, \"{}\" is used", rel, Shown(text), def));
    return ParseNumber(def).value_or(0);
}

TDateTime ReadTime(std::string_view rel, std::string_view def) {
    const std::string text = ReadSetting(rel, def, false);
    if (auto v = ParseTime(text)) return *v;
    Log(fmt::format("config \"{}\": \"{}\" is not a time, \"{}\" is used", rel, Shown(text), def));
    return ParseTime(def).value_or(0);
}

std::string ReadText(std::string_view rel, std::string_view def, size_t width, bool secret) {
    std::string text = ReadSetting(rel, def, secret);
    if (text.size() > width) {
        Log(fmt::format("config \"{}\": longer than {} characters, cut", rel, width));
        text.resize(width);
    }
    return text;
}

// Default of a field whose table entry leaves it to the section.
using DefaultOf = std::function<std::string(std::string_view field)>;

template <class R>
void LoadFields(R& rec, std::string_view section, const DefaultOf& defaultOf = {}) {
    for (const FieldDesc<R>& f : RecordFields<R>::list) {
        if (!f.key || (f.flags & fields::kRejectCause)) continue;
        const std::string rel = std::string(section) + f.key;
        const std::string def = f.def ? std::string(f.def) : defaultOf(f.name);
        std::visit([&](auto m) {
            using M = decltype(m);
            if constexpr (std::is_same_v<M, bool R::*>) {
                rec.*m = (ReadNumber(rel, def) & 0xFF) != 0;
            } else if constexpr (std::is_same_v<M, int32_t R::*>) {
                rec.*m = ReadNumber(rel, def);
            } else if constexpr (std::is_same_v<M, uint16_t R::*>) {
                rec.*m = static_cast<uint16_t>(ReadNumber(rel, def) & 0xFFFF);
            } else if constexpr (std::is_same_v<M, std::string R::*>) {
                rec.*m = ReadText(rel, def, f.width, (f.flags & fields::kSecret) != 0);
            } else if constexpr (std::is_same_v<M, double R::*>) {
                rec.*m = ReadTime(rel, def);
            }
        }, f.member);
    }
}

// ---- Writing -----------------------------------------------------------------------------

// Collects a saver's writes: every key is attempted, the first failure is the result, and
// each failed key is logged (never a value).
class SaveRun {
public:
    void Write(std::string_view rel, std::string_view text, bool secret = false) {
        Status st;
        if (secret) {
            Registry& reg = Registry::instance();
            const std::string key = CompanyPath(rel);
            st = reg.setString(RegRoot::Secrets, key, "", text);
            if (st && reg.keyExists(RegRoot::LocalMachine, key))
                st = reg.deleteKey(RegRoot::LocalMachine, key);
        } else {
            st = runtime::WriteRegStringStatus(SettingPath(rel), text);
        }
        Note(rel, "written", st);
    }
    void Delete(std::string_view rel) {
        Note(rel, "deleted", runtime::DeleteRegKeyStatus(SettingPath(rel)));
    }
    Status Result() { return std::move(first_); }

private:
    void Note(std::string_view rel, std::string_view what, const Status& st) {
        if (st) return;
        const std::string text =
            fmt::format("config \"{}\": cannot be {}: {}", rel, what, st.message());
        Log(text);
        if (first_) first_ = Status::Error(st.code(), text);
    }
    Status first_;
};

template <class R>
void SaveFields(SaveRun& run, const R& rec, std::string_view section) {
    for (const FieldDesc<R>& f : RecordFields<R>::list) {
        if (!f.key || (f.flags & (fields::kRejectCause | fields::kLoadOnly))) continue;
        const std::string rel = std::string(section) + f.key;
        std::visit([&](auto m) {
            using M = decltype(m);
            if constexpr (std::is_same_v<M, bool R::*>) {
                run.Write(rel, rec.*m ? "1" : "0");
            } else if constexpr (std::is_same_v<M, int32_t R::*> || std::is_same_v<M, uint16_t R::*>) {
                run.Write(rel, std::to_string(rec.*m));
            } else if constexpr (std::is_same_v<M, std::string R::*>) {
                run.Write(rel, rec.*m, (f.flags & fields::kSecret) != 0);
            } else if constexpr (std::is_same_v<M, double R::*>) {
                run.Write(rel, FormatTime(rec.*m));
            }
        }, f.member);
    }
}

// What InOneTransaction does when the transaction cannot start on a writable store (another
// program held it past the store's wait).
enum class WhenHeld {
    Fail,         // a save: nothing written, the store's error as its result
    RunDirectly,  // the load: the settings are read all the same
};

// Runs body inside one transaction of the machine store: a section's keys cost one commit
// instead of one each, and a saver that fails part-way leaves its section as it was. A store
// open read-only runs body directly, so every failing key is still reported, each at once.
// A held store is not written key by key: each key would wait for it again, and the keys
// written once it is free would leave the section half saved.
Status InOneTransaction(const std::function<Status()>& body, WhenHeld whenHeld) {
    auto store = Registry::instance().store(RegRoot::LocalMachine);
    bool ran = false;
    Status inner;
    Status st = store->transaction([&](platform::RegistryStore&) {
        ran = true;
        inner = body();
        return Status(inner);
    });
    if (ran) return inner ? std::move(st) : std::move(inner);
    if (store->readOnly() || whenHeld == WhenHeld::RunDirectly) return body();
    Log(fmt::format("config: the machine store cannot be written: {}", st.message()));
    return st;
}

// A saver: its writes as one transaction, the first failure as its result.
Status Save(const std::function<void(SaveRun&)>& writes) {
    Status st = InOneTransaction([&] {
        SaveRun run;
        writes(run);
        return run.Result();
    }, WhenHeld::Fail);
    if (!st) Log("config: the section was not saved");
    return st;
}

// ---- Sections ----------------------------------------------------------------------------

std::string NumberSection(int k) { return fmt::format("msn{}\\", k); }
std::string ControllerSection(int k) { return fmt::format("controller{}\\", k); }
std::string WindowSection(int i) { return fmt::format("protwindow{}\\", i); }

int32_t ReadCount(std::string_view rel, std::string_view def, int32_t max) {
    const int32_t n = ReadNumber(rel, def);
    if (n > max) Log(fmt::format("config \"{}\": {} is more than {}, {} are used", rel, n, max, max));
    return std::clamp(n, 0, max);
}

// The reject causes other than the default one, with their keys.
struct RejectCause {
    int32_t AllgEinstellRec::*member;
    const char* key;
};
constexpr RejectCause kRejectCauses[] = {
    {&AllgEinstellRec::reject_inactive, "reject\\inactive"},
    {&AllgEinstellRec::WrongNumRej, "reject\\WrongNumRej"},
    {&AllgEinstellRec::TooManyRej, "reject\\TooManyRej"},
    {&AllgEinstellRec::ASRTTSNumRej, "reject\\ASRTTSNumRej"},
    {&AllgEinstellRec::ASRTTSErrRej, "reject\\ASRTTSErrRej"},
    {&AllgEinstellRec::ExclusiveRej, "reject\\ExclusiveRej"},
    {&AllgEinstellRec::OtherRej, "reject\\OtherRej"},
};

void LoadRejectCauses(AllgEinstellRec& g) {
    g.reject_default = ReadNumber("reject\\default", "3");
    if (!IsValidRejectCause(g.reject_default)) g.reject_default = 3;
    const std::string def = std::to_string(g.reject_default);
    for (const RejectCause& c : kRejectCauses) {
        const int32_t v = ReadNumber(c.key, def);
        g.*c.member = IsValidRejectCause(v) ? v : g.reject_default;
    }
}

void LoadNumberEntry(ProjektEinstellRec& e, int k, TDateTime today) {
    LoadFields(e, NumberSection(k));
    e.name = ProjectNameOf(e.project);
    e.cycle_starttime += today;
}

void LoadSettings(tServiceConfig& cfg, const platform::Clock& clock) {
    cfg.DataPath = ReadText("path", "", kDataPathLength, false);

    cfg.NumberCount = ReadCount("msns", "0", kMaxNumbers);
    const auto today = static_cast<TDateTime>(runtime::DatePart(runtime::LocalNow(clock)));
    for (int k = 1; k <= cfg.NumberCount; ++k) LoadNumberEntry(cfg.NumberTable[k - 1], k, today);

    cfg.ControllerCount = ReadCount("controllers", "1", kMaxControllers);
    for (int k = 1; k <= cfg.ControllerCount; ++k)
        LoadFields(cfg.ControllerTable[k - 1], ControllerSection(k));

    LoadFields(cfg.General, "");
    cfg.General.WatchdogRunning = false;
    LoadRejectCauses(cfg.General);

    // The folder in use, so that TAVRIX_DATA's folder holds the call logs too.
    const std::string data = DataFolderInUse(cfg.DataPath);
    LoadFields(cfg.CallLog, "protocol\\", [&](std::string_view) { return data + "commisc"; });

    LoadFields(cfg.Ddi, "ddi\\");
    if (cfg.Ddi.dditimeout < 1) cfg.Ddi.dditimeout = 5;

    LoadFields(cfg.Debug, "");

    cfg.LogWindowCount = ReadCount("protwindowcount", "2", kMaxLines);
    for (int i = 0; i < cfg.LogWindowCount; ++i) {
        LoadFields(cfg.LogWindows[i], WindowSection(i),
                   [i](std::string_view) { return std::to_string(110 + 2 * i); });
    }
    LoadFields(cfg.AdminWindow, "");

    LoadFields(cfg.Bus, "n4h\\");
    LoadFields(cfg.Ip, "ip\\");
    LoadFields(cfg.Popup, "popup\\");
    cfg.Popup.PopupAvailable = true;
}

}  // namespace

namespace {

// What the elements read of the block.
class tConfigElementSettings : public kit::tElementSettings {
public:
    explicit tConfigElementSettings(const tServiceConfig& cfg) : cfg_(cfg) {}
    bool LogSmtp() const override { return cfg_.Ip.logsmtp; }
    bool LogPop3() const override { return cfg_.Ip.logpop3; }
    bool LogFtp() const override { return cfg_.Ip.logftp; }
    bool LogHttp() const override { return cfg_.Ip.loghttp; }
    bool ReplaceCrLf() const override { return cfg_.Ip.replacecrlf; }
    std::string DataPath() const override { return cfg_.DataPath; }
    uint16_t BusModuleAddress() const override { return cfg_.Bus.moduleaddress; }
    uint16_t BusObjectAddress() const override { return cfg_.Bus.objectaddress; }

private:
    const tServiceConfig& cfg_;
};

}  // namespace

tServiceConfig& ServiceConfig() {
    static tServiceConfig config;
    // Until the block is first used the elements see the defaults an unread block has.
    static const tConfigElementSettings settings(config);
    [[maybe_unused]] static const bool installed = (kit::InstallSettings(&settings), true);
    return config;
}

std::string DataFolderInUse(const std::string& stored) {
    const std::string env = platform::pathFromEnvironment("TAVRIX_DATA");
    std::string path = !env.empty() ? env : stored;
    if (path.empty() || path.back() == '/' || path.back() == '\\') return path;
    // "C:\x", "\\x" or a relative "x\y" is a stored Windows path; "/x" or a bare name is native.
    const bool windows = path.find('\\') != std::string::npos || (path.size() >= 2 && path[1] == ':');
    path.push_back(windows ? '\\' : '/');
    return path;
}

bool IsValidRejectCause(int32_t cause) {
    return (cause >= 1 && cause <= 8) || (cause >= 0x3400 && cause <= 0x34FF);
}

void LoadServiceConfig(tServiceConfig& cfg, const platform::Clock& clock) {
    const Status st = InOneTransaction([&] {
        LoadSettings(cfg, clock);
        return Status::Ok();
    }, WhenHeld::RunDirectly);
    if (!st) Log(fmt::format("config: the defaults could not be stored: {}", st.message()));
}

Status SaveNumberTable(const tServiceConfig& cfg) {
    return Save([&](SaveRun& run) {
        const int32_t count = std::clamp(cfg.NumberCount, 0, kMaxNumbers);
        run.Write("msns", std::to_string(count));
        for (int k = 1; k <= count; ++k) SaveFields(run, cfg.NumberTable[k - 1], NumberSection(k));
    });
}

Status SaveControllers(const tServiceConfig& cfg) {
    return Save([&](SaveRun& run) {
        const int32_t count = std::clamp(cfg.ControllerCount, 0, kMaxControllers);
        run.Write("controllers", std::to_string(count));
        for (int k = 1; k <= count; ++k)
            SaveFields(run, cfg.ControllerTable[k - 1], ControllerSection(k));
    });
}

Status SaveGeneralSettings(const tServiceConfig& cfg) {
    return Save([&](SaveRun& run) {
        const AllgEinstellRec& g = cfg.General;
        SaveFields(run, g, "");
        run.Write("reject\\default", std::to_string(g.reject_default));
        for (const RejectCause& c : kRejectCauses) {
            if (g.*c.member == g.reject_default)
                run.Delete(c.key);
            else
                run.Write(c.key, std::to_string(g.*c.member));
        }
    });
}

Status SaveProtocolSettings(const tServiceConfig& cfg) {
    return Save([&](SaveRun& run) { SaveFields(run, cfg.CallLog, "protocol\\"); });
}

Status SaveDDISettings(const tServiceConfig& cfg) {
    return Save([&](SaveRun& run) { SaveFields(run, cfg.Ddi, "ddi\\"); });
}

Status SaveDebugSettings(const tServiceConfig& cfg) {
    return Save([&](SaveRun& run) { SaveFields(run, cfg.Debug, ""); });
}

// The count written is the number of lines: the administration program keeps one log window
// per line, whatever was loaded.
Status SaveWindowSettings(const tServiceConfig& cfg) {
    return Save([&](SaveRun& run) {
        const int32_t count = std::clamp(cfg.LineCount, 0, kMaxLines);
        run.Write("protwindowcount", std::to_string(count));
        for (int i = 0; i < count; ++i) SaveFields(run, cfg.LogWindows[i], WindowSection(i));
        SaveFields(run, cfg.AdminWindow, "");
    });
}

Status SaveN4HSettings(const tServiceConfig& cfg) {
    return Save([&](SaveRun& run) { SaveFields(run, cfg.Bus, "n4h\\"); });
}

Status SaveIPSettings(const tServiceConfig& cfg) {
    return Save([&](SaveRun& run) { SaveFields(run, cfg.Ip, "ip\\"); });
}

Status SavePopupSettings(const tServiceConfig& cfg) {
    return Save([&](SaveRun& run) { SaveFields(run, cfg.Popup, "popup\\"); });
}

namespace {

// The places of the saves: taken counts those handed out, written those finished.
struct tSaveOrder {
    std::mutex lock;
    std::condition_variable turn;
    uint64_t taken = 0, written = 0;
};

tSaveOrder& SaveOrder() {
    static tSaveOrder order;
    return order;
}

}  // namespace

tSettingsSave::tSettingsSave(Saver saver, const tServiceConfig& cfg)
    : saver_(saver), copy_(std::make_unique<const tServiceConfig>(cfg)) {
    tSaveOrder& o = SaveOrder();
    const std::lock_guard l(o.lock);
    place_ = o.taken++;
}

tSettingsSave::~tSettingsSave() {
    if (done_) return;
    WaitForTurn();
    GiveUpTurn();
}

Status tSettingsSave::Write() {
    if (done_) return Status::Error(-1, "config: the save was written already");
    WaitForTurn();
    Status st = saver_(*copy_);
    GiveUpTurn();
    return st;
}

void tSettingsSave::WaitForTurn() const {
    tSaveOrder& o = SaveOrder();
    std::unique_lock l(o.lock);
    o.turn.wait(l, [&] { return o.written == place_; });
}

void tSettingsSave::GiveUpTurn() {
    done_ = true;
    tSaveOrder& o = SaveOrder();
    {
        const std::lock_guard l(o.lock);
        ++o.written;
    }
    o.turn.notify_all();
}

}  // namespace tavrix::service
