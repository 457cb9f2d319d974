// Remote CAPI over TCP: the exchange as the server that libcapi20's `rcapi` module (and any
// client of a network ISDN box) talks to. Only the transport lives here; calls, media and
// faults are the same core the libcapisim.so clients use.
#include <arpa/inet.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "../common/SimWire.h"
#include "Exchange.h"

namespace sim {

namespace {

// A pseudo connection of the fuzz target: nothing is written anywhere.
constexpr int kMemoryFd = -2;

// The module leaves Nagle's algorithm on, so its next small message waits for our ACK of the
// previous one; a delayed ACK would hold every message up to 40 ms. Linux clears the flag
// after use, so it is set again after every read.
void AckAtOnce(int fd) {
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
}

}  // namespace

bool Exchange::ListenRemote(std::string& error) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(uint16_t(cfg_.rcapi.port));
  if (fd < 0 || ::inet_pton(AF_INET, cfg_.rcapi.address.c_str(), &addr.sin_addr) != 1) {
    error = "bad remote-CAPI address " + cfg_.rcapi.address;
    if (fd >= 0) ::close(fd);
    return false;
  }
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    error = fmt::format("cannot listen for remote CAPI on {}:{}: {}", cfg_.rcapi.address, cfg_.rcapi.port,
                        std::strerror(errno));
    ::close(fd);
    return false;
  }
  rcapi_listen_ = fd;
  rcapi_port_ = ntohs(addr.sin_port);
  return true;
}

void Exchange::AcceptRemote() {
  int fd = ::accept4(rcapi_listen_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  // A peer that stops reading must not stall the exchange for everybody else.
  timeval tv{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  // A fixed send buffer: grown by the kernel's tuning it would take megabytes of answers
  // before a client that reads nothing is noticed (and hold them all).
  int sndbuf = 64 * 1024;
  ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof sndbuf);
  // Confirmations are small and the client waits for each one.
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  AckAtOnce(fd);
  rcapi_in_[fd] = {};
  Watch(fd);
}

void Exchange::ReadRemote(int fd) {
  uint8_t buf[65536];
  ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
  if (n <= 0) {
    DropConnection(fd);  // the module's release is the end of the connection
    return;
  }
  AckAtOnce(fd);
  TakeRemoteBytes(fd, buf, size_t(n));
}

void Exchange::RemoteInput(const Bytes& bytes) {
  rcapi_in_.try_emplace(kMemoryFd);
  TakeRemoteBytes(kMemoryFd, bytes.data(), bytes.size());
  if (rcapi_in_.count(kMemoryFd)) DropConnection(kMemoryFd);
}

void Exchange::TakeRemoteBytes(int fd, const uint8_t* p, size_t n) {
  auto& in = rcapi_in_[fd];
  in.insert(in.end(), p, p + n);
  for (;;) {
    Bytes body;
    bool have = false;
    rcapi::FrameError err = rcapi::NextFrame(in, body, have);
    if (err != rcapi::FrameError::kNone) {
      auto it = app_by_fd_.find(fd);
      size_t len = size_t(in[0]) << 8 | in[1];
      Violation(it == app_by_fd_.end() ? 0 : it->second,
                fmt::format("remote CAPI: {} frame of {} bytes, connection dropped",
                            err == rcapi::FrameError::kShort ? "short" : "oversized", len));
      DropConnection(fd);
      return;
    }
    if (!have) return;
    try {
      HandleRemoteFrame(fd, body);
    } catch (const std::exception& e) {
      log_.Add({{"seq", ++log_seq_}, {"dir", "internal"}, {"text", e.what()}});
    }
    if (!rcapi_in_.count(fd)) return;  // dropped while handling
  }
}

void Exchange::HandleRemoteFrame(int fd, const Bytes& body) {
  rcapi::Request r = rcapi::Classify(body);
  auto it = app_by_fd_.find(fd);
  App* app = it == app_by_fd_.end() ? nullptr : FindApp(it->second);
  switch (r.kind) {
    case rcapi::Kind::kRegister: return RemoteRegister(fd, r);
    case rcapi::Kind::kManufacturer:
    case rcapi::Kind::kVersion:
    case rcapi::Kind::kSerial:
    case rcapi::Kind::kProfile: return RemoteQuery(fd, r);
    case rcapi::Kind::kCapi:
      if (app) return RemotePut(*app, r);
      Violation(0, "remote CAPI: a message before REGISTER, connection dropped");
      return DropConnection(fd);
    case rcapi::Kind::kUnknown:
      // The frame is skipped; the connection goes on, as a message refused by a put would.
      Violation(app ? app->appl : 0, "remote CAPI: " + r.error);
      return;
  }
}

void Exchange::RemoteRegister(int fd, const rcapi::Request& r) {
  uint16_t appl = 0;
  uint32_t info = 0x1008;
  if (app_by_fd_.count(fd)) {
    Violation(app_by_fd_[fd], "remote CAPI: a second REGISTER on one connection");
  } else if (r.version != 2) {
    Violation(0, fmt::format("remote CAPI: REGISTER for CAPI version {}", r.version));
    info = 0x1009;
  } else {
    info = Register(fd, r.logical, r.blocks, r.block_len, true, appl);
  }
  WriteRemote(fd, rcapi::RegisterConf(appl, r.msgnum, uint16_t(info)));
}

// The module has no way to report a failed manufacturer, version or serial query, so an
// unknown controller answers with empty values, as its profile answers with the error.
void Exchange::RemoteQuery(int fd, const rcapi::Request& r) {
  uint8_t what = 0;
  size_t size = 0;
  switch (r.kind) {
    case rcapi::Kind::kManufacturer: what = simwire::kManufacturer; size = 64; break;
    case rcapi::Kind::kVersion: what = simwire::kVersion; size = 16; break;
    case rcapi::Kind::kSerial: what = simwire::kSerial; size = 8; break;
    default: what = simwire::kProfile; break;
  }
  Bytes body;
  uint32_t result = Query(what, r.controller, body);
  if (what == simwire::kProfile) {
    WriteRemote(fd, rcapi::ProfileConf(r.appl, r.msgnum, uint16_t(result), body));
    return;
  }
  if (result != 0) body.assign(size, 0);
  body.resize(size, 0);
  static constexpr uint8_t kCmd[] = {0, 0, 0, rcapi::kManufacturer, rcapi::kVersion, rcapi::kSerial};
  WriteRemote(fd, rcapi::StructConf(kCmd[what], r.appl, r.msgnum, body));
}

// The client's library numbers its applications itself; inside the exchange every message
// carries the id the exchange assigned, and a connection keeps to one id.
void Exchange::RemotePut(App& app, rcapi::Request& r) {
  if (app.remote_appl == 0) app.remote_appl = r.appl;
  if (r.appl != app.remote_appl) {
    Violation(app.appl, fmt::format("remote CAPI: message carries application id {}, the connection's is {}", r.appl,
                                    app.remote_appl));
    return;
  }
  r.message[2] = uint8_t(app.appl);
  r.message[3] = uint8_t(app.appl >> 8);
  uint16_t appl = app.appl;
  TakeMessage(app, r.message, std::move(r.data), [this, appl](uint32_t result) {
    if (result != 0) log_.Add({{"seq", ++log_seq_}, {"dir", "refused"}, {"appl", appl}, {"result", result}});
  });
}

bool Exchange::SendRemote(App& app, const Bytes& msg, const Bytes& data) {
  Bytes m = msg;
  if (m.size() >= 4 && app.remote_appl != 0) {
    m[2] = uint8_t(app.remote_appl);
    m[3] = uint8_t(app.remote_appl >> 8);
  }
  bool data_ind = m.size() >= 6 && m[4] == kDataB3 && m[5] == kInd;
  return WriteRemote(app.fd, data_ind ? rcapi::DataIndFrame(m, data) : rcapi::Frame(m, data));
}

bool Exchange::WriteRemote(int fd, const Bytes& frame) {
  if (fd == kMemoryFd) return true;
  if (frame.size() > rcapi::kMaxFrame) {
    // The module's receive buffer holds no more: a block this long is the configuration's fault.
    log_.Add({{"seq", ++log_seq_}, {"dir", "internal"}, {"text", "remote-CAPI frame too long, not sent"}});
    return true;
  }
  if (stuck_.count(fd)) return false;
  if (simwire::WriteAll(fd, frame.data(), frame.size())) return true;
  stuck_.insert(fd);  // dropped once the current event is handled
  return false;
}

}  // namespace sim
