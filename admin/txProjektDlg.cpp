// The project settings dialog: controls and the mapping between them and one number entry.
#include "txProjektDlg.h"

#include <QtCore/QDir>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

#include "Codec.h"
#include "DialogRunner.h"
#include "MessageSink.h"
#include "TextLists.h"
#include "txServerForm.h"

namespace tavrix::admin {

using gui::U8;

namespace {
// Builds the controls of the project settings dialog on six tabs and converts between times of day
// as typed and as stored. The constructor lets the Build functions add the tabs in a fixed order
// and then lists the edits that must hold a whole number or a time, which needs those edits to
// exist already. ApplyType follows the project type chosen in the combo box and decides which
// stacked page, tabs and groups are shown. Hiding a control does not clear it: its value is still
// checked and stored. A click on Ok goes to OkClicked, which decides whether the dialog may close.
constexpr int kPageHelp[] = {1002, 1007, 1008, 1009, 1010, 1011};

// The small browse buttons beside an edit.
QPushButton* SpeedButton(const QString& text, const QString& hint) {
    // The button has no parent yet; it gets one when the caller puts it into a layout.
    auto* b = new QPushButton(text);
    b->setToolTip(hint);
    b->setFixedWidth(32);
    return b;
}

// The mask keeps the colon in the text and drops blanks when the text is read, so an untouched
// field reads ":" and fails in ParseTimeOfDay.
QLineEdit* TimeEdit() {
    auto* e = new QLineEdit;
    e->setInputMask(QString::fromLatin1(TProjektDlg::kTimeMask));
    e->setMaxLength(5);
    return e;
}
}  // namespace

// Checks characters, not their order: "10-19,25" passes, "12*" does not, because the star counts
// only when it stands alone. An empty pattern passes too, as no foreign character is found in it.
// A blank between numbers makes the pattern odd.
bool PlainNumberPattern(const std::string& pattern) {
    if (pattern == "*") return true;
    return pattern.find_first_not_of("0123456789,-") == std::string::npos;
}

// Returns false without touching out, so a caller that ignores the result keeps the value it
// started with.
bool ParseTimeOfDay(const QString& text, double& out) {
    const QStringList parts = text.trimmed().split(QLatin1Char(':'));
    // Exactly one colon is needed: "8:30:00" gives three parts and "830" gives one, and both are
    // refused.
    if (parts.size() != 2) return false;
    bool okH = false, okM = false;
    // An empty part is no number, so ":" and "8:" end in false.
    const int h = parts[0].trimmed().toInt(&okH), m = parts[1].trimmed().toInt(&okM);
    if (!okH || !okM || h < 0 || h > 23 || m < 0 || m > 59) return false;
    // A time is a fraction of a day counted in whole minutes: "08:30" is 510 minutes, 510 / 1440.0
    // = 0.354. The divisor must stay a double, because an integer division would give 0 for every
    // valid time.
    out = (h * 60 + m) / 1440.0;
    return true;
}

// Turns the fraction of a day back into "hh:mm" and ignores the date in front of the decimal
// point, so 45000.25 and 0.25 both give "06:00".
QString FormatTimeOfDay(double value) {
    const double day = value - std::floor(value);
    // Rounding is needed because a stored fraction may come out slightly below the full minute,
    // which plain truncation would show one minute early. The remainder catches values rounded up
    // to midnight: 0.9999 gives 1439.86, rounds to 1440 and becomes 0, shown as "00:00" and not as
    // "24:00".
    const int minutes = static_cast<int>(std::lround(day * 1440.0)) % 1440;
    // Both parts are padded to two digits, so 485 minutes give "08:05". Store compares these
    // strings, so the format must be the same for equal times.
    return QStringLiteral("%1:%2").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

// sink and mainTexts are kept as references and have to outlive the dialog; the dialog's own texts
// are loaded into a member.
TProjektDlg::TProjektDlg(gui::MessageSink& sink, const runtime::TAnyLanguage& mainTexts, std::function<void(int)> help,
                         QWidget* owner)
    : QDialog(owner), sink_(sink), main_(mainTexts),
      texts_(gui::RequireTextList(QStringLiteral(":/tavrix/admin/text/projektdlg.txt"))) {
    setWindowTitle(QStringLiteral("Projekt"));
    PageControl1 = new QTabWidget;
    // The order of these calls is the tab order, and kPageHelp is indexed by tab position. A page
    // moved or inserted here needs the same change there and in the page limit in HelpContext.
    BuildProjectPage();
    BuildLogPage();
    BuildTimePage();
    BuildExtendedPage();
    BuildCyclePage();
    BuildInstancePage();

    auto* buttons = new QDialogButtonBox;
    Button3 = buttons->addButton(QStringLiteral("Ok"), QDialogButtonBox::AcceptRole);
    Button3->setDefault(true);
    Button4 = buttons->addButton(QStringLiteral("Abbrechen"), QDialogButtonBox::RejectRole);
    Button5 = buttons->addButton(QStringLiteral("&Hilfe"), QDialogButtonBox::HelpRole);
    // Ok is wired to OkClicked and not to accept, so a refused entry leaves the dialog open with
    // what was typed.
    connect(Button3, &QPushButton::clicked, this, &TProjektDlg::OkClicked);
    connect(Button4, &QPushButton::clicked, this, &QDialog::reject);
    // The page is asked for at the click, so the help follows the tab then in front. An empty help
    // function makes the button do nothing.
    connect(Button5, &QPushButton::clicked, this, [this, help = std::move(help)] { if (help) help(HelpContext()); });
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(PageControl1);
    layout->addWidget(buttons);
    resize(403, 351);

    // Validate walks this list in order and puts the caption into the message, so the order here
    // is the order of the refusals. The fields are checked whatever the project type: a bad number
    // on the hidden cycle tab also stops Ok. The project id is missing because it has a message of
    // its own.
    intFields_ = {{AnnehmenZeitEdit, QStringLiteral("Sekunden bis Rufannahme")},
                  {AuflegenEdit, QStringLiteral("Auflegen nach soviel Sekunden ohne Eingabe")},
                  {ZyklusEdit, QStringLiteral("Zyklus")},
                  {InstanzenEdit, QStringLiteral("maximale Instanzenzahl")},
                  {ReserveEdit, QStringLiteral("minimale Instanzenanzahl")},
                  {ParamIntEdit, QStringLiteral("Integer")}};
    // The same pairing for fields that must pass ParseTimeOfDay. They are checked even while the
    // check box that goes with them is off.
    timeFields_ = {{BeginnMaskEdit, QStringLiteral("gültig von")}, {EndeMaskEdit, QStringLiteral("Uhr bis")},
                   {ZyklusMaskEdit, QStringLiteral("Zyklus verzögert starten. Uhrzeit")}};
}

// The first tab holds what every project type needs, followed by a stack with one page per type.
void TProjektDlg::BuildProjectPage() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* project = new QGroupBox(QStringLiteral("Projekt"));
    auto* projectRow = new QHBoxLayout(project);
    ProjektLabel = new QLabel;
    Button1 = SpeedButton(QStringLiteral("..."), QStringLiteral("durchsuchen"));
    connect(Button1, &QPushButton::clicked, this, &TProjektDlg::LadeButtonClick);
    projectRow->addWidget(ProjektLabel, 1);
    projectRow->addWidget(Button1);
    ExklusivCheckBox = new QCheckBox(QStringLiteral("Projekt exklusiv starten"));
    auto* comment = new QGroupBox(QStringLiteral("Kommentar"));
    CommentEdit = new QLineEdit;
    CommentEdit->setMaxLength(200);
    (new QVBoxLayout(comment))->addWidget(CommentEdit);
    auto* type = new QGroupBox(QStringLiteral("Projekt-Typ"));
    AktionComboBox = new QComboBox;
    // The position in this list is the value stored as the entry's type: 0 waits for a call, 1 is
    // active, 2 is the bus project, 3 watches files. ApplyType, Validate and OkClicked compare
    // with these numbers, so new types belong at the end.
    AktionComboBox->addItems({QStringLiteral("auf Ruf warten"), QStringLiteral("aktives Projekt"),
                              QStringLiteral("Net4Home-Projekt"), U8("Datei-Überwachungs-Projekt")});
    // The activated signal comes from a choice by the user, not from setCurrentIndex, which is why
    // Load calls ApplyType itself.
    connect(AktionComboBox, &QComboBox::activated, this, &TProjektDlg::ApplyType);
    (new QVBoxLayout(type))->addWidget(AktionComboBox);

    Notebook1 = new QStackedWidget;
    auto* call = new QWidget;
    auto* callForm = new QFormLayout(call);
    RufnummerEdit = new QLineEdit;
    RufnummerEdit->setMaxLength(240);
    AnnehmenZeitEdit = new QLineEdit;
    ConnectedEdit = new QLineEdit;
    ConnectedEdit->setMaxLength(80);
    callForm->addRow(QStringLiteral("Rufnummer (MSN bzw. Durchwahl)"), RufnummerEdit);
    callForm->addRow(QStringLiteral("Sekunden bis Rufannahme:"), AnnehmenZeitEdit);
    SpeedButton3 = SpeedButton(QStringLiteral("#"), QStringLiteral("Rufnummern-Typ konfigurieren"));
    connect(SpeedButton3, &QPushButton::clicked, this, &TProjektDlg::SpeedButton3Click);
    auto* connectedRow = new QHBoxLayout;
    connectedRow->addWidget(ConnectedEdit, 1);
    connectedRow->addWidget(SpeedButton3);
    callForm->addRow(U8("Übermittelte Nummer"), connectedRow);
    auto* active = new QWidget;
    ProjektIDEdit = new QLineEdit;
    ProjektIDEdit->setMaxLength(40);
    (new QFormLayout(active))->addRow(QStringLiteral("Projekt-ID"), ProjektIDEdit);
    auto* bus = new QGroupBox(QStringLiteral("Net4Home-Einstellungen"));
    auto* busForm = new QFormLayout(bus);
    SrcObjEdit = new QLineEdit;
    SrcObjEdit->setMaxLength(40);
    DestObjEdit = new QLineEdit;
    DestObjEdit->setMaxLength(40);
    BroadcastCheckBox = new QCheckBox(QStringLiteral("auch auf Broadcast-Zieladresse reagieren"));
    busForm->addRow(QStringLiteral("Quell-Objektadresse:"), SrcObjEdit);
    busForm->addRow(QStringLiteral("Ziel-Objektadresse:"), DestObjEdit);
    busForm->addRow(BroadcastCheckBox);
    auto* watch = new QGroupBox(U8("Datei-Überwachungs-Parameter"));
    auto* watchForm = new QFormLayout(watch);
    NotifyDirEdit = new QLineEdit;
    NotifyNameCheckBox = new QCheckBox(U8("neuer/geänderter Dateienname"));
    NotifysizeCheckBox = new QCheckBox(U8("geänderte Dateigröße"));
    NotifyTimeCheckBox = new QCheckBox(U8("geänderter Änderungszeitpunkt"));
    NotifySubdirCheckBox = new QCheckBox(QStringLiteral("auch Unterverzeichnisse"));
    SpeedButton4 = SpeedButton(QStringLiteral("..."), QStringLiteral("durchsuchen"));
    connect(SpeedButton4, &QPushButton::clicked, this, &TProjektDlg::SpeedButton4Click);
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(NotifyDirEdit, 1);
    folderRow->addWidget(SpeedButton4);
    watchForm->addRow(U8("überwachtes Verzeichnis"), folderRow);
    for (QCheckBox* c : {NotifyNameCheckBox, NotifysizeCheckBox, NotifyTimeCheckBox, NotifySubdirCheckBox})
        watchForm->addRow(c);
    // The stack pages must stand in the same order as the combo box entries, as ApplyType uses the
    // type directly as the page index.
    for (QWidget* w : std::initializer_list<QWidget*>{call, active, bus, watch}) Notebook1->addWidget(w);

    // The group boxes were made without a parent; adding them to the page's layout hands them to
    // the page, which then deletes them.
    for (QWidget* w : std::initializer_list<QWidget*>{project, ExklusivCheckBox, comment, type, Notebook1})
        layout->addWidget(w);
    PageControl1->addTab(page, QStringLiteral("Projekt"));
}

// The three radio buttons stand for two stored flags: whether there is an extended log, and
// whether it is a temporary one.
void TProjektDlg::BuildLogPage() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* standard = new QGroupBox(QStringLiteral("Standard-Protokoll"));
    auto* standardLayout = new QVBoxLayout(standard);
    StdProtokollCheckBox = new QCheckBox(U8("Standard-Protokoll führen"));
    standardLayout->addWidget(StdProtokollCheckBox);
    standardLayout->addWidget(new QLabel(QStringLiteral("In EINSTELLUNGEN - PROTOKOLLE konfigurierbar")));
    auto* extended = new QGroupBox(QStringLiteral("erweitertes Protokoll"));
    auto* extendedLayout = new QVBoxLayout(extended);
    NoProtRadio = new QRadioButton(QStringLiteral("kein Protokoll"));
    TempProtRadio = new QRadioButton(U8("temporäres Protokoll"));
    FullProtRadio = new QRadioButton(U8("vollständiges Protokoll"));
    // Sharing one parent makes the radio buttons exclude each other, so no button group is needed.
    for (QRadioButton* r : {NoProtRadio, TempProtRadio, FullProtRadio}) extendedLayout->addWidget(r);
    extendedLayout->addWidget(new QLabel(QStringLiteral("Datei MISC\\EXPROT.TXT im Projektverzeichnis ")));
    DateiBtn = new QPushButton(QStringLiteral("a&nzeigen"));
    BitBtn1 = new QPushButton(U8("l&öschen"));
    connect(DateiBtn, &QPushButton::clicked, this, &TProjektDlg::ShowExtendedLog);
    connect(BitBtn1, &QPushButton::clicked, this, &TProjektDlg::DeleteExtendedLog);
    auto* logButtons = new QHBoxLayout;
    logButtons->addWidget(DateiBtn);
    logButtons->addWidget(BitBtn1);
    extendedLayout->addLayout(logButtons);
    // The doubled ampersand shows as one; a single one would mark a shortcut key.
    auto* counts = new QGroupBox(U8("Dauer && Projektläufe"));
    auto* countsLayout = new QVBoxLayout(counts);
    CountCheckBox = new QCheckBox(QStringLiteral("Projekt-Aktivierung mitzählen"));
    TimeCheckBox = new QCheckBox(QStringLiteral("Projekt-Dauer mitzählen"));
    countsLayout->addWidget(CountCheckBox);
    countsLayout->addWidget(TimeCheckBox);
    for (QWidget* w : std::initializer_list<QWidget*>{standard, extended, counts}) layout->addWidget(w);
    PageControl1->addTab(page, QStringLiteral("Protokoll"));
}

void TProjektDlg::BuildTimePage() {
    // The page is kept in a member because ApplyType finds its tab through the widget.
    ZeitPage = new QWidget;
    auto* layout = new QVBoxLayout(ZeitPage);
    ZeitCheckBox = new QCheckBox(QStringLiteral("zeitabhängig"));
    GroupBox6 = new QGroupBox;
    auto* window = new QGridLayout(GroupBox6);
    BeginnMaskEdit = TimeEdit();
    EndeMaskEdit = TimeEdit();
    window->addWidget(new QLabel(U8("gültig von")), 0, 0);
    window->addWidget(BeginnMaskEdit, 0, 1);
    window->addWidget(new QLabel(QStringLiteral("Uhr bis")), 0, 2);
    window->addWidget(EndeMaskEdit, 0, 3);
    window->addWidget(new QLabel(QStringLiteral("Uhr")), 0, 4);
    window->addWidget(new QLabel(QStringLiteral("Tage")), 1, 0);
    int column = 0;
    // The order is part of the data: the index in DayChecks is the bit number in the stored day
    // mask, Monday being bit 0 and Sunday bit 6.
    for (const char* day : {"Montag", "Dienstag", "Mittwoch", "Donnerstag", "Freitag", "Samstag", "Sonntag"}) {
        DayChecks.push_back(new QCheckBox(QString::fromUtf8(day)));
        // Four days fit in a row below the time fields: Friday has index 4 and lands in row 3,
        // column 0.
        window->addWidget(DayChecks.back(), 2 + column / 4, column % 4);
        ++column;
    }
    // The signal comes only when the state changes, so Load also sets the visibility directly;
    // otherwise a first entry without a time limit would leave the box showing.
    connect(ZeitCheckBox, &QCheckBox::toggled, GroupBox6, &QWidget::setVisible);
    layout->addWidget(ZeitCheckBox);
    layout->addWidget(GroupBox6);
    layout->addStretch();
    PageControl1->addTab(ZeitPage, QStringLiteral("Zeit"));
}

void TProjektDlg::BuildExtendedPage() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* hangUp = new QGroupBox(QStringLiteral("Auflegen"));
    auto* hangUpLayout = new QGridLayout(hangUp);
    AuflegenCheckBox = new QCheckBox(QStringLiteral("Auflegen nach soviel Sekunden ohne Eingabe"));
    AuflegenEdit = new QLineEdit;
    hangUpLayout->addWidget(AuflegenCheckBox, 0, 0);
    hangUpLayout->addWidget(AuflegenEdit, 0, 1);
    hangUpLayout->addWidget(new QLabel(QStringLiteral("(DTMF empfangen, Spracherkennung, Faxfortschritt)")), 1, 0, 1, 2);
    auto* notify = new QGroupBox(QStringLiteral("Benachrichtigen"));
    auto* notifyLayout = new QHBoxLayout(notify);
    SignalCheckBox = new QCheckBox(QStringLiteral("Klingelsignal bei eingehendem Ruf"));
    WaveComboBox = new QComboBox;
    // Editable, so that a name can be shown and kept even when the wave folder has no such file.
    WaveComboBox->setEditable(true);
    notifyLayout->addWidget(SignalCheckBox);
    notifyLayout->addWidget(WaveComboBox, 1);
    SpeedButton2 = new QPushButton(QStringLiteral("..."));
    SpeedButton2->setToolTip(QStringLiteral("durchsuchen"));
    SpeedButton1 = new QPushButton(QStringLiteral("\u25B6"));
    notifyLayout->addWidget(SpeedButton2);
    notifyLayout->addWidget(SpeedButton1);
    connect(SpeedButton2, &QPushButton::clicked, this, &TProjektDlg::TakeWave);
    connect(SpeedButton1, &QPushButton::clicked, this, &TProjektDlg::PlayWave);
    // Store takes the wave name from SignalWave and not from the combo box, so typing and picking
    // must both arrive there. Changes made by code arrive too, which is why FillWaves blocks the
    // signals while it rebuilds the list.
    connect(WaveComboBox, &QComboBox::currentTextChanged, this,
            [this](const QString& text) { SignalWave = gui::FromQString(text).bytes; });
    // This group, the next one and the parameter group are members because ApplyType shows or
    // hides them by project type.
    AlertGroupBox = new QGroupBox(QStringLiteral("Klingeln bei Anrufer"));
    AlertCheckBox = new QCheckBox(U8("Klingeln bei Anrufer unterdrücken"));
    (new QVBoxLayout(AlertGroupBox))->addWidget(AlertCheckBox);
    DienstGroupBox = new QGroupBox(QStringLiteral("Dienstetypen"));
    DienstCheckBox = new QCheckBox(QStringLiteral("Auch auf Dienstekennung \"Daten\" reagieren"));
    (new QVBoxLayout(DienstGroupBox))->addWidget(DienstCheckBox);
    GroupBox11 = new QGroupBox(QStringLiteral("Parameter (literal)"));
    auto* params = new QFormLayout(GroupBox11);
    ParamStrEdit = new QLineEdit;
    ParamStrEdit->setMaxLength(200);
    ParamIntEdit = new QLineEdit;
    params->addRow(QStringLiteral("String"), ParamStrEdit);
    params->addRow(QStringLiteral("Integer"), ParamIntEdit);
    for (QWidget* w : std::initializer_list<QWidget*>{hangUp, notify, AlertGroupBox, DienstGroupBox, GroupBox11})
        layout->addWidget(w);
    PageControl1->addTab(page, QStringLiteral("Erweitert"));
}

void TProjektDlg::BuildCyclePage() {
    ZyklischPage = new QWidget;
    auto* layout = new QVBoxLayout(ZyklischPage);
    auto* cycle = new QGroupBox(QStringLiteral("Zyklische Aktivierung"));
    auto* grid = new QGridLayout(cycle);
    ZyklischCheckBox = new QCheckBox(QStringLiteral("Projekt zyklisch aktivieren"));
    ZyklusEdit = new QLineEdit;
    ZyklusComboBox = new QComboBox;
    // The position is stored as the unit of the cycle, 0 for seconds up to 3 for days, so the
    // order must not change.
    ZyklusComboBox->addItems({QStringLiteral("Sek."), QStringLiteral("Min."), QStringLiteral("Stunden"),
                              QStringLiteral("Tage")});
    ZyklusStartCheckBox = new QCheckBox(U8("Zyklus verzögert starten. Uhrzeit: "));
    // Shows only the time of day, although the stored start point may carry a date; Store takes
    // care not to lose it.
    ZyklusMaskEdit = TimeEdit();
    grid->addWidget(ZyklischCheckBox, 0, 0, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("Zyklus: ")), 1, 0);
    grid->addWidget(ZyklusEdit, 1, 1);
    grid->addWidget(ZyklusComboBox, 1, 2);
    grid->addWidget(ZyklusStartCheckBox, 2, 0, 1, 2);
    grid->addWidget(ZyklusMaskEdit, 2, 2);
    auto* controller = new QGroupBox(QStringLiteral("Controller"));
    auto* form = new QFormLayout(controller);
    ControllerCheckBox = new QCheckBox(QStringLiteral("Controller festlegen"));
    ControllerEdit = new QLineEdit;
    ControllerEdit->setMaxLength(200);
    form->addRow(ControllerCheckBox);
    form->addRow(QStringLiteral("Controller"), ControllerEdit);
    layout->addWidget(cycle);
    layout->addWidget(controller);
    layout->addStretch();
    PageControl1->addTab(ZyklischPage, QStringLiteral("Zyklisch"));
}

void TProjektDlg::BuildInstancePage() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* box = new QGroupBox(QStringLiteral("Instanzen"));
    auto* form = new QFormLayout(box);
    // The check box does not disable the two numbers below: both must be valid numbers even when
    // it is off.
    InstanzenCheckBox = new QCheckBox(QStringLiteral("Anzahl der Instanzen beschränken"));
    InstanzenEdit = new QLineEdit;
    ReserveEdit = new QLineEdit;
    form->addRow(InstanzenCheckBox);
    form->addRow(QStringLiteral("maximale Instanzenzahl"), InstanzenEdit);
    form->addRow(QStringLiteral("minimale Instanzenanzahl"), ReserveEdit);
    layout->addWidget(box);
    layout->addStretch();
    PageControl1->addTab(page, QStringLiteral("Instanzen"));
}

int TProjektDlg::HelpContext() const {
    const int page = PageControl1->currentIndex();
    // Hidden tabs keep their position, so the index matches kPageHelp for every project type:
    // "Zeit" is page 2 and gives 1008. An index outside the table, such as -1 for no page, falls
    // back to the first help page.
    return page >= 0 && page < 6 ? kPageHelp[page] : kPageHelp[0];
}

// Must run after each change of the type, by the user or by Load, so that the visible controls
// match it.
void TProjektDlg::ApplyType() {
    // A combo box without a selection reports -1, which is treated as type 0 here.
    const int type = std::max(0, AktionComboBox->currentIndex());
    Notebook1->setCurrentIndex(type);
    // Waiting for a call and watching files share the time tab and the two groups about calls. The
    // cycle tab belongs to the active type alone, and the literal parameters are offered to all
    // but the bus type.
    const bool incomingLike = type == 0 || type == 3;
    PageControl1->setTabVisible(PageControl1->indexOf(ZeitPage), incomingLike);
    PageControl1->setTabVisible(PageControl1->indexOf(ZyklischPage), type == 1);
    AlertGroupBox->setVisible(incomingLike);
    DienstGroupBox->setVisible(incomingLike);
    GroupBox11->setVisible(type != 2);
}

}  // namespace tavrix::admin
