#pragma once
// Speech recognition of the library: the pool of recogniser slots and where it meets the
// instances (audio feed, call end, instance reset, release and shutdown).
#include <cstdint>

namespace zelo32 {

struct InstanceRecord;

// A B3 data block of the active voice connection (controller bit order), fed to the
// recogniser while the instance listens.
void asrDataIndication(InstanceRecord& r, const uint8_t* data, uint32_t n);
// Recognition of the instance stops; its slot goes back unless it is locked (or release).
void asrInstanceStop(InstanceRecord& r, bool release);
// Library shutdown: every slot closed.
void asrShutdown();
void freeAsrTable();
// The user name the engines' contexts are opened for (at most 127 characters).
void setEngineUserName(const char* name);

}  // namespace zelo32
