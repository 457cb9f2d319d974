/*
 * Cuts a received byte stream into frames, sorts each frame into a request and builds the answers.
 * NextFrame strips the frame's length word, so the offsets in Classify count from the start of the
 * message. Most answers start in AnswerHeader, gain their parameters and go through Finish, which
 * sets the message length and calls Frame. The frame length is big-endian, while the numbers
 * inside a message are little-endian. No state is kept between calls; the caller owns the input
 * buffer.
 */
#include "RemoteCapiFrame.h"

#include <fmt/format.h>

namespace sim::rcapi {

namespace {

// No bounds check: callers must have tested the size first. The bytes 34 12 give 0x1234.
uint16_t U16(const Bytes& b, size_t off) { return uint16_t(b[off] | (b[off + 1] << 8)); }
uint32_t U32(const Bytes& b, size_t off) { return uint32_t(U16(b, off)) | (uint32_t(U16(b, off + 2)) << 16); }

void PutU16(Bytes& b, uint16_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}

// The 8-byte header of an answer; its length word counts the whole message.
Bytes AnswerHeader(uint8_t cmd, uint16_t appl, uint16_t msgnum) {
  Bytes m;
  // Holds the place of the length until Finish knows it.
  PutU16(m, 0);
  PutU16(m, appl);
  m.push_back(cmd);
  m.push_back(kDriverSub);
  PutU16(m, msgnum);
  return m;
}

Bytes Finish(Bytes m) {
  // Call this only after the last parameter is appended. A REGISTER answer has 8 + 2 = 10 bytes,
  // so the message starts 0A 00 and its frame 00 0C.
  m[0] = uint8_t(m.size());
  m[1] = uint8_t(m.size() >> 8);
  return Frame(m);
}

Request Bad(Request r, std::string why) {
  r.kind = Kind::kUnknown;
  r.error = std::move(why);
  return r;
}

}  // namespace

FrameError NextFrame(Bytes& in, Bytes& body, bool& have) {
  have = false;
  if (in.size() < 2) return FrameError::kNone;
  size_t len = size_t(in[0]) << 8 | in[1];
  // The length is judged before the rest has arrived, and `in` stays untouched on an error, so
  // TakeRemoteBytes can still report the length from it.
  if (len < kMinFrame) return FrameError::kShort;
  if (len > kMaxFrame) return FrameError::kOversized;
  if (in.size() < len) return FrameError::kNone;
  body.assign(in.begin() + 2, in.begin() + long(len));
  // Bytes of the following frame stay in `in`; the caller loops until `have` is false.
  in.erase(in.begin(), in.begin() + long(len));
  have = true;
  return FrameError::kNone;
}

Request Classify(const Bytes& body) {
  Request r;
  // Twelve bytes cover the 8-byte header and the dword at offset 8 that is read as the controller.
  if (body.size() < 12) return Bad(r, "frame shorter than a message header");
  r.appl = U16(body, 2);
  r.msgnum = U16(body, 6);
  uint8_t cmd = body[4], sub = body[5];
  if (sub == kDriverSub) {
    r.controller = U32(body, 8);
    switch (cmd) {
      case kRegister:
        if (body.size() < 21) return Bad(r, fmt::format("REGISTER request of {} bytes, 21 needed", body.size()));
        r.kind = Kind::kRegister;
        // Offset 14 skips the header (8), the buffer dword (4) and the message buffer size (2);
        // the version at offset 20 is why 21 bytes are needed.
        r.logical = U16(body, 14);
        r.blocks = U16(body, 16);
        r.block_len = U16(body, 18);
        r.version = body[20];
        return r;
      case kManufacturer: r.kind = Kind::kManufacturer; return r;
      case kVersion: r.kind = Kind::kVersion; return r;
      case kSerial: r.kind = Kind::kSerial; return r;
      case kProfile: r.kind = Kind::kProfile; return r;
      default: return Bad(r, fmt::format("unknown driver command 0x{:02X}", cmd));
    }
  }
  if (cmd == kAuthUser && sub == 0x00) return Bad(r, "user authentication is not offered");
  if (!KnownCommand(cmd, sub)) return Bad(r, fmt::format("unknown command 0x{:02X}/0x{:02X}", cmd, sub));
  size_t mlen = U16(body, 0);
  if (mlen < 12) return Bad(r, fmt::format("{}: message length {} is shorter than its header", CommandName(cmd, sub), mlen));
  if (mlen > body.size())
    return Bad(r, fmt::format("{}: message length {} beyond the frame's {} bytes", CommandName(cmd, sub), mlen, body.size()));
  // Only a DATA_B3 request may be shorter than its body: a body of 150 bytes with message length
  // 22 leaves 128 bytes of data.
  bool carries_data = cmd == kDataB3 && sub == kReq;
  if (!carries_data && mlen != body.size())
    return Bad(r, fmt::format("{}: {} bytes behind a message that carries no data", CommandName(cmd, sub), body.size() - mlen));
  r.kind = Kind::kCapi;
  r.message.assign(body.begin(), body.begin() + long(mlen));
  r.data.assign(body.begin() + long(mlen), body.end());
  return r;
}

Bytes Frame(const Bytes& message, const Bytes& data) {
  size_t len = 2 + message.size() + data.size();
  Bytes f;
  f.reserve(len);
  f.push_back(uint8_t(len >> 8));
  f.push_back(uint8_t(len));
  f.insert(f.end(), message.begin(), message.end());
  f.insert(f.end(), data.begin(), data.end());
  return f;
}

Bytes RegisterConf(uint16_t appl, uint16_t msgnum, uint16_t info) {
  Bytes m = AnswerHeader(kRegister + 1, appl, msgnum);
  PutU16(m, info);
  return Finish(std::move(m));
}

Bytes StructConf(uint8_t cmd, uint16_t appl, uint16_t msgnum, const Bytes& content) {
  Bytes m = AnswerHeader(uint8_t(cmd + 1), appl, msgnum);
  // The single length byte suits the 64, 16 or 8 bytes that RemoteQuery passes.
  m.push_back(uint8_t(content.size()));
  m.insert(m.end(), content.begin(), content.end());
  return Finish(std::move(m));
}

Bytes ProfileConf(uint16_t appl, uint16_t msgnum, uint16_t info, const Bytes& profile) {
  Bytes m = AnswerHeader(kProfile + 1, appl, msgnum);
  PutU16(m, info);
  Bytes p = profile;
  // Pads or cuts to 64 bytes, so the answer keeps its size of 8 + 2 + 64 = 74 even when a failed
  // query left the profile empty.
  p.resize(64, 0);
  m.insert(m.end(), p.begin(), p.end());
  return Finish(std::move(m));
}

Bytes DataIndFrame(const Bytes& message, const Bytes& data) {
  Bytes m(message.begin(), message.begin() + long(std::min<size_t>(22, message.size())));
  // The message is at most 22 bytes here, so the high length byte is zero. It must hold at least
  // two bytes; SendRemote checks for six.
  m[0] = uint8_t(m.size());
  m[1] = 0;
  return Frame(m, data);
}

std::string KindName(Kind k) {
  switch (k) {
    case Kind::kCapi: return "message";
    case Kind::kRegister: return "REGISTER";
    case Kind::kManufacturer: return "GET_MANUFACTURER";
    case Kind::kVersion: return "GET_VERSION";
    case Kind::kSerial: return "GET_SERIAL_NUMBER";
    case Kind::kProfile: return "GET_PROFILE";
    default: return "?";
  }
}

}  // namespace sim::rcapi
