// Software DTMF/fax-tone detector and in-band tone generator, checked against spandsp's
// DTMF generator, tone generator, noise source and DTMF receiver as independent peers.
#include "media/HandwaveDtmf.h"
#include "media/HandwaveG711.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <spandsp.h>
#include "TempPath.h"

// POSIX leaves this declaration to the program. It is handed to posix_spawnp so that the child
// gets the environment of the test.
extern char** environ;

namespace zelo32 {
namespace {

using Samples = std::vector<std::int16_t>;
constexpr int kBlock = DtmfDetector::kBlockSize;
// The keys stand row by row as on the keypad, four to a row. The frequency test below relies on
// this order to find the row and column of a key from its index.
const std::string kAllKeys = "123A456B789C*0#D";

// Feeds the samples in uneven pieces, as received blocks would come.
std::string Detect(DtmfDetector& d, const Samples& s) {
    std::string out;
    std::size_t pos = 0, piece = 0;
    // The lengths add up to 547 and range from a single sample to 256, so the pieces keep shifting
    // against the detector's own blocks.
    static const std::size_t kPieces[] = {160, 33, 256, 1, 97};
    while (pos < s.size()) {
        const std::size_t n = std::min(kPieces[piece++ % 5], s.size() - pos);
        out += d.Step(s.data() + pos, n);
        pos += n;
    }
    return out;
}

std::string Detect(const Samples& s, std::uint32_t mode = 0) {
    DtmfDetector d;
    d.Init(mode);
    return Detect(d, s);
}

// Times are in milliseconds and levels in dBm0. The 2000 zeros at the end let the detector
// complete its last block and see the last key released.
Samples SpandspDtmf(const std::string& digits, int onMs, int offMs, int level = -10, int twist = 0) {
    dtmf_tx_state_t* tx = dtmf_tx_init(nullptr);
    dtmf_tx_set_timing(tx, onMs, offMs);
    dtmf_tx_set_level(tx, level, twist);
    // A length of -1 lets spandsp take the length from the terminating zero.
    dtmf_tx_put(tx, digits.c_str(), -1);
    Samples out;
    std::int16_t buf[160];
    int n;
    while ((n = dtmf_tx(tx, buf, 160)) > 0) out.insert(out.end(), buf, buf + n);
    dtmf_tx_free(tx);
    out.insert(out.end(), 2000, 0);
    return out;
}

// A steady tone (one or two frequencies) of exactly `samples` samples from spandsp.
Samples SpandspTone(int f1, int f2, int level, std::size_t samples) {
    // The tone is set to last 60000 ms, far longer than any signal here, so it cannot end within
    // the samples asked for. With f2 at 0 there is no second tone, and its level is 0 as well.
    tone_gen_descriptor_t* desc = tone_gen_descriptor_init(nullptr, f1, level, f2, f2 ? level : 0, 60000, 0, 0, 0, 0);
    tone_gen_state_t* gen = tone_gen_init(nullptr, desc);
    Samples out(samples);
    tone_gen(gen, out.data(), static_cast<int>(samples));
    tone_gen_free(gen);
    tone_gen_descriptor_free(desc);
    return out;
}

void Append(Samples& to, const Samples& what) { to.insert(to.end(), what.begin(), what.end()); }
void Silence(Samples& to, std::size_t n) { to.insert(to.end(), n, 0); }

TEST(DtmfDetectorRules, ThresholdFollowsTheModesLowWord) {
    struct Case {
        // From 1 to 100 the values listed follow 160000 - 1360 * mode: 158640 for 1, 92000 for 50
        // and 24000 for 100. Both 0 and 101 give the default of 32000. The last two cases set bits
        // above the low word, which must change nothing.
        std::uint32_t mode, threshold;
    } cases[] = {{0, 32000}, {1, 158640}, {100, 24000}, {101, 32000}, {0x40000000u | 50, 92000}, {0x10000, 32000}};
    for (const Case& c : cases) EXPECT_EQ(DtmfDetector::ThresholdForMode(c.mode), c.threshold) << c.mode;
    DtmfDetector d;
    d.Init(1);
    EXPECT_EQ(d.threshold(), 158640u);
}

TEST(DtmfDetectorRules, KeyNeedsTwoWholeBlocks) {
    struct Case {
        const char* name;
        int toneBlocks;
        const char* expected;
    } cases[] = {{"one block", 1, ""}, {"two blocks", 2, "5"}, {"many blocks", 12, "5"}};
    for (const Case& c : cases) {
        // The tone starts on a block boundary, so its length in blocks is exactly what the
        // detector sees. Twelve blocks still give one key, because a held key is not repeated.
        Samples s = SpandspTone(770, 1336, -10, c.toneBlocks * kBlock);
        Silence(s, 4 * kBlock);
        EXPECT_EQ(Detect(s), c.expected) << c.name;
    }
}

TEST(DtmfDetectorRules, OneBlockGapGivesTwoKeys) {
    Samples s = SpandspTone(941, 1336, -10, 3 * kBlock);
    // A single silent block is enough to end the first key; without it the same pair of
    // frequencies would be one long key.
    Silence(s, kBlock);
    Append(s, SpandspTone(941, 1336, -10, 3 * kBlock));
    Silence(s, kBlock);
    EXPECT_EQ(Detect(s), "00");
}

TEST(DtmfDetectorRules, FaxTonesNeedTheirBlockCounts) {
    struct Case {
        const char* name;
        int f1, f2, blocks;
        // Each single tone is tried one block below its limit and right on it, 16 and 17 for 1100
        // Hz, 89 and 90 for 2100 Hz. Both tones together are reported after two blocks, as a key
        // is.
        const char* expected;
    } cases[] = {
        {"CNG 16 blocks", 1100, 0, 16, ""}, {"CNG 17 blocks", 1100, 0, 17, "X"},
        {"CED 89 blocks", 2100, 0, 89, ""}, {"CED 90 blocks", 2100, 0, 90, "Y"},
        {"both tones", 1100, 2100, 2, "Z"},
    };
    for (const Case& c : cases) {
        Samples s = SpandspTone(c.f1, c.f2, -10, c.blocks * kBlock);
        Silence(s, 2 * kBlock);
        EXPECT_EQ(Detect(s), c.expected) << c.name;
    }
}

TEST(DtmfDetectorRules, ReportedOnceAndFlagFollowsTheRun) {
    DtmfDetector d;
    Samples tone = SpandspTone(697, 1209, -10, 6 * kBlock);
    EXPECT_EQ(Detect(d, tone), "1");
    // The flag is 1 while the tone lasts and 2 after the first block without it. The same detector
    // takes both signals, and the tone is a whole number of blocks, so the quiet block lines up
    // with a block of the detector.
    EXPECT_EQ(d.detectedFlag(), 1);
    Samples quiet(kBlock, 0);
    EXPECT_EQ(Detect(d, quiet), "");
    EXPECT_EQ(d.detectedFlag(), 2);
}

TEST(DtmfDetectorRules, DisabledGroupsAreNotCollected) {
    // Holds a digit and then 18 blocks of 1100 Hz, one more than that tone needs, so either group
    // would be found if it were enabled.
    Samples s = SpandspTone(697, 1209, -10, 3 * kBlock);
    Silence(s, kBlock);
    Append(s, SpandspTone(1100, 0, -10, 18 * kBlock));
    DtmfDetector d;
    d.SetDigitsEnabled(false);
    EXPECT_EQ(Detect(d, s), "X");
    // Init also switches the digits back on; otherwise the second run, with the tones disabled,
    // would find nothing.
    d.Init(0);
    d.SetTonesEnabled(false);
    EXPECT_EQ(Detect(d, s), "1");
}

TEST(DtmfDetectorPeer, AllKeysFromSpandspAtAnyAlignment) {
    // 77 ms always holds two whole blocks, whatever the alignment.
    for (int lead : {0, 1, 60, 137, 204}) {
        Samples s(lead, 0);
        Append(s, SpandspDtmf(kAllKeys, 77, 60));
        EXPECT_EQ(Detect(s), kAllKeys) << "lead " << lead;
    }
}

TEST(DtmfDetectorPeer, LevelsAndTwist) {
    struct Case {
        const char* name;
        int level, twist;
        bool found;
    } cases[] = {
        {"-4 dBm0", -4, 0, true},         {"-10 dBm0", -10, 0, true},     {"-16 dBm0", -16, 0, true},
        {"twist +4 dB", -12, 4, true},     {"twist -4 dB", -12, -4, true}, {"-30 dBm0", -30, 0, false},
        {"-40 dBm0", -40, 0, false},
    };
    for (const Case& c : cases) {
        const std::string got = Detect(SpandspDtmf(kAllKeys, 100, 100, c.level, c.twist));
        EXPECT_EQ(got, c.found ? kAllKeys : "") << c.name;
    }
}

// The filters sit on the nominal frequencies: every key within +-1.5% of them is taken (the
// tolerance a DTMF receiver must accept), none 3.5% away. Tones at -10 dBm0 each, starting at
// a different place in the block each time.
TEST(DtmfDetectorRules, KeysWithinTheFrequencyToleranceAndNoneBeyond) {
    static const double kRows[] = {697, 770, 852, 941}, kColumns[] = {1209, 1336, 1477, 1633};
    // A full-scale sine is 3.14 dBm0, so -10 dBm0 is 13.14 dB below full scale, an amplitude of
    // about 7218. Two such tones reach at most about 14436 and do not clip.
    const double amplitude = 32767.0 * std::pow(10.0, (-10.0 - 3.14) / 20.0);
    for (const double deviation : {-0.035, -0.015, 0.0, 0.015, 0.035}) {
        Samples s;
        for (int key = 0; key < 16; ++key) {
            // 37 more samples of silence for every key shift the start of the tone within the
            // block; the phases that depend on the key vary the waveform as well.
            Silence(s, 800 + static_cast<std::size_t>(key * 37));
            const double f1 = kRows[key / 4] * (1 + deviation), f2 = kColumns[key % 4] * (1 + deviation);
            for (int t = 0; t < 800; ++t) {
                const double x = amplitude * (std::sin(2 * M_PI * f1 * t / 8000 + key) +
                                              std::sin(2 * M_PI * f2 * t / 8000 + 2.0 * key));
                s.push_back(static_cast<std::int16_t>(std::lround(x)));
            }
        }
        Silence(s, 1000);
        // The bound of 0.02 lies between the deviations tried: 1.5% either way must give all keys,
        // 3.5% either way none.
        EXPECT_EQ(Detect(s), std::abs(deviation) < 0.02 ? kAllKeys : "") << "deviation " << deviation;
    }
}

// Runs a program with its output thrown away and waits for it. It is true only if the program
// could be started and exited with 0, so a missing program and a failing one look the same to the
// caller.
bool RunQuietly(std::vector<std::string> args) {
    std::vector<char*> argv;
    // argv points into the strings of args, which is therefore a copy of its own and must not
    // change before the child has been started.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const bool started = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&fa);
    int status = 0;
    // The order matters: waitpid is reached only after a successful start, when pid is valid, and
    // it also keeps the child from staying behind as a zombie.
    return started && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Talk-off: German speech of two voices (espeak-ng, at 8000 Hz through sox) holds no key, and
// the detector finds none in it.
TEST(DtmfDetectorPeer, SpeechGivesNoDigits) {
    std::string dirPath = tavrix::testsupport::TempPath("dtmf-speech-XXXXXX");
    char* dir = dirPath.data();
    // mkdtemp writes the final name over the Xs in dirPath, so the paths below may be built only
    // after this call.
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string wav = std::string(dir) + "/s.wav", raw = std::string(dir) + "/s.raw";
    const char* text =
        "Guten Tag, Sie sind mit dem Kundendienst verbunden. Bitte haben Sie noch etwas Geduld, wir sind "
        "gleich f\xC3\xBCr Sie da. Zwischen Mittwoch und Freitag erreichen Sie uns auch am Abend.";
    Samples speech;
    for (const char* voice : {"de", "de+f3"}) {
        // A voice that cannot be made is passed over, so the test still runs with the other one.
        if (!RunQuietly({"espeak-ng", "-v", voice, "-w", wav, text}) ||
            !RunQuietly({"sox", wav, "-r", "8000", "-c", "1", "-e", "signed-integer", "-b", "16", "-t", "raw", raw,
                         "gain", "-n", "-3"}))
            continue;
        std::ifstream f(raw, std::ios::binary);
        std::vector<char> bytes{std::istreambuf_iterator<char>(f), {}};
        const std::size_t at = speech.size();
        // Two bytes make one sample. An odd byte at the end is dropped, both here and in the
        // length copied below.
        speech.resize(at + bytes.size() / 2);
        std::memcpy(speech.data() + at, bytes.data(), bytes.size() / 2 * 2);
    }
    std::remove(wav.c_str());
    std::remove(raw.c_str());
    // rmdir removes only an empty directory, so both files go first. All this happens before the
    // skip, which leaves the test.
    rmdir(dir);
    if (speech.empty()) GTEST_SKIP() << "espeak-ng or sox missing";
    // More than five seconds of speech are required, since an almost empty signal would pass the
    // next check without proving anything.
    EXPECT_GT(speech.size(), 8000u * 5);
    EXPECT_EQ(Detect(speech), "");
}

TEST(DtmfDetectorPeer, KeysInNoiseAndNoiseAlone) {
    // The fixed seed gives the same noise in every run, so a failure can be repeated.
    awgn_state_t* noise = awgn_init_dbm0(nullptr, 1234567, -35.0f);
    Samples keys = SpandspDtmf(kAllKeys, 100, 100, -10);
    Samples alone(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const std::int16_t n = awgn(noise);
        // The sum is an int and can leave the 16-bit range. Clamping keeps a loud sample loud,
        // where a plain cast would turn its sign.
        keys[i] = static_cast<std::int16_t>(std::clamp(keys[i] + n, -32768, 32767));
        alone[i] = n;
    }
    awgn_free(noise);
    EXPECT_EQ(Detect(keys), kAllKeys);
    EXPECT_EQ(Detect(alone), "");
}

// Our generator through the A-law round trip of a call, at its own full scale.
Samples GenerateThroughAlaw(const std::string& digits, std::uint32_t toneMs, std::uint32_t gapMs) {
    DtmfToneGenerator gen;
    EXPECT_TRUE(gen.Start(digits, toneMs, gapMs));
    const G711Tables& g711 = FileG711Tables();
    Samples out;
    std::int16_t block[256];
    std::uint8_t law[256];
    std::size_t n;
    while ((n = gen.Generate(block, 256)) > 0) {
        g711.LinearToAlaw(block, law, n);
        g711.AlawToLinear(law, block, n);
        out.insert(out.end(), block, block + n);
    }
    out.insert(out.end(), 2000, 0);
    return out;
}

TEST(DtmfLoopback, FullScaleGeneratorIsDetected) {
    // The full-scale pair drives the filter state past 46340, whose square no longer fits in
    // 32 bits. (The most sensitive threshold, mode 100, also hears the 770 Hz row leak into
    // its neighbours at this level, so it is not used here.)
    const Samples s = GenerateThroughAlaw(kAllKeys + "X", 80, 60);
    // These modes mean thresholds of 32000, 158640 and 92000. The X lasts 4000 samples whatever
    // toneMs says, long enough for the 17 blocks that tone needs.
    for (std::uint32_t mode : {0u, 1u, 50u}) EXPECT_EQ(Detect(s, mode), kAllKeys + "X") << "mode " << mode;
}

TEST(DtmfLoopback, FullScaleEnergiesMatchAFloatingPointGoertzel) {
    // Full-scale tones through A-law, block by block: the integer energies must follow the
    // same filters run in floating point (a wrapped 32-bit square would be off by far more).
    const Samples s = GenerateThroughAlaw("1234567890", 200, 20);
    DtmfDetector d;
    double s1[10] = {}, s2[10] = {};
    int checked = 0;
    for (std::size_t block = 0; (block + 1) * kBlock <= s.size(); ++block) {
        const std::int16_t* p = s.data() + block * kBlock;
        for (int i = 0; i < kBlock; ++i)
            for (int k = 0; k < 10; ++k) {
                // The coefficients are whole numbers scaled by 512. Dividing gives the real
                // factor, and the shift of the sample by 6 matches the scale the detector works
                // in.
                const double c = DtmfDetector::kCoefficients[k] / 512.0;
                const double next = s1[k] * c + (p[i] >> 6) - s2[k];
                s2[k] = s1[k];
                s1[k] = next;
            }
        // Exactly one whole block is fed, so the detector finishes its block here and energy(k)
        // belongs to the same samples as s1 and s2.
        d.Step(p, kBlock);
        for (int k = 0; k < 10; ++k) {
            const double c = DtmfDetector::kCoefficients[k] / 512.0;
            const double ref = (s1[k] * s1[k] + s2[k] * s2[k] - c * s1[k] * s2[k]) / 512.0;
            // 5% covers the rounding of the integer filters, and the fixed 2000 keeps the check
            // fair where the energy is near zero: for a reference of 100000 the result may be off
            // by 7000.
            ASSERT_NEAR(static_cast<double>(d.energy(k)), ref, ref * 0.05 + 2000) << "block " << block << " filter " << k;
            s1[k] = s2[k] = 0;
            ++checked;
        }
    }
    // Ten checks are made per block, so this asks for more than 50 blocks and catches a signal
    // that came out too short.
    EXPECT_GT(checked, 500);
}

// The filter bank one filter and one sample at a time in plain 32-bit integers: the form the
// vector step must reproduce bit for bit.
struct ScalarGoertzel {
    std::int32_t s1[10] = {}, s2[10] = {};
    std::int64_t energy[10] = {};
    // Counts the samples of the block in progress and, like s1 and s2, carries over from one Feed
    // to the next, so the way a signal is cut up does not matter.
    int count = 0;
    void Feed(const std::int16_t* p, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            for (int k = 0; k < 10; ++k) {
                const std::int32_t c = DtmfDetector::kCoefficients[k];
                const std::int32_t next = ((s1[k] * c) >> 9) + (p[i] >> 6) - s2[k];
                s2[k] = s1[k];
                s1[k] = next;
            }
            if (++count < kBlock) continue;
            count = 0;
            for (int k = 0; k < 10; ++k) {
                const std::int64_t a = s1[k], b = s2[k], c = DtmfDetector::kCoefficients[k];
                // Each product is shifted on its own, and a * b is shifted before it is multiplied
                // by c. Another grouping would be as good mathematically but would round
                // differently and break the comparison bit for bit. The squares need 64 bits.
                energy[k] = ((b * b) >> 9) + ((a * a) >> 9) - ((((a * b) >> 9) * c) >> 9);
                s1[k] = s2[k] = 0;
            }
        }
    }
};

TEST(DtmfDetectorExact, EnergiesEqualTheScalarFiltersBitForBit) {
    std::vector<std::pair<const char*, Samples>> table;
    table.emplace_back("keys -10 dBm0", SpandspDtmf(kAllKeys, 60, 60));
    table.emplace_back("keys +3 dBm0 with twist", SpandspDtmf(kAllKeys, 70, 50, 3, 4));
    table.emplace_back("keys through A-law full scale", GenerateThroughAlaw(kAllKeys + "XY", 80, 40));
    table.emplace_back("calling and answer tones", [] {
        Samples t = SpandspTone(1100, 0, 0, 4000);
        Append(t, SpandspTone(2100, 0, 0, 4000));
        Append(t, SpandspTone(1100, 2100, -3, 4000));
        return t;
    }());
    table.emplace_back("square waves at full scale", [] {
        Samples t;
        // Half a period is period / 2 in whole numbers, so 11 gives runs of 5 samples and 57 runs
        // of 28. Period 2 changes sign with every sample.
        for (int period : {2, 6, 8, 11, 16, 57})
            for (int i = 0; i < 3000; ++i) t.push_back(static_cast<std::int16_t>((i / (period / 2)) % 2 ? -32768 : 32767));
        return t;
    }());
    table.emplace_back("constant extremes", [] {
        Samples t(3000, -32768);
        t.insert(t.end(), 3000, 32767);
        return t;
    }());
    table.emplace_back("chirp 200-3800 Hz full scale", [] {
        Samples t(16000);
        double phase = 0;
        for (std::size_t i = 0; i < t.size(); ++i) {
            // The phase is summed up from sample to sample, so the sweep has no jumps while its
            // frequency rises.
            phase += 2 * M_PI * (200.0 + 3600.0 * static_cast<double>(i) / static_cast<double>(t.size())) / 8000;
            t[i] = static_cast<std::int16_t>(std::lround(32767 * std::sin(phase)));
        }
        return t;
    }());
    for (float dbm0 : {-3.0f, -40.0f}) {
        awgn_state_t* n = awgn_init_dbm0(nullptr, 1234567, dbm0);
        Samples t(12000);
        for (auto& x : t) x = awgn(n);
        awgn_free(n);
        table.emplace_back(dbm0 < -10 ? "noise -40 dBm0" : "noise -3 dBm0", t);
    }
    table.emplace_back("uniform random samples", [] {
        Samples t(12000);
        std::uint32_t r = 99;
        // The unsigned product wraps at 32 bits as intended, and the upper half is taken as the
        // sample. The fixed start value makes the sequence the same in every run.
        for (auto& x : t) x = static_cast<std::int16_t>((r = r * 1664525u + 1013904223u) >> 16);
        return t;
    }());
    for (const auto& [name, signal] : table) {
        // Uneven pieces: the state must carry across calls exactly as within one.
        DtmfDetector d;
        d.Init(0);
        ScalarGoertzel ref;
        std::size_t pos = 0, piece = 0, blocks = 0;
        static const std::size_t kPieces[] = {205, 160, 1, 33, 256, 410, 97};
        while (pos < signal.size()) {
            const std::size_t n = std::min(kPieces[piece++ % 7], signal.size() - pos);
            // The number of blocks finished before this piece. If it has not grown afterwards
            // there is no new energy to compare. A piece that finishes more than one block is
            // compared once, after the last of them.
            const std::size_t before = (pos / kBlock);
            d.Step(signal.data() + pos, n);
            ref.Feed(signal.data() + pos, n);
            pos += n;
            if (pos / kBlock == before) continue;
            ++blocks;
            for (int k = 0; k < 10; ++k)
                ASSERT_EQ(d.energy(k), ref.energy[k]) << name << ": filter " << k << " at sample " << pos;
        }
        EXPECT_GT(blocks, 10u) << name;
    }
}

TEST(DtmfLoopback, SpandspReceiverHearsOurGenerator) {
    dtmf_rx_state_t* rx = dtmf_rx_init(nullptr, nullptr, nullptr);
    // The digits use the default times. The x at the end is a fax tone, which a DTMF receiver must
    // not take for a key, so the expected text ends with the 1 before it.
    const Samples s = GenerateThroughAlaw(kAllKeys + "1x", 0, 0);
    dtmf_rx(rx, s.data(), static_cast<int>(s.size()));
    char digits[64] = {};
    // One byte less than the buffer is offered, so there is room for the terminating zero.
    dtmf_rx_get(rx, digits, sizeof digits - 1);
    dtmf_rx_free(rx);
    EXPECT_EQ(std::string(digits), kAllKeys + "1");
}

TEST(DtmfToneGenerator, ToneAndGapLengths) {
    struct Case {
        const char* digits;
        std::uint32_t toneMs, gapMs;
        // At 8 samples per millisecond 40 ms are 320 samples. A time of 0 gives 800 samples for a
        // digit or a gap. The fax tones x and y keep their own lengths of 4000 and 6000, and an
        // unknown character such as ? takes no time at all.
        std::vector<std::pair<bool, std::size_t>> spans;  // (sounding, samples)
    } cases[] = {
        {"1", 40, 60, {{true, 320}, {false, 480}}},
        {"1", 0, 0, {{true, 800}, {false, 800}}},
        {"1x", 50, 0, {{true, 400}, {false, 800}, {true, 4000}, {false, 800}}},
        {"y", 10, 10, {{true, 6000}, {false, 80}}},
        {"?2", 10, 10, {{true, 80}, {false, 80}}},
    };
    for (const Case& c : cases) {
        DtmfToneGenerator gen;
        ASSERT_TRUE(gen.Start(c.digits, c.toneMs, c.gapMs));
        Samples s(20000);
        // The room of 20000 samples exceeds the longest case, so one call must deliver everything
        // and leave the generator idle.
        s.resize(gen.Generate(s.data(), s.size()));
        EXPECT_FALSE(gen.Busy()) << c.digits;
        std::size_t pos = 0;
        for (auto [sounding, length] : c.spans) {
            ASSERT_LE(pos + length, s.size()) << c.digits;
            int nonZero = 0;
            for (std::size_t i = pos; i < pos + length; ++i) nonZero += s[i] != 0;
            // A tone passes through zero now and then, so nine tenths of its samples must differ
            // from zero, while a gap must be zero throughout.
            if (sounding) EXPECT_GT(nonZero, static_cast<int>(length) * 9 / 10) << c.digits << " at " << pos;
            else EXPECT_EQ(nonZero, 0) << c.digits << " at " << pos;
            pos += length;
        }
        EXPECT_EQ(pos, s.size()) << c.digits;
    }
}

TEST(DtmfToneGenerator, SingleToneHasNoOffset) {
    DtmfToneGenerator gen;
    ASSERT_TRUE(gen.Start("X", 0, 0));
    Samples s(4000);
    ASSERT_EQ(gen.Generate(s.data(), s.size()), 4000u);
    double sum = 0;
    int peak = 0;
    for (auto v : s) {
        sum += v;
        peak = std::max(peak, std::abs(int(v)));
    }
    // 1100 Hz makes 550 whole cycles in 4000 samples, so the mean of a clean tone is close to 0
    // and a larger one shows an offset.
    EXPECT_LT(std::abs(sum / s.size()), 50.0);
    EXPECT_GE(peak, 16000);
    EXPECT_LE(peak, 16384);
}

TEST(DtmfToneGenerator, RefusesOverlongStringsAndWhileBusy) {
    DtmfToneGenerator gen;
    EXPECT_FALSE(gen.Start(std::string(257, '1'), 0, 0));
    EXPECT_FALSE(gen.Busy());
    // 256 characters are the most that is taken. The refusal of 257 above must leave the generator
    // idle, or this start would fail too.
    EXPECT_TRUE(gen.Start(std::string(256, '1'), 0, 0));
    EXPECT_FALSE(gen.Start("2", 0, 0));
    gen.Clear();
    EXPECT_FALSE(gen.Busy());
    EXPECT_TRUE(gen.Start("2", 0, 0));
}

TEST(DtmfToneGenerator, OnlyUnknownCharactersSendNothing) {
    DtmfToneGenerator gen;
    // Start succeeds although there is nothing to play. Generate then returns 0 and Busy() is
    // false, so a caller that waits for the end does not wait for ever.
    ASSERT_TRUE(gen.Start("?!e", 0, 0));
    std::int16_t buf[16];
    EXPECT_EQ(gen.Generate(buf, 16), 0u);
    EXPECT_FALSE(gen.Busy());
}

}  // namespace
}  // namespace zelo32
