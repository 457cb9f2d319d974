// Loading the speech-recognition engine library and binding its entries.
#include "asrapi.h"

#include <memory>
#include <mutex>

namespace tavrix::runtime {

// constinit sets the entries up before any code runs, so a call made during start-up already
// returns kEntryMissing.
#define TAVRIX_DEFINE_ASR_ENTRY(name, type) \
    constinit tEngineEntry<type> name{"asrapi", #name, kEntryMissing};
TAVRIX_ASR_ENTRIES(TAVRIX_DEFINE_ASR_ENTRY)
#undef TAVRIX_DEFINE_ASR_ENTRY

namespace {

#define TAVRIX_LIST_ASR_ENTRY(name, type) &name,
// Built from the same list as the definitions, so an entry added there is also bound and unbound.
tEngineEntryBase* const kAsrEntries[] = {TAVRIX_ASR_ENTRIES(TAVRIX_LIST_ASR_ENTRY)};
#undef TAVRIX_LIST_ASR_ENTRY
constexpr int kAsrEntryCount = static_cast<int>(std::size(kAsrEntries));
static_assert(kAsrEntryCount == 23);

std::mutex gMutex;  // load and unload
std::unique_ptr<platform::SharedLibrary> gAsrLibrary;

}  // namespace

int32_t LoadAsrEngine(const std::string& DllName) {
    std::lock_guard lock(gMutex);
    if (gAsrLibrary) return 0;
    int32_t code = 0;
    gAsrLibrary = LoadEngineLibrary(DllName, kDefaultAsrLibrary, code);
    if (!gAsrLibrary) return code;
    // An entry the library lacks does not fail the load; it shows only when that entry is called.
    for (tEngineEntryBase* e : kAsrEntries) e->set(gAsrLibrary->symbol(e->name()));
    return 0;
}

void UnloadAsrEngine() {
    std::lock_guard lock(gMutex);
    // No entry may point into a library that is gone.
    for (tEngineEntryBase* e : kAsrEntries) e->set(nullptr);
    gAsrLibrary.reset();
}

bool AsrEngineLoaded() {
    std::lock_guard lock(gMutex);
    return gAsrLibrary != nullptr;
}

int AsrEntryCount() { return kAsrEntryCount; }
// index must lie in 0..AsrEntryCount() - 1; it is not checked.
tEngineEntryBase& AsrEntryAt(int index) { return *kAsrEntries[index]; }

}  // namespace tavrix::runtime
