// The exchange's CAPI parser and builder against libcapi20's capiutils as the oracle.
#include <gtest/gtest.h>

#include <capiutils.h>

#include <random>

#include "CapiCodec.h"

namespace sim {
namespace {

// Tests the exchange's parser and builder against the CAPI library in both directions: messages
// composed by the library must parse to the same values, and messages from Builder must be read
// back by the library. Compose turns the library's message structure into the plain bytes that
// Parse takes. The remaining tests feed in malformed and random messages and compare the command
// names with the library's.
Bytes Compose(_cmsg& m) {
  unsigned char buf[1024];
  capi_cmsg2message(&m, buf);
  // A message starts with its own total length, low byte first, so 0x2C 0x01 would mean 300 bytes.
  // Only that much of the buffer is copied.
  return Bytes(buf, buf + (buf[0] | (buf[1] << 8)));
}

TEST(CapiCodec, ReadsWhatCapiutilsComposes) {
  // The first byte of each array is its length, as the library expects; Struct returns the content
  // alone, hence the +1 in the comparisons below.
  unsigned char called[] = {4, 0x81, '5', '5', '5'};
  unsigned char calling[] = {5, 0x01, 0x80, '1', '0', '0'};
  unsigned char bc[] = {3, 0x80, 0x90, 0xA3};
  // The ten content bytes are three 16-bit protocol numbers (1, 1, 0), three empty configurations
  // of one byte each and the empty global configuration.
  unsigned char bprot[] = {10, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0};  // capiutils adds the global configuration
  _cmsg m;
  capi_cmsg_header(&m, 7, CAPI_CONNECT, CAPI_REQ, 42, 2);
  m.CIPValue = 16;
  m.CalledPartyNumber = called;
  m.CallingPartyNumber = calling;
  m.BC = bc;
  // CAPI_COMPOSE makes the library build the structure from the B fields set below; the default
  // setting would leave them out.
  m.BProtocol = CAPI_COMPOSE;
  m.B1protocol = 1;
  m.B2protocol = 1;
  m.B3protocol = 0;
  Bytes raw = Compose(m);
  Message out;
  ASSERT_EQ(Parse(raw, out), ParseError::kNone);
  EXPECT_EQ(out.Name(), "CONNECT_REQ");
  EXPECT_EQ(out.appl, 7);
  EXPECT_EQ(out.msgnum, 42);
  EXPECT_EQ(out.addr, 2u);
  EXPECT_EQ(out.Num("CIPValue"), 16u);
  EXPECT_EQ(out.Struct("CalledPartyNumber"), Bytes(called + 1, called + 5));
  EXPECT_EQ(out.Struct("CallingPartyNumber"), Bytes(calling + 1, calling + 6));
  EXPECT_EQ(out.Struct("BC"), Bytes(bc + 1, bc + 4));
  EXPECT_EQ(out.Struct("BProtocol"), Bytes(bprot + 1, bprot + 11));
}

TEST(CapiCodec, CapiutilsReadsWhatTheExchangeBuilds) {
  Bytes called{0x81, '1', '0', '0'};
  Bytes calling{0x21, 0x83, '0', '3', '0'};
  // The parameters carry no tags, so W and S calls must follow the order that CAPI defines for
  // CONNECT_IND. In the address 0x0201 the low byte is controller 1 and the next byte is PLCI 2.
  Bytes msg = Builder(3, kConnect, kInd, 9, 0x0201)
                  .W(16).S(called).S(calling).S({}).S({}).S({0x80, 0x90, 0xA3}).S({}).S({})
                  .S({0, 0, 0, 0}).Done();
  _cmsg m;
  capi_message2cmsg(&m, msg.data());
  EXPECT_EQ(m.Command, CAPI_CONNECT);
  EXPECT_EQ(m.Subcommand, CAPI_IND);
  EXPECT_EQ(m.Messagenumber, 9);
  EXPECT_EQ(m.adr.adrPLCI, 0x0201u);
  EXPECT_EQ(m.CIPValue, 16);
  ASSERT_NE(m.CalledPartyNumber, nullptr);
  // The library sets pointers into msg instead of copying, so msg has to stay alive while m is
  // read.
  EXPECT_EQ(Bytes(m.CalledPartyNumber + 1, m.CalledPartyNumber + 1 + m.CalledPartyNumber[0]), called);
  EXPECT_EQ(Bytes(m.CallingPartyNumber + 1, m.CallingPartyNumber + 1 + m.CallingPartyNumber[0]), calling);
  EXPECT_EQ(m.BC[0], 3);

  Bytes data = Builder(3, kDataB3, kInd, 10, 0x10201).D(0).W(160).W(5).W(0).Q(0).Done();
  // Header and address take 12 bytes, the parameters 4 + 2 + 2 + 2 + 8 = 18.
  EXPECT_EQ(data.size(), 30u);
  capi_message2cmsg(&m, data.data());
  EXPECT_EQ(m.DataLength, 160);
  EXPECT_EQ(m.DataHandle, 5);
  EXPECT_EQ(m.adr.adrNCCI, 0x10201u);
}

TEST(CapiCodec, ChecksEveryStructureAgainstTheLength) {
  struct Case {
    const char* name;
    Bytes msg;
    ParseError expected;
  };
  // 300 bytes do not fit a one-byte length, which forces the long form: 0xFF, a 16-bit length,
  // then the content.
  Bytes long_called(300, '7');
  Bytes long_form = Builder(1, kInfo, kReq, 1, 0x101).S(long_called).S({}).Done();
  Bytes past_end = long_form;
  // Offset 12 is the first byte after header and address and holds the 0xFF. The claimed 303 bytes
  // exceed the 301 that remain, namely 300 of content and the one-byte empty structure.
  past_end[12 + 1] = 0x2F;  // 16-bit length 303: beyond the end
  past_end[12 + 2] = 0x01;
  // The fields of LISTEN_REQ end at 26 bytes; the final W(0) adds two that the parser has to
  // tolerate.
  Bytes listen28 = Builder(1, kListen, kReq, 1, 1).D(0x25FF).D(1).D(0).S({}).S({}).W(0).Done();
  const std::vector<Case> cases = {
      {"long form structure", long_form, ParseError::kNone},
      {"long form past the end", past_end, ParseError::kBadStructure},
      {"LISTEN_REQ with two extra bytes", listen28, ParseError::kNone},
      {"unknown command", Builder(1, 0x77, kReq, 1, 1).Done(), ParseError::kUnknownCommand},
      {"parameters missing", Builder(1, kListen, kReq, 1, 1).W(0).Done(), ParseError::kTooShort},
      {"short structure", Builder(1, kFacility, kReq, 1, 1).W(1).Raw({9, 1, 2}).Done(), ParseError::kBadStructure},
      {"header only", Bytes{8, 0, 1, 0, 5, 0x80, 1, 0}, ParseError::kTooShort},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Message m;
    EXPECT_EQ(Parse(c.msg, m), c.expected);
  }
  Message m;
  ASSERT_EQ(Parse(long_form, m), ParseError::kNone);
  EXPECT_EQ(m.Struct("CalledPartyNumber").size(), 300u);
  EXPECT_EQ(long_form.size(), 12u + 303u + 1u);
}

TEST(CapiCodec, MessageTableCoversTheCommandsTheLibraryUses) {
  for (uint8_t cmd : {0x01, 0x02, 0x03, 0x04, 0x05, 0x08, 0x41, 0x80, 0x82, 0x83, 0x84, 0x86, 0x87, 0x88, 0xFF}) {
    bool any = false;
    for (uint8_t sub : {0x80, 0x81, 0x82, 0x83}) {
      any = any || KnownCommand(cmd, sub);
      if (!KnownCommand(cmd, sub)) continue;
      // Our names agree with capiutils' own.
      std::string theirs = capi_cmd2str(cmd, sub);
      // The library pads its names with blanks, so they are trimmed before comparing.
      EXPECT_EQ(CommandName(cmd, sub), theirs.substr(0, theirs.find_last_not_of(' ') + 1));
    }
    EXPECT_TRUE(any) << int(cmd);
  }
  EXPECT_FALSE(KnownCommand(0x03, 0x80));  // CONNECT_ACTIVE_REQ does not exist
}

TEST(CapiCodec, RandomBytesNeverReadPastTheMessage) {
  std::mt19937 rng(1234);
  std::vector<uint8_t> cmds = {0x01, 0x02, 0x03, 0x04, 0x05, 0x08, 0x41, 0x80, 0x82, 0x83, 0x84, 0x86, 0x87, 0x88, 0xFF};
  int parsed = 0;
  for (int i = 0; i < 20000; ++i) {
    size_t len = 8 + rng() % 60;
    Bytes b(len);
    for (auto& x : b) x = uint8_t(rng());
    // The length field is kept truthful and the command is picked from the known ones, so the
    // random part tests the parameters and is not turned away at the header. With at most 67 bytes
    // the low byte is enough.
    b[0] = uint8_t(len);
    b[1] = 0;
    b[4] = cmds[rng() % cmds.size()];
    b[5] = uint8_t(0x80 + rng() % 4);
    Message m;
    if (Parse(b, m) == ParseError::kNone) {
      ++parsed;
      for (auto& p : m.params) EXPECT_LE(p.bytes.size(), len);
    }
  }
  // Guards the loop itself: if no message parsed, the size check above would never have run.
  EXPECT_GT(parsed, 0);
}

}  // namespace
}  // namespace sim
