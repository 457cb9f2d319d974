// Record codec over the field tables, and the small derived values of a number entry.
#include "txServiceRecords.h"

#include <sys/utsname.h>

#include <cstdlib>

#include "tavrix/platform/Record.h"
#include "txServiceRecordFields.h"

namespace tavrix::service {

namespace {

// Whether a record has a field of the kind at variant index I: visits of kinds a record lacks
// are left out, so the compiler never sees member accesses that cannot happen.
template <class R, size_t I>
constexpr bool HasKind() {
    for (const auto& f : fields::RecordFields<R>::list)
        if (f.member.index() == I) return true;
    return false;
}

// Calls fn with the field's member pointer of kind I (variant index), for the kinds the record
// has at all: kinds a record lacks are never compiled for it.
template <size_t I, class R, class Fn>
void OnKind(const fields::FieldDesc<R>& f, Fn&& fn) {
    if constexpr (HasKind<R, I>()) {
        // A field has one index, so of the OnKind calls made for it at most one runs fn.
        if (f.member.index() == I) fn(std::get<I>(f.member));
    }
}

// The list of records the codec supports. A new record needs an entry here as well as a table, or
// it gets neither the size check nor the instantiations below.
#define TX_EACH_RECORD(X)                                                                    \
    X(ProjektEinstellRec) X(Controller) X(AllgEinstellRec) X(ProtRec) X(DDIRec)              \
    X(CapiSysInfoRec) X(DebugRec) X(LineRec) X(StartUpRec) X(ProtFormRec) X(ServerFormPos)   \
    X(N4H) X(IPKonfig) X(PopupKonfig)

// Stops the build when a table's sum differs from kSize. Swapping two fields of equal width keeps
// the sum, so order needs care by hand.
#define TX_CHECK_SIZE(R) static_assert(fields::WireSize<R>() == R::kSize, #R " layout");
TX_EACH_RECORD(TX_CHECK_SIZE)
#undef TX_CHECK_SIZE

}  // namespace

// Clears out first and fills it after success, so a failed encode leaves it empty.
template <PackedRecord R>
platform::Status EncodeRecord(const R& rec, std::vector<uint8_t>& out) {
    out.clear();
    platform::RecordWriter w(R::kName);
    for (const auto& f : fields::RecordFields<R>::list) {
        // Reserved bytes have no member pointer, so they are handled here and not through OnKind.
        if (f.member.index() == 0) w.fill(f.width);
        OnKind<1>(f, [&](auto m) { w.boolean(rec.*m); });
        OnKind<2>(f, [&](auto m) { w.i32(rec.*m); });
        OnKind<3>(f, [&](auto m) { w.u16(rec.*m); });
        OnKind<4>(f, [&](auto m) { w.str(f.width, rec.*m, f.name); });
        OnKind<5>(f, [&](auto m) { w.f64(rec.*m); });
    }
    platform::Status st = w.finish(R::kSize);
    if (st) out.assign(w.data().begin(), w.data().end());
    return st;
}

// Reads into a local record and checks the status once, after the last field; on failure out keeps
// its former content.
template <PackedRecord R>
platform::Status DecodeRecord(std::string_view bytes, R& out) {
    auto r = platform::RecordReader::exact(bytes, R::kSize, R::kName);
    R rec{};
    for (const auto& f : fields::RecordFields<R>::list) {
        if (f.member.index() == 0) r.skip(f.width, f.name);
        OnKind<1>(f, [&](auto m) { rec.*m = r.boolean(f.name); });
        OnKind<2>(f, [&](auto m) { rec.*m = r.i32(f.name); });
        OnKind<3>(f, [&](auto m) { rec.*m = r.u16(f.name); });
        OnKind<4>(f, [&](auto m) { rec.*m = r.str(f.width, f.name); });
        OnKind<5>(f, [&](auto m) { rec.*m = r.f64(f.name); });
    }
    platform::Status st = r.finish();
    if (!st) return st;
    // Set after reading, so it replaces the value taken from the wire.
    if constexpr (std::is_same_v<R, PopupKonfig>) rec.PopupAvailable = true;
    out = std::move(rec);
    return st;
}

// The template bodies live in this source file, so other files link against these explicit
// instantiations.
#define TX_INSTANTIATE(R)                                                                    \
    template platform::Status EncodeRecord<R>(const R&, std::vector<uint8_t>&);              \
    template platform::Status DecodeRecord<R>(std::string_view, R&);
TX_EACH_RECORD(TX_INSTANTIATE)
#undef TX_INSTANTIATE

std::string ProjectNameOf(std::string_view project) {
    // Backslash and colon count as separators, a forward slash does not. "C:\work\demo.v2.x" gives
    // "demo.v2.x" here, and a text ending in a separator gives an empty name.
    const size_t sep = project.find_last_of("\\:");
    std::string_view base = sep == std::string_view::npos ? project : project.substr(sep + 1);
    // Searched after the folder is cut off, so dots in folder names do not matter. Only the last
    // extension goes: "demo.v2.x" becomes "demo.v2".
    const size_t dot = base.rfind('.');
    if (dot != std::string_view::npos) base = base.substr(0, dot);
    return std::string(base);
}

// Counterpart of SetCyclicFields; a field added to one has to be added to the other, or it is lost
// on the way back.
runtime::tCyclicFields CyclicFieldsOf(const ProjektEinstellRec& rec) {
    runtime::tCyclicFields c;
    c.cyclic = rec.cyclic;
    c.cycle = rec.cycle;
    c.cycle_time = rec.cycle_time;
    c.cycle_delayed = rec.cycle_delayed;
    c.cycle_starttime = rec.cycle_starttime;
    return c;
}

void SetCyclicFields(ProjektEinstellRec& rec, const runtime::tCyclicFields& c) {
    rec.cyclic = c.cyclic;
    rec.cycle = c.cycle;
    rec.cycle_time = c.cycle_time;
    rec.cycle_delayed = c.cycle_delayed;
    rec.cycle_starttime = c.cycle_starttime;
}

// Resets its fields first, so a failing uname leaves zeros and not old values.
void FillPlatformSysInfo(CapiSysInfoRec& info) {
    info.WindowsVersion = 0;
    info.DbVersion = 0;
    info.DbInterfaceLevel = 0;
    info.DbDllVersion.clear();
    struct utsname u {};
    if (::uname(&u) != 0) return;
    char* end = nullptr;
    // Parsing stops at the first non-digit, and end then shows whether a minor number follows.
    const unsigned long major = std::strtoul(u.release, &end, 10);
    unsigned long minor = 0;
    if (end && *end == '.') minor = std::strtoul(end + 1, nullptr, 10);
    // Major goes in the low byte, minor in the high byte: release "5.15.0" gives 5 + 15 * 256 =
    // 3845. The masks keep the low eight bits of each.
    info.WindowsVersion = static_cast<uint16_t>((major & 0xFF) | ((minor & 0xFF) << 8));
}

}  // namespace tavrix::service
