#pragma once
// Forwarding a fax by an HTTP multipart POST: the request body (form fields, the fax and the
// ticked archive documents) and the post itself through libcurl.
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FmailJob.h"
#include "FmailStream.h"
#include "MsMultiPartFormData.h"

namespace tavrix::pagora {

// One document of the archive; a ticked one goes along as a further file part.
struct ArchiveEntry {
    std::string Description, FileName;
    bool Ticked = false;
};

// The settings of an HTTP transfer.
struct HttpTransfer {
    std::string Server;  // URL
    int Port = 80;
    bool UseProxy = false;
    std::string ProxyServer;
    int ProxyPort = 80;
    bool UseAuth = false;
    std::string Username, Password;
    int SSLVersion = 0;  // 0 plain; 1-3 negotiate TLS; 4 TLS 1.0 or later
    bool AllowRedir = true;
    bool VerifyCertificate = true;
    std::string CAFile;  // empty: the system's authorities
    std::string OwnAddress;
};

// What went wrong: the message box's text and the status line's, in UTF-8 (a message sink
// takes its text as CP1252: convert with the kit's codec before showing).
struct SendFailure {
    std::string Message, Status;
};

// The request body; the file parts are numbered from the fax (primary) through the ticked
// archive entries (1., 2., ...), and a file that cannot be read is reported by that number.
struct HttpBody {
    std::unique_ptr<UploadStream> Body;  // read from the files while it is posted
    std::string ContentType;
    std::optional<SendFailure> Failure;
};
HttpBody BuildFaxHttpBody(const HttpTransfer& t, const FaxJob& job, const std::string& faxFile,
                          const std::vector<ArchiveEntry>& archive, const platform::Clock& clock);

// The URL as it is posted: "http://" becomes "https://" when TLS is chosen.
std::string HttpUrl(const HttpTransfer& t);

// Posts the body; the empty text on success, else the reason (connection, TLS, or the
// server's status line without its protocol).
std::string PostFaxHttp(const HttpTransfer& t, const std::string& contentType, UploadStream& body,
                        const std::atomic<bool>* cancel = nullptr);

// The whole HTTP forwarding; status texts go to status in their order.
std::optional<SendFailure> SendFaxHTTP(const HttpTransfer& t, const FaxJob& job, const std::string& faxFile,
                                       const std::vector<ArchiveEntry>& archive, const platform::Clock& clock,
                                       const std::function<void(const std::string&)>& status,
                                       const std::atomic<bool>* cancel = nullptr);

inline constexpr const char* SendFailedStatus = "Fehler beim Versenden den Fax-Dokuments!";

}  // namespace tavrix::pagora
