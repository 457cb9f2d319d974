#pragma once
// The canvas widget of a project or group window: always the drawing area's size at the
// zoom; every paint draws white, the raster, the elements in list order and the overlay of
// the interaction mode (rubber line, rubber band, the picture being moved). Mouse input goes
// to the diagram in diagram units; tool-tip, menus and the auto-scroll timer live here.
#include <QtCore/QTimer>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include "DiagrammCanvas.h"
#include "DiagrammClip.h"
#include "DiagrammPictures.h"

class QMenu;

namespace tavrix::designer {

// Shows the output tool-tip at a pixel point of the canvas (empty text: no tip).
class tToolTip {
public:
    virtual ~tToolTip() = default;
    virtual void Show(QWidget& Canvas, QPoint Pixel, const QString& Text) = 0;
};
// QToolTip at the point.
class tQtToolTip : public tToolTip {
public:
    void Show(QWidget& Canvas, QPoint Pixel, const QString& Text) override;
};

class TDiagrammWidget : public QWidget {
public:
    static constexpr int AutoScrollInterval = 100;  // ms

    // Pictures: the program's own unless given.
    explicit TDiagrammWidget(TVoiceDiagramm& Diagram, QWidget* Parent = nullptr,
                             const tPictureSet* Pictures = nullptr);
    ~TDiagrammWidget() override;

    TVoiceDiagramm& Diagram() { return diagram_; }
    const tPictureSet& Pictures() const { return pictures_; }

    // The jump menu (its first item names the target) and the context menu; either may be
    // nullptr. They pop up without a modal loop.
    void SetMenus(QMenu* JumpMenu, QMenu* PopupMenu);
    QMenu* JumpMenu() const { return jumpMenu_; }
    QMenu* PopupMenu() const { return popupMenu_; }
    // nullptr: QToolTip.
    void SetToolTip(tToolTip* ToolTip);
    QTimer& AutoScrollTimer() { return autoScroll_; }

    // A pixel of the canvas in diagram units.
    tPoint ToDiagram(QPoint Pixel) const;
    // What the canvas shows while a picture is moved: the element's picture at the zoom.
    QImage DragPicture() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void Press(QMouseEvent* event, bool Double);
    void PaintRaster(QPainter& p, const QRect& r);
    void PaintOverlays(QPainter& p);
    TVoiceDiagramm& diagram_;
    const tPictureSet& pictures_;
    QMenu* jumpMenu_ = nullptr;
    QMenu* popupMenu_ = nullptr;
    tToolTip* toolTip_ = nullptr;
    QPoint mouse_;  // the pixel of the latest mouse event: where the tip goes
    QTimer autoScroll_;
    tTextExtents extents_;  // the names' sizes, measured once for every repaint
};

// Shift, Alt, Ctrl and the buttons held as tShiftFlag bits.
unsigned MouseShift(Qt::KeyboardModifiers Modifiers, Qt::MouseButtons Buttons);

}  // namespace tavrix::designer
