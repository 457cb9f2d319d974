#pragma once
// The service program: run modes, the systemd hand-shake, the single-instance lock, the
// journal events, the unit file and the socket through which other programs post messages.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "EngineLoop.h"
#include "tavrix/platform/Registry.h"
#include "tavrix/platform/Status.h"
#include "txServiceConfig.h"

namespace tavrix::service {

enum class tRunMode {
    Install,      // write the unit file, no engine
    Uninstall,    // remove the unit file, no engine
    ComServer,    // REGSERVER / UNREGSERVER: nothing to register here
    Service,      // under systemd: SIGTERM stops, TAVRIX_SHUTDOWN frees the engine
    Application,  // foreground on the terminal: SIGINT or SIGTERM ends the loop
};

// args without the program name. RunAsService is read (through the function) only when neither
// INSTALL nor UNINSTALL is given; nullopt = the value is missing.
tRunMode SelectRunMode(const std::vector<std::string>& args,
                       const std::function<std::optional<bool>()>& readRunAsService,
                       bool underSystemd);

// The stored "RunAsService" value: a number, or the text "0" or "1" (what a plain `tavrix-reg set`
// writes). Any other text or type leaves `error` naming the value and the type expected.
std::optional<bool> RunAsServiceSetting(const std::optional<platform::RegValue>& value, std::string& error);

// Event ids of the journal.
inline constexpr uint32_t kEventStartInitiated = 0x60000001;
inline constexpr uint32_t kEventStartCompleted = 0x60000002;
inline constexpr uint32_t kEventShutDown = 0x60000003;
void ReportEvent(uint32_t id);

// The unit file of the service "Tavrix_Service": the service runs as its own user in group
// "tavrix" (a sysusers.d entry creates both), may write only the folders its settings name,
// and reaches the CAPI device through the device's group.
inline constexpr const char* kUnitName = "Tavrix_Service.service";
inline constexpr const char* kSysusersName = "tavrix.conf";
inline constexpr const char* kServiceUser = "tavrix-service";
// The unit's stop time, and the process's own deadline after a stop request, inside it: busy
// lines are given up after 30 s, threads that do not end are left behind, and whatever still
// waits at the deadline does not keep the process.
inline constexpr int kUnitStopSeconds = 90;
// The unit's limit of open files: room for every line's files and connections at the largest
// line count, beside the descriptors kept in reserve (systemd's own soft limit is 1,024).
inline constexpr int kUnitOpenFiles = 4096 + 32 * kMaxLines;
inline constexpr int kStopDeadlineSeconds = 70;
// The exit code of a stop its deadline cut short: the service manager records a failure, not
// a clean stop.
inline constexpr int kStopCutShortExitCode = 1;
static_assert(kStopDeadlineSeconds + 10 <= kUnitStopSeconds, "the process must end before systemd kills it");

// From the first stop request (Arm) the process has its own deadline inside the unit's stop time:
// whatever still waits then (the engine in a step that does not end, a thread that is not given
// back) is left behind, the running log and the journal say the stop was cut short, and the
// process ends with kStopCutShortExitCode. Everything the service writes went out with write(),
// so the files hold it; the kernel closes them and the CAPI applications with the process (end:
// how the process ends instead, for a test).
class tStopDeadline {
public:
    explicit tStopDeadline(std::chrono::seconds after = std::chrono::seconds(kStopDeadlineSeconds),
                           std::function<void()> end = {});
    ~tStopDeadline();
    tStopDeadline(const tStopDeadline&) = delete;
    tStopDeadline& operator=(const tStopDeadline&) = delete;
    void Arm();

private:
    void Watch();
    const std::chrono::seconds after_;
    const std::function<void()> end_;
    std::mutex mu_;
    std::condition_variable cv_;
    bool cancelled_ = false;
    std::thread thread_;
};
struct tUnitSettings {
    std::vector<std::string> WritablePaths;  // native folders, each becomes a ReadWritePaths= line
    std::string DeviceGroup;                 // the group of /dev/capi20; "" = none there
    std::vector<std::string> Environment;    // "NAME=value", each becomes an Environment= line
};
// From the stored settings: the data folder, "ini\folder", "protocol\dir", the drive roots,
// the machine store's folder and /dev/shm; the group that owns /dev/capi20. The service's own
// variables set in this process (stores, data, log and run folders, CAPI library) are passed
// on, so that the service systemd starts reads the settings read here and writes where the
// unit lets it.
tUnitSettings UnitSettingsFromConfiguration();
// The folders and files the unit passes on (ReadWritePaths=, the paths among Environment=) that
// lie in /tmp or /var/tmp: the unit's PrivateTmp=yes gives the service empty ones of its own
// there, so it would never see them. Each once, as the unit names it.
std::vector<std::string> HiddenByPrivateTmp(const tUnitSettings& settings);
std::string UnitFileText(const std::string& executable, const tUnitSettings& settings = {});
std::string SysusersText();
// Writes the unit into unitDir and the sysusers.d entry into sysusersDir.
platform::Status InstallUnit(const std::string& unitDir, const std::string& executable,
                             const tUnitSettings& settings = {}, const std::string& sysusersDir = "");
platform::Status UninstallUnit(const std::string& unitDir, const std::string& sysusersDir = "");

// A secrets store at the place that was the default (from) moves once to its own folder (to);
// the running log says so. Nothing happens when `to` holds a store already.
void MoveOldSecretsStore(const std::string& from, const std::string& to);

// The run directory: env TAVRIX_RUN, else /run/tavrix.
std::string RunDirectory();

// Held for the life of the process: a second service finds it taken.
class tInstanceLock {
public:
    ~tInstanceLock();
    // False when another process holds it (Error empty) or it cannot be made (Error set).
    bool Acquire(const std::string& path, std::string& Error);

private:
    int fd_ = -1;
};

// The datagram socket other programs post to: "reload" or "TAVRIXMSG <kind> [<lParam>]". One
// message at a time is on its way to the engine; the others wait in the socket.
class tMessageSocket {
public:
    // How long the socket waits for the engine to reach a message before it reads the next one.
    static constexpr std::chrono::milliseconds kEngineReachedWithin{1000};

    ~tMessageSocket();
    platform::Status Open(const std::string& path, runtime::EngineLoop& loop);
    void Close();
    // One datagram's text as a message; false when it is not one.
    static bool Parse(const std::string& text, runtime::Message& m);

private:
    void Run();
    void Deliver(const runtime::Message& m);
    int fd_ = -1;
    int wake_ = -1;
    std::string path_;
    runtime::EngineLoop* loop_ = nullptr;
    std::thread thread_;
};

int ServiceProgramMain(int argc, char** argv);

}  // namespace tavrix::service
