// Composer and parser: initial layouts, parameter positions, in-place structure replacement
// and the bounds every read and write keeps.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "capi/CapiBuilders.h"
#include "capi/CapiMessage.h"

namespace zelo32 {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies the view into an owned vector, so gtest compares and prints the bytes by value, and the
// copy stays as it was when a later setter moves bytes in the buffer the view points into.
Bytes Span(CapiIn s) { return Bytes(s.begin(), s.end()); }

// Zeroed message buffer with room for the long structures used below. in() takes its size from the
// length word at the moment of the call, so a view taken before a setter keeps the old size; call
// in() again after a change. A total length above 2048 must not go through in(), because the view
// would run past the array.
struct Buffer {
    std::array<std::uint8_t, 2048> b{};
    CapiOut out() { return b; }
    CapiIn in() const { return CapiIn(b.data(), MessageLength(b)); }
};

// ---- Initial lengths -------------------------------------------------------------------------

struct InitCase {
    std::uint8_t command, subcommand;
    int length;  // 0: not built
};

// The lengths follow from the layouts: 8 header bytes and 4 address bytes, then 2 per word, 4 per
// double word, 1 per empty structure and 5 per empty additional info. ALERT_REQ is 12 + 5 = 17,
// and DATA_B3_REQ is 12 + 4 + 2 + 2 + 2 + 8 = 30.
TEST(InitMessage, InitialLengthsOfEveryPair) {
    using namespace capi;
    const InitCase cases[] = {
        {kAlert, kReq, 17}, {kAlert, kConf, 14}, {kAlert, kInd, 0}, {kAlert, kResp, 0},
        {kConnect, kReq, 27}, {kConnect, kConf, 14}, {kConnect, kInd, 26}, {kConnect, kResp, 23},
        {kConnectActive, kReq, 0}, {kConnectActive, kConf, 0}, {kConnectActive, kInd, 15},
        {kConnectActive, kResp, 12},
        {kDisconnect, kReq, 17}, {kDisconnect, kConf, 14}, {kDisconnect, kInd, 14},
        {kDisconnect, kResp, 12},
        {kListen, kReq, 28}, {kListen, kConf, 14}, {kListen, kInd, 0},
        {kInfo, kReq, 18}, {kInfo, kConf, 14}, {kInfo, kInd, 15}, {kInfo, kResp, 12},
        {kSelectBProtocol, kReq, 13}, {kSelectBProtocol, kConf, 14}, {kSelectBProtocol, kInd, 0},
        {kFacility, kReq, 15}, {kFacility, kConf, 17}, {kFacility, kInd, 15}, {kFacility, kResp, 15},
        {kConnectB3, kReq, 13}, {kConnectB3, kConf, 14}, {kConnectB3, kInd, 13},
        {kConnectB3, kResp, 15},
        {kConnectB3Active, kReq, 0}, {kConnectB3Active, kInd, 13}, {kConnectB3Active, kResp, 12},
        {kDisconnectB3, kReq, 13}, {kDisconnectB3, kConf, 14}, {kDisconnectB3, kInd, 15},
        {kDisconnectB3, kResp, 12},
        {kDataB3, kReq, 30}, {kDataB3, kConf, 16}, {kDataB3, kInd, 30}, {kDataB3, kResp, 14},
        {kResetB3, kReq, 13}, {kResetB3, kConf, 14}, {kResetB3, kInd, 13}, {kResetB3, kResp, 12},
        {kConnectB3T90Active, kInd, 13}, {kConnectB3T90Active, kResp, 12},
        {kManufacturer, kReq, 16}, {kManufacturer, kConf, 16}, {kManufacturer, kInd, 16},
        {kManufacturer, kResp, 16},
        {0x06, kReq, 0}, {kConnect, 0x84, 0},
    };
    for (const InitCase& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.command) << "/" << int(c.subcommand));
        Buffer m;
        // The 0xEE fill exposes parameter bytes InitMessage forgets to clear as well as bytes it
        // writes too far; a zeroed buffer would hide both.
        m.b.fill(0xEE);
        m.b[0] = m.b[1] = 0;
        EXPECT_EQ(InitMessage(m.out(), c.command, c.subcommand), c.length != 0);
        // These two hold for the refused pairs as well: InitMessage returns false there but has
        // already stored command and subcommand.
        EXPECT_EQ(m.b[4], c.command);
        EXPECT_EQ(m.b[5], c.subcommand);
        if (!c.length) continue;
        EXPECT_EQ(MessageLength(m.b), c.length);
        // Address and parameters empty, except additional info: four empty structures.
        for (int i = 8; i < c.length; ++i)
            if (m.b[i] != 0) {
                // A non-zero byte passes only as the length byte 4 of the additional info, with
                // its four members still inside the message. In CONNECT_REQ it sits at offset 22,
                // and 22 + 5 = 27 is exactly the message end. Application id and message number
                // lie in front of the loop's range and are not checked here.
                EXPECT_TRUE(m.b[i] == 4 && i + 5 <= c.length) << "offset " << i;
            }
        EXPECT_EQ(m.b[c.length], 0xEE) << "nothing written behind the message";
    }
}

TEST(InitMessage, AdditionalInfoSitsAtTheEndOfConnectReq) {
    Buffer m;
    ASSERT_TRUE(InitMessage(m.out(), capi::kConnect, capi::kReq));
    // Header in bytes 0 to 7, controller in 8 to 11, CIP value in 12 and 13, then eight empty
    // structures of one zero byte each in 14 to 21. The additional info follows at 22 as length 4
    // and four empty members: 22 + 5 = 27.
    EXPECT_EQ(Span(m.in()), (Bytes{27, 0, 0, 0, 0x02, 0x80, 0, 0, 0, 0, 0, 0, 0, 0,
                                   0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0}));
}

TEST(InitMessage, BufferSmallerThanTheMessageIsRefused) {
    std::array<std::uint8_t, 20> small{};
    EXPECT_FALSE(InitMessage(small, capi::kConnect, capi::kReq));
    // CONNECT_REQ needs 27 bytes and gets 20. The length word stays 0 after the refusal, so the
    // buffer does not pass for a message.
    EXPECT_EQ(MessageLength(small), 0);
}

// ---- Fixed parameters ------------------------------------------------------------------------

TEST(Accessors, HeaderAndAddress) {
    Buffer m;
    ASSERT_TRUE(InitMessage(m.out(), capi::kConnect, capi::kConf));
    EXPECT_TRUE(SetApplId(m.out(), 0x1234));
    EXPECT_TRUE(SetMessageNumber(m.out(), 0xBEEF));
    EXPECT_TRUE(SetPlci(m.out(), 0x0101));
    std::uint16_t v = 0;
    std::uint8_t b = 0;
    EXPECT_TRUE(GetApplId(m.in(), &v));
    EXPECT_EQ(v, 0x1234);
    EXPECT_TRUE(GetMessageNumber(m.in(), &v));
    EXPECT_EQ(v, 0xBEEF);
    EXPECT_TRUE(GetCommand(m.in(), &b));
    EXPECT_EQ(b, capi::kConnect);
    EXPECT_TRUE(GetSubcommand(m.in(), &b));
    EXPECT_EQ(b, capi::kConf);
    EXPECT_TRUE(GetPlci(m.in(), &v));
    EXPECT_EQ(v, 0x0101);
    // Words are stored low byte first whatever the host's order: 0x1234 becomes 34 12 at offset 2
    // and 0xBEEF becomes EF BE at offset 6. The PLCI fills the low half of the address at offset
    // 8, and the last two bytes are the Info word, still 0.
    EXPECT_EQ(Span(m.in()), (Bytes{14, 0, 0x34, 0x12, 2, 0x81, 0xEF, 0xBE, 1, 1, 0, 0, 0, 0}));
    // CONNECT CONF has no controller address, DATA_B3 no PLCI.
    EXPECT_FALSE(SetController(m.out(), 1));
    // The address setters go by command and subcommand, so rebuilding the same buffer as another
    // message changes which of them succeed.
    ASSERT_TRUE(InitMessage(m.out(), capi::kDataB3, capi::kReq));
    EXPECT_FALSE(SetPlci(m.out(), 1));
    EXPECT_TRUE(SetNcci(m.out(), 0x00010101));
    std::uint32_t ncci = 0;
    EXPECT_TRUE(GetNcci(m.in(), &ncci));
    EXPECT_EQ(ncci, 0x00010101u);
}

TEST(Accessors, ControllerTakesTheLowByte) {
    Buffer m;
    ASSERT_TRUE(InitMessage(m.out(), capi::kListen, capi::kReq));
    // Only 0x02 of 0x1202 is kept. The upper byte is dropped and does not spill into the next
    // address byte.
    EXPECT_TRUE(SetController(m.out(), 0x1202));
    EXPECT_EQ(m.b[8], 2);
    EXPECT_EQ(m.b[9], 0);
}

TEST(Accessors, ListenMasksAndFourthStructure) {
    Buffer m;
    ASSERT_TRUE(InitMessage(m.out(), capi::kListen, capi::kReq));
    EXPECT_TRUE(SetInfoMask(m.out(), 0x11223344));
    EXPECT_TRUE(SetCipMask(m.out(), 0x40000012));
    EXPECT_TRUE(SetCipMask2(m.out(), 7));
    const Bytes calling = NumberStruct(0x01, 0x80, "123");
    EXPECT_TRUE(SetCallingNumber(m.out(), calling));
    EXPECT_TRUE(SetBProtocol(m.out(), DefaultBProtocol()));
    // The three masks take 12 to 23, followed by four structures, each one byte while empty. The
    // calling number grows by 5 bytes and the B protocol, behind two empty structures, by 9: 28 +
    // 5 + 9 = 42. Setting the calling number first also shows that the later setter finds its
    // place by walking over the structures in front, not at a fixed offset.
    EXPECT_EQ(Span(m.in()), (Bytes{42, 0, 0, 0, 5, 0x80, 0, 0, 0, 0, 0, 0,
                                   0x44, 0x33, 0x22, 0x11, 0x12, 0, 0, 0x40, 7, 0, 0, 0,
                                   5, 1, 0x80, '1', '2', '3', 0, 0,
                                   9, 1, 0, 1, 0, 0, 0, 0, 0, 0}));
}

TEST(Accessors, DataB3CarriesThePointerInData64) {
    Buffer m;
    ASSERT_TRUE(InitMessage(m.out(), capi::kDataB3, capi::kReq));
    static const std::uint8_t payload[4] = {1, 2, 3, 4};
    EXPECT_TRUE(SetDataPointer(m.out(), payload));
    EXPECT_TRUE(SetDataLength(m.out(), 4));
    EXPECT_TRUE(SetDataHandle(m.out(), 9));
    EXPECT_TRUE(SetFlags(m.out(), 0x04));
    // The old 32-bit pointer field at 12 to 15 stays 0. The address goes in full into the 64-bit
    // field at 22 to 29, the last 8 of the 30 bytes.
    EXPECT_EQ(Bytes(m.b.begin() + 12, m.b.begin() + 16), (Bytes{0, 0, 0, 0}));
    std::uint64_t p64 = 0;
    std::memcpy(&p64, m.b.data() + 22, 8);
    EXPECT_EQ(p64, reinterpret_cast<std::uintptr_t>(payload));
    const void* p = nullptr;
    std::uint16_t v = 0;
    EXPECT_TRUE(GetDataPointer(m.in(), &p));
    EXPECT_EQ(p, payload);
    EXPECT_TRUE(GetDataLength(m.in(), &v));
    EXPECT_EQ(v, 4);
    EXPECT_TRUE(GetDataHandle(m.in(), &v));
    EXPECT_EQ(v, 9);
    EXPECT_TRUE(GetFlags(m.in(), &v));
    EXPECT_EQ(v, 4);

    // A message of the 32-bit layout (22 bytes, no Data64) carries no pointer we can use.
    m.b[0] = 22;
    // The output holds a known value before the refused call, so a getter that cleared it would
    // show up. The data length at offset 16 still lies within the 22 bytes and stays readable.
    p = payload;
    EXPECT_FALSE(GetDataPointer(m.in(), &p));
    EXPECT_EQ(p, payload);
    EXPECT_TRUE(GetDataLength(m.in(), &v));

    // In DATA_B3_CONF the data handle comes first at 12 and Info follows at 14, while CONNECT_CONF
    // has Info at 12. GetInfo therefore has to choose the offset by message; bytes 01 30 read as
    // 0x3001.
    ASSERT_TRUE(InitMessage(m.out(), capi::kDataB3, capi::kConf));
    m.b[14] = 0x01;
    m.b[15] = 0x30;
    EXPECT_TRUE(GetInfo(m.in(), &v));
    EXPECT_EQ(v, 0x3001);
    EXPECT_FALSE(SetDataPointer(m.out(), payload));
}

TEST(Accessors, ManufacturerDataFollowsTheId) {
    Buffer m;
    ASSERT_TRUE(InitMessage(m.out(), capi::kManufacturer, capi::kReq));
    EXPECT_TRUE(SetManufacturerId(m.out(), 0x56524F4D));
    // This data is raw, not a structure: the leading 10 is no length byte, and the getter returns
    // what lies between offset 16 and the message end. That is 16 + 5 = 21 bytes in total.
    const std::uint8_t data[] = {10, 0, 0, 0, 0xFF};
    EXPECT_TRUE(SetManufacturerData(m.out(), data));
    EXPECT_EQ(MessageLength(m.b), 21);
    CapiIn got;
    EXPECT_TRUE(GetManufacturerData(m.in(), &got));
    EXPECT_EQ(Span(got), Bytes(std::begin(data), std::end(data)));
    std::uint32_t id = 0;
    EXPECT_TRUE(GetManufacturerId(m.in(), &id));
    EXPECT_EQ(id, 0x56524F4Du);
}

TEST(Accessors, FacilityConfHasItsSelectorBehindInfo) {
    Buffer m;
    // Info sits at 12, the selector at 14 and the parameter structure at 16, which gives the
    // initial 17 bytes. Taking the selector from offset 12, where the other facility messages have
    // it, would yield 0x3000 instead of 3.
    ASSERT_TRUE(InitMessage(m.out(), capi::kFacility, capi::kConf));
    m.b[12] = 0x00;
    m.b[13] = 0x30;
    m.b[14] = 3;
    std::uint16_t v = 0;
    EXPECT_TRUE(GetInfo(m.in(), &v));
    EXPECT_EQ(v, 0x3000);
    EXPECT_TRUE(GetFacilitySelector(m.in(), &v));
    EXPECT_EQ(v, 3);
    EXPECT_TRUE(SetFacilityParameter(m.out(), SsHold()));
    CapiIn p;
    EXPECT_TRUE(GetFacilityParameter(m.in(), &p));
    EXPECT_EQ(Span(p), SsHold());
}

// ---- Absent parameters -----------------------------------------------------------------------

TEST(Accessors, AbsentParameterReturnsFalseAndLeavesTheOutputAlone) {
    Buffer m;
    ASSERT_TRUE(InitMessage(m.out(), capi::kConnect, capi::kConf));
    const Bytes before = Span(m.in());
    std::uint16_t v = 0x5A5A;
    std::uint32_t d = 0x5A5A5A5A;
    // The view starts out on a local byte. Comparing the pointer afterwards proves that a failing
    // getter has not reassigned it, not even to an empty view.
    const std::uint8_t marker = 0x77;
    CapiIn s(&marker, 1);
    EXPECT_FALSE(GetCipValue(m.in(), &v));
    EXPECT_FALSE(GetReason(m.in(), &v));
    EXPECT_FALSE(GetDataHandle(m.in(), &v));
    EXPECT_FALSE(GetManufacturerId(m.in(), &d));
    EXPECT_FALSE(GetCalledNumber(m.in(), &s));
    EXPECT_FALSE(GetNcpi(m.in(), &s));
    EXPECT_EQ(v, 0x5A5A);
    EXPECT_EQ(d, 0x5A5A5A5Au);
    EXPECT_EQ(s.data(), &marker);
    EXPECT_FALSE(SetReject(m.out(), 3));
    EXPECT_FALSE(SetCalledNumber(m.out(), NumberStruct(0x81, "1")));
    // Refused setters must not touch the message, neither its length nor its content.
    EXPECT_EQ(Span(m.in()), before);
    // No message at all.
    EXPECT_FALSE(GetInfo(CapiIn{}, &v));
    std::uint8_t command = 0x5A;
    EXPECT_FALSE(GetCommand(CapiIn{}, &command));
    EXPECT_EQ(command, 0x5A);
}

TEST(Accessors, SecondCallingNumberOnlyWhenTheIndicationCarriesIt) {
    Buffer m;
    ASSERT_TRUE(InitMessage(m.out(), capi::kConnect, capi::kInd));
    CapiIn s;
    EXPECT_FALSE(GetSecondCallingNumber(m.in(), &s));
    // The second calling number has no place in the initial 26 bytes; it follows the additional
    // info at offset 26. The bytes are placed by hand and the total length is raised with them to
    // 26 + 7 = 33, because the getter sees only what the length word covers.
    const Bytes second = NumberStruct(0x01, 0x83, "4711");
    std::memcpy(m.b.data() + 26, second.data(), second.size());
    m.b[0] = static_cast<std::uint8_t>(26 + second.size());
    EXPECT_TRUE(GetSecondCallingNumber(m.in(), &s));
    EXPECT_EQ(Span(s), second);
    const PartyNumber n = ReadCallingNumber(s);
    EXPECT_EQ(n.type, 0x01);
    EXPECT_EQ(n.presentation, 0x83);
    EXPECT_EQ(n.digits, "4711");
}

// ---- Structure replacement -------------------------------------------------------------------

struct ConnectReqFields {
    // The values placed around the called number while that one grows and shrinks. They have
    // different sizes and contents, so a block moved by the wrong distance cannot read back as the
    // right one.
    Bytes calling = NumberStruct(0x01, 0x80, "0301234567");
    // The literal is split because a hex escape takes in every hex digit that follows: without the
    // split, \x50 would swallow the 12.
    Bytes calledSub = TextStruct("\x80\x50" "12");
    Bytes callingSub = TextStruct("\x80\x50" "9");
    Bytes bprotocol = FaxG3BProtocol(Fax());

    static FaxG3Config Fax() {
        FaxG3Config fax;
        fax.maxRate = 14400;
        fax.stationId = "+49 30 1234";
        return fax;
    }
    Bytes addInfo = AdditionalInfo({}, TextStruct("*21#"), {}, {});

    // A failing ASSERT leaves only this function, not the calling test, which goes on with the
    // fields set so far. The same holds for expect().
    void set(CapiOut m) const {
        ASSERT_TRUE(SetCallingNumber(m, calling));
        ASSERT_TRUE(SetCalledSubaddress(m, calledSub));
        ASSERT_TRUE(SetCallingSubaddress(m, callingSub));
        ASSERT_TRUE(SetBProtocol(m, bprotocol));
        ASSERT_TRUE(SetAdditionalInfo(m, addInfo));
    }
    void expect(CapiIn m) const {
        CapiIn s;
        ASSERT_TRUE(GetCallingNumber(m, &s));
        EXPECT_EQ(Span(s), calling);
        ASSERT_TRUE(GetCalledSubaddress(m, &s));
        EXPECT_EQ(Span(s), calledSub);
        ASSERT_TRUE(GetCallingSubaddress(m, &s));
        EXPECT_EQ(Span(s), callingSub);
        ASSERT_TRUE(GetBearerCapability(m, &s));
        EXPECT_EQ(Span(s), Bytes{0});
        ASSERT_TRUE(GetLowLayerCompat(m, &s));
        EXPECT_EQ(Span(s), Bytes{0});
        // The additional info is the last parameter of CONNECT_REQ, so it is compared from the end
        // of the message backwards. That also proves the length word was adjusted along with the
        // moved bytes.
        const std::size_t len = MessageLength(m);
        EXPECT_EQ(Bytes(m.begin() + static_cast<long>(len - addInfo.size()), m.end()), addInfo);
    }
};

TEST(Replace, LongCalledNumberMovesTheRestAndEverythingReadsBack) {
    Buffer m;
    ASSERT_TRUE(InitMessage(m.out(), capi::kConnect, capi::kReq));
    const ConnectReqFields f;
    f.set(m.out());
    const std::size_t before = MessageLength(m.b);

    const Bytes digits(300, '7');
    const Bytes called = NumberStruct(0x81, std::string(digits.begin(), digits.end()));
    ASSERT_EQ(called.size(), 304u);  // 0xFF, 16-bit 301, type byte, 300 digits
    Buffer fresh;
    ASSERT_TRUE(InitMessage(fresh.out(), capi::kConnect, capi::kReq));
    // 300 content bytes need the long form: 0xFF and a 16-bit length, 303 bytes in all. They
    // replace the single zero byte of the empty structure, hence 27 + 302. The length 300 is
    // 0x012C and appears as 2C 01.
    Bytes content(300, 0x31);
    Bytes three;
    AppendStruct(three, content);
    ASSERT_TRUE(SetCalledNumber(fresh.out(), three));
    EXPECT_EQ(MessageLength(fresh.b), 27 + 302);
    EXPECT_EQ(fresh.b[14], 0xFF);
    EXPECT_EQ(fresh.b[15], 0x2C);
    EXPECT_EQ(fresh.b[16], 0x01);

    ASSERT_TRUE(SetCalledNumber(m.out(), called));
    // The old called number was empty and took one byte, which the new one replaces; the message
    // therefore grows by 304 - 1 = 303.
    EXPECT_EQ(MessageLength(m.b), before + called.size() - 1);
    CapiIn s;
    ASSERT_TRUE(GetCalledNumber(m.in(), &s));
    EXPECT_EQ(Span(s), called);
    f.expect(m.in());
    std::uint16_t cip = 0;
    EXPECT_TRUE(GetCipValue(m.in(), &cip));

    // Shrinking back moves the rest down again.
    ASSERT_TRUE(SetCalledNumber(m.out(), NumberStruct(0x81, "030")));
    EXPECT_EQ(MessageLength(m.b), before + 4);
    f.expect(m.in());
    // An empty argument stands for an empty structure and leaves one zero byte, so the message
    // returns exactly to its former length.
    ASSERT_TRUE(SetCalledNumber(m.out(), {}));
    EXPECT_EQ(MessageLength(m.b), before);
    f.expect(m.in());
}

TEST(Replace, ShortFormUpTo254) {
    // A length byte of 255 announces the long form, so 254 is the largest content the one-byte
    // length can describe. At 255 content bytes the prefix becomes FF FF 00.
    Bytes s;
    AppendStruct(s, Bytes(254, 1));
    EXPECT_EQ(s[0], 254);
    EXPECT_EQ(s.size(), 255u);
    s.clear();
    AppendStruct(s, Bytes(255, 1));
    EXPECT_EQ(Bytes(s.begin(), s.begin() + 3), (Bytes{0xFF, 255, 0}));
}

TEST(Replace, StructureThatDoesNotFitTheBufferIsRefused) {
    std::array<std::uint8_t, 40> small{};
    ASSERT_TRUE(InitMessage(small, capi::kConnect, capi::kReq));
    // Copies the whole array, not just the 27 message bytes, so that a setter which moves bytes
    // before it notices the lack of room is caught too.
    const Bytes before(small.begin(), small.end());
    EXPECT_FALSE(SetCalledNumber(small, NumberStruct(0x81, "0123456789012")));  // 27 + 14 > 40
    EXPECT_EQ(Bytes(small.begin(), small.end()), before);
    EXPECT_TRUE(SetCalledNumber(small, NumberStruct(0x81, "012345678901")));  // exactly 40
    EXPECT_EQ(MessageLength(small), 40);
}

TEST(Replace, MalformedStructureArgumentIsRefused) {
    Buffer m;
    ASSERT_TRUE(InitMessage(m.out(), capi::kConnect, capi::kReq));
    // An argument must be exactly one structure. Here the length byte implies 6 bytes and only 3
    // are given; in the next one it implies 2 and again 3 are given.
    const Bytes lying = {5, '1', '2'};  // says 5, carries 2
    EXPECT_FALSE(SetCalledNumber(m.out(), lying));
    const Bytes twoStructs = {1, '1', 0};  // trailing byte outside the structure
    EXPECT_FALSE(SetCalledNumber(m.out(), twoStructs));
    EXPECT_EQ(MessageLength(m.b), 27);
}

TEST(Replace, StructureTakenFromTheSameMessage) {
    Buffer m;
    ASSERT_TRUE(InitMessage(m.out(), capi::kConnect, capi::kReq));
    ASSERT_TRUE(SetCalledNumber(m.out(), NumberStruct(0x81, "12345")));
    // The view points into the message that the next setter changes: the called number lies at 14
    // to 20 and the calling number begins at 21. The setter must cope with an argument from its
    // own buffer.
    CapiIn called;
    ASSERT_TRUE(GetCalledNumber(m.in(), &called));
    ASSERT_TRUE(SetCallingNumber(m.out(), called));
    CapiIn calling;
    ASSERT_TRUE(GetCallingNumber(m.in(), &calling));
    EXPECT_EQ(Span(calling), NumberStruct(0x81, "12345"));
}

TEST(Replace, TrailingNcpiOfResetB3RespIsAppended) {
    Buffer m;
    ASSERT_TRUE(InitMessage(m.out(), capi::kResetB3, capi::kResp));
    // RESET_B3_RESP starts with 12 bytes and not even an empty structure, so the getter finds
    // nothing. The setter then has no old byte to replace and adds all 3 bytes at the end: 12 + 3
    // = 15.
    CapiIn s;
    EXPECT_FALSE(GetNcpi(m.in(), &s));
    ASSERT_TRUE(SetNcpi(m.out(), TextStruct("ab")));
    EXPECT_EQ(MessageLength(m.b), 15);
    ASSERT_TRUE(GetNcpi(m.in(), &s));
    EXPECT_EQ(Span(s), TextStruct("ab"));
}

// ---- Received bytes are never read past their length -----------------------------------------

TEST(Bounds, StructureLengthBeyondTheMessageIsAbsent) {
    Buffer m;
    ASSERT_TRUE(InitMessage(m.out(), capi::kConnect, capi::kInd));
    m.b[14] = 200;  // called number claims 200 bytes of a 26-byte message
    CapiIn s;
    EXPECT_FALSE(GetCalledNumber(m.in(), &s));
    // A structure is found by stepping over those in front of it. One false length therefore makes
    // the later ones unreachable as well, while the CIP value at the fixed offset 12 can still be
    // read.
    EXPECT_FALSE(GetCallingNumber(m.in(), &s));
    EXPECT_FALSE(GetBearerCapability(m.in(), &s));
    std::uint16_t cip = 0;
    EXPECT_TRUE(GetCipValue(m.in(), &cip));
    // And it cannot be replaced either: its old size is unknown.
    EXPECT_FALSE(SetCallingNumber(m.out(), NumberStruct(0x81, "1")));
}

TEST(Bounds, TotalLengthLargerThanTheBytesGiven) {
    Buffer m;
    ASSERT_TRUE(InitMessage(m.out(), capi::kConnect, capi::kInd));
    m.b[0] = 0x00;
    m.b[1] = 0x10;  // 4096
    // Built by hand, because in() would believe the 4096 and give a view larger than the array.
    // The parser has to take the smaller of the stated length and the size of the view.
    const CapiIn given(m.b.data(), 26);
    CapiIn s;
    EXPECT_TRUE(GetCalledNumber(given, &s));  // within the 26 bytes
    EXPECT_FALSE(GetSecondCallingNumber(given, &s));
    EXPECT_EQ(MessageBytes(given).size(), 26u);
    // A buffer whose total length exceeds it is not written.
    std::array<std::uint8_t, 30> buf{};
    // The number itself would fit, as 26 - 1 + 3 = 28 of 30 bytes. The refusal comes from the
    // stated 4096 alone.
    std::memcpy(buf.data(), m.b.data(), buf.size());
    EXPECT_FALSE(SetCalledNumber(buf, NumberStruct(0x81, "1")));
}

TEST(Bounds, TruncatedMessagesAtEveryLength) {
    Buffer m;
    ASSERT_TRUE(InitMessage(m.out(), capi::kConnect, capi::kInd));
    ASSERT_TRUE(SetCalledNumber(m.out(), NumberStruct(0x81, "4930123")));
    ASSERT_TRUE(SetCallingNumber(m.out(), NumberStruct(0x01, 0x80, "030999")));
    const std::size_t full = MessageLength(m.b);
    for (std::size_t n = 0; n <= full; ++n) {
        // A heap copy of exactly n bytes: the sanitizer build catches any read past it.
        std::vector<std::uint8_t> cut(m.b.begin(), m.b.begin() + static_cast<long>(n));
        CapiIn s;
        std::uint16_t v;
        const bool hasCalling = GetCallingNumber(cut, &s);
        // The calling number is complete once header and address (12), CIP value (2), called
        // number (1 + 1 + 7 = 9) and the number itself (1 + 2 + 6 = 9) are there, 32 bytes. The
        // length word keeps naming the full size, so the cut is visible only in the size of the
        // view. The other getters run just for their reads, and their results do not matter.
        EXPECT_EQ(hasCalling, n >= 12 + 2 + 9 + 9) << n;
        (void)GetCipValue(cut, &v);
        (void)GetConnectedNumber(cut, &s);
        (void)GetSecondCallingNumber(cut, &s);
    }
}

// ---- Numbers and elements --------------------------------------------------------------------

TEST(Numbers, TextToStructure) {
    EXPECT_EQ(TextStruct(""), Bytes{0});
    EXPECT_EQ(TextStruct("ab"), (Bytes{2, 'a', 'b'}));
    EXPECT_EQ(NumberStruct(0x81, "12"), (Bytes{3, 0x81, '1', '2'}));
    EXPECT_EQ(NumberStruct(0x01, 0x80, "12"), (Bytes{4, 0x01, 0x80, '1', '2'}));
    const Bytes longText = TextStruct(std::string(255, 'x'));
    EXPECT_EQ(Bytes(longText.begin(), longText.begin() + 3), (Bytes{0xFF, 255, 0}));
    EXPECT_EQ(longText.size(), 258u);
}

// One structure with what each of the three readers makes of it. The expected values stand in the
// order type, presentation, reason, digits.
struct NumberCase {
    Bytes structure;
    PartyNumber plain, calling, redirecting;
};

TEST(Numbers, StructureToText) {
    const NumberCase cases[] = {
        {{0}, {0x81, 0x80, 0, ""}, {0x81, 0x80, 0, ""}, {0x81, 0x80, 0, ""}},
        {{4, 0x81, '1', '2', '3'}, {0x81, 0x80, 0, "123"}, {0x81, 0x80, 0, "123"},
         {0x81, 0x80, 0, "123"}},
        {{4, 0x21, 0x83, '1', '2'}, {0x21, 0x80, 0, "\x83" "12"}, {0x21, 0x83, 0, "12"},
         {0x21, 0x83, 0, "12"}},
        {{5, 0x11, 0x03, 0x8D, '9', '8'}, {0x11, 0x80, 0, "\x03\x8d" "98"},
         {0x11, 0x03, 0, "\x8d" "98"}, {0x11, 0x03, 0x0D, "98"}},
        {{1, 0x01}, {0x01, 0x80, 0, ""}, {0x01, 0x80, 0, ""}, {0x01, 0x80, 0, ""}},
        {{9, 0x01}, {0x81, 0x80, 0, ""}, {0x81, 0x80, 0, ""}, {0x81, 0x80, 0, ""}},  // lying
    };
    // Compares all four members. For the plain reader only type and digits are checked below.
    auto same = [](const PartyNumber& a, const PartyNumber& b) {
        return a.type == b.type && a.presentation == b.presentation && a.reason == b.reason &&
               a.digits == b.digits;
    };
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.structure));
        // The readers differ in how many octets they take before the digits. A clear top bit says
        // another octet follows: 0x11 leads to presentation 0x03, and 0x03 leads to reason 0x8D,
        // stored as 0x0D. The plain reader stops after the type, the calling reader after the
        // presentation, and what is left counts as digits. Empty or lying structures give 0x81,
        // 0x80, 0 and no digits.
        const PartyNumber plain = ReadPlainNumber(c.structure);
        EXPECT_EQ(plain.type, c.plain.type);
        EXPECT_EQ(plain.digits, c.plain.digits);
        EXPECT_TRUE(same(ReadCallingNumber(c.structure), c.calling));
        EXPECT_TRUE(same(ReadRedirectingNumber(c.structure), c.redirecting));
    }
}

TEST(Elements, OctetWalkerFollowsTheExtensionBit) {
    // Bearer capability 3.1 kHz audio, A-law; then a V.110 one with octets 5a..5d.
    const Bytes speech = {0x90, 0x90, 0xA3};
    // A set top bit ends an octet group, a clear one continues it. The groups here are 88, 90 and
    // 21 48 00 BB, so group 2 has the indexes 0 to 3 and index 4 fails. In the speech element each
    // octet is a group of its own.
    const Bytes v110 = {0x88, 0x90, 0x21, 0x48, 0x00, 0xBB};
    std::uint8_t o = 0;
    EXPECT_TRUE(GetIeOctet(speech, 2, 0, &o));
    EXPECT_EQ(o, 0xA3);
    EXPECT_FALSE(GetIeOctet(speech, 2, 1, &o));
    EXPECT_FALSE(GetIeOctet(speech, 3, 0, &o));
    EXPECT_TRUE(GetIeOctet(v110, 2, 0, &o));
    EXPECT_EQ(o, 0x21);
    EXPECT_TRUE(GetIeOctet(v110, 2, 1, &o));
    EXPECT_EQ(o, 0x48);
    EXPECT_TRUE(GetIeOctet(v110, 2, 3, &o));
    EXPECT_EQ(o, 0xBB);
    EXPECT_FALSE(GetIeOctet(v110, 2, 4, &o));
    EXPECT_EQ(V110UserRate(0x48 & 0x1F), 9600u);
}

TEST(Elements, V110RateCodesWithTheirBitRates) {
    // A few codes of the user-rate octet with their rates, the unused codes and the range end.
    EXPECT_EQ(V110UserRate(0), 0u);
    EXPECT_EQ(V110UserRate(1), 600u);
    EXPECT_EQ(V110UserRate(8), 9600u);
    EXPECT_EQ(V110UserRate(16), 64000u);
    EXPECT_EQ(V110UserRate(17), 0u);
    EXPECT_EQ(V110UserRate(31), 12000u);
    EXPECT_EQ(V110UserRate(32), 0u);
    // The code is not masked inside the function: 200 & 0x1F is 8 and would give 9600. Callers
    // strip the other bits themselves, as the walker test does with 0x48.
    EXPECT_EQ(V110UserRate(200), 0u);
}

TEST(Elements, DateTimeInLocalTime) {
    // In Europe/Berlin (the tests' zone) 12 July 2025 14:30:15 local is 12:30:15 UTC.
    setenv("TZ", "Europe/Berlin", 1);
    // tzset() makes the C library take over the new TZ value. Both last for the whole process, so
    // tests that run later see this zone as well.
    tzset();
    std::time_t t = 0;
    // The first byte is the length, then year, month, day, hour, minute and second. Year 125
    // counts from 1900 and gives 2025. July is summer time, two hours ahead of UTC; the January
    // case below is one hour ahead.
    ASSERT_TRUE(DateTimeToCalendar(Bytes{6, 125, 7, 12, 14, 30, 15}, &t));
    EXPECT_EQ(t, 1752323415);
    // Without the seconds byte the second is 0.
    ASSERT_TRUE(DateTimeToCalendar(Bytes{5, 125, 1, 2, 3, 4}, &t));
    EXPECT_EQ(t, 1735783440);  // 2 January 2025 03:04:00 CET
    // Two-digit years: 26 is 2026 (not 1926), 99 stays 1999.
    ASSERT_TRUE(DateTimeToCalendar(Bytes{5, 26, 7, 12, 14, 30}, &t));
    EXPECT_EQ(t, 1783859400);  // 12 July 2026 14:30:00 CEST
    ASSERT_TRUE(DateTimeToCalendar(Bytes{5, 99, 7, 12, 14, 30}, &t));
    EXPECT_EQ(t, 931782600);  // 12 July 1999 14:30:00 CEST
    // Refused are a structure without the minute and one that claims 6 bytes but carries 2.
    EXPECT_FALSE(DateTimeToCalendar(Bytes{4, 125, 1, 2, 3}, &t));
    EXPECT_FALSE(DateTimeToCalendar(Bytes{6, 125, 1}, &t));
}

}  // namespace
}  // namespace zelo32
