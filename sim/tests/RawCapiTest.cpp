// A raw CAPI 2.0 application against the simulated exchange: capi20_* only through dlsym on
// libcapisim.so, messages built and parsed by libcapi20's capiutils.
#include <poll.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

#include "CapiFixture.h"

namespace simtest {
namespace {

using RawCapiTest = CapiFixture;

// Follows one call from offer to clearing. The steps depend on each other: the PLCI from
// CONNECT_IND addresses the call, and the NCCI from CONNECT_B3_IND addresses its data and DTMF.
TEST_F(RawCapiTest, IncomingCallIsAnsweredCarriesDataAndDtmfAndEndsOnRemoteHangup) {
  Listen(1, 0x25FF, 1);
  int call = sim().Offer({{"ctrl", 1}, {"called", "100"}, {"calling", "0301234"}, {"cip", 16}});
  ASSERT_GT(call, 0) << sim().LastReply().dump();
  EXPECT_EQ(sim().LastReply()["listeners"], 1);

  _cmsg ind = Expect(CAPI_CONNECT, CAPI_IND);
  uint32_t plci = ind.adr.adrPLCI;
  // The low byte of a PLCI is the controller and the next byte the connection, which must not be
  // zero; 0x0101 would be connection 1 on controller 1.
  EXPECT_EQ(plci & 0xFF, 1u);
  EXPECT_NE(plci & 0xFF00, 0u);
  EXPECT_EQ(ind.CIPValue, 16);
  auto called = StructBytes(ind.CalledPartyNumber);
  ASSERT_EQ(called.size(), 4u);
  // The first byte of the number structure describes the number's type, so the digits start at the
  // second: four bytes for "100".
  EXPECT_EQ(std::string(called.begin() + 1, called.end()), "100");
  auto bc = StructBytes(ind.BC);
  ASSERT_GE(bc.size(), 3u);
  EXPECT_EQ(bc[2], 0xA3);

  _cmsg alert;
  // The alert goes out before the call is accepted, because ringing can only be reported while the
  // call is still unanswered.
  capi_cmsg_header(&alert, uint16_t(capi_.appl()), CAPI_ALERT, CAPI_REQ, capi_.NextNumber(), plci);
  ASSERT_EQ(capi_.Put(alert), 0u);
  EXPECT_EQ(Expect(CAPI_ALERT, CAPI_CONF).Info, 0);
  ASSERT_TRUE(sim().WaitFor("alerting", call));

  _cmsg resp;
  // A response carries the message number of its indication, not a new one; Reject 0 accepts the
  // call.
  capi_cmsg_header(&resp, uint16_t(capi_.appl()), CAPI_CONNECT, CAPI_RESP, ind.Messagenumber, plci);
  resp.Reject = 0;
  ASSERT_EQ(capi_.Put(resp), 0u);
  Resp(Expect(CAPI_CONNECT_ACTIVE, CAPI_IND));
  _cmsg b3 = Expect(CAPI_CONNECT_B3, CAPI_IND);
  uint32_t ncci = b3.adr.adrNCCI;
  // An NCCI holds its PLCI in the low 16 bits and the logical connection's own number above them.
  EXPECT_EQ(ncci & 0xFFFF, plci);
  EXPECT_NE(ncci >> 16, 0u);
  _cmsg b3resp;
  capi_cmsg_header(&b3resp, uint16_t(capi_.appl()), CAPI_CONNECT_B3, CAPI_RESP, b3.Messagenumber, ncci);
  b3resp.Reject = 0;
  ASSERT_EQ(capi_.Put(b3resp), 0u);
  Resp(Expect(CAPI_CONNECT_B3_ACTIVE, CAPI_IND));
  ASSERT_TRUE(sim().WaitFor("b3_active", call));

  // Inbound: 100 ms of 1 kHz arrive as 160-byte blocks; several may be outstanding at once.
  ASSERT_TRUE(sim().Play(call, {{"kind", "sine"}, {"hz", 1000}, {"ms", 100}}));
  // Blocks are kept here unanswered, so the exchange has to go on sending before earlier ones are
  // acknowledged.
  std::vector<_cmsg> held;
  size_t bytes = 0;
  double energy = 0;
  while (bytes < 800) {
    _cmsg d = Expect(CAPI_DATA_B3, CAPI_IND);
    ASSERT_EQ(d.adr.adrNCCI, ncci);
    ASSERT_EQ(capi_.LastData().size(), d.DataLength);
    // Speech bytes travel with their bits in reverse order, so each is turned round before it is
    // decoded as A-law.
    for (uint8_t b : capi_.LastData()) energy += std::abs(alaw_to_linear(bit_reverse8(b)));
    bytes += d.DataLength;
    held.push_back(d);
    // 100 ms at 8 bytes per ms are 800 bytes, or five blocks of 160: the first three are answered
    // together, and the last two once the total is reached. Without the second condition those two
    // would stay unanswered.
    if (held.size() == 3 || bytes >= 800) {
      for (auto& h : held) {
        _cmsg r;
        capi_cmsg_header(&r, uint16_t(capi_.appl()), CAPI_DATA_B3, CAPI_RESP, h.Messagenumber, ncci);
        // The handle names the block being released and must be the one its indication brought.
        r.DataHandle = h.DataHandle;
        ASSERT_EQ(capi_.Put(r), 0u);
      }
      held.clear();
    }
  }
  EXPECT_EQ(bytes, 800u);
  EXPECT_GT(energy / 800, 1000.0);  // a tone, not silence

  // Outbound: an in-band "7" in blocks, never more than the window outstanding, CONFs in order.
  auto line = DtmfLine("7");
  std::vector<std::vector<uint8_t>> blocks;
  // The last block may be shorter than 160 bytes; std::min keeps its end inside the line.
  for (size_t i = 0; i < line.size(); i += 160)
    blocks.emplace_back(line.begin() + long(i), line.begin() + long(std::min(line.size(), i + 160)));
  // Handles count up from 0, so this is both the number of confirmations seen and the handle
  // expected next.
  uint16_t next_conf = 0;
  for (uint16_t h = 0; h < blocks.size(); ++h) {
    // The difference is the number of blocks outstanding. With h at 7 and nothing confirmed, block
    // 0 must be confirmed before the eighth block is put.
    if (h - next_conf >= 7) {
      _cmsg c = Expect(CAPI_DATA_B3, CAPI_CONF);
      EXPECT_EQ(c.DataHandle, next_conf++);
      EXPECT_EQ(c.Info, 0);
    }
    ASSERT_EQ(capi_.PutData(ncci, h, blocks[h]), 0u);
  }
  // Collects the confirmations still due, so that none is left over when the facility exchange
  // starts.
  while (next_conf < blocks.size()) {
    _cmsg c = Expect(CAPI_DATA_B3, CAPI_CONF);
    EXPECT_EQ(c.DataHandle, next_conf++);
  }
  auto tone = sim().WaitFor("tone", call);
  ASSERT_TRUE(tone);
  EXPECT_EQ((*tone)["digit"], "7");
  // An exact match shows that no block was lost, repeated or padded on its way to the remote side.
  EXPECT_EQ(sim().Captured(call)["bytes"], line.size());

  // DTMF by facility: listen, then a key press of the remote arrives as FACILITY_IND.
  _cmsg fac;
  capi_cmsg_header(&fac, uint16_t(capi_.appl()), CAPI_FACILITY, CAPI_REQ, capi_.NextNumber(), ncci);
  fac.FacilitySelector = 1;
  // Length 7, then little-endian words: function 1 starts listening, with 40 ms for both tone and
  // gap; the last two bytes are empty structures.
  unsigned char param[] = {7, 1, 0, 40, 0, 40, 0, 0};
  fac.FacilityRequestParameter = param;
  ASSERT_EQ(capi_.Put(fac), 0u);
  _cmsg fconf = Expect(CAPI_FACILITY, CAPI_CONF);
  EXPECT_EQ(fconf.Info, 0);
  EXPECT_EQ(fconf.FacilitySelector, 1);
  ASSERT_TRUE(sim().Dtmf(call, "5")) << sim().LastReply().dump();
  _cmsg key = Expect(CAPI_FACILITY, CAPI_IND);
  EXPECT_EQ(key.FacilitySelector, 1);
  EXPECT_EQ(tavrix::sim::StructText(key.FacilityIndicationParameter), "5");
  _cmsg keyresp;
  capi_cmsg_header(&keyresp, uint16_t(capi_.appl()), CAPI_FACILITY, CAPI_RESP, key.Messagenumber, key.adr.adrNCCI);
  keyresp.FacilitySelector = 1;
  ASSERT_EQ(capi_.Put(keyresp), 0u);

  // Remote hang-up: cause, DISCONNECT message type, B3 lost with 0x3301, then the call.
  ASSERT_TRUE(sim().Hangup(call, 16));
  _cmsg cause = Expect(CAPI_INFO, CAPI_IND);
  EXPECT_EQ(cause.InfoNumber, 0x0008);
  // The second byte is the cause with its top bit set: 16 is 0x10, which gives 0x90. The same byte
  // returns in the disconnect reason 0x3490.
  EXPECT_EQ(StructBytes(cause.InfoElement), (std::vector<uint8_t>{0x80, 0x90}));
  Resp(cause);
  _cmsg msgtype = Expect(CAPI_INFO, CAPI_IND);
  EXPECT_EQ(msgtype.InfoNumber, 0x8045);
  Resp(msgtype);
  _cmsg db3 = Expect(CAPI_DISCONNECT_B3, CAPI_IND);
  EXPECT_EQ(db3.Reason_B3, 0x3301);
  Resp(db3);
  _cmsg disc = Expect(CAPI_DISCONNECT, CAPI_IND);
  EXPECT_EQ(disc.Reason, 0x3490);
  Resp(disc);
  auto ended = sim().WaitFor("disconnected", call);
  ASSERT_TRUE(ended);
  EXPECT_EQ((*ended)["cause"], 16);
  ExpectEveryIndAnswered();
}

TEST_F(RawCapiTest, OutgoingCallRingsIsAnsweredAndABusyNumberEndsWithItsCause) {
  Listen(1, 0x27FF, 0);
  // The exchange plays these steps by itself up to "wait", where the call stays ringing until the
  // test answers it.
  ASSERT_TRUE(sim().Route("555", json::array({"setup_ack", "proceeding", "alerting", "wait"})));
  ASSERT_TRUE(sim().Route("666", json::array({"proceeding", {{"step", "busy"}, {"cause", 17}}})));

  // Places a call on controller 1 and returns the PLCI, which the application first learns from
  // the confirmation. The message only points at the local arrays, so they must live until Put has
  // returned.
  auto place = [&](const std::string& number) {
    _cmsg m;
    capi_cmsg_header(&m, uint16_t(capi_.appl()), CAPI_CONNECT, CAPI_REQ, capi_.NextNumber(), 1);
    m.CIPValue = 16;
    // The length counts the type byte 0x81 as well as the digits: "555" gives 4, 0x81 and three
    // digits.
    std::vector<uint8_t> called = {uint8_t(number.size() + 1), 0x81};
    called.insert(called.end(), number.begin(), number.end());
    unsigned char calling[] = {5, 0x01, 0x80, '1', '0', '0'};
    unsigned char bc[] = {3, 0x80, 0x90, 0xA3};
    m.CalledPartyNumber = called.data();
    m.CallingPartyNumber = calling;
    m.BC = bc;
    EXPECT_EQ(capi_.Put(m), 0u);
    _cmsg conf = Expect(CAPI_CONNECT, CAPI_CONF);
    EXPECT_EQ(conf.Info, 0);
    return conf.adr.adrPLCI;
  };

  uint32_t plci = place("555");
  EXPECT_EQ(plci & 0xFF, 1u);
  EXPECT_NE(plci & 0xFF00, 0u);
  // The low bytes are the network's message types in the order of the route: 0x0D for setup_ack,
  // 0x02 for proceeding, 0x01 for alerting.
  for (uint16_t number : {0x800D, 0x8002, 0x8001}) {
    _cmsg info = Expect(CAPI_INFO, CAPI_IND);
    EXPECT_EQ(info.InfoNumber, number);
    EXPECT_EQ(info.adr.adrPLCI, plci);
    Resp(info);
  }
  auto out = sim().WaitFor("outgoing");
  ASSERT_TRUE(out);
  int call = (*out)["call"];
  EXPECT_EQ((*out)["called"], "555");
  // The calling number structure in hex without its length byte: 01 80, then 31 30 30 for "100".
  EXPECT_EQ((*out)["setup"]["calling_number"], "0180313030");
  ASSERT_TRUE(sim().Answer(call));
  _cmsg active = Expect(CAPI_CONNECT_ACTIVE, CAPI_IND);
  // The third byte matches the end of the bearer capability sent by place(); at() throws if the
  // structure is shorter, which fails the test.
  EXPECT_EQ(StructBytes(active.LLC).at(2), 0xA3);
  Resp(active);
  _cmsg b3;
  capi_cmsg_header(&b3, uint16_t(capi_.appl()), CAPI_CONNECT_B3, CAPI_REQ, capi_.NextNumber(), plci);
  ASSERT_EQ(capi_.Put(b3), 0u);
  _cmsg b3conf = Expect(CAPI_CONNECT_B3, CAPI_CONF);
  EXPECT_EQ(b3conf.Info, 0);
  // Here the application opens the B3 connection, so the NCCI comes with the confirmation and not
  // with an indication as on an incoming call.
  uint32_t ncci = b3conf.adr.adrNCCI;
  EXPECT_EQ(ncci & 0xFFFF, plci);
  _cmsg b3active = Expect(CAPI_CONNECT_B3_ACTIVE, CAPI_IND);
  EXPECT_EQ(b3active.adr.adrNCCI, ncci);
  Resp(b3active);

  _cmsg disc;
  capi_cmsg_header(&disc, uint16_t(capi_.appl()), CAPI_DISCONNECT, CAPI_REQ, capi_.NextNumber(), plci);
  ASSERT_EQ(capi_.Put(disc), 0u);
  EXPECT_EQ(Expect(CAPI_DISCONNECT, CAPI_CONF).Info, 0);
  _cmsg db3 = Expect(CAPI_DISCONNECT_B3, CAPI_IND);
  // Clearing by the application itself gives reason 0, unlike the 0x3301 that a remote hang-up
  // produces.
  EXPECT_EQ(db3.Reason_B3, 0);
  Resp(db3);
  _cmsg dind = Expect(CAPI_DISCONNECT, CAPI_IND);
  EXPECT_EQ(dind.Reason, 0);
  Resp(dind);
  auto ended = sim().WaitFor("disconnected", call);
  ASSERT_TRUE(ended);
  EXPECT_EQ((*ended)["by"], "system");

  // The request is still confirmed with Info 0, as place() checks; the failure arrives later as
  // indications.
  uint32_t busy = place("666");
  Resp(Expect(CAPI_INFO, CAPI_IND));  // proceeding
  _cmsg cause = Expect(CAPI_INFO, CAPI_IND);
  EXPECT_EQ(cause.InfoNumber, 0x0008);
  EXPECT_EQ(StructBytes(cause.InfoElement), (std::vector<uint8_t>{0x80, 0x91}));
  Resp(cause);
  Resp(Expect(CAPI_INFO, CAPI_IND));  // DISCONNECT message type
  // No B3 connection was ever up, so DISCONNECT_IND follows with no DISCONNECT_B3_IND before it.
  // Cause 17 is 0x11, hence 0x91 and 0x3491.
  _cmsg bind = Expect(CAPI_DISCONNECT, CAPI_IND);
  EXPECT_EQ(bind.adr.adrPLCI, busy);
  EXPECT_EQ(bind.Reason, 0x3491);
  Resp(bind);
  ExpectEveryIndAnswered();
}

TEST_F(RawCapiTest, BadInputGetsTheControllersErrorAndOthersAreStillServed) {
  // One hand-made message and where its fault must show: in the result of the put, in the Info of
  // a confirmation, or, for a response that matches nothing, only in the exchange's log.
  struct Case {
    const char* name;
    std::vector<uint8_t> msg;  // application id filled in below
    unsigned put_result;
    int conf_info;  // -1: no confirmation
    bool logged = true;  // the exchange records the fault (a short header is refused by the library)
  };
  // Bytes 0 and 1 are the length, 4 and 5 the command and subcommand, 6 and 7 the message number,
  // 8 to 11 the address. In "structure past the end" the structure at byte 14 announces 50 bytes
  // but only one follows.
  const std::vector<Case> cases = {
      {"unknown command", {12, 0, 0, 0, 0x77, 0x80, 1, 0, 1, 0, 0, 0}, 0x1102, -1},
      {"shorter than a header", {10, 0, 0, 0, 0x05, 0x80, 2, 0, 1, 0}, 0x1102, -1, false},
      {"CONF sent by an application", {14, 0, 0, 0, 0x05, 0x81, 3, 0, 1, 0, 0, 0, 0, 0}, 0x1102, -1},
      {"structure past the end", {16, 0, 0, 0, 0x80, 0x80, 4, 0, 1, 0, 0, 0, 1, 0, 50, 1}, 0, 0x2007},
      {"LISTEN_REQ cut short", {14, 0, 0, 0, 0x05, 0x80, 5, 0, 1, 0, 0, 0, 0, 0}, 0, 0x2007},
      {"RESP to no indication", {12, 0, 0, 0, 0x04, 0x83, 99, 0, 1, 1, 0, 0}, 0, -1},
      {"CONNECT_REQ to a missing controller",
       {27, 0, 0, 0, 0x02, 0x80, 6, 0, 9, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, 0x2002, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto msg = c.msg;
    msg[2] = uint8_t(capi_.appl());
    msg[3] = uint8_t(capi_.appl() >> 8);
    // Violations add up over the cases, so each case compares with the count taken just before its
    // own put.
    size_t violations = sim().Violations().size();
    EXPECT_EQ(capi_.PutRaw(msg), c.put_result);
    if (c.conf_info >= 0) {
      _cmsg conf = Expect(msg[4], CAPI_CONF);
      EXPECT_EQ(conf.Info, c.conf_info);
      // Comparing with the low byte is enough because the high byte of the message number is 0 in
      // these cases.
      EXPECT_EQ(conf.Messagenumber, msg[6]);
    }
    if (c.logged) {
      EXPECT_GT(sim().Violations().size(), violations);
    }
  }
  // Nothing else was sent to the faulty application, and another one is served as usual.
  _cmsg none;
  EXPECT_FALSE(capi_.Get(none, 50));
  RawCapi other;
  ASSERT_TRUE(other.Load(tavrix::sim::CapiSimLibrary()));
  ASSERT_EQ(other.Register(), 0u);
  EXPECT_NE(other.appl(), capi_.appl());
  _cmsg m;
  capi_cmsg_header(&m, uint16_t(other.appl()), CAPI_LISTEN, CAPI_REQ, 1, 1);
  m.CIPmask = 1;
  ASSERT_EQ(other.Put(m), 0u);
  // The confirmation is awaited on the second application, not on the fixture's own.
  EXPECT_EQ(Expect(CAPI_LISTEN, CAPI_CONF, &other).Info, 0);
  // A wrong application id in the message itself is refused at the put.
  std::vector<uint8_t> foreign = {12, 0, 0x34, 0x12, 0x05, 0x80, 1, 0, 1, 0, 0, 0};
  // The id bytes 0x34, 0x12 read as 0x1234, which is not the id the put is made for.
  EXPECT_EQ(capi_.PutRaw(foreign), 0x1101u);
}

TEST_F(RawCapiTest, RandomMessagesLeaveTheExchangeServing) {
  // The fixed seed repeats the same 2000 messages on each run, so a failure can be reproduced.
  std::mt19937 rng(99);
  const uint8_t cmds[] = {0x01, 0x02, 0x04, 0x05, 0x08, 0x41, 0x80, 0x82, 0x84, 0x86, 0x87, 0xFF, 0x77};
  for (int i = 0; i < 2000; ++i) {
    // Sizes run from 12 to 51 bytes: a whole header is there each time, and the length fits in the
    // one byte set below.
    std::vector<uint8_t> m(12 + rng() % 40);
    for (auto& x : m) x = uint8_t(rng());
    m[0] = uint8_t(m.size());
    m[1] = 0;
    m[2] = uint8_t(capi_.appl());
    m[3] = uint8_t(capi_.appl() >> 8);
    m[4] = cmds[rng() % sizeof cmds];
    m[5] = rng() % 2 ? 0x80 : 0x83;
    // Bytes 12 to 15 of this request are a data pointer and 16 and 17 the data length. The pointer
    // is random here, so a length other than zero would have the library read from an arbitrary
    // address.
    if (m[4] == 0x86 && m[5] == 0x80 && m.size() >= 18) m[16] = m[17] = 0;  // no data behind a DATA_B3_REQ
    capi_.PutRaw(m);
    _cmsg drain;
    // Whatever came back is emptied after each put, so replies do not pile up over the run.
    while (capi_.Get(drain, 0)) {
    }
  }
  _cmsg m;
  capi_cmsg_header(&m, uint16_t(capi_.appl()), CAPI_LISTEN, CAPI_REQ, 7, 1);
  ASSERT_EQ(capi_.Put(m), 0u);
  _cmsg conf;
  bool answered = false;
  // Only a LISTEN confirmation with message number 7 ends the loop as answered; a time-out ends it
  // with answered still false.
  while (!answered && capi_.Get(conf, 10000))  // earlier requests may still be confirmed first
    answered = conf.Command == CAPI_LISTEN && conf.Subcommand == CAPI_CONF && conf.Messagenumber == 7;
  ASSERT_TRUE(answered);
  EXPECT_EQ(conf.Info, 0);
}

TEST_F(RawCapiTest, DriverLevelQueriesAnswerFromTheConfiguredControllers) {
  unsigned char buf[64];
  // Controller 0 asks for the number of controllers, three here. For a real controller the second
  // word holds its B channels: 30 on controller 3 and 2 on controller 1.
  ASSERT_EQ(capi_.get_profile(0, buf), 0u);
  EXPECT_EQ(buf[0] | (buf[1] << 8), 3);
  ASSERT_EQ(capi_.get_profile(3, buf), 0u);
  EXPECT_EQ(buf[2] | (buf[3] << 8), 30);
  ASSERT_EQ(capi_.get_profile(1, buf), 0u);
  EXPECT_EQ(buf[2] | (buf[3] << 8), 2);
  EXPECT_TRUE(buf[4] & 0x08);  // DTMF
  // With three controllers configured, number 4 must give an error.
  EXPECT_NE(capi_.get_profile(4, buf), 0u);
  ASSERT_NE(capi_.get_manufacturer(1, buf), nullptr);
  EXPECT_NE(std::string(reinterpret_cast<char*>(buf)).find("Tavrix"), std::string::npos);
  uint32_t version[4];
  ASSERT_NE(capi_.get_version(1, reinterpret_cast<unsigned char*>(version)), nullptr);
  EXPECT_EQ(version[0], 2u);
  ASSERT_NE(capi_.get_serial_number(1, buf), nullptr);
  EXPECT_EQ(capi_.isinstalled(), 0u);

  // capi20_fileno becomes readable when a message waits.
  int fd = capi_.fileno(capi_.appl());
  ASSERT_GE(fd, 0);
  pollfd p{fd, POLLIN, 0};
  // Nothing may be readable before the request, or the readiness seen after it would prove
  // nothing.
  EXPECT_EQ(poll(&p, 1, 0), 0);
  _cmsg m;
  capi_cmsg_header(&m, uint16_t(capi_.appl()), CAPI_LISTEN, CAPI_REQ, 1, 1);
  ASSERT_EQ(capi_.Put(m), 0u);
  EXPECT_EQ(poll(&p, 1, 10000), 1);
  unsigned char* msg;
  ASSERT_EQ(capi_.get_message(capi_.appl(), &msg), 0u);
  // The one message has been taken, so the next get reports an empty queue. The descriptor must
  // fall quiet with it, or a poll loop would spin.
  EXPECT_EQ(capi_.get_message(capi_.appl(), &msg), 0x1104u);
  EXPECT_EQ(poll(&p, 1, 0), 0);

  // The build without the profile entry, for bind-failure tests.
  RawCapi broken;
  EXPECT_FALSE(broken.Load(tavrix::sim::CapiSimNoProfileLibrary()));
  EXPECT_NE(broken.Error().find("capi20_get_profile"), std::string::npos);
}

// The driver library keeps no thread: whichever thread waits reads the socket. A put that must
// wait for the exchange's answer (put faults are set) gets it while another thread waits for
// messages, and a message that arrived counts for capi20_get_message without any wait.
TEST_F(RawCapiTest, PutAnswersReachThePutWhileAnotherThreadWaitsAndGetAloneFindsMessages) {
  // The start value is not 0, so the check after the join can tell a wait that succeeded from one
  // that never stored its result.
  std::atomic<unsigned> waited{0xFFFF};
  // A null time-out waits without limit: the thread ends only when a message arrives, here the
  // confirmation of the third put below.
  std::thread waiter([&] { waited = capi_.waitformessage(capi_.appl(), nullptr); });
  _cmsg m;
  capi_cmsg_header(&m, uint16_t(capi_.appl()), CAPI_LISTEN, CAPI_REQ, 1, 1);
  // Two faults are set, so the first two puts are refused with 0x1103 and the third goes through.
  ASSERT_TRUE(sim().Set({{"put_queue_full", 2}}));
  EXPECT_EQ(capi_.Put(m), 0x1103u);
  EXPECT_EQ(capi_.Put(m), 0x1103u);
  EXPECT_EQ(capi_.Put(m), 0u);
  waiter.join();
  EXPECT_EQ(waited.load(), 0u);
  // Waiting does not take the message, so the confirmation that woke the other thread is still
  // there to be read.
  EXPECT_EQ(Expect(CAPI_LISTEN, CAPI_CONF).Info, 0);

  // Faults spent: puts return once sent, and their confirmations still come in order.
  for (uint16_t n = 10; n < 20; ++n) {
    m.Messagenumber = n;
    ASSERT_EQ(capi_.Put(m), 0u);
  }
  unsigned char* raw = nullptr;
  for (uint16_t n = 10; n < 20; ++n) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    unsigned rc;
    // No wait function is called: repeated gets alone must bring the message in, with up to ten
    // seconds for each one.
    while ((rc = capi_.get_message(capi_.appl(), &raw)) == 0x1104u && std::chrono::steady_clock::now() < deadline)
      std::this_thread::yield();
    ASSERT_EQ(rc, 0u);
    EXPECT_EQ(raw[5], CAPI_CONF);
    EXPECT_EQ(raw[6] | (raw[7] << 8), n);
  }
  _cmsg none;
  EXPECT_FALSE(capi_.Get(none, 50));
}

TEST_F(RawCapiTest, ServesFiveHundredTwentyRegistrationsAtOnce) {
  std::vector<unsigned> appls;
  for (int i = 0; i < 520; ++i) {
    unsigned appl = 0;
    // Registers through the raw entry point and keeps the ids here, so the fixture's own
    // application stays registered beside them.
    ASSERT_EQ(capi_.reg(1, 7, 2048, &appl), 0u) << i;
    appls.push_back(appl);
  }
  // A set drops duplicates, so its size is 520 only if every id is different.
  EXPECT_EQ(std::set<unsigned>(appls.begin(), appls.end()).size(), 520u);
  // The last one works like the first.
  unsigned last = appls.back();
  // A LISTEN_REQ of 26 bytes; those not listed are zero. Both id bytes are filled in, as 520
  // different ids cannot all fit in one byte.
  unsigned char msg[26] = {26, 0, uint8_t(last), uint8_t(last >> 8), 0x05, 0x80, 1, 0, 1, 0, 0, 0};
  ASSERT_EQ(capi_.put_message(last, msg), 0u);
  timeval tv{10, 0};
  ASSERT_EQ(capi_.waitformessage(last, &tv), 0u);
  unsigned char* conf = nullptr;
  ASSERT_EQ(capi_.get_message(last, &conf), 0u);
  EXPECT_EQ(conf[5], 0x81);
  for (unsigned a : appls) EXPECT_EQ(capi_.release(a), 0u);
  // A second release of the same id is refused with 0x1101, the result a put with a foreign id
  // gets.
  EXPECT_EQ(capi_.release(appls.front()), 0x1101u);
  json apps = sim().Request({{"cmd", "apps"}})["apps"];
  // What remains is the fixture's own application, so the exchange has let go of all 520.
  EXPECT_EQ(apps.size(), 1u);
}

// Uses no fixture, because the exchange must be started with its own setting and is stopped before
// the test ends.
TEST(RawCapiStartup, NotInstalledForTheConfiguredNumberOfCallsThenReady) {
  tavrix::sim::ExchangeProcess ex;
  ASSERT_TRUE(ex.Start(nullptr, {{"not_ready", 2}})) << ex.Error();
  ex.ExportEnvironment();
  RawCapi capi;
  ASSERT_TRUE(capi.Load(tavrix::sim::CapiSimLibrary()));
  EXPECT_EQ(capi.isinstalled(), 0x1009u);
  EXPECT_EQ(capi.isinstalled(), 0x1009u);
  // not_ready is 2, so the first two queries fail and the third finds the exchange ready.
  EXPECT_EQ(capi.isinstalled(), 0u);
  // The error applies to one registration only: the next line of calls gets 0x1001 once, and
  // Register then succeeds.
  ASSERT_TRUE(ex.Client().Set({{"register_error", 0x1001}}));
  unsigned appl = 0;
  EXPECT_EQ(capi.reg(2, 7, 2048, &appl), 0x1001u);
  EXPECT_EQ(capi.Register(), 0u);
  ex.Stop();
  RawCapi gone;
  ASSERT_TRUE(gone.Load(tavrix::sim::CapiSimLibrary()));
  // The two configured refusals were used up above, so this 0x1009 comes from the stopped
  // exchange.
  EXPECT_EQ(gone.isinstalled(), 0x1009u);
}

}  // namespace
}  // namespace simtest
