// The exchange's remote-CAPI listener with hand-made frames: every malformed frame is logged as
// a violation and the next client is still served.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "tavrix/sim/SimClient.h"

namespace {

using Bytes = std::vector<uint8_t>;
using tavrix::sim::ExchangeProcess;
using tavrix::sim::Transport;

// rcvbuf > 0: a small receive window, set before the connection is made.
int ConnectTcp(int port, int rcvbuf = 0) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (rcvbuf > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// A frame: big-endian length counting itself, then the body.
Bytes Frame(const Bytes& body) {
  size_t n = body.size() + 2;
  Bytes f(n);
  f[0] = uint8_t(n >> 8);
  f[1] = uint8_t(n);
  std::copy(body.begin(), body.end(), f.begin() + 2);
  return f;
}

// A message header in CAPI layout, with the controller (or PLCI/NCCI) as its last dword.
Bytes Header(uint8_t cmd, uint8_t sub, uint16_t appl, uint16_t len = 0, uint8_t ctrl = 1) {
  return {uint8_t(len), uint8_t(len >> 8), uint8_t(appl), uint8_t(appl >> 8), cmd, sub, 1, 0, ctrl, 0, 0, 0};
}

Bytes Register() {
  Bytes b = Header(0xF2, 0xFF, 0, 0, 0);
  Bytes p = {0x00, 0x08, 2, 0, 7, 0, 0x00, 0x04, 2};  // 2 connections, 7 x 1024 bytes, CAPI 2
  b.insert(b.end(), p.begin(), p.end());
  return Frame(b);
}

Bytes ListenReq(uint16_t appl) {
  Bytes b = Header(0x05, 0x80, appl, 26);
  Bytes p = {0xFF, 0x03, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  b.insert(b.end(), p.begin(), p.end());
  return Frame(b);
}

bool SendAll(int fd, const Bytes& b) { return ::send(fd, b.data(), b.size(), MSG_NOSIGNAL) == ssize_t(b.size()); }

// One whole frame's body, or empty after the time-out or the end of the connection.
Bytes ReadFrame(int fd) {
  Bytes in;
  while (true) {
    if (in.size() >= 2 && in.size() >= size_t(in[0] << 8 | in[1])) return Bytes(in.begin() + 2, in.end());
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 15000) != 1) return {};
    uint8_t c;
    if (::recv(fd, &c, 1, 0) != 1) return {};
    in.push_back(c);
  }
}

bool Closed(int fd) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, 5000) != 1) return false;
  uint8_t c;
  return ::recv(fd, &c, 1, 0) == 0;
}

class RemoteCapiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ex_.SetTransport(Transport::kRemoteCapi);
    ASSERT_TRUE(ex_.Start()) << ex_.Error();
    ASSERT_GT(ex_.RemoteCapiPort(), 0);
  }
  // A client that registers and gets its LISTEN confirmed.
  void ExpectServed() {
    int fd = ConnectTcp(ex_.RemoteCapiPort());
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(SendAll(fd, Register()));
    Bytes conf = ReadFrame(fd);
    ASSERT_GE(conf.size(), 10u);
    EXPECT_EQ(conf[4], 0xF3);
    EXPECT_EQ(conf[8] | conf[9] << 8, 0);
    ASSERT_TRUE(SendAll(fd, ListenReq(77)));
    Bytes listen = ReadFrame(fd);
    ASSERT_GE(listen.size(), 14u);
    EXPECT_EQ(listen[4], 0x05);
    EXPECT_EQ(listen[5], 0x81);
    EXPECT_EQ(listen[2] | listen[3] << 8, 77) << "answers carry the client's own application id";
    EXPECT_EQ(listen[12] | listen[13] << 8, 0);
    ::close(fd);
  }
  ExchangeProcess ex_;
};

struct BadFrame {
  const char* name;
  bool registered;  // sent after a REGISTER on the same connection
  Bytes bytes;
  const char* violation;
  bool dropped;
};

Bytes Oversized() {
  Bytes b = {0x10, 0x01};  // 4097 bytes announced
  b.resize(64, 0);
  return b;
}

Bytes UnknownCommand() { return Frame(Header(0x77, 0x80, 5, 12)); }
Bytes BeyondFrame() {
  Bytes b = Header(0x05, 0x80, 5, 40);  // says 40 bytes, carries 26
  b.resize(26, 0);
  return Frame(b);
}
Bytes DataBeyondMessage() {
  Bytes b = Header(0x01, 0x80, 5, 12);
  b.resize(12, 0);
  b.push_back(0xAA);
  return Frame(b);
}

std::vector<BadFrame> Cases() {
  return {
      {"ShortLength", false, {0x00, 0x05, 1, 2, 3}, "short frame", true},
      {"ZeroLength", true, {0x00, 0x00}, "short frame", true},
      {"Oversized", false, Oversized(), "oversized frame", true},
      {"UnknownCommand", true, UnknownCommand(), "unknown command 0x77/0x80", false},
      {"UnknownDriverCommand", false, Frame(Header(0xF6, 0xFF, 0, 12)), "unknown driver command 0xF6", false},
      {"AuthUser", false, Frame(Header(0xFF, 0x00, 0, 12)), "authentication", false},
      {"MessageBeyondFrame", true, BeyondFrame(), "beyond the frame", false},
      {"BytesBehindMessage", true, DataBeyondMessage(), "carries no data", false},
      {"ShortRegister", false, Frame(Header(0xF2, 0xFF, 0, 14)), "21 needed", false},
      {"MessageBeforeRegister", false, ListenReq(5), "before REGISTER", true},
  };
}

class BadFrameTest : public RemoteCapiTest, public ::testing::WithParamInterface<BadFrame> {};

TEST_P(BadFrameTest, IsLoggedAndTheNextClientIsServed) {
  const BadFrame& c = GetParam();
  int fd = ConnectTcp(ex_.RemoteCapiPort());
  ASSERT_GE(fd, 0);
  if (c.registered) {
    ASSERT_TRUE(SendAll(fd, Register()));
    ASSERT_FALSE(ReadFrame(fd).empty());
    ASSERT_TRUE(SendAll(fd, ListenReq(5)));
    ASSERT_FALSE(ReadFrame(fd).empty());
  }
  ASSERT_TRUE(SendAll(fd, c.bytes));
  auto ev = ex_.Client().WaitFor("violation");
  ASSERT_TRUE(ev.has_value());
  EXPECT_NE((*ev)["text"].get<std::string>().find(c.violation), std::string::npos) << ev->dump();
  if (c.dropped) {
    EXPECT_TRUE(Closed(fd));
  } else {
    // The connection goes on: a driver query is still answered.
    ASSERT_TRUE(SendAll(fd, Frame({0, 0, 0, 0, 0xE0, 0xFF, 2, 0, 1, 0, 0, 0})));
    Bytes profile = ReadFrame(fd);
    ASSERT_GE(profile.size(), 12u);
    EXPECT_EQ(profile[4], 0xE1);
    EXPECT_EQ(profile[10], 3) << "three controllers";
  }
  ::close(fd);
  ExpectServed();
}

INSTANTIATE_TEST_SUITE_P(Frames, BadFrameTest, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A message with another application id than the connection's first is refused; the
// connection and the application stay.
TEST_F(RemoteCapiTest, AConnectionKeepsToOneApplicationId) {
  int fd = ConnectTcp(ex_.RemoteCapiPort());
  ASSERT_TRUE(SendAll(fd, Register()));
  ASSERT_FALSE(ReadFrame(fd).empty());
  ASSERT_TRUE(SendAll(fd, ListenReq(5)));
  ASSERT_FALSE(ReadFrame(fd).empty());
  ASSERT_TRUE(SendAll(fd, ListenReq(6)));
  auto ev = ex_.Client().WaitFor("violation");
  ASSERT_TRUE(ev.has_value());
  EXPECT_NE((*ev)["text"].get<std::string>().find("application id 6"), std::string::npos) << ev->dump();
  ASSERT_TRUE(SendAll(fd, ListenReq(5)));
  Bytes conf = ReadFrame(fd);
  ASSERT_GE(conf.size(), 14u);
  EXPECT_EQ(conf[5], 0x81);
  ::close(fd);
}

// A client that stops reading is dropped; the others go on.
TEST_F(RemoteCapiTest, AClientThatStopsReadingDoesNotStallOthers) {
  int fd = ConnectTcp(ex_.RemoteCapiPort(), 4096);
  ASSERT_TRUE(SendAll(fd, Register()));
  ASSERT_FALSE(ReadFrame(fd).empty());
  // Profiles are answered while this client reads none of them.
  Bytes query = Frame({0, 0, 0, 0, 0xE0, 0xFF, 2, 0, 1, 0, 0, 0});
  // Sends queries for as long as the socket takes them without waiting longer than wait_ms.
  auto press = [&](int wait_ms) {
    for (int i = 0; i < 2000000; ++i) {
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, wait_ms) != 1 || (p.revents & (POLLERR | POLLHUP)) || !SendAll(fd, query)) return;
    }
  };
  // Until the exchange, blocked on this client, stops reading from it.
  press(2000);
  ExpectServed();
  // The client that reads nothing loses its registration. A loaded exchange can merely be slow
  // to read, so the first burst may not have filled both directions: keep pressing until it
  // gives this client up.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  nlohmann::json apps;
  for (;;) {
    apps = ex_.Client().Request({{"cmd", "apps"}})["apps"];
    if (apps.empty() || std::chrono::steady_clock::now() >= until) break;
    press(20);
  }
  EXPECT_TRUE(apps.empty()) << apps.dump();
  ::close(fd);
}

}  // namespace
