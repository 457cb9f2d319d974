#pragma once
// The fixed-network SMS data link of a connected call: switching the B channel between the
// transparent voice protocol and the modem data link, and the protocol data units on it
// (type, payload length L, L payload bytes, a checksum that makes the byte sum 0 modulo 256).
#include <cstdint>

#include "capi/CapiMessage.h"

namespace zelo32 {

struct InstanceRecord;

// Callback of received units: the bytes as received, their count, the unit's length when its
// checksum holds (else 0), 0, the registration's user value.
using PduProc = int32_t (*)(int32_t handle, const uint8_t* bytes, int32_t length, int32_t result, int32_t zero,
                            uintptr_t user);
void setPduCallback(InstanceRecord& r, PduProc callback);

// 0, 7, the CAPI Info of a confirmation or a put result.
uint32_t switchToSms(InstanceRecord& r);
uint32_t switchToVoice(InstanceRecord& r);
// 0, 30 (no free window slot), 14 (the unit's length field says more than given, or it does
// not fit a block) or a put result; the completion (kind 8) follows its confirmation.
uint32_t sendPdu(InstanceRecord& r, const uint8_t* bytes, uint32_t length);
// The result a received block is reported with: its length when it is one whole valid unit.
uint32_t pduResult(CapiIn block);

// Data path steps (receive thread).
void smsDataIndication(InstanceRecord& r, const uint8_t* data, uint32_t length);
void smsDataConfirmation(InstanceRecord& r, int connection, uint16_t slot);
// The end of a call or registration frees the slots; a new registration drops the callback.
void smsReset(InstanceRecord& r, bool newRegistration);
void freeSmsTable();

}  // namespace zelo32
