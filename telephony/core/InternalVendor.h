#pragma once
// Vendor requests: the maker's IP CAPI (manufacturer id MORV) and EICON controllers ("DIDD").
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "zelo32.h"

namespace zelo32 {

struct InstanceRecord;

inline constexpr uint32_t kManufacturerMorv = 0x4D4F5256;
inline constexpr uint32_t kManufacturerDidd = 0x44444944;  // the bytes "DIDD"

// CONNECT_REQ of the start-up call; the call stays in state 1 when it is confirmed.
uint32_t startupNull(InstanceRecord& r, const char* channelMaskHex);
// B channel information of the start-up call: channel allocation, operation 0 and the 31
// bytes of the channel mask array from hexadecimal text (missing bytes 0).
std::vector<uint8_t> channelAllocation(const char* channelMaskHex);

uint32_t setNumbers(InstanceRecord& r, const std::vector<std::string_view>& numbers, uint8_t type);
uint32_t setDisplayText(InstanceRecord& r, std::string_view text);
uint32_t connectSoundPorts(InstanceRecord& r, uint32_t port1, uint32_t port2);
uint32_t enumSoundPorts(ZELO32_SOUNDPORT_PROC callback);

}  // namespace zelo32
