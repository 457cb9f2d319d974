#pragma once
// The engine thread's watch. Every step the engine loop runs is timed; a step that takes longer
// than the bound writes one running-log line, naming what ran and how long it took:
//
//   engine step took 1234 ms (thread cpu 1200 ms): line 2, project 'x', element 'y'
//
// Steps nest: the loop opens one for each message, tick and hand-over, and the service opens one
// per line inside them where it knows the line. The innermost slow step is the one named; an
// outer one is named only for the time its slow inner steps do not explain.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tavrix::runtime {

// Every running-log line of the watch starts with this text, followed by the milliseconds.
inline constexpr std::string_view kStallLogPrefix = "engine step took ";
// The bound of the running log.
inline constexpr std::chrono::milliseconds kStallLogBound{100};

// Every running-log line of a blocking call on a thread that must not block starts with this
// text, followed by the call and the step it was made in:
//
//   engine thread blocked in file read: line 2, project 'x', element 'y'
inline constexpr std::string_view kBlockingLogPrefix = "engine thread blocked in ";

// Installs the report of blocking calls on a marked thread (see tavrix/platform/Blocking.h):
// one running-log line per call and step name, the step named by the innermost open step.
void ReportBlockingCallsInRunningLog();

// The milliseconds a stall line tells; -1 when the line is not one of the watch.
int64_t StallMilliseconds(std::string_view runningLogLine);
// The thread CPU milliseconds of the step a stall line tells of; -1 when not one.
int64_t StallCpuMilliseconds(std::string_view runningLogLine);

class StepScope {
public:
    // name: what runs, taken when the step starts (its element may be gone when it ends). The
    // namer is called only once the step is known to be slow.
    explicit StepScope(std::function<std::string()> namer,
                       std::chrono::milliseconds bound = kStallLogBound);
    ~StepScope();
    StepScope(const StepScope&) = delete;
    StepScope& operator=(const StepScope&) = delete;

    // The innermost step open on this thread, named now; empty when none is open.
    static std::string CurrentName();

private:
    std::function<std::string()> namer_;
    std::chrono::milliseconds bound_;
    std::chrono::steady_clock::time_point start_;
    int64_t cpuStartNs_;
    std::chrono::nanoseconds named_{0};  // time of slow inner steps already named
    StepScope* outer_;
};

}  // namespace tavrix::runtime
