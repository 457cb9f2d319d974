// The file-transfer units and records byte for byte, and the listing conversions.
#include <gtest/gtest.h>

#include <string>

#include "data/handeftPdu.h"

namespace {

using namespace zelo32::eft;

// Takes ints so that character literals and numbers mix in one list without narrowing errors. Each
// value is cut to its low eight bits, so entries have to stay within 0 to 255.
Bytes b(std::initializer_list<int> v) {
    Bytes out;
    for (int x : v) out.push_back(static_cast<uint8_t>(x));
    return out;
}

// `name` becomes part of the gtest name, so it has to be unique in the table and made of letters
// and digits.
struct EncodeCase {
    const char* name;
    Pdu pdu;
    bool longForm;
    Bytes bytes;
};

class EftEncode : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(EftEncode, EncodesAndDecodesBackByteForByte) {
    const EncodeCase& c = GetParam();
    EXPECT_EQ(encodePdu(c.pdu, c.longForm), c.bytes);
    auto back = decodePdu(c.bytes.data(), c.bytes.size());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->code, c.pdu.code);
    ASSERT_EQ(back->params.size(), c.pdu.params.size());
    for (size_t i = 0; i < back->params.size(); ++i) {
        EXPECT_EQ(back->params[i].id, c.pdu.params[i].id);
        EXPECT_EQ(back->params[i].value, c.pdu.params[i].value);
    }
    EXPECT_EQ(back->payload, c.pdu.payload);
}

Pdu connectRequest() {
    Pdu p{kConnect, {}, {}};
    p.add(kParamQ, b({2})).add(kTextB, "bb").add(kParamE, b({33, 75})).add(kBlock, b({8})).add(kParamJ, b({0}));
    p.add(kParamF, b({30}));
    return p;
}
// The byte 8 in front of the block number comes from blockParam even with both flags false. Block
// 255 still takes one byte, giving a unit length of 4 + 3 = 7; block 256 takes two, high byte
// first, giving 5 + 3 = 8.
Pdu dataUnit(uint32_t block) {
    Pdu p{kData, {}, {}};
    p.add(kBlock, blockParam(false, false, block));
    p.payload = b({1, 2, 3});
    return p;
}
// In the long form 255 announces a two-byte length, high byte first: here 0, 11, for 4 bytes of
// options and 7 of name.
Pdu getRequest() {
    Pdu p{kGet, {}, {}};
    p.add(kOptions, b({'1', 64})).add(kName, "a.txt");
    return p;
}

INSTANTIATE_TEST_SUITE_P(
    Table, EftEncode,
    ::testing::Values(
        EncodeCase{"ConnectRequest", connectRequest(), false,
                   b({32, 20, 'Q', 1, 2, 'B', 2, 'b', 'b', 'E', 2, 33, 75, 'L', 1, 8, 'J', 1, 0, 'F', 1, 30})},
        EncodeCase{"GetRequestLongForm", getRequest(), true,
                   b({37, 255, 0, 11, 64, 2, '1', 64, 'H', 5, 'a', '.', 't', 'x', 't'})},
        EncodeCase{"DataBlock255InOneByte", dataUnit(255), true, b({47, 255, 0, 7, 'L', 2, 8, 255, 1, 2, 3})},
        EncodeCase{"DataBlock256InTwoBytes", dataUnit(256), true, b({47, 255, 0, 8, 'L', 3, 8, 1, 0, 1, 2, 3})}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EftPdu, CutUnitsAreRefused) {
    const Bytes whole = encodePdu(getRequest());
    for (size_t n = 0; n < whole.size(); ++n) EXPECT_FALSE(decodePdu(whole.data(), n)) << n;
    // The unit length 3 agrees with the bytes given, but the parameter inside claims five bytes
    // and has one. The parameter's own length therefore has to be checked as well.
    const Bytes badParam = b({37, 3, 'H', 5, 'a'});
    EXPECT_FALSE(decodePdu(badParam.data(), badParam.size()));
}

TEST(EftPdu, ResultReadings) {
    struct Case {
        uint8_t code;
        Bytes c;
        uint32_t negative, result;
    };
    // Two bytes give the result as first * 256 + second, so 37, 118 is 9590. With three bytes the
    // diagnostic is the last two, 0x60 * 256 + 0x62 = 24674, and the result falls back to
    // kDiagGeneral. A lone byte in an abort is the result itself.
    const Case cases[] = {
        {kNegative, b({37, 118}), 118, 37 * 256 + 118},
        {kNegative, b({36, 0x60, 0x62}), 24674, kDiagGeneral},
        {kNegative, b({36, 0, 0x62}), 0x62, kDiagGeneral},
        {kNegative, b({32, 5}), 5, 8192 + 5},  // a refused connect
        {kAbort, b({111}), kDiagGeneral, 111},
        {kAbort, b({0, 34}), 34, 34},
        {kError, b({111, 34}), 34, 111 * 256 + 34},
    };
    for (const Case& c : cases) {
        Pdu p{c.code, {}, {}};
        p.add(kResultParam, c.c);
        EXPECT_EQ(negativeDiagnostic(p), c.negative);
        EXPECT_EQ(resultValue(p), c.result);
    }
    EXPECT_EQ(resultValue(Pdu{kAbort, {}, {}}), kDiagGeneral);
    // The diagnostic takes as many bytes as it needs: one for 118, two for 24674 and none for 0.
    EXPECT_EQ(resultParam(37, 118), b({37, 118}));
    EXPECT_EQ(resultParam(36, 24674), b({36, 0x60, 0x62}));
    EXPECT_EQ(resultParam(34, 0), b({34}));
}

TEST(EftPdu, WindowAndOptionCodings) {
    // 0xEE is window 8 stored as 7 in the top three bits and size code 7 in bits 1 to 3. Bit 0 is
    // the option, the sole difference from 0xEF below.
    EXPECT_EQ(windowByte(8, 7, false), 0xEE);
    const WindowOffer o = readWindow(0xEF);
    EXPECT_EQ(o.window, 8u);
    EXPECT_EQ(o.blockSize, 65528u);
    EXPECT_TRUE(o.option);
    EXPECT_EQ(readWindow(windowByte(1, 2, false)).blockSize, 2048u);
    // The two bit orders are neither equal nor mirrored, so each bit is checked alone. For example
    // 0x15 is 1 + 4 + 16, which becomes 0x80 + 0x08 + 0x10 = 0x98 and has to come back as 0x15.
    EXPECT_EQ(flagsFromD(0x80), 1u);
    EXPECT_EQ(flagsFromD(0x40), 2u);
    EXPECT_EQ(flagsFromD(0x08), 4u);
    EXPECT_EQ(flagsFromD(0x20), 8u);
    EXPECT_EQ(flagsFromD(0x10), 16u);
    EXPECT_EQ(dFromFlags(31), 0xF8);
    EXPECT_EQ(flagsFromD(dFromFlags(0x15)), 0x15u);
}

TEST(EftPdu, HeaderRecordRoundTrip) {
    // Four different size bytes make a swapped byte order show up. The length byte 33 leaves out
    // the record's first two bytes, hence 35 in all.
    const Bytes rec = headerRecord('D', "261214031500", 0x01020304);
    EXPECT_EQ(rec.size(), 35u);
    EXPECT_EQ(rec[1], 33);
    size_t used = 0;
    auto h = readHeaderRecord(rec.data(), rec.size(), &used);
    ASSERT_TRUE(h);
    EXPECT_EQ(used, rec.size());
    EXPECT_EQ(h->type, 'D');
    EXPECT_EQ(h->date, "261214031500");
    EXPECT_EQ(h->size, 0x01020304u);
    EXPECT_EQ(headerRecord(64, "2612140315", 7).size(), 25u);  // an extended listing has no system field
}

TEST(EftListing, ExtendedRecordOfATenDigitDate) {
    const Bytes r = extendedListing("a.txt,Text,1234,2612140315\r\n");
    // The 15 is the fixed part: 3 bytes for the first field, 2 of id and length for each of the
    // other four, and 4 for the size. The ten-digit date gains "00" as seconds, and 1234 is
    // 0x04D2.
    const Bytes want = b({48, 15 + 5 + 4 + 12, 32, 1, 'B', 34, 5, 'a', '.', 't', 'x', 't', 35, 4, 'T', 'e', 'x', 't', 36,
                          12, '2', '6', '1', '2', '1', '4', '0', '3', '1', '5', '0', '0', 37, 4, 0, 0, 0x04, 0xD2});
    EXPECT_EQ(r, want);
    size_t used = 0;
    EXPECT_EQ(extendedToLines(r.data(), r.size(), &used), "a.txt,Text,1234,261214031500,,,\r\n");
    EXPECT_EQ(used, r.size());
}

TEST(EftListing, SimpleFormBothWays) {
    // The line with an empty type and date and the line without commas are dropped; both "\n" and
    // "\r\n" end a line.
    EXPECT_EQ(simpleListing("a.txt,Text,1234,261214031500\nb,,5,\nshort\r\nc.dat,x,77,2612\r\n"),
              "a.txt 1234\r\nc.dat 77\r\n");
    SimpleListingReader reader;
    const std::string stream = "a.txt 1234\r\nsub 0+D\r\nrun 9+E\r\n";
    std::string lines;
    // One byte per call forces the reader to keep the unfinished line between calls.
    for (char c : stream) lines += reader.feed(reinterpret_cast<const uint8_t*>(&c), 1);  // any split
    EXPECT_EQ(lines, "a.txt,,1234,,,,\r\nsub,,0,,,N,\r\nrun,,9,,,X,\r\n");
    SimpleListingReader bounded;
    const std::string longName(300, 'n');
    // 304 is the 300 letters plus " 1\r\n". The name is cut to 126 characters, yet the size after
    // it is still read.
    const std::string l = bounded.feed(reinterpret_cast<const uint8_t*>((longName + " 1\r\n").data()), 304);
    EXPECT_EQ(l, std::string(126, 'n') + ",,1,,,,\r\n");
}

}  // namespace
