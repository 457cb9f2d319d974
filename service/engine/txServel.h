#pragma once
// TTavrixService owns the whole running state: configured numbers, the lines (one per usable
// B channel), the message loop that serialises library events and element steps, the
// once-a-second tick, the language file and the system-message list.
//
// Threads: everything runs on the engine thread (the thread that runs the loop), except
// SystemMessage, NextPingSequence and the SQL locks, which any thread may call, and
// StartActiveProject, DisconnectLine and SendLineEvent, which carry themselves over to the
// engine thread when called elsewhere. Other threads hand work over with
// Loop().InvokeOnEngine or post messages.
#include <array>
#include <atomic>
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

#include "COLanguage.h"
#include "EngineLoop.h"
#include "RunningLog.h"
#include "TDateTime.h"
#include "Tcoll.h"
#include "tavrix/platform/Clock.h"
#include "tavrix/platform/SignalSound.h"
#include "tavrix/platform/Sync.h"
#include "txElementService.h"
#include "txLine.h"
#include "txLineEngine.h"
#include "txProjekt.h"
#include "txProjektNummer.h"
#include "txServelServices.h"
#include "txServelSettings.h"
#include "txServelWatch.h"

namespace tavrix::service {


// The SQL server kinds, by index; each name is also its value in the registry key below.
inline constexpr int kSqlKindCount = 12;
inline constexpr std::array<const char*, kSqlKindCount> kSqlKindNames = {
    "stSQLBase", "stOracle",   "stSQLServer", "stSybase",  "stDB2",        "stInformix",
    "stODBC",    "stInterbase", "stFirebird", "stMySQL",   "stPostgreSQL", "stOLEDB"};
inline constexpr const char* kSqlLockKey = "Software\\Morvane\\TavrixServer\\SQL";
// One lock per kind that needs one; an empty entry: the kind works without.
using tSqlLockTable = std::array<std::unique_ptr<platform::Semaphore>, kSqlKindCount>;
// The table as the machine store gives it (the key is created when missing).
tSqlLockTable ReadSqlLockTable();

// Loads the projects of one number entry. False with ErrorText when it cannot; may throw.
class tProjectLoader {
public:
    virtual ~tProjectLoader() = default;
    virtual bool Load(tRufnummerObj& entry, tProjectServices& services, std::string& ErrorText) {
        return entry.LoadProjects(services, ErrorText);
    }
};

// "TAVRIXMSG" kind by which the installer of the speech contexts hands its result to the engine.
inline constexpr uintptr_t kContextsOpenedKind = 101;
// "TAVRIXMSG" kind by which the reader of a reload hands the projects it read to the engine.
inline constexpr uintptr_t kProjectsReadKind = 102;
// "TAVRIXMSG" kind by which the installer of the text-to-speech engines hands its result over.
inline constexpr uintptr_t kTtsInstalledKind = 103;

class TTavrixService;
// The single engine of the process (nullptr when none exists).
TTavrixService* Engine();

// Joins a helper thread of the engine whose last act was to post its result: on the engine it
// waits only for the thread's return.
void JoinPostedThread(std::thread& thread);

// The table layer's name and version, as the system information shows it.
std::string DatabaseLayerText();

// The engine is also what the elements ask of the service (kit::tElementService) and what the
// lines ask of it (tLineEngine, which holds the state they share).
class TTavrixService : public kit::tElementService, public tLineEngine {
public:
    using LineFactory =
        std::function<std::unique_ptr<tLine>(int32_t lineIndex, const platform::Clock&)>;

    // What the program (or a test) gives the engine: the TCP command server, the bus binding and
    // the other services. Unset: do-nothing versions of them.
    struct tOptions {
        bool RunningAsService = false;
        tAdminCallback* Admin = nullptr;
        tTcpServerFactory* Tcp = nullptr;
        tHomeBus* Bus = nullptr;
        // Makes the engine's own bus when Bus is unset (the binding needs the engine it serves).
        std::function<std::unique_ptr<tHomeBus>(TTavrixService&)> MakeBus;
        tSpeechServices* Speech = nullptr;
        tDatabaseServices* Databases = nullptr;
        tProjectLoader* Loader = nullptr;
        // The computer's own speaker (ring signal); none = the "signal_player" setting.
        platform::SignalSound* Signal = nullptr;
        LineFactory MakeLine;
        // Service mode: "TAVRIX_SHUTDOWN" arrived; the program ends the loop and frees the engine.
        std::function<void()> OnShutdown;
        // Settings already read (tests); otherwise the registry store is read.
        const tEngineSettings* Settings = nullptr;
    };

    // Builds the engine on the calling thread, which must be the loop's thread.
    TTavrixService(runtime::EngineLoop& loop, const platform::Clock& clock, tOptions options);
    ~TTavrixService() override;
    TTavrixService(const TTavrixService&) = delete;
    TTavrixService& operator=(const TTavrixService&) = delete;

    // The loop's handlers.
    void ServiceWindowProc(const runtime::Message& m);
    void CycleTimer();

    bool StopEngine();
    bool StopFinished() override;
    bool GiveUpNow(tLine& line, const std::string& when) override;
    // Posts "TAVRIX_SHUTDOWN" the first time only; the lines call it when StopFinished says so.
    void PostShutdownOnce() override;
    void EnableLines(bool Enable);
    // Loads every number's projects here and now: the start's load, before any line listens.
    void ReloadProjects();
    // A reload an operator or another program asks for ("TAVRIXMSG" kind 1, "reload"): the
    // projects are read and parsed on a thread of their own while the lines go on answering,
    // and the engine takes them over when the reader's message (kProjectsReadKind) comes, calls
    // that run keeping their copies. A request while one reads is served once it is in.
    // Returns the number of the read that serves it, for WaitForReload.
    uint64_t RequestReload();
    // From another thread: waits until the read numbered read was taken over (or the reads
    // ended with the service), at most bound; false when the bound passed.
    bool WaitForReload(uint64_t read, std::chrono::milliseconds bound);
    bool ProjectsReading = false;  // a reload's reader runs; its result is not in yet
    void SystemMessage(const std::string& Text) override;  // any thread
    // A line identifier is a line number from 1, or a call's QX_Handle (above 0xFFFF, every
    // negative value included), which must be the line's current call. From another thread,
    // -25 when the engine did not take the request within its wait.
    // An event for a line (ids match ignoring case): -1 no such line, -3 no running project,
    // -2 another call's handle, else the line's result (0, -8 no such event element, -9 queued).
    int32_t SendLineEvent(int32_t lineId, const std::string& name, int32_t value,
                          const std::string& text, const std::string& text2,
                          const std::string& text3, int32_t remoteId) override;

    tLine* LineByHandle(int32_t handle) const;
    tLine* LineByNumber(uint32_t number) const override;  // from 1; nullptr outside the list

    // The session new calls take; a running call keeps the one it took.
    std::shared_ptr<tDbSession> CurrentDbSession() const override { return DbSession; }
    // A new session with one connection per database the loaded projects' table elements
    // name; the previous session lives on for the calls that hold it.
    void SetupDatabaseSession();
    void OpenProjectDatabase(const std::string& alias, const runtime::tFileRef& table,
                             const tProjektObj& project);

    // ---- Services any thread may use ----
    // 1, 2, ... 0xFFFF, 0, 1, ...
    uint16_t NextPingSequence() override;
    // Serialise connections of one SQL server kind (index into kSqlKindNames). False when the
    // index is outside 0..11 or the kind needs no serialisation: nothing was locked.
    bool LockSqlConnection(int32_t Index) override;
    bool UnlockSqlConnection(int32_t Index) override;

    // ---- Speech (engine thread) ----
    // Gathers the contexts of the word elements of every loaded project and installs them.
    void CollectSpeechContexts();
    // Installs the collected contexts in the library when they changed or the last try
    // failed, unless a busy line's projects use recognition; the end of every call retries.
    // The library opens them on a thread of their own (it reopens every recogniser, which can
    // take seconds); the result comes back as "TAVRIXMSG" kind kContextsOpenedKind, and a request
    // while one runs is served once it is in.
    void InstallSpeechContexts() override;
    // Work on the recogniser's library and database (an operator's installation of a context),
    // run by the installer of the contexts before its next installation, never beside one.
    void QueueRecogniserWork(std::function<void()> work);
    // Adds the model files found and installs the text-to-speech engines in the library, on a
    // thread of its own (kTtsInstalledKind); a request while one runs is served once it is in.
    void InstallTtsEngines();

    // The library, CAPI, database and system versions for the administration program.
    void FillCapiSystemInfo();

    runtime::EngineLoop& Loop() { return loop_; }
    const tEngineSettings& Settings() const override { return settings_; }
    tAdminCallback& Admin() override { return *options_.Admin; }
    // Listening mask of idle lines.
    uint32_t ListenMask() const override;
    // Starts the first active entry with this id on the highest free line: its QX_Handle; -25
    // stopping, -13 no such entry, -7 no line took it, or the first other refusal of a line.
    // A caller off the engine gets the outcome once the project's tables and libraries are
    // opened; one on the engine gets the handle at once, and a start that then fails ends its line.
    int32_t StartActiveProject(int32_t numberIndex, const tActiveStartRequest& request) override;
    // The same on the engine thread; *answer, when given, gets the outcome still to come (empty
    // when the result is final), for the caller to wait for off the engine.
    int32_t StartActiveProjectHere(int32_t projectId, const tActiveStartRequest& request,
                                   std::shared_ptr<tActiveStartAnswer>* answer = nullptr);
    // Busy lines (not idle) whose number entry is entry, not counting except.
    int32_t CountEntryInstances(const tRufnummerObj* entry,
                                const tLine* except = nullptr) const override;
    // Busy lines whose QX_ProjectId is projectId.
    int32_t CountProjectInstances(int32_t projectId) const;
    // Releases the call of a line identifier: -1, -3, -2 as for SendLineEvent, else 0.
    int32_t DisconnectLine(int32_t lineNumber) override;
    // The bus connection (Report: failures become system messages) and its routing table.
    void OpenHomeBus(bool Report);
    void RebuildBusRouting();
    tHomeBus& Bus() override { return *options_.Bus; }
    const platform::Clock& Clock() const override { return clock_; }

    // ---- What the elements ask of the service (txServelElements.cpp) ----
    int32_t NumberOfLines() const override;
    void StatusPanelAusgabe(int32_t index, const std::string& text) override;
    void ProjektPanelAusgabe(int32_t line, const std::string& text) override;
    bool DdiOn() const override;
    int32_t OtherRejectCause() const override;
    int32_t ThreadPrioritySetting() const override;
    int32_t MaxProjectDepth() const override;
    bool BusEnabled() const override;
    bool PopupEnabled() const override;
    std::string DataDirectory() const override;
    std::string NativeDataDirectory() const override;
    platform::Status MapPath(std::string_view stored, std::string& native) const override;
    tPathMapping PathMappingCopy() const override;
    platform::Status PlaySignal(const std::string& path) override;
    std::vector<std::string> InstalledSpeechContexts() const override;
    std::vector<std::string> TtsModels() const override;
    kit::tElementBus* ElementBus() override;
    void WalkPopUpClients(const std::function<void(kit::tPopUpClient&)>& fn) override;

    // ---- For the remote administration (engine thread) ----
    // The engine's view of the settings, changed when a record is replaced.
    tEngineSettings& EditSettings() { return settings_; }
    // An operator's load of one number in three steps, so that its parse never holds the
    // engine: the reader prepared here (engine thread), its settings as they will be;
    struct tProjectRead;
    std::shared_ptr<tProjectRead> PrepareNumberRead(const ProjektEinstellRec& settings);
    // the parse on the caller's thread, never the engine's (false with the loader's text, no
    // system message);
    bool ReadPreparedNumber(tProjectRead& job, std::string& ErrorText);
    // what it read handed to the entry on the engine thread, as a reload's hand-over does.
    bool TakeNumberRead(tProjectRead& job, tRufnummerObj& entry);
    // Creates or frees the TCP command server after the pop-up settings changed.
    void UpdateTcpServer();
    tSpeechServices& Speech() { return *options_.Speech; }
    platform::SignalSound& Signal() override { return *options_.Signal; }
    std::string Text(int index) const override { return Language.Text(index); }

    // ---- State (besides what it shares with the lines) ----
    bool Stopping = false;
    int32_t StopCountdown = 0;
    uint16_t Countdown = 0;
    bool WaitingForDriver() const { return driverRetry_.Known; }
    // Lines of controller `index` (from 0) that cannot take calls because their CAPI application
    // is gone and not yet registered again, or because the driver has not answered since the
    // start (then every line the settings give the controller).
    int32_t LinesNotListening(size_t index) const;
    std::vector<std::string> InstalledContexts;
    std::vector<std::string> CollectedContexts;  // sorted ignoring case, no duplicates
    bool ContextsChanged = false;
    std::vector<std::string> TtsModelFiles;  // native paths; only grows
    // One lock per SQL server kind that needs one (empty: none); made with the lines.
    tSqlLockTable SqlLocks;
    std::mutex PingLock;
    uint16_t PingSequence = 0;  // under PingLock
    std::unique_ptr<tTcpServer> TcpServer;
    std::shared_ptr<tDbSession> DbSession;
    runtime::TDateTime StartedLocal = 0;  // ProgramStart in local time
    int32_t MonitoredLine = -1;
    runtime::TAnyLanguage Language;
    const bool RunningAsService;

    // Kept where the administration interface reads them.
    bool Initialized = false;
    bool WatchdogPresent = false;
    bool WatchdogStarted = false;
    bool AcceptDataCalls = false;
    bool ControllersChanged = false;
    int32_t BindStatus = 0;
    int32_t LineCount = 0;
    std::string DataPathNative;  // the folder itself, trailing '/'
    std::atomic<bool> ShutdownHandled{false};

private:
    // System messages' running-log lines: a peer can cause them without end.
    runtime::tRunningLogRate systemMessageLog_{"system messages", 30, std::chrono::minutes(1)};

    void CreateSteps();
    void CreateServiceWindow();
    void PublishState();
    void LoadLanguage();
    void SetDataDirectory();
    void CheckCommonFolders();
    void CreateNumbers();
    // false when the library or its driver does not answer; report: the system message of
    // a failed start.
    bool BindLibrary(bool report);
    void BoundSteps();
    // A service started before its CAPI driver binds again, 1 s after the start and then with
    // a pause that doubles up to 60 s; the lines it could not create wait for it
    // (txServelRegister.cpp).
    void WaitForDriver();
    void BindAgain();
    void FitControllers();
    void InitLibrary();
    void CreateLines();
    void DefaultLogWindows();
    void StartTcpServer();
    void CreateSqlLocks();
    void FillDatabaseVersions();
    std::shared_ptr<tProjectRead> NewProjectRead() const;
    void StartProjectRead();
    // The reader's result, on the engine thread: what the running calls share taken over from
    // the reader's own lists, each number's projects swapped, the contexts collected again.
    void FinishProjectRead();
    void AdoptGlobalVariables(tProjectRead& job);
    void AdoptServerLibraries(tProjectRead& job);
    void StopProjectRead();
    // The loader's answer for one entry, on any thread; a format error the loader has reported
    // already is not repeated.
    bool ReadNumber(tRufnummerObj& entry, tProjectServices& services);
    bool LoadWith(tRufnummerObj& entry, tProjectServices& services, std::string& error);
    void NumberLoaded(tRufnummerObj& entry, bool ok);
    // What follows every load of the projects: contexts, text-to-speech engines, table session.
    void ProjectsLoaded();
    std::thread projectReader_;
    std::shared_ptr<tProjectRead> readJob_;
    bool readAgain_ = false;
    uint64_t readsStarted_ = 0;  // engine only
    void ReadTakenOver(uint64_t read);
    std::mutex readsLock_;
    std::condition_variable readsChanged_;
    uint64_t readsTakenOver_ = 0;  // under readsLock_
    struct tContextInstall;
    // open: the collected contexts are opened after the queued work.
    void StartContextInstall(bool open = true);
    // The installer's result, on the engine thread: the state taken over, the lines that wait
    // for the contexts let go on.
    void FinishContextInstall();
    void ApplyContextInstall(const tContextInstall& job);
    std::thread contextInstaller_;
    std::shared_ptr<tContextInstall> contextJob_;
    bool installAgain_ = false;
    std::vector<std::function<void()>> recogniserWork_;
    // The text-to-speech engines are installed on a thread of their own too: the folders'
    // walk and the library's installation. The result comes back as kTtsInstalledKind.
    struct tTtsInstall;
    void StartTtsInstall();
    void FinishTtsInstall();
    std::vector<std::string> TtsModelFolders() const;
    std::thread ttsInstaller_;
    std::shared_ptr<tTtsInstall> ttsJob_;
    bool ttsAgain_ = false;
    void StatusOnEveryLine(const std::string& text);
    void WatchNumber(tRufnummerObj& entry);
    bool LoadNumber(tRufnummerObj& entry);
    void ProjectMessage(const std::string& text);  // what the loader and elements report
    void CyclicStarts();
    bool StartOnHighestFreeLine(tRufnummerObj& entry, const tActiveStartRequest& request);
    void TickLines(int& progress);
    // Lines whose CAPI application is gone register again, 1 s after the loss and then with a
    // pause that doubles up to 60 s (txServelRegister.cpp).
    void RegisterLostLines();
    void TickBus();
    void ReportMessageError(std::string_view where, std::string_view what);
    std::string NativePath(const std::string& stored) const;
    runtime::TDateTime Now() const;
    // Once, before the lines first take calls: the extended logs of calls the last run of the
    // service did not end.
    void RecoverExtendedLogs();
    bool extLogsRecovered_ = false;
    // Seconds a stop waits for busy lines before it gives up those still waiting: far inside
    // the unit's stop time.
    static constexpr int kStopGiveUpSeconds = 30;
    int stopSeconds_ = 0;
    void GiveUpStuckLines();
    // Lines still busy "maxsecondsafterhangup" seconds after their call ended, and lines kept at
    // the bound on threads left behind.
    void GiveUpLinesAfterTheirCall();
    // Ends the call of line i (from 0) whatever its element waits on; when: the running log's
    // words for the occasion. Outside a stop, a line whose thread would pass its kind's bound on
    // threads left behind is kept instead (KeptAtBound) and tried again on the next tick.
    void GiveUpLine(int i, const std::string& when, bool stopping = false);
    void ReleaseCallsOf(tLine& line);

    runtime::EngineLoop& loop_;
    const platform::Clock& clock_;
    tOptions options_;
    tEngineSettings settings_;
    std::vector<int32_t> usedBChannels_;
    uint32_t sessionGeneration_ = 0;
    std::atomic<bool> shutdownPosted_{false};
    int tickProgress_ = 0;
    uint32_t currentMessage_ = 0;
    struct tRegisterRetry {
        bool Known = false;  // the loss is logged
        int32_t PauseSeconds = 1;
        platform::Clock::SteadyTime Due{};
    };
    std::vector<tRegisterRetry> registerRetries_;  // by line index
    tRegisterRetry driverRetry_;                   // Known: the driver has not answered yet
    uint32_t bindFailure_ = 0;                     // the last failed binding's code
    int32_t configuredControllers_ = 0;            // the count before a failed binding cleared it
    std::string lineDescription_;                  // the application text lines register with

    // The null services.
    tAdminCallback nullAdmin_;
    tTcpServerFactory nullTcp_;
    std::unique_ptr<platform::SignalSound> ownSignal_;
    std::unique_ptr<tHomeBus> ownBus_;
    tSpeechServices nullSpeech_;
    tDatabaseServices nullDatabases_;
    tProjectLoader defaultLoader_;
};

}  // namespace tavrix::service
