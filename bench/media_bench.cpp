// G.711 buffer conversions and the DTMF detector, side by side with spandsp on the same data.
// Detector runs report, per corpus case, the digits found and the false digits as counters.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include <spandsp.h>

#include "media/HandwaveDtmf.h"
#include "media/HandwaveG711.h"

namespace {

using zelo32::DtmfDetector;
using zelo32::FileG711Tables;
using zelo32::G711Tables;

// The detector loops also step by this and would drop a shorter tail, but no corpus has one: 16
// keys of 960 samples plus 800 make 16160, or 101 blocks, and the noise run's 32800 make 205.
constexpr std::size_t kBlock = 160;  // one 20 ms frame

// Pseudo-random samples spread over the whole 16-bit range. The seed is fixed, so both libraries
// encode the same data in every run.
std::vector<std::int16_t> Speechlike(std::size_t n) {
    std::vector<std::int16_t> s(n);
    std::uint32_t r = 12345;
    for (std::size_t i = 0; i < n; ++i) {
        r = r * 1103515245u + 12345u;
        // Takes bits 8 to 23 of the generator, because the lowest bits of such a generator repeat
        // after very few steps. Subtracting 32768 maps 0..65535 to -32768..32767.
        s[i] = static_cast<std::int16_t>(static_cast<int>((r >> 8) & 0xFFFF) - 32768);
    }
    return s;
}

std::vector<std::uint8_t> AlawFrame() {
    std::vector<std::uint8_t> b(kBlock);
    // The factor 37 is odd, so i * 37 + 5 modulo 256 does not repeat within the 160 bytes: 5, 42,
    // 79 and so on, wrapping to 8 at i = 7.
    for (std::size_t i = 0; i < kBlock; ++i) b[i] = static_cast<std::uint8_t>(i * 37 + 5);
    return b;
}

// ---------------------------------------------------------------- G.711

void Ours_AlawToLinear(benchmark::State& state) {
    // The tables are fetched before the loop, so the time shows the conversion alone.
    const G711Tables& t = FileG711Tables();
    const auto in = AlawFrame();
    std::int16_t out[kBlock];
    for (auto _ : state) {
        t.AlawToLinear(in.data(), out, kBlock);
        // Marks the output as used; without it the compiler could drop a conversion whose result
        // nobody reads.
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}

void Spandsp_AlawToLinear(benchmark::State& state) {
    // With a null state spandsp allocates one, which g711_free must release after the loop.
    g711_state_t* g = g711_init(nullptr, G711_ALAW);
    const auto in = AlawFrame();
    std::int16_t out[kBlock];
    for (auto _ : state) {
        g711_decode(g, out, in.data(), kBlock);
        benchmark::DoNotOptimize(out);
    }
    g711_free(g);
    state.SetItemsProcessed(state.iterations() * kBlock);
}

void Ours_LinearToAlaw(benchmark::State& state) {
    const G711Tables& t = FileG711Tables();
    const auto src = Speechlike(kBlock);
    std::int16_t work[kBlock];
    std::uint8_t out[kBlock];
    for (auto _ : state) {
        // The encoder overwrites its input; refill it as a caller would.
        std::copy(src.begin(), src.end(), work);
        t.LinearToAlaw(work, out, kBlock);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}

void Spandsp_LinearToAlaw(benchmark::State& state) {
    g711_state_t* g = g711_init(nullptr, G711_ALAW);
    const auto src = Speechlike(kBlock);
    std::int16_t work[kBlock];
    std::uint8_t out[kBlock];
    for (auto _ : state) {
        // Refilled here too, so that both encoder rows carry the same copying cost.
        std::copy(src.begin(), src.end(), work);
        g711_encode(g, out, work, kBlock);
        benchmark::DoNotOptimize(out);
    }
    g711_free(g);
    state.SetItemsProcessed(state.iterations() * kBlock);
}

void Ours_AlawToUlaw(benchmark::State& state) {
    const G711Tables& t = FileG711Tables();
    const auto in = AlawFrame();
    std::uint8_t out[kBlock];
    for (auto _ : state) {
        t.AlawToUlaw(in.data(), out, kBlock);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}

void Spandsp_AlawToUlaw(benchmark::State& state) {
    // The law given here is that of the input; g711_transcode produces the other one.
    g711_state_t* g = g711_init(nullptr, G711_ALAW);
    const auto in = AlawFrame();
    std::uint8_t out[kBlock];
    for (auto _ : state) {
        g711_transcode(g, out, in.data(), kBlock);
        benchmark::DoNotOptimize(out);
    }
    g711_free(g);
    state.SetItemsProcessed(state.iterations() * kBlock);
}

void Ours_UlawToLinear(benchmark::State& state) {
    const G711Tables& t = FileG711Tables();
    // The same byte pattern serves as mu-law input, since every byte value is a valid code in
    // either law.
    const auto in = AlawFrame();
    std::int16_t out[kBlock];
    for (auto _ : state) {
        t.UlawToLinear(in.data(), out, kBlock);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}

void Spandsp_UlawToLinear(benchmark::State& state) {
    g711_state_t* g = g711_init(nullptr, G711_ULAW);
    const auto in = AlawFrame();
    std::int16_t out[kBlock];
    for (auto _ : state) {
        g711_decode(g, out, in.data(), kBlock);
        benchmark::DoNotOptimize(out);
    }
    g711_free(g);
    state.SetItemsProcessed(state.iterations() * kBlock);
}

void Ours_LinearToUlaw(benchmark::State& state) {
    const G711Tables& t = FileG711Tables();
    const auto src = Speechlike(kBlock);
    std::int16_t work[kBlock];
    std::uint8_t out[kBlock];
    for (auto _ : state) {
        std::copy(src.begin(), src.end(), work);
        t.LinearToUlaw(work, out, kBlock);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}

void Spandsp_LinearToUlaw(benchmark::State& state) {
    g711_state_t* g = g711_init(nullptr, G711_ULAW);
    const auto src = Speechlike(kBlock);
    std::int16_t work[kBlock];
    std::uint8_t out[kBlock];
    for (auto _ : state) {
        std::copy(src.begin(), src.end(), work);
        g711_encode(g, out, work, kBlock);
        benchmark::DoNotOptimize(out);
    }
    g711_free(g);
    state.SetItemsProcessed(state.iterations() * kBlock);
}

BENCHMARK(Ours_AlawToLinear);
BENCHMARK(Spandsp_AlawToLinear);
BENCHMARK(Ours_LinearToAlaw);
BENCHMARK(Spandsp_LinearToAlaw);
BENCHMARK(Ours_AlawToUlaw);
BENCHMARK(Spandsp_AlawToUlaw);
BENCHMARK(Ours_UlawToLinear);
BENCHMARK(Spandsp_UlawToLinear);
BENCHMARK(Ours_LinearToUlaw);
BENCHMARK(Spandsp_LinearToUlaw);

// ---------------------------------------------------------------- DTMF corpus

const std::string kKeys = "123A456B789C*0#D";

// The rows of kCorpus fill these fields by position, so a new or moved field means changing every
// row.
struct CorpusCase {
    const char* name;
    double offset;    // relative frequency offset of both tones
    int level;        // dBm0 of the low tone
    // The high tone is sent at level + twist: the "twist +8" case has the low tone at -14 and the
    // high tone at -6 dBm0.
    int twist;        // dB, high tone relative to the low tone
    float noiseDbm0;  // added white noise, or 0 for none
    bool keys;        // false: noise alone (talk-off style run)
};

// The registered benchmarks keep pointers to these rows, so the array must live as long as the
// program.
const CorpusCase kCorpus[] = {
    {"nominal", 0, -10, 0, 0, true},
    {"offset +1.5%", 0.015, -10, 0, 0, true},
    {"offset -1.5%", -0.015, -10, 0, 0, true},
    {"offset +3.5%", 0.035, -10, 0, 0, true},
    {"offset -3.5%", -0.035, -10, 0, 0, true},
    {"level -26", 0, -26, 0, 0, true},
    {"level -36", 0, -36, 0, 0, true},
    {"twist +8", 0, -14, 8, 0, true},
    {"twist -4", 0, -10, -4, 0, true},
    {"noise -30", 0, -10, 0, -30.0f, true},
    {"noise alone -20", 0, 0, 0, -20.0f, false},
};

// Row k / 4 and column k % 4 belong to the key at index k of kKeys. Key '5' has index 5 and so
// gets 770 and 1336 Hz.
const int kRows[] = {697, 770, 852, 941};
const int kColumns[] = {1209, 1336, 1477, 1633};

// Each key 60 ms on, 60 ms off, from spandsp's tone generator at the case's frequencies.
std::vector<std::int16_t> Corpus(const CorpusCase& c) {
    std::vector<std::int16_t> s;
    if (c.keys) {
        for (std::size_t k = 0; k < kKeys.size(); ++k) {
            // The generator takes whole hertz, so the offset is met only approximately: 697 *
            // 1.015 = 707.455 becomes 707.
            const int f1 = static_cast<int>(std::lround(kRows[k / 4] * (1 + c.offset)));
            const int f2 = static_cast<int>(std::lround(kColumns[k % 4] * (1 + c.offset)));
            tone_gen_descriptor_t* d = tone_gen_descriptor_init(nullptr, f1, c.level, f2, c.level + c.twist, 60, 60, 0, 0, 0);
            tone_gen_state_t* g = tone_gen_init(nullptr, d);
            // At 8000 samples a second, 960 samples are the 120 ms of one key with its pause.
            std::vector<std::int16_t> buf(960);
            buf.resize(static_cast<std::size_t>(tone_gen(g, buf.data(), static_cast<int>(buf.size()))));
            // The first resize cut the buffer to what the generator delivered; this one pads it
            // with silence, so each key takes the same time.
            buf.resize(960, 0);
            s.insert(s.end(), buf.begin(), buf.end());
            tone_gen_free(g);
            tone_gen_descriptor_free(d);
        }
    } else {
        s.assign(8000 * 4, 0);
    }
    // 100 ms of extra silence let the detectors see the last key end.
    s.insert(s.end(), 800, 0);
    if (c.noiseDbm0 != 0) {
        awgn_state_t* n = awgn_init_dbm0(nullptr, 7654321, c.noiseDbm0);
        // The noise covers pauses and tail as well, and its fixed seed gives both detectors the
        // same signal. Without the clamp a sum such as 33000 would wrap to a negative sample
        // instead of stopping at 32767.
        for (auto& x : s) x = static_cast<std::int16_t>(std::clamp(x + awgn(n), -32768, 32767));
        awgn_free(n);
    }
    return s;
}

void Score(benchmark::State& state, const CorpusCase& c, const std::string& got) {
    const std::string expected = c.keys ? kKeys : "";
    int found = 0;
    std::size_t pos = 0;
    // Matches the keys in order. A missed key leaves pos alone, so later ones can still be found:
    // "13A" scores 1, 3 and A. A key matched late skips what lies before it: in "1342" the 2 is
    // found at index 3, then 3 and 4 are not, which gives two found and two false.
    for (char k : expected) {
        const auto at = got.find(k, pos);
        if (at != std::string::npos) {
            ++found;
            pos = at + 1;
        }
    }
    state.counters["found"] = found;
    state.counters["expected"] = static_cast<double>(expected.size());
    // Each found key uses up a different digit of got, so this cannot go below zero. For noise
    // alone nothing is expected and every digit reported is false.
    state.counters["false"] = static_cast<double>(got.size()) - found;
}

void Ours_Dtmf(benchmark::State& state, const CorpusCase* c) {
    const auto s = Corpus(*c);
    DtmfDetector d;
    std::string got;
    for (auto _ : state) {
        d.Init(0);
        // Score sees only the last pass. Without clearing, digits would pile up over the
        // iterations and count as false.
        got.clear();
        for (std::size_t i = 0; i + kBlock <= s.size(); i += kBlock) got += d.Step(s.data() + i, kBlock);
    }
    state.SetItemsProcessed(state.iterations() * s.size());
    // Seconds of audio handled per second of run time. One pass over a key corpus is 16160 / 8000
    // = 2.02 s, and the library multiplies that by the iterations.
    state.counters["channel_s_per_s"] = benchmark::Counter(static_cast<double>(s.size()) / 8000.0, benchmark::Counter::kIsIterationInvariantRate);
    Score(state, *c, got);
}

void Spandsp_Dtmf(benchmark::State& state, const CorpusCase* c) {
    const auto s = Corpus(*c);
    std::string got;
    for (auto _ : state) {
        // A new receiver for each pass, so its set-up and release are timed too. With no callback
        // given, it queues the digits until dtmf_rx_get collects them.
        dtmf_rx_state_t* rx = dtmf_rx_init(nullptr, nullptr, nullptr);
        char digits[128] = {};
        for (std::size_t i = 0; i + kBlock <= s.size(); i += kBlock) dtmf_rx(rx, s.data() + i, kBlock);
        // One byte is held back for the terminating zero, which the assignment to got relies on.
        dtmf_rx_get(rx, digits, sizeof digits - 1);
        got = digits;
        dtmf_rx_free(rx);
    }
    state.SetItemsProcessed(state.iterations() * s.size());
    state.counters["channel_s_per_s"] = benchmark::Counter(static_cast<double>(s.size()) / 8000.0, benchmark::Counter::kIsIterationInvariantRate);
    Score(state, *c, got);
}

int RegisterCorpus() {
    for (const CorpusCase& c : kCorpus) {
        // c must stay a reference: the address of a loop copy would dangle by the time the
        // benchmarks run.
        benchmark::RegisterBenchmark((std::string("Ours_Dtmf/") + c.name).c_str(), Ours_Dtmf, &c);
        benchmark::RegisterBenchmark((std::string("Spandsp_Dtmf/") + c.name).c_str(), Spandsp_Dtmf, &c);
    }
    return 0;
}
// The initialiser runs before main, so the corpus cases are registered by the time the benchmarks
// are selected and run.
const int kRegistered = RegisterCorpus();

}  // namespace
