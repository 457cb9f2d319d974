/*
 * Connects the MDI windows with the main object: it opens group windows, decides whether a window
 * may close, and answers the diagrams' questions about links. The constructor hooks
 * OpenGroupWindow into the main object, and Wire does the same for each child window. These
 * callbacks capture the handler, so it must stay alive as long as wired windows can call it.
 * Closing a project window settles saving first, then stores the view settings and closes its
 * group windows, which return their elements through their own close query.
 */
#include "TxMdiHandlers.h"

#include <QtWidgets/QMdiArea>

#include <vector>

#include "DiagrammUndo.h"
#include "DiagrammWidget.h"
#include "MessageSink.h"
#include "TxMdi.h"

namespace tavrix::designer {

namespace {

// These are indexes into the language table that Text() reads.
constexpr int MsgSaveProject = 42;
constexpr int MsgGroupCaption = 43;
constexpr int MsgWarning = 73;
constexpr int MsgAttention = 74;
constexpr int MsgUnlinkQuestion = 96;
constexpr int MsgSupportPoint = 97;
constexpr int MsgEndlessLoop = 98;

// Stands for "a chain of support points that never ends"; only its name is ever read.
class tLoopMarker final : public tElement {
public:
    explicit tLoopMarker(std::string name) { Name = std::move(name); }
    std::unique_ptr<tElement> Create() const override { return std::make_unique<tLoopMarker>(Name); }
};

// A group window shows the project's events and menus as its project window does.
void CopyDiagramEvents(TVoiceDiagramm& To, const TVoiceDiagramm& From) {
    // The handlers are copied once, when the group window opens; one set on the project's diagram
    // later does not reach it. The two link callbacks are left to Wire.
    To.OnCreateElement = From.OnCreateElement;
    To.OnCanEdit = From.OnCanEdit;
    To.OnDeleteElement = From.OnDeleteElement;
    To.OnSelectionChange = From.OnSelectionChange;
    To.OnChange = From.OnChange;
    To.OnCopy = From.OnCopy;
    To.OnKeyPress = From.OnKeyPress;
}

}  // namespace

tMdiHandlers::tMdiHandlers(QMdiArea& Area, TtxMain& Main, gui::MessageSink& Sink)
    : area_(&Area), main_(Main), sink_(Sink), loopMarker_(std::make_unique<tLoopMarker>(std::string())) {
    // Kept as a replaceable callback; ChildCloseQuery counts an empty one as a failed save.
    SaveProject = [this](tProjectModel& window) { return main_.SaveProject(window); };
    main_.OpenGroupWindow = [this](tGruppeElement&, int group, int select) { return OpenGroupWindow(group, select); };
}

// The callback captures this handler, so the main object must not keep it any longer.
tMdiHandlers::~tMdiHandlers() { main_.OpenGroupWindow = nullptr; }

std::string tMdiHandlers::Text(int Index) const { return main_.anyLanguageDLG1.Text(Index); }

void tMdiHandlers::Wire(TMDIChild& Child) {
    Child.OnCloseQuery = [this](TMDIChild& c, bool& canClose) { ChildCloseQuery(c, canClose); };
    Child.OnActivate = [this](TMDIChild& c) { ChildActivate(c); };
    TVoiceDiagramm& d = Child.Diagramm();
    d.OnConfirmUnlink = [this](TVoiceDiagramm&, tElement* e) { return ConfirmUnlink(e); };
    d.OnResolveTarget = [this](TVoiceDiagramm&, tElement* e) { return ResolveLinkTarget(e); };
}

// True means that the question was asked and answered with No. With the question switched off or
// no element given, it returns false without asking, the same as for Yes.
bool tMdiHandlers::ConfirmUnlink(const tElement* Element) {
    if (!main_.Config.AckConnectionDeletion || !Element) return false;
    // A support point is described by a general text instead of its own name.
    const std::string what = Element->IsSupportPoint ? Text(MsgSupportPoint) : Element->Name;
    return sink_.Show(what + Text(MsgUnlinkQuestion), Text(MsgAttention), gui::MsgIcon::Question,
                      gui::MsgButtons::YesNo) == gui::MsgResult::No;
}

tElement* tMdiHandlers::ResolveLinkTarget(tElement* Element) {
    std::vector<const tElement*> visited;
    // Follows the links through support points to the first element that is not one, or to null
    // where the chain ends. With A linked to B and B back to A, the third step meets A again in
    // visited and returns the loop marker.
    while (Element && Element->IsSupportPoint) {
        for (const tElement* v : visited)
            if (v == Element) {
                // The name is set on each use, so it follows the current language. The one marker
                // is shared and owned by the handler; callers must not delete it.
                loopMarker_->Name = Text(MsgEndlessLoop);
                return loopMarker_.get();
            }
        visited.push_back(Element);
        // A support point linked to itself leads nowhere.
        Element = Element->NextElement == Element ? nullptr : Element->NextElement;
    }
    return Element;
}

void tMdiHandlers::ChildActivate(TMDIChild& Child) {
    if (Activated) Activated(Child);
    // Set after the listener has run, so the diagram is in mode 1 whatever the listener left
    // there.
    Child.Diagramm().Mode = 1;
}

// Each exit returns true, also those that open nothing.
bool tMdiHandlers::OpenGroupWindow(int GroupNumber, int SelectIndex) {
    if (!area_) return true;
    // Qt reports no active sub-window while the MDI area itself is not active; the current one
    // still names the window last used.
    QMdiSubWindow* sub = area_->activeSubWindow() ? area_->activeSubWindow() : area_->currentSubWindow();
    auto* active = dynamic_cast<TMDIChild*>(sub);
    if (!active) return true;
    // Called from a group window, this leads back to its project window, so the new window is
    // attached there and not to the group.
    TMDIChild& project = *active->ProjectWindow();
    tProjectModel& p = project.Model();
    if (GroupNumber < 0 || GroupNumber >= p.Groups.Count()) return true;
    tGruppenObj& group = p.Groups[GroupNumber];
    // A set Window means that the group is already open. Its window is found by comparing model
    // addresses and brought to the front instead of a second one being made.
    if (group.Window) {
        for (TMDIChild* w : project.GroupWindows()) {
            if (&w->Model() != group.Window) continue;
            w->show();
            area_->setActiveSubWindow(w);
            ChildActivate(*w);
        }
        return true;
    }
    auto model = std::make_unique<tProjectModel>();
    // Must be set before the window is built, because FormCreate takes the title from it.
    model->Caption = p.Caption + " " + Text(MsgGroupCaption) + group.Name;
    auto* w = new TMDIChild(std::move(model), nullptr, &project.Canvas->Pictures());
    CopyDiagramEvents(w->Diagramm(), project.Diagramm());
    Wire(*w);
    w->Canvas->SetMenus(project.Canvas->JumpMenu(), project.Canvas->PopupMenu());
    // Selects the element at SelectIndex and clears the others; an index outside the list leaves
    // nothing selected. This happens before AttachGroup, which passes the elements to the window.
    for (int i = 0; i < group.Elements.Count(); ++i) group.Elements[i].Selected = i == SelectIndex;
    w->AttachGroup(project, group, GroupNumber);
    area_->addSubWindow(w);
    w->showMaximized();
    area_->setActiveSubWindow(w);
    ChildActivate(*w);
    // This handler was copied from the project's diagram and may be empty.
    if (w->Diagramm().OnChange) w->Diagramm().OnChange(w->Diagramm());
    return true;
}

void tMdiHandlers::ChildCloseQuery(TMDIChild& Child, bool& CanClose) {
    CanClose = true;
    tProjectModel& m = Child.Model();
    if (!Child.IsProjectWindow()) {
        // No question about saving here: the elements go back to the project, which asks when its
        // own window closes.
        DetachGroupWindow(m);
        return;
    }
    if (m.Modified()) {
        // Yes saves, No goes on and drops the changes, Cancel keeps the window open.
        const gui::MsgResult r = sink_.Show(Text(MsgSaveProject) + m.Caption, Text(MsgWarning), gui::MsgIcon::Warning,
                                            gui::MsgButtons::YesNoCancel);
        // A save that failed keeps the window, or the changes would be gone.
        if (r == gui::MsgResult::Cancel || (r == gui::MsgResult::Yes && !(SaveProject && SaveProject(m)))) {
            CanClose = false;
            return;
        }
    }
    // Reached only when the project window is really going to close.
    main_.SaveViewSettings(m);
    // Each close() runs this query again for the group window and detaches it from the project's
    // model.
    for (TMDIChild* g : Child.GroupWindows()) g->close();
}

}  // namespace tavrix::designer
