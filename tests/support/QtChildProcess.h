#pragma once
// A program of our own build that a test started with QProcess, judged as ChildFault.h judges
// any child: its end, and the sanitizers' report in its output or its report file. QProcess
// forgets the pid once the program ended, so the pid is taken at the start.
#include <QtCore/QProcess>

#include <csignal>
#include <string>
#include <string_view>

#include "ChildFault.h"

namespace tavrix::testsupport {

// A QProcess's end as waitpid reports it (Qt keeps the signal as the exit code of a crash).
inline int WaitStatus(const QProcess& p) {
    return p.exitStatus() == QProcess::CrashExit ? (p.exitCode() & 0x7f) : (p.exitCode() & 0xff) << 8;
}

// Ends `p` with SIGTERM, as a desktop program is ended, unless it ended by itself, and judges
// its end: a fault fails the running test with the report. `pid` is the pid it ran as.
// `code` kIgnored leaves a program's own exit code to the test. Whether it ended cleanly.
inline bool EndAndJudge(QProcess& p, pid_t pid, std::string_view name, ExitCode code = ExitCode::kCounts) {
    int sent = 0;
    if (p.state() != QProcess::NotRunning) {
        sent = SIGTERM;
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
