/*
 * Builds a progress window with one group for the current file and one for the whole project. It
 * computes nothing itself: the code that exports sets the public labels and bars. Cancelling is a
 * request only, passed on through the Cancelled flag.
 */
#include "Txexpdlg.h"

#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace tavrix::designer {

namespace {
// Both bars run from 0 to 100, so callers set percentages, not byte or file counts.
QProgressBar* Bar(QWidget* owner) {
    auto* bar = new QProgressBar(owner);
    bar->setRange(0, 100);
    bar->setValue(0);
    return bar;
}
}  // namespace

// The window hints ask for a title bar without a close button, which leaves "Abbrechen" as the way
// to stop.
TExportDlg::TExportDlg(QWidget* owner) : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName(QStringLiteral("ExportDlg"));
    setWindowTitle(QStringLiteral("Exportieren"));
    auto* layout = new QVBoxLayout(this);

    auto* current = new QGroupBox(QStringLiteral("Aktuelle Datei"), this);
    auto* cl = new QFormLayout(current);
    StatusLabel = new QLabel(current);
    AnzLabel = new QLabel(current);
    ProgressBar1 = Bar(current);
    cl->addRow(StatusLabel);
    cl->addRow(QStringLiteral("Anzahl"), AnzLabel);
    cl->addRow(ProgressBar1);
    layout->addWidget(current);

    auto* whole = new QGroupBox(QStringLiteral("Projekt exportieren"), this);
    auto* wl = new QFormLayout(whole);
    ProjektLabel = new QLabel(whole);
    DauerLabel = new QLabel(whole);
    DateiLabel = new QLabel(whole);
    ProgressBar2 = Bar(whole);
    wl->addRow(QStringLiteral("Projekt"), ProjektLabel);
    wl->addRow(QStringLiteral("Dauer"), DauerLabel);
    wl->addRow(QStringLiteral("Dateiname"), DateiLabel);
    wl->addRow(ProgressBar2);
    layout->addWidget(whole);

    Button4 = new QPushButton(QStringLiteral("Abbrechen"), this);
    layout->addWidget(Button4, 0, Qt::AlignHCenter);
    // The window stays open. The click arrives only when events are processed, so the working code
    // must let them run and then test the flag.
    connect(Button4, &QPushButton::clicked, this, [this] { Cancelled = true; });
    setMinimumWidth(380);
}

void TExportDlg::showEvent(QShowEvent* event) {
    // Without this, a window shown again after a cancelled run would report the old request at
    // once.
    Cancelled = false;
    QDialog::showEvent(event);
}

}  // namespace tavrix::designer
