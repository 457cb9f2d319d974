// The T.30 side of a fax call in the simulated exchange: what each party configured for its
// B3 connection, and how the document it sends reaches the other party.
#pragma once

#include <cstdint>
#include <string>

#include "CapiCodec.h"

namespace sim {

// What a party sent and configured, kept by the other party once the sender's call is gone.
struct FaxParty {
  bool known = false;
  uint16_t rate = 0, options = 0, format = 0;
  std::string station_id, head_line;
  int pages = 0;
};

struct FaxLeg {
  bool t30 = false;         // the call's B3 protocol is T.30 (4) or T.30 extended (5)
  uint16_t rate = 0;        // B1 configuration: highest modem rate, 0 = adaptive
  uint16_t options = 0;     // B3 configuration: bit 0 fine, bit 1 polling, further T.30 bits
  uint16_t format = 0;
  std::string station_id;
  std::string head_line;
  Bytes played;             // the document a scripted remote sender played
  bool end_pending = false; // B3 ends once everything queued for the application is delivered
  FaxParty sender;          // the loopback party whose document this party receives
  bool clear_pending = false;  // the network clears the call after that (cause, info cause)
  uint8_t clear_cause = 16;
  bool clear_info = true;
};

// The fax part of a B protocol structure (its content: B1, B2, B3 and their configurations).
void TakeFaxConfig(FaxLeg& fax, const Bytes& bprotocol);

// Pages of the SFF document in a byte stream (from its "Sfff" header); 0 when there is none.
int CountSffPages(const Bytes& stream);

}  // namespace sim
