#pragma once
// Messages of the state machine are built in a buffer of the building call's own stack and
// sent under the instance's build lock, so the receive thread, the timer and application
// threads never share a buffer.
#include <array>
#include <cstdint>

#include "capi/CapiMessage.h"
#include "core/InternalInstance.h"

namespace zelo32 {

class OutMessage {
public:
    OutMessage(uint8_t command, uint8_t subcommand) { InitMessage(out(), command, subcommand); }
    CapiOut out() { return CapiOut(bytes_); }

private:
    std::array<uint8_t, kMessageBufferSize> bytes_{};
};

// The 32-bit address of a received message (PLCI, NCCI or controller), 0 when too short.
inline uint32_t addressOf(CapiIn m) {
    if (m.size() < 12) return 0;
    return static_cast<uint32_t>(m[8] | (m[9] << 8) | (m[10] << 16)) | (static_cast<uint32_t>(m[11]) << 24);
}

inline uint16_t messageNumberOf(CapiIn m) {
    uint16_t n = 0;
    GetMessageNumber(m, &n);
    return n;
}

inline void setAddress(CapiOut out, uint32_t address) {
    if (!SetNcci(out, address)) SetPlci(out, static_cast<uint16_t>(address));
}

// Answers an indication with its response: same command, message number and address.
inline uint32_t respond(InstanceRecord& r, CapiIn ind, uint8_t command) {
    OutMessage resp(command, capi::kResp);
    setAddress(resp.out(), addressOf(ind));
    SetMessageNumber(resp.out(), messageNumberOf(ind));
    return sendMessage(r, resp.out());
}

}  // namespace zelo32
