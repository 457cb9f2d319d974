#include "VoiceActivity.h"

#include <webrtc/modules/audio_processing/include/audio_processing.h>
#include <webrtc/modules/interface/module_common_types.h>

#include <algorithm>
#include <memory>

namespace tavrix::asr {

int longestVoiceRun(const std::vector<int16_t>& audio16k) {
    constexpr size_t kFrame = 80;  // 10 ms at 8 kHz
    std::unique_ptr<webrtc::AudioProcessing> apm(webrtc::AudioProcessing::Create());
    if (!apm) return 0;
    webrtc::VoiceDetection* vad = apm->voice_detection();
    if (vad->Enable(true) != 0 || vad->set_likelihood(webrtc::VoiceDetection::kVeryLowLikelihood) != 0 ||
        vad->set_frame_size_ms(10) != 0)
        return 0;
    webrtc::AudioFrame frame;
    int run = 0, longest = 0;
    for (size_t at = 0; 2 * (at + kFrame) <= audio16k.size(); at += kFrame) {
        frame.sample_rate_hz_ = 8000;
        frame.num_channels_ = 1;
        frame.samples_per_channel_ = kFrame;
        for (size_t i = 0; i < kFrame; ++i) frame.data_[i] = audio16k[2 * (at + i)];
        if (apm->ProcessStream(&frame) != webrtc::AudioProcessing::kNoError) return 0;
        run = vad->stream_has_voice() ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

}  // namespace tavrix::asr
