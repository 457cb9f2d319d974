// The sound card against a scripted device and call: the start phase of both directions, the
// 16-bit fallback, the input conversion checked with spandsp's G.711, busy slots, the format
// test, and ALSA's null device.
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>

#include "media/HandwaveSoundCard.h"
#include "handwave_test_support.h"

namespace {

using namespace zelo32;

// The log belongs to the backend, not to the device, so a test can still read it after the card
// has let its device go.
struct DeviceLog {
    std::vector<std::vector<uint8_t>> writes;
    SoundFormat opened = SoundFormat::Alaw;
    int opens = 0, closes = 0;
};

// Output is recorded, but recording yields nothing: read() parks its caller until abort(). Tests
// hand recorded blocks to the card's input() themselves.
class FakeDevice : public SoundDevice {
public:
    FakeDevice(std::set<SoundFormat> formats, DeviceLog& log) : formats_(std::move(formats)), log_(log) {}
    uint32_t open(SoundFormat f, uint32_t) override {
        // Refused before the log is touched, so opens counts successful openings only.
        if (!formats_.count(f)) return sound_code::kFormat;
        log_.opened = f;
        ++log_.opens;
        return 0;
    }
    uint32_t write(const uint8_t* d, uint32_t n) override {
        // The bytes are copied, since the pointer is the card's own buffer and need not hold the
        // same data later.
        log_.writes.emplace_back(d, d + n);
        return 0;
    }
    uint32_t read(uint8_t*, uint32_t) override {
        std::unique_lock lk(mu_);
        // The predicate covers an abort that came before the wait. The flag is not reset, so an
        // aborted device stays aborted.
        cv_.wait(lk, [&] { return aborted_; });
        return sound_code::kNotOpen;
    }
    uint32_t close() override {
        ++log_.closes;
        return 0;
    }
    void abort() override {
        // The flag changes under the mutex that the waiting read holds while testing it; otherwise
        // the wake-up could fall between test and sleep and be lost.
        std::lock_guard lk(mu_);
        aborted_ = true;
        cv_.notify_all();
    }
    bool supports(SoundFormat f) override { return formats_.count(f) != 0; }

private:
    std::set<SoundFormat> formats_;
    DeviceLog& log_;
    std::mutex mu_;
    std::condition_variable cv_;
    bool aborted_ = false;
};

// Each device gets a copy of the format set when it is made, so a test must change out or in
// before it opens the card.
class FakeBackend : public SoundBackend {
public:
    std::set<SoundFormat> out{SoundFormat::Alaw, SoundFormat::Ulaw, SoundFormat::Pcm16};
    std::set<SoundFormat> in{SoundFormat::Alaw, SoundFormat::Ulaw, SoundFormat::Pcm16};
    DeviceLog outLog, inLog;
    std::unique_ptr<SoundDevice> make(int32_t, bool capture) override {
        return std::make_unique<FakeDevice>(capture ? in : out, capture ? inLog : outLog);
    }
};

class FakePort : public SoundPort {
public:
    FakePort(uint32_t window, uint32_t block) : data(window, std::vector<uint8_t>(block)), busy(window, false) {}
    // Reports that there is no call and leaves the function unrun; tests pass the line coding to
    // input() directly instead.
    bool withCall(const std::function<void(const LineCoding&)>&) override { return false; }
    uint8_t* slotData(uint32_t s) override { return data[s].data(); }
    bool slotBusy(uint32_t s) override { return busy[s]; }
    uint32_t putBlock(uint32_t s, uint32_t bytes) override {
        // Copies the slot as it stands at sending, because the card fills the same slot again once
        // the window has gone round. Nothing here marks the slot busy: a sent block stays
        // unconfirmed until the test calls confirmed().
        sent.emplace_back(s, std::vector<uint8_t>(data[s].begin(), data[s].begin() + bytes));
        return 0;
    }
    std::vector<std::vector<uint8_t>> data;
    std::vector<bool> busy;
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> sent;
};

// Small enough to write blocks out by hand. A block is 4 samples: 4 bytes in A-law or u-law, 8
// bytes in 16-bit PCM.
constexpr uint32_t kWindow = 7, kBlock = 4;

class SoundCardTest : public ::testing::Test {
protected:
    void SetUp() override {
        card.configure(kWindow, kBlock);
        useLine(kLawAlaw, false);
    }
    // card is declared before backend and port and is therefore destroyed after them. Closing here
    // lets the devices go while the logs they refer to still exist.
    void TearDown() override { card.closeAll(); }
    // Rebuilds the tables in place for the wanted bit order and points the line at them. region_
    // is overwritten, so call this before blocks flow, not between them.
    void useLine(uint8_t law, bool swapBits) {
        BuildG711Tables(region_, swapBits);
        tables_.emplace(region_);
        line.tables = &*tables_;
        line.law = law;
        line.swapBits = swapBits;
    }
    // Gives the card both forms of one block, the law bytes and their decoded samples, with the
    // length counted in samples; which form is written depends on the format the device was opened
    // in.
    void receive(const std::vector<uint8_t>& standard) {
        std::vector<int16_t> s(standard.size());
        for (size_t i = 0; i < s.size(); ++i) s[i] = int16_t(alaw_to_linear(standard[i]));
        card.output(standard.data(), s.data(), uint32_t(standard.size()));
    }

    SoundCard card;
    FakeBackend backend;
    FakePort port{kWindow, kBlock};
    LineCoding line;
    alignas(16) unsigned char region_[kG711RegionSize];
    std::optional<G711Tables> tables_;
};

// With a prequeue of 3 the first block is held back and the second call writes both, as two
// separate writes and in order, so playing starts with a reserve.
TEST_F(SoundCardTest, PrequeueThreeHoldsTheFirstBlockAndWritesTwoWithTheSecond) {
    ASSERT_EQ(card.openOutput(backend, 0, kLawAlaw, 3), 0u);
    EXPECT_EQ(backend.outLog.opened, SoundFormat::Alaw);
    receive({1, 2, 3, 4});
    EXPECT_TRUE(backend.outLog.writes.empty());
    receive({5, 6, 7, 8});
    ASSERT_EQ(backend.outLog.writes.size(), 2u);
    EXPECT_EQ(backend.outLog.writes[0], (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(backend.outLog.writes[1], (std::vector<uint8_t>{5, 6, 7, 8}));
    receive({9, 9});  // afterwards each block as it comes, short ones too
    ASSERT_EQ(backend.outLog.writes.size(), 3u);
    EXPECT_EQ(backend.outLog.writes[2], (std::vector<uint8_t>{9, 9}));
}

TEST_F(SoundCardTest, ADeviceWithoutTheLawGetsDecodedSixteenBitSamples) {
    backend.out = {SoundFormat::Pcm16};
    ASSERT_EQ(card.openOutput(backend, 0, kLawAlaw, 3), 0u);
    EXPECT_EQ(card.outputFormat(), SoundFormat::Pcm16);
    // The quietest and loudest codes of both signs: 0x55 is -8, 0xD5 is +8, 0x2A is -32256 and
    // 0xAA is +32256, so a wrong sign or byte order shows.
    receive({0x55, 0xD5, 0x2A, 0xAA});
    receive({0x55, 0xD5, 0x2A, 0xAA});
    ASSERT_EQ(backend.outLog.writes.size(), 2u);
    const auto& w = backend.outLog.writes[0];
    ASSERT_EQ(w.size(), 8u);
    const uint8_t law[4] = {0x55, 0xD5, 0x2A, 0xAA};
    // Samples are stored low byte first, -8 as F8 FF; the cast to int16_t brings the sign back.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(int16_t(w[2 * i] | w[2 * i + 1] << 8), alaw_to_linear(law[i])) << i;
}

TEST_F(SoundCardTest, OpeningTwiceAndClosingUnopenedAreRefused) {
    EXPECT_EQ(card.closeOutput(), sound_code::kNotOpen);
    EXPECT_EQ(card.closeInput(), sound_code::kNotOpen);
    ASSERT_EQ(card.openOutput(backend, 0, kLawAlaw, 3), 0u);
    EXPECT_EQ(card.openOutput(backend, 0, kLawAlaw, 3), sound_code::kStillPlaying);
    EXPECT_EQ(card.openInput(backend, 0, 0x99, 3, port), voice_code::kUnknownLaw);
    // With neither the law nor 16-bit PCM on offer there is nothing to fall back to.
    backend.in = {};
    EXPECT_EQ(card.openInput(backend, 0, kLawAlaw, 3, port), sound_code::kFormat);
    // The refused second opening must have left the first one in place, or this close would fail.
    EXPECT_EQ(card.closeOutput(), 0u);
    EXPECT_EQ(card.closeOutput(), sound_code::kNotOpen);
}

struct InputCase {
    const char* name;
    SoundFormat device;
    bool swapBits;
};

class InputTest : public SoundCardTest, public ::testing::WithParamInterface<InputCase> {};

// What the controller must get: the line law's standard bytes, turned round for a controller
// that keeps line order.
std::vector<uint8_t> controllerBytes(std::vector<uint8_t> standard, bool swapBits) {
    // Turning round reverses the bits within each byte: 0x13 becomes 0xC8.
    if (!swapBits)
        for (auto& b : standard) b = handwave_test::reverse(b);
    return standard;
}

TEST_P(InputTest, RecordedBlocksReachTheLineInControllerOrder) {
    const InputCase c = GetParam();
    // A device is opened in the line's law or in 16-bit PCM: a u-law device serves a u-law line.
    const uint8_t law = c.device == SoundFormat::Ulaw ? kLawUlaw : kLawAlaw;
    useLine(law, c.swapBits);
    backend.in = {c.device};
    ASSERT_EQ(card.openInput(backend, 0, law, 3, port), 0u);
    ASSERT_EQ(card.inputFormat(), c.device);
    // Eight codes make exactly two blocks, the number needed to get past the start phase.
    const std::vector<uint8_t> alaw = {0x55, 0xD5, 0x2A, 0x9F, 0x13, 0xE4, 0x80, 0x00};
    std::vector<uint8_t> recorded, expected;
    for (uint8_t a : alaw) {
        if (c.device == SoundFormat::Alaw) {
            recorded.push_back(a);
            expected.push_back(a);
        } else if (c.device == SoundFormat::Ulaw) {
            recorded.push_back(alaw_to_ulaw(a));
            expected.push_back(alaw_to_ulaw(a));
        } else {
            // Decoding an A-law code and coding the sample again gives the same code, so the
            // expected byte is the one we started from.
            const int16_t s = alaw_to_linear(a);
            recorded.push_back(uint8_t(s & 0xFF));
            // The shift is done on the unsigned value so that a negative sample yields its plain
            // high byte.
            recorded.push_back(uint8_t(uint16_t(s) >> 8));
            expected.push_back(a);
        }
    }
    // The second block starts 8 bytes on in 16-bit PCM and 4 bytes on in a law format; the card
    // must take 4 samples either way.
    const size_t step = c.device == SoundFormat::Pcm16 ? 2 * kBlock : kBlock;
    card.input(recorded.data(), line, port);
    EXPECT_TRUE(port.sent.empty());  // start phase
    card.input(recorded.data() + step, line, port);
    ASSERT_EQ(port.sent.size(), 2u);
    // The held block goes out first, so slots are used in the order of recording.
    EXPECT_EQ(port.sent[0].first, 0u);
    EXPECT_EQ(port.sent[1].first, 1u);
    std::vector<uint8_t> got = port.sent[0].second;
    got.insert(got.end(), port.sent[1].second.begin(), port.sent[1].second.end());
    EXPECT_EQ(got, controllerBytes(expected, c.swapBits));
}

INSTANTIATE_TEST_SUITE_P(Devices, InputTest,
                         ::testing::Values(InputCase{"alawLineOrder", SoundFormat::Alaw, false},
                                           InputCase{"alawStandard", SoundFormat::Alaw, true},
                                           InputCase{"ulawLineOrder", SoundFormat::Ulaw, false},
                                           InputCase{"ulawStandard", SoundFormat::Ulaw, true},
                                           InputCase{"pcm16LineOrder", SoundFormat::Pcm16, false},
                                           InputCase{"pcm16Standard", SoundFormat::Pcm16, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SoundCardTest, ABlockWhoseSlotIsStillAtCapiIsDropped) {
    ASSERT_EQ(card.openInput(backend, 0, kLawAlaw, 3, port), 0u);
    const std::vector<uint8_t> b(kBlock, 0x55);
    card.input(b.data(), line, port);
    card.input(b.data(), line, port);  // slots 0 and 1 sent
    port.busy[2] = true;               // a wave block in flight
    card.input(b.data(), line, port);
    EXPECT_EQ(port.sent.size(), 2u);
    port.busy[2] = false;
    // The dropped block did not use up a slot number: the next one still goes into slot 2, keeping
    // the slots in sequence.
    card.input(b.data(), line, port);
    ASSERT_EQ(port.sent.size(), 3u);
    EXPECT_EQ(port.sent[2].first, 2u);
    // Our own block still unconfirmed holds its slot as well.
    for (uint32_t i = 3; i < kWindow; ++i) card.input(b.data(), line, port);
    // Slots 0 to 6 have now been sent once, seven blocks in all, and the next turn comes back to
    // slot 0.
    const size_t before = port.sent.size();
    card.input(b.data(), line, port);  // slot 0 again, not confirmed yet
    EXPECT_EQ(port.sent.size(), before);
    EXPECT_TRUE(card.confirmed(0));
    // A confirmation counts once; the slot is already free, so the card disowns the second one.
    EXPECT_FALSE(card.confirmed(0));
    card.input(b.data(), line, port);
    EXPECT_EQ(port.sent.size(), before + 1);
}

TEST_F(SoundCardTest, TheFormatTestComposesItsBits) {
    backend.out = {SoundFormat::Alaw, SoundFormat::Pcm16};
    backend.in = {SoundFormat::Alaw, SoundFormat::Ulaw};
    // The five bits add up to 0x193. The sets are changed between the two calls, so the test asks
    // the devices afresh each time.
    EXPECT_EQ(testSoundDevice(backend, 0), 0x10u | 0x80u | 0x01u | 0x02u | 0x100u);
    backend.out = {};
    backend.in = {};
    EXPECT_EQ(testSoundDevice(backend, 0), 0u);
}

TEST(AlsaNullDevice, OpensPlaysRecordsAndCloses) {
    // ALSA's null device swallows what is played and supplies silence for recording, so both
    // directions run without hardware.
    for (bool capture : {false, true}) {
        auto dev = makeAlsaDevice("null", capture);
        EXPECT_TRUE(dev->supports(SoundFormat::Alaw));
        ASSERT_EQ(dev->open(SoundFormat::Alaw, 160), 0u) << capture;
        EXPECT_EQ(dev->open(SoundFormat::Alaw, 160), sound_code::kStillPlaying);
        uint8_t block[160] = {};
        EXPECT_EQ(capture ? dev->read(block, 160) : dev->write(block, 160), 0u);
        EXPECT_EQ(dev->close(), 0u);
        EXPECT_EQ(dev->close(), sound_code::kNotOpen);
    }
    // An unknown name still gives a device object; the error comes only when it is opened.
    EXPECT_EQ(makeAlsaDevice("no-such-tavrix-pcm", false)->open(SoundFormat::Alaw, 160), sound_code::kBadDevice);
}

}  // namespace
