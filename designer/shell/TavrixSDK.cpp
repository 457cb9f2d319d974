// tavrix-designer: the flow-chart designer. One instance per user: a later start hands its
// project path to the first and ends.
#include <QtCore/QDir>
#include <QtCore/QStandardPaths>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMdiArea>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "Codec.h"
#include "FileChooser.h"
#include "MessageSink.h"
#include "PathHelpers.h"
#include "ProgramUsage.h"
#include "ProgramTitle.h"
#include "QtGerman.h"
#include "RunningLog.h"
#include "Screenshots.h"
#include "SingleInstance.h"
#include "TermAsClose.h"
#include "SplashForm.h"
#include "TxMdi.h"
#include "tavrix/platform/PathMap.h"
#include "txAllgSDK.h"
#include "txReg.h"
#include "txBrowsers.h"
#include "EditorLauncher.h"
#include "txbrowseCommon.h"
#include "txdeveloForm.h"

using namespace tavrix;
using namespace tavrix::designer;

namespace {

// The main window as a new user sees it with the demo project open, and the general settings.
std::vector<gui::ScreenshotWindow> Windows(gui::MessageSink& sink, gui::FileChooser& chooser) {
    // Static, because the windows keep a pointer to it through e.paths and are made only after
    // this function has returned.
    static platform::PathMapper mapper("/");
    mapper.setDriveRoot('D', TAVRIX_SCREENSHOT_DATA);
    auto env = [&] {
        tDesignerEnv e;
        e.sink = &sink;
        e.chooser = &chooser;
        e.run = [](QDialog&) { return 0; };  // no tips in the pictures
        e.paths = &mapper;
        return e;
    };
    // The maker holds its own copy of env for the same reason: it runs inside RunScreenshots, when
    // the locals of this function are gone. The sink and the chooser belong to main and are still
    // alive then.
    auto withDemo = [env](int width, int height) {
        return [env, width, height] {
            auto w = std::make_unique<TtxMainForm>(env());
            // The data folder is set before LoadProject, since the project is named relative to
            // it.
            w->Model.DataFolder = "D:\\";
            w->resize(width, height);
            w->LoadProject("Demo.trx", false);
            return std::unique_ptr<QWidget>(std::move(w));
        };
    };
    return {
        {QStringLiteral("main"), withDemo(1100, 760)},
        {QStringLiteral("main-1260"), withDemo(1260, 800)},  // the palette beside the other bands
        {QStringLiteral("main-group"),
         [env] {
             auto w = std::make_unique<TtxMainForm>(env());
             w->Model.DataFolder = "D:\\";
             w->resize(1100, 760);
             TMDIChild* project = w->LoadProject("Demo.trx", false);
             // A project that did not load leaves the plain main window as the picture. Otherwise
             // the windows are taken out of any maximised state first, so that the tiling shows
             // project and group side by side.
             if (project) {
                 w->OpenGroupWindow(0, 1);
                 for (TMDIChild* c : w->Children()) c->showNormal();
                 w->MDIArea->tileSubWindows();
             }
             return std::unique_ptr<QWidget>(std::move(w));
         }},
        {QStringLiteral("general-settings"),
         [&sink, &chooser] {
             // The dialog keeps a reference to the settings, not a copy, so they must outlive this
             // function.
             static tSDKKonfig settings;
             settings.Editor = "/usr/bin/mousepad";
             settings.PagoraPath = "pagora";
             tAllgSDKEnv e;
             e.sink = &sink;
             e.chooser = &chooser;
             e.controllerCount = 2;
             return std::unique_ptr<QWidget>(std::make_unique<TAllgemeineEinstellungDlg>(settings, std::move(e)));
         }},
    };
}

constexpr const char* kUsage =
    "Aufruf: tavrix-designer [PROJEKT.trx]\n"
    "Der Designer von Tavrix: zeichnet die Projekte (Anrufanwendungen), die der Dienst ausf\u00fchrt.\n"
    "PROJEKT.trx \u00f6ffnet dieses Projekt; ohne Angabe \u00f6ffnen sich die Projekte, die beim letzten\n"
    "Beenden offen waren. L\u00e4uft der Designer schon, \u00fcbernimmt er das Projekt, und dieser Start\n"
    "endet. Der Datenordner ist der Wert \"path\" unter HKLM\\SOFTWARE\\Morvane\\TavrixSDK.\n"
    "  --help         dieser Text\n"
    "Umgebung: TAVRIX_REGISTRY (Einstellungen der Maschine, Vorgabe /var/lib/tavrix/registry.db),\n"
    "TAVRIX_USER_REGISTRY (eigene Einstellungen, Vorgabe $XDG_CONFIG_HOME/tavrix/registry.db),\n"
    "TAVRIX_RUN (Ordner des Dienstes, der nach dem Speichern neu l\u00e4dt, Vorgabe /run/tavrix),\n"
    "XDG_RUNTIME_DIR (Ordner der \u00dcbergabe an einen laufenden Designer).\n";

}  // namespace

int main(int argc, char** argv) {
    // Answered before QApplication exists, so the help text also comes out where there is no
    // display to connect to.
    if (gui::AnswersHelp(argc, argv, kUsage)) return 0;
    QApplication app(argc, argv);
    // Set before the log folder is asked for below, because Qt builds AppLocalDataLocation from
    // the application name.
    QApplication::setApplicationName(QStringLiteral("tavrix-designer"));
    gui::SetProgramTitle(QStringLiteral("Tavrix III SDK"));
    gui::InstallGermanQtCatalogue(app);
    // The library binding's own log goes to the user's data folder, not the working folder.
    const QString logFolder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    // mkpath also succeeds when the folder is already there. If it cannot be made, the log folder
    // is left as it was and the start goes on.
    if (QDir().mkpath(logFolder)) runtime::SetLogFolder(logFolder.toStdString());
    gui::TermAsClose term;
    gui::QtMessageSink sink;
    gui::QtFileChooser chooser;
    const QStringList args = QApplication::arguments();
    const QString shots = gui::ScreenshotDir(args);
    // Leaves before the single-instance check, so pictures can be taken while a designer is
    // running and no project is handed over to it.
    if (!shots.isEmpty()) return gui::RunScreenshots(QStringLiteral("tavrix-designer"), shots, Windows(sink, chooser));

    // Qt took its own options out of argv; what is left is ours, as the bytes were given.
    const gui::OutsidePath outside = gui::PathFromOutside(argc > 1 ? argv[1] : "");
    // A path that cannot be taken is reported on stderr and in a message, but it does not end the
    // program.
    if (!outside.ok()) {
        std::fputs(("tavrix-designer: " + outside.error + QLatin1Char('\n')).toLocal8Bit().constData(), stderr);
        sink.Show(gui::FromQString(outside.error).bytes, "Tavrix III SDK", gui::MsgIcon::Warning, gui::MsgButtons::Ok);
    }
    const QString path = outside.native;
    gui::SingleInstance instance(QStringLiteral("tavrix-designer"));
    // A value is the exit code of a start that ends here; no value means that this process goes on
    // as the running designer.
    if (const auto ends = gui::StartsAsProgram(instance, path, sink, "Tavrix III SDK")) return *ends;

    const runtime::TRegExt machine(platform::RegRoot::LocalMachine, "SOFTWARE\\Morvane");
    std::string splashGraphic, aboutGraphic;
    machine.ReadStr("\\OEMDATA\\SDKFLASH", "graphics", splashGraphic, "");
    machine.ReadStr("\\OEMDATA\\SDKINFO", "graphics", aboutGraphic, "");
    auto* splash = new gui::TSplashForm;
    if (!splashGraphic.empty()) splash->LoadPicture(QString::fromStdString(splashGraphic));
    splash->show();
    // No event loop is running yet, so the splash is painted at once instead of waiting for a
    // paint event that would come too late.
    splash->repaint();

    tDesignerEnv env;
    env.sink = &sink;
    env.chooser = &chooser;
    env.splash = splash;
    env.aboutGraphic = aboutGraphic;
    if (!path.isEmpty()) env.arguments.push_back(path.toStdString());
    // The browsers are made once the window bound the telephony library and loaded the
    // settings; the window's hooks reach them from the start.
    tDesignerBrowsers browsers;
    // The hooks hold browsers by reference. It is declared before form and so destroyed after it,
    // which keeps the reference valid as long as the window can call them.
    env.recreateBrowserLine = [&browsers](int controller) { browsers.RecreateLine(controller); };
    env.globalVariablesFolder = [&browsers](const std::string& folder) { browsers.SetGlobalsFolder(folder); };
    // The tools menu opens the browsers with a cleared file reference on the window's folders.
    env.waveBrowser = [&browsers](const std::vector<std::string>& folders) {
        // The dialog may not exist, for example before browsers.Create has run; the command then
        // does nothing.
        if (!browsers.WaveFileBrowserDlg) return;
        TWaveFileBrowserDlg& b = *browsers.WaveFileBrowserDlg;
        b.FileRef = {};
        // The folder list belongs to the caller and is borrowed for the time of exec. Resetting
        // the pointer afterwards keeps the long-lived dialog from holding on to a list that may be
        // gone.
        b.Folders = &folders;
        b.exec();
        b.Folders = nullptr;
    };
    env.faxBrowser = [&browsers](const std::vector<std::string>& folders) {
        if (!browsers.FaxBrowserDlg) return;
        tFaxBrowserDlg& b = *browsers.FaxBrowserDlg;
        b.FileRef = {};
        b.Folders = &folders;
        b.FaxMode = true;
        // The mode buttons are shown for this opening only and taken away again after exec,
        // because the same dialog object is used again.
        b.ShowModeButtons(true);
        b.exec();
        b.ShowModeButtons(false);
        b.Folders = nullptr;
    };
    env.globalsBrowser = [&browsers] {
        if (!browsers.GlobaleVarsBrowserDlg) return;
        browsers.GlobaleVarsBrowserDlg->FileName.clear();
        browsers.GlobaleVarsBrowserDlg->exec();
    };
    TtxMainForm form(std::move(env));
    // The window got the splash through env.splash, so it may be deleted only after the
    // constructor has returned.
    delete splash;
    tBrowserEnv browserEnv;
    // From here on the browsers point into form, at its settings, its path mapper and its help, so
    // form must stay alive until Destroy below.
    browserEnv.settings = &form.Config();
    browserEnv.mapper = form.Model.Paths;
    // NativeFolder is given browserEnv itself, so the settings and the mapper are filled in before
    // this call.
    browserEnv.dataFolder = NativeFolder(browserEnv, form.Model.DataFolder);
    browserEnv.sink = &sink;
    browserEnv.chooser = &chooser;
    browserEnv.help = form.Help();
    browserEnv.launch = gui::EditorLauncher(gui::DesktopUrlOpener());
    browsers.Create(browserEnv);
    form.SetBrowsers(&browsers);
    form.InstallTools(browserEnv);
    // With form as the context object Qt drops the connection when the window goes, so the
    // captured reference is not used after that.
    QObject::connect(&instance, &gui::SingleInstance::activationRequested, &form,
                     [&form](const QString& p) { form.Activate(p); });
    term.CloseWith([&form] { form.close(); });
    if (!term.Requested()) form.FormShow();
    // A SIGTERM while the window was being set up: it closes before the loop.
    if (term.Requested()) form.close();
    // A window that is already closed would leave exec waiting for a last window to close that has
    // closed before; the loop is skipped and the result is 0.
    const int result = form.isVisible() ? QApplication::exec() : 0;
    // The window lets go of the browsers before they are destroyed, so nothing it does while it is
    // torn down reaches a deleted dialog.
    form.SetBrowsers(nullptr);
    browsers.Destroy();
    return result;
}
