#pragma once
// Small shared pieces of the service: the system-message list, the byte-vector form of the
// packed records that cross the remote interface, and the next due time of a delayed cycle.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "TDateTime.h"
#include "tavrix/platform/Clock.h"
#include "tavrix/platform/Status.h"

namespace tavrix::runtime {

// System messages: the engine appends, the remote interface takes them from the front.
// Peers cause them at will, so the list keeps the newest kBound: the oldest give way, and the
// next one taken says how many were left out. Thread-safe.
class SystemMessageList {
public:
    static constexpr size_t kBound = 1000;

    // The number left out since the list was last taken from (0: none).
    uint64_t Append(std::string message);
    std::optional<std::string> TakeFirst();
    size_t Count() const;
    void Clear();

private:
    mutable std::mutex mu_;
    std::deque<std::string> messages_;
    uint64_t leftOut_ = 0;
};
SystemMessageList& SystemMessages();  // the process-wide list

// A copy of size bytes of a packed record.
std::vector<uint8_t> BytesToVariantArray(const void* buffer, size_t size);
// Copies a received record into buffer. A record whose length is not exactly size is refused
// (error, buffer untouched): a short one would be read beyond its end.
platform::Status VariantArrayToBytes(const std::vector<uint8_t>& v, void* buffer, size_t size);

// The cyclic fields of a number entry.
struct tCyclicFields {
    bool cyclic = false;
    int32_t cycle = 0;
    int32_t cycle_time = 0;  // 0 seconds, 1 minutes, 2 hours, 3 days
    bool cycle_delayed = false;
    TDateTime cycle_starttime = 0;  // the next due date and time
};

// Only with cycle_delayed: puts cycle_starttime on the next due moment after now. Before
// today's start time that is today's start time. Later, an hour or minute cycle steps from
// today's start time in whole cycles until it passes now; a day cycle lands on the start time
// `cycle` days from today; a seconds cycle (or a cycle <= 0) keeps today's start time, which
// is already past and therefore due at once. Whole seconds throughout.
void AdvanceTimerDue(tCyclicFields& entry, const platform::Clock& clock = platform::Clock::real());

}  // namespace tavrix::runtime
