#include "InternalHooks.h"

#include "InternalInstance.h"
#include "SetupLibrary.h"

namespace zelo32 {

uint32_t disconnectCallForRelease(InstanceRecord&) { return 10; }

void resetCallFields(InstanceRecord& r, bool) {
    r.callKind = 0;
    r.bMode = 0;
    r.connectIndMessageNumber = 0;
    r.answerCountdown = 0;
    r.toneRole = 0;
    for (auto& c : r.connection) c.reset(r.controller);
}

int32_t timerDtmfOffStep(InstanceRecord&) { return -1; }
void timerPagingStep(InstanceRecord&) {}

void closeAsr(InstanceRecord& r) {
    std::lock_guard lk(lib().slotMu);
    for (auto& owner : lib().asrSlotOwner)
        if (owner == r.slot) owner = -1;
    r.speechSlot = -1;
}

void freeTtsSlot(InstanceRecord&) {}

}  // namespace zelo32
