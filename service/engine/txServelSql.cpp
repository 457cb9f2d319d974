// The engine's small shared counters and locks: ping sequence numbers and the per-kind locks
// around SQL connections.
#include "txServel.h"

#include "tavrix/platform/Debug.h"
#include "tavrix/platform/Registry.h"

namespace tavrix::service {

uint16_t TTavrixService::NextPingSequence() {
    std::lock_guard lock(PingLock);
    return ++PingSequence;  // uint16_t: 0xFFFF wraps to 0
}

// A kind whose value reads exactly 1 is trusted to cope with parallel use; anything else, and
// a key we cannot open or create, serialises the kind.
tSqlLockTable ReadSqlLockTable() {
    auto& reg = platform::Registry::instance();
    const platform::RegRoot root = platform::RegRoot::LocalMachine;
    bool usable = reg.keyExists(root, kSqlLockKey);
    if (!usable) {
        usable = reg.createKey(root, kSqlLockKey).ok();
        if (!usable) platform::debugf("engine: SQL lock key unusable, every kind locked");
    }
    tSqlLockTable locks;
    for (size_t i = 0; i < locks.size(); ++i) {
        const std::optional<uint32_t> v =
            usable ? reg.getDword(root, kSqlLockKey, kSqlKindNames[i]) : std::nullopt;
        if (v != 1u) locks[i] = std::make_unique<platform::Semaphore>();
    }
    return locks;
}

void TTavrixService::CreateSqlLocks() { SqlLocks = ReadSqlLockTable(); }

// A semaphore rather than a mutex: the SQL worker of a line may give the lock back on a
// thread other than the one that took it.
bool TTavrixService::LockSqlConnection(int32_t Index) {
    if (Index < 0 || Index >= kSqlKindCount || !SqlLocks[static_cast<size_t>(Index)]) return false;
    SqlLocks[static_cast<size_t>(Index)]->acquire("LockSqlConnection", Index);
    return true;
}

bool TTavrixService::UnlockSqlConnection(int32_t Index) {
    if (Index < 0 || Index >= kSqlKindCount || !SqlLocks[static_cast<size_t>(Index)]) return false;
    SqlLocks[static_cast<size_t>(Index)]->release();
    return true;
}

}  // namespace tavrix::service
