// libFuzzer target: control lines into the exchange. Whatever a client sends, the exchange
// answers and goes on: no exception escapes, nothing recurses without bound, and every answer
// dumps as UTF-8. Lines naming a file are left out (they would read or write the machine's
// files); offers, waits, settings, routes and the rest run as they do on the socket.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Config.h"
#include "ControlJson.h"
#include "Exchange.h"

namespace {

bool NamesAFile(const nlohmann::json& req) {
  return req.is_object() && (req.contains("path") || req.contains("raw_path"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sim::Exchange exchange(sim::DefaultConfig(), "", "");  // fresh: each input runs alone
  std::string in(reinterpret_cast<const char*>(data), size), lines;
  size_t pos = 0;
  while (pos <= in.size()) {
    size_t end = in.find('\n', pos);
    if (end == std::string::npos) end = in.size();
    std::string line = in.substr(pos, end - pos);
    pos = end + 1;
    nlohmann::json req;
    std::string error;
    if (sim::ParseControlLine(line, req, error) && NamesAFile(req)) continue;
    (void)sim::DumpControl(nlohmann::json{{"error", error}});
    lines += line + "\n";
  }
  exchange.ControlInput(lines);
  return 0;
}
