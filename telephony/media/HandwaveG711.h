#pragma once
// G.711 and sample conversion tables of the voice path.
//
// Files hold G.711 bytes in standard bit order (bit 7 = sign). On the ISDN line every byte
// travels bit-reversed ("line order"); the controller exchanges line-order bytes unless the
// SWAPBITS option is 1, when it exchanges standard-order bytes ("controller order").
//
// The tables live in one 14,848-byte region (inside the library's shared block) built once
// by BuildG711Tables; G711Tables is a read-only view over a built region that runs the
// buffer conversions. Every conversion may work in place (out may start where in starts).
#include <array>
#include <cstddef>
#include <cstdint>

namespace zelo32 {

inline constexpr std::size_t kG711RegionSize = 14848;

// Byte offsets of the tables inside the region; the gaps are reserved and kept zero.
namespace g711_offset {
inline constexpr std::size_t kAlawDecode = 0;      // 256 x int16, value / 8, controller order
inline constexpr std::size_t kUlawDecode = 512;    // 256 x int16, value / 8, controller order
inline constexpr std::size_t kLinearEncode = 1024; // 4096 bytes, magnitude -> line-order A-law
inline constexpr std::size_t kPcm8ToAlaw = 13568;  // 256 bytes, line order
inline constexpr std::size_t kPcm8ToUlaw = 14080;  // 256 bytes, line order
inline constexpr std::size_t kUlawToAlaw = 14336;  // 256 bytes, line order -> line order
inline constexpr std::size_t kAlawToUlaw = 14592;  // 256 bytes, line order -> line order
}  // namespace g711_offset

namespace detail {
constexpr std::array<std::uint8_t, 256> MakeBitReverse() {
    std::array<std::uint8_t, 256> t{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned r = 0;
        for (unsigned b = 0; b < 8; ++b)
            if (i & (1u << b)) r |= 0x80u >> b;
        t[i] = static_cast<std::uint8_t>(r);
    }
    return t;
}
}  // namespace detail

// Byte -> the same byte mirrored (MSB first becomes LSB first), for lines that send bits
// in the other order.
inline constexpr std::array<std::uint8_t, 256> kBitReverse = detail::MakeBitReverse();

// The constant 256-byte tables of the library. 8-bit to A-law: indexed by the unsigned 8-bit
// sample, entries in line order. Law to law: line-order index and entry.
extern const std::array<std::uint8_t, 256> kPcm8ToAlawLine;
extern const std::array<std::uint8_t, 256> kAlawToUlawLine;
extern const std::array<std::uint8_t, 256> kUlawToAlawLine;

// Fills the region (kG711RegionSize bytes, 2-byte aligned) for the given SWAPBITS value.
void BuildG711Tables(unsigned char* region, bool swapBits);

// G.711 A-law value of a standard-order byte, as a 16-bit sample (+-8 .. +-32256).
int AlawDecodeStandard(std::uint8_t alaw);

class G711Tables {
public:
    // region: a region filled by BuildG711Tables; it must outlive the view.
    explicit G711Tables(const unsigned char* region);

    // Each byte through the bit reversal table.
    static void Reverse(const std::uint8_t* in, std::uint8_t* out, std::size_t n);
    static void Reverse(std::uint8_t* buf, std::size_t n) { Reverse(buf, buf, n); }

    // Controller-order law bytes -> 16-bit samples.
    void AlawToLinear(const std::uint8_t* in, std::int16_t* out, std::size_t n) const;
    void UlawToLinear(const std::uint8_t* in, std::int16_t* out, std::size_t n) const;

    // 16-bit samples -> line-order law bytes. The input receives the samples shifted right by 3.
    void LinearToAlaw(std::int16_t* in, std::uint8_t* out, std::size_t n) const;
    void LinearToUlaw(std::int16_t* in, std::uint8_t* out, std::size_t n) const;

    // Unsigned 8-bit PCM -> line-order law bytes, or 16-bit samples ((x - 128) * 256).
    void Pcm8ToAlaw(const std::uint8_t* in, std::uint8_t* out, std::size_t n) const;
    void Pcm8ToUlaw(const std::uint8_t* in, std::uint8_t* out, std::size_t n) const;
    static void Pcm8ToLinear(const std::uint8_t* in, std::int16_t* out, std::size_t n);

    // Line order -> line order.
    void AlawToUlaw(const std::uint8_t* in, std::uint8_t* out, std::size_t n) const;
    void UlawToAlaw(const std::uint8_t* in, std::uint8_t* out, std::size_t n) const;

    // Single entries (table values: decode entries are the sample / 8).
    std::int16_t AlawDecodeEntry(std::uint8_t controllerByte) const { return alawDecode_[controllerByte]; }
    std::int16_t UlawDecodeEntry(std::uint8_t controllerByte) const { return ulawDecode_[controllerByte]; }

private:
    const std::int16_t* alawDecode_;
    const std::int16_t* ulawDecode_;
    const std::uint8_t* linearEncode_;
    const std::uint8_t* pcm8ToAlaw_;
    const std::uint8_t* pcm8ToUlaw_;
    const std::uint8_t* ulawToAlaw_;
    const std::uint8_t* alawToUlaw_;
};

// A process-wide region built with SWAPBITS 0, for work on files, which always hold standard
// order and therefore never depend on the controller's bit order.
const G711Tables& FileG711Tables();

}  // namespace zelo32
