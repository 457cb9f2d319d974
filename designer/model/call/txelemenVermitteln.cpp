/*
 * Keeps the settings of a call transfer and moves them between project file, dialog and copies.
 * Most values run through the table from Fields(), but the announcement SpeechRef and the moment
 * of transfer, TransferMode, are not in it. That is why Assign(), IsEqual(), Search(),
 * SaveOwnLines() and ParseParam() are all overridden: each lets the base or the table do its share
 * and adds those values where they matter. A further value kept outside the table would need the
 * same care in each of them.
 */
#include "txelemenVermitteln.h"
#include "ElementDialogsCall.h"

#include <cstdio>

#include "ElementHost.h"
#include "ElementProject.h"

namespace tavrix::designer {

namespace {
// Fields written before the transfer-moment flag.
constexpr size_t TransferFieldsBeforeMode = 6;
}  // namespace

std::span<const tField<tVermittelnElement>> tVermittelnElement::Fields() {
    using E = tVermittelnElement;
    using F = tLineForm;
    using W = tWriteRule;
    // The first six rows, numbers to attempts_speech, are written before the transfer line and the
    // others after it. A row added or removed among them must be matched in
    // TransferFieldsBeforeMode, or the transfer line moves. In the msn row the default and the
    // Missing value differ, so they cannot be merged into one.
    static const tField<E> fields[] = {
        {.Key = "numbers", .Form = F::Quoted, .Value = &E::Numbers, .Written = W::UnlessEmptyText,
         .TextDefault = EmptyExpression, .SearchOrder = 0, .MaxLength = MaxFileNameLength},
        {.Key = "msn", .Form = F::Quoted, .Value = &E::Msn, .Written = W::UnlessEmptyText,
         .TextDefault = "QX_CalledNum$", .SearchOrder = 1, .Missing = EmptyExpression},
        {.Key = "attempts", .Form = F::Quoted, .Value = &E::Attempts, .TextDefault = "3", .SearchOrder = 5},
        {.Key = "attempts_time", .Form = F::Quoted, .Value = &E::AttemptsTime, .TextDefault = "20",
         .SearchOrder = 6},
        {.Key = "attempts_break", .Form = F::Quoted, .Value = &E::AttemptsBreak, .TextDefault = "10",
         .SearchOrder = 7},
        {.Key = "attempts_speech", .Form = F::FileRef, .Value = &E::AttemptsSpeechRef,
         .Written = W::UnlessEmptyText, .SearchOrder = 2, .MaxLength = MaxFileNameLength},
        {.Key = "exclusiv", .Form = F::Flag, .Value = &E::Exclusive},
        {.Key = "useholdmusic", .Form = F::Flag, .Value = &E::UseHoldMusic},
        {.Key = "linehunt", .Form = F::Flag, .Value = &E::LineHunt},
        {.Key = "intro", .Form = F::FileRef, .Value = &E::IntroRef, .Written = W::UnlessEmptyExpression,
         .TextDefault = EmptyExpression, .SearchOrder = 3, .MaxLength = MaxFileNameLength},
        {.Key = "holdmusic", .Form = F::FileRef, .Value = &E::HoldMusicRef, .Written = W::UnlessEmptyExpression,
         .TextDefault = EmptyExpression, .SearchOrder = 8, .MaxLength = MaxFileNameLength},
        {.Key = "useruser", .Form = F::Quoted, .Value = &E::UserUser, .Written = W::UnlessEmptyText,
         .TextDefault = EmptyExpression, .SearchOrder = 4},
        {.Key = "callingsub", .Form = F::Quoted, .Value = &E::CallingSub, .Written = W::UnlessEmptyText,
         .TextDefault = EmptyExpression},
        {.Key = "calledsub", .Form = F::Quoted, .Value = &E::CalledSub, .Written = W::UnlessEmptyText,
         .TextDefault = EmptyExpression},
        {.Key = "redirnum", .Form = F::Quoted, .Value = &E::RedirNum, .Written = W::UnlessEmptyText,
         .TextDefault = EmptyExpression},
        {.Key = "redirreason", .Form = F::Quoted, .Value = &E::RedirReason, .Written = W::UnlessDefault,
         .TextDefault = "QX_CFR_UNKNOWN"},
        {.Key = "redirtype", .Form = F::Quoted, .Value = &E::RedirType, .Written = W::UnlessDefault,
         .TextDefault = "QX_CFT_AUTO"},
        {.Key = "technique", .Form = F::IntBlank, .Value = &E::Technique},
        {.Key = "flags1", .Form = F::IntBlank, .Value = &E::Flags1},
        {.Key = "flags2", .Form = F::IntBlank, .Value = &E::Flags2, .IntDefault = 3},
        {.Key = "nt_dest", .Form = F::IntBlank, .Value = &E::DestNumberType, .Written = W::UnlessDefault},
        {.Key = "nt_orig", .Form = F::IntBlank, .Value = &E::OrigNumberType, .Written = W::UnlessDefault},
        {.Key = "alerttimeout", .Form = F::Quoted, .Value = &E::AlertTimeout, .Written = W::UnlessDefault,
         .TextDefault = "20", .SearchOrder = 9},
        {.Key = "huntmask", .Form = F::Quoted, .Value = &E::HuntMask, .Written = W::UnlessDefault,
         .TextDefault = "0", .SearchOrder = 10},
    };
    return fields;
}

void tVermittelnElement::Assign(const tElement* Source, bool WithProject) {
    tFieldElement::Assign(Source, WithProject);
    // Only a source of the same class has the two extra members, so the cast must wait for this
    // check.
    if (!SameClass(Source)) return;
    const auto& s = static_cast<const tVermittelnElement&>(*Source);
    SpeechRef = s.SpeechRef;
    TransferMode = s.TransferMode;
    // A paste into another project takes the announcement along (the other files stay). Only a
    // fixed name, held in quotes, names a file.
    const std::string& name = SpeechRef.Name;
    // The quotes are removed because the copy needs the bare file name. A name given as an
    // expression is not known until it is evaluated, and EmptyExpression names no file, so both
    // are skipped.
    if (IsStringLiteral(name) && name != EmptyExpression) CopyWaveFileFrom(s, {LiteralText(name), SpeechRef.Folder});
}

bool tVermittelnElement::IsEqual(const tElement* Other) const {
    if (!tFieldElement::IsEqual(Other)) return false;
    // The base has already found no difference at this point; without the same class there are no
    // extra members to compare, and its verdict stands.
    if (!SameClass(Other)) return true;
    const auto& o = static_cast<const tVermittelnElement&>(*Other);
    return SpeechRef == o.SpeechRef && TransferMode == o.TransferMode;
}

bool tVermittelnElement::Search(std::string_view Text) const {
    // The announcement name is checked by hand because the table search cannot reach it. The order
    // does not affect the result, as one hit is enough.
    return ContainsNoCase(SpeechRef.Name, Text) || SearchFields(*this, Text, Fields()) ||
           tFileElement::Search(Text);
}

// The key tells the reader how to take the name: a fixed name such as "hello.wav" is written
// without its quotes under speech, an expression such as a variable is written unchanged under
// speech2. EmptyExpression gives no line at all. ParseSpeech() reverses this, so both have to
// change together.
void tVermittelnElement::WriteSpeech(std::ostream& out) const {
    const std::string& name = SpeechRef.Name;
    if (name == EmptyExpression) return;
    if (IsStringLiteral(name)) WriteLine(out, FileRefLine("speech", {LiteralText(name), SpeechRef.Folder}));
    else WriteLine(out, FileRefLine("speech2", SpeechRef));
}

void tVermittelnElement::SaveOwnLines(std::ostream& out) const {
    tFileElement::SaveOwnLines(out);
    const auto fields = Fields();
    WriteSpeech(out);
    // Together with the subspan below this covers each row exactly once, with the transfer line in
    // between.
    WriteFields(out, *this, fields.first(TransferFieldsBeforeMode));
    // One of the two words is written in every case, even for the default moment. Any mode other
    // than 0 is written as transfer_when_connect.
    WriteLine(out, TransferMode == 0 ? "  transfer_when_alert" : "  transfer_when_connect");
    WriteFields(out, *this, fields.subspan(TransferFieldsBeforeMode));
}

// Takes lines of four tokens: key, "=", name and folder. It serves the announcement in both its
// forms and the older spelling attemps_speech; the current attempts_speech is a table row and is
// handled before this is called.
bool tVermittelnElement::ParseSpeech(const tTokens& t) {
    if (t.size() != 4 || t[1] != "=") return false;
    const std::string key = runtime::LowerAscii(t[0]);
    tFileRef* ref = key == "speech" || key == "speech2" ? &SpeechRef
                    : key == "attemps_speech"            ? &AttemptsSpeechRef
                                                         : nullptr;
    if (!ref) return false;
    int32_t folder = 0;
    // Parsed before the target is touched, so a bad folder leaves the old reference whole.
    if (!TryParseInt(t[3], folder)) return false;
    // Puts back the quotes that WriteSpeech() removed, so that in memory a fixed name is again a
    // literal and can be told from an expression. The other two keys hold their name as it is to
    // be stored.
    const std::string name = key == "speech" ? "\"" + t[2] + "\"" : t[2];
    *ref = tFileRef{Cut(name, MaxFileNameLength), folder};
    return true;
}

bool tVermittelnElement::ParseParam(const tTokens& t) {
    if (tFieldElement::ParseParam(t)) return true;
    if (ParseSpeech(t)) return true;
    const std::string key = t.empty() ? std::string() : runtime::LowerAscii(t[0]);
    // Lines of a single word are switches. The comparison result becomes the mode:
    // transfer_when_connect gives 1 and transfer_when_alert gives 0. The word ect has no field of
    // its own and selects technique 1.
    if (t.size() == 1) {
        if (key == "transfer_when_alert" || key == "transfer_when_connect")
            TransferMode = key == "transfer_when_connect";
        else if (key == "ect") Technique = 1;  // older files
        else return false;
        return true;
    }
    // In the chain below the order matters: the test for "=" comes after the two redirection keys
    // and before the older spellings. Placed first, it would refuse redirection lines that have
    // something else in the middle.
    if (t.size() != 3) return false;
    // The redirection keys take the value whatever stands in place of the "=".
    if (key == "redirreason") RedirReason = t[2];
    else if (key == "redirtype") RedirType = t[2];
    else if (t[1] != "=") return false;
    else if (key == "attemps") Attempts = t[2];
    else if (key == "attemp_time") AttemptsTime = t[2];
    else if (key == "attemps_break") AttemptsBreak = t[2];
    else return false;
    return true;
}

std::string tVermittelnElement::HexFlags(int32_t value) {
    char text[16];
    // The cast shows the bits and not a sign: 3 becomes $00000003 and -1 becomes $FFFFFFFF. The
    // text has nine characters plus the end mark, which fits the buffer.
    std::snprintf(text, sizeof text, "$%08X", static_cast<uint32_t>(value));
    return text;
}

// Shows a warning that quotes the refused text on one line under the element's name. Without an
// owner or its prompts there is no message, so the caller must act on its own return value and not
// rely on the user having seen something.
void RefuseEntry(const tFileElement& element, const std::string& text) {
    if (element.Owner && element.Owner->Prompts)
        element.Owner->Prompts->Show("Ungültige Eingabe: '" + OneLine(text) + "'", element.Name,
                                     tPromptIcon::Warning, false);
}

// Joins parsing and warning: true means value holds the number, false means the user was told
// where possible and value should not be used.
bool TakeIntegerEntry(const tFileElement& element, const std::string& text, int32_t& value) {
    if (TryParseInt(text, value)) return true;
    RefuseEntry(element, text);
    return false;
}

bool tVermittelnElement::Edit(int X, int Y) {
    TVermittelnDlg dlg;
    return EditWith<TVermittelnDlg>(
        X, Y, dlg,
        [this](TVermittelnDlg& d) {
            if (Project) d.WaveFolders = Project->WaveFolders;
            d.BezeichnerEdit = Name;
            d.RufnummerEdit = Numbers;
            d.MSNEdit = Msn;
            d.ZeitEdit = AttemptsTime;
            d.VersucheEdit = Attempts;
            d.WartezeitEdit = AttemptsBreak;
            // The two buttons mirror the modes 0 and 1, so at most one of them is set.
            d.KlingelnRadioButton = TransferMode == 0;
            d.VerbundenRadioButton = TransferMode == 1;
            d.SpeechRef = SpeechRef;
            d.AttemptsSpeechRef = AttemptsSpeechRef;
            d.HoldMusicRef = HoldMusicRef;
            d.IntroRef = IntroRef;
            d.ExklusivCheckBox = Exclusive;
            d.LineHuntEdit = HuntMask;
            d.TechnikComboBox = Technique;
            d.UserUserEdit = UserUser;
            d.Flags1Edit = HexFlags(Flags1);
            d.Flags2Edit = HexFlags(Flags2);
            d.LineHuntCheckBox = LineHunt;
            d.HoldmusicRadioButton = UseHoldMusic;
            // The counterpart button is derived from the same flag; only the hold music button is
            // read back.
            d.BChanRadioButton = !UseHoldMusic;
            d.AlertTimeoutEdit = AlertTimeout;
            d.NtDest = TNumTypeForm::FromWord(DestNumberType);
            d.NtOrig = TNumTypeForm::FromWord(OrigNumberType);
        },
        [this](const TVermittelnDlg& d) {
            // The flag sets are checked first: a refused entry changes nothing.
            int32_t flags1 = 0, flags2 = 0;
            // Both texts go into locals first. The second is not looked at when the first is
            // refused, so one attempt brings one message at most.
            if (!TakeIntegerEntry(*this, d.Flags1Edit, flags1) || !TakeIntegerEntry(*this, d.Flags2Edit, flags2))
                return false;
            HuntMask = d.LineHuntEdit;
            AlertTimeout = d.AlertTimeoutEdit;
            DestNumberType = d.NtDest.Word();
            OrigNumberType = d.NtOrig.Word();
            LineHunt = d.LineHuntCheckBox;
            UseHoldMusic = d.HoldmusicRadioButton;
            Name = Cut(d.BezeichnerEdit, MaxElementNameLength);
            Numbers = Cut(d.RufnummerEdit, MaxFileNameLength);
            Msn = d.MSNEdit;
            AttemptsTime = d.ZeitEdit;
            Attempts = d.VersucheEdit;
            AttemptsBreak = d.WartezeitEdit;
            // If neither button is set, the mode keeps its value. The subaddresses and redirection
            // values do not appear in either half of this method, so what a file set for them
            // survives an edit.
            if (d.KlingelnRadioButton) TransferMode = 0;
            else if (d.VerbundenRadioButton) TransferMode = 1;
            SpeechRef = {Cut(d.SpeechRef.Name, MaxFileNameLength), d.SpeechRef.Folder};
            AttemptsSpeechRef = d.AttemptsSpeechRef;
            HoldMusicRef = d.HoldMusicRef;
            Exclusive = d.ExklusivCheckBox;
            IntroRef = d.IntroRef;
            Technique = d.TechnikComboBox;
            UserUser = d.UserUserEdit;
            // The checked numbers are stored only now; from the check onwards nothing can refuse
            // the entry any more.
            Flags1 = flags1;
            Flags2 = flags2;
            return true;
        });
}

}  // namespace tavrix::designer
