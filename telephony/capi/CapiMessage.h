#pragma once
// CAPI 2.0 message composer and parser.
//
// A message is read through a CapiIn (the bytes that are there: a received message or a
// buffer) and built in a CapiOut (a message buffer: its size bounds every replacement).
// Layout: 16-bit total length, 16-bit application id, command, subcommand, 16-bit message
// number, 32-bit address at offset 8, then the parameters; little-endian throughout.
//
// Every accessor returns true on success and false when the message is missing, is not one
// that carries the parameter, or is malformed (a length field that reaches past the bytes
// that are there); on false nothing is written, neither to the message nor to the output.
// Reads never go past min(total length, bytes given).
//
// Structures are handed around whole: the length byte (or 0xFF and a 16-bit length) and the
// content. Structure getters return a span into the message; setters replace the structure in
// place and move the rest of the message behind it.
//
// DATA_B3 REQ/IND are the 64-bit form of Linux CAPI: 30 bytes, the data pointer in Data64
// (offset 22) and Data32 (offset 12) 0.
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zelo32 {

using CapiIn = std::span<const std::uint8_t>;
using CapiOut = std::span<std::uint8_t>;
using CapiBytes = std::vector<std::uint8_t>;

namespace capi {
// Commands.
inline constexpr std::uint8_t kAlert = 0x01;
inline constexpr std::uint8_t kConnect = 0x02;
inline constexpr std::uint8_t kConnectActive = 0x03;
inline constexpr std::uint8_t kDisconnect = 0x04;
inline constexpr std::uint8_t kListen = 0x05;
inline constexpr std::uint8_t kInfo = 0x08;
inline constexpr std::uint8_t kSelectBProtocol = 0x41;
inline constexpr std::uint8_t kFacility = 0x80;
inline constexpr std::uint8_t kConnectB3 = 0x82;
inline constexpr std::uint8_t kConnectB3Active = 0x83;
inline constexpr std::uint8_t kDisconnectB3 = 0x84;
inline constexpr std::uint8_t kDataB3 = 0x86;
inline constexpr std::uint8_t kResetB3 = 0x87;
inline constexpr std::uint8_t kConnectB3T90Active = 0x88;
inline constexpr std::uint8_t kManufacturer = 0xFF;
// Subcommands.
inline constexpr std::uint8_t kReq = 0x80;
inline constexpr std::uint8_t kConf = 0x81;
inline constexpr std::uint8_t kInd = 0x82;
inline constexpr std::uint8_t kResp = 0x83;

inline constexpr std::size_t kHeaderSize = 8;
inline constexpr std::size_t kDataB3Size = 30;  // DATA_B3 REQ/IND with Data64
inline constexpr std::size_t kMaxMessage = 0xFFFF;
}  // namespace capi

// ---- Header ----------------------------------------------------------------------------

// Stores command and subcommand; for the pairs the library uses it also writes the initial
// total length with address 0 and every parameter empty, and returns true. Other pairs (for
// example CONNECT_ACTIVE REQ) and a buffer too small return false.
bool InitMessage(CapiOut m, std::uint8_t command, std::uint8_t subcommand);

// Total length field (0 when fewer than 2 bytes are given).
std::uint16_t MessageLength(CapiIn m);
// The valid part of a message: its first min(total length, size) bytes, or empty when the
// header is incomplete or the total length is below 8.
CapiIn MessageBytes(CapiIn m);

bool SetApplId(CapiOut m, std::uint16_t applId);
bool GetApplId(CapiIn m, std::uint16_t* out);
bool GetCommand(CapiIn m, std::uint8_t* out);
bool GetSubcommand(CapiIn m, std::uint8_t* out);
bool SetMessageNumber(CapiOut m, std::uint16_t number);
bool GetMessageNumber(CapiIn m, std::uint16_t* out);

// ---- Parameters ------------------------------------------------------------------------

bool SetPlci(CapiOut m, std::uint16_t plci);         // address := plci (16 bits, upper 0)
bool GetPlci(CapiIn m, std::uint16_t* out);
bool SetNcci(CapiOut m, std::uint32_t ncci);
bool GetNcci(CapiIn m, std::uint32_t* out);
bool SetController(CapiOut m, std::uint32_t controller);  // address := low byte
bool SetCipValue(CapiOut m, std::uint16_t cip);
bool GetCipValue(CapiIn m, std::uint16_t* out);
bool GetInfo(CapiIn m, std::uint16_t* out);
bool SetReject(CapiOut m, std::uint16_t reject);
bool GetReason(CapiIn m, std::uint16_t* out);  // Reason or Reason_B3
bool SetInfoMask(CapiOut m, std::uint32_t mask);
bool SetCipMask(CapiOut m, std::uint32_t mask);
bool SetCipMask2(CapiOut m, std::uint32_t mask);

// DATA_B3: the pointer goes to Data64 and Data32 is 0. A 64-bit process reads the pointer from
// Data64 only: a received 22-byte message (without Data64) has no pointer and gives false.
bool SetDataPointer(CapiOut m, const void* data);
bool GetDataPointer(CapiIn m, const void** out);
bool SetDataLength(CapiOut m, std::uint16_t length);
bool GetDataLength(CapiIn m, std::uint16_t* out);
bool SetDataHandle(CapiOut m, std::uint16_t handle);
bool GetDataHandle(CapiIn m, std::uint16_t* out);
bool SetFlags(CapiOut m, std::uint16_t flags);
bool GetFlags(CapiIn m, std::uint16_t* out);

bool SetFacilitySelector(CapiOut m, std::uint16_t selector);
bool GetFacilitySelector(CapiIn m, std::uint16_t* out);
bool SetFacilityParameter(CapiOut m, CapiIn structure);
bool GetFacilityParameter(CapiIn m, CapiIn* out);

bool SetManufacturerId(CapiOut m, std::uint32_t id);
bool GetManufacturerId(CapiIn m, std::uint32_t* out);
// The bytes go to offset 16; the total length becomes 16 + their number.
bool SetManufacturerData(CapiOut m, CapiIn data);
bool GetManufacturerData(CapiIn m, CapiIn* out);  // bytes from 16 to the total length

bool GetInfoNumber(CapiIn m, std::uint16_t* out);
bool GetInfoElement(CapiIn m, CapiIn* out);  // INFO IND; INFO REQ gives its called number

bool SetCalledNumber(CapiOut m, CapiIn structure);
bool GetCalledNumber(CapiIn m, CapiIn* out);
bool SetCallingNumber(CapiOut m, CapiIn structure);
bool GetCallingNumber(CapiIn m, CapiIn* out);
bool SetCalledSubaddress(CapiOut m, CapiIn structure);
bool GetCalledSubaddress(CapiIn m, CapiIn* out);
bool SetCallingSubaddress(CapiOut m, CapiIn structure);
bool GetCallingSubaddress(CapiIn m, CapiIn* out);
bool SetBProtocol(CapiOut m, CapiIn structure);
bool GetBearerCapability(CapiIn m, CapiIn* out);
bool GetLowLayerCompat(CapiIn m, CapiIn* out);
bool SetConnectedNumber(CapiOut m, CapiIn structure);
bool GetConnectedNumber(CapiIn m, CapiIn* out);
bool SetConnectedSubaddress(CapiOut m, CapiIn structure);
bool GetConnectedSubaddress(CapiIn m, CapiIn* out);
bool SetAdditionalInfo(CapiOut m, CapiIn structure);
bool GetSecondCallingNumber(CapiIn m, CapiIn* out);  // CONNECT IND, only when present
bool SetNcpi(CapiOut m, CapiIn structure);
bool GetNcpi(CapiIn m, CapiIn* out);

// ---- Structures ------------------------------------------------------------------------

// Size of the structure at the start of s (1 + L or 3 + L), or 0 when s is empty or the
// structure reaches past its end.
std::size_t StructSize(CapiIn s);
// The content of a whole structure (empty when malformed).
CapiIn StructContent(CapiIn whole);
// Appends content as a structure: short form up to 254 bytes, else 0xFF and a 16-bit length
// (also when forceLong). Content above 65535 bytes is cut.
void AppendStruct(CapiBytes& out, CapiIn content, bool forceLong = false);

// Text to structure; an empty text is the single byte 0.
CapiBytes TextStruct(std::string_view text);
CapiBytes NumberStruct(std::uint8_t type, std::string_view digits);
CapiBytes NumberStruct(std::uint8_t type, std::uint8_t presentation, std::string_view digits);

// A number structure read as its octets 3, 3a, 3b and the digits.
struct PartyNumber {
    std::uint8_t type = 0x81;          // octet 3: type of number and numbering plan
    std::uint8_t presentation = 0x80;  // octet 3a: presentation and screening
    std::uint8_t reason = 0;           // octet 3b: reason for redirection (low 4 bits)
    std::string digits;
};
// Called, connected or other plain number: the type byte and the digits.
PartyNumber ReadPlainNumber(CapiIn whole);
// Calling or connected number with octet 3a: 0x80 stands in when bit 7 of octet 3 is set.
PartyNumber ReadCallingNumber(CapiIn whole);
// Redirecting number with octets 3a and 3b.
PartyNumber ReadRedirectingNumber(CapiIn whole);

// Octet `index` of octet group `group` of an information element's content, groups ended by
// an octet with bit 7 set (the bearer capability's octets 3, 4, 5 ... with their extensions).
bool GetIeOctet(CapiIn content, unsigned group, unsigned index, std::uint8_t* out);

// Date/time element (whole structure): year since 1900, month, day, hour, minute and, with 6
// octets, second; to calendar time in local time.
bool DateTimeToCalendar(CapiIn whole, std::time_t* out);

// V.110 user rate (bearer capability octet 5a code) in bit/s; 0 for codes without a rate.
std::uint32_t V110UserRate(std::uint8_t code);

}  // namespace zelo32
