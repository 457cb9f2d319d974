/*
 * Shows the progress of a fax print and turns a click or Escape into a request to stop. The print
 * loop drives it: ShowProgress before the job begins, Pump and IsAborted before each page, the
 * setters once a page is decoded, HideProgress at the end. The Aborted flag carries the request to
 * that loop, which ends the job itself.
 */
#include "Abortdlg.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace tavrix::service {

namespace {

QLabel* MakeLabel(QWidget* parent, const QString& text, bool centred = false) {
    auto* l = new QLabel(text, parent);
    l->setAlignment(centred ? Qt::AlignHCenter | Qt::AlignVCenter : Qt::AlignLeft | Qt::AlignVCenter);
    return l;
}

}  // namespace

TAbortDialog::TAbortDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("ISDNPagoraer-Drucken"));
    // Laid out in a grid rather than at fixed places: the desktop's font decides how wide the
    // texts are.
    Label1 = MakeLabel(this, QStringLiteral("Drucke Seite "));
    Panel1 = new QFrame(this);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Label4 = MakeLabel(Panel1, QStringLiteral("0"), true);
    auto* panel = new QHBoxLayout(Panel1);
    panel->setContentsMargins(8, 2, 8, 2);
    panel->addWidget(Label4);
    Panel1->setMinimumWidth(41);
    Label2 = MakeLabel(this, QStringLiteral("vom Dokument"), true);
    Label5 = MakeLabel(this, QString(), true);
    Label3 = MakeLabel(this, QStringLiteral("auf"), true);
    Label6 = MakeLabel(this, QString(), true);
    Button1 = new QPushButton(QStringLiteral("&Abbruch"), this);
    Button1->setDefault(true);
    Button1->setAutoDefault(true);
    auto* page = new QHBoxLayout;
    page->addStretch(1);
    page->addWidget(Label1);
    page->addWidget(Panel1);
    page->addStretch(1);
    auto* button = new QHBoxLayout;
    button->addStretch(1);
    button->addWidget(Button1);
    button->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(page);
    for (QLabel* l : {Label2, Label5, Label3, Label6}) layout->addWidget(l);
    layout->addLayout(button);
    // The designed size; a long document or printer name is cut at the window's edge.
    for (QLabel* l : {Label5, Label6}) l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setFixedSize(324, 194);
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

// Call it before printing starts: it also clears the request left by an earlier job. The printer
// stays the caller's and must live until HideProgress.
void TAbortDialog::ShowProgress(QPrinter* printer) {
    printer_ = printer;
    // Both centres are halves of a size, so on a 1920 x 1080 screen at the origin the window goes
    // to (959 - 161, 539 - 96) = (798, 443).
    if (const QScreen* s = QApplication::primaryScreen()) move(s->geometry().center() - rect().center());
    show();
    Aborted = false;
}

void TAbortDialog::HideProgress() {
    hide();
    // A later click must not reach a printer that its owner may have destroyed.
    printer_ = nullptr;
}

// The loop holds the GUI thread, so clicks and repaints wait until this runs.
void TAbortDialog::Pump() { QApplication::processEvents(); }

void TAbortDialog::showEvent(QShowEvent* event) {
    Aborted = false;
    QDialog::showEvent(event);
}

// The base version is not called, so Escape leaves the window open until HideProgress.
void TAbortDialog::reject() { Button1Click(); }

void TAbortDialog::Button1Click() {
    Aborted = true;
    // Before the job is active only the flag is set; the loop finds it before the next page.
    if (printer_ && printer_->printerState() == QPrinter::Active) printer_->abort();
}

TAbortDialog* AbortDialog() {
    // Created on the first call, which needs a running QApplication, and kept until the process
    // ends.
    static TAbortDialog* dialog = new TAbortDialog;
    return dialog;
}

}  // namespace tavrix::service
