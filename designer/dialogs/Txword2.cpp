/*
 * Edits an element that recognises speech and branches on the result: 32 grid rows, each with a
 * word, a set of DTMF keys or both. load copies the element's data into the widgets and store
 * copies them back. In between, FormShow fills the context list through Words from the context
 * name load left there, so load has to run before the dialog is shown. The grid itself is the
 * working state: words are cell texts, key masks are data behind the word cells, and the click
 * handlers change both in place. MoreChecks only adds messages and changes no widget.
 */
#include "Txword2.h"

#include <QtWidgets/QSpinBox>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QTableWidget>
#include <QtWidgets/QVBoxLayout>

#include "DTMFDlg.h"
#include "DialogRunner.h"
#include "asrparamdlg.h"
#include "txRecDef.h"

namespace tavrix::designer::dialogs {

using gui::U8;

namespace {
// Role under which a row's key mask hangs on its word cell in column 1. setText changes only the
// display text, so putting or clearing a word leaves the keys of the row alone.
constexpr int kMaskRole = Qt::UserRole;

// Leaves out Qt::ItemIsEditable, so nothing can be typed into a cell and a double click is free to
// open the key dialog.
QTableWidgetItem* Cell(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    return item;
}
}  // namespace

// Tests bits 0 to 16 from the lowest up, so the characters come out in code order: mask 5 has bits
// 0 and 2 set and gives "02". Higher bits are ignored, and mask 0 gives an empty text. The cast
// makes the shift work on an unsigned value, so a set sign bit is not dragged along.
std::string KeyText(int32_t mask) {
    std::string text;
    for (int i = 0; i <= 16; ++i)
        if ((static_cast<uint32_t>(mask) >> i) & 1u) text.push_back(runtime::DTMFCodeToChar(i));
    return text;
}

// The context list and combo box are created in the initialiser list because Words takes both
// pointers in its constructor. Members are initialised in the order the class declares them, so
// these two must stay declared ahead of Words.
TWortVerzweigungDlg::TWortVerzweigungDlg(DialogContext& ctx)
    : TElementDlg(ctx, QStringLiteral("Spracherkennung - Verzweigung"), kHelpId, TextListPath("word2.txt")),
      KontextWoerterListBox(new QListWidget),
      KontextComboBox(NewCombo("KontextComboBox", {})),
      Words(ctx, KontextComboBox, KontextWoerterListBox) {
    KontextWoerterListBox->setObjectName(QStringLiteral("KontextWoerterListBox"));
    BuildSettingsPage();
    BuildWordsPage();
    BuildMorePage();
    // The Build methods assign these widget pointers, so the bindings and connections have to
    // follow all three calls; any earlier they would pick up uninitialised pointers.
    speech_ = tExprRef(AnsageEdit, AnsageComboBox, FileBrowsers::Kind::Wave);
    signal_ = tFixedRef(SignalLabel, FileBrowsers::Kind::Wave);
    signal2_ = tFixedRef(Signal2Label, FileBrowsers::Kind::Wave);
    timeoutHelp_ = tFixedRef(TimeoutHilfeLabel, FileBrowsers::Kind::Wave);
    errorHelp_ = tFixedRef(FehlerHilfeLabel, FileBrowsers::Kind::Wave);
    connect(Button1, &QPushButton::clicked, this, [this] { speech_.Browse(ctx_, waveFolders_); });
    connect(SpeedButton2, &QPushButton::clicked, this, [this] { signal_.Browse(ctx_, waveFolders_); });
    connect(SpeedButton6, &QPushButton::clicked, this, [this] { signal2_.Browse(ctx_, waveFolders_); });
    connect(SpeedButton3, &QPushButton::clicked, this, [this] { timeoutHelp_.Browse(ctx_, waveFolders_); });
    connect(SpeedButton4, &QPushButton::clicked, this, [this] { errorHelp_.Browse(ctx_, waveFolders_); });
    resize(480, 560);
}

void TWortVerzweigungDlg::BuildSettingsPage() {
    QWidget* page = AddPage(QStringLiteral("Einstellung"));
    NameGroup(page, false);
    auto* ansage = new QGroupBox(QStringLiteral("Ansage (variabel, Liste erlaubt)"));
    auto* ansageRow = new QHBoxLayout(ansage);
    AnsageEdit = NewEdit("AnsageEdit", QStringLiteral("Ansage (variabel, Liste erlaubt)"));
    AnsageComboBox = NewFolderCombo("AnsageComboBox", tFolderKind::Wave);
    Button1 = NewBrowseButton("Button1");
    ansageRow->addWidget(AnsageEdit, 2);
    ansageRow->addWidget(AnsageComboBox, 1);
    ansageRow->addWidget(Button1);
    PageLayout(page)->addWidget(ansage);
    // Builds one group with a file label and its browse button. The label and button parameters
    // are references to pointers, so each call also sets the dialog's members, which the
    // constructor binds and connects afterwards.
    auto fixed = [&](const QString& caption, QLabel*& label, const char* labelName, QPushButton*& button,
                     const char* buttonName) {
        auto* group = new QGroupBox(caption);
        auto* row = new QHBoxLayout(group);
        label = NewLabel(labelName);
        button = NewBrowseButton(buttonName);
        row->addWidget(label, 1);
        row->addWidget(button);
        PageLayout(page)->addWidget(group);
    };
    fixed(QStringLiteral("Signalton vor Beginn der Erkennung "), SignalLabel, "SignalLabel", SpeedButton2, "SpeedButton2");
    ReinCheckBox = NewCheck("ReinCheckBox", U8("Erkennung während der Ansage"));
    EchoCheckBox = NewCheck("EchoCheckBox", U8("Echo-Unterdrückung aktivieren"));
    PageLayout(page)->addWidget(ReinCheckBox);
    PageLayout(page)->addWidget(EchoCheckBox);
    fixed(QStringLiteral("Signalton nach erfolgreicher Erkennung "), Signal2Label, "Signal2Label", SpeedButton6,
          "SpeedButton6");
    PageLayout(page)->addStretch();
}

void TWortVerzweigungDlg::BuildWordsPage() {
    QWidget* page = AddPage(U8("Wörter"));
    // Column 0 shows the branch label, column 1 holds the word with the key mask behind it, and
    // column 2 shows the keys as text.
    WoerterStringGrid = new QTableWidget(kBranchCount, 3);
    WoerterStringGrid->setObjectName(QStringLiteral("WoerterStringGrid"));
    WoerterStringGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    WoerterStringGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    WoerterStringGrid->horizontalHeader()->hide();
    WoerterStringGrid->verticalHeader()->hide();
    WoerterStringGrid->verticalHeader()->setDefaultSectionSize(20);
    WoerterStringGrid->setColumnWidth(0, 20);
    WoerterStringGrid->setColumnWidth(1, 130);
    WoerterStringGrid->setColumnWidth(2, 40);
    for (int r = 0; r < kBranchCount; ++r) {
        // One character per branch: rows 0 to 9 get their digit, later rows a lower-case letter.
        // Row 10 gives 10 + 87 = 97, which is 'a', and the last row, 31, gives 118, which is 'v'.
        const char label = static_cast<char>(r < 10 ? '0' + r : r + 87);
        WoerterStringGrid->setItem(r, 0, Cell(QString(QChar::fromLatin1(label))));
        WoerterStringGrid->setItem(r, 1, Cell(QString()));
        WoerterStringGrid->setItem(r, 2, Cell(QString()));
        // Has to follow the setItem calls: it writes to the items of columns 1 and 2, and item()
        // returns null for a cell that has none.
        SetMask(r, 0);
    }
    // Gives the word and key handlers a target from the start; they do nothing while no row is
    // current.
    WoerterStringGrid->setCurrentCell(0, 1);
    BitBtn1 = WordButton("BitBtn1", QStringLiteral("<"));
    BitBtn2 = WordButton("BitBtn2", QStringLiteral("entfernen "));
    auto* gridSide = new QVBoxLayout;
    gridSide->addWidget(new QLabel(U8("erkenne folgende Wörter / DTMFs ")));
    gridSide->addWidget(WoerterStringGrid, 1);
    gridSide->addWidget(BitBtn2);
    auto* middle = new QVBoxLayout;
    middle->addStretch();
    middle->addWidget(BitBtn1);
    middle->addStretch();

    auto* vocabulary = new QGroupBox(QStringLiteral("Wortschatz"));
    auto* vocabularyRows = new QVBoxLayout(vocabulary);
    auto* contextRow = new QHBoxLayout;
    SpeedButton1 = NewBrowseButton("SpeedButton1");
    SpeedButton1->setToolTip(QStringLiteral("durchsuchen"));
    contextRow->addWidget(KontextComboBox, 1);
    contextRow->addWidget(SpeedButton1);
    vocabularyRows->addLayout(contextRow);
    vocabularyRows->addWidget(KontextWoerterListBox, 1);
    BitBtn3 = WordButton("BitBtn3", U8("&hinzufügen"));
    BitBtn4 = WordButton("BitBtn4", U8("&löschen"));
    auto* wordButtons = new QHBoxLayout;
    wordButtons->addWidget(BitBtn3);
    wordButtons->addWidget(BitBtn4);
    vocabularyRows->addLayout(wordButtons);
    auto* sense = new QGroupBox(U8("DTMF Sensibilität (variabel)"));
    DTMFSenseEdit = NewEdit("DTMFSenseEdit", U8("DTMF Sensibilität (variabel)"));
    (new QVBoxLayout(sense))->addWidget(DTMFSenseEdit);
    auto* contextSide = new QVBoxLayout;
    contextSide->addWidget(vocabulary, 1);
    contextSide->addWidget(sense);

    auto* row = new QHBoxLayout;
    row->addLayout(gridSide, 1);
    row->addLayout(middle);
    row->addLayout(contextSide, 1);
    PageLayout(page)->addLayout(row, 1);

    // activated fires only for a choice by the user, so filling the box in FormShow does not wipe
    // the loaded words. The words belong to one context, so a real change empties the word column,
    // while picking the same entry again makes UserChose return false and keeps them.
    connect(KontextComboBox, &QComboBox::activated, this, [this] {
        if (Words.UserChose()) ClearWords();
    });
    connect(SpeedButton1, &QPushButton::clicked, this, &TWortVerzweigungDlg::VocabularyClick);
    connect(BitBtn1, &QPushButton::clicked, this, &TWortVerzweigungDlg::PutWordClick);
    connect(KontextWoerterListBox, &QListWidget::itemDoubleClicked, this, [this] { PutWordClick(); });
    connect(BitBtn2, &QPushButton::clicked, this, &TWortVerzweigungDlg::ClearWordClick);
    connect(WoerterStringGrid, &QTableWidget::cellDoubleClicked, this, [this] { KeysClick(); });
    // Texts 2 and 3 are the lock messages, text 4 is the question for a deletion. Words was given
    // the combo box and the list but not the grid, so neither call changes a branch.
    connect(BitBtn3, &QPushButton::clicked, this, [this] { Words.NewWord(Text(2)); });
    connect(BitBtn4, &QPushButton::clicked, this, [this] { Words.DeleteWord(Text(3), Text(4)); });
}

void TWortVerzweigungDlg::BuildMorePage() {
    QWidget* page = AddPage(QStringLiteral("Erweitert"));
    auto* duration = new QGroupBox(QStringLiteral("Dauer der Erkennung "));
    auto* durationRows = new QVBoxLayout(duration);
    auto* seconds = new QHBoxLayout;
    TimeoutEdit = NewEdit("TimeoutEdit", QStringLiteral("Sek."));
    SpeedButton5 = WordButton("SpeedButton5", QStringLiteral("Parameter..."), QStringLiteral("Spracherkennungsparameter konfigurieren"));
    seconds->addWidget(TimeoutEdit);
    seconds->addWidget(new QLabel(QStringLiteral("Sek.")));
    seconds->addStretch();
    seconds->addWidget(SpeedButton5);
    durationRows->addLayout(seconds);
    auto* timeoutHelp = new QHBoxLayout;
    TimeoutHilfeLabel = NewLabel("TimeoutHilfeLabel");
    SpeedButton3 = NewBrowseButton("SpeedButton3");
    timeoutHelp->addWidget(TimeoutHilfeLabel, 1);
    timeoutHelp->addWidget(SpeedButton3);
    durationRows->addLayout(timeoutHelp);
    // Qt makes radio buttons exclusive among those with the same parent. This pair lives in the
    // duration box and the error pair further down in its own box, so the two choices do not
    // switch each other off; a shared parent would join them.
    DauerAnsageRadioButton = new QRadioButton(QStringLiteral("spiele die Hilfsansage, und erkenne erneut"));
    DauerAnsageRadioButton->setObjectName(QStringLiteral("DauerAnsageRadioButton"));
    DauerEndeRadioButton = new QRadioButton(QStringLiteral("verlasse Element durch Ende-Ausgang"));
    DauerEndeRadioButton->setObjectName(QStringLiteral("DauerEndeRadioButton"));
    durationRows->addWidget(DauerAnsageRadioButton);
    durationRows->addWidget(DauerEndeRadioButton);
    PageLayout(page)->addWidget(duration);

    auto* error = new QGroupBox(QStringLiteral("Fehlerhafte Erkennung"));
    auto* errorRows = new QVBoxLayout(error);
    errorRows->addWidget(new QLabel(U8("Wenn ungültiges Wort erkannt wurde, oder Schwellwert unterschritten ist,")));
    auto* border = new QFormLayout;
    SchwellwertEdit = NewEdit("SchwellwertEdit", QStringLiteral("Schwellwert (0 - 65535)"));
    border->addRow(QStringLiteral("Schwellwert (0 - 65535)"), SchwellwertEdit);
    errorRows->addLayout(border);
    auto* errorHelp = new QHBoxLayout;
    FehlerHilfeLabel = NewLabel("FehlerHilfeLabel");
    SpeedButton4 = NewBrowseButton("SpeedButton4");
    errorHelp->addWidget(FehlerHilfeLabel, 1);
    errorHelp->addWidget(SpeedButton4);
    errorRows->addLayout(errorHelp);
    FehlerHilfeRadioButton = new QRadioButton(QStringLiteral("spiele die Hilfsansage und erkenne erneut."));
    FehlerHilfeRadioButton->setObjectName(QStringLiteral("FehlerHilfeRadioButton"));
    FehlerIgnorierenRadioButton = new QRadioButton(QStringLiteral("ignoriere dies."));
    FehlerIgnorierenRadioButton->setObjectName(QStringLiteral("FehlerIgnorierenRadioButton"));
    errorRows->addWidget(FehlerHilfeRadioButton);
    errorRows->addWidget(FehlerIgnorierenRadioButton);
    PageLayout(page)->addWidget(error);

    auto* repeat = new QGroupBox(QStringLiteral("Wiederholung "));
    auto* repeatRows = new QFormLayout(repeat);
    MaxfehlerEdit = NewEdit("MaxfehlerEdit", QStringLiteral("Anzahl der Wiederholungen bis Fehlerausgang"));
    repeatRows->addRow(QStringLiteral("Anzahl der Wiederholungen bis Fehlerausgang"), MaxfehlerEdit);
    PageLayout(page)->addWidget(repeat);
    auto* offset = new QGroupBox(U8("Offset für Wavewiedergabe"));
    auto* offsetRows = new QFormLayout(offset);
    OffsetEdit = NewEdit("OffsetEdit", QStringLiteral("msec nach Dateistart (variabel)"));
    offsetRows->addRow(QStringLiteral("msec nach Dateistart (variabel)"), OffsetEdit);
    PageLayout(page)->addWidget(offset);
    PageLayout(page)->addStretch();
    connect(SpeedButton5, &QPushButton::clicked, this, &TWortVerzweigungDlg::ParamsClick);
}

// The row must lie in 0 to 31, as item() returns null outside the grid.
int32_t TWortVerzweigungDlg::Mask(int row) const { return WoerterStringGrid->item(row, 1)->data(kMaskRole).toInt(); }

// The one place that writes a mask, so the key text in column 2 stays in step with it; that text
// is never read back. Other rows are not looked at: keeping a key on a single branch is the work
// of KeysClick.
void TWortVerzweigungDlg::SetMask(int row, int32_t mask) {
    WoerterStringGrid->item(row, 1)->setData(kMaskRole, mask);
    WoerterStringGrid->item(row, 2)->setText(Qs(KeyText(mask)));
}

// Empties the word texts only. The key masks stay, since they do not depend on the context.
void TWortVerzweigungDlg::ClearWords() {
    for (int r = 0; r < kBranchCount; ++r) WoerterStringGrid->item(r, 1)->setText(QString());
}

// Steps down one row so that repeated clicks work through the branches. On row 31 it stays put and
// does not wrap to the top.
void TWortVerzweigungDlg::NextRow() {
    const int row = WoerterStringGrid->currentRow();
    if (row >= 0 && row + 1 < kBranchCount) WoerterStringGrid->setCurrentCell(row + 1, 1);
}

void TWortVerzweigungDlg::load(const designer::TWortVerzweigungDlg& d) {
    waveFolders_ = d.WaveFolders;
    BezeichnerEdit->setText(Qs(d.BezeichnerEdit));
    speech_.Set(d.AnsageEdit, d.SpeechRef.Folder);
    signal_.Set(d.SignalRef);
    signal2_.Set(d.Signal2Ref);
    timeoutHelp_.Set(d.TimeoutHelpRef);
    errorHelp_.Set(d.ErrorHelpRef);
    for (int r = 0; r < kBranchCount; ++r) {
        WoerterStringGrid->item(r, 1)->setText(Qs(d.WoerterStringGrid[static_cast<size_t>(r)]));
        SetMask(r, d.WoerterMasks[static_cast<size_t>(r)]);
    }
    // Only remembers the name. FormShow fills the combo box later and selects the matching entry,
    // so a value set after showing would leave the old context on display.
    Words.CurrentContext = d.KontextComboBox;
    TimeoutEdit->setText(Qs(d.TimeoutEdit));
    SchwellwertEdit->setText(Qs(d.SchwellwertEdit));
    MaxfehlerEdit->setText(Qs(d.MaxfehlerEdit));
    ReinCheckBox->setChecked(d.ReinCheckBox);
    EchoCheckBox->setChecked(d.EchoCheckBox);
    DauerAnsageRadioButton->setChecked(d.DauerAnsageRadioButton);
    // Both buttons have to be set. Qt ignores setChecked(false) on the checked button of an
    // exclusive pair, so when the flag is false the line above may do nothing, and checking the
    // partner is what moves the mark. The error pair below works the same way.
    DauerEndeRadioButton->setChecked(!d.DauerAnsageRadioButton);
    FehlerHilfeRadioButton->setChecked(d.FehlerHilfeRadioButton);
    FehlerIgnorierenRadioButton->setChecked(!d.FehlerHilfeRadioButton);
    DTMFSenseEdit->setText(Qs(d.DTMFSenseEdit));
    OffsetEdit->setText(Qs(d.OffsetEdit));
    reactionTime_ = d.ReactTime;
}

void TWortVerzweigungDlg::store(designer::TWortVerzweigungDlg& d) const {
    d.BezeichnerEdit = Bytes(BezeichnerEdit->text());
    d.SpeechRef = speech_.Ref();
    d.AnsageEdit = Bytes(AnsageEdit->text());
    d.SignalRef = signal_.Ref();
    d.Signal2Ref = signal2_.Ref();
    d.TimeoutHelpRef = timeoutHelp_.Ref();
    d.ErrorHelpRef = errorHelp_.Ref();
    for (int r = 0; r < kBranchCount; ++r) {
        const auto at = static_cast<size_t>(r);
        // The cut is made after the conversion to bytes, so the limit counts 32 bytes; shorter
        // words pass through whole.
        d.WoerterStringGrid[at] = Bytes(WoerterStringGrid->item(r, 1)->text()).substr(0, kMaxWordLength);
        d.WoerterMasks[at] = Mask(r);
    }
    d.KontextComboBox = Bytes(KontextComboBox->currentText());
    d.TimeoutEdit = Bytes(TimeoutEdit->text());
    d.SchwellwertEdit = Bytes(SchwellwertEdit->text());
    d.MaxfehlerEdit = Bytes(MaxfehlerEdit->text());
    d.ReinCheckBox = ReinCheckBox->isChecked();
    d.EchoCheckBox = EchoCheckBox->isChecked();
    d.DauerAnsageRadioButton = DauerAnsageRadioButton->isChecked();
    // Derived from the partner, not read from its own button, so the stored pair is always
    // opposite, even if neither button were checked.
    d.DauerEndeRadioButton = !d.DauerAnsageRadioButton;
    d.FehlerHilfeRadioButton = FehlerHilfeRadioButton->isChecked();
    d.FehlerIgnorierenRadioButton = !d.FehlerHilfeRadioButton;
    d.DTMFSenseEdit = Bytes(DTMFSenseEdit->text());
    d.OffsetEdit = Bytes(OffsetEdit->text());
    d.ReactTime = reactionTime_;
}

// The dialog is reused, so the refresh runs with each show event and not once in the constructor.
void TWortVerzweigungDlg::showEvent(QShowEvent* e) {
    FormShow();
    TElementDlg::showEvent(e);
}

// Needs the context name that load put into Words. The loop hands each mask back to SetMask
// unchanged, just to redraw the key texts.
void TWortVerzweigungDlg::FormShow() {
    Words.FillContexts();
    BitBtn1->setEnabled(tAsrOps::Loaded());
    for (int r = 0; r < kBranchCount; ++r) SetMask(r, Mask(r));
}

// Puts the selected context word into the current row, replacing what is there, unless some row
// already holds it: a word may lead to one branch only. Either way list and grid are moved on, so
// repeated clicks fill consecutive rows. With "ja" in row 0 and row 4 current, choosing "ja" again
// leaves row 4 as it was and goes on to row 5. The comparison is exact, so spellings that differ
// in case count as different words.
void TWortVerzweigungDlg::PutWordClick() {
    const std::string word = Words.SelectedWord();
    const int row = WoerterStringGrid->currentRow();
    if (word.empty() || row < 0) return;
    bool used = false;
    for (int r = 0; r < kBranchCount; ++r) used = used || Bytes(WoerterStringGrid->item(r, 1)->text()) == word;
    if (!used) WoerterStringGrid->item(row, 1)->setText(Qs(word));
    Words.SelectNextWord();
    NextRow();
}

// Takes away the word but not the keys of the row, then steps on, so a run of rows can be emptied
// by repeated clicks.
void TWortVerzweigungDlg::ClearWordClick() {
    const int row = WoerterStringGrid->currentRow();
    if (row < 0) return;
    WoerterStringGrid->item(row, 1)->setText(QString());
    NextRow();
}

// The chosen keys move to this branch: every other branch loses them.
void TWortVerzweigungDlg::KeysClick() {
    const int row = WoerterStringGrid->currentRow();
    if (row < 0) return;
    TDTMFasrDlg dlg(this);
    dlg.SetMask(Mask(row));
    if (!RunSub(dlg)) return;
    const int32_t mask = dlg.Mask();
    // Suppose row 2 gets mask 3 (bits 0 and 1) while row 5 holds 6 (bits 1 and 2): row 5 becomes 6
    // & ~3 = 4 and keeps only bit 2. The current row takes the new mask as a whole, so keys
    // dropped in the dialog leave it and go to no other branch.
    for (int r = 0; r < kBranchCount; ++r) SetMask(r, r == row ? mask : (Mask(r) & ~mask));
}

// A different context empties the words, as with the combo box; the same one keeps them. The key
// texts are redrawn in both cases.
void TWortVerzweigungDlg::VocabularyClick() {
    if (Words.ChooseVocabulary()) ClearWords();
    for (int r = 0; r < kBranchCount; ++r) SetMask(r, Mask(r));
}

// The form is created anew for each call, so the current value goes in first and comes back only
// when RunSub reports success. Until store runs, the value lives in the member alone.
void TWortVerzweigungDlg::ParamsClick() {
    TASRParamForm form(ctx_);
    form.SpinEdit1->setValue(reactionTime_);
    if (RunSub(form)) reactionTime_ = form.SpinEdit1->value();
}

void TWortVerzweigungDlg::MoreChecks(tValidation& v) const {
    auto add = [&](int id) { v.Messages.push_back({id, Text(id)}); };
    // Without a context the method ends here, so text 0 is the only message it adds.
    if (KontextComboBox->currentIndex() < 0) return add(0);
    // A text of exactly two double quotes is accepted without the expression check. A failure here
    // does not end the method, so text 1 can stand beside text 5 or 6.
    if (AnsageEdit->text() != QStringLiteral("\"\"") &&
        !CheckPasses(FieldCheck(TextOf(AnsageEdit), tCheckKind::StrExpr, 1, kNotForListName)))
        add(1);
    // The offset is looked at only when the sensitivity passes, so at most one of texts 5 and 6 is
    // added.
    if (!CheckPasses(FieldCheck(TextOf(DTMFSenseEdit), tCheckKind::IntExpr, 5))) add(5);
    else if (!CheckPasses(FieldCheck(TextOf(OffsetEdit), tCheckKind::IntExpr, 6))) add(6);
    // The plain number fields have their turn only when nothing so far keeps the dialog open. Each
    // bad one then adds its own message, made from the framework text and the caption of the
    // field.
    if (v.StaysOpen()) return;
    for (const tCheck& c : {NumberCheck(TextOf(TimeoutEdit), "Sek."),
                            NumberCheck(TextOf(SchwellwertEdit), "Schwellwert (0 - 65535)"),
                            NumberCheck(TextOf(MaxfehlerEdit), "Anzahl der Wiederholungen bis Fehlerausgang")})
        if (!CheckPasses(c)) v.Messages.push_back({kBadNumber, FrameworkText(kBadNumber, c.Label)});
}

}  // namespace tavrix::designer::dialogs
