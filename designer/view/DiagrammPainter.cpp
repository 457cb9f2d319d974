/*
 * Draws the lines, frames, pictures and texts of diagram elements through a QPainter. Pictures
 * come from the picture set, which calls StretchedPicture on a miss and keeps the result.
 * TextExtent and Text take the same DiagramFont for a height and device, so a measured text
 * matches the painted one. Pen, brush and font stay changed on the painter after a call; Picture
 * puts the opacity back.
 */
#include "DiagrammPainter.h"

#include <QtGui/QFontMetrics>
#include <QtGui/QPaintDevice>

#include <map>
#include <mutex>
#include <utility>

#include "Codec.h"

namespace tavrix::designer {

namespace {

QColor ToQColor(tColor c) { return QColor(c.R, c.G, c.B); }

// The faded picture that follows the mouse while elements move.
constexpr double FadedOpacity = 100.0 / 255.0;

}  // namespace

QFont DiagramFont(int Height, const QPaintDevice* Device) {
    QFont f(QStringLiteral("Arial"));
    const int wanted = Height > 0 ? Height : 1;
    const int dpi = Device ? Device->logicalDpiY() : 0;
    // The substituted face's line is taller than its em: the em shrinks until the measured
    // line fits the height (names must stay in their band, labels keep their descenders).
    static std::mutex lock;
    static std::map<std::pair<int, int>, int> sizes;  // (height, dpi) -> pixel size
    std::lock_guard<std::mutex> guard(lock);
    // Each pair is measured once. The stored size follows px down and stays at the first one that
    // fits: if 18 gives a line of 21 and 17 one of 20, height 20 keeps 17. When none fits, 1
    // remains.
    auto [it, added] = sizes.try_emplace({wanted, dpi}, wanted);
    if (added) {
        for (int px = wanted; px >= 1; --px) {
            f.setPixelSize(px);
            it->second = px;
            const int line = Device ? QFontMetrics(f, Device).height() : QFontMetrics(f).height();
            if (line <= wanted) break;
        }
    }
    f.setPixelSize(it->second);
    return f;
}

QImage StretchedPicture(const QImage& Picture, int w, int h, bool WhiteTransparent) {
    if (Picture.isNull() || w <= 0 || h <= 0) return {};
    QImage img = Picture.size() == QSize(w, h)
                     ? Picture
                     : Picture.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // ARGB32 holds one QRgb per pixel, which the row cast below relies on, and has the alpha that
    // clearing needs.
    img = img.convertToFormat(QImage::Format_ARGB32);
    if (!WhiteTransparent) return img;
    // Runs after the scaling and matches exact white only, so a blended edge pixel such as
    // 0xFEFEFE stays.
    for (int y = 0; y < img.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x)
            if ((row[x] & 0xFFFFFF) == 0xFFFFFF) row[x] = 0;
    }
    return img;
}

void tQtPaintCanvas::Line(tPoint From, tPoint To, int Width, tColor Color) {
    painter_.setPen(QPen(ToQColor(Color), Width, Qt::SolidLine, Qt::SquareCap));
    painter_.drawLine(From.X, From.Y, To.X, To.Y);
}

void tQtPaintCanvas::Frame(const tRect& Box, int Width, tColor Color) {
    painter_.setPen(QPen(ToQColor(Color), Width, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    painter_.setBrush(Qt::NoBrush);
    // drawRect strokes along Left + width, so a box from 10 to 60 gets its lines at 10 and 60.
    painter_.drawRect(QRect(Box.Left, Box.Top, Box.Right - Box.Left, Box.Bottom - Box.Top));
}

void tQtPaintCanvas::Picture(int Resource, const tRect& Box, tPictureMode Mode) {
    const int w = Box.Right - Box.Left;
    const int h = Box.Bottom - Box.Top;
    const QImage img = pictures_.Prepared(Resource, w, h, Mode != tPictureMode::Opaque);
    if (img.isNull()) return;
    // Restored below, or whatever is painted after a faded picture would be faded too.
    const double opacity = painter_.opacity();
    if (Mode == tPictureMode::Faded) painter_.setOpacity(FadedOpacity);
    painter_.drawImage(QRect(Box.Left, Box.Top, w, h), img);
    painter_.setOpacity(opacity);
}

tPoint tQtPaintCanvas::TextExtent(const std::string& Text, int Height) {
    painter_.setFont(DiagramFont(Height, painter_.device()));
    const QFontMetrics m = painter_.fontMetrics();
    return {m.horizontalAdvance(gui::ToQString(Text)), m.height()};
}

void tQtPaintCanvas::Text(const std::string& Text, const tRect& Box, int Height) {
    const QRect r(Box.Left, Box.Top, Box.Right - Box.Left, Box.Bottom - Box.Top);
    painter_.fillRect(r, Qt::white);
    painter_.setFont(DiagramFont(Height, painter_.device()));
    painter_.setPen(Qt::black);
    painter_.drawText(r, Qt::AlignCenter | Qt::TextDontClip, gui::ToQString(Text));
}

}  // namespace tavrix::designer
