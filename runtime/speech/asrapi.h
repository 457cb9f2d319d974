#pragma once
// Binding of the speech-recognition engine library (what "ASR32313.DLL" stands for: by default
// libtavrix-asr.so, see platform::SharedLibrary::openDll).
//
// LoadAsrEngine loads the named engine, or the default one when that name cannot be loaded,
// and binds the 23 entries below; a second call while an engine is loaded changes nothing.
// UnloadAsrEngine empties every entry before it frees the library.
//
// Engine contract (texts are NUL-terminated bytes; lists are consecutive NUL-terminated texts
// ended by an empty one; "size" arguments are in/out: the buffer's size in, the size the list
// needs out, a null buffer asks for the size only):
//   database and context handles of 200 or more are valid, smaller values are error codes;
//   every other entry returns 0 on success, else an engine error code.
//
// Threads: load and unload are serialised with each other; the entries may be called from any
// thread while the engine stays loaded.
#include <cstdint>
#include <string>

#include "speechEntry.h"

namespace tavrix::runtime {

using AsrDbOpenFn = int32_t (*)(const char* database);
using AsrHandleFn = int32_t (*)(int32_t handle);  // asrDbClose, asrDictClose
using AsrDbListFn = int32_t (*)(char* buffer, uint32_t* size);
using AsrInfoFn = int32_t (*)(int32_t handle, int32_t item, char* buffer, uint32_t* size);
using AsrCtxOpenFn = int32_t (*)(int32_t database, const char* user, const char* context,
                                 int32_t mode);  // mode 0 read, 1 write
using AsrUsrGetInfoFn = int32_t (*)(int32_t database, const char* user, int32_t kind,
                                    char* buffer, uint32_t* size);  // kind 0 contexts, 1 languages
using AsrCtxGetWordsFn = int32_t (*)(int32_t context, int32_t kind, int32_t reserved,
                                     char* buffer, uint32_t* size);
using AsrCtxCloseFn = int32_t (*)(int32_t context, int32_t written);
using AsrDbExportFn = int32_t (*)(int32_t database, int32_t reserved, const char* user,
                                  const char* context, const char* file);
using AsrDbInstallFn = int32_t (*)(int32_t database, const char* file, int32_t reserved);
using AsrUsrRegisterFn = int32_t (*)(int32_t database, const char* user, int32_t kind,
                                     const char* name);
using AsrCtxDeleteFn = int32_t (*)(int32_t database, const char* user, const char* context);
using AsrCtxCompileGrammarFn = int32_t (*)(int32_t database, const char* user,
                                           const char* language, int32_t reserved,
                                           const char* compiler, const char* grammarFile,
                                           const char* context, int32_t reserved2);
using AsrCtxCreateFn = int32_t (*)(int32_t database, const char* user, const char* language,
                                   const char* className, const char* context);
using AsrCtxAddWordExFn = int32_t (*)(int32_t context, int32_t reserved, const char* wordClass,
                                      const char* word, int32_t a, int32_t b, int32_t c,
                                      int32_t d);
using AsrTranscriptionFn = int32_t (*)(int32_t handle, const char* word, char* buffer,
                                       uint32_t* size);  // context or dictionary
using AsrDictOpenFn = int32_t (*)(int32_t database, const char* language);
using AsrCtxDeleteWordFn = int32_t (*)(int32_t context, const char* wordClass, const char* word);
using AsrLangGetInfoFn = int32_t (*)(int32_t database, const char* language, int32_t item,
                                     char* buffer, uint32_t* size);
using AsrRecGetErrorStringFn = int32_t (*)(int32_t recogniser, int32_t reserved, int32_t code,
                                           char* buffer, uint32_t* length);

// The 23 entries in binding order: X(name, function type).
#define TAVRIX_ASR_ENTRIES(X)                             \
    X(asrDbOpen, AsrDbOpenFn)                             \
    X(asrDbClose, AsrHandleFn)                            \
    X(asrDbList, AsrDbListFn)                             \
    X(asrDbGetInfo, AsrInfoFn)                            \
    X(asrCtxOpen, AsrCtxOpenFn)                           \
    X(asrUsrGetInfo, AsrUsrGetInfoFn)                     \
    X(asrCtxGetWords, AsrCtxGetWordsFn)                   \
    X(asrCtxClose, AsrCtxCloseFn)                         \
    X(asrDbExport, AsrDbExportFn)                         \
    X(asrDbInstall, AsrDbInstallFn)                       \
    X(asrUsrRegister, AsrUsrRegisterFn)                   \
    X(asrCtxDelete, AsrCtxDeleteFn)                       \
    X(asrCtxCompileGrammar, AsrCtxCompileGrammarFn)       \
    X(asrCtxCreate, AsrCtxCreateFn)                       \
    X(asrCtxGetInfo, AsrInfoFn)                           \
    X(asrCtxAddWordEx, AsrCtxAddWordExFn)                 \
    X(asrCtxGetTranscription, AsrTranscriptionFn)         \
    X(asrDictGetTranscription, AsrTranscriptionFn)        \
    X(asrDictOpen, AsrDictOpenFn)                         \
    X(asrDictClose, AsrHandleFn)                          \
    X(asrCtxDeleteWord, AsrCtxDeleteWordFn)               \
    X(asrLangGetInfo, AsrLangGetInfoFn)                   \
    X(asrRecGetErrorString, AsrRecGetErrorStringFn)

#define TAVRIX_DECLARE_ASR_ENTRY(name, type) extern tEngineEntry<type> name;
TAVRIX_ASR_ENTRIES(TAVRIX_DECLARE_ASR_ENTRY)
#undef TAVRIX_DECLARE_ASR_ENTRY

// The engine library a stored name stands for when the configured one cannot be loaded.
inline constexpr const char* kDefaultAsrLibrary = "ASR32313.DLL";

// 0 when an engine is loaded (also when one already was); else the code of loading DllName
// (126), with the loader's texts in the running log.
int32_t LoadAsrEngine(const std::string& DllName);
void UnloadAsrEngine();
bool AsrEngineLoaded();

int AsrEntryCount();  // 23
tEngineEntryBase& AsrEntryAt(int index);

}  // namespace tavrix::runtime
