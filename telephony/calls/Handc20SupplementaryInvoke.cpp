// The ETSI remote-operation invokes that carry supplementary services inside an INFO_REQ
// facility element, for controllers without the CAPI supplementary-services facility. Every
// ASN.1 length here uses the short form, so a text that would need more is refused.
#include <optional>

#include "calls/Handc20Supplementary.h"

namespace zelo32 {

namespace {

// A length byte with bit 7 clear can state at most 127; from 128 on the byte would read as the
// start of a long-form length.
constexpr size_t kShortLength = 127;

// Content is built from the inside out: fill one Ber, then wrap it with tlv() of the next. A
// failure stays set and climbs through each tlv() that wraps the failed part. raw() takes bare
// bytes and carries no failure along, so it is for parts that cannot fail, such as enumerated().
class Ber {
public:
    Ber& u8(uint8_t v) {
        b_.push_back(v);
        return *this;
    }
    Ber& raw(CapiIn bytes) {
        b_.insert(b_.end(), bytes.begin(), bytes.end());
        return *this;
    }
    Ber& text(std::string_view s) {
        b_.insert(b_.end(), s.begin(), s.end());
        return *this;
    }
    // Tag, length and content; marks the whole as failed when the length needs the long form.
    Ber& tlv(uint8_t tag, const Ber& content) {
        if (!content.ok_ || content.b_.size() > kShortLength) ok_ = false;
        // The bytes are appended even after a failure, with a length that may be cut to 8 bits, so
        // a result counts only once done() or ok() has been asked.
        u8(tag).u8(static_cast<uint8_t>(content.b_.size()));
        return raw(content.b_);
    }
    Ber& tlv(uint8_t tag, std::string_view s) {
        Ber c;
        c.text(s);
        return tlv(tag, c);
    }
    std::optional<CapiBytes> done() const { return ok_ ? std::optional<CapiBytes>(b_) : std::nullopt; }
    const CapiBytes& bytes() const { return b_; }
    bool ok() const { return ok_; }

private:
    CapiBytes b_;
    bool ok_ = true;
};

Ber enumerated(uint32_t v) {
    Ber b;
    b.u8(0x0A).u8(0x01).u8(static_cast<uint8_t>(v));
    return b;
}

// A party number as the message-waiting invokes write it: unknown type and the digits.
Ber partyNumber(std::string_view digits) {
    // For "5551" this gives 0A 01 00 12 04 35 35 35 31. The caller adds the enclosing tag, and
    // that tlv() also picks up the failure of an overlong number.
    Ber inner;
    inner.raw(enumerated(0).bytes()).tlv(0x12, digits);
    return inner;
}

constexpr uint8_t kMwiActivate[] = {0x06, 0x06, 0x04, 0x00, 0x85, 0x69, 0x01, 0x01};
constexpr uint8_t kMwiDeactivate[] = {0x06, 0x06, 0x04, 0x00, 0x85, 0x69, 0x01, 0x02};

}  // namespace

// Content bytes only, high byte first; the caller writes tag and length. 254 gives FE, 255 gives
// 00 FF, 300 gives 01 2C. Everything from 65535 up gives 00 FF FF, so mwiInvoke refuses larger
// values beforehand.
CapiBytes invokeInteger(uint32_t value) {
    if (value <= 254) return {static_cast<uint8_t>(value)};
    if (value <= 0xFFFE) return {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    return {0x00, 0xFF, 0xFF};
}

std::optional<CapiBytes> invokeFacilityArray(uint8_t invokeId, CapiIn operationAndArgument) {
    Ber component;
    component.u8(0x02).u8(0x01).u8(invokeId).raw(operationAndArgument);
    Ber element;
    element.u8(0x91).tlv(0xA1, component);
    // The three bytes of the invoke id count towards the component's 127, which leaves 124 for
    // operation and argument.
    if (!element.ok() || element.bytes().size() > 250) return std::nullopt;
    CapiBytes array;
    // The first byte counts all that follows it, the element's own two header bytes included: a
    // nine-byte element gives 0B 1C 09 and then the nine bytes.
    array.push_back(static_cast<uint8_t>(element.bytes().size() + 2));
    array.push_back(0x1C);
    array.push_back(static_cast<uint8_t>(element.bytes().size()));
    array.insert(array.end(), element.bytes().begin(), element.bytes().end());
    return array;
}

CapiBytes invokeOperation(uint8_t operation) { return {0x02, 0x01, operation}; }

// Each wrapping adds two bytes, so n digits make n + 4 in the outermost sequence and more than 123
// digits give nullopt. The result is n + 9 bytes long, so invokeFacilityArray accepts it only up
// to 115 digits.
std::optional<CapiBytes> deflectionInvoke(std::string_view number) {
    Ber address;
    address.tlv(0x80, number);
    Ber outer;
    outer.tlv(0x30, address);
    Ber all;
    all.raw(invokeOperation(0x0D)).tlv(0x30, outer);
    return all.done();
}

std::optional<CapiBytes> reroutingInvoke(const ReroutingInvoke& pr) {
    Ber called;
    called.tlv(0x80, pr.number);
    Ber bearer;
    bearer.u8(0x04).u8(0x03).u8(0x80).u8(0x90).u8(pr.law);
    Ber last;
    // Without a last rerouting number a zero-length 0x81 element takes the place of the number, so
    // the enclosing 0xA1 is written in both cases.
    if (pr.lastRerouting.empty()) {
        last.u8(0x81).u8(0x00);
    } else {
        Ber digits;
        digits.tlv(0x80, pr.lastRerouting);
        last.tlv(0xA0, digits);
    }
    Ber arg;
    arg.raw(enumerated(pr.reason).bytes())
        .tlv(0x30, called)
        .u8(0x02).u8(0x01).u8(pr.diversionCounter)
        .tlv(0x40, bearer)
        .tlv(0xA1, last);
    Ber all;
    all.raw(invokeOperation(0x0E)).tlv(0x30, arg);
    return all.done();
}

std::optional<CapiBytes> mwiInvoke(const MwiInvoke& m) {
    // All bits set means "not given" for the count, the status and the invocation mode. A
    // deactivation carries neither count nor identity, so their ranges are not checked for it.
    const bool hasCount = m.activate && m.messages != 0xFFFFFFFFu;
    const bool hasIdentity = m.activate && m.status != 0xFFFF;
    if ((hasCount && m.messages > 0xFFFF) || (hasIdentity && m.reference > 0xFFFF)) return std::nullopt;
    Ber arg;
    arg.tlv(0xA1, partyNumber(m.served)).raw(enumerated(m.basicService).bytes());
    if (!m.activate) {
        if (!m.controlling.empty()) arg.tlv(0xA1, partyNumber(m.controlling));
        if (m.invocationMode != 0xFFFF) arg.raw(enumerated(m.invocationMode).bytes());
    } else {
        // On activation each optional part has a tag of its own, 0xA1 to 0xA6, which tells the
        // reader which ones were left out. The deactivation above writes its invocation mode as a
        // bare enumerated value instead.
        if (!m.controlling.empty()) {
            Ber centre;
            centre.tlv(0xA1, partyNumber(m.controlling));
            arg.tlv(0xA1, centre);
        }
        if (hasCount) {
            Ber count;
            // 300 messages become 02 02 01 2C inside the 0xA2 element.
            count.u8(0x02).u8(static_cast<uint8_t>(invokeInteger(m.messages).size())).raw(invokeInteger(m.messages));
            arg.tlv(0xA2, count);
        }
        if (!m.originating.empty()) {
            Ber originating;
            originating.tlv(0xA1, partyNumber(m.originating));
            arg.tlv(0xA3, originating);
        }
        if (!m.time.empty()) {
            Ber time;
            time.tlv(0x18, m.time);
            arg.tlv(0xA4, time);
        }
        // The status alone decides whether the identity is sent; a reference without a status is
        // dropped.
        if (hasIdentity) {
            const CapiBytes ref = invokeInteger(m.reference);
            Ber seq;
            seq.u8(0x02).u8(static_cast<uint8_t>(ref.size())).raw(ref).raw(enumerated(m.status).bytes());
            Ber identity;
            identity.tlv(0x30, seq);
            arg.tlv(0xA5, identity);
        }
        if (m.invocationMode != 0xFFFF) arg.tlv(0xA6, enumerated(m.invocationMode));
    }
    Ber all;
    all.raw(m.activate ? CapiIn(kMwiActivate) : CapiIn(kMwiDeactivate)).tlv(0x30, arg);
    return all.done();
}

}  // namespace zelo32
