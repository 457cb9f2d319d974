// Rules of the call state machine that depend on nothing but their inputs: number texts,
// call kinds and CIP values, the redirecting number's encodings, B protocols by mode and the
// fax block.
#include <algorithm>
#include <cstring>

#include "calls/Handc20.h"
#include "calls/Handc20Call.h"
#include "core/InternalInstance.h"
#include "core/SetupLibrary.h"
#include "core/InternalHooks.h"

namespace zelo32 {

namespace {

// Translates between call parameters and the bytes and codes that call requests carry. The number
// helpers split or build number and subaddress structures, with display prefixes taken from the
// shared block's options. bProtocolInputs collects an instance's settings, and bProtocolForMode
// turns those inputs plus a mode into a B protocol, decoding the fax block on the way for the fax
// modes. The fax block functions share one fixed byte layout, so encoder and decoder must change
// together. The per-call data lives in a table indexed by the instance's slot and reached through
// callOf.
std::string prefixOption(blk::Prefix p) {
    return lib().block().text(blk::Prefixes + p * blk::PrefixSize, blk::PrefixSize);
}

// Stores the low byte first whatever the host's byte order: 0x1234 becomes 34 12. get16 reads the
// same order back.
void put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Stops at the first zero or at size, so a field filled to its last byte without a terminator is
// not read past its end.
std::string textAt(const uint8_t* p, size_t size) {
    size_t n = 0;
    while (n < size && p[n]) ++n;
    return std::string(reinterpret_cast<const char*>(p), n);
}

// Copies at most size - 1 bytes, so the last byte keeps the zero from the memset: a text of 40
// characters in a 32-byte field keeps 31. size must be at least 1, as size - 1 would wrap at 0.
void putText(uint8_t* p, size_t size, std::string_view text) {
    std::memset(p, 0, size);
    std::memcpy(p, text.data(), std::min(text.size(), size - 1));
}

bool has(uint32_t caps, uint32_t bit) { return (caps & bit) != 0; }

}  // namespace

// ---- Numbers ------------------------------------------------------------------------------

NumberPrefixes prefixesFromOptions() {
    NumberPrefixes p;
    p.numPlan = prefixOption(blk::NUMPLAN);
    p.unscreened = prefixOption(blk::UNSCREENED);
    p.screenFail = prefixOption(blk::SCREENFAIL);
    p.restricted = prefixOption(blk::RESTRICTED);
    p.interworking = prefixOption(blk::INTERWORKING);
    p.national = prefixOption(blk::NATIONAL);
    p.international = prefixOption(blk::INTERNATIONAL);
    p.subscriber = prefixOption(blk::SUBSCRIBER);
    return p;
}

std::string prefixedNumber(CapiIn whole, const NumberPrefixes& p, bool allSteps) {
    // An absent number still takes the prefixes of presentation and screening 0, type 0, plan 1.
    const bool absent = StructContent(whole).empty();
    const PartyNumber n = absent ? PartyNumber{} : ReadCallingNumber(whole);
    // Presentation sits in bits 5 and 6 and screening in bits 0 and 1 of one octet: 0xA1 gives
    // presentation 1 and screening 1. The other octet holds the plan in its low four bits and the
    // type in bits 4 to 6: 0x21 gives plan 1 and type 2.
    const uint32_t presentation = absent ? 0 : (n.presentation >> 5) & 3;
    const uint32_t screening = absent ? 0 : n.presentation & 3;
    const uint32_t plan = absent ? 1 : n.type & 0x0F;
    const uint32_t type = absent ? 0 : (n.type >> 4) & 7;
    std::string text;
    if (presentation == 1) text += p.restricted;
    else if (presentation == 2) text += p.interworking;
    // The order of the steps is the order of the prefixes in the text. With allSteps, presentation
    // 1, screening 0, plan 1 and type 2 give restricted, unscreened, national, then the digits;
    // without it the unscreened prefix drops out.
    if (allSteps) {
        if (screening == 0) text += p.unscreened;
        else if (screening == 2) text += p.screenFail;
        if (plan != 0 && plan != 1) text += p.numPlan;
    }
    if (type == 1) text += p.international;
    else if (type == 2) text += p.national;
    else if (type == 4) text += p.subscriber;
    return text + n.digits;
}

std::string subaddressText(CapiIn whole) {
    CapiIn c = StructContent(whole);
    if (c.empty()) return {};
    // A leading 0x80 is followed by one more byte that is not text, so both are skipped; otherwise
    // just the type byte is. Content 80 50 31 32 gives "12", and content with nothing behind those
    // bytes gives an empty string.
    size_t from = c[0] == 0x80 ? 2 : 1;
    if (from >= c.size()) return {};
    return std::string(reinterpret_cast<const char*>(c.data()) + from, c.size() - from);
}

// Not an exact inverse of cipOfService: CIP 1 and 16 both become kind 2, which maps back to 16. An
// unlisted CIP gives 0.
uint32_t kindOfCip(uint16_t cip) {
    switch (cip) {
    case 4: return 1;
    case 1: case 16: return 2;
    case 17: return 3;
    case 2: return 4;
    default: return 0;
    }
}

uint16_t cipOfService(uint32_t service, uint32_t mode, uint32_t outFaxType) {
    switch (service) {
    case 1: return 4;
    case 2: return 16;
    // A nonzero outFaxType replaces the default of 17 and is cut to 16 bits.
    case 3: return static_cast<uint16_t>(outFaxType != 0 ? outFaxType : 17);
    case 4: return 2;
    case 5: return mode == 5 ? 4 : 2;
    default: return 0;
    }
}

// The top two bits of mode choose the encoding and its low seven bits give the reason r. Each
// length byte is computed from the digit count n, so adding or removing a byte in a template means
// adjusting every length that encloses it.
std::optional<CapiBytes> redirectingNumberStruct(std::string_view number, uint32_t mode, uint8_t id) {
    const size_t n = number.size();
    const uint8_t r = static_cast<uint8_t>(mode & 0x7F);
    // The two reason tables differ in r = 10 alone: it becomes 4 in reasonB and falls to 0 in
    // reasonA. Encoding 0 uses neither and sends r itself with the top bit set.
    const uint8_t reasonA = r == 1 ? 2 : r == 2 ? 3 : r == 15 ? 1 : 0;
    const uint8_t reasonB = r == 1 ? 2 : r == 2 ? 3 : r == 10 ? 4 : r == 15 ? 1 : 0;
    const uint32_t encoding = mode >> 30;
    // This is the structure's own first byte, the count of bytes after it. It may reach 254, since
    // 255 introduces CAPI's long length form. Encoding 1 carries the number twice, so 107 digits
    // give 2 * 107 + 40 = 254 and pass, while 108 give 256 and are refused.
    const size_t longest = encoding == 1 ? 2 * n + 0x28 : encoding == 0 ? n + 5 : encoding == 2 ? n + 0x1A : n + 0x29;
    if (longest > 254) return std::nullopt;
    // The narrowing loses nothing: every length passed here is at most longest, which was just
    // checked.
    const auto b = [](size_t v) { return static_cast<uint8_t>(v); };
    CapiBytes out;
    auto add = [&](std::initializer_list<uint8_t> bytes) { out.insert(out.end(), bytes); };
    auto digits = [&] { out.insert(out.end(), number.begin(), number.end()); };
    switch (encoding) {
    case 0:
        // With 5 digits and r = 15 the bytes before the digits are 0A 74 08 01 00 8F: ten bytes
        // follow the first, eight follow the third.
        add({b(n + 5), 0x74, b(n + 3), 0x01, 0x00, static_cast<uint8_t>(r | 0x80)});
        digits();
        break;
    case 1:
        add({b(2 * n + 0x28), 0x1C, b(2 * n + 0x26), 0x91, 0xAA, 0x06, 0x80, 0x01, 0x00, 0x82, 0x01, 0x00,
             0x8B, 0x01, 0x00, 0xA1, b(2 * n + 0x18), 0x02, 0x01, id, 0x06, 0x2B, 0x0C, 0x09, 0x15, 0x30,
             b(2 * n + 0x0E), 0x02, 0x01, 0x01, 0x0A, 0x01, reasonA, 0xA1, b(n + 2), 0xA0, b(n)});
        digits();
        add({0xA2, b(n + 2), 0xA0, b(n)});
        digits();
        break;
    case 2:
        add({b(n + 0x1A), 0x1C, b(n + 0x18), 0x91, 0xA1, b(n + 0x15), 0x02, 0x01, id, 0x02, 0x01, 0x0F, 0x30,
             b(n + 0x0D), 0x02, 0x01, 0x01, 0x0A, 0x01, reasonB, 0xA1, b(n + 2), 0x80, b(n)});
        digits();
        // These three bytes behind the digits are already counted in the enclosing lengths above,
        // so they must stay the last thing added.
        add({0x0A, 0x01, 0x01});
        break;
    default:
        add({b(n + 0x29), 0x1C, b(n + 0x27), 0x9F, 0xAA, 0x06, 0x80, 0x01, 0x00, 0x82, 0x01, 0x00, 0x8B, 0x01,
             0x00, 0xA1, b(n + 0x19), 0x02, 0x01, id, 0x02, 0x01, 0x15, 0x30, b(n + 0x11), 0x02, 0x01, 0x01,
             0x0A, 0x01, reasonA, 0xA1, b(n + 9), 0xA0, b(n + 7), 0xA5, b(n + 5), 0x0A, 0x01, 0x00, 0x12, b(n)});
        digits();
        break;
    }
    return out;
}

CapiBytes callingNumberStruct(std::string_view number, uint8_t type, const OutgoingTypes& t) {
    uint8_t presentation = t.allowType;
    // An empty prefix option would match every number, hence the test before starts_with. At most
    // one prefix is removed, with restricted tried first, and the digits behind it go out without
    // it.
    if (!t.restricted.empty() && number.starts_with(t.restricted)) {
        presentation = t.restrictType;
        number.remove_prefix(t.restricted.size());
    } else if (!t.interworking.empty() && number.starts_with(t.interworking)) {
        presentation = t.interworkingType;
        number.remove_prefix(t.interworking.size());
    }
    return NumberStruct(type, presentation, number);
}

CapiBytes subaddressStruct(std::string_view text, uint8_t type) {
    if (text.empty()) return TextStruct({});
    if (type == 0x80) return NumberStruct(type, 0x50, text);  // NSAP: the authority byte follows
    return NumberStruct(type, text);
}

// ---- B protocols --------------------------------------------------------------------------

uint32_t bProtocolForMode(uint32_t mode, const BProtocolInputs& in, CapiBytes* out) {
    // Each path that returns 0 has assigned *out first; the error returns leave it as the caller
    // had it.
    const uint32_t caps = in.capabilities;
    const bool iso = has(caps, ZELO32_CAP_ISO8208), t90 = has(caps, ZELO32_CAP_T90);
    auto fax = [&](uint16_t format) -> uint32_t {
        const bool plus = has(caps, ZELO32_CAP_FAXG3PLUS);
        if (!plus && !has(caps, ZELO32_CAP_FAX)) return ZELO32_ERR_NO_FAX;
        // Without a fax block the configuration is built from a default FaxInfo rather than
        // refused.
        const FaxInfo f = in.faxBlock ? decodeFaxInfo(in.faxBlock) : FaxInfo{};
        FaxG3Config c;
        c.maxRate = f.rate;
        c.extended = plus;
        c.resolution = f.resolution;
        c.format = format;
        c.stationId = f.stationId;
        c.headLine = f.headLine;
        *out = FaxG3BProtocol(c);
        return 0;
    };
    switch (mode) {
    case 1:
        if (!has(caps, ZELO32_CAP_SPEECH)) return ZELO32_ERR_NO_SPEECH;
        *out = DefaultBProtocol();
        return 0;
    case 2: return fax(0);
    case 4: return fax(in.textCoding);
    case 3:
        if (!iso && !t90) return ZELO32_ERR_NO_FILETRANSFER;
        *out = in.explicitEft ? Iso8208HdlcBProtocol(iso ? 2 : 1, in.window) : HdlcBProtocol(iso ? 2 : 1);
        return 0;
    case 11:
        if (!iso && !t90) return ZELO32_ERR_NO_FILETRANSFER;
        *out = in.explicitEft ? Iso8208V110BProtocol(in.v110Iso3309, iso ? 2 : 1, in.window, &in.v110)
                              : DataBProtocol(in.v110Iso3309, iso ? 2 : 1, &in.v110);
        return 0;
    case 5:
        // The full modem capability is preferred; the asynchronous protocol is the fallback for
        // controllers that report just the second one.
        if (has(caps, ZELO32_CAP_MODEM)) *out = ModemBProtocol(in.pagingRate, in.pagingFormat);
        else if (has(caps, ZELO32_CAP_MODEM2)) *out = ModemAsyncBProtocol(in.pagingRate, in.pagingFormat);
        else return ZELO32_ERR_ARGUMENT;
        return 0;
    case 6:
        if (!has(caps, ZELO32_CAP_V110)) return ZELO32_ERR_ARGUMENT;
        *out = V110AsyncBProtocol(in.pagingRate, in.pagingFormat);
        return 0;
    case 7:
        if (!has(caps, ZELO32_CAP_V120)) return ZELO32_ERR_ARGUMENT;
        *out = V120BProtocol();
        return 0;
    case 8:
        if (!has(caps, ZELO32_CAP_X75)) return ZELO32_ERR_ARGUMENT;
        *out = X75BProtocol(in.window);
        return 0;
    case 9:
        if (!t90) return ZELO32_ERR_ARGUMENT;
        *out = Iso8208HdlcBProtocol(1, in.window);
        return 0;
    case 10:
        if (!iso) return ZELO32_ERR_ARGUMENT;
        *out = Iso8208HdlcBProtocol(2, in.window);
        return 0;
    case 12:
        if (!has(caps, ZELO32_CAP_MODEM)) return ZELO32_ERR_NO_SMS_MODEM;
        *out = ModemDefaultBProtocol();
        return 0;
    default:
        return ZELO32_ERR_ARGUMENT;
    }
}

BProtocolInputs bProtocolInputs(const InstanceRecord& r, uint32_t controller) {
    SharedBlock& b = lib().block();
    BProtocolInputs in;
    // Controllers count from 1. For a number out of range the table is not read and the
    // capabilities keep their default.
    if (controller >= 1 && controller <= blk::MaxControllers)
        in.capabilities = b.controllerField(controller, blk::CtrlCapabilities);
    in.window = static_cast<uint8_t>(r.windowCount);
    in.explicitEft = b.u32(blk::EXPLICITEFT) != 0;
    in.v110Iso3309 = static_cast<uint16_t>(b.u32(blk::V110_ISO3309));
    in.textCoding = static_cast<uint16_t>(b.u32(blk::TEXTCODING));
    return in;
}

// ---- Fax block ----------------------------------------------------------------------------

FaxBlock encodeFaxInfo(const FaxInfo& f) {
    // Layout: 32 bytes of station id, 128 bytes of headline, then four 16-bit words at 160, 162,
    // 164 and 166, so 168 bytes are in use.
    FaxBlock b{};
    putText(b.data(), 32, f.stationId);
    putText(b.data() + 32, 128, f.headLine);
    put16(b.data() + 160, f.resolution);
    put16(b.data() + 162, f.rate);
    put16(b.data() + 164, f.pages);
    put16(b.data() + 166, f.reasonB3);
    return b;
}

// Reads up to offset 167 without a null check, so the caller must pass a whole block;
// bProtocolForMode tests its pointer first.
FaxInfo decodeFaxInfo(const uint8_t* block) {
    FaxInfo f;
    f.stationId = textAt(block, 32);
    f.headLine = textAt(block + 32, 128);
    f.resolution = get16(block + 160);
    f.rate = get16(block + 162);
    f.pages = get16(block + 164);
    f.reasonB3 = get16(block + 166);
    return f;
}

void cutFaxRequestBlock(uint8_t* block) {
    if (!block) return;
    // Cuts the station id to 20 characters and the headline to 80. The bytes behind each zero stay
    // in the block, but textAt stops before them.
    block[20] = 0;
    block[32 + 80] = 0;
}

// ---- Call data of the instances -----------------------------------------------------------

void Callbacks::clear() {
    // Every callback is listed by hand; one added to the type later keeps its old pointer unless
    // it is added here too.
    connect = nullptr;
    connect2 = nullptr;
    disconnect = nullptr;
    active = nullptr;
    progress = nullptr;
    charge = nullptr;
    display = nullptr;
    keypad = nullptr;
    userUser = nullptr;
    chanId = nullptr;
    time = nullptr;
    ddi = nullptr;
    redir = nullptr;
    mwi = nullptr;
    name = nullptr;
    hold = nullptr;
    mwiInterrogate = nullptr;
    energy = nullptr;
}

void CallRecord::resetCall() {
    callingNumber.clear();
    secondCallingNumber.clear();
    calledNumber.clear();
    callingSubaddress.clear();
    calledSubaddress.clear();
    connectedNumber.clear();
    connectedSubaddress.clear();
    law = 0;
    v110 = {};
    hasV110 = false;
    {
        // The channel id is the one field cleared under a lock here, held just for the clear, so a
        // reader that takes channelMu does not meet a half-changed string.
        std::lock_guard lk(channelMu);
        channelId.clear();
    }
    // With phase 0 onHoldIndication ignores a hold answer that arrives late for the previous call.
    pendingPhase = 0;
    pagingWord = 0;
    pagingText.clear();
    fax = FaxInfo{};
    echoCancellerOn = false;
}

namespace {
UnitTable<std::array<CallRecord, kMaxInstances>> callRecords;
}

// The slot indexes the array unchecked, so it must lie between 0 and kMaxInstances - 1.
CallRecord& callOf(const InstanceRecord& r) { return callRecords.get()[static_cast<size_t>(r.slot)]; }

void freeCallTable() { callRecords.free(); }

}  // namespace zelo32
