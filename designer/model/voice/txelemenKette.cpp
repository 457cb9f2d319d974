/*
 * Holds the settings of a digit string and up to three outputs: the goto output on NextElement, an
 * end output on EndElement that can be switched off, and the error output. With the end output
 * off, painting and hit testing go to the base class; with it on, two boxes side by side take
 * over. HitTestOutput records the output it found, and SetLink binds a target to it. Reading keeps
 * the end target as a number until ResolveLinks looks it up in the element list. Edit shows key
 * characters as list positions and converts them back.
 */
#include "txelemenKette.h"

#include "DiagrammRows.h"
#include "ElementDialogsVoice.h"
#include "ElementHost.h"
#include "ElementProject.h"
#include "txelemenDTMF.h"
#include "txRecDef.h"

namespace tavrix::designer {
namespace {

// Key boxes of the dialog: the keys by code, then "kein"; the cancel box also has "x".
constexpr int NoKeyItem = 16;
constexpr int NoCancelKeyItem = 17;

// Character 0 and '-' both mean no key and share the last item, 16 or 17 depending on the box. The
// way back yields '-', so an element that had character 0 holds '-' after an edit.
int KeyItem(char key, int noKey) { return key == '\0' || key == '-' ? noKey : runtime::DTMFCharToCode(key); }
// Item 16 is "no key" in two of the boxes but the fax tone in the cancel box, hence the limit as a
// parameter. An item of -1 also gives '-'.
char KeyOfItem(int item, int noKey) { return item >= 0 && item < noKey ? runtime::DTMFCodeToChar(item) : '-'; }

}  // namespace

tKetteElement::tKetteElement(tElementHost* owner) : tFileElement(owner) {
    if (owner) Confirmations = owner->Settings().Confirmations;
}

void tKetteElement::Assign(const tElement* Source, bool WithProject) {
    tFileElement::Assign(Source, WithProject);
    if (!SameClass(Source)) return;
    const auto& s = static_cast<const tKetteElement&>(*Source);
    static_cast<tKetteData&>(*this) = s;
    // A paste into another project takes the fixed announcements along.
    for (const tFileRef* ref : {&EndSpeech, &MinSpeech, &MaxSpeech}) CopyWaveFileFrom(s, *ref);
    for (const tFileRef& ref : Confirmations) CopyWaveFileFrom(s, ref);
}

bool tKetteElement::IsEqual(const tElement* Other) const {
    if (!Other || !tFileElement::IsEqual(Other)) return false;
    return !SameClass(Other) || static_cast<const tKetteData&>(*this) ==
                                    static_cast<const tKetteData&>(static_cast<const tKetteElement&>(*Other));
}

bool tKetteElement::Search(std::string_view Text) const {
    for (const std::string* v : {&Speech.Name, &EndSpeech.Name, &MinSpeech.Name, &MaxSpeech.Name, &Variable,
                                 &MaxError, &EndTime, &MinCount, &MaxCount, &DtmfSense})
        if (ContainsNoCase(*v, Text)) return true;
    return tFileElement::Search(Text);
}

// ---- Outputs -------------------------------------------------------------------------------

tBox tKetteElement::GotoBox() const {
    const int top = YPos + PicH() + tOutputRow::OutputGap;
    // The middle of the picture is the right edge here and the left edge in EndBox. With XPos 100,
    // PicW 40 and OutW 16 this box spans 104 to 120 and the other 120 to 136, so column 120
    // belongs to both.
    const int right = XPos + PicW() / 2;
    return {right - OutW(), top, right, top + OutH()};
}

tBox tKetteElement::EndBox() const {
    const int top = YPos + PicH() + tOutputRow::OutputGap;
    const int left = XPos + PicW() / 2;
    return {left, top, left + OutW(), top + OutH()};
}

tPoint tKetteElement::GotoLinkStart() const {
    // The centre of GotoBox: with the same numbers x is 120 - 8 = 112, and y lies half an output
    // below the box's top. EndLinkStart mirrors it at 128.
    return {XPos + PicW() / 2 - OutW() / 2, YPos + PicH() + OutH() / 2 + tOutputRow::OutputGap};
}

tPoint tKetteElement::EndLinkStart() const {
    return {XPos + PicW() / 2 + OutW() / 2, YPos + PicH() + OutH() / 2 + tOutputRow::OutputGap};
}

// With the end output on, the goto and end outputs stand side by side as a row of two; the
// goto output's label is a blank.
void tKetteElement::PaintOutputs(tPaintCanvas& Canvas, bool Printing) {
    if (!UseEndOutput) return tFileElement::PaintOutputs(Canvas, Printing);
    // The row computes its own positions, while hit tests use GotoBox and EndBox, so a change to
    // one layout has to be carried over to the other.
    PaintOutputRow(*this, tOutputRow(*this, 2), Canvas, Printing, {" ", "E"});
    PaintErrorOutput(Canvas, Printing);
}

void tKetteElement::PaintLinks(tPaintCanvas& Canvas, bool Printing) {
    if (!UseEndOutput) return tFileElement::PaintLinks(Canvas, Printing);
    PaintOutputRowLinks(*this, tOutputRow(*this, 2), Canvas, Printing, {NextElement, EndElement});
    PaintErrorLink(Canvas, Printing);
}

int tKetteElement::HitTestOutput(int X, int Y, bool Unlink) {
    ErrorOutputHit = false;
    // Without the end output the base's single connector serves as the goto output. HitOutput goes
    // back to 0 so that no earlier hit on the end output remains.
    if (!UseEndOutput) {
        HitOutput = 0;
        return tFileElement::HitTestOutput(X, Y, Unlink);
    }
    // Tried before the two boxes, so the error output wins where they would overlap.
    if (const int error = HitTestErrorOutput(X, Y, Unlink)) {
        HitOutput = 2;
        return error;
    }
    // The end output wins the column the two share; only the winner loses its link.
    tElement** link = nullptr;
    if (EndBox().Contains(X, Y)) {
        HitOutput = 1;
        link = &EndElement;
    } else if (GotoBox().Contains(X, Y)) {
        HitOutput = 0;
        link = &NextElement;
    } else {
        // A miss leaves HitOutput at its former value; it counts only after a nonzero result.
        return 0;
    }
    if (!*link) return 1;
    if (Unlink) *link = nullptr;
    return 2;
}

void tKetteElement::SetLink(tElement* Target) {
    // ErrorOutputHit is asked first because HitOutput 2 has no branch of its own and would fall
    // through to NextElement. The UseEndOutput test ignores a 1 left from before the end output
    // was switched off.
    if (ErrorOutputHit) ErrorElement = Target;
    else if (UseEndOutput && HitOutput == 1) EndElement = Target;
    else NextElement = Target;
}

bool tKetteElement::RemoveLinkTo(const tElement* Target, bool Clear) {
    bool found = tFileElement::RemoveLinkTo(Target, Clear);
    // Checked even with the end output switched off, so that clearing also reaches a link that is
    // not shown at the moment.
    if (EndElement == Target) {
        found = true;
        if (Clear) EndElement = nullptr;
    }
    return found;
}

void tKetteElement::RemapLinks(const tElementMapping& Mapping) {
    tFileElement::RemapLinks(Mapping);
    // An end target without a pair in the mapping stays as it is. A Copy must not be the Element
    // of a later pair, or the link would move on again.
    for (const tElementAbbildung& pair : Mapping)
        if (pair.Element == EndElement) EndElement = pair.Copy;
}

bool tKetteElement::HintTargetAt(int X, int Y, bool Store) {
    if (!UseEndOutput) return tFileElement::HintTargetAt(X, Y, Store);
    // Same order as HitTestOutput: error, end, goto. An output without a link still counts as
    // found and gives a null HintTarget.
    if (InErrorOutputBox(X, Y)) HintTarget = ErrorElement;
    else if (EndBox().Contains(X, Y)) HintTarget = EndElement;
    else if (GotoBox().Contains(X, Y)) HintTarget = NextElement;
    else return false;
    return true;
}

bool tKetteElement::ResolveLinks() {
    tFileElement::ResolveLinks();
    // EndGotoIndex is zero-based, so with 4 elements 0 to 3 are accepted. Any other value leaves
    // EndElement unchanged, though the line itself has already switched the output on.
    if (Elements && EndGotoIndex >= 0 && EndGotoIndex < Elements->Count()) EndElement = &(*Elements)[EndGotoIndex];
    return true;
}

// ---- Project file --------------------------------------------------------------------------

void tKetteElement::SaveOwnLines(std::ostream& out) const {
    if (!Speech.Name.empty()) WriteLine(out, FileRefLine("speech", Speech));
    if (!Variable.empty()) WriteLine(out, FieldLine("variable", tLineForm::Quoted, Variable));
    // Character 0 is written as an empty value, while the '-' that a dialog leaves is written as a
    // character; KeyItem treats the two alike.
    WriteLine(out, "  deletedtmf='" + KeyValue(DeleteKey) + "'");
    WriteLine(out, "  enddtmf='" + KeyValue(EndKey) + "'");
    // Written without an equals sign, so it reaches ParseParam as two tokens, unlike the two lines
    // above with three.
    WriteLine(out, "  cancel_dtmf '" + KeyValue(CancelKey) + "'");
    WriteLine(out, Confirm ? "  confirmation on" : "  confirmation off");
    WriteConfirmations(out, Confirmations);
    WriteLine(out, FieldLine("mincount", tLineForm::Quoted, MinCount));
    WriteLine(out, FieldLine("maxcount", tLineForm::Quoted, MaxCount));
    if (!MinSpeech.Name.empty()) WriteLine(out, FileRefLine("minspeech", MinSpeech));
    if (!MaxSpeech.Name.empty()) WriteLine(out, FileRefLine("maxspeech", MaxSpeech));
    if (MaxEnd) WriteLine(out, "  maxend=true");
    if (AbortWave) WriteLine(out, "  abortwave");
    WriteLine(out, FieldLine("end_time", tLineForm::Quoted, EndTime));
    WriteLine(out, "  end_time_type " + std::to_string(EndTimeType));
    WriteLine(out, FileRefLine("end_speech", EndSpeech));
    WriteLine(out, FieldLine("maxerror", tLineForm::Quoted, MaxError));
    // Needs both the switch and a target: an end output without a link leaves no trace in the
    // file, and a link behind a switched-off output is not written.
    if (UseEndOutput && EndElement) WriteLine(out, "  end_out " + std::to_string(LinkNumber(EndElement)));
    if (DtmfSense != "0") WriteLine(out, FieldLine("dtmfsense", tLineForm::Quoted, DtmfSense));
}

bool tKetteElement::ParseParam(const tTokens& t) {
    if (tFileElement::ParseParam(t)) return true;
    if (t.empty()) return false;
    const std::string key = runtime::LowerAscii(t[0]);
    int32_t n = 0;
    switch (t.size()) {
    case 4: {
        if (t[1] != "=") return confirmationLines_.Parse(t, Confirmations);
        tFileRef* ref = key == "speech"       ? &Speech
                        : key == "minspeech"  ? &MinSpeech
                        : key == "maxspeech"  ? &MaxSpeech
                        : key == "end_speech" ? &EndSpeech
                                              : nullptr;
        if (!ref || !TryParseInt(t[3], n)) return false;
        *ref = {Cut(t[2], MaxFileNameLength), n};
        return true;
    }
    case 3: {
        if (t[1] != "=") return false;
        const std::string& v = t[2];
        if (key == "deletedtmf" || key == "enddtmf") {
            // An empty value is no key, as the service reads it.
            (key == "deletedtmf" ? DeleteKey : EndKey) = v.empty() ? '\0' : v[0];
            return true;
        }
        if (key == "maxend") {
            // Only "true" is taken, matching what SaveOwnLines writes; "maxend=false" is refused
            // like an unknown line, as a missing line already says it.
            if (runtime::LowerAscii(v) != "true") return false;
            MaxEnd = true;
            return true;
        }
        std::string* text = key == "dtmfsense"  ? &DtmfSense
                            : key == "variable" ? &Variable
                            : key == "end_time" ? &EndTime
                            : key == "mincount" ? &MinCount
                            : key == "maxcount" ? &MaxCount
                            : key == "maxerror" ? &MaxError
                                                : nullptr;
        if (!text) return false;
        *text = v;
        return true;
    }
    case 2:
        if (key == "confirmation") {
            const std::string v = runtime::LowerAscii(t[1]);
            if (v != "on" && v != "off") return false;
            Confirm = v == "on";
            return true;
        }
        if (t[0] == "end_out" || t[0] == "end_time_type") {
            if (!TryParseInt(t[1], n)) return false;
            if (t[0] == "end_time_type") {
                EndTimeType = n;
            } else {
                UseEndOutput = true;
                // File numbers start at 1: "end_out 4" gives index 3. The pointer has to wait for
                // ResolveLinks, since element 4 may not have been read yet.
                EndGotoIndex = n - 1;
            }
            return true;
        }
        if (t[0] == "cancel_dtmf") {
            CancelKey = t[1].empty() ? '\0' : t[1][0];
            return true;
        }
        return false;
    case 1:
        if (key == "abortwave") AbortWave = true;
        // Keys of older files, without effect.
        else if (key != "end_nothing" && key != "end_help" && key != "end_repeat") return false;
        return true;
    default: return false;
    }
}

// ---- Editing -------------------------------------------------------------------------------

bool tKetteElement::Edit(int X, int Y) {
    TKetteDlg dlg;
    return EditWith<TKetteDlg>(
        X, Y, dlg,
        [this](TKetteDlg& d) {
            if (Project) d.WaveFolders = Project->WaveFolders;
            d.BezeichnerEdit = Name;
            d.SpeechRef = Speech;
            d.AnsageEdit = Speech.Name;
            d.VariableEdit = Variable;
            d.MinEdit = MinCount;
            d.MaxEdit = MaxCount;
            d.EndeEdit = EndTime;
            d.MaxfehlerEdit = MaxError;
            d.DTMFSenseEdit = DtmfSense;
            d.MinSpeechRef = MinSpeech;
            d.MaxSpeechRef = MaxSpeech;
            d.TimeoutSpeechRef = EndSpeech;
            d.UeberschreitungCheckBox = MaxEnd;
            d.EndeComboBox = EndTimeType;
            d.AbortCheckBox = AbortWave;
            d.BestaetigenCheckBox = Confirm;
            d.DauerEndeRadioButton = UseEndOutput;
            d.DauerAnsageRadioButton = !UseEndOutput;
            // Each box needs the same limit here and in KeyOfItem on the way back. With 16 instead
            // of 17 for the cancel box, the fax tone would come back as no key.
            d.LoeschenComboBox = KeyItem(DeleteKey, NoKeyItem);
            d.BestaetigenComboBox = KeyItem(EndKey, NoKeyItem);
            d.AbbrechenComboBox = KeyItem(CancelKey, NoCancelKeyItem);
            d.Confirmations = Confirmations;
        },
        [this](const TKetteDlg& d) {
            DtmfSense = d.DTMFSenseEdit;
            AbortWave = d.AbortCheckBox;
            Name = Cut(d.BezeichnerEdit, MaxElementNameLength);
            Speech = {Cut(d.AnsageEdit, MaxFileNameLength), d.SpeechRef.Folder};
            Variable = d.VariableEdit;
            DeleteKey = KeyOfItem(d.LoeschenComboBox, NoKeyItem);
            EndKey = KeyOfItem(d.BestaetigenComboBox, NoKeyItem);
            CancelKey = KeyOfItem(d.AbbrechenComboBox, NoCancelKeyItem);
            Confirm = d.BestaetigenCheckBox;
            Confirmations = d.Confirmations;
            MinCount = d.MinEdit;
            MinSpeech = d.MinSpeechRef;
            MaxCount = d.MaxEdit;
            MaxSpeech = d.MaxSpeechRef;
            MaxEnd = d.UeberschreitungCheckBox;
            EndSpeech = d.TimeoutSpeechRef;
            EndTime = d.EndeEdit;
            EndTimeType = d.EndeComboBox;
            MaxError = d.MaxfehlerEdit;
            // Switching the output off leaves EndElement alone, so switching it on again before
            // the project is reloaded brings the link back.
            UseEndOutput = d.DauerEndeRadioButton;
            return true;
        });
}

}  // namespace tavrix::designer
