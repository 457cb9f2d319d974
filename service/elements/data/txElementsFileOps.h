#pragma once
// The file operations behind the file element, on native paths. Each returns 0 or a Windows
// error number (WinErrorOf), never throws, and leaves nothing half-done that it can avoid.
#include <cstdint>
#include <string>
#include <vector>

namespace tavrix::service::fileops {

// A stored path as a native one; false when it cannot be mapped (unknown drive, network path)
// or leads to the secrets store. why, when given, tells which: WinAccessDenied for the secrets
// store, WinPathNotFound otherwise.
bool MapStoredPath(const std::string& stored, std::string& native, int32_t* why = nullptr);
// The same for what a rename, move or delete takes away: also refused (WinAccessDenied, with a
// running-log line naming the path) when that would take the secrets store's folder along,
// being it or a folder above it.
bool MapMovedPath(const std::string& stored, std::string& native, int32_t* why = nullptr);
// Copies source over target (replaced whole, never half-written; the source's mode and
// modification time kept). The same file under another name is refused.
int32_t CopyFile(const std::string& source, const std::string& target);
// Renames without replacing an existing target; across file systems a copy, then an unlink.
int32_t RenameFile(const std::string& source, const std::string& target);
// The whole file, others allowed to read it meanwhile; opened tells whether the open worked.
int32_t ReadWhole(const std::string& path, std::string& bytes, bool& opened);
// Creates or truncates path and writes bytes; opened as above.
int32_t WriteWhole(const std::string& path, const std::string& bytes, bool& opened);
// Moves path into the freedesktop trash of the service user (files/ and info/*.trashinfo).
// -1 when the trash is on another file system or cannot be made.
int32_t MoveToTrash(const std::string& path);

}  // namespace tavrix::service::fileops
