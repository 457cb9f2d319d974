#pragma once
// What the mail and FTP elements share for their network work: the line's protocol clients and
// their logs, a line-oriented TCP socket, the time-out value, and the hand-over of one blocking
// operation between the element (engine thread), its worker thread and the one-second tick.
//
// A worker never touches its element or the line's variables. It writes into its run (tNetRun),
// and it reaches the line only under the run's lock while the run is current: the end of the
// call, or the line's destruction, makes the run stale, after which the worker posts nothing.
// The values a run produced are written into variables at event 256 on the engine thread.
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "txElement.h"
#include "txElementLine.h"

namespace tavrix::runtime {
class MessageTarget;
class tCopiedVarList;
}

namespace tavrix::service {

class tElementLine;

// The reason of an errno value, in German.
std::string SystemText(int err);
// Why a host name could not be resolved (a getaddrinfo result), in German after the name.
std::string AddressText(const std::string& host, int gaiResult);

// ---- Bounds ----

// What a server may send before the client gives up, so that a broken or hostile server
// cannot exhaust the service's memory or disk, even with no time-out: one reply line, all
// lines of one reply, and the traffic one connection writes into its protocol log.
inline constexpr size_t MaxReplyLine = 64 * 1024;
inline constexpr size_t MaxReply = 1024 * 1024;
inline constexpr uint64_t MaxLogPerConnection = 16 * 1024 * 1024;
// Byte-count settings below "\TavrixServer\ip\" ("pop3maxmessage": one retrieved message,
// "ftpmaxlisting": one directory listing, "ftpmaxdownload": one file an FTP get receives,
// "httpmaxdownload": one response body of an HTTP get or post), 64 MB each unless set to a
// positive number.
inline constexpr uint64_t DefaultSizeCap = 64ull * 1024 * 1024;
uint64_t SizeSetting(const std::string& name);
// The failure of a transfer that went past its cap, in German: what (the subject, "Die Datei")
// is larger than cap bytes.
std::string TooLargeText(const char* what, uint64_t cap);

// Failures of a protocol client the mail, FTP and HTTP elements share, in German (Windows-1252).
inline constexpr const char* ClosedText = "Die Verbindung wurde geschlossen";
inline constexpr const char* NotConnectedText = "Nicht verbunden.";
inline constexpr const char* InvalidReplyText = "Ung\xFCltige Antwort: ";
inline constexpr const char* ReplyTooLongText = "Die Antwort des Servers ist zu lang";

// ---- Protocol log ----

// The raw traffic of one client, as a file in the data directory's "commisc" folder. Created
// with mode 0600; secrets never reach it (the client logs "***" in their place).
class tProtocolLog {
public:
    explicit tProtocolLog(std::string nativePath, bool replaceCrLf);
    ~tProtocolLog();
    void SetActive(bool active);
    bool Active() const;
    // A new connection: its traffic is counted afresh against MaxLogPerConnection.
    void NewConnection();
    // One piece of traffic; dir is "Sent" or "Recv", data without its line end.
    void Write(const char* dir, const std::string& data);
    const std::string& FileName() const { return path_; }

private:
    mutable std::mutex lock_;
    std::string path_;
    bool replaceCrLf_ = false;
    bool active_ = false;
    int fd_ = -1;
    uint64_t written_ = 0;  // by the current connection
};

// "commisc\" + prefix + the handle as 8 upper-case hexadecimal digits + ".log", as stored.
std::string ProtocolLogName(const std::string& prefix, int64_t handle);

// ---- Line-oriented socket ----

// A failure of the network or the protocol; the message is what the element reports.
class tNetError : public std::runtime_error {
public:
    explicit tNetError(const std::string& text, int code = 0)
        : std::runtime_error(text), Code(code) {}
    int Code;  // the server's reply code of a refused command, else 0
};

// A TCP connection read and written in CR LF lines. Shutdown may be called from any thread:
// it ends a blocked read or write of another thread; the descriptor is closed only by the
// destructor, so it never changes under a blocked call.
class tLineSocket {
public:
    static constexpr size_t MaxLine = 1 << 20;  // a line of a message body
    tLineSocket() = default;
    ~tLineSocket();
    tLineSocket(const tLineSocket&) = delete;
    tLineSocket& operator=(const tLineSocket&) = delete;

    // Bounded by connectSeconds; tNetError on failure.
    void Connect(const std::string& host, int32_t port, int connectSeconds);
    // The next line without its CR LF; tNetError when the peer closed or the line is longer
    // than maxLength (the connection is then shut down: the rest of that line is unread).
    std::string ReadLine(size_t maxLength = MaxLine);
    // ReadLine that gives up after seconds without data.
    std::string ReadLineWithin(int seconds);
    // text + CR LF; shown in the log as logged (the secret form), or text when logged is empty.
    void WriteLine(const std::string& text, const std::string& logged = {});
    // Bytes as they are (a message body), logged as they are.
    void WriteRaw(const std::string& bytes);
    void Shutdown();
    bool Open() const;
    // The numeric addresses of the connection's two ends ("" when not connected).
    std::string PeerAddress() const;
    std::string LocalAddress() const;
    // Bytes sent and received so far (any thread).
    uint64_t Moved() const { return moved_.load(std::memory_order_relaxed); }
    std::shared_ptr<tProtocolLog> Log;

private:
    void Send(const std::string& bytes);
    std::atomic<uint64_t> moved_{0};
    std::string Read(int seconds, size_t maxLength);
    int fd_ = -1;
    std::string buffer_;
    mutable std::mutex lock_;  // fd_ and closed_ between Shutdown and the worker
    bool closed_ = false;
};

// ---- Protocol clients ----

// A client the line keeps across elements and calls. Its socket is replaced by each connect;
// a worker holds the client (and through it the socket) for as long as it runs.
class tNetClient {
public:
    virtual ~tNetClient() = default;
    // The socket of the running connection (none before the first connect).
    std::shared_ptr<tLineSocket> Socket() const;
    bool Connected() const;
    // Ends the connection without the protocol's log-off (any thread).
    virtual void Close();
    // The protocol's orderly log-off; the connection is closed in any case.
    virtual void Disconnect() { Close(); }
    // Bytes the client moved on its connections (control and data); grows while a transfer
    // moves forward.
    uint64_t Moved() const;
    std::shared_ptr<tProtocolLog> Log;  // attached to each new connection

protected:
    // Bytes moved outside the control socket (a data connection, a library's transfer).
    void NoteMoved(uint64_t bytes) { moved_.fetch_add(bytes, std::memory_order_relaxed); }
    // A fresh socket connected to host:port.
    std::shared_ptr<tLineSocket> NewConnection(const std::string& host, int32_t port);
    void SetConnected(bool connected);

private:
    mutable std::mutex lock_;
    std::shared_ptr<tLineSocket> socket_;
    bool connected_ = false;
    std::atomic<uint64_t> moved_{0};
};

// The line's clients and logs, per protocol; only the engine thread changes them.
enum class tNetProtocol { Smtp, Pop3, Ftp, Http };
inline constexpr int NetProtocolCount = 4;

struct tNetRun;

struct tNetLineState : tLineCallResource {
    ~tNetLineState() override;
    // The end of a call: the current run becomes stale (its worker posts nothing), then the
    // clients are closed.
    void EndCall() override;
    // Closes the connected clients without log-off and makes the logs inactive.
    void CloseConnections() override;
    uint64_t Progress() const override;
    std::shared_ptr<tNetClient> Client[NetProtocolCount];
    std::shared_ptr<tProtocolLog> Log[NetProtocolCount];
    std::shared_ptr<tNetRun> Run;  // the run of the line's current worker
};

tNetLineState& NetState(tElementLine& line);
std::shared_ptr<tNetClient>& LineClient(tElementLine& line, tNetProtocol p);
// The log-off action of the mail and FTP elements: a connected client of protocol p logs off
// and its log goes quiet (status connectedText), an idle one only shows idleText. False when
// the line has no such client, for the element to refuse.
bool LogOffLineClient(tElement& e, tNetProtocol p, int connectedText, int idleText);
// The log of protocol p for a new client: created on first need when the service's log
// setting is on (and then activated); none otherwise.
std::shared_ptr<tProtocolLog> LineLog(tElementLine& line, tNetProtocol p);
// The line's protocol state, nullptr before an element used a client.
tNetLineState* NetStateOf(tElementLine& line);
// The line's CloseConnections and EndCall for its protocol clients.
void CloseLineClients(tElementLine& line);
void EndLineRuns(tElementLine& line);

// A time-out value below 2 other than 0 becomes 2.
int32_t RaiseTimeout(int64_t value);

// ---- Worker hand-over ----

// A value a run writes into a variable at its completion.
struct tVarWrite {
    enum Kind { Int, Str, ListAppend } What = Str;
    std::string Name;
    int64_t IntValue = 0;
    std::string StrValue;
    std::vector<std::string> Items;
};

// One worker's run. Result, ErrorText and Writes are guarded by Lock until Done; after the
// completion event only the engine thread reads them.
struct tNetRun {
    std::mutex Lock;
    // The wake-up is posted under PostLock once Lock is let go: the engine thread it wakes takes
    // the core from the worker (of lower priority) at once and takes Lock next. Making the run
    // stale takes both.
    std::mutex PostLock;
    bool Current = true;  // cleared by the end of the call or the line's destruction
    bool Done = false;
    bool HasWorker = false;   // a thread of its own runs the job (tNetOperation::Start)
    bool LeftBehind = false;  // made stale while its worker ran: counted until the worker ends
    tElementLine* Line = nullptr;  // valid while Current, under Lock
    runtime::MessageTarget* Window = nullptr;
    int32_t Handle = 0;
    int32_t Result = 0;
    std::string ErrorText;
    std::vector<tVarWrite> Writes;
    // What the run waits for outside a worker of its own (a dial-up connection being made),
    // ended on the engine thread when the call's connections go; empty for worker runs.
    std::function<void()> Release;
    // Copies of the line's variables the job reads (tReadLineVariables): no more is read from the
    // line once the run is stale.
    std::shared_ptr<runtime::tCopiedVarList> Reading;

    // The timed part begins: the line's ThreadRunning is set (while current).
    void BeginTimed();
    // The first failure wins: stored only while Result is 0.
    void Fail(int32_t code, const std::string& text);
    // Sets Result and ErrorText whatever they held (a failure found by the worker itself).
    void Set(int32_t code, const std::string& text);
    // Runs fn under Lock when the run is current (fn may use Line); false when stale.
    bool WhileCurrent(const std::function<void(tElementLine&)>& fn);
    // The end: clears ThreadRunning and posts event 256 for the line, only while current.
    void Finish();
    // Under PostLock and Lock: the run is no longer the line's; true when its worker still runs
    // (left behind).
    bool MakeStale();
};

// Copies of the variables of run's line, for a job to read without holding the line's script
// state: each variable is copied under the script-state lock when first read, a long list a piece
// at a time. nullptr when the run is stale. What is read from them counts only while the run is
// still current afterwards (WhileCurrent).
std::shared_ptr<runtime::tCopiedVarList> ReadLineVariables(tNetRun& run);

using tNetJob = std::function<void(tNetRun&)>;

// The element's side of its worker.
class tNetOperation {
public:
    // Makes e the line's current element, sets ThreadActive, shows the status and starts job on
    // a thread of its own at the service's thread priority; countdown = seconds (0 = none).
    // Exceptions of job are the failure failCode with their message. While the bound on network
    // threads left behind is reached, no thread starts: the run completes at once with failCode
    // and the refusal's text. False whenever job does not run.
    bool Start(tElement& e, const std::string& status, int32_t countdown, int32_t failCode,
               tNetJob job);
    // The one-second tick: at the end of the countdown the time-out code is stored, and the
    // line's client of protocol p is closed and dropped. Always false.
    bool Tick(tElement& e, int32_t timeoutCode, tNetProtocol p);
    // The caller hung up: a running worker's client of protocol p is closed and dropped, which
    // ends its transfer (the completion follows with the failure).
    void EndOnHangUp(tElement& e, tNetProtocol p);
    // Event 256: false unless this operation's run is done. Otherwise clears CurrentElement and
    // ThreadActive, writes the run's values and hands out its result (-1 and the refusal's
    // words when a value was too large for its variable).
    bool Finish(tElement& e, int32_t& result, std::string& errorText);
    int32_t Countdown = 0;

private:
    std::shared_ptr<tNetRun> run_;
};

// Writes the values into the line's variables at the running project's level; the refusal's
// words when one was too large for its variable (the writes after it are not made).
[[nodiscard]] std::string WriteValues(tElement& e, const std::vector<tVarWrite>& writes);

}  // namespace tavrix::service
