// DTMF rules of an instance without a controller: the facility state table, the delayed
// switch-off with its digit buffer, the delivery's clamping over interconnected instances,
// the characters of the facility indication and of the software detector.
#include <gtest/gtest.h>

#include <spandsp.h>

#include <map>
#include <string>
#include <vector>

#include "media/HandwaveDtmfLine.h"
#include "media/HandwaveG711.h"
#include "core/InternalInstance.h"
#include "core/SetupLibrary.h"
#include "core/SetupSharedBlock.h"
#include "tavrix/platform/Clock.h"

namespace {

using namespace zelo32;

// Records the facility requests; the put result and the line's state are set by the case.
class FakePort : public DtmfPort {
public:
    // Zero stands for an accepted request; a case sets 7, say, to make putFacility fail without a
    // controller.
    uint32_t putResult = 0;
    bool dtmf = true;
    bool active = true;
    // Function numbers in the order they were requested. Refused requests are listed too, so a
    // case can tell "tried and failed" from "never sent".
    std::vector<uint16_t> functions;
    std::vector<CapiBytes> parameters;
    std::vector<std::string> debugLines;

    // The parameter is a length-prefixed structure: byte 0 is the length, bytes 1 and 2 the
    // function with the low byte first. {7, 250, 0, ...} thus gives 250 + (0 << 8) = 250. It must
    // hold at least three bytes, as nothing is checked here.
    uint32_t putFacility(const CapiBytes& p) override {
        parameters.push_back(p);
        functions.push_back(static_cast<uint16_t>(p[1] | (p[2] << 8)));
        return putResult;
    }
    bool controllerHasDtmf() override { return dtmf; }
    bool callActive() override { return active; }
    void trace(const std::string&) override {}
    // These lines are kept because starting the software detector writes one with its threshold;
    // the cases take that as the sign that it was initialised.
    void debug(const std::string& line) override { debugLines.push_back(line); }
};

// Only its address matters: the cases that register it look at the line's state and its buffer,
// not at delivered digits.
int32_t noteDigits(int32_t, const char*, uintptr_t) { return 0; }

enum class Ev { Start, Stop, Conf, B3 };

// One transition of the facility state. In the rows, 0 is off, 1 start sent, 2 start waiting for
// B3, 3 active, 4 stop sent and 5 stop sent with a new start wanted after it.
struct Row {
    const char* name;
    uint16_t from;
    Ev event;
    uint16_t info;       // Info of the confirmation
    uint32_t put;        // put result
    bool callActive;
    bool callback;       // a callback is registered
    uint16_t to;
    // Function numbers requested during the event, 1 to start and 2 to stop; empty when the line
    // must change state, or stay as it is, without a request.
    std::vector<uint16_t> sent;
    bool software;       // the software detector was initialised
};

TEST(DtmfFacilityTable, EveryTransition) {
    // A failed start ends in state 0 with the software detector running, whether the put fails or
    // the confirmation carries an Info. A failed stop returns to 3, because the controller is
    // still detecting. A start during a stop sends nothing yet: it goes from 4 to 5, and the
    // confirmation of the stop then sends function 1.
    const std::vector<Row> rows = {
        {"start sent", 0, Ev::Start, 0, 0, true, false, 1, {1}, false},
        {"start put failure falls back", 0, Ev::Start, 0, 7, true, false, 0, {1}, true},
        {"start before B3 waits", 0, Ev::Start, 0, 0, false, false, 2, {}, false},
        {"B3 carries the waiting start out", 2, Ev::B3, 0, 0, true, false, 1, {1}, false},
        {"B3 starts even with a callback", 2, Ev::B3, 0, 0, true, true, 1, {1}, false},
        {"B3 start put failure", 2, Ev::B3, 0, 7, true, false, 0, {1}, true},
        {"start confirmed", 1, Ev::Conf, 0, 0, true, false, 3, {}, false},
        {"start refused", 1, Ev::Conf, 0x300B, 0, true, false, 0, {}, true},
        {"stop sent", 3, Ev::Stop, 0, 0, true, false, 4, {2}, false},
        {"stop put failure", 3, Ev::Stop, 0, 7, true, false, 3, {2}, false},
        {"stop without a call", 3, Ev::Stop, 0, 0, false, false, 0, {}, false},
        {"stop confirmed", 4, Ev::Conf, 0, 0, true, false, 0, {}, false},
        {"stop refused", 4, Ev::Conf, 0x300B, 0, true, false, 3, {}, false},
        {"start while stopping", 4, Ev::Start, 0, 0, true, false, 5, {}, false},
        {"restart after the stop", 5, Ev::Conf, 0, 0, true, false, 1, {1}, false},
        {"restart put failure", 5, Ev::Conf, 0, 7, true, false, 0, {1}, true},
        {"start while active", 3, Ev::Start, 0, 0, true, false, 3, {}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DtmfLine d;
        FakePort port;
        port.putResult = row.put;
        port.active = row.callActive;
        // The state is set directly, so each row stands alone and does not depend on the
        // transitions that would normally lead there.
        d.facilityState = row.from;
        d.callback = row.callback ? noteDigits : nullptr;
        uint32_t rc = 0;
        switch (row.event) {
        case Ev::Start: rc = d.start(port, 0); break;
        case Ev::Stop: rc = d.stop(port); break;
        case Ev::Conf: d.facilityConfirmed(port, row.info); break;
        case Ev::B3: d.b3Active(port, false); break;
        }
        EXPECT_EQ(d.facilityState, row.to);
        EXPECT_EQ(port.functions, row.sent);
        EXPECT_EQ(!port.debugLines.empty(), row.software);
        if (row.event == Ev::Start || row.event == Ev::Stop) {
            // A put failure is reported even when the software detector takes over: "start put
            // failure falls back" returns 7 and still ends in state 0 with the detector on.
            // Without a request, as in "start before B3 waits", the result is 0.
            EXPECT_EQ(rc, row.sent.empty() ? 0 : row.put);
        }
    }
}

TEST(DtmfFacilityTable, ModeSelectsFunctionsAndCharacteristics) {
    DtmfLine d;
    FakePort port;
    // The top bit of the mode selects functions 250 and 251 in place of 1 and 2. The 40 in the low
    // bits then has no place in the request.
    EXPECT_EQ(d.start(port, 0x80000000u | 40), 0u);
    // Confirming the start brings the line to active, the state from which the table shows stop
    // sending its request.
    d.facilityConfirmed(port, 0);
    EXPECT_EQ(d.stop(port), 0u);
    EXPECT_EQ(port.functions, (std::vector<uint16_t>{250, 251}));
    // Function 250 carries no characteristics: the structure ends after the empty digits.
    EXPECT_EQ(port.parameters[0], (CapiBytes{7, 250, 0, 0, 0, 0, 0, 0}));

    DtmfLine e;
    FakePort p2;
    e.start(p2, 50);
    // Length 10 is 2 bytes of function, 2 + 2 of zero durations, 1 for the empty digits and 3 for
    // the characteristics: their own length 2, then 50 with the low byte first.
    EXPECT_EQ(p2.parameters[0], (CapiBytes{10, 1, 0, 0, 0, 0, 0, 0, 2, 50, 0}));

    // Without the controller's DTMF the software detector starts with the threshold of the mode.
    DtmfLine f;
    FakePort p3;
    p3.dtmf = false;
    EXPECT_EQ(f.start(p3, 100), 0u);
    EXPECT_TRUE(p3.functions.empty());
    // The state describes the controller's facility only, so it stays off while the software
    // detector runs.
    EXPECT_EQ(f.facilityState, dtmf_state::kOff);
    // For mode 100 this is 160000 - 136000 = 24000, the number in the debug line below; a higher
    // mode gives a lower threshold.
    EXPECT_EQ(f.detector.threshold(), 160000u - 1360u * 100u);
    ASSERT_EQ(p3.debugLines.size(), 1u);
    EXPECT_EQ(p3.debugLines[0], "DTMF-tresh    24000 ");
}

TEST(DtmfRegistration, DelayedOffBuffersAndHandsOverOrDrops) {
    for (bool bufferDtmf : {true, false}) {
        SCOPED_TRACE(bufferDtmf);
        DtmfOptions o;
        o.bufferDtmf = bufferDtmf;
        DtmfLine d;
        FakePort port;
        port.dtmf = false;
        EXPECT_EQ(d.setCallback(port, noteDigits, 0, o, nullptr), 0u);
        EXPECT_EQ(d.sinkFor(), DtmfLine::Sink::Callback);
        // Removal does not stop detection at once. It starts a countdown of two ticks in which
        // digits go to the buffer, whatever bufferDtmf says; the option decides only at the next
        // registration whether they are handed over.
        d.removeCallback(o);
        EXPECT_EQ(d.offCountdown, 2u);
        EXPECT_EQ(d.sinkFor(), DtmfLine::Sink::Buffer);
        EXPECT_TRUE(d.softwareRunning());
        d.buffer("5");
        d.buffer(" ");
        // The first of the two ticks only counts down, and -1 says that nothing was switched off.
        // The registration below therefore still comes in time.
        EXPECT_EQ(d.tick(port, o), -1);
        // A preset text tells a string left untouched from one overwritten with an empty buffer.
        std::string handOver = "unchanged";
        EXPECT_EQ(d.setCallback(port, noteDigits, 0, o, &handOver), 0u);
        EXPECT_EQ(handOver, bufferDtmf ? "5 " : "unchanged");
        // The buffer is emptied in both cases, so digits that were not handed over cannot turn up
        // in a later registration.
        EXPECT_TRUE(d.digits.empty());
        EXPECT_EQ(d.offCountdown, 0u);
    }
}

TEST(DtmfRegistration, CountdownEndStopsTheFacilityAndLosesTheBuffer) {
    DtmfOptions o;
    DtmfLine d;
    FakePort port;
    d.setCallback(port, noteDigits, 0, o, nullptr);
    // Without this confirmation the line would still be in start sent, and the end of the
    // countdown would not be tested against an active facility.
    d.facilityConfirmed(port, 0);
    ASSERT_EQ(d.facilityState, dtmf_state::kActive);
    d.removeCallback(o);
    // More digits than the buffer takes: the excess is dropped and the size stays at the limit.
    d.buffer(std::string(300, '7'));
    EXPECT_EQ(d.digits.size(), kDigitBufferMax);
    EXPECT_EQ(d.tick(port, o), -1);
    // The second tick ends the countdown: it discards the digits and sends the stop, and 0 is
    // returned in place of -1. Later ticks find no countdown and give -1 again.
    EXPECT_EQ(d.tick(port, o), 0);
    EXPECT_TRUE(d.digits.empty());
    EXPECT_EQ(d.facilityState, dtmf_state::kStopSent);
    EXPECT_EQ(d.sinkFor(), DtmfLine::Sink::Lost);
    EXPECT_EQ(d.tick(port, o), -1);

    // DTMFALWAYSON keeps detection on: removing the callback only clears it.
    o.alwaysOn = true;
    DtmfLine a;
    a.setCallback(port, noteDigits, 0, o, nullptr);
    a.facilityConfirmed(port, 0);
    a.removeCallback(o);
    EXPECT_EQ(a.offCountdown, 0u);
    EXPECT_EQ(a.facilityState, dtmf_state::kActive);
}

// The role follows the character received, not the one returned: 'Y' and 'X' both come back as 'X'
// with mapping on, yet set role 1 and role 2. An ordinary digit leaves the role alone.
TEST(DtmfRegistration, ToneRoleAndMapCed) {
    DtmfLine d;
    EXPECT_EQ(d.classify('Y', true), 'X');
    EXPECT_EQ(d.toneRole, 1);
    EXPECT_EQ(d.classify('y', true), 'x');
    EXPECT_EQ(d.classify('Y', false), 'Y');
    EXPECT_EQ(d.classify('X', true), 'X');
    EXPECT_EQ(d.toneRole, 2);
    EXPECT_EQ(d.classify('5', true), '5');
    EXPECT_EQ(d.toneRole, 2);
}

// ---------------------------------------------------------------- instance glue

struct Seen {
    std::vector<std::string> texts;
};
// Texts are filed by instance handle, since the callbacks are registered with a user value of 0.
// The map outlives a test, so SetUp clears it.
std::map<int32_t, Seen>& seen() {
    static std::map<int32_t, Seen> s;
    return s;
}
int32_t record(int32_t handle, const char* text, uintptr_t) {
    seen()[handle].texts.emplace_back(text);
    return 0;
}

// Two instances on a plain shared block with the options of each case.
class DtmfDeliveryTest : public ::testing::Test {
protected:
    // The library's shared block is replaced by a zeroed one owned by the fixture, so options not
    // set here are 0. The block must be in place before the tables are built and the instances
    // reset.
    void SetUp() override {
        block_.assign(blk::kSize, 0);
        saved_ = lib().shm.block;
        lib().shm.block = SharedBlock(block_.data());
        b().setU32(blk::MAPCED, 1);
        b().setU32(blk::BUFFERDTMF, 1);
        b().setU32(blk::DTMFCLAMPING, 1);
        b().setU32(blk::CLAMPTIME, 250);
        BuildG711Tables(block_.data() + blk::G711Tables, false);
        for (int i = 0; i < 2; ++i) {
            InstanceRecord& r = instanceAt(i);
            r.slot = i;
            // Handles are 0x100 and 0x101; texts() reads those of 0x100, so only what reaches the
            // first instance is compared.
            r.handle = 0x100 + i;
            r.callKind = 1;
            dtmfReset(r, true);
        }
        seen().clear();
    }
    // The instance records outlive the test and are cleared for the next one. The saved block is
    // put back last, before block_ is freed, or the library would keep pointing into released
    // memory.
    void TearDown() override {
        for (int i = 0; i < 2; ++i) {
            dtmfReset(instanceAt(i), true);
            instanceAt(i).handle = 0;
        }
        lib().shm.block = saved_;
    }
    SharedBlock& b() { return lib().shm.block; }
    InstanceRecord& a() { return instanceAt(0); }
    InstanceRecord& peer() { return instanceAt(1); }
    std::vector<std::string>& texts() { return seen()[0x100].texts; }
    static uint32_t now() { return tavrix::platform::Clock::real().tickCount(); }

    std::vector<uint8_t> block_;
    SharedBlock saved_;
};

// A call that ends while its callback is registered (the caller hangs up in a key wait) takes
// the registration with it: the next call's key wait starts the facility again.
TEST_F(DtmfDeliveryTest, TheEndOfACallTakesItsRegistrationWithIt) {
    DtmfLine& d = dtmfOf(a());
    FakePort port;
    const DtmfOptions o;
    ASSERT_EQ(d.setCallback(port, record, 0, o, nullptr), 0u);
    d.facilityConfirmed(port, 0);
    ASSERT_EQ(d.facilityState, dtmf_state::kActive);
    dtmfReset(a(), false);
    EXPECT_EQ(d.callback, nullptr);
    // The next call switches detection off at its start, then its key wait registers.
    d.removeCallback(o);
    // Forgets the first call's start, so that the list below shows only what the second
    // registration requests.
    port.functions.clear();
    ASSERT_EQ(d.setCallback(port, record, 0, o, nullptr), 0u);
    // Had the state stayed active over the end of the call, this start would send nothing, as in
    // the table's "start while active", and the list would be empty.
    EXPECT_EQ(port.functions, std::vector<uint16_t>{1});
    EXPECT_EQ(d.facilityState, dtmf_state::kStartSent);
}

TEST_F(DtmfDeliveryTest, ClampingOverInterconnectedInstances) {
    struct Case {
        const char* name;
        uint32_t clamping;
        uint32_t callKind;
        uint8_t flag;
        char peerDigit;
        uint32_t ago;
        bool delivered;
    } cases[] = {
        {"same digit within 250 ms", 1, 1, 2, '5', 100, false},
        {"same digit after 250 ms", 1, 1, 2, '5', 300, true},
        {"other digit", 1, 1, 2, '6', 100, true},
        {"not interconnected", 1, 1, 0, '5', 100, true},
        {"clamping 1 only for call kind 1", 1, 2, 2, '5', 100, true},
        {"clamping 2 for every call", 2, 2, 2, '5', 100, false},
        {"clamping off", 0, 1, 2, '5', 100, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        texts().clear();
        b().setU32(blk::DTMFCLAMPING, c.clamping);
        a().callKind = c.callKind;
        DtmfLine& d = dtmfOf(a());
        d.callback = record;
        // The index is the peer's slot. With flag 2 the peer's last digit is compared; with 0 it
        // is ignored, and the same digit 100 ms later is delivered.
        d.interconnect[1] = c.flag;
        // Clears what the case before left, so that a '5' found afterwards can only come from this
        // delivery.
        d.lastDigit = 0;
        dtmfOf(peer()).lastDigit = c.peerDigit;
        // The peer's digit is dated back from the real clock. Ages of 100 and 300 ms lie well to
        // either side of the 250 ms limit, so the short time until delivery does not change the
        // outcome.
        dtmfOf(peer()).lastDigitTime = now() - c.ago;
        deliverDtmf(a(), "5");
        EXPECT_EQ(texts(), c.delivered ? std::vector<std::string>{"5"} : std::vector<std::string>{});
        // A dropped digit leaves the last digit as it was.
        EXPECT_EQ(d.lastDigit.load(), c.delivered ? '5' : 0);
    }
    // The blank is never clamped.
    dtmfOf(peer()).lastDigit = ' ';
    dtmfOf(peer()).lastDigitTime = now();
    texts().clear();
    deliverDtmf(a(), " ");
    EXPECT_EQ(texts(), std::vector<std::string>{" "});
}

// Mapping comes before stripping: 'Y' becomes 'X' and is then removed by the strip set "X". A
// stripped character takes its blank with it, so "X5" gives just "5" and " ".
TEST_F(DtmfDeliveryTest, FacilityDigitsWithBlanksStripAndMapCed) {
    struct Case {
        const char* name;
        const char* digits;
        const char* strip;
        uint32_t mapCed;
        uint32_t mode;
        std::vector<std::string> expected;
    } cases[] = {
        {"digits with blanks", "12", "", 1, 0, {"1", " ", "2", " "}},
        {"no blank with bit 30", "12", "", 1, kDtmfModeNoBlank, {"1", "2"}},
        {"answer tone as calling tone", "Y", "", 1, 0, {"X", " "}},
        {"answer tone kept", "Y", "", 0, 0, {"Y", " "}},
        {"calling tone stripped", "X5", "X", 1, 0, {"5", " "}},
        {"mapped answer tone stripped", "Y", "X", 1, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        texts().clear();
        b().setText(blk::STRIPDTMF, blk::STRIPDTMF_SIZE, c.strip);
        b().setU32(blk::MAPCED, c.mapCed);
        DtmfLine& d = dtmfOf(a());
        d.callback = record;
        d.mode = c.mode;
        const std::string s = c.digits;
        // CapiIn gets a pointer into s, which therefore has to live until the indication returns.
        dtmfFacilityIndication(a(), CapiIn(reinterpret_cast<const uint8_t*>(s.data()), s.size()));
        EXPECT_EQ(texts(), c.expected);
    }
    // Without a callback and without the countdown nothing is kept; a tone still sets the role.
    DtmfLine& d = dtmfOf(a());
    d.callback = nullptr;
    texts().clear();
    const std::string x = "X";
    dtmfFacilityIndication(a(), CapiIn(reinterpret_cast<const uint8_t*>(x.data()), 1));
    EXPECT_TRUE(texts().empty());
    EXPECT_EQ(d.toneRole, 2);
    EXPECT_TRUE(d.digits.empty());
}

TEST_F(DtmfDeliveryTest, SoftwareDetectorOverReceivedAlawAudio) {
    // A key from spandsp's generator, A-law in controller order (SWAPBITS 0: bit-reversed).
    dtmf_tx_state_t* tx = dtmf_tx_init(nullptr);
    dtmf_tx_set_level(tx, -10, 0);
    // 100 ms of tone and 100 ms of pause are 800 + 800 samples at 8000 Hz, so two keys need about
    // 3200 of the 8000 provided. The pause after the last key lets the detector see its end and
    // report the blank.
    dtmf_tx_set_timing(tx, 100, 100);
    dtmf_tx_put(tx, "7#", -1);
    std::vector<int16_t> pcm(8000);
    const int n = dtmf_tx(tx, pcm.data(), static_cast<int>(pcm.size()));
    dtmf_tx_free(tx);
    std::vector<uint8_t> line(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) line[static_cast<size_t>(i)] = kBitReverse[linear_to_alaw(pcm[static_cast<size_t>(i)])];

    DtmfLine& d = dtmfOf(a());
    FakePort port;
    port.dtmf = false;
    d.setCallback(port, record, 0, DtmfOptions{}, nullptr);
    // Blocks of 160 bytes are 20 ms of audio, so a key spans several calls and the detector has to
    // carry its state from one to the next. The minimum keeps a short last block within the data.
    for (size_t off = 0; off < line.size(); off += 160)
        dtmfDataIndication(a(), line.data() + off, static_cast<uint32_t>(std::min<size_t>(160, line.size() - off)));
    EXPECT_EQ(texts(), (std::vector<std::string>{"7", " ", "#", " "}));

    // After the callback is removed the digits are buffered for the next registration.
    texts().clear();
    // No tick is run after this, so the countdown does not end and the whole second pass falls
    // into the buffering time.
    d.removeCallback(DtmfOptions{});
    for (size_t off = 0; off < line.size(); off += 160)
        dtmfDataIndication(a(), line.data() + off, static_cast<uint32_t>(std::min<size_t>(160, line.size() - off)));
    EXPECT_TRUE(texts().empty());
    // Blanks are buffered along with the digits, so the next registration gets the same sequence a
    // callback would have seen, joined into one string.
    EXPECT_EQ(d.digits, "7 # ");
}

}  // namespace
