// The service's log folder and the files in it.
#include "RunningLog.h"

#include <cstdlib>
#include <mutex>

#include "txRecDef.h"

namespace tavrix::runtime {

namespace {

std::mutex gMu;
std::string gFolder;

std::string WithSlash(std::string dir) {
    if (!dir.empty() && dir.back() != '/') dir.push_back('/');
    return dir;
}

std::string InFolder(const char* name) { return LogFolder() + name; }

}  // namespace

void SetLogFolder(std::string folder) {
    std::lock_guard lock(gMu);
    gFolder = WithSlash(std::move(folder));
}

std::string LogFolder() {
    const char* env = std::getenv("TAVRIX_LOG");
    if (env != nullptr && *env != '\0') return WithSlash(env);
    std::lock_guard lock(gMu);
    return gFolder;
}

std::string RunningLogFile() { return InFolder("TavrixService.log"); }
std::string CrashAddressLogFile() { return InFolder("crashadr.log"); }
std::string ExceptionLogFile() { return InFolder("QXException.log"); }

void RunningLog(std::string_view text) { AppendLogLine(RunningLogFile(), text); }
void ExceptionLog(std::string_view text) { AppendLogLine(ExceptionLogFile(), text); }

}  // namespace tavrix::runtime
