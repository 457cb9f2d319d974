#pragma once
// Fixture of the end-to-end tests of libzelo32.so: a simulated exchange on sockets of its own,
// a private registry and shared block; the tests load the library by name as programs do.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tavrix/platform/Registry.h"
#include "tavrix/sim/SimClient.h"
#include "trace_lines.h"
#include "zelo32.h"
#include "TempPath.h"

namespace zelo32test {

namespace fs = std::filesystem;
using json = nlohmann::json;
using tavrix::platform::RegRoot;
using tavrix::platform::Registry;

inline constexpr const char* kMiscKey = "Software\\Morvane\\ZELO32\\MISC";

// libzelo32.so, its exports looked up by name.
class LoadedLibrary {
public:
    ~LoadedLibrary() { unload(); }
    bool load() {
        lib_ = dlopen(ZELO32_LIB_PATH, RTLD_NOW | RTLD_LOCAL);
        return lib_ != nullptr;
    }
    void unload() {
        if (lib_) dlclose(lib_);
        lib_ = nullptr;
    }
    // The export of that name with the type of its declaration in zelo32.h.
    template <class Fn>
    Fn* get(const char* name) const {
        return reinterpret_cast<Fn*>(lib_ ? dlsym(lib_, name) : nullptr);
    }

private:
    void* lib_ = nullptr;
};

#define ZELO32_CALL(lib, name) (*(lib).get<decltype(::name)>(#name))

inline json bri(json extra = json::object()) {
    json c = {{"preset", "bri"}};
    c.update(extra);
    return c;
}

// What an application saw, in order: the callbacks push one text each, the test waits for
// them by prefix. Thread-safe (callbacks run on the library's threads).
class EventRecorder {
public:
    void push(std::string event) {
        {
            std::lock_guard lk(mu_);
            pending_.push_back(event);
            all_.push_back(std::move(event));
        }
        cv_.notify_all();
    }
    // The first unseen event that begins with prefix (others before it stay); "" after the
    // time-out.
    std::string next(const std::string& prefix,
                     std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        std::unique_lock lk(mu_);
        std::string found;
        cv_.wait_for(lk, timeout, [&] {
            for (auto it = pending_.begin(); it != pending_.end(); ++it) {
                if (it->starts_with(prefix)) {
                    found = *it;
                    pending_.erase(it);
                    return true;
                }
            }
            return false;
        });
        return found;
    }
    // The events with that prefix until count arrived or the time-out passed.
    std::vector<std::string> take(const std::string& prefix, std::size_t count,
                                  std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        std::vector<std::string> out;
        while (out.size() < count) {
            std::string e = next(prefix, timeout);
            if (e.empty()) break;
            out.push_back(std::move(e));
        }
        return out;
    }
    // Unseen events with that prefix.
    std::size_t unseen(const std::string& prefix) {
        std::lock_guard lk(mu_);
        return static_cast<std::size_t>(std::count_if(
            pending_.begin(), pending_.end(), [&](const std::string& e) { return e.starts_with(prefix); }));
    }
    std::vector<std::string> all() {
        std::lock_guard lk(mu_);
        return all_;
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<std::string> pending_;
    std::vector<std::string> all_;
};

class ExchangeFixture : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmplPath = tavrix::testsupport::TempPath("zelo32-e2e-XXXXXX");
        char* tmpl = tmplPath.data();
        dir_ = mkdtemp(tmpl);
        setenv("TAVRIX_REGISTRY", (dir_ + "/registry.db").c_str(), 1);
        setenv("TAVRIX_CAPI_LIB", tavrix::sim::CapiSimLibrary(), 1);
        newSharedBlock();
        Registry::reset();
        // The speech engines' capability bits follow whether their libraries load, and the
        // built ones are found by default: a test that wants an engine names it in the table.
        for (const char* dll : {"ASR32313.DLL", "TTSMGR60.DLL"})
            ASSERT_TRUE(Registry::instance()
                            .setString(RegRoot::LocalMachine, "Software\\Morvane\\Tavrix\\Libraries", dll,
                                       "libtavrix-no-engine.so")
                            .ok());
    }
    // A test that loads the library unloads it before this runs.
    void TearDown() override {
        ex_.Stop();
        Registry::reset();
        fs::remove_all(dir_);
    }
    // A fresh shared block: the next load of the library reads the options again.
    void newSharedBlock() {
        static int n = 0;
        setenv("TAVRIX_SHM_PREFIX",
               ("zelo32e2e" + std::to_string(getpid()) + "_" + std::to_string(++n) + "_").c_str(), 1);
    }
    void startExchange(const json& controllers, const json& settings = json::object()) {
        ex_.Stop();
        exchangeStarted_ = false;
        ASSERT_TRUE(ex_.Start(json{{"controllers", controllers}, {"settings", settings}})) << ex_.Error();
        exchangeStarted_ = true;
        ex_.ExportEnvironment();
    }
    // A started exchange must still answer (one that died can log no violation) and must have
    // logged no protocol violation of the library.
    void expectExchangeUpWithoutViolations() {
        if (!exchangeStarted_) return;
        const json reply = sim().Request({{"cmd", "apps"}});
        ASSERT_EQ(reply["ok"], true) << "the exchange no longer answers: " << reply.dump();
        EXPECT_TRUE(sim().Violations().empty()) << sim().Violations().dump();
    }
    void option(const char* name, uint32_t v) {
        ASSERT_TRUE(reg().setDword(RegRoot::LocalMachine, kMiscKey, name, v).ok());
    }
    void optionText(const char* name, const std::string& v) {
        ASSERT_TRUE(reg().setString(RegRoot::LocalMachine, kMiscKey, name, v).ok());
    }
    Registry& reg() { return Registry::instance(); }
    tavrix::sim::SimClient& sim() { return ex_.Client(); }
    static std::vector<std::string> traceLines(const std::string& file) { return TraceLines(file); }
    // Polls until pred holds; false when the time-out passes first.
    template <class Pred>
    static bool eventually(Pred pred, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        const auto until = std::chrono::steady_clock::now() + timeout;
        while (!pred()) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    static bool contains(const std::vector<std::string>& lines, const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    std::string dir_;
    tavrix::sim::ExchangeProcess ex_;
    bool exchangeStarted_ = false;
};

}  // namespace zelo32test
