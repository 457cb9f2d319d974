#include "tavrix/platform/SharedLibrary.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>
#include <link.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "RegistryPath.h"
#include "tavrix/platform/Blocking.h"
#include "tavrix/platform/FileGate.h"
#include "tavrix/platform/PathMap.h"
#include "tavrix/platform/Registry.h"

namespace tavrix::platform {

namespace {

struct DefaultLibrary {
    const char* dll;
    const char* so;
};

constexpr DefaultLibrary kDefaults[] = {
    {"zelo32.dll", "libzelo32.so"},
    {"TTSMGR60.DLL", "libtavrix-tts.so"},
    {"RSMGR10.DLL", "libtavrix-tts.so"},
    {"ASR32313.DLL", "libtavrix-asr.so"},
    {"n4h2.dll", "libtavrix-bus.so"},
};

std::string_view baseName(std::string_view name) {
    size_t sep = name.find_last_of("\\/");
    return sep == std::string_view::npos ? name : name.substr(sep + 1);
}

namespace fs = std::filesystem;

// The folder of the telephony library when this process has it loaded.
std::string loadedTelephonyFolder() {
    std::string found;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* out) {
            const std::string_view name = info->dlpi_name ? info->dlpi_name : "";
            if (baseName(name) != "libzelo32.so") return 0;
            *static_cast<std::string*>(out) = fs::path(name).parent_path().string();
            return 1;
        },
        &found);
    return found;
}

}  // namespace

std::vector<std::string> shippedLibraryFolders() {
    std::vector<std::string> candidates{loadedTelephonyFolder()};
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        candidates.push_back((exe.parent_path().parent_path() / "lib").string());
#ifdef TAVRIX_INSTALL_LIBDIR_NAME
        candidates.push_back((exe.parent_path().parent_path() / TAVRIX_INSTALL_LIBDIR_NAME).string());
#endif
    }
#ifdef TAVRIX_INSTALL_LIBDIR
    candidates.push_back(TAVRIX_INSTALL_LIBDIR);
#endif
#ifdef TAVRIX_BUILD_LIBDIR
    candidates.push_back(TAVRIX_BUILD_LIBDIR);
#endif
    std::vector<std::string> out;
    for (const std::string& c : candidates) {
        if (c.empty() || !fs::is_directory(c, ec)) continue;
        const std::string folder = fs::weakly_canonical(c, ec).string();
        if (!ec && std::find(out.begin(), out.end(), folder) == out.end()) out.push_back(folder);
    }
    return out;
}

std::vector<std::string> libraryCandidates(std::string_view dllName, Registry& reg) {
    std::string_view base = baseName(dllName);
    if (auto mapped = reg.getString(RegRoot::LocalMachine, "Software\\Morvane\\Tavrix\\Libraries",
                                    base);
        mapped && !mapped->empty()) {
        return {*mapped};
    }
    std::string_view shipped;
    for (const auto& d : kDefaults)
        if (detail::nameEqual(base, d.dll)) shipped = d.so;
#ifdef TAVRIX_TEST_HOOKS
    // "NAME.DLL=libname.so": one more shipped library for the tests, one that no build holds,
    // so that a shipped library missing everywhere can be tried in a full build.
    if (const char* extra = std::getenv("TAVRIX_TEST_SHIPPED_LIBRARY")) {
        const std::string_view entry(extra);
        const size_t eq = entry.find('=');
        if (eq != std::string_view::npos && detail::nameEqual(base, entry.substr(0, eq)))
            shipped = entry.substr(eq + 1);
    }
#endif
    if (!shipped.empty()) {
        // A library the service ships lies beside the others, wherever they were built or
        // installed; the loader's own search comes last.
        std::vector<std::string> out;
        for (const std::string& folder : shippedLibraryFolders()) out.push_back(folder + "/" + std::string(shipped));
        out.emplace_back(shipped);
        return out;
    }
    std::vector<std::string> out{std::string(dllName)};
    std::string stem(base);
    if (stem.size() > 4 && detail::nameEqual(stem.substr(stem.size() - 4), ".dll")) {
        stem.resize(stem.size() - 4);
    }
    std::string dir(dllName.substr(0, dllName.size() - base.size()));
    out.push_back(dir + "lib" + stem + ".so");
    std::string lower = stem;
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower != stem) out.push_back(dir + "lib" + lower + ".so");
    return out;
}

std::unique_ptr<SharedLibrary> SharedLibrary::open(const std::string& file, Status* status) {
    // The library's own constructors run inside the load, and may wait on anything.
    ScopedBlockingCall blocking("library load");
    // Not even the loader's error may tell a project anything about the secrets store.
    if (file.find('/') != std::string::npos && reachesSecretsStore(file)) {
        if (status) *status = Status::Error(kSecretsRefused, fmt::format("path: \"{}\" leads to the service's secrets store", file));
        return nullptr;
    }
    // The loader's own open blocks on a named pipe or a device for ever: a file named by its
    // path passes the file gate first. A bare name is searched for in the system's folders.
    if (file.find('/') != std::string::npos) {
        const int fd = openRegular(file, O_RDONLY);
        if (fd < 0) {
            if (status) *status = Status::Error(kLibraryLoadError, fmt::format("{}: {}", file, fileErrorText(errno, file)));
            return nullptr;
        }
        ::close(fd);
    }
    dlerror();
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* err = dlerror();
        if (status) {
            *status = Status::Error(kLibraryLoadError, err ? err : fmt::format("{}: cannot be loaded", file));
        }
        return nullptr;
    }
    if (status) *status = Status::Ok();
    return std::unique_ptr<SharedLibrary>(new SharedLibrary(handle, file));
}

std::unique_ptr<SharedLibrary> SharedLibrary::openDll(std::string_view dllName, Registry& reg,
                                                      Status* status) {
    std::string errors;
    for (const auto& file : libraryCandidates(dllName, reg)) {
        Status s;
        if (auto lib = open(file, &s)) {
            if (status) *status = Status::Ok();
            return lib;
        }
        errors += (errors.empty() ? "" : "; ") + s.message();
    }
    if (status) *status = Status::Error(kLibraryLoadError, errors);
    return nullptr;
}

SharedLibrary::~SharedLibrary() { dlclose(handle_); }

void* SharedLibrary::symbol(const char* name) const { return dlsym(handle_, name); }

std::vector<std::string> SharedLibrary::bind(const std::vector<Entry>& entries) const {
    std::vector<std::string> missing;
    for (const auto& e : entries) {
        *e.slot = symbol(e.name);
        if (!*e.slot) missing.emplace_back(e.name);
    }
    return missing;
}

}  // namespace tavrix::platform
