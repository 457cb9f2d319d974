#pragma once
// The service's configuration block and its registry storage below
// "SOFTWARE\Morvane\TavrixServer": one key per setting, the value in the key's default string.
//
// LoadServiceConfig fills the block once when the engine is created; the savers write one
// section each after a received record changed it. The block belongs to the engine thread:
// other threads hand their changes over (InvokeOnEngine) and take a tSettingsSave there, which
// they write themselves once the engine's step is over.
//
// The bus password ("n4h\clientpass") lives in the service-only secrets store and is never
// written to a log.
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "tavrix/platform/Clock.h"
#include "tavrix/platform/Status.h"
#include "txServiceRecords.h"

namespace tavrix::service {

inline constexpr int32_t kMaxNumbers = 300;
inline constexpr int32_t kMaxControllers = 32;
inline constexpr int32_t kMaxLines = 240;
inline constexpr size_t kDataPathLength = 200;

struct tServiceConfig {
    int32_t NumberCount = 0;
    std::array<ProjektEinstellRec, kMaxNumbers> NumberTable{};  // entry k = registry "msn"(k+1)
    int32_t ControllerCount = 0;
    std::array<Controller, kMaxControllers> ControllerTable{};  // entry k = "controller"(k+1)
    AllgEinstellRec General;
    ProtRec CallLog;
    DDIRec Ddi;
    std::string DataPath;  // at most 200 characters, with a trailing backslash once filled
    CapiSysInfoRec SysInfo;
    DebugRec Debug;
    int32_t LineCount = 0;  // the engine's number of lines
    std::array<LineRec, kMaxLines> LineInfo{};
    StartUpRec StartUp;
    int32_t LogWindowCount = 0;
    std::array<ProtFormRec, kMaxLines> LogWindows{};
    ServerFormPos AdminWindow;
    N4H Bus;
    IPKonfig Ip;
    PopupKonfig Popup;

    // Engine flags (owned by the engine).
    bool Initialized = false;
    bool AcceptDataCalls = false;
};

// The service's one block.
tServiceConfig& ServiceConfig();

// Fills cfg from the registry; a missing or empty value gets its default, which is written
// back. A value that does not convert (number, time) is logged by key and its default used
// in memory only, so the bad text stays visible in the store. Texts longer than their field
// are cut, with a log line naming the key. clock gives today's date for the cyclic start.
// The defaults written back go to the store as one transaction.
void LoadServiceConfig(tServiceConfig& cfg = ServiceConfig(),
                       const platform::Clock& clock = platform::Clock::real());

// Each saver writes its section of cfg as one store transaction: on a failure the section
// stays as it was and the result names the first key that could not be written (the failure
// is also in the running log). The bus password goes to the secrets store.
platform::Status SaveNumberTable(const tServiceConfig& cfg = ServiceConfig());
platform::Status SaveControllers(const tServiceConfig& cfg = ServiceConfig());
platform::Status SaveGeneralSettings(const tServiceConfig& cfg = ServiceConfig());
platform::Status SaveProtocolSettings(const tServiceConfig& cfg = ServiceConfig());
platform::Status SaveDDISettings(const tServiceConfig& cfg = ServiceConfig());
platform::Status SaveDebugSettings(const tServiceConfig& cfg = ServiceConfig());
platform::Status SaveWindowSettings(const tServiceConfig& cfg = ServiceConfig());
platform::Status SaveN4HSettings(const tServiceConfig& cfg = ServiceConfig());
platform::Status SaveIPSettings(const tServiceConfig& cfg = ServiceConfig());
platform::Status SavePopupSettings(const tServiceConfig& cfg = ServiceConfig());

// One saver's write, taken on the engine thread and done by the thread that asked for it:
// another program may hold the store's write lock for its whole busy time-out, and the engine
// must not wait for that. Taking copies the block and gives the save its place; Write waits
// for the saves taken before it, so the store ends as the block was at the last save taken.
class tSettingsSave {
public:
    using Saver = platform::Status (*)(const tServiceConfig&);
    tSettingsSave(Saver saver, const tServiceConfig& cfg);
    tSettingsSave(const tSettingsSave&) = delete;
    tSettingsSave& operator=(const tSettingsSave&) = delete;
    // A save never written still gives its place up; never destroy one on the engine thread.
    ~tSettingsSave();
    // Off the engine thread: the saver's outcome.
    [[nodiscard]] platform::Status Write();

private:
    void WaitForTurn() const;
    void GiveUpTurn();
    Saver saver_;
    std::unique_ptr<const tServiceConfig> copy_;
    uint64_t place_;
    bool done_ = false;
};

// The data folder the service runs on: TAVRIX_DATA over the stored "path", ending in a
// separator (a native folder gets "/", a stored Windows-form one "\"). Empty when both are.
std::string DataFolderInUse(const std::string& stored);

// Reject causes of CONNECT_RESP: 1 to 8 or 0x3400 to 0x34FF.
bool IsValidRejectCause(int32_t cause);

}  // namespace tavrix::service
