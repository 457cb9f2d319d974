#include "txServerArtwork.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

namespace tavrix::admin {

namespace {

QPixmap Diode(QColor colour) {
    // Filled to the edges so every pixel of a place shows the state.
    QPixmap p(11, 11);
    p.fill(colour);
    QPainter g(&p);
    g.setPen(colour.lighter(160));
    g.drawPoint(3, 3);
    g.drawPoint(4, 3);
    g.drawPoint(3, 4);
    return p;
}

}  // namespace

QPixmap MakeBitmap(Bitmap which) {
    switch (which) {
        case Bitmap::Abort: {
            QPixmap p(16, 16);
            p.fill(QColor(192, 192, 192));
            QPainter g(&p);
            g.setRenderHint(QPainter::Antialiasing);
            g.setBrush(QColor(200, 0, 0));
            g.setPen(Qt::NoPen);
            g.drawEllipse(QRectF(2, 2, 12, 12));
            g.setPen(QPen(Qt::white, 2));
            g.drawLine(QPointF(5.5, 5.5), QPointF(10.5, 10.5));
            g.drawLine(QPointF(10.5, 5.5), QPointF(5.5, 10.5));
            return p;
        }
        case Bitmap::Log: {
            QPixmap p(16, 16);
            p.fill(Qt::transparent);
            QPainter g(&p);
            g.fillRect(3, 1, 10, 14, QColor(128, 128, 0));
            g.setPen(QColor(240, 240, 200));
            for (int y = 4; y <= 12; y += 3) g.drawLine(5, y, 10, y);
            return p;
        }
        case Bitmap::DiodeGreen: return Diode(QColor(0, 192, 0));
        case Bitmap::DiodeRed: return Diode(QColor(224, 0, 0));
        case Bitmap::DiodeGrey: return Diode(QColor(160, 160, 160));
        case Bitmap::DiodeYellow: return Diode(QColor(240, 220, 0));
    }
    return {};
}

QPixmap MakeToolGlyph(int which) {
    QPixmap p(which == 3 ? 32 : 20, which == 3 ? 32 : 20);
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    switch (which) {
        case 0:  // power sign
            g.setPen(QPen(QColor(0, 128, 0), 2.5));
            g.drawArc(QRectF(3, 4, 14, 14), 120 * 16, 300 * 16);
            g.drawLine(QPointF(10, 2), QPointF(10, 10));
            break;
        case 1:  // hang up all
            g.setPen(QPen(QColor(180, 0, 0), 3));
            g.drawArc(QRectF(2, 6, 16, 12), 20 * 16, 140 * 16);
            g.drawLine(QPointF(4, 16), QPointF(16, 4));
            break;
        case 2: {  // reload arrow
            g.setPen(QPen(QColor(0, 64, 160), 2.5));
            g.drawArc(QRectF(3, 3, 14, 14), 60 * 16, 270 * 16);
            QPainterPath head;
            head.moveTo(13, 1);
            head.lineTo(18, 5);
            head.lineTo(12, 8);
            g.fillPath(head, QColor(0, 64, 160));
            break;
        }
        default:  // trace running
            g.setBrush(QColor(255, 200, 0));
            g.setPen(QPen(Qt::black, 1));
            g.drawEllipse(QRectF(4, 4, 24, 24));
            g.setFont(QFont(QStringLiteral("Sans"), 10, QFont::Bold));
            g.drawText(QRectF(4, 4, 24, 24), Qt::AlignCenter, QStringLiteral("T"));
            break;
    }
    return p;
}

QIcon MakeTrayIcon() {
    QPixmap p(32, 32);
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setBrush(QColor(0, 70, 140));
    g.setPen(Qt::NoPen);
    g.drawRoundedRect(QRectF(1, 1, 30, 30), 6, 6);
    g.setPen(Qt::white);
    g.setFont(QFont(QStringLiteral("Sans"), 16, QFont::Bold));
    g.drawText(QRectF(1, 1, 30, 30), Qt::AlignCenter, QStringLiteral("T"));
    return QIcon(p);
}

}  // namespace tavrix::admin
