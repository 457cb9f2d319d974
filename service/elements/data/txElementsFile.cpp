// tDateiElement: parameters, the actions that finish inside Start, and the hand-over of the
// blocking ones to a worker that owns everything it reads and writes.
#include "txElementsFile.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <functional>

#include <fmt/format.h>

#include "OffloadedEvaluation.h"
#include "ParserVars.h"
#include "ScriptBudget.h"
#include "ScriptState.h"
#include "Txparse.h"
#include "TxparseFuncs.h"
#include "TxparseVars.h"
#include "txElementKit.h"
#include "txElementLine.h"
#include "txElementStart.h"
#include "txElementsFileOps.h"

namespace tavrix::service {

namespace rt = tavrix::runtime;

struct tDateiElement::tRun {
    int32_t Action = 0;
    int32_t Early = 0;  // a failure found at Start (a path that cannot be mapped)
    std::string Source, Target;
    std::string SourceName, TargetName;  // as the project names them
    // Listing
    std::string Mask, NativeFolder;
    int32_t Attributes = 0, SortOrder = 0;
    bool RecurseDir = false, PrependPath = false;
    // Load and save: the variable's name and kind, the bytes or items
    std::string VarName;
    bool AsList = false;
    std::vector<std::string> Items;
    std::string Bytes;
    // The variable a save writes or a listing adds to, copied by the worker (a list of 2^20
    // items or a 16 MiB text copied on the engine would hold every line), only while the line
    // runs this call.
    std::shared_ptr<rt::tCopiedVarList> Reading;
    // The template's expansion: it reads copies of the call's variables, each made on the worker
    // when first read, and only while the line runs this call (a later call on the line never
    // writes into this call's file).
    std::shared_ptr<rt::tOffloadedEvaluation> Expansion;
    // Delete, exists, the folder actions and free space: what the worker found
    bool Undo = false, Recurse = false;
    bool Missing = false;  // nothing of the kind the action takes at the path
    int64_t Size = 0;
    time_t Modified = 0;
    int64_t FreeForCaller = 0, TotalBytes = 0, TotalFree = 0;
    // Result
    int64_t ResultCode = 0;
    // After a failure: why the source could not be read and the target not written, as the worker
    // found it beside the files
    kit::tFoundRefusal SourceRefusal, TargetRefusal;
};

namespace {

// The code of a reason: four upper-case hexadecimal digits.
std::string Hex4(int64_t code) { return fmt::format("{:04X}", static_cast<uint32_t>(code)); }

struct tFileTextKey {
    const char* Key;
    std::string tDateiElement::*Field;
};

const tFileTextKey kFileTextKeys[] = {
    {"cpysrc", &tDateiElement::CpySrc},         {"cpytar", &tDateiElement::CpyTar},
    {"delfile", &tDateiElement::DelFile},       {"rensrc", &tDateiElement::RenSrc},
    {"rentar", &tDateiElement::RenTar},         {"existfile", &tDateiElement::ExistFile},
    {"existvar", &tDateiElement::ExistVar},     {"existdatevar", &tDateiElement::ExistDateVar},
    {"createdir", &tDateiElement::CreateDir},   {"removedir", &tDateiElement::RemoveDir},
    {"extractsource", &tDateiElement::ExtractSource}, {"extractdrive", &tDateiElement::ExtractDrive},
    {"extractpath", &tDateiElement::ExtractPath}, {"extractfile", &tDateiElement::ExtractFile},
    {"extractext", &tDateiElement::ExtractExt}, {"dirmask", &tDateiElement::DirMask},
    {"dirresultvar", &tDateiElement::DirResultVar}, {"loadfile", &tDateiElement::LoadFile},
    {"loadvar", &tDateiElement::LoadVar},       {"savefile", &tDateiElement::SaveFile},
    {"savevar", &tDateiElement::SaveVar},       {"parsesrc", &tDateiElement::ParseSrc},
    {"parsedest", &tDateiElement::ParseDest},   {"getsizedir", &tDateiElement::GetSizeDir},
    {"sizevar", &tDateiElement::SizeVar},       {"usersizevar", &tDateiElement::UserSizeVar},
    {"deffile", &tDateiElement::DefFile},
};

struct tFileIntKey {
    const char* Key;
    int32_t tDateiElement::*Field;
};

const tFileIntKey kFileIntKeys[] = {{"action", &tDateiElement::Action},
                                    {"order", &tDateiElement::Order},
                                    {"dirbits", &tDateiElement::DirBits},
                                    {"parseconvert", &tDateiElement::ParseConvert}};

struct tFlagKey {
    const char* Key;
    bool tDateiElement::*Field;
};

const tFlagKey kFlagKeys[] = {{"undofile", &tDateiElement::UndoFile},
                              {"recurse", &tDateiElement::Recurse},
                              {"undodir", &tDateiElement::UndoDir},
                              {"recursedir", &tDateiElement::RecurseDir},
                              {"prependpath", &tDateiElement::PrependPath}};

// Completion text and trace of each threaded action.
struct tCompletion {
    int32_t Action;
    int Text;
    const char* Trace;
};
const tCompletion kCompletions[] = {{0, 425, "file/msg/copy/thread/noout"},
                                    {1, 428, "file/start/delfile/noout"},
                                    {2, 432, "file/start/renfile/noout"},
                                    {3, 436, "file/start/existsfile/noout"},
                                    {4, 439, "file/start/mkdir/noout"},
                                    {5, 442, "file/start/rmdir/noout"},
                                    {11, 865, "file/start/getcap/noout"},
                                    {7, 508, "file/msg/getdir/thread/noout"},
                                    {8, 528, "file/msg/readfile/thread/noout"},
                                    {9, 532, "file/msg/writefile/thread/noout"},
                                    {10, 0, "file/msg/parse/thread/noout"}};

const tCompletion& CompletionOf(int32_t action) {
    for (const tCompletion& c : kCompletions)
        if (c.Action == action) return c;
    return kCompletions[0];
}

// "yyyymmddhhnnss" of a modification time in local time.
std::string LocalStamp(time_t t) {
    struct tm lt {};
    if (::localtime_r(&t, &lt) == nullptr) return {};
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d%H%M%S", &lt);
    return buf;
}

// The worker bodies: everything they touch is in the run.
void RunCopy(tDateiElement::tRun& r) { r.ResultCode = fileops::CopyFile(r.Source, r.Target); }

void RunMove(tDateiElement::tRun& r) { r.ResultCode = fileops::RenameFile(r.Source, r.Target); }

// Moves the value of the run's variable out of a copy made here; false when the variable is gone
// or the line no longer runs the run's call.
bool CopyVariable(tDateiElement::tRun& r) {
    const rt::ScriptStateOwnCopies own;
    const rt::tOffEngineBudget budget;
    rt::StartEvaluationBudget();
    rt::tVar* v = r.Reading->FindVar(r.VarName);
    if (rt::tStrLstVar* list = rt::AsListVar(v)) r.Items = list->Value.Take();
    else if (rt::tStrVar* text = rt::AsStrVar(v)) r.Bytes = text->Value.Take();
    else return false;
    return true;
}

void RunList(tDateiElement::tRun& r) {
    if (r.Reading && !CopyVariable(r)) {
        r.ResultCode = 2;
        return;
    }
    std::vector<tDirItem> list;
    for (std::string& s : r.Items) list.push_back({std::move(s), 0});
    try {
        ListDirectory(r.SortOrder, r.Attributes, r.RecurseDir, r.PrependPath, r.Mask, r.NativeFolder, list);
    } catch (const std::exception&) {
        r.ResultCode = 2;
        r.Items.clear();
        return;
    }
    r.Items.clear();
    for (tDirItem& i : list) r.Items.push_back(std::move(i.Text));
    r.ResultCode = r.Items.empty() ? 1 : 0;
}

void RunLoad(tDateiElement::tRun& r) {
    bool opened = false;
    const int32_t rc = fileops::ReadWhole(r.Source, r.Bytes, opened);
    if (r.AsList) {
        r.ResultCode = rc == 0 ? 0 : 1;
        if (rc == 0) r.Items = SplitTextLines(r.Bytes);
        r.Bytes.clear();
        return;
    }
    r.ResultCode = rc == 0 ? 0 : (opened ? 3 : 2);
}

void RunSave(tDateiElement::tRun& r) {
    if (!CopyVariable(r)) {
        r.ResultCode = r.AsList ? 1 : 2;
        return;
    }
    bool opened = false;
    const int32_t rc = fileops::WriteWhole(r.Target, r.AsList ? JoinTextLines(r.Items) : r.Bytes, opened);
    r.ResultCode = rc == 0 ? 0 : (r.AsList ? 1 : (opened ? 3 : 2));
}

// A file, or with Recurse a folder and all in it, deleted (to the trash when undo is asked);
// missing when nothing of that kind is there.
void RunDelete(tDateiElement::tRun& r, bool folder) {
    struct stat st {};
    if (::stat(r.Source.c_str(), &st) != 0 || S_ISDIR(st.st_mode) != folder) {
        r.Missing = true;
        return;
    }
    if (folder && !r.Recurse) r.ResultCode = ::rmdir(r.Source.c_str()) == 0 ? 0 : WinErrorOf(errno);
    else r.ResultCode = ShellDeletePath(r.Source, r.Undo, folder);
}

void RunExists(tDateiElement::tRun& r) {
    struct stat st {};
    if (r.Source.empty() || ::stat(r.Source.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) {
        r.Missing = true;
        return;
    }
    // The whole 64-bit size: files beyond 2 GB keep their true size.
    r.Size = static_cast<int64_t>(st.st_size);
    r.Modified = st.st_mtime;
}

void RunMakeDir(tDateiElement::tRun& r) { r.ResultCode = ::mkdir(r.Target.c_str(), 0777) == 0 ? 0 : WinErrorOf(errno); }

void RunFreeSpace(tDateiElement::tRun& r) {
    struct statvfs fs {};
    if (::statvfs(r.Source.c_str(), &fs) != 0) {
        r.ResultCode = WinErrorOf(errno);
        return;
    }
    const int64_t unit = static_cast<int64_t>(fs.f_frsize);
    r.FreeForCaller = static_cast<int64_t>(fs.f_bavail) * unit;
    r.TotalBytes = static_cast<int64_t>(fs.f_blocks) * unit;
    r.TotalFree = static_cast<int64_t>(fs.f_bfree) * unit;
}

void RunTemplate(tDateiElement::tRun& r) {
    r.Expansion->Run();
    r.ResultCode = r.Expansion->TemplateResult;
}

// After a failure of an action that reports its files' refusals: what the files show, looked at
// here so that a disk that does not answer holds the worker, not the engine.
void FindRefusals(tDateiElement::tRun& r) {
    if (r.ResultCode == 0 || r.Action == 1 || r.Action == 3 || r.Action == 4 || r.Action == 5 || r.Action == 11)
        return;
    if (!r.SourceName.empty() && !r.Source.empty()) r.SourceRefusal = kit::FindRefusal(r.Source, kit::tFileUse::Read);
    if (!r.TargetName.empty() && !r.Target.empty()) r.TargetRefusal = kit::FindRefusal(r.Target, kit::tFileUse::Write);
}

// The work of a run nobody waits for any more ends at its next step.
void Cancel(tDateiElement::tRun& r) {
    if (r.Expansion) r.Expansion->Abandon();
}

// The line's variables for the worker to copy from, only while the line runs this call.
std::shared_ptr<rt::tCopiedVarList> ReadingThisCall(tElementLine& line) {
    auto vars = std::make_shared<rt::tCopiedVarList>(&line.Variables);
    vars->OnlyWhile(kit::WhileThisCall(line));
    return vars;
}

// The element goes: besides, its worker reads no more of the line's variables.
void LeaveRun(tDateiElement::tRun& r) {
    Cancel(r);
    if (!r.Reading) return;
    rt::ScriptStateLock lock;
    r.Reading->Detach();
}

}  // namespace

tDateiElement::tDateiElement() = default;
tDateiElement::~tDateiElement() {
    if (run_) LeaveRun(*run_);
}

void tDateiElement::CopyFrom(const tElement* Template) {
    tElement::CopyFrom(Template);
    const auto* t = dynamic_cast<const tDateiElement*>(Template);
    if (!t) return;
    ResultCode = t->ResultCode;
    for (const tFileTextKey& k : kFileTextKeys) this->*k.Field = t->*k.Field;
    for (const tFileIntKey& k : kFileIntKeys) this->*k.Field = t->*k.Field;
    for (const tFlagKey& k : kFlagKeys) this->*k.Field = t->*k.Field;
}

bool tDateiElement::ParseParam(const tTokens& Tokens, const tParseContext& Context) {
    const bool common = tElement::ParseParam(Tokens, Context);
    if (Tokens.empty() || Tokens.size() > 2) return common;
    const std::string key = LowerAscii(Tokens[0]);
    if (Tokens.size() == 1) {
        for (const tFlagKey& k : kFlagKeys)
            if (key == k.Key) return this->*k.Field = true;
        return common;
    }
    for (const tFileIntKey& k : kFileIntKeys)
        if (key == k.Key) {
            this->*k.Field = ParseInt(Tokens[1]);
            return true;
        }
    for (const tFileTextKey& k : kFileTextKeys)
        if (key == k.Key) {
            this->*k.Field = Tokens[1];
            return true;
        }
    return common;
}

bool tDateiElement::Eval(const std::string& expr, int text, std::string& value, bool inParentheses) {
    if (kit::EvalStr(*Line, expr, value)) return true;
    kit::Fail(*this, "errWrongExpr", Line->Text(text) + (inParentheses ? "(" + expr + ")" : expr));
    return false;
}

int32_t tDateiElement::Start() {
    if (Line->HungUp && StopOnDisconnect) return Line->LineIndex;
    const int32_t index = tElement::Start();
    switch (Action) {
    case 0: CopyFile(); break;
    case 1: DeleteFile(); break;
    case 2: RenameFile(); break;
    case 3: FileExists(); break;
    case 4: MakeDir(); break;
    case 5: RemoveFolder(); break;
    case 6: SplitPath(); break;
    case 7: ListFolder(); break;
    case 8: LoadIntoVar(); break;
    case 9: SaveFromVar(); break;
    case 10: ExpandTemplate(); break;
    case 11: FreeSpace(); break;
    case 12: LoadDefinitions(); break;
    default: kit::WrongAction(*this, Action); break;
    }
    return index;
}

void tDateiElement::Stop() {
    if (!handOff_ || !handOff_->Running()) return;
    // The worker finishes on its own (a save is still written, a template given up); its
    // completion no longer reaches this run.
    Cancel(*run_);
    handOff_.reset();
    run_.reset();
    Line->ThreadActive = false;
    Line->CurrentElement = nullptr;
    Line->PostNextElement();
}

// ---- Workers ----

void tDateiElement::StartWorker(const std::string& status, std::shared_ptr<tRun> run) {
    run->Action = Action;
    run_ = run;
    handOff_ = std::make_unique<kit::tWorkerHandOff>();
    auto body = [run](kit::tWorkerResult&) {
        if (run->Early != 0) {
            run->ResultCode = run->Early;
            FindRefusals(*run);
            return;
        }
        switch (run->Action) {
        case 0: RunCopy(*run); break;
        case 1: RunDelete(*run, false); break;
        case 2: RunMove(*run); break;
        case 3: RunExists(*run); break;
        case 4: RunMakeDir(*run); break;
        case 5: RunDelete(*run, true); break;
        case 11: RunFreeSpace(*run); break;
        case 7: RunList(*run); break;
        case 8: RunLoad(*run); break;
        case 9: RunSave(*run); break;
        default: RunTemplate(*run); break;
        }
        FindRefusals(*run);
    };
    if (handOff_->Start(*this, status, std::move(body))) return;
    const std::unique_ptr<kit::tWorkerHandOff> refused = std::move(handOff_);
    run_.reset();
    const tCompletion& c = CompletionOf(Action);
    // The template has no text ending in "Code ": its own takes the code after a separator.
    kit::FailStart(*this, *refused, "errMiscWin32",
                   (c.Text ? Line->Text(c.Text) : Line->Text(663) + ": Code ") + Hex4(WinGeneric));
}

bool tDateiElement::OnLineEvent(uint16_t Code) {
    if (Code != 256 || !handOff_ || !run_) return false;
    kit::tWorkerResult done;
    if (!handOff_->Finish(*this, done)) return false;
    handOff_.reset();
    Complete();
    return true;
}

void tDateiElement::Complete() {
    const std::shared_ptr<tRun> run = std::move(run_);
    switch (run->Action) {
    case 1:
    case 5: return CompleteDelete(*run);
    case 3: return CompleteExists(*run);
    case 4: return CompleteMakeDir(*run);
    case 11: return CompleteFreeSpace(*run);
    default: break;
    }
    ResultCode = run->ResultCode;
    const tCompletion& c = CompletionOf(run->Action);
    if (run->Action == 10) {
        if (ResultCode == 2 || ResultCode == 3) {
            // A source that cannot be read or a target that cannot be written: which and why.
            const kit::tFileUse use = ResultCode == 2 ? kit::tFileUse::Read : kit::tFileUse::Write;
            const std::string& native = ResultCode == 2 ? run->Source : run->Target;
            const std::string& name = ResultCode == 2 ? run->SourceName : run->TargetName;
            // An empty native path is one the service refused to map (the secrets store).
            const kit::tFoundRefusal found = native.empty() ? kit::FindRefusal(EACCES, native, use)
                                                            : ResultCode == 2 ? run->SourceRefusal : run->TargetRefusal;
            if (found.Err != 0) {
                const std::string text = Line->Text(static_cast<int>(661 + ResultCode)) + ": ";
                kit::FailFile(*this, "errMiscWin32", text, name, found);
                return;
            }
        }
        if (ResultCode >= 1 && ResultCode <= 3)
            kit::Fail(*this, "errMiscWin32", Line->Text(static_cast<int>(661 + ResultCode)));
        else if (ResultCode != 0)
            kit::Fail(*this, "errMiscWin32", Line->Text(663));
        else
            kit::GoOn(*this, c.Trace);
        return;
    }
    if (ResultCode == 0 && (run->Action == 7 || run->Action == 8)) {
        // The engine thread writes the variable; the worker only read and listed.
        const kit::tVarKind kind = run->Action == 7 || run->AsList ? kit::tVarKind::List : kit::tVarKind::Str;
        rt::tVar* v = kit::TargetVar(*this, run->VarName, kind);
        if (!v) return;
        rt::ScriptStateLock lock;
        if (kind == kit::tVarKind::List ? !kit::PutList(*this, v, std::move(run->Items))
                                         : !kit::PutStr(*this, v, std::move(run->Bytes)))
            return;
    }
    if (ResultCode != 0) {
        if (FailRefusedFile(*run, c.Text)) return;
        kit::Fail(*this, "errMiscWin32", Line->Text(c.Text) + Hex4(ResultCode));
        return;
    }
    kit::GoOn(*this, c.Trace);
}

// A file of the run that shows why it could not be used (a named pipe, a folder, missing, no
// permission) fails the element with its name and that reason rather than the bare code.
bool tDateiElement::FailRefusedFile(const tRun& run, int text) {
    std::string head = Line->Text(text);
    if (head.ends_with("Code ")) head.resize(head.size() - 5);
    const struct {
        const std::string& Name;
        const kit::tFoundRefusal& Found;
    } files[] = {{run.SourceName, run.SourceRefusal}, {run.TargetName, run.TargetRefusal}};
    for (const auto& f : files) {
        if (f.Found.Err == 0) continue;
        kit::FailFile(*this, "errMiscWin32", head, f.Name, f.Found);
        return true;
    }
    return false;
}

void tDateiElement::CopyFile() {
    std::string source, target;
    if (!Eval(CpySrc, 422, source) || !Eval(CpyTar, 423, target)) return;
    auto run = std::make_shared<tRun>();
    run->SourceName = source;
    run->TargetName = target;
    kit::MapFirst(*Line, {{source}, {target}});
    int32_t why = 0;
    if (!fileops::MapStoredPath(source, run->Source, &why) || !fileops::MapStoredPath(target, run->Target, &why))
        run->Early = why;
    StartWorker(Name + Line->Text(424) + source + "->" + target, run);
}

void tDateiElement::ListFolder() {
    std::string mask;
    if (!Eval(DirMask, 509, mask)) return;
    if (!rt::IsListVarRef(DirResultVar)) {
        kit::Fail(*this, "errWrongExpr", Line->Text(510));
        return;
    }
    rt::tVar* v = kit::TargetVar(*this, DirResultVar, kit::tVarKind::List);
    if (!v) return;
    auto run = std::make_shared<tRun>();
    // The listing adds to what the list holds; the worker copies that.
    run->Reading = ReadingThisCall(*Line);
    run->VarName = DirResultVar;
    run->Mask = mask;
    run->Attributes = DirBits;
    run->SortOrder = Order;
    run->RecurseDir = RecurseDir;
    run->PrependPath = PrependPath;
    const size_t cut = mask.find_last_of("\\:");
    const std::string folder = cut == std::string::npos ? std::string(".") : mask.substr(0, cut + 1);
    kit::MapFirst(*Line, {{folder}});
    if (!fileops::MapStoredPath(folder, run->NativeFolder)) run->Early = 2;
    const std::string orderText = Order >= 0 && Order <= 6 ? Line->Text(920 + Order) : std::string();
    StartWorker(fmt::format("{}{}{}[{:04X},{}]", Name, Line->Text(511), mask, static_cast<uint32_t>(DirBits), orderText), run);
}

void tDateiElement::LoadIntoVar() {
    std::string file;
    if (!Eval(LoadFile, 525, file)) return;
    const bool asList = rt::IsListVarRef(LoadVar);
    if (!asList && !rt::IsStrVarRef(LoadVar)) {
        kit::Fail(*this, "errWrongExpr", Line->Text(526));
        return;
    }
    if (!kit::TargetVar(*this, LoadVar, asList ? kit::tVarKind::List : kit::tVarKind::Str)) return;
    auto run = std::make_shared<tRun>();
    run->VarName = LoadVar;
    run->AsList = asList;
    run->SourceName = file;
    kit::MapFirst(*Line, {{file}});
    if (!fileops::MapStoredPath(file, run->Source)) run->Early = asList ? 1 : 2;
    StartWorker(Name + Line->Text(527) + file + "->" + LoadVar, run);
}

void tDateiElement::SaveFromVar() {
    std::string file;
    if (!Eval(SaveFile, 529, file)) return;
    const bool asList = rt::IsListVarRef(SaveVar);
    if (!asList && !rt::IsStrVarRef(SaveVar)) {
        kit::Fail(*this, "errWrongExpr", Line->Text(530));
        return;
    }
    {
        rt::ScriptStateLock lock;
        rt::tVar* v = Line->Variables.FindVar(SaveVar);
        int code = 0;
        if (!v) code = kit::VarMissing;
        else if (asList ? !rt::AsListVar(v) : !rt::AsStrVar(v)) code = kit::VarOtherKind;
        if (code != 0) {
            kit::Fail(*this, "errWrongExpr", SaveVar + ": " + std::to_string(code));
            return;
        }
    }
    auto run = std::make_shared<tRun>();
    run->AsList = asList;
    run->VarName = SaveVar;
    run->TargetName = file;
    kit::MapFirst(*Line, {{file}});
    if (!fileops::MapStoredPath(file, run->Target)) {
        run->Early = asList ? 1 : 2;
    } else {
        run->Reading = ReadingThisCall(*Line);
    }
    StartWorker(Name + Line->Text(531) + file + "->" + SaveVar, run);
}

void tDateiElement::ExpandTemplate() {
    std::string source, target;
    if (!Eval(ParseSrc, 659, source) || !Eval(ParseDest, 660, target)) return;
    auto run = std::make_shared<tRun>();
    run->SourceName = source;
    run->TargetName = target;
    kit::MapFirst(*Line, {{source}, {target}});
    if (!fileops::MapStoredPath(source, run->Source)) run->Early = 2;
    else if (!fileops::MapStoredPath(target, run->Target)) run->Early = 3;
    run->Expansion = std::make_shared<rt::tOffloadedEvaluation>(
        rt::tOffloadedEvaluation::tTemplate{run->Source, run->Target, ParseConvert, platform::kDefaultReadLimit},
        &Line->Variables, rt::FunctionList);
    run->Expansion->OnlyWhile(kit::WhileThisCall(*Line));
    StartWorker(Name + Line->Text(661) + source + "->" + target, run);
}

// ---- Actions whose paths are taken in Start; the disk is the worker's ----

void tDateiElement::DeleteFile() {
    std::string path;
    if (!Eval(DelFile, 426, path)) return;
    kit::StatusText(*this, 427, path);
    StartDelete(path, UndoFile, false);
}

// The delete of a file or folder, on the worker: the path the call gave is mapped here, the
// disk is touched there.
void tDateiElement::StartDelete(const std::string& path, bool undo, bool recurse) {
    kit::MapFirst(*Line, {{path, true}});
    auto run = std::make_shared<tRun>();
    int32_t why = 0;
    if (!fileops::MapMovedPath(path, run->Source, &why)) {
        if (why == WinAccessDenied) {
            kit::Fail(*this, "errMiscWin32", Line->Text(Action == 1 ? 428 : 442) + Hex4(why));
            return;
        }
        run->Source.clear();
    }
    run->Undo = undo;
    run->Recurse = recurse;
    StartWorker({}, run);
}

void tDateiElement::CompleteDelete(const tRun& run) {
    if (!run.Missing) ResultCode = run.ResultCode;
    const bool file = run.Action == 1;
    const bool gone = file ? ResultCode == 2 || ResultCode == 1026 : ResultCode == 2;
    if (run.Missing || gone) {
        kit::StatusText(*this, file ? 797 : 798);
    } else if (ResultCode != 0) {
        kit::Fail(*this, "errMiscWin32", Line->Text(file ? 428 : 442) + Hex4(ResultCode));
        return;
    }
    kit::GoOn(*this, CompletionOf(run.Action).Trace);
}

void tDateiElement::RenameFile() {
    std::string from, to;
    if (!Eval(RenSrc, 429, from) || !Eval(RenTar, 430, to)) return;
    // A move across file systems copies the whole file: on the worker, as the copy.
    kit::MapFirst(*Line, {{from, true}, {to}});
    auto run = std::make_shared<tRun>();
    int32_t why = 0;
    if (!fileops::MapMovedPath(from, run->Source, &why) || !fileops::MapStoredPath(to, run->Target, &why))
        run->Early = why;
    StartWorker(Name + Line->Text(431) + from + "->" + to, run);
}

void tDateiElement::FileExists() {
    std::string path;
    if (!Eval(ExistFile, 433, path)) return;
    if (!ExistVar.empty() && !rt::IsIntVarRef(ExistVar)) {
        kit::Fail(*this, "errWrongExpr", Line->Text(434) + ExistVar);
        return;
    }
    if (!ExistDateVar.empty() && !rt::IsStrVarRef(ExistDateVar) && !rt::IsListVarRef(ExistDateVar)) {
        kit::Fail(*this, "errWrongExpr", Line->Text(746) + ExistDateVar);
        return;
    }
    auto run = std::make_shared<tRun>();
    run->SourceName = path;
    kit::MapFirst(*Line, {{path}});
    if (!fileops::MapStoredPath(path, run->Source)) run->Source.clear();
    StartWorker({}, run);
}

void tDateiElement::CompleteExists(const tRun& run) {
    if (run.Missing) {
        kit::Fail(*this, "errFile", Line->Text(436) + ExistFile);
        return;
    }
    const std::string date = LocalStamp(run.Modified);
    kit::StatusText(*this, 435, run.SourceName + " = " + std::to_string(run.Size) + " bytes, " + date);
    if (!ExistVar.empty() && !kit::StoreInt(*this, ExistVar, run.Size)) return;
    if (!ExistDateVar.empty()) {
        if (rt::IsListVarRef(ExistDateVar)) {
            rt::tVar* v = kit::TargetVar(*this, ExistDateVar, kit::tVarKind::List);
            if (!v) return;
            rt::ScriptStateLock lock;
            if (!kit::AppendList(*this, v, {date})) return;
        } else if (!kit::StoreStr(*this, ExistDateVar, date)) {
            return;
        }
    }
    kit::GoOn(*this, CompletionOf(run.Action).Trace);
}

void tDateiElement::MakeDir() {
    std::string path;
    if (!Eval(CreateDir, 437, path)) return;
    kit::StatusText(*this, 438, path);
    kit::MapFirst(*Line, {{path}});
    auto run = std::make_shared<tRun>();
    int32_t why = 0;
    if (!fileops::MapStoredPath(path, run->Target, &why)) run->Early = why;
    StartWorker({}, run);
}

void tDateiElement::CompleteMakeDir(const tRun& run) {
    ResultCode = run.ResultCode;
    if (ResultCode == WinAlreadyExists) {
        kit::StatusText(*this, 795);
    } else if (ResultCode != 0) {
        kit::Fail(*this, "errMiscWin32", Line->Text(439) + Hex4(ResultCode));
        return;
    }
    kit::GoOn(*this, CompletionOf(run.Action).Trace);
}

void tDateiElement::RemoveFolder() {
    std::string path;
    if (!Eval(RemoveDir, 440, path)) return;
    kit::StatusText(*this, 441, path);
    StartDelete(path, UndoDir, Recurse);
}

void tDateiElement::SplitPath() {
    std::string path;
    if (!Eval(ExtractSource, 443, path)) return;
    const tPathParts parts = SplitStoredPath(path);
    const struct {
        const std::string& Var;
        int Text;
        const std::string& Value;
    } targets[] = {{ExtractDrive, 444, parts.Drive},
                   {ExtractPath, 445, parts.Folder},
                   {ExtractFile, 446, parts.FileName},
                   {ExtractExt, 447, parts.Extension}};
    for (const auto& t : targets) {
        if (t.Var.empty()) continue;
        if (!rt::IsStrVarRef(t.Var)) {
            kit::Fail(*this, "errWrongExpr", Line->Text(t.Text));
            return;
        }
        if (!kit::StoreStr(*this, t.Var, t.Value)) return;
    }
    kit::StatusText(*this, 448, ExtractSource);
    kit::GoOn(*this, "file/start/splitpath/noout");
}

void tDateiElement::FreeSpace() {
    std::string folder;
    if (!Eval(GetSizeDir, 864, folder)) return;
    if (folder.empty() || folder.back() != '\\') folder += '\\';
    if (!SizeVar.empty() && !kit::TargetVar(*this, SizeVar, kit::tVarKind::Int)) return;
    if (!UserSizeVar.empty() && !kit::TargetVar(*this, UserSizeVar, kit::tVarKind::Int)) return;
    auto run = std::make_shared<tRun>();
    run->SourceName = folder;
    kit::MapFirst(*Line, {{folder}});
    if (!fileops::MapStoredPath(folder, run->Source)) run->Early = WinPathNotFound;
    StartWorker({}, run);
}

void tDateiElement::CompleteFreeSpace(const tRun& run) {
    ResultCode = run.ResultCode;
    const std::string& folder = run.SourceName;
    if (ResultCode != 0) {
        kit::Fail(*this, "errMiscWin32", Line->Text(865) + folder + ": " + Hex4(ResultCode));
        return;
    }
    kit::StatusText(*this, 866,
                    folder + " (" + std::to_string(run.FreeForCaller) + "/" + std::to_string(run.TotalBytes) + ")");
    // The variables are looked up again: the call may have changed them while the worker ran.
    rt::tVar* total = SizeVar.empty() ? nullptr : kit::TargetVar(*this, SizeVar, kit::tVarKind::Int);
    if (!SizeVar.empty() && !total) return;
    rt::tVar* user = UserSizeVar.empty() ? nullptr : kit::TargetVar(*this, UserSizeVar, kit::tVarKind::Int);
    if (!UserSizeVar.empty() && !user) return;
    {
        rt::ScriptStateLock lock;
        if (total) rt::AsIntVar(total)->Value = run.TotalFree;
        if (user) rt::AsIntVar(user)->Value = run.FreeForCaller;
    }
    kit::GoOn(*this, CompletionOf(run.Action).Trace);
}

void tDateiElement::LoadDefinitions() {
    std::string file, native;
    if (!Eval(DefFile, 884, file, false)) return;
    std::vector<std::string> refused;
    kit::MapFirst(*Line, {{file}});
    {
        rt::ScriptStateLock lock;
        ResultCode = fileops::MapStoredPath(file, native) ? rt::LoadVarFile(native, Line->Variables, false, &refused) : -1;
    }
    if (ResultCode < 0) {
        kit::Fail(*this, "errFile", Line->Text(885) + DefFile);
        return;
    }
    // A text too large for a variable is not taken cut: the element says which and fails.
    if (!refused.empty()) {
        kit::Fail(*this, "errFile", file + ": " + refused.front());
        return;
    }
    kit::StatusText(*this, 886, file + " (" + std::to_string(ResultCode) + ")");
    kit::GoOn(*this, "file/start/getdefs/noout");
}

}  // namespace tavrix::service
