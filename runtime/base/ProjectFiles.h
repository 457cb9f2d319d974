#pragma once
// Opening a file a project, a file or a setting names: the platform's file gate with the
// secrets store refused on the opened file (the path was mapped and looked at before; a link
// or rename swapped in between must not hand the store to a project). Only regular files are
// opened (and folders for reading, whose reads fail at once), never waiting on a pipe or a
// device, for reading and for writing alike; a refusal goes to the running log with the path
// and what the file is.
#include <cerrno>
#include <cstddef>
#include <string>

#include "tavrix/platform/FileGate.h"

namespace tavrix::runtime {

// errno of a file refused because it is neither a regular file nor (for reading) a folder.
inline constexpr int kNotRegularFile = platform::kNotRegularFile;

// open(2), close-on-exec, through the gate; -1 with errno EPERM when the file is one of the
// secrets store's, kNotRegularFile when it is a named pipe, a device or a socket, EISDIR for a
// folder opened to write.
[[nodiscard]] int OpenProjectFile(const std::string& native, int flags, unsigned mode = 0);
// Why a file could not be opened, read or written, for messages: what a refused file is, "larger
// than the limit ..." or strerror.
std::string FileErrorText(int err, const std::string& native = {});
// The whole file, at most limit bytes; false with err (errno, platform::kFileTooLarge) when it
// cannot be read, EPERM for the secrets store.
[[nodiscard]] bool ReadProjectFile(const std::string& native, std::string& bytes, int& err,
                     std::size_t limit = platform::kDefaultReadLimit);
// The same for a file OpenProjectFile opened (fd stays open), named native in the running log.
[[nodiscard]] bool ReadOpenedProjectFile(int fd, const std::string& native, std::string& bytes, int& err,
                           std::size_t limit = platform::kDefaultReadLimit);

}  // namespace tavrix::runtime
