// T.30 fax calls of the simulated network. The controller's fax protocol is played as a
// pass-through of SFF documents: each party's B3 configuration (station id, head line,
// resolution and option bits) reaches the other party in the NCPIs, the document one party
// sends is delivered to the other, its end ends the other's B3 connection once everything was
// delivered, and the pages are counted from the SFF carried (by this exchange's own reading).
#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "ControlFiles.h"
#include "ControlJson.h"
#include "Exchange.h"

namespace sim {

namespace {

uint16_t Word(const Bytes& b, size_t at) { return b.size() >= at + 2 ? uint16_t(b[at] | (b[at + 1] << 8)) : 0; }

void PutWord(Bytes& b, uint16_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}

void PutText(Bytes& b, const std::string& t) {
  Bytes s = StructOf(Bytes(t.begin(), t.end()));
  b.insert(b.end(), s.begin(), s.end());
}

constexpr const char* kDefaultStationId = "+49 30 1234567";
constexpr uint16_t kT30Failure = 0x3311;  // no fax machine at the other end / T.30 failure

}  // namespace

void TakeFaxConfig(FaxLeg& fax, const Bytes& b) {
  uint16_t b3 = Word(b, 4);
  fax.t30 = b3 == 4 || b3 == 5;
  if (!fax.t30) return;
  std::vector<Bytes> conf;
  ParseStructs(Bytes(b.begin() + 6, b.end()), 3, conf);
  fax.rate = Word(conf[0], 0);
  fax.options = Word(conf[2], 0);
  fax.format = Word(conf[2], 2);
  std::vector<Bytes> texts;
  ParseStructs(conf[2].size() > 4 ? Bytes(conf[2].begin() + 4, conf[2].end()) : Bytes{}, 2, texts);
  fax.station_id.assign(texts[0].begin(), texts[0].end());
  fax.head_line.assign(texts[1].begin(), texts[1].end());
}

int CountSffPages(const Bytes& s) {
  static const char kMagic[] = "Sfff";
  auto it = std::search(s.begin(), s.end(), kMagic, kMagic + 4);
  if (it == s.end()) return 0;
  size_t start = size_t(it - s.begin());
  if (start + 20 > s.size()) return 0;
  size_t pos = start + Word(s, start + 10);
  int pages = 0;
  while (pos < s.size()) {
    uint8_t b = s[pos];
    if (b == 254) {
      if (pos + 1 >= s.size() || s[pos + 1] == 0) break;
      ++pages;
      pos += 2 + s[pos + 1];
    } else if (b == 255) {
      pos += 2 + (pos + 1 < s.size() ? s[pos + 1] : 0);
    } else if (b == 0) {
      pos += 3 + Word(s, pos + 1);
    } else if (b <= 216) {
      pos += 1 + b;
    } else {
      pos += 1;
    }
  }
  return pages;
}

// NCPI of a T.30 B3 message: rate, options (resolution and option bits), format, pages and
// the other party's station id (T.30 extended: its head line too). The other party is the
// loopback partner, else the scripted remote whose values the control client set.
Bytes Exchange::FaxNcpi(const Leg& leg, const std::string& which) const {
  FaxParty other = leg.fax.sender;
  if (auto it = legs_.find(leg.peer); it != legs_.end() && it->second->fax.t30) {
    const Leg& p = *it->second;
    other = {true, p.fax.rate, p.fax.options, p.fax.format, p.fax.station_id, p.fax.head_line,
             CountSffPages(p.captured)};
  }
  json fax = leg.ncpi.value("fax", json::object());
  uint16_t rate = 14400;
  if (other.known) {
    uint16_t a = leg.fax.rate, b = other.rate;
    uint16_t r = a && b ? std::min(a, b) : std::max(a, b);
    if (r) rate = r;
  }
  int pages = 0;
  if (which != "active") pages = CountSffPages(leg.captured) + CountSffPages(leg.fax.played) + other.pages;
  Bytes n;
  PutWord(n, fax.value("rate", rate));
  PutWord(n, fax.value("resolution", other.options));
  PutWord(n, fax.value("format", other.format));
  PutWord(n, fax.value("pages", uint16_t(pages)));
  PutText(n, fax.value("id", other.known ? other.station_id : std::string(kDefaultStationId)));
  if (leg.b3_protocol == 5) PutText(n, fax.value("head_line", other.head_line));
  return n;
}

uint16_t Exchange::FaxReasonB3(const Leg& leg) const {
  if (!leg.fax.t30) return 0;
  return leg.ncpi.value("reason_b3", uint16_t(0));
}

// A call switched to T.30: on the answering side the network opens the fax connection.
void Exchange::FaxProtocolSelected(Leg& leg) {
  if (!leg.fax.t30) return;
  // On a loopback the answering side's fax connection comes up once both parties selected
  // T.30 (they negotiate with each other).
  for (Leg* l : {&leg, LegById(leg.peer)}) {
    if (!l || !l->fax.t30 || !l->incoming || l->state != LegState::kConnected) continue;
    if (Leg* p = LegById(l->peer); p && !p->fax.t30) continue;
    int id = l->id;
    After(0, [this, id] {
      if (Leg* w = LegById(id); w && w->b3 == B3State::kNone) StartB3FromNetwork(*w);
    });
  }
}

// The sending party ended its B3 connection: its document is complete, and the receiving
// party's ends once the rest of it was delivered.
void Exchange::FaxSenderDone(Leg& sender) {
  if (!sender.fax.t30) return;
  Leg* peer = LegById(sender.peer);
  if (!peer || !peer->fax.t30) return;
  peer->fax.end_pending = true;
  peer->fax.sender = {true, sender.fax.rate, sender.fax.options, sender.fax.format, sender.fax.station_id,
                      sender.fax.head_line, CountSffPages(sender.captured)};
  FaxCheckDrained(*peer);
}

bool Exchange::FaxDeferClear(Leg& leg, uint8_t cause, bool info_cause) {
  if (!leg.fax.end_pending || leg.b3 != B3State::kActive) return false;
  leg.fax.clear_pending = true;
  leg.fax.clear_cause = cause;
  leg.fax.clear_info = info_cause;
  return true;
}

void Exchange::FaxCheckDrained(Leg& leg) {
  if (!leg.fax.end_pending || leg.b3 != B3State::kActive) return;
  if (!leg.play.empty() || leg.in_outstanding > 0) return;
  leg.fax.end_pending = false;
  FaxEndB3(leg, FaxReasonB3(leg));
  if (leg.fax.clear_pending) {
    leg.fax.clear_pending = false;
    NetworkClear(leg, leg.fax.clear_cause, leg.fax.clear_info);
  }
}

void Exchange::FaxEndB3(Leg& leg, uint16_t reason_b3) {
  App* app = FindApp(leg.media_app);
  if (!app || leg.b3 != B3State::kActive) return;
  leg.b3 = B3State::kClearing;
  leg.ticking = false;
  Bytes ncpi = Ncpi(leg, "disconnect_b3");
  SendInd(*app, IndBuilder(*app, kDisconnectB3, leg.plci | 0x10000).W(reason_b3).S(ncpi).Done());
  Emit({{"type", "fax_end"}, {"call", leg.id}, {"pages", Word(ncpi, 6)}, {"reason_b3", reason_b3}});
}

json Exchange::ControlFax(Leg& leg, const std::string& cmd, const json& req) {
  if (!leg.fax.t30) return {{"ok", false}, {"error", "not a T.30 call"}};
  if (cmd == "fax_fail") {
    // A T.30 failure ends the fax connection on both sides now.
    auto reason = uint16_t(IntArg(req, "reason_b3", kT30Failure, 0, 0xFFFF));
    leg.play.clear();
    leg.fax.end_pending = false;
    FaxEndB3(leg, reason);
    if (Leg* peer = LegById(leg.peer); peer && peer->fax.t30) {
      peer->play.clear();
      peer->fax.end_pending = false;
      FaxEndB3(*peer, reason);
    }
    return {{"ok", true}};
  }
  // fax_send: the remote party sends a document; B3 ends after it unless "end" is false.
  Bytes doc;
  std::string err;
  if (!ReadPlayFile(req.value("path", std::string()), doc, err)) return {{"ok", false}, {"error", err}};
  json& fax = leg.ncpi["fax"];
  if (!fax.is_object()) fax = json::object();
  for (const char* k : {"rate", "resolution", "format"})
    if (req.contains(k)) fax[k] = uint16_t(IntArg(req, k, 0, 0, 0xFFFF));
  if (req.contains("id")) fax["id"] = req.value("id", std::string());
  leg.fax.played.insert(leg.fax.played.end(), doc.begin(), doc.end());
  leg.play.insert(leg.play.end(), doc.begin(), doc.end());
  leg.play_pending_done = true;
  leg.fax.end_pending = req.value("end", true);
  Pump(leg);
  FaxCheckDrained(leg);
  return {{"ok", true}, {"bytes", doc.size()}, {"pages", CountSffPages(doc)}};
}

}  // namespace sim
