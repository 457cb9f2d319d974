// DTMF sending: through the controller's DTMF facility, or as tones in the voice channel that
// go out in the window slots the wave pump leaves free, one block per confirmed slot.
#include <cstring>
#include <vector>

#include "capi/CapiBuilders.h"
#include "calls/Handc20.h"
#include "calls/Handc20Message.h"
#include "media/HandwaveDtmfLine.h"
#include "media/HandwaveInstance.h"
#include "exports/Zelo32Frame.h"

namespace zelo32 {

namespace {

bool tonesInFlight(const DtmfLine& d) {
    for (bool b : d.toneBusy)
        if (b) return true;
    return false;
}

// Fills one window slot with the next block of tones and sends it; false when nothing was
// left to send or CAPI refused the block. Media lock held.
bool toneStep(InstanceRecord& r, VoiceState& v, DtmfLine& d, uint32_t slot) {
    // The instance's audio work area (made with it) holds the samples and the scratch block:
    // nothing allocated per block, nothing thread-bound that would keep the library loaded.
    if (slot >= d.toneBusy.size() || r.blockLength == 0 ||
        r.soundBuffers.size() < size_t{4} * r.blockLength)
        return false;
    int16_t* samples = reinterpret_cast<int16_t*>(r.soundBuffers.data());
    int16_t* scratch = samples + r.blockLength;
    const size_t n = d.generator.Generate(samples, r.blockLength);
    if (n == 0) return false;
    InstancePlayPort port(r, v, 0);
    const LineCoding line = lineCodingOf(r, v);
    if (convertForLine(line, WaveFormat::Pcm16, reinterpret_cast<const uint8_t*>(samples), scratch,
                       port.slotData(slot), static_cast<uint32_t>(n)) != 0)
        return false;
    if (port.putBlock(slot, static_cast<uint32_t>(n), 0) != 0) return false;
    d.toneBusy[slot] = true;
    return true;
}

uint32_t sendThroughFacility(InstanceRecord& r, DtmfLine& d, std::string_view digits, uint32_t toneMs,
                             uint32_t gapMs) {
    const uint32_t plci = r.connection[0].word.load() & 0xFFFF;
    OutMessage req(capi::kFacility, capi::kReq);
    SetPlci(req.out(), static_cast<uint16_t>(plci));
    SetFacilitySelector(req.out(), facility::kDtmf);
    SetFacilityParameter(req.out(),
                         DtmfFacility(3, static_cast<uint16_t>(toneMs), static_cast<uint16_t>(gapMs), digits));
    d.sendPlci = plci;
    const uint32_t rc = sendAndWait(r, req.out(), Confirm::Facility);
    d.sendPlci = 0;
    return rc;
}

uint32_t sendInBand(InstanceRecord& r, DtmfLine& d, std::string_view digits, uint32_t toneMs, uint32_t gapMs) {
    ZELO32_LOCK(r.mediaLock);
    VoiceState& v = voiceOf(r);
    // Tones and a playing wave list would interleave in the same slots.
    if (d.generator.Busy() || tonesInFlight(d) || v.pump[0].playing()) return ZELO32_ERR_STATE;
    if (!d.generator.Start(digits, toneMs, gapMs)) return ZELO32_ERR_ARGUMENT;
    for (uint32_t s = 0; s < std::min<uint32_t>(r.windowCount, static_cast<uint32_t>(d.toneBusy.size())); ++s) {
        if (v.pump[0].busy(s)) continue;
        if (!toneStep(r, v, d, s)) break;
    }
    return 0;
}

}  // namespace

bool dtmfToneConfirmed(InstanceRecord& r, int connection, uint16_t slot, uint16_t info) {
    if (connection != 0) return false;
    ZELO32_LOCK(r.mediaLock);
    DtmfLine& d = dtmfOf(r);
    if (slot >= d.toneBusy.size() || !d.toneBusy[slot]) return false;
    d.toneBusy[slot] = false;
    if (info != 0) d.generator.Clear();
    if (!d.generator.Busy()) return false;
    return toneStep(r, voiceOf(r), d, slot);
}

}  // namespace zelo32

using namespace zelo32;

extern "C" int32_t ZELO32_DTMF_SEND(int32_t handle, const char* digits, int32_t toneMs, int32_t gapMs) {
    ZELO32_FRAME_INSTANCE("ZELO32_DTMF_SEND", handle, slot);
    InstanceRecord& r = instanceAt(slot);
    const std::string_view text = digits ? std::string_view(digits) : std::string_view();
    uint32_t rc;
    if (!digits || text.size() > DtmfToneGenerator::kMaxDigits) {
        rc = ZELO32_ERR_ARGUMENT;
    } else if (r.connection[0].callState.load() != state::kActive || r.bMode.load() != 1) {
        rc = ZELO32_ERR_STATE;
    } else if (lib().block().controllerField(r.controller, blk::CtrlCapabilities) & ZELO32_CAP_DTMF) {
        rc = sendThroughFacility(r, dtmfOf(r), text, static_cast<uint32_t>(toneMs), static_cast<uint32_t>(gapMs));
    } else {
        rc = sendInBand(r, dtmfOf(r), text, static_cast<uint32_t>(toneMs), static_cast<uint32_t>(gapMs));
    }
    tracef(handle, 8, "APPL-> ZELO32_DTMF_SEND(\"%s\",%lx,%lx): 0x%02lx", cleanTraceText(digits),
           static_cast<uint32_t>(toneMs), static_cast<uint32_t>(gapMs), rc);
    return static_cast<int32_t>(rc);
}
