#pragma once
// The canvas widget of a project or group window: always the drawing area's size at the
// zoom; every paint draws white, the raster, the elements in list order and the overlay of
// the interaction mode (rubber line, rubber band, the picture being moved).
#include <QtWidgets/QWidget>

#include "DiagrammCanvas.h"
#include "DiagrammPictures.h"

namespace tavrix::designer {

class TDiagrammWidget : public QWidget {
public:
    // Pictures: the program's own unless given.
    explicit TDiagrammWidget(TVoiceDiagramm& Diagram, QWidget* Parent = nullptr,
                             const tPictureSet* Pictures = nullptr);
    ~TDiagrammWidget() override;

    TVoiceDiagramm& Diagram() { return diagram_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    // Keys go to the canvas's key handling; keys it has no code for are left to the parent.
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    void PaintRaster(QPainter& p, const QRect& r);
    void PaintOverlays(QPainter& p);
    TVoiceDiagramm& diagram_;
    const tPictureSet& pictures_;
};

}  // namespace tavrix::designer
