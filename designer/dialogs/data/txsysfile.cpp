/*
 * Builds a dialog that edits one registry or ini-file step and moves its contents between widgets
 * and a plain data record. The action number, 0 to 12, ties the parts together: it is the position
 * in the constructor's title lists, the page on which the widgets are placed and the number that
 * MoreChecks() binds to a rule. The constructor has to create the widgets first, because Fields()
 * and Keys() hand out their pointers. load() and store() both walk these two tables, so a field
 * travels in both directions or in neither.
 */
#include "txsysfile.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>

namespace tavrix::designer::dialogs {

namespace {

// Caption and pattern alternate, split by a bar, and a semicolon joins two patterns for one
// caption. Both spellings of the ending are listed because file names can be case-sensitive.
const QString kIniFilter = QStringLiteral("Ini-Dateien|*.ini;*.INI|Alle Dateien|*");

// The record keeps a root key as its position in this list, not as text. Reordering MainKeyItems
// would therefore change the meaning of records that are already stored.
QStringList RootKeys() {
    QStringList keys;
    for (const char* k : designer::TSysFileDlg::MainKeyItems) keys << QString::fromLatin1(k);
    return keys;
}

}  // namespace

// The long and the short titles are parallel lists of 13 entries. A new action needs an entry at
// the same position in both, a page with that number and its rules in MoreChecks(); inserting one
// in the middle shifts the numbers of those behind it.
TSysFileDlg::TSysFileDlg(DialogContext& ctx)
    : TActionDlg(ctx, QStringLiteral("System-Dateien"), kHelpId, TextListPath("sysfile.txt"), 103,
                 {QStringLiteral("Registry-Wert lesen"), QStringLiteral("Registry-Wert schreiben"),
                  QStringLiteral("Registry-Wert löschen"), QStringLiteral("Registry-Werte enumerieren"),
                  QStringLiteral("Registry-Key erzeugen"), QStringLiteral("Registry-Key löschen"),
                  QStringLiteral("Registry-Keys enumerieren"), QStringLiteral("Ini-Wert lesen"),
                  QStringLiteral("Ini-Wert schreiben"), QStringLiteral("Ini-Wert löschen"),
                  QStringLiteral("Ini-Werte enumerieren"), QStringLiteral("Ini-Sektion löschen"),
                  QStringLiteral("Ini-Sektionen enumerieren")},
                 {QStringLiteral("Reg-Value lesen"), QStringLiteral("Reg-Value schreiben"),
                  QStringLiteral("Reg-Value löschen"), QStringLiteral("Reg-Value enum"), QStringLiteral("Reg-Key create"),
                  QStringLiteral("Reg-Key delete"), QStringLiteral("Reg-Key enum"), QStringLiteral("Ini-Value lesen"),
                  QStringLiteral("Ini-Value schreiben"), QStringLiteral("Ini-Value delete"),
                  QStringLiteral("Ini-Value enum"), QStringLiteral("Ini-Section delete"),
                  QStringLiteral("Ini-Section enum")},
                 true) {
    const QString root = QStringLiteral("Haupt-Schlüssel:");
    const QString subKey = QStringLiteral("Unter-Schlüssel-Name (String, variabel):");
    const QString regName = QStringLiteral("Wert-Name (String, variabel):");
    // Adds the pair that the registry pages share, the root key combo and then the sub key edit.
    // The edit is returned, while the combo comes back through the reference parameter, so one
    // call fills two members.
    auto key = [&](int page, const char* combo, const char* edit, QComboBox*& c) {
        c = AddCombo(page, combo, root, RootKeys());
        return AddEdit(page, edit, subKey);
    };
    // Pages 0 to 6 hold the registry actions and pages 7 to 12 the ini actions. The page numbers
    // here must agree with the action numbers in MoreChecks(), otherwise a rule would test a field
    // on a page the user did not choose.
    RVRKeyEdit = key(0, "RVRComboBox", "RVRKeyEdit", RVRComboBox);
    RVRNameEdit = AddEdit(0, "RVRNameEdit", regName);
    RVRVarEdit = AddEdit(0, "RVRVarEdit", QStringLiteral("Wert-Variable:"));
    RVWKeyEdit = key(1, "RVWComboBox", "RVWKeyEdit", RVWComboBox);
    RVWNameEdit = AddEdit(1, "RVWNameEdit", regName);
    RVWValueEdit = AddEdit(1, "RVWValueEdit", QStringLiteral("Wert (variabel)"));
    RVDKeyEdit = key(2, "RVDComboBox", "RVDKeyEdit", RVDComboBox);
    RVDNameEdit = AddEdit(2, "RVDNameEdit", regName);
    RVEKeyEdit = key(3, "RVEComboBox", "RVEKeyEdit", RVEComboBox);
    RVEVarEdit = AddEdit(3, "RVEVarEdit", QStringLiteral("Werte-Namen-Variable:"));
    RKCKeyEdit = key(4, "RKCComboBox", "RKCKeyEdit", RKCComboBox);
    RKDKeyEdit = key(5, "RKDComboBox", "RKDKeyEdit", RKDComboBox);
    RKEKeyEdit = key(6, "RKEComboBox", "RKEKeyEdit", RKEComboBox);
    RKEVarEdit = AddEdit(6, "RKEVarEdit", QStringLiteral("Schlüssel-Namen-Variable:"));

    const QString file = QStringLiteral("Ini-Dateiname (String, variabel)");
    const QString section = QStringLiteral("Sektions-Name (String, variabel)");
    const QString iniName = QStringLiteral("Wert-Name (String, variabel)");
    // Only the widget names differ between the ini pages, so label, chooser kind and filter are
    // fixed here.
    auto ini = [&](int page, const char* edit, const char* button) {
        return AddFileEdit(page, edit, file, button, gui::ChooserKind::OpenFile, kIniFilter);
    };
    IVRFileEdit = ini(7, "IVRFileEdit", "loadfilebutton");
    IVRSectionEdit = AddEdit(7, "IVRSectionEdit", section);
    IVRNameEdit = AddEdit(7, "IVRNameEdit", iniName);
    IVRVarEdit = AddEdit(7, "IVRVarEdit", QStringLiteral("Wert-Variable"));
    IVWFileEdit = ini(8, "IVWFileEdit", "SpeedButton2");
    IVWSectionEdit = AddEdit(8, "IVWSectionEdit", section);
    IVWNameEdit = AddEdit(8, "IVWNameEdit", iniName);
    IVWValueEdit = AddEdit(8, "IVWValueEdit", QStringLiteral("Wert (variabel)"));
    IVDFileEdit = ini(9, "IVDFileEdit", "SpeedButton3");
    IVDSectionEdit = AddEdit(9, "IVDSectionEdit", section);
    IVDNameEdit = AddEdit(9, "IVDNameEdit", iniName);
    IVEFileEdit = ini(10, "IVEFileEdit", "SpeedButton5");
    IVESectionEdit = AddEdit(10, "IVESectionEdit", section);
    IVEVarEdit = AddEdit(10, "IVEVarEdit", QStringLiteral("Werte-Namen-Variable"));
    ISDFileEdit = ini(11, "ISDFileEdit", "SpeedButton4");
    ISDSectionEdit = AddEdit(11, "ISDSectionEdit", section);
    ISEFileEdit = ini(12, "ISEFileEdit", "ISESpeedButton");
    ISEVarEdit = AddEdit(12, "ISEVarEdit", QStringLiteral("Sektions-Namen-Variable"));
    resize(500, 380);
}

// Pairs an edit with the record member of the same name. A new edit must be added here as well, or
// load() leaves it untouched and store() drops what was typed.
std::vector<std::pair<QLineEdit*, std::string designer::TSysFileDlg::*>> TSysFileDlg::Fields() const {
    using D = designer::TSysFileDlg;
    // Inside this class the plain name TSysFileDlg means the dialog, so the alias D is needed to
    // reach the record's members.
    return {{RVRKeyEdit, &D::RVRKeyEdit},       {RVRNameEdit, &D::RVRNameEdit},     {RVRVarEdit, &D::RVRVarEdit},
            {RVWKeyEdit, &D::RVWKeyEdit},       {RVWNameEdit, &D::RVWNameEdit},     {RVWValueEdit, &D::RVWValueEdit},
            {RVDKeyEdit, &D::RVDKeyEdit},       {RVDNameEdit, &D::RVDNameEdit},     {RVEKeyEdit, &D::RVEKeyEdit},
            {RVEVarEdit, &D::RVEVarEdit},       {RKCKeyEdit, &D::RKCKeyEdit},       {RKDKeyEdit, &D::RKDKeyEdit},
            {RKEKeyEdit, &D::RKEKeyEdit},       {RKEVarEdit, &D::RKEVarEdit},       {IVRFileEdit, &D::IVRFileEdit},
            {IVRSectionEdit, &D::IVRSectionEdit}, {IVRNameEdit, &D::IVRNameEdit},   {IVRVarEdit, &D::IVRVarEdit},
            {IVWFileEdit, &D::IVWFileEdit},     {IVWSectionEdit, &D::IVWSectionEdit}, {IVWNameEdit, &D::IVWNameEdit},
            {IVWValueEdit, &D::IVWValueEdit},   {IVDFileEdit, &D::IVDFileEdit},     {IVDSectionEdit, &D::IVDSectionEdit},
            {IVDNameEdit, &D::IVDNameEdit},     {IVEFileEdit, &D::IVEFileEdit},     {IVESectionEdit, &D::IVESectionEdit},
            {IVEVarEdit, &D::IVEVarEdit},       {ISDFileEdit, &D::ISDFileEdit},     {ISDSectionEdit, &D::ISDSectionEdit},
            {ISEFileEdit, &D::ISEFileEdit},     {ISEVarEdit, &D::ISEVarEdit}};
}

// The same kind of table for the root key combos, kept apart because their members are int
// positions instead of strings.
std::vector<std::pair<QComboBox*, int designer::TSysFileDlg::*>> TSysFileDlg::Keys() const {
    using D = designer::TSysFileDlg;
    return {{RVRComboBox, &D::RVRComboBox}, {RVWComboBox, &D::RVWComboBox}, {RVDComboBox, &D::RVDComboBox},
            {RVEComboBox, &D::RVEComboBox}, {RKCComboBox, &D::RKCComboBox}, {RKDComboBox, &D::RKDComboBox},
            {RKEComboBox, &D::RKEComboBox}};
}

// Fills the fields of the other actions too, not just those of the chosen one, so switching the
// action shows what was stored there.
void TSysFileDlg::load(const designer::TSysFileDlg& d) {
    BezeichnerEdit->setText(Qs(d.BezeichnerEdit));
    OnDiscCheckBox->setChecked(d.OnDiscCheckBox);
    SetAction(d.AktionComboBox);
    for (const auto& [edit, member] : Fields()) edit->setText(Qs(d.*member));
    // A position outside the list leaves the combo without a selection; store() then writes 0.
    for (const auto& [combo, member] : Keys()) combo->setCurrentIndex(d.*member);
}

// Does not validate. Text from pages that are not in use is written as well, so it survives a
// round trip.
void TSysFileDlg::store(designer::TSysFileDlg& d) const {
    d.BezeichnerEdit = Bytes(BezeichnerEdit->text());
    d.OnDiscCheckBox = OnDiscCheckBox->isChecked();
    // Both members receive the same number, as page and action are one thing here; load() reads
    // back AktionComboBox alone.
    d.AktionComboBox = d.Notebook1PageIndex = Action();
    for (const auto& [edit, member] : Fields()) d.*member = Bytes(edit->text());
    // A combo without a selection reports -1, which is no valid position in the root key list, so
    // it becomes 0, the first key. A selection of 2 is stored as 2.
    for (const auto& [combo, member] : Keys()) d.*member = combo->currentIndex() < 0 ? 0 : combo->currentIndex();
}

// Builds one rule per edit and binds it to its action with ForAction(). The two numbers in a row
// are message and action: str(IVDSectionEdit, 7, 9) gives message 7 for action 9. Messages are
// shared between pages, for example 1 for a missing name in both registry and ini actions. The
// root key combos have no rule.
void TSysFileDlg::MoreChecks(tValidation& v) const {
    auto str = [this](const QLineEdit* e, int message, int action) {
        return Rule(TextOf(e), IsStrExpression, message, ForAction(action));
    };
    // Takes the test as a parameter, for fields where a string expression is not the only valid
    // content.
    auto var = [this](const QLineEdit* e, int message, int action, std::function<bool(const std::string&)> pred) {
        return Rule(TextOf(e), std::move(pred), message, ForAction(action));
    };
    // Reading a registry value may target an int, string or list variable, whereas reading an ini
    // value accepts only int or string.
    const auto anyVar = [](const std::string& t) { return IsIntVar(t) || IsStrVar(t) || IsListVar(t); };
    const auto intOrStrVar = [](const std::string& t) { return IsIntVar(t) || IsStrVar(t); };
    // The same split applies to writing: a registry value may come from a list variable, an ini
    // value may not. The enumerating actions insist on a list variable, since they can yield
    // several names.
    const auto anyValue = [](const std::string& t) {
        return IsStrExpression(t) || IsIntExpression(t) || IsListVar(t);
    };
    const auto value = [](const std::string& t) { return IsStrExpression(t) || IsIntExpression(t); };
    Run(v,
        {str(RVRKeyEdit, 0, 0), str(RVRNameEdit, 1, 0), var(RVRVarEdit, 2, 0, anyVar),
         str(RVWKeyEdit, 0, 1), str(RVWNameEdit, 1, 1), var(RVWValueEdit, 3, 1, anyValue),
         str(RVDKeyEdit, 0, 2), str(RVDNameEdit, 1, 2),
         str(RVEKeyEdit, 0, 3), var(RVEVarEdit, 4, 3, IsListVar),
         str(RKCKeyEdit, 0, 4), str(RKDKeyEdit, 0, 5),
         str(RKEKeyEdit, 0, 6), var(RKEVarEdit, 5, 6, IsListVar),
         str(IVRFileEdit, 6, 7), str(IVRSectionEdit, 7, 7), str(IVRNameEdit, 1, 7), var(IVRVarEdit, 2, 7, intOrStrVar),
         str(IVWFileEdit, 6, 8), str(IVWSectionEdit, 7, 8), str(IVWNameEdit, 1, 8), var(IVWValueEdit, 3, 8, value),
         str(IVDFileEdit, 6, 9), str(IVDSectionEdit, 7, 9), str(IVDNameEdit, 1, 9),
         str(IVEFileEdit, 6, 10), str(IVESectionEdit, 7, 10), var(IVEVarEdit, 4, 10, IsListVar),
         str(ISDFileEdit, 6, 11), str(ISDSectionEdit, 7, 11),
         str(ISEFileEdit, 6, 12), var(ISEVarEdit, 8, 12, IsListVar)},
        tCheckForm::AllFields);
}

}  // namespace tavrix::designer::dialogs
