#pragma once
// Software DTMF and fax-tone detection over received audio, and the tone generator of
// in-band DTMF sending. Both are plain objects without locks; the instance that owns them
// serialises their use.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zelo32 {

// Ten Goertzel filters over blocks of 205 samples: four DTMF rows, the fax calling tone
// (about 1100 Hz), four DTMF columns, the answer tone (about 2100 Hz). Reports "0"-"9", "*",
// "#", "A"-"D", "X" (calling tone), "Y" (answer tone) and "Z" (both tones).
class DtmfDetector {
public:
    static constexpr int kBlockSize = 205;
    static constexpr int kFilterCount = 10;
    // 2 cos(2 pi f / 8000) in units of 1/512, rounded, for 697, 770, 852, 941, 1100, 1209,
    // 1336, 1477, 1633 and 2100 Hz: centred filters accept keys within the +-1.5% a DTMF
    // receiver must take.
    static constexpr std::array<std::int32_t, kFilterCount> kCoefficients = {874, 842, 803, 757, 665,
                                                                            596, 510, 409, 291, -80};
    // Row filter (0..4) by column filter (5..9).
    static constexpr std::string_view kCharacterMap = "123AY456BY789CY*0#DYXXXXZ";
    static constexpr std::uint32_t kDefaultThreshold = 32000;
    static constexpr std::size_t kDefaultCapacity = 64;

    explicit DtmfDetector(std::size_t capacity = kDefaultCapacity);

    // Threshold for a detection mode: 160000 - 1360 n for n = low 16 bits in 1..100, else 32000.
    static std::uint32_t ThresholdForMode(std::uint32_t mode);

    // Clears all state and enables digits and tones; the threshold follows the mode.
    void Init(std::uint32_t mode);

    // Runs the samples of one received block; returns the characters reported during this call
    // (valid until the next call).
    std::string_view Step(const std::int16_t* samples, std::size_t n);

    void SetDigitsEnabled(bool on) { digitsEnabled_ = on; }
    void SetTonesEnabled(bool on) { tonesEnabled_ = on; }
    std::uint32_t threshold() const { return threshold_; }
    // 1 after a report in the current run of blocks, 2 after that run ended, else 0.
    int detectedFlag() const { return detected_; }
    // Energies of the last completed block, for tests and diagnostics.
    std::int64_t energy(int filter) const { return energy_[filter]; }

private:
    void EndBlock();
    char Classify() const;
    void Track(char c);
    void Report(char c);

    // The ten filters run as one vector step per sample in lanes of 32-bit integers; the lanes
    // beyond the ten have coefficient 0 and are never read.
    static constexpr int kLanes = 16;
    // Runs n samples through the filters without reaching the end of a block.
    void Filter(const std::int16_t* samples, std::size_t n);

    std::size_t capacity_;
    std::string output_;
    alignas(64) std::array<std::int32_t, kLanes> s1_{};
    alignas(64) std::array<std::int32_t, kLanes> s2_{};
    std::array<std::int64_t, kFilterCount> energy_{};
    int sampleCount_ = 0;
    bool digitsEnabled_ = true;
    bool tonesEnabled_ = true;
    int detected_ = 0;
    char last_ = 0;
    int runState_ = 0;
    int runCount_ = 0;
    std::uint32_t threshold_ = kDefaultThreshold;
    int minimumRun_ = 2;
};

// Generates the tones of in-band DTMF sending as 16-bit samples at 8000 Hz: each key as its
// row/column pair, "X" as 1100 Hz for 500 ms, "Y" as 1300 Hz for 750 ms, each followed by a
// pause; other characters are dropped.
class DtmfToneGenerator {
public:
    static constexpr std::size_t kMaxDigits = 256;

    // Queues the digits (upper-cased) with the tone and gap lengths in ms (0 = 100 ms).
    // Returns false, queuing nothing, for more than kMaxDigits characters or while busy.
    bool Start(std::string_view digits, std::uint32_t toneMs, std::uint32_t gapMs);
    // Digits queued or a tone or pause not yet finished.
    bool Busy() const { return !buffer_.empty() || countdown_ > 0; }
    // Produces up to maxSamples samples; fewer when the queue runs out, 0 when done.
    std::size_t Generate(std::int16_t* out, std::size_t maxSamples);
    void Clear();

private:
    bool NextTone();

    std::string buffer_;
    std::size_t next_ = 0;
    std::uint32_t toneMs_ = 0;
    std::uint32_t gapMs_ = 0;
    std::uint32_t countdown_ = 0;
    bool inTone_ = false;
    std::uint16_t freq1_ = 0, freq2_ = 0;
    std::uint16_t phase1_ = 0, phase2_ = 0;
};

}  // namespace zelo32
