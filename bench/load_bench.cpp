// What one process carries: N lines of libzelo32.so (one instance per B channel, as the
// service registers them) against tavrix-exchange in realtime pacing. The exchange offers
// calls at a given rate; each is answered, plays a wave list (restarted when it ends) and
// listens for in-band digits that the exchange sends at random times; the exchange hangs up
// after the holding time and the line takes the next call.
//
//   load_bench [--lines 30,120,240,512] [--seconds 30] [--hold 6] [--rate 50] [--log-ring 10000]
//
// Run it pinned, e.g. `taskset -c 2,3 load_bench`: the exchange inherits the two cores, so
// the figures stand for a 2-core server. Each N runs in a child process of its own (clean CPU,
// memory and thread counts); the parent prints one table row per N. As a CTest (label
// "bench") it runs only when TAVRIX_BENCH=1, else it reports itself skipped.
#include <dlfcn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <queue>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "LineBench.h"
#include "tavrix/sim/SimClient.h"
#include "zelo32.h"

namespace {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;
using linebench::ParseList;
using linebench::Percentile;
namespace fs = std::filesystem;

// Drives many telephone lines at once and condenses each run into one table row. main starts this
// program again for each line count and reads back one JSON result. In that child, RunOne sets up
// the exchange, the library and the lines, then works as the control thread: it offers calls,
// sends digits and hangs up from a queue ordered by time. The library's callbacks only queue
// events, which RunEngine takes up on a second thread to accept calls and play waves. Both threads
// meet in Engine, under its mutex, and the figures are worked out once the engine thread has
// ended.
constexpr int kChannelsPerController = 30;
// An upper limit: a short holding time leaves room for fewer.
constexpr int kDigitsPerCall = 2;
constexpr int kListFiles = 4;
// The four files together hold 8 s of sound, longer than a call of the default 6 s.
constexpr int kFileSeconds = 2;

// The parent passes these on to each child by command line, except lines, which becomes the
// child's --one. A new field that RunOne reads must be added to that command too.
struct Options {
    std::vector<int> lines = {30, 120, 240, 512};
    double seconds = 30, hold = 6, rate = 50;
    int logRing = 10000;
};

// ------------------------------------------------------------------ the library

struct Library {
    void* handle = nullptr;
    template <class Fn>
    Fn* get(const char* name) const {
        return reinterpret_cast<Fn*>(dlsym(handle, name));
    }
};
// Calls a library function by its name with the type that zelo32.h declares for it. It expects a
// Library named lib in scope.
#define ZELO(name) (*lib.get<decltype(::name)>(#name))

// One call, shared by the control thread (which offers, sends digits and hangs up) and the
// engine thread (which answers and plays); guarded by Engine::mu.
struct Call {
    // The line's index from 0; slot / kChannelsPerController + 1 is its controller.
    int slot = -1;
    // Known only once the offer has returned, which may be after the engine thread has begun to
    // work on the call.
    int exchangeId = -1;
    int32_t handle = 0;
    std::string expected, heard;
    // A default value means that the moment was not reached; the evaluation tests firstBlock for
    // this.
    Clock::time_point offered{}, indication{}, accepted{}, firstBlock{}, active{}, ended{};
    bool answered = false, done = false;
    int restarts = 0;
};

enum class Kind { kOffer, kActive, kComplete, kDtmf, kGone };
// text holds the calling number of an offer or the digits of a kDtmf event and is empty otherwise.
// at is taken in the callback, so the wait in the queue can be measured.
struct Event {
    Kind kind;
    int32_t handle;
    std::string text;
    Clock::time_point at;
};

// The application side: callbacks queue events, one engine thread acts on them (the callbacks
// never call back into the library, as the service's do).
struct Engine {
    // Guards the members below. It is released during library calls, because a callback on another
    // thread needs it in push.
    std::mutex mu;
    std::condition_variable cv;
    std::deque<Event> queue;
    std::deque<Call> calls;                  // by call number (references stay valid as it grows)
    std::map<int32_t, int> callOfHandle;     // the call an instance carries
    // Filled by RunEngine when a call is gone and emptied by RunOne, which then frees the line for
    // its next call.
    std::deque<int> ended;                   // calls whose line is free again, for the control thread
    std::condition_variable endedCv;
    bool stop = false;
    std::vector<char> names;                 // the wave list, 256 bytes a name
    std::vector<double> queueWait;           // ms an offer waited for the engine thread
    std::vector<double> acceptCall, playCall;  // ms inside ZELO32_ACCEPT and ZELO32_SENDWAVE2

    // Wakes the engine thread after the mutex is released, so that it does not wake only to wait
    // for the lock.
    void push(Event e) {
        {
            std::lock_guard lk(mu);
            queue.push_back(std::move(e));
        }
        cv.notify_one();
    }
};
// The callbacks are plain functions and reach the engine through this pointer, so it must be set
// before the first callback is registered.
Engine* g_engine = nullptr;

int32_t OnOffer(int32_t h, int32_t, const char*, const char*, const char* calling, const char*, const char*,
                const void*, uintptr_t) {
    // The number is copied into the event, since the engine thread reads it after the callback has
    // returned. A null number becomes an empty text, which RunEngine passes over.
    g_engine->push({Kind::kOffer, h, calling ? calling : "", Clock::now()});
    return 0;
}
int32_t OnActive(int32_t h, int32_t, const char*, const char*, const void*, uintptr_t) {
    g_engine->push({Kind::kActive, h, {}, Clock::now()});
    return 0;
}
int32_t OnGone(int32_t h, int32_t, const void*, int32_t, uintptr_t) {
    g_engine->push({Kind::kGone, h, {}, Clock::now()});
    return 0;
}
int32_t OnComplete(int32_t h, int32_t result, int32_t, int32_t kind, uintptr_t) {
    // Other results and kinds queue nothing, so they do not restart the list.
    if (result == 0 && kind == 0) g_engine->push({Kind::kComplete, h, {}, Clock::now()});
    return 0;
}
int32_t OnDtmf(int32_t h, const char* digits, uintptr_t) {
    // Null and texts that begin with a blank are dropped, so they do not count as digits heard.
    if (digits && *digits != ' ') g_engine->push({Kind::kDtmf, h, digits, Clock::now()});
    return 0;
}

// Handles one event at a time in order of arrival, holding the mutex except while it waits or is
// inside the library. It returns when stop is set and the queue is empty, so events queued before
// the stop are still handled.
void RunEngine(Engine& e, const Library& lib) {
    std::unique_lock lk(e.mu);
    while (true) {
        e.cv.wait(lk, [&] { return e.stop || !e.queue.empty(); });
        if (e.queue.empty()) return;
        Event ev = std::move(e.queue.front());
        e.queue.pop_front();
        if (ev.kind == Kind::kOffer) {
            // The calling number ends in the call number.
            const std::string& n = ev.text;
            // The last six characters are the call number: "1000042" gives 42. A shorter number
            // gives -1, and an offer without a known call is not accepted.
            const int id = n.size() >= 6 ? std::atoi(n.substr(n.size() - 6).c_str()) : -1;
            if (id < 0 || id >= int(e.calls.size())) continue;
            e.calls[id].handle = ev.handle;
            e.calls[id].indication = ev.at;
            // From here until kGone, events of this handle belong to this call. A handle is used
            // again for later calls, so the entry must go when the call ends.
            e.callOfHandle[ev.handle] = id;
            const Clock::time_point picked = Clock::now();
            // The lock is given up for the library call; otherwise callbacks and the control
            // thread would have to wait for it.
            lk.unlock();
            ZELO(ZELO32_ACCEPT)(ev.handle, 0, 1, nullptr, nullptr, 0, nullptr);
            const Clock::time_point accepted = Clock::now();
            // The end of a call takes the digit callback with it: each call registers its own,
            // as the service does for its key waits.
            ZELO(ZELO32_ON_DTMF)(ev.handle, OnDtmf, 0);
            lk.lock();
            e.calls[id].accepted = accepted;
            e.queueWait.push_back(std::chrono::duration<double, std::milli>(picked - ev.at).count());
            e.acceptCall.push_back(std::chrono::duration<double, std::milli>(accepted - picked).count());
            continue;
        }
        auto it = e.callOfHandle.find(ev.handle);
        // Events of a handle that carries no call at the moment are dropped.
        if (it == e.callOfHandle.end()) continue;
        // The reference outlives the unlock below: the control thread only appends to calls, and a
        // deque keeps references valid then.
        Call& c = e.calls[it->second];
        switch (ev.kind) {
            case Kind::kActive:
            case Kind::kComplete: {
                if (ev.kind == Kind::kActive) {
                    c.active = ev.at;
                    c.answered = true;
                } else {
                    ++c.restarts;
                }
                // The library takes the names through a pointer that is not const, so each call
                // gets its own copy and the shared list stays as it is.
                std::vector<char> names = e.names;
                lk.unlock();
                int32_t count = kListFiles, position = 0;
                const auto called = Clock::now();
                const int32_t rc = ZELO(ZELO32_SENDWAVE2)(ev.handle, &count, names.data(), 0, &position);
                const auto sent = Clock::now();
                lk.lock();
                e.playCall.push_back(std::chrono::duration<double, std::milli>(sent - called).count());
                // Taken when the first successful ZELO32_SENDWAVE2 returns. Restarts must not
                // touch it, or the set-up time would include the conversation.
                if (rc == 0 && ev.kind == Kind::kActive) c.firstBlock = sent;
                break;
            }
            case Kind::kDtmf:
                c.heard += ev.text;
                break;
            case Kind::kGone:
                c.ended = ev.at;
                c.done = true;
                // The call number is read from the entry before erase invalidates it.
                e.ended.push_back(it->second);
                e.callOfHandle.erase(it);
                e.endedCv.notify_all();
                break;
            default:
                break;
        }
    }
}

// ------------------------------------------------------------------ measuring

long ResidentKb(const std::string& statm = "/proc/self/statm") {
    // The second number in statm is the resident size in pages: 1000 pages of 4096 bytes give 4000
    // KB. An unreadable file gives 0.
    long pages = 0, resident = 0;
    if (std::FILE* f = std::fopen(statm.c_str(), "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// The kernel keeps one entry per thread here, so the control and engine threads are counted along
// with those of the library.
int Threads() {
    int n = 0;
    for ([[maybe_unused]] auto& t : fs::directory_iterator("/proc/self/task")) ++n;
    return n;
}

// User and system time of all threads of this process. The exchange runs in a process of its own
// and is not in it, but the control and engine threads are.
double CpuMs() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1000.0 + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1000.0;
}

void WriteWave(const std::string& path, int seconds, double hz) {
    std::vector<int16_t> pcm(size_t(8000 * seconds));
    // A tone whose loudness swings three times a second between 0.2 and 1.0 of the 6000 peak, that
    // is between 1200 and 6000.
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = int16_t(6000 * std::sin(2 * M_PI * hz * double(i) / 8000) * (0.6 + 0.4 * std::sin(2 * M_PI * 3 * double(i) / 8000)));
    std::ofstream f(path, std::ios::binary);
    auto u32 = [&](uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
    const uint32_t bytes = uint32_t(pcm.size() * 2);
    // The RIFF size counts what follows its own field: the remaining 36 header bytes and the
    // samples. Two seconds are 32000 bytes of samples, so it is 32036.
    f.write("RIFF", 4), u32(36 + bytes), f.write("WAVEfmt ", 8), u32(16);
    // PCM, one channel, 8000 samples and 16000 bytes a second, 2 bytes per sample, 16 bits.
    u16(1), u16(1), u32(8000), u32(16000), u16(2), u16(16);
    f.write("data", 4), u32(bytes);
    f.write(reinterpret_cast<const char*>(pcm.data()), bytes);
}

// ------------------------------------------------------------------ one N

struct Action {
    Clock::time_point at;
    int kind;  // 0 offer on slot, 1 digit, 2 hang up
    // call is -1 for an offer, as the call number is given out only when the offer is made.
    int slot, call;
    char digit;
    // With std::greater this puts the earliest action on top of the priority queue.
    bool operator>(const Action& o) const { return at > o.at; }
};

// Carries out one whole run in this process and returns its figures, or an object with "error"
// when the set-up fails. It changes the environment and loads the library for good, so one process
// should make one run.
json RunOne(int lines, const Options& o) {
    // The run's folder (registry, wave files) goes with the run, whichever way it ends.
    const linebench::TempDir temp("load-bench");
    if (temp.path.empty()) return {{"error", fmt::format("mkdtemp: {}", std::strerror(errno))}};
    const std::string& dir = temp.path;
    // The environment is complete before dlopen, so the library sees it from its first code on.
    setenv("TAVRIX_REGISTRY", (dir + "/registry.db").c_str(), 1);
    // A prefix the caller chose stays (several runs side by side keep their blocks apart).
    setenv("TAVRIX_SHM_PREFIX", fmt::format("loadbench{}_", getpid()).c_str(), 0);
    setenv("TAVRIX_CAPI_LIB", tavrix::sim::CapiSimLibrary(), 1);
    // Rounded up: 120 lines need 4 controllers, 512 need 18, the last of them with 2 lines.
    const int controllers = (lines + kChannelsPerController - 1) / kChannelsPerController;
    // Controllers without DTMF: the library's own detector listens on every call.
    json ctrls = json::array();
    for (int i = 0; i < controllers; ++i) ctrls.push_back({{"preset", "pri"}, {"global_options", 0xD1}});
    tavrix::sim::ExchangeProcess ex;
    if (!ex.Start(json{{"controllers", ctrls}}, json{{"pacing", "realtime"}, {"log_ring", o.logRing}, {"event_ring", 20000}}))
        return {{"error", ex.Error()}};
    ex.ExportEnvironment();
    auto& sim = ex.Client();

    Library lib;
    lib.handle = dlopen(ZELO32_LIB_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!lib.handle) return {{"error", dlerror()}};
    std::vector<int32_t> channels(size_t(controllers), kChannelsPerController);
    if (int rc = ZELO(ZELO32_INIT)(channels.data(), controllers, "Tavrix", "load", 0, 0, 0, 0, 0, 0, 0); rc != 0)
        return {{"error", fmt::format("ZELO32_INIT gave {}", rc)}};

    Engine engine;
    // Set before the registrations below, which let callbacks in.
    g_engine = &engine;
    for (int i = 0; i < kListFiles; ++i) {
        const std::string path = fmt::format("{}/list{}.wav", dir, i);
        WriteWave(path, kFileSeconds, 400 + 60 * i);
        // The new bytes are zero and at most 255 are copied, so each 256-byte name ends in a zero.
        // data() is asked for again after the resize, which may move the buffer.
        engine.names.resize(size_t(256 * (i + 1)), 0);
        std::strncpy(engine.names.data() + 256 * i, path.c_str(), 255);
    }
    std::vector<int32_t> handles;
    std::vector<int> perController(size_t(controllers), 0);
    for (int i = 0; i < lines; ++i) {
        int32_t h = 0;
        const int ctrl = i / kChannelsPerController + 1;
        if (int rc = ZELO(ZELO32_REGISTER)(&h, ctrl, "TAVRIX", "", 0, 0, 0, 0); rc != 0 || h == 0)
            return {{"error", fmt::format("ZELO32_REGISTER of line {} gave {}", i + 1, rc)}};
        ZELO(ZELO32_ON_ACTIVE)(h, OnActive);
        ZELO(ZELO32_ON_DISCONNECT)(h, OnGone);
        ZELO(ZELO32_ON_COMPLETE)(h, OnComplete);
        // The offer callback comes last, so an offer finds the other callbacks of its line in
        // place.
        ZELO(ZELO32_ON_CONNECT2)(h, OnOffer, 0x4000000F);
        handles.push_back(h);
        ++perController[size_t(ctrl - 1)];
    }
    // From here on RunOne must reach the join below before it returns; destroying a thread that
    // was not joined ends the process.
    std::thread engineThread([&] { RunEngine(engine, lib); });

    // The starting figures are taken after the registrations, so set-up costs stay out of the
    // differences.
    const json stats0 = sim.Request({{"cmd", "stats"}});
    const double cpu0 = CpuMs();
    const auto start = Clock::now();
    const auto stopOffering = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o.seconds));
    const auto holdTime = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o.hold));
    // A fixed seed, so each run draws the same sequence of pauses and keys.
    std::mt19937 random(4711);
    std::priority_queue<Action, std::vector<Action>, std::greater<>> actions;
    for (int s = 0; s < lines; ++s)
        actions.push({start + std::chrono::microseconds(int64_t(1e6 * s / o.rate)), 0, s, -1, 0});
    // open counts offers the exchange took whose end has not come back yet; the loop below runs
    // until it is 0 and no action is left.
    int nextCall = 0, offerFailed = 0, open = 0, stuck = 0;
    long peakRss = 0;
    int peakThreads = 0;
    auto lastSample = Clock::now();
    const std::string keys = "0123456789*#";
    json statsMid;
    auto sample = [&] {
        peakRss = std::max(peakRss, ResidentKb());
        peakThreads = std::max(peakThreads, Threads());
        lastSample = Clock::now();
        // The middle figures are fetched once, at the first sample past half of the offering time.
        if (statsMid.is_null() && lastSample - start >= (stopOffering - start) / 2) statsMid = sim.Request({{"cmd", "stats"}});
    };
    sample();
    while (!actions.empty() || open > 0) {
        // Lines that became free take their next call after a short pause.
        {
            std::unique_lock lk(engine.mu);
            // Sleeps until the next action is due or a call has ended. With no action left it
            // still wakes after 30 s, so that the check for stuck calls gets its turn.
            const auto until = actions.empty() ? Clock::now() + std::chrono::seconds(30) : actions.top().at;
            engine.endedCv.wait_until(lk, until, [&] { return !engine.ended.empty(); });
            while (!engine.ended.empty()) {
                const int id = engine.ended.front();
                engine.ended.pop_front();
                --open;
                if (Clock::now() < stopOffering)
                    actions.push({Clock::now() + std::chrono::milliseconds(100), 0, engine.calls[size_t(id)].slot, -1, 0});
            }
        }
        if (Clock::now() - lastSample > std::chrono::seconds(1)) sample();
        if (actions.empty()) {
            // With no action left, a call still open 30 s after the last possible hang-up is given
            // up. With the defaults that is 66 s after the start.
            if (open > 0 && Clock::now() > stopOffering + holdTime + std::chrono::seconds(30)) {
                stuck = open;
                break;
            }
            continue;
        }
        // The wait may have ended early because a call was over; the action then stays queued
        // until it is due.
        if (actions.top().at > Clock::now()) continue;
        Action a = actions.top();
        actions.pop();
        if (a.kind == 0) {
            if (Clock::now() >= stopOffering) continue;
            // The number equals the index of the record appended below, since this thread alone
            // appends to calls.
            const int id = nextCall++;
            const auto now = Clock::now();
            {
                std::lock_guard lk(engine.mu);
                // The record must exist before the offer goes out: the indication can reach the
                // engine thread before Offer returns, and it looks the call up by number.
                Call& c = engine.calls.emplace_back();
                c.slot = a.slot;
                c.offered = now;
            }
            const int ctrl = a.slot / kChannelsPerController + 1;
            const int ex_id = sim.Offer({{"ctrl", ctrl}, {"called", "300"}, {"calling", fmt::format("1{:06d}", id)}});
            if (ex_id < 0) {
                ++offerFailed;
                // The line tries again in a second under a new call number. The failed record
                // stays and counts under "calls", not under "answered".
                actions.push({now + std::chrono::seconds(1), 0, a.slot, -1, 0});
                continue;
            }
            ++open;
            std::string digits;
            // Digits at random moments of the call, at least 400 ms apart, none in its first second.
            auto at = now + std::chrono::seconds(1);
            for (int d = 0; d < kDigitsPerCall; ++d) {
                // With 6 s of holding the first digit falls between 1.4 and 2.899 s and the second
                // at 4.798 s at the latest, so both fit before the limit of 5.5 s. With 2 s the
                // limit is 1.5 s, and most calls get no digit.
                at += std::chrono::milliseconds(400 + int(random() % 1500));
                if (at > now + holdTime - std::chrono::milliseconds(500)) break;
                const char k = keys[random() % keys.size()];
                digits += k;
                actions.push({at, 1, a.slot, id, k});
            }
            {
                // The engine thread may already be at work on this call, so its fields are written
                // under the lock.
                std::lock_guard lk(engine.mu);
                engine.calls[size_t(id)].exchangeId = ex_id;
                engine.calls[size_t(id)].expected = digits;
            }
            // The holding time runs from the offer, so the set-up is part of it.
            actions.push({now + holdTime, 2, a.slot, id, 0});
        } else {
            int ex_id;
            {
                std::lock_guard lk(engine.mu);
                ex_id = engine.calls[size_t(a.call)].exchangeId;
            }
            if (a.kind == 1)
                sim.Request({{"cmd", "dtmf"}, {"call", ex_id}, {"digits", std::string(1, a.digit)}, {"mode", "inband"}});
            else
                sim.Hangup(ex_id, 16);
        }
    }
    // Measured before the engine stops and the lines are released, so tear-down is not counted.
    const double cpu = CpuMs() - cpu0;
    const json stats1 = sim.Request({{"cmd", "stats"}});
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();

    {
        // Set under the mutex, so the engine thread cannot miss it between testing its condition
        // and going to sleep.
        std::lock_guard lk(engine.mu);
        engine.stop = true;
    }
    engine.cv.notify_all();
    engineThread.join();
    // The engine thread has ended, so events that callbacks queue now are not acted on, and the
    // calls can be read below without the lock.
    for (int32_t h : handles) ZELO(ZELO32_RELEASE)(h);

    std::vector<double> setup, toAccepted, toActive, toBlock;
    double callSeconds = 0;
    int answered = 0, expected = 0, lost = 0, extra = 0, restarts = 0;
    for (int id = 0; id < nextCall; ++id) {
        const Call& c = engine.calls[size_t(id)];
        restarts += c.restarts;
        // A call never answered adds nothing to the digits expected, lost or extra.
        if (!c.answered) continue;
        ++answered;
        auto ms = [](Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); };
        // Calls whose first wave list did not start are left out of all four lists, so these
        // describe the same calls.
        if (c.firstBlock != Clock::time_point{}) {
            setup.push_back(ms(c.indication, c.firstBlock));
            toAccepted.push_back(ms(c.indication, c.accepted));
            toActive.push_back(ms(c.accepted, c.active));
            toBlock.push_back(ms(c.active, c.firstBlock));
        }
        // Counted from the active callback to the disconnect. This sum is the divisor of both CPU
        // figures.
        if (c.done) callSeconds += std::chrono::duration<double>(c.ended - c.active).count();
        // Digits in the order sent; what is not found in order is lost.
        size_t pos = 0;
        int found = 0;
        for (char k : c.expected) {
            auto at = c.heard.find(k, pos);
            // The search position stays, so one lost digit does not lose those after it. Sent "57"
            // and heard "75": '5' is found at index 1, '7' is not found behind it, which makes one
            // lost and one extra.
            if (at == std::string::npos) continue;
            ++found;
            pos = at + 1;
        }
        expected += int(c.expected.size());
        lost += int(c.expected.size()) - found;
        extra += int(c.heard.size()) - found;
    }
    // Gives 0 for a missing value and when the middle figures were never fetched.
    auto num = [](const json& j, const char* k) { return j.is_object() ? j.value(k, 0.0) : 0.0; };
    // CPU per call-second is 0 when no answered call ended; 1200 ms over 600 call-seconds are 2
    // ms, or 0.2% of one core. Memory per line divides the peak of the whole process, so fixed
    // costs weigh more on small runs. The parts of the set-up time add up for a single call, but
    // their medians need not. in_sendwave_ms covers restarts as well.
    return {{"lines", lines},
            {"calls", nextCall},
            {"answered", answered},
            {"offer_failed", offerFailed},
            {"stuck", stuck},
            {"wall_s", wall},
            {"call_s", callSeconds},
            {"late_blocks", num(stats1, "late_blocks") - num(stats0, "late_blocks")},
            {"paced_blocks", num(stats1, "paced_blocks") - num(stats0, "paced_blocks")},
            {"digits", expected},
            {"digits_lost", lost},
            {"digits_extra", extra},
            {"list_restarts", restarts},
            {"lib_cpu_ms_per_call_s", callSeconds > 0 ? cpu / callSeconds : 0},
            {"exch_cpu_ms_per_call_s", callSeconds > 0 ? (num(stats1, "cpu_ms") - num(stats0, "cpu_ms")) / callSeconds : 0},
            {"rss_kb_per_line", double(peakRss) / lines},
            {"rss_mb", double(peakRss) / 1024},
            {"threads", peakThreads},
            {"exch_rss_mb_start", num(stats0, "rss_kb") / 1024},
            {"exch_rss_mb_mid", num(statsMid, "rss_kb") / 1024},
            {"exch_rss_mb_end", num(stats1, "rss_kb") / 1024},
            {"setup_ms_median", Percentile(setup, 0.5)},
            {"setup_ms_p99", Percentile(setup, 0.99)},
            // Where the set-up time goes (medians): the offer waiting for the engine thread,
            // the indication to the accept's return, the accept to the active callback, the
            // active callback to the first block.
            {"queue_wait_ms", Percentile(engine.queueWait, 0.5)},
            {"in_accept_ms", Percentile(engine.acceptCall, 0.5)},
            {"in_sendwave_ms", Percentile(engine.playCall, 0.5)},
            {"accept_ms", Percentile(toAccepted, 0.5)},
            {"to_active_ms", Percentile(toActive, 0.5)},
            {"to_first_block_ms", Percentile(toBlock, 0.5)}};
}

// ------------------------------------------------------------------ the table

std::string Row(const json& r) {
    // A result without "error" must hold every field read below with a fitting type, so a change
    // to what RunOne returns has to be matched here and in the table heading of main.
    if (r.contains("error")) return fmt::format("| {} | error: {} |", r.value("lines", 0), r["error"].get<std::string>());
    return fmt::format(
        "| {} | {} | {:.0f} | {} / {} | {} | {:.2f} | {:.2f} | {:.0f} | {} | {:.1f} / {:.1f} / {:.1f} | {:.2f} | {:.2f} |",
        r["lines"].get<int>(), r["answered"].get<int>(), r["late_blocks"].get<double>(), r["digits_lost"].get<int>(),
        r["digits"].get<int>(), r["digits_extra"].get<int>(), r["lib_cpu_ms_per_call_s"].get<double>(),
        r["exch_cpu_ms_per_call_s"].get<double>(), r["rss_kb_per_line"].get<double>(), r["threads"].get<int>(),
        r["exch_rss_mb_start"].get<double>(), r["exch_rss_mb_mid"].get<double>(), r["exch_rss_mb_end"].get<double>(),
        r["setup_ms_median"].get<double>(),
        r["setup_ms_p99"].get<double>());
}

}  // namespace

// Without --one it is the parent, which starts a child per line count and prints the table; with
// --one N it is such a child. The exit code is 0 when every run gave a result without stuck calls;
// late blocks and lost digits show in the table but do not change it.
int main(int argc, char** argv) {
    Options o;
    int one = 0;
    bool ctest = false, verbose = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the following argument and moves the loop past it. At the end of the list it gives
        // an empty text, which the number options read as 0.
        auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (a == "--lines") o.lines = ParseList(next());
        else if (a == "--seconds") o.seconds = std::atof(next().c_str());
        else if (a == "--hold") o.hold = std::atof(next().c_str());
        else if (a == "--rate") o.rate = std::max(0.1, std::atof(next().c_str()));
        else if (a == "--log-ring") o.logRing = std::max(1, std::atoi(next().c_str()));
        else if (a == "--one") one = std::atoi(next().c_str());
        else if (a == "--ctest") ctest = true;
        else if (a == "--verbose") verbose = true;
        else {
            std::fprintf(stderr,
                         "usage: load_bench [--lines 30,120,240,512] [--seconds S] [--hold S] [--rate CALLS_PER_S] "
                         "[--log-ring N] [--verbose]\n");
            return 2;
        }
    }
    // Only whether the variable is set counts, not its value. The code 77 lets a test runner tell
    // a skip from success and failure.
    if (ctest && std::getenv("TAVRIX_BENCH") == nullptr) {
        std::puts("load_bench: skipped (set TAVRIX_BENCH=1 to run it)");
        return 77;
    }
    if (one > 0) {
        // The mark at the start of the line lets the parent pick the result out of whatever else
        // is printed. Errors travel inside the JSON, so the exit code stays 0.
        std::printf("RESULT %s\n", RunOne(one, o).dump().c_str());
        return 0;
    }
    double load[3] = {};
    if (getloadavg(load, 3) < 0) load[0] = -1;
    // Done before the children are started, since they inherit the limits of this process.
    linebench::RaiseFileLimit();
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    sched_getaffinity(0, sizeof cpus, &cpus);
    std::printf("load_bench: %d CPUs allowed, %.0f s of offers, %.0f s calls, %.0f offers/s, load average %.2f\n\n",
                CPU_COUNT(&cpus), o.seconds, o.hold, o.rate, load[0]);
    std::puts("| lines | calls | late blocks | digits lost | false digits | lib CPU ms / call-s | exchange CPU ms / "
              "call-s | lib RSS KB / line | threads | exchange RSS MB start / mid / end | set-up median ms | set-up p99 ms |");
    std::puts("|---|---|---|---|---|---|---|---|---|---|---|---|");
    // Shows the heading while the first run is still going, even when the output goes to a file or
    // pipe.
    std::fflush(stdout);
    bool ok = true;
    for (int n : o.lines) {
        // The link is resolved here because in the command it would name the shell that popen
        // starts. The quotes keep a path with blanks in one piece.
        const std::string cmd = fmt::format("'{}' --one {} --seconds {} --hold {} --rate {} --log-ring {}",
                                            fs::canonical("/proc/self/exe").string(), n, o.seconds, o.hold, o.rate, o.logRing);
        // Stays in place when the child ends without printing a result, so that the row shows an
        // error.
        json r = {{"lines", n}, {"error", "no result"}};
        if (std::FILE* p = popen(cmd.c_str(), "r")) {
            // A result must fit this buffer: a line that is cut does not parse and is reported as
            // unreadable. Parsing runs without exceptions, so one bad child does not end the whole
            // table.
            char line[8192];
            while (std::fgets(line, sizeof line, p))
                if (std::strncmp(line, "RESULT ", 7) == 0) r = json::parse(line + 7, nullptr, false);
            pclose(p);
        }
        if (r.is_discarded()) r = {{"lines", n}, {"error", "unreadable result"}};
        std::puts(Row(r).c_str());
        if (verbose) std::fprintf(stderr, "%s\n", r.dump().c_str());
        std::fflush(stdout);
        ok = ok && !r.contains("error") && r.value("stuck", 0) == 0;
    }
    if (getloadavg(load, 3) >= 0) std::printf("\nload average at the end: %.2f\n", load[0]);
    return ok ? 0 : 1;
}
