// The engine thread's watch on each step it runs.
#include "StepWatch.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <exception>
#include <mutex>
#include <string>
#include <unordered_set>

#include "tavrix/platform/Blocking.h"

#include "RunningLog.h"

namespace tavrix::runtime {

namespace {

thread_local StepScope* tInnermost = nullptr;
thread_local bool tPublish = false;
thread_local StepScope* tPublished = nullptr;  // this thread's innermost told step

// The told step, innermost first. A step start or end costs the engine an atomic store and, at
// its end, a look at the readers: a reader that may hold the ending step keeps its thread
// waiting on gReadMu until it has named it (a store and a load each side, both sequentially
// consistent: either the reader sees the step gone or the ending step sees the reader).
std::atomic<StepScope*> gTold{nullptr};
std::atomic<int> gReaders{0};
std::mutex gReadMu;
std::atomic<uint64_t> gSerial{0};

int64_t ThreadCpuNs() {
    timespec ts{};
    if (::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts) != 0) return 0;
    return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// How long this thread has waited for a core while it could run (the kernel's run-queue delay,
// the second field of its schedstat); -1 where the kernel does not tell. The thread keeps the
// file open: one call per step, as the CPU clock costs.
int64_t RunQueueNs() {
    struct File {
        int fd = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
        ~File() {
            if (fd >= 0) ::close(fd);
        }
    };
    thread_local File file;
    if (file.fd < 0) return -1;
    char text[96];
    const ssize_t n = ::pread(file.fd, text, sizeof text, 0);
    if (n <= 0) return -1;
    const char* end = text + n;
    const char* at = std::find(static_cast<const char*>(text), end, ' ');
    int64_t ns = -1;
    if (at == end || std::from_chars(at + 1, end, ns).ec != std::errc()) return -1;
    return ns;
}

// What a step's figures start from and end at: the thread's CPU time and its wait for a core,
// read between two readings of the time. A step starts at the first and ends at the second, so
// a wait for a core while the figures are read falls inside the step's time: its own time (the
// time less the wait) never comes out shorter than it was.
struct ThreadTimes {
    std::chrono::steady_clock::time_point at{};
    int64_t cpuNs = 0;
    int64_t queueNs = -1;
    std::chrono::steady_clock::time_point to{};
};

thread_local ThreadTimes tLastTimes;

ThreadTimes TimesNow() {
    ThreadTimes t;
    t.at = std::chrono::steady_clock::now();
    t.cpuNs = ThreadCpuNs();
    t.queueNs = RunQueueNs();
    t.to = std::chrono::steady_clock::now();
    tLastTimes = t;
    return t;
}

// Two system calls a step cost more than the quick steps themselves (a tick's line after line,
// a line's step inside its message): a step that starts within this of the last reading starts
// at that reading, its time, CPU time and wait alike.
constexpr std::chrono::microseconds kReadingReused{1000};

ThreadTimes StartTimes() {
    if (std::chrono::steady_clock::now() - tLastTimes.to < kReadingReused) return tLastTimes;
    return TimesNow();
}

// Once per call and step name: a place that blocks on every call of a busy line writes one line,
// not one a call. The set stays small, for a running service has few such places; past its
// bound every report is written.
constexpr size_t kReportedPlacesBound = 4096;

std::mutex gReportedMu;
std::unordered_set<std::string> gReported;

void ReportBlockingCall(const char* what) {
    std::string step = StepScope::CurrentName();
    std::string place = std::string(what) + ": " + (step.empty() ? "engine" : step);
    {
        std::lock_guard lock(gReportedMu);
        if (gReported.size() < kReportedPlacesBound && !gReported.insert(place).second) return;
    }
    RunningLog(std::string(kBlockingLogPrefix) + place);
}

}  // namespace

int64_t ThreadRunQueueNs() { return RunQueueNs(); }

PublishedSteps::PublishedSteps(bool on) : before_(tPublish) {
    if (on) tPublish = true;
}

PublishedSteps::~PublishedSteps() { tPublish = before_; }

std::optional<RunningStep> CurrentPublishedStep() {
    std::lock_guard lock(gReadMu);
    gReaders.fetch_add(1);
    struct Leave {
        ~Leave() { gReaders.fetch_sub(1); }
    } leave;
    const StepScope* step = gTold.load();
    if (step == nullptr) return std::nullopt;
    std::string name;
    try {
        name = step->Name();
    } catch (...) {
        // A step the namer cannot name is still told, unnamed.
    }
    return RunningStep{std::move(name),
                       std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                             step->outermostStart_),
                       step->serial_};
}

bool NameAStepStillRunning(uint64_t& lastNamedSerial) {
    const auto step = CurrentPublishedStep();
    if (!step || step->serial == lastNamedSerial || step->running < kStillRunningBound) return false;
    lastNamedSerial = step->serial;
    RunningLog(std::string(kStillRunningLogPrefix) + std::to_string(step->running.count()) +
               " ms: " + (step->name.empty() ? "engine" : step->name));
    return true;
}

StepWatchThread::StepWatchThread()
    : thread_([this] {
          uint64_t named = 0;
          std::unique_lock lock(mu_);
          while (!cv_.wait_for(lock, std::chrono::milliseconds(250), [this] { return stopping_; })) {
              lock.unlock();
              try {
                  NameAStepStillRunning(named);
              } catch (...) {
                  // The watch never ends the program it watches.
              }
              lock.lock();
          }
      }) {}

StepWatchThread::~StepWatchThread() {
    {
        std::lock_guard lock(mu_);
        stopping_ = true;
    }
    cv_.notify_all();
    thread_.join();
}

void ReportBlockingCallsInRunningLog() { platform::SetBlockingReporter(&ReportBlockingCall); }

void ForgetReportedBlockingPlaces() {
    std::lock_guard lock(gReportedMu);
    gReported.clear();
}

std::string StepScope::CurrentName() {
    for (const StepScope* s = tInnermost; s != nullptr; s = s->outer_)
        if (s->namer_ || s->name_) return s->Name();
    return {};
}

std::string StepScope::Name() const {
    if (name_) return *name_;
    return namer_ ? namer_() : std::string();
}

int64_t StallMilliseconds(std::string_view line) {
    const auto at = line.find(kStallLogPrefix);
    if (at == std::string_view::npos) return -1;
    const std::string_view rest = line.substr(at + kStallLogPrefix.size());
    int64_t ms = -1;
    const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), ms);
    if (ec != std::errc() || std::string_view(end, rest.data() + rest.size()).substr(0, 3) != " ms")
        return -1;
    return ms;
}

int64_t StallCpuMilliseconds(std::string_view line) {
    if (StallMilliseconds(line) < 0) return -1;
    constexpr std::string_view kCpu = "(thread cpu ";
    const auto at = line.find(kCpu);
    if (at == std::string_view::npos) return -1;
    int64_t ms = -1;
    const char* from = line.data() + at + kCpu.size();
    const auto [end, ec] = std::from_chars(from, line.data() + line.size(), ms);
    return ec == std::errc() ? ms : -1;
}

int64_t StallRunQueueMilliseconds(std::string_view line) {
    if (StallMilliseconds(line) < 0) return -1;
    constexpr std::string_view kQueue = ", waiting for a core ";
    const auto at = line.find(kQueue);
    if (at == std::string_view::npos) return -1;
    int64_t ms = -1;
    const char* from = line.data() + at + kQueue.size();
    const auto [end, ec] = std::from_chars(from, line.data() + line.size(), ms);
    return ec == std::errc() ? ms : -1;
}

StepScope::StepScope(std::function<std::string()> namer, std::chrono::milliseconds bound)
    : namer_(std::move(namer)), bound_(bound), outer_(tInnermost) {
    Start();
}

StepScope::StepScope(std::shared_ptr<const std::string> name, std::chrono::milliseconds bound)
    : name_(std::move(name)), bound_(bound), outer_(tInnermost) {
    Start();
}

void StepScope::Start() {
    const ThreadTimes times = StartTimes();
    start_ = times.at;
    cpuStartNs_ = times.cpuNs;
    queueStartNs_ = times.queueNs;
    tInnermost = this;
    if (tPublish) Publish();
}

// Tells this step in place of the one before it; the outermost only when no other thread's
// steps are told.
void StepScope::Publish() {
    if (tPublished != nullptr) {
        serial_ = tPublished->serial_;
        outermostStart_ = tPublished->outermostStart_;
        publishedOuter_ = tPublished;
        gTold.store(this);
    } else {
        serial_ = gSerial.fetch_add(1) + 1;
        outermostStart_ = start_;
        StepScope* none = nullptr;
        if (!gTold.compare_exchange_strong(none, this)) return;
    }
    published_ = true;
    tPublished = this;
}

void StepScope::Unpublish() {
    tPublished = publishedOuter_;
    gTold.store(publishedOuter_);
    if (gReaders.load() != 0) {
        // A reader may be naming this step: it must be done before the step is gone.
        const std::lock_guard wait(gReadMu);
    }
}

StepScope::~StepScope() {
    tInnermost = outer_;
    if (published_) Unpublish();
    if (std::chrono::steady_clock::now() - start_ - named_ <= bound_) return;
    // A slow step ends once its figures are read.
    const ThreadTimes end = TimesNow();
    const auto took = end.to - start_;
    if (outer_ != nullptr) outer_->named_ += took;
    try {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
        const int64_t cpuMs = (end.cpuNs - cpuStartNs_) / 1'000'000;
        const int64_t queueNs = queueStartNs_ < 0 ? -1 : end.queueNs;
        const std::string queue = queueNs < 0 ? std::string()
                                              : ", waiting for a core " +
                                                    std::to_string((queueNs - queueStartNs_) / 1'000'000) + " ms";
        std::string what = Name();
        RunningLog(std::string(kStallLogPrefix) + std::to_string(ms) + " ms (thread cpu " +
                   std::to_string(cpuMs) + " ms" + queue + "): " + (what.empty() ? "engine" : what));
    } catch (...) {
        // The watch never adds a failure of its own to the step it watched.
    }
}

}  // namespace tavrix::runtime
