/*
 * Opens and reads files through the platform's file gate, refusing those that belong to the
 * secrets store and logging certain refusals. OpenProjectFile makes the decision on the opened
 * descriptor; ReadProjectFile opens, delegates to ReadOpenedProjectFile and closes again. Errors
 * travel through errno from the open and through the err parameter from the reads.
 */
#include "ProjectFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "RunningLog.h"
#include "tavrix/platform/PathMap.h"

namespace tavrix::runtime {

int OpenProjectFile(const std::string& native, int flags, unsigned mode) {
    const bool reading = (flags & O_ACCMODE) == O_RDONLY;
    platform::OpenOptions opt;
    opt.folderAllowed = reading;
    // Truncated only once the opened file is known not to be the secrets store's.
    int fd = platform::openRegular(native, flags & ~O_TRUNC, mode, opt);
    // Saved at once, because the close and the logging below can change errno; it is set again
    // just before returning.
    int err = fd < 0 ? errno : 0;
    if (fd >= 0 && platform::isSecretsStoreFile(fd)) err = platform::kSecretsRefused;
    else if (fd >= 0 && (flags & O_TRUNC) && !reading && ::ftruncate(fd, 0) != 0) err = errno;
    if (err == 0) return fd;
    // The file may have been opened and then refused; the caller only gets -1, so the descriptor
    // must be closed here.
    if (fd >= 0) ::close(fd);
    // Only refusals by kind or by the store are logged; ordinary failures such as ENOENT reach the
    // caller through errno alone.
    if (err == platform::kSecretsRefused)
        RunningLog(fmt::format("path: \"{}\" leads to the service's secrets store", native));
    else if (err == kNotRegularFile || (err == EISDIR && !reading))
        RunningLog(fmt::format("path: \"{}\" is {}; not {}", native, platform::fileErrorText(err, native),
                               reading ? "read" : "written"));
    errno = err;
    return -1;
}

std::string FileErrorText(int err, const std::string& native) { return platform::fileErrorText(err, native); }

bool ReadProjectFile(const std::string& native, std::string& bytes, int& err, std::size_t limit) {
    bytes.clear();
    const int fd = OpenProjectFile(native, O_RDONLY);
    if (fd < 0) {
        err = errno;
        return false;
    }
    const bool ok = ReadOpenedProjectFile(fd, native, bytes, err, limit);
    ::close(fd);
    return ok;
}

bool ReadOpenedProjectFile(int fd, const std::string& native, std::string& bytes, int& err, std::size_t limit) {
    const bool ok = platform::readAll(fd, bytes, limit, err);
    if (!ok && err == platform::kFileTooLarge)
        RunningLog(fmt::format("path: \"{}\" is larger than {} bytes; not read", native, limit));
    return ok;
}

}  // namespace tavrix::runtime
