/*
 * Builds the dialog that asks how a trace starts and reports the answer as its result code. Load
 * has to run before the dialog is shown, as it fills in the path and the flags; the caller reads
 * the edited flags back from TraceEdit after the run. The flags are not checked here, so the field
 * may hold text that is no number.
 */
#include "TraceStartDlg.h"

#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include "DialogRunner.h"

namespace tavrix::gui {

QString TraceMaskText(int32_t mask) {
    // Four is the least width, not a limit: 127 gives $007F, 0x12345 gives $12345. The cast to
    // unsigned makes -1 come out as $FFFFFFFF instead of with a minus sign.
    return QStringLiteral("$%1").arg(static_cast<uint32_t>(mask), 4, 16, QLatin1Char('0')).toUpper();
}

TTraceStartDlg::TTraceStartDlg(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("TTraceStartDlg"));
    setWindowTitle(U8("Trace starten"));
    Label1 = new QLabel(U8("Zur Fehlersuche kann die Kommunikation in einer Trace-Datei mitgeschnitten werden. "
                           "Der Mitschnitt wird durch Drücken von F5 wieder beendet"));
    Label1->setWordWrap(true);
    Label2 = new QLabel(U8("Pfad der Trace-Datei:"));
    TraceLabel = new QLabel;
    TraceLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    TraceLabel->setWordWrap(true);
    Label3 = new QLabel(U8("Soll die Datei neu erzeugt werden oder sollen die Daten an die vorhandene Datei "
                           "angehängt werden?"));
    Label3->setWordWrap(true);
    Label4 = new QLabel(U8("Flags:"));
    TraceEdit = new QLineEdit;
    Label4->setBuddy(TraceEdit);
    Button3 = new QPushButton(U8("&Neue Datei"));
    Button4 = new QPushButton(U8("&Anhängen"));
    Button1 = new QPushButton(U8("Abbrechen"));
    // Enter picks the new file even while another button has the focus, since the other two are no
    // auto-default buttons.
    Button3->setDefault(true);
    Button4->setAutoDefault(false);
    Button1->setAutoDefault(false);
    Label1->setObjectName(QStringLiteral("Label1"));
    TraceLabel->setObjectName(QStringLiteral("TraceLabel"));
    TraceEdit->setObjectName(QStringLiteral("TraceEdit"));

    auto* path = new QHBoxLayout;
    path->addWidget(Label2);
    path->addWidget(TraceLabel, 1);
    auto* flags = new QHBoxLayout;
    flags->addWidget(Label4);
    flags->addWidget(TraceEdit);
    flags->addStretch(1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Button3);
    buttons->addWidget(Button4);
    buttons->addWidget(Button1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addLayout(path);
    layout->addWidget(Label3);
    layout->addLayout(flags);
    layout->addLayout(buttons);
    setMinimumWidth(440);

    // Codes 6 and 7 keep both choices apart from QDialog's own Rejected (0) and Accepted (1).
    connect(Button3, &QPushButton::clicked, this, [this] { done(NewFile); });
    connect(Button4, &QPushButton::clicked, this, [this] { done(Append); });
    connect(Button1, &QPushButton::clicked, this, &QDialog::reject);
}

void TTraceStartDlg::Load(int32_t mask, const QString& path) {
    TraceLabel->setText(path);
    TraceEdit->setText(TraceMaskText(mask));
}

}  // namespace tavrix::gui
