#pragma once
// The designer's main window: an MDI frame around the project windows with the menus, the
// three tool-bar bands "Datei", "Elemente" and "Ansicht", the start and end of a run
// (settings, telephony library, speech engines, open projects) and the routing of keys and of
// the mouse wheel to the active project window. The widget-free part (elements, factory,
// project files, main message list) is the model's TtxMain.
#include <QtWidgets/QMainWindow>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DialogRunner.h"
#include "txdevelo.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QMdiArea;
class QMenu;
class QTabWidget;
class QToolBar;

namespace tavrix::platform {
class Clock;
class PathMapper;
}  // namespace tavrix::platform

namespace tavrix::gui {
class FileChooser;
class HelpLauncher;
class MessageSink;
class TFindDlg;
class TSplashForm;
}  // namespace tavrix::gui

namespace tavrix::designer {

class TMDIChild;
class tControlBar;
class tShellDialogs;
class tDesignerBrowsers;
class tMdiHandlers;

// Dispatches pending events for ms milliseconds of clock time; the splash stays responsive.
void PumpMessages(const platform::Clock& clock, int ms);

// The stored form of a path: backslashes as separators (a native absolute path stays one).
std::string StoredPath(std::string path);

// What the main window is handed by the program block (tests hand in their own).
struct tDesignerEnv {
    gui::MessageSink* sink = nullptr;
    gui::FileChooser* chooser = nullptr;
    gui::DialogRunner run = gui::ModalRunner();
    const platform::Clock* clock = nullptr;  // nullptr: the real clock
    gui::TSplashForm* splash = nullptr;      // freed at the end of the start; may be null
    std::vector<std::string> arguments;      // argument 1 onwards (native paths)
    std::function<bool(const QUrl&)> urlOpener;  // empty: the desktop's
    const platform::PathMapper* paths = nullptr;  // nullptr: the process's mapper
    // Hooks of forms other parts of the designer add; empty = nothing to do.
    std::function<void(int controller)> recreateBrowserLine;
    // DLL descriptions: empty = the data folder's ".dli" files through the model's loader.
    std::function<void()> loadDLLDescriptions, freeDLLDescriptions;
    std::function<void(const std::string& folder)> globalVariablesFolder;
    std::string aboutGraphic;  // branding picture of the about box; empty: the design's
};

class TtxMainForm : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int ZoomItem100 = 3;

    explicit TtxMainForm(tDesignerEnv env, QWidget* parent = nullptr);
    ~TtxMainForm() override;  // FormDestroy

    TtxMain Model;
    tSDKKonfig& Config() { return Model.Config; }
    int32_t AsrDatabaseHandle = 0;
    bool AsrEngineAbsent = false;
    int32_t LibraryResult = 0;  // BindTelephonyLibrary's result

    // Program block hand-over and FormShow.
    void FormShow();
    // A later start's path (empty: only raise).
    void Activate(const QString& path);
    // Opens a project; FullPath false = relative to the data folder. nullptr when none.
    TMDIChild* LoadProject(const std::string& FileName, bool FullPath);
    TMDIChild* ActiveChild() const;
    // The element dialogs' browse buttons open these (made after the window).
    void SetBrowsers(tDesignerBrowsers* browsers);
    tShellDialogs& ElementDialogs() { return *dialogs_; }
    std::vector<TMDIChild*> Children() const;  // in the frame's order

    // F5 and other keys no diagram handled.
    void DiagramKeyPress(int Key);
    void AllgemeineEinstellungen1Click();
    void Info1Click();            // "&Über Tavrix..."
    void TipsundTricks1Click();   // "&Tips und Tricks..."
    void ZoomComboBoxChange(int item);
    void RasterComboBoxChange(int item);
    void SichtbarCheckBoxClick();

    // ---- Components --------------------------------------------------------------------
    QMdiArea* MDIArea;
    QToolBar* Toolbar2;  // "Datei"
    QToolBar* Toolbar4;  // "Elemente"
    QToolBar* ToolBar3;  // "Ansicht"
    QTabWidget* PageControl1;
    QLabel* Debug1Image;
    QAction* Debug1Action;  // the picture's place on the band; shown while the trace runs
    void ShowDebugImage(bool on);
    QComboBox* ZoomComboBox;
    QComboBox* RasterComboBox;
    QCheckBox* SichtbarCheckBox;
    QAction* SichtbarItem;  // "Raster &sichtbar"
    QAction* UndoMenu;
    QAction* SpeedButton5;
    QAction* KopierenButton;
    QAction* EinfuegenButton;
    QAction* AusschneidenButton;
    QAction* Beenden1;
    QAction* Ansagen1;
    QAction* Datenbanken1;
    QAction* Faxe1;
    QAction* MSExchangeAnbindung1;
    QAction* LotusNotesAnbindung1;
    QAction* ExchangeButton;
    QAction* NotesButton;
    std::array<QAction*, 4> His{};
    QMenu* Leisten_menu;
    QMenu* FensterMenu;
    std::array<QAction*, 3> LeistenItems{};  // "&Datei", "&Ansicht", "&Elemente"
    gui::TFindDlg* FindDlg = nullptr;
    gui::HelpLauncher* Help() { return help_.get(); }
    tControlBar& ControlBar1() { return *controlBar_; }

    std::string Text(int index) const { return Model.anyLanguageDLG1.Text(index); }

protected:
    void closeEvent(QCloseEvent* event) override;  // FormClose
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateMenus();
    void CreateToolBars();
    void CreatePalette();
    void Loaded();
    void FormCreate();
    void BindLibrary();
    void LoadSpeechEngines();
    void ShowStartMessage(const std::string& text);
    void Status(int text);
    void Pause(int ms);
    void FormDestroy();
    void UpdateLeistenItems();
    void UpdateToolsItems();
    void UpdateRecentMenu();
    void UpdateWindowMenu();
    void TraceKey();
    void ApplyZoom(TMDIChild& child, int percent);
    void ApplyGrid(TMDIChild& child, int grid);

    tDesignerEnv env_;
    std::unique_ptr<gui::HelpLauncher> help_;
    std::unique_ptr<PromptProvider> prompts_;
    std::unique_ptr<tShellDialogs> dialogs_;
    std::unique_ptr<tControlBar> controlBar_;
    std::unique_ptr<platform::PathMapper> ownPaths_;
    runtime::tObjList<tFileElement> clipboard_;
    std::unique_ptr<tMdiHandlers> windows_;  // close query, group windows, links
    bool destroyed_ = false;
};

}  // namespace tavrix::designer
