#pragma once
// The engine thread's watch. Every step the engine loop runs is timed; a step that takes longer
// than the bound writes one running-log line, naming what ran and how long it took:
//
//   engine step took 1234 ms (thread cpu 1200 ms, waiting for a core 20 ms): line 2, element 'y'
//
// The wait for a core is the time the thread could have run but the machine's other threads had
// the cores (left out where the kernel does not tell it): what remains of the step's time beside
// it is the step's own, its work and its waits.
//
// Steps nest: the loop opens one for each message, tick and hand-over, and the service opens one
// per line inside them where it knows the line. The innermost slow step is the one named; an
// outer one is named only for the time its slow inner steps do not explain.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <optional>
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
// Each place is said once; a test program forgets them before each test, so that every test
// that reaches a place is told of it, whichever test reached it first.
void ForgetReportedBlockingPlaces();

// What an engine thread runs now, for other threads (a watch thread, the stop's deadline): the
// innermost step's name and how long the outermost step has run. Only steps of a thread inside a
// PublishedSteps scope are told (the service's engine thread), and of one such thread at a time.
// The name is made only when asked, on the asking thread: a published step's namer must name it
// from what it holds itself, never from what the step may change or free.
struct RunningStep {
    std::string name;
    std::chrono::milliseconds running{0};
    uint64_t serial = 0;  // of the outermost step: one number per step
};
std::optional<RunningStep> CurrentPublishedStep();

class PublishedSteps {
public:
    explicit PublishedSteps(bool on);
    ~PublishedSteps();
    PublishedSteps(const PublishedSteps&) = delete;
    PublishedSteps& operator=(const PublishedSteps&) = delete;

private:
    bool before_;
};

// A step still running past this is named by the service's watch thread while it runs:
//
//   engine step still running after 1000 ms: line 2, project 'x', element 'y'
inline constexpr std::string_view kStillRunningLogPrefix = "engine step still running after ";
inline constexpr std::chrono::milliseconds kStillRunningBound{1000};
// Writes the line above once for a published step running past the bound; true when it did.
// The service's watch thread calls it a few times a second.
bool NameAStepStillRunning(uint64_t& lastNamedSerial);

// A thread that looks at the published step a few times a second, for as long as it exists.
class StepWatchThread {
public:
    StepWatchThread();
    ~StepWatchThread();
    StepWatchThread(const StepWatchThread&) = delete;
    StepWatchThread& operator=(const StepWatchThread&) = delete;

private:
    std::mutex mu_;
    std::condition_variable cv_;
    bool stopping_ = false;
    std::thread thread_;
};

// The milliseconds a stall line tells; -1 when the line is not one of the watch.
int64_t StallMilliseconds(std::string_view runningLogLine);
// The thread CPU milliseconds of the step a stall line tells of; -1 when not one.
int64_t StallCpuMilliseconds(std::string_view runningLogLine);
// The milliseconds the thread of the step a stall line tells of waited for a core; -1 when the
// line does not tell them.
int64_t StallRunQueueMilliseconds(std::string_view runningLogLine);
// How long the calling thread has waited for a core while it could run, in all (the kernel's
// run-queue delay); -1 where the kernel does not tell.
int64_t ThreadRunQueueNs();

class StepScope {
public:
    // namer: what runs, called only once the step is known to be slow or another thread asks
    // what runs; it names from what it captured at the start (its element may be gone by then).
    explicit StepScope(std::function<std::string()> namer,
                       std::chrono::milliseconds bound = kStallLogBound);
    // name: what runs, made before the step starts and kept unchanged; its holder may share it
    // with later steps.
    explicit StepScope(std::shared_ptr<const std::string> name,
                       std::chrono::milliseconds bound = kStallLogBound);
    ~StepScope();
    StepScope(const StepScope&) = delete;
    StepScope& operator=(const StepScope&) = delete;

    // The innermost step open on this thread, named now; empty when none is open.
    static std::string CurrentName();

    // This step's name, made now.
    std::string Name() const;

private:
    friend std::optional<RunningStep> CurrentPublishedStep();

    void Start();
    void Publish();
    void Unpublish();

    std::function<std::string()> namer_;
    std::shared_ptr<const std::string> name_;
    std::chrono::milliseconds bound_;
    std::chrono::steady_clock::time_point start_;
    int64_t cpuStartNs_ = 0;
    int64_t queueStartNs_ = -1;
    std::chrono::nanoseconds named_{0};  // time of slow inner steps already named
    StepScope* outer_;
    // When this thread's steps are told: the step told before this one on the thread, and the
    // outermost told step's number and start, which this step shows as its own.
    bool published_ = false;
    StepScope* publishedOuter_ = nullptr;
    uint64_t serial_ = 0;
    std::chrono::steady_clock::time_point outermostStart_;
};

}  // namespace tavrix::runtime
