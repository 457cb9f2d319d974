#pragma once
// Test support for servers run as child processes on loopback: a free port, the wait until a
// server that binds its own socket accepts connections, a child process ended with the test,
// and a file's whole text.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <cstddef>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "ChildFault.h"

extern char** environ;

namespace tavrix::testsupport {

// A port on loopback that was free a moment ago, for a server that binds its own socket. It
// lies below the kernel's range for ephemeral ports: a port from that range (what a bind to
// port 0 returns) can be taken meanwhile by any test's outgoing connection, and the server's
// bind then fails with "Address already in use". Tests run side by side draw from the same
// ports, so each port handed out stays reserved for this process (an abstract socket named after
// it, gone with the process) and no other test's FreePort hands it out meanwhile.
inline int FreePort() {
    int low = 32768;
    if (std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range"); range) range >> low;
    static thread_local std::mt19937 random(std::random_device{}());
    const auto bindsTo = [](int port) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port));
        const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        socklen_t len = sizeof a;
        const int got = free && ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0 ? ntohs(a.sin_port) : 0;
        ::close(fd);
        return got;
    };
    const auto reserve = [](int port) {
        const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        const std::string name = "tavrix-test-port-" + std::to_string(port);
        std::memcpy(a.sun_path + 1, name.data(), name.size());  // abstract: no file
        const auto len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
        if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), len) == 0) return true;  // held until exit
        if (fd >= 0) ::close(fd);
        return false;
    };
    if (low > 10000) {
        std::uniform_int_distribution<int> below(10000, low - 1);
        for (int attempt = 0; attempt < 100; ++attempt)
            if (const int port = below(random); reserve(port) && bindsTo(port) != 0) return port;
    }
    return bindsTo(0);
}

// Waits until something accepts connections on the port (the server's own start-up, at most
// 20 s); false when nothing came up.
inline bool WaitListening(int port) {
    for (int i = 0; i < 1000; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(fd);
        if (up) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// The whole file (empty when it cannot be read).
inline std::string ReadText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Judges a reaped child (ChildFault.h) whose output went to `outFile`: a fault fails the
// running test with the child's report. Whether it ended cleanly.
inline bool JudgeChild(std::string_view name, pid_t pid, int status, int sent, const std::filesystem::path& outFile,
                       ExitCode code = ExitCode::kCounts) {
    const std::string fault = ChildFault(name, pid, status, sent, ReadText(outFile), code);
    if (!fault.empty()) tavrix_test_child_fault(fault.c_str());
    return fault.empty();
}

// A program started with an argument vector, its output (both streams) in a file, ended
// (SIGTERM) by the destructor. A crash, a sanitizer report in its output, or (for a program
// of our own build, ExitCode::kCounts) an exit code other than 0 fails the running test with
// the report (ChildFault.h).
class ChildProcess {
public:
    ChildProcess(const std::vector<std::string>& args, const std::filesystem::path& out,
                 ExitCode code = ExitCode::kIgnored)
        : name_(args.empty() ? std::string() : args.front()), out_(out), code_(code) {
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&fa, 1, 2);
        ok_ = ::posix_spawnp(&pid_, argv[0], &fa, nullptr, argv.data(), environ) == 0;
        posix_spawn_file_actions_destroy(&fa);
    }
    ~ChildProcess() {
        if (!ok_) return;
        const ChildEnd end = EndChild(pid_, SIGTERM);  // before its output is read: it reports as it ends
        const std::string fault = EndedChildFault(name_, pid_, end, SIGTERM, ReadText(out_), code_);
        if (!fault.empty()) tavrix_test_child_fault(fault.c_str());
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    bool ok() const { return ok_; }

private:
    std::string name_;
    std::filesystem::path out_;
    ExitCode code_;
    pid_t pid_ = -1;
    bool ok_ = false;
};

// A program of our build started with no arguments and its standard error in errFile (made
// anew, or appended to); its pid, -1 when it could not be started.
inline pid_t SpawnWithErrorFile(const char* program, const std::string& errFile, bool append = false) {
    char* argv[] = {const_cast<char*>(program), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC),
                                     0600);
    pid_t pid = -1;
    if (::posix_spawn(&pid, program, &actions, nullptr, argv, environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

}  // namespace tavrix::testsupport
