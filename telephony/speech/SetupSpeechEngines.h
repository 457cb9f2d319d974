#pragma once
// The speech engines the library binds for itself at start-up: the recogniser named by the
// option ASRDLL and the text-to-speech engine named by TTSDLL. Entries are bound by name in
// the library's fixed lists; an entry the engine lacks stays empty and a call of it gives the
// missing-entry result instead of jumping nowhere.
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "tavrix_asr_engine.h"
#include "tavrix_tts_engine.h"

namespace tavrix::platform {
class SharedLibrary;
class Registry;
}  // namespace tavrix::platform

namespace zelo32 {

#define ZELO32_ASR_ENTRIES(X)                                                                                       \
    X(asrDbList) X(asrCtxClose) X(asrCtxOpen) X(asrCtxGetInfo) X(asrDbOpen) X(asrDbClose) X(asrRecAcqClose)         \
    X(asrRecAcqGetSignalLevel) X(asrRecAcqOpenEx) X(asrRecAcqWaveBuffer) X(asrRecBreak) X(asrRecClose)              \
    X(asrRecCtxActivateEx) X(asrRecGetActiveWords) X(asrRecGetActiveContexts) X(asrRecGetErrorString)               \
    X(asrRecGetMode) X(asrRecGetParam) X(asrRecGetParamList) X(asrRecGetResult) X(asrRecGetState)                   \
    X(asrRecGetVersion) X(asrRecOpen) X(asrRecOpenEx) X(asrRecSetActiveWords) X(asrRecSetMode) X(asrRecSetParam)    \
    X(asrRecSetParamList) X(asrRecStart) X(asrRecStop) X(asrRecSetProperty) X(asrRecGetProperty)                    \
    X(asrRecRemoveProperty) X(asrRecAutoGain) X(asrRecGainRequest) X(asrRecGainSet) X(asrRecGetEnabledSymbols)      \
    X(asrRecEnableSymbols) X(asrDbGetParamInfo) X(asrRecGetParamInfo) X(asrRecGetModeInfo) X(asrRecGetStateInfo)    \
    X(asrNotifyRelease) X(asrNotifyQuery)

#define ZELO32_TTS_ENTRIES(X)                                                                                       \
    X(TtsAddUsrDictEntry) X(TtsAppendText) X(TtsDeleteUsrDictEntry) X(TtsDisableCtxMode) X(TtsEnableCtxMode)        \
    X(TtsEnableNotify) X(TtsEnableUsrDict) X(TtsGenNextPcmBuf) X(TtsGenPcmBuf) X(TtsGenPcmBufEx) X(TtsGenPcmFile)   \
    X(TtsGenUsrDict) X(TtsGetAppInfo) X(TtsGetChannelStatus) X(TtsGetCtxData) X(TtsGetCtxModeInfo)                  \
    X(TtsGetCtxModeInfoEx) X(TtsGetEngineInfo) X(TtsGetFreq) X(TtsGetIdentity) X(TtsGetLastErrMsg) X(TtsGetMrkMode) \
    X(TtsGetSpeechMode) X(TtsGetUsrDictEntry) X(TtsGetUsrDictInfo) X(TtsGetVoiceInfo) X(TtsInitialize)              \
    X(TtsLoadUsrDict) X(TtsPauseSpeech) X(TtsPauseSpeechEx) X(TtsResumeSpeech) X(TtsResumeSpeechEx)                 \
    X(TtsSaveUsrDict) X(TtsSelectCtxMode) X(TtsSelectCtxModeEx) X(TtsSelectEngine) X(TtsSelectVoice)                \
    X(TtsSetCallback) X(TtsSetCmdSymbol) X(TtsSetFreq) X(TtsSetMrkMode) X(TtsSetSpeechMode) X(TtsSetSpeedUpMode)    \
    X(TtsSetSystemMode) X(TtsSpeakText) X(TtsStopSpeech) X(TtsStopSpeechEx) X(TtsUninitialize)                      \
    X(TtsUnloadAllUsrDict) X(TtsUnloadUsrDict) X(TtsUpdateUsrDictEntry)

#define ZELO32_ENTRY_ENUM(name) name,
enum class AsrEntry { ZELO32_ASR_ENTRIES(ZELO32_ENTRY_ENUM) Count };
enum class TtsEntry { ZELO32_TTS_ENTRIES(ZELO32_ENTRY_ENUM) Count };
#undef ZELO32_ENTRY_ENUM

// Engine code of a recogniser entry the engine lacks (result 65281).
inline constexpr int32_t kAsrEntryMissing = 1;
// Engine code of a text-to-speech entry the engine lacks (result 65024 + 99).
inline constexpr int32_t kTtsEntryMissing = -99;

// One loaded engine: its file, version and bound entries.
template <class Entry>
struct SpeechEngine {
    std::unique_ptr<tavrix::platform::SharedLibrary> library;
    std::string file;
    bool hasVersion = false;
    uint32_t version[4] = {0, 0, 0, 0};
    uint32_t loadError = 0;
    std::array<void*, static_cast<size_t>(Entry::Count)> entries{};

    bool loaded() const { return library != nullptr; }
    void* at(Entry e) const { return entries[static_cast<size_t>(e)]; }
    // Calls entry e as Fn, or gives missing when the engine lacks it.
    template <class Fn, class... Args>
    int32_t call(Entry e, int32_t missing, Args... args) const {
        void* p = at(e);
        return p ? reinterpret_cast<Fn>(p)(args...) : missing;
    }
};

SpeechEngine<AsrEntry>& asrEngine();
SpeechEngine<TtsEntry>& ttsEngine();

// Start-up: loads both engines by their options, traces each and sets the capability bits of
// every controller for the engines that loaded. Shutdown unloads them (slots closed first).
void loadSpeechEngines(tavrix::platform::Registry& reg);
void unloadSpeechEngines();

#define ZELO32_ASR(name, ...) \
    ::zelo32::asrEngine().call<::name##Fn>(::zelo32::AsrEntry::name, ::zelo32::kAsrEntryMissing, __VA_ARGS__)
#define ZELO32_TTS(name, ...) \
    ::zelo32::ttsEngine().call<::name##Fn>(::zelo32::TtsEntry::name, ::zelo32::kTtsEntryMissing, __VA_ARGS__)

}  // namespace zelo32
