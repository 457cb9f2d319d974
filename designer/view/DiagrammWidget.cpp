/*
 * Paints a diagram and feeds Qt mouse events into it. Positions are turned from canvas pixels into
 * diagram units before they reach MouseDown, MouseMove or MouseUp. The diagram answers through
 * callbacks installed by the constructor and SetMenus, which resize or repaint the widget, show
 * the tip, run the auto-scroll timer and pop up menus. Those callbacks capture the widget, so the
 * diagram must outlive it and the destructor takes them out again. A repaint goes from the white
 * ground up to the overlay of the current mode.
 */
#include "DiagrammWidget.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPaintEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolTip>

#include "Codec.h"
#include "DiagrammPainter.h"
#include "KommentarPaint.h"
#include "txelemenKommentar.h"

namespace tavrix::designer {

namespace {

const QColor kGrey(128, 128, 128);
// The picture being moved shows through at this strength.
constexpr double DragOpacity = 100.0 / 255.0;

// The pen that inverts what lies below it.
void InvertingPen(QPainter& p, const QColor& c) {
    // This mode inverts the pixels below and ignores the source colour, so c does not show in the
    // result. It stays set on the painter, and the caller has to save and restore around it.
    p.setCompositionMode(QPainter::RasterOp_NotDestination);
    p.setPen(QPen(c, 1));
    p.setBrush(Qt::NoBrush);
}

tMouseButton ButtonOf(Qt::MouseButton b) {
    // Buttons other than right and middle, such as the extra side buttons, count as left.
    if (b == Qt::RightButton) return tMouseButton::Right;
    if (b == Qt::MiddleButton) return tMouseButton::Middle;
    return tMouseButton::Left;
}

// Right and Bottom lie just outside the area: Left 10 and Right 30 give a width of 20, covering
// pixels 10 to 29.
QRect ToQRect(const tRect& r) { return QRect(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top); }

tQtToolTip& DefaultToolTip() {
    // Built on the first call and shared by the widgets that have no tip of their own; they keep a
    // plain pointer and do not delete it.
    static tQtToolTip tip;
    return tip;
}

}  // namespace

void tQtToolTip::Show(QWidget& Canvas, QPoint Pixel, const QString& Text) {
    // The old tip is taken down first, so an empty text simply leaves none showing.
    QToolTip::hideText();
    if (!Text.isEmpty()) QToolTip::showText(Canvas.mapToGlobal(Pixel), Text, &Canvas);
}

unsigned MouseShift(Qt::KeyboardModifiers Modifiers, Qt::MouseButtons Buttons) {
    // Ctrl held with the left button gives ssCtrl | ssLeft. The double-click bit is not known
    // here; Press adds it.
    unsigned shift = 0;
    if (Modifiers & Qt::ShiftModifier) shift |= ssShift;
    if (Modifiers & Qt::AltModifier) shift |= ssAlt;
    if (Modifiers & Qt::ControlModifier) shift |= ssCtrl;
    if (Buttons & Qt::LeftButton) shift |= ssLeft;
    if (Buttons & Qt::RightButton) shift |= ssRight;
    if (Buttons & Qt::MiddleButton) shift |= ssMiddle;
    return shift;
}

// The picture set is kept by reference, so one that is passed in must outlive the widget.
TDiagrammWidget::TDiagrammWidget(TVoiceDiagramm& Diagram, QWidget* Parent, const tPictureSet* Pictures)
    : QWidget(Parent), diagram_(Diagram), pictures_(Pictures ? *Pictures : tPictureSet::Resources()),
      toolTip_(&DefaultToolTip()) {
    // Qt does not clear the background with this attribute set, so paintEvent must cover the whole
    // dirty rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, Qt reports moves only while a button is held down.
    setMouseTracking(true);
    setFixedSize(diagram_.PixelWidth(), diagram_.PixelHeight());
    autoScroll_.setInterval(AutoScrollInterval);
    connect(&autoScroll_, &QTimer::timeout, this, [this] { diagram_.AutoScrollTick(); });
    diagram_.OnResize = [this](int w, int h) { setFixedSize(w, h); };
    diagram_.OnInvalidate = [this] { update(); };
    // The rectangle goes to update() unscaled, so it has to arrive in canvas pixels.
    diagram_.OnInvalidateRect = [this](const tRect& r) { update(ToQRect(r)); };
    // The tip appears at mouse_, which is why the mouse handlers store the position before they
    // call the diagram.
    diagram_.OnShowHint = [this](const std::string& text) { toolTip_->Show(*this, mouse_, gui::ToQString(text)); };
    diagram_.OnAutoScrollTimer = [this](bool run) {
        if (run)
            autoScroll_.start();
        else
            autoScroll_.stop();
    };
}

TDiagrammWidget::~TDiagrammWidget() {
    diagram_.OnResize = nullptr;
    diagram_.OnInvalidate = nullptr;
    diagram_.OnInvalidateRect = nullptr;
    diagram_.OnShowHint = nullptr;
    diagram_.OnAutoScrollTimer = nullptr;
    diagram_.OnJumpMenu = nullptr;
    diagram_.OnPopupMenu = nullptr;
}

void TDiagrammWidget::SetMenus(QMenu* Jump, QMenu* Popup) {
    jumpMenu_ = Jump;
    popupMenu_ = Popup;
    // Clearing both first means that a nullptr menu also removes the callback of an earlier one.
    // The menus are not owned here and must live as long as they are set.
    diagram_.OnJumpMenu = nullptr;
    diagram_.OnPopupMenu = nullptr;
    if (Jump)
        diagram_.OnJumpMenu = [this](const std::string& caption, tPoint p) {
            // The caption replaces the text of the first action; an empty menu is popped up
            // unchanged.
            if (!jumpMenu_->actions().isEmpty()) jumpMenu_->actions().first()->setText(gui::ToQString(caption));
            jumpMenu_->popup(mapToGlobal(QPoint(p.X, p.Y)));
        };
    if (Popup) diagram_.OnPopupMenu = [this](tPoint p) { popupMenu_->popup(mapToGlobal(QPoint(p.X, p.Y))); };
}

// The caller keeps ownership, so its object must stay alive until it is replaced or the widget is
// gone.
void TDiagrammWidget::SetToolTip(tToolTip* ToolTip) { toolTip_ = ToolTip ? ToolTip : &DefaultToolTip(); }

tPoint TDiagrammWidget::ToDiagram(QPoint Pixel) const {
    const int z = diagram_.Zoom();
    // Integer division drops the fraction: at zoom 150, pixel 100 becomes 10000 / 150 = 66. The
    // zoom must not be 0.
    return {Pixel.x() * 100 / z, Pixel.y() * 100 / z};
}

// ---- Mouse --------------------------------------------------------------------------------

void TDiagrammWidget::Press(QMouseEvent* event, bool Double) {
    mouse_ = event->position().toPoint();
    const tPoint p = ToDiagram(mouse_);
    const unsigned shift = MouseShift(event->modifiers(), event->buttons() | event->button()) | (Double ? unsigned{ssDouble} : 0u);
    diagram_.MouseDown(ButtonOf(event->button()), shift, p.X, p.Y);
}

void TDiagrammWidget::mousePressEvent(QMouseEvent* event) { Press(event, false); }

// Qt sends this event in place of the second press, so it has to start a MouseDown as well, marked
// with ssDouble.
void TDiagrammWidget::mouseDoubleClickEvent(QMouseEvent* event) { Press(event, true); }

void TDiagrammWidget::mouseMoveEvent(QMouseEvent* event) {
    mouse_ = event->position().toPoint();
    const tPoint p = ToDiagram(mouse_);
    diagram_.MouseMove(MouseShift(event->modifiers(), event->buttons()), p.X, p.Y);
}

void TDiagrammWidget::mouseReleaseEvent(QMouseEvent* event) {
    mouse_ = event->position().toPoint();
    const tPoint p = ToDiagram(mouse_);
    // On a release Qt's buttons() no longer contains the button let go, so the shift bits name the
    // ones still held and the first argument names the released one.
    diagram_.MouseUp(ButtonOf(event->button()), MouseShift(event->modifiers(), event->buttons()), p.X, p.Y);
}

// ---- Paint --------------------------------------------------------------------------------

void TDiagrammWidget::paintEvent(QPaintEvent* event) {
    const QRect r = event->rect();
    if (r.isEmpty()) return;
    QPainter p(this);
    p.fillRect(r, Qt::white);
    PaintRaster(p, r);
    tQtPaintCanvas canvas(p, pictures_);
    // QRect::right() is one less than left + width, so the outer edges are added up by hand: left
    // 10 and width 20 give 30, not 29. extents_ is handed in so that text sizes survive from one
    // repaint to the next.
    diagram_.PaintElements(canvas, {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}, &extents_);
    // Must come last, because the inverting pen works on what is already painted.
    PaintOverlays(p);
}

void TDiagrammWidget::PaintRaster(QPainter& p, const QRect& r) {
    p.setPen(QPen(kGrey, 1));
    // The dots are drawn without scaling, so they are expected in canvas pixels.
    diagram_.ForEachRasterDot({r.left(), r.top(), r.left() + r.width(), r.top() + r.height()},
                              [&p](tPoint dot) { p.drawPoint(dot.X, dot.Y); });
}

QImage TDiagrammWidget::DragPicture() const {
    // No current element, no picture or an empty box gives a null image, which PaintOverlays tests
    // for.
    const tFileElement* e = diagram_.CurrentElement;
    if (!e || !e->Picture) return {};
    const QRect box = ToQRect(diagram_.DragScreenRect());
    if (box.isEmpty()) return {};
    // A comment that made a picture of its text is moved as that picture.
    if (const auto* c = dynamic_cast<const tKommentarElement*>(e); c && c->TextPicture && e->Picture == c->TextPicture.get())
        return StretchedPicture(CommentDragPicture(*c), box.width(), box.height(), false);
    return pictures_.Prepared(e->Picture->Resource, box.width(), box.height(), true);
}

void TDiagrammWidget::PaintOverlays(QPainter& p) {
    const int z = diagram_.Zoom();
    // Line and band positions are in diagram units and need scaling; DragScreenRect is used as it
    // is.
    const auto s = [z](int d) { return Scaled(d, z); };
    p.save();
    switch (diagram_.Mode) {
        case 3: {
            InvertingPen(p, kGrey);
            const tPoint a = diagram_.LineStart;
            const tPoint b = diagram_.LineEnd;
            p.drawLine(s(a.X), s(a.Y), s(b.X), s(b.Y));
            break;
        }
        case 5: {
            InvertingPen(p, Qt::black);
            tRect band = diagram_.BandRect;
            // A copy is normalized, so the diagram's own BandRect keeps the order of its edges
            // while the band is drawn.
            TVoiceDiagramm::NormalizeRect(band);
            // Width and height are differences of scaled edges, not scaled lengths, so rounding
            // cannot shift the right and bottom edges.
            p.drawRect(QRect(s(band.Left), s(band.Top), s(band.Right) - s(band.Left), s(band.Bottom) - s(band.Top)));
            break;
        }
        case 4: {
            const QImage img = DragPicture();
            if (img.isNull()) break;
            p.setOpacity(DragOpacity);
            p.drawImage(ToQRect(diagram_.DragScreenRect()).topLeft(), img);
            break;
        }
        default:
            break;
    }
    p.restore();
}

}  // namespace tavrix::designer
