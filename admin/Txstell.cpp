// The general settings dialog.
#include "Txstell.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QVBoxLayout>

#include "Codec.h"
#include "FileChooser.h"
#include "MessageSink.h"
#include "TextLists.h"
#include "rejectdlg.h"
#include "txServerForm.h"

namespace tavrix::admin {

using gui::U8;

namespace {
// Positions in this dialog's own text list; the captions of its messages come from the main list
// instead.
enum StellText { kColdStart = 0, kNoNumber = 1 };

// Stacks the widgets in a titled box. They are created without a parent; the box's layout makes
// them its children, so Qt deletes them with the dialog.
QGroupBox* Group(const QString& title, std::initializer_list<QWidget*> widgets) {
    auto* box = new QGroupBox(title);
    auto* layout = new QVBoxLayout(box);
    for (QWidget* w : widgets) layout->addWidget(w);
    return box;
}
// Puts widgets side by side. The margins are zero because the row sits inside a Group, which
// brings its own.
QWidget* Row(std::initializer_list<QWidget*> widgets) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    for (QWidget* w : widgets) layout->addWidget(w);
    return row;
}
// Offers 0 up to available, so an entry's index is also its count, which Store relies on. With 2
// available and 5 chosen, the entries are 0, 1 and 2 and the index is -1. A negative available
// leaves just 0.
void FillCount(QComboBox* box, int available, int chosen) {
    box->clear();
    for (int i = 0; i <= std::max(0, available); ++i) box->addItem(QString::number(i));
    // A count the service can no longer offer stays selected as nothing, and stays stored.
    box->setCurrentIndex(chosen >= 0 && chosen < box->count() ? chosen : -1);
}
// Cuts after the conversion, so width counts bytes of the stored text, not characters of the
// QString.
std::string Cut(const QString& text, size_t width) {
    std::string s = gui::FromQString(text).bytes;
    if (s.size() > width) s.resize(width);
    return s;
}
}  // namespace

// The sink, the chooser and the main texts are kept as references and must outlive the dialog. The
// callbacks are moved into members.
TAllgemeineEinstellungenForm::TAllgemeineEinstellungenForm(gui::MessageSink& sink, gui::FileChooser& chooser,
                                                           const runtime::TAnyLanguage& mainTexts,
                                                           std::function<void(int)> help, gui::DialogRunner run,
                                                           std::function<void()> testWatchdog, QWidget* owner)
    : QDialog(owner), sink_(sink), chooser_(chooser), main_(mainTexts),
      texts_(gui::RequireTextList(QStringLiteral(":/tavrix/admin/text/stell.txt"))), help_(std::move(help)),
      run_(std::move(run)), testWatchdog_(std::move(testWatchdog)) {
    setWindowTitle(QStringLiteral("allgemeine Einstellungen"));
    MaxiCheck = new QCheckBox(QStringLiteral("Fenster anzeigen bei eingehendem Ruf"));
    MiniCheck = new QCheckBox(QStringLiteral("Fenster minimieren bei Rufende"));
    // A starting value until Load puts in the stored one.
    AmtsStellenEdit = new QLineEdit(QStringLiteral("3"));
    AmtsholungEdit = new QLineEdit;
    AmtsholungEdit->setMaxLength(80);
    EditorLabel = new QLabel;
    Button2 = new QPushButton(QStringLiteral("..."));
    Button2->setToolTip(QStringLiteral("durchsuchen"));
    ImpulsRadioButton = new QRadioButton(U8("Impulse zählen"));
    AkkRadioButton = new QRadioButton(QStringLiteral("akkumulierter Wert"));
    KeypadCheckBox = new QCheckBox(QStringLiteral("Keypad als DTMF-Eingabe"));
    DialInfoCheckBox = new QCheckBox(QStringLiteral("Wahlinfos als DTMF-Eingabe"));
    ProjectShowComboBox = new QComboBox;
    ProjectShowComboBox->addItems({QStringLiteral("immer"), QStringLiteral("nur bei offenem Protokollfenster")});
    WatchdogCheckbox = new QCheckBox(QStringLiteral("Watchdog aktiv"));
    Button1 = new QPushButton(QStringLiteral("testen"));
    DefaultRejEDit = new QLineEdit;
    Button6 = new QPushButton(QStringLiteral("anpassen"));
    ASRComboBox = new QComboBox;
    TTSComboBox = new QComboBox;
    connect(Button2, &QPushButton::clicked, this, &TAllgemeineEinstellungenForm::ChooseEditor);
    connect(Button1, &QPushButton::clicked, this, &TAllgemeineEinstellungenForm::TestWatchdog);
    connect(Button6, &QPushButton::clicked, this, &TAllgemeineEinstellungenForm::AdjustCauses);
    // Runs for typing and for setText alike, so Load triggers it too and Settings must be filled
    // by then.
    connect(DefaultRejEDit, &QLineEdit::textChanged, this, &TAllgemeineEinstellungenForm::UpdateDefaultColour);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Group(QStringLiteral("Allgemein"), {MaxiCheck, MiniCheck}));
    layout->addWidget(Group(QStringLiteral("Amtsholung"),
                            {Row({new QLabel(U8("Amstholung einfügen ab Anzahl Stellen")), AmtsStellenEdit}),
                             Row({new QLabel(QStringLiteral("Amtsholung")), AmtsholungEdit})}));
    layout->addWidget(Group(QStringLiteral("Texteditor"), {Row({EditorLabel, Button2})}));
    layout->addWidget(Group(U8("Gebührenzähler"), {ImpulsRadioButton, AkkRadioButton}));
    layout->addWidget(Group(QStringLiteral("DTMF-Erkennung"), {KeypadCheckBox, DialInfoCheckBox}));
    layout->addWidget(Group(QStringLiteral("Anzeige des Projektlaufs"),
                            {Row({new QLabel(QStringLiteral("Projektablauf anzeigen:")), ProjectShowComboBox})}));
    layout->addWidget(Group(QStringLiteral("Watchdog"), {Row({WatchdogCheckbox, Button1})}));
    layout->addWidget(Group(QStringLiteral("Ablehngrund"),
                            {Row({new QLabel(QStringLiteral("Default-Wert:")), DefaultRejEDit, Button6})}));
    layout->addWidget(Group(QStringLiteral(" Genutzte Spracherkenner "),
                            {Row({new QLabel(QStringLiteral("Anzahl:")), ASRComboBox})}));
    layout->addWidget(Group(QStringLiteral(" Genutzte Spracherzeuger "),
                            {Row({new QLabel(QStringLiteral("Anzahl:")), TTSComboBox})}));
    auto* buttons = new QDialogButtonBox;
    Button3 = buttons->addButton(QStringLiteral("Ok"), QDialogButtonBox::AcceptRole);
    Button3->setDefault(true);
    Button4 = buttons->addButton(QStringLiteral("Abbrechen"), QDialogButtonBox::RejectRole);
    Button5 = buttons->addButton(QStringLiteral("&Hilfe"), QDialogButtonBox::HelpRole);
    // OK goes through OkClicked instead of straight to accept, so that Validate can keep the
    // dialog open.
    connect(Button3, &QPushButton::clicked, this, &TAllgemeineEinstellungenForm::OkClicked);
    connect(Button4, &QPushButton::clicked, this, &QDialog::reject);
    connect(Button5, &QPushButton::clicked, this, [this] { if (help_) help_(kHelpContext); });
    layout->addWidget(buttons);
}

// Settings keeps the whole record as the base for Store, including fields that have no control. It
// is set first because changing the default cause below already compares against it.
void TAllgemeineEinstellungenForm::Load(const service::AllgEinstellRec& s) {
    Settings = s;
    FillCount(ASRComboBox, s.AsrAvailable, s.UseASR);
    FillCount(TTSComboBox, s.TtsAvailable, s.UseTTS);
    MaxiCheck->setChecked(s.maximize);
    MiniCheck->setChecked(s.minimize);
    KeypadCheckBox->setChecked(s.keypadasdtmf);
    DialInfoCheckBox->setChecked(s.dialinfoasdtmf);
    (s.chargeimp ? ImpulsRadioButton : AkkRadioButton)->setChecked(true);
    // A value outside the two entries goes to the nearer one: 7 selects index 1, and Store then
    // writes 1.
    ProjectShowComboBox->setCurrentIndex(std::clamp(s.showproject, 0, 1));
    AmtsholungEdit->setText(gui::ToQString(s.exchange));
    AmtsStellenEdit->setText(QString::number(s.exchange_count));
    EditorLabel->setText(gui::ToQString(s.editor));
    // The test button follows the loaded state: it needs a watchdog that is present and switched
    // on in the record. Ticking the box afterwards does not change it before the next Load.
    Button1->setEnabled(s.watchdog && s.WatchdogPresent);
    WatchdogCheckbox->setEnabled(s.WatchdogPresent);
    WatchdogCheckbox->setChecked(s.watchdog);
    DefaultRejEDit->setText(FormatCause(s.reject_default));
    // Needed besides the signal: when the new default has the same text as before, textChanged
    // stays silent although the six causes may differ.
    UpdateDefaultColour();
}

// Compares the typed default with the six situation causes in Settings. With $3480 typed and the
// six at 0x3480 the text is black; one of them at 2 turns it red. Text that does not parse, as in
// the middle of typing, keeps its current colour.
void TAllgemeineEinstellungenForm::UpdateDefaultColour() {
    const auto value = ParseCause(DefaultRejEDit->text());
    if (!value) return;
    bool same = true;
    for (int32_t* cause : SituationCauses(Settings)) same = same && *cause == *value;
    QPalette palette = DefaultRejEDit->palette();
    palette.setColor(QPalette::Text, same ? Qt::black : Qt::red);
    DefaultRejEDit->setPalette(palette);
}

// Tests the two free-text numbers and returns one message per field that does not read as a
// number, in the order of the dialog. An empty result lets OK go through.
std::vector<std::string> TAllgemeineEinstellungenForm::Validate() const {
    std::vector<std::string> messages;
    // Puts the field's label in place of the first "%s" of the message; a text without that mark
    // is used as it stands.
    auto refuse = [&](const QString& field) {
        std::string text = texts_.Text(kNoNumber);
        const auto at = text.find("%s");
        if (at != std::string::npos) text.replace(at, 2, gui::FromQString(field).bytes);
        messages.push_back(text);
    };
    bool ok = false;
    // Trimmed in the same way as in Store, so an entry that passes here converts there too.
    AmtsStellenEdit->text().trimmed().toInt(&ok);
    if (!ok) refuse(U8("Amstholung einfügen ab Anzahl Stellen"));
    if (!ParseCause(DefaultRejEDit->text())) refuse(QStringLiteral("Default-Wert"));
    return messages;
}

// Starts from Settings, so fields without a control and the causes changed by AdjustCauses are
// carried over, then lays the controls on top. Settings itself is not changed, so a repeated call
// gives the same answer.
bool TAllgemeineEinstellungenForm::Store(service::AllgEinstellRec& s) const {
    s = Settings;
    s.maximize = MaxiCheck->isChecked();
    s.minimize = MiniCheck->isChecked();
    s.keypadasdtmf = KeypadCheckBox->isChecked();
    s.dialinfoasdtmf = DialInfoCheckBox->isChecked();
    s.chargeimp = ImpulsRadioButton->isChecked();
    s.showproject = ProjectShowComboBox->currentIndex();
    s.exchange = Cut(AmtsholungEdit->text(), 80);
    s.exchange_count = AmtsStellenEdit->text().trimmed().toInt();
    s.editor = Cut(EditorLabel->text(), 200);
    s.watchdog = WatchdogCheckbox->isChecked();
    // If the text does not parse, the default held in Settings stays.
    s.reject_default = ParseCause(DefaultRejEDit->text()).value_or(s.reject_default);
    // Index -1 means FillCount could not show the stored count, so that count is kept. With 5
    // stored and 2 available, 5 is written back and does not count as a change.
    auto chosen = [](const QComboBox* box, int32_t held) { return box->currentIndex() < 0 ? held : box->currentIndex(); };
    s.UseASR = chosen(ASRComboBox, Settings.UseASR);
    s.UseTTS = chosen(TTSComboBox, Settings.UseTTS);
    // Measured against the counts Load received, not against what the caller's record held before.
    return s.UseASR != Settings.UseASR || s.UseTTS != Settings.UseTTS;
}

// Edits the six situation causes in a dialog of its own. They go into Settings, not to the caller,
// so cancelling this form later drops them as long as Store is not called.
void TAllgemeineEinstellungenForm::AdjustCauses() {
    TRejectForm form(sink_, main_, help_, this);
    form.Load(Settings, DefaultRejEDit->text());
    // Taken over before the dialog runs, so it also holds when that is cancelled; the six causes
    // change on Accepted alone.
    if (const auto value = ParseCause(DefaultRejEDit->text())) Settings.reject_default = *value;
    if (run_(form) != QDialog::Accepted) return;
    form.Store(Settings);
    // The default text has not changed, so no signal fires; the colour must be worked out again by
    // hand.
    UpdateDefaultColour();
}

// The label is both display and storage: Store reads the path back from it. A cancelled choice
// leaves it as it was.
void TAllgemeineEinstellungenForm::ChooseEditor() {
    gui::ChooserRequest request;
    request.filter = QStringLiteral("Anwendungen|*|alle Dateien (*.*)|*.*");
    request.initial = EditorLabel->text();
    if (const auto path = chooser_.Choose(request)) EditorLabel->setText(*path);
}

// The test runs after the user confirms the message with OK. An empty callback is allowed and does
// nothing.
void TAllgemeineEinstellungenForm::TestWatchdog() {
    if (sink_.Show(texts_.Text(kColdStart), main_.Text(kWarning), gui::MsgIcon::Warning,
                   gui::MsgButtons::OkCancel) == gui::MsgResult::Ok &&
        testWatchdog_)
        testWatchdog_();
}

// Shows the first message alone; a second bad field comes up at the next OK. Nothing is copied
// here, that is left to Store.
void TAllgemeineEinstellungenForm::OkClicked() {
    const auto messages = Validate();
    if (!messages.empty()) {
        sink_.Show(messages.front(), main_.Text(kWarning), gui::MsgIcon::Warning);
        return;
    }
    accept();
}

}  // namespace tavrix::admin
