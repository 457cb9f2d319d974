// The remote party's audio: line coding, generators and the DTMF detector.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "Audio.h"

namespace sim {
namespace {

// Checks the line coding, the generators, the DTMF detector and the WAV functions on signals made
// in the test itself, often as a chain from generator through ToLine and FromLine to the check.
// Lengths rest on 8 samples per millisecond, and levels are compared through the root mean square
// computed here.
double Rms(const std::vector<int16_t>& x) {
  double s = 0;
  for (auto v : x) s += double(v) * v;
  // The lower bound of 1 keeps an empty vector from dividing by zero; its result is 0.
  return std::sqrt(s / double(std::max<size_t>(x.size(), 1)));
}

TEST(Audio, SilenceAndLineOrder) {
  EXPECT_EQ(SilenceByte(Law::kAlaw), 0xAB);  // 0xD5 bit-reversed
  EXPECT_EQ(SilenceByte(Law::kUlaw), 0xFF);
  EXPECT_EQ(Reverse(0x01), 0x80);
  EXPECT_EQ(Reverse(0xD5), 0xAB);
  // Where the octet names a law, the fallback passed is the opposite one, so the expected answer
  // cannot come from the fallback. 0x00 names neither, and the fallback is returned.
  EXPECT_EQ(LawFromOctet(0xA3, Law::kUlaw), Law::kAlaw);
  EXPECT_EQ(LawFromOctet(0xA2, Law::kAlaw), Law::kUlaw);
  EXPECT_EQ(LawFromOctet(0x00, Law::kUlaw), Law::kUlaw);
  for (Law law : {Law::kAlaw, Law::kUlaw}) {
    auto line = ToLine(GenSilence(20), law);
    // 20 ms at 8 samples per millisecond is 160 samples, one byte each.
    ASSERT_EQ(line.size(), 160u);
    for (auto b : line) EXPECT_EQ(b, SilenceByte(law));
    auto tone = GenSine(1000, 100, -10);
    auto back = FromLine(ToLine(tone, law), law);
    double err = 0;
    for (size_t i = 0; i < tone.size(); ++i) err += std::abs(tone[i] - back[i]);
    // Companding loses precision, so the mean error is bounded instead of zero: 200 against a peak
    // of about 7200 for a sine at -10.
    EXPECT_LT(err / double(tone.size()), 200.0);
  }
}

TEST(Audio, GeneratorLevelsAndLengths) {
  auto s = GenSine(1000, 500, 0);
  EXPECT_EQ(s.size(), 4000u);
  // The square root of 2 turns a sine's RMS into its peak. Full scale counts as +3.14 dB, so a
  // level of 0 peaks near 22800, not 32767.
  EXPECT_NEAR(20 * std::log10(Rms(s) * std::sqrt(2.0) / 32767.0) + 3.14, 0.0, 0.2);
  EXPECT_NEAR(20 * std::log10(Rms(GenSine(1000, 500, -20)) / Rms(s)), -20.0, 0.2);
  auto n = GenNoise(500, -30, 7);
  EXPECT_EQ(n.size(), 4000u);
  EXPECT_GT(Rms(n), 10.0);
  EXPECT_EQ(GenNoise(100, -30, 7), GenNoise(100, -30, 7));  // reproducible by seed
  EXPECT_EQ(GenFaxTone(false, 500).size(), 4000u);
  EXPECT_GT(Rms(GenFaxTone(true, 3000)), 1000.0);
}

TEST(Audio, DetectorFindsEverySpandspDigitOnceAndNothingElse) {
  const std::string all = "0123456789*#ABCD";
  DtmfDetector det;
  std::string heard;
  for (Law law : {Law::kAlaw}) {
    auto pcm = FromLine(ToLine(GenDtmf(all, 80, 80, -10), law), law);
    // Blocks of 160 samples cut each 80 ms digit into four, so the detector must carry its state
    // from one Feed to the next without reporting the digit again.
    for (size_t i = 0; i < pcm.size(); i += 160)
      heard += det.Feed(std::vector<int16_t>(pcm.begin() + long(i), pcm.begin() + long(std::min(pcm.size(), i + 160))));
  }
  EXPECT_EQ(heard, all);
  DtmfDetector repeat;
  // The pause separates two equal digits; the 1500 ms key below must still count as one.
  EXPECT_EQ(repeat.Feed(GenDtmf("55", 100, 100, -10)), "55");
  DtmfDetector longkey;
  EXPECT_EQ(longkey.Feed(GenDtmf("9", 1500, 100, -10)), "9");
  struct Case {
    const char* name;
    std::vector<int16_t> pcm;
  };
  const std::vector<Case> quiet = {
      {"silence", GenSilence(2000)},
      {"440 Hz", GenSine(440, 2000, -10)},
      {"1100 Hz fax calling tone", GenFaxTone(false, 2000)},
      {"noise", GenNoise(2000, -10, 3)},
      {"too short a digit", GenDtmf("1", 20, 100, -10)},
  };
  for (auto& c : quiet) {
    DtmfDetector d;
    EXPECT_EQ(d.Feed(c.pcm), "") << c.name;
  }
}

TEST(Audio, WaveFilesRoundTripAndBadFilesAreRefused) {
  // The process id keeps test runs that overlap out of each other's folder.
  auto dir = std::filesystem::temp_directory_path() / ("sim-audio-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto path = (dir / "tone.wav").string();
  auto tone = GenSine(700, 250, -12);
  ASSERT_TRUE(WriteWav(path, tone));
  std::string err;
  EXPECT_EQ(ReadWav(path, err), tone);
  EXPECT_TRUE(err.empty());
  auto bad = (dir / "bad.wav").string();
  std::FILE* f = std::fopen(bad.c_str(), "wb");
  std::fputs("RIFF\x10\0\0\0WAVEjunk", f);
  std::fclose(f);
  EXPECT_TRUE(ReadWav(bad, err).empty());
  EXPECT_FALSE(err.empty());
  // Cleared so that the last check sees the missing file's error and not the one left by the bad
  // file.
  err.clear();
  EXPECT_TRUE(ReadWav((dir / "missing.wav").string(), err).empty());
  EXPECT_FALSE(err.empty());
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace sim
