// Call indications beyond call progress. Every element is read within its own length; an
// element too short for its case is ignored.
#include "calls/Handc20Info.h"

#include <array>
#include <string>

#include "calls/Handc20.h"
#include "calls/Handc20Call.h"
#include "calls/Handc20Message.h"
#include "media/HandwaveDtmfLine.h"
#include "core/InternalTrace.h"
#include "core/SetupLibrary.h"
#include "core/InternalHooks.h"

namespace zelo32 {

namespace {

// Decodes the INFO_IND elements that onInfoInd does not handle itself and reports them through the
// instance's callbacks. onInfoElement picks the handler by info number, and some elements count
// only when they name the active call. A facility element either carries a diversion, which
// decodeRedirectionFacility reads, or answers a request that waits on the Facility event. Charge
// totals, the diversion counter and the wait flag are kept per instance in this table, which
// infoOf indexes by slot.
UnitTable<std::array<InfoState, kMaxInstances>> infoStates;

std::array<InfoState, kMaxInstances>& infoTable() { return infoStates.get(); }

std::string textOf(CapiIn bytes, size_t from = 0) {
    // A start at or past the end gives an empty string, so callers may skip leading bytes without
    // checking the length.
    if (from >= bytes.size()) return {};
    return std::string(reinterpret_cast<const char*>(bytes.data()) + from, bytes.size() - from);
}

uint32_t le32(CapiIn b, size_t at) {
    // Low byte first: 05 01 00 00 gives 261. The caller must make sure that four bytes exist from
    // `at` on.
    return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
           (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

// Wakes a request that waits for the network's answer in an INFO_IND facility element.
void wakeFacilityWaiter(InstanceRecord& r, uint16_t result) {
    InfoState& s = infoOf(r);
    // The exchange claims the wait, so one request is woken once, and an answer that nobody waits
    // for is dropped.
    if (s.facilityInfoWait.exchange(0) == 0) return;
    // The result is stored before the event is set, since the woken thread reads it straight away.
    r.info(Confirm::Facility) = result;
    r.event(Confirm::Facility).set();
}

void onCharge(InstanceRecord& r, uint32_t type, CapiIn content) {
    auto cb = callOf(r).cb.charge.load();
    if (!cb) return;
    InfoState& s = infoOf(r);
    uint32_t& stored = type == 0 ? s.chargeUnits : s.chargeCurrency;
    // Four bytes replace the total, and content of another length counts one more: with 7 stored,
    // 0A 00 00 00 gives 10, while an empty element gives 8. Nothing is counted while no charge
    // callback is set, because of the return above.
    stored = content.size() == 4 ? le32(content, 0) : stored + 1;
    const int32_t h = r.handle.load();
    tracef(h, 8, type == 0 ? "DLL-> ON_CHARGE(0x00,0x%02x)" : "DLL-> ON_CHARGE(0x01,0x%02x)", stored);
    cb(h, static_cast<int32_t>(type), static_cast<int32_t>(stored), r.userValue);
}

void onName(InstanceRecord& r, CapiIn content) {
    auto cb = callOf(r).cb.name.load();
    // The name starts at the third byte, after the type and one byte that is skipped, so two bytes
    // or fewer hold no name.
    if (!cb || content.size() <= 2) return;
    const int32_t type = content[0];
    const std::string name = textOf(content, 2);
    const int32_t h = r.handle.load();
    tracef(h, 8, "DLL-> ON_NAME(%d,\"%s\",%d)", type, name, static_cast<int32_t>(content.size()));
    cb(h, type, name.c_str(), r.userValue);
}

void transferComplete(InstanceRecord& r, const std::string& number) {
    auto cb = callOf(r).cb.progress.load();
    if (!cb) return;
    const int32_t h = r.handle.load();
    tracef(h, 8, "DLL-> ON_PROGRESS(TRANSFER_COMPLETE: \"%s\")", number);
    cb(h, 4, 0, number.c_str(), r.userValue);
}

void hold(InstanceRecord& r, int32_t state, const char* what) {
    auto cb = callOf(r).cb.hold.load();
    if (!cb) return;
    const int32_t h = r.handle.load();
    tracef(h, 8, "DLL-> ON_HOLD(%s)", what);
    cb(h, state, r.userValue);
}

void onNotification(InstanceRecord& r, CapiIn content) {
    if (content.size() == 1 && content[0] == 0xF9) hold(r, 0, "call held");
    if (content.size() == 1 && content[0] == 0xFA) hold(r, 1, "call retrieved");
    // The size test comes first because byte 10 is read below. This form is reported as a
    // completed transfer with an empty number.
    if (content.size() > 10 && content[0] == 0x83 && content[1] == 0x30 && content[2] > 6 && content[3] > 5 &&
        content[10] == 0x69)
        transferComplete(r, "");
}

// The facility element of an INFO_IND: a diversion invoke, or the answer to a waiting request.
void onFacilityElement(InstanceRecord& r, int connection, CapiIn c) {
    // Byte 2 is the component's length; values from 0x80 up are not a plain one-byte length and
    // are ignored.
    if (c.size() < 3 || c[0] != 0x91 || c[2] >= 0x80) return;
    const uint8_t component = c[1];
    // The invoke id that every component starts with: 0x02 length id.
    if (c.size() < 5 || c[3] != 0x02) return;
    // The id's own length decides where the rest begins: in 91 A1 0B 02 01 05 the length at offset
    // 4 is 1, so the rest starts at offset 6.
    const size_t afterId = 5 + size_t{c[4]};
    if (afterId > c.size()) return;
    const CapiIn rest = c.subspan(afterId);
    switch (component) {
    case 0xA1:
        // Only operation 0x0F on the active call is decoded. The three bytes of the operation
        // value are cut off, so the decoder starts at the argument.
        if (rest.size() >= 3 && rest[0] == 0x02 && rest[1] == 0x01 && rest[2] == 0x0F && connection == 0 &&
            callOf(r).cb.redir.load())
            decodeRedirectionFacility(r, rest.subspan(3));
        break;
    case 0xA2:
        // A returned result is success, which the waiting request sees as 0.
        wakeFacilityWaiter(r, 0);
        break;
    case 0xA3:
        // An error value goes into the low byte: 02 01 06 becomes 0x3606. Another shape still
        // wakes the request, with 0x36FF.
        wakeFacilityWaiter(r, rest.size() >= 3 && rest[0] == 0x02 && rest[1] == 0x01 ? 0x3600 + rest[2] : 0x36FF);
        break;
    case 0xA4:
        // Same scheme for a rejected request: the byte after 81 02 01 is added to 0x3700, and
        // other shapes give 0x37FF.
        wakeFacilityWaiter(r, rest.size() >= 4 && rest[0] == 0x81 && rest[1] == 0x02 && rest[2] == 0x01
                                  ? 0x3700 + rest[3]
                                  : 0x37FF);
        break;
    default:
        break;
    }
}

void textCallback(InstanceRecord& r, ZELO32_TEXT_PROC cb, const char* form, const std::string& text) {
    const int32_t h = r.handle.load();
    // The form must hold exactly one %s, which takes the text.
    tracef(h, 8, form, text);
    cb(h, text.c_str(), r.userValue);
}

void onDateTime(InstanceRecord& r, CapiIn content) {
    auto cb = callOf(r).cb.time.load();
    if (!cb || content.size() < 5) return;
    // The converter takes a whole structure, so the length byte that content lacks is put back in
    // front.
    CapiBytes whole{static_cast<uint8_t>(content.size())};
    whole.insert(whole.end(), content.begin(), content.end());
    std::time_t t = 0;
    // A time that cannot be converted is not reported at all.
    if (!DateTimeToCalendar(whole, &t)) return;
    const int32_t h = r.handle.load();
    tracef(h, 8, "DLL-> ON_TIME(\"%s\")", textOf(content));
    cb(h, static_cast<int64_t>(t), r.userValue);
}

void onDdi(InstanceRecord& r, CapiIn content) {
    CallRecord& call = callOf(r);
    auto cb = call.cb.ddi.load();
    if (!cb) return;
    r.answerCountdown = 0;
    const std::string digits = textOf(content, 1);
    // The number builds up over several elements and is cut at 95 characters, while the callback
    // gets only the new digits: after "12", an element with "34" stores "1234" and reports "34".
    call.calledNumber = (call.calledNumber + digits).substr(0, 95);
    const int32_t h = r.handle.load();
    tracef(h, 8, "DLL-> ON_DDI(\"%s\",%x)", digits, static_cast<uint32_t>(digits.size()));
    cb(h, digits.c_str(), r.userValue);
}

void onRedirectingNumber(InstanceRecord& r, CapiIn content) {
    auto cb = callOf(r).cb.redir.load();
    if (!cb || content.empty()) return;
    CapiBytes whole{static_cast<uint8_t>(content.size())};
    whole.insert(whole.end(), content.begin(), content.end());
    const PartyNumber n = ReadRedirectingNumber(whole);
    const NumberPrefixes p = prefixesFromOptions();
    std::string number;
    // Bits 5 and 6 hold the presentation: 0xA0 gives 1, the restricted prefix. It goes in front of
    // the prefix for the number type.
    const uint32_t presentation = (n.presentation >> 5) & 3;
    if (presentation == 1) number += p.restricted;
    else if (presentation == 2) number += p.interworking;
    // Bits 4 to 6 hold the number type: 0xA1 gives 2, national. Types other than 1, 2 and 4 add no
    // prefix.
    const uint32_t type = (n.type >> 4) & 7;
    if (type == 1) number += p.international;
    else if (type == 2) number += p.national;
    else if (type == 4) number += p.subscriber;
    number += n.digits;
    const uint32_t reason = n.reason & 0x0F;
    const int32_t h = r.handle.load();
    tracef(h, 8, "DLL-> ON_REDIR(\"%s\",0x%lx)", number, reason);
    cb(h, static_cast<int32_t>(reason), number.c_str(), r.userValue);
}

}  // namespace

void freeInfoTable() { infoStates.free(); }

// The array access is unchecked, so the slot must be below kMaxInstances.
InfoState& infoOf(InstanceRecord& r) { return infoTable()[static_cast<size_t>(r.slot)]; }

void onInfoElement(InstanceRecord& r, uint16_t number, int connection, CapiIn content) {
    Callbacks& cb = callOf(r).cb;
    switch (number) {
    case 0x4000:
    case 0x4001:
        // The low bit separates the two charge numbers: 0x4000 counts units, 0x4001 currency.
        onCharge(r, number & 1, content);
        break;
    case 0x4002:
        onName(r, content);
        break;
    case 0x0027:
        if (connection >= 0) onNotification(r, content);
        break;
    case 0x001C:
        onFacilityElement(r, connection, content);
        break;
    case 0x0028:
        if (connection == 0 && cb.display.load()) textCallback(r, cb.display.load(), "DLL-> ON_DISPLAY(\"%s\")", textOf(content));
        break;
    case 0x0029:
        onDateTime(r, content);
        break;
    case 0x002C:
        if (connection >= 0 && cb.keypad.load()) {
            // The first byte is not part of the text and is skipped, as for DDI and user-user
            // data.
            const std::string text = textOf(content, 1);
            const int32_t h = r.handle.load();
            tracef(h, 8, "DLL-> ON_KEYPAD(\"%s\",%x)", text, static_cast<uint32_t>(text.size()));
            cb.keypad.load()(h, text.c_str(), r.userValue);
        }
        break;
    case 0x0070:
        if (connection == 0) onDdi(r, content);
        break;
    case 0x0074:
        if (connection == 0) onRedirectingNumber(r, content);
        break;
    case 0x007E:
        if (connection == 0 && cb.userUser.load())
            textCallback(r, cb.userUser.load(), "DLL-> ON_USERUSER(\"%s\")", textOf(content, 1));
        break;
    default:  // 0x001E (progress indicator) and others: read, no effect
        break;
    }
}

void decodeRedirectionFacility(InstanceRecord& r, CapiIn b) {
    auto cb = callOf(r).cb.redir.load();
    if (!cb) return;
    // 0x30 length, 0x02 0x01 counter, 0x0A 0x01 reason.
    if (b.size() < 8 || b[0] != 0x30 || b[1] == 0 || b[1] >= 0x80 || b[2] != 0x02 || b[3] != 0x01 || b[5] != 0x0A ||
        b[6] != 0x01)
        return;
    // Stored before the callback runs, so the application can already read the counter from within
    // it.
    infoOf(r).diversionCounter = b[4];
    const uint32_t reason = b[7];
    const NumberPrefixes p = prefixesFromOptions();
    std::string number;
    // Everything up to the reason has been checked above; from here on i moves through the
    // optional number, and a missing or unknown part leaves the number empty or partial while the
    // callback still happens.
    size_t i = 8;
    auto have = [&](size_t n) { return i + n <= b.size(); };
    auto digitsAt = [&](size_t at) -> std::string {
        if (at + 2 > b.size()) return {};
        // `at` is the tag, followed by length and text. A length that claims more than is there is
        // cut to the bytes left.
        const size_t n = std::min<size_t>(b[at + 1], b.size() - at - 2);
        return textOf(b.subspan(at + 2, n));
    };
    if (have(2) && b[i] == 0xA1 && b[i + 1] < 0x80) {
        i += 2;
        if (have(1) && (b[i] == 0xA1 || b[i] == 0xA2)) {
            // These two tags stand for a number that is withheld or not available, so the prefix
            // alone is reported.
            number = b[i] == 0xA1 ? p.restricted : p.interworking;
        } else if (have(2) && (b[i] == 0xA0 || b[i] == 0xA3)) {
            i += 2;
            if (have(1) && (b[i] == 0x80 || b[i] == 0xA0)) {
                // In this form the digits follow directly and carry no number type, so no prefix
                // is added.
                number = digitsAt(i);
            } else if (have(5) && b[i] == 0xA1 && b[i + 2] == 0x0A && b[i + 3] == 0x01) {
                // In A1 09 0A 01 02 12 04 31 32 33 34 the type is 2, so the national prefix is
                // taken; i then moves five bytes on to the 12, whose four digits give "1234" after
                // the prefix.
                const uint8_t type = b[i + 4];
                if (type == 1) number = p.international;
                else if (type == 2) number = p.national;
                else if (type == 4) number = p.subscriber;
                i += 5;
                if (have(1) && b[i] == 0x12) number += digitsAt(i);
            }
        }
    }
    const int32_t h = r.handle.load();
    tracef(h, 8, "DLL-> ON_REDIR(\"%s\",0x%lx)", number, reason);
    cb(h, static_cast<int32_t>(reason), number.c_str(), r.userValue);
}

}  // namespace zelo32
