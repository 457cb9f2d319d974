// The per-line SQL thread, its pools, the query lookup and the opening of connections.
#include "txElementsSqlPool.h"

#include <QtCore/QDate>
#include <QtCore/QDateTime>
#include <QtCore/QTime>
#include <QtSql/QSqlError>
#include <QtSql/QSqlField>
#include <QtSql/QSqlRecord>

#include <stdexcept>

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

tSqlSession::tSqlSession(int32_t lineIndex) : SessionName("Line" + std::to_string(lineIndex)) {
    const tThreadPriority priority = ThreadPriorityOf(kit::ThreadPrioritySetting());
    thread_ = std::thread([this, priority] {
        ApplyThreadPriority(priority);
        Run();
    });
}

tSqlSession::~tSqlSession() {
    ++generation_;  // the line goes: nothing more is posted for it
    Post([](tSqlSession& s) { s.FreePools(); });
    {
        std::lock_guard lock(mu_);
        stop_ = true;
    }
    cv_.notify_one();
    if (thread_.joinable()) thread_.join();
}

void tSqlSession::Post(tJob job) {
    {
        std::lock_guard lock(mu_);
        jobs_.push_back(std::move(job));
    }
    cv_.notify_one();
}

void tSqlSession::EndCall() {
    ++generation_;
    Post([](tSqlSession& s) { s.FreePools(); });
}

void tSqlSession::Run() {
    for (;;) {
        tJob job;
        {
            std::unique_lock lock(mu_);
            cv_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
            if (jobs_.empty()) return;  // stopping with nothing left
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        try {
            job(*this);
        } catch (const std::exception& ex) {
            platform::debugOutput(SessionName + " sql job: " + ex.what() + "\n");
        }
    }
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
    for (const auto& q : s.SqlQueries) {
        if (q->DbName != dbName) continue;
        lock.Take(ctx.Engine, q->ServerType);
        return q.get();
    }
    trace = "creating new";
    return create ? FindConnection(s, ctx, dbName, trace, lock) : nullptr;
}

namespace {

const runtime::tDBParamEntry* FindParams(const std::vector<runtime::tDBParamEntry>& params,
                                         const std::string& dbName) {
    for (const runtime::tDBParamEntry& p : params) {
        const size_t at = p.Name.find(kSqlMarker);
        if (at != std::string::npos && p.Name.substr(0, at) == dbName) return &p;
    }
    return nullptr;
}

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
    trace = "enter critical section";
    lock.Take(ctx.Engine, type);
    try {
        tQXSQLDatabase* c = PooledConnection(s, *p, type, trace);
        if (!c) {
            trace = "creating new connnection";
            c = OpenConnection(s, ctx, type, p->ConnectionName, trace, p->ConnectionKind, p->Port,
                               p->Password, p->UserName);
        }
        if (!c) {
            lock.Release();
            return nullptr;
        }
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
    } catch (...) {
        lock.Release();
        throw;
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
        QSqlDatabase db = QSqlDatabase::addDatabase(QString::fromStdString(d.Driver),
                                                    QString::fromStdString(c->QtName));
        db.setHostName(SqlText(d.Host));
        if (d.Port >= 0) db.setPort(d.Port);
        db.setDatabaseName(SqlText(d.Database));
        db.setUserName(SqlText(d.User));
        db.setPassword(SqlText(d.Password));
        db.setConnectOptions(QString::fromStdString(d.Options));
        if (!db.isValid()) {
            error = "driver " + d.Driver + " not available";
        } else if (!db.open()) {
            const QSqlError e = db.lastError();
            error = ServiceText(e.text());
            if (error.empty() || error == " ") error = ServiceText(e.driverText());
            if (error.empty()) error = "cannot connect";
        } else {
            error = RefuseLocalFiles(db);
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
