#pragma once
// The packed records the service keeps in its configuration block and exchanges with the
// administration program: number settings, general, call-log, direct dial-in, system
// information, trace, line state, controller, start-up, log window, main window,
// home-automation bus, IP and pop-up settings.
//
// In memory they are plain structs; on the wire they are packed little-endian records of a
// fixed size: bool one byte (non-zero = true), int32/uint16 little-endian, str[n] a length byte
// plus n Windows-1252 bytes (the rest zero), time an 8-byte double of days since 1899-12-30.
// EncodeRecord/DecodeRecord convert between the two; one field table per record drives both
// and the registry load and save of txServiceConfig.
//
// Text fields hold Windows-1252 bytes; a text longer than its field cannot be encoded (the
// loader cuts texts to their field, so only a fault of ours gets there).
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "TDateTime.h"
#include "tavrix/platform/Status.h"
#include "txServiceDaten.h"

namespace tavrix::service {

using runtime::TDateTime;

// Settings of one configured number entry (1983 bytes).
struct ProjektEinstellRec {
    static constexpr size_t kSize = 1983;
    static constexpr const char* kName = "ProjektEinstellRec";

    std::string msn;         // str[240] called-number filter
    std::string project;     // str[200] project file, relative to the data folder
    std::string name;        // str[200] file name part of project (computed at load, no key)
    std::string comment;     // str[200]
    std::string connected;   // str[80] number presented as the connected number
    std::string n4hobjsrc;   // str[80]
    std::string n4hobjdest;  // str[80]
    bool n4hbroadcast = false;
    int32_t active = 0;      // 0 incoming, 1 active, 2 home-automation bus, 3 file watch
    int32_t nt_called = 0;   // type of number (bits 0-7), plan (8-15), bit 31 = use these
    bool exclusiv = false;
    int32_t waittime = 0;    // seconds from arrival to acceptance
    int32_t active_id = 0;   // project id of active starts
    bool protocol = false;
    bool tempprotocol = false;
    bool stdprotocol = false;
    bool countruns = false;
    bool counttime = false;
    bool disc = false;
    int32_t disctime = 0;
    bool signal = false;
    std::string signalwave;  // str[200]
    bool noalert = false;
    bool alsodata = false;
    bool time = false;       // the entry applies only in the daily window on the given days
    TDateTime starttime = 0;
    TDateTime endtime = 0;
    int32_t days = 0;        // bit 0 Monday .. bit 6 Sunday
    bool cyclic = false;
    int32_t cycle = 0;
    int32_t cycle_time = 0;  // 0 seconds, 1 minutes, 2 hours, 3 days
    bool cycle_delayed = false;
    TDateTime cycle_starttime = 0;  // the next due point (the registry keeps the time of day)
    bool instanced = false;
    int32_t maxinstances = 0;
    int32_t mininstances = 0;
    bool controller_check = false;
    std::string controller_id;  // str[200]
    int32_t paramint = 0;
    std::string paramstr;       // str[200]
    std::string notifydir;      // str[200]
    bool notifyname = false;
    bool notifysize = false;
    bool notifytime = false;
    bool notifysubdir = false;
    int32_t ElementCount = 0;   // elements of the loaded project (no key)

    bool operator==(const ProjektEinstellRec&) const = default;
};

// One CAPI controller (25 bytes).
struct Controller {
    static constexpr size_t kSize = 25;
    static constexpr const char* kName = "Controller";

    int32_t BChannels = 0;
    int32_t used_bchannels = 0;
    std::string string;  // str[12] identifier; a line takes its first 8 characters as prefix
    int32_t Functions = 0;

    bool operator==(const Controller&) const = default;
};

// General settings (354 bytes).
struct AllgEinstellRec {
    static constexpr size_t kSize = 354;
    static constexpr const char* kName = "AllgEinstellRec";

    bool keypadasdtmf = false;
    bool dialinfoasdtmf = false;
    bool minimize = false;
    bool maximize = false;
    std::string exchange;  // str[80]
    int32_t exchange_count = 0;
    int32_t countdown = 0;
    bool chargeimp = false;
    std::string editor;    // str[200]
    bool watchdog = false;
    bool WatchdogPresent = false;
    bool WatchdogRunning = false;
    int32_t threads_priority = 0;
    int32_t reject_default = 0;
    int32_t reject_inactive = 0;
    int32_t WrongNumRej = 0;
    int32_t TooManyRej = 0;
    int32_t ASRTTSNumRej = 0;
    int32_t ASRTTSErrRej = 0;
    int32_t UseASR = 0;
    int32_t UseTTS = 0;
    int32_t AsrAvailable = 0;
    int32_t TtsAvailable = 0;
    int32_t ExclusiveRej = 0;
    int32_t OtherRej = 0;
    int32_t showproject = 0;

    bool operator==(const AllgEinstellRec&) const = default;
};

// Call-log settings (210 bytes). The field "auto" is a C++ keyword, hence Auto.
struct ProtRec {
    static constexpr size_t kSize = 210;
    static constexpr const char* kName = "ProtRec";

    bool Auto = false;
    int32_t auto_type = 0;  // 0 daily, 1 weekly, 2 monthly, 3 by size
    int32_t auto_mb = 0;
    std::string dir;        // str[200]

    bool operator==(const ProtRec&) const = default;
};

// Direct dial-in settings (10 bytes).
struct DDIRec {
    static constexpr size_t kSize = 10;
    static constexpr const char* kName = "DDIRec";

    bool ddi = false;
    bool ddivar = false;
    int32_t ddilength = 0;
    int32_t dditimeout = 0;

    bool operator==(const DDIRec&) const = default;
};

// System information, filled by the engine at start (447 bytes).
struct CapiSysInfoRec {
    static constexpr size_t kSize = 447;
    static constexpr const char* kName = "CapiSysInfoRec";

    int32_t LibMajor = 0;
    int32_t LibMinor = 0;
    int32_t CapiMajor = 0;
    int32_t CapiMinor = 0;
    int32_t ManufacturerMajor = 0;
    int32_t ManufacturerMinor = 0;
    std::string LibVersion;    // str[80]
    std::string Manufacturer;  // str[80]
    std::string SerialNumber;  // str[80]
    int32_t ControllerTotal = 0;
    int32_t BChannelTotal = 0;
    int32_t Functions = 0;
    uint16_t WindowsVersion = 0;  // here: kernel major in the low byte, minor in the high byte
    std::string ComputerName;     // str[80]
    uint16_t DbVersion = 0;
    uint16_t DbInterfaceLevel = 0;
    std::string DbDllVersion;     // str[80]

    bool operator==(const CapiSysInfoRec&) const = default;
};

// Telephony trace state (424 bytes).
struct DebugRec {
    static constexpr size_t kSize = 424;
    static constexpr const char* kName = "DebugRec";

    bool debug = false;
    int32_t trace = 0;
    bool NewTraceFile = false;
    std::string Phone;    // str[80]
    std::string Email;    // str[80]
    std::string Problem;  // str[255]

    bool operator==(const DebugRec&) const = default;
};

// State of one line as last reported (259 bytes).
struct LineRec {
    static constexpr size_t kSize = 259;
    static constexpr const char* kName = "LineRec";

    int32_t ControllerIndex = 0;
    int32_t ChannelIndex = 0;
    int32_t LineIndex = 0;
    int32_t State = 0;
    std::string Msn;      // str[80]
    std::string Projekt;  // str[80]
    std::string Anrufer;  // str[80]

    bool operator==(const LineRec&) const = default;
};

// Start-up state (21 bytes; 12 reserved bytes after the flag are sent as zero).
struct StartUpRec {
    static constexpr size_t kSize = 21;
    static constexpr const char* kName = "StartUpRec";

    bool ControllersChanged = false;
    TDateTime Started = 0;

    bool operator==(const StartUpRec&) const = default;
};

// Per-line log window of the administration program (17 bytes).
struct ProtFormRec {
    static constexpr size_t kSize = 17;
    static constexpr const char* kName = "ProtFormRec";

    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 0;
    int32_t height = 0;
    bool show = false;

    bool operator==(const ProtFormRec&) const = default;
};

// Main window position of the administration program (8 bytes).
struct ServerFormPos {
    static constexpr size_t kSize = 8;
    static constexpr const char* kName = "ServerFormPos";

    int32_t left = 0;
    int32_t top = 0;

    bool operator==(const ServerFormPos&) const = default;
};

// Home-automation bus settings (330 bytes).
struct N4H {
    static constexpr size_t kSize = 330;
    static constexpr const char* kName = "N4H";

    bool enabled = false;
    std::string clientpass;  // str[80] secret: kept in the service-only store, never logged
    uint16_t moduleaddress = 0;
    uint16_t objectaddress = 0;
    std::string tcpaddress;  // str[80]
    std::string tcpport;     // str[80] kept and shown only
    std::string DllVersion;  // str[80] set at start, never saved
    bool cryptpass = false;

    bool operator==(const N4H&) const = default;
};

// IP element logging switches (5 bytes).
struct IPKonfig {
    static constexpr size_t kSize = 5;
    static constexpr const char* kName = "IPKonfig";

    bool replacecrlf = false;
    bool loghttp = false;
    bool logsmtp = false;
    bool logpop3 = false;
    bool logftp = false;

    bool operator==(const IPKonfig&) const = default;
};

// TCP command server settings (5 bytes).
struct PopupKonfig {
    static constexpr size_t kSize = 5;
    static constexpr const char* kName = "PopupKonfig";

    bool PopupAvailable = true;  // always true: decoding a received record sets it again
    bool activatepopup = false;
    bool activatemanagement = false;
    uint16_t port = 0;

    bool operator==(const PopupKonfig&) const = default;
};

template <class R>
concept PackedRecord = requires {
    { R::kSize } -> std::convertible_to<size_t>;
    { R::kName } -> std::convertible_to<const char*>;
};

// The packed bytes of rec (exactly R::kSize). Fails (out cleared) only when a text is longer
// than its field; the error names the record and the field.
template <PackedRecord R>
platform::Status EncodeRecord(const R& rec, std::vector<uint8_t>& out);

// Reads a received record. Refused, with out untouched, when bytes is not exactly R::kSize
// long or a length byte is above its field; the error names record, field and offset.
// A PopupKonfig always comes out with PopupAvailable set.
template <PackedRecord R>
platform::Status DecodeRecord(std::string_view bytes, R& out);
template <PackedRecord R>
platform::Status DecodeRecord(const std::vector<uint8_t>& bytes, R& out) {
    return DecodeRecord(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), out);
}

// The entry's name: the text after the last "\" or ":" of project, cut before its last ".".
std::string ProjectNameOf(std::string_view project);

// The cyclic fields of an entry in the runtime's form (for AdvanceTimerDue) and back.
runtime::tCyclicFields CyclicFieldsOf(const ProjektEinstellRec& rec);
void SetCyclicFields(ProjektEinstellRec& rec, const runtime::tCyclicFields& fields);

// The fields of the system information that exist without the telephony library: the kernel
// version in WindowsVersion (major low byte, minor high byte). There is no BDE: the database
// fields stay zero and empty.
void FillPlatformSysInfo(CapiSysInfoRec& info);

}  // namespace tavrix::service
