/*
 * Runs one library call for a script line in three stages: Prepare turns the parsed texts into a
 * tDllCall block, Invoke runs the function, and WriteBack stores the values and lets the error
 * expression decide how the line goes on. Start does all three in a row on the engine thread, or
 * hands the block to a detached worker, and then OnLineEvent finishes at event 256. Element and
 * worker share the block; PostLock, Abandoned and LeftBehind settle what happens when the element
 * dies first. Target variables are kept by name and looked up again for writing, since no pointer
 * to one outlives its lookup.
 */
#include "txElementsDll.h"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <thread>
#include <utility>

#include "EngineLoop.h"
#include "NamedFiles.h"
#include "Parser.h"
#include "ScriptState.h"
#include "TxparseFuncs.h"
#include "oisdn32.h"
#include "tavrix/platform/SharedLibrary.h"
#include "txElementKit.h"
#include "txElementLine.h"
#include "txElementStart.h"
#include "txElementsDllCall.h"

namespace tavrix::service {

namespace rt = tavrix::runtime;

// The worker stores Done before it takes PostLock. If Done is still false while the lock is held
// here, the worker has yet to reach its own locked part, so it will see LeftBehind and balance
// Leave() with Ended(). If Done is already true, the call is not counted at all. Abandoned keeps a
// worker that arrives later from posting.
tDLLElement::~tDLLElement() {
    if (!call_) return;
    std::lock_guard lock(call_->PostLock);
    call_->Abandoned = true;
    if (!call_->Done.load(std::memory_order_acquire)) {
        call_->LeftBehind = true;
        kit::LeftBehindDllCalls().Leave();
    }
}

// The running call_ is not copied, so a copy starts with no call of its own. ModuleRef goes along
// with the raw Module pointer, so the copy shares the hold on the library.
void tDLLElement::CopyFrom(const tElement* Template) {
    tElement::CopyFrom(Template);
    const auto* t = dynamic_cast<const tDLLElement*>(Template);
    if (!t) return;
    DllName = t->DllName;
    FunctionName = t->FunctionName;
    ParamValue = t->ParamValue;
    ParamSize = t->ParamSize;
    ParamKind = t->ParamKind;
    ReturnVar = t->ReturnVar;
    ReturnType = t->ReturnType;
    ErrorExpr = t->ErrorExpr;
    InThread = t->InThread;
    CallType = t->CallType;
    Module = t->Module;
    ModuleRef = t->ModuleRef;
    LoadError = t->LoadError;
    LoadRefusal = t->LoadRefusal;
}

bool tDLLElement::ParseParam(const tTokens& t, const tParseContext& c) {
    // The base class gets the first look, so a setting it accepts never reaches the names below.
    if (tElement::ParseParam(t, c)) return true;
    if (t.empty()) return false;
    const std::string key = LowerAscii(t[0]);
    if (t.size() == 1 && key == "thread_execute") {
        InThread = true;
        return true;
    }
    if (t.size() == 2 && key == "call_type") {
        CallType = ParseInt(t[1]);
        return true;
    }
    if (t.size() == 2 && key == "return_type") {
        ReturnType = ParseInt(t[1]);
        return true;
    }
    // From here a setting has the form name = value. Three tokens set a named field; four or five
    // are left for a parameter, as in "param3 = x 9 500", which is value x, kind 9 and size 500 in
    // slot 2.
    if (t.size() < 3 || t.size() > 5 || t[1] != "=") return false;
    if (t.size() == 3) {
        if (key == "dllname") DllName = t[2];
        else if (key == "function" || key == "funcktion") FunctionName = t[2];
        else if (key == "return") ReturnVar = t[2];
        else if (key == "error") ErrorExpr = t[2];
        else return false;
        return true;
    }
    // Only the digits 1 to 8 pass, which keeps the index taken from key[5] within the
    // eight-element arrays.
    if (key.size() != 6 || key.compare(0, 5, "param") != 0 || key[5] < '1' || key[5] > '8')
        return false;
    const size_t n = static_cast<size_t>(key[5] - '1');
    ParamValue[n] = t[2];
    ParamKind[n] = ParseInt(t[3]);
    // The size stays an expression in text form. PrepareParam evaluates it at each start, and only
    // for kinds 9 and 11; without a fifth token it remains "0".
    if (t.size() == 5) ParamSize[n] = t[4];
    return true;
}

// ---- Preparation ----

namespace {

int32_t FindKind(tElementLine& line, const std::string& name, kit::tVarKind kind, rt::tVar*& var) {
    return kit::FindTargetVar(line, name, kind, var);
}

}  // namespace

// Evaluates one parameter into a new tDllArg and appends it to the call. The helper lambdas leave
// the evaluator's code in code, which ends up in the error text if the value cannot be used. A
// filled Target is what later makes WriteParam write the argument back.
bool tDLLElement::PrepareParam(tDllCall& call, int i) {
    const std::string& value = ParamValue[static_cast<size_t>(i)];
    const int kind = ParamKind[static_cast<size_t>(i)];
    auto arg = std::make_unique<tDllArg>();
    tDllArg& a = *arg;
    a.N = i + 1;
    a.Kind = kind;
    int32_t code = 0;
    std::string description;
    auto evalInt = [&](const std::string& expr, int64_t& out) {
        code = kit::EvaluateInt(*Line, expr, out);
        return code == 0;
    };
    auto evalStr = [&](const std::string& expr, std::string& out) {
        code = kit::EvaluateStr(*Line, expr, out);
        return code == 0;
    };
    // A by-reference variable: its code when it cannot be used (a variable of the other kind
    // gives 0, as the evaluator has no code for it).
    auto target = [&](kit::tVarKind want, rt::tVar*& var) {
        const int32_t c = FindKind(*Line, value, want, var);
        code = c == kit::VarOtherKind ? 0 : c;
        return c == 0;
    };
    // A list is shared with the call, which reads, copies or builds from it where it runs.
    auto list = [&] {
        std::string name;
        {
            rt::ScriptStateLock lock;
            rt::tVar* v = Line->Variables.FindVar(value);
            code = v ? 0 : kit::VarMissing;
            if (!rt::AsListVar(v)) return false;
            name = v->Name;
        }
        // The lookup lock has been released by now, so the list can vanish between the lookup and
        // this copy; hence the second check for null.
        a.Shared = kit::CopyList(*Line, value);
        if (!a.Shared) {
            code = kit::VarMissing;  // gone while the start waited
            return false;
        }
        description = name + "(" + std::to_string(a.Shared->size()) + ")";
        return true;
    };
    auto wordList = [&](int32_t minimum) {
        // Stored for later: the buffer itself is built in Invoke, so a long list costs its time on
        // the thread that runs the call.
        a.WordMinimum = minimum;
        return list();
    };
    bool ok = true;
    rt::tVar* var = nullptr;
    int64_t number = 0;
    std::string text;
    switch (kind) {
    case 0:
        ok = evalInt(value, number);
        // Only the low 32 bits are passed on: 4294967297 arrives in the function as 1.
        a.I32 = static_cast<int32_t>(number);
        description = std::to_string(a.I32);
        break;
    case 1:
    case 13:
        ok = target(kit::tVarKind::Int, var);
        if (ok) {
            rt::ScriptStateLock lock;
            a.I64 = rt::AsIntVar(var)->Value;
            // Both widths are filled because the two kinds share this case. Kind 1 hands out the
            // address of I32, kind 13 that of I64, and WriteParam reads the same one back.
            a.I32 = static_cast<int32_t>(a.I64);
            a.Target = value;
            description = var->Name;
        }
        break;
    case 2:
    case 4:
    case 8:
        ok = evalStr(value, text);
        if (kind == 2) PutShort(a.Short, text);
        if (kind == 4) a.Text = text;
        if (kind == 8) {
            // Room for the text, its NUL and 100 spare bytes: "abc" gets 104 bytes, of which the
            // last 101 are zero.
            a.Buf.assign(text.size() + 101, '\0');
            std::copy(text.begin(), text.end(), a.Buf.begin());
        }
        description = "\"" + text + "\"";
        break;
    case 3:
    case 5:
        ok = target(kit::tVarKind::Str, var);
        if (ok) {
            rt::ScriptStateLock lock;
            text = rt::AsStrVar(var)->Value;
            if (kind == 3) PutShort(a.Short, text);
            else a.Text = text;
            // The name is kept rather than var, which may no longer be valid once the lock is
            // released and a worker has run.
            a.Target = value;
            description = var->Name;
        }
        break;
    case 6:
        ok = list();
        break;
    case 7:
        ok = list();
        a.Target = value;
        break;
    case 9: {
        int64_t size = 0;
        ok = evalStr(value, text) && evalInt(ParamSize[static_cast<size_t>(i)], size);
        if (ok) {
            // The larger of the two sizes wins: a text of 5 characters gets 106 bytes with size
            // 50, and 4096 bytes with size 4096. The limit of 67108864 bytes holds only for the
            // requested size, so a longer text still fits whole; a negative size has no effect.
            const int64_t want = std::max<int64_t>(static_cast<int64_t>(text.size()) + 101,
                                                   std::min<int64_t>(size, 1 << 26));
            a.Buf.assign(static_cast<size_t>(want), '\0');
            std::copy(text.begin(), text.end(), a.Buf.begin());
            a.Target = value;
        }
        description = "\"" + text + "\"";
        break;
    }
    case 10:
        ok = wordList(0);
        break;
    case 11: {
        int64_t size = 0;
        // The size is evaluated first and clamped to 0 to 67108864, so the cast to 32 bits cannot
        // change it.
        ok = evalInt(ParamSize[static_cast<size_t>(i)], size) &&
             wordList(static_cast<int32_t>(std::clamp<int64_t>(size, 0, 1 << 26)));
        a.Target = value;
        break;
    }
    case 12:
        ok = evalInt(value, a.I64);
        description = std::to_string(a.I64);
        break;
    // Nothing is appended here, so the function receives one argument fewer and the following ones
    // move up.
    default: return true;  // not a kind: left out
    }
    if (!ok) {
        kit::Fail(*this, "errWrongExpr",
                  "[" + std::to_string(i + 1) + "]=" + value + ": " + value + "[" +
                      std::to_string(code) + "]");
        return false;
    }
    kit::StatusText(*this, 208, description);
    // The argument is handed over by pointer, so its address stays the same while Args grows;
    // Invoke passes addresses inside it to the function.
    call.Args.push_back(std::move(arg));
    return true;
}

// Settles the result type and checks the target before the library runs, so that a wrong variable
// stops the element without any effect of the call. An unset type (-1) becomes 0 for an integer
// variable and 1 for a string variable; with another variable it stays -1, and no result is
// fetched or written.
bool tDLLElement::PrepareResult(tDllCall& call) {
    int32_t type = ReturnType;
    if (type == -1 && !ReturnVar.empty()) {
        if (rt::IsIntVarRef(ReturnVar)) type = 0;
        else if (rt::IsStrVarRef(ReturnVar)) type = 1;
    }
    call.ResultType = type;
    if (ReturnVar.empty()) return true;
    auto wrongKind = [&] {
        kit::Fail(*this, "errWrongExpr", ReturnVar + ": 3");
        return false;
    };
    switch (type) {
    // These types check only what kind of variable the reference names. Whether it can be written
    // shows up in WriteResult, after the call.
    case 0:
    case 6:
        return rt::IsIntVarRef(ReturnVar) ? true : wrongKind();
    case 4:
        return rt::IsStrVarRef(ReturnVar) ? true : wrongKind();
    case 5:
        return rt::IsListVarRef(ReturnVar) ? true : wrongKind();
    case 1:
    case 2:
    case 3: {
        const kit::tVarKind kind = type == 3 ? kit::tVarKind::List : kit::tVarKind::Str;
        rt::tVar* var = nullptr;
        const int32_t code = kit::FindTargetVar(*Line, ReturnVar, kind, var);
        if (code == kit::VarOtherKind) return wrongKind();
        if (code != 0) {
            kit::Fail(*this, code == kit::VarConstant ? "errOverwriteConst" : "errWrongExpr",
                      ReturnVar + ": " + std::to_string(code));
            return false;
        }
        rt::ScriptStateLock lock;
        // The function sees the variable's present value through its hidden string argument. If it
        // never calls set(), this same value is written back.
        if (type == 2) call.ResultText = rt::AsStrVar(var)->Value;
        return true;
    }
    default: return true;
    }
}

// Fills the block completely or reports through kit::Fail and returns false, in which case the
// caller must not run it. The library and the function are checked first, so no parameter is
// evaluated for a call that cannot take place.
bool tDLLElement::Prepare(tDllCall& call) {
    if (!Module)
        return kit::Fail(*this, "errDLL", "DLL:" + DllName + ", LoadLibrary:" + std::to_string(LoadError) +
                                              (LoadRefusal.empty() ? std::string() : " (" + LoadRefusal + ")"));
    call.Function = Module->symbol(FunctionName.c_str());
    if (!call.Function) return kit::Fail(*this, "errDLL", Line->Text(210) + FunctionName);
    kit::StatusText(*this, 211, DllName);
    kit::StatusText(*this, 212, FunctionName);
    // The block takes its own share of the library, so the code stays loaded for a worker even
    // after the element and its ModuleRef are gone.
    call.Module = ModuleRef;
    for (int k = 0; k < 8; ++k) {
        // Args is filled in the reverse of the C order, and Invoke walks it backwards. With three
        // parameters, call type 1 stores 3, 2, 1 and calls f(1, 2, 3); other call types store 1,
        // 2, 3 and call f(3, 2, 1). The parameter expressions are evaluated in the stored order as
        // well.
        const int i = CallType == 1 ? 7 - k : k;
        if (ParamValue[static_cast<size_t>(i)].empty()) continue;
        if (!PrepareParam(call, i)) return false;
    }
    return PrepareResult(call);
}

// ---- The call ----

int32_t tDLLElement::Start() {
    // On a line that has hung up, an element that stops on disconnect does not begin its call and
    // leaves the line's index as it is.
    if (Line->HungUp && StopOnDisconnect) return Line->LineIndex;
    const int32_t index = tElement::Start();
    auto call = std::make_shared<tDllCall>();
    if (!Prepare(*call)) return index;
    // The line is marked busy only after Prepare succeeded; a failed preparation has already gone
    // through kit::Fail and leaves no active call behind.
    Line->CurrentElement = this;
    Line->ThreadActive = true;
    Line->WorkerBound = InThread ? &kit::LeftBehindDllCalls() : nullptr;
    Line->WorkerWaitsOn.clear();
    if (!InThread) {
        // Invoke lets no C++ exception of the function through but records it in Failed, so the
        // flag is the only thing to check afterwards.
        call->Invoke();
        Line->ThreadActive = false;
        if (call->Failed) {
            kit::Fail(*this, "errDLL", Line->Text(1042) + call->ErrorText);
            return index;
        }
        WriteBack(*call);
        return index;
    }
    // Abandoned calls keep their threads until the function returns. When the bound for them is
    // full, no further worker is started and the element fails instead.
    if (const kit::tLeftBehind& bound = kit::LeftBehindDllCalls(); bound.Full()) {
        Line->ThreadActive = false;
        kit::RefuseLeftBehind(*this, "errDLL", bound);
        return index;
    }
    // Set before the thread exists, because the completion can arrive at once and OnLineEvent
    // ignores it without call_.
    call_ = call;
    // Window and handle are copied out because the worker may outlive the element and must not
    // reach through it to Line.
    rt::MessageTarget* window = Line->Window;
    const int32_t handle = Line->Handle;
    try {
        std::thread([call, window, handle] {
            call->Invoke();
            // The library goes only now, after its function returned (unless the line still
            // holds it for the call).
            call->Module.reset();
            // Pairs with the acquire loads: whoever sees Done as true also sees the results and
            // Failed. It has to come before the lock, since the destructor relies on that order.
            call->Done.store(true, std::memory_order_release);
            std::lock_guard lock(call->PostLock);
            if (call->LeftBehind) kit::LeftBehindDllCalls().Ended();
            // Posting under PostLock makes a destructor that runs at the same moment wait, so no
            // event follows once it has set Abandoned.
            if (!call->Abandoned && window) window->post(rt::msg::ZELO32MSG, 256, handle);
        }).detach();
    } catch (const std::system_error& e) {
        // No thread was created, so no event 256 will ever come; the call is dropped and the line
        // released here, or it would wait for good.
        call_.reset();
        Line->ThreadActive = false;
        kit::Fail(*this, "errDLL", Line->Text(1042) + rt::GermanSystemError(e.code().value()));
    }
    return index;
}

// Takes the completion of a worker call. Event 256 alone is not enough: without a call of this
// element, or before its Done is set, the event is passed over. The return value is false in every
// case, also when the event was used.
bool tDLLElement::OnLineEvent(uint16_t Code) {
    if (Code != 256 || !call_ || !call_->Done.load(std::memory_order_acquire)) return false;
    // Moving the pointer out leaves call_ empty, so a second event 256 finds nothing to write and
    // the destructor has no call to abandon. The local copy keeps the block alive through
    // WriteBack.
    const std::shared_ptr<tDllCall> call = std::move(call_);
    Line->ThreadActive = false;
    if (call->Failed) {
        kit::Fail(*this, "errDLL", Line->Text(1042) + call->ErrorText);
        return false;
    }
    WriteBack(*call);
    return false;
}

// ---- Writing back (engine thread) ----

bool tDLLElement::WriteResult(tDllCall& call, std::string& status) {
    const std::string head = Name + Line->Text(215) + ReturnVar;
    auto wrongKind = [&] {
        kit::Fail(*this, "errWrongExpr", Line->Text(216));
        return false;
    };
    rt::tVar* var = nullptr;
    switch (call.ResultType) {
    case 0:
    case 6: {
        const int32_t code = kit::FindTargetVar(*Line, ReturnVar, kit::tVarKind::Int, var);
        // Tested ahead of the general case because this code has its own message; the other codes
        // are told apart only as constant or not.
        if (code == kit::VarOtherKind) return wrongKind();
        if (code != 0) {
            kit::Fail(*this, code == kit::VarConstant ? "errOverwriteConst" : "errWrongExpr",
                      ReturnVar + ": " + std::to_string(code));
            return false;
        }
        rt::ScriptStateLock lock;
        rt::AsIntVar(var)->Value = call.Result;
        status = head + "= " + std::to_string(call.Result);
        return true;
    }
    case 1:
    case 2:
    case 3: {
        rt::ScriptStateLock lock;
        // Looked up anew although PrepareResult found it: while a worker ran, the variable could
        // have changed, so its kind is checked again as well.
        var = Line->Variables.FindVar(ReturnVar);
        if (call.ResultType == 3) {
            rt::tStrLstVar* l = rt::AsListVar(var);
            if (!l) return wrongKind();
            if (!kit::PutList(*this, l, std::move(call.ResultList))) return false;
            status = head + " (" + std::to_string(l->Value.size()) + ")";
        } else {
            rt::tStrVar* s = rt::AsStrVar(var);
            if (!s) return wrongKind();
            if (!kit::PutStr(*this, s, call.ResultType == 1 ? GetShort(call.ResultShort) : call.ResultText)) return false;
            status = head + "= \"" + s->Value.Str() + "\"";
        }
        return true;
    }
    case 4:
    case 5: {
        rt::ScriptStateLock lock;
        bool isConst = false;
        var = Line->Variables.GetVar(ReturnVar, Line->VariableLevel(), isConst);
        // A constant is left as it is for these two types. The return value is true with an empty
        // status, so the parameters are still written and the error expression still runs.
        if (var && (isConst || var->IsConst)) return true;
        if (call.ResultType == 4) {
            rt::tStrVar* s = rt::AsStrVar(var);
            if (!s) return wrongKind();
            if (!kit::PutStr(*this, s, call.ResultText)) return false;
            status = head + "= \"" + s->Value.Str() + "\"";
        } else {
            rt::tStrLstVar* l = rt::AsListVar(var);
            if (!l) return wrongKind();
            if (!kit::PutList(*this, l, std::move(call.ResultList))) return false;
            status = head + " (" + std::to_string(l->Value.size()) + ")";
        }
        return true;
    }
    default: return true;
    }
}

namespace {

// The project folder list a "Short-String (Referenz)" of this name moves; nullptr for others.
std::vector<std::string>* FolderList(tProjektObj* project, const std::string& name) {
    if (!project) return nullptr;
    const std::string upper = rt::UpperAscii(name);
    if (upper == "QX_SFFDIR$") return &project->FaxDirs;
    if (upper == "QX_WAVEDIR$") return &project->WaveDirs;
    if (upper == "QX_DBDIR$") return &project->DbDirs;
    if (upper == "QX_TEXTDIR$") return &project->TextDirs;
    return nullptr;
}

// The strings of a list buffer up to its first empty one (never past its end).
std::vector<std::string> SplitWordList(const std::vector<char>& buf) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < buf.size() && buf[at] != '\0') {
        // For the bytes "ab", NUL, "c", NUL, NUL this gives "ab" and "c". If the last string has
        // no NUL, find returns the end of the buffer, the rest is taken as one string, and the
        // loop stops because at is then past the size.
        const auto end = std::find(buf.begin() + static_cast<long>(at), buf.end(), '\0');
        out.emplace_back(buf.begin() + static_cast<long>(at), end);
        at = static_cast<size_t>(end - buf.begin()) + 1;
    }
    return out;
}

}  // namespace

// Searches by parameter number, since the position in Args depends on the call type and on
// parameters left out. A missing argument or an empty Target means there is nothing to write,
// which counts as success.
bool tDLLElement::WriteParam(tDllCall& call, int n) {
    tDllArg* found = nullptr;
    for (auto& a : call.Args)
        if (a->N == n) found = a.get();
    if (!found || found->Target.empty()) return true;
    tDllArg& a = *found;
    const bool integer = a.Kind == 1 || a.Kind == 13;
    const bool isList = a.Kind == 7 || a.Kind == 11;
    rt::tVar* var = kit::TargetVar(*this, a.Target,
                                   integer ? kit::tVarKind::Int
                                           : isList ? kit::tVarKind::List : kit::tVarKind::Str);
    if (!var) return false;
    rt::ScriptStateLock lock;
    if (integer) {
        // Kind 1 is widened with its sign, so an int32_t of -1 is stored as -1 and not as
        // 4294967295.
        const int64_t value = a.Kind == 1 ? static_cast<int64_t>(a.I32) : a.I64;
        rt::AsIntVar(var)->Value = value;
        Status(Name + Line->Text(213) + var->Name + " = " + std::to_string(value));
        return true;
    }
    if (isList) {
        // Kind 7 was changed directly in List by the callbacks, while kind 11 has to be split out
        // of the raw buffer again.
        if (!kit::PutList(*this, var, a.Kind == 7 ? std::move(a.List) : SplitWordList(a.Buf))) return false;
        Status(Name + Line->Text(214) + var->Name + " (" + std::to_string(rt::AsListVar(var)->Value.size()) + ")");
        return true;
    }
    std::string value;
    // Each kind finds its end differently: the length byte, the string's own size, or for kind 9
    // the first NUL. strnlen keeps the last within the buffer if the function filled it without a
    // NUL.
    if (a.Kind == 3) value = GetShort(a.Short);
    else if (a.Kind == 5) value = a.Text;
    else value.assign(a.Buf.data(), strnlen(a.Buf.data(), a.Buf.size()));
    if (!kit::PutStr(*this, var, value)) return false;
    Status(Name + Line->Text(214) + var->Name + " = \"" + value + "\"");
    // For the named folder variables the new value also replaces the first entry of the project's
    // folder list. An empty list stays empty.
    if (a.Kind == 3)
        if (auto* folders = FolderList(Line->Project, a.Target); folders && !folders->empty())
            (*folders)[0] = value;
    return true;
}

// Writes the result first and then parameters 1 to 8 in number order, whatever the call type. A
// variable used both as result and as a by-reference parameter therefore ends with the parameter's
// value.
void tDLLElement::WriteBack(tDllCall& call) {
    std::string resultStatus;
    // The first value that cannot be written stops the element at its error exit.
    if (!ReturnVar.empty() && !WriteResult(call, resultStatus)) return;
    for (int n = 1; n <= 8; ++n)
        if (!WriteParam(call, n)) return;
    // Shown only now, so the result appears after the parameter messages and not at all if one of
    // them could not be written.
    if (!resultStatus.empty()) Status(resultStatus);
    // The error expression reads what the call wrote: a long one goes on on the worker, the line
    // waiting, and only its outcome runs again.
    kit::RunStep(*this, [this] { CheckErrorExpression(); });
}

void tDLLElement::CheckErrorExpression() {
    int64_t value = 0;
    if (kit::EvaluateInt(*Line, ErrorExpr, value) != 0) {
        kit::Fail(*this, "errWrongExpr", Line->Text(353));
        return;
    }
    // Only the low 32 bits decide: 1 or -1 takes the error exit, while 4294967296 counts as 0 and
    // lets the line go on.
    if (static_cast<int32_t>(value) != 0) {
        kit::Fail(*this, "errUser", Line->Text(354) + ": " + std::to_string(static_cast<int32_t>(value)));
        return;
    }
    Line->CurrentElement = nullptr;
    kit::GoOn(*this, "dll\\remove\\noout");
}

}  // namespace tavrix::service
