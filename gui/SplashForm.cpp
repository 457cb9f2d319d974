/*
 * Shows a frameless window made of text labels at fixed points over one picture label that fills
 * it. The constructor gives it the built-in picture and the design size; LoadPicture may replace
 * both later, while the labels keep their places. The build text is completed only when the window
 * is shown.
 */
#include "SplashForm.h"

#include <QtGui/QImage>
#include <QtGui/QPixmap>
#include <QtGui/QScreen>
#include <QtWidgets/QLabel>

#include "Artwork.h"
#include "Codec.h"
#include "DialogRunner.h"
#include "NamedFiles.h"
#include "txRecDef.h"

namespace tavrix::gui {

TSplashForm::TSplashForm() : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("TSplashForm"));
    // Created first, so the labels made after it are drawn on top of the picture.
    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Image1->setPixmap(QPixmap(QStringLiteral(":/tavrix/gui/pictures/splash.png")));
    StatusLabel = MakePictureLabel(this, QString(), {24, 232});
    StatusLabel->setObjectName(QStringLiteral("StatusLabel"));
    StatusLabel->setFixedWidth(470);
    Label2 = MakePictureLabel(this, MakerName(), {24, 262});
    Label1 = MakePictureLabel(this, NoticeLine(), {24, 282});
    Label12 = MakePictureLabel(this, U8("Build"), {400, 282});
    SetClientSize({kDesignWidth, kDesignHeight});
}

void TSplashForm::SetClientSize(const QSize& size) {
    setFixedSize(size);
    Image1->setGeometry(0, 0, size.width(), size.height());
    // Centres by the top left corner: at 520 x 313 it lies 260 left of and 156 above the screen's
    // centre.
    if (const QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - QPoint(size.width() / 2, size.height() / 2));
}

bool TSplashForm::LoadPicture(const QString& path) {
    // A picture a setting names: read through the gate, so a pipe or device there cannot hang us.
    std::string bytes, why;
    if (!runtime::ReadNamedFile(PathFromQString(path), bytes, why)) return false;
    const QImage picture = QImage::fromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()));
    // Up to here nothing has changed, so a failure keeps the former picture and size.
    if (picture.isNull()) return false;
    Image1->setPixmap(QPixmap::fromImage(picture));
    SetClientSize(picture.size());
    return true;
}

void TSplashForm::SetStatus(const std::string& cp1252) {
    StatusLabel->setText(ToQString(cp1252));
    // Paints now, without waiting for the event loop.
    StatusLabel->repaint();
}

void TSplashForm::showEvent(QShowEvent* event) {
    Label12->setText(U8("Build  ") + QString::fromStdString(runtime::GetExeFileVersion()));
    Label12->adjustSize();
    QWidget::showEvent(event);
}

}  // namespace tavrix::gui
