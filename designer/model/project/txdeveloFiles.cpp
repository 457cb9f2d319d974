// The real file operations behind the project and view files.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>

#include "txRecDef.h"
#include "txdevelo.h"

namespace tavrix::designer {
namespace {

class tPosixOutFile : public tOutFile {
public:
    explicit tPosixOutFile(int fd) : fd_(fd) {}
    ~tPosixOutFile() override {
        if (fd_ >= 0) ::close(fd_);
    }
    bool Write(std::string_view data) override {
        if (fd_ < 0) return false;
        return runtime::WriteAll(fd_, data.data(), data.size()) == 0;
    }
    bool Close() override {
        if (fd_ < 0) return false;
        const bool synced = ::fsync(fd_) == 0;
        const bool closed = ::close(fd_) == 0;
        fd_ = -1;
        return synced && closed;
    }

private:
    int fd_;
};

}  // namespace

int ProjectFileSystem::ReadAll(const std::string& path, std::string& content) {
    content.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            ::close(fd);
            return error;
        }
        content.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return 0;
}

bool ProjectFileSystem::Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

bool ProjectFileSystem::Remove(const std::string& path) { return ::unlink(path.c_str()) == 0 || errno == ENOENT; }

bool ProjectFileSystem::Rename(const std::string& from, const std::string& to) {
    return std::rename(from.c_str(), to.c_str()) == 0;
}

std::unique_ptr<tOutFile> ProjectFileSystem::Create(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return nullptr;
    return std::make_unique<tPosixOutFile>(fd);
}

}  // namespace tavrix::designer
