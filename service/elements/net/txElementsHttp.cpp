// The HTTP element: its parameters, the GET and POST actions and their completions.
#include "txElementsHttp.h"

#include <cerrno>

#include "ElementRanges.h"
#include "RunningLog.h"
#include "txElementKit.h"
#include "txElementLine.h"
#include "txElementService.h"
#include "txElementStart.h"
#include "txRecDef.h"

namespace tavrix::service {

namespace rt = tavrix::runtime;

namespace {

// Fetches a URL into a file or posts a file to a URL over the HTTP client kept with the line.
// Start evaluates the fields, PrepareClient takes the client, and Launch hands a job to op_; the
// worker performs the request and leaves one of these results in its run. OnLineEvent turns the
// result into going on or a numbered message and decides whether the client stays for the next
// request. A client that was taken must be given back exactly by its job, or by Launch if no job
// started. Actions 0 to 3 go to separate link methods.
enum : int32_t { HttpOk = 0, HttpTarget = 1, HttpFailed = 2, HttpStore = 3, HttpTimeout = 4, HttpSource = 5 };

// The reason a file could not be written, after its name.
std::string WithReason(const std::string& reason) { return reason.empty() ? reason : ": " + reason; }

// Why a target could not be written, in the operator's words; empty when nothing failed.
std::string WhyNotWritten(const platform::ReplacingFile& out, const std::string& path) {
    return out.error() == 0 ? std::string() : kit::FileReason(out.error(), path, kit::tFileUse::Write);
}

int32_t ResultOf(tNetRun& run) {
    // The run is shared between the worker and the line's side, so the result is read under its
    // lock.
    std::lock_guard lock(run.Lock);
    return run.Result;
}

// Hands the client back when the worker ends, however it ends.
struct tGiveBack {
    std::shared_ptr<tHttpClient> client;
    std::shared_ptr<tProtocolLog> log;
    // Runs on each way out of the job, early returns and exceptions included. The log is switched
    // off first: once the client is given back, a new request may take it and switch the same log
    // on, and that must not be undone here.
    ~tGiveBack() {
        if (log) log->SetActive(false);
        client->GiveBack();
    }
};

// Turns exceptions into results of the run. Without a sink the answer's body is accepted and
// dropped.
void Perform(tNetRun& run, tHttpClient& client, const tHttpRequest& r, platform::ReplacingFile* sink) {
    run.BeginTimed();
    try {
        client.Perform(r, [sink](const char* p, size_t n) { return !sink || sink->write(p, n); });
    } catch (const tHttpStoreError& ex) {
        // Kept apart from network failures, because the message for it names the target file.
        run.Fail(HttpStore, ex.what());
    } catch (const tNetError& ex) {
        run.Fail(HttpFailed, ex.what());
    }
}

}  // namespace

// For status and log texts: "user:pw@host/x" becomes "host/x", and a URL without user info is
// returned unchanged.
std::string UrlWithoutUserInfo(const std::string& url) {
    const size_t scheme = url.find("://");
    const size_t from = scheme == std::string::npos ? 0 : scheme + 3;
    // Only the part before the first of these characters can hold user info, so an @ in a path or
    // query is left alone.
    const size_t end = url.find_first_of("/?#", from);
    // The last @ counts, since a password may contain one itself: "user:p@w@host/x" also gives
    // "host/x".
    const size_t at = url.rfind('@', end == std::string::npos ? std::string::npos : end - 1);
    // Covers the wrap of end - 1 as well: in "/a@b" end is 0, the search runs over the whole text
    // and finds an @ behind end, which is no user info.
    if (at == std::string::npos || at < from || (end != std::string::npos && at > end)) return url;
    return url.substr(0, from) + url.substr(at + 1);
}

// A template of another type passes on only the base part. The names of the files, keepAlive_ and
// the error text belong to a run and are set by the next start instead; a new parameter must be
// added both here and in ParseParam.
void tHTTPElement::CopyFrom(const tElement* Template) {
    tElement::CopyFrom(Template);
    const auto* t = dynamic_cast<const tHTTPElement*>(Template);
    if (!t) return;
    action = t->action;
    httpgetserver = t->httpgetserver, httpgetport = t->httpgetport, httpgettimeout = t->httpgettimeout;
    httpgetfile = t->httpgetfile, httpgetuser = t->httpgetuser, httpgetpassword = t->httpgetpassword;
    httpgetproxy = t->httpgetproxy, httpgetproxyport = t->httpgetproxyport;
    httpgetproxyuser = t->httpgetproxyuser, httpgetproxypass = t->httpgetproxypass;
    httpgetuseauth = t->httpgetuseauth, httpgetuseproxy = t->httpgetuseproxy;
    httpgetkeepalive = t->httpgetkeepalive, httpgetredir = t->httpgetredir;
    sslversion = t->sslversion;
    httpputserver = t->httpputserver, httpputport = t->httpputport, httpputtimeout = t->httpputtimeout;
    httpputfile = t->httpputfile, httpputfile2 = t->httpputfile2;
    httpputuser = t->httpputuser, httpputpassword = t->httpputpassword;
    httpputproxy = t->httpputproxy, httpputproxyport = t->httpputproxyport;
    httpputproxyuser = t->httpputproxyuser, httpputproxypass = t->httpputproxypass;
    contenttype = t->contenttype;
    httpputuseauth = t->httpputuseauth, httpputuseproxy = t->httpputuseproxy;
    httpputkeepalive = t->httpputkeepalive, httpputredir = t->httpputredir;
    sslversion2 = t->sslversion2;
    connvar = t->connvar, rasconnect = t->rasconnect, rasconnecttimeout = t->rasconnecttimeout;
    rasconnectipvar = t->rasconnectipvar, rasdisconnect = t->rasdisconnect;
    icmpserver = t->icmpserver, icmptimeout = t->icmptimeout, delayvar = t->delayvar;
    ThreadResult = t->ThreadResult;
    op_.Countdown = t->op_.Countdown;
}

bool tHTTPElement::ParseParam(const tTokens& t, const tParseContext& c) {
    const bool base = tElement::ParseParam(t, c);
    if (t.size() == 2) {
        const std::string key = LowerAscii(t[0]);
        if (key == "action") {
            action = ParseInt(t[1]);
            return true;
        }
        // Accepted so that the line counts as handled, but its value is not kept.
        if (key == "icmpport") return true;
        // All values are kept as unevaluated expressions and evaluated when the element starts.
        const std::pair<const char*, std::string*> fields[] = {
            {"httpgetserver", &httpgetserver}, {"httpgetport", &httpgetport},
            {"httpgettimeout", &httpgettimeout}, {"httpgetfile", &httpgetfile},
            {"httpgetuser", &httpgetuser}, {"httpgetpassword", &httpgetpassword},
            {"httpgetproxy", &httpgetproxy}, {"httpgetproxyport", &httpgetproxyport},
            {"httpgetproxyuser", &httpgetproxyuser}, {"httpgetproxypass", &httpgetproxypass},
            {"sslversion", &sslversion},
            {"httpputserver", &httpputserver}, {"httpputport", &httpputport},
            {"httpputtimeout", &httpputtimeout}, {"httpputfile", &httpputfile},
            {"httpputfile2", &httpputfile2}, {"httpputuser", &httpputuser},
            {"httpputpassword", &httpputpassword}, {"httpputproxy", &httpputproxy},
            {"httpputproxyport", &httpputproxyport}, {"httpputproxyuser", &httpputproxyuser},
            {"httpputproxypass", &httpputproxypass}, {"contenttype", &contenttype},
            {"sslversion2", &sslversion2},
            {"connvar", &connvar}, {"rasconnect", &rasconnect},
            {"rasconnectipvar", &rasconnectipvar}, {"rasconnecttimeout", &rasconnecttimeout},
            {"rasdisconnect", &rasdisconnect}, {"icmpserver", &icmpserver},
            {"icmptimeout", &icmptimeout}, {"delayvar", &delayvar}};
        if (kit::SetNamed(fields, key, t[1])) return true;
    } else if (t.size() == 1) {
        const std::string key = LowerAscii(t[0]);
        // The presence of the key alone means true; a line never sets one of these to false.
        const std::pair<const char*, bool*> flags[] = {
            {"httpgetuseauth", &httpgetuseauth}, {"httpgetuseproxy", &httpgetuseproxy},
            {"httpgetredir", &httpgetredir}, {"httpgetkeepalive", &httpgetkeepalive},
            {"httpputuseauth", &httpputuseauth}, {"httpputuseproxy", &httpputuseproxy},
            {"httpputredir", &httpputredir}, {"httpputkeepalive", &httpputkeepalive}};
        if (kit::SetNamed(flags, key, true)) return true;
        if (key == "httpgetusessl") {
            // The older switch is stored as an expression for the version field. It and
            // "sslversion" write the same member, so the later line wins; the POST switch below
            // works alike.
            sslversion = "QX_SSL_V23";
            return true;
        }
        if (key == "httpputusessl") {
            sslversion2 = "QX_SSL_V23";
            return true;
        }
        if (key == "hidden" || key == "hidden2" || key == "hidden3" || key == "hidden4") return true;
    }
    return base;
}

// The Eval methods return this answer as their own, and their callers stop on false.
bool tHTTPElement::Refuse(const char* err, int text, const std::string& more) {
    return kit::Fail(*this, err, Line->Text(text) + more);
}

int32_t tHTTPElement::Start() {
    if (Line->HungUp && StopOnDisconnect) return Line->LineIndex;
    const int32_t index = tElement::Start();
    // Cleared at each start, so the result of an earlier run cannot be taken for this one.
    ThreadResult = 0;
    switch (action) {
    case 0:
    case 1:
    case 2:
    case 3: StartLinkAction(); break;
    case 4: StartGet(); break;
    case 5: StartPost(); break;
    default: kit::GoOn(*this, "http/start/other/noout"); break;
    }
    return index;
}

// GET and POST share this and must pass their keys in this order: URL, port, time-out, file, user,
// password. The texts 512 to 517 belong to the positions, and the first wrong one ends the start.
bool tHTTPElement::EvalCommon(const std::string* keys[6], tHttpRequest& r, std::string& file) {
    tElementLine& line = *Line;
    int64_t port = 0, timeout = 0;
    if (!kit::EvalStr(line, *keys[0], r.Url)) return Refuse("errWrongExpr", 512);
    if (!kit::EvalInt(line, *keys[1], port)) return Refuse("errWrongExpr", 513);
    r.Port = static_cast<int32_t>(port);
    if (!kit::EvalInt(line, *keys[2], timeout)) return Refuse("errWrongExpr", 514);
    // Launch takes the time-out from the line, so this has to come before it.
    line.IpTimeout = RaiseTimeout(timeout);
    if (!kit::EvalStr(line, *keys[3], file)) return Refuse("errWrongExpr", 515);
    if (!kit::EvalStr(line, *keys[4], r.User)) return Refuse("errWrongExpr", 516);
    if (!kit::EvalStr(line, *keys[5], r.Password)) return Refuse("errWrongExpr", 517);
    return true;
}

bool tHTTPElement::EvalProxy(const std::string* keys[4], tHttpRequest& r) {
    // Without a proxy its fields are not evaluated, and a wrong expression in them does not stop
    // the request.
    if (!r.UseProxy) return true;
    tElementLine& line = *Line;
    int64_t port = 0;
    if (!kit::EvalStr(line, *keys[0], r.ProxyHost)) return Refuse("errWrongExpr", 518);
    if (!kit::EvalInt(line, *keys[1], port)) return Refuse("errWrongExpr", 519);
    r.ProxyPort = static_cast<int32_t>(port);
    if (!kit::EvalStr(line, *keys[2], r.ProxyUser)) return Refuse("errWrongExpr", 856);
    if (!kit::EvalStr(line, *keys[3], r.ProxyPassword)) return Refuse("errWrongExpr", 857);
    return true;
}

bool tHTTPElement::EvalTls(const std::string& key, tHttpRequest& r) {
    int64_t tls = 0;
    if (!kit::EvalInt(*Line, key, tls)) return Refuse("errWrongExpr", 861, key);
    const auto value = static_cast<int32_t>(tls);
    // Tested on the 64-bit number, not on the narrowed one: 4294967296 would shrink to 0, which
    // stands for a request without TLS further down.
    if (!runtime::ranges::HttpTls.Holds(tls)) return Refuse("errWrongExpr", runtime::ranges::HttpTls.Text, std::to_string(value));
    r.Tls = value;
    return true;
}

namespace {

// The installation's own certificates for a TLS request, as stored; "" for none.
std::string CaFile(const tHttpRequest& r) {
    // Without TLS the setting is not read. The start methods use this to map the path early,
    // PrepareClient to put it into the request.
    return r.Tls != 0 ? rt::PeekRegString("\\TavrixServer\\ip\\sslcafile", "") : std::string();
}

}  // namespace

// Returns the line's client already taken, so the caller must pass it to Launch. A usable client
// is used again, which is what lets a kept connection serve several requests.
std::shared_ptr<tHttpClient> tHTTPElement::PrepareClient(tHttpRequest& r) {
    tElementLine& line = *Line;
    // A reference, so a new client replaces the old one in the line; a worker still using the old
    // one holds its own share.
    std::shared_ptr<tNetClient>& slot = LineClient(line, tNetProtocol::Http);
    auto client = std::dynamic_pointer_cast<tHttpClient>(slot);
    // A client closed at the end of a call, or one a stale worker still holds, is left to it.
    if (!client || !client->Usable()) {
        client = std::make_shared<tHttpClient>();
        slot = client;
    }
    std::shared_ptr<tProtocolLog>& log = NetState(line).Log[static_cast<int>(tNetProtocol::Http)];
    if (kit::Settings().LogHttp()) {
        client->Log = LineLog(line, tNetProtocol::Http);
        if (client->Log) client->Log->SetActive(true);
    } else {
        // The line's log may still exist from a time when logging was on; it is switched off and
        // the client is detached from it.
        if (log) log->SetActive(false);
        client->Log = nullptr;
    }
    if (r.Tls != 0) {
        const std::string ca = CaFile(r);
        if (!ca.empty()) r.ExtraCaFile = kit::NativePath(ca);
        // Only the exact value "0" turns the check off; a missing setting counts as "1".
        r.VerifyPeer = rt::PeekRegString("\\TavrixServer\\ip\\sslverify", "1") != "0";
        // Only the installation may relax the check, and every such request is on record.
        if (!r.VerifyPeer)
            rt::RunningLog("http: certificate not checked (ip\\sslverify 0): " + UrlWithoutUserInfo(r.Url));
    }
    // Taken last, after the settings are read and the path is converted, so nothing between here
    // and the return can leave it taken.
    client->Take();
    return client;
}

void tHTTPElement::Launch(const std::string& status, std::shared_ptr<tHttpClient> client, tNetJob job) {
    // If no run starts, the job never executes and its guard never exists, so the client is given
    // back here.
    if (!op_.Start(*this, status, Line->IpTimeout, HttpFailed, std::move(job))) client->GiveBack();
}

void tHTTPElement::StartGet() {
    tElementLine& line = *Line;
    tHttpRequest r;
    std::string file;
    const std::string* common[6] = {&httpgetserver, &httpgetport, &httpgettimeout,
                                    &httpgetfile, &httpgetuser, &httpgetpassword};
    if (!EvalCommon(common, r, file)) return;
    // Must be set before EvalProxy, which asks for it.
    r.UseProxy = httpgetuseproxy;
    const std::string* proxy[4] = {&httpgetproxy, &httpgetproxyport, &httpgetproxyuser, &httpgetproxypass};
    if (!EvalProxy(proxy, r)) return;
    if (!EvalTls(sslversion, r)) return;
    r.UseAuth = httpgetuseauth;
    r.Redirects = httpgetredir;
    // Kept for the messages in OnLineEvent, which show the name as evaluated and not the mapped
    // path.
    TargetFile = file;
    keepAlive_ = httpgetkeepalive;
    // Built before r is moved into the job, and without the user info that the URL may carry.
    const std::string status = Name + line.Text(520) + UrlWithoutUserInfo(r.Url) + "(" + std::to_string(r.Port) + ")";
    r.MaxBytes = SizeSetting("httpmaxdownload");
    // The paths are mapped before the line's client is taken: the start may run again for them.
    kit::MapFirst(line, {{file}, {CaFile(r)}});
    std::shared_ptr<tHttpClient> client = PrepareClient(r);
    const std::string target = kit::NativePath(file);
    Launch(status, client, [client, r = std::move(r), target](tNetRun& run) {
        // Comes first in the job, so that each return below gives the client back.
        tGiveBack back{client, client->Log};
        platform::ReplacingFile out;
        // An empty name is one the service refuses to write (it says so where it refused).
        if (target.empty()) return run.Set(HttpTarget, {});
        // The target is opened before the request goes out: one that cannot be written ends the
        // job with HttpTarget and without any traffic.
        if (!out.open(target)) return run.Set(HttpTarget, WhyNotWritten(out, target));
        Perform(run, *client, r, &out);
        // The commit is tried only after a successful request, so a failed one does not replace
        // the old target. A write that failed on the way and a failed commit both end as HttpStore
        // with the file's reason.
        if (ResultOf(run) == HttpStore || (ResultOf(run) == HttpOk && !out.commit()))
            run.Set(HttpStore, WhyNotWritten(out, target));
    });
}

// Posts the source file and stores the answer in a second file, which is optional. Its evaluation
// follows StartGet, with the response name and the content type added.
void tHTTPElement::StartPost() {
    tElementLine& line = *Line;
    tHttpRequest r;
    std::string source, response, type;
    const std::string* common[6] = {&httpputserver, &httpputport, &httpputtimeout,
                                    &httpputfile, &httpputuser, &httpputpassword};
    if (!EvalCommon(common, r, source)) return;
    if (!kit::EvalStr(line, httpputfile2, response)) return (void)Refuse("errWrongExpr", 1049, httpputfile2);
    r.UseProxy = httpputuseproxy;
    const std::string* proxy[4] = {&httpputproxy, &httpputproxyport, &httpputproxyuser, &httpputproxypass};
    if (!EvalProxy(proxy, r)) return;
    if (!kit::EvalStr(line, contenttype, type)) return (void)Refuse("errWrongExpr", 905, contenttype);
    if (!EvalTls(sslversion2, r)) return;
    r.UseAuth = httpputuseauth;
    r.Redirects = httpputredir;
    r.Post = true;
    SourceFile = source;
    TargetFile = response;
    keepAlive_ = httpputkeepalive;
    const std::string status = Name + line.Text(906) + UrlWithoutUserInfo(r.Url) + "(" + std::to_string(r.Port) + ")";
    r.MaxBytes = SizeSetting("httpmaxdownload");
    kit::MapFirst(line, {{source}, {response}, {CaFile(r)}});
    std::shared_ptr<tHttpClient> client = PrepareClient(r);
    const std::string from = kit::NativePath(source);
    std::string to;
    // Tells a response name that was refused from one that was not given: an empty path alone
    // would look like no target, and the answer would be dropped silently.
    const bool toRefused = !response.empty() && !kit::MapPath(response, to);
    // The boundary's time comes from the service's clock.
    kit::tElementService* engine = kit::Service();
    const platform::Clock* clock = engine ? &engine->Clock() : &platform::Clock::real();
    std::string shown = source;
    // The body builder gets the bare file name as its display name, with either separator
    // accepted: "data\in/a.txt" becomes "a.txt".
    if (const size_t cut = shown.find_last_of("\\/"); cut != std::string::npos) shown.erase(0, cut + 1);
    // mutable, because the body and its type are written into the job's own copy of the request.
    // Building them here keeps the reading of the file on the worker.
    Launch(status, client, [client, r = std::move(r), from, to, toRefused, shown, type, clock](tNetRun& run) mutable {
        tGiveBack back{client, client->Log};
        if (toRefused) return run.Set(HttpStore, {});
        // The source is read before the response file is opened, so a missing source leaves the
        // target alone. EIO stands in when no error number was reported.
        if (int err = 0; !BuildHttpPostBody(from, shown, type, *clock, r.Body, r.BodyType, &err))
            return run.Set(HttpSource, kit::FileReason(err != 0 ? err : EIO, from, kit::tFileUse::Read));
        platform::ReplacingFile out;
        if (!to.empty() && !out.open(to)) return run.Set(HttpStore, WhyNotWritten(out, to));
        // Without a response file the answer is received and discarded, and the request can still
        // succeed.
        Perform(run, *client, r, to.empty() ? nullptr : &out);
        if (!to.empty() && (ResultOf(run) == HttpStore || (ResultOf(run) == HttpOk && !out.commit())))
            run.Set(HttpStore, WhyNotWritten(out, to));
    });
}

bool tHTTPElement::TimerTick() {
    // Action 1 has its own tick; of the others only GET and POST have a time-out to watch.
    if (action == 1) return DialTick();
    if (action != 4 && action != 5) return false;
    return op_.Tick(*this, HttpTimeout, tNetProtocol::Http);
}

bool tHTTPElement::OnLineEvent(uint16_t Code) {
    if (action >= 0 && action <= 3) return LinkActionDone(Code);
    if (Code != 256 || (action != 4 && action != 5)) return false;
    // A share of its own, fetched before Finish, so the client of this request can still be
    // compared with the slot afterwards.
    std::shared_ptr<tNetClient> used = LineClient(*Line, tNetProtocol::Http);
    if (!op_.Finish(*this, ThreadResult, ThreadError)) return false;
    // The client goes after a request without keep-alive and after a failed GET; the next
    // request then connects anew.
    if (used && (!keepAlive_ || (action == 4 && ThreadResult != HttpOk))) {
        // A failed POST with keep-alive is not included: its client stays with the line.
        used->Close();
        std::shared_ptr<tNetClient>& slot = LineClient(*Line, tNetProtocol::Http);
        // Emptied only while it still holds this client; one put there in the meantime stays.
        if (slot == used) slot.reset();
    }
    const bool get = action == 4;
    // File errors name the file and the reason, a time-out has a fixed text, and whatever else
    // failed shows the error text of the run. GET and POST have different texts for the last two.
    switch (ThreadResult) {
    case HttpOk: kit::GoOn(*this, "http/msg/getpost/thread/noout"); break;
    case HttpTarget: Refuse("errMiscWin32", 521, TargetFile + WithReason(ThreadError)); break;
    case HttpStore: Refuse("errMiscWin32", 522, TargetFile + WithReason(ThreadError)); break;
    case HttpTimeout: Refuse("errMiscSocket", get ? 524 : 908); break;
    case HttpSource: Refuse("errMiscWin32", 1076, SourceFile + WithReason(ThreadError)); break;
    default: Refuse("errMiscSocket", get ? 523 : 907, ThreadError); break;
    }
    return true;
}

}  // namespace tavrix::service
