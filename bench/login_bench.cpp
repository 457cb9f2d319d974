// A flood of wrong logins to the service's TCP command server: tavrix-service (on the library
// stand-in, no exchange needed) with one account made as an operator makes it, and client
// threads that each connect from a new loopback address (127.x.y.z), read the greeting, send one
// wrong "login" and close. The counters are the service's own figures from /proc: its peak
// resident memory during the flood, its resident memory after it, and the running log's bytes.
//
//   login_bench [--benchmark_filter=...]
//   TAVRIX_BENCH_SERVICE=/other/build/bin/tavrix-service login_bench   # another build beside it
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <functional>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "PeerFlood.h"
#include "tavrix/platform/Registry.h"

namespace {

namespace fs = std::filesystem;
using tavrix::platform::Registry;
using tavrix::platform::RegRoot;
using peerflood::AskForHelp;
using peerflood::ConnectFrom;
using peerflood::FreePort;
using peerflood::Open;

const char* ServiceBinary() {
    const char* other = std::getenv("TAVRIX_BENCH_SERVICE");
    return other && *other ? other : TAVRIX_SERVICE_BINARY;
}

// One field of /proc/PID/status in kB.
long StatusKb(pid_t pid, const char* field) {
    std::ifstream f(fmt::format("/proc/{}/status", pid));
    for (std::string line; std::getline(f, line);)
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
    return -1;
}

// A connection from `from`; the greeting read; one line sent and (unless hangUp) its answer read.
// False when the service refused or closed the connection first. The answer's first line goes to
// reply when one is given.
bool Login(int port, const std::string& from, const std::string& line, bool hangUp = false,
           std::string* reply = nullptr) {
    const int fd = ConnectFrom(port, from);
    if (fd < 0) return false;
    bool answered = false;
    std::string got, last;
    auto readLine = [&] {
        char buf[512];
        for (;;) {
            if (const auto lf = got.find('\n'); lf != std::string::npos) {
                last = got.substr(0, lf > 0 && got[lf - 1] == '\r' ? lf - 1 : lf);
                got.erase(0, lf + 1);
                return true;
            }
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 30000) <= 0) return false;
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) return false;
            got.append(buf, static_cast<size_t>(n));
        }
    };
    const std::string login = line + "\r\n";
    answered = readLine() && ::send(fd, login.data(), login.size(), MSG_NOSIGNAL) > 0;
    if (answered && !hangUp) {
        answered = readLine();
        if (reply != nullptr) *reply = last;
    }
    ::close(fd);
    return answered;
}

// The kinds of flood: each client connects from a new address and ...
enum FloodKind {
    kReadsTheAnswer,  // ... sends a wrong login and reads the answer
    kHangsUp,         // ... sends a wrong login and closes at once
    kTrickles,        // ... holds the connection, sending one byte a second, never a whole line
    kNeverReads,      // ... sends "help" lines and never reads what comes back
    kReadsHelp,       // ... sends "help" lines and reads every answer, for three seconds (AskForHelp)
};

// A client thread of the kinds that hold their connections: a new one every quarter second, each
// kept three seconds.
void HoldConnections(int port, FloodKind kind, const std::function<int()>& nextAddress, int addresses) {
    struct Held {
        int fd;
        std::chrono::steady_clock::time_point opened, lastByte;
    };
    std::deque<Held> held;
    const std::string lines = [] {
        std::string s;
        for (int i = 0; i < 200; ++i) s += "help\n";
        return s;
    }();
    for (int i; (i = nextAddress()) < addresses;) {
        const auto now = std::chrono::steady_clock::now();
        const int fd = Open(port, peerflood::Address(i),
                            kind == kTrickles);
        if (fd >= 0) {
            if (kind == kTrickles)
                (void)!::send(fd, "l", 1, MSG_NOSIGNAL);
            else
                (void)!::send(fd, lines.data(), lines.size(), MSG_NOSIGNAL);
            held.push_back({fd, now, now});
        }
        for (Held& h : held)
            if (kind == kTrickles && now - h.lastByte >= std::chrono::seconds(1)) {
                (void)!::send(h.fd, "o", 1, MSG_NOSIGNAL);
                h.lastByte = now;
            }
        while (!held.empty() && now - held.front().opened >= std::chrono::seconds(3)) {
            ::close(held.front().fd);
            held.pop_front();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    for (const Held& h : held) ::close(h.fd);
}

class Service {
public:
    Service() {
        std::string tmpl = (fs::temp_directory_path() / "tavrix-login-bench-XXXXXX").string();
        dir_ = ::mkdtemp(tmpl.data());
        fs::create_directories(dir_ + "/data");
        fs::create_directories(dir_ + "/log");
        fs::create_directories(dir_ + "/run");
        fs::copy_file(TAVRIX_SERVICE_LANGUAGE_FILE, dir_ + "/data/TavrixService.lng");
        ::setenv("TAVRIX_REGISTRY", (dir_ + "/registry.db").c_str(), 1);
        ::setenv("TAVRIX_USER_REGISTRY", (dir_ + "/user.db").c_str(), 1);
        ::setenv("TAVRIX_SECRETS", (dir_ + "/vault/secrets.db").c_str(), 1);
        ::setenv("TAVRIX_LOG", (dir_ + "/log").c_str(), 1);
        ::setenv("TAVRIX_RUN", (dir_ + "/run").c_str(), 1);
        ::setenv("TAVRIX_DATA", (dir_ + "/data/").c_str(), 1);
        ::setenv("TAVRIX_SHM_PREFIX", fmt::format("loginbench{}_", ::getpid()).c_str(), 1);
        port_ = FreePort();
        Registry& reg = Registry::instance();
        const auto setting = [&](const std::string& key, const std::string& value) {
            (void)reg.setString(RegRoot::LocalMachine, "SOFTWARE\\Morvane\\TavrixServer\\" + key, "", value);
        };
        setting("countdown", "0");
        setting("popup\\activatemanagement", "1");
        setting("popup\\bindaddress", "127.0.0.1");
        setting("popup\\port", std::to_string(port_));
        (void)reg.setString(RegRoot::LocalMachine, "Software\\Morvane\\Tavrix\\Libraries", "zelo32.dll", FAKE_ZELO32_PATH);
        (void)reg.setString(RegRoot::LocalMachine, "Software\\Morvane\\ZELO32\\MISC", "WATCHDOGDEVICE", dir_ + "/watchdog");
        (void)reg.setDword(RegRoot::LocalMachine, "SOFTWARE\\Morvane\\TavrixServer", "RunAsService", 0);
        Registry::reset();
        // The account as an operator makes it: --set-account, the method and cost it uses.
        Run({ServiceBinary(), "--set-account", "anna"}, "right\n");
        pid_ = Spawn({ServiceBinary()});
        for (int i = 0; i < 3000 && !WrongLoginAnswered(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~Service() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    pid_t Pid() const { return pid_; }
    int Port() const { return port_; }
    uintmax_t LogBytes() const {
        uintmax_t bytes = 0;
        for (const auto& e : fs::directory_iterator(dir_ + "/log"))
            if (e.path().filename().string().rfind("TavrixService.log", 0) == 0) bytes += e.file_size();
        return bytes;
    }

private:
    bool WrongLoginAnswered() { return Login(port_, "127.0.0.1", "login anna wrong"); }
    pid_t Spawn(const std::vector<std::string>& args) {
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        const pid_t pid = ::fork();
        if (pid != 0) return pid;
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        const int out = ::open((dir_ + "/service.out").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        ::dup2(out, 1);
        ::dup2(out, 2);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    void Run(const std::vector<std::string>& args, const std::string& input) {
        int in[2];
        if (::pipe(in) != 0) return;
        (void)!::write(in[1], input.data(), input.size());
        ::close(in[1]);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::dup2(in[0], 0);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::waitpid(pid, nullptr, 0);
    }
    std::string dir_;
    int port_ = 0;
    pid_t pid_ = -1;
};

// Args: addresses, client threads, the kind of flood (FloodKind). Beside the flood an operator
// logs in with the right password from an address of its own, again and again; its first login
// is one the service has not seen from that address. `operator_worst_ms` is the longest of those
// logins (connect to "OK"), `operator_first_ms` the first, and `operator_failed` counts those
// refused or not answered.
void BM_WrongLoginFlood(benchmark::State& state) {
    const int addresses = static_cast<int>(state.range(0));
    const int threads = static_cast<int>(state.range(1));
    const auto kind = static_cast<FloodKind>(state.range(2));
    // The client threads of the holding kinds keep a few hundred sockets.
    rlimit nofile{};
    ::getrlimit(RLIMIT_NOFILE, &nofile);
    nofile.rlim_cur = nofile.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &nofile);
    Service service;
    const long before = StatusKb(service.Pid(), "VmRSS:");
    std::atomic<int> answered{0};
    for (auto _ : state) {
        std::atomic<int> next{0};
        std::atomic<long> peak{0}, peakThreads{0};
        std::atomic<bool> done{false};
        std::thread watch([&] {
            while (!done) {
                peak = std::max(peak.load(), StatusKb(service.Pid(), "VmRSS:"));
                peakThreads = std::max(peakThreads.load(), StatusKb(service.Pid(), "Threads:"));
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        std::vector<std::thread> clients;
        std::atomic<int> running{threads};
        for (int t = 0; t < threads; ++t)
            clients.emplace_back([&] {
                if (kind == kTrickles || kind == kNeverReads)
                    HoldConnections(service.Port(), kind, [&] { return next++; }, addresses);
                if (kind == kReadsHelp)
                    for (int i; (i = next++) < addresses;)
                        (void)AskForHelp(service.Port(), peerflood::Address(i));
                for (int i; (i = next++) < addresses;)
                    answered += Login(service.Port(), peerflood::Address(i),
                                      "login anna wrong", kind == kHangsUp);
                --running;
            });
        long worstMs = 0, firstMs = -1;
        int operatorFailed = 0, operatorLogins = 0;
        std::thread operatorClient([&] {
            // Once the flood is under way, then until its end, five times at least.
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            while (running > 0 || operatorLogins < 5) {
                const auto from = std::chrono::steady_clock::now();
                std::string reply;
                const bool ok = Login(service.Port(), "127.250.250.250", "login anna right", false, &reply) && reply == "OK";
                const long ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - from).count();
                worstMs = std::max(worstMs, ms);
                if (firstMs < 0) firstMs = ok ? ms : 999999;
                operatorFailed += !ok;
                ++operatorLogins;
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
            }
        });
        for (auto& c : clients) c.join();
        operatorClient.join();
        done = true;
        watch.join();
        state.counters["service_rss_before_kb"] = static_cast<double>(before);
        state.counters["service_peak_rss_kb"] = static_cast<double>(std::max(peak.load(), StatusKb(service.Pid(), "VmHWM:")));
        state.counters["service_peak_threads"] = static_cast<double>(peakThreads.load());
        state.counters["operator_logins"] = operatorLogins;
        state.counters["operator_failed"] = operatorFailed;
        state.counters["operator_worst_ms"] = static_cast<double>(worstMs);
        state.counters["operator_first_ms"] = static_cast<double>(firstMs);
    }
    state.counters["answered"] = answered.load();
    state.counters["service_rss_after_kb"] = static_cast<double>(StatusKb(service.Pid(), "VmRSS:"));
    state.counters["log_bytes"] = static_cast<double>(service.LogBytes());
}
BENCHMARK(BM_WrongLoginFlood)
    ->Args({500, 32, kReadsTheAnswer})
    ->Args({2000, 64, kReadsTheAnswer})
    ->Args({5000, 96, kHangsUp})
    ->Args({3000, 96, kTrickles})
    ->Args({3000, 96, kNeverReads})
    ->Args({8000, 120, kReadsHelp})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

}  // namespace
