#pragma once
// The widget-free part of a project window (and of a group window, which is the same class
// showing one group of its project): the folder lists that resolve file references, the
// canvas state the project and view files hold, the window's state and geometry that the
// widgets apply, the project's groups and database entries, and the undo lists whose contents
// mean "modified".
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ElementProject.h"
#include "Tcoll.h"
#include "tavrix/platform/FileIdentity.h"
#include "txRecDefLists.h"
#include "txelemen.h"

namespace tavrix::platform {
class PathMapper;
}

namespace tavrix::designer {

enum class tWindowState { Normal = 0, Minimized = 1, Maximized = 2 };

class tProjectModel : public tElementProject {
public:
    tProjectModel();
    ~tProjectModel() override;
    tProjectModel(const tProjectModel&) = delete;
    tProjectModel& operator=(const tProjectModel&) = delete;

    int Width = 0;   // client size of the project window
    int Height = 0;
    int Zoom = 100;      // percent, the canvas's zoom
    int PrintScale = 1;  // the canvas's print scale

    // ---- Window --------------------------------------------------------------------------
    std::string ProjectName;  // project file name without folder and extension
    std::string Caption;
    bool OpenedByFullPath = false;  // such windows are not reopened at the next start
    // Read with a format error: the window holds only part of the file, so its first save asks.
    bool ReadIncomplete = false;
    // The project file as it was read or last written here: another window of the same file is
    // found by it, and a save over a file someone changed since then asks first.
    platform::FileIdentity ReadAs;
    tWindowState WindowState = tWindowState::Maximized;
    int WindowLeft = 0;
    int WindowTop = 0;
    int WindowWidth = 642;
    int WindowHeight = 455;

    tProjectModel* ParentWindow = nullptr;  // a group window's project window
    tGruppenObj* Group = nullptr;           // the group a group window shows
    runtime::tObjList<tGruppenObj> Groups;  // the project's groups; number = position

    // ---- Canvas --------------------------------------------------------------------------
    static constexpr int DefaultDiagramWidth = 6200;
    static constexpr int DefaultDiagramHeight = 4400;
    int DiagramWidth = DefaultDiagramWidth;
    int DiagramHeight = DefaultDiagramHeight;
    int Grid = 0;  // raster step: one of GridSteps
    bool GridVisible = false;
    int ShownGroup = 0;
    tUndoList UndoList;

    // The canvas's element list: its own, or the group's list while it shows a group.
    tElementList& Elements() override { return *elements_; }
    const tElementList& Elements() const override { return *elements_; }
    // Shows list instead of the own one (nullptr: back to a new empty own list, leaving the
    // shown list alone).
    void UseElements(tElementList* list);

    // The project window: this one, or the project of a group window.
    tProjectModel& Project() override { return ParentWindow ? *ParentWindow : *this; }
    tProjectModel& Model() override { return *this; }
    void ForEachElementList(const std::function<void(tElementList&)>& Visit) override;

    // The elements of group n as they stand now: its window's list while open, else its own.
    static tElementList& GroupElements(tGruppenObj& group);
    // Some undo list of the project, of an open group window or of a closed group is not
    // empty: there is something to save.
    bool Modified() const;

private:
    std::unique_ptr<tElementList> own_;
    tElementList* elements_ = nullptr;
};

// Makes window show group of project as a group window does: the folder lists, raster and
// zoom of the project, the group's list and its undo history. Detach undoes it.
void AttachGroupWindow(tProjectModel& window, tProjectModel& project, tGruppenObj& group, int number);
void DetachGroupWindow(tProjectModel& window);

// ---- Zoom and size of the canvas -------------------------------------------------------------
// The zooms the canvas knows, in the order of the zoom box.
inline constexpr int ZoomLevels[] = {25, 50, 75, 100, 200};
bool IsZoomLevel(int percent);
// The raster steps the canvas knows, in the order of the raster box (0 = no raster).
inline constexpr int GridSteps[] = {0, 10, 15, 20};
bool IsGridStep(int units);
// A diagram width or height the canvas can show at every zoom: positive, and no wider at 200 %
// than the largest widget there is (16,777,215 pixels).
bool DiagramSideFits(int64_t units);

// ---- Scrolling (pure, screen pixels) --------------------------------------------------------
struct tScrollRanges {
    int Horizontal = 0;
    int Vertical = 0;
};
// The scroll ranges of a canvas at zoom: its size in pixels.
tScrollRanges ScrollRanges(int diagramWidth, int diagramHeight, int zoom);
// A scroll bar's increment and auto-scroll step: a hundredth of its range.
int ScrollStep(int range);
// How far one auto-scroll tick moves the two scroll positions for the cursor at (x, y) in a
// scroll box of width x height client pixels (the cursor may be outside the box).
struct tScrollDelta {
    int X = 0;
    int Y = 0;
};
tScrollDelta AutoScrollDelta(int x, int y, int boxWidth, int boxHeight, const tScrollRanges& ranges);

}  // namespace tavrix::designer
