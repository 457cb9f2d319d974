// Framing between libcapisim.so and tavrix-exchange on the Unix socket.
// A frame is a 32-bit little-endian length (of what follows), a type byte and the payload.
// Both sides are ours; the frames only carry CAPI messages and the driver-level queries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <errno.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

namespace simwire {

enum FrameType : uint8_t {
  kQuery = 1,      // u8 what, u32 controller -> kQueryReply
  kRegister = 2,   // u32 maxLogicalConnection, u32 maxBDataBlocks, u32 maxBDataLen -> kRegisterReply
  kPut = 3,        // u32 message length, message, data bytes -> kPutReply
  kPutUnanswered = 4,  // as kPut, no reply: the library already knows the exchange takes it
  kQueryReply = 100,     // u32 result, bytes
  kRegisterReply = 101,  // u32 result, u32 application id; with it the put-mode page (below)
  kPutReply = 102,       // u32 result
  kMessage = 103,        // u32 message length, message, data bytes
  kWaitError = 104,      // u32 code: the next wait for a message fails with it
};

enum QueryWhat : uint8_t {
  kIsInstalled = 1,
  kProfile = 2,
  kManufacturer = 3,
  kVersion = 4,
  kSerial = 5,
};

constexpr uint32_t kMaxFrame = 1u << 20;

// The put-mode page: one shared page the exchange hands to every registration (a descriptor
// passed with kRegisterReply). Its first 32-bit word is non-zero while the exchange has put
// faults to give out; then every put waits for the exchange's answer. Otherwise a put the
// exchange is sure to take goes as kPutUnanswered and returns once it is sent.
constexpr size_t kPutModePage = 4096;

inline const char* DefaultSocketPath() { return "/tmp/tavrix-exchange.sock"; }

inline std::string SocketPath() {
  const char* env = getenv("TAVRIX_EXCHANGE");
  return (env && *env) ? env : DefaultSocketPath();
}

inline void PutU16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(v & 0xFF);
  b.push_back((v >> 8) & 0xFF);
}
inline void PutU32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back((v >> (8 * i)) & 0xFF);
}
inline uint32_t GetU16(const uint8_t* p) { return p[0] | (p[1] << 8); }
inline uint32_t GetU32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

inline bool WriteAll(int fd, const void* data, size_t n) {
  auto p = static_cast<const uint8_t*>(data);
  while (n > 0) {
    ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= size_t(w);
  }
  return true;
}

inline bool ReadAll(int fd, void* data, size_t n) {
  auto p = static_cast<uint8_t*>(data);
  while (n > 0) {
    ssize_t r = ::recv(fd, p, n, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= size_t(r);
  }
  return true;
}

inline std::vector<uint8_t> MakeFrame(uint8_t type, const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> f;
  f.reserve(payload.size() + 5);
  PutU32(f, uint32_t(payload.size() + 1));
  f.push_back(type);
  f.insert(f.end(), payload.begin(), payload.end());
  return f;
}

inline bool SendFrame(int fd, uint8_t type, const std::vector<uint8_t>& payload) {
  auto f = MakeFrame(type, payload);
  return WriteAll(fd, f.data(), f.size());
}

// One buffer for sendmsg or recvmsg, with room for one passed descriptor.
struct FdMessage {
  iovec iov;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr msg{};
  FdMessage(void* data, size_t len) : iov{data, len} {
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
  }
  FdMessage(const FdMessage&) = delete;
  FdMessage& operator=(const FdMessage&) = delete;
};

// A frame with a descriptor passed along (SCM_RIGHTS), or without one when fd_to_pass < 0.
inline bool SendFrameWithFd(int fd, uint8_t type, const std::vector<uint8_t>& payload, int fd_to_pass) {
  if (fd_to_pass < 0) return SendFrame(fd, type, payload);
  auto f = MakeFrame(type, payload);
  FdMessage m(f.data(), f.size());
  msghdr& msg = m.msg;
  cmsghdr* c = CMSG_FIRSTHDR(&msg);
  c->cmsg_level = SOL_SOCKET;
  c->cmsg_type = SCM_RIGHTS;
  c->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(c), &fd_to_pass, sizeof(int));
  ssize_t w;
  do w = ::sendmsg(fd, &msg, MSG_NOSIGNAL);
  while (w < 0 && errno == EINTR);
  if (w <= 0) return false;
  return WriteAll(fd, f.data() + w, f.size() - size_t(w));
}

// Blocking read of one frame; false on end of stream or a malformed length.
// A descriptor that came with the frame's first bytes lands in *passed_fd (else it stays -1).
inline bool ReadFrame(int fd, uint8_t& type, std::vector<uint8_t>& payload, int* passed_fd = nullptr) {
  uint8_t hdr[4];
  if (passed_fd) {
    *passed_fd = -1;
    FdMessage m(hdr, sizeof hdr);
    msghdr& msg = m.msg;
    ssize_t r;
    do r = ::recvmsg(fd, &msg, MSG_CMSG_CLOEXEC);
    while (r < 0 && errno == EINTR);
    if (r <= 0) return false;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
      if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) std::memcpy(passed_fd, CMSG_DATA(c), sizeof(int));
    if (!ReadAll(fd, hdr + r, sizeof hdr - size_t(r))) return false;
  } else if (!ReadAll(fd, hdr, 4)) {
    return false;
  }
  uint32_t len = GetU32(hdr);
  if (len == 0 || len > kMaxFrame) return false;
  std::vector<uint8_t> buf(len);
  if (!ReadAll(fd, buf.data(), len)) return false;
  type = buf[0];
  payload.assign(buf.begin() + 1, buf.end());
  return true;
}

inline int ConnectUnix(const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof(addr.sun_path)) {
    ::close(fd);
    return -1;
  }
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace simwire
