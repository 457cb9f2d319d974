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

}  // namespace tavrix::service
