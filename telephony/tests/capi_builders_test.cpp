// Every structure builder byte for byte, and the file-transfer NCPI both ways.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capi/CapiBuilders.h"

namespace zelo32 {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The parts are joined as given and no length is computed, so the leading byte of the first part
// must already count everything appended. In the x.75 case 14 covers 7 bytes of the first part, 6
// of kX75B2 and the closing zero.
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
Bytes Text(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Each length byte must equal the bytes it covers: the outer one is checked for every case.
void ExpectWellFormed(const Bytes& s) { EXPECT_EQ(StructSize(s), s.size()); }

// The cases are built in the array initialiser, so every builder of a test has run before its loop
// starts; the name only labels a failed comparison.
struct BuilderCase {
    const char* name;
    Bytes built;
    Bytes expected;
};

// An operation of nullopt must leave no trace in the output, not even an empty structure: the
// plain fax case ends with the head line, while operation 1 appends 2, 1, 0.
FaxG3Config Fax(std::uint16_t rate, bool extended, std::uint16_t resolution,
                std::uint16_t format, std::string_view id, std::string_view head,
                std::optional<std::uint16_t> operation) {
    FaxG3Config f;
    f.maxRate = rate;
    f.extended = extended;
    f.resolution = resolution;
    f.format = format;
    f.stationId = id;
    f.headLine = head;
    f.bChannelOperation = operation;
    return f;
}

// A whole substructure with its own length byte, 16 for the 16 bytes behind it. An enclosing
// length therefore counts 17: in the iso8208 over hdlc case 7 + 6 + 17 gives 30.
const Bytes kIso8208B3 = {16, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 8, 0, 7, 0};
const Bytes kX75B2 = {5, 3, 1, 8, 7, 0};

TEST(Builders, BProtocols) {
    const V110Params v110{19200, 7, 2, 1};
    // Words are expected low byte first: 19200 is 0x4B00 and appears as 0x00, 0x4B. A null V.110
    // pointer yields 9600 (0x80, 0x25) with 8, 0, 0 behind it. The two fax cases both pass
    // resolution 3, but only the extended one keeps it; the other expects 1.
    const BuilderCase cases[] = {
        {"default", DefaultBProtocol(), {9, 1, 0, 1, 0, 0, 0, 0, 0, 0}},
        {"plain", PlainBProtocol(2, 3, 4), {9, 2, 0, 3, 0, 4, 0, 0, 0, 0}},
        {"data default v110", DataBProtocol(3, 0, nullptr),
         {17, 3, 0, 0, 0, 0, 0, 8, 0x80, 0x25, 8, 0, 0, 0, 0, 0, 0, 0}},
        {"data v110", DataBProtocol(2, 1, &v110),
         {17, 2, 0, 0, 0, 1, 0, 8, 0x00, 0x4B, 7, 0, 2, 0, 1, 0, 0, 0}},
        {"iso8208 over v110", Iso8208V110BProtocol(3, 2, 7, &v110),
         Cat({{38, 3, 0, 0, 0, 2, 0, 8, 0x00, 0x4B, 7, 0, 2, 0, 1, 0}, kX75B2, kIso8208B3})},
        {"iso8208 over hdlc", Iso8208HdlcBProtocol(2, 7),
         Cat({{30, 0, 0, 0, 0, 2, 0, 0}, kX75B2, kIso8208B3})},
        {"x.75", X75BProtocol(7), Cat({{14, 0, 0, 0, 0, 0, 0, 0}, kX75B2, {0}})},
        {"hdlc", HdlcBProtocol(4), {9, 0, 0, 0, 0, 4, 0, 0, 0, 0}},
        {"v.110 async", V110AsyncBProtocol(9600, 0x38),
         {17, 2, 0, 1, 0, 0, 0, 8, 0x80, 0x25, 8, 0, 1, 0, 1, 0, 0, 0}},
        {"v.120", V120BProtocol(), {9, 0, 0, 9, 0, 0, 0, 0, 0, 0}},
        {"modem", ModemBProtocol(2400, 0x67),
         {23, 7, 0, 7, 0, 7, 0, 12, 0x60, 0x09, 7, 0, 3, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0}},
        {"modem async", ModemAsyncBProtocol(2400, 0x18),
         {23, 8, 0, 1, 0, 0, 0, 12, 0x60, 0x09, 8, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"modem default", ModemDefaultBProtocol(),
         Cat({{48, 7, 0, 7, 0, 7, 0, 37, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 64, 24,
               0x00, 0x40, 0, 0, 0, 0, 0, 0, 0x00, 0x02, 0, 0},
              Bytes(12, 0), {2, 0, 0, 0}})},
        {"fax g3", FaxG3BProtocol(Fax(14400, false, 3, 2, "+49 1", "Hi", std::nullopt)),
         Cat({{30, 4, 0, 4, 0, 4, 0, 8, 0x40, 0x38, 0, 0, 0, 0, 0, 0, 0,
               13, 1, 0, 2, 0, 5},
              Text("+49 1"), {2}, Text("Hi")})},
        {"fax g3 extended with b-channel operation",
         FaxG3BProtocol(Fax(9600, true, 3, 0, "", "", 1)),
         {26, 4, 0, 4, 0, 5, 0, 8, 0x80, 0x25, 0, 0, 0, 0, 0, 0, 0, 6, 3, 0, 0, 0, 0, 0, 2, 1, 0}},
    };
    for (const BuilderCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.built, c.expected);
        // Equality alone would accept an expected array whose length byte was miscounted by hand
        // in the same way as the builder; this check ties the byte to the real size.
        ExpectWellFormed(c.built);
    }
}

TEST(Builders, FacilityParameters) {
    // Only some fields are set, so the expected bytes also pin what the rest become: a zero word
    // between the message count 3 and the reference 7, and three empty structures after the
    // receiving user.
    MwiActivate mwi;
    mwi.basicService = 1;
    mwi.numberOfMessages = 3;
    mwi.messageReference = 7;
    mwi.invocationMode = 2;
    mwi.receivingUser = "12";
    // Nested lengths are counted from the inside out. In the first call deflection the number
    // takes 3 + 3 digits = 6, and the subaddress takes 4 because type 0x80 gets an extra 0x50
    // before its digits; type 0xA0 gets none, and an empty subaddress shrinks to a single zero
    // byte.
    const BuilderCase cases[] = {
        {"dtmf start with characteristics", DtmfFacility(1, 40, 40, "", 2),
         {10, 1, 0, 40, 0, 40, 0, 0, 2, 2, 0}},
        {"dtmf start", DtmfFacility(1, 40, 40, ""), {7, 1, 0, 40, 0, 40, 0, 0}},
        {"dtmf send ignores characteristics", DtmfFacility(3, 80, 60, "12#", 5),
         {10, 3, 0, 80, 0, 60, 0, 3, '1', '2', '#'}},
        {"get supported services", SsGetSupportedServices(), {3, 0, 0, 0}},
        {"listen", SsListen(0x1FF), {7, 1, 0, 4, 0xFF, 0x01, 0, 0}},
        {"hold", SsHold(), {3, 2, 0, 0}},
        {"retrieve", SsRetrieve(), {3, 3, 0, 0}},
        {"suspend", SsSuspend("ab"), {6, 4, 0, 3, 2, 'a', 'b'}},
        {"resume without identity", SsResume(""), {4, 5, 0, 1, 0}},
        {"ect", SsEct(0x0101), {7, 6, 0, 4, 1, 1, 0, 0}},
        {"3pty begin", Ss3ptyBegin(0x0201), {7, 7, 0, 4, 1, 2, 0, 0}},
        {"3pty end", Ss3ptyEnd(0x0201), {7, 8, 0, 4, 1, 2, 0, 0}},
        {"call deflection, subaddress 0x80", SsCallDeflection(1, 0x81, "123", 0x80, "45"),
         {17, 13, 0, 14, 1, 0, 6, 1, 0x81, 0, '1', '2', '3', 4, 0x80, 0x50, '4', '5'}},
        {"call deflection, other subaddress", SsCallDeflection(0, 0x21, "9", 0xA0, "45"),
         {14, 13, 0, 11, 0, 0, 4, 1, 0x21, 0, '9', 3, 0xA0, '4', '5'}},
        {"call deflection, no subaddress", SsCallDeflection(1, 0x81, "9", 0x80, ""),
         {11, 13, 0, 8, 1, 0, 4, 1, 0x81, 0, '9', 0}},
        {"mcid", SsMcid(), {3, 14, 0, 0}},
        {"mwi activate", SsMwiActivate(mwi),
         {24, 19, 0, 21, 1, 0, 3, 0, 0, 0, 0, 0, 7, 0, 2, 0, 5, 1, 0, 0x80, '1', '2', 0, 0, 0}},
        {"mwi deactivate", SsMwiDeactivate(1, 2, "12", "3"),
         {18, 20, 0, 15, 1, 0, 2, 0, 5, 1, 0, 0x80, '1', '2', 4, 1, 0, 0x80, '3'}},
        {"mwi interrogate", SsMwiInterrogate(1, "", ""),
         {11, 29, 0, 8, 0, 0, 0, 0, 1, 0, 0, 0}},
        {"echo canceller", EchoCancellerFacility(1, 4, 64, 0), {9, 1, 0, 6, 4, 0, 64, 0, 0, 0}},
    };
    for (const BuilderCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.built, c.expected);
        ExpectWellFormed(c.built);
    }
}

TEST(Builders, LineInterconnect) {
    const LiParticipant two[] = {{0x101, 1}, {0x201, 2}};
    // Each participant takes 9 bytes, a length of 8 and two double words. Two make 18, the
    // structure around them 4 + 1 + 18 = 23, and the outer one 2 + 1 + 23 = 26.
    EXPECT_EQ(LineInterconnectConnect(3, two),
              (Bytes{26, 1, 0, 23, 3, 0, 0, 0, 18, 8, 1, 1, 0, 0, 1, 0, 0, 0,
                     8, 1, 2, 0, 0, 2, 0, 0, 0}));
    const std::uint32_t one[] = {0x101};
    EXPECT_EQ(LineInterconnectDisconnect(one), (Bytes{9, 2, 0, 6, 5, 4, 1, 1, 0, 0}));

    // 20 participants still fit the short form; 21 switch every enclosing structure to the
    // long form.
    const std::vector<LiParticipant> twenty(20, LiParticipant{0x101, 1});
    const Bytes short20 = LineInterconnectConnect(0, twenty);
    EXPECT_EQ(short20[0], 2 + 1 + 4 + 1 + 180);
    const std::vector<LiParticipant> many(21, LiParticipant{0x101, 1});
    // The long form is 0xFF followed by a length word. 21 participants give 189 bytes, then 4 + 3
    // + 189 = 196 and 2 + 3 + 196 = 201. All of these would fit a single length byte, so the
    // switch can't be derived from the 255 limit.
    const Bytes long21 = LineInterconnectConnect(0, many);
    ExpectWellFormed(long21);
    EXPECT_EQ(Bytes(long21.begin(), long21.begin() + 6), (Bytes{0xFF, 201, 0, 1, 0, 0xFF}));
    EXPECT_EQ(Bytes(long21.begin() + 6, long21.begin() + 15), (Bytes{196, 0, 0, 0, 0, 0, 0xFF, 189, 0}));
    EXPECT_EQ(long21.size(), 3u + 201);

    // Here an entry takes 5 bytes, so the boundary lies at 40 entries (200 bytes). With 41 the
    // lengths are 205, 3 + 205 = 208 and 2 + 3 + 208 = 213.
    const std::vector<std::uint32_t> forty(40, 0x101), fortyOne(41, 0x101);
    EXPECT_EQ(LineInterconnectDisconnect(forty)[0], 2 + 1 + 1 + 200);
    const Bytes long41 = LineInterconnectDisconnect(fortyOne);
    ExpectWellFormed(long41);
    EXPECT_EQ(Bytes(long41.begin(), long41.begin() + 11),
              (Bytes{0xFF, 213, 0, 2, 0, 0xFF, 208, 0, 0xFF, 205, 0}));
}

TEST(Builders, AdditionalInfo) {
    // An absent element still occupies one zero byte, which keeps the four positions fixed.
    EXPECT_EQ(AdditionalInfo({}, {}, {}, {}), (Bytes{4, 0, 0, 0, 0}));
    // The elements are passed with their own length bytes and copied whole: 3 + 3 + 4 + 1 gives
    // the 11 expected below.
    const Bytes keypad = TextStruct("12");
    const Bytes uu = {3, 4, 'h', 'i'};
    const Bytes bch = {2, 1, 0};
    EXPECT_EQ(AdditionalInfo(bch, keypad, uu, {}),
              (Bytes{11, 2, 1, 0, 2, '1', '2', 3, 4, 'h', 'i', 0}));
}

TEST(Builders, FacilityElementWithText) {
    const auto info = FacilityIeAdditionalInfo("123");
    ASSERT_TRUE(info);
    EXPECT_EQ(*info, (Bytes{17, 0, 0, 0, 13, 0x1C, 11, 0x91, 0xE1, 8, 0xA1, 6, 0x83, 4, 0x80,
                            '1', '2', '3'}));
    // Index 4 holds the text length plus 10, hence 13 for "123" and 10 for no text.
    EXPECT_EQ((*FacilityIeAdditionalInfo(""))[4], 10);
    // 244 characters bring that inner length to 254, the last value before the 0xFF marker; one
    // more must be refused. The outer length is then 4 + 254 = 258 and no longer fits one byte.
    ExpectWellFormed(*FacilityIeAdditionalInfo(std::string(244, '1')));
    EXPECT_FALSE(FacilityIeAdditionalInfo(std::string(245, '1')));
}

TEST(Builders, SetNumbersList) {
    const std::string_view numbers[] = {"123", "456"};
    const auto data = SetNumbersData(numbers, 0x81);
    ASSERT_TRUE(data);
    // The list is in the long form even when short: 0xFF, then the word 10 for two entries of 5
    // bytes. The leading 0x0A is no length, as it stays the same for the empty list.
    EXPECT_EQ(*data, (Bytes{0x0A, 0, 0, 0, 0xFF, 0x0A, 0, 4, 0x81, '1', '2', '3', 4, 0x81, '4',
                            '5', '6'}));
    EXPECT_EQ(*SetNumbersData({}, 0x81), (Bytes{0x0A, 0, 0, 0, 0xFF, 0, 0}));
}

TEST(Ncpi, BuildIso8208) {
    EXPECT_EQ(BuildIso8208Ncpi(1, 2048, 128, 7, 3),
              Cat({{24, 1, 0, 0, 0, 6, 0x42, 11, 7, 0x43, 6, 2, 0, 0, 0, 0}, Text("ZOVIVUV92")}));
    struct SizeCase {
        std::uint32_t size;
        std::uint8_t code;
    };
    // The code is the exponent of two, rounded down and held between 6 and 11: 1500 gives 10
    // (1024), 1 gives 6 and 65535 gives 11.
    for (const SizeCase c : {SizeCase{1, 6}, {64, 6}, {100, 6}, {128, 7}, {1024, 10}, {1500, 10},
                             {2048, 11}, {65535, 11}}) {
        EXPECT_EQ(BuildIso8208Ncpi(0, c.size, 1024, 2, 2)[7], c.code) << c.size;
    }
}

TEST(Ncpi, ParseTakesTheFacilitiesItFinds) {
    // One object serves all the parses below, so a default seen later also proves that the values
    // of the previous parse were cleared.
    Iso8208Ncpi n;
    ASSERT_TRUE(ParseIso8208Ncpi(BuildIso8208Ncpi(5, 512, 2048, 4, 8), &n));
    EXPECT_EQ(n.flags, 5);
    EXPECT_EQ(n.packetSize1, 512u);
    EXPECT_EQ(n.packetSize2, 2048u);
    EXPECT_EQ(n.window1, 3u);  // as they stand: the builder wrote window - 1
    EXPECT_EQ(n.window2, 7u);
    EXPECT_EQ(n.identifier, "ZOVIVUV92");

    // Only the flags: defaults stay.
    ASSERT_TRUE(ParseIso8208Ncpi(Bytes{3, 9, 0, 0}, &n));
    EXPECT_EQ(n.flags, 9);
    EXPECT_EQ(n.packetSize1, 1024u);
    EXPECT_EQ(n.packetSize2, 1024u);
    EXPECT_EQ(n.window1, 2u);
    EXPECT_EQ(n.window2, 2u);

    // Only a window facility, behind a one-byte facility of another class.
    ASSERT_TRUE(ParseIso8208Ncpi(Bytes{10, 0, 0, 0, 0, 5, 0x01, 0x00, 0x43, 3, 4}, &n));
    // The unknown facility 0x01 must be skipped together with its parameter byte; otherwise 0x43
    // would not be recognised as the next facility.
    EXPECT_EQ(n.window1, 3u);
    EXPECT_EQ(n.window2, 4u);
    EXPECT_EQ(n.packetSize1, 1024u);

    // A facility length that lies stops at the structure's end.
    ASSERT_TRUE(ParseIso8208Ncpi(Bytes{7, 0, 0, 0, 0, 200, 0x43, 3}, &n));
    // The claimed 200 is cut to the two bytes present. Facility 0x43 needs two parameters and has
    // one, so the window keeps its default instead of taking the 3.
    EXPECT_EQ(n.window1, 2u);
    // An outer structure without room for the flags, or one claiming more bytes than it was given,
    // is refused outright, unlike the facility length above.
    EXPECT_FALSE(ParseIso8208Ncpi(Bytes{0}, &n));
    EXPECT_FALSE(ParseIso8208Ncpi(Bytes{9, 1, 2}, &n));
}

}  // namespace
}  // namespace zelo32
