#pragma once
// What the scripted speech engines of the library tests record and are told.
#include <atomic>
#include <cstddef>
#include <cstdint>

struct FakeSpeechScript {
    // recogniser
    int32_t dbResult = 300;
    char failContext[64] = {};  // asrCtxOpen of this name fails with 5
    int dbOpens = 0, contextOpens = 0, recOpens = 0, starts = 0, breaks = 0, releases = 0;
    int32_t lastMode = -1, lastParam = -1, activeContext = 0, state = 0;
    uint16_t formatTag = 0;
    char lastUser[128] = {};
    char lastWords[256] = {};
    uint8_t audio[65536] = {};
    std::atomic<size_t> audioBytes{0};  // the receive thread feeds, the test reads
    // text to speech
    int ttsInits = 0, dictLoads = 0, texts = 0, stops = 0;
    int32_t enabledDict = 0;
    // A text beginning "hold" keeps the call for its first block until fake_tts_release().
    std::atomic<int> held{0};
};

using FakeSpeechScriptFn = FakeSpeechScript* (*)();
using FakeAsrSayFn = void (*)(const char* word, uint16_t score);
using FakeTtsReleaseFn = void (*)();
