/*
 * Implements the three elements that make a group callable: the calling element, the group's entry
 * and its exit. A calling element bound to a group shares the group's name: painting and saving
 * take it from the group, and KeyDown carries a newly entered name back to it. The file stores
 * only GroupNumber; the Group pointer is bound elsewhere, so the code here tests it before use.
 * Entry and exit replace the name read from the file by a language message of their owner.
 */
#include "GroupElements.h"

#include "ElementDialogsFlow.h"
#include "ElementHost.h"
#include "ElementProject.h"
#include "ElementTypes.h"

namespace tavrix::designer {
namespace {

constexpr int EnterKey = 13;
constexpr int BeginNameMessage = 23;
constexpr int EndNameMessage = 22;

bool IsNameLine(const tTokens& t) { return t.size() == 3 && runtime::LowerAscii(t[0]) == "name" && t[1] == "="; }

std::string Message(const tElementHost* owner, int index) {
    return Cut(owner ? owner->anyLanguageDLG1.Text(index) : std::string(), MaxElementNameLength);
}

}  // namespace

// ---- Group element -------------------------------------------------------------------------

void tGruppeElement::Assign(const tElement* Source, bool WithProject) {
    tFileElement::Assign(Source, WithProject);
    // The cast below holds only for the same class; from another source just the base part is
    // taken.
    if (!SameClass(Source)) return;
    const auto& s = static_cast<const tGruppeElement&>(*Source);
    GroupNumber = s.GroupNumber;
    // The pointer is copied, not the group, so the copy calls and renames the same group.
    Group = s.Group;
}

// Only the goto output: the error output is not drawn, so it neither starts a connection nor
// loses a link the user cannot see.
int tGruppeElement::HitTestOutput(int X, int Y, bool Unlink) {
    ErrorOutputHit = false;
    return tElement::HitTestOutput(X, Y, Unlink);
}

bool tGruppeElement::Edit(int X, int Y) {
    if (!HitTest(X, Y)) return false;
    if (OnOpenGroup) OnOpenGroup(*this, GroupNumber, -1);
    return true;
}

bool tGruppeElement::KeyDown(int Key) {
    if (Key != EnterKey) return false;
    if (DialogProvider* dialogs = Dialogs()) {
        TGruppeDlg dlg;
        dlg.BezeichnerEdit = Name;
        // Taken before Name changes, so undo gets the old name; a name confirmed unchanged
        // compares equal and leaves no record.
        std::unique_ptr<tFileElement> snapshot = Snapshot();
        if (dialogs->Execute(dlg) == tDialogResult::OK) {
            Name = Cut(dlg.BezeichnerEdit, MaxElementNameLength);
            if (!IsEqual(snapshot.get())) RecordChange(std::move(snapshot));
        }
    }
    if (Group) Group->Name = Cut(Name, tGruppenObj::MaxNameLength);
    return true;
}

const std::string& tGruppeElement::ShownName() {
    if (Group) Name = Cut(Group->Name, MaxElementNameLength);
    return Name;
}

void tGruppeElement::PaintName(tPaintCanvas& Canvas, bool Printing) {
    ShownName();
    tFileElement::PaintName(Canvas, Printing);
}

const std::string& tGruppeElement::SavedName() const { return Group ? Group->Name : Name; }

void tGruppeElement::SaveOwnLines(std::ostream& out) const {
    WriteLine(out, "  number=" + std::to_string(GroupNumber));
}

bool tGruppeElement::ParseParam(const tTokens& t) {
    if (tFileElement::ParseParam(t)) return true;
    if (t.size() != 3 || runtime::LowerAscii(t[0]) != "number" || t[1] != "=") return false;
    // A value that is no integer refuses the line, as in number = x.
    return TryParseInt(t[2], GroupNumber);
}

// ---- Group begin ---------------------------------------------------------------------------

bool tGruppenAnfangElement::SaveToText(std::ostream& File, int Number) const {
    WriteLine(File, "");
    WriteLine(File, "element " + std::to_string(Number) + " of " + TypeKeyword(Type));
    WriteLine(File, "  name='" + QuotedValue(Name) + "'");
    WriteLine(File, "  xpos=" + std::to_string(XPos));
    WriteLine(File, "  ypos=" + std::to_string(YPos));
    if (NextElement) WriteLine(File, "  goto " + std::to_string(LinkNumber(NextElement)));
    if (ErrorElement) WriteLine(File, "  errorgoto " + std::to_string(LinkNumber(ErrorElement)));
    WriteLine(File, "end");
    return true;
}

bool tGruppenAnfangElement::ParseParam(const tTokens& t) {
    // The base sees the line first, so start keys such as intvar are taken although SaveToText
    // writes none of them back.
    const bool taken = tStartElement::ParseParam(t);
    if (!IsNameLine(t)) return taken;
    Name = Message(Owner, BeginNameMessage);
    return true;
}

// ---- Group end -----------------------------------------------------------------------------

bool tGruppenEndeElement::ParseParam(const tTokens& t) {
    const bool taken = tFileElement::ParseParam(t);
    if (!IsNameLine(t)) return taken;
    Name = Message(Owner, EndNameMessage);
    return true;
}

}  // namespace tavrix::designer
