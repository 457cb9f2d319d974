#pragma once
// The administration program's main window: it connects to the service (a chain of calls, each
// step started by the previous one's reply), shows one row, one diode and one log window per
// line, turns the service's reports into display changes and offers the service's commands.
#include <QtCore/QTimer>
#include <QtGui/QPixmap>
#include <QtWidgets/QMainWindow>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DialogRunner.h"
#include "EditorLauncher.h"
#include "ProcessLauncher.h"
#include "TDateTime.h"
#include "COLanguage.h"
#include "tavrix/platform/Clock.h"
#include "txServerCallback.h"
#include "txServiceClient.h"
#include "txServiceRecords.h"

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QSpinBox;
class QSystemTrayIcon;
class QToolButton;

namespace tavrix::gui {
class FileChooser;
class HelpLauncher;
class MessageSink;
class TSplashForm;
}

namespace tavrix::admin {

class TProtokollForm;
class TProjekteForm;

// Main message numbers.
enum MainText {
    kControllersChanged = 1, kAbortProject = 11, kLog = 12, kActivate = 13, kDeactivate = 14,
    kSearching = 15, kInitialising = 16, kNoConnection = 17, kNoCallback = 18, kTimeout = 20,
    kRestartNeeded = 21, kConnectionLost = 22, kMessage = 23, kCode = 24, kTakeOver = 25, kCallbackError = 26,
    kStopServiceToo = 27, kEndAllLines = 28, kHelpFailed = 30, kProjectStart = 31, kProjectEnd = 32,
    kWarning = 33, kAttention = 34, kInformation = 35, kLocal = 36, kRemote = 37, kCountdown = 38,
    // Our own: why a connection broke, and what the operator does next.
    kRestartLater = 39, kLostUnreachable = 40, kLostNoAnswer = 41, kLostRefused = 42,
};

// What the window needs from outside; tests replace each part.
struct tServerFormEnv {
    gui::MessageSink* sink = nullptr;
    gui::FileChooser* chooser = nullptr;
    gui::DialogRunner run = gui::ModalRunner();
    const platform::Clock* clock = &platform::Clock::real();
    std::chrono::milliseconds pollInterval{1000};
    std::chrono::milliseconds timerInterval{3000};
    std::chrono::milliseconds callDeadline{15000};
    bool startMinimized = false;  // "--minimized"
    bool autoConnect = true;      // the first show starts the connect sequence
    std::function<void()> quit;   // ends the program once control is back in the event loop
    std::function<std::shared_ptr<grpc::Channel>(const tConnectionSettings&, std::string&)> openChannel =
        OpenServiceChannel;
    // Programs and editors: "write" and "notepad" open the file in the desktop's editor.
    gui::TTraceStopDlg::Launcher launcher = gui::EditorLauncher(gui::DesktopUrlOpener());
    std::string shutdownLog = "QXshutdown.log";
};

// One line's row of controls.
struct tLineRow {
    QFrame* panel = nullptr;
    std::array<QLabel*, 5> child{};  // name, number, project, caller, event
    QToolButton* abort = nullptr;
    QToolButton* log = nullptr;
    TProtokollForm* window = nullptr;
};

class TServerForm : public QMainWindow {
    Q_OBJECT
public:
    // Ends the program (after logging off, when connected).
    void Quit();
    static constexpr int kDiodePlaces = 240;
    static constexpr int kRowHeight = 38;
    static constexpr int kClientWidth = 632;

    explicit TServerForm(tServerFormEnv env, QWidget* parent = nullptr);
    ~TServerForm() override;

    const runtime::TAnyLanguage& Texts() const { return texts_; }
    std::string Text(int n) const { return texts_.Text(n); }

    // The connect sequence; the first call starts it, later ones do nothing.
    void StartConnect();
    // Releases the service: Server_abmelden (errors ignored), then no more calls.
    void DisconnectFromService();
    // A call failed: one box, the connection released, the program ends. Later losses are silent.
    void ShowConnectionLost(const tCallError& error);
    // Why a call, the first connection or the log-on failed, in German where the code says it.
    std::string LostReason(const tCallError& error) const;
    // Session end: disconnect and quit, nothing else.
    void EndSession();

    // A line as the connect sequence adds it (also for the screenshots).
    void AddLine(const service::LineRec& rec, const service::ProtFormRec& place);
    void ShowReport(const rpc::ServerCallbackEvent& event);
    void SetDiode(int place, int kind);  // 0 green, 1 red, 2 grey, 3 yellow
    void Timer1Tick();

    // State the Parts name.
    bool Connected() const { return connected_; }
    bool Connecting() const { return connecting_; }
    bool ServerDeactivated = false;
    bool TakenOver = false;
    bool StopServiceOnExit = false;
    bool IsNT = true;
    bool SystemMessagesEnabled = false;
    int LineCount = 0;
    int AvailableLines = 0;
    int ActiveProjects = 0;
    bool ScrollMode = false;
    std::string VoiceDir;
    tConnectionSettings Connection;
    service::StartUpRec StartUp;
    service::AllgEinstellRec GeneralSettings;
    QString TrayHint;
    QString RunTimeText() const;

    // Controls.
    QWidget* Client;
    QFrame* Panel1;
    QLabel* StaticText1;
    QLabel* Debug1Image;
    QToolButton* ServerAktivButton;
    QToolButton* DisconnectAllButton;
    QToolButton* SpeedButton2;
    QFrame* Panel4;
    std::array<QLabel*, kDiodePlaces> Diodes{};
    QWidget* Panel3;
    QWidget* MainPanel;
    QFrame* UnteresPanel;
    QLabel* DauerPanel;
    QLabel* AnrufePanel;
    QLabel* RunTimePanel;
    QLabel* StatusPanel;
    QSpinBox* UpDown1;
    QTimer* Timer1;
    QSystemTrayIcon* TrayIcon = nullptr;
    std::vector<tLineRow> Rows;

    // Menu entries.
    QAction* SystemInfoAction;
    QAction* Serverdeaktivieren1;
    QAction* EndAllAction;
    QAction* ReloadAction;
    QAction* ImportAction;
    QAction* EndeServicebeenden1;
    QAction* EndeAction;
    QAction* ProjekteAction;
    QAction* ControllerAction;
    QAction* AllgemeinAction;
    QAction* ProtokolleAction;
    QAction* Service1;
    QAction* KommunikationAction;
    QAction* ServerToolsAction;
    QAction* InhaltAction;
    QAction* SucheAction;
    QAction* AboutAction;
    QAction* TraceAction;  // F5

    // Commands.
    void ToggleActivation();
    void DisconnectAll();
    void ReloadProjects();
    void ImportProjectClick();  // "&Projekt importieren..."
    void Service1Click();
    void StartServerTools();
    void ToggleTrace();
    void ShowAbout();
    void ScrollTo(int position);         // UpDown1 step
    void Wheel(bool up);
    void DiodeDoubleClicked(int line);
    void ListenIn(int line, Qt::KeyboardModifiers modifiers);
    // Settings dialogs: each fetches its records, runs the dialog and on OK sends them back.
    void Kommunikation1Click();
    void ControllerClick();
    void CAPIInformation1Click();
    void ProjekteClick();
    void AllgemeinClick();
    void ProtokolleClick();  // the number table, shown non-modally
    TProjekteForm* Projekte = nullptr;
    void ShowHelp(int contextId);
    // A page of the designer's help: the number-type dialog is the designer's.
    void ShowDesignerHelp(int contextId);

    // The service's client, null before the first connect attempt.
    TServiceClient* Service() const { return client_.get(); }
    TServerCallback* Callback() const { return callback_.get(); }

Q_SIGNALS:
    void ConnectFinished();   // the lines are loaded, the window is live
    void ProgramEnding();     // quit was requested, or the program ends after a box
    void HandOversPaused(bool paused);  // a question that may end the program is open

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Layout and look.
    void BuildControls();
    void BuildMenus();
    void PlaceBottomPanel();
    void SetClientHeight(int height);
    QFrame* MakeRowPanel(QWidget* parent, int left, int width);
    void SetActivation(bool running);
    void SetTrayHint();

    // Connect sequence.
    void CreateService();
    void ConnectFailed(const tCallError& error);
    void PollInitialisation();
    void InitialisationAnswered(bool initialised);
    void TestLogin();
    void Login();
    void LoginAnswered(const rpc::Server_anmeldenReply& results);
    void LoadRecords();
    void LoadLines();
    void LoadLine(int index);
    void LinesLoaded();
    template <class R>
    bool Decode(const std::string& bytes, R& out);

    // Reports.
    void StreamEnded(bool takenOver, const std::string& text, uint32_t code);
    void FetchSystemMessages();
    void Projektausgabe(const rpc::Projektausgabe& report);
    void LogWindowHidden(int line);
    void LogButtonToggled(int line, bool on);
    tLineRow* Row(int line);

    // Close.
    void CloseSequence();
    void Trace(const std::string& text) const;
    std::string Now() const;

    tServerFormEnv env_;
    runtime::TAnyLanguage texts_;
    std::unique_ptr<gui::HelpLauncher> help_;
    std::array<QPixmap, 6> bitmaps_;
    std::unique_ptr<TServiceClient> client_;
    std::unique_ptr<TServerCallback> callback_;
    std::unique_ptr<gui::TSplashForm> splash_;
    QString takeOverName_;
    QTimer* pollTimer_;
    int polls_ = 0;
    bool firstShow_ = true;
    bool connecting_ = false;
    bool connected_ = false;
    bool lostShown_ = false;
    bool signingOff_ = false;  // logging off: the stream's end is expected
    bool loggedIn_ = false;
    bool closing_ = false;
    bool closeDone_ = false;
    bool quitting_ = false;
    bool fetchingMessages_ = false;
    uint32_t startTick_ = 0;
    runtime::TDateTime connectWall_ = 0;
    platform::Clock::SteadyTime connectSteady_{};
    std::string baseCaption_;
};

template <class R>
bool TServerForm::Decode(const std::string& bytes, R& out) {
    const platform::Status st = service::DecodeRecord(bytes, out);
    if (st.ok()) return true;
    ShowConnectionLost({st.message(), 0});
    return false;
}

// "1:02:03:04" from one day and more, else "02:03:04".
QString FormatRunTime(std::chrono::milliseconds elapsed);

}  // namespace tavrix::admin
