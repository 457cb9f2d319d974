/*
 * Keeps, stores and edits one database access: a table reference or alias, a move within the
 * table, an action, and the names of an index and a variable. The field table covers the four
 * texts, while Navigate and Action are small codes written as words; parsing, saving, copying and
 * comparing therefore each add those two by hand. The dialog lists the same choices in another
 * order, and two permutation arrays translate between code and item. Assign() also brings the
 * table's files along when the element is copied to another project.
 */
#include "txelemenDatenbank.h"
#include "ElementDialogsData.h"

#include <array>
#include <filesystem>

#include "ElementProject.h"
#include "tavrix/platform/PathMap.h"
#include "txRecDef.h"

namespace tavrix::designer {

namespace {

// The position in this list is the code held in Navigate, and the words go into the file.
// Reordering them would change the meaning of stored codes against NavigateItems.
constexpr std::array<const char*, 7> NavigateWords = {"dnNo",   "dnGet",  "dnGetNearest", "dnFirst",
                                                      "dnLast", "dnPrev", "dnNext"};
// Indexed by code, giving the dialog item. Only the last two differ: code 5 (dnPrev) is item 6 and
// code 6 (dnNext) is item 5.
constexpr std::array<int, 7> NavigateItems = {0, 1, 2, 3, 4, 6, 5};
constexpr std::array<const char*, 8> ActionWords = {"daNo",     "daLoad", "daStore", "daInsert",
                                                    "daDelete", "daInc",  "daDec",   "daPack"};
// Code 0 (daNo) is item 4 in the dialog, and codes 1 to 4 move up to items 0 to 3. The default
// action 1 (daLoad) is thus the first item. Each item must occur once, or CodeOf could not reverse
// the mapping.
constexpr std::array<int, 8> ActionItems = {4, 0, 1, 2, 3, 5, 6, 7};

template <size_t N>
int ItemOf(const std::array<int, N>& items, int code) {
    // The sign is tested before the cast to size_t, so a negative code gives -1 and not a huge
    // index.
    return code >= 0 && code < static_cast<int>(N) ? items[static_cast<size_t>(code)] : -1;
}
template <size_t N>
int CodeOf(const std::array<int, N>& items, int item) {
    // Searches the permutation backwards: for action item 4 it finds the entry at position 0 and
    // returns code 0.
    for (size_t code = 0; code < N; ++code)
        if (items[code] == item) return static_cast<int>(code);
    return -1;
}
// The code of word (exact case); -1 for none.
template <size_t N>
int CodeOfWord(const std::array<const char*, N>& words, const std::string& word) {
    for (size_t code = 0; code < N; ++code)
        if (word == words[code]) return static_cast<int>(code);
    return -1;
}

}  // namespace

int tDatenbankElement::NavigateItem(int code) { return ItemOf(NavigateItems, code); }
int tDatenbankElement::NavigateCode(int item) { return CodeOf(NavigateItems, item); }
int tDatenbankElement::ActionItem(int code) { return ItemOf(ActionItems, code); }
int tDatenbankElement::ActionCode(int item) { return CodeOf(ActionItems, item); }

// Row order matters to SaveOwnLines, which writes the first two rows as a slice and the last two
// by hand. A row put before "alias" would push it out of that slice.
std::span<const tField<tDatenbankElement>> tDatenbankElement::Fields() {
    using E = tDatenbankElement;
    using F = tLineForm;
    constexpr tWriteRule Text = tWriteRule::UnlessEmptyText;
    static const tField<E> fields[] = {
        {.Key = "database", .Form = F::FileRef, .Value = &E::DatabaseRef, .Written = Text, .SearchOrder = 0,
         .MaxLength = 255},
        {.Key = "alias", .Form = F::Quoted, .Value = &E::Alias, .Written = Text, .SearchOrder = 1},
        // Older designers wrote these two unescaped; a value without ' or \ reads the same either way.
        {.Key = "index", .Form = F::Quoted, .Value = &E::IndexName, .Written = Text, .SearchOrder = 2,
         .MaxLength = MaxIndexLength},
        {.Key = "intvar", .Form = F::Quoted, .Value = &E::IntVar, .Written = Text, .SearchOrder = 3,
         .MaxLength = MaxIndexLength},
    };
    return fields;
}

// The field table gets the line first; what it does not know must be three tokens, such as
// navigate, = and dnNext. The key is matched in any case, the word only exactly, so "dnnext"
// leaves Navigate as it was.
bool tDatenbankElement::ParseParam(const tTokens& t) {
    if (tFieldElement::ParseParam(t)) return true;
    if (t.size() != 3 || t[1] != "=") return false;
    const std::string key = runtime::LowerAscii(t[0]);
    // An unknown word leaves the value; the line is still this element's.
    if (key == "navigate") {
        if (const int code = CodeOfWord(NavigateWords, t[2]); code >= 0) Navigate = code;
        return true;
    }
    if (key == "action") {
        if (const int code = CodeOfWord(ActionWords, t[2]); code >= 0) Action = code;
        return true;
    }
    return false;
}

void tDatenbankElement::SaveOwnLines(std::ostream& out) const {
    const auto fields = Fields();
    // Calls the tFileElement level directly, because the field lines are placed here in pieces:
    // navigate and action have to stand between alias and index. A code outside its word list
    // writes no line, while code 0 is written as dnNo or daNo.
    tFileElement::SaveOwnLines(out);
    WriteFields(out, *this, fields.first(2));
    if (Navigate >= 0 && Navigate < static_cast<int>(NavigateWords.size()))
        WriteLine(out, std::string("  navigate=") + NavigateWords[static_cast<size_t>(Navigate)]);
    if (Action >= 0 && Action < static_cast<int>(ActionWords.size()))
        WriteLine(out, std::string("  action=") + ActionWords[static_cast<size_t>(Action)]);
    // The two names hold at most 20 characters, as the reader keeps them.
    if (!IndexName.empty()) WriteLine(out, FieldLine("index", tLineForm::Quoted, Cut(IndexName, MaxIndexLength)));
    if (!IntVar.empty()) WriteLine(out, FieldLine("intvar", tLineForm::Quoted, Cut(IntVar, MaxIndexLength)));
}

void tDatenbankElement::Assign(const tElement* Source, bool WithProject) {
    tFieldElement::Assign(Source, WithProject);
    // The cast below is valid only for the same class, so this test has to come first.
    if (!SameClass(Source)) return;
    const auto& s = static_cast<const tDatenbankElement&>(*Source);
    Navigate = s.Navigate;
    Action = s.Action;
    // Comes after the base Assign, since the file names are worked out from this element's own
    // DatabaseRef.
    CopyTableFilesFrom(s);
}

bool tDatenbankElement::IsEqual(const tElement* Other) const {
    if (!tFieldElement::IsEqual(Other)) return false;
    // For another class there are no codes to compare, and the result of the base comparison
    // stands.
    if (!SameClass(Other)) return true;
    const auto& o = static_cast<const tDatenbankElement&>(*Other);
    return Navigate == o.Navigate && Action == o.Action;
}

std::string tDatenbankElement::UsedDatabaseEntry() const { return Alias.empty() ? "" : Alias + " (ODBC)"; }

// The files of a table share its base name (data, memo and index files): each one found beside
// the source table is copied to this project's table path with its own extension.
void tDatenbankElement::CopyTableFilesFrom(const tDatenbankElement& source) const {
    // The same reference is resolved twice, once by the source element and once by this one. Equal
    // names mean both use the same table, and nothing needs copying.
    const std::string from = source.DatabaseFileName(DatabaseRef);
    const std::string to = DatabaseFileName(DatabaseRef);
    if (from.empty() || to.empty() || from == to) return;
    // A name from an imported file must not lead the copy out of the project's folders.
    if (!NameStaysInside(DatabaseRef.Name)) return;
    if (!source.Project->Paths || !Project->Paths) return;
    std::string nativeFrom, nativeTo;
    if (!source.Project->Paths->toNative(from, nativeFrom).ok()) return;
    if (!Project->Paths->toNative(to, nativeTo).ok()) return;
    const std::filesystem::path fromPath(nativeFrom);
    const std::string base = fromPath.stem().string();
    std::error_code ec;
    // Errors go into ec instead of being thrown, so an unreadable or missing folder simply ends
    // the loop.
    for (std::filesystem::directory_iterator it(fromPath.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
        // Only regular files: no folder, and no link that could point anywhere else.
        if (it->symlink_status(ec).type() != std::filesystem::file_type::regular) continue;
        const std::filesystem::path& found = it->path();
        if (!platform::pathNameEqual(found.stem().string(), base)) continue;
        // Starts from the target table's name on each pass and changes only the extension: for a
        // target orders.dbf, a found orders.dbt becomes orders.dbt beside it.
        const std::filesystem::path target = std::filesystem::path(nativeTo).replace_extension(found.extension());
        // Unreported: the paste has no way to a message yet; a table left behind shows missing.
        static_cast<void>(runtime::CopyOrAppendFile(found.string(), target.string(), false));
    }
}

bool tDatenbankElement::Edit(int X, int Y) {
    TDBDlg dlg;
    return EditWith<TDBDlg>(
        X, Y, dlg,
        [this](TDBDlg& d) {
            d.BezeichnerEdit = Name;
            d.DatabaseRef = DatabaseRef;
            d.Alias = Alias;
            if (Project) d.DatabaseFolders = Project->DatabaseFolders;
            d.OnDiscCheckBox = StopOnDisconnect;
            d.NavigatorComboBox = NavigateItem(Navigate);
            d.AktionComboBox = ActionItem(Action);
            d.IndexComboBox = IndexName;
            d.IntVarComboBox = IntVar;
        },
        [this](const TDBDlg& d) {
            StopOnDisconnect = d.OnDiscCheckBox;
            Name = Cut(d.BezeichnerEdit, MaxElementNameLength);
            DatabaseRef = d.DatabaseRef;
            Alias = d.Alias;
            // With nothing selected the item maps to -1 and the previous code stays. The action
            // below is treated alike.
            if (const int code = NavigateCode(d.NavigatorComboBox); code >= 0) Navigate = code;
            if (const int code = ActionCode(d.AktionComboBox); code >= 0) Action = code;
            // Cut to the same 20 characters the writer allows, so the value in memory matches what
            // a saved file holds.
            IndexName = Cut(d.IndexComboBox, MaxIndexLength);
            IntVar = Cut(d.IntVarComboBox, MaxIndexLength);
            return true;
        });
}

}  // namespace tavrix::designer
