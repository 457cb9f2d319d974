/*
 * Turns a raw CAPI profile into the word of capability bits for one controller. CapiProfile::parse
 * decodes the bytes, buildCapabilityWord tests the protocol masks and global options, and
 * supplementaryCapabilities adds the services reported by a separate probe. The functions depend
 * on nothing but their arguments: the probed mask and the flags that withhold a capability arrive
 * in CapabilityInputs.
 */
#include <cstring>

#include "core/SetupLibrary.h"
#include "zelo32.h"

namespace zelo32 {

namespace {
constexpr uint32_t bit(int n) { return 1u << n; }
bool all(uint32_t mask, uint32_t bits) { return (mask & bits) == bits; }
}  // namespace

// The caller must supply at least 64 bytes, because the manufacturer copy ends at 44 + 20. Bytes
// 20 to 43 are not kept.
CapiProfile CapiProfile::parse(const unsigned char* raw) {
    CapiProfile p;
    // Fields are little-endian and put together bytewise, so host byte order and alignment do not
    // matter: 02 01 gives 0x0102.
    auto w = [&](int off) { return static_cast<uint16_t>(raw[off] | (raw[off + 1] << 8)); };
    auto d = [&](int off) {
        return static_cast<uint32_t>(raw[off]) | (static_cast<uint32_t>(raw[off + 1]) << 8) |
               (static_cast<uint32_t>(raw[off + 2]) << 16) | (static_cast<uint32_t>(raw[off + 3]) << 24);
    };
    p.controllers = w(0);
    p.bChannels = w(2);
    p.globalOptions = d(4);
    p.b1 = d(8);
    p.b2 = d(12);
    p.b3 = d(16);
    std::memcpy(p.manufacturer, raw + 44, sizeof p.manufacturer);
    return p;
}

uint32_t supplementaryCapabilities(uint32_t mask, uint32_t wrongEct) {
    struct Map { int maskBit; uint32_t cap; };
    // Mask bits without a row, such as 4, 9 and 10, are ignored.
    static constexpr Map table[] = {
        {0, ZELO32_CAP_HOLD}, {1, ZELO32_CAP_TP},   {2, ZELO32_CAP_ECT},
        {3, ZELO32_CAP_3PTY}, {5, ZELO32_CAP_CD},   {6, ZELO32_CAP_MCID},
        {7, ZELO32_CAP_CCBS}, {8, ZELO32_CAP_MWI},  {11, ZELO32_CAP_MWI_INTERROGATE},
    };
    uint32_t caps = 0;
    for (const Map& m : table) {
        if (!(mask & bit(m.maskBit))) continue;
        // A nonzero wrongEct withholds ECT even though the mask reports it.
        if (m.cap == ZELO32_CAP_ECT && wrongEct) continue;
        caps |= m.cap;
    }
    return caps;
}

uint32_t buildCapabilityWord(const CapabilityInputs& in) {
    const CapiProfile& p = in.profile;
    // B1: 0 HDLC, 1 transparent, 2 V.110 async, 4 T.30, 7 modem, 8 modem async.
    // B2: 0 X.75, 1 transparent, 4 T.30, 7 modem, 9 V.120 async.
    // B3: 0 transparent, 1 T.90NL, 2 ISO 8208, 4 T.30, 5 T.30 extended, 7 modem.
    uint32_t caps = 0;
    // A protocol capability needs its bit in every layer it names. With b1 = 0x12, b2 = 0x12 and
    // b3 = 0x11, both SPEECH and FAX are set, but not FAXG3PLUS, which needs b3 bit 5.
    if (all(p.b1, bit(1)) && all(p.b2, bit(1)) && all(p.b3, bit(0))) caps |= ZELO32_CAP_SPEECH;
    if (all(p.b1, bit(4)) && all(p.b2, bit(4)) && all(p.b3, bit(4))) caps |= ZELO32_CAP_FAX;
    if (all(p.b1, bit(4)) && all(p.b2, bit(4)) && all(p.b3, bit(5))) caps |= ZELO32_CAP_FAXG3PLUS;
    if ((p.globalOptions & gopt::kDtmf) && !in.wrongDtmf) caps |= ZELO32_CAP_DTMF;
    if (p.globalOptions & gopt::kExternalEquipment) caps |= ZELO32_CAP_HANDSET;
    if (all(p.b1, bit(0)) && all(p.b2, bit(0)) && all(p.b3, bit(2))) caps |= ZELO32_CAP_ISO8208;
    if (all(p.b1, bit(0)) && all(p.b2, bit(0)) && all(p.b3, bit(1))) caps |= ZELO32_CAP_T90;
    if (all(p.b1, bit(7)) && all(p.b2, bit(7)) && all(p.b3, bit(7))) caps |= ZELO32_CAP_MODEM;
    if (all(p.b1, bit(2))) caps |= ZELO32_CAP_V110;
    if (all(p.b1, bit(0)) && all(p.b2, bit(9)) && all(p.b3, bit(0))) caps |= ZELO32_CAP_V120;
    if (all(p.b1, bit(8)) && all(p.b2, bit(1)) && all(p.b3, bit(0))) caps |= ZELO32_CAP_MODEM2;
    if (all(p.b1, bit(0)) && all(p.b2, bit(0))) caps |= ZELO32_CAP_X75;
    if ((p.globalOptions & gopt::kBChannelOperation) && !in.wrongBChanMode) caps |= ZELO32_CAP_BCHAN;
    if (p.globalOptions & gopt::kLineInterconnect) caps |= ZELO32_CAP_SWITCH;
    if (p.globalOptions & gopt::kEchoCancellation) caps |= ZELO32_CAP_EC;
    // The probed mask counts only if the profile itself announces supplementary services.
    if (p.globalOptions & gopt::kSupplementaryServices)
        caps |= supplementaryCapabilities(in.supplementaryMask, in.wrongEct);
    return caps;
}

}  // namespace zelo32
