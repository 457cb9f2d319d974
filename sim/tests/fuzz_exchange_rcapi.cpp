// libFuzzer target: any bytes a remote-CAPI client may send, through the frame parser and the
// exchange behind it. Reads stay within each frame, a bad length ends the connection, and the
// application a frame registered is released at the end.
#include <cstddef>
#include <cstdint>

#include "Config.h"
#include "Exchange.h"
#include "RemoteCapiFrame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sim::Bytes in(data, data + size);
  // The parser alone, frame by frame.
  sim::Bytes stream = in, body;
  bool have = true;
  while (have && sim::rcapi::NextFrame(stream, body, have) == sim::rcapi::FrameError::kNone && have)
    (void)sim::rcapi::Classify(body);
  // The same bytes as one connection of a fresh exchange.
  sim::Exchange exchange(sim::DefaultConfig(), "", "");
  exchange.RemoteInput(in);
  return 0;
}
