/*
 * Lays text labels and an unpainted click widget over a picture label that fills a fixed-size box.
 * The constructor sets up the design layout; LoadBranding can later swap the picture and move the
 * overlays with integers read from the machine settings, using each control's present geometry as
 * the default. A second branding call therefore starts from what the first one left. The build
 * label gets its number in showEvent, so before showing it reads just "Build".
 */
#include "Txueber.h"

#include <QtGui/QImage>
#include <QtGui/QMouseEvent>
#include <QtGui/QPixmap>
#include <QtWidgets/QLabel>

#include "DialogRunner.h"
#include "Codec.h"
#include "NamedFiles.h"
#include "Artwork.h"
#include "txRecDef.h"
#include "txReg.h"

namespace tavrix::gui {

namespace {

// A transparent area that closes its dialog when clicked.
class ClickArea : public QWidget {
public:
    ClickArea(QDialog* dialog) : QWidget(dialog), dialog_(dialog) { setCursor(Qt::PointingHandCursor); }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) dialog_->accept();
    }

private:
    QDialog* dialog_;
};

}  // namespace

TAboutBox::TAboutBox(QWidget* owner)
    : QDialog(owner, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName(QStringLiteral("TAboutBox"));
    setWindowTitle(U8("Informationen über Tavrix III"));
    ProgramIcon = new QLabel(this);
    ProgramIcon->setObjectName(QStringLiteral("ProgramIcon"));
    ProgramIcon->setScaledContents(false);
    ProgramIcon->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    ProgramIcon->setPixmap(QPixmap(QStringLiteral(":/tavrix/gui/pictures/about.png")));
    Label1 = MakePictureLabel(this, MakerName(), {24, 232});
    Label3 = MakePictureLabel(this, NoticeLine(), {24, 254});
    Label12 = MakePictureLabel(this, U8("Build"), {24, 276});
    Label5 = MakePictureLabel(this, U8("Ok"), {462, 276});
    // Created after Label5, so it is stacked above it and receives the clicks meant for the "Ok"
    // text.
    Label4 = new ClickArea(this);
    Label4->setObjectName(QStringLiteral("Label4"));
    Label4->setGeometry(440, 268, 64, 32);
    SetClientSize({kDesignWidth, kDesignHeight});
}

// No layout manages the picture label, so it has to be resized together with the box.
void TAboutBox::SetClientSize(const QSize& size) {
    setFixedSize(size);
    ProgramIcon->setGeometry(0, 0, size.width(), size.height());
}

bool TAboutBox::LoadBranding(const QString& picturePath, const std::string& oemKey, Layout layout) {
    // A picture a setting names: read through the gate, so a pipe or device there cannot hang us.
    std::string bytes, why;
    if (!runtime::ReadNamedFile(PathFromQString(picturePath), bytes, why)) return false;
    const QImage picture = QImage::fromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()));
    // Both failure exits come before the first change, which is what keeps the current design
    // whole.
    if (picture.isNull()) return false;
    ProgramIcon->setPixmap(QPixmap::fromImage(picture));
    SetClientSize(picture.size());
    const runtime::TRegExt reg(platform::RegRoot::LocalMachine, runtime::CompanyKey);
    auto read = [&](const char* name, int current) { return reg.ReadInt(oemKey, name, current); };
    // With okxpos = 10 as the sole value on a fresh box, this gives (10, 268, 64, 32).
    Label4->setGeometry(read("okxpos", Label4->x()), read("okypos", Label4->y()),
                        read("okwidth", Label4->width()), read("okheight", Label4->height()));
    Label12->move(read("mobuildxpos", Label12->x()), read("mobuildypos", Label12->y()));
    if (layout == Layout::Full) {
        Label3->move(read("mocopyrightxpos", Label3->x()), read("mocopyrightypos", Label3->y()));
        Label1->move(read("monamexpos", Label1->x()), read("monameypos", Label1->y()));
    }
    return true;
}

void TAboutBox::showEvent(QShowEvent* event) {
    Label12->setText(U8("Build  ") + QString::fromStdString(runtime::GetExeFileVersion()));
    // The text has grown since construction; without this the label keeps its former size and may
    // cut the number off.
    Label12->adjustSize();
    QDialog::showEvent(event);
}

}  // namespace tavrix::gui
