#pragma once
// The service's side of the administration program's callback: one attached program at a
// time, reached through the event stream it opened with Server_anmelden. Every call waits for
// the program's answer; a failed or unanswered call (past the deadline) drops the program and
// is logged, and nothing more is sent until the next login. CallbackLock guards only which
// program is attached: no call waits on a program under it. The wrappers may be called from
// any thread.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "RunningLog.h"
#include "TavrixService.grpc.pb.h"
#include "txServelServices.h"

namespace tavrix::service {

using tCallbackStream = grpc::ServerReaderWriter<rpc::ServerCallbackEvent, rpc::CallbackAnswer>;

// One attached program: its stream, the answer of the call in flight, and whether the stream
// still works. The rpc handler that opened the stream is its only writer (ServeWrites): a call
// hands it the event and waits no longer than its deadline, for the write and the answer
// together, so a program that reads nothing holds no thread but its own handler.
class tCallbackSession {
public:
    // client names the program in the running log.
    tCallbackSession(grpc::ServerContext* context, tCallbackStream* stream, std::string client = {});

    // Sends event and waits for its answer. False with error set (class and message) when the
    // stream is broken, the write fails, the deadline passes or the answer is not 0. A write that
    // has not gone out by the deadline ends the stream.
    bool Call(rpc::ServerCallbackEvent event, std::chrono::milliseconds deadline,
              std::string& errorClass, std::string& error);
    // Queues an event that needs no answer; it goes out before any later call's.
    bool Send(const rpc::ServerCallbackEvent& event);
    // The reading side, on a thread of its own until the stream ends.
    void ReadAnswers();
    // Ends the stream (the program is dropped) and lets the handler return.
    void Release();
    // The handler's thread: writes what Call and Send queue until the session is released.
    void ServeWrites();
    bool Released() const;
    // Whether the program's stream is gone: released here, or ended by the program or its end.
    bool Ended() const;
    const std::string& Client() const { return client_; }

private:
    void ReleaseLocked();

    grpc::ServerContext* context_;
    tCallbackStream* stream_;
    const std::string client_;
    mutable std::mutex mu_;
    std::condition_variable cv_;
    std::deque<rpc::ServerCallbackEvent> outgoing_;
    uint64_t queued_ = 0, written_ = 0;  // events handed to the writer / gone out
    uint64_t nextId_ = 0;
    uint64_t waitingFor_ = 0;
    std::optional<int32_t> answer_;
    bool broken_ = false;
    bool released_ = false;
    // One call in flight, so an answer always matches its call. A flag under mu_, not a timed
    // mutex: its timed lock is invisible to the thread checker, which then reports every unlock.
    bool calling_ = false;
};

class tServerCallback {
public:
    explicit tServerCallback(std::chrono::milliseconds deadline = std::chrono::seconds(5));

    bool SetServerCallback(std::shared_ptr<tCallbackSession> callback,
                           const rpc::Server_anmeldenReply* login = nullptr);
    bool ClearServerCallback();
    bool IsServerCallbackSet();
    // Whether a program is attached now, without the lock: a report made while none is would
    // only fail.
    bool HasProgram() const { return attached_.load(); }
    // While closed (the server stopping), a login that arrives late is released at once instead
    // of attaching, so its handler cannot outlive the server.
    void SetClosed(bool closed);

    bool Statusausgabe(int32_t Index, const std::string& Text);
    bool Statusausgabe2(int32_t Index, const std::string& Text);
    bool Projektausgabe(int32_t Index, int32_t State, const std::string& Msn,
                        const std::string& Projekt, const std::string& Anrufer,
                        const std::string& Dauer, int32_t Anrufe);
    bool Minimieren();
    bool Maximieren();
    bool StatusPanelAusgabe(int32_t Index, const std::string& Text);
    bool ProjektPanelAusgabe(int32_t Index, const std::string& Text);
    bool SystemMeldung(const std::string& Text);
    bool Countdown(int32_t Time);
    bool ShowTrace(bool On);
    bool ShowListen(bool On);
    bool Teste_Callback(const std::string& ServerName);
    bool Entkopple_Server(const std::string& ComputerName);
    // A running-log line of a program's login (its try, its answer, its language folder).
    void LogLogin(const std::string& line);

    void SetDeadline(std::chrono::milliseconds deadline);

private:
    enum class tFailure { Drop, Keep };
    bool Invoke(rpc::ServerCallbackEvent event, tFailure onFailure);
    // The attached program, taken under the lock; calls to it run without the lock.
    std::shared_ptr<tCallbackSession> Attached(std::chrono::milliseconds& deadline);
    // Detaches session (when still attached) and logs why, once per program.
    void Drop(const std::shared_ptr<tCallbackSession>& session, const std::string& errorClass,
              const std::string& message);

    // Sets ServerCallback (under CallbackLock) and what HasProgram tells.
    void Attach(std::shared_ptr<tCallbackSession> session);

    std::mutex CallbackLock;
    std::shared_ptr<tCallbackSession> ServerCallback;
    std::atomic<bool> attached_{false};
    std::chrono::milliseconds deadline_;
    bool closed_ = false;
    // An account with the admin role can log in and vanish again and again: the lines that
    // causes are a few a minute, the rest counted.
    runtime::tRunningLogRate loginLog_{"administration program login lines", 10, std::chrono::minutes(1)};
    runtime::tRunningLogRate dropLog_{"dropped administration programs", 10, std::chrono::minutes(1)};
};

// The engine's reports, passed to the attached program. Also tells `OnCallEnded` the index of
// every line whose call ends (on the engine thread, while the call's variables still exist).
//
// Each report is a round trip to the program, which may answer slowly or not at all: the
// engine only queues its reports, and a sender thread of its own makes the calls in order. A
// program that falls behind by more than the queue holds loses the reports that do not fit
// (the running log says so once, until it has caught up again), never the engine's time. While
// no program is attached a report goes nowhere: it is left out at once, and the sender is not
// woken for it (a service without a program makes several reports a call).
class tServerCallbackAdmin : public tAdminCallback {
public:
    static constexpr size_t kQueuedReportsBound = 1024;

    explicit tServerCallbackAdmin(tServerCallback& callback);
    ~tServerCallbackAdmin() override;  // reports still queued are dropped
    tServerCallbackAdmin(const tServerCallbackAdmin&) = delete;
    tServerCallbackAdmin& operator=(const tServerCallbackAdmin&) = delete;

    void Countdown(int32_t seconds) override;
    void SystemMeldung(const std::string& text) override;
    void Statusausgabe(int32_t line, const std::string& text) override;
    void Statusausgabe2(int32_t line, const std::string& text) override;
    void Projektausgabe(int32_t line, int32_t kind, const std::string& text,
                        const std::string& project, const std::string& caller,
                        const std::string& duration, int32_t count) override;
    void Maximieren() override;
    void Minimieren() override;
    void StatusPanelAusgabe(int32_t index, const std::string& text) override;
    void ProjektPanelAusgabe(int32_t line, const std::string& text) override;

    // Any thread; none = nobody listens.
    void SetOnCallEnded(std::function<void(int32_t lineIndex)> fn);
    // Returns once every report queued before the call has gone out (or was dropped).
    void Flush();

private:
    // Whether a report made now can reach a program.
    bool Heard() const { return callback_.HasProgram(); }
    void Queue(std::function<void()> report);
    void SendReports();

    tServerCallback& callback_;
    std::mutex mu_;
    std::function<void(int32_t lineIndex)> onCallEnded_;

    std::mutex queueMu_;
    std::condition_variable queueCv_;
    std::deque<std::function<void()>> queue_;
    uint64_t queued_ = 0, sent_ = 0;  // reports taken in and gone out (or dropped)
    uint64_t dropped_ = 0;            // left out since the queue last ran empty
    bool stopping_ = false;
    // A program can fall behind and catch up again at will, one program after another.
    runtime::tRunningLogRate lagLog_{"lines on administration programs falling behind", 10, std::chrono::minutes(1)};
    std::thread sender_;
};

}  // namespace tavrix::service
