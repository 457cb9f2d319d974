// The sound card as a call's audio path: the two directions, their start phase, the input
// thread, and the exports.
#include "media/HandwaveSoundCard.h"

#include <cstring>
#include <functional>

#include "calls/Handc20.h"
#include "calls/Handc20Call.h"
#include "media/HandwaveDtmfLine.h"
#include "media/HandwaveInstance.h"
#include "core/InternalHooks.h"
#include "speech/Tts.h"
#include "exports/Zelo32Frame.h"

namespace zelo32 {

namespace {

// Carries a call's audio over the PC's sound card in both directions. Received line bytes go
// through soundCardOutputStep, which decodes and reorders them, into SoundCard::output and on to
// the playback device; recorded blocks are read by a capture thread, converted by input into a
// window slot and sent through InstanceSoundPort. Both directions hold back their first blocks
// until the prequeue is reached. A slot the input sent is marked in sent_, and
// soundCardDataConfirmation clears the mark. configure must come before an open, since it sets the
// sizes the buffers are made with.
WaveFormat waveFormatOf(SoundFormat f) {
    switch (f) {
    case SoundFormat::Alaw: return WaveFormat::Alaw;
    case SoundFormat::Ulaw: return WaveFormat::Ulaw;
    case SoundFormat::Pcm8: return WaveFormat::Pcm8;
    case SoundFormat::Pcm16: break;
    }
    return WaveFormat::Pcm16;
}

}  // namespace

// A std::thread destroyed while joinable ends the process, so the capture thread has to be joined
// before the members go.
SoundCard::~SoundCard() { closeAll(); }

void SoundCard::configure(uint32_t windowCount, uint32_t blockLength) {
    std::scoped_lock lk(inMu_, outMu_);
    if (in_.device || out_.device) return;  // a direction runs: its sizes stay
    windowCount_ = std::min(windowCount, kMaxWindow);
    blockLength_ = blockLength;
    std::lock_guard sl(sentMu_);
    sent_.assign(windowCount_, false);
}

// The caller holds the direction's lock. The direction takes the device over only after a
// successful open, so a failure leaves it closed and free for another try.
uint32_t SoundCard::openDirection(Direction& d, SoundBackend& backend, int32_t device, bool capture, uint8_t law,
                                  uint32_t prequeue) {
    if (d.device) return sound_code::kStillPlaying;
    if (law != kLawAlaw && law != kLawUlaw) return voice_code::kUnknownLaw;
    auto dev = backend.make(device, capture);
    if (!dev) return sound_code::kBadDevice;
    // The line's own law first; a device that refuses it gets 16-bit samples.
    SoundFormat format = law == kLawAlaw ? SoundFormat::Alaw : SoundFormat::Ulaw;
    uint32_t rc = dev->open(format, bufferBytes(format));
    if (rc != 0) {
        format = SoundFormat::Pcm16;
        // The buffer size changes with the format: a block of 160 line bytes is 160 samples, so
        // 320 bytes in 16-bit.
        rc = dev->open(format, bufferBytes(format));
    }
    if (rc != 0) return rc;
    d.device = std::move(dev);
    d.format = format;
    d.prequeue = prequeue;
    d.index = 0;
    d.start = true;
    d.buffers.assign(windowCount_, std::vector<uint8_t>(bufferBytes(format), 0));
    d.lengths.assign(windowCount_, bufferBytes(format));
    return 0;
}

uint32_t SoundCard::openOutput(SoundBackend& backend, int32_t device, uint8_t law, uint32_t prequeue) {
    std::lock_guard lk(outMu_);
    return openDirection(out_, backend, device, false, law, prequeue);
}

uint32_t SoundCard::closeOutput() {
    std::lock_guard lk(outMu_);
    if (!out_.device) return sound_code::kNotOpen;
    const uint32_t rc = out_.device->close();
    out_.device.reset();
    return rc;
}

bool SoundCard::outputOpen() {
    std::lock_guard lk(outMu_);
    return out_.device != nullptr;
}

SoundFormat SoundCard::outputFormat() {
    std::lock_guard lk(outMu_);
    return out_.format;
}

uint32_t SoundCard::openInput(SoundBackend& backend, int32_t device, uint8_t law, uint32_t prequeue, SoundPort& port) {
    std::lock_guard lk(inMu_);
    if (const uint32_t rc = openDirection(in_, backend, device, true, law, prequeue)) return rc;
    inFormat_ = in_.format;
    // captureLoop works on pcm_ and in_ without taking inMu_, so both have to be ready before the
    // thread starts.
    pcm_.assign(blockLength_, 0);
    {
        std::lock_guard sl(sentMu_);
        sent_.assign(windowCount_, false);
    }
    capturing_ = true;
    capture_ = std::thread(&SoundCard::captureLoop, this, &port);
    return 0;
}

// The order matters: the flag is cleared first, so that a read broken off by abort is taken as the
// end, and the thread is joined before close because it uses the device without a lock.
// captureLoop must not take inMu_, which is held here across the join.
uint32_t SoundCard::closeInput() {
    std::lock_guard lk(inMu_);
    if (!in_.device) return sound_code::kNotOpen;
    capturing_ = false;
    in_.device->abort();
    if (capture_.joinable()) capture_.join();
    const uint32_t rc = in_.device->close();
    in_.device.reset();
    return rc;
}

void SoundCard::closeAll() {
    closeInput();
    closeOutput();
}

void SoundCard::captureLoop(SoundPort* port) {
    std::vector<uint8_t> block(bufferBytes(in_.format));
    while (capturing_.load()) {
        if (in_.device->read(block.data(), static_cast<uint32_t>(block.size())) != 0) {
            if (!capturing_.load()) break;
            continue;  // a failed read: the next one may work again
        }
        port->withCall([&](const LineCoding& line) { input(block.data(), line, *port); });
    }
}

void SoundCard::output(const uint8_t* lawStandard, const int16_t* samples, uint32_t n) {
    std::lock_guard lk(outMu_);
    Direction& d = out_;
    if (!d.device || windowCount_ == 0) return;
    std::vector<uint8_t>& buf = d.buffers[d.index];
    n = std::min<uint32_t>(n, blockLength_);
    uint32_t bytes = n;
    if (d.format == SoundFormat::Pcm16) {
        bytes = n * 2;
        for (uint32_t i = 0; i < n; ++i) {
            // The bytes are little-endian on any host: the sample -2 is 0xFFFE and is stored as
            // FE, FF.
            const uint16_t v = static_cast<uint16_t>(samples[i]);
            buf[2 * i] = static_cast<uint8_t>(v & 0xFF);
            buf[2 * i + 1] = static_cast<uint8_t>(v >> 8);
        }
    } else {
        std::memcpy(buf.data(), lawStandard, n);
    }
    d.lengths[d.index] = bytes;
    // With prequeue 3, block 0 is only stored; block 1 meets 1 + 2 >= 3 and writes slots 0 and 1.
    // With 7, blocks 0 to 5 go out together when index 5 is filled.
    if (!d.start) {
        d.device->write(buf.data(), bytes);
    } else if (d.index + 2 >= d.prequeue) {
        // The start phase collects blocks; then the first prequeue - 1 go out together.
        for (uint32_t i = 0; i + 2 <= d.prequeue && i < windowCount_; ++i)
            d.device->write(d.buffers[i].data(), d.lengths[i]);
        d.start = false;
    }
    d.index = (d.index + 1) % windowCount_;
}

void SoundCard::input(const uint8_t* recorded, const LineCoding& line, SoundPort& port) {
    Direction& d = in_;
    if (windowCount_ == 0) return;
    const uint32_t slot = d.index;
    // A slot still at CAPI may still be read from there, and may carry another sender's
    // audio: the block is dropped rather than written over it.
    if (port.slotBusy(slot) || sentBusy(slot)) return;
    // The line bytes are written in place, behind the slot's message header, so blocks of the
    // start phase wait in the window slots themselves.
    uint8_t* out = port.slotData(slot);
    if (convertForLine(line, waveFormatOf(d.format), recorded, pcm_.data(), out, blockLength_) != 0) return;
    auto send = [&](uint32_t s) {
        // A slot is marked only when its block was queued; a refused one brings no confirmation
        // that could clear the mark.
        if (port.putBlock(s, blockLength_) == 0) {
            std::lock_guard lk(sentMu_);
            sent_[s] = true;
        }
    };
    if (!d.start) {
        send(slot);
    } else if (slot + 2 >= d.prequeue) {
        for (uint32_t i = 0; i + 2 <= d.prequeue && i < windowCount_; ++i) send(i);
        d.start = false;
    }
    d.index = (d.index + 1) % windowCount_;
}

bool SoundCard::sentBusy(uint32_t slot) {
    std::lock_guard lk(sentMu_);
    return slot < sent_.size() && sent_[slot];
}

// True once for each sent block: the first confirmation clears the mark, and a second one for the
// same slot gives false, as does a slot beyond the window.
bool SoundCard::confirmed(uint32_t slot) {
    std::lock_guard lk(sentMu_);
    if (slot >= sent_.size() || !sent_[slot]) return false;
    sent_[slot] = false;
    return true;
}

// ---------------------------------------------------------------- instance glue

namespace {

struct SoundCardState {
    SoundCard card;
    std::unique_ptr<SoundPort> port;
};

UnitTable<std::array<SoundCardState, kMaxInstances>> soundCards;
SoundCardState& stateOf(InstanceRecord& r) { return soundCards.get()[static_cast<size_t>(r.slot)]; }

// The input's view of the active connection's window slots.
class InstanceSoundPort : public SoundPort {
public:
    explicit InstanceSoundPort(InstanceRecord& r) : r_(r) {}
    // The media lock is held while fn runs, so the busy check, the conversion and the sending all
    // see one state of the call.
    bool withCall(const std::function<void(const LineCoding&)>& fn) override {
        ZELO32_LOCK(r_.mediaLock);
        if (!voiceCallActive(r_, 0)) return false;
        VoiceState& v = voiceOf(r_);
        fn(lineCodingOf(r_, v));
        return true;
    }
    uint8_t* slotData(uint32_t slot) override { return r_.windowMessage(0, slot) + capi::kDataB3Size; }
    bool slotBusy(uint32_t slot) override {
        // Pump, tones and speech send from the same window slots, so one of them still waiting
        // there makes the slot unusable.
        VoiceState& v = voiceOf(r_);
        const DtmfLine& d = dtmfOf(r_);
        return v.pump[0].busy(slot) || (slot < d.toneBusy.size() && d.toneBusy[slot]) || ttsSlotBusy(r_, slot);
    }
    // The audio already lies behind the header, written there through slotData, so only the header
    // fields are filled in.
    uint32_t putBlock(uint32_t slot, uint32_t bytes) override {
        CapiOut m(r_.windowMessage(0, slot), capi::kDataB3Size);
        SetDataLength(m, static_cast<uint16_t>(bytes));
        SetFlags(m, 0);
        return sendMessage(r_, m);
    }

private:
    InstanceRecord& r_;
};

// Turns the caller's value into a block count: with a window of 7, 0 gives 7, 3 to 7 are taken as
// they are, and 2, 8 and negative values are refused. out is left untouched on refusal.
uint32_t prequeueOf(int32_t value, uint32_t window, uint32_t* out) {
    if (value == 0) {
        *out = window;
        return 0;
    }
    if (value < 3 || static_cast<uint32_t>(value) > window) return ZELO32_ERR_ARGUMENT;
    *out = static_cast<uint32_t>(value);
    return 0;
}

}  // namespace

void soundCardOutputStep(InstanceRecord& r, const uint8_t* data, uint32_t n) {
    SoundCardState& s = stateOf(r);
    // Asked before the media lock is taken, so a call without a sound card does no decoding.
    // output looks at the device again, since it may be closed in between.
    if (!s.card.outputOpen() || n == 0) return;
    ZELO32_LOCK(r.mediaLock);
    VoiceState& v = voiceOf(r);
    const LineCoding line = lineCodingOf(r, v);
    std::vector<int16_t> samples(n);
    std::vector<uint8_t> standard(n);
    if (line.law == kLawUlaw) line.tables->UlawToLinear(data, samples.data(), n);
    else line.tables->AlawToLinear(data, samples.data(), n);
    if (line.swapBits) std::memcpy(standard.data(), data, n);
    else G711Tables::Reverse(data, standard.data(), n);
    s.card.output(standard.data(), samples.data(), n);
}

bool soundCardDataConfirmation(InstanceRecord& r, int connection, uint16_t slot) {
    // The connection is tested first, so a confirmation of another connection cannot clear the
    // mark of this one's slot with the same number.
    return connection == 0 && stateOf(r).card.confirmed(slot);
}

bool soundCardSlotBusy(InstanceRecord& r, uint32_t slot) { return stateOf(r).card.sentBusy(slot); }

void soundCardEndConnection(InstanceRecord& r) { stateOf(r).card.closeAll(); }

void freeSoundCardTable() { soundCards.free(); }

// Each format has its own bits: if A-law plays, records and opens both ways at once, it adds 0x10,
// 0x01 and 0x100, so 0x111. A null device counts as not supporting the format, and the continue
// keeps it from being opened.
uint32_t testSoundDevice(SoundBackend& backend, int32_t device) {
    struct Row {
        SoundFormat format;
        uint32_t out, in, both;
    };
    static constexpr Row kRows[] = {{SoundFormat::Alaw, 0x10, 0x01, 0x100},
                                    {SoundFormat::Ulaw, 0x20, 0x02, 0x200},
                                    {SoundFormat::Pcm16, 0x80, 0x08, 0x800},
                                    {SoundFormat::Pcm8, 0x40, 0x04, 0x400}};
    uint32_t result = 0;
    for (const Row& row : kRows) {
        auto out = backend.make(device, false);
        auto in = backend.make(device, true);
        const bool o = out && out->supports(row.format), i = in && in->supports(row.format);
        if (o) result |= row.out;
        if (i) result |= row.in;
        if (!o || !i) continue;
        const uint32_t bytes = row.format == SoundFormat::Pcm16 ? 320 : 160;
        const bool opened = out->open(row.format, bytes) == 0 && in->open(row.format, bytes) == 0;
        out->close();
        in->close();
        if (opened) result |= row.both;
    }
    return result;
}

}  // namespace zelo32

using namespace zelo32;

extern "C" {

ZELO32_API int32_t ZELO32_SOUNDCARD(int32_t handle, int32_t device, int32_t outPrequeue, int32_t inPrequeue,
                                    uint32_t mode) {
    ZELO32_FRAME_INSTANCE("ZELO32_SOUNDCARD", handle, slot);
    InstanceRecord& r = instanceAt(slot);
    auto done = [&](uint32_t rc) {
        tracef(handle, 8, "APPL-> ZELO32_SOUNDCARD(): 0x%02lx", rc);
        return static_cast<int32_t>(rc);
    };
    if (!voiceCallActive(r, 0)) return done(ZELO32_ERR_STATE);
    const uint32_t window = std::min(r.windowCount, kMaxWindow);
    uint32_t outQ = 0, inQ = 0;
    if (uint32_t rc = prequeueOf(outPrequeue, window, &outQ)) return done(rc);
    if (uint32_t rc = prequeueOf(inPrequeue, window, &inQ)) return done(rc);
    SoundCardState& s = stateOf(r);
    const uint8_t law = callOf(r).law.load();
    s.card.configure(r.windowCount, r.blockLength);
    // The steps run in this order and stop at the first code other than 0: closing an input that
    // is not open gives kNotOpen, and the output steps are skipped.
    uint32_t rc = 0;
    if (rc == 0 && (mode & ZELO32_SOUND_OPEN_IN)) {
        // The port is made once and kept, because the capture thread works with its address as
        // long as the input runs.
        if (!s.port) s.port = std::make_unique<InstanceSoundPort>(r);
        rc = s.card.openInput(soundBackend(), device, law, inQ, *s.port);
    }
    if (rc == 0 && (mode & ZELO32_SOUND_CLOSE_IN)) rc = s.card.closeInput();
    if (rc == 0 && (mode & ZELO32_SOUND_OPEN_OUT)) rc = s.card.openOutput(soundBackend(), device, law, outQ);
    if (rc == 0 && (mode & ZELO32_SOUND_CLOSE_OUT)) rc = s.card.closeOutput();
    return done(rc);
}

ZELO32_API int32_t ZELO32_TESTSOUND(int32_t device, uint32_t* result) {
    ZELO32_FRAME_STARTUP("ZELO32_TESTSOUND");
    if (result) *result = testSoundDevice(soundBackend(), device);
    tracef(0, 8, "APPL-> ZELO32_TESTSOUND(%lx): 0x%02lx", static_cast<uint32_t>(device), 0u);
    return 0;
}

}  // extern "C"
