/* tavrix_tts_engine.h: the text-to-speech engine interface libtavrix-tts.so exports and the
 * telephony library and the runtime call (C ABI, 32-bit integers, little-endian records).
 *
 * Results: 0 success, TTS_END_OF_TEXT from the generators when the text is spoken, other
 * values are engine errors (negative: bad argument or state, positive: synthesis failed).
 * Engines, voices and context modes are numbered from 1. Work areas are TTS_WORK_AREA_SIZE
 * bytes the caller keeps per channel; this engine does not use them.
 */
#ifndef TAVRIX_TTS_ENGINE_H
#define TAVRIX_TTS_ENGINE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    TTS_END_OF_TEXT = -100,
    TTS_ERR_CHANNEL = -1,     /* no such channel */
    TTS_ERR_ARGUMENT = -2,    /* engine, voice, mode, coding or buffer out of range */
    TTS_ERR_NO_TEXT = -3,     /* TtsGenNextPcmBuf without a text */
    TTS_ERR_DICTIONARY = -4,  /* dictionary not readable or unknown */
    TTS_ERR_SYNTHESIS = 1,    /* the synthesiser failed */
    TTS_ERR_FILE = 2,         /* the wave file cannot be written */
    TTS_WORK_AREA_SIZE = 64
};

/* Engine list filled by TtsInitialize: count at 80; from 92, 25 entries of 96 bytes: id at 0,
 * name (40 bytes, NUL-padded) at 44. */
enum { TTS_ENGINE_LIST_SIZE = 2492, TTS_MAX_ENGINES = 25 };
/* Voice record (TtsGetVoiceInfo): count at 40; from 44, 20 entries of 72 bytes: id at 0, name
 * (40 bytes) at 12. */
enum { TTS_VOICE_INFO_SIZE = 1484, TTS_MAX_VOICES = 20 };
/* Context mode record (TtsGetCtxModeInfoEx): count at 40; from 44, 32 entries of 160 bytes:
 * id at 0, name (20 bytes) at 20. */
enum { TTS_MODE_INFO_SIZE = 5164, TTS_MAX_MODES = 32 };

/* Output codings of the generators. */
enum { TTS_CODING_ULAW = 1, TTS_CODING_ALAW = 2, TTS_FILE_ALAW = 4 };

typedef int32_t (*TtsInitializeFn)(int32_t* channel, int32_t threadId, uint8_t* engineList);
typedef int32_t (*TtsUninitializeFn)(int32_t channel);
typedef int32_t (*TtsLoadUsrDictFn)(int32_t channel, int32_t* dictionary, const char* file);
typedef int32_t (*TtsEnableUsrDictFn)(int32_t channel, int32_t dictionary, int32_t on);
typedef int32_t (*TtsUnloadAllUsrDictFn)(int32_t channel);
typedef int32_t (*TtsSelectEngineFn)(int32_t channel, int32_t engine, int32_t reserved);
typedef int32_t (*TtsSelectVoiceFn)(int32_t channel, int32_t voice);
typedef int32_t (*TtsSetFreqFn)(int32_t channel, int32_t kiloHertz);
typedef int32_t (*TtsSelectCtxModeExFn)(int32_t channel, int32_t mode);
/* speech1 speed, speech2 pitch, speech3 volume: steps 1..9, 5 (or 0) the voice's normal
 * speech; speech4 pause: steps 0..9; the others unused. Values beyond the ends count as the
 * ends. On espeak-ng the steps are:
 *   step              1    2    3    4    5    6    7    8    9
 *   speed (words/min) 100  115  133  152  175  201  231  266  306   (x1.15 a step)
 *   pitch (of 0..100) 10   20   30   40   50   60   70   80   90
 *   volume (dB)       -12  -9   -6   -3   0    +1.5 +3   +4.5 +6    (amplitude 25..200 of 100)
 *   pause (ms added)  0    0    0    0    0    10   20   40   80    (between words; 0 as 1)
 * At step 5 a voice speaks at about -19 dBFS RMS on the line. */
typedef int32_t (*TtsSetSpeechModeFn)(int32_t channel, int32_t reserved, int32_t speech3, int32_t minusOne,
                                      int32_t speech1, int32_t speech2, int32_t speech4, int32_t flags);
typedef int32_t (*TtsGenPcmFileFn)(int32_t channel, const char* text, int32_t length, const char* waveFile,
                                   int32_t format, int32_t flags, int32_t reserved, void* workArea);
typedef int32_t (*TtsGenPcmBufFn)(int32_t channel, const char* text, int32_t length, int32_t coding,
                                  int32_t flags, int32_t maxLength, uint8_t* buffer, int32_t* outLength,
                                  void* workArea);
typedef int32_t (*TtsGenNextPcmBufFn)(int32_t channel, int32_t maxLength, uint8_t* buffer, int32_t coding,
                                      int32_t* outLength, void* workArea);
typedef int32_t (*TtsStopSpeechFn)(int32_t channel, int32_t reserved);
typedef int32_t (*TtsGetVoiceInfoFn)(int32_t channel, uint8_t* voiceInfo);
typedef int32_t (*TtsGetCtxModeInfoExFn)(int32_t channel, int32_t engine, uint8_t* modeInfo);
/* The engine's four-part version (channel ignored). */
typedef int32_t (*TtsGetIdentityFn)(int32_t channel, int32_t* version4);

#ifdef __cplusplus
}
#endif

#endif /* TAVRIX_TTS_ENGINE_H */
