// The SQL pool of a line on its own SQL thread against the real servers: sharing of
// connections by connection name, server type and MySQL port, the parameters a connection is
// opened with, failures, the end of a call; and the tables the pool and the element rely on
// (server types, the driver mapping, field types and their text forms).
#include <gtest/gtest.h>

#include <QtCore/QDate>
#include <QtCore/QDateTime>
#include <QtCore/QTime>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>

#include "sql_servers.h"
#include "txElementsSqlLocalFiles.h"
#include "txElementsSqlPool.h"

namespace tavrix::service::test {
namespace {

using sql::Servers;
namespace fs = std::filesystem;

class ServersEnvironment : public ::testing::Environment {
public:
    void TearDown() override { Servers::Get().Stop(); }
};
[[maybe_unused]] const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ServersEnvironment);

bool Eventually(const std::function<bool()>& pred) {
    for (int i = 0; i < 2000; ++i) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

TEST(SqlTables, ServerTypeOfEveryDesignerEntry) {
    const std::vector<std::pair<int32_t, int32_t>> cases = {
        {0, stOracle},   {1, stSQLServer}, {2, stDB2},     {3, stSQLBase},    {4, stSybase}, {5, stInformix},
        {6, stInterbase}, {7, stMySQL},    {8, stPostgreSQL}, {9, stFirebird}, {10, stMySQL}, {-1, stMySQL}};
    for (const auto& [dbType, type] : cases) EXPECT_EQ(ServerTypeOf(dbType), type) << dbType;
}

TEST(SqlTables, DriverSetupFromConnectionNameAndParams) {
    struct Case {
        int32_t type;
        std::string name;
        std::vector<std::string> params;
        std::string driver, host;
        int port;
        std::string database, options;
    };
    const std::vector<Case> cases = {
        {stPostgreSQL, "db.example,5433:shop", {"USER NAME=u", "PASSWORD=p"}, "QPSQL", "db.example", 5433, "shop", ""},
        {stPostgreSQL, "shop", {}, "QPSQL", "", -1, "shop", ""},
        {stMySQL, "127.0.0.1:shop", {"SERVER PORT=3307", "COMPRESSED PROTOCOL=TRUE"}, "QMYSQL", "127.0.0.1", 3307, "shop",
         "CLIENT_COMPRESS"},
        {stMySQL, "h,3310:shop", {"COMPRESSED PROTOCOL=FALSE"}, "QMYSQL", "h", 3310, "shop", ""},
        {stFirebird, "fb:/var/db/shop.fdb", {}, "QIBASE", "fb", -1, "/var/db/shop.fdb", ""},
        {stSQLServer, "Shop DSN", {"MAX CURSORS=8"}, "QODBC", "", -1, "Shop DSN", ""},
        {stOracle, "ora:x", {}, "QODBC", "", -1, "ora:x", ""},
    };
    for (const Case& c : cases) {
        const tSqlDriverSetup d = DriverSetupOf(c.type, c.name, c.params);
        EXPECT_EQ(d.Driver, c.driver) << c.name;
        EXPECT_EQ(d.Host, c.host) << c.name;
        EXPECT_EQ(d.Port, c.port) << c.name;
        EXPECT_EQ(d.Database, c.database) << c.name;
        EXPECT_EQ(d.Options, c.options) << c.name;
    }
    const tSqlDriverSetup login = DriverSetupOf(stPostgreSQL, "x", {"USER NAME=anna", "PASSWORD=a=b"});
    EXPECT_EQ(login.User, "anna");
    EXPECT_EQ(login.Password, "a=b");
}

TEST(SqlTables, FieldTypesAndTheirTextForms) {
    struct Case {
        int meta;
        QVariant value;
        std::string type;
        tSqlField::tKind kind;
        std::string text;
        int64_t number;
    };
    const std::vector<Case> cases = {
        {QMetaType::QString, QVariant(QString("Anna")), "ftString", tSqlField::Str, "Anna", 0},
        {QMetaType::QString, QVariant(), "ftString", tSqlField::Str, "", 0},
        {QMetaType::Double, QVariant(12.5), "ftFloat", tSqlField::Str, "12.5", 0},
        {QMetaType::Double, QVariant(QString("12.50")), "ftFloat", tSqlField::Str, "12.50", 0},
        {QMetaType::QDate, QVariant(QDate(2024, 1, 2)), "ftDate", tSqlField::Str, "02.01.2024", 0},
        {QMetaType::QTime, QVariant(QTime(7, 5, 9)), "ftTime", tSqlField::Str, "07:05:09", 0},
        {QMetaType::QDateTime, QVariant(QDateTime(QDate(2024, 3, 4), QTime(13, 14, 15))), "ftDateTime",
         tSqlField::Str, "04.03.2024 13:14:15", 0},
        {QMetaType::Short, QVariant(-3), "ftSmallint", tSqlField::Int, "", -3},
        {QMetaType::Int, QVariant(42), "ftInteger", tSqlField::Int, "", 42},
        {QMetaType::Int, QVariant(QString("kein")), "ftInteger", tSqlField::Int, "", 0},
        {QMetaType::UInt, QVariant(7u), "ftWord", tSqlField::Int, "", 7},
        {QMetaType::Bool, QVariant(true), "ftBoolean", tSqlField::Int, "", 1},
        {QMetaType::LongLong, QVariant(qlonglong(5000000000LL)), "ftLargeint", tSqlField::Int64, "", 5000000000LL},
        {QMetaType::QByteArray, QVariant(QByteArray("x")), "ftBlob", tSqlField::None, "", 0},
        {QMetaType::QUuid, QVariant(), "ftUnknown", tSqlField::None, "", 0},
    };
    for (const Case& c : cases) {
        const tSqlField f = SqlFieldOf("F", c.meta, c.value);
        EXPECT_EQ(f.TypeName, c.type) << c.meta;
        EXPECT_EQ(f.Kind, c.kind) << c.type;
        EXPECT_EQ(f.Text, c.text) << c.type;
        EXPECT_EQ(f.Value, c.number) << c.type;
    }
}

// What an ODBC connection names is judged before its driver is loaded: data sources and drivers
// as unixODBC finds them (a test odbc.ini and odbcinst.ini), the keys in any spelling, either way
// a connection string may be split, and a MySQL client under a harmless name.
TEST(SqlTables, OdbcConnectionsAreJudgedBeforeTheDriverLoads) {
    const std::string pg = "/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so";
    ASSERT_TRUE(fs::exists(pg) && fs::exists(sql::kMariaOdbcLibrary)) << "odbc-postgresql, odbc-mariadb";
    // unixODBC takes the folder of its ini files once per process, at its first use: another test
    // of this program may have used it already, so the cases run in a fresh process of their own
    // (the program run again for this test alone), which removes its folder before it ends.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto judge = [&pg] {
        std::string tmpl = (fs::temp_directory_path() / "tavrix-odbc-XXXXXX").string();
        if (::mkdtemp(tmpl.data()) == nullptr) {
            std::fprintf(stderr, "no folder for the ini files\n");
            std::_Exit(2);
        }
        const std::string dir = tmpl;
        fs::copy_file(sql::kMariaOdbcLibrary, dir + "/libreports.so", fs::copy_options::overwrite_existing);
        std::ofstream(dir + "/odbcinst.ini") << "[Judge Pg]\nDriver=" << pg << "\n[Judge Reports]\nDriver=" << dir
                                             << "/libreports.so\nDescription=Reports\n[Judge Maria]\nDriver=libmaodbc.so\n"
                                                "Description=MariaDB Connector/ODBC\n";
        std::ofstream(dir + "/odbc.ini") << "[JudgePgDsn]\nDriver=Judge Pg\nServername=127.0.0.1\n"
                                            "[JudgePgInitDsn]\nDriver=Judge Pg\nConnSettings=SELECT 1\n"
                                            "[JudgeReportsDsn]\nDriver=Judge Reports\n"
                                            "[JudgeMariaPathDsn]\nDriver=" << sql::kMariaOdbcLibrary << "\n";
        ::setenv("ODBCSYSINI", dir.c_str(), 1);
        ::setenv("ODBCINI", (dir + "/odbc.ini").c_str(), 1);
        const struct {
            std::string database, password, refused;  // refused: "" when allowed
        } cases[] = {
            {"JudgePgDsn", "pw", ""},
            {"DRIVER={Judge Pg};SERVER=127.0.0.1;DATABASE=shop", "pw", ""},
            {"JudgePgInitDsn", "pw", "die Datenquelle \"JudgePgInitDsn\": \"ConnSettings\" l\xE4sst den Treiber beim Verbinden eine Anweisung ausf\xFChren"},
            {"DRIVER={Judge Pg};SERVER=h;a6=SELECT 1", "", "die Verbindungszeichenfolge: \"a6\" l\xE4sst den Treiber beim Verbinden"},
            {"DRIVER={Judge Pg};SERVER=h;Init_Stmt=SELECT 1", "", "\"Init_Stmt\" l\xE4sst den Treiber beim Verbinden"},
            {"DRIVER={Judge Pg};SERVER=h;X={a;INITSTMT=b}", "", "\"INITSTMT\" l\xE4sst den Treiber beim Verbinden"},
            {"JudgePgDsn", "x;initstmt=SELECT 1", "\"initstmt\" l\xE4sst den Treiber beim Verbinden"},
            {"JudgeReportsDsn", "", "die Treiberbibliothek \"" + dir + "/libreports.so\" enth\xE4lt einen MySQL- oder MariaDB-Client"},
            {"DRIVER=" + dir + "/libreports.so;SERVER=h", "", "enth\xE4lt einen MySQL- oder MariaDB-Client"},
            {"DRIVER={Judge Maria};SERVER=h", "", "der Treiber \"Judge Maria\" ist ein MySQL- oder MariaDB-Treiber"},
            {"JudgeMariaPathDsn", "", "ist ein MySQL- oder MariaDB-Treiber"},
            {"shop.dsn", "", "\"FILEDSN\" l\xE4sst den Treiber-Manager eine Datenquellendatei lesen"},
            {"DSN=JudgePgDsn;SAVEFILE=/tmp/x", "", "\"SAVEFILE\" l\xE4sst den Treiber-Manager eine Datei schreiben"},
            {"JudgeNoSuchDsn", "", "die Datenquelle \"JudgeNoSuchDsn\" ist nicht eingerichtet"},
        };
        int wrong = 0;
        for (const auto& c : cases) {
            const std::string why = RefuseOdbcBeforeConnect(c.database, "u", c.password);
            const bool right = c.refused.empty() ? why.empty() : why.find(c.refused) != std::string::npos;
            if (!right) {
                std::fprintf(stderr, "%s: \"%s\", expected %s\n", c.database.c_str(), why.c_str(),
                             c.refused.empty() ? "no refusal" : ("\"" + c.refused + "\"").c_str());
                ++wrong;
            }
        }
        std::error_code ec;
        fs::remove_all(dir, ec);
        std::fflush(stderr);
        std::_Exit(wrong == 0 ? 0 : 1);
    };
    EXPECT_EXIT(judge(), ::testing::ExitedWithCode(0), "");
}

TEST(SqlTables, SecretsAreMaskedWherever) {
    EXPECT_EQ(WithoutSecrets("user anna: pw geheim, again geheim", {"geheim", "", "anna"}),
              "user ***: pw ***, again ***");
}

class SqlPool : public ::testing::Test {
protected:
    void SetUp() override {
        Servers& s = Servers::Get();
        ASSERT_TRUE(s.Start()) << s.error;
        const std::string pg = "127.0.0.1," + std::to_string(s.pg.Port()) + ":shop";
        const std::string maria = "127.0.0.1," + std::to_string(s.maria.Port()) + ":shop";
        const uint16_t mport = static_cast<uint16_t>(s.maria.Port());
        Entry("A (SQL)", 8, pg, 0, 0, sql::kPgPassword);
        Entry("B (SQL)", 8, pg, 0, 0, sql::kPgPassword);
        Entry("M (SQL)", 7, maria, mport, 1, sql::kMariaPassword);
        Entry("M2 (SQL)", 7, maria, mport, 0, sql::kMariaPassword);
        Entry("M0 (SQL)", 7, maria, 0, 0, sql::kMariaPassword);
        Entry("C", 8, pg, 0, 0, sql::kPgPassword);  // no " (SQL)": never used
        Entry("Down (SQL)", 8, "127.0.0.1,1:shop", 0, 0, sql::kPgPassword);
        ctx_.LineCount = 3;
    }
    void Entry(const std::string& name, int32_t type, const std::string& conn, uint16_t port, uint16_t kind,
               const std::string& password, const std::string& user = "tavrix") {
        runtime::tDBParamEntry e;
        e.Name = name;
        e.DBType = type;
        e.ConnectionName = conn;
        e.Port = port;
        e.ConnectionKind = kind;
        e.UserName = user;
        e.Password = password;
        e.Valid = true;
        ctx_.Params.push_back(e);
    }
    // Runs fn on the session's SQL thread and waits for its answer.
    template <class F>
    auto OnSqlThread(F fn) {
        std::promise<decltype(fn(*session_))> p;
        session_->Post([&](tSqlSession& s) { p.set_value(fn(s)); });
        return p.get_future().get();
    }
    // The lookup of name: trace, whether a query came back, the pool's sizes.
    std::string Lookup(const std::string& name, bool create) {
        return OnSqlThread([&](tSqlSession& s) {
            std::string trace;
            tSqlTypeLock lock;
            std::string out;
            try {
                tQXQuery* q = GetQuery(s, ctx_, name, create, trace, lock);
                out = q ? "query " + q->DbName + " on " + q->DatabaseName : "none";
            } catch (const std::exception& ex) {
                out = std::string("raised ") + ex.what();
            }
            return out + " | " + trace + " | " + std::to_string(s.SqlConnections.size()) + "/" +
                   std::to_string(s.SqlQueries.size());
        });
    }
    std::vector<std::string> Params(size_t i) {
        return OnSqlThread([i](tSqlSession& s) { return s.SqlConnections.at(i)->Params; });
    }
    tSqlCallContext ctx_;
    std::unique_ptr<tSqlLineSession> line_ = std::make_unique<tSqlLineSession>(4);
    tSqlSession* session_ = line_->Session();
};

TEST_F(SqlPool, SameConnectionNameAndTypeShareOneConnectionWithTwoQueries) {
    EXPECT_EQ(Lookup("A", true), "query A on QXSQL0 | adding query | 1/1");
    EXPECT_EQ(Lookup("B", true), "query B on QXSQL0 | adding query | 1/2");
    EXPECT_EQ(Lookup("A", false), "query A on QXSQL0 | count=2 | 1/2");  // found again
    EXPECT_EQ(Params(0), (std::vector<std::string>{"USER NAME=tavrix", "PASSWORD=" + sql::kPgPassword}));
}

TEST_F(SqlPool, MySqlConnectionsMatchOnlyWithTheSamePortRule) {
    const std::string mport = std::to_string(Servers::Get().maria.Port());
    EXPECT_EQ(Lookup("M", true), "query M on QXSQL0 | adding query | 1/1");
    EXPECT_EQ(Lookup("M2", true), "query M2 on QXSQL0 | adding query | 1/2");  // same port: shared
    EXPECT_EQ(Lookup("M0", true), "query M0 on QXSQL1 | adding query | 2/3");  // no port: its own
    EXPECT_EQ(Params(0), (std::vector<std::string>{"USER NAME=tavrix", "PASSWORD=" + sql::kMariaPassword,
                                                   "SERVER PORT=" + mport, "COMPRESSED PROTOCOL=FALSE"}));
    EXPECT_EQ(Params(1), (std::vector<std::string>{"USER NAME=tavrix", "PASSWORD=" + sql::kMariaPassword}));
}

TEST_F(SqlPool, LookupsThatFindNothing) {
    EXPECT_EQ(Lookup("A", false), "none | creating new | 0/0");  // no creation allowed
    EXPECT_EQ(Lookup("C", true), "raised query-params not found | searching for dbparams:7 | 0/0");
    const std::string down = Lookup("Down", true);
    EXPECT_EQ(down.rfind("none | create connection: ", 0), 0u) << down;
    EXPECT_EQ(down.substr(down.size() - 6), " | 0/0") << down;
    EXPECT_EQ(down.find(sql::kPgPassword), std::string::npos);
    // The failed attempt used up a connection number.
    EXPECT_EQ(Lookup("A", true), "query A on QXSQL1 | adding query | 1/1");
}

// A connect that fails says why in German before the server's or client library's own text.
TEST_F(SqlPool, AFailedConnectGivesTheGermanReasonBeforeTheServersText) {
    const Servers& servers = Servers::Get();
    const std::string pg = "127.0.0.1," + std::to_string(servers.pg.Port()) + ":shop";
    const std::string maria = "127.0.0.1," + std::to_string(servers.maria.Port()) + ":";
    Entry("PgLogin (SQL)", 8, pg, 0, 0, "falsch");
    Entry("MDown (SQL)", 7, "127.0.0.1,1:shop", 0, 0, sql::kMariaPassword);
    Entry("MLogin (SQL)", 7, maria + "shop", 0, 0, "falsch");
    Entry("MNoDb (SQL)", 7, maria + "nosuchdb", 0, 0, sql::kMariaPassword);
    Entry("MWideNoDb (SQL)", 7, maria + "nosuchdb", 0, 0, sql::kMariaPassword, sql::kMariaWideUser);
    // Over unixODBC: the PostgreSQL driver, and a driver file that is no library.
    Entry("OdbcLogin (SQL)", 1,
          "DRIVER=/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so;Servername=127.0.0.1;Port=" +
              std::to_string(servers.pg.Port()) + ";Database=shop",
          0, 0, "falsch");
    std::string folder = (fs::temp_directory_path() / "tavrix-odbc-nolib-XXXXXX").string();
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    std::ofstream(folder + "/libnothing.so") << "kein Treiber\n";
    Entry("OdbcNoLib (SQL)", 1, "DRIVER=" + folder + "/libnothing.so;Servername=127.0.0.1", 0, 0, "falsch");
    const std::pair<const char*, const char*> cases[] = {
        {"Down", "Die Verbindung zum Datenbankserver kommt nicht zustande ("},     // no server
        {"PgLogin", "Die Verbindung zum Datenbankserver kommt nicht zustande ("},  // libpq keeps no state
        {"MDown", "Die Verbindung zum Datenbankserver kommt nicht zustande ("},    // 2003
        {"MLogin", "Die Anmeldung ist abgelehnt ("},                                // 1045
        {"MNoDb", "Die Anmeldung ist abgelehnt ("},  // 1044: the account may not see other databases
        {"MWideNoDb", "Die Datenbank ist unbekannt ("},                             // 1049
        {"OdbcLogin", "Die Verbindung zum Datenbankserver kommt nicht zustande ("},  // psqlODBC: 08001
        {"OdbcNoLib", "Der ODBC-Treiber kann nicht geladen werden ("},               // the driver manager
    };
    for (const auto& [name, reason] : cases) {
        const std::string got = Lookup(name, true);
        EXPECT_EQ(got.rfind(std::string("none | create connection: ") + reason, 0), 0u) << got;
        EXPECT_NE(got.find(") | ", got.find(reason)), std::string::npos) << got;
        EXPECT_EQ(got.find("falsch"), std::string::npos) << got;
    }
    fs::remove_all(folder);
}

// MariaDB gives a lost connection only the general state: its code names it.
TEST_F(SqlPool, AMariaDbConnectionLostInAStatementIsNamedByItsCode) {
    ASSERT_EQ(Lookup("M0", true).rfind("query M0", 0), 0u);
    const std::string id = OnSqlThread([](tSqlSession& s) {
        QSqlQuery& q = *s.SqlQueries.back()->Q;
        return q.exec(QStringLiteral("SELECT CONNECTION_ID()")) && q.next() ? q.value(0).toString().toStdString()
                                                                          : std::string();
    });
    ASSERT_FALSE(id.empty());
    sql::Client admin("QMYSQL", "127.0.0.1", Servers::Get().maria.Port(), "shop", "tavrix", sql::kMariaPassword);
    ASSERT_TRUE(admin.Ok()) << admin.Error();
    ASSERT_EQ(admin.Exec({"KILL " + id}), "");
    const std::string failed = OnSqlThread([](tSqlSession& s) {
        QSqlQuery& q = *s.SqlQueries.back()->Q;
        return q.exec(QStringLiteral("SELECT 1")) ? std::string("ran") : StatementFailure(q);
    });
    EXPECT_EQ(failed.rfind("Die Verbindung zum Datenbankserver ist gest\xF6rt (", 0), 0u) << failed;
}

TEST_F(SqlPool, TheEndOfTheCallClosesQueriesThenConnectionsOnTheServer) {
    sql::Client probe("QPSQL", "127.0.0.1", Servers::Get().pg.Port(), "shop", "tavrix", sql::kPgPassword);
    ASSERT_TRUE(probe.Ok()) << probe.Error();
    auto sessions = [&] {
        return probe.Column("SELECT count(*) FROM pg_stat_activity WHERE usename = 'tavrix' AND datname = 'shop' "
                            "AND application_name <> 'tavrix-test'");
    };
    const auto before = sessions();
    ASSERT_EQ(Lookup("A", true), "query A on QXSQL0 | adding query | 1/1");
    ASSERT_EQ(Lookup("B", true), "query B on QXSQL0 | adding query | 1/2");
    EXPECT_EQ(std::atoi(sessions().at(0).c_str()), std::atoi(before.at(0).c_str()) + 1);
    const uint64_t generation = session_->CallGeneration();
    session_->EndCall();
    EXPECT_EQ(session_->CallGeneration(), generation + 1);
    EXPECT_EQ(OnSqlThread([](tSqlSession& s) { return s.SqlConnections.size() + s.SqlQueries.size(); }), 0u);
    // The server notices the closed sessions on its own schedule.
    EXPECT_TRUE(Eventually([&] { return sessions() == before; })) << sessions().at(0);
    // A new call numbers on.
    EXPECT_EQ(Lookup("A", true), "query A on QXSQL1 | adding query | 1/1");
}

// Keeps the session's thread in its driver until gate opens; returns once it is in.
void HoldInDriver(tSqlSession& session, const std::shared_future<void>& gate) {
    std::promise<void> entered;
    std::future<void> in = entered.get_future();
    session.Post([&entered, gate](tSqlSession&) {
        entered.set_value();
        gate.wait();
    });
    in.wait();
}

// A thread left in its driver counts until it ends; at the bound a line gets no new SQL thread
// (its work is refused) until one of them ends.
TEST(SqlSessions, ThreadsLeftBehindAreCountedAndBounded) {
    const size_t before = SqlThreadsLeftBehind();
    ASSERT_LT(before, kMaxSqlThreadsLeftBehind);
    std::promise<void> release;
    const std::shared_future<void> gate = release.get_future().share();
    // A line busy in its driver, not given up yet.
    tSqlLineSession busy(1);
    {
        tSqlSession* own = busy.Session();
        ASSERT_NE(own, nullptr);
        HoldInDriver(*own, gate);
    }
    EXPECT_EQ(busy.GiveUpPassesBound(), "");
    std::vector<std::shared_ptr<tSqlSession>> stuck;
    for (size_t i = before; i < kMaxSqlThreadsLeftBehind; ++i) {
        auto s = tSqlSession::Start(static_cast<int32_t>(i));
        HoldInDriver(*s, gate);
        EXPECT_FALSE(s->Close(std::chrono::milliseconds(0)));
        stuck.push_back(std::move(s));
    }
    EXPECT_EQ(SqlThreadsLeftBehind(), kMaxSqlThreadsLeftBehind);
    tSqlLineSession line(0);
    EXPECT_EQ(line.Session(), nullptr);
    EXPECT_NE(RefusedForLeftBehind().find("16 SQL threads still wait"), std::string::npos) << RefusedForLeftBehind();
    // Giving the busy line's work up now would leave a seventeenth.
    EXPECT_EQ(busy.GiveUpPassesBound(), RefusedForLeftBehind());
    stuck.clear();  // the threads hold their sessions themselves
    release.set_value();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (SqlThreadsLeftBehind() > before && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    EXPECT_EQ(SqlThreadsLeftBehind(), before);
    EXPECT_NE(line.Session(), nullptr);
}

// Threads left behind on one silent server count against that server too: past its own bound
// only its work is refused, and another server's work still gets a thread.
TEST(SqlSessions, ThreadsLeftBehindOnOneServerLeaveTheOthersServed) {
    const std::vector<runtime::tDBParamEntry> params = {{3, "db1.example", "kunden (SQL)", 3306, 0, "u", "pw", true},
                                                        {4, "db2.example", "lager (SQL)", 5432, 0, "u", "pw", true}};
    const std::string silent = SqlServerOf(params, "kunden"), other = SqlServerOf(params, "lager");
    EXPECT_NE(silent, other);
    EXPECT_EQ(SqlServerOf(params, "fehlt"), "");
    const size_t before = SqlThreadsLeftBehind();
    ASSERT_LE(before + kMaxSqlThreadsLeftBehindPerServer, kMaxSqlThreadsLeftBehind);
    std::promise<void> release;
    const std::shared_future<void> gate = release.get_future().share();
    // A line busy on the silent server: giving its work up may leave its thread only while the
    // server has a place left.
    tSqlLineSession busy(1);
    {
        tSqlSession* own = busy.Session();
        ASSERT_NE(own, nullptr);
        own->SetServer(silent);
        HoldInDriver(*own, gate);
    }
    for (size_t i = 0; i < kMaxSqlThreadsLeftBehindPerServer; ++i) {
        EXPECT_EQ(busy.GiveUpPassesBound(), "") << i;
        auto s = tSqlSession::Start(static_cast<int32_t>(i));
        s->SetServer(silent);
        HoldInDriver(*s, gate);
        EXPECT_FALSE(s->Close(std::chrono::milliseconds(0)));
    }
    EXPECT_EQ(SqlThreadsLeftBehindOn(silent), kMaxSqlThreadsLeftBehindPerServer);
    EXPECT_EQ(SqlThreadsLeftBehindOn(other), 0u);
    EXPECT_EQ(busy.GiveUpPassesBound(), RefusedForServer(silent));
    EXPECT_NE(RefusedForServer(silent).find("4 SQL threads still wait on this database server"), std::string::npos);
    tSqlLineSession line(0);
    EXPECT_NE(line.Session(), nullptr) << "the bound of all is not reached";
    release.set_value();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (SqlThreadsLeftBehindOn(silent) > 0 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    EXPECT_EQ(SqlThreadsLeftBehindOn(silent), 0u);
}

}  // namespace
// At an element's deadline a thread that would pass its server's bound stays with its line: not
// counted, its line's next work refused with the bound's text (the line may end meanwhile and
// keep it), and once the thread ends the line's work runs on it again.
TEST(SqlSessions, AThreadPastItsServersBoundStaysWithItsLine) {
    const std::vector<runtime::tDBParamEntry> params = {{3, "db3.example", "mute (SQL)", 3306, 0, "u", "pw", true}};
    const std::string silent = SqlServerOf(params, "mute");
    std::promise<void> release;
    const std::shared_future<void> gate = release.get_future().share();
    for (size_t i = 0; i < kMaxSqlThreadsLeftBehindPerServer; ++i) {
        auto s = tSqlSession::Start(static_cast<int32_t>(i));
        s->SetServer(silent);
        HoldInDriver(*s, gate);
        EXPECT_FALSE(s->Close(std::chrono::milliseconds(0)));
    }
    tSqlLineSession line(7);
    tSqlSession* own = line.Session();
    ASSERT_NE(own, nullptr);
    own->SetServer(silent);
    HoldInDriver(*own, gate);
    EXPECT_EQ(line.GiveUpAtDeadline(), RefusedForServer(silent));
    EXPECT_EQ(SqlThreadsLeftBehindOn(silent), kMaxSqlThreadsLeftBehindPerServer);
    std::string refused;
    EXPECT_EQ(line.Session(&refused), nullptr);
    EXPECT_EQ(refused, RefusedForServer(silent));
    EXPECT_EQ(line.GiveUpPassesBound(), "");
    line.GiveUp();
    EXPECT_EQ(SqlThreadsLeftBehindOn(silent), kMaxSqlThreadsLeftBehindPerServer);
    EXPECT_TRUE(line.Busy());
    release.set_value();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while ((SqlThreadsLeftBehindOn(silent) > 0 || line.Busy()) && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    EXPECT_EQ(SqlThreadsLeftBehindOn(silent), 0u);
    EXPECT_EQ(line.Session(), own);
}

}  // namespace tavrix::service::test
