// Loading the text-to-speech engine library and building its engine, voice and mode tables.
#include "tts.h"

#include <algorithm>
#include <memory>
#include <string_view>

#include "tavrix/platform/Debug.h"
#include "tavrix/platform/Record.h"

namespace tavrix::runtime {

// Its missing result is -1, not kEntryMissing, because LoadTtsEngine takes only -1 as a failure: a
// library without this entry then fails the load instead of passing as initialised.
constinit tEngineEntry<TtsInitializeFn> TtsInitialize{"tts", "TtsInitialize", -1};
constinit tEngineEntry<TtsUninitializeFn> TtsUninitialize{"tts", "TtsUninitialize",
                                                          kEntryMissing};
constinit tEngineEntry<TtsSelectEngineFn> TtsSelectEngine{"tts", "TtsSelectEngine",
                                                          kEntryMissing};
constinit tEngineEntry<TtsGetVoiceInfoFn> TtsGetVoiceInfo{"tts", "TtsGetVoiceInfo",
                                                          kEntryMissing};
constinit tEngineEntry<TtsGetCtxModeInfoExFn> TtsGetCtxModeInfoEx{"tts", "TtsGetCtxModeInfoEx",
                                                                  kEntryMissing};

int32_t TtsHandle = 0;
int32_t TtsLastError = 0;
std::array<uint8_t, kTtsEngineListSize> TtsEngineList{};
std::array<std::array<std::string, kTtsMaxVoices>, kTtsMaxEngines> TtsVoiceNames;
std::array<std::array<int32_t, kTtsMaxVoices>, kTtsMaxEngines> TtsVoiceIds{};
std::array<std::array<std::string, kTtsMaxModes>, kTtsMaxEngines> TtsModeNames;
std::array<std::array<int32_t, kTtsMaxModes>, kTtsMaxEngines> TtsModeIds{};

namespace {

tEngineEntryBase* const kTtsEntries[] = {&TtsInitialize, &TtsUninitialize, &TtsSelectEngine,
                                         &TtsGetVoiceInfo, &TtsGetCtxModeInfoEx};

std::unique_ptr<platform::SharedLibrary> gTtsLibrary;

// Where the entries of a voice or mode record lie.
struct ListLayout {
    // countAt and firstAt count from the start of the record, nameAt from the start of an entry.
    // An entry begins with its four-byte id.
    const char* record;
    size_t size;
    size_t countAt;
    size_t firstAt;
    size_t entrySize;
    size_t nameAt;
    size_t nameLength;
    size_t max;  // entries the record and the table hold
};
// The count lies at 80, the first entry at 92 and the second at 92 + 96 = 188; the first name
// fills bytes 136 to 175.
constexpr ListLayout kEngineLayout{"engine list", kTtsEngineListSize, 80, 92, 96, 44, 40,
                                   kTtsMaxEngines};
constexpr ListLayout kVoiceLayout{"voice information", kTtsVoiceInfoSize, 40, 44, 72, 12, 40,
                                  kTtsMaxVoices};
constexpr ListLayout kModeLayout{"context mode information", kTtsModeInfoSize, 40, 44, 160, 20,
                                 20, kTtsMaxModes};

std::string_view Bytes(const uint8_t* data, size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// A name that fills its whole field has no zero byte and is kept at full length.
std::string NulPadded(std::string bytes) {
    const size_t end = bytes.find('\0');
    if (end != std::string::npos) bytes.resize(end);
    return bytes;
}

// The entries of a record; a count above what the record holds is cut to it (negative: none).
std::vector<tTtsEngine> ReadList(const uint8_t* data, const ListLayout& l) {
    auto r = platform::RecordReader::exact(Bytes(data, l.size), l.size, l.record);
    r.skip(l.countAt, "header");
    const int32_t count = r.i32("count");
    // The 4 is the count just read. For the engine list this skips 92 - 80 - 4 = 8 bytes, for
    // voices and modes none.
    r.skip(l.firstAt - l.countAt - 4, "reserved");
    // Clamped while still signed: a negative count turned into size_t would become huge.
    const size_t n = static_cast<size_t>(std::clamp<int32_t>(count, 0, static_cast<int32_t>(l.max)));
    if (static_cast<size_t>(std::max(count, 0)) > l.max)
        platform::debugf("tts: {} holds {} entries, {} kept", l.record, count, l.max);
    std::vector<tTtsEngine> out;
    for (size_t i = 0; i < n && r.ok(); ++i) {
        tTtsEngine e;
        e.Id = r.i32("id");
        r.skip(l.nameAt - 4, "entry");
        e.Name = NulPadded(r.bytes(l.nameLength, "name"));
        // Brings the reader to the next entry's id. For an engine, 4 + 40 + 40 + 12 adds up to the
        // entry size of 96.
        r.skip(l.entrySize - l.nameAt - l.nameLength, "entry");
        out.push_back(std::move(e));
    }
    if (!r.ok()) platform::debugf("tts: {}", r.status().message());
    return out;
}

// Slots past the end of the list keep what they held, so the tables must be cleared before a new
// engine's rows are filled.
template <size_t N>
void FillRow(const std::vector<tTtsEngine>& list, std::array<std::string, N>& names,
             std::array<int32_t, N>& ids) {
    for (size_t v = 0; v < list.size() && v < N; ++v) {
        names[v] = list[v].Name;
        ids[v] = list[v].Id;
    }
}

void ClearTables() {
    for (auto& row : TtsVoiceNames) row.fill({});
    for (auto& row : TtsVoiceIds) row.fill(0);
    for (auto& row : TtsModeNames) row.fill({});
    for (auto& row : TtsModeIds) row.fill(0);
}

// Fills row engine - 1 of the tables; the first failing engine call's result, else 0.
int32_t EnumerateEngine(int32_t engine) {
    const size_t row = static_cast<size_t>(engine - 1);
    // The selection must come first: TtsGetVoiceInfo takes no engine number, so it depends on the
    // engine selected on the handle.
    int32_t result = TtsSelectEngine(TtsHandle, engine, 0);
    if (result != 0) return result;
    std::array<uint8_t, kTtsVoiceInfoSize> voices{};
    result = TtsGetVoiceInfo(TtsHandle, voices.data());
    if (result != 0) return result;
    FillRow(ReadList(voices.data(), kVoiceLayout), TtsVoiceNames[row], TtsVoiceIds[row]);
    std::array<uint8_t, kTtsModeInfoSize> modes{};
    result = TtsGetCtxModeInfoEx(TtsHandle, engine, modes.data());
    // The voices already stored in the row stay when the modes cannot be read.
    if (result != 0) return result;
    FillRow(ReadList(modes.data(), kModeLayout), TtsModeNames[row], TtsModeIds[row]);
    return 0;
}

void Unload() {
    if (!gTtsLibrary) return;
    // Called through its entry, so this must happen before the entries are emptied, and while the
    // library is still loaded.
    if (TtsHandle != 0) TtsUninitialize(TtsHandle);
    // No entry may point into a library that is gone.
    for (tEngineEntryBase* e : kTtsEntries) e->set(nullptr);
    gTtsLibrary.reset();
}

}  // namespace

// Returns the loader's code when no library loads and -1 when the engine does not initialise.
// Otherwise it returns 0, even if some engine could not be listed; TtsLastError then holds that
// engine's result.
int32_t LoadTtsEngine(const std::string& DllName) {
    // A second load replaces the first engine instead of leaking it.
    Unload();
    int32_t code = 0;
    gTtsLibrary = LoadEngineLibrary(DllName, kDefaultTtsLibrary, code);
    if (!gTtsLibrary) return code;
    for (tEngineEntryBase* e : kTtsEntries) e->set(gTtsLibrary->symbol(e->name()));

    // Zeroed so that no engines of an earlier load remain in the record if the new engine fills
    // only part of it.
    TtsEngineList.fill(0);
    if (TtsInitialize(&TtsHandle, 0, TtsEngineList.data()) == -1) {
        // The library stays loaded after this failure; with the handle at 0 the next Unload frees
        // it without calling TtsUninitialize.
        TtsHandle = 0;
        return -1;
    }
    ClearTables();
    // ReadList cuts the list to kTtsMaxEngines, which keeps every row used below inside the
    // tables.
    const auto engines = TtsEngines();
    // Engines are addressed by their place in the list, not by the Id read from it: the third one
    // is engine 3 and fills row 2.
    for (int32_t e = 1; e <= static_cast<int32_t>(engines.size()); ++e) {
        const int32_t result = EnumerateEngine(e);
        if (result != 0) {
            TtsLastError = result;
            // The first failure ends the listing, so the rows of the engines after it stay empty.
            break;
        }
    }
    return 0;
}

void UnloadTtsEngine() { Unload(); }

// Decoded anew from TtsEngineList at each call, so the result is the caller's own copy and follows
// the latest load.
std::vector<tTtsEngine> TtsEngines() { return ReadList(TtsEngineList.data(), kEngineLayout); }

std::vector<tTtsEngine> TtsVoices(const std::array<uint8_t, kTtsVoiceInfoSize>& voiceInfo) {
    return ReadList(voiceInfo.data(), kVoiceLayout);
}

std::vector<tTtsEngine> TtsModes(const std::array<uint8_t, kTtsModeInfoSize>& modeInfo) {
    return ReadList(modeInfo.data(), kModeLayout);
}

}  // namespace tavrix::runtime
