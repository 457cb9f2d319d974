// Forwarding by mail against aiosmtpd on loopback.
#include <gtest/gtest.h>

#include <QtCore/QByteArray>

#include "FmailSmtp.h"
#include "LoopbackServers.h"
#include "TestSupport.h"

using namespace tavrix;
using namespace tavrix::pagora;

namespace {

// Mails faxes with SendFaxSMTP to a capturing server on loopback and then reads back the envelope,
// the login and the message. Type 0 sends without a login, type 1 logs in to the SMTP server, and
// type 2, set by UsePop3, logs in to a POP3 server first. SetUp fills the transfer and the job, a
// test changes them, and Send() passes them on and gathers the status texts in status_. Messages
// are counted from 1, and a refused attempt adds none. The POP3 tests start their own server
// beside the SMTP one.
class MailForward : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(smtp_.ok());
        runtime::test::WriteFile(fax_, fax());
        t_.SMTPServer = "127.0.0.1";
        t_.SMTPPort = smtp_.port;
        t_.OwnAddress = "me@example.org";
        t_.Gateway = "gw@example.org";
        t_.Username = "alice";
        t_.Password = "secret";
        job_.Number = "0301234";
        job_.Headline = "Firma";
        job_.StationId = "+49 30 1";
        job_.Retries = 5;
        job_.Computer = "pc1";
        job_.User = "anna";
    }
    static std::string fax() {
        // The six bytes include a NUL, so the length has to be given.
        std::string s("Sfff\0\1", 6);
        // Steps of 7 reach all 256 byte values within the first 256 rounds, so the 300 bytes test
        // the encoding of each value.
        for (int i = 0; i < 300; ++i) s += static_cast<char>(i * 7);
        return s;
    }
    // POP3 before SMTP, as "bob" with password.
    void UsePop3(int port, const std::string& password) {
        t_.Type = 2;
        t_.POP3Server = "127.0.0.1";
        t_.POP3Port = port;
        t_.Username = "bob";
        t_.Password = password;
    }
    // An empty result means success. The status texts of several calls add up unless the test
    // clears them.
    std::optional<SendFailure> Send() {
        return SendFaxSMTP(t_, job_, fax_, [this](const std::string& s) { status_.push_back(s); });
    }
    // The text between a part's headers and the next delimiter.
    static std::string PartBody(const std::string& mail, const std::string& marker) {
        const size_t at = mail.find(marker);
        if (at == std::string::npos) return {};
        // The marker stands in the part's headers, so the next blank line ends them, and the 4
        // skips its two line breaks.
        const size_t start = mail.find("\r\n\r\n", at) + 4;
        // The 2 keeps the line break before the delimiter: a part "ab" followed by "\r\n--" is
        // returned as "ab\r\n". The expected texts therefore end in a line break.
        return mail.substr(start, mail.find("\r\n--", start) + 2 - start);
    }

    // Declared first because the fax path and the server's directory are built from it.
    runtime::test::TempDir dir_;
    std::string fax_ = dir_ / "in.sff";
    test::SmtpCapture smtp_{dir_ / "smtp"};
    MailTransfer t_;
    FaxJob job_;
    std::vector<std::string> status_;
};

TEST_F(MailForward, LoginSendsTheJobAndTheFax) {
    t_.Type = 1;
    job_.Deferred = PickerTime{2025, 12, 24, 14, 30, 0};
    ASSERT_FALSE(Send());
    // The envelope decides where the mail goes, so it is checked apart from the headers.
    EXPECT_EQ(smtp_.Envelope(1), "from:me@example.org\nrcpt:gw@example.org\n");
    EXPECT_EQ(smtp_.Read("auth"), "LOGIN True\n");
    const std::string mail = smtp_.Message(1);
    EXPECT_NE(mail.find("Subject: FAX:0301234\r\n"), std::string::npos) << mail;
    // The mail must not ask for a read receipt.
    EXPECT_EQ(mail.find("Disposition-Notification-To"), std::string::npos);
    // The text part holds the same lines as a job's control file, but without the [faxcontrol]
    // heading.
    EXPECT_EQ(PartBody(mail, "text/plain"),
              "number=0301234\r\nheadline=Firma\r\nstationid=+49 30 1\r\nretries=5\r\ncomputer=pc1\r\nuser=anna\r\n"
              "deferred=20251224143000\r\n");
    const std::string attached = PartBody(mail, "filename=\"in.sff\"");
    // By default Qt's decoder skips characters outside the base64 alphabet, so the line breaks in
    // the attachment need not be removed first.
    EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromStdString(attached)).toStdString(), fax());
    EXPECT_NE(mail.find("Content-Type: application/octet-stream; name=\"in.sff\""), std::string::npos);
    // Success is reported before the connection is closed, so the two closing texts come after it.
    EXPECT_EQ(status_, (std::vector<std::string>{"Starte Fax-Versand...", "Verbindungsaufbau mit SMTP-Server...",
                                                 "Verbunden mit SMTP-Server...", "Sende Fax als Email...",
                                                 "Versand erfolgreich...", "Trenne von SMTP-Server...",
                                                 "Getrennt von SMTP-Server..."}));
}

// The fax is read from its file in pieces while it is sent: one of several pieces, of a size
// that fills no last line, arrives whole, in lines of 76 characters.
TEST_F(MailForward, ALargeFaxArrivesWhole) {
    // 57 bytes make one base64 line of 76 characters. The size gives 3072 full lines, and the 29
    // bytes left over make a last line of 40.
    std::string big(57 * 1024 * 3 + 29, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 131) >> 3);
    runtime::test::WriteFile(fax_, big);
    ASSERT_FALSE(Send());
    const std::string attached = PartBody(smtp_.Message(1), "filename=\"in.sff\"");
    EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromStdString(attached)).toStdString(), big);
    // Goes from one line break to the next. The 2 steps over the break, which does not count
    // towards the line's length.
    for (size_t at = 0, end; (end = attached.find("\r\n", at)) != std::string::npos; at = end + 2)
        ASSERT_LE(end - at, 76u) << at;
    EXPECT_EQ(attached.substr(attached.size() - 2), "\r\n");
}

TEST_F(MailForward, WithoutLoginNoAuthenticationAndNoDeferredLine) {
    ASSERT_FALSE(Send());
    // Type is left at its default, so the user name and password from SetUp are present but must
    // not be used.
    EXPECT_TRUE(smtp_.Read("auth").empty());
    EXPECT_EQ(PartBody(smtp_.Message(1), "text/plain").find("deferred="), std::string::npos);
}

TEST_F(MailForward, FailuresNameTheirStep) {
    t_.Type = 1;
    t_.Password = "wrong";
    auto f = Send();
    ASSERT_TRUE(f);
    // rfind with position 0 tests how the message starts. What follows is the reason, which is not
    // fixed here.
    EXPECT_EQ(f->Message.rfind("Fehler beim Herstellen der SMTP-Verbindung:\n", 0), 0u) << f->Message;
    EXPECT_EQ(f->Status, SendFailedStatus);

    t_.Type = 0;
    // The line break is removed, so the supposed Bcc header ends up as plain text in the subject
    // line.
    job_.Number = "0301234\r\nBcc: other@example.org";
    ASSERT_FALSE(Send());
    // The refused login delivered no mail, so this is the first message although it is the second
    // attempt.
    const std::string mail = smtp_.Message(1);
    EXPECT_NE(mail.find("Subject: FAX:0301234Bcc: other@example.org\r\n"), std::string::npos) << mail;
    EXPECT_EQ(mail.find("\nBcc:"), std::string::npos) << "a typed value adds no header";

    // The connection works, so the message must name the step that builds the mail.
    fax_ = dir_ / "gone.sff";
    f = Send();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->Message, "Fehler beim Erzeugen der Nachricht:\nDatei oder Ordner nicht vorhanden");
}

TEST_F(MailForward, Pop3LoginStaysOpenWhileTheMailIsSent) {
    test::Pop3Stub pop3(dir_ / "pop3");
    ASSERT_TRUE(pop3.ok());
    UsePop3(pop3.port, "pw");
    ASSERT_FALSE(Send());
    EXPECT_EQ(smtp_.Read("auth"), "") << "no SMTP login after POP3";
    // Still logged in when the mail arrived (a QUIT or close would come before it).
    EXPECT_EQ(runtime::test::ReadFile(dir_ / "events").rfind("pop3 login ok\nsmtp data\n", 0), 0u);
    // The POP3 connection encloses the SMTP one: it is opened first and closed last. Some gateways
    // accept mail without a login of its own while or shortly after the same client is logged in
    // to POP3.
    EXPECT_EQ(status_, (std::vector<std::string>{
                           "Starte Fax-Versand...", "Verbindungsaufbau mit POP3-Server...", "Verbunden mit POP3-Server...",
                           "Verbindungsaufbau mit SMTP-Server...", "Verbunden mit SMTP-Server...",
                           "Sende Fax als Email...", "Versand erfolgreich...", "Trenne von SMTP-Server...",
                           "Getrennt von SMTP-Server...", "Trenne von POP3-Server...", "Getrennt von POP3-Server..."}));
}

TEST_F(MailForward, WrongPop3PasswordStopsBeforeSmtp) {
    test::Pop3Stub pop3(dir_ / "pop3");
    ASSERT_TRUE(pop3.ok());
    UsePop3(pop3.port, "wrong");
    const auto f = Send();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->Message.rfind("Fehler beim Herstellen der POP3-Verbindung:\n", 0), 0u) << f->Message;
    // A refused POP3 login must end the job before the SMTP server is even contacted.
    EXPECT_EQ(smtp_.Connections(), 0);
    // The attempt to connect is the last status, so neither a success nor a disconnect is reported
    // after the refusal.
    EXPECT_EQ(status_.back(), "Verbindungsaufbau mit POP3-Server...");
}

TEST_F(MailForward, Pop3LoginAgainstDovecot) {
    test::Dovecot pop3(dir_ / "dovecot");
    ASSERT_TRUE(pop3.Up()) << pop3.Log();
    UsePop3(pop3.port, "wrong");
    const auto f = Send();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->Message.rfind("Fehler beim Herstellen der POP3-Verbindung:\n", 0), 0u) << f->Message;
    EXPECT_EQ(smtp_.Connections(), 0) << "no SMTP connection after a refused POP3 login";

    t_.Password = "pw";
    // Cleared so that the positions checked below belong to the second attempt.
    status_.clear();
    const auto ok = Send();
    ASSERT_FALSE(ok) << ok->Message << "\n" << pop3.Log();
    EXPECT_NE(smtp_.Message(1).find("Subject: FAX:0301234"), std::string::npos);
    // The POP3 server's own log confirms the login, independently of what the status texts claim.
    EXPECT_NE(pop3.Log().find("Login: user=<bob>"), std::string::npos) << pop3.Log();
    EXPECT_EQ(status_[1], "Verbindungsaufbau mit POP3-Server...");
    EXPECT_EQ(status_.back(), "Getrennt von POP3-Server...");
}

}  // namespace
