// Shared fixture of the exchange's end-to-end tests: an exchange on a temporary socket and a
// raw CAPI application over libcapisim.so.
#pragma once

#include <gtest/gtest.h>

#include <set>
#include <tuple>

extern "C" {
#include <spandsp.h>
}

#include "DtmfLine.h"
#include "RawCapi.h"
#include "tavrix/sim/SimClient.h"

namespace simtest {

using nlohmann::json;
using tavrix::sim::DtmfLine;
using tavrix::sim::RawCapi;
using tavrix::sim::StructBytes;

class CapiFixture : public ::testing::Test {
 protected:
  virtual json Settings() { return nullptr; }
  virtual json Configuration() { return nullptr; }

  void SetUp() override {
    ASSERT_TRUE(ex_.Start(Configuration(), Settings())) << ex_.Error();
    ex_.ExportEnvironment();
    ASSERT_TRUE(capi_.Load(tavrix::sim::CapiSimLibrary())) << capi_.Error();
    ASSERT_EQ(capi_.Register(7, 2048), 0u);
  }

  tavrix::sim::SimClient& sim() { return ex_.Client(); }

  // Next message; fails the test unless it is the expected command and subcommand.
  _cmsg Expect(uint8_t cmd, uint8_t sub, RawCapi* capi = nullptr) {
    RawCapi& c = capi ? *capi : capi_;
    _cmsg m;
    memset(&m, 0, sizeof m);
    if (!c.Get(m, 10000)) {
      ADD_FAILURE() << "no message, expected " << capi_cmd2str(cmd, sub);
      return m;
    }
    EXPECT_EQ(m.Command, cmd) << "got " << capi_cmd2str(m.Command, m.Subcommand);
    EXPECT_EQ(m.Subcommand, sub) << "got " << capi_cmd2str(m.Command, m.Subcommand);
    return m;
  }

  // Answers an indication with its plain response (same number and address).
  void Resp(const _cmsg& ind, RawCapi* capi = nullptr) {
    RawCapi& c = capi ? *capi : capi_;
    _cmsg r;
    capi_cmsg_header(&r, uint16_t(c.appl()), ind.Command, CAPI_RESP, ind.Messagenumber, ind.adr.adrNCCI);
    ASSERT_EQ(c.Put(r), 0u);
  }

  void Listen(uint32_t ctrl, uint32_t info_mask, uint32_t cip_mask) {
    _cmsg m;
    capi_cmsg_header(&m, uint16_t(capi_.appl()), CAPI_LISTEN, CAPI_REQ, capi_.NextNumber(), ctrl);
    m.InfoMask = info_mask;
    m.CIPmask = cip_mask;
    ASSERT_EQ(capi_.Put(m), 0u);
    _cmsg conf = Expect(CAPI_LISTEN, CAPI_CONF);
    EXPECT_EQ(conf.Info, 0);
  }

  // Every indication in the log was answered by a response with its number and address.
  void ExpectEveryIndAnswered() {
    json log = sim().Log();
    std::set<std::tuple<int, int, uint32_t, std::string>> resps;
    for (auto& e : log)
      if (e.value("dir", "") == "in" && e.value("cmd", "").ends_with("_RESP"))
        resps.insert({e["appl"], e["msgnum"], e["addr"], e["cmd"].get<std::string>()});
    // A CONNECT_IND overtaken by DISCONNECT_IND for its PLCI needs no CONNECT_RESP.
    std::set<std::pair<int, uint32_t>> cleared;
    for (auto& e : log)
      if (e.value("dir", "") == "out" && e.value("cmd", "") == "DISCONNECT_IND") cleared.insert({e["appl"].get<int>(), e["addr"].get<uint32_t>()});
    int inds = 0;
    for (auto& e : log) {
      if (e.value("dir", "") != "out" || !e.value("cmd", "").ends_with("_IND")) continue;
      ++inds;
      if (e["cmd"] == "CONNECT_IND" && cleared.count({e["appl"].get<int>(), e["addr"].get<uint32_t>()})) continue;
      std::string resp = e["cmd"].get<std::string>();
      resp.replace(resp.size() - 3, 3, "RESP");
      EXPECT_TRUE(resps.count({e["appl"], e["msgnum"], e["addr"], resp})) << "unanswered " << e.dump();
    }
    EXPECT_GT(inds, 0);
    EXPECT_EQ(sim().Pending().size(), 0u) << sim().Pending().dump();
    EXPECT_EQ(sim().Violations().size(), 0u) << sim().Violations().dump();
  }

  tavrix::sim::ExchangeProcess ex_;
  RawCapi capi_;
};


}  // namespace simtest
