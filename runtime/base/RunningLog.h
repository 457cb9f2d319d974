#pragma once
// The one place that names the service's log files: the running log "TavrixService.log", the
// crash-address log "crashadr.log" and the exception log "QXException.log", all in one folder.
// The folder: env TAVRIX_LOG when set, else the folder the service took from its settings
// (SetLogFolder), else the current folder. Nothing else builds a log path.
//
// The running log is bounded, whatever outsiders make the service write: a line that would take
// the file past its size limit first moves the files down one place ("TavrixService.log" to
// ".log.1", ".log.1" to ".log.2", ...; the oldest kept one is dropped), and the line starts a new
// file. Lines of a kind that outsiders cause at will (failed logins, refused callers) go through
// a tRunningLogRate, which writes a few a minute and counts the rest.
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace tavrix::runtime {

// Set once by the service at start-up, before other threads log; "" = the current folder.
void SetLogFolder(std::string folder);
// The folder in use, with a trailing '/', or "" for the current folder.
std::string LogFolder();

std::string RunningLogFile();
std::string CrashAddressLogFile();
std::string ExceptionLogFile();

// Appends one line to the running log / the exception log (AppendLogLine's form). A line the
// running log cannot take (a pipe or device in its place, a full disk) is counted, and the count
// is written before the next line that goes out.
void RunningLog(std::string_view text);
void ExceptionLog(std::string_view text);

// The running log's bound: at most MaxBytes a file, and KeptFiles older files beside it, so
// the log never takes more than (KeptFiles + 1) * MaxBytes.
struct tRunningLogBound {
    uint64_t MaxBytes = 10u << 20;
    int KeptFiles = 5;
};
void SetRunningLogBound(tRunningLogBound bound);  // values below 4 KB / 1 file are raised to those
tRunningLogBound RunningLogBound();
// Moves the running log's files down one place (a new run keeps the last one's as ".1").
void RotateRunningLog();

// One kind of line outsiders can cause without end: at most linesPerWindow such lines in each
// window; those beyond are counted, and the count goes with the next line written ("(N failed
// logins before it left out of the log)"), or on a line of its own when the rate is destroyed.
class tRunningLogRate {
public:
    using Clock = std::chrono::steady_clock;
    tRunningLogRate(std::string kind, int linesPerWindow, Clock::duration window)
        : kind_(std::move(kind)), limit_(linesPerWindow), window_(window) {}
    ~tRunningLogRate();
    tRunningLogRate(const tRunningLogRate&) = delete;
    tRunningLogRate& operator=(const tRunningLogRate&) = delete;
    // Writes the line unless the window's lines are used up; false when it was left out.
    bool Write(const std::string& line, Clock::time_point now = Clock::now());

private:
    std::mutex mu_;
    const std::string kind_;  // "failed logins", for the count's own line
    const int limit_;
    const Clock::duration window_;
    Clock::time_point start_{};
    int written_ = 0;
    uint64_t leftOut_ = 0;
};

}  // namespace tavrix::runtime
