/*
 * Builds the form-data body of a fax job and posts it through libcurl, turning a failure into
 * texts for the user. SendFaxHTTP runs both steps in order: BuildFaxHttpBody queues the fields,
 * the fax and the ticked documents in an UploadStream, then PostFaxHttp lets libcurl pull that
 * stream while it sends. The boundary links the two: it separates the parts in the body and
 * reaches the server inside ContentType, so both must come from the same form object. A file the
 * stream refuses ends the job before libcurl is used.
 */
#include "FmailHttp.h"


#include <strings.h>

#include <cstring>
#include <filesystem>
#include <mutex>

#include "FmailCurl.h"
#include "SystemErrors.h"

namespace tavrix::pagora {

namespace {

std::string BaseName(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// The parts as the service's form-data stream writes them, the files read while they are sent.
class FormParts {
public:
    // body is kept by reference and must outlive this object; boundary must be the one named in
    // the request's content type.
    FormParts(UploadStream& body, std::string boundary) : body_(body), boundary_(std::move(boundary)) {}
    void Field(const std::string& name, const std::string& value) {
        body_.AddText("--" + boundary_ + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value +
                      "\r\n");
    }
    bool File(const std::string& file) {
        // A file's content is added without a closing line break, so the next part has to supply
        // it. The first file follows a field, which ended with its own CR LF, and needs none: with
        // a fax and two documents files_ is 0, 1, 2 and the heads start with nothing, CR LF, CR
        // LF.
        std::string head = files_++ > 0 ? "\r\n" : "";
        head += "--" + boundary_ + "\r\nContent-Disposition: form-data; name=\"Filename\"; filename=\"" + BaseName(file) +
                "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
        body_.AddText(std::move(head));
        // On false the part's head is already in the stream, so the body is of no use any more and
        // the caller drops it.
        return body_.AddFile(file, false);
    }
    // The leading CR LF closes the last file's content, so this belongs after at least one File
    // call.
    void Finish() { body_.AddText("\r\n--" + boundary_ + "--\r\n"); }

private:
    UploadStream& body_;
    std::string boundary_;
    int files_ = 0;
};

// Keeps the last status line's code and reason ("500 Internal Server Error").
size_t OnHeader(char* data, size_t size, size_t n, void* user) {
    // libcurl's header data has no terminating zero; its length is size * n.
    const std::string line(data, size * n);
    // After a redirect each response brings its own status line, and the later one replaces the
    // earlier.
    if (line.rfind("HTTP/", 0) == 0) {
        // "HTTP/1.1 404 Not Found" has its first space at 8, so the text from 9 on is kept.
        // Without a space npos + 1 wraps to 0 and the whole line stays.
        std::string status = line.substr(std::min(line.size(), line.find(' ') + 1));
        while (!status.empty() && (status.back() == '\r' || status.back() == '\n')) status.pop_back();
        *static_cast<std::string*>(user) = status;
    }
    // Any other count makes libcurl end the transfer with an error.
    return size * n;
}

// Without a write function libcurl would print the server's answer to standard output.
size_t Discard(char*, size_t size, size_t n, void*) { return size * n; }

}  // namespace

HttpBody BuildFaxHttpBody(const HttpTransfer& t, const FaxJob& job, const std::string& faxFile,
                          const std::vector<ArchiveEntry>& archive, const platform::Clock& clock) {
    HttpBody r;
    const runtime::TMsMultiPartFormDataStream form(clock);  // its boundary and content type
    r.ContentType = form.RequestContentType();
    r.Body = std::make_unique<UploadStream>();
    FormParts parts(*r.Body, form.Boundary());
    const std::pair<const char*, std::string> fields[] = {
        {"Username", t.Username},     {"Password", t.Password},
        {"Number", OneLine(job.Number)},       {"Headline", OneLine(job.Headline)},
        {"StationID", OneLine(job.StationId)}, {"Retries", std::to_string(job.Retries)},
        {"Computer", OneLine(job.Computer)},   {"User", OneLine(job.User)},
        {"Email", t.OwnAddress},
    };
    for (const auto& [name, value] : fields) parts.Field(name, value);
    // An undeferred job has no such field at all, rather than an empty one.
    if (job.Deferred) parts.Field("Deferred", DeferredText(*job.Deferred));
    if (!parts.File(faxFile)) {
        r.Body.reset();
        r.Failure = SendFailure{"Fehler beim Erzeugen der primären Sendedatei:\n" + gui::GermanSystemErrorUtf8(errno),
                                SendFailedStatus};
        return r;
    }
    int number = 0;
    for (const ArchiveEntry& e : archive) {
        if (!e.Ticked) continue;
        // Only ticked entries count: with ticked, unticked, ticked, a failure of the third entry
        // is reported as document 2.
        ++number;
        if (!parts.File(e.FileName)) {
            // errno is read before the body is released, as freeing it can overwrite the value.
            const std::string reason = gui::GermanSystemErrorUtf8(errno);
            r.Body.reset();
            r.Failure = SendFailure{"Fehler beim Erzeugen des " + std::to_string(number) + ". Anhangs:\n" + reason, reason};
            return r;
        }
    }
    parts.Finish();
    return r;
}

std::string HttpUrl(const HttpTransfer& t) {
    std::string url = t.Server;
    if (t.SSLVersion >= 1 && t.SSLVersion <= 4 && url.size() >= 7 && strncasecmp(url.c_str(), "http://", 7) == 0)
        url = "https://" + url.substr(7);
    return url;
}

std::string PostFaxHttp(const HttpTransfer& t, const std::string& contentType, UploadStream& body,
                        const std::atomic<bool>* cancel) {
    curl::Easy curl = curl::NewEasy(cancel);
    if (!curl) return "libcurl";
    CURL* c = curl.get();
    // libcurl copies the header text but not the list, which must live until the transfer is over.
    curl::Slist headers(
        curl_slist_append(nullptr, ("Content-Type: " + contentType).c_str()));
    // A gateway need not know "100 Continue": the body goes with the request.
    headers.reset(curl_slist_append(headers.release(), "Expect:"));
    const std::string url = HttpUrl(t);
    char error[CURL_ERROR_SIZE] = {};
    std::string status;
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    // This port takes precedence over one written in the URL.
    curl_easy_setopt(c, CURLOPT_PORT, static_cast<long>(t.Port));
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    body.Rewind();
    curl_easy_setopt(c, CURLOPT_READFUNCTION, UploadStream::CurlRead);
    curl_easy_setopt(c, CURLOPT_READDATA, &body);
    // libcurl goes back in the body when it has to send it again, for instance after a redirect or
    // an authentication round.
    curl_easy_setopt(c, CURLOPT_SEEKFUNCTION, UploadStream::CurlSeek);
    curl_easy_setopt(c, CURLOPT_SEEKDATA, &body);
    // The size must match what CurlRead delivers, since it is announced to the server in advance.
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.Size()));
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &status);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Discard);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // Only the configured proxy, never one from the environment.
    const std::string proxy = t.UseProxy ? t.ProxyServer + ":" + std::to_string(t.ProxyPort) : std::string();
    curl_easy_setopt(c, CURLOPT_PROXY, proxy.c_str());
    // The form carries Username and Password in either case; UseAuth sends them in the Basic
    // authorization header as well.
    if (t.UseAuth) {
        curl_easy_setopt(c, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
        curl_easy_setopt(c, CURLOPT_USERNAME, t.Username.c_str());
        curl_easy_setopt(c, CURLOPT_PASSWORD, t.Password.c_str());
    }
    if (t.SSLVersion >= 1 && t.SSLVersion <= 4) {
        curl_easy_setopt(c, CURLOPT_SSLVERSION, t.SSLVersion == 4 ? CURL_SSLVERSION_TLSv1 : CURL_SSLVERSION_DEFAULT);
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, t.VerifyCertificate ? 1L : 0L);
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, t.VerifyCertificate ? 2L : 0L);
        if (!t.CAFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, t.CAFile.c_str());
    }
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, t.AllowRedir ? 1L : 0L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 15L);
    const CURLcode rc = curl_easy_perform(c);
    // A failed read of the body and a cancelled transfer end with the same code. Only the former
    // leaves a reason in body, so that is looked at first and a cancel falls through to
    // CurlFailure.
    if (rc == CURLE_ABORTED_BY_CALLBACK && !body.Reason().empty()) return body.Reason();
    if (rc != CURLE_OK) return platform::CurlFailure(rc, error);
    long code = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
    // An HTTP error is still CURLE_OK for libcurl, so the code is tested here. With redirects off,
    // a 302 counts as a failure too.
    if (code >= 300) return status.empty() ? std::to_string(code) : status;
    return {};
}

std::optional<SendFailure> SendFaxHTTP(const HttpTransfer& t, const FaxJob& job, const std::string& faxFile,
                                       const std::vector<ArchiveEntry>& archive, const platform::Clock& clock,
                                       const std::function<void(const std::string&)>& status,
                                       const std::atomic<bool>* cancel) {
    HttpBody b = BuildFaxHttpBody(t, job, faxFile, archive, clock);
    if (b.Failure) return b.Failure;
    // status is called without a test, so it must hold a function.
    status("Sende Fax per HTTP...");
    if (const std::string reason = PostFaxHttp(t, b.ContentType, *b.Body, cancel); !reason.empty())
        return SendFailure{"Fehler beim Übermitteln des Faxauftrags zum Server:\n" + reason, reason};
    status("Versand erfolgreich...");
    return std::nullopt;
}

}  // namespace tavrix::pagora
