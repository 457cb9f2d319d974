// In-band DTMF as the line carries it: spandsp's generator, bit-reversed A-law as CAPI B3 data.
#pragma once

#include <cstdint>
#include <vector>

extern "C" {
#include <spandsp.h>
}

namespace tavrix::sim {

// The digits as 100 ms tones with 100 ms pauses, then 100 ms of A-law silence.
inline std::vector<uint8_t> DtmfLine(const char* digits) {
  dtmf_tx_state_t* s = dtmf_tx_init(nullptr);
  dtmf_tx_set_timing(s, 100, 100);
  dtmf_tx_put(s, digits, -1);
  std::vector<uint8_t> out;
  int16_t amp[160];
  int n;
  while ((n = dtmf_tx(s, amp, 160)) > 0)
    for (int i = 0; i < n; ++i) out.push_back(bit_reverse8(linear_to_alaw(amp[i])));
  dtmf_tx_free(s);
  out.resize(out.size() + 800, bit_reverse8(0xD5));
  return out;
}

}  // namespace tavrix::sim
