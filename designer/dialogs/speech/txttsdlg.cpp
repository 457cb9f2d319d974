/*
 * Edits a text-to-speech element on three pages and fills the language, voice and context boxes
 * from the speech engine if one is loaded. load copies the record into the widgets and keeps the
 * file references, then FormShow sets the file fields, refills the languages and calls
 * LanguageStep, which selects the engine and asks it for voices and contexts. A change of language
 * by the user runs the same step again. store reads the widgets back, with the kept references
 * standing in for emptied file edits, and Checks supplies the validation rules.
 */
#include "txttsdlg.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QVBoxLayout>

#include <array>

#include "DesignerUtils.h"
#include "ServiceRanges.h"
#include "tts.h"
#include "txdictbrowse.h"
#include "txelemenFields.h"

namespace tavrix::designer::dialogs {

using gui::U8;

namespace {

// The boxes hold string expressions, so an engine name such as Anna is listed as the literal
// "Anna" with its quotes. Listed without them, it would not match a stored literal.
QString TtsQuoted(const std::string& name) { return QStringLiteral("\"") + TElementDlg::Qs(name) + QStringLiteral("\""); }

// Selects the item equal to the box's text, else the first; an empty box shows nothing.
void TtsSelectText(QComboBox* box, const QString& text, bool keepUnlisted) {
    // The match is exact and case-sensitive, so a stored text that differs only in case counts as
    // unlisted.
    int index = box->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    // On opening, a stored text the engine does not list (an expression, a name of another
    // machine's engine) stays as it is, so an OK without a change stores what the element had;
    // after the user's change of language the new lists offer their first entry.
    if (index < 0 && box->count() > 0 && (text.isEmpty() || !keepUnlisted)) index = 0;
    // Index -1 empties the edit field of an editable box, so the text has to be written again
    // afterwards. With the entries A and B and the text X, keepUnlisted leaves index -1 and X in
    // the field; without it index 0 is chosen and A is shown.
    box->setCurrentIndex(index);
    if (index < 0) box->setEditText(text);
}

// Refills box with names (each in double quotes), keeping its text for the selection.
void TtsRefill(QComboBox* box, const std::vector<runtime::tTtsEngine>& names, bool withNumbers, bool keepUnlisted) {
    // Read before clear(), which empties the edit field too. The first item added to an empty box
    // also becomes the current one, which overwrites the field and emits an index change.
    const QString text = box->currentText();
    box->clear();
    for (const runtime::tTtsEngine& n : names) {
        // The engine's number goes along as item data, because LanguageStep selects the engine by
        // this number and not by its row.
        if (withNumbers) box->addItem(TtsQuoted(n.Name), n.Id);
        else box->addItem(TtsQuoted(n.Name));
    }
    box->setEditText(text);
    TtsSelectText(box, text, keepUnlisted);
}

// With a zero handle no engine call is made, and the boxes keep the texts of the element.
bool TtsEngineLoaded() { return runtime::TtsHandle != 0; }

// Engine calls keep their result as the binding's last one.
int32_t TtsKept(int32_t result) {
    // Each call replaces the result of the one before; it is also returned, so the caller can test
    // it in the same expression.
    runtime::TtsLastError = result;
    return result;
}

// The row's layout makes both widgets children of the returned one, so they live as long as it
// does.
QWidget* TtsFileRow(QComboBox* combo, QPushButton* browse) {
    auto* w = new QWidget;
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new QLabel(QStringLiteral("Ordner")));
    row->addWidget(combo, 1);
    row->addWidget(browse);
    return w;
}

}  // namespace

TTTSDlg::TTTSDlg(DialogContext& ctx)
    : TElementDlg(ctx, QStringLiteral("Sprachgenerierung"), kHelpId, TextListPath("tts.txt")) {
    // The pages come first: the references and connections below use widget pointers that these
    // three calls set.
    BuildSettingsPage();
    BuildExtendedPage();
    BuildDictionaryPage();
    source_ = tExprRef(QuelleDateiEdit, QuelleDateiComboBox, FileBrowsers::Kind::Text);
    target_ = tExprRef(ZielDateiEdit, ZielDateiComboBox, FileBrowsers::Kind::Wave);
    connect(SpeedButton1, &QPushButton::clicked, this, [this] { source_.Browse(ctx_, miscFolders_); });
    connect(SpeedButton2, &QPushButton::clicked, this, [this] { target_.Browse(ctx_, waveFolders_); });
    connect(SpeedButton3, &QPushButton::clicked, this, &TTTSDlg::BrowseDictionary);
    // A change by the user runs the step with opening false, so a voice or context the new engine
    // does not list gives way to its first entry. During the refill in FormShow the handler is
    // muted, since FormShow calls the step itself once at its end.
    connect(SpracheComboBox, &QComboBox::currentIndexChanged, this, [this] {
        if (!filling_) LanguageStep(false);
    });
    resize(440, 420);
}

// Defined here and not in the header, where tDictBrowserDlg is only declared: the unique_ptr needs
// the complete type to delete it.
TTTSDlg::~TTTSDlg() = default;

void TTTSDlg::BuildSettingsPage() {
    QWidget* page = AddPage(QStringLiteral("Einstellung"));
    NameGroup(page, true);

    auto* quelle = new QGroupBox(QStringLiteral("Quelle"));
    auto* q = new QVBoxLayout(quelle);
    auto* qRadios = new QHBoxLayout;
    Quelle1RadioButton = new QRadioButton(QStringLiteral("Textdatei"));
    Quelle1RadioButton->setObjectName(QStringLiteral("Quelle1RadioButton"));
    Quelle2RadioButton = new QRadioButton(QStringLiteral("Stringausdruck"));
    Quelle2RadioButton->setObjectName(QStringLiteral("Quelle2RadioButton"));
    qRadios->addWidget(Quelle1RadioButton);
    qRadios->addWidget(Quelle2RadioButton);
    q->addLayout(qRadios);
    // Page 0 holds the file fields and page 1 the memo. SourceChosen relies on this order.
    QuelleNotebook = new QStackedWidget;
    auto* vorgabe = new QWidget;
    auto* v = new QVBoxLayout(vorgabe);
    v->setContentsMargins(0, 0, 0, 0);
    v->addWidget(new QLabel(QStringLiteral("Datei (Stringausdruck, keine Liste)")));
    QuelleDateiEdit = NewEdit("QuelleDateiEdit", QStringLiteral("Datei (Stringausdruck, keine Liste)"));
    v->addWidget(QuelleDateiEdit);
    QuelleDateiComboBox = NewFolderCombo("QuelleDateiComboBox", tFolderKind::Text);
    SpeedButton1 = NewBrowseButton("SpeedButton1");
    v->addWidget(TtsFileRow(QuelleDateiComboBox, SpeedButton1));
    ParseCheckBox = NewCheck("ParseCheckBox", U8("Ausdrücke in Textdatei auswerten"));
    v->addWidget(ParseCheckBox);
    QuelleMemo = new QPlainTextEdit;
    QuelleMemo->setObjectName(QStringLiteral("QuelleMemo"));
    QuelleMemo->setProperty("tavrixLabel", QStringLiteral("Quelle"));
    QuelleNotebook->addWidget(vorgabe);
    QuelleNotebook->addWidget(QuelleMemo);
    q->addWidget(QuelleNotebook);
    PageLayout(page)->addWidget(quelle);

    auto* ziel = new QGroupBox(QStringLiteral("Ziel"));
    auto* z = new QVBoxLayout(ziel);
    auto* zRadios = new QHBoxLayout;
    Ziel1RadioButton = new QRadioButton(QStringLiteral("in Datei "));
    Ziel1RadioButton->setObjectName(QStringLiteral("Ziel1RadioButton"));
    Ziel2RadioButton = new QRadioButton(QStringLiteral("direkt"));
    Ziel2RadioButton->setObjectName(QStringLiteral("Ziel2RadioButton"));
    zRadios->addWidget(Ziel1RadioButton);
    zRadios->addWidget(Ziel2RadioButton);
    z->addLayout(zRadios);
    ZielNotebook = new QStackedWidget;
    auto* zVorgabe = new QWidget;
    auto* zv = new QVBoxLayout(zVorgabe);
    zv->setContentsMargins(0, 0, 0, 0);
    zv->addWidget(new QLabel(QStringLiteral("Datei (Stringausdruck, keine Liste)")));
    ZielDateiEdit = NewEdit("ZielDateiEdit", QStringLiteral("Datei (Stringausdruck, keine Liste)"));
    zv->addWidget(ZielDateiEdit);
    ZielDateiComboBox = NewFolderCombo("ZielDateiComboBox", tFolderKind::Wave);
    SpeedButton2 = NewBrowseButton("SpeedButton2");
    zv->addWidget(TtsFileRow(ZielDateiComboBox, SpeedButton2));
    // Page 0 holds the file fields and page 1 is empty for direct output; TargetChosen picks
    // between them by index.
    ZielNotebook->addWidget(zVorgabe);
    ZielNotebook->addWidget(new QWidget);
    z->addWidget(ZielNotebook);
    PageLayout(page)->addWidget(ziel);
    PageLayout(page)->addStretch();

    auto* sources = new QButtonGroup(this);
    sources->addButton(Quelle1RadioButton);
    sources->addButton(Quelle2RadioButton);
    auto* targets = new QButtonGroup(this);
    targets->addButton(Ziel1RadioButton);
    targets->addButton(Ziel2RadioButton);
    // One connection for each pair is enough: the groups are exclusive, so checking the second
    // button unchecks the first, which emits toggled as well.
    connect(Quelle1RadioButton, &QRadioButton::toggled, this, [this] { SourceChosen(); });
    connect(Ziel1RadioButton, &QRadioButton::toggled, this, [this] { TargetChosen(); });
}

void TTTSDlg::BuildExtendedPage() {
    QWidget* page = AddPage(QStringLiteral("Erweitert"));
    auto* form = new QFormLayout;
    // The three boxes start without entries; FormShow and LanguageStep fill them from the engine,
    // and they accept typed expressions too.
    SpracheComboBox = NewCombo("SpracheComboBox", {}, true);
    SprecherComboBox = NewCombo("SprecherComboBox", {}, true);
    ContextComboBox = NewCombo("ContextComboBox", {}, true);
    SpracheComboBox->setProperty("tavrixLabel", QStringLiteral("Sprache"));
    form->addRow(QStringLiteral("Sprache  (String-Ausdruck)"), SpracheComboBox);
    form->addRow(QStringLiteral("Sprecher  (String-Ausdruck)"), SprecherComboBox);
    // The service looks the context up by its name: a string expression.
    form->addRow(QStringLiteral("Preprozessor  (String-Ausdruck)"), ContextComboBox);
    // Takes the pointer by reference, so it sets the member itself. The range given here is only a
    // label beside the edit; the values are tested by the RangeCheck entries in Checks.
    auto number = [&](QLineEdit*& edit, const char* name, const QString& label, const char* range) {
        edit = NewEdit(name, label);
        auto* cell = new QWidget;
        auto* row = new QHBoxLayout(cell);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(edit);
        row->addWidget(new QLabel(QString::fromLatin1(range)));
        form->addRow(label, cell);
    };
    number(SpeedEdit, "SpeedEdit", QStringLiteral("Geschwindigkeit"), "(Integer-Ausdruck, 1..9, Standard 5)");
    number(PitchEdit, "PitchEdit", U8("Tonhöhen-Schwankung"), "(Integer-Ausdruck, 1..9, Standard 5)");
    number(VolumeEdit, "VolumeEdit", U8("Lautstärke"), "(Integer-Ausdruck, 1..9, Standard 5)");
    number(PauseEdit, "PauseEdit", QStringLiteral("Pause"), "(Integer-Ausdruck, 0..9, Standard 2)");
    // The index of this box and of the format box is what store saves, so reordering or inserting
    // entries would change the meaning of existing elements.
    GenerierungComboBox = NewCombo("GenerierungComboBox",
                                   {QStringLiteral("Normal"), QStringLiteral("Buchstabieren"), QStringLiteral("Wortweise vorlesen")});
    FormatComboBox = NewCombo("FormatComboBox", {QStringLiteral("ANSI"), QStringLiteral("OEM")});
    form->addRow(QStringLiteral("Generierung"), GenerierungComboBox);
    form->addRow(QStringLiteral("Text-Format"), FormatComboBox);
    PageLayout(page)->addLayout(form);
    PageLayout(page)->addStretch();
}

void TTTSDlg::BuildDictionaryPage() {
    QWidget* page = AddPage(U8("Wörterbuch"));
    auto* group = new QGroupBox(U8("Ausnahmen-Wörterbuch"));
    auto* g = new QVBoxLayout(group);
    WoerterbuchEdit = NewEdit("WoerterbuchEdit", U8("Ausnahmen-Wörterbuch"));
    g->addWidget(WoerterbuchEdit);
    // The two entries match the two tabs of the dictionary browser by index, so a folder index
    // passes between them without conversion.
    WoerterbuchComboBox =
        NewCombo("WoerterbuchComboBox", {QStringLiteral("Projekt-Dateien"), QStringLiteral("Allgemeine Dateien")});
    SpeedButton3 = NewBrowseButton("SpeedButton3");
    g->addWidget(TtsFileRow(WoerterbuchComboBox, SpeedButton3));
    PageLayout(page)->addWidget(group);
    PageLayout(page)->addStretch();
}

// With the first button unchecked the memo shows, also if neither button is checked.
void TTTSDlg::SourceChosen() { QuelleNotebook->setCurrentIndex(Quelle1RadioButton->isChecked() ? 0 : 1); }

// Apart from turning the page, this ties the OnDiscCheckBox to file output: it is disabled, but
// keeps its check mark, while the speech goes out directly.
void TTTSDlg::TargetChosen() {
    const bool toFile = Ziel1RadioButton->isChecked();
    ZielNotebook->setCurrentIndex(toFile ? 0 : 1);
    OnDiscCheckBox->setEnabled(toFile);
}

void TTTSDlg::load(const designer::TTTSDlg& d) {
    miscFolders_ = d.MiscFolders;
    waveFolders_ = d.WaveFolders;
    // The three references are kept beside the widgets because store, and for source and target
    // also Checks, fall back on them when a file edit is empty.
    sourceRef_ = d.SrcRef;
    targetRef_ = d.DstRef;
    dictRef_ = d.DictRef;
    BezeichnerEdit->setText(Qs(d.BezeichnerEdit));
    Quelle1RadioButton->setChecked(d.Quelle1RadioButton);
    Quelle2RadioButton->setChecked(d.Quelle2RadioButton);
    Ziel1RadioButton->setChecked(d.Ziel1RadioButton);
    Ziel2RadioButton->setChecked(d.Ziel2RadioButton);
    // Called directly because toggled is emitted only on a change of state; a radio button that
    // already has the loaded value would leave its page as it was.
    SourceChosen();
    TargetChosen();
    OnDiscCheckBox->setChecked(d.OnDiscCheckBox);
    // Has to follow TargetChosen, which enables the box for file output regardless of the stored
    // flag. With file output and a stored flag of false, TargetChosen enables it and this line
    // disables it again.
    OnDiscCheckBox->setEnabled(d.OnDiscCheckBoxEnabled && !d.Ziel2RadioButton);
    QuelleMemo->setPlainText(Qs(d.QuelleMemo));
    // These three texts must be in place before FormShow runs at the end, since the refills read
    // them as the texts to keep.
    SpracheComboBox->setEditText(Qs(d.SpracheComboBox));
    SprecherComboBox->setEditText(Qs(d.SprecherComboBox));
    ContextComboBox->setEditText(Qs(d.ContextComboBox));
    SpeedEdit->setText(Qs(d.SpeedEdit));
    PitchEdit->setText(Qs(d.PitchEdit));
    VolumeEdit->setText(Qs(d.VolumeEdit));
    PauseEdit->setText(Qs(d.PauseEdit));
    FormatComboBox->setCurrentIndex(d.FormatComboBox);
    GenerierungComboBox->setCurrentIndex(d.GenerierungComboBox);
    ParseCheckBox->setChecked(d.ParseCheckBox);
    FormShow();
}

void TTTSDlg::FormShow() {
    source_.Set(sourceRef_.Name, sourceRef_.Folder);
    target_.Set(targetRef_.Name, targetRef_.Folder);
    WoerterbuchEdit->setText(Qs(dictRef_.Name));
    // A folder index outside 0 and 1 leaves the box without a selection.
    WoerterbuchComboBox->setCurrentIndex(dictRef_.Folder >= 0 && dictRef_.Folder < 2 ? dictRef_.Folder : -1);
    // Covers both branches below, as each can change the index and so emit the signal that would
    // start LanguageStep.
    filling_ = true;
    if (TtsEngineLoaded()) TtsRefill(SpracheComboBox, runtime::TtsEngines(), true, true);
    else TtsSelectText(SpracheComboBox, SpracheComboBox->currentText(), true);
    filling_ = false;
    // The direct call makes the step run on opening even if the language index did not change, and
    // passes true so that unlisted stored texts survive.
    LanguageStep(true);
}

// Brings voice and context into line with the chosen language. opening is handed on as
// keepUnlisted: true keeps stored texts that are not listed, false replaces them by the first
// entry.
void TTTSDlg::LanguageStep(bool opening) {
    const int language = SpracheComboBox->currentIndex();
    // An unlisted language has index -1 and no engine number, so the selection is skipped and the
    // queries below use the handle as it stands.
    if (TtsEngineLoaded() && language >= 0) {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        // Lets the wait cursor appear before the engine call holds up the event loop. User input
        // is held back, so no click can start another step in between.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        TtsKept(runtime::TtsSelectEngine(runtime::TtsHandle, SpracheComboBox->itemData(language).toInt(), 0));
        // Override cursors form a stack, so each set needs exactly one restore.
        QGuiApplication::restoreOverrideCursor();
    }
    if (TtsEngineLoaded()) {
        // The engine writes whole records: the buffers are exactly as large as they are.
        std::array<uint8_t, runtime::kTtsVoiceInfoSize> voices{};
        // Only a result of 0 counts as success; after any other the box keeps the entries it had.
        if (TtsKept(runtime::TtsGetVoiceInfo(runtime::TtsHandle, voices.data())) == 0)
            TtsRefill(SprecherComboBox, runtime::TtsVoices(voices), false, opening);
        std::array<uint8_t, runtime::kTtsModeInfoSize> modes{};
        // The query takes the row plus one: the first language is passed as 1, an unlisted one as
        // 0.
        if (TtsKept(runtime::TtsGetCtxModeInfoEx(runtime::TtsHandle, language + 1, modes.data())) == 0)
            TtsRefill(ContextComboBox, runtime::TtsModes(modes), false, opening);
    }
    // Repeated outside the engine branch so that both boxes are settled also when no engine is
    // loaded or a query failed. After a successful refill it changes nothing, as the same rule
    // meets the same entries.
    TtsSelectText(SprecherComboBox, SprecherComboBox->currentText(), opening);
    TtsSelectText(ContextComboBox, ContextComboBox->currentText(), opening);
}

tDictBrowserDlg& TTTSDlg::DictBrowser() {
    // The browser has two owners, the Qt parent and the unique_ptr. The member is destroyed before
    // the QObject base and takes the browser off the parent's child list, so it is deleted once.
    if (!dictBrowser_) dictBrowser_ = std::make_unique<tDictBrowserDlg>(ctx_, this);
    return *dictBrowser_;
}

void TTTSDlg::BrowseDictionary() {
    // The browser has two tabs, so at most the first two folders are passed. With fewer, the tab
    // without a folder shows an empty list.
    std::vector<std::string> folders(miscFolders_.begin(), miscFolders_.begin() + std::min<size_t>(2, miscFolders_.size()));
    tDictBrowserDlg& browser = DictBrowser();
    // The edit holds a quoted expression while the browser lists bare file names, so the quotes
    // are taken off for the lookup and put back below.
    browser.Open({UnquoteStringExpression(Bytes(WoerterbuchEdit->text())), WoerterbuchComboBox->currentIndex()}, folders);
    if (!RunSub(browser)) return;
    // A cleared name puts two quotes into the edit and not an empty text. That matters in store,
    // which takes an empty edit as "keep the old reference" but saves the two quotes as a new one.
    WoerterbuchEdit->setText(Qs(Cut("\"" + browser.DictFileRef.Name + "\"", MaxFileNameLength)));
    WoerterbuchComboBox->setCurrentIndex(browser.DictFileRef.Folder);
}

std::vector<tCheck> TTTSDlg::Checks() const {
    const QPlainTextEdit* memo = QuelleMemo;
    // A text read from a file, or speech written to one, needs the file named: by the edit, or by
    // the reference an emptied edit keeps. The service fails every call without one.
    const auto named = [](const QLineEdit* edit, const runtime::tFileRef& kept, const QRadioButton* chosen,
                          int message) {
        // kept is captured by reference and refers to a member of this dialog, so the returned
        // checks must not outlive it.
        tCheck c = RequiredFileCheck([edit, &kept] { return edit->text().isEmpty() ? Qs(kept.Name) : edit->text(); },
                                     message);
        // The file name is demanded only while the radio button that uses it is checked.
        c.OnlyWhen = [chosen] { return chosen->isChecked(); };
        return c;
    };
    // Language, voice and context have two checks each under the same message number. The
    // expression check is limited to a text that is not empty, so an empty box fails only the
    // first of the two.
    return {
        FieldCheck(TextOf(QuelleDateiEdit), tCheckKind::StrExpr, 0, kOnlyWhenNotEmpty),
        named(QuelleDateiEdit, sourceRef_, Quelle1RadioButton, 6),
        FieldCheck(TextOf(ZielDateiEdit), tCheckKind::StrExpr, 2, kOnlyWhenNotEmpty),
        named(ZielDateiEdit, targetRef_, Ziel1RadioButton, 7),
        FieldCheck([memo] { return memo->toPlainText(); }, tCheckKind::StrExpr, 1, kOnlyWhenNotEmpty),
        FieldCheck(TextOf(WoerterbuchEdit), tCheckKind::StrExpr, 0, kOnlyWhenNotEmpty),
        // The service finds the engine, voice and context by these names: an empty one fails
        // the element in every call.
        FieldCheck([box = SpracheComboBox] { return box->currentText(); }, tCheckKind::NotEmpty, 3),
        FieldCheck([box = SprecherComboBox] { return box->currentText(); }, tCheckKind::NotEmpty, 4),
        FieldCheck([box = ContextComboBox] { return box->currentText(); }, tCheckKind::NotEmpty, 5),
        // The service evaluates the three as string expressions, with this evaluator.
        FieldCheck([box = SpracheComboBox] { return box->currentText(); }, tCheckKind::StrExpr, 3, kOnlyWhenNotEmpty),
        FieldCheck([box = SprecherComboBox] { return box->currentText(); }, tCheckKind::StrExpr, 4, kOnlyWhenNotEmpty),
        FieldCheck([box = ContextComboBox] { return box->currentText(); }, tCheckKind::StrExpr, 5, kOnlyWhenNotEmpty),
        RangeCheck(TextOf(SpeedEdit), ranges::TtsSpeed),
        RangeCheck(TextOf(PitchEdit), ranges::TtsPitch),
        RangeCheck(TextOf(VolumeEdit), ranges::TtsVolume),
        RangeCheck(TextOf(PauseEdit), ranges::TtsPause),
    };
}

void TTTSDlg::store(designer::TTTSDlg& d) const {
    // An empty file edit keeps the reference the element had.
    auto take = [](const QLineEdit* edit, const QComboBox* combo, runtime::tFileRef ref) {
        // Name and folder are replaced together or not at all: if the edit is empty, a changed
        // folder box is ignored and the old folder stays with the old name.
        if (!edit->text().isEmpty()) ref = {Bytes(edit->text()), combo->currentIndex()};
        return ref;
    };
    d.BezeichnerEdit = Bytes(BezeichnerEdit->text());
    d.Quelle1RadioButton = Quelle1RadioButton->isChecked();
    d.Quelle2RadioButton = Quelle2RadioButton->isChecked();
    d.Ziel1RadioButton = Ziel1RadioButton->isChecked();
    d.Ziel2RadioButton = Ziel2RadioButton->isChecked();
    d.OnDiscCheckBox = OnDiscCheckBox->isChecked();
    // The enabled state is saved along with the check mark because load combines it with the
    // target choice.
    d.OnDiscCheckBoxEnabled = OnDiscCheckBox->isEnabled();
    d.SrcRef = take(QuelleDateiEdit, QuelleDateiComboBox, sourceRef_);
    d.DstRef = take(ZielDateiEdit, ZielDateiComboBox, targetRef_);
    d.DictRef = take(WoerterbuchEdit, WoerterbuchComboBox, dictRef_);
    d.QuelleMemo = Bytes(QuelleMemo->toPlainText());
    // The texts are saved and not the rows, so the element does not depend on the order of an
    // engine's list and typed expressions are kept.
    d.SpracheComboBox = Bytes(SpracheComboBox->currentText());
    d.SprecherComboBox = Bytes(SprecherComboBox->currentText());
    d.ContextComboBox = Bytes(ContextComboBox->currentText());
    d.SpeedEdit = Bytes(SpeedEdit->text());
    d.PitchEdit = Bytes(PitchEdit->text());
    d.VolumeEdit = Bytes(VolumeEdit->text());
    d.PauseEdit = Bytes(PauseEdit->text());
    d.FormatComboBox = FormatComboBox->currentIndex();
    d.GenerierungComboBox = GenerierungComboBox->currentIndex();
    d.ParseCheckBox = ParseCheckBox->isChecked();
}

}  // namespace tavrix::designer::dialogs
