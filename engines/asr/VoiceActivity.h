#pragma once
// Voice activity by WebRTC's audio processing library (Debian's libwebrtc-audio-processing): its
// detector models the level in six bands for speech and for noise and judges every 10 ms. A knock
// or a tap on the handset rings for a few tens of milliseconds, and that detector, at its
// strictest, takes it for voice for about as long (the bench's knocks at most 120 ms); every word
// has a vowel that holds it longer.
#include <cstdint>
#include <vector>

namespace tavrix::asr {

// The most 10 ms frames in a row that the detector takes for voice, of 16 kHz audio (heard at
// 8 kHz, as a line carries it, a quiet utterance raised to a speaking level first). A fresh
// detector each time, so that no earlier sound moves it.
int longestVoiceRun(const std::vector<int16_t>& audio16k);

// A word holds voice for at least this many frames in a row. Chosen with speech_bench on its
// calibration half (bench/README.md): the longest knock there held 12, the shortest answer or
// digit 18; the bound sits just over the knocks, since a sound let through still meets the
// decoder's own rejection and a word turned away is lost.
constexpr int kMinVoiceRun = 13;

inline bool holdsVoice(const std::vector<int16_t>& audio16k) { return longestVoiceRun(audio16k) >= kMinVoiceRun; }

}  // namespace tavrix::asr
