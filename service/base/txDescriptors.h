#pragma once
// Descriptors the service keeps for its own files. Peers' connections are accepted only while
// the descriptors in use stay below the process's limit less a reserve, so that no flood of
// connections leaves the service unable to open a recording, a log or a project file.
#include <cstddef>

namespace tavrix::service {

inline constexpr int kReservedDescriptors = 256;

// Raises the soft limit of open files to the hard one (the soft 1,024 is only kept for
// select(), which the service does not use). Once, at the program's start.
void RaiseDescriptorLimit();

// True when fd, just accepted, lies in the reserve: descriptors are handed out lowest first, so
// every number below it is in use. The caller closes it at once.
bool InDescriptorReserve(int fd);

}  // namespace tavrix::service
