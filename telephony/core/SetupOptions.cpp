/*
 * Loads the library's settings from the registry in three groups: options kept in the shared
 * block, options each process holds for itself, and the blacklist of number prefixes. optionTable
 * describes the shared options, and readOptionsIntoBlock walks it, so an ordinary new option needs
 * a table row and an offset in the block. readProcessOptions returns its own struct and leaves the
 * block alone. Missing values are replaced by defaults rather than reported as errors.
 */
#include "core/SetupOptions.h"

#include <cstdlib>
#include <cstring>

#include "tavrix/platform/OutsidePath.h"
#include "tavrix/platform/Registry.h"

#include "media/HandwaveG711.h"

namespace zelo32 {

using tavrix::platform::RegRoot;
using tavrix::platform::Registry;
using Kind = OptionSpec::Kind;

namespace {

constexpr const char* kDefaultCapiLibrary = "libcapi20.so.3";

// Out-of-range values move to the nearest limit instead of the default: 100 becomes 2048 and 70000
// becomes 65535.
uint32_t clampMessageSize(uint32_t v) { return v < 2048 ? 2048 : (v > 65535 ? 65535 : v); }
uint32_t clampPacketSize(uint32_t v) { return v < 64 ? 64 : (v > 16384 ? 16384 : v); }
uint32_t clampWindow(uint32_t v) { return v < 3 ? 3 : (v > 7 ? 7 : v); }
// Unlike the clamps, this replaces values outside the range: 0 becomes 17, and anything above 28
// becomes 4, which is also the table's default. 1 to 28 pass unchanged.
uint32_t adjustOutFaxType(uint32_t v) { return v == 0 ? 17 : (v > 28 ? 4 : v); }

// These helpers fill OptionSpec by position, so a change to the order of its members must be
// repeated here and in the HUNTLOCK row.
OptionSpec dw(const char* n, size_t off, uint32_t def, uint32_t (*adj)(uint32_t) = nullptr) {
    return {n, Kind::Dword, off, def, nullptr, 0, adj};
}
OptionSpec lowByte(const char* n, size_t off, uint32_t def) {
    return {n, Kind::LowByte, off, def, nullptr, 0, nullptr};
}
OptionSpec text(const char* n, size_t off, const char* def, uint32_t limit) {
    return {n, Kind::Text, off, 0, def, limit, nullptr};
}
// The prefixes form an array of equal fields indexed by blk::Prefix. The rows using it have a
// limit of 19 and are written with a size of 20, so PrefixSize must not be smaller than that.
size_t prefixOffset(blk::Prefix p) { return blk::Prefixes + p * blk::PrefixSize; }

// Text limits count the terminator; a longer value counts as missing.
std::optional<std::string> readText(Registry& reg, const char* name, uint32_t limit) {
    // A value of another registry type is treated like a missing one, so the caller's value_or
    // supplies the default.
    auto v = reg.getValue(RegRoot::LocalMachine, kOptionsKey, name);
    if (!v || v->type != tavrix::platform::RegType::Sz) return std::nullopt;
    std::string s = v->asString();
    // The cut at the first NUL comes before the length check, so bytes behind it do not count
    // towards the limit.
    if (auto z = s.find('\0'); z != std::string::npos) s.resize(z);
    // With a limit of 19, 18 characters are accepted and 19 are not. An overlong text is dropped
    // whole, never shortened.
    if (s.size() + 1 > limit) return std::nullopt;
    return s;
}

// Reads hex digits up to the first other character, so "1F-2" gives 0x1F and "0x1F" gives 0, as
// the x ends the scan. Blanks are skipped while the value is still 0. There is no overflow check:
// beyond 16 significant digits the highest ones are shifted out.
uint64_t parseHex64(const std::string& s) {
    uint64_t v = 0;
    for (char c : s) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else if ((c == ' ' || c == '\t') && v == 0) continue;
        else break;
        v = (v << 4) | static_cast<uint64_t>(d);
    }
    return v;
}

}  // namespace

// Built on the first call and shared afterwards. The numeric defaults pass through the same
// adjustment as stored values, so a default outside its clamp would not survive.
const std::vector<OptionSpec>& optionTable() {
    static const std::vector<OptionSpec> table = {
        dw("BUFFERDTMF", blk::BUFFERDTMF, 1),
        dw("DELIVERYCONFIRM", blk::DELIVERYCONFIRM, 1),
        {"HUNTLOCK", Kind::Hex64, blk::HUNTLOCK, 0, "", 99, nullptr},
        dw("SSLISTENMASK", blk::SSLISTENMASK, 0x51F),
        dw("REROUTINGREASON", blk::REROUTINGREASON, 4),
        dw("CLAMPTIME", blk::CLAMPTIME, 250),
        dw("DTMFCLAMPING", blk::DTMFCLAMPING, 1),
        text("LOGFILE", blk::LOGFILE, "", 259),
        text("STRIPDTMF", blk::STRIPDTMF, "", 63),
        dw("V110_ISO3309", blk::V110_ISO3309, 0x8001),
        dw("ANALYSECAUSE", blk::ANALYSECAUSE, 0),
        dw("ECALWAYSON", blk::ECALWAYSON, 0),
        dw("DTMFALWAYSON", blk::DTMFALWAYSON, 0),
        dw("OLDSWITCH", blk::OLDSWITCH, 0),
        dw("AUTORETRIEVECONNECT", blk::AUTORETRIEVECONNECT, 0),
        dw("FAXSKIPLINES", blk::FAXSKIPLINES, 0),
        dw("TIFFDOUBLELINES", blk::TIFFDOUBLELINES, 0),
        dw("PRECUT", blk::PRECUT, 0),
        dw("RESETB3", blk::RESETB3, 1),
        dw("DEFAULTBPROT", blk::DEFAULTBPROT, 0),
        dw("CONFIRMB3", blk::CONFIRMB3, 0),
        dw("REJECT", blk::REJECT, 1),
        dw("SILENCEDEFAULT", blk::SILENCEDEFAULT, 2),
        dw("OUTFAXTYPE", blk::OUTFAXTYPE, 4, adjustOutFaxType),
        dw("CIPMASK", blk::CIPMASK, 0x04030037),
        dw("INFOMASK", blk::INFOMASK, 0x25FF),
        dw("INFOMASK_OUT", blk::INFOMASK_OUT, 0x27FF),
        dw("PROGRESSASALERT", blk::PROGRESSASALERT, 0),
        dw("CHANIDSUPPORT", blk::CHANIDSUPPORT, 1),
        dw("WRONGECT", blk::WRONGECT, 0),
        lowByte("CODING", blk::CODING, 0xA3),
        dw("MESSAGESIZE", blk::MESSAGESIZE, 4096, clampMessageSize),
        dw("WINDOWSIZE", blk::WINDOWSIZE, 7, clampWindow),
        dw("PACKETSIZE", blk::PACKETSIZE, 1024, clampPacketSize),
        dw("SOUNDWINDOWSIZE", blk::SOUNDWINDOWSIZE, 7, clampWindow),
        dw("LOGICALCONNECTIONS", blk::LOGICALCONNECTIONS, 2),
        dw("NOALERTTIMEOUT", blk::NOALERTTIMEOUT, 6),
        dw("ALERTTIMEOUT", blk::ALERTTIMEOUT, 120),
        dw("ANALYSESFF", blk::ANALYSESFF, 1),
        dw("AUTOALERT", blk::AUTOALERT, 0),
        dw("EXPLICITEFT", blk::EXPLICITEFT, 1),
        dw("SWAPBITS", blk::SWAPBITS, 0),
        dw("WRONGDTMF", blk::WRONGDTMF, 0),
        dw("WRONGBCHANMODE", blk::WRONGBCHANMODE, 0),
        dw("MAPCED", blk::MAPCED, 1),
        dw("EARLYB3_SETUPACK", blk::EARLYB3_SETUPACK, 0),
        text("NUMPLAN", prefixOffset(blk::NUMPLAN), "", 19),
        text("UNSCREENED", prefixOffset(blk::UNSCREENED), "", 19),
        text("SCREENFAIL", prefixOffset(blk::SCREENFAIL), "", 19),
        text("RESTRICTED", prefixOffset(blk::RESTRICTED), "@", 19),
        text("UNRESTRICTED", prefixOffset(blk::UNRESTRICTED), "", 19),
        text("INTERWORKING", prefixOffset(blk::INTERWORKING), "~", 19),
        text("NATIONAL", prefixOffset(blk::NATIONAL), "0", 19),
        text("INTERNATIONAL", prefixOffset(blk::INTERNATIONAL), "00", 19),
        text("SUBSCRIBER", prefixOffset(blk::SUBSCRIBER), "", 19),
        text("TTSDLL", blk::TTSDLL, "TTSMGR60.DLL", 127),
        text("ASRDB", blk::ASRDB, "ASR1500 - Telephone", 127),
        text("ASRDLL", blk::ASRDLL, "ASR32313.DLL", 127),
        lowByte("OUTTYPE", blk::OUTTYPE, 0x81),
        lowByte("SUBTYPE", blk::SUBTYPE, 0x80),
        lowByte("NUMTYPE", blk::NUMTYPE, 0),
        lowByte("RESTRICTTYPE", blk::RESTRICTTYPE, 0xA0),
        lowByte("ALLOWTYPE", blk::ALLOWTYPE, 0x80),
        lowByte("INTERWORKINGTYPE", blk::INTERWORKINGTYPE, 0xC0),
        dw("TEXTCODING", blk::TEXTCODING, 5),
    };
    return table;
}

// The table loop must run before the G.711 tables are built at the end, because they read SWAPBITS
// back from the block. The fixed values in between do not come from the registry and overwrite
// what the block held there.
void readOptionsIntoBlock(Registry& reg, SharedBlock& block) {
    if (!reg.keyExists(RegRoot::LocalMachine, kOptionsKey))
        (void)reg.createKey(RegRoot::LocalMachine, kOptionsKey);  // a read-only store still starts
    for (const OptionSpec& o : optionTable()) {
        switch (o.kind) {
        case Kind::Dword:
        case Kind::LowByte: {
            // The order is default, mask, adjust. A stored 0x1A3 for a LowByte option becomes
            // 0xA3, yet it still occupies a full 32-bit field in the block.
            uint32_t v = reg.getDword(RegRoot::LocalMachine, kOptionsKey, o.name).value_or(o.defaultValue);
            if (o.kind == Kind::LowByte) v &= 0xFF;
            if (o.adjust) v = o.adjust(v);
            block.setU32(o.offset, v);
            break;
        }
        case Kind::Text: {
            size_t size = o.textLimit + 1;  // the field is one byte longer than the limit
            block.setText(o.offset, size, readText(reg, o.name, o.textLimit).value_or(o.defaultText));
            break;
        }
        case Kind::Hex64:
            block.setU64(o.offset, parseHex64(readText(reg, o.name, o.textLimit).value_or(o.defaultText)));
            break;
        }
    }
    static constexpr uint32_t silence[24] = {
        256,  336,   416,   496,   576,   656,   736,   816,   1280,  1792,  2304,  3584,
        4608, 5632,  6656,  7680,  8192,  10240, 12288, 14336, 16384, 18432, 20480, 22528};
    // Entries are consecutive 32-bit fields, hence the step of 4: entry 2 lies 8 bytes after
    // SilenceProfiles.
    for (size_t i = 0; i < 24; ++i) block.setU32(blk::SilenceProfiles + 4 * i, silence[i]);
    static constexpr uint32_t toneLengths[4] = {6000, 4000, 800, 800};
    for (size_t i = 0; i < 4; ++i) block.setU32(blk::DtmfToneLengths + 4 * i, toneLengths[i]);
    block.setU32(blk::PagingInterval, 3);
    // The conversion tables depend on the controller's bit order: built with the options.
    BuildG711Tables(block.data() + blk::G711Tables, block.u32(blk::SWAPBITS) == 1);
}

// These numbers are taken as stored, without the clamping that table options can have.
ProcessOptions readProcessOptions(Registry& reg) {
    ProcessOptions p;
    auto dword = [&](const char* name) { return reg.getDword(RegRoot::LocalMachine, kOptionsKey, name); };
    p.trace = dword("TRACE").value_or(0);
    p.probeControllers = dword("PROBECONTROLLERS").value_or(0);
    p.probeTime = dword("PROBETIME").value_or(0);
    p.putRetries = dword("PUTRETRIES").value_or(32);
    // A bare name is looked up as dlopen does; a path with a folder is made absolute.
    if (const char* env = std::getenv("TAVRIX_CAPI_LIB"); env && *env)
        p.capiLibrary = std::strchr(env, '/') ? tavrix::platform::pathFromEnvironment("TAVRIX_CAPI_LIB") : std::string(env);
    else
        p.capiLibrary = reg.getString(RegRoot::LocalMachine, kOptionsKey, "CAPILIB").value_or("");
    // Applied to the result of either source, so a folder ending in "/" works from the environment
    // as well as from CAPILIB, and an empty result selects the default library.
    p.capiLibrary = capiLibraryPath(p.capiLibrary);
    p.watchdogPath = reg.getString(RegRoot::LocalMachine, kOptionsKey, "WATCHDOGDEVICE").value_or("");
    // An empty WATCHDOGDEVICE counts as missing, so it cannot be used to switch the device off.
    if (p.watchdogPath.empty()) p.watchdogPath = "/dev/watchdog";
    return p;
}

// "/opt/capi/" becomes "/opt/capi/libcapi20.so.3". Without the final slash the text is returned
// unchanged, even if it names a folder.
std::string capiLibraryPath(const std::string& configured) {
    if (configured.empty()) return kDefaultCapiLibrary;
    if (configured.back() == '/') return configured + kDefaultCapiLibrary;
    return configured;
}

void writeProbeResult(Registry& reg, const std::string& text) {
    (void)reg.setString(RegRoot::LocalMachine, kOptionsKey, "PROBERESULT", text);
}

// The value's name serves as the number prefix and its DWORD as the reject value. Order is kept
// because the lookup stops at the first match.
std::vector<BlacklistEntry> readBlacklist(Registry& reg) {
    std::vector<BlacklistEntry> list;
    for (const auto& v : reg.values(RegRoot::LocalMachine, kBlacklistKey)) {
        auto value = v.asDword();
        if (!value || v.name.size() > 199) continue;
        list.push_back({v.name, *value});
    }
    return list;
}

// The first match wins, not the longest: with "0" listed before "0190", the number "019055" gets
// the value of "0". A number shorter than the prefix does not match, while an empty prefix matches
// every number. A matching entry whose value is 0 ends the search and looks the same to the caller
// as no match.
uint32_t blacklistRejectValue(const std::vector<BlacklistEntry>& list, const std::string& number) {
    for (const auto& e : list)
        if (number.compare(0, e.prefix.size(), e.prefix) == 0) return e.value;
    return 0;
}

}  // namespace zelo32
