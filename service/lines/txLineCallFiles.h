#pragma once
// The files of a call that are written once it has ended (its call-log record, its extended log
// joined to the project's), written by one thread of their own in the order the calls ended: a
// log folder on a disk that does not answer holds up that thread, never the engine's lines.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tavrix::service {

// Queued behind everything handed over before; runs on the writer thread.
void WriteAfterTheCall(std::function<void()> work);

// Waits until everything handed over so far is written, here and to every tOrderedFileWork (a
// blocking call); with a bound, false when they were not through by then.
bool WaitForCallFiles(std::optional<std::chrono::milliseconds> bound = std::nullopt);

// One line's file work in the order the line hands it over (its extended log made, finished or
// dropped), on a thread that lives while there is work: a disk that does not answer holds up this
// line's files, never the engine nor the files of other lines. When no thread can be started the
// work goes to the writer above, still in its order.
class tOrderedFileWork {
public:
    tOrderedFileWork();
    // Runs after everything handed over before.
    void Add(std::function<void()> work);
    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace tavrix::service
