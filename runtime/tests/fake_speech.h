#pragma once
// Control blocks of the speech engine stand-ins the tests build (fake_asr.cpp, fake_tts.cpp).
// A test opens the same file with dlopen and scripts the engine through these.
#include <cstdint>

// Speech recognition: asrDbOpen answers 200 + kFakeAsrId of the build; the other entries
// count their calls.
struct FakeAsrState {
    int32_t id = 0;
    int32_t calls = 0;
    char lastDatabase[64] = {};
};

// Text to speech. Engine e (1-based) has id 1000 + e and the name "Engine<e>"; its voice v
// (0-based) has id 100 * e + v and the name "E<e>Voice<v>", its mode v id 1000 * e + v and
// the name "E<e>Mode<v>". With longNames the first engine's, voice's and mode's names fill
// their fields without a NUL ("Engine1-" + 'x'..., "E1V-" + 'v'..., "E1M-" + 'm'...).
// Every byte outside count, ids and names is 'Z'.
struct FakeTtsScript {
    int32_t initResult = 0;
    int32_t handle = 77;
    int32_t engineCount = 1;  // the count written; at most 25 entries are written
    int32_t voiceCount = 1;   // per engine; at most 20 entries are written
    int32_t modeCount = 1;    // per engine; at most 32 entries are written
    int32_t selectFailAt = 0;  // engine number whose TtsSelectEngine fails
    int32_t selectFailCode = 0;
    bool longNames = false;
    int32_t voiceFailCode = 0;  // TtsGetVoiceInfo's result when not 0 (the record untouched)
    // What the engine saw.
    int32_t lastEngine = 0;     // of the last TtsSelectEngine
    int32_t lastReserved = -1;  // its third argument
    int32_t lastModeEngine = 0; // of the last TtsGetCtxModeInfoEx
    int32_t selects = 0;
    int32_t voiceInfos = 0;
    int32_t modeInfos = 0;
    int32_t uninitializes = 0;
    int32_t uninitializedHandle = 0;
    int32_t wrongHandles = 0;  // calls with a handle other than the one handed out
};

extern "C" FakeAsrState* fake_asr_state();
extern "C" FakeTtsScript* fake_tts_script();
