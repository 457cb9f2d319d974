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
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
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

// What the accessors below share; inline, as the receive path calls them for every message.
namespace capi_detail {

// Parameters of the message layouts (CapiMessage.cpp).
enum class P : std::uint8_t {
    CipValue, Info, Reject, Reason, InfoMask, CipMask, CipMask2, Data32, DataLength, DataHandle,
    Flags, Data64, FacilitySelector, FacilityParameter, ManufacturerId, InfoNumber, InfoElement,
    Called, Calling, CalledSub, CallingSub, BProtocol, BC, LLC, HLC, AdditionalInfo,
    SecondCalling, ConnectedNumber, ConnectedSub, Ncpi, Unnamed, End
};
inline constexpr std::size_t kParamCount = static_cast<std::size_t>(P::End);
enum Addr : std::uint8_t { kPlci = 1, kNcci = 2, kCtrl = 4 };

// Keyed by command * 4 + the subcommand's low two bits: the offset of each parameter that only
// fixed-size fields precede (0: elsewhere or not carried), and the address kinds a message
// takes (0: not a message of the layout table).
extern const std::array<std::array<std::uint8_t, 256 * 4>, kParamCount> kStaticOffsets;
extern const std::array<std::uint8_t, 256 * 4> kAddressKinds;

// The offset of a parameter behind a structure (0 when the message does not carry it).
std::size_t WalkToParam(CapiIn msg, P param);

template <typename T>
T ReadLe(const std::uint8_t* p) {
    T v = 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&v, p, sizeof v);
    } else {
        for (std::size_t i = 0; i < sizeof v; ++i) v = static_cast<T>(v | (static_cast<T>(p[i]) << (8 * i)));
    }
    return v;
}
template <typename T>
void WriteLe(std::uint8_t* p, T v) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(p, &v, sizeof v);
    } else {
        for (std::size_t i = 0; i < sizeof v; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

// Key of a message of the library's kind (subcommand 0x80..0x83, 12 bytes at least), or -1.
inline int KeyOf(CapiIn msg) {
    if (msg.size() < 12 || (msg[5] & 0xFC) != 0x80) return -1;
    return msg[4] * 4 + (msg[5] & 3);
}

// Offset of a parameter in the valid bytes of msg; 0 when the message does not carry it.
inline std::size_t ParamOffset(CapiIn msg, P param) {
    const int key = KeyOf(msg);
    if (key < 0) return 0;
    const std::size_t at = kStaticOffsets[static_cast<std::size_t>(param)][static_cast<std::size_t>(key)];
    return at ? at : WalkToParam(msg, param);
}

// The valid part of a writable message: its total length must lie inside the buffer (0 if not).
inline std::size_t WritableLength(CapiOut m) {
    if (m.size() < capi::kHeaderSize) return 0;
    const std::size_t len = ReadLe<std::uint16_t>(m.data());
    return len >= capi::kHeaderSize && len <= m.size() ? len : 0;
}

inline CapiIn ValidBytes(CapiIn m) {
    if (m.size() < capi::kHeaderSize) return {};
    const std::size_t len = ReadLe<std::uint16_t>(m.data());
    if (len < capi::kHeaderSize) return {};
    return m.first(len < m.size() ? len : m.size());
}

template <typename T>
bool GetFixed(CapiIn m, P param, T* out) {
    const CapiIn msg = ValidBytes(m);
    const std::size_t at = ParamOffset(msg, param);
    if (!out || !at || at + sizeof(T) > msg.size()) return false;
    *out = ReadLe<T>(msg.data() + at);
    return true;
}

template <typename T>
bool SetFixed(CapiOut m, P param, T value) {
    const std::size_t len = WritableLength(m);
    const std::size_t at = len ? ParamOffset(CapiIn(m.data(), len), param) : 0;
    if (!at || at + sizeof(T) > len) return false;
    WriteLe<T>(m.data() + at, value);
    return true;
}

inline bool AddressAllowed(CapiIn msg, std::uint8_t kind) {
    const int key = KeyOf(msg);
    return key >= 0 && (kAddressKinds[static_cast<std::size_t>(key)] & kind);
}

inline bool SetAddress(CapiOut m, std::uint8_t kind, std::uint32_t value) {
    const std::size_t len = WritableLength(m);
    if (len < 12 || !AddressAllowed(CapiIn(m.data(), len), kind)) return false;
    WriteLe<std::uint32_t>(m.data() + 8, value);
    return true;
}

template <typename T>
bool GetAddress(CapiIn m, std::uint8_t kind, T* out) {
    const CapiIn msg = ValidBytes(m);
    if (!out || !AddressAllowed(msg, kind)) return false;
    *out = static_cast<T>(ReadLe<std::uint32_t>(msg.data() + 8));
    return true;
}

}  // namespace capi_detail

// ---- Header ----------------------------------------------------------------------------

// Stores command and subcommand; for the pairs the library uses it also writes the initial
// total length with address 0 and every parameter empty, and returns true. Other pairs (for
// example CONNECT_ACTIVE REQ) and a buffer too small return false.
bool InitMessage(CapiOut m, std::uint8_t command, std::uint8_t subcommand);

// Total length field (0 when fewer than 2 bytes are given).
inline std::uint16_t MessageLength(CapiIn m) {
    return m.size() >= 2 ? capi_detail::ReadLe<std::uint16_t>(m.data()) : 0;
}
// The valid part of a message: its first min(total length, size) bytes, or empty when the
// header is incomplete or the total length is below 8.
inline CapiIn MessageBytes(CapiIn m) { return capi_detail::ValidBytes(m); }

inline bool SetApplId(CapiOut m, std::uint16_t applId) {
    if (m.size() < capi::kHeaderSize) return false;
    capi_detail::WriteLe(m.data() + 2, applId);
    return true;
}
inline bool GetApplId(CapiIn m, std::uint16_t* out) {
    const CapiIn msg = MessageBytes(m);
    if (msg.empty() || !out) return false;
    *out = capi_detail::ReadLe<std::uint16_t>(msg.data() + 2);
    return true;
}
inline bool GetCommand(CapiIn m, std::uint8_t* out) {
    const CapiIn msg = MessageBytes(m);
    if (msg.empty() || !out) return false;
    *out = msg[4];
    return true;
}
inline bool GetSubcommand(CapiIn m, std::uint8_t* out) {
    const CapiIn msg = MessageBytes(m);
    if (msg.empty() || !out) return false;
    *out = msg[5];
    return true;
}
inline bool SetMessageNumber(CapiOut m, std::uint16_t number) {
    if (m.size() < capi::kHeaderSize) return false;
    capi_detail::WriteLe(m.data() + 6, number);
    return true;
}
inline bool GetMessageNumber(CapiIn m, std::uint16_t* out) {
    const CapiIn msg = MessageBytes(m);
    if (msg.empty() || !out) return false;
    *out = capi_detail::ReadLe<std::uint16_t>(msg.data() + 6);
    return true;
}

// ---- Parameters ------------------------------------------------------------------------

// address := plci (16 bits, upper 0)
inline bool SetPlci(CapiOut m, std::uint16_t plci) { return capi_detail::SetAddress(m, capi_detail::kPlci, plci); }
inline bool GetPlci(CapiIn m, std::uint16_t* out) { return capi_detail::GetAddress(m, capi_detail::kPlci, out); }
inline bool SetNcci(CapiOut m, std::uint32_t ncci) { return capi_detail::SetAddress(m, capi_detail::kNcci, ncci); }
inline bool GetNcci(CapiIn m, std::uint32_t* out) { return capi_detail::GetAddress(m, capi_detail::kNcci, out); }
// address := low byte
inline bool SetController(CapiOut m, std::uint32_t controller) {
    return capi_detail::SetAddress(m, capi_detail::kCtrl, controller & 0xFF);
}
inline bool SetCipValue(CapiOut m, std::uint16_t cip) { return capi_detail::SetFixed(m, capi_detail::P::CipValue, cip); }
inline bool GetCipValue(CapiIn m, std::uint16_t* out) { return capi_detail::GetFixed(m, capi_detail::P::CipValue, out); }
inline bool GetInfo(CapiIn m, std::uint16_t* out) { return capi_detail::GetFixed(m, capi_detail::P::Info, out); }
inline bool SetReject(CapiOut m, std::uint16_t reject) { return capi_detail::SetFixed(m, capi_detail::P::Reject, reject); }
// Reason or Reason_B3
inline bool GetReason(CapiIn m, std::uint16_t* out) { return capi_detail::GetFixed(m, capi_detail::P::Reason, out); }
inline bool SetInfoMask(CapiOut m, std::uint32_t mask) { return capi_detail::SetFixed(m, capi_detail::P::InfoMask, mask); }
inline bool SetCipMask(CapiOut m, std::uint32_t mask) { return capi_detail::SetFixed(m, capi_detail::P::CipMask, mask); }
inline bool SetCipMask2(CapiOut m, std::uint32_t mask) { return capi_detail::SetFixed(m, capi_detail::P::CipMask2, mask); }

// DATA_B3: the pointer goes to Data64 and Data32 is 0. A 64-bit process reads the pointer from
// Data64 only: a received 22-byte message (without Data64) has no pointer and gives false.
inline bool SetDataPointer(CapiOut m, const void* data) {
    if (!capi_detail::SetFixed(m, capi_detail::P::Data64, static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(data))))
        return false;
    capi_detail::WriteLe<std::uint32_t>(m.data() + 12, 0);
    return true;
}
inline bool GetDataPointer(CapiIn m, const void** out) {
    if (!out) return false;
    if constexpr (sizeof(void*) > 4) {
        std::uint64_t data64 = 0;
        if (!capi_detail::GetFixed(m, capi_detail::P::Data64, &data64)) return false;
        *out = reinterpret_cast<const void*>(static_cast<std::uintptr_t>(data64));
    } else {
        std::uint32_t data32 = 0;
        if (!capi_detail::GetFixed(m, capi_detail::P::Data32, &data32)) return false;
        *out = reinterpret_cast<const void*>(static_cast<std::uintptr_t>(data32));
    }
    return true;
}
inline bool SetDataLength(CapiOut m, std::uint16_t length) { return capi_detail::SetFixed(m, capi_detail::P::DataLength, length); }
inline bool GetDataLength(CapiIn m, std::uint16_t* out) { return capi_detail::GetFixed(m, capi_detail::P::DataLength, out); }
inline bool SetDataHandle(CapiOut m, std::uint16_t handle) { return capi_detail::SetFixed(m, capi_detail::P::DataHandle, handle); }
inline bool GetDataHandle(CapiIn m, std::uint16_t* out) { return capi_detail::GetFixed(m, capi_detail::P::DataHandle, out); }
inline bool SetFlags(CapiOut m, std::uint16_t flags) { return capi_detail::SetFixed(m, capi_detail::P::Flags, flags); }
inline bool GetFlags(CapiIn m, std::uint16_t* out) { return capi_detail::GetFixed(m, capi_detail::P::Flags, out); }

inline bool SetFacilitySelector(CapiOut m, std::uint16_t selector) {
    return capi_detail::SetFixed(m, capi_detail::P::FacilitySelector, selector);
}
inline bool GetFacilitySelector(CapiIn m, std::uint16_t* out) {
    return capi_detail::GetFixed(m, capi_detail::P::FacilitySelector, out);
}
bool SetFacilityParameter(CapiOut m, CapiIn structure);
bool GetFacilityParameter(CapiIn m, CapiIn* out);

inline bool SetManufacturerId(CapiOut m, std::uint32_t id) { return capi_detail::SetFixed(m, capi_detail::P::ManufacturerId, id); }
inline bool GetManufacturerId(CapiIn m, std::uint32_t* out) {
    return capi_detail::GetFixed(m, capi_detail::P::ManufacturerId, out);
}
// The bytes go to offset 16; the total length becomes 16 + their number.
bool SetManufacturerData(CapiOut m, CapiIn data);
bool GetManufacturerData(CapiIn m, CapiIn* out);  // bytes from 16 to the total length

inline bool GetInfoNumber(CapiIn m, std::uint16_t* out) { return capi_detail::GetFixed(m, capi_detail::P::InfoNumber, out); }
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
