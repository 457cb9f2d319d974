/*
 * Loads, saves, edits and searches two speech elements of a diagram: one holds a word list of free
 * length, the other 32 numbered word slots that each can lead to another element. A loaded line
 * goes first to the field table from Fields() and then to the word parser; saving writes the table
 * in two parts with the word lines in between. Both dialogs share one pair of templates that fill
 * and take back the common fields. For the branch, ResolveLinks must follow loading, since it
 * turns the stored positions into pointers. ShownExits then derives the row of exits from the
 * words and the time-out type for painting, hit tests and hints, and SetLink acts on the exit that
 * the last HitTestOutput remembered.
 */
#include "WordElements.h"

#include "DiagrammRows.h"
#include "ElementDialogsSpeech.h"
#include "ElementProject.h"

namespace tavrix::designer {
namespace {

// Fields written before the element's words; the rest follow them.
constexpr size_t WordFieldsBeforeWords = 5;
// Both counts are tied to the order of the tables in Fields(): speech to wordlistvar make 5,
// speech to signal2 make 3. A row added above a table's word marker needs its count raised too, or
// the word lines move to another place in the saved block.
constexpr size_t BranchFieldsBeforeWords = 3;

// Takes a span so that the word element's vector and the branch's fixed array can both be passed.
// An empty list gives false.
bool AnyContains(std::span<const std::string> words, std::string_view text) {
    for (const std::string& w : words)
        if (ContainsNoCase(w, text)) return true;
    return false;
}

// The three numbers of a word dialog, converted before anything is taken.
struct tDialogNumbers {
    int32_t Timeout = 0, Border = 0, MaxError = 0;
    // Stops at the first text that is no number, so members may be half filled after a false. That
    // does no harm as long as the caller drops the whole struct then.
    bool Read(const std::string& timeout, const std::string& border, const std::string& maxError) {
        return TryParseInt(timeout, Timeout) && TryParseInt(border, Border) && TryParseInt(maxError, MaxError);
    }
};

}  // namespace

// The fallback is returned as a constant instead of ms, so the result does not hang on what a
// failed conversion leaves in ms. For example "750" gives 750 and "bald" gives 500.
int ReactTimeForDialog(const std::string& reactTime) {
    int32_t ms = 500;
    return TryParseInt(reactTime, ms) ? ms : 500;
}

// The fields both word elements show alike in their dialogs.
template <class E, class D>
void LoadCommonWordFields(const E& e, D& d) {
    // The dialog works on copies only; nothing reaches the element before StoreCommonWordFields
    // runs.
    d.BezeichnerEdit = e.Name;
    // An element without a project leaves the dialog's folder list as it was.
    if (e.Project) d.WaveFolders = e.Project->WaveFolders;
    d.SpeechRef = e.SpeechRef;
    // The announcement's name is shown a second time as editable text; on the way back the name
    // comes from this text and only the folder from SpeechRef.
    d.AnsageEdit = e.SpeechRef.Name;
    d.SignalRef = e.SignalRef;
    d.Signal2Ref = e.Signal2Ref;
    d.TimeoutHelpRef = e.TimeoutHelpRef;
    d.ErrorHelpRef = e.ErrorHelpRef;
    d.KontextComboBox = e.Context;
    d.TimeoutEdit = std::to_string(e.Timeout);
    d.SchwellwertEdit = std::to_string(e.Border);
    d.MaxfehlerEdit = std::to_string(e.MaxError);
    d.ReinCheckBox = e.BargeIn;
    d.EchoCheckBox = e.EchoCancel;
    d.DTMFSenseEdit = e.DtmfSense;
    d.OffsetEdit = e.WaveOffset;
    // The dialog holds a number here while the element keeps a text, so a text that is no number
    // is replaced by "500" once the dialog is stored.
    d.ReactTime = ReactTimeForDialog(e.ReactTime);
}

// Takes the common fields back; false (element untouched) when a number field holds no number.
template <class E, class D>
bool StoreCommonWordFields(E& e, const D& d) {
    // All three conversions come before the first assignment. With them further down, a bad number
    // would leave the element half changed.
    tDialogNumbers n;
    if (!n.Read(d.TimeoutEdit, d.SchwellwertEdit, d.MaxfehlerEdit)) return false;
    e.Name = Cut(d.BezeichnerEdit, MaxElementNameLength);
    // Joins the edited name, cut to the file name limit, with the folder chosen in the dialog's
    // reference.
    e.SpeechRef = {Cut(d.AnsageEdit, MaxFileNameLength), d.SpeechRef.Folder};
    e.SignalRef = d.SignalRef;
    e.Signal2Ref = d.Signal2Ref;
    e.TimeoutHelpRef = d.TimeoutHelpRef;
    e.ErrorHelpRef = d.ErrorHelpRef;
    e.Context = d.KontextComboBox;
    e.Timeout = n.Timeout;
    e.Border = n.Border;
    e.MaxError = n.MaxError;
    e.BargeIn = d.ReinCheckBox;
    e.EchoCancel = d.EchoCheckBox;
    e.DtmfSense = d.DTMFSenseEdit;
    e.WaveOffset = d.OffsetEdit;
    e.ReactTime = std::to_string(d.ReactTime);
    return true;
}

// ---- Word recognition ------------------------------------------------------------------------

std::span<const tField<tWortErkennenElement>> tWortErkennenElement::Fields() {
    using E = tWortErkennenElement;
    using F = tLineForm;
    using W = tWriteRule;
    constexpr size_t Max = MaxFileNameLength;
    // The order of the rows is the order of the saved lines. The speech row's default is a pair of
    // double quotes, which is not an empty text, so a new element does write its speech line while
    // signal and signal2 stay out. Rows without a write rule, such as context or timeout, are
    // written even at their default; flags appear only when set.
    static const tField<E> fields[] = {
        {.Key = "speech", .Form = F::FileRef, .Value = &E::SpeechRef, .Written = W::UnlessEmptyText,
         .TextDefault = EmptyExpression, .SearchOrder = 4, .MaxLength = Max},
        {.Key = "signal", .Form = F::FileRef, .Value = &E::SignalRef, .Written = W::UnlessEmptyText,
         .SearchOrder = 5, .MaxLength = Max},
        {.Key = "signal2", .Form = F::FileRef, .Value = &E::Signal2Ref, .Written = W::UnlessEmptyText,
         .SearchOrder = 6, .MaxLength = Max},
        {.Key = "variable", .Form = F::Quoted, .Value = &E::Variable, .Written = W::UnlessEmptyText,
         .SearchOrder = 7},
        {.Key = "wordlistvar", .Form = F::Quoted, .Value = &E::WordListVar, .Written = W::UnlessEmptyText,
         .SearchOrder = 0},
        // the words stand here
        {.Key = "context", .Form = F::Quoted, .Value = &E::Context, .SearchOrder = 8},
        {.Key = "dtmf", .Form = F::Quoted, .Value = &E::DtmfActivation, .Written = W::UnlessDefault,
         .TextDefault = "0", .SearchOrder = 1},
        {.Key = "timeout", .Form = F::Int, .Value = &E::Timeout, .IntDefault = 5},
        {.Key = "timeout_help", .Form = F::FileRef, .Value = &E::TimeoutHelpRef, .Written = W::UnlessEmptyText,
         .SearchOrder = 9, .MaxLength = Max},
        {.Key = "border", .Form = F::Int, .Value = &E::Border},
        {.Key = "error_help", .Form = F::FileRef, .Value = &E::ErrorHelpRef, .Written = W::UnlessEmptyText,
         .SearchOrder = 10, .MaxLength = Max},
        {.Key = "dtmfsense", .Form = F::Quoted, .Value = &E::DtmfSense, .Written = W::UnlessDefault,
         .TextDefault = "0", .SearchOrder = 2},
        {.Key = "waveoffset", .Form = F::Quoted, .Value = &E::WaveOffset, .Written = W::UnlessDefault,
         .TextDefault = "0", .SearchOrder = 3},
        {.Key = "reacttime", .Form = F::Quoted, .Value = &E::ReactTime, .Written = W::UnlessDefault,
         .TextDefault = "500"},
        {.Key = "maxerror", .Form = F::Int, .Value = &E::MaxError, .IntDefault = 3},
        {.Key = "bark_in", .Form = F::Flag, .Value = &E::BargeIn},
        {.Key = "del_space", .Form = F::Flag, .Value = &E::DelSpace},
        {.Key = "echo_cancel", .Form = F::Flag, .Value = &E::EchoCancel},
        {.Key = "dynamic_words", .Form = F::Flag, .Value = &E::DynamicWords},
    };
    // The span does not own the rows; it stays valid after the return because the table is static.
    return fields;
}

// The field table does not know Words, so they are copied here. The class check must stand before
// the cast, as Source may be an element of another class. The wave files are copied last, because
// the references handed over are this element's own and have to hold the source's values by then.
void tWortErkennenElement::Assign(const tElement* Source, bool WithProject) {
    tFieldElement::Assign(Source, WithProject);
    if (!SameClass(Source)) return;
    const auto& s = static_cast<const tWortErkennenElement&>(*Source);
    Words = s.Words;
    for (const tFileRef* ref : {&SpeechRef, &SignalRef, &Signal2Ref, &TimeoutHelpRef, &ErrorHelpRef})
        CopyWaveFileFrom(s, *ref);
}

// When the classes differ there are no words to compare, so the base's verdict stands.
bool tWortErkennenElement::IsEqual(const tElement* Other) const {
    if (!tFieldElement::IsEqual(Other)) return false;
    return !SameClass(Other) || Words == static_cast<const tWortErkennenElement&>(*Other).Words;
}

bool tWortErkennenElement::Search(std::string_view Text) const {
    return SearchFields(*this, Text, Fields()) || AnyContains(Words, Text) || tFileElement::Search(Text);
}

// Words are appended in the order of their lines, even with other fields between them. Nothing
// clears the list first, so loading into an element that already has words adds to them.
bool tWortErkennenElement::ParseParam(const tTokens& t) {
    if (tFieldElement::ParseParam(t)) return true;
    if (!MatchesLine(t, "word", tLineForm::Quoted, false, tKeyCase::Lower)) return false;
    Words.push_back(t[2]);
    return true;
}

// Calls the version of tFileElement directly because the field table is written here, split around
// the words. The words are written even when DynamicWords is set, so a static list survives the
// switch to the dynamic vocabulary.
void tWortErkennenElement::SaveOwnLines(std::ostream& out) const {
    tFileElement::SaveOwnLines(out);
    const auto fields = Fields();
    WriteFields(out, *this, fields.first(WordFieldsBeforeWords));
    for (const std::string& w : Words) WriteLine(out, FieldLine("word", tLineForm::Quoted, w));
    WriteFields(out, *this, fields.subspan(WordFieldsBeforeWords));
}

bool tWortErkennenElement::Edit(int X, int Y) {
    TWortDlg dlg;
    return EditWith<TWortDlg>(
        X, Y, dlg,
        [this](TWortDlg& d) {
            LoadCommonWordFields(*this, d);
            d.VariableEdit = Variable;
            d.WoerterListBox = Words;
            d.LeerCheckBox = DelSpace;
            d.DTMFActiveVarEdit = DtmfActivation;
            // The page and the two radio buttons all mirror DynamicWords; only DynamicRadioButton
            // is read back.
            d.Notebook1PageIndex = DynamicWords ? 1 : 0;
            d.DynamicRadioButton = DynamicWords;
            d.StaticRadioButton = !DynamicWords;
            d.WordListVarEdit = WordListVar;
        },
        [this](const TWortDlg& d) {
            // Must stay first: it is the only step that can refuse, and up to here the element is
            // untouched.
            if (!StoreCommonWordFields(*this, d)) return false;
            DtmfActivation = d.DTMFActiveVarEdit;
            WordListVar = d.WordListVarEdit;
            DynamicWords = d.DynamicRadioButton;
            Variable = d.VariableEdit;
            // Replaces the whole list; unlike the branch's words, these are not cut to a length.
            Words = d.WoerterListBox;
            DelSpace = d.LeerCheckBox;
            return true;
        });
}

// ---- Word branch -----------------------------------------------------------------------------

tWortVerzweigungElement::tWortVerzweigungElement(tElementHost* owner) : tFieldElement(owner) {
    InitFields();
    // The member initialiser gives zeros, and index 0 means the first element of the list. Without
    // -1 here, ResolveLinks would link every slot that was not loaded to that first element.
    TargetIndexes.fill(-1);
}

std::span<const tField<tWortVerzweigungElement>> tWortVerzweigungElement::Fields() {
    using E = tWortVerzweigungElement;
    using F = tLineForm;
    using W = tWriteRule;
    constexpr size_t Max = MaxFileNameLength;
    // Only three rows stand before the word lines here, and the reaction time has no search order,
    // which keeps its text out of the search.
    static const tField<E> fields[] = {
        {.Key = "speech", .Form = F::FileRef, .Value = &E::SpeechRef, .Written = W::UnlessEmptyText,
         .TextDefault = EmptyExpression, .SearchOrder = 0, .MaxLength = Max},
        {.Key = "signal", .Form = F::FileRef, .Value = &E::SignalRef, .Written = W::UnlessEmptyText,
         .SearchOrder = 1, .MaxLength = Max},
        {.Key = "signal2", .Form = F::FileRef, .Value = &E::Signal2Ref, .Written = W::UnlessEmptyText,
         .SearchOrder = 2, .MaxLength = Max},
        // the 32 word lines stand here
        {.Key = "context", .Form = F::Quoted, .Value = &E::Context, .SearchOrder = 3},
        {.Key = "timeout", .Form = F::Int, .Value = &E::Timeout, .IntDefault = 5},
        {.Key = "timeout_help", .Form = F::FileRef, .Value = &E::TimeoutHelpRef, .Written = W::UnlessEmptyText,
         .SearchOrder = 4, .MaxLength = Max},
        {.Key = "timeout_type", .Form = F::Int, .Value = &E::TimeoutType},
        {.Key = "error_type", .Form = F::Int, .Value = &E::ErrorType},
        {.Key = "border", .Form = F::Int, .Value = &E::Border},
        {.Key = "error_help", .Form = F::FileRef, .Value = &E::ErrorHelpRef, .Written = W::UnlessEmptyText,
         .SearchOrder = 5, .MaxLength = Max},
        {.Key = "maxerror", .Form = F::Int, .Value = &E::MaxError, .IntDefault = 3},
        {.Key = "bark_in", .Form = F::Flag, .Value = &E::BargeIn},
        {.Key = "echo_cancel", .Form = F::Flag, .Value = &E::EchoCancel},
        {.Key = "dtmfsense", .Form = F::Quoted, .Value = &E::DtmfSense, .Written = W::UnlessDefault,
         .TextDefault = "0", .SearchOrder = 6},
        {.Key = "waveoffset", .Form = F::Quoted, .Value = &E::WaveOffset, .Written = W::UnlessDefault,
         .TextDefault = "0", .SearchOrder = 7},
        {.Key = "reacttime", .Form = F::Quoted, .Value = &E::ReactTime, .Written = W::UnlessDefault,
         .TextDefault = "500"},
    };
    return fields;
}

// As in the word element, the base call comes first and the class check guards the cast. The
// target pointers are copied as they are, so the copy leads to the same elements as the source
// until RemapLinks redirects it.
void tWortVerzweigungElement::Assign(const tElement* Source, bool WithProject) {
    tFieldElement::Assign(Source, WithProject);
    if (!SameClass(Source)) return;
    const auto& s = static_cast<const tWortVerzweigungElement&>(*Source);
    Words = s.Words;
    DtmfMasks = s.DtmfMasks;
    Targets = s.Targets;
    TargetIndexes = s.TargetIndexes;
    for (const tFileRef* ref : {&SpeechRef, &SignalRef, &Signal2Ref, &TimeoutHelpRef, &ErrorHelpRef})
        CopyWaveFileFrom(s, *ref);
}

bool tWortVerzweigungElement::IsEqual(const tElement* Other) const {
    if (!tFieldElement::IsEqual(Other)) return false;
    if (!SameClass(Other)) return true;
    const auto& o = static_cast<const tWortVerzweigungElement&>(*Other);
    // Targets are compared as pointers: two branches with the same words are unequal when a slot
    // leads to different elements.
    return Words == o.Words && DtmfMasks == o.DtmfMasks && Targets == o.Targets && TargetIndexes == o.TargetIndexes;
}

bool tWortVerzweigungElement::Search(std::string_view Text) const {
    return SearchFields(*this, Text, Fields()) || AnyContains(Words, Text) || tFileElement::Search(Text);
}

bool tWortVerzweigungElement::ParseParam(const tTokens& t) {
    return tFieldElement::ParseParam(t) || ParseWordLine(t);
}

// "on" i word "goto" k [mask], or "on" i "goto" k for an empty word. A word number outside the
// arrays is not taken, so the loader reports the line.
bool tWortVerzweigungElement::ParseWordLine(const tTokens& t) {
    // The token count decides the form: 4 is a line without a word, 5 one with a word, 6 one with
    // a word and a mask. All numbers are converted into locals first, so a refused line changes
    // none of the arrays.
    if (t.size() < 4 || t.size() > 6 || runtime::LowerAscii(t[0]) != "on") return false;
    const bool withWord = t.size() > 4;
    const size_t gotoAt = withWord ? 3 : 2;
    if (runtime::LowerAscii(t[gotoAt]) != "goto") return false;
    int32_t i = 0, k = 0, mask = 0;
    if (!TryParseInt(t[1], i) || i < 0 || i >= WordCount) return false;
    if (!TryParseInt(t[gotoAt + 1], k)) return false;
    if (t.size() == 6 && !TryParseInt(t[5], mask)) return false;
    const auto at = static_cast<size_t>(i);
    Words[at] = withWord ? Cut(t[2], MaxWordLength) : std::string();
    // Files count elements from 1 and use 0 for "no link", while TargetIndexes counts from 0. So
    // "goto 3" is stored as 2 and "goto 0" as -1.
    TargetIndexes[at] = k - 1;
    // A line without a mask leaves the slot's mask as it was.
    if (t.size() == 6) DtmfMasks[at] = mask;
    return true;
}

void tWortVerzweigungElement::SaveOwnLines(std::ostream& out) const {
    tFileElement::SaveOwnLines(out);
    const auto fields = Fields();
    WriteFields(out, *this, fields.first(BranchFieldsBeforeWords));
    // All 32 slots are written, empty ones included, because a slot can keep its target while its
    // word is empty.
    for (size_t i = 0; i < Words.size(); ++i) {
        // The number is taken from Targets, not from TargetIndexes: a link that was read but not
        // yet resolved is saved as 0.
        std::string line = "  on " + std::to_string(i) + " '" + QuotedValue(Words[i]) + "' goto " +
                           std::to_string(Targets[i] ? LinkNumber(Targets[i]) : 0);
        if (DtmfMasks[i] != 0) line += " " + std::to_string(DtmfMasks[i]);
        WriteLine(out, line);
    }
    WriteFields(out, *this, fields.subspan(BranchFieldsBeforeWords));
}

// Needs the complete element list, since a word may lead to an element loaded later than this one.
// An index outside the list, or a missing list, leaves the slot's pointer unchanged.
bool tWortVerzweigungElement::ResolveLinks() {
    const bool result = tFieldElement::ResolveLinks();
    const int count = Elements ? Elements->Count() : 0;
    for (size_t i = 0; i < Targets.size(); ++i)
        if (TargetIndexes[i] >= 0 && TargetIndexes[i] < count) Targets[i] = &(*Elements)[TargetIndexes[i]];
    return result;
}

// ---- Exits -----------------------------------------------------------------------------------

std::string tWortVerzweigungElement::ExitLabel(int number) {
    // Numbers from 10 on become letters: 87 + 10 is 97, the code of 'a', and 87 + 31 is 118, the
    // code of 'v'.
    if (number == EndExit) return "E";
    return std::string(1, static_cast<char>(number < 10 ? '0' + number : 87 + number));
}

// Computes the row afresh on each call, so it follows a changed word or time-out type at once.
// Number is the slot and not the place in the row: with words 3 and 17 only, the second exit has
// the number 17.
std::vector<tWortVerzweigungElement::tExit> tWortVerzweigungElement::ShownExits() const {
    std::vector<tExit> exits;
    auto add = [&](int number, tElement* target) {
        tExit& e = exits.emplace_back();
        e.Number = number;
        e.Target = target;
    };
    for (size_t i = 0; i < Words.size(); ++i)
        if (!Words[i].empty()) add(static_cast<int>(i), Targets[i]);
    // The end exit has no slot of its own in Targets; it shares NextElement with the saved goto
    // line.
    if (TimeoutType == 1) add(EndExit, NextElement);
    const int ow = OutW(), oh = OutH();
    const int row = static_cast<int>(exits.size()) * ow;
    // Centres the row under the picture. With XPos 100, a picture 50 wide and two exits of 12,
    // left is 100 + (50 - 24) / 2 = 113. A row wider than the picture starts to the left of XPos.
    const int left = XPos + (PicW() - row) / 2;
    const int top = YPos + PicH() + RowGap;
    for (size_t k = 0; k < exits.size(); ++k) {
        tExit& e = exits[k];
        const int x = left + static_cast<int>(k) * ow;
        e.Label = ExitLabel(e.Number);
        // Right is also the Left of the next exit, so neighbours share one column; the hit test
        // and the hint each settle it in their own way.
        e.Left = x, e.Top = top, e.Right = x + ow, e.Bottom = top + oh;
        e.LabelLeft = x, e.LabelTop = top - LabelHeight, e.LabelRight = x + LabelHeight, e.LabelBottom = top;
        // Starts the link in the middle of the exit: with the same numbers 100 + (50 - 24 + 12) /
        // 2 = 119 for the first one.
        e.LinkStart = {XPos + (PicW() - row + ow) / 2 + static_cast<int>(k) * ow, YPos + PicH() + oh / 2 + RowGap};
    }
    return exits;
}

// The exits' row replaces the goto connector; positions count every shown exit, linked or not.
void tWortVerzweigungElement::PaintOutputs(tPaintCanvas& Canvas, bool Printing) {
    const std::vector<tExit> exits = ShownExits();
    std::vector<std::string> labels;
    for (const tExit& e : exits) labels.push_back(e.Label);
    PaintOutputRow(*this, tOutputRow(*this, static_cast<int>(exits.size())), Canvas, Printing, labels);
    PaintErrorOutput(Canvas, Printing);
}

void tWortVerzweigungElement::PaintLinks(tPaintCanvas& Canvas, bool Printing) {
    const std::vector<tExit> exits = ShownExits();
    // Exits without a target stay in the list as null, so each target keeps the position of its
    // exit in the row.
    std::vector<tElement*> targets;
    for (const tExit& e : exits) targets.push_back(e.Target);
    PaintOutputRowLinks(*this, tOutputRow(*this, static_cast<int>(exits.size())), Canvas, Printing, targets);
    PaintErrorLink(Canvas, Printing);
}

int tWortVerzweigungElement::HitTestOutput(int X, int Y, bool Unlink) {
    // Both marks are cleared first, or SetLink could act on the exit of an earlier press.
    ErrorOutputHit = false;
    HitOutput = -1;
    // Word exits first, left to right: on a shared column the left one takes the press.
    for (const tExit& e : ShownExits()) {
        if (!InBox(X, Y, e.Left, e.Top, e.Right, e.Bottom)) continue;
        HitOutput = e.Number;
        // A reference to the slot itself, so that unlinking clears the element's own pointer and
        // not the copy in the exit.
        tElement*& target = e.Number == EndExit ? NextElement : Targets[static_cast<size_t>(e.Number)];
        // Returns 1 for an exit that is still free and 2 for a linked one, also when the link has
        // just been removed. HitOutput stays set in both cases, so a new link can be drawn from
        // there.
        if (!target) return 1;
        if (Unlink) target = nullptr;
        return 2;
    }
    return HitTestErrorOutput(X, Y, Unlink);
}

bool tWortVerzweigungElement::HintTargetAt(int X, int Y, bool) {
    bool hit = false;
    // Every box is tested: on a shared column the right one shows its target.
    for (const tExit& e : ShownExits()) {
        if (!InBox(X, Y, e.Left, e.Top, e.Right, e.Bottom)) continue;
        // An exit without a target counts as a hit too and sets HintTarget to null.
        HintTarget = e.Target;
        hit = true;
    }
    if (hit) return true;
    if (!InErrorOutputBox(X, Y)) return false;
    HintTarget = ErrorElement;
    return true;
}

void tWortVerzweigungElement::SetLink(tElement* Target) {
    // Relies on HitTestOutput having run before. It sets either HitOutput or the error mark, and
    // -1 without an error hit changes nothing.
    if (HitOutput == EndExit) NextElement = Target;
    else if (ErrorOutputHit) ErrorElement = Target;
    else if (HitOutput >= 0 && HitOutput < WordCount) Targets[static_cast<size_t>(HitOutput)] = Target;
}

// Goes through all slots without stopping at the first match, since several words can lead to the
// same element. With Clear false it only reports whether a link exists.
bool tWortVerzweigungElement::RemoveLinkTo(const tElement* Target, bool Clear) {
    bool found = tFieldElement::RemoveLinkTo(Target, Clear);
    for (tElement*& t : Targets) {
        if (t != Target) continue;
        found = true;
        if (Clear) t = nullptr;
    }
    return found;
}

// The pairs are applied one after the other, so a Copy must not be the Element of a later pair, or
// the slot would be replaced twice. Slots of empty words are remapped too.
void tWortVerzweigungElement::RemapLinks(const tElementMapping& Mapping) {
    tFieldElement::RemapLinks(Mapping);
    for (const tElementAbbildung& pair : Mapping)
        for (tElement*& t : Targets)
            if (t == pair.Element) t = pair.Copy;
}

bool tWortVerzweigungElement::Edit(int X, int Y) {
    TWortVerzweigungDlg dlg;
    return EditWith<TWortVerzweigungDlg>(
        X, Y, dlg,
        [this](TWortVerzweigungDlg& d) {
            LoadCommonWordFields(*this, d);
            d.WoerterStringGrid = Words;
            d.WoerterMasks = DtmfMasks;
            // Any value but 0 shows as the end choice and is stored as 1 when the dialog is taken.
            d.DauerEndeRadioButton = TimeoutType != 0;
            d.DauerAnsageRadioButton = TimeoutType == 0;
            d.FehlerIgnorierenRadioButton = ErrorType != 0;
            d.FehlerHilfeRadioButton = ErrorType == 0;
        },
        [this](const TWortVerzweigungDlg& d) {
            if (!StoreCommonWordFields(*this, d)) return false;
            // Words and masks are taken slot by slot, while Targets stay: a word that is renamed
            // or emptied in the dialog keeps its link.
            for (size_t i = 0; i < Words.size(); ++i) {
                Words[i] = Cut(d.WoerterStringGrid[i], MaxWordLength);
                DtmfMasks[i] = d.WoerterMasks[i];
            }
            TimeoutType = d.DauerAnsageRadioButton ? 0 : 1;
            ErrorType = d.FehlerHilfeRadioButton ? 0 : 1;
            return true;
        });
}

}  // namespace tavrix::designer
