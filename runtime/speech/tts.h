#pragma once
// Binding of the text-to-speech engine library (what "RSMGR10.DLL"/"TTSMGR60.DLL" stand for:
// by default libtavrix-tts.so) and the tables of its engines, voices and modes.
//
// LoadTtsEngine loads the engine, initialises it (TtsHandle, TtsEngineList) and enumerates the
// voices and context modes of every engine into the name and id tables; UnloadTtsEngine
// uninitialises and frees it but keeps TtsHandle and the tables (a non-zero TtsHandle later
// says that an engine was there at start).
//
// Engine contract (records as below, little-endian, names NUL-padded):
//   TtsInitialize(&handle, 0, engine list)   -1 = failure
//   TtsSelectEngine(handle, engine 1.., 0)   0 = success
//   TtsGetVoiceInfo(handle, voice record)    0 = success; the selected engine's voices
//   TtsGetCtxModeInfoEx(handle, engine, mode record)   0 = success
//   TtsUninitialize(handle)                  result ignored
//
// Threads: load, enumeration and unload run on one thread before the tables are read; the
// tables are not written afterwards.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "speechEntry.h"

namespace tavrix::runtime {

// Engine list: count (32-bit) at 80, from 92 entries of 96 bytes: id at 0, name[40] at 44.
inline constexpr size_t kTtsEngineListSize = 2492;
inline constexpr size_t kTtsMaxEngines = 25;
// Voice record: count at 40, from 44 entries of 72 bytes: id at 0, name[40] at 12.
inline constexpr size_t kTtsVoiceInfoSize = 1484;
inline constexpr size_t kTtsMaxVoices = 20;
// Context mode record: count at 40, from 44 entries of 160 bytes: id at 0, name[20] at 20.
inline constexpr size_t kTtsModeInfoSize = 5164;
inline constexpr size_t kTtsMaxModes = 32;

using TtsInitializeFn = int32_t (*)(int32_t* handle, int32_t reserved, uint8_t* engineList);
using TtsUninitializeFn = int32_t (*)(int32_t handle);
using TtsSelectEngineFn = int32_t (*)(int32_t handle, int32_t engine, int32_t reserved);
using TtsGetVoiceInfoFn = int32_t (*)(int32_t handle, uint8_t* voiceInfo);
using TtsGetCtxModeInfoExFn = int32_t (*)(int32_t handle, int32_t engine, uint8_t* modeInfo);

extern tEngineEntry<TtsInitializeFn> TtsInitialize;  // -1 while not bound
extern tEngineEntry<TtsUninitializeFn> TtsUninitialize;
extern tEngineEntry<TtsSelectEngineFn> TtsSelectEngine;
extern tEngineEntry<TtsGetVoiceInfoFn> TtsGetVoiceInfo;
extern tEngineEntry<TtsGetCtxModeInfoExFn> TtsGetCtxModeInfoEx;

extern int32_t TtsHandle;     // 0 = not initialised
extern int32_t TtsLastError;  // the last non-zero result of an enumeration
extern std::array<uint8_t, kTtsEngineListSize> TtsEngineList;
// Row = engine number - 1.
extern std::array<std::array<std::string, kTtsMaxVoices>, kTtsMaxEngines> TtsVoiceNames;
extern std::array<std::array<int32_t, kTtsMaxVoices>, kTtsMaxEngines> TtsVoiceIds;
extern std::array<std::array<std::string, kTtsMaxModes>, kTtsMaxEngines> TtsModeNames;
extern std::array<std::array<int32_t, kTtsMaxModes>, kTtsMaxEngines> TtsModeIds;

inline constexpr const char* kDefaultTtsLibrary = "RSMGR10.DLL";

// 0 on success (also when the enumeration stopped early, see TtsLastError); -1 when
// TtsInitialize fails (TtsHandle 0); else the code of loading DllName (126).
int32_t LoadTtsEngine(const std::string& DllName);
void UnloadTtsEngine();

// The engines of TtsEngineList (at most 25).
struct tTtsEngine {
    int32_t Id = 0;
    std::string Name;
};
std::vector<tTtsEngine> TtsEngines();
// The entries of a record TtsGetVoiceInfo or TtsGetCtxModeInfoEx filled.
std::vector<tTtsEngine> TtsVoices(const std::array<uint8_t, kTtsVoiceInfoSize>& voiceInfo);
std::vector<tTtsEngine> TtsModes(const std::array<uint8_t, kTtsModeInfoSize>& modeInfo);

}  // namespace tavrix::runtime
