/*
 * Stores and edits an SQL operation: a statement of several lines, or a step through rows, with a
 * command id for each of the five actions. The plain members go through the field table. The
 * statement is a list of lines outside it, so parsing, saving, copying, comparing and searching
 * each add SqlCommand themselves. CommandText() joins the lines for the dialog, the search and the
 * comparison, and SplitMemoLines() takes the edited memo apart again.
 */
#include "txelemenSQL.h"

#include "ElementDialogsData.h"
#include "txRecDef.h"

namespace tavrix::designer {

// "action" must stay the first row: SaveOwnLines writes that row, then the statement, then all
// remaining rows.
std::span<const tField<tSQLElement>> tSQLElement::Fields() {
    using E = tSQLElement;
    using F = tLineForm;
    using W = tWriteRule;
    static const tField<E> fields[] = {
        {.Key = "action", .Form = F::IntBlank, .Value = &E::Action},
        {.Key = "resultvar", .Form = F::QuotedBlank, .Value = &E::ResultVar, .Written = W::UnlessEmptyText,
         .SearchOrder = 1},
        {.Key = "timeout", .Form = F::QuotedBlank, .Value = &E::Timeout, .Written = W::UnlessDefault,
         .TextDefault = "0", .SearchOrder = 0},
        {.Key = "cmdid0", .Form = F::QuotedBlank, .Value = &E::CmdId0, .Written = W::UnlessEmptyText, .SearchOrder = 2},
        {.Key = "cmdid1", .Form = F::QuotedBlank, .Value = &E::CmdId1, .Written = W::UnlessEmptyText, .SearchOrder = 3},
        {.Key = "cmdid2", .Form = F::QuotedBlank, .Value = &E::CmdId2, .Written = W::UnlessEmptyText, .SearchOrder = 4},
        {.Key = "cmdid3", .Form = F::QuotedBlank, .Value = &E::CmdId3, .Written = W::UnlessEmptyText, .SearchOrder = 5},
        {.Key = "cmdid4", .Form = F::QuotedBlank, .Value = &E::CmdId4, .Written = W::UnlessEmptyText, .SearchOrder = 6},
        {.Key = "varprefix1", .Form = F::Flag, .Value = &E::VarPrefix1},
        {.Key = "varprefix2", .Form = F::Flag, .Value = &E::VarPrefix2},
        {.Key = "varprefix3", .Form = F::Flag, .Value = &E::VarPrefix3},
        {.Key = "varprefix4", .Form = F::Flag, .Value = &E::VarPrefix4},
        {.Key = "varprefix5", .Form = F::Flag, .Value = &E::VarPrefix5},
    };
    return fields;
}

// Every line gets a break, the last one too, so the lines "a" and "b" give two breaks and an empty
// list gives an empty string.
std::string tSQLElement::CommandText() const {
    std::string text;
    for (const std::string& line : SqlCommand) text += line + "\r\n";
    return text;
}

std::vector<std::string> SplitMemoLines(std::string_view text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            lines.emplace_back(text.substr(start));
            break;
        }
        lines.emplace_back(text.substr(start, end - start));
        // CR LF is skipped as one break, a lone CR or LF as one character. For "a", CR LF, LF,
        // "b", CR the result is "a", an empty line and "b"; the last CR moves start to the end of
        // the text and the loop stops.
        start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
    return lines;
}

void tSQLElement::Assign(const tElement* Source, bool WithProject) {
    tFieldElement::Assign(Source, WithProject);
    // The field table does not know the statement, so the base Assign cannot bring it along.
    if (SameClass(Source)) SqlCommand = static_cast<const tSQLElement*>(Source)->SqlCommand;
}

bool tSQLElement::IsEqual(const tElement* Other) const {
    if (!tFieldElement::IsEqual(Other)) return false;
    return !SameClass(Other) || CommandText() == static_cast<const tSQLElement*>(Other)->CommandText();
}

bool tSQLElement::Search(std::string_view Text) const {
    // An empty search text skips the statement and leaves the answer to the base. Lines are joined
    // with CR LF, so a phrase broken over two lines is not found as one.
    return (!Text.empty() && ContainsNoCase(CommandText(), Text)) || tFieldElement::Search(Text);
}

std::string tSQLElement::UsedDatabaseEntry() const {
    // CmdIdOf indexes its array without a check, which makes this range test its guard.
    if (Action < 0 || Action > 4) return "";
    return CmdIdOf(Action) + " (SQL)";
}

// The caller must keep i within 0 to 4. The reference points into this element and lives no longer
// than it does.
const std::string& tSQLElement::CmdIdOf(int i) const {
    const std::string* ids[] = {&CmdId0, &CmdId1, &CmdId2, &CmdId3, &CmdId4};
    return *ids[i];
}

bool tSQLElement::ParseParam(const tTokens& t) {
    if (tFieldElement::ParseParam(t)) return true;
    // A statement line arrives as two tokens, key and text, with no equals sign between them.
    if (t.size() != 2 || runtime::LowerAscii(t[0]) != "sqlcommand") return false;
    // The first statement line of a block replaces the default line.
    if (CommandText() == std::string(EmptyExpression) + "\r\n") SqlCommand.clear();
    SqlCommand.push_back(t[1]);
    return true;
}

void tSQLElement::SaveOwnLines(std::ostream& out) const {
    const auto fields = Fields();
    tFileElement::SaveOwnLines(out);
    WriteFields(out, *this, fields.first(1));
    // The untouched default is left out of the file; a reader that meets no statement line keeps
    // its own default line.
    const bool isDefault = SqlCommand.size() == 1 && SqlCommand[0] == EmptyExpression;
    if (!isDefault) {
        size_t count = SqlCommand.size();
        // One empty line at the end is not written: "a" followed by an empty line saves only "a".
        if (count > 0 && SqlCommand.back().empty()) --count;
        for (size_t i = 0; i < count; ++i) WriteLine(out, FieldLine("sqlcommand", tLineForm::QuotedBlank, SqlCommand[i]));
    }
    WriteFields(out, *this, fields.subspan(1));
}

bool tSQLElement::Edit(int X, int Y) {
    TSQLDlg dlg;
    return EditWith<TSQLDlg>(
        X, Y, dlg,
        [this](TSQLDlg& d) {
            d.BezeichnerEdit = Name;
            d.AktionComboBox = Action;
            d.Notebook1PageIndex = Action;
            d.CmdIDEdit0 = CmdId0;
            d.CmdIDEdit1 = CmdId1;
            d.CmdIDEdit2 = CmdId2;
            d.CmdIDEdit3 = CmdId3;
            d.CmdIDEdit4 = CmdId4;
            d.CmdMemo = CommandText();
            // Removes the break after the last line, which the memo would show as an extra empty
            // line. SplitMemoLines needs no final break to return that line.
            if (d.CmdMemo.ends_with("\r\n")) d.CmdMemo.resize(d.CmdMemo.size() - 2);
            d.TimeoutEdit = Timeout;
            d.ResultvarEdit = ResultVar;
            d.VarPrefixCheckBox1 = VarPrefix1;
            d.VarPrefixCheckBox2 = VarPrefix2;
            d.VarPrefixCheckBox3 = VarPrefix3;
            d.VarPrefixCheckBox4 = VarPrefix4;
            d.VarPrefixCheckBox5 = VarPrefix5;
            d.OnDiscCheckBox = StopOnDisconnect;
        },
        [this](const TSQLDlg& d) {
            StopOnDisconnect = d.OnDiscCheckBox;
            VarPrefix1 = d.VarPrefixCheckBox1;
            VarPrefix2 = d.VarPrefixCheckBox2;
            VarPrefix3 = d.VarPrefixCheckBox3;
            VarPrefix4 = d.VarPrefixCheckBox4;
            VarPrefix5 = d.VarPrefixCheckBox5;
            Name = Cut(d.BezeichnerEdit, MaxElementNameLength);
            // Only the combo box decides the action; the notebook page was set for display and is
            // not read back.
            Action = d.AktionComboBox;
            CmdId0 = d.CmdIDEdit0;
            CmdId1 = d.CmdIDEdit1;
            CmdId2 = d.CmdIDEdit2;
            CmdId3 = d.CmdIDEdit3;
            CmdId4 = d.CmdIDEdit4;
            SqlCommand = SplitMemoLines(d.CmdMemo);
            ResultVar = d.ResultvarEdit;
            Timeout = d.TimeoutEdit;
            return true;
        });
}

}  // namespace tavrix::designer
