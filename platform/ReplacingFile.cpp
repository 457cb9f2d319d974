#include "tavrix/platform/ReplacingFile.h"

#include "tavrix/platform/PathMap.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

#include "tavrix/platform/Blocking.h"
#include "tavrix/platform/FileGate.h"

namespace tavrix::platform {

namespace {

std::string tempFolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string tempNameOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The process's umask, read without changing it (another thread may create files meanwhile).
mode_t currentUmask() {
    std::FILE* f = std::fopen("/proc/self/status", "re");
    if (!f) return 022;
    char line[256];
    mode_t mask = 022;
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "Umask: %o", &mask) == 1) break;
    std::fclose(f);
    return mask;
}

}  // namespace

ReplacingFile::~ReplacingFile() { abandon(); }

bool ReplacingFile::open(const std::string& target, unsigned mode) {
    abandon();
    err_ = 0;
    target_ = target;
    const std::string name = tempNameOf(target);
    if (name.empty() || name == "." || name == "..") {
        err_ = EISDIR;
        return false;
    }
    // The rename would put the new bytes in place of the store's file whatever led there.
    if (reachesSecretsStore(target)) {
        err_ = kSecretsRefused;
        return false;
    }
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) {
            err_ = S_ISDIR(st.st_mode) ? EISDIR : kNotRegularFile;
            return false;
        }
        mode = st.st_mode & 07777;
    } else if (errno != ENOENT) {
        err_ = errno;
        return false;
    } else {
        mode &= ~currentUmask();
    }
    // A name of the target's own within its length limit, so that a long target name still
    // gets a temporary file.
    const std::string folder = tempFolderOf(target);
    const std::string stem = "." + name.substr(0, 200);
    static thread_local std::mt19937_64 random{std::random_device{}()};
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, ".%012llx~",
                      static_cast<unsigned long long>(random() & 0xFFFFFFFFFFFFull));
        const std::string temp = (folder == "/" ? "" : folder) + "/" + stem + suffix;
        const int fd = openRegular(temp, O_WRONLY | O_CREAT | O_EXCL, mode);
        if (fd >= 0) {
            temp_ = temp;
            fd_ = fd;
            return true;
        }
        if (errno != EEXIST) {
            err_ = errno;
            return false;
        }
    }
    err_ = EEXIST;
    return false;
}

bool ReplacingFile::write(const void* data, std::size_t size) {
    if (fd_ < 0 && err_ == 0) err_ = EBADF;
    if (err_ != 0) return false;
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd_, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            err_ = n < 0 ? errno : ENOSPC;
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

void ReplacingFile::fail(int err) {
    if (err_ == 0) err_ = err != 0 ? err : EIO;
}

namespace {

// A new name reaches the disk with its folder.
void syncFolderOf(const std::string& path) {
    const int dir = ::open(tempFolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

}  // namespace

bool ReplacingFile::finish() {
    ScopedBlockingCall blocking("file flush to disk");
    if (temp_.empty() && err_ == 0) err_ = EBADF;
    if (fd_ < 0) return err_ == 0;
    // A full disk may show only here: delayed allocation reports at the flush.
    if (err_ == 0 && ::fsync(fd_) != 0) err_ = errno;
    if (::close(fd_) != 0 && err_ == 0) err_ = errno;
    fd_ = -1;
    return err_ == 0;
}

bool ReplacingFile::commit() {
    if (finish() && ::rename(temp_.c_str(), target_.c_str()) != 0) err_ = errno;
    if (err_ != 0) {
        abandon();
        return false;
    }
    temp_.clear();
    syncFolderOf(target_);
    return true;
}

bool ReplacingFile::publishAs(const std::string& name) {
    if (!finish()) return false;
    // link(2) never replaces: a name taken meanwhile is refused, not overwritten. The hidden
    // name stays until the object goes, so that the publication can be taken back.
    if (::link(temp_.c_str(), name.c_str()) == 0) {
        syncFolderOf(name);
        return true;
    }
    int e = errno;
    if (e == EPERM || e == ENOTSUP || e == EOPNOTSUPP || e == EMLINK) {
        // A file system without hard links: a rename that refuses an existing name.
        if (::renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) == 0) {
            moved_ = name;
            syncFolderOf(name);
            return true;
        }
        e = errno;
    }
    if (e != EEXIST) err_ = e;
    return false;
}

void ReplacingFile::unpublish(const std::string& name) {
    if (moved_ == name) {
        if (::rename(name.c_str(), temp_.c_str()) != 0) ::unlink(name.c_str());
        moved_.clear();
        return;
    }
    ::unlink(name.c_str());
}

void ReplacingFile::abandon() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_.empty() && moved_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
    moved_.clear();
}

std::string ReplacingFile::errorText() const { return err_ == 0 ? std::string() : fileErrorText(err_, target_); }

bool writeWhole(const std::string& path, std::string_view bytes, int& err, unsigned mode) {
    ReplacingFile f;
    const bool ok = f.open(path, mode) && f.write(bytes) && f.commit();
    err = ok ? 0 : f.error();
    return ok;
}

}  // namespace tavrix::platform
