// libcapisim.so: the Linux CAPI 2.0 application interface, forwarding every message of an
// application to tavrix-exchange. One socket per registration; a reader thread per registration
// queues what the exchange sends, so capi20_fileno and capi20_waitformessage work as with a driver.
#include <capi20.h>

#include <sys/eventfd.h>
#include <sys/time.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "../common/SimWire.h"

namespace {

constexpr unsigned kIllAppNr = 0x1101;
constexpr unsigned kIllCmd = 0x1102;
constexpr unsigned kQueueEmpty = 0x1104;
constexpr unsigned kOsResource = 0x1108;
constexpr unsigned kNotInstalled = 0x1009;
constexpr unsigned kRegOsResource = 0x1008;

struct Delivered {
  std::vector<uint8_t> msg;
  std::vector<uint8_t> data;
};

struct App {
  int fd = -1;
  int event_fd = -1;
  std::thread reader;
  std::mutex mu;
  std::condition_variable cv;
  std::deque<Delivered> queue;
  std::optional<uint32_t> put_result;
  std::optional<uint32_t> wait_error;
  bool dead = false;
  bool released = false;  // capi20_release ended it (a waiter then sees an unknown application)
  std::mutex put_mu;  // one put at a time on the socket
  std::vector<uint8_t> current;  // valid until the next get_message
  std::map<uint64_t, std::vector<uint8_t>> ind_data;  // DATA_B3_IND payloads until their RESP

  // The descriptor of capi20_fileno is made on first use only: a process with hundreds of
  // registrations that never asks for it keeps one descriptor per registration.
  void SignalLocked() {
    uint64_t one = 1;
    if (event_fd >= 0 && (!queue.empty() || wait_error)) (void)!write(event_fd, &one, sizeof one);
  }
  void DrainSignalLocked() {
    uint64_t v;
    if (event_fd >= 0 && queue.empty()) (void)!read(event_fd, &v, sizeof v);
  }
};

std::mutex g_apps_mu;
std::map<unsigned, std::shared_ptr<App>> g_apps;

std::shared_ptr<App> FindApp(unsigned appl) {
  std::lock_guard lock(g_apps_mu);
  auto it = g_apps.find(appl);
  return it == g_apps.end() ? nullptr : it->second;
}

void ReaderLoop(App* app) {
  uint8_t type;
  std::vector<uint8_t> payload;
  while (simwire::ReadFrame(app->fd, type, payload)) {
    std::lock_guard lock(app->mu);
    if (type == simwire::kPutReply && payload.size() >= 4) {
      app->put_result = simwire::GetU32(payload.data());
    } else if (type == simwire::kMessage && payload.size() >= 4) {
      uint32_t mlen = simwire::GetU32(payload.data());
      if (mlen > payload.size() - 4) continue;
      Delivered d;
      d.msg.assign(payload.begin() + 4, payload.begin() + 4 + mlen);
      d.data.assign(payload.begin() + 4 + mlen, payload.end());
      app->queue.push_back(std::move(d));
      app->SignalLocked();
    } else if (type == simwire::kWaitError && payload.size() >= 4) {
      app->wait_error = simwire::GetU32(payload.data());
      app->SignalLocked();
    }
    app->cv.notify_all();
  }
  std::lock_guard lock(app->mu);
  app->dead = true;
  app->cv.notify_all();
}

// One short-lived connection per driver-level query.
std::optional<std::vector<uint8_t>> Query(uint8_t what, unsigned ctrl) {
  int fd = simwire::ConnectUnix(simwire::SocketPath());
  if (fd < 0) return std::nullopt;
  std::vector<uint8_t> p{what};
  simwire::PutU32(p, ctrl);
  std::optional<std::vector<uint8_t>> out;
  uint8_t type;
  std::vector<uint8_t> reply;
  if (simwire::SendFrame(fd, simwire::kQuery, p) && simwire::ReadFrame(fd, type, reply) &&
      type == simwire::kQueryReply && reply.size() >= 4)
    out = std::move(reply);
  ::close(fd);
  return out;
}

uint16_t U16(const unsigned char* m, int off) { return uint16_t(m[off] | (m[off + 1] << 8)); }
uint32_t U32(const unsigned char* m, int off) { return simwire::GetU32(m + off); }

uint64_t IndKey(uint32_t ncci, uint16_t handle) { return (uint64_t(ncci) << 16) | handle; }

// A DATA_B3_REQ carries its data by pointer: the 64-bit field when present, else the data
// is taken to follow the message, as the Linux CAPI library does on 64-bit hosts.
const unsigned char* DataPointer(const unsigned char* msg, unsigned len) {
  if (len >= 30) {
    uint64_t p64;
    std::memcpy(&p64, msg + 22, sizeof p64);
    if (p64 != 0) return reinterpret_cast<const unsigned char*>(static_cast<uintptr_t>(p64));
  }
  return msg + len;
}

unsigned char* QueryCopy(uint8_t what, unsigned ctrl, unsigned char* buf, size_t n) {
  if (!buf) return nullptr;
  auto r = Query(what, ctrl);
  if (!r || simwire::GetU32(r->data()) != 0) return nullptr;
  std::memset(buf, 0, n);
  std::memcpy(buf, r->data() + 4, std::min(n, r->size() - 4));
  return buf;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) unsigned capi20_isinstalled(void) {
  auto r = Query(simwire::kIsInstalled, 0);
  if (!r) return kNotInstalled;
  return simwire::GetU32(r->data());
}

__attribute__((visibility("default"))) unsigned capi20_register(unsigned MaxLogicalConnection,
                                                                unsigned MaxBDataBlocks,
                                                                unsigned MaxBDataLen,
                                                                unsigned* ApplIDp) {
  if (!ApplIDp) return kRegOsResource;
  int fd = simwire::ConnectUnix(simwire::SocketPath());
  if (fd < 0) return kNotInstalled;
  std::vector<uint8_t> p;
  simwire::PutU32(p, MaxLogicalConnection);
  simwire::PutU32(p, MaxBDataBlocks);
  simwire::PutU32(p, MaxBDataLen);
  uint8_t type;
  std::vector<uint8_t> reply;
  if (!simwire::SendFrame(fd, simwire::kRegister, p) || !simwire::ReadFrame(fd, type, reply) ||
      type != simwire::kRegisterReply || reply.size() < 8) {
    ::close(fd);
    return kRegOsResource;
  }
  uint32_t result = simwire::GetU32(reply.data());
  if (result != 0) {
    ::close(fd);
    return result;
  }
  auto app = std::make_shared<App>();
  app->fd = fd;
  unsigned appl = simwire::GetU32(reply.data() + 4);
  app->reader = std::thread(ReaderLoop, app.get());
  {
    std::lock_guard lock(g_apps_mu);
    g_apps[appl] = app;
  }
  *ApplIDp = appl;
  return 0;
}

__attribute__((visibility("default"))) unsigned capi20_release(unsigned ApplID) {
  std::shared_ptr<App> app;
  {
    std::lock_guard lock(g_apps_mu);
    auto it = g_apps.find(ApplID);
    if (it == g_apps.end()) return kIllAppNr;
    app = it->second;
    g_apps.erase(it);
  }
  {
    std::lock_guard lock(app->mu);
    app->released = true;
  }
  ::shutdown(app->fd, SHUT_RDWR);
  if (app->reader.joinable()) app->reader.join();
  ::close(app->fd);
  if (app->event_fd >= 0) ::close(app->event_fd);
  return 0;
}

__attribute__((visibility("default"))) unsigned capi20_put_message(unsigned ApplID,
                                                                   unsigned char* Msg) {
  auto app = FindApp(ApplID);
  if (!app) return kIllAppNr;
  if (!Msg) return kIllCmd;
  unsigned len = U16(Msg, 0);
  if (len < 12) return kIllCmd;
  std::vector<uint8_t> p;
  simwire::PutU32(p, len);
  p.insert(p.end(), Msg, Msg + len);
  uint8_t cmd = Msg[4], sub = Msg[5];
  if (cmd == 0x86 && sub == 0x80 && len >= 22) {
    const unsigned char* data = DataPointer(Msg, len);
    p.insert(p.end(), data, data + U16(Msg, 16));
  }
  std::unique_lock put_lock(app->put_mu);
  std::unique_lock lock(app->mu);
  if (app->dead) return kOsResource;
  app->put_result.reset();
  lock.unlock();
  if (!simwire::SendFrame(app->fd, simwire::kPut, p)) return kOsResource;
  lock.lock();
  app->cv.wait(lock, [&] { return app->put_result.has_value() || app->dead; });
  if (!app->put_result) return kOsResource;
  unsigned result = *app->put_result;
  if (result == 0 && cmd == 0x86 && sub == 0x83 && len >= 14) app->ind_data.erase(IndKey(U32(Msg, 8), U16(Msg, 12)));
  return result;
}

__attribute__((visibility("default"))) unsigned capi20_get_message(unsigned ApplID,
                                                                   unsigned char** Buf) {
  auto app = FindApp(ApplID);
  if (!app) return kIllAppNr;
  if (!Buf) return kIllCmd;
  std::lock_guard lock(app->mu);
  if (app->queue.empty()) return kQueueEmpty;
  Delivered d = std::move(app->queue.front());
  app->queue.pop_front();
  app->DrainSignalLocked();
  app->current = std::move(d.msg);
  auto& m = app->current;
  // Never hand out fewer bytes than the message's own length field claims.
  if (m.size() < 2) m.resize(2, 0);
  if (m.size() < size_t(U16(m.data(), 0))) m.resize(U16(m.data(), 0), 0);
  if (m.size() >= 30 && m[4] == 0x86 && m[5] == 0x82) {
    auto& stored = app->ind_data[IndKey(U32(m.data(), 8), U16(m.data(), 18))];
    stored = std::move(d.data);
    uint64_t p64 = reinterpret_cast<uintptr_t>(stored.data());
    std::memset(m.data() + 12, 0, 4);
    std::memcpy(m.data() + 22, &p64, sizeof p64);
  }
  *Buf = m.data();
  return 0;
}

__attribute__((visibility("default"))) unsigned capi20_waitformessage(unsigned ApplID,
                                                                      struct timeval* TimeOut) {
  auto app = FindApp(ApplID);
  if (!app) return kIllAppNr;
  std::unique_lock lock(app->mu);
  auto ready = [&] { return !app->queue.empty() || app->dead || app->wait_error.has_value(); };
  if (TimeOut) {
    auto d = std::chrono::seconds(TimeOut->tv_sec) + std::chrono::microseconds(TimeOut->tv_usec);
    if (!app->cv.wait_for(lock, d, ready)) return kQueueEmpty;
  } else {
    app->cv.wait(lock, ready);
  }
  if (app->wait_error) {
    unsigned code = *app->wait_error;
    app->wait_error.reset();
    return code;
  }
  if (app->queue.empty()) return app->released ? kIllAppNr : kOsResource;
  return 0;
}

__attribute__((visibility("default"))) int capi20_fileno(unsigned ApplID) {
  auto app = FindApp(ApplID);
  if (!app) return -1;
  std::lock_guard lock(app->mu);
  if (app->event_fd < 0) {
    app->event_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    app->SignalLocked();
  }
  return app->event_fd;
}

__attribute__((visibility("default"))) unsigned char* capi20_get_manufacturer(unsigned Ctrl,
                                                                             unsigned char* Buf) {
  return QueryCopy(simwire::kManufacturer, Ctrl, Buf, 64);
}

__attribute__((visibility("default"))) unsigned char* capi20_get_version(unsigned Ctrl,
                                                                        unsigned char* Buf) {
  return QueryCopy(simwire::kVersion, Ctrl, Buf, 16);
}

__attribute__((visibility("default"))) unsigned char* capi20_get_serial_number(unsigned Ctrl,
                                                                              unsigned char* Buf) {
  return QueryCopy(simwire::kSerial, Ctrl, Buf, 8);
}

#ifndef CAPISIM_NO_PROFILE
__attribute__((visibility("default"))) unsigned capi20_get_profile(unsigned Controller,
                                                                  unsigned char* Buf) {
  if (!Buf) return kIllCmd;
  auto r = Query(simwire::kProfile, Controller);
  if (!r) return kNotInstalled;
  unsigned result = simwire::GetU32(r->data());
  if (result != 0) return result;
  std::memset(Buf, 0, 64);
  std::memcpy(Buf, r->data() + 4, std::min<size_t>(64, r->size() - 4));
  return 0;
}
#endif

}  // extern "C"
