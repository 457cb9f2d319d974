#pragma once
// A real file system that runs full, for tests of writes on a full disk: a tmpfs of a given
// size mounted on a folder of its own (root only), else an ext2 image mounted through a loop
// device; when the machine allows neither, `skipReason` says why and the test skips with it.
// Fill() leaves only a few bytes free, so that the next larger write fails with ENOSPC.
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include "TempPath.h"

namespace tavrix::testsupport {

class SmallFileSystem {
public:
    explicit SmallFileSystem(unsigned kilobytes = 1024) {
        std::string basePath = tavrix::testsupport::TempPath("tavrix-smallfs-XXXXXX");
        char* base = basePath.data();
        if (!::mkdtemp(base)) {
            skipReason = std::string("no temporary folder: ") + std::strerror(errno);
            return;
        }
        base_ = base;
        path = base_ / "mnt";
        std::filesystem::create_directories(path);
        const std::string size = "size=" + std::to_string(kilobytes) + "k,mode=0755";
        if (::mount("tavrix-test", path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, size.c_str()) == 0) {
            mounted_ = true;
            return;
        }
        const std::string tmpfsError = std::strerror(errno);
        const std::string image = (base_ / "fs.img").string();
        const std::string cmd = "truncate -s " + std::to_string(kilobytes) + "K '" + image + "' && mkfs.ext2 -q -F '" +
                                image + "' >/dev/null 2>&1 && mount -o loop '" + image + "' '" + path.string() +
                                "' >/dev/null 2>&1";
        if (std::system(cmd.c_str()) == 0) {
            mounted_ = true;
            return;
        }
        skipReason = "neither a tmpfs (" + tmpfsError + ") nor a loop-mounted image can be mounted here";
    }
    // Mounted over a folder the test already has (a full disk inside a tree it sets up); a
    // tmpfs only.
    SmallFileSystem(const std::filesystem::path& over, unsigned kilobytes) : path(over) {
        const std::string size = "size=" + std::to_string(kilobytes) + "k,mode=0755";
        if (::mount("tavrix-test", path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, size.c_str()) == 0) mounted_ = true;
        else skipReason = std::string("a tmpfs cannot be mounted here (") + std::strerror(errno) + ")";
    }
    ~SmallFileSystem() {
        if (mounted_) ::umount2(path.c_str(), MNT_DETACH);
        std::error_code ec;
        if (!base_.empty()) std::filesystem::remove_all(base_, ec);
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool ok() const { return mounted_; }
    // Takes all free space but about `leave` bytes with a ballast file.
    void Fill(unsigned long long leave = 0) {
        std::ofstream ballast(path / ".ballast", std::ios::binary | std::ios::app);
        const std::string block(4096, 'b');
        while (Free() > leave + block.size() && ballast.write(block.data(), block.size()) && ballast.flush()) {
        }
        ballast.close();
        std::ofstream last(path / ".ballast2", std::ios::binary);
        while (Free() > leave && last.put('b') && last.flush()) {
        }
    }
    // Mounted again read-only (what it holds stays readable); false when the system refuses.
    bool MakeReadOnly() {
        return mounted_ && ::mount(nullptr, path.c_str(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV,
                                   nullptr) == 0;
    }
    // Gives the space back.
    void Empty() {
        std::error_code ec;
        std::filesystem::remove(path / ".ballast", ec);
        std::filesystem::remove(path / ".ballast2", ec);
    }
    unsigned long long Free() const {
        struct statvfs s {};
        if (::statvfs(path.c_str(), &s) != 0) return 0;
        return static_cast<unsigned long long>(s.f_bavail) * s.f_frsize;
    }

    std::filesystem::path path;
    std::string skipReason;

private:
    std::filesystem::path base_;
    bool mounted_ = false;
};

// A disk that takes writes and fails them only when they are flushed, as a thin-provisioned or
// network disk out of space does: an ext2 image, sparse and larger than the small tmpfs that
// holds it, mounted through a loop device over `over`. Exhaust() fills the tmpfs: the ext2 still
// shows free space and write() still succeeds, but fsync() of what was written fails. Its blocks
// are pages of the tmpfs, so no new block finds room in a page the image holds already.
class ThinFileSystem {
public:
    explicit ThinFileSystem(const std::filesystem::path& over) : path(over), outer_(1024) {
        if (!outer_.ok()) {
            skipReason = outer_.skipReason;
            return;
        }
        const std::string image = (outer_.path / "thin.img").string();
        const std::string cmd = "truncate -s 64M '" + image + "' && mkfs.ext2 -q -F -b 4096 '" + image +
                                "' >/dev/null 2>&1 && mount -o loop '" + image + "' '" + path.string() +
                                "' >/dev/null 2>&1 && chmod 0777 '" + path.string() + "'";
        if (std::system(cmd.c_str()) == 0) mounted_ = true;
        else skipReason = "a loop device cannot be mounted here";
    }
    ~ThinFileSystem() {
        if (mounted_) ::umount2(path.c_str(), MNT_DETACH);
    }
    ThinFileSystem(const ThinFileSystem&) = delete;
    ThinFileSystem& operator=(const ThinFileSystem&) = delete;

    bool ok() const { return mounted_; }
    void Exhaust() { outer_.Fill(); }

    std::filesystem::path path;
    std::string skipReason;

private:
    SmallFileSystem outer_;
    bool mounted_ = false;
};

}  // namespace tavrix::testsupport
