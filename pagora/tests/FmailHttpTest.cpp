// Forwarding by HTTP: the request body byte for byte, and posts to a server on loopback.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>

#include "FmailHttp.h"
#include "LoopbackServers.h"
#include "TestSupport.h"

using namespace tavrix;
using namespace tavrix::pagora;

namespace {

// Sends faxes with SendFaxHTTP to a capturing server on loopback and compares what arrived with
// bodies put together by hand. SetUp writes the fax and two attachments and fills the transfer and
// the job; a test changes these members and then calls Send(), which passes them on as they stand
// and gathers the status texts in status_. The server counts captured bodies from 1, so Body(1) is
// the first one posted. The fixed clock makes the multipart boundary predictable. The certificate
// test runs its own TLS server, and the URL test needs none.
class HttpForward : public ::testing::Test {
protected:
    void SetUp() override {
        // The length is passed because the bytes hold a NUL: without it the string would end after
        // the four letters "Sfff" and the test would not show that binary data survives.
        runtime::test::WriteFile(fax_, std::string("Sfff\0fax", 8));
        runtime::test::WriteFile(a1_, "first");
        runtime::test::WriteFile(a2_, "second");
        t_.Server = server_.Url("/fax");
        t_.Port = server_.port;
        t_.Username = "alice";
        t_.Password = "secret";
        t_.OwnAddress = "me@example.org";
        job_.Number = "0301234";
        // The percent sign here and the plus sign in StationId must arrive as typed. A form sent
        // URL-encoded would change both.
        job_.Headline = "100% Rabatt";
        job_.StationId = "+49 30 1";
        job_.Retries = 3;
        job_.Computer = "pc1";
        job_.User = "anna";
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test posts to a
        // server that did not start.
        ASSERT_TRUE(server_.ok());
    }
    // An empty result means success, which is why the tests write ASSERT_FALSE(Send()). The status
    // texts of several calls add up in status_.
    std::optional<SendFailure> Send() {
        return SendFaxHTTP(t_, job_, fax_, archive_, clock_, [this](const std::string& s) { status_.push_back(s); });
    }
    // One text part of the form: delimiter line, header, blank line, value and the line break that
    // belongs to the next delimiter.
    static std::string Field(const std::string& b, const std::string& name, const std::string& value) {
        return "--" + b + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
    }
    // Unlike Field, this adds no line break after the bytes, so the caller puts "\r\n" before the
    // next delimiter. With empty bytes it gives just the part's header, which the large fax test
    // uses to find where the file begins.
    static std::string File(const std::string& b, const std::string& name, const std::string& bytes) {
        return "--" + b + "\r\nContent-Disposition: form-data; name=\"Filename\"; filename=\"" + name +
               "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + bytes;
    }

    // Declared first because the paths and the server below are initialised from it. Being
    // destroyed last, it also outlives the server that works inside it.
    runtime::test::TempDir dir_;
    std::string fax_ = dir_ / "in.sff", a1_ = dir_ / "a1.sff", a2_ = dir_ / "a2.doc";
    test::HttpCapture server_{dir_ / "server"};
    // 2025-12-24 14:30:05.123 local time.
    platform::ManualClock clock_{[] {
        std::tm tm{};
        // tm_year counts from 1900 and tm_mon from 0, so 125 and 11 mean December 2025.
        tm.tm_year = 125, tm.tm_mon = 11, tm.tm_mday = 24, tm.tm_hour = 14, tm.tm_min = 30, tm.tm_sec = 5;
        // A negative value lets mktime work out whether daylight saving time applies, so the local
        // hour stays 14 in the machine's own time zone.
        tm.tm_isdst = -1;
        // mktime yields whole seconds, so the milliseconds are added afterwards. They become the
        // last three digits of the boundary.
        return std::chrono::system_clock::from_time_t(std::mktime(&tm)) + std::chrono::milliseconds(123);
    }()};
    HttpTransfer t_;
    FaxJob job_;
    // The middle entry is not ticked and its file is not created here. A send that took it up
    // would fail or show an additional part.
    std::vector<ArchiveEntry> archive_{{"eins", a1_, true}, {"aus", dir_ / "off", false}, {"zwei", a2_, true}};
    std::vector<std::string> status_;
};

TEST_F(HttpForward, BodyIsExactAndArrivesUnchanged) {
    job_.Deferred = PickerTime{2025, 12, 24, 15, 0, 0};
    ASSERT_FALSE(Send());
    // The boundary is 27 dashes and then the clock's local time as month, day, two-digit year,
    // hour, minute, second and milliseconds: 12 24 25 14 30 05 123.
    const std::string b = std::string(27, '-') + "122425143005123";
    // The order counts as well as the content: the text fields first, then the fax, then the
    // ticked attachments in list order. A file part carries the file's own name, such as a1.sff,
    // and not the archive's description "eins".
    const std::string want = Field(b, "Username", "alice") + Field(b, "Password", "secret") +
                             Field(b, "Number", "0301234") + Field(b, "Headline", "100% Rabatt") +
                             Field(b, "StationID", "+49 30 1") + Field(b, "Retries", "3") +
                             Field(b, "Computer", "pc1") + Field(b, "User", "anna") +
                             Field(b, "Email", "me@example.org") + Field(b, "Deferred", "20251224150000") +
                             File(b, "in.sff", std::string("Sfff\0fax", 8)) + "\r\n" + File(b, "a1.sff", "first") +
                             "\r\n" + File(b, "a2.doc", "second") + "\r\n--" + b + "--\r\n";
    EXPECT_EQ(server_.Body(1), want);
    const std::string head = server_.Head(1);
    EXPECT_NE(head.find("Content-Type: multipart/form-data; boundary=" + b), std::string::npos) << head;
    // libcurl can announce a larger post with "Expect: 100-continue" and wait for the server's
    // answer. The forwarding must not send that header.
    EXPECT_EQ(head.find("Expect"), std::string::npos) << head;
    EXPECT_EQ(head.find("Authorization"), std::string::npos) << head;
    EXPECT_EQ(status_, (std::vector<std::string>{"Sende Fax per HTTP...", "Versand erfolgreich..."}));
}

// The files are read while they are posted: a fax of several pieces arrives byte for byte.
TEST_F(HttpForward, ALargeFaxArrivesByteForByte) {
    // The 7 bytes over 300 KiB keep the size from being a multiple of a usual buffer size, so the
    // last piece read is a short one.
    std::string big(300 * 1024 + 7, '\0');
    // The values run 0, 16, 32, 49 and so on, so neighbouring bytes differ and a piece shifted by
    // a few bytes would be noticed.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 131) >> 3);
    runtime::test::WriteFile(fax_, big);
    // Without attachments the fax is the last part, so the closing delimiter follows its bytes
    // directly.
    archive_.clear();
    ASSERT_FALSE(Send());
    const std::string b = std::string(27, '-') + "122425143005123";
    const std::string body = server_.Body(1);
    const std::string head = File(b, "in.sff", "");
    const size_t at = body.find(head);
    ASSERT_NE(at, std::string::npos);
    // Comparing from the first file byte to the end of the body catches lost bytes as well as
    // something added after them.
    EXPECT_EQ(body.substr(at + head.size()), big + "\r\n--" + b + "--\r\n");
}

TEST_F(HttpForward, WithoutDeferredNoDeferredField) {
    archive_.clear();
    ASSERT_FALSE(Send());
    EXPECT_EQ(server_.Body(1).find("Deferred"), std::string::npos);
}

// The exact-body test has the same user name and password set and demands that no Authorization
// header is sent, so the header depends on UseAuth and not on filled-in credentials.
TEST_F(HttpForward, BasicAuthenticationOnlyWhenAsked) {
    t_.UseAuth = true;
    ASSERT_FALSE(Send());
    EXPECT_NE(server_.Head(1).find("Authorization: Basic YWxpY2U6c2VjcmV0"), std::string::npos);
}

TEST_F(HttpForward, RedirectFollowedOnlyWhenAllowed) {
    t_.Server = server_.Url("/redir");
    ASSERT_FALSE(Send());
    // The redirect target is fetched with a GET, so the form is not posted a second time to the
    // new address.
    EXPECT_EQ(server_.Gets(), "/landed\n");
    t_.AllowRedir = false;
    // With redirects off, the 302 reply itself counts as the failure and its code must be in the
    // message.
    const auto f = Send();
    ASSERT_TRUE(f);
    EXPECT_NE(f->Message.find("302"), std::string::npos) << f->Message;
}

TEST_F(HttpForward, ThroughTheConfiguredProxyOnly) {
    test::TinyProxy proxy(dir_ / "proxy");
    ASSERT_TRUE(proxy.Up()) << proxy.Log();
    // The proxy's address and port are filled in while UseProxy is still off. The first send must
    // reach the server directly, and the proxy's log must not mention it.
    t_.ProxyServer = "127.0.0.1";
    t_.ProxyPort = proxy.port;
    archive_.clear();
    ASSERT_FALSE(Send()) << "not through the proxy while it is not ticked";
    EXPECT_EQ(proxy.Log().find("/fax"), std::string::npos) << proxy.Log();
    t_.UseProxy = true;
    const auto f = Send();
    ASSERT_FALSE(f) << f->Message << "\n" << proxy.Log();
    // A client asks a proxy for a plain HTTP page with the full URL in the request line, so
    // finding it in the log proves the way the post took.
    EXPECT_NE(proxy.Log().find("POST " + server_.Url("/fax")), std::string::npos) << proxy.Log();
    // Both sends read the same time from the clock, so even the boundary is equal and the bodies
    // can be compared whole.
    EXPECT_EQ(server_.Body(2), server_.Body(1)) << "the same body through the proxy";
}

TEST_F(HttpForward, FailuresNameTheirCause) {
    t_.Server = server_.Url("/status/500");
    auto f = Send();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->Message, "Fehler beim Übermitteln des Faxauftrags zum Server:\n500 Internal Server Error");
    EXPECT_EQ(f->Status, "500 Internal Server Error");

    t_.Server = server_.Url("/fax");
    // This is the third archive entry, yet the message calls it the 2nd attachment: the entry that
    // is not ticked is left out of the count.
    archive_[2].FileName = dir_ / "gone.doc";
    f = Send();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->Message, "Fehler beim Erzeugen des 2. Anhangs:\nDatei oder Ordner nicht vorhanden");
    EXPECT_EQ(f->Status, "Datei oder Ordner nicht vorhanden");

    // The attachment is still missing too, so this also shows that the fax is opened first. Status
    // is the general SendFailedStatus here, while a missing attachment gives the system's reason.
    fax_ = dir_ / "gone.sff";
    f = Send();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->Message, "Fehler beim Erzeugen der primären Sendedatei:\nDatei oder Ordner nicht vorhanden");
    EXPECT_EQ(f->Status, SendFailedStatus);
    EXPECT_TRUE(server_.Body(1).empty()) << "nothing was posted";
}

// libcurl's failures read in German, libcurl's own text kept after it: a port where nobody
// listens (bound, so no other test takes it meanwhile).
TEST_F(HttpForward, ATransferFailureGivesTheGermanReasonAndLibcurlsText) {
    // The socket is bound but listen() is not called, so a connection to its port is refused while
    // the port stays reserved.
    const int closed = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(closed, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    // The zeroed port asks the kernel for a free one, and getsockname then reads back which it
    // chose.
    ASSERT_EQ(::bind(closed, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::getsockname(closed, reinterpret_cast<sockaddr*>(&a), &n), 0);
    t_.Server = "http://127.0.0.1/fax";
    t_.Port = ntohs(a.sin_port);
    // The send must run while the socket is still bound. The socket is closed before the
    // assertions, because a failing ASSERT returns at once and would leave it open.
    const auto f = Send();
    ::close(closed);
    ASSERT_TRUE(f);
    const std::string lead = "Fehler beim Übermitteln des Faxauftrags zum Server:\nDer Server nimmt keine Verbindung an (";
    EXPECT_EQ(f->Message.rfind(lead, 0), 0u) << f->Message;
    // The 1 stands for the closing bracket, so something must stand between the brackets.
    EXPECT_GT(f->Message.size(), lead.size() + 1) << "libcurl's own text follows";
    EXPECT_EQ(f->Message.back(), ')') << f->Message;
}

// A test CA and a certificate for "localhost" signed by it.
struct TestCa {
    explicit TestCa(const std::string& dir) {
        std::filesystem::create_directories(dir);
        // The commands are joined by &&, so the first failure ends the script and shows in its
        // exit status. The name "localhost" goes into subjectAltName through the file ext, because
        // host names are checked against that extension and openssl x509 -req takes it from
        // -extfile.
        const std::string script =
            "cd '" + dir + "' && "
            "openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj /CN=TavrixTestCA && "
            "openssl req -newkey rsa:2048 -nodes -keyout srv.key -out srv.csr -subj /CN=localhost && "
            "printf 'subjectAltName=DNS:localhost\\n' > ext && "
            "openssl x509 -req -in srv.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out srv.pem -days 2 -extfile ext";
        // The brackets run the script in a subshell, so the redirection catches the output of
        // every command in it and not just the last.
        ok = std::system(("(" + script + ") >'" + dir + "/openssl.log' 2>&1").c_str()) == 0;
        ca = dir + "/ca.pem";
        cert = dir + "/srv.pem";
        key = dir + "/srv.key";
    }
    bool ok = false;
    std::string ca, cert, key;
};

TEST(HttpTls, CertificatesAreVerified) {
    runtime::test::TempDir dir;
    const TestCa ca(dir / "ca");
    ASSERT_TRUE(ca.ok);
    test::HttpCapture server(dir / "server", ca.cert, ca.key);
    ASSERT_TRUE(server.ok());
    runtime::test::WriteFile(dir / "in.sff", "fax");
    HttpTransfer t;
    // The certificate is issued for the name localhost, so the URL must use that name and not the
    // numeric address.
    t.Server = server.Url("/fax", "localhost");
    t.Port = server.port;
    FaxJob job;
    platform::ManualClock clock;
    // The lambda captures by reference, so later changes to t take effect on the next call.
    const auto send = [&] { return SendFaxHTTP(t, job, dir / "in.sff", {}, clock, [](const std::string&) {}); };

    t.SSLVersion = 4;
    t.CAFile = ca.ca;
    EXPECT_FALSE(send()) << "TLS 1.0 or later with the test CA";
    t.SSLVersion = 2;
    EXPECT_FALSE(send()) << "the old SSL choices negotiate TLS";
    t.CAFile.clear();
    const auto f = send();
    ASSERT_TRUE(f) << "an unknown authority is refused";
    EXPECT_NE(f->Message.find("Das Zertifikat des Servers wird nicht anerkannt ("), std::string::npos) << f->Message;
    EXPECT_NE(f->Message.find("certificate"), std::string::npos) << f->Message;
    t.VerifyCertificate = false;
    EXPECT_FALSE(send()) << "verification off for a gateway with its own certificate";
    // The refused attempt posted nothing, so the four calls leave three bodies: the one sent
    // without verification is number 3, and number 4 is empty.
    EXPECT_EQ(server.Body(3), server.Body(1));
    EXPECT_TRUE(server.Body(4).empty());
}

TEST(HttpUrl, TlsChoicesTurnHttpIntoHttps) {
    HttpTransfer t;
    t.Server = "HTTP://gw.example/fax";
    // The scheme is recognised whatever its case. Choice 0 leaves the address as typed, and
    // choices 1 to 4 replace the scheme with a lower-case https.
    const std::pair<int, std::string> cases[] = {
        {0, "HTTP://gw.example/fax"}, {1, "https://gw.example/fax"}, {2, "https://gw.example/fax"},
        {3, "https://gw.example/fax"}, {4, "https://gw.example/fax"}};
    for (const auto& [ssl, url] : cases) {
        t.SSLVersion = ssl;
        EXPECT_EQ(HttpUrl(t), url) << ssl;
    }
}

}  // namespace
