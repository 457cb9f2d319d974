// The media workers' steps; those of workers not built yet do nothing.
#include "calls/Handc20Media.h"

#include "capi/CapiBuilders.h"
#include "calls/Handc20Call.h"
#include "calls/Handc20Interconnect.h"
#include "calls/Handc20Sms.h"
#include "data/Paging.h"
#include "data/handeft.h"
#include "calls/Handc20Message.h"
#include "fax/Handsff.h"
#include "media/Handwave.h"
#include "media/HandwaveDtmfLine.h"
#include "core/InternalInstance.h"
#include "core/InternalTrace.h"
#include "core/SetupLibrary.h"
#include "media/HandwaveSoundCard.h"
#include "speech/Tts.h"
#include "speech/Zelo32Asr.h"

namespace zelo32 {

namespace {

// A prepared DATA_B3_REQ of a voice slot that lost its command was overwritten by someone;
// worth a trace, the pump goes on.
void checkPreparedMessage(InstanceRecord& r, int connection, uint16_t slot) {
    // The slot number comes out of the confirmation itself, so it is checked against the window
    // before it is used as an index. Without buffers there is no prepared message to look at.
    if (connection < 0 || connection > 1 || slot >= r.windowCount || r.buffers.empty()) return;
    const uint8_t* m = r.windowMessage(connection, slot);
    // Byte 4 of a CAPI header is the command, after two bytes each of length and application
    // number.
    if (m[4] == capi::kDataB3) return;
    const int32_t h = r.handle.load();
    tracef(h, 2, "INT-> CAPI-Message altered!!!");
    traceCapiMessage(h, 2, CapiIn(m, capi::kDataB3Size));
}

}  // namespace

void mediaVoiceActive(InstanceRecord& r) {
    faxOtherActive(r);
    voiceActive(r, 0);
    dtmfVoiceActive(r);
    SharedBlock& b = lib().block();
    // The option alone is not enough: the controller has to report the echo canceller capability
    // as well. The request goes out with noWait, so activation does not stall on its confirmation.
    if (b.u32(blk::ECALWAYSON) != 0 &&
        (b.controllerField(r.controller, blk::CtrlCapabilities) & ZELO32_CAP_EC) != 0)
        setEchoCanceller(r, 1, 0, 0, 0, true);
}
void mediaFileTransferActive(InstanceRecord& r) {
    faxOtherActive(r);
    eftActive(r);
}
bool mediaPagingStart(InstanceRecord& r) {
    pagingStart(r);
    // The result does not depend on pagingStart, so for a paging call the caller always leaves the
    // active callback to the engine.
    return true;
}
void mediaFaxActive(InstanceRecord& r) { faxActive(r); }
// Picks the worker by call kind first and by B channel mode second, so a call of kind 5 goes to
// paging whatever its mode. A mode without a branch drops the data.
void mediaDataIndication(InstanceRecord& r, CapiIn message) {
    const void* data = nullptr;
    uint16_t length = 0;
    if (!GetDataPointer(message, &data) || !GetDataLength(message, &length)) return;
    const uint32_t mode = r.bMode.load();
    if (r.callKind.load() == 5) {
        pagingDataIndication(r, static_cast<const uint8_t*>(data), length);
        return;
    }
    if (mode == 12) {
        smsDataIndication(r, static_cast<const uint8_t*>(data), length);
        return;
    }
    if (mode == 3 || mode == 11) {
        // Only file transfer looks at the flags; they stay 0 when the message has none to read.
        uint16_t flags = 0;
        GetFlags(message, &flags);
        eftDataIndication(r, static_cast<const uint8_t*>(data), length, flags);
        return;
    }
    if (mode == 2 || mode == 4) {
        faxDataIndication(r, static_cast<const uint8_t*>(data), length);
        return;
    }
    // Voice data is not claimed by one worker: the four below get the same block in turn, so none
    // of them may change it.
    if (mode != 1) return;
    voiceDataIndication(r, static_cast<const uint8_t*>(data), length);
    dtmfDataIndication(r, static_cast<const uint8_t*>(data), length);
    soundCardOutputStep(r, static_cast<const uint8_t*>(data), length);
    asrDataIndication(r, static_cast<const uint8_t*>(data), length);
}
// Follows the same order of kind and mode as mediaDataIndication, so that a slot returns to the
// worker family that filled it. A branch added to one of the two usually needs its twin in the
// other.
void mediaDataConfirmation(InstanceRecord& r, int connection, CapiIn message) {
    uint16_t slot = 0, info = 0;
    // The data handle of a DATA_B3_CONF repeats that of its request, and here it serves as the
    // slot number.
    if (!GetDataHandle(message, &slot) || !GetInfo(message, &info)) return;
    if (r.callKind.load() == 5) {
        pagingDataConfirmation(r, connection, slot);
        return;
    }
    if (r.bMode.load() == 12) {
        smsDataConfirmation(r, connection, slot);
        return;
    }
    if (r.bMode.load() == 3 || r.bMode.load() == 11) {
        eftDataConfirmation(r, connection, slot);
        return;
    }
    if (r.bMode.load() == 2 || r.bMode.load() == 4) {
        faxDataConfirmation(r, connection, slot);
        return;
    }
    if (r.bMode.load() == 1) checkPreparedMessage(r, connection, slot);
    // In-band DTMF tones refill their own slots before the wave pump sees the rest.
    if (dtmfToneConfirmed(r, connection, slot, info) || soundCardDataConfirmation(r, connection, slot)) return;
    // Speech on the line refills the slots it sent.
    if (!ttsDataConfirmation(r, connection, slot)) voiceDataConfirmation(r, connection, slot, info);
}
// The workers are told whatever the mode was, so each has to cope with a connection it did not
// serve. The sound card step takes no connection number and is called for connection 0 alone.
void mediaEndConnection(InstanceRecord& r, int connection) {
    if (connection == 0) soundCardEndConnection(r);
    voiceEndConnection(r, connection);
    faxEndConnection(r, connection);
    pagingEndConnection(r, connection);
    eftEndConnection(r, connection);
}

}  // namespace zelo32
