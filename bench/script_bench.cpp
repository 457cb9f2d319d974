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
        for (int i = 0; i < 40; ++i) (void)AsStrVar(vars.GetVar("Text" + std::to_string(i) + "$", 2, c))->Value.Set("value");
        (void)AsStrVar(vars.GetVar("QX_CallingNum$", 0, c))->Value.Set("0301234567");
        AsIntVar(vars.GetVar("Count", 2, c))->Value = 3;
        AsIntVar(vars.GetVar("Limit", 2, c))->Value = 5;
        (void)AsStrVar(vars.GetVar("Name$", 2, c))->Value.Set("Eva");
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

// ---- The worst step of each function at its bound, on an engine thread -------------------
// Each row runs one evaluation whose inputs are at the bounds, on a thread that an engine loop
// is attached to, as an element does: given up when it outgrows the engine's slice and run on a
// worker. It reports the longest time every other line of the service would wait (the attempt,
// a wait for the script lock while the worker copies what it reads, the step that applies the
// result), the worker's CPU time, whether it was given up, and whether the budget or a value
// bound stopped it ("refused" 1) or it ran to its end (0).
#include <time.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <fstream>
#include <thread>

#include <fmt/format.h>

#include "EngineLoop.h"
#include "OffloadedEvaluation.h"
#include "ScriptState.h"
#include "StepWatch.h"
#include "Txparse.h"

namespace {

double ThreadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

struct Bounds {
    Bounds() {
        BuildFunctionTable();
        bool c = false;
        (void)AsStrVar(vars.GetVar("Half$", 2, c))->Value.Set(std::string(MaxStringBytes / 2, 'a'));
        (void)AsStrVar(vars.GetVar("Full$", 2, c))->Value.Set(std::string(MaxStringBytes, 'a'));
        // Horspool's worst case: every alignment matches all but the needle's first byte.
        (void)AsStrVar(vars.GetVar("Needle$", 2, c))->Value.Set("b" + std::string(4095, 'a'));
        (void)AsStrVar(vars.GetVar("Words$", 2, c))->Value.Set([] {
            std::string w;
            while (w.size() + 6 < MaxStringBytes / 16) w += "wort ";
            return w;
        }());
        std::vector<std::string> items;
        for (size_t i = 0; i < MaxListItems; ++i) items.push_back(std::to_string(i * 7919 % MaxListItems) + "=x");
        (void)AsListVar(vars.GetVar("Big!", 2, c))->Value.Assign(std::move(items));
        // At both bounds of a list: 2^20 items of 61 bytes, each on the heap.
        std::vector<std::string> wide;
        for (size_t i = 0; i < MaxListItems; ++i) wide.push_back(fmt::format("{:061}", i));
        (void)AsListVar(vars.GetVar("Wide!", 2, c))->Value.Assign(std::move(wide));
        (void)AsStrVar(vars.GetVar("Ten$", 2, c))->Value.Set(std::string(10'000'000, 'z'));
        (void)AsStrVar(vars.GetVar("Five$", 2, c))->Value.Set(std::string(5'000'000, 'a') + "Ende");
        std::vector<std::string> hundred;
        for (int i = 0; i < 100000; ++i) hundred.push_back("item" + std::to_string(i) + "=" + std::to_string(i % 97));
        (void)AsListVar(vars.GetVar("Hundred!", 2, c))->Value.Assign(std::move(hundred));
        std::vector<std::string> names;
        for (int i = 0; i < 1000; ++i) names.push_back("name" + std::to_string(i) + "=value");
        (void)AsListVar(vars.GetVar("Names!", 2, c))->Value.Assign(std::move(names));
        // Phone numbers of one city: their first eight bytes tell little apart.
        std::vector<std::string> phones;
        uint32_t seed = 1;
        for (int i = 0; i < 100000; ++i) {
            seed = seed * 1103515245u + 12345u;
            phones.push_back("004930" + std::to_string(10000000 + seed % 90000000));
        }
        (void)AsListVar(vars.GetVar("Phones!", 2, c))->Value.Assign(std::move(phones));
        std::string lines;
        for (int i = 0; i < 73529; ++i) lines += "Dies ist die zeile " + std::to_string(i) + " eines Textes\r\n";
        while (lines.size() < 5'000'000) lines += "und noch mehr\r\n";
        (void)AsStrVar(vars.GetVar("Lines$", 2, c))->Value.Set(std::move(lines));
        (void)AsStrVar(vars.GetVar("Twenty$", 2, c))->Value.Set(std::string(20000, 'a'));
        (void)AsStrVar(vars.GetVar("Needle1k$", 2, c))->Value.Set("b" + std::string(999, 'a'));
        std::string umlauts;  // "\xc3\xa4" is UTF-8 of a-umlaut: 8 MiB of them
        while (umlauts.size() < MaxStringBytes / 2) umlauts += "\xc3\xa4";
        (void)AsStrVar(vars.GetVar("Umlauts$", 2, c))->Value.Set(std::move(umlauts));
        // "\x80" is the euro sign of the code page, three bytes in UTF-8: 5 MiB become 15.
        (void)AsStrVar(vars.GetVar("Euros$", 2, c))->Value.Set(std::string(MaxStringBytes / 3 - 1, '\x80'));
        std::string euros;
        while (euros.size() + 3 <= MaxStringBytes) euros += "\xe2\x82\xac";
        (void)AsStrVar(vars.GetVar("Utf8Euros$", 2, c))->Value.Set(std::move(euros));
    }
    tVarListExt vars;
};

Bounds& TheBounds() {
    static Bounds b;
    return b;
}

// One evaluation as the assignment element runs it, on a fresh engine thread: given up once it
// outgrows the engine's slice, then run on a worker while the engine thread takes the script
// lock again and again as its other lines' steps would, and its result applied on the engine.
struct StepFigures {
    double engineMs = 0;     // the longest: the attempt, a wait for the lock, the applying step
    double offEngineMs = 0;  // the worker's CPU time
    double attemptMs = 0, lockWaitMs = 0, applyMs = 0;  // the parts of engineMs
    bool givenUp = false;
};

double WallMs(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

// On the engine thread: work runs on a worker while the engine takes the script lock again and
// again, as its other lines' steps would; then the engine applies it.
void OffEngine(StepFigures& f, tOffloadedEvaluation& work, int& err) {
    std::atomic<bool> done{false};
    std::thread worker([&] {
        const double begun = ThreadCpuMs();
        work.Run();
        f.offEngineMs = ThreadCpuMs() - begun;
        done = true;
    });
    while (!done) {
        const auto asked = std::chrono::steady_clock::now();
        const int64_t queued = ThreadRunQueueNs();
        { const ScriptStateLock lock; }
        const double ownQueueMs = queued < 0 ? 0 : (ThreadRunQueueNs() - queued) / 1e6;
        f.lockWaitMs = std::max(f.lockWaitMs, WallMs(asked) - ownQueueMs);
        f.engineMs = std::max(f.engineMs, f.lockWaitMs);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    worker.join();
    const double applied = ThreadCpuMs();
    {
        const ScriptStateLock lock;
        (void)work.Apply(TheBounds().vars);  // nothing else changes its lists
    }
    f.applyMs = ThreadCpuMs() - applied;
    f.engineMs = std::max(f.engineMs, f.applyMs);
    err = work.Template ? work.TemplateResult : work.Err;
}

// attempt runs on the engine thread; job makes the worker's evaluation once it was given up.
StepFigures EngineStepOf(const std::function<void()>& attempt,
                         const std::function<std::unique_ptr<tOffloadedEvaluation>()>& job, int& err) {
    StepFigures f;
    std::thread([&] {
        EngineLoop loop;
        loop.AttachToCurrentThread();
        const double start = ThreadCpuMs();
        {
            const tGiveUpAfterSlice mayGiveUp;
            attempt();
        }
        f.engineMs = f.attemptMs = ThreadCpuMs() - start;
        if (!EvaluationGivenUp()) return;
        f.givenUp = true;
        OffEngine(f, *job(), err);
    }).join();
    return f;
}

StepFigures EngineStep(const std::string& expr, bool wantInt, int& err) {
    return EngineStepOf(
        [&] {
            std::string out;
            if (wantInt) (void)EvalIntExpression(expr, &TheBounds().vars, FunctionList, err, false);
            else EvalStrExpression(expr, &TheBounds().vars, FunctionList, err, false, out);
        },
        [&] { return std::make_unique<tOffloadedEvaluation>(expr, wantInt, &TheBounds().vars, FunctionList); }, err);
}

void Report(benchmark::State& state, const StepFigures& worst, int err) {
    state.counters["worst_cpu_ms"] = worst.engineMs;
    state.counters["off_engine_ms"] = worst.offEngineMs;
    state.counters["given_up"] = worst.givenUp ? 1 : 0;
    state.counters["attempt_ms"] = worst.attemptMs;
    state.counters["lock_wait_ms"] = worst.lockWaitMs;
    state.counters["apply_ms"] = worst.applyMs;
    state.counters["refused"] = err == 13 ? 1 : 0;
}

void Worst(StepFigures& worst, const StepFigures& f) {
    worst.engineMs = std::max(worst.engineMs, f.engineMs);
    worst.offEngineMs = std::max(worst.offEngineMs, f.offEngineMs);
    worst.attemptMs = std::max(worst.attemptMs, f.attemptMs);
    worst.lockWaitMs = std::max(worst.lockWaitMs, f.lockWaitMs);
    worst.applyMs = std::max(worst.applyMs, f.applyMs);
    worst.givenUp = worst.givenUp || f.givenUp;
}

void BM_EngineStepAtBound(benchmark::State& state, const std::string& expr, bool wantInt) {
    TheBounds();
    StepFigures worst;
    int err = 0;
    for (auto _ : state) {
        err = 0;
        const StepFigures f = EngineStep(expr, wantInt, err);
        Worst(worst, f);
        state.SetIterationTime(f.engineMs / 1e3);
    }
    Report(state, worst, err);
}

// Lists are changed in place by some rows: those run on a copy made before each step.
void BM_EngineListStep(benchmark::State& state, const std::string& expr, const char* source) {
    TheBounds();
    StepFigures worst;
    int err = 0;
    for (auto _ : state) {
        state.PauseTiming();
        bool c = false;
        (void)AsListVar(TheBounds().vars.GetVar("Work!", 2, c))
            ->Value.Assign(AsListVar(TheBounds().vars.FindVar(source))->Value.Get());
        state.ResumeTiming();
        err = 0;
        const StepFigures f = EngineStep(expr, true, err);
        Worst(worst, f);
        state.SetIterationTime(f.engineMs / 1e3);
    }
    Report(state, worst, err);
}

#define STEP(name, expr, isInt) \
    BENCHMARK_CAPTURE(BM_EngineStepAtBound, name, expr, isInt)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond)
STEP(concat_half_doubled, "Half$ & Half$", false);
STEP(concat_full_plus_one, "Full$ & \"x\"", false);
STEP(pos_worst_needle, "pos(Needle$, Full$)", true);
STEP(pos_absent_byte, "pos(\"z\", Full$)", true);
STEP(replaceall_every_byte, "replaceall(Full$, \"a\", \"b\")", false);
STEP(replaceall_grows, "replaceall(Half$, \"a\", \"bbb\")", false);
STEP(replaceone_worst_needle, "replaceone(Full$, Needle$, \"x\")", false);
STEP(upper_full, "upper(Full$)", false);
STEP(encodeutf8_half, "encodeutf8(Half$)", false);
STEP(encodeutf8_euro, "encodeutf8(Euros$)", false);
STEP(decodeutf8_half, "decodeutf8(Umlauts$)", false);
STEP(decodeutf8_euro, "decodeutf8(Utf8Euros$)", false);
STEP(rep_to_bound, "rep(\"ab\", 8388608)", false);
STEP(listpos_absent, "listpos(Big!, \"zz\", 0)", true);
STEP(listvalue_absent, "Length(listvalue(Big!, \"zz\"))", true);
STEP(asrreplace_words, "Length(asrreplace(Words$, Names!))", true);
// What projects do with large values, which must go on working on the engine.
STEP(use_concat_10mb, "Length(\"Anfang \" & Ten$)", true);
STEP(use_pos_5mb, "pos(\"Ende\", Five$)", true);
STEP(use_listpos_100k, "listpos(Hundred!, \"item99999\", 0)", true);
STEP(use_replaceall_5mb_73529, "Length(replaceall(Lines$, \"zeile\", \"Zeile\"))", true);
STEP(parsestr_nested_concat, "Length(parsestr(\"Half$ & Half$\"))", true);
#undef STEP
BENCHMARK_CAPTURE(BM_EngineListStep, use_listsort_phones_100k, "listsort(Work!, 1)", "Phones!")->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EngineListStep, use_listsort_100k, "listsort(Work!, 2)", "Hundred!")->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EngineListStep, listsort_full, "listsort(Work!, 1)", "Big!")->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EngineListStep, listinsert_front_full, "listinsert(Work!, 0, \"x\")", "Big!")->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EngineListStep, listremove_front_full, "Length(listremove(Work!, 0))", "Big!")->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// The list copy "K! = L!" of a list at its item bound (Big!) or at both its bounds (Wide!) into
// an empty list, as the assignment and event elements make it.
void BM_EngineListCopyAtBound(benchmark::State& state, const std::string& from) {
    TheBounds();
    StepFigures worst;
    int err = 0;
    for (auto _ : state) {
        bool c = false;
        tStrLstVar& target = *AsListVar(TheBounds().vars.GetVar("Copy!", 2, c));
        target.Value.Clear();
        err = 0;
        std::string detail;
        const StepFigures f = EngineStepOf(
            [&] { EvalStringListAssignment(from, &TheBounds().vars, FunctionList, target.Value, err, false, {}, {}, detail); },
            [&] {
                return std::make_unique<tOffloadedEvaluation>(from, tOffloadedEvaluation::tListTarget{"Copy!", {}, {}},
                                                              &TheBounds().vars, FunctionList);
            },
            err);
        Worst(worst, f);
        state.SetIterationTime(f.engineMs / 1e3);
    }
    Report(state, worst, err);
}
BENCHMARK_CAPTURE(BM_EngineListCopyAtBound, items, "Big!")->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EngineListCopyAtBound, items_and_bytes, "Wide!")
    ->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// The same copy whole on the engine, as the event element made it before its list assignments
// went through the slice.
void BM_EngineWholeListCopy(benchmark::State& state, const std::string& from) {
    TheBounds();
    double worst = 0;
    for (auto _ : state) {
        bool c = false;
        tStrLstVar& target = *AsListVar(TheBounds().vars.GetVar("Copy!", 2, c));
        target.Value.Clear();
        std::thread([&] {
            EngineLoop loop;
            loop.AttachToCurrentThread();
            const double start = ThreadCpuMs();
            int err = 0;
            std::string detail;
            EvalStringListAssignment(from, &TheBounds().vars, FunctionList, target.Value, err, false, {}, {}, detail);
            worst = std::max(worst, ThreadCpuMs() - start);
        }).join();
        state.SetIterationTime(worst / 1e3);
    }
    state.counters["worst_cpu_ms"] = worst;
}
BENCHMARK_CAPTURE(BM_EngineWholeListCopy, items_whole, "Big!")->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EngineWholeListCopy, items_and_bytes_whole, "Wide!")
    ->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// The file element's template over a call that holds values at their bounds. Now its worker
// copies what the template reads, a piece at a time; the row reports the engine's longest wait
// for the script lock meanwhile. The second row is the copy of every variable of the call that
// the engine made for the worker before.
void BM_FileTemplateOverValuesAtTheirBounds(benchmark::State& state, bool wholeCopy) {
    TheBounds();
    const std::string dir = std::filesystem::temp_directory_path() / ("script_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/in.txt", std::ios::binary)
        << "Text {STR(Length(Full$))} {STR(listcount(Wide!))} {listitem(Wide!, 1048575)}\r\n";
    StepFigures worst;
    int result = 0;
    for (auto _ : state) {
        StepFigures f;
        std::thread([&] {
            EngineLoop loop;
            loop.AttachToCurrentThread();
            if (wholeCopy) {
                const double start = ThreadCpuMs();
                std::unique_ptr<tVarListExt> copy;
                {
                    const ScriptStateLock lock;
                    copy = TheBounds().vars.Snapshot();
                }
                f.engineMs = f.attemptMs = ThreadCpuMs() - start;
                std::thread([held = std::move(copy)] {}).join();  // the worker freed it
                return;
            }
            tOffloadedEvaluation job(tOffloadedEvaluation::tTemplate{dir + "/in.txt", dir + "/out.txt", 0,
                                                                     size_t{64} << 20},
                                     &TheBounds().vars, FunctionList);
            OffEngine(f, job, result);
        }).join();
        Worst(worst, f);
        state.SetIterationTime(f.engineMs / 1e3);
    }
    std::filesystem::remove_all(dir);
    Report(state, worst, 0);
    state.counters["refused"] = result != 0 ? 1 : 0;
}
BENCHMARK_CAPTURE(BM_FileTemplateOverValuesAtTheirBounds, copies_on_the_worker, false)
    ->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FileTemplateOverValuesAtTheirBounds, every_variable_copied_on_the_engine, true)
    ->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// A template expanded for the engine (a fax document, text to speech): its whole text at the
// engine's bound of 1 MiB, of "{" and "}" or of placeholders. What outgrows the slice is
// expanded again on a worker.
void BM_EngineTemplate(benchmark::State& state, const std::string& text) {
    TheBounds();
    const std::string dir = std::filesystem::temp_directory_path() / ("script_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/in.txt", std::ios::binary) << text;
    StepFigures worst;
    int result = 0;
    for (auto _ : state) {
        const StepFigures f = EngineStepOf(
            [&] {
                result = ExpandTemplateFile(dir + "/in.txt", dir + "/out.txt", &TheBounds().vars, FunctionList, 0,
                                            kEngineTemplateLimit);
            },
            [&] {
                return std::make_unique<tOffloadedEvaluation>(
                    tOffloadedEvaluation::tTemplate{dir + "/in.txt", dir + "/out.txt", 0, kEngineTemplateLimit},
                    &TheBounds().vars, FunctionList);
            },
            result);
        Worst(worst, f);
        state.SetIterationTime(f.engineMs / 1e3);
    }
    std::filesystem::remove_all(dir);
    Report(state, worst, 0);
    state.counters["refused"] = result != 0 ? 1 : 0;
}
std::string Repeated(const std::string& piece, size_t bytes) {
    std::string s;
    while (s.size() + piece.size() <= bytes) s += piece;
    return s;
}
BENCHMARK_CAPTURE(BM_EngineTemplate, braces_1mib, std::string(kEngineTemplateLimit - 1, '{') + "}")
    ->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EngineTemplate, placeholders_1mib, Repeated("Text {Names!} und {pos(Needle$, Half$)} ", kEngineTemplateLimit))
    ->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EngineTemplate, small_placeholders_1mib, Repeated("Text {Name$} und {STR(1 + 2)}\r\n", kEngineTemplateLimit))
    ->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// A text parameter of an element (a file's line, a mail's subject) whose evaluation is long:
// three changes of a text at its bound, each of 8 Mi matches. The first row evaluates it as every
// element's start does now, the second as they did before, whole on the engine under its budget.
constexpr const char* kLongParameter =
    "STR(Length(replaceall(Full$, \"aa\", \"b\")) + Length(replaceall(Full$, \"aa\", \"c\")) + "
    "Length(replaceall(Full$, \"aa\", \"d\")))";
BENCHMARK_CAPTURE(BM_EngineStepAtBound, parameter_three_replaceall_16mib, kLongParameter, false)
    ->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_EngineWholeParameter(benchmark::State& state, const std::string& expr) {
    TheBounds();
    double worst = 0;
    int err = 0;
    for (auto _ : state) {
        std::thread([&] {
            EngineLoop loop;
            loop.AttachToCurrentThread();
            const double start = ThreadCpuMs();
            std::string out;
            err = 0;
            EvalStrExpression(expr, &TheBounds().vars, FunctionList, err, false, out);
            worst = std::max(worst, ThreadCpuMs() - start);
        }).join();
        state.SetIterationTime(worst / 1e3);
    }
    state.counters["worst_cpu_ms"] = worst;
    state.counters["refused"] = err == 13 ? 1 : 0;
}
BENCHMARK_CAPTURE(BM_EngineWholeParameter, parameter_three_replaceall_16mib_whole, kLongParameter)
    ->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// An element of many lines as the assignment element runs it: each line one evaluation, and
// after the engine's slice the step pauses (the rest goes on in a later step). The row reports
// the longest step: the slice and the one evaluation that began inside it.
void BM_EngineElementOfManyLines(benchmark::State& state, const std::string& expr, int lines) {
    TheBounds();
    constexpr auto kSlice = std::chrono::milliseconds(5);  // the service's kEngineStepSlice
    double worst = 0;
    int steps = 0;
    int offloaded = 0;
    for (auto _ : state) {
        std::thread([&] {
            EngineLoop loop;
            loop.AttachToCurrentThread();
            steps = 0;
            offloaded = 0;
            int line = 0;
            while (line < lines) {
                const double start = ThreadCpuMs();
                const auto wall = std::chrono::steady_clock::now();
                ++steps;
                bool givenUp = false;
                do {
                    int err = 0;
                    const tGiveUpAfterSlice mayGiveUp;
                    (void)EvalIntExpression(expr, &TheBounds().vars, FunctionList, err, false);
                    givenUp = EvaluationGivenUp();
                    ++line;
                } while (!givenUp && line < lines && std::chrono::steady_clock::now() - wall < kSlice);
                worst = std::max(worst, ThreadCpuMs() - start);
                if (givenUp) {
                    // The line waits for its worker; the next step applies what it gave.
                    tOffloadedEvaluation job(expr, true, &TheBounds().vars, FunctionList);
                    std::thread([&] { job.Run(); }).join();
                    ++offloaded;
                }
            }
        }).join();
        state.SetIterationTime(worst / 1e3);
    }
    state.counters["worst_cpu_ms"] = worst;
    state.counters["steps"] = steps;
    state.counters["off_engine"] = offloaded;
}
BENCHMARK_CAPTURE(BM_EngineElementOfManyLines, pos_1000_lines, "pos(Needle1k$, Twenty$)", 1000)
    ->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EngineElementOfManyLines, concat_16mib_100_lines, "Length(Half$ & Half$)", 100)
    ->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
