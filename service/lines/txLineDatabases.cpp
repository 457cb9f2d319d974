// The line's part of the table element: the tables of one call.
#include "tavrix/desktopdb/DesktopDb.h"
#include "txElementKit.h"
#include "txElementsDatabase.h"
#include "txLine.h"
#include "txLinePreparation.h"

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

void tLine::ListTables(tCallWork& work) {
    bool ended = false;
    for (tProjektObj& project : Projects.Projekte) {
        project.ForEachElement([&](tElement& e) {
            auto* db = dynamic_cast<tDatenbankElement*>(&e);
            if (ended || !db || db->TableFile.Name.empty()) return;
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
            for (tCallWork::tTable& listed : work.Tables) {
                if (listed.Table->DatabaseName == database && listed.Table->TableName == table) {
                    listed.Elements.push_back(db);
                    return;
                }
            }
            tCallWork::tTable& t = work.Tables.emplace_back();
            t.Table = std::make_shared<desktopdb::tDbfTable>();
            t.Table->DatabaseName = database;
            t.Table->TableName = table;
            // Another program's lock fails the element at once, as a record it holds does: the
            // line does not wait on another program.
            t.Table->WaitForOthersLocks = false;
            t.Name = table;
            t.Elements.push_back(db);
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
                t.Table->Folder = WithoutSeparator(native);
            } catch (const desktopdb::DbError& ex) {
                // The tables before it are opened all the same; none after it.
                t.Error = ex;
                ended = true;
            }
        });
        if (ended) break;
    }
}

bool tLine::InitDatabases() {
    tCallWork work;
    ListTables(work);
    work.Run();
    return TakeTables(work);
}

bool tLine::TakeTables(tCallWork& work) {
    for (tCallWork::tTable& t : work.Tables) {
        if (t.Error) {
            tDatenbankElement* db = t.Elements.front();
            db->Table.reset();
            db->tElement::ErrorExit(DbRefusal(*t.Error, t.Name));
            // The call is refused: no error element of its project may start.
            PendingElement = nullptr;
            return false;
        }
        for (tDatenbankElement* db : t.Elements) db->Table = t.Table;
        DbTables.push_back(std::move(t.Table));
    }
    return true;
}

}  // namespace tavrix::service
