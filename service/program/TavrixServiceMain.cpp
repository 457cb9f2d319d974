// The service program: start-up steps, run modes and the stop.
#include "TavrixServiceMain.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <systemd/sd-daemon.h>
#include <systemd/sd-journal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <QtCore/QObject>
#include <fmt/format.h>

#include "RunningLog.h"
#include "StepWatch.h"
#include "txDescriptors.h"
#include "txElementsSqlPool.h"
#include "TxparseFuncs.h"
#include "tavrix/platform/FileGate.h"
#include "tavrix/platform/Clock.h"
#include "tavrix/platform/OutsidePath.h"
#include "tavrix/platform/PathMap.h"
#include "txReg.h"
#include "txRecDef.h"
#include "txServel.h"
#include "txServiceConfig.h"
#include "txServelProcess.h"
#include "txHomeBus.h"
#include "txServiceCOMServer.h"
#include "txTcpServer.h"
#include "txElementKit.h"
#include "tavrix/platform/ReplacingFile.h"

namespace tavrix::service {

namespace rt = tavrix::runtime;
namespace fs = std::filesystem;

namespace {

bool HasSwitch(const std::vector<std::string>& args, std::string_view name) {
    return rt::HasCmdLineSwitch(args, name);
}

const char* EventText(uint32_t id) {
    switch (id) {
    case kEventStartInitiated: return "Tavrix-service startup was initiated";
    case kEventStartCompleted: return "Tavrix-service startup successfully completed";
    case kEventShutDown: return "Tavrix-service shut down successfully";
    default: return "";
    }
}

std::string OwnExecutable() {
    std::error_code ec;
    const auto p = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string("tavrix-service") : p.string();
}

// The log folder: env TAVRIX_LOG, else /var/log/tavrix when it can be made, else the current one.
void ChooseLogFolder() {
    if (const std::string env = platform::pathFromEnvironment("TAVRIX_LOG"); !env.empty()) {
        std::error_code ignored;
        fs::create_directories(env, ignored);
        return;
    }
    std::error_code ec;
    const std::string folder = "/var/log/tavrix";
    fs::create_directories(folder, ec);
    rt::SetLogFolder(!ec && ::access(folder.c_str(), W_OK) == 0 ? folder : std::string());
}

constexpr const char* kUsage =
    "Aufruf: tavrix-service [-INSTALL | -UNINSTALL | -REGSERVER | -UNREGSERVER]\n"
    "        tavrix-service --set-account BENUTZER   (Passwort von der Standardeingabe)\n"
    "Der Tavrix-Dienst: h\u00e4lt die Telefonleitungen und f\u00fchrt auf ihnen die Anrufanwendungen (Projekte)\n"
    "aus. Ohne Schalter l\u00e4uft er, unter systemd oder von Hand im Vordergrund gestartet, im Dienstmodus,\n"
    "sofern nichts anderes eingestellt ist (das Laufprotokoll meldet \"Run as service\"): SIGTERM l\u00e4sst\n"
    "belegte Leitungen erst ihre Anrufe beenden. Der Registrierungswert RunAsService 0 unter\n"
    "HKLM\\SOFTWARE\\Morvane\\TavrixServer w\u00e4hlt f\u00fcr einen Start von Hand den Anwendungsmodus (\"Run as\n"
    "application\"): SIGTERM beendet ihn sofort, mit allen Anrufen (jeder Anruf schreibt noch seinen\n"
    "Eintrag ins Anrufprotokoll); unter systemd gilt der Dienstmodus, wie immer die Einstellung lautet.\n"
    "Schalter beginnen mit \"-\" oder \"/\", in beliebiger Schreibung:\n"
    "  INSTALL        schreibt die systemd-Unit Tavrix_Service.service und den sysusers.d-Eintrag\n"
    "                 ihres Benutzers (tavrix.conf) und endet\n"
    "  UNINSTALL      entfernt diese Unit und endet\n"
    "  REGSERVER      (und UNREGSERVER) hier ist nichts zu registrieren; endet\n"
    "  --set-account BENUTZER  legt eine Anmeldung des TCP-Befehlsservers an oder \u00e4ndert sie: das\n"
    "                 Passwort wird von der Standardeingabe gelesen (am Terminal ohne Echo erfragt)\n"
    "                 und gesalzen gehasht im Geheimnisspeicher abgelegt; dann endet er\n"
    "  --help         dieser Text\n"
    "Umgebung: TAVRIX_DATA (Datenordner statt der Einstellung \"path\"), TAVRIX_LOG (Protokollordner,\n"
    "Vorgabe /var/log/tavrix), TAVRIX_RUN (Laufzeitordner, Vorgabe /run/tavrix), TAVRIX_UNIT_DIR\n"
    "(Ordner der Unit, Vorgabe /etc/systemd/system), TAVRIX_SYSUSERS_DIR (wohin INSTALL den\n"
    "sysusers.d-Eintrag des Dienstbenutzers schreibt, Vorgabe /etc/sysusers.d), NOTIFY_SOCKET (von\n"
    "systemd gesetzt), TAVRIX_REGISTRY und TAVRIX_SECRETS (Einstellungsspeicher), TAVRIX_CAPI_LIB\n"
    "(CAPI-Bibliothek der Telefonie-Bibliothek).\n";

// --help answers with the usage (0); a switch the service does not know gives it on standard
// error (2); -1 lets the program run.
int AnswerUsage(const std::vector<std::string>& args) {
    for (const std::string& a : args)
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
    for (const std::string& a : args) {
        if (a.size() < 2 || (a[0] != '-' && a[0] != '/')) continue;
        bool known = false;
        for (const char* s : {"INSTALL", "UNINSTALL", "REGSERVER", "UNREGSERVER"})
            known = known || HasSwitch({a}, s);
        if (!known) {
            std::fprintf(stderr, "tavrix-service: unknown option %s\n", a.c_str());
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    return -1;
}

// Only where no store is named: a configured place is the operator's choice.
void MoveSecretsStoreFromOldDefault() {
    if (platform::pathFromEnvironment("TAVRIX_SECRETS").empty()) MoveOldSecretsStore(platform::kOldSecretsDefault, platform::kSecretsDefault);
}

// One line of standard input, without echo when it is a terminal.
std::string ReadPassword() {
    const bool tty = ::isatty(STDIN_FILENO) == 1;
    termios saved{};
    if (tty) {
        std::fputs("password: ", stderr);
        ::tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::string line;
    for (int c = std::getchar(); c != EOF && c != '\n'; c = std::getchar()) line.push_back(static_cast<char>(c));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (tty) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::fputs("\n", stderr);
    }
    return line;
}

// --set-account USER: the account of the TCP command server, so nobody writes a hash by hand.
// The password never appears on the command line, where other users could read it.
int AnswerSetAccount(const std::vector<std::string>& args) {
    if (args.empty() || args[0] != "--set-account") return -1;
    if (args.size() != 2 || args[1].empty()) {
        std::fputs("tavrix-service: --set-account needs exactly one user name\n", stderr);
        return 2;
    }
    const std::string password = ReadPassword();
    if (password.empty()) {
        std::fputs("tavrix-service: an empty password is not taken\n", stderr);
        return 1;
    }
    MoveSecretsStoreFromOldDefault();
    const platform::Status st = SetTcpAccount(args[1], password);
    if (!st.ok()) {
        std::fprintf(stderr, "tavrix-service: the account could not be stored: %s\n", st.message().c_str());
        return 1;
    }
    std::fprintf(stdout, "account %s stored\n", args[1].c_str());
    return 0;
}

platform::Status Errno(const std::string& what) {
    return platform::Status::Error(errno, what + ": " + std::strerror(errno));
}

}  // namespace

// ---- Mode -------------------------------------------------------------------------------

tRunMode SelectRunMode(const std::vector<std::string>& args,
                       const std::function<std::optional<bool>()>& readRunAsService,
                       bool underSystemd) {
    if (HasSwitch(args, "INSTALL")) return tRunMode::Install;
    if (HasSwitch(args, "UNINSTALL")) return tRunMode::Uninstall;
    if (HasSwitch(args, "REGSERVER") || HasSwitch(args, "UNREGSERVER")) return tRunMode::ComServer;
    const std::optional<bool> runAsService = readRunAsService();
    if (underSystemd || runAsService.value_or(true)) return tRunMode::Service;
    return tRunMode::Application;
}

std::optional<bool> RunAsServiceSetting(const std::optional<platform::RegValue>& value, std::string& error) {
    error.clear();
    if (!value) return std::nullopt;
    if (const auto d = value->asDword()) return *d != 0;
    if (value->type == platform::RegType::Sz) {
        const std::string text = value->asString();
        if (text == "0" || text == "1") return text == "1";
        error = "RunAsService is the text \"" + text + "\"; expected a number, 0 or 1";
    } else {
        error = "RunAsService has a type other than a number; expected 0 or 1";
    }
    return std::nullopt;
}

// ---- Journal ----------------------------------------------------------------------------

void ReportEvent(uint32_t id) {
    sd_journal_send("MESSAGE=%s", EventText(id), "PRIORITY=6", "SYSLOG_IDENTIFIER=TavrixService",
                    "TAVRIX_EVENT_ID=0x%08X", id, nullptr);
    // The running log keeps them too, where no journal runs.
    rt::RunningLog(fmt::format("event 0x{:08X}: {}", id, EventText(id)));
}

// ---- Unit file --------------------------------------------------------------------------

namespace {

// A path as a unit file takes it: quoted, "%" doubled (it starts a specifier).
std::string UnitPath(const std::string& path) {
    std::string out = "\"";
    for (char c : path) {
        if (c == '%') out += "%%";
        else if (c == '"' || c == '\\') out += std::string("\\") + c;
        else out += c;
    }
    return out + "\"";
}

std::string WithoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

}  // namespace

tUnitSettings UnitSettingsFromConfiguration() {
    tUnitSettings u;
    auto add = [&u](const std::string& folder) {
        if (folder.empty() || folder[0] != '/') return;
        const std::string f = WithoutTrailingSlash(folder);
        if (std::find(u.WritablePaths.begin(), u.WritablePaths.end(), f) == u.WritablePaths.end())
            u.WritablePaths.push_back(f);
    };
    platform::Registry& reg = platform::Registry::instance();
    tServiceConfig cfg;
    LoadServiceConfig(cfg);
    std::error_code ec;
    platform::PathMapper mapper(fs::current_path(ec).string());
    mapper.loadDriveRoots(reg);
    auto native = [&mapper](const std::string& stored) {
        std::string out;
        return mapper.toNative(stored, out).ok() ? out : std::string();
    };
    const std::string data = native(DataFolderInUse(cfg.DataPath));
    add(data);
    platform::PathMapper inData(data.empty() ? fs::current_path(ec).string() : data);
    inData.loadDriveRoots(reg);
    auto inDataFolder = [&inData](const std::string& stored) {
        std::string out;
        return inData.toNative(stored, out).ok() ? out : std::string();
    };
    if (const auto ini = reg.getString(platform::RegRoot::LocalMachine, "SOFTWARE\\Morvane\\TavrixServer\\ini", "folder"))
        add(inDataFolder(*ini));
    add(inDataFolder(cfg.CallLog.dir));
    for (const auto& v : reg.values(platform::RegRoot::LocalMachine, "Software\\Morvane\\Tavrix\\Drives"))
        if (v.type == platform::RegType::Sz) add(v.data);
    const std::string machine = platform::storePaths().machine;
    add(machine.substr(0, machine.rfind('/')));
    for (const char* name : {"TAVRIX_REGISTRY", "TAVRIX_SECRETS", "TAVRIX_DATA", "TAVRIX_LOG", "TAVRIX_RUN",
                             "TAVRIX_CAPI_LIB"}) {
        const bool isLibrary = std::string_view(name) == "TAVRIX_CAPI_LIB";
        // systemd starts the service in "/": a relative folder would mean another one there.
        const char* raw = std::getenv(name);
        const std::string v = isLibrary ? std::string(raw ? raw : "") : platform::pathFromEnvironment(name);
        if (v.empty()) continue;
        u.Environment.push_back(std::string(name) + "=" + v);
        if (std::string_view(name) == "TAVRIX_SECRETS") add(v.substr(0, v.rfind('/')));
        if (std::string_view(name) == "TAVRIX_LOG" || std::string_view(name) == "TAVRIX_RUN") add(v);
    }
    add("/dev/shm");
    struct stat st {};
    if (::stat("/dev/capi20", &st) == 0) {
        if (const group* g = ::getgrgid(st.st_gid); g != nullptr && st.st_gid != 0) u.DeviceGroup = g->gr_name;
    }
    return u;
}

std::vector<std::string> HiddenByPrivateTmp(const tUnitSettings& settings) {
    std::vector<std::string> paths = settings.WritablePaths;
    for (const std::string& assignment : settings.Environment) {
        const std::string value = assignment.substr(assignment.find('=') + 1);
        if (!value.empty() && value[0] == '/') paths.push_back(value);
    }
    auto under = [](const fs::path& path) {
        for (const fs::path tmp : {"/tmp", "/var/tmp"}) {
            if (std::mismatch(tmp.begin(), tmp.end(), path.begin(), path.end()).first == tmp.end()) return true;
        }
        return false;
    };
    std::vector<std::string> hidden;
    for (const std::string& path : paths) {
        // Also through a symbolic link: systemd hides what the link leads to.
        std::error_code ec;
        const fs::path real = fs::weakly_canonical(path, ec);
        if ((under(fs::path(path).lexically_normal()) || (!ec && under(real))) &&
            std::find(hidden.begin(), hidden.end(), path) == hidden.end())
            hidden.push_back(path);
    }
    return hidden;
}

std::string UnitFileText(const std::string& executable, const tUnitSettings& settings) {
    std::string text = "[Unit]\n"
                       "Description=TavrixService\n"
                       "After=network.target\n"
                       "\n"
                       "[Service]\n"
                       "Type=notify\n"
                       "NotifyAccess=main\n"
                       "ExecStart=" + executable + "\n"
                       "KillSignal=SIGTERM\n"
                       "# A stop not ended " + std::to_string(kStopDeadlineSeconds) +
                       " s after its request is cut short: the service exits with " +
                       std::to_string(kStopCutShortExitCode) + ".\n"
                       "TimeoutStopSec=" + std::to_string(kUnitStopSeconds) + "\n"
                       "LimitNOFILE=" + std::to_string(kUnitOpenFiles) + "\n"
                       "Restart=on-failure\n"
                       "RestartSec=5\n"
                       "User=" + std::string(kServiceUser) + "\n"
                       "Group=tavrix\n";
    if (!settings.DeviceGroup.empty()) text += "SupplementaryGroups=" + settings.DeviceGroup + "\n";
    for (const std::string& assignment : settings.Environment) text += "Environment=" + UnitPath(assignment) + "\n";
    // The secrets store's folder and the service user's home: nobody else enters them.
    text += "StateDirectory=tavrix-secrets tavrix-service\n"
            "StateDirectoryMode=0700\n"
            "LogsDirectory=tavrix\n"
            "LogsDirectoryMode=2750\n"
            "RuntimeDirectory=tavrix\n"
            "RuntimeDirectoryMode=2750\n"
            "UMask=0027\n"
            "ProtectSystem=strict\n"
            "PrivateTmp=yes\n"
            "NoNewPrivileges=yes\n";
    // "-": a folder not made yet does not keep the service from starting.
    for (const std::string& path : settings.WritablePaths) text += "ReadWritePaths=-" + UnitPath(path) + "\n";
    text += "\n"
            "[Install]\n"
            "WantedBy=multi-user.target\n";
    return text;
}

std::string SysusersText() {
    return "# The Tavrix service's user; the operators' group \"tavrix\" reads its logs and settings.\n"
           "g tavrix -\n"
           "u " + std::string(kServiceUser) + " - \"Tavrix service\" /var/lib/tavrix-service\n"
           "m " + std::string(kServiceUser) + " tavrix\n";
}

namespace {

platform::Status WriteText(const std::string& path, const std::string& text) {
    int err = 0;
    if (!platform::writeWhole(path, text, err)) {
        errno = err;
        return Errno(path);
    }
    return platform::Status::Ok();
}

}  // namespace

// The service starts by hand (systemctl start), so the unit is written but not enabled.
platform::Status InstallUnit(const std::string& unitDir, const std::string& executable,
                             const tUnitSettings& settings, const std::string& sysusersDir) {
    if (!sysusersDir.empty()) {
        if (auto st = WriteText(sysusersDir + "/" + kSysusersName, SysusersText()); !st.ok()) return st;
    }
    return WriteText(unitDir + "/" + kUnitName, UnitFileText(executable, settings));
}

platform::Status UninstallUnit(const std::string& unitDir, const std::string& sysusersDir) {
    std::vector<std::string> files = {unitDir + "/" + kUnitName};
    if (!sysusersDir.empty()) files.push_back(sysusersDir + "/" + kSysusersName);
    for (const std::string& path : files)
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) return Errno(path);
    return platform::Status::Ok();
}

void MoveOldSecretsStore(const std::string& from, const std::string& to) {
    bool moved = false;
    const platform::Status st = platform::moveSecretsStoreFiles(from, to, moved);
    if (!st.ok()) rt::RunningLog("secrets store not moved to its own folder: " + st.message());
    else if (moved) rt::RunningLog(fmt::format("secrets store moved from {} to {}", from, to));
}

std::string RunDirectory() {
    const std::string env = platform::pathFromEnvironment("TAVRIX_RUN");
    return !env.empty() ? env : "/run/tavrix";
}

// ---- Single instance --------------------------------------------------------------------

tInstanceLock::~tInstanceLock() {
    if (fd_ >= 0) ::close(fd_);
}

bool tInstanceLock::Acquire(const std::string& path, std::string& Error) {
    fd_ = platform::openRegular(path, O_RDWR | O_CREAT, 0660);
    if (fd_ < 0) {
        Error = path + ": " + std::strerror(errno);
        return false;
    }
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK) Error = path + ": " + std::strerror(errno);
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    return true;
}

// ---- Message socket ---------------------------------------------------------------------

tMessageSocket::~tMessageSocket() { Close(); }

bool tMessageSocket::Parse(const std::string& text, rt::Message& m) {
    std::istringstream in(text);
    std::string word;
    in >> word;
    if (word == "reload") {
        m = {rt::msg::TAVRIXMSG, 1, 0};
        return true;
    }
    if (word != "TAVRIXMSG") return false;
    uint32_t kind = 0;
    int32_t lparam = 0;
    if (!(in >> kind)) return false;
    in >> lparam;
    m = {rt::msg::TAVRIXMSG, kind, lparam};
    return true;
}

platform::Status tMessageSocket::Open(const std::string& path, rt::EngineLoop& loop) {
    sockaddr_un addr{};
    if (path.size() >= sizeof addr.sun_path) return platform::Status::Error(ENAMETOOLONG, path);
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return Errno("socket");
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    ::unlink(path.c_str());  // left by a service that did not end cleanly (the lock is ours)
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        const auto st = Errno(path);
        Close();
        return st;
    }
    ::chmod(path.c_str(), 0660);
    path_ = path;
    loop_ = &loop;
    wake_ = ::eventfd(0, EFD_CLOEXEC);
    thread_ = std::thread([this] { Run(); });
    return platform::Status::Ok();
}

void tMessageSocket::Run() {
    char buf[512];
    for (;;) {
        pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents) return;
        const ssize_t n = ::recv(fd_, buf, sizeof buf - 1, 0);
        if (n <= 0) continue;
        rt::Message m;
        if (Parse(std::string(buf, static_cast<size_t>(n)), m)) Deliver(m);
    }
}

// The next datagram is read only once the engine reached this one: a sender that floods fills
// the kernel's queue of the socket (and waits there, or is refused), never the engine's.
void tMessageSocket::Deliver(const rt::Message& m) {
    loop_->post(m.id, m.wParam, m.lParam);
    // The queue keeps its order: once the empty step ran, so did the message. The deadline is for
    // an engine that quit meanwhile (the service stops) or is held by a long step.
    (void)loop_->InvokeOnEngine([] {}, kEngineReachedWithin);
}

void tMessageSocket::Close() {
    if (thread_.joinable()) {
        const uint64_t one = 1;
        (void)!::write(wake_, &one, sizeof one);
        thread_.join();
    }
    if (wake_ >= 0) ::close(wake_);
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
    wake_ = fd_ = -1;
    path_.clear();
}

// ---- The program ------------------------------------------------------------------------

namespace {

// The running log's bound from the settings "logmaxsize" (MB a file, 10) and "logfiles" (older
// files kept, 5); the log of the run before stays as the newest older file: after a crash it is
// the evidence.
void KeepPreviousRunningLog() {
    const rt::TRegExt reg(platform::RegRoot::LocalMachine, "SOFTWARE\\Morvane\\TavrixServer");
    rt::tRunningLogBound bound;
    const int32_t megabytes = 10, files = bound.KeptFiles;
    bound.MaxBytes = static_cast<uint64_t>(std::max(reg.ReadInt("", "logmaxsize", megabytes), 1)) << 20;
    bound.KeptFiles = reg.ReadInt("", "logfiles", files);
    rt::SetRunningLogBound(bound);
    rt::RotateRunningLog();
    // Said once the new log is begun, so that this run's log holds it.
    for (const std::string& note : {reg.NotDwordNote("", "logmaxsize", megabytes), reg.NotDwordNote("", "logfiles", files)})
        if (!note.empty()) rt::RunningLog(note);
}

void ReadRecordPaths() {
    const rt::TRegExt reg(platform::RegRoot::LocalMachine, "SOFTWARE\\Morvane\\TavrixServer");
    std::string dtmf, asr;
    reg.ReadStr("", "dtmfrecpath", dtmf, "");
    reg.ReadStr("", "asrrecpath", asr, "");
    ServiceProcess().DtmfRecordPath = WithTrailingSeparator(dtmf);
    ServiceProcess().AsrRecordPath = asr;
}

}  // namespace

tStopDeadline::tStopDeadline(std::chrono::seconds after, std::function<void()> end)
    : after_(after), end_(std::move(end)) {}

tStopDeadline::~tStopDeadline() {
    {
        std::lock_guard lock(mu_);
        cancelled_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void tStopDeadline::Arm() {
    std::lock_guard lock(mu_);
    if (thread_.joinable() || cancelled_) return;
    thread_ = std::thread([this] { Watch(); });
}

void tStopDeadline::Watch() {
    std::unique_lock lock(mu_);
    if (cv_.wait_for(lock, after_, [this] { return cancelled_; })) return;
    const auto step = rt::CurrentPublishedStep();
    rt::RunningLog(fmt::format("stop: not ended {} s after the stop request; what still waits is left behind "
                               "and the service ends now{}",
                               after_.count(),
                               step ? fmt::format(" (the engine still runs a step of {} ms: {})", step->running.count(),
                                                  step->name.empty() ? "engine" : step->name)
                                    : std::string()));
    // The engine cannot end its calls any more; their call-log records are not lost with it.
    if (const int calls = WriteCallLogsOfCallsInProgress(); calls > 0)
        rt::RunningLog(fmt::format("stop: call-log records written for {} calls still in progress", calls));
    // Not the clean shut-down's event: the operator must see that work was left behind.
    sd_journal_send("MESSAGE=Tavrix-service ended by its stop deadline, %lld s after the stop request; "
                    "work still under way was left behind",
                    static_cast<long long>(after_.count()), "PRIORITY=4", "SYSLOG_IDENTIFIER=TavrixService", nullptr);
    rt::RunningLog("stop: ended by the stop deadline, not shut down cleanly");
    if (end_) return end_();
    std::fflush(nullptr);
    ::_exit(kStopCutShortExitCode);
}

namespace {

// The stop signals are taken by one thread and handed to the engine thread. A stop request is
// never lost: it is offered again until the engine takes it, however long the engine is busy.
class tStopSignals {
public:
    tStopSignals(rt::EngineLoop& loop, tStopDeadline& deadline, std::function<void(int)> onSignal)
        : loop_(loop), deadline_(deadline), onSignal_(std::move(onSignal)), thread_([this] { Run(); }) {}
    ~tStopSignals() {
        done_ = true;
        pthread_kill(thread_.native_handle(), SIGUSR1);
        thread_.join();
    }

private:
    void Run() {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGTERM);
        sigaddset(&set, SIGINT);
        sigaddset(&set, SIGUSR1);
        for (;;) {
            int sig = 0;
            if (sigwait(&set, &sig) != 0 || sig == SIGUSR1) return;
            deadline_.Arm();
            while (!done_ && loop_.InvokeOnEngine([this, sig] { onSignal_(sig); }, std::chrono::seconds(1)) ==
                                 rt::InvokeResult::Cancelled) {
            }
        }
    }
    rt::EngineLoop& loop_;
    tStopDeadline& deadline_;
    std::function<void(int)> onSignal_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// Creates the engine, runs the loop until the stop, frees the engine.
int RunEngine(bool asService, tStopDeadline& deadline) {
    const platform::Clock& clock = platform::Clock::real();
    rt::EngineLoop loop(clock);
    loop.AttachToCurrentThread();
    // The administration program's callback reaches the engine's reports from the start.
    tServerCallback callback;
    tServerCallbackAdmin admin(callback);
    // The command server takes its options from the configuration at each start.
    StoreTcpServerSettingDefaults();
    tTcpCommandServerFactory tcp(tTcpServerOptions{}, false, true);
    TTavrixService::tOptions options;
    options.RunningAsService = asService;
    options.Admin = &admin;
    options.Tcp = &tcp;
    options.MakeBus = MakeHomeBusBinding;
    options.OnShutdown = [&loop] { loop.Quit(); };
    auto engine = std::make_unique<TTavrixService>(loop, clock, std::move(options));
    // Names a step of the engine that runs past its bound while it still runs.
    const rt::StepWatchThread stepWatch;

    tServiceRpcServer rpcServer(callback, admin);
    // CloseService stops the service the way its service manager would.
    rpcServer.CloseService = [asService] {
        if (asService) ::kill(::getpid(), SIGTERM);
    };
    if (const auto rpc = rpcServer.Start(*engine, tRpcSettings::Load(RunDirectory())); !rpc.ok())
        rt::RunningLog(rpc.message());

    tMessageSocket socket;
    const auto st = socket.Open(RunDirectory() + "/tavrixservice.sock", loop);
    if (!st.ok()) rt::RunningLog("message socket: " + st.message());
    ReportEvent(kEventStartCompleted);
    sd_notify(0, "READY=1\nSTATUS=Lines registered");

    bool stopRequested = false;
    auto stopSignals = std::make_unique<tStopSignals>(loop, deadline, [&](int sig) {
        if (!asService) {
            loop.Quit();
            return;
        }
        if (!stopRequested) sd_notify(0, "STOPPING=1");
        stopRequested = true;
        (void)sig;
        if (engine->StopEngine()) {
            loop.Quit();
        } else {
            // Busy lines end their calls first; the last one posts the shutdown.
            sd_notify(0, "EXTEND_TIMEOUT_USEC=60000000");
        }
    });
    loop.Run();
    stopSignals.reset();  // no stop request reaches the engine from here on
    socket.Close();
    rpcServer.Stop();
    if (!stopRequested && asService) sd_notify(0, "STOPPING=1");
    engine.reset();
    return 0;
}

// -INSTALL and -UNINSTALL: the unit and the sysusers.d entry. Only what it writes and prints:
// the running log belongs to a service that may be running meanwhile.
int InstallOrRemoveUnit(tRunMode mode) {
    std::string unitDir = platform::pathFromEnvironment("TAVRIX_UNIT_DIR");
    if (unitDir.empty()) unitDir = "/etc/systemd/system";
    std::string usersDir = platform::pathFromEnvironment("TAVRIX_SYSUSERS_DIR");
    if (usersDir.empty()) usersDir = "/etc/sysusers.d";
    const tUnitSettings unit = mode == tRunMode::Install ? UnitSettingsFromConfiguration() : tUnitSettings{};
    const auto st = mode == tRunMode::Install ? InstallUnit(unitDir, OwnExecutable(), unit, usersDir)
                                              : UninstallUnit(unitDir, usersDir);
    if (!st.ok()) {
        std::fprintf(stderr, "tavrix-service: %s\n", st.message().c_str());
        if (mode == tRunMode::Install)
            std::fprintf(stderr, "unit file to install as %s/%s:\n%s\n%s/%s:\n%s", unitDir.c_str(), kUnitName,
                         UnitFileText(OwnExecutable(), unit).c_str(), usersDir.c_str(), kSysusersName,
                         SysusersText().c_str());
        return 1;
    }
    if (mode == tRunMode::Install) {
        std::printf("wrote %s/%s and %s/%s\n", unitDir.c_str(), kUnitName, usersDir.c_str(), kSysusersName);
        for (const std::string& assignment : unit.Environment)
            std::printf("the service gets %s as this program had it\n", assignment.c_str());
        for (const std::string& path : HiddenByPrivateTmp(unit))
            std::fprintf(stderr,
                         "tavrix-service: warning: %s lies in the temporary folder, which the unit's PrivateTmp=yes "
                         "hides from the service systemd starts (it gets an empty one of its own): move it out of "
                         "/tmp and /var/tmp and run -INSTALL again\n",
                         path.c_str());
        std::printf("then: systemd-sysusers && systemctl daemon-reload\n");
    } else {
        std::printf("removed %s/%s and %s/%s\n", unitDir.c_str(), kUnitName, usersDir.c_str(), kSysusersName);
    }
    return 0;
}

}  // namespace

int ServiceProgramMain(int argc, char** argv) {
    const std::vector<std::string> given(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (const int rc = AnswerSetAccount(given); rc >= 0) return rc;
    if (const int rc = AnswerUsage(given); rc >= 0) return rc;
    // Qt takes the first thread that makes one of its objects as the program's main thread. It
    // must be this one: were it a line's SQL thread, which ends, the exit handlers would free
    // QtSql's plugin loader before the database plugins that still read it (after any ODBC
    // connection the exit aborted with "corrupted double-linked list").
    { const QObject anchor; }
    // Before any thread exists: the stop signals are taken by sigwait only.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    // A peer that goes away (a remote-CAPI server, a TCP or gRPC client) must give its writer an
    // error, not end the service.
    ::signal(SIGPIPE, SIG_IGN);
    RaiseDescriptorLimit();

    rt::SetCommandLine(argc, argv);
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    ChooseLogFolder();
    const char* notify = std::getenv("NOTIFY_SOCKET");
    std::string settingError;
    const tRunMode mode = SelectRunMode(
        args,
        [&settingError] {
            return RunAsServiceSetting(platform::Registry::instance().getValue(
                                           platform::RegRoot::LocalMachine, "SOFTWARE\\Morvane\\TavrixServer",
                                           "RunAsService"),
                                       settingError);
        },
        notify != nullptr && *notify != '\0');
    // Installing, removing or registering starts no service and leaves the running log alone.
    if (mode == tRunMode::Install || mode == tRunMode::Uninstall) return InstallOrRemoveUnit(mode);
    if (mode == tRunMode::ComServer) return 0;
    // The lock comes before the log: a second start must leave the running one's log alone.
    std::error_code ec;
    fs::create_directories(RunDirectory(), ec);
    tInstanceLock lock;
    std::string lockError;
    const bool first = lock.Acquire(RunDirectory() + "/tavrixservice.lock", lockError);
    if (!first) {
        std::fprintf(stderr, "tavrix-service: %s\n",
                     lockError.empty() ? "another instance is running" : lockError.c_str());
        return 1;
    }
    if (first) KeepPreviousRunningLog();
    rt::RunningLog("startup");
    ReportEvent(kEventStartInitiated);

    const platform::Clock& clock = platform::Clock::real();
    ServiceProcess().ProgramStartTick = clock.tickCount();
    rt::SetRandomSeed(clock.tickCount());
    ServiceProcess().ProgramStartTime = clock.utcNow();

    if (!settingError.empty()) {
        // Guessing a run mode from a value the operator mistyped would start the wrong one.
        rt::RunningLog(settingError);
        std::fprintf(stderr, "TavrixService: %s\n", settingError.c_str());
        ReportEvent(kEventShutDown);
        return 1;
    }

    MoveSecretsStoreFromOldDefault();
    ReadRecordPaths();
    const bool asService = mode == tRunMode::Service;
    rt::RunningLog(asService ? "Run as service" : "Run as application");
    if (asService) {
        rt::RunningLog("nach Init");
        rt::RunningLog("nach CreateForm");
    }
    tStopDeadline deadline;
    const int rc = RunEngine(asService, deadline);
    if (asService) rt::RunningLog("nach Run");
    // A thread left in a database driver may return at any moment: were the exit handlers to free
    // QtSql under it, it would touch freed state (a server dropping the connection during the
    // exit crashed the process). Everything is written (files go out with write()), so the
    // process ends without those handlers.
    const size_t stuck = SqlThreadsLeftBehind();
    if (stuck > 0)
        rt::RunningLog(fmt::format("stop: {} SQL threads still wait in their database drivers; the process ends "
                                   "without its exit handlers",
                                   stuck));
    ReportEvent(kEventShutDown);
    // A thread of given-up work may still be inside a library or a script function: the exit
    // handlers would free what it uses under it. Everything went out with write().
    const int left = kit::LeftBehindThreads();
    if (left > 0)
        rt::RunningLog(fmt::format("stop: {} threads of given-up work still run; the service ends without its "
                                   "exit handlers",
                                   left));
    if (stuck > 0 || left > 0) {
        std::fflush(nullptr);
        ::_exit(rc);
    }
    return rc;
}

}  // namespace tavrix::service
