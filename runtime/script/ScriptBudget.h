#pragma once
// What one evaluation may do, counted where the work is done: the evaluator and every
// function charge the bytes they scan, compare, copy or build and the items they move, inside
// their own loops, before they do it. The budget belongs to the outermost evaluation running
// on the thread (parsestr and parseint inside it share it).
//
// Why an evaluation was refused as too large (error 13) is kept beside it, in the system's
// words, for the element that reports the failure.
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

// Keeps text as the reason of the running evaluation's error 13 unless one is kept already.
void NoteRefusal(std::string text);
// The reason of the last error 13 on this thread; empty when the last evaluation had none.
const std::string& LastRefusal();
// LastRefusal, forgotten: for the one report of a failure.
std::string TakeRefusal();
void ForgetRefusal();

}  // namespace tavrix::runtime
