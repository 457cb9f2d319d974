// Loading libzelo32.so, binding its entries and listing the controllers.
#include <cstdlib>
#include <memory>

#include <fmt/format.h>

#include "RunningLog.h"
#include "oisdn32.h"
#include "tavrix/platform/Debug.h"
#include "tavrix/platform/Registry.h"
#include "tavrix/platform/SharedLibrary.h"
#include "txRecDef.h"

namespace tavrix::runtime {

// Turns the entry list into one global object per entry, each carrying its own name as the text
// for the symbol lookup. constinit has them initialised at compile time, so they are usable before
// any dynamic initialisation runs.
#define TAVRIX_DEFINE_ZELO32_ENTRY(name, type) constinit Zelo32Entry<type> name{#name};
TAVRIX_ZELO32_ENTRIES(TAVRIX_DEFINE_ZELO32_ENTRY)
#undef TAVRIX_DEFINE_ZELO32_ENTRY

uint32_t Zelo32MsgId = 0;
tObjList<tControllerInfo> ControllerList;
int32_t ControllerCount = 0;
int32_t TotalBChannels = 0;
bool TelephonyReady = false;

namespace {

#define TAVRIX_LIST_ZELO32_ENTRY(name, type) &name,
// Built from the same list as the objects, so both have the same order. BindTelephonyLibrary
// counts on the first two being ZELO32_GETCAPS and ZELO32_GETVERSION.
Zelo32EntryBase* const kEntries[] = {TAVRIX_ZELO32_ENTRIES(TAVRIX_LIST_ZELO32_ENTRY)};
#undef TAVRIX_LIST_ZELO32_ENTRY
constexpr int kEntryCount = static_cast<int>(std::size(kEntries));
// Adding or removing an entry stops the build until this count is changed too.
static_assert(kEntryCount == 95);

std::unique_ptr<platform::SharedLibrary> gLibrary;

void ClearEntries() {
    for (Zelo32EntryBase* e : kEntries) e->set(nullptr);
}

// Needs a loaded gLibrary; the pointer is not checked here.
void BindEntry(Zelo32EntryBase& entry) { entry.set(gLibrary->symbol(entry.name())); }

// A line that lets a crash address be matched to where the library was loaded.
void LogEntryAddress(const Zelo32EntryBase& entry) {
    const std::tm now = platform::Clock::real().localNow();
    AppendLogLine(CrashAddressLogFile(),
                  fmt::format("{} {}=0x{:04X}", FormatDateTime("yy-mm-dd hh:nn:ss", now),
                              entry.name(), reinterpret_cast<uintptr_t>(entry.address())));
}

bool LoadLibrary() {
    RunningLog("vor zelo32 loadlibrary");
    platform::Status status;
    gLibrary = platform::SharedLibrary::openDll("zelo32.dll", platform::Registry::instance(),
                                                &status);
    RunningLog("done");
    if (!gLibrary) RunningLog(status.message());
    return gLibrary != nullptr;
}

// Result ends as the code of the last controller asked. If the last of three does not answer,
// BindTelephonyLibrary returns that code although Status is 0 and two controllers are listed.
void ListControllers(int32_t count, int32_t& result) {
    for (int32_t i = 1; i <= count; ++i) {
        int32_t n = 0, channels = 0;
        uint32_t caps = 0;
        result = ZELO32_GETCAPS(i, &n, &channels, &caps);
        if (result != 0) continue;  // a controller that does not answer is left out
        auto info = std::make_unique<tControllerInfo>();
        info->BChannels = channels;
        info->Functions = static_cast<int32_t>(caps);
        info->Used = false;
        // The number follows the list and not i: when controller 1 is left out, controller 2 gets
        // number 1.
        info->Number = ControllerList.Count() + 1;
        TotalBChannels += channels;
        ControllerList.Add(std::move(info));
    }
}

}  // namespace

void Zelo32EntryBase::set(void* address) {
    address_.store(address, std::memory_order_release);
    // A newly set entry may report once more that it is not bound.
    logged_.store(false, std::memory_order_relaxed);
}

int32_t Zelo32EntryBase::NotBound() const {
    platform::debugf("oisdn32: entry {} is not bound: 0x{:02x}", name_, ZELO32_ERR_CAPABILITY);
    // exchange returns the old value, so of several threads calling at once just one writes the
    // running log line.
    if (!logged_.exchange(true, std::memory_order_relaxed))
        RunningLog(fmt::format("zelo32: entry {} not bound", name_));
    return ZELO32_ERR_CAPABILITY;
}

int Zelo32EntryCount() { return kEntryCount; }
Zelo32EntryBase& Zelo32EntryAt(int index) { return *kEntries[index]; }

int32_t BindTelephonyLibrary(const std::string& TraceFile, int32_t TraceMask, int32_t& Status) {
    TelephonyReady = false;
    ControllerList.FreeAll();
    ControllerCount = 0;
    Zelo32MsgId = RegisteredMessageId("ZELO32MSG");
    // Entries of an earlier binding must not outlive the library they point into.
    ClearEntries();
    const bool loaded = LoadLibrary();
    TotalBChannels = 0;
    if (!loaded) {
        Status = 1;
        return platform::kLibraryLoadError;
    }
    BindEntry(ZELO32_GETCAPS);
    LogEntryAddress(ZELO32_GETCAPS);
    BindEntry(ZELO32_GETVERSION);
    LogEntryAddress(ZELO32_GETVERSION);
    // Starts at 2 because the first two entries were bound and logged above.
    for (int i = 2; i < kEntryCount; ++i) BindEntry(*kEntries[i]);

    if (!TraceFile.empty())
        ZELO32_TRACE(0, static_cast<uint32_t>(TraceMask), TraceFile.c_str());

    int32_t count = 0, a = 0;
    uint32_t b = 0;
    // Controller 0 asks for the number of controllers. If this fails, the library stays loaded and
    // its entries bound, with TelephonyReady false, until UnbindTelephonyLibrary or the next
    // binding.
    int32_t result = ZELO32_GETCAPS(0, &count, &a, &b);
    if (result != 0) {
        Status = 2;
        return result;
    }
    Status = 0;
    TelephonyReady = true;
    ListControllers(count, result);
    ControllerCount = ControllerList.Count();
    return result;
}

void UnbindTelephonyLibrary() {
    ControllerList.FreeAll();
    ControllerCount = 0;
    TotalBChannels = 0;
    TelephonyReady = false;
    // The entries are emptied before the library is released, so none is left pointing into
    // unloaded code.
    ClearEntries();
    gLibrary.reset();
}

}  // namespace tavrix::runtime
