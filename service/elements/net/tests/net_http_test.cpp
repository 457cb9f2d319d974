// The HTTP element against a python3 http.server on loopback (plain and TLS), tinyproxy and a
// silent peer.
#include <regex>

#include "net_fixture.h"

namespace tavrix::service::nettest {
namespace {

using Params = std::vector<std::pair<std::string, std::string>>;

// Fixture that gives each test its own plain HTTP server, built on the test's folder and holding
// one known file. Tests that need TLS use HttpsTest below, which starts no server by itself.
class HttpTest : public NetTest {
protected:
    void SetUp() override {
        NetTest::SetUp();
        server_ = std::make_unique<HttpServer>(dir_.path());
        // A fatal failure in SetUp makes googletest skip the test body, so no test runs against a
        // server that did not start.
        ASSERT_TRUE(server_->Up());
        // The count of 17 takes in the literal's 16 characters and its terminating zero byte. The
        // file thus holds a CR LF, two bytes above 0x7F and a zero, which a transfer that treats
        // the body as text would damage.
        server_->Put("a.txt", std::string("hello\r\nbytes \x80\xff\n", 17));
    }
    // A GET of path into target, with the port from "httpgetport" and a URL that names
    // another port.
    tHTTPElement& Get(const std::string& path, const std::string& target, Params more = {},
                      std::vector<std::string> flags = {}) {
        // The URL carries port 1, so a GET reaches the server only if "httpgetport" wins over the
        // port in the URL.
        Params p = {{"action", "4"},
                    {"httpgetserver", Q("http://127.0.0.1:1" + path)},
                    {"httpgetport", std::to_string(server_->port)},
                    {"httpgetfile", Q(target)}};
        // The extra parameters go behind the defaults and may repeat a name. The test that passes
        // "httpgetport" as "1+" relies on the later entry taking effect.
        p.insert(p.end(), more.begin(), more.end());
        return Add<tHTTPElement>(p, flags);
    }
    std::unique_ptr<HttpServer> server_;
};

TEST_F(HttpTest, KeepAliveGetsShareOneConnectionAndTheLogKeepsItsNameWithSecretsStarred) {
    ServiceConfig().Ip.loghttp = true;
    const std::string target = File("got.txt");
    Run(Get("/file/a.txt", target, {}, {"httpgetkeepalive"}));
    ASSERT_TRUE(Ended("http/msg/getpost/thread/noout")) << Reason();
    EXPECT_EQ(ReadAll(target), std::string("hello\r\nbytes \x80\xff\n", 17));
    EXPECT_TRUE(Contains(server_->Requests(), "/file/a.txt */*"));
    Run(Get("/secret", File("s.txt"), {{"httpgetuser", Q("alice")}, {"httpgetpassword", Q("secret")}},
            {"httpgetkeepalive", "httpgetuseauth"}));
    ASSERT_TRUE(Ended("http/msg/getpost/thread/noout")) << Reason();
    // Two requests, one of them with credentials, were served by now. The count is of connections,
    // so 1 shows that the second GET reused the first one's.
    EXPECT_EQ(server_->Connections(), 1);
    // Without keep-alive the client goes, and the next request connects anew.
    Run(Get("/file/a.txt", target));
    ASSERT_TRUE(Ended("http/msg/getpost/thread/noout")) << Reason();
    // Still 1: the GET without the flag travels over the connection that was already open and only
    // drops the client afterwards. The new connection shows in the count after the next GET.
    EXPECT_EQ(server_->Connections(), 1);
    EXPECT_EQ(Client(tNetProtocol::Http), nullptr);
    // The handle changes in the middle of the call. The log checks below expect the file named
    // after the first handle and none after this one, so the name must not follow the handle.
    line_->SetIntValue("QX_Handle", 0x00040001);
    Run(Get("/file/a.txt", target, {}, {"httpgetkeepalive"}));
    ASSERT_TRUE(Ended("http/msg/getpost/thread/noout")) << Reason();
    EXPECT_EQ(server_->Connections(), 2);

    const fs::path log = dir_.path() / "commisc" / "http_00030001.log";
    ASSERT_TRUE(fs::exists(log));
    EXPECT_FALSE(fs::exists(dir_.path() / "commisc" / "http_00040001.log"));
    // The mask leaves only the nine permission bits to compare. They must be exactly 0600, because
    // the log shows request headers and neither the group nor others may read it.
    EXPECT_EQ(fs::status(log).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    const std::string text = ReadAll(log);
    EXPECT_TRUE(Contains(text, "GET /file/a.txt HTTP/1.1")) << text;
    EXPECT_TRUE(Contains(text, "Authorization: Basic ***")) << text;
    EXPECT_FALSE(Contains(text, "YWxpY2U6c2VjcmV0")) << text;
}

TEST_F(HttpTest, BasicAuthenticationOnlyWithTheFlag) {
    const std::string target = File("s.txt");
    const Params creds = {{"httpgetuser", Q("alice")}, {"httpgetpassword", Q("secret")}};
    // User and password are set but the flag is missing, so they must not be sent. The server then
    // answers 401, and its status line becomes the text behind the element's error number.
    Run(Get("/secret", target, creds));
    EXPECT_EQ(Error(), "errMiscSocket");
    EXPECT_EQ(Reason(), "error/<523>HTTP/1.1 401 Unauthorized");
    Run(Get("/secret", target, creds, {"httpgetuseauth"}));
    ASSERT_TRUE(Ended("http/msg/getpost/thread/noout")) << Reason();
    EXPECT_EQ(ReadAll(target), "top secret");
}

TEST_F(HttpTest, RedirectsFollowFifteenOnlyWithTheFlag) {
    struct Case {
        bool flag;
        int hops;
        bool ok;
    };
    // The cases sit on both sides of the limit: 15 hops arrive, 16 fail, and without the flag the
    // first redirect already fails. The case without the flag must stay last, because the check
    // after the loop reads its reason.
    for (const Case c : {Case{true, 15, true}, Case{true, 16, false}, Case{false, 1, false}}) {
        const std::string target = File("r.txt");
        // Written anew for each case, so that "landed" proves the target was replaced and "old"
        // proves a failure left it alone, whatever the case before it did.
        std::ofstream(target) << "old";
        std::vector<std::string> flags;
        if (c.flag) flags.push_back("httpgetredir");
        Run(Get("/redir/" + std::to_string(c.hops), target, {}, flags));
        if (c.ok) {
            EXPECT_TRUE(Ended("http/msg/getpost/thread/noout")) << Reason();
            EXPECT_EQ(ReadAll(target), "landed");
        } else {
            EXPECT_EQ(Error(), "errMiscSocket") << c.hops;
            EXPECT_TRUE(Contains(Reason(), "error/<523>")) << Reason();
            EXPECT_EQ(ReadAll(target), "old") << "a failed GET keeps the target";
        }
    }
    // Reason() still belongs to the last case. With redirects off, the 302 answer itself is the
    // failure and its status is what the reason names.
    EXPECT_TRUE(Contains(Reason(), "302")) << Reason();
}

// libcurl's failure reads in German before libcurl's own text, on a GET and on a POST.
TEST_F(HttpTest, AServerThatTakesNoConnectionIsSaidInGerman) {
    // The POST's source has to exist. A missing one ends with error 1076 before the refused
    // connection could be reported.
    const std::string source = File("src.txt");
    std::ofstream(source) << "data";
    const std::pair<Params, const char*> cases[] = {
        {{{"action", "4"}, {"httpgetserver", Q("http://127.0.0.1/x")}, {"httpgetport", "1"},
          {"httpgetfile", Q(File("got.txt"))}},
         "error/<523>"},
        {{{"action", "5"}, {"httpputserver", Q("http://127.0.0.1/x")}, {"httpputport", "1"},
          {"httpputfile", Q(source)}, {"httpputfile2", Q("")}},
         "error/<907>"},
    };
    for (const auto& [params, text] : cases) {
        Run(Add<tHTTPElement>(params));
        EXPECT_EQ(Error(), "errMiscSocket") << Reason();
        // rfind with position 0 matches at the start only, so the error number and the German
        // sentence must open the reason. The parenthesis that opens here holds libcurl's own text
        // and must close as the last character.
        EXPECT_EQ(Reason().rfind(std::string(text) + "Der Server nimmt keine Verbindung an (", 0), 0u) << Reason();
        EXPECT_EQ(Reason().back(), ')') << Reason();
    }
}

TEST_F(HttpTest, FailuresKeepTheTargetAndNameTheirCause) {
    const std::string target = File("keep.txt");
    std::ofstream(target) << "old content";
    Run(Get("/status/404", target));
    EXPECT_EQ(Reason(), "error/<523>HTTP/1.1 404 Not Found");
    EXPECT_EQ(ReadAll(target), "old content");
    // A failed request leaves no client behind for a later one to pick up.
    EXPECT_EQ(Client(tNetProtocol::Http), nullptr);
    // The folder "none" does not exist. This is reported as a file error with its own number, not
    // as a socket error like the 404 above.
    const std::string nowhere = File("none/x.txt");
    Run(Get("/file/a.txt", nowhere));
    EXPECT_EQ(Error(), "errMiscWin32");
    EXPECT_EQ(Reason(), "error/<521>" + nowhere + ": Ordner ist nicht vorhanden");
    // Out-of-range TLS value: refused before the status line.
    line_->status.clear();
    Run(Get("/file/a.txt", target, {{"sslversion", "5"}}));
    EXPECT_EQ(Error(), "errWrongExpr");
    EXPECT_EQ(Reason(), "error/<862>5");
    // The status lines were cleared just before the run, so a line with 520 could only come from
    // this request.
    for (const auto& s : line_->status) EXPECT_FALSE(Contains(s, "<520>")) << s;
    Run(Get("/file/a.txt", target, {{"httpgetport", "1+"}}));
    EXPECT_EQ(Reason(), "error/<513>");
    // An action other than the GET (4) and the POST (5) used in these tests is no error: the
    // element leaves through its "other" exit.
    Run(Add<tHTTPElement>({{"action", "7"}}));
    EXPECT_TRUE(Ended("http/start/other/noout")) << Reason();
}

TEST_F(HttpTest, ProxyWithCredentialsOnlyWithTheFlag) {
    if (!Installed("tinyproxy")) GTEST_SKIP() << "tinyproxy is installed by scripts/setup.sh";
    Proxy proxy(dir_.path());
    ASSERT_TRUE(proxy.Up()) << proxy.Log();
    const std::string target = File("p.txt");
    const Params through = {{"httpgetproxy", Q("127.0.0.1")},
                            {"httpgetproxyport", std::to_string(proxy.port)},
                            {"httpgetproxyuser", Q("proxy")},
                            {"httpgetproxypass", Q("pw")}};
    // The "via" value in each query marks the request, so the proxy's log tells at the end which
    // of the three passed through it.
    Run(Get("/file/a.txt?via=proxy", target, through, {"httpgetuseproxy"}));
    ASSERT_TRUE(Ended("http/msg/getpost/thread/noout")) << Reason() << proxy.Log();
    EXPECT_EQ(ReadAll(target).substr(0, 5), "hello");
    // Without the flag the proxy settings are not used.
    Run(Get("/file/a.txt?via=direct", target, through));
    ASSERT_TRUE(Ended("http/msg/getpost/thread/noout")) << Reason();
    Params wrong = through;
    // Index 3 is the password's entry in "through"; reordering that list would spoil another
    // parameter instead.
    wrong[3].second = Q("bad");
    Run(Get("/file/a.txt?via=wrong", target, wrong, {"httpgetuseproxy"}));
    EXPECT_TRUE(Contains(Reason(), "error/<523>")) << Reason();
    EXPECT_TRUE(Contains(Reason(), "error/<523>HTTP/1.0 40")) << Reason();
    const std::string log = proxy.Log();
    EXPECT_TRUE(Contains(log, "via=proxy")) << log;
    EXPECT_FALSE(Contains(log, "via=direct")) << log;
}

TEST_F(HttpTest, PostSendsTheMultipartBodyByteExact) {
    const std::string source = File("a.pdf");
    // The explicit length keeps the zero byte and what follows. Without it the string would end
    // after the six bytes of "%PDF" and CR LF, and the test would no longer cover binary content.
    const std::string content("%PDF\r\n\x00\x80 end", 12);
    std::ofstream(source, std::ios::binary) << content;
    const std::string response = File("answer.txt");
    struct Case {
        std::string type;
        std::string response;
    };
    int n = 0;
    // The second case leaves both the content type and the response file empty. Its part must
    // still carry a Content-Type line, only with nothing after the colon and space.
    for (const Case& c : {Case{"application/pdf", response}, Case{"", ""}}) {
        ++n;
        Run(Add<tHTTPElement>({{"action", "5"},
                               {"httpputserver", Q("http://127.0.0.1/upload")},
                               {"httpputport", std::to_string(server_->port)},
                               {"httpputfile", Q(source)},
                               {"httpputfile2", Q(c.response)},
                               {"contenttype", Q(c.type)}}));
        ASSERT_TRUE(Ended("http/msg/getpost/thread/noout")) << Reason();
        const std::string type = server_->PostType(n);
        const std::string prefix = "multipart/form-data; boundary=";
        ASSERT_EQ(type.substr(0, prefix.size()), prefix);
        const std::string boundary = type.substr(prefix.size());
        // The 15 digits are six two-digit fields of date and time plus three digits of
        // milliseconds, as the next test spells out.
        EXPECT_TRUE(std::regex_match(boundary, std::regex("-{27}[0-9]{15}"))) << boundary;
        // The body is rebuilt around the boundary that the server saw. Each delimiter puts two
        // hyphens before the boundary, and the closing one adds two more behind it.
        const std::string expected = "--" + boundary +
                                     "\r\nContent-Disposition: form-data; name=\"Filename\"; filename=\"a.pdf\"\r\n"
                                     "Content-Type: " + c.type + "\r\n\r\n" + content + "\r\n--" + boundary + "--\r\n";
        EXPECT_EQ(server_->PostBody(n), expected);
    }
    // The file still holds the answer to the first POST. The second named no response file, and
    // its body was 15 bytes shorter for lack of "application/pdf", so its answer would show
    // another number.
    EXPECT_EQ(ReadAll(response), "received " + std::to_string(server_->PostBody(1).size()));
    Run(Add<tHTTPElement>({{"action", "5"},
                           {"httpputserver", Q("http://127.0.0.1/upload")},
                           {"httpputport", std::to_string(server_->port)},
                           {"httpputfile", Q(File("missing.pdf"))}}));
    EXPECT_EQ(Error(), "errMiscWin32");
    EXPECT_EQ(Reason(), "error/<1076>" + File("missing.pdf") + ": ist nicht vorhanden");
}

TEST(HttpPostBody, BoundaryComesFromTheClock) {
    TempDir dir;
    const fs::path file = dir.path() / "x.bin";
    std::ofstream(file) << "x";
    platform::ManualClock clock;
    // The 7 ms become the "007" at the end of the expected stamp, which holds only while the
    // manual clock starts on a whole second.
    clock.advance(std::chrono::milliseconds(7));
    std::string body, type;
    ASSERT_TRUE(BuildHttpPostBody(file.string(), "x.bin", "", clock, body, type));
    const std::tm t = platform::toLocalTm(clock.utcNow());
    char stamp[32];
    // The order is month, day, year, hour, minute, second, in local time, with tm_mon counted from
    // 0. For example, 5 March 2024, 14:07:09 and 7 ms gives 030524140709007.
    std::snprintf(stamp, sizeof stamp, "%02d%02d%02d%02d%02d%02d007", t.tm_mon + 1, t.tm_mday,
                  t.tm_year % 100, t.tm_hour, t.tm_min, t.tm_sec);
    const std::string boundary = std::string(27, '-') + stamp;
    EXPECT_EQ(type, "multipart/form-data; boundary=" + boundary);
    // The closing delimiter is six characters longer than the boundary: two hyphens before it, two
    // behind it, and CR LF.
    EXPECT_EQ(body.substr(body.size() - boundary.size() - 6), "--" + boundary + "--\r\n");
    EXPECT_FALSE(BuildHttpPostBody((dir.path() / "none").string(), "none", "", clock, body, type));
}

TEST_F(HttpTest, TimeOutAfterTwoTicksKeepsTheTargetAndASilentPeerPostsNothingLater) {
    ScriptedPeer silent([](ScriptedPeer::Conn& c, ScriptedPeer& p) {
        p.Mark("connected");
        c.Silent();
    });
    const std::string target = File("t.txt");
    std::ofstream(target) << "before";
    int connections = 0;
    // A negative time-out must behave like 1 here: still waiting after the first tick, timed out
    // at the second.
    for (const char* timeout : {"1", "-5"}) {
        Begin(Add<tHTTPElement>({{"action", "4"},
                                 {"httpgetserver", Q("http://127.0.0.1/slow")},
                                 {"httpgetport", std::to_string(silent.port)},
                                 {"httpgettimeout", timeout},
                                 {"httpgetfile", Q(target)}}));
        // The ticks start only once the peer has the connection, so they run against a request
        // that is under way. The marks add up over the whole test, hence the running count.
        ASSERT_TRUE(silent.WaitFor("connected", ++connections));
        Tick();
        EXPECT_TRUE(Waiting());
        Tick();
        ASSERT_TRUE(Complete());
        EXPECT_EQ(Error(), "errMiscSocket");
        EXPECT_EQ(Reason(), "error/<524>") << timeout;
        EXPECT_EQ(ReadAll(target), "before");
    }
    const std::string source = File("src.bin");
    std::ofstream(source) << "data";
    Begin(Add<tHTTPElement>({{"action", "5"},
                             {"httpputserver", Q("http://127.0.0.1/slow")},
                             {"httpputport", std::to_string(silent.port)},
                             {"httpputtimeout", "1"},
                             {"httpputfile", Q(source)}}));
    ASSERT_TRUE(silent.WaitFor("connected", ++connections));
    Tick();
    Tick();
    ASSERT_TRUE(Complete());
    EXPECT_EQ(Reason(), "error/<908>");

    // The call ends while a request waits: its worker posts nothing to the next element.
    const int posted = target_.Posted();
    Begin(Add<tHTTPElement>({{"action", "4"},
                             {"httpgetserver", Q("http://127.0.0.1/slow")},
                             {"httpgetport", std::to_string(silent.port)},
                             {"httpgetfile", Q(target)}}));
    ASSERT_TRUE(silent.WaitFor("connected", ++connections));
    {
        // Ends the call by hand while the worker waits. The script lock is held across all steps,
        // so no script code sees the line half reset, and ThreadRunning changes under its own
        // lock.
        runtime::ScriptStateLock lock;
        line_->ReleaseConnections();
        {
            std::lock_guard t(line_->ThreadLock);
            line_->ThreadRunning = false;
        }
        EndLineRuns(*line_);
        line_->ThreadActive = false;
        line_->CurrentElement = nullptr;
    }
    // Waits until all four connections to the silent peer have closed, the abandoned one included,
    // before the next element starts.
    ASSERT_TRUE(silent.WaitFor("closed", connections));
    Run(Get("/file/a.txt", target));
    ASSERT_TRUE(Ended("http/msg/getpost/thread/noout")) << Reason();
    // Exactly one more: the GET that just ended. A second post would be the abandoned worker's,
    // delivered to an element that did not start it.
    EXPECT_EQ(target_.Posted(), posted + 1);
}

class HttpsTest : public NetTest {};

TEST_F(HttpsTest, CertificatesAreCheckedAgainstTheConfiguredCa) {
    TestCa ca(dir_.path());
    ASSERT_TRUE(ca.ok);
    HttpServer server(dir_.path(), ca.cert, ca.key);
    ASSERT_TRUE(server.Up());
    server.Put("a.txt", "over tls");
    const std::string target = File("tls.txt");
    // Only the host and the TLS value vary. The server stays the same, so the host name decides
    // whether the certificate fits.
    auto get = [&](const char* host, const char* tls) -> tHTTPElement& {
        return Add<tHTTPElement>({{"action", "4"},
                                  {"httpgetserver", Q(server.Url("/file/a.txt", "https", host))},
                                  {"httpgetport", std::to_string(server.port)},
                                  {"httpgetfile", Q(target)},
                                  {"sslversion", tls}});
    };
    // Unknown CA.
    Run(get("localhost", "QX_SSL_V2"));
    EXPECT_TRUE(Contains(Reason(), "error/<523>")) << Reason();
    EXPECT_TRUE(Contains(Reason(), "certificate")) << Reason();
    // The same request as before now succeeds, so the setting alone makes the difference and takes
    // effect without a new server or line.
    Setting("sslcafile", ca.ca.string());
    Run(get("localhost", "QX_SSL_V2"));
    ASSERT_TRUE(Ended("http/msg/getpost/thread/noout")) << Reason();
    EXPECT_EQ(ReadAll(target), "over tls");
    // The certificate names another host.
    Run(get("127.0.0.1", "QX_SSL_TLS"));
    EXPECT_TRUE(Contains(Reason(), "error/<523>")) << Reason();
    // Plain TCP does not speak TLS.
    Run(get("localhost", "0"));
    EXPECT_TRUE(Contains(Reason(), "error/<523>")) << Reason();
    // Only the installation relaxes the check.
    Setting("sslcafile", "");
    Setting("sslverify", "0");
    Run(get("u:pw-in-url@127.0.0.1", "2"));
    EXPECT_TRUE(Ended("http/msg/getpost/thread/noout")) << Reason();
    EXPECT_TRUE(Contains(RunningLog(), "certificate not checked")) << RunningLog();
    // Credentials in the URL never reach the log or the status line.
    EXPECT_TRUE(Contains(RunningLog(), server.Url("/file/a.txt", "https"))) << RunningLog();
    EXPECT_FALSE(Contains(RunningLog(), "pw-in-url")) << RunningLog();
    EXPECT_FALSE(Contains(AllStatus(), "pw-in-url")) << AllStatus();
}

// The secrets store is neither posted nor overwritten by a download or a response.
TEST_F(HttpTest, TheSecretsStoreIsNeitherPostedNorOverwritten) {
    const std::string store = UseSecretsStore();
    const std::string secrets = SecretsBytes();
    fs::create_symlink(store, dir_.path() / "link.db");
    const std::string source = File("a.pdf");
    std::ofstream(source) << "%PDF";
    // Three ways to reach the store: its own path, a symbolic link behind a detour through "..",
    // and the name with "-shm" added. Comparing path strings alone would miss the second.
    for (const std::string& way : {store, (dir_.path() / "vault" / ".." / "link.db").string(), store + "-shm"}) {
        SCOPED_TRACE(way);
        Run(Add<tHTTPElement>({{"action", "5"}, {"httpputserver", Q("http://127.0.0.1/upload")},
                               {"httpputport", std::to_string(server_->port)}, {"httpputfile", Q(way)}}));
        EXPECT_TRUE(Reason().starts_with("error/<1076>" + way + ": ")) << Reason();
        Run(Add<tHTTPElement>({{"action", "5"}, {"httpputserver", Q("http://127.0.0.1/upload")},
                               {"httpputport", std::to_string(server_->port)}, {"httpputfile", Q(source)},
                               {"httpputfile2", Q(way)}}));
        // The source is a harmless file here, so the refusal can only concern the response's
        // target, and it comes with another number than a refused source.
        EXPECT_EQ(Reason(), "error/<522>" + way);
        Run(Get("/file/a.txt", way));
        EXPECT_EQ(Reason(), "error/<521>" + way);
    }
    EXPECT_EQ(server_->PostBody(1), "");  // nothing was posted
    EXPECT_EQ(SecretsBytes(), secrets);
    EXPECT_TRUE(Contains(RunningLog(), "secrets store")) << RunningLog();
}

TEST(HttpUrl, UserInformationIsLeftOutOfShownUrls) {
    // Only an "@" before the first slash of the path ends user information, and the last such one
    // counts: "a@b:p@host" leaves "host", while the "@" in a path or query stays. A URL without a
    // scheme is cut alike.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"https://u:p@host/x", "https://host/x"},
        {"http://user@host:8080/a?b=c@d", "http://host:8080/a?b=c@d"},
        {"https://a@b:p@host", "https://host"},
        {"u:p@host/x", "host/x"},
        {"https://host/path@x", "https://host/path@x"},
        {"https://host", "https://host"},
        {"", ""},
    };
    for (const auto& [url, shown] : cases) EXPECT_EQ(UrlWithoutUserInfo(url), shown) << url;
}

}  // namespace
}  // namespace tavrix::service::nettest
