// The B-protocol switch and the SMS data units, driven through the library's own code in this
// process (the exports that use them come with paging) against the simulated exchange and its
// SMS peer.
#include <fmt/format.h>

#include <memory>

#include "calls/Handc20.h"
#include "calls/Handc20Sms.h"
#include "core/InternalInstance.h"
#include "core/SetupLibrary.h"
#include "zelo32_inprocess_fixture.h"

namespace {

using namespace zelo32test;
using namespace std::chrono_literals;

// The callbacks are plain functions that ignore the user value, so they reach the running case's
// events through this pointer. They use it without a null check, so SetUp fills it before it
// registers any callback, and TearDown clears it only after the handle is released.
EventRecorder* recorder = nullptr;

int32_t onActive(int32_t, int32_t mode, const char*, const char*, const void*, uintptr_t) {
    recorder->push(fmt::format("active mode={}", mode));
    return 0;
}
int32_t onComplete(int32_t, int32_t result, int32_t, int32_t kind, uintptr_t) {
    recorder->push(fmt::format("complete {} kind={}", result, kind));
    return 0;
}
int32_t onOffer(int32_t, int32_t, const char*, const char*, const char*, const char*, const char*, const void*,
                uintptr_t) {
    recorder->push("offer");
    return 0;
}
// Writes the unit as lower-case hex followed by the check result, so one string comparison covers
// both. A unit that failed its check still arrives here with its bytes, and its result is 0.
int32_t onPdu(int32_t, const uint8_t* bytes, int32_t length, int32_t result, int32_t, uintptr_t) {
    std::string hex;
    for (int32_t i = 0; i < length; ++i) hex += fmt::format("{:02x}", bytes[i]);
    recorder->push(fmt::format("pdu {} {}", hex, result));
    return 0;
}

// The library starts once per process: one exchange and one start for the whole suite, a
// registration of its own for each case.
class SmsTest : public ::testing::Test {
public:
    // The route makes the exchange answer calls to 555 by itself, which outgoingCall relies on.
    static void SetUpTestSuite() {
        StartInProcessLibrary("sms", json::array({bri()}), dir, exchange);
        ASSERT_TRUE(exchange->Client().Route("555", json::array({"answer"})));
    }
    static void TearDownTestSuite() { StopInProcessLibrary(dir, exchange); }
    void SetUp() override {
        ASSERT_NE(exchange, nullptr);
        recorder = &events;
        ASSERT_EQ(ZELO32_REGISTER(&handle, 1, "TAVRIX", "", 0, 0, 0, 0), 0);
        ZELO32_ON_ACTIVE(handle, onActive);
        ZELO32_ON_COMPLETE(handle, onComplete);
        // The SMS functions take the instance record rather than the handle, so it is looked up
        // once here, after registration has filled in the handle.
        r = &zelo32::instanceAt(zelo32::findInstance(handle));
        zelo32::setPduCallback(*r, onPdu);
    }
    // The exchange outlives the case, so a fault set by the timeout case has to be cleared or the
    // next switch would lose its confirmation too. The handle is released before the violations
    // are read, so that messages sent during the release are judged as well.
    void TearDown() override {
        sim().Request({{"cmd", "conf_fault"}, {"command", "SELECT_B_PROTOCOL"}, {"clear", true}});
        if (handle) ZELO32_RELEASE(handle);
        EXPECT_TRUE(sim().Violations().empty()) << sim().Violations().dump();
        recorder = nullptr;
    }
    tavrix::sim::SimClient& sim() { return exchange->Client(); }
    // Returns once the active event has arrived, so callers start with the B3 connection up in
    // mode 1 and that event already taken from the queue.
    void outgoingCall() {
        ASSERT_EQ(ZELO32_CONNECT3(handle, 2, 1, "555", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, nullptr),
                  0);
        ASSERT_EQ(events.next("active"), "active mode=1");
    }
    // The requests the application sent after the log position `since`.
    std::vector<std::string> requestsSince(uint64_t since) {
        std::vector<std::string> out;
        // Directions are seen from the exchange, so "in" is what the library sent. The suffix
        // leaves out responses, and data requests are skipped because voice blocks may fall
        // between the steps and would break the exact list comparison.
        for (auto& e : sim().Log(since))
            if (e.value("dir", "") == "in" && e["cmd"].get<std::string>().ends_with("_REQ") &&
                e["cmd"] != "DATA_B3_REQ")
                out.push_back(e["cmd"].get<std::string>());
        return out;
    }
    // Sequence number of the newest log entry, or 0 for an empty log. Taken just before an action,
    // it limits requestsSince to what that action caused.
    uint64_t logEnd() {
        const json all = sim().Log(0);
        return all.empty() ? 0 : all.back()["seq"].get<uint64_t>();
    }

    static inline std::string dir;
    static inline tavrix::sim::ExchangeProcess* exchange = nullptr;
    EventRecorder events;
    int32_t handle = 0;
    zelo32::InstanceRecord* r = nullptr;
};

TEST_F(SmsTest, OutgoingCallSwitchesInThreeStepsAndAUnitMakesTheRoundTrip) {
    outgoingCall();
    const json calls = sim().Request({{"cmd", "calls"}})["calls"];
    const int call = calls.back()["call"].get<int>();
    // The reply is scripted before anything is sent, so the peer already has it when the first
    // unit arrives.
    ASSERT_EQ(sim().Request({{"cmd", "sms_script"}, {"call", call}, {"replies", {"910143"}}})["ok"], true);
    const uint64_t mark = logEnd();
    EXPECT_EQ(zelo32::switchToSms(*r), 0u);
    EXPECT_EQ(requestsSince(mark),
              (std::vector<std::string>{"DISCONNECT_B3_REQ", "SELECT_B_PROTOCOL_REQ", "CONNECT_B3_REQ"}));
    EXPECT_EQ(events.next("active"), "active mode=12");
    const uint8_t unit[] = {0x91, 0x02, 0x41, 0x42};
    EXPECT_EQ(zelo32::sendPdu(*r, unit, sizeof unit), 0u);
    auto ev = sim().WaitFor("pdu", call);
    ASSERT_TRUE(ev);
    // The library added the checksum, which brings the byte sum to zero modulo 256: 91+02+41+42 is
    // 116 hex, whose low byte 16 needs ea.
    EXPECT_EQ((*ev)["hex"], "91024142ea");
    EXPECT_EQ((*ev)["valid"], true);
    EXPECT_EQ(events.next("complete"), "complete 0 kind=8");
    // The result of a good unit is its full size: type, length byte, one payload byte and checksum
    // make 4.
    EXPECT_EQ(events.next("pdu"), "pdu 9101432b 4");  // the peer's scripted answer
    // With the checksum option off the peer sends the bytes as given. The last one should be ea,
    // so the unit is delivered with result 0.
    ASSERT_EQ(sim().Request({{"cmd", "sms_send"}, {"call", call}, {"hex", "91024142eb"}, {"checksum", false}})["ok"],
              true);
    EXPECT_EQ(events.next("pdu"), "pdu 91024142eb 0");
    // Back to voice: the B3 connection comes up in the transparent protocol again.
    EXPECT_EQ(zelo32::switchToVoice(*r), 0u);
    EXPECT_EQ(events.next("active"), "active mode=1");
}

TEST_F(SmsTest, UnitsThatDoNotFitTheirLengthOrTheBlockAreRefused) {
    outgoingCall();
    ASSERT_EQ(zelo32::switchToSms(*r), 0u);
    ASSERT_EQ(events.next("active"), "active mode=12");
    // The length byte announces five payload bytes but only one follows.
    const uint8_t shortUnit[] = {0x91, 0x05, 0x41};
    EXPECT_EQ(zelo32::sendPdu(*r, shortUnit, sizeof shortUnit), 14u);
    std::vector<uint8_t> big(r->blockLength + 1, 0x41);
    big[1] = 2;
    EXPECT_EQ(zelo32::sendPdu(*r, big.data(), static_cast<uint32_t>(big.size())), 14u);
    // Here the length byte does match the payload, so only the missing checksum byte can cause the
    // refusal. With a block of 160, for example, the length byte is 158 and the checksum would be
    // byte 161.
    std::vector<uint8_t> full(r->blockLength, 0x41);  // no room left for the checksum
    full[1] = static_cast<uint8_t>(full.size() - 2);
    // The length byte holds at most 255. For larger blocks the cast would cut it off and the unit
    // would be refused for a wrong length instead, so the check is skipped.
    if (full.size() - 2 <= 255) {
        EXPECT_EQ(zelo32::sendPdu(*r, full.data(), static_cast<uint32_t>(full.size())), 14u);
    }
    // A unit with its own checksum goes as it is.
    const uint8_t withSum[] = {0x91, 0x02, 0x41, 0x42, 0xEA};
    EXPECT_EQ(zelo32::sendPdu(*r, withSum, sizeof withSum), 0u);
    auto ev = sim().WaitFor("pdu", sim().Request({{"cmd", "calls"}})["calls"].back()["call"].get<int>());
    ASSERT_TRUE(ev);
    EXPECT_EQ((*ev)["hex"], "91024142ea");
    EXPECT_EQ(events.next("complete"), "complete 0 kind=8");
}

TEST_F(SmsTest, IncomingCallSwitchesInTwoStepsAndWaitsForTheOtherSide) {
    ASSERT_EQ(ZELO32_ON_CONNECT2(handle, onOffer, 0x4000000F), 0);
    sim().Offer({{"ctrl", 1}, {"called", "100"}, {"calling", "301234"}});
    ASSERT_EQ(events.next("offer"), "offer");
    ASSERT_EQ(ZELO32_ACCEPT(handle, 0, 1, nullptr, nullptr, 0, nullptr), 0);
    ASSERT_EQ(events.next("active"), "active mode=1");
    const uint64_t mark = logEnd();
    EXPECT_EQ(zelo32::switchToSms(*r), 0u);
    // The called side sends no CONNECT_B3_REQ. It stops after selecting the protocol and leaves
    // the new B3 connection to the caller, so no active event is expected here.
    EXPECT_EQ(requestsSince(mark), (std::vector<std::string>{"DISCONNECT_B3_REQ", "SELECT_B_PROTOCOL_REQ"}));
    // The call itself stays connected without B3, while the mode already reads 12.
    EXPECT_EQ(r->connection[0].callState.load(), zelo32::state::kConnected);
    EXPECT_EQ(r->bMode.load(), 12u);
}

TEST_F(SmsTest, ASwitchWithoutAnswerTimesOut) {
    outgoingCall();
    // The exchange drops the confirmation of the protocol selection, so the switch waits in vain
    // and ends with 7.
    ASSERT_EQ(sim().Request({{"cmd", "conf_fault"}, {"command", "SELECT_B_PROTOCOL"}, {"drop", true}})["ok"], true);
    EXPECT_EQ(zelo32::switchToSms(*r), 7u);
    // The B3 connection is gone, the new protocol never confirmed.
    EXPECT_EQ(r->connection[0].callState.load(), zelo32::state::kConnected);
}

}  // namespace
