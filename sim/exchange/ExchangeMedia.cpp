// B-channel data of the simulated network and the facilities on a call (DTMF, capability probes).
#include <fmt/format.h>

#include "Exchange.h"

namespace sim {

namespace {
constexpr uint32_t kMorv = 0x56524F4D;  // "MORV"
}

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
  if (cfg_.settings.pacing != "fast" || leg.b3 != B3State::kActive) return;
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
  if (App* app = FindApp(leg->media_app))
    if (leg->in_outstanding < app->Window()) SendBlock(*leg, *app);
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
  leg->captured.insert(leg->captured.end(), m.data.begin(), m.data.end());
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
  leg->conf_free = std::max(now, leg->conf_free) + std::chrono::microseconds(125 * len);
  Bytes msg = Builder(app.appl, kDataB3, kConf, m.msgnum, m.addr).W(handle).W(0).Done();
  uint16_t appl = app.appl;
  int id = leg->id;
  timers_.emplace(leg->conf_free, [this, appl, id, msg] {
    if (Leg* l = LegById(id)) --l->out_unconfirmed;
    if (App* a = FindApp(appl)) SendConf(*a, msg);
  });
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
  auto conf = [&](uint16_t info, const Bytes& content) {
    SendConf(app, Builder(app.appl, kFacility, kConf, m.msgnum, m.addr).W(info).W(selector).S(content).Done());
  };
  if (ctrl < 1 || ctrl > int(cfg_.controllers.size())) return conf(0x2002, {});
  const ControllerConfig& cc = cfg_.controllers[ctrl - 1];
  uint16_t function = param.size() >= 2 ? uint16_t(param[0] | (param[1] << 8)) : 0xFFFF;
  auto word = [](uint16_t v) { return Bytes{uint8_t(v), uint8_t(v >> 8)}; };
  auto dword = [](uint32_t v) { return Bytes{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; };
  auto cat = [](std::initializer_list<Bytes> parts) {
    Bytes out;
    for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  if (selector == 1) {
    if (!(cc.global_options & kOptDtmf)) return conf(0x300B, {});
    Leg* leg = LegByAddr(m.addr);
    if (!leg || !leg->holders.count(app.appl)) return conf(0x2002, {});
    if (function == 1 || function == 2) {
      leg->dtmf_listen = function == 1;
      return conf(0, word(0));
    }
    if (function == 3) {
      std::vector<Bytes> s;
      Bytes rest = param.size() >= 6 ? Bytes(param.begin() + 6, param.end()) : Bytes{};
      ParseStructs(rest, 1, s);
      std::string digits(s[0].begin(), s[0].end());
      conf(0, word(0));
      leg->sent_dtmf += digits;
      Emit({{"type", "dtmf_sent"}, {"call", leg->id}, {"digits", digits}});
      if (Leg* peer = LegById(leg->peer)) {
        if (!PressKeys(*peer, digits)) Enqueue(*peer, GenDtmf(digits, 80, 80, -10));
      }
      return;
    }
    return conf(0, word(2));  // unknown DTMF request
  }
  if (selector == 3 && (cc.global_options & kOptSupplementary)) {
    if (function == 0) return conf(0, cat({word(0), StructOf(cat({word(0), dword(cc.supplementary_services)}))}));
    if (function == 1) return conf(0, cat({word(1), StructOf(word(0))}));
    return conf(0x300B, {});
  }
  if (selector == 5 && (cc.global_options & kOptLineInterconnect)) {
    if (function == 0)
      return conf(0, cat({word(0), StructOf(cat({word(0), dword(cc.interconnect_services), dword(uint32_t(cc.b_channels)),
                                                 dword(uint32_t(cc.b_channels))}))}));
    return conf(0x300B, {});
  }
  conf(0x300B, {});  // facility not supported
}

void Exchange::OnManufacturerReq(App& app, const Message& m) {
  int ctrl = int(m.addr & 0x7F);
  uint32_t id = uint32_t(m.Num("ManuID"));
  Bytes data = m.Struct("ManuData");
  Builder b(app.appl, kManufacturer, kConf, m.msgnum, m.addr);
  b.D(id);
  bool known = ctrl >= 1 && ctrl <= int(cfg_.controllers.size());
  std::string maker = known ? cfg_.controllers[ctrl - 1].manufacturer : cfg_.controllers.front().manufacturer;
  bool morvane = maker.find("MORVANE") != std::string::npos;
  if (id == kMorv && morvane && data.size() >= 4 && data[0] == 3 && data[2] == 0) {
    // Sound-port query: result 0, class 3, function 0, then the input and output port lists.
    b.W(0).W(3).W(0).S({}).S({});
  } else {
    b.Raw(data.size() >= 4 ? Bytes(data.begin(), data.begin() + 4) : data).W(0x300B);
  }
  SendConf(app, b.Done());
}

}  // namespace sim
