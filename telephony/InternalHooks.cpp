// The one unit that joins the core's life cycle to the call, media, fax and speech units above it,
// so nothing in core/ includes them.
#include "core/InternalHooks.h"

#include "calls/Handc20.h"
#include "calls/Handc20Call.h"
#include "calls/Handc20Info.h"
#include "fax/Handsff.h"
#include "calls/Handc20Interconnect.h"
#include "calls/Handc20Sms.h"
#include "data/Paging.h"
#include "data/handeft.h"
#include "media/HandwaveInstance.h"
#include "media/HandwaveDtmfLine.h"
#include "core/InternalInstance.h"
#include "core/SetupLibrary.h"
#include "media/HandwaveSoundCard.h"
#include "speech/Tts.h"
#include "speech/Zelo32Asr.h"

namespace zelo32 {

// The code from disconnectForRelease goes back unchanged; nothing is handled or retried at this
// level.
uint32_t disconnectCallForRelease(InstanceRecord& r) { return disconnectForRelease(r); }

void reportApplicationLost(InstanceRecord& r, uint16_t info) { applicationLost(r, info); }

// The flag is passed on to the call, DTMF, SMS and EFT resets, which may act differently for a new
// registration; interconnect notes and paging are reset alike in both cases.
void resetCallFields(InstanceRecord& r, bool newRegistration) {
    resetCallData(r, newRegistration);
    dtmfReset(r, newRegistration);
    // Skipped for a new registration; otherwise recognition is stopped with release false, while
    // closeAsr lets its caller choose.
    if (!newRegistration) asrInstanceStop(r, false);
    clearInterconnectNotes(r);
    smsReset(r, newRegistration);
    pagingReset(r);
    eftReset(r, newRegistration);
}

// The one timer step here with a result, which the caller receives as dtmfOffTick returned it.
int32_t timerDtmfOffStep(InstanceRecord& r) { return dtmfOffTick(r); }
void timerPagingStep(InstanceRecord& r) { pagingTimerStep(r); }
void timerAnswerTimedOut(InstanceRecord& r) { answerTimedOut(r); }
void timerFollowUpStep(InstanceRecord& r) { followUpStep(r); }

void closeAsr(InstanceRecord& r, bool release) { asrInstanceStop(r, release); }

void freeTtsSlot(InstanceRecord& r) { ttsInstanceStop(r); }

// Takes no instance: the tables go for all of them at once, so call it only when no instance still
// needs its unit data.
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
    freePagingTable();
    freeEftTable();
}

}  // namespace zelo32
