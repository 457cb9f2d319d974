#pragma once
// Where an element reports that an edit changed it. The undo list of the canvas that shows the
// element implements it; the snapshot holds the state from before the edit.
#include <memory>

namespace tavrix::designer {

class tFileElement;

class UndoRecorder {
public:
    virtual ~UndoRecorder() = default;
    // Records one "Element verändert" event for element; takes the snapshot.
    virtual void AddElementChangedUndo(tFileElement& element,
                                       std::unique_ptr<tFileElement> snapshot) = 0;
};

// While it lives, the changes element dialogs make are recorded by recorder: an edit started
// from a canvas is recorded in that canvas's list, whichever window is active.
class tRecordingScope {
public:
    tRecordingScope(UndoRecorder*& slot, UndoRecorder& recorder) : slot_(slot), previous_(slot) { slot = &recorder; }
    ~tRecordingScope() { slot_ = previous_; }
    tRecordingScope(const tRecordingScope&) = delete;
    tRecordingScope& operator=(const tRecordingScope&) = delete;

private:
    UndoRecorder*& slot_;
    UndoRecorder* previous_;
};

}  // namespace tavrix::designer
