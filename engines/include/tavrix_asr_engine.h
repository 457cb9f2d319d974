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
    ASR_ERR_MEMORY = 6,
    ASR_ERR_SYNTAX = 7,    /* the grammar file has a syntax error (asrRecGetErrorString tells) */
    ASR_ERR_EXISTS = 8,    /* a context of that name exists */
    ASR_ERR_WORD = 9,      /* the dictionary cannot pronounce the word */
    ASR_ERR_NOT_FOUND = 10, /* no such context, language or class in the store */
    ASR_ERR_STORE = 11,    /* the context store cannot be read or written */
    ASR_ERR_LOCKED = 24    /* another handle holds the context */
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

/* The context store. Contexts live in files under the data folder (env TAVRIX_ASR_DATA, default
 * /var/lib/tavrix/asr): one folder per database name, in it one per user, in that one file per
 * context (language, class, words or compiled grammar). Lists are consecutive NUL-terminated
 * names ended by an empty one; "size" is in/out, a null buffer asks for the size only.
 *
 * asrCtxOpen mode 0 reads and shares; mode 1 writes and answers ASR_ERR_LOCKED at once while
 * any other handle, in any process, holds the context. A context the store does not hold still
 * opens for reading (its words then come from the recogniser's active words).
 *
 * asrCtxCompileGrammar reads a BNF grammar:
 *     <start> ::= <order> | cancel ;
 *     <order> ::= [ please ] ( coffee | tea ) ;
 * rules "<name> ::= expansion ;", alternatives "|", optional "[ ]", groups "( )", words as
 * terminals, "#" starts a comment; the first rule is the start. A syntax error answers
 * ASR_ERR_SYNTAX and asrRecGetErrorString gives "line N: expected ...". Languages are the
 * installed models ("English"); item 4 of asrCtxGetInfo is the class, item 5 the language, the
 * text asrCtxAddWordEx and asrCtxDeleteWord take. */
/* asrDbExport writes a context of the store into one file (reserved 0); asrDbInstall of any
 * adapter's database takes that file back into the store of the user it was exported for,
 * replacing a context of that name. A file that is damaged, cut short or too large installs
 * nothing and answers ASR_ERR_ARGUMENT. */
typedef int32_t (*asrDbExportFn)(int32_t database, int32_t reserved, const char* user, const char* context,
                                 const char* file);
typedef int32_t (*asrDbInstallFn)(int32_t database, const char* file, int32_t reserved);
typedef int32_t (*asrUsrGetInfoFn)(int32_t database, const char* user, int32_t kind, char* buffer,
                                   uint32_t* size); /* kind 0 contexts, 1 languages */
typedef int32_t (*asrLangGetInfoFn)(int32_t database, const char* language, int32_t item, char* buffer,
                                    uint32_t* size); /* item 0: the classes */
typedef int32_t (*asrCtxCreateFn)(int32_t database, const char* user, const char* language,
                                  const char* className, const char* context);
typedef int32_t (*asrCtxDeleteFn)(int32_t database, const char* user, const char* context);
typedef int32_t (*asrCtxCompileGrammarFn)(int32_t database, const char* user, const char* language,
                                          int32_t reserved, const char* compiler, const char* file,
                                          const char* context, int32_t reserved2);
typedef int32_t (*asrRecGetErrorStringFn)(int32_t recogniser, int32_t reserved, int32_t code, char* buffer,
                                          uint32_t* length);
typedef int32_t (*asrCtxGetWordsFn)(int32_t context, int32_t kind, int32_t reserved, char* buffer,
                                    uint32_t* size);
typedef int32_t (*asrCtxGetInfoFn)(int32_t context, int32_t item, char* buffer, uint32_t* size);
typedef int32_t (*asrCtxAddWordExFn)(int32_t context, int32_t reserved, const char* language,
                                     const char* word, int32_t a, int32_t b, int32_t c, int32_t d);
typedef int32_t (*asrCtxDeleteWordFn)(int32_t context, const char* language, const char* word);

#ifdef __cplusplus
}
#endif

#endif /* TAVRIX_ASR_ENGINE_H */
