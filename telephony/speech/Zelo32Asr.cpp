// Speech recognition: recogniser slots opened on the engine and lent to instances, the
// recognition exports, the audio feed and the delivery of results.
#include "speech/Zelo32Asr.h"

#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "calls/Handc20Call.h"
#include "media/HandwaveG711.h"
#include "media/HandwaveInstance.h"
#include "core/InternalHooks.h"
#include "speech/SetupSpeechEngines.h"
#include "exports/Zelo32Frame.h"

namespace zelo32 {

namespace {

// Runs speech recognition on a fixed set of engine slots, each lent to one instance at a time. A
// slot is opened in steps (database and contexts, recogniser, activation); a start then sets the
// words and the audio format, the call's audio is fed in, and results come back through notifyProc
// to the instance's callback. Lending state and owner live in the library state under slotMu,
// engine handles in the slot under its own mutex. The instance mutex is taken before either of
// these, and slotMu and a slot's mutex are not held together here.
constexpr int kMaxContexts = ZELO32_MAX_ASR_CONTEXTS;
constexpr size_t kNameSize = 200;
constexpr size_t kUserNameSize = 127;

// Engine side of one slot. Whether it is closed (0), ready (1) or lent (2), and to whom, is kept
// in lib().asrSlotState and asrSlotOwner, not here.
struct AsrSlot {
    std::mutex mu;  // engine work on the slot
    // Zero means not open; closeSlot relies on this to skip handles that were never opened or are
    // already closed.
    int32_t db = 0, rec = 0;
    int32_t contextCount = 0;
    // Context whose words are active. The value contextCount means none: with 3 contexts, 0 to 2
    // name one and 3 says there is nothing to clear.
    int32_t currentContext = 0;
    std::array<int32_t, kMaxContexts> contexts{};
    std::array<std::string, kMaxContexts> names;
    // Set by ZELO32_ASR_LOCK: the slot stays with its instance when a recognition stops.
    bool locked = false;
    // Table built by openContexts and used up by activate, one entry per context; its size also
    // tells activate whether the first step ran.
    std::vector<uint8_t> activation;
};

struct AsrTable {
    std::array<AsrSlot, kMaxAsrSlots> slots;
    // Non-null only while recognition runs for the instance. It is atomic because the audio feed
    // and notifyProc read it without the instance mutex.
    std::array<std::atomic<ZELO32_ASR_PROC>, kMaxInstances> callback{};
    std::array<std::mutex, kMaxInstances> instanceMu;  // start, stop and feed of an instance
    std::mutex userMu;
    std::string userName;
};

UnitTable<AsrTable> asrTable;
AsrTable& T() { return asrTable.get(); }

// The engine's code is added to the base: a missing entry gives 1, hence 65281. A negative code
// wraps in unsigned arithmetic and lands below the base.
uint32_t engineError(int32_t code) { return ZELO32_ASR_ERROR + static_cast<uint32_t>(code); }
// The open calls return a handle or an error code in the same integer; values below the first
// handle are codes and go to engineError.
bool badHandle(int32_t h) { return h < ASR_FIRST_HANDLE; }

// Returns a copy, so the text stays valid for the engine call while another thread sets a new
// name.
std::string userName() {
    std::lock_guard lk(T().userMu);
    return T().userName;
}
}  // namespace

void setEngineUserName(const char* name) {
    std::string n = name ? name : "";
    // A name of 130 bytes is kept as its first 127. Contexts already open keep the name they were
    // opened with; the new one counts from the next openContexts.
    if (n.size() > kUserNameSize) n.resize(kUserNameSize);
    std::lock_guard lk(T().userMu);
    T().userName = n;
}

namespace {

// Splits a list of zero-terminated strings that ends with an empty one: "yes", "no" and a further
// zero give two elements. A null list gives none. The caller must supply the closing zero, as
// nothing else bounds the walk.
std::vector<std::string> listOf(const char* list) {
    std::vector<std::string> out;
    for (const char* p = list; p && *p; p += std::strlen(p) + 1) out.emplace_back(p);
    return out;
}

uint32_t slotCount() {
    std::lock_guard lk(lib().slotMu);
    return lib().asrSlotCount;
}

// The instance's slot (-1 none); lending and closing change it under the slot lock.
int slotOf(InstanceRecord& r) {
    std::lock_guard lk(lib().slotMu);
    return r.speechSlot;
}

// Gives the instance's slot back (state 1 again when it was lent).
void returnSlot(InstanceRecord& r) {
    LibraryState& L = lib();
    std::lock_guard lk(L.slotMu);
    const int s = r.speechSlot;
    if (s < 0) return;
    // The slot is freed only if the table still names this instance as owner, so a slot that has
    // since gone to another is left alone. A closed slot (state 0) stays closed and is not offered
    // as ready.
    if (L.asrSlotOwner[static_cast<size_t>(s)] == r.slot) {
        L.asrSlotOwner[static_cast<size_t>(s)] = -1;
        if (L.asrSlotState[static_cast<size_t>(s)] == 2) L.asrSlotState[static_cast<size_t>(s)] = 1;
    }
    r.speechSlot = -1;
}

// Stops what the recogniser of the slot does; slot mutex held.
void stopEngine(AsrSlot& a) {
    if (a.rec == 0) return;
    int32_t state = 0;
    // Break and close are sent only when the state could be read and the recogniser is neither
    // idle nor done.
    if (ZELO32_ASR(asrRecGetState, a.rec, &state) == 0 && state != ASR_STATE_IDLE && state != ASR_STATE_DONE) {
        ZELO32_ASR(asrRecBreak, a.rec);
        ZELO32_ASR(asrRecAcqClose, a.rec);
    }
    // Words left active from the last start are cleared, then the index goes back to "none" so a
    // second stop does not repeat the call.
    if (a.currentContext < a.contextCount) {
        ZELO32_ASR(asrRecSetActiveWords, a.rec, a.contexts[static_cast<size_t>(a.currentContext)], 0, nullptr,
                   "\0");
        a.currentContext = a.contextCount;
    }
}

// Closes slot s on the engine; failures are traced and otherwise ignored.
void closeSlot(uint32_t s) {
    AsrSlot& a = T().slots[s];
    {
        LibraryState& L = lib();
        std::lock_guard lk(L.slotMu);
        // The slot is detached before the engine is touched. From here on notifyProc finds state 0
        // and delivers nothing, and the owner's audio feed stops because its callback is gone.
        const int32_t owner = L.asrSlotOwner[s];
        if (owner >= 0) {
            T().callback[static_cast<size_t>(owner)] = nullptr;
            InstanceRecord& o = instanceAt(owner);
            if (o.speechSlot == static_cast<int16_t>(s)) o.speechSlot = -1;
        }
        L.asrSlotOwner[s] = -1;
        L.asrSlotState[s] = 0;
    }
    std::lock_guard lk(a.mu);
    stopEngine(a);
    // Closing runs against the order of opening: contexts deactivated, recogniser, contexts,
    // database. Each handle is zeroed even when the engine reports a failure, so a later close
    // does not use it again.
    if (a.rec != 0) {
        if (int32_t rc = ZELO32_ASR(asrRecCtxActivateEx, a.rec, nullptr, 0, 0)) tracef(0, 2, "INT-> asrRecCtxActivateEx: %d", rc);
        if (int32_t rc = ZELO32_ASR(asrRecClose, a.rec)) tracef(0, 2, "INT-> asrRecClose: %d", rc);
        a.rec = 0;
    }
    for (int32_t i = 0; i < a.contextCount; ++i) {
        if (int32_t rc = ZELO32_ASR(asrCtxClose, a.contexts[static_cast<size_t>(i)], 0))
            tracef(0, 2, "INT-> asrCtxClose: %d", rc);
        a.contexts[static_cast<size_t>(i)] = 0;
        a.names[static_cast<size_t>(i)].clear();
    }
    a.contextCount = 0;
    a.currentContext = 0;
    a.activation.clear();
    if (a.db != 0) {
        if (int32_t rc = ZELO32_ASR(asrDbClose, a.db)) tracef(0, 2, "INT-> asrDbClose: %d", rc);
        a.db = 0;
    }
    a.locked = false;
}

// Steps 1 to 3: database, contexts, activation table. The slot was closed before.
uint32_t openContexts(uint32_t s, const std::vector<std::string>& names, int32_t* count) {
    AsrSlot& a = T().slots[s];
    std::lock_guard lk(a.mu);
    // The database name comes from the option ASRDB in the shared block. If it does not open, db
    // stays 0 and openSlot has nothing to close; count is not written in that case.
    const int32_t db = ZELO32_ASR(asrDbOpen, lib().block().text(blk::ASRDB, blk::EngineNameSize).c_str());
    if (badHandle(db)) {
        a.db = 0;
        return engineError(db);
    }
    a.db = db;
    const std::string user = userName();
    for (size_t i = 0; i < names.size(); ++i) {
        // On a failure count receives the index of the context that could not be opened: if the
        // third of five fails, it is 2. On success it receives the number opened.
        if (i >= static_cast<size_t>(kMaxContexts)) {
            if (count) *count = static_cast<int32_t>(i);
            return ZELO32_ERR_ARGUMENT;
        }
        const int32_t ctx = ZELO32_ASR(asrCtxOpen, db, user.c_str(), names[i].c_str(), 0);
        if (badHandle(ctx)) {
            if (count) *count = static_cast<int32_t>(i);
            return engineError(ctx);
        }
        a.contexts[i] = ctx;
        // The engine gets the full name, while the copy kept for contextNamed is cut to 199
        // characters.
        a.names[i] = names[i].substr(0, kNameSize - 1);
        // Raised after each context rather than once at the end, so that closeSlot closes exactly
        // those opened when a later one fails.
        a.contextCount = static_cast<int32_t>(i + 1);
    }
    a.currentContext = a.contextCount;
    if (count) *count = a.contextCount;
    a.activation.assign(static_cast<size_t>(a.contextCount) * ASR_ACTIVATION_ENTRY_SIZE, 0);
    // Each entry starts with the 4-byte context handle; the rest of it stays zero.
    for (int32_t i = 0; i < a.contextCount; ++i)
        std::memcpy(a.activation.data() + static_cast<size_t>(i) * ASR_ACTIVATION_ENTRY_SIZE,
                    &a.contexts[static_cast<size_t>(i)], 4);
    return 0;
}

void notifyProc(const uint8_t* record);

// Step 4: the recogniser.
uint32_t openRecogniser(uint32_t s) {
    AsrSlot& a = T().slots[s];
    std::lock_guard lk(a.mu);
    const int32_t rec = ZELO32_ASR(asrRecOpenEx, a.db, "Win32", 0, 0, 0, &notifyProc, static_cast<int32_t>(s));
    if (badHandle(rec)) return engineError(rec);
    a.rec = rec;
    return 0;
}

// Steps 5 to 8: contexts activated, their words cleared, parameter 7 set; ready.
uint32_t activate(uint32_t s) {
    AsrSlot& a = T().slots[s];
    {
        std::lock_guard lk(a.mu);
        // With 3 contexts the table must hold 3 entries. It is empty if openContexts failed or an
        // earlier activate used it up, and then the step is refused.
        if (a.activation.size() != static_cast<size_t>(a.contextCount) * ASR_ACTIVATION_ENTRY_SIZE)
            return ZELO32_ERR_ARGUMENT;  // the first step did not run
        int32_t rc = ZELO32_ASR(asrRecCtxActivateEx, a.rec, a.activation.data(), a.contextCount, 0);
        // Dropped whatever the call returned: a retry after a failure has to begin with
        // openContexts again.
        a.activation.clear();
        // The first failing call ends the loop and skips the parameter, and its code is the one
        // returned.
        for (int32_t i = 0; rc == 0 && i < a.contextCount; ++i)
            rc = ZELO32_ASR(asrRecSetActiveWords, a.rec, a.contexts[static_cast<size_t>(i)], 0, nullptr, "\0");
        const int32_t one = 1;
        if (rc == 0) rc = ZELO32_ASR(asrRecSetParam, a.rec, 7, &one, 4);
        if (rc != 0) return engineError(rc);
    }
    LibraryState& L = lib();
    // The slot mutex was released at the end of the block above, before slotMu is taken. The slot
    // becomes ready or lent only here, after every engine step succeeded.
    std::lock_guard lk(L.slotMu);
    // A slot opened for the instance that borrowed it stays with that instance.
    if (L.asrSlotOwner[s] < 0) L.asrSlotState[s] = 1;
    else L.asrSlotState[s] = 2;
    return 0;
}

uint32_t openSlot(uint32_t s, const std::vector<std::string>& names, int32_t* count) {
    uint32_t rc = openContexts(s, names, count);
    if (rc == 0) rc = openRecogniser(s);
    if (rc == 0) rc = activate(s);
    // A partly opened slot is closed again, which also detaches it from an instance that had
    // borrowed it.
    if (rc != 0 && T().slots[s].db != 0) closeSlot(s);
    return rc;
}

// Recognition of the instance stops; keepSlot leaves its slot lent (a new start follows).
void stopRecognition(InstanceRecord& r, bool keepSlot, bool release) {
    const int s = slotOf(r);
    // Cleared before the engine is stopped, so a result that arrives during the stop finds no
    // callback.
    T().callback[static_cast<size_t>(r.slot)] = nullptr;
    if (s < 0) return;
    AsrSlot& a = T().slots[static_cast<size_t>(s)];
    bool locked;
    {
        std::lock_guard lk(a.mu);
        stopEngine(a);
        if (release) a.locked = false;
        // Copied out because returnSlot takes slotMu, which must wait until the slot mutex is
        // released.
        locked = a.locked;
    }
    if (!keepSlot && !locked) returnSlot(r);
}

// Handed to the engine as its notification procedure. It does not take the slot mutex, which other
// functions hold across engine calls, and it has released slotMu before the application's callback
// runs, so that callback may call the exports again.
void notifyProc(const uint8_t* record) {
    if (!record) return;
    uint32_t rec = 0, slot = 0;
    uint16_t type = 0;
    // The fields are copied out by byte offset: recogniser handle at 0, type at 8, slot number at
    // 16. memcpy makes no demand on the record's alignment.
    std::memcpy(&rec, record, 4);
    std::memcpy(&type, record + 8, 2);
    std::memcpy(&slot, record + 16, 4);
    const int32_t recHandle = static_cast<int32_t>(rec);
    int32_t owner = -1;
    {
        std::lock_guard lk(lib().slotMu);
        // The slot number is checked against the slot count before it is used as an index. A slot
        // that is closed or ready has no owner to report to, so owner stays -1.
        if (slot < lib().asrSlotCount && lib().asrSlotState[slot] == 2) owner = lib().asrSlotOwner[slot];
    }
    if (type == ASR_NOTIFY_RESULT && owner >= 0) {
        const uint8_t selector[8] = {0, 0, 1, 0, 0, 0, 0, 0};
        int32_t size = 0;
        // The first query passes no buffer and asks for the size only. A result that ends at or
        // before the word's offset holds no word and is skipped.
        if (ZELO32_ASR(asrNotifyQuery, recHandle, ASR_QUERY_RESULT, selector, 8, nullptr, &size) == 0 &&
            size > ASR_RESULT_WORD_AT) {
            // One byte more than the size, all zero, so the word handed to the callback is
            // terminated even if the engine fills the whole block.
            std::vector<uint8_t> block(static_cast<size_t>(size) + 1, 0);
            if (ZELO32_ASR(asrNotifyQuery, recHandle, ASR_QUERY_RESULT, selector, 8, block.data(), &size) == 0) {
                InstanceRecord& r = instanceAt(owner);
                if (ZELO32_ASR_PROC cb = T().callback[static_cast<size_t>(owner)].load()) {
                    uint16_t score = 0;
                    std::memcpy(&score, block.data() + ASR_RESULT_SCORE_AT, 2);
                    const char* word = reinterpret_cast<const char*>(block.data() + ASR_RESULT_WORD_AT);
                    const int32_t h = r.handle.load();
                    tracef(h, 8, "DLL-> ON_ASR(\"%s\",0x%x)", cleanTraceText(word), score);
                    cb(h, word, score, 0, "", r.userValue);
                }
            }
        }
    }
    // Reached for every non-null record, also for other types, slots without an owner and failed
    // queries.
    ZELO32_ASR(asrNotifyRelease, recHandle);
}

// Turns the zero-separated word list into one line for the trace: "yes" and "no" become "yes, no".
std::string wordTrace(const char* words) {
    std::string out;
    for (const std::string& w : listOf(words)) out += (out.empty() ? "" : ", ") + w;
    return cleanTraceText(out.c_str());
}

// Starts recognition on the instance's slot with context number ctx (lent and stopped).
uint32_t startOnSlot(InstanceRecord& r, int s, int32_t ctx, const char* words, int32_t mode) {
    AsrSlot& a = T().slots[static_cast<size_t>(s)];
    const int32_t h = r.handle.load();
    std::lock_guard lk(a.mu);
    // contextNamed gives -1 for an unknown name, so a wrong name and a wrong number end in the
    // same refusal.
    if (ctx < 0 || ctx >= a.contextCount) {
        tracef(h, 2, "INT-> ASR-Start: Context does not exist");
        return ZELO32_ERR_ARGUMENT;
    }
    // Only the two low bits of the mode reach the engine: 7 is passed as 3.
    if (int32_t rc = ZELO32_ASR(asrRecSetMode, a.rec, mode & 3)) return engineError(rc);
    const char* list = words ? words : "\0";
    if (int32_t rc = ZELO32_ASR(asrRecSetActiveWords, a.rec, a.contexts[static_cast<size_t>(ctx)], 0, nullptr, list))
        return engineError(rc);
    tracef(h, 2, "INT-> ASR words: %s", wordTrace(list));
    // Recorded as soon as the words are active. If opening the audio or starting fails below,
    // stopEngine can then see which context to clear.
    a.currentContext = ctx;
    const bool alaw = callOf(r).law.load() != kLawUlaw;
    tracef(h, 2, alaw ? "INT-> selected ALAW" : "INT-> selected MULAW");
    // Fills a wave format header field by field: tag at 0, channels at 2, samples per second at 4,
    // bytes per second at 8, block alignment at 12, bits per sample at 14. One channel of 8-bit
    // samples makes 8000 samples equal 8000 bytes a second, so rate serves both fields.
    uint8_t format[ASR_WAVE_FORMAT_SIZE] = {};
    const uint16_t tag = alaw ? ASR_FORMAT_ALAW : ASR_FORMAT_ULAW, channels = 1, align = 1, bits = 8;
    const uint32_t rate = 8000;
    std::memcpy(format, &tag, 2);
    std::memcpy(format + 2, &channels, 2);
    std::memcpy(format + 4, &rate, 4);
    std::memcpy(format + 8, &rate, 4);
    std::memcpy(format + 12, &align, 2);
    std::memcpy(format + 14, &bits, 2);
    if (int32_t rc = ZELO32_ASR(asrRecAcqOpenEx, a.rec, format, 0)) return engineError(rc);
    // The audio input is already open here. It is closed at once because stopEngine leaves it
    // alone when the recogniser is idle.
    if (int32_t rc = ZELO32_ASR(asrRecStart, a.rec, 0, 0)) {
        ZELO32_ASR(asrRecAcqClose, a.rec);
        return engineError(rc);
    }
    return 0;
}

// Context number of an exact name among the slot's open contexts; -1 when none.
int32_t contextNamed(int s, const char* name) {
    AsrSlot& a = T().slots[static_cast<size_t>(s)];
    std::lock_guard lk(a.mu);
    for (int32_t i = 0; name && i < a.contextCount; ++i)
        if (a.names[static_cast<size_t>(i)] == name) return i;
    return -1;
}

int32_t onAsr(const char* name, int32_t handle, int slot, ZELO32_ASR_PROC callback, int32_t ctx,
              const char* ctxName, const char* words, int32_t mode) {
    InstanceRecord& r = instanceAt(slot);
    // A null callback means stop. It succeeds even when nothing runs, and the slot goes back
    // unless it is locked.
    if (!callback) {
        std::lock_guard lk(T().instanceMu[static_cast<size_t>(slot)]);
        stopRecognition(r, false, false);
        return refuse(name, handle, 0);
    }
    if (!voiceCallActive(r, 0)) return refuse(name, handle, ZELO32_ERR_STATE);
    // Lending takes the instance's callback lock, which the call's clearing holds while it
    // stops recognition: never inside the instance's recognition lock.
    if (uint32_t rc = allocAsrSlot(slot)) return refuse(name, handle, rc);
    std::lock_guard lk(T().instanceMu[static_cast<size_t>(slot)]);
    // Read again under the recognition mutex, as the slot may have been given back between lending
    // and locking.
    const int s = slotOf(r);
    if (s < 0) return refuse(name, handle, ZELO32_ERR_NO_ASR_SLOT);  // the call ended meanwhile
    // Ends an earlier recognition but keeps the slot, so the new start does not have to compete
    // for one. This also removes the old callback, which therefore gets no results for the new
    // words.
    stopRecognition(r, true, false);
    if (ctxName) ctx = contextNamed(s, ctxName);
    const uint32_t rc = startOnSlot(r, s, ctx < 0 ? INT32_MAX : ctx, words, mode);
    if (rc != 0) {
        // A failed start undoes itself: words cleared and the slot given back, unless locked.
        stopRecognition(r, false, false);
        return refuse(name, handle, rc);
    }
    // Set only after the engine has started; until then asrDataIndication drops the call's audio.
    T().callback[static_cast<size_t>(slot)] = callback;
    return refuse(name, handle, 0);
}

}  // namespace

void asrDataIndication(InstanceRecord& r, const uint8_t* data, uint32_t n) {
    // Checked first without a lock, so a call without recognition costs no locking. The check is
    // repeated below because a stop may have run before the mutex was obtained.
    if (!T().callback[static_cast<size_t>(r.slot)].load() || n == 0) return;
    std::lock_guard lk(T().instanceMu[static_cast<size_t>(r.slot)]);
    const int s = slotOf(r);
    if (s < 0 || !T().callback[static_cast<size_t>(r.slot)].load()) return;
    // The recogniser was told standard G.711: a controller that keeps line order gets its
    // bytes turned round first.
    std::vector<uint8_t> standard(data, data + n);
    if (lib().block().u32(blk::SWAPBITS) != 1) G711Tables::Reverse(data, standard.data(), n);
    AsrSlot& a = T().slots[static_cast<size_t>(s)];
    // The instance mutex alone is not enough: ZELO32_ASR_PARAM works on the same recogniser
    // holding only the slot mutex.
    std::lock_guard sl(a.mu);
    if (int32_t rc = ZELO32_ASR(asrRecAcqWaveBuffer, a.rec, standard.data(), static_cast<int32_t>(n)))
        tracef(r.handle.load(), 2, "INT-> HandleASR: asrRecAcqWaveBuffer: %d", rc);
}

// Without release a locked slot stays with the instance for its next recognition; with release the
// lock is lifted and the slot goes back.
void asrInstanceStop(InstanceRecord& r, bool release) {
    std::lock_guard lk(T().instanceMu[static_cast<size_t>(r.slot)]);
    stopRecognition(r, false, release);
    if (release) returnSlot(r);
}

void asrShutdown() {
    // Must run before the engines are unloaded, since closing the slots needs the bound entries.
    if (!asrEngine().loaded()) return;
    for (uint32_t s = 0; s < slotCount(); ++s) closeSlot(s);
}

void freeAsrTable() { asrTable.free(); }

}  // namespace zelo32

using namespace zelo32;

extern "C" {

ZELO32_API int32_t ZELO32_ASR_ALLINIT(const char* user, int32_t* count, const char* contexts, int32_t value) {
    ZELO32_FRAME_STARTUP("ZELO32_ASR_ALLINIT");
    tracef(0, 8, "APPL-> ZELO32_ASR_ALLINIT(\"%s\",0x%x)", cleanTraceText(user), static_cast<uint32_t>(value));
    const uint32_t n = slotCount();
    if (n == 0) return refuse("ZELO32_ASR_ALLINIT", 0, ZELO32_ERR_CAPABILITY);
    const auto names = listOf(contexts);
    if (names.empty()) return refuse("ZELO32_ASR_ALLINIT", 0, ZELO32_ERR_ARGUMENT);
    setEngineUserName(user);
    // All slots are closed before the first is opened. If slot 2 of 4 then fails, slots 0 and 1
    // stay ready while 2 and 3 are closed, and count comes from the last slot that wrote it.
    for (uint32_t s = 0; s < n; ++s) closeSlot(s);
    for (uint32_t s = 0; s < n; ++s) {
        tracef(0, 2, "Init ASR Instance(%d)", s);
        const uint32_t rc = openSlot(s, names, count);
        tracef(0, 2, "done (%d)", rc);
        if (rc != 0) return refuse("ZELO32_ASR_ALLINIT", 0, rc);
    }
    return refuse("ZELO32_ASR_ALLINIT", 0, 0);
}

// Sets only the user name; the slots are opened afterwards by ZELO32_ASR_INIT or by the steps
// INIT0, INIT1 and INIT2.
ZELO32_API int32_t ZELO32_ASR_ALLINIT2(const char* user, int32_t value) {
    ZELO32_FRAME_STARTUP("ZELO32_ASR_ALLINIT2");
    tracef(0, 8, "APPL-> ZELO32_ASR_ALLINIT2(\"%s\",0x%x)", cleanTraceText(user), static_cast<uint32_t>(value));
    if (slotCount() == 0) return refuse("ZELO32_ASR_ALLINIT2", 0, ZELO32_ERR_CAPABILITY);
    setEngineUserName(user);
    return refuse("ZELO32_ASR_ALLINIT2", 0, 0);
}

ZELO32_API int32_t ZELO32_ASR_INIT(int32_t handle, int32_t* count, const char* contexts, int32_t) {
    ZELO32_FRAME_INSTANCE("ZELO32_ASR_INIT", handle, slot);
    InstanceRecord& r = instanceAt(slot);
    // The slot numbered like the instance: an instance beyond the slot count has none.
    if (static_cast<uint32_t>(slot) >= slotCount()) return refuse("ZELO32_ASR_INIT", handle, ZELO32_ERR_CAPABILITY);
    // An instance is first when no lower-numbered open instance has the same application name.
    // With instances 0, 2 and 5 of one application, a call for 0 closes slots 0, 2 and 5 and opens
    // 0; calls for 2 and 5 then replace just their own. The call for 0 therefore has to come
    // before the others, or it closes what they opened.
    bool first = true;
    for (int i = 0; i < slot && first; ++i)
        if (instanceAt(i).handle.load() != 0 && instanceAt(i).applicationName == r.applicationName) first = false;
    if (first) {
        for (int i = 0; i < kMaxInstances; ++i) {
            InstanceRecord& o = instanceAt(i);
            if (o.handle.load() != 0 && o.applicationName == r.applicationName && static_cast<uint32_t>(i) < slotCount())
                closeSlot(static_cast<uint32_t>(i));
        }
    } else {
        closeSlot(static_cast<uint32_t>(slot));
    }
    return refuse("ZELO32_ASR_INIT", handle, openSlot(static_cast<uint32_t>(slot), listOf(contexts), count));
}

ZELO32_API int32_t ZELO32_ASR_INIT0(int32_t handle, int32_t* count, const char* contexts, int32_t) {
    ZELO32_FRAME_INSTANCE("ZELO32_ASR_INIT0", handle, slot);
    InstanceRecord& r = instanceAt(slot);
    if (uint32_t rc = allocAsrSlot(slot)) return refuse("ZELO32_ASR_INIT0", handle, rc);
    const uint32_t s = static_cast<uint32_t>(slotOf(r));
    closeSlot(s);
    {
        // Closing detached the slot: it stays lent to this instance while it is opened.
        std::lock_guard lk(lib().slotMu);
        // Table and instance must agree: returnSlot frees a slot only if its owner matches, and
        // notifyProc delivers only from state 2.
        lib().asrSlotOwner[s] = slot;
        lib().asrSlotState[s] = 2;
        r.speechSlot = static_cast<int16_t>(s);
    }
    uint32_t rc = openContexts(s, listOf(contexts), count);
    if (rc != 0) {
        // The slot stays lent but closed; a later opening step starts again.
        AsrSlot& a = T().slots[s];
        std::lock_guard lk(a.mu);
        a.activation.clear();
    }
    return refuse("ZELO32_ASR_INIT0", handle, rc);
}

// Second of the three steps, after ZELO32_ASR_INIT0 has opened the database. Unlike openSlot, a
// failure here does not close what is already open.
ZELO32_API int32_t ZELO32_ASR_INIT1(int32_t handle, int32_t) {
    ZELO32_FRAME_INSTANCE("ZELO32_ASR_INIT1", handle, slot);
    if (uint32_t rc = allocAsrSlot(slot)) return refuse("ZELO32_ASR_INIT1", handle, rc);
    return refuse("ZELO32_ASR_INIT1", handle, openRecogniser(static_cast<uint32_t>(slotOf(instanceAt(slot)))));
}

// Last step: uses up the table made by ZELO32_ASR_INIT0. As the slot has an owner, activate marks
// it lent rather than ready.
ZELO32_API int32_t ZELO32_ASR_INIT2(int32_t handle, int32_t) {
    ZELO32_FRAME_INSTANCE("ZELO32_ASR_INIT2", handle, slot);
    if (uint32_t rc = allocAsrSlot(slot)) return refuse("ZELO32_ASR_INIT2", handle, rc);
    return refuse("ZELO32_ASR_INIT2", handle, activate(static_cast<uint32_t>(slotOf(instanceAt(slot)))));
}

ZELO32_API int32_t ZELO32_ASR_LOCK(int32_t handle, int32_t lock) {
    ZELO32_FRAME_INSTANCE("ZELO32_ASR_LOCK", handle, slot);
    InstanceRecord& r = instanceAt(slot);
    // Done before the recognition mutex is taken, as in onAsr. Whatever the reason for failing,
    // the caller is told that there is no slot.
    if (lock && allocAsrSlot(slot) != 0) return refuse("ZELO32_ASR_LOCK", handle, ZELO32_ERR_NO_ASR_SLOT);
    std::lock_guard lk(T().instanceMu[static_cast<size_t>(slot)]);
    const int s = slotOf(r);
    if (lock) {
        if (s < 0) return refuse("ZELO32_ASR_LOCK", handle, ZELO32_ERR_NO_ASR_SLOT);
        AsrSlot& a = T().slots[static_cast<size_t>(s)];
        std::lock_guard sl(a.mu);
        a.locked = true;
    } else if (s >= 0) {
        {
            // This scope has to end before stopRecognition, which takes the same mutex again.
            // Unlocking also ends a running recognition and gives the slot back.
            AsrSlot& a = T().slots[static_cast<size_t>(s)];
            std::lock_guard sl(a.mu);
            a.locked = false;
        }
        stopRecognition(r, false, false);
    }
    return refuse("ZELO32_ASR_LOCK", handle, 0);
}

// Passes the parameter to the recogniser as given. A slot borrowed for this is not returned here,
// so it is still the instance's own when a recognition starts.
ZELO32_API int32_t ZELO32_ASR_PARAM(int32_t handle, int32_t parameter, void* value, int32_t size) {
    ZELO32_FRAME_INSTANCE("ZELO32_ASR_PARAM", handle, slot);
    InstanceRecord& r = instanceAt(slot);
    if (!voiceCallActive(r, 0)) return refuse("ZELO32_ASR_PARAM", handle, ZELO32_ERR_STATE);
    if (uint32_t rc = allocAsrSlot(slot)) return refuse("ZELO32_ASR_PARAM", handle, rc);
    const int s = slotOf(r);
    if (s < 0) return refuse("ZELO32_ASR_PARAM", handle, ZELO32_ERR_NO_ASR_SLOT);
    AsrSlot& a = T().slots[static_cast<size_t>(s)];
    std::lock_guard sl(a.mu);
    const int32_t rc = ZELO32_ASR(asrRecSetParam, a.rec, parameter, value, size);
    return refuse("ZELO32_ASR_PARAM", handle, rc == 0 ? 0 : engineError(rc));
}

ZELO32_API int32_t ZELO32_ON_ASR(int32_t handle, ZELO32_ASR_PROC callback, int32_t context, const char* words,
                                 int32_t mode) {
    ZELO32_FRAME_INSTANCE("ZELO32_ON_ASR", handle, slot);
    return onAsr("ZELO32_ON_ASR", handle, slot, callback, context, nullptr, words, mode);
}

ZELO32_API int32_t ZELO32_ON_ASR2(int32_t handle, ZELO32_ASR_PROC callback, const char* context, const char* words,
                                  int32_t mode) {
    ZELO32_FRAME_INSTANCE("ZELO32_ON_ASR2", handle, slot);
    // A null context is replaced so that onAsr still searches by name; the number -1 is not used
    // on this path.
    return onAsr("ZELO32_ON_ASR2", handle, slot, callback, -1, context ? context : "", words, mode);
}

}  // extern "C"
