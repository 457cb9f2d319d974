// The remote party's audio: G.711 in ISDN line bit order, generators for what the remote
// plays (from spandsp where it has one), a Goertzel DTMF detector for what the system sends,
// and WAV files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

enum class Law { kAlaw, kUlaw };

// Law from the user information layer 1 octet of a bearer capability or LLC (0xA3 A-law, 0xA2 µ-law).
Law LawFromOctet(uint8_t octet, Law fallback);

uint8_t Reverse(uint8_t b);
// Linear samples to line bytes (encoded, bit-reversed) and back.
std::vector<uint8_t> ToLine(const std::vector<int16_t>& pcm, Law law);
std::vector<int16_t> FromLine(const std::vector<uint8_t>& line, Law law);
uint8_t SilenceByte(Law law);  // line order

std::vector<int16_t> GenSilence(int ms);
std::vector<int16_t> GenSine(double hz, int ms, double dbm0);
std::vector<int16_t> GenNoise(int ms, double dbm0, int seed);
std::vector<int16_t> GenDtmf(const std::string& digits, int on_ms, int off_ms, double dbm0);
std::vector<int16_t> GenFaxTone(bool ced, int ms);

// WAV at 8000 Hz mono, PCM 16-bit, A-law or µ-law, from a regular file of bounded size (see
// ControlFiles.h). Empty result and `error` set on failure.
std::vector<int16_t> ReadWav(const std::string& path, std::string& error);
std::vector<int16_t> WavSamples(const std::vector<uint8_t>& file, std::string& error);
// A 16-bit PCM wave file, mode 0600.
bool WriteWav(const std::string& path, const std::vector<int16_t>& pcm, std::string& error);
bool WriteWav(const std::string& path, const std::vector<int16_t>& pcm);

// DTMF detector on 205-sample blocks: a digit is reported once after two blocks agree and
// again only after a pause.
class DtmfDetector {
 public:
  // Feeds samples; returns the digits that started within them.
  std::string Feed(const std::vector<int16_t>& pcm);

 private:
  char Classify(const int16_t* block, int n);
  std::vector<int16_t> pending_;
  char last_ = 0;
  int same_ = 0;
  bool reported_ = false;
};

}  // namespace sim
