/*
 * Plays a sound file by starting an external player process, or does nothing when no player
 * command is given. The factories at the end choose between the two: a command line is split into
 * words, and an empty list gives the silent kind. The process kind keeps at most one child at a
 * time; play, stop and the destructor all end it through endChild, under the mutex that guards its
 * process id.
 */
#include "tavrix/platform/SignalSound.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "tavrix/platform/Blocking.h"
#include "tavrix/platform/BlockingAllowances.h"
#include "tavrix/platform/BlockingExceptions.h"

extern char** environ;

namespace tavrix::platform {
namespace {

class SilentSignalSound final : public SignalSound {
public:
    Status play(const std::string&) override { return Status::Ok(); }
    void stop() override {}
};

class ProcessSignalSound final : public SignalSound {
public:
    explicit ProcessSignalSound(std::vector<std::string> command) : command_(std::move(command)) {}
    ~ProcessSignalSound() override { stop(); }

    Status play(const std::string& file) override {
        std::lock_guard lock(mu_);
        // The previous player ends first, even when the new file then proves unreadable.
        endChild();
        const ScopedAllowBlocking allowed(kSignalPlayerStart);
        if (::access(file.c_str(), R_OK) != 0)
            return Status::Error(errno, file + ": " + std::strerror(errno));
        std::vector<std::string> args = command_;
        args.push_back(file);
        std::vector<char*> argv;
        // These pointers lead into the strings of args, which must stay unchanged until the spawn
        // returns.
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        const int rc = ::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
        if (rc != 0) return Status::Error(rc, command_[0] + ": " + std::strerror(rc));
        child_ = pid;
        return Status::Ok();
    }

    void stop() override {
        std::lock_guard lock(mu_);
        endChild();
    }

private:
    // Kills the previous player (if it still runs) and always reaps it, so no zombie stays. The
    // engine thread calls this at a ring: a player that ignores SIGTERM gets SIGKILL soon after.
    void endChild() {
        if (child_ <= 0) return;
        // Zero means that the child still runs. With any other result no signal is sent, because a
        // reaped process id may already belong to another process.
        if (::waitpid(child_, nullptr, WNOHANG) == 0) {
            ScopedAllowBlocking allowed(kRingPlayerEnd);
            ScopedBlockingCall blocking("process wait");
            ::kill(child_, SIGTERM);
            bool ended = false;
            // Ten sleeps of 5 ms give the player about 50 ms to end after SIGTERM.
            for (int i = 0; i < 10 && !ended; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                ended = ::waitpid(child_, nullptr, WNOHANG) == child_;
            }
            if (!ended) {
                ::kill(child_, SIGKILL);
                while (::waitpid(child_, nullptr, 0) < 0 && errno == EINTR) {
                }
            }
        }
        child_ = 0;
    }

    std::mutex mu_;
    std::vector<std::string> command_;
    pid_t child_ = 0;
};

}  // namespace

std::unique_ptr<SignalSound> makeSilentSignalSound() { return std::make_unique<SilentSignalSound>(); }

std::unique_ptr<SignalSound> makeProcessSignalSound(std::vector<std::string> command) {
    if (command.empty()) return makeSilentSignalSound();
    return std::make_unique<ProcessSignalSound>(std::move(command));
}

// Words part at blanks and tabs only, and quotes mean nothing special: player -v "a b" gives four
// words.
std::unique_ptr<SignalSound> makeSignalSound(std::string_view commandLine) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < commandLine.size()) {
        while (i < commandLine.size() && (commandLine[i] == ' ' || commandLine[i] == '\t')) ++i;
        const size_t start = i;
        while (i < commandLine.size() && commandLine[i] != ' ' && commandLine[i] != '\t') ++i;
        if (i > start) words.emplace_back(commandLine.substr(start, i - start));
    }
    return makeProcessSignalSound(std::move(words));
}

}  // namespace tavrix::platform
