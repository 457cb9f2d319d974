#pragma once
// Small POSIX file helpers shared by the wave file units (not part of their interface).
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <unistd.h>

namespace zelo32::wave_io {

// Owns a file descriptor.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& o) noexcept : fd_(o.release()) {}
    Fd& operator=(Fd&& o) noexcept {
        if (this != &o) reset(o.release());
        return *this;
    }
    ~Fd() { reset(); }
    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

// A file that is about to be reported stored: flushed to the disk and closed. 0, or the errno
// of the first failure; the descriptor is gone either way.
inline int SyncAndClose(Fd& fd) {
    if (!fd.ok()) return 0;
    const int raw = fd.release();
    int err = ::fsync(raw) != 0 ? errno : 0;
    if (::close(raw) != 0 && err == 0 && errno != EINTR) err = errno;
    return err;
}

// Reads exactly n bytes at offset; false on a short read or an error.
bool ReadAt(int fd, std::uint64_t offset, void* buf, std::size_t n);
// Reads up to n bytes at offset; the count read, or -1 on an error.
long ReadSomeAt(int fd, std::uint64_t offset, void* buf, std::size_t n);
// Writes all n bytes at offset.
bool WriteAt(int fd, std::uint64_t offset, const void* buf, std::size_t n);
bool WriteLe32At(int fd, std::uint64_t offset, std::uint32_t v);

inline std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
inline std::uint32_t Le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline void PutLe16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void PutLe32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline bool IdIs(const std::uint8_t* p, const char* id) { return std::memcmp(p, id, 4) == 0; }

}  // namespace zelo32::wave_io
