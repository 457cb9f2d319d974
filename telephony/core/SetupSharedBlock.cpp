#include "core/SetupSharedBlock.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zelo32 {

uint32_t SharedBlock::u32(size_t off) const {
    uint32_t v;
    std::memcpy(&v, base_ + off, 4);
    return v;
}

void SharedBlock::setU32(size_t off, uint32_t v) { std::memcpy(base_ + off, &v, 4); }

uint64_t SharedBlock::u64(size_t off) const {
    uint64_t v;
    std::memcpy(&v, base_ + off, 8);
    return v;
}

void SharedBlock::setU64(size_t off, uint64_t v) { std::memcpy(base_ + off, &v, 8); }

std::string SharedBlock::text(size_t off, size_t size) const {
    const char* p = reinterpret_cast<const char*>(base_ + off);
    return std::string(p, strnlen(p, size));
}

void SharedBlock::setText(size_t off, size_t size, std::string_view v) {
    size_t n = v.size() < size ? v.size() : size - 1;
    std::memset(base_ + off, 0, size);
    std::memcpy(base_ + off, v.data(), n);
}

std::atomic_ref<uint32_t> SharedBlock::counter(size_t off) const {
    return std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(base_ + off));
}

std::string sharedBlockName() {
    std::string name = "/";
    if (const char* prefix = std::getenv("TAVRIX_SHM_PREFIX")) {
        for (const char* p = prefix; *p; ++p) {
            char c = *p;
            bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '_' || c == '-' || c == '.';
            name += safe ? c : '_';
        }
    }
    return name + "ZELO32MEM";
}

namespace {

// The block and its lock are shared by processes of several accounts (the service's and the
// desktop user's): read and write for the group "tavrix" when that group exists, else for the
// creator's group; never for others. The mode is set after creation, past the umask.
void shareWithGroup(int fd) {
    std::vector<char> buf(16384);
    group gr{};
    group* found = nullptr;
    if (getgrnam_r("tavrix", &gr, buf.data(), buf.size(), &found) == 0 && found)
        (void)!fchown(fd, static_cast<uid_t>(-1), found->gr_gid);  // keeps the creator's group if refused
    (void)!fchmod(fd, 0660);
}

// Opens the object, creating it shared with the group when it is missing.
int openShared(const std::string& name) {
    int fd = shm_open(name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0660);
    if (fd >= 0) {
        shareWithGroup(fd);
        return fd;
    }
    if (errno != EEXIST) return -1;
    fd = shm_open(name.c_str(), O_RDWR | O_CLOEXEC, 0);
    if (fd < 0 && errno == ENOENT) return openShared(name);  // removed by the last process meanwhile
    return fd;
}

// Attach and detach of all processes run one at a time under an exclusive flock on a lock
// object beside the block. The lock object is removed by the last process; a waiter that
// got the lock of a removed object tries again with the current one.
int lockAttachDetach(const std::string& lockName) {
    for (;;) {
        int fd = openShared(lockName);
        if (fd < 0) return -1;
        if (flock(fd, LOCK_EX) != 0) {
            int e = errno;
            close(fd);
            errno = e;
            return -1;
        }
        struct stat held{}, current{};
        int sameObject = fstat(fd, &held) == 0 &&
                         stat(("/dev/shm" + lockName).c_str(), &current) == 0 &&
                         held.st_ino == current.st_ino && held.st_dev == current.st_dev;
        if (sameObject) return fd;
        close(fd);
    }
}

void unlockAttachDetach(int fd) {
    flock(fd, LOCK_UN);
    close(fd);
}

uint32_t fail(std::string* failedStep, const char* step) {
    uint32_t e = errno ? static_cast<uint32_t>(errno) : EIO;
    if (failedStep) *failedStep = step;
    return e;
}

}  // namespace

uint32_t attachSharedBlock(SharedBlockMapping& m, const std::function<uint32_t(SharedBlock&)>& fill,
                           std::string* failedStep) {
    m.name = sharedBlockName();
    const std::string lockName = m.name + ".lock";
    int lockFd = lockAttachDetach(lockName);
    if (lockFd < 0) return fail(failedStep, "CreateFileMapping");

    // Every attached process holds a shared flock on the block; one that can take it
    // exclusively finds a block whose processes have all gone.
    int fd = shm_open(m.name.c_str(), O_RDWR | O_CLOEXEC, 0);
    if (fd >= 0) {
        struct stat st{};
        bool stale = flock(fd, LOCK_EX | LOCK_NB) == 0;
        if (!stale && (fstat(fd, &st) != 0 || st.st_size != static_cast<off_t>(blk::kSize)))
            stale = true;  // a block cut short cannot be used; start over
        if (stale) {
            close(fd);
            shm_unlink(m.name.c_str());
            fd = -1;
        }
    }
    bool created = false;
    if (fd < 0) {
        fd = shm_open(m.name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0660);
        if (fd >= 0) shareWithGroup(fd);
        if (fd < 0 || ftruncate(fd, blk::kSize) != 0) {
            uint32_t e = fail(failedStep, "CreateFileMapping");
            if (fd >= 0) {
                close(fd);
                shm_unlink(m.name.c_str());
            }
            unlockAttachDetach(lockFd);
            return e;
        }
        created = true;
    }
    void* base = mmap(nullptr, blk::kSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (base == MAP_FAILED) {
        uint32_t e = fail(failedStep, "MapViewOfFile");
        close(fd);
        if (created) shm_unlink(m.name.c_str());
        unlockAttachDetach(lockFd);
        return e;
    }
    flock(fd, LOCK_SH);  // converts the exclusive probe lock, if any
    m.block = SharedBlock(static_cast<uint8_t*>(base));
    m.fd = fd;
    m.created = created;
    if (created) {
        m.block.counter(blk::ProcessCount).store(1);
        m.block.counter(blk::NextHandle).store(1);
        uint32_t r = fill(m.block);
        if (r != 0) {
            munmap(base, blk::kSize);
            close(fd);
            shm_unlink(m.name.c_str());
            m = SharedBlockMapping{};
            unlockAttachDetach(lockFd);
            return r;
        }
    } else {
        m.block.counter(blk::ProcessCount).fetch_add(1);
    }
    unlockAttachDetach(lockFd);
    return 0;
}

void detachSharedBlock(SharedBlockMapping& m) {
    if (!m.block.valid()) return;
    const std::string lockName = m.name + ".lock";
    int lockFd = lockAttachDetach(lockName);
    uint32_t left = m.block.counter(blk::ProcessCount).fetch_sub(1) - 1;
    munmap(m.block.data(), blk::kSize);
    flock(m.fd, LOCK_UN);
    bool last = flock(m.fd, LOCK_EX | LOCK_NB) == 0;
    (void)left;  // the flock, not the count, decides: a crashed process never counted down
    close(m.fd);
    if (last) {
        shm_unlink(m.name.c_str());
        if (lockFd >= 0) shm_unlink(lockName.c_str());
    }
    if (lockFd >= 0) unlockAttachDetach(lockFd);
    m = SharedBlockMapping{};
}

}  // namespace zelo32
