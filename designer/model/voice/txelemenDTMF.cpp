/*
 * Keeps one link per key, indexed by key code, and treats output 17 as the end output, whose
 * target is the inherited NextElement. ShownOutputs turns the enabled keys and the end mode into a
 * left-to-right list, and painting, hit testing and hints take their columns from it. A hit test
 * stores the output in HitOutput, which SetLink then binds. When a project is read, ParseParam
 * only collects target numbers; ResolveLinks turns them into pointers once the element list is
 * there, and AfterLoad drops the confirmations no line gave.
 */
#include "txelemenDTMF.h"

#include "DiagrammRows.h"
#include "ElementDialogsVoice.h"
#include "ElementHost.h"
#include "ElementProject.h"
#include "txRecDef.h"

namespace tavrix::designer {

// ---- Key helpers ---------------------------------------------------------------------------

int DtmfKeyCode(std::string_view token) { return token.size() == 1 ? runtime::DTMFCharToCode(token[0]) : -1; }

std::string KeyValue(char key) { return key == '\0' ? std::string() : QuotedValue(std::string(1, key)); }

void WriteConfirmations(std::ostream& out, const tConfirmationTable& table) {
    // The loop stops before code 16, the fax tone. An empty name needs no line, because EndOfBlock
    // empties the entries that had none when the file is read.
    for (int code = 0; code < ConfirmedKeyCount; ++code) {
        const tFileRef& ref = table[static_cast<size_t>(code)];
        if (ref.Name.empty()) continue;
        WriteLine(out, std::string("  ") + runtime::DTMFCodeToChar(code) + " with '" + QuotedValue(ref.Name) + "' " +
                           std::to_string(ref.Folder));
    }
}

bool tConfirmationLines::Parse(const tTokens& t, tConfirmationTable& table) {
    if (t.size() != 4 || runtime::LowerAscii(t[1]) != "with") return false;
    int32_t folder = 0;
    // The folder is checked before the key, so a bad number rejects the line even when the key
    // would be ignored.
    if (!TryParseInt(t[3], folder)) return false;
    const int code = DtmfKeyCode(t[0]);
    if (code >= 0 && code < ConfirmedKeyCount) {
        table[static_cast<size_t>(code)] = {Cut(t[2], MaxFileNameLength), folder};
        // Marks the entry as given by the file, even with an empty name, so EndOfBlock keeps it.
        read_[static_cast<size_t>(code)] = true;
    }
    return true;
}

void tConfirmationLines::EndOfBlock(tConfirmationTable& table) {
    for (size_t code = 0; code < read_.size(); ++code)
        if (!read_[code]) table[code] = {};
    read_ = {};
}

// ---- DTMF menu -----------------------------------------------------------------------------

tDTMFElement::tDTMFElement(tElementHost* owner) : tFileElement(owner) {
    // A new menu starts with the settings' announcements; without an owner the table keeps its
    // default state.
    if (owner) Confirmations = owner->Settings().Confirmations;
}

void tDTMFElement::Assign(const tElement* Source, bool WithProject) {
    tFileElement::Assign(Source, WithProject);
    if (!SameClass(Source)) return;
    const auto& s = static_cast<const tDTMFElement&>(*Source);
    // Copies the data part in one go, links included: the targets still point to the source's
    // neighbours until RemapLinks swaps them. HitOutput and the parser state are not part of it.
    static_cast<tDTMFData&>(*this) = s;
    // A paste into another project takes the announcements along; the menu's own
    // announcement is an expression and stays where it is.
    CopyWaveFileFrom(s, EndSpeech);
    CopyWaveFileFrom(s, ErrorSpeech);
    for (const tFileRef& ref : Confirmations) CopyWaveFileFrom(s, ref);
}

bool tDTMFElement::IsEqual(const tElement* Other) const {
    if (!Other || !tFileElement::IsEqual(Other)) return false;
    // Another class is judged by the base comparison alone. Within the class the link pointers
    // count too, so two menus with the same texts but different targets differ.
    return !SameClass(Other) ||
           static_cast<const tDTMFData&>(*this) == static_cast<const tDTMFData&>(static_cast<const tDTMFElement&>(*Other));
}

bool tDTMFElement::Search(std::string_view Text) const {
    for (const std::string* v : {&Speech.Name, &EndSpeech.Name, &ErrorSpeech.Name, &EndTime, &MaxError, &DtmfSense,
                                 &WaveOffset})
        if (ContainsNoCase(*v, Text)) return true;
    return tFileElement::Search(Text);
}

// The position in this list is the column on screen. With key codes 1 and 5 enabled and EndMode 1
// the result is {1, 5, 17}, so column 2 is the end output.
std::vector<int> tDTMFElement::ShownOutputs() const {
    std::vector<int> shown;
    for (int key = 0; key < DtmfKeyCount; ++key)
        if (KeyEnabled[static_cast<size_t>(key)]) shown.push_back(key);
    if (EndMode == 1) shown.push_back(EndOutput);
    return shown;
}

std::string tDTMFElement::Label(int output) {
    return output == EndOutput ? "E" : std::string(1, runtime::DTMFCodeToChar(output));
}

// The row of shown outputs replaces the connector centred under the picture.
void tDTMFElement::PaintOutputs(tPaintCanvas& Canvas, bool Printing) {
    std::vector<std::string> labels;
    for (int output : ShownOutputs()) labels.push_back(Label(output));
    PaintOutputRow(*this, Row(), Canvas, Printing, labels);
    PaintErrorOutput(Canvas, Printing);
}

void tDTMFElement::PaintLinks(tPaintCanvas& Canvas, bool Printing) {
    std::vector<tElement*> targets;
    // Unlinked outputs contribute a null entry, which keeps entry k of the list belonging to
    // column k.
    for (int output : ShownOutputs()) targets.push_back(LinkOf(output));
    PaintOutputRowLinks(*this, Row(), Canvas, Printing, targets);
    PaintErrorLink(Canvas, Printing);
}

int tDTMFElement::HitTestOutput(int X, int Y, bool Unlink) {
    // Clears what the previous hit left, since SetLink acts on these two fields.
    ErrorOutputHit = false;
    HitOutput = -1;
    const std::vector<int> shown = ShownOutputs();
    const int k = tOutputRow(*this, static_cast<int>(shown.size())).Hit(X, Y, tRowWinner::Right);
    if (k < 0) return HitTestErrorOutput(X, Y, Unlink);
    HitOutput = shown[static_cast<size_t>(k)];
    // Only the output that won the point loses its link.
    tElement*& link = LinkOf(HitOutput);
    // The result is 1 for an output without a link and 2 for one with a link, also when Unlink has
    // just cut it.
    if (!link) return 1;
    if (Unlink) link = nullptr;
    return 2;
}

// Needs a preceding hit test: with HitOutput at -1 and no error hit nothing changes. The range
// test keeps -1 from indexing Targets.
void tDTMFElement::SetLink(tElement* Target) {
    if (HitOutput == EndOutput) NextElement = Target;
    else if (ErrorOutputHit) ErrorElement = Target;
    else if (HitOutput >= 0 && HitOutput < DtmfKeyCount) Targets[static_cast<size_t>(HitOutput)] = Target;
}

bool tDTMFElement::RemoveLinkTo(const tElement* Target, bool Clear) {
    bool found = tFileElement::RemoveLinkTo(Target, Clear);
    // No early exit, as several keys may lead to the same element. With Clear false the loop only
    // reports whether a link exists.
    for (tElement*& t : Targets) {
        if (t != Target) continue;
        found = true;
        if (Clear) t = nullptr;
    }
    return found;
}

// Pairs are applied one after another in place, so a Copy must not be the Element of a later pair,
// or the link would move twice.
void tDTMFElement::RemapLinks(const tElementMapping& Mapping) {
    tFileElement::RemapLinks(Mapping);
    for (const tElementAbbildung& pair : Mapping)
        for (tElement*& t : Targets)
            if (t == pair.Element) t = pair.Copy;
}

bool tDTMFElement::HintTargetAt(int X, int Y, bool) {
    const std::vector<int> shown = ShownOutputs();
    // Same row and same winner as in HitTestOutput, so the hint describes the output a click would
    // get. A shown output without a link still returns true, with a null HintTarget.
    const int k = tOutputRow(*this, static_cast<int>(shown.size())).Hit(X, Y, tRowWinner::Right);
    if (k >= 0) {
        HintTarget = LinkOf(shown[static_cast<size_t>(k)]);
        return true;
    }
    if (!InErrorOutputBox(X, Y)) return false;
    HintTarget = ErrorElement;
    return true;
}

bool tDTMFElement::ResolveLinks() {
    tFileElement::ResolveLinks();
    const int count = Elements ? Elements->Count() : 0;
    for (size_t key = 0; key < Targets.size(); ++key) {
        // The index is zero-based: "on 5 goto 3" has left 2 here. The file has no line for an
        // enabled key as such, so a valid target is what enables it; an index of -1 or past the
        // list leaves the key as it was.
        const int index = TargetIndexes[key];
        if (index < 0 || index >= count) continue;
        KeyEnabled[key] = true;
        Targets[key] = &(*Elements)[index];
    }
    return true;
}

// ---- Project file --------------------------------------------------------------------------

void tDTMFElement::SaveOwnLines(std::ostream& out) const {
    if (!Speech.Name.empty()) WriteLine(out, FileRefLine("speech", Speech));
    for (int key = 0; key < DtmfKeyCount; ++key) {
        // The test is on the target, not on KeyEnabled, so an enabled key without a link leaves no
        // line.
        const tElement* target = Targets[static_cast<size_t>(key)];
        if (target)
            WriteLine(out, std::string("  on ") + runtime::DTMFCodeToChar(key) + " goto " +
                               std::to_string(LinkNumber(target)));
    }
    WriteLine(out, Confirm ? "  confirmation on" : "  confirmation off");
    WriteConfirmations(out, Confirmations);
    WriteLine(out, FieldLine("end_time", tLineForm::Quoted, EndTime));
    WriteLine(out, FileRefLine("end_speech", EndSpeech));
    if (EndMode == 0) WriteLine(out, "  end_help");
    if (EndMode == 1) WriteLine(out, "  end_out");
    WriteLine(out, FileRefLine("error_speech", ErrorSpeech));
    WriteLine(out, FieldLine("maxerror", tLineForm::Quoted, MaxError));
    // This line and the next two are written only for values that differ from a new element's, so
    // a missing line reads back as the default.
    if (!WrongKeyCounts) WriteLine(out, "  notinputerror");
    if (DtmfSense != "0") WriteLine(out, FieldLine("dtmfsense", tLineForm::Quoted, DtmfSense));
    if (WaveOffset != "0") WriteLine(out, FieldLine("waveoffset", tLineForm::Quoted, WaveOffset));
}

bool tDTMFElement::ParseParam(const tTokens& t) {
    // Lines the base knows are consumed first. After that the number of tokens picks the group of
    // keys, and false means the line was not understood.
    if (tFileElement::ParseParam(t)) return true;
    if (t.empty()) return false;
    const std::string key = runtime::LowerAscii(t[0]);
    int32_t n = 0;
    switch (t.size()) {
    case 4:
        if (key == "on" && runtime::LowerAscii(t[2]) == "goto") {
            if (!TryParseInt(t[3], n)) return false;
            // A character that names no key is taken and changes nothing.
            const int code = DtmfKeyCode(t[1]);
            // Only noted, as the target may come later in the file. A "goto 0" becomes -1, which
            // stands for no link.
            if (code >= 0) TargetIndexes[static_cast<size_t>(code)] = n - 1;
            return true;
        }
        if (t[1] == "=") {
            tFileRef* ref = key == "speech" ? &Speech
                            : key == "end_speech" ? &EndSpeech
                            : key == "error_speech" ? &ErrorSpeech
                                                    : nullptr;
            if (!ref || !TryParseInt(t[3], n)) return false;
            *ref = {Cut(t[2], MaxFileNameLength), n};
            return true;
        }
        return confirmationLines_.Parse(t, Confirmations);
    case 2:
        if (key != "confirmation") return false;
        if (runtime::LowerAscii(t[1]) == "on") Confirm = true;
        else if (runtime::LowerAscii(t[1]) == "off") Confirm = false;
        else return false;
        return true;
    case 1:
        if (key == "end_help") EndMode = 0;
        else if (key == "end_out") EndMode = 1;
        else if (key == "notinputerror") WrongKeyCounts = false;
        // Keys of older files, without effect.
        else if (key != "error_nothing" && key != "error_help" && key != "error_repeat" && key != "end_repeat" &&
                 key != "end_nothing")
            return false;
        return true;
    case 3: {
        if (t[1] != "=") return false;
        std::string* text = key == "dtmfsense"    ? &DtmfSense
                            : key == "waveoffset" ? &WaveOffset
                            : key == "end_time"   ? &EndTime
                            : key == "maxerror"   ? &MaxError
                                                  : nullptr;
        if (!text) return false;
        *text = t[2];
        return true;
    }
    default: return false;
    }
}

// ---- Editing -------------------------------------------------------------------------------

bool tDTMFElement::Edit(int X, int Y) {
    TDTMFDlg dlg;
    return EditWith<TDTMFDlg>(
        X, Y, dlg,
        [this](TDTMFDlg& d) {
            if (Project) d.WaveFolders = Project->WaveFolders;
            d.BezeichnerEdit = Name;
            d.SpeechRef = Speech;
            d.AnsageEdit = Speech.Name;
            d.CheckBoxes = KeyEnabled;
            d.BestaetigenCheckBox = Confirm;
            d.EndeEdit = EndTime;
            d.DauerAnsageRadioButton = EndMode == 0;
            d.DauerEndeRadioButton = EndMode == 1;
            // Handed over in either mode: OK takes it back, so an element that leaves by its end
            // output keeps the help announcement it has.
            d.TimeoutSpeechRef = EndSpeech;
            d.ErrorSpeechRef = ErrorSpeech;
            d.MaxfehlerEdit = MaxError;
            d.FalscheEingabeRadioButton = WrongKeyCounts;
            d.KeineFalscheEingabeRadioButton = !WrongKeyCounts;
            d.Confirmations = Confirmations;
            d.DTMFSenseEdit = DtmfSense;
            d.OffsetEdit = WaveOffset;
        },
        [this](const TDTMFDlg& d) {
            WaveOffset = d.OffsetEdit;
            DtmfSense = d.DTMFSenseEdit;
            Name = Cut(d.BezeichnerEdit, MaxElementNameLength);
            Speech = {Cut(d.AnsageEdit, MaxFileNameLength), d.SpeechRef.Folder};
            KeyEnabled = d.CheckBoxes;
            // A disabled key must lose its link: SaveOwnLines would still write it, and
            // ResolveLinks would then enable the key again on the next load.
            for (size_t key = 0; key < Targets.size(); ++key)
                if (!KeyEnabled[key]) Targets[key] = nullptr;
            Confirm = d.BestaetigenCheckBox;
            Confirmations = d.Confirmations;
            EndTime = d.EndeEdit;
            if (d.DauerAnsageRadioButton) EndMode = 0;
            else if (d.DauerEndeRadioButton) EndMode = 1;
            EndSpeech = d.TimeoutSpeechRef;
            ErrorSpeech = d.ErrorSpeechRef;
            MaxError = d.MaxfehlerEdit;
            WrongKeyCounts = d.FalscheEingabeRadioButton;
            return true;
        });
}

}  // namespace tavrix::designer
