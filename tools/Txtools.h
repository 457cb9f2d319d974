#pragma once
// The tools program's only window: open a project of the data folder, then use the
// announcement, database, fax and global-variable browsers on that project's folders and on
// the common folders. It shares the designer's settings and binds the telephony library
// itself, so the announcement browser can use a telephone line and F5 can trace the library.
#include <QtWidgets/QMainWindow>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "COLanguage.h"
#include "DialogRunner.h"
#include "SDKKonfig.h"
#include "TraceCommands.h"

class QAction;
class QLabel;
class QMenu;

namespace tavrix::gui {
class HelpLauncher;
class MessageSink;
}
namespace tavrix::platform {
class PathMapper;
}

namespace tavrix::tools {

using FolderList = std::vector<std::string>;  // native folders, each ending in "/"

// What the window needs from outside; tests replace each part.
struct tToolsEnv {
    gui::MessageSink* sink = nullptr;
    gui::DialogRunner run = gui::ModalRunner();
    const platform::PathMapper* paths = nullptr;  // stored paths of the settings; null: the process's
    // The telephony library: bind (trace file, mask, out status) -> 0 or the failure's code.
    std::function<int32_t(const std::string&, int32_t, int32_t&)> bind;
    std::function<void()> unbind;
    gui::TraceFunction trace;  // ZELO32_TRACE; empty: the bound library's
    gui::TTraceStopDlg::Launcher launcher = gui::LaunchDetached;
    std::function<std::string()> editor;  // the trace viewer; empty: the registry's "\TavrixSDK\editor"
    // The browsers, shown modally with what the menu hands over.
    std::function<void(const runtime::tFileRef&, const FolderList*)> showWaves, showDatabases;
    std::function<void(const runtime::tFileRef&, const FolderList*, bool faxMode, bool modeButtons)> showFaxes;
    std::function<void(const std::string& fileName)> showGlobals;
    std::function<void(const QString& folder)> globalsFolder;  // the global-variable browser's Folder
};

class TToolsMain : public QMainWindow {
    Q_OBJECT
public:
    enum Text { kLibraryFailed = 0, kWarning = 1, kAttention = 2, kHelpFailed = 3, kInformation = 4 };

    explicit TToolsMain(tToolsEnv env, QWidget* parent = nullptr);  // FormCreate
    ~TToolsMain() override;                                          // FormDestroy

    void FormShow();
    void Oeffnen1Click();
    void AnsageBrowser1Click();
    void Daten1Click();
    void Faxe1Click();
    void N5Click();
    void TraceKey();  // F5

    std::string T(int n) const { return texts_.Text(n); }
    QString TraceFile() const { return DataFolder + QStringLiteral("tracetools.txt"); }

    designer::tSDKKonfig Config;
    QString DataFolder;         // native, ends in "/"
    QString OpenedProject;      // native
    FolderList WaveFolders, DbFolders, FaxFolders;
    int32_t LibraryResult = 0;

    QLabel* Debug1Image;
    QMenu* Projekt1;
    QMenu* Tools1;
    QAction* Oeffnen1;
    QAction* Beenden1;
    QAction* AnsageBrowser1;
    QAction* Daten1;
    QAction* Faxe1;
    QAction* N5;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void BuildMenus();
    void LoadSettings();
    void BindLibrary();
    void ShowDebugImage(bool on);

    tToolsEnv env_;
    runtime::TAnyLanguage texts_;
    std::unique_ptr<platform::PathMapper> ownPaths_;
};

// The help of the browsers this program shows: they are the designer's, so are their pages.
std::unique_ptr<gui::HelpLauncher> MakeBrowserHelp(const TToolsMain& form, gui::MessageSink& sink);

}  // namespace tavrix::tools
