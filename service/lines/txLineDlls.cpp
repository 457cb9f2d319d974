// The line's part of the DLL element: the libraries of one call.
#include <fmt/format.h>

#include "RunningLog.h"
#include "tavrix/platform/Registry.h"
#include "tavrix/platform/SharedLibrary.h"
#include "txElementKit.h"
#include "txElementsDll.h"
#include "txLine.h"
#include "txLinePreparation.h"
#include "txLineEngine.h"

namespace tavrix::service {

namespace {

platform::Registry& LibraryTable() {
    tLineEngine* e = LineEngine();
    return e && e->ProjectServices.Registry ? *e->ProjectServices.Registry
                                            : platform::Registry::instance();
}

// Why a library did not load, named by the place that says most: the first that holds a file
// (a pipe or an unreadable file in the project's folder is seldom the last place tried), else
// the last one.
std::string LoadRefusal(const std::vector<std::pair<std::string, std::string>>& places) {
    if (places.empty()) return {};
    for (const auto& [stored, native] : places) {
        const int err = kit::FileRefusal(native, kit::tFileUse::Read);
        if (err == ENOENT) continue;
        if (err != 0) return kit::RefusedFile("", stored, err, native, kit::tFileUse::Read);
        return stored + ": ist keine ladbare Bibliothek";
    }
    return places.back().first + ": wurde nicht gefunden";
}

}  // namespace

void tLine::ListLibraries(tCallWork& work) {
    for (tProjektObj& project : Projects.Projekte) {
        project.ForEachElement([&](tElement& e) {
            auto* dll = dynamic_cast<tDLLElement*>(&e);
            if (!dll) return;
            for (tCallWork::tLibrary& listed : work.Libraries) {
                if (listed.Name == dll->DllName) {
                    listed.Elements.push_back(dll);
                    return;
                }
            }
            tCallWork::tLibrary& l = work.Libraries.emplace_back();
            l.Name = dll->DllName;
            l.Elements.push_back(dll);
            l.Names = &LibraryTable();
            l.HasFolder = l.Name.find_first_of("\\/:") != std::string::npos;
            std::vector<std::string> stored;
            if (l.HasFolder) {
                stored = {l.Name};
            } else {
                const std::string data = kit::DataDirectory();
                stored = {data + project.Folder() + "misc\\" + l.Name, data + "commisc\\" + l.Name};
            }
            for (const std::string& path : stored) l.Places.emplace_back(path, kit::NativePath(path));
        });
    }
}

void tCallWork::Run() {
    for (tTable& t : Tables) {
        if (t.Error) break;
        try {
            t.Table->Open();
        } catch (const desktopdb::DbError& ex) {
            t.Error = ex;
            break;
        }
    }
    for (tLibrary& l : Libraries) {
        // Every place tried is told: the one that matters (a named pipe in the project's
        // folder) is seldom the last.
        const auto open = [&l](const std::string& file) {
            l.Module = platform::SharedLibrary::openDll(file, *l.Names, &l.Status);
            if (!l.Module) l.Errors += (l.Errors.empty() ? "" : "; ") + l.Status.message();
        };
        std::vector<std::pair<std::string, std::string>> places;
        for (const auto& [stored, native] : l.Places) {
            l.Tried = stored;
            if (native.empty()) continue;
            places.emplace_back(stored, native);
            if (open(native); l.Module) break;
        }
        if (!l.Module && !l.HasFolder) {
            l.Tried = l.Name;
            // The files the name stands for (a mapped one, the shipped places) tell why it did
            // not load: a mapped file that is there is no library rather than missing.
            for (const std::string& file : platform::libraryCandidates(l.Name, *l.Names))
                if (file.find('/') != std::string::npos) places.emplace_back(l.Name + " (" + file + ")", file);
            places.emplace_back(l.Name, l.Name);
            open(l.Name);
        }
        if (!l.Module) l.Refusal = LoadRefusal(places);
    }
}

void tLine::LoadElementDlls() {
    tCallWork work;
    ListLibraries(work);
    work.Run();
    TakeLibraries(work);
}

void tLine::TakeLibraries(tCallWork& work) {
    for (tCallWork::tLibrary& l : work.Libraries) {
        const auto handle = reinterpret_cast<uintptr_t>(l.Module.get());
        Trace(fmt::format("LoadLibrary: {}, result: ${:08X}", l.Tried, static_cast<uint32_t>(handle)));
        int32_t code = 0;
        if (!l.Module) {
            code = l.Status.ok() ? platform::kLibraryLoadError : l.Status.code();
            runtime::RunningLog("LoadLibrary " + l.Name + ": " + l.Errors);
            StatusOutput(Text(37) + l.Name + Text(38) + std::to_string(code));
        }
        std::shared_ptr<platform::SharedLibrary> shared = std::move(l.Module);
        Dlls.push_back({l.Name, shared, code, l.Refusal});
        for (tDLLElement* dll : l.Elements) {
            dll->LoadError = code;
            dll->LoadRefusal = l.Refusal;
            dll->ModuleRef = shared;
            dll->Module = shared.get();
        }
    }
}

}  // namespace tavrix::service
