/*
 * Draws the administration window's pictures in code with QPainter, so no image files are loaded
 * here. Each function follows the same path: create a pixmap, fill it, since a new QPixmap has
 * undefined content, then paint on it and return it by value. Nothing is cached or shared between
 * calls, so a caller that needs a picture often should keep it. Colours and coordinates are fixed
 * for the sizes used here, so a change of size means new coordinates too.
 */
#include "txServerArtwork.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

namespace tavrix::admin {

namespace {

// Three pixels near the top left form a light spot. lighter(160) multiplies the brightness by 1.6;
// for the green 192 that would pass 255, so Qt takes the excess from the saturation and the spot
// turns paler.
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

// The switch names each enumerator and has no default, so a compiler can warn when a new one is
// left out. Callers may cast plain numbers 0 to 5 to Bitmap, which ties them to the order of the
// enumerators.
QPixmap MakeBitmap(Bitmap which) {
    switch (which) {
        case Bitmap::Abort: {
            QPixmap p(16, 16);
            p.fill(QColor(192, 192, 192));
            QPainter g(&p);
            g.setRenderHint(QPainter::Antialiasing);
            g.setBrush(QColor(200, 0, 0));
            // The disc is drawn without a pen so that it keeps its exact 12 pixel width; the white
            // pen for the cross is set only afterwards.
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
            // Gives three text lines, at y = 4, 7 and 10; the next step, 13, is past the limit.
            for (int y = 4; y <= 12; y += 3) g.drawLine(5, y, 10, y);
            return p;
        }
        case Bitmap::DiodeGreen: return Diode(QColor(0, 192, 0));
        case Bitmap::DiodeRed: return Diode(QColor(224, 0, 0));
        case Bitmap::DiodeGrey: return Diode(QColor(160, 160, 160));
        case Bitmap::DiodeYellow: return Diode(QColor(240, 220, 0));
    }
    // Reached only by a value outside the enumeration; the result is a null pixmap.
    return {};
}

QPixmap MakeToolGlyph(int which) {
    // The trace indicator gets 32 x 32 pixels because it fills a label of that size; the button
    // glyphs get 20 x 20.
    QPixmap p(which == 3 ? 32 : 20, which == 3 ? 32 : 20);
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    switch (which) {
        case 0:  // power sign
            g.setPen(QPen(QColor(0, 128, 0), 2.5));
            // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three
            // o'clock. From 120 degrees a span of 300 ends at 420, which is 60, so the ring stays
            // open at the top from 60 to 120 degrees, where the bar goes through.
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
            // Runs from 60 to 330 degrees and leaves the right side open. The arrow head sits at
            // the 60 degree end, near (13.5, 4), so it must move if the start angle changes.
            g.drawArc(QRectF(3, 3, 14, 14), 60 * 16, 270 * 16);
            QPainterPath head;
            head.moveTo(13, 1);
            head.lineTo(18, 5);
            head.lineTo(12, 8);
            // The path has only two lines; filling closes it back to its first point.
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

// Numbers outside 2 to 6 return a null pixmap before a painter exists, so a caller can test
// isNull() to see that an entry has no picture.
QPixmap MakeEntryPicture(int image) {
    if (image < 2 || image > 6) return {};
    QPixmap p(16, 16);
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    const QColor green(0, 150, 0), blue(0, 80, 170), outline(40, 40, 40);
    // The box gives the triangle's left edge and, at half its height, the tip on the right:
    // QRectF(6, 5, 5.5, 6) gives (6, 5), (11.5, 8) and (6, 11).
    auto play = [&g](QColor colour, QRectF box) {  // a start triangle
        QPainterPath t;
        t.moveTo(box.left(), box.top());
        t.lineTo(box.right(), box.center().y());
        t.lineTo(box.left(), box.bottom());
        t.closeSubpath();
        g.fillPath(t, colour);
    };
    switch (image) {
        case 2: {  // a handset that rings: waits for a call
            const QColor dark(30, 30, 30);
            QPainterPath handle;
            handle.moveTo(4, 4.5);
            handle.cubicTo(2, 8.5, 7, 14, 11.5, 12);
            g.strokePath(handle, QPen(dark, 2.4, Qt::SolidLine, Qt::RoundCap));
            g.setPen(Qt::NoPen);
            g.setBrush(dark);
            // Each piece is drawn around the origin, then moved to its end of the handle and
            // turned there. Without save and restore the second translation and rotation would add
            // to the first.
            g.save();  // ear piece
            g.translate(4.5, 4);
            g.rotate(-60);
            g.drawRoundedRect(QRectF(-3, -1.8, 6, 3.6), 1.2, 1.2);
            g.restore();
            g.save();  // mouth piece
            g.translate(12, 11.5);
            g.rotate(30);
            g.drawRoundedRect(QRectF(-3, -1.8, 6, 3.6), 1.2, 1.2);
            g.restore();
            g.setBrush(Qt::NoBrush);
            g.setPen(QPen(blue, 1.3, Qt::SolidLine, Qt::RoundCap));
            // Both waves are quarter arcs from three o'clock to twelve o'clock, so they open to
            // the upper right, away from the handset.
            g.drawArc(QRectF(7.5, 1.5, 5, 5), 0, 90 * 16);
            g.drawArc(QRectF(6.5, -0.5, 9, 9), 0, 90 * 16);
            break;
        }
        case 3:  // start triangle in a circling arrow: started again and again
            g.setPen(QPen(blue, 1.6));
            // From 110 degrees a span of 300 ends at 50, so the gap lies at the top and the head
            // covers the 110 degree end.
            g.drawArc(QRectF(1.5, 1.5, 13, 13), 110 * 16, 300 * 16);
            {
                QPainterPath head;
                head.moveTo(2, 2);
                head.lineTo(7, 2.5);
                head.lineTo(4, 6.5);
                head.closeSubpath();
                g.fillPath(head, blue);
            }
            play(green, QRectF(6, 5, 5.5, 6));
            break;
        case 4:  // start triangle: started on request
            play(green, QRectF(3.5, 2, 10, 12));
            g.setPen(QPen(outline, 0.8));
            g.drawLine(QPointF(3.5, 2), QPointF(3.5, 14));
            break;
        case 5: {  // a house: home-automation bus
            QPainterPath roof;
            roof.moveTo(1, 8);
            roof.lineTo(8, 1.5);
            roof.lineTo(15, 8);
            roof.closeSubpath();
            g.fillPath(roof, QColor(190, 40, 30));
            g.fillRect(QRectF(3, 8, 10, 7), QColor(235, 215, 160));
            g.setPen(QPen(outline, 0.8));
            g.drawRect(QRectF(3, 8, 10, 7));
            // The door comes last so that it covers the wall's outline at the bottom.
            g.fillRect(QRectF(7, 10.5, 3, 4.5), QColor(110, 70, 30));
            break;
        }
        case 6: {  // a folder with a magnifier: watches a folder
            g.setPen(QPen(QColor(150, 110, 0), 0.8));
            g.setBrush(QColor(240, 200, 70));
            g.drawRect(QRectF(1, 4, 12, 9));
            g.drawRect(QRectF(1, 2.5, 5, 1.5));
            // The lens has an opaque fill and is painted after the folder, so the folder's edges
            // do not show through it.
            g.setBrush(QColor(220, 240, 255));
            g.setPen(QPen(outline, 1.4));
            g.drawEllipse(QRectF(7.5, 6.5, 6, 6));
            g.drawLine(QPointF(12.5, 11.5), QPointF(15, 14.5));
            break;
        }
        default:
            break;
    }
    return p;
}

}  // namespace tavrix::admin
