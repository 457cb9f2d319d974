/*
 * Builds the undo events of a diagram and keeps its undo list in step with OnChange. A caller
 * takes a snapshot before it edits an element, wraps it in an event with NewUndoEvent and
 * AddUndoItem, and hands the event to PushUndoEvent, which gives the list ownership.
 */
#include "DiagrammUndo.h"

#include <utility>

#include "DiagrammCanvas.h"

namespace tavrix::designer {

tPositionRecord::tPositionRecord(const tElement& from) {
    XPos = from.XPos;
    YPos = from.YPos;
}

// The cast selects the constructor that takes a tElement and copies just the position; without it
// the copy constructor would be chosen.
std::unique_ptr<tElement> tPositionRecord::Create() const { return std::make_unique<tPositionRecord>(static_cast<const tElement&>(*this)); }

std::unique_ptr<tUndoEvent> NewUndoEvent(int Kind, std::string ElementName) {
    auto event = std::make_unique<tUndoEvent>();
    event->Kind = Kind;
    event->ElementName = std::move(ElementName);
    return event;
}

tUndoItem& AddUndoItem(tUndoEvent& Event, int Kind, tFileElement* Element, std::unique_ptr<tElement> Snapshot) {
    auto item = std::make_unique<tUndoItem>();
    item->Kind = Kind;
    item->Element = Element;
    item->Snapshot = std::move(Snapshot);
    // The reference is taken before the move, which leaves item null; the object itself stays
    // where it is on the heap.
    tUndoItem& added = *item;
    Event.Items.Add(std::move(item));
    return added;
}

tUndoItem* FindChangedItem(tUndoEvent& Event, const tFileElement* Element) {
    for (tUndoItem& item : Event.Items)
        if (item.Kind == uiChanged && item.Element == Element) return &item;
    return nullptr;
}

// ---- The canvas's side ---------------------------------------------------------------------

TVoiceDiagramm::~TVoiceDiagramm() = default;

std::unique_ptr<tFileElement> DetachedCopy(TVoiceDiagramm& Diagram, const tFileElement& Element, bool WithProject) {
    std::unique_ptr<tFileElement> copy;
    tElementList& list = Diagram.Elements();
    if (Diagram.OnCreateElement) {
        if (tFileElement* made = Diagram.OnCreateElement(Diagram, Element.ElementType, false, &list)) {
            // The factory puts its element into the live list, so it is found there by address and
            // taken out, which passes ownership to copy.
            const int at = IndexOfElement(&list, made);
            if (at >= 0) copy = list.Take(at);
        }
    }
    // Without the factory (or when it refuses the type) the class itself makes the copy.
    if (!copy) copy.reset(static_cast<tFileElement*>(Element.Create().release()));
    copy->Assign(&Element, WithProject);
    return copy;
}

std::unique_ptr<tFileElement> TVoiceDiagramm::TakeSnapshot(const tFileElement& Element) {
    return DetachedCopy(*this, Element, true);
}

void TVoiceDiagramm::PushUndoEvent(std::unique_ptr<tUndoEvent> Event) {
    // The event is in the list before OnChange runs, so a handler that asks Modified already sees
    // it.
    UndoList().Add(std::move(Event));
    if (OnChange) OnChange(*this);
}

tUndoEvent* TVoiceDiagramm::LastUndoEvent() {
    tUndoList& undo = UndoList();
    return undo.Empty() ? nullptr : &undo[undo.Count() - 1];
}

void TVoiceDiagramm::DropLastUndoEvent() {
    tUndoList& undo = UndoList();
    if (undo.Empty()) return;
    undo.AtFree(undo.Count() - 1);
    if (OnChange) OnChange(*this);
}

// Snapshot must hold the state before the edit, while the event's name is read from the element
// now.
void TVoiceDiagramm::AddElementChangedUndo(tFileElement& Element, std::unique_ptr<tFileElement> Snapshot) {
    auto event = NewUndoEvent(ueChanged, Element.Name);
    AddUndoItem(*event, uiChanged, &Element, std::move(Snapshot));
    PushUndoEvent(std::move(event));
}

// Clears the pointers this diagram and the elements in its current list hold to Element, so that
// none dangles once it goes away.
void TVoiceDiagramm::ForgetElement(const tElement* Element) {
    if (!Element) return;
    if (CurrentElement == Element) CurrentElement = nullptr;
    if (HintElement == Element) HintElement = nullptr;
    if (NewHintElement == Element) NewHintElement = nullptr;
    if (PopupElement == Element) PopupElement = nullptr;
    for (tFileElement& e : Elements()) {
        if (e.HintTarget == Element) e.HintTarget = nullptr;
        e.RemoveLinkTo(Element, true);
    }
}

}  // namespace tavrix::designer
