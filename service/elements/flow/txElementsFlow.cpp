// Run time of the start, support point, hang-up, assignment and compare elements.
#include <cstdio>
#include <string>
#include <utility>

#include "OffloadedEvaluation.h"
#include "Parser.h"
#include "Txparse.h"
#include "TxparseFuncs.h"
#include "TxparseVars.h"
#include "txElementKit.h"
#include "txElementLine.h"
#include "txElementRules.h"
#include "txElementsCore.h"

namespace tavrix::service {
namespace {

// Carries a call from one project step to the next: an element's Start either leaves at once
// through GoOn or ErrorExit, or keeps the line waiting for TimerTick or OnLineEvent. The
// assignment and compare elements walk their lists by index and evaluate in short slices; an
// expression that takes too long is handed as a job to worker_. Meanwhile resumeAt_ keeps the
// index, and OnLineEvent goes on from there once worker_.Finish has accepted the event. Deleting
// the speech file and reading a folder take the same route, so offload_, listing_ and
// deletingSpeech_ must tell truly which wait is running.
const char* ExpressionErrorName(int err) {
    // Codes other than division by zero, ErrTooLarge among them, share errWrongExpr.
    return err == runtime::ErrDivisionByZero ? "errDivisionByZero" : "errWrongExpr";
}

// The first folder entry of the running project that an assignment to one of the folder
// variables replaces; nullptr for any other variable.
std::vector<std::string>* FolderListOf(tProjektObj* project, const std::string& upperName) {
    // Without a running project there is no folder list to update, and the assignment changes the
    // variable alone.
    if (!project) return nullptr;
    if (upperName == "QX_WAVEDIR$") return &project->WaveDirs;
    if (upperName == "QX_DBDIR$") return &project->DbDirs;
    if (upperName == "QX_SFFDIR$") return &project->FaxDirs;
    if (upperName == "QX_TEXTDIR$") return &project->TextDirs;
    return nullptr;
}

}  // namespace

// ---- Start element ----

int32_t tstartelement::Start() {
    const int32_t index = tElement::Start();
    // With the call gone and StopOnDisconnect set, the step ends before GoOn, so no following
    // element is started from here.
    if (Line->HungUp && StopOnDisconnect) return index;
    Line->StatusMode = ShowProject;
    // Set before GoOn, so that the elements after this one already find the error element in
    // place.
    Line->ProjectErrorElement = ErrorElement;
    Status(Name);
    GoOn(*this, NextElement, "start/start/noout");
    return index;
}

// ---- Support point ----

int32_t tStuetzElement::Start() {
    // Passes control on without tElement::Start, so whatever that common start does is left out
    // here.
    GoOn(*this, NextElement, "base/start/noout");
    return Line ? Line->LineIndex : -1;
}

// ---- Hang-up element ----

int32_t tRufBeendenElement::Start() {
    // A hang-up that has already come is used up here: with the flag cleared, later elements that
    // return early on HungUp and StopOnDisconnect run normally again.
    if (Line->HungUp) {
        Line->HungUp = false;
        GoOn(*this, NextElement, "disc/start/on_disc/noout");
        return Line->LineIndex;
    }
    const int32_t index = tElement::Start();
    if (Line->LineState() != lsConnected) {
        SetError("errLineStatus");
        ErrorExit(Line->Text(72));
        return index;
    }
    // Cleared first, so that a count left from an earlier run cannot make TimerTick hang up when
    // Timeout is 0.
    Countdown = 0;
    Status(Name);
    if (Timeout > 0) {
        // Timeout counts ticks: with 3, the ticks leave 2, 1 and 0, and the third one asks for the
        // hang-up.
        Countdown = Timeout;
        Line->CurrentElement = this;
        return index;
    }
    // Made current before Disconnect is asked, so the element is in place when the disconnect
    // event comes; OnLineEvent clears it again.
    Line->CurrentElement = this;
    // A refused hang-up (the call is already gone) is no error: go on at once.
    if (Line->Disconnect(0) != 0) GoOn(*this, NextElement, "disc/start/disc_wrong_state/noout");
    return index;
}

// Returns true just on the tick that brings Countdown to 0, whether the hang-up was accepted or
// refused. Later ticks find 0 and return false, so Disconnect is not asked a second time from
// here.
bool tRufBeendenElement::TimerTick() {
    if (Countdown <= 0) return false;
    if (--Countdown > 0) return false;
    if (Line->Disconnect(0) != 0) GoOn(*this, NextElement, "disc/timer/disc_wrong_state/noout");
    return true;
}

bool tRufBeendenElement::OnLineEvent(uint16_t Code) {
    if (Code != runtime::evDisconnect) return false;
    // Cleared before GoOn; done afterwards, it could wipe out the element that GoOn has just made
    // current.
    Line->CurrentElement = nullptr;
    Status(Name + Line->Text(82));
    Line->SetLineState(lsDisconnected, "disc/msg/on_disc");
    Line->Variables.LineActive = 0;  // what QX_LineActive reads
    GoOn(*this, NextElement, "disc/msg/on_disc/noout");
    return true;
}

// ---- Assignment element ----

int32_t tZuweisungElement::Start() {
    if (Line->HungUp && StopOnDisconnect) return Line->LineIndex;
    const int32_t index = tElement::Start();
    deletingSpeech_ = false;  // a delete given up with an earlier call is no longer this step's
    // The member is emptied before the job is given up, so a later event cannot apply an old
    // result. The worker's lambda holds its own shared_ptr, which keeps the job alive while it
    // still runs.
    if (auto job = std::exchange(offload_, nullptr)) job->Abandon();
    AssignFrom(0);
    return index;
}

tZuweisungElement::~tZuweisungElement() {
    if (offload_) offload_->Abandon();
}

// Leaves offload_ set on purpose: OnLineEvent needs the job to see that it was stopped and to
// leave through AfterStoppedEvaluation instead of applying a result.
void tZuweisungElement::Stop() {
    if (offload_) offload_->Stop();
}

// On false the error exit has already been taken, so the caller must return without touching the
// next pair. The message counts pairs from 1: i = 0 is shown as "1".
bool tZuweisungElement::PairSucceeded(size_t i, int err) {
    if (err == 0) return true;
    SetError(ExpressionErrorName(err));
    ErrorExit(kit::WithRefusal(std::to_string(i + 1) + Line->Text(86) + ": " + Expressions[i]));
    return false;
}

// Finds the pair's variable by name at the line's present level. nullptr means that the error exit
// was taken, ending in "10" for a constant and "3" for an unknown name.
runtime::tVar* tZuweisungElement::PairVariable(size_t i) {
    const std::string& name = VarNames[i];
    bool isConst = false;
    runtime::tVar* var = Line->Variables.GetVar(name, Line->VariableLevel(), isConst);
    if (var && !isConst) return var;
    SetError(var ? "errOverwriteConst" : "errVariableNotFound");
    ErrorExit(Line->Text(796) + "(" + name + "):" + (var ? "10" : "3"));
    return nullptr;
}

// Stores an evaluated value by the variable's kind: text, speech state or plain integer; list
// variables are dealt with before this is reached. True lets the caller go on to the next pair,
// false means the element has left through its error exit.
bool tZuweisungElement::ApplyPair(size_t i, runtime::tVar& var, int err, std::string text, int64_t number) {
    const std::string& name = VarNames[i];
    if (runtime::tStrVar* s = runtime::AsStrVar(&var)) {
        // Copied before the move below empties text; the status line still needs it.
        const std::string shown(StatusPart(text));
        // Kept even when the evaluation reports an error; the evaluator makes no text past the
        // bound. Moved, not copied: the engine's step does not copy a text at its bound.
        if (!s->Value.Set(std::move(text))) err = runtime::ErrTooLarge;
        Status(Name + ": " + name + "= \"" + shown + "\"");
        // Just the first folder is replaced, the others stay: {a, b} assigned c becomes {c, b},
        // and an empty list becomes {c}. The value is read back from the variable, so that both
        // hold the same text.
        if (auto* dirs = FolderListOf(Line->Project, s->UpperName)) {
            if (dirs->empty()) dirs->push_back(s->Value.Str());
            else dirs->front() = s->Value.Str();
        }
        return PairSucceeded(i, err);
    }
    runtime::tIntVar* v = runtime::AsIntVar(&var);
    const bool asr = v->UpperName == "QX_ASRSTATE";
    const bool tts = v->UpperName == "QX_TTSSTATE";
    if (asr || tts) {
        // A value that could not be evaluated changes no speech channel.
        if (err != 0) return true;
        // The rule decides from the old value, the wanted number, the engine's readiness and
        // whether a slot is free; the code below carries its decision out. On Fail neither the
        // slot count nor the variable has changed yet.
        const tSpeechSlotStep step = SpeechSlotRule(v->Value, number, tts, Line->SpeechEngineReady(tts),
                                                    Line->FreeSpeechSlots(tts) > 0);
        if (step.Fail) {
            SetError("errSpeech");
            ErrorExit(std::to_string(i + 1) + Line->Text(step.Text));
            return false;
        }
        if (step.SlotDelta != 0) Line->ChangeSpeechSlots(tts, step.SlotDelta);
        if (step.Text != 0) Status(Name + Line->Text(step.Text) + (step.ShowValue ? std::to_string(number) : ""));
        // The rule's value is stored, not number itself, so that the variable agrees with the
        // slots taken or given back.
        v->Value = step.Value;
        return true;
    }
    // Stored before err is looked at, as with texts: a failed evaluation still changes the
    // variable and then takes the error exit.
    v->Value = number;
    Status(Name + ": " + name + "= " + std::to_string(number));
    return PairSucceeded(i, err);
}

// Hands a job to the worker and leaves the line waiting. offload_ and resumeAt_ are set before the
// start, because OnLineEvent reads both to know what has finished and for which pair.
void tZuweisungElement::Offload(size_t i, std::shared_ptr<runtime::tOffloadedEvaluation> job) {
    offload_ = job;
    resumeAt_ = i;
    listing_.reset();
    if (!worker_.Start(*this, "", [job](kit::tWorkerResult&) { job->Run(); })) {
        offload_.reset();
        // An index past the last pair stands for the speech file's name: with two pairs, 0 and 1
        // are pairs and 2 is the file. It has no entry in Expressions to quote, hence the other
        // text.
        kit::FailStart(*this, worker_, ExpressionErrorName(runtime::ErrTooLarge),
                       i < Expressions.size() ? std::to_string(i + 1) + Line->Text(86) + ": " + Expressions[i]
                                              : Line->Text(73));
    }
}

void tZuweisungElement::ListStatus(size_t i, int code, const std::string& detail) {
    const std::string& name = VarNames[i];
    switch (code) {
    case runtime::ListAssignFiles: Status(Name + ": " + name + Line->Text(83)); break;
    case runtime::ListAssignText: Status(Name + ": \"" + std::string(StatusPart(detail)) + "\"" + Line->Text(84) + name); break;
    case runtime::ListAssignClear: Status(Name + ": " + name + Line->Text(85)); break;
    case runtime::ListAssignCopy: Status(Name + ": " + detail + Line->Text(464) + name); break;
    default: break;
    }
}

// Takes the pairs in order from first, then calls Conclude. It can return early for a pause, for
// drawing names, for an offloaded evaluation or for a folder read; each saves the pair's index,
// and OnLineEvent calls back in.
void tZuweisungElement::AssignFrom(size_t first) {
    runtime::tVarList* vars = &Line->Variables;
    const runtime::tFunctionList* funcs = runtime::FunctionList;
    const kit::tStepSlice slice;
    for (size_t i = first; i < VarNames.size(); ++i) {
        // The first pair of a call is exempt, so every resumed step gets at least one pair further
        // or into a wait of its own, however short the slice.
        if (i > first && slice.Outgrown()) {
            resumeAt_ = i;
            worker_.Pause(*this);
            return;
        }
        const std::string& expr = Expressions[i];
        // Nothing of this pair has been evaluated yet, so it is simply begun again at the same
        // index once the names are there.
        if (tempNames_.DrawFirst(*this, worker_, expr)) {
            resumeAt_ = i;
            return;
        }
        const kit::tTempNames::tReading reading(tempNames_);
        // Looked up before the evaluation, so that an unknown or constant variable fails the
        // element before the expression can have any effect.
        runtime::tVar* var = PairVariable(i);
        if (!var) return;
        int err = 0;
        if (runtime::tStrLstVar* l = runtime::AsListVar(var)) {
            std::string detail;
            const std::vector<std::string> none;
            auto listing = std::make_shared<runtime::tFolderListing>();
            int code = 0;
            {
                // The block ends the permission to give up together with the evaluation; the code
                // after it must run to its end.
                const runtime::tGiveUpAfterSlice mayGiveUp;
                code = runtime::EvalStringListAssignment(
                    expr, vars, funcs, l->Value, err, false, Line->Project ? Line->Project->WaveDirs : none,
                    Line->Project ? Line->Project->FaxDirs : none, detail, listing.get());
            }
            if (runtime::EvaluationGivenUp()) {
                // The half-done result is dropped and the expression evaluated anew on the worker.
                // The list is named by name and level instead of by pointer, since the variable
                // may be gone by then.
                Offload(i, std::make_shared<runtime::tOffloadedEvaluation>(
                               expr,
                               runtime::tOffloadedEvaluation::tListTarget{
                                   l->Name, Line->Project ? Line->Project->WaveDirs : none,
                                   Line->Project ? Line->Project->FaxDirs : none, l->Level},
                               vars, funcs));
                return;
            }
            if (listing->Pending) {
                // The folder may be large or slow: read it on the worker, the other lines go on.
                listing_ = listing;
                listingPair_ = i;
                if (!worker_.Start(*this, "", [listing](kit::tWorkerResult&) { listing->Walk(); }))
                    kit::FailStart(*this, worker_, ExpressionErrorName(runtime::ErrTooLarge),
                                   std::to_string(i + 1) + Line->Text(86) + ": " + expr);
                return;
            }
            ListStatus(i, code, detail);
            if (!PairSucceeded(i, err)) return;
            continue;
        }
        const bool integer = runtime::AsIntVar(var) != nullptr;
        std::string text;
        int64_t number = 0;
        {
            const runtime::tGiveUpAfterSlice mayGiveUp;
            // The variable's kind, not the expression's, picks the evaluator; the result of the
            // other kind keeps its initial value.
            if (integer) number = runtime::EvalIntExpression(expr, vars, funcs, err, false);
            else runtime::EvalStrExpression(expr, vars, funcs, err, false, text);
        }
        if (runtime::EvaluationGivenUp()) {
            Offload(i, std::make_shared<runtime::tOffloadedEvaluation>(expr, integer, vars, funcs));
            return;
        }
        if (!ApplyPair(i, *var, err, std::move(text), number)) return;
    }
    Conclude();
}

bool tZuweisungElement::OnLineEvent(uint16_t Code) {
    if (Code != 256) return false;
    kit::tWorkerResult done;
    if (!worker_.Finish(*this, done)) return false;
    tempNames_.Took();
    // Taken out of the member first, because Offload below may put a follow-up job there.
    if (const auto job = std::exchange(offload_, nullptr)) {
        if (job->Stopped()) {
            kit::AfterStoppedEvaluation(*this);
            return true;
        }
        // The pair evaluated on the worker: what it changed, then its value, in the step's order.
        const size_t i = resumeAt_;
        // Changes made by the expression itself go in before the pair's own value, as they would
        // without the worker.
        if (!job->Apply(Line->Variables)) {
            // Another line changed a list it changed: once more, on what is there now.
            Offload(i, job->Again());
            return true;
        }
        if (i == VarNames.size()) {
            DeleteSpeechFile(job->Err, job->StrValue);
            return true;
        }
        // Only the status line and the error check are left for a list: the job was given the list
        // as its target, and Apply has dealt with it.
        if (job->List) {
            ListStatus(i, job->ListResult, job->StrValue);
            if (PairSucceeded(i, job->Err)) AssignFrom(i + 1);
            return true;
        }
        runtime::tVar* var = PairVariable(i);
        if (var && ApplyPair(i, *var, job->Err, std::move(job->StrValue), job->IntValue)) AssignFrom(i + 1);
        return true;
    }
    if (!listing_) {
        if (std::exchange(deletingSpeech_, false)) {
            const std::string file = std::exchange(deletedSpeech_, std::string());
            // A file that could not be deleted shows another text but is no error; the project
            // goes on either way.
            Status(Name + Line->Text(done.Result == 0 ? 87 : 88) + file);
            GoOn(*this, NextElement, "assign/start/noout");
            return true;
        }
        // resumeAt_ may equal the number of pairs when names were drawn for the speech file; the
        // loop is then skipped and Conclude runs again.
        AssignFrom(resumeAt_);  // a paused step
        return true;
    }
    // Moved out, so that listing_ is empty when AssignFrom starts the next wait; otherwise its
    // event would be taken for this folder read.
    const std::shared_ptr<runtime::tFolderListing> listing = std::move(listing_);
    const size_t i = listingPair_;
    const std::string& name = VarNames[i];
    // The variable is looked up again: the call may have left the level it was found at.
    bool isConst = false;
    runtime::tStrLstVar* l = runtime::AsListVar(Line->Variables.GetVar(name, Line->VariableLevel(), isConst));
    if (!l || isConst) {
        SetError(l ? "errOverwriteConst" : "errVariableNotFound");
        ErrorExit(Line->Text(796) + "(" + name + "):" + (l ? "10" : "3"));
        return true;
    }
    if (done.Result != 0) listing->TooMany = true;  // the walk threw: out of memory
    int err = 0;
    listing->Apply(l->Value, err);
    Status(Name + ": " + name + Line->Text(83));
    if (PairSucceeded(i, err)) AssignFrom(i + 1);
    return true;
}

void tZuweisungElement::Conclude() {
    if (!DeleteSpeech) {
        GoOn(*this, NextElement, "assign/start/noout");
        return;
    }
    // The file's name is evaluated as a pair is: its names drawn first, a long evaluation on the
    // worker (the pair's place after the last).
    const size_t at = VarNames.size();
    if (tempNames_.DrawFirst(*this, worker_, SpeechFile.Name)) {
        resumeAt_ = at;
        return;
    }
    int err = 0;
    std::string file;
    {
        const kit::tTempNames::tReading reading(tempNames_);
        const runtime::tGiveUpAfterSlice mayGiveUp;
        runtime::EvalStrExpression(SpeechFile.Name, &Line->Variables, runtime::FunctionList, err, false, file);
    }
    if (runtime::EvaluationGivenUp()) {
        Offload(at, std::make_shared<runtime::tOffloadedEvaluation>(SpeechFile.Name, false, &Line->Variables,
                                                                   runtime::FunctionList));
        return;
    }
    DeleteSpeechFile(err, file);
}

void tZuweisungElement::DeleteSpeechFile(int err, const std::string& file) {
    if (err != 0) {
        SetError("errWrongExpr");
        ErrorExit(Line->Text(73));
        return;
    }
    const std::string native = runtime::NativeFilePath(Line->WaveFileName({file, SpeechFile.Folder}));
    // With no usable path there is nothing to hand to the worker; this is shown like a failed
    // delete, and the project goes on.
    if (native.empty()) {
        Status(Name + Line->Text(88) + file);
        GoOn(*this, NextElement, "assign/start/noout");
        return;
    }
    // The disk may be slow: the file goes on the worker, the element goes on once it is gone.
    deletedSpeech_ = file;
    deletingSpeech_ = true;
    // OnLineEvent looks at deletingSpeech_ only while listing_ is empty.
    listing_.reset();
    if (!worker_.Start(*this, "", [native](kit::tWorkerResult& r) { r.Result = std::remove(native.c_str()) == 0 ? 0 : 1; }))
        kit::FailStart(*this, worker_, "errFile", Name + Line->Text(88) + file);
}

// ---- Compare element ----

int32_t tVergleichElement::Start() {
    if (Line->HungUp && StopOnDisconnect) return Line->LineIndex;
    const int32_t index = tElement::Start();
    if (auto job = std::exchange(offload_, nullptr)) job->Abandon();
    CompareFrom(0);
    return index;
}

tVergleichElement::~tVergleichElement() {
    if (offload_) offload_->Abandon();
}

void tVergleichElement::Stop() {
    if (offload_) offload_->Stop();
}

// True means that the element has left, by error exit or by its case; false means that the
// condition does not hold and the next one is due.
bool tVergleichElement::Decided(int i, int err, int64_t value) {
    const std::string& condition = Conditions[static_cast<size_t>(i)];
    if (err != 0) {
        SetError(ExpressionErrorName(err));
        ErrorExit(Line->Text(807) + condition);
        return true;
    }
    if (!ConditionHolds(value)) return false;
    Status(Name + ": " + condition + Line->Text(89));
    GoOn(*this, CaseElement[static_cast<size_t>(i)], "compare/start/case/noout");
    return true;
}

// The first condition that holds wins. With condition 0 false, 1 empty and 2 true, the call goes
// to CaseElement[2] and later conditions are not evaluated; if none holds, it goes to NextElement.
void tVergleichElement::CompareFrom(int first) {
    const kit::tStepSlice slice;
    for (int i = first; i < MaxConditions; ++i) {
        const std::string& condition = Conditions[static_cast<size_t>(i)];
        if (condition.empty()) continue;
        if (i > first && slice.Outgrown()) {
            resumeAt_ = i;
            worker_.Pause(*this);
            return;
        }
        if (tempNames_.DrawFirst(*this, worker_, condition)) {
            resumeAt_ = i;
            return;
        }
        const kit::tTempNames::tReading reading(tempNames_);
        int err = 0;
        int64_t value = 0;
        {
            const runtime::tGiveUpAfterSlice mayGiveUp;
            value = runtime::EvalIntExpression(condition, &Line->Variables, runtime::FunctionList, err, false);
        }
        if (runtime::EvaluationGivenUp()) {
            // Evaluated again on the worker, the line waiting.
            Offload(i, std::make_shared<runtime::tOffloadedEvaluation>(condition, true, &Line->Variables,
                                                                       runtime::FunctionList));
            return;
        }
        if (Decided(i, err, value)) return;
    }
    Status(Name + ": " + Line->Text(90));
    GoOn(*this, NextElement, "compare/start/default/noout");
}

void tVergleichElement::Offload(int i, std::shared_ptr<runtime::tOffloadedEvaluation> job) {
    offload_ = job;
    resumeAt_ = i;
    if (!worker_.Start(*this, "", [job](kit::tWorkerResult&) { job->Run(); })) {
        // Dropped when the worker did not start, so that no later event applies a job that has not
        // run.
        offload_.reset();
        kit::FailStart(*this, worker_, ExpressionErrorName(runtime::ErrTooLarge),
                       Line->Text(807) + Conditions[static_cast<size_t>(i)]);
    }
}

bool tVergleichElement::OnLineEvent(uint16_t Code) {
    if (Code != 256) return false;
    kit::tWorkerResult done;
    if (!worker_.Finish(*this, done)) return false;
    tempNames_.Took();
    if (const auto job = std::exchange(offload_, nullptr)) {
        if (job->Stopped()) {
            kit::AfterStoppedEvaluation(*this);
            return true;
        }
        if (!job->Apply(Line->Variables)) {
            // Another line changed a list it changed: once more, on what is there now.
            Offload(resumeAt_, job->Again());
            return true;
        }
        // The job has settled condition resumeAt_, so the walk goes on one further: after 3 comes
        // 4. After the last one the loop is empty and the default exit follows.
        if (!Decided(resumeAt_, job->Err, job->IntValue)) CompareFrom(resumeAt_ + 1);
        return true;
    }
    // After a pause or drawn names the condition at resumeAt_ has not been evaluated yet, so it is
    // not skipped.
    CompareFrom(resumeAt_);
    return true;
}

}  // namespace tavrix::service
