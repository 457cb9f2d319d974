#pragma once
// The files of a call that are written once it has ended (its call-log record, its extended log
// joined to the project's), written by one thread of their own in the order the calls ended: a
// log folder on a disk that does not answer holds up that thread, never the engine's lines.
#include <chrono>
#include <functional>
#include <optional>

namespace tavrix::service {

// Queued behind everything handed over before; runs on the writer thread.
void WriteAfterTheCall(std::function<void()> work);

// Waits until everything handed over so far is written (a blocking call); with a bound, false
// when the writer was not through by then.
bool WaitForCallFiles(std::optional<std::chrono::milliseconds> bound = std::nullopt);

}  // namespace tavrix::service
