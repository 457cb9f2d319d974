/*
 * Shows one page of an SFF fax file in black and white, with zoom, rotation, inversion and a drag
 * or magnifier mouse mode. LoadFile reads the page index, then ShowPage decodes a page into page_,
 * which is kept turned but not inverted. RebuildScaled derives scaled_ from it for the fit modes
 * and zooms below 100, UpdateScrollBars fits the bars to the result, and paintEvent draws the
 * visible part. That order matters, since ContentSize takes the size of scaled_ when there is one.
 * Inversion is applied only on painting and export.
 */
#include "FaxImageControl.h"

#include <QtCore/QBuffer>
#include <QtCore/QFile>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtWidgets/QApplication>
#include <QtWidgets/QProxyStyle>
#include <QtWidgets/QScrollBar>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "tavrix/platform/ReplacingFile.h"

namespace tavrix::pagora {

namespace {

// Index 0 is black and 1 is white, so a set bit is a white pixel for the bit helpers, turns and
// stretch alike.
const QList<QRgb> kMonoColours{qRgb(0, 0, 0), qRgb(255, 255, 255)};

// Starts all black, so the turns and StretchMono have to write only the white pixels.
QImage NewMono(int width, int height) {
    QImage img(width, height, QImage::Format_Mono);
    img.setColorTable(kMonoColours);
    img.fill(0);
    return img;
}

inline bool WhiteAt(const uchar* line, int x) { return (line[x >> 3] >> (7 - (x & 7))) & 1; }
inline void SetWhite(uchar* line, int x) { line[x >> 3] |= static_cast<uchar>(0x80 >> (x & 7)); }

// Thin scroll bars of a fixed thickness on any style.
class ThinBarsStyle : public QProxyStyle {
public:
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
        if (metric == PM_ScrollBarExtent) return ScrollBarThickness;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

QStyle* ThinBars() {
    static ThinBarsStyle* style = new ThinBarsStyle;
    return style;
}

// Waits under the hourglass while it lives.
struct Hourglass {
    Hourglass() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~Hourglass() { QApplication::restoreOverrideCursor(); }
};

constexpr int kZoomSteps[] = {25, 50, 75, 100, 200, 400};

}  // namespace

QImage ToMonoImage(const service::tFaxBitmap& bitmap) {
    if (bitmap.Empty()) return {};
    QImage img = NewMono(bitmap.Width, bitmap.Rows);
    // QImage pads lines to 32 bits, so strides can differ: 40 pixels fit in 5 bytes but take 8
    // here. The smaller count stays within both lines.
    const size_t n = static_cast<size_t>(std::min<qsizetype>(bitmap.Stride, img.bytesPerLine()));
    for (int y = 0; y < bitmap.Rows; ++y)
        std::memcpy(img.scanLine(y), bitmap.Bits.data() + static_cast<size_t>(y) * bitmap.Stride, n);
    return img;
}

// Sends (x, y) to (y, w - 1 - x): the top right pixel ends up top left, and width and height swap.
QImage TurnCounterClockwise(const QImage& src) {
    const int w = src.width(), h = src.height();
    QImage dst = NewMono(h, w);
    for (int y = 0; y < h; ++y) {
        const uchar* line = src.constScanLine(y);
        for (int x = 0; x < w; ++x)
            if (WhiteAt(line, x)) SetWhite(dst.scanLine(w - 1 - x), y);
    }
    return dst;
}

QImage TurnClockwise(const QImage& src) {
    const int w = src.width(), h = src.height();
    QImage dst = NewMono(h, w);
    for (int y = 0; y < h; ++y) {
        const uchar* line = src.constScanLine(y);
        for (int x = 0; x < w; ++x)
            if (WhiteAt(line, x)) SetWhite(dst.scanLine(x), h - 1 - y);
    }
    return dst;
}

QImage TurnHalf(const QImage& src) {
    const int w = src.width(), h = src.height();
    QImage dst = NewMono(w, h);
    for (int y = 0; y < h; ++y) {
        const uchar* line = src.constScanLine(y);
        uchar* out = dst.scanLine(h - 1 - y);
        for (int x = 0; x < w; ++x)
            if (WhiteAt(line, x)) SetWhite(out, w - 1 - x);
    }
    return dst;
}

// Scales the part of source inside src; an empty part or a size of zero or less gives a null
// image. Each destination pixel stands for a block of at least one source pixel.
QImage StretchMono(const QImage& src, const QRect& source, int width, int height, int mode) {
    const QRect s = source.intersected(src.rect());
    if (s.isEmpty() || width <= 0 || height <= 0) return {};
    QImage dst = NewMono(width, height);
    // The source columns [x0[i], x1[i]) that make destination column i.
    std::vector<int> x0(static_cast<size_t>(width)), x1(static_cast<size_t>(width));
    // Ten columns onto four give the blocks 0-2, 2-5, 5-7 and 7-10, end excluded, without gap or
    // overlap. Enlarging two onto four, the division alone would make column 0 the empty block
    // 0-0; the maximum widens it to 0-1.
    for (int i = 0; i < width; ++i) {
        x0[static_cast<size_t>(i)] = s.x() + static_cast<int>(static_cast<int64_t>(i) * s.width() / width);
        x1[static_cast<size_t>(i)] =
            std::max(x0[static_cast<size_t>(i)] + 1, s.x() + static_cast<int>(static_cast<int64_t>(i + 1) * s.width() / width));
    }
    for (int j = 0; j < height; ++j) {
        const int y0 = s.y() + static_cast<int>(static_cast<int64_t>(j) * s.height() / height);
        const int y1 = std::max(y0 + 1, s.y() + static_cast<int>(static_cast<int64_t>(j + 1) * s.height() / height));
        uchar* out = dst.scanLine(j);
        for (int i = 0; i < width; ++i) {
            const size_t k = static_cast<size_t>(i);
            bool white;
            if (mode == StretchKeepBlack || mode == StretchKeepWhite) {
                // Keep black: white only when the whole block is; keep white: white when any is.
                const bool wantWhite = mode == StretchKeepWhite;
                // Looks for the one colour that decides the block and stops at the first hit; for
                // keep black that is black, hence the negation below.
                bool found = false;
                for (int y = y0; y < y1 && !found; ++y) {
                    const uchar* line = src.constScanLine(y);
                    for (int x = x0[k]; x < x1[k] && !found; ++x) found = WhiteAt(line, x) == wantWhite;
                }
                white = wantWhite ? found : !found;
            } else {
                white = WhiteAt(src.constScanLine(y0), x0[k]);
            }
            if (white) SetWhite(out, i);
        }
    }
    return dst;
}

// Wide white strokes under the black ones form a rim, so the cursor shows on black and white areas
// alike. The hot spot (11, 11) is the centre of the circle, drawn from 3 to 19.
QCursor MagnifierCursor() {
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 4));
    p.drawEllipse(QRectF(3, 3, 16, 16));
    p.drawLine(QPointF(17, 17), QPointF(28, 28));
    p.setPen(QPen(Qt::black, 2));
    p.drawEllipse(QRectF(3, 3, 16, 16));
    p.setPen(QPen(Qt::black, 3));
    p.drawLine(QPointF(17, 17), QPointF(28, 28));
    p.end();
    return QCursor(pm, 11, 11);
}

tFaxImage::tFaxImage(QWidget* parent) : QAbstractScrollArea(parent) {
    setFrameStyle(QFrame::NoFrame);
    setStyle(ThinBars());
    horizontalScrollBar()->setStyle(ThinBars());
    verticalScrollBar()->setStyle(ThinBars());
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, moves arrive only while a button is down, and holding Ctrl alone would
    // report no positions.
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
}

// False means either no usable file or an incomplete index whose pages were still taken over;
// loadedPages_ is zero only in the first case. page_ and current_ stay as they were, so ShowPage
// must follow to show the new document.
bool tFaxImage::LoadFile(const QString& fileName) {
    service::tPageList pages;
    const bool complete = service::ReadSffPageIndex(fileName.toStdString(), pages);
    const int count = pages ? static_cast<int>(pages->size()) : 0;
    loadedPages_ = count;
    // A file that is no document at all leaves the shown one as it was, paging included.
    if (!complete && count == 0) return false;
    rotation_ = 0;
    pages_ = std::move(pages);
    pageCount_ = count;
    if (pageCount_ > 0) fileName_ = fileName;
    return complete;
}

std::optional<service::tPageObj> tFaxImage::CurrentPageEntry() const {
    if (page_.isNull() || !pages_ || current_ < 0 || current_ >= static_cast<int>(pages_->size())) return std::nullopt;
    return (*pages_)[static_cast<size_t>(current_)];
}

bool tFaxImage::ShowPage(int index) {
    Hourglass wait;
    service::tFaxBitmap bitmap;
    int32_t bad = 0;
    const bool ok = service::DecodeSffPage(fileName_.toStdString(), pages_, index, bitmap, bad);
    page_ = ok ? ToMonoImage(bitmap) : QImage();
    scaled_ = QImage();
    errorLines_ = ok ? bad : 0;
    if (page_.isNull()) {
        current_ = -1;
        UpdateScrollBars();
        viewport()->update();
        return false;
    }
    current_ = index;
    // The page comes from the decoder unturned, while rotation_ lasts across page changes, so the
    // turn starts from 0.
    Turn(0, rotation_);
    RebuildScaled();
    UpdateScrollBars();
    // UpdateScrollBars has just scrolled to centre_; a new page starts at its top left, so these
    // calls must follow it.
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
    viewport()->update();
    return true;
}

// Directly connected OnChange listeners run before the image and bars are rebuilt: they meet the
// new zoom with the old scroll ranges.
void tFaxImage::SetZoom(int value) {
    zoom_ = value;
    emit OnChange();
    RebuildScaled();
    UpdateScrollBars();
    viewport()->update();
}

void tFaxImage::SetRotation(int angle) {
    if (angle == rotation_) return;
    Hourglass wait;
    // page_ is already turned by the old angle, so only the difference is applied and rotation_
    // changes afterwards. Without a page the angle is still stored for ShowPage.
    Turn(rotation_, angle);
    RebuildScaled();
    UpdateScrollBars();
    viewport()->update();
    rotation_ = angle;
}

void tFaxImage::Turn(int from, int to) {
    if (page_.isNull()) return;
    // Angles count counterclockwise. The double modulo brings negative differences into 0 to 359:
    // from 270 to 0 is -270, which becomes 90. A difference that is no multiple of 90 turns
    // nothing.
    switch (((to - from) % 360 + 360) % 360) {
    case 90: page_ = TurnCounterClockwise(page_); break;
    case 180: page_ = TurnHalf(page_); break;
    case 270: page_ = TurnClockwise(page_); break;
    default: break;
    }
}

void tFaxImage::SetStretchMode(int mode) {
    stretch_ = mode;
    RebuildScaled();
    viewport()->update();
}

void tFaxImage::SetInverted(bool value) {
    inverted_ = value;
    viewport()->update();
}

void tFaxImage::SetMouseMode(int mode) {
    mouseMode_ = mode == 2 ? 2 : 1;
    UpdateCursor();
}

QImage tFaxImage::ShownImage() const {
    QImage img = page_.copy();
    if (inverted_) img.invertPixels();
    return img;
}

// Encodes in memory first, so a failed encoding never touches the target file and reports ENOMEM.
// Without a page the result is false with *err at 0, so callers can't rely on the code alone.
bool tFaxImage::SaveAsBitmap(const QString& fileName, int* err) const {
    if (err) *err = 0;
    if (page_.isNull()) return false;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!ShownImage().save(&buffer, "BMP")) {
        if (err) *err = ENOMEM;
        return false;
    }
    int e = 0;
    const bool ok = platform::writeWhole(QFile::encodeName(fileName).toStdString(),
                                         std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())), e);
    if (err) *err = e;
    return ok;
}

bool tFaxImage::CopyToClipboard() const {
    if (page_.isNull()) return false;
    QGuiApplication::clipboard()->setImage(ShownImage());
    return true;
}

// Works from the loaded file and its index, not from page_, so rotation and inversion don't reach
// the saved page.
bool tFaxImage::SavePageAsSff(const QString& fileName, int page, int* err) const {
    return service::ExtractSffPage(fileName_.toStdString(), pages_, page, QFile::encodeName(fileName).toStdString(),
                                   err);
}

// From 100 up scaled_ stays null and paintEvent works from page_, which saves holding a hugely
// enlarged page. The fit modes measure the widget, not the viewport, so bars don't alter the
// scale: 1728 x 2200 in a widget 864 wide becomes 864 x 1100.
void tFaxImage::RebuildScaled() {
    scaled_ = QImage();
    if (page_.isNull() || (zoom_ >= 100)) return;
    const int64_t pw = page_.width(), ph = page_.height();
    QSize size;
    if (zoom_ == ZoomPageWidth) size = QSize(width(), static_cast<int>(width() * ph / pw));
    else if (zoom_ == ZoomPageHeight) size = QSize(static_cast<int>(height() * pw / ph), height());
    else if (zoom_ > 0) size = QSize(static_cast<int>(pw * zoom_ / 100), static_cast<int>(ph * zoom_ / 100));
    if (size.isEmpty()) return;
    scaled_ = StretchMono(page_, page_.rect(), size.width(), size.height(), stretch_);
}

QSize tFaxImage::ContentSize() const {
    if (!scaled_.isNull()) return scaled_.size();
    if (page_.isNull() || zoom_ <= 0) return {};
    return QSize(static_cast<int>(int64_t{page_.width()} * zoom_ / 100), static_cast<int>(int64_t{page_.height()} * zoom_ / 100));
}

void tFaxImage::UpdateScrollBars() {
    // Changing a bar policy can resize the viewport and lead back here through resizeEvent; the
    // flag ends that nested call.
    if (updatingBars_) return;
    updatingBars_ = true;
    const QSize content = ContentSize();
    const int w = width(), h = height();
    const bool hNeed = content.width() > w;
    const bool vNeed = content.height() > h;
    QScrollBar* hb = horizontalScrollBar();
    QScrollBar* vb = verticalScrollBar();
    setHorizontalScrollBarPolicy(hNeed ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(vNeed ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    if (hNeed) {
        hb->setRange(0, content.width() - w);
        hb->setPageStep(std::max(1, content.width() / 10));
        hb->setSingleStep(std::max(1, content.width() / 100));
        // centre_ is in unscaled page pixels: x = 600 at 200 % in a widget 800 wide gives 1200 -
        // 400 = 800, putting the point mid-view. The bar clamps the value.
        hb->setValue(zoom_ > 0 ? centre_.x() * zoom_ / 100 - w / 2 : 0);
    } else {
        hb->setRange(0, 0);
    }
    if (vNeed) {
        // The horizontal bar hides the lowest rows of the view, so its thickness is added to let
        // them scroll clear.
        vb->setRange(0, content.height() - h + (hNeed ? ScrollBarThickness : 0));
        vb->setPageStep(std::max(1, content.height() / 10));
        vb->setSingleStep(std::max(1, content.height() / 100));
        vb->setValue(zoom_ > 0 ? centre_.y() * zoom_ / 100 - h / 2 : 0);
    } else {
        vb->setRange(0, 0);
    }
    updatingBars_ = false;
    UpdateCursor();
}

void tFaxImage::UpdateCursor() {
    if (mouseMode_ == 2) {
        viewport()->setCursor(FitMode() ? QCursor(Qt::ArrowCursor) : MagnifierCursor());
    } else {
        const bool bars = horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOn ||
                          verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn;
        viewport()->setCursor(bars ? Qt::SizeAllCursor : Qt::ArrowCursor);
    }
}

void tFaxImage::paintEvent(QPaintEvent*) {
    QPainter p(viewport());
    p.fillRect(viewport()->rect(), palette().color(QPalette::Dark));
    if (page_.isNull()) return;
    const QSize content = ContentSize();
    const int dw = std::min(viewport()->width(), content.width());
    const int dh = std::min(viewport()->height(), content.height());
    // Also catches a zoom of zero or less without scaled_, ahead of the divisions by zoom_.
    if (dw <= 0 || dh <= 0) return;
    const int hpos = horizontalScrollBar()->value(), vpos = verticalScrollBar()->value();
    QImage shown;
    if (!scaled_.isNull()) {
        shown = scaled_.copy(hpos, vpos, dw, dh);
    } else if (zoom_ == 100) {
        shown = page_.copy(hpos, vpos, dw, dh);
    } else {
        // Above 100 % only the visible part is stretched.
        const QRect source(static_cast<int>(int64_t{hpos} * 100 / zoom_), static_cast<int>(int64_t{vpos} * 100 / zoom_),
                           std::max(1, static_cast<int>(int64_t{dw} * 100 / zoom_)),
                           std::max(1, static_cast<int>(int64_t{dh} * 100 / zoom_)));
        // At 400 % with hpos 400 and dw 800, source starts at column 100 and is 200 wide.
        shown = StretchMono(page_, source, dw, dh, stretch_);
    }
    if (shown.isNull()) return;
    if (inverted_) shown.invertPixels();
    p.drawImage(0, 0, shown);
}

void tFaxImage::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    if (FitMode()) RebuildScaled();
    UpdateScrollBars();
}

void tFaxImage::wheelEvent(QWheelEvent* event) {
    QScrollBar* vb = verticalScrollBar();
    vb->setValue(vb->value() - event->angleDelta().y());
    viewport()->update();
    event->accept();
}

void tFaxImage::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    if (mouseMode_ == 2) {
        Magnify(event);
        return;
    }
    if (event->button() == Qt::LeftButton) {
        dragging_ = true;
        last_ = event->position().toPoint();
    }
}

// Left click steps up through kZoomSteps, right click steps down, and both stop at the ends; a
// zoom not in the list stays. centre_ is worked out with the old zoom_ and must be set before
// SetZoom, whose bar update scrolls to it: x = 100 with the bar at 300 and 200 % gives 200.
void tFaxImage::Magnify(const QMouseEvent* event) {
    if (FitMode()) return;
    const QPoint at = event->position().toPoint();
    centre_ = QPoint((at.x() + horizontalScrollBar()->value()) * 100 / zoom_,
                     (at.y() + verticalScrollBar()->value()) * 100 / zoom_);
    const auto step = std::find(std::begin(kZoomSteps), std::end(kZoomSteps), zoom_);
    if (step == std::end(kZoomSteps)) return;
    if (event->button() == Qt::LeftButton && step + 1 != std::end(kZoomSteps)) SetZoom(*(step + 1));
    else if (event->button() == Qt::RightButton && step != std::begin(kZoomSteps)) SetZoom(*(step - 1));
}

void tFaxImage::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    if (dragging_) {
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() + last_.x() - at.x());
        verticalScrollBar()->setValue(verticalScrollBar()->value() + last_.y() - at.y());
        viewport()->update();
        last_ = at;
    }
    if (ctrlHeld_ && !FitMode()) {
        const auto entry = CurrentPageEntry();
        // Rows count half for an entry with Resolution 0: unscrolled at 100 %, view row 300 is
        // reported as 150.
        const int rowScale = entry && entry->Resolution == 0 ? 50 : 100;
        emit OnPosition((at.x() + horizontalScrollBar()->value()) * 100 / zoom_,
                        (verticalScrollBar()->value() + at.y()) * rowScale / zoom_);
    }
}

void tFaxImage::mouseReleaseEvent(QMouseEvent*) { dragging_ = false; }

void tFaxImage::CtrlState(const QKeyEvent* event) {
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    // Acts only when the Ctrl state changes; otherwise key repeats would save the cross as the
    // cursor to restore.
    if (ctrl && !ctrlHeld_) {
        ctrlHeld_ = true;
        savedCursor_ = viewport()->cursor();
        viewport()->setCursor(Qt::CrossCursor);
    } else if (!ctrl && ctrlHeld_) {
        ctrlHeld_ = false;
        viewport()->setCursor(savedCursor_);
    }
}

void tFaxImage::keyPressEvent(QKeyEvent* event) {
    CtrlState(event);
    QAbstractScrollArea::keyPressEvent(event);
}

void tFaxImage::keyReleaseEvent(QKeyEvent* event) {
    CtrlState(event);
    QAbstractScrollArea::keyReleaseEvent(event);
}

// paintEvent reads both bar positions afresh, so a full repaint is enough and the deltas aren't
// needed.
void tFaxImage::scrollContentsBy(int, int) { viewport()->update(); }

}  // namespace tavrix::pagora
