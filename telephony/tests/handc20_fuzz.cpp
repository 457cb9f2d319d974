// libFuzzer target: arbitrary bytes as a received CAPI message, handed to the library's
// dispatcher while a voice call is up and a recording runs. The fake driver behaves as a
// real one does: a message is never shorter than its own length field, and the data pointer
// of a DATA_B3_IND names a buffer of the registered block size, or none. Every handler must
// stay inside the message and inside that buffer whatever the lengths claim.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "FuzzTemp.h"
#include "calls/Handc20.h"
#include "calls/Handc20Call.h"
#include "calls/Handc20Media.h"
#include "media/Handwave.h"
#include "media/HandwaveInstance.h"
#include "core/InternalInstance.h"
#include "core/SetupLibrary.h"

using namespace zelo32;

namespace {

constexpr uint32_t kBlock = 160;
constexpr uint32_t kWindow = 7;
constexpr uint32_t kNcci = 0x10101;

std::vector<uint8_t> block;     // the shared block
std::vector<uint8_t> message;   // what the driver hands out
std::vector<uint8_t> received;  // data of a DATA_B3_IND
std::string recording;

unsigned putNothing(unsigned, unsigned char*) { return 0; }
unsigned getMessage(unsigned, unsigned char** out) {
    *out = message.data();
    return 0;
}

void callUp(InstanceRecord& r) {
    r.slot = 0;
    r.applId = 1;
    r.controller = 1;
    r.windowCount = kWindow;
    r.blockLength = kBlock;
    if (r.buffers.empty()) r.buffers.assign(64 * 1024, 0);
    r.handle = 1;
    resetCallData(r, true);
    ConnectionRecord& c = r.connection[0];
    c.callState = state::kActive;
    c.word = kNcci;
    c.direction = 1;
    c.connected = 1;
    r.bMode = 1;
    mediaVoiceActive(r);
    VoiceState& v = voiceOf(r);
    if (!v.recorder.active()) {
        RecordRequest q;
        q.path = recording;
        q.maxSeconds = 1;  // the file stays small; the next input starts a new one
        int err = 0;
        v.recorder.start(q, WaveFormat::Alaw, &err);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    block.assign(blk::kSize, 0);
    lib().shm.block = SharedBlock(block.data());
    lib().driver.putMessage = putNothing;
    lib().driver.getMessage = getMessage;
    recording = tavrix::testsupport::FuzzTempFolder("handc20-fuzz") + "/recording.wav";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8) return 0;
    message.assign(data, data + size);
    const size_t length = message[0] | (message[1] << 8);
    if (message.size() < length) message.resize(length, 0);
    if (message.size() >= capi::kDataB3Size && message[4] == capi::kDataB3 && message[5] == capi::kInd) {
        received.assign(kBlock, 0x55);
        const uint64_t pointer = (message[22] & 1) ? 0 : reinterpret_cast<uintptr_t>(received.data());
        std::memcpy(message.data() + 22, &pointer, sizeof pointer);
    }
    callUp(instanceAt(0));
    dispatchCapiMessage(0);
    return 0;
}
