// The canvas's mouse handling: a state machine over Mode that places, selects, moves, links
// and unlinks elements, selects by band and opens dialogs; every change leaves an undo event.
// Points arrive in diagram units; the widget converted them from pixels.
#include <algorithm>
#include <memory>
#include <utility>

#include "DiagrammCanvas.h"
#include "DiagrammPaint.h"
#include "DiagrammUndo.h"

namespace tavrix::designer {

namespace {

// The topmost element (the last of the list) first, the first element that answers wins.
template <typename Test>
tFileElement* FirstInHitOrder(tElementList& Elements, Test&& test) {
    for (int i = Elements.Count() - 1; i >= 0; --i)
        if (test(Elements[i])) return &Elements[i];
    return nullptr;
}

}  // namespace

// Without a handler for single rectangles the whole canvas is repainted, so a change still shows.
void TVoiceDiagramm::InvalidateRect(const tRect& Pixels) {
    if (OnInvalidateRect)
        OnInvalidateRect(Pixels);
    else
        Invalidate();
}

void TVoiceDiagramm::RunAutoScroll(bool Run) {
    if (OnAutoScrollTimer) OnAutoScrollTimer(Run);
}

void TVoiceDiagramm::AutoScrollTick() {
    // Modes 3 to 5 are connect, move and band; a late tick in another mode does nothing.
    if (Mode >= 3 && Mode <= 5 && OnAutoScroll) OnAutoScroll(*this);
}

tRect TVoiceDiagramm::DragScreenRect() const {
    if (!CurrentElement) return {};
    return BoxAt(DragScreenPos, Scaled(CurrentElement->PicW()), Scaled(CurrentElement->PicH()));
}

// ---- Press --------------------------------------------------------------------------------

void TVoiceDiagramm::MouseDown(tMouseButton Button, unsigned Shift, int X, int Y) {
    // An exact comparison: a double click with Shift or Ctrl held does not match and is treated as
    // an ordinary press.
    if (Shift == (ssLeft | ssDouble)) {
        DoubleClick(X, Y);
        return;
    }
    if (!(Shift & ssLeft)) {
        OtherPress(Button, X, Y);
        return;
    }
    if (Mode == 2) {
        Insert(X, Y);
        return;
    }
    // Outputs are tried before bodies, so a press on an output starts a link even where an element
    // could also be grabbed. Only a press that hits neither starts a band.
    if (PressOutput(X, Y) || PressElement(Shift, X, Y)) return;
    Mode = 5;
    BandRect = {X, Y, X, Y};
    Invalidate();
    RunAutoScroll(true);
}

void TVoiceDiagramm::DoubleClick(int X, int Y) {
    // The test itself runs the edit: elements are asked from the top down, and the search ends at
    // the first whose Edit returns true.
    if (!FirstInHitOrder(Elements(), [this, X, Y](tFileElement& e) { return EditElement(e, X, Y); })) return;
    Invalidate();
    Mode = 1;
}

void TVoiceDiagramm::Insert(int X, int Y) {
    tFileElement* e = OnCreateElement ? OnCreateElement(*this, -1, true, &Elements()) : nullptr;
    // With nothing created the mode stays 2, so the next press tries again.
    if (!e) return;
    auto event = NewUndoEvent(ueNewElement, e->Name);
    AddUndoItem(*event, uiInserted, e);
    PushUndoEvent(std::move(event));
    // Centres the picture on the pointer, then rounds down to the raster: X 107, width 32 and grid
    // 10 give 107 - 16 = 91, so 90.
    e->XPos = Snapped(X - e->PicW() / 2);
    e->YPos = Snapped(Y - e->PicH() / 2);
    e->ZoomRef = &Window.Zoom;
    Invalidate();
    Mode = 1;
}

bool TVoiceDiagramm::PressOutput(int X, int Y) {
    int result = 0;
    tFileElement* e = FirstInHitOrder(Elements(), [&](tFileElement& el) {
        // With false the output is only probed; result keeps the answer of the element that ended
        // the search.
        result = el.HitTestOutput(X, Y, false);
        return result >= 1;
    });
    if (!e) return false;
    if (result == 2) {
        // The link is about to go: the copy from before lets the release put it back.
        std::unique_ptr<tFileElement> snapshot = TakeSnapshot(*e);
        // A provisional kind: EndConnect recognises it on release and turns it into ueRelinked or
        // ueUnlinked, or drops the event.
        auto event = NewUndoEvent(ueUnlinking, snapshot->Name);
        AddUndoItem(*event, uiChanged, e, std::move(snapshot));
        PushUndoEvent(std::move(event));
    }
    // Now the hit is carried out, which is why the snapshot had to be taken before this call.
    e->HitTestOutput(X, Y, true);
    CurrentElement = e;
    Mode = 3;
    LineStart = LineEnd = {X, Y};
    Invalidate();
    RunAutoScroll(true);
    return true;
}

bool TVoiceDiagramm::PressElement(unsigned Shift, int X, int Y) {
    tFileElement* cur = FirstInHitOrder(Elements(), [X, Y](tFileElement& e) { return e.HitTest(X, Y); });
    if (!cur) return false;
    CurrentElement = cur;
    // Pressing an already selected element keeps the selection, so that all of it can be dragged.
    // The pressed element is not selected here; EndMove toggles it if no drag follows.
    if (!cur->Selected && !(Shift & ssShift))
        for (tFileElement& e : Elements()) e.Selected = false;
    Mode = 4;
    GrabOffset = {X - cur->XPos, Y - cur->YPos};
    // Offsets of the selected elements from the pressed one, starting at zero so that it counts
    // itself. With it at (100,50) and another at (60,90), Left is -40 and Bottom is 40.
    SelectionBounds = {};
    for (const tFileElement& e : Elements()) {
        if (!e.Selected) continue;
        SelectionBounds.Left = std::min(SelectionBounds.Left, e.XPos - cur->XPos);
        SelectionBounds.Right = std::max(SelectionBounds.Right, e.XPos - cur->XPos);
        SelectionBounds.Top = std::min(SelectionBounds.Top, e.YPos - cur->YPos);
        SelectionBounds.Bottom = std::max(SelectionBounds.Bottom, e.YPos - cur->YPos);
    }
    DragPos = {cur->XPos, cur->YPos};
    cur->PreparePicture();
    DragScreenPos = ScaledPoint(DragPos.X, DragPos.Y);
    Moved = false;
    Invalidate();
    RunAutoScroll(true);
    return true;
}

void TVoiceDiagramm::OtherPress(tMouseButton Button, int X, int Y) {
    if (Mode == 1) UpdateHint(X, Y, false);
    // A known hint target takes precedence: any button that gets here opens the jump menu in place
    // of the context menu.
    if (HintElement) {
        if (OnJumpMenu) OnJumpMenu(JumpCaption + HintElement->Name, ScaledPoint(X, Y));
        return;
    }
    if (Button != tMouseButton::Right || !OnPopupMenu) return;
    if (tFileElement* e = FirstInHitOrder(Elements(), [X, Y](tFileElement& el) { return el.HitTest(X, Y); })) {
        PopupPoint = ScaledPoint(X, Y);
        PopupElement = e;
    } else {
        PopupPoint = {-1, -1};
    }
    // Kept in diagram units, unlike PopupPoint, because Paste uses it as the target position.
    PopupPastePoint = {X, Y};
    // Raised before the menu opens, with the pop-up fields already updated.
    if (OnSelectionChange) OnSelectionChange(*this);
    OnPopupMenu(ScaledPoint(X, Y));
}

// ---- Move ---------------------------------------------------------------------------------

void TVoiceDiagramm::MouseMove(unsigned, int X, int Y) {
    // Hints belong to the idle mode; in any other the old target is dropped, so a later press
    // cannot use it.
    if (Mode == 1)
        UpdateHint(X, Y, true);
    else
        HintElement = nullptr;
    switch (Mode) {
        case 4:
            DragTo(X, Y);
            break;
        case 3:
            LineEnd = {X, Y};
            Invalidate();
            break;
        case 5:
            BandRect.Right = X;
            BandRect.Bottom = Y;
            Invalidate();
            break;
        default:
            break;
    }
}

void TVoiceDiagramm::DragTo(int X, int Y) {
    if (!CurrentElement) return;
    // The picture shows where the previous move put it: repaint its old place and its new one.
    const tRect before = DragScreenRect();
    DragScreenPos = ScaledPoint(DragPos.X, DragPos.Y);
    InvalidateRect(before);
    InvalidateRect(DragScreenRect());

    const int w = CurrentElement->PicW();
    const int h = CurrentElement->PicH();
    const tRect& b = SelectionBounds;
    DragPos = {X - GrabOffset.X, Y - GrabOffset.Y};
    // Keeps the selection inside the drawing by limiting the pressed element. With width 32, Right
    // 60 and a drawing 800 wide, X may be at most 800 - 32 - 60 = 708; snapping to a grid of 10
    // then gives 700.
    if (DragPos.X + b.Left < 0) DragPos.X = -b.Left;
    if (DragPos.X + w + b.Right > DiagramWidth()) DragPos.X = DiagramWidth() - w - b.Right;
    if (DragPos.Y + b.Top < 0) DragPos.Y = -b.Top;
    if (DragPos.Y + h + b.Bottom > DiagramHeight()) DragPos.Y = DiagramHeight() - h - b.Bottom;
    DragPos = {Snapped(DragPos.X), Snapped(DragPos.Y)};
    // Tells EndMove that this was a drag and not a click.
    Moved = true;
}

// ---- Release ------------------------------------------------------------------------------

void TVoiceDiagramm::MouseUp(tMouseButton, unsigned, int X, int Y) {
    switch (Mode) {
        case 4:
            EndMove();
            break;
        case 3:
            EndConnect(X, Y);
            break;
        case 5:
            EndBand();
            break;
        default:
            break;
    }
}

void TVoiceDiagramm::EndMove() {
    tFileElement* cur = CurrentElement;
    RunAutoScroll(false);
    Mode = 1;
    if (!cur) return;
    auto event = NewUndoEvent(ueMoved, cur->Name);
    // The record is made before the position changes, so it holds the place to return to.
    AddUndoItem(*event, uiMoved, cur, std::make_unique<tPositionRecord>(*cur));
    // Taken before the pressed element moves, as the others shift by the same distance. After a
    // mere click DragPos is still its old position, so both are 0 and the loop moves nothing.
    const int dx = DragPos.X - cur->XPos;
    const int dy = DragPos.Y - cur->YPos;
    bool others = false;
    for (tFileElement& e : Elements()) {
        // The pressed element is handled apart, since it moves even when it is not selected.
        if (&e == cur || !e.Selected) continue;
        AddUndoItem(*event, uiMoved, &e, std::make_unique<tPositionRecord>(e));
        e.XPos += dx;
        e.YPos += dy;
        others = true;
    }
    if (others) {
        event->Kind = ueMovedSeveral;
        event->ElementName += "...";
    }
    cur->XPos = DragPos.X;
    cur->YPos = DragPos.Y;
    // Only a drag is recorded; a click throws the prepared event away and toggles the selection.
    if (Moved) {
        PushUndoEvent(std::move(event));
    } else {
        cur->Selected = !cur->Selected;
        if (OnSelectionChange) OnSelectionChange(*this);
    }
    Invalidate();
}

void TVoiceDiagramm::EndConnect(int X, int Y) {
    tFileElement* cur = CurrentElement;
    RunAutoScroll(false);
    Mode = 1;
    Invalidate();
    if (!cur) return;
    tFileElement* target = FirstInHitOrder(Elements(), [&](tFileElement& e) { return e.AcceptsLink(X, Y, &e == cur); });
    tUndoEvent* last = LastUndoEvent();
    // True if this drag began by pulling off an existing link: PressOutput then left its event as
    // the newest, with the element in the first item.
    const bool unlinking =
        last && last->Kind == ueUnlinking && last->Items.Count() > 0 && last->Items[0].Element == cur;
    // The event from the press is reused, so pulling a link off and dropping it elsewhere is
    // undone in one step.
    if (target && unlinking) {
        last->Kind = ueRelinked;
        cur->SetLink(target);
        // Dropped back on its old target: nothing changed, nothing to undo.
        if (cur->IsEqual(last->Items[0].Snapshot.get()))
            DropLastUndoEvent();
        else if (OnChange)
            OnChange(*this);
    } else if (target) {
        // Taken before SetLink, so that undo gets the state without the new link.
        std::unique_ptr<tFileElement> snapshot = TakeSnapshot(*cur);
        auto event = NewUndoEvent(ueLinked, snapshot->Name);
        AddUndoItem(*event, uiChanged, cur, std::move(snapshot));
        PushUndoEvent(std::move(event));
        cur->SetLink(target);
    } else if (unlinking) {
        // True from the handler puts the old link back. Assign must precede the drop, because
        // dropping the event frees the snapshot it reads. Without a handler, or on false, the link
        // stays removed and the event is kept as ueUnlinked.
        if (OnConfirmUnlink && OnConfirmUnlink(*this, cur)) {
            cur->Assign(last->Items[0].Snapshot.get(), true);
            DropLastUndoEvent();
        } else {
            last->Kind = ueUnlinked;
            if (OnChange) OnChange(*this);
        }
    }
    Invalidate();
}

void TVoiceDiagramm::EndBand() {
    // A band drawn up or to the left has its corners swapped: (200,150) to (120,90) becomes Left
    // 120, Top 90, Right 200, Bottom 150.
    NormalizeRect(BandRect);
    // Replaces the earlier selection: what the band does not meet is deselected.
    for (tFileElement& e : Elements()) e.Selected = e.IntersectsRect(BandRect);
    if (OnSelectionChange) OnSelectionChange(*this);
    Mode = 1;
    BandRect = {};
    Invalidate();
    RunAutoScroll(false);
}

// ---- Tool-tip -----------------------------------------------------------------------------

bool TVoiceDiagramm::UpdateHint(int X, int Y, bool ShowNow) {
    NewHintElement = nullptr;
    tFileElement* source = FirstInHitOrder(Elements(), [X, Y](tFileElement& e) { return e.HintTargetAt(X, Y, true); });
    if (source && OnResolveTarget) NewHintElement = OnResolveTarget(*this, source->HintTarget);
    // Compared before HintElement is updated, so the tip changes only when the target does; a null
    // target sends an empty text.
    if (NewHintElement != HintElement && ShowNow && OnShowHint)
        OnShowHint(NewHintElement ? NewHintElement->Name : std::string());
    HintElement = NewHintElement;
    // Reports the output found under the point, even when its target could not be resolved.
    return source != nullptr;
}

}  // namespace tavrix::designer
