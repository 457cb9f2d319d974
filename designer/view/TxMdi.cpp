/*
 * Frames one diagram canvas in an MDI window and ties scroll bars, zoom, keys and lifetime to it.
 * Both constructors end in FormCreate, which builds the scroll area and canvas and puts an event
 * filter on them, so that their keys go to the diagram as Windows key codes. A project window and
 * its group windows know each other through guarded pointers set by AttachGroup, and the project
 * window deletes those still open when it goes. Teardown follows a fixed order: group windows,
 * group detachment, canvas, diagram, then OnDestroy.
 */
#include "TxMdi.h"

#include <QtGui/QCloseEvent>
#include <QtGui/QCursor>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include <algorithm>

#include "Codec.h"
#include "DiagrammWidget.h"

namespace tavrix::designer {

// model_ is a reference, so the caller's model must outlive the window.
TMDIChild::TMDIChild(tProjectModel& Model, QWidget* Parent, const tPictureSet* Pictures)
    : QMdiSubWindow(Parent), model_(Model), diagram_(std::make_unique<TVoiceDiagramm>(Model)) {
    FormCreate(Pictures);
}

// Model is empty once moved from, so model_ binds to *ownModel_. That relies on ownModel_ being
// declared before model_ in the class, and on Model not being null.
TMDIChild::TMDIChild(std::unique_ptr<tProjectModel> Model, QWidget* Parent, const tPictureSet* Pictures)
    : QMdiSubWindow(Parent), ownModel_(std::move(Model)), model_(*ownModel_),
      diagram_(std::make_unique<TVoiceDiagramm>(model_)) {
    FormCreate(Pictures);
}

void TMDIChild::FormCreate(const tPictureSet* Pictures) {
    // An accepted close deletes the window, so pointers to it must not be used after that.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(gui::ToQString(model_.Caption));
    CursorPos = [] { return QCursor::pos(); };
    ScrollBox1 = new QScrollArea(this);
    ScrollBox1->setFrameShape(QFrame::NoFrame);
    ScrollBox1->setWidgetResizable(false);
    Canvas = new TDiagrammWidget(*diagram_, nullptr, Pictures);
    // The scroll area takes ownership of the canvas, and deleting ScrollBox1 deletes both.
    ScrollBox1->setWidget(Canvas);
    setWidget(ScrollBox1);
    resize(NormalWidth, NormalHeight);
    // The canvas and the scroll area must not swallow keys before the window saw them.
    ScrollBox1->installEventFilter(this);
    Canvas->installEventFilter(this);
    Canvas->setFocusPolicy(Qt::StrongFocus);
    // Focus given to the window lands on the canvas, whose keys pass through eventFilter.
    setFocusProxy(Canvas);
    diagram_->OnAutoScroll = [this](TVoiceDiagramm&) { AutoScroll(); };
    connect(this, &QMdiSubWindow::aboutToActivate, this, [this] {
        if (OnActivate) OnActivate(*this);
    });
    FormResize();
}

TMDIChild::~TMDIChild() {
    // A project window takes its group windows with it: they show its groups.
    for (QPointer<TMDIChild>& g : groupWindows_) delete g.data();
    // A group window that was never asked to close still gives the group back its elements
    // and history.
    if (model_.Group) DetachGroupWindow(model_);
    // The canvas's destructor still clears callbacks in the diagram, so it has to run before
    // diagram_ is reset.
    delete ScrollBox1;  // the canvas refers to the diagram
    ScrollBox1 = nullptr;
    Canvas = nullptr;
    diagram_.reset();
    // By now the canvas and the diagram are gone: a handler may use Model(), but not Diagramm() or
    // Canvas.
    if (OnDestroy) OnDestroy(*this);
}

// A closed window leaves a null entry behind, which is skipped here. The result is a separate
// list, so callers may close windows while walking through it.
std::vector<TMDIChild*> TMDIChild::GroupWindows() const {
    std::vector<TMDIChild*> out;
    for (const QPointer<TMDIChild>& g : groupWindows_)
        if (g) out.push_back(g.data());
    return out;
}

void TMDIChild::AttachGroup(TMDIChild& Project, tGruppenObj& Group, int Number) {
    // Neither side owns the other through these pointers; each becomes null by itself when its
    // window is deleted.
    parent_ = &Project;
    Project.groupWindows_.emplace_back(this);
    AttachGroupWindow(model_, Project.Model(), Group, Number);
    diagram_->Clipboard = Project.Diagramm().Clipboard;
    diagram_->JumpCaption = Project.Diagramm().JumpCaption;
    // Has to follow AttachGroupWindow, which brings the project's zoom into model_.
    diagram_->SetZoom(model_.Zoom);
    FormResize();
}

void TMDIChild::SetZoom(int Percent) {
    const int old = diagram_->Zoom();
    QScrollBar* h = ScrollBox1->horizontalScrollBar();
    QScrollBar* v = ScrollBox1->verticalScrollBar();
    // Both positions are read before the zoom changes, because resizing the canvas can make the
    // bars clamp their values.
    const int x = h->value() / old * Percent;
    const int y = v->value() / old * Percent;
    diagram_->SetZoom(Percent);
    FormResize();
    // Set after FormResize, since a bar cuts a value to its current range and the range follows
    // the new canvas size.
    h->setValue(x);
    v->setValue(y);
}

void TMDIChild::WheelScroll(int Delta) {
    QScrollBar* v = ScrollBox1->verticalScrollBar();
    // A positive Delta moves the view up; the bar itself stops at its ends.
    v->setValue(v->value() - Delta);
}

void TMDIChild::FormResize() {
    // Canvas is null until FormCreate has made it and again after the destructor has deleted it.
    if (!Canvas) return;
    // The scroll "range" is the canvas's pixel size, not the scroll bar's maximum.
    const tScrollRanges r = ScrollRanges(model_.DiagramWidth, model_.DiagramHeight, diagram_->Zoom());
    Canvas->setFixedSize(r.Horizontal, r.Vertical);
    // A hundredth of a very small canvas could come out as 0, and the arrows of the bar would then
    // not move it.
    ScrollBox1->horizontalScrollBar()->setSingleStep(std::max(1, ScrollStep(r.Horizontal)));
    ScrollBox1->verticalScrollBar()->setSingleStep(std::max(1, ScrollStep(r.Vertical)));
}

void TMDIChild::AutoScroll() {
    QWidget* box = ScrollBox1->viewport();
    // Relative to the visible part of the canvas, so a cursor outside it gives negative values or
    // values beyond the width or height.
    const QPoint c = box->mapFromGlobal(CursorPos());
    const tScrollRanges r = ScrollRanges(model_.DiagramWidth, model_.DiagramHeight, diagram_->Zoom());
    const tScrollDelta d = AutoScrollDelta(c.x(), c.y(), box->width(), box->height(), r);
    QScrollBar* h = ScrollBox1->horizontalScrollBar();
    QScrollBar* v = ScrollBox1->verticalScrollBar();
    // No limit check is needed, as the bar clamps the value to its range.
    if (d.X) h->setValue(h->value() + d.X);
    if (d.Y) v->setValue(v->value() + d.Y);
}

void TMDIChild::KeyDown(int Key, int Shift) {
    // 0 is what VirtualKey returns for a key without a code; such keys do not reach the diagram.
    if (Key) diagram_->HandleKeyDown(Key, static_cast<unsigned>(Shift));
}

void TMDIChild::KeyUp(int Key, int Shift) {
    if (Key) diagram_->HandleKeyUp(Key, static_cast<unsigned>(Shift));
}

void TMDIChild::closeEvent(QCloseEvent* event) {
    // Without a handler the window may close.
    bool canClose = true;
    if (OnCloseQuery) OnCloseQuery(*this, canClose);
    if (!canClose) {
        // Ignoring the event keeps the window open, and returning here keeps the base class from
        // handling the close.
        event->ignore();
        return;
    }
    QMdiSubWindow::closeEvent(event);
}

void TMDIChild::resizeEvent(QResizeEvent* event) {
    QMdiSubWindow::resizeEvent(event);
    FormResize();
}

bool TMDIChild::eventFilter(QObject* watched, QEvent* event) {
    // The model keeps the client size: new start, hang-up and group elements are placed by it.
    if (watched == ScrollBox1 && event->type() == QEvent::Resize) {
        model_.Width = ScrollBox1->width();
        model_.Height = ScrollBox1->height();
    }
    // The window sees the keys of its canvas and scroll area first and hands each to the
    // diagram once; the scroll area does not move on arrow keys by itself.
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        const auto* k = static_cast<QKeyEvent*>(event);
        const int vk = VirtualKey(k->key());
        // Repeated presses are passed on, so a held key keeps acting. Releases made by auto-repeat
        // are dropped, and the diagram sees one KeyUp when the key is really let go.
        if (event->type() == QEvent::KeyPress)
            KeyDown(vk, ShiftState(k->modifiers()));
        else if (!k->isAutoRepeat())
            KeyUp(vk, ShiftState(k->modifiers()));
        // Keys without a code are consumed here too, so neither the canvas nor the scroll area
        // reacts to them.
        return true;
    }
    return QMdiSubWindow::eventFilter(watched, event);
}

int VirtualKey(int QtKey) {
    // The function keys run in sequence in both numberings: F5 gives 112 + 4 = 116.
    if (QtKey >= Qt::Key_F1 && QtKey <= Qt::Key_F12) return 112 + (QtKey - Qt::Key_F1);
    // Qt numbers digits and capital letters by their ASCII codes, which are also the Windows
    // codes: A is 65 in both.
    if ((QtKey >= Qt::Key_0 && QtKey <= Qt::Key_9) || (QtKey >= Qt::Key_A && QtKey <= Qt::Key_Z)) return QtKey;
    switch (QtKey) {
        case Qt::Key_Backspace: return 8;
        case Qt::Key_Tab: return 9;
        case Qt::Key_Return:
        case Qt::Key_Enter: return 13;
        case Qt::Key_Shift: return 16;
        case Qt::Key_Control: return 17;
        case Qt::Key_Alt: return 18;
        case Qt::Key_Escape: return 27;
        case Qt::Key_Space: return 32;
        case Qt::Key_PageUp: return 33;
        case Qt::Key_PageDown: return 34;
        case Qt::Key_End: return 35;
        case Qt::Key_Home: return 36;
        case Qt::Key_Left: return 37;
        case Qt::Key_Up: return 38;
        case Qt::Key_Right: return 39;
        case Qt::Key_Down: return 40;
        case Qt::Key_Insert: return 45;
        case Qt::Key_Delete: return 46;
        default: return 0;
    }
}

int ShiftState(Qt::KeyboardModifiers m) {
    // Shift is 1, Alt 2 and Ctrl 4, so Ctrl with Shift gives 5. Mouse buttons are not part of this
    // value.
    return (m & Qt::ShiftModifier ? 1 : 0) | (m & Qt::AltModifier ? 2 : 0) | (m & Qt::ControlModifier ? 4 : 0);
}

}  // namespace tavrix::designer
