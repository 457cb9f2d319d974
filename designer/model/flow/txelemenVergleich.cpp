/*
 * Implements an element that branches over a row of outputs, one for each filled expression slot
 * and a last one for N. FilledSlots sets the length of that row, and painting, hit test and hint
 * all map a row position to its link through LinkOfOutput. HitTestOutput leaves the output found
 * in HitOutput, which SetLink then reads, so the hit test has to come first. On loading,
 * ParseParam collects expressions and target indices, and ResolveLinks later turns the indices
 * into pointers.
 */
#include "txelemenVergleich.h"

#include "DiagrammRows.h"
#include "ElementDialogsFlow.h"
#include "ElementHost.h"
#include "ElementTypes.h"
#include "txRecDef.h"

namespace tavrix::designer {

void tVergleichElement::Assign(const tElement* Source, bool WithProject) {
    tFileElement::Assign(Source, WithProject);
    // Copies the expressions, indices and link pointers in one go. The pointers still lead to the
    // source's targets until RemapLinks redirects them.
    if (SameClass(Source)) static_cast<tVergleichData&>(*this) = static_cast<const tVergleichElement&>(*Source);
}

bool tVergleichElement::IsEqual(const tElement* Other) const {
    if (!Other || !tFileElement::IsEqual(Other)) return false;
    // For an element of another class the result of the base comparison stands.
    return !SameClass(Other) || static_cast<const tVergleichData&>(*this) ==
                                    static_cast<const tVergleichData&>(static_cast<const tVergleichElement&>(*Other));
}

bool tVergleichElement::Search(std::string_view Text) const {
    for (const std::string& e : Expressions)
        if (ContainsNoCase(e, Text)) return true;
    return tFileElement::Search(Text);
}

// ---- Outputs -------------------------------------------------------------------------------

int tVergleichElement::FilledSlots() const {
    // Counting stops at the first empty slot: "1", "", "3" gives 1, and the third expression would
    // have no output. Edit and ParseParam therefore keep the slots free of gaps.
    int n = 0;
    while (n < CompareSlotCount && !Expressions[static_cast<size_t>(n)].empty()) ++n;
    return n;
}

std::string tVergleichElement::Label(int k) const {
    // N is tested first, so that with no filled slot output 0 is N and not J. Three filled slots
    // give J, 0, 1, N. The letters in the code serve an element without an owner.
    if (k >= FilledSlots()) return Owner ? Owner->anyLanguageDLG1.Text(MsgNo) : "N";
    if (k == 0) return Owner ? Owner->anyLanguageDLG1.Text(MsgYes) : "J";
    return std::to_string(k - 1);
}

// The single goto connector is never drawn: the row of the filled slots and N replaces it.
void tVergleichElement::PaintOutputs(tPaintCanvas& Canvas, bool Printing) {
    const tOutputRow row = Row();
    std::vector<std::string> labels;
    for (int k = 0; k < row.Count(); ++k) labels.push_back(Label(k));
    PaintOutputRow(*this, row, Canvas, Printing, labels);
    PaintErrorOutput(Canvas, Printing);
}

void tVergleichElement::PaintLinks(tPaintCanvas& Canvas, bool Printing) {
    const tOutputRow row = Row();
    const int filled = FilledSlots();
    std::vector<tElement*> targets;
    // One entry per output in row order; an unlinked output gives a null entry, so targets keep
    // their positions.
    for (int k = 0; k < row.Count(); ++k) targets.push_back(LinkOfOutput(k, filled));
    PaintOutputRowLinks(*this, row, Canvas, Printing, targets);
    PaintErrorLink(Canvas, Printing);
}

// Answers 1 for a free output and 2 for a linked one, as it was before Unlink cut it. Points
// beside the row are left to the error output.
int tVergleichElement::HitTestOutput(int X, int Y, bool Unlink) {
    ErrorOutputHit = false;
    HitOutput = -1;
    const int filled = FilledSlots();
    // On a shared column the left output takes the point.
    const int k = Row().Hit(X, Y, tRowWinner::Left);
    if (k < 0) return HitTestErrorOutput(X, Y, Unlink);
    // Slots count from 1 here because 0 stands for N: with two filled slots, k = 1 gives 2 and k =
    // 2 gives 0.
    HitOutput = k < filled ? k + 1 : 0;
    // A reference, so that clearing it below changes the slot or NextElement itself.
    tElement*& link = LinkOfOutput(k, filled);
    if (!link) return 1;
    if (Unlink) link = nullptr;
    return 2;
}

void tVergleichElement::SetLink(tElement* Target) {
    // 0 is tested before ErrorOutputHit, so the error output can be bound only while HitOutput is
    // not 0. The hit test sets it to -1 for that.
    if (HitOutput == 0) NextElement = Target;
    else if (ErrorOutputHit) ErrorElement = Target;
    else if (HitOutput > 0 && HitOutput <= CompareSlotCount) ThenElements[static_cast<size_t>(HitOutput - 1)] = Target;
}

bool tVergleichElement::RemoveLinkTo(const tElement* Target, bool Clear) {
    bool found = tFileElement::RemoveLinkTo(Target, Clear);
    // Several slots may lead to the same target, so the loop goes on after a find. Without Clear
    // the links stay and only the answer counts.
    for (tElement*& t : ThenElements) {
        if (t != Target) continue;
        found = true;
        if (Clear) t = nullptr;
    }
    return found;
}

void tVergleichElement::RemapLinks(const tElementMapping& Mapping) {
    tFileElement::RemapLinks(Mapping);
    for (const tElementAbbildung& pair : Mapping)
        for (tElement*& t : ThenElements)
            if (t == pair.Element) t = pair.Copy;
}

bool tVergleichElement::HintTargetAt(int X, int Y, bool) {
    if (InErrorOutputBox(X, Y)) {
        HintTarget = ErrorElement;
        return true;
    }
    // The hint goes to the right-hand output of a shared column.
    const int k = Row().Hit(X, Y, tRowWinner::Right);
    if (k < 0) return false;
    HintTarget = LinkOfOutput(k, FilledSlots());
    return true;
}

bool tVergleichElement::ResolveLinks() {
    tFileElement::ResolveLinks();
    const int count = Elements ? Elements->Count() : 0;
    // An index of -1 means no link was read. One outside the element list is passed over and the
    // slot keeps its pointer.
    for (size_t s = 0; s < ThenElements.size(); ++s)
        if (ThenGotoIndex[s] >= 0 && ThenGotoIndex[s] < count) ThenElements[s] = &(*Elements)[ThenGotoIndex[s]];
    return true;
}

// ---- Project file --------------------------------------------------------------------------

// The N output is written as its own branch line, never as a goto line.
bool tVergleichElement::SaveToText(std::ostream& File, int Number) const {
    WriteLine(File, "");
    WriteLine(File, "element " + std::to_string(Number) + " of " + TypeKeyword(ClassType()));
    WriteLine(File, "  name='" + QuotedValue(Name) + "'");
    WriteLine(File, "  xpos=" + std::to_string(XPos));
    WriteLine(File, "  ypos=" + std::to_string(YPos));
    const int filled = FilledSlots();
    // The lines carry no slot number; their order alone tells ParseParam which slot each belongs
    // to.
    for (int s = 0; s < filled; ++s)
        WriteLine(File, FieldLine("expression", tLineForm::Quoted, Expressions[static_cast<size_t>(s)]));
    // Slot 0 is written without a number, the others with theirs: slot 3 becomes "if expression 3
    // then ...".
    if (ThenElements[0]) WriteLine(File, "  if expression then " + std::to_string(LinkNumber(ThenElements[0])));
    for (int s = 1; s < CompareSlotCount; ++s) {
        const tElement* target = ThenElements[static_cast<size_t>(s)];
        if (target)
            WriteLine(File, "  if expression " + std::to_string(s) + " then " + std::to_string(LinkNumber(target)));
    }
    if (NextElement) WriteLine(File, "  if not expression then " + std::to_string(LinkNumber(NextElement)));
    if (ErrorElement) WriteLine(File, "  errorgoto " + std::to_string(LinkNumber(ErrorElement)));
    if (StopOnDisconnect) WriteLine(File, "  stop_on_disconnect");
    WriteLine(File, "end");
    return true;
}

bool tVergleichElement::ParseParam(const tTokens& t) {
    if (tFileElement::ParseParam(t)) return true;
    if (t.empty()) return false;
    const auto lower = [&](size_t i) { return runtime::LowerAscii(t[i]); };
    int32_t k = 0;
    if (t.size() == 3 && lower(0) == "expression" && t[1] == "=") {
        // Room for twelve: a thirteenth is not taken, so the loader reports it. Nor is an
        // empty one: it would end the list and the expressions after it would not be saved.
        if (ExpressionCount < 0 || ExpressionCount >= CompareSlotCount || t[2].empty()) return false;
        // The count starts at 0, so the first expression read replaces the default "0" in slot 0.
        Expressions[static_cast<size_t>(ExpressionCount++)] = t[2];
        return true;
    }
    if (t.size() < 4 || lower(0) != "if") return false;
    if (t.size() == 4 && lower(1) == "expression" && lower(2) == "then") {
        if (!TryParseInt(t[3], k)) return false;
        // Element numbers in the file count from 1, indices from 0: "if expression then 7" stores
        // 6.
        ThenGotoIndex[0] = k - 1;
        return true;
    }
    if (t.size() != 5) return false;
    if (lower(1) == "not" && lower(2) == "expression" && lower(3) == "then") {
        if (!TryParseInt(t[4], k)) return false;
        // N has no slot of its own; its index goes to the base class's GotoIndex.
        GotoIndex = k - 1;
        return true;
    }
    if (lower(1) != "expression" || lower(3) != "then") return false;
    int32_t slot = 0;
    if (!TryParseInt(t[2], slot) || !TryParseInt(t[4], k)) return false;
    // Slots 0 to 11 are taken, 12 is refused before it can index past the array. Slot 0 written
    // with its number means the same as the short form.
    if (slot < 0 || slot >= CompareSlotCount) return false;
    ThenGotoIndex[static_cast<size_t>(slot)] = k - 1;
    return true;
}

// ---- Editing -------------------------------------------------------------------------------

bool tVergleichElement::Edit(int X, int Y) {
    TCompareDlg dlg;
    return EditWith<TCompareDlg>(
        X, Y, dlg,
        [this](TCompareDlg& d) {
            d.BezeichnerEdit = Name;
            d.StringGrid1 = Expressions;
            d.OnDiscCheckBox = StopOnDisconnect;
        },
        [this](const TCompareDlg& d) {
            StopOnDisconnect = d.OnDiscCheckBox;
            Name = Cut(d.BezeichnerEdit, MaxElementNameLength);
            // Pack the filled rows to the front; each takes its link along, an emptied row's
            // link is dropped.
            tVergleichData packed;
            // A new record starts with the default "0" in slot 0. Left there, it would come back
            // as an expression after the user had emptied every row.
            packed.Expressions[0].clear();
            int n = 0;
            for (size_t i = 0; i < d.StringGrid1.size(); ++i) {
                if (d.StringGrid1[i].empty()) continue;
                // Rows "a", "", "c" end up in slots 0 and 1, so the link of "c" moves from slot 2
                // to slot 1.
                const auto to = static_cast<size_t>(n++);
                packed.Expressions[to] = d.StringGrid1[i];
                packed.ThenElements[to] = ThenElements[i];
                packed.ThenGotoIndex[to] = ThenGotoIndex[i];
            }
            packed.ExpressionCount = n;
            // Stored only after the loop, which still reads the links at their old positions.
            static_cast<tVergleichData&>(*this) = packed;
            return true;
        });
}

}  // namespace tavrix::designer
