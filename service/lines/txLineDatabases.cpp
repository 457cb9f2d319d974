// The line's part of the table element: the tables of one call.
#include "tavrix/desktopdb/DesktopDb.h"
#include "tavrix/platform/BlockingExceptions.h"
#include "txElementKit.h"
#include "txElementsDatabase.h"
#include "txLine.h"

namespace tavrix::service {

namespace {

// The stored path split at its last separator: folder (without it) and name.
void SplitPath(const std::string& path, std::string& folder, std::string& name) {
    const auto cut = path.find_last_of("\\/:");
    folder = cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
    name = cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string WithoutSeparator(std::string native) {
    while (native.size() > 1 && native.back() == '/') native.pop_back();
    return native;
}

}  // namespace

bool tLine::InitDatabases() {
    bool ok = true;
    for (tProjektObj& project : Projects.Projekte) {
        project.ForEachElement([&](tElement& e) {
            auto* db = dynamic_cast<tDatenbankElement*>(&e);
            if (!ok || !db || db->TableFile.Name.empty()) return;
            std::string database, table;
            if (!db->Alias.empty()) {
                database = db->Alias;
                table = db->TableFile.Name;
            } else if (db->TableFile.Folder == 2) {
                SplitPath(db->TableFile.Name, database, table);
            } else {
                const auto folder = static_cast<size_t>(db->TableFile.Folder);
                if (db->TableFile.Folder >= 0 && folder < project.DbDirs.size())
                    database = project.DbDirs[folder];
                table = db->TableFile.Name;
            }
            for (const auto& t : DbTables) {
                if (t->DatabaseName == database && t->TableName == table) {
                    db->Table = t.get();
                    return;
                }
            }
            auto t = std::make_shared<desktopdb::tDbfTable>();
            t->DatabaseName = database;
            t->TableName = table;
            try {
                std::string stored = database;
                if (!db->Alias.empty()) {
                    stored = AliasFolder(db->Alias);
                    if (stored.empty())
                        throw desktopdb::DbError("Der Alias " + db->Alias + " nennt keinen Ordner");
                }
                const std::string native = kit::NativePath(stored);
                if (native.empty())
                    throw desktopdb::DbError("Der Ordner " + stored + " ist nicht erreichbar");
                t->Folder = WithoutSeparator(native);
                const platform::ScopedAllowBlocking allowed(platform::kCallTables);
                t->Open();
            } catch (const desktopdb::DbError& ex) {
                db->Table = nullptr;
                db->tElement::ErrorExit(DbRefusal(ex, table));
                // The call is refused: no error element of its project may start.
                PendingElement = nullptr;
                ok = false;
                return;
            }
            db->Table = t.get();
            DbTables.push_back(std::move(t));
        });
        if (!ok) break;
    }
    return ok;
}

}  // namespace tavrix::service
