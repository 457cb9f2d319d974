// Loading the speech-recognition engine library and binding its entries.
#include "asrapi.h"

#include <memory>
#include <mutex>

namespace tavrix::runtime {

// Defines one global entry for each item of TAVRIX_ASR_ENTRIES, with the item's own spelling as
// its text name.
#define TAVRIX_DEFINE_ASR_ENTRY(name, type) \
    constinit tEngineEntry<type> name{"asrapi", #name, kEntryMissing};
TAVRIX_ASR_ENTRIES(TAVRIX_DEFINE_ASR_ENTRY)
#undef TAVRIX_DEFINE_ASR_ENTRY

namespace {

#define TAVRIX_LIST_ASR_ENTRY(name, type) &name,
tEngineEntryBase* const kEntries[] = {TAVRIX_ASR_ENTRIES(TAVRIX_LIST_ASR_ENTRY)};
#undef TAVRIX_LIST_ASR_ENTRY
constexpr int kEntryCount = static_cast<int>(std::size(kEntries));
// The definitions and this table come from the same list; adding or removing an entry means
// changing this number too.
static_assert(kEntryCount == 23);

std::mutex gMutex;  // load and unload
std::unique_ptr<platform::SharedLibrary> gLibrary;

}  // namespace

// With a library already loaded this returns 0 and ignores DllName; changing libraries needs
// UnloadAsrEngine first. A failed load leaves the entries untouched and can be tried again.
int32_t LoadAsrEngine(const std::string& DllName) {
    std::lock_guard lock(gMutex);
    if (gLibrary) return 0;
    int32_t code = 0;
    gLibrary = LoadEngineLibrary(DllName, kDefaultAsrLibrary, code);
    if (!gLibrary) return code;
    for (tEngineEntryBase* e : kEntries) e->set(gLibrary->symbol(e->name()));
    return 0;
}

void UnloadAsrEngine() {
    std::lock_guard lock(gMutex);
    // No entry may point into a library that is gone.
    for (tEngineEntryBase* e : kEntries) e->set(nullptr);
    gLibrary.reset();
}

bool AsrEngineLoaded() {
    std::lock_guard lock(gMutex);
    return gLibrary != nullptr;
}

int AsrEntryCount() { return kEntryCount; }
// The index is not checked: it must be from 0 to AsrEntryCount() - 1.
tEngineEntryBase& AsrEntryAt(int index) { return *kEntries[index]; }

}  // namespace tavrix::runtime
