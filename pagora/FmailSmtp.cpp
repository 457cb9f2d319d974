/*
 * Builds the fax e-mail as a stream and sends it over SMTP with libcurl. FaxMailStream lays out
 * the message as text, encoded file and closing text; BuildFaxMail reads that stream into a
 * string, while SendFaxSMTP hands it to libcurl piece by piece. For type 2 a POP3 connection is
 * opened first and held until the mail is out. OnDebug watches the SMTP commands during the
 * transfer, so that a failure can be put down to connecting or to sending.
 */
#include "FmailSmtp.h"

#include <QtCore/QByteArray>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>

#include "FmailCurl.h"
#include "SystemErrors.h"

namespace tavrix::pagora {

namespace {

// The path after the final slash stays empty: libcurl would take an SMTP path as the name to greet
// the server with, and uses the local host name without one.
std::string Url(const char* scheme, const std::string& host, int port) {
    return std::string(scheme) + "://" + host + ":" + std::to_string(port) + "/";
}

// A header value as RFC 2047 asks for one that is not plain ASCII.
std::string HeaderText(const std::string& s) {
    // One byte from 0x80 up turns the whole text into a single encoded word: "ü" is the bytes C3
    // BC and becomes =?UTF-8?B?w7w=?=. The cast is needed because char may be signed, and such
    // bytes would then compare as negative.
    for (const char c : s)
        if (static_cast<unsigned char>(c) >= 0x80)
            return "=?UTF-8?B?" + QByteArray::fromStdString(s).toBase64().toStdString() + "?=";
    return s;
}

// Follows the SMTP dialogue to tell a failure while connecting from one while sending, and to
// report the steps as they happen.
struct Dialogue {
    // Borrowed from the caller of SendFaxSMTP, so it must stay valid for the whole transfer.
    const std::function<void(const std::string&)>* status;
    bool sending = false;
};

int OnDebug(CURL*, curl_infotype type, char* data, size_t size, void* user) {
    auto* d = static_cast<Dialogue*>(user);
    // The data is not null-terminated, so its size is tested before the ten characters are
    // compared. MAIL FROM goes out after the greeting and any login, which makes it the mark
    // between connecting and sending; the flag keeps the texts from being reported twice.
    if (type == CURLINFO_HEADER_OUT && !d->sending && size >= 10 && strncasecmp(data, "MAIL FROM:", 10) == 0) {
        d->sending = true;
        (*d->status)("Verbunden mit SMTP-Server...");
        (*d->status)("Sende Fax als Email...");
    }
    return 0;
}

}  // namespace

std::unique_ptr<UploadStream> FaxMailStream(const MailTransfer& t, const FaxJob& job, const std::string& faxFile,
                                           std::string& reason) {
    auto mail = std::make_unique<UploadStream>();
    // A boundary that starts "=_" never occurs in base64 text; the random part keeps it out of
    // the job's lines.
    std::random_device random;
    const std::string boundary = "=_fax_" + std::to_string(random()) + "_" + std::to_string(random());
    const std::string name = HeaderText(std::filesystem::path(faxFile).filename().string());
    std::string m;
    m += "From: <" + OneLine(t.OwnAddress) + ">\r\n";
    m += "To: <" + OneLine(t.Gateway) + ">\r\n";
    m += "Subject: " + HeaderText("FAX:" + OneLine(job.Number)) + "\r\n";
    m += "MIME-Version: 1.0\r\n";
    m += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n";
    m += "--" + boundary + "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n";
    // No line break is added after the job lines, so they must end with one themselves for the
    // next boundary to start a line.
    m += JobLines(job);
    m += "--" + boundary + "\r\nContent-Type: application/octet-stream; name=\"" + name + "\"\r\n";
    m += "Content-Transfer-Encoding: base64\r\nContent-Disposition: attachment; filename=\"" + name + "\"\r\n\r\n";
    mail->AddText(std::move(m));
    if (!mail->AddFile(faxFile, true)) {
        // errno is read at once, before another call can change it; AddFile leaves it set for
        // this.
        reason = gui::GermanSystemErrorUtf8(errno);
        return nullptr;
    }
    // The encoded file ends with CR LF, so the closing boundary begins on its own line.
    mail->AddText("--" + boundary + "--\r\n");
    return mail;
}

std::optional<std::string> BuildFaxMail(const MailTransfer& t, const FaxJob& job, const std::string& faxFile,
                                        std::string& reason) {
    const std::unique_ptr<UploadStream> mail = FaxMailStream(t, job, faxFile, reason);
    std::string m;
    if (!mail) return std::nullopt;
    if (!mail->ReadAll(m)) {
        reason = mail->Reason();
        return std::nullopt;
    }
    return m;
}

std::optional<SendFailure> SendFaxSMTP(const MailTransfer& t, const FaxJob& job, const std::string& faxFile,
                                       const std::function<void(const std::string&)>& status,
                                       const std::atomic<bool>* cancel) {
    const auto fail = [](const std::string& lead, const std::string& reason) {
        return SendFailure{lead + "\n" + reason, SendFailedStatus};
    };
    std::string reason;
    // The message is prepared before any server is contacted, so a fax that cannot be opened fails
    // without a connection.
    const std::unique_ptr<UploadStream> mail = FaxMailStream(t, job, faxFile, reason);
    if (!mail) return fail("Fehler beim Erzeugen der Nachricht:", reason);
    status("Starte Fax-Versand...");
    char error[CURL_ERROR_SIZE] = {};
    // The POP3 login's connection stays open until the mail is sent: the handle keeps it.
    curl::Easy pop;
    // Only type 2 fills pop; for the others it stays empty and the closing steps at the end are
    // skipped.
    if (t.Type == 2) {
        status("Verbindungsaufbau mit POP3-Server...");
        pop = curl::NewEasy(cancel);
        curl_easy_setopt(pop.get(), CURLOPT_URL, Url("pop3", t.POP3Server, t.POP3Port).c_str());
        curl_easy_setopt(pop.get(), CURLOPT_USERNAME, t.Username.c_str());
        curl_easy_setopt(pop.get(), CURLOPT_PASSWORD, t.Password.c_str());
        // The transfer stops once the connection is set up, login included; no mail is listed or
        // fetched.
        curl_easy_setopt(pop.get(), CURLOPT_CONNECT_ONLY, 1L);
        curl_easy_setopt(pop.get(), CURLOPT_ERRORBUFFER, error);
        curl_easy_setopt(pop.get(), CURLOPT_NOSIGNAL, 1L);
        if (const CURLcode rc = curl_easy_perform(pop.get()); rc != CURLE_OK)
            return fail("Fehler beim Herstellen der POP3-Verbindung:", platform::CurlFailure(rc, error));
        status("Verbunden mit POP3-Server...");
    }
    status("Verbindungsaufbau mit SMTP-Server...");
    curl::Easy smtp = curl::NewEasy(cancel);
    CURL* c = smtp.get();
    // libcurl keeps only the pointer to this list, so rcpt has to live until the transfer is done.
    curl::Slist rcpt(curl_slist_append(nullptr, ("<" + OneLine(t.Gateway) + ">").c_str()));
    const std::string from = "<" + OneLine(t.OwnAddress) + ">";
    Dialogue dialogue{&status};
    // The buffer is shared with the POP3 step; clearing it keeps old text out of an SMTP failure.
    error[0] = 0;
    curl_easy_setopt(c, CURLOPT_URL, Url("smtp", t.SMTPServer, t.SMTPPort).c_str());
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.c_str());
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt.get());
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c, CURLOPT_READFUNCTION, UploadStream::CurlRead);
    curl_easy_setopt(c, CURLOPT_READDATA, mail.get());
    // The size is worked out beforehand from the pieces, so it must match what Read delivers to
    // the byte.
    curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(mail->Size()));
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, OnDebug);
    curl_easy_setopt(c, CURLOPT_DEBUGDATA, &dialogue);
    // libcurl calls the debug function only in verbose mode; without this line sending would stay
    // false and its status texts would not appear.
    curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);
    if (t.Type == 1) {
        // Limits libcurl to the LOGIN method instead of letting it choose among those the server
        // offers.
        curl_easy_setopt(c, CURLOPT_LOGIN_OPTIONS, "AUTH=LOGIN");
        curl_easy_setopt(c, CURLOPT_USERNAME, t.Username.c_str());
        curl_easy_setopt(c, CURLOPT_PASSWORD, t.Password.c_str());
    }
    if (const CURLcode rc = curl_easy_perform(c); rc != CURLE_OK) {
        // CurlRead aborts the transfer when the fax cannot be read, and the stream then holds the
        // reason. An abort without such a reason falls through to the general message.
        if (rc == CURLE_ABORTED_BY_CALLBACK && !mail->Reason().empty())
            return fail("Fehler beim Erzeugen der Nachricht:", mail->Reason());
        return fail(dialogue.sending ? "Fehler beim Email-Versand des Fax-Dokuments:" : "Fehler beim Herstellen der SMTP-Verbindung:",
                    platform::CurlFailure(rc, error));
    }
    status("Versand erfolgreich...");
    status("Trenne von SMTP-Server...");
    smtp.reset();  // QUIT
    status("Getrennt von SMTP-Server...");
    if (pop) {
        status("Trenne von POP3-Server...");
        pop.reset();
        status("Getrennt von POP3-Server...");
    }
    return std::nullopt;
}

}  // namespace tavrix::pagora
