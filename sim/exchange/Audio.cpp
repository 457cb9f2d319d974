/*
 * Converts between 16-bit samples at 8000 Hz and the bit-reversed G.711 bytes of the line, and
 * produces samples from tone generators or WAVE data. Generators and readers return plain sample
 * vectors, which ToLine can encode; FromLine gives the kind of samples that the DTMF detector
 * takes. Its Feed cuts the input into blocks, Classify judges each block by the energy at eight
 * frequencies, and the state kept between calls turns equal neighbouring blocks into one digit.
 */
#include "Audio.h"

#include <array>
#include <cmath>
#include <cstring>

extern "C" {
#include <spandsp.h>
}

#include "ControlFiles.h"

namespace sim {

Law LawFromOctet(uint8_t octet, Law fallback) {
  // The top bit is the octet's extension bit and is masked off, so 0xA3 and 0x23 both select
  // A-law.
  switch (octet & 0x7F) {
    case 0x23: return Law::kAlaw;
    case 0x22: return Law::kUlaw;
    default: return fallback;
  }
}

uint8_t Reverse(uint8_t b) { return bit_reverse8(b); }

std::vector<uint8_t> ToLine(const std::vector<int16_t>& pcm, Law law) {
  std::vector<uint8_t> out(pcm.size());
  for (size_t i = 0; i < pcm.size(); ++i)
    out[i] = Reverse(law == Law::kAlaw ? linear_to_alaw(pcm[i]) : linear_to_ulaw(pcm[i]));
  return out;
}

std::vector<int16_t> FromLine(const std::vector<uint8_t>& line, Law law) {
  std::vector<int16_t> out(line.size());
  for (size_t i = 0; i < line.size(); ++i) {
    uint8_t c = Reverse(line[i]);
    out[i] = law == Law::kAlaw ? alaw_to_linear(c) : ulaw_to_linear(c);
  }
  return out;
}

// 0xD5 and 0xFF are the codes of a zero sample. In line order A-law silence becomes 0xAB, while
// 0xFF reads the same both ways.
uint8_t SilenceByte(Law law) { return Reverse(law == Law::kAlaw ? 0xD5 : 0xFF); }

// Eight samples a millisecond. A negative length counts as zero; cast to size_t it would ask for a
// huge vector.
std::vector<int16_t> GenSilence(int ms) { return std::vector<int16_t>(size_t(std::max(ms, 0)) * 8, 0); }

namespace {
// 0 dBm0 is a sine of 3.14 dB below the A-law overload point.
double Amplitude(double dbm0) { return 32767.0 * std::pow(10.0, (dbm0 - 3.14) / 20.0); }
}  // namespace

std::vector<int16_t> GenSine(double hz, int ms, double dbm0) {
  std::vector<int16_t> out(size_t(std::max(ms, 0)) * 8);
  // At -10 dBm0 the peak is 32767 * 10^(-13.14 / 20), about 7220. Levels up to 3.14 dBm0 stay
  // within 16 bits.
  double a = Amplitude(dbm0);
  for (size_t i = 0; i < out.size(); ++i) out[i] = int16_t(std::lround(a * std::sin(2 * M_PI * hz * double(i) / 8000.0)));
  return out;
}

std::vector<int16_t> GenNoise(int ms, double dbm0, int seed) {
  std::vector<int16_t> out(size_t(std::max(ms, 0)) * 8);
  noise_state_t* s = noise_init_dbm0(nullptr, seed, float(dbm0), NOISE_CLASS_AWGN, 7);
  for (auto& v : out) v = noise(s);
  noise_free(s);
  return out;
}

std::vector<int16_t> GenDtmf(const std::string& digits, int on_ms, int off_ms, double dbm0) {
  dtmf_tx_state_t* s = dtmf_tx_init(nullptr);
  // The cast drops the fraction, so -7.5 is played as -7. The last argument is the twist: 0 gives
  // both tones the same level.
  dtmf_tx_set_level(s, int(dbm0), 0);
  dtmf_tx_set_timing(s, on_ms, off_ms);
  dtmf_tx_put(s, digits.c_str(), int(digits.size()));
  std::vector<int16_t> out;
  int16_t buf[160];
  for (;;) {
    int n = dtmf_tx(s, buf, 160);
    if (n <= 0) break;
    out.insert(out.end(), buf, buf + n);
  }
  dtmf_tx_free(s);
  // The closing gap keeps whatever is played next from running into the last digit.
  auto gap = GenSilence(off_ms);
  out.insert(out.end(), gap.begin(), gap.end());
  return out;
}

std::vector<int16_t> GenFaxTone(bool ced, int ms) {
  // spandsp's CNG generator cycles 0.5 s on / 3 s off, its CED runs ~2.6-4 s; cut to the length asked.
  auto* s = modem_connect_tones_tx_init(nullptr, ced ? MODEM_CONNECT_TONES_FAX_CED : MODEM_CONNECT_TONES_FAX_CNG);
  std::vector<int16_t> out(size_t(std::max(ms, 0)) * 8, 0);
  size_t done = 0;
  // When the generator ends early, the rest stays at the zeros the vector was filled with, so the
  // length is the one asked for either way.
  while (done < out.size()) {
    int n = modem_connect_tones_tx(s, out.data() + done, int(std::min<size_t>(160, out.size() - done)));
    if (n <= 0) break;
    done += size_t(n);
  }
  modem_connect_tones_tx_free(s);
  return out;
}

namespace {
uint32_t Le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
}  // namespace

std::vector<int16_t> ReadWav(const std::string& path, std::string& error) {
  std::vector<uint8_t> d;
  if (!ReadPlayFile(path, d, error)) return {};
  return WavSamples(d, error);
}

// Walks the RIFF chunks up to the first data chunk and skips those it does not know. The fmt chunk
// has to come first: until it is read, channels and rate are zero and the data chunk is refused.
std::vector<int16_t> WavSamples(const std::vector<uint8_t>& d, std::string& error) {
  if (d.size() < 12 || std::memcmp(d.data(), "RIFF", 4) != 0 || std::memcmp(d.data() + 8, "WAVE", 4) != 0) {
    error = "not a RIFF WAVE file";
    return {};
  }
  uint16_t format = 0, channels = 0, bits = 0;
  uint32_t rate = 0;
  size_t pos = 12;
  while (pos + 8 <= d.size()) {
    uint32_t size = Le32(&d[pos + 4]);
    size_t body = pos + 8;
    // A chunk that claims more than the file holds is cut to what is there: 1000 claimed with 600
    // left becomes 600. The loop condition keeps body within the file, so the subtraction cannot
    // wrap. The reads below rely on this bound.
    if (size > d.size() - body) size = uint32_t(d.size() - body);
    if (std::memcmp(&d[pos], "fmt ", 4) == 0 && size >= 16) {
      format = Le16(&d[body]);
      channels = Le16(&d[body + 2]);
      rate = Le32(&d[body + 4]);
      bits = Le16(&d[body + 14]);
    } else if (std::memcmp(&d[pos], "data", 4) == 0) {
      if (channels != 1 || rate != 8000) {
        error = "only 8000 Hz mono is played";
        return {};
      }
      std::vector<int16_t> out;
      // i + 1 < size ignores an odd trailing byte, which would be half a sample.
      if (format == 1 && bits == 16) {
        for (size_t i = 0; i + 1 < size; i += 2) out.push_back(int16_t(Le16(&d[body + i])));
      } else if (format == 6 || format == 7) {
        for (size_t i = 0; i < size; ++i) out.push_back(format == 6 ? alaw_to_linear(d[body + i]) : ulaw_to_linear(d[body + i]));
      } else {
        error = "unsupported WAVE format";
        return {};
      }
      return out;
    }
    // Chunks are padded to an even length that their size does not include: after 5 bytes the next
    // header starts 6 bytes on.
    pos = body + size + (size & 1);
  }
  error = "no data chunk";
  return {};
}

bool WriteWav(const std::string& path, const std::vector<int16_t>& pcm, std::string& error) {
  uint32_t bytes = uint32_t(pcm.size() * 2);
  std::vector<uint8_t> f(44 + size_t(bytes));
  size_t at = 0;
  auto put = [&](const char* tag) { std::memcpy(&f[at], tag, 4); at += 4; };
  auto w32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) f[at++] = uint8_t(v >> (8 * i)); };
  auto w16 = [&](uint16_t v) { f[at++] = uint8_t(v); f[at++] = uint8_t(v >> 8); };
  // The RIFF size leaves out its own 8 bytes, hence 44 - 8 = 36 plus the samples. The fmt fields
  // are PCM, one channel, 8000 samples and 16000 bytes a second, 2 bytes a frame, 16 bits.
  put("RIFF"); w32(36 + bytes); put("WAVE");
  put("fmt "); w32(16); w16(1); w16(1); w32(8000); w32(16000); w16(2); w16(16);
  put("data"); w32(bytes);
  for (auto s : pcm) w16(uint16_t(s));
  return WriteCaptureFile(path, f, error);
}

bool WriteWav(const std::string& path, const std::vector<int16_t>& pcm) {
  std::string error;
  return WriteWav(path, pcm, error);
}

namespace {
constexpr double kRows[4] = {697, 770, 852, 941};
constexpr double kCols[4] = {1209, 1336, 1477, 1633};
constexpr char kKeys[4][5] = {"123A", "456B", "789C", "*0#D"};
// 205 samples last 25.6 ms and separate tones about 39 Hz apart, while the closest two DTMF rows
// differ by 73 Hz.
constexpr int kBlock = 205;

// The eight filters over one block in one pass: eight independent chains keep the processor
// busy where one filter after another waits on every step of its own.
void Goertzel8(const int16_t* x, int n, double out[8]) {
  // The coefficients are computed once. Rows take places 0 to 3 and columns 4 to 7, the order in
  // which Classify splits the result.
  static const auto k = [] {
    std::array<double, 8> c{};
    for (int i = 0; i < 4; ++i) {
      c[size_t(i)] = 2.0 * std::cos(2.0 * M_PI * kRows[i] / 8000.0);
      c[size_t(4 + i)] = 2.0 * std::cos(2.0 * M_PI * kCols[i] / 8000.0);
    }
    return c;
  }();
  double s1[8] = {}, s2[8] = {};
  for (int i = 0; i < n; ++i) {
    const double v = x[i];
    for (int f = 0; f < 8; ++f) {
      double s0 = v + k[size_t(f)] * s1[f] - s2[f];
      s2[f] = s1[f];
      s1[f] = s0;
    }
  }
  // Squared magnitude of each tone: a sine of peak A on the frequency gives about (A * n / 2)
  // squared.
  for (int f = 0; f < 8; ++f) out[f] = s1[f] * s1[f] + s2[f] * s2[f] - k[size_t(f)] * s1[f] * s2[f];
}
}  // namespace

char DtmfDetector::Classify(const int16_t* block, int n) {
  double energy = 0;
  for (int i = 0; i < n; ++i) energy += double(block[i]) * block[i];
  if (energy < n * 100.0 * 100.0) return 0;  // below about -40 dBm0
  double energies[8];
  Goertzel8(block, n, energies);
  const double* row = energies;
  const double* col = energies + 4;
  int r = 0, c = 0;
  for (int i = 0; i < 4; ++i) {
    if (row[i] > row[r]) r = i;
    if (col[i] > col[c]) c = i;
  }
  // Both tones must carry most of the block's energy and stand clear of their neighbours.
  double tone = (row[r] + col[c]) * 2.0 / n;
  // The factor 2 / n brings the squared magnitudes to the scale of energy, so a clean digit gives
  // a ratio near 1. Below 0.6 too much of the block is something else, such as speech or noise.
  if (tone < 0.6 * energy) return 0;
  for (int i = 0; i < 4; ++i) {
    // A power ratio of 6.3 is 8 dB: each other row and column has to be at least that much weaker
    // than the strongest.
    if (i != r && row[i] * 6.3 > row[r]) return 0;
    if (i != c && col[i] * 6.3 > col[c]) return 0;
  }
  if (row[r] > col[c] * 6.3 || col[c] > row[r] * 6.3) return 0;  // twist beyond 8 dB
  return kKeys[r][c];
}

std::string DtmfDetector::Feed(const std::vector<int16_t>& pcm) {
  std::string found;
  // Samples that do not fill a block wait for the next call, so the result does not depend on how
  // the audio is split. Two calls with 160 samples make one block and leave 115.
  pending_.insert(pending_.end(), pcm.begin(), pcm.end());
  size_t pos = 0;
  while (pending_.size() - pos >= size_t(kBlock)) {
    char d = Classify(pending_.data() + pos, kBlock);
    pos += kBlock;
    if (d != 0 && d == last_) {
      // The second equal block reports the digit; further ones only raise same_. A tone therefore
      // has to cover two whole blocks, about 51 ms.
      if (++same_ >= 2 && !reported_) {
        found += d;
        reported_ = true;
      }
    } else {
      // Each change restarts the count and permits a new report. A different digit is thus found
      // without a pause, while a repeated one needs a block in between that does not match.
      last_ = d;
      same_ = d ? 1 : 0;
      if (d == 0) reported_ = false;
      else reported_ = false;
    }
  }
  pending_.erase(pending_.begin(), pending_.begin() + long(pos));
  return found;
}

}  // namespace sim
