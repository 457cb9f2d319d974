// The per-line SQL thread, its pools, the query lookup and the opening of connections.
#include "txElementsSqlPool.h"

#include <QtCore/QDate>
#include <QtCore/QDateTime>
#include <QtCore/QTime>
#include <QtSql/QSqlDriver>
#include <QtSql/QSqlError>
#include <QtSql/QSqlField>
#include <QtSql/QSqlRecord>
#include <QtSql/QSqlResult>

#include <errmsg.h>
#include <libpq-fe.h>
#include <mysql.h>
#include <mysqld_error.h>
#include <sql.h>
#include <sqlext.h>
#include <sys/socket.h>

#include <chrono>
#include <map>
#include <mutex>
#include <stdexcept>

#include <fmt/format.h>

#include "RunningLog.h"
#include "tavrix/platform/CodePage.h"
#include "tavrix/platform/Debug.h"
#include "txElementKit.h"
#include "txElementProject.h"
#include "txElementService.h"
#include "txElementsSqlLocalFiles.h"

namespace tavrix::service {

namespace {

constexpr const char* kSqlMarker = " (SQL)";

bool SameIgnoringCase(const std::string& a, const std::string& b) {
    return LowerAscii(a) == LowerAscii(b);
}

std::string ParamValue(const std::vector<std::string>& params, const std::string& key) {
    for (const std::string& p : params) {
        const size_t eq = p.find('=');
        if (eq != std::string::npos && SameIgnoringCase(p.substr(0, eq), key)) return p.substr(eq + 1);
    }
    return {};
}

// The entry of a database the elements name without the marker its entry carries.
const runtime::tDBParamEntry* FindParams(const std::vector<runtime::tDBParamEntry>& params,
                                         const std::string& dbName) {
    for (const runtime::tDBParamEntry& p : params) {
        const size_t at = p.Name.find(kSqlMarker);
        if (at != std::string::npos && p.Name.substr(0, at) == dbName) return &p;
    }
    return nullptr;
}

// Process-wide, so two lines (or two engines in one test program) never share a QtSql name.
std::atomic<uint64_t> gQtConnectionSerial{0};

}  // namespace

int32_t ServerTypeOf(int32_t DBType) {
    switch (DBType) {
    case 0: return stOracle;
    case 1: return stSQLServer;
    case 2: return stDB2;
    case 3: return stSQLBase;
    case 4: return stSybase;
    case 5: return stInformix;
    case 6: return stInterbase;
    case 7: return stMySQL;
    case 8: return stPostgreSQL;
    case 9: return stFirebird;
    default: return stMySQL;
    }
}

tSqlDriverSetup DriverSetupOf(int32_t ServerType, const std::string& ConnectionName,
                              const std::vector<std::string>& Params) {
    tSqlDriverSetup d;
    d.User = ParamValue(Params, "USER NAME");
    d.Password = ParamValue(Params, "PASSWORD");
    switch (ServerType) {
    case stPostgreSQL: d.Driver = "QPSQL"; break;
    case stMySQL: d.Driver = "QMYSQL"; break;
    case stInterbase:
    case stFirebird: d.Driver = "QIBASE"; break;
    default: d.Driver = "QODBC"; break;
    }
    if (d.Driver == "QODBC") {
        d.Database = ConnectionName;
        return d;
    }
    const size_t colon = ConnectionName.find(':');
    if (colon == std::string::npos) {
        d.Database = ConnectionName;
    } else {
        d.Host = ConnectionName.substr(0, colon);
        d.Database = ConnectionName.substr(colon + 1);
        if (const size_t comma = d.Host.find(','); comma != std::string::npos) {
            try {
                d.Port = std::stoi(d.Host.substr(comma + 1));
            } catch (const std::exception&) {
                d.Port = -1;
            }
            d.Host.resize(comma);
        }
    }
    if (ServerType == stMySQL) {
        if (const std::string port = ParamValue(Params, "SERVER PORT"); !port.empty()) {
            try {
                d.Port = std::stoi(port);
            } catch (const std::exception&) {
            }
        }
        if (SameIgnoringCase(ParamValue(Params, "COMPRESSED PROTOCOL"), "TRUE")) d.Options = "CLIENT_COMPRESS";
    }
    return d;
}

// ---- Connections and locks ----

tQXSQLDatabase::~tQXSQLDatabase() {
    if (QtName.empty()) return;
    {
        QSqlDatabase db = QSqlDatabase::database(QString::fromStdString(QtName), false);
        if (db.isValid()) db.close();
    }
    QSqlDatabase::removeDatabase(QString::fromStdString(QtName));
}

const std::string* tQXSQLDatabase::Param(const std::string& key) const {
    for (const std::string& p : Params) {
        const size_t eq = p.find('=');
        if (eq != std::string::npos && SameIgnoringCase(p.substr(0, eq), key)) return &p;
    }
    return nullptr;
}

QSqlDatabase tQXSQLDatabase::Db() const { return QSqlDatabase::database(QString::fromStdString(QtName), false); }

// ---- What a server can do to a connection ----

namespace {

PGconn* PgConnection(const QSqlDatabase& db) {
    if (db.driverName() != QStringLiteral("QPSQL") || !db.driver()) return nullptr;
    const QVariant h = db.driver()->handle();
    // Qt 6 names the handle's type as the compiler spells it.
    if (!h.isValid() || (qstrcmp(h.typeName(), "PGconn*") != 0 && qstrcmp(h.typeName(), "pg_conn*") != 0)) return nullptr;
    return *static_cast<PGconn* const*>(h.constData());
}

MYSQL* MySqlConnection(const QSqlDatabase& db) {
    if (db.driverName() != QStringLiteral("QMYSQL") || !db.driver()) return nullptr;
    const QVariant h = db.driver()->handle();
    if (!h.isValid() || (qstrcmp(h.typeName(), "MYSQL*") != 0 && qstrcmp(h.typeName(), "st_mysql*") != 0))
        return nullptr;
    return *static_cast<MYSQL* const*>(h.constData());
}

// An ODBC connection's socket lies inside its driver: the driver ends a statement itself after
// the connection's query time-out, which every statement QtSql makes on it takes over.
void SetOdbcStatementTimeout(const QSqlDatabase& db, int seconds) {
    if (db.driverName() != QStringLiteral("QODBC") || !db.driver() || seconds <= 0) return;
    const QVariant h = db.driver()->handle();
    if (!h.isValid() || (qstrcmp(h.typeName(), "SQLHANDLE") != 0 && qstrcmp(h.typeName(), "void*") != 0)) return;
    SQLHANDLE dbc = *static_cast<const SQLHANDLE*>(h.constData());
    if (dbc == SQL_NULL_HANDLE) return;
    SQLSetConnectAttr(dbc, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(seconds)), 0);
}

int SocketOf(const QSqlDatabase& db) {
    if (PGconn* c = PgConnection(db)) return PQsocket(c);
    if (MYSQL* m = MySqlConnection(db)) return static_cast<int>(mysql_get_socket(m));
    return -1;
}

// A connection in a copy: QtSql would ask it for its next result for ever (each answer is the
// copy again), so it is cut off under libpq, which then ends the copy with an error.
void BreakOffCopy(PGconn* c, ExecStatusType copy) {
    if (copy == PGRES_COPY_IN) PQputCopyEnd(c, "the service takes part in no copy");
    if (const int fd = PQsocket(c); fd >= 0) ::shutdown(fd, SHUT_RDWR);
    char* data = nullptr;
    while (PQgetCopyData(c, &data, 0) >= 0) PQfreemem(data);
    for (int i = 0; i < 64; ++i) {
        PGresult* r = PQgetResult(c);
        if (!r) break;
        PQclear(r);
    }
}

// MySQL and MariaDB give the general state HY000 to every failure of their client library, and
// the state of a login's failures is lost with the connection: the state that tells what
// happened, for the codes an operator meets; state otherwise.
std::string MySqlState(const QString& nativeCode, const std::string& state) {
    static const std::pair<int, const char*> kCodes[] = {
        {ER_DBACCESS_DENIED_ERROR, "28000"},   // access to the database denied
        {ER_ACCESS_DENIED_ERROR, "28000"},     // access denied
        {ER_BAD_DB_ERROR, "3D000"},            // unknown database
        {CR_CONNECTION_ERROR, "08001"},        // no server on the socket
        {CR_CONN_HOST_ERROR, "08001"},         // no server on the host
        {CR_UNKNOWN_HOST, "08001"},            // unknown host
        {CR_SERVER_GONE_ERROR, "08S01"},       // server gone
        {CR_SERVER_LOST, "08S01"},             // connection lost during a statement
    };
    bool ok = false;
    const int code = nativeCode.toInt(&ok);
    for (const auto& [known, mapped] : kCodes)
        if (ok && code == known) return mapped;
    return state;
}

// QtSql frees an ODBC connection that did not come about, and the SQLSTATE of its failure with
// it; the records' texts stay. The driver manager's own refusals are told by its fixed texts
// (class IM, "000" where the text names no subclass); a driver's failure is 08001, which the
// PostgreSQL driver gives to every connect that fails (no server, a refused login, an unknown
// database, its login time-out).
std::string OdbcConnectState(const QSqlError& e) {
    static constexpr QLatin1StringView kManager("[unixODBC][Driver Manager]");
    const QString text = e.databaseText().trimmed();
    if (!text.startsWith(kManager)) return "08001";
    static const std::pair<QLatin1StringView, const char*> kTexts[] = {
        {QLatin1StringView("Data source name not found"), "IM002"},
        {QLatin1StringView("Can't open lib"), "IM003"},
        {QLatin1StringView("Specified driver could not be loaded"), "IM003"},
    };
    const QStringView message = QStringView(text).mid(kManager.size());
    for (const auto& [start, state] : kTexts)
        if (message.startsWith(start)) return state;
    return "IM000";
}

// The SQLSTATE of a failed connect: MySQL and MariaDB's from their code where known, ODBC's from
// what QtSql keeps of it; any other driver's is lost with the connection, which did not come about.
std::string ConnectStateOf(const std::string& driver, const QSqlError& e) {
    if (driver == "QODBC") return OdbcConnectState(e);
    const std::string state = driver == "QMYSQL" ? MySqlState(e.nativeErrorCode(), {}) : std::string();
    return state.empty() ? "08001" : state;
}

// The SQLSTATE a statement's failure left with its driver; "" where the driver keeps none.
std::string SqlStateOf(const QSqlQuery& q) {
    const QSqlDriver* driver = q.driver();
    if (driver == nullptr) return {};
    const QVariant h = driver->handle();
    if (!h.isValid()) return {};
    const char* type = h.typeName();
    if (qstrcmp(type, "PGconn*") == 0 || qstrcmp(type, "pg_conn*") == 0)
        return q.lastError().nativeErrorCode().toStdString();  // QtSql gives libpq's state
    if (qstrcmp(type, "MYSQL*") == 0 || qstrcmp(type, "st_mysql*") == 0) {
        MYSQL* m = *static_cast<MYSQL* const*>(h.constData());
        return m != nullptr ? MySqlState(q.lastError().nativeErrorCode(), mysql_sqlstate(m)) : std::string();
    }
    if (qstrcmp(type, "SQLHANDLE") != 0 && qstrcmp(type, "void*") != 0) return {};
    const QSqlResult* result = q.result();
    const QVariant sh = result != nullptr ? result->handle() : QVariant();
    if (!sh.isValid() || (qstrcmp(sh.typeName(), "SQLHANDLE") != 0 && qstrcmp(sh.typeName(), "void*") != 0)) return {};
    SQLHANDLE statement = *static_cast<const SQLHANDLE*>(sh.constData());
    if (statement == SQL_NULL_HANDLE) return {};
    SQLCHAR state[SQL_SQLSTATE_SIZE + 1] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    const SQLRETURN r = SQLGetDiagRec(SQL_HANDLE_STMT, statement, 1, state, &native, nullptr, 0, &length);
    return SQL_SUCCEEDED(r) ? std::string(reinterpret_cast<const char*>(state)) : std::string();
}

// The classes of SQLSTATE an operator meets, in German (Windows-1252).
const char* GermanSqlReason(const std::string& state) {
    if (state.size() != 5) return nullptr;
    if (state == "HYT00" || state == "HYT01") return "Zeit\xFC" "berschreitung";
    static const std::pair<const char*, const char*> kStates[] = {
        {"08001", "Die Verbindung zum Datenbankserver kommt nicht zustande"},
        {"08004", "Der Datenbankserver weist die Verbindung ab"},
        {"IM002", "Die Datenquelle ist nicht eingerichtet"},
        {"IM003", "Der ODBC-Treiber kann nicht geladen werden"},
    };
    for (const auto& [known, text] : kStates)
        if (state == known) return text;
    static const std::pair<const char*, const char*> kClasses[] = {
        {"08", "Die Verbindung zum Datenbankserver ist gest\xF6rt"},
        {"0A", "Der Datenbankserver unterst\xFCtzt das nicht"},
        {"21", "Die Zahl der Werte passt nicht"},
        {"22", "Ein Wert ist ung\xFCltig"},
        {"23", "Eine Integrit\xE4tsbedingung ist verletzt"},
        {"24", "Der Cursor ist in ung\xFCltigem Zustand"},
        {"25", "Die Transaktion ist in ung\xFCltigem Zustand"},
        {"28", "Die Anmeldung ist abgelehnt"},
        {"3D", "Die Datenbank ist unbekannt"},
        {"3F", "Das Schema ist unbekannt"},
        {"40", "Die Transaktion wurde zur\xFC" "ckgesetzt"},
        {"42", "Syntaxfehler oder Zugriffsverletzung"},
        {"44", "Eine WITH-CHECK-OPTION-Bedingung ist verletzt"},
        {"53", "Dem Datenbankserver fehlen Ressourcen"},
        {"54", "Eine Grenze des Datenbankservers ist \xFC" "berschritten"},
        {"57", "Der Datenbankserver hat die Anweisung abgebrochen"},
        {"58", "Systemfehler des Datenbankservers"},
        {"IM", "Fehler des ODBC-Treibermanagers"},
    };
    for (const auto& [cls, text] : kClasses)
        if (state.compare(0, 2, cls) == 0) return text;
    return nullptr;
}

}  // namespace

tSqlDeadline::tSqlDeadline(const QSqlDatabase& db, int seconds) {
    SetOdbcStatementTimeout(db, seconds);
    const QString driver = db.driverName();
    if (seconds <= 0 || (driver != QStringLiteral("QPSQL") && driver != QStringLiteral("QMYSQL"))) return;
    // The socket is looked up when the time is over: inside a connect the client library makes
    // it only after the deadline began (QtSql's own statements inside open() among them).
    thread_ = std::thread([this, db, seconds] {
        std::unique_lock lock(mu_);
        if (cv_.wait_for(lock, std::chrono::seconds(seconds), [this] { return done_; })) return;
        fired_ = true;
        if (const int fd = SocketOf(db); fd >= 0) ::shutdown(fd, SHUT_RDWR);
    });
}

tSqlDeadline::~tSqlDeadline() {
    {
        std::lock_guard lock(mu_);
        done_ = true;
    }
    cv_.notify_one();
    if (thread_.joinable()) thread_.join();
}

std::string WithGermanSqlReason(const std::string& sqlState, const std::string& driverText) {
    const char* german = GermanSqlReason(sqlState);
    if (german == nullptr) return driverText;
    return std::string(german) + " (" + driverText + ")";
}

std::string StatementFailure(const QSqlQuery& q) {
    const QSqlError e = q.lastError();
    std::string text = ServiceText(e.text());
    if (text.empty() || text == " ") text = ServiceText(e.driverText());
    return WithGermanSqlReason(SqlStateOf(q), text);
}

std::string SettleConnection(const QSqlDatabase& db) {
    if (PGconn* c = PgConnection(db)) {
        if (PQstatus(c) != CONNECTION_OK) return "Die Verbindung zum Datenbankserver ist verloren";
        // Results still due (a later statement of the same text, or what the server adds).
        for (int i = 0; PQtransactionStatus(c) == PQTRANS_ACTIVE; ++i) {
            PGresult* r = PQgetResult(c);
            if (!r) break;
            const ExecStatusType status = PQresultStatus(r);
            PQclear(r);
            if (status == PGRES_COPY_OUT || status == PGRES_COPY_IN || status == PGRES_COPY_BOTH) {
                BreakOffCopy(c, status);
                return "Der Datenbankserver antwortet mit einer Kopie (COPY), an der der Dienst nicht teilnimmt; "
                       "die Verbindung ist geschlossen";
            }
            if (i > 100000) {
                BreakOffCopy(c, PGRES_COPY_OUT);
                return "Der Datenbankserver beendet seine Antwort nicht; die Verbindung ist geschlossen";
            }
        }
        if (PQstatus(c) != CONNECTION_OK) return "Die Verbindung zum Datenbankserver ist verloren";
        return {};
    }
    if (MYSQL* m = MySqlConnection(db)) {
        const unsigned e = mysql_errno(m);
        if (e == CR_SERVER_GONE_ERROR || e == CR_SERVER_LOST) return "Die Verbindung zum Datenbankserver ist verloren";
    }
    return {};
}

void DropConnection(tSqlSession& s, const std::string& name) {
    // A copy: callers pass the name a query holds, and the query goes first.
    const std::string qtName = name;
    std::erase_if(s.SqlQueries, [&](const std::unique_ptr<tQXQuery>& q) { return q->QtName == qtName; });
    std::erase_if(s.SqlConnections, [&](const std::unique_ptr<tQXSQLDatabase>& c) { return c->QtName == qtName; });
}

int ConnectDeadlineSeconds(int seconds) { return 2 * seconds + 2; }

std::string TimeoutOptions(const std::string& driver, int seconds) {
    const std::string n = std::to_string(seconds);
    if (driver == "QPSQL") return "connect_timeout=" + n;
    if (driver == "QMYSQL")
        return "MYSQL_OPT_CONNECT_TIMEOUT=" + n + ";MYSQL_OPT_READ_TIMEOUT=" + n + ";MYSQL_OPT_WRITE_TIMEOUT=" + n;
    if (driver == "QODBC") return "SQL_ATTR_LOGIN_TIMEOUT=" + n + ";SQL_ATTR_CONNECTION_TIMEOUT=" + n;
    return {};
}

void tSqlTypeLock::Take(kit::tElementService* engine, int32_t type) {
    Release();
    if (engine && engine->LockSqlConnection(type)) {
        engine_ = engine;
        type_ = type;
        held_ = true;
    }
}

void tSqlTypeLock::Release() {
    if (!held_) return;
    held_ = false;
    engine_->UnlockSqlConnection(type_);
}

// ---- The line's SQL thread ----

namespace {
// Counted like the kit's other given-up work, with a bound of its own: each holds a socket.
constinit kit::tLeftBehind leftBehindThreads("SQL-Sitzungen", static_cast<int>(kMaxSqlThreadsLeftBehind));
}  // namespace

size_t SqlThreadsLeftBehind() { return static_cast<size_t>(leftBehindThreads.Count()); }

namespace {
std::mutex perServerMu;
std::map<std::string, size_t> leftBehindPerServer;

void LeftOn(const std::string& server) {
    std::lock_guard lock(perServerMu);
    ++leftBehindPerServer[server];
}

void EndedOn(const std::string& server) {
    std::lock_guard lock(perServerMu);
    if (--leftBehindPerServer[server] == 0) leftBehindPerServer.erase(server);
}
}  // namespace

size_t SqlThreadsLeftBehindOn(const std::string& server) {
    std::lock_guard lock(perServerMu);
    const auto it = leftBehindPerServer.find(server);
    return it == leftBehindPerServer.end() ? 0 : it->second;
}

std::string RefusedForServer(const std::string& server) {
    return fmt::format("{} SQL threads still wait on this database server; no new work goes to it until one of "
                       "them ends",
                       SqlThreadsLeftBehindOn(server));
}

std::string SqlServerOf(const std::vector<runtime::tDBParamEntry>& params, const std::string& dbName) {
    const runtime::tDBParamEntry* p = FindParams(params, dbName);
    return p ? fmt::format("{}|{}|{}", p->DBType, p->ConnectionName, p->Port) : std::string();
}

std::string tSqlSession::Server() const {
    std::lock_guard lock(mu_);
    return server_;
}

void tSqlSession::SetServer(std::string server) {
    std::lock_guard lock(mu_);
    server_ = std::move(server);
}

std::string RefusedForLeftBehind() {
    return fmt::format("{} SQL threads still wait on database servers that do not answer; no new one is started "
                       "until one of them ends",
                       SqlThreadsLeftBehind());
}

tSqlSession::tSqlSession(int32_t lineIndex) : SessionName("Line" + std::to_string(lineIndex)) {}

std::shared_ptr<tSqlSession> tSqlSession::Start(int32_t lineIndex) {
    std::shared_ptr<tSqlSession> s(new tSqlSession(lineIndex));
    const tThreadPriority priority = ThreadPriorityOf(kit::ThreadPrioritySetting());
    s->thread_ = std::thread([self = s, priority]() mutable {
        ApplyThreadPriority(priority);
        self->Run();
        {
            std::lock_guard lock(self->mu_);
            if (self->leftBehind_) {
                leftBehindThreads.Ended();
                EndedOn(self->server_);
            }
        }
        // Left behind, the thread may hold the last reference: the session then goes here.
        self.reset();
    });
    return s;
}

tSqlSession::~tSqlSession() {
    if (!thread_.joinable()) return;
    if (thread_.get_id() == std::this_thread::get_id())
        thread_.detach();
    else
        thread_.join();  // Run has returned: the session goes only after the thread let go of it
}

void tSqlSession::Post(tJob job) {
    {
        std::lock_guard lock(mu_);
        jobs_.push_back(std::move(job));
    }
    cv_.notify_all();
}

void tSqlSession::EndCall() {
    ++generation_;
    Post([](tSqlSession& s) { s.FreePools(); });
}

bool tSqlSession::Close(std::chrono::milliseconds wait) {
    ++generation_;  // nothing more is delivered for this line
    Post([](tSqlSession& s) { s.FreePools(); });
    std::unique_lock lock(mu_);
    stop_ = true;
    cv_.notify_all();
    const bool ended = cv_.wait_for(lock, wait, [this] { return ended_; });
    lock.unlock();
    if (ended) {
        if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
    } else if (thread_.joinable()) {
        thread_.detach();
        std::lock_guard again(mu_);
        if (!ended_ && !leftBehind_) {
            leftBehind_ = true;
            leftBehindThreads.Leave();
            LeftOn(server_);
        }
    }
    return ended;
}

void tSqlSession::Run() {
    for (;;) {
        tJob job;
        {
            std::unique_lock lock(mu_);
            cv_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
            if (jobs_.empty()) {  // stopping with nothing left
                ended_ = true;
                cv_.notify_all();
                return;
            }
            job = std::move(jobs_.front());
            jobs_.pop_front();
            running_ = true;
        }
        try {
            job(*this);
        } catch (const std::exception& ex) {
            platform::debugOutput(SessionName + " sql job: " + ex.what() + "\n");
        }
        std::lock_guard lock(mu_);
        running_ = false;
    }
}

bool tSqlSession::Busy() const {
    std::lock_guard lock(mu_);
    return running_ || !jobs_.empty();
}


tSqlLineSession::~tSqlLineSession() {
    if (session_ && !session_->Close(kCloseWait))
        runtime::RunningLog(fmt::format("line {}: its SQL thread did not end within {} ms and is left behind",
                                        lineIndex_ + 1, kCloseWait.count()));
}

void tSqlLineSession::GiveUp() {
    if (!session_ || !session_->Busy()) return;
    // Its element already went on: it stays with the line rather than pass the bound.
    if (kept_ && !PassesBound().empty()) return;
    kept_ = false;
    const std::shared_ptr<tSqlSession> busy = std::move(session_);
    if (busy->Close(std::chrono::milliseconds(0))) return;
    runtime::RunningLog(fmt::format("line {}: its SQL thread is left behind in its database work; the next SQL "
                                    "work gets a new one",
                                    lineIndex_ + 1));
}

std::string tSqlLineSession::GiveUpAtDeadline() {
    if (!session_ || !session_->Busy()) return {};
    if (std::string full = PassesBound(); !full.empty()) {
        kept_ = true;
        return full;
    }
    GiveUp();
    return {};
}

std::string tSqlLineSession::PassesBound() const {
    if (!session_ || !session_->Busy()) return {};
    if (leftBehindThreads.Full()) return RefusedForLeftBehind();
    if (const std::string server = session_->Server();
        SqlThreadsLeftBehindOn(server) >= kMaxSqlThreadsLeftBehindPerServer)
        return RefusedForServer(server);
    return {};
}

std::string tSqlLineSession::GiveUpPassesBound() const { return kept_ ? std::string() : PassesBound(); }

tSqlSession* tSqlLineSession::Session(std::string* refused) {
    if (session_ && kept_) {
        if (!session_->Busy()) {
            kept_ = false;
        } else if (std::string full = PassesBound(); full.empty()) {
            GiveUp();
        } else {
            if (refused) *refused = std::move(full);
            return nullptr;
        }
    }
    if (!session_) {
        if (leftBehindThreads.Full()) {
            if (refused) *refused = RefusedForLeftBehind();
            return nullptr;
        }
        session_ = tSqlSession::Start(lineIndex_);
    }
    return session_.get();
}

// Queries before connections: a query must never outlive the connection it runs on.
void tSqlSession::FreePools() {
    while (!SqlQueries.empty()) {
        try {
            SqlQueries.pop_back();
        } catch (const std::exception& ex) {
            platform::debugOutput(std::string("close (sql): ") + ex.what() + " (queries a)\n");
        }
    }
    while (!SqlConnections.empty()) {
        try {
            SqlConnections.pop_back();
        } catch (const std::exception& ex) {
            platform::debugOutput(std::string("close (sql): ") + ex.what() + " (connections a)\n");
        }
    }
}

// ---- Lookups ----

tQXQuery* GetQuery(tSqlSession& s, const tSqlCallContext& ctx, const std::string& dbName,
                   bool create, std::string& trace, tSqlTypeLock& lock) {
    trace = "count=" + std::to_string(s.SqlQueries.size());
    (void)lock;
    for (const auto& q : s.SqlQueries)
        if (q->DbName == dbName) return q.get();
    trace = "creating new";
    return create ? FindConnection(s, ctx, dbName, trace, lock) : nullptr;
}

namespace {

// The pool's MySQL rule: both without a port, or both with the same one.
bool SamePort(const tQXSQLDatabase& c, uint16_t port, std::string& trace) {
    trace = "checking for server port";
    const std::string* entry = c.Param("SERVER PORT");
    if (!entry && port == 0) {
        trace = "checking for default server ports";
        return true;
    }
    trace = "checking for same non-default ports";
    return entry && port != 0 && *entry == "SERVER PORT=" + std::to_string(port);
}

tQXSQLDatabase* PooledConnection(tSqlSession& s, const runtime::tDBParamEntry& p, int32_t type,
                                 std::string& trace) {
    const size_t n = s.SqlConnections.size();
    for (size_t i = 0; i < n; ++i) {
        tQXSQLDatabase& c = *s.SqlConnections[i];
        trace = "walking sql-connection:" + std::to_string(i) + "/" + std::to_string(n);
        trace = "checking for equality";
        if (c.RemoteDatabase != p.ConnectionName || c.ServerType != type) continue;
        if (type != stMySQL) {
            trace = "checking for mysql";
            return &c;
        }
        if (SamePort(c, p.Port, trace)) return &c;
    }
    return nullptr;
}

}  // namespace

tQXQuery* FindConnection(tSqlSession& s, const tSqlCallContext& ctx, const std::string& dbName,
                         std::string& trace, tSqlTypeLock& lock) {
    trace = "searching for dbparams:" + std::to_string(ctx.Params.size());
    const runtime::tDBParamEntry* p = FindParams(ctx.Params, dbName);
    if (!p) throw std::runtime_error("query-params not found");
    trace = "getting db-type";
    const int32_t type = ServerTypeOf(p->DBType);
    (void)lock;  // the type's lock is taken only while a driver is set up (OpenConnection)
    {
        tQXSQLDatabase* c = PooledConnection(s, *p, type, trace);
        if (!c) {
            trace = "creating new connnection";
            c = OpenConnection(s, ctx, type, p->ConnectionName, trace, p->ConnectionKind, p->Port,
                               p->Password, p->UserName);
        }
        if (!c) return nullptr;
        trace = "creating new query";
        auto q = std::make_unique<tQXQuery>();
        q->DbName = dbName;
        q->ServerType = type;
        q->DatabaseName = c->DatabaseName;
        q->SessionName = s.SessionName;
        q->QtName = c->QtName;
        q->Q = std::make_unique<QSqlQuery>(c->Db());
        trace = "adding query";
        s.SqlQueries.push_back(std::move(q));
        return s.SqlQueries.back().get();
    }
}

tQXSQLDatabase* OpenConnection(tSqlSession& s, const tSqlCallContext& ctx, int32_t type,
                               const std::string& connectionName, std::string& trace,
                               uint16_t kind, uint16_t port, const std::string& password,
                               const std::string& userName) {
    auto c = std::make_unique<tQXSQLDatabase>();
    c->SessionName = s.SessionName;
    c->DatabaseName = "QXSQL" + std::to_string(s.SqlConnectionCounter++);
    c->LoginPrompt = false;
    c->Params = {"USER NAME=" + userName, "PASSWORD=" + password};
    if (type == stSQLServer) c->Params.push_back("MAX CURSORS=" + std::to_string(2 * ctx.LineCount));
    if (type == stMySQL && port != 0) c->Params.push_back("SERVER PORT=" + std::to_string(port));
    if (type == stMySQL && kind == 1) c->Params.push_back("COMPRESSED PROTOCOL=FALSE");
    if (type == stMySQL && kind == 2) c->Params.push_back("COMPRESSED PROTOCOL=TRUE");
    c->RemoteDatabase = connectionName;
    c->ServerType = type;
    c->QtName = c->SessionName + "." + c->DatabaseName + "." + std::to_string(++gQtConnectionSerial);

    const tSqlDriverSetup d = DriverSetupOf(type, connectionName, c->Params);
    std::string error;
    {
        // Never a default-constructed QSqlDatabase here: it makes QtSql's shared null driver, a
        // QObject, on this thread, which the process's exit handlers then free in an order that
        // breaks (the ODBC plugin's finaliser read it after QtSql freed it).
        QSqlDatabase db = [&] {
            // Setting up a client library the first time need not be safe on two threads at once.
            tSqlTypeLock lock;
            lock.Take(ctx.Engine, type);
            return QSqlDatabase::addDatabase(QString::fromStdString(d.Driver), QString::fromStdString(c->QtName));
        }();
        db.setHostName(SqlText(d.Host));
        if (d.Port >= 0) db.setPort(d.Port);
        db.setDatabaseName(SqlText(d.Database));
        db.setUserName(SqlText(d.User));
        db.setPassword(SqlText(d.Password));
        std::string options = TimeoutOptions(d.Driver, ctx.TimeoutSeconds);
        if (!d.Options.empty()) options += (options.empty() ? "" : ";") + d.Options;
        db.setConnectOptions(QString::fromStdString(options));
        if (!db.isValid()) {
            error = "Der Treiber " + d.Driver + " ist nicht vorhanden";
        } else if (d.Driver == "QODBC" && !(error = RefuseOdbcBeforeConnect(d.Database, d.User, d.Password)).empty()) {
            // refused before the driver is loaded: it may act inside its connect
        } else {
            // The client library's own connect time-out (per address) ends the connect and the
            // login first, so this deadline only meets a connection the library has completed,
            // on which QtSql's own statements inside open() wait.
            const int openSeconds = ConnectDeadlineSeconds(ctx.TimeoutSeconds);
            bool opened = false, late = false;
            {
                tSqlDeadline deadline(db, openSeconds);
                opened = db.open();
                late = deadline.Fired();
            }
            if (late) {
                error = "Der Datenbankserver antwortet nicht innerhalb von " + std::to_string(openSeconds) +
                        " s; die Verbindung ist geschlossen";
            } else if (!opened) {
                const QSqlError e = db.lastError();
                error = ServiceText(e.text());
                if (error.empty() || error == " ") error = ServiceText(e.driverText());
                if (error.empty()) error = "der Treiber nennt keinen Grund";
                error = WithGermanSqlReason(ConnectStateOf(d.Driver, e), error);
                NoteRefusedLocalFile(db, ServiceText(e.text() + QStringLiteral(" ") + e.driverText()));
            } else {
                error = RefuseLocalFiles(db);
                // What the driver ran while opening may have left the connection unusable already.
                if (error.empty()) {
                    tSqlDeadline deadline(db, ctx.TimeoutSeconds);
                    error = SettleConnection(db);
                }
            }
        }
    }
    if (!error.empty()) {
        trace = "create connection: " + WithoutSecrets(error, {password});
        return nullptr;  // c's destructor removes the QtSql connection
    }
    s.SqlConnections.push_back(std::move(c));
    return s.SqlConnections.back().get();
}

tSqlField SqlFieldOf(const std::string& name, int metaType, const QVariant& value) {
    tSqlField f;
    f.Name = name;
    auto text = [&](const char* type, const QString& s) {
        f.TypeName = type;
        f.Kind = tSqlField::Str;
        f.Text = value.isNull() ? std::string() : ServiceText(s);
    };
    auto integer = [&](const char* type, tSqlField::tKind kind) {
        f.TypeName = type;
        f.Kind = kind;
        bool ok = false;
        const qlonglong v = value.toLongLong(&ok);
        f.Value = ok ? v : 0;
    };
    switch (metaType) {
    case QMetaType::QString: text("ftString", value.toString()); break;
    case QMetaType::Double:
    case QMetaType::Float:
        text("ftFloat", value.typeId() == QMetaType::QString ? value.toString()
                                                              : QString::number(value.toDouble(), 'g', 15));
        break;
    case QMetaType::QDate: text("ftDate", value.toDate().toString(QStringLiteral("dd.MM.yyyy"))); break;
    case QMetaType::QTime: text("ftTime", value.toTime().toString(QStringLiteral("hh:mm:ss"))); break;
    case QMetaType::QDateTime:
        text("ftDateTime", value.toDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")));
        break;
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::SChar: integer("ftSmallint", tSqlField::Int); break;
    case QMetaType::Int: integer("ftInteger", tSqlField::Int); break;
    case QMetaType::UShort:
    case QMetaType::UChar:
    case QMetaType::UInt: integer("ftWord", tSqlField::Int); break;
    case QMetaType::Bool:
        f.TypeName = "ftBoolean";
        f.Kind = tSqlField::Int;
        f.Value = value.toBool() ? 1 : 0;
        break;
    case QMetaType::LongLong:
    case QMetaType::ULongLong: integer("ftLargeint", tSqlField::Int64); break;
    case QMetaType::QByteArray: f.TypeName = "ftBlob"; break;
    default: f.TypeName = "ftUnknown"; break;
    }
    return f;
}

std::vector<tSqlField> CurrentRow(const tQXQuery& q) {
    if (!q.Cached) return q.Q ? CurrentRow(*q.Q) : std::vector<tSqlField>{};
    std::vector<tSqlField> row;
    if (q.At < 0 || q.At >= static_cast<int64_t>(q.Rows.size())) return row;
    const std::vector<QVariant>& values = q.Rows[static_cast<size_t>(q.At)];
    for (int i = 0; i < q.Fields.count() && i < static_cast<int>(values.size()); ++i) {
        const QSqlField field = q.Fields.field(i);
        row.push_back(SqlFieldOf(ServiceText(field.name()), field.metaType().id(), values[static_cast<size_t>(i)]));
    }
    return row;
}

std::vector<tSqlField> CurrentRow(const QSqlQuery& q) {
    std::vector<tSqlField> row;
    const QSqlRecord r = q.record();
    for (int i = 0; i < r.count(); ++i) {
        const QSqlField field = r.field(i);
        row.push_back(SqlFieldOf(ServiceText(field.name()), field.metaType().id(), q.value(i)));
    }
    return row;
}

QString SqlText(const std::string& cp1252) { return QString::fromStdString(platform::toUtf8(cp1252)); }

std::string ServiceText(const QString& text) { return platform::fromUtf8(text.toStdString()).bytes; }

std::string WithoutSecrets(std::string text, const std::vector<std::string>& secrets) {
    for (const std::string& secret : secrets) {
        if (secret.empty()) continue;
        for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3))
            text.replace(at, secret.size(), "***");
    }
    return text;
}

}  // namespace tavrix::service
