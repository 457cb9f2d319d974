/*
 * Gives each test a database folder, an alias store and a dialog environment of its own, all
 * inside one temporary directory. SetUp points the project, the registry and env there before it
 * installs the database dialog. A test then writes tables with MakeTable and aliases with
 * SetAlias, lets a dialog work on them, and looks at the outcome with Values, ReadAll, Files or
 * the messages in the sink. TearDown gives up the registry before the base fixture is taken down.
 */
#pragma once
// Shared fixture of the database tools' tests: the dialog fixture with the database dialog
// installed, a temporary folder holding the project's "db" and common "comdb" folders, a
// temporary machine store for aliases, a scripted folder chooser, and table helpers.
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QListWidget>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "DialogsTestSupport.h"
#include "FileChooser.h"
#include "Txdb.h"
#include "TxdbCommon.h"
#include "tavrix/desktopdb/DesktopDb.h"
#include "tavrix/platform/Registry.h"

namespace tavrix::designer::db::test {

namespace fs = std::filesystem;
using desktopdb::DbfFieldSpec;
using desktopdb::DbfTagSpec;

// Returns the same answer for each request until a test changes it; with none set, it chooses
// nothing.
class FolderChooser : public gui::FileChooser {
public:
    std::optional<QString> Choose(const gui::ChooserRequest& r) override {
        requests.push_back(r);
        return answer;
    }
    std::optional<QString> answer;
    std::vector<gui::ChooserRequest> requests;
};

inline QStringList Items(const QListWidget* l) {
    QStringList out;
    for (int i = 0; i < l->count(); ++i) out << l->item(i)->text();
    return out;
}
inline QStringList Items(const QComboBox* c) {
    QStringList out;
    for (int i = 0; i < c->count(); ++i) out << c->itemText(i);
    return out;
}

// A file that cannot be opened reads as an empty string, not as an error.
inline std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}
inline void WriteAll(const std::string& path, const std::string& data) {
    std::ofstream(path, std::ios::binary) << data;
}

class DbTest : public dialogs::test::DialogsTest {
protected:
    void SetUp() override {
        DialogsTest::SetUp();
        ASSERT_TRUE(tmp_.isValid());
        dir = tmp_.path().toStdString();
        // Both folders end in a slash so that a file name can be appended directly; dir does not.
        projectDb = dir + "/db/";
        commonDb = dir + "/comdb/";
        fs::create_directories(projectDb);
        fs::create_directories(commonDb);
        project.DatabaseFolders = {projectDb, commonDb};
        main.ActiveWindow = &project;
        ::setenv("TAVRIX_REGISTRY", (dir + "/machine.db").c_str(), 1);
        // The variable must be set first, so that the registry opened after the reset is the
        // test's own.
        platform::Registry::reset();
        env.settings = &main.Config;
        env.sink = &sink;
        env.chooser = &chooser;
        env.dataFolder = QString::fromStdString(dir + "/");
        // Looks up ctx.Runner at each call, so a runner set later still takes effect.
        env.runner = [this](QDialog& d) { return ctx.Runner(d); };
        InstallDatabaseDialog(provider, ctx, env);
    }
    void TearDown() override {
        ::unsetenv("TAVRIX_REGISTRY");
        platform::Registry::reset();
        DialogsTest::TearDown();
    }

    // A failed assert ends only this helper, not the test that called it.
    void SetAlias(const std::string& alias, const std::string& folder) {
        ASSERT_TRUE(platform::Registry::instance()
                        .setString(platform::RegRoot::LocalMachine, "Software\\Morvane\\TavrixServer\\Aliases", alias, folder)
                        .ok());
    }
    // A dBase IV table with the records given as texts per field.
    static void MakeTable(const std::string& path, const std::vector<DbfFieldSpec>& fields,
                          const std::vector<DbfTagSpec>& tags = {},
                          const std::vector<std::vector<std::string>>& records = {}) {
        desktopdb::CreateTable(path, fields, true, tags);
        if (records.empty()) return;
        desktopdb::tDbfTable t;
        t.Folder = fs::path(path).parent_path().string();
        t.TableName = fs::path(path).filename().string();
        t.Open();
        for (const auto& r : records) {
            t.Insert();
            // Fields beyond the end of a short record are left as Insert made them.
            for (size_t i = 0; i < r.size(); ++i) t.SetText(static_cast<int>(i), r[i]);
            t.Post();
        }
    }
    // The values of the live records, field by field, in natural order.
    static std::vector<std::string> Values(const std::string& folder, const std::string& table, int field = 0) {
        desktopdb::tDbfTable t;
        t.Folder = folder;
        t.TableName = table;
        t.Open();
        std::vector<std::string> out;
        for (t.First(); !t.Eof(); t.Next()) out.push_back(t.Text(field));
        return out;
    }
    std::vector<std::string> Files(const std::string& folder) const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
        // The directory is listed in no fixed order, so the names are sorted for comparison.
        std::sort(out.begin(), out.end());
        return out;
    }

    std::string dir, projectDb, commonDb;
    FolderChooser chooser;
    tBrowserEnv env;

private:
    QTemporaryDir tmp_;
};

}  // namespace tavrix::designer::db::test
