#include "StartDlg.h"

#include <QtCore/QEvent>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QVBoxLayout>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "DesignerUtils.h"
#include "DialogRunner.h"
#include "NamedFiles.h"
#include "TxMdiModel.h"
#include "oisdn32.h"
#include "tavrix/platform/PathMap.h"
#include "txRecDef.h"
#include "txdevelo.h"
#include "tavrix/platform/ReplacingFile.h"

namespace tavrix::designer::dialogs {

using gui::U8;

namespace {

constexpr int kTextUnavailable = 0;
constexpr int kTextDescriptionNotSaved = 3;
constexpr int kTextDescriptionChangedMeanwhile = 4;
constexpr int kCaptionQuestion = 74;
constexpr int kMySql = 7;
constexpr int kDatabaseType = 12;
constexpr int kSqlType = 43;

QLabel* Caption(const QString& text) { return new QLabel(text); }

}  // namespace

TStartDlg::TStartDlg(DialogContext& ctx)
    : TElementDlg(ctx, QStringLiteral("Start-Element"), kHelpId, TextListPath("start.txt")) {
    QWidget* page = AddPage(QStringLiteral("Einstellung"));
    NameGroup(page, true);
    auto* ansage = new QGroupBox(QStringLiteral("Absage bei unverbundenem Ausgang"));
    auto* ansageRow = new QHBoxLayout(ansage);
    AnsageLabel = NewLabel("AnsageLabel");
    SpeedButton1 = NewBrowseButton("SpeedButton1");
    ansageRow->addWidget(AnsageLabel, 1);
    ansageRow->addWidget(SpeedButton1);
    PageLayout(page)->addWidget(ansage);
    auto* datei = new QGroupBox(QStringLiteral("Datei mit globalen Variablen"));
    auto* dateiRow = new QHBoxLayout(datei);
    DateiLabel = NewLabel("DateiLabel");
    Button1 = NewBrowseButton("Button1");
    dateiRow->addWidget(DateiLabel, 1);
    dateiRow->addWidget(Button1);
    PageLayout(page)->addWidget(datei);
    auto* params = new QGroupBox(U8("Übergabe-Parameter speichern"));
    auto* paramRows = new QFormLayout(params);
    IntegerEdit = NewEdit("IntegerEdit", QStringLiteral("Integer-Variable"));
    StringEdit = NewEdit("StringEdit", QStringLiteral("String-Variable"));
    paramRows->addRow(QStringLiteral("Integer-Variable"), IntegerEdit);
    paramRows->addRow(QStringLiteral("String-Variable"), StringEdit);
    PageLayout(page)->addWidget(params);
    DisableEventsCheckBox = NewCheck("DisableEventsCheckBox", QStringLiteral("Externe Ereignisse sperren"));
    PageLayout(page)->addWidget(DisableEventsCheckBox);
    PageLayout(page)->addStretch();

    QWidget* desc = AddPage(QStringLiteral("Beschreibung"));
    RichEdit = new QPlainTextEdit;
    RichEdit->setObjectName(QStringLiteral("RichEdit"));
    RichEdit->setProperty("tavrixLabel", QStringLiteral("Beschreibung"));
    RichEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    RichEdit->installEventFilter(this);
    PageLayout(desc)->addWidget(RichEdit);

    QWidget* dlls = AddPage(QStringLiteral("DLLs laden"));
    auto* dllGroup = new QGroupBox(QStringLiteral("DLLs des Projektes laden"));
    auto* dllRows = new QVBoxLayout(dllGroup);
    ProjektStartRadioButton = new QRadioButton(QStringLiteral("bei Projekt-Start"));
    ProjektStartRadioButton->setObjectName(QStringLiteral("ProjektStartRadioButton"));
    ServerStartRadioButton = new QRadioButton(QStringLiteral("bei Server-Start"));
    ServerStartRadioButton->setObjectName(QStringLiteral("ServerStartRadioButton"));
    dllRows->addWidget(ProjektStartRadioButton);
    dllRows->addWidget(ServerStartRadioButton);
    PageLayout(dlls)->addWidget(dllGroup);
    PageLayout(dlls)->addStretch();

    QWidget* db = AddPage(QStringLiteral("Datenbanken"));
    PageLayout(db)->addWidget(Caption(QStringLiteral("verwendete Datenbanken")));
    ListBox1 = new QListWidget;
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    PageLayout(db)->addWidget(ListBox1);
    auto* dbRows = new QFormLayout;
    Edit1 = NewEdit("Edit1", QStringLiteral("Benutzername:"));
    Edit2 = NewEdit("Edit2", QStringLiteral("Passwort:"));
    Edit2->setEchoMode(QLineEdit::Password);
    Label5 = new QLabel(QStringLiteral("Passwort:"));
    Label5->setObjectName(QStringLiteral("Label5"));
    Label5->installEventFilter(this);
    ComboBox1 = NewCombo("ComboBox1", {QStringLiteral("Oracle 7/8"), QStringLiteral("Microsoft"), QStringLiteral("IBM DB2"),
                                       QStringLiteral("Centura"), QStringLiteral("Sybase"), QStringLiteral("Informix"),
                                       QStringLiteral("Interbase"), QStringLiteral("MySQL"), QStringLiteral("PostgreSQL"),
                                       QStringLiteral("Firebird")});
    Edit3 = NewEdit("Edit3", QStringLiteral("Verbindungsname:"));
    Edit4 = NewEdit("Edit4", QStringLiteral("Port"));
    ComboBox2 = NewCombo("ComboBox2", {QStringLiteral("Default verwenden"), QStringLiteral("Kompression deaktivieren"),
                                       QStringLiteral("Kompression aktivieren")});
    auto* typeLabel = Caption(QStringLiteral("SQL-Datenbanktyp:"));
    auto* connLabel = Caption(QStringLiteral("Verbindungsname:"));
    auto* portLabel = Caption(QStringLiteral("Port"));
    auto* kindLabel = Caption(QStringLiteral("Verbindungsart:"));
    dbRows->addRow(QStringLiteral("Benutzername:"), Edit1);
    dbRows->addRow(Label5, Edit2);
    dbRows->addRow(typeLabel, ComboBox1);
    dbRows->addRow(connLabel, Edit3);
    dbRows->addRow(portLabel, Edit4);
    dbRows->addRow(kindLabel, ComboBox2);
    PageLayout(db)->addLayout(dbRows);
    sqlControls_ = {ComboBox1, typeLabel, Edit3, connLabel};
    mysqlControls_ = {Edit4, portLabel, ComboBox2, kindLabel};

    QWidget* more = AddPage(QStringLiteral("Erweitert"));
    auto* state = new QGroupBox(QStringLiteral("Verbindungsstatus"));
    auto* stateRows = new QVBoxLayout(state);
    CallControlCheckBox = NewCheck("CallControlCheckBox", QStringLiteral("Projekt wertet Verbindungsstatus selber aus"));
    callControlLabel_ = Caption(U8("Ereignis-ID für Verbindungsstatus"));
    CallControlEventIDEdit = NewEdit("CallControlEventIDEdit", U8("Ereignis-ID für Verbindungsstatus"));
    ConnectCheckBox = NewCheck("ConnectCheckBox", QStringLiteral("CONNECT"));
    AlertCheckBox = NewCheck("AlertCheckBox", QStringLiteral("ALERT"));
    ProceedingCheckBox = NewCheck("ProceedingCheckBox", QStringLiteral("PROCEEDING"));
    auto* states = new QHBoxLayout;
    states->addWidget(ConnectCheckBox);
    states->addWidget(AlertCheckBox);
    states->addWidget(ProceedingCheckBox);
    stateRows->addWidget(CallControlCheckBox);
    stateRows->addWidget(callControlLabel_);
    stateRows->addWidget(CallControlEventIDEdit);
    stateRows->addLayout(states);
    PageLayout(more)->addWidget(state);
    auto* transfer = new QGroupBox(QStringLiteral("Vermittlungsstatus (EICON only)"));
    auto* transferRows = new QVBoxLayout(transfer);
    TransferCompleteCheckBox =
        NewCheck("TransferCompleteCheckBox", QStringLiteral("Projekt reagiert auf Vermittlungs-Ende (passiv)"));
    transferLabel_ = Caption(U8("Ereignis-ID für Vermittlungsende"));
    TransferCompleteEventIDEdit = NewEdit("TransferCompleteEventIDEdit", U8("Ereignis-ID für Vermittlungsende"));
    transferRows->addWidget(TransferCompleteCheckBox);
    transferRows->addWidget(transferLabel_);
    transferRows->addWidget(TransferCompleteEventIDEdit);
    PageLayout(more)->addWidget(transfer);
    auto* output = new QGroupBox(QStringLiteral("Projekt-Ausgaben"));
    auto* outputRow = new QHBoxLayout(output);
    ShowProjectComboBox = NewCombo("ShowProjectComboBox", {QStringLiteral("immer"), QStringLiteral("nie")});
    outputRow->addWidget(Caption(QStringLiteral("Projektausgaben anzeigen: ")));
    outputRow->addWidget(ShowProjectComboBox, 1);
    PageLayout(more)->addWidget(output);
    auto* hold = new QGroupBox(U8("Fernes Halten/Rückholen"));
    auto* holdRows = new QVBoxLayout(hold);
    HoldRetrieveCheckBox = NewCheck("HoldRetrieveCheckBox", U8("Projekt reagiert auf fernes Halten und Rückholen"));
    HoldRetrieveEventEdit = NewEdit("HoldRetrieveEventEdit", U8("Ereignis-ID für Zustandsänderung"));
    holdRows->addWidget(HoldRetrieveCheckBox);
    holdRows->addWidget(Caption(U8("Ereignis-ID für Zustandsänderung")));
    holdRows->addWidget(HoldRetrieveEventEdit);
    PageLayout(more)->addWidget(hold);
    PageLayout(more)->addStretch();

    speech_ = tFixedRef(AnsageLabel, FileBrowsers::Kind::Wave);
    connect(SpeedButton1, &QPushButton::clicked, this, [this] { speech_.Browse(ctx_, waveFolders_); });
    connect(Button1, &QPushButton::clicked, this, [this] {
        std::string file = Bytes(DateiLabel->text());
        if (ctx_.Browsers && ctx_.Browsers->BrowseGlobalVars(file)) DateiLabel->setText(Qs(file));
    });
    connect(PageControl1, &QTabWidget::currentChanged, this, &TStartDlg::PageControl1Change);
    connect(ListBox1, &QListWidget::currentRowChanged, this, &TStartDlg::ListBox1Click);
    connect(ComboBox1, &QComboBox::currentIndexChanged, this, &TStartDlg::ComboBox1Change);
    connect(CallControlCheckBox, &QCheckBox::toggled, this, &TStartDlg::ApplyEnabling);
    connect(TransferCompleteCheckBox, &QCheckBox::toggled, this, &TStartDlg::ApplyEnabling);
    resize(540, 470);
}

std::string TStartDlg::DescriptionFile(const std::string& projectFile) {
    if (projectFile.empty()) return "";
    const size_t slash = projectFile.find_last_of('\\');
    const std::string folder = slash == std::string::npos ? "" : projectFile.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? projectFile : projectFile.substr(slash + 1);
    return folder + "misc\\" + runtime::ChangeFileExtension(name, ".txt");
}

void TStartDlg::load(const designer::TStartDlg& d) {
    waveFolders_ = d.WaveFolders;
    projectFile_ = d.ProjectFile;
    project_ = d.Project;
    CopyDBParams(d.DBParams, DBParams);
    BezeichnerEdit->setText(Qs(d.BezeichnerEdit));
    OnDiscCheckBox->setChecked(d.OnDiscCheckBox);
    DateiLabel->setText(Qs(d.DateiLabel));
    speech_.Set(d.SpeechRef);
    IntegerEdit->setText(Qs(d.IntegerEdit));
    StringEdit->setText(Qs(d.StringEdit));
    DisableEventsCheckBox->setChecked(d.DisableEventsCheckBox);
    ServerStartRadioButton->setChecked(d.ServerStartRadioButton);
    ProjektStartRadioButton->setChecked(!d.ServerStartRadioButton);
    CallControlCheckBox->setChecked(d.CallControlCheckBox);
    CallControlEventIDEdit->setText(Qs(d.CallControlEventIDEdit));
    ConnectCheckBox->setChecked(d.ConnectCheckBox);
    AlertCheckBox->setChecked(d.AlertCheckBox);
    ProceedingCheckBox->setChecked(d.ProceedingCheckBox);
    TransferCompleteCheckBox->setChecked(d.TransferCompleteCheckBox);
    TransferCompleteEventIDEdit->setText(Qs(d.TransferCompleteEventIDEdit));
    ShowProjectComboBox->setCurrentIndex(d.ShowProjectComboBox);
    HoldRetrieveCheckBox->setChecked(d.HoldRetrieveCheckBox);
    HoldRetrieveEventEdit->setText(Qs(d.HoldRetrieveEventEdit));
    ApplyEnabling();
    // What FormShow does: the list is built when its page is first shown, the description is read.
    DBListPending = true;
    SelectedDBEntry = -1;
    ShowSqlControls(false, false);
    ReadDescription();
    DescriptionChanged = false;
}

void TStartDlg::store(designer::TStartDlg& d) const {
    d.BezeichnerEdit = Bytes(BezeichnerEdit->text());
    d.OnDiscCheckBox = OnDiscCheckBox->isChecked();
    d.DateiLabel = Bytes(DateiLabel->text());
    d.SpeechRef = speech_.Ref();
    d.IntegerEdit = Bytes(IntegerEdit->text());
    d.StringEdit = Bytes(StringEdit->text());
    d.DisableEventsCheckBox = DisableEventsCheckBox->isChecked();
    d.ServerStartRadioButton = ServerStartRadioButton->isChecked();
    d.ProjektStartRadioButton = ProjektStartRadioButton->isChecked();
    d.CallControlCheckBox = CallControlCheckBox->isChecked();
    d.CallControlEventIDEdit = Bytes(CallControlEventIDEdit->text());
    d.ConnectCheckBox = ConnectCheckBox->isChecked();
    d.AlertCheckBox = AlertCheckBox->isChecked();
    d.ProceedingCheckBox = ProceedingCheckBox->isChecked();
    d.TransferCompleteCheckBox = TransferCompleteCheckBox->isChecked();
    d.TransferCompleteEventIDEdit = Bytes(TransferCompleteEventIDEdit->text());
    d.ShowProjectComboBox = ShowProjectComboBox->currentIndex();
    d.HoldRetrieveCheckBox = HoldRetrieveCheckBox->isChecked();
    d.HoldRetrieveEventEdit = Bytes(HoldRetrieveEventEdit->text());
    CopyDBParams(DBParams, d.DBParams);
}

void TStartDlg::ApplyEnabling() {
    const bool cc = CallControlCheckBox->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{callControlLabel_, CallControlEventIDEdit, ConnectCheckBox,
                                                      AlertCheckBox, ProceedingCheckBox})
        w->setEnabled(cc);
    const bool tc = TransferCompleteCheckBox->isChecked();
    transferLabel_->setEnabled(tc);
    TransferCompleteEventIDEdit->setEnabled(tc);
}

bool TStartDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == RichEdit && event->type() == QEvent::KeyPress) DescriptionChanged = true;
    if (watched == Label5 && event->type() == QEvent::MouseButtonDblClick) Label5DblClick();
    return TElementDlg::eventFilter(watched, event);
}

void TStartDlg::Label5DblClick() {
    Edit2->setEchoMode(Edit2->echoMode() == QLineEdit::Password ? QLineEdit::Normal : QLineEdit::Password);
}

// ---- Databases -------------------------------------------------------------------------------

void TStartDlg::PageControl1Change(int page) {
    if (page != kDatabasePage || !DBListPending || !project_) return;
    DBListPending = false;
    BuildDatabaseList();
}

void TStartDlg::BuildDatabaseList() {
    Edit1->clear();
    Edit2->clear();
    ClearDBParamUsed(DBParams);
    auto add = [this](const std::string& line) {
        if (!ListBox1->findItems(Qs(line), Qt::MatchExactly).isEmpty()) return;
        MarkDBParamUsed(DBParams, line);
        ListBox1->addItem(Qs(line));
    };
    auto visit = [&](const tElementList& list) {
        for (const tFileElement& e : list) {
            const int type = e.ClassType();
            if (type != kDatabaseType && type != kSqlType) continue;
            const std::string line = e.UsedDatabaseEntry();
            if (!line.empty()) add(line);
        }
    };
    tProjectModel& project = project_->Project();
    visit(project.Elements());
    for (tGruppenObj& g : project.Groups) visit(tProjectModel::GroupElements(g));
    ListBox1Click();
}

void TStartDlg::StoreShownEntry() {
    if (SelectedDBEntry < 0 || SelectedDBEntry >= ListBox1->count()) return;
    const std::string line = Bytes(ListBox1->item(SelectedDBEntry)->text());
    // A port that is no number keeps the entry's port (OK refuses it while it is shown).
    std::string user, password, connection;
    int32_t type = 0, port = 0;
    uint16_t oldPort = 0, kind = 0;
    DBParams.GetParams(line, user, password, type, connection, oldPort, kind);
    if (!TryParseInt(Bytes(Edit4->text()), port) || port < 0 || port > 65535) port = oldPort;
    DBParams.SetParams(line, Bytes(Edit1->text()), Bytes(Edit2->text()), ComboBox1->currentIndex(), Bytes(Edit3->text()),
                       static_cast<uint16_t>(port), static_cast<uint16_t>(std::max(0, ComboBox2->currentIndex())));
}

void TStartDlg::ShowSqlControls(bool sql, bool mysql) {
    for (QWidget* w : sqlControls_) w->setVisible(sql);
    for (QWidget* w : mysqlControls_) w->setVisible(sql && mysql);
}

void TStartDlg::ListBox1Click() {
    StoreShownEntry();
    const int row = ListBox1->currentRow();
    if (row < 0) {
        SelectedDBEntry = -1;
        ShowSqlControls(false, false);
        return;
    }
    SelectedDBEntry = row;
    const std::string line = Bytes(ListBox1->item(row)->text());
    std::string user, password, connection;
    int32_t type = ComboBox1->currentIndex();
    uint16_t port = 0, kind = 0;
    DBParams.GetParams(line, user, password, type, connection, port, kind);
    Edit1->setText(Qs(user));
    Edit2->setText(Qs(password));
    Edit4->setText(QString::number(port));
    ComboBox2->setCurrentIndex(kind);
    if (line.find("(SQL)") != std::string::npos) {
        Edit3->setText(Qs(connection));
        ComboBox1->setCurrentIndex(type >= 0 && type < ComboBox1->count() ? type : -1);
        ShowSqlControls(true, ComboBox1->currentIndex() == kMySql);
    } else {
        Edit3->clear();
        ComboBox1->setCurrentIndex(-1);
        ShowSqlControls(false, false);
    }
}

void TStartDlg::ComboBox1Change() {
    if (SelectedDBEntry < 0) return;
    ShowSqlControls(true, ComboBox1->currentIndex() == kMySql);
}

// ---- Description -----------------------------------------------------------------------------

void TStartDlg::ReadDescription() {
    RichEdit->clear();
    const std::string stored = DescriptionFile(projectFile_);
    const platform::PathMapper* paths = project_ && project_->Paths ? project_->Paths : ctx_.Main.Paths;
    std::string native, bytes, why;
    descriptionRead_ = {};
    if (!stored.empty() && paths && paths->toNative(stored, native).ok())
        descriptionRead_ = platform::FileIdentity::of(native);
    if (stored.empty() || !paths || !paths->toNative(stored, native).ok() ||
        !runtime::ReadNamedFile(native, bytes, why, runtime::kTextReadLimit)) {
        RichEdit->setPlainText(Qs(Text(kTextUnavailable)));
        return;
    }
    std::istringstream in(bytes);
    QStringList lines;
    std::string line;
    while (runtime::ReadTextLine(in, line)) lines << Qs(line);
    RichEdit->setPlainText(lines.join(QLatin1Char('\n')));
}

void TStartDlg::SaveDescription() {
    const std::string stored = DescriptionFile(projectFile_);
    if (stored.empty()) return;
    const platform::PathMapper* paths = project_ && project_->Paths ? project_->Paths : ctx_.Main.Paths;
    std::string native;
    int error = ENOENT;
    if (paths && paths->toNative(stored, native).ok()) {
        std::string text;
        for (const QString& l : RichEdit->toPlainText().split(QLatin1Char('\n'))) text += Bytes(l) + "\r\n";
        // The project chooser writes the same file: an edit made there meanwhile is not
        // replaced unasked.
        const platform::FileIdentity now = platform::FileIdentity::of(native);
        if (now.known() && !now.unchangedSince(descriptionRead_) &&
            ctx_.Messages.Show(Text(kTextDescriptionChangedMeanwhile) + native, ctx_.Main.anyLanguageDLG1.Text(kCaptionQuestion),
                               gui::MsgIcon::Question, gui::MsgButtons::YesNo) != gui::MsgResult::Yes)
            return;
        if (platform::writeWhole(native, text, error)) {
            descriptionRead_ = platform::FileIdentity::of(native);
            return;
        }
    }
    if (error == 0) error = EIO;
    const std::string folder = projectFile_.substr(0, projectFile_.find_last_of('\\') + 1);
    const std::string trace =
        "--- !!!!!!!!!!!!!!!! Rewrite: Beschreibung StartElement: " + std::to_string(error) + "," + folder;
    if (ctx_.Trace) ctx_.Trace(trace);
    else if (runtime::ZELO32_COMMENT.bound()) runtime::ZELO32_COMMENT(0, trace.c_str());
    // The typed text would be lost without a word: say where and why.
    Warn(Text(kTextDescriptionNotSaved) + (native.empty() ? stored : native) + " (" + runtime::GermanSystemError(error) + ")");
}

std::vector<tCheck> TStartDlg::Checks() const {
    // The shown line's port first: it is stored before the other values are looked at.
    tCheck port = NumberCheck(TextOf(Edit4), "Port");
    port.Kind = tCheckKind::PortNumber;
    port.OnlyWhen = [this] { return SelectedDBEntry >= 0 && !Edit4->isHidden(); };
    return {port, FieldCheck(TextOf(IntegerEdit), tCheckKind::IntVarName, 1),
            FieldCheck(TextOf(StringEdit), tCheckKind::StrVarName, 2)};
}

void TStartDlg::Accepted() {
    StoreShownEntry();
    if (DescriptionChanged && !projectFile_.empty()) SaveDescription();
}

}  // namespace tavrix::designer::dialogs
