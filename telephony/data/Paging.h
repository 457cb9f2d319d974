#pragma once
// The paging engine of a data call (service 5): TAP with its log-on dialogue or UCP, chosen
// by the first word of the call's paging record. Messages go out in the active connection's
// data slots; the service's answers come back through the completion callback (kind 6).
#include <cstdint>

namespace zelo32 {

struct InstanceRecord;

// B3 of a TAP call became active: the first carriage return goes out and the active callback
// waits for the service's go-ahead.
void pagingStart(InstanceRecord& r);
// 0, 30 (no free slot), 14 (does not fit the data blocks) or a put result; the caller checked
// the call's state and kind.
uint32_t pagingSend(InstanceRecord& r, const char* originator, const char* recipient, const char* message);

// Data path steps (receive thread) and the one-second resend (timer thread).
void pagingDataIndication(InstanceRecord& r, const uint8_t* data, uint32_t length);
void pagingDataConfirmation(InstanceRecord& r, int connection, uint16_t slot);
void pagingTimerStep(InstanceRecord& r);
// The B3 connection ended: the protocol starts over at 0 and the slots are free.
void pagingEndConnection(InstanceRecord& r, int connection);
// The instance's call data are reset (no call runs, so no lock is taken).
void pagingReset(InstanceRecord& r);
void freePagingTable();

}  // namespace zelo32
