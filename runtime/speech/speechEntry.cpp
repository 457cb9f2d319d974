// Shared pieces of the speech engine bindings: the unbound-entry result and library loading.
#include "speechEntry.h"

#include <fmt/format.h>

#include "RunningLog.h"
#include "tavrix/platform/Debug.h"
#include "tavrix/platform/Registry.h"

namespace tavrix::runtime {

void tEngineEntryBase::set(void* address) {
    // The release pairs with the acquire in address(): a thread that sees the pointer also sees
    // the loading done before it.
    address_.store(address, std::memory_order_release);
    // Rearms the running-log message, so an entry still missing after the next load is named
    // again.
    logged_.store(false, std::memory_order_relaxed);
}

int32_t tEngineEntryBase::NotBound() const {
    platform::debugf("{}: entry {} is not bound: {}", unit_, name_, missing_);
    // exchange returns the old value, so of several threads calling at once just one writes the
    // line.
    if (!logged_.exchange(true, std::memory_order_relaxed))
        RunningLog(fmt::format("{}: entry {} not bound", unit_, name_));
    return missing_;
}

namespace {

std::unique_ptr<platform::SharedLibrary> TryLoad(const std::string& name, int32_t& code) {
    platform::Status status;
    std::unique_ptr<platform::SharedLibrary> lib;
    if (name.empty())
        status = platform::Status::Error(platform::kLibraryLoadError, "no engine library named");
    else
        lib = platform::SharedLibrary::openDll(name, platform::Registry::instance(), &status);
    if (!lib) {
        // code is written on failure only; callers start it at 0.
        code = status.code();
        RunningLog(name.empty() ? status.message() : fmt::format("{}: {}", name, status.message()));
    }
    return lib;
}

}  // namespace

std::unique_ptr<platform::SharedLibrary> LoadEngineLibrary(const std::string& DllName,
                                                           const char* Fallback, int32_t& Code) {
    Code = 0;
    int32_t first = 0;
    if (auto lib = TryLoad(DllName, first)) return lib;
    // The fallback's own error is dropped, so the caller gets the code for the library it named.
    int32_t ignored = 0;
    auto lib = TryLoad(Fallback, ignored);
    if (!lib) Code = first;
    return lib;
}

}  // namespace tavrix::runtime
