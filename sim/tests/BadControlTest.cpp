// Bad input on the exchange's control socket and from applications: each gets its error, the
// exchange keeps serving, and the call, its capture and the settings stay as they were.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "CapiFixture.h"

namespace simtest {
namespace {

// A control connection that sends bytes exactly as given (SimClient only sends valid JSON).
class RawControl {
 public:
  // A failed connection leaves fd_ at -1, the value that ok() and the destructor test, so a
  // descriptor is closed once at most.
  explicit RawControl(const std::string& path) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The address was zeroed and the copy stops one byte short, so the path is always terminated;
    // a longer one is cut.
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~RawControl() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return fd_ >= 0; }

  // Sends the line and reads the one-line reply; "" when none came within 10 s.
  std::string Exchange(const std::string& line) {
    std::string out = line + "\n";
    // send may accept only part of a long line, such as the requests with 200000 brackets, so the
    // rest is sent from where it stopped.
    for (size_t done = 0; done < out.size();) {
      // MSG_NOSIGNAL turns a connection closed by the exchange into an error return; otherwise
      // SIGPIPE would end the whole test program.
      ssize_t n = ::send(fd_, out.data() + done, out.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return "";
      done += size_t(n);
    }
    // Bytes left over from an earlier read are searched first, so a reply that has already arrived
    // is returned without polling.
    while (inbuf_.find('\n') == std::string::npos) {
      pollfd p{fd_, POLLIN, 0};
      // The ten seconds start anew for each chunk, so they bound a silence and not the whole
      // reply.
      if (::poll(&p, 1, 10000) <= 0) return "";
      char buf[4096];
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return "";
      inbuf_.append(buf, size_t(n));
    }
    size_t pos = inbuf_.find('\n');
    std::string reply = inbuf_.substr(0, pos);
    // Only the reply and its newline are removed; whatever follows belongs to the next call.
    inbuf_.erase(0, pos + 1);
    return reply;
  }

 private:
  int fd_ = -1;
  std::string inbuf_;
};

// Brackets are balanced, so depth is the only thing to object to: a depth of 2 puts "[[]]" between
// head and tail.
std::string Nested(const std::string& head, size_t depth, const std::string& tail) {
  return head + std::string(depth, '[') + std::string(depth, ']') + tail;
}

class BadControl : public CapiFixture {
 protected:
  // An answered call on controller 1 that has sent 320 bytes: what nothing may change.
  void SetUp() override {
    // The base starts the exchange and registers the application; everything below needs both.
    CapiFixture::SetUp();
    // Listening has to come before the offer, as an incoming call is indicated only to
    // applications that listen for it.
    Listen(1, 0, 0x1FFF03FF);
    call_ = sim().Offer({{"ctrl", 1}, {"called", "100"}, {"calling", "0301234"}});
    ASSERT_GT(call_, 0);
    _cmsg ind = Expect(CAPI_CONNECT, CAPI_IND);
    _cmsg r;
    // The response repeats the indication's message number and PLCI, which is how CAPI pairs the
    // two.
    capi_cmsg_header(&r, uint16_t(capi_.appl()), CAPI_CONNECT, CAPI_RESP, ind.Messagenumber, ind.adr.adrPLCI);
    // A Reject of 0 accepts the call; other values would ignore or refuse it.
    r.Reject = 0;
    ASSERT_EQ(capi_.Put(r), 0u);
    Resp(Expect(CAPI_CONNECT_ACTIVE, CAPI_IND));
    _cmsg b3 = Expect(CAPI_CONNECT_B3, CAPI_IND);
    // From here on the address is the NCCI, the logical connection within the call, because B3
    // messages and data belong to it.
    capi_cmsg_header(&r, uint16_t(capi_.appl()), CAPI_CONNECT_B3, CAPI_RESP, b3.Messagenumber, b3.adr.adrNCCI);
    r.Reject = 0;
    ASSERT_EQ(capi_.Put(r), 0u);
    Resp(Expect(CAPI_CONNECT_B3_ACTIVE, CAPI_IND));
    ncci_ = b3.adr.adrNCCI;
    ASSERT_EQ(capi_.PutData(ncci_, 0, std::vector<uint8_t>(320, 0x55)), 0u);
    // Waiting for the confirmation ensures that the exchange has dealt with the block before a
    // test body starts, so the 320 bytes can be relied on.
    Expect(CAPI_DATA_B3, CAPI_CONF);
  }

  // The call is still up, its capture whole, and a play comes in blocks of the default size.
  void ExpectCallUnchanged() {
    // A reply without "bytes" reads as 0 and fails, so an error reply cannot pass for an intact
    // capture.
    json c = sim().Request({{"cmd", "captured"}, {"call", call_}});
    EXPECT_EQ(c.value("bytes", 0), 320) << c.dump();
    json info = sim().Request({{"cmd", "call"}, {"call", call_}});
    EXPECT_EQ(info.value("b3", -1), 2) << info.dump();  // active
    // 20 ms of silence is 160 bytes and so fills exactly one default block. A different DataLength
    // would show that a refused "set" had changed the block size, and data left queued by a
    // refused "play" could arrive in its place.
    ASSERT_TRUE(sim().Play(call_, {{"kind", "silence"}, {"ms", 20}}));
    _cmsg d = Expect(CAPI_DATA_B3, CAPI_IND);
    EXPECT_EQ(d.DataLength, 160);
    _cmsg dr;
    capi_cmsg_header(&dr, uint16_t(capi_.appl()), CAPI_DATA_B3, CAPI_RESP, d.Messagenumber, d.adr.adrNCCI);
    // The handle names the data block being acknowledged, so it must be copied from the
    // indication; the header call does not set it.
    dr.DataHandle = d.DataHandle;
    ASSERT_EQ(capi_.Put(dr), 0u);
  }

  // Stays -1 until SetUp has offered the call; the request lines and later checks use the id.
  int call_ = -1;
  uint32_t ncci_ = 0;
};

// All bad lines go over one connection, with a ping after each, so a request that broke the
// connection or left an extra reply behind is noticed at once and under its own name.
TEST_F(BadControl, EachBadRequestIsAnsweredWithItsErrorAndChangesNothing) {
  std::string dir = ex_.Directory();
  std::string fifo = dir + "/fifo", big = dir + "/big.wav";
  // Opening a FIFO for reading blocks until a writer comes, so the exchange has to refuse it by
  // file type without opening it.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::ofstream(big).close();
  // One byte more than 64 MiB, to land just beyond the bound.
  std::filesystem::resize_file(big, (64u << 20) + 1);  // sparse: costs no disk
  std::string call = std::to_string(call_);
  struct Case {
    const char* what;
    std::string line;
    const char* error;  // part of the reply's error text
  };
  // The error column holds only a fragment, so the wording may change as long as the field or
  // reason is still named. Some sizes are chosen to add up: 31536000000 ms is 365 days, and 2000
  // digits of 10000 ms each make about five and a half hours. The "set" with a bad block size also
  // carries a valid pacing.
  const Case cases[] = {
      {"byte that is not UTF-8 in a string", "{\"cmd\":\"ping\",\"x\":\"\xff\xfe\"}", "UTF-8"},
      {"bytes that are not JSON", "\xff\x80\xc3", "parse error"},
      {"wait nested 100000 deep", Nested("{\"cmd\":\"wait\",\"type\":", 100000, "}"), "nested deeper"},
      {"route nested 100000 deep", Nested("{\"cmd\":\"route\",\"steps\":", 100000, "}"), "nested deeper"},
      {"set with one bad value", "{\"cmd\":\"set\",\"pacing\":\"realtime\",\"block_size\":0}", "block_size"},
      {"set with a huge number", "{\"cmd\":\"set\",\"not_ready\":1e300}", "not a number"},
      {"quiet time over a minute", "{\"cmd\":\"set\",\"quiet_ms\":60001}", "quiet_ms"},
      {"play of a device", "{\"cmd\":\"play\",\"call\":" + call + ",\"kind\":\"file\",\"path\":\"/dev/zero\"}",
       "not a regular file"},
      {"play of a FIFO", "{\"cmd\":\"play\",\"call\":" + call + ",\"kind\":\"wave\",\"path\":\"" + fifo + "\"}",
       "not a regular file"},
      {"play of a folder", "{\"cmd\":\"play\",\"call\":" + call + ",\"kind\":\"file\",\"path\":\"" + dir + "\"}",
       "not a regular file"},
      {"play of a file beyond the bound", "{\"cmd\":\"play\",\"call\":" + call + ",\"kind\":\"wave\",\"path\":\"" + big + "\"}",
       "larger than"},
      {"silence of a year", "{\"cmd\":\"play\",\"call\":" + call + ",\"kind\":\"silence\",\"ms\":31536000000}", "\"ms\""},
      {"negative duration", "{\"cmd\":\"play\",\"call\":" + call + ",\"kind\":\"sine\",\"ms\":-5}", "\"ms\""},
      {"digits for hours", "{\"cmd\":\"play\",\"call\":" + call + ",\"kind\":\"dtmf\",\"digits\":\"" +
       std::string(2000, '1') + "\",\"on_ms\":10000}", "longer than"},
      {"wait with a negative timeout", "{\"cmd\":\"wait\",\"type\":\"x\",\"timeout_ms\":-1}", "timeout_ms"},
      {"hangup with an impossible cause", "{\"cmd\":\"hangup\",\"call\":" + call + ",\"cause\":1e300}", "\"cause\""},
      {"call id that is not a number", "{\"cmd\":\"hangup\",\"call\":\"x\"}", "\"call\""},
      {"hex that is not hex", "{\"cmd\":\"play\",\"call\":" + call + ",\"kind\":\"line\",\"hex\":\"zz\"}", "not hex"},
      {"capture into a folder", "{\"cmd\":\"captured\",\"call\":" + call + ",\"raw_path\":\"" + dir + "\"}", "cannot write"},
  };
  RawControl raw(ex_.ControlSocket());
  ASSERT_TRUE(raw.ok());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string line = raw.Exchange(c.line);
    json reply = json::parse(line, nullptr, false);
    // This has to stop the test, because reading a field from a discarded value would throw.
    ASSERT_FALSE(reply.is_discarded()) << "reply is not JSON: " << line.substr(0, 200);
    // The default is true, so a reply that lacks "ok" fails as well.
    EXPECT_EQ(reply.value("ok", true), false);
    EXPECT_NE(reply.value("error", "").find(c.error), std::string::npos) << reply.dump().substr(0, 300);
    // The same connection is served on.
    EXPECT_EQ(raw.Exchange("{\"cmd\":\"ping\"}"), "{\"ok\":true}");
  }
  ExpectCallUnchanged();
  // The FIFO was never opened for reading: a writer finds no reader.
  int w = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
  // O_NONBLOCK makes the open fail at once when no reader exists; without it the test itself would
  // hang here.
  EXPECT_EQ(w, -1);
  if (w >= 0) ::close(w);
}

TEST_F(BadControl, BytesThatAreNotUtf8InANumberReachClientsAsLatin1Characters) {
  // The application places a call to a number with bytes that are not UTF-8.
  _cmsg m;
  capi_cmsg_header(&m, uint16_t(capi_.appl()), CAPI_CONNECT, CAPI_REQ, capi_.NextNumber(), 1);
  m.CIPValue = 16;
  // The leading 5 is the structure's length. 0x81 is the type and plan octet, which does not
  // appear in the reported number, and the other four bytes are the digits.
  std::vector<uint8_t> called = {5, 0x81, '1', 0xE4, 0xFF, '9'};
  // The message holds only a pointer, so the vector has to outlive the Put.
  m.CalledPartyNumber = called.data();
  ASSERT_EQ(capi_.Put(m), 0u);
  Expect(CAPI_CONNECT, CAPI_CONF);
  auto ev = sim().WaitFor("outgoing");
  ASSERT_TRUE(ev.has_value()) << sim().LastReply().dump();
  // Each stray byte becomes the character with the same code, 0xE4 to U+00E4 and 0xFF to U+00FF,
  // so no byte is lost and the reply stays valid JSON.
  EXPECT_EQ((*ev)["called"], "1\u00e4\u00ff9");
  json events = sim().Request({{"cmd", "events"}, {"type", "outgoing"}});
  ASSERT_EQ(events.value("ok", false), true) << events.dump();
  EXPECT_EQ(events["events"][0]["called"], "1\u00e4\u00ff9");
  // The log is asked for too, since it covers the message that carried these bytes and its reply
  // must also be valid.
  EXPECT_EQ(sim().Request({{"cmd", "log"}, {"only", "CONNECT_REQ"}}).value("ok", false), true);
  ExpectCallUnchanged();
}

// The exchange runs with umask 0, so whatever it creates would otherwise be world-writable.
class CaptureMode : public BadControl {
 protected:
  void SetUp() override {
    // A child process inherits the umask, so it has to be 0 while the base SetUp starts the
    // exchange. It is put back afterwards for the rest of the test program.
    mode_t old = ::umask(0);
    BadControl::SetUp();
    ::umask(old);
  }
};

TEST_F(CaptureMode, CapturesAreOnlyReadableByTheOwnerWhateverTheUmask) {
  std::string wav = ex_.Directory() + "/c.wav", raw = ex_.Directory() + "/c.raw";
  std::ofstream(raw) << "old";
  // The mode given when a file is created has no effect on one that exists, so this file shows
  // whether its permissions are tightened as well; the WAV file covers the new case.
  ASSERT_EQ(::chmod(raw.c_str(), 0666), 0);
  json r = sim().Request({{"cmd", "captured"}, {"call", call_}, {"path", wav}, {"raw_path", raw}});
  ASSERT_EQ(r.value("ok", false), true) << r.dump();
  for (const auto& p : {wav, raw}) {
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permissions with the set-id and sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0600u) << p;
  }
  // One byte per sample, and exactly 320: had the capture been appended to "old", the size would
  // be 323.
  EXPECT_EQ(std::filesystem::file_size(raw), 320u);
  // A 44-byte header, then 320 samples widened to 16 bits, which makes 640 bytes.
  EXPECT_EQ(std::filesystem::file_size(wav), 44u + 640u);
}

}  // namespace
}  // namespace simtest
