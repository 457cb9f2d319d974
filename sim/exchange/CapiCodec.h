// CAPI 2.0 message layouts as the exchange reads and writes them: a bounded parser that checks
// every structure against the message length, and a builder for the messages it sends.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace sim {

using Bytes = std::vector<uint8_t>;

enum Cmd : uint8_t {
  kAlert = 0x01, kConnect = 0x02, kConnectActive = 0x03, kDisconnect = 0x04, kListen = 0x05,
  kInfo = 0x08, kSelectBProtocol = 0x41, kFacility = 0x80, kConnectB3 = 0x82,
  kConnectB3Active = 0x83, kDisconnectB3 = 0x84, kDataB3 = 0x86, kResetB3 = 0x87,
  kConnectB3T90Active = 0x88, kManufacturer = 0xFF,
};
enum Sub : uint8_t { kReq = 0x80, kConf = 0x81, kInd = 0x82, kResp = 0x83 };

// One parameter of a parsed message: numbers keep their value, structures their content
// (without the length prefix).
struct Param {
  std::string name;
  char kind = 'w';  // 'b','w','d','q' number, 's' structure, 'r' raw rest
  uint64_t value = 0;
  Bytes bytes;
};

struct Message {
  uint16_t appl = 0;
  uint8_t cmd = 0;
  uint8_t sub = 0;
  uint16_t msgnum = 0;
  uint32_t addr = 0;
  std::vector<Param> params;
  Bytes data;  // DATA_B3 payload

  const Param* Find(const std::string& name) const;
  uint64_t Num(const std::string& name, uint64_t def = 0) const;
  Bytes Struct(const std::string& name) const;
  std::string Name() const;
  nlohmann::json ToJson() const;
};

enum class ParseError { kNone, kUnknownCommand, kTooShort, kBadStructure };

// Parses a message as an application sent it. The message may be longer than its parameters
// (extra bytes are ignored, as controllers do); a structure reaching past the end is refused.
ParseError Parse(const Bytes& raw, Message& out);

// Whether the command/subcommand pair exists in CAPI 2.0.
bool KnownCommand(uint8_t cmd, uint8_t sub);
std::string CommandName(uint8_t cmd, uint8_t sub);

// Builds a message in wire form from header and parameters in layout order.
class Builder {
 public:
  Builder(uint16_t appl, uint8_t cmd, uint8_t sub, uint16_t msgnum, uint32_t addr);
  Builder& W(uint16_t v);
  Builder& D(uint32_t v);
  Builder& Q(uint64_t v);
  Builder& S(const Bytes& content);  // structure: length prefix and content
  Builder& Raw(const Bytes& b);
  Bytes Done();

 private:
  Bytes b_;
};

// Structure helpers.
Bytes StructOf(const Bytes& content);            // with length prefix
Bytes ParseStructs(const Bytes& content, size_t count, std::vector<Bytes>& out);  // returns rest
std::string Hex(const Bytes& b);
std::string Digits(const Bytes& number, size_t skip);  // the characters after `skip` octets

}  // namespace sim
