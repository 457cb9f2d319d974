// The control socket: one JSON object per line in each direction. Test clients and tavrix-phone
// play the remote parties through it and read the message log.
#include <fmt/format.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>

#include "../common/SimWire.h"
#include "Exchange.h"

namespace sim {

namespace {

json Error(const std::string& text) { return {{"ok", false}, {"error", text}}; }

bool Matches(const json& ev, const json& req) {
  if (req.contains("type")) {
    const json& t = req["type"];
    bool any = false;
    if (t.is_array()) {
      for (auto& x : t) any = any || x == ev["type"];
    } else {
      any = t == ev["type"];
    }
    if (!any) return false;
  }
  if (req.contains("call") && (!ev.contains("call") || ev["call"] != req["call"])) return false;
  return true;
}

}  // namespace

void Exchange::Reply(Control& c, const json& j) {
  std::string line = j.dump() + "\n";
  if (stuck_.count(c.fd)) return;
  if (!simwire::WriteAll(c.fd, line.data(), line.size())) stuck_.insert(c.fd);
}

void Exchange::ReadControl(Control& c) {
  char buf[65536];
  ssize_t n = ::recv(c.fd, buf, sizeof buf, MSG_DONTWAIT);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
  if (n <= 0) {
    int fd = c.fd;
    ::close(fd);
    controls_.erase(fd);
    return;
  }
  c.inbuf.append(buf, size_t(n));
  if (c.inbuf.size() > (1u << 20)) c.inbuf.clear();
  size_t pos;
  while (!c.waiting && (pos = c.inbuf.find('\n')) != std::string::npos) {
    std::string line = c.inbuf.substr(0, pos);
    c.inbuf.erase(0, pos + 1);
    if (line.empty()) continue;
    json reply;
    try {
      reply = HandleControl(c, json::parse(line));
    } catch (const std::exception& e) {
      reply = Error(e.what());
    }
    if (!reply.is_null()) Reply(c, reply);
    if (!running_) return;
  }
}

void Exchange::Emit(json ev) {
  ev["seq"] = ++event_seq_;
  ev["t_ms"] = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start_).count();
  events_.push_back(std::move(ev));
  if (events_.size() > 200000) events_.erase(events_.begin(), events_.begin() + 50000);
}

bool Exchange::TryFinishWait(Control& c) {
  const json& req = *c.waiting;
  for (auto& ev : events_) {
    uint64_t seq = ev["seq"].get<uint64_t>();
    if (c.consumed.count(seq) || !Matches(ev, req)) continue;
    c.consumed.insert(seq);
    c.waiting.reset();
    Reply(c, {{"ok", true}, {"event", ev}});
    return true;
  }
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
  std::vector<Control*> finished;
  for (auto& [_, c] : controls_)
    if (c->waiting && TryFinishWait(*c)) finished.push_back(c.get());
  // A control client may have sent further lines while it waited.
  for (Control* c : finished)
    if (!c->inbuf.empty()) {
      std::string rest;
      rest.swap(c->inbuf);
      size_t pos;
      while (!c->waiting && (pos = rest.find('\n')) != std::string::npos) {
        std::string line = rest.substr(0, pos);
        rest.erase(0, pos + 1);
        if (line.empty()) continue;
        json reply;
        try {
          reply = HandleControl(*c, json::parse(line));
        } catch (const std::exception& e) {
          reply = Error(e.what());
        }
        if (!reply.is_null()) Reply(*c, reply);
      }
      c->inbuf = rest + c->inbuf;
    }
}

json Exchange::ControlPlay(Leg& leg, const json& req) {
  std::string kind = req.value("kind", std::string("silence"));
  int ms = req.value("ms", 1000);
  double level = req.value("level", -10.0);
  std::vector<int16_t> pcm;
  if (kind == "silence") pcm = GenSilence(ms);
  else if (kind == "sine") pcm = GenSine(req.value("hz", 1000.0), ms, level);
  else if (kind == "noise") pcm = GenNoise(ms, level, req.value("seed", 1));
  else if (kind == "dtmf") pcm = GenDtmf(req.value("digits", std::string()), req.value("on_ms", 90), req.value("off_ms", 90), level);
  else if (kind == "cng") pcm = GenFaxTone(false, req.value("ms", 500));
  else if (kind == "ced") pcm = GenFaxTone(true, req.value("ms", 3000));
  else if (kind == "wave") {
    std::string err;
    pcm = ReadWav(req.value("path", std::string()), err);
    if (!err.empty()) return Error(err);
  } else if (kind == "file") {
    // A file's bytes as they stand: the document of a fax (SFF) or data call, no G.711 coding.
    std::ifstream f(req.value("path", std::string()), std::ios::binary);
    if (!f) return Error("cannot open " + req.value("path", std::string()));
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), {});
    leg.play.insert(leg.play.end(), bytes.begin(), bytes.end());
    leg.play_pending_done = true;
    Pump(leg);
    return {{"ok", true}, {"bytes", bytes.size()}};
  } else if (kind == "line") {
    // Raw line bytes (hex) exactly as they go on the B channel.
    std::string h = req.value("hex", std::string());
    for (size_t i = 0; i + 1 < h.size(); i += 2) leg.play.push_back(uint8_t(std::stoul(h.substr(i, 2), nullptr, 16)));
    leg.play_pending_done = true;
    Pump(leg);
    return {{"ok", true}, {"samples", h.size() / 2}};
  } else {
    return Error("unknown play kind \"" + kind + "\"");
  }
  Enqueue(leg, pcm);
  return {{"ok", true}, {"samples", pcm.size()}};
}

json Exchange::HandleControl(Control& c, const json& req) {
  std::string cmd = req.value("cmd", std::string());
  auto leg_of = [&]() -> Leg* { return req.contains("call") ? LegById(req["call"].get<int>()) : nullptr; };
  if (cmd == "ping") return {{"ok", true}};
  if (cmd == "shutdown") {
    running_ = false;
    return {{"ok", true}};
  }
  if (cmd == "offer") return OfferCall(req);
  if (cmd == "wait") {
    c.waiting = req;
    c.wait_deadline = Clock::now() + std::chrono::milliseconds(req.value("timeout_ms", 10000));
    TryFinishWait(c);
    return nullptr;
  }
  if (cmd == "events") {
    json out = json::array();
    uint64_t since = req.value("since", uint64_t(0));
    for (auto& ev : events_)
      if (ev["seq"].get<uint64_t>() > since && Matches(ev, req)) out.push_back(ev);
    return {{"ok", true}, {"events", out}};
  }
  if (cmd == "log") {
    json out = json::array();
    uint64_t since = req.value("since", uint64_t(0));
    std::string only = req.value("only", std::string());
    for (auto& e : log_) {
      if (e["seq"].get<uint64_t>() <= since) continue;
      if (!only.empty() && e.value("cmd", std::string()).rfind(only, 0) != 0) continue;
      if (req.contains("appl") && e["appl"] != req["appl"]) continue;
      out.push_back(e);
    }
    return {{"ok", true}, {"entries", out}, {"last", log_seq_}};
  }
  if (cmd == "pending") {
    json out = json::array();
    for (auto& [appl, app] : apps_)
      for (auto& [num, p] : app->pending)
        if (!p.optional) out.push_back({{"appl", appl}, {"msgnum", num}, {"cmd", CommandName(p.cmd, kInd)}, {"addr", p.addr}});
    return {{"ok", true}, {"pending", out}};
  }
  if (cmd == "route") {
    if (!req.contains("steps") || !req["steps"].is_array()) return Error("route needs \"steps\"");
    if (req.contains("number")) routes_[req["number"].get<std::string>()] = req["steps"];
    else default_route_ = req["steps"];
    return {{"ok", true}};
  }
  if (cmd == "set") {
    json s = req;
    s.erase("cmd");
    ApplySettings(cfg_.settings, s);
    return {{"ok", true}};
  }
  if (cmd == "conf_fault") {
    std::string name = req.value("command", std::string());
    bool known = false;
    for (int cmd = 0; cmd < 256 && !known; ++cmd) known = KnownCommand(uint8_t(cmd), kConf) && CommandName(uint8_t(cmd), kConf) == name + "_CONF";
    if (!known) return Error("conf_fault needs \"command\", a request name without _REQ (\"CONNECT_B3\")");
    if (req.value("clear", false)) conf_faults_.erase(name);
    else conf_faults_[name] = req;
    return {{"ok", true}};
  }
  if (cmd == "facility_script") {
    // The network's answer to FACILITY_REQ selector/function: {info, reason, ind_reason, order,
    // connect_b3, dtmf_info, param}; "clear": true removes it.
    std::string key = fmt::format("{}/{}", req.value("selector", 0), req.value("function", 0));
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
    App* app = FindApp(uint16_t(req.value("appl", 0)));
    if (!app) return Error("no such application");
    Bytes raw;
    std::string h = req.value("hex", std::string());
    for (size_t i = 0; i + 1 < h.size(); i += 2) raw.push_back(uint8_t(std::stoul(h.substr(i, 2), nullptr, 16)));
    if (raw.size() < 8) return Error("a message has at least 8 bytes");
    Send(*app, raw);
    return {{"ok", true}};
  }
  if (cmd == "wait_error") {
    App* app = FindApp(uint16_t(req.value("appl", 0)));
    if (!app) return Error("no such application");
    Bytes p;
    simwire::PutU32(p, req.value("code", 0x1108u));
    simwire::SendFrame(app->fd, simwire::kWaitError, p);
    return {{"ok", true}};
  }
  if (cmd == "apps") {
    json out = json::array();
    for (auto& [appl, app] : apps_)
      out.push_back({{"appl", appl}, {"maxLogicalConnection", app->max_logical},
                     {"maxBDataBlocks", app->max_blocks}, {"maxBDataLen", app->max_len}});
    return {{"ok", true}, {"apps", out}};
  }
  if (cmd == "calls") {
    json out = json::array();
    for (auto& [id, leg] : legs_)
      out.push_back({{"call", id}, {"ctrl", leg->ctrl}, {"plci", leg->plci}, {"incoming", leg->incoming},
                     {"state", int(leg->state)}, {"b3", int(leg->b3)}, {"owner", leg->owner}, {"peer", leg->peer}});
    return {{"ok", true}, {"calls", out}};
  }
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
    if (leg->state == LegState::kReleased) return Error("call already ended");
    NetworkClear(*leg, uint8_t(req.value("cause", 16)), req.value("info_cause", true));
    return {{"ok", true}};
  }
  if (cmd == "info") {
    std::string h = req.value("element", std::string());
    Bytes el;
    for (size_t i = 0; i + 1 < h.size(); i += 2) el.push_back(uint8_t(std::stoul(h.substr(i, 2), nullptr, 16)));
    SendInfoInd(*leg, uint16_t(req.value("number", 0)), el);
    return {{"ok", true}};
  }
  if (cmd == "dtmf") {
    std::string digits = req.value("digits", std::string());
    if (req.value("mode", std::string("facility")) == "facility") {
      if (!PressKeys(*leg, digits)) return Error("the call does not listen for DTMF");
      return {{"ok", true}};
    }
    Enqueue(*leg, GenDtmf(digits, req.value("on_ms", 90), req.value("off_ms", 90), req.value("level", -10.0)));
    return {{"ok", true}};
  }
  if (cmd == "play") return ControlPlay(*leg, req);
  if (cmd == "ncpi") {
    for (const char* k : {"connect_b3", "active", "disconnect_b3", "reason_b3", "fax"})
      if (req.contains(k)) leg->ncpi[k] = req[k];
    return {{"ok", true}};
  }
  if (cmd == "notify") {
    // A supplementary-service notification (FACILITY_IND selector 3) on the call.
    App* app = FindApp(leg->owner ? leg->owner : leg->media_app);
    if (!app) return Error("nobody has the call");
    Bytes p;
    std::string h = req.value("param", std::string());
    for (size_t i = 0; i + 1 < h.size(); i += 2) p.push_back(uint8_t(std::stoul(h.substr(i, 2), nullptr, 16)));
    uint16_t f = uint16_t(req.value("function", 0x8000));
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
    Bytes data;
    std::string h = req.value("hex", std::string());
    for (size_t i = 0; i + 1 < h.size(); i += 2) data.push_back(uint8_t(std::stoul(h.substr(i, 2), nullptr, 16)));
    uint32_t id = req.value("id", std::string("MORV")) == "DIDD" ? 0x44444944 : 0x4D4F5256;
    Send(*app, IndBuilder(*app, kManufacturer, leg->plci).D(id).Raw(data).Done());
    return {{"ok", true}};
  }
  if (cmd == "captured") {
    json r = {{"ok", true}, {"bytes", leg->captured.size()}, {"blocks", leg->captured_flags.size()},
              {"flags", leg->captured_flags}, {"heard_inband", leg->heard_inband}, {"dtmf_sent", leg->sent_dtmf},
              {"interconnect_bytes", leg->heard_ic.size()}, {"heard_interconnect", leg->heard_ic_dtmf},
              {"echo_canceller", leg->echo_canceller}, {"held", leg->held}};
    if (req.contains("path")) {
      if (!WriteWav(req["path"].get<std::string>(), FromLine(leg->captured, leg->law))) return Error("cannot write wave file");
    }
    if (req.contains("raw_path")) {  // the bytes as sent (a received fax document, data)
      std::ofstream f(req["raw_path"].get<std::string>(), std::ios::binary);
      f.write(reinterpret_cast<const char*>(leg->captured.data()), std::streamsize(leg->captured.size()));
      if (!f) return Error("cannot write " + req["raw_path"].get<std::string>());
    }
    if (req.value("hex", false)) r["hex"] = Hex(leg->captured);
    return r;
  }
  if (cmd == "call") {
    return {{"ok", true}, {"call", leg->id}, {"ctrl", leg->ctrl}, {"plci", leg->plci}, {"incoming", leg->incoming},
            {"state", int(leg->state)}, {"b3", int(leg->b3)}, {"owner", leg->owner}, {"setup", leg->setup},
            {"called", leg->called}, {"calling", leg->calling}, {"peer", leg->peer}};
  }
  return Error("unknown command \"" + cmd + "\"");
}

}  // namespace sim
