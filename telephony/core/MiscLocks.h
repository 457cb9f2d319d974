#pragma once
// The library's locks: count-1 semaphores that record where their holder took them, and
// auto-reset events (both from the platform layer). A waiter never gives up; it writes the
// contention line to the debug sink every LockTrace wait.
#include "tavrix/platform/Sync.h"

namespace zelo32 {

using Semaphore = tavrix::platform::Semaphore;
using Event = tavrix::platform::Event;

void acquireSemaphore(Semaphore& s, const char* module, int line);
inline void releaseSemaphore(Semaphore& s) { s.release(); }

// Takes a semaphore for one scope.
class SemaphoreGuard {
public:
    SemaphoreGuard(Semaphore& s, const char* module, int line) : s_(s) { acquireSemaphore(s_, module, line); }
    ~SemaphoreGuard() { s_.release(); }
    SemaphoreGuard(const SemaphoreGuard&) = delete;
    SemaphoreGuard& operator=(const SemaphoreGuard&) = delete;

private:
    Semaphore& s_;
};

#define ZELO32_CONCAT_INNER(a, b) a##b
#define ZELO32_CONCAT(a, b) ZELO32_CONCAT_INNER(a, b)
#define ZELO32_LOCK(sem) \
    ::zelo32::SemaphoreGuard ZELO32_CONCAT(zelo32Guard, __LINE__)((sem), __FILE__, __LINE__)

}  // namespace zelo32
