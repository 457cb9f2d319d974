// The control socket: one JSON object per line in each direction. Test clients and tavrix-phone
// play the remote parties through it and read the message log.
#include <fmt/format.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <stdexcept>

#include "../common/SimWire.h"
#include "ControlFiles.h"
#include "ControlJson.h"
#include "Exchange.h"

namespace sim {

namespace {

// Runs the text protocol behind the exchange's control sockets. ReadControl appends received bytes
// to a client's inbuf, HandleLines cuts off complete lines and parses them, HandleControl carries
// each request out, and Reply writes the answer. A null answer means nothing is written yet:
// "wait" parks its request in the Control, and CheckWaits later finishes it through TryFinishWait,
// then resumes the buffered lines. HandleControl serves exchange-wide commands first and looks up
// a call only for the rest. Exceptions thrown while a request runs become error replies in
// HandleLines, so handlers may throw on bad arguments.
json Error(const std::string& text) { return {{"ok", false}, {"error", text}}; }

}  // namespace

// A failed write puts the descriptor into stuck_, and from then on replies to it are skipped while
// its requests still run.
void Exchange::Reply(Control& c, const json& j) {
  std::string line = DumpControl(j) + "\n";
  if (stuck_.count(c.fd)) return;
  if (!simwire::WriteAll(c.fd, line.data(), line.size())) stuck_.insert(c.fd);
}

void Exchange::ReadControl(Control& c) {
  char buf[65536];
  ssize_t n = ::recv(c.fd, buf, sizeof buf, MSG_DONTWAIT);
  // Nothing to read now, or a signal came in between: the client stays connected and is read again
  // later.
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
  // recv returns 0 when the client closed its end; remaining errors end the connection the same
  // way.
  if (n <= 0) {
    // The descriptor is copied because erasing the map entry destroys the Control that c refers
    // to. Nothing may touch c after the erase, in the caller either.
    int fd = c.fd;
    ::close(fd);
    controls_.erase(fd);
    return;
  }
  c.inbuf.append(buf, size_t(n));
  // Above 1 MiB (1048576 bytes) the whole buffer is dropped, so input without a newline cannot
  // grow without bound.
  if (c.inbuf.size() > (1u << 20)) c.inbuf.clear();
  HandleLines(c);
}

// Stops at the first line that leaves the client waiting or ends the exchange; the remaining text
// stays in inbuf. A last piece without a newline also stays until the rest of it arrives.
void Exchange::HandleLines(Control& c) {
  size_t pos;
  while (running_ && !c.waiting && (pos = c.inbuf.find('\n')) != std::string::npos) {
    std::string line = c.inbuf.substr(0, pos);
    // The line is taken out before it runs, so a "wait" does not find itself again when the buffer
    // is resumed.
    c.inbuf.erase(0, pos + 1);
    if (line.empty()) continue;
    json req, reply;
    std::string error;
    if (!ParseControlLine(line, req, error)) {
      reply = Error(error);
    } else {
      // A wrong JSON type or a rejected argument costs only this request; the loop goes on with
      // the next line.
      try {
        reply = HandleControl(c, req);
      } catch (const std::exception& e) {
        reply = Error(e.what());
      }
    }
    if (!reply.is_null()) Reply(c, reply);
  }
}

// Runs request lines with no client attached, through the same path as socket input. The temporary
// Control ends with this call, so a "wait" that is not met at once also ends the run, and a last
// line needs its newline to be executed.
void Exchange::ControlInput(const std::string& lines) {
  Control c;  // fd -1: the first reply marks it stuck, later ones are skipped
  c.inbuf = lines;
  HandleLines(c);
  stuck_.erase(-1);
}

void Exchange::Emit(json ev) {
  // Times count from start_ on the exchange's own clock, in whole milliseconds, and replace a
  // "t_ms" the caller may have set.
  ev["t_ms"] = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start_).count();
  events_.Add(std::move(ev));
}

// Needs c.waiting to be set. Returns true once the wait was answered, by an event or by the
// timeout.
bool Exchange::TryFinishWait(Control& c) {
  // This refers into c.waiting, so both replies below copy what they need before the reset.
  const json& req = *c.waiting;
  if (const json* ev = events_.Take(c.reader, req)) {
    json reply = {{"ok", true}, {"event", *ev}};
    c.waiting.reset();
    Reply(c, reply);
    return true;
  }
  // Tested after the events, so a matching event wins even when the deadline has passed, and a
  // timeout of 0 still gets one look.
  if (Clock::now() >= c.wait_deadline) {
    json r = Error("timeout");
    r["waited_for"] = req;
    c.waiting.reset();
    Reply(c, r);
    return true;
  }
  return false;
}

void Exchange::CheckWaits() {
  // Commands run only after the pass over controls_ is over, since HandleLines can execute
  // anything, a new "wait" included.
  std::vector<Control*> finished;
  for (auto& [_, c] : controls_)
    if (c->waiting && TryFinishWait(*c)) finished.push_back(c.get());
  // A control client may have sent further lines while it waited.
  for (Control* c : finished) HandleLines(*c);
}

namespace {

// Tones of "digits" with "on_ms"/"off_ms" each, never longer than a play may be.
std::vector<int16_t> DtmfTones(const json& req, double level) {
  std::string digits = req.value("digits", std::string());
  auto on = IntArg(req, "on_ms", 90, 0, 10000), off = IntArg(req, "off_ms", 90, 0, 10000);
  // Checked before any sample is generated: "1234" with the default times is 4 * (90 + 90) = 720
  // ms.
  if (int64_t(digits.size()) * (on + off) > kMaxPlayMs)
    throw std::runtime_error(fmt::format("the digits would play longer than {} ms", kMaxPlayMs));
  return GenDtmf(digits, int(on), int(off), level);
}

}  // namespace

// Kinds that yield PCM samples meet at Enqueue at the end; "file" and "line" put their bytes into
// leg.play as they are and return early.
json Exchange::ControlPlay(Leg& leg, const json& req) {
  std::string kind = req.value("kind", std::string("silence"));
  // Each kind brings its own default length, while the upper bound is the same for them.
  auto ms = [&](int def) { return int(IntArg(req, "ms", def, 0, kMaxPlayMs)); };
  double level = RealArg(req, "level", -10.0, -120.0, 10.0);
  std::vector<int16_t> pcm;
  if (kind == "silence") pcm = GenSilence(ms(1000));
  else if (kind == "sine") pcm = GenSine(RealArg(req, "hz", 1000.0, 0.0, 4000.0), ms(1000), level);
  else if (kind == "noise") pcm = GenNoise(ms(1000), level, int(IntArg(req, "seed", 1, INT32_MIN, INT32_MAX)));
  else if (kind == "dtmf") pcm = DtmfTones(req, level);
  else if (kind == "cng") pcm = GenFaxTone(false, ms(500));
  else if (kind == "ced") pcm = GenFaxTone(true, ms(3000));
  else if (kind == "wave") {
    std::string err;
    pcm = ReadWav(req.value("path", std::string()), err);
    // ReadWav reports failure through err, not through an empty result.
    if (!err.empty()) return Error(err);
  } else if (kind == "file") {
    // A file's bytes as they stand: the document of a fax (SFF) or data call, no G.711 coding.
    std::vector<uint8_t> bytes;
    std::string err;
    if (!ReadPlayFile(req.value("path", std::string()), bytes, err)) return Error(err);
    leg.play.insert(leg.play.end(), bytes.begin(), bytes.end());
    // This path returns before Enqueue, so it sets the flag and starts Pump itself.
    leg.play_pending_done = true;
    Pump(leg);
    return {{"ok", true}, {"bytes", bytes.size()}};
  } else if (kind == "line") {
    // Raw line bytes (hex) exactly as they go on the B channel.
    Bytes line = HexBytes(req.value("hex", std::string()));
    leg.play.insert(leg.play.end(), line.begin(), line.end());
    leg.play_pending_done = true;
    Pump(leg);
    // On a G.711 B channel one byte is one sample: 160 bytes last 20 ms.
    return {{"ok", true}, {"samples", line.size()}};
  } else {
    return Error("unknown play kind \"" + kind + "\"");
  }
  Enqueue(leg, pcm);
  return {{"ok", true}, {"samples", pcm.size()}};
}

json Exchange::HandleControl(Control& c, const json& req) {
  std::string cmd = req.value("cmd", std::string());
  // Gives null both for a request without "call" and for an unknown id; the error text after the
  // lookup tells the two apart.
  auto leg_of = [&]() -> Leg* { return req.contains("call") ? LegById(int(IntArg(req, "call", 0, INT32_MIN, INT32_MAX))) : nullptr; };
  if (cmd == "ping") return {{"ok", true}};
  if (cmd == "rcapi") {
    if (RemotePort() < 0) return Error("no remote-CAPI listener");
    return {{"ok", true}, {"port", RemotePort()}};
  }
  if (cmd == "shutdown") {
    // The reply still goes out, but HandleLines then stops, so lines behind this one are not run.
    running_ = false;
    return {{"ok", true}};
  }
  if (cmd == "offer") return OfferCall(req);
  if (cmd == "wait") {
    auto timeout = std::chrono::milliseconds(IntArg(req, "timeout_ms", 10000, 0, kMaxWaitMs));
    // The whole request is kept because it is also the filter for the event. Request and deadline
    // must both be set before TryFinishWait reads them.
    c.waiting = req;
    c.wait_deadline = Clock::now() + timeout;
    TryFinishWait(c);
    // Null keeps HandleLines from writing a reply: TryFinishWait has sent one already or will do
    // so later.
    return nullptr;
  }
  if (cmd == "events") {
    return {{"ok", true}, {"events", events_.Since(uint64_t(IntArg(req, "since", 0, 0, INT64_MAX)), req)}};
  }
  if (cmd == "log") {
    auto since = uint64_t(IntArg(req, "since", 0, 0, INT64_MAX));
    json entries = log_.Query(since, req.value("only", std::string()), req.contains("appl") ? req["appl"] : json());
    return {{"ok", true}, {"entries", std::move(entries)}, {"last", log_seq_}};
  }
  if (cmd == "stats") return Stats();
  if (cmd == "pending") {
    json out = json::array();
    // Entries marked optional are left out of the list.
    for (auto& [appl, app] : apps_)
      for (auto& [num, p] : app->pending)
        if (!p.optional) out.push_back({{"appl", appl}, {"msgnum", num}, {"cmd", CommandName(p.cmd, kInd)}, {"addr", p.addr}});
    return {{"ok", true}, {"pending", out}};
  }
  if (cmd == "route") {
    if (!req.contains("steps") || !req["steps"].is_array()) return Error("route needs \"steps\"");
    // The number must be a JSON string; another type throws and the routes stay unchanged. New
    // steps replace the old list as a whole.
    if (req.contains("number")) routes_[req["number"].get<std::string>()] = req["steps"];
    else default_route_ = req["steps"];
    return {{"ok", true}};
  }
  if (cmd == "set") {
    // A copy, because "cmd" is no setting and has to go before the rest is applied.
    json s = req;
    s.erase("cmd");
    ApplySettings(cfg_.settings, s);  // all or nothing
    ShowPutMode();
    return ApplyLogSettings();
  }
  if (cmd == "conf_fault") {
    std::string name = req.value("command", std::string());
    bool known = false;
    // Tries all 256 command codes, so "CONNECT_B3" is accepted if some known confirmation is
    // called "CONNECT_B3_CONF". The loop's cmd hides the request's cmd.
    for (int cmd = 0; cmd < 256 && !known; ++cmd) known = KnownCommand(uint8_t(cmd), kConf) && CommandName(uint8_t(cmd), kConf) == name + "_CONF";
    if (!known) return Error("conf_fault needs \"command\", a request name without _REQ (\"CONNECT_B3\")");
    if (req.value("clear", false)) conf_faults_.erase(name);
    else conf_faults_[name] = req;
    return {{"ok", true}};
  }
  if (cmd == "facility_script") {
    // The network's answer to FACILITY_REQ selector/function: {info, reason, ind_reason, order,
    // connect_b3, dtmf_info, param}; "clear": true removes it.
    std::string key = fmt::format("{}/{}", IntArg(req, "selector", 0, 0, 0xFFFF), IntArg(req, "function", 0, 0, 0xFFFF));
    // The key is decimal, so selector 3 with function 1 is "3/1". The whole request is stored, and
    // a later one for the same pair replaces it.
    if (req.value("clear", false)) facility_scripts_.erase(key);
    else facility_scripts_[key] = req;
    return {{"ok", true}};
  }
  if (cmd == "info_facility") {
    info_facility_answer_ = req.value("answer", json("result"));
    return {{"ok", true}};
  }
  if (cmd == "raw") {
    // Any bytes as a message to an application (malformed or short indications).
    App* app = FindApp(uint16_t(IntArg(req, "appl", 0, 0, 0xFFFF)));
    if (!app) return Error("no such application");
    Bytes raw = HexBytes(req.value("hex", std::string()));
    // Eight bytes are the CAPI message header; beyond that length the content is deliberately not
    // checked.
    if (raw.size() < 8) return Error("a message has at least 8 bytes");
    Send(*app, raw);
    return {{"ok", true}};
  }
  if (cmd == "drop") {  // the link to every application (or to one) breaks, as a network or driver failure does
    // Tells a request for one application from one for all, since the id alone reads 0 when
    // absent.
    const bool one = req.contains("appl");
    const auto only = uint16_t(IntArg(req, "appl", 0, 0, 0xFFFF));
    std::vector<int> fds;
    for (auto& [fd, appl] : app_by_fd_)
      if (!one || appl == only) fds.push_back(fd);
    // The descriptors were collected first so that a drop may change app_by_fd_ without disturbing
    // a loop over it.
    for (int fd : fds) DropConnection(fd);
    return {{"ok", true}, {"dropped", fds.size()}};
  }
  if (cmd == "wait_error") {
    App* app = FindApp(uint16_t(IntArg(req, "appl", 0, 0, 0xFFFF)));
    if (!app) return Error("no such application");
    if (app->remote) return Error("a remote-CAPI client has no wait the exchange could fail");
    Bytes p;
    simwire::PutU32(p, uint32_t(IntArg(req, "code", 0x1108, 0, 0xFFFFFFFF)));
    simwire::SendFrame(app->fd, simwire::kWaitError, p);
    return {{"ok", true}};
  }
  if (cmd == "apps") {
    json out = json::array();
    for (auto& [appl, app] : apps_) {
      json listening = json::array();  // controllers on which the application takes calls
      // An entry with both CIP masks 0 takes no calls and does not count as listening.
      for (auto& [ctrl, l] : app->listen)
        if (l.cip_mask != 0 || l.cip_mask2 != 0) listening.push_back(ctrl);
      out.push_back({{"appl", appl}, {"maxLogicalConnection", app->max_logical},
                     {"maxBDataBlocks", app->max_blocks}, {"maxBDataLen", app->max_len},
                     {"transport", app->remote ? "rcapi" : "socket"}, {"listening", listening}});
    }
    return {{"ok", true}, {"apps", out}};
  }
  if (cmd == "calls") {
    // state and b3 go out as the enums' numeric values, so reordering those enums changes what
    // clients see.
    json out = json::array();
    for (auto& [id, leg] : legs_)
      out.push_back({{"call", id}, {"ctrl", leg->ctrl}, {"plci", leg->plci}, {"incoming", leg->incoming},
                     {"state", int(leg->state)}, {"b3", int(leg->b3)}, {"owner", leg->owner}, {"peer", leg->peer}});
    return {{"ok", true}, {"calls", out}};
  }
  // From here on each command works on an existing call; a command that needs none belongs above
  // this line.
  Leg* leg = leg_of();
  if (!leg) return Error(req.contains("call") ? "no such call" : "unknown command \"" + cmd + "\"");
  if (cmd == "answer") {
    if (leg->incoming || leg->state != LegState::kSetup) return Error("only a placed call that is ringing can be answered");
    ConnectActive(*leg, {});
    return {{"ok", true}};
  }
  if (cmd == "proceed") {  // go on with the call's network script after a "wait" step
    RunScript(leg->id);
    return {{"ok", true}};
  }
  if (cmd == "hangup") {
    // A released call can still be found by its id, so it is refused explicitly.
    if (leg->state == LegState::kReleased) return Error("call already ended");
    NetworkClear(*leg, uint8_t(IntArg(req, "cause", 16, 0, 0x7F)), req.value("info_cause", true));
    return {{"ok", true}};
  }
  if (cmd == "info") {
    Bytes el = HexBytes(req.value("element", std::string()));
    SendInfoInd(*leg, uint16_t(IntArg(req, "number", 0, 0, 0xFFFF)), el);
    return {{"ok", true}};
  }
  if (cmd == "dtmf") {
    std::string digits = req.value("digits", std::string());
    // By default the digits are reported as key presses, which needs an application listening for
    // them. Any other mode plays them as audible tones, and only there do "on_ms", "off_ms" and
    // "level" count.
    if (req.value("mode", std::string("facility")) == "facility") {
      if (!PressKeys(*leg, digits)) return Error("the call does not listen for DTMF");
      return {{"ok", true}};
    }
    Enqueue(*leg, DtmfTones(req, RealArg(req, "level", -10.0, -120.0, 10.0)));
    return {{"ok", true}};
  }
  if (cmd == "play") return ControlPlay(*leg, req);
  if (cmd == "fax_send" || cmd == "fax_fail") return ControlFax(*leg, cmd, req);
  if (cmd == "ncpi") {
    // Only these keys are taken over; a key missing from the request keeps its earlier value.
    for (const char* k : {"connect_b3", "active", "disconnect_b3", "reason_b3", "fax"})
      if (req.contains(k)) leg->ncpi[k] = req[k];
    return {{"ok", true}};
  }
  if (cmd == "notify") {
    // A supplementary-service notification (FACILITY_IND selector 3) on the call.
    App* app = FindApp(leg->owner ? leg->owner : leg->media_app);
    if (!app) return Error("nobody has the call");
    Bytes p = HexBytes(req.value("param", std::string()));
    auto f = uint16_t(IntArg(req, "function", 0x8000, 0, 0xFFFF));
    // Low byte first, as CAPI words are: the default 0x8000 becomes 00 80, followed by the
    // parameter as a struct.
    Bytes param{uint8_t(f), uint8_t(f >> 8)};
    auto s2 = StructOf(p);
    param.insert(param.end(), s2.begin(), s2.end());
    FacilityInd(*app, leg->plci, 3, param);
    return {{"ok", true}};
  }
  if (cmd == "manufacturer_ind") {
    // A vendor indication on the call: {"id":"MORV"|"DIDD", "hex": data}, not answered by the library.
    App* app = FindApp(leg->owner ? leg->owner : leg->media_app);
    if (!app) return Error("nobody has the call");
    Bytes data = HexBytes(req.value("hex", std::string()));
    // Only the exact text "DIDD" selects the first id; any other text gets the second.
    uint32_t id = req.value("id", std::string("MORV")) == "DIDD" ? 0x44444944 : 0x4D4F5256;
    Send(*app, IndBuilder(*app, kManufacturer, leg->plci).D(id).Raw(data).Done());
    return {{"ok", true}};
  }
  if (cmd == "captured") {
    json r = {{"ok", true}, {"bytes", leg->captured.size()}, {"blocks", leg->captured_flags.size()},
              {"flags", leg->captured_flags}, {"heard_inband", leg->heard_inband}, {"dtmf_sent", leg->sent_dtmf},
              {"interconnect_bytes", leg->heard_ic_bytes}, {"heard_interconnect", leg->heard_ic_dtmf},
              {"echo_canceller", leg->echo_canceller}, {"held", leg->held}};
    std::string err;
    // The line bytes are decoded with the call's own law. Both files may be asked for at once; if
    // the raw one fails, the WAV file is already written.
    if (req.contains("path") && !WriteWav(req["path"].get<std::string>(), FromLine(leg->captured, leg->law), err))
      return Error(err);
    // raw_path: the bytes as sent (a received fax document, data)
    if (req.contains("raw_path") && !WriteCaptureFile(req["raw_path"].get<std::string>(), leg->captured, err))
      return Error(err);
    if (req.value("hex", false)) r["hex"] = Hex(leg->captured);
    return r;
  }
  if (cmd == "call") {
    return {{"ok", true}, {"call", leg->id}, {"ctrl", leg->ctrl}, {"plci", leg->plci}, {"incoming", leg->incoming},
            {"state", int(leg->state)}, {"b3", int(leg->b3)}, {"owner", leg->owner}, {"setup", leg->setup},
            {"called", leg->called}, {"calling", leg->calling}, {"peer", leg->peer}};
  }
  // A null result means the command is not one of theirs, so the next handler gets it and the
  // error comes last.
  if (json r = ServicesControl(*leg, cmd, req); !r.is_null()) return r;
  if (json r = DataControl(*leg, cmd, req); !r.is_null()) return r;
  return Error("unknown command \"" + cmd + "\"");
}

// Brings the log and the event list in line with cfg_.settings and returns the reply for "set".
// The ring sizes stay applied even if the log file cannot be opened.
json Exchange::ApplyLogSettings() {
  log_.SetCapacity(cfg_.settings.log_ring);
  events_.SetLimit(cfg_.settings.event_ring);
  // An unchanged path leaves the open stream alone.
  if (cfg_.settings.log_file != log_file_) {
    std::string error;
    bool opened = log_.StreamTo(cfg_.settings.log_file, error);
    // After a failure both the setting and log_file_ are empty, so setting the same path again
    // makes a new attempt.
    log_file_ = opened ? cfg_.settings.log_file : std::string();
    cfg_.settings.log_file = log_file_;
    if (!opened) return Error(error);
  }
  return {{"ok", true}};
}

namespace {

// Count, median, 99th percentile and maximum of a list of times.
json TimeFigures(std::vector<double> ms, const char* count) {
  // Without this, ms.size() - 1 would wrap around and ms.back() would have no element.
  if (ms.empty()) return {{count, 0}, {"median", 0}, {"p99", 0}, {"max", 0}};
  // The list came in by value, so sorting does not disturb the recorded order.
  std::sort(ms.begin(), ms.end());
  // Picks the nearest index: for 10 values the median is 0.5 * 9 + 0.5 = 5, the sixth value, and
  // p99 is 9.41, cut to 9, the last.
  auto at = [&](double p) { return ms[std::min(ms.size() - 1, size_t(p * double(ms.size() - 1) + 0.5))]; };
  return {{count, ms.size()}, {"median", at(0.5)}, {"p99", at(0.99)}, {"max", ms.back()}};
}

}  // namespace

json Exchange::Stats() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  auto ms = [](const timeval& t) { return int64_t(t.tv_sec) * 1000 + t.tv_usec / 1000; };
  long pages = 0, resident = 0;
  if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
    // The second field of statm is the resident size in pages, so 500 pages of 4096 bytes give
    // 2000 kB. If the file cannot be read, 0 is reported.
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return {{"ok", true},
          {"late_blocks", late_blocks_},
          {"paced_blocks", paced_blocks_},
          {"cpu_ms", ms(ru.ru_utime) + ms(ru.ru_stime)},
          {"rss_kb", resident * (sysconf(_SC_PAGESIZE) / 1024)},
          {"late_at_start", late_at_start_},
          {"late_gap_ms", TimeFigures(late_gap_ms_, "blocks")},
          {"first_block_ms", TimeFigures(first_block_ms_, "calls")},
          {"log_entries", log_.Size()},
          {"log_ring", log_.Capacity()},
          {"events", events_.size()},
          {"legs", legs_.size()}};
}

}  // namespace sim
