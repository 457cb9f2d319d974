// The line's HTTP client over libcurl, the temporary download file and the POST body.
#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "MsMultiPartFormData.h"
#include "txElementsHttp.h"
#include "tavrix/platform/BlockingAllowances.h"
#include "tavrix/platform/CodePage.h"
#include "tavrix/platform/CurlReason.h"

namespace tavrix::service {

namespace rt = tavrix::runtime;

namespace {

// The header stores the handle as void*, so the elements that include it need no curl.h; this cast
// brings the type back.
CURL* Handle(void* p) { return static_cast<CURL*>(p); }

// Header names count in any case: "Authorization:" and "authorization:" both match. The length
// check comes first, so a line shorter than the prefix never matches.
bool StartsWithNoCase(const std::string& s, const char* prefix) {
    const size_t n = std::strlen(prefix);
    return s.size() >= n && strncasecmp(s.data(), prefix, n) == 0;
}

// A header line with its credentials starred: the scheme stays, the secret goes.
std::string Starred(const std::string& line) {
    // Other lines pass unchanged. "Authorization: Basic abc" becomes "Authorization: Basic ***"; a
    // value without a space after it, such as "Authorization: abc", cannot be split into scheme
    // and secret and is starred whole.
    if (!StartsWithNoCase(line, "authorization:") && !StartsWithNoCase(line, "proxy-authorization:"))
        return line;
    const size_t colon = line.find(':');
    size_t scheme = line.find_first_not_of(' ', colon + 1);
    if (scheme == std::string::npos) return line.substr(0, colon + 1) + " ***";
    const size_t space = line.find(' ', scheme);
    if (space == std::string::npos) return line.substr(0, colon + 1) + " ***";
    return line.substr(0, space) + " ***";
}

}  // namespace

// ---- The POST body ----

bool BuildHttpPostBody(const std::string& nativeFile, const std::string& shownName,
                       const std::string& contentType, const platform::Clock& clock,
                       std::string& body, std::string& bodyType, int* err) {
    // The whole body is built in memory, and Perform later sends it from there. When the file does
    // not open, body and bodyType stay as the caller passed them.
    rt::TMyFileStream source(nativeFile, "rb");
    if (!source.IsOpen()) {
        // errno is read right after the failed open, before another call can change it.
        if (err) *err = errno;
        return false;
    }
    rt::TMsMultiPartFormDataStream stream(clock);
    stream.AddFile("Filename", shownName, source, contentType);
    // The closing boundary must be in the stream before Data is copied, or the body would end
    // without it.
    stream.Finish();
    body = stream.Data();
    bodyType = stream.RequestContentType();
    return true;
}

// ---- The client ----

tHttpClient::tHttpClient() {
    static std::once_flag once;
    // libcurl's global setup is for the whole process, while each line may create a client of its
    // own; call_once lets one thread do it and makes the others wait until it is done.
    std::call_once(once, [] {
        const platform::ScopedAllowBlocking allowed(platform::kLibraryFirstUse);
        curl_global_init(CURL_GLOBAL_DEFAULT);
    });
    // May yield null; the constructor does not report that, Perform does.
    curl_ = curl_easy_init();
}

// The easy handle goes before the header list because its options still point to that list. After
// Close on an idle client curl_ is already null.
tHttpClient::~tHttpClient() {
    if (curl_) curl_easy_cleanup(Handle(curl_));
    if (headers_) curl_slist_free_all(static_cast<curl_slist*>(headers_));
}

// With a transfer running, this only sets flags: the worker still uses the handle, so Progress
// ends the transfer and the destructor frees the handle. Neither flag is ever cleared, so a closed
// client stays closed.
void tHttpClient::Close() {
    abort_ = true;
    closed_ = true;
    // Idle (no worker holds it): the kept connection ends now, not with the client.
    if (!busy_ && curl_) {
        curl_easy_cleanup(Handle(curl_));
        curl_ = nullptr;
    }
}

// libcurl calls this regularly during a transfer. It passes on only the growth since the last
// call: totals of 1000 and then 1500 report 500 more. When the totals fall, nothing is reported
// and counting goes on from the lower value. Returning 1 makes libcurl abort the transfer.
int tHttpClient::Progress(void* self, long long, long long down, long long, long long up) {
    auto* me = static_cast<tHttpClient*>(self);
    const auto now = static_cast<uint64_t>(std::max(down, 0LL) + std::max(up, 0LL));
    if (now > me->reported_) me->NoteMoved(now - me->reported_);
    me->reported_ = now;
    return me->abort_ ? 1 : 0;
}

size_t tHttpClient::Header(char* data, size_t size, size_t count, void* self) {
    auto* me = static_cast<tHttpClient*>(self);
    const size_t n = size * count;
    std::string line(data, n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    // Each response (an interim one, a redirect) has a header of its own.
    if (line.compare(0, 5, "HTTP/") == 0) me->statusLine_ = line, me->headerBytes_ = 0;
    // The raw length counts, line ends included. A total of exactly MaxHttpHeaderBytes still
    // passes; one byte more returns 0, which libcurl takes as a failed write and ends the
    // transfer.
    me->headerBytes_ += n;
    if (me->headerBytes_ > MaxHttpHeaderBytes) {
        me->headerTooLarge_ = true;
        return 0;
    }
    return n;
}

size_t tHttpClient::Body(char* data, size_t size, size_t count, void* self) {
    auto* me = static_cast<tHttpClient*>(self);
    const size_t n = size * count;
    // received_ never exceeds maxBytes_, so the subtraction cannot wrap, whereas adding n to
    // received_ could. With a cap of 1000 and 900 received, a block of 100 passes and one of 101
    // is refused before the sink sees any of it.
    if (n > me->maxBytes_ - me->received_) {
        me->tooLarge_ = true;
        return 0;
    }
    me->received_ += n;
    if (me->sink_ && !(*me->sink_)(data, size * count)) {
        me->sinkFailed_ = true;
        return 0;
    }
    return size * count;
}

int tHttpClient::Debug(void*, int type, char* data, size_t size, void* self) {
    auto* me = static_cast<tHttpClient*>(self);
    // The copy of the pointer keeps the log alive until this call ends.
    const std::shared_ptr<tProtocolLog> log = me->Log;
    if (!log) return 0;
    const std::string text(data, size);
    switch (type) {
    case CURLINFO_HEADER_OUT:
    case CURLINFO_HEADER_IN: {
        const char* dir = type == CURLINFO_HEADER_OUT ? "Sent" : "Recv";
        size_t from = 0;
        // A block may hold several header lines, and sent headers come as one block. Each line
        // becomes its own log entry so that Starred can look at its beginning; empty lines are
        // left out.
        while (from < text.size()) {
            size_t end = text.find('\n', from);
            if (end == std::string::npos) end = text.size();
            std::string line = text.substr(from, end - from);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (!line.empty()) log->Write(dir, Starred(line));
            from = end + 1;
        }
        break;
    }
    case CURLINFO_DATA_OUT: log->Write("Sent", text); break;
    case CURLINFO_DATA_IN: log->Write("Recv", text); break;
    default: break;
    }
    return 0;
}

void tHttpClient::Apply(const tHttpRequest& r) {
    CURL* c = Handle(curl_);
    // Options start afresh; the connection cache of the handle stays (keep-alive).
    curl_easy_reset(c);
    // Keeps libcurl from using signals for its timeouts, which would disturb a process with
    // several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_URL, r.Url.c_str());
    // This port overrides one written in the URL; a value outside 1 to 65535 leaves the URL's own
    // port or the scheme's default in force.
    if (r.Port > 0 && r.Port <= 65535) curl_easy_setopt(c, CURLOPT_PORT, static_cast<long>(r.Port));
    // With Tls 0 an https URL fails, and so does a redirect to https.
    const char* protocols = r.Tls == 0 ? "http" : "http,https";
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    // libcurl does not copy the list, so it must live through the transfer; the one from the
    // previous request can go now because the reset made the handle forget it.
    if (headers_) curl_slist_free_all(static_cast<curl_slist*>(headers_));
    curl_slist* headers = curl_slist_append(nullptr, "Accept: */*");
    // A name without a value removes the header: libcurl would otherwise announce larger bodies
    // with "Expect: 100-continue" and wait for the answer.
    headers = curl_slist_append(headers, "Expect:");
    if (r.Post) headers = curl_slist_append(headers, ("Content-Type: " + r.BodyType).c_str());
    headers_ = headers;
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    if (r.Post) {
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        // The explicit size lets the body contain zero bytes. POSTFIELDS keeps only the pointer,
        // so r must stay unchanged until the transfer ends.
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.Body.size()));
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, r.Body.data());
    } else {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    }
    if (r.UseProxy) {
        curl_easy_setopt(c, CURLOPT_PROXY, r.ProxyHost.c_str());
        curl_easy_setopt(c, CURLOPT_PROXYPORT, static_cast<long>(r.ProxyPort));
        curl_easy_setopt(c, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
        if (!r.ProxyUser.empty() || !r.ProxyPassword.empty()) {
            curl_easy_setopt(c, CURLOPT_PROXYUSERNAME, r.ProxyUser.c_str());
            curl_easy_setopt(c, CURLOPT_PROXYPASSWORD, r.ProxyPassword.c_str());
            curl_easy_setopt(c, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
        }
    } else {
        // No proxy, also none from the environment.
        curl_easy_setopt(c, CURLOPT_PROXY, "");
    }
    if (r.UseAuth) {
        curl_easy_setopt(c, CURLOPT_USERNAME, r.User.c_str());
        curl_easy_setopt(c, CURLOPT_PASSWORD, r.Password.c_str());
        curl_easy_setopt(c, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
    }
    if (r.Tls != 0) {
        // Sets the lowest version, not the only one; every nonzero Tls value leads here.
        curl_easy_setopt(c, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, r.VerifyPeer ? 1L : 0L);
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, r.VerifyPeer ? 2L : 0L);
        if (!r.ExtraCaFile.empty()) {
            // The extra CA beside the system's store.
            curl_easy_setopt(c, CURLOPT_CAINFO, r.ExtraCaFile.c_str());
            curl_easy_setopt(c, CURLOPT_CAPATH, "/etc/ssl/certs");
        }
    }
    // Without redirects a 3xx answer is the final one, and Perform fails it by its status. With
    // them, a sixteenth redirect ends the transfer with an error.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, r.Redirects ? 1L : 0L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, r.Redirects ? 15L : 0L);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &tHttpClient::Header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &tHttpClient::Body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, this);
    // An announced length above the cap fails before the body comes.
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(r.MaxBytes));
    // libcurl calls Progress only with this at 0; without it Close could not stop a running
    // transfer.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &tHttpClient::Progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, this);
    if (Log) {
        curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);
        curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, &tHttpClient::Debug);
        curl_easy_setopt(c, CURLOPT_DEBUGDATA, this);
    }
}

void tHttpClient::Perform(const tHttpRequest& r, const std::function<bool(const char*, size_t)>& sink) {
    if (!curl_) throw tNetError("Der HTTP-Client kann nicht angelegt werden.");
    if (abort_) throw tNetError(ClosedText);
    if (Log) Log->NewConnection();  // each request has its share of the log
    Apply(r);
    char error[CURL_ERROR_SIZE] = {};
    CURL* c = Handle(curl_);
    // The buffer lives on this stack frame while the handle outlives it, so it is detached again
    // after the transfer.
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    // The callbacks keep their state in members, and the client serves many requests, so all of it
    // starts anew here.
    statusLine_.clear();
    sink_ = &sink;
    sinkFailed_ = false;
    received_ = 0;
    reported_ = 0;
    maxBytes_ = r.MaxBytes;
    tooLarge_ = false;
    headerBytes_ = 0;
    headerTooLarge_ = false;
    const CURLcode rc = curl_easy_perform(c);
    sink_ = nullptr;
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);
    long connects = 0;
    // Counts the connections opened for this transfer; 0 means that a kept one was used again.
    curl_easy_getinfo(c, CURLINFO_NUM_CONNECTS, &connects);
    connects_ += connects;
    // The flags are checked before rc: a callback that refuses data gives libcurl the same write
    // error whatever the reason, and only the flags tell the cases apart.
    if (tooLarge_ || rc == CURLE_FILESIZE_EXCEEDED) throw tNetError(TooLargeText("Die Antwort", r.MaxBytes));
    // libcurl refuses a header line longer than its own limit as if memory ran out: before the
    // body nothing else of the transfer takes memory, so that is the header's size.
    if (headerTooLarge_ || (rc == CURLE_OUT_OF_MEMORY && received_ == 0))
        throw tNetError(TooLargeText("Der Kopf der Antwort", MaxHttpHeaderBytes));
    if (sinkFailed_) throw tHttpStoreError("Die Antwort kann nicht geschrieben werden.");
    if (rc != CURLE_OK) {
        // An abort by Progress arrives here as a libcurl error; the caller gets the text for a
        // closed client instead.
        if (abort_) throw tNetError(ClosedText);
        throw tNetError(platform::fromUtf8(platform::CurlFailure(rc, error)).bytes);
    }
    // The body has gone to the sink by now even for an error status, so an exception from here
    // does not mean that nothing was stored.
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    // Only a final answer counts: an error or a redirect that was not followed fails.
    if (status >= 300 || status < 200) throw tNetError(statusLine_.empty() ? "HTTP " + std::to_string(status) : statusLine_);
}

}  // namespace tavrix::service
