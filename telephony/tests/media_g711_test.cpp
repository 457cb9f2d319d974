// G.711 tables and buffer conversions, checked against spandsp's G.711 as an independent peer.
#include "media/HandwaveG711.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <vector>

#include <spandsp.h>

namespace zelo32 {
namespace {

// Checks the G.711 tables and buffer conversions, with spandsp's functions as the second opinion.
// Each fixture test gets its own region, which SetUp fills through BuildG711Tables; the test then
// reads it through a G711Tables object laid over the same bytes, so the build has to come first.
// The whole fixture runs twice, with the swap flag off and on. Expected codes are mostly written
// in standard order, and this function turns a byte between that order and the bit-reversed line
// order the encoders give out. The constant tables are tested apart, without a region.
std::uint8_t Rev(std::uint8_t b) { return kBitReverse[b]; }

// The parameter is the swap flag. It decides which byte selects a decode entry: standard code 0xD5
// is looked up at 0xD5 when swapped and at 0xAB when not. Encoder output does not depend on it,
// which is why the two encode helpers apply Rev in both modes.
class G711Test : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { BuildG711Tables(region_, GetParam()); }
    bool swap() const { return GetParam(); }
    // Controller-order byte for a standard-order byte.
    std::uint8_t Controller(std::uint8_t standard) const { return swap() ? standard : Rev(standard); }

    // Encodes one sample and returns the code in standard order. The encoder overwrites its input
    // with the shifted sample, so it works on the local copy s and the caller's value stays
    // usable.
    std::uint8_t EncodeAlawStandard(int x) const {
        std::int16_t s = static_cast<std::int16_t>(x);
        std::uint8_t out;
        G711Tables(region_).LinearToAlaw(&s, &out, 1);
        return Rev(out);
    }
    std::uint8_t EncodeUlawStandard(int x) const {
        std::int16_t s = static_cast<std::int16_t>(x);
        std::uint8_t out;
        G711Tables(region_).LinearToUlaw(&s, &out, 1);
        return Rev(out);
    }

    // Holds the tables themselves; G711Tables objects in the tests refer to these bytes, so the
    // region has to outlive them.
    alignas(16) unsigned char region_[kG711RegionSize];
};

TEST_P(G711Test, AlawDecodeEqualsReferenceForAllCodes) {
    G711Tables t(region_);
    for (int c = 0; c < 256; ++c) {
        std::uint8_t in = Controller(static_cast<std::uint8_t>(c));
        std::int16_t out;
        t.AlawToLinear(&in, &out, 1);
        EXPECT_EQ(out, alaw_to_linear(static_cast<std::uint8_t>(c))) << "code " << c;
    }
}

TEST_P(G711Test, SmallestPositiveCodeSitsAtTheControllerIndex) {
    G711Tables t(region_);
    // Decode entries hold the sample divided by 8, so the smallest positive code, 0xD5 with sample
    // +8, has entry 1.
    EXPECT_EQ(t.AlawDecodeEntry(swap() ? 0xD5 : 0xAB), 1);  // sample +8
}

TEST_P(G711Test, AlawEncodeEqualsReferenceForPositiveSamples) {
    int mismatches = 0;
    for (int x = 1; x <= 32767; ++x)
        if (EncodeAlawStandard(x) != linear_to_alaw(x)) ++mismatches;
    EXPECT_EQ(mismatches, 0);
    // Zero is checked apart because it comes out as 0x55, which decodes to -8, while the loop over
    // positive samples demands equality with the reference.
    EXPECT_EQ(EncodeAlawStandard(0), 0x55);  // zero leaves as negative zero
}

// No code of the law has a value strictly between a and b.
template <typename Decode>
bool WithinOneStep(int a, int b, Decode decode) {
    const int lo = std::min(a, b), hi = std::max(a, b);
    for (int c = 0; c < 256; ++c) {
        const int v = decode(static_cast<std::uint8_t>(c));
        // Both comparisons are strict, so a and b may be code values themselves. With the A-law
        // values 8, 24 and 40, the pair 8 and 24 passes, but 8 and 40 fails because 24 lies
        // between them.
        if (v > lo && v < hi) return false;
    }
    return true;
}

// Negative samples need not match the reference code exactly; it is enough that the result keeps
// its sign and that no other A-law value lies between it and the sample.
TEST_P(G711Test, NegativeSamplesEncodeWithinOneStep) {
    for (int x = -32767; x <= -1; ++x) {
        const int decoded = alaw_to_linear(EncodeAlawStandard(x));
        ASSERT_LE(decoded, 0) << x;
        ASSERT_TRUE(WithinOneStep(x, decoded, alaw_to_linear)) << x << " -> " << decoded;
    }
    // Both samples become -4096 when shifted right by 3, so they have to share one code. This also
    // covers the one negative value the loop leaves out.
    EXPECT_EQ(EncodeAlawStandard(-32768), EncodeAlawStandard(-32767));
    EXPECT_EQ(EncodeUlawStandard(-32768), EncodeUlawStandard(-32767));
}

// A-law decoding and encoding must be exact inverses for every code, including the two zeros: 0x55
// decodes to -8 and 0xD5 to +8, and each has to come back as itself.
TEST_P(G711Test, DecodeThenEncodeGivesTheSameAlawByte) {
    for (int c = 0; c < 256; ++c)
        EXPECT_EQ(EncodeAlawStandard(alaw_to_linear(static_cast<std::uint8_t>(c))), c) << "code " << c;
}

// Samples 0 to 7 all shift to 0, yet A-law gives 0x55 for 0 and 0xD5 for 1 to 7, so its sign
// cannot come from the shifted value alone. The u-law encoder keeps the negative zero up to 7 and
// turns positive at 8, where the shifted value is 1.
TEST_P(G711Test, SmallPositiveSamplesAreAlawPositiveButUlawNegativeZero) {
    const std::uint8_t ulawOfAlawNegativeZero = Rev(kAlawToUlawLine[Rev(0x55)]);
    // In both laws a clear top bit in standard order means negative.
    EXPECT_EQ(ulawOfAlawNegativeZero & 0x80, 0);
    for (int x = 1; x <= 7; ++x) {
        EXPECT_EQ(EncodeAlawStandard(x), 0xD5) << x;
        EXPECT_EQ(EncodeUlawStandard(x), ulawOfAlawNegativeZero) << x;
    }
    EXPECT_EQ(EncodeUlawStandard(8), Rev(kAlawToUlawLine[Rev(0xD5)]));
}

TEST_P(G711Test, EncodersLeaveTheShiftedSamplesInTheirInput) {
    G711Tables t(region_);
    std::vector<std::int16_t> in = {-32768, -9, -1, 0, 7, 8, 32767};
    std::vector<std::int16_t> expect;
    // The shift rounds towards minus infinity, so -9 gives -2 and -1 stays -1, while 7 gives 0 and
    // 32767 gives 4095. A division by 8 would give other values for the negative samples.
    for (auto x : in) expect.push_back(static_cast<std::int16_t>(x >> 3));
    std::vector<std::uint8_t> out(in.size());
    auto a = in;
    t.LinearToAlaw(a.data(), out.data(), a.size());
    EXPECT_EQ(a, expect);
    auto u = in;
    t.LinearToUlaw(u.data(), out.data(), u.size());
    EXPECT_EQ(u, expect);
}

TEST_P(G711Test, UlawPathStaysWithinTwoStepsOfTheReference) {
    G711Tables t(region_);
    for (int c = 0; c < 256; ++c) {
        // Decoding goes through A-law: within one A-law step of the true u-law value.
        std::uint8_t in = Controller(static_cast<std::uint8_t>(c));
        std::int16_t ours;
        t.UlawToLinear(&in, &ours, 1);
        const int ref = ulaw_to_linear(static_cast<std::uint8_t>(c));
        EXPECT_TRUE(WithinOneStep(ref, ours, alaw_to_linear)) << "code " << c << ": " << ours << " vs " << ref;
    }
    // Starts at 8 because smaller positive samples come out as negative zero. The step of 7
    // reaches every remainder modulo 8. The allowed error grows with the sample: 65 at 8, and
    // about 4159 near full scale.
    for (int x = 8; x <= 32767; x += 7) {
        const int decoded = ulaw_to_linear(EncodeUlawStandard(x));
        EXPECT_LE(std::abs(decoded - x), x / 8 + 64) << x;
    }
}

// 8-bit PCM is unsigned with its middle at 128, so 0 becomes -32768, 128 becomes 0 and 255 becomes
// 32512. The u-law result must equal the A-law result passed through the A-law to u-law table, so
// a change to one table shows up in both outputs.
TEST_P(G711Test, Pcm8ConversionsFollowTheConstantTable) {
    G711Tables t(region_);
    std::vector<std::uint8_t> in(256);
    std::iota(in.begin(), in.end(), 0);
    std::vector<std::uint8_t> alaw(256), ulaw(256);
    std::vector<std::int16_t> lin(256);
    t.Pcm8ToAlaw(in.data(), alaw.data(), 256);
    t.Pcm8ToUlaw(in.data(), ulaw.data(), 256);
    G711Tables::Pcm8ToLinear(in.data(), lin.data(), 256);
    for (int x = 0; x < 256; ++x) {
        EXPECT_EQ(alaw[x], kPcm8ToAlawLine[x]);
        EXPECT_EQ(ulaw[x], kAlawToUlawLine[alaw[x]]);
        EXPECT_EQ(lin[x], (x - 128) * 256);
    }
}

TEST_P(G711Test, ConversionsWorkInPlace) {
    G711Tables t(region_);
    std::vector<std::uint8_t> codes(64);
    for (int i = 0; i < 64; ++i) codes[i] = static_cast<std::uint8_t>(i * 4 + 1);
    std::vector<std::int16_t> separate(64);
    t.AlawToLinear(codes.data(), separate.data(), 64);
    std::vector<std::int16_t> buf(64);
    // The 64 codes fill the first half of the 128-byte buffer. Sample 1 lands on bytes 2 and 3,
    // where codes 2 and 3 are, so a decoder that wrote forwards one item at a time would destroy
    // codes before reading them.
    std::memcpy(buf.data(), codes.data(), 64);
    t.AlawToLinear(reinterpret_cast<std::uint8_t*>(buf.data()), buf.data(), 64);
    EXPECT_EQ(buf, separate);

    std::vector<std::uint8_t> rev = codes;
    G711Tables::Reverse(rev.data(), rev.size());
    for (int i = 0; i < 64; ++i) EXPECT_EQ(rev[i], Rev(codes[i]));
}

// Whole buffers run eight or 64 items a step where the processor allows; each item must come
// out as it does alone (one item always takes the plain path), at every length and in place.
TEST_P(G711Test, BufferConversionsEqualOneItemAtATime) {
    G711Tables t(region_);
    std::vector<std::int16_t> samples;
    for (int x = -32768; x <= 32767; ++x) samples.push_back(static_cast<std::int16_t>(x));
    std::vector<std::uint8_t> bytes;
    // 97 is odd, so each run of 256 bytes holds every code once, and i / 256 shifts the pattern
    // from run to run. The length 1061 leaves a rest of 5 after steps of eight and of 37 after
    // steps of 64.
    for (int i = 0; i < 4 * 256 + 37; ++i) bytes.push_back(static_cast<std::uint8_t>((i * 97 + i / 256) & 0xFF));
    using Encoder = void (G711Tables::*)(std::int16_t*, std::uint8_t*, std::size_t) const;
    for (Encoder encode : {&G711Tables::LinearToAlaw, &G711Tables::LinearToUlaw}) {
        std::vector<std::int16_t> one = samples, whole = samples;
        std::vector<std::uint8_t> expected(samples.size()), got(samples.size());
        // Encoding one by one also leaves the shifted samples in one, which then serves as the
        // expected input state for the whole-buffer call.
        for (std::size_t i = 0; i < one.size(); ++i) (t.*encode)(&one[i], &expected[i], 1);
        (t.*encode)(whole.data(), got.data(), whole.size());
        ASSERT_EQ(got, expected);
        ASSERT_EQ(whole, one) << "shifted samples left in the input";
        for (std::size_t n : {7u, 8u, 9u, 63u, 160u, 333u}) {
            // In place: the codes land where the samples were.
            std::vector<std::int16_t> buf(samples.begin() + 1000, samples.begin() + 1000 + static_cast<long>(n));
            (t.*encode)(buf.data(), reinterpret_cast<std::uint8_t*>(buf.data()), n);
            // Codes are half as wide as samples, so just the first n bytes hold results; the bytes
            // behind them are not compared.
            ASSERT_EQ(0, std::memcmp(buf.data(), expected.data() + 1000, n)) << "in place, n " << n;
        }
    }
    using Decoder = void (G711Tables::*)(const std::uint8_t*, std::int16_t*, std::size_t) const;
    for (Decoder decode : {&G711Tables::AlawToLinear, &G711Tables::UlawToLinear}) {
        std::vector<std::int16_t> expected(bytes.size()), got(bytes.size());
        for (std::size_t i = 0; i < bytes.size(); ++i) (t.*decode)(&bytes[i], &expected[i], 1);
        for (std::size_t n : std::vector<std::size_t>{1, 7, 8, 15, 16, 31, 33, 160, bytes.size()}) {
            // Each length repeats the start of the previous one, so without clearing, results from
            // the earlier call would hide samples that this call failed to write.
            std::fill(got.begin(), got.end(), 0);
            (t.*decode)(bytes.data(), got.data(), n);
            ASSERT_TRUE(std::equal(got.begin(), got.begin() + static_cast<long>(n), expected.begin())) << "n " << n;
            std::vector<std::int16_t> buf(n);
            std::memcpy(buf.data(), bytes.data(), n);
            (t.*decode)(reinterpret_cast<std::uint8_t*>(buf.data()), buf.data(), n);
            ASSERT_TRUE(std::equal(buf.begin(), buf.end(), expected.begin())) << "in place, n " << n;
        }
    }
    using Mapper = void (G711Tables::*)(const std::uint8_t*, std::uint8_t*, std::size_t) const;
    for (Mapper map : {&G711Tables::AlawToUlaw, &G711Tables::UlawToAlaw, &G711Tables::Pcm8ToAlaw,
                       &G711Tables::Pcm8ToUlaw}) {
        std::vector<std::uint8_t> expected(bytes.size());
        for (std::size_t i = 0; i < bytes.size(); ++i) (t.*map)(&bytes[i], &expected[i], 1);
        for (std::size_t n : std::vector<std::size_t>{31, 32, 64, 65, 160, bytes.size()}) {
            // The buffer is both source and target, and its size is exactly n, the length under
            // test.
            std::vector<std::uint8_t> got(bytes.begin(), bytes.begin() + static_cast<long>(n));
            (t.*map)(got.data(), got.data(), n);
            ASSERT_TRUE(std::equal(got.begin(), got.end(), expected.begin())) << "n " << n;
        }
    }
}

// Pins the byte layout: where each table starts, that the gaps between them are zero, and that the
// three mapping tables are plain copies of the constants in both modes.
TEST_P(G711Test, RegionLayout) {
    using namespace g711_offset;
    for (std::size_t i = 5120; i < 13568; ++i) ASSERT_EQ(region_[i], 0) << i;
    for (std::size_t i = 13824; i < 14080; ++i) ASSERT_EQ(region_[i], 0) << i;
    EXPECT_EQ(std::memcmp(region_ + kPcm8ToAlaw, kPcm8ToAlawLine.data(), 256), 0);
    EXPECT_EQ(std::memcmp(region_ + kUlawToAlaw, kUlawToAlawLine.data(), 256), 0);
    EXPECT_EQ(std::memcmp(region_ + kAlawToUlaw, kAlawToUlawLine.data(), 256), 0);
    // Line order puts the standard top bit, the sign, into bit 0. The encode table therefore holds
    // negative codes, and a positive result needs that bit set afterwards.
    for (unsigned m = 0; m < 4096; ++m) ASSERT_EQ(region_[kLinearEncode + m] & 0x01, 0) << m;  // sign clear
    std::int16_t entry;
    // Entries are 16 bits wide, hence the factor 2. Code 0x2A is the largest negative A-law value,
    // -32256, and -32256 / 8 is -4032.
    std::memcpy(&entry, region_ + kAlawDecode + 2 * Controller(0x2A), 2);
    EXPECT_EQ(entry, -4032);
    std::memcpy(&entry, region_ + kAlawDecode + 2 * Controller(0xAA), 2);
    EXPECT_EQ(entry, 4032);
}

INSTANTIATE_TEST_SUITE_P(SwapBits, G711Test, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Swapped" : "LineOrder"; });

TEST(G711Constants, BitReversal) {
    EXPECT_EQ(kBitReverse[0x01], 0x80);
    EXPECT_EQ(kBitReverse[0xD5], 0xAB);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(kBitReverse[kBitReverse[i]], i);
}

// One expected table row. In the "8->A" rows from is an unsigned 8-bit sample, used as the index
// without reversal.
struct Row {
    const char* table;
    std::uint8_t from;  // standard order
    std::uint8_t to;    // standard order
};

TEST(G711Constants, TellingRowsHold) {
    const Row rows[] = {
        {"A->u", 0x0A, 0x1F}, {"A->u", 0x8A, 0x9F}, {"A->u", 0x00, 0x29}, {"u->A", 0x00, 0x2A},
        {"8->A", 0, 0x2A},    {"8->A", 127, 0x5F},  {"8->A", 128, 0xDF},  {"8->A", 255, 0xAA},
    };
    for (const Row& r : rows) {
        std::uint8_t got;
        const std::string name = r.table;
        if (name == "A->u") got = Rev(kAlawToUlawLine[Rev(r.from)]);
        else if (name == "u->A") got = Rev(kUlawToAlawLine[Rev(r.from)]);
        else got = Rev(kPcm8ToAlawLine[r.from]);
        EXPECT_EQ(got, r.to) << name << " " << int(r.from);
    }
    // These are the values of the two middle 8-bit rows: 127 gives -168 and 128 gives +168, so the
    // table is symmetric about the point between them and has no entry for silence at exactly
    // zero.
    EXPECT_EQ(alaw_to_linear(0x5F), -168);
    EXPECT_EQ(alaw_to_linear(0xDF), 168);
}

// Codes of a law in order of their decoded value.
template <typename Decode>
std::vector<std::uint8_t> ByValue(Decode decode) {
    std::vector<std::uint8_t> codes(256);
    std::iota(codes.begin(), codes.end(), 0);
    // The u-law codes 0x7F and 0xFF both decode to 0. The stable sort keeps them in code order, so
    // the negative zero comes before the positive one, as the rising check needs if they map to
    // values of different sign.
    std::stable_sort(codes.begin(), codes.end(), [&](std::uint8_t a, std::uint8_t b) { return decode(a) < decode(b); });
    return codes;
}

TEST(G711Constants, LawToLawTablesAreMonotonicAndWithinOneStep) {
    int previous = -1000000;
    for (std::uint8_t a : ByValue(alaw_to_linear)) {
        const std::uint8_t u = Rev(kAlawToUlawLine[Rev(a)]);
        const int v = ulaw_to_linear(u);
        EXPECT_GE(v, previous) << "A-law " << int(a);
        EXPECT_TRUE(WithinOneStep(alaw_to_linear(a), v, ulaw_to_linear)) << "A-law " << int(a);
        // The sign must survive even for the smallest values, where the step check alone would
        // accept a code from the other side of zero.
        EXPECT_EQ((a ^ u) & 0x80, 0) << "sign of A-law " << int(a);
        previous = v;
    }
    previous = -1000000;
    for (std::uint8_t u : ByValue(ulaw_to_linear)) {
        const std::uint8_t a = Rev(kUlawToAlawLine[Rev(u)]);
        const int v = alaw_to_linear(a);
        EXPECT_GE(v, previous) << "u-law " << int(u);
        EXPECT_TRUE(WithinOneStep(ulaw_to_linear(u), v, alaw_to_linear)) << "u-law " << int(u);
        previous = v;
    }
}

TEST(G711Constants, Pcm8TableIsMonotonicAndNearTheLinearValue) {
    int previous = -1000000;
    for (int x = 0; x < 256; ++x) {
        const int v = alaw_to_linear(Rev(kPcm8ToAlawLine[x]));
        EXPECT_GE(v, previous) << x;
        // The bound equals the widest A-law step. Input 0 gives -32256 against -32768, which is
        // 512 off.
        EXPECT_LE(std::abs(v - (x - 128) * 256), 1024) << x;
        previous = v;
    }
}

TEST(G711Constants, FileTablesUseStandardOrderAfterReversal) {
    const G711Tables& t = FileG711Tables();
    // WAVE files hold G.711 in standard order while the file tables are indexed in line order, so
    // file bytes have to be reversed before decoding: 0xD5 becomes 0xAB and gives 8.
    std::uint8_t in = Rev(0xD5);  // a standard byte from a file, reversed
    std::int16_t out;
    t.AlawToLinear(&in, &out, 1);
    EXPECT_EQ(out, 8);
}

}  // namespace
}  // namespace zelo32
