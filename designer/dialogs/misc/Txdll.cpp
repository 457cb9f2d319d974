/*
 * Edits the call of one DLL function: its names, parameters, result, calling convention and thread
 * flag. Two indices hold the state: dll_ points into list_ and function_ into that DLL's
 * functions, with -1 for a typed or unknown name. Picking a DLL runs DllSelection, which refills
 * the function box and ends in FunctionSelection, where the description sets kinds, labels and
 * enabled rows. Typing a name drops the index and frees the rows again. load fills the fields
 * first and then takes the same path, so a matching description overrides stored kinds.
 */
#include "Txdll.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QVBoxLayout>

#include "CallDlgParts.h"
#include "DialogRunner.h"
#include "ParserVars.h"

namespace tavrix::designer::dialogs {

using gui::U8;
using namespace parts;

namespace {

// The position is the kind number stored with the element and tested in HasSize and Checks, so the
// order must not change. Even numbers are by value and odd ones by reference: 8 is a C string by
// value, 9 the same by reference.
QStringList ParamKinds() {
    return {QStringLiteral("Integer (Wert)"),         QStringLiteral("Integer (Referenz)"),
            QStringLiteral("Short-String (Wert)"),    QStringLiteral("Short-String (Referenz)"),
            QStringLiteral("Long-String (Wert)"),     QStringLiteral("Long-String (Referenz)"),
            QStringLiteral("String-Liste (Wert)"),    QStringLiteral("String-Liste (Referenz)"),
            QStringLiteral("C-String (Wert)"),        QStringLiteral("C-String (Referenz)"),
            QStringLiteral("C-Stringliste (Wert)"),   QStringLiteral("C-Stringliste (Referenz)"),
            QStringLiteral("Int64 (Wert)"),           QStringLiteral("Int64 (Referenz)")};
}

// Results have their own numbering without value and reference pairs: Int64 is 6 here, but 12 or
// 13 for a parameter. Index -1 means that no kind is chosen.
QStringList ResultKinds() {
    return {QStringLiteral("Integer"),  QStringLiteral("Short-String"),  QStringLiteral("Long-String"),
            QStringLiteral("String-Liste"), QStringLiteral("C-String"), QStringLiteral("C-Stringliste"),
            QStringLiteral("Int64")};
}

// C string and C string list, both by reference, are the kinds that take a size.
constexpr bool HasSize(int kind) { return kind == 9 || kind == 11; }

// A string-list variable; a "\N" suffix is allowed as for the other names.
bool ListName(std::string_view s) { return runtime::IsListVarRef(s); }

}  // namespace

// Builds the page as one grid of five columns: number, edit, kind, description label and size.
// list_ is a reference, so a list handed in must outlive the dialog.
TDLLDlg::TDLLDlg(DialogContext& ctx, const tDLLDescriptionList* descriptions)
    : TElementDlg(ctx, U8("DLL-Funktion ausführen"), kHelpId, TextListPath("dll.txt")),
      list_(descriptions ? *descriptions : DLLDescriptions()) {
    QWidget* page = AddPage(QStringLiteral("Einstellung"));
    NameGroup(page, true, QStringLiteral("Elementname && Verhalten"));
    auto* dll = new QGroupBox(QStringLiteral("DLL"));
    auto* grid = new QGridLayout(dll);
    int row = 0;
    NameComboBox = NewCombo("NameComboBox", {}, true);
    NameComboBox->setProperty("tavrixLabel", QStringLiteral("Name"));
    // Item positions double as indices into list_. Without NoInsert, pressing Enter on a typed
    // name would add an item that has no description behind it.
    NameComboBox->setInsertPolicy(QComboBox::NoInsert);
    grid->addWidget(new QLabel(QStringLiteral("Name")), row, 0);
    grid->addWidget(NameComboBox, row++, 1, 1, 4);
    BeschreibungLabel = NewLabel("BeschreibungLabel");
    grid->addWidget(BeschreibungLabel, row++, 1, 1, 4);
    FunktionComboBox = NewCombo("FunktionComboBox", {}, true);
    FunktionComboBox->setProperty("tavrixLabel", QStringLiteral("Funktion"));
    FunktionComboBox->setInsertPolicy(QComboBox::NoInsert);
    grid->addWidget(new QLabel(QStringLiteral("Funktion")), row, 0);
    grid->addWidget(FunktionComboBox, row++, 1, 1, 4);
    FBeschreibungLabel = NewLabel("FBeschreibungLabel");
    grid->addWidget(FBeschreibungLabel, row++, 1, 1, 4);
    grid->addWidget(new QLabel(QStringLiteral("Parameter (Ausdruck oder Variable)")), row, 1);
    TypLabel = new QLabel(QStringLiteral("Typ"));
    TypLabel->setObjectName(QStringLiteral("TypLabel"));
    grid->addWidget(TypLabel, row, 2);
    grid->addWidget(new QLabel(U8("Speichergröße")), row++, 4);
    for (int n = 0; n < kParams; ++n) {
        const std::string num = std::to_string(n + 1);
        NumberLabels[n] = NewLabel(("NumberLabel" + num).c_str());
        NumberLabels[n]->setText(QString::fromStdString(num + "."));
        ParamEdits[n] = NewEdit(("ParamEdit" + num).c_str(), QString::fromStdString(num + ". Parameter"));
        ParamComboBoxes[n] = NewCombo(("ParamComboBox" + num).c_str(), ParamKinds());
        BLabels[n] = NewLabel(("B" + num + "_Label").c_str());
        SizeEdits[n] = NewEdit(("SizeEdit" + num).c_str(), QString::fromStdString("Größe " + num));
        SizeEdits[n]->setMaximumWidth(80);
        grid->addWidget(NumberLabels[n], row, 0);
        grid->addWidget(ParamEdits[n], row, 1);
        grid->addWidget(ParamComboBoxes[n], row, 2);
        grid->addWidget(BLabels[n], row, 3);
        grid->addWidget(SizeEdits[n], row++, 4);
        // Unlike the activated signal used below, currentIndexChanged also fires when code sets
        // the kind, so the size box follows a preset from a description too.
        connect(ParamComboBoxes[n], &QComboBox::currentIndexChanged, this, [this, n] { ParamComboBoxChange(n); });
    }
    RLabel = NewLabel("RLabel");
    RLabel->setText(U8("Rückgabewert (String / Int-Variable)"));
    RueckEdit = NewEdit("RueckEdit", U8("Rückgabewert"));
    RueckComboBox = NewCombo("RueckComboBox", ResultKinds());
    BR_Label = NewLabel("BR_Label");
    RTypLabel = new QLabel(QStringLiteral("Typ"));
    RTypLabel->setObjectName(QStringLiteral("RTypLabel"));
    // Its texts run to two lines in a column as wide as the parameters' edits.
    RLabel->setWordWrap(true);
    // Reserves two text lines plus the frame, so the rows below do not move when a shorter text is
    // set. With a line spacing of 16 and no frame this is 36 pixels.
    RLabel->setMinimumHeight(2 * RLabel->fontMetrics().lineSpacing() + 2 * RLabel->frameWidth() + 4);
    grid->addWidget(RLabel, row, 1);
    grid->addWidget(RTypLabel, row++, 2, Qt::AlignBottom);
    grid->addWidget(RueckEdit, row, 1);
    grid->addWidget(RueckComboBox, row, 2);
    grid->addWidget(BR_Label, row++, 3);
    AufrufTypComboBox = NewCombo("AufrufTypComboBox", {QStringLiteral("Pascal (pascal)"), QStringLiteral("Windows (stdcall)")});
    grid->addWidget(new QLabel(QStringLiteral("Aufrufart")), row, 0);
    grid->addWidget(AufrufTypComboBox, row++, 1);
    FehlerEdit = NewEdit("FehlerEdit", QStringLiteral("Fehlerauswertung"));
    grid->addWidget(new QLabel(QStringLiteral("Fehlerauswertung")), row, 0);
    grid->addWidget(FehlerEdit, row++, 1);
    ThreadCheckBox = NewCheck("ThreadCheckBox", QStringLiteral("Funktion im Thread"));
    grid->addWidget(ThreadCheckBox, row++, 1);
    PageLayout(page)->addWidget(dll);
    PageLayout(page)->addStretch();

    // activated and textEdited report user actions only. load and the selection methods can
    // therefore set items and texts without calling these handlers again.
    connect(NameComboBox, &QComboBox::activated, this, &TDLLDlg::NameComboBoxSelect);
    connect(FunktionComboBox, &QComboBox::activated, this, &TDLLDlg::FunktionComboBoxSelect);
    connect(NameComboBox->lineEdit(), &QLineEdit::textEdited, this, &TDLLDlg::NameComboBoxTyped);
    connect(FunktionComboBox->lineEdit(), &QLineEdit::textEdited, this, &TDLLDlg::FunktionComboBoxTyped);
    connect(RueckComboBox, &QComboBox::activated, this, &TDLLDlg::RueckComboBoxChange);
    // A second handler would run after the one already connected. The old connection is dropped so
    // that the disabled fields are emptied before OKBtnClick sees them.
    disconnect(OKBtn, &QPushButton::clicked, this, nullptr);
    connect(OKBtn, &QPushButton::clicked, this, [this] {
        EmptyDisabledFields();
        OKBtnClick();
    });
    resize(640, 560);
}

// The plain fields come first, because the selection at the end reads and partly overrides them:
// it needs the stored kinds, sizes and function name in place.
void TDLLDlg::load(const designer::TDLLDlg& d) {
    BezeichnerEdit->setText(Qs(d.BezeichnerEdit));
    OnDiscCheckBox->setChecked(d.OnDiscCheckBox);
    for (int n = 0; n < kParams; ++n) {
        ParamEdits[n]->setText(Qs(d.ParamEdit[n]));
        ParamComboBoxes[n]->setCurrentIndex(d.ParamComboBox[n]);
        SizeEdits[n]->setText(Qs(d.SizeEdit[n]));
    }
    RueckEdit->setText(Qs(d.RueckEdit));
    RueckComboBox->setCurrentIndex(d.RueckComboBox);
    FehlerEdit->setText(Qs(d.FehlerEdit));
    ThreadCheckBox->setChecked(d.ThreadCheckBox);
    AufrufTypComboBox->setCurrentIndex(d.AufrufTypComboBox);
    // Opening: the lists, the element's DLL (its last description), its function.
    firstShow_ = true;
    NameComboBox->clear();
    dll_ = -1;
    for (int i = 0; i < static_cast<int>(list_.size()); ++i) {
        NameComboBox->addItem(Qs(list_[i].Name));
        // There is no break, so with duplicate names the last description wins.
        if (list_[i].Name == d.NameComboBox) dll_ = i;
    }
    NameComboBox->setCurrentIndex(dll_);
    // Must follow setCurrentIndex, which changes the text as well: with dll_ at -1 the box would
    // be blank and an undescribed DLL's name would be lost.
    NameComboBox->setEditText(Qs(d.NameComboBox));
    FunktionComboBox->clear();
    // DllSelection picks up the function name from this text. If the DLL is unknown it returns at
    // once and the name simply stays visible.
    FunktionComboBox->setEditText(Qs(d.FunktionComboBox));
    function_ = -1;
    DllSelection();
    // Setting a kind to the index it already has sends no signal, so the size boxes are brought in
    // line explicitly.
    for (int n = 0; n < kParams; ++n) ParamComboBoxChange(n);
}

// Saves DLL and function by name, not by index, so an element does not depend on the order of the
// loaded descriptions. Kinds and call type are saved as indices, where -1 is possible.
void TDLLDlg::store(designer::TDLLDlg& d) const {
    d.BezeichnerEdit = Bytes(BezeichnerEdit->text());
    d.OnDiscCheckBox = OnDiscCheckBox->isChecked();
    d.NameComboBox = Bytes(NameComboBox->currentText());
    d.FunktionComboBox = Bytes(FunktionComboBox->currentText());
    for (int n = 0; n < kParams; ++n) {
        d.ParamEdit[n] = Bytes(ParamEdits[n]->text());
        d.ParamComboBox[n] = ParamComboBoxes[n]->currentIndex();
        d.SizeEdit[n] = Bytes(SizeEdits[n]->text());
    }
    d.RueckEdit = Bytes(RueckEdit->text());
    d.RueckComboBox = RueckComboBox->currentIndex();
    d.FehlerEdit = Bytes(FehlerEdit->text());
    d.ThreadCheckBox = ThreadCheckBox->isChecked();
    d.AufrufTypComboBox = AufrufTypComboBox->currentIndex();
}

void TDLLDlg::NameComboBoxSelect(int index) {
    dll_ = index;
    DllSelection();
}

void TDLLDlg::FunktionComboBoxSelect(int index) {
    function_ = index;
    FunctionSelection();
}

// Refills the function box for the chosen DLL while keeping the function name that was shown. If
// the new DLL has a function of that name it is selected; otherwise the name stays as free text
// and function_ is -1.
void TDLLDlg::DllSelection() {
    if (dll_ < 0 || dll_ >= static_cast<int>(list_.size())) return;
    const tDLLBeschreibungObj& entry = list_[dll_];
    // Read before clear(), which also empties the edit line.
    const QString remembered = FunktionComboBox->currentText();
    FunktionComboBox->clear();
    function_ = -1;
    for (int j = 0; j < static_cast<int>(entry.Functions.size()); ++j) {
        FunktionComboBox->addItem(Qs(entry.Functions[j].Name));
        if (Qs(entry.Functions[j].Name) == remembered) function_ = j;
    }
    BeschreibungLabel->setText(Qs(entry.Description));
    // Only an empty box falls back to the first function; a name that was not found must not be
    // replaced by another function.
    if (remembered.isEmpty() && function_ < 0 && FunktionComboBox->count() > 0) function_ = 0;
    // Also needed for -1: Qt makes the first item added to an empty box current, which would show
    // a function nobody chose.
    FunktionComboBox->setCurrentIndex(function_);
    // Unknown to the loaded descriptions: show the stored name rather than lose it.
    if (!remembered.isEmpty() && FunktionComboBox->currentText() != remembered) FunktionComboBox->setEditText(remembered);
    FunctionSelection();
}

// Applies the description of the selected function. A negative parameter kind marks an unused
// parameter: for a function with two parameters, rows 3 to 8 are disabled and their kinds left as
// they were.
void TDLLDlg::FunctionSelection() {
    if (dll_ < 0 || function_ < 0 || function_ >= static_cast<int>(list_[dll_].Functions.size())) return;
    const tDLLFunktionObj& f = list_[dll_].Functions[function_];
    FBeschreibungLabel->setText(Qs(f.Description));
    for (int n = 0; n < kParams; ++n) {
        BLabels[n]->setText(Qs(f.ParamLabels[n]));
        // Only a size of exactly "0" gives way to the description's preset; an entered "256" or an
        // empty box stays.
        if (SizeEdits[n]->text() == QStringLiteral("0")) SizeEdits[n]->setText(Qs(f.ParamSizes[n]));
        if (f.ParamKinds[n] >= 0) ParamComboBoxes[n]->setCurrentIndex(f.ParamKinds[n]);
        SetParamRow(n, f.ParamKinds[n] >= 0);
    }
    BR_Label->setText(Qs(f.ResultLabel));
    RueckComboBox->setCurrentIndex(f.ResultKind);
    // A function without a result has kind -1, which deselects the kind above and locks the result
    // fields here.
    for (QWidget* w : std::initializer_list<QWidget*>{RueckComboBox, RueckEdit, RLabel}) w->setEnabled(f.ResultKind >= 0);
    AufrufTypComboBox->setCurrentIndex(f.CallType);
    // Opening keeps the element's own thread flag; a later choice takes the description's.
    if (firstShow_) firstShow_ = false;
    else ThreadCheckBox->setChecked(f.InThread);
    // Catches the rows whose kind did not change and which therefore sent no signal.
    for (int n = 0; n < kParams; ++n) ParamComboBoxChange(n);
}

void TDLLDlg::SetParamRow(int n, bool enabled) {
    for (QWidget* w : std::initializer_list<QWidget*>{ParamComboBoxes[n], ParamEdits[n], NumberLabels[n]}) w->setEnabled(enabled);
}

// Leaves the described state: the labels go, each parameter becomes kind 0 (integer by value) and
// its row can be edited. The parameter texts are kept.
void TDLLDlg::FreeFunction() {
    FBeschreibungLabel->clear();
    BR_Label->clear();
    for (int n = 0; n < kParams; ++n) {
        BLabels[n]->clear();
        ParamComboBoxes[n]->setCurrentIndex(0);
        SetParamRow(n, true);
        ParamComboBoxChange(n);
    }
    RueckEdit->setEnabled(true);
    RLabel->setEnabled(true);
    RLabel->setText(Qs(Text(38)));
    function_ = -1;
}

// Only the first keystroke frees the rows. After it function_ is -1, so further typing does not
// reset kinds the user has chosen since.
void TDLLDlg::FunktionComboBoxTyped() {
    if (function_ >= 0) FreeFunction();
}

// Once dll_ is -1 the method returns at once; otherwise each further keystroke in the DLL name
// would wipe a function name entered meanwhile.
void TDLLDlg::NameComboBoxTyped() {
    if (dll_ < 0) return;
    BeschreibungLabel->clear();
    dll_ = -1;
    // Must come before the function box is cleared for good, while function_ still tells whether a
    // description is in force.
    if (function_ >= 0) FreeFunction();
    FunktionComboBox->clear();
    FunktionComboBox->setEditText(QString());
}

void TDLLDlg::ParamComboBoxChange(int n) { SizeEdits[n]->setEnabled(HasSize(ParamComboBoxes[n]->currentIndex())); }

// The caption depends only on whether a result kind is chosen, not on which one.
void TDLLDlg::RueckComboBoxChange() { RLabel->setText(Qs(Text(RueckComboBox->currentIndex() >= 0 ? 59 : 37))); }

// Text left in a locked row belongs to an earlier choice. Emptying it keeps it out of the stored
// element and lets the checks that skip empty fields pass over it.
void TDLLDlg::EmptyDisabledFields() {
    for (QLineEdit* e : ParamEdits)
        if (!e->isEnabled()) e->clear();
    if (!RueckEdit->isEnabled()) {
        RueckEdit->clear();
        RueckComboBox->setCurrentIndex(-1);
    }
}

// Builds the rules from the kinds selected at the moment of the call, so it has to be called again
// after a kind changes.
std::vector<tCheck> TDLLDlg::Checks() const {
    using K = tCheckKind;
    // A missing DLL or function name is returned as the sole check, so the user hears of it before
    // any parameter message.
    if (NameComboBox->currentText().isEmpty()) return {FieldCheck(ComboTextOf(NameComboBox), K::NotEmpty, 0)};
    if (FunktionComboBox->currentText().isEmpty()) return {FieldCheck(ComboTextOf(FunktionComboBox), K::NotEmpty, 1)};
    std::vector<tCheck> checks = {FieldCheck(TextOf(FehlerEdit), K::IntExpr, 39)};
    // List variables have no check kind of their own, so ListName is wrapped as a rule text and
    // tested with NotEmpty. An empty edit is exempt.
    auto listCheck = [](const QLineEdit* e, int message) {
        tCheck c = FieldCheck(RuleText([e] { return ListName(Bytes(e->text())); }), K::NotEmpty, message);
        c.OnlyWhen = [e] { return !e->text().isEmpty(); };
        return c;
    };
    for (int n = 0; n < kParams; ++n) {
        const QLineEdit* e = ParamEdits[n];
        // Four messages per parameter, for integer expression, integer variable, string expression
        // and string variable. Parameter 1 uses 2 to 5 and parameter 8 uses 30 to 33; list
        // messages are 43 to 50 and size messages 51 to 58.
        const int base = 2 + 4 * n;
        switch (ParamComboBoxes[n]->currentIndex()) {
        case 0:
        case 12: checks.push_back(FieldCheck(TextOf(e), K::IntExpr, base, kOnlyWhenNotEmpty)); break;
        case 1:
        case 13: checks.push_back(FieldCheck(TextOf(e), K::IntVarName, base + 1, kOnlyWhenNotEmpty)); break;
        case 2:
        case 4:
        case 8: checks.push_back(FieldCheck(TextOf(e), K::StrExpr, base + 2, kOnlyWhenNotEmpty)); break;
        case 3:
        case 5:
        case 9: checks.push_back(FieldCheck(TextOf(e), K::StrVarName, base + 3, kOnlyWhenNotEmpty)); break;
        // Lists need a variable even when passed by value, so both forms share one check.
        case 6:
        case 7:
        case 10:
        case 11: checks.push_back(listCheck(e, 43 + n)); break;
        default: break;
        }
        if (HasSize(ParamComboBoxes[n]->currentIndex())) {
            tCheck size = FieldCheck(TextOf(SizeEdits[n]), K::IntExpr, 51 + n);
            // The condition looks at the parameter, not at the size: once the parameter is filled
            // in, its size is checked even if it is empty.
            size.OnlyWhen = [e] { return !e->text().isEmpty(); };
            checks.push_back(size);
        }
    }
    const int kind = RueckComboBox->currentIndex();
    // A result needs a variable that can take it: integer for kinds 0 and 6, a list for 3 and 5, a
    // string for 1, 2 and 4. Without a kind any variable name will do.
    const K resultKind = kind == 0 || kind == 6 ? K::IntVarName : kind == 3 || kind == 5 ? K::NotEmpty : kind >= 0 ? K::StrVarName : K::AnyVarName;
    const int resultMessage = kind == 0 || kind == 6 ? 42 : kind == 3 || kind == 5 ? 41 : kind >= 0 ? 40 : 34;
    if (resultKind == K::NotEmpty) checks.push_back(listCheck(RueckEdit, resultMessage));
    else checks.push_back(FieldCheck(TextOf(RueckEdit), resultKind, resultMessage, kOnlyWhenNotEmpty));
    return checks;
}

}  // namespace tavrix::designer::dialogs
