// Scripted speech engines for the library's tests: a recogniser and a text-to-speech engine
// with the C interfaces of engines/include, recording what the library asks of them. The
// tests reach the same loaded copy through fake_speech_script(). FAKE_ASR_NO_MODE leaves out
// asrRecSetMode.
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>

#include "fake_speech_engine.h"
#include "tavrix_asr_engine.h"
#include "tavrix_tts_engine.h"

// Stands in for a recogniser and a text-to-speech engine, returning predictable handles, results
// and audio while noting calls in one process-wide script. On the recogniser side, opening stores
// the notification callback, fake_asr_say stores a word and invokes that callback, and
// asrNotifyQuery then hands the word out. On the speech side, TtsGenPcmBuf loads a channel's text
// and serves its first block, and TtsGenNextPcmBuf serves the rest. Texts starting with "fail" or
// "hold" trigger an error or a wait. The recogniser's stored result, the channel texts and the
// hold flag each have their own mutex.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

FakeSpeechScript gScript;
// Guards the callback, user value, recogniser handle, word and score below, which are set by one
// call and read by another.
std::mutex gMu;
ASR_NOTIFY_PROC gNotify = nullptr;
int32_t gUser = 0, gRec = 0;
std::string gWord;
uint16_t gScore = 0;

// left counts the audio bytes still to be delivered and blocks those calls that have delivered so
// far, which decides when "fail" and "hold" act.
struct TtsText {
    std::string text;
    size_t left = 0;
    int blocks = 0;
};
TtsText gText[16];
std::mutex gHoldMu;
std::condition_variable gHoldCv;
// Nothing sets this back to false, so after one release later "hold" texts in the same loaded copy
// pass without waiting.
bool gReleased = false;

// Channel numbers start at 700 and are folded into 16 entries: 700 lands on entry 12, 701 on 13.
// Two channels whose numbers differ by 16 share an entry.
TtsText& textOf(int32_t channel) { return gText[static_cast<size_t>(channel) % 16]; }

// The library may stop a channel's text while the engine makes its block: the texts are
// guarded as a real engine guards its channels, and a held block waits outside that guard.
std::mutex gTextMu;

// Fills one block and reports the end together with the last bytes, not in an extra empty call.
// "abc" stands for 300 bytes: with a maximum of 200 the first call gives 200 and returns 0, the
// second gives 100 and returns TTS_END_OF_TEXT.
int32_t serve(int32_t channel, int32_t maxLength, uint8_t* buffer, int32_t* outLength) {
    std::unique_lock text(gTextMu);
    TtsText& t = textOf(channel);
    // The first block still succeeds, so the error reaches the library in the middle of a text. A
    // block and its length are not written in this case.
    if (t.text.rfind("fail", 0) == 0 && t.blocks >= 1) return 7;
    if (t.text.rfind("hold", 0) == 0 && t.blocks == 0) {
        // Counted before the wait, so a test can see that a block is being held and act while it
        // is.
        ++gScript.held;
        // Releasing the text lock lets TtsStopSpeech get in during the wait. The reference t stays
        // valid because the entries sit in a fixed array.
        text.unlock();
        {
            std::unique_lock lk(gHoldMu);
            gHoldCv.wait(lk, [] { return gReleased; });
        }
        text.lock();
    }
    // left is read only after the lock is held again. If the text was stopped meanwhile it is 0,
    // and the call returns an empty block with the end mark.
    const size_t n = std::min(static_cast<size_t>(maxLength), t.left);
    std::memset(buffer, 0x5A, n);
    *outLength = static_cast<int32_t>(n);
    t.left -= n;
    ++t.blocks;
    return t.left == 0 ? TTS_END_OF_TEXT : 0;
}

}  // namespace

FAKE_EXPORT FakeSpeechScript* fake_speech_script() { return &gScript; }
FAKE_EXPORT void fake_tts_release() {
    {
        // The flag changes under the mutex the waiter uses; otherwise a release between its check
        // and its sleep could be missed.
        std::lock_guard lk(gHoldMu);
        gReleased = true;
    }
    gHoldCv.notify_all();
}

// Delivers a result on the caller's thread as the engine's notification would.
FAKE_EXPORT void fake_asr_say(const char* word, uint16_t score) {
    // The callback is copied under the lock and called after it is released. A callback that asks
    // for the result through asrNotifyQuery takes the same non-recursive mutex and would otherwise
    // deadlock.
    ASR_NOTIFY_PROC notify;
    uint8_t record[ASR_NOTIFY_SIZE] = {};
    {
        std::lock_guard lk(gMu);
        gWord = word;
        gScore = score;
        notify = gNotify;
        std::memcpy(record, &gRec, 4);
        record[8] = ASR_NOTIFY_RESULT;
        std::memcpy(record + 16, &gUser, 4);
    }
    // Before a recogniser has been opened there is no callback; the word and score are stored, but
    // nobody is told.
    if (notify) notify(record);
}

FAKE_EXPORT int32_t asrRecGetVersion(int32_t, int32_t* v) {
    v[0] = 9, v[1] = 8, v[2] = 7, v[3] = 6;
    return 0;
}
FAKE_EXPORT int32_t asrDbOpen(const char*) {
    ++gScript.dbOpens;
    return gScript.dbResult;
}
FAKE_EXPORT int32_t asrDbClose(int32_t) { return 0; }
// The user name is recorded even when the open is then made to fail with 5. Successful opens
// return 400, 401 and so on, and a failed one does not use up a number.
FAKE_EXPORT int32_t asrCtxOpen(int32_t, const char* user, const char* context, int32_t) {
    std::lock_guard lk(gMu);
    std::strncpy(gScript.lastUser, user, sizeof gScript.lastUser - 1);
    if (gScript.failContext[0] && std::strcmp(context, gScript.failContext) == 0) return 5;
    return 400 + gScript.contextOpens++;
}
FAKE_EXPORT int32_t asrCtxClose(int32_t, int32_t) { return 0; }
FAKE_EXPORT int32_t asrRecOpenEx(int32_t, const char*, int32_t, int32_t, int32_t, ASR_NOTIFY_PROC notify,
                                 int32_t user) {
    std::lock_guard lk(gMu);
    gNotify = notify;
    gUser = user;
    // The handle is derived from the user value, so user 3 gets 603. Only the latest recogniser is
    // remembered, and fake_asr_say reports to that one.
    gRec = 600 + user;
    ++gScript.recOpens;
    return gRec;
}
FAKE_EXPORT int32_t asrRecClose(int32_t) { return 0; }
FAKE_EXPORT int32_t asrRecCtxActivateEx(int32_t, const uint8_t*, int32_t, int32_t) { return 0; }
FAKE_EXPORT int32_t asrRecSetActiveWords(int32_t, int32_t context, int32_t, const void*, const char* words) {
    std::lock_guard lk(gMu);
    // A null or empty word list succeeds but leaves the last recorded context and words in place,
    // so a test can still read them after the list has been cleared.
    if (words && *words) {
        gScript.activeContext = context;
        std::strncpy(gScript.lastWords, words, sizeof gScript.lastWords - 1);
    }
    return 0;
}
FAKE_EXPORT int32_t asrRecSetParam(int32_t, int32_t parameter, const void*, int32_t) {
    gScript.lastParam = parameter;
    return 0;
}
#ifndef FAKE_ASR_NO_MODE
FAKE_EXPORT int32_t asrRecSetMode(int32_t, int32_t mode) {
    gScript.lastMode = mode;
    return 0;
}
#endif
FAKE_EXPORT int32_t asrRecAcqOpenEx(int32_t, const uint8_t* format, int32_t) {
    // Only the first two bytes of the format block are kept, copied bytewise because the pointer
    // promises no alignment.
    std::memcpy(&gScript.formatTag, format, 2);
    return 0;
}
FAKE_EXPORT int32_t asrRecAcqClose(int32_t) { return 0; }
FAKE_EXPORT int32_t asrRecAcqWaveBuffer(int32_t, const uint8_t* data, int32_t length) {
    std::lock_guard lk(gMu);
    size_t n = gScript.audioBytes.load();
    // Audio beyond the recording array is dropped, yet the call still reports success. The count
    // is stored after the copy, so it does not run ahead of the bytes.
    for (int32_t i = 0; i < length && n < sizeof gScript.audio; ++i) gScript.audio[n++] = data[i];
    gScript.audioBytes.store(n);
    return 0;
}
FAKE_EXPORT int32_t asrRecStart(int32_t, int32_t, int32_t) {
    // Start and break only switch the state that asrRecGetState reports; no recognition runs until
    // a test delivers a word.
    gScript.state = ASR_STATE_LISTENING;
    ++gScript.starts;
    return 0;
}
FAKE_EXPORT int32_t asrRecGetState(int32_t, int32_t* state) {
    *state = gScript.state;
    return 0;
}
FAKE_EXPORT int32_t asrRecBreak(int32_t) {
    gScript.state = ASR_STATE_IDLE;
    ++gScript.breaks;
    return 0;
}
FAKE_EXPORT int32_t asrNotifyQuery(int32_t, int32_t item, const uint8_t*, int32_t, uint8_t* buffer, int32_t* size) {
    std::lock_guard lk(gMu);
    if (item != ASR_QUERY_RESULT) return 2;
    const int32_t needed = ASR_RESULT_WORD_AT + static_cast<int32_t>(gWord.size()) + 1;
    // Works in two steps: a null buffer asks for the size, and a second call fills a buffer that
    // must be at least that large. The size includes the terminating zero, so a two-letter word
    // needs ASR_RESULT_WORD_AT + 3 bytes.
    if (!buffer) {
        *size = needed;
        return 0;
    }
    std::memcpy(buffer + ASR_RESULT_SCORE_AT, &gScore, 2);
    std::memcpy(buffer + ASR_RESULT_WORD_AT, gWord.c_str(), gWord.size() + 1);
    return 0;
}
FAKE_EXPORT int32_t asrNotifyRelease(int32_t) {
    ++gScript.releases;
    return 0;
}

// ---- text to speech: every text gives 100 bytes of 0x5A per character ----------------------

FAKE_EXPORT int32_t TtsGetIdentity(int32_t, int32_t* v) {
    v[0] = 1, v[1] = 2, v[2] = 3, v[3] = 4;
    return 0;
}
FAKE_EXPORT int32_t TtsInitialize(int32_t* channel, int32_t, uint8_t*) {
    *channel = 700 + gScript.ttsInits++;
    return 0;
}
FAKE_EXPORT int32_t TtsUninitialize(int32_t) { return 0; }
FAKE_EXPORT int32_t TtsLoadUsrDict(int32_t, int32_t* dictionary, const char* file) {
    // A file name containing "bad" makes the load fail, and the caller's dictionary handle is left
    // untouched.
    if (std::strstr(file, "bad")) return -4;
    *dictionary = 800 + gScript.dictLoads++;
    return 0;
}
FAKE_EXPORT int32_t TtsEnableUsrDict(int32_t, int32_t dictionary, int32_t on) {
    // Only switching on is recorded, so the last enabled dictionary stays visible after it has
    // been switched off.
    if (on) gScript.enabledDict = dictionary;
    return 0;
}
FAKE_EXPORT int32_t TtsUnloadAllUsrDict(int32_t) { return 0; }
FAKE_EXPORT int32_t TtsSelectEngine(int32_t, int32_t engine, int32_t) { return engine == 99 ? -2 : 0; }
FAKE_EXPORT int32_t TtsSelectVoice(int32_t, int32_t) { return 0; }
FAKE_EXPORT int32_t TtsSetFreq(int32_t, int32_t) { return 0; }
FAKE_EXPORT int32_t TtsSelectCtxModeEx(int32_t, int32_t) { return 0; }
FAKE_EXPORT int32_t TtsSetSpeechMode(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {
    return 0;
}
FAKE_EXPORT int32_t TtsGenPcmFile(int32_t, const char* text, int32_t length, const char* file, int32_t, int32_t,
                                  int32_t, void*) {
    // Writes the text itself in place of audio, so a test can read back what was to be spoken. The
    // length argument decides where it ends, not a terminating zero.
    std::ofstream(file) << std::string(text, static_cast<size_t>(length));
    return 0;
}
FAKE_EXPORT int32_t TtsGenPcmBuf(int32_t channel, const char* text, int32_t length, int32_t, int32_t,
                                 int32_t maxLength, uint8_t* buffer, int32_t* outLength, void*) {
    {
        // The lock is limited to this block because serve takes the same non-recursive mutex
        // itself. Resetting blocks to 0 makes "hold" and "fail" act anew for each text.
        std::lock_guard lk(gTextMu);
        TtsText& t = textOf(channel);
        t.text.assign(text, static_cast<size_t>(length));
        t.left = t.text.size() * 100;
        t.blocks = 0;
        ++gScript.texts;
    }
    return serve(channel, maxLength, buffer, outLength);
}
FAKE_EXPORT int32_t TtsGenNextPcmBuf(int32_t channel, int32_t maxLength, uint8_t* buffer, int32_t,
                                     int32_t* outLength, void*) {
    return serve(channel, maxLength, buffer, outLength);
}
FAKE_EXPORT int32_t TtsStopSpeech(int32_t channel, int32_t) {
    std::lock_guard lk(gTextMu);
    // Only the remaining bytes are cleared; the next serve call for this channel then delivers
    // nothing and reports the end, unless the text starts with "fail" and has already had a block.
    textOf(channel).left = 0;
    ++gScript.stops;
    return 0;
}
