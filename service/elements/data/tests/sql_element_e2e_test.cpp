// The SQL element end to end: project files in the designer's form, calls from the simulated
// exchange through the real telephony library, statements against real PostgreSQL and MariaDB
// servers and an ODBC data source, all started by this program on loopback.
#include <future>
#include <regex>

#include "elements_e2e_fixture.h"
#include "silent_postgres.h"
#include "sql_servers.h"
#include "TxparseFuncs.h"
#include "txElementsSqlPool.h"

namespace tavrix::service::test {
namespace {

using sql::Servers;

class ServersEnvironment : public ::testing::Environment {
public:
    void TearDown() override { Servers::Get().Stop(); }
};
[[maybe_unused]] const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ServersEnvironment);

// A quoted project-file value: backslashes and apostrophes escaped.
std::string Quoted(const std::string& v) {
    std::string out = "'";
    for (char c : v) {
        if (c == '\\' || c == '\'') out += '\\';
        out += c;
    }
    return out + "'";
}

// One SQL element block: number n, goto and errorgoto n + 1, the given lines.
std::string SqlBlock(int n, const std::string& name, const std::vector<std::string>& lines) {
    std::string b = "element " + std::to_string(n) + " of sql_type\r\n  name='" + name + "'\r\n  goto " +
                    std::to_string(n + 1) + "\r\n  errorgoto " + std::to_string(n + 1) + "\r\n  stop_on_disconnect\r\n";
    for (const std::string& l : lines) b += "  " + l + "\r\n";
    return b + "end\r\n\r\n";
}

// A column name in double quotes, inside a string literal of the expression language.
const std::string kOrderNo = "\" & Ascii(34) & \"Order No.\" & Ascii(34) & \"";

std::string Command(const std::string& statementExpression) { return "sqlcommand " + Quoted(statementExpression); }

class SqlE2e : public ServiceFixture {
protected:
    void SetUp() override {
        ServiceFixture::SetUp();
        // The statements quote a column name with the script's Ascii(34): the engine must have
        // made the function table itself.
        Servers& s = Servers::Get();
        ASSERT_TRUE(s.Start()) << s.error;
        UseTwoControllers(1);
        Setting("debug", "1");
        Setting("trace", "255");
        static int n = 0;
        suffix_ = std::to_string(::getpid()) + "_" + std::to_string(++n);
        silent_ = std::make_unique<sql::SilentListener>();
        ASSERT_NE(silent_->Port(), 0);
        std::ofstream(data_ + "geheim.txt") << "TOPSECRET";
        hostile_ = std::make_unique<sql::HostileMySql>(data_ + "geheim.txt");
        ASSERT_NE(hostile_->Port(), 0);
    }
    void TearDown() override {
        ServiceFixture::TearDown();
        hostile_.reset();
        silent_.reset();
    }

    // The start element with the parameter entries of every database these tests use.
    std::string StartBlock() const {
        const Servers& s = Servers::Get();
        const std::string pg = "127.0.0.1," + std::to_string(s.pg.Port()) + ":shop";
        const std::string maria = "127.0.0.1," + std::to_string(s.maria.Port()) + ":shop";
        const std::string mport = std::to_string(s.maria.Port());
        auto entry = [](const std::vector<std::string>& v) {
            std::string l = "  dbparams=";
            for (size_t i = 0; i < v.size(); ++i) l += (i ? " " : "") + Quoted(v[i]);
            return l + "\r\n";
        };
        return "element 1 of start_type\r\n  name='Start'\r\n  goto 2\r\n" +
               entry({"Shop (SQL)", "tavrix", sql::kPgPassword, "8", pg}) +
               entry({"Shop2 (SQL)", "tavrix", sql::kPgPassword, "8", pg}) +
               entry({"Maria (SQL)", "tavrix", sql::kMariaPassword, "7", maria, mport, "2"}) +
               entry({"Maria2 (SQL)", "tavrix", sql::kMariaPassword, "7", maria, mport, "2"}) +
               entry({"Maria0 (SQL)", "tavrix", sql::kMariaPassword, "7", maria}) +
               entry({"Odbc (SQL)", "tavrix", sql::kPgPassword, "1", sql::kOdbcDsn}) +
               entry({"Refused (SQL)", "tavrix", kWrongPassword, "8", "127.0.0.1,1:shop"}) +
               entry({"BadLogin (SQL)", "tavrix", kWrongPassword, "8", pg}) +
               entry({"Plain", "tavrix", sql::kPgPassword, "8", pg}) +
               entry({"Stumm (SQL)", "tavrix", sql::kPgPassword, "8", "127.0.0.1," + std::to_string(silent_->Port()) + ":shop"}) +
               entry({"StummMy (SQL)", "tavrix", sql::kMariaPassword, "7",
                      "127.0.0.1," + std::to_string(silent_->Port()) + ":shop"}) +
               entry({"Feind (SQL)", "tavrix", sql::kMariaPassword, "7",
                      "127.0.0.1," + std::to_string(hostile_->Port()) + ":shop"}) +
               "end\r\n\r\n";
    }
    // start -> the SQL elements -> "Warten" (waits for keys until the caller hangs up).
    void Project(const std::string& file, const std::vector<std::pair<std::string, std::vector<std::string>>>& elements) {
        std::string p = "voice_version='III/338'\r\nproject 'sql'\r\n\r\n" + StartBlock();
        int n = 2;
        for (const auto& [name, lines] : elements) p += SqlBlock(n++, name, lines);
        p += "element " + std::to_string(n) +
             " of dtmf_type\r\n  name='Warten'\r\n  stop_on_disconnect\r\n  speech='' 0\r\n  end_time='999'\r\nend\r\n\r\n"
             "end_project\r\n\r\n";
        WriteProject("sql/" + file, p);
    }
    TTavrixService& Start() {
        TTavrixService::tOptions o;
        o.Admin = &status_;
        TTavrixService& e = CreateEngine(o);
        Tick(1);
        EXPECT_TRUE(e.LinesEnabled);
        return e;
    }
    int Offer(const std::string& called, int ctrl = 1) {
        return Sim().Offer({{"ctrl", ctrl}, {"called", called}, {"calling", "0301234"}});
    }
    static bool Waiting(tLine& line, const std::string& name) {
        tElement* e = line.CurrentElement.load();
        return e && e->Name == name;
    }
    // Runs the call of number msn on the line to the waiting element.
    void CallToWait(tLine& line, const std::string& msn, int ctrl, int& call) {
        call = Offer(msn, ctrl);
        ASSERT_GE(call, 0);
        ASSERT_TRUE(Pump([&] { return Waiting(line, "Warten"); })) << status_.All() << AllOutput();
    }
    void HangUp(tLine& line, int call) {
        ASSERT_TRUE(Sim().Hangup(call));
        ASSERT_TRUE(Pump([&] { return line.ProjectState() == psIdle; })) << status_.All();
    }
    // The status lines of the line (without the "n: " prefix).
    std::vector<std::string> Lines(int lineIndex = 0) {
        std::vector<std::string> out;
        const std::string prefix = std::to_string(lineIndex) + ": ";
        std::lock_guard lock(status_.mu);
        for (const auto& s : status_.status)
            if (s.rfind(prefix, 0) == 0) out.push_back(s.substr(prefix.size()));
        return out;
    }
    // Each expected line appears, in this order (other lines between them allowed).
    ::testing::AssertionResult InOrder(const std::vector<std::string>& expected, int lineIndex = 0) {
        const std::vector<std::string> got = Lines(lineIndex);
        size_t at = 0;
        for (const std::string& want : expected) {
            while (at < got.size() && got[at] != want) ++at;
            if (at == got.size()) return ::testing::AssertionFailure() << "missing in order: [" << want << "]\n" << status_.All();
            ++at;
        }
        return ::testing::AssertionSuccess();
    }
    std::string T(tLine& line, int n) { return line.Text(n); }
    std::string Failed(tLine& line, const std::string& name, const std::string& reason) {
        (void)line;
        return name + T(line, 66) + reason;
    }
    // Everything the service wrote: status lines, traces and the running log.
    std::string AllOutput() {
        std::string out = status_.All();
        std::ifstream f(data_ + "trace.txt", std::ios::binary);
        out += std::string(std::istreambuf_iterator<char>(f), {});
        for (const auto& l : RunningLogLines()) out += l + "\n";
        for (const auto& l : admin_.messages) out += l + "\n";
        return out;
    }
    void NoSecretsIn(const std::string& text) {
        for (const std::string& secret : {sql::kPgPassword, sql::kMariaPassword, kWrongPassword})
            EXPECT_EQ(text.find(secret), std::string::npos) << secret;
    }
    // The pool of a line as its SQL thread sees it: connection name, server type and Params.
    std::vector<std::string> Pool(tLine& line) {
        std::promise<std::vector<std::string>> p;
        static_cast<tSqlLineSession&>(*line.SqlSession).Session()->Post([&p](tSqlSession& s) {
            std::vector<std::string> out;
            for (const auto& c : s.SqlConnections) {
                std::string l = c->DatabaseName + " " + c->RemoteDatabase + " " + std::to_string(c->ServerType);
                for (const auto& param : c->Params) l += " [" + param + "]";
                out.push_back(l);
            }
            out.push_back("queries " + std::to_string(s.SqlQueries.size()));
            p.set_value(out);
        });
        return p.get_future().get();
    }
    static sql::Client PgAdmin() {
        return sql::Client("QPSQL", "127.0.0.1", Servers::Get().pg.Port(), "shop", "tavrix", sql::kPgPassword);
    }
    static sql::Client MariaAdmin() {
        return sql::Client("QMYSQL", "127.0.0.1", Servers::Get().maria.Port(), "shop", "tavrix", sql::kMariaPassword);
    }
    // Sessions of the service on PostgreSQL (all but the asking one).
    static int PgSessions(sql::Client& c) {
        const auto v = c.Column("SELECT count(*) FROM pg_stat_activity WHERE usename = 'tavrix' AND datname = 'shop' "
                                "AND application_name <> 'tavrix-test'");
        return v.empty() ? -1 : std::atoi(v[0].c_str());
    }
    static int MariaSessions(sql::Client& c) {
        const auto v = c.Column("SELECT count(*) FROM information_schema.PROCESSLIST WHERE USER = 'tavrix' "
                                "AND ID <> CONNECTION_ID()");
        return v.empty() ? -1 : std::atoi(v[0].c_str());
    }

    static inline const std::string kWrongPassword = "Wrong-pw-3390";
    StatusAdmin status_;
    std::string suffix_;
    std::unique_ptr<sql::SilentListener> silent_;
    std::unique_ptr<sql::HostileMySql> hostile_;
};

TEST_F(SqlE2e, StatementsRowsAndNavigationOnPostgreSql) {
    const std::string t = "orders_" + suffix_;
    Number(1, "100", "sql\\run.trx", {{"waittime", "0"}});
    Project("run.trx",
            {{"Anlegen", {"action 0", Command("\"CREATE TABLE " + t + " (" + kOrderNo + " integer, name text,"),
                          Command("day date, total bigint, pic bytea)\""), "resultvar N", "cmdid0 Shop"}},
             {"Fuellen", {"action 0",
                          Command("\"INSERT INTO " + t + " VALUES (1, 'Anna', '2024-01-02', 5000000000, 'x'), "
                                  "(2, 'Bert', '2024-02-03', 7, NULL), (3, 'Carl', '2024-03-04', 8, NULL)\""),
                          "resultvar N", "cmdid0 Shop"}},
             {"Lesen", {"action 0", Command("\"select " + kOrderNo + ", name, day, total, pic from " + t + " order by 1\""),
                        "resultvar N", "cmdid0 Shop"}},
             {"Weiter1", {"action 3", "cmdid3 Shop"}},
             {"Weiter2", {"action 3", "cmdid3 Shop"}},
             {"Weiter3", {"action 3", "cmdid3 Shop"}},
             {"Zurueck", {"action 4", "cmdid4 Shop"}},
             {"Letzte", {"action 2", "cmdid2 Shop"}},
             {"Erste", {"action 1", "cmdid1 Shop"}},
             {"Praefix", {"action 0", Command("\"SELECT " + kOrderNo + " FROM " + t + " WHERE name = 'Bert'\""),
                          "cmdid0 Shop2", "varprefix1"}},
             {"Einzeln", {"action 3", "cmdid3 Shop2"}},
             {"Leer", {"action 0", Command("\"SELECT name FROM " + t + " WHERE name = 'Zoe'\""), "resultvar Leer",
                       "cmdid0 Shop2"}},
             {"LeerNav", {"action 1", "cmdid1 Shop2"}},
             {"LeerOhne", {"action 0", Command("\"SELECT name FROM " + t + " WHERE name = 'Zoe'\""), "cmdid0 Shop2"}},
             {"Unbekannt", {"action 1", "cmdid1 Nirgends"}},
             {"Falsch", {"action 0", Command("\"SELECT nosuchcolumn FROM " + t + "\""), "cmdid0 Shop"}},
             {"Aktion", {"action 5", "cmdid0 Shop"}},
             {"Textvar", {"action 0", Command("\"SELECT 1\""), "resultvar x$", "cmdid0 Shop"}},
             {"Konstante", {"action 0", Command("\"SELECT 1\""), "resultvar errSQLDatabase", "cmdid0 Shop"}},
             {"Ziel", {"action 0", Command("\"SELECT 5 AS errSQLDatabase, 'z' AS Ok\""), "cmdid0 Shop"}},
             {"Blank", {"action 0", Command("\" SELECT 1\""), "resultvar B", "cmdid0 Shop"}}});
    TTavrixService& e = Start();
    tLine& line = e.Lines[0];
    int call = -1;
    CallToWait(line, "100", 1, call);

    const std::string n813 = T(line, 813);
    EXPECT_TRUE(InOrder({
        "Anlegen" + n813 + "Shop (0)",
        "Fuellen" + n813 + "Shop (3)",
        "Lesen" + n813 + "Shop (5/3)",
        "OrderNo [ftInteger] = 1",
        "name$ [ftString] = \"Anna\"",
        "day$ [ftDate] = \"02.01.2024\"",
        "total [ftLargeint] = 5000000000",
        "pic" + T(line, 815) + " [ftBlob]",
        "Weiter1" + T(line, 825), "OrderNo [ftInteger] = 2",
        "Weiter2" + T(line, 825), "OrderNo [ftInteger] = 3",
        Failed(line, "Weiter3", T(line, 821)),
        "Zurueck" + T(line, 826), "OrderNo [ftInteger] = 2",
        "Letzte" + T(line, 824), "OrderNo [ftInteger] = 3",
        "Erste" + T(line, 823), "OrderNo [ftInteger] = 1",
        "Praefix" + n813 + "Shop2 (1/1)", "SQL_Shop2_OrderNo [ftInteger] = 2",
        Failed(line, "Einzeln", T(line, 818) + "Shop2"),
        Cut("Leer: ", 42) + T(line, 901),
        Failed(line, "LeerNav", T(line, 853)),
        Failed(line, "LeerOhne", T(line, 901)),
        Failed(line, "Unbekannt", "[GetQuery (creating new)]: " + T(line, 1098)),
        Failed(line, "Aktion", T(line, 900) + "5"),
        Failed(line, "Textvar", T(line, 814) + "x$"),
        Failed(line, "Konstante", "errSQLDatabase: 10"),
        "errsqldatabase" + T(line, 816), "ok$ [ftString] = \"z\"",
        "Blank" + n813 + "Shop (0)",  // run as a command: rows affected, not fields/rows
    }));
    // The failing statement: the server's message and the step reached.
    const std::vector<std::string> lines = Lines();
    bool sawBad = false;
    for (const std::string& l : lines)
        if (l.rfind(Failed(line, "Falsch", T(line, 812)), 0) == 0) {
            sawBad = true;
            EXPECT_NE(l.find("nosuchcolumn"), std::string::npos) << l;
            EXPECT_EQ(l.substr(l.size() - 3), "(1)") << l;
        }
    EXPECT_TRUE(sawBad) << status_.All();
    EXPECT_GE(std::count(lines.begin(), lines.end(), "Weiter3" + T(line, 65) + "errSQLDatabase"), 1) << status_.All();
    EXPECT_EQ(line.IntValue("OrderNo"), 1);
    EXPECT_EQ(line.StrValue("Name$"), "Anna");
    EXPECT_EQ(line.IntValue("Total"), 5000000000LL);
    EXPECT_EQ(line.IntValue("SQL_Shop2_OrderNo"), 2);
    EXPECT_EQ(line.IntValue("Leer"), 0);
    EXPECT_EQ(line.IntValue("B"), 0);
    EXPECT_EQ(line.IntValue("N"), 3);
    EXPECT_EQ(line.StrValue("Ok$"), "z");
    EXPECT_EQ(line.IntValue("errSQLDatabase"), 102);
    HangUp(line, call);
    NoSecretsIn(AllOutput());
}

// A field too large for a variable takes the error exit with its words; its variable is emptied,
// never keeping the row before's text while the other fields hold the new row's.
TEST_F(SqlE2e, AFieldOverTheBoundTakesTheErrorExit) {
    const std::string t = "big_" + suffix_;
    Number(1, "100", "sql\\big.trx", {{"waittime", "0"}});
    Project("big.trx",
            {{"Anlegen", {"action 0", Command("\"CREATE TABLE " + t + " (id integer, name text)\""), "resultvar N",
                          "cmdid0 Shop"}},
             {"Fuellen", {"action 0",
                          Command("\"INSERT INTO " + t + " VALUES (1, 'kurz'), (2, repeat('x', " +
                                  std::to_string(runtime::MaxStringBytes + 1) + "))\""),
                          "resultvar N", "cmdid0 Shop"}},
             {"Lesen", {"action 0", Command("\"select id, name from " + t + " order by 1\""), "resultvar N",
                        "cmdid0 Shop"}},
             {"Weiter", {"action 3", "cmdid3 Shop"}}});
    TTavrixService& e = Start();
    tLine& line = e.Lines[0];
    int call = -1;
    CallToWait(line, "100", 1, call);
    const std::string words = runtime::TextTooLarge(runtime::MaxStringBytes + 1, "Variable name$ (Weiter)");
    EXPECT_TRUE(InOrder({"name$ [ftString] = \"kurz\"", "id [ftInteger] = 2", words,
                         "Weiter" + T(line, 65) + "errSQLDatabase", Failed(line, "Weiter", words)}));
    EXPECT_EQ(line.IntValue("Id"), 2);
    EXPECT_EQ(line.StrValue("Name$"), "");
    HangUp(line, call);
}

TEST_F(SqlE2e, ConnectionsAreSharedByNameTypeAndPortAndGoWithTheCall) {
    const std::string t = "items_" + suffix_;
    const Servers& s = Servers::Get();
    {
        sql::Client pg = PgAdmin();
        ASSERT_TRUE(pg.Ok()) << pg.Error();
        ASSERT_EQ(pg.Exec({"CREATE TABLE " + t + " (id integer, label text)",
                           "INSERT INTO " + t + " VALUES (1, 'a'), (2, 'b'), (3, 'c')"}), "");
    }
    const std::string comp = "\"SELECT VARIABLE_VALUE AS Comp FROM information_schema.SESSION_STATUS "
                             "WHERE VARIABLE_NAME = 'COMPRESSION'\"";
    Number(1, "100", "sql\\share.trx", {{"waittime", "0"}});
    Project("share.trx",
            {{"Pg1", {"action 0", Command("\"SELECT id FROM " + t + " ORDER BY id\""), "cmdid0 Shop"}},
             {"Pg2", {"action 0", Command("\"SELECT label FROM " + t + " ORDER BY id DESC\""), "cmdid0 Shop2"}},
             {"Ma1", {"action 0", Command(comp), "cmdid0 Maria"}},
             {"Ma2", {"action 0", Command("\"SELECT 1 AS M2\""), "cmdid0 Maria2"}},
             {"Ma0", {"action 0", Command(comp), "cmdid0 Maria0", "varprefix1"}},
             {"Od", {"action 0", Command("\"SELECT id FROM " + t + " ORDER BY id\""), "resultvar OdRows",
                     "cmdid0 Odbc", "varprefix1"}},
             {"OdNext", {"action 3", "cmdid3 Odbc"}},
             {"Plain", {"action 0", Command("\"SELECT 1\""), "cmdid0 Plain"}}});
    TTavrixService& e = Start();
    tLine& line = e.Lines[0];
    int call = -1;
    CallToWait(line, "100", 1, call);

    EXPECT_TRUE(InOrder({"Pg1" + T(line, 813) + "Shop (1/3)", "id [ftInteger] = 1",
                         "Pg2" + T(line, 813) + "Shop2 (1/3)", "label$ [ftString] = \"c\""}));
    EXPECT_EQ(line.StrValue("Comp$"), "ON");    // Maria asked for compression
    EXPECT_EQ(line.StrValue("SQL_Maria0_Comp$"), "OFF");
    EXPECT_EQ(line.IntValue("OdRows"), 3);      // counted without a driver row count
    EXPECT_TRUE(InOrder({"Od" + T(line, 813) + "Odbc (1/3)", "SQL_Odbc_id [ftInteger] = 1",
                         "OdNext" + T(line, 825), "id [ftInteger] = 2"}));
    EXPECT_TRUE(InOrder({Failed(line, "Plain", "[GetQuery (searching for dbparams:12)]: query-params not found")}));

    const std::vector<std::string> pool = Pool(line);
    const std::string pgName = "127.0.0.1," + std::to_string(s.pg.Port()) + ":shop";
    const std::string maName = "127.0.0.1," + std::to_string(s.maria.Port()) + ":shop";
    const std::string mport = std::to_string(s.maria.Port());
    const std::vector<std::string> expected = {
        "QXSQL0 " + pgName + " 10 [USER NAME=tavrix] [PASSWORD=" + sql::kPgPassword + "]",
        "QXSQL1 " + maName + " 9 [USER NAME=tavrix] [PASSWORD=" + sql::kMariaPassword + "] [SERVER PORT=" + mport +
            "] [COMPRESSED PROTOCOL=TRUE]",
        "QXSQL2 " + maName + " 9 [USER NAME=tavrix] [PASSWORD=" + sql::kMariaPassword + "]",
        "QXSQL3 " + sql::kOdbcDsn + " 2 [USER NAME=tavrix] [PASSWORD=" + sql::kPgPassword + "] [MAX CURSORS=4]",
        "queries 6"};
    EXPECT_EQ(pool, expected);

    sql::Client pg = PgAdmin();
    sql::Client ma = MariaAdmin();
    ASSERT_TRUE(pg.Ok()) << pg.Error();
    ASSERT_TRUE(ma.Ok()) << ma.Error();
    EXPECT_EQ(PgSessions(pg), 2);   // Shop and Shop2 in one, ODBC in the other
    EXPECT_EQ(MariaSessions(ma), 2);  // Maria with Maria2, and Maria0
    HangUp(line, call);
    // The pools are freed on the SQL thread after the call: the servers see the sessions go.
    EXPECT_TRUE(Pump([&] { return PgSessions(pg) == 0 && MariaSessions(ma) == 0; }))
        << PgSessions(pg) << " " << MariaSessions(ma);
    NoSecretsIn(AllOutput());
}

// Text crosses the driver in the service's code page both ways: what the project writes is
// what the server holds, what the server holds is what the variable receives; a character the
// code page lacks arrives as "?".
TEST_F(SqlE2e, TextKeepsItsCharactersOnEveryServer) {
    const std::string t = "names_" + suffix_;
    const std::string baer = "B\xE4r", mueller = "M\xFCller", euro = "\x80 5";  // Windows-1252 bytes
    struct Db {
        std::string cmdId;
        std::string create;
    };
    const std::vector<Db> dbs = {{"Shop", "CREATE TABLE " + t + " (id integer, name varchar(40))"},
                                 {"Maria", "CREATE TABLE " + t + " (id integer, name varchar(40)) CHARACTER SET utf8mb4"},
                                 {"Odbc", ""}};  // the ODBC source is the PostgreSQL database
    sql::Client pg = PgAdmin();
    sql::Client ma = MariaAdmin();
    ASSERT_TRUE(pg.Ok()) << pg.Error();
    ASSERT_TRUE(ma.Ok()) << ma.Error();
    ASSERT_EQ(pg.Exec({dbs[0].create, "INSERT INTO " + t + " VALUES (4, 'Ł\xC3\xB3" "d\xC5\xBA')"}), "");
    ASSERT_EQ(ma.Exec({dbs[1].create, "INSERT INTO " + t + " VALUES (4, 'Ł\xC3\xB3" "d\xC5\xBA')"}), "");
    const std::string read = "\"SELECT (SELECT name FROM " + t + " WHERE id = 1) AS a, (SELECT name FROM " + t +
                             " WHERE id = 2) AS b, (SELECT name FROM " + t + " WHERE id = 3) AS c, (SELECT name FROM " +
                             t + " WHERE id = 4) AS d\"";
    std::vector<std::pair<std::string, std::vector<std::string>>> elements;
    for (const Db& db : dbs) {
        const std::string& id = db.cmdId;
        if (id != "Odbc")
            elements.push_back({id + "Schreiben", {"action 0", Command("\"INSERT INTO " + t + " VALUES (1, '" + baer +
                                                                       "'), (2, '" + mueller + "'), (3, '" + euro + "')\""),
                                                   "cmdid0 " + id}});
        elements.push_back({id + "Lesen", {"action 0", Command(read), "cmdid0 " + id, "varprefix1"}});
        elements.push_back({id + "Fehler", {"action 0", Command("\"SELECT nosuch_" + baer + " FROM " + t + "\""),
                                            "cmdid0 " + id}});
    }
    Number(1, "100", "sql\\text.trx", {{"waittime", "0"}});
    Project("text.trx", elements);
    TTavrixService& e = Start();
    tLine& line = e.Lines[0];
    int call = -1;
    CallToWait(line, "100", 1, call);

    // What the servers hold, read by their own command-line clients (UTF-8).
    const std::string held = "B\xC3\xA4r\nM\xC3\xBCller\n\xE2\x82\xAC 5\n\xC5\x81\xC3\xB3" "d\xC5\xBA\n";
    const Servers& s = Servers::Get();
    EXPECT_EQ(sql::PsqlRows(s.pg.Port(), "SELECT name FROM " + t + " ORDER BY id"), held);
    EXPECT_EQ(sql::MariaRows(s.maria.Port(), "SELECT name FROM " + t + " ORDER BY id"), held);
    for (const Db& db : dbs) {
        const std::string prefix = "SQL_" + db.cmdId + "_";
        EXPECT_EQ(line.StrValue(prefix + "a$"), baer) << db.cmdId;
        EXPECT_EQ(line.StrValue(prefix + "b$"), mueller) << db.cmdId;
        EXPECT_EQ(line.StrValue(prefix + "c$"), euro) << db.cmdId;
        EXPECT_EQ(line.StrValue(prefix + "d$"), "?\xF3" "d?") << db.cmdId;
        // The server's error text names the column in the service's code page too.
        bool seen = false;
        for (const std::string& l : Lines())
            if (l.rfind(Failed(line, db.cmdId + "Fehler", T(line, 812)), 0) == 0) {
                seen = true;
                EXPECT_NE(LowerAscii(l).find("nosuch_b\xE4r"), std::string::npos) << l;
                // The state's class in German, the server's own text after it.
                EXPECT_NE(l.find(T(line, 812) + "Syntaxfehler oder Zugriffsverletzung ("), std::string::npos) << l;
            }
        EXPECT_TRUE(seen) << db.cmdId << status_.All();
    }
    HangUp(line, call);
}

class SqlLockE2e : public SqlE2e {
protected:
    // Line 1 updates the row the test holds locked; line 2 inserts into a table of its own.
    void Projects(const std::string& t) {
        Number(1, "100", "sql\\one.trx", {{"waittime", "0"}});
        Number(2, "200", "sql\\two.trx", {{"waittime", "0"}});
        Project("one.trx", {{"Sperre", {"action 0", Command("\"UPDATE " + t + " SET v = v + 1 WHERE id = 1\""),
                                        "resultvar U", "cmdid0 Shop"}}});
        Project("two.trx", {{"Frei", {"action 0", Command("\"INSERT INTO " + t + "_2 VALUES (2)\""), "resultvar F",
                                      "cmdid0 Shop"}}});
    }
    void Tables(sql::Client& held, const std::string& t) {
        ASSERT_EQ(held.Exec({"CREATE TABLE " + t + " (id integer, v integer)", "INSERT INTO " + t + " VALUES (1, 0)",
                             "CREATE TABLE " + t + "_2 (v integer)", "BEGIN",
                             "SELECT * FROM " + t + " WHERE id = 1 FOR UPDATE"}), "");
    }
    // Asked outside the test's open transaction, whose view of the activity would stand still.
    bool LineOneBlockedOnTheServer(sql::Client&) {
        const auto v = probe_->Column("SELECT count(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock' "
                                "AND query LIKE 'UPDATE%'");
        return !v.empty() && v[0] == "1";
    }
    void SetUp() override {
        SqlE2e::SetUp();
        if (!HasFatalFailure())
            probe_ = std::make_unique<sql::Client>("QPSQL", "127.0.0.1", Servers::Get().pg.Port(), "shop", "tavrix",
                                                   sql::kPgPassword);
    }
    std::unique_ptr<sql::Client> probe_;
};

// A statement that waits on its server (a row another session holds) holds up no other line's
// statement of the same server type.
TEST_F(SqlLockE2e, AWaitingStatementHoldsUpNoOtherLine) {
    const std::string t = "locked_" + suffix_;
    sql::Client held = PgAdmin();
    ASSERT_TRUE(held.Ok()) << held.Error();
    Tables(held, t);
    Projects(t);
    TTavrixService& e = Start();
    tLine& one = e.Lines[0];
    tLine& two = e.Lines[1];
    ASSERT_GE(Offer("100", 1), 0);
    ASSERT_TRUE(Pump([&] { return LineOneBlockedOnTheServer(held); })) << status_.All();
    ASSERT_GE(Offer("200", 2), 0);
    ASSERT_TRUE(Pump([&] { return Waiting(two, "Warten"); })) << status_.All();
    EXPECT_TRUE(Waiting(one, "Sperre"));
    EXPECT_EQ(two.IntValue("F"), 1);
    ASSERT_EQ(held.Exec({"COMMIT"}), "");
    ASSERT_TRUE(Pump([&] { return Waiting(one, "Warten"); })) << status_.All();
    EXPECT_EQ(one.IntValue("U"), 1);
}

TEST_F(SqlLockE2e, AServerTypeMarkedInTheRegistryRunsInParallel) {
    ASSERT_TRUE(platform::Registry::instance()
                    .setDword(platform::RegRoot::LocalMachine, kSqlLockKey, "stPostgreSQL", 1)
                    .ok());
    const std::string t = "parallel_" + suffix_;
    sql::Client held = PgAdmin();
    ASSERT_TRUE(held.Ok()) << held.Error();
    Tables(held, t);
    Projects(t);
    TTavrixService& e = Start();
    tLine& one = e.Lines[0];
    tLine& two = e.Lines[1];
    ASSERT_GE(Offer("100", 1), 0);
    ASSERT_TRUE(Pump([&] { return LineOneBlockedOnTheServer(held); })) << status_.All();
    ASSERT_GE(Offer("200", 2), 0);
    ASSERT_TRUE(Pump([&] { return Waiting(two, "Warten"); })) << status_.All();
    EXPECT_TRUE(Waiting(one, "Sperre"));
    EXPECT_EQ(two.IntValue("F"), 1);
    ASSERT_EQ(held.Exec({"COMMIT"}), "");
    ASSERT_TRUE(Pump([&] { return Waiting(one, "Warten"); })) << status_.All();
}

TEST_F(SqlLockE2e, EveryFailingPathGivesTheLockBack) {
    const std::string t = "after_" + suffix_;
    {
        sql::Client c = PgAdmin();
        ASSERT_EQ(c.Exec({"CREATE TABLE " + t + " (v integer)"}), "");
    }
    Number(1, "100", "sql\\fail.trx", {{"waittime", "0"}});
    Number(2, "200", "sql\\good.trx", {{"waittime", "0"}});
    Project("fail.trx", {{"Ohne", {"action 0", Command("\"SELECT 1\""), "cmdid0 Nirgends"}},
                         {"Abgelehnt", {"action 0", Command("\"SELECT 1\""), "cmdid0 Refused"}},
                         {"Anmeldung", {"action 0", Command("\"SELECT 1\""), "cmdid0 BadLogin"}},
                         {"Falsch", {"action 0", Command("\"INSERT INTO nosuchtable VALUES (1)\""), "cmdid0 Shop"}}});
    Project("good.trx", {{"Gut", {"action 0", Command("\"INSERT INTO " + t + " VALUES (1)\""), "resultvar G",
                                  "cmdid0 Shop"}}});
    TTavrixService& e = Start();
    tLine& one = e.Lines[0];
    tLine& two = e.Lines[1];
    int call = -1;
    CallToWait(one, "100", 1, call);
    EXPECT_TRUE(InOrder({Failed(one, "Ohne", "[GetQuery (searching for dbparams:12)]: query-params not found")}));
    const std::vector<std::string> lines = Lines(0);
    auto starts = [&](const std::string& prefix) {
        for (const std::string& l : lines)
            if (l.rfind(prefix, 0) == 0) return l;
        return std::string();
    };
    EXPECT_NE(starts(Failed(one, "Abgelehnt", "[GetQuery (create connection: ")), "") << status_.All();
    const std::string login = starts(Failed(one, "Anmeldung", "[GetQuery (create connection: "));
    EXPECT_NE(login, "") << status_.All();
    // Only passwords are starred: the account's name stays readable in the server's message.
    EXPECT_NE(login.find("\"tavrix\""), std::string::npos) << login;
    EXPECT_EQ(login.find("***"), std::string::npos) << login;
    const std::string bad = starts(Failed(one, "Falsch", T(one, 812)));
    EXPECT_NE(bad.find("nosuchtable"), std::string::npos) << status_.All();
    EXPECT_NE(bad.find("adding query"), std::string::npos) << bad;  // a command's step: the lookup's
    int call2 = -1;
    CallToWait(two, "200", 2, call2);
    EXPECT_EQ(two.IntValue("G"), 1);
    for (int i = 0; i < 12; ++i) EXPECT_FALSE(e.SqlLocks[static_cast<size_t>(i)] &&
                                              e.SqlLocks[static_cast<size_t>(i)]->holder().has_value()) << i;
    HangUp(one, call);
    HangUp(two, call2);
    NoSecretsIn(AllOutput());
}

TEST_F(SqlLockE2e, ACallClearedDuringAStatementLeavesNothingForTheNextCall) {
    const std::string t = "cleared_" + suffix_;
    sql::Client held = PgAdmin();
    ASSERT_TRUE(held.Ok()) << held.Error();
    Tables(held, t);
    Number(1, "100", "sql\\one.trx", {{"waittime", "0"}});
    Number(2, "300", "sql\\next.trx", {{"waittime", "0"}});
    Project("one.trx", {{"Sperre", {"action 0", Command("\"UPDATE " + t + " SET v = v + 1 WHERE id = 1\""),
                                    "resultvar U", "cmdid0 Shop"}}});
    Project("next.trx", {{"Nav", {"action 1", "cmdid1 Shop"}}});
    TTavrixService& e = Start();
    tLine& one = e.Lines[0];
    const int call = Offer("100", 1);
    ASSERT_GE(call, 0);
    ASSERT_TRUE(Pump([&] { return LineOneBlockedOnTheServer(held); })) << status_.All();
    ASSERT_TRUE(Sim().Hangup(call));
    ASSERT_TRUE(Pump([&] { return one.LineState() == lsDisconnected || one.ProjectState() == psIdle; }));
    EXPECT_EQ(PgSessions(*probe_), 1);  // the statement still runs
    ASSERT_EQ(held.Exec({"COMMIT"}), "");
    ASSERT_TRUE(Pump([&] { return one.ProjectState() == psIdle; })) << status_.All();
    EXPECT_TRUE(Pump([&] { return PgSessions(held) == 0; })) << PgSessions(held);
    // The next call on the line: no query of the last one is found.
    int call2 = -1;
    CallToWait(one, "300", 1, call2);
    EXPECT_TRUE(InOrder({Failed(one, "Nav", "[GetQuery (creating new)]: " + T(one, 1098))}));
    HangUp(one, call2);
}

// A statement over ODBC that outlasts the element's time-out is ended by the driver at that
// time-out, as a statement of the native drivers is: the element takes its error exit long
// before the statement would have ended.
TEST_F(SqlE2e, AnOdbcStatementEndsWithTheElementsTimeOut) {
    Number(1, "100", "sql\\slow.trx", {{"waittime", "0"}});
    Project("slow.trx", {{"Langsam", {"action 0", Command("\"SELECT pg_sleep(25)\""), "timeout 2", "cmdid0 Odbc"}}});
    TTavrixService& e = Start();
    tLine& line = e.Lines[0];
    const auto started = std::chrono::steady_clock::now();
    int call = -1;
    CallToWait(line, "100", 1, call);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20)) << status_.All();
    bool failed = false;
    for (const std::string& l : Lines()) failed |= l.rfind(Failed(line, "Langsam", T(line, 812)), 0) == 0;
    EXPECT_TRUE(failed) << status_.All();
    HangUp(line, call);
}

// A copy (the project's statement here; a hostile server's answer takes the same way) ends with
// the error exit and the connection closed: the line goes on, the next statement gets a new
// connection, and nothing spins.
TEST_F(SqlE2e, ACopyEndsWithTheErrorExitAndAClosedConnection) {
    Number(1, "100", "sql\\copy.trx", {{"waittime", "0"}});
    Project("copy.trx", {{"Kopie", {"action 0", Command("\"COPY (SELECT 1) TO STDOUT\""), "cmdid0 Shop"}},
                         {"Danach", {"action 0", Command("\"SELECT 7 AS x\""), "resultvar R", "cmdid0 Shop"}},
                         {"Erste", {"action 1", "cmdid1 Shop"}}});
    TTavrixService& e = Start();
    tLine& line = e.Lines[0];
    int call = -1;
    CallToWait(line, "100", 1, call);
    bool failed = false;
    for (const std::string& l : Lines())
        failed |= l.rfind(Failed(line, "Kopie", T(line, 812) + "Der Datenbankserver antwortet mit einer Kopie"), 0) == 0;
    EXPECT_TRUE(failed) << status_.All();
    EXPECT_EQ(line.IntValue("R"), 1);
    EXPECT_EQ(line.IntValue("x"), 7);
    EXPECT_EQ(Pool(line), (std::vector<std::string>{"QXSQL1 127.0.0.1," + std::to_string(Servers::Get().pg.Port()) +
                                                         ":shop 10 [USER NAME=tavrix] [PASSWORD=" + sql::kPgPassword + "]",
                                                     "queries 1"}));
    HangUp(line, call);
}

// A server that takes the connection and never answers: the connect ends with the element's
// time-out and its error exit, and meanwhile another line's statement of the same type runs.
TEST_F(SqlE2e, ASilentServerTimesOutWithoutHoldingUpTheOtherLines) {
    Number(1, "100", "sql\\silent.trx", {{"waittime", "0"}});
    Number(2, "200", "sql\\busy.trx", {{"waittime", "0"}});
    Project("silent.trx", {{"Still", {"action 0", Command("\"SELECT 1\""), "timeout 4", "cmdid0 Stumm"}},
                           {"StillMy", {"action 0", Command("\"SELECT 1\""), "timeout 2", "cmdid0 StummMy"}}});
    Project("busy.trx", {{"Frei", {"action 0", Command("\"SELECT 5 AS y\""), "resultvar F", "cmdid0 Shop"}}});
    TTavrixService& e = Start();
    tLine& one = e.Lines[0];
    tLine& two = e.Lines[1];
    ASSERT_GE(Offer("100", 1), 0);
    ASSERT_TRUE(Pump([&] { return Waiting(one, "Still"); })) << status_.All();
    const auto started = std::chrono::steady_clock::now();
    ASSERT_GE(Offer("200", 2), 0);
    ASSERT_TRUE(Pump([&] { return Waiting(two, "Warten"); })) << status_.All();
    EXPECT_TRUE(Waiting(one, "Still")) << "the other line waited for the silent server";
    EXPECT_EQ(two.IntValue("y"), 5);
    ASSERT_TRUE(Pump([&] { return Waiting(one, "Warten"); })) << status_.All();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
    const std::vector<std::string> lines = Lines(0);
    for (const char* name : {"Still", "StillMy"}) {
        bool failed = false;
        for (const std::string& l : lines) failed |= l.rfind(Failed(one, name, "[GetQuery (create connection: "), 0) == 0;
        EXPECT_TRUE(failed) << name << status_.All();
    }
}

// A PostgreSQL server that completes the login and then goes silent holds the connect inside
// QtSql's open(): the connect still ends within a bound of the element's time-out, with its error
// exit, while the caller is on the line.
TEST_F(SqlE2e, AServerSilentAfterTheLoginTimesOutInsideTheConnect) {
    SilentAfterLogin pg;
    ASSERT_NE(pg.Port(), 0);
    Number(1, "100", "sql\\mute.trx", {{"waittime", "0"}});
    std::string p = "voice_version='III/338'\r\nproject 'sql'\r\n\r\nelement 1 of start_type\r\n  name='Start'\r\n"
                    "  goto 2\r\n  dbparams='Mute (SQL)' 'tavrix' 'pw' '8' '127.0.0.1," + std::to_string(pg.Port()) +
                    ":shop'\r\nend\r\n\r\n" +
                    SqlBlock(2, "Stumm", {"action 0", Command("\"SELECT 1\""), "timeout 2", "cmdid0 Mute"}) +
                    "element 3 of dtmf_type\r\n  name='Warten'\r\n  stop_on_disconnect\r\n  speech='' 0\r\n"
                    "  end_time='999'\r\nend\r\n\r\nend_project\r\n\r\n";
    WriteProject("sql/mute.trx", p);
    TTavrixService& e = Start();
    tLine& line = e.Lines[0];
    int call = -1;
    CallToWait(line, "100", 1, call);
    EXPECT_EQ(pg.LoggedIn(), 1);
    bool failed = false;
    for (const std::string& l : Lines())
        failed |= l.rfind(Failed(line, "Stumm", "[GetQuery (create connection: Der Datenbankserver antwortet nicht innerhalb von " +
                                                 std::to_string(ConnectDeadlineSeconds(2)) + " s"), 0) == 0;
    EXPECT_TRUE(failed) << status_.All();
    HangUp(line, call);
}

// Over the PostgreSQL ODBC driver, whose time-outs only a server that answers would act on, a
// server silent after the login holds the driver for good: the element still takes its error
// exit at its own deadline while the caller is on the line, and the line's SQL thread is left
// behind, named in the running log.
TEST_F(SqlE2e, AnOdbcServerSilentAfterTheLoginIsGivenUpAtTheElementsDeadline) {
    SilentAfterLogin pg;
    ASSERT_NE(pg.Port(), 0);
    Number(1, "100", "sql\\mute.trx", {{"waittime", "0"}});
    const std::string source = "DRIVER=/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so;Servername=127.0.0.1;Port=" +
                               std::to_string(pg.Port()) + ";Database=shop";
    std::string p = "voice_version='III/338'\r\nproject 'sql'\r\n\r\nelement 1 of start_type\r\n  name='Start'\r\n"
                    "  goto 2\r\n  dbparams='Mute (SQL)' 'tavrix' 'pw' '1' '" + source + "'\r\nend\r\n\r\n" +
                    SqlBlock(2, "Stumm", {"action 0", Command("\"SELECT 1\""), "timeout 2", "cmdid0 Mute"}) +
                    "element 3 of dtmf_type\r\n  name='Warten'\r\n  stop_on_disconnect\r\n  speech='' 0\r\n"
                    "  end_time='999'\r\nend\r\n\r\nend_project\r\n\r\n";
    WriteProject("sql/mute.trx", p);
    TTavrixService& e = Start();
    tLine& line = e.Lines[0];
    const int call = Offer("100", 1);
    ASSERT_GE(call, 0);
    ASSERT_TRUE(Pump([&] { return pg.LoggedIn() == 1 && Waiting(line, "Stumm"); })) << status_.All();
    // The engine's seconds go by; the driver never returns.
    Tick(ConnectDeadlineSeconds(2) + 3);
    ASSERT_TRUE(Pump([&] { return Waiting(line, "Warten"); })) << status_.All();
    bool failed = false;
    for (const std::string& l : Lines())
        failed |= l.rfind(Failed(line, "Stumm", T(line, 812) + "Der Datenbankserver antwortet nicht innerhalb von " +
                                                    std::to_string(ConnectDeadlineSeconds(2)) + " s"), 0) == 0;
    EXPECT_TRUE(failed) << status_.All();
    bool named = false;
    for (const std::string& l : RunningLogLines()) named |= l.find("line 1: its SQL thread is left behind") != std::string::npos;
    EXPECT_TRUE(named);
    EXPECT_GE(SqlThreadsLeftBehind(), 1u);
    HangUp(line, call);
}

// Projects against two servers: "Mute", silent after the login and reached by the PostgreSQL
// ODBC driver (which then never returns, so each statement on it is given up at its deadline),
// and "Shop", the real PostgreSQL server.
class SqlBoundE2e : public SqlE2e {
protected:
    void SetUp() override {
        SqlE2e::SetUp();
        mute_ = std::make_unique<SilentAfterLogin>();
        ASSERT_NE(mute_->Port(), 0);
    }
    void TearDown() override {
        SqlE2e::TearDown();
        mute_.reset();
    }
    // Start, the SQL elements, then "Warten". Each element named "Stumm..." asks the silent
    // server with a time-out of 2 s.
    void BoundProject(const std::string& file, const std::vector<std::string>& mute, bool thenShop) {
        const std::string source = "DRIVER=/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so;Servername=127.0.0.1;Port=" +
                                   std::to_string(mute_->Port()) + ";Database=shop";
        const std::string pg = "127.0.0.1," + std::to_string(Servers::Get().pg.Port()) + ":shop";
        std::string p = "voice_version='III/338'\r\nproject 'sql'\r\n\r\nelement 1 of start_type\r\n  name='Start'\r\n"
                        "  goto 2\r\n  dbparams='Mute (SQL)' 'tavrix' 'pw' '1' " + Quoted(source) +
                        "\r\n  dbparams='Shop (SQL)' 'tavrix' " + Quoted(sql::kPgPassword) + " '8' " + Quoted(pg) +
                        "\r\nend\r\n\r\n";
        int n = 2;
        for (const std::string& name : mute)
            p += SqlBlock(n++, name, {"action 0", Command("\"SELECT 1\""), "timeout 2", "cmdid0 Mute"});
        if (thenShop)
            p += SqlBlock(n++, "Frei", {"action 0", Command("\"SELECT 5 AS y\""), "resultvar F", "cmdid0 Shop"});
        p += "element " + std::to_string(n) +
             " of dtmf_type\r\n  name='Warten'\r\n  stop_on_disconnect\r\n  speech='' 0\r\n  end_time='999'\r\nend\r\n\r\n"
             "end_project\r\n\r\n";
        WriteProject("sql/" + file, p);
    }
    // The key the threads left behind on the silent server are counted under.
    static std::string MuteServer(tLine& line) {
        std::vector<runtime::tDBParamEntry> params;
        for (int i = 0; line.Project && i < line.Project->DBParams.Count(); ++i) params.push_back(line.Project->DBParams[i]);
        return SqlServerOf(params, "Mute");
    }
    // The element waits in the silent server's driver; the engine's seconds go by to its deadline.
    void PastTheDeadline(const std::vector<tLine*>& lines, const std::string& element, int loggedIn) {
        ASSERT_TRUE(Pump([&] {
            if (mute_->LoggedIn() != loggedIn) return false;
            for (tLine* l : lines)
                if (!Waiting(*l, element)) return false;
            return true;
        })) << status_.All();
        Tick(ConnectDeadlineSeconds(2) + 3);
    }
    bool FailedWith(tLine& line, const std::string& name, const std::string& reason) {
        for (const std::string& l : Lines(line.LineIndex))
            if (l.rfind(Failed(line, name, reason), 0) == 0) return true;
        return false;
    }
    // The silent server lets go: every thread it held ends.
    void ReleaseMute(const std::string& server) {
        mute_.reset();
        ASSERT_TRUE(Pump([&] { return SqlThreadsLeftBehindOn(server) == 0; }));
    }
    std::unique_ptr<SilentAfterLogin> mute_;
};

// One server that does not answer uses only its own share of the bound on SQL threads left
// behind: past its four its work is refused at once, without a connection, while the other
// server's work on the same line still runs.
TEST_F(SqlBoundE2e, ASilentServerPastItsShareIsRefusedAndTheOtherServersWorkRuns) {
    BoundProject("vier.trx", {"Stumm1", "Stumm2", "Stumm3", "Stumm4", "Stumm5"}, true);
    Number(1, "100", "sql\\vier.trx", {{"waittime", "0"}});
    TTavrixService& e = Start();
    tLine& line = e.Lines[0];
    const size_t before = SqlThreadsLeftBehind();
    const int call = Offer("100", 1);
    ASSERT_GE(call, 0);
    ASSERT_TRUE(Pump([&] { return line.Project != nullptr; }));
    const std::string server = MuteServer(line);
    ASSERT_FALSE(server.empty());
    for (size_t i = 1; i <= kMaxSqlThreadsLeftBehindPerServer; ++i) {
        PastTheDeadline({&line}, "Stumm" + std::to_string(i), static_cast<int>(i));
        ASSERT_TRUE(Pump([&] { return SqlThreadsLeftBehindOn(server) == i; })) << status_.All();
    }
    ASSERT_TRUE(Pump([&] { return Waiting(line, "Warten"); })) << status_.All();
    EXPECT_EQ(mute_->LoggedIn(), 4) << "a fifth connection went to the silent server";
    EXPECT_EQ(SqlThreadsLeftBehindOn(server), kMaxSqlThreadsLeftBehindPerServer);
    EXPECT_GE(SqlThreadsLeftBehind(), kMaxSqlThreadsLeftBehindPerServer);
    EXPECT_LE(SqlThreadsLeftBehind(), before + kMaxSqlThreadsLeftBehindPerServer);
    EXPECT_TRUE(FailedWith(line, "Stumm4", T(line, 812) + "Der Datenbankserver antwortet nicht innerhalb von 6 s")) << status_.All();
    EXPECT_TRUE(FailedWith(line, "Stumm5", T(line, 812) + RefusedForServer(server))) << status_.All();
    EXPECT_EQ(line.IntValue("y"), 5) << status_.All();
    EXPECT_FALSE(FailedWith(line, "Frei", "")) << status_.All();
    HangUp(line, call);
    ReleaseMute(server);
}

// Two lines reach their statements' deadlines on the silent server in the same second with one
// place of its share left: one thread takes it, the other stays with its line (said in the
// running log), so the count never passes the bound. Both elements take their error exits; the
// line that kept its thread gets its next SQL work refused until that thread ends.
TEST_F(SqlBoundE2e, AnElementsDeadlineNeverLeavesAThreadPastTheBound) {
    BoundProject("drei.trx", {"Stumm1", "Stumm2", "Stumm3"}, false);
    BoundProject("eins.trx", {"Stumm"}, true);
    Number(1, "100", "sql\\drei.trx", {{"waittime", "0"}});
    Number(2, "200", "sql\\eins.trx", {{"waittime", "0"}});
    TTavrixService& e = Start();
    tLine& one = e.Lines[0];
    tLine& two = e.Lines[1];
    int call = Offer("100", 1);
    ASSERT_GE(call, 0);
    ASSERT_TRUE(Pump([&] { return one.Project != nullptr; }));
    const std::string server = MuteServer(one);
    for (int i = 1; i <= 3; ++i) PastTheDeadline({&one}, "Stumm" + std::to_string(i), i);
    ASSERT_TRUE(Pump([&] { return Waiting(one, "Warten"); })) << status_.All();
    ASSERT_EQ(SqlThreadsLeftBehindOn(server), 3u);
    HangUp(one, call);

    std::vector<int> calls;
    for (int ctrl : {1, 2}) {
        calls.push_back(Offer("200", ctrl));
        ASSERT_GE(calls.back(), 0);
    }
    PastTheDeadline({&one, &two}, "Stumm", 5);
    ASSERT_TRUE(Pump([&] { return Waiting(one, "Warten") && Waiting(two, "Warten"); })) << status_.All();
    EXPECT_EQ(SqlThreadsLeftBehindOn(server), kMaxSqlThreadsLeftBehindPerServer);
    for (tLine* l : {&one, &two})
        EXPECT_TRUE(FailedWith(*l, "Stumm", T(*l, 812) + "Der Datenbankserver antwortet nicht innerhalb von 6 s")) << status_.All();
    const auto log = RunningLogLines();
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [&](const std::string& l) {
                                return l.find(": Stumm: its SQL thread stays with the line, not left behind: " +
                                              RefusedForServer(server)) != std::string::npos;
                            }),
              1)
        << ::testing::PrintToString(log);
    // The line whose thread was left behind got a new one for the other server; the other line
    // still has its own, which waits on the silent server.
    const bool oneLeft = one.IntValue("y") == 5;
    tLine& left = oneLeft ? one : two;
    tLine& kept = oneLeft ? two : one;
    EXPECT_EQ(left.IntValue("y"), 5) << status_.All();
    EXPECT_TRUE(FailedWith(kept, "Frei", T(kept, 812) + RefusedForServer(server))) << status_.All();

    HangUp(one, calls[0]);
    HangUp(two, calls[1]);
    ReleaseMute(server);
    // Its thread ended, the kept line's SQL work runs again on it (the silent server gone, its
    // element fails at once).
    ASSERT_TRUE(Pump([&] { return !static_cast<tSqlLineSession&>(*kept.SqlSession).Busy(); }));
    calls[0] = Offer("200", kept.LineIndex + 1);
    ASSERT_GE(calls[0], 0);
    ASSERT_TRUE(Pump([&] { return Waiting(kept, "Warten"); })) << status_.All();
    EXPECT_EQ(kept.IntValue("y"), 5) << status_.All();
    EXPECT_EQ(SqlThreadsLeftBehindOn(server), 0u);
    HangUp(kept, calls[0]);
}

// A MySQL-protocol server that asks for a local file no statement named: nothing is sent, the
// element takes its error exit and the running log says so.
TEST_F(SqlE2e, AServerAskingForALocalFileGetsNothingAndIsLogged) {
    Number(1, "100", "sql\\feind.trx", {{"waittime", "0"}});
    Project("feind.trx", {{"Feind", {"action 0", Command("\"SELECT 1\""), "cmdid0 Feind"}}});
    TTavrixService& e = Start();
    tLine& line = e.Lines[0];
    int call = -1;
    CallToWait(line, "100", 1, call);
    EXPECT_GE(hostile_->Asked(), 1) << status_.All();
    EXPECT_EQ(hostile_->Received(), 0u);
    std::string log;
    for (const auto& l : RunningLogLines()) log += l + "\n";
    EXPECT_NE(log.find("sql: the database server asked for the local file \"" + data_ + "geheim.txt\": refused"),
              std::string::npos)
        << log << status_.All();
    bool failed = false;
    for (const std::string& l : Lines()) failed |= l.rfind(Failed(line, "Feind", ""), 0) == 0;
    EXPECT_TRUE(failed) << status_.All();
    HangUp(line, call);
}

}  // namespace
}  // namespace tavrix::service::test
