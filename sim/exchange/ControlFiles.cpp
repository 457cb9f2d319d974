/*
 * Reads and writes whole files by path for the control side, reporting failure as false with a
 * readable message. Both functions open first and then check the open descriptor, so the file that
 * was checked is the one that is used even if the path is changed in between.
 */
#include "ControlFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace sim {

namespace {

// Must be called straight after the failing call, before anything else can change errno.
std::string SysError(const char* what, const std::string& path) {
  return fmt::format("cannot {} {}: {}", what, path, std::strerror(errno));
}

// Closes the descriptor on every return path. Copying is deleted because two owners would close
// the same number twice.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

bool Regular(int fd, const std::string& path, struct stat& st, std::string& error) {
  if (::fstat(fd, &st) != 0) {
    error = SysError("read", path);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    error = fmt::format("{} is not a regular file", path);
    return false;
  }
  return true;
}

}  // namespace

bool ReadPlayFile(const std::string& path, std::vector<uint8_t>& out, std::string& error) {
  // O_NONBLOCK lets the open of a FIFO return at once instead of waiting for a writer; Regular
  // then refuses it.
  Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) {
    error = SysError("open", path);
    return false;
  }
  struct stat st {};
  if (!Regular(fd.get(), path, st, error)) return false;
  // Tested before the buffer is allocated. The size also fixes how much is read: bytes appended
  // later are left out.
  if (uint64_t(st.st_size) > kMaxPlayFileBytes) {
    error = fmt::format("{} is larger than {} bytes", path, kMaxPlayFileBytes);
    return false;
  }
  out.assign(size_t(st.st_size), 0);
  size_t got = 0;
  while (got < out.size()) {
    ssize_t n = ::read(fd.get(), out.data() + got, out.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = SysError("read", path);
      return false;
    }
    if (n == 0) break;  // shrank meanwhile
    got += size_t(n);
  }
  out.resize(got);
  return true;
}

bool WriteCaptureFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error) {
  // No O_TRUNC here: an existing file is emptied only after it has proved to be a regular one.
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0600));
  if (fd.get() < 0) {
    error = SysError("write", path);
    return false;
  }
  struct stat st {};
  if (!Regular(fd.get(), path, st, error)) return false;
  // The mode given to open applies only to a new file and is narrowed by the umask, so fchmod sets
  // it again before any byte is written. If it fails, the old content is not cut.
  if (::fchmod(fd.get(), 0600) != 0 || ::ftruncate(fd.get(), 0) != 0) {
    error = SysError("write", path);
    return false;
  }
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // Zero counts as failure too, otherwise a write without progress would loop forever.
    if (n <= 0) {
      error = SysError("write", path);
      return false;
    }
    done += size_t(n);
  }
  return true;
}

}  // namespace sim
