#pragma once
// Our own pictures and brand texts for the about box and the splash.
#include <QtCore/QPoint>
#include <QtCore/QString>

class QLabel;
class QWidget;

namespace tavrix::gui {

QString MakerName();
QString NoticeLine();
// A text placed on the product picture (no background of its own).
QLabel* MakePictureLabel(QWidget* parent, const QString& text, QPoint at);

}  // namespace tavrix::gui
