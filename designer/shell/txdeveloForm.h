#pragma once
// The designer's main window: an MDI frame around the project windows with the menus, the
// three tool-bar bands "Datei", "Elemente" and "Ansicht", the start and end of a run
// (settings, telephony library, speech engines, open projects) and the routing of keys and of
// the mouse wheel to the active project window. The widget-free part (elements, factory,
// project files, main message list) is the model's TtxMain.
#include <QtWidgets/QMainWindow>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <future>
#include <vector>

#include "DialogRunner.h"
#include "txdevelo.h"

class QAction;
class QActionGroup;
class QCheckBox;
class QPagedPaintDevice;
class QPrinter;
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
class tClipboard;
class tControlBar;
class tUndoCommands;
class tShellDialogs;
class tDesignerBrowsers;
class tMdiHandlers;
struct tBrowserEnv;

// Dispatches pending events for ms milliseconds of clock time; the splash stays responsive.
void PumpMessages(const platform::Clock& clock, int ms);

// Where the service's sockets lie: configured, else $TAVRIX_RUN, else "/run/tavrix".
std::string ServiceRunFolder(const std::string& configured);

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
    // The "&Tools" and "&Exportieren..." commands; the forms behind them are plugged in by the
    // program (empty: the command does nothing). Folder lists are stored paths.
    std::function<void(const std::vector<std::string>& waveFolders)> waveBrowser;
    std::function<void(const std::vector<std::string>& databaseFolders)> databaseBrowser;
    std::function<void(const std::vector<std::string>& faxFolders)> faxBrowser;  // mode 1, fax/ASCII shown
    std::function<void()> globalsBrowser;
    std::function<void()> vocabularies;  // "&Wortschätze...", only with a speech engine
    std::function<void()> exportWizard;
    // Where the service listens: "$TAVRIX_RUN" (empty: the environment's, else "/run/tavrix").
    std::string runFolder;
    // Prints to this device instead of asking for a printer (tests, PDF output).
    std::function<QPagedPaintDevice*()> printer;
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
    // Opens a project named from outside (command line, hand-over: native bytes) once it is
    // in stored form; a path that has none is refused with a box. nullptr when none opened.
    TMDIChild* OpenFromOutside(const std::string& bytes);
    // Opens a project; FullPath false = relative to the data folder. nullptr when none.
    TMDIChild* LoadProject(const std::string& FileName, bool FullPath);
    TMDIChild* ActiveChild() const;
    // The element dialogs' browse buttons open these (made after the window).
    void SetBrowsers(tDesignerBrowsers* browsers);
    // Plugs in the table browser, the recognition contexts and the export wizard behind the
    // "&Tools" and "&Exportieren..." commands (hooks the program left empty) and the database
    // element's dialog; browserEnv describes the data folder and settings they work on.
    void InstallTools(tBrowserEnv browserEnv);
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

    // ---- Palette and diagram commands (txdeveloCommands.cpp) ------------------------------
    // A palette button was clicked and is now down (or up).
    void PaletteButtonClick(int type, bool down);
    // An item of the "Elemente" menu: arms the type without touching the palette.
    void ElementMenuClick(int type);
    void ChildActivate(TMDIChild& child);
    void SelectionChange();
    void DiagramChange();
    void CutClick();
    void CopyClick();
    void PasteClick(bool atPopupPoint);
    void Eigenschaften1Click();
    void UndoMenuClick();
    void Suchen2Click();
    void Weitersuchen1Click();
    void Springezu1Click();
    void ScrollToSelection();
    // Selects the first element from start on whose texts hold text; -1 when none.
    static int SelectMatchingElement(tElementList& elements, int start, const std::string& text);
    void Drucken1Click();
    void DruckerEinrichten1Click();
    bool OpenGroupWindow(int group, int select);

    // ---- Project files (txdeveloFile.cpp) --------------------------------------------------
    void Neu1Click();
    void Oeffnen1Click();
    void Speichern1Click();
    void Speichernals1Click();
    void Allespeichern1Click();
    void Exportieren1Click();
    void HisClick(int index);
    void AnsageBrowser1Click();
    void Daten1Click();
    void Faxe1Click();
    void GlobaleVariablen1Click();
    void Wortschtze1Click();
    void ChildCloseQuery(TMDIChild& child, bool& canClose);
    void ChildDestroy(TMDIChild& child);
    // Asks a running service to reload its projects (when the settings say so).
    void ReloadServerProjects();
    // Waits until the reload calls under way have ended (each has a short deadline); with
    // cancel, they are given up first, so closing the program never waits for the service.
    void WaitForReloads(bool cancel = false);
    // The window of a project model (a new one when none shows it yet).
    TMDIChild* ShowProject(tProjectModel& model);
    tClipboard& Clipboard() { return *clipboard_; }
    tUndoCommands& Commands() { return *commands_; }

    // ---- Components --------------------------------------------------------------------
    QMdiArea* MDIArea;
    QToolBar* Toolbar2 = nullptr;  // "Datei"
    QToolBar* Toolbar4 = nullptr;  // "Elemente"
    QToolBar* ToolBar3 = nullptr;  // "Ansicht"
    QTabWidget* PageControl1 = nullptr;
    QLabel* Debug1Image;
    QAction* Debug1Action;  // the picture's place on the band; shown while the trace runs
    void ShowDebugImage(bool on);
    QComboBox* ZoomComboBox;
    QComboBox* RasterComboBox;
    QCheckBox* SichtbarCheckBox;
    QAction* SichtbarItem;  // "Raster &sichtbar"
    QAction* UndoMenu;
    QAction* SpeedButton5;
    QAction* Ausschneiden1;
    QAction* Kopieren1;
    QAction* Einfuegen1;
    QAction* Weitersuchen1;
    QAction* Wortschtze1;
    QAction* Gruppeanlegen1;
    QMenu* PopupMenu1;  // the diagram's element menu
    QMenu* PopupMenu2;  // the jump menu
    QAction* PopupAusschneiden;
    QAction* PopupKopieren;
    QAction* PopupEinfuegen;
    QAction* Eigenschaften1;
    QAction* Springezu1;
    QActionGroup* PaletteGroup;
    std::map<int, QAction*> PaletteButtons;  // by element type
    std::map<int, QAction*> ElementItems;    // the "Elemente" menu, by type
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
    std::array<QAction*, 3> LeistenItems{};       // "&Datei", "&Ansicht", "&Elemente" of the main menu
    std::array<QAction*, 3> LeistenPopupItems{};  // the same of the bands' pop-up menu
    // "&Symbole anordnen": the minimised windows in rows along the bottom of the area.
    void SymboleAnordnenClick();
    gui::TFindDlg* FindDlg = nullptr;
    gui::HelpLauncher* Help() { return help_.get(); }
    tControlBar& ControlBar1() { return *controlBar_; }

    std::string Text(int index) const { return Model.anyLanguageDLG1.Text(index); }

protected:
    void closeEvent(QCloseEvent* event) override;  // FormClose
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateMenus();
    void CreateToolBars();
    void CreatePalette();
    void FitPalette();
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
    void CreateEditMenus();
    void WireChild(TMDIChild& child);
    void RemoveModel(TMDIChild& child);
    std::string Native(const std::string& stored) const;
    void AddHistory(const std::string& entry);
    int SearchProject(TMDIChild& project, const std::string& ownText);
    void ShowMatch(TMDIChild& project, int result, int noMatchText);
    TMDIChild* Current() const;  // the window being activated, else the active one
    tElement* jumpTarget_ = nullptr;
    TMDIChild* activating_ = nullptr;
    std::unique_ptr<QPrinter> printer_;
    struct ReloadCall;
    std::vector<std::shared_ptr<ReloadCall>> reloads_;  // calls to the service still under way

    tDesignerEnv env_;
    std::unique_ptr<gui::HelpLauncher> help_;
    std::unique_ptr<PromptProvider> prompts_;
    std::unique_ptr<tShellDialogs> dialogs_;
    std::unique_ptr<tControlBar> controlBar_;
    std::unique_ptr<platform::PathMapper> ownPaths_;
    std::unique_ptr<tClipboard> clipboard_;
    std::unique_ptr<tUndoCommands> commands_;
    std::unique_ptr<tMdiHandlers> windows_;  // close query, group windows, links
    bool destroyed_ = false;
};

}  // namespace tavrix::designer
