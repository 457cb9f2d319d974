/*
 * Builds vendor-specific requests and the start-up call, and lists the sound ports. The number,
 * display and port functions check their preconditions, lay out the data bytes and pass them to
 * manufacturerRequest, which waits for the confirmation. startupNull instead sends a CONNECT_REQ
 * through sendConnectAndWait, with a channel mask from channelAllocation. The waiting functions
 * block the calling thread.
 */
#include "core/InternalVendor.h"

#include <array>

#include "capi/CapiBuilders.h"
#include "core/InternalInstance.h"
#include "core/InternalTrace.h"
#include "core/SetupLibrary.h"

namespace zelo32 {

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool makerDriver() { return lib().block().u32(blk::MakerFlag) != 0; }

// MANUFACTURER_REQ on an address; waits for the confirmation word.
uint32_t manufacturerRequest(InstanceRecord& r, uint32_t address, uint32_t id, CapiIn data) {
    std::array<uint8_t, kMessageBufferSize> m{};
    CapiOut out(m);
    InitMessage(out, capi::kManufacturer, capi::kReq);
    SetNcci(out, address);
    SetManufacturerId(out, id);
    if (!SetManufacturerData(out, data)) return ZELO32_ERR_ARGUMENT;
    // Cleared first, so a word left by an earlier request cannot be returned as the answer to this
    // one.
    r.manufacturerWord = 0;
    uint32_t rc = sendAndWait(r, out, Confirm::Manufacturer);
    if (rc == ZELO32_ERR_TIMEOUT) return rc;
    // A non-zero result is therefore either the error of the send or confirmation, or the word
    // stored while waiting.
    return rc == 0 ? r.manufacturerWord : rc;
}

}  // namespace

std::vector<uint8_t> channelAllocation(const char* hex) {
    // Structure length 35, channel 3, operation 0, then the 31 mask bytes.
    std::vector<uint8_t> info(36, 0);
    info[0] = 35;
    info[1] = 3;
    const char* p = hex ? hex : "";
    // Stops at the first missing or invalid digit pair and leaves the rest zero: "FF01" sets
    // info[5] to 0xFF and info[6] to 0x01, and a trailing single digit is dropped.
    for (size_t i = 0; i < 31; ++i) {
        int hi = p[0] ? hexDigit(p[0]) : -1;
        int lo = hi >= 0 && p[1] ? hexDigit(p[1]) : -1;
        if (hi < 0 || lo < 0) break;
        info[5 + i] = static_cast<uint8_t>(hi << 4 | lo);
        p += 2;
    }
    return info;
}

uint32_t startupNull(InstanceRecord& r, const char* channelMaskHex) {
    SharedBlock& b = lib().block();
    if (!(b.controllerField(r.controller, blk::CtrlCapabilities) & ZELO32_CAP_SPEECH)) return ZELO32_ERR_NO_SPEECH;
    std::array<uint8_t, kMessageBufferSize> m{};
    CapiOut out(m);
    InitMessage(out, capi::kConnect, capi::kReq);
    SetController(out, r.controller);
    SetCipValue(out, 0);
    CapiBytes bp = DefaultBProtocol();
    SetBProtocol(out, bp);
    std::vector<uint8_t> bInfo = channelAllocation(channelMaskHex);
    CapiBytes add = AdditionalInfo(bInfo, {}, {}, {});
    SetAdditionalInfo(out, add);
    r.bMode = 1;
    ConnectionRecord& c = r.connection[0];
    // Set before the request goes out, as the confirmation can be handled before the send returns;
    // taken back below on failure.
    c.callState = 1;
    uint32_t rc = sendConnectAndWait(r, out);
    if (rc != 0) c.callState = 0;
    return rc;
}

uint32_t setNumbers(InstanceRecord& r, const std::vector<std::string_view>& numbers, uint8_t type) {
    if (!makerDriver()) return ZELO32_ERR_CAPABILITY;
    auto data = SetNumbersData(numbers, type);
    if (!data) return ZELO32_ERR_ARGUMENT;
    return manufacturerRequest(r, r.controller, kManufacturerMorv, *data);
}

uint32_t setDisplayText(InstanceRecord& r, std::string_view text) {
    ConnectionRecord& c = r.connection[0];
    if (!c.holdsCall()) return ZELO32_ERR_STATE;
    if (text.empty()) return ZELO32_ERR_ARGUMENT;
    // Cut to 80 bytes, which also keeps the length bytes below within 8 bits.
    text = text.substr(0, 80);
    const auto n = static_cast<uint8_t>(text.size());
    // The third byte counts what follows it, six more header bytes and the text: "Hello" gives n =
    // 5 and a length of 11.
    std::vector<uint8_t> data = {10, 0, static_cast<uint8_t>(n + 6), 5, 0, 4, 1, 1, n};
    data.insert(data.end(), text.begin(), text.end());
    return manufacturerRequest(r, c.word.load() & 0xFFFF, kManufacturerDidd, data);
}

uint32_t connectSoundPorts(InstanceRecord& r, uint32_t port1, uint32_t port2) {
    if (!makerDriver()) return ZELO32_ERR_CAPABILITY;
    // Each port number follows a length byte of 4, lowest byte first, so port 0x0102 is sent as 4,
    // 2, 1, 0, 0.
    const uint8_t data[14] = {3, 0, 1, 0, 4,
                              static_cast<uint8_t>(port1), static_cast<uint8_t>(port1 >> 8),
                              static_cast<uint8_t>(port1 >> 16), static_cast<uint8_t>(port1 >> 24), 4,
                              static_cast<uint8_t>(port2), static_cast<uint8_t>(port2 >> 8),
                              static_cast<uint8_t>(port2 >> 16), static_cast<uint8_t>(port2 >> 24)};
    return manufacturerRequest(r, r.connection[0].word.load(), kManufacturerMorv, CapiIn(data, sizeof data));
}

uint32_t enumSoundPorts(ZELO32_SOUNDPORT_PROC callback) {
    if (!callback) return 0;
    LibraryState& L = lib();
    // Runs the callback on the caller's thread, inputs first with direction 0, then outputs with
    // 1. The strings belong to the library's lists.
    for (const AudioPort& p : L.audioIn)
        callback(p.id, 0, p.name.c_str(), p.text.c_str(), static_cast<int32_t>(p.value));
    for (const AudioPort& p : L.audioOut)
        callback(p.id, 1, p.name.c_str(), p.text.c_str(), static_cast<int32_t>(p.value));
    return 0;
}

}  // namespace zelo32
