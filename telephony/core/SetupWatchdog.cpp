/*
 * Drives a Linux watchdog character device through the kernel's watchdog ioctls. The open
 * descriptor is the only state that changes: arm opens it, keepAlive pings through it, and stop or
 * the destructor ends the watch and closes it. Before a successful open, keepAlive and stop give
 * EBADF, while exists looks at the path without opening anything.
 */
#include "core/SetupWatchdog.h"

#include <fcntl.h>
#include <linux/watchdog.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace zelo32 {

namespace {

class LinuxWatchdog final : public WatchdogDevice {
public:
    explicit LinuxWatchdog(std::string path) : path_(std::move(path)) {}
    ~LinuxWatchdog() override {
        if (fd_ >= 0) stop();
    }

    bool exists() override {
        struct stat st{};
        return stat(path_.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
    }

    uint32_t arm(uint32_t timeoutSeconds) override {
        // Arming again keeps the open descriptor and just sets the time-out anew.
        if (fd_ < 0) {
            // A setting names the device: whatever is there now, the open must not wait on it.
            fd_ = open(path_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
            if (fd_ < 0) return errorCode();
            struct stat st{};
            // Checks the object that was really opened, since the path may have changed after
            // exists looked at it.
            if (fstat(fd_, &st) != 0 || !S_ISCHR(st.st_mode)) {
                close(fd_);
                fd_ = -1;
                return ENODEV;
            }
        }
        int timeout = static_cast<int>(timeoutSeconds);
        if (ioctl(fd_, WDIOC_SETTIMEOUT, &timeout) != 0) return errorCode();
        return 0;
    }

    uint32_t keepAlive() override {
        if (fd_ < 0) return EBADF;  // not armed
        int dummy = 0;
        return ioctl(fd_, WDIOC_KEEPALIVE, &dummy) == 0 ? 0 : errorCode();
    }

    uint32_t stop() override {
        if (fd_ < 0) return EBADF;
        // The "V" tells the driver that the close is intended; without it the timer can run on and
        // reset the machine. The descriptor is closed even when this write fails.
        uint32_t rc = write(fd_, "V", 1) == 1 ? 0 : errorCode();
        close(fd_);
        fd_ = -1;
        return rc;
    }

private:
    static uint32_t errorCode() { return errno ? static_cast<uint32_t>(errno) : EIO; }
    std::string path_;
    int fd_ = -1;
};

}  // namespace

std::unique_ptr<WatchdogDevice> makeLinuxWatchdog(const std::string& path) {
    return std::make_unique<LinuxWatchdog>(path);
}

}  // namespace zelo32
