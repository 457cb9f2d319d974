#pragma once
// What tells a word from noise and tones on a telephone line, measured on an utterance before
// a decoder hears it. A grammar search always names one of its words, so noise bursts and key
// tones would otherwise be scored as words, often highly. Measures on the utterance's
// loudest 30 ms frames (10 ms apart, within kLoudRangeDb of the loudest), taken back to 8 kHz
// (a line carries nothing above 4 kHz):
// - voiced frames: the frame repeats itself at a pitch between 60 and 400 Hz (normalised
//   autocorrelation) and is no tone (below). Every word has a vowel of some length; a noise
//   burst has no pitch, and a click or the edge of a short key tone only a frame or two.
// - peak share: the part of a frame's energy (250 to 3500 Hz) in its two strongest spectral
//   peaks, the median over the frames. One or two steady sine waves (key tones, dial, busy and
//   fax tones) put nearly all of it there; a voice spreads it over its harmonics. A frame with
//   such a share is a tonal frame; a sound of which a good part is tonal frames is a tone, however
//   short (a 40 ms key tone has few frames, and those at its edges are not tonal).
// - steady pitch: of the voiced frames 30 ms apart, the part whose period is the same within
//   half a percent. An instrument's note holds its pitch to the sample; a voice, even a
//   synthesiser's, glides.
// - held pitch: of the same pairs, the part in which either frame's period still sounds, unmoved,
//   in the other (a peak of its correlation there, within half a percent). Strings struck
//   together each hold their pitch, but which of them the period names changes from frame to
//   frame, so their steady pitch stays low; a voice has one pitch, and where it glides, no peak
//   stays in place.
// - repeat: how exactly a voiced frame repeats itself at its best period (the median over the
//   voiced frames). Strings struck together each repeat at their own period, so no one period
//   repeats the whole frame; a voice, one source however flat its pitch, repeats nearly whole.
// - spectral move: how much the shape of the spectrum (13 bands of 250 Hz, each frame's level
//   taken out) changes between voiced frames 100 ms apart, in dB, the mean over those pairs. A
//   word's vowels and glides move its resonances; a held note or bass keeps its own.
// The peak share's and the held pitch's thresholds were chosen with speech_bench on its
// calibration half, in the gap between the words and the other sounds (bench/README.md). The
// others were set on sounds the bench does not hear: digits and yes/no of eight English and six
// German espeak-ng voices at 110 to 200 words a minute (at least 5 voiced frames, at most 21 %
// tonal frames, at most 40 % steady pitch), melodies and notes made with sox (of those the other
// measures let through, 69 % steady pitch and more; chords of unrelated tones few voiced frames),
// 40 and 60 ms key tones (33 % tonal frames and more). Shared by the recogniser adapter and
// speech_bench; header only.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tavrix::asr {

struct SoundShape {
    int loud = 0;        // frames measured
    int voiced = 0;      // of those, frames with a pitch that are no tone
    int tonal = 0;       // of those, frames nearly all of whose energy lies in two peaks
    double peaks = 0;    // their median share of energy in the two strongest peaks
    int pitchPairs = 0;  // voiced frames with a voiced frame 30 ms before
    double steadyPitch = 0;  // the part of those pairs whose period stayed the same
    double heldPitch = 0;    // the part of those pairs where either period still sounds in the other frame
    double repeat = 0;       // the voiced frames' median correlation at their best period
    double spectralMove = 0; // the mean change of the spectrum's shape between voiced frames 100 ms apart (dB)
};

constexpr double kLoudRangeDb = 12.0;
constexpr double kSilenceRms = 64.0;  // about -54 dBFS: quieter frames are line silence
constexpr double kVoicedCorrelation = 0.5;
// A word has at least kMinVoicedFrames voiced frames, and kMinVoicedPart of its frames voiced
// (a chord of unrelated tones has no pitch), a peak share below kMaxPeakShare, fewer
// than kMaxTonalPart of its frames tonal, and (judged from kMinPitchPairs pairs on) less than
// kMaxSteadyPitch of its pitch steady.
constexpr int kMinVoicedFrames = 4;
constexpr double kMinVoicedPart = 0.2;
constexpr double kMaxPeakShare = 0.965;
constexpr double kMaxTonalPart = 0.3;
constexpr int kMinPitchPairs = 8;
constexpr double kMaxSteadyPitch = 0.6;
constexpr double kSamePeriod = 0.005;
// A word holds its pitch in fewer than kMaxHeldPitch of its pitch pairs (judged, as the steady
// pitch, from kMinPitchPairs on). Chosen on the calibration half: its answers and digits at most
// 0.35, other words at most 0.40, the plucked chords, strums and organ chords it took for words
// 0.56 and more.
constexpr double kMaxHeldPitch = 0.5;
// A sound that holds its pitch in up to kMaxVoiceHeldPitch of its pairs is still a word when it
// repeats as one voice does (at least kMinVoiceRepeat) and moves its spectrum as a word does (at
// least kMinSpectralMove dB). Chosen on the calibration half, on the utterances the recogniser
// heard (every line, every noise draw): the flat voices the held pitch turned away hold it in at
// most 0.66 of their pairs, repeat at 0.80 and more and move by 3.2 dB and more; of the music
// turned away by the held pitch alone, what repeats at 0.70 or more (a bass under chords, an
// organ with tremolo, slow low plucked chords) moves by 2.5 dB at most, and what moves more
// repeats at 0.70 at most. The bound on the held pitch keeps the rule to where the voices lie
// (bench/README.md: a plucked chord of the test half held in 0.81, repeated at 0.80).
constexpr double kMaxVoiceHeldPitch = 0.7;
constexpr double kMinVoiceRepeat = 0.75;
constexpr double kMinSpectralMove = 2.8;

// A correlation peak's lag placed between samples by a parabola through it.
inline double peakAt(const std::vector<double>& c, size_t lag) {
    double at = static_cast<double>(lag);
    const double a = c[lag - 1], b = c[lag], d = c[lag + 1], bend = a - 2 * b + d;
    if (bend < 0) at += 0.5 * (a - d) / bend;
    return at;
}

// A voiced frame's period in samples: the first correlation peak nearly as high as the best
// (the period, not a multiple of it).
inline double periodOf(const std::vector<double>& c, size_t minLag, size_t maxLag, double best) {
    for (size_t lag = minLag; lag <= maxLag; ++lag)
        if (c[lag] >= 0.9 * best && c[lag] >= c[lag - 1] && c[lag] >= c[lag + 1]) return peakAt(c, lag);
    return peakAt(c, minLag);
}

// Whether a period still sounds in a frame's correlation: a peak of it within half a percent.
inline bool stillSounds(const std::vector<double>& c, double period, size_t minLag, size_t maxLag) {
    const size_t from = std::max(minLag + 1, static_cast<size_t>(std::floor(period * 0.97)));
    const size_t to = std::min(maxLag - 1, static_cast<size_t>(std::ceil(period * 1.03)));
    for (size_t lag = from; lag <= to; ++lag) {
        if (c[lag] < kVoicedCorrelation || c[lag] < c[lag - 1] || c[lag] < c[lag + 1]) continue;
        if (std::abs(peakAt(c, lag) - period) < kSamePeriod * period) return true;
    }
    return false;
}

// A frame's spectrum as the level of `bands` bands of `width` bins from `first` on, in dB, less
// their mean: its shape, whatever its loudness.
inline std::vector<double> bandShape(const std::vector<double>& power, size_t first, size_t bands, size_t width) {
    std::vector<double> level(bands);
    double mean = 0;
    for (size_t k = 0; k < bands; ++k) {
        double sum = 1e-3;
        for (size_t b = first + k * width; b < first + (k + 1) * width; ++b) sum += power[b];
        level[k] = 10 * std::log10(sum);
        mean += level[k];
    }
    mean /= static_cast<double>(bands);
    for (double& l : level) l -= mean;
    return level;
}

// The mean difference of two band shapes, in dB.
inline double shapeChange(const std::vector<double>& a, const std::vector<double>& b) {
    double sum = 0;
    for (size_t k = 0; k < a.size(); ++k) sum += std::abs(a[k] - b[k]);
    return sum / static_cast<double>(a.size());
}

// The shape of 16 kHz audio.
inline SoundShape shapeOf(const std::vector<int16_t>& audio16k) {
    constexpr size_t kFrame = 240, kHop = 80, kMinLag = 20, kMaxLag = 133, kFft = 256, kLowBin = 8, kHighBin = 112;
    static const std::vector<double> twiddle = [] {
        std::vector<double> t(2 * kFft);
        for (size_t k = 0; k < kFft; ++k) {
            t[2 * k] = std::cos(2 * M_PI * static_cast<double>(k) / kFft);
            t[2 * k + 1] = std::sin(2 * M_PI * static_cast<double>(k) / kFft);
        }
        return t;
    }();
    static const std::vector<double> hann = [] {
        std::vector<double> w(kFrame);
        for (size_t i = 0; i < kFrame; ++i) w[i] = 0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(i) / (kFrame - 1));
        return w;
    }();
    std::vector<double> x(audio16k.size() / 2);
    for (size_t i = 0; i < x.size(); ++i) x[i] = audio16k[2 * i];
    SoundShape shape;
    if (x.size() < kFrame) return shape;
    const size_t frames = (x.size() - kFrame) / kHop + 1;
    std::vector<double> energy(frames);
    for (size_t f = 0; f < frames; ++f) {
        double sum = 0;
        for (size_t i = f * kHop; i < f * kHop + kFrame; ++i) sum += x[i] * x[i];
        energy[f] = sum / kFrame;
    }
    const double loudest = *std::max_element(energy.begin(), energy.end());
    const double floor = std::max(loudest * std::pow(10.0, -kLoudRangeDb / 10), kSilenceRms * kSilenceRms);
    std::vector<double> frame(kFrame), power(kHighBin), shares, correlation(kMaxLag + 2);
    std::vector<double> periods(frames, 0.0);  // of the voiced frames, in samples
    constexpr size_t kBands = 13, kBandBins = 8, kMoveGap = 10;  // 250 Hz bands; frames 100 ms apart
    std::vector<std::vector<double>> shapes(frames);  // of the voiced frames: band levels less their mean, dB
    std::vector<double> repeats, moves;
    constexpr size_t kPairGap = 3;             // frames between the two of a pitch pair (30 ms)
    std::vector<std::vector<double>> recent(kPairGap + 1);  // the last frames' correlations
    int same = 0, held = 0;
    for (size_t f = 0; f < frames; ++f) {
        if (energy[f] < floor) continue;
        ++shape.loud;
        double mean = 0;
        for (size_t i = 0; i < kFrame; ++i) mean += x[f * kHop + i];
        mean /= kFrame;
        for (size_t i = 0; i < kFrame; ++i) frame[i] = x[f * kHop + i] - mean;
        std::fill(correlation.begin(), correlation.end(), 0.0);
        for (size_t lag = kMinLag; lag <= kMaxLag; ++lag) {
            double xy = 0, xx = 0, yy = 0;
            for (size_t i = 0; i + lag < kFrame; ++i) {
                xy += frame[i] * frame[i + lag];
                xx += frame[i] * frame[i];
                yy += frame[i + lag] * frame[i + lag];
            }
            if (xx > 0 && yy > 0) correlation[lag] = xy / std::sqrt(xx * yy);
        }
        const double best = *std::max_element(correlation.begin() + kMinLag, correlation.begin() + kMaxLag + 1);
        double total = 0;
        for (size_t b = kLowBin; b < kHighBin; ++b) {
            double re = 0, im = 0;
            for (size_t i = 0, k = 0; i < kFrame; ++i, k = (k + b) % kFft) {
                re += frame[i] * hann[i] * twiddle[2 * k];
                im -= frame[i] * hann[i] * twiddle[2 * k + 1];
            }
            power[b] = re * re + im * im;
            total += power[b];
        }
        const std::vector<double> bands = bandShape(power, kLowBin, kBands, kBandBins);
        double inPeaks = 0;
        for (int peak = 0; peak < 2 && total > 0; ++peak) {
            const size_t top = static_cast<size_t>(std::max_element(power.begin() + kLowBin, power.end()) - power.begin());
            for (size_t b = std::max(kLowBin, top - 2); b <= std::min(kHighBin - 1, top + 2); ++b) {
                inPeaks += power[b];
                power[b] = 0;
            }
        }
        const double share = total > 0 ? inPeaks / total : 0;
        shares.push_back(share);
        if (share >= kMaxPeakShare) ++shape.tonal;
        else if (best >= kVoicedCorrelation) {
            ++shape.voiced;
            repeats.push_back(best);
            shapes[f] = bands;
            if (f >= kMoveGap && !shapes[f - kMoveGap].empty()) moves.push_back(shapeChange(bands, shapes[f - kMoveGap]));
            periods[f] = periodOf(correlation, kMinLag, kMaxLag, best);
            recent[f % recent.size()] = correlation;
            if (f >= kPairGap && periods[f - kPairGap] > 0) {
                const double was = periods[f - kPairGap];
                ++shape.pitchPairs;
                same += std::abs(periods[f] - was) < kSamePeriod * periods[f];
                held += stillSounds(correlation, was, kMinLag, kMaxLag) ||
                        stillSounds(recent[(f - kPairGap) % recent.size()], periods[f], kMinLag, kMaxLag);
            }
        }
    }
    if (shape.pitchPairs > 0) {
        shape.steadyPitch = static_cast<double>(same) / shape.pitchPairs;
        shape.heldPitch = static_cast<double>(held) / shape.pitchPairs;
    }
    if (!repeats.empty()) {
        std::nth_element(repeats.begin(), repeats.begin() + static_cast<long>(repeats.size() / 2), repeats.end());
        shape.repeat = repeats[repeats.size() / 2];
    }
    if (!moves.empty()) {
        double sum = 0;
        for (const double m : moves) sum += m;
        shape.spectralMove = sum / static_cast<double>(moves.size());
    }
    if (!shares.empty()) {
        std::nth_element(shares.begin(), shares.begin() + static_cast<long>(shares.size() / 2), shares.end());
        shape.peaks = shares[shares.size() / 2];
    }
    return shape;
}

// Enough of the sound carries a pitch, as a voiced word does.
inline bool isPitched(const SoundShape& s) {
    return s.voiced >= kMinVoicedFrames && s.voiced >= kMinVoicedPart * s.loud;
}

// A held pitch that is a flat voice's rather than an instrument's.
inline bool voiceHoldsPitch(const SoundShape& s) {
    return s.heldPitch < kMaxVoiceHeldPitch && s.repeat >= kMinVoiceRepeat && s.spectralMove >= kMinSpectralMove;
}

inline bool isSpeech(const SoundShape& s) {
    return isPitched(s) && s.peaks < kMaxPeakShare && s.tonal < kMaxTonalPart * s.loud &&
           (s.pitchPairs < kMinPitchPairs ||
            (s.steadyPitch < kMaxSteadyPitch && (s.heldPitch < kMaxHeldPitch || voiceHoldsPitch(s))));
}

}  // namespace tavrix::asr
