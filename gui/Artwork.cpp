/*
 * Supplies the fixed brand texts and builds white, see-through labels placed at a given point.
 */
#include "Artwork.h"

#include <QtWidgets/QLabel>

namespace tavrix::gui {

QString MakerName() { return QString::fromUtf8("Morvane Kommunikationssysteme"); }
QString NoticeLine() { return QString::fromUtf8("© Morvane. Alle Rechte vorbehalten."); }

QLabel* MakePictureLabel(QWidget* parent, const QString& text, QPoint at) {
    auto* label = new QLabel(text, parent);
    label->setAttribute(Qt::WA_TranslucentBackground);
    label->setStyleSheet(QStringLiteral("QLabel { color: white; background: transparent; }"));
    // No layout sizes the label, so it must fit itself to its text here.
    label->adjustSize();
    label->move(at);
    return label;
}

}  // namespace tavrix::gui
