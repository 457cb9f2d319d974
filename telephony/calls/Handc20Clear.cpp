// Clearing a call: the active disconnect, the B3 and network clearing messages and the end of
// the call with its callback and the reset of the call data.
#include "calls/Handc20.h"
#include "calls/Handc20Call.h"
#include "calls/Handc20Info.h"
#include "calls/Handc20Media.h"
#include "calls/Handc20Message.h"
#include "calls/Handc20Supplementary.h"
#include "core/InternalHooks.h"
#include "core/InternalTrace.h"
#include "core/InternalWaits.h"
#include "core/SetupLibrary.h"
#include "tavrix/platform/BlockingAllowances.h"

namespace zelo32 {

namespace {

bool isFaxMode(uint32_t mode) { return mode == 2 || mode == 4; }

constexpr uint16_t kIllegalPlci = 0x2002;  // CAPI Info: the PLCI/NCCI is not known

// Step 5 of a clearing request: send; when asked to wait, the connection is noted for the
// requester, which waits (awaitClearing) only after it has given back the callback lock: the
// network's own clearing, handled meanwhile, takes that lock before the confirmation can come.
uint32_t sendClearing(InstanceRecord& r, ConnectionRecord& c, CapiOut message, bool wait) {
    if (wait) c.disconnectEvent.reset();
    const uint32_t rc = sendMessage(r, message);
    if (rc == 0 && wait) r.clearingToAwait = &c;
    return rc;
}

uint32_t plainClear(InstanceRecord& r, ConnectionRecord& c, bool wait) {
    tracef(r.handle.load(), 2, "INT-> disconnecting active connection (%d)", c.callState.load());
    c.callState = state::kDisconnecting;
    if (wait) c.disconnectWait = 1;  // an internal clearing never cancels a waiting request
    OutMessage req(capi::kDisconnect, capi::kReq);
    SetPlci(req.out(), static_cast<uint16_t>(c.word.load()));
    return sendClearing(r, c, req.out(), wait);
}

uint32_t clearB3First(InstanceRecord& r, ConnectionRecord& c, bool wait) {
    tracef(r.handle.load(), 2, "INT-> disconnecting active connection (%d)", c.callState.load());
    c.callState = state::kB3Disconnecting;
    if (r.speechSlot >= 0) tracef(r.handle.load(), 2, "INT-> Freeing ASR slot <%d>", r.speechSlot);
    closeAsr(r);
    freeTtsSlot(r);
    mediaEndConnection(r, 0);
    if (wait) c.disconnectWait = 1;  // an internal clearing never cancels a waiting request
    OutMessage req(capi::kDisconnectB3, capi::kReq);
    SetNcci(req.out(), c.word.load());
    return sendClearing(r, c, req.out(), wait);
}

// An offered call that was never answered ends with a CONNECT_RESP that rejects it.
uint32_t rejectOffered(InstanceRecord& r, ConnectionRecord& c, uint32_t cause) {
    tracef(r.handle.load(), 2, "INT-> rejecting active connection (%d)", c.callState.load());
    c.callState = state::kRejecting;
    const uint16_t reject = static_cast<uint16_t>(cause == 0 ? 1 : cause);
    const uint32_t rc = sendConnectResp(r, static_cast<uint16_t>(c.word.load()), r.connectIndMessageNumber, reject);
    // Ignored or rejected before: the network's DISCONNECT_IND ends the call.
    return rc == ZELO32_ERR_STATE ? 0 : rc;
}

uint32_t clearHeld(InstanceRecord& r, bool wait) {
    ConnectionRecord& held = r.connection[1];
    tracef(r.handle.load(), 2, "INT-> disconnecting held connection (%d)", held.callState.load());
    if ((held.word.load() & 0xFF00) == 0) return ZELO32_ERR_STATE;
    held.callState = state::kDisconnecting;
    if (wait) held.disconnectWait = 1;
    OutMessage req(capi::kDisconnect, capi::kReq);
    SetPlci(req.out(), static_cast<uint16_t>(held.word.load()));
    return sendClearing(r, held, req.out(), wait);
}

void resetAfterCall(InstanceRecord& r, bool takeLock) { resetInstance(r, false, takeLock); }

bool callRemains(const InstanceRecord& r) {
    return (r.connection[0].word.load() & 0xFF00) != 0 || (r.connection[1].word.load() & 0xFF00) != 0;
}

void reportDisconnect(InstanceRecord& r, uint16_t reason, bool held) {
    CallRecord& call = callOf(r);
    const int32_t h = r.handle.load();
    auto cb = call.cb.disconnect.load();
    if (!cb) {
        if (callRemains(r))
            tracef(h, 8, "DLL-> ON_DISCONNECT(0x%04x): not set", reason);
        else
            resetAfterCall(r, true);
        return;
    }
    ZELO32_LOCK(r.callbackLock);
    const uint32_t mode = r.bMode.load();
    if (isFaxMode(mode)) {
        const FaxBlock block = encodeFaxInfo(call.fax);
        tracef(h, 8, "DLL-> ON_DISCONNECT(0x%04x/0x%04x) Fax:\"%s\",%hd,%hd", reason, call.fax.reasonB3,
               call.fax.stationId, call.fax.rate, call.fax.pages);
        cb(h, reason, block.data(), held ? 1 : 0, r.userValue);
    } else {
        if (held)
            tracef(h, 8, "DLL-> ON_DISCONNECT(0x%04x/HOLD)", reason);
        else
            tracef(h, 8, "DLL-> ON_DISCONNECT(0x%04x)", reason);
        cb(h, reason, nullptr, held ? 1 : 0, r.userValue);
    }
    if (!callRemains(r)) resetAfterCall(r, false);
}

// The end of a call on connection `index`: the B channel is given back and the call marked
// gone under the call lock (the DISCONNECT_RESP of an indication goes out there too, so an
// answer that has not gone out yet is never sent after it), then the callback and the reset.
void endConnection(InstanceRecord& r, int index, uint16_t reason, const CapiIn* indication) {
    ConnectionRecord& c = r.connection[index];
    if (reason == 0) reason = c.networkCause.load();
    {
        ZELO32_LOCK(r.callLock);
        const uint32_t ctrl = c.word.load() & 0x7F;
        if (c.counted && ctrl >= 1 && ctrl <= blk::MaxControllers) {
            auto inUse = lib().block().bChannelsInUse(ctrl);
            uint32_t n = inUse.load();
            while (n != 0 && !inUse.compare_exchange_weak(n, n - 1)) {
            }
        }
        c.counted = false;
        c.word = r.controller;
        c.callState = state::kIdle;
        if (indication) respond(r, *indication, capi::kDisconnect);
    }
    r.info(Confirm::Facility) = 0x3400;
    r.event(Confirm::Facility).set();
    // A clearing request still waiting for its confirmation gets its answer now, as "no
    // confirmation": the call is gone, and a confirmation would find no connection any more.
    if (c.disconnectWait.exchange(0) != 0) {
        c.disconnectInfo = ZELO32_ERR_TIMEOUT;
        c.disconnectEvent.set();
    }
    CallRecord& call = callOf(r);
    call.lastDisconnectReason = reason;
    writeLogFile(fmt::sprintf("[%x] Disconnect: %hx", r.slot, reason));
    reportDisconnect(r, reason, index == 1);
    if (!callRemains(r) && r.releaseWait.load() != 0) r.event(Confirm::Release).set();
}

}  // namespace

uint32_t disconnectCall(InstanceRecord& r, uint32_t flags, bool wait, uint32_t* stateOut, uint32_t cause) {
    writeLogFile(fmt::sprintf("[%x] Active Disconnect", r.slot));
    if (flags & 1) return clearHeld(r, wait);
    ConnectionRecord& c = r.connection[0];
    const uint32_t s = c.callState.load();
    const uint32_t mode = r.bMode.load();
    const bool b3 = s == state::kB3Connecting || s == state::kActive;
    const uint32_t direction = c.direction.load();
    const bool connected = c.connected.load() != 0;
    if ((b3 && isFaxMode(mode)) || r.releaseWait.load() != 0) return plainClear(r, c, wait);
    if (b3 && (connected || direction == 2)) return clearB3First(r, c, wait);
    if (s == state::kOutgoing || s == state::kConnected || s == state::kB3Disconnecting || s == state::kSwitching ||
        (s == state::kAlerting && direction == 2))
        return plainClear(r, c, wait);
    // An offered call, or one whose B3 came up before it was answered (accepted but not yet
    // connected, or pre-accepted): accepted ones are cleared, the others rejected.
    if (s == state::kOffered || s == state::kAlerting || (b3 && !connected)) {
        bool answered;
        {
            ZELO32_LOCK(r.callLock);
            answered = c.answered;
        }
        if (answered && direction == 1) return plainClear(r, c, wait);
        return rejectOffered(r, c, cause);
    }
    if (stateOut) *stateOut = s;
    return ZELO32_ERR_STATE;
}

uint32_t awaitClearing(ConnectionRecord& c) {
    const tavrix::platform::ScopedAllowBlocking allowed(tavrix::platform::kTelephonyRequest);
    const bool confirmed = c.disconnectEvent.wait(waitFor(WaitKind::Confirmation));
    c.disconnectWait = 0;
    return confirmed ? uint32_t{c.disconnectInfo.load()} : uint32_t{ZELO32_ERR_TIMEOUT};
}

uint32_t onDisconnectB3Conf(InstanceRecord& r, CapiIn m) {
    const int index = connectionOf(r, addressOf(m));
    if (index < 0) return 0;
    uint16_t info = 0;
    GetInfo(m, &info);
    ConnectionRecord& c = r.connection[index];
    c.b3Confirmed = 1;
    const uint32_t s = c.callState.load();
    if (s == state::kSwitching) {
        if (info != 0) {
            r.info(Confirm::Switch) = info;
            r.event(Confirm::Switch).set();
        }
    } else if (c.disconnectWait != 0) {
        c.disconnectInfo = info;
        c.disconnectWait = 0;
        c.disconnectEvent.set();
    }
    if (info >= 0x1000 && s != state::kConnected) {
        c.callState = state::kConnected;
        if (index == 0) disconnectCall(r, 0, false, nullptr, 0);
    }
    return 0;
}

uint32_t onDisconnectB3Ind(InstanceRecord& r, CapiIn m) {
    const uint32_t address = addressOf(m);
    uint16_t reasonB3 = 0;
    GetReason(m, &reasonB3);
    respond(r, m, capi::kDisconnectB3);
    const int index = connectionOf(r, address);
    if (index < 0) return 0;
    CallRecord& call = callOf(r);
    if (isFaxMode(r.bMode.load())) {
        CapiIn ncpi;
        FaxInfo f;
        if (GetNcpi(m, &ncpi) && ncpi.size() >= 10) {
            f.rate = static_cast<uint16_t>(ncpi[1] | (ncpi[2] << 8));
            f.resolution = static_cast<uint16_t>(ncpi[3] | (ncpi[4] << 8));
            f.pages = static_cast<uint16_t>(ncpi[7] | (ncpi[8] << 8));
            size_t n = std::min<size_t>({ncpi[9], 31, ncpi.size() - 10});
            f.stationId.assign(reinterpret_cast<const char*>(ncpi.data()) + 10, n);
        }
        f.reasonB3 = reasonB3;
        call.fax = f;
    }
    ConnectionRecord& c = r.connection[index];
    auto wakeWaiter = [&c] {
        if (c.disconnectWait == 0) return;
        c.disconnectInfo = 0;
        c.disconnectWait = 0;
        c.disconnectEvent.set();
    };
    if (index == 1) {
        mediaEndConnection(r, 1);
        if (c.callState.load() == state::kB3Disconnecting) wakeWaiter();
        return 0;
    }
    const uint32_t s = c.callState.load();
    if (s == state::kB3Disconnecting) wakeWaiter();
    closeAsr(r);
    freeTtsSlot(r);
    mediaEndConnection(r, 0);
    if (s == state::kDisconnecting) return 0;  // the call's DISCONNECT_REQ went out already
    if (s == state::kSwitching) {
        r.info(Confirm::Switch) = 0;
        r.event(Confirm::Switch).set();
    } else if (call.pendingPhase.load() == 0 && (reasonB3 != 0x3301 || c.b3Confirmed != 0)) {
        c.b3Confirmed = 0;
        OutMessage req(capi::kDisconnect, capi::kReq);
        SetPlci(req.out(), static_cast<uint16_t>(c.word.load()));
        sendMessage(r, req.out());
    }
    c.callState = state::kConnected;
    const uint32_t phase = call.pendingPhase.load();
    if (phase == 3) {
        holdCompleted(r);
    } else if (phase == 1) {
        call.pendingPhase = 2;
    }
    return 0;
}

uint32_t onDisconnectConf(InstanceRecord& r, CapiIn m) {
    const int index = connectionOf(r, addressOf(m));
    if (index < 0) return 0;
    uint16_t info = 0;
    GetInfo(m, &info);
    ConnectionRecord& c = r.connection[index];
    c.disconnectInfo = info;
    if (c.disconnectWait != 0) {
        c.disconnectWait = 0;
        c.disconnectEvent.set();
    }
    const uint32_t s = c.callState.load();
    // The controller knows no such call: no DISCONNECT_IND will ever end it, so it ends here.
    if (s == state::kDisconnecting && info == kIllegalPlci) {
        endConnection(r, index, info, nullptr);
        return 0;
    }
    if (s != state::kIdle && s != state::kDisconnecting) c.callState = state::kConnected;
    return 0;
}

uint32_t onDisconnectInd(InstanceRecord& r, CapiIn m) {
    uint16_t reason = 0;
    GetReason(m, &reason);
    const int index = connectionOf(r, addressOf(m));
    if (index < 0) {
        respond(r, m, capi::kDisconnect);
        tracef(r.handle.load(), 8, "DLL-> ON_DISCONNECT(0x%04x): internal rejected", reason);
        return 0;
    }
    endConnection(r, index, reason, &m);
    return 0;
}

uint32_t disconnectForRelease(InstanceRecord& r) { return disconnectCall(r, 0, false, nullptr, 0); }

// Nothing can be sent or received any more: the calls end here, without a word to the network
// (the driver has dropped them), and the user always gets one plain disconnect to act on.
void applicationLost(InstanceRecord& r, uint16_t info) {
    writeLogFile(fmt::sprintf("[%x] Application lost: %hx", r.slot, info));
    const bool activeCall = (r.connection[0].word.load() & 0xFF00) != 0;
    if ((r.connection[1].word.load() & 0xFF00) != 0) endConnection(r, 1, info, nullptr);
    if (activeCall)
        endConnection(r, 0, info, nullptr);
    else
        reportDisconnect(r, info, false);
}

void resetCallData(InstanceRecord& r, bool newRegistration) {
    r.callKind = 0;
    r.bMode = 0;
    r.connectIndMessageNumber = 0;
    r.answerCountdown = 0;
    r.toneRole = 0;
    for (auto& c : r.connection) c.reset(r.controller);
    CallRecord& call = callOf(r);
    call.resetCall();
    // Each call (and each registration in a reused slot) counts its charges from zero.
    InfoState& info = infoOf(r);
    info.chargeUnits = 0;
    info.chargeCurrency = 0;
    if (newRegistration) {
        call.cb.clear();
        call.lastDisconnectReason = 0;
        r.listenMask = 0;
    }
}

}  // namespace zelo32
