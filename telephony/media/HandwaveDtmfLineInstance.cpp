// DTMF bound to an instance: its state, the delivery of characters to the application, the
// facility indications and confirmations, received audio through the software detector, the
// timer's switch-off and ZELO32_ON_DTMF.
#include <algorithm>
#include <memory>

#include "calls/Handc20.h"
#include "calls/Handc20Call.h"
#include "calls/Handc20Message.h"
#include "media/HandwaveDtmfLine.h"
#include "media/HandwaveInstance.h"
#include "core/InternalHooks.h"
#include "exports/Zelo32Frame.h"
#include "tavrix/platform/Clock.h"
#include "tavrix/platform/Debug.h"

namespace zelo32 {

namespace {

// Indexed by instance slot, as is DtmfLine::interconnect; that array has 512 entries, so
// kMaxInstances must not exceed 512.
UnitTable<std::array<DtmfLine, kMaxInstances>> dtmfLines;

std::array<DtmfLine, kMaxInstances>& dtmfTable() { return dtmfLines.get(); }

uint32_t nowMs() { return tavrix::platform::Clock::real().tickCount(); }

// Adapter through which DtmfLine reaches its instance. It is built as a local for one call and
// holds only a reference, so it must not outlive the record.
class InstanceDtmfPort : public DtmfPort {
public:
    explicit InstanceDtmfPort(InstanceRecord& r) : r_(r) {}
    uint32_t putFacility(const CapiBytes& parameter) override {
        OutMessage req(capi::kFacility, capi::kReq);
        SetPlci(req.out(), static_cast<uint16_t>(r_.connection[0].word.load()));
        SetFacilitySelector(req.out(), facility::kDtmf);
        SetFacilityParameter(req.out(), parameter);
        return sendMessage(r_, req.out());
    }
    bool controllerHasDtmf() override {
        return (lib().block().controllerField(r_.controller, blk::CtrlCapabilities) & ZELO32_CAP_DTMF) != 0;
    }
    bool callActive() override { return r_.connection[0].callState.load() == state::kActive; }
    void trace(const std::string& line) override { tracef(r_.handle.load(), 2, "%s", line); }
    void debug(const std::string& line) override { tavrix::platform::debugOutput(line); }

private:
    InstanceRecord& r_;
};

// The null test keeps a zero character from being looked up in the strip list.
bool stripped(const DtmfOptions& o, char c) { return c != 0 && o.strip.find(c) != std::string::npos; }

// The character and, unless the mode says otherwise, the end-of-digit blank.
void deliverWithBlank(InstanceRecord& r, DtmfLine& d, char c, bool blankStraight) {
    const char text[2] = {c, 0};
    deliverDtmf(r, text);
    // Uses the mode stored by start, so a callback registered during the countdown keeps the
    // earlier blank setting.
    if (d.mode & kDtmfModeNoBlank) return;
    // A direct call leaves lastDigit and lastDigitTime untouched, whereas a blank sent through
    // deliverDtmf is recorded there like any other character.
    if (blankStraight && d.callback) {
        d.callback(r.handle.load(), " ", r.userValue);
        return;
    }
    deliverDtmf(r, " ");
}

}  // namespace

void freeDtmfTable() { dtmfLines.free(); }

DtmfLine& dtmfOf(InstanceRecord& r) { return dtmfTable()[static_cast<size_t>(r.slot)]; }
DtmfLine& dtmfAtSlot(int slot) { return dtmfTable()[static_cast<size_t>(slot)]; }

// Read afresh on each use, so a changed option takes effect without a new registration.
DtmfOptions dtmfOptions() {
    SharedBlock& b = lib().block();
    DtmfOptions o;
    o.mapCed = b.u32(blk::MAPCED) != 0;
    o.bufferDtmf = b.u32(blk::BUFFERDTMF) != 0;
    o.alwaysOn = b.u32(blk::DTMFALWAYSON) != 0;
    o.clamping = b.u32(blk::DTMFCLAMPING);
    o.clampTime = b.u32(blk::CLAMPTIME);
    o.strip = b.text(blk::STRIPDTMF, blk::STRIPDTMF_SIZE);
    return o;
}

void deliverDtmf(InstanceRecord& r, std::string_view text) {
    DtmfLine& d = dtmfOf(r);
    const int32_t h = r.handle.load();
    const std::string t(text);
    // Clamping looks at the first character only, so a handed-over buffer is delivered or dropped
    // as a whole.
    const char c = text.empty() ? 0 : text[0];
    const uint32_t now = nowMs();
    // Blanks skip clamping: they follow digits on every connection and would match one another.
    if (c != ' ') {
        const DtmfOptions o = dtmfOptions();
        if (clampApplies(o.clamping, r.callKind.load())) {
            for (int j = 0; j < kMaxInstances; ++j) {
                if (!(d.interconnect[static_cast<size_t>(j)].load() & 2)) continue;
                const DtmfLine& peer = dtmfTable()[static_cast<size_t>(j)];
                // Unsigned subtraction stays right when the tick count wraps: 0x10 minus
                // 0xFFFFFFF0 is 32 ms. With a clamp time of 250, a '5' heard 180 ms after the
                // peer's '5' is dropped, and one heard after 250 ms is delivered.
                const uint32_t since = now - peer.lastDigitTime.load();
                if (peer.lastDigit.load() == c && since < o.clampTime) {
                    tracef(h, 8, "DLL-> DTMFClamping(\"%s\",%dmsec)", t, since);
                    // Returning before the record below keeps a dropped echo from clamping the
                    // peer in turn.
                    return;
                }
                tracef(h, 8, "DLL-> NoDTMFClamping(\"%s\",%dmsec)", t, since);
            }
        }
    }
    switch (d.sinkFor()) {
    case DtmfLine::Sink::Callback:
        tracef(h, 8, "DLL-> ON_DTMF(\"%s\")", t);
        // The callers in this file hold callbackLock, under which ZELO32_ON_DTMF also changes the
        // callback, so it cannot be unregistered there between sinkFor and this call.
        d.callback(h, t.c_str(), r.userValue);
        break;
    case DtmfLine::Sink::Buffer:
        tracef(h, 8, "DLL-> ON_DTMF(buffering for later use)");
        d.buffer(text);
        break;
    case DtmfLine::Sink::Lost:
        tracef(h, 8, "DLL-> ON_DTMF(delay expired - data is lost)");
        break;
    }
    // Recorded for buffered and lost characters too, so connected instances can clamp against a
    // digit this application never received.
    d.lastDigit = c;
    d.lastDigitTime = now;
}

void dtmfFacilityIndication(InstanceRecord& r, CapiIn digits) {
    const DtmfOptions o = dtmfOptions();
    ZELO32_LOCK(r.callbackLock);
    DtmfLine& d = dtmfOf(r);
    for (uint8_t raw : digits) {
        const char c = d.classify(static_cast<char>(raw), o.mapCed);
        // Copied before the test for a receiver, so the tone role is kept up to date even when
        // nobody takes the character.
        r.toneRole = d.toneRole;
        if (!(d.callback || (d.offCountdown != 0 && o.bufferDtmf))) continue;
        // The strip list is compared with the mapped character: under MAPCED an answer tone is
        // removed by an 'X' in the list, not by a 'Y'.
        if (stripped(o, c)) {
            const char text[2] = {c, 0};
            tracef(r.handle.load(), 8, "DLL-> ON_DTMF(\"%s\",removed)", text);
            continue;
        }
        deliverWithBlank(r, d, c, true);
    }
}

void dtmfFacilityConfirmation(InstanceRecord& r, uint32_t address, uint16_t info, CapiIn parameter) {
    DtmfLine& d = dtmfOf(r);
    const uint32_t plci = address & 0xFFFF;
    // Sending and detection share this confirmation. A nonzero sendPlci equal to the PLCI marks a
    // waiting send; anything else goes to the detection state machine.
    if (d.sendPlci.load() != 0 && d.sendPlci.load() == plci) {
        uint32_t result = info;
        if (result == 0) {
            // Info 0 only means the request was accepted; the outcome is a little-endian word in
            // the parameter. Bytes 02 00 become 0x7002, and fewer than two bytes count as a
            // refusal.
            const CapiIn content = StructContent(parameter);
            if (content.size() < 2)
                result = ZELO32_ERR_VENDOR_REFUSED;
            else if ((content[0] | (content[1] << 8)) != 0)
                result = 0x7000u + static_cast<uint32_t>(content[0] | (content[1] << 8));
        }
        d.sendPlci = 0;
        // The result must be stored before the event is set, or a woken waiter could read the
        // previous one.
        r.info(Confirm::Facility) = static_cast<uint16_t>(result);
        r.event(Confirm::Facility).set();
        return;
    }
    ZELO32_LOCK(r.callbackLock);
    InstanceDtmfPort port(r);
    d.facilityConfirmed(port, info);
}

void dtmfVoiceActive(InstanceRecord& r) {
    const DtmfOptions o = dtmfOptions();
    ZELO32_LOCK(r.callbackLock);
    InstanceDtmfPort port(r);
    dtmfOf(r).b3Active(port, o.alwaysOn);
}

void dtmfDataIndication(InstanceRecord& r, const uint8_t* data, uint32_t n) {
    if (n == 0) return;
    const DtmfOptions o = dtmfOptions();
    ZELO32_LOCK(r.callbackLock);
    DtmfLine& d = dtmfOf(r);
    // Checked under the lock, so audio is decoded only while the facility is off and a callback or
    // countdown exists.
    if (!d.softwareRunning()) return;
    const G711Tables tables(lib().block().data() + blk::G711Tables);
    const bool ulaw = callOf(r).law.load() == kLawUlaw;
    int16_t samples[256];  // in pieces: the detector keeps its block state between calls
    for (uint32_t done = 0; done < n;) {
        // 600 bytes are handled as 256, 256 and 88.
        const uint32_t piece = std::min<uint32_t>(n - done, 256);
        if (ulaw)
            tables.UlawToLinear(data + done, samples, piece);
        else
            tables.AlawToLinear(data + done, samples, piece);
        done += piece;
        // Step returns a view into the detector's own output, which Step and Init clear. The copy
        // keeps the loop independent of what the application's callback sets off.
        const std::string found(d.detector.Step(samples, piece));
        for (char c : found) {
            const char mapped = d.classify(c, o.mapCed);
            r.toneRole = d.toneRole;
            deliverWithBlank(r, d, mapped, false);
        }
    }
}

int32_t dtmfOffTick(InstanceRecord& r) {
    InstanceDtmfPort port(r);
    return dtmfOf(r).tick(port, dtmfOptions());
}

void dtmfReset(InstanceRecord& r, bool newRegistration) {
    DtmfLine& d = dtmfOf(r);
    if (newRegistration) {
        d.reset();
        return;
    }
    // The registration, and digits kept after it was removed, belong to the call that ended: a
    // callback left over would make the next call's registration skip the facility start.
    d.callback = nullptr;
    // No facility stop is sent here; the state is simply dropped with the call. The mode and the
    // interconnect marks stay as they are.
    d.facilityState = dtmf_state::kOff;
    d.offCountdown = 0;
    d.digits.clear();
    d.toneRole = 0;
    d.generator.Clear();
    d.toneBusy = {};
    d.sendPlci = 0;
}

}  // namespace zelo32

using namespace zelo32;

extern "C" int32_t ZELO32_ON_DTMF(int32_t handle, ZELO32_TEXT_PROC callback, uint32_t mode) {
    ZELO32_FRAME_INSTANCE("ZELO32_ON_DTMF", handle, slot);
    InstanceRecord& r = instanceAt(slot);
    const DtmfOptions o = dtmfOptions();
    const void* p = reinterpret_cast<const void*>(callback);
    uint32_t rc = 0;
    ZELO32_LOCK(r.callbackLock);
    DtmfLine& d = dtmfOf(r);
    InstanceDtmfPort port(r);
    if (!callback) {
        // Removal reports 0 at once; any error of the later facility stop comes out of
        // dtmfOffTick.
        d.removeCallback(o);
        tracef(handle, 8, "APPL-> ZELO32_ON_DTMF(delay off:%s/%x): 0x%x", tracePointer(p), d.offCountdown, rc);
        return 0;
    }
    if (d.offCountdown != 0) {
        std::string handOver;
        rc = d.setCallback(port, callback, mode, o, &handOver);
        tracef(handle, 8, "APPL-> ZELO32_ON_DTMF(delay on:%s): 0x%x", tracePointer(p), rc);
        // Must follow setCallback: before it, sinkFor would answer Buffer and the digits would go
        // back into the buffer. They arrive as one string, without blanks between them.
        if (!handOver.empty()) deliverDtmf(r, handOver);
        return static_cast<int32_t>(rc);
    }
    // No countdown is running here, so there are no digits to hand over.
    rc = d.setCallback(port, callback, mode, o, nullptr);
    // setCallback has set the role to 0 on this path, and the record's copy has to follow.
    r.toneRole = d.toneRole;
    tracef(handle, 8, "APPL-> ZELO32_ON_DTMF(%s): 0x%x", tracePointer(p), rc);
    return static_cast<int32_t>(rc);
}
