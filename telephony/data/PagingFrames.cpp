// Framing and answer reading of TAP and UCP.
#include "data/PagingFrames.h"

#include <fmt/format.h>

namespace zelo32::paging {

std::string tapChecksum(std::string_view stxToEtx) {
    uint16_t sum = 0;
    for (char c : stxToEtx) sum = static_cast<uint16_t>(sum + (static_cast<uint8_t>(c) & 0x7F));
    return {static_cast<char>(0x30 | ((sum >> 8) & 0x0F)), static_cast<char>(0x30 | ((sum >> 4) & 0x0F)),
            static_cast<char>(0x30 | (sum & 0x0F))};
}

std::string tapBlock(std::string_view recipient, std::string_view message) {
    std::string b;
    b.reserve(tapBlockLength(recipient.size(), message.size()));
    b += kStx;
    b += recipient;
    b += kCr;
    b += message;
    b += kCr;
    b += kEtx;
    b += tapChecksum(b);
    b += kCr;
    return b;
}

std::string tapLogOn(std::string_view password) {
    std::string b(1, kEsc);
    b += "PG1";
    b += password;
    b += kCr;
    return b;
}

std::string ucpFrame(unsigned trn, std::string_view recipient, std::string_view originator,
                     std::string_view message) {
    std::string hex;
    hex.reserve(2 * message.size());
    for (char c : message) hex += fmt::format("{:02X}", static_cast<uint8_t>(c));
    const size_t length = recipient.size() + originator.size() + hex.size() + 26;
    std::string f = fmt::format("{}{:02d}/{:05d}/O/30/{}/{}////////{}/", kStx, trn % 100, length % 100000, recipient,
                                originator, hex);
    uint8_t sum = 0;
    for (size_t i = 1; i < f.size(); ++i) sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(f[i]));
    f += fmt::format("{:02X}", sum);
    f += kEtx;
    return f;
}

Step tapStep(uint16_t* state, uint8_t byte) {
    Step s;
    const char c = static_cast<char>(byte);
    uint16_t& st = *state;
    // States holding while other bytes arrive fall back where the dialogue restarts.
    auto expect = [&](char want, uint16_t next, uint16_t otherwise) { st = c == want ? next : otherwise; };
    switch (st) {
    case 0: break;
    case 1: if (c == 'I') st = 2; break;
    case 2: expect('D', 3, 1); break;
    case 3:
        if (c == '=') {
            s.stopResend = true;
            s.sendLogOn = true;  // the engine sets 4 or 0 by the put's result
        } else {
            st = 1;
        }
        break;
    case 4: if (c == kCr) st = 5; break;
    case 5:
        if (c == kAck) st = 6;
        else if (c == kNak) st = 7;
        else if (c == kEot) st = 8;
        else if (c != kCr) st = 4;
        break;
    case 6: expect(kCr, 9, 4); break;
    case 7: st = 4; break;
    case 8: expect(kCr, 0, 4); break;
    case 9: if (c == kEsc) st = 10; break;
    case 10: expect('[', 11, 9); break;
    case 11: expect('p', 12, 9); break;
    case 12:
        expect(kCr, 13, 9);
        s.ready = st == 13;
        break;
    case 13:
        if (c == kAck) st = 14;
        else if (c == kTapRefused) st = 15;
        else if (c == kEsc) st = 16;
        break;
    case 14:
        if (c == kCr) s.completion = 0;
        st = 13;
        break;
    case 15:
        if (c == kCr) s.completion = 41;
        st = 13;
        break;
    case 16: expect(kEot, 17, 13); break;
    case 17:
        if (c == kEot) {
            s.completion = 41;
            st = 0;
        } else {
            st = 13;
        }
        break;
    default: break;
    }
    return s;
}

Step ucpStep(uint16_t* state, uint8_t byte) {
    Step s;
    const char c = static_cast<char>(byte);
    uint16_t& st = *state;
    switch (st) {
    case 0: break;
    case 1: if (c == kStx) st = 2; break;
    case 2: case 3: case 5: case 6:
        if (c == '/') ++st;
        break;
    case 4: st = c == 'R' ? 5 : 1; break;
    case 7:
        s.completion = c == 'A' ? 0 : 41;
        st = 0;
        break;
    default: break;
    }
    return s;
}

}  // namespace zelo32::paging
