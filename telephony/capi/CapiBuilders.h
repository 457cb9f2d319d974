#pragma once
// Composes the CAPI parameter structures the library sends (B protocol, facility, additional
// info, NCPI, vendor number list). The result is a complete structure with its length prefix
// (one byte, or 0xFF and a 16-bit length), to hand to the setters in CapiMessage.h. Lengths
// are always computed from the content; an empty number or text yields a zero-length
// structure rather than an omitted one.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "capi/CapiMessage.h"

namespace zelo32 {

// ---- B protocol ------------------------------------------------------------------------

// B1 configuration of the data protocols (CAPI words rate, bits per character, parity, stop
// bits; stop bits 0 = one).
struct V110Params {
    std::uint16_t rate = 9600;
    std::uint16_t dataBits = 8;
    std::uint16_t parity = 0;
    std::uint16_t stopBits = 0;
};

CapiBytes DefaultBProtocol();  // 1, 1, 0, configurations empty
CapiBytes PlainBProtocol(std::uint16_t b1, std::uint16_t b2, std::uint16_t b3);
// b1, 0, b3 with a B1 configuration from v110 (defaults when null).
CapiBytes DataBProtocol(std::uint16_t b1, std::uint16_t b3, const V110Params* v110);
// b1, 0, b3: B1 configuration, B2 X.75 (address A 3, B 1, modulo 8, window), B3 ISO 8208
// (channels 0/0/1/1/0/0, modulo 8, window).
CapiBytes Iso8208V110BProtocol(std::uint16_t b1, std::uint16_t b3, std::uint8_t window,
                               const V110Params* v110);
CapiBytes Iso8208HdlcBProtocol(std::uint16_t b3, std::uint8_t window);  // 0, 0, b3
CapiBytes X75BProtocol(std::uint8_t window);                           // 0, 0, 0
CapiBytes HdlcBProtocol(std::uint16_t b3);                             // 0, 0, b3
// The format byte: bits 0-3 bits per character, bit 4 stop bits, bits 5-6 parity.
CapiBytes V110AsyncBProtocol(std::uint16_t rate, std::uint8_t format);  // 2, 1, 0
CapiBytes V120BProtocol();                                              // 0, 9, 0
CapiBytes ModemBProtocol(std::uint16_t rate, std::uint8_t format);       // 7, 7, 7
CapiBytes ModemAsyncBProtocol(std::uint16_t rate, std::uint8_t format);  // 8, 1, 0
CapiBytes ModemDefaultBProtocol();                                       // 7, 7, 7

struct FaxG3Config {
    std::uint16_t maxRate = 0;
    bool extended = false;           // B3 5 (fax extended): the resolution word kept whole
    std::uint16_t resolution = 0;    // else only bit 0 kept
    std::uint16_t format = 0;
    std::string_view stationId;
    std::string_view headLine;
    std::optional<std::uint16_t> bChannelOperation;  // global configuration when given
};
CapiBytes FaxG3BProtocol(const FaxG3Config& fax);  // 4, 4, 4 or 5

// ---- Facility parameters ---------------------------------------------------------------

namespace facility {
inline constexpr std::uint16_t kDtmf = 1;
inline constexpr std::uint16_t kSupplementaryServices = 3;
inline constexpr std::uint16_t kLineInterconnect = 5;
inline constexpr std::uint16_t kEchoCancellation = 8;
}  // namespace facility

// DTMF (selector 1): function 1 start, 2 stop, 3 send; characteristics only with function 1.
CapiBytes DtmfFacility(std::uint16_t function, std::uint16_t toneMs, std::uint16_t gapMs,
                       std::string_view digits,
                       std::optional<std::uint16_t> characteristics = std::nullopt);

// Supplementary services (selector 3): function word and its parameter structure.
CapiBytes SsGetSupportedServices();                     // 0
CapiBytes SsListen(std::uint32_t notificationMask);     // 1
CapiBytes SsHold();                                     // 2
CapiBytes SsRetrieve();                                 // 3
CapiBytes SsSuspend(std::string_view callIdentity);     // 4
CapiBytes SsResume(std::string_view callIdentity);      // 5
CapiBytes SsEct(std::uint32_t plci);                    // 6
CapiBytes Ss3ptyBegin(std::uint32_t plci);              // 7
CapiBytes Ss3ptyEnd(std::uint32_t plci);                // 8
// 13: deflected-to number as a public party number; a subaddress of type 0x80 is written as
// 0x80, 0x50 and the text; no subaddress text gives an empty structure.
CapiBytes SsCallDeflection(std::uint16_t presentationAllowed, std::uint8_t numberType,
                           std::string_view number, std::uint8_t subaddressType,
                           std::string_view subaddress);
CapiBytes SsMcid();                                     // 14

struct MwiActivate {
    std::uint16_t basicService = 0;
    std::uint32_t numberOfMessages = 0;
    std::uint16_t messageStatus = 0;
    std::uint16_t messageReference = 0;
    std::uint16_t invocationMode = 0;
    std::string_view receivingUser;            // numbers: 1, 0, 0x80, digits (or empty)
    std::string_view controllingUser;
    std::string_view controllingUserProvided;
    std::string_view time;                     // text or empty
};
CapiBytes SsMwiActivate(const MwiActivate& mwi);        // 19
CapiBytes SsMwiDeactivate(std::uint16_t basicService, std::uint16_t invocationMode,
                          std::string_view receivingUser,
                          std::string_view controllingUser);  // 20
CapiBytes SsMwiInterrogate(std::uint16_t basicService, std::string_view receivingUser,
                           std::string_view controllingUser);  // 29

// Line interconnect (selector 5). More than 20 (connect) or 40 (disconnect) participants
// write the list and its enclosing structures in the long form.
struct LiParticipant {
    std::uint32_t plci = 0;
    std::uint32_t dataPath = 0;
};
CapiBytes LineInterconnectConnect(std::uint32_t dataPath,
                                  std::span<const LiParticipant> participants);
CapiBytes LineInterconnectDisconnect(std::span<const std::uint32_t> plcis);

// Echo cancellation (selector 8).
CapiBytes EchoCancellerFacility(std::uint16_t function, std::uint16_t options,
                                std::uint16_t tailLength, std::uint16_t preDelay);

// ---- Other structures ------------------------------------------------------------------

// Additional info from four whole structures (empty spans count as empty structures).
CapiBytes AdditionalInfo(CapiIn bChannelInfo, CapiIn keypad, CapiIn userUser,
                         CapiIn facilityDataArray);
// Additional info whose facility data array carries a facility information element with the
// text (the transfer number); nullopt when the text does not fit its one-byte lengths.
std::optional<CapiBytes> FacilityIeAdditionalInfo(std::string_view text);

// Manufacturer data of ZELO32_SET_NUMBERS: 10, 0, 0xFF, total length, then per number its
// length + 1, the type byte and the digits. nullopt when the list does not fit.
std::optional<CapiBytes> SetNumbersData(std::span<const std::string_view> numbers,
                                        std::uint8_t type);

// ISO 8208 NCPI of the file transfer (25 bytes).
inline constexpr std::string_view kIso8208Identifier = "ZOVIVUV92";
struct Iso8208Ncpi {
    std::uint8_t flags = 0;
    std::uint32_t packetSize1 = 1024;
    std::uint32_t packetSize2 = 1024;
    std::uint32_t window1 = 2;
    std::uint32_t window2 = 2;
    std::string identifier{kIso8208Identifier};
};
// Packet sizes are coded as log2 (6 for 64 and below, 11 for 2048 and above); windows are
// written minus 1.
CapiBytes BuildIso8208Ncpi(std::uint8_t flags, std::uint32_t packetSize1,
                           std::uint32_t packetSize2, std::uint8_t window1,
                           std::uint8_t window2);
// Parses a received NCPI (whole structure); values not found keep their defaults. False when
// the structure is malformed or too short to carry the flags byte.
bool ParseIso8208Ncpi(CapiIn whole, Iso8208Ncpi* out);

}  // namespace zelo32
