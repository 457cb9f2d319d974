// libcapi20's own parser (capi_message2cmsg) reads every message we compose with the field
// values we put in. It is an independent implementation of the CAPI 2.0 layouts.
//
// libcapi20 always expects the optional last members of two structures: the global
// configuration of the B protocol and "sending complete" of the additional info; it reads them
// whether the structure carries them or not. Where a B protocol is followed by further
// parameters the messages below therefore carry one with a global configuration, and every
// buffer is zeroed behind the message.
#include <gtest/gtest.h>

#include <capiutils.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "capi/CapiBuilders.h"
#include "capi/CapiMessage.h"

namespace zelo32 {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The whole structure a cmsg field points at.
Bytes Whole(const unsigned char* p) {
    if (!p) return {};
    // The field is a bare pointer without a size, so the size comes from the structure: {4, 0x81,
    // '1', '2', '3'} gives 1 + 4 = 5 bytes, and after 0xFF it is 3 plus the 16-bit length. A null
    // pointer gives no bytes at all, whereas an empty structure gives one zero byte. Comparing
    // with Bytes{0} thus also proves that libcapi20 set the field.
    const std::size_t size = p[0] == 0xFF ? 3u + (p[1] | (p[2] << 8)) : 1u + p[0];
    return Bytes(p, p + size);
}

struct Composed {
    std::array<std::uint8_t, 1024> b{};
    CapiOut out() { return b; }
};

// The structure fields of the result point into m.b, so the Composed object must outlive the
// result and stay unchanged while the fields are read. The memset leaves fields that the message
// does not have at 0 or null.
_cmsg Parse(Composed& m) {
    _cmsg c;
    std::memset(&c, 0, sizeof c);
    capi_message2cmsg(&c, m.b.data());
    return c;
}

FaxG3Config FaxWithGlobal() {
    FaxG3Config f;
    f.maxRate = 9600;
    f.resolution = 1;
    f.stationId = "+49 30 12345";
    f.headLine = "Tavrix";
    // A value here, even 0, makes the builder add the global configuration, which libcapi20 then
    // reports as {2, 0, 0}. Without it, the parameters behind the B protocol would be read from
    // the wrong place.
    f.bChannelOperation = 0;
    return f;
}

// Application id 3 and message number 0x1234 are repeated as literals in ExpectHeader; change both
// together. A failing ASSERT leaves only this function, and the calling test continues.
void Header(Composed& m, std::uint8_t cmd, std::uint8_t sub) {
    ASSERT_TRUE(InitMessage(m.out(), cmd, sub));
    ASSERT_TRUE(SetApplId(m.out(), 3));
    ASSERT_TRUE(SetMessageNumber(m.out(), 0x1234));
}

void ExpectHeader(const _cmsg& c, std::uint8_t cmd, std::uint8_t sub) {
    EXPECT_EQ(c.ApplId, 3);
    EXPECT_EQ(c.Command, cmd);
    EXPECT_EQ(c.Subcommand, sub);
    EXPECT_EQ(c.Messagenumber, 0x1234);
}

TEST(Oracle, ConnectReq) {
    Composed m;
    Header(m, capi::kConnect, capi::kReq);
    const Bytes called = NumberStruct(0x81, "0301234567");
    const Bytes calling = NumberStruct(0x01, 0x80, "4930999");
    const Bytes calledSub = TextStruct("\x80\x50" "12");
    const Bytes callingSub = TextStruct("\x80\x50" "34");
    const Bytes bprot = FaxG3BProtocol(FaxWithGlobal());
    const Bytes keypad = TextStruct("*21#");
    const Bytes info = AdditionalInfo({}, keypad, {}, {});
    ASSERT_TRUE(SetController(m.out(), 2));
    ASSERT_TRUE(SetCipValue(m.out(), 17));
    ASSERT_TRUE(SetCalledNumber(m.out(), called));
    ASSERT_TRUE(SetCallingNumber(m.out(), calling));
    ASSERT_TRUE(SetCalledSubaddress(m.out(), calledSub));
    ASSERT_TRUE(SetCallingSubaddress(m.out(), callingSub));
    ASSERT_TRUE(SetBProtocol(m.out(), bprot));
    ASSERT_TRUE(SetAdditionalInfo(m.out(), info));
    const _cmsg c = Parse(m);
    ExpectHeader(c, capi::kConnect, capi::kReq);
    EXPECT_EQ(c.adr.adrController, 2u);
    EXPECT_EQ(c.CIPValue, 17);
    EXPECT_EQ(Whole(c.CalledPartyNumber), called);
    EXPECT_EQ(Whole(c.CallingPartyNumber), calling);
    EXPECT_EQ(Whole(c.CalledPartySubaddress), calledSub);
    EXPECT_EQ(Whole(c.CallingPartySubaddress), callingSub);
    // CAPI_COMPOSE means libcapi20 met a non-empty structure and split it into the separate fields
    // checked next.
    EXPECT_EQ(c.BProtocol, CAPI_COMPOSE);
    EXPECT_EQ(c.B1protocol, 4);
    EXPECT_EQ(c.B2protocol, 4);
    EXPECT_EQ(c.B3protocol, 4);
    // The first two bytes are the maximum rate, low byte first: 0x2580 is the 9600 from
    // FaxWithGlobal.
    EXPECT_EQ(Whole(c.B1configuration), (Bytes{8, 0x80, 0x25, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Whole(c.Globalconfiguration), (Bytes{2, 0, 0}));
    // These three were not set. They lie between the B protocol and the additional info, so
    // reading them as empty shows that libcapi20 left the B protocol at the right byte.
    EXPECT_EQ(Whole(c.BC), Bytes{0});
    EXPECT_EQ(Whole(c.LLC), Bytes{0});
    EXPECT_EQ(Whole(c.HLC), Bytes{0});
    EXPECT_EQ(c.AdditionalInfo, CAPI_COMPOSE);
    // The keypad text was the second argument of AdditionalInfo and the user-user data the third;
    // the field names confirm that order.
    EXPECT_EQ(Whole(c.Keypadfacility), keypad);
    EXPECT_EQ(Whole(c.Useruserdata), Bytes{0});
}

TEST(Oracle, ConnectIndAndResp) {
    Composed ind;
    Header(ind, capi::kConnect, capi::kInd);
    const Bytes called = NumberStruct(0x81, "99");
    ASSERT_TRUE(SetPlci(ind.out(), 0x0101));
    ASSERT_TRUE(SetCipValue(ind.out(), 1));
    ASSERT_TRUE(SetCalledNumber(ind.out(), called));
    _cmsg c = Parse(ind);
    EXPECT_EQ(c.adr.adrPLCI, 0x0101u);
    EXPECT_EQ(c.CIPValue, 1);
    EXPECT_EQ(Whole(c.CalledPartyNumber), called);
    // Additional info was not set here. InitMessage writes it as length 4 with four empty members
    // and not as a single 0, and for libcapi20 that is a structure to split.
    EXPECT_EQ(c.AdditionalInfo, CAPI_COMPOSE);

    Composed resp;
    Header(resp, capi::kConnect, capi::kResp);
    const Bytes bprot = FaxG3BProtocol(FaxWithGlobal());
    const Bytes uu = TextStruct("hello");
    ASSERT_TRUE(SetPlci(resp.out(), 0x0201));
    ASSERT_TRUE(SetReject(resp.out(), 0x3490));
    ASSERT_TRUE(SetBProtocol(resp.out(), bprot));
    ASSERT_TRUE(SetAdditionalInfo(resp.out(), AdditionalInfo({}, {}, uu, {})));
    c = Parse(resp);
    ExpectHeader(c, capi::kConnect, capi::kResp);
    EXPECT_EQ(c.adr.adrPLCI, 0x0201u);
    EXPECT_EQ(c.Reject, 0x3490);
    EXPECT_EQ(c.B1protocol, 4);
    // Connected number and low layer compatibility follow the B protocol in CONNECT_RESP. An error
    // in its length would show here and in the user-user data behind them.
    EXPECT_EQ(Whole(c.ConnectedNumber), Bytes{0});
    EXPECT_EQ(Whole(c.LLC), Bytes{0});
    EXPECT_EQ(Whole(c.Useruserdata), uu);
}

// Each B-protocol builder as the last parameter of SELECT_B_PROTOCOL_REQ.
TEST(Oracle, EveryBProtocolBuilder) {
    const V110Params v{19200, 7, 2, 1};
    FaxG3Config fax = FaxWithGlobal();
    // Without a value the fax builder leaves out the global configuration. That works here because
    // the B protocol is the last parameter: libcapi20 reads the optional member from the zero
    // bytes behind the message.
    fax.bChannelOperation.reset();
    // b1, b2 and b3 are the protocol words libcapi20 should find in the structure b.
    struct Case {
        const char* name;
        Bytes b;
        int b1, b2, b3;
    };
    const Case cases[] = {
        {"default", DefaultBProtocol(), 1, 1, 0},
        {"plain", PlainBProtocol(0, 1, 0), 0, 1, 0},
        {"data", DataBProtocol(3, 0, &v), 3, 0, 0},
        {"iso8208/v110", Iso8208V110BProtocol(3, 2, 7, &v), 3, 0, 2},
        {"iso8208/hdlc", Iso8208HdlcBProtocol(2, 7), 0, 0, 2},
        {"x75", X75BProtocol(7), 0, 0, 0},
        {"hdlc", HdlcBProtocol(4), 0, 0, 4},
        {"v110 async", V110AsyncBProtocol(9600, 0x38), 2, 1, 0},
        {"v120", V120BProtocol(), 0, 9, 0},
        {"modem", ModemBProtocol(2400, 8), 7, 7, 7},
        {"modem async", ModemAsyncBProtocol(2400, 8), 8, 1, 0},
        {"modem default", ModemDefaultBProtocol(), 7, 7, 7},
        {"fax", FaxG3BProtocol(fax), 4, 4, 4},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Composed m;
        Header(m, capi::kSelectBProtocol, capi::kReq);
        ASSERT_TRUE(SetPlci(m.out(), 0x0101));
        ASSERT_TRUE(SetBProtocol(m.out(), k.b));
        const _cmsg c = Parse(m);
        EXPECT_EQ(c.adr.adrPLCI, 0x0101u);
        EXPECT_EQ(c.B1protocol, k.b1);
        EXPECT_EQ(c.B2protocol, k.b2);
        EXPECT_EQ(c.B3protocol, k.b3);
        // The three configurations are the structures behind the protocol words.
        const CapiIn content = StructContent(k.b);
        // The content begins with three 16-bit protocol words, 6 bytes, followed by the three
        // configurations. Each has its own length, so the next start is found by stepping over the
        // one before. In the default B protocol all three are empty and lie at 6, 7 and 8.
        const CapiIn b1 = content.subspan(6);
        const CapiIn b2 = b1.subspan(StructSize(b1));
        const CapiIn b3 = b2.subspan(StructSize(b2));
        EXPECT_EQ(Whole(c.B1configuration), Bytes(b1.begin(), b1.begin() + StructSize(b1)));
        EXPECT_EQ(Whole(c.B2configuration), Bytes(b2.begin(), b2.begin() + StructSize(b2)));
        EXPECT_EQ(Whole(c.B3configuration), Bytes(b3.begin(), b3.begin() + StructSize(b3)));
    }
}

TEST(Oracle, ListenReq) {
    Composed m;
    Header(m, capi::kListen, capi::kReq);
    const Bytes calling = NumberStruct(0x01, 0x80, "123");
    ASSERT_TRUE(SetController(m.out(), 1));
    ASSERT_TRUE(SetInfoMask(m.out(), 0x3FF));
    ASSERT_TRUE(SetCipMask(m.out(), 0x40010012));
    ASSERT_TRUE(SetCipMask2(m.out(), 5));
    ASSERT_TRUE(SetCallingNumber(m.out(), calling));
    const _cmsg c = Parse(m);
    ExpectHeader(c, capi::kListen, capi::kReq);
    EXPECT_EQ(c.adr.adrController, 1u);
    // The three masks are neighbouring 32-bit fields. Their values differ, so two exchanged
    // offsets cannot go unnoticed.
    EXPECT_EQ(c.InfoMask, 0x3FFu);
    EXPECT_EQ(c.CIPmask, 0x40010012u);
    EXPECT_EQ(c.CIPmask2, 5u);
    EXPECT_EQ(Whole(c.CallingPartyNumber), calling);
    EXPECT_EQ(Whole(c.CallingPartySubaddress), Bytes{0});
}

TEST(Oracle, DataB3ReqWith64BitPointer) {
    Composed m;
    Header(m, capi::kDataB3, capi::kReq);
    static std::uint8_t payload[160];
    ASSERT_TRUE(SetNcci(m.out(), 0x00010101));
    ASSERT_TRUE(SetDataPointer(m.out(), payload));
    ASSERT_TRUE(SetDataLength(m.out(), 160));
    ASSERT_TRUE(SetDataHandle(m.out(), 7));
    ASSERT_TRUE(SetFlags(m.out(), 0x04));
    const _cmsg c = Parse(m);
    ExpectHeader(c, capi::kDataB3, capi::kReq);
    EXPECT_EQ(c.adr.adrNCCI, 0x00010101u);
    // libcapi20 finds the old pointer field empty and the full address in Data64, which confirms
    // that the 64-bit field follows the flags.
    EXPECT_EQ(c.Data32, 0u);
    EXPECT_EQ(c.Data64, reinterpret_cast<std::uintptr_t>(payload));
    EXPECT_EQ(c.DataLength, 160);
    EXPECT_EQ(c.DataHandle, 7);
    EXPECT_EQ(c.Flags, 4);

    Composed resp;
    Header(resp, capi::kDataB3, capi::kResp);
    // The response carries its handle directly behind the address at offset 12, while the request
    // has it at 18 behind pointer and length. The different value 9 keeps the two cases apart.
    ASSERT_TRUE(SetDataHandle(resp.out(), 9));
    EXPECT_EQ(Parse(resp).DataHandle, 9);
}

TEST(Oracle, FacilityRequests) {
    const Bytes params[] = {
        DtmfFacility(1, 40, 40, "", 2), SsHold(), SsListen(0x1FF),
        SsCallDeflection(1, 0x81, "123", 0x80, "45"), SsEct(0x0101),
        LineInterconnectConnect(3, std::vector<LiParticipant>(21, LiParticipant{0x101, 1})),
        EchoCancellerFacility(1, 4, 64, 0),
    };
    for (const Bytes& p : params) {
        Composed m;
        Header(m, capi::kFacility, capi::kReq);
        ASSERT_TRUE(SetPlci(m.out(), 0x0101));
        // The selector stays 3 for every parameter, whatever kind it is. libcapi20 hands the
        // parameter on as one structure without looking inside, so only its position and its bytes
        // count here.
        ASSERT_TRUE(SetFacilitySelector(m.out(), 3));
        ASSERT_TRUE(SetFacilityParameter(m.out(), p));
        const _cmsg c = Parse(m);
        EXPECT_EQ(c.adr.adrPLCI, 0x0101u);
        EXPECT_EQ(c.FacilitySelector, 3);
        EXPECT_EQ(Whole(c.FacilityRequestParameter), p);
    }
}

TEST(Oracle, InfoAlertDisconnectAndB3) {
    const Bytes called = NumberStruct(0x80, "1");
    Composed info;
    Header(info, capi::kInfo, capi::kReq);
    ASSERT_TRUE(SetPlci(info.out(), 0x0101));
    ASSERT_TRUE(SetCalledNumber(info.out(), called));
    const auto fie = FacilityIeAdditionalInfo("0301234");
    ASSERT_TRUE(fie);
    ASSERT_TRUE(SetAdditionalInfo(info.out(), *fie));
    _cmsg c = Parse(info);
    EXPECT_EQ(Whole(c.CalledPartyNumber), called);
    // The facility data is the fourth member: one length byte and three empty members of one byte
    // each come first, so it starts at offset 4. The offset holds only while the structure uses
    // the one-byte length.
    EXPECT_EQ(Whole(c.Facilitydataarray), Bytes(fie->begin() + 4, fie->end()));

    Composed alert;
    Header(alert, capi::kAlert, capi::kReq);
    ASSERT_TRUE(SetPlci(alert.out(), 0x0301));
    const Bytes uu = TextStruct("uu");
    ASSERT_TRUE(SetAdditionalInfo(alert.out(), AdditionalInfo({}, {}, uu, {})));
    c = Parse(alert);
    EXPECT_EQ(c.adr.adrPLCI, 0x0301u);
    EXPECT_EQ(Whole(c.Useruserdata), uu);

    Composed disc;
    Header(disc, capi::kDisconnect, capi::kReq);
    ASSERT_TRUE(SetPlci(disc.out(), 0x0401));
    c = Parse(disc);
    EXPECT_EQ(c.adr.adrPLCI, 0x0401u);
    EXPECT_EQ(c.AdditionalInfo, CAPI_COMPOSE);

    // The same NCPI goes into two messages with different offsets: directly behind the address at
    // 12 in CONNECT_B3_REQ, and behind the reject word at 14 in CONNECT_B3_RESP.
    const Bytes ncpi = BuildIso8208Ncpi(1, 2048, 2048, 7, 7);
    Composed b3;
    Header(b3, capi::kConnectB3, capi::kReq);
    ASSERT_TRUE(SetPlci(b3.out(), 0x0101));
    ASSERT_TRUE(SetNcpi(b3.out(), ncpi));
    c = Parse(b3);
    EXPECT_EQ(Whole(c.NCPI), ncpi);

    Composed b3resp;
    Header(b3resp, capi::kConnectB3, capi::kResp);
    ASSERT_TRUE(SetNcci(b3resp.out(), 0x10101));
    ASSERT_TRUE(SetReject(b3resp.out(), 2));
    ASSERT_TRUE(SetNcpi(b3resp.out(), ncpi));
    c = Parse(b3resp);
    EXPECT_EQ(c.adr.adrNCCI, 0x10101u);
    EXPECT_EQ(c.Reject, 2);
    EXPECT_EQ(Whole(c.NCPI), ncpi);

    Composed db3;
    Header(db3, capi::kDisconnectB3, capi::kReq);
    ASSERT_TRUE(SetNcci(db3.out(), 0x10101));
    ASSERT_TRUE(SetNcpi(db3.out(), TextStruct("x")));
    EXPECT_EQ(Whole(Parse(db3).NCPI), TextStruct("x"));
}

TEST(Oracle, ManufacturerReqWithTheNumberList) {
    Composed m;
    Header(m, capi::kManufacturer, capi::kReq);
    ASSERT_TRUE(SetController(m.out(), 1));
    ASSERT_TRUE(SetManufacturerId(m.out(), 0x56524F4D));
    const std::string_view numbers[] = {"123", "456"};
    const auto data = SetNumbersData(numbers, 0x81);
    ASSERT_TRUE(data);
    ASSERT_TRUE(SetManufacturerData(m.out(), *data));
    const _cmsg c = Parse(m);
    EXPECT_EQ(c.adr.adrController, 1u);
    EXPECT_EQ(c.ManuID, 0x56524F4Du);
    // libcapi20 reads the vendor part as Class, Function and ManuData; the vendor's own layout
    // is our number list, which starts with the 32-bit 10 that libcapi20 takes for Class.
    EXPECT_EQ(c.Class, 10u);
    // Class covers only the first four bytes of the vendor part. The rest of the list is compared
    // through our own getter, which returns everything behind the manufacturer id.
    CapiIn got;
    ASSERT_TRUE(GetManufacturerData(CapiIn(m.b.data(), MessageLength(m.b)), &got));
    EXPECT_EQ(Bytes(got.begin(), got.end()), *data);
}

// And the other way: what libcapi20 composes, our parser reads.
TEST(Oracle, OurParserReadsLibcapiMessages) {
    _cmsg c;
    std::memset(&c, 0, sizeof c);
    // The cmsg keeps only pointers to these arrays, so they must live until capi_cmsg2message has
    // copied their bytes into the buffer.
    unsigned char called[] = {4, 0x81, '1', '2', '3'};
    unsigned char calling[] = {5, 0x01, 0x80, '4', '5', '6'};
    unsigned char bc[] = {3, 0x80, 0x90, 0xA3};
    capi_cmsg_header(&c, 3, CAPI_CONNECT, CAPI_IND, 0x22, 0x0101);
    c.CIPValue = 16;
    c.CalledPartyNumber = called;
    c.CallingPartyNumber = calling;
    c.BC = bc;
    std::array<std::uint8_t, 256> buf{};
    // Structure fields still null from the memset are written as empty structures, so the parser
    // has real zero bytes to step over between the calling number and the bearer capability.
    capi_cmsg2message(&c, buf.data());
    const CapiIn msg(buf.data(), MessageLength(buf));
    std::uint16_t v = 0;
    CapiIn s;
    ASSERT_TRUE(GetPlci(msg, &v));
    EXPECT_EQ(v, 0x0101);
    ASSERT_TRUE(GetCipValue(msg, &v));
    EXPECT_EQ(v, 16);
    ASSERT_TRUE(GetCalledNumber(msg, &s));
    EXPECT_EQ(ReadPlainNumber(s).digits, "123");
    ASSERT_TRUE(GetCallingNumber(msg, &s));
    EXPECT_EQ(ReadCallingNumber(s).digits, "456");
    ASSERT_TRUE(GetBearerCapability(msg, &s));
    std::uint8_t law = 0;
    // The walker expects the element without its length byte, which StructContent removes. What
    // remains is 80 90 A3, three groups of one octet, and group 2 is A3.
    ASSERT_TRUE(GetIeOctet(StructContent(s), 2, 0, &law));
    EXPECT_EQ(law, 0xA3);
}

}  // namespace
}  // namespace zelo32
