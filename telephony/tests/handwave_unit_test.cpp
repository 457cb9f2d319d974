// The wave pump and the recorder without a call: window, conversions, completion, stop
// position, added files; recording limits, precut, silence stop and append.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <map>

#include "media/Handwave.h"
#include "core/SetupLibrary.h"
#include "core/SetupSharedBlock.h"
#include "handwave_test_support.h"
#include "FileSizeLimit.h"

namespace zelo32 {
namespace {

namespace fs = std::filesystem;
using namespace handwave_test;

// One block as it looked when it was sent. The bytes are a copy, because the pump fills the same
// slot buffer again later.
struct SentBlock {
    uint32_t slot;
    std::vector<uint8_t> bytes;
    uint16_t flags;
};

// A connection that keeps what the pump sends and confirms on request, in order.
class FakePort : public PlayPort {
public:
    // Slots are numbered from 0 to window - 1 and each has a buffer of the full block size.
    // slotData goes through at(), so a slot number outside the window throws instead of handing
    // out a stray pointer.
    FakePort(uint32_t window, uint32_t block) : buffers(window, std::vector<uint8_t>(block)) {}
    uint8_t* slotData(uint32_t slot) override { return buffers.at(slot).data(); }
    // A nonzero putResult is returned before anything is noted, so a block refused here shows up
    // neither in sent nor in queued. An accepted block counts as in flight until a test takes it
    // out of queued and calls confirmed().
    uint32_t putBlock(uint32_t slot, uint32_t bytes, uint16_t flags) override {
        if (putResult != 0) return putResult;
        sent.push_back({slot, {buffers[slot].begin(), buffers[slot].begin() + bytes}, flags});
        queued.push_back(slot);
        // The high-water mark of blocks in flight, so that a test can check the window after the
        // run is over.
        maxQueued = std::max(maxQueued, queued.size());
        return 0;
    }
    // Reports are collected in order and not acted on, which lets the tests check both that a
    // report came and that no second one followed.
    void complete(uint32_t result, const char* how) override { completions.emplace_back(result, how); }
    void fileError(const std::string&, int) override { ++fileErrors; }

    std::vector<std::vector<uint8_t>> buffers;
    std::vector<SentBlock> sent;
    std::deque<uint32_t> queued;
    size_t maxQueued = 0;
    std::vector<std::pair<uint32_t, std::string>> completions;
    int fileErrors = 0;
    uint32_t putResult = 0;
};

// Joins a pump to the fake port. Nothing moves by itself: start() fills the free slots, and after
// that the pump sends more when a test calls confirmed(), so each test decides how much has been
// heard at any point.
class PumpTest : public ::testing::Test {
protected:
    static constexpr uint32_t kWindow = 3;
    // One G.711 byte is one sample, so a block of 160 bytes lasts 20 ms at 8000 samples a second.
    static constexpr uint32_t kBlock = 160;

    void SetUp() override {
        // The process id keeps test processes that run side by side out of each other's directory.
        dir_ = fs::temp_directory_path() / ("handwave-unit-" + std::to_string(getpid()));
        fs::create_directories(dir_);
        pump.configure(kWindow, kBlock);
        // The default line is A-law without swapBits. A test that needs another line calls useLine
        // again before start().
        useLine(kLawAlaw, false);
    }
    void TearDown() override {
        pump.reset();
        fs::remove_all(dir_);
    }
    // Sets up the line in three steps that depend on each other: the tables are built into
    // region_, tables_ is made over that region, and the line points at tables_. The region and
    // the tables belong to the fixture, so line.tables holds as long as the test runs.
    void useLine(uint8_t law, bool swapBits) {
        BuildG711Tables(region_, swapBits);
        // emplace drops the earlier object and builds the new one in the same storage, so a second
        // useLine leaves no pointer to old tables in the line.
        tables_.emplace(region_);
        line.tables = &*tables_;
        line.law = law;
        line.swapBits = swapBits;
    }
    std::string file(const std::string& name) { return (dir_ / name).string(); }
    // Writes n samples of 8-bit PCM and returns the path, so that the call can stand inside a file
    // list. Since 7 is odd, i * 7 runs through all 256 byte values before it repeats. One byte is
    // one sample here, so n also counts the bytes sent.
    std::string pcm8File(const std::string& name, size_t n) {
        std::vector<uint8_t> d(n);
        for (size_t i = 0; i < n; ++i) d[i] = uint8_t(i * 7);
        writeWave(file(name), 1, 8, d);
        return file(name);
    }
    // Confirms queued blocks one at a time until the port has nothing in flight.
    void drain(size_t limit = 100000) {
        // The limit ends the loop if a pump keeps refilling for ever; without it such a fault
        // would hang the test instead of failing it.
        while (!port.queued.empty() && limit-- > 0) {
            const uint32_t s = port.queued.front();
            // The slot leaves the queue before it is confirmed, because confirmed() may fill the
            // same slot and push it to the back at once. Popping afterwards would work on a queue
            // that has already changed.
            port.queued.pop_front();
            pump.confirmed(port, line, s, 0);
            ASSERT_LE(pump.busySlots(), kWindow);
        }
    }
    // Joins the blocks in sending order at their real lengths, so a short last block adds just the
    // bytes it carried.
    std::vector<uint8_t> sentBytes() const {
        std::vector<uint8_t> all;
        for (auto& b : port.sent) all.insert(all.end(), b.bytes.begin(), b.bytes.end());
        return all;
    }

    fs::path dir_;
    // The raw memory the G.711 tables are built in; the alignment is part of the declaration
    // because a plain byte array would promise none.
    alignas(16) unsigned char region_[kG711RegionSize];
    std::optional<G711Tables> tables_;
    LineCoding line;
    FakePort port{kWindow, kBlock};
    WavePump pump;
};

// ---- Conversions --------------------------------------------------------------------------

struct ConversionCase {
    // tag and bits describe the file: tag 1 is linear PCM, 6 is A-law and 7 is u-law, as in a wave
    // header. law and swapBits describe the line the file is played to.
    uint16_t tag, bits;
    uint8_t law;
    bool swapBits;
};

class ConversionTest : public PumpTest, public ::testing::WithParamInterface<ConversionCase> {};

// What each file sample stands for as a 16-bit value, and how coarse the file itself is.
std::vector<std::pair<int, int>> fileValues(const ConversionCase& c, std::vector<uint8_t>* data) {
    // The first number of a pair is the sample value, the second the extra tolerance in the same
    // units. It is 0 where the file value is exact.
    std::vector<std::pair<int, int>> v;
    if (c.tag == 1 && c.bits == 16) {
        auto s = sweep(2000);
        *data = pcm16Bytes(s);
        for (int16_t x : s) v.emplace_back(x, 0);
    } else {
        // 37 is odd, so 256 steps in a row reach every byte value once, and i / 256 shifts the
        // pattern by one in the next round. 2000 samples therefore hold each possible byte at
        // least seven times.
        for (int i = 0; i < 2000; ++i) data->push_back(uint8_t(i * 37 + i / 256));
        for (uint8_t b : *data) {
            // 8-bit PCM is unsigned with its zero at 128: byte 0 stands for -32768, 128 for 0 and
            // 255 for 32512. Neighbouring bytes are 256 apart, hence the tolerance.
            if (c.tag == 1) v.emplace_back((b - 128) * 256, 256);
            else v.emplace_back(c.tag == 6 ? alaw_to_linear(b) : ulaw_to_linear(b), 0);
        }
    }
    return v;
}

// Linear samples reach u-law through the A-law encoder and the law-to-law table, so near zero
// they are as coarse as A-law; the encoder rounds negative samples down by design, which can
// put the law-to-law result a few units past one step.
int viaAlaw(const ConversionCase& c, int value) {
    // The detour matters for 16-bit PCM on a u-law line. For the other combinations this gives 0,
    // and the tolerance from fileValues stands alone.
    if (!(c.tag == 1 && c.bits == 16 && c.law == kLawUlaw)) return 0;
    return stepAt(Law::Alaw, value) * (value < 0 ? 2 : 1);
}

// Plays one file of 2000 samples to the end and judges each byte that left by the value it stands
// for, not by a stored result. A byte passes if it lies within one step of the line's law, widened
// by what the file format or the detour over A-law loses.
TEST_P(ConversionTest, EveryFormatLeavesInTheLineLawAndBitOrder) {
    const ConversionCase c = GetParam();
    useLine(c.law, c.swapBits);
    std::vector<uint8_t> data;
    const auto values = fileValues(c, &data);
    writeWave(file("in.wav"), c.tag, c.bits, data);
    // count goes in as the number of files. It comes back as -1 when no file was at fault,
    // otherwise as the index of the file that was.
    int32_t count = 1;
    ASSERT_EQ(pump.start(port, line, {file("in.wav")}, 0, &count), 0u);
    EXPECT_EQ(count, -1);
    drain();
    const auto out = sentBytes();
    // One byte leaves per sample whatever the file holds: the 4000 data bytes of the 16-bit file
    // also become 2000 bytes on the line.
    ASSERT_EQ(out.size(), values.size());
    const Law law = c.law == kLawAlaw ? Law::Alaw : Law::Ulaw;
    const bool sameLaw = (c.tag == 6 && c.law == kLawAlaw) || (c.tag == 7 && c.law == kLawUlaw);
    // Faults are counted and reported once, since a broken table would otherwise print up to 2000
    // failures per case.
    int bad = 0;
    for (size_t i = 0; i < out.size(); ++i) {
        // Without swapBits the bytes leave with their bits reversed, so they are turned back
        // before they are compared. With swapBits they already have the standard order.
        const uint8_t standard = c.swapBits ? out[i] : reverse(out[i]);
        // Where file and line share a law there is nothing to convert, so the byte must arrive
        // unchanged and no tolerance applies.
        if (sameLaw) bad += standard != data[i];
        else bad += !withinOneStep(law, standard, values[i].first, std::max(values[i].second, viaAlaw(c, values[i].first)));
    }
    EXPECT_EQ(bad, 0);
}

// Four file formats by two line laws by two bit orders give 16 cases.
INSTANTIATE_TEST_SUITE_P(FormatsLawsBitOrders, ConversionTest,
                         ::testing::Values(ConversionCase{1, 16, kLawAlaw, false}, ConversionCase{1, 16, kLawAlaw, true},
                                           ConversionCase{1, 8, kLawAlaw, false}, ConversionCase{1, 8, kLawAlaw, true},
                                           ConversionCase{6, 8, kLawAlaw, false}, ConversionCase{6, 8, kLawAlaw, true},
                                           ConversionCase{7, 8, kLawAlaw, false}, ConversionCase{7, 8, kLawAlaw, true},
                                           ConversionCase{1, 16, kLawUlaw, false}, ConversionCase{1, 16, kLawUlaw, true},
                                           ConversionCase{1, 8, kLawUlaw, false}, ConversionCase{1, 8, kLawUlaw, true},
                                           ConversionCase{6, 8, kLawUlaw, false}, ConversionCase{6, 8, kLawUlaw, true},
                                           ConversionCase{7, 8, kLawUlaw, false}, ConversionCase{7, 8, kLawUlaw, true}),
                         [](const auto& info) {
                             // Builds names such as Tag1Bits16AlawSwapped. They must differ for
                             // all cases and consist of letters, digits and underscores, or
                             // GoogleTest rejects them.
                             const ConversionCase& c = info.param;
                             return "Tag" + std::to_string(c.tag) + "Bits" + std::to_string(c.bits) +
                                    (c.law == kLawAlaw ? "Alaw" : "Ulaw") + (c.swapBits ? "Swapped" : "LineOrder");
                         });

TEST_F(PumpTest, UnknownLineLawEndsTheStepWith25) {
    // The file itself is good and not empty, so the refusal can only come from the law value.
    line.law = 0x90;
    int32_t count = 1;
    EXPECT_EQ(pump.start(port, line, {pcm8File("a.wav", 500)}, 0, &count), 25u);
    EXPECT_TRUE(port.sent.empty());
}

// ---- Window, completion, lists ------------------------------------------------------------

TEST_F(PumpTest, WindowStaysFullAndTheListCompletesOnlyWithItsLastConfirmation) {
    // With this set, the last block of the list is expected to carry flag value 4 and the blocks
    // before it 0.
    line.deliveryConfirm = true;
    int32_t count = 2;
    ASSERT_EQ(pump.start(port, line, {pcm8File("a.wav", 5 * kBlock + 10), pcm8File("b.wav", 2 * kBlock)}, 0, &count), 0u);
    EXPECT_EQ(port.queued.size(), kWindow);
    // Everything read and queued, but not yet confirmed: no report.
    while (port.queued.size() > 1) {
        const uint32_t s = port.queued.front();
        port.queued.pop_front();
        pump.confirmed(port, line, s, 0);
        if (!port.queued.empty()) {
            EXPECT_TRUE(port.completions.empty());
        }
    }
    // The loop stops with one block in flight. Everything else is confirmed by now, so a report at
    // this point would mean that the end was taken from reading the files and not from the last
    // confirmation.
    EXPECT_TRUE(port.completions.empty());
    EXPECT_GE(pump.lastHandle(), 0);
    drain();
    ASSERT_EQ(port.completions.size(), 1u);
    EXPECT_EQ(port.completions[0], std::make_pair(0u, std::string(":lastblock")));
    EXPECT_LE(port.maxQueued, kWindow);
    // 5 * 160 + 10 + 2 * 160 = 1130 bytes: the short end of the first file is neither lost nor
    // padded to a full block.
    EXPECT_EQ(sentBytes().size(), 7 * kBlock + 10);
    // Delivery confirmation only on the very last block of the list.
    for (size_t i = 0; i < port.sent.size(); ++i) EXPECT_EQ(port.sent[i].flags, i + 1 == port.sent.size() ? 4 : 0);
}

TEST_F(PumpTest, EmptyFilesAreSkippedAndAnAllEmptyListCompletesAtOnce) {
    writeWave(file("empty.wav"), 6, 8, {});
    int32_t count = 3;
    // The empty files stand first and last on purpose. The first must not end the list early, and
    // the last must not hide that the block of a.wav was the final one.
    ASSERT_EQ(pump.start(port, line, {file("empty.wav"), pcm8File("a.wav", 200), file("empty.wav")}, 0, &count), 0u);
    drain();
    EXPECT_EQ(sentBytes().size(), 200u);
    ASSERT_EQ(port.completions.size(), 1u);

    port.completions.clear();
    count = 2;
    // With no block sent there is no confirmation to wait for, so the report has to come from
    // within start() itself.
    EXPECT_EQ(pump.start(port, line, {file("empty.wav"), file("empty.wav")}, 0, &count), 0u);
    EXPECT_EQ(count, -1);
    ASSERT_EQ(port.completions.size(), 1u);
    EXPECT_EQ(port.completions[0].first, 0u);
}

// The bad file stands last behind two good ones. Since nothing may be sent, start() has to look at
// the whole list before it fills the first slot, and count must come back as 2, the index of the
// third file.
TEST_F(PumpTest, AFailingFileStopsTheListAtItsIndexWithNothingPlayed) {
    writeWave(file("stereo.wav"), 1, 16, std::vector<uint8_t>(400), 8000, 2);
    writeWave(file("wide.wav"), 1, 16, std::vector<uint8_t>(400), 16000);
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the pump opens the file.
    std::ofstream(file("text.wav")) << "this is not a wave file at all";
    std::ofstream(file("short.wav")) << "RIFF";
    // Stereo and 16000 Hz give the same code, while a file of another kind, one too short for a
    // header, a missing one and a name of 300 characters each have their own.
    struct Case {
        std::string name;
        uint32_t code;
    } cases[] = {{file("stereo.wav"), 35}, {file("wide.wav"), 35}, {file("text.wav"), 40},
                 {file("short.wav"), 34}, {file("missing.wav"), 28}, {std::string(300, 'x'), 14}};
    for (const auto& c : cases) {
        int32_t count = 3;
        EXPECT_EQ(pump.start(port, line, {pcm8File("a.wav", 300), pcm8File("b.wav", 300), c.name}, 0, &count), c.code)
            << c.name;
        EXPECT_EQ(count, 2) << c.name;
        EXPECT_TRUE(port.sent.empty()) << c.name;
        EXPECT_FALSE(pump.playing());
    }
    // The port serves all six cases, so the total shows that just one of them was reported as a
    // file error; the others speak through the result code alone.
    EXPECT_EQ(port.fileErrors, 1);
}

TEST_F(PumpTest, StartPositionCountsSamplesAndMustLieInsideTheFirstFile) {
    const auto s = sweep(1000);
    writeWave(file("w.wav"), 1, 16, pcm16Bytes(s));
    int32_t count = 1;
    // Position 600 of 1000 leaves 400 samples. Taken as a byte offset in this 16-bit file it would
    // leave 700, so the size below tells the two apart.
    ASSERT_EQ(pump.start(port, line, {file("w.wav")}, 600, &count), 0u);
    drain();
    EXPECT_EQ(sentBytes().size(), 400u);
    count = 1;
    // The positions allowed here are 0 to 999. One equal to the length is refused like a negative
    // one, as nothing would be left to play.
    EXPECT_EQ(pump.start(port, line, {file("w.wav")}, 1000, &count), 14u);
    count = 1;
    EXPECT_EQ(pump.start(port, line, {file("w.wav")}, -1, &count), 14u);
}

// The position must be what was heard, not what was read. start() queues two blocks of the first
// file and one of the second, and six confirmations bring six more, so nine are sent and six are
// heard.
TEST_F(PumpTest, StopReportsIndexAndThePositionOfWhatWasHeard) {
    const auto s = sweep(20 * kBlock);
    writeWave(file("w16.wav"), 1, 16, pcm16Bytes(s));
    int32_t count = 2;
    ASSERT_EQ(pump.start(port, line, {pcm8File("a.wav", 2 * kBlock), file("w16.wav")}, 0, &count), 0u);
    // Two blocks of the 8-bit file, then four of the 16-bit file confirmed; three queued.
    for (int i = 0; i < 6; ++i) {
        const uint32_t slot = port.queued.front();
        port.queued.pop_front();
        pump.confirmed(port, line, slot, 0);
    }
    ASSERT_EQ(pump.busySlots(), kWindow);
    PlayStop st = pump.stop(port, false);
    // The index counts from 1 here: 2 means the second file, and a stop within the first file
    // gives 1.
    EXPECT_EQ(st.count, 2);
    // Read: 7 blocks of 16-bit samples (in bytes 2 per sample); queued: 3 blocks.
    EXPECT_EQ(st.position, int32_t(4 * kBlock));
    // Stopping does not take back the three queued blocks, and the caller learns here that their
    // confirmations are still to come.
    EXPECT_TRUE(st.inFlight);
    EXPECT_TRUE(port.completions.empty());
    EXPECT_FALSE(pump.playing());
}

TEST_F(PumpTest, StopWithReportCancelsOrFindsNothingPlaying) {
    int32_t count = 1;
    ASSERT_EQ(pump.start(port, line, {pcm8File("a.wav", 10 * kBlock)}, 0, &count), 0u);
    PlayStop st = pump.stop(port, true);
    EXPECT_EQ(st.count, 1);
    // Three blocks were read and all three are still queued, so nothing counts as heard.
    EXPECT_EQ(st.position, 0);
    ASSERT_EQ(port.completions.size(), 1u);
    EXPECT_EQ(port.completions[0].second, ":cancel");
    drain();  // blocks in flight are still confirmed: no second report, nothing refilled
    EXPECT_EQ(port.completions.size(), 1u);
    EXPECT_EQ(port.sent.size(), kWindow);

    // With nothing playing, the two kinds of stop answer differently: the one with a report gives
    // count 0 and alreadyClosed, the one without gives count 1 and no such mark. Neither may
    // produce another completion.
    st = pump.stop(port, true);
    EXPECT_EQ(st.count, 0);
    EXPECT_EQ(st.position, 0);
    EXPECT_TRUE(st.alreadyClosed);
    st = pump.stop(port, false);
    EXPECT_EQ(st.count, 1);
    EXPECT_FALSE(st.alreadyClosed);
    EXPECT_EQ(port.completions.size(), 1u);
}

TEST_F(PumpTest, AnAddedFilePlaysAheadAndTheListResumesWhereItWas) {
    // Each file is filled with one byte value, so a single byte of a block tells which file it
    // came from. Both are A-law for an A-law line, so the values pass through unchanged apart from
    // the bit order.
    std::vector<uint8_t> ones(6 * kBlock, 0x11), twos(kBlock + 5, 0x22);
    writeWave(file("list.wav"), 6, 8, ones);
    writeWave(file("add.wav"), 6, 8, twos);
    int32_t count = 1;
    ASSERT_EQ(pump.start(port, line, {file("list.wav")}, 0, &count), 0u);
    // One list block confirmed and refilled, then the added file comes in ahead.
    uint32_t slot = port.queued.front();
    port.queued.pop_front();
    pump.confirmed(port, line, slot, 0);
    count = 1;
    // Every slot is busy at this moment, so add() can only note the file; its first block goes out
    // with the next confirmation.
    ASSERT_EQ(pump.add(port, line, file("add.wav"), &count), 0u);
    EXPECT_EQ(count, -1);
    drain();
    std::string order;
    for (auto& b : port.sent) order += reverse(b.bytes[0]) == 0x11 ? 'L' : 'A';
    // Four list blocks were already sent when the file was added. Its 165 bytes make two blocks,
    // of 160 and 5, and then the last two of the six list blocks follow. The single completion
    // below belongs to the list; the added file gets none.
    EXPECT_EQ(order, "LLLLAALL");
    EXPECT_EQ(sentBytes().size(), 6 * kBlock + kBlock + 5);
    ASSERT_EQ(port.completions.size(), 1u);

    count = 2;
    // Both refusals return 14 and differ in count: -1 for the call that passes 2, and 0, the index
    // of the one file, when that file is missing.
    EXPECT_EQ(pump.add(port, line, file("add.wav"), &count), 14u);
    EXPECT_EQ(count, -1);
    count = 1;
    EXPECT_EQ(pump.add(port, line, file("missing.wav"), &count), 14u);
    EXPECT_EQ(count, 0);
}

TEST_F(PumpTest, ARefusedBlockEndsTheListWithItsInfo) {
    int32_t count = 1;
    ASSERT_EQ(pump.start(port, line, {pcm8File("a.wav", 10 * kBlock)}, 0, &count), 0u);
    const uint32_t slot = port.queued.front();
    port.queued.pop_front();
    // The last argument is the info of the confirmation. Anything but 0 ends the list at once and
    // becomes the result of the report, although most of the file is still unread.
    pump.confirmed(port, line, slot, 0x300C);
    ASSERT_EQ(port.completions.size(), 1u);
    EXPECT_EQ(port.completions[0].first, 0x300Cu);
    EXPECT_FALSE(pump.playing());
    // The two blocks still in flight are confirmed after the end; they must neither refill a slot
    // nor report again.
    drain();
    EXPECT_EQ(port.completions.size(), 1u);
}

TEST_F(PumpTest, ARefusedLastBlockCompletesWithItsInfo) {
    int32_t count = 1;
    ASSERT_EQ(pump.start(port, line, {pcm8File("a.wav", 2 * kBlock)}, 0, &count), 0u);
    ASSERT_EQ(port.queued.size(), 2u);
    pump.confirmed(port, line, port.queued.front(), 0);
    port.queued.pop_front();
    EXPECT_TRUE(port.completions.empty());
    pump.confirmed(port, line, port.queued.front(), 0x3008);
    port.queued.pop_front();
    ASSERT_EQ(port.completions.size(), 1u);
    // The label stays that of a normal end, so a caller has to look at the code to see that the
    // last block was refused.
    EXPECT_EQ(port.completions[0], std::make_pair(0x3008u, std::string(":lastblock")));
    EXPECT_FALSE(pump.playing());
}

TEST_F(PumpTest, ANewListReplacesTheRunningOneWithoutAReport) {
    int32_t count = 1;
    ASSERT_EQ(pump.start(port, line, {pcm8File("a.wav", 10 * kBlock)}, 0, &count), 0u);
    count = 1;
    // The second list is accepted while the old blocks fill the window. Its one block of 80 bytes
    // has to wait for a slot, and the old list disappears without a completion.
    ASSERT_EQ(pump.start(port, line, {pcm8File("b.wav", kBlock / 2)}, 0, &count), 0u);
    EXPECT_EQ(port.sent.size(), kWindow);  // every slot was busy: nothing more yet
    drain();
    EXPECT_EQ(port.sent.size(), kWindow + 1);
    EXPECT_EQ(port.sent.back().bytes.size(), kBlock / 2);
    ASSERT_EQ(port.completions.size(), 1u);
    EXPECT_EQ(port.completions[0].second, ":lastblock");
}

TEST_F(PumpTest, AListFileThatVanishesEndsTheListWith28) {
    int32_t count = 2;
    ASSERT_EQ(pump.start(port, line, {pcm8File("a.wav", kBlock), pcm8File("b.wav", kBlock)}, 0, &count), 0u);
    // The first slot read a; the second opened b already. Remove a file not yet opened:
    count = 3;
    ASSERT_EQ(pump.start(port, line, {pcm8File("c.wav", 4 * kBlock), pcm8File("d.wav", kBlock), pcm8File("e.wav", 10)},
                         0, &count),
              0u);
    // start() has accepted all three files by now, but c.wav has four blocks and fills the free
    // slots first. The loss of d.wav therefore shows only when the list gets there, and the step
    // ends with a report instead of a return code.
    fs::remove(file("d.wav"));
    drain();
    // Checked with ASSERT because back() on an empty vector is undefined.
    ASSERT_FALSE(port.completions.empty());
    EXPECT_EQ(port.completions.back().first, 28u);
    EXPECT_EQ(port.fileErrors, 1);
}

// ---- Recording ----------------------------------------------------------------------------

class RecorderTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("handwave-rec-" + std::to_string(getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        // Runs after every test, also where the recording has already been finished or never
        // began, so finish() must accept an idle recorder.
        rec.finish();
        fs::remove_all(dir_);
    }
    std::string file(const std::string& name) { return (dir_ / name).string(); }
    RecordRequest request(const std::string& name, uint32_t flags = 0) {
        RecordRequest q;
        q.path = file(name);
        q.flags = flags;
        q.comment = "note";
        q.application = "TAVRIX";
        q.t1 = 416, q.t2 = 2304, q.t3 = 12288;  // the default profile
        return q;
    }
    // One block of n samples of a level: a square wave (loud) or a constant (silent).
    uint32_t feed(uint32_t n, int amplitude, int* err = nullptr) {
        // Gives the recorder the same samples twice, as law bytes and as linear values. The sign
        // changes with every sample, so the level is as loud as the amplitude says, and amplitude
        // 0 gives true silence. The result is 0 while recording goes on, otherwise the reason for
        // its end.
        std::vector<int16_t> s(n);
        std::vector<uint8_t> law(n);
        for (uint32_t i = 0; i < n; ++i) {
            s[i] = int16_t((i & 1) ? amplitude : -amplitude);
            law[i] = linear_to_alaw(s[i]);
        }
        int e = 0;
        return rec.block(law.data(), s.data(), n, err ? err : &e);
    }
    struct Read {
        int format = 0;
        sf_count_t frames = 0;
        int channels = 0, rate = 0;
    };
    Read readBack(const std::string& name) {
        // libsndfile expects the structure to be zeroed before a file is opened for reading. It
        // serves as a second opinion on the header the recorder wrote.
        SF_INFO info{};
        SNDFILE* f = sf_open(file(name).c_str(), SFM_READ, &info);
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_NE(f, nullptr) << sf_strerror(nullptr);
        if (f) sf_close(f);
        return {info.format & SF_FORMAT_SUBMASK, info.frames, info.channels, info.samplerate};
    }

    fs::path dir_;
    Recorder rec;
    int err_ = 0;
};

TEST_F(RecorderTest, FilesOfEachFormatReadBackWithTheirLength) {
    struct Case {
        uint32_t flags;
        WaveFormat law;
        int sndfileFormat;
    } cases[] = {{0, WaveFormat::Alaw, SF_FORMAT_ALAW}, {0, WaveFormat::Ulaw, SF_FORMAT_ULAW},
                 {record_flag::kPcm16, WaveFormat::Alaw, SF_FORMAT_PCM_16}};
    for (const auto& c : cases) {
        ASSERT_EQ(rec.start(request("r.wav", c.flags), c.law, &err_), 0u);
        for (int i = 0; i < 10; ++i) ASSERT_EQ(feed(160, 3000), 0u);
        // finish() returns milliseconds: 10 blocks of 160 samples are 1600 samples, or 200 ms.
        EXPECT_EQ(rec.finish(), 200u);
        const Read r = readBack("r.wav");
        EXPECT_EQ(r.format, c.sndfileFormat);
        EXPECT_EQ(r.frames, 1600);
        EXPECT_EQ(r.channels, 1);
        EXPECT_EQ(r.rate, 8000);
    }
}

TEST_F(RecorderTest, PrecutDropsWholeBlocksThenThePartOfTheNext) {
    RecordRequest q = request("p.wav");
    q.precutMs = 50;  // 400 samples
    ASSERT_EQ(rec.start(q, WaveFormat::Alaw, &err_), 0u);
    // Of the 480 samples fed, the first two blocks take 320 off the precut of 400. The remaining
    // 80 come off the third block, which leaves 80 samples, or 10 ms.
    for (int i = 0; i < 3; ++i) feed(160, 1000);
    EXPECT_EQ(rec.dataLength(), 80u);
    EXPECT_EQ(rec.finish(), 10u);
}

TEST_F(RecorderTest, MaximumLengthEndsWith26) {
    // The limit is a time and not a size: the 16-bit file holds twice the bytes but must also end
    // at block 50, with 8000 samples. The block that reaches the limit is still recorded in full.
    for (uint32_t flags : {0u, record_flag::kPcm16}) {
        RecordRequest q = request("m.wav", flags);
        q.maxSeconds = 1;
        ASSERT_EQ(rec.start(q, WaveFormat::Alaw, &err_), 0u);
        uint32_t reason = 0;
        int blocks = 0;
        while (reason == 0 && blocks < 1000) reason = feed(160, 2000), ++blocks;
        EXPECT_EQ(reason, 26u);
        EXPECT_EQ(blocks, 50);
        EXPECT_EQ(rec.finish(), 1000u);
    }
}

TEST_F(RecorderTest, SilenceEndsWith39AtTheLimitAndCanBeCutOff) {
    // expectedMs leaves out the time the ring needs to empty: 25 tone blocks are 500 ms, plus 1000
    // ms of silence where it is not cut off.
    struct Case {
        uint32_t flags;
        int toneBlocks;
        uint32_t expectedMs;
    } cases[] = {{record_flag::kSilenceStop, 25, 1500},
                 {record_flag::kSilenceStop | record_flag::kCutSilence, 25, 500},
                 {record_flag::kSilenceStop | record_flag::kCutSilence | record_flag::kPcm16, 25, 500},
                 {record_flag::kSilenceStop | record_flag::kCutSilence, 0, 0}};
    for (const auto& c : cases) {
        RecordRequest q = request("s.wav", c.flags);
        q.silenceSeconds = 1;
        ASSERT_EQ(rec.start(q, WaveFormat::Alaw, &err_), 0u);
        for (int i = 0; i < c.toneBlocks; ++i) ASSERT_EQ(feed(160, 4000), 0u);
        // The ring still holds the tone for 4096 samples; from then on every block is silent.
        uint32_t reason = 0;
        int blocks = 0;
        while (reason == 0 && blocks < 1000) reason = feed(160, 0), ++blocks;
        EXPECT_EQ(reason, 39u);
        // The ring spans 25.6 blocks. The 26th silent block pushes out the last of the tone and
        // already counts as silent, so 25 blocks come before the count starts: 4255 / 160 = 26 in
        // whole numbers, less 1. The end then falls on block 75.
        const int ringBlocks = c.toneBlocks ? (4096 + 159) / 160 - 1 : 0;
        EXPECT_EQ(blocks, 50 + ringBlocks) << c.flags;
        const uint32_t ms = rec.finish();
        // The silence that is cut is the second that was counted, not the 25 blocks before it.
        // Those 500 ms stay in the file, so a cut recording ends at 1000 ms and an uncut one at
        // 2000 ms.
        EXPECT_EQ(ms, c.toneBlocks ? c.expectedMs + uint32_t(ringBlocks * 20) : 0u) << c.flags;
    }
}

TEST_F(RecorderTest, SilenceStopWithoutSecondsEndsAtTheFirstBlock) {
    RecordRequest q = request("z.wav", record_flag::kSilenceStop);
    ASSERT_EQ(rec.start(q, WaveFormat::Alaw, &err_), 0u);
    // The block is loud, yet the recording ends: with no seconds set, the limit is reached before
    // any silence has been heard.
    EXPECT_EQ(feed(160, 8000), 39u);
}

TEST(SilenceMeterTest, NoiseBetweenTheLowerThresholdsLeavesTheCounts) {
    SilenceMeter m;
    m.reset();
    m.setThresholds(416, 2304, 12288);
    std::vector<int16_t> silent(4096, 0), hum(4096);
    m.step(silent.data(), 4096);
    EXPECT_EQ(m.silentCount(), 4096u);
    // A difference sum of 4095 x 0.25 on average: between T1 and T2.
    for (size_t i = 0; i < hum.size(); ++i) hum[i] = int16_t((i / 4) & 1);
    // Five full passes in the band between the thresholds must leave the 4096 silent samples
    // standing: such noise neither adds to the silence nor breaks it.
    for (int i = 0; i < 5; ++i) m.step(hum.data(), 4096);
    EXPECT_GE(m.sum(), 416u);
    EXPECT_LE(m.sum(), 2304u);
    EXPECT_EQ(m.silentCount(), 4096u);
    EXPECT_EQ(m.noiseCount(), 0u);
    // Above T3 both counts are cleared.
    std::vector<int16_t> loud(4096);
    // Neighbouring samples differ by 200, so the sum over the ring is near 819000, far above
    // 12288.
    for (size_t i = 0; i < loud.size(); ++i) loud[i] = int16_t((i & 1) ? 100 : -100);
    m.step(loud.data(), 4096);
    EXPECT_EQ(m.silentCount(), 0u);
}

TEST_F(RecorderTest, ApplicationCutNeverReachesIntoAnAppendedFile) {
    ASSERT_EQ(rec.start(request("a.wav"), WaveFormat::Alaw, &err_), 0u);
    for (int i = 0; i < 50; ++i) feed(160, 1000);  // one second
    EXPECT_EQ(rec.finish(), 1000u);

    ASSERT_EQ(rec.start(request("a.wav", record_flag::kAppend), WaveFormat::Alaw, &err_), 0u);
    EXPECT_EQ(rec.initialLength(), 8000u);
    for (int i = 0; i < 10; ++i) feed(160, 1000);
    // The cut asks for more than the ten new blocks hold. It must stop at the join, so the earlier
    // 8000 samples stay and the value of this recording is 0.
    rec.cutEnd(5000);
    EXPECT_EQ(rec.finish(), 0u);
    EXPECT_EQ(readBack("a.wav").frames, 8000);

    // A new recording cut by more than it holds: empty data, value 0.
    ASSERT_EQ(rec.start(request("b.wav"), WaveFormat::Alaw, &err_), 0u);
    feed(160, 1000);
    rec.cutEnd(1000);
    EXPECT_EQ(rec.finish(), 0u);
    EXPECT_EQ(readBack("b.wav").frames, 0);
}

TEST_F(RecorderTest, AppendContinuesAMatchingFileAndReplacesAnother) {
    ASSERT_EQ(rec.start(request("u.wav"), WaveFormat::Ulaw, &err_), 0u);
    feed(160, 1000);
    rec.finish();
    // A u-law file on an A-law line: a new A-law file.
    ASSERT_EQ(rec.start(request("u.wav", record_flag::kAppend), WaveFormat::Alaw, &err_), 0u);
    EXPECT_EQ(rec.initialLength(), 0u);
    feed(160, 1000);
    rec.finish();
    EXPECT_EQ(readBack("u.wav").format, SF_FORMAT_ALAW);
    EXPECT_EQ(readBack("u.wav").frames, 160);
    // 16-bit files continue as 16-bit whatever the request says.
    ASSERT_EQ(rec.start(request("w.wav", record_flag::kPcm16), WaveFormat::Alaw, &err_), 0u);
    feed(160, 1000);
    rec.finish();
    ASSERT_EQ(rec.start(request("w.wav", record_flag::kAppend), WaveFormat::Alaw, &err_), 0u);
    EXPECT_TRUE(rec.pcm16());
    feed(160, 1000);
    // The value counts the new block alone, 20 ms, while the file holds both blocks, 320 frames.
    EXPECT_EQ(rec.finish(), 20u);
    EXPECT_EQ(readBack("w.wav").frames, 320);
}

TEST_F(RecorderTest, AFileThatCannotBeCreatedGives28) {
    RecordRequest q = request("no/such/dir/x.wav");
    int err = 0;
    EXPECT_EQ(rec.start(q, WaveFormat::Alaw, &err), 28u);
    // The error number of the failed open is passed on next to the code. The recorder does not
    // create missing directories.
    EXPECT_EQ(err, ENOENT);
    EXPECT_FALSE(rec.active());
}

// A disk that fills up while the header is written: the start fails with the reason, no file
// is left where there was none and a file that was there keeps its content.
TEST_F(RecorderTest, AHeaderThatCannotBeWrittenLeavesNoFileAndTheOldOneAsItWas) {
    struct Case {
        const char* what;
        bool existed;
        uint32_t flags;
    } cases[] = {{"new file", false, 0},
                 {"replacing a file", true, 0},
                 {"appending to a file of another kind", true, record_flag::kAppend},
                 {"appending where there is no file", false, record_flag::kAppend},
                 {"16-bit", false, record_flag::kPcm16}};
    // Since this text is no wave file, the append case cannot continue it and has to replace it,
    // which is where the old content could get lost.
    const std::string old = "an earlier recording that is no wave file";
    for (const Case& c : cases) {
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        if (c.existed) std::ofstream(file("r.wav"), std::ios::binary) << old;
        int err = 0;
        uint32_t rc = 0;
        {
            // The limit lives in its own scope, so it is lifted before the checks below and before
            // the next case writes its file.
            tavrix::test::FileSizeLimit full(20);  // part of the header fits
            rc = rec.start(request("r.wav", c.flags), WaveFormat::Alaw, &err);
        }
        EXPECT_EQ(rc, 28u) << c.what;
        EXPECT_EQ(err, EFBIG) << c.what;
        EXPECT_FALSE(rec.active()) << c.what;
        std::vector<std::string> left;
        for (const auto& e : fs::directory_iterator(dir_)) left.push_back(e.path().filename().string());
        // The whole directory is compared, so a leftover temporary file under another name would
        // fail the test too.
        EXPECT_EQ(left, c.existed ? std::vector<std::string>{"r.wav"} : std::vector<std::string>{}) << c.what;
        if (c.existed) {
            std::ifstream in(file("r.wav"), std::ios::binary);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), old) << c.what;
        }
    }
}

TEST(SilenceProfileTest, ProfilesComeFromTheBlockAndTheDefaultIsHeldToTheTable) {
    alignas(8) static uint8_t block[blk::kSize] = {};
    // The library object is shared by the whole process, so its block is put back at the end. The
    // checks in between are EXPECTs, which do not leave the test early and skip that step.
    SharedBlock saved = lib().shm.block;
    lib().shm.block = SharedBlock(block);
    SharedBlock b(block);
    const uint32_t rows[3][8] = {{256, 336, 416, 496, 576, 656, 736, 816},
                                 {1280, 1792, 2304, 3584, 4608, 5632, 6656, 7680},
                                 {8192, 10240, 12288, 14336, 16384, 18432, 20480, 22528}};
    // One row per threshold with eight profiles each. The third threshold of profile 3, for
    // example, lies at 4 * (8 * 2 + 2) = 72 bytes from the start of the table.
    for (int t = 0; t < 3; ++t)
        for (int i = 0; i < 8; ++i) b.setU32(blk::SilenceProfiles + 4 * (8 * t + i), rows[t][i]);
    // Profiles count from 1, while 0 asks for the default, which counts from 0: default 2 picks
    // the third column, 416, 2304 and 12288. A default beyond 7 is held to the last column, and
    // 0xFFFFFFFF counts as large, not as -1.
    struct Case {
        uint32_t profile, silenceDefault, t1, t2, t3;
    } cases[] = {{1, 2, 256, 1280, 8192}, {8, 2, 816, 7680, 22528}, {0, 2, 416, 2304, 12288},
                 {0, 0, 256, 1280, 8192}, {0, 7, 816, 7680, 22528}, {0, 99, 816, 7680, 22528},
                 {0, 0xFFFFFFFF, 816, 7680, 22528}};
    for (const auto& c : cases) {
        b.setU32(blk::SILENCEDEFAULT, c.silenceDefault);
        uint32_t t1 = 0, t2 = 0, t3 = 0;
        silenceProfile(c.profile, &t1, &t2, &t3);
        EXPECT_EQ(t1, c.t1) << c.profile << "/" << c.silenceDefault;
        EXPECT_EQ(t2, c.t2) << c.profile << "/" << c.silenceDefault;
        EXPECT_EQ(t3, c.t3) << c.profile << "/" << c.silenceDefault;
    }
    lib().shm.block = saved;
}

}  // namespace
}  // namespace zelo32
