/*
 * Builds and parses CAPI messages in caller-owned buffers, driven by one table that lists, per
 * command and subcommand, the initial length, the accepted address kinds and the order of the
 * parameters. From that table come a lookup index, the offsets that do not depend on content, and
 * the address kinds the inline accessors in the header test. A parameter behind a structure has no
 * fixed place, so it is found by walking the layout over the message's own bytes. Structure
 * getters return spans into the message, while setters resize the structure in place and rewrite
 * the total length. A message therefore has to be initialised before parameters are set, and spans
 * taken earlier may be stale after a structure setter.
 */
#include "capi/CapiMessage.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace zelo32 {
namespace {

// ---- Little-endian access ----------------------------------------------------------------

std::uint16_t Rd16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
// Written bytewise, so it works at odd offsets and on hosts of either byte order.
void Wr16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

// ---- Message layouts ---------------------------------------------------------------------

using capi_detail::P;
using capi_detail::KeyOf;
using capi_detail::kCtrl;
using capi_detail::kNcci;
using capi_detail::kPlci;
using capi_detail::kStaticOffsets;
using capi_detail::WritableLength;

// Field sizes: fixed ones in bytes, 0 for a structure.
constexpr std::size_t FixedSize(P p) {
    // The layout walks rely on this result: a new fixed-size parameter missing here would be read
    // as a structure, with its first byte taken for a length.
    switch (p) {
    case P::CipValue: case P::Info: case P::Reject: case P::Reason: case P::DataLength:
    case P::DataHandle: case P::Flags: case P::FacilitySelector: case P::InfoNumber:
        return 2;
    case P::InfoMask: case P::CipMask: case P::CipMask2: case P::Data32: case P::ManufacturerId:
        return 4;
    case P::Data64:
        return 8;
    default:
        return 0;
    }
}

// One row per command and subcommand pair. The initial length is 12 plus the fixed sizes, plus 1
// for an empty structure and 5 for additional info. CONNECT REQ: 12 + 2 for the CIP value + 8
// empty structures + 5 = 27.
struct Layout {
    std::uint8_t command;
    std::uint8_t subcommand;
    std::uint16_t initialLength;  // 0: the pair is not built by InitMessage
    std::uint8_t address;         // Addr bits the address accessors accept
    // The terminator is required, not decorative: slots left out of a row are zero-initialised,
    // and zero is P::CipValue. The longest row, CONNECT REQ, fills the array with ten parameters
    // and P::End.
    std::array<P, 11> fields;     // parameters behind the address, P::End terminated
};

using capi::kReq;
using capi::kConf;
using capi::kInd;
using capi::kResp;
constexpr std::uint8_t kAll = kPlci | kNcci | kCtrl;

// The library's messages. Fields beyond the initial length (the second calling number of
// CONNECT IND, the NCPI of RESET_B3 RESP) are optional trailing parameters.
constexpr Layout kLayouts[] = {
    {capi::kAlert, kReq, 17, kPlci, {P::AdditionalInfo, P::End}},
    {capi::kAlert, kConf, 14, kPlci, {P::Info, P::End}},
    {capi::kConnect, kReq, 27, kCtrl,
     {P::CipValue, P::Called, P::Calling, P::CalledSub, P::CallingSub, P::BProtocol, P::BC, P::LLC,
      P::HLC, P::AdditionalInfo, P::End}},
    {capi::kConnect, kConf, 14, kPlci, {P::Info, P::End}},
    {capi::kConnect, kInd, 26, kPlci,
     {P::CipValue, P::Called, P::Calling, P::CalledSub, P::CallingSub, P::BC, P::LLC, P::HLC,
      P::AdditionalInfo, P::SecondCalling, P::End}},
    {capi::kConnect, kResp, 23, kPlci,
     {P::Reject, P::BProtocol, P::ConnectedNumber, P::ConnectedSub, P::LLC, P::AdditionalInfo,
      P::End}},
    {capi::kConnectActive, kInd, 15, kPlci, {P::ConnectedNumber, P::ConnectedSub, P::LLC, P::End}},
    {capi::kConnectActive, kResp, 12, kPlci, {P::End}},
    {capi::kDisconnect, kReq, 17, kPlci, {P::AdditionalInfo, P::End}},
    {capi::kDisconnect, kConf, 14, kPlci, {P::Info, P::End}},
    {capi::kDisconnect, kInd, 14, kPlci, {P::Reason, P::End}},
    {capi::kDisconnect, kResp, 12, kPlci, {P::End}},
    // Two further structures follow the calling subaddress; the fourth carries a B protocol.
    {capi::kListen, kReq, 28, kCtrl,
     {P::InfoMask, P::CipMask, P::CipMask2, P::Calling, P::CallingSub, P::Unnamed, P::BProtocol,
      P::End}},
    {capi::kListen, kConf, 14, kCtrl, {P::Info, P::End}},
    {capi::kInfo, kReq, 18, kPlci | kCtrl, {P::Called, P::AdditionalInfo, P::End}},
    {capi::kInfo, kConf, 14, kPlci, {P::Info, P::End}},
    {capi::kInfo, kInd, 15, kPlci | kCtrl, {P::InfoNumber, P::InfoElement, P::End}},
    {capi::kInfo, kResp, 12, kPlci | kCtrl, {P::End}},
    {capi::kSelectBProtocol, kReq, 13, kPlci | kCtrl, {P::BProtocol, P::End}},
    {capi::kSelectBProtocol, kConf, 14, kPlci | kCtrl, {P::Info, P::End}},
    {capi::kFacility, kReq, 15, kAll, {P::FacilitySelector, P::FacilityParameter, P::End}},
    {capi::kFacility, kConf, 17, kAll,
     {P::Info, P::FacilitySelector, P::FacilityParameter, P::End}},
    {capi::kFacility, kInd, 15, kAll, {P::FacilitySelector, P::FacilityParameter, P::End}},
    {capi::kFacility, kResp, 15, kAll, {P::FacilitySelector, P::FacilityParameter, P::End}},
    {capi::kConnectB3, kReq, 13, kPlci, {P::Ncpi, P::End}},
    {capi::kConnectB3, kConf, 14, kNcci, {P::Info, P::End}},
    {capi::kConnectB3, kInd, 13, kNcci, {P::Ncpi, P::End}},
    {capi::kConnectB3, kResp, 15, kNcci, {P::Reject, P::Ncpi, P::End}},
    {capi::kConnectB3Active, kInd, 13, kNcci, {P::Ncpi, P::End}},
    {capi::kConnectB3Active, kResp, 12, kNcci, {P::End}},
    {capi::kDisconnectB3, kReq, 13, kNcci, {P::Ncpi, P::End}},
    {capi::kDisconnectB3, kConf, 14, kNcci, {P::Info, P::End}},
    {capi::kDisconnectB3, kInd, 15, kNcci, {P::Reason, P::Ncpi, P::End}},
    {capi::kDisconnectB3, kResp, 12, kNcci, {P::End}},
    {capi::kDataB3, kReq, 30, kNcci,
     {P::Data32, P::DataLength, P::DataHandle, P::Flags, P::Data64, P::End}},
    {capi::kDataB3, kConf, 16, kNcci, {P::DataHandle, P::Info, P::End}},
    {capi::kDataB3, kInd, 30, kNcci,
     {P::Data32, P::DataLength, P::DataHandle, P::Flags, P::Data64, P::End}},
    {capi::kDataB3, kResp, 14, kNcci, {P::DataHandle, P::End}},
    {capi::kResetB3, kReq, 13, kNcci, {P::Ncpi, P::End}},
    {capi::kResetB3, kConf, 14, kNcci, {P::Info, P::End}},
    {capi::kResetB3, kInd, 13, kNcci, {P::Ncpi, P::End}},
    {capi::kResetB3, kResp, 12, kNcci, {P::Ncpi, P::End}},
    {capi::kConnectB3T90Active, kInd, 13, kNcci, {P::Ncpi, P::End}},
    {capi::kConnectB3T90Active, kResp, 12, kNcci, {P::End}},
    {capi::kManufacturer, kReq, 16, kAll, {P::ManufacturerId, P::End}},
    {capi::kManufacturer, kConf, 16, kAll, {P::ManufacturerId, P::End}},
    {capi::kManufacturer, kInd, 16, kAll, {P::ManufacturerId, P::End}},
    {capi::kManufacturer, kResp, 16, kAll, {P::ManufacturerId, P::End}},
};

// Layout index + 1 by command and subcommand (0 = none): every accessor looks its message up.
constexpr std::array<std::uint8_t, 256 * 4> MakeLayoutIndex() {
    // The key is command * 4 plus the subcommand's low two bits, so CONNECT IND (0x02, 0x82) lands
    // in slot 10. Storing i + 1 keeps 0 free for "no layout" and limits the table to 255 rows in a
    // byte.
    std::array<std::uint8_t, 256 * 4> index{};
    for (std::size_t i = 0; i < std::size(kLayouts); ++i)
        index[kLayouts[i].command * 4u + (kLayouts[i].subcommand & 3u)] = static_cast<std::uint8_t>(i + 1);
    return index;
}
constexpr auto kLayoutIndex = MakeLayoutIndex();

const Layout* FindLayout(std::uint8_t command, std::uint8_t subcommand) {
    // Only 0x80 to 0x83 pass. Without this test 0x84 would share its low two bits with REQ and
    // find the wrong row.
    if ((subcommand & 0xFC) != 0x80) return nullptr;
    const std::uint8_t i = kLayoutIndex[command * 4u + (subcommand & 3u)];
    return i ? &kLayouts[i - 1] : nullptr;
}

const Layout* LayoutOf(CapiIn msg) {
    // 12 bytes cover the header and the address, so bytes 4 and 5 can be read and parameters can
    // start at offset 12.
    return msg.size() >= 12 ? FindLayout(msg[4], msg[5]) : nullptr;
}

// Where the additional info lies in a message just initialised (every structure empty: one
// byte), by layout; 0 for messages without it.
constexpr auto kInitialAdditionalInfo = [] {
    std::array<std::uint8_t, std::size(kLayouts)> t{};
    for (std::size_t i = 0; i < std::size(kLayouts); ++i) {
        // Worked example, CONNECT REQ: the CIP value takes 12 and 13, the eight empty structures
        // 14 to 21, so additional info sits at 22 and fills the last 5 of the 27 initial bytes.
        std::size_t pos = 12;
        for (P f : kLayouts[i].fields) {
            if (f == P::End) break;
            if (f == P::AdditionalInfo && pos < kLayouts[i].initialLength) t[i] = static_cast<std::uint8_t>(pos);
            pos += FixedSize(f) ? FixedSize(f) : 1;
        }
    }
    return t;
}();

// Where a parameter sits: its offset and its size (fixed, or the structure's size; 0 when the
// message ends right before it).
struct Location {
    std::size_t offset = 0;
    std::size_t size = 0;
    bool isStruct = false;
};

// Walks the layout of msg (its valid bytes) to the parameter. False when the message does not
// carry it or a structure before it reaches past the end.
bool Locate(CapiIn msg, P param, Location* loc) {
    // The key also proves that at least 12 bytes are present and that the subcommand is in range,
    // so it can index the tables directly.
    const int key = KeyOf(msg);
    if (key < 0) return false;
    // Fast path: a non-zero entry means that only fixed-size fields come before the parameter.
    // Zero is unambiguous, because parameters start at 12 or later, but it covers both "behind a
    // structure" and "not carried"; the walk below tells them apart.
    const std::size_t known = kStaticOffsets[static_cast<std::size_t>(param)][static_cast<std::size_t>(key)];
    if (known) {
        const std::size_t fixed = FixedSize(param);
        // A fixed size is reported without checking that the bytes exist. For a structure, size 0
        // means either that the message ends at or before this offset or that the structure is
        // malformed, so callers have to test size and offset themselves.
        const std::size_t size = fixed ? fixed : known < msg.size() ? StructSize(msg.subspan(known)) : 0;
        *loc = {known, size, fixed == 0};
        return true;
    }
    const std::uint8_t index = kLayoutIndex[static_cast<std::size_t>(key)];
    if (!index) return false;
    std::size_t pos = 12;
    for (P field : kLayouts[index - 1].fields) {
        if (field == P::End) return false;
        const std::size_t fixed = FixedSize(field);
        std::size_t size = fixed;
        // The length comes from the message itself and is measured against the remaining bytes, so
        // a structure that overruns the end yields 0.
        if (!fixed) size = pos < msg.size() ? StructSize(msg.subspan(pos)) : 0;
        // Tested before the size check below, so that an optional parameter missing at the very
        // end is still reported, with size 0 and an offset equal to the message length. SetStruct
        // needs that to append it.
        if (field == param) {
            *loc = {pos, size, fixed == 0};
            return true;
        }
        // A field that is absent or cut off leaves no reliable start for the ones after it, so the
        // walk stops here.
        if (size == 0 || pos + size > msg.size()) return false;
        pos += size;
    }
    return false;
}

// ---- Structures -------------------------------------------------------------------------

bool GetStruct(CapiIn m, P param, CapiIn* out) {
    // Trimming to the total length first keeps stale buffer bytes behind the message from being
    // read as parameters.
    CapiIn msg = MessageBytes(m);
    Location loc;
    // Size 0 covers both an absent and a malformed structure. A present but empty one has size 1
    // and succeeds, giving a span over its single length byte.
    if (!out || !Locate(msg, param, &loc) || loc.size == 0) return false;
    *out = msg.subspan(loc.offset, loc.size);
    return true;
}

// Half-open range test against the whole buffer, not only the message's current length, since a
// replacement may grow into the bytes behind it.
bool Overlaps(CapiIn a, CapiOut b) {
    const auto* a0 = a.data();
    const auto* b0 = b.data();
    return !a.empty() && a0 < b0 + b.size() && b0 < a0 + a.size();
}

// Has static storage, so a span over it stays valid while the replacement runs.
constexpr std::uint8_t kEmptyStruct[1] = {0};

// Replaces the structure at loc with `structure` (whole; empty = an empty structure), moving
// the rest of the message. Refused when the result would not fit the buffer.
bool ReplaceStruct(CapiOut m, std::size_t len, const Location& loc, CapiIn structure) {
    if (structure.empty()) structure = CapiIn(kEmptyStruct);
    // The input has to be exactly one structure: a wrong length byte or trailing bytes would shift
    // the parameters that follow it.
    if (StructSize(structure) != structure.size()) return false;
    // Declared outside the block because the span may refer to it until the final memcpy. The copy
    // is needed when the source lies in the same buffer, for example a number taken from this
    // message by a getter, as moving the tail could overwrite it first.
    CapiBytes copy;
    if (Overlaps(structure, m)) {
        copy.assign(structure.begin(), structure.end());
        structure = copy;
    }
    const std::size_t oldSize = loc.size;
    const std::size_t newSize = structure.size();
    const std::size_t newLen = len - oldSize + newSize;
    // The second limit comes from the 16-bit total length field, whatever the buffer's size. Both
    // are checked before the first write, so a refusal leaves the message as it was.
    if (newLen > m.size() || newLen > capi::kMaxMessage) return false;
    std::uint8_t* at = m.data() + loc.offset;
    // The tail moves before the new bytes go in, otherwise a longer structure would overwrite it.
    // Setting a 6-byte called number in a fresh CONNECT REQ moves 12 bytes from offset 15 to 20,
    // and the length goes from 27 to 32.
    std::memmove(at + newSize, at + oldSize, len - loc.offset - oldSize);
    std::memcpy(at, structure.data(), newSize);
    Wr16(m.data(), static_cast<std::uint16_t>(newLen));
    return true;
}

// On success the bytes behind the structure may have moved, so spans obtained earlier from the
// same message have to be fetched again.
bool SetStruct(CapiOut m, P param, CapiIn structure) {
    const std::size_t len = WritableLength(m);
    Location loc;
    if (!len || !Locate(CapiIn(m.data(), len), param, &loc)) return false;
    // A structure that reaches past the end cannot be replaced; one missing at the very end of
    // the message (an optional trailing parameter) is appended.
    if (loc.size == 0 && loc.offset != len) return false;
    return ReplaceStruct(m, len, loc, structure);
}

// Bytes are copied as they are, with no check that they are digits. A start at or past the end
// gives an empty string.
std::string DigitsFrom(CapiIn content, std::size_t from) {
    if (from >= content.size()) return {};
    return std::string(reinterpret_cast<const char*>(content.data()) + from, content.size() - from);
}

}  // namespace

namespace capi_detail {

// The earlier extern declaration in the header gives this table external linkage, which a
// constexpr variable at namespace scope would otherwise lack. The inline accessors there depend on
// it.
constexpr std::array<std::array<std::uint8_t, 256 * 4>, kParamCount> kStaticOffsets = [] {
    std::array<std::array<std::uint8_t, 256 * 4>, kParamCount> t{};
    for (const Layout& layout : kLayouts) {
        const std::size_t key = layout.command * 4u + (layout.subcommand & 3u);
        std::size_t pos = 12;
        for (P f : layout.fields) {
            if (f == P::End) break;
            t[static_cast<std::size_t>(f)][key] = static_cast<std::uint8_t>(pos);
            // The first structure still gets its own offset, since only fixed fields precede it.
            // What follows depends on that structure's length and stays 0. For FACILITY CONF this
            // records info at 12, the selector at 14 and the parameter at 16.
            if (!FixedSize(f)) break;
            pos += FixedSize(f);
        }
    }
    return t;
}();

// Pairs without a row keep 0, so the header's address accessors refuse them by the same bit test
// that refuses a wrong address kind.
constexpr std::array<std::uint8_t, 256 * 4> kAddressKinds = [] {
    std::array<std::uint8_t, 256 * 4> t{};
    for (const Layout& layout : kLayouts) t[layout.command * 4u + (layout.subcommand & 3u)] = layout.address;
    return t;
}();

std::size_t WalkToParam(CapiIn msg, P param) {
    Location loc;
    // 0 can stand for "not found" because a located parameter starts at 12 or later. The offset
    // may equal the message length, so the caller still has to check the bounds.
    return Locate(msg, param, &loc) ? loc.offset : 0;
}

}  // namespace capi_detail

// ---- Header -------------------------------------------------------------------------------

bool InitMessage(CapiOut m, std::uint8_t command, std::uint8_t subcommand) {
    if (m.size() < capi::kHeaderSize) return false;
    // Command and subcommand are stored before the layout lookup, so they are in place even when
    // the pair has no layout and the result is false.
    m[4] = command;
    m[5] = subcommand;
    const Layout* layout = FindLayout(command, subcommand);
    if (!layout || m.size() < layout->initialLength) return false;
    // Clears the address and the parameters; a zero byte is also a valid empty structure. Bytes 2,
    // 3, 6 and 7 are left alone, so application id and message number may be set before or after
    // this call.
    std::memset(m.data() + 8, 0, layout->initialLength - 8);
    Wr16(m.data(), layout->initialLength);
    // Additional info starts as four empty structures.
    if (const std::uint8_t at = kInitialAdditionalInfo[static_cast<std::size_t>(layout - kLayouts)]) m[at] = 4;
    return true;
}

// ---- Parameters ---------------------------------------------------------------------------

bool SetFacilityParameter(CapiOut m, CapiIn structure) {
    return SetStruct(m, P::FacilityParameter, structure);
}
bool GetFacilityParameter(CapiIn m, CapiIn* out) {
    return GetStruct(m, P::FacilityParameter, out);
}

// Manufacturer data is a raw tail, not a structure: no length byte is added, and earlier data is
// replaced as a whole. Five bytes give a total length of 21, and an empty span cuts the message
// back to 16.
bool SetManufacturerData(CapiOut m, CapiIn data) {
    const std::size_t len = WritableLength(m);
    if (len < 16) return false;
    const Layout* layout = LayoutOf(CapiIn(m.data(), len));
    if (!layout || layout->command != capi::kManufacturer) return false;
    const std::size_t newLen = 16 + data.size();
    if (newLen > m.size() || newLen > capi::kMaxMessage) return false;
    // memmove, because the data may itself lie inside this message buffer.
    std::memmove(m.data() + 16, data.data(), data.size());
    Wr16(m.data(), static_cast<std::uint16_t>(newLen));
    return true;
}

// A message of exactly 16 bytes succeeds with an empty span, so a true result does not mean that
// there is data.
bool GetManufacturerData(CapiIn m, CapiIn* out) {
    CapiIn msg = MessageBytes(m);
    const Layout* layout = LayoutOf(msg);
    if (!out || !layout || layout->command != capi::kManufacturer || msg.size() < 16)
        return false;
    *out = msg.subspan(16);
    return true;
}

bool GetInfoElement(CapiIn m, CapiIn* out) {
    // The layout of INFO REQ has no information element, so that one pair is redirected to its
    // called number. Other messages go on to the normal lookup, which succeeds only for INFO IND.
    std::uint8_t cmd = 0, sub = 0;
    if (GetCommand(m, &cmd) && GetSubcommand(m, &sub) && cmd == capi::kInfo && sub == kReq)
        return GetStruct(m, P::Called, out);
    return GetStruct(m, P::InfoElement, out);
}

// These wrappers name only the parameter; the message's layout decides whether it applies. The
// called number, for instance, is found in CONNECT REQ, CONNECT IND and INFO REQ, and the call
// returns false for other messages.
bool SetCalledNumber(CapiOut m, CapiIn s) { return SetStruct(m, P::Called, s); }
bool GetCalledNumber(CapiIn m, CapiIn* out) { return GetStruct(m, P::Called, out); }
bool SetCallingNumber(CapiOut m, CapiIn s) { return SetStruct(m, P::Calling, s); }
bool GetCallingNumber(CapiIn m, CapiIn* out) { return GetStruct(m, P::Calling, out); }
bool SetCalledSubaddress(CapiOut m, CapiIn s) { return SetStruct(m, P::CalledSub, s); }
bool GetCalledSubaddress(CapiIn m, CapiIn* out) { return GetStruct(m, P::CalledSub, out); }
bool SetCallingSubaddress(CapiOut m, CapiIn s) { return SetStruct(m, P::CallingSub, s); }
bool GetCallingSubaddress(CapiIn m, CapiIn* out) { return GetStruct(m, P::CallingSub, out); }
bool SetBProtocol(CapiOut m, CapiIn s) { return SetStruct(m, P::BProtocol, s); }
bool GetBearerCapability(CapiIn m, CapiIn* out) { return GetStruct(m, P::BC, out); }
bool GetLowLayerCompat(CapiIn m, CapiIn* out) { return GetStruct(m, P::LLC, out); }
bool SetConnectedNumber(CapiOut m, CapiIn s) { return SetStruct(m, P::ConnectedNumber, s); }
bool GetConnectedNumber(CapiIn m, CapiIn* out) { return GetStruct(m, P::ConnectedNumber, out); }
bool SetConnectedSubaddress(CapiOut m, CapiIn s) { return SetStruct(m, P::ConnectedSub, s); }
bool GetConnectedSubaddress(CapiIn m, CapiIn* out) { return GetStruct(m, P::ConnectedSub, out); }
// The structure given replaces the whole additional info, including the four empty inner
// structures InitMessage put there. An empty span shrinks it to one zero byte, which takes a fresh
// CONNECT REQ from 27 to 23 bytes.
bool SetAdditionalInfo(CapiOut m, CapiIn s) { return SetStruct(m, P::AdditionalInfo, s); }
// Sits behind the additional info, so it is reached by the walk. When the message ends there, its
// size is 0 and the result is false.
bool GetSecondCallingNumber(CapiIn m, CapiIn* out) { return GetStruct(m, P::SecondCalling, out); }
// RESET_B3 RESP starts at 12 bytes without an NCPI. The parameter's offset equals that length, so
// the first call appends it and later calls replace it.
bool SetNcpi(CapiOut m, CapiIn s) { return SetStruct(m, P::Ncpi, s); }
bool GetNcpi(CapiIn m, CapiIn* out) { return GetStruct(m, P::Ncpi, out); }

// ---- Structures ---------------------------------------------------------------------------

std::size_t StructSize(CapiIn s) {
    if (s.empty()) return 0;
    std::size_t size;
    if (s[0] != 0xFF) {
        size = 1u + s[0];
    } else {
        // The long form needs its marker and both length bytes before the length can be read.
        if (s.size() < 3) return 0;
        size = 3u + Rd16(&s[1]);
    }
    return size <= s.size() ? size : 0;
}

// An empty result can mean a malformed structure or a valid empty one; a caller that must tell
// them apart has to use StructSize.
CapiIn StructContent(CapiIn whole) {
    const std::size_t size = StructSize(whole);
    if (size == 0) return {};
    const std::size_t header = whole[0] == 0xFF ? 3 : 1;
    return whole.subspan(header, size - header);
}

// The content must not point into out, because appending can reallocate the vector and leave the
// span dangling.
void AppendStruct(CapiBytes& out, CapiIn content, bool forceLong) {
    const std::size_t n = std::min<std::size_t>(content.size(), 0xFFFF);
    // 254 is the limit because a length byte of 255 is the long-form marker. Content of 255 bytes
    // is written as FF FF 00 and then the data.
    if (n <= 254 && !forceLong) {
        out.push_back(static_cast<std::uint8_t>(n));
    } else {
        out.push_back(0xFF);
        out.push_back(static_cast<std::uint8_t>(n));
        out.push_back(static_cast<std::uint8_t>(n >> 8));
    }
    out.insert(out.end(), content.begin(), content.begin() + static_cast<std::ptrdiff_t>(n));
}

namespace {
// A view over the caller's text, valid only as long as that text is.
CapiIn Bytes(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}
CapiBytes PrefixedStruct(std::initializer_list<std::uint8_t> prefix, std::string_view text) {
    CapiBytes content(prefix);
    content.insert(content.end(), text.begin(), text.end());
    CapiBytes out;
    // Three more bytes cover the longer of the two headers, so appending does not reallocate.
    out.reserve(content.size() + 3);
    AppendStruct(out, content);
    return out;
}
}  // namespace

CapiBytes TextStruct(std::string_view text) {
    CapiBytes out;
    out.reserve(text.size() + 3);
    AppendStruct(out, Bytes(text));
    return out;
}

// Type 0x81 with "123" gives 04 81 31 32 33. The type byte is stored unchanged; if its bit 7 is
// clear, ReadCallingNumber will take the first digit for octet 3a.
CapiBytes NumberStruct(std::uint8_t type, std::string_view digits) {
    return PrefixedStruct({type}, digits);
}

// Bit 7 of the type has to be clear for ReadCallingNumber to see the presentation octet; it is not
// cleared here. Type 0x01, presentation 0x80 and "12" give 04 01 80 31 32.
CapiBytes NumberStruct(std::uint8_t type, std::uint8_t presentation, std::string_view digits) {
    return PrefixedStruct({type, presentation}, digits);
}

namespace {
// Octet 3, then as many of octets 3a and 3b (up to `extraOctets`) as the extension bits
// announce, then the digits. A number cut short inside its octet group has no digits.
PartyNumber ReadNumberOctets(CapiIn whole, int extraOctets) {
    // Starts from the struct's defaults, so a malformed or empty structure yields type 0x81,
    // presentation 0x80 and no digits.
    PartyNumber n;
    CapiIn c = StructContent(whole);
    if (c.empty()) return n;
    n.type = c[0];
    std::size_t digitsAt = 1;
    // A clear bit 7 announces a further octet. Content 01 00 82 31 read with two extra octets
    // gives presentation 0, reason 2 and the digit "1"; with one extra octet, the 82 would already
    // count as a digit.
    if (extraOctets >= 1 && !(n.type & 0x80)) {
        if (c.size() < 2) return n;
        n.presentation = c[1];
        digitsAt = 2;
        if (extraOctets >= 2 && !(n.presentation & 0x80)) {
            if (c.size() < 3) return n;
            n.reason = c[2] & 0x0F;
            digitsAt = 3;
        }
    }
    n.digits = DigitsFrom(c, digitsAt);
    return n;
}
}  // namespace

// With no extra octets allowed, bit 7 is ignored and everything behind the type byte counts as
// digits, even if an octet 3a is present.
PartyNumber ReadPlainNumber(CapiIn whole) { return ReadNumberOctets(whole, 0); }

PartyNumber ReadCallingNumber(CapiIn whole) { return ReadNumberOctets(whole, 1); }

PartyNumber ReadRedirectingNumber(CapiIn whole) { return ReadNumberOctets(whole, 2); }

// For the content 88 90 21 8F the groups are {88}, {90} and {21 8F}, so group 2, index 1 gives 8F.
// A group or index that does not exist returns false and leaves the output untouched.
bool GetIeOctet(CapiIn content, unsigned group, unsigned index, std::uint8_t* out) {
    std::size_t i = 0;
    for (unsigned g = 0; i < content.size(); ++g) {
        // The last octet of the current group; a group without a closing bit 7 ends with the
        // content.
        std::size_t last = i;
        while (last + 1 < content.size() && !(content[last] & 0x80)) ++last;
        if (g == group) {
            if (i + index > last || !out) return false;
            *out = content[i + index];
            return true;
        }
        i = last + 1;
    }
    return false;
}

bool DateTimeToCalendar(CapiIn whole, std::time_t* out) {
    CapiIn c = StructContent(whole);
    if (c.size() < 5 || !out) return false;
    // Zero-initialised so that fields not set below hold no stray values when mktime reads them.
    std::tm tm{};
    // Counted from 1900; networks send the year's last two digits, so 0-69 are this century.
    tm.tm_year = c[0] < 70 ? c[0] + 100 : c[0];
    // tm_mon counts from 0 while the element counts from 1. Fields are not range-checked here:
    // mktime normalises them, so month 0 becomes December of the year before.
    tm.tm_mon = c[1] - 1;
    tm.tm_mday = c[2];
    tm.tm_hour = c[3];
    tm.tm_min = c[4];
    tm.tm_sec = c.size() >= 6 ? c[5] : 0;
    // A negative value lets mktime work out whether daylight saving time applied at that local
    // time.
    tm.tm_isdst = -1;
    const std::time_t t = std::mktime(&tm);
    // -1 is mktime's error value, so the instant one second before the epoch is refused as well.
    if (t == static_cast<std::time_t>(-1)) return false;
    *out = t;
    return true;
}

std::uint32_t V110UserRate(std::uint8_t code) {
    static constexpr std::uint32_t kRates[32] = {
        0,     600,   1200,  2400,  3600,  4800, 7200, 8000, 9600, 14400, 16000,
        19200, 32000, 38400, 48000, 56000, 64000, 0,   0,    0,    0,     0,
        100,   0,     0,     50,    75,    110,  150,  200,  300,  12000};
    // The bound keeps larger codes from reading past the 32 entries. Code 15 gives 56000 and code
    // 22 gives 100; a gap in the table gives 0, just as code 0 does.
    return code < 32 ? kRates[code] : 0;
}

}  // namespace zelo32
