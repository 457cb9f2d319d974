// Evaluations per second of typical element expressions: variable look-ups, string
// concatenation and a function call, on a line-sized variable list.
#include <benchmark/benchmark.h>

#include <string>

#include "Parser.h"
#include "TxparseFuncs.h"
#include "TxparseVars.h"

namespace {

using namespace tavrix::runtime;

struct Line {
    Line() {
        BuildFunctionTable();
        bool c = false;
        // About as many variables as a line holds: system variables plus a project's own.
        for (int i = 0; i < 60; ++i) AsIntVar(vars.GetVar("QX_Sys" + std::to_string(i), 0, c))->Value = i;
        for (int i = 0; i < 40; ++i) AsStrVar(vars.GetVar("Text" + std::to_string(i) + "$", 2, c))->Value = "value";
        AsStrVar(vars.GetVar("QX_CallingNum$", 0, c))->Value = "0301234567";
        AsIntVar(vars.GetVar("Count", 2, c))->Value = 3;
        AsIntVar(vars.GetVar("Limit", 2, c))->Value = 5;
        AsStrVar(vars.GetVar("Name$", 2, c))->Value = "Eva";
    }
    tVarListExt vars;
};

void BM_StringElementExpression(benchmark::State& state) {
    Line line;
    const std::string expr = "\"Hallo \" & upper(Name$) & \", Sie rufen von \" & Anrufer$ & \" an (\" & STR(Count + 1) & \")\"";
    std::string result;
    for (auto _ : state) {
        int err = 0;
        EvalStrExpression(expr, &line.vars, FunctionList, err, false, result);
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StringElementExpression);

void BM_ConditionExpression(benchmark::State& state) {
    Line line;
    const std::string expr = "(Count < Limit) && (Length(Name$) > 2) && (QX_Sys7 == 7)";
    for (auto _ : state) {
        int err = 0;
        benchmark::DoNotOptimize(EvalIntExpression(expr, &line.vars, FunctionList, err, false));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ConditionExpression);

}  // namespace
