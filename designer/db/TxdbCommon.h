#pragma once
// What the database tools share: where a database name (a folder or an alias) lives, a table
// object placed there, message boxes with the designer's captions, and the ".dbf" check.
#include <QtCore/QString>

#include <string>

#include "tavrix/desktopdb/DesktopDb.h"
#include "txbrowseCommon.h"

namespace tavrix::designer::db {

// The native folder of a database name: an alias's folder, else the name itself as a folder
// (without a trailing separator).
std::string DatabaseFolder(const std::string& database);
// The table object for a table of a database, not yet opened.
void Locate(desktopdb::tDbfTable& table, const std::string& database, const std::string& name);
// True when name ends in ".dbf" (case ignored).
bool IsDbfName(const std::string& name);
// A field value without the blanks around it.
std::string Trimmed(const std::string& s);
// The decimals a number's trimmed text needs, trailing zeros not counted; 0 for a text that is
// no plain decimal number.
size_t DecimalsNeeded(const std::string& number);
// Whether the folder of an alias can be read; error says why not.
bool ConnectAlias(const std::string& alias, std::string& error);

// A fault of the table layer in the user's words (the layer's German text, one
// per kind, with the fault's values); table stands for a table the fault does not name.
std::string DbErrorText(const desktopdb::DbError& e, const std::string& table = {});

// Message boxes with the captions of the browser environment.
void Warn(const tBrowserEnv& env, const std::string& text);
void Warn(const tBrowserEnv& env, const desktopdb::DbError& e, const std::string& table = {});
bool Ask(const tBrowserEnv& env, const std::string& text);
void ShowHelp(const tBrowserEnv& env, int context);

}  // namespace tavrix::designer::db
