#pragma once
// Text to speech of the library: synthesis slots of the engine, speech into a wave file or
// onto an instance's voice connection, and where that meets the call's data path.
#include <cstdint>

namespace zelo32 {

struct InstanceRecord;

// A DATA_B3_CONF of connection 0 or 1: true when the window slot carried speech (refilled
// from the running text, or the completion reported after the last block).
bool ttsDataConfirmation(InstanceRecord& r, int connection, uint16_t slot);
// A window slot that speech has in flight.
bool ttsSlotBusy(InstanceRecord& r, uint32_t slot);
// The B3 connection ended or the instance goes: speech stops and its slot is given back.
void ttsInstanceStop(InstanceRecord& r);
// Library shutdown: dictionaries unloaded and channels uninitialised.
void ttsShutdown();
void freeTtsTable();

}  // namespace zelo32
