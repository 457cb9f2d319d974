// Encoding and decoding of the file-transfer units and records.
#include "data/handeftPdu.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>

namespace zelo32::eft {

namespace {

// High byte first: 0x1234 is appended as 18, 52.
void put16(Bytes& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}
void put32(Bytes& b, uint32_t v) {
    put16(b, v >> 16);
    put16(b, v & 0xFFFF);
}
// The length is one byte, so callers pass text already cut to 255 bytes or less.
void field(Bytes& b, uint8_t id, std::string_view v) {
    b.push_back(id);
    b.push_back(static_cast<uint8_t>(v.size()));
    b.insert(b.end(), v.begin(), v.end());
}
// A one- or two-byte number, the second byte alone when the first is 0.
uint32_t number(const uint8_t* p, size_t n) {
    // n must be 1 or 2; both callers check the parameter's size first. The bytes 32, 72 give 8264.
    if (n == 1) return p[0];
    return p[0] == 0 ? p[1] : (uint32_t{p[0]} << 8) | p[1];
}

// Empty fields are kept so that positions stay fixed: "a,,5" gives "a", "" and "5". The views
// point into line and must not outlive it.
std::vector<std::string_view> splitFields(std::string_view line) {
    std::vector<std::string_view> f;
    size_t start = 0;
    for (;;) {
        size_t comma = line.find(',', start);
        f.push_back(line.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (comma == std::string_view::npos) return f;
        start = comma + 1;
    }
}

// Each usable line of the application's listing: name, description, size, date.
template <class Fn>
void forEachEntry(std::string_view listing, Fn fn) {
    size_t pos = 0;
    while (pos < listing.size()) {
        size_t end = listing.find('\n', pos);
        std::string_view line = listing.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        pos = end == std::string_view::npos ? listing.size() : end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // The length is measured after the line's '\r' has been removed.
        if (line.size() < 6) continue;
        auto f = splitFields(line);
        // Missing trailing fields become empty views, so the four accesses below are always valid;
        // fields past the fourth are ignored.
        f.resize(std::max<size_t>(f.size(), 4));
        fn(f[0], f[1], f[2], f[3]);
    }
}

}  // namespace

// The first match wins when an identifier is repeated. The pointer refers into params, so a later
// add() may invalidate it.
const Parameter* Pdu::find(uint8_t id) const {
    for (const Parameter& p : params)
        if (p.id == id) return &p;
    return nullptr;
}

Pdu& Pdu::add(uint8_t id, Bytes value) {
    params.push_back({id, std::move(value)});
    return *this;
}

Pdu& Pdu::add(uint8_t id, std::string_view text) { return add(id, Bytes(text.begin(), text.end())); }

Bytes encodePdu(const Pdu& pdu, bool longForm) {
    Bytes body;
    for (const Parameter& p : pdu.params) {
        body.push_back(p.id);
        // The length byte and the copied bytes share the limit of 255. If they differed, the
        // reader would take the next parameter from the wrong place.
        body.push_back(static_cast<uint8_t>(std::min<size_t>(p.value.size(), 255)));
        body.insert(body.end(), p.value.begin(), p.value.begin() + std::min<ptrdiff_t>(p.value.size(), 255));
    }
    // The payload has no length of its own; decodePdu takes it as whatever follows the block
    // parameter, so in a data unit that parameter must be the last one.
    body.insert(body.end(), pdu.payload.begin(), pdu.payload.end());
    Bytes out;
    out.reserve(body.size() + 4);
    out.push_back(pdu.code);
    // A length byte of 255 announces the long form, so a body of 254 bytes is the largest for the
    // short one; 255 bytes are sent as 255, 0, 255.
    if (longForm || body.size() >= 255) {
        out.push_back(255);
        put16(out, static_cast<uint32_t>(body.size()));
    } else {
        out.push_back(static_cast<uint8_t>(body.size()));
    }
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

std::optional<Pdu> decodePdu(const uint8_t* data, size_t size) {
    if (size < 2) return std::nullopt;
    Pdu pdu;
    pdu.code = data[0];
    size_t pos = 2, length = data[1];
    if (length == 255) {
        if (size < 4) return std::nullopt;
        length = (size_t{data[2]} << 8) | data[3];
        pos = 4;
    }
    // pos is never beyond size here, so the subtraction cannot wrap. Bytes after the unit's own
    // length are ignored.
    if (size - pos < length) return std::nullopt;
    const size_t end = pos + length;
    while (pos < end) {
        // The first test must come first: it makes sure that the length byte exists before the
        // second one reads it.
        if (end - pos < 2 || end - pos - 2 < data[pos + 1]) return std::nullopt;
        Parameter p{data[pos], Bytes(data + pos + 2, data + pos + 2 + data[pos + 1])};
        pos += 2 + data[pos + 1];
        const bool blockHeader = pdu.code == kData && p.id == kBlock;
        pdu.params.push_back(std::move(p));
        // A data unit carries its bytes after the block header.
        if (blockHeader) {
            // What follows is file content, so the loop has to stop here or it would parse that
            // content as more parameters.
            pdu.payload.assign(data + pos, data + end);
            break;
        }
    }
    return pdu;
}

Bytes transportConnect() { return {64, 158, 8, 0}; }
Bytes transportConfirm() { return {64, 158, 8, 2, 209, 0}; }
Bytes transportDisconnect() { return {64, 158, 9, 0}; }

Transport readTransport(const uint8_t* data, size_t size) {
    if (size < 3) return Transport::None;
    if (data[2] == 9) return Transport::Disconnect;
    if (data[2] != 8) return Transport::None;
    if (size < 6) return Transport::Connect;
    // Only the high four bits of byte 4 count: the 209, 0 sent by transportConfirm gives 208 and
    // is accepted.
    return (data[4] & 0xF0) == 208 && data[5] == 0 ? Transport::ConfirmAccepted : Transport::ConfirmRefused;
}

// The first byte of "C" is the answered code, so the diagnostic starts at the second: 37, 96, 98
// gives 24674. A code alone yields the general diagnostic.
uint32_t negativeDiagnostic(const Pdu& pdu) {
    const Parameter* c = pdu.find(kResultParam);
    if (!c) return kDiagGeneral;
    if (c->value.size() == 2) return c->value[1];
    if (c->value.size() == 3) return number(c->value.data() + 1, 2);
    return kDiagGeneral;
}

// Unlike in negativeDiagnostic, no answered code comes first; the whole value is the number.
uint32_t resultValue(const Pdu& pdu) {
    const Parameter* c = pdu.find(kResultParam);
    if (!c || c->value.empty() || c->value.size() > 2) return kDiagGeneral;
    return number(c->value.data(), c->value.size());
}

Bytes diagnosticParam(uint32_t diagnostic) {
    Bytes b;
    if (diagnostic > 255) b.push_back(static_cast<uint8_t>(diagnostic >> 8));
    b.push_back(static_cast<uint8_t>(diagnostic));
    return b;
}

Bytes resultParam(uint8_t code, uint32_t diagnostic) {
    Bytes b{code};
    // A diagnostic of 0 is expressed by leaving the bytes out.
    if (diagnostic == 0) return b;
    const Bytes d = diagnosticParam(diagnostic);
    b.insert(b.end(), d.begin(), d.end());
    return b;
}

// Codes 0 to 6 give 512 to 32768. Code 7 stays below 65536, so a full block and its 5-byte block
// parameter, 65533 bytes, still fit the 16-bit length.
uint32_t blockSizeOf(unsigned code) { return code >= 7 ? 65528 : 512u << code; }

// The window is stored less one in the top three bits: window 4, size code 7, no option gives 96 +
// 14 = 110, which readWindow turns back into 4 and 65528.
uint8_t windowByte(unsigned window, unsigned sizeCode, bool option) {
    const unsigned w = std::clamp(window, 1u, 8u) - 1;
    return static_cast<uint8_t>((w << 5) | ((sizeCode & 7) << 1) | (option ? 1 : 0));
}

WindowOffer readWindow(uint8_t byte) { return {((byte >> 5) & 7) + 1u, blockSizeOf((byte >> 1) & 7), (byte & 1) != 0}; }

namespace {
// Pairs of "D" bit and option flag, used in both directions so that they stay each other's
// inverse. Bits not listed are dropped: 0x48 gives flags 6.
constexpr std::pair<uint8_t, uint32_t> kFlagBits[] = {{0x80, 1}, {0x40, 2}, {0x08, 4}, {0x20, 8}, {0x10, 16}};
}

uint32_t flagsFromD(uint8_t d) {
    uint32_t f = 0;
    for (auto [bit, flag] : kFlagBits)
        if (d & bit) f |= flag;
    return f;
}

uint8_t dFromFlags(uint32_t flags) {
    uint8_t d = 0;
    for (auto [bit, flag] : kFlagBits)
        if (flags & flag) d |= bit;
    return d;
}

// The number takes one byte below 256, else two, and wraps at 65536. Last block 300 without a
// header record is 10, 1, 44.
Bytes blockParam(bool header, bool last, uint32_t number) {
    Bytes b{static_cast<uint8_t>(8 | (header ? 1 : 0) | (last ? 2 : 0))};
    if (number < 256) b.push_back(static_cast<uint8_t>(number));
    else put16(b, number & 0xFFFF);
    return b;
}

std::optional<BlockHeader> readBlock(const Pdu& pdu) {
    const Parameter* l = pdu.find(kBlock);
    if (!l || l->value.size() < 2 || l->value.size() > 3) return std::nullopt;
    BlockHeader h;
    h.header = (l->value[0] & 1) != 0;
    h.last = (l->value[0] & 2) != 0;
    // The value's size alone tells the width of the number.
    h.number = l->value.size() == 2 ? l->value[1] : (uint32_t{l->value[1]} << 8) | l->value[2];
    return h;
}

Bytes headerRecord(uint8_t type, std::string_view date, uint32_t size) {
    const bool system = type != 64;
    // The fixed length counts 3 bytes for the type, 14 for the date and 6 for the size, 23 in all;
    // field 39 adds 10.
    Bytes b{48, static_cast<uint8_t>(system ? 33 : 23), 32, 1, type};
    std::string d(date.substr(0, 12));
    // A short or empty date is filled with '0', since the record length counts exactly 12
    // characters.
    d.resize(12, '0');
    field(b, 36, d);
    b.push_back(37);
    b.push_back(4);
    put32(b, size);
    if (system) field(b, 39, "0WINDOWS");
    return b;
}

namespace {

// One record 48 of header or listing fields; nullopt when it is cut short.
std::optional<FileHeader> readRecord(const uint8_t* data, size_t size, size_t* used) {
    *used = 0;
    if (size < 2 || data[0] != 48 || size - 2 < data[1]) return std::nullopt;
    const size_t end = 2 + size_t{data[1]};
    FileHeader h;
    h.type = 0;
    for (size_t pos = 2; pos + 2 <= end;) {
        const uint8_t id = data[pos], n = data[pos + 1];
        // A field that overruns the record ends the reading, but the fields before it are kept and
        // the whole record still counts as used.
        if (end - pos - 2 < n) break;
        const uint8_t* v = data + pos + 2;
        const std::string text(reinterpret_cast<const char*>(v), std::min<size_t>(n, kNameMax));
        switch (id) {
        case 32: h.type = n ? v[0] : 0; break;
        case 34: h.name = text; break;
        case 35: h.description = text; break;
        case 36:
            h.date = text.substr(0, 12);
            h.date.resize(12, '0');
            break;
        case 37:
            h.size = 0;
            // High byte first; bytes after the fourth are ignored.
            for (size_t i = 0; i < n && i < 4; ++i) h.size = (h.size << 8) | v[i];
            break;
        default: break;
        }
        pos += 2 + n;
    }
    *used = end;
    return h;
}

}  // namespace

std::optional<FileHeader> readHeaderRecord(const uint8_t* data, size_t size, size_t* used) {
    return readRecord(data, size, used);
}

std::string simpleListing(std::string_view listing) {
    std::string out;
    forEachEntry(listing, [&](std::string_view name, std::string_view, std::string_view size, std::string_view) {
        out += fmt::format("{} {}\r\n", name, size);
    });
    return out;
}

Bytes extendedListing(std::string_view listing) {
    Bytes out;
    forEachEntry(listing, [&](std::string_view name, std::string_view desc, std::string_view size,
                              std::string_view date) {
        std::string d(date.substr(0, 12));
        d.resize(12, '0');
        // The record's length is one byte: long texts are cut so it still counts them right.
        desc = desc.substr(0, std::min<size_t>(desc.size(), 60));
        // 15 is the type field (3), the heads of name, description and date (6) and the size field
        // (6); 12 is the date. With a description of 60 characters, 168 remain for the name.
        name = name.substr(0, std::min<size_t>(name.size(), 255 - 15 - 12 - desc.size()));
        out.push_back(48);
        out.push_back(static_cast<uint8_t>(15 + name.size() + desc.size() + d.size()));
        field(out, 32, "B");
        field(out, 34, name);
        field(out, 35, desc);
        field(out, 36, d);
        out.push_back(37);
        out.push_back(4);
        // The view is not null-terminated, so strtoul needs a copy. Text that is not a number
        // gives 0.
        put32(out, static_cast<uint32_t>(std::strtoul(std::string(size).c_str(), nullptr, 10)));
    });
    return out;
}

std::string extendedToLines(const uint8_t* data, size_t size, size_t* used) {
    std::string out;
    size_t pos = 0, n = 0;
    while (pos < size) {
        auto r = readRecord(data + pos, size - pos, &n);
        // A record cut short stops the loop, and *used then ends before it, so the caller can tell
        // which bytes are left over.
        if (!r) break;
        out += fmt::format("{},{},{},{},,,\r\n", r->name, r->description, r->size, r->date);
        pos += n;
    }
    *used = pos;
    return out;
}

std::string SimpleListingReader::feed(const uint8_t* data, size_t size) {
    std::string out;
    auto finish = [&] {
        const char* mark = suffix_ == 'D' ? "N" : suffix_ == 'E' ? "X" : "";
        out += fmt::format("{},,{},,,{},\r\n", name_, size_, mark);
        name_.clear();
        size_.clear();
        suffix_ = 0;
        state_ = 3;
    };
    for (size_t i = 0; i < size; ++i) {
        const char c = static_cast<char>(data[i]);
        // The '\n' after '\r' is optional: any other character is already the first of the next
        // name and goes on to the switch.
        if (state_ == 3) {
            state_ = 0;
            if (c == '\n') continue;
        }
        switch (state_) {
        case 0:
            if (c == ' ') state_ = 1;
            else if (name_.size() < 126) name_ += c;
            break;
        case 1:
            if (c == '+') state_ = 2;
            else if (c == '\r') finish();
            else if (size_.size() < 11) size_ += c;
            break;
        case 2:
            if (c == 'D' || c == 'E') suffix_ = c;
            else if (c == '\r') finish();
            break;
        default: break;
        }
    }
    return out;
}

}  // namespace zelo32::eft
