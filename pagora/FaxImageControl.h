#pragma once
// The fax viewer's page control: one page of an SFF file at a time, zoomed, fitted, turned in
// quarter turns, recoloured, scrolled by bars, dragging and the wheel, with a magnifier and a
// position report while Ctrl is held. Pages are 1-bit images (index 0 black, 1 white).
#include <QtGui/QCursor>
#include <QtGui/QImage>
#include <QtWidgets/QAbstractScrollArea>

#include <optional>

#include "FaxImage.h"

namespace tavrix::pagora {

// Zoom values; the fit modes are negative.
inline constexpr int ZoomPageWidth = -1;
inline constexpr int ZoomPageHeight = -2;
// Stretch modes for scaling: keep black pixels, keep white pixels, plain sampling.
inline constexpr int StretchKeepBlack = 1;
inline constexpr int StretchKeepWhite = 2;
inline constexpr int StretchPlain = 3;
inline constexpr int ScrollBarThickness = 15;

// The 1-bit page image of a decoded bitmap.
QImage ToMonoImage(const service::tFaxBitmap& bitmap);
// Quarter turns of a 1-bit image.
QImage TurnCounterClockwise(const QImage& src);
QImage TurnClockwise(const QImage& src);
QImage TurnHalf(const QImage& src);
// Part source of src stretched to width x height with a stretch mode.
QImage StretchMono(const QImage& src, const QRect& source, int width, int height, int mode);

class tFaxImage : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit tFaxImage(QWidget* parent = nullptr);

    bool LoadFile(const QString& fileName);
    bool ShowPage(int index);
    void SetZoom(int value);
    void SetRotation0() { SetRotation(0); }
    void SetRotation90() { SetRotation(90); }
    void SetRotation180() { SetRotation(180); }
    void SetRotation270() { SetRotation(270); }
    void SetStretchMode(int mode);
    void SetInverted(bool value);
    void SetMouseMode(int mode);
    // The saves replace a file only with a whole one; err receives the errno of a failed write.
    bool SaveAsBitmap(const QString& fileName, int* err = nullptr) const;
    bool CopyToClipboard() const;
    bool SavePageAsSff(const QString& fileName, int page, int* err = nullptr) const;

    QString FileName() const { return fileName_; }
    int PageCount() const { return pageCount_; }
    // The pages the last LoadFile found (a refused file keeps the shown document's count).
    int LoadedPageCount() const { return loadedPages_; }
    int CurrentPage() const { return current_; }
    // The index entry of the shown page; none without a page.
    std::optional<service::tPageObj> CurrentPageEntry() const;
    int Zoom() const { return zoom_; }
    int Rotation() const { return rotation_; }
    int StretchMode() const { return stretch_; }
    bool Inverted() const { return inverted_; }
    int MouseMode() const { return mouseMode_; }
    int ErrorLines() const { return errorLines_; }
    const QImage& PageBitmap() const { return page_; }
    const QImage& ScaledBitmap() const { return scaled_; }
    QPoint ZoomCentre() const { return centre_; }

Q_SIGNALS:
    void OnChange();
    void OnPosition(int x, int y);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void SetRotation(int angle);
    void Turn(int from, int to);
    void RebuildScaled();
    void UpdateScrollBars();
    void UpdateCursor();
    void CtrlState(const QKeyEvent* event);
    QSize ContentSize() const;
    bool FitMode() const { return zoom_ < 0; }
    void Magnify(const QMouseEvent* event);
    QImage ShownImage() const;

    QString fileName_;
    service::tPageList pages_;
    int pageCount_ = 0;
    int loadedPages_ = 0;
    int current_ = -1;
    QImage page_;
    QImage scaled_;
    int rotation_ = 0;
    int zoom_ = 100;
    int stretch_ = StretchPlain;
    bool inverted_ = false;
    int mouseMode_ = 1;
    QPoint centre_;
    bool dragging_ = false;
    QPoint last_;
    bool ctrlHeld_ = false;
    QCursor savedCursor_;
    int errorLines_ = 0;
    bool updatingBars_ = false;
};

// The magnifier cursor.
QCursor MagnifierCursor();

}  // namespace tavrix::pagora
