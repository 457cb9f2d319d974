/*
 * Drives a CAPI library that is loaded at run time: Load fills the function pointers, Register
 * obtains the application number that later calls pass along, and Release gives it back. Outgoing
 * messages are serialised into a stack buffer and handed to put_message, while Get waits, copies
 * the received message and its data block into members, and parses from that copy. Load has to
 * succeed first, since of the calls through the pointers only Release tests its own.
 */
#include "RawCapi.h"

#include <dlfcn.h>
#include <sys/time.h>

#include <cstring>

namespace tavrix::sim {

RawCapi::~RawCapi() {
  // The application is released while the library's code is still mapped; after dlclose the
  // release pointer would lead nowhere.
  Release();
  if (handle_) dlclose(handle_);
}

bool RawCapi::Load(const std::string& library) {
  handle_ = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    error_ = dlerror();
    return false;
  }
  auto bind = [&](auto& fn, const char* name) {
    fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(handle_, name));
    // Failures accumulate instead of ending the binding, so error_ names each missing entry at
    // once, separated by commas.
    if (!fn) error_ += std::string(error_.empty() ? "" : ", ") + "missing " + name;
  };
  bind(isinstalled, "capi20_isinstalled");
  bind(reg, "capi20_register");
  bind(release, "capi20_release");
  bind(put_message, "capi20_put_message");
  bind(get_message, "capi20_get_message");
  bind(waitformessage, "capi20_waitformessage");
  bind(get_manufacturer, "capi20_get_manufacturer");
  bind(get_version, "capi20_get_version");
  bind(get_serial_number, "capi20_get_serial_number");
  bind(get_profile, "capi20_get_profile");
  bind(fileno, "capi20_fileno");
  return error_.empty();
}

unsigned RawCapi::Register(unsigned blocks, unsigned block_len) {
  return reg(2, blocks, block_len, &appl_);
}

void RawCapi::Release() {
  if (appl_ && release) release(appl_);
  appl_ = 0;
}

unsigned RawCapi::Put(_cmsg& m) {
  unsigned char buf[2048];
  m.ApplId = uint16_t(appl_);
  capi_cmsg2message(&m, buf);
  return put_message(appl_, buf);
}

unsigned RawCapi::PutData(uint32_t ncci, uint16_t handle, const std::vector<uint8_t>& data, uint16_t flags) {
  _cmsg m;
  capi_cmsg_header(&m, uint16_t(appl_), CAPI_DATA_B3, CAPI_REQ, NextNumber(), ncci);
  m.Data32 = 0;
  m.DataLength = uint16_t(data.size());
  m.DataHandle = handle;
  m.Flags = flags;
  unsigned char buf[64];
  capi_cmsg2message(&m, buf);
  uint64_t p = reinterpret_cast<uintptr_t>(data.data());
  // Offset 22 follows the 12 bytes of header and address and the 10 bytes of Data32, length,
  // handle and flags. The 8-byte pointer ends at 30, which is then written over the length from
  // capi_cmsg2message.
  std::memcpy(buf + 22, &p, sizeof p);
  buf[0] = 30;
  buf[1] = 0;
  return put_message(appl_, buf);
}

unsigned RawCapi::PutRaw(std::vector<uint8_t> raw) { return put_message(appl_, raw.data()); }

bool RawCapi::Get(_cmsg& out, int timeout_ms) {
  timeval tv{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
  if (waitformessage(appl_, &tv) != 0) return false;
  unsigned char* msg = nullptr;
  if (get_message(appl_, &msg) != 0 || !msg) return false;
  size_t len = size_t(msg[0] | (msg[1] << 8));
  last_raw_.assign(msg, msg + len);
  last_data_.clear();
  // A data indication shorter than 30 bytes has no 64-bit pointer field and leaves last_data_
  // empty.
  if (msg[4] == CAPI_DATA_B3 && msg[5] == CAPI_IND && len >= 30) {
    uint64_t p;
    std::memcpy(&p, msg + 22, sizeof p);
    size_t n = size_t(msg[16] | (msg[17] << 8));
    auto* data = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(p));
    if (data) last_data_.assign(data, data + n);
  }
  capi_message2cmsg(&out, last_raw_.data());
  return true;
}

std::vector<uint8_t> StructBytes(const unsigned char* s) {
  if (!s || s[0] == 0) return {};
  // 0xFF announces the long form with a 16-bit little-endian length: FF 2C 01 means 300 content
  // bytes starting at offset 3.
  if (s[0] == 0xFF) return std::vector<uint8_t>(s + 3, s + 3 + (s[1] | (s[2] << 8)));
  return std::vector<uint8_t>(s + 1, s + 1 + s[0]);
}

std::string StructText(const unsigned char* s) {
  auto b = StructBytes(s);
  return std::string(b.begin(), b.end());
}

}  // namespace tavrix::sim
