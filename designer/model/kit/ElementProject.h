#pragma once
// What an element sees of the project it lies in: the window interface tElementProject (the
// folder lists its file references resolve in, the path mapper that reaches them, and the
// project file, database entries and element lists the start element works on), and a group
// of the project with the undo history it keeps while no window shows it. The project window's
// model (tProjectModel) implements the interface.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Tcoll.h"
#include "txRecDefLists.h"
#include "txelemen.h"

namespace tavrix::platform {
class PathMapper;
}

namespace tavrix::designer {

class tProjectModel;

class tElementProject {
public:
    virtual ~tElementProject() = default;

    // Folder entries are stored paths ending in a backslash.
    std::vector<std::string> WaveFolders;      // wave, wavein, comwave
    std::vector<std::string> DatabaseFolders;  // db, comdb
    std::vector<std::string> FaxFolders;       // sff, comsff
    std::vector<std::string> MiscFolders;      // misc, commisc, sff, comsff

    // Builds the four lists from the project folder and the data folder (both stored paths;
    // a missing trailing backslash is added; an empty one stays empty).
    void BuildFolderLists(std::string_view projectFolder, std::string_view dataFolder);

    // Turns the stored paths above into native ones for every file access; none = no access.
    const platform::PathMapper* Paths = nullptr;

    std::string ProjectFile;      // stored path of the project file
    runtime::tDBParams DBParams;  // the project's database entries

    // The list the window shows.
    virtual tElementList& Elements() = 0;
    virtual const tElementList& Elements() const = 0;
    // The project window: this one, or the project of a group window.
    virtual tElementProject& Project() = 0;
    // The window's whole model, for the dialogs that work on it.
    virtual tProjectModel& Model() = 0;
    // Every element list of the project as it stands now: the window's, then each group's.
    virtual void ForEachElementList(const std::function<void(tElementList&)>& Visit) = 0;
};

class tGruppenObj;

// One record of an undo event (kinds and their undo in DiagrammUndo.h). It owns what undo
// needs to put things back.
class tUndoItem {
public:
    tUndoItem();
    ~tUndoItem();
    int Kind = 0;
    tFileElement* Element = nullptr;  // the element concerned; cleared once undo has used it
    // Kind 1: the copy from before the change; kind 2: a position record; kind 3: the deleted
    // element (Element points to it); kind 0 after undo: the element undo took out.
    std::unique_ptr<tElement> Snapshot;
    int GroupIndex = 0;                  // kind 4: the group's position in the project's list
    std::unique_ptr<tGruppenObj> Group;  // kind 4: the removed group
};

// One undoable action: its kind (the caption), the element it names and the item records undo
// processes in order (DiagrammUndo.h). Freeing the event frees what its items hold.
class tUndoEvent {
public:
    tUndoEvent();
    virtual ~tUndoEvent();
    int Kind = 0;
    std::string ElementName;
    runtime::tObjList<tUndoItem> Items;
};
using tUndoList = runtime::tObjList<tUndoEvent>;

// One group of a project: its element list, its undo history while no window shows it, and
// that window while one does.
class tGruppenObj {
public:
    static constexpr size_t MaxNameLength = 40;
    // Never reused while the program runs: a copy on the clipboard finds its group by it, and
    // a group that is gone is never taken for a new one at the same address.
    const std::uint64_t Id = NewId();
    tElementList Elements;
    tProjectModel* Window = nullptr;
    std::string Name;
    tUndoList UndoList;

private:
    static std::uint64_t NewId();
};

}  // namespace tavrix::designer
