// The packed records against byte images built from their documented offsets.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "txServiceRecords.h"

namespace tavrix::service {
namespace {

using Bytes = std::vector<uint8_t>;

// One field's expected bytes at its offset.
struct Patch {
    size_t offset;
    std::string bytes;
};
// Writes the low byte first, whatever the host's byte order: 0x11223344 becomes 44 33 22 11.
// Callers cast negative values to uint32_t, so -5 becomes FB FF FF FF.
Patch I32(size_t off, uint32_t v) {
    std::string b(4, '\0');
    for (int i = 0; i < 4; ++i) b[i] = static_cast<char>(v >> (8 * i));
    return {off, b};
}
Patch U16(size_t off, uint16_t v) { return {off, std::string{static_cast<char>(v), static_cast<char>(v >> 8)}}; }
// Only true flags need a patch, since the image starts as zeros.
Patch B(size_t off) { return {off, std::string(1, '\x01')}; }
// A text is one length byte followed by its characters, so "demo" takes five bytes starting with
// 4. The length has to fit in a byte, which limits the text to 255 characters.
Patch S(size_t off, const std::string& text) { return {off, static_cast<char>(text.size()) + text}; }
// Copies the double's bits into an integer first, so that the bytes can be laid out low byte first
// like the other numbers.
Patch T(size_t off, double v) {
    uint64_t u;
    std::memcpy(&u, &v, 8);
    std::string b(8, '\0');
    for (int i = 0; i < 8; ++i) b[i] = static_cast<char>(u >> (8 * i));
    return {off, b};
}

// A zero image of size bytes with the patches in place; patches may not overlap.
Bytes Golden(size_t size, const std::vector<Patch>& patches) {
    Bytes out(size, 0);
    // Marks the bytes already patched, so a wrong offset in a test's own table is reported as an
    // overlap and not taken for an encoder error.
    std::vector<bool> used(size, false);
    for (const Patch& p : patches) {
        EXPECT_LE(p.offset + p.bytes.size(), size) << "patch at " << p.offset;
        // The bound is checked again because EXPECT_LE reports a patch that is too long but
        // carries on.
        for (size_t i = 0; i < p.bytes.size() && p.offset + i < size; ++i) {
            EXPECT_FALSE(used[p.offset + i]) << "overlap at " << p.offset + i;
            used[p.offset + i] = true;
            out[p.offset + i] = static_cast<uint8_t>(p.bytes[i]);
        }
    }
    return out;
}

// Checks both directions against the same image. A failed ASSERT leaves only this helper, so the
// calling test goes on to its next record.
template <class R>
void ExpectGolden(const R& rec, const Bytes& golden) {
    ASSERT_EQ(golden.size(), R::kSize);
    Bytes encoded;
    ASSERT_TRUE(EncodeRecord(rec, encoded)) << R::kName;
    EXPECT_EQ(encoded, golden) << R::kName;
    // Names the first differing offset, which can be looked up in the patch list. The shorter
    // length bounds the loop in case the sizes differ.
    for (size_t i = 0; i < std::min(encoded.size(), golden.size()); ++i) {
        if (encoded[i] != golden[i]) {
            ADD_FAILURE() << R::kName << ": first difference at offset " << i;
            break;
        }
    }
    // Decodes the hand-built image and not the encoder's output, so a layout mistake shared by
    // both directions can't cancel itself out.
    R decoded;
    ASSERT_TRUE(DecodeRecord(golden, decoded)) << R::kName;
    EXPECT_TRUE(decoded == rec) << R::kName;
}

// Most numbers and texts differ from each other, so two swapped fields show up as a difference.
TEST(PackedRecords, NumberSettingsAtTheirOffsets) {
    ProjektEinstellRec r;
    r.msn = "0301234";
    r.project = "sub\\demo.trx";
    r.name = "demo";
    // The character above 127 is a single byte here and must pass through unchanged.
    r.comment = "Kommentar \xE4";
    r.connected = "555";
    r.n4hobjsrc = "src";
    r.n4hobjdest = "dst";
    r.n4hbroadcast = true;
    r.active = 3;
    // The top bit is set to show that a negative int32_t keeps its bit pattern.
    r.nt_called = static_cast<int32_t>(0x80000102u);
    r.exclusiv = true;
    r.waittime = 7;
    r.active_id = 0x11223344;
    r.protocol = r.tempprotocol = r.stdprotocol = r.countruns = r.counttime = r.disc = true;
    r.disctime = 0x01020304;
    r.signal = true;
    r.signalwave = "ring.wav";
    r.noalert = r.alsodata = r.time = true;
    // The image below uses the same expressions, because the doubles are compared bit for bit.
    r.starttime = 8.0 / 24;
    r.endtime = 18.0 / 24;
    r.days = 0x7F;
    r.cyclic = true;
    r.cycle = 15;
    r.cycle_time = 2;
    r.cycle_delayed = true;
    r.cycle_starttime = 46000.25;
    r.instanced = true;
    r.maxinstances = 9;
    r.mininstances = 4;
    r.controller_check = true;
    r.controller_id = "1,2";
    r.paramint = -5;
    r.paramstr = "param";
    r.notifydir = "/data/in";
    r.notifyname = r.notifysize = r.notifytime = r.notifysubdir = true;
    r.ElementCount = 42;
    // Each text field takes its full width whatever its content: the first spans 241 bytes, a
    // length byte and 240 characters, so the next starts at 241. With 201 bytes for that one, the
    // third starts at 442. Bytes without a patch must be encoded as zero.
    ExpectGolden(r, Golden(1983, {
        S(0, "0301234"), S(241, "sub\\demo.trx"), S(442, "demo"), S(643, "Kommentar \xE4"),
        S(844, "555"), S(925, "src"), S(1006, "dst"), B(1087), I32(1088, 3),
        I32(1092, 0x80000102u), B(1096), I32(1097, 7), I32(1101, 0x11223344), B(1105), B(1106),
        B(1107), B(1108), B(1109), B(1110), I32(1111, 0x01020304), B(1115), S(1116, "ring.wav"),
        B(1317), B(1318), B(1319), T(1320, 8.0 / 24), T(1328, 18.0 / 24), I32(1336, 0x7F),
        B(1340), I32(1341, 15), I32(1345, 2), B(1349), T(1350, 46000.25), B(1358), I32(1359, 9),
        I32(1363, 4), B(1367), S(1368, "1,2"), I32(1569, static_cast<uint32_t>(-5)),
        S(1573, "param"), S(1774, "/data/in"), B(1975), B(1976), B(1977), B(1978),
        I32(1979, 42)}));
}

TEST(PackedRecords, SettingsRecordsAtTheirOffsets) {
    Controller c{30, 2, "ctrl-01", 0x12345678};
    // The text starts at 8 and the last number at 21, which leaves 13 bytes: a length and up to 12
    // characters. The numbers are therefore not aligned to four bytes.
    ExpectGolden(c, Golden(25, {I32(0, 30), I32(4, 2), S(8, "ctrl-01"), I32(21, 0x12345678)}));

    AllgEinstellRec g;
    g.keypadasdtmf = g.dialinfoasdtmf = g.minimize = g.maximize = true;
    g.exchange = "0";
    g.exchange_count = 3;
    g.countdown = 4;
    g.chargeimp = true;
    g.editor = "kate";
    g.watchdog = g.WatchdogPresent = g.WatchdogRunning = true;
    g.threads_priority = 1;
    g.reject_default = 3;
    // The rejection codes are all different, so exchanging any two of them changes the image.
    g.reject_inactive = 0x3401;
    g.WrongNumRej = 0x3402;
    g.TooManyRej = 0x3403;
    g.ASRTTSNumRej = 0x3404;
    g.ASRTTSErrRej = 0x3405;
    g.UseASR = 256;
    g.UseTTS = 257;
    g.AsrAvailable = 8;
    g.TtsAvailable = 9;
    g.ExclusiveRej = 0x3406;
    g.OtherRej = 0x3407;
    g.showproject = 1;
    ExpectGolden(g, Golden(354, {
        B(0), B(1), B(2), B(3), S(4, "0"), I32(85, 3), I32(89, 4), B(93), S(94, "kate"), B(295),
        B(296), B(297), I32(298, 1), I32(302, 3), I32(306, 0x3401), I32(310, 0x3402),
        I32(314, 0x3403), I32(318, 0x3404), I32(322, 0x3405), I32(326, 256), I32(330, 257),
        I32(334, 8), I32(338, 9), I32(342, 0x3406), I32(346, 0x3407), I32(350, 1)}));

    ExpectGolden(ProtRec{true, 3, 5, "c:\\data\\commisc"},
                 Golden(210, {B(0), I32(1, 3), I32(5, 5), S(9, "c:\\data\\commisc")}));
    ExpectGolden(DDIRec{true, true, 3, 5}, Golden(10, {B(0), B(1), I32(2, 3), I32(6, 5)}));
    // The 255 characters fill the last field to the end of the record: 168 + 1 + 255 = 424. The
    // length byte is then 0xFF, which must not be read as a negative number.
    ExpectGolden(DebugRec{true, 127, true, "0301", "a@b.de", std::string(255, 'p')},
                 Golden(424, {B(0), I32(1, 127), B(5), S(6, "0301"), S(87, "a@b.de"),
                              S(168, std::string(255, 'p'))}));
    ExpectGolden(ProtFormRec{10, 20, 500, 100, true},
                 Golden(17, {I32(0, 10), I32(4, 20), I32(8, 500), I32(12, 100), B(16)}));
    ExpectGolden(ServerFormPos{-5, 7}, Golden(8, {I32(0, static_cast<uint32_t>(-5)), I32(4, 7)}));
    ExpectGolden(N4H{true, "pw", 0x1234, 0xFFEE, "10.0.0.1", "3400", "2.0", true},
                 Golden(330, {B(0), S(1, "pw"), U16(82, 0x1234), U16(84, 0xFFEE),
                              S(86, "10.0.0.1"), S(167, "3400"), S(248, "2.0"), B(329)}));
    // Together the two opposite patterns show each of the five flags both on and off.
    ExpectGolden(IPKonfig{true, false, true, false, true}, Golden(5, {B(0), B(2), B(4)}));
    ExpectGolden(IPKonfig{false, true, false, true, false}, Golden(5, {B(1), B(3)}));
    // The port follows the three flags directly at offset 3; 6868 is 0x1AD4, stored as D4 1A.
    ExpectGolden(PopupKonfig{true, false, true, 6868}, Golden(5, {B(0), B(2), U16(3, 6868)}));
}

TEST(PackedRecords, StateRecordsAtTheirOffsets) {
    CapiSysInfoRec s{1, 2, 3, 4, 5, 6, "1.2", "Sim", "0001", 2, 60, 0x1F, 0x0106, "host",
                     0x0A0B, 0x0C0D, "5.1.1.1"};
    ExpectGolden(s, Golden(447, {
        I32(0, 1), I32(4, 2), I32(8, 3), I32(12, 4), I32(16, 5), I32(20, 6), S(24, "1.2"),
        S(105, "Sim"), S(186, "0001"), I32(267, 2), I32(271, 60), I32(275, 0x1F),
        U16(279, 0x0106), S(281, "host"), U16(362, 0x0A0B), U16(364, 0x0C0D),
        S(366, "5.1.1.1")}));
    ExpectGolden(LineRec{1, 2, 3, 2, "100", "demo", "0301"},
                 Golden(259, {I32(0, 1), I32(4, 2), I32(8, 3), I32(12, 2), S(16, "100"),
                              S(97, "demo"), S(178, "0301")}));
    // A line that never had a call: only its three indexes.
    ExpectGolden(LineRec{1, 0, 7, 0, "", "", ""}, Golden(259, {I32(0, 1), I32(8, 7)}));
    // Bytes 1 to 12 have no patch, so the gap between the flag and the time must be encoded as
    // zero.
    ExpectGolden(StartUpRec{true, 46000.5}, Golden(21, {B(0), T(13, 46000.5)}));
}

// Every record type, for the size checks.
using AllRecords = std::tuple<ProjektEinstellRec, Controller, AllgEinstellRec, ProtRec, DDIRec,
                              CapiSysInfoRec, DebugRec, LineRec, StartUpRec, ProtFormRec,
                              ServerFormPos, N4H, IPKonfig, PopupKonfig>;

template <class F>
void ForEachRecord(F&& f) {
    // Default-constructs one record of each type and calls f with them in tuple order. The types
    // differ, so f has to be generic.
    std::apply([&](auto... r) { (f(r), ...); }, AllRecords{});
}

TEST(PackedRecords, OtherSizesAreRefusedAndLeaveTheTargetAlone) {
    ForEachRecord([](auto rec) {
        using R = decltype(rec);
        Bytes ok;
        ASSERT_TRUE(EncodeRecord(rec, ok));
        EXPECT_EQ(ok.size(), R::kSize);
        // Tries an empty input and one byte too few or too many, the nearest sizes that must fail.
        for (size_t size : {size_t{0}, R::kSize - 1, R::kSize + 1}) {
            R target;
            const R before = target;
            // Filled with ones and not zeros, so that a decoder writing fields before checking the
            // size would be likely to change the target.
            Bytes bytes(size, 0x01);
            const platform::Status st = DecodeRecord(bytes, target);
            EXPECT_FALSE(st) << R::kName << " of " << size << " bytes";
            EXPECT_NE(st.message().find(R::kName), std::string::npos) << st.message();
            EXPECT_TRUE(target == before) << R::kName;
        }
    });
}

TEST(PackedRecords, LengthByteOverItsFieldIsRefusedNamingTheField) {
    struct Case {
        size_t offset;
        uint8_t length;
        const char* field;
    };
    // Each length is over its field's limit: 241 against 240 characters, 201 against 200, and the
    // largest value a byte can hold against 200.
    for (const Case& c : {Case{0, 241, "msn"}, Case{1116, 201, "signalwave"},
                          Case{1368, 255, "controller_id"}}) {
        Bytes bytes(1983, 'x');
        // Sets every text's length to zero, because the filler 'x' is 120 and would itself be too
        // long for the 80-character fields. The one length set next is then the only bad one.
        for (size_t off : {0, 241, 442, 643, 844, 925, 1006, 1116, 1368, 1573, 1774}) bytes[off] = 0;
        bytes[c.offset] = c.length;
        ProjektEinstellRec target;
        // The msn field comes first in the record, so a decoder that filled the target as it went
        // would have overwritten this before reaching a later bad length.
        target.msn = "kept";
        const platform::Status st = DecodeRecord(bytes, target);
        EXPECT_FALSE(st) << c.field;
        EXPECT_NE(st.message().find(c.field), std::string::npos) << st.message();
        EXPECT_NE(st.message().find("at offset " + std::to_string(c.offset)), std::string::npos)
            << st.message();
        EXPECT_EQ(target.msn, "kept");
    }
}

TEST(PackedRecords, FullLengthTextsFitAndLongerOnesCannotBeEncoded) {
    ProjektEinstellRec r;
    r.msn = std::string(240, '9');
    Bytes bytes;
    ASSERT_TRUE(EncodeRecord(r, bytes));
    EXPECT_EQ(bytes[0], 240);
    ProjektEinstellRec back;
    ASSERT_TRUE(DecodeRecord(bytes, back));
    EXPECT_EQ(back.msn, r.msn);

    // One character more than the field's 240.
    r.msn += '9';
    const platform::Status st = EncodeRecord(r, bytes);
    EXPECT_FALSE(st);
    EXPECT_NE(st.message().find("msn"), std::string::npos) << st.message();
    // The buffer still held the earlier successful encoding, so a failed call has to empty it.
    EXPECT_TRUE(bytes.empty());
}

TEST(PackedRecords, BytesAfterATextAreSentAsZero) {
    // A received record with stale bytes behind its texts and in the reserved area.
    Bytes received(1983, 0xEE);
    // Gives each text two characters and leaves 0xEE in the rest of its field as the stale bytes.
    for (size_t off : {0, 241, 442, 643, 844, 925, 1006, 1116, 1368, 1573, 1774}) received[off] = 2;
    ProjektEinstellRec r;
    ASSERT_TRUE(DecodeRecord(received, r));
    EXPECT_EQ(r.msn, "\xEE\xEE");
    Bytes sent;
    ASSERT_TRUE(EncodeRecord(r, sent));
    // Byte 0 is the length and bytes 1 and 2 are the text, so the padding of msn runs from 3 to
    // 240.
    for (size_t i = 3; i < 241; ++i) ASSERT_EQ(sent[i], 0) << i;
    // The same check for controller_id, whose length is at 1368 and whose two characters end at
    // 1370.
    for (size_t i = 1369 + 2; i < 1569; ++i) ASSERT_EQ(sent[i], 0) << i;

    Bytes startUp(21, 0xEE);
    StartUpRec s;
    ASSERT_TRUE(DecodeRecord(startUp, s));
    ASSERT_TRUE(EncodeRecord(s, sent));
    // The gap between the flag and the time is not carried over from the received bytes.
    for (size_t i = 1; i < 13; ++i) EXPECT_EQ(sent[i], 0) << i;
}

TEST(PackedRecords, AnyNonZeroByteIsTrue) {
    DDIRec d;
    // 0x80 has its lowest bit clear, so a decoder that tested only that bit would read it as
    // false.
    ASSERT_TRUE(DecodeRecord(Bytes{0x80, 0x00, 3, 0, 0, 0, 5, 0, 0, 0}, d));
    EXPECT_TRUE(d.ddi);
    EXPECT_FALSE(d.ddivar);
}

TEST(PackedRecords, ReceivedPopupSettingsAlwaysOfferThePopupFunctions) {
    PopupKonfig p;
    // Only one of the three flag bytes is set, yet both flags checked below must be true: decoding
    // doesn't simply copy them. The port's low byte comes first, giving 0x1B1A.
    ASSERT_TRUE(DecodeRecord(Bytes{0, 1, 0, 0x1A, 0x1B}, p));
    EXPECT_TRUE(p.PopupAvailable);
    EXPECT_TRUE(p.activatepopup);
    EXPECT_EQ(p.port, 0x1B1A);
}

TEST(PackedRecords, ProjectNameIsTheFileNameWithoutItsExtension) {
    struct Case {
        const char* project;
        const char* name;
    };
    // Both backslash and colon end the folder part, and just the last extension is dropped, so
    // "a.b.trx" gives "a.b". A dot in a folder name doesn't count, as "x.dir\plain" shows.
    for (const Case& c : {Case{"sub\\demo.trx", "demo"}, Case{"demo", "demo"}, Case{"a.b.trx", "a.b"},
                          Case{"c:demo.trx", "demo"}, Case{"x.dir\\plain", "plain"}, Case{"", ""}}) {
        EXPECT_EQ(ProjectNameOf(c.project), c.name) << c.project;
    }
}

TEST(PackedRecords, CyclicFieldsMapBothWays) {
    ProjektEinstellRec r;
    r.cyclic = true;
    r.cycle = 5;
    r.cycle_time = 1;
    r.cycle_delayed = true;
    r.cycle_starttime = 46000.5;
    runtime::tCyclicFields c = CyclicFieldsOf(r);
    EXPECT_TRUE(c.cyclic && c.cycle_delayed);
    EXPECT_EQ(c.cycle, 5);
    EXPECT_EQ(c.cycle_time, 1);
    // Changed before writing back, so the check below can't pass on the value r already had.
    c.cycle_starttime = 46001.5;
    SetCyclicFields(r, c);
    EXPECT_EQ(r.cycle_starttime, 46001.5);
}

TEST(PackedRecords, SystemInformationWithoutTheLibraryHoldsOnlyTheVersion) {
    CapiSysInfoRec info;
    FillPlatformSysInfo(info);
    CapiSysInfoRec rest = info;
    // The version depends on the machine, so it is zeroed before the rest is compared with an
    // untouched record.
    rest.WindowsVersion = 0;
    EXPECT_TRUE(rest == CapiSysInfoRec{});
    EXPECT_NE(info.WindowsVersion & 0xFF, 0);  // the kernel's major version
}

}  // namespace
}  // namespace tavrix::service
