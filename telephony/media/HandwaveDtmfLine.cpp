// The DTMF state machine of an instance: facility start and stop, the software fallback, the
// callback registration with its delayed switch-off, and where a character is delivered.
#include "media/HandwaveDtmfLine.h"

#include <fmt/format.h>

#include "capi/CapiBuilders.h"

namespace zelo32 {

namespace {

uint16_t startFunction(uint32_t mode) { return (mode & kDtmfModeToneDetection) ? 250 : 1; }
uint16_t stopFunction(uint32_t mode) { return (mode & kDtmfModeToneDetection) ? 251 : 2; }

// The low 16 bits of the mode travel only with function 1 and only when nonzero: mode 0x40000005
// sends characteristics 5, while 0x80000005 selects function 250 and sends none.
CapiBytes startParameter(uint32_t mode) {
    const uint16_t function = startFunction(mode);
    const uint16_t characteristics = static_cast<uint16_t>(mode & 0xFFFF);
    if (function == 1 && characteristics != 0) return DtmfFacility(function, 0, 0, {}, characteristics);
    return DtmfFacility(function, 0, 0, {});
}

}  // namespace

// Leaves facilityState alone; softwareRunning needs kOff, which the callers set or have already
// checked.
void DtmfLine::startSoftware(DtmfPort& port, uint32_t m) {
    detector.Init(m);
    port.debug(fmt::format("DTMF-tresh {:8} ", detector.threshold()));
}

// Sends the facility start; a refused put falls back to the software detector.
static uint32_t sendStart(DtmfLine& d, DtmfPort& port) {
    // The put error is still returned although the software detector takes over, so a nonzero
    // result does not mean that detection is off.
    const uint32_t rc = port.putFacility(startParameter(d.mode));
    if (rc != 0) {
        d.startSoftware(port, d.mode);
        d.facilityState = dtmf_state::kOff;
    } else {
        d.facilityState = dtmf_state::kStartSent;
    }
    return rc;
}

uint32_t DtmfLine::start(DtmfPort& port, uint32_t m) {
    // Stored before the early returns, because a delayed start in b3Active or facilityConfirmed
    // reads it later.
    mode = m;
    // A callback already set means an earlier registration went through here; setCallback
    // therefore assigns the callback only after calling start.
    if (callback) return 0;
    if (facilityState == dtmf_state::kStopSent) {
        // The stop is still unconfirmed, so the new start is held back until facilityConfirmed
        // sees its answer.
        facilityState = dtmf_state::kRestart;
        return 0;
    }
    if (facilityState != dtmf_state::kOff) return 0;
    if (!port.controllerHasDtmf()) {
        startSoftware(port, m);
        return 0;
    }
    if (!port.callActive()) {
        facilityState = dtmf_state::kWaitB3;
        return 0;
    }
    return sendStart(*this, port);
}

uint32_t DtmfLine::stop(DtmfPort& port) {
    if (facilityState == dtmf_state::kActive && port.callActive()) {
        const uint32_t rc = port.putFacility(DtmfFacility(stopFunction(mode), 0, 0, {}));
        // After a refused put the facility is still running, so the state stays kActive and a
        // later stop can try again.
        facilityState = rc != 0 ? dtmf_state::kActive : dtmf_state::kStopSent;
        return rc;
    }
    facilityState = dtmf_state::kOff;
    return 0;
}

void DtmfLine::facilityConfirmed(DtmfPort& port, uint16_t info) {
    switch (facilityState) {
    case dtmf_state::kStartSent:
        if (info == 0) {
            facilityState = dtmf_state::kActive;
        } else {
            // The controller accepted the message but refused the function, so detection moves to
            // received audio.
            startSoftware(port, mode);
            facilityState = dtmf_state::kOff;
        }
        break;
    case dtmf_state::kStopSent:
        facilityState = info == 0 ? dtmf_state::kOff : dtmf_state::kActive;
        break;
    case dtmf_state::kRestart:
        // Sent whatever info says about the stop, since detection is wanted again either way.
        sendStart(*this, port);
        break;
    default:
        break;
    }
}

void DtmfLine::b3Active(DtmfPort& port, bool alwaysOn) {
    if (!port.controllerHasDtmf()) return;
    // A start that waited for B3 is carried out even when a callback is registered by now:
    // otherwise that call would never detect anything.
    if (facilityState == dtmf_state::kWaitB3 || (callback == nullptr && alwaysOn)) sendStart(*this, port);
}

uint32_t DtmfLine::setCallback(DtmfPort& port, ZELO32_TEXT_PROC cb, uint32_t m, const DtmfOptions& o,
                               std::string* handOver) {
    // Detection is still running during the countdown, so only the callback changes and m is
    // ignored. The buffer is emptied even when it is not handed over.
    if (offCountdown != 0) {
        callback = cb;
        offCountdown = 0;
        if (o.bufferDtmf && handOver) *handOver = digits;
        digits.clear();
        return 0;
    }
    toneRole = 0;
    uint32_t rc = 0;
    // With alwaysOn and a facility state other than kOff, the running detection and its mode are
    // kept.
    if (!(o.alwaysOn && facilityState != dtmf_state::kOff)) rc = start(port, m);
    callback = cb;
    return rc;
}

void DtmfLine::removeCallback(const DtmfOptions& o) {
    if (o.alwaysOn && facilityState != dtmf_state::kOff) {
        callback = nullptr;
        return;
    }
    // Without a callback nothing happens, so removing twice does not restart the countdown.
    if (callback) {
        callback = nullptr;
        offCountdown = kDtmfOffTicks;
    }
}

int32_t DtmfLine::tick(DtmfPort& port, const DtmfOptions& o) {
    // A countdown of 2 gives -1 on the first tick and acts on the second.
    if (offCountdown == 0 || --offCountdown != 0) return -1;
    digits.clear();
    if (facilityState != dtmf_state::kOff && !o.alwaysOn) return static_cast<int32_t>(stop(port));
    return 0;
}

DtmfLine::Sink DtmfLine::sinkFor() const {
    if (callback) return Sink::Callback;
    if (offCountdown != 0) return Sink::Buffer;
    return Sink::Lost;
}

void DtmfLine::buffer(std::string_view text) {
    // The inner min keeps the subtraction from wrapping. With 250 characters held and 10 arriving,
    // 5 are kept and the rest cut off.
    const size_t room = kDigitBufferMax - std::min(digits.size(), kDigitBufferMax);
    digits.append(text.substr(0, room));
}

// toneRole changes only on X or Y in either case and otherwise keeps its value. It is set before
// the mapping, so an answer tone passed on as 'X' still has role 1.
char DtmfLine::classify(char c, bool mapCed) {
    if (c == 'X' || c == 'x') toneRole = 2;
    if (c == 'Y' || c == 'y') {
        toneRole = 1;
        if (mapCed) return c == 'Y' ? 'X' : 'x';
    }
    return c;
}

void DtmfLine::reset() {
    callback = nullptr;
    mode = 0;
    facilityState = dtmf_state::kOff;
    offCountdown = 0;
    digits.clear();
    toneRole = 0;
    detector.Init(0);
    lastDigit = 0;
    lastDigitTime = 0;
    // Atomics cannot be copied, so the entries are cleared one by one.
    for (auto& f : interconnect) f = 0;
}

// Option 2 clamps on every call, option 1 only where callKind is 1, other values on none.
bool clampApplies(uint32_t clampingOption, uint32_t callKind) {
    return clampingOption == 2 || (clampingOption == 1 && callKind == 1);
}

}  // namespace zelo32
