#pragma once
// The process-wide objects of the service that exist before and apart from the engine: the
// watchdog and active-start locks, the start time, the record paths and the bus routing table.
// One each per process.
#include <cstdint>
#include <mutex>
#include <string>

#include "tavrix/platform/Clock.h"
#include "txRecDefLists.h"

namespace tavrix::service {

std::mutex& WatchdogLock();
std::recursive_mutex& ActiveStartLock();

struct tServiceProcess {
    uint32_t ProgramStartTick = 0;
    platform::Clock::SystemTime ProgramStartTime{};
    std::string DtmfRecordPath;  // "dtmfrecpath", with a trailing separator when not empty
    std::string AsrRecordPath;   // "asrrecpath", as stored
    runtime::tN4HProjects N4HProjects;
};
tServiceProcess& ServiceProcess();

// A stored record folder with a trailing separator when it is not empty and has none.
std::string WithTrailingSeparator(std::string path);

}  // namespace tavrix::service
