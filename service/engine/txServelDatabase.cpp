// The desktop-database session of the engine: one connection per database that the table
// elements of the loaded projects name.
#include "txServel.h"


namespace tavrix::service {

namespace {

// The folder part of a stored file name, its trailing separator kept ("" when there is none).
std::string FolderOf(const std::string& name) {
    const auto cut = name.find_last_of("\\:/");
    return cut == std::string::npos ? std::string() : name.substr(0, cut + 1);
}

// The alias when there is one, else the table's own folder or the project's database folder.
std::string DatabaseNameOf(const std::string& alias, const runtime::tFileRef& table,
                           const tProjektObj& project) {
    if (!alias.empty()) return alias;
    const int32_t folder = table.Folder;
    if (folder == 2) return FolderOf(table.Name);
    if (folder >= 0 && static_cast<size_t>(folder) < project.DbDirs.size())
        return project.DbDirs[static_cast<size_t>(folder)];
    return {};
}

}  // namespace

// The session a running call took stays with that call (it holds it); only new calls see the
// new one, so reloading never closes a table under a running call.
void TTavrixService::SetupDatabaseSession() {
    DbSession = options_.Databases->NewSession(++sessionGeneration_);
    if (!DbSession) return;
    for (const tRufnummerObj& entry : Numbers) {
        if (!entry.Projekte) continue;
        for (const tProjektObj& project : entry.Projekte->Projekte) {
            project.ForEachElement([&](const tElement& e) {
                std::string alias;
                runtime::tFileRef table;
                if (e.ProjectDatabase(alias, table)) OpenProjectDatabase(alias, table, project);
            });
        }
    }
}

void TTavrixService::OpenProjectDatabase(const std::string& alias, const runtime::tFileRef& table,
                                         const tProjektObj& project) {
    if (table.Name.empty() || !DbSession) return;
    const std::string name = DatabaseNameOf(alias, table, project);
    try {
        if (DbSession->FindDatabase(name)) return;
        std::unique_ptr<tDbConnection> c = DbSession->NewConnection();
        c->DatabaseName = name;
        c->KeepConnection = true;
        if (!alias.empty()) {
            std::string user, password, connection;
            int32_t kind = 0;
            uint16_t port = 0, connectionKind = 0;
            project.DBParams.GetParams(alias + " (ODBC)", user, password, kind, connection,
                                       port, connectionKind);
            if (!user.empty() || !password.empty()) {
                c->Params.push_back("USER NAME=" + user);
                c->Params.push_back("PASSWORD=" + password);
            }
        }
        c->LoginPrompt = false;
        tDbConnection& added = *c;
        DbSession->Databases.push_back(std::move(c));
        // A connection that fails stays unopened in the list until the next setup.
        added.Open();
    } catch (const tDbError& ex) {
        SystemMessage(Text(335) + ": " + ex.what());
    }
}

}  // namespace tavrix::service
