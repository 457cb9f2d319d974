#pragma once
// A program of our own build that a test started with QProcess, judged as ChildFault.h judges
// any child: its end, and the sanitizers' report in its output or its report file. QProcess
// forgets the pid once the program ended, so the pid is taken at the start.
#include <QtCore/QDeadlineTimer>
#include <QtCore/QProcess>
#include <QtCore/QThread>

#include <csignal>
#include <fstream>
#include <string>
#include <string_view>

#include "ChildFault.h"

namespace tavrix::testsupport {

// A QProcess's end as waitpid reports it (Qt keeps the signal as the exit code of a crash).
inline int WaitStatus(const QProcess& p) {
    return p.exitStatus() == QProcess::CrashExit ? (p.exitCode() & 0x7f) : (p.exitCode() & 0xff) << 8;
}

// How a program takes SIGTERM: a desktop program of ours closes its window and returns from
// main, so its exit is judged like any other; a helper of the tests dies of it.
enum class Term { kClosesTheProgram, kKills };

// Whether process `pid` has a handler for `sig` (its SigCgt mask), waiting up to `limit` ms while
// it is still starting. A signal sent before then would kill it where the test meant a close.
inline bool CatchesSignal(pid_t pid, int sig, int limit = 30000) {
    const std::string status = "/proc/" + std::to_string(pid) + "/status";
    const auto catches = [&] {
        std::ifstream in(status);
        for (std::string line; std::getline(in, line);)
            if (line.rfind("SigCgt:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (sig - 1) & 1) != 0;
        return false;
    };
    QDeadlineTimer deadline(limit);
    while (!catches()) {
        if (deadline.hasExpired()) return false;
        QThread::msleep(5);  // nothing to wait on for a handler being installed in another process
    }
    return true;
}

// Ends `p` with SIGTERM, as the desktop ends a program, unless it ended by itself, and judges
// its end: a fault fails the running test with the report. `pid` is the pid it ran as.
// `code` kIgnored leaves a program's own exit code to the test. Whether it ended cleanly.
inline bool EndAndJudge(QProcess& p, pid_t pid, std::string_view name, ExitCode code = ExitCode::kCounts,
                        Term term = Term::kClosesTheProgram) {
    int sent = 0;
    if (p.state() != QProcess::NotRunning) {
        // A program of ours ends at SIGTERM through its own close: dying of it is a fault.
        if (term == Term::kKills)
            sent = SIGTERM;
        else if (!CatchesSignal(pid, SIGTERM) && p.state() != QProcess::NotRunning)
            tavrix_test_child_fault((std::string(name) + " never came to handle SIGTERM within 30 s").c_str());
        p.terminate();
        if (!p.waitForFinished(30000)) {
            p.kill();
            p.waitForFinished(10000);
            const std::string text = std::string(name) + " did not end within 30 s of SIGTERM";
            tavrix_test_child_fault(text.c_str());
            return false;
        }
    }
    const std::string output = p.readAllStandardOutput().toStdString() + p.readAllStandardError().toStdString();
    const std::string fault = ChildFault(name, pid, WaitStatus(p), sent, output, code);
    if (!fault.empty()) tavrix_test_child_fault(fault.c_str());
    return fault.empty();
}

}  // namespace tavrix::testsupport
