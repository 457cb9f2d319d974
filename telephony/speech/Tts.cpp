// Text to speech: the engine's synthesis channels held in slots, speech into wave files and
// onto the voice connection through the instance's window slots.
#include "speech/Tts.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "calls/Handc20Call.h"
#include "media/HandwaveDtmfLine.h"
#include "media/HandwaveSoundCard.h"
#include "media/HandwaveInstance.h"
#include "core/InternalHooks.h"
#include "speech/SetupSpeechEngines.h"
#include "speech/Zelo32Asr.h"
#include "tavrix/platform/BlockingExceptions.h"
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
    bool started = false;             // the engine has the running text (its first block asked for)
    uint64_t text = 0;                // counts the texts started and stopped: a late block of an old one is dropped
    int32_t lastBlock = -1;           // window slot whose confirmation ends the speech
    std::array<bool, kMaxWindow> busy{};
    std::array<bool, kMaxWindow> filling{};  // taken while the engine makes its block
    int32_t genFlags = 0;             // flag bits 1-2 of the running text
    std::array<uint8_t, TTS_WORK_AREA_SIZE> workArea{};
};

// The engine makes every block of speech on this thread: synthesis takes long for a long text,
// and neither the application's thread nor a line's receive thread may wait for it.
struct TtsPump {
    std::mutex mu;
    std::condition_variable cv;
    std::deque<int> due;  // instances with a free window slot to fill
    bool stop = false;
    std::thread thread;
};

struct TtsTable {
    std::mutex mu;
    std::array<TtsSlot, kMaxAsrSlots> slots;
    std::array<TtsLine, kMaxInstances> lines;
    TtsPump pump;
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
constexpr size_t kTextFileLimit = ZELO32_TTS_TEXT_FILE_LIMIT;

// The text of the call, or 28 when its file cannot be read.
uint32_t textOf(InstanceRecord& r, const char* text, uint32_t flags, std::string& out) {
    if (!(flags & ZELO32_TTS_TEXT_IS_FILE)) {
        out = text ? text : "";
        return 0;
    }
    int err = 0;
    const tavrix::platform::ScopedAllowBlocking allowed(tavrix::platform::kTextToSpeechTextFile);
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

// One block asked of the engine, made with no lock held.
struct Block {
    uint32_t window = 0;
    uint64_t text = 0;
    int32_t channel = 0;
    bool first = false;
    std::string words;  // the running text, for the first block
    int32_t law = TTS_CODING_ALAW;
    int32_t genFlags = 0;
    int32_t max = 0;
    bool swapBits = false;
    std::vector<uint8_t> data;
    int32_t length = 0;
    int32_t code = 0;
};

// A free window slot of the speaking line taken for the next block; false when there is none
// or the line no longer speaks. Media lock held.
bool takeWindowSlot(InstanceRecord& r, VoiceState& v, TtsLine& line, Block& b) {
    const int32_t held = heldSlot(r.slot);
    if (!line.speaking || held < 0) return false;
    for (uint32_t w = 0; w < r.windowCount && w < kMaxWindow; ++w) {
        if (!windowSlotFree(r, v, line, w) || line.filling[w]) continue;
        const TtsSlot& s = tts().slots[static_cast<size_t>(held)];
        const LineCoding coding = lineCodingOf(r, v);
        line.filling[w] = true;
        b.window = w;
        b.text = line.text;
        b.channel = s.channel;
        b.first = !line.started;
        if (b.first) b.words = s.text;
        line.started = true;
        b.law = coding.law == kLawUlaw ? TTS_CODING_ULAW : TTS_CODING_ALAW;
        b.swapBits = coding.swapBits;
        b.genFlags = line.genFlags;
        b.max = static_cast<int32_t>(r.blockLength);
        b.data.resize(r.blockLength);
        return true;
    }
    return false;
}

void makeBlock(TtsLine& line, Block& b) {
    b.length = 0;
    b.code = b.first ? ZELO32_TTS(TtsGenPcmBuf, b.channel, b.words.c_str(), static_cast<int32_t>(b.words.size()), b.law,
                                  b.genFlags, b.max, b.data.data(), &b.length, line.workArea.data())
                     : ZELO32_TTS(TtsGenNextPcmBuf, b.channel, b.max, b.data.data(), b.law, &b.length,
                                  line.workArea.data());
    b.length = std::clamp<int32_t>(b.length, 0, b.max);
}

// The engine's block onto the line, unless the text it belongs to was stopped meanwhile.
// Media lock held.
Step sendBlock(InstanceRecord& r, VoiceState& v, TtsLine& line, Block& b) {
    const uint32_t w = b.window;
    if (b.text != line.text) return Step::Sent;
    line.filling[w] = false;
    if (b.code != 0 && b.code != TTS_END_OF_TEXT) return Step::Failed;
    if (b.length > 0) {
        InstancePlayPort port(r, v, 0);
        uint8_t* out = port.slotData(w);
        if (!b.swapBits) G711Tables::Reverse(b.data.data(), out, static_cast<uint32_t>(b.length));
        else std::memcpy(out, b.data.data(), static_cast<size_t>(b.length));
        if (port.putBlock(w, static_cast<uint32_t>(b.length), 0) == 0) line.busy[w] = true;
    }
    if (b.code != TTS_END_OF_TEXT) return Step::Sent;
    // The completion follows the confirmation of the last block sent.
    line.lastBlock = b.length > 0 && line.busy[w] ? static_cast<int32_t>(w) : -1;
    for (uint32_t i = 0; line.lastBlock < 0 && i < r.windowCount && i < kMaxWindow; ++i)
        if (line.busy[i]) line.lastBlock = static_cast<int32_t>(i);
    return Step::Ended;
}

// The engine ended or failed: the slot stops; an end gives the slot back, a failure is
// reported at once and keeps the slot until the application stops it. Media lock held.
void finish(InstanceRecord& r, VoiceState& v, TtsLine& line, TtsSlot& s, Step step, int32_t code) {
    line.speaking = false;
    ++line.text;
    line.filling.fill(false);
    stopSlot(s);
    if (step == Step::Ended) {
        giveBack(r.slot);
        if (line.lastBlock < 0) reportCompletion(r, v, 0, 0, kKindTts);
        return;
    }
    line.lastBlock = -1;
    reportCompletion(r, v, ttsError(code), 0, kKindTts);
}

// Fills the line's free window slots, a block at a time, the engine called with no lock held.
void fillLine(InstanceRecord& r) {
    TtsLine& line = tts().lines[static_cast<size_t>(r.slot)];
    Block b;
    for (;;) {
        {
            ZELO32_LOCK(r.mediaLock);
            if (!takeWindowSlot(r, voiceOf(r), line, b)) return;
        }
        makeBlock(line, b);
        ZELO32_LOCK(r.mediaLock);
        VoiceState& v = voiceOf(r);
        const Step step = sendBlock(r, v, line, b);
        if (step == Step::Sent) continue;
        const int32_t held = heldSlot(r.slot);
        if (held >= 0) finish(r, v, line, tts().slots[static_cast<size_t>(held)], step, b.code);
        return;
    }
}

void pumpLoop() {
    TtsPump& p = tts().pump;
    std::unique_lock lk(p.mu);
    for (;;) {
        p.cv.wait(lk, [&p] { return p.stop || !p.due.empty(); });
        if (p.stop) return;
        const int instance = p.due.front();
        p.due.pop_front();
        lk.unlock();
        fillLine(instanceAt(instance));
        lk.lock();
    }
}

// The line has a window slot to fill: the pump takes it up.
void wakePump(int instance) {
    TtsPump& p = tts().pump;
    {
        std::lock_guard lk(p.mu);
        if (p.stop) return;
        if (!p.thread.joinable()) p.thread = std::thread(pumpLoop);
        if (std::find(p.due.begin(), p.due.end(), instance) == p.due.end()) p.due.push_back(instance);
    }
    p.cv.notify_one();
}

void stopPump() {
    TtsPump& p = tts().pump;
    {
        std::lock_guard lk(p.mu);
        p.stop = true;
        p.due.clear();
    }
    p.cv.notify_all();
    if (p.thread.joinable()) p.thread.join();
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
        ++line.text;
        line.filling.fill(false);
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
    line.started = false;
    ++line.text;
    line.filling.fill(false);
    line.lastBlock = -1;
    line.genFlags = static_cast<int32_t>((voice.flags >> 1) & 3);
    wakePump(instance);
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
    const TtsLine& line = tts().lines[static_cast<size_t>(r.slot)];
    return slot < kMaxWindow && (line.busy[slot] || line.filling[slot]);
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
    if (line.speaking) wakePump(r.slot);
    return true;
}

void ttsInstanceStop(InstanceRecord& r) {
    ZELO32_LOCK(r.mediaLock);
    TtsLine& line = tts().lines[static_cast<size_t>(r.slot)];
    const int32_t held = heldSlot(r.slot);
    if (held >= 0) stopSlot(tts().slots[static_cast<size_t>(held)]);
    giveBack(r.slot);
    ++line.text;
    line.busy.fill(false);
    line.filling.fill(false);
    line.lastBlock = -1;
}

void ttsShutdown() {
    stopPump();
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
