// A text-to-speech engine stand-in: the five entries the runtime binds, writing its records
// byte by byte at their offsets. FAKE_TTS_LACKING_INIT leaves out TtsInitialize.
#include <algorithm>
#include <cstring>
#include <string>

#include "fake_speech.h"

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Tests set the answers here through fake_tts_script, and the entries write back what they were
// called with.
FakeTtsScript gScript;
// The engine whose voices and modes are described next. It is a global because the id callbacks
// are plain function pointers, and a lambda that captures does not convert to one.
int32_t gSelected = 0;

void Put32(uint8_t* at, int32_t v) {
    // Writes the lowest byte first, whatever the alignment of the address: 1001 becomes E9 03 00
    // 00. The cast to unsigned makes the shift well defined for negative values.
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}

// The name NUL-padded to the field; a longer name fills the field without a NUL.
void PutName(uint8_t* at, size_t width, const std::string& name) {
    std::memset(at, 0, width);
    std::memcpy(at, name.data(), std::min(width, name.size()));
}

// The prefix must not be longer than the width, or the unsigned subtraction wraps around.
// "Engine1-" has 8 characters and gets 32 of the fill.
std::string Long(const std::string& prefix, char fill, size_t width) {
    return prefix + std::string(width - prefix.size(), fill);
}

// count at countAt, min(count, max) entries from firstAt: id at 0, name at nameAt.
template <class Name>
void FillRecord(uint8_t* record, size_t size, size_t countAt, size_t firstAt, size_t entrySize,
                size_t nameAt, size_t nameWidth, int32_t count, int32_t max, Name name,
                int32_t (*id)(int32_t)) {
    std::memset(record, 'Z', size);
    // The count goes in as scripted, even above max, so a record can claim 30 entries while 25 are
    // written.
    Put32(record + countAt, count);
    for (int32_t i = 0; i < std::min(count, max); ++i) {
        uint8_t* entry = record + firstAt + static_cast<size_t>(i) * entrySize;
        Put32(entry, id(i));
        PutName(entry + nameAt, nameWidth, name(i));
    }
}

// Counts the mismatch as well as reporting it; the callers then answer 9 before touching their
// records.
bool WrongHandle(int32_t handle) {
    if (handle == gScript.handle) return false;
    ++gScript.wrongHandles;
    return true;
}

}  // namespace

FAKE_EXPORT FakeTtsScript* fake_tts_script() { return &gScript; }

#ifndef FAKE_TTS_LACKING_INIT
FAKE_EXPORT int32_t TtsInitialize(int32_t* handle, int32_t, uint8_t* list) {
    *handle = gScript.handle;  // also on failure: the caller must not keep it
    if (gScript.initResult != 0) return gScript.initResult;
    // 92 + 25 * 96 is 2492, so the last entry ends exactly with the record. Engine 1 lies at 92
    // with its name at 136, engine 2 at 188.
    FillRecord(list, 2492, 80, 92, 96, 44, 40, gScript.engineCount, 25,
               [](int32_t i) {
                   return i == 0 && gScript.longNames ? Long("Engine1-", 'x', 40)
                                                      : "Engine" + std::to_string(i + 1);
               },
               [](int32_t i) { return 1000 + i + 1; });
    return 0;
}
#endif

FAKE_EXPORT int32_t TtsSelectEngine(int32_t handle, int32_t engine, int32_t reserved) {
    if (WrongHandle(handle)) return 9;
    ++gScript.selects;
    gScript.lastEngine = engine;
    gScript.lastReserved = reserved;
    // A scripted failure leaves the former selection in place although lastEngine shows the
    // attempt. Engines count from 1, so the default 0 fails none of them.
    if (engine == gScript.selectFailAt) return gScript.selectFailCode;
    gSelected = engine;
    return 0;
}

FAKE_EXPORT int32_t TtsGetVoiceInfo(int32_t handle, uint8_t* record) {
    if (WrongHandle(handle)) return 9;
    ++gScript.voiceInfos;
    if (gScript.voiceFailCode != 0) return gScript.voiceFailCode;
    // 44 + 20 * 72 fills the 1484 bytes. Voice 1 of engine 2 gets id 201 and the name E2Voice1.
    FillRecord(record, 1484, 40, 44, 72, 12, 40, gScript.voiceCount, 20,
               [](int32_t v) {
                   const std::string e = std::to_string(gSelected);
                   return v == 0 && gScript.longNames ? Long("E" + e + "V-", 'v', 40)
                                                      : "E" + e + "Voice" + std::to_string(v);
               },
               [](int32_t v) { return 100 * gSelected + v; });
    return 0;
}

FAKE_EXPORT int32_t TtsGetCtxModeInfoEx(int32_t handle, int32_t engine, uint8_t* record) {
    if (WrongHandle(handle)) return 9;
    ++gScript.modeInfos;
    gScript.lastModeEngine = engine;
    // The callbacks below read the selection, so it has to be set first; later voice queries then
    // describe this engine too.
    gSelected = engine;
    // 44 + 32 * 160 is 5164. Mode 1 of engine 2 gets id 2001.
    FillRecord(record, 5164, 40, 44, 160, 20, 20, gScript.modeCount, 32,
               [](int32_t v) {
                   const std::string e = std::to_string(gSelected);
                   return v == 0 && gScript.longNames ? Long("E" + e + "M-", 'm', 20)
                                                      : "E" + e + "Mode" + std::to_string(v);
               },
               [](int32_t v) { return 1000 * gSelected + v; });
    return 0;
}

// Takes any handle without counting a wrong one; the test compares the recorded value itself.
FAKE_EXPORT int32_t TtsUninitialize(int32_t handle) {
    ++gScript.uninitializes;
    gScript.uninitializedHandle = handle;
    return 0;
}
