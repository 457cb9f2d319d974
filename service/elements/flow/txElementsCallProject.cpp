// Sub-project call and return: the line switches to the start element of another project of
// its list, keeping what it needs to come back on a call stack.
#include "ScriptState.h"
#include "TxparseVars.h"
#include "txElementKit.h"
#include "txElementsCall.h"

namespace tavrix::service {

namespace rt = tavrix::runtime;

namespace {

// Entry 0 of a folder list is the current folder. An empty list gives an empty string, so callers
// need no check of their own.
std::string FirstOf(const std::vector<std::string>& list) { return list.empty() ? std::string() : list[0]; }

// Counterpart of FirstOf for restoring a saved folder: it replaces entry 0 or creates it, and
// leaves later entries as they are.
void SetFirst(std::vector<std::string>& list, const std::string& value) {
    if (list.empty()) list.push_back(value);
    else list[0] = value;
}

// Creates name at exactly level (or takes the one already there) and sets it.
void SetAtLevel(tElementLine& line, const std::string& name, int level, bool isConst, const std::string& value) {
    // Held over both the lookup and the write, so the variable cannot change or vanish between the
    // two.
    rt::ScriptStateLock lock;
    rt::tVar* v = line.Variables.NewVar(name, level, isConst);
    if (!v) {
        bool c = false;
        // NewVar gave nothing, so the variable is looked up with its level in the name: level 2
        // turns QX_WAVEDIR$ into QX_WAVEDIR$\2, which addresses that level explicitly.
        v = line.Variables.GetVar(name + "\\" + std::to_string(level), level, c);
    }
    // The values are the project's folders: paths, far below any bound.
    if (auto* s = rt::AsStrVar(v)) (void)rt::WriteText(*s, value, name);
}

// The folder part of a stored file name, with its separator.
std::string FolderPrefixOf(const std::string& file) {
    // Either separator counts, whichever comes last: "a/b\menu.x" gives "a/b\", and a bare file
    // name gives an empty prefix.
    const size_t sep = file.find_last_of("\\/");
    return sep == std::string::npos ? std::string() : file.substr(0, sep + 1);
}

}  // namespace

void tProjektElement::CopyFrom(const tElement* Template) {
    tElement::CopyFrom(Template);
    const auto* t = dynamic_cast<const tProjektElement*>(Template);
    if (!t) return;
    IntParam = t->IntParam;
    StrParam = t->StrParam;
    ProjectFile = t->ProjectFile;
    ProjectName = t->ProjectName;
}

// Two shapes are accepted: file and name as key, "=", value; the two call parameters as key and
// value. The parameters stay expression text here and are evaluated at each call.
bool tProjektElement::ParseParam(const tTokens& t, const tParseContext& c) {
    if (tElement::ParseParam(t, c)) return true;
    if (t.empty()) return false;
    const std::string key = LowerAscii(t[0]);
    if (t.size() == 3 && t[1] == "=") {
        if (key == "projectfile") ProjectFile = t[2];
        else if (key == "projectname") ProjectName = t[2];
        else return false;
        return true;
    }
    if (t.size() == 2) {
        if (key == "strparam") StrParam = t[1];
        else if (key == "intparam") IntParam = t[1];
        else return false;
        return true;
    }
    return false;
}

// Calls the sub-project in a fixed order: find it, check the depth, push a frame with the caller's
// state, evaluate the parameters, create the start element's variables, then switch the line over.
// The frame has to be filled before any of these line fields is overwritten, since
// tRuecksprungElement restores them from it.
int32_t tProjektElement::Start() {
    if (Line->HungUp && StopOnDisconnect) return Line->LineIndex;
    const int32_t index = tElement::Start();
    tProjektObj* called = Line->Projects.Find(ProjectFile);
    if (!called) {
        kit::Fail(*this, "errProject", Line->Text(256));
        return index;
    }
    // Projects that call each other in a circle would otherwise grow the stack without end.
    if (const int32_t limit = kit::MaxProjectDepth(); Line->CallStack.Count() >= limit) {
        // With a limit of 3, three frames on the stack refuse a fourth call. The refusal comes
        // before the push, so there is no frame to undo.
        kit::Fail(*this, "errProjectDepth",
                  "sub-project calls nested deeper than " + std::to_string(limit) + ": " + ProjectFile);
        return index;
    }
    auto frame = std::make_unique<tCallFrame>();
    frame->Project = Line->Project;
    frame->ReturnElement = NextElement;
    frame->ProjectErrorElement = Line->ProjectErrorElement;
    frame->GroupErrorElement = Line->GroupErrorElement;
    if (Line->Project) {
        // Saved as text because entry 0 can be changed while the called project runs, for instance
        // by assigning a folder variable; the return writes these values back.
        frame->WaveDir = FirstOf(Line->Project->WaveDirs);
        frame->FaxDir = FirstOf(Line->Project->FaxDirs);
        frame->TextDir = FirstOf(Line->Project->TextDirs);
        frame->DbDir = FirstOf(Line->Project->DbDirs);
    }
    frame->StatusMode = Line->StatusMode;
    frame->CurrentGroup = Line->CurrentGroup;
    // The caller's group error target is already in the frame. Clearing it keeps an error in the
    // called project from jumping into the caller's group.
    Line->GroupErrorElement = nullptr;
    Line->CallStack.Add(std::move(frame));
    kit::StatusText(*this, 255, called->Name);

    // From here on a failure leaves the entry on the stack; a later return pops it.
    std::string strValue;
    if (!kit::EvalStr(*Line, StrParam, strValue)) {
        kit::Fail(*this, "errWrongExpr", Line->Text(1059) + StrParam);
        return index;
    }
    int64_t intValue = 0;
    if (!kit::EvalInt(*Line, IntParam, intValue)) {
        kit::Fail(*this, "errWrongExpr", Line->Text(1060) + IntParam);
        return index;
    }
    // Read after the push, just as the return reads it after the pop. The return deletes variables
    // above its level, which is how those created below disappear again.
    const int level = Line->VariableLevel();
    tstartelement* start = called->StartElement;
    {
        rt::ScriptStateLock lock;
        if (start && !start->StrVar.empty())
            if (auto* v = rt::AsStrVar(Line->Variables.NewVar(start->StrVar, level, false)))
                if (!kit::PutStr(*this, v, strValue)) return index;
        if (start && !start->IntVar.empty())
            if (auto* v = rt::AsIntVar(Line->Variables.NewVar(start->IntVar, level, false))) v->Value = intValue;
    }
    // A project without a start element gets status mode 0 and no parameter variables; the tests
    // on start above allow for that too.
    Line->StatusMode = start ? start->ShowProject : 0;
    Line->GotoElement(start);
    Line->Project = called;
    Line->EventsDisabled = called->DisableEvents ? 1 : 0;
    // Created as a constant, unlike the four folder variables below, which scripts may reassign.
    SetAtLevel(*Line, "QX_ProjectDir$", level, true, StoredPathIn(kit::DataDirectory(), FolderPrefixOf(ProjectFile)));
    SetAtLevel(*Line, "QX_WAVEDIR$", level, false, FirstOf(called->WaveDirs));
    SetAtLevel(*Line, "QX_SFFDIR$", level, false, FirstOf(called->FaxDirs));
    SetAtLevel(*Line, "QX_DBDIR$", level, false, FirstOf(called->DbDirs));
    SetAtLevel(*Line, "QX_TEXTDIR$", level, false, FirstOf(called->TextDirs));
    Line->ReportCallState(3, "->" + called->Name, 0, "", "");
    Line->StatusPrefix += "  ";
    Line->CurrentGroup = nullptr;
    return index;
}

int32_t tRuecksprungElement::Start() {
    if (Line->HungUp && StopOnDisconnect) return Line->LineIndex;
    const int32_t index = tElement::Start();
    if (Line->CallStack.Count() == 0) {
        kit::Fail(*this, "errProject", Line->Text(257));
        return index;
    }
    // Pops frames until one supplies a next element. If A calls B, B calls C, and B's call element
    // has no successor, a return in C goes through B straight back to A.
    while (Line->CallStack.Count() > 0 && !Line->PendingElement) {
        if (OnStatus) OnStatus((Line->Project ? Line->Project->Name : std::string()) + Line->Text(258));
        const int last = Line->CallStack.Count() - 1;
        // This refers to the stack entry itself, so everything needed from it must be taken before
        // AtFree below.
        tCallFrame& frame = Line->CallStack.Items(last);
        Line->GotoElement(frame.ReturnElement);
        Line->Project = frame.Project;
        Line->ProjectErrorElement = frame.ProjectErrorElement;
        Line->GroupErrorElement = frame.GroupErrorElement;
        if (tProjektObj* p = frame.Project) {
            SetFirst(p->WaveDirs, frame.WaveDir);
            SetFirst(p->TextDirs, frame.TextDir);
            SetFirst(p->FaxDirs, frame.FaxDir);
            SetFirst(p->DbDirs, frame.DbDir);
        }
        Line->StatusMode = frame.StatusMode;
        Line->CurrentGroup = frame.CurrentGroup;
        Line->CallStack.AtFree(last);
        const std::string name = Line->Project ? Line->Project->Name : std::string();
        Line->ReportCallState(4, Line->CallStack.Count() > 0 ? "->" + name : name, 0, "", "");
        const int level = Line->VariableLevel();
        rt::ScriptStateLock lock;
        // Deletes what the finished project left above the caller's level. The index stays put
        // after a removal, because the next variable moves into the freed place.
        for (int i = 0; i < Line->Variables.Count();) {
            if (Line->Variables.Items(i).Level > level) Line->Variables.AtFree(i);
            else ++i;
        }
    }
    if (Line->StatusPrefix.size() >= 2) Line->StatusPrefix.erase(Line->StatusPrefix.size() - 2);
    // Reached with an empty stack and still no next element: the outermost call had no successor,
    // so the whole project ends here.
    if (Line->CallStack.Count() == 0 && !Line->PendingElement)
        Line->SetProjectState(psEnd, "return/start/noreturn/noout");
    return index;
}

}  // namespace tavrix::service
