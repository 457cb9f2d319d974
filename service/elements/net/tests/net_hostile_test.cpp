// Servers that never stop talking: an endless multi-line SMTP reply, an endless POP3 message,
// an endless FTP listing and endless downloads over HTTP and FTP. The service's memory and disk
// stay bounded, the element fails with its error text, the protocol log stops growing, a
// download's target stays as it was, and the next call works. A caller's hang-up ends a
// transfer that stops on disconnect, and the end of the call ends every transfer.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include "net_fixture.h"

namespace tavrix::service::nettest {
namespace {

// Peak resident memory since the last reset, in kB.
long PeakRssKb() {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}
void ResetPeakRss() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Sends chunk again and again until the client goes.
void Blast(int fd, const std::string& chunk) {
    while (::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL) > 0) {
    }
}

std::string Lines(const std::string& line, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += line + "\r\n";
    return s;
}

constexpr long kBoundKb = 96 * 1024;  // what one hostile server may cost the service

class HostileTest : public NetTest {
protected:
    void SetUp() override {
        NetTest::SetUp();
        ResetPeakRss();
        baseKb_ = PeakRssKb();
    }
    // The peak since SetUp stayed within the bound.
    ::testing::AssertionResult MemoryBounded() {
        const long grown = PeakRssKb() - baseKb_;
        if (grown < kBoundKb) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "resident memory grew by " << grown << " kB";
    }
    long baseKb_ = 0;
};

TEST_F(HostileTest, AnEndlessSmtpReplyEndsTheConnection) {
    ServiceConfig().Ip.logsmtp = true;
    std::atomic<int> connections{0};
    ScriptedPeer peer([&](ScriptedPeer::Conn& c, ScriptedPeer&) {
        if (connections++ == 0) return Blast(c.fd, Lines("220-" + std::string(200, 'w'), 64));
        c.Send("220 ready");
        std::string l;
        while (c.ReadLine(l)) c.Send(l.rfind("QUIT", 0) == 0 ? "221 bye" : "250 ok");
    });
    auto logOn = [&]() -> tSMTPElement& {
        return Add<tSMTPElement>({{"action", "0"}, {"mailserver", Q("127.0.0.1")},
                                  {"portnr", std::to_string(peer.port)}, {"timeout", "0"}});
    };
    Run(logOn());
    EXPECT_EQ(Error(), "errMiscSocket") << Reason();
    EXPECT_TRUE(Contains(Reason(), "Die Antwort des Servers ist zu lang")) << Reason();
    EXPECT_TRUE(MemoryBounded());
    EXPECT_LT(fs::file_size(dir_.path() / "commisc" / "smtp_00030001.log"), 2u * MaxReply);
    Run(logOn());
    EXPECT_TRUE(Ended("smpt/msg/connect/thread/noout")) << Reason();
}

// A POP3 server whose first hostile connections answer RETR with an endless message.
class Pop3Peer {
public:
    explicit Pop3Peer(int hostile)
        : peer_([this, hostile](ScriptedPeer::Conn& c, ScriptedPeer&) {
              const bool endless = connections_++ < hostile;
              c.Send("+OK ready");
              std::string l;
              while (c.ReadLine(l)) {
                  if (l.rfind("RETR", 0) != 0) {
                      c.Send("+OK");
                      continue;
                  }
                  c.Send("+OK message follows");
                  if (endless) return Blast(c.fd, Lines(std::string(998, 'm'), 64));
                  c.Send("Subject: small\r\n\r\nhello\r\n.");
              }
          }) {}
    int Port() const { return peer_.port; }

private:
    std::atomic<int> connections_{0};
    ScriptedPeer peer_;
};

class HostilePop3Test : public HostileTest {
protected:
    tPOP3Element& LogOn(const Pop3Peer& peer) {
        return Add<tPOP3Element>({{"action", "0"}, {"connectserver", Q("127.0.0.1")},
                                  {"connectport", std::to_string(peer.Port())}});
    }
    tPOP3Element& Fetch() {
        return Add<tPOP3Element>({{"action", "4"}, {"bodyindex", "1"}, {"bodyfile", Q(File("body.txt"))}});
    }
};

TEST_F(HostilePop3Test, AnEndlessMessageFailsTheFetchWithinItsCap) {
    Setting("pop3maxmessage", std::to_string(4 << 20));
    Pop3Peer peer(1);
    Run(LogOn(peer));
    ASSERT_TRUE(Ended("pop3/msg/connect/thread/noout")) << Reason();
    Run(Fetch());
    EXPECT_EQ(Error(), "errMiscSocket") << Reason();
    EXPECT_EQ(Reason(), "error/<715>Die Nachricht ist gr\xF6\xDF" "er als 4194304 Bytes");
    EXPECT_TRUE(MemoryBounded());
    EXPECT_FALSE(Client(tNetProtocol::Pop3)->Connected());
    // The next log-on fetches normally.
    Run(LogOn(peer));
    ASSERT_TRUE(Ended("pop3/msg/connect/thread/noout")) << Reason();
    Run(Fetch());
    EXPECT_TRUE(Ended("pop3/msg/body/thread/noout")) << Reason();
    EXPECT_EQ(ReadAll(File("body.txt")), "hello\r\n");
}

TEST_F(HostilePop3Test, TheProtocolLogStopsAtItsShareOfOneConnection) {
    ServiceConfig().Ip.logpop3 = true;
    Setting("pop3maxmessage", std::to_string(24 << 20));  // more than the log takes
    Pop3Peer peer(1);
    Run(LogOn(peer));
    // 24 MB received and 16 MB logged: minutes, not seconds, under a sanitizer on a busy machine.
    Run(Fetch(), 150s);
    EXPECT_TRUE(Contains(Reason(), "Die Nachricht ist gr\xF6\xDF" "er als 25165824 Bytes")) << Reason();
    const fs::path file = dir_.path() / "commisc" / "pop3_00030001.log";
    const std::string log = ReadAll(file);
    EXPECT_LT(log.size(), MaxLogPerConnection + 4096);
    EXPECT_TRUE(Contains(log, "the log of this connection stops here")) << log.substr(log.size() - 300);
    // A new connection logs again.
    Run(LogOn(peer));
    Run(Fetch());
    EXPECT_TRUE(Ended("pop3/msg/body/thread/noout")) << Reason();
    EXPECT_TRUE(Contains(ReadAll(file), "Recv: hello"));
}

// A message just under its cap is fetched through files: what the line holds on the way stays
// a small part of the message (it held the message, GMime's copy and each part's bytes twice).
TEST_F(HostilePop3Test, AMessageAtItsCapIsFetchedWithoutHoldingIt) {
    constexpr size_t kAttachment = 24 << 20;
    Setting("pop3maxmessage", std::to_string(40 << 20));
    std::string base64;
    {
        const std::string line(76, 'Q');  // "QQQQ" decodes to the bytes 41 04 10
        for (size_t have = 0; have < kAttachment; have += 57) base64 += line + "\r\n";
    }
    const std::string message =
        "Subject: big\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
        "--b\r\nContent-Type: text/plain; charset=iso-8859-1\r\n\r\nGr\xFC\xDF" "e\r\n"
        "--b\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; filename=\"a.bin\"\r\n"
        "Content-Transfer-Encoding: base64\r\n\r\n" + base64 + "--b--\r\n";
    base64.clear();
    base64.shrink_to_fit();
    ScriptedPeer peer([&](ScriptedPeer::Conn& c, ScriptedPeer&) {
        c.Send("+OK ready");
        std::string l;
        while (c.ReadLine(l)) {
            if (l.rfind("RETR", 0) != 0) {
                c.Send("+OK");
                continue;
            }
            c.Send("+OK message follows");
            [[maybe_unused]] const ssize_t n = ::send(c.fd, message.data(), message.size(), MSG_NOSIGNAL);
            c.Send(".");
        }
    });
    fs::create_directories(File("in"));
    ResetPeakRss();
    baseKb_ = PeakRssKb();
    Run(Add<tPOP3Element>({{"action", "0"}, {"connectserver", Q("127.0.0.1")}, {"connectport", std::to_string(peer.port)}}));
    ASSERT_TRUE(Ended("pop3/msg/connect/thread/noout")) << Reason();
    Run(Add<tPOP3Element>({{"action", "4"}, {"bodyindex", "1"}, {"bodyfile", Q(File("body.txt"))},
                           {"attachpath", Q(File("in"))}, {"bodyattachvar", "FILES!"}}),
        150s);
    ASSERT_TRUE(Ended("pop3/msg/body/thread/noout")) << Reason();
    const long grown = PeakRssKb() - baseKb_;
    // AddressSanitizer keeps freed blocks in quarantine, so resident memory says nothing there.
#if defined(__SANITIZE_ADDRESS__)
    constexpr bool kResidentMemoryMeansSomething = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    constexpr bool kResidentMemoryMeansSomething = false;
#else
    constexpr bool kResidentMemoryMeansSomething = true;
#endif
#else
    constexpr bool kResidentMemoryMeansSomething = true;
#endif
    if (kResidentMemoryMeansSomething) {
        EXPECT_LT(grown, 12 * 1024) << "resident memory grew by " << grown << " kB for a " << message.size() / 1024
                                    << " kB message";
    }
    EXPECT_EQ(ReadAll(File("body.txt")), "Gr\xFC\xDF" "e\r\n");
    const std::string attachment = ReadAll(File("in/a.bin"));
    EXPECT_EQ(attachment.size(), (kAttachment + 56) / 57 * 57);
    EXPECT_EQ(attachment.substr(0, 6), "\x41\x04\x10\x41\x04\x10");
}

// A scripted FTP server whose listings and files come from listing(n, data socket) for the n-th
// transfer.
class FtpPeer {
public:
    explicit FtpPeer(std::function<void(int, int, ScriptedPeer&)> listing)
        : listing_(std::move(listing)), peer_([this](ScriptedPeer::Conn& c, ScriptedPeer& p) { Serve(c, p); }) {}
    int Port() const { return peer_.port; }
    ScriptedPeer& Peer() { return peer_; }

private:
    void Serve(ScriptedPeer::Conn& c, ScriptedPeer& p) {
        c.Send("220 ready");
        int listener = -1;
        std::string l;
        while (c.ReadLine(l)) {
            if (l.rfind("USER", 0) == 0) c.Send("331 password");
            else if (l.rfind("PASS", 0) == 0) c.Send("230 in");
            else if (l.rfind("PASV", 0) == 0) {
                if (listener >= 0) ::close(listener);
                listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                sockaddr_in a{};
                a.sin_family = AF_INET;
                a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                socklen_t len = sizeof a;
                ::bind(listener, reinterpret_cast<sockaddr*>(&a), len);
                ::listen(listener, 1);
                ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
                const int port = ntohs(a.sin_port);
                c.Send("227 Entering Passive Mode (127,0,0,1," + std::to_string(port / 256) + "," +
                       std::to_string(port % 256) + ")");
            } else if (l.rfind("NLST", 0) == 0 || l.rfind("LIST", 0) == 0 || l.rfind("RETR", 0) == 0) {
                c.Send("150 here it comes");
                const int d = ::accept(listener, nullptr, nullptr);
                listing_(listings_++, d, p);
                ::close(d);
                c.Send("226 done");
            } else {
                c.Send("200 ok");
            }
        }
        if (listener >= 0) ::close(listener);
    }
    std::function<void(int, int, ScriptedPeer&)> listing_;
    std::atomic<int> listings_{0};
    ScriptedPeer peer_;
};

TEST_F(HostileTest, AnEndlessFtpListingIsCutAtItsCapAndTheFileKeepsWhatArrived) {
    Setting("ftpmaxlisting", "1000000");
    const std::string entry = "file-0123456789.txt";
    FtpPeer ftp([&](int n, int d, ScriptedPeer& p) {
        if (n == 0) return Blast(d, Lines(entry, 1000));
        const std::string some = "x.txt\r\ny.txt\r\n";
        ::send(d, some.data(), some.size(), MSG_NOSIGNAL);
        if (n == 1) {
            // Then silence until the client gives up.
            p.Mark("stalled");
            char c;
            while (::recv(d, &c, 1, 0) > 0) {
            }
        }
    });
    auto logOn = [&]() -> tFTPElement& {
        return Add<tFTPElement>({{"action", "0"}, {"hostname", Q("127.0.0.1")}, {"portnum", std::to_string(ftp.Port())},
                                 {"username", Q("u")}, {"password", Q("p")}},
                                {"passive"});
    };
    const std::string target = File("names.txt");
    auto listing = [&](const std::string& timeout) -> tFTPElement& {
        return Add<tFTPElement>({{"action", "6"}, {"getdirfile", Q(target)}, {"getdirtimeout", timeout}});
    };
    std::ofstream(target) << "an older listing";
    Run(logOn());
    ASSERT_TRUE(Ended("ftp/msg/connect/thread/noout")) << Reason();
    Run(listing("0"));
    EXPECT_EQ(Error(), "errMiscSocket") << Reason();
    EXPECT_TRUE(Contains(Reason(), "error/<623>Die Verzeichnisliste ist gr\xF6\xDF" "er als 1000000 Bytes")) << Reason();
    EXPECT_TRUE(MemoryBounded());
    const std::string got = ReadAll(target);
    // The first million bytes, the cut last line ended as every line is.
    const std::string arrived = Lines(entry, 1000000 / static_cast<int>(entry.size() + 2) + 1).substr(0, 1000000) + "\r\n";
    EXPECT_EQ(got.size(), arrived.size());
    EXPECT_TRUE(got == arrived) << got.substr(got.size() - 100);
    EXPECT_FALSE(Client(tNetProtocol::Ftp)->Connected());

    // A listing that stalls times out and keeps what it received.
    Run(logOn());
    ASSERT_TRUE(Ended("ftp/msg/connect/thread/noout")) << Reason();
    Begin(listing("2"));
    ASSERT_TRUE(ftp.Peer().WaitFor("stalled"));
    Tick();
    Tick();
    ASSERT_TRUE(Complete());
    EXPECT_EQ(Reason(), "error/<624>");
    EXPECT_EQ(ReadAll(target), "x.txt\r\ny.txt\r\n");

    Run(logOn());
    ASSERT_TRUE(Ended("ftp/msg/connect/thread/noout")) << Reason();
    std::ofstream(target) << "old";
    Run(listing("0"));
    EXPECT_TRUE(Ended("ftp/msg/getdir/thread/noout")) << Reason();
    EXPECT_EQ(ReadAll(target), "x.txt\r\ny.txt\r\n");
}


// A listing line longer than any block (no line feed for megabytes) arrives whole; it is
// searched for its end once, not again after every block.
TEST_F(HostileTest, ALongListingLineWithoutLineFeedsArrivesWhole) {
    const std::string longLine(24 << 20, 'x');
    FtpPeer ftp([&](int, int d, ScriptedPeer&) {
        const std::string all = longLine + "\r\nend.txt\r\n";
        for (size_t at = 0; at < all.size();) {
            const ssize_t n = ::send(d, all.data() + at, std::min<size_t>(16384, all.size() - at), MSG_NOSIGNAL);
            if (n <= 0) return;
            at += static_cast<size_t>(n);
        }
    });
    Run(Add<tFTPElement>({{"action", "0"}, {"hostname", Q("127.0.0.1")}, {"portnum", std::to_string(ftp.Port())},
                          {"username", Q("u")}, {"password", Q("p")}},
                         {"passive"}));
    ASSERT_TRUE(Ended("ftp/msg/connect/thread/noout")) << Reason();
    const std::string target = File("long.txt");
    Run(Add<tFTPElement>({{"action", "6"}, {"getdirfile", Q(target)}}));
    EXPECT_TRUE(Ended("ftp/msg/getdir/thread/noout")) << Reason();
    const std::string got = ReadAll(target);
    EXPECT_EQ(got.size(), longLine.size() + 11);
    EXPECT_TRUE(got == longLine + "\r\nend.txt\r\n");
}

// The names a folder holds: a download leaves no file of its own behind.
std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Reads a request's head.
void RequestHead(ScriptedPeer::Conn& c) {
    std::string l;
    while (c.ReadLine(l) && !l.empty()) {
    }
}

// Sends a first chunk, then nothing until the client closes the connection.
void Stall(int fd, ScriptedPeer& p, const char* mark) {
    const std::string some(4096, 's');
    ::send(fd, some.data(), some.size(), MSG_NOSIGNAL);
    p.Mark(mark);
    char c;
    while (::recv(fd, &c, 1, 0) > 0) {
    }
}

class DownloadTest : public HostileTest {
protected:
    void SetUp() override {
        HostileTest::SetUp();
        folder_ = dir_.path() / "dl";
        fs::create_directories(folder_);
        target_file = (folder_ / "page.bin").string();
        std::ofstream(target_file) << "old";
    }
    // The target as it was and nothing beside it.
    ::testing::AssertionResult Untouched() {
        const std::vector<std::string> names = Names(folder_);
        if (names != std::vector<std::string>{"page.bin"})
            return ::testing::AssertionFailure() << names.size() << " files, the last " << names.back();
        if (ReadAll(target_file) != "old") return ::testing::AssertionFailure() << "the target changed";
        return ::testing::AssertionSuccess();
    }
    tHTTPElement& HttpGet(int port, const std::vector<std::string>& flags = {}) {
        return Add<tHTTPElement>({{"action", "4"}, {"httpgetserver", Q("http://127.0.0.1/x")},
                                  {"httpgetport", std::to_string(port)}, {"httpgetfile", Q(target_file)}},
                                 flags);
    }
    tFTPElement& FtpLogOn(int port) {
        return Add<tFTPElement>({{"action", "0"}, {"hostname", Q("127.0.0.1")}, {"portnum", std::to_string(port)},
                                 {"username", Q("u")}, {"password", Q("p")}},
                                {"passive"});
    }
    tFTPElement& FtpGet(const std::vector<std::string>& flags = {}) {
        return Add<tFTPElement>({{"action", "3"}, {"getsource", Q("big.bin")}, {"getdest", Q(target_file)}}, flags);
    }
    fs::path folder_;
    std::string target_file;
};

TEST_F(DownloadTest, AnEndlessHttpBodyFailsAtTheCapAndLeavesTheTargetAsItWas) {
    Setting("httpmaxdownload", "1000000");
    std::atomic<int> requests{0};
    ScriptedPeer peer([&](ScriptedPeer::Conn& c, ScriptedPeer&) {
        RequestHead(c);
        // Every second answer announces its length, the others send until the client goes.
        const bool announced = requests++ % 2 == 1;
        c.Send(std::string("HTTP/1.1 200 OK\r\n") + (announced ? "Content-Length: 5000000\r\n" : "") +
               "Connection: close\r\n");
        Blast(c.fd, std::string(16384, 'h'));
    });
    for (int i = 0; i < 2; ++i) {
        Run(HttpGet(peer.port));
        EXPECT_EQ(Error(), "errMiscSocket") << Reason();
        EXPECT_EQ(Reason(), "error/<523>Die Antwort ist gr\xF6\xDF" "er als 1000000 Bytes");
        EXPECT_TRUE(Untouched());
    }
    // The answer to a POST is bounded alike.
    const std::string source = File("up.txt");
    std::ofstream(source) << "form";
    Run(Add<tHTTPElement>({{"action", "5"}, {"httpputserver", Q("http://127.0.0.1/x")},
                           {"httpputport", std::to_string(peer.port)}, {"httpputfile", Q(source)},
                           {"httpputfile2", Q(target_file)}}));
    EXPECT_EQ(Reason(), "error/<907>Die Antwort ist gr\xF6\xDF" "er als 1000000 Bytes");
    EXPECT_TRUE(Untouched());
    EXPECT_TRUE(MemoryBounded());
}

// A header beyond what an answer may have fails with the cap's own text, whether one line is too
// long (libcurl refuses it itself) or too many lines come.
TEST_F(DownloadTest, AnOversizedHttpHeaderFailsWithItsCap) {
    std::atomic<int> requests{0};
    ScriptedPeer peer([&](ScriptedPeer::Conn& c, ScriptedPeer&) {
        RequestHead(c);
        c.Send("HTTP/1.1 200 OK");
        if (requests++ % 2 == 0) c.Send("X-Long: " + std::string(200 * 1024, 'x'));
        else
            for (int i = 0; i < 4000; ++i) c.Send("X-Line-" + std::to_string(i) + ": " + std::string(60, 'y'));
        c.Send("Content-Length: 2\r\n\r\nok");
        c.Silent();
    });
    for (int i = 0; i < 2; ++i) {
        Run(HttpGet(peer.port));
        EXPECT_EQ(Error(), "errMiscSocket") << Reason();
        EXPECT_EQ(Reason(), "error/<523>Der Kopf der Antwort ist gr\xF6\xDF" "er als 102400 Bytes") << i;
        EXPECT_TRUE(Untouched());
    }
    EXPECT_TRUE(MemoryBounded());
}

TEST_F(DownloadTest, AnEndlessFtpFileFailsAtTheCapAndLeavesTheTargetAsItWas) {
    Setting("ftpmaxdownload", "1000000");
    FtpPeer ftp([&](int, int d, ScriptedPeer&) { Blast(d, std::string(16384, 'f')); });
    Run(FtpLogOn(ftp.Port()));
    ASSERT_TRUE(Ended("ftp/msg/connect/thread/noout")) << Reason();
    Run(FtpGet());
    EXPECT_EQ(Error(), "errMiscSocket") << Reason();
    EXPECT_TRUE(Contains(Reason(), ">Die Datei ist gr\xF6\xDF" "er als 1000000 Bytes")) << Reason();
    EXPECT_TRUE(Untouched());
    EXPECT_FALSE(Client(tNetProtocol::Ftp)->Connected());
    EXPECT_TRUE(MemoryBounded());
}

// The caller hangs up while the transfer waits for a server that never ends it.
void HangUp(testing::TestLine& line) {
    runtime::ScriptStateLock lock;
    line.HandleEvent(2);
}

TEST_F(DownloadTest, TheCallersHangUpEndsAnHttpTransferThatStopsOnDisconnect) {
    ScriptedPeer peer([&](ScriptedPeer::Conn& c, ScriptedPeer& p) {
        RequestHead(c);
        c.Send("HTTP/1.1 200 OK\r\nConnection: close\r\n");
        Stall(c.fd, p, "stalled");
    });
    Begin(HttpGet(peer.port, {"stop_on_disconnect"}));
    ASSERT_TRUE(peer.WaitFor("stalled"));
    HangUp(*line_);
    ASSERT_TRUE(Complete());
    EXPECT_TRUE(peer.WaitFor("closed"));
    EXPECT_TRUE(Untouched());
}

TEST_F(DownloadTest, TheCallersHangUpEndsAnFtpTransferThatStopsOnDisconnect) {
    FtpPeer ftp([&](int, int d, ScriptedPeer& p) {
        Stall(d, p, "stalled");
        p.Mark("data closed");
    });
    Run(FtpLogOn(ftp.Port()));
    ASSERT_TRUE(Ended("ftp/msg/connect/thread/noout")) << Reason();
    Begin(FtpGet({"stop_on_disconnect"}));
    ASSERT_TRUE(ftp.Peer().WaitFor("stalled"));
    HangUp(*line_);
    ASSERT_TRUE(Complete());
    EXPECT_TRUE(ftp.Peer().WaitFor("data closed"));
    EXPECT_TRUE(Untouched());
}

// The end of the call closes the data connection a worker reads, whatever the element's mark.
TEST_F(DownloadTest, TheEndOfTheCallEndsAnFtpTransfer) {
    FtpPeer ftp([&](int, int d, ScriptedPeer& p) {
        Stall(d, p, "stalled");
        p.Mark("data closed");
    });
    Run(FtpLogOn(ftp.Port()));
    ASSERT_TRUE(Ended("ftp/msg/connect/thread/noout")) << Reason();
    Begin(FtpGet());
    ASSERT_TRUE(ftp.Peer().WaitFor("stalled"));
    const std::shared_ptr<tNetRun> run = NetState(*line_).Run;
    ASSERT_TRUE(run);
    {
        runtime::ScriptStateLock lock;
        EndLineRuns(*line_);
    }
    EXPECT_TRUE(ftp.Peer().WaitFor("data closed"));
    // The stale worker posts nothing: its end is its run's.
    for (int i = 0; i < 2000; ++i) {
        {
            std::lock_guard lock(run->Lock);
            if (run->Done) break;
        }
        std::this_thread::sleep_for(10ms);
    }
    std::lock_guard lock(run->Lock);
    EXPECT_TRUE(run->Done);
    EXPECT_TRUE(Untouched());
}

}  // namespace
}  // namespace tavrix::service::nettest
