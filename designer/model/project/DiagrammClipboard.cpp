/*
 * Implements the shared clipboard, the canvas's cut, copy and paste, and its key handling. Cut and
 * copy put copies of the selected elements on the clipboard and use a mapping from original to
 * copy to make links run only among the copies; paste uses the same kind of mapping to carry those
 * links over to the new elements. Cut and paste each gather their changes in one undo event,
 * pushed once the list has been changed. Group elements are rebound separately, because a copy may
 * be pasted into a project with other groups.
 */
#include "DiagrammClipboard.h"

#include <algorithm>
#include <climits>
#include <optional>
#include <utility>

#include "DiagrammCanvas.h"
#include "DiagrammUndo.h"
#include "GroupElements.h"
#include "txdevelo.h"

namespace tavrix::designer {
namespace {

bool AnySelected(const tElementList& list) {
    for (const tFileElement& e : list)
        if (e.Selected) return true;
    return false;
}

// A tClipboard has to go through Clear: FreeAll alone would leave groups_ with keys that point to
// freed copies.
void EmptyClipboard(tElementList& clipboard) {
    if (auto* shared = dynamic_cast<tClipboard*>(&clipboard)) {
        shared->Clear();
    } else {
        clipboard.FreeAll();
    }
}

// Compares addresses only and never reads through group, so a null pointer or a group of another
// project gives -1.
int IndexOfGroup(tProjectModel& project, const tGruppenObj* group) {
    for (int i = 0; i < project.Groups.Count(); ++i)
        if (&project.Groups[i] == group) return i;
    return -1;
}

// Finds the group by its Id, which still works when the pointer to the group object is gone.
int IndexOfGroupId(tProjectModel& project, std::uint64_t id) {
    for (int i = 0; i < project.Groups.Count(); ++i)
        if (project.Groups[i].Id == id) return i;
    return -1;
}

// Binds pasted to the group at index, or by its number, or to none.
void Bind(tGruppeElement& pasted, tProjectModel& project, int index) {
    // A found index wins and overwrites the number. Otherwise the stored number counts only if it
    // is in range: with number 3 and two groups, Group becomes null and the number stays 3.
    if (index >= 0) {
        pasted.GroupNumber = index;
    } else if (pasted.GroupNumber >= 0 && pasted.GroupNumber < project.Groups.Count()) {
        index = pasted.GroupNumber;
    }
    pasted.Group = index >= 0 ? &project.Groups[index] : nullptr;
}

}  // namespace

// ---- The shared clipboard ------------------------------------------------------------------

tClipboard::~tClipboard() = default;

void tClipboard::Clear() {
    FreeAll();
    groups_.clear();
}

// Needs the source's groups to be alive, since it reads each group's Id through the pointer before
// clearing it. It also expects the copies to be on the list already.
void tClipboard::Detach(const tProjectModel& source) {
    ClipboardSource = source.ParentWindow ? std::string() : source.ProjectFile;
    Source.ProjectFile = ClipboardSource;
    Source.WaveFolders = source.WaveFolders;
    Source.DatabaseFolders = source.DatabaseFolders;
    Source.FaxFolders = source.FaxFolders;
    Source.MiscFolders = source.MiscFolders;
    Source.Paths = source.Paths;
    for (tFileElement& copy : *this) {
        // Project, zoom and print scale now point into the clipboard's own Source, so they last as
        // long as the clipboard and not just as long as the source window.
        copy.Project = &Source;
        copy.Elements = nullptr;
        copy.ZoomRef = &Source.Zoom;
        copy.PrintScaleRef = &Source.PrintScale;
        if (auto* g = dynamic_cast<tGruppeElement*>(&copy); g && g->Group) {
            groups_[&copy] = g->Group->Id;
            g->Group = nullptr;
        }
    }
}

void tClipboard::BindGroup(const tFileElement& copy, tFileElement& pasted, tProjectModel& project) const {
    auto* g = dynamic_cast<tGruppeElement*>(&pasted);
    if (!g) return;
    const auto it = groups_.find(&copy);
    // A copy with no remembered group, or one whose group is not in this project, gives -1, and
    // Bind falls back to the group number.
    Bind(*g, project, it != groups_.end() ? IndexOfGroupId(project, it->second) : -1);
}

void BindPastedGroup(const tElementList& clipboard, const tFileElement& copy, tFileElement& pasted,
                     tProjectModel& project) {
    if (const auto* shared = dynamic_cast<const tClipboard*>(&clipboard)) {
        shared->BindGroup(copy, pasted, project);
        return;
    }
    // A plain list: its copies still point to their group objects.
    if (auto* g = dynamic_cast<tGruppeElement*>(&pasted)) Bind(*g, project, IndexOfGroup(project, g->Group));
}

// ---- Cut, copy, paste ----------------------------------------------------------------------

void TVoiceDiagramm::CutSelection() {
    tElementList& list = Elements();
    if (OnCanEdit && !OnCanEdit(*this, 0, list)) return;
    if (!AnySelected(list)) return;
    if (Clipboard) EmptyClipboard(*Clipboard);
    tElementMapping mapping;
    std::unique_ptr<tUndoEvent> event = NewUndoEvent(ueDeleted, "");

    // The index advances only past unselected elements: taking one out moves the next into the
    // same position.
    for (int i = 0; i < list.Count();) {
        tFileElement& e = list[i];
        if (!e.Selected) {
            ++i;
            continue;
        }
        // A handler that returns true has done the recording and copying itself; the removal from
        // the list below still happens here.
        const bool handled =
            OnDeleteElement && OnDeleteElement(*this, list, mapping, Clipboard, event.get(), &e);
        if (!handled) {
            // The event bears the name of the first element deleted; with several items "..." is
            // added, so cutting A and B gives "A...".
            if (event->ElementName.empty()) event->ElementName = e.Name;
            AddUndoItem(*event, uiDeleted, &e);
            if (Clipboard) {
                std::unique_ptr<tFileElement> copy = TakeSnapshot(e);
                mapping.push_back({&e, copy.get()});
                Clipboard->Add(std::move(copy));
            }
        }
        // The item of the deleted element keeps it alive; the handler may have moved it.
        std::unique_ptr<tFileElement> removed = list.Take(IndexOfElement(&list, &e));
        tUndoItem* owner = nullptr;
        // Looks for this element's item that does not own anything yet, whether it was added above
        // or by the handler; failing that, a new item is added to take ownership.
        for (tUndoItem& item : event->Items)
            if (item.Kind == uiDeleted && item.Element == &e && !item.Snapshot) owner = &item;
        if (!owner) owner = &AddUndoItem(*event, uiDeleted, &e);
        owner->Snapshot = std::move(removed);
    }
    if (event->Items.Count() > 1) {
        event->Kind = ueDeletedSeveral;
        event->ElementName += "...";
    }

    // The elements that stay lose their links to the deleted ones, each change recorded once.
    const int deleted = event->Items.Count();
    for (int r = 0; r < list.Count(); ++r) {
        for (int k = 0; k < deleted; ++k) {
            tFileElement& remaining = list[r];
            const tFileElement* gone = event->Items[k].Element;
            // With false the call only asks whether there is a link, so the snapshot below can
            // still be taken with the link in place; the call with true then removes it.
            if (!gone || !remaining.RemoveLinkTo(gone, false)) continue;
            // An element linked to two deleted ones keeps its first snapshot; a second would
            // already lack the first link.
            if (!FindChangedItem(*event, &remaining))
                AddUndoItem(*event, uiChanged, &remaining, TakeSnapshot(remaining));
            remaining.RemoveLinkTo(gone, true);
        }
    }
    for (int k = 0; k < deleted; ++k) ForgetElement(event->Items[k].Element);
    PushUndoEvent(std::move(event));
    // The event has been moved into the undo list, so its items are read from there from now on.
    const tUndoEvent& pushed = *LastUndoEvent();

    if (Clipboard) {
        for (tFileElement& copy : *Clipboard) {
            // Remapping must come first. If A links to B and B to C, and only A and B are cut, A's
            // copy is turned to B's copy, and then the link of B's copy to the remaining C is
            // removed.
            copy.RemapLinks(mapping);
            for (const tFileElement& r : list) copy.RemoveLinkTo(&r, true);
            // A deleted element without a copy (the last caller of a group that went with
            // it) is no target either: the copies link only among themselves.
            for (int k = 0; k < deleted; ++k) copy.RemoveLinkTo(pushed.Items[k].Element, true);
        }
    }
    if (OnCopy) OnCopy(*this);
    Invalidate();
}

void TVoiceDiagramm::CopySelection() {
    tElementList& list = Elements();
    if (OnCanEdit && !OnCanEdit(*this, 1, list)) return;
    if (!AnySelected(list) || !Clipboard) return;
    EmptyClipboard(*Clipboard);
    tElementMapping mapping;
    for (int i = 0; i < list.Count(); ++i) {
        tFileElement& e = list[i];
        if (!e.Selected) continue;
        std::unique_ptr<tFileElement> copy = DetachedCopy(*this, e, false);
        mapping.push_back({&e, copy.get()});
        Clipboard->Add(std::move(copy));
    }
    for (tFileElement& copy : *Clipboard) {
        copy.RemapLinks(mapping);
        // After remapping, a link that still points into the diagram leads to an element that was
        // not copied, so it is dropped.
        for (const tFileElement& r : list) copy.RemoveLinkTo(&r, true);
    }
    if (OnCopy) OnCopy(*this);
    Invalidate();
}

void TVoiceDiagramm::Paste(bool AtPopupPoint) {
    tElementList& list = Elements();
    if (OnCanEdit && !OnCanEdit(*this, 2, list)) return;
    tElementMapping mapping;
    bool deselected = false;
    for (tFileElement& e : list) {
        deselected = deselected || e.Selected;
        e.Selected = false;
        // Elements already present map to themselves, so the remapping of the whole list below
        // leaves their links as they are.
        mapping.push_back({&e, &e});
    }
    if (!Clipboard || Clipboard->Empty() || !OnCreateElement) {
        // Nothing to paste and nothing recorded, but the selection frames are gone.
        if (deselected) Invalidate();
        return;
    }

    int minX = INT_MAX, minY = INT_MAX;
    for (const tFileElement& c : *Clipboard) {
        minX = std::min(minX, c.XPos);
        minY = std::min(minY, c.YPos);
    }
    const tPoint target = AtPopupPoint ? PopupPastePoint : PasteOrigin;
    // Moves the top left corner of all copies to the target and keeps their spacing. Copies at
    // (100,40) and (160,80) with target (20,20) give dx -80 and dy -20, so they land at (20,20)
    // and (80,60).
    const int dx = target.X - minX, dy = target.Y - minY;
    const bool several = Clipboard->Count() > 1;
    std::unique_ptr<tUndoEvent> event =
        NewUndoEvent(several ? uePastedSeveral : uePasted, (*Clipboard)[0].Name + (several ? "..." : ""));

    for (int i = 0; i < Clipboard->Count(); ++i) {
        const tFileElement& c = (*Clipboard)[i];
        tFileElement* p = OnCreateElement(*this, c.ElementType, false, &list);
        // An element the shell declines to create is skipped; the others are still pasted.
        if (!p) continue;
        AddUndoItem(*event, uiInserted, p);
        // The copy's print scale may be that of a window closed since: keep this canvas's.
        const int* printScale = p->PrintScaleRef;
        p->Assign(&c, false);
        p->PrintScaleRef = printScale;
        BindPastedGroup(*Clipboard, c, *p, Window.Project());
        p->Selected = true;
        p->XPos += dx;
        p->YPos += dy;
        mapping.push_back({const_cast<tFileElement*>(&c), p});
    }
    // Runs only after all elements exist, since a copy may link to one that comes later in the
    // clipboard.
    for (tFileElement& e : list) {
        e.RemapLinks(mapping);
        e.ZoomRef = &Window.Zoom;
    }
    Invalidate();
    // If no element was created, the event is discarded and no empty undo step remains.
    if (!event->Items.Empty()) PushUndoEvent(std::move(event));
}

// ---- Keys ----------------------------------------------------------------------------------

bool TVoiceDiagramm::EditElement(tFileElement& Element, int X, int Y) {
    if (!Element.Owner) return Element.Edit(X, Y);
    // The scope object has to live until Edit returns, so that changes made by the dialog are
    // recorded in this canvas.
    tRecordingScope here(Element.Owner->Undo, *this);
    return Element.Edit(X, Y);
}

bool TVoiceDiagramm::ElementKeyDown(tFileElement& Element, int Key) {
    if (!Element.Owner) return Element.KeyDown(Key);
    tRecordingScope here(Element.Owner->Undo, *this);
    return Element.KeyDown(Key);
}

void TVoiceDiagramm::HandleKeyDown(int Key, unsigned Shift) {
    // Any key with Ctrl ends here, even an unassigned one: it reaches neither the selected
    // elements nor OnKeyPress, but OnSelectionChange is still raised.
    if (Shift & ssCtrl) {
        switch (Key) {
            case 'C': CopySelection(); break;
            case 'V': Paste(false); break;
            case 'X': CutSelection(); break;
            default: break;
        }
        if (OnSelectionChange) OnSelectionChange(*this);
        return;
    }
    bool repaint = false;
    // The count is read anew on each pass, since an element's key handling might change the list.
    for (int i = 0; i < Elements().Count(); ++i) {
        tFileElement& e = Elements()[i];
        if (e.Selected && ElementKeyDown(e, Key)) repaint = true;
    }
    if (repaint) Invalidate();
    if (OnKeyPress) OnKeyPress(*this, Key);
}

}  // namespace tavrix::designer
