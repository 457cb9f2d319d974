#pragma once
// "ZELO32MEM", the block every process using the library maps: options, the controller
// table and the handle and registration counters. It is used in place
// at its fixed offsets; the counters are atomics inside the block.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace zelo32 {

namespace blk {
constexpr size_t kSize = 17160;

constexpr size_t BUFFERDTMF = 0;
constexpr size_t DELIVERYCONFIRM = 4;
constexpr size_t HUNTLOCK = 8;  // 64-bit
constexpr size_t SSLISTENMASK = 16;
constexpr size_t REROUTINGREASON = 20;
constexpr size_t CLAMPTIME = 24;
constexpr size_t DTMFCLAMPING = 28;
constexpr size_t LOGFILE = 32;  // 260 bytes
constexpr size_t LOGFILE_SIZE = 260;
constexpr size_t STRIPDTMF = 292;  // 64 bytes
constexpr size_t STRIPDTMF_SIZE = 64;
constexpr size_t V110_ISO3309 = 356;
constexpr size_t ANALYSECAUSE = 360;
constexpr size_t ECALWAYSON = 364;
constexpr size_t DTMFALWAYSON = 368;
constexpr size_t OLDSWITCH = 372;
constexpr size_t AUTORETRIEVECONNECT = 376;
constexpr size_t FAXSKIPLINES = 380;
constexpr size_t TIFFDOUBLELINES = 384;
constexpr size_t PRECUT = 388;
constexpr size_t ProcessCount = 392;  // counter
constexpr size_t LibraryVersion = 396;  // four 32-bit numbers
constexpr size_t RESETB3 = 412;
constexpr size_t DEFAULTBPROT = 416;
constexpr size_t CONFIRMB3 = 420;
constexpr size_t REJECT = 424;
constexpr size_t SILENCEDEFAULT = 428;
constexpr size_t SilenceProfiles = 432;  // 3 tables of 8 values
constexpr size_t OUTFAXTYPE = 528;
constexpr size_t Bitmaps = 536;  // reserved on Linux
constexpr size_t CIPMASK = 544;
constexpr size_t INFOMASK = 548;
constexpr size_t INFOMASK_OUT = 552;
constexpr size_t PROGRESSASALERT = 556;
constexpr size_t CHANIDSUPPORT = 560;
constexpr size_t WRONGECT = 564;
constexpr size_t CODING = 572;
constexpr size_t PagingInterval = 576;
constexpr size_t NextHandle = 580;  // counter
constexpr size_t ControllerCount = 584;
constexpr size_t MESSAGESIZE = 588;
constexpr size_t WINDOWSIZE = 592;
constexpr size_t PACKETSIZE = 596;
constexpr size_t SOUNDWINDOWSIZE = 600;
constexpr size_t LOGICALCONNECTIONS = 612;
constexpr size_t NOALERTTIMEOUT = 620;
constexpr size_t ALERTTIMEOUT = 624;
constexpr size_t ANALYSESFF = 628;
constexpr size_t AUTOALERT = 632;
constexpr size_t EXPLICITEFT = 636;
constexpr size_t SWAPBITS = 640;
constexpr size_t WRONGDTMF = 644;
constexpr size_t WRONGBCHANMODE = 648;
constexpr size_t MAPCED = 652;
constexpr size_t EARLYB3_SETUPACK = 656;
constexpr size_t ControllerTable = 660;  // controller n (1..32) at 640 + 20 n
constexpr size_t ControllerEntrySize = 20;
constexpr size_t MaxControllers = 32;
constexpr size_t Prefixes = 1300;  // 9 x 20 bytes
constexpr size_t PrefixSize = 20;
constexpr size_t ManufacturerText = 1735;  // 80
constexpr size_t ManufacturerTextSize = 80;
constexpr size_t SerialNumber = 1815;  // 32
constexpr size_t SerialNumberSize = 32;
constexpr size_t TTSDLL = 1847;  // 128
constexpr size_t ASRDB = 1975;
constexpr size_t ASRDLL = 2103;
constexpr size_t EngineNameSize = 128;
constexpr size_t DriverVersions = 2232;  // 4 x 32-bit
constexpr size_t DtmfToneLengths = 2248;  // 4 x 32-bit
constexpr size_t OUTTYPE = 2264;
constexpr size_t SUBTYPE = 2268;
constexpr size_t NUMTYPE = 2272;
constexpr size_t RESTRICTTYPE = 2276;
constexpr size_t ALLOWTYPE = 2280;
constexpr size_t INTERWORKINGTYPE = 2284;
constexpr size_t TEXTCODING = 2288;
constexpr size_t EiconFlag = 2292;
constexpr size_t MakerFlag = 2296;
constexpr size_t KindCountSorvik = 2300;  // counter: registrations of kind 4
constexpr size_t KindCountTavrix = 2304;  // counter: registrations of kind 3
constexpr size_t G711Tables = 2308;
constexpr size_t G711TablesSize = 14848;

// Fields of a controller entry.
constexpr size_t CtrlCapabilities = 0;
constexpr size_t CtrlBChannels = 4;
constexpr size_t CtrlBChannelsInUse = 8;  // counter
constexpr size_t CtrlSupplementary = 12;
constexpr size_t CtrlManufacturerByte = 16;

// Order of the number prefixes.
enum Prefix { NUMPLAN, UNSCREENED, SCREENFAIL, RESTRICTED, UNRESTRICTED, INTERWORKING, NATIONAL,
              INTERNATIONAL, SUBSCRIBER, PrefixCount };

static_assert(G711Tables + G711TablesSize + 4 == kSize);
static_assert(ControllerTable + MaxControllers * ControllerEntrySize == Prefixes);
static_assert(Prefixes + PrefixCount * PrefixSize + 255 == ManufacturerText);
static_assert(ASRDLL + EngineNameSize + 1 == DriverVersions);
}  // namespace blk

// Typed access to a block's bytes (the mapped block or a plain buffer in tests).
class SharedBlock {
public:
    SharedBlock() = default;
    explicit SharedBlock(uint8_t* base) : base_(base) {}

    bool valid() const { return base_ != nullptr; }
    uint8_t* data() const { return base_; }

    uint32_t u32(size_t off) const;
    void setU32(size_t off, uint32_t v);
    uint64_t u64(size_t off) const;
    void setU64(size_t off, uint64_t v);
    std::string text(size_t off, size_t size) const;  // up to the first zero
    void setText(size_t off, size_t size, std::string_view v);  // cut to size - 1

    // Counters shared across processes.
    std::atomic_ref<uint32_t> counter(size_t off) const;

    static size_t controllerOffset(uint32_t controller) {
        return blk::ControllerTable + (controller - 1) * blk::ControllerEntrySize;
    }
    uint32_t controllerField(uint32_t controller, size_t field) const {
        return u32(controllerOffset(controller) + field);
    }
    std::atomic_ref<uint32_t> bChannelsInUse(uint32_t controller) const {
        return counter(controllerOffset(controller) + blk::CtrlBChannelsInUse);
    }

private:
    uint8_t* base_ = nullptr;
};

// The mapping of the block in this process.
struct SharedBlockMapping {
    SharedBlock block;
    bool created = false;  // this process made and filled the block
    int fd = -1;
    std::string name;
};

// Name of the block: "/" + env TAVRIX_SHM_PREFIX (unsafe characters replaced) + "ZELO32MEM".
std::string sharedBlockName();

// Maps the block, creating it when it is missing or left behind by processes that all
// ended. A new block is filled by `fill` before any other process can see it; a non-zero
// result of fill undoes the creation and is returned. Returns 0 or an errno value;
// `failedStep` names the call that failed.
uint32_t attachSharedBlock(SharedBlockMapping& m, const std::function<uint32_t(SharedBlock&)>& fill,
                           std::string* failedStep);

// Unmaps; the last process to leave removes the block, so the next start reads the options
// again.
void detachSharedBlock(SharedBlockMapping& m);

}  // namespace zelo32
