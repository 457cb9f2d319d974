// Test stand-in for libzelo32.so: exports the entries a line uses, records every request and
// keeps the installed callbacks for the test to fire. Built twice; the second build lacks
// ZELO32_SENDWAVE2.
#include "fake_zelo32.h"

#include <cstring>
#include <thread>
#include <type_traits>

#include "zelo32.h"

namespace rt = tavrix::runtime;

namespace {

FakeZelo32 gState;

// Takes the first scripted result and removes it, so a queue of {5, 0} answers 5, then 0, and from
// then on 0 because it is empty. The argument must be one of the queues in gState, since that is
// what the lock protects.
int32_t Next(std::vector<int32_t>& results) {
    std::lock_guard lock(gState.mu);
    if (results.empty()) return 0;
    const int32_t r = results.front();
    results.erase(results.begin());
    return r;
}

// Turns a null pointer into a visible marker, because building a std::string from null is
// undefined and an empty string would hide the difference between no text and an empty one.
std::string Text(const char* s) { return s != nullptr ? std::string(s) : std::string("<null>"); }

// Locks only for the append and has released the mutex on return. std::mutex is not recursive, so
// a caller that already holds it would block itself here.
void Record(FakeZelo32Call call) {
    std::lock_guard lock(gState.mu);
    gState.calls.push_back(std::move(call));
}

// Stores the callback through a reference into gState.callbacks and adds the entry's name to
// registrations, not to calls. A null callback is stored and listed in the same way, so removing a
// callback also leaves a trace.
template <class Proc>
int32_t Install(const char* name, Proc& slot, Proc callback) {
    std::lock_guard lock(gState.mu);
    slot = callback;
    gState.callbacks.registrations.emplace_back(name);
    return 0;
}

// Copies n bytes so that the record outlives the caller's buffer. Null gives an empty vector
// whatever n says; otherwise n bytes must be readable at p.
std::vector<uint8_t> Bytes(const void* p, size_t n) {
    if (p == nullptr) return {};
    const auto* b = static_cast<const uint8_t*>(p);
    return std::vector<uint8_t>(b, b + n);
}

}  // namespace

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))
// Compares the exported function's pointer type with the binding's type at compile time. An extern
// "C" symbol carries no parameter types, so without this check a differing signature would link
// and only show as garbled arguments at run time.
#define FAKE_CHECK(name, type) \
    static_assert(std::is_same_v<decltype(&name), rt::type>, #name " differs from the binding")

// Gives out the address of the live block, not a copy. A test that reads or scripts it while other
// threads may call entries has to lock its mutex.
FAKE_EXPORT FakeZelo32* fake_zelo32_state() { return &gState; }

// Restores the scripted values and empties the records under one lock. The two waiting counters
// are left alone because each held call lowers its own counter when it leaves; zeroing them here
// would drive them negative.
FAKE_EXPORT void fake_zelo32_reset() {
    std::lock_guard lock(gState.mu);
    gState.countResult = 0;
    gState.controllers.clear();
    gState.registerResult = 0;
    // The first successful registration after a reset gets 0x101, the next 0x102.
    gState.nextHandle = 0x101;
    gState.initResult = 0;
    gState.canRunResult = 0;
    gState.stopListenResult = 0;
    // Unlike the other results, this one defaults to an error, because 0 would claim that a
    // watchdog device is there.
    gState.watchdogPresent = ZELO32_ERR_CAPABILITY;
    gState.sendWaveResult = 0;
    gState.sendWaveCount = -1;
    gState.stopCount = 0;
    gState.stopPosition = 0;
    gState.recWaveResult = 0;
    gState.asrStartResult = 0;
    gState.ttsLineResult = 0;
    gState.ttsFileResult = 0;
    gState.echoCancelResult = 0;
    gState.backgroundResult = 0;
    gState.asrAllInitResult = 0;
    gState.asrAllInitIndex = 0;
    gState.asrAllInitHeld = false;
    gState.ttsAllInitResult = 0;
    gState.ttsAllInitIndex = 0;
    gState.ttsAllInitHeld = false;
    gState.calls.clear();
    gState.callbacks = FakeZelo32Callbacks{};
    gState.releasedHandle = 0;
    gState.connectResults.clear();
    gState.disconnectResults.clear();
    gState.startupResults.clear();
    gState.acceptResults.clear();
    gState.alertResults.clear();
    gState.deflectResults.clear();
    gState.switchT30Result = 0;
    gState.sendFaxResult = 0;
    gState.sendFaxCount = -1;
    gState.recFaxResult = 0;
    gState.progressResult = 0;
    for (int32_t& p : gState.progress) p = 0;
    gState.dtmfSendResult = 0;
    gState.pageSendResult = 0;
}

// Joins before returning, so context may point to the caller's stack. The caller must not hold
// gState.mu if fn takes it, directly or through an entry, or both threads would wait forever.
FAKE_EXPORT void fake_zelo32_on_library_thread(void (*fn)(void*), void* context) {
    std::thread t(fn, context);
    t.join();
}

// ---- Library level ---------------------------------------------------------------------

FAKE_EXPORT int32_t ZELO32_GETCAPS(int32_t controller, int32_t* count, int32_t* bChannels,
                                   uint32_t* capabilities) {
    std::lock_guard lock(gState.mu);
    // The braces follow the fields of FakeZelo32Call: name, handle, numbers, texts, block. Handle
    // 0 stands in entries that take none.
    gState.calls.push_back({"ZELO32_GETCAPS", 0, {controller}, {}, {}});
    // Written before the checks below, so the count comes back with a failing query as well.
    if (count != nullptr) *count = static_cast<int32_t>(gState.controllers.size());
    if (controller == 0) return gState.countResult;
    // Controllers count from 1 while the vector counts from 0: with two scripted, 1 and 2 read
    // elements 0 and 1, and 3 is out of range.
    if (controller > static_cast<int32_t>(gState.controllers.size())) return ZELO32_ERR_RANGE;
    const FakeZelo32Controller& c = gState.controllers[static_cast<size_t>(controller - 1)];
    // A scripted failure returns before the channel and capability outputs are written. They are
    // dereferenced without a null test on success, so that query needs both pointers.
    if (c.result != 0) return c.result;
    *bChannels = c.channels;
    *capabilities = c.caps;
    return 0;
}

// Reports success without recording the call or writing an output; the caller's variables keep
// their values.
FAKE_EXPORT int32_t ZELO32_GETVERSION(int32_t*, int32_t*, char*, int32_t*, int32_t*, int32_t*,
                                      int32_t*, char*, char*) {
    return 0;
}

FAKE_EXPORT int32_t ZELO32_TRACE(int32_t handle, uint32_t mask, const char* file) {
    Record({"ZELO32_TRACE", handle, {mask}, {Text(file)}, {}});
    return 0;
}

FAKE_EXPORT int32_t ZELO32_REGISTER(int32_t* handle, int32_t controller,
                                    const char* applicationName, const char* applicationText,
                                    int32_t blockLength, int32_t windowCount, int32_t reserved,
                                    uintptr_t userValue) {
    std::lock_guard lock(gState.mu);
    gState.calls.push_back({"ZELO32_REGISTER", 0,
                            {controller, blockLength, windowCount, reserved},
                            {Text(applicationName), Text(applicationText)}, {}});
    // A refused registration uses up no handle and leaves the callbacks of the previous instance
    // installed.
    if (gState.registerResult != 0) {
        *handle = 0;
        return gState.registerResult;
    }
    *handle = gState.nextHandle++;
    // A new instance starts without callbacks, and the list of registrations starts over with it.
    // The user value has to be stored after this line or it would be wiped.
    gState.callbacks = FakeZelo32Callbacks{};
    gState.callbacks.user = userValue;
    return 0;
}

// Records the handle even when it refuses it as zero or negative. The installed callbacks stay in
// the block, so they remain readable after the release.
FAKE_EXPORT int32_t ZELO32_RELEASE(int32_t handle) {
    std::lock_guard lock(gState.mu);
    gState.releasedHandle = handle;
    gState.calls.push_back({"ZELO32_RELEASE", handle, {}, {}, {}});
    return handle > 0 ? 0 : ZELO32_ERR_HANDLE;
}

// Records the channel counts (first the controller count), the kind, the description and the
// two slot counts.
FAKE_EXPORT int32_t ZELO32_INIT(const int32_t* channels, int32_t controllers, const char* kind,
                                const char* description, uint32_t, uint32_t, uint32_t, uint32_t,
                                int32_t asrSlots, uint32_t, int32_t ttsSlots) {
    // Braces make one element that holds the count, where parentheses would make that many zeros.
    // Two controllers with 30 and 2 channels, 4 recognition slots and 1 speech slot are recorded
    // as {2, 30, 2, 4, 1}.
    std::vector<int64_t> ints{controllers};
    for (int32_t i = 0; channels != nullptr && i < controllers; ++i) ints.push_back(channels[i]);
    ints.push_back(asrSlots);
    ints.push_back(ttsSlots);
    std::lock_guard lock(gState.mu);
    gState.calls.push_back({"ZELO32_INIT", 0, ints, {Text(kind), Text(description)}, {}});
    return gState.initResult;
}

FAKE_EXPORT int32_t ZELO32_VERSION_CAN_RUN(const char* kind) {
    std::lock_guard lock(gState.mu);
    gState.calls.push_back({"ZELO32_VERSION_CAN_RUN", 0, {}, {Text(kind)}, {}});
    return gState.canRunResult;
}

// 0 tells whether a device is there; 1 to 3 succeed only when one is.
namespace {

// Records the user name as the first text and each name of the list block after it.
// The result is read under the lock: the caller may be any thread.
int32_t AllInit(const char* name, const char* user, int32_t* index, const char* list, bool asr) {
    FakeZelo32Call call{name, 0, {}, {Text(user)}, {}};
    // The list is a run of NUL-terminated names closed by an empty one. For "a", "b" and the
    // closing NUL the step is strlen + 1, so p visits "a", then "b", then stops; a null or empty
    // list adds nothing.
    for (const char* p = list; p != nullptr && *p != '\0'; p += std::strlen(p) + 1)
        call.texts.emplace_back(p);
    // A unique_lock is needed because the wait below must release the mutex, which lets the test
    // and the other entries work while this call is held.
    std::unique_lock lock(gState.mu);
    // Recorded before the wait, so a test can see the request while it is still unanswered.
    gState.calls.push_back(std::move(call));
    int32_t& waiting = asr ? gState.asrAllInitWaiting : gState.ttsAllInitWaiting;
    ++waiting;
    // Tells a test waiting on the same condition variable that the waiting counter has gone up.
    gState.allInitChanged.notify_all();
    // Returns at once when no hold is set. Both kinds of call share the condition variable, so
    // each checks its own flag and goes back to sleep when the other kind was let go.
    gState.allInitChanged.wait(lock, [asr] { return !(asr ? gState.asrAllInitHeld : gState.ttsAllInitHeld); });
    --waiting;
    // The index and the result are read after the wait, so values the test scripts during the hold
    // are the ones handed back.
    if (index != nullptr) *index = asr ? gState.asrAllInitIndex : gState.ttsAllInitIndex;
    return asr ? gState.asrAllInitResult : gState.ttsAllInitResult;
}

}  // namespace

FAKE_EXPORT int32_t ZELO32_ASR_ALLINIT(const char* user, int32_t* index, const char* list,
                                       int32_t) {
    return AllInit("ZELO32_ASR_ALLINIT", user, index, list, true);
}

FAKE_EXPORT int32_t ZELO32_TTS_ALLINIT(const char* user, int32_t* index, const char* list,
                                       int32_t) {
    return AllInit("ZELO32_TTS_ALLINIT", user, index, list, false);
}

// One scripted value answers each command; the command itself is only recorded.
FAKE_EXPORT int32_t ZELO32_WATCHDOG2(uint32_t command) {
    std::lock_guard lock(gState.mu);
    gState.calls.push_back({"ZELO32_WATCHDOG2", 0, {command}, {}, {}});
    return gState.watchdogPresent;
}

FAKE_EXPORT int32_t ZELO32_COMMENT(int32_t handle, const char* text) {
    Record({"ZELO32_COMMENT", handle, {}, {Text(text)}, {}});
    return 0;
}

// ---- Callback registrations ------------------------------------------------------------

#define FAKE_ON(NAME, Proc, field)                                                    \
    FAKE_EXPORT int32_t NAME(int32_t, rt::Proc callback) {                          \
        return Install(#NAME, gState.callbacks.field, callback);                    \
    }

// Each line below becomes an exported entry that ignores the handle and passes its slot to
// Install. This one sets callbacks.disconnect and adds "ZELO32_ON_DISCONNECT" to registrations.
FAKE_ON(ZELO32_ON_DISCONNECT, Zelo32DisconnectProc, disconnect)
FAKE_ON(ZELO32_ON_ACTIVE, Zelo32ActiveProc, active)
FAKE_ON(ZELO32_ON_COMPLETE, Zelo32CompleteProc, complete)
FAKE_ON(ZELO32_ON_PROGRESS, Zelo32ProgressProc, progress)
FAKE_ON(ZELO32_ON_REDIR, Zelo32RedirProc, redir)
FAKE_ON(ZELO32_ON_NAME, Zelo32NameProc, name)
FAKE_ON(ZELO32_ON_KEYPAD, Zelo32TextProc, keypad)
FAKE_ON(ZELO32_ON_USERUSER, Zelo32TextProc, userUser)
FAKE_ON(ZELO32_ON_DISPLAY, Zelo32TextProc, display)
FAKE_ON(ZELO32_ON_CHANID, Zelo32ChanIdProc, chanId)
FAKE_ON(ZELO32_ON_HOLD, Zelo32HoldProc, hold)
FAKE_ON(ZELO32_ON_DDI, Zelo32TextProc, ddi)
FAKE_ON(ZELO32_ON_CHARGE, Zelo32ChargeProc, charge)

FAKE_EXPORT int32_t ZELO32_ON_CONNECT2(int32_t handle, rt::Zelo32Connect2Proc callback,
                                       uint32_t mask) {
    // Record must finish before the lock on the next line is taken, since it locks the same mutex.
    Record({"ZELO32_ON_CONNECT2", handle, {mask}, {}, {}});
    std::lock_guard lock(gState.mu);
    gState.callbacks.connect2 = callback;
    gState.callbacks.listenMask = mask;
    // Mask 0 ends listening, and only that can be scripted to fail. The callback and the mask have
    // been replaced by then, even when a failure is returned.
    return mask == 0 ? gState.stopListenResult : 0;
}

// Leaves no entry in calls or registrations; the stored pointer and mode are the only trace.
FAKE_EXPORT int32_t ZELO32_ON_DTMF(int32_t, rt::Zelo32TextProc callback, uint32_t mode) {
    std::lock_guard lock(gState.mu);
    gState.callbacks.dtmf = callback;
    gState.callbacks.dtmfMode = mode;
    return 0;
}

FAKE_EXPORT int32_t ZELO32_ON_ENERGY(int32_t, rt::Zelo32EnergyProc callback, int32_t) {
    std::lock_guard lock(gState.mu);
    gState.callbacks.energy = callback;
    return 0;
}

FAKE_EXPORT int32_t ZELO32_ON_ASR(int32_t handle, rt::Zelo32AsrProc callback, int32_t context,
                                  const char* words, int32_t mode) {
    size_t n = 0;  // the double-NUL-terminated list with its last NUL
    // Stops at a NUL that follows another NUL, or at a NUL in first place. For "ja", "nein" and
    // the closing NUL, n passes the NULs at 2 and 7 and stops at 8, so 9 bytes are copied; an
    // empty list gives 1 byte.
    if (words != nullptr)
        while (words[n] != '\0' || (n > 0 && words[n - 1] != '\0')) ++n;
    // The callback is recorded as 1 or 0, which tells a start from a stop without comparing
    // pointers.
    Record({"ZELO32_ON_ASR", handle, {callback != nullptr, context, mode},
            {}, Bytes(words, words != nullptr ? n + 1 : 0)});
    std::lock_guard lock(gState.mu);
    gState.callbacks.asr = callback;
    // Stopping, which is a null callback, succeeds whatever is scripted for the start.
    return callback != nullptr ? gState.asrStartResult : 0;
}
FAKE_CHECK(ZELO32_ON_ASR, Zelo32OnAsrFn);

FAKE_EXPORT int32_t ZELO32_ASR_PARAM(int32_t handle, int32_t parameter, void* value, int32_t size) {
    int32_t v = 0;
    // Only a 4-byte value is read; for another size or a null pointer the record shows 0 beside
    // the real size. memcpy avoids any demand on the alignment of value.
    if (value != nullptr && size == 4) std::memcpy(&v, value, 4);
    Record({"ZELO32_ASR_PARAM", handle, {parameter, v, size}, {}, {}});
    return 0;
}

FAKE_EXPORT int32_t ZELO32_TTS_LINE(int32_t handle, const char* text, int32_t engine, int32_t voice,
                                    int32_t contextMode, int32_t speech1, int32_t speech2,
                                    int32_t speech3, int32_t speech4, int32_t dictionary,
                                    uint32_t flags) {
    // The numbers are kept as int64_t, so the unsigned flags stay positive: 0x80000000 is recorded
    // as 2147483648.
    Record({"ZELO32_TTS_LINE", handle,
            {engine, voice, contextMode, speech1, speech2, speech3, speech4, dictionary, flags},
            {Text(text)}, {}});
    // Record has already let go of the mutex, so it can be locked again to read the scripted
    // result.
    std::lock_guard lock(gState.mu);
    return gState.ttsLineResult;
}
FAKE_CHECK(ZELO32_TTS_LINE, Zelo32TtsLineFn);

FAKE_EXPORT int32_t ZELO32_TTS_FILE(int32_t handle, const char* text, const char* waveFile,
                                    int32_t engine, int32_t voice, int32_t contextMode,
                                    int32_t speech1, int32_t speech2, int32_t speech3,
                                    int32_t speech4, int32_t dictionary, uint32_t flags) {
    Record({"ZELO32_TTS_FILE", handle,
            {engine, voice, contextMode, speech1, speech2, speech3, speech4, dictionary, flags},
            {Text(text), Text(waveFile)}, {}});
    std::lock_guard lock(gState.mu);
    return gState.ttsFileResult;
}
FAKE_CHECK(ZELO32_TTS_FILE, Zelo32TtsFileFn);

FAKE_EXPORT int32_t ZELO32_ECHO_CANCEL(int32_t handle, uint32_t onOff, uint32_t options,
                                       int32_t tailLength, int32_t preDelay) {
    Record({"ZELO32_ECHO_CANCEL", handle, {onOff, options, tailLength, preDelay}, {}, {}});
    std::lock_guard lock(gState.mu);
    return gState.echoCancelResult;
}

FAKE_EXPORT int32_t ZELO32_BACKGROUND(int32_t handle, const char* file, int32_t volume) {
    Record({"ZELO32_BACKGROUND", handle, {volume}, {Text(file)}, {}});
    std::lock_guard lock(gState.mu);
    return gState.backgroundResult;
}

// ---- Requests --------------------------------------------------------------------------

FAKE_EXPORT int32_t ZELO32_CONNECT3(int32_t handle, int32_t service, int32_t bMode,
                                    const char* called, const char* calledSub,
                                    const char* calling, const char* callingSub,
                                    const char* userUser, const char* redirNumber,
                                    uint32_t redirMode, uint32_t lineSelect, uint32_t flags,
                                    void* parameters) {
    // The size of the parameter block depends on the service: 168 bytes for 3, 76 for 5. For other
    // services nothing is copied, even if a pointer is passed. The caller's block must be at least
    // that long.
    const size_t blockSize = service == 3 ? 168 : service == 5 ? 76 : 0;
    Record({"ZELO32_CONNECT3", handle, {service, bMode, redirMode, lineSelect, flags},
            {Text(called), Text(calledSub), Text(calling), Text(callingSub), Text(userUser),
             Text(redirNumber)},
            Bytes(parameters, blockSize)});
    // Taken after recording, so a request scripted to fail still shows in calls.
    return Next(gState.connectResults);
}

FAKE_EXPORT int32_t ZELO32_DISCONNECT(int32_t handle, int32_t cause, uint32_t flags) {
    Record({"ZELO32_DISCONNECT", handle, {cause, flags}, {}, {}});
    return Next(gState.disconnectResults);
}

FAKE_EXPORT int32_t ZELO32_STARTUP_NULL(int32_t handle, uint32_t value1, uint32_t value2,
                                        const char* channelMask) {
    Record({"ZELO32_STARTUP_NULL", handle, {value1, value2}, {Text(channelMask)}, {}});
    return Next(gState.startupResults);
}

// ---- The offered call ----------------------------------------------------------------

FAKE_EXPORT int32_t ZELO32_ACCEPT(int32_t handle, int32_t answer, int32_t bMode, const char* number,
                                  const char* subaddress, uint32_t numberFlags, void* faxParameters) {
    // Only the presence of fax parameters is kept, as 1 or 0; their content is not copied.
    Record({"ZELO32_ACCEPT", handle, {answer, bMode, numberFlags, faxParameters != nullptr},
            {Text(number), Text(subaddress)}, {}});
    return Next(gState.acceptResults);
}

FAKE_EXPORT int32_t ZELO32_ALERT(int32_t handle) {
    Record({"ZELO32_ALERT", handle, {}, {}, {}});
    return Next(gState.alertResults);
}

FAKE_EXPORT int32_t ZELO32_PROCEEDING(int32_t handle) {
    Record({"ZELO32_PROCEEDING", handle, {}, {}, {}});
    // Shares its queue with ZELO32_ALERT. With {0, 5} scripted, an alert followed by this request
    // gets 0 and then 5.
    return Next(gState.alertResults);
}

FAKE_EXPORT int32_t ZELO32_CD(int32_t handle, const char* number, const char* subaddress,
                              const char* ownNumber, uint32_t flags) {
    Record({"ZELO32_CD", handle, {flags}, {Text(number), Text(subaddress), Text(ownNumber)}, {}});
    return Next(gState.deflectResults);
}
FAKE_CHECK(ZELO32_CD, Zelo32CdFn);

// Partial rerouting in the library's form: (handle, number, subaddress, own number, flags).
FAKE_EXPORT int32_t ZELO32_PR(int32_t handle, const char* number, const char* subaddress,
                              const char* ownNumber, uint32_t flags) {
    Record({"ZELO32_PR", handle, {flags}, {Text(number), Text(subaddress), Text(ownNumber)}, {}});
    // Draws from the same queue as ZELO32_CD, so the results must be scripted in the order in
    // which the two are called.
    return Next(gState.deflectResults);
}

#ifndef FAKE_ZELO32_LACKING_SENDWAVE2
FAKE_EXPORT int32_t ZELO32_SENDWAVE2(int32_t handle, int32_t* count, const char* names,
                                     uint32_t flags, int32_t* position) {
    // A positive count means that many name fields of 256 bytes, so 3 copies 768 bytes. Otherwise
    // names is read as one NUL-terminated string and must not be null.
    const size_t n = *count > 0 ? static_cast<size_t>(*count) * 256 : std::strlen(names) + 1;
    // The count and position are recorded as passed in, before the code below overwrites them.
    Record({"ZELO32_SENDWAVE2", handle, {*count, flags, *position}, {}, Bytes(names, n)});
    std::lock_guard lock(gState.mu);
    // Count 0 is the stop request: it hands back the scripted index and position and cannot fail.
    if (*count == 0) {
        *count = gState.stopCount;
        *position = gState.stopPosition;
        return 0;
    }
    // Only a failed start changes the count. With a list of 3, an error scripted and sendWaveCount
    // at 1, the caller reads 1; after a successful start it still reads 3.
    if (gState.sendWaveResult != 0 && gState.sendWaveCount != -1) *count = gState.sendWaveCount;
    return gState.sendWaveResult;
}
#endif

FAKE_EXPORT int32_t ZELO32_RECWAVE2(int32_t handle, const char* file, int32_t maxSeconds,
                                    int32_t silenceSeconds, int32_t profile, uint32_t flags,
                                    const char* comment, int32_t precutMs) {
    Record({"ZELO32_RECWAVE2", handle, {maxSeconds, silenceSeconds, profile, flags, precutMs},
            {Text(file), Text(comment)}, {}});
    std::lock_guard lock(gState.mu);
    // A call without a file is not a start, so it succeeds even when a failure is scripted.
    return file != nullptr ? gState.recWaveResult : 0;
}

// Copies 256 bytes for each name, so a count of 2 records 512. There is no single-string form as
// in ZELO32_SENDWAVE2, and *count must not be negative. The count is overwritten on both outcomes,
// which is why Record runs first.
FAKE_EXPORT int32_t ZELO32_SENDFAX(int32_t handle, int32_t* count, const char* names) {
    Record({"ZELO32_SENDFAX", handle, {*count}, {},
            Bytes(names, static_cast<size_t>(*count) * 256)});
    std::lock_guard lock(gState.mu);
    *count = gState.sendFaxResult == 0 ? -1 : gState.sendFaxCount;  // -1: started
    return gState.sendFaxResult;
}
FAKE_CHECK(ZELO32_SENDFAX, Zelo32SendFaxFn);

FAKE_EXPORT int32_t ZELO32_SWITCHT30(int32_t handle, const char* headLine, const char* stationId,
                                     uint32_t options, int32_t rate, uint32_t flags) {
    Record({"ZELO32_SWITCHT30", handle, {options, rate, flags}, {Text(headLine), Text(stationId)}, {}});
    std::lock_guard lock(gState.mu);
    return gState.switchT30Result;
}
FAKE_CHECK(ZELO32_SWITCHT30, Zelo32SwitchT30Fn);

FAKE_EXPORT int32_t ZELO32_RECFAX2(int32_t handle, const char* file, int32_t skipLines) {
    Record({"ZELO32_RECFAX2", handle, {skipLines}, {Text(file)}, {}});
    std::lock_guard lock(gState.mu);
    return gState.recFaxResult;
}
FAKE_CHECK(ZELO32_RECFAX2, Zelo32RecFax2Fn);

FAKE_EXPORT int32_t ZELO32_GETPROGRESS(int32_t handle, int32_t* size, int32_t* done, int32_t* index,
                                       int32_t* pages) {
    Record({"ZELO32_GETPROGRESS", handle, {}, {}, {}});
    std::lock_guard lock(gState.mu);
    // Same order as the progress array. Null outputs are skipped, and the others are filled even
    // when progressResult is an error.
    int32_t* out[4] = {size, done, index, pages};
    for (int i = 0; i < 4; ++i)
        if (out[i] != nullptr) *out[i] = gState.progress[i];
    return gState.progressResult;
}
FAKE_CHECK(ZELO32_GETPROGRESS, Zelo32GetProgressFn);

FAKE_EXPORT int32_t ZELO32_DTMF_SEND(int32_t handle, const char* digits, int32_t toneMs, int32_t gapMs) {
    Record({"ZELO32_DTMF_SEND", handle, {toneMs, gapMs}, {Text(digits)}, {}});
    std::lock_guard lock(gState.mu);
    return gState.dtmfSendResult;
}

FAKE_EXPORT int32_t ZELO32_PAGE_SEND(int32_t handle, const char* originator, const char* recipient,
                                     const char* message, int32_t reserved) {
    Record({"ZELO32_PAGE_SEND", handle, {reserved}, {Text(originator), Text(recipient), Text(message)}, {}});
    std::lock_guard lock(gState.mu);
    // Stays in force for later calls until the test changes it, unlike the queued results that are
    // used up one by one.
    return gState.pageSendResult;
}
FAKE_CHECK(ZELO32_PAGE_SEND, Zelo32PageSendFn);
