// The communication settings dialog.
#include "txKommEinrichten.h"

#include <QtGui/QMouseEvent>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QVBoxLayout>

#include <optional>

#include "Codec.h"
#include "MessageSink.h"
#include "TextLists.h"

namespace tavrix::admin {

namespace {
// Limits the server address and the password twice: the edits count characters while typing, Cut
// counts bytes after the conversion.
constexpr size_t kTextLength = 80;
// Positions in komm.txt; the values must match the order of the entries there.
enum KommText { kNotAPort = 0, kErrorCaption = 1 };

// Decimal 0..65535, else nothing: a larger number must not wrap into another address.
std::optional<uint16_t> Word(const QLineEdit* edit) {
    // toInt returns 0 on failure, so only ok tells an empty or non-numeric field from a real 0.
    // Base 10 is fixed: "010" means 10 and "0x10" is refused.
    bool ok = false;
    const int value = edit->text().trimmed().toInt(&ok, 10);
    // The range is checked before the cast, which would otherwise turn 70000 into 4464.
    if (!ok || value < 0 || value > 0xFFFF) return std::nullopt;
    return static_cast<uint16_t>(value);
}

// The length is measured on the converted bytes, not on the characters of the edit; a longer text
// keeps its first 80 bytes.
std::string Cut(const QString& text) {
    std::string s = gui::FromQString(text).bytes;
    if (s.size() > kTextLength) s.resize(kTextLength);
    return s;
}

// Shortens only the version, so the closing bracket always survives. The head takes 10 characters
// and the bracket one, which leaves kCaptionLimit - 11 for the version. An empty version gives
// "Net4Home ()".
QString Caption(const std::string& version) {
    const QString head = QStringLiteral("Net4Home (");
    return head + gui::ToQString(version).left(TKommEinrichtenDlg::kCaptionLimit - 1 - head.size()) +
           QStringLiteral(")");
}
}  // namespace

// Builds the pages with empty fields; Load fills them. Closing with OK does not write anything
// back: the caller has to call Store on its records afterwards.
TKommEinrichtenDlg::TKommEinrichtenDlg(gui::MessageSink& sink, std::function<void(int)> help, QWidget* owner)
    : QDialog(owner), sink_(sink), texts_(gui::RequireTextList(QStringLiteral(":/tavrix/admin/text/komm.txt"))) {
    setWindowTitle(QStringLiteral("Kommunikation einrichten"));
    PageControl1 = new QTabWidget;

    TabSheet1 = new QWidget;
    UseN4HCheckBox = new QCheckBox(QStringLiteral("Net4Home nutzen"));
    // clicked is emitted for user actions but not for setChecked, which is why Load calls
    // UpdateEnabled itself.
    connect(UseN4HCheckBox, &QCheckBox::clicked, this, &TKommEinrichtenDlg::UpdateEnabled);
    GroupBox1 = new QGroupBox(QStringLiteral("Parameter"));
    auto* params = new QFormLayout(GroupBox1);
    // Takes the member pointers by reference and sets both. The labels are kept because
    // UpdateEnabled greys them, Validate takes its field names from them and Label18 reacts to
    // double clicks.
    auto row = [params](QLabel*& label, QLineEdit*& edit, const QString& caption) {
        label = new QLabel(caption);
        edit = new QLineEdit;
        params->addRow(label, edit);
    };
    row(Label4, TCPAddrEdit, QStringLiteral("N4H Server-Adresse"));
    row(Label18, ClientPassEdit, QStringLiteral("Passwort"));
    row(Label8, ObjectAddrEdit, QStringLiteral("Eigene Objektadresse:"));
    row(Label11, ModuleAddrEdit, QStringLiteral("Eigene Moduladresse:"));
    TCPAddrEdit->setMaxLength(static_cast<int>(kTextLength));
    ClientPassEdit->setMaxLength(static_cast<int>(kTextLength));
    // QLabel has no double-click signal, so eventFilter picks the event up.
    Label18->installEventFilter(this);
    auto* page1 = new QVBoxLayout(TabSheet1);
    page1->addWidget(UseN4HCheckBox);
    page1->addWidget(GroupBox1);
    page1->addStretch();
    // This must stay the first tab: Load replaces the caption at index 0 once the version is
    // known.
    PageControl1->addTab(TabSheet1, Caption({}));

    TabSheet2 = new QWidget;
    auto* trace = new QGroupBox(QStringLiteral("Trace-Funktionen"));
    auto* traceLayout = new QVBoxLayout(trace);
    // The pairs carry the addresses of the member pointers, so the assignment through box sets the
    // members themselves.
    for (auto [box, text] : {std::pair{&HTTPCheckBox, "HTTP mitprotokollieren"},
                             std::pair{&SMTPCheckBox, "SMTP mitprotokollieren"},
                             std::pair{&POP3CheckBox, "POP3 mitprotokollieren"},
                             std::pair{&FTPCheckBox, "FTP mitprotokollieren"},
                             std::pair{&ReplaceCheckBox, "Zeilenende (CR/LF) ersetzen"}}) {
        *box = new QCheckBox(QString::fromUtf8(text));
        traceLayout->addWidget(*box);
    }
    // A single ampersand would be taken as a shortcut marker; the doubled one shows as "&".
    auto* popup = new QGroupBox(QStringLiteral("Popup && Management-Schnittstelle"));
    auto* popupLayout = new QFormLayout(popup);
    PopupCheckBox = new QCheckBox(QStringLiteral("Popup Funktion aktiv"));
    ManagementCheckBox = new QCheckBox(QStringLiteral("Management Funktion aktiv"));
    Label2 = new QLabel(QStringLiteral("TCP/IP-Port:"));
    PopupPortEdit = new QLineEdit;
    popupLayout->addRow(PopupCheckBox);
    popupLayout->addRow(ManagementCheckBox);
    popupLayout->addRow(Label2, PopupPortEdit);
    auto* page2 = new QVBoxLayout(TabSheet2);
    page2->addWidget(trace);
    page2->addWidget(popup);
    PageControl1->addTab(TabSheet2, QStringLiteral("IP-Kommunikation"));

    auto* buttons = new QDialogButtonBox;
    OKBtn = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    OKBtn->setDefault(true);
    CancelBtn = buttons->addButton(QStringLiteral("Abbrechen"), QDialogButtonBox::RejectRole);
    Button2 = buttons->addButton(QStringLiteral("&Hilfe"), QDialogButtonBox::HelpRole);
    // OK goes through TryAccept instead of straight to accept, so a bad number keeps the dialog
    // open.
    connect(OKBtn, &QPushButton::clicked, this, &TKommEinrichtenDlg::TryAccept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(Button2, &QPushButton::clicked, this, [help = std::move(help)] { if (help) help(kHelpContext); });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(PageControl1);
    layout->addWidget(buttons);
    resize(415, 295);
}

void TKommEinrichtenDlg::Load(const tKommRecords& r) {
    PageControl1->setTabText(0, Caption(r.n4h.DllVersion));
    UseN4HCheckBox->setChecked(r.n4h.enabled);
    ClientPassEdit->setText(gui::ToQString(r.n4h.clientpass));
    // The echo mode is also the dialog's only memory of cryptpass: Store reads the flag back from
    // it.
    ClientPassEdit->setEchoMode(r.n4h.cryptpass ? QLineEdit::Password : QLineEdit::Normal);
    ModuleAddrEdit->setText(QString::number(r.n4h.moduleaddress));
    ObjectAddrEdit->setText(QString::number(r.n4h.objectaddress));
    TCPAddrEdit->setText(gui::ToQString(r.n4h.tcpaddress));
    ReplaceCheckBox->setChecked(r.ip.replacecrlf);
    HTTPCheckBox->setChecked(r.ip.loghttp);
    SMTPCheckBox->setChecked(r.ip.logsmtp);
    POP3CheckBox->setChecked(r.ip.logpop3);
    FTPCheckBox->setChecked(r.ip.logftp);
    PopupCheckBox->setChecked(r.popup.activatepopup);
    ManagementCheckBox->setChecked(r.popup.activatemanagement);
    PopupPortEdit->setText(QString::number(r.popup.port));
    UpdateEnabled();
}

// Returns one message per field that Word refuses, in the order port, object address, module
// address; an empty list means all three are usable. The addresses are checked even while Net4Home
// is switched off.
std::vector<std::string> TKommEinrichtenDlg::Validate() const {
    std::vector<std::string> messages;
    for (auto [edit, label] : {std::pair{PopupPortEdit, Label2}, std::pair{ObjectAddrEdit, Label8},
                               std::pair{ModuleAddrEdit, Label11}}) {
        if (Word(edit)) continue;
        QString name = label->text();
        // The caption doubles as the field's name in the message, so "TCP/IP-Port:" becomes
        // "TCP/IP-Port".
        if (name.endsWith(QLatin1Char(':'))) name.chop(1);
        std::string text = texts_.Text(kNotAPort);
        // Only the first placeholder is replaced, and a text without one is used unchanged.
        const auto at = text.find("%s");
        if (at != std::string::npos) text.replace(at, 2, gui::FromQString(name).bytes);
        messages.push_back(text);
    }
    return messages;
}

// Overwrites just the fields the dialog edits; others, such as DllVersion, keep what r already
// holds. A number that does not parse leaves the old value in place, so r should be the records
// given to Load.
void TKommEinrichtenDlg::Store(tKommRecords& r) const {
    r.n4h.cryptpass = ClientPassEdit->echoMode() == QLineEdit::Password;
    r.popup.port = Word(PopupPortEdit).value_or(r.popup.port);
    r.popup.activatepopup = PopupCheckBox->isChecked();
    r.popup.activatemanagement = ManagementCheckBox->isChecked();
    r.ip.replacecrlf = ReplaceCheckBox->isChecked();
    r.ip.loghttp = HTTPCheckBox->isChecked();
    r.ip.logsmtp = SMTPCheckBox->isChecked();
    r.ip.logpop3 = POP3CheckBox->isChecked();
    r.ip.logftp = FTPCheckBox->isChecked();
    r.n4h.enabled = UseN4HCheckBox->isChecked();
    r.n4h.clientpass = Cut(ClientPassEdit->text());
    r.n4h.tcpaddress = Cut(TCPAddrEdit->text());
    r.n4h.objectaddress = Word(ObjectAddrEdit).value_or(r.n4h.objectaddress);
    r.n4h.moduleaddress = Word(ModuleAddrEdit).value_or(r.n4h.moduleaddress);
}

// Follows the Net4Home checkbox and touches the first page only; the trace and popup settings stay
// editable either way.
void TKommEinrichtenDlg::UpdateEnabled() {
    const bool on = UseN4HCheckBox->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{Label8, Label11, ObjectAddrEdit, ModuleAddrEdit, TCPAddrEdit,
                                                      ClientPassEdit, Label4, Label18, GroupBox1})
        w->setEnabled(on);
}

// Changes more than the display: Store derives cryptpass from the echo mode, so a password left
// visible is stored with cryptpass false.
void TKommEinrichtenDlg::ToggleMask() {
    ClientPassEdit->setEchoMode(ClientPassEdit->echoMode() == QLineEdit::Password ? QLineEdit::Normal
                                                                                  : QLineEdit::Password);
}

// Runs before the base handler, so the fields match the checkbox on first display even if Load was
// never called.
void TKommEinrichtenDlg::showEvent(QShowEvent* event) {
    UpdateEnabled();
    QDialog::showEvent(event);
}

// Returning true consumes the double click on the password label; all other events take the normal
// path.
bool TKommEinrichtenDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Label18 && event->type() == QEvent::MouseButtonDblClick) {
        ToggleMask();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// Shows just the first message, so several bad fields are reported one per attempt. The entries
// stay as typed, and accept is reached only when Validate finds nothing.
void TKommEinrichtenDlg::TryAccept() {
    const auto messages = Validate();
    if (!messages.empty()) {
        sink_.Show(messages.front(), texts_.Text(kErrorCaption), gui::MsgIcon::Error);
        return;
    }
    accept();
}

}  // namespace tavrix::admin
