// The HTTP and FTP elements end to end: a project in the designer's form, started by a call from
// the simulated exchange through the real telephony library, against an HTTP server and an FTP
// server started by this program on loopback, and pings of the loopback address.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <iostream>

#include "elements_e2e_fixture.h"
#include "net_fixture.h"
#include "txElementsHttpPing.h"

namespace tavrix::service::test {
namespace {

// A quoted project-file value: backslashes and apostrophes escaped.
std::string Quoted(const std::string& v) {
    std::string out = "'";
    for (char c : v) {
        if (c == '\\' || c == '\'') out += '\\';
        out += c;
    }
    return out + "'";
}

std::string Str(const std::string& v) { return Quoted("\"" + v + "\""); }

std::string Block(int n, const char* type, const std::string& name, const std::vector<std::string>& lines) {
    std::string b = "element " + std::to_string(n) + " of " + type + "\r\n  name='" + name + "'\r\n  goto " +
                    std::to_string(n + 1) + "\r\n  stop_on_disconnect\r\n";
    for (const std::string& l : lines) b += "  " + l + "\r\n";
    return b + "end\r\n\r\n";
}

class NetE2e : public ElementsE2e {};

// Whether this machine lets the service open an ICMP socket; the reason when not.
std::string NoPingSocket() {
    try {
        tIcmpEchoClient probe;
        return {};
    } catch (const std::exception& ex) {
        return ex.what();
    }
}

// Every ICMP message the host receives while it is open (a raw socket: root only), to see the
// echo requests on the wire. Inactive when the socket cannot be opened.
class IcmpWatch {
public:
    IcmpWatch() : fd_(::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP)) {}
    ~IcmpWatch() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool Active() const { return fd_ >= 0; }
    // The sequence numbers of the echo requests carrying data seen so far, in order.
    std::vector<uint16_t> Requests(const std::string& data) {
        std::vector<uint16_t> out;
        uint8_t b[1500];
        pollfd p{fd_, POLLIN, 0};
        while (::poll(&p, 1, 0) > 0) {
            const ssize_t n = ::recv(fd_, b, sizeof b, 0);
            if (n <= 0) break;
            const size_t ip = static_cast<size_t>(b[0] & 0x0F) * 4;
            if (static_cast<size_t>(n) < ip + 8 || b[ip] != 8) continue;
            if (std::string(reinterpret_cast<char*>(b + ip + 8), n - ip - 8) != data) continue;
            out.push_back(static_cast<uint16_t>(b[ip + 6] << 8 | b[ip + 7]));
        }
        return out;
    }

private:
    int fd_;
};

TEST_F(NetE2e, ACallFetchesPostsAndMovesFilesOverFtp) {
    if (std::system("/usr/bin/python3 -c 'import pyftpdlib' 2>/dev/null") != 0)
        GTEST_SKIP() << "python3-pyftpdlib is installed by scripts/setup.sh";
    const fs::path dir = fs::path(data_) / "peers";
    fs::create_directories(dir);
    nettest::HttpServer http(dir);
    ASSERT_TRUE(http.Up());
    nettest::FtpServer ftp(dir);
    ASSERT_TRUE(ftp.Up());
    const std::string page("page\r\n\x80\xfe", 8);
    http.Put("p.bin", page);
    const std::string work = data_ + "work/";
    fs::create_directories(work);
    const std::string upload("%PDF\r\n\x00\x81", 8);
    std::ofstream(work + "a.pdf", std::ios::binary) << upload;
    const std::string port = std::to_string(http.port);
    const std::string fport = std::to_string(ftp.port);

    std::string p = "voice_version='III/338'\r\nproject 'net'\r\n\r\n"
                    "element 1 of start_type\r\n  name='Start'\r\n  goto 2\r\nend\r\n\r\n";
    p += Block(2, "http_type", "Holen1", {"action 4", "httpgetserver " + Str("http://127.0.0.1/file/p.bin"),
                                          "httpgetport " + Quoted(port), "httpgetfile " + Str(work + "p1.bin"),
                                          "httpgetkeepalive"});
    p += Block(3, "http_type", "Holen2", {"action 4", "httpgetserver " + Str("http://127.0.0.1/file/p.bin"),
                                          "httpgetport " + Quoted(port), "httpgetfile " + Str(work + "p2.bin"),
                                          "httpgetkeepalive"});
    p += Block(4, "http_type", "Senden", {"action 5", "httpputserver " + Str("http://127.0.0.1/up"),
                                          "httpputport " + Quoted(port), "httpputfile " + Str(work + "a.pdf"),
                                          "httpputfile2 " + Str(work + "answer.txt"),
                                          "contenttype " + Str("application/pdf"), "sslversion2 'QX_SSL_DISABLED'"});
    p += Block(5, "ftp_type", "Anmelden", {"action 0", "hostname " + Str("127.0.0.1"), "portnum " + Quoted(fport),
                                           "username " + Str("carol"), "password " + Str("pw"), "passive"});
    p += Block(6, "ftp_type", "Hoch", {"action 2", "putsource " + Str(work + "a.pdf"), "putdest " + Str("a.pdf")});
    p += Block(7, "ftp_type", "Liste", {"action 6", "getdirmask " + Str(""), "getdirfile " + Str(work + "list.txt")});
    p += Block(8, "ftp_type", "Runter", {"action 3", "getsource " + Str("a.pdf"), "getdest " + Str(work + "back.pdf")});
    p += Block(9, "ftp_type", "Abmelden", {"action 1"});
    // Two pings of the loopback address. scripts/setup.sh lets every group open an ICMP
    // datagram socket; root also has the raw one.
    const std::string noPing = NoPingSocket();
    ASSERT_EQ(noPing, "") << "no ICMP socket for the ping step (net.ipv4.ping_group_range is \""
                          << nettest::ReadAll("/proc/sys/net/ipv4/ping_group_range") << "\")";
    int next = 10;
    p += Block(next++, "http_type", "Ping1", {"action 3", "icmpserver " + Str("127.0.0.1"),
                                              "icmptimeout '5'", "delayvar 'Delay1'"});
    p += Block(next++, "http_type", "Ping2", {"action 3", "icmpserver " + Str("127.0.0.1"),
                                              "delayvar 'Delay2'"});
    p += "element " + std::to_string(next) +
         " of dtmf_type\r\n  name='Warten'\r\n  stop_on_disconnect\r\n  speech='' 0\r\n"
         "  end_time='999'\r\nend\r\n\r\nend_project\r\n\r\n";
    WriteProject("net/net.trx", p);
    Number(1, "100", "net\\net.trx", {{"waittime", "0"}});
    TTavrixService& e = Start();
    tLine& line = e.Lines[0];
    // The requests take their numbers from the engine: start it where no other test counts.
    const auto base = static_cast<uint16_t>(0x7000 + (::getpid() & 0x0FFF));
    {
        std::lock_guard lock(e.PingLock);
        e.PingSequence = base;
    }
    IcmpWatch wire;
    const int call = Sim().Offer({{"ctrl", 1}, {"called", "100"}, {"calling", "0301234"}});
    ASSERT_GE(call, 0);
    ASSERT_TRUE(Pump([&] { return CurrentIs(line, "Warten"); })) << status_.All();

    EXPECT_EQ(nettest::ReadAll(work + "p1.bin"), page);
    EXPECT_EQ(nettest::ReadAll(work + "p2.bin"), page);
    // The keep-alive client stays on the line: the POST uses the same connection.
    EXPECT_EQ(http.Connections(), 1);
    // The boundary's time is the service's clock.
    const std::tm t = platform::toLocalTm(clock_.utcNow());
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(clock_.utcNow().time_since_epoch()).count() % 1000;
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%02d%02d%02d%02d%02d%02d%03d", t.tm_mon + 1, t.tm_mday, t.tm_year % 100,
                  t.tm_hour, t.tm_min, t.tm_sec, static_cast<int>(ms));
    const std::string boundary = std::string(27, '-') + stamp;
    EXPECT_EQ(http.PostType(1), "multipart/form-data; boundary=" + boundary);
    EXPECT_EQ(http.PostBody(1), "--" + boundary +
                                    "\r\nContent-Disposition: form-data; name=\"Filename\"; filename=\"a.pdf\"\r\n"
                                    "Content-Type: application/pdf\r\n\r\n" + upload + "\r\n--" + boundary + "--\r\n");
    EXPECT_EQ(nettest::ReadAll(work + "answer.txt"), "received " + std::to_string(http.PostBody(1).size()));
    EXPECT_EQ(nettest::ReadAll(ftp.root / "a.pdf"), upload);
    EXPECT_EQ(nettest::ReadAll(work + "list.txt"), "a.pdf\r\n");
    EXPECT_EQ(nettest::ReadAll(work + "back.pdf"), upload);
    const std::string all = status_.All();
    EXPECT_TRUE(nettest::Contains(all, "Holen1" + line.Text(520) + "http://127.0.0.1/file/p.bin(" + port + ")")) << all;
    EXPECT_TRUE(nettest::Contains(all, "Abmelden" + line.Text(585))) << all;
    {
        EXPECT_TRUE(nettest::Contains(all, "Ping1" + line.Text(537) + "127.0.0.1")) << all;
        EXPECT_GE(line.IntValue("Delay1"), 0);
        EXPECT_GE(line.IntValue("Delay2"), 0);
        {
            std::lock_guard lock(e.PingLock);
            EXPECT_EQ(e.PingSequence, static_cast<uint16_t>(base + 6)) << "three requests per element";
        }
        if (wire.Active()) {
            std::vector<uint16_t> ours;
            for (uint16_t seq : wire.Requests("Tavrix III"))
                if (static_cast<uint16_t>(seq - base - 1) < 6) ours.push_back(seq);
            std::vector<uint16_t> want;
            for (int i = 1; i <= 6; ++i) want.push_back(static_cast<uint16_t>(base + i));
            EXPECT_EQ(ours, want) << "consecutive numbers on the wire, across both elements";
        }
    }

    ASSERT_TRUE(Sim().Hangup(call));
    ASSERT_TRUE(Pump([&] { return line.ProjectState() == psIdle; })) << status_.All();
    const std::vector<std::string> log = CallLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_TRUE(nettest::Contains(log[0], "0301234")) << log[0];
}

}  // namespace
}  // namespace tavrix::service::test
