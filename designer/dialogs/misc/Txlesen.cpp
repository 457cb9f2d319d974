/*
 * Edits the element that reads an expression aloud or turns it into a string list. Two independent
 * radio groups hold the choices: the output, which switches the page of Notebook1, and the way the
 * expression is read. load also takes over the wave folders and the character, number and currency
 * lists, which the "Einrichten" buttons pass to their own editors. Those lists may be absent, so
 * the button handlers test them first, and store does not write them. Language and currency are
 * free text, since a variable is allowed there as well as a listed name.
 */
#include "Txlesen.h"

#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QVBoxLayout>

#include "ParserVars.h"
#include "ServiceRanges.h"
#include "Txbetrag.h"
#include "Txleszah.h"
#include "Txleszif.h"
#include "txdevelo.h"

namespace tavrix::designer::dialogs {

using gui::U8;

namespace {

// LanguageIndex passes positions in this list on to the language boxes of the editors, so the
// order has to agree with theirs.
QStringList ReadOutLanguages() {
    return {QStringLiteral("QX_German"),  QStringLiteral("QX_English"), QStringLiteral("QX_French"),
            QStringLiteral("QX_Italian"), QStringLiteral("QX_Spanish"), QStringLiteral("QX_Portugese")};
}

// The items carry the same prefix as the languages: "EUR" becomes "QX_EUR".
QStringList ReadOutCurrencies() {
    QStringList items;
    for (const char* c : {"EUR", "DEM", "USD", "JPY", "GBP", "FRF", "ESP", "ITL", "CHF", "ATS", "PTE", "IDR"})
        items << QStringLiteral("QX_") + QString::fromLatin1(c);
    return items;
}

// The box shows text and selects the item equal to it regardless of case.
void ReadOutShowText(QComboBox* box, const QString& text) {
    const int index = box->findText(text, Qt::MatchFixedString);
    if (index >= 0) box->setCurrentIndex(index);
    else {
        // Deselecting changes the edit line too, so it must come before setEditText. A variable
        // name then stands in the box with no item current.
        box->setCurrentIndex(-1);
        box->setEditText(text);
    }
}

QRadioButton* LesenRadio(const char* name, const QString& caption) {
    auto* r = new QRadioButton(caption);
    r->setObjectName(QString::fromLatin1(name));
    return r;
}

}  // namespace

TVorleseDlg::TVorleseDlg(DialogContext& ctx)
    : TElementDlg(ctx, QStringLiteral("Ausdruck vorlesen"), kHelpId, TextListPath("lesen.txt")) {
    QWidget* page = AddPage(QStringLiteral("Einstellung"));
    NameGroup(page, true);

    auto* ausgabe = new QGroupBox(QStringLiteral("Ausgabe"));
    auto* a = new QHBoxLayout(ausgabe);
    VorlesenButton = LesenRadio("VorlesenButton", QStringLiteral("Ausdruck vorlesen"));
    ListeButton = LesenRadio("ListeButton", QStringLiteral("Stringliste generieren"));
    a->addWidget(VorlesenButton);
    a->addWidget(ListeButton);
    PageLayout(page)->addWidget(ausgabe);

    // The page order matters: OutputChosen shows index 0 for the announcement and index 1 for the
    // list.
    Notebook1 = new QStackedWidget;
    auto* ansage = new QGroupBox(QStringLiteral("Ansage"));
    auto* an = new QHBoxLayout(ansage);
    AnsageLabel = NewLabel("AnsageLabel");
    SpeedButton1 = NewBrowseButton("SpeedButton1");
    an->addWidget(AnsageLabel, 1);
    an->addWidget(SpeedButton1);
    Notebook1->addWidget(ansage);
    auto* liste = new QWidget;
    auto* l = new QGridLayout(liste);
    l->setContentsMargins(0, 0, 0, 0);
    StringListeEdit = NewEdit("StringListeEdit", QStringLiteral("speichern in String-Liste"));
    PfadeCheckBox = NewCheck("PfadeCheckBox", QStringLiteral("Pfade einfügen  "));
    PfadeCheckBox->setText(U8("Pfade einfügen  "));
    l->addWidget(new QLabel(QStringLiteral("speichern in String-Liste")), 0, 0);
    l->addWidget(StringListeEdit, 0, 1);
    l->addWidget(PfadeCheckBox, 1, 1);
    Notebook1->addWidget(liste);
    PageLayout(page)->addWidget(Notebook1);

    auto* optionen = new QGroupBox(QStringLiteral("Optionen"));
    auto* o = new QGridLayout(optionen);
    AusdruckEdit = NewEdit("AusdruckEdit", QStringLiteral("String-Ausdruck"));
    o->addWidget(new QLabel(QStringLiteral("String-Ausdruck")), 0, 0);
    o->addWidget(AusdruckEdit, 0, 1, 1, 2);
    ZiffernRadioButton = LesenRadio("ZiffernRadioButton", QStringLiteral("Ziffern einzeln vorlesen  "));
    ZahlRadioButton = LesenRadio("ZahlRadioButton", QStringLiteral("Ausdruck als Zahl vorlesen"));
    DatumRadioButton = LesenRadio("DatumRadioButton", QStringLiteral("Ausdruck als Datum vorlesen"));
    ZeitRadioButton = LesenRadio("ZeitRadioButton", QStringLiteral("Ausdruck als Zeit vorlesen"));
    BetragRadioButton = LesenRadio("BetragRadioButton", QStringLiteral("Ausdruck als Betrag vorlesen"));
    JahrCheckBox = NewCheck("JahrCheckBox", QStringLiteral("Jahr vorlesen"));
    SekCheckBox = NewCheck("SekCheckBox", QStringLiteral("Sekunden vorlesen"));
    auto setup = [](const char* name) {
        auto* b = new QPushButton(QStringLiteral("Einrichten"));
        b->setObjectName(QString::fromLatin1(name));
        // In a Qt dialog push buttons can become the default button; without this, Enter in an
        // edit could open one of the editors.
        b->setAutoDefault(false);
        return b;
    };
    ZiffernBtn = setup("ZiffernBtn");
    DatumBtn = setup("DatumBtn");
    WaehrungButton = setup("WaehrungButton");
    o->addWidget(ZiffernRadioButton, 1, 0, 1, 2);
    o->addWidget(ZiffernBtn, 1, 2);
    o->addWidget(ZahlRadioButton, 2, 0, 1, 2);
    o->addWidget(DatumRadioButton, 3, 0);
    o->addWidget(JahrCheckBox, 3, 1);
    o->addWidget(DatumBtn, 3, 2);
    o->addWidget(ZeitRadioButton, 4, 0);
    o->addWidget(SekCheckBox, 4, 1);
    o->addWidget(BetragRadioButton, 5, 0, 1, 2);
    o->addWidget(WaehrungButton, 5, 2);
    SpracheComboBox = NewCombo("SpracheComboBox", ReadOutLanguages(), true);
    SpracheComboBox->setProperty("tavrixLabel", QStringLiteral("Sprache (variabel)"));
    WaehrungComboBox = NewCombo("WaehrungComboBox", ReadOutCurrencies(), true);
    WaehrungComboBox->setProperty("tavrixLabel", U8("Währung (variabel)"));
    o->addWidget(new QLabel(QStringLiteral("Sprache (variabel)")), 6, 0);
    o->addWidget(SpracheComboBox, 6, 1, 1, 2);
    o->addWidget(new QLabel(U8("Währung (variabel)")), 7, 0);
    o->addWidget(WaehrungComboBox, 7, 1, 1, 2);
    AlwaysAddCheckBox = NewCheck("AlwaysAddCheckBox", U8("Bruchteil-Währungsbezeichner anhängen"));
    o->addWidget(AlwaysAddCheckBox, 8, 0, 1, 3);
    GenderComboBox = NewCombo("GenderComboBox", {U8("männlich"), QStringLiteral("weiblich")});
    o->addWidget(GenderComboBox, 9, 0);
    PageLayout(page)->addWidget(optionen);
    PageLayout(page)->addStretch();

    // The groups are exclusive, so checking one button unchecks its neighbours. load relies on
    // this and never clears the reading modes itself.
    auto* modes = new QButtonGroup(this);
    for (QRadioButton* r : {ZiffernRadioButton, ZahlRadioButton, DatumRadioButton, ZeitRadioButton, BetragRadioButton})
        modes->addButton(r);
    // Gives a mode to fall back on when the loaded data has none of the five flags set.
    ZiffernRadioButton->setChecked(true);
    auto* outputs = new QButtonGroup(this);
    outputs->addButton(VorlesenButton);
    outputs->addButton(ListeButton);

    speech_ = tFixedRef(AnsageLabel, FileBrowsers::Kind::Wave);
    // The folders are read when the button is clicked, so the ones load sets later are used.
    connect(SpeedButton1, &QPushButton::clicked, this, [this] { speech_.Browse(ctx_, waveFolders_); });
    // One connection serves both directions: in the exclusive group, choosing ListeButton unchecks
    // VorlesenButton and so toggles it as well.
    connect(VorlesenButton, &QRadioButton::toggled, this, [this] { OutputChosen(); });
    connect(ZiffernBtn, &QPushButton::clicked, this, &TVorleseDlg::ZiffernBtnClick);
    connect(DatumBtn, &QPushButton::clicked, this, &TVorleseDlg::DatumBtnClick);
    connect(WaehrungButton, &QPushButton::clicked, this, &TVorleseDlg::WaehrungButtonClick);
    resize(460, 540);
}

// Brings page and options in line with the output choice. OnDiscCheckBox can be changed only for
// list output, but its state is kept while it is disabled.
void TVorleseDlg::OutputChosen() {
    const bool list = ListeButton->isChecked();
    Notebook1->setCurrentIndex(list ? 1 : 0);
    OnDiscCheckBox->setEnabled(list);
}

// Fills the widgets from the element's data and remembers the lists the editors will work on.
void TVorleseDlg::load(const designer::TVorleseDlg& d) {
    waveFolders_ = d.WaveFolders;
    charLists_ = d.CharLists;
    numberWords_ = d.NumberWords;
    currencyWords_ = d.CurrencyWords;
    BezeichnerEdit->setText(Qs(d.BezeichnerEdit));
    OnDiscCheckBox->setChecked(d.OnDiscCheckBox);
    VorlesenButton->setChecked(d.VorlesenButton);
    ListeButton->setChecked(d.ListeButton);
    // Needed although toggled is connected: in a new dialog both buttons are unchecked, so loading
    // a list element leaves VorlesenButton unchanged and sends no signal.
    OutputChosen();
    StringListeEdit->setText(Qs(d.StringListeEdit));
    PfadeCheckBox->setChecked(d.PfadeCheckBox);
    speech_.Set(d.SpeechRef);
    AusdruckEdit->setText(Qs(d.AusdruckEdit));
    JahrCheckBox->setChecked(false);
    SekCheckBox->setChecked(false);
    // Only set flags are applied, because an exclusive group does not let its checked button be
    // unchecked. If several are set, the last one here wins.
    if (d.ZiffernRadioButton) ZiffernRadioButton->setChecked(true);
    if (d.ZahlRadioButton) ZahlRadioButton->setChecked(true);
    if (d.DatumRadioButton) DatumRadioButton->setChecked(true);
    if (d.ZeitRadioButton) ZeitRadioButton->setChecked(true);
    if (d.BetragRadioButton) BetragRadioButton->setChecked(true);
    JahrCheckBox->setChecked(d.JahrCheckBox);
    SekCheckBox->setChecked(d.SekCheckBox);
    ReadOutShowText(SpracheComboBox, Qs(d.SpracheComboBox));
    ReadOutShowText(WaehrungComboBox, Qs(d.WaehrungComboBox));
    AlwaysAddCheckBox->setChecked(d.AlwaysAddCheckBox);
    // Any value other than 1 selects the first item; store maps the same way, so only 0 and 1 are
    // written.
    GenderComboBox->setCurrentIndex(d.GenderComboBox == 1 ? 1 : 0);
}

// The radio groups allow one checked button each, so at most one of the five mode flags is written
// as true.
void TVorleseDlg::store(designer::TVorleseDlg& d) const {
    d.BezeichnerEdit = Bytes(BezeichnerEdit->text());
    d.OnDiscCheckBox = OnDiscCheckBox->isChecked();
    d.VorlesenButton = VorlesenButton->isChecked();
    d.ListeButton = ListeButton->isChecked();
    d.StringListeEdit = Bytes(StringListeEdit->text());
    d.PfadeCheckBox = PfadeCheckBox->isChecked();
    d.SpeechRef = speech_.Ref();
    d.AusdruckEdit = Bytes(AusdruckEdit->text());
    d.ZiffernRadioButton = ZiffernRadioButton->isChecked();
    d.ZahlRadioButton = ZahlRadioButton->isChecked();
    d.DatumRadioButton = DatumRadioButton->isChecked();
    d.ZeitRadioButton = ZeitRadioButton->isChecked();
    d.BetragRadioButton = BetragRadioButton->isChecked();
    d.JahrCheckBox = JahrCheckBox->isChecked();
    d.SekCheckBox = SekCheckBox->isChecked();
    // Saved as text, not as an index, because the box may hold a variable that is not in the list.
    d.SpracheComboBox = Bytes(SpracheComboBox->currentText());
    d.WaehrungComboBox = Bytes(WaehrungComboBox->currentText());
    d.AlwaysAddCheckBox = AlwaysAddCheckBox->isChecked();
    d.GenderComboBox = GenderComboBox->currentIndex() == 1 ? 1 : 0;
}

std::vector<tCheck> TVorleseDlg::Checks() const {
    const QLineEdit* list = StringListeEdit;
    // A filled list variable must name a string list; the failing form of the check is "empty".
    tCheck listCheck = FieldCheck([] { return QString(); }, tCheckKind::NotEmpty, 1);
    // Lets the check run, and so fail, only for a filled name that is not a list variable. An
    // empty edit and a valid list name both skip it.
    listCheck.OnlyWhen = [list] {
        const std::string name = Bytes(list->text());
        return !name.empty() && !runtime::IsListVarRef(name);
    };
    // The last argument is the message number, 0 to 3. The boxes are captured as pointers, so
    // their text is read when a check runs and not here.
    return {
        FieldCheck(TextOf(AusdruckEdit), tCheckKind::StrExpr, 0),
        listCheck,
        RangeCheck([box = SpracheComboBox] { return box->currentText(); }, ranges::ReadOutLanguage, 2),
        RangeCheck([box = WaehrungComboBox] { return box->currentText(); }, ranges::ReadOutCurrency, 3),
    };
}

// Turns the language text into the row an editor opens with: "qx_english" gives 1 regardless of
// case. A variable's value is unknown here, so it falls back to 0, the first language.
int TVorleseDlg::LanguageIndex() const {
    const int index = SpracheComboBox->findText(SpracheComboBox->currentText(), Qt::MatchFixedString);
    return index >= 0 ? index : 0;
}

void TVorleseDlg::ZiffernBtnClick() {
    if (!charLists_) return;
    TZiffernDlg editor(ctx_, *charLists_, waveFolders_, this);
    editor.SpracheComboBox->setCurrentIndex(LanguageIndex());
    // The settings are touched only when RunSub returns true.
    if (RunSub(editor)) CopyCommonCharsToSettings();
}

// New elements start from the settings' lists; only what every project can reach (common
// announcements, explicit paths) belongs there.
void TVorleseDlg::CopyCommonCharsToSettings() {
    auto& settings = ctx_.Main.Config.ReadChars;
    // Called only after charLists_ has been tested. The shorter side ends the loop: with six
    // settings lists and four in the element, the last two settings lists stay as they are.
    for (size_t l = 0; l < settings.size() && l < charLists_->size(); ++l) {
        // The list is rebuilt rather than merged, so a character removed in the editor disappears
        // from the settings too. Entries in folders 0 and 1 are not copied.
        settings[l].clear();
        for (const tReadCharEntry& e : (*charLists_)[l])
            if (e.Ref.Folder > 1) settings[l].push_back(e);
    }
}

void TVorleseDlg::DatumBtnClick() {
    // The editor can switch to any language, so a list with fewer tables than LanguageCount is
    // refused along with a missing one.
    if (!numberWords_ || numberWords_->size() < runtime::LanguageCount) return;
    TZahlDlg editor(ctx_, *numberWords_, waveFolders_, this);
    editor.SpracheComboBox->setCurrentIndex(LanguageIndex());
    RunSub(editor);
}

void TVorleseDlg::WaehrungButtonClick() {
    // TBetragDlg::Table uses at(), which would throw for a language without a table; the size test
    // rules that out before the editor opens.
    if (!currencyWords_ || currencyWords_->size() < runtime::LanguageCount) return;
    TBetragDlg editor(ctx_, *currencyWords_, waveFolders_, this);
    // Set before RunSub, so the editor opens on the language chosen in this dialog.
    editor.SpracheComboBox->setCurrentIndex(LanguageIndex());
    RunSub(editor);
}

}  // namespace tavrix::designer::dialogs
