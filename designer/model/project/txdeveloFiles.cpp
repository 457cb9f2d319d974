// The real file operations behind the project and view files.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>

#include "NamedFiles.h"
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
    int err = 0;
    if (platform::readWhole(path, content, err, runtime::kProjectReadLimit)) return 0;
    content.clear();
    return err;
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
