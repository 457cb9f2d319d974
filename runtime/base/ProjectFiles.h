#pragma once
// Opening a file a project, a file or a setting names. The path was mapped (and refused when it leads to the
// secrets store) before; these look again at the file that was actually opened, so that a link
// or rename swapped in between cannot hand the store to a project. A refusal is written to the
// running log with the path.
// Read-only opens take only regular files (and folders, whose reads fail at once): a named
// pipe, a device or a socket could keep the reader waiting for ever or never end. Such a file
// is refused, with a running-log line naming it and what it is.
#include <cerrno>
#include <string>

namespace tavrix::runtime {

// errno of a file refused because it is neither a regular file nor a folder.
inline constexpr int kNotRegularFile = ENODEV;

// open(2) with O_CLOEXEC; -1 with errno EPERM when the file is one of the secrets store's,
// kNotRegularFile (read-only opens) when it is a named pipe, a device or a socket.
int OpenProjectFile(const std::string& native, int flags, unsigned mode = 0);
// Why a file could not be opened or read, for messages: "not a regular file" or strerror.
std::string FileErrorText(int err);
// The whole file; false with err (errno) when it cannot be read, EPERM for the secrets store.
bool ReadProjectFile(const std::string& native, std::string& bytes, int& err);

}  // namespace tavrix::runtime
