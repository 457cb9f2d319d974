#include "Abortdlg.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>

namespace tavrix::service {

namespace {

QLabel* MakeLabel(QWidget* parent, const QString& text, QRect geometry, bool centred = false) {
    auto* l = new QLabel(text, parent);
    l->setGeometry(geometry);
    if (centred) l->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    return l;
}

}  // namespace

TAbortDialog::TAbortDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("ISDNPagoraer-Drucken"));
    setFixedSize(324, 194);
    Label1 = MakeLabel(this, QStringLiteral("Drucke Seite "), {88, 12, 65, 13});
    Panel1 = new QFrame(this);
    Panel1->setGeometry(168, 8, 41, 20);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Label4 = MakeLabel(Panel1, QStringLiteral("0"), {8, 4, 25, 13});
    Label2 = MakeLabel(this, QStringLiteral("vom Dokument"), {108, 40, 72, 13});
    Label5 = MakeLabel(this, QString(), {4, 64, 300, 13}, true);
    Label3 = MakeLabel(this, QStringLiteral("auf"), {147, 88, 15, 13});
    Label6 = MakeLabel(this, QString(), {7, 112, 305, 13}, true);
    Button1 = new QPushButton(QStringLiteral("&Abbruch"), this);
    Button1->setGeometry(120, 135, 75, 25);
    Button1->setDefault(true);
    Button1->setAutoDefault(true);
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
}

void TAbortDialog::SetPageNumber(int32_t N) {
    PageNumber = N;
    Label4->setText(QString::number(N));
}

void TAbortDialog::SetLabel5Text(const std::string& Text) {
    DocumentName = Text;
    Label5->setText(QString::fromStdString(Text));
}

void TAbortDialog::SetLabel6Text(const std::string& Text) {
    PrinterName = Text;
    Label6->setText(QString::fromStdString(Text));
}

void TAbortDialog::ShowProgress(QPrinter* printer) {
    printer_ = printer;
    if (const QScreen* s = QApplication::primaryScreen()) move(s->geometry().center() - rect().center());
    show();
    Aborted = false;
}

void TAbortDialog::HideProgress() {
    hide();
    printer_ = nullptr;
}

void TAbortDialog::Pump() { QApplication::processEvents(); }

void TAbortDialog::showEvent(QShowEvent* event) {
    Aborted = false;
    QDialog::showEvent(event);
}

void TAbortDialog::reject() { Button1Click(); }

void TAbortDialog::Button1Click() {
    Aborted = true;
    if (printer_ && printer_->printerState() == QPrinter::Active) printer_->abort();
}

TAbortDialog* AbortDialog() {
    static TAbortDialog* dialog = new TAbortDialog;
    return dialog;
}

}  // namespace tavrix::service
