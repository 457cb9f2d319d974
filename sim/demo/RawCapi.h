// A raw CAPI 2.0 application over a dlopen()ed CAPI library (libcapisim.so): the capi20_*
// entries come from dlsym on that handle only; libcapi20's capiutils builds and parses messages.
#pragma once

#include <capiutils.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tavrix::sim {

class RawCapi {
 public:
  ~RawCapi();
  bool Load(const std::string& library);  // false with Error() set
  const std::string& Error() const { return error_; }

  unsigned (*isinstalled)() = nullptr;
  unsigned (*reg)(unsigned, unsigned, unsigned, unsigned*) = nullptr;
  unsigned (*release)(unsigned) = nullptr;
  unsigned (*put_message)(unsigned, unsigned char*) = nullptr;
  unsigned (*get_message)(unsigned, unsigned char**) = nullptr;
  unsigned (*waitformessage)(unsigned, struct timeval*) = nullptr;
  unsigned char* (*get_manufacturer)(unsigned, unsigned char*) = nullptr;
  unsigned char* (*get_version)(unsigned, unsigned char*) = nullptr;
  unsigned char* (*get_serial_number)(unsigned, unsigned char*) = nullptr;
  unsigned (*get_profile)(unsigned, unsigned char*) = nullptr;
  int (*fileno)(unsigned) = nullptr;

  // Registers one application; 0 or the CAPI error.
  unsigned Register(unsigned blocks = 7, unsigned block_len = 2048);
  void Release();
  unsigned appl() const { return appl_; }

  // Builds the message with capi_cmsg2message and puts it.
  unsigned Put(_cmsg& m);
  // DATA_B3_REQ: the data pointer goes in the 64-bit field of the 30-byte form.
  unsigned PutData(uint32_t ncci, uint16_t handle, const std::vector<uint8_t>& data, uint16_t flags = 0);
  unsigned PutRaw(std::vector<uint8_t> raw);
  // Waits up to timeout_ms for a message and parses it with capi_message2cmsg. The structures
  // in `out` point into a copy that stays valid until the next Get.
  bool Get(_cmsg& out, int timeout_ms = 10000);
  const std::vector<uint8_t>& LastRaw() const { return last_raw_; }
  const std::vector<uint8_t>& LastData() const { return last_data_; }  // DATA_B3_IND payload

  uint16_t NextNumber() { return msgnum_++; }

 private:
  void* handle_ = nullptr;
  unsigned appl_ = 0;
  uint16_t msgnum_ = 1;
  std::string error_;
  std::vector<uint8_t> last_raw_, last_data_;
};

std::string StructText(const unsigned char* s);  // the content of a CAPI structure as bytes
std::vector<uint8_t> StructBytes(const unsigned char* s);

}  // namespace tavrix::sim
