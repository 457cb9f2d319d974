/*
 * Builds a compile-time description of the packed records, so that code can walk a record's fields
 * without naming them. F, S and Reserved make the entries, and each RecordFields specialisation
 * holds them in a constexpr list. WireWidth turns an entry into its byte count, and WireSize and
 * WireOffset add these up, so an entry's place in its list decides its position on the wire. The
 * record codec visits the same lists with member pointers. Nothing here changes at run time, but
 * reordering, inserting or resizing an entry changes the record layout.
 */
#pragma once
// One table per packed record: its fields in wire order, each with its type, text width and,
// where the field is a registry setting, the key name below the record's section and the
// default text. The record codec and the registry load/save both walk these tables, so a
// field's wire position and its key cannot drift apart.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <variant>

#include "txServiceRecords.h"

namespace tavrix::service::fields {

// Bits that can be combined in FieldDesc::flags, so a new flag takes the next free power of two,
// 8.
enum Flag : uint8_t {
    kLoadOnly = 1,     // read at load, never written by a saver
    kSecret = 2,       // kept in the secrets store, never logged
    kRejectCause = 4,  // loaded and saved by the reject-cause rules
};

// An aggregate, filled by position in F, S and Reserved, so the member order here must match their
// brace lists. The order of the variant's alternatives matters as well: WireWidth and the codec go
// by index, from 0 for reserved bytes through bool, int32_t, uint16_t and string to 5 for double.
// Inserting a type in the middle would shift those numbers.
template <class R>
struct FieldDesc {
    // monostate: reserved bytes; double: a time (TDateTime).
    using Member = std::variant<std::monostate, bool R::*, int32_t R::*, uint16_t R::*,
                                std::string R::*, double R::*>;
    // Used for lookup by WireOffset and handed to the record reader and to text writes. It can
    // differ from the key, as with threads_priority and "threads\priority".
    const char* name;
    // Points into the record type and not into an object; the user applies it to a record as
    // rec.*m.
    Member member;
    // Stays 0 for numbers, bools and times, whose size follows from their type.
    uint16_t width;   // str[n]: n; reserved: its byte count
    // May hold backslashes to reach a deeper key, so "reject\\default" in the source is default
    // below reject.
    const char* key;  // below the section; nullptr: no registry setting
    // An empty string is a real default, the empty text, and must not be confused with nullptr.
    const char* def;  // default text; nullptr: the section supplies it
    // Concerns the registry side; the record codec does not look at it.
    uint8_t flags;
};

// Deduces T from the member pointer and selects that exact alternative, so a member of a type the
// variant lacks does not compile. Text members must go through S: a string passed here would
// compile, but with width 0 and so one byte on the wire.
template <class R, class T>
constexpr FieldDesc<R> F(const char* name, T R::*m, const char* key = nullptr,
                         const char* def = nullptr, uint8_t flags = 0) {
    return {name, typename FieldDesc<R>::Member(std::in_place_type<T R::*>, m), 0, key, def, flags};
}
// Here n is the longest text, without the extra byte that WireWidth adds, so n = 80 takes 81
// bytes.
template <class R>
constexpr FieldDesc<R> S(const char* name, std::string R::*m, uint16_t n,
                         const char* key = nullptr, const char* def = nullptr, uint8_t flags = 0) {
    return {name, typename FieldDesc<R>::Member(std::in_place_type<std::string R::*>, m), n, key,
            def, flags};
}
// The default-built variant holds monostate, which is index 0. R appears in no parameter, so the
// caller has to name it.
template <class R>
constexpr FieldDesc<R> Reserved(const char* name, uint16_t n) {
    return {name, typename FieldDesc<R>::Member(), n, nullptr, nullptr, 0};
}

// Gives the bytes a field takes in the packed record, chosen by the variant index.
template <class R>
constexpr size_t WireWidth(const FieldDesc<R>& f) {
    switch (f.member.index()) {
        case 0: return f.width;
        case 1: return 1;
        case 2: return 4;
        case 3: return 2;
        // One byte more than the text width: 200 gives 201.
        case 4: return size_t{f.width} + 1;
        // Index 5, the double. An alternative added after it would land here too and be counted as
        // 8 bytes, so it needs a case of its own.
        default: return 8;
    }
}

// Declared without a body, so using a record type that has no table stops the build.
template <class R>
struct RecordFields;

// Sums the widths with no padding between fields. Being constexpr, it can be compared with the
// record's kSize in a static_assert.
template <class R>
constexpr size_t WireSize() {
    size_t n = 0;
    for (const auto& f : RecordFields<R>::list) n += WireWidth(f);
    return n;
}

// Wire offset of the named field (for tests and error texts); SIZE_MAX when unknown.
template <class R>
constexpr size_t WireOffset(std::string_view name) {
    size_t n = 0;
    for (const auto& f : RecordFields<R>::list) {
        // The offset is returned before the field's own width is added. In the number record msn
        // is at 0, project at 241 (240 + 1) and name at 442 (241 + 201).
        if (name == f.name) return n;
        n += WireWidth(f);
    }
    return SIZE_MAX;
}

using P = ProjektEinstellRec;
// The number entry's table. The fields name and ElementCount have no key, so they travel in the
// record but are no registry settings. Times give their defaults as clock text such as "08:00".
template <>
struct RecordFields<ProjektEinstellRec> {
    static constexpr FieldDesc<P> list[] = {
        S("msn", &P::msn, 240, "msn", ""),
        S("project", &P::project, 200, "project", ""),
        S("name", &P::name, 200),
        S("comment", &P::comment, 200, "comment", ""),
        S("connected", &P::connected, 80, "connected", ""),
        S("n4hobjsrc", &P::n4hobjsrc, 80, "n4hobjsrc", ""),
        S("n4hobjdest", &P::n4hobjdest, 80, "n4hobjdest", ""),
        F("n4hbroadcast", &P::n4hbroadcast, "n4hbroadcast", "0"),
        F("active", &P::active, "active", "0"),
        F("nt_called", &P::nt_called, "nt_called", "0"),
        F("exclusiv", &P::exclusiv, "exclusiv", "0"),
        F("waittime", &P::waittime, "waittime", "3"),
        F("active_id", &P::active_id, "active_id", "0"),
        F("protocol", &P::protocol, "protocol", "0"),
        F("tempprotocol", &P::tempprotocol, "tempprotocol", "0"),
        F("stdprotocol", &P::stdprotocol, "stdprotocol", "1"),
        F("countruns", &P::countruns, "countruns", "1"),
        F("counttime", &P::counttime, "counttime", "1"),
        F("disc", &P::disc, "disc", "0"),
        F("disctime", &P::disctime, "disctime", "240"),
        F("signal", &P::signal, "signal", "0"),
        S("signalwave", &P::signalwave, 200, "signalwave", ""),
        F("noalert", &P::noalert, "noalert", "0"),
        F("alsodata", &P::alsodata, "alsodata", "0"),
        F("time", &P::time, "time", "0"),
        F("starttime", &P::starttime, "starttime", "08:00"),
        F("endtime", &P::endtime, "endtime", "18:00"),
        F("days", &P::days, "days", "0"),
        F("cyclic", &P::cyclic, "cyclic", "0"),
        F("cycle", &P::cycle, "cycle", "1"),
        F("cycle_time", &P::cycle_time, "cycle_time", "0"),
        F("cycle_delayed", &P::cycle_delayed, "cycle_delayed", "0"),
        F("cycle_starttime", &P::cycle_starttime, "cycle_starttime", "00:00"),
        F("instanced", &P::instanced, "instanced", "0"),
        F("maxinstances", &P::maxinstances, "maxinstances", "3"),
        F("mininstances", &P::mininstances, "mininstances", "0"),
        F("controller_check", &P::controller_check, "controller_check", "0"),
        S("controller_id", &P::controller_id, 200, "controller_id", "1"),
        F("paramint", &P::paramint, "paramint", "0"),
        S("paramstr", &P::paramstr, 200, "paramstr", ""),
        S("notifydir", &P::notifydir, 200, "notifydir", ""),
        F("notifyname", &P::notifyname, "notifyname", "0"),
        F("notifysize", &P::notifysize, "notifysize", "0"),
        F("notifytime", &P::notifytime, "notifytime", "0"),
        F("notifysubdir", &P::notifysubdir, "notifysubdir", "0"),
        F("ElementCount", &P::ElementCount),
    };
};

// Of the four fields, used_bchannels and string are settings; BChannels and Functions are carried
// on the wire alone.
template <>
struct RecordFields<Controller> {
    static constexpr FieldDesc<Controller> list[] = {
        F("BChannels", &Controller::BChannels),
        F("used_bchannels", &Controller::used_bchannels, "used_bchannels", "2"),
        S("string", &Controller::string, 12, "string", ""),
        F("Functions", &Controller::Functions),
    };
};

using A = AllgEinstellRec;
// The reject causes do not stand together: ExclusiveRej and OtherRej follow the ASR and TTS
// fields, and grouping them would move their wire positions. Apart from reject_default, the reject
// fields leave def null, so their section has to supply the value.
template <>
struct RecordFields<AllgEinstellRec> {
    static constexpr FieldDesc<A> list[] = {
        F("keypadasdtmf", &A::keypadasdtmf, "keypadasdtmf", "0"),
        F("dialinfoasdtmf", &A::dialinfoasdtmf, "dialinfoasdtmf", "0"),
        F("minimize", &A::minimize, "minimize", "0"),
        F("maximize", &A::maximize, "maximize", "0"),
        S("exchange", &A::exchange, 80, "exchange", ""),
        F("exchange_count", &A::exchange_count, "exchange_count", "3"),
        F("countdown", &A::countdown, "countdown", "4", kLoadOnly),
        F("chargeimp", &A::chargeimp, "chargeimp", "1"),
        S("editor", &A::editor, 200, "editor", "write"),
        F("watchdog", &A::watchdog, "watchdog", "0"),
        F("WatchdogPresent", &A::WatchdogPresent),
        F("WatchdogRunning", &A::WatchdogRunning),
        F("threads_priority", &A::threads_priority, "threads\\priority", "1"),
        F("reject_default", &A::reject_default, "reject\\default", "3", kRejectCause),
        F("reject_inactive", &A::reject_inactive, "reject\\inactive", nullptr, kRejectCause),
        F("WrongNumRej", &A::WrongNumRej, "reject\\WrongNumRej", nullptr, kRejectCause),
        F("TooManyRej", &A::TooManyRej, "reject\\TooManyRej", nullptr, kRejectCause),
        F("ASRTTSNumRej", &A::ASRTTSNumRej, "reject\\ASRTTSNumRej", nullptr, kRejectCause),
        F("ASRTTSErrRej", &A::ASRTTSErrRej, "reject\\ASRTTSErrRej", nullptr, kRejectCause),
        F("UseASR", &A::UseASR, "UseASR", "256"),
        F("UseTTS", &A::UseTTS, "UseTTS", "256"),
        F("AsrAvailable", &A::AsrAvailable),
        F("TtsAvailable", &A::TtsAvailable),
        F("ExclusiveRej", &A::ExclusiveRej, "reject\\ExclusiveRej", nullptr, kRejectCause),
        F("OtherRej", &A::OtherRej, "reject\\OtherRej", nullptr, kRejectCause),
        F("showproject", &A::showproject, "showproject", "0"),
    };
};

// The member is spelled Auto because auto is a C++ keyword; the field name and the key keep the
// lower-case form.
template <>
struct RecordFields<ProtRec> {
    static constexpr FieldDesc<ProtRec> list[] = {
        F("auto", &ProtRec::Auto, "auto", "1"),
        F("auto_type", &ProtRec::auto_type, "auto_type", "2"),
        F("auto_mb", &ProtRec::auto_mb, "auto_mb", "5"),
        S("dir", &ProtRec::dir, 200, "dir"),  // default: the data folder + "commisc"
    };
};

template <>
struct RecordFields<DDIRec> {
    static constexpr FieldDesc<DDIRec> list[] = {
        F("ddi", &DDIRec::ddi, "ddi", "0"),
        F("ddivar", &DDIRec::ddivar, "ddivar", "0"),
        F("ddilength", &DDIRec::ddilength, "ddilength", "3"),
        F("dditimeout", &DDIRec::dditimeout, "dditimeout", "5"),
    };
};

using C = CapiSysInfoRec;
// No field has a key, so nothing of this record is a stored setting. FillPlatformSysInfo sets
// WindowsVersion and the Db fields.
template <>
struct RecordFields<CapiSysInfoRec> {
    static constexpr FieldDesc<C> list[] = {
        F("LibMajor", &C::LibMajor),
        F("LibMinor", &C::LibMinor),
        F("CapiMajor", &C::CapiMajor),
        F("CapiMinor", &C::CapiMinor),
        F("ManufacturerMajor", &C::ManufacturerMajor),
        F("ManufacturerMinor", &C::ManufacturerMinor),
        S("LibVersion", &C::LibVersion, 80),
        S("Manufacturer", &C::Manufacturer, 80),
        S("SerialNumber", &C::SerialNumber, 80),
        F("ControllerTotal", &C::ControllerTotal),
        F("BChannelTotal", &C::BChannelTotal),
        F("Functions", &C::Functions),
        F("WindowsVersion", &C::WindowsVersion),
        S("ComputerName", &C::ComputerName, 80),
        F("DbVersion", &C::DbVersion),
        F("DbInterfaceLevel", &C::DbInterfaceLevel),
        S("DbDllVersion", &C::DbDllVersion, 80),
    };
};

// Just debug and trace are settings; the remaining fields exist in the record alone. Problem takes
// 256 bytes on the wire.
template <>
struct RecordFields<DebugRec> {
    static constexpr FieldDesc<DebugRec> list[] = {
        F("debug", &DebugRec::debug, "debug", "0"),
        F("trace", &DebugRec::trace, "trace", "$007f"),
        F("NewTraceFile", &DebugRec::NewTraceFile),
        S("Phone", &DebugRec::Phone, 80),
        S("Email", &DebugRec::Email, 80),
        S("Problem", &DebugRec::Problem, 255),
    };
};

// Carries no settings. Its three texts take 81 bytes each, 243 together.
template <>
struct RecordFields<LineRec> {
    static constexpr FieldDesc<LineRec> list[] = {
        F("ControllerIndex", &LineRec::ControllerIndex),
        F("ChannelIndex", &LineRec::ChannelIndex),
        F("LineIndex", &LineRec::LineIndex),
        F("State", &LineRec::State),
        S("Msn", &LineRec::Msn, 80),
        S("Projekt", &LineRec::Projekt, 80),
        S("Anrufer", &LineRec::Anrufer, 80),
    };
};

// The 12 reserved bytes keep Started at its offset; the encoder fills them and the decoder skips
// them.
template <>
struct RecordFields<StartUpRec> {
    static constexpr FieldDesc<StartUpRec> list[] = {
        F("ControllersChanged", &StartUpRec::ControllersChanged),
        Reserved<StartUpRec>("reserved", 12),
        F("Started", &StartUpRec::Started),
    };
};

// One table serves every log window, so top cannot hold a fixed default text: its value depends on
// the window number.
template <>
struct RecordFields<ProtFormRec> {
    static constexpr FieldDesc<ProtFormRec> list[] = {
        F("left", &ProtFormRec::left, "left", "0"),
        F("top", &ProtFormRec::top, "top"),  // default: 110 + 2 x window number
        F("width", &ProtFormRec::width, "width", "500"),
        F("height", &ProtFormRec::height, "height", "100"),
        F("show", &ProtFormRec::show, "show", "0"),
    };
};

template <>
struct RecordFields<ServerFormPos> {
    static constexpr FieldDesc<ServerFormPos> list[] = {
        F("left", &ServerFormPos::left, "left", "0"),
        F("top", &ServerFormPos::top, "top", "0"),
    };
};

// DllVersion has no key and is not stored. The port is a text field here, unlike the port in
// PopupKonfig, which is built with F.
template <>
struct RecordFields<N4H> {
    static constexpr FieldDesc<N4H> list[] = {
        F("enabled", &N4H::enabled, "enabled", "0"),
        S("clientpass", &N4H::clientpass, 80, "clientpass", "", kSecret),
        F("moduleaddress", &N4H::moduleaddress, "moduleaddress", "0"),
        F("objectaddress", &N4H::objectaddress, "objectaddress", "0"),
        S("tcpaddress", &N4H::tcpaddress, 80, "tcpaddress", ""),
        S("tcpport", &N4H::tcpport, 80, "tcpport", "3400"),
        S("DllVersion", &N4H::DllVersion, 80),
        F("cryptpass", &N4H::cryptpass, "cryptpass", "1"),
    };
};

template <>
struct RecordFields<IPKonfig> {
    static constexpr FieldDesc<IPKonfig> list[] = {
        F("replacecrlf", &IPKonfig::replacecrlf, "replacecrlf", "0"),
        F("loghttp", &IPKonfig::loghttp, "loghttp", "0"),
        F("logsmtp", &IPKonfig::logsmtp, "logsmtp", "0"),
        F("logpop3", &IPKonfig::logpop3, "logpop3", "0"),
        F("logftp", &IPKonfig::logftp, "logftp", "0"),
    };
};

// PopupAvailable has no key, and DecodeRecord sets it to true whatever the received byte says.
template <>
struct RecordFields<PopupKonfig> {
    static constexpr FieldDesc<PopupKonfig> list[] = {
        F("PopupAvailable", &PopupKonfig::PopupAvailable),
        F("activatepopup", &PopupKonfig::activatepopup, "activatepopup", "0"),
        F("activatemanagement", &PopupKonfig::activatemanagement, "activatemanagement", "0"),
        F("port", &PopupKonfig::port, "port", "6868"),
    };
};

}  // namespace tavrix::service::fields
