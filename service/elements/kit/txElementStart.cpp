#include "txElementStart.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "OffloadedEvaluation.h"
#include "Parser.h"
#include "ScriptBudget.h"
#include "ScriptState.h"
#include "Txparse.h"
#include "TxparseFuncs.h"
#include "TxparseVars.h"
#include "tavrix/platform/PathMap.h"
#include "txElementKit.h"
#include "txElementProject.h"

namespace tavrix::service::kit {

namespace rt = tavrix::runtime;

namespace {

// Thrown out of an element's Start when it has to wait for a worker; the start runs again then.
struct tStartWaits {};

// Which call a line runs: an evaluation over its variables made for one call is not another's.
int64_t CallOf(tElementLine& line) {
    return line.ProjectState() == psRunning ? line.IntValue("QX_Handle") : -1;
}

// A list this small is copied on the engine, well inside a slice; a longer one on the worker.
constexpr size_t kCopyHereItems = 8192;
constexpr uint64_t kCopyHereBytes = uint64_t{1} << 20;

using tItems = std::vector<std::string>;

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
        const tElementLine* Source = nullptr;  // whose variables it read
        int64_t Call = 0;                      // the call Source ran then
        // A list assignment's list: its line, the call that ran then, its name and level.
        const tElementLine* Target = nullptr;
        int64_t TargetCall = 0;
        std::string ListName;
        int ListLevel = 0;
        int Err = 0;
        int64_t Number = 0;
        std::string Text;
        std::string Refusal;
        bool Copy = false;                    // a copy of the list Expr names (CopyList)
        std::shared_ptr<const tItems> Items;  // its items; nullptr: no such list
    };

    tElement& Element;
    std::function<void()> Step;  // what runs (again); empty: the element's start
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
    tElementLine* JobSource = nullptr;  // whose variables the job reads
    int64_t JobCall = 0;
    tElementLine* JobTarget = nullptr;  // whose list a list assignment's job changes
    int64_t JobTargetCall = 0;
    bool Waits = false;
    std::string Waiting;  // the expression waited for
    std::vector<std::string> ToRead;  // files the worker reads before the start goes on
    std::vector<std::string> Read;    // and those it read, in this start
    std::vector<tPathQuestion> ToMap;  // paths the worker maps before the start goes on
    tElementService::tPathMapping MapWith;  // how: the service's mapping, copied
    std::shared_ptr<std::vector<std::pair<std::string, tMappedPath>>> Mapping;  // its answers, once done
    std::map<std::string, tMappedPath> Mapped;  // the answers, in this start
    bool MapHere = false;                       // no worker: the paths are mapped where asked
    tWorkerHandOff Worker;

    bool Replaying() const { return Running && Entered < ReplayUntil; }
    // The values from the first on are dropped; a long list copied for the start is freed beside
    // the engine.
    void DropValues(size_t first) {
        for (size_t i = first; i < Values.size(); ++i)
            if (Values[i].Items && Values[i].Items->size() > kCopyHereItems)
                FreeBeside(std::const_pointer_cast<tItems>(std::move(Values[i].Items)));
        Values.resize(std::min(first, Values.size()));
    }
    void Forget() {
        if (Job) Job->Detach();
        Job.reset();
        JobSource = nullptr;
        JobTarget = nullptr;
        DropValues(0);
        Names.clear();
        NamesWanted = 0;
        ReplayUntil = 0;
        Drawing.reset();
        Waits = false;
        Waiting.clear();
        ToRead.clear();
        Read.clear();
        ToMap.clear();
        MapWith = nullptr;
        Mapping.reset();
        Mapped.clear();
        MapHere = false;
    }
    // number and text: of a list assignment (list), what it did and its detail.
    int Evaluate(const std::string& expr, bool integer, tElementLine& source, int64_t& number, std::string& text,
                 const tListAssignment* list = nullptr);
    std::shared_ptr<const tItems> CopyList(const std::string& name);
    void ReadFirst(const std::vector<std::string>& files);
    void MapFirst(const std::vector<tPathQuestion>& paths);
    void Attempt();
    void Wait();
    // On event 256: the worker's job, or the names it drew, taken. False when a list it changed
    // was changed meanwhile and it runs once more.
    bool TakeWorkersResult();

private:
    bool TakeValue(const std::string& expr, bool integer, tElementLine& source, const tListAssignment* list, int& err,
                   int64_t& number, std::string& text);
    [[noreturn]] void Offload(const std::string& expr, bool integer, tElementLine& source,
                              const tListAssignment* list);
};

namespace {

// The start running on this thread (the engine's), if any.
thread_local tElementStart* tRunning = nullptr;

std::shared_ptr<tElementStart>& StartOf(tElement& e) {
    if (!e.StartState) e.StartState = std::make_shared<tElementStart>(e);
    return e.StartState;
}

std::shared_ptr<tElementStart>& StepOf(tElement& e) {
    if (!e.StepState) e.StepState = std::make_shared<tElementStart>(e);
    return e.StepState;
}

int EvaluateHere(tElementLine& line, const std::string& expr, bool integer, int64_t& number, std::string& text,
                 const tListAssignment* list = nullptr) {
    int err = 0;
    text.clear();
    if (list)
        number = rt::EvalStringListAssignment(expr, &line.Variables, rt::FunctionList, list->List.Value, err, false,
                                              list->WaveFolders, list->FaxFolders, text, list->Later);
    else if (integer) number = rt::EvalIntExpression(expr, &line.Variables, rt::FunctionList, err, false);
    else rt::EvalStrExpression(expr, &line.Variables, rt::FunctionList, err, false, text);
    return err;
}

int Evaluate(tElementLine& line, tElementLine& source, const std::string& expr, bool integer, int64_t& number,
             std::string& text, const tListAssignment* list = nullptr) {
    tElementStart* start = tRunning;
    if (start && start->Element.Line == &line) return start->Evaluate(expr, integer, source, number, text, list);
    return EvaluateHere(source, expr, integer, number, text, list);
}

bool SameList(const tElementStart::tValue& v, const tListAssignment* list) {
    if (!list) return v.Target == nullptr;
    return v.Target == &list->Target && v.TargetCall == CallOf(list->Target) && v.ListName == list->List.Name &&
           v.ListLevel == list->List.Level;
}

}  // namespace

bool tElementStart::TakeValue(const std::string& expr, bool integer, tElementLine& source,
                              const tListAssignment* list, int& err, int64_t& number, std::string& text) {
    if (Taken >= Values.size()) return false;
    const tValue& v = Values[Taken];
    if (v.Copy || v.Expr != expr || v.Integer != integer || v.Source != &source || v.Call != CallOf(source) ||
        !SameList(v, list)) {
        // This time the start took another way: what it evaluated from here on is evaluated anew.
        DropValues(Taken);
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

int tElementStart::Evaluate(const std::string& expr, bool integer, tElementLine& source, int64_t& number,
                            std::string& text, const tListAssignment* list) {
    int err = 0;
    ++Entered;
    if (TakeValue(expr, integer, source, list, err, number, text)) return err;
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
        err = EvaluateHere(source, expr, integer, number, text, list);
    }
    if (rt::EvaluationGivenUp()) Offload(expr, integer, source, list);
    tValue v;
    v.Expr = expr;
    v.Integer = integer;
    v.Source = &source;
    v.Call = CallOf(source);
    if (list) {
        v.Target = &list->Target;
        v.TargetCall = CallOf(list->Target);
        v.ListName = list->List.Name;
        v.ListLevel = list->List.Level;
    }
    v.Err = err;
    v.Number = number;
    v.Text = text;
    v.Refusal = rt::LastRefusal();
    Values.push_back(std::move(v));
    ++Taken;
    return err;
}

// The evaluation goes on on the worker over copies of what it reads (and of the list it
// changes); the start waits for it.
void tElementStart::Offload(const std::string& expr, bool integer, tElementLine& source, const tListAssignment* list) {
    if (list) {
        tElementLine& target = list->Target;
        Job = std::make_shared<rt::tOffloadedEvaluation>(
            expr,
            rt::tOffloadedEvaluation::tListTarget{list->List.Name, list->WaveFolders, list->FaxFolders,
                                                  list->List.Level,
                                                  &target == &source ? nullptr : &target.Variables},
            &source.Variables, rt::FunctionList);
        JobTarget = &target;
        JobTargetCall = CallOf(target);
    } else {
        Job = std::make_shared<rt::tOffloadedEvaluation>(expr, integer, &source.Variables, rt::FunctionList);
    }
    JobSource = &source;
    JobCall = CallOf(source);
    Waits = true;
    Waiting = expr;
    ReplayUntil = Entered;
    throw tStartWaits{};
}

std::shared_ptr<const tItems> tElementStart::CopyList(const std::string& name) {
    tElementLine& line = *Element.Line;
    ++Entered;
    if (Taken < Values.size()) {
        const tValue& v = Values[Taken];
        if (v.Copy && v.Expr == name && v.Call == CallOf(line)) {
            ++Taken;
            return v.Items;
        }
        DropValues(Taken);  // another way this time: from here on anew
        ReplayUntil = 0;
    }
    tValue v;
    v.Expr = name;
    v.Copy = true;
    v.Source = &line;
    v.Call = CallOf(line);
    {
        rt::ScriptStateLock lock;
        if (rt::tStrLstVar* list = rt::AsListVar(line.Variables.FindVar(name))) {
            if (list->Value.size() > kCopyHereItems || list->Value.Bytes() > kCopyHereBytes) {
                Job = std::make_shared<rt::tOffloadedEvaluation>(rt::tOffloadedEvaluation::tListCopy{name},
                                                                 &line.Variables);
                Job->OnlyWhile(WhileThisCall(line));
                JobSource = &line;
                JobCall = v.Call;
                Waits = true;
                Waiting = name;
                ReplayUntil = Entered;
            } else {
                v.Items = std::make_shared<const tItems>(list->Value.Get());
            }
        }
    }
    if (Waits) throw tStartWaits{};
    Values.push_back(std::move(v));
    ++Taken;
    return Values.back().Items;
}

void tElementStart::ReadFirst(const std::vector<std::string>& files) {
    ++Entered;
    if (files.empty() || Read == files || ReadMomentsAgo(files)) return;
    ToRead = files;
    Waits = true;
    ReplayUntil = Entered;
    throw tStartWaits{};
}

void tElementStart::MapFirst(const std::vector<tPathQuestion>& paths) {
    ++Entered;
    if (MapHere) return;
    std::vector<tPathQuestion> ask;
    for (const tPathQuestion& q : paths) {
        if (q.Stored.empty()) continue;
        const auto it = Mapped.find(q.Stored);
        if (it == Mapped.end() || (q.Moved && !it->second.MovedAsked)) ask.push_back(q);
    }
    if (ask.empty()) return;
    tElementService* const service = Service();
    MapWith = service ? service->PathMappingCopy() : nullptr;
    // Without a mapping to copy the start maps them where it asks.
    if (!MapWith) {
        MapHere = true;
        return;
    }
    ToMap = std::move(ask);
    Waits = true;
    ReplayUntil = Entered;
    throw tStartWaits{};
}

namespace {

void MapOnWorker(const tElementService::tPathMapping& mapping, const std::vector<tPathQuestion>& paths,
                 std::vector<std::pair<std::string, tMappedPath>>& answers) {
    for (const tPathQuestion& q : paths) {
        tMappedPath a;
        a.Status = mapping(q.Stored, a.Native);
        if (q.Moved) {
            a.MovedAsked = true;
            a.MovesSecrets = a.Status.ok() && platform::movesSecretsStore(a.Native);
        }
        answers.emplace_back(q.Stored, std::move(a));
    }
}

}  // namespace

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
        if (Step) Step();
        else Element.Start();
    } catch (const tStartWaits&) {
        Running = false;
        tRunning = outer;
        Wait();
        return;
    }
    DropValues(0);
    Read.clear();
    Mapped.clear();
    MapHere = false;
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
    } else if (!ToMap.empty()) {
        auto answers = std::make_shared<std::vector<std::pair<std::string, tMappedPath>>>();
        auto job = [mapping = std::exchange(MapWith, nullptr), paths = ToMap, answers](tWorkerResult&) {
            MapOnWorker(mapping, paths, *answers);
        };
        if (Worker.Start(Element, "", std::move(job))) {
            Mapping = std::move(answers);
            return;
        }
        // Without a worker the start maps them where it asks.
        Waits = false;
        ToMap.clear();
        MapHere = true;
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
    if (e.StepState) e.StepState->Forget();  // a step it waited for is not this start's
    const std::shared_ptr<tElementStart> start = StartOf(e);
    start->Forget();
    start->Attempt();
}

void RunStep(tElement& e, std::function<void()> step) {
    tElementStart* const outer = std::exchange(tRunning, nullptr);
    struct tBack {
        tElementStart* outer;
        ~tBack() { tRunning = outer; }
    } back{outer};
    const std::shared_ptr<tElementStart> state = StepOf(e);
    state->Forget();
    state->Step = std::move(step);
    state->Attempt();
}

bool tElementStart::TakeWorkersResult() {
    if (const auto job = std::exchange(Job, nullptr)) {
        tElementLine* const source = std::exchange(JobSource, nullptr);
        tElementLine* const target = std::exchange(JobTarget, nullptr);
        // Over another line's variables: only while that line runs the call it ran; otherwise
        // the step evaluates it anew over what is there now.
        if (source != Element.Line && CallOf(*source) != JobCall) return true;
        if (target && target != Element.Line && CallOf(*target) != JobTargetCall) return true;
        if (!job->Apply(source->Variables)) {
            // Another line changed a list it changed: once more, on what is there now.
            Job = job->Again();
            JobSource = source;
            JobTarget = target;
            Waits = true;
            Wait();
            return false;
        }
        tValue v;
        v.Expr = job->Copy ? job->Copy->Name : job->Expr;
        v.Integer = job->Integer;
        v.Source = source;
        v.Call = JobCall;
        v.Copy = job->Copy.has_value();
        v.Items = job->CopiedItems;
        if (job->List) {
            v.Target = target;
            v.TargetCall = JobTargetCall;
            v.ListName = job->List->Name;
            v.ListLevel = job->List->Level;
        }
        v.Err = job->Err;
        v.Number = job->List ? job->ListResult : job->IntValue;
        v.Text = job->StrValue;
        v.Refusal = rt::LastRefusal();
        Values.push_back(std::move(v));
    } else if (const auto drawn = std::exchange(Drawing, nullptr)) {
        Names.assign(drawn->begin(), drawn->end());
    } else if (const auto answers = std::exchange(Mapping, nullptr)) {
        for (auto& [stored, answer] : *answers) Mapped[stored] = std::move(answer);
        ToMap.clear();
    } else if (!ToRead.empty()) {
        Read = std::exchange(ToRead, {});
    }
    return true;
}

bool ResumeStart(tElement& e) {
    std::shared_ptr<tElementStart> start = e.StartState;
    if (!start || !start->Waits) start = e.StepState;
    if (!start || !start->Waits) return false;
    tWorkerResult done;
    if (!start->Worker.Finish(e, done)) return false;
    start->Waits = false;
    // The operator aborted the call meanwhile: the element does not start, the line ends it.
    if (e.Line->ProjectState() == psAborted) {
        start->Forget();
        return true;
    }
    if (!start->TakeWorkersResult()) return true;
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

bool StepWaits(const tElement& e) { return e.StepState && e.StepState->Waits; }

void PlayWhenRead(tElement& e, std::vector<std::string> files, std::function<void()> play) {
    tElement* const current = e.Line->CurrentElement.load();
    auto runs = std::make_shared<int>(0);
    RunStep(e, [&e, current, runs, files = std::move(files), play = std::move(play)] {
        const bool waited = (*runs)++ > 0;
        ReadFirst(*e.Line, files);
        // The worker's hand-off left the line without its current element.
        e.Line->CurrentElement = current;
        if (waited) e.Line->DropHeldCompletions();
        if (e.StopRequested) {
            e.Line->PostForcedTick();
            return;
        }
        play();
    });
}

void ReadFirst(tElementLine& line, const std::vector<std::string>& files) {
    tElementStart* start = tRunning;
    if (start && start->Element.Line == &line) start->ReadFirst(files);
}

void MapFirst(tElementLine& line, const std::vector<tPathQuestion>& paths) {
    tElementStart* start = tRunning;
    if (start && start->Element.Line == &line) start->MapFirst(paths);
}

const tMappedPath* MappedFirst(const std::string& stored) {
    const tElementStart* start = tRunning;
    if (!start) return nullptr;
    const auto it = start->Mapped.find(stored);
    return it == start->Mapped.end() ? nullptr : &it->second;
}

int EvaluateInt(tElementLine& line, const std::string& expr, int64_t& value) { return EvaluateIntOf(line, line, expr, value); }

int EvaluateStr(tElementLine& line, const std::string& expr, std::string& value) { return EvaluateStrOf(line, line, expr, value); }

int EvaluateIntOf(tElementLine& line, tElementLine& source, const std::string& expr, int64_t& value) {
    std::string text;
    return Evaluate(line, source, expr, true, value, text);
}

int EvaluateStrOf(tElementLine& line, tElementLine& source, const std::string& expr, std::string& value) {
    int64_t number = 0;
    return Evaluate(line, source, expr, false, number, value);
}

std::shared_ptr<const std::vector<std::string>> CopyList(tElementLine& line, const std::string& name) {
    tElementStart* start = tRunning;
    if (start && start->Element.Line == &line) return start->CopyList(name);
    rt::ScriptStateLock lock;
    rt::tStrLstVar* list = rt::AsListVar(line.Variables.FindVar(name));
    return list ? std::make_shared<const tItems>(list->Value.Get()) : nullptr;
}

std::function<bool()> WhileThisCall(tElementLine& line) {
    return [&line, call = line.IntValue("QX_Handle")] { return line.IntValue("QX_Handle") == call; };
}

int AssignListOf(tElementLine& line, tElementLine& source, const std::string& expr, const tListAssignment& to,
                 int& result, std::string& detail) {
    int64_t done = 0;
    const int err = Evaluate(line, source, expr, false, done, detail, &to);
    result = static_cast<int>(done);
    return err;
}

}  // namespace tavrix::service::kit
