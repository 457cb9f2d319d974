#pragma once
// G.711 A-law in the standard bit order, as the line audio of the engine adapters, their tests
// and their bench is written: one byte per sample, 16-bit linear samples.
#include <algorithm>
#include <cstdint>

namespace tavrix::g711 {

inline int16_t AlawToLinear(uint8_t a) {
    a ^= 0x55;
    int t = (a & 0x0F) << 4;
    const int seg = (a & 0x70) >> 4;
    t = seg == 0 ? t + 8 : seg == 1 ? t + 0x108 : (t + 0x108) << (seg - 1);
    return static_cast<int16_t>((a & 0x80) ? t : -t);
}

// A linear sample (clamped to 16 bits) as A-law.
inline uint8_t LinearToAlaw(int sample) {
    int s = std::clamp(sample, -32768, 32767);
    const uint8_t sign = s >= 0 ? 0x80 : 0x00;
    if (s < 0) s = -s - 1;
    s >>= 3;  // 13-bit magnitude
    int seg = 0;
    for (int limit = 0x1F; seg < 8 && s > limit; limit = (limit << 1) | 1) ++seg;
    const uint8_t code = seg >= 8 ? 0x7F : static_cast<uint8_t>((seg << 4) | ((seg < 2 ? s >> 1 : s >> seg) & 0x0F));
    return static_cast<uint8_t>((code | sign) ^ 0x55);
}

}  // namespace tavrix::g711
