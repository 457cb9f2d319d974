/*
 * Composes CAPI parameter structures as byte vectors and reads one of them, the ISO 8208 NCPI,
 * back. Writer collects the content with low bytes first, and nested structures are finished
 * before the one around them, so that each length prefix comes from content already complete. The
 * B protocol builders start from Protocols() and append the configurations in B1, B2, B3 order,
 * while most facility builders fill a parameter and leave the framing to Facility(). The functions
 * keep no state between calls apart from one constant set of default parameters.
 */
#include "capi/CapiBuilders.h"

#include <algorithm>

namespace zelo32 {
namespace {

// A small byte writer for structure contents.
class Writer {
public:
    Writer& u8(std::uint8_t v) {
        b_.push_back(v);
        return *this;
    }
    // Low byte first whatever the host's byte order: 0x1234 is written as 34 12.
    Writer& u16(std::uint16_t v) { return u8(static_cast<std::uint8_t>(v)).u8(static_cast<std::uint8_t>(v >> 8)); }
    Writer& u32(std::uint32_t v) {
        return u16(static_cast<std::uint16_t>(v)).u16(static_cast<std::uint16_t>(v >> 16));
    }
    Writer& zeros(std::size_t n) {
        b_.insert(b_.end(), n, 0);
        return *this;
    }
    Writer& raw(CapiIn bytes) {
        b_.insert(b_.end(), bytes.begin(), bytes.end());
        return *this;
    }
    Writer& text(std::string_view s) {
        b_.insert(b_.end(), s.begin(), s.end());
        return *this;
    }
    // A nested structure with the given content.
    Writer& strct(const CapiBytes& content, bool forceLong = false) {
        // The prefix is made from the finished content, so content must not be added to
        // afterwards; a later change to the source Writer does not reach this copy.
        AppendStruct(b_, content, forceLong);
        return *this;
    }
    Writer& strct(const Writer& content, bool forceLong = false) { return strct(content.b_, forceLong); }
    // A zero length byte keeps the place of a structure that has no content. Leaving it out would
    // make the reader take the next structure for this one.
    Writer& empty() { return u8(0); }
    // A structure given whole (an empty span counts as an empty structure).
    Writer& whole(CapiIn s) {
        // Only the bytes the structure's own prefix accounts for are copied; anything behind them
        // in the span is dropped. Size 0 becomes an empty structure, so the fields that follow
        // keep their position.
        const std::size_t size = StructSize(s);
        if (size == 0) return empty();
        return raw(s.first(size));
    }
    const CapiBytes& bytes() const { return b_; }
    // This content wrapped as one structure.
    CapiBytes asStruct(bool forceLong = false) const {
        CapiBytes out;
        // Three more bytes cover the longest prefix, 0xFF and a 16-bit length.
        out.reserve(b_.size() + 3);
        AppendStruct(out, b_, forceLong);
        return out;
    }

private:
    CapiBytes b_;
};

Writer B1Config(const V110Params& v) {
    Writer w;
    w.u16(v.rate).u16(v.dataBits).u16(v.parity).u16(v.stopBits);
    return w;
}

// Rate, then the format byte's bits per character (0-3), parity (5-6) and stop bits (4).
Writer FormatConfig(std::uint16_t rate, std::uint8_t format) {
    Writer w;
    // The words come in the same order as in B1Config. Format 0x38 gives 8 bits per character,
    // parity 1 and stop bits 1.
    w.u16(rate).u16(format & 0x0F).u16((format >> 5) & 0x03).u16((format >> 4) & 0x01);
    return w;
}

Writer X75Config(std::uint8_t window) {
    Writer w;
    w.u8(3).u8(1).u8(8).u8(window).empty();  // address A, address B, modulo, window, no XID
    return w;
}

Writer Iso8208Config(std::uint8_t window) {
    Writer w;
    w.u16(0).u16(0).u16(1).u16(1).u16(0).u16(0).u16(8).u16(window);  // LIC..HOC, modulo, window
    return w;
}

// The three protocol numbers have to come first; callers then add three configurations, an empty
// one where a layer needs none.
Writer Protocols(std::uint16_t b1, std::uint16_t b2, std::uint16_t b3) {
    Writer w;
    w.u16(b1).u16(b2).u16(b3);
    return w;
}

// Six bytes of protocol numbers and three empty configurations make nine, so Simple(1, 1, 0) is 09
// 01 00 01 00 00 00 00 00 00.
CapiBytes Simple(std::uint16_t b1, std::uint16_t b2, std::uint16_t b3) {
    Writer w = Protocols(b1, b2, b3);
    w.empty().empty().empty();
    return w.asStruct();
}

// The default is static because a reference to it is returned. With a non-null v the reference is
// to the caller's object and lives only as long as that does.
const V110Params& Or(const V110Params* v) {
    static const V110Params kDefault;
    return v ? *v : kDefault;
}

// Function word and the parameter structure of a facility request.
CapiBytes Facility(std::uint16_t function, const Writer& parameter, bool forceLong = false) {
    Writer w;
    // forceLong goes to the parameter and to the structure around it alike, so the outer prefix is
    // never short around a forced long one. With function 2 and no parameter content the result is
    // 03 02 00 00.
    w.u16(function).strct(parameter, forceLong);
    return w.asStruct(forceLong);
}

// A facility party number: public, the type byte, presentation byte, digits; or empty.
CapiBytes PartyNumberContent(std::uint8_t type, std::uint8_t presentation, std::string_view digits) {
    // Without digits even the three leading bytes are left out, so the caller's strct() writes a
    // zero-length structure and not a number without digits.
    if (digits.empty()) return {};
    Writer w;
    w.u8(1).u8(type).u8(presentation).text(digits);
    return w.bytes();
}

// "55" becomes 01 00 80 35 35.
CapiBytes MwiNumber(std::string_view digits) { return PartyNumberContent(0, 0x80, digits); }

}  // namespace

// ---- B protocol -------------------------------------------------------------------------

CapiBytes DefaultBProtocol() { return Simple(1, 1, 0); }
CapiBytes PlainBProtocol(std::uint16_t b1, std::uint16_t b2, std::uint16_t b3) {
    return Simple(b1, b2, b3);
}

CapiBytes DataBProtocol(std::uint16_t b1, std::uint16_t b3, const V110Params* v110) {
    Writer w = Protocols(b1, 0, b3);
    w.strct(B1Config(Or(v110))).empty().empty();
    return w.asStruct();
}

CapiBytes Iso8208V110BProtocol(std::uint16_t b1, std::uint16_t b3, std::uint8_t window,
                               const V110Params* v110) {
    Writer w = Protocols(b1, 0, b3);
    // One window value serves both layers, X.75 and ISO 8208.
    w.strct(B1Config(Or(v110))).strct(X75Config(window)).strct(Iso8208Config(window));
    return w.asStruct();
}

CapiBytes Iso8208HdlcBProtocol(std::uint16_t b3, std::uint8_t window) {
    Writer w = Protocols(0, 0, b3);
    w.empty().strct(X75Config(window)).strct(Iso8208Config(window));
    return w.asStruct();
}

CapiBytes X75BProtocol(std::uint8_t window) {
    Writer w = Protocols(0, 0, 0);
    w.empty().strct(X75Config(window)).empty();
    return w.asStruct();
}

CapiBytes HdlcBProtocol(std::uint16_t b3) { return Simple(0, 0, b3); }

CapiBytes V110AsyncBProtocol(std::uint16_t rate, std::uint8_t format) {
    Writer w = Protocols(2, 1, 0);
    w.strct(FormatConfig(rate, format)).empty().empty();
    return w.asStruct();
}

CapiBytes V120BProtocol() { return Simple(0, 9, 0); }

CapiBytes ModemBProtocol(std::uint16_t rate, std::uint8_t format) {
    Writer b1 = FormatConfig(rate, format);
    // These two words extend the B1 configuration to six. They must be added before b1 is nested
    // below, since strct() copies.
    b1.u16(0).u16(0);  // options, speed negotiation
    Writer b2;
    b2.u16(0);  // options
    Writer w = Protocols(7, 7, 7);
    w.strct(b1).strct(b2).empty();
    return w.asStruct();
}

CapiBytes ModemAsyncBProtocol(std::uint16_t rate, std::uint8_t format) {
    Writer b1 = FormatConfig(rate, format);
    b1.u16(0).u16(0);
    Writer w = Protocols(8, 1, 0);
    w.strct(b1).empty().empty().u8(0).u8(0);
    return w.asStruct();
}

CapiBytes ModemDefaultBProtocol() {
    Writer b1;
    // Fixed layout of 37 bytes. A field is found by its offset alone, so changing a width or a
    // zeros() count moves everything behind it.
    b1.u16(0).u16(8).zeros(7).u8(64).u8(24).u32(0x4000).u32(0).u32(512).zeros(12);
    Writer b2;
    b2.u16(0);
    Writer w = Protocols(7, 7, 7);
    w.strct(b1).strct(b2).empty();
    return w.asStruct();
}

CapiBytes FaxG3BProtocol(const FaxG3Config& fax) {
    Writer b1;
    b1.u16(fax.maxRate).u16(0).u16(0).u16(0);
    Writer b3;
    // Without the extended protocol only bit 0 of the resolution survives: 3 is sent as 1. The
    // same flag selects B3 protocol 5 or 4 below, and the two choices must stay together.
    b3.u16(fax.extended ? fax.resolution : (fax.resolution & 1))
        .u16(fax.format)
        .strct(CapiBytes(fax.stationId.begin(), fax.stationId.end()))
        .strct(CapiBytes(fax.headLine.begin(), fax.headLine.end()));
    Writer w = Protocols(4, 4, fax.extended ? 5 : 4);
    w.strct(b1).empty().strct(b3);
    // The global configuration is a fourth structure behind the B3 one. When it is not given
    // nothing is written for it, not even an empty structure.
    if (fax.bChannelOperation) {
        Writer global;
        global.u16(*fax.bChannelOperation);
        w.strct(global);
    }
    return w.asStruct();
}

// ---- Facility parameters ----------------------------------------------------------------

CapiBytes DtmfFacility(std::uint16_t function, std::uint16_t toneMs, std::uint16_t gapMs,
                       std::string_view digits, std::optional<std::uint16_t> characteristics) {
    Writer w;
    // The durations and digits stand directly behind the function word, without a parameter
    // structure around them, which is why Facility() is not used. Function 3, 100 ms, 50 ms and
    // "12" give 09 03 00 64 00 32 00 02 31 32.
    w.u16(function).u16(toneMs).u16(gapMs).strct(CapiBytes(digits.begin(), digits.end()));
    if (function == 1 && characteristics) {
        Writer c;
        c.u16(*characteristics);
        w.strct(c);
    }
    return w.asStruct();
}

CapiBytes SsGetSupportedServices() { return Facility(0, Writer{}); }

CapiBytes SsListen(std::uint32_t notificationMask) {
    Writer p;
    p.u32(notificationMask);
    return Facility(1, p);
}

CapiBytes SsHold() { return Facility(2, Writer{}); }
CapiBytes SsRetrieve() { return Facility(3, Writer{}); }

CapiBytes SsSuspend(std::string_view callIdentity) {
    Writer p;
    // The identity is a structure inside the parameter structure, so two prefixes precede it: "AB"
    // gives 06 04 00 03 02 41 42.
    p.strct(CapiBytes(callIdentity.begin(), callIdentity.end()));
    return Facility(4, p);
}

CapiBytes SsResume(std::string_view callIdentity) {
    Writer p;
    p.strct(CapiBytes(callIdentity.begin(), callIdentity.end()));
    return Facility(5, p);
}

namespace {
// The PLCI is a plain 32-bit value in the parameter: function 6 with PLCI 0x0101 gives 07 06 00 04
// 01 01 00 00.
CapiBytes PlciFacility(std::uint16_t function, std::uint32_t plci) {
    Writer p;
    p.u32(plci);
    return Facility(function, p);
}
}  // namespace

CapiBytes SsEct(std::uint32_t plci) { return PlciFacility(6, plci); }
CapiBytes Ss3ptyBegin(std::uint32_t plci) { return PlciFacility(7, plci); }
CapiBytes Ss3ptyEnd(std::uint32_t plci) { return PlciFacility(8, plci); }

CapiBytes SsCallDeflection(std::uint16_t presentationAllowed, std::uint8_t numberType,
                           std::string_view number, std::uint8_t subaddressType,
                           std::string_view subaddress) {
    Writer num;
    num.u8(1).u8(numberType).u8(0).text(number);
    Writer sub;
    if (!subaddress.empty()) {
        sub.u8(subaddressType);
        if (subaddressType == 0x80) sub.u8(0x50);  // AFI of IA5 characters
        sub.text(subaddress);
    }
    Writer p;
    p.u16(presentationAllowed).strct(num).strct(sub);
    return Facility(13, p);
}

CapiBytes SsMcid() { return Facility(14, Writer{}); }

CapiBytes SsMwiActivate(const MwiActivate& mwi) {
    Writer p;
    // The reader finds the values by position, so this order is the format. Absent numbers and an
    // absent time still take one zero byte each.
    p.u16(mwi.basicService)
        .u32(mwi.numberOfMessages)
        .u16(mwi.messageStatus)
        .u16(mwi.messageReference)
        .u16(mwi.invocationMode)
        .strct(MwiNumber(mwi.receivingUser))
        .strct(MwiNumber(mwi.controllingUser))
        .strct(MwiNumber(mwi.controllingUserProvided))
        .strct(CapiBytes(mwi.time.begin(), mwi.time.end()));
    return Facility(19, p);
}

CapiBytes SsMwiDeactivate(std::uint16_t basicService, std::uint16_t invocationMode,
                          std::string_view receivingUser, std::string_view controllingUser) {
    Writer p;
    p.u16(basicService)
        .u16(invocationMode)
        .strct(MwiNumber(receivingUser))
        .strct(MwiNumber(controllingUser));
    return Facility(20, p);
}

CapiBytes SsMwiInterrogate(std::uint16_t basicService, std::string_view receivingUser,
                           std::string_view controllingUser) {
    Writer p;
    // A 32-bit zero comes before the basic service here; activation and deactivation start with
    // the basic service itself.
    p.u32(0).u16(basicService).strct(MwiNumber(receivingUser)).strct(MwiNumber(controllingUser));
    return Facility(29, p);
}

CapiBytes LineInterconnectConnect(std::uint32_t dataPath,
                                  std::span<const LiParticipant> participants) {
    // An entry takes nine bytes, its prefix and two 32-bit values, so 20 participants make 180
    // bytes of list and 21 make 189. From there the list, the parameter and the outer structure
    // change to the long form together, while the entries keep the short one.
    const bool longForm = participants.size() > 20;
    Writer list;
    for (const LiParticipant& p : participants) {
        Writer entry;
        entry.u32(p.plci).u32(p.dataPath);
        list.strct(entry);
    }
    Writer p;
    p.u32(dataPath).strct(list, longForm);
    return Facility(1, p, longForm);
}

CapiBytes LineInterconnectDisconnect(std::span<const std::uint32_t> plcis) {
    // Entries are five bytes here, so the change comes between 200 and 205 bytes of list.
    const bool longForm = plcis.size() > 40;
    Writer list;
    for (std::uint32_t plci : plcis) {
        Writer entry;
        entry.u32(plci);
        list.strct(entry);
    }
    Writer p;
    p.strct(list, longForm);
    return Facility(2, p, longForm);
}

CapiBytes EchoCancellerFacility(std::uint16_t function, std::uint16_t options,
                                std::uint16_t tailLength, std::uint16_t preDelay) {
    Writer p;
    p.u16(options).u16(tailLength).u16(preDelay);
    return Facility(function, p);
}

// ---- Other structures -------------------------------------------------------------------

CapiBytes AdditionalInfo(CapiIn bChannelInfo, CapiIn keypad, CapiIn userUser,
                         CapiIn facilityDataArray) {
    Writer w;
    // The four are told apart by order alone. Four empty spans give 04 00 00 00 00.
    w.whole(bChannelInfo).whole(keypad).whole(userUser).whole(facilityDataArray);
    return w.asStruct();
}

std::optional<CapiBytes> FacilityIeAdditionalInfo(std::string_view text) {
    // The information element's own lengths are single bytes up to the array's n + 10.
    if (text.size() > 244) return std::nullopt;
    const auto n = static_cast<std::uint8_t>(text.size());
    Writer array;
    // Each length counts the bytes behind it up to the end of the text, so adding or removing a
    // byte changes all the lengths before it. Five characters give 1C 0D 91 E1 0A A1 08 83 06 80
    // and the text, 15 bytes in all. At the limit of 244 the array has 254 bytes, the most a
    // one-byte prefix can state, as 0xFF marks the long form.
    array.u8(0x1C).u8(n + 8).u8(0x91).u8(0xE1).u8(n + 5).u8(0xA1).u8(n + 3).u8(0x83)
        .u8(n + 1).u8(0x80).text(text);
    Writer w;
    w.empty().empty().empty().strct(array);
    return w.asStruct();
}

std::optional<CapiBytes> SetNumbersData(std::span<const std::string_view> numbers,
                                        std::uint8_t type) {
    Writer entries;
    for (std::string_view number : numbers) {
        // The length byte also counts the type byte, so 253 digits make 254. One number too long
        // rejects the whole list.
        if (number.size() > 253) return std::nullopt;
        entries.u8(static_cast<std::uint8_t>(number.size() + 1)).u8(type).text(number);
    }
    if (entries.bytes().size() > 0xFFFF) return std::nullopt;
    Writer w;
    // 0xFF and the 16-bit size are written by hand as a long-form prefix, even for a short list.
    // The data starts with the two words and gets no prefix around the whole; an empty list gives
    // 0A 00 00 00 FF 00 00.
    w.u16(10).u16(0).u8(0xFF).u16(static_cast<std::uint16_t>(entries.bytes().size()))
        .raw(entries.bytes());
    return w.bytes();
}

namespace {
std::uint8_t PacketSizeCode(std::uint32_t size) {
    // Rounds down to a power of two and stays within 6 to 11: 1024 and 1500 both give 10, 100
    // gives 6.
    std::uint8_t code = 6;
    while (code < 11 && (1u << (code + 1)) <= size) ++code;
    return code;
}
}  // namespace

CapiBytes BuildIso8208Ncpi(std::uint8_t flags, std::uint32_t packetSize1,
                           std::uint32_t packetSize2, std::uint8_t window1,
                           std::uint8_t window2) {
    Writer w;
    // The facility length of 6 covers the two three-byte facilities 0x42 and 0x43 and must change
    // if one is added. Windows have to be at least 1, since 0 would be written as 255. The content
    // is 24 bytes with the nine-character identifier, 25 with the prefix.
    w.u8(flags).u8(0).u8(0)  // flags, group, channel
        .u8(0).u8(6)         // address length, facility length
        .u8(0x42).u8(PacketSizeCode(packetSize1)).u8(PacketSizeCode(packetSize2))
        .u8(0x43).u8(static_cast<std::uint8_t>(window1 - 1)).u8(static_cast<std::uint8_t>(window2 - 1))
        .zeros(4)
        .text(kIso8208Identifier);
    return w.asStruct();
}

bool ParseIso8208Ncpi(CapiIn whole, Iso8208Ncpi* out) {
    if (!out || StructSize(whole) == 0) return false;
    CapiIn c = StructContent(whole);
    if (c.empty()) return false;
    // Values are gathered in a local object and moved out at the end, so *out stays untouched
    // whenever false is returned.
    Iso8208Ncpi r;
    r.flags = c[0];
    // Behind flags, group and channel: address length and addresses, then the facilities.
    std::size_t i = 3;
    if (i < c.size()) {
        const std::size_t addressLength = c[i];
        // The two halves of the byte are digit counts, and digits are packed two to a byte with an
        // odd total rounded up: 0x21 means three digits in two bytes. If that leads past the
        // content, the facilities are skipped and the defaults stand.
        i += 1 + ((addressLength >> 4) + (addressLength & 0x0F) + 1) / 2;
    }
    if (i < c.size()) {
        // The stated facility length is cut to what is really there, so the loop never reads
        // beyond the content.
        const std::size_t end = std::min(c.size(), i + 1 + c[i]);
        for (++i; i < end;) {
            const std::uint8_t code = c[i];
            std::size_t params;
            // The top two bits of a code fix how many bytes follow it, which lets unknown
            // facilities be stepped over. 0x42 and 0x43 fall in class 1 and have two.
            switch (code >> 6) {
            case 0: params = 1; break;
            case 1: params = 2; break;
            case 2: params = 3; break;
            // The last class carries its own length byte, counted in by the 1. If that byte is
            // missing, params becomes end, which makes the next check stop the loop.
            default: params = i + 1 < end ? 1u + c[i + 1] : end; break;
            }
            // Past this point all parameter bytes are inside the block, so c[i + 1] and c[i + 2]
            // can be read below. A facility that is cut off ends the walk but keeps the values
            // found so far.
            if (i + 1 + params > end) break;
            if (code == 0x42) {
                // The cap keeps the shift in range for whatever byte arrives: 10 gives 1024, 200
                // gives 65536.
                r.packetSize1 = 1u << std::min<std::uint8_t>(c[i + 1], 16);
                r.packetSize2 = 1u << std::min<std::uint8_t>(c[i + 2], 16);
            } else if (code == 0x43) {
                r.window1 = c[i + 1];
                r.window2 = c[i + 2];
            }
            i += 1 + params;
        }
    }
    *out = std::move(r);
    return true;
}

}  // namespace zelo32
