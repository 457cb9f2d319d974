#pragma once
// Starting other programs: an argument vector, never a shell, so blanks, quotes and shell signs
// in a path or an argument cannot change what runs. A name without a folder is looked up on PATH.
#include <sys/types.h>

#include <string>
#include <vector>

namespace tavrix::gui {

struct LaunchResult {
    pid_t pid = -1;
    std::string error;  // strerror text when the program could not be started
    int errnum = 0;     // its errno
    bool ok() const { return error.empty(); }
};

// Starts argv[0] with argv detached from this program (its end is collected in the background).
LaunchResult LaunchDetached(const std::vector<std::string>& argv);

// Why a start failed, in German (CP1252): the system's reason, or that no program of the
// desktop took the file (a failure without an error number).
std::string LaunchFailureReason(const LaunchResult& result);

// One of our programs named without a folder ("pagora"): the one beside the running program
// (in folder; empty: this program's folder), else the one on PATH, else the name unchanged.
// A name with a folder is returned as it is.
std::string FindProgram(const std::string& name, const std::string& folder = {});

}  // namespace tavrix::gui
