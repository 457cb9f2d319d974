#include "ProjectFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "RunningLog.h"
#include "tavrix/platform/PathMap.h"

namespace tavrix::runtime {

namespace {

bool Readable(mode_t mode) { return S_ISREG(mode) || S_ISDIR(mode); }

const char* KindOf(mode_t mode) {
    if (S_ISFIFO(mode)) return "a named pipe";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

int Refuse(const std::string& native, mode_t mode) {
    RunningLog(fmt::format("path: \"{}\" is {}, not a regular file; not read", native, KindOf(mode)));
    errno = kNotRegularFile;
    return -1;
}

}  // namespace

int OpenProjectFile(const std::string& native, int flags, unsigned mode) {
    const bool reading = (flags & O_ACCMODE) == O_RDONLY;
    struct stat st {};
    // Looked at before the open (opening some devices already acts) and again after it: a pipe
    // swapped in between is opened without waiting for a writer and refused all the same.
    if (reading && ::stat(native.c_str(), &st) == 0 && !Readable(st.st_mode)) return Refuse(native, st.st_mode);
    const int fd = platform::openUnlessSecrets(native, reading ? flags | O_NONBLOCK : flags, mode);
    if (fd < 0 && errno == platform::kSecretsRefused) {
        const int err = errno;
        RunningLog(fmt::format("path: \"{}\" leads to the service's secrets store", native));
        errno = err;
    }
    if (fd < 0 || !reading) return fd;
    if (::fstat(fd, &st) != 0 || !Readable(st.st_mode)) {
        ::close(fd);
        return Refuse(native, st.st_mode);
    }
    if ((flags & O_NONBLOCK) == 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

std::string FileErrorText(int err) {
    return err == kNotRegularFile ? "not a regular file" : std::strerror(err);
}

bool ReadProjectFile(const std::string& native, std::string& bytes, int& err) {
    bytes.clear();
    const int fd = OpenProjectFile(native, O_RDONLY);
    if (fd < 0) {
        err = errno;
        return false;
    }
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            bytes.append(buf, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        err = n < 0 ? errno : 0;
        break;
    }
    ::close(fd);
    return err == 0;
}

}  // namespace tavrix::runtime
