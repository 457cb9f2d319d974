// The command-line telephone's whole call against the exchange: every event of the call is
// printed, whichever kind comes next and however the exchange's batches fall.
#include <mutex>
#include <sstream>
#include <thread>

#include "CapiFixture.h"
#include "PhoneCall.h"

namespace simtest {
namespace {

// What the phone prints, readable by the test while the phone's thread writes it.
class SharedText : public std::stringbuf {
 public:
  std::string Text() {
    std::lock_guard lock(mutex_);
    return str();
  }
  // Lines whose event (the word after the time stamp) is `type`.
  int Count(const std::string& type) {
    std::istringstream in(Text());
    int n = 0;
    for (std::string line; std::getline(in, line);) {
      std::istringstream words(line);
      std::string stamp, word;
      if (words >> stamp >> word && word == type) ++n;
    }
    return n;
  }
  // Waits until the phone has printed `n` events of `type`.
  bool WaitFor(const std::string& type, int n = 1) {
    for (int i = 0; i < 1000; ++i) {
      if (Count(type) >= n) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

 protected:
  // The base's xsputn may call overflow: the lock is taken again on the same thread.
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    std::lock_guard lock(mutex_);
    return std::stringbuf::xsputn(s, n);
  }
  int_type overflow(int_type c) override {
    std::lock_guard lock(mutex_);
    return std::stringbuf::overflow(c);
  }

 private:
  std::recursive_mutex mutex_;
};

class PhoneCallE2e : public CapiFixture {
 protected:
  void SetUp() override {
    CapiFixture::SetUp();
    ASSERT_TRUE(phoneClient_.Connect(ex_.ControlSocket()));
    Listen(1, 0, 1);
  }
  void TearDown() override {
    if (phone_.joinable()) phone_.join();
  }

  // The phone calls 100 on controller 1 with these actions.
  void StartPhone(const std::vector<std::string>& actions) {
    std::vector<std::string> args = {"1", "100", "0301234"};
    args.insert(args.end(), actions.begin(), actions.end());
    std::string error;
    ASSERT_TRUE(tavrix::sim::ParsePhoneCall(args, plan_, error)) << error;
    phone_ = std::thread([this] {
      std::ostream out(&printed_);
      succeeded_ = tavrix::sim::RunPhoneCall(phoneClient_, plan_, out);
    });
  }

  _cmsg Request(uint8_t cmd, uint32_t addr) {
    _cmsg m;
    capi_cmsg_header(&m, uint16_t(capi_.appl()), cmd, CAPI_REQ, capi_.NextNumber(), addr);
    return m;
  }
  void Confirmed(_cmsg& m) {
    ASSERT_EQ(capi_.Put(m), 0u);
    EXPECT_EQ(Expect(m.Command, CAPI_CONF).Info, 0);
  }
  // Answers the offered call and takes the network's B3 connection; the PLCI.
  uint32_t Answer(const _cmsg& ind) {
    _cmsg r;
    capi_cmsg_header(&r, uint16_t(capi_.appl()), CAPI_CONNECT, CAPI_RESP, ind.Messagenumber, ind.adr.adrPLCI);
    r.Reject = 0;
    EXPECT_EQ(capi_.Put(r), 0u);
    Resp(Expect(CAPI_CONNECT_ACTIVE, CAPI_IND));
    TakeB3();
    return ind.adr.adrPLCI;
  }
  void TakeB3() {
    _cmsg b3 = Expect(CAPI_CONNECT_B3, CAPI_IND);
    _cmsg r;
    capi_cmsg_header(&r, uint16_t(capi_.appl()), CAPI_CONNECT_B3, CAPI_RESP, b3.Messagenumber, b3.adr.adrNCCI);
    r.Reject = 0;
    EXPECT_EQ(capi_.Put(r), 0u);
    Resp(Expect(CAPI_CONNECT_B3_ACTIVE, CAPI_IND));
  }
  // Hold (function 2) or retrieve (3) through the supplementary services.
  void HoldOrRetrieve(uint32_t plci, uint8_t function) {
    _cmsg m = Request(CAPI_FACILITY, plci);
    m.FacilitySelector = 3;
    unsigned char param[] = {3, function, 0, 0};
    m.FacilityRequestParameter = param;
    Confirmed(m);
    if (function == 2) Resp(Expect(CAPI_DISCONNECT_B3, CAPI_IND));
    _cmsg ind = Expect(CAPI_FACILITY, CAPI_IND);
    _cmsg r;
    capi_cmsg_header(&r, uint16_t(capi_.appl()), CAPI_FACILITY, CAPI_RESP, ind.Messagenumber, ind.adr.adrPLCI);
    r.FacilitySelector = 3;
    ASSERT_EQ(capi_.Put(r), 0u);
  }
  // The answering side clears the call.
  void Clear(uint32_t plci) {
    _cmsg d = Request(CAPI_DISCONNECT, plci);
    ASSERT_EQ(capi_.Put(d), 0u);
    for (int i = 0; i < 3; ++i) {
      _cmsg m = Expect(0, 0);  // DISCONNECT_CONF, DISCONNECT_B3_IND, DISCONNECT_IND in any order
      if (m.Subcommand == CAPI_IND) Resp(m);
      if (m.Command == CAPI_DISCONNECT && m.Subcommand == CAPI_IND) break;
    }
  }
  _cmsg Expect(uint8_t cmd, uint8_t sub) {
    if (cmd) return CapiFixture::Expect(cmd, sub);
    _cmsg m;
    memset(&m, 0, sizeof m);
    if (!capi_.Get(m, 10000)) ADD_FAILURE() << "no message";
    return m;
  }

  tavrix::sim::SimClient phoneClient_;
  tavrix::sim::PhoneCallPlan plan_;
  SharedText printed_;
  std::thread phone_;
  bool succeeded_ = false;
};

// Each step makes the exchange report one kind of event, and the next step waits until the
// phone has printed it: each kind comes first after the batch the phone read last.
TEST_F(PhoneCallE2e, EveryKindOfEventThatFollowsABatchIsPrinted) {
  StartPhone({"limit", "20"});
  _cmsg ind = Expect(CAPI_CONNECT, CAPI_IND);
  ASSERT_TRUE(printed_.WaitFor("offered")) << printed_.Text();
  _cmsg alert = Request(CAPI_ALERT, ind.adr.adrPLCI);
  Confirmed(alert);
  ASSERT_TRUE(printed_.WaitFor("alerting")) << printed_.Text();
  const uint32_t plci = Answer(ind);
  ASSERT_TRUE(printed_.WaitFor("answered")) << printed_.Text();
  ASSERT_TRUE(printed_.WaitFor("b3_active")) << printed_.Text();
  HoldOrRetrieve(plci, 2);
  ASSERT_TRUE(printed_.WaitFor("held")) << printed_.Text();
  HoldOrRetrieve(plci, 3);
  ASSERT_TRUE(printed_.WaitFor("retrieved")) << printed_.Text();
  _cmsg b3 = Request(CAPI_CONNECT_B3, plci);
  Confirmed(b3);
  Resp(Expect(CAPI_CONNECT_B3_ACTIVE, CAPI_IND));
  ASSERT_TRUE(printed_.WaitFor("b3_active", 2)) << printed_.Text();
  Clear(plci);
  ASSERT_TRUE(printed_.WaitFor("disconnected")) << printed_.Text();
  phone_.join();
  EXPECT_TRUE(succeeded_) << printed_.Text();
  EXPECT_EQ(printed_.Text().find("limit of"), std::string::npos) << printed_.Text();
}

// The phone's own hang-up is reported, and the call ends with it rather than at the limit.
TEST_F(PhoneCallE2e, ThePhonesHangupEndsTheCall) {
  StartPhone({"hangup", "@0.2", "limit", "20"});
  _cmsg ind = Expect(CAPI_CONNECT, CAPI_IND);
  Answer(ind);
  ASSERT_TRUE(printed_.WaitFor("hangup")) << printed_.Text();
  for (int i = 0; i < 2; ++i) {
    _cmsg m = Expect(0, 0);  // DISCONNECT_B3_IND, DISCONNECT_IND
    if (m.Subcommand == CAPI_IND) Resp(m);
  }
  ASSERT_TRUE(printed_.WaitFor("disconnected")) << printed_.Text();
  phone_.join();
  EXPECT_TRUE(succeeded_) << printed_.Text();
  const std::string text = printed_.Text();
  EXPECT_EQ(text.find("refused"), std::string::npos) << text;
  EXPECT_EQ(text.find("limit of"), std::string::npos) << text;
}

}  // namespace
}  // namespace simtest
