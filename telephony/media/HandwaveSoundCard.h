#pragma once
// The PC's sound card as the audio path of a call: received blocks played on an output
// device, recorded blocks sent into the call. SoundCard knows nothing of instances or CAPI: it
// talks to the call through a SoundPort; the glue binds it to an instance's window slots.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "media/Handwave.h"
#include "media/HandwaveSoundDevice.h"

namespace zelo32 {

struct InstanceRecord;

// The call's side of the input direction.
class SoundPort {
public:
    virtual ~SoundPort() = default;
    // Runs fn with the call's send state held (slots, coding); false when the call is not active.
    virtual bool withCall(const std::function<void(const LineCoding&)>& fn) = 0;
    virtual uint8_t* slotData(uint32_t slot) = 0;
    // Another sender, or an earlier block of ours, still has the slot at CAPI.
    virtual bool slotBusy(uint32_t slot) = 0;
    // Sends the slot's bytes; 0 when queued.
    virtual uint32_t putBlock(uint32_t slot, uint32_t bytes) = 0;
};

class SoundCard {
public:
    ~SoundCard();
    // Window slots and block size (bytes of the line) of the call.
    void configure(uint32_t windowCount, uint32_t blockLength);

    // law: the call's law byte; prequeue already checked (3..window). 0 or a code.
    uint32_t openOutput(SoundBackend& backend, int32_t device, uint8_t law, uint32_t prequeue);
    uint32_t closeOutput();
    // The input thread reads blocks and hands them to the port.
    uint32_t openInput(SoundBackend& backend, int32_t device, uint8_t law, uint32_t prequeue, SoundPort& port);
    uint32_t closeInput();
    void closeAll();

    bool outputOpen();
    SoundFormat outputFormat();
    SoundFormat inputFormat() const { return inFormat_; }

    // A received block: the law bytes in standard order and the same samples decoded.
    void output(const uint8_t* lawStandard, const int16_t* samples, uint32_t n);
    // One recorded block: converted into the window slot at the input index and sent; a slot
    // still at CAPI drops the block. Call send state held.
    void input(const uint8_t* recorded, const LineCoding& line, SoundPort& port);
    // A DATA_B3_CONF of a slot the input sent.
    bool confirmed(uint32_t slot);
    bool sentBusy(uint32_t slot);

private:
    struct Direction {
        std::unique_ptr<SoundDevice> device;
        SoundFormat format = SoundFormat::Alaw;
        uint32_t prequeue = 0;
        uint32_t index = 0;
        bool start = true;
        std::vector<std::vector<uint8_t>> buffers;
        std::vector<uint32_t> lengths;
    };
    uint32_t openDirection(Direction& d, SoundBackend& backend, int32_t device, bool capture, uint8_t law,
                           uint32_t prequeue);
    uint32_t bufferBytes(SoundFormat f) const { return f == SoundFormat::Pcm16 ? blockLength_ * 2 : blockLength_; }
    void captureLoop(SoundPort* port);

    uint32_t windowCount_ = 0, blockLength_ = 0;
    std::mutex outMu_;  // output device, its buffers and index
    Direction out_;
    std::mutex inMu_;   // opening and closing the input
    Direction in_;
    SoundFormat inFormat_ = SoundFormat::Alaw;
    std::thread capture_;
    std::atomic<bool> capturing_{false};
    std::mutex sentMu_;
    std::vector<bool> sent_;  // window slots the input has at CAPI
    std::vector<int16_t> pcm_;
};

// Glue: the sound card of an instance.
void soundCardOutputStep(InstanceRecord& r, const uint8_t* data, uint32_t n);
bool soundCardDataConfirmation(InstanceRecord& r, int connection, uint16_t slot);
bool soundCardSlotBusy(InstanceRecord& r, uint32_t slot);
void soundCardEndConnection(InstanceRecord& r);
void freeSoundCardTable();

// The formats a device plays and records, as ZELO32_TESTSOUND reports them.
uint32_t testSoundDevice(SoundBackend& backend, int32_t device);

}  // namespace zelo32
