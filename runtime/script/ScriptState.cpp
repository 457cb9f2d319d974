#include "ScriptState.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <string>

#include "EngineLoop.h"
#include "RunningLog.h"
#include "StepWatch.h"

namespace tavrix::runtime {

namespace {
thread_local int tHeldDepth = 0;
thread_local const std::string* tHolderName = nullptr;  // NameScriptStateHolder's
thread_local bool tOwnCopies = false;

// Engine threads waiting for the lock now.
std::atomic<int> gEngineWaiters{0};
// How long a thread taking the lock again waits for a waiting engine thread to take it first.
constexpr std::chrono::milliseconds kEngineFirst{20};

std::mutex gHolderMu;
std::string gHolder;  // of the thread that holds the lock now; empty while it is free

void NoteHolder() {
    std::string name = tHolderName ? *tHolderName : OnAnEngineThread() ? "the engine" : "another thread";
    std::lock_guard lock(gHolderMu);
    gHolder = std::move(name);
}

void NoteFree() {
    std::lock_guard lock(gHolderMu);
    gHolder.clear();
}

// Takes the lock another thread holds; an engine thread that waits long names that thread.
void LockAfterWaiting(std::recursive_mutex& m) {
    const std::string holder = ScriptStateHolder();
    const auto start = std::chrono::steady_clock::now();
    const bool engine = OnAnEngineThread();
    if (engine) gEngineWaiters.fetch_add(1, std::memory_order_relaxed);
    m.lock();
    if (engine) gEngineWaiters.fetch_sub(1, std::memory_order_relaxed);
    const auto waited = std::chrono::steady_clock::now() - start;
    if (waited < kStallLogBound || !OnAnEngineThread()) return;
    try {
        RunningLog("engine waited " +
                   std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(waited).count()) +
                   " ms for the script lock, held by " + holder);
    } catch (...) {
        // The report never fails the step that waited.
    }
}
}  // namespace

std::recursive_mutex& ScriptStateMutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

bool ScriptStateHeldByThisThread() { return tHeldDepth > 0; }

void NameScriptStateHolder(const std::string& name) { tHolderName = &name; }

std::string ScriptStateHolder() {
    std::lock_guard lock(gHolderMu);
    return gHolder.empty() ? "another thread" : gHolder;
}

ScriptStateLock::ScriptStateLock() {
    std::recursive_mutex& m = ScriptStateMutex();
    if (!m.try_lock()) LockAfterWaiting(m);
    if (++tHeldDepth == 1) NoteHolder();
}

ScriptStateLock::~ScriptStateLock() {
    if (--tHeldDepth == 0) NoteFree();
    ScriptStateMutex().unlock();
}

ScriptStateOwnCopies::ScriptStateOwnCopies() { tOwnCopies = true; }
ScriptStateOwnCopies::~ScriptStateOwnCopies() { tOwnCopies = false; }
bool OnOwnScriptCopies() { return tOwnCopies; }

ScriptStateUnlocked::ScriptStateUnlocked() : depth_(tHeldDepth) {
    if (depth_ > 0) NoteFree();
    for (int i = 0; i < depth_; ++i) ScriptStateMutex().unlock();
    tHeldDepth = 0;
}

ScriptStateUnlocked::~ScriptStateUnlocked() {
    if (depth_ > 0 && !OnAnEngineThread()) {
        // The mutex is not fair: without this a worker would take it straight back.
        const auto until = std::chrono::steady_clock::now() + kEngineFirst;
        while (gEngineWaiters.load(std::memory_order_relaxed) > 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
    }
    for (int i = 0; i < depth_; ++i) ScriptStateMutex().lock();
    tHeldDepth = depth_;
    if (depth_ > 0) NoteHolder();
}

}  // namespace tavrix::runtime
