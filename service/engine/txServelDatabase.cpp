// The desktop-database session of the engine: one connection per database that the table
// elements of the loaded projects name.
#include "txServel.h"

#include "txElementsCall.h"

namespace tavrix::service {

namespace {

// The folder part of a stored file name, its trailing separator kept ("" when there is none).
std::string FolderOf(const std::string& name) {
    const auto cut = name.find_last_of("\\:/");
    return cut == std::string::npos ? std::string() : name.substr(0, cut + 1);
}

// The alias when there is one, else the table's own folder or the project's database folder.
std::string DatabaseNameOf(const tDatenbankElement& element, const tProjektObj& project) {
    if (!element.Alias.empty()) return element.Alias;
    const int32_t folder = element.TableFile.Folder;
    if (folder == 2) return FolderOf(element.TableFile.Name);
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
                if (auto* db = dynamic_cast<const tDatenbankElement*>(&e))
                    OpenProjectDatabase(*db, project);
            });
        }
    }
}

void TTavrixService::OpenProjectDatabase(const tDatenbankElement& element,
                                         const tProjektObj& project) {
    if (element.TableFile.Name.empty() || !DbSession) return;
    const std::string name = DatabaseNameOf(element, project);
    try {
        if (DbSession->FindDatabase(name)) return;
        std::unique_ptr<tDbConnection> c = DbSession->NewConnection();
        c->DatabaseName = name;
        c->KeepConnection = true;
        if (!element.Alias.empty()) {
            std::string user, password, connection;
            int32_t kind = 0;
            uint16_t port = 0, connectionKind = 0;
            project.DBParams.GetParams(element.Alias + " (ODBC)", user, password, kind, connection,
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
