// Refusing the servers' requests for local files (see the header).
#include "txElementsSqlLocalFiles.h"

#include <QtCore/QVariant>
#include <QtSql/QSqlDriver>

#include <errmsg.h>
#include <mysql.h>
#include <odbcinst.h>
#include <sql.h>
#include <sqlext.h>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "RunningLog.h"
#include "tavrix/platform/FileGate.h"
#include "txElementKit.h"

namespace tavrix::service {

namespace {

// The client library hands this on as the statement's error; ASCII, so no code page garbles it.
constexpr const char* kRefused = "der Dienst sendet dem Datenbankserver keine lokale Datei";

// The client library calls these instead of its own file reader. Debian 12's Qt (6.4) has no
// connect option for MYSQL_OPT_LOCAL_INFILE, so the refusal is installed on the open handle;
// it holds for a request the server makes on its own as well.
int RefuseInit(void** info, const char* file, void*) {
    *info = nullptr;
    runtime::RunningLog(fmt::format("sql: the database server asked for the local file \"{}\": refused", file ? file : ""));
    return 1;
}
int RefuseRead(void*, char*, unsigned int) { return -1; }
void RefuseEnd(void*) {}
int RefuseError(void*, char* text, unsigned int size) {
    std::snprintf(text, size, "%s", kRefused);
    return CR_UNKNOWN_ERROR;
}

std::string MySqlGuarded(QSqlDatabase& db) {
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    // Qt 6 names the handle's type as the compiler spells it.
    const bool isMysql = handle.isValid() && (qstrcmp(handle.typeName(), "MYSQL*") == 0 ||
                                              qstrcmp(handle.typeName(), "st_mysql*") == 0);
    MYSQL* mysql = isMysql ? *static_cast<MYSQL* const*>(handle.constData()) : nullptr;
    if (!mysql) return "dem MySQL-Client kann nicht verboten werden, lokale Dateien zu senden";
    mysql_set_local_infile_handler(mysql, RefuseInit, RefuseRead, RefuseEnd, RefuseError, nullptr);
    // Left to itself the library turns away a request no LOAD statement led to without a word;
    // this way every request reaches the refusal above, which says so in the running log.
    const unsigned int always = 1;
    if (mysql_options(mysql, MYSQL_OPT_LOCAL_INFILE, &always) != 0)
        return "der MySQL-Client kann nicht angewiesen werden, jede Anfrage nach einer lokalen Datei dem Dienst "
               "vorzulegen";
    return {};
}

// The server's product as the ODBC driver names it; "" when it cannot be asked.
std::string OdbcProduct(QSqlDatabase& db) {
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    if (!handle.isValid() || (qstrcmp(handle.typeName(), "SQLHANDLE") != 0 && qstrcmp(handle.typeName(), "void*") != 0))
        return {};
    SQLHDBC hdbc = *static_cast<const SQLHANDLE*>(handle.constData());
    SQLCHAR name[256] = {};
    SQLSMALLINT length = 0;
    if (!hdbc || !SQL_SUCCEEDED(SQLGetInfo(hdbc, SQL_DBMS_NAME, name, sizeof name, &length))) return {};
    return reinterpret_cast<const char*>(name);
}

// The MySQL and MariaDB ODBC drivers let the connection string (a project's text) switch
// local files on, and Debian 12's MariaDB driver cannot switch them off: those servers are
// reached through their own database type instead.
std::string OdbcGuarded(QSqlDatabase& db) {
    const std::string product = OdbcProduct(db);
    std::string lower = product;
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (lower.find("mysql") == std::string::npos && lower.find("mariadb") == std::string::npos) return {};
    runtime::RunningLog("sql: the ODBC connection to " + product +
                        " refused: MySQL and MariaDB are not reached through ODBC, whose client may send local "
                        "files: use the database type MySQL");
    return "MySQL und MariaDB werden nicht \xFC" "ber ODBC erreicht, dessen Client lokale Dateien senden kann: "
           "den Datenbanktyp MySQL verwenden";
}

// ---- ODBC, before the driver is loaded ----

// Why a connection is refused: English for the running log, German (CP1252) for the operator.
struct tWhy {
    std::string log, text;
    bool empty() const { return log.empty(); }
};

tWhy Prefixed(const std::string& log, const std::string& text, const tWhy& why) {
    return {log + why.log, text + why.text};
}

std::string Upper(std::string text) {
    for (char& ch : text) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return text;
}

std::string Trimmed(const std::string& text) {
    const size_t a = text.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return {};
    return text.substr(a, text.find_last_not_of(" \t\r\n") - a + 1);
}

// A key as the drivers compare it, and more loosely: case, blanks, '_' and '-' do not count.
std::string KeyOf(const std::string& key) {
    std::string out;
    for (char ch : Upper(key))
        if (std::isalnum(static_cast<unsigned char>(ch))) out += ch;
    return out;
}

std::string Unbraced(std::string value) {
    value = Trimmed(value);
    if (value.size() >= 2 && value.front() == '{' && value.back() == '}') value = value.substr(1, value.size() - 2);
    return value;
}

using tPairs = std::vector<std::pair<std::string, std::string>>;

// "KEY=value;..." split as a parser that knows braces would ({...} may hold ';'), or as one that
// does not. The drivers and the driver manager each parse for themselves, so both are judged.
tPairs PairsOf(const std::string& text, bool braces) {
    tPairs out;
    size_t at = 0;
    while (at <= text.size()) {
        size_t end = at;
        bool inBraces = false;
        while (end < text.size() && (inBraces || text[end] != ';')) {
            if (braces && text[end] == '{') inBraces = true;
            else if (braces && text[end] == '}') inBraces = false;
            ++end;
        }
        const std::string part = text.substr(at, end - at);
        const size_t eq = part.find('=');
        if (eq != std::string::npos) out.emplace_back(Trimmed(part.substr(0, eq)), Unbraced(part.substr(eq + 1)));
        else if (!Trimmed(part).empty()) out.emplace_back(Trimmed(part), std::string());
        at = end + 1;
    }
    return out;
}

// The string the QtSql ODBC driver hands to SQLDriverConnect for these settings.
std::string QtConnectionString(const std::string& database, const std::string& user, const std::string& password) {
    const std::string upper = Upper(database);
    std::string out;
    if (upper.find(".DSN") != std::string::npos) out = "FILEDSN=" + database;
    else if (upper.find("DRIVER=") != std::string::npos || upper.find("SERVER=") != std::string::npos) out = database;
    else out = "DSN=" + database;
    if (!user.empty()) out += ";UID=" + user;
    if (!password.empty()) out += ";PWD=" + password;
    return out;
}

// Why a key may not be given to an ODBC driver; "" when it may. INITSTMT (the MySQL and MariaDB
// drivers) and ConnSettings, abbreviated A6 (psqlODBC), run a statement inside the connect;
// FILEDSN reads and SAVEFILE writes a file the project names.
tWhy ForbiddenKey(const std::string& key) {
    const std::string k = KeyOf(key);
    const std::string q = "\"" + key + "\" ";
    if (k == "INITSTMT" || k == "INITSTATEMENT" || k == "CONNSETTINGS" || k == "A6")
        return {q + "has the driver run a statement when it connects",
                q + "l\xE4sst den Treiber beim Verbinden eine Anweisung ausf\xFChren"};
    if (k == "FILEDSN")
        return {q + "has the driver manager read a data source file the project names",
                q + "l\xE4sst den Treiber-Manager eine Datenquellendatei lesen, die das Projekt nennt"};
    if (k == "SAVEFILE")
        return {q + "has the driver manager write a file the project names",
                q + "l\xE4sst den Treiber-Manager eine Datei schreiben, die das Projekt nennt"};
    if (k == "ENABLELOCALINFILE" || k == "LOCALINFILE" || k == "LOADDATALOCALDIR")
        return {q + "lets the driver send local files", q + "l\xE4sst den Treiber lokale Dateien senden"};
    return {};
}

// One section of odbc.ini or odbcinst.ini as unixODBC reads it (user and system files).
tPairs ProfileSection(const std::string& section, const char* file) {
    // The ini reader keeps state of its own between calls; lines may judge at the same time.
    static std::mutex mu;
    std::lock_guard lock(mu);
    tPairs out;
    std::vector<char> keys(16384);
    const int n = SQLGetPrivateProfileString(section.c_str(), nullptr, "", keys.data(), static_cast<int>(keys.size()), file);
    if (n <= 0) return out;
    for (const char* k = keys.data(); k < keys.data() + n && *k; k += std::strlen(k) + 1) {
        std::vector<char> value(4096);
        SQLGetPrivateProfileString(section.c_str(), k, "", value.data(), static_cast<int>(value.size()), file);
        out.emplace_back(k, value.data());
    }
    return out;
}

std::string ValueOf(const tPairs& pairs, const char* key) {
    for (const auto& [k, v] : pairs)
        if (KeyOf(k) == KeyOf(key)) return v;
    return {};
}

// Where the dynamic loader may find a driver library named without a folder.
std::vector<std::string> LibraryFiles(const std::string& library) {
    if (library.find('/') != std::string::npos) return {library};
    std::vector<std::string> dirs;
    if (const char* env = std::getenv("LD_LIBRARY_PATH")) {
        const std::string list = env;
        for (size_t at = 0; at <= list.size();) {
            const size_t end = std::min(list.find(':', at), list.size());
            if (end > at) dirs.push_back(list.substr(at, end - at));
            at = end + 1;
        }
    }
    for (const char* d : {"/usr/lib/x86_64-linux-gnu/odbc", "/usr/lib/x86_64-linux-gnu", "/lib/x86_64-linux-gnu",
                          "/usr/local/lib", "/usr/lib", "/lib"})
        dirs.emplace_back(d);
    std::vector<std::string> out;
    for (const std::string& dir : dirs) {
        struct stat st {};
        const std::string path = dir + "/" + library;
        if (::stat(path.c_str(), &st) == 0) out.push_back(path);
    }
    return out;
}

bool NamesMySql(const std::string& text) {
    const std::string u = Upper(text);
    return u.find("MYSQL") != std::string::npos || u.find("MARIADB") != std::string::npos ||
           u.find("MAODBC") != std::string::npos || u.find("MYODBC") != std::string::npos;
}

constexpr const char* kUseMySql = " (the database type MySQL reaches those servers)";
constexpr const char* kUseMySqlText = " (der Datenbanktyp MySQL erreicht diese Server)";

// Why the driver named by a DRIVER= value or a data source's Driver entry may not be loaded.
// A driver holding a MySQL or MariaDB client may send local files whatever its options say, so it
// is judged by what its library holds, not only by the name it goes by.
tWhy DriverRefusal(const std::string& driver) {
    if (driver.empty()) return {"it names no driver", "nennt keinen Treiber"};
    const tPairs section = ProfileSection(driver, "odbcinst.ini");
    std::vector<std::string> libraries;
    for (const char* key : {"Driver64", "Driver"})
        if (std::string lib = ValueOf(section, key); !lib.empty()) libraries.push_back(lib);
    if (libraries.empty()) libraries.push_back(driver);
    if (NamesMySql(driver) || NamesMySql(ValueOf(section, "Description")))
        return {fmt::format("the driver \"{}\" is a MySQL or MariaDB driver, which may send local files{}", driver,
                            kUseMySql),
                fmt::format("der Treiber \"{}\" ist ein MySQL- oder MariaDB-Treiber, der lokale Dateien senden kann{}",
                            driver, kUseMySqlText)};
    for (const std::string& library : libraries) {
        const std::vector<std::string> files = LibraryFiles(library);
        if (files.empty())
            return {fmt::format("the driver library \"{}\" cannot be found to be judged", library),
                    fmt::format("die Treiberbibliothek \"{}\" ist zur Pr\xFC" "fung nicht zu finden", library)};
        for (const std::string& file : files) {
            std::string bytes;
            int err = 0;
            if (!platform::readWhole(file, bytes, err))
                return {fmt::format("the driver library \"{}\" cannot be read to be judged: {}", file,
                                    platform::fileErrorText(err, file)),
                        fmt::format("die Treiberbibliothek \"{}\" kann zur Pr\xFC" "fung nicht gelesen werden: {}", file,
                                    kit::FileReason(err, file, kit::tFileUse::Read))};
            if (NamesMySql(file) || NamesMySql(bytes))
                return {fmt::format("the driver library \"{}\" holds a MySQL or MariaDB client, which may send "
                                    "local files{}", file, kUseMySql),
                        fmt::format("die Treiberbibliothek \"{}\" enth\xE4lt einen MySQL- oder MariaDB-Client, der "
                                    "lokale Dateien senden kann{}", file, kUseMySqlText)};
        }
    }
    return {};
}

tWhy OdbcRefusal(const std::string& database, const std::string& user, const std::string& password) {
    const std::string connection = QtConnectionString(database, user, password);
    std::set<std::string> dsns, drivers;
    for (const bool braces : {true, false}) {
        for (const auto& [key, value] : PairsOf(connection, braces)) {
            if (tWhy why = ForbiddenKey(key); !why.empty())
                return Prefixed("the connection string: ", "die Verbindungszeichenfolge: ", why);
            if (KeyOf(key) == "DSN") dsns.insert(value);
            if (KeyOf(key) == "DRIVER") drivers.insert(value);
        }
    }
    if (dsns.empty() && drivers.empty()) dsns.insert("DEFAULT");  // what the driver manager falls back to
    for (const std::string& dsn : dsns) {
        if (dsn.empty() && !drivers.empty()) continue;
        const tPairs source = ProfileSection(dsn.empty() ? "DEFAULT" : dsn, "odbc.ini");
        if (source.empty())
            return {fmt::format("the data source \"{}\" is not defined", dsn),
                    fmt::format("die Datenquelle \"{}\" ist nicht eingerichtet", dsn)};
        const std::string log = fmt::format("the data source \"{}\": ", dsn);
        const std::string text = fmt::format("die Datenquelle \"{}\": ", dsn);
        for (const auto& [key, value] : source) {
            (void)value;
            if (tWhy why = ForbiddenKey(key); !why.empty()) return Prefixed(log, text, why);
        }
        if (tWhy why = DriverRefusal(ValueOf(source, "Driver")); !why.empty()) return Prefixed(log, text, why);
    }
    for (const std::string& driver : drivers)
        if (tWhy why = DriverRefusal(driver); !why.empty())
            return Prefixed("the connection string: ", "die Verbindungszeichenfolge: ", why);
    return {};
}

}  // namespace

std::string RefuseOdbcBeforeConnect(const std::string& databaseName, const std::string& user,
                                    const std::string& password) {
    tWhy why = OdbcRefusal(databaseName, user, password);
    if (why.empty()) return {};
    // The halves of a connection string parsed without braces could show a piece of the password.
    if (!password.empty())
        for (std::string* t : {&why.log, &why.text})
            for (size_t at; (at = t->find(password)) != std::string::npos;) t->replace(at, password.size(), "***");
    runtime::RunningLog("sql: the ODBC connection refused before connecting: " + why.log);
    return why.text;
}

void NoteRefusedLocalFile(const QSqlDatabase& db, const std::string& error) {
    // The client library's own words when the server asks for a file no statement named.
    if (db.driverName() == QStringLiteral("QMYSQL") && error.find("local infile forbidden") != std::string::npos)
        runtime::RunningLog("sql: the database server asked for a local file no statement named: refused");
}

std::string RefuseLocalFiles(QSqlDatabase& db) {
    if (db.driverName() == QStringLiteral("QMYSQL")) return MySqlGuarded(db);
    if (db.driverName() == QStringLiteral("QODBC")) return OdbcGuarded(db);
    return {};
}

}  // namespace tavrix::service
