// Paging calls (TAP and UCP) against the simulated paging centre, and the SMS exports against
// the exchange's SMS peer, driven through the library's own code in this process.
#include <fmt/format.h>

#include <array>
#include <cstring>
#include <fstream>
#include <iterator>

#include "core/InternalInstance.h"
#include "core/MiscTrace.h"
#include "core/SetupLibrary.h"
#include "tavrix/sim/PagingCentre.h"
#include "zelo32_inprocess_fixture.h"

namespace {

using namespace zelo32test;
using tavrix::sim::PagingCentre;

// The callbacks below are plain functions without a fixture object, so they reach the running
// case's events through this pointer. They dereference it unchecked, so it has to be set before a
// handle can call back and stay set until that handle is released.
EventRecorder* recorder = nullptr;

// The mode is written into the event text so that a case can tell which kind of connection came
// up: 1 for voice, 5 or 7 for the paging calls, 12 after the switch to SMS.
int32_t onActive(int32_t, int32_t mode, const char*, const char*, const void*, uintptr_t) {
    recorder->push(fmt::format("active mode={}", mode));
    return 0;
}
// The kind separates the two sorts of sending: a finished page is expected as 6, a finished SMS
// unit as 8. The result is 0 on success and 41 when the centre did not accept the page.
int32_t onComplete(int32_t, int32_t result, int32_t, int32_t kind, uintptr_t) {
    recorder->push(fmt::format("complete {} kind={}", result, kind));
    return 0;
}
// Turns the unit into lower-case hex, two digits a byte, with the result after it, so bytes 91 01
// 43 2b with result 4 become "pdu 9101432b 4". A length of zero leaves the hex part empty.
int32_t onPdu(int32_t, const uint8_t* bytes, int32_t length, int32_t result, int32_t, uintptr_t) {
    std::string hex;
    for (int32_t i = 0; i < length; ++i) hex += fmt::format("{:02x}", bytes[i]);
    recorder->push(fmt::format("pdu {} {}", hex, result));
    return 0;
}

// The paging record of an outgoing call: protocol word, rate and format, the TAP password.
std::array<uint8_t, 76> pagingRecord(uint32_t protocol, const std::string& password) {
    // Zero-filled first, which matters for the password: it starts at byte 12 and takes at most 63
    // bytes, so it ends at byte 74 at the latest and byte 75 remains as its terminating zero.
    // Longer passwords are cut.
    std::array<uint8_t, 76> rec{};
    std::memcpy(rec.data(), &protocol, 4);
    std::memcpy(rec.data() + 12, password.data(), std::min<size_t>(password.size(), 63));
    return rec;
}

// The defaults describe the easiest centre: no password, a prompt after the first carriage return,
// and acceptance. A case passes just the parts in which its centre differs.
PagingCentre::Options centreOptions(PagingCentre::Protocol protocol, std::string password = "", int promptAfter = 1,
                                    std::vector<PagingCentre::Answer> answers = {PagingCentre::kAccept}) {
    PagingCentre::Options o;
    o.protocol = protocol;
    o.password = std::move(password);
    o.prompt_after_crs = promptAfter;
    o.answers = std::move(answers);
    return o;
}

// The library starts once per process: one exchange and one start for the suite, a
// registration of its own for each case.
class PagingTest : public ::testing::Test {
public:
    // The route is set once for the suite, and the cases rely on it for both numbers they dial,
    // 7700 and 555.
    static void SetUpTestSuite() {
        StartInProcessLibrary("pg", json::array({bri()}), dir, exchange);
        ASSERT_TRUE(exchange->Client().Route("", json::array({"answer"})));
    }
    static void TearDownTestSuite() { StopInProcessLibrary(dir, exchange); }
    // The recorder is pointed at this case's events before the registration, so that a callback
    // arriving as soon as it is installed already has somewhere to write.
    void SetUp() override {
        ASSERT_NE(exchange, nullptr);
        recorder = &events;
        ASSERT_EQ(ZELO32_REGISTER(&handle, 1, "TAVRIX", "", 0, 0, 0, 0), 0);
        ZELO32_ON_ACTIVE(handle, onActive);
        ZELO32_ON_COMPLETE(handle, onComplete);
        ZELO32_ON_PDU(handle, onPdu, 0);
    }
    // The exchange outlives the case, so a fault set on DATA_B3 is cleared here or it would reach
    // the next case. The handle is released while the recorder is still set, because the callbacks
    // use it without a check. Violations are read last, so that those caused by the release can
    // count as well.
    void TearDown() override {
        sim().Request({{"cmd", "conf_fault"}, {"command", "DATA_B3"}, {"clear", true}});
        if (handle) ZELO32_RELEASE(handle);
        EXPECT_TRUE(sim().Violations().empty()) << sim().Violations().dump();
        recorder = nullptr;
    }
    tavrix::sim::SimClient& sim() { return exchange->Client(); }
    // Takes the newest entry of the exchange's call list, so it has to be asked right after
    // placing a call, before another one is added.
    int lastCall() { return sim().Request({{"cmd", "calls"}})["calls"].back()["call"].get<int>(); }
    // Places a paging call and starts the centre on it once the call carried `blocksBefore` data
    // blocks; the active callback is left to the test.
    int pagingCall(PagingCentre& centre, int mode, uint32_t protocol, const std::string& password = "",
                   int blocksBefore = 0) {
        // The checks in this method are EXPECT and not ASSERT because it returns a value, and the
        // ASSERT macros work only in functions returning void. A failed step is therefore recorded
        // and the method carries on.
        auto rec = pagingRecord(protocol, password);
        EXPECT_EQ(ZELO32_CONNECT3(handle, 5, mode, "7700", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0,
                                  rec.data()),
                  0);
        const int call = lastCall();
        // The centre attaches to an existing call by its number, so the data connection must be up
        // before it starts. Each pass of the loop then waits for one more data block, which lets a
        // case start the centre with input already waiting.
        EXPECT_TRUE(sim().WaitFor("b3_active", call));
        for (int i = 0; i < blocksBefore; ++i) EXPECT_TRUE(sim().WaitFor("data", call)) << i;
        EXPECT_TRUE(centre.Start(exchange->ControlSocket(), call)) << centre.Error();
        return call;
    }

    static inline std::string dir;
    static inline tavrix::sim::ExchangeProcess* exchange = nullptr;
    // GoogleTest builds a new fixture object for each test, so every case begins with an empty
    // recorder and a handle of 0, which TearDown takes as nothing to release.
    EventRecorder events;
    int32_t handle = 0;
};

TEST_F(PagingTest, TapLogsOnAfterTheResentPromptsAndReportsEachAnswer) {
    // This centre prompts after the third carriage return, so the log-on can succeed only if the
    // library repeats the first one. The three answers are used up in order by the three pages
    // below.
    PagingCentre centre(centreOptions(PagingCentre::kTap, "geheim", 3,
                                      {PagingCentre::kAccept, PagingCentre::kRefuse, PagingCentre::kHangUp}));
    pagingCall(centre, 5, 0, "geheim");
    // The call is reported only once the service gave its go-ahead.
    ASSERT_EQ(events.next("active"), "active mode=5");
    EXPECT_EQ(centre.PromptCarriageReturns(), 3);
    EXPECT_EQ(centre.LogOn(), "\x1bPG1geheim\r");  // no carriage return resent after the prompt
    EXPECT_EQ(ZELO32_PAGE_SEND(handle, "", "1", "A", 0), 0);
    auto msgs = centre.WaitMessages(1);
    ASSERT_EQ(msgs.size(), 1u);
    // The checksum is the sum of the characters from 02 to 03: 2 + 49 + 13 + 65 + 13 + 3 = 145,
    // hex 091, sent as three characters. The literals are split because a hex escape swallows
    // following hex digits, so "\x02" joined to "1" would become one character.
    EXPECT_EQ(msgs[0].raw, std::string("\x02" "1\rA\r\x03" "091\r"));
    EXPECT_TRUE(msgs[0].checksum_ok);
    EXPECT_EQ(events.next("complete"), "complete 0 kind=6");
    EXPECT_EQ(ZELO32_PAGE_SEND(handle, "", "01712345", "Termin 10 Uhr", 0), 0);
    EXPECT_EQ(events.next("complete"), "complete 41 kind=6");
    EXPECT_EQ(ZELO32_PAGE_SEND(handle, "", "01712345", "noch eine", 0), 0);
    // Here the centre hangs up instead of answering, and the page ends with the same 41 as the
    // refused one before it. The centre has still recorded both messages, hence three in the list.
    EXPECT_EQ(events.next("complete"), "complete 41 kind=6");
    msgs = centre.WaitMessages(3);
    ASSERT_EQ(msgs.size(), 3u);
    EXPECT_EQ(msgs[1].recipient, "01712345");
    EXPECT_EQ(msgs[1].text, "Termin 10 Uhr");
    EXPECT_EQ(centre.Error(), "");
}

// A centre that answers late finds the resent carriage return waiting behind the first: it
// prompts once, and the log-on that follows the prompt is the one it checks.
TEST_F(PagingTest, TapLogsOnWhenTheCentreHearsTheResentCarriageReturnLate) {
    PagingCentre centre(centreOptions(PagingCentre::kTap, "geheim"));
    // Waiting for two blocks before the start means the first carriage return and its repeat are
    // both on the line when the centre begins to listen.
    pagingCall(centre, 5, 0, "geheim", 2);
    ASSERT_EQ(events.next("active"), "active mode=5") << ::testing::PrintToString(centre.LogOn());
    EXPECT_EQ(centre.PromptCarriageReturns(), 1);
    EXPECT_EQ(centre.LogOn(), "\x1bPG1geheim\r");
    EXPECT_EQ(ZELO32_PAGE_SEND(handle, "", "1", "A", 0), 0);
    EXPECT_EQ(centre.WaitMessages(1).size(), 1u);
    EXPECT_EQ(events.next("complete"), "complete 0 kind=6");
    EXPECT_EQ(centre.Error(), "");
}

// The centre gets the password; the data trace shows the log-on block with "***" instead.
TEST_F(PagingTest, TheDataTraceShowsTheLogOnWithThePasswordMasked) {
    const std::string trace = dir + "/data-trace.txt";
    // The trace settings are global to the process, so they are saved here and put back once the
    // log-on has been sent. Otherwise later cases would go on tracing into this file.
    const uint32_t mask = zelo32::GlobalTraceMask();
    const std::string file = zelo32::GlobalTraceFile();
    zelo32::SetGlobalTrace(zelo32::kTraceDataOut | zelo32::kTraceData, trace.c_str());
    PagingCentre centre(centreOptions(PagingCentre::kTap, "geheim"));
    pagingCall(centre, 5, 0, "geheim");
    ASSERT_EQ(events.next("active"), "active mode=5");
    zelo32::SetGlobalTrace(mask, file.c_str());
    EXPECT_EQ(centre.LogOn(), "\x1bPG1geheim\r");
    std::ifstream in(trace, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    // The expected bytes are the log-on 1b "PG1", three asterisks (2a) and the closing 0d. The
    // second search looks for "geheim" in hex, which would show up if the password were traced
    // anywhere in this format.
    EXPECT_NE(text.find("data:       1b 50 47 31 2a 2a 2a 0d \r\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("67 65 68 65 69 6d"), std::string::npos) << "the password in the trace";
    EXPECT_EQ(ZELO32_DISCONNECT(handle, 0, 0), 0);
}

// A program may stop the library and start it again in the same process (a test run repeated).
TEST_F(PagingTest, TheLibraryStartsAgainAfterItsShutdown) {
    ZELO32_RELEASE(handle);
    // Zeroed at once, so that TearDown does not release the old handle again if the restart or the
    // new registration fails. The new handle needs its callbacks installed again; this case sends
    // no page, so the active one is enough.
    handle = 0;
    zelo32::shutdownLibrary();
    ASSERT_EQ(zelo32::startupLibrary(), 0u);
    ASSERT_EQ(ZELO32_REGISTER(&handle, 1, "TAVRIX", "", 0, 0, 0, 0), 0);
    ZELO32_ON_ACTIVE(handle, onActive);
    PagingCentre centre(centreOptions(PagingCentre::kTap, "geheim"));
    pagingCall(centre, 5, 0, "geheim");
    EXPECT_EQ(events.next("active"), "active mode=5");
    EXPECT_EQ(ZELO32_DISCONNECT(handle, 0, 0), 0);
}

TEST_F(PagingTest, TapLogOnRefusedReportsNothing) {
    PagingCentre centre(centreOptions(PagingCentre::kTap, "right"));
    const int call = pagingCall(centre, 5, 0, "wrong");
    // The centre refuses and ends the dialogue; the call is never reported active.
    ASSERT_TRUE(sim().WaitFor("data", call));
    // An empty string means that no such event came within the 500 ms. The wait is what proves the
    // silence, since an immediate look could miss a late report.
    EXPECT_EQ(events.next("active", std::chrono::milliseconds(500)), "");
    EXPECT_EQ(centre.LogOn(), "\x1bPG1wrong\r");
    EXPECT_EQ(ZELO32_DISCONNECT(handle, 0, 0), 0);
}

TEST_F(PagingTest, UcpFramesAreByteExactAndTransactionNumbersWrapAfter98) {
    // The refusal meets the third page, and the 97 pages of the loop all expect acceptance, so the
    // last answer in the list has to serve for every page after it.
    PagingCentre centre(centreOptions(PagingCentre::kUcp, "", 1,
                                      {PagingCentre::kAccept, PagingCentre::kAccept, PagingCentre::kRefuse,
                                       PagingCentre::kAccept}));
    pagingCall(centre, 5, 1);
    ASSERT_EQ(events.next("active"), "active mode=5");  // UCP needs no log-on
    ASSERT_EQ(ZELO32_PAGE_SEND(handle, "45", "123", "AB", 0), 0);
    auto msgs = centre.WaitMessages(1);
    ASSERT_EQ(msgs.size(), 1u);
    // The length field 00035 counts the 33 characters of this body plus the two checksum digits,
    // without the framing 02 and 03. The text travels as hex, "AB" as 4142.
    const std::string body = "00/00035/O/30/123/45////////4142/";
    EXPECT_EQ(msgs[0].raw, "\x02" + body + tavrix::sim::UcpChecksum(body) + "\x03");
    EXPECT_TRUE(msgs[0].checksum_ok && msgs[0].length_ok);
    EXPECT_EQ(events.next("complete"), "complete 0 kind=6");
    ASSERT_EQ(ZELO32_PAGE_SEND(handle, "45", "123", "\xE4rger", 0), 0);
    EXPECT_EQ(events.next("complete"), "complete 0 kind=6");
    ASSERT_EQ(ZELO32_PAGE_SEND(handle, "45", "123", "nein", 0), 0);
    EXPECT_EQ(events.next("complete"), "complete 41 kind=6");
    // Three pages went before, so this brings the total to 100. Message 98 carries transaction 98
    // and message 99 starts again at 0, so number 99 is not used.
    for (int i = 3; i < 100; ++i) {
        ASSERT_EQ(ZELO32_PAGE_SEND(handle, "45", "123", "x", 0), 0);
        ASSERT_EQ(events.next("complete"), "complete 0 kind=6") << i;
    }
    msgs = centre.WaitMessages(100);
    ASSERT_EQ(msgs.size(), 100u);
    EXPECT_EQ(msgs[1].text, "\xE4rger");
    EXPECT_EQ(msgs[98].transaction, 98);
    EXPECT_EQ(msgs[99].transaction, 0);
}

TEST_F(PagingTest, LongUcpFrameGoesInTwoBlocksOnV120AndTooLongIsRefused) {
    PagingCentre centre(centreOptions(PagingCentre::kUcp));
    pagingCall(centre, 7, 1);
    ASSERT_EQ(events.next("active"), "active mode=7");
    // The parts are recipient, sender, two hex digits for each of the 120 characters, and 28 fixed
    // characters including the framing.
    const std::string text(120, 'M');  // 3 + 2 + 240 + 28 = 273 characters
    ASSERT_EQ(ZELO32_PAGE_SEND(handle, "45", "123", text.c_str(), 0), 0);
    auto msgs = centre.WaitMessages(1);
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].blocks, 2);
    EXPECT_EQ(msgs[0].text, text);
    EXPECT_TRUE(msgs[0].checksum_ok && msgs[0].length_ok);
    EXPECT_EQ(events.next("complete"), "complete 0 kind=6");
    const std::string tooLong(2048, 'M');
    // The refusal comes as the return value of the call itself, so no complete event is awaited.
    EXPECT_EQ(ZELO32_PAGE_SEND(handle, "45", "123", tooLong.c_str(), 0), 14);
}

TEST_F(PagingTest, TapMessageThatDoesNotFitABlockIsRefused) {
    PagingCentre centre(centreOptions(PagingCentre::kTap));
    pagingCall(centre, 5, 0);
    ASSERT_EQ(events.next("active"), "active mode=5");
    const std::string tooLong(4096, 'T');
    EXPECT_EQ(ZELO32_PAGE_SEND(handle, "", "1", tooLong.c_str(), 0), 14);
    // The short wait confirms that nothing of the refused message reached the centre, not even a
    // first part.
    EXPECT_EQ(centre.WaitMessages(1, std::chrono::milliseconds(200)).size(), 0u);
}

TEST_F(PagingTest, NoFreeSlotGives30) {
    PagingCentre centre(centreOptions(PagingCentre::kUcp));
    pagingCall(centre, 5, 1);
    ASSERT_EQ(events.next("active"), "active mode=5");
    // With the DATA_B3 confirmations dropped, sent pages keep their slots. The loop stops at the
    // first nonzero return; if sixteen pages were all taken, rc would stay 0 and the check fail.
    ASSERT_EQ(sim().Request({{"cmd", "conf_fault"}, {"command", "DATA_B3"}, {"drop", true}})["ok"], true);
    int32_t rc = 0;
    for (int i = 0; i < 16 && rc == 0; ++i) rc = ZELO32_PAGE_SEND(handle, "45", "123", "AB", 0);
    EXPECT_EQ(rc, 30);
    EXPECT_EQ(ZELO32_SWITCHSMS(handle), 10);  // not a voice call
}

TEST_F(PagingTest, PagingOnAVoiceCallGives10) {
    ASSERT_EQ(ZELO32_CONNECT3(handle, 2, 1, "555", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, nullptr), 0);
    ASSERT_EQ(events.next("active"), "active mode=1");
    EXPECT_EQ(ZELO32_PAGE_SEND(handle, "45", "123", "AB", 0), 10);
}

TEST_F(PagingTest, SmsExportsSwitchSendReceiveAndSwitchBack) {
    ASSERT_EQ(ZELO32_CONNECT3(handle, 2, 1, "555", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, nullptr), 0);
    ASSERT_EQ(events.next("active"), "active mode=1");
    const int call = lastCall();
    const uint8_t unit[] = {0x91, 0x02, 0x41, 0x42};
    EXPECT_EQ(ZELO32_SEND_PDU(handle, unit, sizeof unit, 0), 10);  // still voice
    EXPECT_EQ(ZELO32_SWITCHVOICE(handle), 10);
    // The reply is scripted before the switch, so the peer has it ready when the first unit
    // arrives.
    ASSERT_EQ(sim().Request({{"cmd", "sms_script"}, {"call", call}, {"replies", {"910143"}}})["ok"], true);
    ASSERT_EQ(ZELO32_SWITCHSMS(handle), 0);
    ASSERT_EQ(events.next("active"), "active mode=12");
    EXPECT_EQ(ZELO32_SWITCHSMS(handle), 10);
    ASSERT_EQ(ZELO32_SEND_PDU(handle, unit, sizeof unit, 0), 0);
    auto ev = sim().WaitFor("pdu", call);
    ASSERT_TRUE(ev);
    // The library appends the checksum byte: 91 + 02 + 41 + 42 is hex 116, and ea brings the low
    // byte to zero. The scripted reply 910143 gains 2b in the same way.
    EXPECT_EQ((*ev)["hex"], "91024142ea");
    EXPECT_EQ((*ev)["valid"], true);
    EXPECT_EQ(events.next("complete"), "complete 0 kind=8");
    EXPECT_EQ(events.next("pdu"), "pdu 9101432b 4");
    // The second byte announces two bytes of content, but a length of 3 leaves room for one.
    EXPECT_EQ(ZELO32_SEND_PDU(handle, unit, 3, 0), 14);  // shorter than its length field
    ASSERT_EQ(sim().Request({{"cmd", "sms_send"}, {"call", call}, {"hex", "91024142eb"}, {"checksum", false}})["ok"],
              true);
    EXPECT_EQ(events.next("pdu"), "pdu 91024142eb 0");  // a failing checksum is still handed over
    ASSERT_EQ(ZELO32_SWITCHVOICE(handle), 0);
    EXPECT_EQ(events.next("active"), "active mode=1");
}

}  // namespace
