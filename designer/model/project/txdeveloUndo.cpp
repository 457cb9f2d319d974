/*
 * Connects a diagram's editing hooks to the shared clipboard and takes back its newest undo event.
 * Wire installs the handlers: CanEditElements vets cut, copy and paste, and DeleteGroupElement
 * records cut group elements, moving a group out of the project when its last caller goes.
 * UndoMenuClick reverses the items of the last event, frees it and refreshes the menu entry. While
 * an event holds a group element, its number is kept as -number - 1, so the loops that count or
 * shift callers pass over it until RestoreGroupNumbers turns it back.
 */
#include "txdeveloUndo.h"

#include <algorithm>
#include <set>
#include <utility>

#include "GroupElements.h"
#include "txelemenStart.h"

namespace tavrix::designer {
namespace {

// Text numbers for the language table; the warning and attention texts go to Ask as its second
// argument.
constexpr int UndoMsgCannotCutOrCopy = 44;
constexpr int UndoMsgLastGroupElement = 45;
constexpr int UndoMsgNoGroupInGroup = 46;
constexpr int UndoMsgNoGroupInOtherProject = 54;
constexpr int UndoMsgWarning = 73;
constexpr int UndoMsgAttention = 74;
constexpr int UndoMsgUndo = 82;
constexpr int UndoMsgUndoImpossible = 83;

constexpr int UndoStartType = 4;
constexpr int UndoHangUpEntryType = 24;

// One selected element of these types is enough for CanEditElements to refuse the cut or copy of
// the whole selection.
bool IsFixedElement(const tFileElement& e) {
    const int t = e.ElementType;
    return t == UndoStartType || t == UndoHangUpEntryType || t == tGruppenAnfangElement::Type || t == tGruppenEndeElement::Type;
}

tGruppeElement* AsGroupElement(tElement* e) { return dynamic_cast<tGruppeElement*>(e); }

// Group elements of list that call group number and are not selected.
int UnselectedCallers(const tElementList& list, int number) {
    int n = 0;
    for (const tFileElement& e : list)
        if (const auto* g = dynamic_cast<const tGruppeElement*>(&e); g && !e.Selected && g->GroupNumber == number) ++n;
    return n;
}

// The group element's group went with an earlier element of the same cut.
bool GroupRemovedBy(const tUndoEvent& event, const tGruppeElement& g) {
    // Null has to be ruled out first: items that carry no group also hold null and would compare
    // equal.
    if (!g.Group) return false;
    for (const tUndoItem& item : event.Items)
        if (item.Group.get() == g.Group) return true;
    return false;
}

// The group elements undo brought back get their numbers again. One whose group is in the
// project's list takes that group's position: a number complemented after another group of
// the same cut had gone would otherwise come back one too low.
void RestoreGroupNumbers(TVoiceDiagramm& diagram) {
    tProjectModel& project = diagram.Window.Project();
    for (tFileElement& e : diagram.Elements()) {
        tGruppeElement* g = AsGroupElement(&e);
        if (!g || g->GroupNumber >= 0) continue;
        // The complement is its own inverse: 3 was stored as -4, and -(-4) - 1 gives 3 again.
        g->GroupNumber = -g->GroupNumber - 1;
        // With groups 1 and 2 cut together, the second number had already dropped to 1 and was
        // stored as -2, so the line above yields 1. The search by pointer replaces it with the
        // group's present index; if the group is not in the list, the complemented number stays.
        for (int i = 0; i < project.Groups.Count(); ++i)
            if (&project.Groups[i] == g->Group) g->GroupNumber = i;
    }
}

}  // namespace

tUndoMenuState UndoMenuState(const tUndoList* List, const runtime::TAnyLanguage& Messages) {
    tUndoMenuState state;
    state.Caption = Messages.Text(UndoMsgUndo);
    if (!List || List->Empty()) {
        state.Caption += Messages.Text(UndoMsgUndoImpossible);
        return state;
    }
    const tUndoEvent& newest = (*List)[List->Count() - 1];
    // The text number is an offset by Kind, so the caption texts must stand in the table in the
    // order of the Kind values.
    state.Caption += Messages.Text(UndoCaptionMessage + newest.Kind) + " (" + newest.ElementName + ")";
    state.Enabled = true;
    return state;
}

// The handlers capture this and the diagram keeps a pointer to Clipboard, so both must outlive the
// diagram or be replaced in it first.
void tUndoCommands::Wire(TVoiceDiagramm& Diagram) {
    Diagram.Clipboard = &Clipboard;
    Diagram.OnCanEdit = [this](TVoiceDiagramm& d, int operation, tElementList&) {
        return CanEditElements(&d, operation);
    };
    Diagram.OnDeleteElement = [this](TVoiceDiagramm& d, tElementList& elements, tElementMapping& mapping,
                                     tElementList* clipboard, tUndoEvent* event, tFileElement* element) {
        return DeleteGroupElement(d, elements, mapping, clipboard, event, element);
    };
    Diagram.OnChange = [this](TVoiceDiagramm& d) { DiagramChange(&d); };
    Diagram.OnCopy = [this](TVoiceDiagramm& d) { RememberCopySource(d); };
    if (!Diagram.OnCreateElement) {
        Diagram.OnCreateElement = [this](TVoiceDiagramm& d, int type, bool fromPalette, tElementList* list) {
            return Main.CreateElement(type, fromPalette, list, &d.Window.Project());
        };
    }
}

void tUndoCommands::Warn(int Text) {
    // Without a prompt provider the warning is dropped, but the calling check still refuses the
    // operation.
    if (Main.Prompts)
        Main.Prompts->Ask(Main.anyLanguageDLG1.Text(Text), Main.anyLanguageDLG1.Text(UndoMsgWarning), tPromptIcon::Warning,
                          tPromptButtons::OK);
}

bool tUndoCommands::CanEditElements(TVoiceDiagramm* Diagram, int Operation) {
    if (!Diagram) return true;
    const tElementList& list = Diagram->Elements();
    if (Operation == 0 || Operation == 1) {
        for (const tFileElement& e : list) {
            if (e.Selected && IsFixedElement(e)) {
                Warn(UndoMsgCannotCutOrCopy);
                return false;
            }
        }
    }
    // Nothing is modified while asking, so a No after an earlier Yes leaves the diagram and its
    // groups as they were.
    if (Operation == 0) {
        std::set<int> asked;  // two selected callers of one group: one question
        for (const tFileElement& e : list) {
            const auto* g = dynamic_cast<const tGruppeElement*>(&e);
            // A group that keeps an unselected caller survives the cut and needs no question.
            if (!g || !e.Selected || UnselectedCallers(list, g->GroupNumber) != 0) continue;
            if (!asked.insert(g->GroupNumber).second) continue;
            // Without a prompt provider the answer counts as No, so a cut that would remove a
            // group is refused.
            const tPromptAnswer answer =
                Main.Prompts ? Main.Prompts->Ask(Main.anyLanguageDLG1.Text(UndoMsgLastGroupElement),
                                                 Main.anyLanguageDLG1.Text(UndoMsgAttention), tPromptIcon::Question,
                                                 tPromptButtons::YesNo)
                             : tPromptAnswer::No;
            if (answer != tPromptAnswer::Yes) return false;
        }
    }
    if (Operation == 2) {
        bool groupOnClipboard = false;
        for (const tFileElement& e : Clipboard)
            if (dynamic_cast<const tGruppeElement*>(&e)) groupOnClipboard = true;
        if (groupOnClipboard && Diagram->Window.ParentWindow) {
            Warn(UndoMsgNoGroupInGroup);
            return false;
        }
        // GroupNumber is an index into one project's Groups and would point at a different group,
        // or none, in another project.
        if (groupOnClipboard && Diagram->Window.ProjectFile != Clipboard.ClipboardSource) {
            Warn(UndoMsgNoGroupInOtherProject);
            return false;
        }
        // Converts the scroll position from pixels to unzoomed diagram units: 300 pixels at zoom
        // 150 give 300 * 100 / 150 = 200. A zoom of zero or less counts as 100, which also avoids
        // dividing by zero.
        const tPoint scroll = ScrollPosition ? ScrollPosition(*Diagram) : tPoint{};
        const int zoom = Diagram->Zoom() > 0 ? Diagram->Zoom() : 100;
        Diagram->PasteOrigin = {scroll.X * 100 / zoom, scroll.Y * 100 / zoom};
    }
    return true;
}

bool tUndoCommands::DeleteGroupElement(TVoiceDiagramm& Diagram, tElementList& Elements, tElementMapping& Mapping,
                                       tElementList* ClipboardList, tUndoEvent* UndoEvent, tFileElement* Element) {
    tGruppeElement* g = AsGroupElement(Element);
    if (!g || !UndoEvent) return false;
    const int number = g->GroupNumber;
    // Counted before the number is complemented and before groups shift; zero means that the group
    // has to leave the project with this element.
    const int callers = UnselectedCallers(Elements, number);
    // Compared by pointer because the number is stale once the group has gone: the next group has
    // moved down into that index and would be removed in its place.
    const bool alreadyGone = GroupRemovedBy(*UndoEvent, *g);
    g->GroupNumber = -number - 1;  // held by the undo event now
    if (UndoEvent->ElementName.empty()) UndoEvent->ElementName = g->Name;
    AddUndoItem(*UndoEvent, uiDeleted, g);
    if (alreadyGone) return true;

    if (callers != 0) {
        // The copy is made from an element whose number is already complemented, so the real
        // number is written back into it. It reaches the clipboard here because the group stays in
        // the project for a paste to call.
        std::unique_ptr<tFileElement> copy = DetachedCopy(Diagram, *g, true);
        static_cast<tGruppeElement&>(*copy).GroupNumber = number;
        if (ClipboardList) {
            Mapping.push_back({g, copy.get()});
            ClipboardList->Add(std::move(copy));
        }
        return true;
    }

    tProjectModel& project = Diagram.Window.Project();
    // The element is already recorded, so a number outside the list just leaves Groups untouched.
    if (number < 0 || number >= project.Groups.Count()) return true;
    tGruppenObj& group = project.Groups[number];
    if (group.Window) {
        if (CloseGroupWindow) CloseGroupWindow(group);
        // The group keeps its history even when no window answered.
        if (group.Window) DetachGroupWindow(*group.Window);
    }
    tUndoItem& item = AddUndoItem(*UndoEvent, uiGroupRemoved, nullptr);
    item.GroupIndex = number;
    // The event now owns the group, and the later numbers close the gap: after taking group 2 of
    // 5, callers of 3 and 4 call 2 and 3. Negative, held numbers are not greater than number and
    // stay.
    item.Group = project.Groups.Take(number);
    for (tFileElement& e : project.Elements())
        if (tGruppeElement* other = AsGroupElement(&e); other && other->GroupNumber > number) --other->GroupNumber;
    return true;
}

void tUndoCommands::DiagramChange(TVoiceDiagramm* Diagram) {
    if (UpdateUndoMenu) UpdateUndoMenu(UndoMenuState(Diagram ? &Diagram->UndoList() : nullptr, Main.anyLanguageDLG1));
    if (SelectionChange) SelectionChange(Diagram);
}

void tUndoCommands::DiagramChange(tProjectModel& Window) {
    if (UpdateUndoMenu) UpdateUndoMenu(UndoMenuState(&Window.UndoList, Main.anyLanguageDLG1));
    if (SelectionChange) SelectionChange(nullptr);
}

void tUndoCommands::RememberCopySource(TVoiceDiagramm& Diagram) { Clipboard.Detach(Diagram.Window); }

void tUndoCommands::FullCopy(tFileElement& Element, const tFileElement& Snapshot) {
    // Assign runs first so that the group below is named after the snapshot's name, shortened to
    // the length a group name may have.
    Element.Assign(&Snapshot, true);
    if (tGruppeElement* g = AsGroupElement(&Element); g && g->Group)
        g->Group->Name = Cut(g->Name, tGruppenObj::MaxNameLength);
}

void tUndoCommands::Undo(TVoiceDiagramm& Diagram, tUndoItem& Item, bool& Renumber) {
    tElementList& list = Diagram.Elements();
    switch (Item.Kind) {
        case uiInserted: {
            // An element that has left the list makes this item a no-op.
            const int at = IndexOfElement(&list, Item.Element);
            if (at < 0) break;
            Item.Element = nullptr;
            Item.Snapshot = list.Take(at);  // freed with the event
            // The element is still alive in Snapshot here, so the diagram can drop its references
            // before the event frees it.
            Diagram.ForgetElement(Item.Snapshot.get());
            break;
        }
        case uiChanged: {
            tFileElement* e = Item.Element;
            const auto* snapshot = dynamic_cast<const tFileElement*>(Item.Snapshot.get());
            // The list is searched by pointer before e is dereferenced, as the element may no
            // longer exist.
            if (IndexOfElement(&list, e) < 0 || !snapshot) break;
            Item.Element = nullptr;
            FullCopy(*e, *snapshot);
            break;
        }
        case uiMoved: {
            tFileElement* e = Item.Element;
            if (IndexOfElement(&list, e) < 0 || !Item.Snapshot) break;
            Item.Element = nullptr;
            e->XPos = Item.Snapshot->XPos;
            e->YPos = Item.Snapshot->YPos;
            break;
        }
        case uiDeleted: {
            if (!Item.Snapshot) break;
            // Ownership passes from the item to the diagram's list. A group element arrives with
            // its negative number, hence the request to renumber.
            auto* e = static_cast<tFileElement*>(Item.Snapshot.release());
            list.Add(std::unique_ptr<tFileElement>(e));
            if (AsGroupElement(e)) Renumber = true;
            break;
        }
        case uiGroupRemoved: {
            if (!Item.Group) break;
            tProjectModel& project = Diagram.Window.Project();
            // Clamping keeps the insertion valid if the list is now shorter: index 5 with 3 groups
            // becomes 3, the end.
            const int at = std::clamp(Item.GroupIndex, 0, project.Groups.Count());
            // Makes room before the insertion: for at = 2, callers of 2 and 3 move to 3 and 4.
            // Since at is not negative, restored elements with complemented numbers are left for
            // RestoreGroupNumbers.
            for (tFileElement& e : project.Elements())
                if (tGruppeElement* g = AsGroupElement(&e); g && g->GroupNumber >= at) ++g->GroupNumber;
            project.Groups.InsertAt(at, std::move(Item.Group));
            Renumber = true;
            break;
        }
        default: break;
    }
}

void tUndoCommands::UndoMenuClick(TVoiceDiagramm* Diagram) {
    if (!Diagram) return;
    tUndoList& undo = Diagram->UndoList();
    if (undo.Empty()) return;
    tUndoEvent& newest = undo[undo.Count() - 1];
    bool renumber = false;
    for (tUndoItem& item : newest.Items) Undo(*Diagram, item, renumber);
    // Must wait until the loop has finished, because a group inserted by a later item shifts the
    // positions looked up here.
    if (renumber) RestoreGroupNumbers(*Diagram);
    if (Diagram->OnInvalidate) Diagram->OnInvalidate();
    // Ends the life of newest and what its items still own; the menu is refreshed afterwards so
    // that it shows the event before it.
    undo.AtFree(undo.Count() - 1);
    DiagramChange(Diagram);
}

}  // namespace tavrix::designer
