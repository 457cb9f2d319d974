#include "txProjekt.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <typeinfo>

#include "COLanguage.h"
#include "ParserVars.h"
#include "RunningLog.h"
#include "oisdn32Entries.h"
#include "tavrix/platform/PathMap.h"
#include "tavrix/platform/SharedLibrary.h"
#include "txElementsCall.h"
#include "txElementsCore.h"
#include "txLine.h"

namespace tavrix::service {

// ---- Shared objects ------------------------------------------------------------------------

tDLLObj::~tDLLObj() {
    if (!Module) return;
    runtime::ZELO32_COMMENT(0, ("FreeLibrary: " + FileName).c_str());
    Module.reset();
}

tProjectServices::~tProjectServices() {
    if (ownMapper_) runtime::SetScriptPathMapper(nullptr);
}

void tProjectServices::SetUpPathMapper(const std::string& nativeDataDir, platform::Registry& reg) {
    auto mapper = std::make_unique<platform::PathMapper>(nativeDataDir);
    mapper->loadDriveRoots(reg);
    runtime::SetScriptPathMapper(mapper.get());
    Mapper = mapper.get();
    ownMapper_ = std::move(mapper);
}

std::string tProjectServices::Text(int index) const {
    return Language ? Language->Text(index) : std::string();
}

namespace {

bool StartsWithIgnoringCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && runtime::EqualsIgnoringCase(s.substr(0, prefix.size()), prefix);
}

}  // namespace

bool tProjectServices::NativePath(std::string_view stored, std::string& native) const {
    return MapPath(stored, native).ok();
}

platform::Status tProjectServices::MapPath(std::string_view stored, std::string& native) const {
    if (!Mapper) return platform::Status::Error(ENOENT, "path: no path mapper");
    // The data directory's stored form (possibly a network name) is the mapper's base.
    if (!DataDir.empty() && StartsWithIgnoringCase(stored, DataDir)) stored.remove_prefix(DataDir.size());
    platform::Status st = Mapper->toNative(stored, native);
    if (st.code() == platform::kSecretsRefused) runtime::RunningLog(st.message());
    return st;
}

// ---- Project list --------------------------------------------------------------------------

int tProjectNames::Compare(const std::string& item, const std::string& key) const {
    return runtime::UpperAscii(item).compare(runtime::UpperAscii(key));
}

const std::string& tProjektListe::Names(int index) const { return names_.Items(index); }

int tProjektListe::IndexOf(std::string_view fileName) const {
    int index = 0;
    return names_.Search(std::string(fileName), index) ? index : -1;
}

tProjektObj* tProjektListe::Find(std::string_view fileName) {
    const int index = IndexOf(fileName);
    return index < 0 ? nullptr : &Projekte.Items(index);
}

tProjektObj* tProjektListe::Enter(std::unique_ptr<tProjektObj> project) {
    if (!project) return nullptr;
    auto name = std::make_unique<std::string>(project->FileName);
    const int index = names_.Insert(name);
    if (index < 0) return nullptr;
    tProjektObj* p = project.get();
    Projekte.InsertAt(index, std::move(project));
    return p;
}

void tProjektListe::Loeschen() {
    Projekte.FreeAll();
    names_.FreeAll();
    UsesSpeechRecognition = UsesTextToSpeech = UsesConference = false;
    UsesPopUp = UsesACD = UsesHomeBus = false;
}

// ---- Project -------------------------------------------------------------------------------

namespace {

size_t AfterLastSeparator(std::string_view path) {
    const size_t sep = path.find_last_of("\\/");
    return sep == std::string_view::npos ? 0 : sep + 1;
}

}  // namespace

tProjektObj::tProjektObj(std::string fileName) : FileName(std::move(fileName)) {
    Name = FileName.substr(AfterLastSeparator(FileName));
    if (const size_t dot = Name.rfind('.'); dot != std::string::npos) Name.resize(dot);
}

std::string tProjektObj::Folder() const { return FileName.substr(0, AfterLastSeparator(FileName)); }

// ---- Per-call copy -------------------------------------------------------------------------

namespace {

void CopyList(const tElementList& from, tElementList& to, tLine& line, tProjektObj& copy) {
    for (const tElement& t : from) {
        std::unique_ptr<tElement> e = t.Create();
        e->OnStatus = [&line](const std::string& text) { line.StatusOutput(text); };
        e->OnStatus2 = [&line](const std::string& text) { line.StatusOutput2(text); };
        tElement& added = to.Items(to.Add(std::move(e)));
        added.CopyFrom(&t);
        added.Line = &line;
        added.Elements = &to;
        if (&to == &copy.Elements && !copy.StartElement) copy.StartElement = AsProjectStart(added);
    }
    for (tElement& e : to) e.ResolveLinks();
}

}  // namespace

tProjektObj* CloneProjectForLine(const tProjektObj& Template, tProjektListe& Liste, tLine& Line,
                                 std::string* ErrorText) {
    try {
        auto copy = std::make_unique<tProjektObj>(Template.FileName);
        CopyList(Template.Elements, copy->Elements, Line, *copy);
        for (const tElementList& group : Template.Groups) {
            tElementList& g = copy->Groups.Items(copy->Groups.Add(std::make_unique<tElementList>()));
            CopyList(group, g, Line, *copy);
        }
        copy->WaveDirs = Template.WaveDirs;
        copy->DbDirs = Template.DbDirs;
        copy->FaxDirs = Template.FaxDirs;
        copy->TextDirs = Template.TextDirs;
        for (const runtime::tDBParamEntry& p : Template.DBParams)
            copy->DBParams.Add(std::make_unique<runtime::tDBParamEntry>(p));
        copy->GlobalVars = Template.GlobalVars;
        copy->GlobalVarFile = Template.GlobalVarFile;
        copy->ClosingSpeech = Template.ClosingSpeech;
        copy->Name = Template.Name;
        copy->DisableEvents = Template.DisableEvents;
        copy->CallControl = Template.CallControl;
        copy->CallControlEvent = Template.CallControlEvent;
        copy->CallControlMask = Template.CallControlMask;
        copy->TransferComplete = Template.TransferComplete;
        copy->TransferCompleteEvent = Template.TransferCompleteEvent;
        copy->HoldRetrieve = Template.HoldRetrieve;
        copy->HoldRetrieveEvent = Template.HoldRetrieveEvent;
        tProjektObj* entered = Liste.Enter(std::move(copy));
        if (!entered && ErrorText) *ErrorText = "the line already holds a copy of " + Template.FileName;
        return entered;
    } catch (const std::exception& e) {
        if (ErrorText) *ErrorText = "copy of " + Template.FileName + " failed: " + e.what();
        return nullptr;
    }
}

// ---- Numbers and priorities ----------------------------------------------------------------

namespace {

bool ItemMatches(std::string_view item, std::string_view number) {
    const size_t dash = item.find('-');
    if (dash == std::string_view::npos) return item == number;
    const std::string_view lo = item.substr(0, dash);
    const std::string_view hi = item.substr(dash + 1);
    return number >= lo && number <= hi && number.size() >= lo.size() && number.size() >= hi.size();
}

}  // namespace

bool NumberMatches(std::string_view Filter, std::string_view Number) {
    if (Filter == "*") return true;
    size_t start = 0;
    while (true) {
        const size_t comma = Filter.find(',', start);
        if (ItemMatches(Filter.substr(start, comma - start), Number)) return true;
        if (comma == std::string_view::npos) return false;
        start = comma + 1;
    }
}

tThreadPriority ThreadPriorityOf(int32_t Setting) {
    if (Setting < 0 || Setting > 6) return tThreadPriority::Idle;
    return static_cast<tThreadPriority>(Setting);
}

bool ApplyThreadPriority(tThreadPriority Priority) {
    sched_param param{};
    if (Priority == tThreadPriority::Idle)
        return pthread_setschedparam(pthread_self(), SCHED_IDLE, &param) == 0;
    if (pthread_setschedparam(pthread_self(), SCHED_OTHER, &param) != 0) return false;
    // Time-critical stays in the normal scheduler at its highest weight: a worker that spins
    // must never starve the engine thread.
    static constexpr int kNice[] = {0, 10, 5, 0, -5, -10, -20};
    return setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kNice[static_cast<int>(Priority)]) == 0;
}

}  // namespace tavrix::service
