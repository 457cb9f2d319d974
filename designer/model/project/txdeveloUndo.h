#pragma once
// The main window's handlers of undo and the clipboard, without widgets: the undo command,
// the undo menu entry's caption, the checks before cut, copy and paste, the deletion of group
// elements and what a copy remembers of its source. Each takes the diagram it works on; what
// only a window knows (its scroll position, closing a group window) comes through callbacks,
// questions go through the prompt provider, the menu entry's state through a callback.
#include <functional>
#include <string>

#include "DiagrammCanvas.h"
#include "DiagrammClipboard.h"
#include "DiagrammUndo.h"
#include "txdevelo.h"

namespace tavrix::designer {

// The undo menu entry: its caption and whether it can be chosen.
struct tUndoMenuState {
    std::string Caption;
    bool Enabled = false;
    bool operator==(const tUndoMenuState&) const = default;
};

// "Rückgängig: " + the newest event's caption + " (" + its name + ")", or "nicht möglich"
// and disabled for an empty (or no) list.
tUndoMenuState UndoMenuState(const tUndoList* List, const runtime::TAnyLanguage& Messages);

class tUndoCommands {
public:
    tUndoCommands(TtxMain& Main, tClipboard& Clipboard) : Main(Main), Clipboard(Clipboard) {}

    TtxMain& Main;
    tClipboard& Clipboard;

    // The window's scroll position in pixels (none: the top-left corner).
    std::function<tPoint(TVoiceDiagramm&)> ScrollPosition;
    // Closes the open window of group; the model detaches it afterwards when it has not.
    std::function<void(tGruppenObj& Group)> CloseGroupWindow;
    // Shows the undo menu entry.
    std::function<void(const tUndoMenuState&)> UpdateUndoMenu;
    // The shell's selection update (cut, copy, paste and "Eigenschaften" enabled).
    std::function<void(TVoiceDiagramm*)> SelectionChange;

    // Gives diagram the clipboard and these handlers (OnCanEdit, OnDeleteElement, OnChange,
    // OnCopy), and the main window's factory when it has none yet.
    void Wire(TVoiceDiagramm& Diagram);

    // OnCanEdit: may operation (0 cut, 1 copy, 2 paste) go ahead in diagram (nullptr: no
    // window, everything may)? Says why not; sets PasteOrigin for an allowed paste.
    bool CanEditElements(TVoiceDiagramm* Diagram, int Operation);
    // OnDeleteElement: a group element of a cut is recorded here; false for other elements.
    bool DeleteGroupElement(TVoiceDiagramm& Diagram, tElementList& Elements, tElementMapping& Mapping,
                            tElementList* ClipboardList, tUndoEvent* UndoEvent, tFileElement* Element);
    // OnChange: the undo menu entry of diagram (nullptr: no window), then the selection.
    void DiagramChange(TVoiceDiagramm* Diagram);
    // The same for a window model (the project writer calls it after emptying the lists).
    void DiagramChange(tProjectModel& Window);
    // OnCopy: the copies now on the clipboard resolve through what diagram's window had.
    void RememberCopySource(TVoiceDiagramm& Diagram);
    // Takes back the newest event of diagram; nothing for an empty list or no window.
    void UndoMenuClick(TVoiceDiagramm* Diagram);
    // Element := snapshot with its project; a group element also renames its group.
    static void FullCopy(tFileElement& Element, const tFileElement& Snapshot);

private:
    void Warn(int Text);
    void Undo(TVoiceDiagramm& Diagram, tUndoItem& Item, bool& Renumber);
};

}  // namespace tavrix::designer
