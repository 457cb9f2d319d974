#pragma once
// The main window's handlers for its project and group windows, one copy for the whole
// program: the question before a connection goes, the final target an output leads to (for
// the tool-tip), opening a group's window, activating a window and the question before a
// window closes. Questions go through the message sink.
#include <QtCore/QPointer>

#include <functional>
#include <memory>
#include <string>

#include "DiagrammCanvas.h"
#include "txdevelo.h"

class QMdiArea;

namespace tavrix::gui {
class MessageSink;
}

namespace tavrix::designer {

class TMDIChild;

class tMdiHandlers {
public:
    // Sets Main's OpenGroupWindow to OpenGroupWindow below.
    tMdiHandlers(QMdiArea& Area, TtxMain& Main, gui::MessageSink& Sink);
    ~tMdiHandlers();
    tMdiHandlers(const tMdiHandlers&) = delete;
    tMdiHandlers& operator=(const tMdiHandlers&) = delete;

    // Saves the project of a window; false when it was not saved. Default: Main.SaveProject.
    std::function<bool(tProjectModel&)> SaveProject;
    // The main window's part of activating a window (its controls); may be empty.
    std::function<void(TMDIChild&)> Activated;

    // Gives a window the handlers below (close query, activation, unlink question, target
    // resolver) and its diagram's group opening.
    void Wire(TMDIChild& Child);

    // True keeps the connection: only asked when the setting says so; No keeps it.
    bool ConfirmUnlink(const tElement* Element);
    // The element a link finally reaches through support points: nullptr for none or a
    // support point linked to itself, the loop marker for a loop.
    tElement* ResolveLinkTarget(tElement* Element);
    const tElement& LoopMarker() const { return *loopMarker_; }
    // Opens (or brings up) the window of group GroupNumber of the active window's project,
    // selecting its element SelectIndex (-1: none). Always true.
    bool OpenGroupWindow(int GroupNumber, int SelectIndex);
    void ChildActivate(TMDIChild& Child);
    // A group window gives its group back its elements and history; a project window asks
    // to save a changed project, writes the view file and closes its group windows.
    void ChildCloseQuery(TMDIChild& Child, bool& CanClose);

private:
    std::string Text(int Index) const;
    QPointer<QMdiArea> area_;
    TtxMain& main_;
    gui::MessageSink& sink_;
    std::unique_ptr<tElement> loopMarker_;
};

}  // namespace tavrix::designer
