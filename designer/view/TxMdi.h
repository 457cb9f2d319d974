#pragma once
// TMDIChild: the project window (or group window) framing one canvas in the main window's
// MDI area. It opens maximised with a normal size of 642 x 455, is deleted when closed, and
// holds the canvas in a frameless scroll area. Keys reach the window first and are handed
// once to the diagram's key handling.
#include <QtCore/QPointer>
#include <QtWidgets/QMdiSubWindow>

#include <functional>
#include <memory>
#include <vector>

#include "DiagrammCanvas.h"

class QScrollArea;

namespace tavrix::designer {

class TDiagrammWidget;
class tPictureSet;

class TMDIChild : public QMdiSubWindow {
public:
    static constexpr int NormalWidth = 642;
    static constexpr int NormalHeight = 455;

    // Model: the window's part of the project model (owned by the caller's TtxMain).
    explicit TMDIChild(tProjectModel& Model, QWidget* Parent = nullptr, const tPictureSet* Pictures = nullptr);
    // A window that owns its model (a group window).
    explicit TMDIChild(std::unique_ptr<tProjectModel> Model, QWidget* Parent = nullptr,
                       const tPictureSet* Pictures = nullptr);
    ~TMDIChild() override;

    tProjectModel& Model() { return model_; }
    TVoiceDiagramm& Diagramm() { return *diagram_; }
    QScrollArea* ScrollBox1 = nullptr;
    TDiagrammWidget* Canvas = nullptr;

    // A project window (not a group window); such windows are listed at exit.
    bool IsProjectWindow() const { return model_.ParentWindow == nullptr; }
    // The project window of a group window (itself for a project window).
    TMDIChild* ProjectWindow() { return parent_ ? parent_.data() : this; }
    // The open group windows of a project window.
    std::vector<TMDIChild*> GroupWindows() const;
    // Makes this window show group number of Project's window (the folder lists, raster,
    // zoom, the group's elements and its undo history).
    void AttachGroup(TMDIChild& Project, tGruppenObj& Group, int Number);

    void SetZoom(int Percent);  // keeps the visible place
    void SetGrid(int Value) { diagram_->SetGrid(Value); }
    void SetGridVisible(bool Value) { diagram_->SetGridVisible(Value); }
    // Scrolls the box vertically by -Delta pixels (a wheel notch is 120).
    void WheelScroll(int Delta);
    // The scroll ranges follow the canvas size at its zoom; a step is a hundredth of them.
    void FormResize();
    // One auto-scroll tick: scrolls towards the cursor when it is near or beyond an edge.
    void AutoScroll();
    // Where the cursor is (global pixels); tests put it where they need it.
    std::function<QPoint()> CursorPos;

    // Hands a key to the diagram (the main window routes keys here too).
    void KeyDown(int Key, int Shift);
    void KeyUp(int Key, int Shift);
    // Asked before the window closes; false keeps it open.
    std::function<void(TMDIChild&, bool& CanClose)> OnCloseQuery;
    // The window became the active one.
    std::function<void(TMDIChild&)> OnActivate;
    // Called from the destructor, so the main window can drop the model.
    std::function<void(TMDIChild&)> OnDestroy;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void FormCreate(const tPictureSet* Pictures);
    std::unique_ptr<tProjectModel> ownModel_;  // a group window's
    tProjectModel& model_;
    std::unique_ptr<TVoiceDiagramm> diagram_;
    QPointer<TMDIChild> parent_;                 // a group window's project window
    std::vector<QPointer<TMDIChild>> groupWindows_;  // a project window's open group windows
};

// Windows virtual-key code of a Qt key (F1-F12, arrows, editing keys, digits, letters);
// 0 for keys without one.
int VirtualKey(int QtKey);
int ShiftState(Qt::KeyboardModifiers Modifiers);

}  // namespace tavrix::designer
