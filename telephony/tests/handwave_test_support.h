#pragma once
// Test helpers of the voice tests: wave files written by hand (not by the code under test)
// and the G.711 checks against spandsp as the independent reference.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <spandsp.h>

namespace handwave_test {

inline void put16(std::vector<uint8_t>& b, uint16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
inline void put32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
inline void putId(std::vector<uint8_t>& b, const char* id) { b.insert(b.end(), id, id + 4); }

// A plain RIFF WAVE file: "fmt " of 16 bytes, an odd "LIST" chunk before it to make the walk
// skip a padded chunk, then "data".
inline void writeWave(const std::string& path, uint16_t tag, uint16_t bits, const std::vector<uint8_t>& data,
                      uint32_t rate = 8000, uint16_t channels = 1) {
    std::vector<uint8_t> b;
    putId(b, "RIFF");
    put32(b, 0);
    putId(b, "WAVE");
    putId(b, "LIST");
    put32(b, 5);
    b.insert(b.end(), {'I', 'N', 'F', 'O', 'x', 0});
    putId(b, "fmt ");
    put32(b, 16);
    put16(b, tag);
    put16(b, channels);
    put32(b, rate);
    put32(b, rate * channels * bits / 8);
    put16(b, uint16_t(channels * bits / 8));
    put16(b, bits);
    putId(b, "data");
    put32(b, uint32_t(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    const uint32_t riff = uint32_t(b.size() - 8);
    for (int i = 0; i < 4; ++i) b[4 + i] = uint8_t(riff >> (8 * i));
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

inline std::vector<uint8_t> pcm16Bytes(const std::vector<int16_t>& s) {
    std::vector<uint8_t> b;
    for (int16_t x : s) put16(b, uint16_t(x));
    return b;
}

// A sweep through the whole range of 16-bit samples, both signs, every magnitude region.
inline std::vector<int16_t> sweep(size_t n) {
    std::vector<int16_t> s(n);
    for (size_t i = 0; i < n; ++i) {
        const double a = std::pow(32767.0, double(i % 257) / 256.0);
        s[i] = int16_t((i & 1) ? -std::lround(a) : std::lround(a));
    }
    return s;
}

inline uint8_t reverse(uint8_t b) {
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i)
        if (b & (1 << i)) r |= uint8_t(0x80 >> i);
    return r;
}

enum class Law { Alaw, Ulaw };

inline int decode(Law law, uint8_t standard) {
    return law == Law::Alaw ? alaw_to_linear(standard) : ulaw_to_linear(standard);
}

// The sorted values of a law's 256 codes.
inline const std::vector<int>& levels(Law law) {
    static std::vector<int> lv[2];
    auto& v = lv[law == Law::Alaw ? 0 : 1];
    if (v.empty()) {
        for (int c = 0; c < 256; ++c) v.push_back(decode(law, uint8_t(c)));
        std::sort(v.begin(), v.end());
        v.erase(std::unique(v.begin(), v.end()), v.end());
    }
    return v;
}

// Width of the law's quantisation interval around a linear value.
inline int stepAt(Law law, int value) {
    const auto& v = levels(law);
    auto it = std::lower_bound(v.begin(), v.end(), value);
    if (it == v.begin()) return v[1] - v[0];
    if (it == v.end()) return v.back() - v[v.size() - 2];
    return *it - *(it - 1);
}

// A code (standard order) stands for value within one quantisation step of the law, or
// within minStep for a source that is coarser itself (8-bit PCM).
inline bool withinOneStep(Law law, uint8_t standard, int value, int minStep = 0) {
    return std::abs(decode(law, standard) - value) <= std::max(stepAt(law, value), minStep);
}

}  // namespace handwave_test
