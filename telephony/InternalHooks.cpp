#include "InternalHooks.h"

#include "Handc20.h"
#include "Handc20Call.h"
#include "Handc20Info.h"
#include "Handc20Interconnect.h"
#include "Handc20Sms.h"
#include "HandwaveInstance.h"
#include "HandwaveDtmfLine.h"
#include "InternalInstance.h"
#include "SetupLibrary.h"

namespace zelo32 {

uint32_t disconnectCallForRelease(InstanceRecord& r) { return disconnectForRelease(r); }

void resetCallFields(InstanceRecord& r, bool newRegistration) {
    resetCallData(r, newRegistration);
    dtmfReset(r, newRegistration);
    clearInterconnectNotes(r);
    smsReset(r, newRegistration);
}

int32_t timerDtmfOffStep(InstanceRecord& r) { return dtmfOffTick(r); }
void timerPagingStep(InstanceRecord&) {}
void timerAnswerTimedOut(InstanceRecord& r) { answerTimedOut(r); }
void timerFollowUpStep(InstanceRecord& r) { followUpStep(r); }

void closeAsr(InstanceRecord& r) {
    std::lock_guard lk(lib().slotMu);
    for (auto& owner : lib().asrSlotOwner)
        if (owner == r.slot) owner = -1;
    r.speechSlot = -1;
}

void freeTtsSlot(InstanceRecord&) {}

void freeUnitTables() {
    freeCallTable();
    freeInfoTable();
    freeVoiceTable();
    freeDtmfTable();
    freeSmsTable();
}

}  // namespace zelo32
