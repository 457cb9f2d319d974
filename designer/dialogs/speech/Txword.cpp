#include "Txword.h"

#include <QtWidgets/QSpinBox>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QVBoxLayout>

#include "DTMFDlg.h"
#include "DialogRunner.h"
#include "MessageSink.h"
#include "ParserVars.h"
#include "ServiceRanges.h"
#include "Txcontex.h"
#include "asrparamdlg.h"
#include "txdevelo.h"
#include "txelemenFields.h"

namespace tavrix::designer::dialogs {

using gui::U8;

namespace {
constexpr int kWordWarning = 73;
constexpr int kWordQuestion = 74;
constexpr uint32_t kKeyBits = 0x1FFFF;  // the 17 keys; unchecking drops anything above

QListWidget* List(const char* name) {
    auto* l = new QListWidget;
    l->setObjectName(QString::fromLatin1(name));
    return l;
}
}  // namespace

// ---- Context handling shared by both word dialogs --------------------------------------------

tWordContext::tWordContext(DialogContext& ctx, QComboBox* contexts, QListWidget* words)
    : ctx_(ctx), ops_(ctx.AsrDatabase), contexts_(contexts), words_(words) {}

void tWordContext::FillContexts() {
    const bool loaded = tAsrOps::Loaded();
    contexts_->setEnabled(loaded);
    words_->setEnabled(loaded);
    if (!loaded) {
        contexts_->clear();
        return;
    }
    // An engine that cannot list leaves the box as it was.
    if (const auto names = ops_.Contexts()) {
        const QSignalBlocker block(contexts_);
        contexts_->clear();
        int chosen = -1;
        for (const std::string& n : *names) {
            if (n == CurrentContext) chosen = contexts_->count();
            contexts_->addItem(TElementDlg::Qs(n));
        }
        contexts_->setCurrentIndex(chosen);
    }
    FillWords();
}

void tWordContext::FillWords() {
    if (!tAsrOps::Loaded() || contexts_->currentText().isEmpty()) return;
    words_->clear();
    const int32_t handle = ops_.Open(TElementDlg::Bytes(contexts_->currentText()), kAsrRead);
    if (!tAsrOps::IsHandle(handle)) return;
    for (const std::string& w : tAsrOps::Words(handle)) words_->addItem(TElementDlg::Qs(w));
    tAsrOps::Close(handle, 0);
}

bool tWordContext::UserChose() {
    const std::string chosen = TElementDlg::Bytes(contexts_->currentText());
    if (chosen == CurrentContext) return false;
    FillWords();
    CurrentContext = chosen;
    return true;
}

bool tWordContext::ChooseVocabulary() {
    TWortschaetzeDlg dlg(ctx_);
    dlg.ContextName = CurrentContext;
    if (ctx_.Runner(dlg) != QDialog::Accepted) return false;
    const bool other = dlg.ContextName != CurrentContext;
    CurrentContext = dlg.ContextName;
    FillContexts();
    return other;
}

void tWordContext::NewWord(const std::string& lockText) {
    const int32_t handle = ops_.Open(TElementDlg::Bytes(contexts_->currentText()), kAsrWrite);
    if (handle == kAsrLocked) {
        ctx_.Messages.Show(lockText, ctx_.Main.anyLanguageDLG1.Text(kWordWarning), gui::MsgIcon::Warning);
        return;
    }
    if (!tAsrOps::IsHandle(handle)) return;
    {
        TWortBearbeitenDlg dlg(ctx_, handle);
        if (ctx_.Runner(dlg) == QDialog::Accepted) words_->addItem(TElementDlg::Qs(dlg.Word()));
    }
    tAsrOps::Close(handle, 1);
}

void tWordContext::DeleteWord(const std::string& lockText, const std::string& question) {
    const int32_t handle = ops_.Open(TElementDlg::Bytes(contexts_->currentText()), kAsrWrite);
    if (handle == kAsrLocked) {
        ctx_.Messages.Show(lockText, ctx_.Main.anyLanguageDLG1.Text(kWordWarning), gui::MsgIcon::Warning);
        return;
    }
    if (!tAsrOps::IsHandle(handle)) return;
    if (QListWidgetItem* item = words_->currentItem()) {
        const std::string word = TElementDlg::Bytes(item->text());
        if (ctx_.Messages.Show(question + word, ctx_.Main.anyLanguageDLG1.Text(kWordQuestion),
                               gui::MsgIcon::Question, gui::MsgButtons::YesNo) == gui::MsgResult::Yes) {
            if (const auto wordClass = tAsrOps::Info(handle, kAsrInfoWordClass)) {
                tAsrOps::DeleteWord(handle, *wordClass, word);
                delete item;
            }
        }
    }
    tAsrOps::Close(handle, 1);
}

std::string tWordContext::SelectedWord() const {
    const QListWidgetItem* item = words_->currentItem();
    return item ? TElementDlg::Bytes(item->text()) : std::string();
}

void tWordContext::SelectNextWord() {
    const int row = words_->currentRow();
    if (row >= 0 && row + 1 < words_->count()) words_->setCurrentRow(row + 1);
}

// ---- Parts shared by both word dialogs ------------------------------------------------------

TWordDlgBase::TWordDlgBase(DialogContext& ctx, const QString& caption, int helpId, const QString& textList)
    : TElementDlg(ctx, caption, helpId, textList),
      KontextComboBox(NewCombo("KontextComboBox", {})),
      KontextWoerterListBox(List("KontextWoerterListBox")),
      Words(ctx, KontextComboBox, KontextWoerterListBox) {}

QWidget* TWordDlgBase::AddSettingsPage() {
    QWidget* page = AddPage(QStringLiteral("Einstellung"));
    NameGroup(page, false);
    PageLayout(page)->addWidget(
        NewSpeechGroup(QStringLiteral("Ansage (variabel, Liste erlaubt)"), AnsageEdit, AnsageComboBox, Button1));
    AddRefGroup(page, QStringLiteral("Signalton vor Beginn der Erkennung "), SignalLabel, "SignalLabel", SpeedButton2,
                "SpeedButton2");
    return page;
}

void TWordDlgBase::AddRefGroup(QWidget* page, const QString& caption, QLabel*& label, const char* labelName,
                               QPushButton*& button, const char* buttonName) {
    label = NewLabel(labelName);
    button = NewBrowseButton(buttonName);
    PageLayout(page)->addWidget(RefGroup(caption, label, button));
}

QHBoxLayout* TWordDlgBase::NewRefRow(QLabel*& label, const char* labelName, QPushButton*& button,
                                     const char* buttonName) {
    label = NewLabel(labelName);
    button = NewBrowseButton(buttonName);
    return RefRow(label, button);
}

QHBoxLayout* TWordDlgBase::ContextRow(QPushButton*& button, const char* buttonName) {
    auto* row = new QHBoxLayout;
    button = NewBrowseButton(buttonName);
    button->setToolTip(QStringLiteral("durchsuchen"));
    row->addWidget(KontextComboBox, 1);
    row->addWidget(button);
    return row;
}

QHBoxLayout* TWordDlgBase::SecondsRow() {
    auto* seconds = new QHBoxLayout;
    TimeoutEdit = NewEdit("TimeoutEdit", QStringLiteral("Sek."));
    SpeedButton5 = NewButton("SpeedButton5", QStringLiteral("Parameter..."),
                             QStringLiteral("Spracherkennungsparameter konfigurieren"));
    seconds->addWidget(TimeoutEdit);
    seconds->addWidget(new QLabel(QStringLiteral("Sek.")));
    seconds->addStretch();
    seconds->addWidget(SpeedButton5);
    connect(SpeedButton5, &QPushButton::clicked, this, &TWordDlgBase::ParamsClick);
    return seconds;
}

QFormLayout* TWordDlgBase::BorderRow() {
    auto* border = new QFormLayout;
    SchwellwertEdit = NewEdit("SchwellwertEdit", QStringLiteral("Schwellwert (0 - 65535)"));
    border->addRow(QStringLiteral("Schwellwert (0 - 65535)"), SchwellwertEdit);
    return border;
}

void TWordDlgBase::AddRepeatGroup(QWidget* page) {
    auto* repeat = new QGroupBox(QStringLiteral("Wiederholung "));
    auto* repeatRows = new QFormLayout(repeat);
    MaxfehlerEdit = NewEdit("MaxfehlerEdit", QStringLiteral("Anzahl der Wiederholungen bis Fehlerausgang"));
    repeatRows->addRow(QStringLiteral("Anzahl der Wiederholungen bis Fehlerausgang"), MaxfehlerEdit);
    PageLayout(page)->addWidget(repeat);
}

void TWordDlgBase::AddOffsetGroup(QWidget* page) {
    auto* offset = new QGroupBox(U8("Offset für Wavewiedergabe"));
    auto* offsetRows = new QFormLayout(offset);
    OffsetEdit = NewEdit("OffsetEdit", QStringLiteral("msec nach Dateistart (variabel)"));
    offsetRows->addRow(QStringLiteral("msec nach Dateistart (variabel)"), OffsetEdit);
    PageLayout(page)->addWidget(offset);
}

void TWordDlgBase::BindRefs(QPushButton* signal2, QPushButton* timeoutHelp, QPushButton* errorHelp) {
    speech_ = tExprRef(AnsageEdit, AnsageComboBox, FileBrowsers::Kind::Wave);
    signal_ = tFixedRef(SignalLabel, FileBrowsers::Kind::Wave);
    signal2_ = tFixedRef(Signal2Label, FileBrowsers::Kind::Wave);
    timeoutHelp_ = tFixedRef(TimeoutHilfeLabel, FileBrowsers::Kind::Wave);
    errorHelp_ = tFixedRef(FehlerHilfeLabel, FileBrowsers::Kind::Wave);
    connect(Button1, &QPushButton::clicked, this, [this] { speech_.Browse(ctx_, waveFolders_); });
    connect(SpeedButton2, &QPushButton::clicked, this, [this] { signal_.Browse(ctx_, waveFolders_); });
    connect(signal2, &QPushButton::clicked, this, [this] { signal2_.Browse(ctx_, waveFolders_); });
    connect(timeoutHelp, &QPushButton::clicked, this, [this] { timeoutHelp_.Browse(ctx_, waveFolders_); });
    connect(errorHelp, &QPushButton::clicked, this, [this] { errorHelp_.Browse(ctx_, waveFolders_); });
}

template <class D>
void TWordDlgBase::LoadShared(const D& d) {
    waveFolders_ = d.WaveFolders;
    BezeichnerEdit->setText(Qs(d.BezeichnerEdit));
    speech_.Set(d.AnsageEdit, d.SpeechRef.Folder);
    signal_.Set(d.SignalRef);
    signal2_.Set(d.Signal2Ref);
    timeoutHelp_.Set(d.TimeoutHelpRef);
    errorHelp_.Set(d.ErrorHelpRef);
    Words.CurrentContext = d.KontextComboBox;
    TimeoutEdit->setText(Qs(d.TimeoutEdit));
    SchwellwertEdit->setText(Qs(d.SchwellwertEdit));
    MaxfehlerEdit->setText(Qs(d.MaxfehlerEdit));
    ReinCheckBox->setChecked(d.ReinCheckBox);
    EchoCheckBox->setChecked(d.EchoCheckBox);
    DTMFSenseEdit->setText(Qs(d.DTMFSenseEdit));
    OffsetEdit->setText(Qs(d.OffsetEdit));
    reactionTime_ = d.ReactTime;
}

template <class D>
void TWordDlgBase::StoreShared(D& d) const {
    d.BezeichnerEdit = Bytes(BezeichnerEdit->text());
    d.SpeechRef = speech_.Ref();
    d.AnsageEdit = Bytes(AnsageEdit->text());
    d.SignalRef = signal_.Ref();
    d.Signal2Ref = signal2_.Ref();
    d.TimeoutHelpRef = timeoutHelp_.Ref();
    d.ErrorHelpRef = errorHelp_.Ref();
    d.KontextComboBox = Bytes(KontextComboBox->currentText());
    d.TimeoutEdit = Bytes(TimeoutEdit->text());
    d.SchwellwertEdit = Bytes(SchwellwertEdit->text());
    d.MaxfehlerEdit = Bytes(MaxfehlerEdit->text());
    d.ReinCheckBox = ReinCheckBox->isChecked();
    d.EchoCheckBox = EchoCheckBox->isChecked();
    d.DTMFSenseEdit = Bytes(DTMFSenseEdit->text());
    d.OffsetEdit = Bytes(OffsetEdit->text());
    d.ReactTime = reactionTime_;
}

template void TWordDlgBase::LoadShared(const designer::TWortDlg&);
template void TWordDlgBase::LoadShared(const designer::TWortVerzweigungDlg&);
template void TWordDlgBase::StoreShared(designer::TWortDlg&) const;
template void TWordDlgBase::StoreShared(designer::TWortVerzweigungDlg&) const;

void TWordDlgBase::showEvent(QShowEvent* e) {
    FormShow();
    TElementDlg::showEvent(e);
}

void TWordDlgBase::FormShow() {
    Words.FillContexts();
    BitBtn1->setEnabled(tAsrOps::Loaded());
}

void TWordDlgBase::ParamsClick() {
    TASRParamForm form(ctx_);
    form.SpinEdit1->setValue(reactionTime_);
    if (RunSub(form)) reactionTime_ = form.SpinEdit1->value();
}

void TWordDlgBase::AddMessage(tValidation& v, int id) const { v.Messages.push_back({id, Text(id)}); }

void TWordDlgBase::NumberChecks(tValidation& v) const {
    for (const tCheck& c : {NumberCheck(TextOf(TimeoutEdit), "Sek."),
                            NumberCheck(TextOf(SchwellwertEdit), "Schwellwert (0 - 65535)"),
                            NumberCheck(TextOf(MaxfehlerEdit), "Anzahl der Wiederholungen bis Fehlerausgang")})
        if (!CheckPasses(c)) v.Messages.push_back({kBadNumber, FrameworkText(kBadNumber, c.Label)});
}

// ---- Spracherkennung - Wort speichern --------------------------------------------------------

TWortDlg::TWortDlg(DialogContext& ctx)
    : TWordDlgBase(ctx, QStringLiteral("Spracherkennung - Wort speichern"), kHelpId, TextListPath("word.txt")) {
    BuildSettingsPage();
    BuildWordsPage();
    BuildMorePage();
    BindRefs(SpeedButton7, SpeedButton1, SpeedButton3);
    resize(480, 520);
}

void TWortDlg::BuildSettingsPage() {
    QWidget* page = AddSettingsPage();
    auto* variable = new QGroupBox(QStringLiteral("erkanntes Wort speichern in der String-Variablen "));
    VariableEdit = NewEdit("VariableEdit", QStringLiteral("erkanntes Wort speichern in der String-Variablen"));
    (new QVBoxLayout(variable))->addWidget(VariableEdit);
    PageLayout(page)->addWidget(variable);
    LeerCheckBox = NewCheck("LeerCheckBox", QStringLiteral("Leerzeichen entfernen (Kontinuierliche Ziffer-Erkennung)"));
    ReinCheckBox = NewCheck("ReinCheckBox", U8("Erkennung während der Ansage"));
    EchoCheckBox = NewCheck("EchoCheckBox", U8("Echo-Unterdrückung aktivieren"));
    for (QCheckBox* c : {LeerCheckBox, ReinCheckBox, EchoCheckBox}) PageLayout(page)->addWidget(c);
    AddRefGroup(page, QStringLiteral("Signalton nach erfolgreicher Erkennung "), Signal2Label, "Signal2Label",
                SpeedButton7, "SpeedButton7");
    PageLayout(page)->addStretch();
}

void TWortDlg::BuildWordsPage() {
    QWidget* page = AddPage(U8("Wörter"));
    auto* group = new QGroupBox(U8("Wortschatz && Erkennungkonfiguration"));
    auto* inGroup = new QVBoxLayout(group);
    inGroup->addLayout(ContextRow(SpeedButton4, "SpeedButton4"));
    StaticRadioButton = new QRadioButton(QStringLiteral("Verwende statischen Wortschatz:"));
    StaticRadioButton->setObjectName(QStringLiteral("StaticRadioButton"));
    DynamicRadioButton = new QRadioButton(QStringLiteral("Verwende dynamischen Wortschatz:"));
    DynamicRadioButton->setObjectName(QStringLiteral("DynamicRadioButton"));
    auto* radios = new QHBoxLayout;
    radios->addWidget(StaticRadioButton);
    radios->addWidget(DynamicRadioButton);
    inGroup->addLayout(radios);

    WordsNotebook = new QStackedWidget;
    WordsNotebook->setObjectName(QStringLiteral("WordsNotebook"));
    auto* staticPage = new QWidget;
    staticPage->setObjectName(QStringLiteral("STATIC"));
    auto* lists = new QHBoxLayout(staticPage);
    BitBtn1 = NewButton("BitBtn1", QStringLiteral(">"), U8("Wort zu aktivem Wortschatz hinzufügen"));
    SpeedButton6 = NewButton("SpeedButton6", QStringLiteral(">>"), U8("Alle Wörter zu aktivem Wortschatz hinzufügen"));
    BitBtn3 = NewButton("BitBtn3", QStringLiteral("neues Wort"));
    BitBtn4 = NewButton("BitBtn4", U8("Wort löschen"));
    auto* left = new QVBoxLayout;
    left->addWidget(KontextWoerterListBox, 1);
    left->addWidget(BitBtn3);
    left->addWidget(BitBtn4);
    auto* middle = new QVBoxLayout;
    middle->addStretch();
    middle->addWidget(BitBtn1);
    middle->addWidget(SpeedButton6);
    middle->addStretch();
    WoerterListBox = List("WoerterListBox");
    BitBtn2 = NewButton("BitBtn2", QStringLiteral("&entfernen "));
    Button2 = NewButton("Button2", QStringLiteral("alle entfernen"));
    auto* right = new QVBoxLayout;
    right->addWidget(new QLabel(U8("erkenne folgende Wörter ")));
    right->addWidget(WoerterListBox, 1);
    right->addWidget(BitBtn2);
    right->addWidget(Button2);
    lists->addLayout(left, 1);
    lists->addLayout(middle);
    lists->addLayout(right, 1);
    WordsNotebook->addWidget(staticPage);

    auto* dynamicPage = new QWidget;
    dynamicPage->setObjectName(QStringLiteral("DYNAMIC"));
    auto* dyn = new QVBoxLayout(dynamicPage);
    auto* dynForm = new QFormLayout;
    WordListVarEdit = NewEdit("WordListVarEdit", U8("Stringliste mit zu erkennenden Wörtern"));
    DTMFActiveVarEdit = NewEdit("DTMFActiveVarEdit", U8("Aktivierungswert für DTMF-Erkennung (variabel)"));
    dynForm->addRow(U8("Stringliste mit zu erkennenden Wörtern"), WordListVarEdit);
    dynForm->addRow(U8("Aktivierungswert für DTMF-Erkennung (variabel)"), DTMFActiveVarEdit);
    dyn->addLayout(dynForm);
    auto* keys = new QGroupBox(U8(" Reagiere zusätzlich auf folgende DTMF "));
    KeyBoxes = MakeKeyBoxes(keys);
    dyn->addWidget(keys);
    auto* sense = NewEditGroup("DTMFSenseEdit", U8("DTMF Sensibilität (variabel)"), DTMFSenseEdit);
    dyn->addWidget(sense);
    dyn->addStretch();
    WordsNotebook->addWidget(dynamicPage);
    inGroup->addWidget(WordsNotebook, 1);
    PageLayout(page)->addWidget(group, 1);

    connect(KontextComboBox, &QComboBox::activated, this, [this] {
        if (Words.UserChose()) WoerterListBox->clear();
    });
    connect(SpeedButton4, &QPushButton::clicked, this, &TWortDlg::VocabularyClick);
    connect(StaticRadioButton, &QRadioButton::toggled, this,
            [this](bool on) { WordsNotebook->setCurrentIndex(on ? 0 : 1); });
    connect(BitBtn1, &QPushButton::clicked, this, &TWortDlg::AddWordClick);
    connect(KontextWoerterListBox, &QListWidget::itemDoubleClicked, this, [this] { AddWordClick(); });
    connect(SpeedButton6, &QPushButton::clicked, this, &TWortDlg::AddAllClick);
    connect(BitBtn2, &QPushButton::clicked, this, &TWortDlg::RemoveWordClick);
    connect(Button2, &QPushButton::clicked, this, &TWortDlg::RemoveAllClick);
    connect(BitBtn3, &QPushButton::clicked, this, [this] { Words.NewWord(Text(3)); });
    connect(BitBtn4, &QPushButton::clicked, this, [this] { Words.DeleteWord(Text(4), Text(5)); });
    connect(DTMFActiveVarEdit, &QLineEdit::textChanged, this, &TWortDlg::ShowKeys);
    for (size_t k = 0; k < KeyBoxes.size(); ++k)
        connect(KeyBoxes[k], &QCheckBox::clicked, this, [this, k](bool checked) { KeyClicked(k, checked); });
}

void TWortDlg::BuildMorePage() {
    QWidget* page = AddPage(QStringLiteral("Erweitert"));
    auto* error = new QGroupBox(QStringLiteral("Fehlerhafte Erkennung"));
    auto* errorRows = new QVBoxLayout(error);
    errorRows->addLayout(BorderRow());
    errorRows->addWidget(new QLabel(U8("Wenn ungültiges Wort erkannt wurde, oder Schwellwert "
                                       "unterschritten ist, spiele die Hilfsansage")));
    errorRows->addLayout(NewRefRow(FehlerHilfeLabel, "FehlerHilfeLabel", SpeedButton3, "SpeedButton3"));
    PageLayout(page)->addWidget(error);
    AddRepeatGroup(page);

    auto* duration = new QGroupBox(QStringLiteral("Dauer der Erkennung "));
    auto* durationRows = new QVBoxLayout(duration);
    durationRows->addLayout(SecondsRow());
    durationRows->addWidget(
        new QLabel(U8("Wenn diese Zeit überschritten wird, spiele die Hilfsansage und erkenne erneut.")));
    durationRows->addLayout(NewRefRow(TimeoutHilfeLabel, "TimeoutHilfeLabel", SpeedButton1, "SpeedButton1"));
    PageLayout(page)->addWidget(duration);
    AddOffsetGroup(page);
    PageLayout(page)->addStretch();
}

void TWortDlg::load(const designer::TWortDlg& d) {
    LoadShared(d);
    VariableEdit->setText(Qs(d.VariableEdit));
    WoerterListBox->clear();
    for (const std::string& w : d.WoerterListBox) WoerterListBox->addItem(Qs(w));
    LeerCheckBox->setChecked(d.LeerCheckBox);
    DTMFActiveVarEdit->setText(Qs(d.DTMFActiveVarEdit));
    ShowKeys();
    StaticRadioButton->setChecked(!d.DynamicRadioButton);
    DynamicRadioButton->setChecked(d.DynamicRadioButton);
    WordsNotebook->setCurrentIndex(d.DynamicRadioButton ? 1 : 0);
    WordListVarEdit->setText(Qs(d.WordListVarEdit));
}

void TWortDlg::store(designer::TWortDlg& d) const {
    StoreShared(d);
    d.VariableEdit = Bytes(VariableEdit->text());
    d.WoerterListBox = ListItems(WoerterListBox);
    d.LeerCheckBox = LeerCheckBox->isChecked();
    d.DTMFActiveVarEdit = Bytes(DTMFActiveVarEdit->text());
    d.StaticRadioButton = StaticRadioButton->isChecked();
    d.DynamicRadioButton = DynamicRadioButton->isChecked();
    d.Notebook1PageIndex = d.DynamicRadioButton ? 1 : 0;
    d.WordListVarEdit = Bytes(WordListVarEdit->text());
}

void TWortDlg::AddWordClick() {
    const std::string word = Words.SelectedWord().substr(0, kMaxWordLength);
    if (word.empty()) return;
    if (WoerterListBox->findItems(Qs(word), Qt::MatchExactly | Qt::MatchCaseSensitive).isEmpty())
        WoerterListBox->addItem(Qs(word));
    Words.SelectNextWord();
}

void TWortDlg::AddAllClick() {
    WoerterListBox->clear();
    for (int i = 0; i < KontextWoerterListBox->count(); ++i) WoerterListBox->addItem(KontextWoerterListBox->item(i)->text());
}

void TWortDlg::RemoveWordClick() {
    const int row = WoerterListBox->currentRow();
    if (row < 0) return;
    delete WoerterListBox->takeItem(row);
    if (WoerterListBox->count() > 0) WoerterListBox->setCurrentRow(std::min(row, WoerterListBox->count() - 1));
}

void TWortDlg::RemoveAllClick() { WoerterListBox->clear(); }

void TWortDlg::VocabularyClick() {
    if (Words.ChooseVocabulary()) WoerterListBox->clear();
}

// The boxes follow the activation value while it is a plain number; an expression disables them.
void TWortDlg::ShowKeys() {
    int32_t value = 0;
    const bool plain = TryParseInt(Bytes(DTMFActiveVarEdit->text()), value);
    for (size_t k = 0; k < KeyBoxes.size(); ++k) {
        KeyBoxes[k]->setEnabled(plain);
        if (plain) KeyBoxes[k]->setChecked((static_cast<uint32_t>(value) >> k) & 1u);
    }
}

void TWortDlg::KeyClicked(size_t key, bool checked) {
    int32_t value = 0;
    if (!TryParseInt(Bytes(DTMFActiveVarEdit->text()), value)) return;
    uint32_t bits = static_cast<uint32_t>(value);
    const uint32_t bit = 1u << key;
    bits = checked ? bits | bit : (bits & ~bit) & kKeyBits;
    DTMFActiveVarEdit->setText(QString::number(static_cast<int32_t>(bits)));
}

// The choice of context, the result variable and the dynamic entries stop at the first fault;
// the announcement and the offset are then both checked.
void TWortDlg::MoreChecks(tValidation& v) const {
    if (KontextComboBox->currentIndex() < 0) return AddMessage(v, 0);
    if (!runtime::IsStrVarRef(Bytes(VariableEdit->text()))) return AddMessage(v, 1);
    if (DynamicRadioButton->isChecked()) {
        if (!runtime::IsListVarRef(Bytes(WordListVarEdit->text()))) return AddMessage(v, 6);
        if (!CheckPasses(FieldCheck(TextOf(DTMFActiveVarEdit), tCheckKind::IntExpr, 7))) return AddMessage(v, 7);
        if (AddFailure(v, RangeCheck(TextOf(DTMFSenseEdit), ranges::SpeechSense, 8))) return;
    }
    if (AnsageEdit->text() != QStringLiteral("\"\"") &&
        !CheckPasses(FieldCheck(TextOf(AnsageEdit), tCheckKind::StrExpr, 2, kNotForListName)))
        AddMessage(v, 2);
    if (!CheckPasses(FieldCheck(TextOf(OffsetEdit), tCheckKind::IntExpr, 9))) AddMessage(v, 9);
    if (!v.StaysOpen()) NumberChecks(v);
}

}  // namespace tavrix::designer::dialogs
