/*
 * Collects contact details and a problem description at the end of a trace and can open the trace
 * file in an editor meanwhile. The dialog does not write the notes itself: Load sets path and
 * editor before it is shown, and the caller reads the fields and ProblemLines after the run. The
 * editor is started through the launcher passed in, and a failed start is reported to the sink
 * while the dialog stays open.
 */
#include "TraceStopDlg.h"

#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <fmt/printf.h>

#include "Codec.h"
#include "DialogRunner.h"
#include "MessageSink.h"
#include "TextLists.h"

namespace tavrix::gui {

// The sink is held by reference and has to outlive the dialog; the launcher is the dialog's own
// copy.
TTraceStopDlg::TTraceStopDlg(MessageSink& sink, QWidget* owner, Launcher launcher)
    : QDialog(owner), sink_(sink), launcher_(std::move(launcher)) {
    setObjectName(QStringLiteral("TTraceStopDlg"));
    setWindowTitle(U8("Trace beenden"));
    Label1 = new QLabel(U8("Geben Sie bitte noch folgende Infomationen an:"));
    Label2 = new QLabel(U8("Pfad der Trace-Datei:"));
    TraceLabel = new QLabel;
    TraceLabel->setObjectName(QStringLiteral("TraceLabel"));
    TraceLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    TraceLabel->setWordWrap(true);
    Label3 = new QLabel(U8("Telefonnummer für Rückrufe:"));
    TelefonEdit = new QLineEdit;
    TelefonEdit->setObjectName(QStringLiteral("TelefonEdit"));
    Label4 = new QLabel(U8("Email-Adresse"));
    EmailEdit = new QLineEdit;
    EmailEdit->setObjectName(QStringLiteral("EmailEdit"));
    Label5 = new QLabel(U8("Problembeschreibung:"));
    ProblemMemo = new QPlainTextEdit;
    ProblemMemo->setObjectName(QStringLiteral("ProblemMemo"));
    // Tab moves on to the next field instead of putting a tab character into the description.
    ProblemMemo->setTabChangesFocus(true);
    Label3->setBuddy(TelefonEdit);
    Label4->setBuddy(EmailEdit);
    Label5->setBuddy(ProblemMemo);
    Button2 = new QPushButton(U8("&Ansehen"));
    Button1 = new QPushButton(U8("Ok"));
    Button2->setAutoDefault(false);
    Button1->setDefault(true);

    auto* grid = new QGridLayout;
    grid->addWidget(Label2, 0, 0);
    grid->addWidget(TraceLabel, 0, 1);
    grid->addWidget(Label3, 1, 0);
    grid->addWidget(TelefonEdit, 1, 1);
    grid->addWidget(Label4, 2, 0);
    grid->addWidget(EmailEdit, 2, 1);
    grid->addWidget(Label5, 3, 0, Qt::AlignTop);
    grid->addWidget(ProblemMemo, 3, 1);
    grid->setColumnStretch(1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Button2);
    buttons->addStretch(1);
    buttons->addWidget(Button1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    setMinimumWidth(460);

    // "Ok" is also the cancel button: every way out of the dialog goes on the same way.
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
}

void TTraceStopDlg::Load(const QString& path, const QString& editorProgram) {
    TraceLabel->setText(path);
    // Kept until the click on Ansehen, so an editor that cannot be started is noticed there and
    // not here.
    EditorProgram = editorProgram;
}

void TTraceStopDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Set on showing, so the user can type the phone number at once.
    TelefonEdit->setFocus(Qt::OtherFocusReason);
}

QStringList TTraceStopDlg::ProblemLines() const {
    const QString text = ProblemMemo->toPlainText();
    if (text.isEmpty()) return {};
    QStringList lines = text.split(QLatin1Char('\n'));
    // "a\nb\n" splits into "a", "b" and "", and the last part is dropped. A lone line break gives
    // two empty parts and leaves one empty line.
    if (lines.size() > 1 && lines.back().isEmpty()) lines.removeLast();  // a final line break adds no line
    return lines;
}

void TTraceStopDlg::Button2Click() {
    // Editor and file are two arguments: blanks or quotes in either cannot change what runs.
    const LaunchResult r = launcher_({EditorProgram.toStdString(), TraceLabel->text().toStdString()});
    if (!r.ok())
        sink_.Show(fmt::sprintf(KitText(kLaunchFailed), FromQString(EditorProgram).bytes, LaunchFailureReason(r)),
                   KitText(kWarningCaption), MsgIcon::Warning);
}

}  // namespace tavrix::gui
