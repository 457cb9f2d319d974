// The forms other parts of the designer add, reached from the main window's commands once
// the program plugged them in: each opens through the window's dialog runner.
#include <QtWidgets/QComboBox>

#include "ShellHarness.h"
#include "Txdbbrow.h"
#include "txbrowseCommon.h"

namespace tavrix::designer::test {
namespace {

class Tools : public ShellFixture {
public:
    // Env is a local, but its settings, sink and chooser pointers refer to the window's config and
    // to fixture members, which outlive this call.
    TtxMainForm& StartWithTools() {
        TtxMainForm& f = Start();
        f.FormShow();
        tBrowserEnv env;
        env.settings = &f.Config();
        env.mapper = f.Model.Paths;
        env.dataFolder = QString::fromStdString(data);
        env.sink = &sink;
        env.chooser = &chooser;
        // This stub records nothing, so a form still run through it would leave dialogs empty and
        // fail the size checks in the tests.
        env.runner = [](QDialog&) { return int(QDialog::Rejected); };  // replaced by the window's
        f.InstallTools(env);
        return f;
    }
};

TEST_F(Tools, ToolsCommandsOpenTheirFormsThroughTheWindowsRunner) {
    TtxMainForm& f = StartWithTools();
    Project("A");
    f.show();
    ASSERT_NE(f.LoadProject("A\\A.trx", false), nullptr);
    struct Row {
        const char* command;
        std::function<void(TtxMainForm&)> click;
        std::string form;
    };
    const Row rows[] = {
        {"Datenbanken", [](TtxMainForm& w) { w.Daten1Click(); }, "tavrix::designer::db::tDBBrowserDlg"},
        {"Exportieren", [](TtxMainForm& w) { w.Exportieren1Click(); }, "tavrix::designer::TExportForm"},
        {"Wortschaetze", [](TtxMainForm& w) { w.Wortschtze1Click(); }, "tavrix::designer::dialogs::TWortschaetzeDlg"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.command);
        // Without the reset the second row would find two entries, with the first row's form still
        // at the front.
        dialogs.clear();
        r.click(f);
        // Fatal on purpose, since front() on an empty list is undefined.
        ASSERT_EQ(dialogs.size(), 1u);
        EXPECT_EQ(dialogs.front(), r.form);
    }
}

TEST_F(Tools, TheTableBrowserShowsTheActiveProjectsDatabaseFolder) {
    TtxMainForm& f = StartWithTools();
    Project("A");
    std::filesystem::create_directories(data + "A/db");
    f.show();
    ASSERT_NE(f.LoadProject("A\\A.trx", false), nullptr);
    QString shown;
    // The path is read while the form is being run; for another kind of form, shown stays empty
    // and the final check fails.
    runDialog = [&](QDialog& d) {
        auto* b = qobject_cast<db::tDBBrowserDlg*>(&d);
        if (!b) return int(QDialog::Rejected);
        b->show();
        shown = b->CurrentDatabase().c_str();
        return int(QDialog::Rejected);
    };
    f.Daten1Click();
    // Only the end is compared, so the test does not depend on where the data folder lies.
    EXPECT_TRUE(shown.endsWith("A/db/")) << shown.toStdString();
}

TEST_F(Tools, TheDatabaseElementGetsItsDialog) {
    TtxMainForm& f = StartWithTools();
    // The element's data, not the form of the same name in the db namespace expected below; it
    // also hides the fixture's data path.
    designer::TDBDlg data;
    dialogs.clear();
    EXPECT_EQ(f.ElementDialogs().Provider().Execute(data), tDialogResult::Cancel);
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs.front(), "tavrix::designer::db::TDBDlg");
}

}  // namespace
}  // namespace tavrix::designer::test
