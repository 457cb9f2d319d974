// The administration program's callback: the stream session and the wrappers.
#include "txServiceCOMCallback.h"

#include <fmt/format.h>

#include "RunningLog.h"
#include "oisdn32.h"
#include "tavrix/platform/CodePage.h"
#include "tavrix/platform/LogText.h"

namespace tavrix::service {

namespace rt = tavrix::runtime;

namespace {
// The program shows each text on one line, whatever a peer put into it.
std::string Utf8(const std::string& text) { return platform::toUtf8(platform::OneLogLine(text)); }
}  // namespace

// ---- Session ----------------------------------------------------------------------------

tCallbackSession::tCallbackSession(grpc::ServerContext* context, tCallbackStream* stream, std::string client)
    : context_(context), stream_(stream), client_(std::move(client)) {}

// Callers take turns through calling_, queue the event for ServeWrites and sleep until ReadAnswers
// stores the matching answer or the stream ends.
bool tCallbackSession::Call(rpc::ServerCallbackEvent event, std::chrono::milliseconds deadline,
                            std::string& errorClass, std::string& error) {
    // One point in time covers all the waiting: with 5000 ms, a call that spends 3000 ms waiting
    // for its turn has 2000 ms left for its write and answer.
    const auto until = std::chrono::steady_clock::now() + deadline;
    std::unique_lock lock(mu_);
    // On a timeout calling_ still belongs to the earlier call, so this return must come before the
    // guard below, which would clear it.
    if (!cv_.wait_until(lock, until, [&] { return !calling_; })) {
        errorClass = "ERpcTimeout";
        error = fmt::format("an earlier callback still waited after {} ms", deadline.count());
        return false;
    }
    calling_ = true;
    // Gives the turn back on every return path. It is declared after lock and so destroyed before
    // it, which means the flag changes while mu_ is still held.
    struct CallEnds {
        tCallbackSession& s;
        ~CallEnds() {
            s.calling_ = false;
            s.cv_.notify_all();
        }
    } callEnds{*this};
    // Tested after the wait for the turn, since the stream may have ended in the meantime.
    if (broken_ || released_) {
        errorClass = "ERpcStream";
        error = "the administration program's stream has ended";
        return false;
    }
    // The first id is 1, which leaves 0 in waitingFor_ free to mean that no call is waiting.
    const uint64_t id = ++nextId_;
    event.set_id(id);
    waitingFor_ = id;
    // An answer left from the previous call would satisfy the wait below at once.
    answer_.reset();
    outgoing_.push_back(std::move(event));
    // The event's place in the count of all queued events. Events go out in order, so written_
    // reaches mine when this one is out: with 2 queued earlier, mine is 3, and written_ at 2 means
    // it has not gone out yet.
    const uint64_t mine = ++queued_;
    cv_.notify_all();
    const bool done = cv_.wait_until(lock, until, [&] { return answer_ || broken_ || released_; });
    // From here on ReadAnswers drops a late answer to this id instead of storing it for a later
    // call.
    waitingFor_ = 0;
    if (!done && written_ < mine) {
        // The program takes nothing in: its stream is ended, so the writer returns too.
        ReleaseLocked();
        errorClass = "ERpcTimeout";
        error = fmt::format("the program took no callback in within {} ms", deadline.count());
        return false;
    }
    // The event went out but nothing came back. The session stays usable, and the caller decides
    // whether to drop the program.
    if (!done) {
        errorClass = "ERpcTimeout";
        error = fmt::format("no answer within {} ms", deadline.count());
        return false;
    }
    // The wait ended because of the stream, not an answer. An answer that arrived just before the
    // stream ended still counts, since answer_ is what is tested.
    if (!answer_) {
        errorClass = "ERpcStream";
        error = written_ < mine ? "the callback could not be sent" : "the administration program's stream has ended";
        return false;
    }
    if (*answer_ != 0) {
        errorClass = "ERpcCallFailed";
        error = fmt::format("the callback answered {}", *answer_);
        return false;
    }
    return true;
}

// True means queued, not written. The event is counted in queued_ like those of Call; without
// that, a later call's place in the order would be wrong. It gets no id, so ReadAnswers matches
// nothing to it.
bool tCallbackSession::Send(const rpc::ServerCallbackEvent& event) {
    std::lock_guard lock(mu_);
    if (broken_ || released_) return false;
    outgoing_.push_back(event);
    ++queued_;
    cv_.notify_all();
    return true;
}

void tCallbackSession::ServeWrites() {
    std::unique_lock lock(mu_);
    for (;;) {
        // A broken stream stops the writing but does not end the loop. The handler stays until the
        // release, which keeps context_ valid for the TryCancel in ReleaseLocked.
        cv_.wait(lock, [&] { return released_ || (!broken_ && !outgoing_.empty()); });
        if (released_) return;
        const rpc::ServerCallbackEvent event = std::move(outgoing_.front());
        outgoing_.pop_front();
        // The write may block for long. With mu_ held, neither an answer nor a release could get
        // through, and the release is what ends a blocked write.
        lock.unlock();
        // Blocks while the program's window is closed; Release ends it.
        const bool written = stream_->Write(event);
        lock.lock();
        // Only successful writes are counted, so a call whose event failed to go out finds
        // written_ below its own place and can say so.
        if (written)
            ++written_;
        else
            broken_ = true;
        cv_.notify_all();
    }
}

void tCallbackSession::ReadAnswers() {
    rpc::CallbackAnswer answer;
    while (stream_->Read(&answer)) {
        std::lock_guard lock(mu_);
        // The test against 0 keeps an answer with id 0 from matching while no call waits.
        if (waitingFor_ != 0 && answer.id() == waitingFor_) {
            answer_ = answer.value();
            cv_.notify_all();
        }
        // An answer nobody waits for any more (past its deadline) is dropped.
    }
    // The read ended because the program closed the stream, the connection was lost or the session
    // was released. Marking it broken wakes a waiting Call right away instead of at its deadline.
    std::lock_guard lock(mu_);
    broken_ = true;
    cv_.notify_all();
}

void tCallbackSession::Release() {
    std::lock_guard lock(mu_);
    ReleaseLocked();
}

void tCallbackSession::ReleaseLocked() {
    // A second release must not reach TryCancel: once released_ is set, the handler may have
    // returned and the context may be gone.
    if (released_) return;
    // Ends a blocked read or write of the stream; before the handler may return and take the
    // context with it (it returns only once released_ is seen, under mu_).
    context_->TryCancel();
    released_ = true;
    // Events not yet taken by the writer are discarded; a Call waiting on one of them wakes and
    // fails.
    outgoing_.clear();
    cv_.notify_all();
}

bool tCallbackSession::Released() const {
    std::lock_guard lock(mu_);
    return released_;
}

bool tCallbackSession::Ended() const {
    std::lock_guard lock(mu_);
    return released_ || broken_;
}

// ---- Wrappers ---------------------------------------------------------------------------

tServerCallback::tServerCallback(std::chrono::milliseconds deadline) : deadline_(deadline) {}

// Calls already running keep the deadline they copied in Attached; the new one applies from the
// next call.
void tServerCallback::SetDeadline(std::chrono::milliseconds deadline) {
    std::lock_guard lock(CallbackLock);
    deadline_ = deadline;
}

bool tServerCallback::SetServerCallback(std::shared_ptr<tCallbackSession> callback,
                                        const rpc::Server_anmeldenReply* login) {
    std::lock_guard lock(CallbackLock);
    // Releasing the late session lets its ServeWrites return, and false tells the login to skip
    // its test callback.
    if (closed_) {
        if (callback) callback->Release();
        return false;
    }
    // The replaced program's stream is ended here, which lets its handler return; otherwise that
    // handler would keep its thread with nobody left to release it.
    if (ServerCallback) ServerCallback->Release();
    Attach(std::move(callback));
    // The login results go out first, before any report can.
    if (ServerCallback && login) {
        rpc::ServerCallbackEvent event;
        *event.mutable_login() = *login;
        // Sent with CallbackLock still held: other threads cannot fetch the session through
        // Attached until the results are queued. This is allowed under the lock because Send does
        // not wait for the program.
        ServerCallback->Send(event);
    }
    return true;
}

// Ends the stream without telling the program first, unlike Entkopple_Server. After an exception,
// too, nothing stays attached.
bool tServerCallback::ClearServerCallback() {
    std::lock_guard lock(CallbackLock);
    try {
        if (ServerCallback) ServerCallback->Release();
        Attach(nullptr);
        return true;
    } catch (const std::exception& ex) {
        Attach(nullptr);
        rt::ExceptionLog(std::string("ClearServerCallback: ") + ex.what());
        return false;
    }
}

// The caller must hold CallbackLock. Both members change together here; setting ServerCallback
// elsewhere would leave HasProgram with a stale answer.
void tServerCallback::Attach(std::shared_ptr<tCallbackSession> session) {
    ServerCallback = std::move(session);
    attached_.store(ServerCallback != nullptr);
}

// This does not release a program that is already attached; ClearServerCallback does that. Closing
// first keeps a login from slipping in between the two.
void tServerCallback::SetClosed(bool closed) {
    std::lock_guard lock(CallbackLock);
    closed_ = closed;
}

bool tServerCallback::IsServerCallbackSet() {
    std::lock_guard lock(CallbackLock);
    // A program that ended without logging off (the service did not answer its log-off in time)
    // holds the service no more: the next one is not asked to take it over.
    return ServerCallback != nullptr && !ServerCallback->Ended();
}

// The returned pointer keeps the session alive for a call that is still running when another
// thread detaches the program.
std::shared_ptr<tCallbackSession> tServerCallback::Attached(std::chrono::milliseconds& deadline) {
    std::lock_guard lock(CallbackLock);
    deadline = deadline_;
    return ServerCallback;
}

void tServerCallback::Drop(const std::shared_ptr<tCallbackSession>& session, const std::string& errorClass,
                           const std::string& message) {
    session->Release();
    {
        std::lock_guard lock(CallbackLock);
        // Several senders may fail on one program; the one that detaches it says so.
        if (ServerCallback != session) return;
        Attach(nullptr);
    }
    std::string text = "OleSysError, Class: " + errorClass + ", Message: " + message;
    if (!session->Client().empty()) text += ", program: " + session->Client();
    // The telephony comment follows the rate limit of the log: it is written only for lines that
    // Write reports as accepted.
    if (dropLog_.Write(text) && rt::TelephonyReady) rt::ZELO32_COMMENT(0, text.c_str());
}

bool tServerCallback::Invoke(rpc::ServerCallbackEvent event, tFailure onFailure) {
    std::chrono::milliseconds deadline{};
    const std::shared_ptr<tCallbackSession> session = Attached(deadline);
    // Having no program attached is a plain false, with nothing logged.
    if (!session) return false;
    std::string errorClass, error;
    if (session->Call(std::move(event), deadline, errorClass, error)) return true;
    // A stream that has ended is no program to keep.
    if (onFailure == tFailure::Drop || session->Released()) Drop(session, errorClass, error);
    return false;
}

bool tServerCallback::Statusausgabe(int32_t Index, const std::string& Text) {
    rpc::ServerCallbackEvent e;
    e.mutable_statusausgabe()->set_index(Index);
    e.mutable_statusausgabe()->set_astr(Utf8(Text));
    return Invoke(std::move(e), tFailure::Drop);
}

bool tServerCallback::Statusausgabe2(int32_t Index, const std::string& Text) {
    rpc::ServerCallbackEvent e;
    e.mutable_statusausgabe2()->set_index(Index);
    e.mutable_statusausgabe2()->set_astr(Utf8(Text));
    return Invoke(std::move(e), tFailure::Drop);
}

bool tServerCallback::Projektausgabe(int32_t Index, int32_t State, const std::string& Msn,
                                     const std::string& Projekt, const std::string& Anrufer,
                                     const std::string& Dauer, int32_t Anrufe) {
    rpc::ServerCallbackEvent e;
    auto* p = e.mutable_projektausgabe();
    p->set_index(Index);
    p->set_astate(State);
    p->set_msn(Utf8(Msn));
    p->set_projekt(Utf8(Projekt));
    p->set_anrufer(Utf8(Anrufer));
    p->set_dauer(Utf8(Dauer));
    p->set_anrufe(Anrufe);
    return Invoke(std::move(e), tFailure::Drop);
}

bool tServerCallback::Minimieren() {
    rpc::ServerCallbackEvent e;
    // Touching the submessage is enough to mark it as present; the event has no values to carry.
    e.mutable_minimieren();
    return Invoke(std::move(e), tFailure::Drop);
}

bool tServerCallback::Maximieren() {
    rpc::ServerCallbackEvent e;
    e.mutable_maximieren();
    return Invoke(std::move(e), tFailure::Drop);
}

bool tServerCallback::StatusPanelAusgabe(int32_t Index, const std::string& Text) {
    rpc::ServerCallbackEvent e;
    // The index travels in the field named dummy here, while ProjektPanelAusgabe has an index
    // field for it.
    e.mutable_statuspanelausgabe()->set_dummy(Index);
    e.mutable_statuspanelausgabe()->set_astr(Utf8(Text));
    return Invoke(std::move(e), tFailure::Drop);
}

bool tServerCallback::ProjektPanelAusgabe(int32_t Index, const std::string& Text) {
    rpc::ServerCallbackEvent e;
    e.mutable_projektpanelausgabe()->set_index(Index);
    e.mutable_projektpanelausgabe()->set_astr(Utf8(Text));
    return Invoke(std::move(e), tFailure::Drop);
}

bool tServerCallback::SystemMeldung(const std::string& Text) {
    rpc::ServerCallbackEvent e;
    e.mutable_systemmeldung()->set_dummy(0);
    e.mutable_systemmeldung()->set_astr(Utf8(Text));
    return Invoke(std::move(e), tFailure::Drop);
}

bool tServerCallback::Countdown(int32_t Time) {
    rpc::ServerCallbackEvent e;
    e.mutable_countdown()->set_time(Time);
    return Invoke(std::move(e), tFailure::Drop);
}

bool tServerCallback::ShowTrace(bool On) {
    rpc::ServerCallbackEvent e;
    e.mutable_showtrace()->set_trace(On ? 1 : 0);
    return Invoke(std::move(e), tFailure::Drop);
}

bool tServerCallback::ShowListen(bool On) {
    rpc::ServerCallbackEvent e;
    e.mutable_showlisten()->set_listen(On ? 1 : 0);
    return Invoke(std::move(e), tFailure::Drop);
}

bool tServerCallback::Teste_Callback(const std::string& ServerName) {
    rpc::ServerCallbackEvent e;
    e.mutable_teste_callback();
    // A failed test is only reported to the caller: the program stays attached.
    if (!Invoke(std::move(e), tFailure::Keep)) return false;
    // Logged only after the program has answered the test with 0, so the line shows that the
    // callback works in both directions.
    LogLogin("Login success, server:" + ServerName);
    return true;
}

void tServerCallback::LogLogin(const std::string& line) { loginLog_.Write(line); }

// Calls the session directly instead of through Invoke, because it needs the same session
// afterwards to release it whatever the answer was.
bool tServerCallback::Entkopple_Server(const std::string& ComputerName) {
    std::chrono::milliseconds deadline{};
    const std::shared_ptr<tCallbackSession> session = Attached(deadline);
    if (!session) return false;
    rpc::ServerCallbackEvent e;
    e.mutable_entkopple_server()->set_dummy(0);
    e.mutable_entkopple_server()->set_computername(Utf8(ComputerName));
    std::string errorClass, error;
    const bool ok = session->Call(std::move(e), deadline, errorClass, error);
    // After a failure Drop has already released and detached the session; the steps below then
    // change nothing.
    if (!ok) Drop(session, errorClass, error);
    // Answered or not, this program is done.
    session->Release();
    std::lock_guard lock(CallbackLock);
    // Another login may have attached its program since the lock was last held, and that one must
    // stay.
    if (ServerCallback == session) Attach(nullptr);
    return ok;
}

// ---- The engine's reports ----------------------------------------------------------------

tServerCallbackAdmin::tServerCallbackAdmin(tServerCallback& callback)
    : callback_(callback), sender_([this] { SendReports(); }) {}

// The join waits for a report that is being sent, so destruction can take as long as that callback
// does. The tServerCallback must outlive this object.
tServerCallbackAdmin::~tServerCallbackAdmin() {
    {
        std::lock_guard lock(queueMu_);
        stopping_ = true;
    }
    queueCv_.notify_all();
    sender_.join();
}

void tServerCallbackAdmin::Queue(std::function<void()> report) {
    // With no program attached the report is left out here, without waking the sender.
    if (!Heard()) return;
    {
        std::lock_guard lock(queueMu_);
        // Counted before the bound is checked, so that a report left out raises both counters and
        // Flush can still see them meet.
        ++queued_;
        // With 1024 reports waiting, the next is left out. The one being sent has already been
        // taken off the queue and does not count.
        if (queue_.size() >= kQueuedReportsBound) {
            ++sent_;  // counts as gone: Flush does not wait for it
            if (dropped_++ == 0)
                lagLog_.Write("the administration program does not take the service's reports in time; reports "
                              "are left out until it has caught up");
            return;
        }
        queue_.push_back(std::move(report));
    }
    queueCv_.notify_all();
}

void tServerCallbackAdmin::SendReports() {
    std::unique_lock lock(queueMu_);
    for (;;) {
        queueCv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        // Stopping goes before sending: what is still queued is not sent.
        if (stopping_) return;
        std::function<void()> report = std::move(queue_.front());
        queue_.pop_front();
        // The report may wait for the program up to its deadline; the engine must be able to queue
        // meanwhile.
        lock.unlock();
        // An exception leaving the thread's function would end the whole process.
        try {
            report();
        } catch (const std::exception& ex) {
            rt::ExceptionLog(std::string("administration report: ") + ex.what());
        }
        lock.lock();
        // Raised after the report has returned, so Flush also waits for the one in progress.
        ++sent_;
        // Caught up means the queue ran empty, not just that there is room again; this way one
        // slow phase gives one pair of log lines.
        if (queue_.empty() && dropped_ != 0) {
            lagLog_.Write(fmt::format("the administration program has caught up; {} reports were left out", dropped_));
            dropped_ = 0;
        }
        queueCv_.notify_all();
    }
}

void tServerCallbackAdmin::Flush() {
    std::unique_lock lock(queueMu_);
    // The mark is fixed at entry: with queued_ at 7 and sent_ at 4, the wait lasts until sent_ is
    // at least 7, and reports queued later do not prolong it. It must not be called from within a
    // report, which would wait for its own end.
    const uint64_t until = queued_;
    queueCv_.wait(lock, [&] { return stopping_ || sent_ >= until; });
}

void tServerCallbackAdmin::Countdown(int32_t seconds) {
    Queue([this, seconds] { callback_.Countdown(seconds); });
}

void tServerCallbackAdmin::SystemMeldung(const std::string& text) {
    // The text is captured by value, since the report runs later on the sender's thread, when the
    // caller's string may be gone.
    Queue([this, text] { callback_.SystemMeldung(text); });
}

void tServerCallbackAdmin::Statusausgabe(int32_t line, const std::string& text) {
    Queue([this, line, text] { callback_.Statusausgabe(line, text); });
}

void tServerCallbackAdmin::Statusausgabe2(int32_t line, const std::string& text) {
    Queue([this, line, text] { callback_.Statusausgabe2(line, text); });
}

void tServerCallbackAdmin::Maximieren() {
    Queue([this] { callback_.Maximieren(); });
}

void tServerCallbackAdmin::Minimieren() {
    Queue([this] { callback_.Minimieren(); });
}

void tServerCallbackAdmin::StatusPanelAusgabe(int32_t index, const std::string& text) {
    Queue([this, index, text] { callback_.StatusPanelAusgabe(index, text); });
}

void tServerCallbackAdmin::ProjektPanelAusgabe(int32_t line, const std::string& text) {
    Queue([this, line, text] { callback_.ProjektPanelAusgabe(line, text); });
}

void tServerCallbackAdmin::Projektausgabe(int32_t line, int32_t kind, const std::string& text,
                                          const std::string& project, const std::string& caller,
                                          const std::string& duration, int32_t count) {
    // Kind 2 is the end of a call. The listener runs here on the calling thread, before the queue
    // and whether or not a program is attached.
    if (kind == 2) {
        std::function<void(int32_t)> fn;
        {
            std::lock_guard lock(mu_);
            // Copied so that the listener runs without mu_; it may then call SetOnCallEnded
            // without blocking itself.
            fn = onCallEnded_;
        }
        if (fn) fn(line);
    }
    Queue([=, this] { callback_.Projektausgabe(line, kind, text, project, caller, duration, count); });
}

// A listener copied by Projektausgabe just before the change may still run after this returns.
void tServerCallbackAdmin::SetOnCallEnded(std::function<void(int32_t lineIndex)> fn) {
    std::lock_guard lock(mu_);
    onCallEnded_ = std::move(fn);
}

}  // namespace tavrix::service
