// Call scenarios of the simulated network: several listeners, capacity, pre-accept, crossing
// clearing, RESET_B3, probes, supplementary services, loopback, faults and pacing.
#include <chrono>
#include <fstream>

#include "CapiFixture.h"

namespace simtest {
namespace {

// Fixture with the message helpers these tests share. A helper names the application it acts for,
// so one test can drive two applications, and it reads the confirmation its own request causes, so
// the next Expect sees what follows. Messages are expected in order of arrival, which is why tests
// answer or drain whatever they cause before going on.
class Scenario : public CapiFixture {
 protected:
  // Addresses of an answered call: the PLCI is used for requests about the call, the NCCI for its
  // B3 connection and data.
  struct Call {
    uint32_t plci = 0;
    uint32_t ncci = 0;
  };

  // Starts a request with a fresh message number; fields beyond the header are set by the caller.
  // A message built here may be put more than once, and then goes out again with the same number.
  _cmsg Header(RawCapi& c, uint8_t cmd, uint8_t sub, uint32_t addr) {
    _cmsg m;
    capi_cmsg_header(&m, uint16_t(c.appl()), cmd, sub, c.NextNumber(), addr);
    return m;
  }

  // Replaces the application's listen settings on one controller. In the CIP mask bit 0 matches
  // any service, bit n matches CIP value n, and 0 means no incoming calls are signalled, which
  // suits tests that place calls themselves. A failed Put ends this helper but not the calling
  // test.
  void ListenOn(RawCapi& c, uint32_t ctrl, uint32_t info_mask, uint32_t cip_mask) {
    _cmsg m = Header(c, CAPI_LISTEN, CAPI_REQ, ctrl);
    m.InfoMask = info_mask;
    m.CIPmask = cip_mask;
    ASSERT_EQ(c.Put(m), 0u);
    EXPECT_EQ(Expect(CAPI_LISTEN, CAPI_CONF, &c).Info, 0);
  }

  // Answers a CONNECT_IND with a chosen reject value: 0 accepts, 1 ignores the call, 3 rejects it
  // as busy. The response repeats the indication's message number and PLCI, so the indication must
  // be kept until the answer is sent, even when that is much later.
  void ConnectResp(RawCapi& c, const _cmsg& ind, uint16_t reject) {
    _cmsg r;
    capi_cmsg_header(&r, uint16_t(c.appl()), CAPI_CONNECT, CAPI_RESP, ind.Messagenumber, ind.adr.adrPLCI);
    r.Reject = reject;
    ASSERT_EQ(c.Put(r), 0u);
  }

  // Accepts the next CONNECT_IND and answers the network's B3 set-up.
  Call AnswerIncoming(RawCapi& c) {
    // The order is fixed by the protocol: the D channel must be active before the B3 connection is
    // offered, and data can flow only after CONNECT_B3_ACTIVE. The caller gets the call back with
    // every indication of the set-up already answered.
    _cmsg ind = Expect(CAPI_CONNECT, CAPI_IND, &c);
    ConnectResp(c, ind, 0);
    Resp(Expect(CAPI_CONNECT_ACTIVE, CAPI_IND, &c), &c);
    _cmsg b3 = Expect(CAPI_CONNECT_B3, CAPI_IND, &c);
    _cmsg r;
    capi_cmsg_header(&r, uint16_t(c.appl()), CAPI_CONNECT_B3, CAPI_RESP, b3.Messagenumber, b3.adr.adrNCCI);
    r.Reject = 0;
    EXPECT_EQ(c.Put(r), 0u);
    Resp(Expect(CAPI_CONNECT_B3_ACTIVE, CAPI_IND, &c), &c);
    return {ind.adr.adrPLCI, b3.adr.adrNCCI};
  }

  // Places an outgoing call and returns its PLCI from the confirmation. Info 0 means just that the
  // request was taken: a call that fails later, for want of a channel for example, still returns a
  // PLCI here and ends with a DISCONNECT_IND.
  uint32_t Place(RawCapi& c, uint32_t ctrl, const std::string& number) {
    _cmsg m = Header(c, CAPI_CONNECT, CAPI_REQ, ctrl);
    m.CIPValue = 16;
    // The leading length byte counts the 0x81 byte as well as the digits: "777" becomes 4, 0x81,
    // '7', '7', '7'. The message holds a pointer to this vector, so the vector has to live until
    // Put has run.
    std::vector<uint8_t> called = {uint8_t(number.size() + 1), 0x81};
    called.insert(called.end(), number.begin(), number.end());
    m.CalledPartyNumber = called.data();
    EXPECT_EQ(c.Put(m), 0u);
    _cmsg conf = Expect(CAPI_CONNECT, CAPI_CONF, &c);
    EXPECT_EQ(conf.Info, 0);
    return conf.adr.adrPLCI;
  }

  // Sets up B3 from the application's side, as the calling party must, and waits until it is
  // active. It expects success, so a test of a refused CONNECT_B3_REQ has to send the request
  // itself.
  uint32_t ConnectB3(RawCapi& c, uint32_t plci) {
    _cmsg m = Header(c, CAPI_CONNECT_B3, CAPI_REQ, plci);
    EXPECT_EQ(c.Put(m), 0u);
    _cmsg conf = Expect(CAPI_CONNECT_B3, CAPI_CONF, &c);
    EXPECT_EQ(conf.Info, 0);
    Resp(Expect(CAPI_CONNECT_B3_ACTIVE, CAPI_IND, &c), &c);
    return conf.adr.adrNCCI;
  }

  // Sends a FACILITY_REQ and leaves the confirmation's parameter, without its length byte, in
  // conf_param_. Info is returned unchecked because some tests want a refusal. The address may be
  // a controller, a PLCI or an NCCI, depending on the service asked for.
  _cmsg Facility(RawCapi& c, uint32_t addr, uint16_t selector, std::vector<uint8_t> param) {
    _cmsg m = Header(c, CAPI_FACILITY, CAPI_REQ, addr);
    m.FacilitySelector = selector;
    // Puts the structure's length in front, so callers pass the bare content: {2, 0, 0} goes out
    // as 3, 2, 0, 0. The size is taken before the insertion and so does not count the length byte
    // itself.
    param.insert(param.begin(), uint8_t(param.size()));
    m.FacilityRequestParameter = param.data();
    EXPECT_EQ(c.Put(m), 0u);
    _cmsg conf = Expect(CAPI_FACILITY, CAPI_CONF, &c);
    EXPECT_EQ(conf.FacilitySelector, selector);
    conf_param_ = StructBytes(conf.FacilityConfirmationParameter);
    return conf;
  }

  // Absence can be shown only by waiting, so a passing call costs the full time. A message that
  // does arrive is consumed and named in the failure.
  void NothingMore(RawCapi& c, int ms = 100) {
    _cmsg m;
    if (c.Get(m, ms)) ADD_FAILURE() << "unexpected " << capi_cmd2str(m.Command, m.Subcommand);
  }

  // The second application is loaded and registered on first use, so tests with one application do
  // not have a second one at the exchange. Tests may use other_ directly once this has been
  // called.
  RawCapi& Other() {
    if (!other_.appl()) {
      EXPECT_TRUE(other_.Load(tavrix::sim::CapiSimLibrary()));
      EXPECT_EQ(other_.Register(), 0u);
    }
    return other_;
  }

  // Content of the latest facility confirmation; the next Facility call overwrites it, whichever
  // application makes that call.
  std::vector<uint8_t> conf_param_;
  // Unregistered, with application id 0, until Other() is called.
  RawCapi other_;
};

// Two applications are offered the same call under one PLCI. The cases run on the same two
// registrations, so each must take its call down completely before the next offer.
TEST_F(Scenario, EveryListenerGetsTheSamePlciAndTheAnswersDecide) {
  struct Case {
    const char* name;
    // With 0 the test goes on to B3 and then a hang-up; with another value the application is
    // cleared at once.
    int first;   // reject of this application (-1: none)
    int second;  // reject of the other application, sent first (-1: none)
    uint16_t other_reason;  // DISCONNECT_IND the other application gets (0: it keeps the call)
    int remote_cause;       // what the caller hears (-1: the call is answered)
  };
  // Ignoring does not reject: the call survives while another listener may take it, and the caller
  // hears 18 when nobody does. Rejecting as busy decides for everyone. There the caller hears 17
  // and the other application gets 0x3491, whose low byte is 0x80 | 17.
  const std::vector<Case> cases = {
      {"other ignores, this accepts", 0, 1, 0, -1},
      {"this accepts first", 0, -1, 0x3304, -1},
      {"both ignore", 1, 1, 0, 18},
      {"this rejects busy", 3, -1, 0x3491, 17},
  };
  // One application listens for any service and the other for CIP value 16 alone. The offers below
  // carry CIP 16, so both masks match and the exchange counts two listeners.
  ListenOn(capi_, 1, 0, 1);
  ListenOn(Other(), 1, 0, 1 << 16);
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    int call = sim().Offer({{"ctrl", 1}, {"called", "101"}, {"cip", 16}});
    ASSERT_EQ(sim().LastReply()["listeners"], 2);
    _cmsg mine = Expect(CAPI_CONNECT, CAPI_IND);
    _cmsg theirs = Expect(CAPI_CONNECT, CAPI_IND, &other_);
    EXPECT_EQ(mine.adr.adrPLCI, theirs.adr.adrPLCI);
    // The other application answers first here. Having declined, it gets its DISCONNECT_IND
    // straight away with reason 0, before this application has decided anything.
    if (c.second >= 0) {
      ConnectResp(other_, theirs, uint16_t(c.second));
      _cmsg d = Expect(CAPI_DISCONNECT, CAPI_IND, &other_);
      EXPECT_EQ(d.Reason, 0);
      Resp(d, &other_);
    }
    ConnectResp(capi_, mine, uint16_t(c.first));
    if (c.first == 0) {
      Resp(Expect(CAPI_CONNECT_ACTIVE, CAPI_IND));
      _cmsg b3 = Expect(CAPI_CONNECT_B3, CAPI_IND);
      _cmsg r;
      capi_cmsg_header(&r, uint16_t(capi_.appl()), CAPI_CONNECT_B3, CAPI_RESP, b3.Messagenumber, b3.adr.adrNCCI);
      r.Reject = 2;  // refuse the B3 connection: the network clears it
      ASSERT_EQ(capi_.Put(r), 0u);
      Resp(Expect(CAPI_DISCONNECT_B3, CAPI_IND));
    } else {
      _cmsg d = Expect(CAPI_DISCONNECT, CAPI_IND);
      Resp(d);
    }
    // Only an application that had not yet answered is told why the call went: 0x3304 when another
    // application took it, 0x3491 when it was rejected as busy.
    if (c.other_reason) {
      _cmsg d = Expect(CAPI_DISCONNECT, CAPI_IND, &other_);
      EXPECT_EQ(d.Reason, c.other_reason);
      ConnectResp(other_, theirs, 0);  // crossing the DISCONNECT_IND: ignored by the network
      Resp(d, &other_);
    }
    if (c.remote_cause >= 0) {
      auto ev = sim().WaitFor("disconnected", call);
      ASSERT_TRUE(ev);
      EXPECT_EQ((*ev)["cause"], c.remote_cause);
    } else {
      ASSERT_TRUE(sim().WaitFor("answered", call));
      // Refusing B3 cleared only the B channel connection. The call itself is still up and has to
      // be ended from the network side.
      ASSERT_TRUE(sim().Hangup(call, 16, false));
      Resp(Expect(CAPI_DISCONNECT, CAPI_IND));
    }
    // A stray message left here would be taken for the first indication of the next case.
    NothingMore(capi_, 20);
    NothingMore(other_, 20);
  }
  ExpectEveryIndAnswered();
}

// Calls that are placed and not cleared go on holding their channels. Controller 1 therefore has
// room for two, and the third shows what happens at the limit in both directions.
TEST_F(Scenario, ACallBeyondTheBChannelsFailsWithNoCircuit) {
  ListenOn(capi_, 1, 0, 0);
  Place(capi_, 1, "777");
  Place(capi_, 1, "778");
  // The request is still confirmed with Info 0 and a PLCI. The lack of a channel shows in the
  // DISCONNECT_IND, where 0x34A2 carries cause 34 as 0x80 | 34 = 0xA2.
  uint32_t third = Place(capi_, 1, "779");
  _cmsg d = Expect(CAPI_DISCONNECT, CAPI_IND);
  EXPECT_EQ(d.adr.adrPLCI, third);
  EXPECT_EQ(d.Reason, 0x34A2);
  Resp(d);
  // From the network side the same shortage is reported at once: there is no call number and no
  // application sees an indication.
  EXPECT_EQ(sim().Offer({{"ctrl", 1}, {"called", "100"}}), -1);
  EXPECT_EQ(sim().LastReply()["error"], "no circuit");
  // The PRI has room for 30.
  ListenOn(capi_, 3, 0, 0);
  for (int i = 0; i < 30; ++i) Place(capi_, 3, "900");
  uint32_t over = Place(capi_, 3, "900");
  d = Expect(CAPI_DISCONNECT, CAPI_IND);
  EXPECT_EQ(d.adr.adrPLCI, over);
  EXPECT_EQ(d.Reason, 0x34A2);
  Resp(d);
}

// Holds back the CONNECT_RESP while INFO_REQ, SELECT_B_PROTOCOL_REQ and CONNECT_B3_REQ bring up
// the B channel, so that the caller hears audio in a call that is not answered yet.
TEST_F(Scenario, PreAcceptPlaysAnAnnouncementBeforeAnswering) {
  ListenOn(capi_, 1, 0, 1);
  int call = sim().Offer({{"ctrl", 1}, {"called", "100"}});
  _cmsg ind = Expect(CAPI_CONNECT, CAPI_IND);
  uint32_t plci = ind.adr.adrPLCI;
  _cmsg info = Header(capi_, CAPI_INFO, CAPI_REQ, plci);
  // The first byte, 4, is the structure's length. The rest is the information element itself, and
  // that is what the info_req event reports at the end of the test, as "1e028088".
  unsigned char progress[] = {4, 0x1E, 0x02, 0x80, 0x88};
  // Tells the library to encode the separate sub-fields. Without it the whole structure would go
  // out empty and the progress element would be left out.
  info.AdditionalInfo = CAPI_COMPOSE;
  info.Facilitydataarray = progress;
  ASSERT_EQ(capi_.Put(info), 0u);
  EXPECT_EQ(Expect(CAPI_INFO, CAPI_CONF).Info, 0);
  _cmsg sel = Header(capi_, CAPI_SELECT_B_PROTOCOL, CAPI_REQ, plci);
  sel.BProtocol = CAPI_COMPOSE;
  // Protocol 1 on both layers is plain transparent 64 kbit/s audio; B3protocol stays at 0, which
  // is transparent too.
  sel.B1protocol = 1;
  sel.B2protocol = 1;
  ASSERT_EQ(capi_.Put(sel), 0u);
  EXPECT_EQ(Expect(CAPI_SELECT_B_PROTOCOL, CAPI_CONF).Info, 0);
  uint32_t ncci = ConnectB3(capi_, plci);
  // 320 bytes are 40 ms of audio at 8000 bytes per second. They must reach the caller before the
  // CONNECT_RESP below, which is why the capture is checked before answering.
  std::vector<uint8_t> announcement(320, 0x55);
  ASSERT_EQ(capi_.PutData(ncci, 0, announcement), 0u);
  EXPECT_EQ(Expect(CAPI_DATA_B3, CAPI_CONF).Info, 0);
  EXPECT_EQ(sim().Captured(call)["bytes"], 320);
  // Answers the indication received at the start, with its original message number. From here on
  // the call counts as connected.
  ConnectResp(capi_, ind, 0);
  Resp(Expect(CAPI_CONNECT_ACTIVE, CAPI_IND));
  NothingMore(capi_);  // the B3 connection stands: no CONNECT_B3_IND
  auto info_ev = sim().WaitFor("info_req", call);
  ASSERT_TRUE(info_ev);
  EXPECT_EQ((*info_ev)["facility"], "1e028088");
}

// The application asks to disconnect while the network's DISCONNECT_B3_IND is still unanswered.
// Both of its requests are accepted in that state, and the PLCI lives on until the clearing has
// been answered to the end.
TEST_F(Scenario, DisconnectRequestCrossingTheNetworksClearing) {
  ListenOn(capi_, 1, 0, 1);
  int call = sim().Offer({{"ctrl", 1}, {"called", "100"}});
  Call c = AnswerIncoming(capi_);
  ASSERT_TRUE(sim().Hangup(call, 16, false));
  // Left unanswered on purpose: the response further down lets the exchange go on to
  // DISCONNECT_IND, so holding it keeps the call in the state under test.
  _cmsg db3 = Expect(CAPI_DISCONNECT_B3, CAPI_IND);
  EXPECT_EQ(db3.Reason_B3, 0x3301);
  _cmsg dreq = Header(capi_, CAPI_DISCONNECT, CAPI_REQ, c.plci);
  ASSERT_EQ(capi_.Put(dreq), 0u);
  EXPECT_EQ(Expect(CAPI_DISCONNECT, CAPI_CONF).Info, 0);
  _cmsg b3req = Header(capi_, CAPI_DISCONNECT_B3, CAPI_REQ, c.ncci);
  ASSERT_EQ(capi_.Put(b3req), 0u);
  EXPECT_EQ(Expect(CAPI_DISCONNECT_B3, CAPI_CONF).Info, 0);
  Resp(db3);
  _cmsg d = Expect(CAPI_DISCONNECT, CAPI_IND);
  // The low byte is 0x80 | 16, the cause given to Hangup. The network's cause wins although the
  // application sent its own DISCONNECT_REQ.
  EXPECT_EQ(d.Reason, 0x3490);
  Resp(d);
  // The PLCI is gone now.
  ASSERT_EQ(capi_.Put(dreq), 0u);
  // The very same message was confirmed with 0 above. Now that the DISCONNECT_IND has been
  // answered, the address no longer names a call and the request gets 0x2002.
  EXPECT_EQ(Expect(CAPI_DISCONNECT, CAPI_CONF).Info, 0x2002);
  ExpectEveryIndAnswered();
}

// Runs its tests once for each way a controller may treat RESET_B3. The value goes in through
// Settings(), so it is a property of the simulated controller, not of the request.
class ResetB3 : public Scenario, public ::testing::WithParamInterface<std::string> {
 protected:
  json Settings() override { return {{"reset_b3", GetParam()}}; }
};

TEST_P(ResetB3, AnswersAsTheControllerIsSet) {
  ListenOn(capi_, 1, 0, 1);
  sim().Offer({{"ctrl", 1}, {"called", "100"}});
  Call c = AnswerIncoming(capi_);
  _cmsg m = Header(capi_, CAPI_RESET_B3, CAPI_REQ, c.ncci);
  ASSERT_EQ(capi_.Put(m), 0u);
  _cmsg conf = Expect(CAPI_RESET_B3, CAPI_CONF);
  // With "ind" the reset is confirmed and then indicated, and the indication needs a response.
  // Otherwise it is refused in the confirmation and no indication may follow.
  if (GetParam() == "ind") {
    EXPECT_EQ(conf.Info, 0);
    Resp(Expect(CAPI_RESET_B3, CAPI_IND));
  } else {
    EXPECT_EQ(conf.Info, 0x300D);
    NothingMore(capi_);
  }
}

// A block delivered before the reset is still the application's to answer after it: the reset
// takes back nothing already delivered, and a second answer to it is still a violation.
TEST_P(ResetB3, BlocksDeliveredBeforeTheResetAreStillAnswered) {
  ListenOn(capi_, 1, 0, 1);
  int call = sim().Offer({{"ctrl", 1}, {"called", "100"}});
  Call c = AnswerIncoming(capi_);
  ASSERT_TRUE(sim().Play(call, {{"kind", "sine"}, {"hz", 440}, {"ms", 200}}));
  // Kept without an answer while the reset goes through. Its handle and message number are used
  // again at the end.
  _cmsg held = Expect(CAPI_DATA_B3, CAPI_IND);
  ASSERT_EQ(held.Command, CAPI_DATA_B3);
  _cmsg m = Header(capi_, CAPI_RESET_B3, CAPI_REQ, c.ncci);
  ASSERT_EQ(capi_.Put(m), 0u);
  // Other blocks of the window may come before the reset's answers; they are answered as they come.
  auto answer = [&](const _cmsg& d) {
    _cmsg r;
    capi_cmsg_header(&r, uint16_t(capi_.appl()), CAPI_DATA_B3, CAPI_RESP, d.Messagenumber, d.adr.adrNCCI);
    // The handle tells the exchange which delivered block is being answered, so it is copied from
    // the indication.
    r.DataHandle = d.DataHandle;
    ASSERT_EQ(capi_.Put(r), 0u);
  };
  // When the setting is not "ind" no RESET_B3_IND will come. Starting with indicated true lets the
  // loop end on the confirmation alone, where it would otherwise run into the timeout.
  bool confirmed = false, indicated = GetParam() != "ind";
  while (!confirmed || !indicated) {
    _cmsg next;
    ASSERT_TRUE(capi_.Get(next, 2000)) << "the reset was not answered";
    if (next.Command == CAPI_DATA_B3 && next.Subcommand == CAPI_IND) {
      answer(next);
    } else if (next.Command == CAPI_RESET_B3 && next.Subcommand == CAPI_CONF) {
      confirmed = true;
    } else if (next.Command == CAPI_RESET_B3 && next.Subcommand == CAPI_IND) {
      Resp(next);
      indicated = true;
    }
  }
  answer(held);
  // The first answer to the held block must leave the list empty; the second, identical one must
  // add exactly one entry.
  EXPECT_EQ(sim().Violations().dump(), "[]");
  answer(held);
  EXPECT_EQ(sim().Violations().size(), 1u) << sim().Violations().dump();
}

// The parameter value becomes the test name's suffix, so a new value must be made of characters
// allowed in a test name.
INSTANTIATE_TEST_SUITE_P(Settings, ResetB3, ::testing::Values("ind", "unsupported"),
                         [](const auto& info) { return std::string(info.param); });

// Replaces the exchange's configuration with four controllers, addressed as 1 to 4 in the order
// listed. The tests depend on that order and on the differences: 1 has the services mask and
// answers vendor requests, 2 has 30 channels and the long interconnect profile, 3 fails its
// profile read, and 4 has an echo canceller.
class Probes : public Scenario {
 protected:
  json Configuration() override {
    return {{"controllers", {{{"preset", "bri"}, {"manufacturer", "MORVANE IP CAPI"}, {"supplementary_services", 0x9EF}},
                             {{"preset", "pri"}, {"interconnect_long", true}},
                             {{"preset", "bri"}, {"profile_error", 0x1100}, {"manufacturer_specific", {0x42}}},
                             {{"preset", "bri"}, {"manufacturer", "EICON DIVA"}, {"global_options", 0x0D9 | 0x200}}}}};
  }
};

// Asks the questions an application puts to a driver at start-up. Profile errors of the driver
// (controller 0) and of one controller must stay separate, so each is checked with the other still
// readable.
TEST_F(Probes, CapabilityProbesAndTheAudioPortQuery) {
  unsigned char profile[64];
  ASSERT_EQ(capi_.get_profile(0, profile), 0u);
  // For controller 0 the profile begins with the number of controllers, four in this
  // configuration.
  EXPECT_EQ(profile[0], 4);
  EXPECT_EQ(capi_.get_profile(3, profile), 0x1100u);  // a failing profile read of one controller
  ASSERT_EQ(capi_.get_profile(1, profile), 0u);
  ASSERT_TRUE(sim().Set({{"profile0_error", 0x1108}}));  // the driver's own profile fails
  EXPECT_EQ(capi_.get_profile(0, profile), 0x1108u);
  EXPECT_EQ(capi_.get_profile(1, profile), 0u);
  // Setting the error to 0 switches it off; the read after it shows that the driver's profile is
  // available again.
  ASSERT_TRUE(sim().Set({{"profile0_error", 0}}));
  ASSERT_EQ(capi_.get_profile(0, profile), 0u);
  unsigned char maker[64];
  ASSERT_NE(capi_.get_manufacturer(1, maker), nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(maker)), "MORVANE IP CAPI");

  // Each probe runs on a fresh registration: its confirmation is the first message there.
  _cmsg conf = Facility(capi_, 1, 3, {0, 0, 0});
  EXPECT_EQ(conf.Info, 0);
  // Two bytes of function, one of length and six of content make nine, the smallest size for which
  // the indexes below exist. The content is a result word followed by a services mask, whose low
  // 16 bits are compared with the configured value.
  ASSERT_GE(conf_param_.size(), 9u);
  EXPECT_EQ(conf_param_[0] | (conf_param_[1] << 8), 0);   // function
  EXPECT_GE(conf_param_[2], 6);                            // length
  EXPECT_EQ(conf_param_[3] | (conf_param_[4] << 8), 0);   // result
  EXPECT_EQ(conf_param_[5] | (conf_param_[6] << 8), 0x9EF);  // services mask

  // Controller 1 gives the short form of the interconnect profile and controller 2 the long one. A
  // new application per turn keeps the confirmation the first message in its queue, and each goes
  // out of scope at the end of its turn.
  for (uint32_t ctrl : {1u, 2u}) {
    RawCapi probe;
    ASSERT_TRUE(probe.Load(tavrix::sim::CapiSimLibrary()));
    ASSERT_EQ(probe.Register(), 0u);
    conf = Facility(probe, ctrl, 5, {0, 0, 0});
    EXPECT_EQ(conf.Info, 0);
    ASSERT_GT(conf_param_.size(), 16u);
    size_t inner = conf_param_[2];
    EXPECT_GT(inner, 13u);
    EXPECT_EQ(inner > 21, ctrl == 2);
    // conf_param_ has no length byte, so an offset counted with it lies one lower here. Offset 10
    // means bytes 9 and 10, and offset 18 in the long form means bytes 17 and 18, low byte first.
    size_t max_off = inner > 21 ? 18 : 10;  // offsets counted with the parameter's length byte
    uint32_t channels = conf_param_[max_off - 1] | (conf_param_[max_off] << 8);
    EXPECT_EQ(channels, ctrl == 1 ? 2u : 30u);
  }

  RawCapi ports;
  ASSERT_TRUE(ports.Load(tavrix::sim::CapiSimLibrary()));
  ASSERT_EQ(ports.Register(), 0u);
  // A whole message written by hand: 12 header bytes, with length and application id filled in
  // below, then the maker's data. Just the low bytes of those two words are set, so the length and
  // the id must each stay below 256.
  std::vector<uint8_t> raw = {0, 0, 0, 0, 0xFF, 0x80, 1, 0, 0, 0, 0, 0, 0x56, 0x52, 0x4F, 0x4D, 3, 0, 0, 0};
  raw[0] = uint8_t(raw.size());
  raw[2] = uint8_t(ports.appl());
  ASSERT_EQ(ports.PutRaw(raw), 0u);
  ASSERT_TRUE(ports.Get(conf, 10000));
  const auto& m = ports.LastRaw();
  ASSERT_EQ(m[4], 0xFF);
  ASSERT_EQ(m[5], 0x81);
  // Checked before the slices below, which would otherwise read past the end of a short answer.
  // Bytes 12 to 21 are compared exactly; the port names are then searched for in what follows.
  ASSERT_GE(m.size(), 24u);
  EXPECT_EQ(std::vector<uint8_t>(m.begin() + 12, m.begin() + 22),
            (std::vector<uint8_t>{0x56, 0x52, 0x4F, 0x4D, 0, 0, 3, 0, 0, 0}));
  std::string rest(m.begin() + 22, m.end());
  EXPECT_NE(rest.find("Line In"), std::string::npos);
  EXPECT_NE(rest.find("Line Out"), std::string::npos);
}

// Goes through hold, retrieve and a refused hold on one call. B3 does not survive a hold, so a
// successful one takes the B3 connection down and the application has to set it up again after
// retrieving; a refused hold must leave it alone.
TEST_F(Scenario, HoldRetrieveAndARefusedHold) {
  ListenOn(capi_, 1, 0, 1);
  int call = sim().Offer({{"ctrl", 1}, {"called", "100"}});
  Call c = AnswerIncoming(capi_);
  // The confirmation only says that the request was taken. The outcome comes later in a
  // FACILITY_IND: function 2, a length of 2, then the reason word, which is 0 for success.
  _cmsg conf = Facility(capi_, c.plci, 3, {2, 0, 0});
  EXPECT_EQ(conf.Info, 0);
  Resp(Expect(CAPI_DISCONNECT_B3, CAPI_IND));
  _cmsg held = Expect(CAPI_FACILITY, CAPI_IND);
  auto p = StructBytes(held.FacilityIndicationParameter);
  EXPECT_EQ(p, (std::vector<uint8_t>{2, 0, 2, 0, 0}));
  _cmsg r;
  capi_cmsg_header(&r, uint16_t(capi_.appl()), CAPI_FACILITY, CAPI_RESP, held.Messagenumber, held.adr.adrPLCI);
  r.FacilitySelector = 3;
  ASSERT_EQ(capi_.Put(r), 0u);
  ASSERT_TRUE(sim().WaitFor("held", call));
  Facility(capi_, c.plci, 3, {3, 0, 0});
  _cmsg back = Expect(CAPI_FACILITY, CAPI_IND);
  EXPECT_EQ(StructBytes(back.FacilityIndicationParameter), (std::vector<uint8_t>{3, 0, 2, 0, 0}));
  capi_cmsg_header(&r, uint16_t(capi_.appl()), CAPI_FACILITY, CAPI_RESP, back.Messagenumber, back.adr.adrPLCI);
  r.FacilitySelector = 3;
  ASSERT_EQ(capi_.Put(r), 0u);
  // The application has to ask for B3 again after the retrieve, and it gets the same NCCI as
  // before the hold.
  EXPECT_EQ(ConnectB3(capi_, c.plci), c.ncci);

  // Makes the next hold fail in its indication rather than in its confirmation. The reason 0x3303
  // shows up low byte first as 0x03, 0x33.
  ASSERT_TRUE(sim().Request({{"cmd", "facility_script"}, {"selector", 3}, {"function", 2}, {"ind_reason", 0x3303}})["ok"]);
  Facility(capi_, c.plci, 3, {2, 0, 0});
  _cmsg refused = Expect(CAPI_FACILITY, CAPI_IND);
  EXPECT_EQ(StructBytes(refused.FacilityIndicationParameter), (std::vector<uint8_t>{2, 0, 2, 0x03, 0x33}));
  Resp(refused);
  NothingMore(capi_);  // the B3 connection stays
  ExpectEveryIndAnswered();
}

// A call placed on controller 1 comes in on controller 2, with one application on either side. The
// caller reads capi_ and the callee reads its own queue, so the messages of the two sides are
// checked apart from each other.
TEST_F(Scenario, LoopbackJoinsTwoControllersOfTheExchange) {
  RawCapi& callee = Other();
  ListenOn(callee, 2, 0, 1);
  ListenOn(capi_, 1, 0x10, 0);  // call progression only
  uint32_t plci = Place(capi_, 1, "200");
  Resp(Expect(CAPI_INFO, CAPI_IND));  // proceeding
  _cmsg ind = Expect(CAPI_CONNECT, CAPI_IND, &callee);
  // The low byte of a PLCI is the number of the controller it belongs to.
  EXPECT_EQ(ind.adr.adrPLCI & 0xFF, 2u);
  // The number's first byte gives its type and plan, so it is cut off before the digits are
  // compared.
  EXPECT_EQ(tavrix::sim::StructText(ind.CalledPartyNumber).substr(1), "200");
  _cmsg alert = Header(callee, CAPI_ALERT, CAPI_REQ, ind.adr.adrPLCI);
  ASSERT_EQ(callee.Put(alert), 0u);
  Expect(CAPI_ALERT, CAPI_CONF, &callee);
  _cmsg ringing = Expect(CAPI_INFO, CAPI_IND);
  // Info numbers with the top bit set name a network message: 0x8000 plus the message type, here
  // 0x01 for ALERTING.
  EXPECT_EQ(ringing.InfoNumber, 0x8001);
  Resp(ringing);
  ConnectResp(callee, ind, 0);
  Resp(Expect(CAPI_CONNECT_ACTIVE, CAPI_IND, &callee), &callee);
  Resp(Expect(CAPI_CONNECT_ACTIVE, CAPI_IND));
  _cmsg b3 = Expect(CAPI_CONNECT_B3, CAPI_IND, &callee);
  _cmsg r;
  capi_cmsg_header(&r, uint16_t(callee.appl()), CAPI_CONNECT_B3, CAPI_RESP, b3.Messagenumber, b3.adr.adrNCCI);
  r.Reject = 0;
  ASSERT_EQ(callee.Put(r), 0u);
  Resp(Expect(CAPI_CONNECT_B3_ACTIVE, CAPI_IND, &callee), &callee);
  // The callee was offered its B3 connection, while the calling side has to request its own. Audio
  // can cross only when both are up.
  uint32_t ncci = ConnectB3(capi_, plci);

  // Audio crosses unchanged; DTMF sent by facility arrives as a key press where DTMF is listened for.
  std::vector<uint8_t> block(160);
  // The values wrap at 256 (entry 37 is 259 - 256 = 3), and since 7 is odd none repeats within the
  // 160 bytes. A shifted or damaged block cannot compare equal.
  for (size_t i = 0; i < block.size(); ++i) block[i] = uint8_t(i * 7);
  ASSERT_EQ(capi_.PutData(ncci, 0, block), 0u);
  Expect(CAPI_DATA_B3, CAPI_CONF);
  _cmsg data = Expect(CAPI_DATA_B3, CAPI_IND, &callee);
  EXPECT_EQ(callee.LastData(), block);
  capi_cmsg_header(&r, uint16_t(callee.appl()), CAPI_DATA_B3, CAPI_RESP, data.Messagenumber, data.adr.adrNCCI);
  r.DataHandle = data.DataHandle;
  ASSERT_EQ(callee.Put(r), 0u);
  // Function 1 starts listening for DTMF, and it must be on before the key is sent. The parameter
  // holds two 16-bit times of 40 ms and an empty digit string. In the next request function 3
  // sends, with times of 80 ms and a one-character string.
  Facility(callee, b3.adr.adrNCCI, 1, {1, 0, 40, 0, 40, 0, 0});
  Facility(capi_, ncci, 1, {3, 0, 80, 0, 80, 0, 1, '9'});
  _cmsg key = Expect(CAPI_FACILITY, CAPI_IND, &callee);
  EXPECT_EQ(tavrix::sim::StructText(key.FacilityIndicationParameter), "9");
  capi_cmsg_header(&r, uint16_t(callee.appl()), CAPI_FACILITY, CAPI_RESP, key.Messagenumber, key.adr.adrNCCI);
  r.FacilitySelector = 1;
  ASSERT_EQ(callee.Put(r), 0u);

  _cmsg dreq = Header(capi_, CAPI_DISCONNECT, CAPI_REQ, plci);
  ASSERT_EQ(capi_.Put(dreq), 0u);
  Expect(CAPI_DISCONNECT, CAPI_CONF);
  Resp(Expect(CAPI_DISCONNECT_B3, CAPI_IND));
  Resp(Expect(CAPI_DISCONNECT, CAPI_IND));
  // Although the other application cleared the call, the callee sees an ordinary clearing by the
  // network, with B3 going down first and the call after it.
  _cmsg lost = Expect(CAPI_DISCONNECT_B3, CAPI_IND, &callee);
  EXPECT_EQ(lost.Reason_B3, 0x3301);
  Resp(lost, &callee);
  _cmsg gone = Expect(CAPI_DISCONNECT, CAPI_IND, &callee);
  EXPECT_EQ(gone.Reason, 0x3490);
  Resp(gone, &callee);
  ExpectEveryIndAnswered();
}

// Goes through the faults the exchange can be told to produce, one at a time. A fault is used up
// when it strikes, so the same LISTEN_REQ can be sent again and again and shows the next fault
// each time.
TEST_F(Scenario, InjectedFaultsReachTheApplication) {
  ASSERT_TRUE(sim().Request({{"cmd", "conf_fault"}, {"command", "LISTEN"}, {"drop", true}})["ok"]);
  _cmsg m = Header(capi_, CAPI_LISTEN, CAPI_REQ, 1);
  ASSERT_EQ(capi_.Put(m), 0u);
  NothingMore(capi_);
  ASSERT_TRUE(sim().Request({{"cmd", "conf_fault"}, {"command", "LISTEN"}, {"info", 0x2005}})["ok"]);
  ASSERT_EQ(capi_.Put(m), 0u);
  EXPECT_EQ(Expect(CAPI_LISTEN, CAPI_CONF).Info, 0x2005);
  // This confirmation also has Info 0, which shows that the error set for the previous one has not
  // stayed behind.
  ASSERT_TRUE(sim().Request({{"cmd", "conf_fault"}, {"command", "LISTEN"}, {"delay_ms", 50}})["ok"]);
  auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(capi_.Put(m), 0u);
  EXPECT_EQ(Expect(CAPI_LISTEN, CAPI_CONF).Info, 0);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(50));

  // The next two puts are refused with 0x1103 and the third gets through. Refused messages are not
  // queued, so a single confirmation follows.
  ASSERT_TRUE(sim().Set({{"put_queue_full", 2}}));
  EXPECT_EQ(capi_.Put(m), 0x1103u);
  EXPECT_EQ(capi_.Put(m), 0x1103u);
  EXPECT_EQ(capi_.Put(m), 0u);
  Expect(CAPI_LISTEN, CAPI_CONF);

  ASSERT_TRUE(sim().Request({{"cmd", "wait_error"}, {"appl", capi_.appl()}, {"code", 0x1108}})["ok"]);
  // The error is returned by the wait call itself, which is given no timeout here.
  EXPECT_EQ(capi_.waitformessage(capi_.appl(), nullptr), 0x1108u);

  // The fault is tied to one command, so it stays armed while LISTEN and CONNECT below are
  // confirmed normally and strikes at the first CONNECT_B3_REQ.
  ASSERT_TRUE(sim().Request({{"cmd", "conf_fault"}, {"command", "CONNECT_B3"}, {"info", 0x2001}})["ok"]);
  ListenOn(capi_, 1, 0, 0);
  ASSERT_TRUE(sim().Route("555", json::array({"answer"})));
  uint32_t plci = Place(capi_, 1, "555");
  Resp(Expect(CAPI_CONNECT_ACTIVE, CAPI_IND));
  // Sent by hand because ConnectB3 expects Info 0 and an active indication; after this refusal
  // nothing more may come.
  m = Header(capi_, CAPI_CONNECT_B3, CAPI_REQ, plci);
  ASSERT_EQ(capi_.Put(m), 0u);
  EXPECT_EQ(Expect(CAPI_CONNECT_B3, CAPI_CONF).Info, 0x2001);
  NothingMore(capi_);

  // An INFO_IND without its info element, as a faulty controller might send it, arrives as sent.
  ASSERT_TRUE(sim().Request({{"cmd", "raw"}, {"appl", capi_.appl()}, {"hex", "0e0001000882990001010000" "0800"}})["ok"]);
  // The two hex strings join into 14 bytes, and the message's own length field says 14 (0e00) as
  // well. It ends right after the info number 0x0008, where the info element would begin.
  ASSERT_TRUE(capi_.Get(m, 10000));
  EXPECT_EQ(capi_.LastRaw().size(), 14u);
}

// Of two information elements sent for a call, only the kind the listener asked for may arrive.
TEST_F(Scenario, InfoIndicationsFollowTheListenersInfoMask) {
  ListenOn(capi_, 1, 0x4, 1);  // display only
  int call = sim().Offer({{"ctrl", 1}, {"called", "100"}});
  Expect(CAPI_CONNECT, CAPI_IND);
  // The unwanted element goes first. If the mask were not applied, it would be the first INFO_IND
  // read below and its number would not match.
  ASSERT_TRUE(sim().Request({{"cmd", "info"}, {"call", call}, {"number", 0x0008}, {"element", "8090"}})["ok"]);
  ASSERT_TRUE(sim().Request({{"cmd", "info"}, {"call", call}, {"number", 0x0028}, {"element", "48656c6c6f"}})["ok"]);
  _cmsg display = Expect(CAPI_INFO, CAPI_IND);
  EXPECT_EQ(display.InfoNumber, 0x0028);
  EXPECT_EQ(tavrix::sim::StructText(display.InfoElement), "Hello");
  Resp(display);
  NothingMore(capi_);
}

// Connects two answered calls so that b's remote party hears a's. The request is nested by hand,
// inside out, because every level needs the length of the one within it.
TEST_F(Scenario, InterconnectLetsOneRemotePartyHearTheOther) {
  ListenOn(capi_, 3, 0, 1);
  int a = sim().Offer({{"ctrl", 3}, {"called", "300"}});
  Call ca = AnswerIncoming(capi_);
  int b = sim().Offer({{"ctrl", 3}, {"called", "300"}});
  Call cb = AnswerIncoming(capi_);
  // The function word, then a placeholder for the length that is filled in once the inner part is
  // complete. With one participant that length is 4 + 10 = 14, and p ends up 17 bytes long.
  std::vector<uint8_t> p = {1, 0, 0};
  std::vector<uint8_t> inner = {1, 0, 0, 0};  // main data path
  // A structure inside a structure: 9 bytes follow the first byte, namely the second length byte
  // and its 8 bytes, a PLCI and a data path word of four bytes each. The PLCI goes low byte first.
  std::vector<uint8_t> part = {9, 8};
  for (int i = 0; i < 4; ++i) part.push_back(uint8_t(cb.plci >> (8 * i)));
  part.insert(part.end(), {1, 0, 0, 0});  // a's remote party to b's
  inner.insert(inner.end(), part.begin(), part.end());
  p[2] = uint8_t(inner.size());
  p.insert(p.end(), inner.begin(), inner.end());
  _cmsg conf = Facility(capi_, ca.plci, 5, p);
  EXPECT_EQ(conf.Info, 0);
  // Function, then a structure: Info word and per participant a structure led by its result.
  ASSERT_GE(conf_param_.size(), 8u);
  // Byte 5 is the length of the participant's entry and the next two bytes are its result. The
  // request can succeed as a whole and a participant still fail, so both are checked.
  EXPECT_EQ(conf_param_[5], 6);
  EXPECT_EQ(conf_param_[6] | (conf_param_[7] << 8), 0);
  ASSERT_TRUE(sim().Dtmf(a, "3", true));
  // The application still gets a's audio; answering it lets the tones flow.
  for (;;) {
    // A timeout of 0 only looks whether the tone has been heard yet. If not, one block is read and
    // answered, which gives the exchange room to send on, and the loop looks again.
    auto ev = sim().Request({{"cmd", "wait"}, {"type", "tone"}, {"call", b}, {"timeout_ms", 0}});
    if (ev["ok"]) {
      EXPECT_EQ(ev["event"]["digit"], "3");
      EXPECT_EQ(ev["event"]["via"], a);
      break;
    }
    _cmsg d = Expect(CAPI_DATA_B3, CAPI_IND);
    // Ends the loop when Expect did not deliver a data block; otherwise a failed expectation would
    // be repeated without end.
    if (d.Command != CAPI_DATA_B3) break;
    _cmsg r;
    capi_cmsg_header(&r, uint16_t(capi_.appl()), CAPI_DATA_B3, CAPI_RESP, d.Messagenumber, d.adr.adrNCCI);
    r.DataHandle = d.DataHandle;
    ASSERT_EQ(capi_.Put(r), 0u);
  }
  EXPECT_EQ(sim().Captured(a)["heard_interconnect"], "");  // one direction only
}

// Follows a fax call from the service indicator through the choice of T.30 protocols to a document
// in each direction, and then sets the figures that the closing NCPI reports.
TEST_F(Scenario, FaxCallsCarryTheT30NcpiAndScriptedB3Reasons) {
  ListenOn(capi_, 1, 0, 1);
  int call = sim().Offer({{"ctrl", 1}, {"called", "100"}, {"cip", 17}});
  _cmsg ind = Expect(CAPI_CONNECT, CAPI_IND);
  EXPECT_EQ(ind.CIPValue, 17);
  _cmsg r;
  capi_cmsg_header(&r, uint16_t(capi_.appl()), CAPI_CONNECT, CAPI_RESP, ind.Messagenumber, ind.adr.adrPLCI);
  r.Reject = 0;
  // Here the protocols are chosen in the response itself rather than by a separate
  // SELECT_B_PROTOCOL_REQ. Value 4 selects T.30 fax on all three layers, and the NCPI layout read
  // below goes with that choice.
  r.BProtocol = CAPI_COMPOSE;
  r.B1protocol = 4;
  r.B2protocol = 4;
  r.B3protocol = 4;
  ASSERT_EQ(capi_.Put(r), 0u);
  Resp(Expect(CAPI_CONNECT_ACTIVE, CAPI_IND));
  _cmsg b3 = Expect(CAPI_CONNECT_B3, CAPI_IND);
  capi_cmsg_header(&r, uint16_t(capi_.appl()), CAPI_CONNECT_B3, CAPI_RESP, b3.Messagenumber, b3.adr.adrNCCI);
  r.Reject = 0;
  ASSERT_EQ(capi_.Put(r), 0u);
  _cmsg active = Expect(CAPI_CONNECT_B3_ACTIVE, CAPI_IND);
  auto ncpi = StructBytes(active.NCPI);
  // Four words (rate, resolution, format, pages) and the length byte of the station id make nine
  // bytes; the id's text starts at index 9 and may be empty.
  ASSERT_GE(ncpi.size(), 9u);
  EXPECT_EQ(ncpi[0] | (ncpi[1] << 8), 14400);
  EXPECT_EQ(std::string(ncpi.begin() + 9, ncpi.end()), "+49 30 1234567");
  Resp(active);

  // The document crosses unchanged both ways.
  std::string doc = ex_.Directory() + "/in.sff", got = ex_.Directory() + "/out.sff";
  std::vector<uint8_t> bytes(500);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 13 + 1);
  // The stream is a temporary and closes at the end of this statement, so the file is complete on
  // disk before the exchange opens it.
  std::ofstream(doc, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  ASSERT_TRUE(sim().Play(call, {{"kind", "file"}, {"path", doc}}));
  std::vector<uint8_t> received;
  while (received.size() < bytes.size()) {
    _cmsg d = Expect(CAPI_DATA_B3, CAPI_IND);
    if (d.Command != CAPI_DATA_B3) break;
    // The file may be cut into blocks of any size, so they are joined until the length is reached
    // and compared as a whole. A block too many would show as a difference.
    received.insert(received.end(), capi_.LastData().begin(), capi_.LastData().end());
    _cmsg dr;
    capi_cmsg_header(&dr, uint16_t(capi_.appl()), CAPI_DATA_B3, CAPI_RESP, d.Messagenumber, d.adr.adrNCCI);
    dr.DataHandle = d.DataHandle;
    ASSERT_EQ(capi_.Put(dr), 0u);
  }
  EXPECT_EQ(received, bytes);
  ASSERT_EQ(capi_.PutData(b3.adr.adrNCCI, 0, std::vector<uint8_t>(bytes.begin(), bytes.begin() + 200)), 0u);
  Expect(CAPI_DATA_B3, CAPI_CONF);
  ASSERT_TRUE(sim().Request({{"cmd", "captured"}, {"call", call}, {"raw_path", got}})["ok"]);
  std::ifstream in(got, std::ios::binary);
  std::vector<uint8_t> sent((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(sent, std::vector<uint8_t>(bytes.begin(), bytes.begin() + 200));

  // Has to come before the hang-up, because the figures and the reason travel in the
  // DISCONNECT_B3_IND which that causes. Reason 0 replaces the 0x3301 that an ordinary hang-up
  // gives.
  ASSERT_TRUE(sim().Request({{"cmd", "ncpi"}, {"call", call}, {"reason_b3", 0}, {"fax", {{"pages", 2}, {"rate", 9600}}}})["ok"]);
  ASSERT_TRUE(sim().Hangup(call, 16, false));
  _cmsg db3 = Expect(CAPI_DISCONNECT_B3, CAPI_IND);
  EXPECT_EQ(db3.Reason_B3, 0);
  ncpi = StructBytes(db3.NCPI);
  ASSERT_GE(ncpi.size(), 9u);
  EXPECT_EQ(ncpi[0] | (ncpi[1] << 8), 9600);
  // The page count is the fourth word, at bytes 6 and 7.
  EXPECT_EQ(ncpi[6] | (ncpi[7] << 8), 2);
  Resp(db3);
  Resp(Expect(CAPI_DISCONNECT, CAPI_IND));
}

// The caller may set up B3 before the call is answered and hear what the network plays. The later
// answer must then bring CONNECT_ACTIVE and no second B3 set-up.
TEST_F(Scenario, EarlyB3CarriesTheNetworksAnnouncementBeforeTheAnswer) {
  ListenOn(capi_, 1, 0x10, 0);
  // The script for this number acknowledges the set-up, plays 100 ms of tone and then waits, so
  // the call stays unanswered until the test calls Answer.
  ASSERT_TRUE(sim().Route("444", json::array({"setup_ack", {{"step", "play"}, {"kind", "sine"}, {"hz", 425}, {"ms", 100}}, "wait"})));
  uint32_t plci = Place(capi_, 1, "444");
  _cmsg ack = Expect(CAPI_INFO, CAPI_IND);
  // 0x8000 plus message type 0x0D, SETUP ACKNOWLEDGE. It is signalled because the listen above
  // asked for call progress with mask 0x10.
  EXPECT_EQ(ack.InfoNumber, 0x800D);
  Resp(ack);
  uint32_t ncci = ConnectB3(capi_, plci);
  size_t bytes = 0;
  // 100 ms at 8000 bytes per second are 800 bytes. The exact comparison after the loop also
  // catches a tone that runs over.
  while (bytes < 800) {
    _cmsg d = Expect(CAPI_DATA_B3, CAPI_IND);
    if (d.Command != CAPI_DATA_B3) break;
    bytes += d.DataLength;
    _cmsg r;
    capi_cmsg_header(&r, uint16_t(capi_.appl()), CAPI_DATA_B3, CAPI_RESP, d.Messagenumber, ncci);
    r.DataHandle = d.DataHandle;
    ASSERT_EQ(capi_.Put(r), 0u);
  }
  EXPECT_EQ(bytes, 800u);
  // Place yields only the application's PLCI; the exchange's own number for the call, which Answer
  // needs, comes from this event.
  auto out = sim().WaitFor("outgoing");
  ASSERT_TRUE(out);
  ASSERT_TRUE(sim().Answer((*out)["call"]));
  Resp(Expect(CAPI_CONNECT_ACTIVE, CAPI_IND));
  NothingMore(capi_);  // B3 is already up
}

// Exercises supplementary services on live calls. The two calls are offered and answered one after
// the other, so that a belongs to ca and b to cb.
TEST_F(Scenario, TransferDeflectionAndNotifications) {
  ListenOn(capi_, 1, 0x20, 1);  // facility info elements
  int a = sim().Offer({{"ctrl", 1}, {"called", "100"}});
  Call ca = AnswerIncoming(capi_);
  int b = sim().Offer({{"ctrl", 1}, {"called", "100"}});
  Call cb = AnswerIncoming(capi_);

  // A notification from the network needs a FACILITY_RESP, whose parameter the exchange reports.
  ASSERT_TRUE(sim().Request({{"cmd", "notify"}, {"call", a}, {"function", 0x8018}, {"param", "0100"}})["ok"]);
  _cmsg n = Expect(CAPI_FACILITY, CAPI_IND);
  EXPECT_EQ(n.FacilitySelector, 3);
  // The function 0x8018 comes low byte first, followed by the length 2 and the two parameter bytes
  // given as "0100".
  EXPECT_EQ(StructBytes(n.FacilityIndicationParameter), (std::vector<uint8_t>{0x18, 0x80, 2, 1, 0}));
  _cmsg r;
  capi_cmsg_header(&r, uint16_t(capi_.appl()), CAPI_FACILITY, CAPI_RESP, n.Messagenumber, n.adr.adrPLCI);
  r.FacilitySelector = 3;
  // The first byte counts the six after it and is absent from the reported event. Inside, the
  // function word is followed by a length of 3 and its three bytes.
  unsigned char result[] = {6, 0x18, 0x80, 3, 0x04, 0x36, 0};
  r.FacilityResponseParameters = result;
  ASSERT_EQ(capi_.Put(r), 0u);
  auto resp = sim().WaitFor("facility_resp");
  ASSERT_TRUE(resp);
  EXPECT_EQ((*resp)["param"], "1880030436" "00");

  // An invoke in an INFO_REQ gets the network's return result with the same invoke id.
  _cmsg info = Header(capi_, CAPI_INFO, CAPI_REQ, cb.plci);
  // The element uses the network's own coding. The byte to follow is the invoke id 0x2A: it must
  // come back in the answer, which is how an application matches an answer to its invoke.
  unsigned char invoke[] = {10, 0x1C, 0x08, 0x91, 0xA1, 0x05, 0x02, 0x01, 0x2A, 0x02, 0x01};
  info.AdditionalInfo = CAPI_COMPOSE;
  info.Facilitydataarray = invoke;
  ASSERT_EQ(capi_.Put(info), 0u);
  Expect(CAPI_INFO, CAPI_CONF);
  _cmsg answer = Expect(CAPI_INFO, CAPI_IND);
  EXPECT_EQ(answer.InfoNumber, 0x001C);
  EXPECT_EQ(StructBytes(answer.InfoElement), (std::vector<uint8_t>{0x91, 0xA2, 0x03, 0x02, 0x01, 0x2A}));
  Resp(answer);
  // Changes the answer to the next invoke into an error. The same INFO_REQ now comes back with
  // 0xA3 in place of 0xA2, still with id 0x2A, and with the value 9 at the end.
  ASSERT_TRUE(sim().Request({{"cmd", "info_facility"}, {"answer", {{"kind", "error"}, {"value", 9}}}})["ok"]);
  ASSERT_EQ(capi_.Put(info), 0u);
  Expect(CAPI_INFO, CAPI_CONF);
  answer = Expect(CAPI_INFO, CAPI_IND);
  EXPECT_EQ(StructBytes(answer.InfoElement), (std::vector<uint8_t>{0x91, 0xA3, 0x06, 0x02, 0x01, 0x2A, 0x02, 0x01, 0x09}));
  Resp(answer);

  // ECT: both calls leave the system, the remote parties stay connected.
  std::vector<uint8_t> ect = {6, 0, 4};
  for (int i = 0; i < 4; ++i) ect.push_back(uint8_t(cb.plci >> (8 * i)));
  _cmsg conf = Facility(capi_, ca.plci, 3, ect);
  EXPECT_EQ(conf.Info, 0);
  _cmsg done = Expect(CAPI_FACILITY, CAPI_IND);
  EXPECT_EQ(StructBytes(done.FacilityIndicationParameter), (std::vector<uint8_t>{6, 0, 2, 0, 0}));
  Resp(done);
  // Two calls with a DISCONNECT_B3_IND and a DISCONNECT_IND each make four messages. The order
  // between the calls is left open, so just the kind of message is checked.
  for (int i = 0; i < 4; ++i) {
    _cmsg m;
    ASSERT_TRUE(capi_.Get(m, 10000));
    EXPECT_TRUE(m.Command == CAPI_DISCONNECT_B3 || m.Command == CAPI_DISCONNECT) << capi_cmd2str(m.Command, m.Subcommand);
    Resp(m);
  }
  auto moved = sim().WaitFor("transferred", a);
  ASSERT_TRUE(moved);
  EXPECT_EQ((*moved)["with"], b);
  // A timeout of 0 checks the events recorded so far: the caller must have been transferred, not
  // cut off.
  EXPECT_FALSE(sim().WaitFor("disconnected", a, std::chrono::milliseconds(0)));

  // Call deflection of an offered call.
  int c = sim().Offer({{"ctrl", 1}, {"called", "100"}});
  _cmsg offered = Expect(CAPI_CONNECT, CAPI_IND);
  std::vector<uint8_t> cd = {0x0D, 0, 9, 1, 0, 6, 1, 0x81, 0, '7', '7', '7', 0};
  Facility(capi_, offered.adr.adrPLCI, 3, cd);
  Resp(Expect(CAPI_FACILITY, CAPI_IND));
  // The CONNECT_IND gets no CONNECT_RESP: the deflection takes the call away from the application,
  // which sees it end with a DISCONNECT_IND.
  _cmsg gone = Expect(CAPI_DISCONNECT, CAPI_IND);
  EXPECT_EQ(gone.adr.adrPLCI, offered.adr.adrPLCI);
  Resp(gone);
  auto deflected = sim().WaitFor("deflected", c);
  ASSERT_TRUE(deflected);
  EXPECT_EQ((*deflected)["to"], "777");
  ExpectEveryIndAnswered();
}

// Sends the same DTMF request repeatedly on one connection while the exchange is told to answer
// differently, to give applications odd confirmations to cope with.
TEST_F(Scenario, DtmfFacilityAnswersCanBeScripted) {
  ListenOn(capi_, 1, 0, 1);
  sim().Offer({{"ctrl", 1}, {"called", "100"}});
  Call c = AnswerIncoming(capi_);
  struct Case {
    const char* name;
    json script;
    uint16_t info;
    // Expected confirmation content without its length byte; {2, 0} is the result word 2.
    std::vector<uint8_t> param;
  };
  const std::vector<Case> cases = {
      {"default", nullptr, 0, {0, 0}},
      {"one-byte parameter", {{"param", "05"}}, 0, {5}},
      {"error word", {{"dtmf_info", 2}}, 0, {2, 0}},
      {"refused", {{"info", 0x300B}}, 0x300B, {0, 0}},
  };
  for (auto& k : cases) {
    SCOPED_TRACE(k.name);
    // A new script replaces the one before it: the one-byte parameter of the second case is gone
    // in the third. A null script clears instead, which brings back the exchange's own answer.
    json req = {{"cmd", "facility_script"}, {"selector", 1}, {"function", 1}};
    if (k.script.is_null()) req["clear"] = true;
    else req.update(k.script);
    ASSERT_TRUE(sim().Request(req)["ok"]);
    _cmsg conf = Facility(capi_, c.ncci, 1, {1, 0, 40, 0, 40, 0, 0});
    EXPECT_EQ(conf.Info, k.info);
    EXPECT_EQ(conf_param_, k.param);
  }
}

// An application that goes away in the middle of a call must not leave the other side hanging. Its
// release ends the call for the callee as a normal clearing and leaves no call behind at the
// exchange.
TEST_F(Scenario, ReleasingAnApplicationClearsItsCalls) {
  RawCapi& callee = Other();
  ListenOn(callee, 2, 0, 1);
  ListenOn(capi_, 1, 0, 0);
  Place(capi_, 1, "201");
  _cmsg offered = Expect(CAPI_CONNECT, CAPI_IND, &callee);
  // Read before the release, since the exchange's number for the call is needed to find the event
  // of its end.
  auto out = sim().WaitFor("outgoing");
  ASSERT_TRUE(out);
  capi_.Release();
  _cmsg d = Expect(CAPI_DISCONNECT, CAPI_IND, &callee);
  EXPECT_EQ(d.adr.adrPLCI, offered.adr.adrPLCI);
  EXPECT_EQ(d.Reason, 0x3490);
  Resp(d, &callee);
  auto ended = sim().WaitFor("disconnected", (*out)["call"]);
  ASSERT_TRUE(ended);
  EXPECT_EQ((*ended)["by"], "release");
  EXPECT_TRUE(sim().WaitFor("released"));
  EXPECT_EQ(sim().Request({{"cmd", "calls"}})["calls"].size(), 0u);
}

// Suspends a call, resumes it under another PLCI and then uses the resumed call in a conference.
// From the resume on, plci replaces ca.plci, which is no longer valid.
TEST_F(Scenario, SuspendedCallResumesWithANewPlciAndAConferenceJoinsBothParties) {
  ListenOn(capi_, 1, 0, 1);
  int a = sim().Offer({{"ctrl", 1}, {"called", "100"}});
  Call ca = AnswerIncoming(capi_);
  // The identity "abc" names the parked call. It is a structure of its own within the parameter:
  // length 4 outside, length 3 inside, then the characters.
  Facility(capi_, ca.plci, 3, {4, 0, 4, 3, 'a', 'b', 'c'});
  _cmsg ind = Expect(CAPI_FACILITY, CAPI_IND);
  EXPECT_EQ(StructBytes(ind.FacilityIndicationParameter), (std::vector<uint8_t>{4, 0, 2, 0, 0}));
  Resp(ind);
  Resp(Expect(CAPI_DISCONNECT_B3, CAPI_IND));
  Resp(Expect(CAPI_DISCONNECT, CAPI_IND));
  ASSERT_TRUE(sim().WaitFor("suspended", a));
  EXPECT_FALSE(sim().WaitFor("disconnected", a, std::chrono::milliseconds(0)));  // still there for the caller

  Facility(capi_, 1, 3, {5, 0, 4, 3, 'a', 'b', 'c'});
  _cmsg resumed = Expect(CAPI_FACILITY, CAPI_IND);
  // The request went to controller 1 because the call had no PLCI any more. The new one is learnt
  // from the address of this indication.
  uint32_t plci = resumed.adr.adrPLCI;
  EXPECT_NE(plci, ca.plci);
  EXPECT_EQ(plci & 0xFF, 1u);
  EXPECT_EQ(StructBytes(resumed.FacilityIndicationParameter), (std::vector<uint8_t>{5, 0, 2, 0, 0}));
  Resp(resumed);
  // The resumed call has no B3 connection. The protocols are selected again, left at their
  // defaults, and the application then sets up B3 itself.
  _cmsg sel = Header(capi_, CAPI_SELECT_B_PROTOCOL, CAPI_REQ, plci);
  ASSERT_EQ(capi_.Put(sel), 0u);
  EXPECT_EQ(Expect(CAPI_SELECT_B_PROTOCOL, CAPI_CONF).Info, 0);
  ConnectB3(capi_, plci);
  // An unknown identity is refused.
  Facility(capi_, 1, 3, {5, 0, 4, 3, 'x', 'y', 'z'});
  _cmsg refused = Expect(CAPI_FACILITY, CAPI_IND);
  auto p = StructBytes(refused.FacilityIndicationParameter);
  ASSERT_EQ(p.size(), 5u);
  // Bytes 3 and 4 are the reason word. Any value but 0 will do, as the test does not depend on
  // which error is given.
  EXPECT_NE(p[3] | (p[4] << 8), 0);
  Resp(refused);

  // Three-party conference with a second call: each remote party hears the other.
  int b = sim().Offer({{"ctrl", 1}, {"called", "100"}});
  Call cb = AnswerIncoming(capi_);
  // The same form as a transfer: function 7, length 4 and the other call's PLCI, sent to the first
  // call.
  std::vector<uint8_t> conf = {7, 0, 4};
  for (int i = 0; i < 4; ++i) conf.push_back(uint8_t(cb.plci >> (8 * i)));
  Facility(capi_, plci, 3, conf);
  Resp(Expect(CAPI_FACILITY, CAPI_IND));
  ASSERT_TRUE(sim().WaitFor("conference"));
  ASSERT_TRUE(sim().Dtmf(b, "6", true));
  ASSERT_TRUE(sim().Dtmf(a, "8", true));
  std::string heard_a, heard_b;
  // Both calls deliver audio to the one application, and its blocks have to be answered for the
  // tones to get through. The limit of 200 messages makes a tone that is never heard a failure of
  // the checks below rather than an endless loop.
  for (int i = 0; i < 200 && (heard_a.empty() || heard_b.empty()); ++i) {
    _cmsg d;
    if (!capi_.Get(d, 10000)) break;
    if (d.Command == CAPI_DATA_B3) {
      _cmsg r;
      capi_cmsg_header(&r, uint16_t(capi_.appl()), CAPI_DATA_B3, CAPI_RESP, d.Messagenumber, d.adr.adrNCCI);
      r.DataHandle = d.DataHandle;
      ASSERT_EQ(capi_.Put(r), 0u);
    }
    heard_a = sim().Captured(a)["heard_interconnect"];
    heard_b = sim().Captured(b)["heard_interconnect"];
  }
  EXPECT_EQ(heard_a, "6");
  EXPECT_EQ(heard_b, "8");
}

// Shows that vendor requests and the echo canceller depend on the controller addressed, by sending
// the same requests to controllers that differ.
TEST_F(Probes, VendorRequestsAndTheEchoCanceller) {
  // Builds a MANUFACTURER_REQ byte by byte and returns the answer from byte 16 on, after the 12
  // header bytes and the four that identify the maker. The length is written into one byte, so the
  // whole message must stay below 256 bytes.
  auto manufacturer = [&](uint32_t addr, std::vector<uint8_t> data) {
    std::vector<uint8_t> raw = {0, 0, uint8_t(capi_.appl()), uint8_t(capi_.appl() >> 8), 0xFF, 0x80, 9, 0};
    for (int i = 0; i < 4; ++i) raw.push_back(uint8_t(addr >> (8 * i)));
    raw.insert(raw.end(), data.begin(), data.end());
    raw[0] = uint8_t(raw.size());
    EXPECT_EQ(capi_.PutRaw(raw), 0u);
    _cmsg m;
    EXPECT_TRUE(capi_.Get(m, 10000));
    const auto& r = capi_.LastRaw();
    EXPECT_EQ(r[5], 0x81);
    return std::vector<uint8_t>(r.begin() + 16, r.end());
  };
  // Energy detection on the maker's controller: the first data word is the result.
  auto energy = manufacturer(1, {0x56, 0x52, 0x4F, 0x4D, 6, 0, 0, 0, 100, 0});
  ASSERT_GE(energy.size(), 2u);
  EXPECT_EQ(energy[0] | (energy[1] << 8), 0);
  // The same request to a controller of another maker is not understood.
  energy = manufacturer(2, {0x56, 0x52, 0x4F, 0x4D, 6, 0, 0, 0, 100, 0});
  // The refusal comes as a nonzero result in the answer: a confirmation arrives in both cases.
  EXPECT_NE(energy[0] | (energy[1] << 8), 0);

  ListenOn(capi_, 4, 0, 1);
  sim().Offer({{"ctrl", 4}, {"called", "100"}});
  Call c = AnswerIncoming(capi_);
  auto display = manufacturer(c.plci, {0x44, 0x49, 0x44, 0x44, 10, 0, 9, 5, 0, 4, 1, 1, 3, 'a', 'b', 'c'});
  EXPECT_EQ(display, (std::vector<uint8_t>{10, 0, 0, 0}));
  // Asks for the service on the call's PLCI at controller 4, which is configured for it. The last
  // check sends the same bytes to controller 1 and gets 0x300B.
  _cmsg conf = Facility(capi_, c.plci, 8, {1, 0, 6, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(conf.Info, 0);
  EXPECT_EQ(conf_param_, (std::vector<uint8_t>{1, 0, 2, 0, 0}));
  EXPECT_EQ(Facility(capi_, 1, 8, {1, 0, 6, 0, 0, 0, 0, 0, 0}).Info, 0x300B);  // no echo canceller there
}

// Runs the exchange on the clock. In the tests here elapsed time is part of the result, which is
// why they give lower bounds.
class Realtime : public Scenario {
 protected:
  json Settings() override { return {{"pacing", "realtime"}}; }
};

TEST_F(Realtime, InboundBlocksComeAtTheLineRate) {
  ListenOn(capi_, 1, 0, 1);
  sim().Offer({{"ctrl", 1}, {"called", "100"}});
  Call c = AnswerIncoming(capi_);
  // Taken after the call is up, when the first block may already be waiting. Six blocks therefore
  // guarantee only the five intervals between them: 5 x 20 ms = 100 ms.
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < 6; ++i) {
    _cmsg d = Expect(CAPI_DATA_B3, CAPI_IND);
    EXPECT_EQ(d.DataLength, 160);
    for (uint8_t b : capi_.LastData()) EXPECT_EQ(b, 0xAB);  // A-law silence in line order
    _cmsg r;
    capi_cmsg_header(&r, uint16_t(capi_.appl()), CAPI_DATA_B3, CAPI_RESP, d.Messagenumber, c.ncci);
    r.DataHandle = d.DataHandle;
    ASSERT_EQ(capi_.Put(r), 0u);
  }
  // Six blocks of 20 ms cannot come faster than the line carries them.
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(100));
  // Nor are sent blocks confirmed faster: a block is confirmed as it goes out on the line, so the
  // CONF of the sixth of six blocks comes after 100 ms at the earliest.
  t0 = std::chrono::steady_clock::now();
  // All six are handed over at once with handles 0 to 5, so the time measured is that of the
  // exchange and not of this loop. The confirmations must come back in the same order.
  for (uint16_t h = 0; h < 6; ++h) ASSERT_EQ(capi_.PutData(c.ncci, h, std::vector<uint8_t>(160, 0xAB)), 0u);
  uint16_t confirmed = 0;
  while (confirmed < 6) {
    _cmsg m;
    ASSERT_TRUE(capi_.Get(m, 10000));
    if (m.Command == CAPI_DATA_B3 && m.Subcommand == CAPI_CONF) {
      EXPECT_EQ(m.DataHandle, confirmed++);
    } else if (m.Command == CAPI_DATA_B3) {
      // Inbound audio goes on during the wait and is answered here, so that the connection behaves
      // as it would with a working application.
      _cmsg r;
      capi_cmsg_header(&r, uint16_t(capi_.appl()), CAPI_DATA_B3, CAPI_RESP, m.Messagenumber, c.ncci);
      r.DataHandle = m.DataHandle;
      ASSERT_EQ(capi_.Put(r), 0u);
    }
  }
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(100));
}

// The confirmation of a block comes as it starts to go out, not once it has: an application that
// starts its next announcement on the confirmation of the last block leaves the line no gap.
TEST_F(Realtime, ABlockSentOnTheLastConfirmationIsNotLate) {
  ListenOn(capi_, 1, 0, 1);
  sim().Offer({{"ctrl", 1}, {"called", "100"}});
  Call c = AnswerIncoming(capi_);
  // Waits for one block's confirmation and answers the inbound blocks that come before it. A
  // failed assertion leaves only this function, not the test around it.
  auto waitConf = [&](uint16_t handle) {
    while (true) {
      _cmsg m;
      ASSERT_TRUE(capi_.Get(m, 10000));
      if (m.Command != CAPI_DATA_B3) continue;
      if (m.Subcommand == CAPI_CONF) {
        EXPECT_EQ(m.DataHandle, handle);
        return;
      }
      _cmsg r;
      capi_cmsg_header(&r, uint16_t(capi_.appl()), CAPI_DATA_B3, CAPI_RESP, m.Messagenumber, c.ncci);
      r.DataHandle = m.DataHandle;
      ASSERT_EQ(capi_.Put(r), 0u);
    }
  };
  // Blocks of 256 ms: the next one has that long to come.
  const std::vector<uint8_t> block(2048, 0xAB);
  // 2048 bytes at 8000 bytes per second last 256 ms. The confirmation comes at the start of that
  // time, so the second block has nearly all of it to arrive in.
  ASSERT_EQ(capi_.PutData(c.ncci, 0, block), 0u);
  waitConf(0);
  ASSERT_EQ(capi_.PutData(c.ncci, 1, block), 0u);
  waitConf(1);
  json stats = sim().Request({{"cmd", "stats"}});
  // The default of -1 makes a missing figure fail the check, where a default of 0 would pass for
  // "no late blocks".
  EXPECT_EQ(stats.value("paced_blocks", -1), 2);
  EXPECT_EQ(stats.value("late_blocks", -1), 0);
}

// The benchmark's callers act when the announcement stops; it reads from the exchange's
// figures the time from the offer to the first block and which late blocks began a new
// announcement (after a short block) rather than falling behind within one.
TEST_F(Realtime, ListeningQuietFirstBlockAndLateBlocksAreReported) {
  // Sets how long the line must be silent before a quiet event is reported. The test waits for
  // that event between rounds, so what it sends next is late by at least this much.
  ASSERT_TRUE(sim().Set({{"quiet_ms", 50}}));
  EXPECT_EQ(sim().Request({{"cmd", "apps"}})["apps"][0]["listening"], json::array());
  ListenOn(capi_, 1, 0, 1);
  EXPECT_EQ(sim().Request({{"cmd", "apps"}})["apps"][0]["listening"], json::array({1}));
  const int call = sim().Offer({{"ctrl", 1}, {"called", "100"}});
  ASSERT_GT(call, 0);
  Call c = AnswerIncoming(capi_);
  // An answered call is not counted until the application has sent it something.
  EXPECT_EQ(sim().Request({{"cmd", "stats"}})["first_block_ms"]["calls"], 0);
  EXPECT_TRUE(sim().Request({{"cmd", "events"}, {"type", "first_block"}})["events"].empty());
  // Full blocks, then (late, within the stream) short ones, then (late, a new start) one more.
  const std::vector<std::vector<size_t>> rounds = {{2048, 2048}, {2048, 160}, {160}};
  uint16_t handle = 0;
  size_t sent = 0;
  for (const auto& round : rounds) {
    // Every round after the first starts late. The first block of the second round follows a full
    // block and counts as falling behind; the single block of the third follows the short one of
    // 160 bytes and counts as a new start.
    for (size_t len : round) ASSERT_EQ(capi_.PutData(c.ncci, handle++, std::vector<uint8_t>(len, 0xAB)), 0u);
    sent += round.size();
    ASSERT_TRUE(sim().WaitFor("quiet", call)) << "after block " << sent;
    // Counts over the whole call: 2, 4 and then 5 blocks.
    EXPECT_EQ(sim().Captured(call)["blocks"], sent);
  }
  // Five blocks were sent, but the event belongs to the call's first one and is not repeated after
  // a pause.
  EXPECT_EQ(sim().Request({{"cmd", "events"}, {"type", "first_block"}})["events"].size(), 1u);
  const json stats = sim().Request({{"cmd", "stats"}});
  EXPECT_EQ(stats["first_block_ms"]["calls"], 1);
  EXPECT_GT(stats["first_block_ms"]["median"].get<double>(), 0);
  EXPECT_EQ(stats["late_blocks"], 2);
  EXPECT_EQ(stats["late_at_start"], 1);
  EXPECT_EQ(stats["late_gap_ms"]["blocks"], 2);
  EXPECT_GE(stats["late_gap_ms"]["median"].get<double>(), 50);  // each came after the quiet event
}

}  // namespace
}  // namespace simtest
