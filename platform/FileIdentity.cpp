/*
 * Builds a file's identity from its device, inode, size and modification time, by path or by open
 * descriptor; a failed stat or fstat yields a default FileIdentity.
 */
#include "tavrix/platform/FileIdentity.h"

#include <sys/stat.h>

namespace tavrix::platform {
namespace {

FileIdentity From(const struct stat& st) {
    FileIdentity id;
    id.device = st.st_dev;
    id.inode = st.st_ino;
    id.size = static_cast<int64_t>(st.st_size);
    // Seconds are widened to 64 bits before the multiplication.
    id.changedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return id;
}

}  // namespace

FileIdentity FileIdentity::of(const std::string& native) {
    struct stat st {};
    return ::stat(native.c_str(), &st) == 0 ? From(st) : FileIdentity{};
}

FileIdentity FileIdentity::ofOpen(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? From(st) : FileIdentity{};
}

}  // namespace tavrix::platform
