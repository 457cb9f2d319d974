/*
 * Runs a small window that opens a project and hands folder lists derived from it to the browsers
 * supplied in tToolsEnv. The constructor loads the settings before it binds the library, because
 * the trace file name and mask passed to the bind hook come from DataFolder and Config.
 * Oeffnen1Click fills the three folder lists and enables the Tools menu, whose handlers pass them
 * on. F5 switches the trace on or off according to Config.Debug. The destructor saves Config, so a
 * trace left on is taken up again by BindLibrary at the next start.
 */
#include "Txtools.h"

#include <QtCore/QFileInfo>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QStatusBar>

#include <filesystem>

#include "Codec.h"
#include "HelpLauncher.h"
#include "MessageSink.h"
#include "TextLists.h"
#include "Txladen.h"
#include "oisdn32.h"
#include "tavrix/platform/PathMap.h"
#include "tavrix/platform/Registry.h"
#include "txRecDef.h"
#include "txSDKReg.h"

namespace tavrix::tools {

namespace {

// An empty string stays empty instead of becoming "/", the root folder. "/data" becomes "/data/"
// and "/data/" is left alone, so callers can append "wave/" directly.
QString WithSlash(QString folder) {
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    return folder;
}

// The trace indicator: a small red recording dot with a ring.
QPixmap DebugPicture() {
    QPixmap pm(16, 16);
    // A new pixmap has undefined contents, so it is cleared before painting starts.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(96, 0, 0), 1.5));
    p.setBrush(QColor(220, 0, 0));
    // The 1.5 pen lies half outside the ellipse: its outer edge runs from 1.75 to 14.25 and stays
    // inside the 16 pixels.
    p.drawEllipse(QRectF(2.5, 2.5, 11, 11));
    p.setBrush(QColor(255, 200, 200));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRectF(5, 5, 3, 3));
    return pm;
}

// Keeps the low 16 bits and pads to four digits: 126 gives "007E", and -1 gives "FFFF" instead of
// eight digits.
std::string Hex4(int32_t code) {
    return QStringLiteral("%1").arg(static_cast<uint32_t>(code) & 0xFFFFu, 4, 16, QLatin1Char('0')).toUpper().toStdString();
}

}  // namespace

TToolsMain::TToolsMain(tToolsEnv env, QWidget* parent) : QMainWindow(parent), env_(std::move(env)) {
    setObjectName(QStringLiteral("ToolsMain"));
    setWindowTitle(QStringLiteral("Tavrix Server Tools"));
    setWindowFlag(Qt::Tool, false);
    // Loaded ahead of BindLibrary, which may already need T() for its warning.
    texts_ = gui::RequireTextList(QStringLiteral(":/tavrix/tools/text/tools.txt"));
    auto* client = new QWidget(this);
    client->setFixedSize(255, 20);
    Debug1Image = new QLabel(client);
    Debug1Image->setPixmap(DebugPicture());
    Debug1Image->setGeometry(2, 2, 16, 16);
    Debug1Image->setToolTip(QStringLiteral("Trace"));
    Debug1Image->hide();
    setCentralWidget(client);
    BuildMenus();
    // Measured only after the menus and the central widget exist, since both count in the size
    // hint.
    setFixedSize(sizeHint());  // a small tool window: menu bar and the indicator row
    LoadSettings();
    BindLibrary();
}

TToolsMain::~TToolsMain() {
    // What this run changed (trace on/off, its mask, folder histories) is there at the next
    // start; a failed save at exit is not worth a message.
    (void)designer::SaveSDKSettings(Config);
    // Called whatever bind returned, so the hook has to cope with a library that was not bound.
    if (env_.unbind) env_.unbind();
}

void TToolsMain::BuildMenus() {
    Projekt1 = menuBar()->addMenu(QStringLiteral("&Projekt"));
    Oeffnen1 = Projekt1->addAction(gui::U8("&Öffnen..."), this, &TToolsMain::Oeffnen1Click);
    Oeffnen1->setShortcut(QKeySequence(Qt::Key_F3));
    Beenden1 = Projekt1->addAction(QStringLiteral("&Beenden"), this, &QWidget::close);
    Beenden1->setShortcut(QKeySequence(Qt::ALT | Qt::Key_X));
    Tools1 = menuBar()->addMenu(QStringLiteral("&Tools"));
    AnsageBrowser1 = Tools1->addAction(QStringLiteral("&Ansagen..."), this, &TToolsMain::AnsageBrowser1Click);
    Daten1 = Tools1->addAction(QStringLiteral("&Datenbanken..."), this, &TToolsMain::Daten1Click);
    Faxe1 = Tools1->addAction(QStringLiteral("&Faxe..."), this, &TToolsMain::Faxe1Click);
    N5 = Tools1->addAction(QStringLiteral("&globale Variablen..."), this, &TToolsMain::N5Click);
    Tools1->setEnabled(false);  // until a project is open
}

// DataFolder is taken from the stored path in native form, from the stored path as it stands if it
// can't be mapped, or from the current folder if none is stored. Each case ends in "/", which
// TraceFile and the folder lists rely on.
void TToolsMain::LoadSettings() {
    designer::LoadSDKSettings(Config);
    // The old settings are consulted only when the current ones give no data path.
    if (Config.DataPath.empty()) designer::LoadOldSDKSettings(Config);
    if (!env_.paths) {
        ownPaths_ = std::make_unique<platform::PathMapper>(std::filesystem::current_path().string());
        ownPaths_->loadDriveRoots(platform::Registry::instance());
    }
    const platform::PathMapper& paths = env_.paths ? *env_.paths : *ownPaths_;
    std::string native;
    if (!Config.DataPath.empty() && paths.toNative(Config.DataPath, native).ok()) {
        DataFolder = WithSlash(gui::PathToQString(native));
    } else if (!Config.DataPath.empty()) {
        DataFolder = WithSlash(gui::PathToQString(Config.DataPath));
    } else {
        DataFolder = WithSlash(gui::PathToQString(std::filesystem::current_path().string()));
    }
}

void TToolsMain::BindLibrary() {
    ShowDebugImage(Config.Debug);
    int32_t status = 0;
    // With the trace off, the hook gets an empty file name and mask 0. With it on and Config.Trace
    // at 255, it gets the tracetools.txt path and 255.
    const std::string trace = Config.Debug ? gui::PathFromQString(TraceFile()) : std::string();
    LibraryResult = env_.bind ? env_.bind(trace, Config.Debug ? Config.Trace : 0, status) : 0;
    // A failure is kept in LibraryResult in any case, but the user is told only when the settings
    // let the wave browser use the telephone line.
    if (LibraryResult != 0 && Config.WaveBrowseViaCapi && env_.sink)
        env_.sink->Show(T(kLibraryFailed) + Hex4(LibraryResult), T(kWarning), gui::MsgIcon::Warning);
}

void TToolsMain::ShowDebugImage(bool on) { Debug1Image->setVisible(on); }

// Not a Qt event handler, so the creator of the window calls it. The globals folder is handed over
// first because Oeffnen1Click waits for the open dialog.
void TToolsMain::FormShow() {
    if (env_.globalsFolder) env_.globalsFolder(DataFolder + QStringLiteral("comglobs/"));
    Oeffnen1Click();
}

// Needs env_.sink to be set, as it is dereferenced without a test.
void TToolsMain::Oeffnen1Click() {
    gui::TLadenDlg dlg(*env_.sink, T(kWarning), T(kAttention), this);
    dlg.Folder = DataFolder;
    // Leaves before any member is changed, so a cancelled open keeps the earlier project and its
    // lists.
    if (env_.run(dlg) != QDialog::Accepted || dlg.NameEdit->text().isEmpty()) return;
    // The project file is relative to the data folder: "Kunde\Kunde.trx" under "/D/" becomes
    // "/D/Kunde/Kunde.trx". Only the dialog's part has its backslashes replaced.
    OpenedProject = DataFolder + gui::ToQString(dlg.ProjectFile).replace(QLatin1Char('\\'), QLatin1Char('/'));
    const std::string p = gui::PathFromQString(WithSlash(QFileInfo(OpenedProject).path()));
    const std::string d = gui::PathFromQString(DataFolder);
    // The project's own folders come before the common ones. None is checked for existence here.
    WaveFolders = {p + "wave/", p + "wavein/", d + "comwave/"};
    DbFolders = {p + "db/", d + "comdb/"};
    FaxFolders = {p + "sff/", d + "comsff/"};
    Tools1->setEnabled(true);
}

void TToolsMain::AnsageBrowser1Click() {
    // The browser gets a pointer to the member, whose contents the next successful open replaces.
    if (env_.showWaves) env_.showWaves(runtime::tFileRef{}, &WaveFolders);
}

void TToolsMain::Daten1Click() {
    if (env_.showDatabases) env_.showDatabases(runtime::tFileRef{}, &DbFolders);
}

void TToolsMain::Faxe1Click() {
    if (env_.showFaxes) env_.showFaxes(runtime::tFileRef{}, &FaxFolders, true, true);
}

void TToolsMain::N5Click() {
    // Passes an empty file name; the folder was already set through globalsFolder in FormShow.
    if (env_.showGlobals) env_.showGlobals(std::string());
}

void TToolsMain::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F5) {
        TraceKey();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

void TToolsMain::TraceKey() {
    gui::TraceLocally t;
    t.path = TraceFile();
    t.trace = env_.trace;
    // Without a function from the environment, the library's own is used only if it is ready and
    // the entry is bound; otherwise t.trace stays empty.
    if (!t.trace && runtime::TelephonyReady && runtime::ZELO32_TRACE.bound())
        t.trace = [](int32_t h, uint32_t mask, const char* file) { return runtime::ZELO32_TRACE(h, mask, file); };
    t.indicator = [this](bool on) { ShowDebugImage(on); };
    t.launcher = env_.launcher;
    // Config.Debug decides the direction. A start that is refused leaves it false, so the next F5
    // offers the start dialog again.
    if (Config.Debug) {
        const std::string editor = env_.editor ? env_.editor() : runtime::ReadRegString("\\TavrixSDK\\editor", "notepad");
        t.Stop(gui::ToQString(editor), Config.Debug, *env_.sink, env_.run, this);
    } else {
        t.Start(Config.Trace, Config.Debug, *env_.sink, env_.run, this);
    }
}

std::unique_ptr<gui::HelpLauncher> MakeBrowserHelp(const TToolsMain& form, gui::MessageSink& sink) {
    return std::make_unique<gui::HelpLauncher>(QStringLiteral("TavrixSDK"), form.DataFolder,
                                               gui::HelpLauncher::Texts{form.T(TToolsMain::kHelpFailed),
                                                                        form.T(TToolsMain::kWarning)},
                                               sink);
}

}  // namespace tavrix::tools
