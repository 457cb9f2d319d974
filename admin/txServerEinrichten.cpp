/*
 * Builds two dialogs in code: the connection settings and the notice that another user has taken
 * over. In the first, Load copies a settings record into the controls, UpdateEnabled greys out
 * what a local service does not need, and Values reads the controls back. OK runs Save, which
 * stores the values and closes the dialog; cancelling leaves both Settings and the stored values
 * as they were. The widgets belong to their Qt parents, so the raw pointers need no delete.
 */
#include "txServerEinrichten.h"

#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include "Codec.h"
#include "DialogRunner.h"
#include "FileChooser.h"
#include "HelpLauncher.h"
#include "TextLists.h"

namespace tavrix::admin {

using gui::U8;

namespace {
constexpr int kHelpConnection = 1013;

// Q and S convert between the UTF-8 std::string of the settings and the QString of the controls.
QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }
}  // namespace

// The chooser is kept as a reference and must outlive the dialog.
TServerEinrichtenDlg::TServerEinrichtenDlg(gui::FileChooser& chooser, gui::MessageSink* sink, QString voiceDir,
                                           QWidget* owner)
    : QDialog(owner), chooser_(chooser), voiceDir_(std::move(voiceDir)) {
    if (sink) {
        const runtime::TAnyLanguage texts = gui::RequireTextList(QStringLiteral(":/tavrix/admin/text/einrichten.txt"));
        // Uses the member voiceDir_, not the parameter, which has been moved from by now. The sink
        // is passed by reference and must stay alive as long as the dialog.
        help_ = std::make_unique<gui::HelpLauncher>(QStringLiteral("TavrixServer"), voiceDir_,
                                                    gui::HelpLauncher::Texts{texts.Text(0), texts.Text(1)}, *sink);
    }
    setWindowTitle(QStringLiteral("Tavrix Server einrichten"));
    PageControl1 = new QTabWidget(this);
    TabSheet1 = new QWidget;
    PageControl1->addTab(TabSheet1, QStringLiteral("Standort"));

    Label3 = new QLabel(QStringLiteral("Wo befindet sich der Tavrix Service ?"));
    LokalRadioButton = new QRadioButton(QStringLiteral("Lokal auf diesem Rechner"));
    RemoteRadioButton = new QRadioButton(QStringLiteral("Remote-Rechner"));
    Label1 = new QLabel(QStringLiteral("Computername"));
    ComputerEdit = new QLineEdit;
    Label2 = new QLabel(QStringLiteral("Tavrix-Verzeichnis"));
    VoiceEdit = new QLineEdit;
    Button1 = new QToolButton;
    Button1->setText(QStringLiteral("..."));
    Button1->setAutoRaise(true);
    Button1->setToolTip(QStringLiteral("durchsuchen"));
    PortLabel = new QLabel(QStringLiteral("Port"));
    PortEdit = new QSpinBox;
    // The spin box forces values into this range, so a stored port of 0 would show, and be saved,
    // as 1.
    PortEdit->setRange(1, 65535);
    CaLabel = new QLabel(U8("CA-Zertifikat"));
    CaEdit = new QLineEdit;
    CertLabel = new QLabel(QStringLiteral("Client-Zertifikat"));
    CertEdit = new QLineEdit;
    KeyLabel = new QLabel(U8("Client-Schlüssel"));
    KeyEdit = new QLineEdit;

    // The columns are label, field and browse button; fields without a button span the last two.
    // The layout also makes TabSheet1 the parent of the widgets, which puts the two radio buttons
    // into one exclusive group.
    auto* grid = new QGridLayout(TabSheet1);
    grid->addWidget(Label3, 0, 0, 1, 3);
    grid->addWidget(LokalRadioButton, 1, 0, 1, 3);
    grid->addWidget(RemoteRadioButton, 2, 0, 1, 3);
    grid->addWidget(Label1, 3, 0);
    grid->addWidget(ComputerEdit, 3, 1, 1, 2);
    grid->addWidget(Label2, 4, 0);
    grid->addWidget(VoiceEdit, 4, 1);
    grid->addWidget(Button1, 4, 2);
    grid->addWidget(PortLabel, 5, 0);
    grid->addWidget(PortEdit, 5, 1, 1, 2);
    grid->addWidget(CaLabel, 6, 0);
    grid->addWidget(CaEdit, 6, 1, 1, 2);
    grid->addWidget(CertLabel, 7, 0);
    grid->addWidget(CertEdit, 7, 1, 1, 2);
    grid->addWidget(KeyLabel, 8, 0);
    grid->addWidget(KeyEdit, 8, 1, 1, 2);
    // The empty last row takes the spare height and keeps the fields together at the top.
    grid->setRowStretch(9, 1);

    OKBtn = new QPushButton(QStringLiteral("OK"));
    OKBtn->setDefault(true);
    CancelBtn = new QPushButton(QStringLiteral("Abbrechen"));
    Button2 = new QPushButton(QStringLiteral("&Hilfe"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    buttons->addWidget(Button2);
    auto* main = new QVBoxLayout(this);
    main->addWidget(PageControl1);
    main->addLayout(buttons);
    resize(460, 360);

    // clicked comes from the user only, not from setChecked, which is why Load has to call
    // UpdateEnabled itself.
    connect(LokalRadioButton, &QRadioButton::clicked, this, &TServerEinrichtenDlg::UpdateEnabled);
    connect(RemoteRadioButton, &QRadioButton::clicked, this, &TServerEinrichtenDlg::UpdateEnabled);
    connect(Button1, &QToolButton::clicked, this, &TServerEinrichtenDlg::Browse);
    connect(OKBtn, &QPushButton::clicked, this, &TServerEinrichtenDlg::Save);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(Button2, &QPushButton::clicked, this, [this] {
        if (help_) help_->ShowContext(kHelpConnection);
    });
}

// Defined here because the header only forward-declares HelpLauncher, and unique_ptr needs the
// full type to delete it.
TServerEinrichtenDlg::~TServerEinrichtenDlg() = default;

void TServerEinrichtenDlg::Load(const tConnectionSettings& s) {
    loaded_ = true;
    Settings = s;
    LokalRadioButton->setChecked(!s.Remote);
    // Qt does not let the checked button of an exclusive group be unchecked directly. When a local
    // setting changes to a remote one, the line above has no effect and this one makes the switch.
    RemoteRadioButton->setChecked(s.Remote);
    ComputerEdit->setText(Q(s.RemoteComputer));
    VoiceEdit->setText(Q(s.RemoteDir));
    PortEdit->setValue(s.RemotePort);
    CaEdit->setText(Q(s.CaFile));
    CertEdit->setText(Q(s.CertFile));
    KeyEdit->setText(Q(s.KeyFile));
    UpdateEnabled();
}

// Reads the remote fields even when they are disabled, so a user who switches to local and back
// later does not lose the computer name or the certificates.
tConnectionSettings TServerEinrichtenDlg::Values() const {
    tConnectionSettings s;
    s.Remote = RemoteRadioButton->isChecked();
    s.RemoteComputer = S(ComputerEdit->text());
    s.RemoteDir = S(VoiceEdit->text());
    s.RemotePort = PortEdit->value();
    s.CaFile = S(CaEdit->text());
    s.CertFile = S(CertEdit->text());
    s.KeyFile = S(KeyEdit->text());
    return s;
}

void TServerEinrichtenDlg::UpdateEnabled() {
    // Asks the local button, so the fields are also enabled while neither button is checked.
    const bool remote = !LokalRadioButton->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{ComputerEdit, VoiceEdit, Label1, Label2, Button1, PortLabel,
                                                      PortEdit, CaLabel, CaEdit, CertLabel, CertEdit, KeyLabel, KeyEdit})
        w->setEnabled(remote);
}

void TServerEinrichtenDlg::showEvent(QShowEvent* event) {
    // Values that a caller gave to Load before showing the dialog are kept; later shows do not
    // read the stored settings again either.
    if (!loaded_) Load(tConnectionSettings::Load());
    QDialog::showEvent(event);
}

void TServerEinrichtenDlg::Browse() {
    gui::ChooserRequest r;
    r.kind = gui::ChooserKind::Folder;
    r.caption = U8("Verzeichnis wählen");
    r.initial = VoiceEdit->text().isEmpty() ? voiceDir_ : VoiceEdit->text();
    // The slash is added to what the chooser returns, so "C:/Tavrix" becomes "C:/Tavrix/". No
    // choice leaves the field as it is.
    if (auto folder = chooser_.Choose(r)) VoiceEdit->setText(*folder + QLatin1Char('/'));
}

void TServerEinrichtenDlg::Save() {
    // Settings is filled before accept(), so a caller can read it as soon as exec() returns.
    Settings = Values();
    Settings.Save();
    accept();
}

// Label4 starts empty and the caller fills in the computer name before showing the notice.
TEntkoppelDlg::TEntkoppelDlg(QWidget* owner) : QDialog(owner) {
    setWindowTitle(QStringLiteral("Achtung !"));
    Label1 = new QLabel(U8("Der Zugriff auf Tavrix Service wurde Ihnen von einem anderen Nutzer entzogen!"));
    Label3 = new QLabel(QStringLiteral("Rechnername:"));
    Label4 = new QLabel;
    Label2 = new QLabel(QStringLiteral("Tavrix Server wird beendet!"));
    OKBtn = new QPushButton(QStringLiteral("OK"));
    OKBtn->setDefault(true);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    auto* name = new QHBoxLayout;
    name->addWidget(Label3);
    name->addWidget(Label4, 1);
    auto* main = new QVBoxLayout(this);
    main->addWidget(Label1);
    main->addLayout(name);
    main->addWidget(Label2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OKBtn);
    buttons->addStretch(1);
    main->addLayout(buttons);
}

}  // namespace tavrix::admin
