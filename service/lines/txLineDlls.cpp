// The line's part of the DLL element: the libraries of one call.
#include <fmt/format.h>

#include "RunningLog.h"
#include "tavrix/platform/BlockingExceptions.h"
#include "tavrix/platform/Registry.h"
#include "tavrix/platform/SharedLibrary.h"
#include "txElementKit.h"
#include "txElementsDll.h"
#include "txLine.h"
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

void tLine::LoadElementDlls() {
    for (tProjektObj& project : Projects.Projekte) {
        project.ForEachElement([&](tElement& e) {
            auto* dll = dynamic_cast<tDLLElement*>(&e);
            if (!dll) return;
            for (const tLineDll& d : Dlls) {
                if (d.Name == dll->DllName) {
                    dll->ModuleRef = d.Module;
                    dll->Module = d.Module.get();
                    dll->LoadError = d.LoadError;
                    dll->LoadRefusal = d.LoadRefusal;
                    return;
                }
            }
            const std::string& name = dll->DllName;
            const bool hasFolder = name.find_first_of("\\/:") != std::string::npos;
            std::vector<std::string> stored;
            if (hasFolder) {
                stored = {name};
            } else {
                const std::string data = kit::DataDirectory();
                stored = {data + project.Folder() + "misc\\" + name, data + "commisc\\" + name};
            }
            platform::Status status;
            std::unique_ptr<platform::SharedLibrary> module;
            std::string tried, errors;
            std::vector<std::pair<std::string, std::string>> places;  // as stored, native
            // Every place tried is told: the one that matters (a named pipe in the project's
            // folder) is seldom the last.
            const auto open = [&](const std::string& file) {
                const platform::ScopedAllowBlocking allowed(platform::kCallLibraries);
                module = platform::SharedLibrary::openDll(file, LibraryTable(), &status);
                if (!module) errors += (errors.empty() ? "" : "; ") + status.message();
            };
            for (const std::string& path : stored) {
                tried = path;
                const std::string native = kit::NativePath(path);
                if (native.empty()) continue;
                places.emplace_back(path, native);
                if (open(native); module) break;
            }
            if (!module && !hasFolder) {
                tried = name;
                places.emplace_back(name, name);
                open(name);
            }
            const auto handle = reinterpret_cast<uintptr_t>(module.get());
            Trace(fmt::format("LoadLibrary: {}, result: ${:08X}", tried,
                              static_cast<uint32_t>(handle)));
            int32_t code = 0;
            std::string refusal;
            if (!module) {
                refusal = LoadRefusal(places);
                code = status.ok() ? platform::kLibraryLoadError : status.code();
                runtime::RunningLog("LoadLibrary " + name + ": " + errors);
                StatusOutput(Text(37) + name + Text(38) + std::to_string(code));
            }
            std::shared_ptr<platform::SharedLibrary> shared = std::move(module);
            Dlls.push_back({name, shared, code, refusal});
            dll->LoadError = code;
            dll->LoadRefusal = refusal;
            dll->ModuleRef = shared;
            dll->Module = shared.get();
        });
    }
}

}  // namespace tavrix::service
