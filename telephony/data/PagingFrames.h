#pragma once
// The two text protocols a paging call speaks: the blocks the library sends and the byte
// steps that read the service's answers. Pure functions, no instance state.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zelo32::paging {

inline constexpr char kStx = 2, kEtx = 3, kEot = 4, kAck = 6, kCr = 13, kNak = 21, kEsc = 27;
inline constexpr char kTapRefused = 0x19;
// A UCP frame this long or longer goes out in two blocks on a V.120 call.
inline constexpr size_t kUcpSplitAt = 258;

// TAP: the checksum characters of the bytes from STX through ETX.
std::string tapChecksum(std::string_view stxToEtx);
// STX recipient CR message CR ETX, three checksum characters, CR.
std::string tapBlock(std::string_view recipient, std::string_view message);
// The log-on: ESC "PG1" password CR.
std::string tapLogOn(std::string_view password);
inline size_t tapBlockLength(size_t recipient, size_t message) { return recipient + message + 8; }

// UCP operation 30 with transaction number trn (0..98), the message hex-coded, the two-digit
// checksum and ETX.
std::string ucpFrame(unsigned trn, std::string_view recipient, std::string_view originator,
                     std::string_view message);
inline size_t ucpFrameLength(size_t recipient, size_t originator, size_t message) {
    return recipient + originator + 2 * message + 28;
}

// What one received byte asks of the engine.
struct Step {
    bool sendLogOn = false;     // TAP: the prompt was seen
    bool stopResend = false;    // TAP: the prompt ends the carriage-return resends
    bool ready = false;         // TAP: the service takes messages now
    int completion = -1;        // the answer to a message: 0 accepted, 41 refused
};
// TAP receive table; *state is the protocol state 0..17.
Step tapStep(uint16_t* state, uint8_t byte);
// UCP answer reader; *state is the protocol state 0..7.
Step ucpStep(uint16_t* state, uint8_t byte);

}  // namespace zelo32::paging
