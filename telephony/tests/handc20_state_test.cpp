// The state machine's handlers and its clearing request against a driver that only records
// what the library puts: the clearing decision per call state, B3 indications and the end of
// a call with its B-channel count.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "calls/Handc20.h"
#include "calls/Handc20Call.h"
#include "media/Handwave.h"
#include "core/InternalInstance.h"
#include "core/MiscTrace.h"
#include "core/SetupLibrary.h"
#include "zelo32.h"
#include "TempPath.h"

namespace {

using namespace zelo32;

// Held by recordPut while it appends and by SetUp, sent() and the held-play test when they read or
// clear puts, because the library may put from another thread.
std::mutex putMu;
std::vector<std::vector<uint8_t>> puts;

// Copies the message by the length in its first two bytes, low byte first, so that later reuse of
// the library's buffer cannot change the record. The 0 it returns tells the library that the
// driver took the message.
unsigned recordPut(unsigned, unsigned char* m) {
    std::lock_guard lk(putMu);
    puts.emplace_back(m, m + (m[0] | (m[1] << 8)));
    return 0;
}

struct Sent {
    uint8_t command, subcommand;
    uint32_t address;
    uint16_t word;  // first parameter word (Reject of the responses that carry one)
};

// Decodes the recorded messages in the order they were put. Bytes 8 to 11 are read without a size
// check, so a message needs its full 12-byte header; one with no parameters after it gets word 0.
std::vector<Sent> sent() {
    std::lock_guard lk(putMu);
    std::vector<Sent> out;
    for (auto& m : puts) {
        uint32_t a = static_cast<uint32_t>(m[8] | (m[9] << 8) | (m[10] << 16)) | (static_cast<uint32_t>(m[11]) << 24);
        out.push_back({m[4], m[5], a, static_cast<uint16_t>(m.size() >= 14 ? m[12] | (m[13] << 8) : 0)});
    }
    return out;
}

// A received message: header with application 1 and message number 5, then the parameters.
std::vector<uint8_t> indication(uint8_t command, uint32_t address, std::initializer_list<uint8_t> params) {
    // Zero-filled, so bytes not set below read as 0. Only the low length byte is written, which
    // limits a message to 255 bytes, that is 243 bytes of parameters.
    std::vector<uint8_t> m(12 + params.size(), 0);
    m[0] = static_cast<uint8_t>(m.size());
    m[2] = 1;
    m[4] = command;
    m[5] = capi::kInd;
    m[6] = 5;
    // The address goes in low byte first: 0x10101 becomes 01 01 01 00. Tests that need a
    // confirmation overwrite byte 5 afterwards.
    for (int i = 0; i < 4; ++i) m[8 + i] = static_cast<uint8_t>(address >> (8 * i));
    std::copy(params.begin(), params.end(), m.begin() + 12);
    return m;
}

// -1 means that no disconnect callback has come since the last SetUp.
int32_t lastReason = -1;
int32_t recordDisconnect(int32_t, int32_t reason, const void*, int32_t, uintptr_t) {
    lastReason = reason;
    return 0;
}

// An NCCI carries its PLCI in the low 16 bits: 0x10101 & 0xFFFF is 0x0101, so kNcci belongs to
// kPlci. kHeldPlci shares only the controller byte 0x01 with it.
constexpr uint32_t kPlci = 0x0101, kNcci = 0x10101, kHeldPlci = 0x0201;

class StateMachine : public ::testing::Test {
protected:
    // Tests also call this directly between table rows, with no TearDown in between, so it has to
    // overwrite whatever the previous row left behind.
    void SetUp() override {
        block_.assign(blk::kSize, 0);
        lib().shm.block = SharedBlock(block_.data());
        lib().driver.putMessage = recordPut;
        r_ = &instanceAt(0);
        r_->slot = 0;
        r_->applId = 1;
        r_->controller = 1;
        resetCallData(*r_, true);
        // A row of the clearing table may have set this to 1; the next row must not inherit it.
        r_->releaseWait = 0;
        lastReason = -1;
        // The record is emptied last, so that it holds only what the test itself causes.
        std::lock_guard lk(putMu);
        puts.clear();
    }
    void TearDown() override {
        // The library object outlives the fixture. Without these two resets it would keep a view
        // into block_ after that vector is destroyed, and would go on recording puts for later
        // tests.
        lib().driver.putMessage = nullptr;
        lib().shm.block = SharedBlock();
    }
    ConnectionRecord& active() { return r_->connection[0]; }
    ConnectionRecord& held() { return r_->connection[1]; }

    std::vector<uint8_t> block_;
    InstanceRecord* r_ = nullptr;
};

// Each row puts the active connection into one state, asks for clearing and checks the result, the
// following state and the messages. States 0 and 12 refuse with 10 and send nothing; an unanswered
// incoming call is rejected by CONNECT_RESP and goes to 9; active voice drops B3 first and goes to
// 7; the remaining rows send DISCONNECT_REQ and go to 8.
TEST_F(StateMachine, ClearingDependsOnTheCallState) {
    struct Case {
        const char* what;
        uint32_t state, word, direction, connected, mode;
        bool answered, releasing;
        uint32_t cause;
        uint32_t result, stateAfter;
        std::vector<std::pair<uint8_t, uint16_t>> sent;  // command/subcommand word, first parameter
    };
    const uint16_t disconnectReq = capi::kDisconnect << 8 | capi::kReq;
    const uint16_t disconnectB3Req = capi::kDisconnectB3 << 8 | capi::kReq;
    const uint16_t connectResp = capi::kConnect << 8 | capi::kResp;
    // Neighbouring rows differ in few inputs, to show which one decides. State 6 in mode 1 gives
    // 7, but mode 2 or a pending release gives 8, and a call neither answered nor connected gives
    // 9. Without a cause the Reject word is 1; with one it is the cause itself, here 0x34A2.
    const Case cases[] = {
        {"idle", 0, 1, 0, 0, 1, false, false, 0, 10, 0, {}},
        {"offered, no cause", 2, kPlci, 0, 0, 1, false, false, 0, 0, 9, {{1, 1}}},
        {"offered, network cause", 2, kPlci, 0, 0, 1, false, false, 0x34A2, 0, 9, {{1, 0x34A2}}},
        {"alerting incoming", 3, kPlci, 0, 0, 1, false, false, 0, 0, 9, {{1, 1}}},
        {"alerting outgoing", 3, kPlci, 2, 0, 1, false, false, 0, 0, 8, {{0, 0}}},
        {"outgoing set-up", 1, kPlci, 2, 0, 1, false, false, 0, 0, 8, {{0, 0}}},
        {"connected without B3", 4, kPlci, 1, 1, 1, true, false, 0, 0, 8, {{0, 0}}},
        {"active voice", 6, kNcci, 1, 1, 1, true, false, 0, 0, 7, {{2, 0}}},
        {"active outgoing", 6, kNcci, 2, 1, 1, false, false, 0, 0, 7, {{2, 0}}},
        {"active fax", 6, kNcci, 1, 1, 2, true, false, 0, 0, 8, {{0, 0}}},
        {"active while releasing", 6, kNcci, 1, 1, 1, true, true, 0, 0, 8, {{0, 0}}},
        {"B3 before the accepted call connected", 5, kNcci, 1, 0, 1, true, false, 0, 0, 8, {{0, 0}}},
        {"pre-accepted, never answered", 6, kNcci, 0, 0, 1, false, false, 0x34A2, 0, 9, {{1, 0x34A2}}},
        {"resume pending", 12, kPlci, 2, 0, 1, false, false, 0, 10, 12, {}},
    };
    // The first number of each sent pair is an index into this array, so the order here is part of
    // the table: {1, 0x34A2} expects CONNECT_RESP with Reject 0x34A2. The second number is
    // compared only for CONNECT_RESP.
    const uint16_t commands[] = {disconnectReq, connectResp, disconnectB3Req};
    for (const Case& c : cases) {
        SetUp();
        active().callState = c.state;
        active().word = c.word;
        active().direction = c.direction;
        active().connected = c.connected;
        active().answered = c.answered;
        r_->bMode = c.mode;
        r_->releaseWait = c.releasing ? 1 : 0;
        // No row uses state 99, so a match below proves that disconnectCall wrote the value, even
        // for the idle row, where it is 0.
        uint32_t stateOut = 99;
        EXPECT_EQ(disconnectCall(*r_, 0, false, &stateOut, c.cause), c.result) << c.what;
        EXPECT_EQ(active().callState.load(), c.stateAfter) << c.what;
        if (c.result == 10) {
            EXPECT_EQ(stateOut, c.state) << c.what;
        }
        auto s = sent();
        // Fatal, because the loop below indexes c.sent by the number of messages actually sent.
        ASSERT_EQ(s.size(), c.sent.size()) << c.what;
        for (size_t i = 0; i < s.size(); ++i) {
            const uint16_t want = commands[c.sent[i].first];
            EXPECT_EQ(s[i].command << 8 | s[i].subcommand, want) << c.what;
            // Only DISCONNECT_B3_REQ goes to the NCCI. For the other commands the upper half must
            // be gone: a connection whose word is 0x10101 is cleared at 0x0101.
            EXPECT_EQ(s[i].address, want == disconnectB3Req ? kNcci : kPlci & 0xFFFF) << c.what;
            if (want == connectResp) {
                EXPECT_EQ(s[i].word, c.sent[i].second) << c.what;
            }
        }
    }
}

// Argument 1 selects connection[1]. Only the held call moves, from 13 to 8, and the active one
// keeps state 6 although it too could be cleared. The null pointer shows that the caller may do
// without the state output.
TEST_F(StateMachine, ClearingTheHeldCallLeavesTheActiveOne) {
    active().callState = 6;
    active().word = kNcci;
    active().connected = 1;
    held().callState = 13;
    held().word = kHeldPlci;
    EXPECT_EQ(disconnectCall(*r_, 1, false, nullptr, 0), 0u);
    auto s = sent();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].command, capi::kDisconnect);
    EXPECT_EQ(s[0].address, kHeldPlci);
    EXPECT_EQ(held().callState.load(), 8u);
    EXPECT_EQ(active().callState.load(), 6u);

    // After a fresh SetUp there is no held call, so the same request is refused with 10 and
    // nothing is put.
    SetUp();
    EXPECT_EQ(disconnectCall(*r_, 1, false, nullptr, 0), 10u);
    EXPECT_TRUE(sent().empty());
}

TEST_F(StateMachine, ConnectB3IndIsAcceptedOnlyWhereTheCallWaitsForIt) {
    // Pairs of call state and expected Reject word. States 4 and 10 accept and move to 5; the
    // others answer with 2 and stay as they are, so the indication gets exactly one response in
    // either case.
    const std::pair<uint32_t, uint16_t> cases[] = {{4, 0}, {10, 0}, {6, 2}, {2, 2}, {5, 2}};
    for (auto [state, reject] : cases) {
        SetUp();
        active().callState = state;
        active().word = kPlci;
        auto m = indication(capi::kConnectB3, kNcci, {0});
        onConnectB3Ind(*r_, m);
        auto s = sent();
        ASSERT_EQ(s.size(), 1u) << state;
        EXPECT_EQ(s[0].command << 8 | s[0].subcommand, capi::kConnectB3 << 8 | capi::kResp);
        EXPECT_EQ(s[0].word, reject) << state;
        EXPECT_EQ(active().callState.load(), reject == 0 ? 5u : state) << state;
    }
}

// The indication is always answered first and the call falls back to state 4. Only when
// b3Confirmed is set does a DISCONNECT_REQ follow, and it must come after the response.
TEST_F(StateMachine, B3LostWithoutOurRequestLeavesClearingToTheNetwork) {
    for (uint32_t confirmed : {0u, 1u}) {
        SetUp();
        active().callState = 6;
        active().word = kNcci;
        active().b3Confirmed = confirmed;
        r_->bMode = 1;
        // The reason 0x3301, low byte first, followed by an empty NCPI structure.
        auto m = indication(capi::kDisconnectB3, kNcci, {0x01, 0x33, 0});
        onDisconnectB3Ind(*r_, m);
        auto s = sent();
        ASSERT_EQ(s.size(), confirmed ? 2u : 1u);
        EXPECT_EQ(s[0].command << 8 | s[0].subcommand, capi::kDisconnectB3 << 8 | capi::kResp);
        if (confirmed) {
            EXPECT_EQ(s[1].command << 8 | s[1].subcommand, capi::kDisconnect << 8 | capi::kReq);
        }
        EXPECT_EQ(active().callState.load(), 4u);
    }
}

TEST_F(StateMachine, EndOfACallGivesBackOnlyTheChannelItCounted) {
    callOf(*r_).cb.disconnect = recordDisconnect;
    for (bool counted : {false, true}) {
        SetUp();
        // Registered again once SetUp has reset the call data, so the check on lastReason does not
        // depend on the callback surviving that reset.
        callOf(*r_).cb.disconnect = recordDisconnect;
        // SetUp zeroes the shared block, so the count starts at 1 in both passes. An uncounted
        // call must leave it at 1, since that channel belongs to someone else; a counted one takes
        // it to 0.
        lib().block().bChannelsInUse(1).store(1);
        active().callState = 2;
        active().word = kPlci;
        active().counted = counted;
        active().networkCause = 0x3490;
        // The indication's own reason is 0, so the reported 0x3490 can only come from the
        // networkCause stored before.
        auto m = indication(capi::kDisconnect, kPlci, {0, 0});
        onDisconnectInd(*r_, m);
        EXPECT_EQ(lib().block().bChannelsInUse(1).load(), counted ? 0u : 1u);
        EXPECT_EQ(lastReason, 0x3490);
        EXPECT_EQ(active().callState.load(), 0u);
        EXPECT_EQ(active().word.load(), 1u);
    }
    // A PLCI of neither connection is answered and reported to nobody.
    SetUp();
    callOf(*r_).cb.disconnect = recordDisconnect;
    active().callState = 6;
    active().word = kNcci;
    // The low half of the active word is 0x0101, so 0x0301 does not match it. This time the
    // message does carry a reason, 0x3490, yet lastReason must stay -1.
    auto m = indication(capi::kDisconnect, 0x0301, {0x90, 0x34});
    onDisconnectInd(*r_, m);
    auto s = sent();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].command << 8 | s[0].subcommand, capi::kDisconnect << 8 | capi::kResp);
    EXPECT_EQ(lastReason, -1);
    EXPECT_EQ(active().callState.load(), 6u);
}

// A voice slot's prepared DATA_B3_REQ that lost its command is reported in the trace when its
// confirmation arrives; an intact one is not.
TEST_F(StateMachine, ConfirmationOfAnAlteredPreparedMessageIsTraced) {
    const std::string file = tavrix::testsupport::TempPath("handc20-state-" + std::to_string(getpid()) + ".trace");
    r_->windowCount = 2;
    r_->blockLength = 160;
    r_->buffers.assign(100000, 0);
    r_->bMode = 1;
    active().callState = 6;
    active().word = kNcci;
    for (const bool altered : {false, true}) {
        // Each pass starts without a file, so text traced in one pass cannot be found in the
        // other.
        std::remove(file.c_str());
        SetGlobalTrace(2, file.c_str());
        // Byte 4 is the command. Window message 1 is the one that data handle 1 in the
        // confirmation below refers to.
        r_->windowMessage(0, 1)[4] = altered ? 0x00 : capi::kDataB3;
        auto m = indication(capi::kDataB3, kNcci, {1, 0, 0, 0});  // data handle 1, Info 0
        m[5] = capi::kConf;
        onDataB3Conf(*r_, m);
        // Tracing ends before the file is opened, so nothing is still being written while it is
        // read.
        SetGlobalTrace(0, nullptr);
        std::ifstream f(file);
        std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        EXPECT_EQ(all.find("INT-> CAPI-Message altered!!!") != std::string::npos, altered) << all;
    }
    std::remove(file.c_str());
    // The instance record outlives the fixture and SetUp does not set these fields itself, so they
    // are put back here for later tests.
    r_->buffers.clear();
    r_->windowCount = 0;
    r_->bMode = 0;
}

int32_t heldKind = -1, heldResult = -1;
int32_t recordComplete(int32_t, int32_t result, int32_t, int32_t kind, uintptr_t) {
    heldResult = result;
    heldKind = kind;
    return 0;
}

// A wave list played on the held connection (flags bit 31) goes out on that connection's
// NCCI and completes with bit 31 in the kind; without a held B3 connection it is refused.
TEST_F(StateMachine, PlayOnTheHeldConnection) {
    constexpr uint32_t kHeldNcci = 0x10201;
    const std::string wave = tavrix::testsupport::TempPath("handc20-held-" + std::to_string(getpid()) + ".wav");
    {
        // Header of 44 bytes: format 6 (A-law), one channel, 0x1F40 = 8000 samples and bytes per
        // second, 8 bits, 0x140 = 320 bytes of data. The RIFF size at offset 4 is filled in below.
        std::vector<uint8_t> b = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,
                                  6, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x40, 0x1F, 0, 0, 1, 0, 8, 0,
                                  'd', 'a', 't', 'a', 0x40, 0x01, 0, 0};
        b.insert(b.end(), 320, 0xD5);  // two blocks
        // The RIFF size leaves out the first 8 bytes: 44 + 320 - 8 = 356.
        const uint32_t riff = static_cast<uint32_t>(b.size() - 8);
        for (int i = 0; i < 4; ++i) b[4 + i] = static_cast<uint8_t>(riff >> (8 * i));
        // The temporary stream closes at the end of the statement, so the file is complete before
        // the library opens it.
        std::ofstream(wave, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    }
    // startupError is shared by the whole library; the old value is kept and put back at the end.
    const uint32_t startup = lib().startupError.load();
    lib().startupError = 0;
    const int32_t handle = 0x7A11;
    r_->handle = handle;
    r_->windowCount = 2;
    r_->blockLength = 160;
    r_->buffers.assign(100000, 0);
    // Each window message carries its own index as data handle, which is why the confirmations
    // below use 0 and 1.
    for (uint32_t w = 0; w < 2; ++w) {
        CapiOut out(r_->windowMessage(1, w), capi::kDataB3Size);
        InitMessage(out, capi::kDataB3, capi::kReq);
        SetDataHandle(out, static_cast<uint16_t>(w));
        SetNcci(out, kHeldNcci);  // as B3 activation prepares the held connection's window
    }
    r_->bMode = 1;
    callOf(*r_).law = kLawAlaw;
    active().callState = 6;
    active().word = kNcci;
    char names[256] = {};
    std::strncpy(names, wave.c_str(), sizeof names - 1);
    int32_t count = 1, position = 0;
    ASSERT_EQ(ZELO32_ON_COMPLETE(handle, recordComplete), 0);
    // The active connection is in state 6 and could play, but the request must not fall back to
    // it.
    EXPECT_EQ(ZELO32_SENDWAVE2(handle, &count, names, 0x80000000u, &position), 10);  // no held call

    held().callState = 6;
    held().word = kHeldNcci;
    voiceActive(*r_, 1);
    // The refused call received a pointer to count, so it is set again before the second try.
    count = 1;
    {
        std::lock_guard lk(putMu);
        puts.clear();
    }
    ASSERT_EQ(ZELO32_SENDWAVE2(handle, &count, names, 0x80000000u, &position), 0);
    std::vector<uint32_t> addresses;
    {
        std::lock_guard lk(putMu);
        for (auto& m : puts) addresses.push_back(m[8] | m[9] << 8 | m[10] << 16 | static_cast<uint32_t>(m[11]) << 24);
    }
    // 320 bytes in blocks of 160 make two messages, which just fill the window of two, so both go
    // out before any confirmation.
    EXPECT_EQ(addresses, (std::vector<uint32_t>{kHeldNcci, kHeldNcci}));
    for (uint16_t slot : {0, 1}) {
        auto conf = indication(capi::kDataB3, kHeldNcci, {static_cast<uint8_t>(slot), 0, 0, 0});
        conf[5] = capi::kConf;
        onDataB3Conf(*r_, conf);
    }
    EXPECT_EQ(heldResult, 0);
    // Bit 31 makes the signed kind negative, hence the comparison as unsigned.
    EXPECT_EQ(static_cast<uint32_t>(heldKind), 0x80000000u);

    std::remove(wave.c_str());
    // Voice on the held connection is ended while the window buffers still exist.
    voiceEndConnection(*r_, 1);
    r_->handle = 0;
    r_->buffers.clear();
    r_->windowCount = 0;
    r_->bMode = 0;
    lib().startupError = startup;
}

}  // namespace
