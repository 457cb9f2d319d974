#pragma once
// TTavrixService owns the whole running state: configured numbers, the lines (one per usable
// B channel), the message loop that serialises library events and element steps, the
// once-a-second tick, the language file and the system-message list.
//
// Threads: everything runs on the engine thread (the thread that runs the loop), except
// SystemMessage, which any thread may call. Other threads hand work over with
// Loop().InvokeOnEngine or post messages.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <chrono>
#include <string>
#include <vector>

#include "COLanguage.h"
#include "EngineLoop.h"
#include "Tcoll.h"
#include "tavrix/platform/Clock.h"
#include "txLine.h"
#include "txProjekt.h"
#include "txServelServices.h"
#include "txServelSettings.h"
#include "txServelWatch.h"
#include "txProjekt.h"
#include "txProjektNummer.h"

namespace tavrix::service {

// Loads the projects of one number entry. False with ErrorText when it cannot; may throw.
class tProjectLoader {
public:
    virtual ~tProjectLoader() = default;
    virtual bool Load(tRufnummerObj& entry, tProjectServices& services, std::string& ErrorText) {
        return entry.LoadProjects(services, ErrorText);
    }
};

class TTavrixService;
// The single engine of the process (nullptr when none exists).
TTavrixService* Engine();

class TTavrixService {
public:
    using LineFactory =
        std::function<std::unique_ptr<tLine>(int32_t lineIndex, const platform::Clock&)>;

    // What the program (or a test) gives the engine. Null services are used where none is set.
    struct tOptions {
        bool RunningAsService = false;
        tAdminCallback* Admin = nullptr;
        tTcpServerFactory* Tcp = nullptr;
        tHomeBus* Bus = nullptr;
        tSpeechServices* Speech = nullptr;
        tDatabaseServices* Databases = nullptr;
        tProjectLoader* Loader = nullptr;
        LineFactory MakeLine;
        // Service mode: "TAVRIX_SHUTDOWN" arrived; the program ends the loop and frees the engine.
        std::function<void()> OnShutdown;
        // Settings already read (tests); otherwise the registry store is read.
        const tEngineSettings* Settings = nullptr;
    };

    // Builds the engine on the calling thread, which must be the loop's thread.
    TTavrixService(runtime::EngineLoop& loop, const platform::Clock& clock, tOptions options);
    ~TTavrixService();
    TTavrixService(const TTavrixService&) = delete;
    TTavrixService& operator=(const TTavrixService&) = delete;

    // The loop's handlers.
    void ServiceWindowProc(const runtime::Message& m);
    void CycleTimer();

    bool StopEngine();
    bool StopFinished();
    // Posts "TAVRIX_SHUTDOWN" the first time only; the lines call it when StopFinished says so.
    void PostShutdownOnce();
    void EnableLines(bool Enable);
    void ReloadProjects();
    void SystemMessage(const std::string& Text);  // any thread
    // An event for a line (number from 1): -1 no such line, else the line's result.
    int32_t SendLineEvent(int32_t lineNumber, const std::string& name, int32_t value,
                          const std::string& text, const std::string& text2,
                          const std::string& text3, int32_t remoteId);

    tLine* LineByHandle(int32_t handle) const;
    tLine* LineByNumber(uint32_t number) const;  // from 1; nullptr outside the list

    // The session new calls take; a running call keeps the one it took.
    std::shared_ptr<tDbSession> CurrentDbSession() const { return DbSession; }
    void SetupDatabaseSession();

    runtime::EngineLoop& Loop() { return loop_; }
    const tEngineSettings& Settings() const { return settings_; }
    tAdminCallback& Admin() { return *options_.Admin; }
    // Listening mask of idle lines.
    uint32_t ListenMask() const;
    // Starts a number's project on the highest free line: its QX_Handle, or -7 when every line
    // is busy, or the last line's refusal.
    int32_t StartActiveProject(int32_t numberIndex, const tActiveStartRequest& request);
    // Busy lines (not idle) whose number entry is entry, not counting except.
    int32_t CountEntryInstances(const tRufnummerObj* entry, const tLine* except = nullptr) const;
    // Busy lines whose QX_ProjectId is projectId.
    int32_t CountProjectInstances(int32_t projectId) const;
    // Ends the call of a line (number from 1): -1 no such line, -2 idle, else 0.
    int32_t DisconnectLine(int32_t lineNumber);
    const platform::Clock& Clock() const { return clock_; }

    // ---- For the remote administration (engine thread) ----
    // The engine's view of the settings, changed when a record is replaced.
    tEngineSettings& EditSettings() { return settings_; }
    // Loads one number's project; false with the loader's text (no system message).
    bool LoadNumberEntry(tRufnummerObj& entry, std::string& ErrorText);
    // Creates or frees the TCP command server after the pop-up settings changed.
    void UpdateTcpServer();
    tSpeechServices& Speech() { return *options_.Speech; }
    std::string Text(int index) const { return Language.Text(index); }

    // ---- State ----
    bool Stopping = false;
    int32_t StopCountdown = 0;
    uint16_t Countdown = 0;
    runtime::tObjList<tRufnummerObj> Numbers;
    tProjectServices ProjectServices;  // path mapper, server DLLs and global variables of the projects
    runtime::tObjList<tLine> Lines;
    bool LinesEnabled = false;
    int32_t TotalCalls = 0;
    bool TtsInstalled = false;
    std::unique_ptr<tTcpServer> TcpServer;
    std::shared_ptr<tDbSession> DbSession;
    int32_t BusyLines = 0;
    std::chrono::milliseconds TotalOnlineTime{0};
    std::optional<platform::Clock::SystemTime> ProgramStart;
    int32_t MonitoredLine = -1;
    runtime::TAnyLanguage Language;
    const bool RunningAsService;
    std::string ComputerName;

    // Kept where the administration interface reads them.
    bool Initialized = false;
    bool WatchdogPresent = false;
    bool WatchdogStarted = false;
    int32_t FreeAsrSlots = 0;
    int32_t FreeTtsSlots = 0;
    bool AcceptDataCalls = false;
    bool ControllersChanged = false;
    int32_t BindStatus = 0;
    int32_t LineCount = 0;
    std::string DataPath;        // stored form, trailing backslash
    std::string DataPathNative;  // the folder itself, trailing '/'
    int32_t BusState = 0;        // 5 closed, waiting to reopen; 6 closing requested
    int32_t BusReconnect = 0;
    std::atomic<bool> ShutdownHandled{false};

private:
    void CreateSteps();
    void CreateServiceWindow();
    void PublishState();
    void LoadLanguage();
    void SetDataDirectory();
    void CheckCommonFolders();
    void CreateNumbers();
    bool BindLibrary();
    void FitControllers();
    void InitLibrary();
    void CreateLines();
    void StartTcpServer();
    void WatchNumber(tRufnummerObj& entry);
    bool LoadNumber(tRufnummerObj& entry);
    void CyclicStarts();
    bool StartOnHighestFreeLine(tRufnummerObj& entry, const tActiveStartRequest& request);
    void TickLines(int& progress);
    void TickBus();
    void ReportMessageError(std::string_view where, std::string_view what);
    std::string NativePath(const std::string& stored) const;
    runtime::TDateTime Now() const;

    runtime::EngineLoop& loop_;
    const platform::Clock& clock_;
    tOptions options_;
    tEngineSettings settings_;
    std::vector<int32_t> usedBChannels_;
    uint32_t sessionGeneration_ = 0;
    std::atomic<bool> shutdownPosted_{false};
    int tickProgress_ = 0;
    uint32_t currentMessage_ = 0;

    // The null services.
    tAdminCallback nullAdmin_;
    tTcpServerFactory nullTcp_;
    tHomeBus nullBus_;
    tSpeechServices nullSpeech_;
    tDatabaseServices nullDatabases_;
    tProjectLoader defaultLoader_;
};

}  // namespace tavrix::service
