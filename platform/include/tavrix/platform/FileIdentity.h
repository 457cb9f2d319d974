#pragma once
// A file known by what it is (device and inode), not by how its path is spelled: a link to its
// folder, "./" or "dir/../" reach the same file. With its size and change time it also tells
// whether the file was replaced or written since it was read.
#include <sys/types.h>

#include <cstdint>
#include <string>

namespace tavrix::platform {

struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    int64_t size = -1;
    int64_t changedNs = 0;  // modification time in nanoseconds

    // Of the file a path leads to (links followed); unknown when it is not there.
    static FileIdentity of(const std::string& native);
    // Of an open file: what was read, whatever the path now leads to.
    static FileIdentity ofOpen(int fd);

    bool known() const { return inode != 0; }
    // The same file, however reached (both known).
    bool sameFile(const FileIdentity& other) const {
        return known() && other.known() && device == other.device && inode == other.inode;
    }
    // The same file with the same size and time: nothing wrote or replaced it in between.
    bool unchangedSince(const FileIdentity& read) const {
        return sameFile(read) && size == read.size && changedNs == read.changedNs;
    }
};

}  // namespace tavrix::platform
