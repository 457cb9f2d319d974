// A speech-recognition engine stand-in: the 23 entries the runtime binds. Built as several
// libraries: FAKE_ASR_ID tells them apart, FAKE_ASR_LACKING_REGISTER leaves out asrUsrRegister.
#include <cstdio>
#include <cstring>

#include "fake_speech.h"

#ifndef FAKE_ASR_ID
// A build that sets no id gets 1 and so hands out database 201; a second library needs another id
// to be told apart.
#define FAKE_ASR_ID 1
#endif

namespace {
// Every library built from this source has its own copy, so two loaded engines do not mix their
// counts. Just the id is given; the other members start at zero.
FakeAsrState gState{FAKE_ASR_ID};
}

// C linkage keeps the plain names that a lookup with dlsym needs, and the visibility exports them
// even if the build hides symbols by default.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

// The block belongs to the library, so the pointer is good while the library stays loaded and must
// not be freed.
FAKE_EXPORT FakeAsrState* fake_asr_state() { return &gState; }

FAKE_EXPORT int32_t asrDbOpen(const char* database) {
    ++gState.calls;
    // Copies at most 63 characters; the last byte stays the zero it was initialised with, so the
    // text is terminated.
    std::strncpy(gState.lastDatabase, database, sizeof gState.lastDatabase - 1);
    return 200 + FAKE_ASR_ID;
}

// The length goes in as the size of the buffer and comes out as the length of the text without its
// NUL: code 17 gives "fake error 17" and 13.
FAKE_EXPORT int32_t asrRecGetErrorString(int32_t, int32_t, int32_t code, char* buffer,
                                         uint32_t* length) {
    ++gState.calls;
    const int n = std::snprintf(buffer, *length, "fake error %d", code);
    *length = static_cast<uint32_t>(n);
    return 0;
}

FAKE_EXPORT int32_t asrDbInstall(int32_t database, const char*, int32_t) {
    ++gState.calls;
    // Accepts just the number this build's asrDbOpen returns: with id 1, 201 gives 0 and 202 gives
    // 6.
    return database == 200 + FAKE_ASR_ID ? 0 : 6;
}

#ifndef FAKE_ASR_LACKING_REGISTER
FAKE_EXPORT int32_t asrUsrRegister(int32_t database, const char*, int32_t, const char*) {
    ++gState.calls;
    return database == 200 + FAKE_ASR_ID ? 0 : 6;
}
#endif

// The other entries only count their calls. Each has the type the runtime calls it through
// (asrapi.h): a call through another type is undefined, and UBSan reports it.
#define FAKE_ASR_ENTRY(name, ...) \
    FAKE_EXPORT int32_t name(__VA_ARGS__) { return ++gState.calls, 0; }
// These report success but leave buffers and lengths as the caller passed them.
FAKE_ASR_ENTRY(asrDbClose, int32_t)
FAKE_ASR_ENTRY(asrDbList, char*, uint32_t*)
FAKE_ASR_ENTRY(asrDbGetInfo, int32_t, int32_t, char*, uint32_t*)
FAKE_ASR_ENTRY(asrCtxOpen, int32_t, const char*, const char*, int32_t)
FAKE_ASR_ENTRY(asrUsrGetInfo, int32_t, const char*, int32_t, char*, uint32_t*)
FAKE_ASR_ENTRY(asrCtxGetWords, int32_t, int32_t, int32_t, char*, uint32_t*)
FAKE_ASR_ENTRY(asrCtxClose, int32_t, int32_t)
FAKE_ASR_ENTRY(asrDbExport, int32_t, int32_t, const char*, const char*, const char*)
FAKE_ASR_ENTRY(asrCtxDelete, int32_t, const char*, const char*)
FAKE_ASR_ENTRY(asrCtxCompileGrammar, int32_t, const char*, const char*, int32_t, const char*, const char*, const char*, int32_t)
FAKE_ASR_ENTRY(asrCtxCreate, int32_t, const char*, const char*, const char*, const char*)
FAKE_ASR_ENTRY(asrCtxGetInfo, int32_t, int32_t, char*, uint32_t*)
FAKE_ASR_ENTRY(asrCtxAddWordEx, int32_t, int32_t, const char*, const char*, int32_t, int32_t, int32_t, int32_t)
FAKE_ASR_ENTRY(asrCtxGetTranscription, int32_t, const char*, char*, uint32_t*)
FAKE_ASR_ENTRY(asrDictGetTranscription, int32_t, const char*, char*, uint32_t*)
FAKE_ASR_ENTRY(asrDictOpen, int32_t, const char*)
FAKE_ASR_ENTRY(asrDictClose, int32_t)
FAKE_ASR_ENTRY(asrCtxDeleteWord, int32_t, const char*, const char*)
FAKE_ASR_ENTRY(asrLangGetInfo, int32_t, const char*, int32_t, char*, uint32_t*)
