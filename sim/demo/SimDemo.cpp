// tavrix-sim-demo BUILD_DIR: a call through the simulated exchange, shown step by step.
// The exchange runs on a temporary socket; a remote party (control client) dials, a raw CAPI
// application (libcapisim.so through dlopen) answers, audio and DTMF go both ways, the remote
// party hangs up.
#include <fmt/format.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "DtmfLine.h"
#include "RawCapi.h"
#include "tavrix/sim/SimClient.h"

extern "C" {
#include <spandsp.h>
}

using nlohmann::json;
using tavrix::sim::DtmfLine;
using tavrix::sim::RawCapi;

namespace {

// Counts missing and unexpected messages, so that the run can go on and still end with exit code
// 1.
int g_failures = 0;

void Say(const std::string& s) { std::printf("%s\n", s.c_str()); }

// Takes one message and compares it with the expected one. Nothing is skipped or put back: a stray
// message is consumed, counted as a failure and left in m.
bool Next(RawCapi& capi, _cmsg& m, uint8_t cmd, uint8_t sub) {
  if (!capi.Get(m, 10000)) {
    Say(fmt::format("  !! no message (expected {})", capi_cmd2str(cmd, sub)));
    ++g_failures;
    return false;
  }
  if (m.Command != cmd || m.Subcommand != sub) {
    Say(fmt::format("  !! got {} (expected {})", capi_cmd2str(m.Command, m.Subcommand), capi_cmd2str(cmd, sub)));
    ++g_failures;
    return false;
  }
  return true;
}

// Answers an indication by returning its command, message number and address. The address is a
// union, so adrNCCI also carries a plain PLCI. Responses that need parameters of their own are
// built by hand in main.
void Resp(RawCapi& capi, const _cmsg& ind) {
  _cmsg r;
  capi_cmsg_header(&r, uint16_t(capi.appl()), ind.Command, CAPI_RESP, ind.Messagenumber, ind.adr.adrNCCI);
  capi.Put(r);
}

// Drops the octets in front of the digits, one for a called number and two for a calling number.
// Content no longer than skip gives an empty string.
std::string Party(const unsigned char* s, size_t skip) {
  auto b = tavrix::sim::StructBytes(s);
  return b.size() > skip ? std::string(b.begin() + long(skip), b.end()) : std::string();
}

}  // namespace

constexpr const char* kUsage =
    "usage: tavrix-sim-demo BUILD_DIR\n"
    "Shows one call through the simulated exchange step by step: a remote party dials, a raw CAPI\n"
    "application answers, audio and DTMF go both ways, the remote party hangs up. BUILD_DIR is the\n"
    "build folder that holds tavrix-exchange and libcapisim.so. The exchange runs on a temporary\n"
    "socket of its own.\n"
    "Options: --help  this text\n"
    "Environment: none.\n";

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc != 2 || argv[1][0] == '-') {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::string build = argv[1];
  tavrix::sim::ExchangeProcess ex;
  if (!ex.Start(nullptr, nullptr, build + "/bin/tavrix-exchange")) {
    std::fprintf(stderr, "tavrix-sim-demo: %s\n", ex.Error().c_str());
    return 1;
  }
  ex.ExportEnvironment();
  auto& sim = ex.Client();
  Say(fmt::format("exchange: two BRI controllers (2 B channels) and one PRI (30), CAPI socket {}", ex.CapiSocket()));

  RawCapi capi;
  // The short circuit matters: Register calls through a pointer that a failed Load may have left
  // null.
  if (!capi.Load(build + "/lib/libcapisim.so") || capi.Register(7, 2048) != 0) {
    std::fprintf(stderr, "tavrix-sim-demo: cannot use libcapisim.so: %s\n", capi.Error().c_str());
    return 1;
  }
  unsigned char profile[64];
  capi.get_profile(0, profile);
  // The profile starts with the controller count as a little-endian word; its low byte is enough
  // for up to 255 controllers.
  Say(fmt::format("application {}: registered through libcapisim.so, {} controllers seen", capi.appl(), profile[0]));

  _cmsg m;
  capi_cmsg_header(&m, uint16_t(capi.appl()), CAPI_LISTEN, CAPI_REQ, capi.NextNumber(), 1);
  m.InfoMask = 0x25FF;
  m.CIPmask = 1;
  capi.Put(m);
  // The confirmation is taken before the call is offered; otherwise it could arrive where Next
  // expects CONNECT_IND.
  if (Next(capi, m, CAPI_LISTEN, CAPI_CONF)) Say(fmt::format("application: LISTEN_REQ on controller 1 -> LISTEN_CONF Info 0x{:04x}", m.Info));

  int call = sim.Offer({{"ctrl", 1}, {"called", "100"}, {"calling", "0301234"}, {"cip", 16}});
  Say(fmt::format("remote party 0301234 dials 100 (call {})", call));
  _cmsg ind;
  // The PLCI for the rest of the call comes from this indication, so the demo ends here without
  // it.
  if (!Next(capi, ind, CAPI_CONNECT, CAPI_IND)) return 1;
  uint32_t plci = ind.adr.adrPLCI;
  Say(fmt::format("  <- CONNECT_IND PLCI 0x{:04x}, CIP {}, called \"{}\", calling \"{}\"", plci, ind.CIPValue,
                  Party(ind.CalledPartyNumber, 1), Party(ind.CallingPartyNumber, 2)));
  capi_cmsg_header(&m, uint16_t(capi.appl()), CAPI_ALERT, CAPI_REQ, capi.NextNumber(), plci);
  capi.Put(m);
  Next(capi, m, CAPI_ALERT, CAPI_CONF);
  Say("  -> ALERT_REQ: the remote party hears it ring");
  // ind is kept apart from m because this response needs the message number of CONNECT_IND, and
  // the alert exchange has overwritten m by now.
  capi_cmsg_header(&m, uint16_t(capi.appl()), CAPI_CONNECT, CAPI_RESP, ind.Messagenumber, plci);
  m.Reject = 0;
  capi.Put(m);
  Say("  -> CONNECT_RESP accept");
  Next(capi, m, CAPI_CONNECT_ACTIVE, CAPI_IND);
  Resp(capi, m);
  _cmsg b3;
  Next(capi, b3, CAPI_CONNECT_B3, CAPI_IND);
  uint32_t ncci = b3.adr.adrNCCI;
  capi_cmsg_header(&m, uint16_t(capi.appl()), CAPI_CONNECT_B3, CAPI_RESP, b3.Messagenumber, ncci);
  m.Reject = 0;
  capi.Put(m);
  Next(capi, m, CAPI_CONNECT_B3_ACTIVE, CAPI_IND);
  Resp(capi, m);
  Say(fmt::format("  <- CONNECT_ACTIVE_IND, CONNECT_B3_IND, CONNECT_B3_ACTIVE_IND: NCCI 0x{:08x}, B channel up", ncci));

  sim.Play(call, {{"kind", "sine"}, {"hz", 440}, {"ms", 200}, {"level", -10}});
  size_t bytes = 0, blocks = 0;
  double power = 0;
  // 200 ms at 8000 bytes a second make 1600 bytes. A failed Next ends the loop too, so a missing
  // block cannot hang the demo.
  while (bytes < 1600 && Next(capi, m, CAPI_DATA_B3, CAPI_IND)) {
    for (uint8_t b : capi.LastData()) {
      double v = alaw_to_linear(bit_reverse8(b));
      power += v * v;
    }
    bytes += m.DataLength;
    ++blocks;
    _cmsg r;
    // The response names the handle of the block it acknowledges. CAPI limits the unanswered data
    // blocks to the number registered, here 7, so leaving this out would stall the stream.
    capi_cmsg_header(&r, uint16_t(capi.appl()), CAPI_DATA_B3, CAPI_RESP, m.Messagenumber, ncci);
    r.DataHandle = m.DataHandle;
    capi.Put(r);
  }
  // Mean square relative to a full-scale sine (32767 squared, halved), plus 3.14 because such a
  // sine lies at 3.14 dBm0. A tone at -10 dBm0 measures 13.14 dB below full scale and prints as
  // about -10. The max keeps the divisor above zero when nothing arrived.
  double dbm0 = 10 * std::log10(power / double(std::max<size_t>(bytes, 1)) / (32767.0 * 32767.0 / 2)) + 3.14;
  Say(fmt::format("remote plays 200 ms of 440 Hz: {} bytes of bit-reversed A-law in {} DATA_B3_IND blocks, {:.1f} dBm0",
                  bytes, blocks, dbm0));

  auto line = DtmfLine("42");
  uint16_t handle = 0, confirmed = 0;
  for (size_t i = 0; i < line.size(); i += 160, ++handle) {
    // From the eighth block on, one confirmation is taken before each send: at handle 7 with none
    // confirmed the difference is 7, so the loop waits. What is still open afterwards is collected
    // after the loop.
    if (handle - confirmed >= 7 && Next(capi, m, CAPI_DATA_B3, CAPI_CONF)) ++confirmed;
    // Blocks are 160 bytes, or 20 ms; the min shortens the last one when the line is not a
    // multiple of that.
    std::vector<uint8_t> block(line.begin() + long(i), line.begin() + long(std::min(line.size(), i + 160)));
    capi.PutData(ncci, handle, block);
  }
  while (confirmed < handle && Next(capi, m, CAPI_DATA_B3, CAPI_CONF)) ++confirmed;
  // One wait for each of the two digits sent, before the capture that should show both is read.
  sim.WaitFor("tone", call);
  sim.WaitFor("tone", call);
  json cap = sim.Captured(call);
  Say(fmt::format("application sends DTMF \"42\" in band ({} blocks, all confirmed): the remote party hears \"{}\"",
                  handle, cap.value("heard_inband", std::string())));

  capi_cmsg_header(&m, uint16_t(capi.appl()), CAPI_FACILITY, CAPI_REQ, capi.NextNumber(), ncci);
  m.FacilitySelector = 1;
  // A CAPI structure in wire form: the length 7, three little-endian words (1, 40, 40) and an
  // empty structure, 2 + 2 + 2 + 1 bytes. The message only points at the array, which therefore
  // has to live until Put has serialised it.
  unsigned char param[] = {7, 1, 0, 40, 0, 40, 0, 0};
  m.FacilityRequestParameter = param;
  capi.Put(m);
  Next(capi, m, CAPI_FACILITY, CAPI_CONF);
  sim.Dtmf(call, "5");
  if (Next(capi, m, CAPI_FACILITY, CAPI_IND)) {
    Say(fmt::format("remote presses 5: FACILITY_IND selector 1, digits \"{}\"", tavrix::sim::StructText(m.FacilityIndicationParameter)));
    _cmsg r;
    // Built here rather than with Resp, because the facility selector has to go back as well.
    capi_cmsg_header(&r, uint16_t(capi.appl()), CAPI_FACILITY, CAPI_RESP, m.Messagenumber, m.adr.adrNCCI);
    r.FacilitySelector = 1;
    capi.Put(r);
  }

  sim.Hangup(call, 16);
  Say("remote party hangs up (cause 16, normal clearing):");
  // The number of INFO_INDs is not fixed, so this loop takes messages in whatever order they come
  // until DISCONNECT_IND. Ten seconds without one count as a failure and end it.
  for (;;) {
    if (!capi.Get(m, 10000)) {
      ++g_failures;
      break;
    }
    if (m.Command == CAPI_INFO) Say(fmt::format("  <- INFO_IND 0x{:04x}", m.InfoNumber));
    if (m.Command == CAPI_DISCONNECT_B3) Say(fmt::format("  <- DISCONNECT_B3_IND Reason_B3 0x{:04x}", m.Reason_B3));
    if (m.Command == CAPI_DISCONNECT) Say(fmt::format("  <- DISCONNECT_IND Reason 0x{:04x}", m.Reason));
    // The response goes out before the exit test, so that DISCONNECT_IND itself is answered and
    // does not remain among the pending messages counted below.
    Resp(capi, m);
    if (m.Command == CAPI_DISCONNECT) break;
  }
  sim.WaitFor("disconnected", call);
  json log = sim.Log();
  size_t inds = 0, resps = 0;
  for (auto& e : log) {
    std::string c = e.value("cmd", "");
    if (c.ends_with("_IND")) ++inds;
    if (c.ends_with("_RESP")) ++resps;
  }
  size_t pending = sim.Pending().size(), violations = sim.Violations().size();
  Say(fmt::format("message log: {} entries, {} indications, {} responses, {} unanswered, {} protocol errors",
                  log.size(), inds, resps, pending, violations));
  capi.Release();
  // Success takes three things: each expected message came, no indication is left unanswered, and
  // the exchange logged no violation.
  if (g_failures || pending || violations) {
    Say("demo FAILED");
    return 1;
  }
  Say("demo complete");
  return 0;
}
