#pragma once
// The undo records of a diagram. An event (ElementProject.h) holds items (tUndoItem, there too);
// each item owns what undo needs to put things back: the copy taken before a change, the old
// position, the deleted element itself or the removed group.
#include <memory>

#include "TxMdiModel.h"
#include "txelemen.h"

namespace tavrix::designer {

// What an item records; undo processes the items of an event in their order.
enum tUndoItemKind : int {
    uiInserted = 0,      // undo: take the element out of the diagram
    uiChanged = 1,       // undo: copy the snapshot back into the element
    uiMoved = 2,         // undo: back to the snapshot's position
    uiDeleted = 3,       // undo: the element goes back into the diagram
    uiGroupRemoved = 4,  // undo: the group goes back into the project's list
};

// The event kinds; the undo caption is main message 84 + kind.
enum tUndoEventKind : int {
    ueNewElement = 0,
    uePasted = 1,
    uePastedSeveral = 2,
    ueChanged = 3,
    ueMoved = 4,
    ueMovedSeveral = 5,
    ueUnlinking = 6,  // only between pressing a linked output and releasing the mouse
    ueUnlinked = 7,
    ueLinked = 8,
    ueRelinked = 9,
    ueDeleted = 10,
    ueDeletedSeveral = 11,
};
inline constexpr int UndoCaptionMessage = 84;

class TVoiceDiagramm;

// A copy of element that belongs to no list: made by the diagram's OnCreateElement (the
// class itself without one), taken out of the list again and filled by Assign.
std::unique_ptr<tFileElement> DetachedCopy(TVoiceDiagramm& Diagram, const tFileElement& Element, bool WithProject);

// A bare element that keeps only a position (the old place of a moved element).
class tPositionRecord : public tElement {
public:
    explicit tPositionRecord(const tElement& from);
    std::unique_ptr<tElement> Create() const override;
};

// An event of kind with the name given; items are added with AddUndoItem.
std::unique_ptr<tUndoEvent> NewUndoEvent(int Kind, std::string ElementName);
tUndoItem& AddUndoItem(tUndoEvent& Event, int Kind, tFileElement* Element,
                       std::unique_ptr<tElement> Snapshot = nullptr);
// The kind 1 item of event for element; nullptr when it has none.
tUndoItem* FindChangedItem(tUndoEvent& Event, const tFileElement* Element);

}  // namespace tavrix::designer
