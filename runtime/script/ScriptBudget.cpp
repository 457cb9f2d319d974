#include "ScriptBudget.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "EngineLoop.h"

namespace tavrix::runtime {

namespace {

thread_local uint64_t tWork = 0;
thread_local uint64_t tBound = MaxEvaluationWork;
thread_local std::string tRefusal;
thread_local int tScopes = 0;

}  // namespace

uint64_t EvaluationWorkBound() { return OnAnEngineThread() ? EngineEvaluationWork : MaxEvaluationWork; }

void StartEvaluationBudget() {
    if (tScopes > 0) return;
    tWork = 0;
    tBound = EvaluationWorkBound();
    tRefusal.clear();
}

tBudgetScope::tBudgetScope() {
    if (tScopes == 0) StartEvaluationBudget();
    ++tScopes;
}

tBudgetScope::~tBudgetScope() { --tScopes; }

bool SpendWork(uint64_t units, std::string_view where) {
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
    if (tRefusal.empty()) tRefusal = std::move(text);
}

const std::string& LastRefusal() { return tRefusal; }

std::string TakeRefusal() { return std::exchange(tRefusal, std::string()); }

void ForgetRefusal() { tRefusal.clear(); }

}  // namespace tavrix::runtime
