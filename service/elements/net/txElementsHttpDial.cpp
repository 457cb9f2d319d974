// The HTTP element's link actions: 0 list the dial-up connections, 1 dial one, 2 hang one up,
// 3 ping (txElementsHttpPing.cpp). Without a dial-up backend actions 0-2 fail with text 555.
//
// A dial reports its progress through the backend's notifier on a thread of the backend. The
// notifier only queues what it learnt in the dial's record and wakes the engine thread with
// event 256; the element shows the states and writes the address there. The record belongs to
// one run of the element: the time-out, the end of the call or the dial's own end closes it, and
// a notification after that reaches nothing.
#include <cstring>
#include <mutex>
#include <vector>

#include "EngineLoop.h"
#include "ParserVars.h"
#include "moRas.h"
#include "txElementKit.h"
#include "txElementLine.h"
#include "txElementsHttp.h"

namespace tavrix::service {

namespace rt = tavrix::runtime;

namespace {

enum : int32_t {
    RasOk = 0, RasNotConnected = 1, RasEnumFailed = 2, RasHangUpFailed = 3, RasFailed = 4,
    DialFailed = 5
};

constexpr uint32_t kRasBufferTooSmall = 603;
constexpr uint32_t kRasEntryNotFound = 623;
constexpr uint32_t kRasHungUp = 631;

struct tRasConnection {
    rt::HRASCONN Handle = 0;
    std::string Name;
};

// The active connections; the API's code when it fails.
uint32_t ActiveConnections(std::vector<tRasConnection>& out) {
    constexpr uint32_t room = 100;
    std::vector<uint8_t> buffer(room * rt::kRasConnSize, 0);
    const uint32_t first = rt::kRasConnSize;
    std::memcpy(buffer.data(), &first, sizeof first);
    uint32_t size = static_cast<uint32_t>(buffer.size()), count = 0;
    const uint32_t rc = rt::RasEnumConnections(buffer.data(), &size, &count);
    if (rc != 0) return rc;
    for (uint32_t i = 0; i < count && i < room; ++i) {
        const uint8_t* entry = buffer.data() + i * rt::kRasConnSize;
        tRasConnection c;
        std::memcpy(&c.Handle, entry + 4, sizeof c.Handle);
        const char* name = reinterpret_cast<const char*>(entry + 8);
        c.Name.assign(name, strnlen(name, 257));
        out.push_back(std::move(c));
    }
    return 0;
}

}  // namespace

// One dial in progress, shared by the element (engine thread) and the notifier (a backend
// thread). Connection is written by the backend inside RasDial under gDialLock; the rest is
// guarded by Run->Lock.
struct tDial {
    std::shared_ptr<tNetRun> Run;
    rt::HRASCONN Connection = 0;
    bool WantAddress = false;
    bool Claimed = false;  // its end is decided: by the notifier, the time-out or the call's end
    bool Posted = false;   // an event 256 is on its way to the engine thread
    std::vector<std::string> States;  // state texts not shown yet
    std::string Address;
};

namespace {

// Recursive: a backend may report from inside RasDial on the calling thread.
std::recursive_mutex gDialLock;
std::vector<std::shared_ptr<tDial>> gDials;

void Forget(const std::shared_ptr<tDial>& d) {
    std::lock_guard lock(gDialLock);
    std::erase(gDials, d);
}

void HangUpDial(const tDial& d) {
    if (d.Connection != 0) rt::RasHangUp(d.Connection);
}

// Wakes the engine thread unless a wake-up is on its way; under Run->Lock.
void Wake(tDial& d) {
    tNetRun& run = *d.Run;
    if (d.Posted || !run.Current || !run.Window) return;
    d.Posted = true;
    run.Window->post(rt::msg::ZELO32MSG, 256, run.Handle);
}

// The end the notifier or the call's end decided: Result and ErrorText are set.
void Complete(tDial& d) {
    tNetRun& run = *d.Run;
    std::lock_guard lock(run.Lock);
    run.Done = true;
    if (!run.Current || !run.Line) return;
    {
        std::lock_guard threadLock(run.Line->ThreadLock);
        run.Line->ThreadRunning = false;
    }
    Wake(d);
}

// The address of this side of a connection, "" when the backend cannot tell it.
std::string OwnAddress(rt::HRASCONN connection) {
    std::vector<uint8_t> record(rt::kRasPppIpSize, 0);
    auto ask = [&] {
        const uint32_t recordSize = rt::kRasPppIpSize;
        std::memcpy(record.data(), &recordSize, sizeof recordSize);
        uint32_t size = static_cast<uint32_t>(record.size());
        const uint32_t rc = rt::RasGetProjectionInfo(connection, rt::kRasProjectionPppIp, record.data(), &size);
        if (rc == kRasBufferTooSmall && size > record.size()) record.assign(size, 0);
        return rc;
    };
    uint32_t rc = ask();
    if (rc == kRasBufferTooSmall && record.size() > rt::kRasPppIpSize) rc = ask();
    if (rc != 0) return {};
    const char* text = reinterpret_cast<const char*>(record.data() + 8);
    return std::string(text, strnlen(text, 16));
}

void Deliver(const std::shared_ptr<tDial>& d, uint32_t state, uint32_t error) {
    tNetRun& run = *d->Run;
    {
        std::lock_guard lock(run.Lock);
        if (d->Claimed || !run.Current) return;
        if (error == 0) d->States.push_back(DialStateText(state, 0));
        if (error == 0 && state != rt::kRasConnected) return Wake(*d);
        d->Claimed = true;
    }
    Forget(d);
    if (error != 0) {
        // The half-made connection goes before the element hears of the failure.
        HangUpDial(*d);
        run.Set(DialFailed, DialStateText(state, error));
    } else if (d->WantAddress) {
        std::string address = OwnAddress(d->Connection);
        std::lock_guard lock(run.Lock);
        d->Address = std::move(address);
    }
    Complete(*d);
}

// The notifier the backend calls for every state change of every dial.
void OnDialEvent(rt::HRASCONN connection, uint32_t, uint32_t state, uint32_t error, uint32_t) {
    std::vector<std::shared_ptr<tDial>> found;
    {
        std::lock_guard lock(gDialLock);
        for (const auto& d : gDials)
            if (d->Connection == connection) found.push_back(d);
    }
    for (const auto& d : found) Deliver(d, state, error);
}

// The call's connections go while the dial runs: hang it up; a run still current hears of it.
void ReleaseDial(const std::weak_ptr<tDial>& weak) {
    const std::shared_ptr<tDial> d = weak.lock();
    if (!d) return;
    {
        std::lock_guard lock(d->Run->Lock);
        if (d->Claimed) return;
        d->Claimed = true;
    }
    Forget(d);
    HangUpDial(*d);
    d->Run->Set(DialFailed, RasErrorText(kRasHungUp));
    Complete(*d);
}

}  // namespace

std::string DialStateText(uint32_t state, uint32_t error) {
    if (error != 0) return RasErrorText(error);
    static const char* const steps[] = {
        "Opening port", "Port opened", "Connecting device", "Device connected",
        "All devices connected", "Start authenticating", "Authentication: notify",
        "Authentication: retry", "Authentication: callback", "Authentication: change password",
        "Authentication: projecting", "Authentication: link speed", "Authentication: acknowledge",
        "Authentication: reauthenticate", "Authenticated", "Preparing for callback",
        "Waiting for modem reset", "Waiting for callback", "Projected", "Start authentication",
        "Callback complete", "Logging on network"};
    static const char* const paused[] = {"Interactive", "Retry Authentication", "Callback set by caller",
                                         "Password expired"};
    if (state < std::size(steps)) return steps[state];
    if (state >= 0x1000 && state < 0x1000 + std::size(paused)) return paused[state - 0x1000];
    if (state == rt::kRasConnected) return "Connected";
    if (state == rt::kRasDisconnected) return "Disconnected";
    return {};
}

std::string RasErrorText(uint32_t error) {
    char text[256] = {};
    if (rt::RasGetErrorString(error, text, sizeof text) != 0) return std::to_string(error);
    std::string s(text, strnlen(text, sizeof text));
    if (s.size() > 100) s.resize(100);
    return s;
}

void tHTTPElement::StartLinkAction() {
    if (action == 3) return StartPing();
    if (!rt::RasAvailable()) return (void)Refuse("errMiscWin32", 555);
    switch (action) {
    case 0: return StartEnumConnections();
    case 1: return StartDial();
    case 2: return StartHangUp();
    default: kit::WrongAction(*this, action);
    }
}

void tHTTPElement::StartEnumConnections() {
    if (!rt::IsListVarRef(connvar)) return (void)Refuse("errWrongExpr", 557);
    if (!kit::TargetVar(*this, connvar, kit::tVarKind::List)) return;
    op_.Start(*this, Name + Line->Text(558), 0, RasFailed, [var = connvar](tNetRun& run) {
        std::vector<tRasConnection> found;
        if (const uint32_t rc = ActiveConnections(found); rc != 0)
            return run.Set(RasEnumFailed, std::to_string(rc));
        tVarWrite w;
        w.What = tVarWrite::ListAppend;
        w.Name = var;
        for (const auto& c : found) w.Items.push_back(c.Name);
        std::lock_guard lock(run.Lock);
        run.Writes.push_back(std::move(w));
    });
}

void tHTTPElement::StartDial() {
    tElementLine& line = *Line;
    std::string entry;
    int64_t timeout = 0;
    if (!kit::EvalStr(line, rasconnect, entry)) return (void)Refuse("errWrongExpr", 559, rasconnect);
    if (!kit::EvalInt(line, rasconnecttimeout, timeout))
        return (void)Refuse("errWrongExpr", 560, rasconnecttimeout);
    line.IpTimeout = RaiseTimeout(timeout);
    if (!rasconnectipvar.empty()) {
        const auto kind = rt::IsListVarRef(rasconnectipvar) ? kit::tVarKind::List : kit::tVarKind::Str;
        if (!kit::TargetVar(*this, rasconnectipvar, kind)) return;
    }
    std::vector<uint8_t> params(rt::kRasDialParamsSize, 0);
    const uint32_t paramsSize = rt::kRasDialParamsSize;
    std::memcpy(params.data(), &paramsSize, sizeof paramsSize);
    // A longer name would be cut to another entry's name.
    if (entry.size() > 256) return (void)Refuse("errMiscWin32", 561, std::to_string(kRasEntryNotFound));
    std::memcpy(params.data() + 4, entry.data(), entry.size());
    int32_t password = 0;
    if (const uint32_t rc = rt::RasGetEntryDialParams(nullptr, params.data(), &password); rc != 0)
        return (void)Refuse("errMiscWin32", 561, std::to_string(rc));

    auto run = std::make_shared<tNetRun>();
    run->Line = &line;
    run->Window = line.Window;
    run->Handle = line.Handle;
    auto dial = std::make_shared<tDial>();
    dial->Run = run;
    dial->WantAddress = !rasconnectipvar.empty();
    run->Release = [weak = std::weak_ptr<tDial>(dial)] { ReleaseDial(weak); };
    dial_ = dial;
    NetState(line).Run = run;
    op_.Countdown = line.IpTimeout;
    line.CurrentElement = this;
    // Busy like a worker, so no outside event moves the line on; running, so ticks count down.
    line.ThreadActive = true;
    line.WorkerBound = nullptr;
    line.WorkerWaitsOn.clear();
    {
        std::lock_guard lock(line.ThreadLock);
        line.ThreadRunning = true;
    }
    kit::StatusText(*this, 565, entry);
    uint32_t rc = 0;
    {
        std::lock_guard lock(gDialLock);
        gDials.push_back(dial);
        rc = rt::RasDial(nullptr, nullptr, params.data(), 1, reinterpret_cast<void*>(&OnDialEvent),
                         &dial->Connection);
    }
    std::memset(params.data(), 0, params.size());  // a backend may have handed a password
    if (rc == 0) return;
    {
        std::lock_guard lock(run->Lock);
        dial->Claimed = true;
        run->Current = false;
    }
    Forget(dial);
    HangUpDial(*dial);
    EndDial();
    Refuse("errMiscWin32", 563, RasErrorText(rc));
}

void tHTTPElement::EndDial() {
    tElementLine& line = *Line;
    if (dial_) Forget(dial_);
    if (tNetLineState* state = NetStateOf(line); state && dial_ && state->Run == dial_->Run) state->Run.reset();
    dial_.reset();
    op_.Countdown = 0;
    {
        std::lock_guard lock(line.ThreadLock);
        line.ThreadRunning = false;
    }
    line.ThreadActive = false;
    line.CurrentElement = nullptr;
}

bool tHTTPElement::DialEvent() {
    if (!dial_) return false;
    tNetRun& run = *dial_->Run;
    std::vector<std::string> states;
    bool done = false;
    std::string address;
    {
        std::lock_guard lock(run.Lock);
        states = std::move(dial_->States);
        dial_->States.clear();
        dial_->Posted = false;
        done = run.Done;
        ThreadResult = run.Result;
        ThreadError = run.ErrorText;
        address = dial_->Address;
    }
    for (const std::string& s : states)
        if (OnStatus) OnStatus(Name + ": " + s);
    if (!done) return true;
    EndDial();
    if (ThreadResult != RasOk) {
        Refuse("errMiscWin32", 564, ThreadError);
        return true;
    }
    if (!address.empty()) {
        tVarWrite w;
        w.Name = rasconnectipvar;
        if (rt::IsListVarRef(rasconnectipvar)) {
            w.What = tVarWrite::ListAppend;
            w.Items.push_back(address);
        } else {
            w.StrValue = address;
        }
        if (std::string refusal = WriteValues(*this, {w}); !refusal.empty()) return !kit::Fail(*this, "errWrongExpr", refusal);
    }
    kit::GoOn(*this, "http/msg/resconn/thread/noout");
    return true;
}

bool tHTTPElement::DialTick() {
    if (!dial_ || op_.Countdown <= 0) return false;
    if (--op_.Countdown > 0) return false;
    {
        std::lock_guard lock(dial_->Run->Lock);
        // The notifier decided first: its completion is on the way.
        if (dial_->Claimed) return false;
        dial_->Claimed = true;
        dial_->Run->Current = false;
        dial_->Run->Line = nullptr;
    }
    Forget(dial_);
    HangUpDial(*dial_);
    EndDial();
    Refuse("errMiscWin32", 524);
    return true;
}

void tHTTPElement::StartHangUp() {
    std::string entry;
    if (!kit::EvalStr(*Line, rasdisconnect, entry)) return (void)Refuse("errWrongExpr", 566, rasdisconnect);
    // The hang-up itself runs on the worker too: the API may block.
    op_.Start(*this, Name + Line->Text(567) + entry, 0, RasFailed, [entry](tNetRun& run) {
        std::vector<tRasConnection> found;
        if (const uint32_t rc = ActiveConnections(found); rc != 0)
            return run.Set(RasEnumFailed, RasErrorText(rc));
        for (const auto& c : found) {
            if (c.Name != entry) continue;  // names compare exactly
            if (const uint32_t rc = rt::RasHangUp(c.Handle); rc != 0) run.Set(RasHangUpFailed, RasErrorText(rc));
            return;
        }
        run.Set(RasNotConnected, {});
    });
}

bool tHTTPElement::LinkActionDone(uint16_t Code) {
    if (Code != 256) return false;
    if (action == 3) return PingDone();
    if (action == 1) return DialEvent();
    if (action != 0 && action != 2) return false;
    if (!op_.Finish(*this, ThreadResult, ThreadError)) return false;
    if (action == 0) {
        if (ThreadResult == RasOk) kit::GoOn(*this, "http/msg/rasenum/thread/noout");
        else Refuse("errMiscWin32", 556, ThreadError);
        return true;
    }
    switch (ThreadResult) {
    case RasOk:
        kit::StatusText(*this, 568);
        kit::GoOn(*this, "http/msg/rasdisc/thread/noout");
        break;
    case RasNotConnected: Refuse("errMiscWin32", 570); break;
    case RasEnumFailed: Refuse("errMiscWin32", 571, ThreadError); break;
    case RasHangUpFailed: Refuse("errMiscWin32", 569, ThreadError); break;
    default: Refuse("errMiscWin32", 569, ThreadError); break;
    }
    return true;
}

}  // namespace tavrix::service
