#include "DiagrammPainter.h"

#include <QtGui/QFontMetrics>

#include "Codec.h"

namespace tavrix::designer {

namespace {

QColor ToQColor(tColor c) { return QColor(c.R, c.G, c.B); }

// The faded picture that follows the mouse while elements move.
constexpr double FadedOpacity = 100.0 / 255.0;

}  // namespace

QFont DiagramFont(int Height) {
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(Height > 0 ? Height : 1);
    return f;
}

QImage StretchedPicture(const QImage& Picture, int w, int h, bool WhiteTransparent) {
    if (Picture.isNull() || w <= 0 || h <= 0) return {};
    QImage img = Picture.size() == QSize(w, h)
                     ? Picture
                     : Picture.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    img = img.convertToFormat(QImage::Format_ARGB32);
    if (!WhiteTransparent) return img;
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
    painter_.drawRect(QRect(Box.Left, Box.Top, Box.Right - Box.Left, Box.Bottom - Box.Top));
}

void tQtPaintCanvas::Picture(int Resource, const tRect& Box, tPictureMode Mode) {
    const int w = Box.Right - Box.Left;
    const int h = Box.Bottom - Box.Top;
    const QImage img = pictures_.Prepared(Resource, w, h, Mode != tPictureMode::Opaque);
    if (img.isNull()) return;
    const double opacity = painter_.opacity();
    if (Mode == tPictureMode::Faded) painter_.setOpacity(FadedOpacity);
    painter_.drawImage(QRect(Box.Left, Box.Top, w, h), img);
    painter_.setOpacity(opacity);
}

tPoint tQtPaintCanvas::TextExtent(const std::string& Text, int Height) {
    painter_.setFont(DiagramFont(Height));
    const QFontMetrics m = painter_.fontMetrics();
    return {m.horizontalAdvance(gui::ToQString(Text)), m.height()};
}

void tQtPaintCanvas::Text(const std::string& Text, const tRect& Box, int Height) {
    const QRect r(Box.Left, Box.Top, Box.Right - Box.Left, Box.Bottom - Box.Top);
    painter_.fillRect(r, Qt::white);
    painter_.setFont(DiagramFont(Height));
    painter_.setPen(Qt::black);
    painter_.drawText(r, Qt::AlignCenter | Qt::TextDontClip, gui::ToQString(Text));
}

}  // namespace tavrix::designer
