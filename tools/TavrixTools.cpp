// tavrix-tools: the designer's browsers on one project, without the designer. One instance per
// user: a later start raises the first and ends.
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>

#include "FileChooser.h"
#include "HelpLauncher.h"
#include "MessageSink.h"
#include "ProgramUsage.h"
#include "ProgramTitle.h"
#include "QtGerman.h"
#include "Screenshots.h"
#include "SingleInstance.h"
#include "TermAsClose.h"
#include "Txdbbrow.h"
#include "Txtools.h"
#include "oisdn32.h"
#include "txBrowsers.h"
#include "EditorLauncher.h"

using namespace tavrix;
using namespace tavrix::tools;

namespace {

// The window as a new user sees it, without the open dialog and the library.
std::vector<gui::ScreenshotWindow> Windows(gui::MessageSink& sink) {
    // The list holds one entry, a name with a function that builds the window when called. The
    // function keeps a reference to the sink, so the sink must outlive the list.
    return {{QStringLiteral("main"), [&sink] {
                 tToolsEnv e;
                 e.sink = &sink;
                 auto w = std::make_unique<TToolsMain>(std::move(e));
                 w->Debug1Image->show();
                 return std::unique_ptr<QWidget>(std::move(w));
             }}};
}

constexpr const char* kUsage =
    "Aufruf: tavrix-tools\n"
    "Die Werkzeuge von Tavrix: die Ansagen-, Tabellen-, Fax- und Variablen-Browser des Designers\n"
    "auf einem Projekt des Datenordners, ohne den Designer. L\u00e4uft das Programm schon, kommt es\n"
    "nach vorn, und dieser Start endet. Der Datenordner ist der Wert \"path\" unter\n"
    "HKLM\\SOFTWARE\\Morvane\\TavrixSDK.\n"
    "  --help         dieser Text\n"
    "Umgebung: TAVRIX_REGISTRY (Einstellungen der Maschine, Vorgabe /var/lib/tavrix/registry.db),\n"
    "TAVRIX_USER_REGISTRY (eigene Einstellungen, Vorgabe $XDG_CONFIG_HOME/tavrix/registry.db),\n"
    "XDG_RUNTIME_DIR (Ordner der \u00dcbergabe an ein laufendes Programm).\n";

}  // namespace

int main(int argc, char** argv) {
    // Answered before QApplication exists, so the help text needs no display connection.
    if (gui::AnswersHelp(argc, argv, kUsage)) return 0;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tavrix-tools"));
    gui::SetProgramTitle(QStringLiteral("Tavrix Tools"));
    gui::InstallGermanQtCatalogue(app);
    gui::QtMessageSink sink;
    gui::QtFileChooser chooser;
    const QString shots = gui::ScreenshotDir(QApplication::arguments());
    // Returns before the SingleInstance is made, so a screenshot run neither raises a running
    // program nor ends because of one.
    if (!shots.isEmpty()) return gui::RunScreenshots(QStringLiteral("tavrix-tools"), shots, Windows(sink));

    gui::TermAsClose term;
    gui::SingleInstance instance(QStringLiteral("tavrix-tools"));
    // A value here is the exit code of a start that is to end; empty means this process carries
    // on. No browser or main window has been built yet.
    if (const auto ends = gui::StartsAsProgram(instance, QString(), sink, "Tavrix Tools")) return *ends;

    designer::tDesignerBrowsers browsers;
    tToolsEnv env;
    env.sink = &sink;
    env.bind = [](const std::string& file, int32_t mask, int32_t& status) {
        return runtime::BindTelephonyLibrary(file, mask, status);
    };
    env.unbind = [] { runtime::UnbindTelephonyLibrary(); };
    env.launcher = gui::EditorLauncher(gui::DesktopUrlOpener());
    // The callbacks hold a reference to browsers and look up the dialog only when called, so they
    // can be set here although Create runs further down. exec() blocks until the dialog closes;
    // the caller's folder list must live that long.
    env.showWaves = [&browsers](const runtime::tFileRef& ref, const FolderList* folders) {
        auto& b = *browsers.WaveFileBrowserDlg;
        b.FileRef = ref;
        b.Folders = folders;
        b.exec();
    };
    env.showFaxes = [&browsers](const runtime::tFileRef& ref, const FolderList* folders, bool faxMode, bool modes) {
        auto& b = *browsers.FaxBrowserDlg;
        b.FileRef = ref;
        b.Folders = folders;
        b.FaxMode = faxMode;
        b.ShowModeButtons(modes);
        b.exec();
    };
    env.showGlobals = [&browsers](const std::string& name) {
        browsers.GlobaleVarsBrowserDlg->FileName = name;
        browsers.GlobaleVarsBrowserDlg->exec();
    };
    env.globalsFolder = [&browsers](const QString& folder) { browsers.SetGlobalsFolder(folder.toStdString()); };
    // The table browser works on the browsers' environment, which is made with the window.
    designer::tBrowserEnv browserEnv;
    // Captured by reference because browserEnv is still empty here: its fields are filled once the
    // form exists, and a copy taken now would stay empty. The file reference is ignored.
    env.showDatabases = [&browserEnv](const runtime::tFileRef&, const FolderList* folders) {
        designer::db::ShowDatabaseBrowser(browserEnv, folders);
    };

    // env is moved into the form and must not be used below.
    TToolsMain form(std::move(env));
    const std::unique_ptr<gui::HelpLauncher> help = MakeBrowserHelp(form, sink);
    // Points into the form, so browserEnv can be filled only after the form is built, and must be
    // filled before Create receives it.
    browserEnv.settings = &form.Config;
    browserEnv.dataFolder = form.DataFolder;
    browserEnv.sink = &sink;
    browserEnv.chooser = &chooser;
    browserEnv.help = help.get();
    browserEnv.launch = gui::EditorLauncher(gui::DesktopUrlOpener());
    browserEnv.captions = {form.T(TToolsMain::kWarning), form.T(TToolsMain::kAttention),
                           form.T(TToolsMain::kInformation)};
    browsers.Create(browserEnv, &form);
    // With the form as context object, the connection ends when the form is destroyed.
    // showNormal() also brings back a minimised window, which raise() alone would not.
    QObject::connect(&instance, &gui::SingleInstance::activationRequested, &form, [&form](const QString&) {
        form.showNormal();
        form.raise();
        form.activateWindow();
    });
    term.CloseWith([&form] { form.close(); });
    // A termination request that came during start-up leaves the window unshown, and the project
    // question is never asked.
    if (!term.Requested()) {
        form.show();
        form.FormShow();  // asks for the project to open
    }
    // The form is hidden when it was never shown or was closed during FormShow. Entering the event
    // loop then would wait for a window close that has already passed, so the result is 0.
    const int result = form.isVisible() ? QApplication::exec() : 0;
    // Runs while the form, the help launcher and browserEnv still exist; as locals they go only
    // after the return.
    browsers.Destroy();
    return result;
}
