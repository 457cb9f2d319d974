#pragma once
// The TCP command server: a line protocol for management commands and for pop-up clients,
// one thread per connection.
//
// Threads: each connection's thread reads and runs its commands; work on lines, projects and
// settings is handed to the engine thread (InvokeOnEngine) while the connection holds no
// lock. Every connection has a bounded outbound queue that any thread may write to (other
// clients' messages, the pop-up element on the engine thread), so a writer never waits for a
// client; the connection's own thread sends the queue, and a client that does not read is
// dropped. Lock order: the connection list, then a client's Lock, then its outbound queue.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "RunningLog.h"
#include "tavrix/platform/Status.h"
#include "txElementService.h"
#include "txServelServices.h"

namespace tavrix::service {

class TTavrixService;

// One connection's client state. Lock guards every field but Tokens (the connection's own).
struct tTCPUser {
    std::vector<std::string> Tokens;
    std::vector<std::string> Groups;  // sorted, duplicates ignored, case ignored
    std::string UserName;
    bool LoggedIn = false;
    bool PopupEnabled = false;
    // Since when the client is not logged in (its accept, or its leaving a session): its
    // log-in deadline counts from here.
    std::chrono::steady_clock::time_point NotLoggedInSince = std::chrono::steady_clock::now();
    mutable std::mutex Lock;

    void SetLoggedIn(bool on);                   // under Lock

    bool InGroup(std::string_view group) const;  // under Lock
    void AddGroup(const std::string& group);     // under Lock
    void RemoveGroup(std::string_view group);    // under Lock
};

struct tTcpServerOptions {
    std::string BindAddress;  // "" = every interface (IPv6 and IPv4)
    int32_t Port = 6868;      // 0 = any free port (tests)
    std::string Greeting;
    size_t MaxClients = 64;
    // Threads of connections, those closed and still ending included; a newcomer past it is
    // refused at its accept.
    size_t MaxThreads = 128;
    // Connections not logged in past which an address with failed logins in its window is refused.
    size_t FailingAddressesMark = 32;
    size_t MaxLineLength = 4096;
    size_t MaxGroupsPerClient = 256;  // pop-up groups one client may join
    size_t MaxQueuedBytes = 256 * 1024;  // a client with more unsent output is dropped
    std::chrono::milliseconds SendTimeout{10000};  // ... or one whose output does not move
    std::chrono::milliseconds EngineTimeout{10000};
    // Guards against password guessing and slot hogging by one peer: connections not logged in
    // from one address.
    size_t MaxClientsPerAddress = 8;
    int MaxLoginFailures = 3;         // on one connection; then it is closed
    int AddressFailureLimit = 10;     // failed logins of one address within FailureWindow ...
    std::chrono::milliseconds FailureWindow{60000};
    std::chrono::milliseconds AddressBlockTime{60000};  // ... refuse it this long
    // Records of failed logins and blocks (per address, an IPv6 one per /64) kept at most; under a
    // flood from more addresses the oldest go first, and each goes once its window or block is over.
    size_t MaxFailureRecords = 4096;
    // Addresses (an IPv6 one by its /64) that logged in with a right password, kept at most; the
    // least recent goes first. A flood from ever new addresses cannot be told from a first login,
    // but it cannot crowd out these: their logins are checked first, their connections are never
    // closed to make room for others, and a few threads past MaxThreads are kept for them.
    size_t MaxTrustedAddresses = 256;
    size_t TrustedThreadReserve = 8;
    // A client not logged in is closed this long after its accept, whatever it sends; 0 = never.
    std::chrono::milliseconds LoginIdleTimeout{60000};
    // Lines run for clients not logged in ("help" costs a page of answer): each client has a
    // burst and then a rate, and past its first line draws on a budget all such clients share,
    // unless its address logged in before. A line past either waits, unread behind it, so a
    // flood of such lines from many peers costs a bounded share of the processor.
    size_t PreLoginLineBurst = 8;
    double PreLoginLinesPerSecond = 2;
    size_t AllPreLoginLineBurst = 64;
    double AllPreLoginLinesPerSecond = 64;
};

// A token bucket: Burst lines at once, then PerSecond. Not locked.
struct tLineBudget {
    tLineBudget(size_t burst, double perSecond)
        : Burst(static_cast<double>(burst)), PerSecond(perSecond), Tokens(Burst) {}
    // Takes a line's token when one is there.
    bool Take(std::chrono::steady_clock::time_point now);
    // How long until the next token comes (zero when one is there).
    std::chrono::milliseconds Wait(std::chrono::steady_clock::time_point now);

    double Burst, PerSecond, Tokens;
    std::chrono::steady_clock::time_point Last = std::chrono::steady_clock::now();

private:
    void Refill(std::chrono::steady_clock::time_point now);
};

// The options the configuration gives: "popup\bindaddress" (the address to listen on, "" for
// every interface) and "popup\loginidle" (seconds a client may stay without logging in, 60;
// 0 = no limit).
tTcpServerOptions TcpServerOptionsFromSettings();
// Stores the defaults of those settings that are missing; once a start, off the engine's
// steps (a server started by an operator's save only reads them).
void StoreTcpServerSettingDefaults();

class tTcpConnection {
public:
    tTcpConnection(int fd, uint64_t id, std::string peer, std::string local);
    ~tTcpConnection();
    tTcpConnection(const tTcpConnection&) = delete;
    tTcpConnection& operator=(const tTcpConnection&) = delete;

    // The connection's id in "clients" and for the pop-up element; never reused.
    const uint64_t ClientId;
    const std::string& PeerAddress() const { return peer_; }
    const std::string& LocalAddress() const { return local_; }
    tTCPUser User;

    // Queues one line (CR LF added; CR and LF inside become blanks). False when the
    // connection is closed or was dropped because its queue is full. Any thread.
    bool WriteLine(const std::string& text);
    // Queues the lines as one unit (all or none, nothing of another writer in between), each
    // as WriteLine would. False as WriteLine.
    bool WriteLines(const std::vector<std::string>& lines);
    void Close();  // any thread: the connection's thread ends it
    bool IsClosed() const;
    // The peer has closed its side (or the connection broke): what it sent is still read, but
    // no one may be waiting for the answers.
    bool PeerHungUp() const;

private:
    friend class tTcpCommandServer;
    bool Flush();  // connection thread: sends what it can; false when the peer is gone or too slow
    bool HasOutput() const;

    const int fd_;
    const int wake_;  // eventfd: output queued or close requested
    const std::string peer_, local_;
    mutable std::mutex outLock_;
    std::string out_;
    std::chrono::steady_clock::time_point stalledSince_{};
    bool closed_ = false;
    bool overflow_ = false;
    size_t maxQueued_ = 0;
    std::chrono::milliseconds sendTimeout_{};
};

class tTcpCommandServer : public tTcpServer {
public:
    tTcpCommandServer(TTavrixService& engine, tTcpServerOptions options);
    ~tTcpCommandServer() override;

    // Opens the listening socket and starts accepting; false with error when it cannot.
    bool Listen(std::string& error);
    int32_t Port() const { return port_; }
    void Deactivate() override;

    // Walks the open connections under the list lock (take a client's Lock inside as needed).
    void WalkClients(const std::function<void(tTcpConnection&)>& fn);
    // The same for the pop-up element: each client under its record's Lock.
    void WalkPopUpClients(const std::function<void(kit::tPopUpClient&)>& fn) override;
    // The records of failed logins and blocks held now (those whose time is over dropped first).
    size_t FailureRecords();
    // Threads of connections: those running, and those closed and still ending.
    size_t ConnectionThreads();
    // Lines of clients not logged in that had to wait for their budget, since the start.
    uint64_t PreLoginLinesHeldBack() const { return heldBack_.load(); }

private:
    struct tSession {
        std::shared_ptr<tTcpConnection> Conn;
        bool Exit = false;
        int LoginFailures = 0;
        tLineBudget Lines;
        uint64_t LinesRun = 0;
    };
    void AcceptLoop();
    void Serve(std::shared_ptr<tTcpConnection> c);
    void Finished(uint64_t id);
    void ReapFinished();
    void HandleLine(tSession& s, const std::string& line);
    // Whether the session's next line may run now; else how long until it may try again.
    bool TakeLine(tSession& s, std::chrono::milliseconds& wait);
    bool OnEngine(const std::function<void()>& fn);
    // Accept-time checks under listLock_: a blocked address, or one holding its share of slots
    // not logged in. The line the newcomer is refused with, "" when it is not.
    std::string Refused(const std::string& peer);
    // With every slot taken, under listLock_: closes the connection not logged in that has
    // waited longest, of the address holding most slots; false when every client is logged in.
    bool MakeRoom(const std::string& peer);
    void LoginFailed(tSession& s, const std::string& user);
    bool LoginDeadlinePassed(tTcpConnection& c) const;
    int RecentFailures(const std::string& key);  // failed logins of the address within FailureWindow
    bool Trusted(const std::string& key);        // the address logged in with a right password
    void LoginSucceeded(const std::string& peer);
    // The place of a login of this address in the line for a password check: lowest first.
    int CheckRank(const std::string& peer);

    // The commands (txTcpServerCommands.cpp).
    using Reply = std::vector<std::string>;
    Reply Run(tSession& s);
    // A listing gathered on the engine thread, "none" when it is empty, then "OK".
    Reply ListOnEngine(const std::function<void(Reply&)>& fill, const char* none);
    Reply Help(tSession& s);
    Reply Uptime();
    Reply Usetime();
    Reply Callers();
    Reply Controllers();
    Reply Active();
    Reply StopAll();
    Reply Projects();
    Reply Start(tSession& s);
    Reply Message(tSession& s);
    Reply Shutdown();
    Reply Clients(tSession& s);
    Reply Stop(tSession& s);
    Reply Event(tSession& s);
    Reply GetVar(tSession& s);
    Reply SetVar(tSession& s);
    Reply Reload();
    Reply Trace(tSession& s);
    Reply Server(tSession& s);
    Reply Popup(tSession& s);
    Reply Login(tSession& s);
    Reply Logout(tSession& s);
    Reply Group(tSession& s);

    TTavrixService& engine_;
    const tTcpServerOptions options_;
    int listen_ = -1;
    int wake_ = -1;
    int32_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    uint64_t nextId_ = 0;

    std::mutex listLock_;  // the connection list
    std::map<uint64_t, std::shared_ptr<tTcpConnection>> connections_;

    // Failed logins and blocked addresses, by AddressShareKey; at most MaxFailureRecords of each.
    std::mutex failLock_;
    std::map<std::string, std::vector<std::chrono::steady_clock::time_point>> failures_;
    std::map<std::string, std::chrono::steady_clock::time_point> blockedUntil_;
    std::map<std::string, std::chrono::steady_clock::time_point> trusted_;  // by the last right login
    void ForgetOldFailures(std::chrono::steady_clock::time_point now);  // under failLock_
    // What outsiders cause at will goes to the running log at a bounded rate.
    runtime::tRunningLogRate failedLog_{"failed logins", 10, std::chrono::minutes(1)};
    runtime::tRunningLogRate blockLog_{"address blocks", 10, std::chrono::minutes(1)};
    runtime::tRunningLogRate roomLog_{"closed idle connections", 10, std::chrono::minutes(1)};
    runtime::tRunningLogRate refusedLog_{"refused connections", 10, std::chrono::minutes(1)};

    std::mutex budgetLock_;
    tLineBudget allPreLogin_{options_.AllPreLoginLineBurst, options_.AllPreLoginLinesPerSecond};  // under budgetLock_
    std::atomic<uint64_t> heldBack_{0};

    std::mutex threadsLock_;
    std::condition_variable threadsDone_;
    std::map<uint64_t, std::thread> threads_;
    std::vector<uint64_t> finished_;
};

// The factory the engine uses: a real server on "popup\port" with the defaults given, or
// (fromSettings) the options the configuration holds at each start; tests take any free port.
class tTcpCommandServerFactory : public tTcpServerFactory {
public:
    explicit tTcpCommandServerFactory(tTcpServerOptions defaults = {}, bool anyPort = false,
                                      bool fromSettings = false)
        : defaults_(std::move(defaults)), anyPort_(anyPort), fromSettings_(fromSettings) {}
    std::unique_ptr<tTcpServer> Start(int32_t port, const std::string& greeting) override;
    tTcpCommandServer* Last() const { return last_.load(); }  // the server made last (tests)

private:
    tTcpServerOptions defaults_;
    bool anyPort_;
    bool fromSettings_;
    std::atomic<tTcpCommandServer*> last_{nullptr};
};

// The share of the connection slots an address counts against: an IPv6 address by its /64 (one
// machine or site usually holds the whole prefix), any other by itself.
std::string AddressShareKey(const std::string& peer);

// Accounts of the command server in the secrets store: key "...\TavrixServer\popup\accounts",
// one value per user name holding a salted crypt(3) hash of the password. A name without an
// account costs the same as a wrong password (a hash of the same method and cost is made), so
// timing tells no names; at most kConcurrentPasswordChecks hashes are made at once, so a flood
// of logins holds their memory (yescrypt's default: 16 MB each) to that many.
inline constexpr int kConcurrentPasswordChecks = 2;
// How one login waits for its turn: checks are made lowest Rank first (the server gives -1 to an
// address that has logged in before, else the count of its recent failures), then in arrival order. The wait ends without a check once
// Abandoned says so; it is asked at each WakePasswordChecks and a few times a second. Once
// Behind says so (asked as often), the check goes behind the checks of its rank that have not.
struct tPasswordCheckWait {
    int Rank = 0;
    std::function<bool()> Abandoned;
    std::function<bool()> Behind;
};
enum class tLoginCheck { Match, NoMatch, Abandoned };
[[nodiscard]] tLoginCheck CheckTcpAccount(const std::string& user, const std::string& password,
                                          const tPasswordCheckWait& wait);
bool CheckTcpAccount(const std::string& user, const std::string& password);  // waits as long as it takes
// A connection closed: its login, if one waits for a turn, looks again whether to give up.
void WakePasswordChecks();
// Logins waiting for their turn now.
size_t PasswordChecksWaiting();
// A salted hash of password for the account store ("" when it cannot be made): yescrypt at its
// default cost unless another crypt(3) method prefix and cost are given.
std::string MakeTcpAccountHash(const std::string& password, const char* method = "$y$",
                               unsigned long cost = 0);
platform::Status SetTcpAccount(const std::string& user, const std::string& password,
                               const char* method = "$y$", unsigned long cost = 0);

}  // namespace tavrix::service
