/*
 * Builds the MDI frame and keeps its project windows in step with the models in Model.Windows. A
 * path from outside runs through OpenFromOutside and LoadProject to ShowProject, which finds the
 * model's window or makes and wires a new one; when that window goes, RemoveModel takes its model
 * out of the list. Keys and wheel turns go to the active child, and F5 ends in TraceKey. The
 * constructor needs its order: tool bars, then the control bar that takes them, then Loaded and
 * FormCreate. closeEvent only asks the windows, while FormDestroy runs from the destructor.
 */
#include "txdeveloDialogs.h"
#include "txdeveloForm.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>
#include <QtGui/QCloseEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMdiArea>
#include <QtWidgets/QMenu>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QToolBar>

#include <filesystem>

#include "Codec.h"
#include "ControlBarPos.h"
#include "DiagrammWidget.h"
#include "FindDlg.h"
#include "HelpLauncher.h"
#include "MessageSink.h"
#include "PathHelpers.h"
#include "TxMdiHandlers.h"
#include "SplashForm.h"
#include "TextLists.h"
#include "Tips.h"
#include "TraceCommands.h"
#include "Txueber.h"
#include "TxMdi.h"
#include "txdeveloUndo.h"
#include "oisdn32.h"
#include "tavrix/platform/Clock.h"
#include "tavrix/platform/PathMap.h"
#include "tavrix/platform/Registry.h"
#include "txAllgSDK.h"
#include "EditorLauncher.h"

namespace tavrix::designer {

namespace {
constexpr int kJumpCaption = 78;
}

// Events are dispatched at least once, even for 0 ms. With a clock other than the real one the
// loop never sleeps, because real waiting would not move that clock; it ends only when the clock
// itself reaches the end time.
void PumpMessages(const platform::Clock& clock, int ms) {
    const auto end = clock.steadyNow() + std::chrono::milliseconds(ms);
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        const auto now = clock.steadyNow();
        if (now >= end) return;
        if (&clock != &platform::Clock::real()) continue;
        // Wait for the next event or the rest of the time, whichever comes first.
        QEventLoop loop;
        // The timer is there to wake the wait below. The cast rounds down, so a remaining 0.4 ms
        // gives a timer of 0 ms, and the outer loop goes round again until the clock has reached
        // the end.
        QTimer::singleShot(std::chrono::duration_cast<std::chrono::milliseconds>(end - now), &loop, &QEventLoop::quit);
        loop.processEvents(QEventLoop::WaitForMoreEvents);
    }
}

TtxMainForm::TtxMainForm(tDesignerEnv env, QWidget* parent) : QMainWindow(parent), env_(std::move(env)) {
    if (!env_.clock) env_.clock = &platform::Clock::real();
    setObjectName(QStringLiteral("txMain"));
    MDIArea = new QMdiArea(this);
    MDIArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    MDIArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setCentralWidget(MDIArea);
    // The empty area gets the filter too, so a wheel turn beside the windows reaches the active
    // one.
    MDIArea->viewport()->installEventFilter(this);
    CreateToolBars();
    CreateMenus();
    connect(MDIArea, &QMdiArea::subWindowActivated, this, [this] { UpdateToolsItems(); });
    controlBar_ = std::make_unique<tControlBar>(*this, std::vector<QToolBar*>{Toolbar2, Toolbar4, ToolBar3});
    Loaded();
    FormCreate();
}

void TtxMainForm::SetBrowsers(tDesignerBrowsers* browsers) {
    if (dialogs_) dialogs_->SetBrowsers(browsers);
}

// FormDestroy runs while the members still exist. Qt deletes the remaining child widgets later, in
// the base destructor, when the members are already gone.
TtxMainForm::~TtxMainForm() {
    FormDestroy();
}

void TtxMainForm::Loaded() {
    controlBar_->RestoreToolBars();
    UpdateLeistenItems();
}

TMDIChild* TtxMainForm::ActiveChild() const {
    return dynamic_cast<TMDIChild*>(MDIArea->activeSubWindow());
}

// The result is a list of its own, so a caller may delete windows while going through it, as
// Neu1Click does.
std::vector<TMDIChild*> TtxMainForm::Children() const {
    std::vector<TMDIChild*> out;
    for (QMdiSubWindow* w : MDIArea->subWindowList(QMdiArea::CreationOrder))
        if (auto* c = dynamic_cast<TMDIChild*>(w)) out.push_back(c);
    return out;
}

std::string StoredPath(std::string path) {
    for (char& ch : path)
        if (ch == '/') ch = '\\';
    return path;
}

TMDIChild* TtxMainForm::LoadProject(const std::string& FileName, bool FullPath) {
    // A path from the command line or a second start is native; the model keeps stored paths.
    tProjectModel* model = Model.LoadProject(FullPath ? StoredPath(FileName) : FileName, FullPath);
    TMDIChild* child = model ? ShowProject(*model) : nullptr;
    UpdateRecentMenu();
    return child;
}

// Windows are matched by the model's address, so showing a model twice activates its window
// instead of opening a second one.
TMDIChild* TtxMainForm::ShowProject(tProjectModel& model) {
    for (TMDIChild* c : Children()) {
        if (&c->Model() != &model) continue;
        MDIArea->setActiveSubWindow(c);
        return c;
    }
    auto* child = new TMDIChild(model);
    WireChild(*child);
    child->OnDestroy = [this](TMDIChild& c) { ChildDestroy(c); };
    // Without filters on the scroll area and the canvas, the wheel over a diagram would not pass
    // through eventFilter.
    child->ScrollBox1->viewport()->installEventFilter(this);
    child->Canvas->installEventFilter(this);
    MDIArea->addSubWindow(child);
    child->showMaximized();
    MDIArea->setActiveSubWindow(child);
    UpdateToolsItems();
    return child;
}

// The handlers every project window's diagram gets; a group window copies them.
void TtxMainForm::WireChild(TMDIChild& child) {
    TVoiceDiagramm& d = child.Diagramm();
    d.OnKeyPress = [this](TVoiceDiagramm&, int Key) { DiagramKeyPress(Key); };
    commands_->Wire(d);
    d.OnChange = [this](TVoiceDiagramm&) { DiagramChange(); };
    d.OnSelectionChange = [this](TVoiceDiagramm&) { SelectionChange(); };
    d.JumpCaption = Text(kJumpCaption);
    child.Canvas->SetMenus(PopupMenu2, PopupMenu1);
    windows_->Wire(child);
}

void TtxMainForm::RemoveModel(TMDIChild& child) {
    tProjectModel* m = &child.Model();
    for (int i = 0; i < Model.Windows.Count(); ++i)
        if (&Model.Windows[i] == m) {
            // The pointer is cleared before AtFree, or it would outlive its model. The loop must
            // stop afterwards, since the list it counts over has changed.
            if (Model.ActiveWindow == m) Model.ActiveWindow = nullptr;
            Model.Windows.AtFree(i);
            break;
        }
}

void TtxMainForm::Activate(const QString& path) {
    if (isMinimized()) showNormal();
    show();
    raise();
    activateWindow();
    if (!path.isEmpty()) OpenFromOutside(path.toStdString());
}

TMDIChild* TtxMainForm::OpenFromOutside(const std::string& bytes) {
    const gui::OutsidePath outside = gui::PathFromOutside(bytes);
    if (!outside.ok()) {
        env_.sink->Show(gui::FromQString(outside.error).bytes, Text(73), gui::MsgIcon::Warning);
        return nullptr;
    }
    // An accepted but empty path opens nothing and shows no box.
    return outside.stored.empty() ? nullptr : LoadProject(outside.stored, true);
}

void TtxMainForm::UpdateToolsItems() {
    const bool any = !MDIArea->subWindowList().isEmpty();
    for (QAction* a : {Ansagen1, Datenbanken1, Faxe1}) a->setEnabled(any);
}

void TtxMainForm::UpdateRecentMenu() {
    for (size_t i = 0; i < His.size(); ++i) {
        const bool filled = i < Model.RecentFiles.size();
        if (!filled) continue;  // items beyond the list keep their captions
        const std::string entry = Model.RecentFiles[i];
        const size_t dot = entry.rfind('.');
        const size_t slash = entry.rfind('\\');
        // Only a dot after the last backslash starts an extension: Demo\Demo.trx is shown as "1.
        // Demo\Demo", while v1.2\Demo keeps its dot.
        const bool ext = dot != std::string::npos && (slash == std::string::npos || dot > slash);
        His[i]->setText(QStringLiteral("&%1. ").arg(i + 1) + gui::ToQString(ext ? entry.substr(0, dot) : entry));
        His[i]->setVisible(true);
    }
}

void TtxMainForm::ApplyZoom(TMDIChild& child, int percent) {
    child.SetZoom(percent);
    // The focus goes back to the window, so the next keys reach the diagram and not a combo box.
    child.setFocus();
}

void TtxMainForm::ApplyGrid(TMDIChild& child, int grid) {
    child.SetGrid(grid);
    child.setFocus();
}

// ---- Keys and wheel ------------------------------------------------------------------------

void TtxMainForm::keyPressEvent(QKeyEvent* event) {
    const int vk = VirtualKey(event->key());
    // With no window open the key is handled here directly, so F5 works without a project.
    // Otherwise the child has it first, and the diagram's OnKeyPress leads back to
    // DiagramKeyPress.
    if (TMDIChild* c = ActiveChild())
        c->KeyDown(vk, ShiftState(event->modifiers()));
    else
        DiagramKeyPress(vk);
    event->accept();
}

void TtxMainForm::keyReleaseEvent(QKeyEvent* event) {
    // A held key makes Qt send repeated releases; only the real one is passed on.
    if (TMDIChild* c = ActiveChild(); c && !event->isAutoRepeat()) c->KeyUp(VirtualKey(event->key()), ShiftState(event->modifiers()));
    event->accept();
}

void TtxMainForm::wheelEvent(QWheelEvent* event) {
    if (TMDIChild* c = ActiveChild()) c->WheelScroll(event->angleDelta().y());
    event->accept();
}

bool TtxMainForm::eventFilter(QObject* watched, QEvent* event) {
    // The wheel turns the active project window wherever the mouse is over the frame.
    if (event->type() == QEvent::Wheel) {
        if (TMDIChild* c = ActiveChild()) c->WheelScroll(static_cast<QWheelEvent*>(event)->angleDelta().y());
        // The wheel event is swallowed even with no active window, so the watched widget never
        // scrolls by itself.
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void TtxMainForm::DiagramKeyPress(int Key) {
    constexpr int kF5 = 116;
    if (Key == kF5) TraceKey();
}

void TtxMainForm::TraceKey() {
    gui::TraceLocally t;
    t.path = gui::ToQString(Config().DataPath + "tracesdk.txt");
    if (env_.paths || ownPaths_) {
        std::string native;
        // The mapper handed in goes before the window's own; if neither gives a native path, the
        // stored one set above stays.
        const platform::PathMapper& m = env_.paths ? *env_.paths : *ownPaths_;
        if (m.toNative(Config().DataPath + "tracesdk.txt", native).ok()) t.path = QString::fromStdString(native);
    }
    if (runtime::TelephonyReady && runtime::ZELO32_TRACE.bound())
        t.trace = [](int32_t h, uint32_t mask, const char* file) { return runtime::ZELO32_TRACE(h, mask, file); };
    t.indicator = [this](bool on) { ShowDebugImage(on); };
    t.launcher = gui::EditorLauncher(env_.urlOpener ? gui::UrlOpener(env_.urlOpener) : gui::DesktopUrlOpener());
    // F5 works as a switch: with Config().Debug set it stops the trace, otherwise it starts one.
    if (Config().Debug)
        t.Stop(gui::ToQString(Config().Editor), Config().Debug, *env_.sink, env_.run, this);
    else
        t.Start(Config().Trace, Config().Debug, *env_.sink, env_.run, this);
}

// ---- Settings dialog -----------------------------------------------------------------------

void TtxMainForm::AllgemeineEinstellungen1Click() {
    tAllgSDKEnv e;
    e.sink = env_.sink;
    e.chooser = env_.chooser;
    e.help = help_.get();
    e.controllerCount = runtime::TelephonyReady ? runtime::ControllerCount : 0;
    e.recreateBrowserLine = env_.recreateBrowserLine;
    TAllgemeineEinstellungDlg dlg(Config(), std::move(e), this);
    env_.run(dlg);
}

// ---- About and tips ------------------------------------------------------------------------

void TtxMainForm::Info1Click() {
    gui::TAboutBox box(this);
    if (!env_.aboutGraphic.empty()) box.LoadBranding(QString::fromStdString(env_.aboutGraphic), "\\OEMDATA\\SDKINFO");
    env_.run(box);
}

void TtxMainForm::TipsundTricks1Click() {
    gui::TTips tips = gui::MakeTips1();
    // The setting is stored the other way round: Tips false shows the tips at the start, and
    // clearing the box there turns it to true.
    tips.ShowAtStart = !Config().Tips;
    tips.Execute(this, env_.run);
    Config().Tips = !tips.ShowAtStart;
}

// ---- End -----------------------------------------------------------------------------------

void TtxMainForm::closeEvent(QCloseEvent* event) {
    // Each project window is asked as if it closed; one that refuses keeps the program
    // running. The windows stay until FormDestroy has listed them for the next start.
    for (TMDIChild* child : Children()) {
        if (!child->IsProjectWindow()) continue;
        bool canClose = true;
        ChildCloseQuery(*child, canClose);
        // The first refusal ends the round: later windows are not asked, and the tool bars are not
        // saved.
        if (!canClose) {
            event->ignore();
            return;
        }
    }
    controlBar_->SaveToolBars();
    QMainWindow::closeEvent(event);
}

}  // namespace tavrix::designer
