/*
 * Builds two element dialogs, one for reacting to an incoming call and one for supplementary
 * services. In both, an action combo box picks the page of a stacked widget, so the order of combo
 * entries and the order of pages have to agree. The load methods copy an element's data into the
 * widgets, and the store methods copy it back, with number types held as plain integers in between
 * because they have no field of their own on the page. Pressing OK first reapplies the chosen
 * action and the default-name rule, then starts the field checks listed by Checks.
 */
#include "RufannahmeDlg.h"

#include <QtWidgets/QComboBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QVBoxLayout>

#include "CallDlgParts.h"
#include "DialogRunner.h"
#include "TxMdiModel.h"
#include "txdevelo.h"

namespace tavrix::designer::dialogs {

using gui::U8;
using namespace parts;

namespace {

// Frames an action combo box for either dialog. The layout is constructed with the group as its
// parent, so Qt installs it at once, and adding the combo makes the group its parent; whoever
// places the group therefore also places and owns the combo.
QGroupBox* ActionGroup(QComboBox* combo) {
    auto* g = new QGroupBox(QStringLiteral("Aktion"));
    (new QVBoxLayout(g))->addWidget(combo);
    return g;
}

}  // namespace

// ---- Call acceptance -------------------------------------------------------------------------

TRufannahmeDlg::TRufannahmeDlg(DialogContext& ctx)
    : TElementDlg(ctx, QStringLiteral("Ruf annehmen"), kHelpId, TextListPath("annahme.txt")) {
    QWidget* page = AddPage(QStringLiteral("Einstellung"));
    NameGroup(page, false);
    // The position in this list is the value kept in the element and also the page number in
    // Notebook1. Entry 2, "Weiterleiten", must therefore meet the third StackPage call below;
    // inserting an entry in the middle shifts both the pages and the meaning of stored elements.
    AktionComboBox = NewCombo("AktionComboBox", {QStringLiteral("Annehmen"), QStringLiteral("Ablehnen"),
                                                 QStringLiteral("Weiterleiten"), QStringLiteral("Freiton aktivieren"),
                                                 U8("Frühzeitige Verbindungsdurchschaltung")});
    PageLayout(page)->addWidget(ActionGroup(AktionComboBox));
    Notebook1 = NewStack("Notebook1");

    QFormLayout* accept = StackPage(Notebook1, QStringLiteral("Annehmen"));
    ConnectedEdit = NewEdit("ConnectedEdit", QStringLiteral("Verbundene Nummer (Stringausdruck, variabel)"));
    // The button sits beside the edit field but is not tied to it by Pair. Which number type it
    // changes is decided by the connections at the end of the constructor.
    SpeedButton3 = NumTypeButton("SpeedButton3");
    accept->addRow(QStringLiteral("Verbundene Nummer (Stringausdruck, variabel)"), Pair(ConnectedEdit, SpeedButton3));

    QFormLayout* reject = StackPage(Notebook1, QStringLiteral("Ablehnen"));
    AblehngrundEdit = NewEdit("AblehngrundEdit", QStringLiteral("Ablehngrund (Integerausdruck, variabel, 1-8, $34xx)"));
    reject->addRow(QStringLiteral("Ablehngrund (Integerausdruck, variabel, 1-8, $34xx)"), AblehngrundEdit);

    QFormLayout* deflect = StackPage(Notebook1, QStringLiteral("Weiterleiten"));
    RufnummerEdit = NewEdit("RufnummerEdit", QStringLiteral("Zielnummer (Stringausdruck, variabel)"));
    SpeedButton1 = NumTypeButton("SpeedButton1");
    deflect->addRow(QStringLiteral("Zielnummer (Stringausdruck, variabel)"), Pair(RufnummerEdit, SpeedButton1));
    MSNEdit = NewEdit("MSNEdit", QStringLiteral("MSN (variabel)"));
    SpeedButton2 = NumTypeButton("SpeedButton2");
    deflect->addRow(QStringLiteral("MSN (variabel)"), Pair(MSNEdit, SpeedButton2));
    TypeComboBox = NewCombo("TypeComboBox", {QStringLiteral("automatisch"), QStringLiteral("Call-Deflection"),
                                             QStringLiteral("Partial-Rerouting")});
    deflect->addRow(QStringLiteral("Weiterleitungsart"), TypeComboBox);
    CFTypeComboBox = NewCombo("CFTypeComboBox", {QStringLiteral("unknown"), QStringLiteral("CFB"), QStringLiteral("CFNR"),
                                                 QStringLiteral("CFU"), QStringLiteral("CD Alerting"),
                                                 QStringLiteral("CD Immediate")});
    deflect->addRow(QStringLiteral("Umlenkungstyp"), CFTypeComboBox);

    QFormLayout* alert = StackPage(Notebook1, QStringLiteral("Freiton"));
    InfoTypComboBox = NewCombo("InfoTypComboBox", {QStringLiteral("ALERT senden"), QStringLiteral("PROCEEDING senden")});
    alert->addRow(QStringLiteral("Informationstyp:"), InfoTypComboBox);
    // This page has no rows, as the action needs no parameters, yet it must exist: it is page 4
    // for combo entry 4, and without it that choice would have no page to switch to.
    StackPage(Notebook1, QStringLiteral("Durchschaltung"));
    PageLayout(page)->addWidget(Notebook1);
    PageLayout(page)->addStretch();

    // The activated signal comes only from a choice made by the user. Setting the index in load
    // therefore does not run the default-name rule over a name that has just been loaded.
    connect(AktionComboBox, &QComboBox::activated, this, &TRufannahmeDlg::AktionComboBoxClick);
    // The button numbers do not follow the page order: 1 belongs to the deflection target, 2 to
    // the MSN and 3 to the connected number on the first page. A wrong pairing here would go
    // unnoticed on screen, since the type is not shown beside the field.
    connect(SpeedButton1, &QPushButton::clicked, this, [this] { EditNumberType(ctx_, DestNumberType); });
    connect(SpeedButton2, &QPushButton::clicked, this, [this] { EditNumberType(ctx_, OrigNumberType); });
    connect(SpeedButton3, &QPushButton::clicked, this, [this] { EditNumberType(ctx_, ConnectedNumberType); });
    // The default-name rule runs once more before OK checks the fields.
    disconnect(OKBtn, &QPushButton::clicked, this, nullptr);
    // The disconnect above has to stay in front of this connect. It removes all handlers that OK's
    // clicked signal has on this dialog, so it would also remove this lambda if it ran later,
    // while an earlier handler left in place would run in addition to this one.
    connect(OKBtn, &QPushButton::clicked, this, [this] {
        AktionComboBoxClick();
        OKBtnClick();
    });
    resize(440, 360);
}

// Brings the visible page and the element name into line with the chosen action. It serves both
// the combo box and the OK button, so it must give the same result when it runs twice for one
// choice.
void TRufannahmeDlg::AktionComboBoxClick() {
    // A combo box without a selection reports -1, which is turned into page 0. The unclamped index
    // still goes to TestName in the next step.
    Notebook1->setCurrentIndex(std::max(0, AktionComboBox->currentIndex()));
    TestName(AktionComboBox, kTypeText, AktionComboBox->currentIndex());
}

// Fills the widgets from the element. Fields of all actions are loaded, not just those of the
// selected one, so switching the action in the dialog brings up the values kept for the other
// pages.
void TRufannahmeDlg::load(const designer::TRufannahmeDlg& d) {
    BezeichnerEdit->setText(Qs(d.BezeichnerEdit));
    AktionComboBox->setCurrentIndex(d.AktionComboBox);
    // The page comes from its own stored index rather than from the action. The two are brought
    // together when the user picks an action or presses OK; a stored -1 shows page 0.
    Notebook1->setCurrentIndex(std::max(0, d.Notebook1PageIndex));
    RufnummerEdit->setText(Qs(d.RufnummerEdit));
    MSNEdit->setText(Qs(d.MSNEdit));
    AblehngrundEdit->setText(Qs(d.AblehngrundEdit));
    ConnectedEdit->setText(Qs(d.ConnectedEdit));
    TypeComboBox->setCurrentIndex(d.TypeComboBox);
    InfoTypComboBox->setCurrentIndex(d.InfoTypComboBox);
    CFTypeComboBox->setCurrentIndex(d.CFTypeComboBox);
    // Word packs a number type into one integer, the form in which the dialog keeps it until store
    // unpacks it with FromWord.
    DestNumberType = d.NtDest.Word();
    OrigNumberType = d.NtOrig.Word();
    ConnectedNumberType = d.NtCalled.Word();
}

// Counterpart of load: a field added to one must be added to the other, or its value is lost when
// the element is edited. Values on hidden pages are written as well, so changing the action does
// not discard them.
void TRufannahmeDlg::store(designer::TRufannahmeDlg& d) const {
    d.BezeichnerEdit = Bytes(BezeichnerEdit->text());
    d.AktionComboBox = AktionComboBox->currentIndex();
    d.Notebook1PageIndex = Notebook1->currentIndex();
    d.RufnummerEdit = Bytes(RufnummerEdit->text());
    d.MSNEdit = Bytes(MSNEdit->text());
    d.AblehngrundEdit = Bytes(AblehngrundEdit->text());
    d.ConnectedEdit = Bytes(ConnectedEdit->text());
    d.TypeComboBox = TypeComboBox->currentIndex();
    d.InfoTypComboBox = InfoTypComboBox->currentIndex();
    d.CFTypeComboBox = CFTypeComboBox->currentIndex();
    d.NtDest = TNumTypeForm::FromWord(DestNumberType);
    d.NtOrig = TNumTypeForm::FromWord(OrigNumberType);
    // The connected number's type is kept under the name NtCalled in the element; load reads it
    // from the same place.
    d.NtCalled = TNumTypeForm::FromWord(ConnectedNumberType);
}

std::vector<tCheck> TRufannahmeDlg::Checks() const {
    using K = tCheckKind;
    // The last argument is the number of the message for that field, so it has to stay with its
    // field when the list is reordered. No entry depends on the action, which means that text left
    // on a hidden page is checked too.
    return {FieldCheck(TextOf(MSNEdit), K::StrExpr, 0), FieldCheck(TextOf(RufnummerEdit), K::StrExpr, 1),
            FieldCheck(TextOf(ConnectedEdit), K::StrExpr, 2)};
}

// ---- Supplementary services ------------------------------------------------------------------

namespace {

// Suggestions for the two service combo boxes. They are inserted as text, and it is the text, not
// the position, that the element stores, so reordering this list does not change existing
// elements.
QStringList Services() {
    return {QStringLiteral("QX_AllServices"),
            QStringLiteral("QX_Speech"),
            QStringLiteral("QX_UnrestrictedDigitalInformation"),
            QStringLiteral("QX_Audio3k1Hz"),
            QStringLiteral("QX_UnrestrictedDigitalInformationWithTonesAndAnnouncements"),
            QStringLiteral("QX_Telephony3k1Hz"),
            QStringLiteral("QX_Teletex"),
            QStringLiteral("QX_TelefaxGroup4Class1"),
            QStringLiteral("QX_VideotexSyntaxBased"),
            QStringLiteral("QX_Videotelephony"),
            QStringLiteral("QX_TelefaxGroup23"),
            QStringLiteral("QX_Telephony7kHz")};
}

}  // namespace

TParkenDlg::TParkenDlg(DialogContext& ctx)
    : TElementDlg(ctx, QStringLiteral("Dienstmerkmale"), kHelpId, TextListPath("parken.txt")) {
    QWidget* page = AddPage(QStringLiteral("Einstellung"));
    NameGroup(page, false);
    // Eleven entries face eleven StackPage calls in the same order. "Nachwahl senden", for
    // example, is entry 7 and must be the eighth page added.
    AktionComboBox = NewCombo(
        "AktionComboBox",
        {U8("Gespräch parken"), U8("Gespräch entparken"), QStringLiteral("Keypad-Daten senden"),
         QStringLiteral("User-User-Daten senden"), QStringLiteral("Message Waiting aktivieren"),
         QStringLiteral("Message Waiting deaktivieren"), QStringLiteral("Fangen (MCID)"), QStringLiteral("Nachwahl senden"),
         QStringLiteral("ECT (explizit) zu anderer Leitung"), QStringLiteral("Vermittlungsnummer setzen (EICON)"),
         QStringLiteral("Telefon-Display setzen (EICON)")});
    PageLayout(page)->addWidget(ActionGroup(AktionComboBox));
    Notebook1 = NewStack("Notebook1");
    // The number type buttons are made before the pages because the rows below take them by index.
    // Index 0 is the button named SpeedButton1, so names run one ahead of the array.
    for (int i = 0; i < 7; ++i)
        SpeedButtons[i] = NumTypeButton(("SpeedButton" + std::to_string(i + 1)).c_str());

    QFormLayout* park = StackPage(Notebook1, QStringLiteral("Parken"));
    ParkEdit = NewEdit("ParkEdit", QStringLiteral("Parkziffern (variabel)"));
    park->addRow(QStringLiteral("Parkziffern (variabel)"), ParkEdit);
    ParkAnsageLabel = NewLabel("ParkAnsageLabel");
    ParkButton = NewBrowseButton("ParkButton");
    park->addRow(RefGroup(QStringLiteral("Ansage vor dem Parken"), ParkAnsageLabel, ParkButton));

    QFormLayout* unpark = StackPage(Notebook1, QStringLiteral("Entparken"));
    EntparkEdit = NewEdit("EntparkEdit", QStringLiteral("Entparkziffern (variabel)"));
    unpark->addRow(QStringLiteral("Entparkziffern (variabel)"), EntparkEdit);
    EntparkAnsageLabel = NewLabel("EntparkAnsageLabel");
    EntparkButton = NewBrowseButton("EntparkButton");
    unpark->addRow(RefGroup(QStringLiteral("Ansage nach dem Entparken"), EntparkAnsageLabel, EntparkButton));

    QFormLayout* keypad = StackPage(Notebook1, QStringLiteral("Keypad"));
    KeypadEdit = NewEdit("KeypadEdit", QStringLiteral("Keypad-Daten senden (Stringausdruck)"));
    keypad->addRow(QStringLiteral("Keypad-Daten senden (Stringausdruck)"), KeypadEdit);

    QFormLayout* uu = StackPage(Notebook1, QStringLiteral("UserUser"));
    UserUserEdit = NewEdit("UserUserEdit", QStringLiteral("User-User-Daten (Stringausdruck)"));
    uu->addRow(QStringLiteral("User-User-Daten (Stringausdruck)"), UserUserEdit);

    QFormLayout* act = StackPage(Notebook1, QStringLiteral("MWAct"));
    MWActRecvEdit = NewEdit("MWActRecvEdit", QStringLiteral("Zielteilnehmer (Stringausdruck)"));
    // On this page the target uses index 1 and the own number index 0, while on the deactivation
    // page the target has 3 and the own number 4. The index, not the row order, decides which
    // number type a button edits.
    act->addRow(QStringLiteral("Zielteilnehmer (Stringausdruck)"), Pair(MWActRecvEdit, SpeedButtons[1]));
    MWActComboBox = NewCombo("MWActComboBox", Services(), true);
    // NewEdit receives its label as an argument, whereas the combo box gets it here as a property.
    // Its wording matches the row caption.
    MWActComboBox->setProperty("tavrixLabel", QStringLiteral("Dienst (Integerausdruck)"));
    act->addRow(QStringLiteral("Dienst (Integerausdruck)"), MWActComboBox);
    MWActCtrlEdit = NewEdit("MWActCtrlEdit", QStringLiteral("Eigene Rufnummer (Stringausdruck)"));
    act->addRow(QStringLiteral("Eigene Rufnummer (Stringausdruck)"), Pair(MWActCtrlEdit, SpeedButtons[0]));
    MWActProvEdit = NewEdit("MWActProvEdit", U8("Übermittelte Rufnummer (Stringausdruck)"));
    act->addRow(U8("Übermittelte Rufnummer (Stringausdruck)"), Pair(MWActProvEdit, SpeedButtons[2]));
    MWActMsgNumEdit = NewEdit("MWActMsgNumEdit", QStringLiteral("Anzahl von Nachrichten (Integerausdruck)"));
    act->addRow(QStringLiteral("Anzahl von Nachrichten (Integerausdruck)"), MWActMsgNumEdit);

    QFormLayout* deact = StackPage(Notebook1, QStringLiteral("MWDeact"));
    MWDeactRecvEdit = NewEdit("MWDeactRecvEdit", QStringLiteral("Zielteilnehmer (Stringausdruck)"));
    deact->addRow(QStringLiteral("Zielteilnehmer (Stringausdruck)"), Pair(MWDeactRecvEdit, SpeedButtons[3]));
    MWDeactComboBox = NewCombo("MWDeactComboBox", Services(), true);
    MWDeactComboBox->setProperty("tavrixLabel", QStringLiteral("Dienst (Integerausdruck)"));
    deact->addRow(QStringLiteral("Dienst (Integerausdruck)"), MWDeactComboBox);
    MWDeactCtrlEdit = NewEdit("MWDeactCtrlEdit", QStringLiteral("Eigene Rufnummer (Stringausdruck)"));
    deact->addRow(QStringLiteral("Eigene Rufnummer (Stringausdruck)"), Pair(MWDeactCtrlEdit, SpeedButtons[4]));

    // Empty page that holds position 6. Without it the pages after it would move down by one, and
    // "Nachwahl senden" would show the ECT field.
    StackPage(Notebook1, QStringLiteral("MCID"));
    QFormLayout* dial = StackPage(Notebook1, QStringLiteral("Nachwahl"));
    DialEdit = NewEdit("DialEdit", QStringLiteral("Nachwahl senden (Stringausdruck)"));
    dial->addRow(QStringLiteral("Nachwahl senden (Stringausdruck)"), Pair(DialEdit, SpeedButtons[5]));
    QFormLayout* ect = StackPage(Notebook1, QStringLiteral("ECT"));
    ECTLineEdit = NewEdit("ECTLineEdit", QStringLiteral("Andere Leitung (Integerausdruck)"));
    ect->addRow(QStringLiteral("Andere Leitung (Integerausdruck)"), ECTLineEdit);
    QFormLayout* transfer = StackPage(Notebook1, QStringLiteral("Vermittlungsnummer"));
    TransferEdit = NewEdit("TransferEdit", QStringLiteral("Vermittlungsnummer (Stringausdruck)"));
    transfer->addRow(QStringLiteral("Vermittlungsnummer (Stringausdruck)"), Pair(TransferEdit, SpeedButtons[6]));
    QFormLayout* display = StackPage(Notebook1, QStringLiteral("Display"));
    DisplayEdit = NewEdit("DisplayEdit", QStringLiteral("Display-Informationen (Stringausdruck)"));
    display->addRow(QStringLiteral("Display-Informationen (Stringausdruck)"), DisplayEdit);
    PageLayout(page)->addWidget(Notebook1);
    PageLayout(page)->addStretch();

    // The references are bound to their labels only now because the labels must exist first. From
    // here on load, store and the browse buttons go through park_ and unpark_ rather than through
    // the labels.
    park_ = tFixedRef(ParkAnsageLabel, FileBrowsers::Kind::Wave);
    unpark_ = tFixedRef(EntparkAnsageLabel, FileBrowsers::Kind::Wave);
    connect(AktionComboBox, &QComboBox::activated, this, &TParkenDlg::AktionComboBoxClick);
    connect(ParkButton, &QPushButton::clicked, this, &TParkenDlg::ParkButtonClick);
    connect(EntparkButton, &QPushButton::clicked, this, &TParkenDlg::EntparkButtonClick);
    // The index is captured by value, so each button keeps its own slot; NumberTypes is looked up
    // at the click and thus holds what load put there.
    for (int i = 0; i < 7; ++i)
        connect(SpeedButtons[i], &QPushButton::clicked, this, [this, i] { EditNumberType(ctx_, NumberTypes[i]); });
    // The default-name rule runs once more before OK checks the fields.
    disconnect(OKBtn, &QPushButton::clicked, this, nullptr);
    // As in the call acceptance dialog, this connection must follow the disconnect, which would
    // otherwise remove it again.
    connect(OKBtn, &QPushButton::clicked, this, [this] {
        AktionComboBoxClick();
        OKBtnClick();
    });
    resize(460, 420);
}

// Shows the page for the action, with page 0 when nothing is selected, and applies the
// default-name rule for this element type.
void TParkenDlg::AktionComboBoxClick() {
    Notebook1->setCurrentIndex(std::max(0, AktionComboBox->currentIndex()));
    TestName(AktionComboBox, kTypeText, AktionComboBox->currentIndex());
}

// Both browse handlers use the folder list taken over by load, so before load has run they pass an
// empty list.
void TParkenDlg::ParkButtonClick() { park_.Browse(ctx_, waveFolders_); }
void TParkenDlg::EntparkButtonClick() { unpark_.Browse(ctx_, waveFolders_); }

void TParkenDlg::load(const designer::TParkenDlg& d) {
    waveFolders_ = d.WaveFolders;
    BezeichnerEdit->setText(Qs(d.BezeichnerEdit));
    AktionComboBox->setCurrentIndex(d.AktionComboBox);
    Notebook1->setCurrentIndex(std::max(0, d.Notebook1PageIndex));
    ParkEdit->setText(Qs(d.ParkEdit));
    EntparkEdit->setText(Qs(d.EntparkEdit));
    park_.Set(d.ParkAnsage);
    unpark_.Set(d.EntparkAnsage);
    KeypadEdit->setText(Qs(d.KeypadEdit));
    UserUserEdit->setText(Qs(d.UserUserEdit));
    MWActRecvEdit->setText(Qs(d.MWActRecvEdit));
    MWActCtrlEdit->setText(Qs(d.MWActCtrlEdit));
    MWActProvEdit->setText(Qs(d.MWActProvEdit));
    // The service may be any integer expression, not just a listed name, so it is set as edit
    // text. Selecting by index could not show such a value.
    MWActComboBox->setEditText(Qs(d.MWActComboBox));
    MWDeactRecvEdit->setText(Qs(d.MWDeactRecvEdit));
    MWDeactCtrlEdit->setText(Qs(d.MWDeactCtrlEdit));
    MWDeactComboBox->setEditText(Qs(d.MWDeactComboBox));
    MWActMsgNumEdit->setText(Qs(d.MWActMsgNumEdit));
    DialEdit->setText(Qs(d.DialEdit));
    ECTLineEdit->setText(Qs(d.ECTLineEdit));
    TransferEdit->setText(Qs(d.TransferEdit));
    DisplayEdit->setText(Qs(d.DisplayEdit));
    // The order is that of SpeedButtons and must match the indices in store. Swapping two entries
    // in just one of the methods would exchange two number types on every edit.
    NumberTypes = {d.NtActControl.Word(), d.NtActTarget.Word(),   d.NtActProvided.Word(), d.NtDeactTarget.Word(),
                   d.NtDeactControl.Word(), d.NtDial.Word(), d.NtTransfer.Word()};
}

// Writes the fields of all pages, whichever action is selected. The two announcements come from
// their reference objects, since the labels only display them.
void TParkenDlg::store(designer::TParkenDlg& d) const {
    d.BezeichnerEdit = Bytes(BezeichnerEdit->text());
    d.AktionComboBox = AktionComboBox->currentIndex();
    d.Notebook1PageIndex = Notebook1->currentIndex();
    d.ParkEdit = Bytes(ParkEdit->text());
    d.EntparkEdit = Bytes(EntparkEdit->text());
    d.ParkAnsage = park_.Ref();
    d.EntparkAnsage = unpark_.Ref();
    d.KeypadEdit = Bytes(KeypadEdit->text());
    d.UserUserEdit = Bytes(UserUserEdit->text());
    d.MWActRecvEdit = Bytes(MWActRecvEdit->text());
    d.MWActCtrlEdit = Bytes(MWActCtrlEdit->text());
    d.MWActProvEdit = Bytes(MWActProvEdit->text());
    d.MWActComboBox = Bytes(MWActComboBox->currentText());
    d.MWDeactRecvEdit = Bytes(MWDeactRecvEdit->text());
    d.MWDeactCtrlEdit = Bytes(MWDeactCtrlEdit->text());
    d.MWDeactComboBox = Bytes(MWDeactComboBox->currentText());
    d.MWActMsgNumEdit = Bytes(MWActMsgNumEdit->text());
    d.DialEdit = Bytes(DialEdit->text());
    d.ECTLineEdit = Bytes(ECTLineEdit->text());
    d.TransferEdit = Bytes(TransferEdit->text());
    d.DisplayEdit = Bytes(DisplayEdit->text());
    d.NtActControl = TNumTypeForm::FromWord(NumberTypes[0]);
    d.NtActTarget = TNumTypeForm::FromWord(NumberTypes[1]);
    d.NtActProvided = TNumTypeForm::FromWord(NumberTypes[2]);
    d.NtDeactTarget = TNumTypeForm::FromWord(NumberTypes[3]);
    d.NtDeactControl = TNumTypeForm::FromWord(NumberTypes[4]);
    d.NtDial = TNumTypeForm::FromWord(NumberTypes[5]);
    d.NtTransfer = TNumTypeForm::FromWord(NumberTypes[6]);
}

std::vector<tCheck> TParkenDlg::Checks() const {
    using K = tCheckKind;
    // The list order and the message numbers differ on purpose of neither being derived from the
    // other: the provided number has message 7 but stands before the service with 6. Keep each
    // number with its field when moving lines.
    return {
        FieldCheck(TextOf(ParkEdit), K::StrExpr, 0),
        FieldCheck(TextOf(EntparkEdit), K::StrExpr, 1),
        FieldCheck(TextOf(KeypadEdit), K::StrExpr, 2, kGoesOn),
        FieldCheck(TextOf(UserUserEdit), K::StrExpr, 3, kGoesOn),
        FieldCheck(TextOf(MWActRecvEdit), K::StrExpr, 4),
        FieldCheck(TextOf(MWActCtrlEdit), K::StrExpr, 5),
        FieldCheck(TextOf(MWActProvEdit), K::StrExpr, 7),
        FieldCheck(ComboTextOf(MWActComboBox), K::IntExpr, 6),
        FieldCheck(TextOf(MWDeactRecvEdit), K::StrExpr, 8),
        FieldCheck(TextOf(MWDeactCtrlEdit), K::StrExpr, 9),
        FieldCheck(ComboTextOf(MWDeactComboBox), K::IntExpr, 10),
        FieldCheck(TextOf(MWActMsgNumEdit), K::IntExpr, 11),
        FieldCheck(TextOf(TransferEdit), K::StrExpr, 12),
        FieldCheck(TextOf(DisplayEdit), K::StrExpr, 13),
    };
}

}  // namespace tavrix::designer::dialogs
