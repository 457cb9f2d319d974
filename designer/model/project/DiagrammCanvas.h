#pragma once
// TVoiceDiagramm without its widget: the canvas state of one project or group window (zoom,
// raster, drawing size, interaction mode and the rubber line, band and drag picture), the
// events the shell wires, and the paint pass the widget runs. Zoom, raster and size live in
// the window's model, which the project and view files read and write; the elements refer
// to its Zoom and PrintScale.
#include <functional>
#include <memory>
#include <string>

#include "Diagramm.h"
#include "DiagrammPrint.h"
#include "TxMdiModel.h"
#include "UndoRecorder.h"
#include "txelemen.h"

namespace tavrix::designer {

class tPaintCanvas;
class tTextExtents;

// Keys as the canvas gets them: letters as their upper-case ASCII code, the others named.
inline constexpr int KeyEnter = 13;
inline constexpr int KeyF5 = 116;
// Modifier keys held with a key or a mouse button, and the mouse buttons held and the
// double click of a mouse press.
enum tShiftFlag : unsigned { ssShift = 1, ssAlt = 2, ssCtrl = 4, ssLeft = 8, ssRight = 16, ssMiddle = 32, ssDouble = 64 };
enum class tMouseButton { Left, Right, Middle };

class TVoiceDiagramm : public UndoRecorder {
public:
    explicit TVoiceDiagramm(tProjectModel& Window) : Window(Window) {}
    ~TVoiceDiagramm() override;
    TVoiceDiagramm(const TVoiceDiagramm&) = delete;
    TVoiceDiagramm& operator=(const TVoiceDiagramm&) = delete;

    tProjectModel& Window;

    tPoint DragScreenPos;  // pixel position of the picture that follows the mouse (mode 4)
    tFileElement* CurrentElement = nullptr;
    tPoint GrabOffset;
    tRect SelectionBounds;
    tPoint LineStart, LineEnd;  // the rubber line (diagram units, mode 3)
    tRect BandRect;             // the rubber band (diagram units, mode 5)
    bool Moved = false;
    tPoint DragPos;
    int SearchPosition = -1;
    std::string SearchText;
    int SearchGroup = -1;
    bool SearchInGroup = false;
    int Mode = 0;  // 0 initial, 1 idle, 2 insert, 3 connect, 4 move, 5 rubber band
    tElement* HintElement = nullptr;
    tElement* NewHintElement = nullptr;
    tPoint PasteOrigin;
    tPoint PopupPoint{-1, -1};  // pixels of the last context menu; -1 when none
    tPoint PopupPastePoint;
    tElement* PopupElement = nullptr;
    std::string JumpCaption;
    // The designer's one clipboard list (a tClipboard when the shell made it), not owned.
    tElementList* Clipboard = nullptr;

    // Events the shell wires (empty = not wired).
    std::function<tFileElement*(TVoiceDiagramm&, int ElementType, bool FromPalette, tElementList* List)>
        OnCreateElement;
    // Operation: 0 cut, 1 copy, 2 paste; true = go ahead.
    std::function<bool(TVoiceDiagramm&, int Operation, tElementList& Elements)> OnCanEdit;
    // True when the handler dealt with the element of a cut itself.
    std::function<bool(TVoiceDiagramm&, tElementList& Elements, tElementMapping& Mapping, tElementList* Clipboard,
                       tUndoEvent* UndoEvent, tFileElement* Element)>
        OnDeleteElement;
    std::function<void(TVoiceDiagramm&)> OnSelectionChange;
    std::function<void(TVoiceDiagramm&)> OnChange;
    std::function<bool(TVoiceDiagramm&, tElement* Element)> OnConfirmUnlink;
    std::function<void(TVoiceDiagramm&)> OnCopy;
    std::function<void(TVoiceDiagramm&)> OnAutoScroll;
    std::function<void(TVoiceDiagramm&, int Key)> OnKeyPress;
    std::function<tElement*(TVoiceDiagramm&, tElement* Element)> OnResolveTarget;

    // The widget's hooks: its pixel size changed; everything must be painted again.
    std::function<void(int Width, int Height)> OnResize;
    std::function<void()> OnInvalidate;
    // A rectangle of pixels must be painted again (none: everything is).
    std::function<void(const tRect& Pixels)> OnInvalidateRect;
    // The tool-tip names the output's final target now (empty: no tip).
    std::function<void(const std::string& Text)> OnShowHint;
    // The menus, each set only while the shell gave the window one: the jump menu with the
    // caption of its first item and the context menu, both at a pixel point of the canvas.
    std::function<void(const std::string& Caption, tPoint Pixel)> OnJumpMenu;
    std::function<void(tPoint Pixel)> OnPopupMenu;
    // Starts (true) or stops the auto-scroll timer, whose ticks call AutoScrollTick.
    std::function<void(bool Run)> OnAutoScrollTimer;

    int Zoom() const { return Window.Zoom; }
    int Grid() const { return Window.Grid; }
    bool GridVisible() const { return Window.GridVisible; }
    int DiagramWidth() const { return Window.DiagramWidth; }
    int DiagramHeight() const { return Window.DiagramHeight; }
    int PrintScale() const { return Window.PrintScale; }
    tElementList& Elements() { return Window.Elements(); }

    void SetZoom(int Percent);
    void SetGrid(int Value);
    void SetGridVisible(bool Value);
    void SetDiagramWidth(int Value);
    void SetDiagramHeight(int Value);
    static void NormalizeRect(tRect& Rect);

    // ---- Undo (DiagrammUndo.cpp) ---------------------------------------------------------
    tUndoList& UndoList() { return Window.UndoList; }
    // A detached copy of element as it stands now, made like every copy of the canvas: a new
    // element of its type from OnCreateElement, taken out of the list again, Assign with project.
    std::unique_ptr<tFileElement> TakeSnapshot(const tFileElement& Element);
    // Appends event to the undo list and fires OnChange.
    void PushUndoEvent(std::unique_ptr<tUndoEvent> Event);
    tUndoEvent* LastUndoEvent();
    // Frees the newest event (an unlink that came to nothing) and fires OnChange.
    void DropLastUndoEvent();
    // One "Element verändert" event for element with the snapshot from before the edit.
    void AddElementChangedUndo(tFileElement& Element, std::unique_ptr<tFileElement> Snapshot) override;
    // Element is leaving the diagram for good: no pointer of the canvas or of another element
    // may keep it (current, hint and pop-up element, hint targets, links).
    void ForgetElement(const tElement* Element);

    // ---- Clipboard and keys (DiagrammClipboard.cpp) --------------------------------------
    void CutSelection();
    void CopySelection();
    void Paste(bool AtPopupPoint);
    // Shift: tShiftFlag bits.
    void HandleKeyDown(int Key, unsigned Shift);
    void HandleKeyUp(int, unsigned) {}
    // An element of this canvas edited (a double click) or given a key (Enter renames a
    // group): what its dialog changes is recorded in this canvas's undo list.
    bool EditElement(tFileElement& Element, int X, int Y);
    bool ElementKeyDown(tFileElement& Element, int Key);

    // ---- Mouse (DiagrammMouse.cpp): points in diagram units, Shift as tShiftFlag bits -----
    void MouseDown(tMouseButton Button, unsigned Shift, int X, int Y);
    void MouseMove(unsigned Shift, int X, int Y);
    void MouseUp(tMouseButton Button, unsigned Shift, int X, int Y);
    // True when an output with a known target lies under the point; ShowNow shows the tip.
    bool UpdateHint(int X, int Y, bool ShowNow);
    // One tick of the auto-scroll timer: scrolls while connecting, moving or banding.
    void AutoScrollTick();
    // The rectangle of pixels the picture being moved covers at DragScreenPos.
    tRect DragScreenRect() const;

    // Size of the widget: the drawing area scaled by the zoom.
    int PixelWidth() const { return Scaled(DiagramWidth()); }
    int PixelHeight() const { return Scaled(DiagramHeight()); }

    // The raster dots of the update rectangle R (pixels, right and bottom exclusive): none
    // without a raster, when hidden or at 50 % and below; both loop ends count.
    void ForEachRasterDot(const tRect& R, const std::function<void(tPoint)>& Dot) const;
    // The elements in list order (later ones on top) after resetting the router, so every
    // pass lays parallel lines out the same way.
    void PaintElements(tPaintCanvas& Canvas, bool Printing);
    // A screen repaint of the update rectangle Clip (pixels, right and bottom exclusive): the
    // same pass, but only what meets Clip reaches Canvas, so it gives the pixels a full paint
    // gives there. Extents: names measured in earlier repaints (nullptr: none kept).
    void PaintElements(tPaintCanvas& Canvas, const tRect& Clip, tTextExtents* Extents = nullptr);

private:
    int Scaled(int d) const { return d * Zoom() / 100; }
    tPoint ScaledPoint(int X, int Y) const { return {Scaled(X), Scaled(Y)}; }
    int Snapped(int v) const { return Grid() > 0 ? v / Grid() * Grid() : v; }
    void InvalidateRect(const tRect& Pixels);
    void RunAutoScroll(bool Run);
    void DoubleClick(int X, int Y);
    void Insert(int X, int Y);
    bool PressOutput(int X, int Y);
    bool PressElement(unsigned Shift, int X, int Y);
    void OtherPress(tMouseButton Button, int X, int Y);
    void DragTo(int X, int Y);
    void EndMove();
    void EndConnect(int X, int Y);
    void EndBand();
    void Resized();
    void Invalidate();
};

// One page's elements (without the title): the diagram's print scale, every element's
// offsets for page row r, column c, then the elements in list order. The router starts its
// cycle afresh on every page, so a connection crossing pages is laid out alike on each.
void PaintPrintPage(TVoiceDiagramm& Diagram, const tPrintLayout& Layout, int r, int c, tPaintCanvas& Canvas);

}  // namespace tavrix::designer
