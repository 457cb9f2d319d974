#pragma once
// The one way the programs open a file that a project, a setting, a user or an archive names.
// Such a name may lead to a named pipe, a device or a socket (an open or a read that waits for
// ever, or a read that never ends) or to a huge file (a read that eats the memory). Opens here
// never wait: the file is opened non-blocking, looked at, and refused unless it is a regular
// file (or a folder where the caller allows one); reads of a whole file stop at a limit.
#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <string>

namespace tavrix::platform {

// errno of a file refused because it is not a regular file (nor an allowed folder).
inline constexpr int kNotRegularFile = ENODEV;
// errno of a file refused because it is larger than the reader's limit.
inline constexpr int kFileTooLarge = EFBIG;

// What a whole-file read takes when its caller states no limit of its own: far above any
// project, script, text or settings file, far below what could hurt the machine.
inline constexpr std::size_t kDefaultReadLimit = std::size_t{64} << 20;

struct OpenOptions {
    bool folderAllowed = false;  // a folder is opened too (reads from it fail at once)
};

// open(2) of a regular file, never waiting: -1 with errno when it cannot be opened, with
// kNotRegularFile when it is a pipe, a device, a socket (or a folder unless allowed). With
// O_CREAT a file this call creates gets exactly `mode`, whatever the umask; O_TRUNC applies only
// once the file is known to be regular. The descriptor is blocking again and close-on-exec.
[[nodiscard]] int openRegular(const std::string& path, int flags, unsigned mode = 0, OpenOptions opt = {});

// The rest of an open descriptor, at most `limit` bytes: false with err kFileTooLarge when
// there is more, errno of a failed read otherwise.
[[nodiscard]] bool readAll(int fd, std::string& bytes, std::size_t limit, int& err);

// The whole regular file at `path`, at most `limit` bytes; false with err (errno) otherwise.
[[nodiscard]] bool readWhole(const std::string& path, std::string& bytes, int& err,
               std::size_t limit = kDefaultReadLimit);

#ifdef TAVRIX_TEST_HOOKS
// Test builds: a read of a file or folder whose path begins with one named in
// TAVRIX_TEST_DISK_GATE waits, as on a disk that does not answer, until the test lets it through.
void waitAtTheDiskGate(const std::string& path);
// The same for a folder read in search of a name (the path mapper's), with
// TAVRIX_TEST_FOLDER_READ_GATE: the folder's path with the name looked for.
void waitAtTheFolderReadGate(const std::string& path);
// The same for a look at a file an element could not use, to name why, with
// TAVRIX_TEST_STATUS_GATE: the file's path.
void waitAtTheStatusGate(const std::string& path);
#endif

// What kind of file a mode is, for messages ("a named pipe", "a character device", ...).
const char* fileKindText(mode_t mode);

// Why a file could not be opened, read or written: the kind of a refused special file when
// `path` still shows it, "larger than the limit", or strerror.
std::string fileErrorText(int err, const std::string& path = {});

}  // namespace tavrix::platform
