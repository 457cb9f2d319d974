/*
 * Starts programs from an argument vector, looks for our own programs beside the running one, and
 * words a failed start in German. A launch sets either the pid or both error and errnum, and the
 * German wording depends on errnum alone.
 */
#include "ProcessLauncher.h"

#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include <QtCore/QCoreApplication>
#include <QtCore/QStandardPaths>

#include "SystemErrors.h"

extern char** environ;

namespace tavrix::gui {

LaunchResult LaunchDetached(const std::vector<std::string>& argv) {
    LaunchResult result;
    // args[0] would otherwise be null or empty; the caller sees the same error as for a program
    // that does not exist.
    if (argv.empty() || argv.front().empty()) {
        result.error = std::strerror(ENOENT);
        result.errnum = ENOENT;
        return result;
    }
    std::vector<char*> args;
    // The pointers lead into argv's strings, which outlive the spawn call.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // The child starts in its own process group, so a terminal's Ctrl+C for us does not reach it.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    // Group 0 means a new group numbered like the child's own pid.
    posix_spawnattr_setpgroup(&attr, 0);
    pid_t pid = -1;
    // The error number is the return value, not errno.
    const int rc = posix_spawnp(&pid, args[0], nullptr, &attr, args.data(), environ);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        result.error = std::strerror(rc);
        result.errnum = rc;
        return result;
    }
    result.pid = pid;
    // Nobody waits for the program; collecting its end keeps no zombie behind.
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return result;
}

std::string FindProgram(const std::string& name, const std::string& folder) {
    if (name.empty() || name.find('/') != std::string::npos) return name;
    std::string beside = folder.empty() ? QCoreApplication::applicationDirPath().toStdString() : folder;
    if (!beside.empty() && beside.back() != '/') beside += '/';
    beside += name;
    struct stat st {};
    // The regular-file test is needed because a folder can pass X_OK as well.
    if (::stat(beside.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(beside.c_str(), X_OK) == 0) return beside;
    const QString onPath = QStandardPaths::findExecutable(QString::fromStdString(name));
    return onPath.isEmpty() ? name : onPath.toStdString();
}

std::string LaunchFailureReason(const LaunchResult& result) {
    // The literal is split because a hex escape would otherwise swallow the following "ff".
    return result.errnum != 0 ? GermanSystemError(result.errnum) : "Kein Programm des Desktops \xf6" "ffnet die Datei";
}

}  // namespace tavrix::gui
