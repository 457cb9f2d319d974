// B-protocol switch of a connected call and the SMS protocol data units.
#include "calls/Handc20Sms.h"

#include <array>
#include <atomic>
#include <cstring>

#include "capi/CapiBuilders.h"
#include "calls/Handc20.h"
#include "calls/Handc20Message.h"
#include "media/HandwaveInstance.h"
#include "core/InternalHooks.h"
#include "core/InternalTrace.h"
#include "core/InternalWaits.h"
#include "tavrix/platform/BlockingAllowances.h"

namespace zelo32 {

namespace {

// Moves a connected call between the voice and SMS protocols and carries data units over the SMS
// link. A switch takes the B3 connection down, selects the new protocol and, for a call of
// direction 2, requests B3 again; the first two steps wait on the Switch event. sendPdu claims a
// window slot under the media lock and smsDataConfirmation frees it under the same lock. Received
// blocks pass through pduResult to the registered callback.
constexpr uint32_t kModeVoice = 1;
constexpr uint32_t kModeSms = 12;
constexpr size_t kMaxSlots = 8;

struct SmsState {
    // Atomic because it is set and loaded without the media lock that guards busy.
    std::atomic<PduProc> callback{nullptr};
    std::array<bool, kMaxSlots> busy{};  // under the media lock
};

UnitTable<std::array<SmsState, kMaxInstances>> smsStates;

SmsState& smsOf(InstanceRecord& r) { return smsStates.get()[static_cast<size_t>(r.slot)]; }

// The switch's two waits are shorter than a confirmation's: three and two quarters of it.
std::chrono::milliseconds switchWait(int quarters) { return waitFor(WaitKind::Confirmation) * quarters / 4; }

// The caller must have reset the Switch event before sending its request. The result is the
// timeout code or the Info value stored with the event, where 0 means success.
uint32_t awaitSwitch(InstanceRecord& r, int quarters) {
    const tavrix::platform::ScopedAllowBlocking allowedWait(tavrix::platform::kTelephonyRequest);
    if (!r.event(Confirm::Switch).wait(switchWait(quarters))) return ZELO32_ERR_TIMEOUT;
    return r.info(Confirm::Switch).load();
}

uint32_t switchTo(InstanceRecord& r, uint32_t mode, const CapiBytes& protocol) {
    ConnectionRecord& c = r.connection[0];
    {
        OutMessage req(capi::kDisconnectB3, capi::kReq);
        SetNcci(req.out(), c.word.load());
        c.callState = state::kSwitching;
        // Reset before the send: an answer that came before a later reset would be wiped out, and
        // the wait would time out.
        r.event(Confirm::Switch).reset();
        const uint32_t rc = sendMessage(r, req.out());
        if (rc != 0) {
            c.callState = state::kActive;
            return rc;
        }
    }
    if (const uint32_t rc = awaitSwitch(r, 3); rc != 0) return rc;
    // The low half of the word is the PLCI and the high half belongs to the NCCI: 0x00010101 gives
    // 0x0101.
    const uint32_t plci = c.word.load() & 0xFFFF;
    {
        OutMessage req(capi::kSelectBProtocol, capi::kReq);
        SetPlci(req.out(), static_cast<uint16_t>(plci));
        SetBProtocol(req.out(), protocol);
        r.bMode = mode;
        r.event(Confirm::Switch).reset();
        const uint32_t rc = sendMessage(r, req.out());
        if (rc != 0) {
            // B3 is already down at this point, so the old protocol cannot simply carry on; the
            // call is disconnected instead of being set back to active.
            disconnectCall(r, 0, false, nullptr, 0);
            return rc;
        }
    }
    if (const uint32_t rc = awaitSwitch(r, 2); rc != 0) return rc;
    // Another direction, or a mode changed during the wait, ends the switch here with 0 and no B3
    // request. Below, 0 means that the request went out, not that B3 is up.
    if (c.direction.load() != 2 || r.bMode.load() != mode) return 0;
    OutMessage req(capi::kConnectB3, capi::kReq);
    SetPlci(req.out(), static_cast<uint16_t>(plci));
    c.callState = state::kB3Connecting;
    const uint32_t rc = sendMessage(r, req.out());
    if (rc != 0) c.callState = state::kConnected;
    return rc;
}

}  // namespace

void setPduCallback(InstanceRecord& r, PduProc callback) { smsOf(r).callback = callback; }

uint32_t switchToSms(InstanceRecord& r) { return switchTo(r, kModeSms, ModemDefaultBProtocol()); }
uint32_t switchToVoice(InstanceRecord& r) { return switchTo(r, kModeVoice, DefaultBProtocol()); }

uint32_t sendPdu(InstanceRecord& r, const uint8_t* bytes, uint32_t length) {
    // length < 2 is tested first because length - 2 is unsigned and would wrap.
    if (!bytes || length < 2 || length - 2 < bytes[1]) return ZELO32_ERR_ARGUMENT;
    // A unit of exactly L + 2 bytes lacks its checksum: with L = 3, 5 bytes get one added and 6
    // bytes go out as given.
    const bool addChecksum = length == uint32_t{bytes[1]} + 2;
    // Checked before anything is copied: the unit (and its checksum) must fit one block.
    if (length + (addChecksum ? 1 : 0) > r.blockLength) return ZELO32_ERR_ARGUMENT;
    ZELO32_LOCK(r.mediaLock);
    SmsState& s = smsOf(r);
    const uint32_t slots = std::min<uint32_t>(r.windowCount, kMaxSlots);
    uint32_t slot = 0;
    while (slot < slots && s.busy[slot]) ++slot;
    if (slot == slots) return 30;
    uint8_t* m = r.windowMessage(0, slot);
    uint8_t* data = m + capi::kDataB3Size;
    std::memcpy(data, bytes, length);
    uint32_t n = length;
    if (addChecksum) {
        uint8_t sum = 0;
        for (uint32_t i = 0; i < length; ++i) sum = static_cast<uint8_t>(sum + bytes[i]);
        // Makes the byte sum 0 modulo 256: 91 01 05 sums to 0x97, so 0x69 is appended.
        data[n++] = static_cast<uint8_t>(-sum);
    }
    CapiOut out(m, capi::kDataB3Size);
    SetDataLength(out, static_cast<uint16_t>(n));
    // The slot number serves as the data handle, which CAPI returns in the confirmation, so the
    // right slot can be freed.
    SetDataHandle(out, static_cast<uint16_t>(slot));
    SetFlags(out, 0);
    const uint32_t rc = sendMessage(r, out);
    // Marked after a successful send, still under the media lock, so the confirmation cannot clear
    // the slot before it is set.
    if (rc == 0) s.busy[slot] = true;
    return rc;
}

uint32_t pduResult(CapiIn block) {
    const size_t n = block.size();
    // n < 3 comes first because n - 3 would wrap. Bytes behind the unit are ignored: a block of 10
    // with L = 3 is judged by its first 6 and reports 6.
    if (n < 3 || block[1] > n - 3) return 0;
    const size_t whole = size_t{block[1]} + 3;
    uint8_t sum = 0;
    for (size_t i = 0; i < whole; ++i) sum = static_cast<uint8_t>(sum + block[i]);
    return sum == 0 ? static_cast<uint32_t>(whole) : 0;
}

void smsDataIndication(InstanceRecord& r, const uint8_t* data, uint32_t length) {
    const PduProc cb = smsOf(r).callback.load();
    if (!cb) return;
    // A block that fails the check is still delivered, with result 0.
    const uint32_t result = pduResult(CapiIn(data, length));
    const int32_t h = r.handle.load();
    tracef(h, 8, "DLL-> ON_PDU(%x,%x,%x)", length, result, 0u);
    cb(h, data, static_cast<int32_t>(length), static_cast<int32_t>(result), 0, r.userValue);
}

void smsDataConfirmation(InstanceRecord& r, int connection, uint16_t slot) {
    if (connection != 0) return;
    ZELO32_COMPLETE_PROC complete = nullptr;
    {
        ZELO32_LOCK(r.mediaLock);
        SmsState& s = smsOf(r);
        if (slot < kMaxSlots) s.busy[slot] = false;
        // Copied under the lock and called after its release, so the application's code does not
        // run with the media lock held. The slot is free by then and can take the next unit.
        complete = voiceOf(r).complete;
    }
    const int32_t h = r.handle.load();
    if (!complete) {
        tracef(h, 8, "DLL-> ON_COMPLETE(SEND_PDU): not set");
        return;
    }
    tracef(h, 8, "DLL-> ON_COMPLETE(SEND_PDU)");
    complete(h, 0, 0, 8, r.userValue);
}

void smsReset(InstanceRecord& r, bool newRegistration) {
    SmsState& s = smsOf(r);
    s.busy.fill(false);
    // The callback outlives a single call and is dropped just for a new registration.
    if (newRegistration) s.callback = nullptr;
}

void freeSmsTable() { smsStates.free(); }

}  // namespace zelo32
