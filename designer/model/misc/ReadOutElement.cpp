/*
 * Loads, saves, copies, compares and edits the read-out element. Simple values go through the
 * field table, while the reading mode and the prompt tables have their own code in each of these
 * paths. A project line is offered to the field table first, then to the mode, then to the table
 * parsers. Saving walks the field table in slices, so that the mode and the tables land between
 * the expression and the language. Editing hands the dialog pointers to the live tables and relies
 * on a snapshot to undo or record what changed.
 */
#include "ReadOutElement.h"

#include "ElementDialogsMisc.h"
#include "ElementHost.h"
#include "ElementProject.h"

namespace tavrix::designer {
namespace {

// Indexed by the mode codes, so the order must stay that of the header's enum: "astimesec" stands
// at 5, the value of AsTimeSec. These words are what project files hold.
constexpr const char* ModeWords[] = {"aschars", "asnumber", "asdate", "asdatewithoutyear",
                                     "astime",  "astimesec", "asamount"};
// Fields written before the mode and the tables; the language follows them, then the currency.
constexpr size_t FieldsBeforeMode = 7;
// Counts from 0 like the field table, where "expression" is 6, "language" 7 and "currency" 8. A
// slice of one from here takes the language without the currency.
constexpr size_t LanguageField = 7;
// The service takes this currency when the line is missing or empty, so any other value is
// written; the language likewise.
constexpr const char* ServiceCurrency = "QX_Euro";
constexpr const char* ServiceLanguage = "QX_German";

// Guards the use of a language number from a project line as an index into the tables.
bool InLanguages(int32_t language) { return language >= 0 && language < tVorleseElement::LanguageCount; }

// Compares what the entries yield, not where they come from: an override that reads the same as
// the other table's entry counts as equal.
bool SameTable(const runtime::tPromptTable& a, const runtime::tPromptTable& b) {
    if (a.Count() != b.Count()) return false;
    for (int i = 0; i < a.Count(); ++i)
        if (!(a.GetEntry(i) == b.GetEntry(i))) return false;
    return true;
}

// Order and repeats count: the same characters in another order make the lists differ.
bool SameChars(const std::vector<tReadCharEntry>& a, const std::vector<tReadCharEntry>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].Char != b[i].Char || !(a[i].Ref == b[i].Ref)) return false;
    return true;
}

// Writes the lines that ParseTableLine reads back: entry 5 of language 2 under key "l" becomes "
// l 2 5 'name' folder". The outer index is the language, so the vector must hold its tables in
// language order.
template <class T>
void WriteOverrides(std::ostream& out, const char* key, const std::vector<T>& tables) {
    for (size_t lang = 0; lang < tables.size(); ++lang)
        for (int i = 0; i < tables[lang].Count(); ++i) {
            // Entries without an override get no line; after loading they read as the freshly
            // built table has them.
            if (!tables[lang].HasOverride(i)) continue;
            const tFileRef& ref = tables[lang].GetEntry(i);
            WriteLine(out, std::string("  ") + key + " " + std::to_string(lang) + " " + std::to_string(i) + " '" +
                               QuotedValue(ref.Name) + "' " + std::to_string(ref.Folder));
        }
}

}  // namespace

// A code outside the enum, such as -1 or 7, gives "aschars", so saving never indexes past the
// words.
const char* tVorleseElement::ModeWord(int32_t mode) {
    return mode >= 0 && mode <= AsAmount ? ModeWords[mode] : ModeWords[0];
}

int32_t tVorleseElement::ModeOf(std::string_view word) {
    for (int32_t m = 0; m <= AsAmount; ++m)
        if (word == ModeWords[m]) return m;
    return -1;
}

// Table l is built for language l, which makes the vector index the language number everywhere
// else. Without an owner there are no settings to copy, and the character lists start empty.
tVorleseElement::tVorleseElement(tElementHost* owner) : tFieldElement(owner) {
    InitFields();
    for (int l = 0; l < LanguageCount; ++l) {
        NumberWords.emplace_back(l);
        CurrencyWords.emplace_back(l);
    }
    if (owner) CharLists = owner->Settings().ReadChars;
}

std::span<const tField<tVorleseElement>> tVorleseElement::Fields() {
    using E = tVorleseElement;
    using F = tLineForm;
    using W = tWriteRule;
    // The order is part of the saving code: entries 0 to 6 go before the mode and the tables, 7
    // after them, and 8 is tested by SaveOwnLines itself. An entry put in before "language" means
    // raising both FieldsBeforeMode and LanguageField.
    static const tField<E> fields[] = {
        {.Key = "inlist", .Form = F::Flag, .Value = &E::InList},
        {.Key = "speech", .Form = F::FileRef, .Value = &E::SpeechRef, .Written = W::UnlessEmptyText,
         .SearchOrder = 0, .MaxLength = MaxFileNameLength},
        {.Key = "stringlist", .Form = F::Quoted, .Value = &E::StringList, .Written = W::UnlessEmptyText,
         .SearchOrder = 1},
        {.Key = "stringlist_path", .Form = F::Flag, .Value = &E::StringListPath},
        {.Key = "alwaysadd", .Form = F::Flag, .Value = &E::AlwaysAdd},
        {.Key = "female", .Form = F::Flag, .Value = &E::Female},
        {.Key = "expression", .Form = F::Quoted, .Value = &E::Expression, .Written = W::UnlessEmptyText,
         .TextDefault = EmptyExpression, .SearchOrder = 2, .Missing = ""},
        // the mode and the tables stand here
        {.Key = "language", .Form = F::Quoted, .Value = &E::Language, .Written = W::UnlessDefault,
         .TextDefault = ServiceLanguage, .SearchOrder = 3},
        // written by hand: its test is not its default
        // A new element's currency is a constant; a block without the line means the service's.
        {.Key = "currency", .Form = F::Quoted, .Value = &E::Currency, .TextDefault = "QX_EUR", .SearchOrder = 4,
         .Missing = ServiceCurrency},
    };
    return fields;
}

// A source of another class gives only what the base takes from it; the class test also has to
// come before the cast. The mode is copied here because it is not in the field table.
void tVorleseElement::Assign(const tElement* Source, bool WithProject) {
    tFieldElement::Assign(Source, WithProject);
    if (!SameClass(Source)) return;
    const auto& s = static_cast<const tVorleseElement&>(*Source);
    Mode = s.Mode;
    RestoreTables(s);
    // Must come after the tables are taken over: it walks this element's own tables to find the
    // files to fetch from the source's project.
    CopyPromptFilesFrom(s);
}

// Serves both Assign and a cancelled dialog. The loops run over this element's counts, which fit s
// because both constructors build the table at index l for language l. Character lists vary in
// length and are replaced whole.
void tVorleseElement::RestoreTables(const tVorleseElement& s) {
    for (int l = 0; l < LanguageCount; ++l) {
        for (int i = 0; i < CurrencyWords[l].Count(); ++i) CurrencyWords[l].SetEntry(i, s.CurrencyWords[l].GetEntry(i));
        for (int i = 0; i < NumberWords[l].Count(); ++i) NumberWords[l].SetEntry(i, s.NumberWords[l].GetEntry(i));
    }
    CharLists = s.CharLists;
}

// A paste into another project takes every prompt file along, defaults included; files the two
// projects share (the common folder) resolve to the same path and are left alone.
void tVorleseElement::CopyPromptFilesFrom(const tVorleseElement& source) const {
    for (const runtime::tCurrencies& table : CurrencyWords)
        for (int i = 0; i < table.Count(); ++i) CopyWaveFileFrom(source, table.GetEntry(i));
    for (const runtime::tZahlen& table : NumberWords)
        for (int i = 0; i < table.Count(); ++i) CopyWaveFileFrom(source, table.GetEntry(i));
    for (const auto& list : CharLists)
        for (const tReadCharEntry& entry : list) CopyWaveFileFrom(source, entry.Ref);
    CopyWaveFileFrom(source, SpeechRef);
}

// Edit uses the result to decide whether there is a change to record, so a new member outside the
// field table must be compared here too. For another class the base's verdict stands, since there
// are no tables to compare.
bool tVorleseElement::IsEqual(const tElement* Other) const {
    if (!tFieldElement::IsEqual(Other)) return false;
    if (!SameClass(Other)) return true;
    const auto& o = static_cast<const tVorleseElement&>(*Other);
    if (Mode != o.Mode) return false;
    for (int l = 0; l < LanguageCount; ++l) {
        if (!SameChars(CharLists[l], o.CharLists[l])) return false;
        if (!SameTable(NumberWords[l], o.NumberWords[l])) return false;
        if (!SameTable(CurrencyWords[l], o.CurrencyWords[l])) return false;
    }
    return true;
}

// ---- Project file ----------------------------------------------------------------------------

bool tVorleseElement::ParseParam(const tTokens& t) {
    // The base goes first and takes the lines of the field table. What is neither a field nor the
    // mode is told apart by its token count alone: 4 for the older character line, 5 for the table
    // lines.
    if (tFieldElement::ParseParam(t)) {
        // The file's rule, which stored files and the service rely on: an empty language or
        // currency line means the default, as a missing one does.
        if (MatchesLine(t, "currency", tLineForm::Quoted, false, tKeyCase::Lower)) {
            if (Currency.empty()) Currency = ServiceCurrency;
        } else if (MatchesLine(t, "language", tLineForm::Quoted, false, tKeyCase::Lower) && Language.empty()) {
            Language = ServiceLanguage;
        }
        return true;
    }
    if (MatchesLine(t, "mode", tLineForm::Raw, false, tKeyCase::Lower)) {
        // An unknown word keeps the mode; the line still counts as read.
        if (const int32_t m = ModeOf(t[2]); m >= 0) Mode = m;
        return true;
    }
    if (t.size() == 4) return ParseCharLine(t);
    if (t.size() == 5) return ParseTableLine(t);
    return false;
}

// The older form of a character line: char "with" name folder, for language 0.
bool tVorleseElement::ParseCharLine(const tTokens& t) {
    // The character is the first one of its token, so an empty token has nothing to store.
    if (runtime::LowerAscii(t[1]) != "with" || t[0].empty()) return false;
    int32_t folder = 0;
    if (!TryParseInt(t[3], folder)) return false;
    // Only language 0 loses its settings' copies here, while a "z" line clears all languages. The
    // flag is shared, so whichever form comes first does the clearing and later lines append.
    if (CharListsFromSettings) {
        CharLists[0].clear();
        CharListsFromSettings = false;
    }
    // Appended without looking for the character, so a repeated line makes a second entry.
    CharLists[0].push_back({t[0][0], {Cut(t[2], MaxFileNameLength), folder}});
    return true;
}

// "z"/"l"/"c" language char-or-index name folder, and the older "number" index "with" name
// folder. A language, index or character the tables have no place for is not taken, so the
// loader reports the line and the rest of the project loads.
bool tVorleseElement::ParseTableLine(const tTokens& t) {
    const std::string key = runtime::LowerAscii(t[0]);
    // The language stays 0 for the older "number" form, which names none: "number 12 with 'name'
    // 3" sets entry 12 of the first language's number words.
    int32_t language = 0, index = 0, folder = 0;
    std::string slot;
    if (key == "number" && runtime::LowerAscii(t[2]) == "with") {
        slot = t[1];
    } else if (key == "z" || key == "l" || key == "c") {
        if (!TryParseInt(t[1], language) || !InLanguages(language)) return false;
        slot = t[2];
    } else {
        return false;
    }
    // All values are checked before a table is touched, so a refused line changes nothing. In
    // particular a bad first "z" line does not clear the settings' characters.
    if (!TryParseInt(t[4], folder)) return false;
    const tFileRef ref{Cut(t[3], MaxFileNameLength), folder};
    const auto lang = static_cast<size_t>(language);
    if (key == "z") {
        if (slot.empty()) return false;
        if (CharListsFromSettings) {
            for (auto& list : CharLists) list.clear();
            CharListsFromSettings = false;
        }
        CharLists[lang].push_back({slot[0], ref});
        return true;
    }
    // Both "l" and "number" lead to the number words. The casts give the two branches one type,
    // without which the conditional could not yield a reference to either table.
    runtime::tPromptTable& table = key == "c" ? static_cast<runtime::tPromptTable&>(CurrencyWords[lang])
                                              : static_cast<runtime::tPromptTable&>(NumberWords[lang]);
    // Valid indexes run from 0 to Count() - 1; unlike the character lists, these tables do not
    // grow.
    if (!TryParseInt(slot, index) || index < 0 || index >= table.Count()) return false;
    table.SetEntry(index, ref);
    return true;
}

void tVorleseElement::SaveOwnLines(std::ostream& out) const {
    // Calls past tFieldElement to its base, because the field lines are written below in slices.
    tFileElement::SaveOwnLines(out);
    const auto fields = Fields();
    WriteFields(out, *this, fields.first(FieldsBeforeMode));
    // Written for every mode, "aschars" included.
    WriteLine(out, std::string("  mode=") + ModeWord(Mode));
    WriteTables(out);
    WriteFields(out, *this, fields.subspan(LanguageField, 1));
    // A new element starts with "QX_EUR", which differs from the service's value and therefore
    // gets its line.
    if (Currency != ServiceCurrency) WriteLine(out, FieldLine("currency", tLineForm::Quoted, Currency));
}

void tVorleseElement::WriteTables(std::ostream& out) const {
    // The character lists have no notion of an override, so every entry is written, those copied
    // from the settings too. On loading, the first of these lines replaces the settings' copies.
    for (size_t lang = 0; lang < CharLists.size(); ++lang)
        for (const tReadCharEntry& e : CharLists[lang])
            WriteLine(out, "  z " + std::to_string(lang) + " '" + QuotedValue(std::string(1, e.Char)) + "' '" +
                               QuotedValue(e.Ref.Name) + "' " + std::to_string(e.Ref.Folder));
    WriteOverrides(out, "l", NumberWords);
    WriteOverrides(out, "c", CurrencyWords);
}

// ---- Editing ---------------------------------------------------------------------------------

bool tVorleseElement::Edit(int X, int Y) {
    // False means the click was not handled: it missed the element or there is no dialog provider.
    // Once the dialog has been shown the result is true, even after a cancel.
    if (!HitTest(X, Y)) return false;
    DialogProvider* dialogs = Dialogs();
    if (!dialogs) return false;
    TVorleseDlg d;
    d.BezeichnerEdit = Name;
    if (Project) d.WaveFolders = Project->WaveFolders;
    d.VorlesenButton = !InList;
    d.ListeButton = InList;
    d.StringListeEdit = StringList;
    d.PfadeCheckBox = StringListPath;
    d.SpeechRef = SpeechRef;
    d.AusdruckEdit = Expression;
    d.AlwaysAddCheckBox = AlwaysAdd;
    d.OnDiscCheckBox = StopOnDisconnect;
    // Seven modes map to five buttons and two boxes: AsDate checks the date button and the year
    // box, AsDateWithoutYear the date button alone; AsTimeSec and AsTime differ by the seconds box
    // in the same way.
    d.ZiffernRadioButton = Mode == AsChars;
    d.ZahlRadioButton = Mode == AsNumber;
    d.DatumRadioButton = Mode == AsDate || Mode == AsDateWithoutYear;
    d.JahrCheckBox = Mode == AsDate;
    d.ZeitRadioButton = Mode == AsTime || Mode == AsTimeSec;
    d.SekCheckBox = Mode == AsTimeSec;
    d.BetragRadioButton = Mode == AsAmount;
    // These point at the element's own members, so edits in the table editors take effect at once,
    // before OK.
    d.CharLists = &CharLists;
    d.NumberWords = &NumberWords;
    d.CurrencyWords = &CurrencyWords;
    d.SpracheComboBox = Language;
    d.WaehrungComboBox = Currency;
    d.GenderComboBox = Female ? 1 : 0;

    // Has to be taken before the dialog runs. It is the source for taking back table edits, the
    // state to compare with, and finally the recorded old state.
    std::unique_ptr<tFileElement> snapshot = Snapshot();
    if (dialogs->Execute(d) == tDialogResult::OK) {
        StopOnDisconnect = d.OnDiscCheckBox;
        Female = d.GenderComboBox == 1;
        AlwaysAdd = d.AlwaysAddCheckBox;
        Name = Cut(d.BezeichnerEdit, MaxElementNameLength);
        SpeechRef = {Cut(d.SpeechRef.Name, MaxFileNameLength), d.SpeechRef.Folder};
        Expression = d.AusdruckEdit;
        StringList = d.StringListeEdit;
        StringListPath = d.PfadeCheckBox;
        // Only the list button is read back; the other button of the pair is ignored.
        InList = d.ListeButton;
        // With no button checked the mode stays as it was. The year and seconds boxes count only
        // under their own button: time with seconds checked gives AsTimeSec, whatever the year box
        // says.
        if (d.ZiffernRadioButton) Mode = AsChars;
        else if (d.ZahlRadioButton) Mode = AsNumber;
        else if (d.DatumRadioButton) Mode = d.JahrCheckBox ? AsDate : AsDateWithoutYear;
        else if (d.ZeitRadioButton) Mode = d.SekCheckBox ? AsTimeSec : AsTime;
        else if (d.BetragRadioButton) Mode = AsAmount;
        Language = d.SpracheComboBox;
        Currency = d.WaehrungComboBox;
    } else {
        // The table editors change the element while the dialog is open; a cancelled dialog
        // takes those changes back too.
        RestoreTables(static_cast<const tVorleseElement&>(*snapshot));
    }
    // An OK without any change leaves the element equal to the snapshot and records nothing, and
    // so does a cancel once the tables are restored.
    if (!IsEqual(snapshot.get())) RecordChange(std::move(snapshot));
    return true;
}

}  // namespace tavrix::designer
