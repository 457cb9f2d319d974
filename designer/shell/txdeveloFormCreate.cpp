// Start and end of a run: settings, data folder, telephony library, speech engines, pictures
// and texts at start; window place, open projects, settings and engines at exit.
#include <QtCore/QDir>
#include <QtCore/QPointer>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMdiArea>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolBar>

#include <cstdio>
#include <filesystem>

#include "Codec.h"
#include "DLLDescriptions.h"
#include "ControlBarPos.h"
#include "FindDlg.h"
#include "HelpLauncher.h"
#include "MessageSink.h"
#include "PathHelpers.h"
#include "TxMdiHandlers.h"
#include "SplashForm.h"
#include "TextLists.h"
#include "Tips.h"
#include "TxMdi.h"
#include "TxparseFuncs.h"
#include "TxparseVars.h"
#include "asrapi.h"
#include "moRas.h"
#include "oisdn32.h"
#include "tavrix/platform/PathMap.h"
#include "tavrix/platform/Registry.h"
#include "tts.h"
#include "txReg.h"
#include "txSDKReg.h"
#include "txdeveloDialogs.h"
#include "txdeveloForm.h"
#include "txdeveloUndo.h"

namespace tavrix::designer {

namespace {

// These numbers select entries through Text(). 0 is a real entry, so it can't double as a mark for
// "no text".
constexpr int kStatusSystem = 0;
constexpr int kLibraryFailed = 3;
constexpr int kAsrDatabaseFailed = 4;
constexpr int kAsrFailed = 5;
constexpr int kStatusGraphics = 6;
constexpr int kTtsFailed = 49;
constexpr int kHelpFailed = 72;
constexpr int kWarning = 73;
// Each ShowStartMessage call holds up the start for this long. With the library, the recogniser
// and the speech output all failing, that is 3 x 800 = 2400 ms.
constexpr int kStartWaitMs = 800;
constexpr int kSplashPumpMs = 1000;

// The cast to unsigned keeps negative codes printable: 10 gives "000A", -1 gives "FFFFFFFF". At
// most eight digits and the end mark are written, so 16 bytes are enough.
std::string HexCode(int32_t code) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04X", static_cast<uint32_t>(code));
    return buf;
}

// The model's message boxes through the program's message sink.
class tSinkPrompts final : public PromptProvider {
public:
    // Holds only a reference, so the sink must outlive this object.
    explicit tSinkPrompts(gui::MessageSink& sink) : sink_(sink) {}
    tPromptAnswer Show(const std::string& Text, const std::string& Caption, tPromptIcon Icon, bool WithCancel) override {
        // An icon other than Warning or Question is shown as Information.
        const gui::MsgIcon icon = Icon == tPromptIcon::Warning    ? gui::MsgIcon::Warning
                                  : Icon == tPromptIcon::Question ? gui::MsgIcon::Question
                                                                  : gui::MsgIcon::Information;
        const gui::MsgResult r = sink_.Show(Text, Caption, icon, WithCancel ? gui::MsgButtons::OkCancel : gui::MsgButtons::Ok);
        // Only an explicit Cancel result counts as Cancel; every other result is passed on as OK.
        return r == gui::MsgResult::Cancel ? tPromptAnswer::Cancel : tPromptAnswer::OK;
    }
    // Questions show real Yes and No buttons.
    tPromptAnswer Ask(const std::string& Text, const std::string& Caption, tPromptIcon Icon,
                      tPromptButtons Buttons) override {
        // Button sets other than Yes/No fall back to Show, which offers Cancel only for OKCancel.
        if (Buttons != tPromptButtons::YesNo) return Show(Text, Caption, Icon, Buttons == tPromptButtons::OKCancel);
        const gui::MsgIcon icon = Icon == tPromptIcon::Warning    ? gui::MsgIcon::Warning
                                  : Icon == tPromptIcon::Question ? gui::MsgIcon::Question
                                                                  : gui::MsgIcon::Information;
        // Anything but Yes comes back as No, so a caller never gets Cancel from a Yes/No question.
        return sink_.Show(Text, Caption, icon, gui::MsgButtons::YesNo) == gui::MsgResult::Yes ? tPromptAnswer::Yes
                                                                                              : tPromptAnswer::No;
    }

private:
    gui::MessageSink& sink_;
};

// An empty string gives false. The callers test for empty first, otherwise an unset path would
// turn into a lone backslash.
bool EndsWithSeparator(const std::string& s) { return !s.empty() && (s.back() == '\\' || s.back() == '/'); }

}  // namespace

// Does nothing without a splash window, which is also the state after FormCreate has closed it.
void TtxMainForm::Status(int text) {
    if (env_.splash) env_.splash->SetStatus(Text(text));
}

// The wait happens even when there is no splash to show the text on.
void TtxMainForm::ShowStartMessage(const std::string& text) {
    if (env_.splash) env_.splash->SetStatus(text);
    Pause(kStartWaitMs);
}

void TtxMainForm::Pause(int ms) { PumpMessages(*env_.clock, ms); }

// The order matters: settings give the data folder, the path mapper must be in Model.Paths before
// the help launcher and BindLibrary translate paths, and the speech engines must be tried before
// their database handle is passed on. The menus and tool bars must already exist, because the
// combo boxes and the Exchange and Notes actions are used here without a check.
void TtxMainForm::FormCreate() {
    setWindowTitle(QStringLiteral("Tavrix III SDK"));
    std::string error;
    // A text list that can't be loaded is reported on stderr only; the start goes on.
    if (!gui::LoadTextList(QStringLiteral(":/tavrix/designer/TavrixSDK.txt"), Model.anyLanguageDLG1, error))
        std::fprintf(stderr, "tavrix-designer: %s\n", error.c_str());
    RegisterElementClasses(Model);

    tSDKKonfig& c = Config();
    LoadSDKSettings(c);
    // An empty data path after loading is taken as the sign that the old settings should be read
    // instead.
    if (c.DataPath.empty()) LoadOldSDKSettings(c);
    // The data folder is kept in stored form, ending in a backslash.
    if (!c.DataPath.empty() && !EndsWithSeparator(c.DataPath)) c.DataPath += '\\';
    Status(kStatusSystem);
    // The working folder is a native path: it takes the stored form like any path from outside.
    if (c.DataPath.empty()) c.DataPath = gui::PathFromOutside(std::filesystem::current_path().string() + "/").stored;
    // Checked a second time because the path may just have been replaced by the working folder.
    if (!c.DataPath.empty() && !EndsWithSeparator(c.DataPath)) c.DataPath += '\\';
    c.DataPath = StoredPath(c.DataPath);
    Model.DataFolder = c.DataPath;
    Model.RecentFiles = c.History;
    // A mapper from env_ takes precedence. Otherwise ownPaths_ owns one, and Model.Paths is a
    // plain pointer to it, so ownPaths_ must stay in place as long as the model uses paths.
    if (!env_.paths) {
        ownPaths_ = std::make_unique<platform::PathMapper>(std::filesystem::current_path().string());
        ownPaths_->loadDriveRoots(platform::Registry::instance());
    }
    Model.Paths = env_.paths ? env_.paths : ownPaths_.get();
    prompts_ = std::make_unique<tSinkPrompts>(*env_.sink);
    Model.Prompts = prompts_.get();
    // Help pages not installed are looked for in the data folder.
    std::string nativeData;
    // If the data folder has no native form, the help launcher gets an empty folder instead of a
    // half-translated one.
    if (!Model.Paths->toNative(c.DataPath, nativeData).ok()) nativeData.clear();
    help_ = std::make_unique<gui::HelpLauncher>(
        QStringLiteral("TavrixSDK"), QString::fromStdString(nativeData), gui::HelpLauncher::Texts{Text(kHelpFailed), Text(kWarning)},
        *env_.sink, env_.urlOpener ? gui::UrlOpener(env_.urlOpener) : gui::DesktopUrlOpener());
    dialogs_ = std::make_unique<tShellDialogs>(*this, *env_.sink, env_.chooser, env_.run);
    Model.Dialogs = &dialogs_->Provider();

    BindLibrary();
    // Dial-up as the machine's setting names it; without one the dial-up controls stay off.
    runtime::BindRasApi();
    LoadSpeechEngines();
    dialogs_->SetAsrDatabase(AsrDatabaseHandle);

    // Setting the index from code doesn't emit activated, so no zoom or grid command runs here.
    ZoomComboBox->setCurrentIndex(ZoomItem100);
    RasterComboBox->setCurrentIndex(0);
    Status(kStatusGraphics);
    Pause(kSplashPumpMs);
    if (c.Tips) {
        gui::TTips tips = gui::MakeTips1();
        // The flag works in reverse here: it goes in as false, and if it comes back true, c.Tips
        // is cleared and the tips stay away at the next start.
        tips.ShowAtStart = false;
        tips.Execute(this, env_.run);
        c.Tips = !tips.ShowAtStart;
    }
    if (env_.splash) {
        env_.splash->close();
        env_.splash = nullptr;  // the program block frees it
    }
    for (QAction* a : {ExchangeButton, NotesButton, MSExchangeAnbindung1, LotusNotesAnbindung1}) {
        a->setEnabled(false);
        a->setVisible(false);
    }
    // The designer runs no lines; its scripts resolve stored paths as the window does.
    runtime::SetLinesRunningProvider([](int32_t) { return 0; });
    runtime::SetScriptPathMapper(Model.Paths);
    runtime::BuildFunctionTable();
    // The hook in env_ replaces the normal loading entirely. FormDestroy makes the same choice
    // with its own hook, so the two hooks should be set as a pair.
    if (env_.loadDLLDescriptions) env_.loadDLLDescriptions();
    else if (const auto unreadable = LoadDLLDescriptions(Model.DataFolder, *Model.Paths); !unreadable.empty()) {
        // \xF6 is the single-byte form of "ö", so this text is not UTF-8. The escape ends there
        // because the following "n" is not a hex digit.
        std::string text = "DLL-Beschreibungen k\xF6nnen nicht gelesen werden:";
        for (const std::string& line : unreadable) text += "\n" + line;
        env_.sink->Show(text, Text(kWarning), gui::MsgIcon::Warning, gui::MsgButtons::Ok);
    }
    windows_ = std::make_unique<tMdiHandlers>(*MDIArea, Model, *env_.sink);
    windows_->Activated = [this](TMDIChild& child) { ChildActivate(child); };
    clipboard_ = std::make_unique<tClipboard>();
    commands_ = std::make_unique<tUndoCommands>(Model, *clipboard_);
    // Finds the window by the diagram's address; a diagram without a window yields a default
    // point.
    commands_->ScrollPosition = [this](TVoiceDiagramm& d) {
        for (TMDIChild* c : Children())
            if (&c->Diagramm() == &d)
                return tPoint{c->ScrollBox1->horizontalScrollBar()->value(), c->ScrollBox1->verticalScrollBar()->value()};
        return tPoint{};
    };
    commands_->CloseGroupWindow = [this](tGruppenObj& group) {
        for (TMDIChild* c : Children())
            if (c->Model().Group == &group) c->close();
    };
    commands_->UpdateUndoMenu = [this](const tUndoMenuState& state) {
        UndoMenu->setText(gui::ToQString(state.Caption));
        UndoMenu->setEnabled(state.Enabled);
        SpeedButton5->setEnabled(state.Enabled);
    };
    commands_->SelectionChange = [this](TVoiceDiagramm*) { SelectionChange(); };
    Model.DiagramChange = [this](tProjectModel&) { DiagramChange(); };
    // The name is compared with the object name that CreatePalette takes from the palette table,
    // so a renamed button there would no longer be released.
    Model.ReleaseButton = [this](const char* button) {
        for (auto& [type, a] : PaletteButtons)
            if (a->objectName() == QLatin1String(button)) a->setChecked(false);
    };
    FindDlg = new gui::TFindDlg(this);
}

// A trace file is passed only while Debug is set; otherwise the path is empty and the level 0. If
// the path can't be translated, the stored form is used as it is. Model.Paths should be set before
// the call for the translation to happen.
void TtxMainForm::BindLibrary() {
    tSDKKonfig& c = Config();
    int32_t status = 0;
    std::string trace;
    if (c.Debug) {
        std::string native;
        trace = Model.Paths && Model.Paths->toNative(c.DataPath + "tracesdk.txt", native).ok() ? native
                                                                                                : c.DataPath + "tracesdk.txt";
    }
    ShowDebugImage(c.Debug);
    LibraryResult = runtime::BindTelephonyLibrary(trace, c.Debug ? c.Trace : 0, status);
    // The result is kept in LibraryResult in every case, but shown only if WaveBrowseViaCapi is
    // set. Code 10 appears as the text followed by "$000A".
    if (LibraryResult != 0 && c.WaveBrowseViaCapi) ShowStartMessage(Text(kLibraryFailed) + "$" + HexCode(LibraryResult));
}

// Recognition and speech output are tried independently: a failure in one is shown on the splash
// and doesn't keep the other from loading.
void TtxMainForm::LoadSpeechEngines() {
    const std::string asrDll = runtime::ReadHKLMDefault("\\ZELO32\\MISC\\ASRDLL", "ASR32313.DLL");
    const std::string asrDb = runtime::ReadHKLMDefault("\\ZELO32\\MISC\\ASRDB", "ASR1500 - Telephone");
    const int32_t asr = runtime::LoadAsrEngine(asrDll);
    if (asr != 0) {
        AsrEngineAbsent = true;
        ShowStartMessage(Text(kAsrFailed) + std::to_string(asr));
    } else {
        const int32_t handle = runtime::asrDbOpen(asrDb.c_str());
        // Values below 200 are treated as error numbers and shown; 200 and above are handles. A
        // handle of 0 stands for no open database.
        if (handle < 200) {
            AsrDatabaseHandle = 0;
            ShowStartMessage(Text(kAsrDatabaseFailed) + std::to_string(handle));
        } else {
            AsrDatabaseHandle = handle;
        }
    }
    const std::string ttsDll = runtime::ReadHKLMDefault("\\ZELO32\\MISC\\TTSDLL", "RSMGR10.DLL");
    const int32_t tts = runtime::LoadTtsEngine(ttsDll);
    if (tts != 0) ShowStartMessage(Text(kTtsFailed) + std::to_string(tts));
}

void TtxMainForm::FormShow() {
    UpdateRecentMenu();
    if (env_.globalVariablesFolder) env_.globalVariablesFolder(Config().DataPath + "comglobs\\");
    if (env_.arguments.empty()) {
        // Works on a copy, so that changes to the settings' list during loading can't disturb the
        // loop.
        const std::vector<std::string> docs = Config().OpenDocs;
        for (const std::string& doc : docs) LoadProject(doc, false);
    } else {
        // A command-line argument replaces the reopening of the last projects, and only the first
        // one is used.
        OpenFromOutside(env_.arguments.front());
    }
    const tSDKKonfig& c = Config();
    // The normal place is set before the state, so a maximized or minimized window has it to
    // return to.
    setGeometry(c.WindowLeft, c.WindowTop, c.WindowWidth, c.WindowHeight);
    switch (c.WindowState) {
        case 0: showNormal(); break;
        case 1: showMinimized(); break;
        case 2: showMaximized(); break;
        default: show(); break;
    }
}

void TtxMainForm::FormDestroy() {
    // A second call returns at once; without this the libraries would be released and the windows
    // deleted twice.
    if (destroyed_) return;
    destroyed_ = true;
    tSDKKonfig& c = Config();
    if (env_.freeDLLDescriptions) env_.freeDLLDescriptions();
    else FreeDLLDescriptions();
    runtime::UnbindTelephonyLibrary();
    runtime::SetRasBackend(nullptr);
    runtime::FreeFunctionTable();
    runtime::SetScriptPathMapper(nullptr);
    // The place is saved only for a normal window. Otherwise the settings keep the last normal
    // place, not the size of the maximized window.
    if (isMinimized()) {
        c.WindowState = 1;
    } else if (isMaximized()) {
        c.WindowState = 2;
    } else {
        c.WindowState = 0;
        const QRect g = geometry();
        c.WindowLeft = g.left();
        c.WindowTop = g.top();
        c.WindowWidth = g.width();
        c.WindowHeight = g.height();
    }
    c.OpenDocs.clear();
    for (TMDIChild* child : Children()) {
        const tProjectModel& m = child->Model();
        // Group windows and projects opened by full path are left out, so they don't come back at
        // the next start.
        if (!child->IsProjectWindow() || m.OpenedByFullPath) continue;
        const std::string& file = m.ProjectFile;
        // Files under the data folder are stored relative to it: with "C:\Data\" the file
        // "C:\Data\Demo" becomes "Demo". The comparison is exact, so a path spelled in other case
        // keeps its full form.
        c.OpenDocs.push_back(file.starts_with(Model.DataFolder) ? file.substr(Model.DataFolder.size()) : file);
    }
    c.History = Model.RecentFiles;
    clipboard_->Clear();
    WaitForReloads(true);
    SaveSDKSettings(c);
    // The database must be closed while the engine is still loaded, as the call goes into the
    // engine.
    if (runtime::AsrEngineLoaded()) runtime::asrDbClose(AsrDatabaseHandle);
    runtime::UnloadAsrEngine();
    runtime::UnloadTtsEngine();
    // The project windows go before the models they show (each takes its group windows).
    // A window closed a moment ago is no longer listed by the frame but still waits for its
    // deletion; it too must go while the models exist.
    std::vector<QPointer<TMDIChild>> windows;
    for (TMDIChild* child : MDIArea->findChildren<TMDIChild*>()) windows.emplace_back(child);
    for (QPointer<TMDIChild>& child : windows)
        if (child && child->IsProjectWindow()) delete child.data();
    // Windows already deleted together with their project window have become null in their
    // QPointer, and deleting null does nothing. What remains here are windows that no project
    // window took along.
    for (QPointer<TMDIChild>& child : windows) delete child.data();
    windows_.reset();
}

}  // namespace tavrix::designer
