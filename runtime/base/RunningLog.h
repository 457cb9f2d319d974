#pragma once
// The one place that names the service's log files: the running log "TavrixService.log", the
// crash-address log "crashadr.log" and the exception log "QXException.log", all in one folder.
// The folder: env TAVRIX_LOG when set, else the folder the service took from its settings
// (SetLogFolder), else the current folder. Nothing else builds a log path.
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

// Appends one line to the running log / the exception log (AppendLogLine's form).
void RunningLog(std::string_view text);
void ExceptionLog(std::string_view text);

}  // namespace tavrix::runtime
