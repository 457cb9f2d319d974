#include "Fmail.h"

#include <QtGui/QMouseEvent>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDateEdit>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QStyle>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QTimeEdit>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include "Codec.h"
#include "FileChooser.h"
#include "MessageSink.h"
#include "TextLists.h"

namespace tavrix::pagora {

namespace {

QString U(const char* utf8) { return QString::fromUtf8(utf8); }

QToolButton* SpeedButton(QWidget* owner, QStyle::StandardPixmap icon, const char* hint) {
    auto* b = new QToolButton(owner);
    b->setIcon(owner->style()->standardIcon(icon));
    b->setToolTip(U(hint));
    b->setAutoRaise(true);
    return b;
}

QLineEdit* Edit(QWidget* owner, bool password = false) {
    auto* e = new QLineEdit(owner);
    if (password) e->setEchoMode(QLineEdit::Password);
    return e;
}

QComboBox* HistoryCombo(QWidget* owner) {
    auto* c = new QComboBox(owner);
    c->setEditable(true);
    c->setInsertPolicy(QComboBox::NoInsert);
    c->setMinimumContentsLength(24);
    return c;
}

}  // namespace

FMailServices ProgramFMailServices() {
    static gui::QtMessageSink sink;
    static gui::QtFileChooser chooser;
    FMailServices s;
    s.Sink = &sink;
    s.Chooser = &chooser;
    s.Open = gui::DesktopUrlOpener();
    s.Clock = &platform::Clock::real();
    return s;
}

std::vector<AddressList> ReadContactLists(const std::vector<std::string>& files) {
    std::vector<AddressList> lists;
    for (const std::string& f : files)
        if (std::optional<AddressList> l = ReadAddressList(f)) lists.push_back(std::move(*l));
    return lists;
}

TFMailDlg::TFMailDlg(FMailServices services, QWidget* parent) : QDialog(parent), services_(std::move(services)) {
    if (!services_.Clock) services_.Clock = &platform::Clock::real();
    setWindowTitle(U("Fax als Email versenden"));
    PageControl1 = new QTabWidget(this);
    PageControl1->addTab(BuildVersand(), U("Versand"));
    PageControl1->addTab(BuildArchiv(), U("Archiv"));
    PageControl1->addTab(BuildEinstellungen(), U("Einstellungen"));
    Panel1 = new QLabel(this);
    Panel1->setFrameShape(QFrame::StyledPanel);
    Panel1->setFrameShadow(QFrame::Sunken);
    Panel1->setMinimumHeight(Panel1->fontMetrics().height() + 8);
    Button4 = new QPushButton(U("Abbrechen"), this);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(Panel1, 1);
    bottom->addWidget(Button4);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(PageControl1, 1);
    layout->addLayout(bottom);
    Connect();
}

TFMailDlg::~TFMailDlg() {
    cancel_->store(true);  // a transfer still under way ends at once
    if (worker_.joinable()) worker_.join();
    if (shown_) WriteBack();
}

QWidget* TFMailDlg::BuildVersand() {
    auto* page = new QWidget(this);
    ComboBox2 = HistoryCombo(page);
    SpeedButton3 = SpeedButton(page, QStyle::SP_FileDialogContentsView, "Fax-Nummer aus Outlook auswählen");
    ComboBox3 = HistoryCombo(page);
    ComboBox4 = HistoryCombo(page);
    SpinEdit1 = new QSpinBox(page);
    SpinEdit1->setRange(1, 10);
    SpinEdit1->setValue(3);
    CheckBox1 = new QCheckBox(U("zeitversetzt senden:"), page);
    DateTimePicker1 = new QDateEdit(page);
    DateTimePicker1->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    DateTimePicker1->setCalendarPopup(true);
    DateTimePicker2 = new QTimeEdit(page);
    DateTimePicker2->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    BitBtn1 = new QPushButton(style()->standardIcon(QStyle::SP_DialogApplyButton), U("   Fax senden"), page);
    BitBtn1->setDefault(true);
    BitBtn2 = new QPushButton(style()->standardIcon(QStyle::SP_FileDialogInfoView), U("   Vorschau"), page);
    BitBtn3 = new QPushButton(style()->standardIcon(QStyle::SP_DialogSaveButton), U("Archivieren"), page);

    auto* grid = new QGridLayout(page);
    auto* number = new QHBoxLayout;
    number->addWidget(ComboBox2, 1);
    number->addWidget(SpeedButton3);
    grid->addWidget(new QLabel(U("Ziel-Fax-Nummer:"), page), 0, 0);
    grid->addLayout(number, 0, 1);
    grid->addWidget(new QLabel(U("Fax-Kopfzeile:"), page), 1, 0);
    grid->addWidget(ComboBox3, 1, 1);
    grid->addWidget(new QLabel(U("Fax-Stations-Adresse:"), page), 2, 0);
    grid->addWidget(ComboBox4, 2, 1);
    grid->addWidget(new QLabel(U("Wahlwiederholungen:"), page), 3, 0);
    auto* retries = new QHBoxLayout;
    retries->addWidget(SpinEdit1);
    retries->addStretch(1);
    grid->addLayout(retries, 3, 1);
    grid->addWidget(CheckBox1, 4, 0);
    auto* when = new QHBoxLayout;
    when->addWidget(DateTimePicker1);
    when->addWidget(DateTimePicker2);
    when->addStretch(1);
    grid->addLayout(when, 4, 1);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);
    buttons->addWidget(BitBtn3);
    buttons->addStretch(1);
    grid->addLayout(buttons, 0, 2, 5, 1);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(5, 1);
    return page;
}

QWidget* TFMailDlg::BuildArchiv() {
    auto* page = new QWidget(this);
    CheckListBox1 = new QListWidget(page);
    SpeedButton2 = SpeedButton(page, QStyle::SP_ArrowUp, "Eintrag nach oben verschieben");
    SpeedButton1 = SpeedButton(page, QStyle::SP_ArrowDown, "Eintrag nach unten verschieben");
    SpeedButton5 = SpeedButton(page, QStyle::SP_FileDialogDetailedView, "Eintrag edieren");
    SpeedButton4 = SpeedButton(page, QStyle::SP_TrashIcon, "Eintrag aus Archiv entfernen");
    SpeedButton6 = SpeedButton(page, QStyle::SP_FileDialogContentsView, "Dokument betrachten");
    auto* buttons = new QVBoxLayout;
    for (QToolButton* b : {SpeedButton2, SpeedButton1, SpeedButton5, SpeedButton4, SpeedButton6}) buttons->addWidget(b);
    buttons->addStretch(1);
    auto* layout = new QHBoxLayout(page);
    layout->addWidget(CheckListBox1, 1);
    layout->addLayout(buttons);
    return page;
}

QWidget* TFMailDlg::BuildEinstellungen() {
    auto* page = new QWidget(this);
    ComboBox1 = new QComboBox(page);
    ComboBox1->addItems({U("SMTP ohne Authentisierung"), U("SMTP mit Text-Anmeldung"), U("SMTP mit POP3-Authentisierung"),
                         U("HTTP-Post an Webserver"), U("Dateisystem-Versand")});
    Notebook1 = new QStackedWidget(page);
    const auto form = [this](QFormLayout*& f) {
        auto* w = new QWidget(Notebook1);
        f = new QFormLayout(w);
        Notebook1->addWidget(w);
        return w;
    };
    const auto passwordLabel = [](QWidget* owner) { return new QLabel(U("Passwort"), owner); };
    QFormLayout* f = nullptr;

    QWidget* p = form(f);  // SMTP ohne Auth
    f->addRow(U("SMTP-Server"), Edit15 = Edit(p));
    f->addRow(U("Port"), Edit18 = Edit(p));
    f->addRow(U("Eigene Email-Adresse"), Edit16 = Edit(p));
    f->addRow(U("Gateway-Email-Addresse"), Edit21 = Edit(p));

    p = form(f);  // SMTP mit Text-Auth
    f->addRow(U("SMTP-Server"), Edit1 = Edit(p));
    f->addRow(U("Port"), Edit2 = Edit(p));
    f->addRow(U("Benutzername"), Edit5 = Edit(p));
    f->addRow(PasswordLabels[0] = passwordLabel(p), Edit6 = Edit(p, true));
    f->addRow(U("Eigene Email-Adresse"), Edit4 = Edit(p));
    f->addRow(U("Gateway-Email-Addresse"), Edit7 = Edit(p));

    p = form(f);  // SMTP mit POP Auth
    f->addRow(U("SMTP-Server"), Edit8 = Edit(p));
    f->addRow(U("Port"), Edit11 = Edit(p));
    f->addRow(U("POP3-Server:"), Edit9 = Edit(p));
    f->addRow(U("Port"), Edit12 = Edit(p));
    f->addRow(U("Benutzername"), Edit10 = Edit(p));
    f->addRow(PasswordLabels[1] = passwordLabel(p), Edit13 = Edit(p, true));
    f->addRow(U("Eigene Email-Adresse"), Edit3 = Edit(p));
    f->addRow(U("Gateway-Email-Adresse"), Edit14 = Edit(p));

    p = form(f);  // HTTP Post
    f->addRow(U("Web-Server"), Edit17 = Edit(p));
    f->addRow(U("Port"), Edit19 = Edit(p));
    CheckBox2 = new QCheckBox(U("Proxy-Server"), p);
    auto* proxy = new QHBoxLayout;
    proxy->addWidget(Edit22 = Edit(p), 1);
    proxy->addWidget(Edit23 = Edit(p));
    Edit23->setMaximumWidth(80);
    f->addRow(CheckBox2, proxy);
    CheckBox3 = new QCheckBox(U("Benutzername"), p);
    f->addRow(CheckBox3, Edit24 = Edit(p));
    f->addRow(PasswordLabels[2] = passwordLabel(p), Edit25 = Edit(p, true));
    ComboBox5 = new QComboBox(p);
    ComboBox5->addItems({U("Kein SSL"), U("SSL Version 2"), U("SSL Version 2/3"), U("SSL Version 3"), U("SSL TLS")});
    f->addRow(U("SSL-Version"), ComboBox5);
    CheckBox4 = new QCheckBox(U("Umlenkungen erlauben"), p);
    f->addRow(QString(), CheckBox4);
    f->addRow(U("Eigene Email-Adresse (für Bestätigungen)"), Edit26 = Edit(p));

    p = form(f);  // File-Transfer
    auto* folder = new QHBoxLayout;
    folder->addWidget(Edit20 = Edit(p), 1);
    folder->addWidget(Button1 = new QPushButton(QStringLiteral("..."), p));
    Button1->setMaximumWidth(40);
    f->addRow(U("Zielverzeichnis"), folder);

    for (QLabel* l : PasswordLabels) l->installEventFilter(this);
    auto* layout = new QVBoxLayout(page);
    auto* type = new QHBoxLayout;
    type->addWidget(new QLabel(U("Faxversand über:"), page));
    type->addWidget(ComboBox1, 1);
    layout->addLayout(type);
    layout->addWidget(Notebook1, 1);
    return page;
}

void TFMailDlg::Connect() {
    connect(BitBtn1, &QPushButton::clicked, this, &TFMailDlg::SendClick);
    connect(BitBtn2, &QPushButton::clicked, this, &TFMailDlg::PreviewClick);
    connect(BitBtn3, &QPushButton::clicked, this, &TFMailDlg::ArchivierenClick);
    connect(SpeedButton3, &QToolButton::clicked, this, &TFMailDlg::OutlookClick);
    connect(SpeedButton1, &QToolButton::clicked, this, [this] { MoveEntry(+1); });
    connect(SpeedButton2, &QToolButton::clicked, this, [this] { MoveEntry(-1); });
    connect(SpeedButton4, &QToolButton::clicked, this, &TFMailDlg::RemoveEntryClick);
    connect(SpeedButton5, &QToolButton::clicked, this, &TFMailDlg::EditEntryClick);
    connect(SpeedButton6, &QToolButton::clicked, this, &TFMailDlg::ViewEntryClick);
    connect(CheckListBox1, &QListWidget::itemSelectionChanged, this, &TFMailDlg::UpdateArchiveButtons);
    connect(CheckListBox1, &QListWidget::currentRowChanged, this, &TFMailDlg::UpdateArchiveButtons);
    connect(CheckListBox1, &QListWidget::itemChanged, this, &TFMailDlg::ShowTicked);
    connect(Button1, &QPushButton::clicked, this, &TFMailDlg::DestDirClick);
    connect(Button4, &QPushButton::clicked, this, &TFMailDlg::reject);
    connect(CheckBox2, &QCheckBox::toggled, this, [this](bool on) {
        Edit22->setEnabled(on);
        Edit23->setEnabled(on);
    });
    connect(CheckBox3, &QCheckBox::toggled, this, [this](bool on) {
        Edit24->setEnabled(on);
        Edit25->setEnabled(on);
    });
    connect(ComboBox1, &QComboBox::currentIndexChanged, this, &TFMailDlg::TypeChanged);
    connect(PageControl1, &QTabWidget::currentChanged, this, &TFMailDlg::TabChanged);
}

void TFMailDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!shown_) FormShow();
}

void TFMailDlg::reject() {
    // A transfer under way is ended first (the server then has nothing whole); the dialog
    // closes once it has.
    if (Sending()) {
        cancel_->store(true);
        SetStatus(QStringLiteral("Versand wird abgebrochen..."));
        Button4->setEnabled(false);
        return;
    }
    QDialog::reject();
}

bool TFMailDlg::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonDblClick)
        for (int i = 0; i < 3; ++i)
            if (watched == PasswordLabels[static_cast<size_t>(i)]) {
                QLineEdit* e = PasswordEdit(i + 1);
                e->setEchoMode(e->echoMode() == QLineEdit::Password ? QLineEdit::Normal : QLineEdit::Password);
                return true;
            }
    return QDialog::eventFilter(watched, event);
}

void TFMailDlg::FormShow() {
    shown_ = true;
    const PickerTime now = PickerTimeOf(services_.Clock->localNow());
    LoadArchiveList();
    settings_ = LoadFaxSend();
    SpinEdit1->setValue(RetriesField(settings_.Retries, request_.Retries));
    const DeferredStart deferred = ParseDeferred(request_.DateText, request_.TimeText, now);
    CheckBox1->setChecked(deferred.Ticked);
    DateTimePicker1->setDate(QDate(deferred.When.Year, deferred.When.Month, deferred.When.Day));
    DateTimePicker2->setTime(QTime(deferred.When.Hour, deferred.When.Minute, deferred.When.Second));
    const auto history = [](QComboBox* combo, const std::vector<std::string>& items, const std::string& handed) {
        combo->clear();
        for (const std::string& s : items) combo->addItem(QString::fromStdString(s));
        combo->setEditText(QString::fromStdString(!handed.empty() ? handed : items.empty() ? std::string() : items.front()));
    };
    history(ComboBox2, settings_.DialedNums, request_.Number);
    history(ComboBox3, settings_.Headlines, request_.Headline);
    history(ComboBox4, settings_.StationIDs, request_.StationId);
    SpeedButton3->setEnabled(!ReadContactLists(settings_.ContactFiles).empty());
    // A stored type this dialog does not know is taken as the first.
    if (settings_.TransferType < 0 || settings_.TransferType > 4) settings_.TransferType = 0;
    {
        const QSignalBlocker block(ComboBox1);
        ComboBox1->setCurrentIndex(settings_.TransferType);
    }
    Notebook1->setCurrentIndex(settings_.TransferType);
    ShowTransfer();
    {
        const QSignalBlocker block(PageControl1);
        if (SettingsMissing(settings_)) PageControl1->setCurrentIndex(2);
        else if (settings_.DontShowConfig) PageControl1->setTabVisible(2, false);
        tab_ = PageControl1->currentIndex();
    }
    if (settings_.DontChangeIDs) {
        ComboBox3->setEnabled(false);
        ComboBox4->setEnabled(false);
    }
    // Without a fax file there is nothing to look at or to archive.
    BitBtn2->setEnabled(!request_.FaxFile.empty());
    BitBtn3->setEnabled(!request_.FaxFile.empty());
    ShowTransfer();
}

void TFMailDlg::WriteBack() {
    (void)SaveRetries(SpinEdit1->value());
    (void)SaveArchive(ArchiveEntries());
}

void TFMailDlg::SetStatus(const QString& text) {
    Panel1->setText(text);
    emit StatusChanged(text);
}

void TFMailDlg::Warn(const std::string& utf8) {
    if (!services_.Sink) return;
    services_.Sink->Show(gui::FromQString(QString::fromStdString(utf8)).bytes, gui::KitText(gui::kWarningCaption),
                         gui::MsgIcon::Warning);
}

}  // namespace tavrix::pagora

namespace tavrix::pagora {

int RunForwardMode(const ForwardRequest& request, FMailServices services) {
    const gui::DialogRunner run = services.Run;
    TFMailDlg dialog(std::move(services));
    dialog.SetRequest(request);
    run(dialog);
    return 0;
}

}  // namespace tavrix::pagora
