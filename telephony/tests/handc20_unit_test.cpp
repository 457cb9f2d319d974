// Rules of the call state machine: number texts, call kinds and CIP values, the redirecting
// number's encodings, B protocols by mode and capability, the fax block.
#include <gtest/gtest.h>

#include <string>

#include "calls/Handc20.h"
#include "calls/Handc20Call.h"
#include "zelo32.h"

namespace {

using namespace zelo32;

// Builds a CAPI structure, with the length byte in front: octets 21 83 and digits "301" give 05 21
// 83 33 30 31.
CapiBytes numberElement(std::initializer_list<uint8_t> octets, const std::string& digits) {
    CapiBytes content(octets);
    content.insert(content.end(), digits.begin(), digits.end());
    CapiBytes whole;
    AppendStruct(whole, content);
    return whole;
}

// Each rule gets a text of its own, so an expected string shows which prefixes were applied and in
// what order.
NumberPrefixes testPrefixes() {
    NumberPrefixes p;
    p.numPlan = "P";
    p.unscreened = "U";
    p.screenFail = "F";
    p.restricted = "@";
    p.interworking = "~";
    p.national = "0";
    p.international = "00";
    p.subscriber = "S";
    return p;
}

// The first octet holds the type of number in bits 4 to 6 and the plan in the low four; the second
// holds presentation in bits 5 and 6 and screening in the low two. With the last argument true all
// prefixes appear; with false those for screening and plan are left out.
TEST(Handc20Rules, NumberTextsTakeTheirPrefixesInOrder) {
    struct Case {
        CapiBytes element;
        const char* all;
        const char* connected;
    };
    // The order is presentation, screening, plan, type, digits. Octets 19 A0 mean type 1, plan 9,
    // restricted, screening 0, which gives "@" "U" "P" "00" and then 4930, or "@00" and 4930
    // without screening and plan. Bit 7 set in the first octet means that no second octet follows.
    const Case cases[] = {
        {numberElement({0x11, 0x83}, "4930"), "004930", "004930"},
        {numberElement({0x21, 0x83}, "301"), "0301", "0301"},
        {numberElement({0x41, 0x83}, "12"), "S12", "S12"},
        {numberElement({0x21, 0xA3}, "301"), "@0301", "@0301"},
        {numberElement({0x21, 0xC3}, "301"), "~0301", "~0301"},
        {numberElement({0x21, 0x80}, "301"), "U0301", "0301"},
        {numberElement({0x21, 0x82}, "301"), "F0301", "0301"},
        {numberElement({0x29, 0x81}, "301"), "P0301", "0301"},
        {numberElement({0x19, 0xA0}, "4930"), "@UP004930", "@004930"},
        // Without the presentation octet: presentation and screening 0.
        {numberElement({0xA1}, "301"), "U0301", "0301"},
        {numberElement({0x81}, "500"), "U500", "500"},
        // No number at all: presentation and screening 0, type 0, plan 1.
        {CapiBytes{0}, "U", ""},
    };
    const NumberPrefixes p = testPrefixes();
    for (const Case& c : cases) {
        EXPECT_EQ(prefixedNumber(c.element, p, true), c.all) << c.all;
        EXPECT_EQ(prefixedNumber(c.element, p, false), c.connected) << c.all;
    }
}

// Reading drops the type octet and, after 0x80, the 0x50 behind it. Writing does the reverse: 0x80
// gets the 0x50 and 0xA0 does not. An empty text becomes the empty structure, a single 0, and not
// a lone type octet.
TEST(Handc20Rules, SubaddressTextsDropTypeAndAuthority) {
    EXPECT_EQ(subaddressText(numberElement({0x80, 0x50}, "12")), "12");
    EXPECT_EQ(subaddressText(numberElement({0xA0}, "12")), "12");
    EXPECT_EQ(subaddressText(numberElement({0x80}, "")), "");
    EXPECT_EQ(subaddressText(CapiBytes{0}), "");
    EXPECT_EQ(subaddressStruct("12", 0x80), numberElement({0x80, 0x50}, "12"));
    EXPECT_EQ(subaddressStruct("12", 0xA0), numberElement({0xA0}, "12"));
    EXPECT_EQ(subaddressStruct("", 0x80), CapiBytes{0});
}

// A leading "@" or "~" is removed from the digits and turned into presentation octet 0xA0 or 0xC0;
// otherwise the octet is 0x80. The type octet passes through unchanged.
TEST(Handc20Rules, OutgoingNumbersTakePresentationFromTheirPrefix) {
    OutgoingTypes t;
    EXPECT_EQ(callingNumberStruct("@301", 0x21, t), numberElement({0x21, 0xA0}, "301"));
    EXPECT_EQ(callingNumberStruct("~301", 0x21, t), numberElement({0x21, 0xC0}, "301"));
    EXPECT_EQ(callingNumberStruct("301", 0x00, t), numberElement({0x00, 0x80}, "301"));
    // With the prefix configured as empty, nothing may match it, although every text begins with
    // an empty string. The "@" then stays among the digits.
    t.restricted.clear();
    EXPECT_EQ(callingNumberStruct("@301", 0x00, t), numberElement({0x00, 0x80}, "@301"));
}

TEST(Handc20Rules, CallKindsAndCipValues) {
    // Pairs of CIP value and call kind. Speech (1) and telephony (16) share kind 2, and values
    // without a kind of their own, such as 3, give 0.
    const std::pair<uint16_t, uint32_t> kinds[] = {{4, 1}, {1, 2}, {16, 2}, {17, 3}, {2, 4}, {3, 0}, {0, 0}};
    for (auto [cip, kind] : kinds) EXPECT_EQ(kindOfCip(cip), kind) << cip;
    EXPECT_EQ(cipOfService(1, 1, 17), 4);
    EXPECT_EQ(cipOfService(2, 1, 17), 16);
    // Service 3 takes the CIP value from the third argument and falls back to 17 when that is 0.
    // The calls for the other services pass 17 as well, to show that it has no effect there.
    EXPECT_EQ(cipOfService(3, 2, 0), 17);
    EXPECT_EQ(cipOfService(3, 2, 4), 4);
    EXPECT_EQ(cipOfService(4, 3, 17), 2);
    EXPECT_EQ(cipOfService(5, 5, 17), 4);
    EXPECT_EQ(cipOfService(5, 8, 17), 2);
}

// The top two bits of the mode choose the encoding: 0 gives the plain element 0x74, and the other
// three give a facility element 0x1C. The last argument, 7, comes back in the facility forms as
// the octets 02 01 07.
TEST(Handc20Rules, RedirectingNumberEncodings) {
    const std::string digits = "12345";
    auto exact = redirectingNumberStruct(digits, 0x0F, 7);
    ASSERT_TRUE(exact);
    // The low mode bits 0x0F appear with bit 7 set, as 0x8F. The element length is 3 + 5 = 8 and
    // the structure length 10.
    EXPECT_EQ(*exact, (CapiBytes{0x0A, 0x74, 0x08, 0x01, 0x00, 0x8F, '1', '2', '3', '4', '5'}));
    struct Case {
        uint32_t mode;
        CapiBytes head;  // bytes up to the first digit
        uint8_t reason;  // the reason octet after 0x0A 0x01
        CapiBytes tail;  // bytes after the first digits
    };
    const CapiBytes d(digits.begin(), digits.end());
    // Takes its first argument by value, so the table's own head and digits are not changed when
    // it appends.
    auto cat = [](CapiBytes a, const CapiBytes& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // The first form carries the number twice, so its tail repeats the digits; the other two carry
    // it once. Total lengths follow from that: 37 + 5 + 9 = 51 octets in the first row, hence the
    // leading 0x32 = 50.
    const Case cases[] = {
        {0x40000001u, {0x32, 0x1C, 0x30, 0x91, 0xAA, 0x06, 0x80, 0x01, 0x00, 0x82, 0x01, 0x00, 0x8B, 0x01, 0x00, 0xA1,
                       0x22, 0x02, 0x01, 0x07, 0x06, 0x2B, 0x0C, 0x09, 0x15, 0x30, 0x18, 0x02, 0x01, 0x01, 0x0A, 0x01,
                       0x02, 0xA1, 0x07, 0xA0, 0x05},
         2, cat({0xA2, 0x07, 0xA0, 0x05}, d)},
        {0x8000000Au, {0x1F, 0x1C, 0x1D, 0x91, 0xA1, 0x1A, 0x02, 0x01, 0x07, 0x02, 0x01, 0x0F, 0x30, 0x12, 0x02, 0x01,
                       0x01, 0x0A, 0x01, 0x04, 0xA1, 0x07, 0x80, 0x05},
         4, {0x0A, 0x01, 0x01}},
        {0xC000000Fu, {0x2E, 0x1C, 0x2C, 0x9F, 0xAA, 0x06, 0x80, 0x01, 0x00, 0x82, 0x01, 0x00, 0x8B, 0x01, 0x00, 0xA1,
                       0x1E, 0x02, 0x01, 0x07, 0x02, 0x01, 0x15, 0x30, 0x16, 0x02, 0x01, 0x01, 0x0A, 0x01, 0x01, 0xA1,
                       0x0E, 0xA0, 0x0C, 0xA5, 0x0A, 0x0A, 0x01, 0x00, 0x12, 0x05},
         1, {}},
    };
    for (const Case& c : cases) {
        auto s = redirectingNumberStruct(digits, c.mode, 7);
        ASSERT_TRUE(s) << std::hex << c.mode;
        ASSERT_GE(s->size(), c.head.size());
        EXPECT_EQ(CapiBytes(s->begin(), s->begin() + static_cast<long>(c.head.size())), c.head) << std::hex << c.mode;
        // The structure's and the facility element's lengths cover exactly what follows them.
        EXPECT_EQ((*s)[0], s->size() - 1) << std::hex << c.mode;
        // Three octets are not counted: the structure length, the element code and this length
        // itself. In the first row 51 - 3 = 48 = 0x30.
        EXPECT_EQ((*s)[2], s->size() - 3) << std::hex << c.mode;
        // The whole element: head, digits, tail, nothing more.
        EXPECT_EQ(*s, cat(cat(c.head, d), c.tail)) << std::hex << c.mode;
    }
    // Reason maps: the low seven bits choose the reason octet.
    EXPECT_EQ((*redirectingNumberStruct(digits, 0x40000002u, 7))[32], 3);
    // Offset 32 is the reason octet in the 0x4 form and offset 19 in the 0x8 form. Each form has
    // its own map: low bits 0x0A give 0 here but 4 in the second row above.
    EXPECT_EQ((*redirectingNumberStruct(digits, 0x4000000Au, 7))[32], 0);
    EXPECT_EQ((*redirectingNumberStruct(digits, 0x80000001u, 7))[19], 2);
    // Numbers that do not fit are refused, not cut. In this form 120 digits sent twice plus 41
    // other octets make 281, too many for a one-octet length. In the plain form 250 digits would
    // need length 255, which CAPI reserves as the escape for longer structures.
    EXPECT_FALSE(redirectingNumberStruct(std::string(120, '1'), 0x40000000u, 7));
    EXPECT_FALSE(redirectingNumberStruct(std::string(250, '1'), 0, 7));
}

// Where two capabilities can serve a mode, either one is enough. The result codes tell what is
// lacking: 13 for speech, 11 for fax, 12 for modes 3 and 11, and 14 for the rest, apart from mode
// 12 with its 50.
TEST(Handc20Rules, BProtocolsNeedTheirCapability) {
    struct Case {
        uint32_t mode;
        uint32_t caps;
        uint32_t result;
    };
    // Modes 0 and 13 fail even with every capability bit set, so an unknown mode is never let
    // through by its capabilities.
    const Case cases[] = {
        {1, ZELO32_CAP_SPEECH, 0},      {1, 0, 13},
        {2, ZELO32_CAP_FAX, 0},         {2, ZELO32_CAP_FAXG3PLUS, 0},  {4, 0, 11},
        {3, ZELO32_CAP_ISO8208, 0},     {3, ZELO32_CAP_T90, 0},        {3, 0, 12}, {11, 0, 12},
        {5, ZELO32_CAP_MODEM, 0},       {5, ZELO32_CAP_MODEM2, 0},     {5, 0, 14},
        {6, ZELO32_CAP_V110, 0},        {6, 0, 14},                    {7, 0, 14}, {8, ZELO32_CAP_X75, 0},
        {9, ZELO32_CAP_ISO8208, 14},    {10, ZELO32_CAP_ISO8208, 0},   {12, ZELO32_CAP_MODEM2, 50},
        {12, ZELO32_CAP_MODEM, 0},      {13, 0xFFFFFFFF, 14},          {0, 0xFFFFFFFF, 14},
    };
    for (const Case& c : cases) {
        BProtocolInputs in;
        in.capabilities = c.caps;
        CapiBytes out;
        EXPECT_EQ(bProtocolForMode(c.mode, in, &out), c.result) << c.mode << " " << std::hex << c.caps;
        // A refused mode must leave the output empty, so a caller cannot send half a structure.
        EXPECT_EQ(out.empty(), c.result != 0) << c.mode;
    }
    BProtocolInputs voice;
    voice.capabilities = ZELO32_CAP_SPEECH;
    CapiBytes out;
    ASSERT_EQ(bProtocolForMode(1, voice, &out), 0u);
    EXPECT_EQ(out, DefaultBProtocol());
}

// The B protocol each mode asks the controller for: protocol words and the length of the
// whole structure, and the configuration bytes where the mode sets them.
TEST(Handc20Rules, BProtocolBytesPerMode) {
    struct Case {
        uint32_t mode, caps;
        // Decides whether modes 3 and 11 spell out their configuration: mode 3 takes 30 bytes with
        // it and 9 without.
        bool explicitEft;
        uint16_t b1, b2, b3;
        uint8_t length;
        CapiBytes whole;  // the complete structure where given
    };
    const uint32_t iso = ZELO32_CAP_ISO8208, t90 = ZELO32_CAP_T90;
    // The shortest structure has length 9: three protocol words and three empty configurations of
    // one byte each. Mode 11 adds 8 bytes of B1 configuration to mode 3, so 9 becomes 17 and 30
    // becomes 38. In modes 3 and 11 the capability picks B3, 2 for ISO 8208 and 1 for T.90.
    const Case cases[] = {
        {1, ZELO32_CAP_SPEECH, true, 1, 1, 0, 9, {9, 1, 0, 1, 0, 0, 0, 0, 0, 0}},
        {2, ZELO32_CAP_FAX, true, 4, 4, 4, 23, {}},
        {2, ZELO32_CAP_FAX | ZELO32_CAP_FAXG3PLUS, true, 4, 4, 5, 23, {}},
        {4, ZELO32_CAP_FAX, true, 4, 4, 4, 23, {}},
        {3, iso, true, 0, 0, 2, 30, {}},
        {3, t90, true, 0, 0, 1, 30, {}},
        {3, iso, false, 0, 0, 2, 9, {9, 0, 0, 0, 0, 2, 0, 0, 0, 0}},
        {11, t90, true, 0x8001, 0, 1, 38, {}},
        {11, iso, false, 0x8001, 0, 2, 17, {}},
        {5, ZELO32_CAP_MODEM, true, 7, 7, 7, 23, {}},
        {5, ZELO32_CAP_MODEM2, true, 8, 1, 0, 23, {}},
        {6, ZELO32_CAP_V110, true, 2, 1, 0, 17, {}},  // B1 configuration of four words, as in CAPI
        {7, ZELO32_CAP_V120, true, 0, 9, 0, 9, {9, 0, 0, 9, 0, 0, 0, 0, 0, 0}},
        {8, ZELO32_CAP_X75, true, 0, 0, 0, 14, {14, 0, 0, 0, 0, 0, 0, 0, 5, 3, 1, 8, 7, 0, 0}},
        {9, t90, true, 0, 0, 1, 30, {}},
        {10, iso, true, 0, 0, 2, 30,
         {30, 0, 0, 0, 0, 2, 0, 0, 5, 3, 1, 8, 7, 0, 16, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 8, 0, 7, 0}},
        {12, ZELO32_CAP_MODEM, true, 7, 7, 7, 48, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " caps " << std::hex << c.caps);
        BProtocolInputs in;
        in.capabilities = c.caps;
        in.explicitEft = c.explicitEft;
        CapiBytes out;
        ASSERT_EQ(bProtocolForMode(c.mode, in, &out), 0u);
        // The protocol words below are read up to out[6], so fewer than 7 bytes must stop the test
        // here.
        ASSERT_GE(out.size(), 7u);
        EXPECT_EQ(out[0], c.length);
        EXPECT_EQ(out.size(), size_t{c.length} + 1);
        EXPECT_EQ(out[1] | out[2] << 8, c.b1);
        EXPECT_EQ(out[3] | out[4] << 8, c.b2);
        EXPECT_EQ(out[5] | out[6] << 8, c.b3);
        // A row without the complete bytes is checked only for its length and protocol words.
        if (!c.whole.empty()) {
            EXPECT_EQ(out, c.whole);
        }
    }
    // The fax modes carry the document format in the B3 configuration: SFF for mode 2, the
    // TEXTCODING option for mode 4.
    for (const auto& [mode, format] : std::vector<std::pair<uint32_t, uint16_t>>{{2, 0}, {4, 5}}) {
        BProtocolInputs in;
        in.capabilities = ZELO32_CAP_FAX;
        CapiBytes out;
        ASSERT_EQ(bProtocolForMode(mode, in, &out), 0u);
        // 6 protocol bytes, B1 configuration (length 8), empty B2, then B3: length, resolution, format.
        const size_t b3 = 1 + 6 + 9 + 1;
        ASSERT_GT(out.size(), b3 + 4);
        // b3 is 17, the length byte of the B3 configuration. The resolution follows at 18 and 19
        // and the format at 20 and 21, low byte first.
        EXPECT_EQ(out[b3 + 3] | out[b3 + 4] << 8, format) << mode;
    }
}

TEST(Handc20Rules, FaxBlockRoundTripAndRequestCut) {
    FaxInfo f;
    // 29 characters, so it fits the 31 the block keeps and comes back whole at first; only the
    // request cut shortens it.
    f.stationId = "+49 30 1234567890123456789012";
    f.headLine = std::string(100, 'h');
    f.resolution = 0x0102;
    f.rate = 14400;
    f.pages = 3;
    f.reasonB3 = 0x3301;
    FaxBlock b = encodeFaxInfo(f);
    // Words are stored low byte first, resolution at 160 and B3 reason at 166. Both values have
    // two different bytes, so a swapped order would show.
    EXPECT_EQ(b[160], 0x02);
    EXPECT_EQ(b[161], 0x01);
    EXPECT_EQ(b[166], 0x01);
    EXPECT_EQ(b[167], 0x33);
    FaxInfo back = decodeFaxInfo(b.data());
    EXPECT_EQ(back.stationId, f.stationId.substr(0, 31));
    EXPECT_EQ(back.headLine, f.headLine);
    EXPECT_EQ(back.rate, 14400);
    // Works on the block in place and shortens the texts to what a request may carry: 20
    // characters of station id and 80 of the 100 in the head line.
    cutFaxRequestBlock(b.data());
    back = decodeFaxInfo(b.data());
    EXPECT_EQ(back.stationId, f.stationId.substr(0, 20));
    EXPECT_EQ(back.headLine, std::string(80, 'h'));
}

}  // namespace
