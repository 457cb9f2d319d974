/*
 * Builds the Net4Home dialog, with an address row common to the commands and a page of values for
 * each command that needs them. Beyond copying values, it keeps dependent widgets in step: the
 * light options exclude one another, and the blink and address edits are enabled only while their
 * check boxes are ticked. That work sits in the click handlers, which the constructor and load
 * also call directly, because setting a box from code does not emit clicked. MoreChecks runs in
 * stages, and a failure in some stages ends the checking early.
 */
#include "txn4h.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QVBoxLayout>

#include "ServiceRanges.h"

namespace tavrix::designer::dialogs {

// Both lists have eleven entries in the same order, and an entry's position is the page and
// command number used further down: 7 is the text command, 8 and 9 are the two requests and 10 is
// the free command. Commands 2, 3 and 4 add no fields, as they need only the address.
TN4HDlg::TN4HDlg(DialogContext& ctx)
    : TActionDlg(ctx, QStringLiteral("Net4Home"), kHelpId, TextListPath("n4h.txt"), 66,
                 {QStringLiteral("SET (byte)"), QStringLiteral("SET (word)"), QStringLiteral("INC"), QStringLiteral("DEC"),
                  QStringLiteral("TOGGLE"), QStringLiteral("SET_N (byte)"), QStringLiteral("SET_N (word)"),
                  QStringLiteral("SET_N (text)"), QStringLiteral("GET_REQ"), QStringLiteral("VAL_REQ"),
                  QStringLiteral("Freies Kommando")},
                 {QStringLiteral("SET_OUT_BYTE"), QStringLiteral("SET_OUT_WORD"), QStringLiteral("SET_OUT_INC"),
                  QStringLiteral("SET_OUT_DEC"), QStringLiteral("SET_OUT_TOGGLE"), QStringLiteral("SET_OUT_N_BYTE"),
                  QStringLiteral("SET_OUT_N_WORD"), QStringLiteral("SET_OUT_N_TEXT"), QStringLiteral("GET_OUT_REQ"),
                  QStringLiteral("SENSOR_ANALOG_VAL_REQ"), QStringLiteral("Low Level N4H")},
                 true, QStringLiteral("N4H-Kommando")) {
    // Only choosing a command renames; OK keeps the name as it stands.
    testNameOnOk_ = false;
    AddressTypeComboBox = NewCombo("AddressTypeComboBox", {QStringLiteral("Zieladresse für Objekt:"),
                                                           QStringLiteral("Zieladresse für Gruppe:")});
    AddressEdit = NewEdit("AddressEdit", QStringLiteral("Zieladresse"));
    auto* address = new QHBoxLayout;
    address->addWidget(AddressTypeComboBox);
    address->addWidget(AddressEdit, 1);
    // The row goes in as the second item of the layout around the command combo box, outside the
    // pages, so it stays in place whichever command is chosen. The cast is not checked at run
    // time, so that parent must have a QVBoxLayout. Inserting the row also hands its ownership to
    // that layout.
    static_cast<QVBoxLayout*>(AktionComboBox->parentWidget()->layout())->insertLayout(1, address);

    // Each label serves two pages, byte on 0 and 5, word on 1 and 6. The label only tells the user
    // the range; MoreChecks applies it.
    const QString byte = QStringLiteral("Wert (0-255, variabel)");
    const QString word = QStringLiteral("Wert (0-65535, variabel)");
    Byte1Edit = AddEdit(0, "Byte1Edit", byte);
    Word1Edit = AddEdit(1, "Word1Edit", word);
    Byte2Edit = AddEdit(5, "Byte2Edit", byte);
    Word2Edit = AddEdit(6, "Word2Edit", word);
    TextEdit = AddEdit(7, "TextEdit", QStringLiteral("Text (variabel)"));
    ClearCheckBox = AddCheck(7, "ClearCheckBox", QStringLiteral("Vor der Ausgabe löschen"));
    BlinkCheckBox = AddCheck(7, "BlinkCheckBox", QStringLiteral("Licht blinkend"));
    LightShortCheckBox = AddCheck(7, "LightShortCheckBox", QStringLiteral("Licht an kurz"));
    LightLongCheckBox = AddCheck(7, "LightLongCheckBox", QStringLiteral("Licht an lang"));
    BuzzerCheckBox = AddCheck(7, "BuzzerCheckBox", QStringLiteral("Summer an"));
    CRLFCheckBox = AddCheck(7, "CRLFCheckBox", QStringLiteral("Vor der Ausgabe neue Zeile "));
    // The value counts steps of 5 ms, so 100 stands for 500 ms.
    BlinkEdit = AddEdit(7, "BlinkEdit", QStringLiteral("Blinkfrequenz (in 5ms, 0-255, variabel)"));
    Result1Edit = AddEdit(8, "Result1Edit", QStringLiteral("Ergebnis-Variable"));
    Type1Edit = AddEdit(8, "Type1Edit", QStringLiteral("Typ-Variable"));
    Result2Edit = AddEdit(9, "Result2Edit", QStringLiteral("Ergebnis-Variable"));
    Type2Edit = AddEdit(9, "Type2Edit", QStringLiteral("Typ-Variable"));
    FormulaEdit = AddEdit(9, "FormulaEdit", QStringLiteral("Formel-Variable"));
    FreeCmdEdit = AddEdit(10, "FreeCmdEdit", QStringLiteral("Kommandodaten (variabel)"));
    ResultVarEdit = AddEdit(10, "ResultVarEdit", QStringLiteral("Ergebnis-Variable"));
    AddressCheckBox = AddCheck(10, "AddressCheckBox", QStringLiteral("Adressen selber setzen"));
    ObjectEdit = AddEdit(10, "ObjectEdit", QStringLiteral("Objekt-Adresse (variabel)"));
    ModuleEdit = AddEdit(10, "ModuleEdit", QStringLiteral("Modul-Adresse (variabel)"));

    // clicked comes from the user, not from setChecked. The handlers can therefore untick each
    // other's boxes without calling one another in a circle.
    connect(LightShortCheckBox, &QCheckBox::clicked, this, &TN4HDlg::LightShortCheckBoxClick);
    connect(LightLongCheckBox, &QCheckBox::clicked, this, &TN4HDlg::LightLongCheckBoxClick);
    connect(BlinkCheckBox, &QCheckBox::clicked, this, &TN4HDlg::BlinkCheckBoxClick);
    connect(AddressCheckBox, &QCheckBox::clicked, this, &TN4HDlg::AddressCheckBoxClick);
    // No click has happened yet, so both handlers run once to bring the edits and labels in line
    // with the boxes' initial state.
    BlinkCheckBoxClick();
    AddressCheckBoxClick();
    resize(500, 520);
}

// The three light options exclude one another; unticking one ticks nothing.
void TN4HDlg::LightShortCheckBoxClick() {
    if (!LightShortCheckBox->isChecked()) return;
    LightLongCheckBox->setChecked(false);
    BlinkCheckBox->setChecked(false);
    // Needed because setChecked did not trigger it: it disables the blink edit. The blink box must
    // be unticked first, or this call would see it ticked and clear the light option just chosen.
    BlinkCheckBoxClick();
}

void TN4HDlg::LightLongCheckBoxClick() {
    if (!LightLongCheckBox->isChecked()) return;
    LightShortCheckBox->setChecked(false);
    BlinkCheckBox->setChecked(false);
    // Same order as for the short light: untick blinking first, then let its handler disable the
    // edit.
    BlinkCheckBoxClick();
}

void TN4HDlg::BlinkCheckBoxClick() {
    // Runs on unticking too, unlike the other two light handlers, because the edit must then be
    // disabled.
    const bool blink = BlinkCheckBox->isChecked();
    if (blink) {
        LightShortCheckBox->setChecked(false);
        LightLongCheckBox->setChecked(false);
    }
    BlinkEdit->setEnabled(blink);
    // The label is looked up in the form of page 7, where BlinkEdit was added; moving the edit to
    // another page means changing this number as well. A field without a label is skipped.
    if (QWidget* label = PageForm(7)->labelForField(BlinkEdit)) label->setEnabled(blink);
}

// Disabling leaves the text in both edits, so addresses typed earlier return when the box is
// ticked again, and store saves them either way.
void TN4HDlg::AddressCheckBoxClick() {
    const bool on = AddressCheckBox->isChecked();
    for (QLineEdit* e : {ObjectEdit, ModuleEdit}) {
        e->setEnabled(on);
        if (QWidget* label = PageForm(10)->labelForField(e)) label->setEnabled(on);
    }
}

// Holds the text fields only; the address type and the check boxes are copied one by one in load
// and store.
std::vector<std::pair<QLineEdit*, std::string designer::TN4HDlg::*>> TN4HDlg::Fields() const {
    using D = designer::TN4HDlg;
    return {{AddressEdit, &D::AddressEdit}, {Byte1Edit, &D::Byte1Edit},     {Word1Edit, &D::Word1Edit},
            {Byte2Edit, &D::Byte2Edit},     {Word2Edit, &D::Word2Edit},     {TextEdit, &D::TextEdit},
            {BlinkEdit, &D::BlinkEdit},     {Result1Edit, &D::Result1Edit}, {Type1Edit, &D::Type1Edit},
            {Result2Edit, &D::Result2Edit}, {Type2Edit, &D::Type2Edit},     {FormulaEdit, &D::FormulaEdit},
            {FreeCmdEdit, &D::FreeCmdEdit}, {ResultVarEdit, &D::ResultVarEdit}, {ObjectEdit, &D::ObjectEdit},
            {ModuleEdit, &D::ModuleEdit}};
}

void TN4HDlg::load(const designer::TN4HDlg& d) {
    BezeichnerEdit->setText(Qs(d.BezeichnerEdit));
    OnDiscCheckBox->setChecked(d.OnDiscCheckBox);
    SetAction(d.AktionComboBox);
    AddressTypeComboBox->setCurrentIndex(d.AddressTypeComboBox);
    for (const auto& [edit, member] : Fields()) edit->setText(Qs(d.*member));
    ClearCheckBox->setChecked(d.ClearCheckBox);
    // Filled in this order with the exclusion applied, so the last light option set wins.
    BlinkCheckBox->setChecked(d.BlinkCheckBox);
    BlinkCheckBoxClick();
    // With all three options stored as true, this step clears blinking and the next one clears the
    // short light, leaving only the long light ticked and the blink edit disabled.
    LightShortCheckBox->setChecked(d.LightShortCheckBox);
    LightShortCheckBoxClick();
    LightLongCheckBox->setChecked(d.LightLongCheckBox);
    LightLongCheckBoxClick();
    BuzzerCheckBox->setChecked(d.BuzzerCheckBox);
    CRLFCheckBox->setChecked(d.CRLFCheckBox);
    AddressCheckBox->setChecked(d.AddressCheckBox);
    // Setting the box alone would leave the address edits in their former state, so the handler is
    // called here.
    AddressCheckBoxClick();
}

void TN4HDlg::store(designer::TN4HDlg& d) const {
    d.BezeichnerEdit = Bytes(BezeichnerEdit->text());
    d.OnDiscCheckBox = OnDiscCheckBox->isChecked();
    d.AktionComboBox = d.Notebook1PageIndex = Action();
    // A combo box without a selection reports -1, which is stored as 0, the object address.
    d.AddressTypeComboBox = std::max(0, AddressTypeComboBox->currentIndex());
    for (const auto& [edit, member] : Fields()) d.*member = Bytes(edit->text());
    d.ClearCheckBox = ClearCheckBox->isChecked();
    d.BlinkCheckBox = BlinkCheckBox->isChecked();
    d.LightShortCheckBox = LightShortCheckBox->isChecked();
    d.LightLongCheckBox = LightLongCheckBox->isChecked();
    d.BuzzerCheckBox = BuzzerCheckBox->isChecked();
    d.CRLFCheckBox = CRLFCheckBox->isChecked();
    d.AddressCheckBox = AddressCheckBox->isChecked();
    // Both flags are derived from values written just above, so they must come after them. load
    // does not read them, since the handlers work out the enabled state from the boxes.
    d.BlinkEditEnabled = d.BlinkCheckBox;
    d.AddressEditsEnabled = d.AddressCheckBox;
}

void TN4HDlg::MoreChecks(tValidation& v) const {
    // The outcome of this stage is not used, so a bad value here does not keep the later stages
    // from running.
    Run(v,
        {RangeCheck(TextOf(Byte1Edit), ranges::BusByte1, 0), RangeCheck(TextOf(Word1Edit), ranges::BusWord1, 1),
         RangeCheck(TextOf(Byte2Edit), ranges::BusByte2, 2), RangeCheck(TextOf(Word2Edit), ranges::BusWord2, 3),
         StrExpr(TextEdit, 4), RangeCheck(TextOf(BlinkEdit), ranges::BusBlink, 5)},
        tCheckForm::AllFields);
    // A request's result may go to a string, list or integer variable, while the type and formula
    // fields accept an integer variable only.
    const auto result = [](const std::string& t) { return IsStrVar(t) || IsListVar(t) || IsIntVar(t); };
    const auto nonEmpty = [this](const QLineEdit* e, std::function<bool(const std::string&)> pred, int message,
                                 int command) {
        // An empty field passes, so these variables are optional, and a filled one counts only for
        // its own command. Text left in Result1Edit, for example, matters for command 8 but not
        // for command 9.
        return Rule(TextOf(e), std::move(pred), message, ForAction(command), kOnlyWhenNotEmpty);
    };
    const bool requests = Run(v,
                              {nonEmpty(Result1Edit, result, 6, 8), nonEmpty(Type1Edit, IsIntVar, 7, 8),
                               nonEmpty(Result2Edit, result, 8, 9), nonEmpty(Type2Edit, IsIntVar, 9, 9),
                               nonEmpty(FormulaEdit, IsIntVar, 10, 9)},
                              tCheckForm::FirstFailure);
    // A failed request field ends the checking, so messages 11 to 14 cannot be added after it.
    if (!requests) return;
    // The result is ignored, so the result variable is checked even when the command data is
    // wrong.
    Run(v, {StrExpr(FreeCmdEdit, 11)}, tCheckForm::AllFields);
    // A wrong result variable is reported alone; the addresses are then not looked at.
    if (!Run(v, {Rule(TextOf(ResultVarEdit), IsStrOrListVar, 12, {}, kOnlyWhenNotEmpty)}, tCheckForm::AllFields))
        return;
    // The same box that enables the two edits decides whether they are checked, so text left in
    // disabled edits cannot hold the user up.
    if (AddressCheckBox->isChecked()) Run(v, {IntExpr(ObjectEdit, 13), IntExpr(ModuleEdit, 14)}, tCheckForm::AllFields);
}

}  // namespace tavrix::designer::dialogs
