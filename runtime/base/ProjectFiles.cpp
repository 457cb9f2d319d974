#include "ProjectFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "RunningLog.h"
#include "tavrix/platform/PathMap.h"

namespace tavrix::runtime {

int OpenProjectFile(const std::string& native, int flags, unsigned mode) {
    const int fd = platform::openUnlessSecrets(native, flags, mode);
    if (fd < 0 && errno == platform::kSecretsRefused) {
        const int err = errno;
        RunningLog(fmt::format("path: \"{}\" leads to the service's secrets store", native));
        errno = err;
    }
    return fd;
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
