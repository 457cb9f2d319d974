/*
 * Turns control lines into JSON and back, and reads checked fields out of requests. Incoming text
 * has its nesting measured by a flat scan before the parser sees it. Outgoing values are dumped as
 * they are, and only if that fails is a copy made with its strings and keys repaired to UTF-8. The
 * same byte-wise repair cleans error messages that quote input.
 */
#include "ControlJson.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include <fmt/format.h>

namespace sim {

// Counts brackets without checking that they match, so it also works on broken JSON: {"a":[1]}
// gives 2.
size_t JsonDepth(std::string_view text, size_t limit) {
  size_t depth = 0, deepest = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // Stops at the first bracket beyond the limit: with a limit of 64 the 65th open level
      // returns 65, however long the text is.
      if (++depth > deepest && (deepest = depth) > limit) return deepest;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

bool ParseControlLine(std::string_view line, nlohmann::json& out, std::string& error) {
  if (JsonDepth(line, kMaxControlDepth) > kMaxControlDepth) {
    error = "request nested deeper than " + std::to_string(kMaxControlDepth) + " levels";
    return false;
  }
  try {
    out = nlohmann::json::parse(line);
    return true;
  } catch (const nlohmann::json::exception& e) {
    // The parser's message may quote the bad input, so it is made UTF-8 before it goes into a
    // reply.
    error = Utf8Text(e.what());
    return false;
  }
}

namespace {

// Length of the well-formed UTF-8 sequence at s[i], 0 if there is none.
size_t Utf8Length(std::string_view s, size_t i) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  auto cont = [&](size_t k) { return k < s.size() && (b(k) & 0xC0) == 0x80; };
  unsigned char c = b(i);
  if (c < 0x80) return 1;
  // C0 and C1 are left out because they could only start overlong forms of characters below 0x80.
  if (c >= 0xC2 && c <= 0xDF) return cont(i + 1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (!cont(i + 1) || !cont(i + 2)) return 0;
    if (c == 0xE0 && b(i + 1) < 0xA0) return 0;  // overlong
    if (c == 0xED && b(i + 1) > 0x9F) return 0;  // surrogates
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!cont(i + 1) || !cont(i + 2) || !cont(i + 3)) return 0;
    if (c == 0xF0 && b(i + 1) < 0x90) return 0;
    // Above F4 8F the code point would pass U+10FFFF, the end of Unicode.
    if (c == 0xF4 && b(i + 1) > 0x8F) return 0;
    return 4;
  }
  return 0;
}

bool IsUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    size_t n = Utf8Length(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// Every string and key of the value made UTF-8, without recursion (the value may be deep).
nlohmann::json Utf8Json(const nlohmann::json& j) {
  nlohmann::json out = j;
  // A heap list takes the place of the call stack. Its pointers stay valid because a container is
  // repaired before its children are added and not changed afterwards.
  std::vector<nlohmann::json*> todo{&out};
  while (!todo.empty()) {
    nlohmann::json* v = todo.back();
    todo.pop_back();
    if (v->is_string()) {
      auto& s = v->get_ref<std::string&>();
      if (!IsUtf8(s)) s = Utf8Text(s);
    } else if (v->is_array()) {
      for (auto& x : *v) todo.push_back(&x);
    } else if (v->is_object()) {
      bool keys_ok = true;
      for (auto& [k, x] : v->items()) keys_ok = keys_ok && IsUtf8(k);
      // Keys cannot be changed in place, so the object is rebuilt. This has to come before the
      // children are pushed, or their pointers would lead into the discarded object.
      if (!keys_ok) {
        nlohmann::json fixed = nlohmann::json::object();
        for (auto& [k, x] : v->items()) fixed[Utf8Text(k)] = std::move(x);
        *v = std::move(fixed);
      }
      for (auto& [k, x] : v->items()) todo.push_back(&x);
    }
  }
  return out;
}

}  // namespace

std::string Utf8Text(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    size_t n = Utf8Length(bytes, i);
    if (n > 0) {
      out.append(bytes.substr(i, n));
      i += n;
      continue;
    }
    // Only bytes from 0x80 up get here, and each becomes two: 0xE9 gives C3 A9, which is U+00E9.
    // Moving on by a single byte keeps valid text after a broken sequence: E2 82 41 still ends in
    // "A".
    auto c = static_cast<unsigned char>(bytes[i++]);
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

// Accepts whole numbers in any JSON notation, so 5.0 passes and 5.5 throws. Both bounds are
// inclusive, and the default is returned without a range check.
int64_t IntArg(const nlohmann::json& req, const char* key, int64_t def, int64_t lo, int64_t hi) {
  auto it = req.find(key);
  if (it == req.end()) return def;
  // Compared as a double first: converting an out-of-range number would be undefined.
  if (it->is_number()) {
    double d = it->get<double>();
    if (d >= double(lo) && d <= double(hi) && std::floor(d) == d) {
      int64_t v = it->is_number_unsigned() ? int64_t(std::min<uint64_t>(it->get<uint64_t>(), uint64_t(INT64_MAX)))
                                           : it->is_number_integer() ? it->get<int64_t>() : int64_t(d);
      // The exact value is compared again because large integers round as doubles: with hi at
      // 2^53, 2^53 + 1 rounds down to hi and passes the first test, but fails here.
      if (v >= lo && v <= hi) return v;
    }
  }
  throw std::runtime_error(fmt::format("\"{}\" must be a whole number from {} to {}", key, lo, hi));
}

// Takes integers as well as fractions; lo and hi themselves are allowed.
double RealArg(const nlohmann::json& req, const char* key, double def, double lo, double hi) {
  auto it = req.find(key);
  if (it == req.end()) return def;
  if (it->is_number()) {
    double d = it->get<double>();
    if (d >= lo && d <= hi) return d;
  }
  throw std::runtime_error(fmt::format("\"{}\" must be a number from {} to {}", key, lo, hi));
}

std::vector<uint8_t> HexBytes(std::string_view hex) {
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    int hi = nibble(hex[i]), lo = nibble(hex[i + 1]);
    // Quotes at most 64 characters, so a long argument does not swell the reply, and cleans them
    // since they may hold any bytes.
    if (hi < 0 || lo < 0) throw std::runtime_error("\"" + Utf8Text(hex.substr(0, 64)) + "\" is not hex digits");
    // The first digit is the high half: "1f" gives 1 << 4 | 15, which is 31.
    out.push_back(uint8_t(hi << 4 | lo));
  }
  return out;
}

std::string DumpControl(const nlohmann::json& j) {
  try {
    // Ordinary values take this path without the cost of a copy.
    return j.dump();
  } catch (const nlohmann::json::exception&) {
    // Only bad UTF-8 makes dump throw; a second failure has nothing left to throw for.
    return Utf8Json(j).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
}

}  // namespace sim
