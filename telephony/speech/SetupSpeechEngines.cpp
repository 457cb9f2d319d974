// Loading the speech engines at start-up and binding their entries.
#include "speech/SetupSpeechEngines.h"

#include "core/InternalTrace.h"
#include "core/SetupLibrary.h"
#include "tavrix/platform/Registry.h"
#include "tavrix/platform/SharedLibrary.h"
#include "tavrix/platform/Status.h"
#include "zelo32.h"

namespace zelo32 {

namespace {

// Binds two speech engines from their DLLs by entry name and holds one engine object of each kind
// for all callers. The name tables and the header's enums expand from the same macro lists, so
// index i in a table is also the enum value used to look the entry up. Start-up reads each DLL
// name from the shared block, fills the engine object and marks the controllers; shutdown deletes
// both objects.
#define ZELO32_ENTRY_NAME(name) #name,
constexpr const char* kAsrNames[] = {ZELO32_ASR_ENTRIES(ZELO32_ENTRY_NAME)};
constexpr const char* kTtsNames[] = {ZELO32_TTS_ENTRIES(ZELO32_ENTRY_NAME)};
#undef ZELO32_ENTRY_NAME
// Adding or removing an entry in the header's lists means changing these counts too, or the build
// stops here.
static_assert(std::size(kAsrNames) == 44 && std::size(kTtsNames) == 51);

SpeechEngine<AsrEntry>* gAsr = nullptr;
SpeechEngine<TtsEntry>* gTts = nullptr;

// Loads the engine a stored DLL name stands for and binds the names; the capability bit goes
// on every controller when it loaded.
template <class Entry, size_t N>
void load(SpeechEngine<Entry>& e, const std::string& dllName, const char* const (&names)[N], const char* title,
          uint32_t capability, tavrix::platform::Registry& reg, int versionEntry) {
    tavrix::platform::Status status;
    e.file = dllName;
    e.library = tavrix::platform::SharedLibrary::openDll(dllName, reg, &status);
    // The early return leaves the entries null and the capability bits unset, so later calls give
    // the missing-entry code.
    if (!e.library) {
        e.loadError = static_cast<uint32_t>(status.code());
        tracef(0, 2, "INT-> %s not found(%s): 0x%x", title, dllName, e.loadError);
        return;
    }
    for (size_t i = 0; i < N; ++i) e.entries[i] = e.library->symbol(names[i]);
    int32_t v[4] = {0, 0, 0, 0};
    // Without a version entry, or with a non-zero result from it, the engine still counts as
    // loaded; only hasVersion stays false.
    if (void* p = e.entries[static_cast<size_t>(versionEntry)]) {
        using VersionFn = int32_t (*)(int32_t, int32_t*);
        e.hasVersion = reinterpret_cast<VersionFn>(p)(0, v) == 0;
    }
    for (int i = 0; i < 4; ++i) e.version[i] = static_cast<uint32_t>(v[i]);
    if (e.hasVersion) tracef(0, 2, "INT-> %s loaded(%s): %d.%d.%d.%d", title, dllName, v[0], v[1], v[2], v[3]);
    else tracef(0, 2, "INT-> %s loaded(%s)", title, dllName);
    SharedBlock& b = lib().block();
    // Controllers are numbered from 1, and the stored count is capped so the loop stays within the
    // controller table.
    const uint32_t count = std::min<uint32_t>(b.u32(blk::ControllerCount), blk::MaxControllers);
    for (uint32_t c = 1; c <= count; ++c) {
        const size_t at = SharedBlock::controllerOffset(c) + blk::CtrlCapabilities;
        // The bit is OR-ed in, so the second engine loaded keeps the first one's bit.
        b.setU32(at, b.u32(at) | capability);
    }
}

template <class Entry>
void unload(SpeechEngine<Entry>*& e) {
    delete e;
    e = nullptr;
}

}  // namespace

SpeechEngine<AsrEntry>& asrEngine() {
    // Created on first use, so a call before loading or after unloading meets an empty engine
    // instead of a null pointer.
    if (!gAsr) gAsr = new SpeechEngine<AsrEntry>();
    return *gAsr;
}
SpeechEngine<TtsEntry>& ttsEngine() {
    if (!gTts) gTts = new SpeechEngine<TtsEntry>();
    return *gTts;
}

void loadSpeechEngines(tavrix::platform::Registry& reg) {
    SharedBlock& b = lib().block();
    // The two loads are independent: a missing recogniser does not keep text to speech from
    // loading.
    load(asrEngine(), b.text(blk::ASRDLL, blk::EngineNameSize), kAsrNames, "Automatic Speech Recognition",
         ZELO32_CAP_ASR, reg, static_cast<int>(AsrEntry::asrRecGetVersion));
    load(ttsEngine(), b.text(blk::TTSDLL, blk::EngineNameSize), kTtsNames, "Text to Speech", ZELO32_CAP_TTS, reg,
         static_cast<int>(TtsEntry::TtsGetIdentity));
}

void unloadSpeechEngines() {
    unload(gAsr);
    unload(gTts);
}

}  // namespace zelo32
