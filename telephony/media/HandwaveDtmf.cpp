/*
 * Detects keys and fax tones in 8000 Hz audio with fixed-point Goertzel filters, and synthesises
 * such tones from a cosine table. In the detector, Step cuts the input into blocks; Filter
 * advances s1_ and s2_, EndBlock turns them into energies, Classify picks one character from
 * those, and Track waits for enough equal blocks before Report appends it to output_. The
 * generator runs on countdown_: Start queues characters, and Generate alternates tone and pause,
 * fetching each next character through NextTone. Detector and generator share no state.
 */
#include "media/HandwaveDtmf.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <cmath>
#include <vector>

namespace zelo32 {

// ---------------------------------------------------------------- detector

DtmfDetector::DtmfDetector(std::size_t capacity) : capacity_(capacity) {
    // Report stops at capacity_ characters, so output_ stays within this reservation.
    output_.reserve(capacity_);
    Init(0);
}

std::uint32_t DtmfDetector::ThresholdForMode(std::uint32_t mode) {
    // Modes 1 and 100 give 158640 and 24000, so a higher mode accepts weaker tones; 0 and 101 both
    // give the default. The upper 16 bits are masked off because they carry flags.
    const std::uint32_t n = mode & 0xFFFFu;
    return n >= 1 && n <= 100 ? 160000u - 1360u * n : kDefaultThreshold;
}

void DtmfDetector::Init(std::uint32_t mode) {
    digitsEnabled_ = true;
    tonesEnabled_ = true;
    detected_ = 0;
    runState_ = 0;
    runCount_ = 0;
    last_ = 0;
    output_.clear();
    s1_ = {};
    s2_ = {};
    energy_ = {};
    sampleCount_ = 0;
    threshold_ = ThresholdForMode(mode);
    minimumRun_ = 2;
}

namespace {

using Lanes = std::int32_t __attribute__((vector_size(32)));

constexpr std::array<std::int32_t, 16> PaddedCoefficients() {
    std::array<std::int32_t, 16> c{};
    for (int k = 0; k < DtmfDetector::kFilterCount; ++k) c[k] = DtmfDetector::kCoefficients[k];
    return c;
}
alignas(64) constexpr std::array<std::int32_t, 16> kPadded = PaddedCoefficients();

}  // namespace

namespace {

// Two vectors of eight lanes hold the ten filters; the arithmetic per lane is the scalar
// Goertzel step itself (32-bit multiply, arithmetic shifts), so the energies stay exact.
__attribute__((always_inline)) inline void FilterLanes(std::int32_t* s1, std::int32_t* s2,
                                                       const std::int16_t* samples, std::size_t n) {
    Lanes a1, b1, a2, b2, ca, cb;
    std::memcpy(&a1, s1, sizeof a1);
    std::memcpy(&b1, s1 + 8, sizeof b1);
    std::memcpy(&a2, s2, sizeof a2);
    std::memcpy(&b2, s2 + 8, sizeof b2);
    std::memcpy(&ca, kPadded.data(), sizeof ca);
    std::memcpy(&cb, kPadded.data() + 8, sizeof cb);
    for (std::size_t i = 0; i < n; ++i) {
        // |s1| stays below 2^18 for any input, so the product fits in 32 bits.
        const std::int32_t x = samples[i] >> 6;
        // Coefficients are in units of 1/512, a scale the shift by 9 takes out again.
        const Lanes na = ((a1 * ca) >> 9) + x - a2;
        const Lanes nb = ((b1 * cb) >> 9) + x - b2;
        a2 = a1;
        b2 = b1;
        a1 = na;
        b1 = nb;
    }
    std::memcpy(s1, &a1, sizeof a1);
    std::memcpy(s1 + 8, &b1, sizeof b1);
    std::memcpy(s2, &a2, sizeof a2);
    std::memcpy(s2 + 8, &b2, sizeof b2);
}

// The target attribute covers this function alone, so AVX2 instructions stay out of code that must
// run without them; FilterLanes is forced inline to be compiled once per target.
__attribute__((target("avx2"))) void FilterAvx2(std::int32_t* s1, std::int32_t* s2,
                                                const std::int16_t* samples, std::size_t n) {
    FilterLanes(s1, s2, samples, n);
}

void FilterBaseline(std::int32_t* s1, std::int32_t* s2, const std::int16_t* samples, std::size_t n) {
    FilterLanes(s1, s2, samples, n);
}

// Chosen once at start-up, not by the loader: an ifunc resolver runs before the sanitizers'
// runtimes are ready and crashes instrumented programs.
const bool kFilterAvx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));

}  // namespace

void DtmfDetector::Filter(const std::int16_t* samples, std::size_t n) {
    if (kFilterAvx2)
        FilterAvx2(s1_.data(), s2_.data(), samples, n);
    else
        FilterBaseline(s1_.data(), s2_.data(), samples, n);
}

std::string_view DtmfDetector::Step(const std::int16_t* samples, std::size_t n) {
    output_.clear();
    while (n > 0) {
        // A call may start and end in mid-block. With two calls of 160 samples, the second takes
        // 45 to complete a block, then 115 that stay in the filters for the next call.
        const std::size_t take = std::min<std::size_t>(n, static_cast<std::size_t>(kBlockSize - sampleCount_));
        Filter(samples, take);
        samples += take;
        n -= take;
        sampleCount_ += static_cast<int>(take);
        if (sampleCount_ == kBlockSize) {
            sampleCount_ = 0;
            EndBlock();
        }
    }
    return output_;
}

void DtmfDetector::EndBlock() {
    for (int k = 0; k < kFilterCount; ++k) {
        // 64-bit products: a full-scale tone drives the state past 46340, whose square no
        // longer fits in 32 bits.
        const std::int64_t s1 = s1_[k], s2 = s2_[k];
        // Goertzel power, s1 squared plus s2 squared minus c times s1 times s2, with each term
        // scaled down by 512; the last shift removes the scale of the coefficient.
        energy_[k] = ((s2 * s2) >> 9) + ((s1 * s1) >> 9) - ((((s1 * s2) >> 9) * kCoefficients[k]) >> 9);
    }
    // Filters restart from zero, so an energy reflects its own block only.
    s1_ = {};
    s2_ = {};
    Track(Classify());
}

char DtmfDetector::Classify() const {
    int rows = 0, columns = 0, row = -1, column = -1;
    for (int k = 0; k < kFilterCount; ++k) {
        if (energy_[k] <= static_cast<std::int64_t>(threshold_)) continue;
        if (k < 5) {
            ++rows;
            row = k;
        } else {
            ++columns;
            column = k;
        }
    }
    // Row 1 (770 Hz) with column filter 7 (1477 Hz) gives index 1 * 5 + 2 = 7, which is '6'. Two
    // rows or two columns above the threshold match no case and count as no character.
    if (rows == 1 && columns == 1) return kCharacterMap[row * 5 + (column - 5)];
    if (rows == 1 && columns == 0) return row == 4 ? 'X' : 0;
    if (rows == 0 && columns == 1) return column == 9 ? 'Y' : 0;
    return 0;
}

void DtmfDetector::Track(char c) {
    if (c == 0) {
        runState_ = 0;
        // Only a block without a character moves the flag to 2; a direct change to another
        // character leaves it at 1.
        if (detected_ == 1) detected_ = 2;
        return;
    }
    if (c != last_ || runState_ == 0) {
        last_ = c;
        runState_ = 1;
        runCount_ = 1;
        return;
    }
    // State 2 means this run was already reported, so a held key yields one character.
    if (runState_ != 1) return;
    ++runCount_;
    // Blocks last about 25.6 ms: 'Y' needs some 2.3 s, 'X' about 0.44 s and the rest two blocks.
    const int needed = c == 'Y' ? 90 : c == 'X' ? 17 : minimumRun_;
    if (runCount_ >= needed) Report(c);
}

void DtmfDetector::Report(char c) {
    // The run counts as reported even if the character is disabled or output_ is full, so enabling
    // it later in the run does not bring it up.
    runState_ = 2;
    detected_ = 1;
    const bool tone = c == 'X' || c == 'Y' || c == 'Z';
    if (output_.size() < capacity_ && (tone ? tonesEnabled_ : digitsEnabled_)) output_.push_back(c);
}

// ---------------------------------------------------------------- generator

namespace {

// One table step per sample is 1 Hz at 8000 Hz, so a frequency serves directly as the phase
// increment.
constexpr int kTableSize = 8000;

const std::vector<std::int16_t>& CosineTable() {
    static const std::vector<std::int16_t> table = [] {
        std::vector<std::int16_t> t(kTableSize);
        for (int k = 0; k < kTableSize; ++k)
            t[k] = static_cast<std::int16_t>(std::lround(32767.0 * std::cos(2.0 * M_PI * k / kTableSize)));
        return t;
    }();
    return table;
}

struct TonePair {
    std::uint16_t f1, f2;
};

bool KeyTones(char c, TonePair& pair) {
    static constexpr std::string_view kKeys = "123A456B789C*0#D";
    static constexpr std::uint16_t kRows[] = {697, 770, 852, 941};
    static constexpr std::uint16_t kColumns[] = {1209, 1336, 1477, 1633};
    const auto pos = kKeys.find(c);
    if (pos == std::string_view::npos) return false;
    // '6' is at position 6: row 6 / 4 = 1 and column 6 % 4 = 2, so 770 and 1477 Hz.
    pair = {kRows[pos / 4], kColumns[pos % 4]};
    return true;
}

}  // namespace

bool DtmfToneGenerator::Start(std::string_view digits, std::uint32_t toneMs, std::uint32_t gapMs) {
    if (Busy() || digits.size() > kMaxDigits) return false;
    buffer_.clear();
    for (char c : digits) buffer_.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    next_ = 0;
    toneMs_ = toneMs;
    gapMs_ = gapMs;
    countdown_ = 0;
    inTone_ = false;
    return true;
}

void DtmfToneGenerator::Clear() {
    buffer_.clear();
    next_ = 0;
    countdown_ = 0;
    inTone_ = false;
    freq1_ = freq2_ = 0;
}

// Takes the next sendable character off the queue; false when the queue is empty.
bool DtmfToneGenerator::NextTone() {
    while (next_ < buffer_.size()) {
        const char c = buffer_[next_++];
        TonePair pair{};
        if (KeyTones(c, pair)) {
            freq1_ = pair.f1;
            freq2_ = pair.f2;
            // Durations count samples, eight per millisecond.
            countdown_ = toneMs_ ? toneMs_ * 8 : 800;
        } else if (c == 'X') {
            freq1_ = 1100;
            freq2_ = 0;
            countdown_ = 4000;
        } else if (c == 'Y') {
            freq1_ = 1300;
            freq2_ = 0;
            countdown_ = 6000;
        } else {
            continue;
        }
        inTone_ = true;
        return true;
    }
    // Emptying the queue here, not as characters are taken, keeps Busy true until Generate has
    // found nothing left.
    buffer_.clear();
    next_ = 0;
    return false;
}

std::size_t DtmfToneGenerator::Generate(std::int16_t* out, std::size_t maxSamples) {
    const std::vector<std::int16_t>& cosine = CosineTable();
    std::size_t produced = 0;
    while (produced < maxSamples) {
        // Zero ends either a tone, which a pause follows, or a pause, which the next character
        // follows. "1" at 100 ms each gives 800 tone samples and 800 zeros, then the loop breaks
        // at 1600.
        if (countdown_ == 0) {
            if (inTone_) {
                inTone_ = false;
                freq1_ = freq2_ = 0;
                countdown_ = gapMs_ ? gapMs_ * 8 : 800;
            } else if (!NextTone()) {
                break;
            }
        }
        phase1_ = static_cast<std::uint16_t>((phase1_ + freq1_) % kTableSize);
        phase2_ = static_cast<std::uint16_t>((phase2_ + freq2_) % kTableSize);
        // A silent component (0 Hz) contributes nothing: pauses are silence, single tones pure.
        const int a = freq1_ ? cosine[phase1_] / 2 : 0;
        const int b = freq2_ ? cosine[phase2_] / 2 : 0;
        // Each half is at most 16383 in size, so the sum fits 16 bits.
        out[produced++] = static_cast<std::int16_t>(a + b);
        --countdown_;
    }
    return produced;
}

}  // namespace zelo32
