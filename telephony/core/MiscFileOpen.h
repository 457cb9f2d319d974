#pragma once
// Opening the files the library reads and writes (wave files, recordings, converted files,
// traces): only regular files, and never in a way that can block. A FIFO or a device named
// by an application would otherwise hang the opening thread (and every lock it holds) or be
// read for ever.
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zelo32 {

// Modes of the files the library creates, owner and group only. Received faxes and recordings
// hold what callers sent; the operators' group opens them in its tools, as it reads the call
// logs; nobody else does. Traces and converted announcements likewise.
inline constexpr mode_t kRecordingFileMode = 0640;
inline constexpr mode_t kConvertedFileMode = 0640;
inline constexpr mode_t kTraceFileMode = 0640;

// open(2) for a regular file: -1 with errno set when the file cannot be opened or is not a
// regular file (EISDIR for a folder, EINVAL otherwise). With O_CREAT a file that this call
// creates gets exactly `mode`, whatever the umask; O_TRUNC is applied only once the file is
// known to be regular. The descriptor is blocking and close-on-exec.
inline int OpenRegularFile(const char* path, int flags, mode_t mode = 0) {
    const int base = (flags & ~(O_CREAT | O_EXCL | O_TRUNC)) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    bool created = false;
    int fd = -1;
    if (flags & O_CREAT) {
        fd = ::open(path, base | O_CREAT | O_EXCL, mode);
        if (fd >= 0) created = true;
        else if (errno != EEXIST || (flags & O_EXCL)) return -1;
    }
    if (fd < 0) fd = ::open(path, base);
    if (fd < 0) return -1;
    struct stat st {};
    int err = 0;
    if (::fstat(fd, &st) != 0) err = errno;
    else if (!S_ISREG(st.st_mode)) err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    else if (created && ::fchmod(fd, mode) != 0) err = errno;
    else if ((flags & O_TRUNC) && !created && ::ftruncate(fd, 0) != 0) err = errno;
    else if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) err = errno;
    if (err != 0) {
        ::close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

}  // namespace zelo32
