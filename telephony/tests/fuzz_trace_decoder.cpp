// libFuzzer target: the trace's message decoder on arbitrary bytes. Its reads must stay inside
// the bytes given (the sanitizers watch) and the text must end with "\r\n". A DATA_B3
// message points at its data; here it is pointed at a copy of the input, so the data dump
// reads only memory that exists.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "capi/CapiDecoder.h"
#include "capi/CapiMessage.h"

using namespace zelo32;

namespace {

void CheckText(const std::string& text) {
    if (text.size() < 2 || text.compare(text.size() - 2, 2, "\r\n") != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> in(data, data + size);
    CheckText(DecodeCapiMessage(in, false));

    std::uint8_t command = 0;
    if (!GetCommand(in, &command) || command != capi::kDataB3) return 0;
    std::vector<std::uint8_t> message(in);
    const std::vector<std::uint8_t> payload(in);
    std::uint16_t length = 0;
    if (!SetDataPointer(message, payload.data()) || !GetDataLength(message, &length)) return 0;
    if (length > payload.size()) {
        (void)SetDataLength(message, static_cast<std::uint16_t>(payload.size()));
    }
    CheckText(DecodeCapiMessage(message, true));
    return 0;
}
