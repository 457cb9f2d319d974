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

// A worker may do this much in one evaluation: a text at its bound doubled, or searched.
inline constexpr uint64_t MaxEvaluationWork = uint64_t{32} << 20;
// On an engine thread every line waits while an evaluation runs: this keeps one step well
// inside a few milliseconds, and still lets a text of some megabytes be built and searched.
inline constexpr uint64_t EngineEvaluationWork = uint64_t{24} << 20;

// The bound of an evaluation starting on this thread.
uint64_t EvaluationWorkBound();

// Starts the budget of an outermost evaluation and forgets the last refusal.
void StartEvaluationBudget();
// Charges units; false (and the refusal noted, naming where) once the evaluation has done its
// share. Nothing may be done for units that were refused.
[[nodiscard]] bool SpendWork(uint64_t units, std::string_view where);
// What is left of the budget.
uint64_t WorkLeft();

// Keeps text as the reason of the running evaluation's error 13 unless one is kept already.
void NoteRefusal(std::string text);
// The reason of the last error 13 on this thread; empty when the last evaluation had none.
const std::string& LastRefusal();
// LastRefusal, forgotten: for the one report of a failure.
std::string TakeRefusal();
void ForgetRefusal();

}  // namespace tavrix::runtime
