/*
 * Keeps the settings of an element that parks or resumes a call and offers further call services,
 * and moves them between project file, dialog and copies. Current keys go through the table from
 * Fields(); ParseParam() adds the spellings of older files and SaveOwnLines() corrects the indent
 * of one group of lines. Assign() lets the base copy the values first and then fetches the two
 * announcement files those values name. Edit() moves every table field by hand in both directions,
 * so a new field has to be added there as well as in the table.
 */
#include "txelemenParken.h"
#include "ElementDialogsCall.h"

#include <sstream>

#include "ElementProject.h"

namespace tavrix::designer {

namespace {
// Default for both control numbers, for switching on and for switching off. Since those rows are
// written only when they differ from it, changing this text also changes what a file without the
// line means.
constexpr const char* ParkCalledNumber = "QX_CalledNum$";
constexpr const char* ParkAllServices = "QX_AllServices";
}  // namespace

// Row order is the line order in the file, because SaveOwnLines() walks the table from front to
// back. SearchOrder runs separately from 0 to 17: mwactmsgnum is near the middle of the file but
// second in the search. The write rules differ on purpose of the value: suspendnumber is left out
// only when its text is empty, keypad_expr already when it holds EmptyExpression, and ectline when
// it is still "0".
std::span<const tField<tParkenElement>> tParkenElement::Fields() {
    using E = tParkenElement;
    using F = tLineForm;
    using W = tWriteRule;
    static const tField<E> fields[] = {
        {.Key = "action", .Form = F::IntBlank, .Value = &E::Action},
        {.Key = "suspendspeech", .Form = F::FileRef, .Value = &E::SuspendSpeech, .Written = W::UnlessEmptyText,
         .SearchOrder = 0, .MaxLength = MaxFileNameLength},
        {.Key = "suspendnumber", .Form = F::Quoted, .Value = &E::SuspendNumber, .Written = W::UnlessEmptyText,
         .TextDefault = EmptyExpression, .SearchOrder = 3},
        {.Key = "resumespeech", .Form = F::FileRef, .Value = &E::ResumeSpeech, .Written = W::UnlessEmptyText,
         .SearchOrder = 4, .MaxLength = MaxFileNameLength},
        {.Key = "resumenumber", .Form = F::Quoted, .Value = &E::ResumeNumber, .Written = W::UnlessEmptyText,
         .TextDefault = EmptyExpression, .SearchOrder = 5},
        {.Key = "keypad_expr", .Form = F::Quoted, .Value = &E::KeypadExpr, .Written = W::UnlessEmptyExpression,
         .TextDefault = EmptyExpression, .SearchOrder = 6},
        {.Key = "useruser_expr", .Form = F::Quoted, .Value = &E::UserUserExpr,
         .Written = W::UnlessEmptyExpression, .TextDefault = EmptyExpression, .SearchOrder = 7},
        {.Key = "mwactrecv", .Form = F::Quoted, .Value = &E::MwiActReceiver, .Written = W::UnlessEmptyExpression,
         .TextDefault = EmptyExpression, .SearchOrder = 9},
        {.Key = "mwactctrl", .Form = F::Quoted, .Value = &E::MwiActControl, .Written = W::UnlessDefault,
         .TextDefault = ParkCalledNumber, .SearchOrder = 8},
        {.Key = "mwactprov", .Form = F::Quoted, .Value = &E::MwiActProvided, .Written = W::UnlessEmptyExpression,
         .TextDefault = EmptyExpression, .SearchOrder = 10},
        {.Key = "mwact", .Form = F::Quoted, .Value = &E::MwiActService, .Written = W::UnlessDefault,
         .TextDefault = ParkAllServices, .SearchOrder = 11},
        {.Key = "mwdeactrecv", .Form = F::Quoted, .Value = &E::MwiDeactReceiver,
         .Written = W::UnlessEmptyExpression, .TextDefault = EmptyExpression, .SearchOrder = 13},
        {.Key = "mwdeactctrl", .Form = F::Quoted, .Value = &E::MwiDeactControl, .Written = W::UnlessDefault,
         .TextDefault = ParkCalledNumber, .SearchOrder = 12},
        {.Key = "mwdeact", .Form = F::Quoted, .Value = &E::MwiDeactService, .Written = W::UnlessDefault,
         .TextDefault = ParkAllServices, .SearchOrder = 14},
        {.Key = "mwactmsgnum", .Form = F::Quoted, .Value = &E::MwiMessageCount, .Written = W::UnlessDefault,
         .TextDefault = "-1", .SearchOrder = 1},
        {.Key = "ectline", .Form = F::Quoted, .Value = &E::EctLine, .Written = W::UnlessDefault, .TextDefault = "0",
         .SearchOrder = 2},
        {.Key = "nt_a_target", .Form = F::IntBlank, .Value = &E::ActTargetNumberType, .Written = W::UnlessDefault},
        {.Key = "nt_a_control", .Form = F::IntBlank, .Value = &E::ActControlNumberType,
         .Written = W::UnlessDefault},
        {.Key = "nt_a_provided", .Form = F::IntBlank, .Value = &E::ActProvidedNumberType,
         .Written = W::UnlessDefault},
        {.Key = "nt_d_target", .Form = F::IntBlank, .Value = &E::DeactTargetNumberType,
         .Written = W::UnlessDefault},
        {.Key = "nt_d_control", .Form = F::IntBlank, .Value = &E::DeactControlNumberType,
         .Written = W::UnlessDefault},
        {.Key = "dial_nt", .Form = F::IntBlank, .Value = &E::DialNumberType, .Written = W::UnlessDefault},
        {.Key = "transfer_nt", .Form = F::IntBlank, .Value = &E::TransferNumberType, .Written = W::UnlessDefault},
        {.Key = "transfer", .Form = F::Quoted, .Value = &E::TransferNumber, .Written = W::UnlessEmptyExpression,
         .TextDefault = EmptyExpression, .SearchOrder = 16},
        {.Key = "display", .Form = F::Quoted, .Value = &E::DisplayText, .Written = W::UnlessEmptyExpression,
         .TextDefault = EmptyExpression, .SearchOrder = 17},
        {.Key = "dial_expr", .Form = F::Quoted, .Value = &E::DialExpr, .Written = W::UnlessEmptyExpression,
         .TextDefault = EmptyExpression, .SearchOrder = 15},
    };
    return fields;
}

// Writes the base lines first and then one table row at a time, each into its own buffer, because
// the indent can only be changed while a line is still apart from the rest. The result differs
// from a single WriteFields() call over the whole table only in the rows whose key starts with
// "mw".
void tParkenElement::SaveOwnLines(std::ostream& out) const {
    tFileElement::SaveOwnLines(out);
    const auto fields = Fields();
    for (size_t i = 0; i < fields.size(); ++i) {
        std::ostringstream line;
        // A span of one row makes WriteFields() apply that row's own write rule. A row left out by
        // its rule yields an empty text, which adds nothing to the output and has no blank to
        // remove.
        WriteFields(line, *this, fields.subspan(i, 1));
        std::string text = line.str();
        // The message-waiting lines carry one blank of indent.
        if (!text.empty() && std::string_view(fields[i].Key).starts_with("mw")) text.erase(0, 1);
        out << text;
    }
}

// Returns true when the line was taken and false when it belongs to nobody here. The table gets
// the first try, so the forms below only see lines it did not accept. The key is compared in lower
// case, but the values keep their case.
bool tParkenElement::ParseParam(const tTokens& t) {
    if (tFieldElement::ParseParam(t)) return true;
    const std::string key = t.empty() ? std::string() : runtime::LowerAscii(t[0]);
    // Older files: one announcement and one number for both sides, and flags for the action.
    if (t.size() == 4 && t[1] == "=" && key == "speech") {
        int32_t folder = 0;
        // The folder is parsed into a local before anything is assigned, so a line with an
        // unreadable folder leaves both announcements as they were.
        if (!TryParseInt(t[3], folder)) return false;
        // One old line fills both sides: the tokens speech, =, hello.wav, 2 give SuspendSpeech and
        // ResumeSpeech the name hello.wav and folder 2. The name is cut to the same limit that the
        // table rows and the dialog use.
        SuspendSpeech = ResumeSpeech = tFileRef{t[2].substr(0, MaxFileNameLength), folder};
        return true;
    }
    if (t.size() == 3 && t[1] == "=" && key == "number") {
        // As with the announcement, the single number goes to both sides. On saving it comes out
        // as suspendnumber and resumenumber, so the old key does not return.
        SuspendNumber = ResumeNumber = t[2];
        return true;
    }
    if (t.size() == 1 && (key == "parking" || key == "deparking")) {
        // The bare words stand for the first two action values: parking gives 0 and deparking
        // gives 1.
        Action = key == "parking" ? 0 : 1;
        return true;
    }
    return false;
}

void tParkenElement::Assign(const tElement* Source, bool WithProject) {
    // The base has to run first, since the file copies below read the announcement names from this
    // element and not from the source.
    tFieldElement::Assign(Source, WithProject);
    // Guards the cast below: a source of another class has no announcements to take over, and only
    // what the base did remains.
    if (!SameClass(Source)) return;
    // A paste into another project takes both announcements along.
    const auto& source = static_cast<const tParkenElement&>(*Source);
    CopyWaveFileFrom(source, SuspendSpeech);
    CopyWaveFileFrom(source, ResumeSpeech);
}

bool tParkenElement::Edit(int X, int Y) {
    TParkenDlg dlg;
    return EditWith<TParkenDlg>(
        X, Y, dlg,
        [this](TParkenDlg& d) {
            // An element without a project opens the dialog with the folder list the dialog starts
            // with.
            if (Project) d.WaveFolders = Project->WaveFolders;
            d.BezeichnerEdit = Name;
            d.ParkEdit = SuspendNumber;
            d.EntparkEdit = ResumeNumber;
            d.AktionComboBox = Action;
            // Page and selection are both set from Action so that they agree when the dialog
            // opens; on the way back the selection alone decides.
            d.Notebook1PageIndex = Action;
            d.ParkAnsage = SuspendSpeech;
            d.EntparkAnsage = ResumeSpeech;
            d.KeypadEdit = KeypadExpr;
            d.UserUserEdit = UserUserExpr;
            d.MWActRecvEdit = MwiActReceiver;
            d.MWActCtrlEdit = MwiActControl;
            d.MWActProvEdit = MwiActProvided;
            d.MWActComboBox = MwiActService;
            d.MWDeactRecvEdit = MwiDeactReceiver;
            d.MWDeactCtrlEdit = MwiDeactControl;
            d.MWDeactComboBox = MwiDeactService;
            // The number types are held as packed words in the element and as forms in the dialog.
            // FromWord() unpacks them here and Word() packs them again below, so each of the seven
            // needs both calls.
            d.NtActTarget = TNumTypeForm::FromWord(ActTargetNumberType);
            d.NtActControl = TNumTypeForm::FromWord(ActControlNumberType);
            d.NtActProvided = TNumTypeForm::FromWord(ActProvidedNumberType);
            d.NtDeactTarget = TNumTypeForm::FromWord(DeactTargetNumberType);
            d.NtDeactControl = TNumTypeForm::FromWord(DeactControlNumberType);
            d.NtDial = TNumTypeForm::FromWord(DialNumberType);
            d.NtTransfer = TNumTypeForm::FromWord(TransferNumberType);
            d.DialEdit = DialExpr;
            d.ECTLineEdit = EctLine;
            d.MWActMsgNumEdit = MwiMessageCount;
            d.TransferEdit = TransferNumber;
            d.DisplayEdit = DisplayText;
        },
        [this](const TParkenDlg& d) {
            Name = Cut(d.BezeichnerEdit, MaxElementNameLength);
            SuspendNumber = d.ParkEdit;
            ResumeNumber = d.EntparkEdit;
            Action = d.AktionComboBox;
            // Only the name is limited; the folder number is taken as it stands. The limit matches
            // the table's MaxLength, so a name entered here is no longer than one read from a
            // file.
            SuspendSpeech = {Cut(d.ParkAnsage.Name, MaxFileNameLength), d.ParkAnsage.Folder};
            ResumeSpeech = {Cut(d.EntparkAnsage.Name, MaxFileNameLength), d.EntparkAnsage.Folder};
            KeypadExpr = d.KeypadEdit;
            UserUserExpr = d.UserUserEdit;
            MwiActReceiver = d.MWActRecvEdit;
            MwiActControl = d.MWActCtrlEdit;
            MwiActProvided = d.MWActProvEdit;
            MwiActService = d.MWActComboBox;
            MwiDeactReceiver = d.MWDeactRecvEdit;
            MwiDeactControl = d.MWDeactCtrlEdit;
            MwiDeactService = d.MWDeactComboBox;
            ActTargetNumberType = d.NtActTarget.Word();
            ActControlNumberType = d.NtActControl.Word();
            ActProvidedNumberType = d.NtActProvided.Word();
            DeactTargetNumberType = d.NtDeactTarget.Word();
            DeactControlNumberType = d.NtDeactControl.Word();
            DialNumberType = d.NtDial.Word();
            TransferNumberType = d.NtTransfer.Word();
            DialExpr = d.DialEdit;
            EctLine = d.ECTLineEdit;
            MwiMessageCount = d.MWActMsgNumEdit;
            TransferNumber = d.TransferEdit;
            DisplayText = d.DisplayEdit;
            // There is no check that could refuse an entry, so a confirmed dialog is accepted as a
            // whole.
            return true;
        });
}

}  // namespace tavrix::designer
