// libFuzzer target: the exchange's CAPI parser on any bytes an application may put. Parsing
// stays within the message, and what it read is logged as UTF-8 JSON like every message.
#include <cstddef>
#include <cstdint>

#include "CapiCodec.h"
#include "ControlJson.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sim::Bytes raw(data, data + size);
  sim::Message m;
  sim::ParseError err = sim::Parse(raw, m);
  nlohmann::json entry = {{"cmd", raw.size() > 5 ? sim::CommandName(raw[4], raw[5]) : "?"}};
  if (err == sim::ParseError::kNone) {
    entry["fields"] = m.ToJson();
    entry["name"] = m.Name();
    for (const auto& p : m.params)
      if (p.kind == 's') entry["digits"] = sim::Digits(p.bytes, p.bytes.empty() ? 0 : 1);
  } else {
    entry["raw"] = sim::Hex(raw);
  }
  (void)sim::DumpControl(entry);
  return 0;
}
