#pragma once
// The per-line SQL pool: one long-lived thread per line that uses SQL, which owns the call's
// connections and queries (a QtSql connection may only be used by the thread that opened it)
// and runs every SQL operation of the call in order. The lookups find or open the query of a
// database name; the engine's lock of a server type guards only the setting up of a driver.
//
// How a connection is reached (server type, connection name, Params -> QtSql):
//   stPostgreSQL -> QPSQL, stMySQL -> QMYSQL, stInterbase and stFirebird -> QIBASE, every other
//   type -> QODBC.
//   QPSQL, QMYSQL, QIBASE: the connection name reads "[host[,port]:]database"; without a host
//   part the driver's local default is used.
//   QODBC: the connection name is the data source name.
//   "USER NAME=" and "PASSWORD=" are the login; "SERVER PORT=" (MySQL) replaces the port of the
//   connection name; "COMPRESSED PROTOCOL=TRUE" (MySQL) asks for a compressed session, FALSE
//   for none; "MAX CURSORS=" has no QtSql counterpart and stays a parameter only.
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>
#include <QtSql/QSqlRecord>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "txElementLine.h"
#include "txElementService.h"
#include "txRecDefLists.h"

namespace tavrix::service {


// The SQL component pack's server types, by value.
enum tSqlServerType : int32_t {
    stSQLBase = 0,
    stOracle = 1,
    stSQLServer = 2,
    stSybase = 3,
    stDB2 = 4,
    stInformix = 5,
    stODBC = 6,
    stInterbase = 7,
    stFirebird = 8,
    stMySQL = 9,
    stPostgreSQL = 10,
    stOLEDB = 11,
};

// A parameter entry's DBType (the designer's list position) as a server type.
int32_t ServerTypeOf(int32_t DBType);

// What QtSql is given for one connection (see the head of this file).
struct tSqlDriverSetup {
    std::string Driver;
    std::string Host;
    int Port = -1;  // -1: the driver's default
    std::string Database;
    std::string User;
    std::string Password;
    std::string Options;
};
tSqlDriverSetup DriverSetupOf(int32_t ServerType, const std::string& ConnectionName,
                              const std::vector<std::string>& Params);

// One open connection of a line.
class tQXSQLDatabase {
public:
    ~tQXSQLDatabase();
    std::string SessionName;   // "Line" + line index
    std::string DatabaseName;  // "QXSQL" + the line's counter
    bool LoginPrompt = false;
    std::vector<std::string> Params;  // name=value, in the order written
    std::string RemoteDatabase;       // the connection name
    int32_t ServerType = stMySQL;
    std::string QtName;  // the QtSql connection (unique in the process)

    // The whole "NAME=value" entry whose name is key (case ignored); nullptr when none.
    const std::string* Param(const std::string& key) const;
    QSqlDatabase Db() const;
};

// One query of a line, serving one database name for the rest of the call.
class tQXQuery {
public:
    std::string DatabaseName;  // of its connection
    std::string SessionName;
    std::string DbName;
    int32_t ServerType = stMySQL;
    std::string QtName;  // of its connection
    std::unique_ptr<QSqlQuery> Q;
    int64_t RowCount = 0;  // of the current result, counted when it was opened
    // A result read whole when it arrived (PostgreSQL: see Execute's note), with its row.
    bool Cached = false;
    QSqlRecord Fields;
    std::vector<std::vector<QVariant>> Rows;
    int64_t At = -1;
};

// What a connect and a statement may take when the element names no time-out of its own.
inline constexpr int kSqlDefaultTimeoutSeconds = 30;

// The engine's lock of one server type, given back once, on every path. It is held only while a
// driver is set up, never across a connect or a statement: one line's slow or silent server must
// not hold up the other lines.
class tSqlTypeLock {
public:
    tSqlTypeLock() = default;
    ~tSqlTypeLock() { Release(); }
    tSqlTypeLock(const tSqlTypeLock&) = delete;
    tSqlTypeLock& operator=(const tSqlTypeLock&) = delete;
    void Take(kit::tElementService* engine, int32_t type);
    void Release();
    bool Held() const { return held_; }

private:
    kit::tElementService* engine_ = nullptr;
    int32_t type_ = 0;
    bool held_ = false;
};

// What a lookup needs of the call, copied on the engine thread when the job is made.
struct tSqlCallContext {
    kit::tElementService* Engine = nullptr;  // nullptr: no locks (tests)
    int32_t LineIndex = 0;
    int32_t LineCount = 1;
    std::vector<runtime::tDBParamEntry> Params;  // the running project's entries
    int TimeoutSeconds = kSqlDefaultTimeoutSeconds;  // each connect and each statement
};

// The pools of one line and the thread that owns them. The thread holds the session while it
// runs, so a thread left behind in a driver that never returns still has its pools; it frees
// them and itself when it ends.
class tSqlSession {
public:
    static std::shared_ptr<tSqlSession> Start(int32_t lineIndex);
    ~tSqlSession();
    tSqlSession(const tSqlSession&) = delete;
    tSqlSession& operator=(const tSqlSession&) = delete;

    using tJob = std::function<void(tSqlSession&)>;
    // Runs job on the SQL thread after the jobs queued before it.
    void Post(tJob job);
    // The call ended: its pools are freed on the SQL thread behind a running job (queries,
    // then connections) and completions of its jobs are no longer delivered.
    void EndCall();
    // Counts the calls ended; a job compares it with the value it started under.
    uint64_t CallGeneration() const { return generation_.load(); }
    // Frees the pools after any queued job and ends the thread; true when it ended within
    // wait, false when it was left behind (it ends by itself when its driver returns, and is
    // counted in SqlThreadsLeftBehind until then).
    bool Close(std::chrono::milliseconds wait);
    // True while a job runs or waits.
    bool Busy() const;
    // The database server the work posted last talks to: a thread left behind counts against it.
    void SetServer(std::string server);
    std::string Server() const;

    // ---- SQL thread only ----
    std::string SessionName;  // "Line" + line index
    std::vector<std::unique_ptr<tQXSQLDatabase>> SqlConnections;
    std::vector<std::unique_ptr<tQXQuery>> SqlQueries;
    int32_t SqlConnectionCounter = 0;
    void FreePools();

private:
    explicit tSqlSession(int32_t lineIndex);
    void Run();
    mutable std::mutex mu_;
    std::condition_variable cv_;
    std::deque<tJob> jobs_;
    bool stop_ = false;
    bool ended_ = false;
    bool running_ = false;
    bool leftBehind_ = false;
    std::string server_;
    std::atomic<uint64_t> generation_{0};
    std::thread thread_;
};

// SQL threads left waiting in a driver (a server that does not answer), each holding a thread,
// a socket and the driver's memory until its driver returns. Past the bound no new SQL thread is
// started: the SQL work of a line that needs one is refused with RefusedForLeftBehind's text.
inline constexpr size_t kMaxSqlThreadsLeftBehind = 16;
size_t SqlThreadsLeftBehind();
std::string RefusedForLeftBehind();
// Of those, the ones on one server; past its own bound that server's work is refused (with
// RefusedForServer's text), so one silent server cannot use the whole bound.
inline constexpr size_t kMaxSqlThreadsLeftBehindPerServer = 4;
size_t SqlThreadsLeftBehindOn(const std::string& server);
std::string RefusedForServer(const std::string& server);
// The server an element's database entry names ("" without an entry).
std::string SqlServerOf(const std::vector<runtime::tDBParamEntry>& params, const std::string& dbName);

// What a line holds: its SQL session, ended with the line within a bound. Work given up (by the
// line, or by the element's deadline) leaves a busy session behind; the next work gets a new one.
// Where leaving it would pass a bound on threads left behind, the line keeps it instead (the
// line's give-up waits, the element's deadline goes on without it) and its next SQL work is
// refused until it ends or a place frees.
class tSqlLineSession : public tLineCallResource {
public:
    explicit tSqlLineSession(int32_t lineIndex) : lineIndex_(lineIndex) {}
    ~tSqlLineSession() override;
    void EndCall() override {
        if (session_) session_->EndCall();
    }
    void GiveUp() override;
    std::string GiveUpPassesBound() const override;
    // The element's deadline: the busy session is left behind, or, where that would pass a
    // bound, kept by the line (the reason returned) until it ends or fits.
    std::string GiveUpAtDeadline();
    // The session to post to: a new one after a give-up, or nullptr (why in refused) when too
    // many SQL threads are left behind to start one, or the line's kept one still waits and
    // cannot be left behind yet.
    tSqlSession* Session(std::string* refused = nullptr);
    // True while the line's session has work running or queued.
    bool Busy() const { return session_ && session_->Busy(); }
    // How long the line's end waits for its SQL thread before leaving it behind.
    static constexpr std::chrono::milliseconds kCloseWait{2000};

private:
    std::string PassesBound() const;  // why leaving the busy session now passes a bound
    int32_t lineIndex_;
    std::shared_ptr<tSqlSession> session_;
    bool kept_ = false;  // busy with work its element gave up, kept at the bound
};

// The query for dbName, or nullptr when there is none and create is false or it could not be
// made; no lock is held on return. Throws std::runtime_error with the
// message of a failure ("query-params not found"); trace tells the step reached.
tQXQuery* GetQuery(tSqlSession& s, const tSqlCallContext& ctx, const std::string& dbName,
                   bool create, std::string& trace, tSqlTypeLock& lock);
tQXQuery* FindConnection(tSqlSession& s, const tSqlCallContext& ctx, const std::string& dbName,
                         std::string& trace, tSqlTypeLock& lock);
tQXSQLDatabase* OpenConnection(tSqlSession& s, const tSqlCallContext& ctx, int32_t type,
                               const std::string& connectionName, std::string& trace,
                               uint16_t kind, uint16_t port, const std::string& password,
                               const std::string& userName);

// One field of the current row as the engine thread copies it. QtSql types and their names:
//   QString -> ftString, text as is; Double -> ftFloat, up to 15 significant digits with "."
//   (a driver's exact numeric text is kept); QDate -> ftDate "dd.mm.yyyy"; QTime -> ftTime
//   "hh:mm:ss"; QDateTime -> ftDateTime "dd.mm.yyyy hh:mm:ss" (all to string variables);
//   Short, Char -> ftSmallint; Int -> ftInteger; UShort, UChar, UInt -> ftWord; Bool ->
//   ftBoolean (0/1) (to integer variables); LongLong, ULongLong -> ftLargeint (64-bit);
//   QByteArray -> ftBlob and anything else -> ftUnknown, not copied. NULL is "" or 0.
struct tSqlField {
    enum tKind { None, Str, Int, Int64 };
    std::string Name;
    std::string TypeName;
    tKind Kind = None;
    std::string Text;
    int64_t Value = 0;
};
tSqlField SqlFieldOf(const std::string& name, int metaType, const QVariant& value);
std::vector<tSqlField> CurrentRow(const QSqlQuery& q);
std::vector<tSqlField> CurrentRow(const tQXQuery& q);

// ---- What a server can do to a connection ----

// Ends a connect or a statement that is not over after `seconds` by closing the connection's
// socket under the client library, which then fails the call. For drivers whose socket is not
// reachable it does nothing (their own time-outs apply).
class tSqlDeadline {
public:
    tSqlDeadline(const QSqlDatabase& db, int seconds);
    ~tSqlDeadline();
    tSqlDeadline(const tSqlDeadline&) = delete;
    tSqlDeadline& operator=(const tSqlDeadline&) = delete;
    bool Fired() const { return fired_.load(); }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    bool done_ = false;
    std::atomic<bool> fired_{false};
    std::thread thread_;
};

// After a statement: "" when the connection is ready for the next one; otherwise why not, with
// the connection broken off so that nothing waits or spins on it (a PostgreSQL connection left
// in a copy by a statement or by the server, one that was lost).
std::string SettleConnection(const QSqlDatabase& db);
// Drops a connection and the queries on it from the line's pools.
void DropConnection(tSqlSession& s, const std::string& qtName);
// How long a whole connect (QtSql's open()) may take for a time-out of `seconds`.
int ConnectDeadlineSeconds(int seconds);
// The driver options of a connection's time-outs.
std::string TimeoutOptions(const std::string& driver, int seconds);

// Why a statement failed: the German reason of the SQLSTATE's class where its driver tells the
// state (PostgreSQL, MariaDB, ODBC) and the class is one an operator meets, with the driver's own
// text after it in brackets; the driver's text alone otherwise.
std::string StatementFailure(const QSqlQuery& q);
std::string WithGermanSqlReason(const std::string& sqlState, const std::string& driverText);

// The driver boundary: the service's text is Windows-1252, QtSql's is Unicode. A character the
// database holds that Windows-1252 lacks arrives as "?".
QString SqlText(const std::string& cp1252);
std::string ServiceText(const QString& text);

// text with every occurrence of the non-empty secrets replaced by "***".
std::string WithoutSecrets(std::string text, const std::vector<std::string>& secrets);

}  // namespace tavrix::service
