// Supplementary services (FACILITY selector 3), line interconnect (5), echo canceller (8),
// vendor requests (MANUFACTURER) and answers to ETSI invokes in INFO_REQ, with scriptable results;
// the audio of joined calls, the vendor indications that follow a request, the SMS link peer.
#include <fmt/format.h>

#include <algorithm>

#include "ControlJson.h"
#include "Exchange.h"

namespace sim {

namespace {

// CAPI puts words and dwords low byte first, so Word(0x3304) yields 04 33 whatever the byte order
// of the host.
Bytes Word(uint16_t v) { return {uint8_t(v), uint8_t(v >> 8)}; }
Bytes Dword(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// Yields 0 when fewer than four bytes remain at the offset, so callers read a missing argument as
// an empty mask, PLCI 0 or path 0 instead of running past the end. The top byte is widened before
// the shift because shifting it as an int could reach the sign bit.
uint32_t Le32(const Bytes& b, size_t off) {
  return off + 4 <= b.size() ? uint32_t(b[off] | (b[off + 1] << 8) | (b[off + 2] << 16) | (uint32_t(b[off + 3]) << 24)) : 0;
}
uint16_t Le16(const Bytes& b, size_t off) { return off + 2 <= b.size() ? uint16_t(b[off] | (b[off + 1] << 8)) : 0; }

constexpr uint32_t kMorv = 0x4D4F5256, kMorvBytes = 0x56524F4D;  // "MORV" as a value and as bytes
constexpr uint32_t kDidd = 0x44444944;  // EICON controllers' id: the bytes "DIDD"
// Milliseconds from switching energy detection on to the first report, and between reports after
// that.
constexpr int kEnergyIntervalMs = 100;

// A unit of the SMS data link is valid when its bytes sum to 0 modulo 256 and its length byte
// matches what arrived.
bool SmsValid(const Bytes& pdu) {
  // The length byte counts neither the byte before it, nor itself, nor the closing checksum, hence
  // the 3: a unit with 4 payload bytes is 7 bytes long. The size test comes first so that pdu[1]
  // exists when it is read.
  if (pdu.size() < 3 || size_t(pdu[1]) + 3 != pdu.size()) return false;
  uint8_t sum = 0;
  // The cast drops the carry at each step, which keeps the sum modulo 256 for units of any length.
  for (uint8_t b : pdu) sum = uint8_t(sum + b);
  return sum == 0;
}

}  // namespace

// Scripts are keyed by decimal "selector/function": hold is "3/2" and call deflection (0x0D) is
// "3/13". A null result means nothing was scripted, and callers must test for it before reading
// fields.
json Exchange::FacilityScript(uint16_t selector, uint16_t function) const {
  auto it = facility_scripts_.find(fmt::format("{}/{}", selector, function));
  return it == facility_scripts_.end() ? json(nullptr) : it->second;
}

// Echoes the request's message number, address and selector so that the application can match the
// answer. Callers pass an empty parameter along with a non-zero info, since a refused request has
// no result to describe.
void Exchange::FacilityConf(App& app, const Message& m, uint16_t info, const Bytes& param) {
  SendConf(app, Builder(app.appl, kFacility, kConf, m.msgnum, m.addr).W(info).W(uint16_t(m.Num("FacilitySelector")))
                    .S(param).Done());
}

void Exchange::FacilityInd(App& app, uint32_t addr, uint16_t selector, const Bytes& param) {
  SendInd(app, IndBuilder(app, kFacility, addr).W(selector).S(param).Done());
}

// Answers in two stages: the confirmation says whether the request was accepted, and a later
// FACILITY_IND carries the outcome. OnFacilityReq has already checked the controller number, which
// the index on the first line depends on.
void Exchange::OnSupplementary(App& app, const Message& m, uint16_t function, const Bytes& args) {
  const ControllerConfig& cc = cfg_.controllers[(m.addr & 0x7F) - 1];
  // Confirmations and indications share this layout: the function, then a struct that holds the
  // reason and any further data.
  auto ss = [&](uint16_t f, uint16_t reason, const Bytes& more = {}) { return Cat({Word(f), StructOf(Cat({Word(reason), more}))}); };
  if (function == 0) return FacilityConf(app, m, 0, ss(0, 0, Dword(cc.supplementary_services)));
  // With no PLCI bits the address names only the controller, so leg stays null. Code below must
  // allow for that wherever needs_call is false.
  Leg* leg = (m.addr & 0xFF00) ? LegByAddr(m.addr) : nullptr;
  if (function == 1) {
    // Only a request addressed to a call stores its mask; one addressed to the controller is just
    // reported as an event. Both are confirmed.
    if (leg) leg->ss_listen_mask = Le32(args, 0);
    Emit({{"type", "ss_listen"}, {"appl", app.appl}, {"mask", Le32(args, 0)}});
    return FacilityConf(app, m, 0, ss(1, 0));
  }
  // These four functions may be addressed to the controller alone. Resume (5), for one, is asked
  // for while the application has no PLCI for the parked call.
  bool needs_call = function != 5 && function != 0x13 && function != 0x14 && function != 0x1D;
  if (needs_call && (!leg || !leg->holders.count(app.appl))) return FacilityConf(app, m, 0x2002, {});
  json script = FacilityScript(3, function);
  // A script can make a request fail at three points. "info" refuses it in the confirmation,
  // "reason" is reported inside an otherwise successful confirmation with no indication after it,
  // and "ind_reason" lets the confirmation succeed and fails the indication that follows.
  uint16_t info = script.is_null() ? 0 : script.value("info", uint16_t(0));
  uint16_t reason = script.is_null() ? 0 : script.value("reason", uint16_t(0));
  uint16_t ind_reason = script.is_null() ? 0 : script.value("ind_reason", uint16_t(0));
  if (info != 0) return FacilityConf(app, m, info, {});
  // Must precede every indication below, as the application expects the answer to its request
  // before the outcome.
  FacilityConf(app, m, 0, ss(function, reason));
  if (reason != 0) return;
  uint32_t ind_addr = leg ? leg->plci : m.addr;
  if (ind_reason != 0) {
    // A hold refused only after the B3 connection went ("order":"b3_first").
    bool b3_first = function == 2 && script.value("order", std::string()) == "b3_first";
    // The call itself is not marked held here, because the hold is about to be refused; only its
    // B3 connection is lost.
    if (b3_first && leg && leg->b3 == B3State::kActive) {
      leg->b3 = B3State::kClearing;
      leg->ticking = false;
      SendInd(app, IndBuilder(app, kDisconnectB3, leg->plci | 0x10000).W(0).S({}).Done());
    }
    return FacilityInd(app, ind_addr, 3, ss(function, ind_reason));
  }
  switch (function) {
    case 2: {  // hold: the B3 connection goes and the call is parked in the network
      // By default the B3 disconnect comes before the hold indication; "ind_first" swaps the two
      // so that applications can be tried with either order.
      bool ind_first = !script.is_null() && script.value("order", std::string()) == "ind_first";
      leg->held = true;
      Emit({{"type", "held"}, {"call", leg->id}});
      if (ind_first) FacilityInd(app, ind_addr, 3, ss(2, 0));
      if (leg->b3 == B3State::kActive) {
        // Leaving kActive before the indication goes out stops the data path: Tick ends, Pump
        // sends no more blocks and a further DATA_B3_REQ is answered with 0x2002.
        leg->b3 = B3State::kClearing;
        leg->ticking = false;
        SendInd(app, IndBuilder(app, kDisconnectB3, leg->plci | 0x10000).W(0).S({}).Done());
      }
      if (!ind_first) FacilityInd(app, ind_addr, 3, ss(2, 0));
      return;
    }
    case 3:  // retrieve
      // Retrieving does not bring back the B3 connection that hold took down. The application
      // connects it again, unless the script's "connect_b3" has the network do so.
      leg->held = false;
      FacilityInd(app, ind_addr, 3, ss(3, 0));
      Emit({{"type", "retrieved"}, {"call", leg->id}});
      if (!script.is_null() && script.value("connect_b3", false)) StartB3FromNetwork(*leg);
      return;
    case 4: {  // suspend: the call waits in the network under its identity
      std::vector<Bytes> id;
      ParseStructs(args, 1, id);
      // Sent while the PLCI is still valid for the application, since ClearForApps below ends the
      // call on its side.
      FacilityInd(app, ind_addr, 3, ss(4, 0));
      leg->suspended = true;
      // The map holds the leg id and not the PLCI, because resume gives the call a new PLCI.
      // Suspending a second call under the same identity replaces the first entry.
      suspended_[std::string(id[0].begin(), id[0].end())] = leg->id;
      Emit({{"type", "suspended"}, {"call", leg->id}});
      return ClearForApps(*leg, 0, 0);
    }
    case 5: {  // resume: a new PLCI for the parked call
      std::vector<Bytes> id;
      ParseStructs(args, 1, id);
      auto it = suspended_.find(std::string(id[0].begin(), id[0].end()));
      Leg* parked = it == suspended_.end() ? nullptr : LegById(it->second);
      // The confirmation has already reported success, so an unknown identity can only be refused
      // in the indication. It goes to the controller address because there is no call to name.
      if (!parked) return FacilityInd(app, m.addr & 0x7F, 3, ss(5, 0x3304));
      suspended_.erase(it);
      // The old mapping has to go before parked->plci is overwritten, as that field is the only
      // key to it here. The leg id stays the same, so whatever refers to the call by id still
      // finds it.
      leg_by_plci_.erase(parked->plci);
      parked->plci = NewPlci(parked->ctrl);
      leg_by_plci_[parked->plci] = parked->id;
      parked->suspended = false;
      // The resuming application becomes the sole holder, whether or not it was the one that
      // suspended the call.
      parked->owner = parked->media_app = app.appl;
      parked->holders = {app.appl};
      parked->disc_sent.clear();
      // The data connection does not survive parking, so B3 has to be set up anew on the new PLCI.
      parked->b3 = B3State::kNone;
      parked->state = LegState::kConnected;
      FacilityInd(app, parked->plci, 3, ss(5, 0));
      Emit({{"type", "resumed"}, {"call", parked->id}});
      return;
    }
    case 6: {  // ECT: the two remote parties talk to each other, both calls leave the system
      Leg* other = LegByAddr(Le32(args, 0));
      FacilityInd(app, ind_addr, 3, ss(6, 0));
      // Sent before the calls are cleared, while leg still has its owner and PLCI.
      if (cc.manufacturer.find("EICON") != std::string::npos) TransferCompleteVendor(*leg, other);
      Emit({{"type", "transferred"}, {"call", leg->id}, {"with", other ? other->id : 0}});
      int a = leg->id, b = other ? other->id : 0;
      // Id 0 stands for a second call that was not found. The lookup then gives no leg, and only
      // the requesting call is cleared.
      for (int id : {a, b}) {
        Leg* l = LegById(id);
        if (!l) continue;
        l->remote_cause = 0xFF;  // the remote party stays connected, to the other one
        l->state = LegState::kClearing;
        ClearForApps(*l, 0, 0);
      }
      return;
    }
    case 7:
    case 8: {  // three-party conference begin/end with the held call
      Leg* other = LegByAddr(Le32(args, 0));
      FacilityInd(app, ind_addr, 3, ss(function, 0));
      if (!other) return;
      // Drops a link between the two calls whichever of them was named first. Begin does this too,
      // so a repeated request does not leave two links that would mix the audio in twice.
      std::erase_if(links_, [&](const Interconnect& l) {
        return (l.a == leg->id && l.b == other->id) || (l.a == other->id && l.b == leg->id);
      });
      // Path 3 sets both direction bits, so each remote party hears the other.
      if (function == 7) links_.push_back({leg->id, other->id, 3});
      Emit({{"type", function == 7 ? "conference" : "conference_end"}, {"call", leg->id}, {"with", other->id}});
      return;
    }
    case 0x0D: {  // call deflection of an offered call
      std::vector<Bytes> s;
      // Two bytes come before the number struct, and three more inside it before the digits. A
      // struct of three bytes or fewer gives an empty target.
      ParseStructs(args.size() > 2 ? Bytes(args.begin() + 2, args.end()) : Bytes{}, 2, s);
      std::string to = s[0].size() > 3 ? std::string(s[0].begin() + 3, s[0].end()) : std::string();
      FacilityInd(app, ind_addr, 3, ss(0x0D, 0));
      Emit({{"type", "deflected"}, {"call", leg->id}, {"to", to}});
      EndForRemote(*leg, 0, "deflected");
      // Applications that were still being offered the call get their disconnect here. The list is
      // emptied only after the loop, which walks it.
      for (auto& [other, _] : leg->offered) SendDisconnectInd(*leg, other, 0);
      leg->offered.clear();
      return ClearForApps(*leg, 0, 0);
    }
    default:  // MCID, MWI activate/deactivate/interrogate and the rest: accepted by the network
      FacilityInd(app, ind_addr, 3, ss(function, 0));
      // Functions addressed to the controller have no leg and are reported with call 0.
      Emit({{"type", "supplementary"}, {"call", leg ? leg->id : 0}, {"function", function}, {"args", Hex(args)}});
      return;
  }
}

// Joins the addressed call to other calls (function 1) or separates them (function 2) by editing
// links_, which Interconnected reads for each block of audio. Function 0 reports what the
// controller supports.
void Exchange::OnInterconnect(App& app, const Message& m, uint16_t function, const Bytes& args) {
  const ControllerConfig& cc = cfg_.controllers[(m.addr & 0x7F) - 1];
  if (function == 0) {
    uint32_t max = uint32_t(cc.b_channels);
    Bytes inner = Cat({Word(0), Dword(cc.interconnect_services)});
    // The long form puts two extra dwords before the participant limits, so the inner struct grows
    // from 14 to 22 bytes.
    if (cc.interconnect_long) inner = Cat({inner, Dword(0), Dword(0)});
    inner = Cat({inner, Dword(max), Dword(max)});
    return FacilityConf(app, m, 0, Cat({Word(0), StructOf(inner)}));
  }
  Leg* leg = LegByAddr(m.addr);
  if (!leg || !leg->holders.count(app.appl)) return FacilityConf(app, m, 0x2002, {});
  json script = FacilityScript(5, function);
  uint16_t info = script.is_null() ? 0 : script.value("info", uint16_t(0));
  // Unlike "info", which fails the whole request, a scripted "reason" becomes the result of each
  // participant and leaves the links as they were.
  uint16_t result = script.is_null() ? 0 : script.value("reason", uint16_t(0));
  if (info != 0) return FacilityConf(app, m, info, {});
  if (function != 1 && function != 2) return FacilityConf(app, m, 0x300B, {});
  // Participants: the old form names one PLCI (and its data path) directly.
  std::vector<std::pair<uint32_t, uint32_t>> parts;
  uint32_t main_path = 3;
  // The forms are told apart by length alone. The old one is a PLCI and a path (8 bytes) to
  // connect, or just a PLCI (4 bytes) to disconnect; the new one carries a list of participant
  // structs, preceded by a path dword when connecting.
  bool old_form = (function == 1 && args.size() == 8) || (function == 2 && args.size() == 4);
  if (old_form) {
    parts.push_back({Le32(args, 0), function == 1 ? Le32(args, 4) : 0});
    main_path = parts[0].second;
  } else {
    Bytes list_bytes = function == 1 ? (args.size() > 4 ? Bytes(args.begin() + 4, args.end()) : Bytes{}) : args;
    if (function == 1) main_path = Le32(args, 0);
    std::vector<Bytes> list;
    ParseStructs(list_bytes, 1, list);
    Bytes rest = list[0];
    for (;;) {
      std::vector<Bytes> one;
      Bytes after = ParseStructs(rest, 1, one);
      // Ends the walk when the list is used up, or at an entry too short to hold a PLCI. An entry
      // with only a PLCI is accepted, and its path then reads as 0.
      if (one[0].size() < 4) break;
      parts.push_back({Le32(one[0], 0), Le32(one[0], 4)});
      rest = after;
    }
  }
  Bytes per;
  for (auto& [plci, path] : parts) {
    Leg* other = LegByAddr(plci);
    // An unknown PLCI fails only its own entry; the other participants are still joined or
    // separated.
    uint16_t r = result ? result : (other ? 0 : 0x2002);
    if (r == 0) {
      // Removing the old link first makes a repeated connect replace the path instead of adding a
      // second link.
      std::erase_if(links_, [&](const Interconnect& l) {
        return (l.a == leg->id && l.b == other->id) || (l.a == other->id && l.b == leg->id);
      });
      // The addressed call is stored as side a, which gives the path bits their direction: bit 0
      // carries its audio to the participant, bit 1 the participant's audio back.
      if (function == 1) links_.push_back({leg->id, other->id, old_form ? main_path : path});
      Emit({{"type", function == 1 ? "interconnect" : "interconnect_end"}, {"call", leg->id}, {"with", other->id},
            {"path", old_form ? main_path : path}});
    }
    per = Cat({per, StructOf(Cat({Word(r), Dword(plci)}))});
    // The old form has one participant, so it is answered from within the loop. Its reply puts the
    // PLCI before the result, the reverse of the list entries above.
    if (old_form) return FacilityConf(app, m, 0, Cat({Word(function), StructOf(Cat({Dword(plci), Word(r)}))}));
  }
  (void)main_path;
  FacilityConf(app, m, 0, Cat({Word(function), StructOf(Cat({Word(0), per}))}));
}

void Exchange::OnEchoCancel(App& app, const Message& m, uint16_t function) {
  Leg* leg = LegByAddr(m.addr);
  if (!leg || !leg->holders.count(app.appl)) return FacilityConf(app, m, 0x2002, {});
  json script = FacilityScript(8, function);
  uint16_t info = script.is_null() ? 0 : script.value("info", uint16_t(0));
  uint16_t result = script.is_null() ? 0 : script.value("reason", uint16_t(0));
  // Function 1 switches the canceller on and 2 switches it off. A scripted failure leaves the
  // state alone, and other functions are confirmed without any effect.
  if (info == 0 && result == 0 && (function == 1 || function == 2)) leg->echo_canceller = function == 1;
  FacilityConf(app, m, info, info ? Bytes{} : Cat({Word(function), StructOf(Word(result))}));
}

// Writes one source's audio into what the remote party hears. Each source has its own cursor,
// sys_pos for the application and mix_pos for joined calls, so simultaneous audio overlaps instead
// of queueing. With 800 bytes captured, a cursor at 640 and a 320-byte line, 160 bytes are summed
// and 160 appended, and both size and cursor end at 960.
void Exchange::MixInto(Leg& leg, size_t& cursor, const Bytes& line, Law law) {
  auto& cap = leg.captured;
  size_t overlap = cursor < cap.size() ? std::min(line.size(), cap.size() - cursor) : 0;
  // A cursor past the end means this source starts after a gap. Filling it with silence makes the
  // end of the buffer equal the cursor, so the append below lands in the right place.
  if (cursor > cap.size()) cap.resize(cursor, SilenceByte(leg.law));
  if (overlap > 0) {
    // Both sources at once: the remote party hears their sum.
    std::vector<int16_t> mine = FromLine(Bytes(cap.begin() + long(cursor), cap.begin() + long(cursor + overlap)), leg.law);
    std::vector<int16_t> added = FromLine(Bytes(line.begin(), line.begin() + long(overlap)), law);
    // Companded line bytes cannot be added directly, so the sum is made on linear samples. It is
    // clamped because 30000 + 10000 would otherwise wrap to a negative value; it becomes 32767.
    for (size_t i = 0; i < overlap; ++i)
      mine[i] = int16_t(std::clamp(int(mine[i]) + int(added[i]), -32768, 32767));
    Bytes mixed = ToLine(mine, leg.law);
    std::copy(mixed.begin(), mixed.end(), cap.begin() + long(cursor));
  }
  if (overlap < line.size()) {
    Bytes rest(line.begin() + long(overlap), line.end());
    // Bytes already in the leg's own law are copied as they are, which spares them a decode and
    // encode.
    if (law != leg.law) rest = ToLine(FromLine(rest, law), leg.law);
    cap.insert(cap.end(), rest.begin(), rest.end());
  }
  cursor += line.size();
}

// Paces the audio of a call that has no B3 connection, started by Pump. When B3 becomes active it
// stops and leaves the rest of the queue to Tick.
void Exchange::IcTick(int leg_id) {
  Leg* leg = LegById(leg_id);
  if (!leg) return;
  if (leg->play.empty() || leg->b3 == B3State::kActive) {
    // Pump starts a new timer only while this flag is false, so audio queued later would stay
    // stuck if it were not cleared here.
    leg->ic_ticking = false;
    return;
  }
  size_t n = std::min<size_t>(size_t(cfg_.settings.block_size), leg->play.size());
  Bytes block(leg->play.begin(), leg->play.begin() + long(n));
  leg->play.erase(leg->play.begin(), leg->play.begin() + long(n));
  Interconnected(*leg, block);
  // The line carries 8 bytes per millisecond, so a block of 160 bytes is due every 20 ms.
  After(cfg_.settings.block_size / 8, [this, leg_id] { IcTick(leg_id); });
}

// Passes audio from one call's remote party to the parties joined to it. The line bytes are in the
// law of the sending call, and MixInto converts them where the receiver's differs.
void Exchange::Interconnected(Leg& from, const Bytes& line) {
  for (auto& l : links_) {
    int to = 0;
    if (l.a == from.id && (l.path & 1)) to = l.b;
    if (l.b == from.id && (l.path & 2)) to = l.a;
    Leg* other = LegById(to);
    if (!other) continue;
    MixInto(*other, other->mix_pos, line, from.law);
    other->heard_ic_bytes += line.size();
    // Joined audio has its own detector, so its tones are not confused with those in the
    // application's own stream; "via" names the call they came from.
    for (char d : other->ic_detector.Feed(FromLine(line, from.law))) {
      other->heard_ic_dtmf += d;
      Emit({{"type", "tone"}, {"call", other->id}, {"digit", std::string(1, d)}, {"via", from.id}});
    }
  }
}

// An ETSI invoke in an INFO_REQ facility element gets the network's answer: return result,
// error or reject echoing the invoke id, or a scripted element.
void Exchange::AnswerInfoFacility(Leg& leg, const Bytes& facility) {
  // Eight bytes are needed because the invoke id sits at index 7, after the element header, the
  // 0x91 and 0xA1 bytes, the component length and the integer tag and length. Only one-byte ids
  // are answered.
  if (facility.size() < 8 || facility[0] != 0x1C || facility[2] != 0x91 || facility[3] != 0xA1) return;
  if (facility[5] != 0x02 || facility[6] != 0x01) return;
  uint8_t id = facility[7];
  const json& a = info_facility_answer_;
  // The configured answer is either a plain string naming the kind, or an object that may add a
  // "value" or a complete "element" in hex.
  std::string kind = a.is_string() ? a.get<std::string>() : a.value("kind", std::string("result"));
  uint8_t value = uint8_t(a.is_object() ? a.value("value", 0) : 0);
  Bytes el;
  if (a.is_object() && a.contains("element")) {
    std::string h = a["element"].get<std::string>();
    for (size_t i = 0; i + 1 < h.size(); i += 2) el.push_back(uint8_t(std::stoul(h.substr(i, 2), nullptr, 16)));
  } else if (kind == "result") {
    el = {0x91, 0xA2, 0x03, 0x02, 0x01, id};
  } else if (kind == "error") {
    // The length 6 covers two three-byte fields, the invoke id and the error value; a return
    // result carries only the id and has length 3. The 0x1C identifier is not part of these bytes
    // because SendInfoInd is given it separately.
    el = {0x91, 0xA3, 0x06, 0x02, 0x01, id, 0x02, 0x01, value};
  } else if (kind == "reject") {
    el = {0x91, 0xA4, 0x06, 0x02, 0x01, id, 0x81, 0x01, value};
  } else {
    return;  // "none": the network stays silent
  }
  SendInfoInd(leg, 0x001C, el);
}

// Variant for an answer that goes to an application and address without a leg. It chooses by kind
// alone.
void Exchange::AnswerInfoFacilityTo(App& app, uint32_t addr, const Bytes& facility) {
  if (facility.size() < 8 || facility[0] != 0x1C || facility[2] != 0x91 || facility[3] != 0xA1) return;
  // The invoke id follows the component's length; message-waiting invokes carry it first too.
  if (facility[5] != 0x02 || facility[6] != 0x01) return;
  uint8_t id = facility[7];
  const json& a = info_facility_answer_;
  std::string kind = a.is_string() ? a.get<std::string>() : a.value("kind", std::string("result"));
  uint8_t value = uint8_t(a.is_object() ? a.value("value", 0) : 0);
  Bytes el;
  if (kind == "result") el = {0x91, 0xA2, 0x03, 0x02, 0x01, id};
  else if (kind == "error") el = {0x91, 0xA3, 0x06, 0x02, 0x01, id, 0x02, 0x01, value};
  else if (kind == "reject") el = {0x91, 0xA4, 0x06, 0x02, 0x01, id, 0x81, 0x01, value};
  else return;
  SendInd(app, IndBuilder(app, kInfo, addr).W(0x001C).S(el).Done());
}

void Exchange::EnergyTick(int leg_id) {
  Leg* leg = LegById(leg_id);
  // The timer is never cancelled; the tick that finds detection off or the call ending simply does
  // not arm another.
  if (!leg || !leg->energy_on || leg->state == LegState::kReleased || leg->state == LegState::kClearing) {
    if (leg) leg->energy_on = false;
    return;
  }
  // Without an application the report is skipped, but the timer goes on.
  if (App* app = FindApp(leg->owner ? leg->owner : leg->media_app)) {
    Send(*app, IndBuilder(*app, kManufacturer, leg->plci).D(kMorv).Raw(Cat({Word(6), Word(2), Word(leg->energy_level)})).Done());
    Emit({{"type", "energy_report"}, {"call", leg->id}, {"level", leg->energy_level}});
  }
  After(kEnergyIntervalMs, [this, leg_id] { EnergyTick(leg_id); });
}

// EICON controllers tell the application of a completed transfer by a vendor indication that
// carries the number of the party the call went to.
void Exchange::TransferCompleteVendor(Leg& leg, const Leg* other) {
  App* app = FindApp(leg.owner);
  if (!app) return;
  // The remote party's number is the calling one on an incoming call and the called one on an
  // outgoing call. With no second call the indication still goes out, with an empty number.
  std::string number = other ? (other->incoming ? other->calling : other->called) : std::string();
  Bytes element = StructOf(Cat({Bytes{0x00, 0x80}, Bytes(number.begin(), number.end())}));
  Bytes rest = Cat({Word(9), Word(0), element});
  // This length byte counts the two words and the element after it, while the element also has its
  // own length.
  Bytes data = Cat({Word(10), Bytes{uint8_t(rest.size())}, rest});
  Send(*app, IndBuilder(*app, kManufacturer, leg.plci).D(kDidd).Raw(data).Done());
  Emit({{"type", "manufacturer_ind"}, {"id", "DIDD"}, {"call", leg.id}, {"number", number}});
}

void Exchange::SmsReceive(Leg& leg, const Bytes& data) {
  bool valid = SmsValid(data);
  // Invalid units are recorded as well, so a test can inspect them, but only a valid one uses up a
  // scripted reply.
  leg.sms_received.push_back({{"hex", Hex(data)}, {"valid", valid}});
  Emit({{"type", "pdu"}, {"call", leg.id}, {"hex", Hex(data)}, {"valid", valid}});
  if (valid && !leg.sms_replies.empty()) {
    Bytes reply = leg.sms_replies.front();
    leg.sms_replies.pop_front();
    SmsSend(leg, reply);
  }
}

bool Exchange::SmsSend(Leg& leg, const Bytes& pdu) {
  App* app = FindApp(leg.media_app);
  if (!app || leg.b3 != B3State::kActive) return false;
  uint16_t handle = leg.next_handle++;
  // Registered before sending, because OnDataB3Resp treats a response for an unlisted handle as a
  // violation.
  leg.in_handles.insert(handle);
  ++leg.in_outstanding;
  SendInd(*app, IndBuilder(*app, kDataB3, leg.plci | 0x10000).D(0).W(uint16_t(pdu.size())).W(handle).W(0).Q(0).Done(), pdu);
  return true;
}

// Runs the control commands for the SMS link and energy reports. A null result means the command
// is not one of these, as opposed to one that failed.
json Exchange::ServicesControl(Leg& leg, const std::string& cmd, const json& req) {
  // A unit given without its checksum ("checksum": true, the default) gets one.
  auto unit = [&](const std::string& hex) {
    Bytes b = HexBytes(hex);
    if (req.value("checksum", true)) {
      uint8_t sum = 0;
      for (uint8_t x : b) sum = uint8_t(sum + x);
      // The negated sum brings the total to 0 modulo 256, as SmsValid requires: 90 01 05 adds up
      // to 96, so 6A is appended. With "checksum" false the bytes go out unchanged, which allows a
      // damaged unit to be sent.
      b.push_back(uint8_t(-sum));
    }
    return b;
  };
  if (cmd == "sms_send") {
    if (!SmsLeg(leg)) return {{"ok", false}, {"error", "the call is not on the SMS data link"}};
    if (!SmsSend(leg, unit(req.value("hex", std::string())))) return {{"ok", false}, {"error", "no B3 connection"}};
    return {{"ok", true}};
  }
  if (cmd == "sms_script") {
    // A new script replaces the replies still waiting, so an empty list turns them off.
    leg.sms_replies.clear();
    for (auto& h : req.value("replies", json::array())) leg.sms_replies.push_back(unit(h.get<std::string>()));
    return {{"ok", true}};
  }
  if (cmd == "sms_received") return {{"ok", true}, {"pdus", leg.sms_received}};
  if (cmd == "energy") {
    // Sets the level the next report carries, 0 if none is given. It does not switch reporting on;
    // the application does that through OnManufacturerReq.
    leg.energy_level = uint16_t(req.value("level", 0));
    return {{"ok", true}, {"on", leg.energy_on}};
  }
  return nullptr;
}

void Exchange::OnManufacturerReq(App& app, const Message& m) {
  int ctrl = int(m.addr & 0x7F);
  uint32_t id = uint32_t(m.Num("ManuID"));
  Bytes data = m.Struct("ManuData");
  bool known = ctrl >= 1 && ctrl <= int(cfg_.controllers.size());
  // An unknown controller number falls back to the first controller's configuration, so at least
  // one must be configured.
  const ControllerConfig& cc = known ? cfg_.controllers[ctrl - 1] : cfg_.controllers.front();
  Builder b(app.appl, kManufacturer, kConf, m.msgnum, m.addr);
  b.D(id);
  uint16_t w0 = Le16(data, 0), w1 = Le16(data, 2);
  // Vendor requests are honoured only when the controller's manufacturer string names that vendor.
  // Otherwise they end in the 0x300B branch, as on a card that lacks the extension.
  bool morv = (id == kMorv || id == kMorvBytes) && cc.manufacturer.find("MORVANE") != std::string::npos;
  bool didd = id == kDidd && cc.manufacturer.find("EICON") != std::string::npos;
  Leg* leg = (m.addr & 0xFF00) ? LegByAddr(m.addr) : nullptr;
  if (morv && w0 == 3 && w1 == 0) {
    auto list = [&](const json& ports) {
      Bytes entries;
      for (auto& p : ports) {
        std::string name = p.value("name", std::string()), text = p.value("text", std::string());
        entries = Cat({entries, Word(uint16_t(p.value("id", 0))), StructOf(Bytes(name.begin(), name.end())),
                       StructOf(Bytes(text.begin(), text.end())), Dword(p.value("value", 0u))});
      }
      return StructOf(entries);
    };
    b.W(0).W(3).W(0).Raw(list(cc.audio_ports.value("in", json::array()))).Raw(list(cc.audio_ports.value("out", json::array())));
  } else if (morv && (w0 == 6 || w0 == 10 || (w0 == 3 && w1 == 1))) {
    b.W(0);
    if (w0 == 6 && leg && (w1 == 0 || w1 == 1)) {
      // Energy detection: reports follow at an interval until it is switched off.
      bool was_on = leg->energy_on;
      // Here 0 means on and 1 means off. The previous state is kept so that a repeated "on" does
      // not start a second chain of timers and double the reports.
      leg->energy_on = w1 == 0;
      if (leg->energy_on && !was_on) {
        int id = leg->id;
        After(kEnergyIntervalMs, [this, id] { EnergyTick(id); });
      }
    }
    Emit({{"type", "manufacturer"}, {"id", "MORV"}, {"call", leg ? leg->id : 0}, {"data", Hex(data)}});
  } else if (didd && w0 == 9) {
    b.W(9).W(0);
  } else if (didd && w0 == 10 && leg) {
    b.W(10).W(0);
    Emit({{"type", "manufacturer"}, {"id", "DIDD"}, {"call", leg->id}, {"data", Hex(data)}});
  } else {
    b.W(0x300B);  // not supported by this controller
  }
  // The branches only fill in the builder, so each request gets exactly one confirmation, from
  // here.
  SendConf(app, b.Done());
}

}  // namespace sim
