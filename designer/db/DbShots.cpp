// The database tools on a sample table in a temporary folder, for people to look at
// (--screenshots DIR writes them; without it the element dialog is shown).
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>

#include <cstdio>

#include "MessageSink.h"
#include "QtGerman.h"
#include "Screenshots.h"
#include "TxMdiModel.h"
#include "Txdb.h"
#include "Txdbbrow.h"
#include "Txdbchg.h"
#include "Txdbcrea.h"
#include "Txindex.h"
#include "dblogin.h"
#include "txdevelo.h"

using namespace tavrix;
using namespace tavrix::designer;
using namespace tavrix::designer::db;

namespace {

// Creates the table with its four fields and two indexes, then opens it and adds four records. The
// numbers in the Set calls are field positions in the order of creation, from 0 for NAME to 3 for
// DATUM.
void SampleTable(const std::string& folder) {
    desktopdb::CreateTable(folder + "/Kunden.dbf",
                           {{"NAME", 'C', 30, 0}, {"ANZAHL", 'N', 20, 0}, {"PREIS", 'F', 12, 2}, {"DATUM", 'D', 8, 0}},
                           true, {{"NAME", "UPPER(NAME)", false, false}, {"ANZAHL", "ANZAHL", true, true}});
    desktopdb::tDbfTable t;
    t.Folder = folder;
    t.TableName = "Kunden.dbf";
    t.Open();
    const char* names[] = {"Zander", "Barsch", "Hecht", "Forelle"};
    // For i = 1 this writes "Barsch", 20, "4.50" and "02.12.2026". The fixed "0" before the day
    // works only while i + 1 has one digit.
    for (int i = 0; i < 4; ++i) {
        t.Insert();
        t.SetText(0, names[i]);
        t.SetInt(1, 10 * (i + 1));
        t.SetText(2, std::to_string(3 + i) + (i % 2 ? ".50" : ".75"));  // prices with their decimals
        t.SetText(3, "0" + std::to_string(i + 1) + ".12.2026");
        t.Post();
    }
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    gui::InstallGermanQtCatalogue(app);
    // Must outlive the windows: its destructor deletes the folder with the table in it.
    QTemporaryDir tmp;
    const std::string folder = tmp.path().toStdString();
    try {
        SampleTable(folder);
    } catch (const desktopdb::DbError& e) {
        // A failure is only reported, and the run goes on with whatever part of the table exists.
        std::fprintf(stderr, "%s\n", e.what());
    }
    TtxMain main;
    std::string error;
    if (!main.LoadMessages(TAVRIX_DESIGNER_MESSAGES, error)) std::fprintf(stderr, "%s\n", error.c_str());
    gui::ScriptedMessageSink sink;
    dialogs::DialogContext ctx{main, sink};
    tBrowserEnv env;
    env.settings = &main.Config;
    env.sink = &sink;
    // The trailing "/" is required, since file names are appended directly to this folder.
    env.dataFolder = tmp.path() + QLatin1Char('/');
    // Both folder classes point to the sample folder, so class 0 and class 1 lead to the same
    // table.
    const std::vector<std::string> folders = {folder + "/", folder + "/"};
    tIndexObject index{"NAME", 16, "UPPER(NAME)"};
    std::vector<std::string> fields = {"NAME", "ANZAHL", "PREIS", "DATUM"};

    // Each entry pairs a name with a function that builds its window when called. The functions
    // capture the locals above by reference, so they may run only while main is active.
    const std::vector<gui::ScreenshotWindow> windows = {
        {QStringLiteral("db"), [&] {
             // Two types are called TDBDlg: the one in db is the dialog, the one in designer the
             // data it loads. The qualification is needed because the using directives make both
             // visible.
             auto d = std::make_unique<db::TDBDlg>(ctx, env);
             designer::TDBDlg data;
             data.BezeichnerEdit = "Kunde suchen";
             data.DatabaseRef = {"Kunden.dbf", 0};
             data.DatabaseFolders = folders;
             data.NavigatorComboBox = 1;
             data.AktionComboBox = 5;
             data.IndexComboBox = "NAME";
             data.IntVarComboBox = "ANZAHL";
             d->load(data);
             return d;
         }},
        {QStringLiteral("dblogin"), [] {
             auto d = std::make_unique<TDBLoginForm>();
             d->DBNameLabel->setText(QStringLiteral("Kunden"));
             return d;
         }},
        {QStringLiteral("dbbrowser"), [&] {
             auto d = std::make_unique<tDBBrowserDlg>(env);
             d->FileRef = {"Kunden.dbf", 0};
             d->Folders = &folders;
             return d;
         }},
        {QStringLiteral("dbchange"), [&] {
             auto d = std::make_unique<TDBChangeDlg>(env);
             d->DatabaseName = folder + "/";
             d->TableName = "Kunden.dbf";
             return d;
         }},
        {QStringLiteral("dbcreate"), [&] {
             auto d = std::make_unique<TDBCreateDlg>(env);
             d->Folder = folder + "/";
             d->FileName = "Kunden.dbf";
             return d;
         }},
        {QStringLiteral("index"), [&] { return std::make_unique<TIndexDlg>(env, index, fields); }},
        {QStringLiteral("indexneu"), [] { return std::make_unique<tIndexNeuDlg>(); }},
    };
    const QString dir = gui::ScreenshotDir(app.arguments());
    // With a folder given, the whole list goes to the screenshot run and no event loop is started
    // here.
    if (!dir.isEmpty()) return gui::RunScreenshots(QStringLiteral("tavrix-designer-db"), dir, windows);
    // Without one only the first entry is shown, so "db" has to stay at the front. The pointer
    // keeps the window alive until the event loop ends.
    auto shown = windows[0].make();
    shown->show();
    return app.exec();
}
