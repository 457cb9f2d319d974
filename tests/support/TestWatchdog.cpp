// Every test program carries this watchdog. When one test runs past TAVRIX_TEST_WATCHDOG
// seconds (set well below the test's ctest time-out), the stacks of all the program's
// threads go to stderr once, so a hang on a CI machine leaves the place it hangs in the log
// that ctest prints for the killed test. The test itself goes on; ctest's time-out ends it.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

class tWatchdog : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo& info) override {
        std::lock_guard lock(mu_);
        if (limit_.count() == 0) {
            // Read here, not at load: the program's own environment is set by another static.
            const char* value = std::getenv("TAVRIX_TEST_WATCHDOG");
            limit_ = std::chrono::seconds(value ? std::strtol(value, nullptr, 10) : -1);
        }
        if (limit_.count() < 0) return;
        name_ = std::string(info.test_suite_name()) + "." + info.name();
        started_ = Clock::now();
        running_ = true;
        dumped_ = false;
        if (!thread_.joinable()) thread_ = std::thread([this] { Watch(); });
        cv_.notify_all();
    }
    void OnTestEnd(const ::testing::TestInfo&) override {
        std::lock_guard lock(mu_);
        running_ = false;
    }
    void OnTestProgramEnd(const ::testing::UnitTest&) override {
        {
            std::lock_guard lock(mu_);
            quit_ = true;
        }
        cv_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

private:
    void Watch() {
        std::unique_lock lock(mu_);
        while (!quit_) {
            if (running_ && !dumped_ && Clock::now() - started_ >= limit_) {
                dumped_ = true;
                const std::string name = name_;
                lock.unlock();
                DumpStacks(name);
                lock.lock();
                continue;
            }
            cv_.wait_for(lock, std::chrono::seconds(1));
        }
    }

    void DumpStacks(const std::string& test) {
        std::fprintf(stderr, "\n== watchdog: %s still runs after %lld s; stacks of every thread:\n",
                     test.c_str(), static_cast<long long>(limit_.count()));
        std::fflush(stderr);
        // With TAVRIX_TEST_HANG_DIR the stacks also stay in a file there: a rerun of the test
        // replaces what ctest shows of the first attempt.
        std::string file;
        if (const char* dir = std::getenv("TAVRIX_TEST_HANG_DIR"); dir && *dir) {
            std::string name = test;
            for (char& c : name)
                if (c == '/' || c == ' ') c = '_';
            file = std::string(dir) + "/" + name + "." + std::to_string(::getpid()) + ".txt";
        }
        // A debugger started from here is our child, which Yama would not let attach to its
        // parent without this.
        ::prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
        const std::string pid = std::to_string(::getpid());
        const char* argv[] = {"timeout", "100", "gdb", "-nx", "-batch", "-p", pid.c_str(),
                              "-ex", "set pagination off", "-ex", "thread apply all bt", nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (file.empty())
            posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
        else
            posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, file.c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        pid_t child = 0;
        const int rc = posix_spawnp(&child, "timeout", &actions, nullptr,
                                    const_cast<char* const*>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            std::fprintf(stderr, "== watchdog: could not start gdb (%d)\n", rc);
            return;
        }
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        if (!file.empty()) {
            std::ifstream in(file);
            std::fprintf(stderr, "%s", std::string(std::istreambuf_iterator<char>(in), {}).c_str());
        }
        std::fprintf(stderr, "== watchdog: end of stacks\n");
        std::fflush(stderr);
    }

    std::chrono::seconds limit_{0};
    std::mutex mu_;
    std::condition_variable cv_;
    std::thread thread_;
    std::string name_;
    Clock::time_point started_{};
    bool running_ = false, dumped_ = false, quit_ = false;
};

const int kWatchdogInstalled = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new tWatchdog);
    return 0;
}();

}  // namespace
