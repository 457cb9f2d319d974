/*
 * Asks the CAPI driver what it supports by sending one request and decoding the answer. Each probe
 * creates a ProbeRegistration, checks result(), sends its request through ask or roundTrip, and
 * hands the copied reply to a parser; the registration ends with the probe's scope. The driver
 * must be loaded and the shared block filled beforehand, since registration takes its window and
 * packet sizes from there. The parsers check lengths before reading and leave the caller's results
 * untouched when they refuse an answer.
 */
#include "core/SetupProbes.h"

#include <sys/time.h>

#include <array>

#include "capi/CapiBuilders.h"
#include "core/InternalInstance.h"
#include "core/InternalTrace.h"
#include "core/InternalVendor.h"
#include "core/InternalWaits.h"
#include "core/SetupLibrary.h"
#include "zelo32.h"

namespace zelo32 {

namespace {

// Neither this nor le16 checks bounds, so callers must first make sure that off + 4 or off + 2
// bytes exist.
uint32_t le32(CapiIn p, size_t off) {
    return static_cast<uint32_t>(p[off]) | (static_cast<uint32_t>(p[off + 1]) << 8) |
           (static_cast<uint32_t>(p[off + 2]) << 16) | (static_cast<uint32_t>(p[off + 3]) << 24);
}
uint16_t le16(CapiIn p, size_t off) { return static_cast<uint16_t>(p[off] | (p[off + 1] << 8)); }

// A temporary registration that sends one FACILITY_REQ and takes the first message back,
// released on every path.
class ProbeRegistration {
public:
    // A constructor cannot return the driver's code, so it is kept in rc_, and callers must check
    // result() before sending.
    ProbeRegistration() {
        SharedBlock& b = lib().block();
        rc_ = lib().driver.registerAppl(1, b.u32(blk::WINDOWSIZE), b.u32(blk::PACKETSIZE), &applId_);
    }
    ~ProbeRegistration() {
        // A failed registration has no application id to give back.
        if (rc_ == 0) lib().driver.release(applId_);
    }
    uint32_t result() const { return rc_; }

    // Sends one request and takes the first message that comes back (a copy).
    bool roundTrip(CapiOut request, CapiBytes* reply) {
        // The id is known only after registration, so it is stamped here and callers can build
        // their request without it.
        SetApplId(request, static_cast<uint16_t>(applId_));
        if (putCapiMessage(applId_, request.data()) != 0) return false;
        auto wait = waitFor(WaitKind::Confirmation);
        // Splits milliseconds into seconds and microseconds: 2500 ms becomes 2 s and 500000 us.
        struct timeval tv{static_cast<time_t>(wait.count() / 1000),
                          static_cast<suseconds_t>((wait.count() % 1000) * 1000)};
        if (lib().driver.waitForMessage(applId_, &tv) != 0) return false;
        // The driver sets this pointer to memory not allocated here, so the message is copied into
        // reply before returning.
        unsigned char* raw = nullptr;
        if (lib().driver.getMessage(applId_, &raw) != 0 || !raw) return false;
        // The first two bytes of a CAPI message hold its total length, low byte first.
        CapiIn msg = MessageBytes(CapiIn(raw, static_cast<size_t>(raw[0] | (raw[1] << 8))));
        if (traceWanted(16)) traceCapiMessage(0, 16, msg);
        reply->assign(msg.begin(), msg.end());
        return true;
    }

    // The facility parameter of the answer, when it is FACILITY_CONF with Info 0.
    bool ask(uint32_t controller, uint16_t selector, CapiIn parameter, CapiBytes* answer) {
        std::array<uint8_t, kMessageBufferSize> m{};
        CapiOut out(m);
        InitMessage(out, capi::kFacility, capi::kReq);
        SetController(out, controller);
        SetFacilitySelector(out, selector);
        SetFacilityParameter(out, parameter);
        CapiBytes reply;
        if (!roundTrip(out, &reply)) return false;
        CapiIn msg(reply);
        uint8_t command = 0, sub = 0;
        uint16_t info = 1, sel = 0;
        CapiIn param;
        // The order matters: || stops at the first failure, so each field is compared only after
        // its getter succeeded. Another message arriving first makes the probe fail; it is not
        // skipped.
        if (!GetCommand(msg, &command) || command != capi::kFacility || !GetSubcommand(msg, &sub) ||
            sub != capi::kConf || !GetInfo(msg, &info) || info != 0 || !GetFacilitySelector(msg, &sel) ||
            sel != selector || !GetFacilityParameter(msg, &param))
            return false;
        // Copied because param refers to bytes of reply, which ends with this call.
        answer->assign(param.begin(), param.end());
        return true;
    }

private:
    unsigned applId_ = 0;
    uint32_t rc_ = 0;
};

// Function 0 (get supported services) with an empty parameter.
const uint8_t kGetSupported[] = {3, 0, 0, 0};

}  // namespace

// Offsets count from the structure's length byte: function at 1, parameter length at 3,
// result word at 4, then the values.
bool parseSupplementaryAnswer(CapiIn p, uint32_t* mask) {
    // The length byte does not count itself, so 9 means 10 bytes in all, just enough for the mask
    // at 6 to 9.
    if (p.empty() || p[0] < 9 || p.size() < 10) return false;
    // The inner length must cover the result word and the mask, 2 + 4 = 6.
    if (le16(p, 1) != 0 || p[3] < 6 || le16(p, 4) != 0) return false;
    *mask = le32(p, 6);
    return true;
}

bool parseSwitchAnswer(CapiIn p, SwitchProbe* out) {
    // More than 16 means at least 18 bytes in all, which covers the last narrow field at 14 to 17.
    if (p.empty() || p[0] <= 16 || p.size() < static_cast<size_t>(p[0]) + 1) return false;
    if (le16(p, 1) != 0 || p[3] <= 13 || le16(p, 4) != 0) return false;
    out->services = le32(p, 6);
    // The longer form has the two maxima 8 bytes further on. An inner length of 22 covers the
    // result word and five 32-bit values, the last at 22 to 25, hence the 26 bytes.
    bool wide = p[3] > 21 && p.size() >= 26;
    out->max1 = le32(p, wide ? 18 : 10);
    out->max2 = le32(p, wide ? 22 : 14);
    return true;
}

// Returns the driver's code if registration fails and 1 for any later failure. The mask is written
// only on success.
uint32_t probeSupplementaryServices(uint32_t controller, uint32_t* mask) {
    ProbeRegistration reg;
    if (reg.result() != 0) return reg.result();
    CapiBytes answer;
    if (!reg.ask(controller, facility::kSupplementaryServices, CapiIn(kGetSupported), &answer) ||
        !parseSupplementaryAnswer(answer, mask))
        return 1;
    return 0;
}

// Return values follow probeSupplementaryServices, and out is likewise written only on success.
uint32_t probeLineInterconnect(uint32_t controller, SwitchProbe* out) {
    ProbeRegistration reg;
    if (reg.result() != 0) return reg.result();
    CapiBytes answer;
    if (!reg.ask(controller, facility::kLineInterconnect, CapiIn(kGetSupported), &answer) ||
        !parseSwitchAnswer(answer, out))
        return 1;
    return 0;
}

namespace {

// One list of the audio-port answer: a structure holding entries of a 16-bit id, the name
// and a second text as structures, and a 32-bit value. Every read stays inside the list.
bool parsePortList(CapiIn& rest, std::vector<AudioPort>* out) {
    size_t size = StructSize(rest);
    if (size == 0) return false;
    CapiIn list = StructContent(rest.first(size));
    // Moves the caller's view past this list, so the next call starts at the following one.
    rest = rest.subspan(size);
    while (!list.empty()) {
        if (list.size() < 2) return false;
        AudioPort p;
        p.id = le16(list, 0);
        list = list.subspan(2);
        for (std::string* text : {&p.name, &p.text}) {
            size_t n = StructSize(list);
            if (n == 0) return false;
            CapiIn content = StructContent(list.first(n));
            text->assign(content.begin(), content.end());
            list = list.subspan(n);
        }
        if (list.size() < 4) return false;
        p.value = le32(list, 0);
        list = list.subspan(4);
        // Entries read before a malformed one stay in out, which is why parseAudioPortAnswer
        // collects into local vectors.
        out->push_back(std::move(p));
    }
    return true;
}

}  // namespace

uint32_t parseAudioPortAnswer(CapiIn data, std::vector<AudioPort>* in, std::vector<AudioPort>* out) {
    if (data.size() < 6) return ZELO32_ERR_VENDOR_REFUSED;
    // A nonzero info word is passed on as the return value; other malformed answers give
    // ZELO32_ERR_VENDOR_REFUSED.
    if (uint16_t info = le16(data, 0); info != 0) return info;
    if (le16(data, 2) != 3 || le16(data, 4) != 0) return ZELO32_ERR_VENDOR_REFUSED;
    CapiIn rest = data.subspan(6);
    std::vector<AudioPort> inputs, outputs;
    // Inputs come first in the answer, and both calls advance the same rest, so they cannot be
    // swapped. Bytes after the second list are ignored.
    if (!parsePortList(rest, &inputs) || !parsePortList(rest, &outputs)) return ZELO32_ERR_VENDOR_REFUSED;
    *in = std::move(inputs);
    *out = std::move(outputs);
    return 0;
}

uint32_t queryAudioPorts(std::vector<AudioPort>* in, std::vector<AudioPort>* out) {
    // Checked before registering, so without the flag the driver is not contacted.
    if (!lib().block().u32(blk::MakerFlag)) return ZELO32_ERR_CAPABILITY;
    ProbeRegistration reg;
    if (reg.result() != 0) return reg.result();
    std::array<uint8_t, kMessageBufferSize> m{};
    CapiOut request(m);
    InitMessage(request, capi::kManufacturer, capi::kReq);
    SetController(request, 0);
    SetManufacturerId(request, kManufacturerMorv);
    const uint8_t data[4] = {3, 0, 0, 0};
    SetManufacturerData(request, CapiIn(data, sizeof data));
    CapiBytes reply;
    // Any failed round trip is reported as a timeout, including a refused send.
    if (!reg.roundTrip(request, &reply)) return ZELO32_ERR_TIMEOUT;
    CapiIn msg(reply), answer;
    uint8_t command = 0, sub = 0;
    uint32_t id = 0;
    if (!GetCommand(msg, &command) || command != capi::kManufacturer || !GetSubcommand(msg, &sub) ||
        sub != capi::kConf || !GetManufacturerId(msg, &id) || id != 0x4D4F5256 ||
        !GetManufacturerData(msg, &answer))
        return ZELO32_ERR_VENDOR_REFUSED;
    uint32_t rc = parseAudioPortAnswer(answer, in, out);
    if (rc != 0) return rc;
    for (const AudioPort& p : *in) tracef(0, 2, "INT-> Orvacall audio-port in = \"%s\" 0x%02x", p.name, p.value);
    for (const AudioPort& p : *out) tracef(0, 2, "INT-> Orvacall audio-port out = \"%s\" 0x%02x", p.name, p.value);
    return 0;
}

}  // namespace zelo32
