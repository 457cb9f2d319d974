/*
 * Lets the user choose, for each word of a language's number table, the announcement file spoken
 * for it. The base dialog owns the widgets, the list and the undo copy, and reaches the data
 * through three virtuals that the derived dialog answers from the caller's tables. Edits go
 * straight into those tables. A snapshot taken on first show makes that reversible, and done()
 * either drops it or writes it back. List row, label index and table index are the same number
 * throughout.
 */
#include "Txleszah.h"

#include <QtWidgets/QComboBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <iterator>

#include "Txleszif.h"

namespace tavrix::designer::dialogs {

namespace {

// Labels of the number tables, entry for entry (French, Italian and Spanish have none).
const char* const kGermanNumbers[] = {
    "null", "eins", "zwei", "drei", "vier", "fünf", "sechs", "sieben", "acht", "neun", "zehn", "elf", "zwölf",
    "dreizehn", "vierzehn", "fünfzehn", "sechszehn", "siebzehn", "achtzehn", "neunzehn", "zwanzig", "dreißig",
    "vierzig", "fünfzig", "sechszig", "siebzig", "achtzig", "neunzig", "hundert", "tausend", "million",
    "millionen", "ein", "eine", "und", "Januar", "Februar", "März", "April", "Mai", "Juni", "Juli", "August",
    "September", "Oktober", "November", "Dezember", "erster", "zweiter", "dritter", "vierter", "fünfter",
    "sechster", "siebter", "achter", "neunter", "zehnter", "elfter", "zwölfter", "dreizehnter", "vierzehnter",
    "fünfzehnter", "sechzehnter", "siebzehnter", "achtzehnter", "neunzehnter", "zwanzigster",
    "einundzwanzigster", "zweiundzwanzigster", "dreiundzwanzigster", "vierundzwanzigster",
    "fünfundzwanzigster", "sechsundzwanzigster", "siebenundzwanzigster", "achtundzwanzigster",
    "neunundzwanzigster", "dreißigster", "einunddreißigster", "Uhr", "minus", "Sekunden", "Milliarde",
    "Milliarden", "Billion", "Billionen", "Billiarde", "Billiarden", "Sekunde",
};
// The order differs from the German table, so an index has meaning only together with its
// language: 31 is "millionen" there and "and" here. Inserting or moving a label shifts every later
// row against its announcement.
const char* const kEnglishNumbers[] = {
    "zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "ten", "eleven", "twelve",
    "thirteen", "fourteen", "fifteen", "sixteen", "seventeen", "eighteen", "nineteen", "twenty", "thirty",
    "fourty", "fifty", "sixty", "seventy", "eighty", "ninety", "hundred", "thousand", "million", "and",
    "January", "February", "March", "April", "May", "June", "July", "August", "September", "October",
    "November", "December", "first", "second", "third", "fourth", "fifth", "sixth", "seventh", "eighth",
    "ninth", "tenth", "eleventh", "twelfth", "thirteenth", "fourteenth", "fiftenth", "sixteenth",
    "seventeenth", "eighteenth", "nineteenth", "twentieth", "twenty-first", "twenty-second", "twenty-third",
    "twenty-fourth", "twenty-fifth", "twenty-sixth", "twenty-seventh", "twenty-eighth", "twenty-ninth",
    "thirtieth", "thirty-first", "of", "minus", "seconds", "am", "pm", "billion", "trillion", "quadrillion",
    "second", "zero \"O\"",
};
// Runs in step with the German and English labels up to 27 ("noventa"), then differs: 28 is "cem"
// and 29 "cento", where German has "hundert" and "tausend".
const char* const kPortugueseNumbers[] = {
    "zero", "um", "dois", "tres", "quatro", "cinco", "seis", "sete", "oito", "nove", "dez", "onze", "doze",
    "treze", "catorze", "quinze", "dezaseis", "dezasete", "dezoito", "dezanove", "vinte", "trinta",
    "quarenta", "cinquenta", "sessenta", "setenta", "oitenta", "noventa", "cem", "cento", "duzentos",
    "trezentos", "quatrocentos", "quinhentos", "seicentos", "setecentos", "oitocentos", "novecentos", "e",
    "uma", "duas", "menos", "mil", "milhao", "milhoes", "bilhao", "bilhoes", "trilhao", "trilhoes",
    "quadrilhao", "quadrilhoes", "janeiro", "fevereiro", "marco", "abril", "maio", "junho", "juhlo", "agosto",
    "setembro", "outubro", "novembro", "dezembro", "de", "hora", "horas", "minuto", "minotos", "segundo",
    "segundos", "segunda-feira", "terca-feira", "quarta-feira", "quinta-feira", "sexta-feira", "sabado",
    "domingo",
};

// N is deduced from the array, so each label table brings its own bound. An index outside it gives
// an empty string instead of reading past the end.
template <size_t N>
QString NumberLabel(const char* const (&labels)[N], int index) {
    return index >= 0 && static_cast<size_t>(index) < N ? QString::fromUtf8(labels[index]) : QString();
}

}  // namespace

// Builds the widgets but leaves the list empty: Table(), Defaults() and NumberToName() are pure
// virtual here and the derived part does not exist yet, so filling waits for showEvent(). ctx and
// waveFolders are kept as references and must outlive the dialog.
TPhraseTableDlg::TPhraseTableDlg(DialogContext& ctx, const QString& caption,
                                 const std::vector<std::string>& waveFolders, QWidget* parent)
    : QDialog(parent), ctx_(ctx), waveFolders_(waveFolders) {
    setWindowTitle(caption);
    auto* group = new QGroupBox(QStringLiteral("Einstellungen"));
    auto* g = new QGridLayout(group);
    SpracheComboBox = NewLanguageCombo();
    ListBox1 = NewPhraseList();
    BitBtn1 = NewButton("BitBtn1", QStringLiteral("Bearbeiten"));
    BitBtn2 = NewButton("BitBtn2", QStringLiteral("Standard"));
    g->addWidget(new QLabel(QStringLiteral("Sprache")), 0, 0);
    g->addWidget(SpracheComboBox, 0, 1);
    g->addWidget(ListBox1, 1, 0, 1, 2);
    auto* row = new QHBoxLayout;
    row->addWidget(BitBtn1);
    row->addWidget(BitBtn2);
    g->addLayout(row, 2, 0, 1, 2);
    LayOutPhraseDlg(this, group, Button2, Button1);
    setFixedSize(309, 441);

    // Connected after the combo received its items, so selecting the first language during
    // construction does not call Fuelle_Liste() too early.
    connect(SpracheComboBox, &QComboBox::currentIndexChanged, this, [this] { Fuelle_Liste(); });
    connect(ListBox1, &QListWidget::itemDoubleClicked, this, [this] { BitBtn1Click(); });
    connect(BitBtn1, &QPushButton::clicked, this, &TPhraseTableDlg::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TPhraseTableDlg::BitBtn2Click);
}

// A combo without a selection reports -1; that and any index beyond the known languages fall back
// to the first language, so the result can index a table.
int TPhraseTableDlg::Language() const {
    const int language = SpracheComboBox->currentIndex();
    return language >= 0 && language < runtime::LanguageCount ? language : 0;
}

void TPhraseTableDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A show event can come more than once while the dialog is open. Taking the snapshot again
    // would record the edits made so far as the state to return to.
    if (!SavedLists) FormShow();
}

// Snapshots all languages, not just the visible one, because the user may edit several before
// cancelling. An entry without an override is stored as nullopt, which keeps "uses the default"
// apart from "was set to this file".
void TPhraseTableDlg::FormShow() {
    SavedLists.emplace();
    for (int l = 0; l < runtime::LanguageCount; ++l) {
        const runtime::tPromptTable& t = Table(l);
        tSaved& saved = (*SavedLists)[static_cast<size_t>(l)];
        for (int i = 0; i < t.Count(); ++i)
            saved.push_back(t.HasOverride(i) ? std::optional(t.GetEntry(i)) : std::nullopt);
    }
    Fuelle_Liste();
}

// "Ok" keeps the changes; Abbrechen, the close box and Escape all put the overrides back.
void TPhraseTableDlg::done(int result) {
    if (result != QDialog::Accepted && SavedLists) {
        for (int l = 0; l < runtime::LanguageCount; ++l) {
            runtime::tPromptTable& t = Table(l);
            const tSaved& saved = (*SavedLists)[static_cast<size_t>(l)];
            const auto defaults = Defaults(l);
            // Each entry gets back its saved override, or the default if it had none. If entry 3
            // had its own file at opening and entry 4 had none, 3 receives that file again and 4
            // receives defaults[4].
            for (int i = 0; i < t.Count() && static_cast<size_t>(i) < saved.size(); ++i)
                t.SetEntry(i, saved[static_cast<size_t>(i)] ? *saved[static_cast<size_t>(i)] : defaults[static_cast<size_t>(i)]);
        }
    }
    // Dropped after "Ok" as well, so that showing the same dialog again starts with a fresh
    // snapshot.
    SavedLists.reset();
    QDialog::done(result);
}

// Adds exactly one row per table entry, in table order; BitBtn1Click() uses the row number as the
// table index. Clearing also loses the current row.
void TPhraseTableDlg::Fuelle_Liste() {
    ListBox1->clear();
    const int language = Language();
    const runtime::tPromptTable& t = Table(language);
    for (int i = 0; i < t.Count(); ++i)
        ListBox1->addItem(NumberToName(language, i) + QStringLiteral(": ") + TElementDlg::Qs(t.GetEntry(i).Name));
}

void TPhraseTableDlg::BitBtn1Click() {
    const int row = ListBox1->currentRow();
    runtime::tPromptTable& t = Table(Language());
    if (row < 0 || row >= t.Count() || !ctx_.Browsers) return;
    // The browser works on a copy, so a cancelled choice leaves the table as it was.
    runtime::tFileRef ref = t.GetEntry(row);
    if (!ctx_.Browsers->Browse(FileBrowsers::Kind::Wave, ref, waveFolders_)) return;
    t.SetEntry(row, ref);
    Fuelle_Liste();
    // The refill dropped the selection; setting it again lets the user carry on from the same
    // entry.
    ListBox1->setCurrentRow(row);
}

// Resets the selected language only. The snapshot stays, so Abbrechen still brings back the
// overrides removed here.
void TPhraseTableDlg::BitBtn2Click() {
    const int language = Language();
    runtime::tPromptTable& t = Table(language);
    const auto defaults = Defaults(language);
    // Stops at the shorter of table and defaults, so neither is indexed past its end.
    for (int i = 0; i < t.Count() && static_cast<size_t>(i) < defaults.size(); ++i) t.SetEntry(i, defaults[static_cast<size_t>(i)]);
    Fuelle_Liste();
}

TZahlDlg::TZahlDlg(DialogContext& ctx, std::vector<runtime::tZahlen>& tables,
                   const std::vector<std::string>& waveFolders, QWidget* parent)
    : TPhraseTableDlg(ctx, QStringLiteral("Zahl, Datum, Zeit"), waveFolders, parent), tables_(tables) {}

// Languages without labels return an empty string, and their rows then show just ": " and the file
// name.
QString TZahlDlg::NumberToName(int language, int index) const {
    switch (language) {
    case runtime::QX_German: return NumberLabel(kGermanNumbers, index);
    case runtime::QX_English: return NumberLabel(kEnglishNumbers, index);
    case runtime::QX_Portuguese: return NumberLabel(kPortugueseNumbers, index);
    default: return {};
    }
}

// at() throws std::out_of_range for a missing language. FormShow() walks through all of them, so
// the caller's vector needs LanguageCount tables even if just one is edited.
runtime::tPromptTable& TZahlDlg::Table(int language) { return tables_.at(static_cast<size_t>(language)); }

std::span<const runtime::tFileRef> TZahlDlg::Defaults(int language) const { return runtime::DefaultNumberTable(language); }

}  // namespace tavrix::designer::dialogs
