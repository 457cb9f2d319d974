/*
 * Gives two flow elements their file format and their dialogs: one acts on other lines, timers and
 * events, the other is an entry point for events. Each describes its parameters in a static table
 * that the shared base class works from, and ParseParam adds the one word that has no row. Edit
 * moves the same members through a dialog object on the stack: one lambda fills it, the other
 * stores what it holds. The name and the stop-on-disconnect flag are inherited and stand in
 * neither table, yet both dialogs carry them. The external event element also searches its own
 * element list, so that its dialog can test an id.
 */
#include "txelemenEreignis.h"

#include "ElementDialogsFlow.h"
#include "ElementProject.h"

namespace tavrix::designer {

// The span only refers to the rows, so the array has to be static to outlive the call. A new
// parameter needs a member, a row here and a line in each of the two lambdas of Edit.
std::span<const tField<tEreignisElement>> tEreignisElement::Fields() {
    using E = tEreignisElement;
    using F = tLineForm;
    using W = tWriteRule;
    // This rule looks at the empty expression and not at TextDefault. So aktproid, whose default
    // is "0", still gets a line in a new element, while evtid starts as EmptyExpression and gets
    // none until it is filled.
    constexpr W Expr = W::UnlessEmptyExpression;
    constexpr W Text = W::UnlessEmptyText;
    // A value equal to TextDefault leaves no line, so it survives saving and loading only if a new
    // element starts with that same value. The defaults in the rows therefore have to match the
    // initialisers in the class: settimerline has "QX_Line" in both places, evtline has "0".
    constexpr W Def = W::UnlessDefault;
    // clang-format off
    static const tField<E> fields[] = {
        {.Key = "action", .Form = F::IntBlank, .Value = &E::Action},
        // Written whenever it is not the empty expression, so a new element writes its 0.
        {.Key = "aktproid", .Form = F::QuotedBlank, .Value = &E::AktProId, .Written = Expr, .TextDefault = "0", .SearchOrder = 0},
        {.Key = "aktprolinevar", .Form = F::QuotedBlank, .Value = &E::AktProLineVar, .Written = Text, .SearchOrder = 1},
        {.Key = "aktprostr", .Form = F::QuotedBlank, .Value = &E::AktProStr, .Written = Expr, .TextDefault = EmptyExpression, .SearchOrder = 2},
        {.Key = "aktproint", .Form = F::QuotedBlank, .Value = &E::AktProInt, .Written = Def, .TextDefault = "0", .SearchOrder = 3},
        {.Key = "evtline", .Form = F::QuotedBlank, .Value = &E::EvtLine, .Written = Def, .TextDefault = "0", .SearchOrder = 4},
        {.Key = "evtid", .Form = F::QuotedBlank, .Value = &E::EvtId, .Written = Expr, .TextDefault = EmptyExpression, .SearchOrder = 5},
        {.Key = "evtstr", .Form = F::QuotedBlank, .Value = &E::EvtStr, .Written = Expr, .TextDefault = EmptyExpression, .SearchOrder = 6},
        {.Key = "evtint", .Form = F::QuotedBlank, .Value = &E::EvtInt, .Written = Def, .TextDefault = "0", .SearchOrder = 7},
        {.Key = "discline", .Form = F::QuotedBlank, .Value = &E::DiscLine, .Written = Def, .TextDefault = "0", .SearchOrder = 8},
        {.Key = "getvarline", .Form = F::QuotedBlank, .Value = &E::GetVarLine, .Written = Def, .TextDefault = "0", .SearchOrder = 9},
        {.Key = "getvarevar", .Form = F::QuotedBlank, .Value = &E::GetVarEVar, .Written = Text, .SearchOrder = 10},
        // Written without the blank; read with or without it (the same two tokens).
        {.Key = "getvarlvar", .Form = F::QuotedGlued, .Value = &E::GetVarLVar, .Written = Text, .SearchOrder = 11},
        {.Key = "setvarline", .Form = F::QuotedBlank, .Value = &E::SetVarLine, .Written = Def, .TextDefault = "0", .SearchOrder = 12},
        {.Key = "setvarevar", .Form = F::QuotedBlank, .Value = &E::SetVarEVar, .Written = Text, .SearchOrder = 13},
        {.Key = "setvarlexpr", .Form = F::QuotedBlank, .Value = &E::SetVarLExpr, .Written = Text, .SearchOrder = 14},
        {.Key = "settimerline", .Form = F::QuotedBlank, .Value = &E::SetTimerLine, .Written = Def, .TextDefault = "QX_Line", .SearchOrder = 15},
        {.Key = "settimerevt", .Form = F::QuotedBlank, .Value = &E::SetTimerEvt, .Written = Expr, .TextDefault = EmptyExpression, .SearchOrder = 16},
        {.Key = "settimertime", .Form = F::QuotedBlank, .Value = &E::SetTimerTime, .Written = Def, .TextDefault = "0", .SearchOrder = 17},
        {.Key = "settimername", .Form = F::QuotedBlank, .Value = &E::SetTimerName, .Written = Expr, .TextDefault = EmptyExpression, .SearchOrder = 18},
        {.Key = "settimerstring", .Form = F::QuotedBlank, .Value = &E::SetTimerString, .Written = Expr, .TextDefault = EmptyExpression, .SearchOrder = 19},
        {.Key = "settimerint", .Form = F::QuotedBlank, .Value = &E::SetTimerInt, .Written = Def, .TextDefault = "0", .SearchOrder = 20},
        {.Key = "resettimerline", .Form = F::QuotedBlank, .Value = &E::ResetTimerLine, .Written = Def, .TextDefault = "QX_Line", .SearchOrder = 21},
        {.Key = "resettimername", .Form = F::QuotedBlank, .Value = &E::ResetTimerName, .Written = Expr, .TextDefault = EmptyExpression, .SearchOrder = 22},
        {.Key = "killalltimersline", .Form = F::QuotedBlank, .Value = &E::KillAllTimersLine, .Written = Def, .TextDefault = "QX_Line", .SearchOrder = 23},
        {.Key = "cyclic", .Form = F::Flag, .Value = &E::Cyclic},
        {.Key = "eventexecute", .Form = F::Flag, .Value = &E::EventExecute},
        {.Key = "immediate", .Form = F::Flag, .Value = &E::Immediate},
    };
    // clang-format on
    return fields;
}

// Lines act in the order they are read: a "single" that comes after "cyclic" makes the timer
// one-shot again.
bool tEreignisElement::ParseParam(const tTokens& t) {
    // The size is tested first, so t[0] is not touched when the list is empty. Letter case does
    // not matter, and "single" followed by further tokens goes on to the base class.
    if (t.size() == 1 && runtime::LowerAscii(t[0]) == "single") {
        Cyclic = false;
        return true;
    }
    return tFieldElement::ParseParam(t);
}

// Parameters of every action are loaded and stored, not just those of the chosen one. Switching
// from one action to another and back therefore loses nothing that was entered before.
bool tEreignisElement::Edit(int X, int Y) {
    TEreignisDlg dlg;
    return EditWith<TEreignisDlg>(
        X, Y, dlg,
        [this](TEreignisDlg& d) {
            d.BezeichnerEdit = Name;
            d.AktionComboBox = Action;
            // The page index is the action number itself, so the pages must stand in the same
            // order as the entries of the combo box: Action 3 selects entry 3 and page 3. Only the
            // combo box is read back.
            d.Notebook1PageIndex = Action;
            d.aktproidedit = AktProId;
            d.aktprolinevaredit = AktProLineVar;
            d.aktprostredit = AktProStr;
            d.aktprointedit = AktProInt;
            d.evtlineedit = EvtLine;
            d.evtidedit = EvtId;
            d.evtstredit = EvtStr;
            d.evtintedit = EvtInt;
            d.disclineedit = DiscLine;
            d.getvarlineedit = GetVarLine;
            d.getvarevaredit = GetVarEVar;
            d.getvarlvaredit = GetVarLVar;
            d.setvarlineedit = SetVarLine;
            d.setvarevaredit = SetVarEVar;
            d.setvarlexpredit = SetVarLExpr;
            d.settimerlineedit = SetTimerLine;
            d.settimerevtedit = SetTimerEvt;
            d.settimertimeedit = SetTimerTime;
            d.settimernameedit = SetTimerName;
            d.settimerstringedit = SetTimerString;
            d.settimerintedit = SetTimerInt;
            d.resettimerlineedit = ResetTimerLine;
            d.resettimernameedit = ResetTimerName;
            d.killalltimerslineedit = KillAllTimersLine;
            // Both buttons come from the one flag, so exactly one of them is set when the dialog
            // opens.
            d.SingleRadioButton = Single();
            d.CyclicRadioButton = !Single();
            d.EventExecuteCheckBox = EventExecute;
            d.ImmediateCheckBox = Immediate;
            d.OnDiscCheckBox = StopOnDisconnect;
        },
        [this](const TEreignisDlg& d) {
            StopOnDisconnect = d.OnDiscCheckBox;
            // CyclicRadioButton is not read, since the single button decides alone: set gives
            // Cyclic false, clear gives Cyclic true.
            Cyclic = !d.SingleRadioButton;
            EventExecute = d.EventExecuteCheckBox;
            // Only the name is shortened on its way back; the parameter texts are stored as the
            // dialog holds them.
            Name = Cut(d.BezeichnerEdit, MaxElementNameLength);
            Action = d.AktionComboBox;
            AktProId = d.aktproidedit;
            AktProLineVar = d.aktprolinevaredit;
            AktProStr = d.aktprostredit;
            AktProInt = d.aktprointedit;
            EvtLine = d.evtlineedit;
            EvtId = d.evtidedit;
            EvtStr = d.evtstredit;
            EvtInt = d.evtintedit;
            DiscLine = d.disclineedit;
            GetVarLine = d.getvarlineedit;
            GetVarEVar = d.getvarevaredit;
            GetVarLVar = d.getvarlvaredit;
            SetVarLine = d.setvarlineedit;
            SetVarEVar = d.setvarevaredit;
            SetVarLExpr = d.setvarlexpredit;
            SetTimerLine = d.settimerlineedit;
            SetTimerEvt = d.settimerevtedit;
            SetTimerTime = d.settimertimeedit;
            SetTimerName = d.settimernameedit;
            SetTimerString = d.settimerstringedit;
            SetTimerInt = d.settimerintedit;
            ResetTimerLine = d.resettimerlineedit;
            ResetTimerName = d.resettimernameedit;
            KillAllTimersLine = d.killalltimerslineedit;
            Immediate = d.ImmediateCheckBox;
            return true;
        });
}

// ---- External event ---------------------------------------------------------------------------

std::span<const tField<tExtEventElement>> tExtEventElement::Fields() {
    using E = tExtEventElement;
    using F = tLineForm;
    // With this rule a new element, whose three texts are empty, writes no line for id, intvar or
    // strvar.
    constexpr tWriteRule Text = tWriteRule::UnlessEmptyText;
    constexpr tKeyCase Exact = tKeyCase::Exact;
    // The keys are case-sensitive. A value that is one plain token is written bare, as older
    // files have it; anything else (a blank, an apostrophe, a backslash, "=") is quoted and
    // escaped, so that it reads back as the same single token.
    // clang-format off
    static const tField<E> fields[] = {
        {.Key = "id", .Form = F::RawBlank, .Value = &E::Id, .Written = Text, .KeyCase = Exact, .SearchOrder = 0},
        {.Key = "intvar", .Form = F::RawBlank, .Value = &E::IntVar, .Written = Text, .KeyCase = Exact, .SearchOrder = 1},
        {.Key = "strvar", .Form = F::RawBlank, .Value = &E::StrVar, .Written = Text, .KeyCase = Exact, .SearchOrder = 2},
        {.Key = "disableevents", .Form = F::Flag, .Value = &E::DisableEvents, .KeyCase = Exact},
    };
    // clang-format on
    return fields;
}

// A plain walk through the list this element stands in, so the same id in another list is not
// noticed. The comparison is exact: "Call" and "call" count as two different ids.
bool tExtEventElement::IdTaken(const std::string& id) const {
    // An element that is in no list has no neighbours to clash with, so each id is free.
    if (!Elements) return false;
    for (const tFileElement& e : *Elements) {
        // Compared by address, not by content. Without this step an element whose id was left
        // unchanged would find itself and report its own id as taken.
        if (&e == this) continue;
        // The list mixes element types; the cast yields null for the others, and the test below
        // passes over them.
        const auto* other = dynamic_cast<const tExtEventElement*>(&e);
        if (other && other->Id == id) return true;
    }
    return false;
}

bool tExtEventElement::Edit(int X, int Y) {
    TExtEventDlg dlg;
    return EditWith<TExtEventDlg>(
        X, Y, dlg,
        [this](TExtEventDlg& d) {
            d.BezeichnerEdit = Name;
            d.IDEdit = Id;
            d.IntegerEdit = IntVar;
            d.StringEdit = StrVar;
            d.DisableEventsCheckBox = DisableEvents;
            d.OnDiscCheckBox = StopOnDisconnect;
            d.EditedElement = this;
            // The hook tests the text it is given, not the stored Id, so an id can be checked
            // before it is taken over. It captures this element, which is fine because the dialog
            // object ends with this call.
            d.IdTaken = [this](const std::string& id) { return IdTaken(id); };
            // True only when the element's list is known and is not the project's main list. With
            // no project or no list it is false, and the tests for null must stay in front because
            // the last term dereferences Project.
            d.InGroup = Project && Elements && Elements != &Project->Elements();
        },
        [this](const TExtEventDlg& d) {
            StopOnDisconnect = d.OnDiscCheckBox;
            Name = Cut(d.BezeichnerEdit, MaxElementNameLength);
            DisableEvents = d.DisableEventsCheckBox;
            Id = d.IDEdit;
            IntVar = d.IntegerEdit;
            StrVar = d.StringEdit;
            return true;
        });
}

}  // namespace tavrix::designer
