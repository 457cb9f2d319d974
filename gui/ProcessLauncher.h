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
    bool ok() const { return error.empty(); }
};

// Starts argv[0] with argv detached from this program (its end is collected in the background).
LaunchResult LaunchDetached(const std::vector<std::string>& argv);

}  // namespace tavrix::gui
