/*
 * Sends one sample record through RecordWriter and RecordReader and pins the packed little-endian
 * bytes in between. The bytes hold no field names or types, so encode and decode must visit the
 * fields in the same order; a change to one needs the same change in the other, in the expected
 * bytes and in the offsets of the truncation table. The other tests give the reader cut, resized
 * or altered copies of those bytes, and the writer texts that do not fit. The first error sticks:
 * decode reads on without checking, and the status still names the field that failed first.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>

#include "tavrix/platform/Record.h"

namespace tavrix::platform {
namespace {

// A record with one field of every kind, 43 bytes.
struct Sample {
    uint8_t kind = 0;
    uint16_t channels = 0;
    int32_t offset = 0;
    bool used = false;
    double stamp = 0;
    std::string name;  // str[10]
    std::vector<uint32_t> masks;  // 2
    uint64_t big = 0;
};
// The sum of the encoded widths: 1 + 2 + 4 + 1 + 8 + 11 (length byte and 10 bytes of text) + 8
// (two masks) + 8. sizeof(Sample) is no substitute, as it counts alignment and the string and
// vector objects.
constexpr size_t kSampleSize = 43;

std::string encode(const Sample& s, RecordWriter& w) {
    w.u8(s.kind);
    w.u16(s.channels);
    w.i32(s.offset);
    w.boolean(s.used);
    w.f64(s.stamp);
    w.str(10, s.name, "Name");
    // No element count goes into the bytes, so decode has to ask for 2 by itself. Another number
    // of masks would move the last field and miss kSampleSize.
    w.array(s.masks);
    w.u64(s.big);
    return w.data();
}

Sample decode(RecordReader& r) {
    Sample s;
    s.kind = r.u8("Kind");
    s.channels = r.u16("Channels");
    s.offset = r.i32("Offset");
    s.used = r.boolean("Used");
    s.stamp = r.f64("Stamp");
    s.name = r.str(10, "Name");
    s.masks = r.array<uint32_t>(2, "Masks");
    s.big = r.u64("Big");
    return s;
}

Sample sample() { return Sample{0xA3, 30, -2, true, -1.25, "Zentrale", {0x80000001u, 7}, 0x0102030405060708ull}; }

TEST(Record, FieldsAreLittleEndianAndPacked) {
    RecordWriter w("Sample");
    std::string bytes = encode(sample(), w);
    ASSERT_TRUE(w.finish(kSampleSize)) << w.status().message();
    // The length is passed because the text contains zero bytes, where a plain C string would end.
    // As an example of the byte order, -1.25 is 0xBFF4000000000000, so F4 BF come last.
    const std::string expected(
        "\xA3"                                  // Kind
        "\x1E\x00"                              // Channels
        "\xFE\xFF\xFF\xFF"                      // Offset -2
        "\x01"                                  // Used
        "\x00\x00\x00\x00\x00\x00\xF4\xBF"      // Stamp -1.25
        "\x08Zentrale\x00\x00"                  // Name: length, text, padding to 10
        "\x01\x00\x00\x80\x07\x00\x00\x00"      // Masks
        "\x08\x07\x06\x05\x04\x03\x02\x01",     // Big
        kSampleSize);
    EXPECT_EQ(bytes, expected);

    RecordReader r = RecordReader::exact(bytes, kSampleSize, "Sample");
    Sample s = decode(r);
    ASSERT_TRUE(r.finish()) << r.status().message();
    EXPECT_EQ(s.kind, 0xA3);
    EXPECT_EQ(s.channels, 30);
    EXPECT_EQ(s.offset, -2);
    EXPECT_TRUE(s.used);
    EXPECT_EQ(s.stamp, -1.25);
    EXPECT_EQ(s.name, "Zentrale");
    EXPECT_EQ(s.masks, (std::vector<uint32_t>{0x80000001u, 7}));
    EXPECT_EQ(s.big, 0x0102030405060708ull);
}

TEST(Record, TruncatedInputNamesTheFieldItStopsIn) {
    RecordWriter w("Sample");
    const std::string full = encode(sample(), w);
    // The offset is where the unfinished field starts, not where the input ends: cut to 30 bytes,
    // the record stops inside the first mask, which starts at 27.
    const struct {
        size_t length;
        const char* field;
        size_t offset;
    } cases[] = {
        {0, "Kind", 0},      {1, "Channels", 1},  {2, "Channels", 1}, {3, "Offset", 3},
        {7, "Used", 7},      {8, "Stamp", 8},     {15, "Stamp", 8},   {16, "Name", 16},
        {26, "Name", 16},    {27, "Masks[0]", 27}, {30, "Masks[0]", 27}, {31, "Masks[1]", 31},
        {35, "Big", 35},     {42, "Big", 35},
    };
    for (const auto& c : cases) {
        RecordReader r(std::string_view(full).substr(0, c.length), "Sample");
        Sample s = decode(r);
        ASSERT_FALSE(r.ok()) << c.length;
        const std::string& msg = r.status().message();
        EXPECT_NE(msg.find(fmt::format("\"{}\" at offset {} ", c.field, c.offset)), std::string::npos)
            << c.length << ": " << msg;
        EXPECT_EQ(s.big, 0u) << "reads after the error give zero";
    }
}

TEST(Record, WrongSizesAndBadCountsAreRefused) {
    RecordWriter w("Sample");
    const std::string full = encode(sample(), w);
    for (size_t size : {kSampleSize - 1, kSampleSize + 1}) {
        std::string bytes = full;
        bytes.resize(size);
        RecordReader r = RecordReader::exact(bytes, kSampleSize, "Sample");
        decode(r);
        EXPECT_FALSE(r.ok());
        EXPECT_NE(r.status().message().find(fmt::format("record of {} bytes refused", size)), std::string::npos);
    }
    // A length byte above the field's size.
    std::string bad = full;
    // Offset 16 is the length byte of the name, after 1 + 2 + 4 + 1 + 8 bytes; 11 is the first
    // length its 10 bytes cannot hold.
    bad[16] = 11;
    RecordReader r(bad, "Sample");
    decode(r);
    EXPECT_NE(r.status().message().find("\"Name\" at offset 16 has length 11"), std::string::npos)
        << r.status().message();
    // Unread bytes mean the layout does not fit.
    const std::string longer = full + "x";
    RecordReader extra(longer, "Sample");
    decode(extra);
    EXPECT_FALSE(extra.finish());
    // A huge element count from outside is bounded by the input, not allocated.
    RecordReader huge(full, "Sample");
    // SIZE_MAX / 8 elements of 8 bytes still fit in a size_t, so an overflow check alone would let
    // the count pass. The 43 bytes of input allow at most 5 elements.
    EXPECT_TRUE(huge.array<uint64_t>(SIZE_MAX / 8, "Many").size() <= full.size() / 8);
    EXPECT_FALSE(huge.ok());
}

TEST(Record, WriterRefusesTextsThatDoNotFit) {
    RecordWriter w("Sample");
    w.str(4, "12345", "Short");
    w.u8(9);
    EXPECT_FALSE(w.ok());
    EXPECT_NE(w.status().message().find("\"Short\" holds at most 4 bytes, not 5"), std::string::npos);
    // The refused text still takes its length byte and 4 bytes, and the u8 after it one more: 6.
    EXPECT_EQ(w.size(), 6u) << "later fields keep their offsets";
    RecordWriter ok("Sample");
    // A fixed field has no length byte; the missing third byte is filled with zero. finish(4) then
    // fails because 3 bytes were written.
    ok.bytes(3, "ab", "Fixed");
    EXPECT_EQ(ok.data(), std::string("ab\0", 3));
    EXPECT_FALSE(ok.finish(4));
}

}  // namespace
}  // namespace tavrix::platform
