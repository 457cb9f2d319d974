#pragma once
// The shared fixture of the service tests: private registry stores, a data directory with the
// common folders and the language file, log and run directories, the telephony library (the
// stand-in or the real one over the simulated exchange), and the engine driven on a manual
// clock or running on a thread of its own.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "EngineLoop.h"
#include "RunningLog.h"
#include "StepWatch.h"
#include "fake_zelo32.h"
#include "oisdn32.h"
#include "tavrix/platform/Clock.h"
#include "tavrix/platform/Registry.h"
#include "txHomeBus.h"
#include "txRecDef.h"
#include "txServel.h"
#include "txServiceDaten.h"

#ifdef TAVRIX_SERVICE_E2E
#include "tavrix/sim/SimClient.h"
#endif

namespace tavrix::service::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Records what the engine tells the administration program.
class RecordingAdmin : public tAdminCallback {
public:
    void Countdown(int32_t seconds) override {
        std::lock_guard lock(mu);
        countdowns.push_back(seconds);
    }
    void SystemMeldung(const std::string& text) override {
        std::lock_guard lock(mu);
        messages.push_back(text);
    }
    void Statusausgabe(int32_t line, const std::string& text) override {
        std::lock_guard lock(mu);
        statuses.push_back(std::to_string(line) + ": " + text);
    }
    bool HasMessage(const std::string& text) {
        std::lock_guard lock(mu);
        for (const auto& m : messages)
            if (m.find(text) != std::string::npos) return true;
        return false;
    }
    bool HasStatus(const std::string& text) {
        std::lock_guard lock(mu);
        for (const auto& m : statuses)
            if (m.find(text) != std::string::npos) return true;
        return false;
    }
    std::mutex mu;
    std::vector<int32_t> countdowns;
    std::vector<std::string> messages;
    std::vector<std::string> statuses;
};

class RecordingTcp : public tTcpServerFactory {
public:
    std::unique_ptr<tTcpServer> Start(int32_t p, const std::string& g) override {
        port = p;
        greeting = g;
        return std::make_unique<tTcpServer>();
    }
    int32_t port = 0;
    std::string greeting;
};

inline const std::vector<std::string> kCommonFolders = {"comdb", "commisc", "comwave", "comsff",
                                                        "comglobs"};

// A project file in the designer's form with one start and one hang-up element.
inline std::string MinimalProject(const std::string& name) {
    return "voice_version='III/338'\r\nproject '" + name +
           "'\r\n\r\nwidth=800\r\nheight=600\r\n\r\n\r\nelement 1 of start_type\r\n"
           "name='Start'\r\nend\r\n\r\nend_project\r\n\r\n";
}

// An A-law announcement (RIFF WAVE, 8000 Hz mono) in which every sample is the same byte, so
// that what a party hears tells which file was played; a comment goes into a LIST INFO "ICMT"
// chunk before the data.
inline void WriteWave(const std::string& path, size_t samples, uint8_t value, const std::string& comment = "") {
    std::string b;
    auto le = [&](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) b.push_back(static_cast<char>(v >> (8 * i)));
    };
    std::string list;
    if (!comment.empty()) {
        std::string text = comment;
        text.push_back('\0');
        if (text.size() % 2) text.push_back('\0');
        list = "LIST";
        const uint32_t size = 4 + 8 + static_cast<uint32_t>(text.size());
        for (int i = 0; i < 4; ++i) list.push_back(static_cast<char>(size >> (8 * i)));
        list += "INFOICMT";
        for (int i = 0; i < 4; ++i) list.push_back(static_cast<char>(text.size() >> (8 * i)));
        list += text;
    }
    b += "RIFF";
    le(static_cast<uint32_t>(36 + list.size() + samples), 4);
    b += "WAVEfmt ";
    le(16, 4);
    le(6, 2);
    le(1, 2);
    le(8000, 4);
    le(8000, 4);
    le(1, 2);
    le(8, 2);
    b += list;
    b += "data";
    le(static_cast<uint32_t>(samples), 4);
    b.append(samples, static_cast<char>(value));
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << b;
}

// The exchange may carry a sample with its bits in either order.
inline uint8_t BitReversed(uint8_t v) {
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i)
        if (v & (1 << i)) r |= static_cast<uint8_t>(0x80 >> i);
    return r;
}

class ServiceFixture : public ::testing::Test {
protected:
    // The telephony library's own settings in the registry.
    static constexpr const char* kLibraryOptions = "Software\\Morvane\\ZELO32\\MISC";
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "tavrix-svc-XXXXXX").string();
        dir_ = ::mkdtemp(tmpl.data());
        data_ = dir_ + "/data/";
        log_ = dir_ + "/log";
        run_ = dir_ + "/run";
        for (const auto& f : kCommonFolders) fs::create_directories(data_ + f);
        fs::create_directories(log_);
        fs::create_directories(run_);
        fs::copy_file(SERVICE_LANGUAGE_FILE, data_ + "TavrixService.lng");
        ::setenv("TAVRIX_REGISTRY", (dir_ + "/registry.db").c_str(), 1);
        ::setenv("TAVRIX_USER_REGISTRY", (dir_ + "/user.db").c_str(), 1);
        ::setenv("TAVRIX_SECRETS", (dir_ + "/secrets.db").c_str(), 1);
        ::setenv("TAVRIX_LOG", log_.c_str(), 1);
        ::setenv("TAVRIX_RUN", run_.c_str(), 1);
        ::setenv("TAVRIX_DATA", data_.c_str(), 1);
        static int n = 0;
        ::setenv("TAVRIX_SHM_PREFIX",
                 ("svc" + std::to_string(::getpid()) + "_" + std::to_string(++n) + "_").c_str(), 1);
        platform::Registry::reset();
        runtime::SystemMessages().Clear();
        runtime::ForgetReportedBlockingPlaces();
        // A watchdog device of the test's own, so nothing ever reaches a real one.
        RegText(kLibraryOptions, "WATCHDOGDEVICE", dir_ + "/watchdog");
    }

    void TearDown() override {
        StopEngine();
        CheckNoStall();
        CheckNoBlockingCall();
        runtime::UnbindTelephonyLibrary();
#ifdef TAVRIX_SERVICE_E2E
        exchange_.Stop();
#endif
        platform::Registry::reset();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // The engine never stalls: every test that runs it, in this process or as its own, fails when
    // the running log of any of its runs tells of a step as long as the tests' bound (looser than the log's, for
    // loaded machines; env TAVRIX_TEST_STALL_MS) unless the test expects one. The plain build
    // holds every test to that bound; under a sanitizer a step's work is several times slower, so
    // there both bounds stretch by its slowness.
    void ExpectStall() { stallExpected_ = true; }
    // For a test whose steps run up to a work bound of the service: its steps may take this long.
    void AllowStepsOf(std::chrono::milliseconds most) { stepBoundMs_ = most.count(); }
    static int64_t TestStallBoundMs() {
        const char* env = std::getenv("TAVRIX_TEST_STALL_MS");
        return env != nullptr && std::atoll(env) > 0 ? std::atoll(env) : 1000;
    }
    static int64_t SanitizerSlowness() {
#if defined(__SANITIZE_THREAD__)
        return 10;
#elif defined(__SANITIZE_ADDRESS__)
        return 3;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
        return 10;
#elif __has_feature(address_sanitizer)
        return 3;
#else
        return 1;
#endif
#else
        return 1;
#endif
    }
    // A step's own time is its wall time less what its thread waited for a core while it could
    // run (the watch reads the kernel's count around the step): what a loaded machine gave to
    // other threads is no stall, the step's work and its waits are. So a step that worked a
    // second fails however loaded the runner, and so does one that waited a second.
    void CheckNoStall() {
        if (stallExpected_ || log_.empty()) return;
        const int64_t bound = std::max(TestStallBoundMs(), stepBoundMs_) * SanitizerSlowness();
        for (const std::string& line : EveryRunsLogLines()) {
            const int64_t wall = runtime::StallMilliseconds(line);
            if (wall < bound) continue;
            const int64_t own = wall - std::max<int64_t>(runtime::StallRunQueueMilliseconds(line), 0);
            if (own >= bound)
                ADD_FAILURE() << "the engine stalled: " << line << " (its own time " << own << " ms)";
        }
    }

    // The engine thread never blocks: every test that runs the engine fails when the running log
    // of any of its runs tells of a blocking call made in one of its steps (outside the listed exceptions), unless
    // the test makes one on purpose.
    void ExpectBlockingCall() { blockingExpected_ = true; }
    void CheckNoBlockingCall() {
        if (blockingExpected_ || log_.empty()) return;
        for (const std::string& line : EveryRunsLogLines())
            if (line.find(runtime::kBlockingLogPrefix) != std::string::npos)
                ADD_FAILURE() << "the engine thread blocked: " << line;
    }

    // Polls until pred holds or the limit passes; for state another thread sets with no event to wait on.
    static bool Eventually(const std::function<bool()>& pred, std::chrono::seconds limit = 30s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!pred()) {
            if (std::chrono::steady_clock::now() >= end) return false;
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }

    // ---- Settings ----
    static void RegText(const std::string& key, const std::string& name, const std::string& v) {
        ASSERT_TRUE(platform::Registry::instance()
                        .setString(platform::RegRoot::LocalMachine, key, name, v)
                        .ok());
    }
    // A service setting below "\TavrixServer\".
    static void Setting(const std::string& key, const std::string& value) {
        runtime::WriteRegString("\\TavrixServer\\" + key, value);
    }
    // Number entry n (from 1) answering msn with the project file (relative to the data folder).
    void Number(int n, const std::string& msn, const std::string& project,
                const std::vector<std::pair<std::string, std::string>>& extra = {}) {
        const std::string k = "msn" + std::to_string(n) + "\\";
        Setting(k + "msn", msn);
        Setting(k + "project", project);
        for (const auto& [key, v] : extra) Setting(k + key, v);
        if (n > numbers_) Setting("msns", std::to_string(numbers_ = n));
    }
    void WriteProject(const std::string& relative, const std::string& text) {
        fs::create_directories(fs::path(data_ + relative).parent_path());
        std::ofstream(data_ + relative, std::ios::binary) << text;
    }

    // ---- Library ----
    void MapLibrary(const std::string& file) {
        RegText("Software\\Morvane\\Tavrix\\Libraries", "zelo32.dll", file);
    }
    // The stand-in stays loaded for the whole test program (it is reset for each test). Under
    // ThreadSanitizer, unloading it while gRPC's threads ran could deadlock: a (suppressed) race
    // report on a gRPC thread waited for the loader's lock, held by the unloading thread, which
    // itself waited inside free() for the report to finish.
    static void* FakeLibraryHandle() {
        static void* handle = ::dlopen(FAKE_ZELO32_PATH, RTLD_NOW | RTLD_LOCAL);
        return handle;
    }
    // The stand-in with `controllers` of `channels` B channels each.
    FakeZelo32& UseFakeLibrary(int controllers = 1, int channels = 2) {
        MapLibrary(FAKE_ZELO32_PATH);
        void* handle = FakeLibraryHandle();
        reinterpret_cast<void (*)()>(::dlsym(handle, "fake_zelo32_reset"))();
        fake_ = reinterpret_cast<FakeZelo32* (*)()>(::dlsym(handle, "fake_zelo32_state"))();
        for (int i = 0; i < controllers; ++i) fake_->controllers.push_back({0, channels, 0});
        return *fake_;
    }
    std::vector<FakeZelo32Call> FakeCalls(const std::string& name) {
        std::lock_guard lock(fake_->mu);
        std::vector<FakeZelo32Call> out;
        for (const auto& c : fake_->calls)
            if (c.name == name) out.push_back(c);
        return out;
    }

#ifdef TAVRIX_SERVICE_E2E
    // The real library over the simulated exchange with `controllers` basic-rate (or, with
    // preset "pri", primary-rate) controllers.
    void UseExchange(int controllers = 2, const char* preset = "bri") {
        ::setenv("ZELO32_WAIT_SCALE", "0.05", 0);
        OffersWaitLongerForTheService();
        nlohmann::json list = nlohmann::json::array();
        for (int i = 0; i < controllers; ++i) list.push_back({{"preset", preset}});
        ASSERT_TRUE(exchange_.Start(nlohmann::json{{"controllers", list}})) << exchange_.Error();
        exchange_.ExportEnvironment();
        // Over remote CAPI the system's libcapi20 reaches the exchange (ExportEnvironment).
        if (exchange_.GetTransport() == sim::Transport::kSocket)
            ::setenv("TAVRIX_CAPI_LIB", sim::CapiSimLibrary(), 1);
        MapLibrary(ZELO32_LIB_PATH);
    }
    // The library refuses an offer the service has not answered after its time-out (6 s). The
    // tests' scale of the library's waits makes that about 300 ms, which a loaded machine (a
    // sanitizer, thirty lines at once, a big copy) can outlast between the offer and the answer;
    // then every listening line has already let the call go and it is lost. The scale is there to
    // shorten the library's waits, not to time the engine.
    static void OffersWaitLongerForTheService() {
        ASSERT_TRUE(platform::Registry::instance()
                        .setDword(platform::RegRoot::LocalMachine, kLibraryOptions, "NOALERTTIMEOUT", 200)
                        .ok());
    }
    // The exchange with two basic-rate controllers, the service using both with this many B
    // channels each, and counting calls down at once.
    void UseTwoControllers(int bchannels) {
        UseExchange(2);
        Setting("controllers", "2");
        Setting("countdown", "1");
        Setting("controller1\\used_bchannels", std::to_string(bchannels));
        Setting("controller2\\used_bchannels", std::to_string(bchannels));
    }
    sim::SimClient& Sim() { return exchange_.Client(); }
    // The exchange has the service listening on each of these controllers: a call offered
    // before that reaches no line (the lines register a moment after the engine enables them).
    bool ListeningOn(const std::vector<int>& ctrls) {
        for (int ctrl : ctrls)
            if (ListenersOn(ctrl) == 0) return false;
        return true;
    }
    // How many of the service's lines listen on the controller (each line is an application).
    size_t ListenersOn(int ctrl) {
        const auto r = Sim().Request({{"cmd", "apps"}});
        size_t listeners = 0;
        for (const auto& app : r.value("apps", nlohmann::json::array()))
            for (const auto& c : app.value("listening", nlohmann::json::array()))
                if (c.get<int>() == ctrl) ++listeners;
        return listeners;
    }
    // The CAPI applications the exchange has registered.
    size_t Apps() {
        const auto r = Sim().Request({{"cmd", "apps"}});
        return r.contains("apps") ? r["apps"].size() : 0;
    }
    // LISTEN_REQ masks the exchange received, by application.
    std::map<int, uint32_t> ListenMasks() {
        std::map<int, uint32_t> masks;
        for (const auto& e : Sim().Log(0, "LISTEN_REQ")) {
            if (e.value("dir", "") != "in") continue;
            masks[e.value("appl", 0)] = e["fields"].value("CIPMask", 0u);
        }
        return masks;
    }
    sim::ExchangeProcess exchange_;
#endif

    // ---- Engine on the manual clock (this thread is the engine thread) ----
    TTavrixService& CreateEngine(TTavrixService::tOptions options = {}) {
        if (!options.Admin) options.Admin = &admin_;
        if (!options.Tcp) options.Tcp = &tcp_;
        if (!options.Bus && !options.MakeBus) options.MakeBus = MakeHomeBusBinding;
        loop_ = std::make_unique<runtime::EngineLoop>(clock_);
        loop_->AttachToCurrentThread();
        engine_ = std::make_unique<TTavrixService>(*loop_, clock_, std::move(options));
        return *engine_;
    }
    // One second passes: the tick and whatever it posted.
    void Tick(int seconds = 1) {
        for (int i = 0; i < seconds; ++i) {
            clock_.advance(1s);
            loop_->RunUntilIdle();
        }
    }
    // Runs the manual-clock engine's loop until pred holds (the clock stands still); the limit
    // is generous, for loaded machines.
    bool Pump(const std::function<bool()>& pred) {
        return Eventually([&] {
            loop_->RunUntilIdle();
            return pred();
        }, 60s);
    }
    void StopEngine() {
        if (engineThread_.joinable()) {
            loop_->Quit();
            engineThread_.join();
        }
        engine_.reset();
        loop_.reset();
    }

    // ---- Engine on a thread of its own, on the real clock ----
    // Creates the engine there and returns once it exists; the loop runs until StopEngine.
    TTavrixService& StartEngineThread(TTavrixService::tOptions options = {}) {
        if (!options.Admin) options.Admin = &admin_;
        if (!options.Tcp) options.Tcp = &tcp_;
        if (!options.Bus && !options.MakeBus) options.MakeBus = MakeHomeBusBinding;
        loop_ = std::make_unique<runtime::EngineLoop>();
        std::promise<void> created;
        engineThread_ = std::thread([this, &created, options]() mutable {
            loop_->AttachToCurrentThread();
            engine_ = std::make_unique<TTavrixService>(*loop_, platform::Clock::real(),
                                                       std::move(options));
            created.set_value();
            loop_->Run();
            engine_.reset();  // freed on its own thread
        });
        created.get_future().wait();
        return *engine_;
    }
    // Runs fn on the engine thread and waits for it.
    void OnEngine(const std::function<void()>& fn) {
        ASSERT_EQ(loop_->InvokeOnEngine(fn, 10s), runtime::InvokeResult::Ran);
    }

    // The lines of the service's running log as it is now: its last run's, or this process's.
    std::vector<std::string> RunningLogLines() {
        std::vector<std::string> lines;
        AppendLogLines(runtime::RunningLogFile(), lines);
        return lines;
    }
    // The lines of every run the test started, oldest first: each start of the service moves the
    // log before it down one place (".log" to ".log.1", ...), and so does a log grown to its size.
    std::vector<std::string> EveryRunsLogLines() {
        const std::string current = runtime::RunningLogFile();
        const fs::path folder = fs::path(current).has_parent_path() ? fs::path(current).parent_path() : fs::path(".");
        const std::string moved = fs::path(current).filename().string() + ".";
        std::map<int, std::string> older;  // by place, the newest first
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(folder, ec)) {
            const std::string name = entry.path().filename().string();
            if (name.size() <= moved.size() || name.compare(0, moved.size(), moved) != 0) continue;
            const std::string place = name.substr(moved.size());
            if (place.find_first_not_of("0123456789") == std::string::npos && place.size() < 6)
                older[std::stoi(place)] = entry.path().string();
        }
        std::vector<std::string> lines;
        for (auto it = older.rbegin(); it != older.rend(); ++it) AppendLogLines(it->second, lines);
        AppendLogLines(current, lines);
        return lines;
    }
    static void AppendLogLines(const std::string& file, std::vector<std::string>& lines) {
        std::ifstream f(file, std::ios::binary);
        for (std::string l; std::getline(f, l);) {
            if (!l.empty() && l.back() == '\r') l.pop_back();
            lines.push_back(l.size() > 11 ? l.substr(11) : l);  // without "[%08X] "
        }
    }

    std::string dir_, data_, log_, run_;
    int numbers_ = 0;
    bool stallExpected_ = false;
    bool blockingExpected_ = false;
    int64_t stepBoundMs_ = 0;
    platform::ManualClock clock_;
    std::unique_ptr<runtime::EngineLoop> loop_;
    std::unique_ptr<TTavrixService> engine_;
    std::thread engineThread_;
    RecordingAdmin admin_;
    RecordingTcp tcp_;
    FakeZelo32* fake_ = nullptr;
};

}  // namespace tavrix::service::test
