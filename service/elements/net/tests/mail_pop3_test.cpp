// The POP3 element against dovecot, and the fetch's time-out against a scripted peer.
#include "mail_fixture.h"
#include "txElementsFile.h"

namespace tavrix::service::mailtest {
namespace {

// One message that covers several decoding steps at once. The outer part b1 holds an inner
// alternative b2, with the same text as quoted-printable plain text and as HTML, followed by a
// base64 attachment. Expected values in the tests are worked out from these bytes, so a changed
// header or payload needs its expectation changed too.
const char* const kMixed =
    "From: Sender One <sender@example.org>\r\n"
    "To: To One <to1@example.org>, to2@example.org, to3@example.org\r\n"
    "Subject: Report\r\n"
    "Date: Fri, 01 Mar 2024 13:05:09 +0000\r\n"
    "X-Priority: 5\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: multipart/mixed; boundary=\"b1\"\r\n"
    "\r\n"
    "--b1\r\n"
    "Content-Type: multipart/alternative; boundary=\"b2\"\r\n"
    "\r\n"
    "--b2\r\n"
    "Content-Type: text/plain; charset=utf-8\r\n"
    "Content-Transfer-Encoding: quoted-printable\r\n"
    "\r\n"
    "Gr=C3=BC=C3=9Fe\r\n"
    "--b2\r\n"
    "Content-Type: text/html\r\n"
    "\r\n"
    "<html>hi</html>\r\n"
    "--b2--\r\n"
    "--b1\r\n"
    "Content-Type: application/octet-stream\r\n"
    "Content-Disposition: attachment; filename=\"a.bin\"\r\n"
    "Content-Transfer-Encoding: base64\r\n"
    "\r\n"
    "aGVsbG8gYXR0YWNobWVudA==\r\n"
    "--b1--\r\n";

// The name goes between the quotes unescaped, so a backslash in it is read by the mail parser as a
// quoted-string escape. The second attachment, ok.txt, shows whether the fetch carries on after a
// name it had to refuse or shorten.
std::string Hostile(const std::string& name) {
    return "From: x@example.org\r\nSubject: h\r\nMIME-Version: 1.0\r\n"
           "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
           "--b\r\nContent-Type: text/plain\r\n\r\nbody\r\n"
           "--b\r\nContent-Type: application/octet-stream\r\n"
           "Content-Disposition: attachment; filename=\"" + name + "\"\r\n\r\nevil\r\n"
           "--b\r\nContent-Type: application/octet-stream\r\n"
           "Content-Disposition: attachment; filename=\"ok.txt\"\r\n\r\nfine\r\n--b--\r\n";
}

// Gives each test its own dovecot in the test's folder. The helpers only build elements with their
// parameters; Run carries them out, and the test then reads the exit, the reason and the
// variables.
class Pop3Test : public MailTest {
protected:
    void SetUp() override {
        MailTest::SetUp();
        // A failed assertion in SetUp makes googletest skip the test's body, so no test runs
        // against a server that is not there.
        ASSERT_TRUE(fs::exists("/usr/sbin/dovecot") || Installed("dovecot"))
            << "dovecot missing: scripts/setup.sh installs dovecot-core and dovecot-pop3d";
        server_ = std::make_unique<Pop3Server>(dir_.path());
        ASSERT_TRUE(server_->Up()) << "dovecot did not start:\n" << server_->Log();
        fs::create_directories(dir_.path() / "in");
    }
    tPOP3Element& LogOn() {
        return Add<tPOP3Element>({{"action", "0"}, {"connectserver", Q("127.0.0.1")},
                                  {"connectport", std::to_string(server_->port)},
                                  {"connectuser", Q("bob")}, {"connectpass", Q("pw")},
                                  {"connecttimeout", "20"}});
    }
    // Logged on to the test's server; a refusal shows the server's log.
    void LoggedOn() {
        Run(LogOn());
        // A fatal assertion in a helper only leaves the helper. Callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE, or the test would go on without a connection.
        ASSERT_TRUE(Ended("pop3/msg/connect/thread/noout")) << Reason() << "\n" << server_->Log();
    }
    // Entries in more are put behind the defaults rather than replacing them. A test that passes
    // bodyindex 99 therefore hands over the key twice and relies on the later value winning.
    tPOP3Element& Fetch(std::vector<std::pair<std::string, std::string>> more, bool html = false) {
        std::vector<std::pair<std::string, std::string>> p = {{"action", "4"}, {"bodyindex", "1"}};
        for (auto& kv : more) p.push_back(kv);
        std::vector<std::string> flags;
        if (html) flags.push_back("bodyallowhtml");
        return Add<tPOP3Element>(p, flags);
    }
    // The parts are joined without normalising, so a ".." in the name reaches the element as
    // written.
    std::string Path(const std::string& name) { return (dir_.path() / name).string(); }
    std::unique_ptr<Pop3Server> server_;
};

TEST_F(Pop3Test, CountHeaderFetchAndDelete) {
    server_->Deliver("m1", kMixed);
    // Switched on before the log-on, since the USER and PASS lines checked further down are
    // written during it.
    ServiceConfig().Ip.logpop3 = true;
    // The list starts with an entry of its own, to show that the recipients are appended and the
    // old content stays.
    EXPECT_TRUE(List("RCPT!").Assign({"earlier"}));
    ASSERT_NO_FATAL_FAILURE(LoggedOn());
    Run(Add<tPOP3Element>({{"action", "2"}, {"msgnumvar", "N"}}));
    ASSERT_TRUE(Ended("pop3/msg/msgcount/thread/noout")) << Reason();
    EXPECT_EQ(Int("N"), 1);
    Run(Add<tPOP3Element>({{"action", "3"}, {"headindex", "1"}, {"headsendervar", "FROM$"},
                           {"headtxvar", "FROMADDR$"}, {"headsubjectvar", "SUBJ$"},
                           {"headrecvvar", "RCPT!"}, {"headrxvar", "FIRST$"}, {"headccvar", "CC$"},
                           {"headtimevar", "WHEN$"}, {"headpriovar", "PRIO"}}));
    ASSERT_TRUE(Ended("pop3/msg/header/thread/noout")) << Reason();
    // The sender variable takes the whole header value, name included, while headtxvar takes the
    // bare address.
    EXPECT_EQ(Str("FROM$"), "Sender One <sender@example.org>");
    EXPECT_EQ(Str("FROMADDR$"), "sender@example.org");
    EXPECT_EQ(Str("SUBJ$"), "Report");
    EXPECT_EQ(List("RCPT!"), (std::vector<std::string>{"earlier", "To One <to1@example.org>",
                                                       "to2@example.org", "to3@example.org"}));
    EXPECT_EQ(Str("FIRST$"), "to1@example.org");
    EXPECT_EQ(Str("CC$"), "");
    // 13:05:09 +0000 plus the one hour of winter time on 1 March gives 140509.
    EXPECT_EQ(Str("WHEN$"), "20240301140509");  // local time of the line (Europe/Berlin)
    // X-Priority counts from 1 (highest) to 5 (lowest) with 3 as normal; the variable holds the
    // distance from normal, so 3 - 5 = -2.
    EXPECT_EQ(Int("PRIO"), -2);

    Run(Fetch({{"bodyfile", Q(Path("body.txt"))}, {"attachpath", Q(Path("in"))},
               {"bodyattachvar", "FILES!"}, {"bodytypevar", "TYPE$"}}));
    ASSERT_TRUE(Ended("pop3/msg/body/thread/noout")) << Reason();
    // The UTF-8 pairs C3 BC and C3 9F of the message become the single Windows-1252 bytes FC and
    // DF. The literal is split because the "e" would otherwise be read as another hex digit of
    // \xDF.
    EXPECT_EQ(ReadAll(Path("body.txt")), "Gr\xFC\xDF" "e\r\n");
    EXPECT_EQ(Str("TYPE$"), "text/plain");
    EXPECT_EQ(List("FILES!"), std::vector<std::string>{"a.bin"});
    EXPECT_EQ(ReadAll(Path("in/a.bin")), "hello attachment");

    // The same message again: with bodyallowhtml set, the HTML alternative is chosen in place of
    // the plain one.
    Run(Fetch({{"bodyfile", Q(Path("html.txt"))}, {"bodytypevar", "TYPE$"}}, true));
    EXPECT_EQ(Str("TYPE$"), "text/html");
    EXPECT_EQ(ReadAll(Path("html.txt")), "<html>hi</html>\r\n");

    // Deleting and ending the call leaves the message; deleting and logging off removes it.
    Run(Add<tPOP3Element>({{"action", "5"}, {"deleteindex", "1"}}));
    ASSERT_TRUE(Ended("pop3/msg/delete/thread/noout")) << Reason();
    const std::string log = ReadAll(dir_.path() / "commisc" / "pop3_00030001.log");
    EXPECT_TRUE(Contains(log, "Sent: USER bob")) << log;
    EXPECT_TRUE(Contains(log, "Sent: PASS ***")) << log;
    EXPECT_FALSE(Contains(log, "PASS pw")) << log;
    // POP3 only marks a message on DELE and removes it when the session ends with QUIT. Dropping
    // the client here leaves the mark without effect, so the next session still counts 1.
    CloseLineClients(*line_);
    ASSERT_NO_FATAL_FAILURE(LoggedOn());
    Run(Add<tPOP3Element>({{"action", "2"}, {"msgnumvar", "N"}}));
    EXPECT_EQ(Int("N"), 1);
    Run(Add<tPOP3Element>({{"action", "5"}, {"deleteindex", "1"}}));
    // The regular log-off makes the deletion final, which the count of 0 in the third session
    // confirms.
    Run(Add<tPOP3Element>({{"action", "1"}}));
    EXPECT_TRUE(Ended("pop3/start/disc/noout"));
    EXPECT_EQ(line_->status.back(), "E10<677>");
    ASSERT_NO_FATAL_FAILURE(LoggedOn());
    Run(Add<tPOP3Element>({{"action", "2"}, {"msgnumvar", "N"}}));
    EXPECT_EQ(Int("N"), 0);
}

// No log-on happens here. The wrong target variables are reported although there is no connection
// either, which fixes the order of the checks: variables first, then the connection (<680>).
TEST_F(Pop3Test, TargetVariablesAndRefusalsBeforeAnyTraffic) {
    line_->AddInt("CONSTANT", 1, true);
    // A name ending in $ is a string variable and cannot take the count.
    Run(Add<tPOP3Element>({{"action", "2"}, {"msgnumvar", "N$"}}));
    EXPECT_EQ(Error(), "errWrongExpr");
    EXPECT_EQ(Reason(), "error/<678>N$");
    Run(Add<tPOP3Element>({{"action", "2"}, {"msgnumvar", "CONSTANT"}}));
    EXPECT_EQ(Error(), "errOverwriteConst");
    EXPECT_EQ(Reason(), "error/CONSTANT: 10");
    // A folder for attachments without a list variable for their names is refused.
    Run(Fetch({{"attachpath", Q(Path("in"))}}));
    EXPECT_EQ(Reason(), "error/<718>");
    Run(Add<tPOP3Element>({{"action", "2"}, {"msgnumvar", "N"}}));
    EXPECT_EQ(Reason(), "error/<680>");
    EXPECT_EQ(Client(tNetProtocol::Pop3), nullptr);
    // An unknown action is no error for this element; it leaves through the "other" exit.
    Run(Add<tPOP3Element>({{"action", "9"}}));
    EXPECT_TRUE(Ended("pop3/start/other/noout"));
}

TEST_F(Pop3Test, OnlyTheGivenHeaderVariableIsWrittenAndRefusedNumbersGiveTheirTexts) {
    server_->Deliver("m1", kMixed);
    ASSERT_NO_FATAL_FAILURE(LoggedOn());
    Run(Add<tPOP3Element>({{"action", "3"}, {"headindex", "1"}, {"headsubjectvar", "S$"}}));
    ASSERT_TRUE(Ended("pop3/msg/header/thread/noout")) << Reason();
    EXPECT_EQ(Str("S$"), "Report");
    EXPECT_EQ(Str("FROM$"), "<none>");
    EXPECT_EQ(Int("PRIO"), -999);
    // The mailbox holds one message, so 99 is refused. Each of the three actions puts its own
    // number in front of the shared <803>.
    Run(Add<tPOP3Element>({{"action", "3"}, {"headindex", "99"}, {"headsubjectvar", "S$"}}));
    EXPECT_EQ(Reason(), "error/<697><803>");
    Run(Fetch({{"bodyindex", "99"}}));
    EXPECT_EQ(Reason(), "error/<715><803>");
    Run(Add<tPOP3Element>({{"action", "5"}, {"deleteindex", "99"}}));
    EXPECT_EQ(Reason(), "error/<704><803>");
}

TEST_F(Pop3Test, ASinglePartWithoutTypeTakesTheMessagesType) {
    // The message has no Content-Type at all, for which MIME prescribes text/plain.
    server_->Deliver("m1", "From: x@example.org\r\nSubject: plain\r\n\r\njust text\r\n");
    ASSERT_NO_FATAL_FAILURE(LoggedOn());
    Run(Fetch({{"bodyfile", Q(Path("b.txt"))}, {"bodytypevar", "TYPE$"}}));
    ASSERT_TRUE(Ended("pop3/msg/body/thread/noout")) << Reason();
    EXPECT_EQ(Str("TYPE$"), "text/plain");
    EXPECT_EQ(ReadAll(Path("b.txt")), "just text\r\n");
}

// Takes the whole parameter, not just the name, so that a test can choose between filename="..."
// and the encoded filename*=... form.
std::string WithAttachment(const std::string& dispositionName) {
    return "From: x@example.org\r\nSubject: a\r\nMIME-Version: 1.0\r\n"
           "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
           "--b\r\nContent-Type: text/plain\r\n\r\nbody\r\n"
           "--b\r\nContent-Type: application/pdf\r\n"
           "Content-Disposition: attachment; " + dispositionName + "\r\n\r\n%PDF\r\n--b--\r\n";
}

// The name the list receives is the one the file element finds on disk.
TEST_F(Pop3Test, ANonAsciiAttachmentIsFoundByTheFileElement) {
    // In this form the name is percent-encoded with its character set in front: %C3%A4 is the
    // UTF-8 for "ä".
    server_->Deliver("m1", WithAttachment("filename*=utf-8''B%C3%A4r.pdf"));
    ASSERT_NO_FATAL_FAILURE(LoggedOn());
    Run(Fetch({{"attachpath", Q(Path("in"))}, {"bodyattachvar", "FILES!"}}));
    ASSERT_TRUE(Ended("pop3/msg/body/thread/noout")) << Reason();
    const std::string name = "B\xE4r.pdf";  // Windows-1252, as the project sees it
    ASSERT_EQ(List("FILES!"), std::vector<std::string>{name});
    // On disk the name is UTF-8 (C3 A4), in the list it is Windows-1252 (E4). The line break
    // before the boundary belongs to the boundary, so the content is "%PDF" without one.
    EXPECT_EQ(ReadAll(dir_.path() / "in" / "B\xC3\xA4r.pdf"), "%PDF");
    // The source is spelled as a project would do it, with a backslash and the E4 byte; the file
    // element has to turn both into the name on disk.
    Run(Add<tDateiElement>({{"action", "0"}, {"cpysrc", Q(Path("in") + "\\" + name)}, {"cpytar", Q(Path("copy.pdf"))}}));
    EXPECT_TRUE(Ended("file/msg/copy/thread/noout")) << Reason();
    EXPECT_EQ(ReadAll(Path("copy.pdf")), "%PDF");
}

// Neither the message text nor an attachment is written over the secrets store.
TEST_F(Pop3Test, NothingIsWrittenIntoTheSecretsStore) {
    UseSecretsStore();
    // Taken before any fetch, so the comparison at the end would show a single changed byte.
    const std::string secrets = SecretsBytes();
    server_->Deliver("m1", WithAttachment("filename=\"secrets.db\""));
    server_->Deliver("m2", WithAttachment("filename=\"new.txt\""));
    ASSERT_NO_FATAL_FAILURE(LoggedOn());
    // The path goes through "in" and back out to the vault, so comparing path texts would not
    // recognise the store.
    Run(Fetch({{"bodyfile", Q(Path("in/../vault/secrets.db"))}}));
    EXPECT_TRUE(Contains(Reason(), "error/<720>")) << Reason();
    // Here folder and attachment name together make up the store's path; the refusal carries the
    // attachment's number <719> instead of the body's <720>.
    Run(Fetch({{"attachpath", Q(Path("vault"))}, {"bodyattachvar", "FILES!"}}));
    EXPECT_TRUE(Contains(Reason(), "error/<719>")) << Reason();
    // The store's own folder takes no new file either.
    Run(Add<tPOP3Element>({{"action", "4"}, {"bodyindex", "2"}, {"attachpath", Q(Path("vault"))}, {"bodyattachvar", "FILES!"}}));
    EXPECT_TRUE(Contains(Reason(), "error/<719>")) << Reason();
    EXPECT_FALSE(fs::exists(Path("vault/new.txt")));
    EXPECT_EQ(SecretsBytes(), secrets);
    // A refused attachment leaves no entry in the list.
    EXPECT_TRUE(List("FILES!").empty());
}

class HostileNames : public Pop3Test, public ::testing::WithParamInterface<const char*> {};

TEST_P(HostileNames, NeverLeaveTheFolder) {
    server_->Deliver("m1", Hostile(GetParam()));
    ASSERT_NO_FATAL_FAILURE(LoggedOn());
    // An earlier failure's text must not be reported for this fetch.
    Run(Add<tPOP3Element>({{"action", "3"}, {"headindex", "99"}}));
    Run(Fetch({{"attachpath", Q(Path("in"))}, {"bodyattachvar", "FILES!"}}));
    const std::string name = GetParam();
    // Gives the part behind the last separator: "../x" becomes "x". Without a separator
    // find_last_of returns npos, and npos + 1 wraps to 0, which keeps the whole name.
    const std::string base = name.substr(name.find_last_of("/\\") + 1);
    if (base.empty()) {
        // The empty name is reported, but the fetch still stores the attachment after it.
        EXPECT_TRUE(Contains(Reason(), "error/<719>Der Name des Anhangs taugt nicht als Dateiname: \"")) << Reason();
        EXPECT_EQ(List("FILES!"), std::vector<std::string>{"ok.txt"});
    } else {
        EXPECT_TRUE(Ended("pop3/msg/body/thread/noout")) << Reason();
        EXPECT_EQ(List("FILES!"), (std::vector<std::string>{base, "ok.txt"}));
        EXPECT_EQ(ReadAll(dir_.path() / "in" / base), "evil");
    }
    EXPECT_EQ(ReadAll(dir_.path() / "in" / "ok.txt"), "fine");
    // These are the places the names would lead to if joined to the folder as they are: "../x" one
    // level up, a\b into a folder "a", and "/etc/x" to the absolute path.
    EXPECT_FALSE(fs::exists(dir_.path() / "x"));
    EXPECT_FALSE(fs::exists(dir_.path() / "in" / "a"));
    EXPECT_FALSE(fs::exists("/etc/x"));
}

// The third literal is a, two backslashes, b; inside the header's quotes the pair stands for one
// backslash.
INSTANTIATE_TEST_SUITE_P(Names, HostileNames, ::testing::Values("../x", "/etc/x", "a\\\\b", ""));

TEST(Pop3Names, AreReducedToSafeBaseNames) {
    EXPECT_EQ(SafeAttachmentName("../x"), "x");
    EXPECT_EQ(SafeAttachmentName("C:\\in\\a.pdf"), "a.pdf");
    // An empty result means that no usable name is left: nothing behind the last separator, a dot
    // name, or a control character.
    for (const char* bad : {"", ".", "..", "a/", "x\x01y"}) EXPECT_EQ(SafeAttachmentName(bad), "") << bad;
}

// Built on MailTest directly, since the scripted peer replaces dovecot. It answers each command
// with +OK, but after RETR it sends neither the message nor the closing dot, so the worker stays
// blocked in the read.
TEST_F(MailTest, AStalledFetchTimesOut) {
    ScriptedPeer peer([](ScriptedPeer::Conn& c, ScriptedPeer& p) {
        c.Send("+OK ready");
        std::string l;
        while (c.ReadLine(l)) {
            if (l.rfind("RETR", 0) == 0) {
                c.Send("+OK");
                p.Mark("stalled");
                c.Silent();
                return;
            }
            c.Send("+OK");
        }
    });
    Run(Add<tPOP3Element>({{"action", "0"}, {"connectserver", Q("127.0.0.1")},
                           {"connectport", std::to_string(peer.port)}}));
    ASSERT_TRUE(Ended("pop3/msg/connect/thread/noout")) << Reason();
    Begin(Add<tPOP3Element>({{"action", "4"}, {"bodyindex", "1"}, {"bodytimeout", "2"}}));
    // The ticks must come after the peer has stalled, so that the two of them run out during the
    // fetch itself.
    ASSERT_TRUE(peer.WaitFor("stalled"));
    Tick();
    Tick();
    ASSERT_TRUE(Complete());
    EXPECT_EQ(Reason(), "error/<716>");
    // The time-out also drops the client, so the line is no longer logged on.
    EXPECT_EQ(Client(tNetProtocol::Pop3), nullptr);
}

}  // namespace
}  // namespace tavrix::service::mailtest
