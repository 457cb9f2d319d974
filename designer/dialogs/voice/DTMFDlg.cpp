/*
 * Builds the Qt dialogs for telephone key input and moves the values between their widgets and the
 * element data. One numbering ties the parts together: 0 to 15 for the keys and 16 for the fax
 * tone serve as caption index, check box index, mask bit and combo position, and 0 to 15 also as
 * confirmation table row. The two element dialogs build their pages from shared base helpers, then
 * bind the file references to the finished controls, and only then can load and store run. The
 * confirmation table is held as plain data beside the widgets; a sub-dialog edits a copy of it,
 * which comes back on OK.
 */
#include "DTMFDlg.h"

#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QVBoxLayout>

#include "DialogRunner.h"
#include "ServiceRanges.h"
#include "txdevelo.h"

namespace tavrix::designer::dialogs {

using gui::U8;

namespace {

// The position is the DTMF code, so "*" is 10, "#" is 11 and "a" to "d" are 12 to 15. Reordering
// would change the meaning of stored masks, combo indexes and confirmation rows, not just the
// display.
constexpr const char* kKeyCaptions[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "*", "#",
                                        "a", "b", "c", "d"};
// Runs parallel to kKeyCaptions with one more entry, the fax box at index 16. From code 12 on the
// names use letters, so a name cannot be formed from the number alone.
constexpr const char* kKeyBoxNames[] = {"CheckBox0", "CheckBox1", "CheckBox2", "CheckBox3", "CheckBox4", "CheckBox5",
                                        "CheckBox6", "CheckBox7", "CheckBox8", "CheckBox9", "CheckBox10", "CheckBox11",
                                        "CheckBoxA", "CheckBoxB", "CheckBoxC", "CheckBoxD", "CheckBoxFax"};


// The position of an item is what load and store exchange with the element, so the order is part
// of the data. "kein" comes last and therefore moves: it is index 16 without "x" and index 17 with
// it.
QStringList KeyItems(bool withX) {
    QStringList items;
    for (const char* k : kKeyCaptions) items << QString::fromLatin1(k);
    if (withX) items << QStringLiteral("x");
    items << QStringLiteral("kein");
    return items;
}

// The button starts without a parent; adding it to a layout installed on a widget makes it a child
// of that widget, which then owns it.
QRadioButton* Radio(const char* name, const QString& caption) {
    auto* r = new QRadioButton(caption);
    r->setObjectName(QString::fromLatin1(name));
    return r;
}

// The confirmation box with the button opening the table.
QGroupBox* ConfirmGroup(QCheckBox* box, QPushButton*& button, const char* buttonName) {
    // The check box must exist before the call, while the button is created here and handed back
    // through the reference. It is not connected to anything yet; the constructor of each dialog
    // does that.
    auto* group = new QGroupBox(U8("Bestätigungen"));
    auto* row = new QHBoxLayout(group);
    button = NewButton(buttonName, U8("&Bestätigungen"));
    row->addWidget(box, 1);
    row->addWidget(button);
    return group;
}

}  // namespace

// The returned pointers do not own the boxes; the group does, through the grid installed on it.
// The group must come without a layout, because a widget takes only one.
std::array<QCheckBox*, 17> MakeKeyBoxes(QWidget* group) {
    std::array<QCheckBox*, 17> boxes{};
    auto* grid = new QGridLayout(group);
    for (size_t k = 0; k < boxes.size(); ++k) {
        const QString caption = k < 16 ? QString::fromLatin1(kKeyCaptions[k]) : QStringLiteral("Fax-Calling-Ton (x)");
        boxes[k] = new QCheckBox(caption);
        boxes[k]->setObjectName(QString::fromLatin1(kKeyBoxNames[k]));
        // Fills the grid column by column, four keys each: key 6 lands in row 6 % 4 = 2, column 6
        // / 4 = 1, and "a" to "d" form column 3. The fax box has a long caption and spans the four
        // columns in row 4 below.
        if (k < 16) grid->addWidget(boxes[k], static_cast<int>(k % 4), static_cast<int>(k / 4));
        else grid->addWidget(boxes[k], 4, 0, 1, 4);
    }
    return boxes;
}

// ---- Bestätigungen ---------------------------------------------------------------------------

TBestaetigenDlg::TBestaetigenDlg(DialogContext& ctx, const tConfirmationTable& table,
                                 std::vector<std::string> waveFolders)
    : TElementDlg(ctx, U8("Bestätigungen"), kHelpId, {}), Confirmations(table), waveFolders_(std::move(waveFolders)) {
    // Works on the member Confirmations, already copied from the caller's table, so closing the
    // dialog without OK leaves the caller's table as it was.
    QWidget* page = AddPage(U8("Bestätigungen"));
    // NameGroup is not called for this page, as a confirmation table has no name to edit, so the
    // inherited name field has no place in the layout and is hidden.
    BezeichnerEdit->hide();
    auto* group = new QGroupBox(U8("Bestätigungen der DMTF-Töne"));
    auto* grid = new QGridLayout(group);
    for (size_t k = 0; k < 16; ++k) {
        AnsageLabel[k] = NewLabel(("AnsageLabel" + std::to_string(k)).c_str());
        AnsageLabel[k]->setText(Qs(Confirmations[k].Name));
        BitBtn[k] = NewBrowseButton(("BitBtn" + std::to_string(k)).c_str());
        // Two blocks of eight keys side by side, each three columns wide for caption, file name
        // and button. Key 10 gets row 10 % 8 = 2 and first column 10 / 8 * 3 = 3, so its file name
        // is in column 4 and its button in column 5.
        const int row = static_cast<int>(k % 8), col = static_cast<int>(k / 8) * 3;
        grid->addWidget(new QLabel(QString::fromLatin1(kKeyCaptions[k])), row, col);
        grid->addWidget(AnsageLabel[k], row, col + 1);
        grid->addWidget(BitBtn[k], row, col + 2);
        // k is captured by value, so each button keeps its own key number after the loop has moved
        // on.
        connect(BitBtn[k], &QPushButton::clicked, this, [this, k] { Browse(k); });
    }
    PageLayout(page)->addWidget(group);
    resize(520, 320);
}

// Without file browsers in the context the click does nothing. The browser gets a copy of the
// entry, and table and label change together only after it reports success, so a cancelled choice
// cannot leave a half-changed row.
void TBestaetigenDlg::Browse(size_t key) {
    if (!ctx_.Browsers) return;
    runtime::tFileRef ref = Confirmations[key];
    if (!ctx_.Browsers->Browse(FileBrowsers::Kind::Wave, ref, waveFolders_)) return;
    Confirmations[key] = ref;
    AnsageLabel[key]->setText(Qs(ref.Name));
}

// ---- DTMF-Erkennung --------------------------------------------------------------------------

TDTMFasrDlg::TDTMFasrDlg(QWidget* owner) : QDialog(owner) {
    setWindowTitle(QStringLiteral("DTMF-Erkennung..."));
    auto* group = new QGroupBox(QStringLiteral("Reagiere auf"));
    // The group has to be still without a layout here, since MakeKeyBoxes installs its own grid on
    // it.
    KeyBoxes = MakeKeyBoxes(group);
    auto* buttons = new QDialogButtonBox;
    OKBtn = buttons->addButton(QStringLiteral("Ok"), QDialogButtonBox::AcceptRole);
    OKBtn->setDefault(true);
    CancelBtn = buttons->addButton(QStringLiteral("Abbrechen"), QDialogButtonBox::RejectRole);
    // The clicks are connected directly and the signals of the button box are not used, so these
    // two connections are what makes the buttons close the dialog with its result.
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    // Installing the layout on the dialog makes the group and the button box its children, so they
    // are deleted with it.
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addWidget(buttons);
}

// Sets every box, so boxes ticked before do not linger. A mask of 1029 = 1024 + 4 + 1 has bits 10,
// 2 and 0 and ticks "*", "2" and "0". Bits above 16 have no box and are dropped: a following
// Mask() does not return them.
void TDTMFasrDlg::SetMask(int32_t mask) {
    for (size_t k = 0; k < KeyBoxes.size(); ++k) KeyBoxes[k]->setChecked((static_cast<uint32_t>(mask) >> k) & 1u);
}

// The inverse of SetMask for bits 0 to 16. With every box ticked the result is 131071, so the
// conversion back to int32_t stays in the positive range; with none ticked it is 0.
int32_t TDTMFasrDlg::Mask() const {
    uint32_t mask = 0;
    for (size_t k = 0; k < KeyBoxes.size(); ++k)
        if (KeyBoxes[k]->isChecked()) mask |= 1u << k;
    return static_cast<int32_t>(mask);
}

// ---- Shared by the DTMF branch and the string input ------------------------------------------

QWidget* TDTMFInputDlg::AddSettingsPage() {
    // Creates the announcement controls that BindRefs later connects, so this has to run before
    // BindRefs. The page is returned so that the derived constructor can add its own groups below.
    QWidget* page = AddPage(QStringLiteral("Einstellung"));
    NameGroup(page, false);
    PageLayout(page)->addWidget(
        NewSpeechGroup(QStringLiteral("Ansage (variabel, Liste erlaubt)"), AnsageEdit, AnsageComboBox, Button1));
    return page;
}

// The button is passed by reference because each derived dialog keeps it in a member of its own,
// BitBtn1 or BitBtn3, with the matching object name.
void TDTMFInputDlg::AddConfirmAndSense(QWidget* page, QPushButton*& tableButton, const char* tableButtonName) {
    // Has to be created before ConfirmGroup, which puts this box into its row.
    BestaetigenCheckBox = NewCheck("BestaetigenCheckBox", U8("DTMF-Töne bestätigen"));
    PageLayout(page)->addWidget(ConfirmGroup(BestaetigenCheckBox, tableButton, tableButtonName));
    PageLayout(page)->addWidget(NewEditGroup("DTMFSenseEdit", U8("DTMF Sensibilität (variabel)"), DTMFSenseEdit));
}

// The two radio buttons get the same parent widget, the group, and Qt makes such siblings
// exclusive by default, so no QButtonGroup is needed. EndeLabel and SpeedButton3 are created here
// too, which is why this must precede BindRefs. The row passed in becomes part of the group's
// layout and must not be added elsewhere.
QGroupBox* TDTMFInputDlg::DurationGroup(QHBoxLayout* first) {
    auto* dauer = new QGroupBox(QStringLiteral("Dauer"));
    auto* dauerRows = new QVBoxLayout(dauer);
    dauerRows->addLayout(first);
    DauerAnsageRadioButton = Radio("DauerAnsageRadioButton", QStringLiteral("spiele die Hilfsansage, und erkenne erneut"));
    DauerEndeRadioButton = Radio("DauerEndeRadioButton", QStringLiteral("verlasse Element durch Ende-Ausgang"));
    EndeLabel = NewLabel("EndeLabel");
    SpeedButton3 = NewBrowseButton("SpeedButton3");
    dauerRows->addWidget(DauerAnsageRadioButton);
    dauerRows->addLayout(RefRow(EndeLabel, SpeedButton3));
    dauerRows->addWidget(DauerEndeRadioButton);
    return dauer;
}

// Call once, after AddSettingsPage and DurationGroup have created the controls: the references
// take the pointers as they are now, and a second call would connect each button twice. The
// lambdas read waveFolders_ at the click, so folders set later by load are the ones used.
void TDTMFInputDlg::BindRefs() {
    speech_ = tExprRef(AnsageEdit, AnsageComboBox, FileBrowsers::Kind::Wave);
    timeout_ = tFixedRef(EndeLabel, FileBrowsers::Kind::Wave);
    connect(Button1, &QPushButton::clicked, this, [this] { speech_.Browse(ctx_, waveFolders_); });
    connect(SpeedButton3, &QPushButton::clicked, this, [this] { timeout_.Browse(ctx_, waveFolders_); });
}

// Anything but OK returns before either assignment. On OK the configuration is written at once,
// before this dialog itself has been confirmed, whereas the element gets the table only through
// StoreShared.
void TDTMFInputDlg::EditConfirmations() {
    TBestaetigenDlg dlg(ctx_, Confirmations, waveFolders_);
    if (!RunSub(dlg)) return;
    Confirmations = dlg.Confirmations;
    ctx_.Main.Config.Confirmations = dlg.Confirmations;
}

// Works for both data types because they use the same field names. It writes through EndeEdit and
// MaxfehlerEdit, which the base declares but only the derived constructors create, so a further
// derived dialog must create them as well.
template <class D>
void TDTMFInputDlg::LoadShared(const D& d) {
    waveFolders_ = d.WaveFolders;
    Confirmations = d.Confirmations;
    BezeichnerEdit->setText(Qs(d.BezeichnerEdit));
    // The announcement consists of an expression text and a folder index, set together through the
    // bound reference; StoreShared reads both parts back from the controls themselves.
    speech_.Set(d.AnsageEdit, d.SpeechRef.Folder);
    BestaetigenCheckBox->setChecked(d.BestaetigenCheckBox);
    DTMFSenseEdit->setText(Qs(d.DTMFSenseEdit));
    EndeEdit->setText(Qs(d.EndeEdit));
    // Qt ignores setChecked(false) on the checked button of an exclusive pair; checking its
    // partner is what moves the choice. With this button checked and data of false and true, the
    // first call does nothing and the second switches over. If both values are false, the previous
    // choice stays.
    DauerAnsageRadioButton->setChecked(d.DauerAnsageRadioButton);
    DauerEndeRadioButton->setChecked(d.DauerEndeRadioButton);
    timeout_.Set(d.TimeoutSpeechRef);
    MaxfehlerEdit->setText(Qs(d.MaxfehlerEdit));
}

// Writes into an existing data object and leaves what it does not assign, such as WaveFolders and
// the parts of SpeechRef other than Folder. Pass the element's own data, not an empty object, if
// those values are to survive.
template <class D>
void TDTMFInputDlg::StoreShared(D& d) const {
    d.BezeichnerEdit = Bytes(BezeichnerEdit->text());
    d.AnsageEdit = Bytes(AnsageEdit->text());
    d.SpeechRef.Folder = AnsageComboBox->currentIndex();
    d.BestaetigenCheckBox = BestaetigenCheckBox->isChecked();
    d.Confirmations = Confirmations;
    d.DTMFSenseEdit = Bytes(DTMFSenseEdit->text());
    d.EndeEdit = Bytes(EndeEdit->text());
    d.DauerAnsageRadioButton = DauerAnsageRadioButton->isChecked();
    d.DauerEndeRadioButton = DauerEndeRadioButton->isChecked();
    d.TimeoutSpeechRef = timeout_.Ref();
    d.MaxfehlerEdit = Bytes(MaxfehlerEdit->text());
}

// The qualifier matters: designer::TDTMFDlg is the data type, while plain TDTMFDlg would name the
// dialog class in this namespace. The template bodies exist only here, so another data type needs
// its own pair of lines.
template void TDTMFInputDlg::LoadShared(const designer::TDTMFDlg&);
template void TDTMFInputDlg::LoadShared(const designer::TKetteDlg&);
template void TDTMFInputDlg::StoreShared(designer::TDTMFDlg&) const;
template void TDTMFInputDlg::StoreShared(designer::TKetteDlg&) const;

// ---- DTMF - Verzweigung ----------------------------------------------------------------------

TDTMFDlg::TDTMFDlg(DialogContext& ctx)
    : TDTMFInputDlg(ctx, QStringLiteral("DTMF - Verzweigung"), kHelpId, TextListPath("dtmf.txt")) {
    QWidget* page = AddSettingsPage();
    auto* keys = new QGroupBox(QStringLiteral("Reagiere auf"));
    KeyBoxes = MakeKeyBoxes(keys);
    PageLayout(page)->addWidget(keys);
    // BitBtn1 is filled by this call, so the connect further down depends on it.
    AddConfirmAndSense(page, BitBtn1, "BitBtn1");

    QWidget* more = AddPage(QStringLiteral("Erweitert"));
    auto* endeRow = new QHBoxLayout;
    // A base class member, created here because each derived dialog builds its own row around it;
    // LoadShared and StoreShared rely on it.
    EndeEdit = NewEdit("EndeEdit", QStringLiteral("Dauer der Erkennung nach Ende der Ansage:"));
    endeRow->addWidget(new QLabel(QStringLiteral("Dauer der Erkennung nach Ende der Ansage:")));
    endeRow->addWidget(EndeEdit);
    endeRow->addWidget(new QLabel(QStringLiteral("Sek.")));
    PageLayout(more)->addWidget(DurationGroup(endeRow));
    auto* falsch = new QGroupBox(QStringLiteral("Falscher DTMF-Ton"));
    auto* falschRows = new QVBoxLayout(falsch);
    // Ties the two choices together explicitly, although one sits in the nested row with the file
    // and the other on a line of its own. The dialog owns the button group.
    auto* falschWrong = new QButtonGroup(this);
    FalscheEingabeRadioButton = Radio("FalscheEingabeRadioButton", QStringLiteral("spiele "));
    KeineFalscheEingabeRadioButton =
        Radio("KeineFalscheEingabeRadioButton", QStringLiteral("ignoriere dies. (wird nicht als erfolgloser Versuch gewertet)"));
    falschWrong->addButton(FalscheEingabeRadioButton);
    falschWrong->addButton(KeineFalscheEingabeRadioButton);
    FehlerLabel = NewLabel("FehlerLabel");
    FehlerHilfeButton = NewBrowseButton("FehlerHilfeButton");
    auto* spiele = RefRow(FehlerLabel, FehlerHilfeButton);
    // RefRow supplies the label and the browse button; inserting at position 0 puts the radio
    // button in front, so the row reads as one phrase with the file name.
    spiele->insertWidget(0, FalscheEingabeRadioButton);
    falschRows->addLayout(spiele);
    falschRows->addWidget(KeineFalscheEingabeRadioButton);
    PageLayout(more)->addWidget(falsch);
    auto* wdh = new QGroupBox(QStringLiteral("Wiederholung "));
    auto* wdhRow = new QHBoxLayout(wdh);
    MaxfehlerEdit = NewEdit("MaxfehlerEdit", QStringLiteral("Wiederholung"));
    wdhRow->addWidget(new QLabel(QStringLiteral("Gehe nach ")));
    wdhRow->addWidget(MaxfehlerEdit);
    wdhRow->addWidget(new QLabel(QStringLiteral("erfolglosen Versuchen durch den Fehlerausgang.")));
    PageLayout(more)->addWidget(wdh);
    auto* offset = new QGroupBox(U8("Offset für Wavewiedergabe"));
    auto* offsetRow = new QHBoxLayout(offset);
    OffsetEdit = NewEdit("OffsetEdit", U8("Offset für Wavewiedergabe"));
    offsetRow->addWidget(OffsetEdit);
    offsetRow->addWidget(new QLabel(QStringLiteral("msec nach Dateistart (variabel)")));
    PageLayout(more)->addWidget(offset);
    PageLayout(more)->addStretch();

    // Comes after both pages are built, because the references and connections below need existing
    // controls.
    BindRefs();
    error_ = tFixedRef(FehlerLabel, FileBrowsers::Kind::Wave);
    connect(FehlerHilfeButton, &QPushButton::clicked, this, [this] { error_.Browse(ctx_, waveFolders_); });
    connect(BitBtn1, &QPushButton::clicked, this, &TDTMFDlg::BitBtn1Click);
    resize(460, 440);
}

void TDTMFDlg::load(const designer::TDTMFDlg& d) {
    LoadShared(d);
    // The box index and the data index are the same DTMF code, so index 16 is the fax tone on both
    // sides; store uses the same pairing.
    for (size_t k = 0; k < KeyBoxes.size(); ++k) KeyBoxes[k]->setChecked(d.CheckBoxes[k]);
    error_.Set(d.ErrorSpeechRef);
    FalscheEingabeRadioButton->setChecked(d.FalscheEingabeRadioButton);
    KeineFalscheEingabeRadioButton->setChecked(d.KeineFalscheEingabeRadioButton);
    OffsetEdit->setText(Qs(d.OffsetEdit));
}

void TDTMFDlg::store(designer::TDTMFDlg& d) const {
    StoreShared(d);
    for (size_t k = 0; k < KeyBoxes.size(); ++k) d.CheckBoxes[k] = KeyBoxes[k]->isChecked();
    d.ErrorSpeechRef = error_.Ref();
    d.FalscheEingabeRadioButton = FalscheEingabeRadioButton->isChecked();
    d.KeineFalscheEingabeRadioButton = KeineFalscheEingabeRadioButton->isChecked();
    d.OffsetEdit = Bytes(OffsetEdit->text());
}

void TDTMFDlg::BitBtn1Click() { EditConfirmations(); }

// An empty announcement is allowed through kOnlyWhenNotEmpty. The list has no entry for the key
// boxes or the radio buttons, so it raises no objection when no key is ticked.
std::vector<tCheck> TDTMFDlg::Checks() const {
    return {
        FieldCheck(TextOf(AnsageEdit), tCheckKind::StrExpr, 0, kOnlyWhenNotEmpty | kNotForListName),
        RangeCheck(TextOf(EndeEdit), ranges::DtmfEndTime, 1),
        RangeCheck(TextOf(MaxfehlerEdit), ranges::DtmfMaxErrors, 2),
        RangeCheck(TextOf(DTMFSenseEdit), ranges::DtmfDetectMode, 3),
        FieldCheck(TextOf(OffsetEdit), tCheckKind::IntExpr, 4),
    };
}

// ---- Zeichenkette eingeben -------------------------------------------------------------------

TKetteDlg::TKetteDlg(DialogContext& ctx)
    : TDTMFInputDlg(ctx, QStringLiteral("Zeichenkette eingeben"), kHelpId, TextListPath("kette.txt")) {
    QWidget* page = AddSettingsPage();
    auto* var = NewEditGroup("VariableEdit", QStringLiteral("speichern in der Variablen (String oder Integer)"), VariableEdit);
    PageLayout(page)->addWidget(var);
    auto* keys = new QFormLayout;
    // These two lists have no "x", so "kein" is index 16 here but 17 in the cancel list. An index
    // must not be copied from one kind of list to the other.
    LoeschenComboBox = NewCombo("LoeschenComboBox", KeyItems(false));
    BestaetigenComboBox = NewCombo("BestaetigenComboBox", KeyItems(false));
    AbbrechenComboBox = NewCombo("AbbrechenComboBox", KeyItems(true));
    keys->addRow(U8("Ziffer löschen"), LoeschenComboBox);
    keys->addRow(U8("Eingabe bestätigen "), BestaetigenComboBox);
    keys->addRow(QStringLiteral("Eingabe abbrechen"), AbbrechenComboBox);
    PageLayout(page)->addLayout(keys);
    // The first key until the element's values replace it.
    LoeschenComboBox->setCurrentIndex(0);
    BestaetigenComboBox->setCurrentIndex(0);
    AbortCheckBox = NewCheck("AbortCheckBox", QStringLiteral("Erste empfangene Ziffer beendet WAV-Ausgabe"));
    PageLayout(page)->addWidget(AbortCheckBox);
    AddConfirmAndSense(page, BitBtn3, "BitBtn3");

    QWidget* more = AddPage(QStringLiteral("Erweitert"));
    auto* counts = new QFormLayout;
    MinEdit = NewEdit("MinEdit", QStringLiteral("Minimale Anzahl von Ziffern"));
    MaxEdit = NewEdit("MaxEdit", QStringLiteral("Maximale Anzahl von Ziffern"));
    counts->addRow(QStringLiteral("Minimale Anzahl von Ziffern"), MinEdit);
    counts->addRow(QStringLiteral("Maximale Anzahl von Ziffern"), MaxEdit);
    PageLayout(more)->addLayout(counts);
    UeberschreitungCheckBox = NewCheck("UeberschreitungCheckBox", U8("Eingabe durch Überschreitung beenden"));
    PageLayout(more)->addWidget(UeberschreitungCheckBox);
    MinAnsageLabel = NewLabel("MinAnsageLabel");
    SpeedButton1 = NewBrowseButton("SpeedButton1");
    PageLayout(more)->addWidget(RefGroup(QStringLiteral("Ansage bei Unterschreitung"), MinAnsageLabel, SpeedButton1));
    MaxAnsageLabel = NewLabel("MaxAnsageLabel");
    SpeedButton2 = NewBrowseButton("SpeedButton2");
    PageLayout(more)->addWidget(RefGroup(U8("Ansage bei Überschreitung"), MaxAnsageLabel, SpeedButton2));
    auto* wdh = new QGroupBox(QStringLiteral("Wiederholung "));
    auto* wdhRow = new QHBoxLayout(wdh);
    MaxfehlerEdit = NewEdit("MaxfehlerEdit", QStringLiteral("Anzahl der Wiederholungen bis Fehlerausgang"));
    wdhRow->addWidget(new QLabel(QStringLiteral("Anzahl der Wiederholungen bis Fehlerausgang")));
    wdhRow->addWidget(MaxfehlerEdit);
    PageLayout(more)->addWidget(wdh);
    auto* endeRow = new QHBoxLayout;
    EndeEdit = NewEdit("EndeEdit", QStringLiteral("Dauer der Erkennung:"));
    // The position is the stored value: 0 counts the time from the end of the announcement, 1 from
    // the last input. New choices belong at the end.
    EndeComboBox = NewCombo("EndeComboBox", {QStringLiteral("nach Ende der Ansage"), QStringLiteral("nach letzter Eingabe")});
    endeRow->addWidget(new QLabel(QStringLiteral("Dauer der Erkennung:")));
    endeRow->addWidget(EndeEdit);
    endeRow->addWidget(new QLabel(QStringLiteral("Sek.")));
    endeRow->addWidget(EndeComboBox);
    PageLayout(more)->addWidget(DurationGroup(endeRow));
    PageLayout(more)->addStretch();

    // As in the branch dialog, this waits until AddSettingsPage and DurationGroup have created the
    // controls it binds.
    BindRefs();
    min_ = tFixedRef(MinAnsageLabel, FileBrowsers::Kind::Wave);
    max_ = tFixedRef(MaxAnsageLabel, FileBrowsers::Kind::Wave);
    connect(SpeedButton1, &QPushButton::clicked, this, [this] { min_.Browse(ctx_, waveFolders_); });
    connect(SpeedButton2, &QPushButton::clicked, this, [this] { max_.Browse(ctx_, waveFolders_); });
    connect(BitBtn3, &QPushButton::clicked, this, &TKetteDlg::BitBtn3Click);
    resize(460, 480);
}

void TKetteDlg::load(const designer::TKetteDlg& d) {
    LoadShared(d);
    VariableEdit->setText(Qs(d.VariableEdit));
    // Qt clears the selection for an index outside the list. An index of 17, valid in the cancel
    // list, would leave this one with nothing selected, and store would then write -1.
    LoeschenComboBox->setCurrentIndex(d.LoeschenComboBox);
    BestaetigenComboBox->setCurrentIndex(d.BestaetigenComboBox);
    AbbrechenComboBox->setCurrentIndex(d.AbbrechenComboBox);
    AbortCheckBox->setChecked(d.AbortCheckBox);
    MinEdit->setText(Qs(d.MinEdit));
    MaxEdit->setText(Qs(d.MaxEdit));
    UeberschreitungCheckBox->setChecked(d.UeberschreitungCheckBox);
    min_.Set(d.MinSpeechRef);
    max_.Set(d.MaxSpeechRef);
    EndeComboBox->setCurrentIndex(d.EndeComboBox);
}

// Keeps to the same fields as load, so a new control has to be added in both places or its value
// is lost between opening and OK.
void TKetteDlg::store(designer::TKetteDlg& d) const {
    StoreShared(d);
    d.VariableEdit = Bytes(VariableEdit->text());
    d.LoeschenComboBox = LoeschenComboBox->currentIndex();
    d.BestaetigenComboBox = BestaetigenComboBox->currentIndex();
    d.AbbrechenComboBox = AbbrechenComboBox->currentIndex();
    d.AbortCheckBox = AbortCheckBox->isChecked();
    d.MinEdit = Bytes(MinEdit->text());
    d.MaxEdit = Bytes(MaxEdit->text());
    d.UeberschreitungCheckBox = UeberschreitungCheckBox->isChecked();
    d.MinSpeechRef = min_.Ref();
    d.MaxSpeechRef = max_.Ref();
    d.EndeComboBox = EndeComboBox->currentIndex();
}

void TKetteDlg::BitBtn3Click() { EditConfirmations(); }

// The minimum and maximum counts are checked here one at a time, each against its own range; how
// they relate to each other is left to MoreChecks.
std::vector<tCheck> TKetteDlg::Checks() const {
    return {
        FieldCheck(TextOf(VariableEdit), tCheckKind::AnyVarName, 0),
        FieldCheck(TextOf(AnsageEdit), tCheckKind::StrExpr, 1, kOnlyWhenNotEmpty | kNotForListName),
        FieldCheck(TextOf(MaxfehlerEdit), tCheckKind::PositiveInt, 2),
        RangeCheck(TextOf(DTMFSenseEdit), ranges::StringDetectMode, 3),
        RangeCheck(TextOf(EndeEdit), ranges::StringEndTime),
        RangeCheck(TextOf(MinEdit), ranges::StringMinCount),
        RangeCheck(TextOf(MaxEdit), ranges::StringMaxCount),
    };
}

// Compares the two counts only if both yield a constant number; if either gives no value, the
// comparison is skipped. A minimum of 5 with a maximum of 3 adds the message, while 4 and 4 passes
// because equal counts are allowed. Nothing is added either when StaysOpen() already holds for the
// validation.
void TKetteDlg::MoreChecks(tValidation& v) const {
    const std::optional<int32_t> min = ConstantInt(Bytes(MinEdit->text()));
    const std::optional<int32_t> max = ConstantInt(Bytes(MaxEdit->text()));
    if (!v.StaysOpen() && min && max && *max < *min)
        v.Messages.push_back({kRangeText, ServiceText(ranges::StringCountsCrossed)});
}

}  // namespace tavrix::designer::dialogs
