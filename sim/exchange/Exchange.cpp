/*
 * Runs the exchange's single-threaded loop and carries CAPI messages between applications and the
 * call logic. Run waits on epoll, lets HandleReady serve the sockets, then runs due timers, checks
 * waiting control clients and closes stuck connections. A local put goes from ReadCapi through
 * HandleFrame and HandlePut to TakeMessage, which answers it before Dispatch hands the message to
 * its handler. Confirmations and indications leave through SendConf and SendInd, which both end in
 * Send. Start must succeed before Run, and the destructor releases whatever a partial Start left
 * open.
 */
#include "Exchange.h"

#include <fmt/format.h>
#include <sys/epoll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "../common/SimWire.h"

namespace sim {

namespace {

int ListenUnix(const std::string& path, std::string& error) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // A path as long as sun_path is refused too, because the terminating zero copied below needs a
  // byte of its own.
  if (fd < 0 || path.size() >= sizeof(addr.sun_path)) {
    error = "bad socket path " + path;
    if (fd >= 0) ::close(fd);
    return -1;
  }
  // The path is unlinked before bind because a socket file left from an earlier run would make
  // bind fail.
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  ::unlink(path.c_str());
  // Only this user may reach the exchange: its control socket reads and writes files.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::chmod(path.c_str(), 0600) != 0 ||
      ::listen(fd, 64) != 0) {
    error = fmt::format("cannot listen on {}: {}", path, std::strerror(errno));
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

Exchange::Exchange(Config cfg, std::string capi_path, std::string control_path)
    : cfg_(std::move(cfg)), capi_path_(std::move(capi_path)), control_path_(std::move(control_path)) {}

Exchange::~Exchange() {
  for (auto& [fd, _] : capi_in_) ::close(fd);
  for (auto& [fd, _] : controls_) ::close(fd);
  for (auto& [fd, _] : rcapi_in_) ::close(fd);
  if (rcapi_listen_ >= 0) ::close(rcapi_listen_);
  if (capi_listen_ >= 0) {
    ::close(capi_listen_);
    ::unlink(capi_path_.c_str());
  }
  if (control_listen_ >= 0) {
    ::close(control_listen_);
    ::unlink(control_path_.c_str());
  }
  if (put_mode_) ::munmap(const_cast<uint32_t*>(put_mode_), simwire::kPutModePage);
  if (put_mode_fd_ >= 0) ::close(put_mode_fd_);
  if (epoll_fd_ >= 0) ::close(epoll_fd_);
}

// Makes one word of memory that other processes can map: its descriptor goes out with each
// successful local registration, so a change shows there without a message.
bool Exchange::MakePutModePage(std::string& error) {
  put_mode_fd_ = ::memfd_create("tavrix-exchange-puts", MFD_CLOEXEC);
  // A new memfd is empty and must get its size first: touching a mapped page beyond the end of the
  // file raises SIGBUS.
  if (put_mode_fd_ < 0 || ::ftruncate(put_mode_fd_, simwire::kPutModePage) != 0) {
    error = fmt::format("cannot make the put-mode page: {}", std::strerror(errno));
    return false;
  }
  void* p = ::mmap(nullptr, simwire::kPutModePage, PROT_READ | PROT_WRITE, MAP_SHARED, put_mode_fd_, 0);
  if (p == MAP_FAILED) {
    error = fmt::format("cannot map the put-mode page: {}", std::strerror(errno));
    return false;
  }
  put_mode_ = static_cast<volatile uint32_t*>(p);
  ShowPutMode();
  return true;
}

// Written before the answer to whatever changed it, so a put the application makes after
// that answer already waits for the exchange's.
void Exchange::ShowPutMode() {
  // The pointer is null until the page is mapped. The word is 1 while refusals are left in
  // put_queue_full, so a count of 2 shows 1, then 1, then 0 as TakeMessage uses it up.
  if (put_mode_) __atomic_store_n(const_cast<uint32_t*>(put_mode_), cfg_.settings.put_queue_full > 0 ? 1u : 0u, __ATOMIC_SEQ_CST);
}

// The epoll set has to come first, since Watch silently does nothing without it. A failed step
// leaves earlier descriptors in their members, where the destructor finds them.
bool Exchange::Start(std::string& error) {
  epoll_fd_ = ::epoll_create1(EPOLL_CLOEXEC);
  if (epoll_fd_ < 0) {
    error = fmt::format("epoll: {}", std::strerror(errno));
    return false;
  }
  capi_listen_ = ListenUnix(capi_path_, error);
  if (capi_listen_ < 0) return false;
  Watch(capi_listen_);
  control_listen_ = ListenUnix(control_path_, error);
  if (control_listen_ < 0) return false;
  Watch(control_listen_);
  if (!MakePutModePage(error)) return false;
  log_.SetCapacity(cfg_.settings.log_ring);
  events_.SetLimit(cfg_.settings.event_ring);
  if (!log_.StreamTo(cfg_.settings.log_file, error)) return false;
  log_file_ = cfg_.settings.log_file;
  if (cfg_.rcapi.port >= 0 && !ListenRemote(error)) return false;
  Watch(rcapi_listen_);
  return true;
}

void Exchange::Watch(int fd) {
  if (fd < 0 || epoll_fd_ < 0) return;
  epoll_event ev{};
  // Readiness is level-triggered: bytes that one read leaves in the socket are reported again by
  // the next epoll_wait, so ReadCapi can stop after a single recv.
  ev.events = EPOLLIN;
  ev.data.fd = fd;
  if (::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &ev) != 0 && errno == EEXIST)
    ::epoll_ctl(epoll_fd_, EPOLL_CTL_MOD, fd, &ev);
}

int Exchange::NextTimeout() const {
  int timeout = 1000;
  if (!timers_.empty()) {
    // The cast cuts off fractions, so one millisecond is added: 2.7 ms left becomes 2 and then 3.
    // Waiting only 2 would wake the loop with nothing due. An overdue timer gives a negative
    // number, which the clamp turns into 0.
    auto d = std::chrono::duration_cast<std::chrono::milliseconds>(timers_.begin()->first - Clock::now()).count();
    timeout = int(std::clamp<long>(d + 1, 0, 1000));
  }
  for (auto& [_, c] : controls_) {
    if (!c->waiting) continue;
    auto d = std::chrono::duration_cast<std::chrono::milliseconds>(c->wait_deadline - Clock::now()).count();
    timeout = int(std::clamp<long>(std::min<long>(timeout, d + 1), 0, 1000));
  }
  return timeout;
}

// Ready connections are served as the descriptor scan used to serve them: the listeners, then
// remote-CAPI, local CAPI and control connections, each kind in ascending descriptor order.
void Exchange::HandleReady(const epoll_event* events, int n) {
  bool capi_listen = false, control_listen = false, rcapi_listen = false;
  std::vector<int> rcapi, capi, control;
  for (int i = 0; i < n; ++i) {
    const int fd = events[i].data.fd;
    if (fd == capi_listen_) capi_listen = true;
    else if (fd == control_listen_) control_listen = true;
    else if (fd == rcapi_listen_) rcapi_listen = true;
    else if (rcapi_in_.count(fd)) rcapi.push_back(fd);
    else if (capi_in_.count(fd)) capi.push_back(fd);
    else if (controls_.count(fd)) control.push_back(fd);
  }
  // All accepting comes before the first read. Reads can close descriptors, and a connection
  // accepted in between could get the same number and be read in place of the dropped one.
  if (capi_listen) AcceptCapi();
  if (control_listen) AcceptControl();
  if (rcapi_listen) AcceptRemote();
  for (auto* kind : {&rcapi, &capi, &control}) std::sort(kind->begin(), kind->end());
  // A connection dropped by an earlier one's event is passed by.
  for (int fd : rcapi)
    if (rcapi_in_.count(fd)) ReadRemote(fd);
  for (int fd : capi)
    if (capi_in_.count(fd)) ReadCapi(fd);
  for (int fd : control)
    if (auto it = controls_.find(fd); it != controls_.end()) ReadControl(*it->second);
}

void Exchange::Run() {
  std::vector<epoll_event> events(256);
  while (running_) {
    const int n = ::epoll_wait(epoll_fd_, events.data(), int(events.size()), NextTimeout());
    if (n < 0 && errno != EINTR) break;
    if (n > 0) HandleReady(events.data(), n);
    // A full array may mean that more descriptors were ready than fit, so the next round has room
    // for twice as many.
    if (n == int(events.size())) events.resize(events.size() * 2);
    RunTimers();
    CheckWaits();
    // Stuck connections are closed only here, where no caller up the stack still holds a reference
    // to their App or Control. The set is swapped out first because dropping one connection can
    // make a send to another fail and insert into stuck_ during the loop; that one goes in a later
    // round.
    for (int fd : std::exchange(stuck_, {})) {
      if (capi_in_.count(fd) || rcapi_in_.count(fd)) DropConnection(fd);
      if (controls_.erase(fd)) ::close(fd);
    }
  }
}

namespace {
// A peer that stops reading must not stall the exchange for everybody else.
void LimitSendTime(int fd) {
  timeval tv{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}
}  // namespace

void Exchange::AcceptCapi() {
  int fd = ::accept4(capi_listen_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  LimitSendTime(fd);
  // The empty buffer doubles as the mark of a live CAPI connection: HandleReady, ReadCapi and Run
  // look the descriptor up here.
  capi_in_[fd] = {};
  Watch(fd);
}

void Exchange::AcceptControl() {
  int fd = ::accept4(control_listen_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  LimitSendTime(fd);
  auto c = std::make_unique<Control>();
  c->fd = fd;
  controls_[fd] = std::move(c);
  Watch(fd);
}

// Frames are handled where they lie: in the bytes just read when nothing was left over, else
// in the connection's buffer (nothing appends to it while a frame is handled).
void Exchange::ReadCapi(int fd) {
  uint8_t buf[65536];
  ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
  if (n <= 0) {
    DropConnection(fd);
    return;
  }
  auto& in = capi_in_[fd];
  const bool direct = in.empty();
  if (!direct) in.insert(in.end(), buf, buf + n);
  const uint8_t* bytes = direct ? buf : in.data();
  const size_t size = direct ? size_t(n) : in.size();
  size_t pos = 0;
  // A frame is a 4-byte length, then that many bytes, the first being the type. A length of 5
  // means one type byte and 4 of payload, and pos moves on by 9. A length of 0 would lack the type
  // byte, so it ends the connection.
  while (size - pos >= 4) {
    uint32_t len = simwire::GetU32(bytes + pos);
    if (len == 0 || len > simwire::kMaxFrame) {
      DropConnection(fd);
      return;
    }
    if (size - pos - 4 < len) break;
    const uint8_t type = bytes[pos + 4];
    const ByteView payload(bytes + pos + 5, len - 1);
    pos += 4 + len;
    try {
      HandleFrame(fd, type, payload);
    } catch (const std::exception& e) {
      // A fault of the simulator must not take the exchange down for every other application.
      log_.Add({{"seq", ++log_seq_}, {"dir", "internal"}, {"text", e.what()}});
    }
    if (!capi_in_.count(fd)) return;  // dropped while handling
  }
  // Only the start of an unfinished frame is kept: of 12 bytes that begin with a 9-byte frame, the
  // last 3 wait for the next read.
  if (direct) in.assign(buf + pos, buf + size);
  else in.erase(in.begin(), in.begin() + long(pos));
}

// Serves local and remote connections alike, including those without an application. The App is
// destroyed only after ReleaseApp is done with it.
void Exchange::DropConnection(int fd) {
  if (auto it = app_by_fd_.find(fd); it != app_by_fd_.end()) {
    if (App* app = FindApp(it->second)) ReleaseApp(*app);
    apps_.erase(it->second);
    app_by_fd_.erase(it);
  }
  capi_in_.erase(fd);
  rcapi_in_.erase(fd);
  if (fd >= 0) ::close(fd);
}

// An application that goes away (capi20_release or a dead process) loses its calls: the
// network clears them toward the remote party.
void Exchange::ReleaseApp(App& app) {
  // The ids are collected first because MaybeFreeLeg may remove entries from legs_ and upset a
  // loop over the map. Each is looked up again below, since clearing one leg can also end its
  // loopback peer.
  std::vector<int> ids;
  for (auto& [id, leg] : legs_)
    if (leg->holders.count(app.appl) || leg->offered.count(app.appl)) ids.push_back(id);
  for (int id : ids) {
    Leg* leg = LegById(id);
    if (!leg) continue;
    leg->holders.erase(app.appl);
    leg->offered.erase(app.appl);
    // The call ends if this application owned it or carried its media, or if nobody owns it and no
    // offer is left. With an unowned call offered to 1 and 2, releasing 1 leaves it open for 2;
    // releasing 2 then clears it.
    if (leg->owner == app.appl || leg->media_app == app.appl || (leg->owner == 0 && leg->offered.empty())) {
      if (leg->state != LegState::kReleased) EndForRemote(*leg, 0x10, "release");
      if (Leg* peer = LegById(leg->peer)) NetworkClear(*peer, 0x10, true);
      leg->holders.clear();
    }
    MaybeFreeLeg(*leg);
  }
  Emit({{"type", "released"}, {"appl", app.appl}});
}

void Exchange::HandleFrame(int fd, uint8_t type, ByteView payload) {
  if (type == simwire::kQuery) return HandleQuery(fd, payload);
  if (type == simwire::kRegister) return HandleRegister(fd, payload);
  if (type == simwire::kPut || type == simwire::kPutUnanswered) {
    // A put before registration has no App to act on and costs the peer its connection, as does an
    // unknown frame type.
    auto it = app_by_fd_.find(fd);
    if (it == app_by_fd_.end()) return DropConnection(fd);
    if (App* app = FindApp(it->second)) HandlePut(*app, payload, type == simwire::kPut);
    return;
  }
  DropConnection(fd);
}

void Exchange::HandleQuery(int fd, ByteView payload) {
  Bytes out, body;
  uint32_t result = 0x1102;
  if (payload.size() >= 5) {
    uint8_t what = payload[0];
    if (what == simwire::kIsInstalled) {
      ++isinstalled_calls_;
      // With not_ready at 2, the first two calls get 0x1009 and the third gets 0. The count is
      // shared by all connections.
      result = isinstalled_calls_ <= cfg_.settings.not_ready ? 0x1009 : 0;
    } else {
      result = Query(what, simwire::GetU32(payload.data() + 1), body);
    }
  }
  simwire::PutU32(out, result);
  out.insert(out.end(), body.begin(), body.end());
  simwire::SendFrame(fd, simwire::kQueryReply, out);
}

// Manufacturer, version, serial number and profile of a controller; controller 0 answers for
// the driver. The result is the CAPI code the application sees.
uint32_t Exchange::Query(uint8_t what, uint32_t ctrl, Bytes& body) {
  uint32_t result = 0;
  body.clear();
  const ControllerConfig* c = (ctrl >= 1 && ctrl <= cfg_.controllers.size()) ? &cfg_.controllers[ctrl - 1] : nullptr;
  const ControllerConfig& first = cfg_.controllers.front();
  // Controller 0 and unknown numbers borrow the first controller's texts and version, so the list
  // must not be empty. For an unknown number the body is still filled, but the result is 0x2002.
  const ControllerConfig& cc = c ? *c : first;
  switch (what) {
    case simwire::kProfile: {
      body.assign(64, 0);
      body[0] = uint8_t(cfg_.controllers.size());
      if (ctrl == 0) {
        if (cfg_.settings.profile0_error) {
          result = cfg_.settings.profile0_error;
          body.assign(64, 0);
        }
        break;
      }
      if (!c) {
        result = 0x2002;
        break;
      }
      if (c->profile_error) {
        result = c->profile_error;
        break;
      }
      // Values go in lowest byte first: 0x01020304 at offset 8 puts 04 in body[8] and 01 in
      // body[11].
      auto put32 = [&](int off, uint32_t v) { for (int i = 0; i < 4; ++i) body[off + i] = uint8_t(v >> (8 * i)); };
      body[2] = uint8_t(c->b_channels);
      put32(4, c->global_options);
      put32(8, c->b1_support);
      put32(12, c->b2_support);
      put32(16, c->b3_support);
      std::copy(c->manufacturer_specific.begin(), c->manufacturer_specific.end(), body.begin() + 44);
      break;
    }
    case simwire::kManufacturer:
      body.assign(64, 0);
      std::memcpy(body.data(), cc.manufacturer.data(), std::min<size_t>(63, cc.manufacturer.size()));
      if (ctrl != 0 && !c) result = 0x2002;
      break;
    case simwire::kVersion:
      for (auto v : cc.version) simwire::PutU32(body, v);
      if (ctrl != 0 && !c) result = 0x2002;
      break;
    case simwire::kSerial:
      body.assign(8, 0);
      std::memcpy(body.data(), cc.serial.data(), std::min<size_t>(7, cc.serial.size()));
      if (ctrl != 0 && !c) result = 0x2002;
      break;
    default:
      result = 0x1102;
  }
  return result;
}

void Exchange::HandleRegister(int fd, ByteView payload) {
  uint16_t appl = 0;
  uint32_t result = 0x1108;
  // A connection holds one application at a time: a second registration on it gets 0x1108, as does
  // a payload too short for its three numbers.
  if (payload.size() >= 12 && !app_by_fd_.count(fd))
    result = Register(fd, simwire::GetU32(payload.data()), simwire::GetU32(payload.data() + 4),
                      simwire::GetU32(payload.data() + 8), false, appl);
  Bytes out;
  simwire::PutU32(out, result);
  simwire::PutU32(out, appl);
  simwire::SendFrameWithFd(fd, simwire::kRegisterReply, out, result == 0 ? put_mode_fd_ : -1);
}

uint32_t Exchange::Register(int fd, uint32_t logical, uint32_t blocks, uint32_t len, bool remote, uint16_t& appl) {
  appl = 0;
  auto& s = cfg_.settings;
  // The fault is used up by its count: with 2 set, two registrations fail and the third goes on to
  // the checks below.
  if (s.register_error && s.register_error_count > 0) {
    --s.register_error_count;
    return s.register_error;
  }
  if (len < 128) return 0x1002;  // logical block size too small
  if (blocks > 7 || blocks == 0) blocks = 7;
  // This cap also ensures that the search below ends: with fewer than 1000 ids in use, some 16-bit
  // number other than 0 is free.
  if (apps_.size() >= 1000) return 0x1001;
  while (next_appl_ == 0 || apps_.count(next_appl_)) ++next_appl_;
  auto app = std::make_unique<App>();
  app->fd = fd;
  app->appl = next_appl_++;
  app->remote = remote;
  app->max_logical = logical;
  app->max_blocks = blocks;
  app->max_len = len;
  appl = app->appl;
  app_by_fd_[fd] = appl;
  apps_[appl] = std::move(app);
  json entry = {{"seq", ++log_seq_}, {"t_ms", 0}, {"dir", "register"}, {"appl", appl},
                {"maxLogicalConnection", logical}, {"maxBDataBlocks", blocks}, {"maxBDataLen", len}};
  if (remote) entry["transport"] = "rcapi";
  log_.Add(entry);
  return 0;
}

void Exchange::HandlePut(App& app, ByteView payload, bool answered) {
  auto answer = [&](uint32_t r) {
    if (!answered) return;
    Bytes reply;
    simwire::PutU32(reply, r);
    simwire::SendFrame(app.fd, simwire::kPutReply, reply);
  };
  if (payload.size() < 4) return answer(0x1102);
  uint32_t mlen = simwire::GetU32(payload.data());
  // Comparing with the size less 4 avoids the sum 4 + mlen, which could wrap in 32 bits. With a
  // 30-byte payload and mlen 22, raw gets 22 bytes and data the last 4.
  if (mlen > payload.size() - 4) return answer(0x1102);
  Bytes raw(payload.begin() + 4, payload.begin() + 4 + mlen);
  Bytes data(payload.begin() + 4 + mlen, payload.end());
  TakeMessage(app, raw, std::move(data), answer, answered);
}

// `answer` gives the put's result to the application before anything the message causes.
// An unanswered put is one the library knew to be taken; a put fault is never spent on it,
// as its application could not learn of the refusal.
void Exchange::TakeMessage(App& app, const Bytes& raw, Bytes data, const std::function<void(uint32_t)>& answer,
                           bool answered) {
  if (!app.remote && answered && cfg_.settings.put_queue_full > 0) {
    --cfg_.settings.put_queue_full;
    ShowPutMode();
    log_.Add({{"seq", ++log_seq_}, {"dir", "refused"}, {"appl", app.appl}, {"result", 0x1103}});
    return answer(0x1103);
  }
  Message m;
  ParseError err = Parse(raw, m);
  if (raw.size() >= 4 && (raw[2] | (raw[3] << 8)) != app.appl) {
    Violation(app.appl, "message carries another application id");
    return answer(0x1101);
  }
  // CONF and IND travel only from the exchange to an application, so receiving one is an error
  // even if it parses. Twelve bytes are the fixed header, which the code below reads without
  // checking the length again.
  if (err == ParseError::kUnknownCommand || raw.size() < 12 || (raw[0] | (raw[1] << 8)) < 12 ||
      (err == ParseError::kNone && (m.sub == kConf || m.sub == kInd))) {
    LogMessage("in", app.appl, raw, {});
    Violation(app.appl, fmt::format("illegal command/subcommand or message length ({})", CommandName(raw.size() > 5 ? raw[4] : 0, raw.size() > 5 ? raw[5] : 0)));
    return answer(0x1102);
  }
  answer(0);
  m.data = std::move(data);
  LogMessage("in", app.appl, raw, m.data);
  // The put has already been answered with 0, so bad parameters can only be reported in a
  // confirmation. The header fields come from raw because a failed Parse may have left m
  // incomplete. A response with bad parameters is only recorded as a violation.
  if (err != ParseError::kNone) {
    Violation(app.appl, fmt::format("{}: parameters do not fit the message length", CommandName(raw[4], raw[5])));
    if (raw[5] == kReq) {
      m.cmd = raw[4];
      m.sub = raw[5];
      m.msgnum = uint16_t(raw[6] | (raw[7] << 8));
      m.addr = simwire::GetU32(raw.data() + 8);
      Conf(app, m, 0x2007);  // illegal message parameter coding
    }
    return;
  }
  Dispatch(app, m);
}

App* Exchange::FindApp(uint16_t appl) {
  auto it = apps_.find(appl);
  return it == apps_.end() ? nullptr : it->second.get();
}

void Exchange::After(int ms, std::function<void()> fn) {
  timers_.emplace(Clock::now() + std::chrono::milliseconds(ms), std::move(fn));
}

void Exchange::RunTimers() {
  // One reading of the clock serves the whole pass, so a timer that re-arms itself for later
  // cannot hold the loop here.
  auto now = Clock::now();
  while (!timers_.empty() && timers_.begin()->first <= now) {
    auto fn = std::move(timers_.begin()->second);
    // The entry is removed before the call, so a function that throws is not run again.
    timers_.erase(timers_.begin());
    try {
      fn();
    } catch (const std::exception& e) {
      log_.Add({{"seq", ++log_seq_}, {"dir", "internal"}, {"text", e.what()}});
    }
  }
}

void Exchange::LogMessage(const char* dir, uint16_t appl, const Bytes& raw, const Bytes& data) {
  // Decoding waits for a query: at hundreds of channels the log sees every data block.
  auto t_ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start_).count();
  log_.AddMessage(++log_seq_, t_ms, dir, appl, raw, data.size());
}

// Only records and reports; the caller decides whether the message is refused.
void Exchange::Violation(uint16_t appl, const std::string& text) {
  log_.Add({{"seq", ++log_seq_}, {"dir", "violation"}, {"appl", appl}, {"text", text}});
  Emit({{"type", "violation"}, {"appl", appl}, {"text", text}});
}

void Exchange::Send(App& app, const Bytes& msg, const Bytes& data) {
  LogMessage("out", app.appl, msg, data);
  // A stuck connection gets nothing more, since each try could block the loop up to the send limit
  // again. The message is in the log all the same.
  if (stuck_.count(app.fd)) return;
  if (app.remote) {
    if (!SendRemote(app, msg, data)) stuck_.insert(app.fd);
    return;
  }
  Bytes p;
  simwire::PutU32(p, uint32_t(msg.size()));
  p.insert(p.end(), msg.begin(), msg.end());
  p.insert(p.end(), data.begin(), data.end());
  if (!simwire::SendFrame(app.fd, simwire::kMessage, p)) stuck_.insert(app.fd);
}

void Exchange::SendConf(App& app, Bytes msg) {
  std::string name = CommandName(msg[4], kReq);
  // Faults are keyed by the bare command name, so the 4 characters of "_REQ" come off.
  name = name.substr(0, name.size() - 4);
  auto it = conf_faults_.find(name);
  if (it == conf_faults_.end()) return Send(app, msg);
  const json& f = it->second;
  if (f.value("drop", false)) {
    log_.Add({{"seq", ++log_seq_}, {"dir", "dropped"}, {"appl", app.appl}, {"cmd", name + "_CONF"}});
    return;
  }
  if (f.contains("info")) {
    // Info follows the 12-byte header, except in DATA_B3_CONF, where a 2-byte data handle comes
    // first. It is written low byte first, so 0x2007 becomes 07 20.
    size_t off = msg[4] == kDataB3 ? 14 : 12;
    if (msg[4] != kManufacturer && msg.size() >= off + 2) {
      uint16_t info = f["info"].get<uint16_t>();
      msg[off] = info & 0xFF;
      msg[off + 1] = info >> 8;
    }
  }
  int delay = f.value("delay_ms", 0);
  if (delay <= 0) return Send(app, msg);
  // The delayed send keeps the id and not the App, which may be gone by then; FindApp then returns
  // null and the message is discarded.
  uint16_t appl = app.appl;
  After(delay, [this, appl, msg] {
    if (App* a = FindApp(appl)) Send(*a, msg);
  });
}

void Exchange::Conf(App& app, const Message& req, uint16_t info) {
  SendConf(app, Builder(app.appl, req.cmd, kConf, req.msgnum, req.addr).W(info).Done());
}

Builder Exchange::IndBuilder(App& app, uint8_t cmd, uint32_t addr) {
  uint16_t n = app.next_msgnum++;
  // Message number 0 is skipped: after 65535 comes 1.
  if (app.next_msgnum == 0) app.next_msgnum = 1;
  return Builder(app.appl, cmd, kInd, n, addr);
}

void Exchange::SendInd(App& app, Bytes msg, const Bytes& data) {
  uint16_t num = uint16_t(msg[6] | (msg[7] << 8));
  // Noted before sending, so that HandleResp can match the response by number, command and
  // address.
  app.pending[num] = {msg[4], simwire::GetU32(msg.data() + 8)};
  Send(app, msg, data);
}

void Exchange::HandleResp(App& app, const Message& m) {
  auto it = app.pending.find(m.msgnum);
  if (it == app.pending.end()) {
    Violation(app.appl, fmt::format("{} #{} answers no indication", m.Name(), m.msgnum));
    return;
  }
  // A mismatched response leaves the indication pending, so the right one can still answer it.
  if (it->second.cmd != m.cmd || it->second.addr != m.addr) {
    Violation(app.appl, fmt::format("{} #{} for 0x{:x} does not match {} for 0x{:x}", m.Name(), m.msgnum, m.addr,
                                    CommandName(it->second.cmd, kInd), it->second.addr));
    return;
  }
  // Removed before the handler runs, so a repeated response finds nothing and counts as a
  // violation.
  app.pending.erase(it);
  switch (m.cmd) {
    case kConnect: return OnConnectResp(app, m);
    case kConnectB3: return OnConnectB3Resp(app, m);
    case kDisconnectB3: return OnDisconnectB3Resp(app, m);
    case kDisconnect: return OnDisconnectResp(app, m);
    case kDataB3: return OnDataB3Resp(app, m);
    case kFacility:
      Emit({{"type", "facility_resp"}, {"appl", app.appl}, {"addr", m.addr},
            {"param", Hex(m.Struct("FacilityResponseParameters"))}});
      return;
    default: return;
  }
}

void Exchange::Dispatch(App& app, const Message& m) {
  if (m.sub == kResp) return HandleResp(app, m);
  switch (m.cmd) {
    case kListen: return OnListenReq(app, m);
    case kConnect: return OnConnectReq(app, m);
    case kAlert: return OnAlertReq(app, m);
    case kInfo: return OnInfoReq(app, m);
    case kSelectBProtocol: return OnSelectBProtocolReq(app, m);
    case kConnectB3: return OnConnectB3Req(app, m);
    case kDisconnectB3: return OnDisconnectB3Req(app, m);
    case kDisconnect: return OnDisconnectReq(app, m);
    case kResetB3: return OnResetB3Req(app, m);
    case kDataB3: return OnDataB3Req(app, m);
    case kFacility: return OnFacilityReq(app, m);
    case kManufacturer: return OnManufacturerReq(app, m);
    // The put itself was already answered with 0, so an unsupported request is refused in its
    // confirmation.
    default: return Conf(app, m, 0x1102);
  }
}

}  // namespace sim
