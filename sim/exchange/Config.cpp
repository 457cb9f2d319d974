#include "Config.h"

#include <fstream>
#include <stdexcept>

namespace sim {

ControllerConfig BriPreset() {
  ControllerConfig c;
  c.b_channels = 2;
  return c;
}

ControllerConfig PriPreset() {
  ControllerConfig c;
  c.b_channels = 30;
  c.pri = true;
  return c;
}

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

uint32_t Num(const nlohmann::json& j) {
  if (j.is_string()) return uint32_t(std::stoul(j.get<std::string>(), nullptr, 0));
  return j.get<uint32_t>();
}

ControllerConfig ControllerFromJson(const nlohmann::json& j) {
  std::string preset = j.value("preset", "bri");
  ControllerConfig c;
  if (preset == "bri") c = BriPreset();
  else if (preset == "pri") c = PriPreset();
  else throw std::runtime_error("unknown controller preset \"" + preset + "\"");
  if (j.contains("b_channels")) c.b_channels = int(Num(j["b_channels"]));
  if (c.b_channels < 1 || c.b_channels > 30) throw std::runtime_error("b_channels must be 1..30");
  if (j.contains("global_options")) c.global_options = Num(j["global_options"]);
  if (j.contains("b1_support")) c.b1_support = Num(j["b1_support"]);
  if (j.contains("b2_support")) c.b2_support = Num(j["b2_support"]);
  if (j.contains("b3_support")) c.b3_support = Num(j["b3_support"]);
  if (j.contains("manufacturer")) c.manufacturer = j["manufacturer"].get<std::string>();
  if (j.contains("version")) {
    auto& v = j["version"];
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
  if (j.contains("audio_ports")) c.audio_ports = j["audio_ports"];
  return c;
}

}  // namespace

void ApplySettings(Settings& s, const nlohmann::json& j) {
  for (auto& [key, v] : j.items()) {
    if (key == "pacing") {
      s.pacing = v.get<std::string>();
      if (s.pacing != "fast" && s.pacing != "realtime") throw std::runtime_error("pacing is \"fast\" or \"realtime\"");
    } else if (key == "block_size") {
      s.block_size = int(Num(v));
      if (s.block_size < 8 || s.block_size > 4096) throw std::runtime_error("block_size must be 8..4096");
    } else if (key == "reset_b3") {
      auto m = v.get<std::string>();
      if (m != "ind" && m != "unsupported") throw std::runtime_error("reset_b3 is \"ind\" or \"unsupported\"");
      s.reset_b3_ind = m == "ind";
    } else if (key == "all_ignored_reason") {
      s.all_ignored_reason = uint16_t(Num(v));
    } else if (key == "not_ready") {
      s.not_ready = Num(v);
    } else if (key == "register_error") {
      s.register_error = Num(v);
      if (s.register_error_count == 0) s.register_error_count = 1;
    } else if (key == "register_error_count") {
      s.register_error_count = Num(v);
    } else if (key == "put_queue_full") {
      s.put_queue_full = Num(v);
    } else if (key == "profile0_error") {
      s.profile0_error = Num(v);
    } else {
      throw std::runtime_error("unknown setting \"" + key + "\"");
    }
  }
}

Config ConfigFromJson(const nlohmann::json& j) {
  Config cfg;
  if (j.contains("controllers")) {
    for (auto& c : j["controllers"]) cfg.controllers.push_back(ControllerFromJson(c));
  } else {
    cfg = DefaultConfig();
  }
  if (cfg.controllers.empty() || cfg.controllers.size() > 127) throw std::runtime_error("1..127 controllers");
  if (j.contains("settings")) ApplySettings(cfg.settings, j["settings"]);
  return cfg;
}

Config LoadConfig(const std::string& path) {
  std::ifstream f(path);
  if (!f) throw std::runtime_error("cannot open config file " + path);
  nlohmann::json j;
  try {
    f >> j;
  } catch (const nlohmann::json::exception& e) {
    throw std::runtime_error("config file " + path + ": " + e.what());
  }
  return ConfigFromJson(j);
}

}  // namespace sim
