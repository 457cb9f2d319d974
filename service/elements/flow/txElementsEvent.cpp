// The event element at run time. Everything that touches a line happens on the engine thread:
// the engine owns every line and already holds the script-state lock, so other lines'
// variables, folders, timers and queues are changed directly. A folder read for a file-name
// list may take long on a large or slow folder: it runs on the element's worker, the line
// waiting, and its names go into the variable on the engine thread. So does a long evaluation
// of a text or a number, over copies of the variables of the line it reads, and a long list
// assignment (a list at its bound copied), over copies of the list and of what it reads.
#include "txElementsEvent.h"

#include <cstdio>
#include <iterator>
#include <utility>

#include "ElementRanges.h"
#include "Parser.h"
#include "ParserVars.h"
#include "ScriptState.h"
#include "Txparse.h"
#include "TxparseFuncs.h"
#include "TxparseVars.h"
#include "txElementKit.h"
#include "txElementLine.h"
#include "txElementService.h"
#include "txElementStart.h"

namespace tavrix::service {

namespace rt = tavrix::runtime;

namespace {

// Ties a parameter keyword to the string member that holds its expression. ParseParam and CopyFrom
// both walk the table of these, so a new expression parameter needs one row to be both loaded and
// copied.
struct tKey {
    const char* Name;
    std::string tEreignisElement::*Field;
};
using E = tEreignisElement;
// Keywords must be written in lower case: ParseParam lowers the incoming key and compares exactly,
// so a capital letter here would never match.
constexpr tKey kKeys[] = {
    {"aktproid", &E::AktProId},         {"aktprostr", &E::AktProStr},
    {"aktproint", &E::AktProInt},       {"aktprolinevar", &E::AktProLineVar},
    {"evtline", &E::EvtLine},           {"evtid", &E::EvtId},
    {"evtstr", &E::EvtStr},             {"evtint", &E::EvtInt},
    {"discline", &E::DiscLine},         {"getvarline", &E::GetVarLine},
    {"getvarevar", &E::GetVarEVar},     {"getvarlvar", &E::GetVarLVar},
    {"setvarline", &E::SetVarLine},     {"setvarevar", &E::SetVarEVar},
    {"setvarlexpr", &E::SetVarLExpr},   {"settimerline", &E::SetTimerLine},
    {"settimerevt", &E::SetTimerEvt},   {"settimername", &E::SetTimerName},
    {"settimertime", &E::SetTimerTime}, {"settimerstring", &E::SetTimerString},
    {"settimerint", &E::SetTimerInt},   {"resettimerline", &E::ResetTimerLine},
    {"resettimername", &E::ResetTimerName}, {"killalltimersline", &E::KillAllTimersLine},
};

using kit::Low32;

// A line id as at least 5 upper-case hexadecimal digits.
std::string Hex5(int32_t v) {
    // Large enough for any input: 32 bits need at most eight digits and the terminator. 26 becomes
    // "0001A", 0x2001A becomes "2001A", and -1 becomes "FFFFFFFF".
    char buf[16];
    std::snprintf(buf, sizeof buf, "%05X", static_cast<uint32_t>(v));
    return buf;
}

// The variable of name at the line's running level, created when missing: 0, or 3 (none to
// be had) or 10 (a constant).
int32_t Resolve(tElementLine& line, const std::string& name, rt::tVar*& var) {
    rt::ScriptStateLock lock;
    bool isConst = false;
    var = line.Variables.GetVar(name, line.VariableLevel(), isConst);
    if (!var) return kit::VarMissing;
    // Either the lookup or the variable itself can mark it constant. The pointer is set in this
    // case as well, so callers must go by the code and not by the pointer.
    if (isConst || var->IsConst) return kit::VarConstant;
    return 0;
}

// Entry 0 of the project's folder list that a folder variable names; nullptr for others.
std::string* FolderOf(tProjektObj* project, const std::string& name) {
    if (!project) return nullptr;
    std::vector<std::string>* dirs = nullptr;
    if (name == "QX_SFFDIR$") dirs = &project->FaxDirs;
    else if (name == "QX_WAVEDIR$") dirs = &project->WaveDirs;
    else if (name == "QX_DBDIR$") dirs = &project->DbDirs;
    else if (name == "QX_TEXTDIR$") dirs = &project->TextDirs;
    if (!dirs) return nullptr;
    // An empty list gets a blank entry, so the returned pointer always has something to point at.
    // It stays valid only until the list grows or is replaced; use it at once.
    if (dirs->empty()) dirs->emplace_back();
    return &dirs->front();
}

const std::vector<std::string>& Folders(tProjektObj* project, bool wave) {
    // Static because the function returns a reference: the empty list must outlive the call when
    // there is no project.
    static const std::vector<std::string> none;
    if (!project) return none;
    return wave ? project->WaveDirs : project->FaxDirs;
}

// One evaluation of expr against source's variables into var of holder, whatever its kind, for
// the element's line, as the element's start evaluates (a long one on the worker, the line
// waiting; a list then changed as a copy there). A file-name list's folder is not read here:
// listing is made pending for the worker.
tEreignisElement::tAssigned AssignFrom(tElementLine& line, tElementLine& holder, rt::tVar* var,
                                       const std::string& expr, tElementLine& source, rt::tFolderListing& listing) {
    tEreignisElement::tAssigned a;
    // Covers evaluation and assignment together, so the target variable stays the same one
    // throughout.
    rt::ScriptStateLock lock;
    if (rt::tStrVar* s = rt::AsStrVar(var)) {
        std::string value;
        a.Err = kit::EvaluateStrOf(line, source, expr, value);
        // Copied before the value is moved into the variable; the status line and the project's
        // folder entry are later made from this text.
        a.Text = value;
        // Also after an error; the evaluator makes no text past the bound.
        if (!s->Value.Set(std::move(value))) a.Err = rt::ErrTooLarge;
    } else if (rt::tIntVar* i = rt::AsIntVar(var)) {
        int64_t value = 0;
        a.Err = kit::EvaluateIntOf(line, source, expr, value);
        // An integer variable keeps its old value after an error, whereas a string variable above
        // is written even then. The text uses the same reduced value, so the status shows what was
        // stored.
        if (a.Err == 0) i->Value = Low32(value);
        a.Text = std::to_string(Low32(value));
    } else if (rt::tStrLstVar* l = rt::AsListVar(var)) {
        // The folders come from the source line's project, where the expression is read, while the
        // list belongs to the holder. The two are different lines whenever a variable is passed
        // across.
        a.Err = kit::AssignListOf(
            line, source, expr,
            {holder, *l, Folders(source.Project, true), Folders(source.Project, false), &listing}, a.Result,
            a.Detail);
    } else {
        // Neither string, integer nor list. Assigned reports this code as errWrongExpr, like any
        // code other than 5.
        a.Err = 8;
    }
    return a;
}

}  // namespace

// ---- Loading ----

void tEreignisElement::CopyFrom(const tElement* Template) {
    tElement::CopyFrom(Template);
    const auto* t = dynamic_cast<const tEreignisElement*>(Template);
    if (!t) return;
    Action = t->Action;
    Cyclic = t->Cyclic;
    ExecuteQueued = t->ExecuteQueued;
    // Copies every expression through the key table. The worker and a listing under way belong to
    // one running element and are not taken over.
    for (const tKey& k : kKeys) this->*k.Field = t->*k.Field;
}

bool tEreignisElement::ParseParam(const tTokens& t, const tParseContext& c) {
    if (tElement::ParseParam(t, c)) return true;
    if (t.empty()) return false;
    const std::string key = LowerAscii(t[0]);
    // The token count decides the form: one token is a flag, two are a keyword with its value, and
    // anything else is refused.
    if (t.size() == 1) {
        if (key == "cyclic") Cyclic = true;
        else if (key == "single") Cyclic = false;
        else if (key == "eventexecute") ExecuteQueued = true;
        else if (key != "immediate") return false;  // "immediate" changes nothing here
        return true;
    }
    if (t.size() != 2) return false;
    if (key == "action") {
        // Stored without a check; a number that matches no action is caught by the default branch
        // in Start.
        Action = ParseInt(t[1]);
        return true;
    }
    for (const tKey& k : kKeys)
        if (key == k.Name) {
            this->*k.Field = t[1];
            return true;
        }
    return false;
}

// ---- Helpers ----

bool tEreignisElement::Int(const std::string& expr, int32_t& value, const std::string& reason) {
    int64_t v = 0;
    // Fail both reports the error and supplies the false result, so callers simply return when
    // this fails. The output value is left untouched.
    if (!kit::EvalInt(*Line, expr, v)) return kit::Fail(*this, "errWrongExpr", reason);
    value = Low32(v);
    return true;
}

bool tEreignisElement::Str(const std::string& expr, std::string& value, const std::string& reason) {
    if (!kit::EvalStr(*Line, expr, value)) return kit::Fail(*this, "errWrongExpr", reason);
    return true;
}

bool tEreignisElement::LineId(const std::string& expr, int32_t& id, const std::string& reason) {
    if (!Int(expr, id, reason)) return false;
    // Zero means the element's own line. Ids count from 1 and LineIndex from 0, so the line with
    // index 4 becomes id 5.
    if (id == 0) id = Line->LineIndex + 1;
    return true;
}

tElementLine* tEreignisElement::Target(int32_t id, int errText, bool withId) {
    kit::tElementService* engine = kit::Service();
    const auto u = static_cast<uint32_t>(id);
    tElementLine* target = engine ? engine->LineByNumber(u & 0xFFFF) : nullptr;
    if (!target) {
        kit::Fail(*this, "errWrongLine", Line->Text(errText) + (withId ? std::to_string(id) : ""));
        return nullptr;
    }
    // Checked before the handle: a line with no running project is refused for plain numbers and
    // handles alike.
    if (target->ProjectState() != psRunning) {
        kit::Fail(*this, "errLineStatus", Line->Text(863) + std::to_string(id));
        return nullptr;
    }
    // The unsigned copy makes a negative id count as a handle, so it cannot skip the comparison.
    // The comparison itself uses the signed value.
    if (u > 0xFFFF && static_cast<int64_t>(id) != target->IntValue("QX_Handle")) {
        kit::Fail(*this, "errWrongLine", Line->Text(854) + std::to_string(id));
        return nullptr;
    }
    return target;
}

// ---- Start ----

int32_t tEreignisElement::Start() {
    if (Line->HungUp && StopOnDisconnect) return Line->LineIndex;
    const int32_t index = tElement::Start();
    // Each action must end in GoOn or a failure, or the line has no next step. The exception is a
    // variable action that waits for a folder listing: OnLineEvent finishes that one.
    switch (Action) {
    case StartProject: DoStartProject(); break;
    case SendEvent: DoSendEvent(); break;
    case DisconnectTarget: DoDisconnect(); break;
    case GetVariable: DoGetVariable(); break;
    case SetVariable: DoSetVariable(); break;
    case SetTimer: DoSetTimer(); break;
    case RemoveTimer: DoRemoveTimer(); break;
    case RemoveAllTimers: DoRemoveAllTimers(); break;
    case HoldEvents: DoHoldEvents(); break;
    case ReleaseEvents: DoReleaseEvents(); break;
    default: kit::WrongAction(*this, Action); break;  // the line must not stay without a step
    }
    return index;
}

void tEreignisElement::DoStartProject() {
    int32_t id = 0, paramInt = 0;
    std::string paramStr;
    // Evaluation stops at the first expression that fails, so one error is reported and nothing
    // has been started yet.
    if (!Int(AktProId, id, Line->Text(449) + AktProId) ||
        !Int(AktProInt, paramInt, Line->Text(450) + AktProInt) ||
        !Str(AktProStr, paramStr, Line->Text(451) + AktProStr))
        return;
    // Tested before the start, because a started project is not taken back: a target that is no
    // integer variable must be refused while nothing has happened.
    if (!rt::IsIntVarRef(AktProLineVar)) {
        kit::Fail(*this, "errWrongExpr", Line->Text(452) + AktProLineVar);
        return;
    }
    tActiveStartRequest request;
    request.ParamStr = paramStr;
    request.ParamInt = paramInt;
    request.Kind = Line->LineIndex;  // the started line's status names this line
    request.RemoteUser = "#" + std::to_string(Line->LineIndex);
    kit::tElementService* engine = kit::Service();
    const int32_t result = engine ? engine->StartActiveProject(id, request) : -25;
    // Results below 1 are errors, including the -25 used when there is no service. From 1 upward
    // the result is the started line's id, which goes to the status and into AktProLineVar.
    if (result < 1) {
        kit::Fail(*this, "errMisc",
                  Line->Text(453) + std::to_string(id) + "(" + std::to_string(result) + ")");
        return;
    }
    Status(Name + Line->Text(454) + std::to_string(id) + ":" + Hex5(result));
    // The started project runs on even when its handle cannot be stored.
    if (!kit::StoreInt(*this, AktProLineVar, result)) return;
    kit::GoOn(*this, "evt/start/startproj/noout");
}

void tEreignisElement::DoSendEvent() {
    int32_t id = 0, value = 0;
    std::string eventId, text;
    if (!LineId(EvtLine, id, Line->Text(455) + EvtLine) ||
        !Str(EvtId, eventId, Line->Text(456) + EvtId) ||
        !Int(EvtInt, value, Line->Text(457) + EvtInt) ||
        !Str(EvtStr, text, Line->Text(458) + EvtStr))
        return;
    kit::tElementService* engine = kit::Service();
    const int32_t result =
        engine ? engine->SendLineEvent(id, eventId, value, text, "#" + std::to_string(Line->LineIndex), "", 0)
               : -1;
    const std::string head = Hex5(id) + "(" + eventId;
    // Both results let the flow continue; -9 differs only in the status text, which adds a reason.
    if (result == 0 || result == -9) {
        Status(Name + (result == 0 ? Line->Text(460) + head + ")"
                                   : Line->Text(847) + head + "): " + Line->Text(744)));
        kit::GoOn(*this, "evt/start/event/noout");
        return;
    }
    // The bracket opened in head is still open here, so each case below closes it before adding
    // its own explanation.
    const std::string reason = Line->Text(459) + head;
    switch (result) {
    case -8: kit::Fail(*this, "errMisc", reason + "): " + Line->Text(743)); break;
    case -10: kit::Fail(*this, "errMisc", reason + "): " + rt::HeldEventsFull()); break;
    case -1: kit::Fail(*this, "errWrongLine", reason + "):" + Line->Text(753)); break;
    case -2: kit::Fail(*this, "errWrongLine", reason + "):" + Line->Text(854)); break;
    case -3: kit::Fail(*this, "errWrongLine", reason + "):" + Line->Text(829)); break;
    default: kit::Fail(*this, "errMisc", reason + "):" + std::to_string(result)); break;
    }
}

void tEreignisElement::DoDisconnect() {
    int32_t id = 0;
    if (!LineId(DiscLine, id, Line->Text(461))) return;
    // The whole id: a handle kept from an earlier call must not cut the line's present call.
    kit::tElementService* engine = kit::Service();
    // Without a service the result is -1, so it is reported through the same branch as a line that
    // was not found.
    const int32_t result = engine ? engine->DisconnectLine(id) : -1;
    if (result == 0) {
        Status(Name + Line->Text(463) + std::to_string(id));
        kit::GoOn(*this, "evt/start/disc/noout");
        return;
    }
    const std::string reason = Line->Text(462) + Hex5(id) + "():";
    switch (result) {
    case -1: kit::Fail(*this, "errWrongLine", reason + Line->Text(753)); break;
    case -2: kit::Fail(*this, "errWrongLine", reason + Line->Text(854)); break;
    case -3: kit::Fail(*this, "errWrongLine", reason + Line->Text(829)); break;
    default: kit::Fail(*this, "errMisc", reason + std::to_string(result)); break;
    }
}

// Evaluates GetVarEVar against the other line's variables and stores the result in this line's
// GetVarLVar. The destination is resolved first, so a constant is refused before the other line's
// expression is evaluated.
void tEreignisElement::DoGetVariable() {
    int32_t id = 0;
    if (!LineId(GetVarLine, id, Line->Text(465))) return;
    tElementLine* target = Target(id, 466, false);
    if (!target) return;
    rt::tVar* var = nullptr;
    if (const int32_t code = Resolve(*Line, GetVarLVar, var); code != 0) {
        kit::Fail(*this, code == kit::VarConstant ? "errOverwriteConst" : "errWrongExpr",
                  GetVarLVar + ": " + std::to_string(code));
        return;
    }
    // Shared, because the folder may be read on the worker after this method has returned.
    auto listing = std::make_shared<rt::tFolderListing>();
    const tAssigned a = AssignFrom(*Line, *Line, var, GetVarEVar, *target, *listing);
    // The names are not there yet, so neither the status nor the next step may come now;
    // OnLineEvent calls Assigned once the list is filled.
    if (listing->Pending) {
        ReadFolder(std::move(listing), id);
        return;
    }
    // A folder variable mirrors entry 0 of the project's folder list. Both must change together,
    // since later list assignments take their folders from the project and not from the variable.
    if (rt::AsStrVar(var))
        if (std::string* folder = FolderOf(Line->Project, GetVarLVar)) *folder = a.Text;
    Assigned(id, *var, a);
}

// The mirror image of DoGetVariable: the expression is read on this line, and the variable and its
// folder entry belong to the other line.
void tEreignisElement::DoSetVariable() {
    int32_t id = 0;
    if (!LineId(SetVarLine, id, Line->Text(468))) return;
    tElementLine* target = Target(id, 469, false);
    if (!target) return;
    rt::tVar* var = nullptr;
    // A missing variable and a constant give the same error here, while DoGetVariable reports them
    // separately.
    if (Resolve(*target, SetVarEVar, var) != 0) {
        kit::Fail(*this, "errVariableNotFound", "");
        return;
    }
    auto listing = std::make_shared<rt::tFolderListing>();
    const tAssigned a = AssignFrom(*Line, *target, var, SetVarLExpr, *Line, *listing);
    if (listing->Pending) {
        ReadFolder(std::move(listing), id);
        return;
    }
    if (rt::AsStrVar(var))
        if (std::string* folder = FolderOf(target->Project, SetVarEVar)) *folder = a.Text;
    Assigned(id, *var, a);
}

// Names the expression that was evaluated. When reading, it belongs to the other line, so that
// line's id is added; when writing, it is this line's own.
std::string tEreignisElement::EvaluationFailed(int32_t id) const {
    if (Action == GetVariable) return Line->Text(86) + ": " + GetVarEVar + "(" + std::to_string(id) + ")";
    return Line->Text(86) + ": " + SetVarLExpr;
}

// Common end of reading and writing, called directly or after a folder listing: it writes the
// status, then either fails or goes on. Action decides the wording and the trace text.
void tEreignisElement::Assigned(int32_t id, rt::tVar& var, const tAssigned& a) {
    const bool get = Action == GetVariable;
    const std::string& name = var.Name;
    const std::string at = "(" + std::to_string(id) + ")";
    // Reading names the other line's expression after the value, writing the other line
    // after the variable.
    const std::string where = get ? " [" + GetVarEVar + at + "]" : "";
    const std::string target = get ? name : name + at;
    // Strings are shown even when there was an error, because AssignFrom stores their text in that
    // case too. Integers and lists are shown only on success.
    if (rt::AsStrVar(&var)) {
        Status(Name + ": " + target + "= \"" + a.Text + "\"" + where);
    } else if (a.Err == 0 && rt::AsIntVar(&var)) {
        Status(Name + ": " + target + "= " + a.Text + where);
    } else if (a.Err == 0) {
        switch (a.Result) {
        case rt::ListAssignFiles:
            Status(Name + ": " + name + Line->Text(83) + (get ? where : " [" + SetVarEVar + at + "]"));
            break;
        case rt::ListAssignText:
            Status(Name + ": \"" + a.Detail + "\"" + where + Line->Text(84) + target);
            break;
        case rt::ListAssignClear: Status(Name + ": " + target + Line->Text(85) + where); break;
        case rt::ListAssignCopy: Status(Name + ": " + a.Detail + Line->Text(464) + target + where); break;
        default: break;
        }
    }
    // Comes after the status, so a failed string assignment leaves both its value and the error in
    // the trace. Code 5 is division by zero; all others share one error.
    if (a.Err != 0) {
        kit::Fail(*this, a.Err == 5 ? "errDivisionByZero" : "errWrongExpr", EvaluationFailed(id));
        return;
    }
    kit::GoOn(*this, get ? "evt/start/getvar/noout" : "evt/start/setvar/noout");
}

void tEreignisElement::ReadFolder(std::shared_ptr<rt::tFolderListing> listing, int32_t id) {
    // Both members are set before the worker starts, because OnLineEvent needs them to finish the
    // job.
    listing_ = listing;
    listingId_ = id;
    // The lambda holds its own reference to the listing, so the walk keeps valid memory even if
    // listing_ is reset meanwhile.
    if (!worker_.Start(*this, "", [listing](kit::tWorkerResult&) { listing->Walk(); })) {
        // No walk will deliver this listing, so it is dropped before the failure is reported;
        // otherwise a later event could apply it.
        listing_.reset();
        kit::FailStart(*this, worker_, "errWrongExpr", EvaluationFailed(id));
    }
}

bool tEreignisElement::OnLineEvent(uint16_t Code) {
    if (Code != 256) return false;
    kit::tWorkerResult done;
    // False means that this element's worker had nothing to hand over, so the event is left for
    // others.
    if (!worker_.Finish(*this, done)) return false;
    // Taken out of the member in one step, so the same listing cannot be applied twice. With none
    // waiting, the event still counts as handled.
    const std::shared_ptr<rt::tFolderListing> listing = std::exchange(listing_, nullptr);
    if (!listing) return true;
    const int32_t id = listingId_;
    // The variable is looked up again: its line may have left the level it was found at, and
    // the other line may have ended its call meanwhile.
    rt::tVar* var = nullptr;
    if (Action == GetVariable) {
        if (const int32_t code = Resolve(*Line, GetVarLVar, var); code != 0) {
            kit::Fail(*this, code == kit::VarConstant ? "errOverwriteConst" : "errWrongExpr",
                      GetVarLVar + ": " + std::to_string(code));
            return true;
        }
    } else {
        // Repeats the checks made at the start. If the id was a handle and that call has ended,
        // this fails instead of writing into the line's next call.
        tElementLine* target = Target(id, 469, false);
        if (!target) return true;
        if (Resolve(*target, SetVarEVar, var) != 0) {
            kit::Fail(*this, "errVariableNotFound", "");
            return true;
        }
    }
    rt::tStrLstVar* list = rt::AsListVar(var);
    // The name may now belong to a variable of another kind, as it was looked up anew; the names
    // can go only into a list.
    if (!list) {
        kit::Fail(*this, "errVariableNotFound", "");
        return true;
    }
    if (done.Result != 0) listing->TooMany = true;  // the walk threw: out of memory
    tAssigned a;
    a.Result = rt::ListAssignFiles;
    // Fills the list on the engine thread and reports problems through a.Err, from which Assigned
    // then chooses between failing and going on.
    listing->Apply(list->Value, a.Err);
    Assigned(id, *var, a);
    return true;
}

void tEreignisElement::DoSetTimer() {
    int32_t id = 0;
    if (!LineId(SetTimerLine, id, Line->Text(721) + SetTimerLine)) return;
    tElementLine* target = Target(id, 722, true);
    if (!target) return;
    std::string eventId, name, text;
    int32_t seconds = 0, value = 0;
    if (!Str(SetTimerEvt, eventId, Line->Text(724) + SetTimerEvt) ||
        !Str(SetTimerName, name, Line->Text(725) + SetTimerName) ||
        !Int(SetTimerTime, seconds, Line->Text(726) + SetTimerTime))
        return;
    // The time is checked before the remaining two expressions are evaluated, so an out-of-range
    // value is the error reported even if those are wrong as well.
    if (!runtime::ranges::EventTimerSeconds.Holds(seconds)) {
        kit::Fail(*this, "errWrongExpr", Line->Text(runtime::ranges::EventTimerSeconds.Text));
        return;
    }
    if (!Str(SetTimerString, text, Line->Text(728) + SetTimerString) ||
        !Int(SetTimerInt, value, Line->Text(729) + SetTimerInt))
        return;
    // Gives the reason as text, or an empty string when the timer is acceptable. Asking first lets
    // the element report that reason and ignore the result of SetTimer.
    if (const std::string refused = target->EventTimers.Refusal(name, eventId, text); !refused.empty()) {
        kit::Fail(*this, "errWrongExpr", refused);
        return;
    }
    (void)target->EventTimers.SetTimer(name, eventId, seconds, Cyclic, text, value);
    Status(Name + Line->Text(730) + name + "[" + std::to_string(id) + "]->" + eventId + "(" +
           std::to_string(seconds) + ")");
    kit::GoOn(*this, "evt/start/settimer/noout");
}

void tEreignisElement::DoRemoveTimer() {
    int32_t id = 0;
    if (!LineId(ResetTimerLine, id, Line->Text(731) + ResetTimerLine)) return;
    tElementLine* target = Target(id, 732, true);
    // The line is checked before the name is evaluated, so an unusable line is reported first and
    // no timer is touched.
    if (!target) return;
    std::string name;
    if (!Str(ResetTimerName, name, Line->Text(734) + ResetTimerName)) return;
    target->EventTimers.KillTimer(name);  // a missing timer is no error
    Status(Name + Line->Text(735) + name + "[" + std::to_string(id) + "]");
    kit::GoOn(*this, "evt/start/deltimer/noout");
}

void tEreignisElement::DoRemoveAllTimers() {
    int32_t id = 0;
    if (!LineId(KillAllTimersLine, id, Line->Text(736) + KillAllTimersLine)) return;
    tElementLine* target = Target(id, 737, true);
    if (!target) return;
    // Empties the target line's whole timer set, not just the timers set by this element.
    target->EventTimers.Clear();
    Status(Name + Line->Text(739));
    kit::GoOn(*this, "evt/start/killtimers/noout");
}

void tEreignisElement::DoHoldEvents() {
    // Changes only 0 to 1. Any other value is kept, and DoReleaseEvents runs a queued event only
    // when it finds exactly 1.
    if (Line->EventsDisabled == 0) Line->EventsDisabled = 1;
    Status(Name + Line->Text(740));
    kit::GoOn(*this, "evt/start/disable/noout");
}

void tEreignisElement::DoReleaseEvents() {
    // The next element is set before the queue is touched, so the line already has its next step
    // when a queued event is sent below.
    kit::GoOn(*this, "evt/start/enable/noout");
    if (Line->EventsDisabled == 1 && ExecuteQueued) {
        // Must be cleared before the event is sent, so that it meets a line which no longer holds
        // events back.
        Line->EventsDisabled = 0;
        Status(Name + Line->Text(741));
        std::string name, text, text2, text3;
        int32_t value = 0, number = 0;
        // Takes at most one queued event and sends it to this line by its number, which is the
        // index plus 1. Any others stay in the queue.
        if (Line->Events.Pop(name, text, value, text2, text3, number))
            if (kit::tElementService* engine = kit::Service())
                engine->SendLineEvent(Line->LineIndex + 1, name, value, text, text2, text3, number);
        return;
    }
    // Reached without "eventexecute", or when events were not held with the value 1: whatever
    // waited is discarded and events are let through again.
    Line->Events.Clear();
    Line->EventsDisabled = 0;
    Status(Name + Line->Text(742));
}

}  // namespace tavrix::service
