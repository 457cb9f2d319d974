#include "DiagrammWidget.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QPaintEvent>
#include <QtGui/QPainter>

#include "DiagrammKeys.h"
#include "DiagrammPainter.h"

namespace tavrix::designer {

namespace {

const QColor kGrey(128, 128, 128);

// The pen that inverts what lies below it: drawn twice, a line leaves no trace.
void InvertingPen(QPainter& p) {
    p.setCompositionMode(QPainter::RasterOp_NotDestination);
    p.setPen(QPen(kGrey, 1));
    p.setBrush(Qt::NoBrush);
}

}  // namespace

TDiagrammWidget::TDiagrammWidget(TVoiceDiagramm& Diagram, QWidget* Parent, const tPictureSet* Pictures)
    : QWidget(Parent), diagram_(Diagram), pictures_(Pictures ? *Pictures : tPictureSet::Resources()) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    setFixedSize(diagram_.PixelWidth(), diagram_.PixelHeight());
    diagram_.OnResize = [this](int w, int h) { setFixedSize(w, h); };
    diagram_.OnInvalidate = [this] { update(); };
}

TDiagrammWidget::~TDiagrammWidget() {
    diagram_.OnResize = nullptr;
    diagram_.OnInvalidate = nullptr;
}

void TDiagrammWidget::keyPressEvent(QKeyEvent* event) {
    const int key = DiagramKey(event->key());
    if (!key) {
        QWidget::keyPressEvent(event);
        return;
    }
    diagram_.HandleKeyDown(key, DiagramShift(event->modifiers()));
}

void TDiagrammWidget::keyReleaseEvent(QKeyEvent* event) {
    const int key = DiagramKey(event->key());
    if (!key) {
        QWidget::keyReleaseEvent(event);
        return;
    }
    diagram_.HandleKeyUp(key, DiagramShift(event->modifiers()));
}

void TDiagrammWidget::paintEvent(QPaintEvent* event) {
    const QRect r = event->rect();
    if (r.isEmpty()) return;
    QPainter p(this);
    p.fillRect(r, Qt::white);
    PaintRaster(p, r);
    tQtPaintCanvas canvas(p, pictures_);
    diagram_.PaintElements(canvas, false);
    PaintOverlays(p);
}

void TDiagrammWidget::PaintRaster(QPainter& p, const QRect& r) {
    p.setPen(QPen(kGrey, 1));
    diagram_.ForEachRasterDot({r.left(), r.top(), r.left() + r.width(), r.top() + r.height()},
                              [&p](tPoint dot) { p.drawPoint(dot.X, dot.Y); });
}

void TDiagrammWidget::PaintOverlays(QPainter& p) {
    const int z = diagram_.Zoom();
    const auto s = [z](int d) { return Scaled(d, z); };
    p.save();
    switch (diagram_.Mode) {
        case 3: {
            InvertingPen(p);
            const tPoint a = diagram_.LineStart;
            const tPoint b = diagram_.LineEnd;
            p.drawLine(s(a.X), s(a.Y), s(b.X), s(b.Y));
            break;
        }
        case 5: {
            InvertingPen(p);
            tRect band = diagram_.BandRect;
            TVoiceDiagramm::NormalizeRect(band);
            p.drawRect(QRect(s(band.Left), s(band.Top), s(band.Right) - s(band.Left), s(band.Bottom) - s(band.Top)));
            break;
        }
        case 4: {
            const tFileElement* e = diagram_.CurrentElement;
            if (!e || !e->Picture) break;
            tQtPaintCanvas canvas(p, pictures_);
            canvas.Picture(e->Picture->Resource,
                           BoxAt(diagram_.DragScreenPos, s(e->PicW()), s(e->PicH())), tPictureMode::Faded);
            break;
        }
        default:
            break;
    }
    p.restore();
}

}  // namespace tavrix::designer
