// Refusing the servers' requests for local files (see the header).
#include "txElementsSqlLocalFiles.h"

#include <QtSql/QSqlDriver>

#include <errmsg.h>
#include <mysql.h>
#include <sql.h>
#include <sqlext.h>

#include <cctype>
#include <cstdio>

#include <fmt/format.h>

#include "RunningLog.h"

namespace tavrix::service {

namespace {

constexpr const char* kRefused = "the service sends no local file to the database server";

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
    if (!mysql) return "the MySQL client cannot be told to keep local files";
    mysql_set_local_infile_handler(mysql, RefuseInit, RefuseRead, RefuseEnd, RefuseError, nullptr);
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
    const std::string why = "MySQL and MariaDB are not reached through ODBC, whose client may send local files: "
                            "use the database type MySQL";
    runtime::RunningLog("sql: the ODBC connection to " + product + " refused: " + why);
    return why;
}

}  // namespace

std::string RefuseLocalFiles(QSqlDatabase& db) {
    if (db.driverName() == QStringLiteral("QMYSQL")) return MySqlGuarded(db);
    if (db.driverName() == QStringLiteral("QODBC")) return OdbcGuarded(db);
    return {};
}

}  // namespace tavrix::service
