// Data B protocols: what the system sends on a data call is recorded block by block (event
// "data") and handed unchanged, flags included, to a loopback partner; the control client
// sends blocks of its own with "data_send".
#include <fmt/format.h>

#include "ControlJson.h"
#include "Exchange.h"

namespace sim {

// Carries data blocks between applications, loopback partners and the control client. A block for
// a leg goes through DataQueue into data_queue, and DataPump passes it on while B3 is active and
// the application's window has room. The Iso8208 methods couple the B3 setup of two paired legs,
// so that the caller's connection waits for the callee's answer. IsDataBProtocol judges from a B
// protocol structure whether a call is a data call.
void Exchange::DataReceive(Leg& leg, const Bytes& data, uint16_t flags) {
  leg.data_received.push_back({{"hex", Hex(data)}, {"flags", flags}});
  Emit({{"type", "data"}, {"call", leg.id}, {"hex", Hex(data)}, {"flags", flags}});
  if (Leg* peer = LegById(leg.peer); peer && DataLeg(*peer)) DataQueue(*peer, data, flags);
}

void Exchange::DataQueue(Leg& leg, const Bytes& data, uint16_t flags) {
  leg.data_queue.emplace_back(data, flags);
  DataPump(leg);
}

// May be called at any time: blocks that cannot go out yet stay queued in order.
void Exchange::DataPump(Leg& leg) {
  if (!DataLeg(leg) || leg.b3 != B3State::kActive) return;
  App* app = FindApp(leg.media_app);
  if (!app) return;
  while (!leg.data_queue.empty() && leg.in_outstanding < app->Window()) {
    auto [data, flags] = std::move(leg.data_queue.front());
    leg.data_queue.pop_front();
    uint16_t handle = leg.next_handle++;
    leg.in_handles.insert(handle);
    ++leg.in_outstanding;
    // The NCCI is the PLCI with 1 in the upper word: 0x0101 gives 0x10101. Both data pointers are
    // 0 because the block travels beside the message.
    SendInd(*app, IndBuilder(*app, kDataB3, leg.plci | 0x10000).D(0).W(uint16_t(data.size())).W(handle).W(flags).Q(0).Done(),
            data);
  }
}

json Exchange::DataControl(Leg& leg, const std::string& cmd, const json& req) {
  if (cmd == "data_send") {
    if (!DataLeg(leg)) return {{"ok", false}, {"error", "the call carries no data B protocol"}};
    if (leg.b3 != B3State::kActive) return {{"ok", false}, {"error", "no B3 connection"}};
    Bytes data = HexBytes(req.value("hex", std::string()));
    if (data.empty() || data.size() > 2048) return {{"ok", false}, {"error", "a block holds 1 to 2048 bytes"}};
    DataQueue(leg, data, uint16_t(IntArg(req, "flags", 0, 0, 0xFFFF)));
    return {{"ok", true}};
  }
  if (cmd == "data_received") return {{"ok", true}, {"blocks", leg.data_received}};
  // Tells HandleControl that the command is unknown here.
  return nullptr;
}

}  // namespace sim

namespace sim {

bool Exchange::Iso8208Pair(const Leg& leg) {
  const Leg* peer = LegById(leg.peer);
  return leg.b3_protocol == 2 && peer && peer->b3_protocol == 2;
}

// False means that nothing was started and no state changed.
bool Exchange::Iso8208Connect(Leg& caller, const Bytes& ncpi) {
  Leg* callee = LegById(caller.peer);
  if (!Iso8208Pair(caller) || !callee || callee->b3 != B3State::kNone || !FindApp(callee->media_app)) return false;
  // Set before the callee hears of the call, since Iso8208Answered ignores a caller in any other
  // state.
  caller.b3 = B3State::kIndSent;  // until the callee answers
  callee->ncpi["connect_b3"] = Hex(ncpi);
  StartB3FromNetwork(*callee);
  return true;
}

void Exchange::Iso8208Answered(Leg& callee, const Bytes& ncpi, bool accepted) {
  Leg* caller = LegById(callee.peer);
  if (!caller || caller->b3 != B3State::kIndSent || !Iso8208Pair(callee)) return;
  App* app = FindApp(caller->media_app);
  if (!app) return;
  if (accepted) {
    caller->ncpi["active"] = Hex(ncpi);
    return B3Active(*caller);
  }
  caller->b3 = B3State::kClearing;
  SendInd(*app, IndBuilder(*app, kDisconnectB3, caller->plci | 0x10000).W(0).S({}).Done());
}

}  // namespace sim

namespace sim {

bool Exchange::IsDataBProtocol(const Bytes& b) {
  if (b.size() < 6) return false;
  auto word = [&](size_t at) { return uint16_t(b[at] | (b[at + 1] << 8)); };
  const uint16_t b1 = word(0), b2 = word(2), b3 = word(4);
  // Tested first, so a fax protocol is never taken for data because of its B1 or B2.
  if (b3 == 4 || b3 == 5) return false;  // fax
  if (b3 == 1 || b3 == 2 || b3 == 7 || b2 == 9) return true;
  if (b1 == 2 || b1 == 3 || b1 == 7 || b1 == 8) return true;
  // X.75: B2 0 with a configuration of its own behind the B1 configuration.
  size_t pos = 6;
  // Steps over one CAPI struct and returns its content length, 0 at the end. FF 00 01 announces
  // 256 bytes and moves pos by 259.
  auto skip = [&]() -> size_t {
    if (pos >= b.size()) return 0;
    size_t n = b[pos], head = 1;
    if (n == 0xFF) {
      if (pos + 3 > b.size()) return 0;
      n = size_t(b[pos + 1] | (b[pos + 2] << 8));
      head = 3;
    }
    pos += head + n;
    return n;
  };
  // Passes the B1 configuration, so that the next call measures that of B2.
  skip();
  return b2 == 0 && skip() > 0;
}

}  // namespace sim
