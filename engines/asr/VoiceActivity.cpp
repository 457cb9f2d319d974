#include "VoiceActivity.h"

#include <webrtc/modules/audio_processing/include/audio_processing.h>
#include <webrtc/modules/interface/module_common_types.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace tavrix::asr {

namespace {
// The detector finds no voice in a word whose loudest 10 ms lie near -40 dBFS or below (a caller
// far from the handset): the level a quieter utterance is raised to before it listens. Checked on
// the calibration half (bench/README.md): its answers at -40 and -45 dBFS held voice as at their
// own level, and no sound of it, knocks and music included, held voice at a low level that it did
// not hold at its own.
constexpr double kQuietestLoudDbfs = -25.0;

// The gain that raises a quiet utterance (every second sample of 16 kHz audio, in frames of
// `frame` samples) until its loudest frame lies at kQuietestLoudDbfs; 1 for a louder one.
double raiseOf(const std::vector<int16_t>& audio16k, size_t frame) {
    double loudest = 0;
    for (size_t at = 0; 2 * (at + frame) <= audio16k.size(); at += frame) {
        double power = 0;
        for (size_t i = 0; i < frame; ++i) power += static_cast<double>(audio16k[2 * (at + i)]) * audio16k[2 * (at + i)];
        loudest = std::max(loudest, power / static_cast<double>(frame));
    }
    const double wanted = 32768 * std::pow(10, kQuietestLoudDbfs / 20);
    return loudest > 0 ? std::max(1.0, wanted / std::sqrt(loudest)) : 1.0;
}
}  // namespace

int longestVoiceRun(const std::vector<int16_t>& audio16k) {
    constexpr size_t kFrame = 80;  // 10 ms at 8 kHz
    std::unique_ptr<webrtc::AudioProcessing> apm(webrtc::AudioProcessing::Create());
    if (!apm) return 0;
    webrtc::VoiceDetection* vad = apm->voice_detection();
    if (vad->Enable(true) != 0 || vad->set_likelihood(webrtc::VoiceDetection::kVeryLowLikelihood) != 0 ||
        vad->set_frame_size_ms(10) != 0)
        return 0;
    const double gain = raiseOf(audio16k, kFrame);
    webrtc::AudioFrame frame;
    int run = 0, longest = 0;
    for (size_t at = 0; 2 * (at + kFrame) <= audio16k.size(); at += kFrame) {
        frame.sample_rate_hz_ = 8000;
        frame.num_channels_ = 1;
        frame.samples_per_channel_ = kFrame;
        for (size_t i = 0; i < kFrame; ++i)
            frame.data_[i] = static_cast<int16_t>(std::clamp(std::lround(audio16k[2 * (at + i)] * gain), -32768L, 32767L));
        if (apm->ProcessStream(&frame) != webrtc::AudioProcessing::kNoError) return 0;
        run = vad->stream_has_voice() ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

}  // namespace tavrix::asr
