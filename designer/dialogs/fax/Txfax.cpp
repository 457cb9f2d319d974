/*
 * Builds the two-page fax settings dialog and moves its values to and from a fax element. The
 * constructor creates and connects the widgets, load fills them from the element, and store writes
 * them back. Two choices decide what can be edited: new call or existing connection, and SFF
 * document or ASCII file. ConnectionChange turns both into the shown page and the enabled document
 * fields; DocumentKindClick ends in it, while the receive fields follow their own tick box. Checks
 * supplies the rules for the entries, some tied to the chosen connection.
 */
#include "Txfax.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QVBoxLayout>

#include "CallDlgParts.h"
#include "DialogRunner.h"
#include "ServiceRanges.h"

namespace tavrix::designer::dialogs {

using gui::U8;
using namespace parts;

namespace {

// The button has no parent until a layout takes it into a group box. Qt makes radio buttons with
// the same parent exclude each other, so a pair that belongs together must end up in the same box.
QRadioButton* FaxRadio(const char* name, const QString& caption) {
    auto* r = new QRadioButton(caption);
    r->setObjectName(QString::fromLatin1(name));
    return r;
}

QGroupBox* FaxGroup(const QString& caption, QWidget* inner) {
    auto* g = new QGroupBox(caption);
    (new QVBoxLayout(g))->addWidget(inner);
    return g;
}

}  // namespace

// No radio button is chosen here and no handler is called, so the page shown and the enabled
// fields match an element only after load has run.
TFaxSendenDlg::TFaxSendenDlg(DialogContext& ctx)
    : TElementDlg(ctx, QStringLiteral("Fax-Modul"), kHelpId, TextListPath("fax.txt")) {
    QWidget* page = AddPage(QStringLiteral("Einstellungen"));
    NameGroup(page, false);
    auto* connection = new QGroupBox(QStringLiteral("Verbindung"));
    auto* connRows = new QFormLayout(connection);
    WaehlenRadioButton = FaxRadio("WaehlenRadioButton", QStringLiteral("neue Verbindung aufbauen "));
    UmschaltenRadioButton = FaxRadio("UmschaltenRadioButton", QStringLiteral("auf bestehender Verbindung faxen "));
    connRows->addRow(WaehlenRadioButton, new QLabel(QStringLiteral("(es besteht keine Verbindung)")));
    connRows->addRow(UmschaltenRadioButton, new QLabel(QStringLiteral("(es besteht eine Verbindung)")));
    // ConnectionChange selects the pages by number, 0 for a new call and 1 for the existing
    // connection, so Waehlen must be built before Umschalten.
    Notebook1 = NewStack("Notebook1");
    QFormLayout* dial = StackPage(Notebook1, QStringLiteral("Waehlen"));
    RufnummerEdit = NewEdit("RufnummerEdit", QStringLiteral("Rufnummer (variabel)"));
    SpeedButton2 = NumTypeButton("SpeedButton2");
    dial->addRow(QStringLiteral("Rufnummer (variabel)"), Pair(RufnummerEdit, SpeedButton2));
    MSNEdit = NewEdit("MSNEdit", QStringLiteral("eigene MSN (variabel)"));
    SpeedButton3 = NumTypeButton("SpeedButton3");
    dial->addRow(QStringLiteral("eigene MSN (variabel)"), Pair(MSNEdit, SpeedButton3));
    ZeitEdit = NewEdit("ZeitEdit", QStringLiteral("Wieviele Sekunden klingeln lassen ? (variabel):"));
    WartezeitEdit = NewEdit("WartezeitEdit", U8("Wartezeit bis zum nächsten Versuch in Sek. (variabel):"));
    VersucheEdit = NewEdit("VersucheEdit", QStringLiteral("Anzahl der Versuche (variabel):"));
    dial->addRow(QStringLiteral("Wieviele Sekunden klingeln lassen ? (variabel):"), ZeitEdit);
    dial->addRow(U8("Wartezeit bis zum nächsten Versuch in Sek. (variabel):"), WartezeitEdit);
    dial->addRow(QStringLiteral("Anzahl der Versuche (variabel):"), VersucheEdit);
    QFormLayout* sw = StackPage(Notebook1, QStringLiteral("Umschalten"));
    SendenCheckbox = NewCheck("SendenCheckbox", QStringLiteral("Senden"));
    EmpfangenCheckBox = NewCheck("EmpfangenCheckBox", QStringLiteral("Empfangen"));
    sw->addRow(SendenCheckbox);
    sw->addRow(EmpfangenCheckBox);
    EmpfangenEdit = NewEdit("EmpfangenEdit", QStringLiteral("speichern in"));
    EmpfangenComboBox = NewFolderCombo("EmpfangenComboBox", tFolderKind::Fax);
    auto* saveLabel = new QLabel(QStringLiteral("speichern in"));
    auto* folderLabel = new QLabel(QStringLiteral("Ordner"));
    sw->addRow(saveLabel, EmpfangenEdit);
    sw->addRow(folderLabel, EmpfangenComboBox);
    EmpfangenAufloesungComboBox =
        NewCombo("EmpfangenAufloesungComboBox", {U8("hohe Auflösung"), U8("niedrige Auflösung")});
    sw->addRow(EmpfangenAufloesungComboBox);
    // EmpfangenCheckBoxClick switches these as one, labels included. A receive field added to the
    // page has to be listed here too, or it stays enabled while receiving is off.
    receiveGroup_ = {EmpfangenEdit, EmpfangenComboBox, EmpfangenAufloesungComboBox, saveLabel, folderLabel};
    connRows->addRow(Notebook1);
    PageLayout(page)->addWidget(connection);

    auto* doc = new QGroupBox(QStringLiteral("Faxdokument senden"));
    auto* docRows = new QFormLayout(doc);
    DokumentRadioButton = FaxRadio("DokumentRadioButton", QStringLiteral("Faxdokument (SFF-Datei)"));
    ASCIIRadioButton = FaxRadio("ASCIIRadioButton", QStringLiteral("ASCII-Datei"));
    docRows->addRow(DokumentRadioButton, ASCIIRadioButton);
    DateiEdit = NewEdit("DateiEdit", QStringLiteral("Datei (variabel, Liste erlaubt)"));
    DateiComboBox = NewFolderCombo("DateiComboBox", tFolderKind::Fax);
    SpeedButton1 = NewBrowseButton("SpeedButton1");
    SpeedButton1->setToolTip(QStringLiteral("durchsuchen"));
    auto* fileLabel = new QLabel(QStringLiteral("Datei (variabel, Liste erlaubt)"));
    auto* docFolderLabel = new QLabel(QStringLiteral("Ordner"));
    docRows->addRow(fileLabel, Pair(DateiEdit, SpeedButton1));
    docRows->addRow(docFolderLabel, DateiComboBox);
    // load and store carry the position in the list, not the text: high resolution is 0 and low is
    // 1. Reordering the items would change the meaning of elements already stored.
    AufloesungComboBox = NewCombo("AufloesungComboBox", {U8("hohe Auflösung"), U8("niedrige Auflösung")});
    UmwandelnComboBox = NewCombo("UmwandelnComboBox", {QStringLiteral("keine"), QStringLiteral("AnsiToOem"), QStringLiteral("OemToAnsi")});
    auto* convLabel = new QLabel(QStringLiteral("Umwandlung"));
    docRows->addRow(QString(), AufloesungComboBox);
    docRows->addRow(convLabel, UmwandelnComboBox);
    // AufloesungComboBox and UmwandelnComboBox are not in the group because they also depend on
    // the ASCII choice; ConnectionChange sets them separately.
    documentGroup_ = {DokumentRadioButton, ASCIIRadioButton, DateiEdit, SpeedButton1, DateiComboBox, convLabel, fileLabel, docFolderLabel};
    PageLayout(page)->addWidget(doc);
    PageLayout(page)->addStretch();

    QWidget* more = AddPage(QStringLiteral("Erweitert"));
    auto* faxBox = new QWidget;
    auto* faxRows = new QFormLayout(faxBox);
    KopfzeileEdit = NewEdit("KopfzeileEdit", QStringLiteral("Kopfzeile (variabel)"));
    KennungEdit = NewEdit("KennungEdit", QStringLiteral("Kennung (variabel)"));
    // Stored by position, not by rate: automatisch is 0 and 9600 is 4.
    GeschwComboBox = NewCombo("GeschwComboBox", {QStringLiteral("automatisch"), QStringLiteral("2400"), QStringLiteral("4800"),
                                                 QStringLiteral("7200"), QStringLiteral("9600"), QStringLiteral("14400")});
    ZeilenLoeschEdit = NewEdit("ZeilenLoeschEdit", U8("Anzahl zu löschender Zeilen (variabel)"));
    faxRows->addRow(QStringLiteral("Kopfzeile (variabel)"), KopfzeileEdit);
    faxRows->addRow(QStringLiteral("Kennung (variabel)"), KennungEdit);
    faxRows->addRow(QStringLiteral("Geschwindigkeit"), GeschwComboBox);
    faxRows->addRow(U8("Anzahl zu löschender Zeilen (variabel)"), ZeilenLoeschEdit);
    // These three boxes are worded as negatives and stored that way: a tick is kept as true and
    // means the feature is off.
    NoECMCheckBox = NewCheck("NoECMCheckBox", QStringLiteral("Keine Fehlerkorrektur (ECM) nutzen"));
    NoMRCheckBox = NewCheck("NoMRCheckBox", QStringLiteral("Keine erweiterte Kodierung zulassen (Modified Read)"));
    NoMMRCheckBox = NewCheck("NoMMRCheckBox", QStringLiteral("Keine erweiterte Kodierung zulassen (Modified Modified Read)"));
    faxRows->addRow(NoECMCheckBox);
    faxRows->addRow(NoMRCheckBox);
    faxRows->addRow(NoMMRCheckBox);
    PageLayout(more)->addWidget(FaxGroup(QStringLiteral("Fax "), faxBox));
    // NewEditGroup creates the edit along with its box and hands it back through the last
    // argument; UserUserEdit is set nowhere else.
    PageLayout(more)->addWidget(NewEditGroup("UserUserEdit", QStringLiteral("Nachricht (UserUser) (variabel)"), UserUserEdit));
    FaxprogressCheckBox = NewCheck("FaxprogressCheckBox", QStringLiteral("Fax-Fortschritt im Server-Status anzeigen"));
    PageLayout(more)->addWidget(FaxGroup(QStringLiteral("Statusanzeige"), FaxprogressCheckBox));
    PageLayout(more)->addWidget(NewEditGroup("AlertTimeoutEdit", QStringLiteral("Timeout bis Alert (variabel)"), AlertTimeoutEdit));
    PageLayout(more)->addStretch();

    // Connected once all widgets exist, because ConnectionChange touches the document fields as
    // well as the connection box. The two connection buttons exclude each other, so once one is
    // chosen, each change of choice toggles WaehlenRadioButton and one signal is enough.
    connect(WaehlenRadioButton, &QRadioButton::toggled, this, &TFaxSendenDlg::ConnectionChange);
    connect(SendenCheckbox, &QCheckBox::toggled, this, &TFaxSendenDlg::ConnectionChange);
    connect(EmpfangenCheckBox, &QCheckBox::toggled, this, &TFaxSendenDlg::EmpfangenCheckBoxClick);
    // A click comes from the user, whereas toggled is also emitted by setChecked. load can
    // therefore choose the kind without DocumentKindClick wiping the file name it has just filled
    // in.
    connect(DokumentRadioButton, &QRadioButton::clicked, this, &TFaxSendenDlg::DocumentKindClick);
    connect(ASCIIRadioButton, &QRadioButton::clicked, this, &TFaxSendenDlg::DocumentKindClick);
    connect(SpeedButton1, &QPushButton::clicked, this, &TFaxSendenDlg::SpeedButton1Click);
    connect(SpeedButton2, &QPushButton::clicked, this, [this] { EditNumberType(ctx_, DestNumberType); });
    connect(SpeedButton3, &QPushButton::clicked, this, [this] { EditNumberType(ctx_, OrigNumberType); });
    resize(480, 560);
}

// Works out the state from the buttons afresh each time, so repeated calls do no harm. With the
// existing connection chosen and Senden unticked, page 1 is shown and doc is false, so the
// document fields are greyed out. On a new call doc is true whatever Senden says, but the
// resolution and conversion lists still need the ASCII kind.
void TFaxSendenDlg::ConnectionChange() {
    const bool newCall = WaehlenRadioButton->isChecked();
    Notebook1->setCurrentIndex(newCall ? 0 : 1);
    const bool doc = newCall || SendenCheckbox->isChecked();
    for (QWidget* w : documentGroup_) w->setEnabled(doc);
    AufloesungComboBox->setEnabled(doc && ASCIIRadioButton->isChecked());
    UmwandelnComboBox->setEnabled(doc && ASCIIRadioButton->isChecked());
}

void TFaxSendenDlg::EmpfangenCheckBoxClick() {
    for (QWidget* w : receiveGroup_) w->setEnabled(EmpfangenCheckBox->isChecked());
}

// The buttons already have their new state when the click arrives. After loading an SFF element
// asciiShown_ is false; a click on ASCII finds true, resets the file name and sets asciiShown_, so
// a second click on ASCII leaves a name typed since then alone.
void TFaxSendenDlg::DocumentKindClick() {
    // Only a change of kind starts the field afresh; a click on the chosen kind keeps it.
    if (asciiShown_ != ASCIIRadioButton->isChecked()) DateiEdit->setText(QStringLiteral("\"\""));
    asciiShown_ = ASCIIRadioButton->isChecked();
    ConnectionChange();
}

// The fax browser on fax or text files, as the document kind says; it offers no choice here.
void TFaxSendenDlg::SpeedButton1Click() {
    const auto kind = ASCIIRadioButton->isChecked() ? FileBrowsers::Kind::FaxText : FileBrowsers::Kind::Fax;
    tExprRef(DateiEdit, DateiComboBox, kind).Browse(ctx_, faxFolders_);
}

void TFaxSendenDlg::load(const designer::TFaxSendenDlg& d) {
    // The folder list is only passed on to the file browser; store does not write it back.
    faxFolders_ = d.FaxFolders;
    BezeichnerEdit->setText(Qs(d.BezeichnerEdit));
    NoECMCheckBox->setChecked(d.NoECMCheckBox);
    NoMRCheckBox->setChecked(d.NoMRCheckBox);
    NoMMRCheckBox->setChecked(d.NoMMRCheckBox);
    FaxprogressCheckBox->setChecked(d.FaxprogressCheckBox);
    DateiEdit->setText(Qs(d.FaxFile.Name));
    DateiComboBox->setCurrentIndex(d.FaxFile.Folder);
    RufnummerEdit->setText(Qs(d.RufnummerEdit));
    MSNEdit->setText(Qs(d.MSNEdit));
    ZeitEdit->setText(Qs(d.ZeitEdit));
    VersucheEdit->setText(Qs(d.VersucheEdit));
    WartezeitEdit->setText(Qs(d.WartezeitEdit));
    KennungEdit->setText(Qs(d.KennungEdit));
    KopfzeileEdit->setText(Qs(d.KopfzeileEdit));
    ZeilenLoeschEdit->setText(Qs(d.ZeilenLoeschEdit));
    AlertTimeoutEdit->setText(Qs(d.AlertTimeoutEdit));
    (d.UmschaltenRadioButton ? UmschaltenRadioButton : WaehlenRadioButton)->setChecked(true);
    (d.ASCIIRadioButton ? ASCIIRadioButton : DokumentRadioButton)->setChecked(true);
    // Has to match the kind just chosen, since setChecked does not run DocumentKindClick. A stale
    // value would make the first click on the kind already chosen clear the file name.
    asciiShown_ = d.ASCIIRadioButton;
    AufloesungComboBox->setCurrentIndex(d.AufloesungComboBox);
    EmpfangenAufloesungComboBox->setCurrentIndex(d.EmpfangenAufloesungComboBox);
    UmwandelnComboBox->setCurrentIndex(d.UmwandelnComboBox);
    SendenCheckbox->setChecked(d.SendenCheckbox);
    EmpfangenCheckBox->setChecked(d.EmpfangenCheckBox);
    EmpfangenEdit->setText(Qs(d.EmpfangenEdit));
    EmpfangenComboBox->setCurrentIndex(d.EmpfangenComboBox);
    GeschwComboBox->setCurrentIndex(d.GeschwComboBox);
    UserUserEdit->setText(Qs(d.UserUserEdit));
    DestNumberType = d.NtDest.Word();
    OrigNumberType = d.NtOrig.Word();
    // Needed in spite of the signals fired above: toggled is silent when a button keeps its state,
    // and no toggled signal of the document kind is connected, so the ASCII lists would keep their
    // old state.
    ConnectionChange();
    EmpfangenCheckBoxClick();
}

// Writes the greyed-out fields and those on the page not shown as well, so the settings of the
// connection not chosen are kept in the element.
void TFaxSendenDlg::store(designer::TFaxSendenDlg& d) const {
    d.BezeichnerEdit = Bytes(BezeichnerEdit->text());
    d.NoECMCheckBox = NoECMCheckBox->isChecked();
    d.NoMRCheckBox = NoMRCheckBox->isChecked();
    d.NoMMRCheckBox = NoMMRCheckBox->isChecked();
    d.FaxprogressCheckBox = FaxprogressCheckBox->isChecked();
    d.FaxFile = {Bytes(DateiEdit->text()), DateiComboBox->currentIndex()};
    d.RufnummerEdit = Bytes(RufnummerEdit->text());
    d.MSNEdit = Bytes(MSNEdit->text());
    d.ZeitEdit = Bytes(ZeitEdit->text());
    d.VersucheEdit = Bytes(VersucheEdit->text());
    d.WartezeitEdit = Bytes(WartezeitEdit->text());
    d.KennungEdit = Bytes(KennungEdit->text());
    d.KopfzeileEdit = Bytes(KopfzeileEdit->text());
    d.ZeilenLoeschEdit = Bytes(ZeilenLoeschEdit->text());
    d.AlertTimeoutEdit = Bytes(AlertTimeoutEdit->text());
    d.UmschaltenRadioButton = UmschaltenRadioButton->isChecked();
    d.ASCIIRadioButton = ASCIIRadioButton->isChecked();
    d.AufloesungComboBox = AufloesungComboBox->currentIndex();
    d.EmpfangenAufloesungComboBox = EmpfangenAufloesungComboBox->currentIndex();
    d.UmwandelnComboBox = UmwandelnComboBox->currentIndex();
    d.SendenCheckbox = SendenCheckbox->isChecked();
    d.EmpfangenCheckBox = EmpfangenCheckBox->isChecked();
    d.EmpfangenEdit = Bytes(EmpfangenEdit->text());
    d.EmpfangenComboBox = EmpfangenComboBox->currentIndex();
    d.GeschwComboBox = GeschwComboBox->currentIndex();
    d.UserUserEdit = Bytes(UserUserEdit->text());
    d.NtDest = TNumTypeForm::FromWord(DestNumberType);
    d.NtOrig = TNumTypeForm::FromWord(OrigNumberType);
}

// The lambdas here hold this and read the buttons when they are called, not while the list is
// built, so the list must not be used after the dialog is gone.
std::vector<tCheck> TFaxSendenDlg::Checks() const {
    using K = tCheckKind;
    auto newCall = [this] { return WaehlenRadioButton->isChecked(); };
    auto onNewCall = [&](tCheck c) {
        c.OnlyWhen = newCall;
        return c;
    };
    // On the existing connection something must be ticked; the check sees "" when nothing is.
    tCheck sendOrReceive = FieldCheck(
        [this] { return SendenCheckbox->isChecked() || EmpfangenCheckBox->isChecked() ? QStringLiteral("x") : QString(); },
        K::NotEmpty, 6);
    // With Umschalten chosen and both boxes empty the reader returns an empty string and the check
    // fails; one tick gives "x" and it passes. On a new call the condition is false and the boxes
    // do not count.
    sendOrReceive.OnlyWhen = [this] { return UmschaltenRadioButton->isChecked(); };
    // A new call always sends the document; on the existing connection only when "Senden" is ticked.
    tCheck document = RequiredFileCheck(TextOf(DateiEdit), 13);
    // The same rule as doc in ConnectionChange, so a file is demanded exactly when the document
    // fields are enabled. Change the two together.
    document.OnlyWhen = [this] { return WaehlenRadioButton->isChecked() || SendenCheckbox->isChecked(); };
    return {
        onNewCall(FieldCheck(TextOf(RufnummerEdit), K::StrExpr, 0)),
        onNewCall(FieldCheck(TextOf(MSNEdit), K::StrExpr, 1)),
        onNewCall(FieldCheck(TextOf(UserUserEdit), K::StrExpr, 2)),
        FieldCheck(TextOf(DateiEdit), K::StrExpr, 3, kNotForListName),
        FieldCheck(TextOf(ZeilenLoeschEdit), K::IntExpr, 8),
        FieldCheck(TextOf(KennungEdit), K::StrExpr, 4),
        FieldCheck(TextOf(KopfzeileEdit), K::StrExpr, 5),
        RangeCheck(TextOf(ZeitEdit), ranges::FaxTimeout, 9),
        RangeCheck(TextOf(WartezeitEdit), ranges::FaxWait, 10),
        RangeCheck(TextOf(VersucheEdit), ranges::FaxAttempts, 11),
        sendOrReceive,
        RangeCheck(TextOf(AlertTimeoutEdit), ranges::FaxAlertTimeout, 12),
        document,
    };
}

}  // namespace tavrix::designer::dialogs
