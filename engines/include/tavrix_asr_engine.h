/* tavrix_asr_engine.h: the recogniser interface libtavrix-asr.so exports and the telephony
 * library calls (C ABI, 32-bit integers, little-endian records).
 *
 * Handles (database, context, recogniser) of ASR_FIRST_HANDLE or more are valid; a smaller
 * value from a handle-returning call is an error code. Every other entry returns 0 on success,
 * else an error code below ASR_FIRST_HANDLE.
 */
#ifndef TAVRIX_ASR_ENGINE_H
#define TAVRIX_ASR_ENGINE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    ASR_FIRST_HANDLE = 200,
    ASR_ERR_HANDLE = 1,    /* no such database, context or recogniser */
    ASR_ERR_ARGUMENT = 2,  /* bad argument (format, parameter, word list) */
    ASR_ERR_MODEL = 3,     /* the acoustic model cannot be loaded */
    ASR_ERR_STATE = 4,     /* not possible in the recogniser's state */
    ASR_ERR_GRAMMAR = 5,   /* the word list gives no usable grammar */
    ASR_ERR_MEMORY = 6
};

/* Recogniser states (asrRecGetState). */
enum { ASR_STATE_IDLE = 0, ASR_STATE_LISTENING = 1, ASR_STATE_DONE = 3 };

/* Notification record handed to the notification procedure: recogniser handle (32-bit) at 0,
 * type (16-bit) at 8, the user value given to asrRecOpenEx (32-bit) at 16. */
enum { ASR_NOTIFY_SIZE = 24, ASR_NOTIFY_RESULT = 1 };
/* Result block of asrNotifyQuery (item 4, selector {u16 0, u16 1, u32 0}): score (16-bit,
 * 0..65535, higher is better; 0 when the engine doubts the word, so that a border of 0
 * rejects it) at 18, the word as NUL-terminated text from 20. */
enum { ASR_QUERY_RESULT = 4, ASR_RESULT_SCORE_AT = 18, ASR_RESULT_WORD_AT = 20 };
/* Context activation entry: context handle (32-bit) at 0, 0 at 4. */
enum { ASR_ACTIVATION_ENTRY_SIZE = 104 };
/* Audio format record (18 bytes, as WAVEFORMATEX): tag u16 (6 A-law, 7 u-law), channels u16,
 * samples per second u32, bytes per second u32, block align u16, bits u16, extra size u16. */
enum { ASR_WAVE_FORMAT_SIZE = 18, ASR_FORMAT_ALAW = 6, ASR_FORMAT_ULAW = 7 };

typedef void (*ASR_NOTIFY_PROC)(const uint8_t* record);

typedef int32_t (*asrDbOpenFn)(const char* database);
typedef int32_t (*asrDbCloseFn)(int32_t database);
typedef int32_t (*asrCtxOpenFn)(int32_t database, const char* user, const char* context, int32_t mode);
typedef int32_t (*asrCtxCloseFn)(int32_t context, int32_t written);
typedef int32_t (*asrRecOpenExFn)(int32_t database, const char* device, int32_t a, int32_t b, int32_t c,
                                  ASR_NOTIFY_PROC notify, int32_t user);
typedef int32_t (*asrRecCloseFn)(int32_t recogniser);
typedef int32_t (*asrRecCtxActivateExFn)(int32_t recogniser, const uint8_t* table, int32_t count, int32_t flags);
/* words: NUL-terminated words ended by an empty one; an empty list deactivates the context. */
typedef int32_t (*asrRecSetActiveWordsFn)(int32_t recogniser, int32_t context, int32_t reserved,
                                          const void* none, const char* words);
typedef int32_t (*asrRecSetParamFn)(int32_t recogniser, int32_t parameter, const void* value, int32_t size);
typedef int32_t (*asrRecSetModeFn)(int32_t recogniser, int32_t mode);
typedef int32_t (*asrRecAcqOpenExFn)(int32_t recogniser, const uint8_t* waveFormat, int32_t flags);
typedef int32_t (*asrRecAcqWaveBufferFn)(int32_t recogniser, const uint8_t* data, int32_t length);
typedef int32_t (*asrRecAcqCloseFn)(int32_t recogniser);
typedef int32_t (*asrRecStartFn)(int32_t recogniser, int32_t a, int32_t b);
typedef int32_t (*asrRecGetStateFn)(int32_t recogniser, int32_t* state);
typedef int32_t (*asrRecBreakFn)(int32_t recogniser);
/* buffer NULL: *size := the size the block needs. */
typedef int32_t (*asrNotifyQueryFn)(int32_t recogniser, int32_t item, const uint8_t* selector, int32_t selectorSize,
                                    uint8_t* buffer, int32_t* size);
typedef int32_t (*asrNotifyReleaseFn)(int32_t recogniser);
/* The engine's four-part version (recogniser ignored). */
typedef int32_t (*asrRecGetVersionFn)(int32_t recogniser, int32_t* version4);

#ifdef __cplusplus
}
#endif

#endif /* TAVRIX_ASR_ENGINE_H */
