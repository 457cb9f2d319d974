// libcapisim.so: the Linux CAPI 2.0 application interface, forwarding every message of an
// application to tavrix-exchange over one socket per registration. It keeps no thread of its
// own: the thread that waits for a message (or for a put's answer) reads the socket itself, so
// a message reaches the application with one thread switch. A put the exchange is sure to take
// returns once it is sent (CAPI_PUT_MESSAGE only queues; the confirmation comes as a message);
// while the exchange has put faults to give out, every put waits for its answer.
#include <capi20.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <thread>

#include "../common/SimWire.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr unsigned kIllAppNr = 0x1101;
constexpr unsigned kIllCmd = 0x1102;
constexpr unsigned kQueueEmpty = 0x1104;
constexpr unsigned kOsResource = 0x1108;
constexpr unsigned kNotInstalled = 0x1009;
constexpr unsigned kRegOsResource = 0x1008;

// Growing the read buffer before a read need not clear the bytes the read overwrites.
template <class T>
struct NoInitAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = NoInitAllocator<U>;
  };
  NoInitAllocator() = default;
  template <class U>
  NoInitAllocator(const NoInitAllocator<U>&) {}
  template <class U>
  void construct(U* p) {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

// A message as it came: its bytes, then its data bytes (one allocation for both).
struct Delivered {
  std::vector<uint8_t> bytes;
  size_t msg_len = 0;
};

// Without the exchange's page every put waits for the answer.
const uint32_t kAlwaysAnswered = 1;

struct App {
  int fd = -1;
  unsigned appl = 0;
  int event_fd = -1;
  const uint32_t* put_mode = &kAlwaysAnswered;  // the exchange's put-mode page
  std::thread reader;  // only once capi20_fileno was asked for
  std::mutex mu;
  std::condition_variable cv;
  std::deque<Delivered> queue;
  std::optional<uint32_t> put_result;
  std::optional<uint32_t> wait_error;
  bool dead = false;
  bool released = false;  // capi20_release ended it (a waiter then sees an unknown application)
  std::atomic<bool> unlisted{false};  // no longer in the table (threads' cached look-ups fail)
  bool reading = false;   // one thread at a time takes bytes from the socket; others wait on cv
  // Bytes read and not yet filed as frames (the reading thread's); kept between reads.
  std::vector<uint8_t, NoInitAllocator<uint8_t>> inbuf;
  std::mutex put_mu;  // one put at a time on the socket
  std::vector<uint8_t> frame;  // a put's frame, under put_mu
  std::vector<uint8_t> current;  // valid until the next get_message
  // DATA_B3_IND payloads until their RESP (a few per connection: a list, searched from the end).
  std::vector<std::pair<uint64_t, std::vector<uint8_t>>> ind_data;
  std::vector<std::vector<uint8_t>> spare;  // buffers of handed-out messages, for the next ones

  // Under mu: a message's buffer, reused when one is spare.
  std::vector<uint8_t> TakeBuffer(const uint8_t* from, const uint8_t* to) {
    std::vector<uint8_t> b;
    if (!spare.empty()) {
      b = std::move(spare.back());
      spare.pop_back();
    }
    b.assign(from, to);
    return b;
  }
  void GiveBack(std::vector<uint8_t>&& b) {
    if (spare.size() < 16 && b.capacity() > 0 && b.capacity() <= 4096) spare.push_back(std::move(b));
  }
  std::vector<uint8_t>& IndData(uint64_t key) {
    for (auto& [k, bytes] : ind_data)
      if (k == key) return bytes;
    return ind_data.emplace_back(key, std::vector<uint8_t>()).second;
  }
  void DropIndData(uint64_t key) {
    for (size_t i = ind_data.size(); i-- > 0;) {
      if (ind_data[i].first != key) continue;
      GiveBack(std::move(ind_data[i].second));
      ind_data.erase(ind_data.begin() + long(i));
      return;
    }
  }

  ~App() {
    if (put_mode != &kAlwaysAnswered) ::munmap(const_cast<uint32_t*>(put_mode), simwire::kPutModePage);
    if (fd >= 0) ::close(fd);
    if (event_fd >= 0) ::close(event_fd);
  }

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

// Every call looks its application up: hundreds of receive threads share the lock for that.
std::shared_mutex g_apps_mu;
std::map<unsigned, std::shared_ptr<App>> g_apps;

// A receive thread asks for its own application at every call: each thread remembers the one
// it found last, without keeping it alive, and looks up the table only when that changes.
struct LastApp {
  unsigned appl = 0;
  std::weak_ptr<App> app;
};
thread_local LastApp t_last_app;

std::shared_ptr<App> FindApp(unsigned appl) {
  if (t_last_app.appl == appl) {
    auto app = t_last_app.app.lock();
    if (app && !app->unlisted.load(std::memory_order_acquire)) return app;
  }
  std::shared_ptr<App> app;
  {
    std::shared_lock lock(g_apps_mu);
    auto it = g_apps.find(appl);
    if (it != g_apps.end()) app = it->second;
  }
  if (app) t_last_app = {appl, app};
  return app;
}

void ApplyFrameLocked(App& app, uint8_t type, const uint8_t* p, size_t n) {
  if (n < 4) return;
  if (type == simwire::kPutReply) {
    app.put_result = simwire::GetU32(p);
  } else if (type == simwire::kMessage) {
    uint32_t mlen = simwire::GetU32(p);
    if (mlen > n - 4) return;
    app.queue.push_back({app.TakeBuffer(p + 4, p + n), mlen});
    app.SignalLocked();
  } else if (type == simwire::kWaitError) {
    app.wait_error = simwire::GetU32(p);
    app.SignalLocked();
  }
}

// Takes what the socket holds without blocking and files every complete frame; only the thread
// that set `reading` calls it. The end of the stream or a malformed frame ends the application.
//
// It reads straight into the application's own buffer: hundreds of receive threads each with a
// large read buffer on the stack kept that many more cold pages in use per message.
// Called with `lock` (on app.mu) released; returns with it held, the frames filed.
void ReadAvailable(App& app, std::unique_lock<std::mutex>& lock) {
  bool eof = false;
  constexpr size_t kChunk = 16384;
  auto& in = app.inbuf;
  while (true) {
    const size_t had = in.size();
    in.resize(had + kChunk);
    ssize_t r = ::recv(app.fd, in.data() + had, kChunk, MSG_DONTWAIT);
    in.resize(had + size_t(std::max<ssize_t>(r, 0)));
    if (r > 0) {
      if (size_t(r) < kChunk) break;
      continue;
    }
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    eof = true;
    break;
  }
  lock.lock();
  size_t pos = 0;
  while (in.size() - pos >= 4) {
    uint32_t len = simwire::GetU32(in.data() + pos);
    if (len == 0 || len > simwire::kMaxFrame) {
      eof = true;
      break;
    }
    if (in.size() - pos - 4 < len) break;
    ApplyFrameLocked(app, in[pos + 4], in.data() + pos + 5, len - 1);
    pos += 4 + len;
  }
  in.erase(in.begin(), in.begin() + long(pos));
  if (eof) app.dead = true;
}

// Waits under `lock` until `ready` holds or the deadline passes (false then). A waiter reads
// the socket itself unless another thread does; then it waits for that thread's news.
template <class Ready>
bool Await(App& app, std::unique_lock<std::mutex>& lock, Ready ready, std::optional<Clock::time_point> deadline) {
  bool polled = false;
  while (!ready()) {
    if (app.dead) return false;
    const bool expired = deadline && Clock::now() >= *deadline;
    if (app.reading) {
      if (expired) return false;
      if (deadline) app.cv.wait_until(lock, *deadline);
      else app.cv.wait(lock);
      continue;
    }
    if (expired && polled) return false;
    polled = true;
    app.reading = true;
    lock.unlock();
    // A poll, not a blocking read: a reader asleep in recv would also wake each time the
    // exchange takes one of our puts (the socket then has room to write again).
    int timeout = -1;
    if (deadline) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
      timeout = int(std::clamp<long>(left, 0, 1000 * 1000));
    }
    pollfd p{app.fd, POLLIN, 0};
    int r = ::poll(&p, 1, timeout);
    if (r > 0) ReadAvailable(app, lock);
    else lock.lock();
    if (r < 0 && errno != EINTR) app.dead = true;
    app.reading = false;
    app.cv.notify_all();  // news for the other waiters, or the socket is theirs to read now
  }
  return true;
}

// Whether the exchange takes this message whatever its state (a request or response of
// CAPI 2.0 of this very application), so its put need not wait for the answer.
bool SurelyTaken(const unsigned char* msg, unsigned len, unsigned appl) {
  if (len < 12 || unsigned(msg[2] | (msg[3] << 8)) != appl) return false;
  const unsigned cmd = msg[4], sub = msg[5];
  static constexpr uint8_t kRequests[] = {0x01, 0x02, 0x04, 0x05, 0x08, 0x41, 0x80, 0x82, 0x84, 0x86, 0x87, 0xFF};
  static constexpr uint8_t kResponses[] = {0x02, 0x03, 0x04, 0x08, 0x80, 0x82, 0x83, 0x84, 0x86, 0x87, 0x88, 0xFF};
  if (sub == 0x80) return std::find(std::begin(kRequests), std::end(kRequests), cmd) != std::end(kRequests);
  if (sub == 0x83) return std::find(std::begin(kResponses), std::end(kResponses), cmd) != std::end(kResponses);
  return false;
}

bool PutsAnswered(const App& app) { return __atomic_load_n(app.put_mode, __ATOMIC_SEQ_CST) != 0; }

// capi20_release joins it before the application goes.
void ReaderLoop(App* app) {
  std::unique_lock lock(app->mu);
  Await(*app, lock, [&] { return app->dead; }, std::nullopt);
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
  int page_fd = -1;
  const bool ok = simwire::SendFrame(fd, simwire::kRegister, p) && simwire::ReadFrame(fd, type, reply, &page_fd) &&
                  type == simwire::kRegisterReply && reply.size() >= 8;
  void* page = MAP_FAILED;
  if (page_fd >= 0) {
    page = ::mmap(nullptr, simwire::kPutModePage, PROT_READ, MAP_SHARED, page_fd, 0);
    ::close(page_fd);
  }
  uint32_t result = ok ? simwire::GetU32(reply.data()) : kRegOsResource;
  if (result != 0) {
    if (page != MAP_FAILED) ::munmap(page, simwire::kPutModePage);
    ::close(fd);
    return result;
  }
  auto app = std::make_shared<App>();
  app->fd = fd;
  if (page != MAP_FAILED) app->put_mode = static_cast<const uint32_t*>(page);
  unsigned appl = simwire::GetU32(reply.data() + 4);
  app->appl = appl;
  {
    std::lock_guard lock(g_apps_mu);
    g_apps[appl] = app;
  }
  *ApplIDp = appl;
  return 0;
}

__attribute__((visibility("default"))) unsigned capi20_release(unsigned ApplID) {
  // A driver slow to hand back control after it let the application go (the exchange has seen
  // the release by then): how long, in ms, for tests of what a caller does meanwhile.
  const char* linger = std::getenv("TAVRIX_CAPISIM_RELEASE_LINGER_MS");
  const long linger_ms = linger ? std::strtol(linger, nullptr, 10) : 0;
  std::shared_ptr<App> app;
  {
    std::lock_guard lock(g_apps_mu);
    auto it = g_apps.find(ApplID);
    if (it == g_apps.end()) return kIllAppNr;
    app = it->second;
    g_apps.erase(it);
  }
  app->unlisted.store(true, std::memory_order_release);
  {
    std::lock_guard lock(app->mu);
    app->released = true;
  }
  // A thread waiting on the socket wakes to its end; the descriptor itself is closed only when
  // the last caller still holding the application is done with it.
  ::shutdown(app->fd, SHUT_RDWR);
  if (app->reader.joinable()) app->reader.join();
  if (linger_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(linger_ms));
  return 0;
}

__attribute__((visibility("default"))) unsigned capi20_put_message(unsigned ApplID,
                                                                   unsigned char* Msg) {
  auto app = FindApp(ApplID);
  if (!app) return kIllAppNr;
  if (!Msg) return kIllCmd;
  unsigned len = U16(Msg, 0);
  if (len < 12) return kIllCmd;
  uint8_t cmd = Msg[4], sub = Msg[5];
  std::lock_guard put_lock(app->put_mu);
  auto& p = app->frame;
  p.clear();
  simwire::PutU32(p, 0);  // frame length, below
  p.push_back(0);         // frame type, below
  simwire::PutU32(p, len);
  p.insert(p.end(), Msg, Msg + len);
  if (cmd == 0x86 && sub == 0x80 && len >= 22) {
    const unsigned char* data = DataPointer(Msg, len);
    p.insert(p.end(), data, data + U16(Msg, 16));
  }
  const bool answered = PutsAnswered(*app) || !SurelyTaken(Msg, len, app->appl);
  const uint32_t flen = uint32_t(p.size() - 4);
  for (int i = 0; i < 4; ++i) p[size_t(i)] = uint8_t(flen >> (8 * i));
  p[4] = answered ? simwire::kPut : simwire::kPutUnanswered;
  std::unique_lock lock(app->mu);
  if (app->dead) return kOsResource;
  app->put_result.reset();
  lock.unlock();
  if (!simwire::WriteAll(app->fd, p.data(), p.size())) return kOsResource;
  lock.lock();
  unsigned result = 0;
  if (answered) {
    Await(*app, lock, [&] { return app->put_result.has_value() || app->dead; }, std::nullopt);
    if (!app->put_result) return kOsResource;
    result = *app->put_result;
  }
  if (result == 0 && cmd == 0x86 && sub == 0x83 && len >= 14) app->DropIndData(IndKey(U32(Msg, 8), U16(Msg, 12)));
  return result;
}

__attribute__((visibility("default"))) unsigned capi20_get_message(unsigned ApplID,
                                                                   unsigned char** Buf) {
  auto app = FindApp(ApplID);
  if (!app) return kIllAppNr;
  if (!Buf) return kIllCmd;
  std::unique_lock lock(app->mu);
  if (app->queue.empty() && !app->reading && !app->dead) {
    // Nobody reads the socket now: what has arrived counts as queued.
    app->reading = true;
    lock.unlock();
    ReadAvailable(*app, lock);
    app->reading = false;
    app->cv.notify_all();
  }
  if (app->queue.empty()) return kQueueEmpty;
  Delivered d = std::move(app->queue.front());
  app->queue.pop_front();
  app->DrainSignalLocked();
  auto& m = app->current;
  m.assign(d.bytes.begin(), d.bytes.begin() + long(d.msg_len));
  // Never hand out fewer bytes than the message's own length field claims.
  if (m.size() < 2) m.resize(2, 0);
  if (m.size() < size_t(U16(m.data(), 0))) m.resize(U16(m.data(), 0), 0);
  if (m.size() >= 30 && m[4] == 0x86 && m[5] == 0x82) {
    auto& stored = app->IndData(IndKey(U32(m.data(), 8), U16(m.data(), 18)));
    app->GiveBack(std::move(stored));
    stored = std::move(d.bytes);
    // A block that came without data bytes gets no pointer (0), as before the buffers were one.
    uint64_t p64 = stored.size() > d.msg_len ? reinterpret_cast<uintptr_t>(stored.data() + d.msg_len) : 0;
    std::memset(m.data() + 12, 0, 4);
    std::memcpy(m.data() + 22, &p64, sizeof p64);
  } else {
    app->GiveBack(std::move(d.bytes));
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
  std::optional<Clock::time_point> deadline;
  if (TimeOut)
    deadline = Clock::now() + std::chrono::seconds(TimeOut->tv_sec) + std::chrono::microseconds(TimeOut->tv_usec);
  if (!Await(*app, lock, ready, deadline) && !ready()) return kQueueEmpty;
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
    // The descriptor must signal while no caller waits: from now on a thread reads the socket.
    if (!app->released) app->reader = std::thread(ReaderLoop, app.get());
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
