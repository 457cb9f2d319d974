// Every help button, help menu item and F1 of the designer, the administration program and the
// tools program opens an existing page of its help file and warns nothing. The windows are the
// real ones, driven offscreen with QTest; the desktop's URL opener is replaced by one that only
// records. The pages come from the build's share folder beside the test, as for build/bin.
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QTabWidget>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ActionDlg.h"
#include "DTMFDlg.h"
#include "FileChooser.h"
#include "HelpLauncher.h"
#include "HttpDlg.h"
#include "KommentarDlg.h"
#include "MessageSink.h"
#include "SmallDlgs.h"
#include "Txcontex.h"
#include "Txctrls.h"
#include "Txdbbrow.h"
#include "Txdbchg.h"
#include "Txdbcrea.h"
#include "Txindex.h"
#include "Txprotan.h"
#include "Txstell.h"
#include "Txtools.h"
#include "Txzifbea.h"
#include "VermittelnDlg.h"
#include "asrparamdlg.h"
#include "rejectdlg.h"
#include "tavrix/platform/Registry.h"
#include "txBrowsers.h"
#include "txCapiInf.h"
#include "txGlobs.h"
#include "txKommEinrichten.h"
#include "txProjektDlg.h"
#include "txServerEinrichten.h"
#include "txServerForm.h"
#include "txdeveloForm.h"
#include "txdictbrowse.h"
#include "txprojekte.h"
#include "txprots.h"
#include "TextLists.h"

namespace {

using namespace tavrix;
namespace fs = std::filesystem;

// The world lives until the process ends (its windows outlive every case); its scratch folder
// goes when the tests are done.
fs::path& Scratch() {
    // Stays empty until the World constructor fills it. It is kept outside World so that the
    // teardown can ask for the folder without building the three programs.
    static fs::path scratch;
    return scratch;
}
// GoogleTest calls the TearDown of a global environment once, after the last test of the run, so
// the folder stays available to every case.
class RemoveScratch : public ::testing::Environment {
public:
    void TearDown() override {
        std::error_code ec;
        // The path is empty when no case built the World, for instance when a filter picks only
        // the page list test. The error_code overload keeps a failed removal from throwing after
        // the tests.
        if (!Scratch().empty()) fs::remove_all(Scratch(), ec);
    }
};
// Registers during static initialisation, before the tests run. GoogleTest takes ownership of the
// object, so it must not be deleted here. The pointer itself is not read again, hence
// maybe_unused.
[[maybe_unused]] ::testing::Environment* const removeScratch = ::testing::AddGlobalTestEnvironment(new RemoveScratch);

// The three programs once for the whole run, each wired as its main() wires it.
struct World {
    // The order of the steps matters: folders, environment variables, registry values and the
    // recording opener come first, so that they are in place when the forms are constructed. The
    // browsers, tools and dialog context follow their form because they take pointers and values
    // from it.
    World() {
        // The process id keeps runs at the same time apart: process 4711 works in
        // help_pages_test.4711 under the temporary folder.
        scratch = fs::temp_directory_path() / ("help_pages_test." + std::to_string(::getpid()));
        fs::create_directories(scratch / "data");
        fs::create_directories(scratch / "xdg");
        Scratch() = scratch;
        // Only the build's pages count: no installed copy of the desktop's data folders.
        ::setenv("XDG_DATA_HOME", (scratch / "xdg").c_str(), 1);
        ::setenv("XDG_DATA_DIRS", (scratch / "xdg").c_str(), 1);
        ::setenv("TAVRIX_REGISTRY", (scratch / "machine.db").c_str(), 1);
        ::setenv("TAVRIX_USER_REGISTRY", (scratch / "user.db").c_str(), 1);
        ::setenv("TAVRIX_SECRETS", (scratch / "secrets.db").c_str(), 1);
        ::setenv("TAVRIX_LOG", scratch.c_str(), 1);
        ::setenv("TAVRIX_DATA", (scratch / "data").c_str(), 1);
        // Comes after the variables above and before the first instance() call here, so the values
        // written next go through an instance obtained with the scratch paths already set.
        platform::Registry::reset();
        (void)platform::Registry::instance().setString(platform::RegRoot::LocalMachine,
                                                       "Software\\Morvane\\Tavrix\\Libraries", "zelo32.dll",
                                                       (scratch / "missing-zelo32.so").string());
        (void)platform::Registry::instance().setString(platform::RegRoot::LocalMachine, "SOFTWARE\\Morvane\\TavrixSDK",
                                                       "path", (scratch / "data").string() + "/");
        (void)platform::Registry::instance().setDword(platform::RegRoot::CurrentUser, "SOFTWARE\\Morvane\\TavrixSDK",
                                                      "tips", 0);
        // The designer also gets a recorder in its own settings below. The administration and
        // tools programs are given none there, so their pages are expected to reach the opened
        // list through this default.
        gui::SetDefaultHelpOpener(Recorder());
        // Stands in for the modal run of a dialog: it hands the dialog to the current hook and
        // reports it as cancelled, so no case waits for a user. The hook is looked up at each run,
        // so a case can change it long after the forms were wired. The captured this requires that
        // World stays where it was allocated.
        run = [this](QDialog& d) {
            if (onDialog) onDialog(d);
            return static_cast<int>(QDialog::Rejected);
        };

        // The designer (TavrixSDK.cpp).
        designer::tDesignerEnv e;
        e.sink = &sink;
        e.chooser = &chooser;
        e.run = run;
        e.urlOpener = Recorder();
        // The settings are moved into the form, so e must not be used after this line.
        designerForm = std::make_unique<designer::TtxMainForm>(std::move(e));
        // From here on the environment refers to things the form owns, such as its configuration
        // and help. The form therefore has to exist first and outlive the browsers.
        designerEnv.settings = &designerForm->Config();
        designerEnv.mapper = designerForm->Model.Paths;
        designerEnv.dataFolder = designer::NativeFolder(designerEnv, designerForm->Model.DataFolder);
        designerEnv.sink = &sink;
        designerEnv.chooser = &chooser;
        designerEnv.help = designerForm->Help();
        designerEnv.runner = run;
        designerBrowsers.Create(designerEnv);
        designerForm->SetBrowsers(&designerBrowsers);
        designerForm->InstallTools(designerEnv);
        // Both folders are passed with a trailing slash. Only data was created above; Demo is just
        // a name in the project's folder lists.
        project.BuildFolderLists((scratch / "data/Demo/").string(), (scratch / "data/").string());
        // Shared by the designer dialogs that the cases build directly, without going through an
        // element's Edit.
        context = std::make_unique<designer::dialogs::DialogContext>(designerForm->Model, sink);
        context->Help = designerForm->Help();
        context->Runner = run;

        // The administration program (TavrixServer.cpp), not connected.
        admin::tServerFormEnv a;
        a.sink = &sink;
        a.chooser = &chooser;
        a.autoConnect = false;
        a.shutdownLog.clear();
        a.run = run;
        adminForm = std::make_unique<admin::TServerForm>(std::move(a));
        // The path starting with a colon names a Qt resource built into the program, so the texts
        // do not depend on the scratch folder. The administration dialogs below are built with
        // this list.
        adminTexts = gui::RequireTextList(QStringLiteral(":/tavrix/admin/text/main.txt"));

        // The tools program (TavrixTools.cpp).
        tools::tToolsEnv t;
        t.sink = &sink;
        t.run = run;
        toolsForm = std::make_unique<tools::TToolsMain>(std::move(t));
        // World owns the launcher, while toolsEnv receives only a plain pointer to it. It has to
        // live as long as the tools browsers.
        toolsHelp = tools::MakeBrowserHelp(*toolsForm, sink);
        toolsEnv.settings = &toolsForm->Config;
        toolsEnv.dataFolder = toolsForm->DataFolder;
        toolsEnv.sink = &sink;
        toolsEnv.chooser = &chooser;
        toolsEnv.help = toolsHelp.get();
        toolsEnv.runner = run;
        // Uses the same browser class as the designer, with a second instance wired to the tools
        // program's settings and help, and with the tools window passed along.
        toolsBrowsers.Create(toolsEnv, toolsForm.get());
    }
    // Returning true reports the page as opened, so the calling code takes its success path
    // although no browser was started.
    gui::UrlOpener Recorder() {
        return [this](const QUrl& url) {
            opened.push_back(url);
            return true;
        };
    }

    fs::path scratch;
    // One sink serves all three programs and collects messages over the whole run. The test
    // therefore looks only at what was added during its own case.
    gui::ScriptedMessageSink sink;
    gui::ScriptedFileChooser chooser;
    // Addresses in the order they were requested. The test empties the list before each case,
    // because the World is shared.
    std::vector<QUrl> opened;
    // Set by a case just before it triggers something that runs a dialog and cleared afterwards.
    // Left in place, it would also press buttons in dialogs that later cases open.
    std::function<void(QDialog&)> onDialog;
    gui::DialogRunner run;

    std::unique_ptr<designer::TtxMainForm> designerForm;
    designer::tBrowserEnv designerEnv;
    designer::tDesignerBrowsers designerBrowsers;
    designer::tProjectModel project;
    // Receives the elements that the cases create. Nothing here empties it, so it grows over the
    // run and a case must not rely on its size or on positions in it.
    designer::tElementList elements;
    std::unique_ptr<designer::dialogs::DialogContext> context;

    std::unique_ptr<admin::TServerForm> adminForm;
    runtime::TAnyLanguage adminTexts;

    std::unique_ptr<tools::TToolsMain> toolsForm;
    std::unique_ptr<gui::HelpLauncher> toolsHelp;
    designer::tBrowserEnv toolsEnv;
    designer::tDesignerBrowsers toolsBrowsers;
};

// Built on the first call, so merely listing the cases starts neither Qt nor the programs. Code
// that creates a widget has to go through here first, because Qt needs the application object
// before any widget.
World& W() {
    // QApplication keeps referring to argc and argv after its constructor returns, so all three
    // must last as long as the application; locals would leave it with dangling references.
    static int argc = 1;
    static char name[] = "help_pages_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
    static World* world = new World;
    return *world;
}

// Clicks the dialog's help button, as the user does.
void ClickHelp(QWidget& w) {
    // The search covers nested children too, so buttons inside tabs and panels are found.
    for (QAbstractButton* b : w.findChildren<QAbstractButton*>()) {
        // Removing the ampersand makes "&Hilfe" and "Hilfe" compare equal. isVisibleTo asks
        // whether the button would show if the dialog did, so it works for a dialog that is not on
        // screen and still passes over buttons on a hidden tab page.
        if (QString(b->text()).remove(QLatin1Char('&')) != QStringLiteral("Hilfe") || !b->isVisibleTo(&w)) continue;
        QTest::mouseClick(b, Qt::LeftButton);
        // Stops at the first match: a second click would record a second page and fail the test,
        // which expects exactly one.
        return;
    }
    ADD_FAILURE() << "no help button in " << w.metaObject()->className();
}

// Opens the dialog an element's Edit creates, with the action item chosen, and presses its help.
void EditElement(int type, int action = -1) {
    World& w = W();
    // Has to be set before Edit, which runs the element's dialog through the World's runner and
    // returns only when the hook is done.
    w.onDialog = [action](QDialog& d) {
        if (action >= 0) {
            if (auto* c = d.findChild<QComboBox*>(QStringLiteral("AktionComboBox"))) c->setCurrentIndex(action);
        }
        ClickHelp(d);
    };
    designer::tFileElement* e = w.designerForm->Model.CreateElement(type, false, &w.elements, &w.project);
    ASSERT_NE(e, nullptr);
    // Passes a point one unit right of and below the element's own position: an element at 40, 20
    // is edited at 41, 21.
    e->Edit(e->XPos + 1, e->YPos + 1);
    w.onDialog = nullptr;
}

// For dialogs a case builds itself. It takes ownership, so the dialog is destroyed when the call
// ends, and the button is pressed without showing or running the dialog.
template <class D>
void Dialog(std::unique_ptr<D> d) {
    ClickHelp(*d);
}

// The item of the menu whose title is menu ("&?" is the help menu of both main windows).
QAction* MenuItem(QMainWindow& window, const QString& menu, const QString& text) {
    for (QAction* m : window.menuBar()->actions()) {
        // Titles and item texts are compared exactly, including ampersands and trailing dots, so a
        // changed mnemonic in a menu makes the lookup fail.
        if (m->text() != menu || !m->menu()) continue;
        for (QAction* a : m->menu()->actions())
            if (a->text() == text) return a;
    }
    ADD_FAILURE() << "no item " << text.toStdString() << " in " << menu.toStdString();
    // The failure is already recorded here. The empty action gives the caller something to
    // trigger, so the run goes on to the next case instead of crashing on a null pointer.
    static QAction none;
    return &none;
}

void PressF1(QMainWindow& window) {
    window.show();
    window.activateWindow();
    // A key shortcut reaches only the active window, so the key is sent once activation is
    // confirmed. On a timeout the function returns here, no page is recorded, and the case fails
    // on the page count as well.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(&window, Qt::Key_F1);
    // Takes the window off the screen again, so that the next F1 case can activate its own.
    window.hide();
}

struct Case {
    // Becomes the last part of the GoogleTest name, so it must be unique and consist of letters,
    // digits and underscores only.
    std::string name;
    std::string page;  // "<help file>/<page>"
    // Runs only when the case is executed. Whatever touches the World belongs in here, not in the
    // code that builds the list.
    std::function<void()> act;
};

designer::dialogs::DialogContext& Ctx() { return *W().context; }
admin::TServerForm& Admin() { return *W().adminForm; }
// The administration dialogs report a page number through a callback. This one passes it to the
// main form, which is looked up at the moment of the click.
std::function<void(int)> AdminHelp() {
    return [](int id) { Admin().ShowHelp(id); };
}

// Called both to instantiate the tests and by the page list test. It must not call W() outside the
// act functions, or reading the list would start all three programs.
std::vector<Case> Cases() {
    std::vector<Case> c;
    // Turns a page number into the path below the help folder: 2301 gives "TavrixSDK/2301.html".
    auto sdk = [](int id) { return "TavrixSDK/" + std::to_string(id) + ".html"; };
    auto server = [](int id) { return "TavrixServer/" + std::to_string(id) + ".html"; };
    // Designer: menus and F1.
    c.push_back({"designer_F1", "TavrixSDK/1000.html", [] { PressF1(*W().designerForm); }});
    c.push_back({"designer_Inhalt", "TavrixSDK/1000.html", [] {
                     MenuItem(*W().designerForm, QStringLiteral("&?"), QStringLiteral("&Inhalt"))->trigger();
                 }});
    c.push_back({"designer_Suchen", "TavrixSDK/index.html", [] {
                     MenuItem(*W().designerForm, QStringLiteral("&?"), QStringLiteral("&Suchen"))->trigger();
                 }});
    // Designer: every element dialog (type, help page), action dialogs on each of their pages' first.
    const std::pair<int, int> elements[] = {
        {4, 2301},  {1, 2302},  {31, 2302}, {2, 2303},  {3, 2304},  {7, 2305},  {5, 2306},  {10, 2307},
        {11, 2308}, {12, 2309}, {8, 2310},  {9, 2311},  {13, 2312}, {14, 2313}, {15, 2314}, {19, 2318},
        {22, 2322}, {23, 2323}, {25, 2324}, {26, 2325}, {21, 2326}, {20, 2327}, {28, 2328}, {29, 2329},
        {30, 3600}, {32, 3650}, {33, 3680}, {35, 3710}, {34, 3740}, {37, 3770}, {36, 3800}, {38, 3830},
        {39, 3860}, {40, 3890}, {41, 3920}, {42, 3950}, {43, 3980}, {47, 4100}, {45, 4130}, {46, 4160}};
    // The pair 4, 2301 becomes designer_element_4 and expects TavrixSDK/2301.html. Types may share
    // a page, as 1 and 31 do with 2302, but must not repeat, because they form the test name. The
    // type is captured by value since the function runs long after the loop.
    for (const auto& [type, id] : elements)
        c.push_back({"designer_element_" + std::to_string(type), sdk(id), [type = type] { EditElement(type); }});
    // Sub-dialogs the element dialogs open.
    c.push_back({"designer_comment", sdk(4070), [] {
                     Dialog(std::make_unique<designer::dialogs::TKommentarDlg>(Ctx()));
                 }});
    c.push_back({"designer_group", sdk(2315), [] { Dialog(std::make_unique<designer::dialogs::TGruppeDlg>(Ctx())); }});
    c.push_back({"designer_confirmations", sdk(4190), [] {
                     Dialog(std::make_unique<designer::dialogs::TBestaetigenDlg>(
                         Ctx(), W().designerForm->Config().Confirmations, W().project.WaveFolders));
                 }});
    // The same form has two help pages depending on its mode: 3681 for a transfer and 4170 for a
    // conference.
    for (const bool transfer : {true, false})
        c.push_back({transfer ? "designer_interconnect_transfer" : "designer_interconnect_conference",
                     sdk(transfer ? 3681 : 4170), [transfer] {
                         auto f = std::make_unique<designer::dialogs::TConfParamForm>(Ctx());
                         f->TransferMode = transfer;
                         // Called by hand because the form is not shown here, and after
                         // TransferMode is set so that it runs with the chosen mode.
                         f->FormShow();
                         ClickHelp(*f);
                     }});
    c.push_back({"designer_proxy", sdk(4040), [] { Dialog(std::make_unique<designer::dialogs::TProxyConfForm>(Ctx())); }});
    c.push_back({"designer_asrparam", sdk(4200), [] { Dialog(std::make_unique<designer::dialogs::TASRParamForm>(Ctx())); }});
    c.push_back({"designer_digit", sdk(2312), [] {
                     // Static, so that the entry outlives the dialog that edits it.
                     static designer::tReadCharEntry entry{'1', {"eins", 2}};
                     Dialog(std::make_unique<designer::dialogs::TZifferBearbeitenDlg>(Ctx(), entry, W().project.WaveFolders));
                 }});
    c.push_back({"designer_vocabularies", sdk(3513), [] { Dialog(std::make_unique<designer::dialogs::TWortschaetzeDlg>(Ctx())); }});
    c.push_back({"designer_vocabulary", sdk(3513), [] { Dialog(std::make_unique<designer::dialogs::TWortschatzDlg>(Ctx())); }});
    c.push_back({"designer_new_vocabulary", sdk(3513), [] { Dialog(std::make_unique<designer::dialogs::tCtxNeuDlg>(Ctx())); }});
    c.push_back({"designer_grammar", sdk(3513), [] {
                     Dialog(std::make_unique<designer::dialogs::tctximportDlg>(Ctx(), std::vector<std::string>{}));
                 }});
    c.push_back({"designer_number_type", sdk(4010), [] {
                     // The outgoing call's number button opens the number type through the window.
                     World& w = W();
                     // The hook runs twice, one call inside the other. For the element's dialog it
                     // presses SpeedButton2, which runs the number type dialog through the same
                     // runner; for that one the class name matches and help is pressed. The outer
                     // dialog's help is left alone, so only one page is recorded.
                     w.onDialog = [](QDialog& d) {
                         if (d.inherits("tavrix::gui::TNumTypeForm")) return ClickHelp(d);
                         if (auto* b = d.findChild<QAbstractButton*>(QStringLiteral("SpeedButton2"))) b->click();
                     };
                     designer::tFileElement* e = w.designerForm->Model.CreateElement(10, false, &w.elements, &w.project);
                     ASSERT_NE(e, nullptr);
                     e->Edit(e->XPos + 1, e->YPos + 1);
                     w.onDialog = nullptr;
                 }});
    // The designer's tools: browsers, table tools, settings, export.
    c.push_back({"designer_wave_browser", sdk(3501), [] { ClickHelp(*W().designerBrowsers.WaveFileBrowserDlg); }});
    c.push_back({"designer_fax_browser", sdk(3503), [] { ClickHelp(*W().designerBrowsers.FaxBrowserDlg); }});
    c.push_back({"designer_text_browser", sdk(3503), [] { ClickHelp(*W().designerBrowsers.TextBrowserDlg); }});
    c.push_back({"designer_globals_browser", sdk(3508), [] { ClickHelp(*W().designerBrowsers.GlobaleVarsBrowserDlg); }});
    c.push_back({"designer_globals_editor", sdk(3509), [] {
                     Dialog(std::make_unique<designer::TGlobaleVarsEditDlg>(W().designerEnv));
                 }});
    c.push_back({"designer_table_browser", sdk(3504), [] {
                     Dialog(std::make_unique<designer::db::tDBBrowserDlg>(W().designerEnv));
                 }});
    c.push_back({"designer_records", sdk(3505), [] { Dialog(std::make_unique<designer::db::TDBChangeDlg>(W().designerEnv)); }});
    c.push_back({"designer_table_definition", sdk(3506), [] {
                     Dialog(std::make_unique<designer::db::TDBCreateDlg>(W().designerEnv));
                 }});
    c.push_back({"designer_index", sdk(3507), [] {
                     // A local is enough here, because Dialog destroys the window before index
                     // goes out of scope.
                     designer::db::tIndexObject index{"NAME", 16, "NAME"};
                     Dialog(std::make_unique<designer::db::TIndexDlg>(W().designerEnv, index, std::vector<std::string>{"NAME"}));
                 }});
    c.push_back({"designer_settings", sdk(3512), [] {
                     W().onDialog = [](QDialog& d) { ClickHelp(d); };
                     // trigger() returns only after the menu's handler has run the dialog through
                     // the runner, so the hook can be cleared on the next line.
                     MenuItem(*W().designerForm, QString::fromUtf8("&Einstellungen"), QStringLiteral("&Allgemeine Einstellungen..."))->trigger();
                     W().onDialog = nullptr;
                 }});
    c.push_back({"designer_export", sdk(3511), [] {
                     W().onDialog = [](QDialog& d) { ClickHelp(d); };
                     MenuItem(*W().designerForm, QStringLiteral("&Projekt"), QStringLiteral("&Exportieren..."))->trigger();
                     W().onDialog = nullptr;
                 }});

    // Administration program: menus, F1 and every dialog with a help button.
    c.push_back({"admin_F1", "TavrixServer/inhalt.html", [] { PressF1(Admin()); }});
    c.push_back({"admin_Inhalt", "TavrixServer/inhalt.html", [] { MenuItem(Admin(), QStringLiteral("&?"), QStringLiteral("&Inhalt"))->trigger(); }});
    c.push_back({"admin_Schluesselwort", "TavrixServer/index.html", [] {
                     MenuItem(Admin(), QStringLiteral("&?"), QString::fromUtf8("&Suche über Schlüsselwort"))->trigger();
                 }});
    // The position in the array is the tab index: tab 2 expects page 1008.
    const int projectPages[] = {1002, 1007, 1008, 1009, 1010, 1011};
    for (int page = 0; page < 6; ++page)
        c.push_back({"admin_project_page_" + std::to_string(page), server(projectPages[page]), [page] {
                         auto d = std::make_unique<admin::TProjektDlg>(W().sink, W().adminTexts, AdminHelp());
                         // The tab is chosen before the click because the expected page depends on
                         // which one is current.
                         d->PageControl1->setCurrentIndex(page);
                         ClickHelp(*d);
                     }});
    // The number type dialog is opened from the administration program, but its page belongs to
    // the designer's help. That is why the case expects a TavrixSDK page and routes the callback
    // to ShowDesignerHelp.
    c.push_back({"admin_project_number_type", sdk(4010), [] {
                     admin::TProjektDlg d(W().sink, W().adminTexts, AdminHelp());
                     d.Run = W().run;
                     d.NumTypeHelp = [](int id) { Admin().ShowDesignerHelp(id); };
                     W().onDialog = [](QDialog& n) { ClickHelp(n); };
                     d.SpeedButton3->click();
                     W().onDialog = nullptr;
                 }});
    c.push_back({"admin_connection", server(1013), [] {
                     Dialog(std::make_unique<admin::TServerEinrichtenDlg>(W().chooser, &W().sink, QString()));
                 }});
    c.push_back({"admin_communication", server(1014), [] {
                     Dialog(std::make_unique<admin::TKommEinrichtenDlg>(W().sink, AdminHelp()));
                 }});
    c.push_back({"admin_controllers", server(1003), [] { Dialog(std::make_unique<admin::TCtrlForm>(AdminHelp())); }});
    c.push_back({"admin_system", server(1006), [] { Dialog(std::make_unique<admin::TCapiInfoDlg>(false, AdminHelp())); }});
    c.push_back({"admin_projects", server(1001), [] {
                     // Creating a gRPC channel does not connect yet, so an address without a
                     // service is enough to build the dialog. The client is static so that it
                     // outlives the dialog using it.
                     static admin::TServiceClient client(
                         grpc::CreateChannel("unix:/nonexistent", grpc::InsecureChannelCredentials()));
                     Dialog(std::make_unique<admin::TProjekteForm>(client, W().sink, W().adminTexts, AdminHelp()));
                 }});
    c.push_back({"admin_general", server(1004), [] {
                     Dialog(std::make_unique<admin::TAllgemeineEinstellungenForm>(W().sink, W().chooser, W().adminTexts,
                                                                                  AdminHelp(), W().run, nullptr));
                 }});
    c.push_back({"admin_reject", server(1012), [] {
                     Dialog(std::make_unique<admin::TRejectForm>(W().sink, W().adminTexts, AdminHelp()));
                 }});
    c.push_back({"admin_call_log", server(1005), [] {
                     Dialog(std::make_unique<admin::TProtStellForm>(W().sink, W().chooser, W().adminTexts, QString(),
                                                                   AdminHelp(), W().run));
                 }});
    c.push_back({"admin_call_log_viewer", server(1005), [] {
                     Dialog(std::make_unique<admin::TProtAnzeigenDlg>(QString(), W().sink, "Warnung", AdminHelp()));
                 }});

    // Tools program: the designer's browsers with the designer's pages.
    c.push_back({"tools_wave_browser", sdk(3501), [] { ClickHelp(*W().toolsBrowsers.WaveFileBrowserDlg); }});
    c.push_back({"tools_fax_browser", sdk(3503), [] { ClickHelp(*W().toolsBrowsers.FaxBrowserDlg); }});
    c.push_back({"tools_globals_browser", sdk(3508), [] { ClickHelp(*W().toolsBrowsers.GlobaleVarsBrowserDlg); }});
    c.push_back({"tools_globals_editor", sdk(3509), [] {
                     Dialog(std::make_unique<designer::TGlobaleVarsEditDlg>(W().toolsEnv));
                 }});
    c.push_back({"tools_table_browser", sdk(3504), [] { Dialog(std::make_unique<designer::db::tDBBrowserDlg>(W().toolsEnv)); }});
    c.push_back({"tools_records", sdk(3505), [] { Dialog(std::make_unique<designer::db::TDBChangeDlg>(W().toolsEnv)); }});
    c.push_back({"tools_table_definition", sdk(3506), [] { Dialog(std::make_unique<designer::db::TDBCreateDlg>(W().toolsEnv)); }});
    c.push_back({"tools_index", sdk(3507), [] {
                     designer::db::tIndexObject index{"NAME", 16, "NAME"};
                     Dialog(std::make_unique<designer::db::TIndexDlg>(W().toolsEnv, index, std::vector<std::string>{"NAME"}));
                 }});
    return c;
}

QString ShareFolder() {
    // Relative to the test program: /b/bin leads to /b/share/tavrix/help. cleanPath resolves the
    // dots in the text, so the result can be compared as a string. The application object must
    // exist, so W() has to be called before this.
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/tavrix/help"));
}

// Carries only the parameter. State shared between cases lives in the World, and each case has to
// leave that ready for the next.
class HelpPages : public ::testing::TestWithParam<Case> {};

TEST_P(HelpPages, OpensAnExistingPageAndWarnsNothing) {
    World& w = W();
    // Counted after the World is built, so messages from its construction or from earlier cases
    // are not held against this one. With two messages before the action and three after it, only
    // the one at index 2 is reported.
    const size_t warnings = w.sink.shown().size();
    w.opened.clear();
    GetParam().act();
    // Fatal, because the first entry is read below. It also catches an action that failed early,
    // since a fatal assertion inside act() leaves only that function.
    ASSERT_EQ(w.opened.size(), 1u) << "pages opened";
    const QString expected = ShareFolder() + QLatin1Char('/') + QString::fromStdString(GetParam().page);
    // toLocalFile gives an empty string for an address that is not a file, so a web address fails
    // here too.
    EXPECT_EQ(QDir::cleanPath(w.opened[0].toLocalFile()), expected);
    // The comparison above proves only that the right path was requested; this checks that the
    // build really put a page there.
    EXPECT_TRUE(QFileInfo(expected).isFile()) << expected.toStdString();
    for (size_t i = warnings; i < w.sink.shown().size(); ++i) ADD_FAILURE() << "warned: " << w.sink.shown()[i].text;
}

INSTANTIATE_TEST_SUITE_P(Programs, HelpPages, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& i) { return i.param.name; });

// The list the installation test checks is exactly what the programs open.
TEST(HelpPageList, NamesEveryPageTheProgramsOpen) {
    // Sets ignore order and repetition: page 2302, opened by two element types, counts once.
    std::set<std::string> opened;
    // Reads only the expected pages and runs no action, so this test needs no windows. Whether the
    // programs really open them is checked by the cases above.
    for (const Case& c : Cases()) opened.insert(c.page);
    std::set<std::string> listed;
    std::ifstream in(TAVRIX_HELP_PAGE_LIST);
    // Blank lines and lines starting with # are skipped; the rest must match a page exactly,
    // without stray spaces. If the file cannot be opened, the set stays empty and the comparison
    // fails.
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#') listed.insert(line);
    // Fails in both directions: for a page that is opened but not listed, and for one listed that
    // no case opens. A new case with a new page therefore needs a line in the list.
    EXPECT_EQ(listed, opened);
}

}  // namespace
