#include "FmailSmtp.h"

#include <QtCore/QByteArray>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

#include "FmailCurl.h"
#include "MsMultiPartFormData.h"

namespace tavrix::pagora {

namespace {

std::string Url(const char* scheme, const std::string& host, int port) {
    return std::string(scheme) + "://" + host + ":" + std::to_string(port) + "/";
}

// A header value as RFC 2047 asks for one that is not plain ASCII.
std::string HeaderText(const std::string& s) {
    for (const char c : s)
        if (static_cast<unsigned char>(c) >= 0x80)
            return "=?UTF-8?B?" + QByteArray::fromStdString(s).toBase64().toStdString() + "?=";
    return s;
}

std::string Base64Lines(const std::string& bytes) {
    const std::string b = QByteArray::fromStdString(bytes).toBase64().toStdString();
    std::string out;
    for (size_t i = 0; i < b.size(); i += 76) out += b.substr(i, 76) + "\r\n";
    return out;
}

struct Upload {
    const std::string* data;
    size_t pos = 0;
};

size_t ReadMail(char* buf, size_t size, size_t n, void* user) {
    auto* u = static_cast<Upload*>(user);
    const size_t len = std::min(size * n, u->data->size() - u->pos);
    std::memcpy(buf, u->data->data() + u->pos, len);
    u->pos += len;
    return len;
}

// Follows the SMTP dialogue to tell a failure while connecting from one while sending, and to
// report the steps as they happen.
struct Dialogue {
    const std::function<void(const std::string&)>* status;
    bool sending = false;
};

int OnDebug(CURL*, curl_infotype type, char* data, size_t size, void* user) {
    auto* d = static_cast<Dialogue*>(user);
    if (type == CURLINFO_HEADER_OUT && !d->sending && size >= 10 && strncasecmp(data, "MAIL FROM:", 10) == 0) {
        d->sending = true;
        (*d->status)("Verbunden mit SMTP-Server...");
        (*d->status)("Sende Fax als Email...");
    }
    return 0;
}

std::string Reason(CURLcode rc, const char* error) { return error[0] ? std::string(error) : curl_easy_strerror(rc); }

}  // namespace

std::optional<std::string> BuildFaxMail(const MailTransfer& t, const FaxJob& job, const std::string& faxFile,
                                        std::string& reason) {
    runtime::TMyFileStream in(faxFile, "rb");
    if (!in.IsOpen()) {
        reason = std::strerror(errno);
        return std::nullopt;
    }
    runtime::TMyMemoryStream fax;
    fax.CopyAllFrom(in);
    const std::string boundary = "=_fax_" + QByteArray::number(static_cast<qulonglong>(fax.Data().size())).toStdString() +
                                 "_" + std::to_string(std::hash<std::string>{}(fax.Data()));
    const std::string name = HeaderText(std::filesystem::path(faxFile).filename().string());
    std::string m;
    m += "From: <" + OneLine(t.OwnAddress) + ">\r\n";
    m += "To: <" + OneLine(t.Gateway) + ">\r\n";
    m += "Subject: " + HeaderText("FAX:" + OneLine(job.Number)) + "\r\n";
    m += "MIME-Version: 1.0\r\n";
    m += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n";
    m += "--" + boundary + "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n";
    m += JobLines(job);
    m += "--" + boundary + "\r\nContent-Type: application/octet-stream; name=\"" + name + "\"\r\n";
    m += "Content-Transfer-Encoding: base64\r\nContent-Disposition: attachment; filename=\"" + name + "\"\r\n\r\n";
    m += Base64Lines(fax.Data());
    m += "--" + boundary + "--\r\n";
    return m;
}

std::optional<SendFailure> SendFaxSMTP(const MailTransfer& t, const FaxJob& job, const std::string& faxFile,
                                       const std::function<void(const std::string&)>& status) {
    const auto fail = [](const std::string& lead, const std::string& reason) {
        return SendFailure{lead + "\n" + reason, SendFailedStatus};
    };
    std::string reason;
    const std::optional<std::string> mail = BuildFaxMail(t, job, faxFile, reason);
    if (!mail) return fail("Fehler beim Erzeugen der Nachricht:", reason);
    status("Starte Fax-Versand...");
    char error[CURL_ERROR_SIZE] = {};
    // The POP3 login's connection stays open until the mail is sent: the handle keeps it.
    curl::Easy pop;
    if (t.Type == 2) {
        status("Verbindungsaufbau mit POP3-Server...");
        pop = curl::NewEasy();
        curl_easy_setopt(pop.get(), CURLOPT_URL, Url("pop3", t.POP3Server, t.POP3Port).c_str());
        curl_easy_setopt(pop.get(), CURLOPT_USERNAME, t.Username.c_str());
        curl_easy_setopt(pop.get(), CURLOPT_PASSWORD, t.Password.c_str());
        curl_easy_setopt(pop.get(), CURLOPT_CONNECT_ONLY, 1L);
        curl_easy_setopt(pop.get(), CURLOPT_ERRORBUFFER, error);
        curl_easy_setopt(pop.get(), CURLOPT_NOSIGNAL, 1L);
        if (const CURLcode rc = curl_easy_perform(pop.get()); rc != CURLE_OK)
            return fail("Fehler beim Herstellen der POP3-Verbindung:", Reason(rc, error));
        status("Verbunden mit POP3-Server...");
    }
    status("Verbindungsaufbau mit SMTP-Server...");
    curl::Easy smtp = curl::NewEasy();
    CURL* c = smtp.get();
    curl::Slist rcpt(curl_slist_append(nullptr, ("<" + OneLine(t.Gateway) + ">").c_str()));
    const std::string from = "<" + OneLine(t.OwnAddress) + ">";
    Upload upload{&*mail};
    Dialogue dialogue{&status};
    error[0] = 0;
    curl_easy_setopt(c, CURLOPT_URL, Url("smtp", t.SMTPServer, t.SMTPPort).c_str());
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.c_str());
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt.get());
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c, CURLOPT_READFUNCTION, ReadMail);
    curl_easy_setopt(c, CURLOPT_READDATA, &upload);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, OnDebug);
    curl_easy_setopt(c, CURLOPT_DEBUGDATA, &dialogue);
    curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);
    if (t.Type == 1) {
        curl_easy_setopt(c, CURLOPT_LOGIN_OPTIONS, "AUTH=LOGIN");
        curl_easy_setopt(c, CURLOPT_USERNAME, t.Username.c_str());
        curl_easy_setopt(c, CURLOPT_PASSWORD, t.Password.c_str());
    }
    if (const CURLcode rc = curl_easy_perform(c); rc != CURLE_OK)
        return fail(dialogue.sending ? "Fehler beim Email-Versand des Fax-Dokuments:" : "Fehler beim Herstellen der SMTP-Verbindung:",
                    Reason(rc, error));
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
