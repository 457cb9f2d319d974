#pragma once
// The database clients inside the service never read a local file for the server: MySQL's and
// MariaDB's "LOAD DATA LOCAL INFILE" (asked for by a statement, or by a server at any time)
// would otherwise send any file the service can read, its secrets store included, to whatever
// server a project names.
#include <QtSql/QSqlDatabase>

#include <string>

namespace tavrix::service {

// Makes an open connection refuse every request for a local file (each refusal gets a
// running-log line naming the file). "" when done or when the driver has no such feature; else
// why the connection must not be used.
std::string RefuseLocalFiles(QSqlDatabase& db);

// After a failed open or statement: a request for a local file that the client library refused
// on its own (one no statement of ours asked for) gets its running-log line too.
void NoteRefusedLocalFile(const QSqlDatabase& db, const std::string& error);

// Judges an ODBC connection before its driver is loaded: what the driver manager will be given
// for this data source name (or connection string), login and password, the data sources it
// names (odbc.ini) and the drivers they lead to (odbcinst.ini). A driver that holds a MySQL or
// MariaDB client, or a key that has the driver run a statement at connect or read or write a
// file of the project's choosing, is refused with a running-log line. "" when the connection
// may be opened; else why not.
std::string RefuseOdbcBeforeConnect(const std::string& databaseName, const std::string& user,
                                    const std::string& password);

}  // namespace tavrix::service
