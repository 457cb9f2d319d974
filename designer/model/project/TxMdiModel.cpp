/*
 * Holds the state of a project window and lends a group's elements and undo history to a group
 * window while that is open. AttachGroupWindow and DetachGroupWindow work as a pair around the
 * same swap, and GroupElements and Modified look in the window or in the group depending on which
 * side holds the data. The remaining functions are plain arithmetic for zoom, diagram size and
 * scrolling.
 */
#include "TxMdiModel.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "txelemen.h"

namespace tavrix::designer {

tProjectModel::tProjectModel() : own_(std::make_unique<tElementList>()), elements_(own_.get()) {}

tProjectModel::~tProjectModel() = default;

void tProjectModel::UseElements(tElementList* list) {
    if (list) {
        elements_ = list;
        return;
    }
    // A new list is made even if the old own one was never shown; elements left in the old one are
    // destroyed with it.
    own_ = std::make_unique<tElementList>();
    elements_ = own_.get();
}

void tProjectModel::ForEachElementList(const std::function<void(tElementList&)>& Visit) {
    Visit(Elements());
    for (tGruppenObj& g : Groups) Visit(GroupElements(g));
}

tElementList& tProjectModel::GroupElements(tGruppenObj& group) {
    return group.Window ? group.Window->Elements() : group.Elements;
}

bool tProjectModel::Modified() const {
    if (!UndoList.Empty()) return true;
    for (const tGruppenObj& g : Groups) {
        // While a window is open the group's history sits in the window, so group.UndoList would
        // give the wrong answer.
        const tUndoList& undo = g.Window ? g.Window->UndoList : g.UndoList;
        if (!undo.Empty()) return true;
    }
    return false;
}

void AttachGroupWindow(tProjectModel& window, tProjectModel& project, tGruppenObj& group, int number) {
    window.ParentWindow = &project;
    window.Group = &group;
    window.WaveFolders = project.WaveFolders;
    window.DatabaseFolders = project.DatabaseFolders;
    window.FaxFolders = project.FaxFolders;
    window.MiscFolders = project.MiscFolders;
    window.Paths = project.Paths;
    window.Grid = project.Grid;
    window.GridVisible = project.GridVisible;
    window.Zoom = project.Zoom;
    window.ShownGroup = number;
    window.UseElements(&group.Elements);
    for (tFileElement& e : group.Elements) {
        // The elements point at the window's own zoom, so later zoom changes there reach them
        // without touching the project.
        e.ZoomRef = &window.Zoom;
        e.PrintScaleRef = &window.PrintScale;
    }
    group.Window = &window;
    std::swap(window.UndoList, group.UndoList);
}

void DetachGroupWindow(tProjectModel& window) {
    tGruppenObj* group = window.Group;
    if (!group) return;
    // The second swap returns the history, with whatever was added meanwhile, to the group.
    std::swap(window.UndoList, group->UndoList);
    // The group's elements outlive the window: they go back to the project's zoom.
    if (tProjectModel* project = window.ParentWindow) {
        for (tFileElement& e : group->Elements) {
            e.ZoomRef = &project->Zoom;
            e.PrintScaleRef = &project->PrintScale;
        }
    }
    window.UseElements(nullptr);
    group->Window = nullptr;
    window.Group = nullptr;
}

bool IsZoomLevel(int percent) { return std::ranges::find(ZoomLevels, percent) != std::end(ZoomLevels); }

bool IsGridStep(int units) { return std::ranges::find(GridSteps, units) != std::end(GridSteps); }

bool DiagramSideFits(int64_t units) {
    constexpr int64_t kWidestWidget = 16777215;  // QWIDGETSIZE_MAX
    // At 200 percent a side of 8388607 gives 16777214 and fits; 8388608 gives 16777216 and does
    // not.
    return units > 0 && units * std::ranges::max(ZoomLevels) / 100 <= kWidestWidget;
}

tScrollRanges ScrollRanges(int diagramWidth, int diagramHeight, int zoom) {
    return {diagramWidth * zoom / 100, diagramHeight * zoom / 100};
}

// Integer division: a range of 6200 gives 62, one below 100 gives 0 and does not scroll.
int ScrollStep(int range) { return range / 100; }

// The border is 10 pixels wide on each side. In a box narrower than 20 pixels both horizontal
// tests can hold, and the two steps cancel out.
tScrollDelta AutoScrollDelta(int x, int y, int boxWidth, int boxHeight, const tScrollRanges& ranges) {
    const int h = ScrollStep(ranges.Horizontal);
    const int v = ScrollStep(ranges.Vertical);
    tScrollDelta d;
    if (x < 10) d.X -= h;
    if (x > boxWidth - 10) d.X += h;
    if (y < 10) d.Y -= v;
    if (y > boxHeight - 10) d.Y += v;
    return d;
}

}  // namespace tavrix::designer
