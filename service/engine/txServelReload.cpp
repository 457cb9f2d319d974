// A reload of the projects: read and parsed on a thread of their own into lists of their own,
// then taken over by the engine in one short step.
#include "txServel.h"

#include <algorithm>
#include <cstdint>
#include <system_error>

#include "RunningLog.h"
#include "TxparseVars.h"
#include "txElementsCore.h"

namespace tavrix::service {

namespace rt = tavrix::runtime;

// Written by the reader before it posts its message, read by the engine after it.
struct TTavrixService::tProjectRead {
    struct tEntry {
        const tRufnummerObj* Number = nullptr;  // which entry it was read for; compared, never read
        std::string Project;                    // the entry's file when the reading began
        std::unique_ptr<tRufnummerObj> Read;    // a copy of the entry's settings, loaded
        bool Ok = false;
    };
    // The services go last: the projects read refer to their lists.
    tProjectServices Services;
    std::vector<tEntry> Entries;
    std::atomic<bool> Cancel{false};
    uint64_t Number = 0;  // of the reads the engine started

    template <class F>
    void ForEachProject(F&& f) {
        for (auto& entry : Entries)
            if (entry.Ok)
                for (tProjektObj& p : entry.Read->Projekte->Projekte) f(p);
    }
};

void TTavrixService::ProjectsLoaded() {
    loop_.post(rt::msg::TAVRIXMSG, 6, 0);
    InstallTtsEngines();
    SetupDatabaseSession();
}

uint64_t TTavrixService::RequestReload() {
    if (ProjectsReading) {
        readAgain_ = true;
        return readsStarted_ + 1;
    }
    StartProjectRead();
    return readsStarted_;
}

bool TTavrixService::WaitForReload(uint64_t read, std::chrono::milliseconds bound) {
    std::unique_lock lock(readsLock_);
    return readsChanged_.wait_for(lock, bound, [&] { return readsTakenOver_ >= read; });
}

void TTavrixService::ReadTakenOver(uint64_t read) {
    {
        std::lock_guard lock(readsLock_);
        readsTakenOver_ = std::max(readsTakenOver_, read);
    }
    readsChanged_.notify_all();
}

// A reader's own services: its own lists, the engine's mapper, registry, language and
// messages, and the libraries the engine holds.
std::shared_ptr<TTavrixService::tProjectRead> TTavrixService::NewProjectRead() const {
    auto job = std::make_shared<tProjectRead>();
    job->Services.DataDir = ProjectServices.DataDir;
    job->Services.Mapper = ProjectServices.Mapper;
    job->Services.Registry = ProjectServices.Registry;
    job->Services.Language = ProjectServices.Language;
    job->Services.SystemMessage = ProjectServices.SystemMessage;
    // The engine frees its libraries only when it ends, after every reader.
    for (const tDLLObj& d : ProjectServices.ServerDlls)
        job->Services.HeldDlls.emplace_back(d.FileName, d.Module.get());
    return job;
}

void TTavrixService::StartProjectRead() {
    // The previous reader posted its result and ended: nothing is left to wait for.
    JoinPostedThread(projectReader_);
    std::shared_ptr<tProjectRead> job = NewProjectRead();
    job->Number = ++readsStarted_;
    for (const tRufnummerObj& n : Numbers)
        job->Entries.push_back({&n, n.Settings.project, std::make_unique<tRufnummerObj>(n.Settings), false});
    try {
        projectReader_ = std::thread([this, job] {
            try {
                for (auto& entry : job->Entries) {
                    if (job->Cancel) break;
                    entry.Ok = ReadNumber(*entry.Read, job->Services);
                }
            } catch (...) {
                // What was read so far is taken over; the rest keep what they had.
                rt::ExceptionLog("ReloadProjects: the reader stopped at an exception");
            }
            loop_.post(rt::msg::TAVRIXMSG, kProjectsReadKind, 0);
        });
    } catch (const std::system_error& ex) {
        rt::RunningLog(std::string("projects not reloaded: ") + ex.what());
        ReadTakenOver(job->Number);
        return;
    }
    readJob_ = std::move(job);
    ProjectsReading = true;
}

void TTavrixService::FinishProjectRead() {
    if (!readJob_) return;
    JoinPostedThread(projectReader_);
    const std::shared_ptr<tProjectRead> job = std::move(readJob_);
    ProjectsReading = false;
    try {
        AdoptGlobalVariables(*job);
        AdoptServerLibraries(*job);
        for (auto& entry : job->Entries) {
            // An entry edited meanwhile was loaded by its edit: what was read for it is older.
            tRufnummerObj* number = nullptr;
            for (tRufnummerObj& n : Numbers)
                if (&n == entry.Number) number = &n;
            if (!number || number->Settings.project != entry.Project) continue;
            if (entry.Ok) number->TakeProjects(*entry.Read);
            NumberLoaded(*number, entry.Ok);
        }
        ProjectsLoaded();
    } catch (const std::exception& ex) {
        rt::ExceptionLog(std::string("ReloadProjects: ") + ex.what());
    }
    ReadTakenOver(job->Number);
    if (readAgain_) {
        readAgain_ = false;
        StartProjectRead();
    }
}

// Each file's variables stay in the one list the running calls share: what the reader read is
// put into it (constants keep their first value), and the projects read point at it.
void TTavrixService::AdoptGlobalVariables(tProjectRead& job) {
    auto& read = job.Services.GlobalVarFiles;
    while (read.Count() > 0) {
        std::unique_ptr<tGlobaleVariablenObj> file = read.Take(0);
        tGlobaleVariablenObj* shared = nullptr;
        for (tGlobaleVariablenObj& g : ProjectServices.GlobalVarFiles)
            if (g.FileName == file->FileName) shared = &g;
        if (!shared) {
            file->LastRead.clear();
            ProjectServices.GlobalVarFiles.Add(std::move(file));
            continue;
        }
        // A call that ended while the reader read saved the shared list: it is newer than the
        // lines read, which would otherwise put the call's values back.
        if (rt::VarFileSaves(file->LastReadFrom) == file->SavesBeforeRead) {
            // The loader said what it did not take when it read them into its own list.
            (void)rt::ApplyVarFileLines(file->LastRead, shared->Variables);
            if (!file->Unreadable) shared->Base = std::move(file->Base);
            shared->Unreadable = file->Unreadable;
        }
        job.ForEachProject([&](tProjektObj& p) {
            if (p.GlobalVarObj != file.get()) return;
            p.GlobalVarObj = shared;
            p.GlobalVars = &shared->Variables;
        });
    }
    for (tGlobaleVariablenObj& g : ProjectServices.GlobalVarFiles) g.LastRead.clear();
}

// A library loaded meanwhile on the engine (an edited number) stays the one its elements call;
// the reader's second hold on it goes.
void TTavrixService::AdoptServerLibraries(tProjectRead& job) {
    auto& read = job.Services.ServerDlls;
    while (read.Count() > 0) {
        std::unique_ptr<tDLLObj> dll = read.Take(0);
        tDLLObj* held = nullptr;
        for (tDLLObj& d : ProjectServices.ServerDlls)
            if (d.FileName == dll->FileName) held = &d;
        if (!held) {
            ProjectServices.ServerDlls.Add(std::move(dll));
            continue;
        }
        if (!held->Module) {
            // The elements read point at the module itself, which moves with its pointer.
            held->Module = std::move(dll->Module);
            continue;
        }
        job.ForEachProject([&](tProjektObj& p) {
            if (!p.StartElement || !p.StartElement->DllServerStart) return;
            p.ForEachElement([&](tElement& e) {
                const std::string* name = e.ServerLibraryName();
                if (name && *name == held->FileName) e.SetServerLibrary(held->Module.get(), 0);
            });
        });
    }
}

std::shared_ptr<TTavrixService::tProjectRead> TTavrixService::PrepareNumberRead(
    const ProjektEinstellRec& settings) {
    std::shared_ptr<tProjectRead> job = NewProjectRead();
    job->Entries.push_back({nullptr, settings.project, std::make_unique<tRufnummerObj>(settings), false});
    return job;
}

bool TTavrixService::ReadPreparedNumber(tProjectRead& job, std::string& error) {
    tProjectRead::tEntry& entry = job.Entries.front();
    entry.Ok = LoadWith(*entry.Read, job.Services, error);
    return entry.Ok;
}

bool TTavrixService::TakeNumberRead(tProjectRead& job, tRufnummerObj& number) {
    AdoptGlobalVariables(job);
    AdoptServerLibraries(job);
    tProjectRead::tEntry& entry = job.Entries.front();
    if (entry.Ok) number.TakeProjects(*entry.Read);
    NumberLoaded(number, entry.Ok);
    return entry.Ok;
}

void TTavrixService::StopProjectRead() {
    if (readJob_) readJob_->Cancel = true;
    if (projectReader_.joinable()) projectReader_.join();
    readJob_.reset();
    ProjectsReading = false;
    // Nothing more is read: who waits for a read is answered.
    ReadTakenOver(UINT64_MAX);
}

}  // namespace tavrix::service
