#pragma once
// How a test judges a program of our own build that it started and ended: the exit status and
// the sanitizers' reports, in the program's output or in the file scripts/run_test.sh has them
// write for each process (log_path). A fault fails the running test with the report
// (tavrix_test_child_fault, defined in tests/support/TestProgramEnd.cpp, which every test
// program carries).
#include <poll.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

// Fails the running test (or, once every test has run, the program) with `text`.
extern "C" void tavrix_test_child_fault(const char* text);

namespace tavrix::testsupport {

// The sanitizer reports in a program's output, from the first one's line on (at most `limit`
// characters); "" when there is none.
inline std::string SanitizerReport(std::string_view output, std::size_t limit = 16000) {
    static constexpr std::string_view kMarks[] = {
        "ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "WARNING: ThreadSanitizer",
        "ERROR: ThreadSanitizer", "ERROR: UndefinedBehaviorSanitizer", "runtime error: ",
        "ERROR: MemorySanitizer",
    };
    std::size_t first = std::string_view::npos;
    for (std::string_view mark : kMarks) first = std::min(first, output.find(mark));
    if (first == std::string_view::npos) return {};
    const std::size_t line = output.rfind('\n', first);
    const std::size_t from = line == std::string_view::npos ? 0 : line + 1;
    return std::string(output.substr(from, limit));
}

// What the sanitizers wrote of process `pid` into the folder scripts/run_test.sh gives them
// (TAVRIX_SANITIZER_REPORTS, files named report.<pid>); "" when nothing, or run otherwise.
inline std::string SanitizerLog(pid_t pid) {
    const char* dir = std::getenv("TAVRIX_SANITIZER_REPORTS");
    if (dir == nullptr || pid <= 0) return {};
    std::ifstream in(std::string(dir) + "/report." + std::to_string(pid), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Whose exit code counts: a program of our own build must end as asked (0, or the signal it
// was sent); a third-party server may answer SIGTERM with any code, only a crash or a
// sanitizer report counts there.
enum class ExitCode { kCounts, kIgnored };

// What was wrong with a child's end: "" when it exited 0 (any code if `code` is kIgnored) or
// died of `sent` (the signal the test ended it with, 0 for none), else how it ended.
inline std::string ChildEndFault(int status, int sent, ExitCode code = ExitCode::kCounts) {
    if (WIFEXITED(status))
        return WEXITSTATUS(status) == 0 || code == ExitCode::kIgnored
                   ? ""
                   : "exited with " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) {
        const int sig = WTERMSIG(status);
        if (sent != 0 && sig == sent) return "";
        return std::string("ended by signal ") + std::to_string(sig) + " (" + ::strsignal(sig) + ")";
    }
    return "ended with status " + std::to_string(status);
}

// The whole judgement of process `pid`, reaped with `status`: "" for a clean end, else a text
// naming the program, how it ended and any sanitizer report in its output or its report file.
inline std::string ChildFault(std::string_view name, pid_t pid, int status, int sent, std::string_view output,
                              ExitCode code = ExitCode::kCounts) {
    const std::string end = ChildEndFault(status, sent, code);
    std::string report = SanitizerReport(SanitizerLog(pid));
    if (report.empty()) report = SanitizerReport(output);
    if (end.empty() && report.empty()) return {};
    std::string text = std::string(name) + (end.empty() ? " ended" : " " + end);
    if (!report.empty()) text += " and reported:\n" + report;
    else text += "; its output ends:\n" + std::string(output.substr(output.size() > 4000 ? output.size() - 4000 : 0));
    return text;
}

// A child told to end that has not ended after this is killed, and fails the test that ran it:
// waiting on would hold the test until ctest gives up on it, with nothing said of why.
constexpr int kEndAfterSignalMs = 30000;

// How a child ended when a test ended it: its wait status, and whether it had to be killed.
struct ChildEnd {
    int status = 0;
    bool hung = false;
};

// Whether child `pid` (not yet reaped) ends within `ms`.
inline bool EndsWithin(pid_t pid, int ms) {
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) return true;  // a kernel without pidfds: wait for it unbounded, as before
    pollfd ended{fd, POLLIN, 0};
    int rc;
    while ((rc = ::poll(&ended, 1, ms)) < 0 && errno == EINTR) {
    }
    ::close(fd);
    return rc != 0;
}

// Sends child `pid` signal `sent` and reaps it, killed once kEndAfterSignalMs have passed.
inline ChildEnd EndChild(pid_t pid, int sent) {
    ChildEnd end;
    ::kill(pid, sent);
    end.hung = sent != SIGKILL && !EndsWithin(pid, kEndAfterSignalMs);
    if (end.hung) ::kill(pid, SIGKILL);
    while (::waitpid(pid, &end.status, 0) < 0 && errno == EINTR) {
    }
    return end;
}

// ChildFault of a child that EndChild ended, saying so first when it had to be killed.
inline std::string EndedChildFault(std::string_view name, pid_t pid, const ChildEnd& end, int sent,
                                   std::string_view output, ExitCode code = ExitCode::kCounts) {
    const std::string fault = ChildFault(name, pid, end.status, sent, output, code);
    if (!end.hung) return fault;
    return std::string(name) + " did not end within " + std::to_string(kEndAfterSignalMs / 1000) + " s of signal " +
           std::to_string(sent) + " and was killed; " + fault;
}

}  // namespace tavrix::testsupport
