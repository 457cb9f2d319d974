#pragma once
// Line interconnect (joining the B channels of calls inside the controller) and the echo
// canceller. The interconnect notes per pair of instances live in the DTMF state, whose
// delivery reads them: 1, 2, 3 the data path, bit 7 a connect still pending.
#include <cstdint>
#include <span>

#include "capi/CapiBuilders.h"

namespace zelo32 {

struct InstanceRecord;

inline constexpr uint8_t kInterconnectPending = 0x80;
// The partner's view of a data path: bits 0 and 1 exchanged.
inline constexpr uint8_t mirrorPath(uint8_t path) {
    return static_cast<uint8_t>(((path & 1) << 1) | ((path & 2) >> 1));
}
// Marks a connect to the partner slot as pending with its data path.
void markInterconnectPending(InstanceRecord& r, int partnerSlot, uint32_t path);

// The end of a call: no note of this instance is left, here or with its partners.
void clearInterconnectNotes(InstanceRecord& r);

// The workers return 0, the controller's result, a put result, 14 or 7 (no confirmation).
uint32_t lineConnect(InstanceRecord& r, int partnerSlot, uint32_t mainPath, uint32_t path);
uint32_t lineDisconnect(InstanceRecord& r, int partnerSlot);
uint32_t lineConnectList(InstanceRecord& r, std::span<const LiParticipant> list, uint32_t mainPath);
uint32_t lineDisconnectList(InstanceRecord& r, std::span<const uint32_t> plcis);
uint32_t setEchoCanceller(InstanceRecord& r, uint32_t onOff, uint16_t options, uint16_t tailLength, uint16_t preDelay,
                          bool noWait);

// The interconnect parameters of option OLDSWITCH: one partner per request.
CapiBytes oldInterconnectConnect(uint32_t plci, uint32_t path);
CapiBytes oldInterconnectDisconnect(uint32_t plci);

// The PLCI a partner is joined by: its active call, or the held call for the instance itself.
uint32_t partnerPlci(InstanceRecord& r, int partnerSlot);

}  // namespace zelo32
