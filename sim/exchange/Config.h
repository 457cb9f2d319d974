// The exchange's configuration: controllers (from presets or a JSON file) and behaviour settings.
//
// Example file (tavrix-exchange --config FILE; every field but "preset" is optional):
//   {"controllers": [
//      {"preset": "bri", "numbers": ["100", "101"], "manufacturer": "MORVANE IP CAPI",
//       "version": [2, 0, 3, 1], "serial": "1234567", "global_options": "0x2D9",
//       "b1_support": "0x197", "b2_support": "0x293", "b3_support": "0xB7",
//       "profile_error": 0, "manufacturer_specific": [1],
//       "supplementary_services": "0x9EF", "interconnect_services": 3, "interconnect_long": false,
//       "audio_ports": {"in": [{"id": 1, "name": "Mic", "text": "", "value": 0}], "out": []}},
//      {"preset": "pri", "b_channels": 30}],
//    "settings": {"pacing": "fast", "block_size": 160, "reset_b3": "ind", "not_ready": 0,
//                 "profile0_error": 0},
//    "rcapi": {"port": 2662, "address": "127.0.0.1"}}
// Without a file: two BRI (numbers 100/101 and 200/201) and one PRI (number 300).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace sim {

// Global-option bits of a controller profile.
enum GlobalOption : uint32_t {
  kOptInternal = 1u << 0, kOptExternal = 1u << 1, kOptHandset = 1u << 2, kOptDtmf = 1u << 3,
  kOptSupplementary = 1u << 4, kOptChannelAlloc = 1u << 5, kOptBChannelOp = 1u << 6,
  kOptLineInterconnect = 1u << 7, kOptBroadband = 1u << 8, kOptEchoCancel = 1u << 9,
};

struct ControllerConfig {
  int b_channels = 2;
  bool pri = false;
  uint32_t global_options = kOptInternal | kOptDtmf | kOptSupplementary | kOptBChannelOp | kOptLineInterconnect;
  // B1: 64k HDLC, transparent, V.110 async, T.30, modem; B2: X.75, transparent, T.30, V.120 async,
  // modem; B3: transparent, T.90, ISO 8208, T.30, T.30 extended, modem.
  uint32_t b1_support = 0x0097 | (1u << 8);
  uint32_t b2_support = 0x0093 | (1u << 9);
  uint32_t b3_support = 0x00B7;
  std::string manufacturer = "Tavrix simulated exchange";
  uint32_t version[4] = {2, 0, 1, 0};  // CAPI major, minor, manufacturer major, minor
  std::string serial = "0000001";
  std::vector<std::string> numbers;  // subscriber numbers (MSNs) that loop back to this controller
  uint32_t profile_error = 0;        // CAPI code returned by the profile read, 0 = none
  std::vector<uint8_t> manufacturer_specific;  // the last 20 bytes of the profile
  uint32_t supplementary_services = 0x09EF;    // selector 3 function 0 mask
  uint32_t interconnect_services = 0x3;        // selector 5 function 0 mask
  bool interconnect_long = false;  // selector 5 function 0 answer in the long layout (maxima at 18/22)
  // Audio ports of the maker's IP CAPI: {"in":[{"id":1,"name":"..","text":"..","value":0}],"out":[...]}
  nlohmann::json audio_ports = {{"in", {{{"id", 1}, {"name", "Line In"}, {"text", ""}, {"value", 0}}}},
                                {"out", {{{"id", 2}, {"name", "Line Out"}, {"text", ""}, {"value", 0}}}}};
};

struct Settings {
  std::string pacing = "fast";     // "fast": paced by DATA_B3_RESP/CONF; "realtime": 8000 bytes/s
  int block_size = 160;            // bytes per DATA_B3_IND
  bool reset_b3_ind = true;        // RESET_B3_REQ: CONF 0 + IND, else CONF 0x300D
  uint16_t all_ignored_reason = 0x3492;  // what the caller hears when every application ignores
  uint32_t not_ready = 0;          // capi20_isinstalled reports not installed this many times
  uint32_t register_error = 0;     // capi20_register fails with this code ...
  uint32_t register_error_count = 0;  // ... this many times
  uint32_t put_queue_full = 0;     // puts answered 0x1103 (nothing processed) this many times
  uint32_t profile0_error = 0;     // CAPI code returned by the profile read of controller 0, 0 = none
  uint32_t log_ring = 500000;      // log entries kept for "log" queries (the oldest leave first)
  std::string log_file;            // every log entry also goes to this file as a JSON line, "" = none
  uint32_t event_ring = 200000;    // events kept for "wait" and "events" (the oldest leave first)
  uint32_t quiet_ms = 0;           // realtime: a "quiet" event when the system's audio on a call
                                   // stopped this long (0 = none)
};

// Remote-CAPI listener ("rcapi": {"port": 2662, "address": "127.0.0.1"}); port -1 = none,
// 0 = any free port.
struct RemoteCapiConfig {
  int port = -1;
  std::string address = "127.0.0.1";
};

struct Config {
  std::vector<ControllerConfig> controllers;
  Settings settings;
  RemoteCapiConfig rcapi;
};

ControllerConfig BriPreset();
ControllerConfig PriPreset();
// Two BRI with 2 B channels and one PRI with 30.
Config DefaultConfig();
// Reads a JSON file: {"controllers":[{"preset":"bri", ...fields}], "settings":{...}}.
// Throws std::runtime_error with a readable message on a bad file.
Config LoadConfig(const std::string& path);
Config ConfigFromJson(const nlohmann::json& j);
void ApplySettings(Settings& s, const nlohmann::json& j);

}  // namespace sim
