/*
 * Edits the settings of thirteen file operations, one page per operation, and checks them. The
 * constructor places each widget on the page whose index equals its action number. Fields pairs
 * the text edits with the record's members, and load and store both walk that table, handling
 * check boxes and combo boxes separately. MoreChecks tests expressions whichever action is chosen
 * but result variables only for the action that uses them, with SplitPathChecks covering the
 * path-splitting page. Two click handlers keep dependent check boxes enabled or disabled, and load
 * has to call them itself.
 */
#include "txdatei.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>

namespace tavrix::designer::dialogs {

namespace {

const QString kAllFilesFilter = QStringLiteral("Alle Dateien|*");

// Positions count from 0 and are used as plain numbers elsewhere: the checks refer to 3
// (existence), 6 (split path), 7 (read directory), 8 and 9 (load and save a variable) and 11 (disk
// space). Records store the same numbers, so a new action belongs at the end unless all of these
// are adapted.
QStringList FileActions() {
    return {QStringLiteral("Datei kopieren"),
            QStringLiteral("Datei löschen"),
            QStringLiteral("Datei umbenennen"),
            QStringLiteral("Dateiexistenz überprüfen"),
            QStringLiteral("Verzeichnis erzeugen"),
            QStringLiteral("Verzeichnis löschen"),
            QStringLiteral("Dateipfad zerlegen"),
            QStringLiteral("Verzeichnis lesen"),
            QStringLiteral("Datei in String(listen)-Variable einlesen"),
            QStringLiteral("String(listen)-Variable in Datei speichern"),
            QStringLiteral("Ausdrücke in Textdatei ersetzen"),
            QStringLiteral("Verfügbaren Plattenplatz ermitteln"),
            QStringLiteral("Variablen-Definition laden")};
}

// Needs one title per entry of FileActions in the same order. Index 8, "Datei in Stringliste
// laden", goes with the action that reads a file into a variable.
QStringList FilePages() {
    return {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"), QStringLiteral("5"),
            QStringLiteral("6"), QStringLiteral("7"), QStringLiteral("8"), QStringLiteral("Datei in Stringliste laden"),
            QStringLiteral("Stringliste in Datei speichern"), QStringLiteral("Textdatei parsen"),
            QStringLiteral("Plattenplatz ermitteln"), QStringLiteral("Variablendefinition laden")};
}

}  // namespace

TDateiDlg::TDateiDlg(DialogContext& ctx)
    : TActionDlg(ctx, QStringLiteral("Dateioperationen"), kHelpId, TextListPath("datei.txt"), 62, FileActions(),
                 FilePages(), true) {
    using K = gui::ChooserKind;
    // Shortens the file rows by supplying the common filter. The button name is passed separately
    // because it does not follow from the edit's name or the page: page 0 has "SpeedButton6" and
    // page 1 has "SpeedButton5".
    auto file = [this](int page, const char* name, const QString& label, const char* button, K kind) {
        return AddFileEdit(page, name, label, button, kind, kAllFilesFilter);
    };
    const QString source = QStringLiteral("Quelldatei (variabel)");
    const QString target = QStringLiteral("Zieldatei (variabel)");
    const QString folder = QStringLiteral("Verzeichnis (variabel)");
    const QString trash = QStringLiteral("Nur in den Papierkorb verschieben");
    cpysrcedit = file(0, "cpysrcedit", source, "SpeedButton6", K::OpenFile);
    cpytaredit = file(0, "cpytaredit", target, "SpeedButton9", K::SaveFile);
    deledit = file(1, "deledit", QStringLiteral("Datei (variabel)"), "SpeedButton5", K::OpenFile);
    UndofileCheckBox = AddCheck(1, "UndofileCheckBox", trash);
    rensrcedit = file(2, "rensrcedit", source, "SpeedButton1", K::OpenFile);
    rentaredit = file(2, "rentaredit", target, "SpeedButton10", K::SaveFile);
    existfileedit = file(3, "existfileedit", QStringLiteral("Datei (variabel)"), "SpeedButton2", K::OpenFile);
    existvaredit = AddEdit(3, "existvaredit", QStringLiteral("Variable für Größe der Datei"));
    existdatevarEdit = AddEdit(3, "existdatevarEdit", QStringLiteral("Variable für Änderungs-Datum der Datei"));
    creatediredit = AddEdit(4, "creatediredit", folder);
    removediredit = AddEdit(5, "removediredit", folder);
    UndoDirCheckBox = AddCheck(5, "UndoDirCheckBox", trash);
    SubDirCheckBox = AddCheck(5, "SubDirCheckBox", QStringLiteral("Auch nicht-leeres Verzeichnis löschen"));
    extractedit = AddEdit(6, "extractedit", QStringLiteral("Zu zerlegender Pfad (variabel)"));
    exdriveedit = AddEdit(6, "exdriveedit", QStringLiteral("Variable für Laufwerk"));
    expathedit = AddEdit(6, "expathedit", QStringLiteral("Variable für Pfad"));
    exfileedit = AddEdit(6, "exfileedit", QStringLiteral("Variable für Dateinamen"));
    exextedit = AddEdit(6, "exextedit", QStringLiteral("Variable für Dateierweiterung"));
    DirMaskEdit = AddEdit(7, "DirMaskEdit", QStringLiteral("Dateimaske (variabel)"));
    DirResultVarEdit = AddEdit(7, "DirResultVarEdit", QStringLiteral("Stringlisten-Variable für Dateien"));
    // Names, captions and BitCheckBox share one index, which is one less than the number in the
    // name: BitCheckBox[1] is "Bit2CheckBox", "Versteckte Dateien". The record's array uses the
    // same index, so reordering the captions alone would attach saved settings to the wrong
    // attribute.
    const char* bits[] = {"Bit1CheckBox", "Bit2CheckBox", "Bit3CheckBox", "Bit4CheckBox", "Bit5CheckBox", "Bit6CheckBox"};
    const QString bitCaptions[] = {QStringLiteral("Schreibgeschützte Dateien"), QStringLiteral("Versteckte Dateien"),
                                   QStringLiteral("Systemdateien"),             QStringLiteral("Laufwerks-ID-Dateien"),
                                   QStringLiteral("Verzeichnisse"),             QStringLiteral("Archivierte Dateien")};
    for (size_t i = 0; i < BitCheckBox.size(); ++i) BitCheckBox[i] = AddCheck(7, bits[i], bitCaptions[i]);
    // The record stores the position in this list, for example 0 for unsorted and 3 for ascending
    // by date, so the order must stay fixed.
    OrderComboBox = AddCombo(7, "OrderComboBox", QStringLiteral("Sortierung:"),
                             {QStringLiteral("nicht sortiert"), QStringLiteral("nach Alphabet aufsteigend"),
                              QStringLiteral("nach Alphabet abfallend"), QStringLiteral("nach Datum aufsteigend"),
                              QStringLiteral("nach Datum abfallend"), QStringLiteral("nach Größe aufsteigend"),
                              QStringLiteral("nach Größe abfallend")});
    PrependCheckBox = AddCheck(7, "PrependCheckBox", QStringLiteral("Dateipfad auch in Stringliste"));
    RecurseCheckBox = AddCheck(7, "RecurseCheckBox", QStringLiteral("Unterverzeichnisse durchlaufen"));
    loadfileedit = file(8, "loadfileedit", source, "loadfilebutton", K::OpenFile);
    loadvaredit = AddEdit(8, "loadvaredit", QStringLiteral("Zielvariable"));
    savefileedit = file(9, "savefileedit", target, "savefilebutton", K::SaveFile);
    savevaredit = AddEdit(9, "savevaredit", QStringLiteral("Quellvariable"));
    parsesrcEdit = file(10, "parsesrcEdit", source, "SpeedButton3", K::OpenFile);
    parsedestEdit = file(10, "parsedestEdit", target, "SpeedButton4", K::SaveFile);
    // Also saved by position: 0 is no conversion, 1 is AnsiToOem and 2 is OemToAnsi.
    parseconvertComboBox = AddCombo(10, "parseconvertComboBox", QStringLiteral("Umwandlung"),
                                    {QStringLiteral("keine"), QStringLiteral("AnsiToOem"), QStringLiteral("OemToAnsi")});
    GetSizeDirEdit = file(11, "GetSizeDirEdit", folder, "SpeedButton7", K::Folder);
    UserSizeVarEdit = AddEdit(11, "UserSizeVarEdit",
                              QStringLiteral("Variable für verfügbaren Festplatten-Platz dieses Benutzers"));
    SizeVarEdit = AddEdit(11, "SizeVarEdit", QStringLiteral("Variable für gesamten verfügbaren Festplatten-Platz"));
    DefFileEdit = file(12, "DefFileEdit", QStringLiteral("Datei (variabel)"), "SpeedButton8", K::OpenFile);

    // The clicked signal comes from user action and not from setChecked, so filling the boxes in
    // load does not reach these handlers.
    connect(SubDirCheckBox, &QCheckBox::clicked, this, &TDateiDlg::SubDirCheckBoxClick);
    connect(PrependCheckBox, &QCheckBox::clicked, this, &TDateiDlg::PrependCheckBoxClick);
    resize(520, 460);
}

// Moving to the recycle bin can only be chosen while deleting non-empty directories is ticked.
// Disabling the box does not clear its tick, and store saves that tick even while the box is
// greyed out.
void TDateiDlg::SubDirCheckBoxClick() { UndoDirCheckBox->setEnabled(SubDirCheckBox->isChecked()); }
// Works the same way for walking subdirectories, which depends on the file path being included in
// the list.
void TDateiDlg::PrependCheckBoxClick() { RecurseCheckBox->setEnabled(PrependCheckBox->isChecked()); }

// The single place that says which edit belongs to which member of the record. A new edit entered
// here is both loaded and stored; one left out would be silently dropped by both. The pointers are
// read at the time of the call, so the constructor must have created the edits first. The name
// field is not in the table and is copied separately.
std::vector<std::pair<QLineEdit*, std::string designer::TDateiDlg::*>> TDateiDlg::Fields() const {
    using D = designer::TDateiDlg;
    return {{cpysrcedit, &D::cpysrcedit},       {cpytaredit, &D::cpytaredit},
            {deledit, &D::deledit},             {rensrcedit, &D::rensrcedit},
            {rentaredit, &D::rentaredit},       {existfileedit, &D::existfileedit},
            {existvaredit, &D::existvaredit},   {existdatevarEdit, &D::existdatevarEdit},
            {creatediredit, &D::creatediredit}, {removediredit, &D::removediredit},
            {extractedit, &D::extractedit},     {exdriveedit, &D::exdriveedit},
            {expathedit, &D::expathedit},       {exfileedit, &D::exfileedit},
            {exextedit, &D::exextedit},         {DirMaskEdit, &D::DirMaskEdit},
            {DirResultVarEdit, &D::DirResultVarEdit}, {loadfileedit, &D::loadfileedit},
            {loadvaredit, &D::loadvaredit},     {savefileedit, &D::savefileedit},
            {savevaredit, &D::savevaredit},     {parsesrcEdit, &D::parsesrcEdit},
            {parsedestEdit, &D::parsedestEdit}, {GetSizeDirEdit, &D::GetSizeDirEdit},
            {UserSizeVarEdit, &D::UserSizeVarEdit}, {SizeVarEdit, &D::SizeVarEdit},
            {DefFileEdit, &D::DefFileEdit}};
}

void TDateiDlg::load(const designer::TDateiDlg& d) {
    BezeichnerEdit->setText(Qs(d.BezeichnerEdit));
    OnDiscCheckBox->setChecked(d.OnDiscCheckBox);
    SetAction(d.AktionComboBox);
    // Each entry holds a pointer to a member, so d.*member picks the matching string out of this
    // record; for cpysrcedit that is d.cpysrcedit.
    for (const auto& [edit, member] : Fields()) edit->setText(Qs(d.*member));
    for (size_t i = 0; i < BitCheckBox.size(); ++i) BitCheckBox[i]->setChecked(d.BitCheckBox[i]);
    UndofileCheckBox->setChecked(d.UndofileCheckBox);
    UndoDirCheckBox->setChecked(d.UndoDirCheckBox);
    SubDirCheckBox->setChecked(d.SubDirCheckBox);
    PrependCheckBox->setChecked(d.PrependCheckBox);
    RecurseCheckBox->setChecked(d.RecurseCheckBox);
    OrderComboBox->setCurrentIndex(d.OrderComboBox);
    parseconvertComboBox->setCurrentIndex(d.parseconvertComboBox);
    // Must follow the setChecked calls above, since both handlers read the boxes just filled.
    // Without these two calls the dependent boxes would keep the enabled state from before the
    // load.
    SubDirCheckBoxClick();
    PrependCheckBoxClick();
}

void TDateiDlg::store(designer::TDateiDlg& d) const {
    d.BezeichnerEdit = Bytes(BezeichnerEdit->text());
    d.OnDiscCheckBox = OnDiscCheckBox->isChecked();
    d.AktionComboBox = d.Notebook1PageIndex = Action();
    // Covers the edits of every page, so settings entered for an action that is no longer selected
    // are saved as well.
    for (const auto& [edit, member] : Fields()) d.*member = Bytes(edit->text());
    for (size_t i = 0; i < BitCheckBox.size(); ++i) d.BitCheckBox[i] = BitCheckBox[i]->isChecked();
    d.UndofileCheckBox = UndofileCheckBox->isChecked();
    d.UndoDirCheckBox = UndoDirCheckBox->isChecked();
    d.SubDirCheckBox = SubDirCheckBox->isChecked();
    d.PrependCheckBox = PrependCheckBox->isChecked();
    d.RecurseCheckBox = RecurseCheckBox->isChecked();
    // Qt reports -1 when no entry is selected, which also happens after load passes an index
    // outside the list. Such a value is saved as 0, meaning unsorted here and no conversion in the
    // next line.
    d.OrderComboBox = std::max(0, OrderComboBox->currentIndex());
    d.parseconvertComboBox = std::max(0, parseconvertComboBox->currentIndex());
}

// Splitting a path needs at least one result variable; each given one must be a string variable.
bool TDateiDlg::SplitPathChecks(tValidation& v) const {
    // Action 6 is "Dateipfad zerlegen". Any other action passes straight away, so leftover text in
    // these four fields cannot block it and the checks after this one still run.
    if (Action() != 6) return true;
    const QLineEdit* parts[] = {exdriveedit, expathedit, exfileedit, exextedit};
    // Message numbers follow the field order: 11 for the drive, 12 for the path, 13 for the file
    // name and 14 for the extension.
    int message = 11;
    bool any = false;
    for (const QLineEdit* e : parts) {
        const std::string text = Bytes(e->text());
        if (!text.empty()) {
            any = true;
            // The first field that is not a string variable ends the check with one message. With
            // an empty drive and a bad path variable, message 12 is added and the remaining two
            // fields are not looked at.
            if (!IsStrVar(text)) {
                v.Messages.push_back({message, Text(message)});
                return false;
            }
        }
        // Counts up for empty fields too; otherwise a bad file name after two empty fields would
        // be reported as 11 instead of 13.
        ++message;
    }
    // All four fields were empty, so the split would have nowhere to put its result; message 10
    // says so and the false result stops the later checks.
    if (!any) v.Messages.push_back({10, Text(10)});
    return any;
}

void TDateiDlg::MoreChecks(tValidation& v) const {
    // Expressions are checked on every page; variables only for the chosen action.
    Run(v,
        {StrExpr(cpysrcedit, 0), StrExpr(cpytaredit, 1), StrExpr(deledit, 2), StrExpr(rensrcedit, 3),
         StrExpr(rentaredit, 4), StrExpr(existfileedit, 5)},
        tCheckForm::AllFields);
    // The result of the run above is not used, so these checks go ahead even if one of the six
    // expressions failed. From here on the first failure ends the checking.
    const auto first = tCheckForm::FirstFailure;
    // Reading a file into a variable and saving one to a file both accept a single string variable
    // as well as a list variable.
    const auto strOrList = [](const std::string& t) { return IsListVar(t) || IsStrVar(t); };
    // The && chain carries the stop-at-first-failure rule across all three parts. With action 6
    // and no result variable, SplitPathChecks adds message 10 and the last group is never run.
    // Checks run in list order, not by number, so 23 comes right after 6 and 26 before 25. The
    // variables for actions 7, 8 and 9 lack kOnlyWhenNotEmpty, so they are tested even when empty,
    // while the size and date variables may be left blank. The outcome reaches the caller through
    // v, not through this flag.
    const bool passed =
        Run(v,
            {Rule(TextOf(existvaredit), IsIntVar, 6, ForAction(3), kOnlyWhenNotEmpty),
             Rule(TextOf(existdatevarEdit), IsStrOrListVar, 23, ForAction(3), kOnlyWhenNotEmpty),
             StrExpr(creatediredit, 7), StrExpr(removediredit, 8), StrExpr(extractedit, 9), StrExpr(DirMaskEdit, 15),
             Rule(TextOf(DirResultVarEdit), IsListVar, 16, ForAction(7))},
            first) &&
        SplitPathChecks(v) &&
        Run(v,
            {StrExpr(loadfileedit, 17), StrExpr(savefileedit, 18),
             Rule(TextOf(loadvaredit), strOrList, 19, ForAction(8)),
             Rule(TextOf(savevaredit), strOrList, 20, ForAction(9)), StrExpr(parsesrcEdit, 21),
             StrExpr(parsedestEdit, 22), StrExpr(GetSizeDirEdit, 24),
             Rule(TextOf(SizeVarEdit), IsIntVar, 26, ForAction(11), kOnlyWhenNotEmpty),
             Rule(TextOf(UserSizeVarEdit), IsIntVar, 25, ForAction(11), kOnlyWhenNotEmpty),
             StrExpr(DefFileEdit, 27)},
            first);
    (void)passed;
}

}  // namespace tavrix::designer::dialogs
