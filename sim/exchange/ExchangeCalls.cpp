// Call control of the simulated network: listening, offered and placed calls, B3 set-up and clearing.
#include <fmt/format.h>

#include <climits>

#include "ControlJson.h"
#include "Exchange.h"

namespace sim {

namespace {

Bytes FromHex(const std::string& h) { return HexBytes(h); }

// A subaddress given as text is an NSAP subaddress (type 0x80, authority 0x50).
Bytes Subaddress(const json& req, const char* key) {
  // Without the key the result is empty, while "12" becomes 80 50 31 32. A key that is present
  // with empty text still yields the two leading octets.
  if (!req.contains(key)) return {};
  Bytes b{0x80, 0x50};
  auto t = req[key].get<std::string>();
  b.insert(b.end(), t.begin(), t.end());
  return b;
}

// The number digits of a calling/connected party number: octet 3a follows when bit 7 of octet 3 is 0.
std::string PartyDigits(const Bytes& n) {
  // The empty check must come first because n[0] is read next. A first octet of 0x21 has bit 7
  // clear, so two octets are skipped; with 0x81 only one is.
  if (n.empty()) return {};
  return Digits(n, (n[0] & 0x80) ? 1 : 2);
}

uint8_t RejectCause(uint16_t reject) {
  // A reject value in this range already carries a network cause in its low seven bits: 0x3491
  // gives 0x11, cause 17. Other values go through the table, and unlisted ones end as 16.
  if (reject >= 0x3400 && reject <= 0x34FF) return uint8_t(reject & 0x7F);
  switch (reject) {
    case 2: return 16;
    case 3: return 17;
    case 4: return 44;
    case 5: return 29;
    case 6: return 6;
    case 7: return 88;
    case 8: return 27;
    default: return 16;
  }
}

// Which bit of a listener's info mask admits an INFO_IND of this number.
uint32_t InfoMaskBit(uint16_t number) {
  // The result is a bit position, not a mask; SendInfoInd shifts 1 by it. 0x8001 gives 4, so a
  // listener needs 0x10 in its info mask to see it.
  if (number & 0x8000) return 4;  // message types
  switch (number) {
    case 0x0008: return 0;
    case 0x0029: return 1;
    case 0x0028: return 2;
    case 0x007E: return 3;
    case 0x001E: return 4;
    case 0x001C: case 0x0027: return 5;
    case 0x4000: case 0x4001: case 0x4002: return 6;
    case 0x0070: case 0x002C: return 7;
    case 0x0018: return 8;
    case 0x0074: case 0x0076: return 10;
    case 0x00A1: return 12;
    default: return 4;
  }
}

}  // namespace

// Returns 0 both when no fault is configured for the command and when its entry has no "info", so
// callers can test the result against zero.
uint16_t Exchange::FaultInfo(const std::string& cmd) const {
  auto it = conf_faults_.find(cmd);
  if (it == conf_faults_.end()) return 0;
  return it->second.value("info", uint16_t(0));
}

Leg* Exchange::LegById(int id) {
  auto it = legs_.find(id);
  return it == legs_.end() ? nullptr : it->second.get();
}

Leg* Exchange::LegByAddr(uint32_t addr) {
  // Masking to the low 16 bits lets a B3 address find its call as well: 0x10101 and 0x0101 reach
  // the same leg. Callers that need the exact B3 address must compare it themselves.
  auto it = leg_by_plci_.find(addr & 0xFFFF);
  return it == leg_by_plci_.end() ? nullptr : LegById(it->second);
}

// A leg that is still clearing occupies a channel. One that is released but waits for an
// application's DISCONNECT_RESP does not.
int Exchange::BusyChannels(int ctrl) const {
  int n = 0;
  for (auto& [_, leg] : legs_)
    if (leg->ctrl == ctrl && leg->state != LegState::kReleased) ++n;
  return n;
}

uint32_t Exchange::NewPlci(int ctrl) {
  for (int tries = 0; tries < 255; ++tries) {
    uint8_t& n = next_plci_[ctrl];
    // The counter runs 1 to 255 and wraps back to 1, so the number part is not 0. It continues
    // from the last value, which delays reuse of a freed address. Controller 1 with number 2 gives
    // 0x0201.
    n = uint8_t(n % 255 + 1);
    uint32_t plci = uint32_t(ctrl) | (uint32_t(n) << 8);
    if (!leg_by_plci_.count(plci)) return plci;
  }
  // Reached when the 255 addresses of this controller are all taken.
  return 0;
}

Leg& Exchange::NewLeg(int ctrl, bool incoming) {
  auto leg = std::make_unique<Leg>();
  leg->id = next_leg_++;
  leg->ctrl = ctrl;
  leg->incoming = incoming;
  leg->plci = NewPlci(ctrl);
  leg_by_plci_[leg->plci] = leg->id;
  // The reference is taken before the pointer moves into the map. It stays valid because the Leg
  // itself does not move, until MaybeFreeLeg erases it.
  Leg& ref = *leg;
  legs_[leg->id] = std::move(leg);
  return ref;
}

void Exchange::MaybeFreeLeg(Leg& leg) {
  // A leg goes away only when it is released and no application holds it. Callers must not touch
  // their reference after this call, since it may have been destroyed.
  if (!leg.holders.empty() || leg.state != LegState::kReleased) return;
  // The partner's back link is cleared so that it does not look up an id that is gone.
  if (Leg* p = LegById(leg.peer)) p->peer = 0;
  std::erase_if(links_, [&](const Interconnect& l) { return l.a == leg.id || l.b == leg.id; });
  leg_by_plci_.erase(leg.plci);
  legs_.erase(leg.id);
}

void Exchange::EndForRemote(Leg& leg, uint8_t cause, const std::string& by) {
  leg.state = LegState::kReleased;
  // A nonzero remote_cause marks the end as already reported. The first cause is kept and one
  // event goes out, even when both sides clear at once. The state is set to released either way.
  if (leg.remote_cause != 0) return;
  leg.remote_cause = cause;
  Emit({{"type", "disconnected"}, {"call", leg.id}, {"cause", cause}, {"by", by}});
}

json Exchange::OfferCall(const json& req) {
  int ctrl = int(IntArg(req, "ctrl", 1, INT32_MIN, INT32_MAX));
  if (ctrl < 1 || ctrl > int(cfg_.controllers.size())) return {{"ok", false}, {"error", "no such controller"}};
  // The new leg does not exist yet, so equality already means full. OnConnectReq checks after
  // creating its leg and therefore uses > instead.
  if (BusyChannels(ctrl) >= cfg_.controllers[ctrl - 1].b_channels)
    return {{"ok", false}, {"error", "no circuit"}, {"cause", 0x22}};
  auto cip = uint16_t(IntArg(req, "cip", 16, 0, 0xFFFF));
  Law law = req.value("law", std::string("alaw")) == "ulaw" ? Law::kUlaw : Law::kAlaw;
  uint8_t law_octet = law == Law::kAlaw ? 0xA3 : 0xA2;
  Bytes bc;
  // An explicit "bc" wins over the one derived from the CIP value. CIP 2 gets only two octets, so
  // it carries no law octet.
  if (req.contains("bc")) bc = FromHex(req["bc"].get<std::string>());
  else if (cip == 2) bc = {0x88, 0x90};
  else if (cip == 4 || cip == 17) bc = {0x90, 0x90, law_octet};
  else bc = {0x80, 0x90, law_octet};
  // The third octet of the bearer capability overrides the "law" argument, so the leg's law
  // matches what the applications are told.
  if (bc.size() > 2) law = LawFromOctet(bc[2], law);
  std::string called = req.value("called", std::string());
  std::string calling = req.value("calling", std::string());
  Bytes called_n{uint8_t(IntArg(req, "called_type", 0x81, 0, 0xFF))};
  called_n.insert(called_n.end(), called.begin(), called.end());
  Bytes calling_n;
  if (!calling.empty() || req.contains("calling_type")) {
    // Bit 7 is cleared because an octet 3a follows. Presentation 1 with screening 3 makes that
    // octet 0x80 | 0x20 | 0x03 = 0xA3.
    calling_n.push_back(uint8_t(IntArg(req, "calling_type", 0x21, 0, 0xFF) & 0x7F));
    calling_n.push_back(uint8_t(0x80 | (IntArg(req, "presentation", 0, 0, 3) << 5) | IntArg(req, "screening", 3, 0, 3)));
    calling_n.insert(calling_n.end(), calling.begin(), calling.end());
  }
  Bytes add = StructOf({});  // B channel information
  add.push_back(0);          // keypad
  auto uu = req.contains("useruser") ? FromHex(req["useruser"].get<std::string>()) : Bytes{};
  auto fac = req.contains("facility") ? FromHex(req["facility"].get<std::string>()) : Bytes{};
  auto s = StructOf(uu);
  add.insert(add.end(), s.begin(), s.end());
  s = StructOf(fac);
  add.insert(add.end(), s.begin(), s.end());
  // The sending complete structure comes fifth, after facility, and is appended only on request;
  // otherwise the additional info ends after four.
  if (req.value("sending_complete", false)) {
    s = StructOf({0x01, 0x00});
    add.insert(add.end(), s.begin(), s.end());
  }
  Leg& leg = NewLeg(ctrl, true);
  leg.cip = cip;
  leg.law = law;
  leg.called = called;
  leg.calling = calling;
  leg.setup = req;
  leg.offered_at = Clock::now();
  int offered = 0;
  for (auto& [appl, app] : apps_) {
    auto it = app->listen.find(ctrl);
    if (it == app->listen.end()) continue;
    uint32_t mask = it->second.cip_mask;
    // Bit 0 of the mask matches any call. CIP 16 tests bit 16 of the first mask and CIP 33 tests
    // bit 1 of the second. The range checks also keep the shifts below 32, beyond which they are
    // undefined.
    bool match = (mask & 1) || (cip < 32 && (mask & (1u << cip))) ||
                 (cip >= 32 && cip < 64 && (it->second.cip_mask2 & (1u << (cip - 32))));
    if (!match) continue;
    Builder b = IndBuilder(*app, kConnect, leg.plci);
    b.W(cip).S(called_n).S(calling_n).S(Subaddress(req, "called_sub")).S(Subaddress(req, "calling_sub")).S(bc);
    b.S(req.contains("llc") ? FromHex(req["llc"].get<std::string>()) : Bytes{});
    b.S(req.contains("hlc") ? FromHex(req["hlc"].get<std::string>()) : Bytes{});
    b.S(add);
    if (req.contains("second_calling")) {
      auto sc = req["second_calling"].get<std::string>();
      Bytes n{0x21, 0x83};
      n.insert(n.end(), sc.begin(), sc.end());
      b.S(n);
    }
    Bytes msg = b.Done();
    // Bytes 6 and 7 of a CAPI header hold the message number, low byte first: 34 12 is 0x1234.
    // OnConnectResp takes an answer only from an application entered in offered.
    leg.offered[appl] = uint16_t(msg[6] | (msg[7] << 8));
    // Holding the leg keeps it alive until this application has answered its DISCONNECT_IND.
    leg.holders.insert(appl);
    SendInd(*app, msg);
    ++offered;
  }
  // The reply is built now because the leg may be freed below. A call without listeners still
  // answers ok, with "listeners" 0.
  json reply = {{"ok", true}, {"call", leg.id}, {"plci", leg.plci}, {"listeners", offered}};
  Emit({{"type", "offered"}, {"call", leg.id}, {"ctrl", ctrl}, {"called", called}, {"listeners", offered}});
  if (offered == 0) {
    EndForRemote(leg, 88, "network");  // incompatible destination: nobody listens
    MaybeFreeLeg(leg);
  }
  return reply;
}

void Exchange::OnListenReq(App& app, const Message& m) {
  int ctrl = int(m.addr & 0x7F);
  if (ctrl < 1 || ctrl > int(cfg_.controllers.size())) return Conf(app, m, 0x2002);
  // A new request replaces the earlier masks for this controller. Zero masks keep the entry, but
  // it then matches no call.
  app.listen[ctrl] = {uint32_t(m.Num("InfoMask")), uint32_t(m.Num("CIPMask")), uint32_t(m.Num("CIPMask2"))};
  Conf(app, m, 0);
}

void Exchange::OnConnectReq(App& app, const Message& m) {
  int ctrl = int(m.addr & 0x7F);
  if (ctrl < 1 || ctrl > int(cfg_.controllers.size())) return Conf(app, m, 0x2002);
  uint16_t conf_info = FaultInfo("CONNECT");
  Leg& leg = NewLeg(ctrl, false);
  // The confirmation goes out before any indication for this call, as it is what tells the
  // application the PLCI.
  SendConf(app, Builder(app.appl, kConnect, kConf, m.msgnum, leg.plci).W(0).Done());
  if (conf_info != 0) {
    leg.state = LegState::kReleased;
    leg.remote_cause = 0xFF;
    return MaybeFreeLeg(leg);
  }
  // RunScript executes steps only in this state, so it must be set before the script starts.
  leg.state = LegState::kSetup;
  leg.owner = leg.media_app = app.appl;
  leg.holders.insert(app.appl);
  leg.cip = uint16_t(m.Num("CIPValue"));
  Bytes bc = m.Struct("BC"), llc = m.Struct("LLC");
  leg.law = bc.size() > 2 ? LawFromOctet(bc[2], Law::kAlaw) : Law::kAlaw;
  Bytes called = m.Struct("CalledPartyNumber");
  leg.called = Digits(called, 1);
  leg.calling = PartyDigits(m.Struct("CallingPartyNumber"));
  std::vector<Bytes> add;
  ParseStructs(m.Struct("AdditionalInfo"), 4, add);
  TakeBProtocol(leg, m.Struct("BProtocol"));
  leg.setup = {{"cip", leg.cip}, {"called", leg.called}, {"called_number", Hex(called)},
               {"calling_number", Hex(m.Struct("CallingPartyNumber"))},
               {"called_subaddress", Hex(m.Struct("CalledPartySubaddress"))},
               {"calling_subaddress", Hex(m.Struct("CallingPartySubaddress"))},
               {"bprotocol", Hex(m.Struct("BProtocol"))}, {"bc", Hex(bc)}, {"llc", Hex(llc)},
               {"hlc", Hex(m.Struct("HLC"))}, {"bchannel", Hex(add[0])}, {"keypad", Hex(add[1])},
               {"useruser", Hex(add[2])}, {"facility", Hex(add[3])}};
  Emit({{"type", "outgoing"}, {"call", leg.id}, {"ctrl", ctrl}, {"appl", app.appl}, {"called", leg.called},
        {"calling", leg.calling}, {"setup", leg.setup}});
  // The new leg is already counted here: with two channels, a third call makes 3 > 2 and is
  // cleared with cause 0x22.
  if (BusyChannels(ctrl) > cfg_.controllers[ctrl - 1].b_channels) return NetworkClear(leg, 0x22, true);
  // A called number that belongs to one of the simulated controllers rings there, and the first
  // match wins. Other numbers, and an empty one, follow a scripted route or the default route.
  for (size_t i = 0; i < cfg_.controllers.size(); ++i)
    for (auto& n : cfg_.controllers[i].numbers)
      if (!leg.called.empty() && n == leg.called) return LoopbackOffer(leg, int(i) + 1);
  auto it = routes_.find(leg.called);
  json steps = it != routes_.end() ? it->second : default_route_;
  for (auto& s : steps) leg.script.push_back(s);
  RunScript(leg.id);
}

void Exchange::LoopbackOffer(Leg& from, int ctrl) {
  json req = {{"ctrl", ctrl}, {"called", from.called}, {"calling", from.calling}, {"cip", from.cip},
              {"law", from.law == Law::kUlaw ? "ulaw" : "alaw"}};
  // The far end goes through the same path as a call offered by the control client, so listeners
  // see no difference. The two legs are linked only afterwards.
  json r = OfferCall(req);
  if (!r.value("ok", false)) return NetworkClear(from, uint8_t(r.value("cause", 0x22)), true);
  // OfferCall frees its leg when no listener matched and still reports ok, so a failed lookup is
  // the sign of that case.
  Leg* to = LegById(r["call"].get<int>());
  if (!to) return NetworkClear(from, 88, true);  // nobody listens there
  to->peer = from.id;
  from.peer = to->id;
  SendInfoInd(from, 0x8002, {});  // proceeding
}

void Exchange::SendInfoInd(Leg& leg, uint16_t number, const Bytes& element) {
  uint32_t bit = InfoMaskBit(number);
  // The loop runs over a copy, so it does not depend on holders staying unchanged while messages
  // are sent.
  std::set<uint16_t> targets = leg.holders;
  for (uint16_t appl : targets) {
    // An application that was already sent DISCONNECT_IND gets no further information about the
    // call.
    if (leg.disc_sent.count(appl)) continue;
    App* app = FindApp(appl);
    if (!app) continue;
    auto it = app->listen.find(leg.ctrl);
    if (it == app->listen.end() || !(it->second.info_mask & (1u << bit))) continue;
    SendInd(*app, IndBuilder(*app, kInfo, leg.plci).W(number).S(element).Done());
  }
}

void Exchange::RunScript(int leg_id) {
  // The leg is found by id because a delay timer may fire after the call has gone. The loop also
  // ends once the state leaves kSetup, so steps after "answer" are not run.
  Leg* leg = LegById(leg_id);
  while (leg && leg->state == LegState::kSetup && leg->script_pos < leg->script.size()) {
    // The position moves on before the step runs, so a script resumed after "delay" or "wait"
    // continues with the next step instead of repeating this one.
    json step = leg->script[leg->script_pos++];
    // A step is either a plain string or an object with a "step" member. A string is turned into
    // an object below so that the branches can read optional arguments with defaults.
    std::string name = step.is_string() ? step.get<std::string>() : step.is_object() ? step.value("step", std::string()) : "";
    if (!step.is_object()) step = json{{"step", name}};
    if (name == "setup_ack") {
      SendInfoInd(*leg, 0x800D, {});
      // Lets OnConnectB3Req accept a B3 connection on this outgoing call before it is answered.
      leg->early_b3_ok = true;
    } else if (name == "proceeding") {
      SendInfoInd(*leg, 0x8002, {});
    } else if (name == "alerting") {
      SendInfoInd(*leg, 0x8001, {});
      Emit({{"type", "ringing"}, {"call", leg->id}});
    } else if (name == "channel_id") {
      int ch = step.value("channel", 1);
      // Channel 1 gives A9 83 81 on a primary rate controller and the single octet 89 otherwise,
      // where only the low two bits of the channel fit.
      Bytes el = cfg_.controllers[leg->ctrl - 1].pri ? Bytes{0xA9, 0x83, uint8_t(0x80 | ch)} : Bytes{uint8_t(0x88 | (ch & 3))};
      SendInfoInd(*leg, 0x0018, el);
      leg->early_b3_ok = true;
    } else if (name == "progress") {
      SendInfoInd(*leg, 0x001E, {0x80, 0x88});
    } else if (name == "info") {
      SendInfoInd(*leg, uint16_t(step.value("number", 0)), FromHex(step.value("element", std::string())));
    } else if (name == "answer") {
      ConnectActive(*leg, {});
    } else if (name == "busy" || name == "no_answer" || name == "reject") {
      uint8_t def = name == "busy" ? 17 : name == "no_answer" ? 19 : 21;
      return NetworkClear(*leg, uint8_t(step.value("cause", def)), true);
    } else if (name == "delay") {
      After(step.value("ms", 0), [this, leg_id] { RunScript(leg_id); });
      return;
    } else if (name == "play") {
      ControlPlay(*leg, step);  // early media: ringback or an announcement
    } else if (name == "wait") {
      // No timer is set here, so the script stays at this point until RunScript is called again.
      return;
    } else {
      Emit({{"type", "script_error"}, {"call", leg->id}, {"step", step}});
    }
    // The step may have freed the leg, so the pointer is fetched anew before the loop condition
    // reads it.
    leg = LegById(leg_id);
  }
}

void Exchange::ConnectActive(Leg& leg, const Bytes& connected) {
  App* app = FindApp(leg.owner);
  if (!app || leg.state == LegState::kReleased) return;
  leg.state = LegState::kConnected;
  Bytes number = connected;
  if (number.empty() && !leg.incoming && !leg.called.empty()) {
    // The answering party's number as a network presents it: type unknown, ISDN plan, octet 3a
    // present (extension bit of octet 3 clear), presentation allowed and user provided.
    number = {0x01, 0x80};
    number.insert(number.end(), leg.called.begin(), leg.called.end());
  }
  // Only the calling side is given an LLC. Its last octet tells the law in use, 0xA3 for A-law and
  // 0xA2 for u-law.
  Bytes llc = leg.incoming ? Bytes{} : Bytes{0x80, 0x90, uint8_t(leg.law == Law::kAlaw ? 0xA3 : 0xA2)};
  SendInd(*app, IndBuilder(*app, kConnectActive, leg.plci).S(number).S({}).S(llc).Done());
  Emit({{"type", "connected"}, {"call", leg.id}});
}

void Exchange::TakeBProtocol(Leg& leg, const Bytes& b) {
  // The B3 protocol is the third little-endian word, so 01 00 01 00 04 00 gives 4. A shorter
  // structure counts as protocol 0.
  leg.b3_protocol = b.size() >= 6 ? uint16_t(b[4] | (b[5] << 8)) : 0;
  leg.data_link = IsDataBProtocol(b);
  TakeFaxConfig(leg.fax, b);
}

// NCPI of the network's B3 messages: as the control client set it, else for T.30 the fax
// parameters (rate, resolution, format, pages, station id), else empty.
Bytes Exchange::Ncpi(const Leg& leg, const std::string& which) const {
  if (leg.ncpi.contains(which)) return FromHex(leg.ncpi[which].get<std::string>());
  if ((leg.b3_protocol != 4 && leg.b3_protocol != 5) || which == "connect_b3") return {};
  return FaxNcpi(leg, which);
}

void Exchange::StartB3FromNetwork(Leg& leg) {
  App* app = FindApp(leg.media_app);
  // Only an idle leg may start B3, so a second indication cannot overtake one still unanswered.
  // OnConnectB3Resp leaves kIndSent for active or clearing.
  if (!app || leg.b3 != B3State::kNone) return;
  leg.b3 = B3State::kIndSent;
  SendInd(*app, IndBuilder(*app, kConnectB3, leg.plci | 0x10000).S(Ncpi(leg, "connect_b3")).Done());
}

void Exchange::B3Active(Leg& leg) {
  App* app = FindApp(leg.media_app);
  if (!app) return;
  leg.b3 = B3State::kActive;
  leg.in_outstanding = 0;
  leg.in_handles.clear();
  SendInd(*app, IndBuilder(*app, kConnectB3Active, leg.plci | 0x10000).S(Ncpi(leg, "active")).Done());
  Emit({{"type", "b3_active"}, {"call", leg.id}});
  DataPump(leg);  // blocks of a loopback partner that came before this B3 connection
  // At 8000 bytes per second a block lasts block_size / 8 milliseconds, so 160 bytes tick after 20
  // ms. The ticking flag prevents a second timer chain, and the timer keeps the id because the leg
  // may be gone by then.
  if (cfg_.settings.pacing == "realtime" && !leg.ticking) {
    leg.ticking = true;
    int id = leg.id;
    After(cfg_.settings.block_size / 8, [this, id] { Tick(id); });
  }
  Pump(leg);
}

void Exchange::Accept(Leg& leg, App& app) {
  leg.owner = app.appl;
  if (leg.media_app == 0) leg.media_app = app.appl;
  // OnConnectResp has already taken the winner out of offered; otherwise it would be sent a
  // disconnect here too.
  for (auto& [other, _] : leg.offered) SendDisconnectInd(leg, other, 0x3304);  // another application got the call
  leg.offered.clear();
  ConnectActive(leg, {});
  Emit({{"type", "answered"}, {"call", leg.id}, {"appl", app.appl}});
  if (Leg* peer = LegById(leg.peer)) ConnectActive(*peer, {});
  // B3 may exist already, because an application can request it while the call is still being
  // offered to it.
  if (leg.b3 == B3State::kNone && !Iso8208Pair(leg)) StartB3FromNetwork(leg);
}

void Exchange::OnConnectResp(App& app, const Message& m) {
  Leg* leg = LegByAddr(m.addr);
  if (!leg || !leg->offered.count(app.appl)) return;  // the call went on without this application
  leg->offered.erase(app.appl);
  uint16_t reject = uint16_t(m.Num("Reject"));
  leg->setup["connect_resp"] = {{"appl", app.appl}, {"reject", reject}, {"bprotocol", Hex(m.Struct("BProtocol"))},
                                {"connected_number", Hex(m.Struct("ConnectedNumber"))}};
  // The call ended before this answer arrived, so the application learns the original cause: 16
  // becomes 0x3490.
  if (leg->state == LegState::kReleased) return SendDisconnectInd(*leg, app.appl, 0x3480 | leg->remote_cause);
  if (reject == 0) {
    if (leg->b3 == B3State::kNone) TakeBProtocol(*leg, m.Struct("BProtocol"));
    return Accept(*leg, app);
  }
  SendDisconnectInd(*leg, app.appl, 0);
  // Reject 1 means this application ignores the call. The others may still take it, so the call
  // ends only when the last offer is gone and nobody owns it.
  if (reject == 1) {
    if (!leg->offered.empty() || leg->owner != 0) return;
    uint8_t cause = uint8_t(cfg_.settings.all_ignored_reason & 0x7F);
    EndForRemote(*leg, cause, "ignored");
    if (Leg* peer = LegById(leg->peer)) NetworkClear(*peer, cause, true);
    return MaybeFreeLeg(*leg);
  }
  // Other reject values end the call for everyone. Reject 3 maps to cause 17, and the remaining
  // applications receive 0x3491.
  uint8_t cause = RejectCause(reject);
  for (auto& [other, _] : leg->offered) SendDisconnectInd(*leg, other, uint16_t(0x3480 | cause));
  leg->offered.clear();
  EndForRemote(*leg, cause, "rejected");
  if (Leg* peer = LegById(leg->peer)) NetworkClear(*peer, cause, true);
  MaybeFreeLeg(*leg);
}

void Exchange::OnAlertReq(App& app, const Message& m) {
  Leg* leg = LegByAddr(m.addr);
  if (!leg || !leg->holders.count(app.appl)) return Conf(app, m, 0x2002);
  // Alerting makes sense only for an incoming call that has no owner yet.
  if (!leg->incoming || leg->owner != 0 || leg->state == LegState::kReleased) return Conf(app, m, 0x2001);
  Conf(app, m, 0);
  std::vector<Bytes> add;
  ParseStructs(m.Struct("AdditionalInfo"), 5, add);
  Emit({{"type", "alerting"}, {"call", leg->id}, {"appl", app.appl}, {"sending_complete", Hex(add[4])}});
  if (Leg* peer = LegById(leg->peer)) SendInfoInd(*peer, 0x8001, {});
}

void Exchange::OnInfoReq(App& app, const Message& m) {
  // With bits 8 to 15 zero the message addresses the controller itself. leg is then null and the
  // event reports call 0.
  Leg* leg = (m.addr & 0xFF00) ? LegByAddr(m.addr) : nullptr;
  if ((m.addr & 0xFF00) && (!leg || !leg->holders.count(app.appl))) return Conf(app, m, 0x2002);
  Conf(app, m, 0);
  std::vector<Bytes> add;
  ParseStructs(m.Struct("AdditionalInfo"), 4, add);
  std::string digits = Digits(m.Struct("CalledPartyNumber"), 1);
  // Overlap dialling: later digits are appended, so "12" followed by "34" leaves "1234". The route
  // is not looked up again here.
  if (leg && !leg->incoming && leg->state == LegState::kSetup) leg->called += digits;
  if (leg && !add[3].empty()) AnswerInfoFacility(*leg, add[3]);
  if (!leg && !add[3].empty()) AnswerInfoFacilityTo(app, m.addr & 0x7F, add[3]);
  Emit({{"type", "info_req"}, {"call", leg ? leg->id : 0}, {"appl", app.appl}, {"called", digits},
        {"bchannel", Hex(add[0])}, {"keypad", Hex(add[1])}, {"useruser", Hex(add[2])}, {"facility", Hex(add[3])}});
}

void Exchange::OnSelectBProtocolReq(App& app, const Message& m) {
  Leg* leg = LegByAddr(m.addr);
  if (!leg || !leg->holders.count(app.appl)) return Conf(app, m, 0x2002);
  if (leg->b3 != B3State::kNone) return Conf(app, m, 0x2001);
  Conf(app, m, 0);
  leg->setup["select_b_protocol"] = Hex(m.Struct("BProtocol"));
  TakeBProtocol(*leg, m.Struct("BProtocol"));
  Emit({{"type", "select_b_protocol"}, {"call", leg->id}, {"bprotocol", Hex(m.Struct("BProtocol"))}});
  FaxProtocolSelected(*leg);
}

void Exchange::OnConnectB3Req(App& app, const Message& m) {
  Leg* leg = LegByAddr(m.addr);
  if (!leg || !leg->holders.count(app.appl) || leg->state == LegState::kReleased) return Conf(app, m, 0x2002);
  // B3 may start on a connected call, on an outgoing one whose script enabled early B3, or on an
  // incoming one still offered to this application.
  bool allowed = leg->state == LegState::kConnected || (!leg->incoming && leg->early_b3_ok) ||
                 (leg->incoming && leg->state == LegState::kOffered && leg->offered.count(app.appl));
  if (!allowed || leg->b3 != B3State::kNone) return Conf(app, m, 0x2001);
  leg->setup["connect_b3_req"] = {{"ncpi", Hex(m.Struct("NCPI"))}};
  uint16_t info = FaultInfo("CONNECT_B3");
  SendConf(app, Builder(app.appl, kConnectB3, kConf, m.msgnum, leg->plci | 0x10000).W(0).Done());
  if (info != 0) return;
  leg->media_app = app.appl;
  if (Iso8208Connect(*leg, m.Struct("NCPI"))) return;
  B3Active(*leg);
}

void Exchange::OnConnectB3Resp(App& app, const Message& m) {
  Leg* leg = LegByAddr(m.addr);
  if (!leg || leg->b3 != B3State::kIndSent || leg->media_app != app.appl) return;
  leg->setup["connect_b3_resp"] = {{"reject", m.Num("Reject")}, {"ncpi", Hex(m.Struct("NCPI"))}};
  Iso8208Answered(*leg, m.Struct("NCPI"), m.Num("Reject") == 0);
  if (m.Num("Reject") == 0) return B3Active(*leg);
  // A refused connection still has to be cleared: the leg stays in kClearing until
  // DISCONNECT_B3_RESP returns it to kNone.
  leg->b3 = B3State::kClearing;
  SendInd(app, IndBuilder(app, kDisconnectB3, leg->plci | 0x10000).W(0).S({}).Done());
}

void Exchange::OnDisconnectB3Req(App& app, const Message& m) {
  Leg* leg = LegByAddr(m.addr);
  // LegByAddr ignores the upper address bits, so the full B3 address is compared here.
  if (!leg || leg->media_app != app.appl || m.addr != (leg->plci | 0x10000)) return Conf(app, m, 0x2002);
  if (leg->b3 == B3State::kClearing) return Conf(app, m, 0);  // crossing with the network's clearing
  if (leg->b3 == B3State::kNone) return Conf(app, m, 0x2002);
  Conf(app, m, 0);
  leg->b3 = B3State::kClearing;
  leg->ticking = false;
  SendInd(app, IndBuilder(app, kDisconnectB3, leg->plci | 0x10000).W(FaxReasonB3(*leg)).S(Ncpi(*leg, "disconnect_b3")).Done());
  FaxSenderDone(*leg);
}

void Exchange::OnDisconnectB3Resp(App&, const Message& m) {
  Leg* leg = LegByAddr(m.addr);
  if (!leg) return;
  leg->b3 = B3State::kNone;
  leg->in_outstanding = 0;
  leg->in_handles.clear();
  // When the whole call is being cleared, ClearForApps held back DISCONNECT_IND until this
  // response. Otherwise only B3 ended, and the call can open it again.
  if (!leg->disc_ind_after_b3) return;
  leg->disc_ind_after_b3 = false;
  std::set<uint16_t> holders = leg->holders;
  for (uint16_t appl : holders) SendDisconnectInd(*leg, appl, leg->disc_reason);
}

void Exchange::OnDisconnectReq(App& app, const Message& m) {
  Leg* leg = LegByAddr(m.addr);
  if (!leg || !leg->holders.count(app.appl)) return Conf(app, m, 0x2002);
  if (leg->state == LegState::kReleased || leg->state == LegState::kClearing) return Conf(app, m, 0);
  Conf(app, m, 0);
  EndForRemote(*leg, 16, "system");
  // This must follow EndForRemote, which sets kReleased. In kClearing the leg keeps its channel
  // and is not freed until DISCONNECT_RESP arrives.
  leg->state = LegState::kClearing;
  if (Leg* peer = LegById(leg->peer)) NetworkClear(*peer, 16, true);
  ClearForApps(*leg, 0, 0);
}

void Exchange::NetworkClear(Leg& leg, uint8_t cause, bool info_cause) {
  if (leg.state == LegState::kReleased && leg.remote_cause != 0) return;
  if (FaxDeferClear(leg, cause, info_cause)) return;
  EndForRemote(leg, cause, "remote");
  uint16_t reason = uint16_t(0x3480 | cause);
  // These go out before any DISCONNECT_IND, since SendInfoInd skips applications that already have
  // one. Cause 17 is sent as the element 80 91.
  if (info_cause) {
    SendInfoInd(leg, 0x0008, {0x80, uint8_t(0x80 | cause)});
    SendInfoInd(leg, 0x8045, {});
  }
  for (auto& [other, _] : leg.offered) SendDisconnectInd(leg, other, reason);
  leg.offered.clear();
  ClearForApps(leg, reason, 0x3301);
}

// Clears the call toward its applications: the B3 connection first, DISCONNECT_IND after its
// DISCONNECT_B3_RESP. The leg may be gone afterwards.
void Exchange::ClearForApps(Leg& leg, uint16_t reason, uint16_t reason_b3) {
  leg.disc_reason = reason;
  leg.ticking = false;
  if (leg.b3 == B3State::kActive || leg.b3 == B3State::kIndSent) {
    leg.b3 = B3State::kClearing;
    leg.disc_ind_after_b3 = true;
    if (App* media = FindApp(leg.media_app))
      return SendInd(*media, IndBuilder(*media, kDisconnectB3, leg.plci | 0x10000)
                                 .W(uint16_t(leg.ncpi.value("reason_b3", reason_b3)))
                                 .S(Ncpi(leg, "disconnect_b3")).Done());
  }
  // B3 clearing is already under way, so no second DISCONNECT_B3_IND is sent; the pending response
  // will trigger DISCONNECT_IND with the stored reason.
  if (leg.b3 == B3State::kClearing) {
    leg.disc_ind_after_b3 = true;
    return;
  }
  std::set<uint16_t> holders = leg.holders;
  for (uint16_t appl : holders) SendDisconnectInd(leg, appl, reason);
  MaybeFreeLeg(leg);
}

void Exchange::SendDisconnectInd(Leg& leg, uint16_t appl, uint16_t reason) {
  App* app = FindApp(appl);
  // One DISCONNECT_IND per application: clearing can reach the same one through both offered and
  // holders.
  if (!app || leg.disc_sent.count(appl)) return;
  leg.disc_sent.insert(appl);
  // An application may answer the disconnect without answering the earlier CONNECT_IND, so that
  // pending answer becomes optional and OnDisconnectResp drops it.
  for (auto& [_, p] : app->pending)
    if (p.cmd == kConnect && p.addr == leg.plci) p.optional = true;
  SendInd(*app, IndBuilder(*app, kDisconnect, leg.plci).W(reason).Done());
}

void Exchange::OnDisconnectResp(App& app, const Message& m) {
  std::erase_if(app.pending, [&](const auto& p) { return p.second.optional && p.second.addr == m.addr; });
  Leg* leg = LegByAddr(m.addr);
  if (!leg) return;
  leg->holders.erase(app.appl);
  if (leg->suspended) return;  // the call waits in the network for its resume
  // The owner's response ends the call, as does that of the last holder. An application that
  // merely ignored the call just drops out, and the others keep it.
  if (leg->owner == app.appl || leg->holders.empty()) leg->state = LegState::kReleased;
  MaybeFreeLeg(*leg);
}

void Exchange::OnResetB3Req(App& app, const Message& m) {
  Leg* leg = LegByAddr(m.addr);
  if (!leg || leg->media_app != app.appl || leg->b3 != B3State::kActive) return Conf(app, m, 0x2002);
  if (!cfg_.settings.reset_b3_ind) return Conf(app, m, 0x300D);
  Conf(app, m, 0);
  // Blocks already delivered stay outstanding: an application still answers each of them, and
  // libcapi20 frees its copy of a block only on that answer (or when the B3 connection ends).
  SendInd(app, IndBuilder(app, kResetB3, m.addr).S({}).Done());
}

}  // namespace sim
