#pragma once
// Where the state machine hands over to the media workers (voice, DTMF, fax, paging, file
// transfer, SMS, speech). Until a worker exists its step does nothing, so a call carries no
// media, and the media exports refuse with their own codes.
#include <cstdint>

#include "capi/CapiMessage.h"

namespace zelo32 {

struct InstanceRecord;

// B3 of a voice call became active: DTMF detection start and the echo canceller.
void mediaVoiceActive(InstanceRecord& r);
// B3 of a fax call (modes 2 and 4) became active.
void mediaFaxActive(InstanceRecord& r);
// B3 of a file transfer became active.
void mediaFileTransferActive(InstanceRecord& r);
// A paging call whose protocol starts at B3 activation; true when the engine took over (the
// active callback then comes from the engine).
bool mediaPagingStart(InstanceRecord& r);
// A DATA_B3_IND of the active connection, before it is answered.
void mediaDataIndication(InstanceRecord& r, CapiIn message);
// A DATA_B3_CONF of connection 0 or 1.
void mediaDataConfirmation(InstanceRecord& r, int connection, CapiIn message);
// The B3 connection of a connection ends: running recordings and fax receptions end with
// result 42 and the connection's files are closed.
void mediaEndConnection(InstanceRecord& r, int connection);

}  // namespace zelo32
