#include "ScriptState.h"

namespace tavrix::runtime {

namespace {
thread_local int tHeldDepth = 0;
}

std::recursive_mutex& ScriptStateMutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

bool ScriptStateHeldByThisThread() { return tHeldDepth > 0; }

ScriptStateLock::ScriptStateLock() {
    ScriptStateMutex().lock();
    ++tHeldDepth;
}

ScriptStateLock::~ScriptStateLock() {
    --tHeldDepth;
    ScriptStateMutex().unlock();
}

ScriptStateUnlocked::ScriptStateUnlocked() : depth_(tHeldDepth) {
    for (int i = 0; i < depth_; ++i) ScriptStateMutex().unlock();
    tHeldDepth = 0;
}

ScriptStateUnlocked::~ScriptStateUnlocked() {
    for (int i = 0; i < depth_; ++i) ScriptStateMutex().lock();
    tHeldDepth = depth_;
}

}  // namespace tavrix::runtime
