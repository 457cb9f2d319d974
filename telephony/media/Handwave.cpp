// The voice state of the instances and where it meets the call: data routing from the state
// machine, the completion report, and the exports that only check the call.
#include <cstring>

#include "calls/Handc20.h"
#include "calls/Handc20Call.h"
#include "media/HandwaveInstance.h"
#include "exports/Zelo32Frame.h"
#include "media/HandwaveDtmfLine.h"
#include "core/InternalHooks.h"
#include "media/HandwaveSoundCard.h"
#include "speech/Tts.h"
#include "tavrix/platform/BlockingAllowances.h"

namespace zelo32 {

namespace {

// Holds one voice state per instance slot and ties the call's events to the two play pumps and the
// recorder in it. voiceActive prepares a connection, voiceDataIndication feeds received audio to
// the recorder, voiceDataConfirmation lets a pump refill its window, and voiceEndConnection shuts
// both down. These take mediaLock and reach the state through voiceOf, which first clears what an
// earlier handle left in the slot. The ends of plays and recordings meet in reportCompletion,
// which calls the application's callback.
UnitTable<std::array<VoiceState, kMaxInstances>> voiceStates;

std::array<VoiceState, kMaxInstances>& voiceTable() { return voiceStates.get(); }

// The result is a printf format that expects the result code. Held changes the text only for
// ":lastblock"; an unknown how gets the plain form.
const char* completeForm(bool held, const char* how) {
    if (std::strcmp(how, ":lastblock") == 0) return held ? "DLL-> ON_COMPLETE(HELD:0x%02lx:lastblock)" : "DLL-> ON_COMPLETE(0x%02lx:lastblock)";
    if (std::strcmp(how, ":cancel") == 0) return "DLL-> ON_COMPLETE(0x%02lx:cancel)";
    return "DLL-> ON_COMPLETE(0x%02lx)";
}

}  // namespace

void freeVoiceTable() { voiceStates.free(); }

// Slots are reused, so a changed handle drops the old callback, resets both pumps and closes a
// running recording without a report. The state is shared between threads; callers here hold
// mediaLock.
VoiceState& voiceOf(InstanceRecord& r) {
    VoiceState& v = voiceTable()[static_cast<size_t>(r.slot)];
    const int32_t h = r.handle.load();
    if (v.owner != h) {
        v.owner = h;
        v.complete = nullptr;
        for (auto& p : v.pump) p.reset();
        v.recorder.finish();  // the handle's owner is gone: nobody to tell
    }
    return v;
}

// The returned tables pointer leads into v.tables, which the next call for the same state
// rebuilds, so a LineCoding must not be kept beyond the current operation.
LineCoding lineCodingOf(InstanceRecord& r, VoiceState& v) {
    SharedBlock& b = lib().block();
    // The block may be mapped anew after the library was freed and started again.
    v.tables.emplace(b.data() + blk::G711Tables);
    LineCoding line;
    line.tables = &*v.tables;
    line.swapBits = b.u32(blk::SWAPBITS) == 1;
    line.law = callOf(r).law.load();
    line.deliveryConfirm = b.u32(blk::DELIVERYCONFIRM) != 0;
    return line;
}

bool voiceCallActive(const InstanceRecord& r, int connection) {
    return r.connection[connection].callState.load() == state::kActive && r.bMode.load() == 1;
}

// The top bit of kind marks the held connection. The trace is written even without a callback, and
// the callback runs on the calling thread before this returns.
void reportCompletion(InstanceRecord& r, VoiceState& v, uint32_t result, uint32_t value, uint32_t kind,
                      const char* how) {
    const int32_t h = r.handle.load();
    const bool held = (kind & 0x80000000u) != 0;
    std::string form = completeForm(held, how);
    if (!v.complete) {
        tracef(h, 8, (form + ": not set").c_str(), result);
        return;
    }
    tracef(h, 8, form.c_str(), result);
    v.complete(h, static_cast<int32_t>(result), static_cast<int32_t>(value), static_cast<int32_t>(kind), r.userValue);
}

void endRecording(InstanceRecord& r, VoiceState& v, uint32_t reason) {
    if (!v.recorder.active()) return;
    RecordingEnd end;
    // Handing the file over first makes the recorder inactive, so a second end finds nothing to do
    // and the recording is reported once.
    const uint32_t ms = v.recorder.handOver(end);
    // The flush waits for the disk: a thread that must not wait hears of the end from the closer.
    if (tavrix::platform::BlockingIsRefusedHere() && endRecordingLater(r, end, reason, ms)) return;
    const tavrix::platform::ScopedAllowBlocking allowed(tavrix::platform::kRecordingEnd);
    const int err = end.complete();
    // A failed store outranks the original reason: a recording stopped by silence (39) is reported
    // as a write error (33). If the reason is already 33, nothing changes.
    if (err != 0 && reason != voice_code::kWriteError) {
        tracef(r.handle.load(), 2, "INT-> recording: file not stored at its end (%d)", err);
        reason = voice_code::kWriteError;
    }
    // Kind 1 tells the application that this is a recording; plays report kind 0, or 0x80000000 on
    // the held connection.
    reportCompletion(r, v, reason, ms, 1);
}

uint8_t* InstancePlayPort::slotData(uint32_t slot) { return r_.windowMessage(c_, slot) + capi::kDataB3Size; }

// The message is built in the slot just ahead of the audio that slotData exposes, so the block
// must already be in place. The length field has 16 bits, which limits bytes to 65535.
uint32_t InstancePlayPort::putBlock(uint32_t slot, uint32_t bytes, uint16_t flags) {
    CapiOut m(r_.windowMessage(c_, slot), capi::kDataB3Size);
    SetDataLength(m, static_cast<uint16_t>(bytes));
    SetFlags(m, flags);
    return sendMessage(r_, m);
}

void InstancePlayPort::complete(uint32_t result, const char* how) {
    reportCompletion(r_, v_, result, 0, c_ == 1 ? 0x80000000u : 0, how);
}

// The pump tracks only its own blocks, yet tones, speech and the sound card use the same window
// slots. Without this check it could overwrite a block still in flight.
bool InstancePlayPort::slotHeldElsewhere(uint32_t slot) {
    if (c_ != 0) return false;  // tones and speech go out on the active connection only
    const DtmfLine& d = dtmfOf(r_);
    return (slot < d.toneBusy.size() && d.toneBusy[slot]) || ttsSlotBusy(r_, slot) ||
           soundCardSlotBusy(r_, slot);
}

void InstancePlayPort::fileError(const std::string& name, int sysError) {
    TraceFileError(static_cast<uint32_t>(r_.handle.load()), name.c_str(), sysError);
}

// ---------------------------------------------------------------- data routing

// The ends of the last call's recordings are reported before the receive thread reports anything
// of the connection's end or of the next call; the application's threads never wait for them here.
void awaitRecordingEndsWherePossible(InstanceRecord& r) {
    if (onReceiveThread()) awaitRecordingEnds(r);
}

void voiceActive(InstanceRecord& r, int connection) {
    // Waits before taking mediaLock, so that other threads needing the lock are not held up by the
    // disk.
    awaitRecordingEndsWherePossible(r);
    ZELO32_LOCK(r.mediaLock);
    VoiceState& v = voiceOf(r);
    v.pump[connection].reset();
    // Window and block size can differ from call to call, so the pump is configured anew after
    // each reset.
    v.pump[connection].configure(r.windowCount, r.blockLength);
    v.decoded.resize(r.blockLength);
    v.standard.resize(r.blockLength);
}

// The recorder needs each block twice: decoded samples and law bytes in standard bit order. Any
// law other than kLawUlaw is decoded as A-law.
void voiceDataIndication(InstanceRecord& r, const uint8_t* data, uint32_t n) {
    ZELO32_LOCK(r.mediaLock);
    VoiceState& v = voiceOf(r);
    if (!v.recorder.active() || n == 0) return;
    const LineCoding line = lineCodingOf(r, v);
    // voiceActive sized the buffers to the block length; they grow here only for a larger block.
    if (v.decoded.size() < n) v.decoded.resize(n);
    if (v.standard.size() < n) v.standard.resize(n);
    if (line.law == kLawUlaw) line.tables->UlawToLinear(data, v.decoded.data(), n);
    else line.tables->AlawToLinear(data, v.decoded.data(), n);
    // With SWAPBITS set to 1 the bytes are already in standard order and are copied; otherwise
    // each one is bit-reversed.
    if (line.swapBits) std::memcpy(v.standard.data(), data, n);
    else G711Tables::Reverse(data, v.standard.data(), n);
    int err = 0;
    const uint32_t reason = v.recorder.block(v.standard.data(), v.decoded.data(), n, &err);
    if (reason == voice_code::kWriteError)
        tracef(r.handle.load(), 2, "INT-> recording: write error (%d)", err);
    // 0 means the recording goes on; any other value is the reason it ends, such as the maximum
    // length (26) or silence (39).
    if (reason != 0) endRecording(r, v, reason);
}

void voiceDataConfirmation(InstanceRecord& r, int connection, uint16_t slot, uint16_t info) {
    if (r.bMode.load() != 1 || connection < 0 || connection > 1) return;
    ZELO32_LOCK(r.mediaLock);
    VoiceState& v = voiceOf(r);
    InstancePlayPort port(r, v, connection);
    // Confirming frees the slot and may refill it at once, which is why the port and the line
    // coding are passed along.
    v.pump[connection].confirmed(port, lineCodingOf(r, v), slot, info);
}

void voiceEndConnection(InstanceRecord& r, int connection) {
    if (connection < 0 || connection > 1) return;
    awaitRecordingEndsWherePossible(r);
    ZELO32_LOCK(r.mediaLock);
    VoiceState& v = voiceOf(r);
    // The reset has no port to report through, so a play cut off by the connection's end gives no
    // completion from here.
    v.pump[connection].reset();
    // Recording belongs to connection 0, so the end of the held connection leaves it running.
    if (connection != 0) return;
    // Raised even when no recording is active, and before the report, so a callback already sees
    // the new count.
    ++v.connectionEnds;
    endRecording(r, v, voice_code::kConnectionEnded);
}

void voiceResetB3Answered(InstanceRecord& r, uint32_t address) {
    const int c = connectionOf(r, address);
    if (c < 0) return;
    // Goes straight to the slot's entry without mediaLock or voiceOf, so it neither waits for the
    // lock nor clears any state.
    voiceTable()[static_cast<size_t>(r.slot)].resetAnswered[c].set();
}

}  // namespace zelo32

using namespace zelo32;

extern "C" {

ZELO32_API int32_t ZELO32_ON_COMPLETE(int32_t handle, ZELO32_COMPLETE_PROC callback) {
    ZELO32_FRAME_INSTANCE("ZELO32_ON_COMPLETE", handle, slot);
    InstanceRecord& r = instanceAt(slot);
    {
        ZELO32_LOCK(r.mediaLock);
        // A null callback is accepted and turns reports off. Going through voiceOf first clears a
        // former owner's state, so the new callback is not wiped by the next voice event.
        voiceOf(r).complete = callback;
    }
    tracef(handle, 8, "APPL-> ZELO32_ON_COMPLETE(%s): 0x00", tracePointer(reinterpret_cast<const void*>(callback)));
    return 0;
}

// The position arguments are not used: 0 means only that connection 0 has an active voice call.
ZELO32_API int32_t ZELO32_SETWAVEPOS(int32_t handle, int32_t, int32_t, int32_t) {
    ZELO32_FRAME_INSTANCE("ZELO32_SETWAVEPOS", handle, slot);
    if (!voiceCallActive(instanceAt(slot), 0)) return refuse("ZELO32_SETWAVEPOS", handle, voice_code::kState);
    tracef(handle, 8, "APPL-> ZELO32_SETWAVEPOS(): 0x%02lx", 0);
    return 0;
}

// The file is not opened; its name only goes into the trace, and 0 again says no more than that
// the call check passed.
ZELO32_API int32_t ZELO32_BACKGROUND(int32_t handle, const char* file, int32_t) {
    ZELO32_FRAME_INSTANCE("ZELO32_BACKGROUND", handle, slot);
    if (!voiceCallActive(instanceAt(slot), 0)) return refuse("ZELO32_BACKGROUND", handle, voice_code::kState);
    tracef(handle, 8, "APPL-> ZELO32_BACKGROUND(\"%s\"): 0x%02lx", cleanTraceText(file), 0);
    return 0;
}

}  // extern "C"
