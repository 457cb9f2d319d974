#pragma once
// TMDIChild: the project window (or group window) framing one canvas in the main window's
// MDI area. It opens maximised with a normal size of 642 x 455, is deleted when closed, and
// holds the canvas in a frameless scroll area. Keys reach the window first and are handed
// once to the diagram's key handling.
#include <QtWidgets/QMdiSubWindow>

#include <functional>
#include <memory>

#include "DiagrammCanvas.h"

class QScrollArea;

namespace tavrix::designer {

class TDiagrammWidget;
class tPictureSet;

class TMDIChild : public QMdiSubWindow {
public:
    static constexpr int NormalWidth = 642;
    static constexpr int NormalHeight = 455;

    // Key handling of a diagram: Windows virtual-key code and shift state (1 shift, 2 alt,
    // 4 ctrl). The canvas's own handling plugs in here; until then unhandled keys go to
    // the diagram's OnKeyPress.
    using KeyHandler = std::function<void(TVoiceDiagramm&, int Key, int Shift)>;
    static KeyHandler DefaultKeyDown();

    // Model: the window's part of the project model (owned by the caller's TtxMain).
    explicit TMDIChild(tProjectModel& Model, QWidget* Parent = nullptr, const tPictureSet* Pictures = nullptr);
    ~TMDIChild() override;

    tProjectModel& Model() { return model_; }
    TVoiceDiagramm& Diagramm() { return *diagram_; }
    QScrollArea* ScrollBox1 = nullptr;
    TDiagrammWidget* Canvas = nullptr;

    // A project window (not a group window); such windows are listed at exit.
    bool IsProjectWindow() const { return model_.ParentWindow == nullptr; }

    void SetZoom(int Percent);  // keeps the visible place
    void SetGrid(int Value) { diagram_->SetGrid(Value); }
    void SetGridVisible(bool Value) { diagram_->SetGridVisible(Value); }
    // Scrolls the box vertically by -Delta pixels (a wheel notch is 120).
    void WheelScroll(int Delta);
    // FormResize: the scroll ranges follow the canvas size at its zoom.
    void FormResize();

    // Hands a key to the diagram (the main window routes keys here).
    void KeyDown(int Key, int Shift);
    void KeyUp(int Key, int Shift);
    KeyHandler OnKeyDown = DefaultKeyDown();
    KeyHandler OnKeyUp;  // empty: nothing
    // Called from the destructor, so the main window can drop the model.
    std::function<void(TMDIChild&)> OnDestroy;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    tProjectModel& model_;
    std::unique_ptr<TVoiceDiagramm> diagram_;
};

// Windows virtual-key code of a Qt key (F1-F12, arrows, editing keys, digits, letters);
// 0 for keys without one.
int VirtualKey(int QtKey);
int ShiftState(Qt::KeyboardModifiers Modifiers);

}  // namespace tavrix::designer
