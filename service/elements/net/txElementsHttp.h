#pragma once
// The HTTP element: fetch a resource into a file (GET), upload a file as a multipart form
// (POST); the dial-up and ping actions share the class and live in txElementsHttpDial.cpp and
// txElementsHttpPing.cpp.
// The line keeps one HTTP client (a libcurl handle, so a keep-alive connection survives from
// one element to the next) and its protocol log.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "tavrix/platform/Clock.h"
#include "tavrix/platform/ReplacingFile.h"
#include "txElement.h"
#include "txNetOperation.h"

namespace tavrix::service {

struct tDial;

// Everything one request needs, evaluated on the engine thread; the worker applies it.
struct tHttpRequest {
    std::string Url;
    int32_t Port = 80;
    bool UseProxy = false;
    std::string ProxyHost, ProxyUser, ProxyPassword;
    int32_t ProxyPort = 80;
    bool UseAuth = false;
    std::string User, Password;
    int32_t Tls = 0;  // 0 plain TCP, 1-4 TLS 1.2 or later
    bool Redirects = false;
    bool VerifyPeer = true;
    std::string ExtraCaFile;  // native path, "" = the system store only
    bool Post = false;
    std::string Body, BodyType;  // the prepared POST body and its Content-Type
    uint64_t MaxBytes = DefaultSizeCap;  // the response body's cap ("httpmaxdownload")
};

// The URL as it may be shown or logged: user name and password of its authority left out
// ("https://u:p@host/x" -> "https://host/x").
std::string UrlWithoutUserInfo(const std::string& url);

// A failure to store the response (the sink refused bytes).
class tHttpStoreError : public tNetError {
public:
    using tNetError::tNetError;
};

// The line's HTTP client. One worker uses it at a time; Close (any thread) makes a running
// transfer fail and keeps the client from being used again.
class tHttpClient : public tNetClient {
public:
    tHttpClient();
    ~tHttpClient() override;
    tHttpClient(const tHttpClient&) = delete;
    tHttpClient& operator=(const tHttpClient&) = delete;

    // Engine thread: a running transfer fails; an idle client closes its connection.
    void Close() override;
    // Neither closed nor held by a worker: a new request may use it.
    bool Usable() const { return !closed_ && !busy_; }
    // Taken by the engine thread for a worker; the worker gives it back at its end.
    void Take() { busy_ = true; }
    void GiveBack() { busy_ = false; }

    // On a worker: the request; the response body goes to sink (false: tHttpStoreError).
    // A status of 300 or above is a failure with the status line as its text, and so is a
    // body larger than r.MaxBytes (announced or received) and a header larger than
    // MaxHttpHeaderBytes.
    void Perform(const tHttpRequest& r, const std::function<bool(const char*, size_t)>& sink);
    // For the log: how many connections this client has opened.
    long Connects() const { return connects_; }

private:
    void Apply(const tHttpRequest& r);
    static int Progress(void* self, long long, long long, long long, long long);
    static size_t Header(char* data, size_t size, size_t count, void* self);
    static size_t Body(char* data, size_t size, size_t count, void* self);
    static int Debug(void* handle, int type, char* data, size_t size, void* self);

    void* curl_ = nullptr;
    void* headers_ = nullptr;
    std::atomic<bool> closed_{false}, busy_{false}, abort_{false};
    std::string statusLine_;
    const std::function<bool(const char*, size_t)>* sink_ = nullptr;
    bool sinkFailed_ = false;
    uint64_t received_ = 0, maxBytes_ = 0;
    uint64_t reported_ = 0;  // bytes of the running request already counted as moved
    bool tooLarge_ = false;
    uint64_t headerBytes_ = 0;  // of the response being read
    bool headerTooLarge_ = false;
    long connects_ = 0;
};

// The most a response's header may take (libcurl refuses a longer single line itself).
inline constexpr uint64_t MaxHttpHeaderBytes = 100 * 1024;

// The POST body: one part "Filename" with the file's name and contentType, then the closing
// boundary; bodyType receives "multipart/form-data; boundary=...". False (err: why, an
// errno) when the file cannot be read.
bool BuildHttpPostBody(const std::string& nativeFile, const std::string& shownName,
                       const std::string& contentType, const platform::Clock& clock,
                       std::string& body, std::string& bodyType, int* err = nullptr);

// The text of a dial-up state, or with an error the dial-up API's text for it (at most 100
// characters).
std::string DialStateText(uint32_t state, uint32_t error);
std::string RasErrorText(uint32_t error);

class tHTTPElement : public tElement {
public:
    TX_ELEMENT_CREATE(tHTTPElement)
    void CopyFrom(const tElement* Template) override;
    bool ParseParam(const tTokens& Tokens, const tParseContext& Context) override;
    bool TimerTick() override;
    bool OnLineEvent(uint16_t Code) override;
    int32_t Start() override;
    void Stop() override {}
    void EndWorkOnHangUp() override {
        if (action == 4 || action == 5) op_.EndOnHangUp(*this, tNetProtocol::Http);
    }

    int32_t action = 0;
    // GET
    std::string httpgetserver = EmptyExpression, httpgetport = "80", httpgettimeout = "0";
    std::string httpgetfile = EmptyExpression, httpgetuser = EmptyExpression,
                httpgetpassword = EmptyExpression;
    std::string httpgetproxy = EmptyExpression, httpgetproxyport = "80",
                httpgetproxyuser = EmptyExpression, httpgetproxypass = EmptyExpression;
    bool httpgetuseauth = false, httpgetuseproxy = false, httpgetkeepalive = false,
         httpgetredir = false;
    std::string sslversion = "QX_SSL_DISABLED";
    // POST
    std::string httpputserver = EmptyExpression, httpputport = "80", httpputtimeout = "0";
    std::string httpputfile = EmptyExpression, httpputfile2 = EmptyExpression,
                httpputuser = EmptyExpression, httpputpassword = EmptyExpression;
    std::string httpputproxy = EmptyExpression, httpputproxyport = "80",
                httpputproxyuser = EmptyExpression, httpputproxypass = EmptyExpression;
    std::string contenttype = EmptyExpression;
    bool httpputuseauth = false, httpputuseproxy = false, httpputkeepalive = false,
         httpputredir = false;
    std::string sslversion2 = "QX_SSL_DISABLED";
    // Dial-up and ping
    std::string connvar, rasconnect = EmptyExpression, rasconnecttimeout = "0", rasconnectipvar,
                                 rasdisconnect = EmptyExpression, icmpserver = EmptyExpression,
                                 icmptimeout = "0", delayvar;

    int32_t ThreadResult = 0;  // the countdown is op_'s
    std::string ThreadError;
    std::string SourceFile, TargetFile;

private:
    void StartGet();
    void StartPost();
    // Actions 0-3 (dial-up and ping).
    void StartLinkAction();
    bool LinkActionDone(uint16_t Code);
    void StartEnumConnections();
    void StartDial();
    bool DialEvent();
    bool DialTick();
    // The dial's end on the engine thread: the line is free of it.
    void EndDial();
    void StartHangUp();
    void StartPing();
    bool PingDone();
    bool Refuse(const char* err, int text, const std::string& more = {});
    // The keys both directions share, in their order; false after failing.
    bool EvalCommon(const std::string* keys[6], tHttpRequest& r, std::string& file);
    bool EvalProxy(const std::string* keys[4], tHttpRequest& r);
    bool EvalTls(const std::string& key, tHttpRequest& r);
    // The line's client for a new request (a new one when the old is closed or still held),
    // its log switched by the service setting, and the TLS settings of the installation.
    std::shared_ptr<tHttpClient> PrepareClient(tHttpRequest& r);
    void Launch(const std::string& status, std::shared_ptr<tHttpClient> client, tNetJob job);
    bool keepAlive_ = false;
    tNetOperation op_;
    std::shared_ptr<tDial> dial_;  // the dial in progress (action 1)
};

}  // namespace tavrix::service
