/*
 * Stores, loads, compares and edits an element whose Action picks one of several jobs, while the
 * parameters of all the jobs stay in the object. A static table ties keywords to members and
 * serves the field element base. The wait time stands outside that table because its line has two
 * spellings, so saving, parsing, assigning, comparing and searching each add a step for it by
 * hand. While a block is loaded, ParseParam notes in ActionRead whether an action was given, and
 * AfterLoad then settles the blocks without one. Edit copies the members into a dialog record and
 * back.
 */
#include "txelemenGemischt.h"
#include "ElementDialogsMisc.h"

#include <charconv>
#include <limits>

#include "ElementHost.h"
#include "ElementProject.h"
#include "txRecDef.h"

namespace tavrix::designer {

namespace {

// Counts the table rows from action to debug, which SaveOwnLines writes ahead of the wait line. A
// row added or removed among them has to change this number too, or the wait line moves to another
// place in the block.
constexpr size_t FieldsBeforeWait = 6;

// The whole text as a 64-bit integer (the range the service forms a wait in).
bool WholeInt64(const std::string& text, int64_t& value) {
    // from_chars stops at the first character that does not fit, so the end pointer has to be
    // checked: "12a" parses as 12 but leaves r.ptr short of end and is refused. A number beyond 64
    // bits fails through r.ec, and so does a leading blank or plus sign.
    const char* end = text.data() + text.size();
    const auto r = std::from_chars(text.data(), end, value);
    return r.ec == std::errc() && r.ptr == end && !text.empty();
}

}  // namespace

// SaveOwnLines hands the rows to WriteFields in two runs, so the first six must stay together in
// front. The array is a local static, built at the first call, which keeps the returned span valid
// after the method returns.
std::span<const tField<tGemischtElement>> tGemischtElement::Fields() {
    using E = tGemischtElement;
    using F = tLineForm;
    using W = tWriteRule;
    constexpr W Expr = W::UnlessEmptyExpression;
    constexpr W Text = W::UnlessEmptyText;
    // Search order does not change what a search finds; every searched field has order 0.
    // clang-format off
    static const tField<E> fields[] = {
        {.Key = "action", .Form = F::IntBlank, .Value = &E::Action},
        {.Key = "status", .Form = F::QuotedBlank, .Value = &E::StatusOut, .Written = Expr, .TextDefault = EmptyExpression, .SearchOrder = 0},
        {.Key = "standard", .Form = F::QuotedBlank, .Value = &E::StandardOut, .Written = Expr, .TextDefault = EmptyExpression, .SearchOrder = 0},
        {.Key = "extended", .Form = F::QuotedBlank, .Value = &E::ExtendedOut, .Written = Expr, .TextDefault = EmptyExpression, .SearchOrder = 0},
        {.Key = "project", .Form = F::QuotedBlank, .Value = &E::ProjectOut, .Written = Expr, .TextDefault = EmptyExpression, .SearchOrder = 0},
        {.Key = "debug", .Form = F::QuotedBlank, .Value = &E::DebugOut, .Written = Expr, .TextDefault = EmptyExpression, .SearchOrder = 0},
        {.Key = "scline", .Form = F::QuotedBlank, .Value = &E::SoundLine, .Written = W::UnlessDefault, .TextDefault = "0", .SearchOrder = 0},
        {.Key = "scinport", .Form = F::QuotedBlank, .Value = &E::SoundInPort, .Written = W::UnlessDefault, .TextDefault = "0", .SearchOrder = 0},
        {.Key = "scoutport", .Form = F::QuotedBlank, .Value = &E::SoundOutPort, .Written = W::UnlessDefault, .TextDefault = "0", .SearchOrder = 0},
        {.Key = "scinaction", .Form = F::IntBlank, .Value = &E::SoundInAction, .Written = W::UnlessDefault},
        {.Key = "scoutaction", .Form = F::IntBlank, .Value = &E::SoundOutAction, .Written = W::UnlessDefault},
        {.Key = "writetempline", .Form = F::QuotedBlank, .Value = &E::TempLogLine, .Written = W::UnlessDefault, .TextDefault = "QX_Line", .SearchOrder = 0},
        {.Key = "volume", .Form = F::QuotedGlued, .Value = &E::Volume, .Written = Text, .TextDefault = "100", .SearchOrder = 0},
        {.Key = "resolution", .Form = F::QuotedGlued, .Value = &E::ResolutionVar, .Written = Text, .SearchOrder = 0},
        {.Key = "duration", .Form = F::QuotedGlued, .Value = &E::DurationVar, .Written = Text, .SearchOrder = 0},
        {.Key = "newduration", .Form = F::QuotedGlued, .Value = &E::NewDuration, .Written = W::UnlessDefault, .TextDefault = "0", .SearchOrder = 0},
        {.Key = "pages", .Form = F::QuotedGlued, .Value = &E::PagesVar, .Written = Text, .SearchOrder = 0},
        {.Key = "commentvar", .Form = F::QuotedGlued, .Value = &E::CommentVar, .Written = Text},
        {.Key = "sfftotifffile", .Form = F::FileRef, .Value = &E::SffToTiffFile, .Written = Expr, .TextDefault = EmptyExpression, .SearchOrder = 0, .MaxLength = 255},
        {.Key = "sff_delete", .Form = F::Flag, .Value = &E::SffDelete},
        {.Key = "convgetvar", .Form = F::Flag, .Value = &E::ConvGetVar},
        {.Key = "waitforresult", .Form = F::Flag, .Value = &E::WaitForResult},
        {.Key = "multitiff", .Form = F::Flag, .Value = &E::MultiTiff},
        {.Key = "sffpagesfile", .Form = F::FileRef, .Value = &E::SffPagesFile, .Written = Expr, .TextDefault = EmptyExpression, .SearchOrder = 0, .MaxLength = 255},
        {.Key = "sffresfile", .Form = F::FileRef, .Value = &E::SffResFile, .Written = Expr, .TextDefault = EmptyExpression, .SearchOrder = 0, .MaxLength = 255},
        {.Key = "wavlenfile", .Form = F::FileRef, .Value = &E::WavLenFile, .Written = Expr, .TextDefault = EmptyExpression, .SearchOrder = 0, .MaxLength = 255},
        {.Key = "wavnewlenfile", .Form = F::FileRef, .Value = &E::WavNewLenFile, .Written = Expr, .TextDefault = EmptyExpression, .SearchOrder = 0, .MaxLength = 255},
        {.Key = "wavvolfile", .Form = F::FileRef, .Value = &E::WavVolFile, .Written = Expr, .TextDefault = EmptyExpression, .SearchOrder = 0, .MaxLength = 255},
        {.Key = "wavplayfile", .Form = F::FileRef, .Value = &E::WavPlayFile, .Written = Expr, .TextDefault = EmptyExpression, .SearchOrder = 0, .MaxLength = 255},
        {.Key = "convsrcfile", .Form = F::FileRef, .Value = &E::ConvSrcFile, .Written = Expr, .TextDefault = EmptyExpression, .SearchOrder = 0, .MaxLength = 255},
        {.Key = "convtarfile", .Form = F::FileRef, .Value = &E::ConvTarFile, .Written = Expr, .TextDefault = EmptyExpression, .SearchOrder = 0, .MaxLength = 255},
        {.Key = "snapshotfile", .Form = F::QuotedBlank, .Value = &E::SnapshotFile, .Written = Expr, .TextDefault = EmptyExpression, .SearchOrder = 0},
        {.Key = "sffprintfile", .Form = F::FileRef, .Value = &E::SffPrintFile, .Written = Expr, .TextDefault = EmptyExpression, .SearchOrder = 0, .MaxLength = 255},
        {.Key = "sffprinter", .Form = F::Quoted, .Value = &E::SffPrinter, .Written = Expr, .TextDefault = EmptyExpression, .SearchOrder = 0},
    };
    // clang-format on
    return fields;
}

std::string tGemischtElement::WaitLine() const {
    // Compares the text, not the number. "1000" yields no line, and the member's initial value
    // brings it back on loading; "01000" passes this test and comes out as wait '1'.
    if (WaitTime == "1000") return "";
    int64_t ms = 0;
    // A text that is no whole number, such as an expression, is kept in its own words as wait2.
    if (!WholeInt64(WaitTime, ms)) return "  wait2 '" + QuotedValue(WaitTime) + "'";
    const int64_t seconds = ms / 1000;
    // The form in seconds is used only if they fit 32 bits, since ParseParam reads a wait line
    // through an int32_t. "5000" gives wait '5', "1500" gives wait2 '1500', and "2147483648000"
    // stays in milliseconds because its 2147483648 seconds are one more than an int32_t holds.
    if (ms % 1000 == 0 && seconds >= std::numeric_limits<int32_t>::min() &&
        seconds <= std::numeric_limits<int32_t>::max())
        return "  wait '" + std::to_string(seconds) + "'";
    return "  wait2 '" + std::to_string(ms) + "'";
}

void tGemischtElement::SaveOwnLines(std::ostream& out) const {
    const auto fields = Fields();
    // Goes past the direct base tFieldElement to tFileElement, since the table rows are written
    // here, in two runs with the wait line between them.
    tFileElement::SaveOwnLines(out);
    WriteFields(out, *this, fields.first(FieldsBeforeWait));
    if (const std::string wait = WaitLine(); !wait.empty()) WriteLine(out, wait);
    WriteFields(out, *this, fields.subspan(FieldsBeforeWait));
}

bool tGemischtElement::ParseParam(const tTokens& t) {
    // An empty token list gives an empty key, so t[0] is not touched then. Lower case lets the
    // comparisons below ignore the spelling in the file.
    const std::string key = t.empty() ? std::string() : runtime::LowerAscii(t[0]);
    if (tFieldElement::ParseParam(t)) {
        // One of these keywords with exactly one value marks the block as naming its action, which
        // makes AfterLoad leave Action alone.
        if (t.size() == 2 && (key == "action" || key == "scinaction" || key == "scoutaction")) ActionRead = true;
        return true;
    }
    if (t.size() != 2) return false;
    if (key == "wait2") {
        // Already in milliseconds, or an expression for them, so the token is taken as it stands.
        WaitTime = t[1];
        return true;
    }
    if (key == "wait") {
        int32_t seconds = 0;
        // Seconds become milliseconds. The product is formed in 64 bits because 3000000 seconds
        // are 3000000000 milliseconds, beyond int32_t. Other text is put in brackets so that the
        // factor applies to the whole expression: a+b becomes (a+b)*1000, which WaitLine later
        // writes as wait2.
        WaitTime = TryParseInt(t[1], seconds) ? std::to_string(static_cast<int64_t>(seconds) * 1000)
                                              : "(" + t[1] + ")*1000";
        return true;
    }
    return false;
}

// Has to run once the whole block is parsed, because it judges by the final state of ActionRead,
// WaitTime and the outputs.
void tGemischtElement::AfterLoad() {
    // A wait of "0" leaves nothing to turn into an action. A block without a wait line still holds
    // the initial "1000" and goes on to the next test.
    if (ActionRead || WaitTime == "0") return;
    // With these three outputs unset the block is taken as a wait, action 1. If one of them is
    // set, Action keeps its value and the message is shown, provided there is an owner with
    // prompts.
    if (StatusOut == EmptyExpression && StandardOut == EmptyExpression && ExtendedOut == EmptyExpression) {
        Action = 1;
        return;
    }
    if (Owner && Owner->Prompts)
        Owner->Prompts->Show(Name + Owner->anyLanguageDLG1.Text(MsgOneActionOnly),
                             Owner->anyLanguageDLG1.Text(MsgWarning), tPromptIcon::Warning, false);
}

void tGemischtElement::Assign(const tElement* Source, bool WithProject) {
    tFieldElement::Assign(Source, WithProject);
    // WaitTime has no table row, so it is copied here. The class test must come before the cast,
    // because Source may be another kind of element.
    if (SameClass(Source)) WaitTime = static_cast<const tGemischtElement*>(Source)->WaitTime;
}

bool tGemischtElement::IsEqual(const tElement* Other) const {
    if (!tFieldElement::IsEqual(Other)) return false;
    // For an element of another class the base verdict stands, as there is no WaitTime to compare.
    // Without this line two elements that differ only in their wait would count as equal.
    return !SameClass(Other) || WaitTime == static_cast<const tGemischtElement*>(Other)->WaitTime;
}

bool tGemischtElement::Search(std::string_view Text) const {
    // An empty search text is not tried on WaitTime; the base alone answers for it.
    return (!Text.empty() && ContainsNoCase(WaitTime, Text)) || tFieldElement::Search(Text);
}

// Carries the parameters of all actions both ways, not just those of the chosen one, so a change
// of action keeps the others. The numbers of edits and combo boxes do not run in step: Edit3
// belongs with ComboBox2, Edit5 with ComboBox3 and Edit7 with ComboBox4. Both lambdas have to use
// the same pairs, or a file reference comes back with the folder of another.
bool tGemischtElement::Edit(int X, int Y) {
    TGemischtDlg dlg;
    return EditWith<TGemischtDlg>(
        X, Y, dlg,
        [this](TGemischtDlg& d) {
            d.BezeichnerEdit = Name;
            d.AktionComboBox = Action;
            // The page starts out matching the action; on the way back only the combo box decides
            // Action.
            d.Notebook1PageIndex = Action;
            d.StatusEdit = StatusOut;
            d.StandardEdit = StandardOut;
            d.ErweitertEdit = ExtendedOut;
            d.ProjektEdit = ProjectOut;
            d.DebugEdit = DebugOut;
            d.WriteTempLineEdit = TempLogLine;
            d.WartenEdit = WaitTime;
            d.Edit2 = PagesVar;
            d.Edit4 = ResolutionVar;
            d.Edit6 = Volume;
            d.Edit8 = DurationVar;
            d.CommentVarEdit = CommentVar;
            d.Edit13 = NewDuration;
            d.SffDateiEdit = SffToTiffFile.Name;
            d.SffDateiComboBox = SffToTiffFile.Folder;
            d.Edit1 = SffPagesFile.Name;
            d.ComboBox1 = SffPagesFile.Folder;
            d.Edit3 = SffResFile.Name;
            d.ComboBox2 = SffResFile.Folder;
            d.Edit7 = WavLenFile.Name;
            d.ComboBox4 = WavLenFile.Folder;
            d.Edit12 = WavNewLenFile.Name;
            d.ComboBox8 = WavNewLenFile.Folder;
            d.Edit5 = WavVolFile.Name;
            d.ComboBox3 = WavVolFile.Folder;
            d.Edit10 = WavPlayFile.Name;
            d.ComboBox7 = WavPlayFile.Folder;
            d.Edit11 = ConvSrcFile.Name;
            d.ComboBox6 = ConvSrcFile.Folder;
            d.Edit9 = ConvTarFile.Name;
            d.ComboBox5 = ConvTarFile.Folder;
            d.DruckenEdit = SffPrintFile.Name;
            d.DruckenComboBox = SffPrintFile.Folder;
            d.CheckBox1 = ConvGetVar;
            d.SFFLoeschenCheckBox = SffDelete;
            // Without a project the dialog keeps the folder lists it was created with.
            if (Project) {
                d.FaxFolders = Project->FaxFolders;
                d.WaveFolders = Project->WaveFolders;
                d.MiscFolders = Project->MiscFolders;
            }
            d.DruckerComboBox = SffPrinter;
            d.WaitForResultCheckBox = WaitForResult;
            d.OnDiscCheckBox = StopOnDisconnect;
            d.MultiTiffCheckBox = MultiTiff;
            d.SnapshotEdit = SnapshotFile;
            d.SCOutEdit = SoundOutPort;
            d.SCInEdit = SoundInPort;
            d.SCLineEdit = SoundLine;
            d.SCInComboBox = SoundInAction;
            d.SCOutComboBox = SoundOutAction;
        },
        [this](const TGemischtDlg& d) {
            Name = Cut(d.BezeichnerEdit, MaxElementNameLength);
            Action = d.AktionComboBox;
            StatusOut = d.StatusEdit;
            StandardOut = d.StandardEdit;
            ExtendedOut = d.ErweitertEdit;
            ProjectOut = d.ProjektEdit;
            DebugOut = d.DebugEdit;
            TempLogLine = d.WriteTempLineEdit;
            // Stored as typed; WaitLine sorts out at saving whether it is a number or an
            // expression.
            WaitTime = d.WartenEdit;
            PagesVar = d.Edit2;
            ResolutionVar = d.Edit4;
            Volume = d.Edit6;
            DurationVar = d.Edit8;
            CommentVar = d.CommentVarEdit;
            NewDuration = d.Edit13;
            // Name and folder are replaced together, so each reference stays a pair. Only the name
            // is cut to a limit.
            SffToTiffFile = {Cut(d.SffDateiEdit, MaxFileNameLength), d.SffDateiComboBox};
            SffPagesFile = {Cut(d.Edit1, MaxFileNameLength), d.ComboBox1};
            SffResFile = {Cut(d.Edit3, MaxFileNameLength), d.ComboBox2};
            WavLenFile = {Cut(d.Edit7, MaxFileNameLength), d.ComboBox4};
            WavNewLenFile = {Cut(d.Edit12, MaxFileNameLength), d.ComboBox8};
            WavVolFile = {Cut(d.Edit5, MaxFileNameLength), d.ComboBox3};
            WavPlayFile = {Cut(d.Edit10, MaxFileNameLength), d.ComboBox7};
            ConvSrcFile = {Cut(d.Edit11, MaxFileNameLength), d.ComboBox6};
            ConvTarFile = {Cut(d.Edit9, MaxFileNameLength), d.ComboBox5};
            SffPrintFile = {Cut(d.DruckenEdit, MaxFileNameLength), d.DruckenComboBox};
            ConvGetVar = d.CheckBox1;
            SffDelete = d.SFFLoeschenCheckBox;
            SffPrinter = d.DruckerComboBox;
            WaitForResult = d.WaitForResultCheckBox;
            StopOnDisconnect = d.OnDiscCheckBox;
            MultiTiff = d.MultiTiffCheckBox;
            SnapshotFile = d.SnapshotEdit;
            SoundOutPort = d.SCOutEdit;
            SoundInPort = d.SCInEdit;
            SoundLine = d.SCLineEdit;
            SoundInAction = d.SCInComboBox;
            SoundOutAction = d.SCOutComboBox;
            return true;
        });
}

}  // namespace tavrix::designer
