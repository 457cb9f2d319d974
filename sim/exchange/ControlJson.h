// Text of the control socket: one JSON object per line. Whatever a client sends and whatever
// bytes an application put into a message, reading and writing these lines never throws
// past this file and never recurses without bound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace sim {

// Nesting allowed in one control line; the deepest real request (a route step) needs 3.
inline constexpr size_t kMaxControlDepth = 64;
// Longest "wait" a client may ask for.
inline constexpr int64_t kMaxWaitMs = 60 * 60 * 1000;

// Parses one line. False with `error` set for bad JSON or nesting deeper than kMaxControlDepth
// (checked before anything is built).
bool ParseControlLine(std::string_view line, nlohmann::json& out, std::string& error);

// The deepest nesting of arrays and objects in a JSON text (strings skipped); stops counting
// once `limit` is passed.
size_t JsonDepth(std::string_view text, size_t limit);

// The value as one line. Bytes that are not UTF-8 (a number an application sent, a client's
// bad line quoted in an error) come out as the characters U+0080..U+00FF of the same value.
std::string DumpControl(const nlohmann::json& j);

// The text with every byte that is not part of a UTF-8 sequence turned into U+00XX.
std::string Utf8Text(std::string_view bytes);

// Fields of a request. Absent: `def`. A field of the wrong kind or outside [lo, hi] throws
// std::runtime_error naming the field, before anything is done with it.
int64_t IntArg(const nlohmann::json& req, const char* key, int64_t def, int64_t lo, int64_t hi);
double RealArg(const nlohmann::json& req, const char* key, double def, double lo, double hi);
// Hex digits (two per byte) to bytes; anything else throws std::runtime_error.
std::vector<uint8_t> HexBytes(std::string_view hex);

}  // namespace sim
