// The engine: construction, the loop's message handler, the one-second cycle, enabling the
// lines, reloading the projects and the two-phase stop.
#include "txServel.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "ProjectFiles.h"
#include "RunningLog.h"
#include "ScriptBudget.h"
#include "StepWatch.h"
#include "ScriptState.h"
#include "TDateTime.h"
#include "TxparseFuncs.h"
#include "moRas.h"
#include "tavrix/platform/BlockingAllowances.h"
#include "tavrix/platform/BlockingExceptions.h"
#include "tavrix/platform/Debug.h"
#include "tavrix/platform/PathMap.h"
#include "tavrix/platform/Registry.h"
#include "txElementProject.h"
#include "txLineCallFiles.h"
#include "txLinePreparation.h"
#include "txRecDef.h"
#include "txServelProcess.h"
#include "txServiceDaten.h"

namespace tavrix::service {

namespace rt = tavrix::runtime;
namespace fs = std::filesystem;

namespace {

std::atomic<TTavrixService*> gEngine{nullptr};

constexpr int kTooFewLanguageLines = 1044;
constexpr const char* kLanguageFile = "TavrixService.lng";
constexpr const char* kCommonFolders[] = {"comdb", "commisc", "comwave", "comsff", "comglobs"};
constexpr int kCommonFolderText = 891;
constexpr uint32_t kListenVoice = 0x40000007;
constexpr uint32_t kListenAlsoData = 0x4000000F;

constexpr int32_t kEngineUnavailable = -25;

bool TryNextLine(int32_t result) { return result == -23 || result == -3 || result == -17; }

// The build number: the last group of the program's version.
std::string BuildNumber() {
    const std::string v = rt::GetExeFileVersion();
    const auto dot = v.rfind('.');
    return dot == std::string::npos ? v : v.substr(dot + 1);
}

}  // namespace

TTavrixService* Engine() { return gEngine.load(); }

void JoinPostedThread(std::thread& thread) {
    if (!thread.joinable()) return;
    const platform::ScopedAllowBlocking allowed(platform::kFinishedThreadJoin);
    thread.join();
}

namespace {

// A step of one line for the engine's watch, named as it starts: the element may be gone when
// it ends.
std::shared_ptr<const std::string> LineStep(const tLine& line) { return line.StepName(); }

// What a message, tick or hand-over is when no line step inside it explains its time.
std::string EngineStepName(std::string_view where, const rt::Message* m) {
    if (m == nullptr) return where == "tick" ? "the engine's tick" : "a request from another thread";
    switch (m->id) {
    case rt::msg::TAVRIXMSG:
        switch (m->wParam) {
        case 1: return "the reload of the projects";
        case 6: return "the collection of the speech contexts";
        case kContextsOpenedKind: return "the speech contexts' installation taken over";
        case kProjectsReadKind: return "the projects a reload read taken over";
        case kTtsInstalledKind: return "the text-to-speech engines' installation taken over";
        case kBusDeliveryKind: return "a delivery of the home-automation bus";
        default: break;
        }
        break;
    case rt::msg::TAVRIX_SHUTDOWN: return "the stop";
    default: break;
    }
    return fmt::format("message {:04X} ({}, {})", m->id, m->wParam, m->lParam);
}

}  // namespace

// ---- Construction -----------------------------------------------------------------------

TTavrixService::TTavrixService(rt::EngineLoop& loop, const platform::Clock& clock,
                               tOptions options)
    : RunningAsService(options.RunningAsService),
      loop_(loop),
      clock_(clock),
      options_(std::move(options)) {
    if (!options_.Admin) options_.Admin = &nullAdmin_;
    if (!options_.Tcp) options_.Tcp = &nullTcp_;
    if (!options_.Bus) {
        ownBus_ = options_.MakeBus ? options_.MakeBus(*this) : std::make_unique<tHomeBus>();
        options_.Bus = ownBus_.get();
    }
    if (!options_.Speech) options_.Speech = &nullSpeech_;
    if (!options_.Databases) options_.Databases = &nullDatabases_;
    if (!options_.Loader) options_.Loader = &defaultLoader_;
    if (!options_.Signal) {
        // Off unless a player program is named (e.g. "aplay -q"): servers rarely have speakers.
        ownSignal_ = platform::makeSignalSound(rt::ReadRegString("\\TavrixServer\\signal_player", ""));
        options_.Signal = ownSignal_.get();
    }
    if (!options_.MakeLine)
        options_.MakeLine = [](int32_t index, const platform::Clock& c) {
            return std::make_unique<tLine>(index, c);
        };
    rt::ScriptStateLock lock;
    // Projects call the script's built-in functions (Ascii, Len, ...); the table is made once.
    rt::BuildFunctionTable();
    CreateSteps();
}

void TTavrixService::CreateSteps() {
    // Held from here on: projects are judged against the folder itself, wherever it is moved.
    const std::string secrets = platform::storePaths().secrets;
    // The same check every opener of the store makes, here first so that the running log tells
    // what it found; nothing is made in a place that is refused.
    std::vector<std::string> repaired;
    const platform::Status guarded = platform::guardSecretsStore(secrets, repaired);
    for (const std::string& line : repaired) rt::RunningLog(line);
    if (!guarded.ok()) {
        rt::RunningLog(guarded.message());
        platform::refuseSecretsStore(guarded);
    } else if (const auto st = platform::makeSecretsFolder(secrets); !st.ok()) {
        rt::RunningLog(st.message());
    }
    platform::holdSecretsStoreFolder();
    rt::RunningLog("Create service");
    rt::RunningLog("SQL: ");
    gEngine.store(this);
    kit::InstallService(this);
    InstallLineEngine(this);
    CreateServiceWindow();
    LinesEnabled = false;
    Initialized = false;

    settings_ = options_.Settings ? *options_.Settings : LoadEngineSettings(clock_);
    SetDataDirectory();
    LoadLanguage();
    ProgramStart = clock_.utcNow();
    StartedLocal = rt::LocalNow(clock_);
    ProjectServices.DataDir = DataPath;
    ProjectServices.SetUpPathMapper(DataPathNative, platform::Registry::instance());
    ProjectServices.Language = &Language;
    ProjectServices.SystemMessage = [this](const std::string& t) { ProjectMessage(t); };
    // Read under the script-state lock the engine holds while it changes the lines.
    rt::SetLinesRunningProvider([this](int32_t id) { return CountProjectInstances(id); });
    CheckCommonFolders();
    CreateNumbers();

    // The HTTP element dials up through the backend the machine's setting names.
    rt::BindRasApi();
    ServiceConfig().Bus.DllVersion = Bus().DllVersion();
    if (settings_.BusEnabled) OpenHomeBus(true);

    if (BindLibrary(true)) {
        BoundSteps();
    } else {
        FillDatabaseVersions();
        WaitForDriver();
    }
    StartTcpServer();
    Initialized = true;
    PublishState();
    rt::RunningLog("Service created");
    loop_.SetTickHandler([this] { CycleTimer(); });
    Countdown = static_cast<uint16_t>(std::max(0, settings_.Countdown));
}

// The loop takes the place of the hidden window: every message, tick and hand-over runs under
// the script-state lock, and what escapes is reported.
void TTavrixService::CreateServiceWindow() {
    loop_.SetDispatchWrapper([](const std::function<void()>& fn) {
        rt::ScriptStateLock lock;
        fn();
    });
    loop_.SetMessageHandler([this](const rt::Message& m) {
        currentMessage_ = m.id;
        ServiceWindowProc(m);
    });
    loop_.SetErrorReporter(
        [this](std::string_view where, std::string_view what) { ReportMessageError(where, what); });
    loop_.SetStepNamer(EngineStepName);
    // Every line waits while the engine waits: a wait in a step is reported where it happens.
    loop_.SetStepsMustNotBlock(true);
    rt::ReportBlockingCallsInRunningLog();
}

// What the administration interface reads from the configuration block.
void TTavrixService::PublishState() {
    tServiceConfig& cfg = ServiceConfig();
    cfg.Initialized = Initialized;
    cfg.AcceptDataCalls = AcceptDataCalls;
    cfg.LineCount = LineCount;
    cfg.StartUp.ControllersChanged = ControllersChanged;
    cfg.StartUp.Started = StartedLocal;
    const size_t n = std::min(settings_.Controllers.size(), cfg.ControllerTable.size());
    std::copy_n(settings_.Controllers.begin(), n, cfg.ControllerTable.begin());
    cfg.SysInfo.ComputerName = ComputerName;
}

// "path" from the settings, env TAVRIX_DATA over it; empty: the current folder, written back.
void TTavrixService::SetDataDirectory() {
    std::string path = DataFolderInUse(settings_.DataPath);
    if (path.empty()) {
        std::error_code ec;
        path = fs::current_path(ec).string() + "/";
        rt::WriteRegString("\\TavrixServer\\path", path);
    }
    DataPath = path;
    rt::SetDataDir(DataPath);
    // A stored "X:\..." opens at the folder configured for its drive.
    platform::PathMapper mapper(fs::current_path().string());
    mapper.loadDriveRoots(platform::Registry::instance());
    std::string native;
    if (!mapper.toNative(DataPath, native).ok()) native = DataPath;
    if (native.empty() || native.back() != '/') native.push_back('/');
    DataPathNative = native;
}

std::string TTavrixService::NativePath(const std::string& stored) const {
    platform::PathMapper mapper(DataPathNative);
    mapper.loadDriveRoots(platform::Registry::instance());
    std::string native;
    if (!mapper.toNative(stored, native).ok()) return {};
    return native;
}

void TTavrixService::LoadLanguage() {
    const std::string name = (DataPathNative + kLanguageFile).substr(0, 220);
    std::string bytes;
    int err = 0;
    if (!rt::ReadProjectFile(name, bytes, err)) {
        SystemMessage(std::string("File not found: ") + kLanguageFile);
        Initialized = true;
        return;
    }
    std::istringstream f(bytes);
    std::vector<std::string> items;
    for (std::string line; rt::ReadTextLine(f, line);) items.push_back(line);
    Language.SetItems(items);
    if (Language.Count() < kTooFewLanguageLines) {
        SystemMessage(std::string("Too few entries in ") + kLanguageFile);
        Initialized = true;
    }
}

void TTavrixService::CheckCommonFolders() {
    for (int i = 0; i < 5; ++i) {
        std::error_code ec;
        if (!fs::is_directory(DataPathNative + kCommonFolders[i], ec))
            SystemMessage(Text(kCommonFolderText + i));
    }
}

void TTavrixService::CreateNumbers() {
    ProjectServices.DataDir = DataPath;
    ProjectServices.SetUpPathMapper(DataPathNative, platform::Registry::instance());
    ProjectServices.Language = &Language;
    ProjectServices.SystemMessage = [this](const std::string& text) { ProjectMessage(text); };
    for (size_t i = 0; i < settings_.Numbers.size(); ++i) {
        auto entry = std::make_unique<tRufnummerObj>(settings_.Numbers[i]);
        ProjektEinstellRec& r = entry->Settings;
        if (r.cycle_delayed) {
            rt::tCyclicFields c{r.cyclic, r.cycle, r.cycle_time, r.cycle_delayed, r.cycle_starttime};
            rt::AdvanceTimerDue(c, clock_);
            r.cycle_starttime = c.cycle_starttime;
        }
        entry->LastCycleStart = 0;
        if (r.active == 0 && r.alsodata) AcceptDataCalls = true;
        Numbers.Add(std::move(entry));
    }
}

// The start-up steps that need the telephony library; run late when the driver was not there.
void TTavrixService::BoundSteps() {
    FillCapiSystemInfo();
    FitControllers();
    InitLibrary();
    // The block outlives an engine in one process: no line state of an earlier one carries over.
    ServiceConfig().LineInfo.fill(LineRec{});
    CreateLines();
    LineCount = Lines.Count();
    DefaultLogWindows();
    CollectSpeechContexts();
    MonitoredLine = -1;
    CreateSqlLocks();
    SetupDatabaseSession();
    rt::ReadRegString("\\ZELO32\\MISC\\ASRDLL", "ASR32313.DLL");
    rt::ReadRegString("\\ZELO32\\MISC\\ASRDB", "ASR1500 - Telephone");
    const std::string tts = rt::ReadRegString("\\ZELO32\\MISC\\TTSDLL", "RSMGR10.DLL");
    if (options_.Speech->ProbeTts(tts)) InstallTtsEngines();
    ComputerName = rt::GetComputerNameStr().substr(0, 80);
}

bool TTavrixService::BindLibrary(bool report) {
    const std::string trace = settings_.Debug ? DataPathNative + "trace.txt" : std::string();
    int32_t status = 0;
    const int32_t result = rt::BindTelephonyLibrary(trace, settings_.TraceMask, status);
    BindStatus = status;
    WatchdogPresent = rt::ZELO32_WATCHDOG2(0) == 0;
    if (status == 0) return true;
    bindFailure_ = static_cast<uint32_t>(result);
    if (!report) return false;
    configuredControllers_ = settings_.ControllerCount;
    settings_.ControllerCount = 0;
    SystemMessage(fmt::format("{}{:04X}", Text(status == 1 ? 11 : 12), static_cast<uint32_t>(result)));
    return false;
}

void TTavrixService::FitControllers() {
    std::vector<int32_t> reported;
    for (int i = 0; i < rt::ControllerList.Count(); ++i)
        reported.push_back(rt::ControllerList[i].BChannels);
    if (rt::ZELO32_VERSION_CAN_RUN("tavrix") != 0) {
        SystemMessage(Text(1212));
        std::fill(reported.begin(), reported.end(), 0);
    }
    const int count = static_cast<int>(reported.size());
    if (count != settings_.ControllerCount) {
        settings_.ControllerCount = count;
        SaveControllerCount(count);
        ControllersChanged = true;
    }
    while (static_cast<int>(settings_.Controllers.size()) < count)
        settings_.Controllers.push_back(
            LoadControllerSetting(static_cast<int>(settings_.Controllers.size())));
    settings_.Controllers.resize(static_cast<size_t>(count));
    usedBChannels_.assign(static_cast<size_t>(count), 0);
    for (int i = 0; i < count; ++i) {
        Controller& ctrl = settings_.Controllers[static_cast<size_t>(i)];
        ctrl.BChannels = reported[static_cast<size_t>(i)];
        ctrl.Functions = rt::ControllerList[i].Functions;
        int32_t& used = ctrl.used_bchannels;
        if (used > reported[static_cast<size_t>(i)]) {
            used = reported[static_cast<size_t>(i)];
            ControllersChanged = true;
        }
        usedBChannels_[static_cast<size_t>(i)] = std::max(0, used);
    }
}

void TTavrixService::InitLibrary() {
    int32_t total = 0;
    for (int32_t n : usedBChannels_) total += n;
    const auto bChannelLimit = [total](int32_t setting) {
        return setting < 0 ? total : std::min(total, setting);
    };
    FreeAsrSlots = bChannelLimit(settings_.UseASR);
    FreeTtsSlots = bChannelLimit(settings_.UseTTS);
    const std::string description = "Tavrix Service/BuildNo:" + BuildNumber();
    rt::ZELO32_INIT(usedBChannels_.data(), static_cast<int32_t>(usedBChannels_.size()), "tavrix",
                    description.c_str(), 0, 0, 0, 0, FreeAsrSlots, 0, FreeTtsSlots);
}

void TTavrixService::CreateLines() {
    const std::string description = "Tavrix Service/BuildNo:" + BuildNumber();
    lineDescription_ = description;
    int32_t index = 0;
    for (size_t c = 0; c < usedBChannels_.size(); ++c) {
        for (int32_t b = 0; b < usedBChannels_[c]; ++b) {
            auto line = options_.MakeLine(index++, clock_);
            line->ControllerPrefix = settings_.Controllers[c].string.substr(0, 8);
            line->SetRecordPosition(static_cast<int32_t>(c), b);
            line->Language = &Language;
            // Registered only once the object is complete: callbacks may come at once.
            const int32_t result = line->CreateLine(
                loop_, rt::ControllerList[static_cast<int>(c)].Number, description);
            line->StatusOutput(result != 0
                                   ? fmt::format("{}: {:04X}", Text(308), static_cast<uint32_t>(result))
                                   : Text(14));
            // A controller that is not there yet may come later: the tick keeps trying.
            line->CapiLost = result != 0;
            Lines.Add(std::move(line));
        }
    }
}

// Lines the stored settings know no log window of get one below the others, hidden.
void TTavrixService::DefaultLogWindows() {
    tServiceConfig& cfg = ServiceConfig();
    const int32_t lines = std::clamp(LineCount, 0, kMaxLines);
    for (int32_t i = std::max(cfg.LogWindowCount, 0); i < lines; ++i)
        cfg.LogWindows[static_cast<size_t>(i)] = ProtFormRec{0, 110 + 10 * i, 500, 100, false};
    cfg.LogWindowCount = lines;
}

void TTavrixService::StartTcpServer() {
    if (!settings_.ActivatePopup && !settings_.ActivateManagement) return;
    TcpServer = options_.Tcp->Start(settings_.PopupPort, "Tavrix III (" + BuildNumber() + ")");
}

void TTavrixService::UpdateTcpServer() {
    const bool wanted = settings_.ActivatePopup || settings_.ActivateManagement;
    if (TcpServer && !wanted) {
        TcpServer->Deactivate();
        TcpServer.reset();
    } else if (!TcpServer && wanted) {
        StartTcpServer();
    }
}

// ---- Destruction ------------------------------------------------------------------------

TTavrixService::~TTavrixService() {
    rt::ScriptStateLock lock;
    rt::RunningLog("Destroy service");
    rt::SetLinesRunningProvider({});
    // Nothing reaches the freed engine: the loop keeps running for nobody.
    loop_.SetTickHandler({});
    loop_.SetMessageHandler({});
    if (TcpServer) TcpServer->Deactivate();
    TcpServer.reset();
    // No bus callback may reach the lines once they go.
    options_.Bus->Unload();
    EnableLines(false);
    {
        std::lock_guard wd(WatchdogLock());
        if (WatchdogStarted) rt::ZELO32_WATCHDOG2(3);
        WatchdogStarted = false;
    }
    DbSession.reset();
    // The installers of the speech contexts and engines call into the library, which goes below.
    if (contextInstaller_.joinable()) contextInstaller_.join();
    if (ttsInstaller_.joinable()) ttsInstaller_.join();
    StopProjectRead();
    // A stop that did not end the calls first still leaves the record of each.
    for (int i = 0; i < Lines.Count(); ++i) Lines[i].WriteRecordOfOpenCall();
    Lines.FreeAll();  // each releases its registration
    Numbers.FreeAll();
    // Memory only: done in the time the projects take to free.
    WaitForFreedBeside();
    // The global variables, call-log records and extended logs of the last calls reach their
    // files before the service ends (a disk that never answers: the stop's deadline ends it).
    rt::WaitForVarFileSaves();
    if (!WaitForCallFiles(std::chrono::milliseconds(0))) {
        rt::RunningLog("stop: waiting for the call logs and extended logs of ended calls to be written");
        (void)WaitForCallFiles();
    }
    ProjectServices.GlobalVarFiles.FreeAll();
    ProjectServices.ServerDlls.FreeAll();
    rt::UnbindTelephonyLibrary();
    rt::SetRasBackend(nullptr);
    platform::releaseSecretsStoreFolder();
    rt::RunningLog("Service destroyed");
    TTavrixService* self = this;
    if (gEngine.compare_exchange_strong(self, nullptr)) {
        kit::InstallService(nullptr);
        InstallLineEngine(nullptr);
    }
}

// ---- Messages ---------------------------------------------------------------------------

tLine* TTavrixService::LineByHandle(int32_t handle) const {
    for (int i = 0; i < Lines.Count(); ++i)
        if (Lines[i].Handle == handle && handle > 0) return const_cast<tLine*>(&Lines[i]);
    return nullptr;
}

tLine* TTavrixService::LineByNumber(uint32_t number) const {
    if (number < 1 || number > static_cast<uint32_t>(Lines.Count())) return nullptr;
    return const_cast<tLine*>(&Lines[static_cast<int>(number - 1)]);
}

void TTavrixService::ServiceWindowProc(const rt::Message& m) {
    switch (m.id) {
    case rt::msg::ZELO32MSG:
        if (tLine* line = LineByHandle(static_cast<int32_t>(m.lParam))) {
            rt::StepScope step(LineStep(*line));
            line->DeliverEvent(m.wParam);
        }
        return;
    case rt::msg::TAVRIX_NEXTELEMENT: {
        const uint32_t number = static_cast<uint32_t>(m.wParam & 0xFFFF);
        tLine* line = LineByNumber(number);
        if (line == nullptr) {
            platform::debugf("engine: NEXTELEMENT for line {} outside 1..{}", number, Lines.Count());
            return;
        }
        rt::StepScope step(LineStep(*line));
        if (line->LineState() != lsIdle) line->ExecuteNextElement(m.lParam);
        return;
    }
    case rt::msg::TAVRIX_SHUTDOWN:
        if (!RunningAsService || ShutdownHandled.exchange(true)) return;
        if (options_.OnShutdown) options_.OnShutdown();
        return;
    case rt::msg::TAVRIXMSG:
        switch (m.wParam) {
        case 1: RequestReload(); return;
        case kProjectsReadKind: FinishProjectRead(); return;
        case 6: CollectSpeechContexts(); return;
        case kContextsOpenedKind: FinishContextInstall(); return;
        case kTtsInstalledKind: FinishTtsInstall(); return;
        case kBusDeliveryKind: options_.Bus->Deliver(); return;
        case 7: {
            const uint32_t index = static_cast<uint32_t>(m.lParam & 0xFFFF);
            tLine* line = LineByNumber(index + 1);
            if (line == nullptr) {
                platform::debugf("engine: forced tick for line index {} outside 0..{}", index,
                                 Lines.Count() - 1);
                return;
            }
            rt::StepScope step(LineStep(*line));
            if (line->ProjectState() != psIdle) line->TimerTick(true);
            return;
        }
        default: return;
        }
    default: return;
    }
}

void TTavrixService::ReportMessageError(std::string_view where, std::string_view what) {
    if (where == "tick") {
        platform::debugOutput(fmt::format("exception in timer: {} {}\n", what, tickProgress_));
    } else {
        platform::debugOutput(fmt::format(
            "exception in message-loop ({}): {}\nvoice_Message={} Shutdown_Message={} "
            "NextElement_Message={} Zelo32Msg={}\n",
            currentMessage_, what, rt::msg::TAVRIXMSG, rt::msg::TAVRIX_SHUTDOWN,
            rt::msg::TAVRIX_NEXTELEMENT, rt::msg::ZELO32MSG));
    }
    rt::ExceptionLog(fmt::format("engine {}: {}", where, what));
}

// ---- The cycle --------------------------------------------------------------------------

rt::TDateTime TTavrixService::Now() const { return rt::EncodeTDateTime(clock_.localNow()); }

void TTavrixService::CycleTimer() {
    tickProgress_ = 0;
    {
        std::lock_guard wd(WatchdogLock());
        if (WatchdogStarted) rt::ZELO32_WATCHDOG2(2);
    }
    // Before the countdown: lines made now are there when it ends and enables them.
    if (!Stopping && WaitingForDriver()) {
        const platform::ScopedAllowBlocking allowed(platform::kDriverBind);
        BindAgain();
    }
    tickProgress_ = 10;
    if (Countdown > 0 && !Stopping) {
        --Countdown;
        options_.Admin->Countdown(Countdown);
        if (Countdown == 0) {
            const platform::ScopedAllowBlocking allowed(platform::kStartUp);
            // The engine's evaluation state is made before a call can load a project's library:
            // a thread's first thread-local with a destructor waits for the loader's lock, which
            // a library's constructor holds as long as it runs.
            rt::StartEvaluationBudget();
            ReloadProjects();
            RecoverExtendedLogs();
            EnableLines(true);
        }
        return;
    }
    if (!Stopping) RegisterLostLines();
    if (Stopping && ++stopSeconds_ == kStopGiveUpSeconds) GiveUpStuckLines();
    GiveUpLinesAfterTheirCall();
    TickLines(tickProgress_);
    tickProgress_ = 30;
    if (!Stopping) CyclicStarts();
    tickProgress_ = 40;
    TickBus();
    tickProgress_ = 50;
}

void TTavrixService::TickLines(int& progress) {
    for (int i = 0; i < Lines.Count(); ++i) {
        tLine& line = Lines[i];
        progress = 11 + std::min(i, 10);
        rt::StepScope step(LineStep(line));
        line.TimerTick(false);
        if (line.ProjectState() == psIdle) continue;
        std::string name, text;
        int32_t value = 0;
        if (line.EventTimers.Tick(name, value, text)) SendLineEvent(i + 1, name, value, text, "", "", 0);
    }
}

void TTavrixService::CyclicStarts() {
    if (!LinesEnabled) return;
    const rt::TDateTime now = Now();
    for (int n = 0; n < Numbers.Count(); ++n) {
        tRufnummerObj& e = Numbers[n];
        const ProjektEinstellRec& s = e.Settings;
        if (s.active == 1 && s.cyclic) {
            if (s.cycle_delayed && now < s.cycle_starttime) continue;
            const int64_t period = rt::UnitsToSeconds(s.cycle, s.cycle_time);
            if (e.LastCycleStart != 0 && std::llround((now - e.LastCycleStart) * 86400.0) < period)
                continue;
            tActiveStartRequest r{n, s.active_id, s.paramstr, s.paramint, -2, "timer",
                                  "cyclic", 0};
            StartOnHighestFreeLine(e, r);
        } else if (s.active == 3 && e.ChangeHandle && e.ChangeHandle->IsSignalled()) {
            tActiveStartRequest r{n, 0, s.paramstr, s.paramint, -6, "", "", 0};
            if (StartOnHighestFreeLine(e, r)) e.ChangeHandle->Rearm();
        }
    }
}

// True when a line started the project with result 0.
bool TTavrixService::StartOnHighestFreeLine(tRufnummerObj& entry, const tActiveStartRequest& r) {
    for (int i = Lines.Count() - 1; i >= 0; --i) {
        tLine& line = Lines[i];
        if (line.ProjectState() != psIdle || line.CapiLost) continue;
        const rt::TDateTime previous = entry.LastCycleStart;
        if (r.Kind == -2) entry.LastCycleStart = Now();
        rt::StepScope step(LineStep(line));
        const int32_t result = line.ActiveStart(r);
        if (TryNextLine(result)) {
            entry.LastCycleStart = previous;
            continue;
        }
        return result == 0;
    }
    return false;
}

void TTavrixService::TickBus() { options_.Bus->CycleTick(); }

void TTavrixService::OpenHomeBus(bool Report) { options_.Bus->Open(Report); }

void TTavrixService::RebuildBusRouting() { options_.Bus->RebuildRouting(); }

// ---- Lines and projects -----------------------------------------------------------------

uint32_t TTavrixService::ListenMask() const {
    return AcceptDataCalls ? kListenAlsoData : kListenVoice;
}

void TTavrixService::EnableLines(bool Enable) {
    Countdown = 0;
    if (Enable && Stopping) return;
    if (Enable && WatchdogPresent && settings_.Watchdog) {
        std::lock_guard wd(WatchdogLock());
        WatchdogStarted = rt::ZELO32_WATCHDOG2(1) == 0;
    }
    if (Enable) {
        const uint32_t mask = ListenMask();
        for (int i = 0; i < Lines.Count(); ++i)
            if (Lines[i].LineState() == lsIdle && Lines[i].Handle > 0)
                Lines[i].Listen(static_cast<int32_t>(mask));
        LinesEnabled = true;
    } else {
        LinesEnabled = false;
        for (int i = 0; i < Lines.Count(); ++i)
            if (Lines[i].Handle > 0) Lines[i].Listen(0);
    }
}

void TTavrixService::WatchNumber(tRufnummerObj& e) {
    if (e.Settings.active != 3 || e.ChangeHandle) return;
    const tChangeFilter filter{e.Settings.notifyname, e.Settings.notifysize, e.Settings.notifytime,
                               e.Settings.notifysubdir};
    std::string error;
    e.ChangeHandle = tChangeWatch::Open(NativePath(e.Settings.notifydir), filter, error);
    if (!e.ChangeHandle) rt::RunningLog("notify: " + error);
}

bool TTavrixService::LoadNumber(tRufnummerObj& e) {
    bool ok = false;
    {
        // Only the start loads here, before any line listens; every later load reads elsewhere.
        const platform::ScopedAllowBlocking allowed(platform::kStartUp);
        ok = ReadNumber(e, ProjectServices);
    }
    NumberLoaded(e, ok);
    return ok;
}

namespace {

// The last text the loader reported on this thread. A load runs whole on one thread, so what a
// load compares is what it reported itself, whatever another load on another thread says.
thread_local std::string lastProjectMessage;

}  // namespace

bool TTavrixService::ReadNumber(tRufnummerObj& e, tProjectServices& services) {
    lastProjectMessage.clear();
    std::string error;
    if (LoadWith(e, services, error)) return true;
    const bool reported = !error.empty() && error == lastProjectMessage;
    lastProjectMessage.clear();
    if (!reported) SystemMessage(error);
    return false;
}

bool TTavrixService::LoadWith(tRufnummerObj& e, tProjectServices& services, std::string& error) {
    try {
        return options_.Loader->Load(e, services, error);
    } catch (const std::exception& ex) {
        error = e.Settings.project + ": " + ex.what();
    }
    return false;
}

void TTavrixService::ProjectMessage(const std::string& text) {
    lastProjectMessage = text;
    SystemMessage(text);
}

void TTavrixService::NumberLoaded(tRufnummerObj& e, bool ok) {
    // The lines a load read are kept only for a reload's hand-over.
    for (tGlobaleVariablenObj& g : ProjectServices.GlobalVarFiles) g.LastRead.clear();
    e.Loaded = ok;
    if (!ok) return;
    const std::string& p = e.Settings.project;
    const auto slash = p.find_last_of("\\/:");
    std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
    const auto dot = name.rfind('.');
    e.Settings.name = dot == std::string::npos ? name : name.substr(0, dot);
    WatchNumber(e);
}

void TTavrixService::RecoverExtendedLogs() {
    if (extLogsRecovered_) return;
    extLogsRecovered_ = true;
    std::set<std::string> folders;
    for (int n = 0; n < Numbers.Count(); ++n) {
        const std::string& p = Numbers[n].Settings.project;
        const auto slash = p.find_last_of('\\');
        const std::string folder = slash == std::string::npos ? "" : p.substr(0, slash + 1);
        std::string native;
        if (!ProjectServices.NativePath(StoredPathIn(DataPath, folder) + "misc", native)) continue;
        if (folders.insert(native).second) RecoverStrayExtendedLogs(native, Text(1213));
    }
}

void TTavrixService::ReloadProjects() {
    // A failing entry must never leave the lines refusing every call.
    struct Restore {
        bool& flag;
        bool saved;
        ~Restore() { flag = saved; }
    } restore{LinesEnabled, LinesEnabled};
    LinesEnabled = false;
    try {
        for (int n = 0; n < Numbers.Count(); ++n) LoadNumber(Numbers[n]);
        ProjectsLoaded();
    } catch (const std::exception& ex) {
        rt::ExceptionLog(std::string("ReloadProjects: ") + ex.what());
    }
}

namespace {

// The line a LineId names: -1 no such line, -3 no running project, -2 another call's handle.
int32_t ResolveLineId(TTavrixService& e, int32_t lineId, tLine*& line) {
    const auto id = static_cast<uint32_t>(lineId);
    line = e.LineByNumber(id & 0xFFFF);
    if (line == nullptr) return -1;
    if (line->ProjectState() != psRunning) return -3;
    if (id > 0xFFFF && static_cast<uint32_t>(line->IntValue("QX_Handle")) != id) return -2;
    return 0;
}

// Line state belongs to the engine thread: a request from any other thread is carried out
// there while the caller waits. When the engine cannot take it in time nothing happens and
// the caller hears the same as from a stopping service.
int32_t OnEngineThread(rt::EngineLoop& loop, const std::function<int32_t()>& fn) {
    if (loop.IsEngineThread()) return fn();
    int32_t result = kEngineUnavailable;
    loop.InvokeOnEngine([&] { result = fn(); });
    return result;
}

}  // namespace

int32_t TTavrixService::SendLineEvent(int32_t lineId, const std::string& name, int32_t value,
                                      const std::string& text, const std::string& remoteUser,
                                      const std::string& remoteSource, int32_t remoteId) {
    return OnEngineThread(loop_, [&] {
        tLine* line = nullptr;
        if (const int32_t r = ResolveLineId(*this, lineId, line); r != 0) return r;
        rt::StepScope step(LineStep(*line));
        return line->LineEvent(rt::UpperAscii(name), value, text, remoteUser, remoteSource,
                               remoteId);
    });
}

int32_t TTavrixService::DisconnectLine(int32_t lineId) {
    return OnEngineThread(loop_, [&] {
        tLine* line = nullptr;
        if (const int32_t r = ResolveLineId(*this, lineId, line); r != 0) return r;
        rt::StepScope step(LineStep(*line));
        line->ReleaseConnections();
        return 0;
    });
}

int32_t TTavrixService::StartActiveProject(int32_t projectId, const tActiveStartRequest& request) {
    std::shared_ptr<tActiveStartAnswer> answer;
    const int32_t handle = OnEngineThread(loop_, [&] { return StartActiveProjectHere(projectId, request, &answer); });
    if (!answer || loop_.IsEngineThread()) return handle;
    const int32_t outcome = answer->Wait();
    return outcome == 0 ? handle : outcome;
}

int32_t TTavrixService::StartActiveProjectHere(int32_t projectId, const tActiveStartRequest& request,
                                               std::shared_ptr<tActiveStartAnswer>* answer) {
    if (Stopping) return -25;
    int index = -1;
    for (int n = 0; n < Numbers.Count() && index < 0; ++n)
        if (Numbers[n].Settings.active == 1 && Numbers[n].Settings.active_id == projectId) index = n;
    if (index < 0) return -13;
    std::lock_guard lock(ActiveStartLock());
    tActiveStartRequest r = request;
    r.NumberIndex = index;
    r.ProjectId = projectId;
    for (int i = Lines.Count() - 1; i >= 0; --i) {
        tLine& line = Lines[i];
        // A line without its CAPI application cannot place the call; the next one can.
        if (line.LineState() != lsIdle || line.CapiLost) continue;
        rt::StepScope step(LineStep(line));
        const int32_t result = line.ActiveStart(r);
        if (result == 0) {
            if (answer) *answer = line.StartAnswer();
            return line.ActiveStartHandle();
        }
        if (!TryNextLine(result)) return result;
    }
    return -7;
}

int32_t TTavrixService::CountEntryInstances(const tRufnummerObj* entry, const tLine* except) const {
    int32_t count = 0;
    for (const tLine& line : Lines)
        if (&line != except && line.ProjectState() != psIdle && line.Number == entry) ++count;
    return count;
}

int32_t TTavrixService::CountProjectInstances(int32_t projectId) const {
    int32_t count = 0;
    for (tLine& line : const_cast<runtime::tObjList<tLine>&>(Lines))
        if (line.ProjectState() != psIdle && line.Variables.FindVar("QX_ProjectId") &&
            line.IntValue("QX_ProjectId") == projectId)
            ++count;
    return count;
}

// ---- Stopping ---------------------------------------------------------------------------

bool TTavrixService::StopEngine() {
    if (Stopping) return StopFinished();
    Stopping = true;
    EnableLines(false);
    StopCountdown = 10;
    bool busy = false;
    for (int i = 0; i < Lines.Count(); ++i) {
        if (Lines[i].ProjectState() == psIdle) continue;
        Lines[i].Abort();
        ++StopCountdown;
        busy = true;
    }
    return !busy;
}

// A line whose call did not end in the stop's time waits on something that may never come back
// (a worker in a file, a driver, a server that does not answer): its call is given up so that
// the service still ends well within the unit's stop time, and the running log says which line
// and what it waited on. Its worker stays behind, holding nothing of the line.
void TTavrixService::GiveUpStuckLines() {
    for (int i = 0; i < Lines.Count(); ++i)
        if (Lines[i].ProjectState() != psIdle)
            GiveUpLine(i, fmt::format("at the stop after {} s", kStopGiveUpSeconds), true);
}

// Whatever its elements' marks and time-outs, a line whose last call has ended takes calls
// again within this bound, unless its work still moves on (a transfer at a rate), it still
// holds a call (up, held, parked, being placed) or the project waits a time of its own.
// 0 leaves the line to its elements' own time-outs. A line kept at the bound on threads left
// behind (whatever the occasion) is tried again each second.
void TTavrixService::GiveUpLinesAfterTheirCall() {
    const auto bound = std::chrono::seconds(settings_.MaxSecondsAfterHangUp);
    const auto now = clock_.steadyNow();
    for (int i = 0; i < Lines.Count(); ++i) {
        tLine& line = Lines[i];
        if (line.ProjectState() == psIdle) continue;
        if (!line.KeptAtBound.empty()) {
            const std::string when = line.KeptAtBound;  // the line's end clears it
            GiveUpLine(i, when);
            continue;
        }
        if (settings_.MaxSecondsAfterHangUp <= 0 || !line.CallEnded) continue;
        // The time counts from the end of what keeps the line.
        if (line.KeptByItsCall()) {
            line.CountFromNow(now);
            continue;
        }
        if (line.WorkMovedOn(now) || now - line.CallEndedAt < bound) continue;
        GiveUpLine(i, fmt::format("{} s after its call ended", settings_.MaxSecondsAfterHangUp));
    }
}

namespace {

// What a line given up was busy with: the element that runs (or is about to), else the state.
std::string WaitedOn(const tLine& line) {
    const tElement* e = line.CurrentElement.load();
    if (e == nullptr) e = line.PendingElement;
    const std::string element =
        e ? "element " + e->Name
          : fmt::format("no element (project state {}, {})", static_cast<int>(line.ProjectState()),
                        line.ProjectStateReason());
    if (!line.ThreadActive) return element;
    return "the worker of " + element + (line.WorkerWaitsOn.empty() ? "" : ": " + line.WorkerWaitsOn);
}

}  // namespace

void TTavrixService::GiveUpLine(int i, const std::string& when, bool stopping) {
    tLine& line = Lines[i];
    // The stop ends the process, and every thread with it, within its time: it never waits here.
    if (!stopping) {
        const bool kept = !line.KeptAtBound.empty();
        if (line.KeepAtBound(when)) {
            if (!kept) ReleaseCallsOf(line);
            return;
        }
    }
    const std::string text =
        fmt::format("line {} given up {}, project {}, still waiting on {}", i + 1, when,
                    line.ProjectPath.empty() ? std::string("(none)") : line.ProjectPath, WaitedOn(line));
    rt::RunningLog(text);
    line.StatusOutput(text);
    if (line.SqlSession) line.SqlSession->GiveUp();
    if (line.Net) line.Net->GiveUp();
    ReleaseCallsOf(line);
    line.EndLine("given up");
}

bool TTavrixService::GiveUpNow(tLine& line, const std::string& when) {
    if (Stopping) return false;
    for (int i = 0; i < Lines.Count(); ++i)
        if (&Lines[i] == &line) {
            GiveUpLine(i, when);
            return true;
        }
    return false;
}

// No call of the line stays up at the exchange (a call the project placed after the caller's, a
// held call, a parked one as far as the line is free for it); the line does not wait for the
// confirmations.
void TTavrixService::ReleaseCallsOf(tLine& line) {
    if (line.ReleaseConnections()) line.ReleaseParkedCall();
}

bool TTavrixService::StopFinished() {
    if (!Stopping) return false;
    if (StopCountdown > 0) --StopCountdown;
    if (StopCountdown == 0) return true;
    for (int i = 0; i < Lines.Count(); ++i)
        if (Lines[i].ProjectState() != psIdle) return false;
    return true;
}

void TTavrixService::PostShutdownOnce() {
    if (!shutdownPosted_.exchange(true)) loop_.post(rt::msg::TAVRIX_SHUTDOWN, 0, 0);
}

// ---- System messages --------------------------------------------------------------------

void TTavrixService::SystemMessage(const std::string& Text) {
    if (rt::SystemMessages().Append(Text) == 1)
        rt::RunningLog(fmt::format("more than {} system messages wait to be fetched; the oldest are left out",
                                   rt::SystemMessageList::kBound));
    options_.Admin->SystemMeldung(Text);
    // Peers (the bus library's info messages) cause these at will.
    systemMessageLog_.Write(Text);
}

}  // namespace tavrix::service
