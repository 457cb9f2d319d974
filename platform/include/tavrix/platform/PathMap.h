#pragma once
// Turns a stored Windows path into a native one. Stored files keep their stored form; this is
// the one place where such a path meets the file system.
//
//   - "\" and "/" both separate components; "." is dropped.
//   - "X:\..." starts at the native folder configured for drive X (an unconfigured drive is an
//     error); "\..." without a drive is a native absolute path; anything else is relative to
//     the base folder. UNC paths ("\\server\share") are refused.
//   - ".." in a relative path may never climb above the base folder (an error, nothing is
//     mapped); in an absolute path it stops at the drive's root, as Windows does.
//   - Each component is looked up as given first; when no such entry exists, the folder is
//     searched ignoring case (ASCII and the Latin letters of Windows-1252) and the entry found
//     is used (the first in byte order when several match). Components after the first one
//     that does not exist are kept as given (a file about to be created).
//   - The stored path is Windows-1252 (the runtime's text); the native path is UTF-8.
//   - A path that leads to the secrets store is refused with kSecretsRefused (see
//     reachesSecretsStore); native is then empty.
#include <cerrno>
#include <map>
#include <string>
#include <string_view>

#include "tavrix/platform/Status.h"

namespace tavrix::platform {

class Registry;

// Status code of a path refused because it leads to the secrets store.
inline constexpr int kSecretsRefused = EPERM;

// Whether a native path (relative ones from the working folder) leads to the secrets store of
// storePaths(): its file, its "-wal", "-shm" and "-journal" files, and its folder with all
// below it when that folder holds nothing but those files. Symbolic links and ".." are followed as the
// file system would (also a link that points to a file not there yet), and a hard link of one
// of those files is recognised by its inode.
// Once the store's folder is held (holdSecretsStoreFolder), also by the folder's identity:
// a path to one of the four files after the folder or one above it was renamed, a hard link of
// one of them, and the held folder with everything in it when it is the store's own.
bool reachesSecretsStore(std::string_view native);

// The service opens the store's folder at its start and keeps it open, so that the store is
// recognised wherever a rename would move it. Again: the configured folder anew. False when
// the folder is not there (nothing then to guard by identity).
bool holdSecretsStoreFolder();
void releaseSecretsStoreFolder();

// Whether renaming, moving or deleting native (a final symbolic link taken as the link) would
// take the store with it: native is the store's folder or a folder above it, or leads to the
// store as reachesSecretsStore says.
bool movesSecretsStore(std::string_view native);

// Whether an open file is one of the store's files: the check after the open, whatever the
// path looked like before it.
bool isSecretsStoreFile(int fd);

// open(2) with O_CLOEXEC that gives -1 with errno kSecretsRefused when the file it opened is
// one of the store's files.
[[nodiscard]] int openUnlessSecrets(const std::string& path, int flags, unsigned mode = 0);

class PathMapper {
public:
    explicit PathMapper(std::string baseDir);

    void setDriveRoot(char letter, std::string nativeRoot);
    // Drive roots from the machine store: key "Software\Morvane\Tavrix\Drives", value name the
    // letter ("C" or "C:"), SZ data the native folder.
    void loadDriveRoots(Registry& reg);

    Status toNative(std::string_view stored, std::string& native) const;

    const std::string& baseDir() const { return base_; }

private:
    std::string base_;
    std::map<char, std::string> drives_;  // upper-case letter -> native folder
};

// Names equal ignoring case as the path mapper compares them (UTF-8 input).
bool pathNameEqual(std::string_view a, std::string_view b);

}  // namespace tavrix::platform
