// The remote-CAPI wire format spoken by the `rcapi` driver module of libcapi20 (and by network
// ISDN boxes): each frame is a 16-bit big-endian length that counts itself, then a message in
// CAPI layout (length, application id, command, subcommand, number, then parameters). Ordinary
// CAPI messages travel unchanged, DATA_B3 payloads right behind their message. The driver's own
// requests use subcommand 0xFF:
//   REGISTER 0xF2: dword buffer, word message buffer size, word maxLogicalConnection,
//                  word maxBDataBlocks, word maxBDataLen, byte CAPI version -> 0xF3: word Info
//   GET_MANUFACTURER 0xFA, GET_VERSION 0xFC, GET_SERIAL_NUMBER 0xFE: dword controller
//                  -> command + 1: one structure (64, 16 or 8 bytes)
//   GET_PROFILE 0xE0: dword controller -> 0xE1: word Info, 64 bytes of profile
// A release is the end of the connection.
#pragma once

#include <cstdint>
#include <string>

#include "CapiCodec.h"

namespace sim::rcapi {

inline constexpr uint8_t kDriverSub = 0xFF;
enum DriverCmd : uint8_t {
  kRegister = 0xF2,
  kManufacturer = 0xFA,
  kVersion = 0xFC,
  kSerial = 0xFE,
  kProfile = 0xE0,
  kAuthUser = 0xFF,  // subcommand 0x00: known to the module's headers, never sent by it
};

// A message header (12 bytes) inside the smallest frame; the module's frames never exceed its
// own 4096-byte receive buffer, and neither may ours.
inline constexpr size_t kMinFrame = 14;
inline constexpr size_t kMaxFrame = 4096;

enum class FrameError { kNone, kShort, kOversized };

// Takes the first complete frame off `in` into `body` (without the length word). Returns
// kNone with `have` false when the frame is not complete yet; a bad length is an error after
// which the stream cannot be trusted.
FrameError NextFrame(Bytes& in, Bytes& body, bool& have);

enum class Kind { kCapi, kRegister, kManufacturer, kVersion, kSerial, kProfile, kUnknown };

struct Request {
  Kind kind = Kind::kUnknown;
  uint16_t appl = 0;
  uint16_t msgnum = 0;
  uint32_t controller = 0;  // driver queries
  // Register.
  uint16_t logical = 0, blocks = 0, block_len = 0;
  uint8_t version = 0;
  // Ordinary CAPI message and its payload (the bytes behind the message).
  Bytes message;
  Bytes data;
  std::string error;  // why the frame is not a valid request (kind then is kUnknown)
};

// Classifies a frame body. Bounded by the body: a message length beyond it is an error.
Request Classify(const Bytes& body);

// Frames the server sends.
Bytes Frame(const Bytes& message, const Bytes& data = {});
Bytes RegisterConf(uint16_t appl, uint16_t msgnum, uint16_t info);
// Manufacturer, version, serial: the answer to `cmd` with its text or numbers as a structure.
Bytes StructConf(uint8_t cmd, uint16_t appl, uint16_t msgnum, const Bytes& content);
Bytes ProfileConf(uint16_t appl, uint16_t msgnum, uint16_t info, const Bytes& profile);
// A DATA_B3_IND as a 32-bit controller sends it: 22 bytes, no pointer, the data behind.
Bytes DataIndFrame(const Bytes& message, const Bytes& data);

std::string KindName(Kind k);

}  // namespace sim::rcapi
