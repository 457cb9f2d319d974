// The service's log folder and the files in it.
#include "RunningLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "tavrix/platform/BlockingExceptions.h"
#include "tavrix/platform/FileGate.h"
#include "tavrix/platform/LogText.h"
#include "tavrix/platform/OutsidePath.h"
#include "txRecDef.h"

namespace tavrix::runtime {

namespace {

std::mutex gMu;
std::string gFolder;
tRunningLogBound gBound;
// Size check, rotation and append as one step, so two writers never rotate twice.
std::mutex gWriteMu;
// Under gWriteMu: lines the log could not take (a pipe or device in its place, a full disk),
// said with the next line that goes out; and whether a line went out only in part.
uint64_t gLost = 0;
bool gBrokenLine = false;

std::string WithSlash(std::string dir) {
    if (!dir.empty() && dir.back() != '/') dir.push_back('/');
    return dir;
}

std::string InFolder(const char* name) { return LogFolder() + name; }

void RotateFiles(const std::string& log, int kept) {
    auto generation = [&log](int n) { return n == 0 ? log : log + "." + std::to_string(n); };
    std::remove(generation(kept).c_str());
    for (int n = kept - 1; n >= 0; --n) std::rename(generation(n).c_str(), generation(n + 1).c_str());
}

// Appends one stamped line; false when it did not go out whole.
bool WriteLine(const std::string& file, std::string_view text) {
    // A line cut short by a full disk is ended first, so the next one starts on its own.
    std::string line = gBrokenLine ? "\r\n" : "";
    line += LogLineStamp(platform::Clock::real());
    line.append(text);
    line.append("\r\n");
    const int fd = platform::openRegular(file, O_WRONLY | O_CREAT | O_APPEND, 0640);
    if (fd < 0) return false;
    const ssize_t w = ::write(fd, line.data(), line.size());
    ::close(fd);
    if (w > 0 && static_cast<size_t>(w) < line.size()) gBrokenLine = true;
    if (w != static_cast<ssize_t>(line.size())) return false;
    gBrokenLine = false;
    return true;
}

}  // namespace

void SetLogFolder(std::string folder) {
    std::lock_guard lock(gMu);
    gFolder = WithSlash(std::move(folder));
}

std::string LogFolder() {
    if (std::string env = platform::pathFromEnvironment("TAVRIX_LOG"); !env.empty()) return WithSlash(std::move(env));
    std::lock_guard lock(gMu);
    return gFolder;
}

std::string RunningLogFile() { return InFolder("TavrixService.log"); }
std::string CrashAddressLogFile() { return InFolder("crashadr.log"); }
std::string ExceptionLogFile() { return InFolder("QXException.log"); }

void SetRunningLogBound(tRunningLogBound bound) {
    if (bound.MaxBytes < 4096) bound.MaxBytes = 4096;
    if (bound.KeptFiles < 1) bound.KeptFiles = 1;
    std::lock_guard lock(gMu);
    gBound = bound;
}

tRunningLogBound RunningLogBound() {
    std::lock_guard lock(gMu);
    return gBound;
}

void RotateRunningLog() {
    const tRunningLogBound bound = RunningLogBound();
    std::lock_guard lock(gWriteMu);
    RotateFiles(RunningLogFile(), bound.KeptFiles);
}

void RunningLog(std::string_view text) {
    // Declared and listed here, where every line is said, on whatever thread says it.
    const platform::ScopedAllowBlocking allowed(platform::kRunningLogLine);
    const platform::ScopedBlockingCall blocking("running log write");
    const std::string file = RunningLogFile();
    const tRunningLogBound bound = RunningLogBound();
    const std::string shown = platform::OneLogLine(text);
    // The stamp and CR LF around the text.
    const uint64_t lineBytes = shown.size() + 13;
    std::lock_guard lock(gWriteMu);
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
        static_cast<uint64_t>(st.st_size) + lineBytes > bound.MaxBytes)
        RotateFiles(file, bound.KeptFiles);
    if (gLost > 0) {
        if (!WriteLine(file, std::to_string(gLost) + " lines could not be written to the log before this one")) {
            ++gLost;
            return;
        }
        gLost = 0;
    }
    if (!WriteLine(file, shown)) ++gLost;
}

void ExceptionLog(std::string_view text) { AppendLogLine(ExceptionLogFile(), text); }

tRunningLogRate::~tRunningLogRate() {
    if (leftOut_ > 0) RunningLog(std::to_string(leftOut_) + " " + kind_ + " left out of the log");
}

bool tRunningLogRate::Write(const std::string& line, Clock::time_point now) {
    uint64_t before = 0;
    {
        std::lock_guard lock(mu_);
        if (written_ == 0 || now - start_ >= window_) {
            start_ = now;
            written_ = 0;
        }
        if (written_ >= limit_) {
            ++leftOut_;
            return false;
        }
        ++written_;
        before = leftOut_;
        leftOut_ = 0;
    }
    RunningLog(before > 0 ? line + " (" + std::to_string(before) + " " + kind_ + " before it left out of the log)" : line);
    return true;
}

}  // namespace tavrix::runtime
