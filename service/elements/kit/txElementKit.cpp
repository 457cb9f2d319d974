/*
 * Helpers through which elements report, fail, evaluate expressions, write script variables, read
 * service settings and move blocking work off the engine thread. Failures run through Fail, which
 * sets the error variable and then takes the element's error exit, so a caller returns at once
 * when a helper gives false. Variables are looked up and written under the script-state lock. A
 * worker job goes from Start to a detached thread, which stores its result in shared state and
 * posts event 256; Finish then takes the result over and writes the variables. Generation numbers
 * keep a job that was given up from delivering into a later one.
 */
#include "txElementKit.h"

#include <cstdio>
#include <mutex>
#include <thread>

#include "EngineLoop.h"
#include "Parser.h"
#include "RunningLog.h"
#include "ScriptState.h"
#include "TxparseFuncs.h"
#include "TxparseVars.h"
#include "tavrix/platform/PathMap.h"
#include "txElementProject.h"
#include "txElementStart.h"

namespace tavrix::service::kit {

namespace rt = tavrix::runtime;

// An element without a line still reports its name and values; only the language text is left out.
void StatusText(tElement& e, int text, const std::string& values) {
    if (!e.OnStatus) return;
    e.OnStatus(e.Name + (e.Line ? e.Line->Text(text) : std::string()) + values);
}

void GoOn(tElement& e, const std::string& reason) {
    if (e.NextElement) e.Line->GotoElement(e.NextElement);
    else e.Line->SetProjectState(psEnd, reason);
}

std::string WithRefusal(const std::string& reason) {
    const std::string refusal = rt::TakeRefusal();
    return refusal.empty() ? reason : reason + " (" + refusal + ")";
}

bool Fail(tElement& e, std::string_view errName, const std::string& reason) {
    // The error variable has to be set first, because ErrorExit reads QX_Error to name the error
    // in its status line.
    e.SetError(errName);
    e.ErrorExit(errName == "errWrongExpr" ? WithRefusal(reason) : reason);
    return false;
}

bool CallGone(const tElementLine& line, int32_t result) { return result == 10 || line.DisconnectArrived; }

std::string HexDigits(int32_t value, int digits) {
    char buf[24];
    // The digit count is a minimum, not a limit: 10 with 4 digits gives "000A", while -1 with 4
    // digits gives "FFFFFFFF".
    std::snprintf(buf, sizeof buf, "%0*X", digits, static_cast<uint32_t>(value));
    return buf;
}

std::string Hex(int32_t value, int digits) { return "$" + HexDigits(value, digits); }

bool WrongAction(tElement& e, int64_t value) {
    return Fail(e, "errWrongInput", "action=" + std::to_string(value));
}

bool EvalInt(tElementLine& line, const std::string& expr, int64_t& value) { return EvaluateInt(line, expr, value) == 0; }

bool EvalStr(tElementLine& line, const std::string& expr, std::string& value) { return EvaluateStr(line, expr, value) == 0; }

bool tEval::Str(const std::string& expr, int text, std::string& out, bool withExpr) {
    if (EvalStr(*e_.Line, expr, out)) return true;
    return Fail(e_, "errWrongExpr", e_.Line->Text(text) + (withExpr ? expr : std::string()));
}

bool tEval::Int(const std::string& expr, int text, int32_t& out, bool withExpr) {
    int64_t v = 0;
    if (!EvalInt(*e_.Line, expr, v))
        return Fail(e_, "errWrongExpr", e_.Line->Text(text) + (withExpr ? expr : std::string()));
    // Higher bits are dropped without an error: 4294967295 arrives as -1. After a failed
    // evaluation out keeps its earlier value.
    out = Low32(v);
    return true;
}

bool tEval::Range(const runtime::ranges::tElementRange& range, int64_t value) {
    // Fail runs only when the range does not hold the value, and its false becomes the result.
    return range.Holds(value) || Fail(e_, "errWrongInput", e_.Line->Text(range.Text));
}

uint32_t NumberTypeOctet(int32_t word) {
    // The same octet the outgoing call places in its flags.
    return CallNumberFlags(0, word);
}

// ---- Target variables ----

namespace {

bool OfKind(rt::tVar* v, tVarKind kind) {
    switch (kind) {
    case tVarKind::Int: return rt::AsIntVar(v) != nullptr;
    case tVarKind::Str: return rt::AsStrVar(v) != nullptr;
    case tVarKind::List: return rt::AsListVar(v) != nullptr;
    }
    return false;
}

}  // namespace

int32_t FindTargetVar(tElementLine& line, const std::string& name, tVarKind kind, rt::tVar*& var) {
    rt::ScriptStateLock lock;
    bool isConst = false;
    var = line.Variables.GetVar(name, line.VariableLevel(), isConst);
    if (!var) return VarMissing;
    // The constant test comes before the kind test, so a constant of the wrong kind reports
    // VarConstant and not VarOtherKind. Either the lookup's flag or the variable's own is enough.
    if (isConst || var->IsConst) return VarConstant;
    if (!OfKind(var, kind)) return VarOtherKind;
    return 0;
}

rt::tVar* TargetVar(tElement& e, const std::string& name, tVarKind kind) {
    rt::tVar* var = nullptr;
    const int32_t code = FindTargetVar(*e.Line, name, kind, var);
    if (code == 0) return var;
    Fail(e, code == VarConstant ? "errOverwriteConst" : "errWrongExpr",
         name + ": " + std::to_string(code));
    return nullptr;
}

bool StoreInt(tElement& e, const std::string& name, int64_t value) {
    rt::tVar* v = TargetVar(e, name, tVarKind::Int);
    if (!v) return false;
    rt::ScriptStateLock lock;
    rt::AsIntVar(v)->Value = value;
    return true;
}

bool StoreStr(tElement& e, const std::string& name, const std::string& value) {
    rt::tVar* v = TargetVar(e, name, tVarKind::Str);
    if (!v) return false;
    rt::ScriptStateLock lock;
    return PutStr(e, v, value);
}

namespace {

bool Refused(tElement& e, const std::string& refusal) {
    // An empty refusal means that the write was accepted.
    if (refusal.empty()) return true;
    rt::ForgetRefusal();  // the write's own words, not an earlier evaluation's
    return Fail(e, "errWrongExpr", refusal);
}

}  // namespace

bool PutStr(tElement& e, rt::tVar* var, std::string value) {
    return Refused(e, rt::WriteText(*rt::AsStrVar(var), std::move(value), e.Name));
}

bool PutList(tElement& e, rt::tVar* var, std::vector<std::string> items) {
    rt::tStrLstVar& list = *rt::AsListVar(var);
    // A long list's items are freed beside the engine (2^20 of them take it some 20 to 30 ms);
    // a refused write leaves them where they were.
    constexpr size_t kFreedHere = 8192;
    if (list.Value.size() <= kFreedHere) return Refused(e, rt::WriteList(list, std::move(items), e.Name));
    // The list stands empty from here until WriteList fills it or the old items are put back. The
    // script-state lock the caller holds keeps that state from others who take the lock.
    auto old = std::make_shared<rt::tScriptList::Items>(list.Value.Take());
    const std::string refusal = rt::WriteList(list, std::move(items), e.Name);
    if (!refusal.empty()) (void)list.Value.Assign(std::move(*old));  // what it held: always taken back
    else FreeBeside(std::move(old));
    return Refused(e, refusal);
}

bool AppendList(tElement& e, rt::tVar* var, const std::vector<std::string>& items) {
    return Refused(e, rt::AppendToList(*rt::AsListVar(var), items, e.Name));
}

// ---- List-or-expression ----

int32_t ListOrExpression(tElementLine& line, const std::string& expr, size_t max,
                         std::vector<std::string>& out, size_t& count) {
    out.clear();
    count = 0;
    {
        rt::ScriptStateLock lock;
        if (rt::tStrLstVar* list = rt::AsListVar(line.Variables.FindVar(expr))) {
            count = list->Value.size();
            // count already holds the real size here, so the caller can name it although out stays
            // empty. With max 100 and 150 items the result is ListTooLong, count 150.
            if (count > max) return ListTooLong;
            out.assign(list->Value.begin(), list->Value.end());
            return 0;
        }
    }
    // The lock's scope has ended before the expression is evaluated. max applies to list variables
    // only; an expression gives one item at most.
    std::string value;
    if (!EvalStr(line, expr, value)) return ListExprError;
    if (!value.empty()) out.push_back(value);
    count = out.size();
    return 0;
}

// ---- Settings ----

bool DdiOn(const tElementLine& line) {
    // The line's own mode is enough by itself; the service is asked only when that is off, and
    // without a service the answer is false.
    if (line.DdiMode()) return true;
    tElementService* service = Service();
    return service && service->DdiOn();
}

int32_t OtherRejectCause() {
    tElementService* service = Service();
    return service ? service->OtherRejectCause() : 3;
}

int32_t ThreadPrioritySetting() {
    tElementService* service = Service();
    return service ? service->ThreadPrioritySetting() : 1;
}

int32_t MaxProjectDepth() {
    tElementService* service = Service();
    return service ? service->MaxProjectDepth() : kDefaultMaxProjectDepth;
}

std::string DataDirectory() {
    tElementService* service = Service();
    return service ? service->DataDirectory() : std::string();
}

std::string NativeDataDirectory() {
    tElementService* service = Service();
    return service ? service->NativeDataDirectory() : std::string();
}

platform::Status MapPathBy(const tElementService& service, const std::string& stored, std::string& native) {
    if (const tMappedPath* answer = MappedFirst(stored)) {
        // native is set even when the stored status is a failure, so callers must test the status
        // before they use the path.
        native = answer->Native;
        return answer->Status;
    }
    return service.MapPath(stored, native);
}

std::string NativePath(const std::string& stored) {
    if (tElementService* service = Service()) {
        std::string native;
        const platform::Status st = MapPathBy(*service, stored, native);
        if (st.ok()) return native;
        // Only this refusal ends in an empty path. Every other mapping failure goes on to the
        // script functions' mapping below, as does a call without a service.
        if (st.code() == platform::kSecretsRefused) return {};  // logged; no file operation can use ""
    }
    return rt::NativeFilePath(stored);
}

bool MapPath(const std::string& stored, std::string& native) {
    native = NativePath(stored);
    return !native.empty();
}

// ---- Worker hand-over ----

// ---- Threads of given-up work ----

namespace {
constinit tLeftBehind leftBehindWorkers("Hintergrundarbeiten");
constinit tLeftBehind leftBehindNetWorkers("Netzwerkarbeiten");
constinit tLeftBehind leftBehindDllCalls("DLL-Aufrufe");
}  // namespace

tLeftBehind& LeftBehindWorkers() { return leftBehindWorkers; }
tLeftBehind& LeftBehindNetWorkers() { return leftBehindNetWorkers; }
tLeftBehind& LeftBehindDllCalls() { return leftBehindDllCalls; }

int LeftBehindThreads() {
    // The three counts are read one after another, so the sum is a momentary figure while threads
    // are ending.
    return leftBehindWorkers.Count() + leftBehindNetWorkers.Count() + leftBehindDllCalls.Count();
}

namespace {
std::string LeftBehindCount(const tLeftBehind& bound) {
    // The literal is split after \xF6 because a hexadecimal escape takes in every hex digit that
    // follows, and the "c" of the next part would be read as one. The text is in a one-byte
    // encoding, not UTF-8.
    return std::to_string(bound.Count()) + " von h\xF6" "chstens " + std::to_string(bound.Limit()) +
           " laufen noch f\xFCr aufgegebene Anrufe";
}
}  // namespace

std::string LeftBehindText(const tLeftBehind& bound) {
    return std::string(bound.Kind()) + " abgelehnt: " + LeftBehindCount(bound);
}

// Threads are left behind only on the engine thread and the counts only fall meanwhile, so a
// place found free here is still free when the line's end takes it.
std::string NotLeftBehindText(const tLeftBehind& bound) {
    return std::string(bound.Kind()) + " nicht zur\xFC" "ckgelassen: " + LeftBehindCount(bound);
}

std::string GiveUpPassesBound(const tElementLine& line) {
    // The worker's bound matters only while ThreadActive is set, and a null WorkerBound, as Pause
    // leaves it, means that there is no thread to count. If the worker fits, the SQL session is
    // asked next.
    if (line.ThreadActive && line.WorkerBound && line.WorkerBound->Full()) return NotLeftBehindText(*line.WorkerBound);
    if (line.SqlSession) return line.SqlSession->GiveUpPassesBound();
    return {};
}

bool RefuseLeftBehind(tElement& e, std::string_view errName, const tLeftBehind& bound) {
    const std::string reason = LeftBehindText(bound);
    // Lines are counted from 0 in the code and from 1 in the log.
    rt::RunningLog("line " + std::to_string(e.Line->LineIndex + 1) + ": " + e.Name + ": " + reason);
    return Fail(e, errName, reason);
}

// ---- Worker hand-over ----

struct tWorkerHandOff::State {
    std::mutex Lock;
    // The wake-up is posted under PostLock, not under Lock: the engine thread it wakes takes the
    // core from a worker of lower priority at once, and would then wait for Lock (in Finish)
    // while the worker waits for a core (some 80 ms on a core two busy threads share). The
    // element's end takes both, so it either comes first or waits for the post.
    std::mutex PostLock;
    bool Running = false;
    bool Done = false;
    bool Abandoned = false;  // the element is gone, and the engine may be going: nothing is posted
    // Each Start's job has its own number: a job that returns after a later one started hands
    // back nothing.
    uint64_t Generation = 0;
    tWorkerResult Result;

    // Under Lock, before a later Start or the element's end: the running job is no longer
    // waited for. Its thread, finding its generation passed or the hand-off gone, ends the count.
    void LeaveRunningJob() {
        // A job that is done has already passed its LeftBehind test and will not call Ended, so it
        // must not be counted. Each Leave here is thus matched by one Ended from the thread that
        // was given up.
        if (Running && !Done) LeftBehindWorkers().Leave();
    }
    bool LeftBehind(uint64_t generation) const { return Generation != generation || Abandoned; }
};

tWorkerHandOff::tWorkerHandOff() : state_(std::make_shared<State>()) {}
tWorkerHandOff::~tWorkerHandOff() {
    // Both locks are taken together, so a worker is either before its post and then finds
    // Abandoned set, or has finished posting. The worker takes them one after the other, never
    // nested. The state itself lives on as long as a thread still holds it.
    std::scoped_lock lock(state_->PostLock, state_->Lock);
    state_->LeaveRunningJob();
    state_->Abandoned = true;
}

bool tWorkerHandOff::Running() const {
    std::lock_guard lock(state_->Lock);
    return state_->Running;
}

bool tWorkerHandOff::Start(tElement& e, const std::string& status, tWorkerJob job) {
    tElementLine& line = *e.Line;
    // The bound is tested before anything changes: a refused Start shows no status and leaves the
    // line and a job already running as they were.
    refused_ = LeftBehindWorkers().Full();
    if (refused_) return false;
    if (e.OnStatus && !status.empty()) e.OnStatus(status);
    uint64_t generation = 0;
    {
        std::lock_guard lock(state_->Lock);
        // This must come before the lines below, since it reads Running and Done as the earlier
        // job left them.
        state_->LeaveRunningJob();
        state_->Running = true;
        state_->Done = false;
        state_->Result = {};
        generation = ++state_->Generation;
    }
    line.CurrentElement = &e;
    line.ThreadActive = true;
    line.WorkerBound = &LeftBehindWorkers();
    // Without a status text the element's name says what the line is waiting for.
    line.WorkerWaitsOn = status.empty() ? e.Name : status;
    // The thread holds only the shared state and the engine's message target. The target
    // outlives the element, not the thread: the wake-up is posted under the state's PostLock, and
    // not at all once the element is gone.
    std::shared_ptr<State> state = state_;
    rt::MessageTarget* window = line.Window;
    const int32_t handle = line.Handle;
    // Priority, handle and holder name are worked out here and copied into the thread, which
    // therefore never reads the element or the line.
    const tThreadPriority priority = ThreadPriorityOf(ThreadPrioritySetting());
    std::string holder = "a worker of line " + std::to_string(line.LineIndex + 1) + ", element '" + e.Name + "'";
    try {
        std::thread([state, window, handle, priority, generation, holder = std::move(holder), job = std::move(job)]() mutable {
            rt::NameScriptStateHolder(holder);
            ApplyThreadPriority(priority);
            tWorkerResult result;
            // A thrown std::exception becomes Result -1 with its message. A job must let no other
            // type escape, since an exception that leaves a thread function ends the process.
            // Values the job stored before it threw stay in the result, and Finish writes them
            // too.
            try {
                job(result);
            } catch (const std::exception& ex) {
                result.Result = -1;
                result.Text = ex.what();
            }
            {
                std::lock_guard lock(state->Lock);
                // The test and the hand-back share one hold of Lock, so a new Start cannot come
                // between them. If job 1 returns after job 2 has started, its generation 1 no
                // longer equals 2: it ends its count and its result is dropped.
                if (state->LeftBehind(generation)) {
                    LeftBehindWorkers().Ended();
                    return;
                }
                state->Result = std::move(result);
                state->Done = true;
            }
            std::lock_guard lock(state->PostLock);
            // A later Start may have come in since Lock was released. The event is then posted all
            // the same, and Finish answers false to it because the newer job is not done.
            if (window && !state->Abandoned) window->post(rt::msg::ZELO32MSG, 256, handle);
        }).detach();
    } catch (const std::system_error&) {
        std::lock_guard lock(state_->Lock);
        // With Running cleared, a later Start or the destructor does not count a thread that never
        // came to be.
        state_->Running = false;
        line.ThreadActive = false;
        line.CurrentElement = nullptr;
        return false;
    }
    return true;
}

void tWorkerHandOff::Pause(tElement& e) {
    tElementLine& line = *e.Line;
    {
        std::lock_guard lock(state_->Lock);
        state_->LeaveRunningJob();
        state_->Running = true;
        // Running and Done are both set with an empty result, so the next Finish succeeds at once,
        // and no thread is counted as left behind if the element ends first.
        state_->Done = true;
        state_->Result = {};
        // The new number also shuts out a thread of an earlier Start that is still busy.
        ++state_->Generation;
    }
    line.CurrentElement = &e;
    line.ThreadActive = true;
    line.WorkerBound = nullptr;
    line.WorkerWaitsOn = e.Name;
    if (line.Window) line.Window->post(rt::msg::ZELO32MSG, 256, line.Handle);
}

void AfterStoppedEvaluation(tElement& e) { e.Line->PostNextElement(); }

std::shared_ptr<std::vector<std::string>> DrawTempNames(tElement& e, tWorkerHandOff& worker, size_t draws) {
    auto drawn = std::make_shared<std::vector<std::string>>();
    // The job shares ownership of the vector, so it can go on filling it after the element has
    // gone. The caller may read the names only after Finish has reported the job as done.
    const bool started = worker.Start(e, "", [drawn, draws](tWorkerResult&) {
        for (size_t i = 0; i < draws; ++i) drawn->push_back(runtime::NextTempStr());
    });
    return started ? drawn : nullptr;
}

bool tTempNames::DrawFirst(tElement& e, tWorkerHandOff& worker, std::string_view expr) {
    const size_t draws = runtime::TempStrDrawsIn(expr);
    // An expression that reads no names returns here at once. For one that reads two with none at
    // hand, the first call starts the draw and gives true; after Took the second call finds 2 >= 2
    // and gives false, so evaluation can begin.
    if (names_.size() >= draws) return false;
    // Too few names at hand are discarded and the full number is drawn anew.
    names_.clear();
    drawing_ = DrawTempNames(e, worker, draws);
    return drawing_ != nullptr;
}

void tTempNames::Took() {
    // Moving the pointer out leaves drawing_ null, so a later event 256 from other work does not
    // change names_.
    const std::shared_ptr<std::vector<std::string>> drawn = std::move(drawing_);
    if (drawn) names_.assign(drawn->begin(), drawn->end());
}

bool FailStart(tElement& e, const tWorkerHandOff& worker, std::string_view errName, const std::string& text) {
    // A refused Start began nothing, so the bound's own reason is reported instead of text.
    if (worker.Refused()) return RefuseLeftBehind(e, errName, LeftBehindWorkers());
    return Fail(e, errName, text);
}

bool tWorkerHandOff::Finish(tElement& e, tWorkerResult& out) {
    {
        std::lock_guard lock(state_->Lock);
        // Event 256 can arrive for a job that was replaced or already taken over, so it proves
        // nothing by itself. Clearing Running below makes a second call for the same job return
        // false.
        if (!state_->Running || !state_->Done) return false;
        state_->Running = false;
        out = std::move(state_->Result);
        state_->Result = {};
    }
    tElementLine& line = *e.Line;
    line.ThreadActive = false;
    line.CurrentElement = nullptr;
    {
        // One hold of the lock covers all the values, so a reader that takes the lock sees either
        // none or all of this job's writes.
        rt::ScriptStateLock lock;
        const int level = line.VariableLevel();
        for (const auto& [name, value] : out.IntValues) {
            bool isConst = false;
            // A name that is missing, constant or of another kind is passed over without failing
            // the job; the text values below follow the same rule.
            if (auto* v = rt::AsIntVar(line.Variables.GetVar(name, level, isConst)); v && !v->IsConst)
                v->Value = value;
        }
        for (const auto& [name, value] : out.StrValues) {
            bool isConst = false;
            auto* v = rt::AsStrVar(line.Variables.GetVar(name, level, isConst));
            if (!v || v->IsConst) continue;
            // A refused value fails the job as a thrown error does.
            if (std::string refusal = rt::WriteText(*v, value, e.Name); !refusal.empty()) {
                // The remaining values are still written after a refusal, and if several are
                // refused the last one's words stay in Text.
                out.Result = -1;
                out.Text = std::move(refusal);
            }
        }
    }
    // Status lines are shown after the lock's scope has ended, and also for a job that failed.
    if (e.OnStatus)
        for (const std::string& s : out.StatusLines) e.OnStatus(e.Name + s);
    // True means that a job has ended, not that it succeeded: the caller must still look at
    // out.Result.
    return true;
}

}  // namespace tavrix::service::kit
