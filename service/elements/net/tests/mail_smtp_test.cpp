// The SMTP element against aiosmtpd, and the time-out protocol against a scripted peer.
#include <sys/stat.h>

#include "mail_fixture.h"

namespace tavrix::service::mailtest {
namespace {

// Runs the SMTP element against an aiosmtpd started for each test in its own folder. The tests
// read back both what the server stored as the message and what it was told in the envelope,
// because blind copies and smuggled recipients only show when the two are compared.
class SmtpTest : public MailTest {
protected:
    void SetUp() override {
        MailTest::SetUp();
        ASSERT_TRUE(Installed("python3")) << "python3 missing: run scripts/setup.sh";
        server_ = std::make_unique<SmtpServer>(dir_.path());
        ASSERT_TRUE(server_->Up()) << "aiosmtpd did not start (scripts/setup.sh installs python3-aiosmtpd)";
    }
    // User and password are passed in either case; only the "authenticate" flag differs, so a
    // log-on without it still carries credentials among its parameters.
    tSMTPElement& LogOn(bool auth = false, const std::string& user = "alice",
                        const std::string& password = "secret") {
        std::vector<std::string> flags;
        if (auth) flags.push_back("authenticate");
        return Add<tSMTPElement>({{"action", "0"}, {"mailserver", Q("127.0.0.1")},
                                  {"portnr", std::to_string(server_->port)}, {"username", Q(user)},
                                  {"password", Q(password)}, {"timeout", "20"}},
                                 flags);
    }
    // Extra entries follow the defaults, so a test that gives recv or subject again hands over the
    // key twice and counts on the later value.
    tSMTPElement& Send(std::vector<std::pair<std::string, std::string>> more = {}) {
        std::vector<std::pair<std::string, std::string>> p = {
            {"action", "2"}, {"ownaddress", Q("Sender One <sender@example.org>")},
            {"recv", Q("to1@example.org")}, {"subject", Q("Hello")}, {"sendtimeout", "20"}};
        for (auto& kv : more) p.push_back(kv);
        return Add<tSMTPElement>(p);
    }
    tSMTPElement& LogOff() { return Add<tSMTPElement>({{"action", "1"}}); }
    // Binary mode keeps the \r\n as given. The unnamed stream is destroyed at the end of its
    // statement, so the file is written and closed before its path is returned.
    std::string WriteText(const std::string& name, const std::string& text) {
        const fs::path p = dir_.path() / name;
        std::ofstream(p, std::ios::binary) << text;
        return p.string();
    }
    std::unique_ptr<SmtpServer> server_;
};

TEST_F(SmtpTest, SendsHeadersBodyAndOneAttachmentPerListEntryWithBlindCopiesOnlyInTheEnvelope) {
    const std::string text = WriteText("body.txt", "Line one\r\nLine two\r\n");
    const std::string a1 = WriteText("a1.bin", "first attachment");
    const std::string a2 = WriteText("a2.txt", "second attachment");
    // The empty entry in the middle must neither fail the send nor end the list: a2.txt after it
    // is still attached.
    EXPECT_TRUE(List("FILES!").Assign({a1, "", a2}));
    Run(LogOn(true));
    ASSERT_TRUE(Ended("smpt/msg/connect/thread/noout")) << Reason();
    // Recipients are separated by ";" in the parameter and by "," in the header.
    Run(Send({{"recv", Q("To One <to1@example.org>; to2@example.org")},
              {"ccrecv", Q("cc1@example.org")}, {"bccrecv", Q("hidden@example.org")},
              {"prio", "2"}, {"text", Q(text)}, {"attach", "FILES!"}}));
    ASSERT_TRUE(Ended("smpt/msg/send/thread/noout")) << Reason() << " " << Error();
    ASSERT_EQ(server_->Count(), 1);
    const std::string m = server_->Message(1);
    EXPECT_TRUE(Contains(m, "From: Sender One <sender@example.org>")) << m;
    EXPECT_TRUE(Contains(m, "To: To One <to1@example.org>, to2@example.org")) << m;
    EXPECT_TRUE(Contains(m, "Cc: cc1@example.org")) << m;
    EXPECT_TRUE(Contains(m, "Subject: Hello")) << m;
    // The element's 2 is counted from the normal value 3 towards more urgent: 3 - 2 = 1. The POP3
    // element's priority runs the same way.
    EXPECT_TRUE(Contains(m, "X-Priority: 1")) << m;
    // The blind copy is missing from the whole message, not only from a header, while the envelope
    // below must name it or it would not be delivered.
    EXPECT_FALSE(Contains(m, "hidden@example.org")) << m;
    EXPECT_TRUE(Contains(m, "Line one")) << m;
    EXPECT_TRUE(Contains(m, "filename=a1.bin")) << m;
    EXPECT_TRUE(Contains(m, "filename=a2.txt")) << m;
    const std::string env = server_->Envelope(1);
    EXPECT_TRUE(Contains(env, "from:sender@example.org")) << env;
    for (const char* r : {"to1@example.org", "to2@example.org", "cc1@example.org", "hidden@example.org"})
        EXPECT_TRUE(Contains(env, std::string("rcpt:") + r)) << env;
    bool shown = false;
    // The whole history is searched, because later status lines may have followed the one with the
    // recipients.
    for (const auto& s : line_->status) shown |= s == "E2<474>To One <to1@example.org>, to2@example.org";
    EXPECT_TRUE(shown);

    Run(LogOff());
    EXPECT_EQ(line_->status.back(), "E3<472>");
    EXPECT_TRUE(Ended("smpt/start/disc/noout"));
    // Logging off a second time takes the same exit but shows another status. It is not the <483>
    // error, which comes when the line has not logged on at all.
    Run(LogOff());
    EXPECT_EQ(line_->status.back(), "E4<473>");
    EXPECT_TRUE(Ended("smpt/start/disc/noout"));
}

// Walks through the states of a line in order: never logged on (<483>, <484>), logged on twice
// (<482>), logged off again (<485>). The steps build on each other, so their order matters.
TEST_F(SmtpTest, RefusalsWithoutASuitableConnectionAndOutOfRangePriorities) {
    Run(LogOff());
    EXPECT_EQ(Error(), "errMiscSocket");
    EXPECT_EQ(Reason(), "error/<483>");
    Run(Send());
    EXPECT_EQ(Reason(), "error/<484>");
    Run(LogOn());
    ASSERT_TRUE(Ended("smpt/msg/connect/thread/noout")) << Reason();
    Run(LogOn());
    EXPECT_EQ(Reason(), "error/<482>");
    // 3 and -3 are refused, whereas the test above sends with 2.
    for (const char* prio : {"3", "-3"}) {
        Run(Send({{"prio", prio}}));
        EXPECT_EQ(Error(), "errWrongExpr");
        EXPECT_EQ(Reason(), "error/<490>");
        // The refusal comes before a worker is started, so the line has nothing to wait for.
        EXPECT_FALSE(Waiting());
    }
    Run(LogOff());
    Run(Send());
    EXPECT_EQ(Reason(), "error/<485>");
    EXPECT_EQ(server_->Count(), 0);
    // An unknown action is an error here, unlike in the POP3 element, which has an exit for it.
    auto& bad = Add<tSMTPElement>({{"action", "7"}});
    Run(bad);
    EXPECT_EQ(Error(), "errWrongInput");
    EXPECT_EQ(Reason(), "error/action=7");
}

TEST_F(SmtpTest, LogOnWithEmptyCredentialsSendsNoAuthAndTheLogStarsSecrets) {
    ServiceConfig().Ip.logsmtp = true;
    // The handle names the log file as eight hex digits: 0x10002 gives smtp_00010002.log.
    line_->SetIntValue("QX_Handle", 0x10002);
    // Authentication is asked for but both values are empty, so the exchange must go on without an
    // AUTH command.
    Run(LogOn(true, "", ""));
    Run(Send());
    ASSERT_TRUE(Ended("smpt/msg/send/thread/noout")) << Reason();
    Run(LogOff());
    const fs::path log = dir_.path() / "commisc" / "smtp_00010002.log";
    ASSERT_TRUE(fs::exists(log));
    // Only the owner may read and write the log; masking with perms::all leaves out bits that are
    // no permissions.
    EXPECT_EQ(fs::status(log).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    const std::string first = ReadAll(log);
    EXPECT_TRUE(Contains(first, "MAIL FROM:<sender@example.org>")) << first;
    EXPECT_FALSE(Contains(first, "Sent: AUTH")) << first;

    // A new line's log: the credentials appear starred, the rest of the exchange stays.
    line_->Net.reset();
    Run(LogOn(true));
    Run(Send());
    ASSERT_TRUE(Ended("smpt/msg/send/thread/noout")) << Reason();
    const std::string second = ReadAll(log);
    EXPECT_TRUE(Contains(second, "AUTH LOGIN")) << second;
    EXPECT_TRUE(Contains(second, "Sent: ***")) << second;
    // AUTH LOGIN sends user and password as separate Base64 lines, and Base64 is readable by
    // anyone, so both encoded forms must be missing as well.
    EXPECT_FALSE(Contains(second, "YWxpY2U=")) << second;  // "alice"
    EXPECT_FALSE(Contains(second, "c2VjcmV0")) << second;  // "secret"
}

TEST_F(SmtpTest, ServerRefusalsAndAMissingListVariable) {
    Run(LogOn(true, "alice", "wrong"));
    Run(Send());
    EXPECT_EQ(Error(), "errAuthentication");
    // The element's own number is followed by the server's text, so the log-on's refusal can be
    // told from the recipient's below.
    EXPECT_EQ(Reason(), "error/<1216>5.7.8 Authentication credentials invalid");

    // Drops the line's clients, so that the next log-on starts from nothing.
    line_->Net.reset();
    Run(LogOn());
    Run(Send({{"recv", Q("refuse@example.org")}}));
    EXPECT_EQ(Error(), "errMiscSocket");
    EXPECT_EQ(Reason(), "error/<498>5.1.1 Mailbox unavailable");

    // There is no new log-on from here on. The sends get as far as their own list and file errors
    // instead of <484> or <485>, so a refused recipient does not cost the line its connection.
    Run(Send({{"attach", "NOSUCH!"}}));
    EXPECT_EQ(Reason(), "error/<497>");
    const std::string missing = (dir_.path() / "missing.txt").string();
    Run(Send({{"text", Q(missing)}}));
    EXPECT_EQ(Reason(), "error/<495>" + missing + ": ist nicht vorhanden");
    Run(Send({{"attach", Q(missing)}}));
    // An unreadable attachment shares <498> with the server's refusal; the text behind it tells
    // them apart. An unreadable text file has its own <495>.
    EXPECT_EQ(Reason(), "error/<498>Anhang kann nicht gelesen werden: " + missing + ": ist nicht vorhanden");
    EXPECT_EQ(server_->Count(), 0);
}

TEST_F(SmtpTest, HtmlTextAndLineBreaksInValuesStayInTheirHeader) {
    // HTML is recognised from the text itself, whatever the case of the tag; no parameter
    // announces it.
    const std::string text = WriteText("page.txt", "<hTmL><body>hi</body></html>\r\n");
    // Passed on as it is, the line break would end the Subject and start a Bcc header of its own.
    // The one in TO$ would likewise start another RCPT command.
    SetStr("SUBJ$", "Hi\r\nBcc: evil@example.org");
    SetStr("TO$", "to1@example.org\r\nRCPT TO:<evil2@example.org>");
    Run(LogOn());
    Run(Send({{"text", Q(text)}, {"subject", "SUBJ$"}, {"recv", "TO$"}}));
    ASSERT_TRUE(Ended("smpt/msg/send/thread/noout")) << Reason();
    const std::string m = server_->Message(1);
    EXPECT_TRUE(Contains(m, "Content-Type: text/html")) << m;
    // The search includes the line break in front, because the word may well remain inside the
    // Subject's own line.
    EXPECT_FALSE(Contains(m, "\nBcc:")) << m;
    EXPECT_FALSE(Contains(m, "\r\nRCPT")) << m;
    EXPECT_FALSE(Contains(server_->Envelope(1), "evil")) << server_->Envelope(1);
}

// ---- The time-out protocol ----

class ProtocolTest : public MailTest {};

// The parameter is the time-out as the project gives it; both values must behave as 2.
class TimeoutValues : public ProtocolTest, public ::testing::WithParamInterface<const char*> {};

// A silent peer: the second tick closes and drops the client; the worker's failure then ends
// the element with the time-out's text.
TEST_P(TimeoutValues, RunAsTwoTicks) {
    // The peer accepts but sends no greeting, so the worker blocks in its first read.
    ScriptedPeer peer([](ScriptedPeer::Conn& c, ScriptedPeer& p) {
        p.Mark("accepted");
        c.Silent();
    });
    auto& logOn = Add<tSMTPElement>({{"action", "0"}, {"mailserver", Q("127.0.0.1")},
                                     {"portnr", std::to_string(peer.port)}, {"timeout", GetParam()}});
    Begin(logOn);
    ASSERT_TRUE(peer.WaitFor("accepted"));
    // 1 and -5 are both raised to the smallest time-out of 2 ticks.
    EXPECT_EQ(line_->IpTimeout, 2);
    const auto first = Client(tNetProtocol::Smtp);
    Tick();
    EXPECT_TRUE(Waiting());
    EXPECT_EQ(Client(tNetProtocol::Smtp), first);
    Tick();
    // The client is gone with the tick itself, before the worker has reported back.
    EXPECT_EQ(Client(tNetProtocol::Smtp), nullptr);
    ASSERT_TRUE(Complete());
    EXPECT_EQ(Error(), "errMiscSocket");
    EXPECT_EQ(Reason(), "error/<499>");
    EXPECT_EQ(logOn.Result, 2);
    EXPECT_TRUE(logOn.ErrorText.empty());  // the worker's later failure is not recorded
    // The same element runs again, to show that the time-out leaves nothing behind that stops a
    // new attempt. The peer's second "accepted" and a different client prove that a new connection
    // was made.
    Begin(logOn);
    ASSERT_TRUE(peer.WaitFor("accepted", 2));
    EXPECT_NE(Client(tNetProtocol::Smtp), nullptr);
    EXPECT_NE(Client(tNetProtocol::Smtp), first);
}

INSTANTIATE_TEST_SUITE_P(Values, TimeoutValues, ::testing::Values("1", "-5"));

TEST_F(ProtocolTest, ZeroHasNoTimeOut) {
    ScriptedPeer peer([&](ScriptedPeer::Conn& c, ScriptedPeer& p) {
        p.Mark("accepted");
        std::string l;
        c.ReadLine(l);  // the test's own "go" below ends the silence
    });
    auto& logOn = Add<tSMTPElement>({{"action", "0"}, {"mailserver", Q("127.0.0.1")},
                                     {"portnr", std::to_string(peer.port)}, {"timeout", "0"}});
    Begin(logOn);
    ASSERT_TRUE(peer.WaitFor("accepted"));
    EXPECT_EQ(line_->IpTimeout, 0);
    // More ticks than the smallest time-out of 2, so a 0 that was raised like the other small
    // values would show.
    for (int i = 0; i < 5; ++i) Tick();
    EXPECT_TRUE(Waiting());
    EXPECT_NE(Client(tNetProtocol::Smtp), nullptr);
    // Closing the socket is what frees the worker's blocked read. The element then ends with the
    // log-on's general <494>, not with the time-out's <499>.
    Client(tNetProtocol::Smtp)->Close();
    ASSERT_TRUE(Complete());
    EXPECT_TRUE(Contains(Reason(), "error/<494>")) << Reason();
}

// A log-on that cannot talk to its server says why in German: a server that closes at once, a
// port where nobody listens, a server whose greeting is no reply.
TEST_F(ProtocolTest, ALogOnThatFailsSaysWhyInGerman) {
    // Ends both directions of the connection but leaves the descriptor itself open.
    ScriptedPeer closing([](ScriptedPeer::Conn& c, ScriptedPeer&) { ::shutdown(c.fd, SHUT_RDWR); });
    ScriptedPeer garbling([](ScriptedPeer::Conn& c, ScriptedPeer&) {
        c.Send("hi");
        c.Silent();
    });
    // Bound but not listening: a connect is refused.
    const int unused = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(unused, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    ::getsockname(unused, reinterpret_cast<sockaddr*>(&a), &len);
    // The expected texts are in Windows-1252, hence \xFC for "ü".
    const std::pair<int, std::string> cases[] = {
        {closing.port, "Der Server hat die Verbindung geschlossen."},
        {ntohs(a.sin_port), "Die Gegenstelle weist die Verbindung ab"},
        {garbling.port, "Ung\xFCltige Antwort: hi"},
    };
    for (const auto& [port, why] : cases) {
        // Each case needs a line without a client from the case before.
        line_->Net.reset();
        Run(Add<tSMTPElement>({{"action", "0"}, {"mailserver", Q("127.0.0.1")}, {"portnr", std::to_string(port)},
                               {"timeout", "20"}}));
        EXPECT_EQ(Error(), "errMiscSocket") << Reason();
        EXPECT_TRUE(Contains(Reason(), why)) << Reason();
    }
    ::close(unused);
}

// The peer takes the whole dialogue up to DATA and then stops answering, so the worker waits for
// the reply to the message text. With a sendtimeout of 3 the element is still waiting after two
// ticks and ends on the third.
TEST_F(ProtocolTest, APeerStallingAfterDataTimesOutTheSend) {
    ScriptedPeer peer([](ScriptedPeer::Conn& c, ScriptedPeer& p) {
        c.Send("220 ready");
        std::string l;
        while (c.ReadLine(l)) {
            if (l.rfind("EHLO", 0) == 0) c.Send("250 ok");
            else if (l == "DATA") {
                c.Send("354 go on");
                p.Mark("stalled");
                c.Silent();
                return;
            } else c.Send("250 ok");
        }
    });
    Run(Add<tSMTPElement>({{"action", "0"}, {"mailserver", Q("127.0.0.1")},
                           {"portnr", std::to_string(peer.port)}}));
    ASSERT_TRUE(Ended("smpt/msg/connect/thread/noout")) << Reason();
    Begin(Add<tSMTPElement>({{"action", "2"}, {"ownaddress", Q("a@b.c")}, {"recv", Q("d@e.f")},
                             {"sendtimeout", "3"}}));
    ASSERT_TRUE(peer.WaitFor("stalled"));
    Tick();
    Tick();
    EXPECT_TRUE(Waiting());
    Tick();
    ASSERT_TRUE(Complete());
    // The send has its own time-out number; the log-on's is <499>.
    EXPECT_EQ(Reason(), "error/<500>");
    EXPECT_EQ(Client(tNetProtocol::Smtp), nullptr);
}

// The call ends while a worker is blocked: the socket closes, the worker posts nothing, and the
// line's next call runs another element undisturbed.
TEST_F(ProtocolTest, TheEndOfTheCallLeavesALateWorkerWithoutEffect) {
    ScriptedPeer silent([](ScriptedPeer::Conn& c, ScriptedPeer& p) {
        p.Mark("accepted");
        c.Silent();
    });
    ScriptedPeer pop([](ScriptedPeer::Conn& c, ScriptedPeer&) {
        c.Send("+OK ready");
        std::string l;
        while (c.ReadLine(l)) c.Send(l == "STAT" ? "+OK 3 300" : "+OK");
    });
    Begin(Add<tSMTPElement>({{"action", "0"}, {"mailserver", Q("127.0.0.1")},
                             {"portnr", std::to_string(silent.port)}, {"timeout", "30"}}));
    ASSERT_TRUE(silent.WaitFor("accepted"));
    {
        // The script state is locked over the whole teardown. ThreadLock is held only while the
        // running flag is cleared, which happens before the line's clients are ended.
        runtime::ScriptStateLock lock;
        {
            std::lock_guard t(line_->ThreadLock);
            line_->ThreadRunning = false;
        }
        EndLineRuns(*line_);
        line_->ThreadActive = false;
        line_->CurrentElement = nullptr;
    }
    // The worker keeps its client; the line's next elements get one of their own.
    EXPECT_EQ(Client(tNetProtocol::Smtp), nullptr);
    // Shows that the end of the call really closed the socket, although the log-on's time-out of
    // 30 had not run out.
    ASSERT_TRUE(silent.WaitFor("closed"));
    Run(Add<tPOP3Element>({{"action", "0"}, {"connectserver", Q("127.0.0.1")},
                           {"connectport", std::to_string(pop.port)}}));
    ASSERT_TRUE(Ended("pop3/msg/connect/thread/noout")) << Reason();
    Run(Add<tPOP3Element>({{"action", "2"}, {"msgnumvar", "N"}}));
    ASSERT_TRUE(Ended("pop3/msg/msgcount/thread/noout")) << Reason();
    // The first number in the peer's reply to STAT, "+OK 3 300", is the message count.
    EXPECT_EQ(Int("N"), 3);
    // Two posts for the two POP3 elements; a third would have come from the abandoned SMTP worker.
    EXPECT_EQ(target_.Posted(), 2);
}

// The attachment's name reaches the message as the file system holds it.
TEST_F(SmtpTest, ANonAsciiAttachmentNameIsSentUnchanged) {
    WriteText("B\xC3\xA4r.pdf", "%PDF");  // UTF-8 on disk
    Run(LogOn());
    Run(Send({{"attach", Q((dir_.path() / "B\xE4r.pdf").string())}}));  // the project's Windows-1252
    ASSERT_TRUE(Ended("smpt/msg/send/thread/noout")) << Reason();
    const std::string message = server_->Message(1);
    // Either encoded form is accepted, as both name the same "ä": %E4 in iso-8859-1 and %C3%A4 in
    // utf-8.
    EXPECT_TRUE(Contains(message, "filename*=iso-8859-1''B%E4r.pdf") || Contains(message, "filename*=utf-8''B%C3%A4r.pdf"))
        << message;
}

// No way to the secrets store gets it into a message: as the text, as an attachment by name,
// by a list entry, through ".." or a symbolic link.
TEST_F(SmtpTest, TheSecretsStoreIsNeverSent) {
    const std::string store = UseSecretsStore();
    // The link's own name and place give no hint of the store, so the check has to follow it to
    // its target.
    fs::create_symlink(store, dir_.path() / "link.db");
    const std::string viaDots = (dir_.path() / "vault" / ".." / "vault" / "secrets.db").string();
    Run(LogOn());
    Run(Send({{"text", Q(store)}}));
    EXPECT_TRUE(Contains(Reason(), "error/")) << Reason();
    // The "-wal" file beside the database can hold entries not yet moved into it, so it is refused
    // like the store itself.
    for (const std::string& way : {store, viaDots, (dir_.path() / "link.db").string(), store + "-wal"}) {
        Run(Send({{"attach", Q(way)}}));
        EXPECT_TRUE(Contains(Reason(), "error/")) << way << ": " << Reason();
    }
    // Names from a list variable reach the element by another way than a plain name and must meet
    // the same check.
    EXPECT_TRUE(List("FILES!").Assign({(dir_.path() / "link.db").string()}));
    Run(Send({{"attach", "FILES!"}}));
    EXPECT_TRUE(Contains(Reason(), "error/")) << Reason();
    EXPECT_EQ(server_->Count(), 0);
    // The sender sees only an error; the service's log says that the secrets store was the reason.
    EXPECT_TRUE(Contains(ReadAll(dir_.path() / "TavrixService.log"), "secrets store"));
}

// A named pipe or a device as the text or an attachment would keep the worker (and with it the
// line) waiting or reading for ever: each is refused as a file that cannot be read.
TEST_F(SmtpTest, APipeOrADeviceIsNeverRead) {
    UseSecretsStore();  // the running log in the test's folder
    const std::string pipe = (dir_.path() / "pipe.txt").string(), zero = (dir_.path() / "zero.bin").string();
    // Opening a pipe for reading blocks until someone opens it for writing, which nobody does
    // here. Reading /dev/zero would never come to an end.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // The device is reached through a link with a harmless name, so the type must be that of the
    // target, not of the link.
    fs::create_symlink("/dev/zero", zero);
    Run(LogOn());
    Run(Send({{"text", Q(pipe)}}));
    EXPECT_TRUE(Contains(Reason(), "error/")) << Reason();
    for (const std::string& way : {pipe, zero}) {
        Run(Send({{"attach", Q(way)}}));
        EXPECT_TRUE(Contains(Reason(), "error/")) << way << ": " << Reason();
    }
    EXPECT_EQ(server_->Count(), 0);
    const std::string log = ReadAll(dir_.path() / "TavrixService.log");
    // The log names the path as it was given, even for the link, together with the kind of file
    // found there.
    EXPECT_TRUE(Contains(log, "path: \"" + pipe + "\" is a named pipe, not a regular file; not read")) << log;
    EXPECT_TRUE(Contains(log, "path: \"" + zero + "\" is a character device, not a regular file; not read")) << log;
}

// The service knows the store by its folder's identity: a path through the folder's new name
// is no way to it either.
TEST_F(SmtpTest, AStoreWhoseFolderWasRenamedIsNeverSent) {
    // The returned path lies in the renamed folder, so a comparison with the store's configured
    // path would no longer match.
    const std::string moved = HoldSecretsStoreThenMoveIt();
    Run(LogOn());
    for (const std::string& way : {moved, moved + "-wal"}) {
        Run(Send({{"attach", Q(way)}}));
        EXPECT_TRUE(Contains(Reason(), "error/")) << way << ": " << Reason();
    }
    Run(Send({{"text", Q(moved)}}));
    EXPECT_TRUE(Contains(Reason(), "error/")) << Reason();
    EXPECT_EQ(server_->Count(), 0);
    // The log names the new path and still recognises it as the store, so the refusal is not
    // merely that of a missing file.
    EXPECT_TRUE(Contains(ReadAll(dir_.path() / "TavrixService.log"), moved + "\" leads to the service's secrets store"));
}

}  // namespace
}  // namespace tavrix::service::mailtest
