/*
 * Edits the settings of an outgoing call, which is either a normal call with number, own MSN and
 * ringing times or a virtual connection with a time slot mask. load fills the widgets and store
 * reads them back. The call type chooses the visible page of Notebook1, and the early connection
 * box decides whether the ringing fields are enabled and the alert box is shown. The two number
 * types have no field of their own: they wait in members between load and store, and the small
 * buttons beside the numbers open their editor. Checks lists the tests for the entered texts.
 */
#include "RufDlg.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QVBoxLayout>

#include "CallDlgParts.h"
#include "DialogRunner.h"
#include "ServiceRanges.h"

namespace tavrix::designer::dialogs {

using gui::U8;

using namespace parts;

TRufDlg::TRufDlg(DialogContext& ctx)
    : TElementDlg(ctx, U8("Rufnummer wählen"), kHelpId, TextListPath("ruf.txt")) {
    QWidget* page = AddPage(QStringLiteral("Einstellung"));
    NameGroup(page, false);
    auto* kind = new QHBoxLayout;
    kind->addWidget(new QLabel(QStringLiteral("Rufaufbautyp:")));
    // load and store exchange the index of this box, not its text, so reordering the entries would
    // change what stored elements mean. Index 1 is the virtual connection throughout the class.
    ComboBox1 = NewCombo("ComboBox1", {QStringLiteral("Normaler Verbindungsaufbau"), QStringLiteral("Virtuelle Verbindung")});
    kind->addWidget(ComboBox1, 1);
    PageLayout(page)->addLayout(kind);

    Notebook1 = new QStackedWidget;
    Notebook1->setObjectName(QStringLiteral("Notebook1"));
    auto* normal = new QWidget;
    normal->setObjectName(QStringLiteral("Normal Call"));
    auto* normalRows = new QFormLayout(normal);
    normalRows->setRowWrapPolicy(QFormLayout::WrapAllRows);
    RufnummerEdit = NewEdit("RufnummerEdit", QStringLiteral("Rufnummer (variabel)"));
    SpeedButton2 = NumTypeButton("SpeedButton2");
    auto* numberRow = new QHBoxLayout;
    numberRow->addWidget(RufnummerEdit, 1);
    numberRow->addWidget(SpeedButton2);
    normalRows->addRow(QStringLiteral("Rufnummer (variabel)"), numberRow);
    MSNEdit = NewEdit("MSNEdit", QStringLiteral("eigene MSN (variabel)"));
    SpeedButton1 = NumTypeButton("SpeedButton1");
    auto* msnRow = new QHBoxLayout;
    msnRow->addWidget(MSNEdit, 1);
    msnRow->addWidget(SpeedButton1);
    normalRows->addRow(QStringLiteral("eigene MSN (variabel)"), msnRow);
    ZeitEdit = NewEdit("ZeitEdit", QStringLiteral("Wieviele Sekunden klingeln lassen ? (variabel):"));
    WartezeitEdit = NewEdit("WartezeitEdit", U8("Wartezeit bis zum nächsten Versuch in Sek.(variabel):"));
    VersucheEdit = NewEdit("VersucheEdit", QStringLiteral("Anzahl der Versuche (variabel):"));
    // These captions are made as separate labels, where the other rows let addRow create them,
    // because ringControls_ needs pointers to them.
    auto* zeitLabel = new QLabel(QStringLiteral("Wieviele Sekunden klingeln lassen ? (variabel):"));
    auto* warteLabel = new QLabel(U8("Wartezeit bis zum nächsten Versuch in Sek.(variabel):"));
    auto* versucheLabel = new QLabel(QStringLiteral("Anzahl der Versuche (variabel):"));
    normalRows->addRow(zeitLabel, ZeitEdit);
    normalRows->addRow(warteLabel, WartezeitEdit);
    normalRows->addRow(versucheLabel, VersucheEdit);
    // Fields and captions together, so that EarlyB3CheckBoxClick greys out whole rows and not just
    // the inputs.
    ringControls_ = {ZeitEdit, WartezeitEdit, VersucheEdit, zeitLabel, warteLabel, versucheLabel};
    // Must be added first: load and ComboBox1Change select the pages by number, 0 for the normal
    // call and 1 for the virtual one.
    Notebook1->addWidget(normal);
    auto* virt = new QWidget;
    virt->setObjectName(QStringLiteral("Virtual Call"));
    auto* virtRows = new QFormLayout(virt);
    TimeSlotEdit = NewEdit("TimeSlotEdit", QStringLiteral("Zeitschlitz-Maske (variabel)"));
    virtRows->addRow(QStringLiteral("Zeitschlitz-Maske (variabel)"), TimeSlotEdit);
    Notebook1->addWidget(virt);
    PageLayout(page)->addWidget(Notebook1);
    PageLayout(page)->addStretch();

    QWidget* more = AddPage(QStringLiteral("Erweitert"));
    auto* uu = NewEditGroup("UserUserEdit", QStringLiteral("Nachricht (UserUser) (variabel)"), UserUserEdit);
    PageLayout(more)->addWidget(uu);
    auto* ext = new QGroupBox(QStringLiteral("Erweiterte Wahl-Parameter"));
    auto* extRows = new QFormLayout(ext);
    EarlyB3CheckBox = NewCheck("EarlyB3CheckBox", U8("Frühzeitige Verbindungsdurchschaltung"));
    NoDivertCheckBox = NewCheck("NoDivertCheckBox", QStringLiteral("Bei Umlenkung Anwahlversuch abbrechen"));
    ControllerEdit = NewEdit("ControllerEdit", QStringLiteral("Controller (variabel)"));
    extRows->addRow(EarlyB3CheckBox);
    extRows->addRow(NoDivertCheckBox);
    extRows->addRow(QStringLiteral("Controller (variabel)"), ControllerEdit);
    PageLayout(more)->addWidget(ext);
    AlertGroupBox = new QGroupBox(QStringLiteral("Timeout bis Alert (variabel)"));
    AlertGroupBox->setObjectName(QStringLiteral("AlertGroupBox"));
    AlertTimeoutEdit = NewEdit("AlertTimeoutEdit", QStringLiteral("Timeout bis Alert (variabel)"));
    (new QVBoxLayout(AlertGroupBox))->addWidget(AlertTimeoutEdit);
    PageLayout(more)->addWidget(AlertGroupBox);
    // Qt reads a single & in a group title as a shortcut mark; the doubled one shows as a plain
    // "&".
    auto* sub = new QGroupBox(QStringLiteral("Subaddresse Quelle && Ziel (variabel)"));
    auto* subRow = new QHBoxLayout(sub);
    CallingSubEdit = NewEdit("CallingSubEdit", QStringLiteral("Subaddresse Quelle"));
    CalledSubEdit = NewEdit("CalledSubEdit", QStringLiteral("Subaddresse Ziel"));
    subRow->addWidget(CallingSubEdit);
    subRow->addWidget(CalledSubEdit);
    PageLayout(more)->addWidget(sub);
    auto* redir = new QGroupBox(QStringLiteral("Umlenknummer (variabel), Grund, Typ"));
    auto* redirRow = new QHBoxLayout(redir);
    RedirNumEdit = NewEdit("RedirNumEdit", QStringLiteral("Umlenknummer"));
    // The reason and the type are saved as text, not as an index, and checked as integer
    // expressions, so a value other than the listed constants can be kept.
    RedirReasonComboBox = NewCombo("RedirReasonComboBox",
                                   {QStringLiteral("QX_CFR_UNKNOWN"), QStringLiteral("QX_CFR_BUSY"),
                                    QStringLiteral("QX_CFR_NO_REPLY"), QStringLiteral("QX_CFR_UNCONDITIONAL"),
                                    QStringLiteral("QX_CFR_DEFLECT")},
                                   true);
    RedirReasonComboBox->setProperty("tavrixLabel", QStringLiteral("Umlenkgrund"));
    RedirTypeComboBox = NewCombo("RedirTypeComboBox",
                                 {QStringLiteral("QX_CFT_AUTO"), QStringLiteral("QX_CFT_REDIR"), QStringLiteral("QX_CFT_LEG2"),
                                  QStringLiteral("QX_CFT_ECMA_V1"), QStringLiteral("QX_CFT_ECMA_V2")},
                                 true);
    RedirTypeComboBox->setProperty("tavrixLabel", QStringLiteral("Umlenktyp"));
    redirRow->addWidget(RedirNumEdit);
    redirRow->addWidget(RedirReasonComboBox);
    redirRow->addWidget(RedirTypeComboBox);
    PageLayout(more)->addWidget(redir);
    PageLayout(more)->addStretch();

    // Connected only after everything is built: the handlers touch Notebook1, AlertGroupBox and
    // ringControls_, which must exist before a signal arrives.
    connect(EarlyB3CheckBox, &QCheckBox::toggled, this, &TRufDlg::EarlyB3CheckBoxClick);
    connect(ComboBox1, &QComboBox::currentIndexChanged, this, &TRufDlg::ComboBox1Change);
    // The numbering runs against the order on the page: SpeedButton2 sits beside the number to
    // call and edits the destination type, SpeedButton1 beside the own MSN and edits the origin
    // type.
    connect(SpeedButton2, &QPushButton::clicked, this, &TRufDlg::SpeedButton2Click);
    connect(SpeedButton1, &QPushButton::clicked, this, &TRufDlg::SpeedButton1Click);
    resize(460, 420);
}

void TRufDlg::load(const designer::TRufDlg& d) {
    BezeichnerEdit->setText(Qs(d.BezeichnerEdit));
    ComboBox1->setCurrentIndex(d.ComboBox1);
    // Set directly, because currentIndexChanged stays silent when the new index equals the one
    // left from the previous edit. The page follows from the call type; the stored
    // Notebook1PageIndex is not read.
    Notebook1->setCurrentIndex(d.ComboBox1 == 1 ? 1 : 0);
    RufnummerEdit->setText(Qs(d.RufnummerEdit));
    MSNEdit->setText(Qs(d.MSNEdit));
    ZeitEdit->setText(Qs(d.ZeitEdit));
    WartezeitEdit->setText(Qs(d.WartezeitEdit));
    VersucheEdit->setText(Qs(d.VersucheEdit));
    TimeSlotEdit->setText(Qs(d.TimeSlotEdit));
    UserUserEdit->setText(Qs(d.UserUserEdit));
    EarlyB3CheckBox->setChecked(d.EarlyB3CheckBox);
    NoDivertCheckBox->setChecked(d.NoDivertCheckBox);
    ControllerEdit->setText(Qs(d.ControllerEdit));
    AlertTimeoutEdit->setText(Qs(d.AlertTimeoutEdit));
    CallingSubEdit->setText(Qs(d.CallingSubEdit));
    CalledSubEdit->setText(Qs(d.CalledSubEdit));
    RedirNumEdit->setText(Qs(d.RedirNumEdit));
    // setEditText accepts text that is not among the entries, where choosing by index would lose
    // it. Qt ignores the call on a combo box that is not editable, so both boxes have to stay
    // editable.
    RedirReasonComboBox->setEditText(Qs(d.RedirReasonComboBox));
    RedirTypeComboBox->setEditText(Qs(d.RedirTypeComboBox));
    // The number types are kept packed as one word each while the dialog is open; store turns them
    // back with FromWord.
    DestNumberType = d.NtDest.Word();
    OrigNumberType = d.NtOrig.Word();
    // Called by hand because toggled is not emitted when setChecked changes nothing. It brings the
    // ringing fields and the alert box in line with the loaded state in every case.
    EarlyB3CheckBoxClick();
}

void TRufDlg::store(designer::TRufDlg& d) const {
    d.BezeichnerEdit = Bytes(BezeichnerEdit->text());
    d.ComboBox1 = ComboBox1->currentIndex();
    d.Notebook1PageIndex = Notebook1->currentIndex();
    d.RufnummerEdit = Bytes(RufnummerEdit->text());
    d.MSNEdit = Bytes(MSNEdit->text());
    d.ZeitEdit = Bytes(ZeitEdit->text());
    d.WartezeitEdit = Bytes(WartezeitEdit->text());
    d.VersucheEdit = Bytes(VersucheEdit->text());
    d.TimeSlotEdit = Bytes(TimeSlotEdit->text());
    d.UserUserEdit = Bytes(UserUserEdit->text());
    d.EarlyB3CheckBox = EarlyB3CheckBox->isChecked();
    d.NoDivertCheckBox = NoDivertCheckBox->isChecked();
    d.ControllerEdit = Bytes(ControllerEdit->text());
    d.AlertTimeoutEdit = Bytes(AlertTimeoutEdit->text());
    d.CallingSubEdit = Bytes(CallingSubEdit->text());
    d.CalledSubEdit = Bytes(CalledSubEdit->text());
    d.RedirNumEdit = Bytes(RedirNumEdit->text());
    d.RedirReasonComboBox = Bytes(RedirReasonComboBox->currentText());
    d.RedirTypeComboBox = Bytes(RedirTypeComboBox->currentText());
    d.NtDest = TNumTypeForm::FromWord(DestNumberType);
    d.NtOrig = TNumTypeForm::FromWord(OrigNumberType);
}

// Early connection disables the six ringing widgets and hides the alert box. Their texts are left
// alone, so clearing the box brings the old values back, and store writes them in either state.
void TRufDlg::EarlyB3CheckBoxClick() {
    const bool early = EarlyB3CheckBox->isChecked();
    for (QWidget* w : ringControls_) w->setEnabled(!early);
    AlertGroupBox->setVisible(!early);
}

// Index 1 shows the virtual page; any other value, including -1 for no selection, falls back to
// the normal page.
void TRufDlg::ComboBox1Change() { Notebook1->setCurrentIndex(ComboBox1->currentIndex() == 1 ? 1 : 0); }

void TRufDlg::SpeedButton2Click() { EditNumberType(ctx_, DestNumberType); }

void TRufDlg::SpeedButton1Click() { EditNumberType(ctx_, OrigNumberType); }

// The list is the same whichever page is visible and whether or not the ringing fields are
// enabled, matching store, which also writes all of them. The closing numbers, 0 to 10, tell the
// checks apart and are each used once.
std::vector<tCheck> TRufDlg::Checks() const {
    using K = tCheckKind;
    // The three ringing fields and the alert timeout are tested against limits from the ranges
    // namespace; the rest are tested only as string or integer expressions.
    return {
        FieldCheck(TextOf(RufnummerEdit), K::StrExpr, 0),  FieldCheck(TextOf(MSNEdit), K::StrExpr, 1),
        FieldCheck(TextOf(UserUserEdit), K::StrExpr, 2),   RangeCheck(TextOf(ZeitEdit), ranges::CallTimeout, 3),
        RangeCheck(TextOf(WartezeitEdit), ranges::CallWait, 4), RangeCheck(TextOf(VersucheEdit), ranges::CallAttempts, 5),
        RangeCheck(TextOf(AlertTimeoutEdit), ranges::CallAlertTimeout, 6), FieldCheck(TextOf(TimeSlotEdit), K::StrExpr, 7),
        FieldCheck(TextOf(ControllerEdit), K::IntExpr, 8), FieldCheck(ComboTextOf(RedirReasonComboBox), K::IntExpr, 9),
        FieldCheck(ComboTextOf(RedirTypeComboBox), K::IntExpr, 10),
    };
}

}  // namespace tavrix::designer::dialogs
