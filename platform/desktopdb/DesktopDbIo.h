#pragma once
// File helpers of the table layer (internal).
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tavrix/desktopdb/DesktopDb.h"

namespace tavrix::desktopdb::io {

// Lock bytes far beyond any table's data: one shared or exclusive lock per open table object,
// and one taken while a record or memo is appended.
inline constexpr off_t kOpenLockAt = 0x7FFFFFF0;
inline constexpr off_t kAppendLockAt = 0x7FFFFFE0;
// In an index file: held shared while a move reads the tree, exclusively while it changes.
inline constexpr off_t kIndexLockAt = 0x7FFFFFF0;

[[nodiscard]] bool ReadAt(int fd, void* buf, size_t n, off_t at);
[[nodiscard]] bool WriteAt(int fd, const void* buf, size_t n, off_t at);
uint32_t Le32(const unsigned char* p);
uint16_t Le16(const unsigned char* p);
void PutLe32(unsigned char* p, uint32_t v);
void PutLe16(unsigned char* p, uint16_t v);
std::string Upper(std::string_view s);
std::string Trim(std::string_view s);
// folder + "/" + name, or the entry of folder whose name equals name ignoring case.
std::string FindIgnoringCase(const std::string& folder, const std::string& name);
// An open-file-description lock (F_RDLCK, F_WRLCK or F_UNLCK); false when refused. With wait,
// a lock another program holds is waited for, and that wait is declared as blocking.
bool SetLock(int fd, short type, off_t start, off_t length, bool wait);
// A one-byte lock of type at `at`, taken without waiting when it is free. When another program
// holds it, a thread that must not block (the service's engine) gets false at once, and so does
// any caller that does not wait (mayWait false); any other waits.
[[nodiscard]] bool TakeLockUnlessRefused(int fd, short type, off_t at, bool mayWait);
[[nodiscard]] bool TakeAppendLock(int fd, bool mayWait);
// What a lock that failed with err tells: held by another program, or why not.
std::string LockFailure(const std::string& what, int err);

}  // namespace tavrix::desktopdb::io
