#include "media/HandwaveG711.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>

namespace zelo32 {
namespace {

using Table = std::array<std::uint8_t, 256>;

constexpr int AlawValue(std::uint8_t code) {
    const unsigned a = code ^ 0x55u;
    const unsigned s = (a >> 4) & 7u;
    const unsigned m = a & 15u;
    const unsigned mag = s == 0 ? 2 * m + 1 : (2 * m + 33) << (s - 1);
    return (a & 0x80u) ? static_cast<int>(mag * 8) : -static_cast<int>(mag * 8);
}

constexpr int UlawValue(std::uint8_t code) {
    const unsigned u = ~code & 0xFFu;
    const int t = static_cast<int>((((u & 0x0Fu) << 3) + 0x84u) << ((u >> 4) & 7u));
    return (u & 0x80u) ? 0x84 - t : t - 0x84;
}

// Standard-order A-law byte of a magnitude (0..4095, in units of 8) with the given sign.
constexpr std::uint8_t AlawEncodeMagnitude(unsigned m, bool positive) {
    if (m > 4095) m = 4095;
    unsigned s = 0;
    for (unsigned limit = 32; limit <= m; limit <<= 1) ++s;
    const unsigned mant = s == 0 ? (m >> 1) & 15u : (m >> s) & 15u;
    const unsigned hi = ((positive ? 8u : 0u) | s) ^ 5u;
    return static_cast<std::uint8_t>((hi << 4) | (mant ^ 5u));
}

constexpr int Abs(int v) { return v < 0 ? -v : v; }

// Code of the target law with the same sign whose value lies nearest; on a tie the smaller
// magnitude wins.
template <typename FromValue, typename ToValue>
constexpr std::uint8_t Nearest(std::uint8_t code, FromValue from, ToValue to, bool positive) {
    const int v = from(code);
    int best = -1;
    int bestDist = 0;
    for (int c = 0; c < 256; ++c) {
        const bool cPositive = (c & 0x80) != 0;
        if (cPositive != positive) continue;
        const int w = to(static_cast<std::uint8_t>(c));
        const int d = Abs(w - v);
        if (best < 0 || d < bestDist || (d == bestDist && Abs(w) < Abs(to(static_cast<std::uint8_t>(best))))) {
            best = c;
            bestDist = d;
        }
    }
    return static_cast<std::uint8_t>(best);
}

constexpr Table EntriesToLineOrder(const Table& standard) {
    Table line{};
    for (unsigned i = 0; i < 256; ++i) line[i] = kBitReverse[standard[i]];
    return line;
}

constexpr Table ToLineOrder(const Table& standard) {
    Table line{};
    for (unsigned i = 0; i < 256; ++i) line[kBitReverse[i]] = kBitReverse[standard[i]];
    return line;
}

constexpr Table MakeAlawToUlawStandard() {
    Table t{};
    for (unsigned a = 0; a < 256; ++a)
        t[a] = Nearest(static_cast<std::uint8_t>(a), AlawValue, UlawValue, (a & 0x80u) != 0);
    // These two codes map one step further out than the nearest: callers rely on the rows.
    t[0x0A] = 0x1F;
    t[0x8A] = 0x9F;
    return t;
}

constexpr Table MakeUlawToAlawStandard() {
    Table t{};
    for (unsigned u = 0; u < 256; ++u)
        t[u] = Nearest(static_cast<std::uint8_t>(u), UlawValue, AlawValue, (u & 0x80u) != 0);
    return t;
}

// 8-bit PCM x stands for (x - 128) * 256; silence (127, 128) leaves as +-168, not as the
// smallest codes, so it stays a small value of either sign.
constexpr Table MakePcm8ToAlawStandard() {
    Table t{};
    for (int x = 0; x < 256; ++x) {
        const int v = (x - 128) * 256;
        t[x] = AlawEncodeMagnitude(static_cast<unsigned>(Abs(v) >> 3), v > 0);
    }
    t[127] = 0x5F;
    t[128] = 0xDF;
    return t;
}

void PutInt16(unsigned char* p, std::int16_t v) { std::memcpy(p, &v, sizeof v); }

}  // namespace

constexpr Table kPcm8ToAlawLineData = EntriesToLineOrder(MakePcm8ToAlawStandard());
constexpr Table kAlawToUlawLineData = ToLineOrder(MakeAlawToUlawStandard());
constexpr Table kUlawToAlawLineData = ToLineOrder(MakeUlawToAlawStandard());

const Table kPcm8ToAlawLine = kPcm8ToAlawLineData;
const Table kAlawToUlawLine = kAlawToUlawLineData;
const Table kUlawToAlawLine = kUlawToAlawLineData;

int AlawDecodeStandard(std::uint8_t alaw) { return AlawValue(alaw); }

void BuildG711Tables(unsigned char* region, bool swapBits) {
    using namespace g711_offset;
    std::memset(region, 0, kG711RegionSize);
    for (unsigned i = 0; i < 256; ++i) {
        const std::uint8_t standard = swapBits ? static_cast<std::uint8_t>(i) : kBitReverse[i];
        PutInt16(region + kAlawDecode + 2 * i, static_cast<std::int16_t>(AlawValue(standard) / 8));
    }
    for (unsigned i = 0; i < 256; ++i) {
        const std::uint8_t ulawLine = swapBits ? kBitReverse[i] : static_cast<std::uint8_t>(i);
        const std::uint8_t alawStandard = kBitReverse[kUlawToAlawLine[ulawLine]];
        PutInt16(region + kUlawDecode + 2 * i, static_cast<std::int16_t>(AlawValue(alawStandard) / 8));
    }
    for (unsigned m = 0; m < 4096; ++m)
        region[kLinearEncode + m] = kBitReverse[AlawEncodeMagnitude(m, false)];
    for (unsigned i = 0; i < 256; ++i) {
        region[kPcm8ToAlaw + i] = kPcm8ToAlawLine[i];
        region[kPcm8ToUlaw + i] = kAlawToUlawLine[kPcm8ToAlawLine[i]];
        region[kUlawToAlaw + i] = kUlawToAlawLine[i];
        region[kAlawToUlaw + i] = kAlawToUlawLine[i];
    }
}

G711Tables::G711Tables(const unsigned char* region)
    : alawDecode_(reinterpret_cast<const std::int16_t*>(region + g711_offset::kAlawDecode)),
      ulawDecode_(reinterpret_cast<const std::int16_t*>(region + g711_offset::kUlawDecode)),
      linearEncode_(region + g711_offset::kLinearEncode),
      pcm8ToAlaw_(region + g711_offset::kPcm8ToAlaw),
      pcm8ToUlaw_(region + g711_offset::kPcm8ToUlaw),
      ulawToAlaw_(region + g711_offset::kUlawToAlaw),
      alawToUlaw_(region + g711_offset::kAlawToUlaw) {}

namespace {

// What the processor offers, asked once. These run among the constructors, maybe before the
// one that fills the compiler's CPU model, hence the explicit init.
const bool kHasAvx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
const bool kHasAvx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl");
const bool kHasVbmi = kHasAvx512 && __builtin_cpu_supports("avx512vbmi");

// 64 bytes at a time through the 256-byte table held in four registers: two two-register
// permutes (bit 7 of the index picks which) and a blend. Each chunk is read before it is
// written, so out may be in.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void LookUpVbmi(const std::uint8_t* table,
                                                                        const std::uint8_t* in,
                                                                        std::uint8_t* out, std::size_t n) {
    const __m512i t0 = _mm512_loadu_si512(table), t1 = _mm512_loadu_si512(table + 64);
    const __m512i t2 = _mm512_loadu_si512(table + 128), t3 = _mm512_loadu_si512(table + 192);
    for (std::size_t i = 0; i < n; i += 64) {
        const __mmask64 m = n - i >= 64 ? ~__mmask64{0} : (__mmask64{1} << (n - i)) - 1;
        const __m512i x = _mm512_maskz_loadu_epi8(m, in + i);
        const __m512i low = _mm512_permutex2var_epi8(t0, x, t1);   // index bits 0-6 of 0..127
        const __m512i high = _mm512_permutex2var_epi8(t2, x, t3);  // the same of 128..255
        const __m512i r = _mm512_mask_blend_epi8(_mm512_movepi8_mask(x), low, high);
        _mm512_mask_storeu_epi8(out + i, m, r);
    }
}

// out[i] = table[in[i]]; each group of four is read before it is written, so out may be in.
inline void LookUp(const std::uint8_t* table, const std::uint8_t* in, std::uint8_t* out, std::size_t n) {
    if (kHasVbmi && n >= 32) return LookUpVbmi(table, in, out, n);
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const std::uint8_t a = table[in[i]], b = table[in[i + 1]], c = table[in[i + 2]], d = table[in[i + 3]];
        out[i] = a;
        out[i + 1] = b;
        out[i + 2] = c;
        out[i + 3] = d;
    }
    for (; i < n; ++i) out[i] = table[in[i]];
}

}  // namespace

void G711Tables::Reverse(const std::uint8_t* in, std::uint8_t* out, std::size_t n) {
    LookUp(kBitReverse.data(), in, out, n);
}

namespace {

// A byte -> 16-bit conversion in place writes sample i over bytes 2i and 2i + 1: a backward
// run reads every byte before it is overwritten, also in chunks of eight (chunk i writes bytes
// 2i..2i+15, which belong to chunks already done, or to itself when i is 0).
inline void DecodeScalar(const std::int16_t* table, const std::uint8_t* in, std::int16_t* out, std::size_t n) {
    for (std::size_t i = n; i-- > 0;) out[i] = static_cast<std::int16_t>(table[in[i]] * 8);
}

// Eight table entries per gather. A gather reads four bytes at each entry: the two after the
// last decode entry still lie inside the region (the next table).
__attribute__((target("avx2"))) void DecodeAvx2(const std::int16_t* table, const std::uint8_t* in, std::int16_t* out,
                                                std::size_t n) {
    const std::size_t whole = n & ~std::size_t{7};
    DecodeScalar(table, in + whole, out + whole, n - whole);
    for (std::size_t i = whole; i > 0;) {
        i -= 8;
        std::int64_t bytes;
        std::memcpy(&bytes, in + i, 8);
        const __m256i index = _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(bytes));
        __m256i v = _mm256_i32gather_epi32(reinterpret_cast<const int*>(table), index, 2);
        v = _mm256_srai_epi32(_mm256_slli_epi32(v, 16), 13);  // the entry's 16 bits, times 8
        const __m128i r = _mm_packs_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), r);
    }
}

// 32 samples (count of them at the end) from the 256 entries held in eight registers: four
// two-register word permutes (index bits 0-5), then bits 6 and 7 pick among them.
__attribute__((target("avx512f,avx512bw,avx512vl"))) inline void DecodeStep512(const __m512i (&t)[8], const std::uint8_t* in,
                                                                     std::int16_t* out, std::size_t count) {
    const __mmask32 m = count >= 32 ? ~__mmask32{0} : (__mmask32{1} << count) - 1;
    const __m512i x = _mm512_cvtepu8_epi16(_mm256_maskz_loadu_epi8(m, in));
    const __mmask32 high6 = _mm512_test_epi16_mask(x, _mm512_set1_epi16(64));
    const __mmask32 high7 = _mm512_test_epi16_mask(x, _mm512_set1_epi16(128));
    const __m512i low = _mm512_mask_blend_epi16(high6, _mm512_permutex2var_epi16(t[0], x, t[1]),
                                                _mm512_permutex2var_epi16(t[2], x, t[3]));
    const __m512i high = _mm512_mask_blend_epi16(high6, _mm512_permutex2var_epi16(t[4], x, t[5]),
                                                 _mm512_permutex2var_epi16(t[6], x, t[7]));
    _mm512_mask_storeu_epi16(out, m, _mm512_slli_epi16(_mm512_mask_blend_epi16(high7, low, high), 3));
}

// Backward, like the plain run: the end's partial step first, then whole steps down to 0.
__attribute__((target("avx512f,avx512bw,avx512vl"))) void DecodeAvx512(const std::int16_t* table, const std::uint8_t* in,
                                                              std::int16_t* out, std::size_t n) {
    __m512i t[8];
    for (int k = 0; k < 8; ++k) t[k] = _mm512_loadu_si512(table + 32 * k);
    const std::size_t whole = n & ~std::size_t{31};
    if (n > whole) DecodeStep512(t, in + whole, out + whole, n - whole);
    for (std::size_t i = whole; i > 0;) {
        i -= 32;
        DecodeStep512(t, in + i, out + i, 32);
    }
}

inline void Decode(const std::int16_t* table, const std::uint8_t* in, std::int16_t* out, std::size_t n) {
    if (kHasAvx512 && n >= 16) return DecodeAvx512(table, in, out, n);
    if (kHasAvx2) return DecodeAvx2(table, in, out, n);
    DecodeScalar(table, in, out, n);
}

// Line-order A-law of each sample: the table holds the code of a magnitude with the sign
// clear; the sign (bit 0 in line order) is set for samples above `positiveAbove`.
inline void EncodeScalar(const std::uint8_t* encode, std::int16_t* in, std::uint8_t* out, std::size_t n,
                         int positiveAbove) {
    for (std::size_t i = 0; i < n; ++i) {
        const int x = in[i];
        const int b = x >> 3;
        in[i] = static_cast<std::int16_t>(b);
        out[i] = static_cast<std::uint8_t>(encode[std::min(b < 0 ? -b : b, 4095)] | (x > positiveAbove ? 1 : 0));
    }
}

// Eight samples a step; the gather reads four bytes at each magnitude (the three after entry
// 4095 lie in the region's reserved part). In place, chunk i writes its codes over samples
// below i + 4, all read already.
__attribute__((target("avx2"))) void EncodeAvx2(const std::uint8_t* encode, std::int16_t* in, std::uint8_t* out,
                                                std::size_t n, int positiveAbove) {
    const __m256i limit = _mm256_set1_epi32(4095), low = _mm256_set1_epi32(0xFF), one = _mm256_set1_epi32(1);
    const __m256i above = _mm256_set1_epi32(positiveAbove);
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i x = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)));
        const __m256i b = _mm256_srai_epi32(x, 3);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(in + i),
                         _mm_packs_epi32(_mm256_castsi256_si128(b), _mm256_extracti128_si256(b, 1)));
        const __m256i magnitude = _mm256_min_epi32(_mm256_abs_epi32(b), limit);
        __m256i code = _mm256_and_si256(
            _mm256_i32gather_epi32(reinterpret_cast<const int*>(encode), magnitude, 1), low);
        code = _mm256_or_si256(code, _mm256_and_si256(_mm256_cmpgt_epi32(x, above), one));
        const __m128i words = _mm_packs_epi32(_mm256_castsi256_si128(code), _mm256_extracti128_si256(code, 1));
        const std::int64_t bytes = _mm_cvtsi128_si64(_mm_packus_epi16(words, words));
        std::memcpy(out + i, &bytes, 8);
    }
    EncodeScalar(encode, in + i, out + i, n - i, positiveAbove);
}

inline void Encode(const std::uint8_t* encode, std::int16_t* in, std::uint8_t* out, std::size_t n,
                   int positiveAbove) {
    if (kHasAvx2) return EncodeAvx2(encode, in, out, n, positiveAbove);
    EncodeScalar(encode, in, out, n, positiveAbove);
}

}  // namespace

void G711Tables::AlawToLinear(const std::uint8_t* in, std::int16_t* out, std::size_t n) const {
    Decode(alawDecode_, in, out, n);
}

void G711Tables::UlawToLinear(const std::uint8_t* in, std::int16_t* out, std::size_t n) const {
    Decode(ulawDecode_, in, out, n);
}

void G711Tables::Pcm8ToLinear(const std::uint8_t* in, std::int16_t* out, std::size_t n) {
    for (std::size_t i = n; i-- > 0;) out[i] = static_cast<std::int16_t>((in[i] - 128) * 256);
}

// A positive sample's magnitude b is at most 4095 and a non-positive one's -b at most 4096,
// clamped: the same codes as encode[b] | sign and encode[min(-b, 4095)].
void G711Tables::LinearToAlaw(std::int16_t* in, std::uint8_t* out, std::size_t n) const {
    Encode(linearEncode_, in, out, n, 0);
}

// The µ-law sign follows x > 7: samples 1..7 leave as negative zero.
void G711Tables::LinearToUlaw(std::int16_t* in, std::uint8_t* out, std::size_t n) const {
    Encode(linearEncode_, in, out, n, 7);
    LookUp(alawToUlaw_, out, out, n);
}

void G711Tables::Pcm8ToAlaw(const std::uint8_t* in, std::uint8_t* out, std::size_t n) const {
    LookUp(pcm8ToAlaw_, in, out, n);
}

void G711Tables::Pcm8ToUlaw(const std::uint8_t* in, std::uint8_t* out, std::size_t n) const {
    LookUp(pcm8ToUlaw_, in, out, n);
}

void G711Tables::AlawToUlaw(const std::uint8_t* in, std::uint8_t* out, std::size_t n) const {
    LookUp(alawToUlaw_, in, out, n);
}

void G711Tables::UlawToAlaw(const std::uint8_t* in, std::uint8_t* out, std::size_t n) const {
    LookUp(ulawToAlaw_, in, out, n);
}

const G711Tables& FileG711Tables() {
    alignas(16) static unsigned char region[kG711RegionSize];
    static const G711Tables tables = [] {
        BuildG711Tables(region, false);
        return G711Tables(region);
    }();
    return tables;
}

}  // namespace zelo32
