/*
 * Counts the work of the evaluation running on the current thread and refuses charges once a limit
 * is passed. The counters and flags are thread-local, so they need no lock, and a scope object
 * must end on the thread that made it. StartEvaluationBudget resets the count and fixes the bound;
 * SpendWork then tests the stop flag, the engine slice and the bound, in that order.
 */
#include "ScriptBudget.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include <fmt/format.h>

#include "EngineLoop.h"

namespace tavrix::runtime {

namespace {

thread_local uint64_t tWork = 0;
thread_local uint64_t tBound = MaxEvaluationWork;
thread_local std::string tRefusal;
thread_local int tScopes = 0;
thread_local bool tOffEngine = false;
thread_local bool tSliceOn = false;
thread_local std::chrono::steady_clock::time_point tSliceStart;
thread_local uint32_t tSliceChecks = 0;
thread_local bool tEffect = false;
thread_local bool tGivenUp = false;
thread_local uint64_t tSharedEffects = 0;
thread_local const std::atomic<bool>* tStop = nullptr;

// Work is the usual measure; the clock is read now and then for work that costs more per unit
// than bytes copied.
bool SliceOutgrown(uint64_t units) {
    // The min keeps the subtraction from wrapping once tWork is past the slice. With 3 MiB done of
    // 4, a charge of 2 MiB exceeds the 1 MiB left.
    if (units > EngineSliceWork - std::min(tWork, EngineSliceWork)) return true;
    return (++tSliceChecks & 63u) == 0 && std::chrono::steady_clock::now() - tSliceStart >= EngineSliceTime;
}

}  // namespace

tOffEngineBudget::tOffEngineBudget() { tOffEngine = true; }
tOffEngineBudget::~tOffEngineBudget() { tOffEngine = false; }

uint64_t EvaluationWorkBound() {
    if (tOffEngine) return OffEngineEvaluationWork;
    return OnAnEngineThread() ? EngineEvaluationWork : MaxEvaluationWork;
}

void StartEvaluationBudget() {
    // Inside a tBudgetScope this does nothing, so work, refusal and flags carry over between its
    // evaluations.
    if (tScopes > 0) return;
    tWork = 0;
    tBound = EvaluationWorkBound();
    tRefusal.clear();
    tEffect = false;
    tGivenUp = false;
}

tGiveUpAfterSlice::tGiveUpAfterSlice() {
    tSliceOn = OnAnEngineThread();
    tGivenUp = false;  // what an earlier evaluation said is not this one's
    tEffect = false;
    tSliceStart = std::chrono::steady_clock::now();
}

tGiveUpAfterSlice::~tGiveUpAfterSlice() { tSliceOn = false; }

bool NoteEvaluationEffect(tEffectOn on) {
    if (tSliceOn && tGivenUp) return false;
    tEffect = true;
    if (on == tEffectOn::SharedState) ++tSharedEffects;
    return true;
}

uint64_t SharedEffectsDone() { return tSharedEffects; }

bool EvaluationGivenUp() { return tGivenUp; }

tBudgetScope::tBudgetScope() {
    // Must run before the increment: StartEvaluationBudget returns at once when tScopes is above
    // 0.
    if (tScopes == 0) StartEvaluationBudget();
    ++tScopes;
}

tBudgetScope::~tBudgetScope() { --tScopes; }

tStopWhen::tStopWhen(const std::atomic<bool>* stop) : outer_(tStop) {
    if (stop) tStop = stop;
}

tStopWhen::~tStopWhen() { tStop = outer_; }

bool EvaluationStopped() { return tStop && tStop->load(std::memory_order_relaxed); }

bool SpendWork(uint64_t units, std::string_view where) {
    if (EvaluationStopped()) {
        // One past the bound makes WorkLeft 0 and fails later charges of one unit or more until
        // the budget restarts.
        tWork = tBound + 1;
        return false;
    }
    // After a noted effect the slice no longer counts, and only the bound below can refuse.
    if (tSliceOn && (tGivenUp || (!tEffect && SliceOutgrown(units)))) {
        tGivenUp = true;
        tWork = tBound + 1;
        return false;
    }
    // Comparing with the remainder, not with tWork + units, keeps a huge charge from overflowing.
    if (units > tBound - std::min(tWork, tBound)) {
        tWork = tBound + 1;
        NoteRefusal(fmt::format("Auswertung zu aufwendig: mehr als {} Bytes Arbeit (gelesen, verglichen, kopiert) in {}",
                                tBound, where));
        return false;
    }
    tWork += units;
    return true;
}

uint64_t WorkLeft() { return tWork >= tBound ? 0 : tBound - tWork; }

void NoteRefusal(std::string text) {
    if (tSliceOn && tGivenUp) return;  // nothing was refused: the evaluation goes on elsewhere
    if (EvaluationStopped()) return;    // nobody waits for its words
    if (tRefusal.empty()) tRefusal = std::move(text);
}

const std::string& LastRefusal() { return tRefusal; }

std::string TakeRefusal() { return std::exchange(tRefusal, std::string()); }

void ForgetRefusal() { tRefusal.clear(); }

}  // namespace tavrix::runtime
