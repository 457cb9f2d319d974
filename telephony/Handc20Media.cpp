// The media workers' steps; those of workers not built yet do nothing.
#include "Handc20Media.h"

#include "Handwave.h"
#include "HandwaveDtmfLine.h"
#include "InternalInstance.h"

namespace zelo32 {

void mediaVoiceActive(InstanceRecord& r) {
    voiceActive(r, 0);
    dtmfVoiceActive(r);
}
void mediaFileTransferActive(InstanceRecord&) {}
bool mediaPagingStart(InstanceRecord&) { return false; }
void mediaDataIndication(InstanceRecord& r, CapiIn message) {
    const void* data = nullptr;
    uint16_t length = 0;
    if (r.bMode.load() != 1 || !GetDataPointer(message, &data) || !GetDataLength(message, &length)) return;
    voiceDataIndication(r, static_cast<const uint8_t*>(data), length);
    dtmfDataIndication(r, static_cast<const uint8_t*>(data), length);
}
void mediaDataConfirmation(InstanceRecord& r, int connection, CapiIn message) {
    uint16_t slot = 0, info = 0;
    if (!GetDataHandle(message, &slot) || !GetInfo(message, &info)) return;
    // In-band DTMF tones refill their own slots before the wave pump sees the rest.
    if (!dtmfToneConfirmed(r, connection, slot, info)) voiceDataConfirmation(r, connection, slot, info);
}
void mediaEndConnection(InstanceRecord& r, int connection) { voiceEndConnection(r, connection); }

}  // namespace zelo32
