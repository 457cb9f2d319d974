// Text to speech: the engine's synthesis channels held in slots, speech into wave files and
// onto the voice connection through the instance's window slots.
#include "speech/Tts.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "calls/Handc20Call.h"
#include "media/HandwaveDtmfLine.h"
#include "media/HandwaveSoundCard.h"
#include "media/HandwaveInstance.h"
#include "core/InternalHooks.h"
#include "speech/SetupSpeechEngines.h"
#include "speech/Zelo32Asr.h"
#include "tavrix/platform/FileGate.h"
#include "exports/Zelo32Frame.h"

namespace zelo32 {

namespace {

constexpr int kMaxDictionaries = 64;
constexpr uint32_t kNoDictionary = 64;
constexpr uint32_t kNoBuffer = 30;
constexpr uint32_t kKindTts = 7;

struct TtsSlot {
    uint16_t state = 0;  // 0 closed, 1 open and idle, 2 speaking for an instance
    int32_t owner = -1;
    int32_t channel = 0;
    std::string text;  // the running text, empty when silent
    std::array<int32_t, kMaxDictionaries> dictionaries{};
    uint32_t dictCount = 0;
    uint32_t currentDict = kNoDictionary;
};

// Speech state of an instance (slot index under the table lock, the rest under the media lock).
struct TtsLine {
    int32_t slot = -1;
    bool speaking = false;            // the engine still has text for the line
    int32_t lastBlock = -1;           // window slot whose confirmation ends the speech
    std::array<bool, kMaxWindow> busy{};
    int32_t genFlags = 0;             // flag bits 1-2 of the running text
    std::array<uint8_t, TTS_WORK_AREA_SIZE> workArea{};
};

struct TtsTable {
    std::mutex mu;
    std::array<TtsSlot, kMaxAsrSlots> slots;
    std::array<TtsLine, kMaxInstances> lines;
};

UnitTable<TtsTable> ttsTable;
TtsTable& tts() { return ttsTable.get(); }

uint32_t ttsError(int32_t code) {
    // 65024 + code, and 65024 - code for negative codes: both away from 65024 alone (no engine).
    return ZELO32_ERR_NO_TTS + static_cast<uint32_t>(code >= 0 ? code : -static_cast<int64_t>(code));
}

uint32_t ttsSlots() {
    std::lock_guard lk(lib().slotMu);
    return lib().ttsSlotCount;
}

bool engineAvailable(InstanceRecord& r) {
    return (lib().block().controllerField(r.controller, blk::CtrlCapabilities) & ZELO32_CAP_TTS) != 0 &&
           ttsEngine().loaded();
}

// Stops the slot's text: engine stopped, dictionary disabled, text dropped.
void stopSlot(TtsSlot& s) {
    ZELO32_TTS(TtsStopSpeech, s.channel, 0);
    if (s.currentDict < kNoDictionary) {
        ZELO32_TTS(TtsEnableUsrDict, s.channel, s.dictionaries[s.currentDict], 0);
        s.currentDict = kNoDictionary;
    }
    s.text.clear();
}

// Frees an initialised slot's engine channel.
void freeSlot(TtsSlot& s) {
    if (s.state != 0) {
        ZELO32_TTS(TtsUnloadAllUsrDict, s.channel);
        ZELO32_TTS(TtsUninitialize, s.channel);
    }
    s = TtsSlot{};
}

// Takes the first free slot for the instance; -1 when none.
int32_t takeSlot(int instance) {
    std::lock_guard lk(tts().mu);
    const uint32_t n = ttsSlots();
    for (uint32_t i = 0; i < n; ++i) {
        TtsSlot& s = tts().slots[i];
        if (s.state != 1) continue;
        s.state = 2;
        s.owner = instance;
        s.text.clear();
        tts().lines[static_cast<size_t>(instance)].slot = static_cast<int32_t>(i);
        return static_cast<int32_t>(i);
    }
    return -1;
}

void giveBack(int instance) {
    std::lock_guard lk(tts().mu);
    TtsLine& line = tts().lines[static_cast<size_t>(instance)];
    if (line.slot >= 0) {
        TtsSlot& s = tts().slots[static_cast<size_t>(line.slot)];
        if (s.state == 2) s.state = 1;
        s.owner = -1;
    }
    line.slot = -1;
    line.speaking = false;
}

int32_t heldSlot(int instance) {
    std::lock_guard lk(tts().mu);
    return tts().lines[static_cast<size_t>(instance)].slot;
}

// A text to speak from a file: a whole book is far below this; a device or a huge file named
// in its place must not fill the memory.
constexpr size_t kTextFileLimit = size_t{1} << 20;

// The text of the call, or 28 when its file cannot be read.
uint32_t textOf(InstanceRecord& r, const char* text, uint32_t flags, std::string& out) {
    if (!(flags & ZELO32_TTS_TEXT_IS_FILE)) {
        out = text ? text : "";
        return 0;
    }
    int err = 0;
    if (!tavrix::platform::readWhole(text ? text : "", out, err, kTextFileLimit)) {
        tracef(r.handle.load(), 2, "INT-> CreateFile(%s): 0x%02lx (%s)", cleanTraceText(text), static_cast<uint32_t>(err),
               tavrix::platform::fileErrorText(err, text ? text : "").c_str());
        out.clear();
        return ZELO32_ERR_FILE_OPEN;
    }
    // The text ends at its first zero, as a text handed in directly does.
    out.resize(std::strlen(out.c_str()));
    return 0;
}

struct Voice {
    int32_t engine, voice, mode, speech1, speech2, speech3, speech4, dictionary;
    uint32_t flags;
};

// Dictionary, text and engine settings of a text on the taken slot; 0 or the first failure
// (the slot stopped).
uint32_t prepare(InstanceRecord& r, TtsSlot& s, const Voice& v, const char* text) {
    if (v.dictionary > 0) {
        if (static_cast<uint32_t>(v.dictionary) > s.dictCount) return ZELO32_ERR_ARGUMENT;
        s.currentDict = static_cast<uint32_t>(v.dictionary - 1);
        if (int32_t rc = ZELO32_TTS(TtsEnableUsrDict, s.channel, s.dictionaries[s.currentDict], 1)) {
            stopSlot(s);
            return ttsError(rc);
        }
    }
    if (uint32_t rc = textOf(r, text, v.flags, s.text)) {
        stopSlot(s);
        return rc;
    }
    int32_t rc = ZELO32_TTS(TtsSelectEngine, s.channel, v.engine, 1);
    if (rc == 0) rc = ZELO32_TTS(TtsSelectVoice, s.channel, v.voice);
    if (rc == 0) rc = ZELO32_TTS(TtsSetFreq, s.channel, 8);
    if (rc == 0) rc = ZELO32_TTS(TtsSelectCtxModeEx, s.channel, v.mode);
    if (rc == 0)
        rc = ZELO32_TTS(TtsSetSpeechMode, s.channel, 0, v.speech3, -1, v.speech1, v.speech2, v.speech4,
                        static_cast<int32_t>((v.flags >> 4) & 3));
    if (rc != 0) {
        stopSlot(s);
        return ttsError(rc);
    }
    return 0;
}

bool windowSlotFree(InstanceRecord& r, VoiceState& v, TtsLine& line, uint32_t w) {
    const DtmfLine& d = dtmfOf(r);
    return !line.busy[w] && !v.pump[0].busy(w) && !(w < d.toneBusy.size() && d.toneBusy[w]) &&
           !soundCardSlotBusy(r, w);
}

enum class Step { Sent, Ended, Failed };

// Generates the next block of the slot's text into window slot w and sends it. Media lock held.
Step sendNext(InstanceRecord& r, VoiceState& v, TtsLine& line, TtsSlot& s, uint32_t w, bool first, int32_t* code) {
    const LineCoding coding = lineCodingOf(r, v);
    const int32_t law = coding.law == kLawUlaw ? TTS_CODING_ULAW : TTS_CODING_ALAW;
    InstancePlayPort port(r, v, 0);
    uint8_t* out = port.slotData(w);
    int32_t n = 0;
    const int32_t genFlags = line.genFlags;
    const int32_t rc = first ? ZELO32_TTS(TtsGenPcmBuf, s.channel, s.text.c_str(), static_cast<int32_t>(s.text.size()),
                                          law, genFlags, static_cast<int32_t>(r.blockLength), out, &n,
                                          line.workArea.data())
                             : ZELO32_TTS(TtsGenNextPcmBuf, s.channel, static_cast<int32_t>(r.blockLength), out, law,
                                          &n, line.workArea.data());
    *code = rc;
    if (rc != 0 && rc != TTS_END_OF_TEXT) return Step::Failed;
    n = std::clamp<int32_t>(n, 0, static_cast<int32_t>(r.blockLength));
    if (n > 0) {
        if (!coding.swapBits) G711Tables::Reverse(out, out, static_cast<uint32_t>(n));
        if (port.putBlock(w, static_cast<uint32_t>(n), 0) == 0) line.busy[w] = true;
    }
    if (rc == TTS_END_OF_TEXT) {
        // The completion follows the confirmation of the last block sent.
        line.lastBlock = n > 0 && line.busy[w] ? static_cast<int32_t>(w) : -1;
        for (uint32_t i = 0; line.lastBlock < 0 && i < r.windowCount && i < kMaxWindow; ++i)
            if (line.busy[i]) line.lastBlock = static_cast<int32_t>(i);
        return Step::Ended;
    }
    return Step::Sent;
}

// The engine ended or failed: the slot stops; an end gives the slot back, a failure is
// reported at once and keeps the slot until the application stops it. Media lock held.
void finish(InstanceRecord& r, VoiceState& v, TtsLine& line, TtsSlot& s, Step step, int32_t code) {
    line.speaking = false;
    stopSlot(s);
    if (step == Step::Ended) {
        giveBack(r.slot);
        if (line.lastBlock < 0) reportCompletion(r, v, 0, 0, kKindTts);
        return;
    }
    line.lastBlock = -1;
    reportCompletion(r, v, ttsError(code), 0, kKindTts);
}

// Fills every free window slot from the text; false when not one was free.
bool fillFree(InstanceRecord& r, VoiceState& v, TtsLine& line, TtsSlot& s) {
    bool any = false;
    for (uint32_t w = 0; w < r.windowCount && w < kMaxWindow && line.speaking; ++w) {
        if (!windowSlotFree(r, v, line, w)) continue;
        const bool first = !any;
        any = true;
        int32_t code = 0;
        const Step step = sendNext(r, v, line, s, w, first, &code);
        if (step != Step::Sent) finish(r, v, line, s, step, code);
    }
    return any;
}

uint32_t ttsLine(InstanceRecord& r, const char* text, const Voice& voice) {
    const int instance = r.slot;
    const bool empty = !text || !*text;
    ZELO32_LOCK(r.mediaLock);
    VoiceState& v = voiceOf(r);
    TtsLine& line = tts().lines[static_cast<size_t>(instance)];
    const int32_t held = heldSlot(instance);
    if (held >= 0) {
        if (!empty) return ZELO32_ERR_SPEAKING;
        stopSlot(tts().slots[static_cast<size_t>(held)]);
        line.lastBlock = -1;
        giveBack(instance);
        return 0;
    }
    if (empty) return ZELO32_ERR_ARGUMENT;
    const int32_t taken = takeSlot(instance);
    if (taken < 0) return ZELO32_ERR_NO_ASR_SLOT;
    TtsSlot& s = tts().slots[static_cast<size_t>(taken)];
    if (uint32_t rc = prepare(r, s, voice, text)) {
        giveBack(instance);
        return rc;
    }
    bool anyFree = false;
    for (uint32_t w = 0; w < r.windowCount && w < kMaxWindow; ++w) anyFree |= windowSlotFree(r, v, line, w);
    if (!anyFree) {
        stopSlot(s);
        giveBack(instance);
        return kNoBuffer;
    }
    line.speaking = true;
    line.lastBlock = -1;
    line.genFlags = static_cast<int32_t>((voice.flags >> 1) & 3);
    fillFree(r, v, line, s);
    return 0;
}

uint32_t ttsFile(InstanceRecord& r, const char* text, const char* waveFile, const Voice& voice) {
    const int instance = r.slot;
    if (heldSlot(instance) >= 0) return ZELO32_ERR_SPEAKING;
    const int32_t taken = takeSlot(instance);
    if (taken < 0) return ZELO32_ERR_NO_ASR_SLOT;
    TtsSlot& s = tts().slots[static_cast<size_t>(taken)];
    uint32_t rc = prepare(r, s, voice, text);
    if (rc == 0) {
        TtsLine& line = tts().lines[static_cast<size_t>(instance)];
        const int32_t e = ZELO32_TTS(TtsGenPcmFile, s.channel, s.text.c_str(), static_cast<int32_t>(s.text.size()),
                                     waveFile ? waveFile : "", TTS_FILE_ALAW, static_cast<int32_t>((voice.flags >> 1) & 3),
                                     0, line.workArea.data());
        rc = e == 0 ? 0 : ttsError(e);
        stopSlot(s);
    }
    giveBack(instance);
    return rc;
}

// Initialises one slot: channel, dictionaries (loaded disabled), engine 1 and voice 1.
uint32_t initSlot(TtsSlot& s, const std::vector<std::string>& dictionaries, int32_t* count) {
    uint8_t info[TTS_ENGINE_LIST_SIZE] = {};
    const int32_t tid = static_cast<int32_t>(syscall(SYS_gettid));
    if (int32_t rc = ZELO32_TTS(TtsInitialize, &s.channel, tid, info)) {
        tracef(0, 2, "INT-> TtsInitialize");
        s.channel = 0;
        return ttsError(rc);
    }
    s.state = 0;  // channel open; ready only at the end
    for (size_t i = 0; i < dictionaries.size(); ++i) {
        if (i >= static_cast<size_t>(kMaxDictionaries)) {
            if (count) *count = static_cast<int32_t>(i);
            return ZELO32_ERR_ARGUMENT;
        }
        int32_t handle = 0;
        int32_t rc = ZELO32_TTS(TtsLoadUsrDict, s.channel, &handle, dictionaries[i].c_str());
        if (rc == 0) rc = ZELO32_TTS(TtsEnableUsrDict, s.channel, handle, 0);
        if (rc != 0) {
            tracef(0, 2, "INT-> TtsLoadUsrDict(%s)", cleanTraceText(dictionaries[i].c_str()));
            if (count) *count = static_cast<int32_t>(i);
            return ttsError(rc);
        }
        s.dictionaries[i] = handle;
        s.dictCount = static_cast<uint32_t>(i + 1);
    }
    if (count) *count = static_cast<int32_t>(s.dictCount);
    s.currentDict = kNoDictionary;
    if (int32_t rc = ZELO32_TTS(TtsSelectEngine, s.channel, 1, 1)) {
        tracef(0, 2, "INT-> TtsSelectEngine");
        return ttsError(rc);
    }
    if (int32_t rc = ZELO32_TTS(TtsSelectVoice, s.channel, 1)) {
        tracef(0, 2, "INT-> TtsSelectVoice");
        return ttsError(rc);
    }
    s.state = 1;
    return 0;
}

}  // namespace

bool ttsSlotBusy(InstanceRecord& r, uint32_t slot) {
    return slot < kMaxWindow && tts().lines[static_cast<size_t>(r.slot)].busy[slot];
}

bool ttsDataConfirmation(InstanceRecord& r, int connection, uint16_t slot) {
    if (connection != 0 || slot >= kMaxWindow) return false;
    ZELO32_LOCK(r.mediaLock);
    TtsLine& line = tts().lines[static_cast<size_t>(r.slot)];
    if (!line.busy[slot]) return false;
    line.busy[slot] = false;
    VoiceState& v = voiceOf(r);
    if (line.lastBlock == slot) {
        line.lastBlock = -1;
        reportCompletion(r, v, 0, 0, kKindTts);
        return true;
    }
    const int32_t held = heldSlot(r.slot);
    if (!line.speaking || held < 0) return true;
    TtsSlot& s = tts().slots[static_cast<size_t>(held)];
    int32_t code = 0;
    const Step step = sendNext(r, v, line, s, slot, false, &code);
    if (step != Step::Sent) finish(r, v, line, s, step, code);
    return true;
}

void ttsInstanceStop(InstanceRecord& r) {
    ZELO32_LOCK(r.mediaLock);
    TtsLine& line = tts().lines[static_cast<size_t>(r.slot)];
    const int32_t held = heldSlot(r.slot);
    if (held >= 0) stopSlot(tts().slots[static_cast<size_t>(held)]);
    giveBack(r.slot);
    line.busy.fill(false);
    line.lastBlock = -1;
}

void ttsShutdown() {
    if (!ttsEngine().loaded()) return;
    std::lock_guard lk(tts().mu);
    for (auto& s : tts().slots) freeSlot(s);
}

void freeTtsTable() { ttsTable.free(); }

}  // namespace zelo32

using namespace zelo32;

extern "C" {

ZELO32_API int32_t ZELO32_TTS_ALLINIT(const char* user, int32_t* count, const char* dictionaries, int32_t) {
    ZELO32_FRAME_STARTUP("ZELO32_TTS_ALLINIT");
    const uint32_t n = ttsSlots();
    if (n == 0) return refuse("ZELO32_TTS_ALLINIT", 0, ZELO32_ERR_CAPABILITY);
    setEngineUserName(user);
    std::vector<std::string> files;
    for (const char* p = dictionaries; p && *p; p += std::strlen(p) + 1) files.emplace_back(p);
    std::lock_guard lk(tts().mu);
    for (auto& s : tts().slots) freeSlot(s);
    for (uint32_t i = 0; i < n; ++i) {
        TtsSlot& s = tts().slots[i];
        if (uint32_t rc = initSlot(s, files, count)) {
            if (s.channel != 0) {
                ZELO32_TTS(TtsUnloadAllUsrDict, s.channel);
                ZELO32_TTS(TtsUninitialize, s.channel);
            }
            s = TtsSlot{};
            return refuse("ZELO32_TTS_ALLINIT", 0, rc);
        }
    }
    return refuse("ZELO32_TTS_ALLINIT", 0, 0);
}

ZELO32_API int32_t ZELO32_TTS_INIT(int32_t, int32_t*, int32_t, int32_t) {
    ZELO32_FRAME_STARTUP("ZELO32_TTS_INIT");
    return refuse("ZELO32_TTS_INIT", 0, ZELO32_ERR_CAPABILITY);
}

ZELO32_API int32_t ZELO32_TTS_FILE(int32_t handle, const char* text, const char* waveFile, int32_t engine,
                                   int32_t voice, int32_t contextMode, int32_t speech1, int32_t speech2,
                                   int32_t speech3, int32_t speech4, int32_t dictionary, uint32_t flags) {
    ZELO32_FRAME_INSTANCE("ZELO32_TTS_FILE", handle, slot);
    InstanceRecord& r = instanceAt(slot);
    if (!engineAvailable(r)) return refuse("ZELO32_TTS_FILE", handle, ZELO32_ERR_NO_TTS);
    const Voice v{engine, voice, contextMode, speech1, speech2, speech3, speech4, dictionary, flags};
    return refuse("ZELO32_TTS_FILE", handle, ttsFile(r, text, waveFile, v));
}

ZELO32_API int32_t ZELO32_TTS_LINE(int32_t handle, const char* text, int32_t engine, int32_t voice,
                                   int32_t contextMode, int32_t speech1, int32_t speech2, int32_t speech3,
                                   int32_t speech4, int32_t dictionary, uint32_t flags) {
    ZELO32_FRAME_INSTANCE("ZELO32_TTS_LINE", handle, slot);
    InstanceRecord& r = instanceAt(slot);
    if (!engineAvailable(r)) return refuse("ZELO32_TTS_LINE", handle, ZELO32_ERR_NO_TTS);
    if (!voiceCallActive(r, 0)) return refuse("ZELO32_TTS_LINE", handle, ZELO32_ERR_STATE);
    const Voice v{engine, voice, contextMode, speech1, speech2, speech3, speech4, dictionary, flags};
    return refuse("ZELO32_TTS_LINE", handle, ttsLine(r, text, v));
}

}  // extern "C"
