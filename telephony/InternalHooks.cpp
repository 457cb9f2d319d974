#include "InternalHooks.h"

#include "Handc20.h"
#include "Handc20Call.h"
#include "Handc20Info.h"
#include "Handsff.h"
#include "Handc20Interconnect.h"
#include "Handc20Sms.h"
#include "HandwaveInstance.h"
#include "HandwaveDtmfLine.h"
#include "InternalInstance.h"
#include "SetupLibrary.h"
#include "HandwaveSoundCard.h"
#include "Tts.h"
#include "Zelo32Asr.h"

namespace zelo32 {

uint32_t disconnectCallForRelease(InstanceRecord& r) { return disconnectForRelease(r); }

void resetCallFields(InstanceRecord& r, bool newRegistration) {
    resetCallData(r, newRegistration);
    dtmfReset(r, newRegistration);
    if (!newRegistration) asrInstanceStop(r, false);
    clearInterconnectNotes(r);
    smsReset(r, newRegistration);
}

int32_t timerDtmfOffStep(InstanceRecord& r) { return dtmfOffTick(r); }
void timerPagingStep(InstanceRecord&) {}
void timerAnswerTimedOut(InstanceRecord& r) { answerTimedOut(r); }
void timerFollowUpStep(InstanceRecord& r) { followUpStep(r); }

void closeAsr(InstanceRecord& r, bool release) { asrInstanceStop(r, release); }

void freeTtsSlot(InstanceRecord& r) { ttsInstanceStop(r); }

void freeUnitTables() {
    freeCallTable();
    freeInfoTable();
    freeVoiceTable();
    freeFaxTable();
    freeDtmfTable();
    freeAsrTable();
    freeTtsTable();
    freeSoundCardTable();
    freeSmsTable();
}

}  // namespace zelo32
