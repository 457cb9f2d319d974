/*
 * Edits a speech recognition element that branches by word or DTMF key: a grid with one row per
 * branch, filled from a vocabulary list beside it. The word is the text of column 1, and the keys
 * are a bit mask in the same cell's user data; column 2 only shows that mask as characters, and
 * SetMask keeps both in step. The click handlers change the grid, while load and store copy it
 * from and to the record. What is not special to this dialog, such as the shared settings and
 * further number checks, is left to calls of the base class.
 */
#include "txword2.h"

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
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTableWidget>
#include <QtWidgets/QVBoxLayout>

#include "DTMFDlg.h"
#include "DialogRunner.h"
#include "ServiceRanges.h"
#include "txRecDef.h"

namespace tavrix::designer::dialogs {

using gui::U8;

namespace {
// A data role apart from the displayed text, so setting or clearing a word leaves the keys of that
// row alone.
constexpr int kMaskRole = Qt::UserRole;

QTableWidgetItem* Cell(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    // Without the editable flag a double click starts no cell editor and is free to open the key
    // dialog.
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    return item;
}
}  // namespace

// Tests bits 0 to 16 in rising order and ignores higher ones. A mask of 5 has bits 0 and 2 set and
// gives the characters of codes 0 and 2; a mask of 0 gives an empty text.
std::string KeyText(int32_t mask) {
    std::string text;
    for (int i = 0; i <= 16; ++i)
        if ((static_cast<uint32_t>(mask) >> i) & 1u) text.push_back(runtime::DTMFCodeToChar(i));
    return text;
}

TWortVerzweigungDlg::TWortVerzweigungDlg(DialogContext& ctx)
    : TWordDlgBase(ctx, QStringLiteral("Spracherkennung - Verzweigung"), kHelpId, TextListPath("word2.txt")) {
    BuildSettingsPage();
    BuildWordsPage();
    BuildMorePage();
    // Needs the three buttons, so it follows the page builders.
    BindRefs(SpeedButton6, SpeedButton3, SpeedButton4);
    resize(480, 560);
}

void TWortVerzweigungDlg::BuildSettingsPage() {
    QWidget* page = AddSettingsPage();
    ReinCheckBox = NewCheck("ReinCheckBox", U8("Erkennung während der Ansage"));
    EchoCheckBox = NewCheck("EchoCheckBox", U8("Echo-Unterdrückung aktivieren"));
    PageLayout(page)->addWidget(ReinCheckBox);
    PageLayout(page)->addWidget(EchoCheckBox);
    AddRefGroup(page, QStringLiteral("Signalton nach erfolgreicher Erkennung "), Signal2Label, "Signal2Label",
                SpeedButton6, "SpeedButton6");
    PageLayout(page)->addStretch();
}

void TWortVerzweigungDlg::BuildWordsPage() {
    QWidget* page = AddPage(U8("Wörter"));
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
    // Each cell gets its item here, because Mask, SetMask and the word handlers use item() without
    // a null test. SetMask needs both items of the row, so it comes last.
    for (int r = 0; r < kBranchCount; ++r) {
        // Rows 0 to 9 are labelled with digits and later ones with letters: row 10 gives 10 + 87 =
        // 97, which is 'a'.
        const char label = static_cast<char>(r < 10 ? '0' + r : r + 87);
        WoerterStringGrid->setItem(r, 0, Cell(QString(QChar::fromLatin1(label))));
        WoerterStringGrid->setItem(r, 1, Cell(QString()));
        WoerterStringGrid->setItem(r, 2, Cell(QString()));
        SetMask(r, 0);
    }
    // Gives the grid a current row from the start, as the buttons act on that row and do nothing
    // without one.
    WoerterStringGrid->setCurrentCell(0, 1);
    // Room for the three columns beside the vertical scroll bar: no horizontal one.
    int columns = 0;
    // With the widths set above this adds up to 20 + 130 + 40 = 190.
    for (int c = 0; c < WoerterStringGrid->columnCount(); ++c) columns += WoerterStringGrid->columnWidth(c);
    WoerterStringGrid->setMinimumWidth(columns + 2 * WoerterStringGrid->frameWidth() +
                                       WoerterStringGrid->verticalScrollBar()->sizeHint().width() + 2);
    BitBtn1 = NewButton("BitBtn1", QStringLiteral("<"));
    BitBtn2 = NewButton("BitBtn2", QStringLiteral("entfernen "));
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
    vocabularyRows->addLayout(ContextRow(SpeedButton1, "SpeedButton1"));
    vocabularyRows->addWidget(KontextWoerterListBox, 1);
    BitBtn3 = NewButton("BitBtn3", U8("&hinzufügen"));
    BitBtn4 = NewButton("BitBtn4", U8("&löschen"));
    auto* wordButtons = new QHBoxLayout;
    wordButtons->addWidget(BitBtn3);
    wordButtons->addWidget(BitBtn4);
    vocabularyRows->addLayout(wordButtons);
    auto* sense = NewEditGroup("DTMFSenseEdit", U8("DTMF Sensibilität (variabel)"), DTMFSenseEdit);
    auto* contextSide = new QVBoxLayout;
    contextSide->addWidget(vocabulary, 1);
    contextSide->addWidget(sense);

    auto* row = new QHBoxLayout;
    row->addLayout(gridSide, 1);
    row->addLayout(middle);
    row->addLayout(contextSide, 1);
    PageLayout(page)->addLayout(row, 1);

    // activated is emitted for a choice by the user and not for a change made in code, so loading
    // an element cannot clear its words here.
    connect(KontextComboBox, &QComboBox::activated, this, [this] {
        if (Words.UserChose()) ClearWords();
    });
    connect(SpeedButton1, &QPushButton::clicked, this, &TWortVerzweigungDlg::VocabularyClick);
    connect(BitBtn1, &QPushButton::clicked, this, &TWortVerzweigungDlg::PutWordClick);
    connect(KontextWoerterListBox, &QListWidget::itemDoubleClicked, this, [this] { PutWordClick(); });
    connect(BitBtn2, &QPushButton::clicked, this, &TWortVerzweigungDlg::ClearWordClick);
    connect(WoerterStringGrid, &QTableWidget::cellDoubleClicked, this, [this] { KeysClick(); });
    connect(BitBtn3, &QPushButton::clicked, this, [this] { Words.NewWord(Text(2)); });
    connect(BitBtn4, &QPushButton::clicked, this, [this] { Words.DeleteWord(Text(3), Text(4)); });
}

void TWortVerzweigungDlg::BuildMorePage() {
    QWidget* page = AddPage(QStringLiteral("Erweitert"));
    auto* duration = new QGroupBox(QStringLiteral("Dauer der Erkennung "));
    auto* durationRows = new QVBoxLayout(duration);
    durationRows->addLayout(SecondsRow());
    durationRows->addLayout(NewRefRow(TimeoutHilfeLabel, "TimeoutHilfeLabel", SpeedButton3, "SpeedButton3"));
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
    errorRows->addLayout(BorderRow());
    errorRows->addLayout(NewRefRow(FehlerHilfeLabel, "FehlerHilfeLabel", SpeedButton4, "SpeedButton4"));
    FehlerHilfeRadioButton = new QRadioButton(QStringLiteral("spiele die Hilfsansage und erkenne erneut."));
    FehlerHilfeRadioButton->setObjectName(QStringLiteral("FehlerHilfeRadioButton"));
    FehlerIgnorierenRadioButton = new QRadioButton(QStringLiteral("ignoriere dies."));
    FehlerIgnorierenRadioButton->setObjectName(QStringLiteral("FehlerIgnorierenRadioButton"));
    errorRows->addWidget(FehlerHilfeRadioButton);
    errorRows->addWidget(FehlerIgnorierenRadioButton);
    PageLayout(page)->addWidget(error);

    AddRepeatGroup(page);
    AddOffsetGroup(page);
    PageLayout(page)->addStretch();
}

// The row must lie within the grid. A cell without a stored mask would give 0, that is, no keys.
int32_t TWortVerzweigungDlg::Mask(int row) const { return WoerterStringGrid->item(row, 1)->data(kMaskRole).toInt(); }

void TWortVerzweigungDlg::SetMask(int row, int32_t mask) {
    WoerterStringGrid->item(row, 1)->setData(kMaskRole, mask);
    WoerterStringGrid->item(row, 2)->setText(Qs(KeyText(mask)));
}

// Clears the texts only; the masks in the same cells stay, since keys do not depend on the
// vocabulary.
void TWortVerzweigungDlg::ClearWords() {
    for (int r = 0; r < kBranchCount; ++r) WoerterStringGrid->item(r, 1)->setText(QString());
}

// Stops at the last row without wrapping, so further clicks keep acting on that row.
void TWortVerzweigungDlg::NextRow() {
    const int row = WoerterStringGrid->currentRow();
    if (row >= 0 && row + 1 < kBranchCount) WoerterStringGrid->setCurrentCell(row + 1, 1);
}

void TWortVerzweigungDlg::load(const designer::TWortVerzweigungDlg& d) {
    LoadShared(d);
    for (int r = 0; r < kBranchCount; ++r) {
        WoerterStringGrid->item(r, 1)->setText(Qs(d.WoerterStringGrid[static_cast<size_t>(r)]));
        SetMask(r, d.WoerterMasks[static_cast<size_t>(r)]);
    }
    DauerAnsageRadioButton->setChecked(d.DauerAnsageRadioButton);
    // The second button of each pair is set as the opposite of the first, so a record with both
    // flags equal still loads with exactly one button checked. store derives the second flag in
    // the same way.
    DauerEndeRadioButton->setChecked(!d.DauerAnsageRadioButton);
    FehlerHilfeRadioButton->setChecked(d.FehlerHilfeRadioButton);
    FehlerIgnorierenRadioButton->setChecked(!d.FehlerHilfeRadioButton);
}

void TWortVerzweigungDlg::store(designer::TWortVerzweigungDlg& d) const {
    StoreShared(d);
    for (int r = 0; r < kBranchCount; ++r) {
        const auto at = static_cast<size_t>(r);
        // The limit counts the bytes of the stored form and not the characters of the QString;
        // shorter words pass unchanged.
        d.WoerterStringGrid[at] = Bytes(WoerterStringGrid->item(r, 1)->text()).substr(0, kMaxWordLength);
        d.WoerterMasks[at] = Mask(r);
    }
    d.DauerAnsageRadioButton = DauerAnsageRadioButton->isChecked();
    d.DauerEndeRadioButton = !d.DauerAnsageRadioButton;
    d.FehlerHilfeRadioButton = FehlerHilfeRadioButton->isChecked();
    d.FehlerIgnorierenRadioButton = !d.FehlerHilfeRadioButton;
}

void TWortVerzweigungDlg::FormShow() {
    TWordDlgBase::FormShow();
    // Writing each mask back to itself looks idle but builds the key text in column 2 anew.
    for (int r = 0; r < kBranchCount; ++r) SetMask(r, Mask(r));
}

// Puts the selected vocabulary word into the current row and moves both selections on, so repeated
// clicks fill row after row.
void TWortVerzweigungDlg::PutWordClick() {
    const std::string word = Words.SelectedWord();
    const int row = WoerterStringGrid->currentRow();
    if (word.empty() || row < 0) return;
    bool used = false;
    // A word may stand in one branch only. If "ja" is already in row 0 and row 3 is current, row 3
    // keeps its text, yet both selections still advance.
    for (int r = 0; r < kBranchCount; ++r) used = used || Bytes(WoerterStringGrid->item(r, 1)->text()) == word;
    if (!used) WoerterStringGrid->item(row, 1)->setText(Qs(word));
    Words.SelectNextWord();
    NextRow();
}

void TWortVerzweigungDlg::ClearWordClick() {
    const int row = WoerterStringGrid->currentRow();
    if (row < 0) return;
    // Only the word goes; the keys of the row stay.
    WoerterStringGrid->item(row, 1)->setText(QString());
    NextRow();
}

// The chosen keys move to this branch: every other branch loses them.
void TWortVerzweigungDlg::KeysClick() {
    const int row = WoerterStringGrid->currentRow();
    if (row < 0) return;
    TDTMFasrDlg dlg(this);
    dlg.SetMask(Mask(row));
    // The key dialog works on its own copy of the mask, so leaving it without OK changes no
    // branch.
    if (!RunSub(dlg)) return;
    const int32_t mask = dlg.Mask();
    // Keeps every key in at most one of the branches. If row 1 gets mask 6 and row 4 had 12, row 4
    // is left with 12 & ~6 = 8; a branch that shares no key keeps its mask.
    for (int r = 0; r < kBranchCount; ++r) SetMask(r, r == row ? mask : (Mask(r) & ~mask));
}

void TWortVerzweigungDlg::VocabularyClick() {
    // The words are cleared only if the call reports true, while the key texts below are written
    // anew in either case.
    if (Words.ChooseVocabulary()) ClearWords();
    for (int r = 0; r < kBranchCount; ++r) SetMask(r, Mask(r));
}

void TWortVerzweigungDlg::MoreChecks(tValidation& v) const {
    auto add = [&](int id) { AddMessage(v, id); };
    // Without a chosen context this is the only message, and the remaining checks are skipped.
    if (KontextComboBox->currentIndex() < 0) return add(0);
    // An edit holding just two quotes, the empty string literal, is accepted without the
    // expression check.
    if (AnsageEdit->text() != QStringLiteral("\"\"") &&
        !CheckPasses(FieldCheck(TextOf(AnsageEdit), tCheckKind::StrExpr, 1, kNotForListName)))
        add(1);
    // The offset is looked at only if the sensitivity check added no failure, so these two never
    // report together.
    if (!AddFailure(v, RangeCheck(TextOf(DTMFSenseEdit), ranges::SpeechSense, 5)) &&
        !CheckPasses(FieldCheck(TextOf(OffsetEdit), tCheckKind::IntExpr, 6)))
        add(6);
    // The further number checks run only while no message so far keeps the dialog open.
    if (!v.StaysOpen()) NumberChecks(v);
}

}  // namespace tavrix::designer::dialogs
