/*
 * Provides one recursive mutex for the whole process. ScriptStateLock takes it and counts its
 * nesting per thread; locking the mutex directly is not counted.
 */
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

}  // namespace tavrix::runtime
