/*
 * Turns a database name, which may be a path or an alias, into a folder and places table objects
 * there, and supplies the text checks and message boxes used by the dialogs. The functions keep no
 * state: captions, message sink and help come from the environment passed in. Locate() has to run
 * before a table is opened, since it sets the folder and name that are used then.
 */
#include "TxdbCommon.h"

#include <unistd.h>

#include <sys/stat.h>

#include <cstring>
#include <utility>

#include "Codec.h"
#include "HelpLauncher.h"
#include "MessageSink.h"
#include "SystemErrors.h"
#include "TextLists.h"

namespace tavrix::designer::db {

std::string DatabaseFolder(const std::string& database) {
    // A name containing a slash is a path and is not looked up as an alias; another name stands
    // for itself when no alias folder is found.
    std::string folder = database.find('/') == std::string::npos ? desktopdb::AliasFolder(database) : std::string();
    if (folder.empty()) folder = database;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    // The loop stops at one character: "/data/db/" becomes "/data/db", but "/" stays the root.
    return folder;
}

void Locate(desktopdb::tDbfTable& table, const std::string& database, const std::string& name) {
    table.DatabaseName = database;
    table.Folder = DatabaseFolder(database);
    table.TableName = name;
}

bool IsDbfName(const std::string& name) {
    if (name.size() < 4) return false;
    std::string ext = name.substr(name.size() - 4);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".dbf";
}

std::string Trimmed(const std::string& s) {
    const size_t b = s.find_first_not_of(' ');
    // Blanks alone give an empty text. Tabs are not blanks here.
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

size_t DecimalsNeeded(const std::string& number) {
    const size_t dot = number.find('.');
    if (dot == std::string::npos || number.find_first_not_of("0123456789", dot + 1) != std::string::npos) return 0;
    const size_t last = number.find_last_not_of('0');
    // In "1.250" the last digit other than 0 is at 3 and the point at 1, so 2 decimals are needed.
    // In "3.00" the search stops at the point itself, giving 0.
    return last > dot ? last - dot : 0;
}

bool ConnectAlias(const std::string& alias, std::string& error) {
    const std::string folder = desktopdb::AliasFolder(alias);
    if (folder.empty()) {
        error = "Der Alias nennt keinen Ordner.";
        return false;
    }
    struct stat st {};
    // A folder needs read permission to be listed and execute permission to reach the files in it.
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || ::access(folder.c_str(), R_OK | X_OK) != 0) {
        error = "Der Ordner " + folder + " kann nicht gelesen werden.";
        return false;
    }
    return true;
}

void Warn(const tBrowserEnv& env, const std::string& text) {
    env.sink->Show(text, env.captions.warning, gui::MsgIcon::Warning);
}

std::string DbErrorText(const desktopdb::DbError& e, const std::string& table) {
    const desktopdb::DbFault& f = e.Fault();
    // Values are the names as the user typed or the files hold them; the reason is German.
    const std::string reason = f.SysError != 0 ? gui::GermanSystemError(f.SysError) : "Ein-/Ausgabefehler";
    return desktopdb::GermanDbText(e, table, reason, gui::FromQString(gui::PathToQString(f.File)).bytes);
}

void Warn(const tBrowserEnv& env, const desktopdb::DbError& e, const std::string& table) {
    Warn(env, DbErrorText(e, table));
}

bool Ask(const tBrowserEnv& env, const std::string& text) {
    return env.sink->Show(text, env.captions.attention, gui::MsgIcon::Question, gui::MsgButtons::YesNo) ==
           gui::MsgResult::Yes;
}

void ShowHelp(const tBrowserEnv& env, int context) {
    if (env.help) env.help->ShowContext(context);
}

}  // namespace tavrix::designer::db
