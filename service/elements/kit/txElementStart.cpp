#include "txElementStart.h"

#include <deque>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "OffloadedEvaluation.h"
#include "Parser.h"
#include "ScriptBudget.h"
#include "TxparseFuncs.h"
#include "TxparseVars.h"
#include "txElementKit.h"

namespace tavrix::service::kit {

namespace rt = tavrix::runtime;

namespace {

// Thrown out of an element's Start when it has to wait for a worker; the start runs again then.
struct tStartWaits {};

}  // namespace

class tElementStart {
public:
    explicit tElementStart(tElement& e) : Element(e) {}
    ~tElementStart() {
        if (Job) Job->Detach();
    }

    struct tValue {
        std::string Expr;
        bool Integer = false;
        int Err = 0;
        int64_t Number = 0;
        std::string Text;
        std::string Refusal;
    };

    tElement& Element;
    std::vector<tValue> Values;  // evaluated in this start so far, in order
    size_t Taken = 0;            // of Values, by the attempt running
    size_t Fresh = 0;            // evaluations the attempt running made itself
    size_t Entered = 0;          // evaluations the attempt running came to
    size_t ReplayUntil = 0;      // the one the last attempt waited at (from 1): what came before was said
    bool Running = false;
    std::optional<tStepSlice> Slice;
    std::deque<std::string> Names;  // drawn for the next evaluation
    size_t NamesWanted = 0;
    std::shared_ptr<std::vector<std::string>> Drawing;
    std::shared_ptr<rt::tOffloadedEvaluation> Job;
    bool Waits = false;
    std::string Waiting;  // the expression waited for
    std::vector<std::string> ToRead;  // files the worker reads before the start goes on
    std::vector<std::string> Read;    // and those it read, in this start
    tWorkerHandOff Worker;

    bool Replaying() const { return Running && Entered < ReplayUntil; }
    void Forget() {
        if (Job) Job->Detach();
        Job.reset();
        Values.clear();
        Names.clear();
        NamesWanted = 0;
        ReplayUntil = 0;
        Drawing.reset();
        Waits = false;
        Waiting.clear();
        ToRead.clear();
        Read.clear();
    }
    int Evaluate(const std::string& expr, bool integer, int64_t& number, std::string& text);
    void ReadFirst(const std::vector<std::string>& files);
    void Attempt();
    void Wait();

private:
    bool TakeValue(const std::string& expr, bool integer, int& err, int64_t& number, std::string& text);
};

namespace {

// The start running on this thread (the engine's), if any.
thread_local tElementStart* tRunning = nullptr;

std::shared_ptr<tElementStart>& StartOf(tElement& e) {
    if (!e.StartState) e.StartState = std::make_shared<tElementStart>(e);
    return e.StartState;
}

int EvaluateHere(tElementLine& line, const std::string& expr, bool integer, int64_t& number, std::string& text) {
    int err = 0;
    text.clear();
    if (integer) number = rt::EvalIntExpression(expr, &line.Variables, rt::FunctionList, err, false);
    else rt::EvalStrExpression(expr, &line.Variables, rt::FunctionList, err, false, text);
    return err;
}

int Evaluate(tElementLine& line, const std::string& expr, bool integer, int64_t& number, std::string& text) {
    tElementStart* start = tRunning;
    if (start && start->Element.Line == &line) return start->Evaluate(expr, integer, number, text);
    return EvaluateHere(line, expr, integer, number, text);
}

}  // namespace

bool tElementStart::TakeValue(const std::string& expr, bool integer, int& err, int64_t& number, std::string& text) {
    if (Taken >= Values.size()) return false;
    const tValue& v = Values[Taken];
    if (v.Expr != expr || v.Integer != integer) {
        // This time the start took another way: what it evaluated from here on is evaluated anew.
        Values.resize(Taken);
        ReplayUntil = 0;
        return false;
    }
    ++Taken;
    err = v.Err;
    number = v.Number;
    text = v.Text;
    rt::ForgetRefusal();
    if (!v.Refusal.empty()) rt::NoteRefusal(v.Refusal);
    return true;
}

int tElementStart::Evaluate(const std::string& expr, bool integer, int64_t& number, std::string& text) {
    int err = 0;
    ++Entered;
    if (TakeValue(expr, integer, err, number, text)) return err;
    // The step has had its slice: the rest after a turn of the engine.
    if (Fresh > 0 && Slice->Outgrown()) {
        Waits = true;
        Waiting = expr;
        ReplayUntil = Entered;
        throw tStartWaits{};
    }
    const size_t draws = rt::TempStrDrawsIn(expr);
    if (draws > Names.size()) {
        Names.clear();
        NamesWanted = draws;
        Waits = true;
        Waiting = expr;
        ReplayUntil = Entered;
        throw tStartWaits{};
    }
    ++Fresh;
    {
        std::deque<std::string> names = std::exchange(Names, {});
        const rt::HandedTempStrs handed(names);
        const rt::tGiveUpAfterSlice mayGiveUp;
        err = EvaluateHere(*Element.Line, expr, integer, number, text);
    }
    if (rt::EvaluationGivenUp()) {
        Job = std::make_shared<rt::tOffloadedEvaluation>(expr, integer, &Element.Line->Variables, rt::FunctionList);
        Waits = true;
        Waiting = expr;
        ReplayUntil = Entered;
        throw tStartWaits{};
    }
    Values.push_back({expr, integer, err, number, text, rt::LastRefusal()});
    ++Taken;
    return err;
}

void tElementStart::ReadFirst(const std::vector<std::string>& files) {
    ++Entered;
    if (files.empty() || Read == files) return;
    ToRead = files;
    Waits = true;
    ReplayUntil = Entered;
    throw tStartWaits{};
}

void tElementStart::Attempt() {
    Taken = 0;
    Fresh = 0;
    Entered = 0;
    Slice.emplace();
    tElementStart* const outer = std::exchange(tRunning, this);
    Running = true;
    struct tDone {
        tElementStart& start;
        tElementStart* outer;
        ~tDone() {
            start.Running = false;
            tRunning = outer;
        }
    } done{*this, outer};
    try {
        Element.Start();
    } catch (const tStartWaits&) {
        Running = false;
        tRunning = outer;
        Wait();
        return;
    }
    Values.clear();
    Read.clear();
}

void tElementStart::Wait() {
    bool started = false;
    if (Job) {
        const std::shared_ptr<rt::tOffloadedEvaluation> job = Job;
        started = Worker.Start(Element, "", [job](tWorkerResult&) { job->Run(); });
    } else if (NamesWanted > 0) {
        Drawing = DrawTempNames(Element, Worker, std::exchange(NamesWanted, 0));
        started = Drawing != nullptr;
    } else if (!ToRead.empty()) {
        const std::vector<std::string> files = ToRead;
        if (Worker.Start(Element, "", [files](tWorkerResult&) { ReadAhead(files); })) return;
        // Without a worker the library reads them where it plays them.
        Waits = false;
        Read = std::exchange(ToRead, {});
        Attempt();
        return;
    } else {
        Worker.Pause(Element);
        return;
    }
    if (started) return;
    const std::string expr = Waiting;
    Forget();
    FailStart(Element, Worker, "errWrongExpr", expr);
}

void StartElement(tElement& e) {
    if (tRunning) {
        // A start inside a start evaluates where it is asked.
        tElementStart* const outer = std::exchange(tRunning, nullptr);
        struct tBack {
            tElementStart* outer;
            ~tBack() { tRunning = outer; }
        } back{outer};
        e.Start();
        return;
    }
    const std::shared_ptr<tElementStart> start = StartOf(e);
    start->Forget();
    start->Attempt();
}

bool ResumeStart(tElement& e) {
    const std::shared_ptr<tElementStart> start = e.StartState;
    if (!start || !start->Waits) return false;
    tWorkerResult done;
    if (!start->Worker.Finish(e, done)) return false;
    start->Waits = false;
    // The operator aborted the call meanwhile: the element does not start, the line ends it.
    if (e.Line->ProjectState() == psAborted) {
        start->Forget();
        return true;
    }
    if (const auto job = std::exchange(start->Job, nullptr)) {
        if (!job->Apply(e.Line->Variables)) {
            // Another line changed a list it changed: once more, on what is there now.
            start->Job = job->Again();
            start->Waits = true;
            start->Wait();
            return true;
        }
        start->Values.push_back({job->Expr, job->Integer, job->Err, job->IntValue, job->StrValue, rt::LastRefusal()});
    } else if (const auto drawn = std::exchange(start->Drawing, nullptr)) {
        start->Names.assign(drawn->begin(), drawn->end());
    } else if (!start->ToRead.empty()) {
        start->Read = std::exchange(start->ToRead, {});
    }
    start->Attempt();
    // An outside event came while it waited: an element that now waits is stopped for it, as
    // it would have been then; one that went on left the event to the line's next turn.
    tElementLine& line = *e.Line;
    if (!start->Waits && line.PendingExtEvent && line.CurrentElement.load() == &e && !line.ThreadActive) e.Stop();
    return true;
}

bool ReplayingStart(const tElementLine& line) {
    const tElementStart* start = tRunning;
    return start && start->Element.Line == &line && start->Replaying();
}

bool StartWaits(const tElement& e) { return e.StartState && e.StartState->Waits; }

void ReadFirst(tElementLine& line, const std::vector<std::string>& files) {
    tElementStart* start = tRunning;
    if (start && start->Element.Line == &line) start->ReadFirst(files);
}

int EvaluateInt(tElementLine& line, const std::string& expr, int64_t& value) {
    std::string text;
    return Evaluate(line, expr, true, value, text);
}

int EvaluateStr(tElementLine& line, const std::string& expr, std::string& value) {
    int64_t number = 0;
    return Evaluate(line, expr, false, number, value);
}

}  // namespace tavrix::service::kit
