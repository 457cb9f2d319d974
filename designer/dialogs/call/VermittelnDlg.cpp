/*
 * Implements the dialogs for call transfer and conferences, together with the small form in which
 * both let the user tick interconnect flags. The flags live as text in two edit fields;
 * EditInterconnectFlags parses them into words, runs the form on those words and writes them back
 * as decimal numbers if it is accepted. Each element dialog follows the same path: the constructor
 * builds and connects the widgets, load fills them and then refreshes what depends on them, Checks
 * names the conditions to test, and store copies the widgets back. The transfer dialog
 * additionally tests its flag texts in MoreChecks.
 */
#include "VermittelnDlg.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QVBoxLayout>

#include "CallDlgParts.h"
#include "DialogRunner.h"
#include "HelpLauncher.h"
#include "ServiceRanges.h"
#include "TextLists.h"
#include "ParserVars.h"
#include "txelemenFields.h"

namespace tavrix::designer::dialogs {

using gui::U8;
using namespace parts;

// Reads a flag word written either as "$" with hexadecimal digits or as a decimal number, and
// returns false for other text. For "$1A" the loop gives 1, then 1 * 16 + 10 = 26. The form, the
// transfer dialog's check and the prefilled values all depend on this one notation.
bool parts::ParseFlagWord(const std::string& text, int32_t& value) {
    if (!text.empty() && text[0] == '$') {
        // A lone "$" has no digits, and more than eight digits would not fit into 32 bits. With
        // the sign included that makes 2 to 9 characters, so the shift below never pushes a digit
        // out.
        if (text.size() < 2 || text.size() > 9) return false;
        uint32_t v = 0;
        for (std::size_t i = 1; i < text.size(); ++i) {
            const char c = text[i];
            int d = 0;
            if (c >= '0' && c <= '9') d = c - '0';
            else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
            else return false;
            // Each digit moves the earlier ones up by four bits. The sum is kept unsigned so that
            // a set top bit is no overflow.
            v = v << 4 | static_cast<uint32_t>(d);
        }
        // The value is written only after every digit has been accepted, so a bad hexadecimal text
        // leaves the caller's variable alone. "$FFFFFFFF" arrives as -1, with the same 32 bits.
        value = static_cast<int32_t>(v);
        return true;
    }
    // Only digits and signs may reach TryParseInt, so "12x", blanks and variable names are refused
    // here. The loop does not look at the position of a sign: "5-3" passes it and is left to
    // TryParseInt.
    for (const char c : text)
        if (!(c >= '0' && c <= '9') && c != '-' && c != '+') return false;
    return TryParseInt(text, value);
}

// ---- Interconnect flags ----------------------------------------------------------------------

namespace {

// Bit of each check box: CheckBox1-6 in the party word (bits 0-5), CheckBox7-10 in the main one.
constexpr std::array<int, 10> kBoxBit = {0, 1, 2, 3, 4, 5, 2, 4, 3, 5};
// Counts from zero, while the object names count from one: index 6 is CheckBox7, the first box of
// the main word.
constexpr bool IsMainBox(int box) { return box >= 6; }

}  // namespace

// Builds the form without looking at any flags. MainFlags, PartyFlags and TransferMode are
// assigned by the caller after construction, so everything that depends on them waits for
// FormShow.
TConfParamForm::TConfParamForm(DialogContext& ctx) : QDialog(ctx.Owner), ctx_(ctx) {
    texts_ = gui::RequireTextList(TextListPath("confparam.txt"));
    setWindowTitle(QStringLiteral("Verschaltung konfigurieren"));
    // The position of a caption is the index of its check box and so selects its bit through
    // kBoxBit. Changing the order here would put a text on a different flag.
    const QString captions[10] = {
        U8("Sprachübermittlung von dieser Leitung zu allen angegebenen Leitung"),
        U8("Sprachübermittlung von allen angegebenen Leitungen zu dieser Leitung"),
        U8("Alle angegebenen Leitungen können ihr eigenes Sprachsignal aufzeichnen"),
        QStringLiteral("Alle angegebenen Leitungen mischen ihre Wave-Ausgaben zum eigenen Konferenzsignal"),
        U8("Alle angegebenen Leitungen können das gemischte Konferenzsignal aufzeichnen"),
        QStringLiteral("Alle angegebenen Leitungen mischen ihre Wave-Ausgaben in das Konferenzsignal aller Partner"),
        QStringLiteral("Diese Leitung kann ihr eigenes Sprachsignal aufzeichnen"),
        QStringLiteral("Diese Leitung kann das gemischte Konferenzsignal aufzeichnen"),
        QStringLiteral("Diese Leitung kann ihre Wave-Ausgaben zum eigenen Konferenzsignal mischen"),
        QStringLiteral("Diese Leitung kann ihre Wave-Ausgaben in das Konferenzsignal aller Partner mischen"),
    };
    auto* main = new QGroupBox(QStringLiteral("Haupt-Parameter"));
    auto* party = new QGroupBox(QStringLiteral("Teilnehmer-Parameter"));
    auto* mainRows = new QVBoxLayout(main);
    auto* partyRows = new QVBoxLayout(party);
    for (int i = 0; i < 10; ++i) {
        CheckBoxes[i] = new QCheckBox(captions[i]);
        CheckBoxes[i]->setObjectName(QStringLiteral("CheckBox%1").arg(i + 1));
    }
    // Boxes 7 and 8 trade places on screen. Shown this way the main flags run through bits 2, 3, 4
    // and 5, the same sequence as the last four party boxes, so matching options stand in matching
    // order.
    for (int i : {6, 8, 7, 9}) mainRows->addWidget(CheckBoxes[i]);
    for (int i = 0; i < 6; ++i) partyRows->addWidget(CheckBoxes[i]);
    Button3 = new QPushButton(QStringLiteral("Ok"));
    Button4 = new QPushButton(QStringLiteral("Abbrechen"));
    Button5 = new QPushButton(QStringLiteral("&Hilfe"));
    Button3->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    for (QPushButton* b : {Button3, Button4, Button5}) buttons->addWidget(b);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(main);
    layout->addWidget(party);
    layout->addLayout(buttons);
    connect(Button3, &QPushButton::clicked, this, &TConfParamForm::Button3Click);
    connect(Button4, &QPushButton::clicked, this, &QDialog::reject);
    connect(Button5, &QPushButton::clicked, this, &TConfParamForm::Button5Click);
}

// The boxes are set before the base class handles the event, so the form appears with the caller's
// flags in place.
void TConfParamForm::showEvent(QShowEvent* e) {
    FormShow();
    QDialog::showEvent(e);
}

// Turns the two words into ticks and adapts the form to its mode. Button3Click does the reverse
// with the same table.
void TConfParamForm::FormShow() {
    // Hiding a box does not clear it. Its tick is still set from PartyFlags below and read again
    // on Ok, so a party word of 63 stays 63 in transfer mode even though bits 2 to 5 cannot be
    // seen.
    for (int i : {2, 3, 4, 5}) CheckBoxes[i]->setVisible(!TransferMode);
    if (TransferMode) {
        // Replaces three captions with wording from the text list. They are not set back for the
        // other mode, which works because EditInterconnectFlags creates a new form for each call.
        CheckBoxes[0]->setText(gui::ToQString(texts_.Text(0)));
        CheckBoxes[1]->setText(gui::ToQString(texts_.Text(1)));
        CheckBoxes[9]->setText(gui::ToQString(texts_.Text(2)));
    }
    for (int i = 0; i < 10; ++i) {
        const int32_t word = IsMainBox(i) ? MainFlags : PartyFlags;
        // Picks the box's word, moves its bit to the lowest place and masks the rest. A main word
        // of 20 is binary 10100, so bits 2 and 4 tick CheckBox7 and CheckBox8; a party word of 3
        // ticks CheckBox1 and CheckBox2.
        CheckBoxes[i]->setChecked((static_cast<uint32_t>(word) >> kBoxBit[i]) & 1U);
    }
}

// Rebuilds both words from zero, so the result holds only bits that have a box: 2 to 5 in the main
// word and 0 to 5 in the party word. Ticking CheckBox8 and CheckBox10 gives 16 + 32 = 48 in the
// main word.
void TConfParamForm::Button3Click() {
    uint32_t main = 0, party = 0;
    for (int i = 0; i < 10; ++i)
        if (CheckBoxes[i]->isChecked()) (IsMainBox(i) ? main : party) |= 1U << kBoxBit[i];
    MainFlags = static_cast<int32_t>(main);
    PartyFlags = static_cast<int32_t>(party);
    // Accepting comes last because the caller reads MainFlags and PartyFlags as soon as the form
    // has returned.
    accept();
}

// Help is optional in the context; without it the button does nothing and the form stays open.
void TConfParamForm::Button5Click() {
    if (ctx_.Help) ctx_.Help->ShowContext(HelpId());
}

// Edits the flags of two text fields in one go, for the transfer dialog with transferMode set and
// for the conference dialog without it. The fields change only if the form is accepted.
void EditInterconnectFlags(DialogContext& ctx, QLineEdit* mainEdit, QLineEdit* partyEdit, bool transferMode) {
    TConfParamForm form(ctx);
    // Text that is no plain number, such as a variable name, cannot be shown as ticks, so the form
    // starts from fixed values. For the main word that is 0, with no box ticked.
    if (!ParseFlagWord(TElementDlg::Bytes(mainEdit->text()), form.MainFlags)) form.MainFlags = 0;
    // The party word starts from 3 instead, which is bits 0 and 1: speech in both directions.
    if (!ParseFlagWord(TElementDlg::Bytes(partyEdit->text()), form.PartyFlags)) form.PartyFlags = 3;
    form.TransferMode = transferMode;
    if (ctx.Runner(form) != QDialog::Accepted) return;
    // The result is written in decimal whatever the notation was before: "$14" comes back as "20"
    // if no tick is changed.
    mainEdit->setText(QString::number(form.MainFlags));
    partyEdit->setText(QString::number(form.PartyFlags));
}

// ---- Transfer --------------------------------------------------------------------------------

namespace {

// Puts a ready layout into a titled frame. The layout must not belong to another one yet; adding
// it here hands it and its widgets over to the group.
QGroupBox* TransferGroup(const QString& caption, QLayout* inner) {
    auto* g = new QGroupBox(caption);
    auto* l = new QVBoxLayout(g);
    l->addLayout(inner);
    return g;
}

// Shows the stored text as it is. Nothing is converted to or from hexadecimal, so "$14" stays
// "$14" and "20" stays "20".
QString HexWord(const std::string& stored) { return TElementDlg::Qs(stored); }

}  // namespace

TVermittelnDlg::TVermittelnDlg(DialogContext& ctx)
    : TElementDlg(ctx, QStringLiteral("Vermitteln"), kHelpId, TextListPath("vermitteln.txt")) {
    QWidget* page = AddPage(QStringLiteral("Einstellung"));
    NameGroup(page, false);
    MSNEdit = NewEdit("MSNEdit", QStringLiteral("eigene MSN (variabel)"));
    SpeedButton5 = NumTypeButton("SpeedButton5");
    PageLayout(page)->addWidget(TransferGroup(QStringLiteral("eigene MSN (variabel)"), Pair(MSNEdit, SpeedButton5)));
    RufnummerEdit = NewEdit("RufnummerEdit", QStringLiteral("Verbinde zu Rufnummer (variabel, Liste erlaubt)"));
    SpeedButton4 = NumTypeButton("SpeedButton4");
    PageLayout(page)->addWidget(
        TransferGroup(QStringLiteral("Verbinde zu Rufnummer (variabel, Liste erlaubt)"), Pair(RufnummerEdit, SpeedButton4)));
    AnsageEdit = NewEdit("AnsageEdit", QStringLiteral("Ansage"));
    AnsageComboBox = NewFolderCombo("AnsageComboBox", tFolderKind::Wave);
    SpeedButton3 = NewBrowseButton("SpeedButton3");
    PageLayout(page)->addWidget(TransferGroup(QStringLiteral("Ansage"), Pair(AnsageEdit, AnsageComboBox, SpeedButton3)));

    auto* techRows = new QVBoxLayout;
    // The position is stored in the element and also tested by number in TechnikComboBoxChange,
    // where 2 is "ECT explizit" and 4 is "B-Kanal-Verschaltung". A new entry in between requires
    // changes there too.
    TechnikComboBox = NewCombo("TechnikComboBox", {QStringLiteral("Trennen"), QStringLiteral("ECT implizit"),
                                                   QStringLiteral("ECT explizit"), QStringLiteral("3-er Konferenz"),
                                                   QStringLiteral("B-Kanal-Verschaltung")});
    techRows->addWidget(TechnikComboBox);
    LineHuntCheckBox = NewCheck("LineHuntCheckBox", QStringLiteral("Freien Ctrls suchen (Line Hunting) - Suchemaske:"));
    LineHuntEdit = NewEdit("LineHuntEdit", QStringLiteral("Suchemaske"));
    auto* hunt = new QHBoxLayout;
    hunt->addWidget(LineHuntCheckBox);
    hunt->addWidget(LineHuntEdit, 1);
    techRows->addLayout(hunt);
    PageLayout(page)->addWidget(TransferGroup(U8("Vermittlungs-Technik (von TK-Anlage abhängig)"), techRows));

    FlagsGroupBox = new QGroupBox(QStringLiteral("B-Kanal-Verschaltungs-Parameter"));
    FlagsGroupBox->setObjectName(QStringLiteral("FlagsGroupBox"));
    auto* flags = new QFormLayout(FlagsGroupBox);
    Flags1Edit = NewEdit("Flags1Edit", QStringLiteral("Haupt-Parameter"));
    Flags2Edit = NewEdit("Flags2Edit", QStringLiteral("Teilnehmer-Parameter"));
    httpgetfilebutton = SmallButton("httpgetfilebutton", QStringLiteral("..."), QStringLiteral("einstellen"));
    flags->addRow(QStringLiteral("Haupt-Parameter"), Pair(Flags1Edit, httpgetfilebutton));
    flags->addRow(QStringLiteral("Teilnehmer-Parameter"), Flags2Edit);
    // These two radio buttons exclude each other because they share FlagsGroupBox as parent. The
    // other pair is on the second page and so forms a choice of its own.
    HoldmusicRadioButton = new QRadioButton(QStringLiteral("\"simulierte Haltemusik\""));
    HoldmusicRadioButton->setObjectName(QStringLiteral("HoldmusicRadioButton"));
    BChanRadioButton = new QRadioButton(U8("Wahltöne einspeisen"));
    BChanRadioButton->setObjectName(QStringLiteral("BChanRadioButton"));
    auto* radios = new QHBoxLayout;
    radios->addWidget(HoldmusicRadioButton);
    radios->addWidget(BChanRadioButton);
    flags->addRow(radios);
    HaltemusikEdit = NewEdit("HaltemusikEdit", QStringLiteral("Haltemusik"));
    HaltemusikComboBox = NewFolderCombo("HaltemusikComboBox", tFolderKind::Wave);
    VermittelnButton = NewBrowseButton("VermittelnButton");
    flags->addRow(Pair(HaltemusikEdit, HaltemusikComboBox, VermittelnButton));
    PageLayout(page)->addWidget(FlagsGroupBox);
    PageLayout(page)->addStretch();

    QWidget* more = AddPage(QStringLiteral("Erweitert"));
    auto* times = new QFormLayout;
    ZeitEdit = NewEdit("ZeitEdit", QStringLiteral("Wieviele Sekunden klingeln lassen ? (variabel):"));
    WartezeitEdit = NewEdit("WartezeitEdit", U8("Wartezeit bis zum nächsten Versuch in Sek. (variabel):"));
    VersucheEdit = NewEdit("VersucheEdit", QStringLiteral("Anzahl der Versuche (variabel):"));
    times->addRow(QStringLiteral("Wieviele Sekunden klingeln lassen ? (variabel):"), ZeitEdit);
    times->addRow(U8("Wartezeit bis zum nächsten Versuch in Sek. (variabel):"), WartezeitEdit);
    times->addRow(QStringLiteral("Anzahl der Versuche (variabel):"), VersucheEdit);
    PageLayout(more)->addLayout(times);
    KlingelnRadioButton = new QRadioButton(QStringLiteral("Vermitteln beim Klingeln"));
    KlingelnRadioButton->setObjectName(QStringLiteral("KlingelnRadioButton"));
    VerbundenRadioButton = new QRadioButton(QStringLiteral("Vermitteln erst nach Verbindungsaufbau"));
    VerbundenRadioButton->setObjectName(QStringLiteral("VerbundenRadioButton"));
    ExklusivCheckBox = NewCheck("ExklusivCheckBox", QStringLiteral("exklusives Vermitteln"));
    PageLayout(more)->addWidget(KlingelnRadioButton);
    PageLayout(more)->addWidget(VerbundenRadioButton);
    PageLayout(more)->addWidget(ExklusivCheckBox);
    EinleitungEdit = NewEdit("EinleitungEdit", QStringLiteral("Einleitung"));
    EinleitungComboBox = NewFolderCombo("EinleitungComboBox", tFolderKind::Wave);
    SpeedButton2 = NewBrowseButton("SpeedButton2");
    auto* intro = new QFormLayout;
    intro->addRow(QStringLiteral("Einleitung"), Pair(EinleitungEdit, EinleitungComboBox, SpeedButton2));
    PageLayout(more)->addLayout(intro);
    WahlversucheLabel = NewLabel("WahlversucheLabel");
    SpeedButton1 = NewBrowseButton("SpeedButton1");
    PageLayout(more)->addWidget(TransferGroup(QStringLiteral("Ansage zwischen den Wahlversuchen"), Pair(WahlversucheLabel, SpeedButton1)));
    PageLayout(more)->addWidget(NewEditGroup("UserUserEdit", QStringLiteral("Nachricht (UserUser) (variabel)"), UserUserEdit));
    PageLayout(more)->addWidget(NewEditGroup("AlertTimeoutEdit", QStringLiteral("Timeout bis Alert (variabel)"), AlertTimeoutEdit));
    PageLayout(more)->addStretch();

    // Each reference ties together the widgets that show one announcement, so it can only be made
    // once they exist. Three of them accept an expression with a folder; the one between dialling
    // attempts is a fixed reference shown in a label.
    speech_ = tExprRef(AnsageEdit, AnsageComboBox, FileBrowsers::Kind::Wave);
    holdMusic_ = tExprRef(HaltemusikEdit, HaltemusikComboBox, FileBrowsers::Kind::Wave);
    intro_ = tExprRef(EinleitungEdit, EinleitungComboBox, FileBrowsers::Kind::Wave);
    attempts_ = tFixedRef(WahlversucheLabel, FileBrowsers::Kind::Wave);
    // Unlike activated, currentIndexChanged also fires when load sets the index, but not when the
    // index stays the same. That is why load calls the handler itself at the end.
    connect(TechnikComboBox, &QComboBox::currentIndexChanged, this, &TVermittelnDlg::TechnikComboBoxChange);
    connect(LineHuntCheckBox, &QCheckBox::toggled, this, &TVermittelnDlg::LineHuntCheckBoxClick);
    // One connection per pair is enough: choosing the other radio button switches this one off,
    // which toggles it as well.
    connect(HoldmusicRadioButton, &QRadioButton::toggled, this, &TVermittelnDlg::HoldmusicRadioButtonClick);
    connect(KlingelnRadioButton, &QRadioButton::toggled, this, &TVermittelnDlg::KlingelnRadioButtonClick);
    connect(SpeedButton3, &QPushButton::clicked, this, [this] { speech_.Browse(ctx_, waveFolders_); });
    connect(SpeedButton2, &QPushButton::clicked, this, [this] { intro_.Browse(ctx_, waveFolders_); });
    connect(VermittelnButton, &QPushButton::clicked, this, [this] { holdMusic_.Browse(ctx_, waveFolders_); });
    connect(SpeedButton1, &QPushButton::clicked, this, [this] { attempts_.Browse(ctx_, waveFolders_); });
    // The button stands beside the main parameter but edits both words, as they are shown together
    // in one form.
    connect(httpgetfilebutton, &QPushButton::clicked, this,
            [this] { EditInterconnectFlags(ctx_, Flags1Edit, Flags2Edit, true); });
    connect(SpeedButton4, &QPushButton::clicked, this, [this] { EditNumberType(ctx_, DestNumberType); });
    connect(SpeedButton5, &QPushButton::clicked, this, [this] { EditNumberType(ctx_, OrigNumberType); });
    resize(500, 560);
}

// Adapts the page to the chosen technique. With index 4 the flags group is shown and line hunting
// is available, with 2 only line hunting, with 0, 1 or 3 neither.
void TVermittelnDlg::TechnikComboBoxChange() {
    const int t = TechnikComboBox->currentIndex();
    FlagsGroupBox->setVisible(t == 4);
    LineHuntCheckBox->setEnabled(t == 2 || t == 4);
    // Enabling a check box does not emit toggled, so the mask field has to be updated by hand, and
    // only after the check box has its new state.
    LineHuntCheckBoxClick();
}

void TVermittelnDlg::LineHuntCheckBoxClick() {
    // Both conditions count: a tick survives a change to a technique without line hunting, but the
    // mask must not be editable there.
    LineHuntEdit->setEnabled(LineHuntCheckBox->isChecked() && LineHuntCheckBox->isEnabled());
}

// The music fields are usable only while simulated hold music is selected. Their contents are kept
// when they are disabled.
void TVermittelnDlg::HoldmusicRadioButtonClick() {
    const bool on = HoldmusicRadioButton->isChecked();
    // The list type is spelled out because the widgets have different classes, from which no
    // common element type could be deduced.
    for (QWidget* w : std::initializer_list<QWidget*>{HaltemusikEdit, HaltemusikComboBox, VermittelnButton}) w->setEnabled(on);
}

// An introduction can be set only when the transfer waits for the connection, so the state is read
// from VerbundenRadioButton although the signal comes from its counterpart.
void TVermittelnDlg::KlingelnRadioButtonClick() {
    const bool on = VerbundenRadioButton->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{EinleitungEdit, EinleitungComboBox, SpeedButton2}) w->setEnabled(on);
}

// Copies the element into the widgets, then brings dependent widgets up to date. The folder list
// is kept for the browse buttons, which use it later.
void TVermittelnDlg::load(const designer::TVermittelnDlg& d) {
    waveFolders_ = d.WaveFolders;
    BezeichnerEdit->setText(Qs(d.BezeichnerEdit));
    RufnummerEdit->setText(Qs(d.RufnummerEdit));
    MSNEdit->setText(Qs(d.MSNEdit));
    ZeitEdit->setText(Qs(d.ZeitEdit));
    VersucheEdit->setText(Qs(d.VersucheEdit));
    WartezeitEdit->setText(Qs(d.WartezeitEdit));
    KlingelnRadioButton->setChecked(d.KlingelnRadioButton);
    VerbundenRadioButton->setChecked(d.VerbundenRadioButton);
    speech_.Set(d.SpeechRef.Name, d.SpeechRef.Folder);
    attempts_.Set(d.AttemptsSpeechRef);
    holdMusic_.Set(d.HoldMusicRef.Name, d.HoldMusicRef.Folder);
    intro_.Set(d.IntroRef.Name, d.IntroRef.Folder);
    ExklusivCheckBox->setChecked(d.ExklusivCheckBox);
    LineHuntEdit->setText(Qs(d.LineHuntEdit));
    LineHuntCheckBox->setChecked(d.LineHuntCheckBox);
    TechnikComboBox->setCurrentIndex(d.TechnikComboBox);
    UserUserEdit->setText(Qs(d.UserUserEdit));
    Flags1Edit->setText(HexWord(d.Flags1Edit));
    Flags2Edit->setText(HexWord(d.Flags2Edit));
    HoldmusicRadioButton->setChecked(d.HoldmusicRadioButton);
    BChanRadioButton->setChecked(d.BChanRadioButton);
    AlertTimeoutEdit->setText(Qs(d.AlertTimeoutEdit));
    DestNumberType = d.NtDest.Word();
    OrigNumberType = d.NtOrig.Word();
    // Signals alone would not do. A filled combo box already stands at index 0, so loading
    // technique 0 changes nothing, emits nothing and would leave the flags group visible. The same
    // holds for radio buttons that already have the loaded state.
    TechnikComboBoxChange();
    HoldmusicRadioButtonClick();
    KlingelnRadioButtonClick();
}

// Takes all fields as they are, including disabled and hidden ones, so a setting returns when its
// technique is chosen again. The flag words are passed on as text in the notation the user left in
// the field.
void TVermittelnDlg::store(designer::TVermittelnDlg& d) const {
    d.BezeichnerEdit = Bytes(BezeichnerEdit->text());
    d.RufnummerEdit = Bytes(RufnummerEdit->text());
    d.MSNEdit = Bytes(MSNEdit->text());
    d.ZeitEdit = Bytes(ZeitEdit->text());
    d.VersucheEdit = Bytes(VersucheEdit->text());
    d.WartezeitEdit = Bytes(WartezeitEdit->text());
    d.KlingelnRadioButton = KlingelnRadioButton->isChecked();
    d.VerbundenRadioButton = VerbundenRadioButton->isChecked();
    d.SpeechRef = speech_.Ref();
    d.AttemptsSpeechRef = attempts_.Ref();
    d.HoldMusicRef = holdMusic_.Ref();
    d.IntroRef = intro_.Ref();
    d.ExklusivCheckBox = ExklusivCheckBox->isChecked();
    d.LineHuntEdit = Bytes(LineHuntEdit->text());
    d.LineHuntCheckBox = LineHuntCheckBox->isChecked();
    d.TechnikComboBox = TechnikComboBox->currentIndex();
    d.UserUserEdit = Bytes(UserUserEdit->text());
    d.Flags1Edit = Bytes(Flags1Edit->text());
    d.Flags2Edit = Bytes(Flags2Edit->text());
    d.HoldmusicRadioButton = HoldmusicRadioButton->isChecked();
    d.BChanRadioButton = BChanRadioButton->isChecked();
    d.AlertTimeoutEdit = Bytes(AlertTimeoutEdit->text());
    d.NtDest = TNumTypeForm::FromWord(DestNumberType);
    d.NtOrig = TNumTypeForm::FromWord(OrigNumberType);
}

std::vector<tCheck> TVermittelnDlg::Checks() const {
    using K = tCheckKind;
    // Shared by the introduction and the hold music: both may stay empty or name a string list,
    // and neither case is then tested as a string expression.
    const unsigned optional = kOnlyWhenNotEmpty | kNotForListName | kGoesOn;
    // The numbers select the message and do not follow the list order; hold music has 7 but is
    // tested before the message text with 3. The ring time, pause, attempts and alert timeout are
    // tested against the limits in ranges.
    return {
        FieldCheck(TextOf(RufnummerEdit), K::StrExpr, 0, kNotForListName),
        FieldCheck(TextOf(MSNEdit), K::StrExpr, 1),
        FieldCheck(TextOf(EinleitungEdit), K::StrExpr, 2, optional),
        FieldCheck(TextOf(HaltemusikEdit), K::StrExpr, 7, optional),
        FieldCheck(TextOf(UserUserEdit), K::StrExpr, 3),
        RangeCheck(TextOf(ZeitEdit), ranges::TransferRinging, 4),
        RangeCheck(TextOf(WartezeitEdit), ranges::TransferPause, 5),
        RangeCheck(TextOf(VersucheEdit), ranges::TransferPasses, 6),
        FieldCheck(TextOf(AnsageEdit), K::StrExpr, 8),
        RangeCheck(TextOf(AlertTimeoutEdit), ranges::TransferAlertTimeout, 9),
    };
}

// The flag words are taken as numbers when the element stores them: refuse what is none
// here, while the dialog is still open, so no value is taken half.
void TVermittelnDlg::MoreChecks(tValidation& v) const {
    // Both words are tested for every technique, as store also writes them for every technique.
    // The parsed number itself is dropped; "$1G" or "12x" adds a message that carries the name of
    // the field.
    for (const auto& [edit, label] : {std::pair{Flags1Edit, "Haupt-Parameter"}, std::pair{Flags2Edit, "Teilnehmer-Parameter"}}) {
        int32_t word = 0;
        if (!ParseFlagWord(Bytes(edit->text()), word)) v.Messages.push_back({kBadNumber, FrameworkText(kBadNumber, label)});
    }
}

// ---- Conference ------------------------------------------------------------------------------

namespace {

// A string-list variable's name; the check sees an empty text for anything else.
std::function<QString()> ListNameOf(const QLineEdit* edit) {
    // The returned function reads the field when it is called, so it sees the text at the time of
    // the check. It keeps only the pointer, and the field must live as long as the check.
    return [edit] {
        const std::string t = TElementDlg::Bytes(edit->text());
        return runtime::IsListVarName(t) ? edit->text() : QString();
    };
}

}  // namespace

// Builds one page for each of the eight conference actions. Captions used on several pages are
// held in local strings so that they stay alike.
TKonferenzDlg::TKonferenzDlg(DialogContext& ctx)
    : TElementDlg(ctx, QStringLiteral("Konferenzen"), kHelpId, TextListPath("konferenz.txt")) {
    QWidget* page = AddPage(QStringLiteral("Einstellung"));
    // The doubled ampersand shows as a single one; alone it would mark a shortcut key.
    NameGroup(page, true, QStringLiteral("Elementname && Verhalten"));
    AktionComboBox = NewCombo("AktionComboBox",
                              {QStringLiteral("Einfache Verschaltung aktivieren"), QStringLiteral("Einfache Verschaltung deaktivieren"),
                               U8("Teilnehmer zu Konferenz hinzufügen/ändern"), QStringLiteral("Teilnehmer aus Konferenz entfernen"),
                               QStringLiteral("Aktive Konferenzen auslesen"), QStringLiteral("Teilnehmer einer Konferenz auslesen"),
                               QStringLiteral("Sprachenergie-Erkennung einschalten"),
                               QStringLiteral("Sprachenergie-Erkennung ausschalten")});
    auto* actionBox = new QGroupBox(QStringLiteral("Aktion"));
    (new QVBoxLayout(actionBox))->addWidget(AktionComboBox);
    PageLayout(page)->addWidget(actionBox);
    Notebook1 = NewStack("Notebook1");
    const QString parties = QStringLiteral("Teilnehmer (Integerausdruck oder Stringliste)");
    const QString mainCap = QStringLiteral("Haupt-Parameter (Integerausdruck)");
    const QString partyCap = QStringLiteral("Teilnehmer-Parameter (Integerausdruck)");
    const QString echo = U8("Echo-Unterdrückung aktivieren");
    const QString confName = QStringLiteral("Name der Konferenz (variabel)");

    QFormLayout* on = StackPage(Notebook1, QStringLiteral("Verschalten"));
    InstanzEdit = NewEdit("InstanzEdit", parties);
    on->addRow(parties, InstanzEdit);
    MainEdit = NewEdit("MainEdit", mainCap);
    httpgetfilebutton = SmallButton("httpgetfilebutton", QStringLiteral("..."), QStringLiteral("einstellen"));
    on->addRow(mainCap, Pair(MainEdit, httpgetfilebutton));
    ConnectedEdit = NewEdit("ConnectedEdit", partyCap);
    // This button needs no member, since it is used only for the connection further down. The same
    // is true of joinParty.
    auto* onParty = SmallButton("SpeedButton1", QStringLiteral("..."), QStringLiteral("einstellen"));
    on->addRow(partyCap, Pair(ConnectedEdit, onParty));
    EchoCheckBox1 = NewCheck("EchoCheckBox1", echo);
    on->addRow(EchoCheckBox1);
    EchoCheckBox1->setVisible(false);  // kept in the element, not offered

    QFormLayout* off = StackPage(Notebook1, QStringLiteral("Trennen"));
    DiscInstanzenEdit = NewEdit("DiscInstanzenEdit", parties);
    off->addRow(parties, DiscInstanzenEdit);

    QFormLayout* join = StackPage(Notebook1, QStringLiteral("Hinzufuegen"));
    ConfConnNameEdit = NewEdit("ConfConnNameEdit", confName);
    join->addRow(confName, ConfConnNameEdit);
    ConfConnMainEdit = NewEdit("ConfConnMainEdit", mainCap);
    SpeedButton2 = SmallButton("SpeedButton2", QStringLiteral("..."), QStringLiteral("einstellen"));
    join->addRow(mainCap, Pair(ConfConnMainEdit, SpeedButton2));
    ConfConnConnEdit = NewEdit("ConfConnConnEdit", partyCap);
    auto* joinParty = SmallButton("SpeedButton3", QStringLiteral("..."), QStringLiteral("einstellen"));
    join->addRow(partyCap, Pair(ConfConnConnEdit, joinParty));
    EchoCheckBox2 = NewCheck("EchoCheckBox2", echo);
    join->addRow(EchoCheckBox2);

    QFormLayout* leave = StackPage(Notebook1, QStringLiteral("Entfernen"));
    ConfDiscNameEdit = NewEdit("ConfDiscNameEdit", confName);
    leave->addRow(confName, ConfDiscNameEdit);
    QFormLayout* list = StackPage(Notebook1, QStringLiteral("Konferenzen"));
    ConfVarEdit = NewEdit("ConfVarEdit", QStringLiteral("Stringlisten-Variable für aktive Konferenzen"));
    list->addRow(U8("Stringlisten-Variable für aktive Konferenzen"), ConfVarEdit);
    QFormLayout* members = StackPage(Notebook1, QStringLiteral("Teilnehmer"));
    confNameEdit = NewEdit("confNameEdit", confName);
    members->addRow(confName, confNameEdit);
    ConfPartVarEdit = NewEdit("ConfPartVarEdit", U8("Stringlisten-Variable für Teilnehmer der Konferenz"));
    members->addRow(U8("Stringlisten-Variable für Teilnehmer der Konferenz"), ConfPartVarEdit);
    QFormLayout* energy = StackPage(Notebook1, QStringLiteral("Sprachenergie"));
    IntervallEdit = NewEdit("IntervallEdit", QStringLiteral("Intervall in mSek. (variabel)"));
    energy->addRow(QStringLiteral("Intervall in mSek. (variabel)"), IntervallEdit);
    // The last action has no parameters, but its empty page gives combo entry 7 a page to show.
    StackPage(Notebook1, QStringLiteral("Aus"));
    PageLayout(page)->addWidget(Notebook1);
    PageLayout(page)->addStretch();

    connect(AktionComboBox, &QComboBox::activated, this, &TKonferenzDlg::AktionComboBoxClick);
    // Both buttons of a page open the same form with both words. The two loops differ in the pair
    // of fields, so that joining a conference does not touch the flags of simple interconnection.
    for (QPushButton* b : {httpgetfilebutton, onParty})
        connect(b, &QPushButton::clicked, this, [this] { EditInterconnectFlags(ctx_, MainEdit, ConnectedEdit, false); });
    for (QPushButton* b : {SpeedButton2, joinParty})
        connect(b, &QPushButton::clicked, this,
                [this] { EditInterconnectFlags(ctx_, ConfConnMainEdit, ConfConnConnEdit, false); });
    disconnect(OKBtn, &QPushButton::clicked, this, nullptr);
    // OK applies the default-name rule before the checks. The page needs no update here, because
    // choosing an action and loading have already set it. The connection must come after the
    // disconnect, which would remove it.
    connect(OKBtn, &QPushButton::clicked, this, [this] {
        TestName(AktionComboBox, kTypeText, AktionComboBox->currentIndex());
        OKBtnClick();
    });
    resize(460, 400);
}

// Updates the widgets for the current action without touching the element name, so that load can
// use it as well.
void TKonferenzDlg::AktionComboBoxChange() {
    const int a = AktionComboBox->currentIndex();
    Notebook1->setCurrentIndex(std::max(0, a));
    // The check box is available for actions 4 to 7, from reading out the active conferences to
    // switching energy detection off. Elsewhere it is disabled but keeps its tick.
    OnDiscCheckBox->setEnabled(a >= 4 && a <= 7);
}

// Runs for a choice made by the user, where the name may have to follow the new action.
void TKonferenzDlg::AktionComboBoxClick() {
    AktionComboBoxChange();
    TestName(AktionComboBox, kTypeText, AktionComboBox->currentIndex());
}

// The stored page index is not read; the page is derived from the action at the end.
void TKonferenzDlg::load(const designer::TKonferenzDlg& d) {
    BezeichnerEdit->setText(Qs(d.BezeichnerEdit));
    AktionComboBox->setCurrentIndex(d.AktionComboBox);
    OnDiscCheckBox->setChecked(d.OnDiscCheckBox);
    InstanzEdit->setText(Qs(d.InstanzEdit));
    MainEdit->setText(Qs(d.MainEdit));
    ConnectedEdit->setText(Qs(d.ConnectedEdit));
    DiscInstanzenEdit->setText(Qs(d.DiscInstanzenEdit));
    ConfConnNameEdit->setText(Qs(d.ConfConnNameEdit));
    ConfConnMainEdit->setText(Qs(d.ConfConnMainEdit));
    ConfConnConnEdit->setText(Qs(d.ConfConnConnEdit));
    ConfDiscNameEdit->setText(Qs(d.ConfDiscNameEdit));
    ConfVarEdit->setText(Qs(d.ConfVarEdit));
    confNameEdit->setText(Qs(d.confNameEdit));
    ConfPartVarEdit->setText(Qs(d.ConfPartVarEdit));
    IntervallEdit->setText(Qs(d.IntervallEdit));
    EchoCheckBox1->setChecked(d.EchoCheckBox1);
    EchoCheckBox2->setChecked(d.EchoCheckBox2);
    // Called directly because setting the index does not emit activated. AktionComboBoxClick would
    // be wrong here, as it would also apply the name rule to the loaded name.
    AktionComboBoxChange();
}

// Writes every page's fields, whatever the action. EchoCheckBox1 is included although it is
// hidden, so its loaded value passes through unchanged.
void TKonferenzDlg::store(designer::TKonferenzDlg& d) const {
    d.BezeichnerEdit = Bytes(BezeichnerEdit->text());
    d.AktionComboBox = AktionComboBox->currentIndex();
    d.Notebook1PageIndex = Notebook1->currentIndex();
    d.OnDiscCheckBox = OnDiscCheckBox->isChecked();
    d.InstanzEdit = Bytes(InstanzEdit->text());
    d.MainEdit = Bytes(MainEdit->text());
    d.ConnectedEdit = Bytes(ConnectedEdit->text());
    d.DiscInstanzenEdit = Bytes(DiscInstanzenEdit->text());
    d.ConfConnNameEdit = Bytes(ConfConnNameEdit->text());
    d.ConfConnMainEdit = Bytes(ConfConnMainEdit->text());
    d.ConfConnConnEdit = Bytes(ConfConnConnEdit->text());
    d.ConfDiscNameEdit = Bytes(ConfDiscNameEdit->text());
    d.ConfVarEdit = Bytes(ConfVarEdit->text());
    d.confNameEdit = Bytes(confNameEdit->text());
    d.ConfPartVarEdit = Bytes(ConfPartVarEdit->text());
    d.IntervallEdit = Bytes(IntervallEdit->text());
    d.EchoCheckBox1 = EchoCheckBox1->isChecked();
    d.EchoCheckBox2 = EchoCheckBox2->isChecked();
}

std::vector<tCheck> TKonferenzDlg::Checks() const {
    using K = tCheckKind;
    // Makes a condition that holds while the given action is selected. The action is captured by
    // value because the condition is used after this method has returned.
    auto only = [this](int action) { return [this, action] { return AktionComboBox->currentIndex() == action; }; };
    // The parties: not empty, then an integer expression unless a string list is named.
    auto parties = [&](const QLineEdit* e, int action) {
        // An empty field fails this first test, and the second one then skips it. "3" passes both;
        // the name of a string list passes the first and is exempt from the second. Both use
        // message 0.
        tCheck filled = FieldCheck(TextOf(e), K::NotEmpty, 0);
        // Without this condition an empty party field on a page that is not in use would keep the
        // dialog from closing.
        filled.OnlyWhen = only(action);
        tCheck expr = FieldCheck(TextOf(e), K::IntExpr, 0, kNotForListName | kOnlyWhenNotEmpty);
        expr.OnlyWhen = only(action);
        return std::pair{filled, expr};
    };
    // Demands the name of a string-list variable. ListNameOf delivers an empty text for anything
    // else, so typing "5" fails the NotEmpty test just like an empty field.
    auto listName = [&](const QLineEdit* e, int message, int action) {
        tCheck c = FieldCheck(ListNameOf(e), K::NotEmpty, message);
        c.OnlyWhen = only(action);
        return c;
    };
    const auto [on1, on2] = parties(InstanzEdit, 0);
    const auto [off1, off2] = parties(DiscInstanzenEdit, 1);
    // Fields with the same meaning share a message: 1 for main words, 2 for party words and 3 for
    // conference names. Only the party fields and the two list variables depend on the action; the
    // others are tested every time.
    return {on1, on2,
            FieldCheck(TextOf(MainEdit), K::IntExpr, 1),
            FieldCheck(TextOf(ConnectedEdit), K::IntExpr, 2),
            off1, off2,
            FieldCheck(TextOf(ConfConnNameEdit), K::StrExpr, 3),
            FieldCheck(TextOf(ConfConnMainEdit), K::IntExpr, 1),
            FieldCheck(TextOf(ConfConnConnEdit), K::IntExpr, 2),
            FieldCheck(TextOf(ConfDiscNameEdit), K::StrExpr, 3),
            listName(ConfVarEdit, 4, 4),
            FieldCheck(TextOf(confNameEdit), K::StrExpr, 3),
            listName(ConfPartVarEdit, 5, 5),
            FieldCheck(TextOf(IntervallEdit), K::IntExpr, 6)};
}

}  // namespace tavrix::designer::dialogs
