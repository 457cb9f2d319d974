/*
 * Converts CAPI messages between wire bytes and named parameters. One table gives the parameter
 * list for each known command and subcommand; Parse walks a message along that list, and the
 * accessors of Message find the values under the same names. Builder goes the other way without
 * the table: its caller appends the parameters in wire order, and Done fills in the length.
 * Numbers are little-endian, and a structure starts with its length in one byte or, from 255 bytes
 * on, in 0xFF and two more.
 */
#include "CapiCodec.h"

#include <fmt/format.h>

#include <map>
#include <utility>

namespace sim {

namespace {

// Parameter layouts of CAPI 2.0, after the 32-bit address at offset 8.
// Kinds: b/w/d/q numbers, s structure, o optional trailing structure, r raw rest.
struct Layout {
  const char* name;
  std::vector<std::pair<const char*, char>> params;
};

// The table is built on first use and then kept. The order of the parameters is their order on the
// wire, so a misplaced entry would shift each field after it. An 'o' or 'r' entry has to be the
// last of its list.
const std::map<uint16_t, Layout>& Layouts() {
  static const std::map<uint16_t, Layout> table = {
      {0x0180, {"ALERT_REQ", {{"AdditionalInfo", 's'}}}},
      {0x0181, {"ALERT_CONF", {{"Info", 'w'}}}},
      {0x0280, {"CONNECT_REQ", {{"CIPValue", 'w'}, {"CalledPartyNumber", 's'}, {"CallingPartyNumber", 's'},
                                {"CalledPartySubaddress", 's'}, {"CallingPartySubaddress", 's'},
                                {"BProtocol", 's'}, {"BC", 's'}, {"LLC", 's'}, {"HLC", 's'},
                                {"AdditionalInfo", 's'}}}},
      {0x0281, {"CONNECT_CONF", {{"Info", 'w'}}}},
      {0x0282, {"CONNECT_IND", {{"CIPValue", 'w'}, {"CalledPartyNumber", 's'}, {"CallingPartyNumber", 's'},
                                {"CalledPartySubaddress", 's'}, {"CallingPartySubaddress", 's'}, {"BC", 's'},
                                {"LLC", 's'}, {"HLC", 's'}, {"AdditionalInfo", 's'},
                                {"SecondCallingPartyNumber", 'o'}}}},
      {0x0283, {"CONNECT_RESP", {{"Reject", 'w'}, {"BProtocol", 's'}, {"ConnectedNumber", 's'},
                                 {"ConnectedSubaddress", 's'}, {"LLC", 's'}, {"AdditionalInfo", 's'}}}},
      {0x0382, {"CONNECT_ACTIVE_IND", {{"ConnectedNumber", 's'}, {"ConnectedSubaddress", 's'}, {"LLC", 's'}}}},
      {0x0383, {"CONNECT_ACTIVE_RESP", {}}},
      {0x0480, {"DISCONNECT_REQ", {{"AdditionalInfo", 's'}}}},
      {0x0481, {"DISCONNECT_CONF", {{"Info", 'w'}}}},
      {0x0482, {"DISCONNECT_IND", {{"Reason", 'w'}}}},
      {0x0483, {"DISCONNECT_RESP", {}}},
      {0x0580, {"LISTEN_REQ", {{"InfoMask", 'd'}, {"CIPMask", 'd'}, {"CIPMask2", 'd'},
                               {"CallingPartyNumber", 's'}, {"CallingPartySubaddress", 's'}}}},
      {0x0581, {"LISTEN_CONF", {{"Info", 'w'}}}},
      {0x0880, {"INFO_REQ", {{"CalledPartyNumber", 's'}, {"AdditionalInfo", 's'}}}},
      {0x0881, {"INFO_CONF", {{"Info", 'w'}}}},
      {0x0882, {"INFO_IND", {{"InfoNumber", 'w'}, {"InfoElement", 's'}}}},
      {0x0883, {"INFO_RESP", {}}},
      {0x4180, {"SELECT_B_PROTOCOL_REQ", {{"BProtocol", 's'}}}},
      {0x4181, {"SELECT_B_PROTOCOL_CONF", {{"Info", 'w'}}}},
      {0x8080, {"FACILITY_REQ", {{"FacilitySelector", 'w'}, {"FacilityRequestParameter", 's'}}}},
      {0x8081, {"FACILITY_CONF", {{"Info", 'w'}, {"FacilitySelector", 'w'}, {"FacilityConfirmationParameter", 's'}}}},
      {0x8082, {"FACILITY_IND", {{"FacilitySelector", 'w'}, {"FacilityIndicationParameter", 's'}}}},
      {0x8083, {"FACILITY_RESP", {{"FacilitySelector", 'w'}, {"FacilityResponseParameters", 's'}}}},
      {0x8280, {"CONNECT_B3_REQ", {{"NCPI", 's'}}}},
      {0x8281, {"CONNECT_B3_CONF", {{"Info", 'w'}}}},
      {0x8282, {"CONNECT_B3_IND", {{"NCPI", 's'}}}},
      {0x8283, {"CONNECT_B3_RESP", {{"Reject", 'w'}, {"NCPI", 's'}}}},
      {0x8382, {"CONNECT_B3_ACTIVE_IND", {{"NCPI", 's'}}}},
      {0x8383, {"CONNECT_B3_ACTIVE_RESP", {}}},
      {0x8480, {"DISCONNECT_B3_REQ", {{"NCPI", 's'}}}},
      {0x8481, {"DISCONNECT_B3_CONF", {{"Info", 'w'}}}},
      {0x8482, {"DISCONNECT_B3_IND", {{"Reason_B3", 'w'}, {"NCPI", 's'}}}},
      {0x8483, {"DISCONNECT_B3_RESP", {}}},
      {0x8680, {"DATA_B3_REQ", {{"Data32", 'd'}, {"DataLength", 'w'}, {"DataHandle", 'w'}, {"Flags", 'w'}}}},
      {0x8681, {"DATA_B3_CONF", {{"DataHandle", 'w'}, {"Info", 'w'}}}},
      {0x8682, {"DATA_B3_IND", {{"Data32", 'd'}, {"DataLength", 'w'}, {"DataHandle", 'w'}, {"Flags", 'w'}}}},
      {0x8683, {"DATA_B3_RESP", {{"DataHandle", 'w'}}}},
      {0x8780, {"RESET_B3_REQ", {{"NCPI", 's'}}}},
      {0x8781, {"RESET_B3_CONF", {{"Info", 'w'}}}},
      {0x8782, {"RESET_B3_IND", {{"NCPI", 's'}}}},
      {0x8783, {"RESET_B3_RESP", {}}},
      {0x8882, {"CONNECT_B3_T90_ACTIVE_IND", {{"NCPI", 's'}}}},
      {0x8883, {"CONNECT_B3_T90_ACTIVE_RESP", {}}},
      {0xFF80, {"MANUFACTURER_REQ", {{"ManuID", 'd'}, {"ManuData", 'r'}}}},
      {0xFF81, {"MANUFACTURER_CONF", {{"ManuID", 'd'}, {"ManuData", 'r'}}}},
      {0xFF82, {"MANUFACTURER_IND", {{"ManuID", 'd'}, {"ManuData", 'r'}}}},
      {0xFF83, {"MANUFACTURER_RESP", {{"ManuID", 'd'}, {"ManuData", 'r'}}}},
  };
  return table;
}

// Puts the command in the high byte: 0x86 and 0x82 give 0x8682, the key of DATA_B3_IND.
uint16_t Key(uint8_t cmd, uint8_t sub) { return uint16_t((cmd << 8) | sub); }

uint64_t ReadLe(const uint8_t* p, int n) {
  uint64_t v = 0;
  // Goes from the highest byte down, so the bytes 34 12 give 0x1234 whatever the byte order of the
  // host. n may be at most 8.
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// Reads a structure at `pos` bounded by `end`; false when it would reach past the end.
bool ReadStruct(const uint8_t* m, size_t& pos, size_t end, Bytes& out) {
  // On failure pos and out stay as they were; the callers use pos afterwards to tell how far
  // reading got.
  if (pos >= end) return false;
  size_t len = m[pos];
  size_t hdr = 1;
  // The long form has a 3-byte header: FF 00 01 announces 256 bytes and moves pos on by 259.
  if (len == 0xFF) {
    if (pos + 3 > end) return false;
    len = m[pos + 1] | (m[pos + 2] << 8);
    hdr = 3;
  }
  if (pos + hdr + len > end) return false;
  out.assign(m + pos + hdr, m + pos + hdr + len);
  pos += hdr + len;
  return true;
}

}  // namespace

bool KnownCommand(uint8_t cmd, uint8_t sub) { return Layouts().count(Key(cmd, sub)) != 0; }

std::string CommandName(uint8_t cmd, uint8_t sub) {
  auto it = Layouts().find(Key(cmd, sub));
  // A pair outside the table still gets a readable name, such as 0x12_0x80.
  return it == Layouts().end() ? fmt::format("0x{:02X}_0x{:02X}", cmd, sub) : it->second.name;
}

// Only kNone means that out is complete. The header fields are set before the table lookup and
// thus also hold after kUnknownCommand, but params may then still have the contents of an earlier
// use, and after a later error it has just the parameters read so far.
ParseError Parse(const Bytes& raw, Message& out) {
  if (raw.size() < 8) return ParseError::kTooShort;
  const uint8_t* m = raw.data();
  size_t len = m[0] | (m[1] << 8);
  // The length in the message counts, not the size of the buffer: bytes beyond len are ignored,
  // and the checks below are made against len.
  if (len > raw.size()) return ParseError::kTooShort;
  out.appl = uint16_t(m[2] | (m[3] << 8));
  out.cmd = m[4];
  out.sub = m[5];
  out.msgnum = uint16_t(m[6] | (m[7] << 8));
  auto it = Layouts().find(Key(out.cmd, out.sub));
  if (it == Layouts().end()) return ParseError::kUnknownCommand;
  // Bytes 8 to 11 hold the address. This check follows the lookup, so a short message with an
  // unknown command reports kUnknownCommand.
  if (len < 12) return ParseError::kTooShort;
  out.addr = uint32_t(ReadLe(m + 8, 4));
  size_t pos = 12;
  out.params.clear();
  // The one extra place is for Data64, which is not in the table.
  out.params.reserve(it->second.params.size() + 1);  // every data block passes here
  for (auto& [name, kind] : it->second.params) {
    Param p;
    p.name = name;
    p.kind = kind;
    int n = kind == 'b' ? 1 : kind == 'w' ? 2 : kind == 'd' ? 4 : kind == 'q' ? 8 : 0;
    if (n > 0) {
      if (pos + n > len) return ParseError::kTooShort;
      p.value = ReadLe(m + pos, n);
      pos += n;
    } else if (kind == 'r') {
      p.bytes.assign(m + pos, m + len);
      pos = len;
    } else if (kind == 'o') {
      // Absence is no error here: no Param is added, and Find returns null for the name. When
      // present, it is stored as an ordinary structure, so ToJson writes it as hex.
      if (pos >= len) break;
      p.kind = 's';
      if (!ReadStruct(m, pos, len, p.bytes)) return ParseError::kBadStructure;
    } else if (!ReadStruct(m, pos, len, p.bytes)) {
      // With no byte left the parameter is missing altogether; otherwise its length reaches past
      // the end of the message.
      return pos >= len ? ParseError::kTooShort : ParseError::kBadStructure;
    }
    out.params.push_back(std::move(p));
  }
  // 64-bit data pointer of the DATA_B3 forms that carry it.
  if (out.cmd == kDataB3 && (out.sub == kReq || out.sub == kInd) && len >= 30) {
    Param p;
    p.name = "Data64";
    p.kind = 'q';
    // The listed DATA_B3 fields end at 12 + 4 + 2 + 2 + 2 = 22, where the pointer starts, and its
    // 8 bytes end at 30. A 22-byte message parses just as well but has no Data64.
    p.value = ReadLe(m + 22, 8);
    out.params.push_back(p);
  }
  return ParseError::kNone;
}

// The pointer leads into params and is valid only as long as that vector is not changed. The
// search is linear, which suits the short lists.
const Param* Message::Find(const std::string& name) const {
  for (auto& p : params)
    if (p.name == name) return &p;
  return nullptr;
}
// The default stands only for an absent parameter; one that is present with the value 0 gives 0.
uint64_t Message::Num(const std::string& name, uint64_t def) const {
  auto p = Find(name);
  return p ? p->value : def;
}
// An absent and an empty structure both give empty bytes; Find tells them apart.
Bytes Message::Struct(const std::string& name) const {
  auto p = Find(name);
  return p ? p->bytes : Bytes{};
}
std::string Message::Name() const { return CommandName(cmd, sub); }

// Holds the parameters only, without address, application or message number. Structures and raw
// data become hex strings, the rest numbers.
nlohmann::json Message::ToJson() const {
  nlohmann::json f = nlohmann::json::object();
  for (auto& p : params) {
    if (p.kind == 's' || p.kind == 'r')
      f[p.name] = Hex(p.bytes);
    else
      f[p.name] = p.value;
  }
  return f;
}

Builder::Builder(uint16_t appl, uint8_t cmd, uint8_t sub, uint16_t msgnum, uint32_t addr) {
  b_.reserve(48);  // the common messages fit without growing
  // The two leading zeros hold the place of the length until Done. With the address the message
  // has 12 bytes, the offset at which Parse expects the first parameter.
  b_ = {0, 0, uint8_t(appl), uint8_t(appl >> 8), cmd, sub, uint8_t(msgnum), uint8_t(msgnum >> 8)};
  D(addr);
}
Builder& Builder::W(uint16_t v) {
  b_.push_back(v & 0xFF);
  b_.push_back(v >> 8);
  return *this;
}
Builder& Builder::D(uint32_t v) {
  for (int i = 0; i < 4; ++i) b_.push_back((v >> (8 * i)) & 0xFF);
  return *this;
}
Builder& Builder::Q(uint64_t v) {
  for (int i = 0; i < 8; ++i) b_.push_back((v >> (8 * i)) & 0xFF);
  return *this;
}
// Takes the bare content and adds the length itself. Bytes that already carry their length belong
// in Raw, or they would get a second header.
Builder& Builder::S(const Bytes& content) {
  auto s = StructOf(content);
  b_.insert(b_.end(), s.begin(), s.end());
  return *this;
}
Builder& Builder::Raw(const Bytes& b) {
  b_.insert(b_.end(), b.begin(), b.end());
  return *this;
}
Bytes Builder::Done() {
  // The length counts the whole message including these two bytes, so it has to stay below 65536.
  // The result is a copy; after more appends Done can be called again and rewrites the length.
  b_[0] = b_.size() & 0xFF;
  b_[1] = (b_.size() >> 8) & 0xFF;
  return b_;
}

Bytes StructOf(const Bytes& content) {
  Bytes s;
  // 255 bytes already need the long form, because a length byte of 0xFF is its marker: 254 gives
  // FE, 255 gives FF FF 00.
  if (content.size() < 255) {
    s.push_back(uint8_t(content.size()));
  } else {
    s.push_back(0xFF);
    s.push_back(content.size() & 0xFF);
    s.push_back((content.size() >> 8) & 0xFF);
  }
  s.insert(s.end(), content.begin(), content.end());
  return s;
}

// Splits content into count structures and returns the bytes after them. The bytes 01 41 00 05
// with a count of 2 give "A", an empty structure and the rest 05. out ends up with count entries
// even when content has fewer; the missing ones are empty.
Bytes ParseStructs(const Bytes& content, size_t count, std::vector<Bytes>& out) {
  size_t pos = 0;
  out.clear();
  for (size_t i = 0; i < count; ++i) {
    Bytes s;
    // A structure that reaches past the end stops the reading. pos stays on its length byte, so it
    // is returned as part of the rest.
    if (!ReadStruct(content.data(), pos, content.size(), s)) break;
    out.push_back(std::move(s));
  }
  while (out.size() < count) out.emplace_back();
  return Bytes(content.begin() + std::min(pos, content.size()), content.end());
}

std::string Hex(const Bytes& b) {
  std::string s;
  for (auto c : b) s += fmt::format("{:02x}", c);
  return s;
}

std::string Digits(const Bytes& number, size_t skip) {
  // Without this test the iterator below could start past the end. With a skip of 1, the bytes 81
  // 31 30 30 give "100".
  if (number.size() <= skip) return {};
  return std::string(number.begin() + skip, number.end());
}

}  // namespace sim
