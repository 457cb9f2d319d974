/*
 * Copies, compares, searches, saves, parses and edits the settings of a record element. They sit
 * together in tWaveInData, so copying and comparing handle the whole block in one step, while the
 * part shared with other file elements goes through tFileElement. SaveOwnLines and ParseParam are
 * counterparts: a line written by one must be understood by the other, so a new setting needs a
 * change in both. Edit moves the same values into the dialog and back, and KeyItem and KeyOfItem
 * translate the end key for it.
 */
#include "txelemenWaveIn.h"

#include "ElementDialogsVoice.h"
#include "ElementHost.h"
#include "ElementProject.h"
#include "txelemenDTMF.h"
#include "txRecDef.h"

namespace tavrix::designer {

tWaveInElement::tWaveInElement(tElementHost* owner) : tFileElement(owner) {
    // The signal tone starts as the one Edit last stored in the owner's settings. Without an owner
    // it stays the empty reference.
    if (owner) Signal = owner->Settings().RecSignal;
}

void tWaveInElement::Assign(const tElement* Source, bool WithProject) {
    tFileElement::Assign(Source, WithProject);
    // A source of another class hands over its shared part only; the check is also what makes the
    // cast below valid.
    if (!SameClass(Source)) return;
    const auto& s = static_cast<const tWaveInElement&>(*Source);
    // Assigns only the data part, so what the base class has just copied is not touched a second
    // time.
    static_cast<tWaveInData&>(*this) = s;
    // A paste into another project takes the announcement (when it names one file) and the
    // signal tone along; the recording's file is yet to be made.
    if (IsStringLiteral(Speech.Name))
        CopyWaveFileFrom(s, {LiteralText(Speech.Name), Speech.Folder});
    CopyWaveFileFrom(s, Signal);
}

bool tWaveInElement::IsEqual(const tElement* Other) const {
    if (!Other || !tFileElement::IsEqual(Other)) return false;
    // Against an element of another class, the result of the base comparison stands alone and the
    // answer here is true.
    return !SameClass(Other) || static_cast<const tWaveInData&>(*this) ==
                                    static_cast<const tWaveInData&>(static_cast<const tWaveInElement&>(*Other));
}

bool tWaveInElement::Search(std::string_view Text) const {
    for (const std::string* v : {&Speech.Name, &WaveFile.Name, &Signal.Name, &MaxTime, &Precut, &DtmfSense})
        if (ContainsNoCase(*v, Text)) return true;
    return tFileElement::Search(Text);
}

// ---- Project file --------------------------------------------------------------------------

void tWaveInElement::SaveOwnLines(std::ostream& out) const {
    // A default announcement gets no line. An empty expression with a folder other than 0 is still
    // written, as the folder would be lost otherwise.
    if (Speech.Name != EmptyExpression || Speech.Folder != 0) {
        // A plain file name goes out as "speech" without its quotes, which ParseParam puts back.
        // Any other expression goes out unchanged as "speech2", so the keyword tells the reader
        // whether to add quotes.
        if (IsStringLiteral(Speech.Name))
            WriteLine(out, FileRefLine("speech", {LiteralText(Speech.Name), Speech.Folder}));
        else WriteLine(out, FileRefLine("speech2", Speech));
    }
    if (!Signal.Name.empty()) WriteLine(out, FileRefLine("signal", Signal));
    if (!WaveFile.Name.empty()) WriteLine(out, FileRefLine("wavefile", WaveFile));
    // The line's presence is the flag: ParseParam sets MaxTimeOn when it meets "maxtime". With the
    // limit off the time itself is not kept, and a new element loads with "30" again.
    if (MaxTimeOn) WriteLine(out, FieldLine("maxtime", tLineForm::Quoted, MaxTime));
    if (!Precut.empty() && Precut != "0") WriteLine(out, FieldLine("precut", tLineForm::Quoted, Precut));
    WriteLine(out, FieldLine("format", tLineForm::Int, Format));
    // Switches are bare words written only when set. A missing word means off, which holds because
    // a new element starts with them off.
    if (Append) WriteLine(out, "  append");
    if (Silence) WriteLine(out, "  silence");
    WriteLine(out, FieldLine("silence_time", tLineForm::Int, SilenceTime));
    if (SilenceCut) WriteLine(out, "  silence_cut");
    if (EarlyRec) WriteLine(out, "  earlyrec");
    WriteLine(out, "  dtmf='" + KeyValue(EndKey) + "'");
    WriteLine(out, FieldLine("dtmf_cut", tLineForm::Int, DtmfCut));
    if (DtmfSense != "0") WriteLine(out, FieldLine("dtmfsense", tLineForm::Quoted, DtmfSense));
    if (Comment != EmptyExpression) WriteLine(out, FieldLine("comment", tLineForm::Quoted, Comment));
}

// The number of tokens selects the kind of line: four for a file reference with its folder, three
// for a single value, one for a switch. The base class gets the first chance, and false means that
// the line was not understood here either.
bool tWaveInElement::ParseParam(const tTokens& t) {
    if (tFileElement::ParseParam(t)) return true;
    if (t.empty()) return false;
    const std::string key = runtime::LowerAscii(t[0]);
    int32_t n = 0;
    if (t.size() == 4 && t[1] == "=") {
        // The folder number is parsed before a reference is assigned, so a bad number leaves all
        // of them unchanged.
        if (!TryParseInt(t[3], n)) return false;
        if (key == "speech") Speech = {Cut("\"" + t[2] + "\"", MaxFileNameLength), n};
        else if (key == "speech2") Speech = {Cut(t[2], MaxFileNameLength), n};
        else if (key == "signal") Signal = {Cut(t[2], MaxFileNameLength), n};
        else if (key == "wavefile") WaveFile = {Cut(t[2], MaxFileNameLength), n};
        else return false;
        return true;
    }
    if (t.size() == 3 && t[1] == "=") {
        const std::string& v = t[2];
        if (key == "maxtime") {
            MaxTime = v;
            MaxTimeOn = true;
        } else if (key == "precut") Precut = v;
        else if (key == "dtmfsense") DtmfSense = v;
        else if (key == "comment") Comment = v;
        else if (key == "dtmf") EndKey = v.empty() ? '\0' : v[0];
        else if (key == "format" || key == "silence_time" || key == "dtmf_cut") {
            // Parsed into n first, so the field chosen below keeps its value when the text is no
            // number.
            if (!TryParseInt(v, n)) return false;
            (key == "format" ? Format : key == "silence_time" ? SilenceTime : DtmfCut) = n;
        } else return false;
        return true;
    }
    if (t.size() == 1) {
        if (key == "silence") Silence = true;
        else if (key == "earlyrec") EarlyRec = true;
        else if (key == "append") Append = true;
        else if (key == "silence_cut") SilenceCut = true;
        else return false;
        return true;
    }
    return false;
}

// ---- Editing -------------------------------------------------------------------------------

int tWaveInElement::KeyItem(char key) {
    // Two spellings share each special item. A '\0' from an empty value shows as item 17 and comes
    // back from KeyOfItem as '-'; '\xFF' comes back as '?'.
    if (key == '\0' || key == '-') return 17;
    if (key == '\xFF' || key == '?') return 18;
    return runtime::DTMFCharToCode(key);
}

char tWaveInElement::KeyOfItem(int item) {
    // Items below DtmfKeyCount are the key codes themselves. Of the rest only 18 means any key, so
    // no selection (-1) gives '-' just as 17 does.
    if (item >= 0 && item < DtmfKeyCount) return runtime::DTMFCodeToChar(item);
    return item == 18 ? '?' : '-';
}

bool tWaveInElement::Edit(int X, int Y) {
    TRecDlg dlg;
    // The first function fills the dialog from the element, the second takes the entries back and
    // returns false when it refuses them.
    return EditWith<TRecDlg>(
        X, Y, dlg,
        [this](TRecDlg& d) {
            if (Project) d.WaveFolders = Project->WaveFolders;
            d.BezeichnerEdit = Name;
            d.SpeechRef = Speech;
            d.AnsageEdit = Speech.Name;
            d.AnsageComboBox = Speech.Folder;
            d.WaveFileRef = WaveFile;
            d.SignalRef = Signal;
            d.AnhaengenCheckBox = Append;
            d.DauerCheckBox = MaxTimeOn;
            d.DauerEdit = MaxTime;
            d.PrecutEdit = Precut;
            d.StilleCheckBox = Silence;
            d.StilleDauerEdit = std::to_string(SilenceTime);
            d.StilleAbschneidenCheckBox = SilenceCut;
            d.EarlyRecCheckBox = EarlyRec;
            d.CommentEdit = Comment;
            d.DTMFAbschneidenEdit = std::to_string(DtmfCut);
            d.DTMFSenseEdit = DtmfSense;
            d.DTMFComboBox = KeyItem(EndKey);
            // An unknown format leaves the box as the dialog set it up; on the way back everything
            // but item 1 becomes 0.
            if (Format == 0 || Format == 1) d.FormatComboBox = Format;
        },
        [this](const TRecDlg& d) {
            // Both numbers first: an entry that is no number leaves the element as it was.
            int32_t silenceTime = 0;
            int32_t dtmfCut = 0;
            if (!TryParseInt(d.StilleDauerEdit, silenceTime) || !TryParseInt(d.DTMFAbschneidenEdit, dtmfCut))
                return false;
            Comment = d.CommentEdit;
            EarlyRec = d.EarlyRecCheckBox;
            DtmfSense = d.DTMFSenseEdit;
            // The typed texts are cut to their limits here, the same limits ParseParam applies to
            // file names.
            Name = Cut(d.BezeichnerEdit, MaxElementNameLength);
            Speech = {Cut(d.AnsageEdit, MaxFileNameLength), d.AnsageComboBox};
            Signal = d.SignalRef;
            WaveFile = d.WaveFileRef;
            MaxTimeOn = d.DauerCheckBox;
            MaxTime = d.DauerEdit;
            Precut = d.PrecutEdit;
            Silence = d.StilleCheckBox;
            SilenceTime = silenceTime;
            SilenceCut = d.StilleAbschneidenCheckBox;
            Append = d.AnhaengenCheckBox;
            EndKey = KeyOfItem(d.DTMFComboBox);
            DtmfCut = dtmfCut;
            Format = d.FormatComboBox == 1 ? 1 : 0;
            // The signal tone chosen last becomes the default of new record elements.
            if (Owner) Owner->Settings().RecSignal = Signal;
            return true;
        });
}

}  // namespace tavrix::designer
