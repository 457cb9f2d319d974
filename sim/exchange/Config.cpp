/*
 * Builds the exchange's configuration from presets, from parsed JSON or from a file. LoadConfig
 * parses the file and hands the JSON to ConfigFromJson, which builds each controller as a preset
 * with overrides, or takes the default set, and then lays settings and the remote listener over
 * it. Numeric fields go through one checked conversion that also takes text such as "0x2D9". A bad
 * value throws, so a caller gets a complete configuration or none.
 */
#include "Config.h"

#include <fstream>
#include <stdexcept>

namespace sim {

ControllerConfig BriPreset() {
  ControllerConfig c;
  c.b_channels = 2;
  return c;
}

// Only the channel count and the pri flag differ from the BRI preset; option masks, version and
// the rest come from the ControllerConfig defaults in both.
ControllerConfig PriPreset() {
  ControllerConfig c;
  c.b_channels = 30;
  c.pri = true;
  return c;
}

// The order of the list is kept, so the PRI is the third controller. Numbers are assigned here and
// not in the presets: a controller read from JSON without "numbers" has none.
Config DefaultConfig() {
  Config cfg;
  auto a = BriPreset();
  a.numbers = {"100", "101"};
  auto b = BriPreset();
  b.numbers = {"200", "201"};
  auto p = PriPreset();
  p.numbers = {"300"};
  cfg.controllers = {a, b, p};
  return cfg;
}

namespace {

// A number from 0 to 0xFFFFFFFF, or such a number as text ("0x2D9").
uint32_t Num(const nlohmann::json& j) {
  if (j.is_string()) {
    const std::string& s = j.get_ref<const std::string&>();
    size_t end = 0;
    unsigned long long v = 0;
    try {
      // Base 0 takes the base from the prefix: "0x2D9" gives 729, "10" gives 10 and "010" is octal
      // 8.
      v = std::stoull(s, &end, 0);
    } catch (const std::exception&) {
      end = 0;
    }
    // Text that was read only in part is refused: "12ab" stops with end at 2 while the size is 4.
    // The minus test is needed because stoull accepts "-1" and wraps it to a huge value. An empty
    // string leaves end at 0, so s[0] is not reached.
    if (end == 0 || end != s.size() || s[0] == '-' || v > 0xFFFFFFFFull)
      throw std::runtime_error("\"" + s + "\" is not a number from 0 to 0xFFFFFFFF");
    return uint32_t(v);
  }
  if (j.is_number_unsigned() && j.get<uint64_t>() <= 0xFFFFFFFFull) return j.get<uint32_t>();
  // The parser stores non-negative whole numbers as unsigned, but JSON values built in code from
  // an int are signed, and those are taken here. Fractions such as 5.0 match neither line and are
  // refused.
  if (j.is_number_integer() && j.get<int64_t>() >= 0 && j.get<int64_t>() <= 0xFFFFFFFFll) return j.get<uint32_t>();
  // The replace handler keeps dump from throwing its own exception over bad UTF-8 inside the
  // rejected value.
  throw std::runtime_error(j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
                           " is not a number from 0 to 0xFFFFFFFF");
}

// Refuses instead of cutting down: without the check 0x10000 would silently become 0. The key is
// passed only to name the field in the message.
uint16_t Num16(const nlohmann::json& j, const std::string& key) {
  uint32_t v = Num(j);
  if (v > 0xFFFF) throw std::runtime_error(key + " must be 0..0xFFFF");
  return uint16_t(v);
}

ControllerConfig ControllerFromJson(const nlohmann::json& j) {
  std::string preset = j.value("preset", "bri");
  ControllerConfig c;
  // The preset has to come first, since it replaces the whole struct; the fields below then
  // override single values. A "pri" controller with "b_channels": 2 therefore still has pri set.
  if (preset == "bri") c = BriPreset();
  else if (preset == "pri") c = PriPreset();
  else throw std::runtime_error("unknown controller preset \"" + preset + "\"");
  if (j.contains("b_channels")) c.b_channels = int(Num(j["b_channels"]));
  // Checked after the override, so it holds for presets too. A number too large for int has turned
  // negative by now and fails the lower bound.
  if (c.b_channels < 1 || c.b_channels > 30) throw std::runtime_error("b_channels must be 1..30");
  if (j.contains("global_options")) c.global_options = Num(j["global_options"]);
  if (j.contains("b1_support")) c.b1_support = Num(j["b1_support"]);
  if (j.contains("b2_support")) c.b2_support = Num(j["b2_support"]);
  if (j.contains("b3_support")) c.b3_support = Num(j["b3_support"]);
  if (j.contains("manufacturer")) c.manufacturer = j["manufacturer"].get<std::string>();
  if (j.contains("version")) {
    auto& v = j["version"];
    // All four numbers are required, because the loop below fills the fixed array of four by
    // index.
    if (!v.is_array() || v.size() != 4) throw std::runtime_error("version needs four numbers");
    for (int i = 0; i < 4; ++i) c.version[i] = Num(v[i]);
  }
  if (j.contains("serial")) c.serial = j["serial"].get<std::string>();
  if (j.contains("numbers")) c.numbers = j["numbers"].get<std::vector<std::string>>();
  if (j.contains("profile_error")) c.profile_error = Num(j["profile_error"]);
  if (j.contains("manufacturer_specific")) {
    for (auto& b : j["manufacturer_specific"]) c.manufacturer_specific.push_back(uint8_t(Num(b)));
    if (c.manufacturer_specific.size() > 20) throw std::runtime_error("manufacturer_specific has at most 20 bytes");
  }
  if (j.contains("supplementary_services")) c.supplementary_services = Num(j["supplementary_services"]);
  if (j.contains("interconnect_services")) c.interconnect_services = Num(j["interconnect_services"]);
  if (j.contains("interconnect_long")) c.interconnect_long = j["interconnect_long"].get<bool>();
  // Replaces the default ports as a whole and without a check of the layout; giving only "in"
  // leaves no "out" entry.
  if (j.contains("audio_ports")) c.audio_ports = j["audio_ports"];
  return c;
}

}  // namespace

// Settings that are not named keep the value they have in target, so repeated calls add up. Throws
// std::runtime_error on an unknown key or a value out of range.
void ApplySettings(Settings& target, const nlohmann::json& j) {
  // Every setting is checked on a copy: one bad setting leaves all as they were.
  if (j.is_null()) return;  // no settings given
  Settings s = target;
  if (!j.is_object()) throw std::runtime_error("settings are a JSON object");
  for (auto& [key, v] : j.items()) {
    if (key == "pacing") {
      // A value of another JSON type compares unequal to both texts and is refused here, so the
      // get below always finds a string.
      if (v != "fast" && v != "realtime") throw std::runtime_error("pacing is \"fast\" or \"realtime\"");
      s.pacing = v.get<std::string>();
    } else if (key == "block_size") {
      uint32_t size = Num(v);
      if (size < 8 || size > 4096) throw std::runtime_error("block_size must be 8..4096");
      s.block_size = int(size);
    } else if (key == "reset_b3") {
      if (v != "ind" && v != "unsupported") throw std::runtime_error("reset_b3 is \"ind\" or \"unsupported\"");
      s.reset_b3_ind = v == "ind";
    } else if (key == "all_ignored_reason") {
      s.all_ignored_reason = Num16(v, key);
    } else if (key == "not_ready") {
      s.not_ready = Num(v);
    } else if (key == "register_error") {
      s.register_error = Num(v);
      // An error code with a count of 0 would never be used, so naming the code alone arms it
      // once. Object keys are visited in sorted order: a register_error_count in the same request
      // is handled after this and has the last word.
      if (s.register_error_count == 0) s.register_error_count = 1;
    } else if (key == "register_error_count") {
      s.register_error_count = Num(v);
    } else if (key == "put_queue_full") {
      s.put_queue_full = Num(v);
    } else if (key == "profile0_error") {
      s.profile0_error = Num(v);
    } else if (key == "log_ring") {
      s.log_ring = Num(v);
      if (s.log_ring < 1) throw std::runtime_error("log_ring must be at least 1");
    } else if (key == "event_ring") {
      s.event_ring = Num(v);
      if (s.event_ring < 100) throw std::runtime_error("event_ring must be at least 100");
    } else if (key == "quiet_ms") {
      s.quiet_ms = Num(v);
      if (s.quiet_ms > 60000) throw std::runtime_error("quiet_ms must be at most 60000");
    } else if (key == "log_file") {
      if (!v.is_string()) throw std::runtime_error("log_file is a path");
      s.log_file = v.get<std::string>();
    } else {
      throw std::runtime_error("unknown setting \"" + key + "\"");
    }
  }
  // Reached only when every key has passed; a throw above leaves target untouched.
  target = s;
}

Config ConfigFromJson(const nlohmann::json& j) {
  Config cfg;
  if (j.contains("controllers")) {
    // A "controllers" key replaces the default set entirely, nothing is merged. An empty list does
    // not fall back to the defaults but fails the count check below.
    for (auto& c : j["controllers"]) cfg.controllers.push_back(ControllerFromJson(c));
  } else {
    // Assigns the whole Config, settings and rcapi included, so it must stay ahead of the two
    // blocks that fill those.
    cfg = DefaultConfig();
  }
  if (cfg.controllers.empty() || cfg.controllers.size() > 127) throw std::runtime_error("1..127 controllers");
  if (j.contains("settings")) ApplySettings(cfg.settings, j["settings"]);
  if (j.contains("rcapi")) {
    const auto& r = j["rcapi"];
    if (!r.is_object()) throw std::runtime_error("rcapi is an object {\"port\": n, \"address\": \"...\"}");
    if (r.contains("port")) {
      // Leaving "port" out keeps -1, which means no listener. Since Num refuses negative numbers,
      // -1 cannot be written in the file; 0 can, and asks for any free port.
      uint32_t port = Num(r["port"]);
      if (port > 65535) throw std::runtime_error("rcapi port must be 0..65535");
      cfg.rcapi.port = int(port);
    }
    if (r.contains("address")) {
      if (!r["address"].is_string()) throw std::runtime_error("rcapi address is a text");
      cfg.rcapi.address = r["address"].get<std::string>();
    }
  }
  return cfg;
}

Config LoadConfig(const std::string& path) {
  std::ifstream f(path);
  if (!f) throw std::runtime_error("cannot open config file " + path);
  nlohmann::json j;
  try {
    f >> j;
  } catch (const nlohmann::json::exception& e) {
    // Puts the path in front of the parser's message, which knows only the position in the text.
    throw std::runtime_error("config file " + path + ": " + e.what());
  }
  return ConfigFromJson(j);
}

}  // namespace sim
