/*
 * Keeps a bounded queue of system messages, turns packed records into byte vectors and back, and
 * moves a delayed cycle to its next due time. The queue is shared between threads: each of its
 * methods locks mu_, and the count of dropped messages kept by Append is handed out by TakeFirst
 * before any text. The remaining functions work only on what they are given.
 */
#include "txServiceDaten.h"

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace tavrix::runtime {

uint64_t SystemMessageList::Append(std::string message) {
    std::lock_guard lock(mu_);
    if (messages_.size() >= kBound) {
        messages_.pop_front();
        ++leftOut_;
    }
    messages_.push_back(std::move(message));
    return leftOut_;
}

std::optional<std::string> SystemMessageList::TakeFirst() {
    std::lock_guard lock(mu_);
    // The notice goes out first and takes no message with it: after 1002 appends the first call
    // returns the notice for 2, and the next one the oldest text kept.
    if (leftOut_ > 0) {
        const uint64_t n = leftOut_;
        leftOut_ = 0;
        return fmt::format("{} older system messages were left out", n);
    }
    if (messages_.empty()) return std::nullopt;
    std::string m = std::move(messages_.front());
    messages_.pop_front();
    return m;
}

size_t SystemMessageList::Count() const {
    std::lock_guard lock(mu_);
    return messages_.size();
}

void SystemMessageList::Clear() {
    std::lock_guard lock(mu_);
    messages_.clear();
    leftOut_ = 0;
}

SystemMessageList& SystemMessages() {
    static SystemMessageList list;
    return list;
}

std::vector<uint8_t> BytesToVariantArray(const void* buffer, size_t size) {
    const auto* p = static_cast<const uint8_t*>(buffer);
    return std::vector<uint8_t>(p, p + size);
}

platform::Status VariantArrayToBytes(const std::vector<uint8_t>& v, void* buffer, size_t size) {
    if (v.size() != size)
        return platform::Status::Error(
            EINVAL, fmt::format("record of {} bytes where {} bytes are expected", v.size(), size));
    if (size) std::memcpy(buffer, v.data(), size);
    return platform::Status::Ok();
}

void AdvanceTimerDue(tCyclicFields& e, const platform::Clock& clock) {
    if (!e.cycle_delayed) return;
    const TDateTime now = LocalNow(clock);
    const int64_t today = DatePart(now);
    const int64_t nowSec = SecondsOfDay(now);
    // Only the time of day of the stored value counts; its date is overwritten below.
    const int64_t startSec = SecondsOfDay(e.cycle_starttime);
    int64_t dueDay = today;
    int64_t dueSec = startSec;
    if (nowSec > startSec) {
        const int64_t late = nowSec - startSec;
        switch (e.cycle_time) {
        case 3:
            dueDay = today + e.cycle;
            break;
        case 2:
            // Start 08:00, now 10:30, every 2 hours: 9000 / 3600 / 2 gives 1, plus 1 makes 2
            // cycles, so 12:00. The + 1 puts the result after now, never on it.
            if (e.cycle > 0) dueSec = startSec + (late / 3600 / e.cycle + 1) * e.cycle * 3600;
            break;
        case 1:
            if (e.cycle > 0) dueSec = startSec + (late / 60 / e.cycle + 1) * e.cycle * 60;
            break;
        default:
            break;  // today at the start time: past, due at once
        }
    }
    // dueSec may exceed 86400; the division then carries the surplus into the next day.
    e.cycle_starttime = static_cast<double>(dueDay) + static_cast<double>(dueSec) / 86400.0;
}

}  // namespace tavrix::runtime
