#pragma once
// Run-time loading of shared libraries (what LoadLibrary/GetProcAddress were), and the names
// stored Windows DLL names stand for.
//
// A stored "X.DLL" name is looked up (ignoring case, directory part ignored) in the machine
// store's table, key "Software\Morvane\Tavrix\Libraries", value name = the DLL name, SZ data =
// the shared library to load. Without an entry the built-in defaults apply:
//   zelo32.dll -> libzelo32.so; TTSMGR60.DLL, RSMGR10.DLL -> libtavrix-tts.so;
//   ASR32313.DLL -> libtavrix-asr.so; n4h2.dll -> libtavrix-bus.so;
// any other name is tried as given, then as lib<name>.so (<name> without ".dll"), then, when
// different, as lib<lower-case name>.so.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tavrix/platform/Status.h"

namespace tavrix::platform {

class Registry;

// The error code of a library that cannot be loaded (Windows' ERROR_MOD_NOT_FOUND).
constexpr int kLibraryLoadError = 126;

class SharedLibrary {
public:
    // dlopen with RTLD_NOW | RTLD_LOCAL; a file named by a path must pass the file gate first
    // (a regular file, opened without waiting). Failure: nullptr and *status = code 126 with
    // the gate's or the dlerror() text.
    static std::unique_ptr<SharedLibrary> open(const std::string& file, Status* status = nullptr);
    // Opens what a stored DLL name stands for (candidates above, first that loads). On failure
    // the status names every file tried with its dlerror() text.
    static std::unique_ptr<SharedLibrary> openDll(std::string_view dllName, Registry& reg,
                                                  Status* status = nullptr);
    ~SharedLibrary();
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    const std::string& file() const { return file_; }
    void* symbol(const char* name) const;  // nullptr when missing

    template <class F>
    F function(const char* name) const {
        return reinterpret_cast<F>(symbol(name));
    }

    // One entry to bind: its name and where its address goes (nullptr when missing).
    struct Entry {
        const char* name;
        void** slot;
    };
    // Binds every entry; returns the names that are missing (empty = all found).
    std::vector<std::string> bind(const std::vector<Entry>& entries) const;

private:
    SharedLibrary(void* handle, std::string file) : handle_(handle), file_(std::move(file)) {}
    void* handle_;
    std::string file_;
};

// Where the libraries the service ships are looked for, existing folders only: the folder of the
// loaded libzelo32.so, the program's ../lib (and ../<install libdir>), the install library folder,
// the build's library folder.
std::vector<std::string> shippedLibraryFolders();

// The files a stored DLL name stands for, in the order they are tried.
std::vector<std::string> libraryCandidates(std::string_view dllName, Registry& reg);

}  // namespace tavrix::platform
