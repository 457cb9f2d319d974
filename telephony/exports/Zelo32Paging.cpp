// Exports of paging over a data call and of the SMS data link of a voice call.
#include "calls/Handc20.h"
#include "calls/Handc20Sms.h"
#include "data/Paging.h"
#include "exports/Zelo32Frame.h"

using namespace zelo32;

namespace {

constexpr uint32_t kCallKindPaging = 5;
constexpr uint32_t kModeVoice = 1;
constexpr uint32_t kModeSms = 12;

// Looks at the first connection record alone; a call in the second one does not count.
bool active(const InstanceRecord& r) { return r.connection[0].callState.load() == state::kActive; }

int32_t traced(int32_t handle, const char* name, uint32_t rc) {
    tracef(handle, 8, "APPL-> %s(): 0x%02lx", name, rc);
    return static_cast<int32_t>(rc);
}

// Both directions need an active call. Switching to SMS requires voice mode, while switching back
// requires a mode other than voice, which is what voice != toSms tests: in voice mode with toSms
// false, true != false gives ZELO32_ERR_STATE.
int32_t switchExport(const char* name, int32_t handle, bool toSms) {
    ZELO32_FRAME_INSTANCE(name, handle, slot);
    InstanceRecord& r = instanceAt(slot);
    const bool voice = r.bMode.load() == kModeVoice;
    if (!active(r) || voice != toSms) return traced(handle, name, ZELO32_ERR_STATE);
    return traced(handle, name, toSms ? switchToSms(r) : switchToVoice(r));
}

}  // namespace

extern "C" {

ZELO32_API int32_t ZELO32_PAGE_SEND(int32_t handle, const char* originator, const char* recipient,
                                    const char* message, int32_t) {
    ZELO32_FRAME_INSTANCE("ZELO32_PAGE_SEND", handle, slot);
    InstanceRecord& r = instanceAt(slot);
    // Stays the result unless the call is active and of the paging kind; pagingSend is not reached
    // otherwise.
    uint32_t rc = ZELO32_ERR_STATE;
    if (active(r) && r.callKind.load() == kCallKindPaging) rc = pagingSend(r, originator, recipient, message);
    tracef(handle, 8, "APPL-> ZELO32_PAGE_SEND(\"%s\"->\"%s\"): 0x%02lx", cleanTraceText(recipient),
           cleanTraceText(message), rc);
    return static_cast<int32_t>(rc);
}

ZELO32_API int32_t ZELO32_SWITCHSMS(int32_t handle) { return switchExport("ZELO32_SWITCHSMS", handle, true); }

ZELO32_API int32_t ZELO32_SWITCHVOICE(int32_t handle) { return switchExport("ZELO32_SWITCHVOICE", handle, false); }

ZELO32_API int32_t ZELO32_SEND_PDU(int32_t handle, const uint8_t* pdu, int32_t length, int32_t reserved) {
    ZELO32_FRAME_INSTANCE("ZELO32_SEND_PDU", handle, slot);
    InstanceRecord& r = instanceAt(slot);
    uint32_t rc = ZELO32_ERR_STATE;
    // The mode is tested before the length, so a negative length outside SMS mode reports
    // ZELO32_ERR_STATE. The sign test must precede the cast, which would make -1 a length of
    // 4294967295.
    if (active(r) && r.bMode.load() == kModeSms)
        rc = length < 0 ? uint32_t{ZELO32_ERR_ARGUMENT} : sendPdu(r, pdu, static_cast<uint32_t>(length));
    tracef(handle, 8, "APPL-> ZELO32_SEND_PDU(%x,%x): 0x%02lx", static_cast<uint32_t>(length),
           static_cast<uint32_t>(reserved), rc);
    return static_cast<int32_t>(rc);
}

// Tests neither call state nor mode, so the callback can be set before a call exists.
ZELO32_API int32_t ZELO32_ON_PDU(int32_t handle, ZELO32_PDU_PROC callback, int32_t reserved) {
    ZELO32_FRAME_INSTANCE("ZELO32_ON_PDU", handle, slot);
    InstanceRecord& r = instanceAt(slot);
    {
        // Keeps the change apart from other code that holds the callback lock; the scope ends
        // before the trace.
        ZELO32_LOCK(r.callbackLock);
        setPduCallback(r, callback);
    }
    tracef(handle, 8, "APPL-> ZELO32_ON_PDU(%s,%x): 0x%lx", tracePointer(reinterpret_cast<const void*>(callback)),
           static_cast<uint32_t>(reserved), 0u);
    return 0;
}

}  // extern "C"
