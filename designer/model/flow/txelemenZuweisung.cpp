/*
 * Keeps, compares, loads, saves and edits a list of assignments together with one file action.
 * Targets and Values are parallel lists: the same index makes a pair, so code that changes one
 * must change the other. On loading, ParseParam takes the lines one by one and notes in fileRead_
 * whether a file line came; AfterLoad must follow, as it settles File and resets the flag. Edit
 * moves the same data to the dialog record and back.
 */
#include "txelemenZuweisung.h"
#include "ElementDialogsFlow.h"

#include <algorithm>

#include "ElementHost.h"
#include "txRecDef.h"

namespace tavrix::designer {

void tZuweisungElement::Assign(const tElement* Source, bool WithProject) {
    tFileElement::Assign(Source, WithProject);
    if (SameClass(Source)) static_cast<tZuweisungData&>(*this) = static_cast<const tZuweisungElement&>(*Source);
}

bool tZuweisungElement::IsEqual(const tElement* Other) const {
    if (!Other || !tFileElement::IsEqual(Other)) return false;
    return !SameClass(Other) || static_cast<const tZuweisungData&>(*this) ==
                                    static_cast<const tZuweisungData&>(static_cast<const tZuweisungElement&>(*Other));
}

bool tZuweisungElement::Search(std::string_view Text) const {
    if (ContainsNoCase(File.Name, Text)) return true;
    for (const auto* list : {&Targets, &Values})
        for (const std::string& v : *list)
            if (ContainsNoCase(v, Text)) return true;
    return tFileElement::Search(Text);
}

void tZuweisungElement::SaveOwnLines(std::ostream& out) const {
    // The shorter list sets the number of lines, so neither index runs past its end.
    const size_t n = std::min(Targets.size(), Values.size());
    for (size_t i = 0; i < n; ++i)
        WriteLine(out, "  assign '" + QuotedValue(Targets[i]) + "'='" + QuotedValue(Values[i]) + "'");
    if (Action == 1) WriteLine(out, "  delete speech");
    if (!File.Name.empty()) WriteLine(out, FileRefLine("file", File));
}

bool tZuweisungElement::ParseParam(const tTokens& t) {
    if (tFileElement::ParseParam(t)) return true;
    if (t.empty()) return false;
    const std::string key = runtime::LowerAscii(t[0]);
    if (t.size() == 4 && key == "assign" && t[2] == "=") {
        // Each line appends a pair, so the order of the assignments is their order in the file.
        Targets.push_back(t[1]);
        Values.push_back(t[3]);
        return true;
    }
    if (t.size() == 4 && key == "file" && t[1] == "=") {
        int32_t folder = 0;
        // A folder that is no number refuses the line before File or fileRead_ is touched.
        if (!TryParseInt(t[3], folder)) return false;
        File = {Cut(t[2], MaxFileNameLength), folder};
        fileRead_ = true;
        return true;
    }
    if (t.size() != 2) return false;
    if (key == "delete" && runtime::LowerAscii(t[1]) == "speech") {
        Action = 1;
        FileType = 0;
        return true;
    }
    if (key != "out_status" && key != "out_standard" && key != "out_extended") return false;
    // Output moved to the miscellaneous element: an output that did something is pointed out.
    if (t[1] != EmptyExpression && Owner && Owner->Prompts)
        Owner->Prompts->Show(Name + Owner->anyLanguageDLG1.Text(MsgOutputMoved),
                             Owner->anyLanguageDLG1.Text(MsgWarning), tPromptIcon::Warning, false);
    return true;
}

// A block without a file line deletes no named file, as the service reads it.
void tZuweisungElement::AfterLoad() {
    // File starts out with EmptyExpression as its name, and that default would otherwise stay as
    // if it had been read.
    if (!fileRead_) File = {};
    fileRead_ = false;
}

bool tZuweisungElement::Edit(int X, int Y) {
    TAssignDlg dlg;
    return EditWith<TAssignDlg>(
        X, Y, dlg,
        [this](TAssignDlg& d) {
            d.BezeichnerEdit = Name;
            d.OnDiscCheckBox = StopOnDisconnect;
            d.Variables = Targets;
            d.Expressions = Values;
            d.AktionComboBox = Action;
            d.TypComboBox = FileType;
            d.DateiEdit = File.Name;
            d.OrdnerComboBox = File.Folder;
        },
        [this](const TAssignDlg& d) {
            StopOnDisconnect = d.OnDiscCheckBox;
            Name = Cut(d.BezeichnerEdit, MaxElementNameLength);
            // An assignment is a pair: a list longer than the other has no partner for its tail.
            const size_t n = std::min(d.Variables.size(), d.Expressions.size());
            Targets.assign(d.Variables.begin(), d.Variables.begin() + static_cast<std::ptrdiff_t>(n));
            Values.assign(d.Expressions.begin(), d.Expressions.begin() + static_cast<std::ptrdiff_t>(n));
            // Other values, such as -1, leave the action as it was.
            if (d.AktionComboBox == 0 || d.AktionComboBox == 1) Action = d.AktionComboBox;
            if (d.TypComboBox == 0) FileType = 0;
            File = {Cut(d.DateiEdit, MaxFileNameLength), d.OrdnerComboBox};
            return true;
        });
}

}  // namespace tavrix::designer
