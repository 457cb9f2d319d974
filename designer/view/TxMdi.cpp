#include "TxMdi.h"

#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include "Codec.h"
#include "DiagrammWidget.h"

namespace tavrix::designer {

TMDIChild::KeyHandler TMDIChild::DefaultKeyDown() {
    return [](TVoiceDiagramm& d, int Key, int) {
        if (d.OnKeyPress) d.OnKeyPress(d, Key);
    };
}

TMDIChild::TMDIChild(tProjectModel& Model, QWidget* Parent, const tPictureSet* Pictures)
    : QMdiSubWindow(Parent), model_(Model), diagram_(std::make_unique<TVoiceDiagramm>(Model)) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(gui::ToQString(model_.Caption));
    ScrollBox1 = new QScrollArea(this);
    ScrollBox1->setFrameShape(QFrame::NoFrame);
    ScrollBox1->setWidgetResizable(false);
    Canvas = new TDiagrammWidget(*diagram_, nullptr, Pictures);
    ScrollBox1->setWidget(Canvas);
    setWidget(ScrollBox1);
    resize(NormalWidth, NormalHeight);
    // The canvas and the scroll area must not swallow keys before the window saw them.
    ScrollBox1->installEventFilter(this);
    Canvas->installEventFilter(this);
    Canvas->setFocusPolicy(Qt::StrongFocus);
    setFocusProxy(Canvas);
}

TMDIChild::~TMDIChild() {
    if (OnDestroy) OnDestroy(*this);
}

void TMDIChild::SetZoom(int Percent) {
    const int old = diagram_->Zoom();
    QScrollBar* h = ScrollBox1->horizontalScrollBar();
    QScrollBar* v = ScrollBox1->verticalScrollBar();
    const int x = h->value() / old * Percent;
    const int y = v->value() / old * Percent;
    diagram_->SetZoom(Percent);
    FormResize();
    h->setValue(x);
    v->setValue(y);
}

void TMDIChild::WheelScroll(int Delta) {
    QScrollBar* v = ScrollBox1->verticalScrollBar();
    v->setValue(v->value() - Delta);
}

void TMDIChild::FormResize() {
    Canvas->setFixedSize(diagram_->PixelWidth(), diagram_->PixelHeight());
}

void TMDIChild::KeyDown(int Key, int Shift) {
    if (OnKeyDown) OnKeyDown(*diagram_, Key, Shift);
}

void TMDIChild::KeyUp(int Key, int Shift) {
    if (OnKeyUp) OnKeyUp(*diagram_, Key, Shift);
}

bool TMDIChild::eventFilter(QObject* watched, QEvent* event) {
    // The window sees the keys of its canvas and scroll area first and hands each to the
    // diagram once; the scroll area does not move on arrow keys by itself.
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        const auto* k = static_cast<QKeyEvent*>(event);
        const int vk = VirtualKey(k->key());
        if (event->type() == QEvent::KeyPress)
            KeyDown(vk, ShiftState(k->modifiers()));
        else if (!k->isAutoRepeat())
            KeyUp(vk, ShiftState(k->modifiers()));
        return true;
    }
    return QMdiSubWindow::eventFilter(watched, event);
}

int VirtualKey(int QtKey) {
    if (QtKey >= Qt::Key_F1 && QtKey <= Qt::Key_F12) return 112 + (QtKey - Qt::Key_F1);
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
    return (m & Qt::ShiftModifier ? 1 : 0) | (m & Qt::AltModifier ? 2 : 0) | (m & Qt::ControlModifier ? 4 : 0);
}

}  // namespace tavrix::designer
