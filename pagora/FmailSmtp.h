#pragma once
// Forwarding a fax as an e-mail to the gateway: the mail (job lines as text, the fax as the only
// attachment) and its sending through libcurl, without login, with LOGIN, or after a POP3 login.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "FmailHttp.h"
#include "FmailJob.h"
#include "FmailStream.h"

namespace tavrix::pagora {

// The settings of a mail transfer; Type 0 plain, 1 LOGIN, 2 POP3 login before sending.
struct MailTransfer {
    int Type = 0;
    std::string SMTPServer;
    int SMTPPort = 25;
    std::string POP3Server;
    int POP3Port = 110;
    std::string Username, Password;
    std::string OwnAddress, Gateway;
};

// The message: headers, the job's lines as text body, the fax base64-encoded as
// application/octet-stream with its file name, read from the file while it is sent. Nothing
// when the fax cannot be opened (reason set).
std::unique_ptr<UploadStream> FaxMailStream(const MailTransfer& t, const FaxJob& job, const std::string& faxFile,
                                           std::string& reason);
// The same message whole, for a look at it.
std::optional<std::string> BuildFaxMail(const MailTransfer& t, const FaxJob& job, const std::string& faxFile,
                                        std::string& reason);

// Sends the mail; status texts go to status in their order.
std::optional<SendFailure> SendFaxSMTP(const MailTransfer& t, const FaxJob& job, const std::string& faxFile,
                                       const std::function<void(const std::string&)>& status,
                                       const std::atomic<bool>* cancel = nullptr);

}  // namespace tavrix::pagora
