// B-channel data of the simulated network and the facilities on a call (DTMF, capability probes).
#include <fmt/format.h>

#include "Exchange.h"

namespace sim {

void Exchange::Enqueue(Leg& leg, const std::vector<int16_t>& pcm) {
  auto line = ToLine(pcm, leg.law);
  leg.play.insert(leg.play.end(), line.begin(), line.end());
  leg.play_pending_done = true;
  Pump(leg);
}

void Exchange::SendBlock(Leg& leg, App& app) {
  size_t n = std::min<size_t>(size_t(cfg_.settings.block_size), std::max<uint32_t>(app.max_len, 1));
  Bytes data;
  if (leg.play.empty()) {
    data.assign(n, SilenceByte(leg.law));
  } else {
    n = std::min(n, leg.play.size());
    data.assign(leg.play.begin(), leg.play.begin() + long(n));
    leg.play.erase(leg.play.begin(), leg.play.begin() + long(n));
  }
  Interconnected(leg, data);
  uint16_t handle = leg.next_handle++;
  leg.in_handles.insert(handle);
  ++leg.in_outstanding;
  Bytes msg = IndBuilder(app, kDataB3, leg.plci | 0x10000).D(0).W(uint16_t(data.size())).W(handle).W(0).Q(0).Done();
  SendInd(app, msg, data);
  if (leg.play.empty() && leg.play_pending_done) {
    leg.play_pending_done = false;
    Emit({{"type", "play_done"}, {"call", leg.id}});
  }
}

void Exchange::Pump(Leg& leg) {
  if (leg.b3 != B3State::kActive) {
    // Without a B3 connection (a held call in a conference) the remote party is still heard
    // by the calls joined to it: at once, or at 8000 bytes/s in realtime pacing.
    bool joined = std::any_of(links_.begin(), links_.end(), [&](const Interconnect& l) { return l.a == leg.id || l.b == leg.id; });
    if (joined && !leg.play.empty()) {
      if (cfg_.settings.pacing != "fast") {
        if (!leg.ic_ticking) {
          leg.ic_ticking = true;
          int id = leg.id;
          After(cfg_.settings.block_size / 8, [this, id] { IcTick(id); });
        }
        return;
      }
      Interconnected(leg, Bytes(leg.play.begin(), leg.play.end()));
      leg.play.clear();
    }
    return;
  }
  if (cfg_.settings.pacing != "fast") return;
  App* app = FindApp(leg.media_app);
  if (!app) return;
  while (!leg.play.empty() && leg.in_outstanding < app->Window()) SendBlock(leg, *app);
}

void Exchange::Tick(int leg_id) {
  Leg* leg = LegById(leg_id);
  if (!leg || !leg->ticking || leg->b3 != B3State::kActive) {
    if (leg) leg->ticking = false;
    return;
  }
  // A fax connection carries only the document: no filler while the sender has nothing.
  if (App* app = FindApp(leg->media_app))
    if (leg->in_outstanding < app->Window() && !(leg->fax.t30 && leg->play.empty()) && !SmsLeg(*leg) &&
        !DataLeg(*leg))
      SendBlock(*leg, *app);
  After(cfg_.settings.block_size / 8, [this, leg_id] { Tick(leg_id); });
}

void Exchange::OnDataB3Req(App& app, const Message& m) {
  uint16_t handle = uint16_t(m.Num("DataHandle"));
  auto conf = [&](uint16_t info) {
    SendConf(app, Builder(app.appl, kDataB3, kConf, m.msgnum, m.addr).W(handle).W(info).Done());
  };
  Leg* leg = LegByAddr(m.addr);
  if (!leg || leg->media_app != app.appl || m.addr != (leg->plci | 0x10000) || leg->b3 != B3State::kActive)
    return conf(0x2002);
  uint16_t len = uint16_t(m.Num("DataLength"));
  if (len > app.max_len) return conf(0x300C);
  if (m.data.size() != len) return conf(0x2007);
  if (leg->out_unconfirmed >= app.Window())
    Violation(app.appl, fmt::format("DATA_B3_REQ beyond the window of {} blocks", app.Window()));
  if (SmsLeg(*leg)) {
    conf(0);
    DataReceive(*leg, m.data, uint16_t(m.Num("Flags")));
    return SmsReceive(*leg, m.data);
  }
  if (DataLeg(*leg)) {
    conf(0);
    return DataReceive(*leg, m.data, uint16_t(m.Num("Flags")));
  }
  if (!leg->first_block && leg->offered_at != Clock::time_point{}) {
    first_block_ms_.push_back(std::chrono::duration<double, std::milli>(Clock::now() - leg->offered_at).count());
    Emit({{"type", "first_block"}, {"call", leg->id}});
  }
  leg->first_block = true;
  MixInto(*leg, leg->sys_pos, m.data, leg->law);
  leg->captured_flags.push_back(uint16_t(m.Num("Flags")));
  for (char d : leg->detector.Feed(FromLine(m.data, leg->law))) {
    leg->heard_inband += d;
    Emit({{"type", "tone"}, {"call", leg->id}, {"digit", std::string(1, d)}});
  }
  if (Leg* peer = LegById(leg->peer)) {
    peer->play.insert(peer->play.end(), m.data.begin(), m.data.end());
    Pump(*peer);
  }
  if (cfg_.settings.pacing == "fast") return conf(0);
  ++leg->out_unconfirmed;
  auto now = Clock::now();
  // The remote party heard a gap when the channel ran dry before this block came. A gap of a
  // second or more is a pause between announcements rather than a late block.
  ++paced_blocks_;
  if (leg->conf_free != Clock::time_point{} && now > leg->conf_free && now - leg->conf_free < std::chrono::seconds(1)) {
    ++late_blocks_;
    late_gap_ms_.push_back(std::chrono::duration<double, std::milli>(now - leg->conf_free).count());
    // A sender fills its blocks to its maximum length until the wave ends: after a shorter
    // block this one starts the next announcement.
    if (leg->last_block_len < app.max_len) ++late_at_start_;
  }
  leg->last_block_len = len;
  // The controller takes a block into its transmitter when the one before has gone out, and
  // confirms it then, as a card frees the application's buffer once it holds the data: the
  // confirmation of an announcement's last block leaves that block's length to start the next
  // one without a gap, as on a real line.
  const Clock::time_point taken = std::max(now, leg->conf_free);
  leg->conf_free = taken + std::chrono::microseconds(125 * len);
  Bytes msg = Builder(app.appl, kDataB3, kConf, m.msgnum, m.addr).W(handle).W(0).Done();
  uint16_t appl = app.appl;
  int id = leg->id;
  timers_.emplace(taken, [this, appl, id, msg] {
    if (Leg* l = LegById(id)) --l->out_unconfirmed;
    if (App* a = FindApp(appl)) SendConf(*a, msg);
  });
  // The channel runs dry at the end of this block unless a later one came: once it has been dry
  // for quiet_ms the remote party may take the announcement as ended.
  if (cfg_.settings.quiet_ms > 0) {
    const Clock::time_point end = leg->conf_free;
    timers_.emplace(end + std::chrono::milliseconds(cfg_.settings.quiet_ms), [this, id, end] {
      if (Leg* q = LegById(id); q && q->conf_free == end && q->b3 == B3State::kActive)
        Emit({{"type", "quiet"}, {"call", id}});
    });
  }
}

void Exchange::OnDataB3Resp(App& app, const Message& m) {
  Leg* leg = LegByAddr(m.addr);
  if (!leg || leg->media_app != app.appl) return;
  uint16_t handle = uint16_t(m.Num("DataHandle"));
  if (!leg->in_handles.erase(handle)) {
    Violation(app.appl, fmt::format("DATA_B3_RESP for data handle {} that is not outstanding", handle));
    return;
  }
  --leg->in_outstanding;
  Pump(*leg);
  DataPump(*leg);
  FaxCheckDrained(*leg);
}

bool Exchange::PressKeys(Leg& leg, const std::string& digits) {
  App* app = FindApp(leg.media_app ? leg.media_app : leg.owner);
  if (!app || !leg.dtmf_listen) return false;
  uint32_t addr = leg.b3 == B3State::kActive ? (leg.plci | 0x10000) : leg.plci;
  for (char d : digits)
    SendInd(*app, IndBuilder(*app, kFacility, addr).W(1).S(Bytes{uint8_t(d)}).Done());
  return true;
}

void Exchange::OnFacilityReq(App& app, const Message& m) {
  uint16_t selector = uint16_t(m.Num("FacilitySelector"));
  Bytes param = m.Struct("FacilityRequestParameter");
  int ctrl = int(m.addr & 0x7F);
  if (ctrl < 1 || ctrl > int(cfg_.controllers.size())) return FacilityConf(app, m, 0x2002, {});
  const ControllerConfig& cc = cfg_.controllers[ctrl - 1];
  uint16_t function = param.size() >= 2 ? uint16_t(param[0] | (param[1] << 8)) : 0xFFFF;
  Bytes args;
  {
    std::vector<Bytes> s;
    if (param.size() > 2) ParseStructs(Bytes(param.begin() + 2, param.end()), 1, s);
    if (!s.empty()) args = s[0];
  }
  switch (selector) {
    case 1:
      if (!(cc.global_options & kOptDtmf)) return FacilityConf(app, m, 0x300B, {});
      break;
    case 3:
      if (!(cc.global_options & kOptSupplementary)) return FacilityConf(app, m, 0x300B, {});
      return OnSupplementary(app, m, function, args);
    case 5:
      if (!(cc.global_options & kOptLineInterconnect)) return FacilityConf(app, m, 0x300B, {});
      return OnInterconnect(app, m, function, args);
    case 8:
      if (!(cc.global_options & kOptEchoCancel)) return FacilityConf(app, m, 0x300B, {});
      return OnEchoCancel(app, m, function);
    default:
      return FacilityConf(app, m, 0x300B, {});  // facility not supported
  }
  Leg* leg = LegByAddr(m.addr);
  if (!leg || !leg->holders.count(app.appl)) return FacilityConf(app, m, 0x2002, {});
  auto word = [](uint16_t v) { return Bytes{uint8_t(v), uint8_t(v >> 8)}; };
  json script = FacilityScript(1, function);
  if (!script.is_null()) {
    Bytes p;
    std::string h = script.value("param", std::string());
    for (size_t i = 0; i + 1 < h.size(); i += 2) p.push_back(uint8_t(std::stoul(h.substr(i, 2), nullptr, 16)));
    if (!script.contains("param")) p = word(script.value("dtmf_info", uint16_t(0)));
    return FacilityConf(app, m, script.value("info", uint16_t(0)), p);
  }
  if (function == 1 || function == 2) {
    leg->dtmf_listen = function == 1;
    return FacilityConf(app, m, 0, word(0));
  }
  if (function == 250 || function == 251) return FacilityConf(app, m, 0, word(0));
  if (function == 3) {
    // Tone and gap durations, then the digits.
    std::vector<Bytes> s;
    ParseStructs(param.size() >= 6 ? Bytes(param.begin() + 6, param.end()) : Bytes{}, 1, s);
    std::string digits(s[0].begin(), s[0].end());
    FacilityConf(app, m, 0, word(0));
    leg->sent_dtmf += digits;
    Emit({{"type", "dtmf_sent"}, {"call", leg->id}, {"digits", digits}});
    if (Leg* peer = LegById(leg->peer))
      if (!PressKeys(*peer, digits)) Enqueue(*peer, GenDtmf(digits, 80, 80, -10));
    return;
  }
  FacilityConf(app, m, 0, word(2));  // unknown DTMF request
}

}  // namespace sim
