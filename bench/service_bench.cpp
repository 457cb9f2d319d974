// The service itself under load: tavrix-service with the demo project on N lines (N/30
// primary-rate controllers of tavrix-exchange in realtime pacing), every caller leaving a
// message: the greeting and the menu play, the caller presses 1, hears the announcement of
// that branch, speaks, presses '#' and the service hangs up.
//
//   service_bench [--lines 30,120,240] [--seconds 30] [--rate 20] [--message 3] [--verbose]
//                 [--earlier BUILD [--rounds 4]] [--help-flood PEERS]
//
// Run it pinned, e.g. `taskset -c 4,5 service_bench`: the exchange and the service inherit the
// two cores, so the figures stand for a 2-core server. Each N runs in a child process of its own
// with its own folder (registry store, data folder, logs), removed at its end however it ends.
// With --earlier it measures this build beside an earlier one (its build or bin folder): the
// service, the telephony library and tavrix-reg of each, alternated over several rounds on the
// same cores, under this build's exchange, so a change's cost shows in one run on a busy machine.
// With --help-flood each N runs twice, without and with PEERS clients of the service's TCP
// command server that send "help" lines before any login (each from a loopback address of its
// own, 200 lines a connection, one connection after another) while the calls come in; a table
// gives the offer-to-answer times of both runs.
// As a CTest (label "bench") it runs only when TAVRIX_BENCH=1, else it reports itself skipped.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <queue>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "LineBench.h"
#include "PeerFlood.h"
#include "tavrix/sim/SimClient.h"

namespace {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;
using linebench::ParseList;
using linebench::Percentile;
namespace fs = std::filesystem;

constexpr int kChannelsPerController = 30;
constexpr const char* kNumber = "100";
// The caller takes a second of silence for the end of an announcement; the exchange counts a
// gap of a second or more as a pause, so the caller's own hesitation is no late block.
constexpr int kQuietMs = 1000;

// The programs of the build under test; the exchange and its CAPI driver are always this build's.
struct Build {
    std::string service = TAVRIX_SERVICE_BINARY, library = ZELO32_LIB_PATH, reg = TAVRIX_REG_BINARY;
};

struct Options {
    std::vector<int> lines = {240};
    double seconds = 30, rate = 20, greeting = 3, message = 3, limit = 60;
    bool keep = false;  // the run's folder stays for a look at the logs
    Build build;
    std::string earlier;  // an earlier build's folder, measured beside this one
    int rounds = 4;
    int helpFlood = 0;  // clients sending "help" before the login during the calls (0: none)
};

std::atomic<bool> g_interrupted{false};
volatile sig_atomic_t g_child = 0;  // the run in progress, which an interruption reaches too

void OnSignal(int) {
    g_interrupted = true;
    if (g_child > 0) kill(pid_t(g_child), SIGTERM);
}

double Ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

// ------------------------------------------------------------------ processes and files

// Starts a program with its output in `out`; it is ended with this process if that dies first.
pid_t Spawn(const std::vector<std::string>& args, const std::string& out) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid != 0) return pid;
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd >= 0) {
        dup2(fd, 1);
        dup2(fd, 2);
        close(fd);
    }
    execv(argv[0], argv.data());
    _exit(127);
}

int RunTool(const std::vector<std::string>& args, const std::string& out) {
    const pid_t pid = Spawn(args, out);
    if (pid < 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A program on the PATH (sox) that the run needs.
bool OnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    for (std::string d; std::getline(dirs, d, ':');)
        if (!d.empty() && access((d + "/" + name).c_str(), X_OK) == 0) return true;
    return false;
}

std::string Tail(const std::string& file, size_t bytes = 1500) {
    std::ifstream in(file, std::ios::binary);
    std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return s.size() > bytes ? s.substr(s.size() - bytes) : s;
}

// CPU milliseconds, resident KB and threads of a process, and the CPU milliseconds of its main
// thread (the service's engine), from /proc.
struct ProcFigures {
    double cpuMs = 0, mainCpuMs = 0;
    long rssKb = 0;
    int threads = 0;
};

// The fields of a stat file after the command name, which may hold blanks and brackets.
std::vector<std::string> StatFields(const std::string& file) {
    std::ifstream stat(file);
    std::string line;
    std::vector<std::string> fields;
    if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) return fields;
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    for (std::string w; rest >> w;) fields.push_back(w);
    return fields;
}

double CpuMs(const std::vector<std::string>& fields) {
    return (std::stod(fields[11]) + std::stod(fields[12])) * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

ProcFigures ReadProc(pid_t pid) {
    ProcFigures f;
    if (const auto fields = StatFields(fmt::format("/proc/{}/stat", pid)); fields.size() > 21) {
        f.cpuMs = CpuMs(fields);
        f.threads = std::stoi(fields[17]);
        f.rssKb = std::stol(fields[21]) * (sysconf(_SC_PAGESIZE) / 1024);
    }
    if (const auto fields = StatFields(fmt::format("/proc/{}/task/{}/stat", pid, pid)); fields.size() > 21)
        f.mainCpuMs = CpuMs(fields);
    return f;
}

// ------------------------------------------------------------------ the set-up

struct Paths {
    std::string dir, data, log, run, out;
};

// The registry store the service reads: the CAPI and telephony libraries, N/30 controllers of
// 30 lines, the number bound to the demo project and answered at once; with commandPort, the TCP
// command server on that port of loopback.
std::string MakeRegistry(const Paths& p, int controllers, const Build& build, int commandPort) {
    const std::string out = p.dir + "/tools.out";
    const std::string s = "HKLM\\SOFTWARE\\Morvane\\TavrixServer";
    std::vector<std::vector<std::string>> sets = {
        {"HKLM\\Software\\Morvane\\ZELO32\\MISC", "CAPILIB", tavrix::sim::CapiSimLibrary()},
        {"HKLM\\Software\\Morvane\\Tavrix\\Libraries", "zelo32.dll", build.library},
        {s + "\\countdown", "", "1"},
        {s + "\\controllers", "", std::to_string(controllers)},
        {s + "\\msns", "", "1"},
        {s + "\\msn1\\msn", "", kNumber},
        {s + "\\msn1\\project", "", "demo\\demo.trx"},
        {s + "\\msn1\\waittime", "", "0"},
        {s + "\\msn1\\stdprotocol", "", "1"},
    };
    for (int c = 1; c <= controllers; ++c)
        sets.push_back({fmt::format("{}\\controller{}\\used_bchannels", s, c), "", std::to_string(kChannelsPerController)});
    if (commandPort > 0) {
        sets.push_back({s + "\\popup\\activatemanagement", "", "1"});
        sets.push_back({s + "\\popup\\bindaddress", "", "127.0.0.1"});
        sets.push_back({s + "\\popup\\port", "", std::to_string(commandPort)});
    }
    if (RunTool({build.reg, "set", "-t", "DWORD", s, "RunAsService", "0"}, out) != 0)
        return "tavrix-reg could not write the registry store: " + Tail(out);
    for (const auto& v : sets)
        if (RunTool({build.reg, "set", v[0], v[1], v[2]}, out) != 0)
            return fmt::format("tavrix-reg set {} {}: {}", v[0], v[1], Tail(out));
    return {};
}

// The demo project, each caller's message in a file of its own (the demo keeps one file for
// all), and its announcements: tones, the greeting a few seconds long.
std::string MakeData(const Paths& p, const Options& o) {
    std::error_code ec;
    for (const char* d : {"comdb", "commisc", "comwave", "comsff", "comglobs", "demo/wave"})
        fs::create_directories(p.data + "/" + d, ec);
    fs::copy_file(TAVRIX_SERVICE_LANGUAGE_FILE, p.data + "/TavrixService.lng", ec);
    if (ec) return fmt::format("cannot copy the language file: {}", ec.message());
    std::ifstream in(TAVRIX_DEMO_PROJECT, std::ios::binary);
    std::string project((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string record = "wavefile='\"nachricht\"'";
    const size_t at = project.find(record);
    if (at == std::string::npos) return std::string("the demo project has no recording element: ") + TAVRIX_DEMO_PROJECT;
    project.replace(at, record.size(), "wavefile='\"nachricht\"&QX_CallingNum$'");
    std::ofstream(p.data + "/demo/demo.trx", std::ios::binary) << project;
    const struct {
        const char* name;
        double seconds;
        int hz;
    } waves[] = {{"begruessung", o.greeting, 440}, {"menue", 2, 520}, {"ansage1", 1.5, 660}, {"ansage2", 1.5, 880}};
    for (const auto& w : waves) {
        const std::string file = fmt::format("{}/demo/wave/{}.wav", p.data, w.name);
        if (RunTool({SOX_PATH, "-D", "-n", "-r", "8000", "-c", "1", "-e", "a-law", file, "synth",
                     fmt::format("{}", w.seconds), "sine", std::to_string(w.hz), "vol", "0.5"},
                    p.dir + "/tools.out") != 0)
            return "sox could not make the announcements: " + Tail(p.dir + "/tools.out");
    }
    return {};
}

// ------------------------------------------------------------------ the callers

enum class Step { kOffered, kGreeted, kPressed1, kSpeaking, kPressedHash, kDone };

struct Call {
    int slot = 0, id = -1;
    std::string calling;
    Step step = Step::kOffered;
    Clock::time_point offered{}, active{}, hash{}, ended{};
    double offeredMs = -1, answeredMs = -1, activeMs = -1, firstBlockMs = -1;  // the exchange's times
    bool answered = false, byService = false, refused1 = false, refusedHash = false, gaveUp = false;
};

struct Event {
    std::string type;
    int call = -1;
    std::string by;
    double tMs = 0;  // the exchange's time of the event
};

// One control connection waits for the exchange's events and queues them for the callers.
struct EventPump {
    std::mutex mu;
    std::condition_variable cv;
    std::deque<Event> queue;
    std::atomic<bool> stop{false};
    std::string error;

    void Run(tavrix::sim::SimClient& c) {
        const json types = {"offered", "answered", "b3_active", "first_block", "quiet", "play_done", "disconnected"};
        while (!stop) {
            const json r = c.Request({{"cmd", "wait"}, {"type", types}, {"timeout_ms", 500}});
            if (!r.contains("event")) {
                if (r.value("error", std::string()) == "timeout") continue;
                std::lock_guard lk(mu);
                error = r.dump();  // the connection broke: the callers hear no more
                return;
            }
            const json& e = r["event"];
            Event ev{e.value("type", std::string()), e.value("call", -1), e.value("by", std::string()),
                     e.value("t_ms", 0.0)};
            {
                std::lock_guard lk(mu);
                queue.push_back(std::move(ev));
            }
            cv.notify_one();
        }
    }
};

struct Action {
    Clock::time_point at;
    int slot;
    bool operator>(const Action& o) const { return at > o.at; }
};

// ------------------------------------------------------------------ the peers before the login

// Clients of the TCP command server that never log in: each thread connects from one new
// loopback address after another and asks for "help" (peerflood::AskForHelp) until stopped.
class HelpFlood {
public:
    HelpFlood(int port, int peers) {
        for (int t = 0; t < peers && port > 0; ++t)
            threads_.emplace_back([this, port] {
                for (int i; !stop_ && (i = next_++) < 200'000;) answers_ += peerflood::AskForHelp(port, peerflood::Address(i));
            });
    }
    ~HelpFlood() { Stop(); }
    // Ends the flood; the "help" lines answered.
    int Stop() {
        stop_ = true;
        for (auto& t : threads_)
            if (t.joinable()) t.join();
        return answers_;
    }

private:
    std::atomic<bool> stop_{false};
    std::atomic<int> next_{0}, answers_{0};
    std::vector<std::thread> threads_;
};

// ------------------------------------------------------------------ one N

json RunOne(int lines, const Options& o) {
    // The run's folder goes with the run, whichever way it ends.
    linebench::TempDir temp("service-bench");
    temp.keep = o.keep;
    if (temp.path.empty()) return {{"error", fmt::format("mkdtemp: {}", std::strerror(errno))}};
    Paths p{temp.path, temp.path + "/data", temp.path + "/log", temp.path + "/run", temp.path + "/service.out"};
    fs::create_directories(p.log);
    fs::create_directories(p.run);
    setenv("TAVRIX_REGISTRY", (p.dir + "/registry.db").c_str(), 1);
    setenv("TAVRIX_USER_REGISTRY", (p.dir + "/user.db").c_str(), 1);
    setenv("TAVRIX_SECRETS", (p.dir + "/secrets.db").c_str(), 1);
    setenv("TAVRIX_DATA", p.data.c_str(), 1);
    setenv("TAVRIX_LOG", p.log.c_str(), 1);
    setenv("TAVRIX_RUN", p.run.c_str(), 1);
    // A prefix the caller chose stays (several runs side by side keep their blocks apart).
    setenv("TAVRIX_SHM_PREFIX", fmt::format("servicebench{}_", getpid()).c_str(), 0);
    setenv("TAVRIX_CAPI_LIB", tavrix::sim::CapiSimLibrary(), 1);
    const int controllers = (lines + kChannelsPerController - 1) / kChannelsPerController;

    std::fprintf(stderr, "service_bench %d: registry store, data folder, announcements\n", lines);
    const int commandPort = o.helpFlood > 0 ? peerflood::FreePort() : 0;
    if (std::string e = MakeRegistry(p, controllers, o.build, commandPort); !e.empty()) return {{"error", e}};
    if (std::string e = MakeData(p, o); !e.empty()) return {{"error", e}};

    json ctrls = json::array();
    for (int i = 0; i < controllers; ++i) ctrls.push_back({{"preset", "pri"}});
    tavrix::sim::ExchangeProcess ex;
    if (!ex.Start(json{{"controllers", ctrls}},
                  json{{"pacing", "realtime"}, {"log_ring", 10000}, {"event_ring", 100000}, {"quiet_ms", kQuietMs}}))
        return {{"error", ex.Error()}};
    ex.ExportEnvironment();
    auto& ctl = ex.Client();
    tavrix::sim::SimClient evc;
    if (!evc.Connect(getenv("TAVRIX_EXCHANGE_CONTROL"))) return {{"error", "no second control connection to the exchange"}};

    std::fprintf(stderr, "service_bench %d: tavrix-service starts on %d controllers\n", lines, controllers);
    const pid_t service = Spawn({o.build.service}, p.out);
    if (service < 0) return {{"error", fmt::format("cannot start tavrix-service: {}", std::strerror(errno))}};
    struct Reaper {
        pid_t pid;
        ~Reaper() {
            if (pid <= 0) return;
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    } reaper{service};
    auto serviceGone = [&]() -> std::optional<std::string> {
        int status = 0;
        if (waitpid(service, &status, WNOHANG) != service) return std::nullopt;
        reaper.pid = -1;
        return fmt::format("tavrix-service ended ({}): {}\n{}", status, Tail(p.out),
                           Tail(p.log + "/TavrixService.log"));
    };

    // Ready once every line's CAPI application listens on its controller.
    const auto readyBy = Clock::now() + std::chrono::seconds(60 + lines / 4);
    const auto setupStart = Clock::now();
    int listening = 0;
    while (true) {
        listening = 0;
        for (const json& a : ctl.Request({{"cmd", "apps"}}).value("apps", json::array()))
            if (!a.value("listening", json::array()).empty()) ++listening;
        if (listening >= lines) break;
        if (auto gone = serviceGone()) return {{"error", *gone}};
        if (g_interrupted) return {{"error", "interrupted"}};
        if (Clock::now() > readyBy)
            return {{"error", fmt::format("only {} of {} lines listen after {:.0f} s: {}", listening, lines,
                                          std::chrono::duration<double>(Clock::now() - setupStart).count(),
                                          Tail(p.log + "/TavrixService.log"))}};
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const double startUpS = std::chrono::duration<double>(Clock::now() - setupStart).count();
    std::fprintf(stderr, "service_bench %d: %d lines listen after %.1f s; calls for %.0f s\n", lines, listening,
                 startUpS, o.seconds);

    EventPump pump;
    std::thread pumpThread([&] { pump.Run(evc); });
    struct Joiner {
        EventPump& pump;
        std::thread& t;
        ~Joiner() {
            pump.stop = true;
            if (t.joinable()) t.join();
        }
    } joiner{pump, pumpThread};

    const json stats0 = ctl.Request({{"cmd", "stats"}});
    const ProcFigures proc0 = ReadProc(service);
    ProcFigures peak = proc0;
    const auto start = Clock::now();
    const auto stopOffering = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o.seconds));
    const auto limit = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o.limit));
    std::priority_queue<Action, std::vector<Action>, std::greater<>> offers;
    for (int s = 0; s < lines; ++s) offers.push({start + std::chrono::microseconds(int64_t(1e6 * s / o.rate)), s});
    std::vector<Call> calls;
    std::map<int, size_t> byId;  // exchange call id -> calls index
    int open = 0, offerFailed = 0;
    auto lastSample = Clock::now(), lastProgress = Clock::now();
    const json message = {{"kind", "noise"}, {"ms", int(o.message * 1000)}, {"level", -20}};
    HelpFlood flood(commandPort, o.helpFlood);

    auto handle = [&](const Event& e) {
        auto it = byId.find(e.call);
        if (it == byId.end()) return;
        Call& c = calls[it->second];
        const auto now = Clock::now();
        if (e.type == "offered") c.offeredMs = e.tMs;
        if (e.type == "answered") c.answeredMs = e.tMs;
        if (e.type == "b3_active") c.activeMs = e.tMs;
        if (e.type == "first_block") c.firstBlockMs = e.tMs;
        if (e.type == "disconnected") {
            if (c.step == Step::kDone) return;
            c.byService = e.by == "system";
            c.ended = now;
            c.step = Step::kDone;
            --open;
            if (now < stopOffering && !g_interrupted) offers.push({now + std::chrono::milliseconds(100), c.slot});
            return;
        }
        if (e.type == "b3_active" && c.step == Step::kOffered) {
            c.answered = true;
            c.active = now;
            c.step = Step::kGreeted;
        } else if (e.type == "quiet" && c.step == Step::kGreeted) {
            // The greeting and the menu have played: the caller chooses the message branch.
            c.refused1 = !ctl.Dtmf(c.id, "1");
            c.step = Step::kPressed1;
        } else if (e.type == "quiet" && c.step == Step::kPressed1) {
            // The branch's announcement is over and the recording runs: the caller speaks.
            ctl.Play(c.id, message);
            c.step = Step::kSpeaking;
        } else if (e.type == "play_done" && c.step == Step::kSpeaking) {
            c.refusedHash = !ctl.Dtmf(c.id, "#");
            c.hash = now;
            c.step = Step::kPressedHash;
        }
    };

    while (!g_interrupted) {
        const auto now = Clock::now();
        if (offers.empty() && open == 0) break;
        if (!offers.empty() && offers.top().at <= now) {
            const Action a = offers.top();
            offers.pop();
            if (now >= stopOffering) continue;
            Call c;
            c.slot = a.slot;
            c.calling = fmt::format("1{:06d}", calls.size());
            c.offered = now;
            c.id = ctl.Offer({{"ctrl", a.slot / kChannelsPerController + 1}, {"called", kNumber}, {"calling", c.calling}});
            if (c.id < 0) {
                // No line of that controller listens yet: the caller tries again a little later.
                ++offerFailed;
                offers.push({now + std::chrono::seconds(1), a.slot});
                continue;
            }
            byId[c.id] = calls.size();
            calls.push_back(std::move(c));
            ++open;
            continue;
        }
        std::deque<Event> events;
        {
            std::unique_lock lk(pump.mu);
            const auto until = offers.empty() ? now + std::chrono::milliseconds(200) : std::min(offers.top().at, now + std::chrono::milliseconds(200));
            pump.cv.wait_until(lk, until, [&] { return !pump.queue.empty(); });
            events.swap(pump.queue);
        }
        for (const Event& e : events) handle(e);
        if (Clock::now() - lastSample > std::chrono::seconds(1)) {
            lastSample = Clock::now();
            const ProcFigures f = ReadProc(service);
            peak.rssKb = std::max(peak.rssKb, f.rssKb);
            peak.threads = std::max(peak.threads, f.threads);
            // A caller gives up on a call that goes on far too long.
            for (Call& c : calls)
                if (c.step != Step::kDone && !c.gaveUp && lastSample - c.offered > limit) {
                    c.gaveUp = true;
                    ctl.Hangup(c.id, 16);
                }
            if (auto gone = serviceGone()) return {{"error", *gone}};
            std::lock_guard lk(pump.mu);
            if (!pump.error.empty()) return {{"error", "the exchange's events stopped: " + pump.error}};
        }
        if (Clock::now() - lastProgress > std::chrono::seconds(5)) {
            lastProgress = Clock::now();
            std::fprintf(stderr, "service_bench %d: %.0f s, %zu calls offered, %d open\n", lines,
                         std::chrono::duration<double>(lastProgress - start).count(), calls.size(), open);
        }
    }
    const int helpAnswers = flood.Stop();
    const ProcFigures proc1 = ReadProc(service);
    const json stats1 = ctl.Request({{"cmd", "stats"}});
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();

    // The service stops as under the service manager.
    kill(service, SIGTERM);
    const auto stopBy = Clock::now() + std::chrono::seconds(30);
    int status = -1;
    while (Clock::now() < stopBy && waitpid(service, &status, WNOHANG) != service)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const bool stoppedCleanly = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (Clock::now() < stopBy) reaper.pid = -1;

    int answered = 0, completed = 0, refused = 0, notTaken = 0, gaveUp = 0;
    double callSeconds = 0;
    std::vector<double> hashToEnd, toAnswer, toActive, toBlock;
    for (const Call& c : calls) {
        if (!c.answered) continue;
        ++answered;
        // Where the set-up time goes: the offer to the service's CONNECT_RESP, on to the B3
        // connection, on to the greeting's first block.
        if (c.offeredMs >= 0 && c.answeredMs >= 0 && c.activeMs >= 0 && c.firstBlockMs >= 0) {
            toAnswer.push_back(c.answeredMs - c.offeredMs);
            toActive.push_back(c.activeMs - c.answeredMs);
            toBlock.push_back(c.firstBlockMs - c.activeMs);
        }
        if (c.step == Step::kDone) callSeconds += std::chrono::duration<double>(c.ended - c.active).count();
        refused += int(c.refused1) + int(c.refusedHash);
        gaveUp += int(c.gaveUp);
        if (c.hash != Clock::time_point{} && c.byService && !c.refusedHash) {
            ++completed;
            hashToEnd.push_back(Ms(c.hash, c.ended));
        }
    }
    // A key the exchange delivered but the service did not act on: the call ended by the
    // service before the next step (the menu timed out, or the recording ran to its limit).
    for (const Call& c : calls)
        if (c.answered && !c.gaveUp && ((c.step == Step::kDone && c.hash == Clock::time_point{} && !c.refused1 && c.byService) ||
                                        (c.hash != Clock::time_point{} && Ms(c.hash, c.ended) > 10000)))
            ++notTaken;
    int recordings = 0;
    for (const auto& f : fs::directory_iterator(p.data + "/demo/wave"))
        if (f.path().filename().string().starts_with("nachricht") && f.file_size() > 44) ++recordings;
    auto num = [](const json& j, const char* k) { return j.is_object() ? j.value(k, 0.0) : 0.0; };
    const json first = stats1.value("first_block_ms", json::object());
    const double late = num(stats1, "late_blocks") - num(stats0, "late_blocks");
    const double paced = num(stats1, "paced_blocks") - num(stats0, "paced_blocks");
    return {{"lines", lines},
            {"startup_s", startUpS},
            {"offered", calls.size()},
            {"offer_failed", offerFailed},
            {"answered", answered},
            {"completed", completed},
            {"gave_up", gaveUp},
            {"recordings", recordings},
            {"keys_refused", refused},
            {"keys_not_taken", notTaken},
            {"wall_s", wall},
            {"call_s", callSeconds},
            {"late_blocks", late},
            {"paced_blocks", paced},
            {"late_percent", paced > 0 ? 100.0 * late / paced : 0},
            {"late_at_start", num(stats1, "late_at_start") - num(stats0, "late_at_start")},
            {"late_gap_ms_median", stats1.value("late_gap_ms", json::object()).value("median", 0.0)},
            {"late_gap_ms_p99", stats1.value("late_gap_ms", json::object()).value("p99", 0.0)},
            {"first_block_calls", first.value("calls", 0)},
            {"first_block_ms_median", first.value("median", 0.0)},
            {"first_block_ms_p99", first.value("p99", 0.0)},
            {"first_block_ms_max", first.value("max", 0.0)},
            {"hash_to_hangup_ms_median", Percentile(hashToEnd, 0.5)},
            {"offer_to_answer_ms_median", Percentile(toAnswer, 0.5)},
            {"offer_to_answer_ms_p99", Percentile(toAnswer, 0.99)},
            {"answer_to_b3_ms_median", Percentile(toActive, 0.5)},
            {"answer_to_b3_ms_p99", Percentile(toActive, 0.99)},
            {"b3_to_first_block_ms_median", Percentile(toBlock, 0.5)},
            {"b3_to_first_block_ms_p99", Percentile(toBlock, 0.99)},
            {"service_cpu_ms_per_call_s", callSeconds > 0 ? (proc1.cpuMs - proc0.cpuMs) / callSeconds : 0},
            {"engine_cpu_ms_per_call_s", callSeconds > 0 ? (proc1.mainCpuMs - proc0.mainCpuMs) / callSeconds : 0},
            {"exch_cpu_ms_per_call_s", callSeconds > 0 ? (num(stats1, "cpu_ms") - num(stats0, "cpu_ms")) / callSeconds : 0},
            {"service_rss_mb", double(peak.rssKb) / 1024},
            {"service_threads", peak.threads},
            {"service_stopped_cleanly", stoppedCleanly},
            {"help_flood_peers", o.helpFlood},
            {"help_answers", helpAnswers},
            {"interrupted", g_interrupted.load()}};
}

// ------------------------------------------------------------------ the table

// Runs one N in a child process of its own and gives the lines it printed.
std::vector<std::string> RunChild(const std::vector<std::string>& args) {
    std::vector<std::string> out;
    int fds[2];
    if (pipe(fds) != 0) return out;
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        dup2(fds[1], 1);
        close(fds[1]);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return out;
    }
    g_child = pid;
    if (std::FILE* p = fdopen(fds[0], "r")) {
        char line[65536];
        while (true) {
            if (std::fgets(line, sizeof line, p)) {
                out.emplace_back(line);
            } else if (errno == EINTR && !std::feof(p)) {
                std::clearerr(p);
            } else {
                break;
            }
        }
        std::fclose(p);
    }
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    g_child = 0;
    return out;
}

// The figures of one run, every column after the number of lines.
std::string Cells(const json& r) {
    if (r.contains("error")) return fmt::format("error: {} |", r["error"].get<std::string>());
    if (r.value("interrupted", false)) return "interrupted |";
    return fmt::format(
        "{} / {} | {} | {:.0f} / {:.0f} ({:.3f} %) | {:.0f} | {:.1f} / {:.1f} | {:.1f} / {:.1f} | {} / {} | {:.2f} | {:.2f} | "
        "{:.2f} | {:.0f} | {} |",
        r["answered"].get<int>(), r["completed"].get<int>(), r["recordings"].get<int>(), r["late_blocks"].get<double>(),
        r["paced_blocks"].get<double>(), r["late_percent"].get<double>(),
        r["late_blocks"].get<double>() - r["late_at_start"].get<double>(), r["late_gap_ms_median"].get<double>(),
        r["late_gap_ms_p99"].get<double>(), r["first_block_ms_median"].get<double>(),
        r["first_block_ms_p99"].get<double>(), r["keys_refused"].get<int>(), r["keys_not_taken"].get<int>(),
        r["service_cpu_ms_per_call_s"].get<double>(), r.value("engine_cpu_ms_per_call_s", 0.0),
        r["exch_cpu_ms_per_call_s"].get<double>(), r["service_rss_mb"].get<double>(), r["service_threads"].get<int>());
}

constexpr const char* kColumns =
    "lines | calls answered / completed | recordings | late blocks / blocks | late within an announcement | late gap "
    "median / p99 ms | offer to greeting median / p99 ms | keys refused / not taken | service CPU ms / call-s | engine "
    "thread CPU ms / call-s | exchange CPU ms / call-s | service RSS MB | service threads |";
constexpr const char* kColumnRule = "---|---|---|---|---|---|---|---|---|---|---|---|---|";

// Where a build folder keeps a program or library: the folder itself, or its bin or lib folder.
std::string FindInBuild(const std::string& folder, const std::string& name) {
    for (const char* sub : {"", "bin", "lib"}) {
        std::error_code ec;
        const fs::path at = fs::path(folder) / sub / name;
        if (fs::is_regular_file(at, ec)) return fs::canonical(at, ec).string();
    }
    return {};
}

// The earlier build's service, library and tavrix-reg; an error text when one is missing.
std::string EarlierBuild(const std::string& folder, Build& build) {
    const struct {
        const char* name;
        std::string* to;
    } parts[] = {{"tavrix-service", &build.service}, {"libzelo32.so", &build.library}, {"tavrix-reg", &build.reg}};
    for (const auto& part : parts) {
        *part.to = FindInBuild(folder, part.name);
        if (part.to->empty()) return fmt::format("{} not found in {}, {}/bin or {}/lib", part.name, folder, folder, folder);
    }
    return {};
}

json RunInChild(int n, const Options& o, const Build& build) {
    std::vector<std::string> args = {fs::canonical("/proc/self/exe").string(), "--one", std::to_string(n),
                                     "--seconds", fmt::format("{}", o.seconds), "--rate", fmt::format("{}", o.rate),
                                     "--message", fmt::format("{}", o.message), "--greeting",
                                     fmt::format("{}", o.greeting), "--service", build.service, "--library",
                                     build.library, "--reg", build.reg};
    if (o.keep) args.push_back("--keep");
    if (o.helpFlood > 0) args.insert(args.end(), {"--help-flood", std::to_string(o.helpFlood)});
    json r = {{"lines", n}, {"error", "no result"}};
    for (const std::string& line : RunChild(args))
        if (line.starts_with("RESULT ")) r = json::parse(line.substr(7), nullptr, false);
    if (r.is_discarded()) r = {{"lines", n}, {"error", "unreadable result"}};
    return r;
}

bool RunOk(const json& r) { return !r.contains("error") && r.value("answered", 0) > 0 && r.value("gave_up", 0) == 0; }

// Each N without and with the peers that send "help" before the login: the offer-to-answer
// times side by side.
bool HelpFloodTable(const Options& o) {
    std::printf("\n| lines | peers sending \"help\" before the login | calls answered | offer to answer median / p99 ms | "
                "\"help\" lines answered |\n|---|---|---|---|---|\n");
    std::fflush(stdout);
    bool ok = true;
    for (int n : o.lines) {
        for (const int peers : {0, o.helpFlood}) {
            if (g_interrupted) return false;
            Options run = o;
            run.helpFlood = peers;
            const json r = RunInChild(n, run, o.build);
            if (r.contains("error"))
                std::printf("| %d | %d | error: %s |\n", n, peers, r["error"].get<std::string>().c_str());
            else
                std::printf("| %d | %d | %d | %.1f / %.1f | %d |\n", n, peers, r["answered"].get<int>(),
                            r["offer_to_answer_ms_median"].get<double>(), r["offer_to_answer_ms_p99"].get<double>(),
                            r.value("help_answers", 0));
            std::fflush(stdout);
            ok = ok && RunOk(r);
        }
    }
    return ok;
}

// ------------------------------------------------------------------ one build beside another

double MiddleOf(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// What the rounds of one build at one N gave.
struct Side {
    const char* name;
    std::vector<json> runs;

    std::vector<double> Each(const char* key) const {
        std::vector<double> v;
        for (const json& r : runs)
            if (RunOk(r)) v.push_back(r.value(key, 0.0));
        return v;
    }
    // Of an even number of rounds, the mean of the middle two.
    double Median(const char* key) const { return MiddleOf(Each(key)); }
    int Late() const {
        double late = 0;
        for (double x : Each("late_blocks")) late += x;
        return int(late);
    }
    int RoundsWithoutLate() const {
        const std::vector<double> late = Each("late_blocks");
        return int(std::count(late.begin(), late.end(), 0.0));
    }
    // The service's CPU against the exchange's, which is the same program on both sides: a
    // busier machine slows both alike.
    double CpuShare() const {
        std::vector<double> v;
        for (const json& r : runs)
            if (RunOk(r) && r.value("exch_cpu_ms_per_call_s", 0.0) > 0)
                v.push_back(r.value("service_cpu_ms_per_call_s", 0.0) / r.value("exch_cpu_ms_per_call_s", 0.0));
        return MiddleOf(v);
    }
};

// Within this share a figure of this build counts as no higher than the earlier one's: runs of
// one build alternated on the same cores moved by about as much.
constexpr double kNoise = 0.10;

// Prints the two sides and the goals; false when a goal was missed.
bool Compare(int n, const Side& now, const Side& before) {
    std::printf("\n%d lines, medians of the rounds:\n\n", n);
    std::puts("| build | runs | late blocks | rounds without a late block | offer to greeting median / p99 ms | service "
              "CPU ms / call-s | engine thread CPU ms / call-s | exchange CPU ms / call-s | service / exchange CPU |");
    std::puts("|---|---|---|---|---|---|---|---|---|");
    for (const Side* s : {&now, &before})
        std::printf("| %s | %zu | %d | %d | %.1f / %.1f | %.2f | %.2f | %.2f | %.2f |\n", s->name, s->Each("lines").size(),
                    s->Late(), s->RoundsWithoutLate(), s->Median("first_block_ms_median"),
                    s->Median("first_block_ms_p99"), s->Median("service_cpu_ms_per_call_s"),
                    s->Median("engine_cpu_ms_per_call_s"), s->Median("exch_cpu_ms_per_call_s"), s->CpuShare());
    auto noHigher = [](double a, double b) { return a <= b * (1 + kNoise) + 0.05; };
    const size_t rounds = now.runs.size();
    const bool allRan = now.Each("lines").size() == rounds && before.Each("lines").size() == before.runs.size();
    const bool late = now.Late() <= before.Late() || (now.RoundsWithoutLate() >= before.RoundsWithoutLate() &&
                                                      2 * size_t(now.RoundsWithoutLate()) > rounds);
    const bool median = noHigher(now.Median("first_block_ms_median"), before.Median("first_block_ms_median"));
    const bool p99 = noHigher(now.Median("first_block_ms_p99"), before.Median("first_block_ms_p99"));
    const bool cpu = noHigher(now.CpuShare(), before.CpuShare());
    auto said = [](bool met) { return met ? "met" : "MISSED"; };
    std::printf("\ngoals at %d lines (%.0f %% counts as noise):\n", n, kNoise * 100);
    std::printf("- every run completed: %s\n", said(allRan));
    std::printf("- late blocks no more than the earlier build's, or none in more rounds than not: %s (%d against %d)\n",
                said(late), now.Late(), before.Late());
    std::printf("- offer to greeting, median no higher: %s (%.1f against %.1f ms)\n", said(median),
                now.Median("first_block_ms_median"), before.Median("first_block_ms_median"));
    std::printf("- offer to greeting, p99 no higher: %s (%.1f against %.1f ms)\n", said(p99),
                now.Median("first_block_ms_p99"), before.Median("first_block_ms_p99"));
    std::printf("- service CPU against the exchange's no higher: %s (%.2f against %.2f)\n", said(cpu), now.CpuShare(),
                before.CpuShare());
    return allRan && late && median && p99 && cpu;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    int one = 0;
    bool ctest = false, verbose = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (a == "--lines") o.lines = ParseList(next());
        else if (a == "--seconds") o.seconds = std::max(1.0, std::atof(next().c_str()));
        else if (a == "--rate") o.rate = std::max(0.1, std::atof(next().c_str()));
        else if (a == "--message") o.message = std::clamp(std::atof(next().c_str()), 0.5, 25.0);
        else if (a == "--greeting") o.greeting = std::clamp(std::atof(next().c_str()), 0.5, 30.0);
        else if (a == "--earlier") o.earlier = next();
        else if (a == "--rounds") o.rounds = std::clamp(std::atoi(next().c_str()), 1, 50);
        else if (a == "--keep") o.keep = true;
        else if (a == "--one") one = std::atoi(next().c_str());
        else if (a == "--service") o.build.service = next();  // the child's build, from --earlier
        else if (a == "--library") o.build.library = next();
        else if (a == "--reg") o.build.reg = next();
        else if (a == "--help-flood") o.helpFlood = std::clamp(std::atoi(next().c_str()), 0, 2000);
        else if (a == "--ctest") ctest = true;
        else if (a == "--verbose") verbose = true;
        else {
            std::fprintf(stderr,
                         "usage: service_bench [--lines 30,120,240] [--seconds S] [--rate CALLS_PER_S] [--message S] "
                         "[--greeting S] [--earlier BUILD_FOLDER [--rounds R]] [--help-flood PEERS] [--keep] [--verbose]\n");
            return 2;
        }
    }
    if (ctest && std::getenv("TAVRIX_BENCH") == nullptr) {
        std::puts("service_bench: skipped (set TAVRIX_BENCH=1 to run it)");
        return 77;
    }
    if (o.lines.empty()) {
        std::fprintf(stderr, "service_bench: --lines needs numbers of lines, e.g. 30,120,240\n");
        return 2;
    }
    struct sigaction sa{};
    sa.sa_handler = OnSignal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    linebench::RaiseFileLimit();
    if (one > 0) {
        std::printf("RESULT %s\n", RunOne(one, o).dump().c_str());
        return 0;
    }
    if (!OnPath("sox") && access(SOX_PATH, X_OK) != 0) {
        std::fprintf(stderr, "service_bench: sox is needed to make the announcements (apt-get install sox)\n");
        return 2;
    }
    Build earlier;
    if (!o.earlier.empty()) {
        if (std::string e = EarlierBuild(o.earlier, earlier); !e.empty()) {
            std::fprintf(stderr, "service_bench: --earlier: %s\n", e.c_str());
            return 2;
        }
    }
    double load[3] = {};
    if (getloadavg(load, 3) < 0) load[0] = -1;
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    sched_getaffinity(0, sizeof cpus, &cpus);
    std::printf("service_bench: %d CPUs allowed, %.0f s of offers, %.1f offers/s, %.0f s greeting, %.0f s message, "
                "load average %.2f\n",
                CPU_COUNT(&cpus), o.seconds, o.rate, o.greeting, o.message, load[0]);
    bool ok = true;
    if (o.helpFlood > 0) {
        ok = HelpFloodTable(o);
    } else if (o.earlier.empty()) {
        std::printf("\n| %s\n|%s\n", kColumns, kColumnRule);
        std::fflush(stdout);
        for (int n : o.lines) {
            if (g_interrupted) break;
            const json r = RunInChild(n, o, o.build);
            std::printf("| %d | %s\n", n, Cells(r).c_str());
            if (verbose) std::fprintf(stderr, "%s\n", r.dump().c_str());
            std::fflush(stdout);
            ok = ok && RunOk(r);
        }
    } else {
        std::printf("this build: %s\nearlier build: %s\n", o.build.service.c_str(), earlier.service.c_str());
        for (int n : o.lines) {
            Side now{"this", {}}, before{"earlier", {}};
            std::printf("\n| round | build | load average | %s\n|---|---|---|%s\n", kColumns, kColumnRule);
            std::fflush(stdout);
            // This, earlier; earlier, this; ...: a load that grows or falls over the rounds falls
            // on both builds alike.
            for (int round = 1; round <= o.rounds && !g_interrupted; ++round) {
                for (int k = 0; k < 2 && !g_interrupted; ++k) {
                    const bool thisBuild = (round % 2 == 1) == (k == 0);
                    Side& side = thisBuild ? now : before;
                    if (getloadavg(load, 1) < 1) load[0] = -1;
                    const json r = RunInChild(n, o, thisBuild ? o.build : earlier);
                    side.runs.push_back(r);
                    std::printf("| %d | %s | %.1f | %d | %s\n", round, side.name, load[0], n, Cells(r).c_str());
                    if (verbose) std::fprintf(stderr, "%s %s\n", side.name, r.dump().c_str());
                    std::fflush(stdout);
                }
            }
            if (g_interrupted) break;
            ok = Compare(n, now, before) && ok;
        }
    }
    if (getloadavg(load, 3) >= 0) std::printf("\nload average at the end: %.2f\n", load[0]);
    return ok && !g_interrupted ? 0 : 1;
}
