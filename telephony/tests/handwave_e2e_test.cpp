// Voice play and record through libzelo32.so and the simulated exchange: what the caller hears
// decoded with spandsp's G.711, the completion after the last confirmation, stops with both
// answers to RESET_B3, refused files, and recordings read back with libsndfile.
#include <fmt/format.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <mutex>
#include <thread>

#include "SmallFileSystem.h"
#include "tavrix/platform/Blocking.h"
#include "handwave_test_support.h"
#include "zelo32_e2e_fixture.h"

namespace {

using namespace zelo32test;
using namespace handwave_test;
using namespace std::chrono_literals;

struct Completion {
    int32_t result = -1, value = -1, kind = -1;
};

// What the application saw on its line.
class Line : public EventRecorder {
public:
    int32_t handle = 0;

    void offered() { push("offer"); }
    void activated() { push("active"); }
    void disconnected() { push("gone"); }
    void completed(Completion c) {
        completedOn = std::this_thread::get_id();  // read after the event is taken
        push(fmt::format("complete {} {} {}", c.result, c.value, c.kind));
    }
    std::thread::id completedOn;
    bool waitOffer() { return !next("offer", 10s).empty(); }
    bool waitActive() { return !next("active", 10s).empty(); }
    bool waitGone() { return !next("gone", 10s).empty(); }
    std::optional<Completion> waitCompletion(std::chrono::milliseconds timeout = 10s) {
        const std::string e = next("complete ", timeout);
        Completion c;
        if (e.empty() || std::sscanf(e.c_str(), "complete %d %d %d", &c.result, &c.value, &c.kind) != 3) {
            return std::nullopt;
        }
        return c;
    }
    size_t completionsLeft() { return unseen("complete "); }
};

Line& lineOf(uintptr_t user) { return *reinterpret_cast<Line*>(user); }

int32_t onConnect2(int32_t, int32_t, const char*, const char*, const char*, const char*, const char*, const void*,
                   uintptr_t user) {
    lineOf(user).offered();
    return 0;
}
int32_t onActive(int32_t, int32_t, const char*, const char*, const void*, uintptr_t user) {
    lineOf(user).activated();
    return 0;
}
int32_t onDisconnect(int32_t, int32_t, const void*, int32_t, uintptr_t user) {
    lineOf(user).disconnected();
    return 0;
}
int32_t onComplete(int32_t, int32_t result, int32_t value, int32_t kind, uintptr_t user) {
    lineOf(user).completed({result, value, kind});
    return 0;
}

std::vector<uint8_t> fromHex(const std::string& h) {
    std::vector<uint8_t> b;
    for (size_t i = 0; i + 1 < h.size(); i += 2) b.push_back(uint8_t(std::stoul(h.substr(i, 2), nullptr, 16)));
    return b;
}

class VoiceTest : public ExchangeFixture {
protected:
    void TearDown() override {
        if (line_.handle) ZELO32_CALL(zelo, ZELO32_RELEASE)(line_.handle);
        zelo.unload();
        ExchangeFixture::TearDown();
    }
    void start(const json& settings = json::object(), const std::map<std::string, uint32_t>& options = {}) {
        startExchange(json::array({bri()}), settings);
        newSharedBlock();
        for (auto& [k, v] : options) option(k.c_str(), v);
        Registry::reset();
        ASSERT_TRUE(zelo.load()) << dlerror();
        trace_ = dir_ + "/trace.txt";
        ASSERT_EQ(ZELO32_CALL(zelo, ZELO32_TRACE)(0, 2 | 8 | 256, trace_.c_str()), 0);
        ASSERT_EQ(ZELO32_CALL(zelo, ZELO32_REGISTER)(&line_.handle, 1, "TAVRIX", "", 0, 0, 0,
                                                     reinterpret_cast<uintptr_t>(&line_)),
                  0);
        ASSERT_EQ(ZELO32_CALL(zelo, ZELO32_ON_ACTIVE)(line_.handle, onActive), 0);
        ASSERT_EQ(ZELO32_CALL(zelo, ZELO32_ON_DISCONNECT)(line_.handle, onDisconnect), 0);
        ASSERT_EQ(ZELO32_CALL(zelo, ZELO32_ON_COMPLETE)(line_.handle, onComplete), 0);
        ASSERT_EQ(ZELO32_CALL(zelo, ZELO32_ON_CONNECT2)(line_.handle, onConnect2, 0x4000000F), 0);
    }
    // An incoming voice call, answered and active.
    int answeredCall(const std::string& law = "alaw") {
        const int id = sim().Offer({{"ctrl", 1}, {"called", "100"}, {"calling", "301234"}, {"law", law}});
        EXPECT_GE(id, 0) << sim().LastReply().dump();
        EXPECT_TRUE(line_.waitOffer());
        EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_ACCEPT)(line_.handle, 0, 1, nullptr, nullptr, 0, nullptr), 0);
        EXPECT_TRUE(line_.waitActive());
        return id;
    }
    std::string file(const std::string& name) const { return dir_ + "/" + name; }
    static std::vector<char> names(const std::vector<std::string>& list) {
        std::vector<char> b(256 * list.size(), 0);
        for (size_t i = 0; i < list.size(); ++i) std::strncpy(b.data() + 256 * i, list[i].c_str(), 255);
        return b;
    }
    int32_t sendWave(std::vector<std::string> list, int32_t* count, uint32_t flags = 0, int32_t position = 0) {
        auto b = names(list);
        *count = int32_t(list.size());
        return ZELO32_CALL(zelo, ZELO32_SENDWAVE2)(line_.handle, count, b.data(), flags, &position);
    }
    std::vector<uint8_t> captured(int id) {
        return fromHex(sim().Request({{"cmd", "captured"}, {"call", id}, {"hex", true}}).value("hex", std::string()));
    }
    json capturedInfo(int id) { return sim().Request({{"cmd", "captured"}, {"call", id}}); }
    // Received audio has been handed to the library and answered.
    void waitReceived() {
        for (int i = 0; i < 500 && !sim().Pending().empty(); ++i) std::this_thread::sleep_for(2ms);
    }
    std::vector<std::string> trace() { return traceLines(trace_); }

    LoadedLibrary zelo;
    Line line_;
    std::string trace_;
};

// ---- Play ---------------------------------------------------------------------------------

struct Source {
    std::string name;
    uint16_t tag, bits;
    std::vector<uint8_t> data;
    std::vector<std::pair<int, int>> values;  // linear value each sample stands for, coarseness
};

std::vector<Source> sources() {
    std::vector<Source> s;
    const auto sw = sweep(1200);
    Source pcm16{"pcm16.wav", 1, 16, pcm16Bytes(sw), {}};
    for (int16_t x : sw) pcm16.values.emplace_back(x, 0);
    Source pcm8{"pcm8.wav", 1, 8, {}, {}};
    Source alaw{"alaw.wav", 6, 8, {}, {}};
    Source ulaw{"ulaw.wav", 7, 8, {}, {}};
    for (int i = 0; i < 900; ++i) {
        const uint8_t b = uint8_t(i * 37 + i / 256);
        pcm8.data.push_back(b), pcm8.values.emplace_back((b - 128) * 256, 256);
        alaw.data.push_back(b), alaw.values.emplace_back(alaw_to_linear(b), 0);
        ulaw.data.push_back(b), ulaw.values.emplace_back(ulaw_to_linear(b), 0);
    }
    return {alaw, ulaw, pcm8, pcm16};
}

struct PlayCase {
    const char* law;
    uint32_t swapBits;
};

class PlayTest : public VoiceTest, public ::testing::WithParamInterface<PlayCase> {};

TEST_P(PlayTest, AListOfEveryFormatReachesTheCallerConverted) {
    const PlayCase pc = GetParam();
    start({}, {{"SWAPBITS", pc.swapBits}});
    const int id = answeredCall(pc.law);
    const auto src = sources();
    std::vector<std::string> list;
    for (auto& s : src) {
        writeWave(file(s.name), s.tag, s.bits, s.data);
        list.push_back(file(s.name));
    }
    int32_t count = 0;
    ASSERT_EQ(sendWave(list, &count), 0);
    EXPECT_EQ(count, -1);
    auto done = line_.waitCompletion();
    ASSERT_TRUE(done);
    EXPECT_EQ(done->result, 0);
    EXPECT_EQ(done->kind, 0);

    const auto heard = captured(id);
    const Law law = std::string(pc.law) == "alaw" ? Law::Alaw : Law::Ulaw;
    size_t at = 0, total = 0;
    for (auto& s : src) total += s.values.size();
    ASSERT_EQ(heard.size(), total);
    for (auto& s : src) {
        const bool sameLaw = (s.tag == 6 && law == Law::Alaw) || (s.tag == 7 && law == Law::Ulaw);
        int bad = 0;
        for (size_t i = 0; i < s.values.size(); ++i, ++at) {
            const uint8_t standard = pc.swapBits ? heard[at] : reverse(heard[at]);
            // 16-bit samples reach u-law through the A-law encoder (as coarse as A-law, negative
            // samples rounded down by design).
            int coarse = s.values[i].second;
            if (law == Law::Ulaw && s.bits == 16) coarse = stepAt(Law::Alaw, s.values[i].first) * 2;
            if (sameLaw) bad += standard != s.data[i];
            else bad += !withinOneStep(law, standard, s.values[i].first, coarse);
        }
        EXPECT_EQ(bad, 0) << s.name;
    }
    EXPECT_TRUE(sim().Violations().empty()) << sim().Violations().dump();
}

INSTANTIATE_TEST_SUITE_P(LawsAndBitOrders, PlayTest,
                         ::testing::Values(PlayCase{"alaw", 0}, PlayCase{"alaw", 1}, PlayCase{"ulaw", 0},
                                           PlayCase{"ulaw", 1}),
                         [](const auto& info) {
                             return std::string(info.param.law) + (info.param.swapBits ? "Swapped" : "LineOrder");
                         });

TEST_F(VoiceTest, CompletionFollowsTheConfirmationOfTheLastBlock) {
    start({{"pacing", "realtime"}});
    answeredCall();
    writeWave(file("a.wav"), 6, 8, std::vector<uint8_t>(6000, 0x55));
    int32_t count = 0;
    ASSERT_EQ(sendWave({file("a.wav")}, &count), 0);
    auto done = line_.waitCompletion();
    ASSERT_TRUE(done);
    EXPECT_EQ(done->result, 0);
    EXPECT_EQ(done->kind, 0);
    // In the trace the report comes after every DATA_B3_CONF of the list.
    const auto lines = trace();
    auto report = std::find(lines.begin(), lines.end(), "DLL-> ON_COMPLETE(0x00:lastblock)");
    ASSERT_NE(report, lines.end());
    size_t reqs = 0, confs = 0, after = 0;
    for (auto it = lines.begin(); it != lines.end(); ++it) {
        reqs += it->find("Cmd:DATA_B3, Sub:REQ") != std::string::npos;
        if (it->find("Cmd:DATA_B3, Sub:CNF") == std::string::npos) continue;
        ++confs;
        after += it > report;
    }
    EXPECT_EQ(after, 0u);
    EXPECT_GE(reqs, 3u);
    EXPECT_EQ(confs, reqs);
}

TEST_F(VoiceTest, RefusedFilesSendNothing) {
    start();
    const int id = answeredCall();
    writeWave(file("ok.wav"), 6, 8, std::vector<uint8_t>(400, 0x55));
    writeWave(file("stereo.wav"), 1, 16, std::vector<uint8_t>(800), 8000, 2);
    writeWave(file("fast.wav"), 6, 8, std::vector<uint8_t>(400), 16000);
    std::ofstream(file("text.wav")) << "no RIFF here, only some words of text";
    struct Case {
        std::string name;
        int32_t code;
    } cases[] = {{file("missing.wav"), 28}, {file("text.wav"), 40}, {file("stereo.wav"), 35}, {file("fast.wav"), 35}};
    for (const auto& c : cases) {
        int32_t count = 0;
        EXPECT_EQ(sendWave({file("ok.wav"), c.name}, &count), c.code) << c.name;
        EXPECT_EQ(count, 1) << c.name;
    }
    EXPECT_EQ(capturedInfo(id).value("bytes", -1), 0);
    EXPECT_EQ(line_.completionsLeft(), 0u);
    // Outside a call: 10 and count -1.
    ASSERT_TRUE(sim().Hangup(id, 16));
    ASSERT_TRUE(line_.waitGone());
    int32_t count = 0;
    EXPECT_EQ(sendWave({file("ok.wav")}, &count), 10);
    EXPECT_EQ(count, -1);
}

// A stop while blocks are queued at the controller resets B3 and waits for the answer;
// controllers answer with RESET_B3_IND or refuse with 0x300D.
class StopTest : public VoiceTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(StopTest, StopReportsCountPositionAndEndsWithinTheResetWait) {
    start({{"pacing", "realtime"}, {"reset_b3", GetParam()}});
    answeredCall();
    writeWave(file("long.wav"), 1, 16, pcm16Bytes(sweep(3 * 8000)));
    int32_t count = 0;
    ASSERT_EQ(sendWave({file("long.wav")}, &count), 0);
    // Part of the scenario, not a wait for an event: the stop comes after about 300 ms of play.
    std::this_thread::sleep_for(300ms);
    int32_t position = 0;
    count = 0;
    const auto before = std::chrono::steady_clock::now();
    ASSERT_EQ(ZELO32_CALL(zelo, ZELO32_SENDWAVE2)(line_.handle, &count, "", 2, &position), 0);
    const auto took = std::chrono::steady_clock::now() - before;
    EXPECT_LT(took, 2000ms);  // the answer ends the wait, not the time-out
    EXPECT_EQ(count, 1);
    // About 300 ms heard: the position counts samples heard, not bytes read.
    EXPECT_GT(position, 1000);
    EXPECT_LT(position, 4800);
    auto done = line_.waitCompletion();
    ASSERT_TRUE(done);
    EXPECT_EQ(done->result, 0);
    EXPECT_EQ(done->kind, 0);
    EXPECT_FALSE(sim().Log(0, "RESET_B3_REQ").empty());
    EXPECT_TRUE(contains(trace(), "DLL-> ON_COMPLETE(0x00:cancel)"));
    // Idle now: a reported stop finds nothing.
    count = 0;
    position = 5;
    ASSERT_EQ(ZELO32_CALL(zelo, ZELO32_SENDWAVE2)(line_.handle, &count, "", 2, &position), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(position, 0);
}

INSTANTIATE_TEST_SUITE_P(ResetAnswers, StopTest, ::testing::Values("ind", "unsupported"),
                         [](const auto& info) { return std::string(info.param); });

// Blocks from the caller keep coming while a stop resets B3: each block is answered once,
// whether it came before the reset, during it or after it, so the controller's window (and
// libcapi20's receive buffers over remote CAPI) never fills. Many stops with a block in flight
// each time; the exchange names every answer to a block it does not hold.
TEST_P(StopTest, BlocksArrivingAroundAResetAreEachAnsweredOnce) {
    // Small blocks: one arrives every 2 ms, so most stops meet one on its way.
    start({{"pacing", "realtime"}, {"reset_b3", GetParam()}, {"block_size", 16}, {"log_ring", 400000}});
    const int id = answeredCall();
    writeWave(file("long.wav"), 1, 16, pcm16Bytes(sweep(3 * 8000)));
    size_t heard = 0;
    for (int i = 0; i < 60; ++i) {
        int32_t count = 0;
        // Until the reset's indication has come back the connection takes no play (10): that
        // answer travels after the stop's completion, later still over remote CAPI.
        ASSERT_TRUE(eventually([&] { return sendWave({file("long.wav")}, &count) == 0; }, 20s));
        // Stopped once the caller heard a little of it, so blocks are in flight.
        ASSERT_TRUE(eventually([&] { return capturedInfo(id).value("bytes", size_t{0}) > heard + 400; }, 20s));
        int32_t position = 0;
        count = 0;
        ASSERT_EQ(ZELO32_CALL(zelo, ZELO32_SENDWAVE2)(line_.handle, &count, "", 2, &position), 0);
        ASSERT_TRUE(line_.waitCompletion());
        heard = capturedInfo(id).value("bytes", size_t{0});
    }
    const json resets = sim().Log(0, "RESET_B3_REQ");
    EXPECT_GE(resets.size(), 30u);
    EXPECT_EQ(sim().Violations().dump(), "[]");
    // The line still takes blocks after the last reset: the controller's window did not fill
    // with blocks nobody answered.
    uint64_t since = 0;
    for (const auto& e : resets) since = std::max(since, e.value("seq", uint64_t{0}));
    EXPECT_TRUE(eventually([&] { return sim().Log(since, "DATA_B3_RESP").size() > 20; }, 20s));
    ASSERT_TRUE(sim().Hangup(id, 16));
    ASSERT_TRUE(line_.waitGone());
}

// ---- Record -------------------------------------------------------------------------------

TEST_F(VoiceTest, RecordingRequestsAreRefusedWithTheirCodes) {
    start();
    const int id = answeredCall();
    const std::string path = file("r.wav");
    auto rec = [&](const std::string& f, int32_t profile) {
        return ZELO32_CALL(zelo, ZELO32_RECWAVE2)(line_.handle, f.c_str(), 0, 0, profile, 0, "", 0);
    };
    EXPECT_EQ(rec(path, 9), 14);
    EXPECT_EQ(rec(path, -1), 14);
    EXPECT_EQ(rec(file("no/such/dir/r.wav"), 0), 28);
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_RECWAVE2)(line_.handle, "", 0, 0, 0, 0, nullptr, 0), 10);
    ASSERT_EQ(rec(path, 8), 0);
    EXPECT_EQ(rec(file("second.wav"), 0), 10);
    EXPECT_EQ(line_.completionsLeft(), 0u);
    ASSERT_TRUE(sim().Hangup(id, 16));
    auto done = line_.waitCompletion();
    ASSERT_TRUE(done);
    EXPECT_EQ(done->result, 42);
    EXPECT_EQ(done->value, 0);
    ASSERT_TRUE(line_.waitGone());
    EXPECT_EQ(rec(path, 0), 10);
}

// A recording is the owner's and its group's (the operators open it), whatever the umask of the
// process that records.
class RecordingModeTest : public VoiceTest, public ::testing::WithParamInterface<mode_t> {};

TEST_P(RecordingModeTest, ARecordingIsReadableByTheGroupOnly) {
    start();
    answeredCall();
    const std::string path = file("message.wav");
    const mode_t old = ::umask(GetParam());
    const int32_t rc = ZELO32_CALL(zelo, ZELO32_RECWAVE2)(line_.handle, path.c_str(), 0, 0, 0, 0, "", 0);
    ::umask(old);
    ASSERT_EQ(rc, 0);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_RECWAVE2)(line_.handle, nullptr, 0, 0, 0, 0, nullptr, 0), 0);
    ASSERT_TRUE(line_.waitCompletion());
}

INSTANTIATE_TEST_SUITE_P(Umasks, RecordingModeTest, ::testing::Values(mode_t{077}, mode_t{0}),
                         [](const auto& info) { return fmt::format("Umask{:03o}", unsigned(info.param)); });

// Bad input from outside while a recording runs: received blocks without data or longer
// than the registration's block size, and file names of a FIFO. Each is refused with its
// trace, the process stays up, the recording and the line go on, and the recording is the
// service's own file.
TEST_F(VoiceTest, BadBlocksAndNonRegularFilesLeaveTheLineWorking) {
    start();
    const int id = answeredCall();
    const std::string path = file("rec.wav");
    const mode_t old = ::umask(0);
    ASSERT_EQ(ZELO32_CALL(zelo, ZELO32_RECWAVE2)(line_.handle, path.c_str(), 0, 0, 0, 0, "", 0), 0);
    ::umask(old);
    EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    // DATA_B3_IND of 30 bytes whose data pointer the driver leaves 0 (no data behind it).
    const auto calls = sim().Request({{"cmd", "calls"}})["calls"];
    ASSERT_EQ(calls.size(), 1u);
    const uint32_t ncci = calls[0]["plci"].get<uint32_t>() | 0x10000;
    const int appl = sim().Request({{"cmd", "apps"}})["apps"].back()["appl"].get<int>();
    struct Block {
        const char* what;
        uint16_t length;
    } blocks[] = {{"no data behind the pointer", 160}, {"longer than the block size", 60000}};
    for (const Block& b : blocks) {
        const std::string hex = fmt::format(
            "1e00{:02x}{:02x}8682ff7f{:02x}{:02x}{:02x}{:02x}00000000{:02x}{:02x}07000000{}",
            appl & 0xFF, appl >> 8, ncci & 0xFF, (ncci >> 8) & 0xFF, (ncci >> 16) & 0xFF, ncci >> 24, b.length & 0xFF,
            b.length >> 8, std::string(16, '0'));
        ASSERT_EQ(sim().Request({{"cmd", "raw"}, {"appl", appl}, {"hex", hex}})["ok"], true) << b.what;
    }
    ASSERT_TRUE(sim().Play(id, {{"kind", "sine"}, {"hz", 440}, {"ms", 200}}));
    ASSERT_TRUE(sim().WaitFor("play_done", id));
    waitReceived();

    // File names that are no regular files are refused at once, with the file error trace.
    const std::string fifo = file("fifo.wav");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    int32_t count = 0;
    EXPECT_EQ(sendWave({fifo}, &count), 28);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(sendWave({file("missing.wav")}, &count), 28);
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_RECWAVE2)(line_.handle, fifo.c_str(), 0, 0, 0, 0, "", 0), 10);  // one runs

    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_RECWAVE2)(line_.handle, nullptr, 0, 0, 0, 0, nullptr, 0), 0);
    auto done = line_.waitCompletion();
    ASSERT_TRUE(done);
    EXPECT_EQ(done->result, 0);
    EXPECT_EQ(done->value, 200);
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_RECWAVE2)(line_.handle, fifo.c_str(), 0, 0, 0, 0, "", 0), 28);
    EXPECT_TRUE(fs::is_fifo(fifo));

    const auto lines = trace();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.rfind("INT-> DATA_B3_IND dropped: ", 0) == 0; }),
              2);
    EXPECT_TRUE(contains(lines, "INT-> CreateFile(\"" + fifo + "\"): 0x13 [a named pipe, not a regular file]"));
    EXPECT_TRUE(contains(lines, "INT-> CreateFile(\"" + file("missing.wav") + "\"): 0x02 [No such file or directory]"));

    // The line takes the next call.
    ASSERT_EQ(ZELO32_CALL(zelo, ZELO32_DISCONNECT)(line_.handle, 0, 0), 0);
    ASSERT_TRUE(line_.waitGone());
    answeredCall();
}

// A recording on a disk that takes its writes but cannot hold them when they are flushed (a
// thin disk out of space): its end, by the application or by the hang-up, reports the write
// error 33, not a recording stored.
class UnflushedRecordingTest : public VoiceTest, public ::testing::WithParamInterface<bool> {};

TEST_P(UnflushedRecordingTest, ARecordingTheDiskCannotHoldEndsWithWriteError) {
    const bool hangUp = GetParam();
    const std::string folder = file("thin");
    fs::create_directories(folder);
    tavrix::testsupport::ThinFileSystem disk(folder);
    if (!disk.ok()) GTEST_SKIP() << disk.skipReason;
    start();
    const int id = answeredCall();
    const std::string path = folder + "/rec.wav";
    ASSERT_EQ(ZELO32_CALL(zelo, ZELO32_RECWAVE2)(line_.handle, path.c_str(), 0, 0, 0, 0, "voice mail", 0), 0);
    disk.Exhaust();
    ASSERT_TRUE(sim().Play(id, {{"kind", "sine"}, {"hz", 440}, {"ms", 500}}));
    ASSERT_TRUE(sim().WaitFor("play_done", id));
    waitReceived();
    EXPECT_EQ(line_.completionsLeft(), 0u);  // every write was taken
    if (hangUp) ASSERT_TRUE(sim().Hangup(id, 16));
    else EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_RECWAVE2)(line_.handle, nullptr, 0, 0, 0, 0, nullptr, 0), 0);
    auto done = line_.waitCompletion();
    ASSERT_TRUE(done);
    EXPECT_EQ(done->result, 33);
    EXPECT_EQ(done->kind, 1);
    EXPECT_TRUE(contains(trace(), "INT-> recording: file not stored at its end (28)"));
}

INSTANTIATE_TEST_SUITE_P(Ends, UnflushedRecordingTest, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "HangUp" : "Stop"); });

// A stop on a thread that must not wait (the service's engine) returns before the file's flush:
// the library's closer completes the file and reports the end from its own thread, with the
// write error when the disk cannot hold it.
class StopOnEngineTest : public VoiceTest, public ::testing::WithParamInterface<bool> {};

TEST_P(StopOnEngineTest, TheEndIsReportedOnceTheFileIsComplete) {
    const bool thin = GetParam();
    const std::string folder = file("disk");
    fs::create_directories(folder);
    std::optional<tavrix::testsupport::ThinFileSystem> disk;
    if (thin) {
        disk.emplace(folder);
        if (!disk->ok()) GTEST_SKIP() << disk->skipReason;
    }
    start();
    const int id = answeredCall();
    const std::string path = folder + "/rec.wav";
    ASSERT_EQ(ZELO32_CALL(zelo, ZELO32_RECWAVE2)(line_.handle, path.c_str(), 0, 0, 0, 0, "voice mail", 0), 0);
    if (thin) disk->Exhaust();
    ASSERT_TRUE(sim().Play(id, {{"kind", "sine"}, {"hz", 440}, {"ms", 500}}));
    ASSERT_TRUE(sim().WaitFor("play_done", id));
    waitReceived();
    EXPECT_EQ(line_.completionsLeft(), 0u);
    {
        const tavrix::platform::ThreadMustNotBlock engine;
        EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_RECWAVE2)(line_.handle, nullptr, 100, 0, 0, 0, nullptr, 0), 0);
    }
    auto done = line_.waitCompletion();
    ASSERT_TRUE(done);
    EXPECT_NE(line_.completedOn, std::this_thread::get_id());
    EXPECT_EQ(done->kind, 1);
    EXPECT_EQ(done->value, 400);
    if (thin) {
        EXPECT_EQ(done->result, 33);
        EXPECT_TRUE(contains(trace(), "INT-> recording: file not stored at its end (28)"));
        return;
    }
    EXPECT_EQ(done->result, 0);
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    sf_close(f);
    EXPECT_EQ(info.frames, 3200);
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_RECWAVE2)(line_.handle, nullptr, 0, 0, 0, 0, nullptr, 0), 10);
}

INSTANTIATE_TEST_SUITE_P(Disks, StopOnEngineTest, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "ThinDisk" : "Disk"); });

struct RecordCase {
    const char* what;
    uint32_t flags;
    int32_t maxSeconds, silenceSeconds;
    int sineMs, silenceMs;
    int end;  // 0 application stop (cut 100 ms), 1 hang-up, 2 the library ends it
    int32_t result, value;
    int sndfileFormat;
    sf_count_t frames;
};

class RecordTest : public VoiceTest, public ::testing::WithParamInterface<RecordCase> {};

TEST_P(RecordTest, RecordingEndsWithItsReasonAndReadsBack) {
    const RecordCase c = GetParam();
    start();
    const int id = answeredCall();
    const std::string path = file("rec.wav");
    ASSERT_EQ(ZELO32_CALL(zelo, ZELO32_RECWAVE2)(line_.handle, path.c_str(), c.maxSeconds, c.silenceSeconds, 0,
                                                 c.flags, "voice mail", 0),
              0);
    ASSERT_TRUE(sim().Play(id, {{"kind", "sine"}, {"hz", 440}, {"ms", c.sineMs}}));
    if (c.silenceMs) {
        ASSERT_TRUE(sim().Play(id, {{"kind", "silence"}, {"ms", c.silenceMs}}));
    }
    if (c.end != 2) {
        ASSERT_TRUE(sim().WaitFor("play_done", id));
        waitReceived();
        EXPECT_EQ(line_.completionsLeft(), 0u);
    }
    if (c.end == 0) {
        EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_RECWAVE2)(line_.handle, nullptr, 100, 0, 0, 0, nullptr, 0), 0);
    } else if (c.end == 1) {
        ASSERT_TRUE(sim().Hangup(id, 16));
    }
    auto done = line_.waitCompletion();
    ASSERT_TRUE(done);
    EXPECT_EQ(done->result, c.result);
    EXPECT_EQ(done->value, c.value);
    EXPECT_EQ(done->kind, 1);
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    sf_close(f);
    EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, c.sndfileFormat);
    EXPECT_EQ(info.frames, c.frames);
    EXPECT_EQ(info.samplerate, 8000);
    EXPECT_EQ(info.channels, 1);
    // Nothing is recorded any more: a second end is refused.
    if (c.end != 1) {
        EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_RECWAVE2)(line_.handle, nullptr, 0, 0, 0, 0, nullptr, 0), 10);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Endings, RecordTest,
    ::testing::Values(
        // The application's stop cuts 100 ms off the end.
        RecordCase{"stop", 0, 0, 0, 500, 0, 0, 0, 400, SF_FORMAT_ALAW, 3200},
        RecordCase{"hangup16", 1, 0, 0, 500, 0, 1, 42, 500, SF_FORMAT_PCM_16, 4000},
        RecordCase{"maximum", 0, 1, 0, 2000, 0, 2, 26, 1000, SF_FORMAT_ALAW, 8000},
        // 500 ms tone; the measure forgets it 4096 samples into the silence, then 1 s of it.
        RecordCase{"silence", 4, 0, 1, 500, 3000, 2, 39, 2000, SF_FORMAT_ALAW, 16000},
        RecordCase{"silencecut", 4 | 8, 0, 1, 500, 3000, 2, 39, 1000, SF_FORMAT_ALAW, 8000}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
