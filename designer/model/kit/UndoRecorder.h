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

}  // namespace tavrix::designer
