/*
 * Runs the blocking network work of a line's elements on detached worker threads and keeps the
 * line's protocol clients and logs. tNetOperation::Start creates a run that element, line and
 * worker share; the job leaves its outcome there, tNetRun::Finish posts event 256, and the element
 * then collects the outcome through tNetOperation::Finish. A timeout or hang-up does not stop the
 * thread but closes the client, which ends the worker's blocked call. When the call ends the run
 * is made stale, so the worker can finish later without reaching the line. A worker therefore
 * touches the line only under the run's Lock and while the run is current.
 */
#include "ProjectFiles.h"
#include "txNetOperation.h"

#include <fcntl.h>
#include <netdb.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>

#include "EngineLoop.h"
#include "NamedFiles.h"
#include "OffloadedEvaluation.h"
#include "RunningLog.h"
#include "ScriptState.h"
#include "TxparseVars.h"
#include "txElementKit.h"
#include "txElementLine.h"
#include "txElementProject.h"
#include "txElementService.h"
#include "txRecDef.h"

namespace tavrix::service {

namespace rt = tavrix::runtime;

// ---- Protocol log ----

tProtocolLog::tProtocolLog(std::string nativePath, bool replaceCrLf)
    : path_(std::move(nativePath)), replaceCrLf_(replaceCrLf) {}

tProtocolLog::~tProtocolLog() {
    if (fd_ >= 0) ::close(fd_);
}

// The file is opened at the first activation and stays open when logging is switched off, so
// switching on again continues it. If it cannot be opened, Write does nothing.
void tProtocolLog::SetActive(bool active) {
    std::lock_guard lock(lock_);
    active_ = active;
    if (active && fd_ < 0 && !path_.empty()) {
        fd_ = runtime::OpenProjectFile(path_, O_WRONLY | O_CREAT | O_APPEND, 0600);
        // An older file may have been created with a wider mode.
        if (fd_ >= 0) ::fchmod(fd_, 0600);
    }
}

bool tProtocolLog::Active() const {
    std::lock_guard lock(lock_);
    return active_;
}

void tProtocolLog::NewConnection() {
    std::lock_guard lock(lock_);
    written_ = 0;
}

void tProtocolLog::Write(const char* dir, const std::string& data) {
    std::lock_guard lock(lock_);
    // Once the limit is passed written_ stays above it, so the connection's further entries are
    // dropped until NewConnection sets the counter back.
    if (!active_ || fd_ < 0 || written_ > MaxLogPerConnection) return;
    char stamp[40];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    std::strftime(stamp, sizeof stamp, "%d.%m.%Y %H:%M:%S", &local);
    std::string line = std::string(stamp) + " " + dir + ": ";
    for (char c : data) {
        if (replaceCrLf_ && c == '\r') line += "<CR>";
        else if (replaceCrLf_ && c == '\n') line += "<LF>";
        else line += c;
    }
    line += "\r\n";
    written_ += line.size();
    // The entry that passes the limit is replaced by the notice, which therefore appears once per
    // connection.
    if (written_ > MaxLogPerConnection)
        line = std::string(stamp) + " " + dir + ": (the log of this connection stops here: more than " +
               std::to_string(MaxLogPerConnection) + " bytes)\r\n";
    const char* p = line.data();
    size_t left = line.size();
    // write may take only part of the data, so the rest is offered again. An error ends the entry
    // quietly, so a full disk does not fail the transfer being logged.
    while (left > 0) {
        const ssize_t n = ::write(fd_, p, left);
        if (n <= 0) break;
        p += n;
        left -= static_cast<size_t>(n);
    }
}

std::string ProtocolLogName(const std::string& prefix, int64_t handle) {
    char hex[24];
    // Only the low 32 bits of the handle are used, as eight digits: handle 255 with "smtp_" gives
    // "commisc\smtp_000000FF.log". LineLog turns this into a native path.
    std::snprintf(hex, sizeof hex, "%08X", static_cast<uint32_t>(handle));
    return "commisc\\" + prefix + hex + ".log";
}

// ---- Clients ----

std::shared_ptr<tLineSocket> tNetClient::Socket() const {
    std::lock_guard lock(lock_);
    return socket_;
}

uint64_t tNetClient::Moved() const {
    std::lock_guard lock(lock_);
    return moved_.load(std::memory_order_relaxed) + (socket_ ? socket_->Moved() : 0);
}

bool tNetClient::Connected() const {
    std::lock_guard lock(lock_);
    return connected_ && socket_ && socket_->Open();
}

void tNetClient::Close() {
    std::shared_ptr<tLineSocket> s;
    {
        std::lock_guard lock(lock_);
        connected_ = false;
        s = socket_;
    }
    // Shut down outside the lock, on a reference of its own. socket_ stays set, so a worker
    // blocked in the socket gets its error from an object that still exists.
    if (s) s->Shutdown();
}

std::shared_ptr<tLineSocket> tNetClient::NewConnection(const std::string& host, int32_t port) {
    auto s = std::make_shared<tLineSocket>();
    s->Log = Log;
    if (Log) Log->NewConnection();
    {
        // The socket is made known before connecting, so that Close on another thread can reach a
        // connection attempt in progress. connected_ stays false until the protocol's own greeting
        // is through.
        std::lock_guard lock(lock_);
        socket_ = s;
        connected_ = false;
    }
    s->Connect(host, port, 30);
    return s;
}

void tNetClient::SetConnected(bool connected) {
    std::lock_guard lock(lock_);
    connected_ = connected;
}

// ---- The line's clients ----

tNetLineState::~tNetLineState() {
    if (Run) {
        {
            // MakeStale needs both locks; Release is called after they are given back.
            std::scoped_lock lock(Run->PostLock, Run->Lock);
            Run->MakeStale();
        }
        if (Run->Release) Run->Release();
    }
    for (auto& c : Client)
        if (c) c->Close();
}

tNetLineState& NetState(tElementLine& line) {
    // Created at first use. This is the place where line.Net is filled, which makes the cast below
    // valid.
    if (!line.Net) line.Net = std::make_shared<tNetLineState>();
    return static_cast<tNetLineState&>(*line.Net);
}

// Only NetState puts protocol state there.
tNetLineState* NetStateOf(tElementLine& line) { return static_cast<tNetLineState*>(line.Net.get()); }

std::shared_ptr<tNetClient>& LineClient(tElementLine& line, tNetProtocol p) {
    return NetState(line).Client[static_cast<int>(p)];
}

bool LogOffLineClient(tElement& e, tNetProtocol p, int connectedText, int idleText) {
    tElementLine& line = *e.Line;
    const std::shared_ptr<tNetClient> client = LineClient(line, p);
    if (!client) return false;
    if (client->Connected()) {
        kit::StatusText(e, connectedText);
        client->Disconnect();
        // Switched off after Disconnect, so that the closing dialogue can still be logged. The
        // client stays in its slot for a later log-on.
        if (auto& log = NetState(line).Log[static_cast<int>(p)]) log->SetActive(false);
    } else {
        kit::StatusText(e, idleText);
    }
    return true;
}

std::shared_ptr<tProtocolLog> LineLog(tElementLine& line, tNetProtocol p) {
    std::shared_ptr<tProtocolLog>& log = NetState(line).Log[static_cast<int>(p)];
    // One log per line and protocol, kept for later clients. Null means that logging is off for
    // the protocol.
    if (log) return log;
    const kit::tElementSettings& ip = kit::Settings();
    // Indexed by tNetProtocol, as is prefixes below; both must follow the order of that enum.
    const bool settings[] = {ip.LogSmtp(), ip.LogPop3(), ip.LogFtp(), ip.LogHttp()};
    if (!settings[static_cast<int>(p)]) return nullptr;
    static const char* const prefixes[] = {"smtp_", "pop3_", "ftp_", "http_"};
    std::string dir = kit::DataDirectory();
    if (dir.empty()) dir = ip.DataPath();
    const std::string stored =
        dir + ProtocolLogName(prefixes[static_cast<int>(p)], line.IntValue("QX_Handle"));
    log = std::make_shared<tProtocolLog>(kit::NativePath(stored), ip.ReplaceCrLf());
    log->SetActive(true);
    return log;
}

void tNetLineState::CloseConnections() {
    // A local reference keeps the run alive during Release. The clients are closed but stay in
    // their slots.
    if (const std::shared_ptr<tNetRun> run = Run; run && run->Release) run->Release();
    // Also a client still connecting: a worker may be blocked in it.
    for (auto& c : Client)
        if (c) c->Close();
    for (auto& l : Log)
        if (l) l->SetActive(false);
}

uint64_t tNetLineState::Progress() const {
    uint64_t moved = 0;
    for (const auto& c : Client)
        if (c) moved += c->Moved();
    return moved;
}

void tNetLineState::EndCall() {
    bool leftBehind = false;
    // Moving Run out leaves the member empty, so CloseConnections below does not call Release a
    // second time.
    if (std::shared_ptr<tNetRun> run = std::move(Run)) {
        {
            std::scoped_lock lock(run->PostLock, run->Lock);
            leftBehind = run->MakeStale();
        }
        if (run->Release) run->Release();
    }
    CloseConnections();
    // A worker left behind keeps its client; the next call's elements get clients of their own,
    // never one that worker may still write to.
    if (leftBehind)
        for (auto& c : Client) c.reset();
}

void CloseLineClients(tElementLine& line) {
    if (line.Net) line.Net->CloseConnections();
}

void EndLineRuns(tElementLine& line) {
    if (line.Net) line.Net->EndCall();
}

uint64_t SizeSetting(const std::string& name) {
    // Read only: an element starts on the engine thread, and writing a missing setting back
    // would wait there for the store's write lock, which another program may hold.
    const std::string text = rt::PeekRegString("\\TavrixServer\\ip\\" + name, "");
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
    // Only a whole positive number counts: "500" gives 500, while "", "0", "-1" and "10k" give
    // DefaultSizeCap. The sign is tested separately because strtoull accepts a minus and wraps the
    // value.
    return !text.empty() && text[0] != '-' && end && *end == '\0' && v > 0 ? v : DefaultSizeCap;
}

std::string TooLargeText(const char* what, uint64_t cap) {
    // The literal is split because a hex escape takes all hex digits that follow: without the
    // break, the "e" of "er" would become part of \xDF.
    return std::string(what) + " ist gr\xF6\xDF" "er als " + std::to_string(cap) + " Bytes";
}

std::string SystemText(int err) { return runtime::GermanSystemError(err); }

std::string AddressText(const std::string& host, int gaiResult) {
    const char* why = nullptr;
    switch (gaiResult) {
    case EAI_NONAME: why = "Der Name ist unbekannt"; break;
    case EAI_NODATA: why = "Zu dem Namen gibt es keine Adresse"; break;
    case EAI_AGAIN: why = "Der Name kann vor\xFC" "bergehend nicht aufgel\xF6st werden"; break;
    case EAI_FAIL: why = "Die Namensaufl\xF6sung ist fehlgeschlagen"; break;
    case EAI_FAMILY:
    case EAI_ADDRFAMILY: why = "Zu dem Namen gibt es keine Adresse dieser Art"; break;
    case EAI_SERVICE: why = "Der Port ist ung\xFCltig"; break;
    case EAI_MEMORY: why = "Nicht genug Speicher"; break;
    // errno must still be that of the failed lookup, so this has to be called before anything else
    // can change it.
    case EAI_SYSTEM: return host + ": " + SystemText(errno);
    default: return host + ": Die Namensaufl\xF6sung ist fehlgeschlagen (" + std::to_string(gaiResult) + ")";
    }
    return host + ": " + why;
}

int32_t RaiseTimeout(int64_t value) {
    const auto v = static_cast<int32_t>(value);
    // 0 stays 0 and switches the countdown off; other values below 2 become 2: 1 gives 2, -5 gives
    // 2, 30 stays 30.
    return v != 0 && v < 2 ? 2 : v;
}

// ---- Runs ----

void tNetRun::BeginTimed() {
    // The line's ThreadLock is taken inside the run's Lock, the same order as in Finish; the
    // reverse order elsewhere could deadlock. A stale run changes nothing.
    WhileCurrent([](tElementLine& line) {
        std::lock_guard lock(line.ThreadLock);
        line.ThreadRunning = true;
    });
}

void tNetRun::Fail(int32_t code, const std::string& text) {
    std::lock_guard lock(Lock);
    // The first failure wins. When Tick has recorded a timeout and closed the client, the worker's
    // resulting socket error does not replace it.
    if (Result != 0) return;
    Result = code;
    ErrorText = text;
}

void tNetRun::Set(int32_t code, const std::string& text) {
    std::lock_guard lock(Lock);
    Result = code;
    ErrorText = text;
}

bool tNetRun::WhileCurrent(const std::function<void(tElementLine&)>& fn) {
    // The lock is held while fn runs, so the line cannot be taken from the run in between. fn
    // should be short, since the end of the call waits for it.
    std::lock_guard lock(Lock);
    if (!Current || !Line) return false;
    fn(*Line);
    return true;
}

std::shared_ptr<rt::tCopiedVarList> ReadLineVariables(tNetRun& run) {
    std::shared_ptr<rt::tCopiedVarList> vars;
    run.WhileCurrent([&](tElementLine& line) {
        vars = std::make_shared<rt::tCopiedVarList>(&line.Variables);
        // Remembered so that MakeStale can detach the copies from the line's variables when the
        // call ends. A stale run gets null instead.
        run.Reading = vars;
    });
    return vars;
}

// The caller holds PostLock and Lock. True means a worker is still busy and now counts as left
// behind; the LeftBehind flag makes a run count once, and Finish takes it off the count again.
bool tNetRun::MakeStale() {
    Current = false;
    Line = nullptr;
    if (Reading) {
        rt::ScriptStateLock lock;
        Reading->Detach();
    }
    if (Done || LeftBehind || !HasWorker) return false;
    LeftBehind = true;
    kit::LeftBehindNetWorkers().Leave();
    return true;
}

void tNetRun::Finish() {
    {
        std::lock_guard lock(Lock);
        // Done must be set before the event is posted, because tNetOperation::Finish turns away a
        // run that is not done.
        Done = true;
        if (LeftBehind) {
            LeftBehind = false;
            kit::LeftBehindNetWorkers().Ended();
        }
        if (!Current || !Line) return;
        std::lock_guard threadLock(Line->ThreadLock);
        Line->ThreadRunning = false;
    }
    std::lock_guard post(PostLock);
    // Current is tested again because the call may have ended after Lock was released above.
    // MakeStale runs under both locks, so holding PostLock alone keeps Current and Window valid
    // during the post.
    if (Current && Window) Window->post(rt::msg::ZELO32MSG, 256, Handle);
}

// ---- The element's side ----

bool tNetOperation::Start(tElement& e, const std::string& status, int32_t countdown,
                          int32_t failCode, tNetJob job) {
    tElementLine& line = *e.Line;
    auto run = std::make_shared<tNetRun>();
    run->Line = &line;
    run->Window = line.Window;
    run->Handle = line.Handle;
    run_ = run;
    NetState(line).Run = run;
    line.CurrentElement = &e;
    Countdown = countdown;
    if (e.OnStatus) e.OnStatus(status);
    line.ThreadActive = true;
    line.WorkerBound = nullptr;
    line.WorkerWaitsOn = status;
    // With too many workers left behind no further thread is started. The run is finished on the
    // spot with failCode, so the element gets its failure through the usual event although Start
    // returns false.
    if (const kit::tLeftBehind& bound = kit::LeftBehindNetWorkers(); bound.Full()) {
        const std::string reason = kit::LeftBehindText(bound);
        rt::RunningLog("line " + std::to_string(line.LineIndex + 1) + ": " + e.Name + ": " + reason);
        run->Set(failCode, reason);
        run->Finish();
        return false;
    }
    const tThreadPriority priority = ThreadPriorityOf(kit::ThreadPrioritySetting());
    // Set before the thread exists, so that MakeStale can count the worker from its first moment.
    run->HasWorker = true;
    line.WorkerBound = &kit::LeftBehindNetWorkers();
    try {
        // The thread holds the run by shared pointer, as the element and the line may drop theirs
        // first. An exception from the job becomes failCode unless a result is already there, and
        // Finish follows either way.
        std::thread([run, priority, failCode, job = std::move(job)] {
            ApplyThreadPriority(priority);
            try {
                job(*run);
            } catch (const std::exception& ex) {
                run->Fail(failCode, ex.what());
            }
            run->Finish();
        }).detach();
    } catch (const std::system_error& ex) {
        run_.reset();
        NetState(line).Run.reset();
        line.ThreadActive = false;
        line.CurrentElement = nullptr;
        return false;
    }
    return true;
}

namespace {

// The worker keeps its own reference: closing only ends its blocked call.
void DropClient(tElementLine& line, tNetProtocol p) {
    std::shared_ptr<tNetClient>& client = LineClient(line, p);
    if (client) {
        client->Close();
        client.reset();
    }
}

}  // namespace

// Returns false on all paths: a timeout completes through the event like any other outcome. With
// Countdown 2 the first tick leaves 1 and the second reaches 0 and closes the client.
bool tNetOperation::Tick(tElement& e, int32_t timeoutCode, tNetProtocol p) {
    if (Countdown <= 0 || !run_) return false;
    {
        std::lock_guard lock(run_->Lock);
        // The outcome is already fixed and its event on the way, so a late timeout must not
        // replace it.
        if (run_->Done) {
            Countdown = 0;
            return false;
        }
    }
    if (--Countdown > 0) return false;
    tElementLine& line = *e.Line;
    {
        std::lock_guard lock(run_->Lock);
        // Recorded before the client is closed, since closing makes the worker fail and the first
        // code is kept.
        if (run_->Result == 0) run_->Result = timeoutCode;
    }
    DropClient(line, p);
    return false;
}

void tNetOperation::EndOnHangUp(tElement& e, tNetProtocol p) {
    if (!run_) return;
    {
        std::lock_guard lock(run_->Lock);
        // A finished run has nothing left to interrupt, so its client keeps the connection.
        if (run_->Done) return;
    }
    DropClient(*e.Line, p);
}

bool tNetOperation::Finish(tElement& e, int32_t& result, std::string& errorText) {
    if (!run_) return false;
    std::vector<tVarWrite> writes;
    {
        std::lock_guard lock(run_->Lock);
        if (!run_->Done) return false;
        result = run_->Result;
        errorText = run_->ErrorText;
        writes = std::move(run_->Writes);
    }
    tElementLine& line = *e.Line;
    // Only this run's own entry is cleared; the line may already hold another run or none.
    if (tNetLineState* state = NetStateOf(line); state && state->Run == run_) state->Run.reset();
    run_.reset();
    Countdown = 0;
    line.CurrentElement = nullptr;
    line.ThreadActive = false;
    // A value refused as too large fails the run as the transfer's own errors do.
    if (std::string refusal = WriteValues(e, writes); !refusal.empty()) {
        // A failure code of the run itself is kept, but the text is replaced by the refusal in
        // both cases.
        if (result == 0) result = -1;
        errorText = std::move(refusal);
    }
    return true;
}

// Stores a run's values in the line's variables under the script state lock. Unknown names,
// constants and variables of another type are skipped without an error. The first refused value
// ends the loop, and the writes before it stay in place.
std::string WriteValues(tElement& e, const std::vector<tVarWrite>& writes) {
    if (writes.empty()) return {};
    tElementLine& line = *e.Line;
    rt::ScriptStateLock lock;
    const int level = line.VariableLevel();
    for (const tVarWrite& w : writes) {
        bool isConst = false;
        rt::tVar* v = line.Variables.GetVar(w.Name, level, isConst);
        if (!v || v->IsConst) continue;
        switch (w.What) {
        case tVarWrite::Int:
            if (auto* i = rt::AsIntVar(v)) i->Value = w.IntValue;
            break;
        case tVarWrite::Str:
            if (auto* s = rt::AsStrVar(v))
                if (std::string refusal = rt::WriteText(*s, w.StrValue, e.Name); !refusal.empty()) return refusal;
            break;
        case tVarWrite::ListAppend:
            if (auto* l = rt::AsListVar(v))
                if (std::string refusal = rt::AppendToList(*l, w.Items, e.Name); !refusal.empty()) return refusal;
            break;
        }
    }
    return {};
}

}  // namespace tavrix::service
