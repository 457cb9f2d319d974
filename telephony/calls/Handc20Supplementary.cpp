// Hold, retrieve and resume as the network answers them, and the record exchange that parks a
// call on the held connection without asking the network.
#include "calls/Handc20Supplementary.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "capi/CapiBuilders.h"
#include "calls/Handc20.h"
#include "calls/Handc20Call.h"
#include "calls/Handc20Info.h"
#include "calls/Handc20Message.h"
#include "core/InternalTrace.h"
#include "core/InternalWaits.h"
#include "core/SetupLibrary.h"
#include "tavrix/platform/BlockingAllowances.h"

namespace zelo32 {

namespace {

// Moves a call between the active connection 0 and the held connection 1, and sends supplementary
// service requests. holdCall sets pendingPhase to 1 and waits on the Facility event; the network's
// answer then either ends the hold through restoreFailedHold or holdCompleted, or leaves it in
// phase 3 until B3 is gone. moveCall transfers the record for hold, retrieve and the local
// exchange alike. The waiting requests share that one event and its result per instance, so their
// waits must not overlap.
void wake(InstanceRecord& r, uint16_t result) {
    r.info(Confirm::Facility) = result;
    r.event(Confirm::Facility).set();
}

uint32_t sendConnectB3(InstanceRecord& r, uint32_t plci) {
    OutMessage req(capi::kConnectB3, capi::kReq);
    SetPlci(req.out(), static_cast<uint16_t>(plci));
    return sendMessage(r, req.out());
}

// Moves the call (word, B-channel count, direction, connected flag) from one connection to
// the other; the source becomes idle on the controller. Under the call lock, so the end of
// the call gives back the channel from the connection that holds it.
void moveCall(InstanceRecord& r, int from, int to) {
    ConnectionRecord& a = r.connection[from];
    ConnectionRecord& b = r.connection[to];
    ZELO32_LOCK(r.callLock);
    b.word = a.word.load();
    // The counted flag travels with the call and is cleared on the source, so the B channel is
    // given back once and not twice.
    b.counted = a.counted;
    b.direction = a.direction.load();
    b.connected = a.connected.load();
    b.networkCause = a.networkCause.load();
    a.counted = false;
    a.word = r.controller;
    // The destination's state is not set here; each caller sets it after the move.
    a.callState = state::kIdle;
}

}  // namespace

void restoreFailedHold(InstanceRecord& r, uint16_t result) {
    CallRecord& call = callOf(r);
    ConnectionRecord& active = r.connection[0];
    ConnectionRecord& held = r.connection[1];
    // Taken before held.word is reset below. A value under 256 is a bare controller number, not a
    // call. An active word of 0x00010101 matches a held 0x0101 in its low half and so keeps its
    // NCCI.
    const uint32_t heldWord = held.word.load();
    // While the B3 connection is still up the active word carries its NCCI: keep it.
    if ((active.word.load() & 0xFFFF) != (heldWord & 0xFFFF) && heldWord >= 256) active.word = heldWord;
    // In phase 2 the B3 connection is already gone and must be requested again; in the other
    // phases it is still up.
    if (call.pendingPhase.load() == 2) {
        active.callState = state::kB3Connecting;
        sendConnectB3(r, active.word.load());
    } else {
        active.callState = state::kActive;
    }
    held.word = r.controller;
    held.callState = state::kIdle;
    call.pendingPhase = 0;
    // Woken last, so the waiting thread finds both records restored.
    wake(r, result);
}

void holdCompleted(InstanceRecord& r) {
    // Cleared before the move: if holdCall times out now, its undo finds phase 0 and leaves the
    // held record alone.
    callOf(r).pendingPhase = 0;
    moveCall(r, 0, 1);
    r.connection[1].callState = state::kHeld;
    wake(r, 0);
}

void onHoldIndication(InstanceRecord& r, uint16_t reason) {
    CallRecord& call = callOf(r);
    const uint32_t phase = call.pendingPhase.load();
    if (phase == 0) return;  // no hold of ours in progress
    if (reason != 0) {
        restoreFailedHold(r, reason);
    } else if (phase == 2) {
        holdCompleted(r);
    } else if (phase == 1) {
        // The network agreed while B3 is still up. The waiter is not woken yet; that happens in
        // holdCompleted.
        call.pendingPhase = 3;  // completed when the B3 connection goes
    }
}

void onRetrieveIndication(InstanceRecord& r, uint16_t reason) {
    // Moves the call just when the held side has one and the active side is free, as moveCall
    // would overwrite a live record. The waiter is woken in either case.
    if (reason == 0 && r.connection[1].holdsCall() && !r.connection[0].holdsCall()) {
        moveCall(r, 1, 0);
        ConnectionRecord& c = r.connection[0];
        c.callState = state::kB3Connecting;
        // With the option set, a call whose direction is not 2 leaves the B3 request to the other
        // side.
        const bool awaitOther =
            c.direction.load() != 2 && lib().block().u32(blk::AUTORETRIEVECONNECT) != 0;
        if (!awaitOther) sendConnectB3(r, c.word.load());
    }
    wake(r, reason);
}

void onResumeIndication(InstanceRecord& r, uint32_t plci, uint16_t reason) {
    ConnectionRecord& c = r.connection[0];
    // An answer that no resume is waiting for must not touch the connection.
    if (c.callState.load() != state::kResumePending) return;
    if (reason != 0) {
        c.callState = state::kIdle;
        wake(r, reason);
        return;
    }
    c.direction = 2;
    {
        ZELO32_LOCK(r.callLock);
        c.word = plci & 0xFFFF;
        // The low seven bits of a PLCI name the controller: 0x0203 gives 3. The channel is counted
        // and flagged under the call lock, so the end of the call can give it back.
        const uint32_t ctrl = plci & 0x7F;
        if (ctrl >= 1 && ctrl <= blk::MaxControllers) {
            lib().block().bChannelsInUse(ctrl).fetch_add(1);
            c.counted = true;
        }
    }
    r.bMode = 1;
    callOf(r).law = static_cast<uint8_t>(lib().block().u32(blk::CODING));
    OutMessage req(capi::kSelectBProtocol, capi::kReq);
    SetPlci(req.out(), static_cast<uint16_t>(plci));
    SetBProtocol(req.out(), DefaultBProtocol());
    const uint32_t rc = sendMessage(r, req.out());
    // Just a failed send wakes the waiter here; after a successful one it goes on waiting.
    if (rc != 0) {
        c.callState = state::kIdle;
        wake(r, static_cast<uint16_t>(rc));
    }
}

uint32_t holdCall(InstanceRecord& r) {
    ConnectionRecord& active = r.connection[0];
    ConnectionRecord& held = r.connection[1];
    CallRecord& call = callOf(r);
    const uint32_t plci = active.word.load() & 0xFFFF;
    // Keeps the PLCI on the held side, from where restoreFailedHold can put it back if the active
    // word has changed meanwhile.
    held.word = plci;
    // Set before the request goes out, because onHoldIndication drops an answer that arrives in
    // phase 0.
    call.pendingPhase = 1;
    OutMessage req(capi::kFacility, capi::kReq);
    SetPlci(req.out(), static_cast<uint16_t>(plci));
    SetFacilitySelector(req.out(), facility::kSupplementaryServices);
    SetFacilityParameter(req.out(), SsHold());
    // The exchange reads and clears the phase in one step, so a hold that has just completed is
    // not undone.
    auto undo = [&] {
        // No answer, or the request never went out: nothing moved.
        if (call.pendingPhase.exchange(0) != 0) {
            held.callState = state::kIdle;
            held.word = r.controller;
        }
    };
    r.event(Confirm::Facility).reset();
    uint32_t rc = sendMessage(r, req.out());
    if (rc != 0) {
        undo();
        return rc;
    }
    const tavrix::platform::ScopedAllowBlocking allowedWait(tavrix::platform::kTelephonyRequest);
    if (!r.event(Confirm::Facility).wait(waitFor(WaitKind::Confirmation))) {
        undo();
        return ZELO32_ERR_TIMEOUT;
    }
    // 0 when the call is held, otherwise the network's reason or the result given to
    // restoreFailedHold.
    rc = r.info(Confirm::Facility).load();
    return rc;
}

void exchangeRecords(InstanceRecord& r, bool toHeld) {
    tracef(r.handle.load(), 2, "INT-> exchanging handles");
    // The media lock is taken before the call lock that moveCall takes inside; code needing both
    // must keep this order to avoid a deadlock.
    ZELO32_LOCK(r.mediaLock);
    if (!r.buffers.empty()) {
        // The slots of a connection lie back to back, with connection 1 behind connection 0, so
        // the distance divided by the count is one slot: 16640 bytes over 8 slots give 2080.
        const size_t stride = static_cast<size_t>(r.windowMessage(1, 0) - r.windowMessage(0, 0)) / r.windowCount;
        for (uint32_t w = 0; w < r.windowCount; ++w) {
            uint8_t* a = r.windowMessage(0, w);
            uint8_t* b = r.windowMessage(1, w);
            std::swap_ranges(a, a + stride, b);
            // Each slot's data pointer stays with its own buffer.
            SetDataPointer(CapiOut(a, capi::kDataB3Size), a + capi::kDataB3Size);
            SetDataPointer(CapiOut(b, capi::kDataB3Size), b + capi::kDataB3Size);
        }
    }
    const int from = toHeld ? 0 : 1, to = toHeld ? 1 : 0;
    // Read before the move, which sets the source to idle.
    const uint32_t s = r.connection[from].callState.load();
    moveCall(r, from, to);
    r.connection[to].callState = s;
}

uint32_t supplementaryRequest(InstanceRecord& r, uint32_t address, CapiIn parameter, bool wait) {
    OutMessage req(capi::kFacility, capi::kReq);
    setAddress(req.out(), address);
    SetFacilitySelector(req.out(), facility::kSupplementaryServices);
    SetFacilityParameter(req.out(), parameter);
    // Without a wait, the result says just whether the message could be sent, not what the network
    // answers.
    if (!wait) return sendMessage(r, req.out());
    return sendAndWait(r, req.out(), Confirm::Facility);
}

uint32_t invokeRequest(InstanceRecord& r, uint32_t address, CapiIn operationAndArgument, bool wait) {
    // The slot number is the invoke id. An array that does not fit is refused before a message is
    // built.
    const auto array = invokeFacilityArray(static_cast<uint8_t>(r.slot), operationAndArgument);
    if (!array) return ZELO32_ERR_ARGUMENT;
    OutMessage req(capi::kInfo, capi::kReq);
    setAddress(req.out(), address);
    SetCalledNumber(req.out(), TextStruct({}));
    SetAdditionalInfo(req.out(), AdditionalInfo({}, {}, {}, *array));
    InfoState& info = infoOf(r);
    if (!wait) return sendMessage(r, req.out());
    r.event(Confirm::Facility).reset();
    // Set before the send, so that it already stands when a quick answer arrives, and cleared
    // below on success, failed send and timeout alike.
    info.facilityInfoWait = 1;
    uint32_t rc = sendMessage(r, req.out());
    if (rc == 0) {
        const tavrix::platform::ScopedAllowBlocking allowedWait(tavrix::platform::kTelephonyRequest);
        rc = r.event(Confirm::Facility).wait(waitFor(WaitKind::Confirmation)) ? r.info(Confirm::Facility).load()
                                                                                : uint32_t{ZELO32_ERR_TIMEOUT};
    }
    info.facilityInfoWait = 0;
    return rc;
}

// Works byte by byte and keeps the length: a tab becomes one dot, a two-byte UTF-8 character two.
// Bytes 32 and 127 themselves stay.
void sanitizeText(char* text) {
    if (!text) return;
    for (char* p = text; *p; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c < 32 || c > 127) *p = '.';
    }
}

}  // namespace zelo32
