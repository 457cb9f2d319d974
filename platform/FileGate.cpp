#include "tavrix/platform/FileGate.h"

#include "tavrix/platform/Blocking.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace tavrix::platform {

namespace {

int Fail(int fd, int err) {
    if (fd >= 0) ::close(fd);
    errno = err;
    return -1;
}

#ifdef TAVRIX_TEST_HOOKS
// "<named pipe>|<path>|<path>...": opens of the files whose path begins with one of the paths
// wait as on a disk that does not answer, until the test writes into the pipe; then all pass.
bool BehindTheDiskGate(std::string_view spec, const std::string& path) {
    for (size_t at = spec.find('|'); at != std::string_view::npos;) {
        const size_t next = spec.find('|', at + 1);
        const std::string_view prefix = spec.substr(at + 1, next == std::string_view::npos ? next : next - at - 1);
        if (!prefix.empty() && path.compare(0, prefix.size(), prefix) == 0) return true;
        at = next;
    }
    return false;
}
#endif

}  // namespace

#ifdef TAVRIX_TEST_HOOKS
namespace {

void WaitAtTheGate(const char* variable, std::atomic<bool>& opened, const std::string& path) {
    if (opened) return;
    const char* gate = std::getenv(variable);
    if (gate == nullptr || !BehindTheDiskGate(gate, path)) return;
    const int saved = errno;
    const std::string_view spec(gate);
    const int fd = ::open(std::string(spec.substr(0, spec.find('|'))).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        char c;
        while (::read(fd, &c, 1) < 0 && errno == EINTR) {
        }
        ::close(fd);
    }
    opened = true;
    errno = saved;
}

}  // namespace

void waitAtTheDiskGate(const std::string& path) {
    static std::atomic<bool> opened{false};
    WaitAtTheGate("TAVRIX_TEST_DISK_GATE", opened, path);
}

void waitAtTheFolderReadGate(const std::string& path) {
    static std::atomic<bool> opened{false};
    WaitAtTheGate("TAVRIX_TEST_FOLDER_READ_GATE", opened, path);
}

void waitAtTheStatusGate(const std::string& path) {
    static std::atomic<bool> opened{false};
    WaitAtTheGate("TAVRIX_TEST_STATUS_GATE", opened, path);
}
#endif

int openRegular(const std::string& path, int flags, unsigned mode, OpenOptions opt) {
    // Non-blocking during the open: a pipe without a writer (or, for writing, without a reader)
    // and a device would otherwise hold the calling thread before anything can be checked.
    const int base = (flags & ~(O_CREAT | O_EXCL | O_TRUNC)) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    bool created = false;
    int fd = -1;
#ifdef TAVRIX_TEST_HOOKS
    waitAtTheDiskGate(path);
#endif
    if (flags & O_CREAT) {
        fd = ::open(path.c_str(), base | O_CREAT | O_EXCL, static_cast<mode_t>(mode));
        if (fd >= 0) created = true;
        else if (errno != EEXIST || (flags & O_EXCL)) return -1;
    }
    if (fd < 0) fd = ::open(path.c_str(), base);
    if (fd < 0) {
        // A folder cannot be opened for writing; say so as for any other file that is not one.
        return Fail(-1, errno == ENXIO ? kNotRegularFile : errno);
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) return Fail(fd, errno);
    const bool folder = S_ISDIR(st.st_mode);
    if (!S_ISREG(st.st_mode) && !(folder && opt.folderAllowed)) return Fail(fd, folder ? EISDIR : kNotRegularFile);
    if (created && ::fchmod(fd, static_cast<mode_t>(mode)) != 0) return Fail(fd, errno);
    if ((flags & O_TRUNC) && !created && !folder && ::ftruncate(fd, 0) != 0) return Fail(fd, errno);
    if ((flags & O_NONBLOCK) == 0 && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
        return Fail(fd, errno);
    return fd;
}

bool readAll(int fd, std::string& bytes, std::size_t limit, int& err) {
    ScopedBlockingCall blocking("file read");
    bytes.clear();
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        if (static_cast<unsigned long long>(st.st_size) > limit) {
            err = kFileTooLarge;
            return false;
        }
        bytes.reserve(static_cast<std::size_t>(st.st_size));
    }
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            // The file may grow while it is read: the limit holds for what is read, not only
            // for the size it had.
            if (bytes.size() + static_cast<std::size_t>(n) > limit) {
                bytes.clear();
                err = kFileTooLarge;
                return false;
            }
            bytes.append(buf, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        err = n < 0 ? errno : 0;
        return err == 0;
    }
}

bool readWhole(const std::string& path, std::string& bytes, int& err, std::size_t limit) {
    bytes.clear();
    const int fd = openRegular(path, O_RDONLY);
    if (fd < 0) {
        err = errno;
        return false;
    }
    const bool ok = readAll(fd, bytes, limit, err);
    ::close(fd);
    return ok;
}

const char* fileKindText(mode_t mode) {
    if (S_ISREG(mode)) return "a regular file";
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a named pipe";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

std::string fileErrorText(int err, const std::string& path) {
    if (err == kNotRegularFile || err == EISDIR) {
        struct stat st {};
        if (!path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
            return std::string(fileKindText(st.st_mode)) + ", not a regular file";
        return err == EISDIR ? "a folder, not a regular file" : "not a regular file";
    }
    if (err == kFileTooLarge) return "larger than the limit for such a file";
    return std::strerror(err);
}

}  // namespace tavrix::platform
