// Call-state reports, the call log and the extended per-call log of a line.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "ProjectFiles.h"
#include "RunningLog.h"
#include "tavrix/platform/BlockingExceptions.h"
#include "tavrix/platform/Clock.h"
#include "tavrix/platform/FolderWalk.h"
#include "tavrix/platform/LogText.h"
#include "tavrix/platform/PathMap.h"
#include "txLine.h"
#include "txLineCallFiles.h"
#include "txRecDef.h"
#include "txLineEngine.h"
#include "txServiceConfig.h"

namespace tavrix::service {

namespace rt = tavrix::runtime;
namespace fs = std::filesystem;

namespace {

// The UI is German; the weekday names do not depend on the machine's locale.
constexpr const char* kWeekdays[] = {"Sonntag",    "Montag",  "Dienstag", "Mittwoch",
                                     "Donnerstag", "Freitag", "Samstag"};

std::string Blanked(std::string field) {
    for (char& c : field)
        if (c == ';' || c == '\r' || c == '\n') c = ' ';
    return field;
}

std::string Hms(int64_t seconds) {
    return fmt::format("{:02}:{:02}:{:02}", seconds / 3600, seconds / 60 % 60, seconds % 60);
}

// A refused special file says what it is; a write that failed says why (a file size limit too).
std::string Reason(int err) {
    if (err < 0) return "same file";
    return err == rt::kNotRegularFile || err == EISDIR ? rt::FileErrorText(err) : std::strerror(err);
}

std::string LowerName(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

}  // namespace

std::string CallLogFileName(const std::string& nativeDir, int32_t autoOn, int32_t autoType,
                            int32_t autoMb, const std::tm& day) {
    const int yy = (day.tm_year + 1900) % 100;
    if (autoOn && autoType == 0)
        return fmt::format("SP{:02}{:02}{:02}.LOG", yy, day.tm_mon + 1, day.tm_mday);
    if (autoOn && autoType == 1) {
        const std::chrono::year_month_day date{std::chrono::year(day.tm_year + 1900),
                                               std::chrono::month(day.tm_mon + 1),
                                               std::chrono::day(day.tm_mday)};
        const int ww =
            (rt::DayOfYear(date) - rt::FirstMondayOfJanuary(day.tm_year + 1900) + 7) / 7;
        return fmt::format("SPW{:02}{:02}.LOG", yy, ww);
    }
    if (autoOn && autoType == 2) return fmt::format("SPM{:02}{:02}.LOG", yy, day.tm_mon + 1);
    // Numbered: the highest number present (names from Windows may be lower case).
    int highest = 0;
    const std::vector<std::string> files = platform::ListFolder(nativeDir, platform::WalkKind::File);
    for (const std::string& file : files) {
        const std::string name = LowerName(file);
        if (name.size() < 12 || name.rfind("spnr", 0) != 0 || name.substr(name.size() - 4) != ".log")
            continue;
        const std::string digits = name.substr(4, 4);
        if (digits.find_first_not_of("0123456789") != std::string::npos) continue;
        highest = std::max(highest, std::stoi(digits));
    }
    std::string current = fmt::format("SPNR{:04}.LOG", highest);
    std::error_code ec;
    for (const std::string& file : files) {
        if (LowerName(file) != LowerName(current)) continue;
        const auto size = fs::file_size(fs::path(nativeDir) / file, ec);
        if (!ec && static_cast<int64_t>(size / 1000000) >= autoMb)
            current = fmt::format("SPNR{:04}.LOG", highest + 1);
    }
    return current;
}

std::string CallLogRecord(const std::string& caller, const std::string& called,
                          const std::string& project, const std::tm& start, int64_t seconds,
                          const std::string& result) {
    return fmt::format("{};{};{};{:02}.{:02}.{:04};{:02}:{:02}:{:02};{};{}\r\n", Blanked(caller),
                       Blanked(called), Blanked(project), start.tm_mday, start.tm_mon + 1,
                       start.tm_year + 1900, start.tm_hour, start.tm_min, start.tm_sec,
                       Hms(seconds > 0 ? seconds : 0), Blanked(result));
}

std::string tLine::TimeStamp() const {
    const std::tm t = clock_.localNow();
    return fmt::format("{},{:02}.{:02} um {:02}:{:02}:{:02}", kWeekdays[t.tm_wday], t.tm_mday,
                       t.tm_mon + 1, t.tm_hour, t.tm_min, t.tm_sec);
}

std::string tLine::Identification() {
    return fmt::format(", ZELO32={:04X}, Handle={:04X}, BChan={}", static_cast<uint32_t>(Handle),
                       static_cast<uint64_t>(IntValue("QX_Handle")), GetChannelID());
}

void tLine::ReportCallState(int32_t kind, const std::string& text, int32_t count,
                            const std::string& caller, const std::string& project) {
    tLineEngine* e = LineEngine();
    if (!e) return;
    tAdminCallback& admin = e->Admin();
    switch (kind) {
    case 1:
    case 3:
        admin.Projektausgabe(LineIndex, kind, text, project, caller, "", kind == 1 ? count : 0);
        SetRecord(kind == 1 ? (count == 0 ? 2 : 1) : -1, text, project, caller);
        StatusOutput(Text(19) + TimeStamp() + Identification());
        if (LogProtocol && ExtLogFileName.empty()) OpenExtendedLog(text, caller, project, kind == 1 && count != 0);
        if (LogStd) OpenCallRecord();
        return;
    case 4: {
        admin.Projektausgabe(LineIndex, 4, text, project, caller, "", 0);
        const LineRec* r = Record();
        SetRecord(r && r->State == 0 ? 1 : -1, text, project, caller);
        StatusOutput(Text(843) + TimeStamp() + Identification());
        return;
    }
    case 5:
    case 6:
        if (LineRec* r = Record()) r->State = kind == 5 ? 1 : 2;
        admin.Projektausgabe(LineIndex, kind, text, project, caller, "", 0);
        return;
    case 2: {
        StatusOutput(Text(17) + TimeStamp());
        const auto now = clock_.utcNow();
        const int64_t seconds =
            CallStarted ? std::chrono::duration_cast<std::chrono::seconds>(now - StartTime).count()
                        : 0;
        if (LogCountRuns) ++e->TotalCalls;
        if (LogCountTime && seconds > 0) e->TotalOnlineTime += std::chrono::seconds(seconds);
        const int64_t total =
            std::chrono::duration_cast<std::chrono::seconds>(e->TotalOnlineTime).count();
        admin.Projektausgabe(LineIndex, 2, text, project, caller, Hms(total), e->TotalCalls);
        SetRecord(0, text, project, caller);
        if (LogStd) WriteCallLog();
        else TakeCallRecord();
        CloseExtendedLog();
        return;
    }
    default: return;
    }
}

// ---- The line's record ---------------------------------------------------------------------

LineRec* tLine::Record() {
    tServiceConfig& cfg = ServiceConfig();
    if (LineIndex < 0 || static_cast<size_t>(LineIndex) >= cfg.LineInfo.size()) return nullptr;
    return &cfg.LineInfo[static_cast<size_t>(LineIndex)];
}

void tLine::SetRecordPosition(int32_t controller, int32_t channel) {
    if (LineRec* r = Record()) {
        r->ControllerIndex = controller;
        r->ChannelIndex = channel;
        r->LineIndex = LineIndex;
    }
}

// state -1 keeps the state; the texts are cut to the record's fields.
void tLine::SetRecord(int32_t state, const std::string& msn, const std::string& project,
                      const std::string& caller) {
    LineRec* r = Record();
    if (!r) return;
    if (state >= 0) r->State = state;
    r->Msn = msn.substr(0, 80);
    r->Projekt = project.substr(0, 80);
    r->Anrufer = caller.substr(0, 80);
}

// ---- Extended log --------------------------------------------------------------------------

// A call's log while its file is being made: the lines said meanwhile, and the file once it is
// made and they are written to it. Under Lock only for the hand-over of lines and descriptor; the
// disk is never waited for under it.
struct tExtendedLogFile {
    std::mutex Lock;
    std::string Pending;   // whole lines, not yet written
    bool Written = false;  // the file made (or not) and Pending written: the descriptor is the engine's
    int Fd = -1;
    bool LossSaid = false;
    bool Cut = false;  // lines were dropped at the bound while the file was being made
    int64_t Said = 0;  // bytes of the lines kept for the file
    std::string Native;  // the file's path, found by the making (set with Written)
};

namespace {

// What a log waiting for its file keeps; a disk that does not answer for long costs the lines
// past it, said once, not the service's memory.
constexpr size_t kExtendedLogHeld = size_t{1} << 20;

void SayExtendedLogLoss(const std::string& file, int err) {
    rt::RunningLog("extended log not written: " + file + " (" + Reason(err) + ")");
}

// Where the log's file goes, as stored, and what maps it: its names are matched on its disk by
// the making, never on the engine.
struct tExtendedLogPlace {
    std::string Stored, DataDir;
    std::shared_ptr<const platform::PathMapper> Mapper;
};

// On the line's file work: the file's path mapped, the file made, then the lines said meanwhile
// written to it, until none are left; then the descriptor is the engine's.
void MakeExtendedLog(tExtendedLogFile& log, const tExtendedLogPlace& place) {
    std::string native;
    if (!MapStoredPath(place.Mapper.get(), place.DataDir, place.Stored, native).ok())
        native = rt::NativeFilePath(place.Stored);
    {
        std::lock_guard lock(log.Lock);
        log.Native = native;
    }
    // Caller numbers: not for everyone, whatever the umask.
    const int fd = rt::OpenProjectFile(native, O_WRONLY | O_CREAT | O_TRUNC, 0640);
    const int openErr = fd < 0 ? errno : 0;
    bool said = false;
    for (;;) {
        std::string lines;
        {
            std::lock_guard lock(log.Lock);
            if (fd < 0 || log.Pending.empty()) {
                log.Pending.clear();
                log.Fd = fd;
                log.Written = true;
                log.LossSaid = said || fd < 0;
                break;
            }
            lines.swap(log.Pending);
        }
        if (const int err = rt::WriteAll(fd, lines.data(), lines.size()); err != 0 && !said) {
            SayExtendedLogLoss(native, err);
            said = true;
        }
    }
    if (fd < 0) SayExtendedLogLoss(native, openErr);
}

}  // namespace

// The temporary file lives in the project's "misc" folder; when it cannot be created the
// call simply has no extended log.
void tLine::OpenExtendedLog(const std::string& text, const std::string& caller, const std::string& project,
                            bool activeStart) {
    tLineEngine* e = LineEngine();
    if (!e) return;
    const auto slash = ProjectPath.find_last_of('\\');
    const std::string folder = slash == std::string::npos ? "" : ProjectPath.substr(0, slash + 1);
    tExtendedLogPlace place;
    place.Stored = StoredPathIn(e->DataPath, folder) + "misc\\temp" + std::to_string(LineIndex) + ".tmp";
    place.DataDir = e->ProjectServices.DataDir;
    // A copy: the making may outlive the engine when the disk does not answer at the stop.
    if (e->ProjectServices.Mapper) place.Mapper = std::make_shared<const platform::PathMapper>(*e->ProjectServices.Mapper);
    extLogLossReported_ = false;
    extLogWritten_ = 0;
    // A disk that does not answer holds up the making, never the call: its lines wait for the file.
    auto log = std::make_shared<tExtendedLogFile>();
    extLog_ = log;
    // The stored name until the making found the native one.
    ExtLogFileName = place.Stored;
    extLogWork_.Add([log, place = std::move(place)] { MakeExtendedLog(*log, place); });
    WriteExtendedLog(Text(20) + TimeStamp() +
                     fmt::format(", ZELO32={:04X}, Handle={:04X}", static_cast<uint32_t>(Handle),
                                 static_cast<uint64_t>(IntValue("QX_Handle"))));
    // An active start has no called number, only the kind of start, and often no caller; a
    // call without the caller's number has none to name.
    WriteExtendedLog((activeStart ? text : Text(21) + text) + (caller.empty() ? "" : Text(572) + caller) +
                     Text(22) + project);
}

void tLine::WriteExtendedLog(const std::string& line) {
    if (ExtLogFileName.empty()) return;
    // Element texts carry what callers and peers sent: each stays on its line.
    const std::string out = platform::OneLogLine(line) + "\r\n";
    if (extLogFd_ < 0 && extLog_) {
        bool taken = false, dropped = false;
        {
            std::lock_guard lock(extLog_->Lock);
            if (extLog_->Written) {
                extLogFd_ = std::exchange(extLog_->Fd, -1);
                ExtLogFileName = extLog_->Native;
                if (extLog_->LossSaid) extLogLossReported_ = true;
                taken = true;
            } else {
                // Past the bound no later line is kept either: what the file gets keeps its order.
                extLog_->Cut = extLog_->Cut || extLog_->Pending.size() + out.size() > kExtendedLogHeld;
                dropped = extLog_->Cut;
                if (!dropped) {
                    extLog_->Pending += out;
                    extLog_->Said += static_cast<int64_t>(out.size());
                }
            }
        }
        if (dropped) ReportExtendedLogLoss(ExtLogFileName, ENOBUFS);
        if (!taken) return;
    }
    if (extLogFd_ < 0) {
        // The file could not be made (said where it was tried): the call has no extended log.
        if (extLog_) ExtLogFileName.clear();
        extLog_.reset();
        return;
    }
    const platform::ScopedAllowBlocking allowed(platform::kExtendedLogLine);
    if (const int err = rt::WriteAll(extLogFd_, out.data(), out.size()); err != 0)
        ReportExtendedLogLoss(ExtLogFileName, err);
    else
        extLogWritten_ += static_cast<int64_t>(out.size());
}

bool tLine::ExtendedLogSaid(std::function<std::string()>& wait, int64_t& said) {
    if (!extLog_) return false;
    {
        std::lock_guard lock(extLog_->Lock);
        said = extLog_->Said + extLogWritten_;
    }
    // The engine writes its lines itself: the file holds them.
    if (extLogFd_ >= 0) {
        wait = [native = ExtLogFileName] { return native; };
        return true;
    }
    // The making writes every line kept so far before this runs.
    auto made = std::make_shared<std::promise<void>>();
    std::shared_future<void> done = made->get_future().share();
    extLogWork_.Add([made] { made->set_value(); });
    wait = [done, log = extLog_] {
        done.wait();
        std::lock_guard lock(log->Lock);
        return log->Native;
    };
    return true;
}

// A full disk would otherwise cost every call its extended log without a trace.
void tLine::ReportExtendedLogLoss(const std::string& file, int err) {
    if (extLogLossReported_) return;
    extLogLossReported_ = true;
    SayExtendedLogLoss(file, err);
}

namespace {

// A finished log's name: the next call on the line creates the temporary name again at once.
// Numbered from the time the service started, so that logs a killed service left behind sort
// before the next run's.
std::string HandOverName(const std::string& folder, uint64_t n) {
    return (fs::path(folder) / fmt::format("extprot-{}.tmp", n)).string();
}

std::atomic<uint64_t>& NextHandOver() {
    static std::atomic<uint64_t> next{static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count())};
    return next;
}

// 0 or the errno; never replaces a file left behind under the name drawn.
int HandOver(const std::string& temp, std::string& ended) {
    const platform::ScopedBlockingCall blocking("file rename");
    const std::string folder = fs::path(temp).parent_path().string();
    for (;;) {
        ended = HandOverName(folder, NextHandOver()++);
        int moved = ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, ended.c_str(), RENAME_NOREPLACE);
        // A file system without that rename: a second name, then the first one dropped (both kept,
        // the next call's truncation would reach the finished log).
        if (moved != 0 && (errno == EINVAL || errno == ENOSYS) && (moved = ::link(temp.c_str(), ended.c_str())) == 0 &&
            ::unlink(temp.c_str()) != 0) {
            const int err = errno;
            ::unlink(ended.c_str());
            return err;
        }
        if (moved == 0) return 0;
        if (errno != EEXIST) return errno;
    }
}

// The finished log joins "extprot.txt" beside it; when it cannot, its lines go to the running log.
void JoinExtendedLog(const std::string& ended, bool lossReported) {
    // Callers' numbers: owner and group only, as the call logs.
    const std::string target = (fs::path(ended).parent_path() / "extprot.txt").string();
    const int err = rt::CopyOrAppendFile(ended, target, true, 0640);
    if (err != 0 && !lossReported) {
        // The file stays as it was; the call's log is kept here instead.
        rt::RunningLog("extended log not written: " + target + " (" + Reason(err) + "), the call's log:");
        std::string held;
        int readErr = 0;
        (void)rt::ReadProjectFile(ended, held, readErr);
        std::istringstream in(held);
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            rt::RunningLog("  " + line);
        }
    }
    rt::DeleteFileIfExists(ended);
}

// On the line's file work, after the making: the lines still waiting written, the file closed,
// then handed over to be joined to the project's log, or dropped. The line's next call makes its
// file under the same name only after this.
void FinishExtendedLog(const std::shared_ptr<tExtendedLogFile>& log, int fd, std::string temp, bool keep,
                       bool lossReported) {
    std::string lines;
    if (fd < 0 && log) {
        std::lock_guard lock(log->Lock);
        fd = std::exchange(log->Fd, -1);
        lines.swap(log->Pending);
        lossReported = lossReported || log->LossSaid;
        temp = log->Native;  // the engine knew only the stored name
    }
    if (fd < 0) return;  // never made, and said so
    if (!lines.empty()) {
        if (const int err = rt::WriteAll(fd, lines.data(), lines.size()); err != 0 && !lossReported) {
            SayExtendedLogLoss(temp, err);
            lossReported = true;
        }
    }
    ::close(fd);
    if (!keep) {
        rt::DeleteFileIfExists(temp);
        return;
    }
    std::string ended;
    if (const int err = HandOver(temp, ended); err != 0) {
        if (!lossReported) SayExtendedLogLoss(temp, err);
        rt::DeleteFileIfExists(temp);
        return;
    }
    WriteAfterTheCall([ended, lossReported] { JoinExtendedLog(ended, lossReported); });
}

}  // namespace

// At the end of the call the temporary log joins "extprot.txt" beside it, unless it was only
// to be kept on request and nobody asked.
void tLine::CloseExtendedLog() {
    if (ExtLogFileName.empty()) return;
    const bool keep = !LogTemp || KeepExtendedLog;
    if (keep) {
        WriteExtendedLog(Text(18) + TimeStamp());
        WriteExtendedLog("");
    }
    if (ExtLogFileName.empty()) return;  // its file could not be made
    const int fd = std::exchange(extLogFd_, -1);
    std::shared_ptr<tExtendedLogFile> log = std::move(extLog_);
    extLog_.reset();
    const std::string temp = std::exchange(ExtLogFileName, std::string());
    extLogWork_.Add([log = std::move(log), fd, temp, keep, lossReported = extLogLossReported_] {
        FinishExtendedLog(log, fd, temp, keep, lossReported);
    });
}

void tLine::LetExtendedLogGo() {
    if (extLogFd_ < 0 && !extLog_) return;
    const int fd = std::exchange(extLogFd_, -1);
    std::shared_ptr<tExtendedLogFile> log = std::move(extLog_);
    extLog_.reset();
    ExtLogFileName.clear();
    // The file stays for the next start to recover; only its descriptor is closed, once made.
    extLogWork_.Add([log = std::move(log), fd] {
        int file = fd;
        if (file < 0 && log) {
            std::lock_guard lock(log->Lock);
            file = std::exchange(log->Fd, -1);
        }
        if (file >= 0) ::close(file);
    });
}

int RecoverStrayExtendedLogs(const std::string& nativeMisc, const std::string& endLine) {
    std::error_code ec;
    std::vector<fs::path> strays;
    std::vector<std::pair<uint64_t, fs::path>> ended;
    for (const auto& entry : fs::directory_iterator(nativeMisc, ec)) {
        const std::string name = entry.path().filename().string();
        const bool digits = name.size() > 8 && name.find_first_not_of("0123456789", 4) == name.size() - 4;
        if (name.rfind("temp", 0) == 0 && digits && LowerName(name.substr(name.size() - 4)) == ".tmp")
            strays.push_back(entry.path());
        const bool number = name.size() > 12 && name.size() < 30 &&
                            name.find_first_not_of("0123456789", 8) == name.size() - 4;
        if (name.rfind("extprot-", 0) == 0 && number && name.substr(name.size() - 4) == ".tmp")
            ended.emplace_back(std::stoull(name.substr(8, name.size() - 12)), entry.path());
    }
    std::sort(strays.begin(), strays.end());
    std::sort(ended.begin(), ended.end());
    const std::string target = (fs::path(nativeMisc) / "extprot.txt").string();
    int taken = 0;
    // Calls that had ended, their logs not yet joined: before the calls the end cut short.
    for (const auto& [n, file] : ended) {
        if (const int err = rt::CopyOrAppendFile(file.string(), target, true, 0640); err != 0) {
            rt::RunningLog("extended log not recovered: " + target + " (" + Reason(err) + "), " + file.string() +
                           " kept");
            continue;
        }
        rt::DeleteFileIfExists(file.string());
        rt::RunningLog("extended log of a call that had ended before the service added to " + target + ": " +
                       file.string());
        ++taken;
    }
    for (const fs::path& stray : strays) {
        std::string held;
        int err = 0;
        struct stat st {};
        if (!rt::ReadProjectFile(stray.string(), held, err) || ::stat(stray.c_str(), &st) != 0) {
            rt::RunningLog("extended log not recovered: " + stray.string() + " (" + Reason(err) + ")");
            continue;
        }
        // A line the kill cut short is ended, so that the closing line stands on its own.
        if (!held.empty() && held.back() != '\n') held += "\r\n";
        const std::tm t = platform::toLocalTm(std::chrono::system_clock::from_time_t(st.st_mtime));
        held += endLine + fmt::format("{},{:02}.{:02} um {:02}:{:02}:{:02}", kWeekdays[t.tm_wday], t.tm_mday,
                                      t.tm_mon + 1, t.tm_hour, t.tm_min, t.tm_sec) + "\r\n\r\n";
        if (const int werr = rt::AppendWhole(target, held, 0640); werr != 0) {
            rt::RunningLog("extended log not recovered: " + target + " (" + Reason(werr) + "), " + stray.string() +
                           " kept");
            continue;
        }
        rt::DeleteFileIfExists(stray.string());
        rt::RunningLog("extended log of a call that ended with the service added to " + target + ": " +
                       stray.string());
        ++taken;
    }
    return taken;
}

namespace {

// Where a call's record goes and what it says, but for its length and result.
struct tCallRecordPlace {
    // The folder as stored, and what maps it: the names are matched on its disk by the writer.
    std::string storedDir, dataDir;
    std::shared_ptr<const platform::PathMapper> mapper;
    int32_t autoOn = 0, autoType = 0, autoMb = 0;
    std::string caller, called, project;
    platform::Clock::SystemTime start{};
    const platform::Clock* clock = nullptr;
    bool written = false;  // by a stop that could not wait for the engine
};

// How long the stop's deadline gives the records of the calls still in progress.
constexpr std::chrono::seconds kCallsInProgressWait{5};

std::mutex& OpenCallsLock() {
    static std::mutex* lock = new std::mutex;  // used up to the process's very end: never freed
    return *lock;
}
std::map<const tLine*, tCallRecordPlace>& OpenCalls() {
    static auto* calls = new std::map<const tLine*, tCallRecordPlace>;
    return *calls;
}

// The record of a call that ended at `now` (its day: `today`).
// The record's folder as a native path, ending in its separator.
std::string NativeDir(const tCallRecordPlace& place) {
    std::string dir;
    if (!MapStoredPath(place.mapper.get(), place.dataDir, place.storedDir, dir).ok())
        dir = rt::NativeFilePath(place.storedDir);
    if (!dir.empty() && dir.back() != '/') dir += '/';
    return dir;
}

void WriteRecord(const tCallRecordPlace& place, const std::string& result, platform::Clock::SystemTime now,
                 const std::tm& today) {
    const std::string dir = NativeDir(place);
    const std::string file = dir + CallLogFileName(dir, place.autoOn, place.autoType, place.autoMb, today);
    const int64_t seconds = std::chrono::duration_cast<std::chrono::seconds>(now - place.start).count();
    const std::string record =
        CallLogRecord(place.caller, place.called, place.project, platform::toLocalTm(place.start), seconds, result);
    // A record is written whole or not at all: a torn one would join the next call's. The
    // administration program is not told; the running log keeps the record and the reason.
    if (const int err = rt::AppendWhole(file, record, 0640); err != 0)
        rt::RunningLog("call log not written: " + file + " (" + Reason(err) + "): " +
                       record.substr(0, record.size() - 2));
}

}  // namespace

int WriteCallLogsOfCallsInProgress() {
    int written = 0;
    {
        std::lock_guard lock(OpenCallsLock());
        for (auto& open : OpenCalls()) {
            tCallRecordPlace& place = open.second;
            if (place.written) continue;
            const auto now = place.clock->utcNow();
            const std::tm today = place.clock->localNow();
            WriteAfterTheCall([place, now, today] { WriteRecord(place, "", now, today); });
            place.written = true;
            ++written;
        }
    }
    // Behind the records of the calls that ended; a disk that does not answer cannot keep the
    // stop's deadline from ending the process.
    if (written > 0 && !WaitForCallFiles(kCallsInProgressWait))
        rt::RunningLog("stop: call-log records not yet written: the disk does not answer");
    return written;
}

// What a call's record says but for its length and result, as the line has it now.
static void FillCall(tCallRecordPlace& place, const tLine& line, const platform::Clock& clock) {
    place.project = line.ProjectPath;
    const auto dot = place.project.rfind('.');
    const auto slash = place.project.find_last_of("\\/");
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) place.project.resize(dot);
    place.caller = line.CallerNumber;
    place.called = line.DialledNumber;
    place.start = line.CallStarted ? line.StartTime : clock.utcNow();
    place.clock = &clock;
}

// The call's record as it would be written now, but for the result; its folder is mapped by
// the writer.
static tCallRecordPlace PlaceOf(tLine& line, const platform::Clock& clock, tLineEngine& e) {
    const ProtRec& p = e.Settings().CallLog;
    tCallRecordPlace place;
    place.storedDir = p.dir;
    place.dataDir = e.ProjectServices.DataDir;
    // A copy: the writer may outlive the engine when the disk does not answer at the stop.
    if (e.ProjectServices.Mapper) place.mapper = std::make_shared<const platform::PathMapper>(*e.ProjectServices.Mapper);
    place.autoOn = p.Auto ? 1 : 0;
    place.autoType = p.auto_type;
    place.autoMb = p.auto_mb;
    FillCall(place, line, clock);
    return place;
}

static std::optional<tCallRecordPlace> TakeOpenCall(const tLine* line) {
    std::lock_guard lock(OpenCallsLock());
    const auto it = OpenCalls().find(line);
    if (it == OpenCalls().end()) return std::nullopt;
    tCallRecordPlace place = std::move(it->second);
    OpenCalls().erase(it);
    return place;
}

void tLine::OpenCallRecord() {
    tLineEngine* e = LineEngine();
    if (!e) return;
    tCallRecordPlace place = PlaceOf(*this, clock_, *e);
    std::lock_guard lock(OpenCallsLock());
    OpenCalls()[this] = std::move(place);
}

bool tLine::TakeCallRecord() {
    const std::optional<tCallRecordPlace> open = TakeOpenCall(this);
    return !open || !open->written;
}

void tLine::WriteRecordOfOpenCall() {
    bool open = false;
    {
        std::lock_guard lock(OpenCallsLock());
        const auto it = OpenCalls().find(this);
        if (it == OpenCalls().end()) return;
        open = !it->second.written;
        OpenCalls().erase(it);
    }
    if (open && LogStd) WriteCallLog();
}

void tLine::WriteCallLog() {
    std::optional<tCallRecordPlace> open = TakeOpenCall(this);
    if (open && open->written) return;  // by a stop that could not wait for the engine
    tLineEngine* e = LineEngine();
    tCallRecordPlace place = open ? std::move(*open) : PlaceOf(*this, clock_, *e);
    FillCall(place, *this, clock_);
    const auto now = clock_.utcNow();
    if (!CallStarted) place.start = now;
    WriteAfterTheCall([place, result = CallResult, now, today = clock_.localNow()] {
        WriteRecord(place, result, now, today);
    });
}

}  // namespace tavrix::service
