#pragma once
// What one evaluation may do, counted where the work is done: the evaluator and every
// function charge the bytes they scan, compare, copy or build and the items they move, inside
// their own loops, before they do it. The budget belongs to the outermost evaluation running
// on the thread (parsestr and parseint inside it share it).
//
// Why an evaluation was refused as too large (error 13) is kept beside it, in the system's
// words, for the element that reports the failure.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace tavrix::runtime {

// A worker may do this much in one evaluation: a text at its bound read, searched and
// replaced, a list at its bound copied, with room to spare.
inline constexpr uint64_t MaxEvaluationWork = uint64_t{128} << 20;
// On an engine thread every line waits while an evaluation runs: this keeps one step to some
// dozens of milliseconds, and still lets a text at its bound be built and searched and a list
// at its bound be copied.
inline constexpr uint64_t EngineEvaluationWork = uint64_t{96} << 20;

// An evaluation moved off the engine because it outgrew its slice (tGiveUpAfterSlice) holds
// up no other line: it may do what the value bounds allow (a list at its bound sorted, a text
// at its bound converted), and only work far beyond that is refused.
inline constexpr uint64_t OffEngineEvaluationWork = uint64_t{4} << 30;
class tOffEngineBudget {
public:
    tOffEngineBudget();
    ~tOffEngineBudget();
    tOffEngineBudget(const tOffEngineBudget&) = delete;
    tOffEngineBudget& operator=(const tOffEngineBudget&) = delete;
};

// The bound of an evaluation starting on this thread.
uint64_t EvaluationWorkBound();

// Starts the budget of an outermost evaluation and forgets the last refusal.
void StartEvaluationBudget();
// Charges units; false (and the refusal noted, naming where) once the evaluation has done its
// share. Nothing may be done for units that were refused.
[[nodiscard]] bool SpendWork(uint64_t units, std::string_view where);
// What is left of the budget.
uint64_t WorkLeft();

// Every evaluation started on this thread inside the scope shares the budget the scope starts
// (the placeholders of a template), so many cheap evaluations cost what their bytes cost and
// no more than one evaluation may in all.
class tBudgetScope {
public:
    tBudgetScope();
    ~tBudgetScope();
    tBudgetScope(const tBudgetScope&) = delete;
    tBudgetScope& operator=(const tBudgetScope&) = delete;
};

// An evaluation on an engine thread inside this scope is given up once it outgrows a slice of
// the engine (this much work, or this much time), as long as nothing it did can be seen yet:
// its spending is then refused without a reason, it ends with error 13, and EvaluationGivenUp
// tells the caller to run it again off the engine. Off an engine thread the scope does nothing.
inline constexpr uint64_t EngineSliceWork = uint64_t{4} << 20;
inline constexpr std::chrono::milliseconds EngineSliceTime{5};
class tGiveUpAfterSlice {
public:
    tGiveUpAfterSlice();
    ~tGiveUpAfterSlice();
    tGiveUpAfterSlice(const tGiveUpAfterSlice&) = delete;
    tGiveUpAfterSlice& operator=(const tGiveUpAfterSlice&) = delete;
};
// Said by a function just before it does what stays when its evaluation ends (a list changed, a
// queue joined or left, a temporary name drawn): from then on the evaluation runs to its end
// where it is. False when the evaluation was given up already: nothing may then be done.
// A list changes only the evaluation's own variables (its copies, off the engine); the queues
// and the temporary-name counter are shared by every line.
enum class tEffectOn { VariableList, SharedState };
[[nodiscard]] bool NoteEvaluationEffect(tEffectOn on = tEffectOn::SharedState);
// How many effects on shared state this thread has done so far.
uint64_t SharedEffectsDone();
// True when the last outermost evaluation on this thread was given up at its slice.
bool EvaluationGivenUp();

// Inside the scope, every charge on this thread fails from the moment *stop is set (its
// element stopped or went): work nobody waits for any more ends at its next charge, without a
// reason of its own. A null stop keeps what an outer scope set.
class tStopWhen {
public:
    explicit tStopWhen(const std::atomic<bool>* stop);
    ~tStopWhen();
    tStopWhen(const tStopWhen&) = delete;
    tStopWhen& operator=(const tStopWhen&) = delete;

private:
    const std::atomic<bool>* outer_;
};
// True when the stop of the running tStopWhen is set.
bool EvaluationStopped();

// Keeps text as the reason of the running evaluation's error 13 unless one is kept already.
void NoteRefusal(std::string text);
// The reason of the last error 13 on this thread; empty when the last evaluation had none.
const std::string& LastRefusal();
// LastRefusal, forgotten: for the one report of a failure.
std::string TakeRefusal();
void ForgetRefusal();

}  // namespace tavrix::runtime
