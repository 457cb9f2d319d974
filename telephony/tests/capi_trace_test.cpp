// The library trace: decoded CAPI messages as the support tools read them, mask gating, the
// files each line goes to, and lines that stay whole under concurrent writers.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "capi/CapiBuilders.h"
#include "capi/CapiDecoder.h"
#include "capi/CapiMessage.h"
#include "core/MiscTrace.h"

namespace zelo32 {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Checks the text made from CAPI messages and the way trace lines are gated, stamped, cut and
// written to files. The decoder tests build a message in a zeroed 512-byte buffer, change it
// through out(), which exposes the whole buffer, and read it through in(), which ends at the
// length the message itself states. The writer tests work on process-wide trace settings, so their
// fixture installs a fixed clock, a slot resolver and a capturing sink before the test body and
// takes them back afterwards. They compare file contents byte for byte, CR LF included, or match
// patterns where the text depends on the machine.
struct Msg {
    std::array<std::uint8_t, 512> b{};
    Msg(std::uint8_t cmd, std::uint8_t sub) {
        EXPECT_TRUE(InitMessage(b, cmd, sub));
        SetApplId(b, 1);
        SetMessageNumber(b, 2);
    }
    CapiOut out() { return b; }
    CapiIn in() const { return CapiIn(b.data(), MessageLength(b)); }
};

// ---- Decoder golden texts --------------------------------------------------------------------

TEST(Decoder, ConnectIndOf40BytesDumpsOnTwoContinuationLines) {
    // The Msg constructor sets application id 1 and message number 2, which is where Id:01 and
    // MsgNr:02 in the expected texts come from.
    Msg m(capi::kConnect, capi::kInd);
    SetPlci(m.out(), 0x0101);
    SetCipValue(m.out(), 16);
    SetCalledNumber(m.out(), NumberStruct(0x81, "1234567"));
    SetCallingNumber(m.out(), NumberStruct(0x01, 0x80, "1234"));
    // 8 header bytes, 4 for the PLCI, 2 for the CIP value, 9 and 7 for the two numbers and 10 for
    // the remaining empty parameters make 40, printed as hex 28. The dump leaves out the header,
    // so 32 bytes remain and fill exactly two lines of 16.
    ASSERT_EQ(MessageLength(m.b), 40);
    EXPECT_EQ(DecodeCapiMessage(m.in(), false),
              "CAPI-> Len:28, Id:01, Cmd:CONNECT, Sub:IND, MsgNr:02"
              "\r\n            01 01 00 00 10 00 08 81 31 32 33 34 35 36 37 06 "
              "\r\n            01 80 31 32 33 34 00 00 00 00 00 04 00 00 00 00 "
              "\r\n");
}

// Codes without a name come back as two hex digits, so a line can still be written for them. An
// empty span gives a fixed text instead of a header read from bytes that are not there.
TEST(Decoder, NamesAndNoMessage) {
    EXPECT_EQ(DecodeCapiMessage({}, false), "keine Nachricht\r\n");
    EXPECT_EQ(CapiCommandName(0x41), "SELECT_B3_PROTOCOL");
    EXPECT_EQ(CapiCommandName(0x88), "CONNECT_B3_T90_ACTIVE");
    EXPECT_EQ(CapiCommandName(0x42), "42");
    EXPECT_EQ(CapiSubcommandName(0x81), "CNF");
    EXPECT_EQ(CapiSubcommandName(0x83), "RSP");
    EXPECT_EQ(CapiSubcommandName(0x7F), "7F");
    Msg m(capi::kConnectActive, capi::kResp);
    EXPECT_EQ(DecodeCapiMessage(m.in(), false),
              "CAPI-> Len:0c, Id:01, Cmd:CONNECT_ACTIVE, Sub:RSP, MsgNr:02\r\n            00 00 00 00 \r\n");
}

// The parameter is a CAPI struct with its length byte in front: {2, 7, 0} is two bytes long and
// holds the little-endian function number 7.
struct FacilityCase {
    std::uint16_t selector;
    Bytes parameter;
    const char* text;
};

// {1, 2} is too short to hold a 16-bit function number, so only the selector's name is expected.
// With the high bit set, as in {2, 0x14, 0x80} for 0x8014, the number selects from the
// notification names, and an unlisted function such as 29 is shown as 0x1d.
TEST(Decoder, FacilityPerSelectorAndFunction) {
    const FacilityCase cases[] = {
        {1, {0}, "DTMF"},
        {2, {0}, "V.42bis"},
        {3, {0}, "Supplementary Services"},
        {3, {1, 2}, "Supplementary Services"},
        {3, SsHold(), "Supplementary Services: Hold"},
        {3, {2, 7, 0}, "Supplementary Services: 3PTY Begin"},
        {3, {2, 11, 0}, "Supplementary Services: CF Interrogate parameters"},
        {3, {2, 28, 0}, "Supplementary Services: CONF reattach"},
        {3, {2, 0x00, 0x80}, "Supplementary Services: Hold Notification"},
        {3, {2, 0x14, 0x80}, "Supplementary Services: MWI Indication"},
        {3, {2, 0x17, 0x80}, "Supplementary Services: CONF Notifications"},
        {3, {2, 29, 0}, "Supplementary Services: 0x1d"},
        {4, {0}, "Power Management"},
        {5, {0}, "Line Interconnect"},
        {6, {0}, "Broadband Extensions"},
        {7, {0}, "Controller Events"},
        {8, {0}, "Echo Cancelling"},
        {9, {0}, "unknown: 0x09"},
    };
    for (const FacilityCase& c : cases) {
        SCOPED_TRACE(c.text);
        // The same text is expected for the four subcommands although the selector does not sit at
        // the same offset in each: a confirmation carries an Info word ahead of it. The setters
        // and FacilityDescription have to agree on that offset.
        for (std::uint8_t sub : {capi::kReq, capi::kConf, capi::kInd, capi::kResp}) {
            Msg m(capi::kFacility, sub);
            ASSERT_TRUE(SetFacilitySelector(m.out(), c.selector));
            ASSERT_TRUE(SetFacilityParameter(m.out(), c.parameter));
            EXPECT_EQ(FacilityDescription(m.in()), c.text);
        }
    }
    Msg m(capi::kFacility, capi::kInd);
    SetPlci(m.out(), 0x0101);
    SetFacilitySelector(m.out(), 3);
    // The length 0x12 is 18: 8 header bytes, 4 for the PLCI, 2 for the selector and 4 for the
    // struct 03 03 00 00, whose first byte counts the three that follow.
    SetFacilityParameter(m.out(), SsRetrieve());
    EXPECT_EQ(DecodeCapiMessage(m.in(), false),
              "CAPI-> Len:12, Id:01, Cmd:FACILITY, Sub:IND, MsgNr:02, [Supplementary Services: Retrieve]"
              "\r\n            01 01 00 00 03 00 03 03 00 00 \r\n");
}

// The element starts with its own length byte, so {2, 0x80, 0x90} takes three bytes in the message
// and {0} is an empty element.
struct InfoCase {
    std::uint16_t number;
    Bytes element;
    const char* text;
};

TEST(Decoder, InfoIndPerInfoNumber) {
    // Cause values lose their top bit: 0x90 becomes 16 and 0x9F becomes 31. When octet 3 has the
    // top bit clear, one more octet comes before the value, so {2, 0x00, 0x83} ends too early and
    // the text stays empty. In the channel element 0x20 marks primary rate and 0x08 adds the
    // exclamation mark: 0xA9 has both, 0x82 has neither. The question marks are split over two
    // literals because together with the next character they would form a trigraph in older C++
    // modes.
    const InfoCase cases[] = {
        {0x8001, {0}, "MSG: ALERTING"},
        {0x8002, {0}, "MSG: CALL PROC"},
        {0x8005, {0}, "MSG: SETUP"},
        {0x800D, {0}, "MSG: SETUP ACK"},
        {0x8045, {0}, "MSG: DISCONNECT"},
        {0x805A, {0}, "MSG: RELEASE COMP"},
        {0x806E, {0}, "MSG: NOTIFY"},
        {0x8099, {0}, "MSG: 0x99"},
        {0x4000, {0}, "Charge/Units"},
        {0x4001, {0}, "Charge/Currency"},
        {0x4002, {0}, "unknown"},
        {0xC008, {0}, "unknown"},
        // Cause: without octet 3a the value follows octet 3, with it the octet after 3a.
        {0x0008, {2, 0x80, 0x90}, "IE: Cause=\"Normal call clearing\""},
        {0x0008, {3, 0x00, 0x83, 0x9F}, "IE: Cause=\"Normal unspecified\""},
        {0x0008, {2, 0x80, 0x9E}, "IE: Cause=\"Response to Status Enquiry\""},
        {0x0008, {2, 0x80, 0xCF}, "IE: Cause=\"Service or option not inmplemented, unspecified\""},
        {0x0008, {2, 0x80, 0xE2},
         "IE: Cause=\"Message not compatible with call state or message type non-existent or not implemented\""},
        {0x0008, {2, 0x80, 0x85}, "IE: Cause=\"unknown (0x5)\""},
        {0x0008, {1, 0x80}, "IE: Cause="},
        {0x0008, {2, 0x00, 0x83}, "IE: Cause="},
        // Channel identification: basic and primary rate, exclusive, unknown channel.
        {0x0018, {1, 0x89}, "IE: Chan ID (BRI=1!)"},
        {0x0018, {1, 0x82}, "IE: Chan ID (BRI=2)"},
        {0x0018, {3, 0xA9, 0x83, 0x81}, "IE: Chan ID (PRI=01!)"},
        {0x0018, {3, 0xA1, 0x83, 0x9E}, "IE: Chan ID (PRI=1e)"},
        {0x0018, {3, 0xE9, 0x83, 0x81}, "IE: Chan ID (PRI=?" "?!)"},
        {0x0018, {3, 0xA1, 0x80, 0x81}, "IE: Chan ID (PRI=?" "?)"},
        {0x0018, {2, 0xA1, 0x83}, "IE: Chan ID (PRI=?" "?)"},
        {0x0018, {0}, "IE: Chan ID"},
        {0x001C, {0}, "IE: Facility"},
        {0x001E, {0}, "IE: Progress"},
        {0x0027, {0}, "IE: Notification Indicator"},
        {0x0028, {0}, "IE: Display"},
        {0x0029, {0}, "IE: Date/Time"},
        {0x002C, {0}, "IE: Keypad"},
        {0x0070, {0}, "IE: Called Party Num"},
        {0x0074, {0}, "IE: Redirecting Num"},
        {0x0076, {0}, "IE: Redirection Num"},
        {0x007E, {0}, "IE: UserUser"},
        {0x0099, {0}, "IE: 0x99"},
    };
    for (const InfoCase& c : cases) {
        SCOPED_TRACE(c.text);
        Msg m(capi::kInfo, capi::kInd);
        // The info number goes in little-endian at offset 12, so 0x8045 is stored as 45 80. The
        // element follows at offset 14.
        m.b[12] = static_cast<std::uint8_t>(c.number);
        m.b[13] = static_cast<std::uint8_t>(c.number >> 8);
        std::copy(c.element.begin(), c.element.end(), m.b.begin() + 14);
        // The total length is patched by hand because the element is copied in without a setter.
        // in() cuts the message there, so a stale length would hide the element or add bytes to
        // it. The longest element here has 4 bytes, so the low length byte is enough.
        m.b[0] = static_cast<std::uint8_t>(14 + c.element.size());
        EXPECT_EQ(InfoDescription(m.in()), c.text);
    }
    EXPECT_EQ(CauseText(31), "Normal unspecified");
    EXPECT_EQ(CauseText(7), "Call awarded and being delivered in established channel");
    EXPECT_EQ(CauseText(96), "Mandatory information element missing");
    EXPECT_EQ(CauseText(127), "Interworking, unspecified");
    EXPECT_EQ(CauseText(0), "unknown (0x0)");
}

// Joins description and dump in one line: 0x91 without its top bit is cause 17, the user-busy
// text, and 14 bytes plus the 3-byte element give the length 17, printed as 11.
TEST(Decoder, InfoIndLineCarriesItsDescription) {
    Msg m(capi::kInfo, capi::kInd);
    SetPlci(m.out(), 0x0101);
    m.b[12] = 0x08;
    m.b[14] = 2;
    m.b[15] = 0x80;
    m.b[16] = 0x91;
    m.b[0] = 17;
    EXPECT_EQ(DecodeCapiMessage(m.in(), false),
              "CAPI-> Len:11, Id:01, Cmd:INFO, Sub:IND, MsgNr:02, [IE: Cause=\"User busy\"]"
              "\r\n            01 01 00 00 08 00 02 80 91 \r\n");
}

TEST(Decoder, LyingLengthsAreBoundedByTheBytesGiven) {
    Msg m(capi::kInfo, capi::kInd);
    m.b[12] = 0x08;
    m.b[14] = 200;  // element claims 200 bytes
    m.b[0] = 0xFF;
    m.b[1] = 0x7F;  // total length 32767
    // Only 15 bytes are handed over, ending at the element's length byte. The header still prints
    // the claimed 7fff, but the dump stops after the 7 bytes from offset 8 to 14, and the cause
    // stays empty since its value lies beyond the end.
    const Bytes given(m.b.begin(), m.b.begin() + 15);
    const std::string text = DecodeCapiMessage(given, false);
    EXPECT_EQ(text, "CAPI-> Len:7fff, Id:01, Cmd:INFO, Sub:IND, MsgNr:02, [IE: Cause=]"
                    "\r\n            00 00 00 00 08 00 c8 \r\n");
}

TEST(Decoder, DataBytesOfDataB3) {
    Msg m(capi::kDataB3, capi::kInd);
    // The message holds only a pointer to this data, so the vector must live until the message has
    // been decoded. Twenty bytes make one full dump line of 16 and a second one of 4.
    Bytes data(20);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i);
    SetNcci(m.out(), 0x10101);
    SetDataPointer(m.out(), data.data());
    SetDataLength(m.out(), 20);
    const std::string text = DecodeCapiMessage(m.in(), true);
    // Only the end of the text is compared, because the dump before it contains the address of the
    // data, which differs from run to run.
    const std::string tail = "\r\n\r\ndata:       00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f "
                             "\r\n            10 11 12 13 \r\n";
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    // With the second argument false the data behind the pointer is left out, even though the
    // message still refers to it.
    EXPECT_EQ(DecodeCapiMessage(m.in(), false).find("data:"), std::string::npos);
}

// ---- Trace writer ----------------------------------------------------------------------------

std::uint32_t FixedTick() { return 0x12345 * 100 + 99; }
// Maps handle 5 to slot 3 and gives -1, no slot, for others. Handle and slot differ on purpose, so
// a mix-up of the two would show in the tests.
int ResolveFive(std::uint32_t handle) { return handle == 5 ? 3 : -1; }

// The sink is installed as a plain function without a context argument, so it finds the running
// test's vector through this pointer. It is null outside a test, and CaptureSink then drops the
// line.
std::vector<std::string>* g_sink = nullptr;
void CaptureSink(std::string_view line) {
    if (g_sink) g_sink->emplace_back(line);
}

// Gives each test its own directory and restores the process-wide trace state afterwards, since a
// mask, slot or sink left behind would change what the next test sees.
class TraceTest : public testing::Test {
protected:
    void SetUp() override {
        // Process id and test name keep parallel runs of the test binary out of each other's
        // files.
        dir_ = fs::temp_directory_path() / ("zelo32-trace-" + std::to_string(getpid()) + "-" +
                                            testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
        global_ = (dir_ / "global.txt").string();
        instance_ = (dir_ / "instance.txt").string();
        g_sink = &sink_;
        SetTraceDebugSink(CaptureSink);
        // The stamp is the tick divided by 100, in hex: FixedTick returns 0x12345 * 100 + 99, and
        // the extra 99 shows that the remainder is cut off and not rounded up. Hence the constant
        // (12345) in the expected lines.
        SetTraceTickSource(FixedTick);
        SetTraceSlotResolver(ResolveFive);
    }
    void TearDown() override {
        // Tracing is switched off and the hooks are removed before g_sink is cleared and the
        // directory deleted, so no line is sent to something already gone. Slot 3 needs its own
        // reset because slots keep their settings when the global mask is zero.
        SetGlobalTrace(0, nullptr);
        SetSlotTrace(3, 0, nullptr);
        SetTraceSlotResolver(nullptr);
        SetTraceTickSource(nullptr);
        SetTraceDebugSink(nullptr);
        SetLogFile("");
        g_sink = nullptr;
        fs::remove_all(dir_);
    }
    static std::string Read(const std::string& path) {
        // Binary mode keeps the CR LF pairs as written. A file that does not exist reads as an
        // empty string.
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    fs::path dir_;
    std::string global_, instance_;
    std::vector<std::string> sink_;
};

// The handle is printed as two uppercase hex digits, and handle 0, a call that belongs to no
// registration, as two dashes. The debug sink receives the same two lines as the file.
TEST_F(TraceTest, StampAndHandle) {
    SetGlobalTrace(8, global_.c_str());
    TraceMessage(0x1A, kTraceAppl, "APPL-> ZELO32_ALERT(): 0x%02lx", 10ul);
    TraceMessage(0, kTraceAppl, "APPL-> ZELO32_INIT(%ld,%ld,\"%s\")", 1l, 2l, "Tavrix");
    EXPECT_EQ(Read(global_), "(12345)[1A]:APPL-> ZELO32_ALERT(): 0x0a\r\n"
                             "(12345)[--]:APPL-> ZELO32_INIT(1,2,\"Tavrix\")\r\n");
    EXPECT_EQ(sink_.size(), 2u);
}

// The second %s has no argument. The raw format is written instead, so a wrong trace call still
// leaves a line and does not disturb its caller.
TEST_F(TraceTest, FormatThatDoesNotFitItsArgumentsIsWrittenAsItStands) {
    SetGlobalTrace(8, global_.c_str());
    TraceMessage(1, kTraceAppl, "APPL-> %s %s", "only one");
    EXPECT_EQ(Read(global_), "(12345)[01]:APPL-> %s %s\r\n");
}

// The mask is matched against the level passed with the line and not against the prefix in its
// text: the DLL line appears because it is traced at application level.
TEST_F(TraceTest, Mask8AloneGivesApplicationLinesAndNoCapiMessages) {
    SetGlobalTrace(8, global_.c_str());
    Msg m(capi::kConnect, capi::kConf);
    TraceCapiMessage(1, kTraceCapiIn, m.in());
    TraceCapiMessage(1, kTraceCapiOut, m.in());
    TraceMessage(1, kTraceInternal, "INT-> hidden");
    TraceMessage(1, kTraceAppl, "APPL-> shown");
    TraceMessage(1, kTraceAppl, "DLL-> ON_COMPLETE(0x%02lx)", 0ul);
    EXPECT_EQ(Read(global_), "(12345)[01]:APPL-> shown\r\n(12345)[01]:DLL-> ON_COMPLETE(0x00)\r\n");
}

TEST_F(TraceTest, CapiMessagesGoToTheGlobalFileOnly) {
    SetGlobalTrace(16 | 8, global_.c_str());
    // The slot mask has its low 16 bits set, so the CAPI message is not missing from the instance
    // file for want of a mask bit: such messages are not sent there at all.
    SetSlotTrace(3, 0xFFFF, instance_.c_str());
    Msg m(capi::kConnect, capi::kConf);
    TraceCapiMessage(5, kTraceCapiIn, m.in());
    TraceMessage(5, kTraceAppl, "APPL-> x");
    // Length 0e is 14: the 8 header bytes, the PLCI and the Info word of the confirmation.
    EXPECT_EQ(Read(global_), "(12345)[05]:CAPI-> Len:0e, Id:01, Cmd:CONNECT, Sub:CNF, MsgNr:02"
                             "\r\n            00 00 00 00 00 00 \r\n"
                             "(12345)[05]:APPL-> x\r\n");
    EXPECT_EQ(Read(instance_), "(12345)[05]:APPL-> x\r\n");
}

TEST_F(TraceTest, InstanceFileOnlyForLevelsOfItsMask) {
    // A null file name means no global file, but the mask still counts: the three lines reach the
    // debug sink, while only the application line of handle 5 passes both the slot's mask and the
    // resolver.
    SetGlobalTrace(2 | 8, nullptr);
    SetSlotTrace(3, 8, instance_.c_str());
    TraceMessage(5, kTraceInternal, "INT-> not for the instance");
    TraceMessage(5, kTraceAppl, "APPL-> for the instance");
    TraceMessage(6, kTraceAppl, "APPL-> other handle");
    EXPECT_EQ(Read(instance_), "(12345)[05]:APPL-> for the instance\r\n");
    EXPECT_EQ(sink_.size(), 3u);
}

// The global mask is the main switch. The slot asks for level 2 and the line has that level, yet
// neither a file nor a sink entry results, and the files are not even created.
TEST_F(TraceTest, TracelineWithGlobalMaskZeroWritesNothing) {
    SetGlobalTrace(0, global_.c_str());
    SetSlotTrace(3, 2, instance_.c_str());
    TraceMessage(5, kTraceInternal, "INT-> x");
    EXPECT_FALSE(fs::exists(global_));
    EXPECT_FALSE(fs::exists(instance_));
    EXPECT_TRUE(sink_.empty());
    // The slot keeps its settings for the next registration in it.
    EXPECT_EQ(SlotTraceMask(3), 2u);
    EXPECT_EQ(SlotTraceFile(3), instance_);
}

TEST_F(TraceTest, DataDumpWithMaskBit1) {
    Msg m(capi::kDataB3, capi::kReq);
    std::uint8_t data[3] = {0xAA, 0xBB, 0xCC};
    SetDataPointer(m.out(), data);
    SetDataLength(m.out(), 3);
    // The direction bit alone traces the message without its data; kTraceData has to be set as
    // well before the block behind the pointer is dumped.
    SetGlobalTrace(kTraceDataOut, global_.c_str());
    TraceCapiMessage(1, kTraceDataOut, m.in());
    EXPECT_EQ(Read(global_).find("data:"), std::string::npos);
    // Starts the second half with a fresh file, so the search below sees only what was written
    // under the wider mask.
    fs::remove(global_);
    SetGlobalTrace(kTraceDataOut | kTraceData, global_.c_str());
    TraceCapiMessage(1, kTraceDataOut, m.in());
    EXPECT_NE(Read(global_).find("\r\n\r\ndata:       aa bb cc \r\n"), std::string::npos);
}

// A block carrying a secret is traced with its stand-in while one lives on the thread; the
// message itself is left as it is.
TEST_F(TraceTest, DataStandInReplacesTheTracedDataOnlyWhileItLives) {
    Msg m(capi::kDataB3, capi::kReq);
    std::uint8_t data[3] = {0xAA, 0xBB, 0xCC};
    SetDataPointer(m.out(), data);
    SetDataLength(m.out(), 3);
    SetGlobalTrace(kTraceDataOut | kTraceData, global_.c_str());
    {
        TracedDataStandIn shown("***");
        TraceCapiMessage(1, kTraceDataOut, m.in());
    }
    std::uint16_t length = 0;
    ASSERT_TRUE(GetDataLength(m.in(), &length));
    EXPECT_EQ(length, 3);
    TraceCapiMessage(1, kTraceDataOut, m.in());
    const std::string text = Read(global_);
    // The three asterisks appear as 2a 2a 2a. The search for aa bb cc starts from this position,
    // which also proves the order: masked first, real bytes after the block.
    const size_t masked = text.find("data:       2a 2a 2a \r\n");
    ASSERT_NE(masked, std::string::npos) << text;
    EXPECT_NE(text.find("data:       aa bb cc \r\n", masked), std::string::npos) << text;
}

TEST_F(TraceTest, LongLineIsCut) {
    SetGlobalTrace(8, global_.c_str());
    TraceText(1, kTraceAppl, std::string(5000, 'x'));
    const std::string text = Read(global_);
    // The limit applies to the text alone. The 12-character prefix and the CR LF come on top of
    // it, so a cut line still ends like any other.
    EXPECT_EQ(text, "(12345)[01]:" + std::string(kTraceLineLimit, 'x') + "\r\n");
}

TEST_F(TraceTest, ConcurrentWritersNeverInterleaveLines) {
    SetGlobalTrace(8, global_.c_str());
    SetSlotTrace(3, 8, instance_.c_str());
    constexpr int kThreads = 8, kLines = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            // Each thread has its own letter and its own length, from 200 to 459 characters. A
            // torn or merged line therefore breaks either the single-letter pattern or the length
            // check.
            const std::string body(200 + t * 37, static_cast<char>('a' + t));
            // Only thread 0 uses handle 5, so its lines go to the instance file as well as to the
            // global one.
            for (int i = 0; i < kLines; ++i) TraceMessage(t == 0 ? 5 : 1, kTraceAppl, "%s", body);
        });
    }
    for (auto& th : threads) th.join();
    std::istringstream in(Read(global_));
    std::string line;
    int count = 0;
    // The back reference demands that the body repeats one letter up to the CR; getline has
    // already removed the LF.
    const std::regex whole(R"(\(12345\)\[0[15]\]:([a-h])\1*\r)");
    while (std::getline(in, line)) {
        ++count;
        ASSERT_TRUE(std::regex_match(line, whole)) << line.substr(0, 40);
        // The prefix (12345)[01]: has 12 characters, so index 12 is the first letter of the body
        // and tells which thread wrote it. The expected size adds 1 for the CR.
        const int t = line[12] - 'a';
        EXPECT_EQ(line.size(), 12u + 200 + t * 37 + 1);
    }
    EXPECT_EQ(count, kThreads * kLines);
    // 300 lines of 12 + 200 + 2 bytes, here with both CR and LF counted, make 64200 bytes.
    EXPECT_EQ(Read(instance_).size(), kLines * (12u + 200 + 2));
}

// A lock inside one process cannot order writers in several, so this needs lines that reach the
// file whole across process borders. Four children with 200 lines each must leave exactly 800.
TEST_F(TraceTest, WritersInSeveralProcessesNeverLoseOrSplitLines) {
    SetGlobalTrace(8, global_.c_str());
    constexpr int kProcesses = 4, kLines = 200;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const std::string body(300 + p, static_cast<char>('p' + p));
            for (int i = 0; i < kLines; ++i) TraceText(1, kTraceAppl, body);
            // _exit skips destructors and the rest of the test. A child that returned normally
            // would run TearDown and delete the directory its siblings are still writing to.
            _exit(0);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        // The file is read only after each child has been waited for. A child ended by a signal is
        // caught by WIFEXITED, since the exit status means something only after a normal exit.
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::istringstream in(Read(global_));
    int count = 0;
    const std::regex whole(R"(\(12345\)\[01\]:([p-s])\1*\r)");
    for (std::string line; std::getline(in, line); ++count) {
        ASSERT_TRUE(std::regex_match(line, whole)) << line.substr(0, 40);
        EXPECT_EQ(line.size(), 12u + 300 + static_cast<unsigned>(line[12] - 'p') + 1);
    }
    EXPECT_EQ(count, kProcesses * kLines);
}

TEST_F(TraceTest, LogFileLines) {
    SetLogFile((dir_ / "zelo32.log").string());
    WriteLogFile("DLL_PROCESS_ATTACH (/usr/bin/tavrix-service)");
    WriteLogFile("[101] Active Disconnect");
    // The day of the month may be padded with a space, so both " 5" and "15" match. The CR belongs
    // to the pattern because getline takes away only the LF.
    const std::regex line(R"(\[(Mon|Tue|Wed|Thu|Fri|Sat|Sun) [A-Z][a-z]{2} [ 0-9]\d \d\d:\d\d:\d\d \d{4}\] )"
                          R"((DLL_PROCESS_ATTACH \(/usr/bin/tavrix-service\)|\[101\] Active Disconnect)\r)");
    std::istringstream in(Read((dir_ / "zelo32.log").string()));
    std::string l;
    int n = 0;
    while (std::getline(in, l)) {
        ++n;
        EXPECT_TRUE(std::regex_match(l, line)) << l;
    }
    EXPECT_EQ(n, 2);
    SetLogFile("");
    WriteLogFile("not written");
    EXPECT_EQ(n, 2);
}

TEST_F(TraceTest, FileErrorCleanTextAndCapabilityNames) {
    SetGlobalTrace(2, global_.c_str());
    // ENOENT is 2 on Linux, which gives 0x02 followed by the system's text for that error.
    TraceFileError(1, "/nonexistent/x.wav", ENOENT);
    EXPECT_EQ(Read(global_), "(12345)[01]:INT-> CreateFile(\"/nonexistent/x.wav\"): 0x02 "
                             "[No such file or directory]\r\n");
    // The literal is split because b and c are hex digits: written in one piece, \x01b would be
    // read as a single escape.
    char text[] = "a\x01" "b\xff" "c\x7f";
    // This overload changes the array in place, while the string_view one returns a cleaned copy.
    // 0x01 and 0xff are replaced, but 0x7f stays.
    CleanTraceText(text, '.');
    EXPECT_STREQ(text, "a.b.c\x7f");
    EXPECT_EQ(CleanTraceText(std::string_view("x\ty"), '_'), "x_y");
    // Names follow the order of the bits, and a bit without a name, here 0x40000000, is skipped
    // without leaving a stray comma.
    EXPECT_EQ(CapabilityNames(0x1 | 0x2 | 0x80 | 0x40000000), "SPEECH,FAX,HOLD");
    EXPECT_EQ(CapabilityNames(0x3FFFFFFF).substr(0, 24), "SPEECH,FAX,FAXG3+,DTMF,H");
    EXPECT_EQ(CapabilityNames(0), "");
}

// Trace and log files are created 0640 whatever the umask; a FIFO named as the trace file
// is never opened (a write would block every traced thread), and nothing is written to it.
TEST_F(TraceTest, TraceFilesAreCreatedForOwnerAndGroupOnly) {
    // With a umask of 0 the system takes no bits away, so the permissions read back are exactly
    // those the writer asked for. The old value is restored because it holds for the whole
    // process.
    const mode_t old = ::umask(0);
    SetGlobalTrace(2, global_.c_str());
    TraceMessage(1, 2, "INT-> %s", "first line");
    SetLogFile((dir_ / "log.txt").string());
    WriteLogFile("logged");
    const std::string fifo = (dir_ / "fifo.txt").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    SetGlobalTrace(2, fifo.c_str());
    TraceMessage(1, 2, "INT-> %s", "not written anywhere");
    ::umask(old);
    const auto ownerAndGroup = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
    EXPECT_EQ(fs::status(global_).permissions(), ownerAndGroup);
    EXPECT_EQ(fs::status(dir_ / "log.txt").permissions(), ownerAndGroup);
    // The FIFO must still be there as a FIFO, neither removed nor replaced by a regular file.
    EXPECT_TRUE(fs::is_fifo(fifo));
}

// The header is matched by patterns because time, system and processor lines differ between
// machines. The values set here must turn up in hex where the line uses it: mask 2 | 8 as a, 30
// channels as 0x1e.
TEST_F(TraceTest, HeaderLinesKeepTheirShape) {
    SetGlobalTrace(2 | 8, global_.c_str());
    TraceHeaderInfo info;
    info.handle = 5;
    info.mask = 2 | 8;
    info.libraryMajor = 3;
    info.libraryMinor = 12;
    info.isInstance = true;
    info.appName = "Tavrix";
    info.appText = "Line 1";
    info.capiMajor = 2;
    info.manufacturer = "Sim";
    info.serial = "0001";
    info.hasProfile = true;
    info.b1 = 0x13;
    info.controllers = {{2, 0x3}, {30, 0x80}};
    info.libraryPath = "/usr/lib/libzelo32.so";
    WriteTraceHeader(info);
    std::istringstream in(Read(global_));
    std::vector<std::string> lines;
    // Cuts the 12-character prefix and the final CR: a line of 20 characters keeps the 7 from
    // index 12 to 18.
    for (std::string l; std::getline(in, l);) lines.push_back(l.substr(12, l.size() - 13));
    const std::vector<std::string> patterns = {
        R"(APPL-> ZELO32_TRACE\(a\): 0x00   \[3\.12 / \w{3} \w{3} [ \d]\d \d\d:\d\d:\d\d \d{4}\])",
        R"(SOFT-> "Tavrix" / "Line 1")",
        R"(SYS -> Linux V\d+\.\d+ \(Build:\d+\) \[.*\])",
        R"(SYS -> [^/]+/[^/]*/\d+\(\d+\)/\d+\(\d+\))",
        R"(SYS -> Internet Explorer: )",
        R"(PROC-> #\d+ "\w*" \(\d+/\d+/\d+\) at \d+Mhz)",
        R"(CAPI-> 2\.0 \(0\.0\) Sim \(0001\))",
        R"(CAPI-> G:0x0 B1:0x13 B2:0x0 B3:0x0)",
        R"(CAPI-> SuppServ:0x0 Switch:0x0 Cn:0x0 Bn:0x0)",
        R"(CTRL-> \[1\] BChans:0x2 Functions:0x3 \(SPEECH,FAX\))",
        R"(CTRL-> \[2\] BChans:0x1e Functions:0x80 \(HOLD\))",
        R"(PATH-> /usr/lib/libzelo32\.so)",
        R"(PATH-> NO CAPI2032\.DLL)",
    };
    // Stops here if the counts differ, since the loop below indexes both lists with the same i.
    ASSERT_EQ(lines.size(), patterns.size());
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_TRUE(std::regex_match(lines[i], std::regex(patterns[i]))) << lines[i];
#if defined(__x86_64__)
    const ProcessorId cpu = IdentifyProcessor();
    // The x86 CPUID vendor string is always 12 characters long, hence the exact size and the
    // architecture check around it.
    EXPECT_EQ(cpu.vendor.size(), 12u);
    EXPECT_GT(cpu.count, 0);
    EXPECT_GT(MeasureClockMhz(), 0);
#endif
}

// Without level 2 the header shrinks to its first line. Unset fields show their defaults, with
// handle 0 as two dashes and the version as 0.0. The check compares only the start of the line
// because a date follows.
TEST_F(TraceTest, HeaderWithoutInternalMaskHasOnlyTheApplLine) {
    SetGlobalTrace(8, global_.c_str());
    TraceHeaderInfo info;
    info.mask = 8;
    WriteTraceHeader(info);
    const std::string text = Read(global_);
    EXPECT_EQ(text.rfind("(12345)[--]:APPL-> ZELO32_TRACE(8): 0x00   [0.0 / ", 0), 0u);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
}

}  // namespace
}  // namespace zelo32
