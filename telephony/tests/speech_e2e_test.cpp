// Speech recognition and text to speech through libzelo32.so and the simulated exchange:
// the slot and result rules against scripted engines, then the real adapters (espeak-ng
// speaking to a caller, pocketsphinx hearing a caller).
#include <dlfcn.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "fake_speech_engine.h"
#include "zelo32_e2e_fixture.h"

// POSIX leaves this declaration to the program. run() hands it to the child, which is how a
// variable set with setenv reaches it.
extern char** environ;

namespace {

using namespace zelo32test;
using namespace std::chrono_literals;

// The values under this key map the engines' DLL names to the shared objects to load in their
// place; see mapEngines.
constexpr const char* kLibrariesKey = "Software\\Morvane\\Tavrix\\Libraries";

// One telephone line as the test sees it. Its address is registered as the user value and comes
// back in each callback, so it must stay put until the handle is released.
class Line : public EventRecorder {
public:
    int32_t handle = 0;
};
Line& lineOf(uintptr_t user) { return *reinterpret_cast<Line*>(user); }

int32_t onConnect2(int32_t, int32_t, const char*, const char*, const char*, const char*, const char*, const void*,
                   uintptr_t user) {
    // The callbacks only record a short text. Tests wait for it by its first word, so those
    // prefixes must stay distinct.
    lineOf(user).push("offer");
    return 0;
}
int32_t onActive(int32_t, int32_t, const char*, const char*, const void*, uintptr_t user) {
    lineOf(user).push("active");
    return 0;
}
int32_t onDisconnect(int32_t, int32_t, const void*, int32_t, uintptr_t user) {
    lineOf(user).push("gone");
    return 0;
}
int32_t onComplete(int32_t, int32_t result, int32_t value, int32_t kind, uintptr_t user) {
    // Result, value and kind in that order: a spoken text that ended well reads "complete 0 0 7".
    lineOf(user).push(fmt::format("complete {} {} {}", result, value, kind));
    return 0;
}
int32_t onAsr(int32_t, const char* word, int32_t score, int32_t value, const char* text, uintptr_t user) {
    // The recognised text goes in brackets so that an empty one stays visible, as in "asr ja 48879
    // 0 []".
    lineOf(user).push(fmt::format("asr {} {} {} [{}]", word, score, value, text));
    return 0;
}

std::vector<uint8_t> fromHex(const std::string& h) {
    std::vector<uint8_t> b;
    // Two digits make a byte, "0102" giving 1 and 2. A lone last digit is ignored, and an empty
    // string gives no bytes.
    for (size_t i = 0; i + 1 < h.size(); i += 2) b.push_back(uint8_t(std::stoul(h.substr(i, 2), nullptr, 16)));
    return b;
}

// Output of a program run with an argument vector (no shell); exit status in *status.
std::string run(std::vector<std::string> args, int* status) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    // Errors are discarded, so the result holds standard output alone.
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    // The pointers lead into args, which is taken by value for that reason and must not change
    // before the spawn.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // The parent's copy of the write end has to go before the loop below, or read would never see
    // the end of the output.
    close(fds[1]);
    std::string out;
    char buf[512];
    // Reads until the child closes its end. If the spawn failed the loop is skipped and the output
    // stays empty.
    for (ssize_t n; rc == 0 && (n = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    *status = -1;
    // Waiting comes after the draining: a child with more output than the pipe holds would
    // otherwise block while we wait for it. After a failed spawn the status stays -1.
    if (rc == 0) waitpid(pid, status, 0);
    return out;
}

// Sets up the exchange, the library and two lines in the order they need, and takes them down in
// reverse. start() suits any engine; startFakes() also fetches the scripted engine's controls.
class SpeechTest : public ExchangeFixture {
protected:
    void TearDown() override {
        expectExchangeUpWithoutViolations();
        // Handles are released while the library is still loaded. Lines that were never registered
        // have handle 0 and are skipped.
        for (Line* l : {&a_, &b_})
            if (l->handle) ZELO32_CALL(zelo, ZELO32_RELEASE)(l->handle);
        zelo.unload();
        // Drops the test's own hold on the scripted engine, after the library that calls into it
        // has gone.
        if (fake_) dlclose(fake_);
        ExchangeFixture::TearDown();
    }
    void mapEngines(const std::string& asr, const std::string& tts) {
        ASSERT_TRUE(reg().setString(RegRoot::LocalMachine, kLibrariesKey, "ASR32313.DLL", asr).ok());
        ASSERT_TRUE(reg().setString(RegRoot::LocalMachine, kLibrariesKey, "TTSMGR60.DLL", tts).ok());
    }
    // Exchange, library with the engines mapped, ZELO32_INIT with the slot counts, two lines.
    void start(const std::string& asr, const std::string& tts, int32_t asrSlots, int32_t ttsSlots,
               const json& settings = json::object(), uint32_t swapBits = 0) {
        startExchange(json::array({bri()}), settings);
        newSharedBlock();
        // Options and engine paths are written before the library is loaded and initialised, so
        // that it finds them in place.
        option("SWAPBITS", swapBits);
        mapEngines(asr, tts);
        // Comes after the last registry write and before the load; keep that order when adding
        // settings.
        Registry::reset();
        ASSERT_TRUE(zelo.load()) << dlerror();
        trace_ = dir_ + "/trace.txt";
        ASSERT_EQ(ZELO32_CALL(zelo, ZELO32_TRACE)(0, 2 | 8, trace_.c_str()), 0);
        ASSERT_EQ(ZELO32_CALL(zelo, ZELO32_INIT)(nullptr, 0, "Tavrix", "test", 0, 0, 0, 0, asrSlots, 0, ttsSlots), 0);
        for (Line* l : {&a_, &b_}) {
            // Both lines are registered, but neither accepts calls yet; answer() arms one line at
            // a time.
            ASSERT_EQ(ZELO32_CALL(zelo, ZELO32_REGISTER)(&l->handle, 1, "TAVRIX", "", 0, 0, 0,
                                                         reinterpret_cast<uintptr_t>(l)),
                      0);
            ASSERT_EQ(ZELO32_CALL(zelo, ZELO32_ON_ACTIVE)(l->handle, onActive), 0);
            ASSERT_EQ(ZELO32_CALL(zelo, ZELO32_ON_DISCONNECT)(l->handle, onDisconnect), 0);
            ASSERT_EQ(ZELO32_CALL(zelo, ZELO32_ON_COMPLETE)(l->handle, onComplete), 0);
        }
    }
    void startFakes(int32_t asrSlots, int32_t ttsSlots, const char* asr = FAKE_SPEECH_PATH) {
        start(asr, FAKE_SPEECH_PATH, asrSlots, ttsSlots);
        // The loader keeps one copy of a shared object per file, so this handle reaches the same
        // script data the library's engine uses. Only the recognition path is opened here; with
        // another asr file, script_ does not steer the speech engine.
        fake_ = dlopen(asr, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(fake_, nullptr) << dlerror();
        script_ = reinterpret_cast<FakeSpeechScriptFn>(dlsym(fake_, "fake_speech_script"))();
        say_ = reinterpret_cast<FakeAsrSayFn>(dlsym(fake_, "fake_asr_say"));
        ASSERT_NE(script_, nullptr);
    }
    // An incoming voice call answered on line l.
    int answer(Line& l, const std::string& law = "alaw") {
        // EXPECT is used throughout because ASSERT only works in functions that return nothing; a
        // failure here is noted and the test goes on.
        EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_ON_CONNECT2)(l.handle, onConnect2, 0x4000000F), 0);
        const int id = sim().Offer({{"ctrl", 1}, {"called", "100"}, {"calling", "301234"}, {"law", law}});
        EXPECT_GE(id, 0) << sim().LastReply().dump();
        EXPECT_FALSE(l.next("offer", 10s).empty());
        // Only one line listens for offers at a time, so a test knows which line each call lands
        // on.
        ZELO32_CALL(zelo, ZELO32_ON_CONNECT2)(l.handle, nullptr, 0);  // the other line gets the next call
        EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_ACCEPT)(l.handle, 0, 1, nullptr, nullptr, 0, nullptr), 0);
        EXPECT_FALSE(l.next("active", 10s).empty());
        // The exchange's own number for the call, needed by Play, Hangup and captured; it is not
        // the line handle.
        return id;
    }
    // Contexts are names ended by zero bytes with an empty name closing the list. In
    // "menu\0yesno\0" the literal's own terminator is that empty name.
    int32_t allInit(const char* contexts, int32_t* count) {
        return ZELO32_CALL(zelo, ZELO32_ASR_ALLINIT)("tavrix", count, contexts, 0);
    }
    // context is an index into the list given to allInit, counted from 0. The word list has the
    // same zero-separated form.
    int32_t listen(Line& l, int32_t context, const char* words = "yes\0no\0") {
        return ZELO32_CALL(zelo, ZELO32_ON_ASR)(l.handle, onAsr, context, words, 3);
    }
    // A null callback means stop, and the slot goes back to the pool.
    int32_t stopListening(Line& l) { return ZELO32_CALL(zelo, ZELO32_ON_ASR)(l.handle, nullptr, 0, nullptr, 0); }
    // An empty or null text stops the current speech instead of starting one, and is an argument
    // error when nothing is being spoken. dictionary counts from 1, with 0 for none.
    int32_t speak(Line& l, const char* text, int32_t engine = 1, int32_t dictionary = 0, uint32_t flags = 0) {
        return ZELO32_CALL(zelo, ZELO32_TTS_LINE)(l.handle, text, engine, 1, 0, 0, 0, 0, 0, dictionary, flags);
    }
    int32_t speakToFile(Line& l, const char* text, const std::string& file, int32_t engine = 1, int32_t voice = 1) {
        return ZELO32_CALL(zelo, ZELO32_TTS_FILE)(l.handle, text, file.c_str(), engine, voice, 0, 0, 0, 0, 0, 0, 0);
    }
    // What the exchange heard from the library in this call, in the order it went over the wire. A
    // reply without the field gives an empty vector.
    std::vector<uint8_t> captured(int id) {
        return fromHex(sim().Request({{"cmd", "captured"}, {"call", id}, {"hex", true}}).value("hex", std::string()));
    }
    json capturedInfo(int id) { return sim().Request({{"cmd", "captured"}, {"call", id}}); }
    std::string file(const std::string& name) const { return dir_ + "/" + name; }

    LoadedLibrary zelo;
    Line a_, b_;
    std::string trace_;
    void* fake_ = nullptr;
    FakeSpeechScript* script_ = nullptr;
    FakeAsrSayFn say_ = nullptr;
};

// ---- engines and capabilities -------------------------------------------------------------

struct CapsCase {
    const char* name;
    bool asrPresent, ttsPresent;
};

class CapabilityTest : public SpeechTest, public ::testing::WithParamInterface<CapsCase> {};

TEST_P(CapabilityTest, TheBitsFollowTheEnginesThatLoaded) {
    const CapsCase c = GetParam();
    // A path with no file behind it stands for an engine that is not installed; initialisation
    // must still succeed.
    const std::string missing = dir_ + "/no-engine.so";
    start(c.asrPresent ? ASR_ADAPTER_PATH : missing, c.ttsPresent ? TTS_ADAPTER_PATH : missing, 1, 1);
    int32_t count = 0, channels = 0;
    uint32_t caps = 0;
    ASSERT_EQ(ZELO32_CALL(zelo, ZELO32_GETCAPS)(1, &count, &channels, &caps), 0);
    EXPECT_EQ((caps & ZELO32_CAP_ASR) != 0, c.asrPresent);
    EXPECT_EQ((caps & ZELO32_CAP_TTS) != 0, c.ttsPresent);
    if (!c.ttsPresent) {
        // The call is answered first, so that the refusal below is about the engine and not about
        // a line without a call.
        const int id = answer(a_);
        (void)id;
        EXPECT_EQ(speak(a_, "Hallo"), ZELO32_ERR_NO_TTS);
        EXPECT_EQ(speakToFile(a_, "Hallo", file("x.wav")), ZELO32_ERR_NO_TTS);
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, CapabilityTest,
                         ::testing::Values(CapsCase{"both", true, true}, CapsCase{"none", false, false},
                                           CapsCase{"asrOnly", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- recognition slots against the scripted engine ----------------------------------------

TEST_F(SpeechTest, AContextBeyondTheOpenOnesGives14AndLendsNoSlot) {
    startFakes(1, 0);
    int32_t count = -1;
    ASSERT_EQ(allInit("menu\0yesno\0", &count), 0);
    // Two contexts have the numbers 0 and 1, which makes 2 the first one out of range.
    EXPECT_EQ(count, 2);
    EXPECT_STREQ(script_->lastUser, "tavrix");
    answer(a_);
    answer(b_);
    EXPECT_EQ(listen(a_, 2), ZELO32_ERR_ARGUMENT);
    // The one slot is still free for the other line.
    EXPECT_EQ(listen(b_, 1), 0);
    // The mode is the 3 that listen() passes, handed through to the engine unchanged.
    EXPECT_EQ(script_->lastMode, 3);
    EXPECT_EQ(script_->formatTag, 6);
    // Line b has the only slot, so a valid context is refused as well until b stops.
    EXPECT_EQ(listen(a_, 0), ZELO32_ERR_NO_ASR_SLOT);
    EXPECT_EQ(stopListening(b_), 0);
    EXPECT_EQ(listen(a_, 0), 0);
}

// A program that set up both engines and returns from main without unloading the library
// ends cleanly: the library's shutdown at exit must not reach into the engines' torn-down state.
TEST_F(SpeechTest, AProgramThatUsedBothEnginesAndNeverUnloadsTheLibraryExitsCleanly) {
    // This process does not load the library itself, so start() is not used; the registry and the
    // exchange are prepared for the child instead.
    startExchange(json::array({bri()}));
    newSharedBlock();
    mapEngines(ASR_ADAPTER_PATH, TTS_ADAPTER_PATH);
    Registry::reset();
    ::setenv("ZELO32_LIB", ZELO32_LIB_PATH, 1);
    int status = -1;
    const std::string out = run({ZELO32_DRIVER_PATH, "speech", "1", "1", "yesno", "exit"}, &status);
    ::unsetenv("ZELO32_LIB");
    EXPECT_EQ(out, "speech 0 0 0\n");
    // A crash during shutdown shows only here: the output was already complete, so the text check
    // above would pass.
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(SpeechTest, WithoutSlotsOrContextsTheExportsRefuse) {
    startFakes(0, 0);
    int32_t count = 0;
    EXPECT_EQ(allInit("menu\0", &count), ZELO32_ERR_CAPABILITY);
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_ASR_ALLINIT2)("tavrix", 0), ZELO32_ERR_CAPABILITY);
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_TTS_INIT)(a_.handle, &count, 1, 2), ZELO32_ERR_CAPABILITY);
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_TTS_ALLINIT)("tavrix", &count, nullptr, 0), ZELO32_ERR_CAPABILITY);
    // Not in a call: state first.
    EXPECT_EQ(listen(a_, 0), ZELO32_ERR_STATE);
    // Without a call the state error wins, although there is no slot either.
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_ASR_PARAM)(a_.handle, 1, &count, 4), ZELO32_ERR_STATE);
}

TEST_F(SpeechTest, ThePoolRefusesAnEmptyListAndStopsAtTheFirstFailingSlot) {
    startFakes(3, 0);
    int32_t count = -1;
    // The list opens with its closing empty name, so it holds nothing.
    EXPECT_EQ(allInit("\0", &count), ZELO32_ERR_ARGUMENT);
    std::strcpy(script_->failContext, "broken");
    EXPECT_EQ(allInit("menu\0broken\0", &count), ZELO32_ASR_ERROR + 5);
    // The count tells how many contexts opened before the failing one: menu did, broken did not.
    EXPECT_EQ(count, 1);
    EXPECT_EQ(script_->dbOpens, 1);  // the later slots stay closed
    answer(a_);
    // A pool that failed part way lends nothing, not even a slot for the context that did open.
    EXPECT_EQ(listen(a_, 0), ZELO32_ERR_NO_ASR_SLOT);
    script_->failContext[0] = 0;
    // After the failure the same call can be repeated and sets the pool up from the start.
    ASSERT_EQ(allInit("menu\0", &count), 0);
    EXPECT_EQ(listen(a_, 0), 0);
}

TEST_F(SpeechTest, ALockedSlotOutlivesTheCallUntilUnlocked) {
    startFakes(1, 0);
    int32_t count = 0;
    ASSERT_EQ(allInit("menu\0", &count), 0);
    const int first = answer(a_);
    // Locked before listening starts, so the slot taken by the next call is kept.
    ASSERT_EQ(ZELO32_CALL(zelo, ZELO32_ASR_LOCK)(a_.handle, 1), 0);
    ASSERT_EQ(listen(a_, 0), 0);
    ASSERT_TRUE(sim().Hangup(first, 16));
    // Waits until the library has seen the hang-up; asking earlier would only show the slot of a
    // call still running.
    ASSERT_FALSE(a_.next("gone", 10s).empty());
    answer(b_);
    EXPECT_EQ(listen(b_, 0), ZELO32_ERR_NO_ASR_SLOT);
    // Unlocking works on a line whose call is over and is what frees the slot for line b.
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_ASR_LOCK)(a_.handle, 0), 0);
    EXPECT_EQ(listen(b_, 0), 0);
}

TEST_F(SpeechTest, AnEngineWithoutItsModeEntryFailsEveryStart) {
    startFakes(1, 0, FAKE_SPEECH_NOMODE_PATH);
    int32_t count = 0;
    ASSERT_EQ(allInit("menu\0", &count), 0);
    answer(a_);
    EXPECT_EQ(listen(a_, 0), ZELO32_ASR_ERROR + 1);
    // Had the first failed start kept the only slot, this would report a missing slot instead of
    // the engine's error.
    EXPECT_EQ(listen(a_, 0), ZELO32_ASR_ERROR + 1);
    answer(b_);
    EXPECT_EQ(listen(b_, 0), ZELO32_ASR_ERROR + 1);  // the failed starts gave the slot back
}

TEST_F(SpeechTest, ContextsAreFoundByTheirExactName) {
    startFakes(1, 0);
    int32_t count = 0;
    ASSERT_EQ(allInit("menu\0yesno\0", &count), 0);
    answer(a_);
    // Other case, a mere beginning, a trailing blank and the empty name all fail, so the match is
    // neither loose nor partial.
    for (const char* wrong : {"YESNO", "yes", "yesno ", ""})
        EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_ON_ASR2)(a_.handle, onAsr, wrong, "yes\0", 0), ZELO32_ERR_ARGUMENT) << wrong;
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_ON_ASR2)(a_.handle, onAsr, "yesno", "yes\0no\0", 0), 0);
    EXPECT_EQ(script_->activeContext, 401);
    // The comparison stops at the first zero byte and therefore sees only the first word of the
    // list.
    EXPECT_STREQ(script_->lastWords, "yes");
}

struct FeedCase {
    const char* name;
    uint32_t swapBits;
};
class FeedTest : public SpeechTest, public ::testing::WithParamInterface<FeedCase> {};

TEST_P(FeedTest, ResultsReachTheCallbackAndAudioArrivesInStandardOrder) {
    const FeedCase c = GetParam();
    // Started by hand because startFakes() has no parameter for the bit order.
    start(FAKE_SPEECH_PATH, FAKE_SPEECH_PATH, 1, 0, json::object(), c.swapBits);
    fake_ = dlopen(FAKE_SPEECH_PATH, RTLD_NOW | RTLD_LOCAL);
    script_ = reinterpret_cast<FakeSpeechScriptFn>(dlsym(fake_, "fake_speech_script"))();
    say_ = reinterpret_cast<FakeAsrSayFn>(dlsym(fake_, "fake_asr_say"));
    int32_t count = 0;
    ASSERT_EQ(allInit("menu\0", &count), 0);
    const int id = answer(a_);
    ASSERT_EQ(listen(a_, 0), 0);
    // Bytes as they go on the B channel; the controller hands them over as they are.
    ASSERT_TRUE(sim().Play(id, {{"kind", "line"}, {"hex", "0102038040"}}));
    ASSERT_TRUE(eventually([&] { return script_->audioBytes >= 5; }));
    // Row 0 is each byte turned round, 0x01 to 0x80 and 0x03 to 0xC0; row 1 leaves them alone.
    // swapBits serves as the row number, so it must be 0 or 1.
    const uint8_t expected[2][5] = {{0x80, 0x40, 0xC0, 0x01, 0x02}, {0x01, 0x02, 0x03, 0x80, 0x40}};
    EXPECT_EQ(std::vector<uint8_t>(script_->audio, script_->audio + 5),
              std::vector<uint8_t>(expected[c.swapBits], expected[c.swapBits] + 5));
    say_("ja", 0xBEEF);
    // 0xBEEF must arrive as 48879; a score squeezed through a signed 16-bit value would come out
    // negative.
    EXPECT_EQ(a_.next("asr "), fmt::format("asr ja {} 0 []", 0xBEEF));
    // The library must hand the engine's result back once the callback has had it.
    EXPECT_GE(script_->releases, 1);
    EXPECT_EQ(stopListening(a_), 0);
    say_("nein", 1);  // after the stop nobody listens
    // A short wait is enough to show that nothing comes; a longer one would only slow the test.
    EXPECT_TRUE(a_.next("asr ", 200ms).empty());
}

INSTANTIATE_TEST_SUITE_P(BitOrders, FeedTest, ::testing::Values(FeedCase{"lineOrder", 0}, FeedCase{"standard", 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- text to speech against the scripted engine --------------------------------------------

TEST_F(SpeechTest, SpeechOnTheLineFollowsTheSlotRules) {
    // Real-time confirmations: a long text keeps speaking while the test asks again.
    start(FAKE_SPEECH_PATH, FAKE_SPEECH_PATH, 0, 1, {{"pacing", "realtime"}});
    fake_ = dlopen(FAKE_SPEECH_PATH, RTLD_NOW | RTLD_LOCAL);
    script_ = reinterpret_cast<FakeSpeechScriptFn>(dlsym(fake_, "fake_speech_script"))();
    const std::string dict1 = file("one.dic"), dict2 = file("two.dic");
    // Each path ends in a zero byte, and the terminator from c_str() adds the empty name that
    // closes the list.
    const std::string dicts = dict1 + '\0' + dict2 + '\0';
    int32_t count = -1;
    ASSERT_EQ(ZELO32_CALL(zelo, ZELO32_TTS_ALLINIT)("tavrix", &count, dicts.c_str(), 0), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_TTS_INIT)(a_.handle, &count, 0, 0), ZELO32_ERR_CAPABILITY);
    const int id = answer(a_);
    answer(b_);
    EXPECT_EQ(speak(a_, ""), ZELO32_ERR_ARGUMENT);  // nothing to stop
    EXPECT_EQ(speak(a_, "x", 1, 3), ZELO32_ERR_ARGUMENT);  // dictionary 3 of 2
    // The speech that starts next on the same single slot proves that the refusal gave it back.
    EXPECT_EQ(speak(a_, "x", 99), ZELO32_ERR_NO_TTS + 2);  // engine refused, slot given back
    // One block: one DATA_B3, the completion after its confirmation.
    ASSERT_EQ(speak(a_, "x", 1, 2), 0);
    EXPECT_EQ(script_->enabledDict, 801);
    EXPECT_EQ(a_.next("complete "), "complete 0 0 7");
    ASSERT_TRUE(eventually([&] { return captured(id).size() >= 100; }));
    EXPECT_EQ(capturedInfo(id).value("blocks", 0), 1);
    // A long text holds the slot: a second text, another line and a file wait for it.
    ASSERT_EQ(speak(a_, std::string(400, 'y').c_str()), 0);
    // The same line is told that it is speaking, for a second text as for a file, while another
    // line is told that no slot is free. Speech and recognition share that last code.
    EXPECT_EQ(speak(a_, "z"), ZELO32_ERR_SPEAKING);
    EXPECT_EQ(speakToFile(a_, "z", file("z.wav")), ZELO32_ERR_SPEAKING);
    EXPECT_EQ(speak(b_, "z"), ZELO32_ERR_NO_ASR_SLOT);
    EXPECT_EQ(speak(a_, ""), 0);  // stopped
    // The stop above already ended the text, so a null text finds nothing to stop, just like the
    // empty one at the start.
    EXPECT_EQ(speak(a_, nullptr), ZELO32_ERR_ARGUMENT);
    // Succeeds only because the stop freed the slot. The scripted engine writes the text as it is,
    // so the file can be compared word for word.
    EXPECT_EQ(speakToFile(b_, "im Wortlaut", file("b.txt")), 0);
    std::ifstream in(file("b.txt"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "im Wortlaut");
}

TEST_F(SpeechTest, AnEngineErrorMidTextIsReportedAndTheSlotHeldUntilStopped) {
    startFakes(0, 1, FAKE_SPEECH_PATH);
    int32_t count = 0;
    ASSERT_EQ(ZELO32_CALL(zelo, ZELO32_TTS_ALLINIT)("tavrix", &count, nullptr, 0), 0);
    answer(a_);
    // A text that begins with "fail" makes the scripted engine break off. The start itself still
    // succeeds, so the error can only come through the completion.
    ASSERT_EQ(speak(a_, (std::string("fail") + std::string(200, 'x')).c_str()), 0);
    EXPECT_EQ(a_.next("complete "), fmt::format("complete {} 0 7", ZELO32_ERR_NO_TTS + 7));
    // The error report does not free the slot: the program has to stop the text first, after which
    // the line speaks again.
    EXPECT_EQ(speak(a_, "again"), ZELO32_ERR_SPEAKING);
    EXPECT_EQ(speak(a_, ""), 0);
    EXPECT_EQ(speak(a_, "a"), 0);
    EXPECT_EQ(a_.next("complete "), "complete 0 0 7");
}

// The engine makes its blocks away from the application: while it takes its time over a
// text, the call that started the text returns, so does a stop, and another line starts its
// own text. The stopped text's late block never reaches the caller.
TEST_F(SpeechTest, TheApplicationNeverWaitsForTheEngineToMakeABlock) {
    // Two slots, one for the held text on line a and one for line b.
    startFakes(0, 2);
    int32_t count = 0;
    ASSERT_EQ(ZELO32_CALL(zelo, ZELO32_TTS_ALLINIT)("tavrix", &count, nullptr, 0), 0);
    const int first = answer(a_);
    answer(b_);
    // Whatever happens below, the engine is let go before the library unloads.
    const auto letGo = reinterpret_cast<FakeTtsReleaseFn>(dlsym(fake_, "fake_tts_release"));
    ASSERT_NE(letGo, nullptr);
    // Runs on each way out, including a failed ASSERT, and before TearDown; an engine still held
    // would keep the unload waiting.
    struct Release {
        FakeTtsReleaseFn go;
        ~Release() { go(); }
    } release{letGo};
    // A call that does not come back is let go by releasing the engine, and fails.
    auto returns = [&](auto call) {
        // Run in its own thread so that a hanging call fails the test instead of stopping it.
        auto done = std::async(std::launch::async, call);
        const bool back = done.wait_for(20s) == std::future_status::ready;
        // A future from std::async waits for its task when destroyed. Without the release this
        // lambda could not return either.
        if (!back) letGo();
        return back && done.get() == 0;
    };
    EXPECT_TRUE(returns([&] { return speak(a_, "hold on"); }));
    // Makes sure that the engine is really inside the block before the other calls are tried;
    // otherwise they might pass merely by being early.
    ASSERT_TRUE(eventually([&] { return script_->held.load() == 1; }));
    EXPECT_TRUE(returns([&] { return speak(b_, "be"); }));
    EXPECT_TRUE(returns([&] { return speak(a_, ""); }));
    // Only now does the stopped text's block get finished, too late for anyone to want it.
    letGo();
    EXPECT_EQ(b_.next("complete "), "complete 0 0 7");
    ASSERT_EQ(speak(a_, "a"), 0);
    EXPECT_EQ(a_.next("complete "), "complete 0 0 7");
    // The one block of 100 bytes is the text "a" spoken afterwards; a late block from "hold on"
    // would raise both numbers.
    EXPECT_EQ(capturedInfo(first).value("blocks", 0), 1);
    EXPECT_EQ(captured(first).size(), 100u);
}

TEST_F(SpeechTest, ATextFileIsSpokenWholeAndAMissingOneGives28) {
    startFakes(0, 1);
    int32_t count = 0;
    ASSERT_EQ(ZELO32_CALL(zelo, ZELO32_TTS_ALLINIT)("tavrix", &count, nullptr, 0), 0);
    // The stream is a temporary that closes at the end of the statement, so the text is on disk
    // before the library opens the file.
    std::ofstream(file("text.txt")) << "aus der Datei";
    // With this flag the text argument is a path. Speaking into a file needs no call, so no line
    // is answered here.
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_TTS_FILE)(a_.handle, file("text.txt").c_str(), file("out.txt").c_str(), 1, 1,
                                                 0, 0, 0, 0, 0, 0, ZELO32_TTS_TEXT_IS_FILE),
              0);
    std::ifstream in(file("out.txt"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "aus der Datei");
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_TTS_FILE)(a_.handle, file("none.txt").c_str(), file("o.txt").c_str(), 1, 1, 0,
                                                 0, 0, 0, 0, 0, ZELO32_TTS_TEXT_IS_FILE),
              ZELO32_ERR_FILE_OPEN);
    // The failure gave the slot back.
    EXPECT_EQ(speakToFile(a_, "ok", file("ok.txt")), 0);
}

// A text file that is a pipe (with or without a writer), a device, a folder or more than a
// text can be is refused with 28 at once, on the line and into a file, and the slot is free.
TEST_F(SpeechTest, ATextFileThatIsNoTextIsRefusedAt28) {
    startFakes(0, 1);
    int32_t count = 0;
    ASSERT_EQ(ZELO32_CALL(zelo, ZELO32_TTS_ALLINIT)("tavrix", &count, nullptr, 0), 0);
    answer(a_);
    const std::string pipe = file("pipe.txt"), held = file("held.txt"), device = file("zero.txt"),
                      folder = file("folder.txt"), huge = file("huge.txt");
    // Opening a pipe for reading waits for a writer, and this one has none: a plain open would
    // hang.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(held.c_str(), 0600), 0);
    // Opened for both directions, which on Linux does not wait. The pipe then has a writer that
    // sends nothing, so a reader would wait without end.
    const int writer = ::open(held.c_str(), O_RDWR | O_CLOEXEC);  // a pipe someone writes into
    ASSERT_GE(writer, 0);
    // The name looks like a text file, but the device behind the link has no end.
    ASSERT_EQ(::symlink("/dev/zero", device.c_str()), 0);
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    std::ofstream(huge) << "x";
    // Stretches the file to 64 MiB without writing the data, so the size alone has to cause the
    // refusal.
    ASSERT_EQ(::truncate(huge.c_str(), off_t{64} << 20), 0);
    for (const std::string& name : {pipe, held, device, folder, huge}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(speak(a_, name.c_str(), 1, 0, ZELO32_TTS_TEXT_IS_FILE), ZELO32_ERR_FILE_OPEN);
        EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_TTS_FILE)(a_.handle, name.c_str(), file("o.wav").c_str(), 1, 1, 0, 0, 0, 0,
                                                     0, 0, ZELO32_TTS_TEXT_IS_FILE),
                  ZELO32_ERR_FILE_OPEN);
    }
    ::close(writer);
    // The only slot has been through ten refusals by now and must still be free.
    ASSERT_EQ(speak(a_, "frei"), 0);
    EXPECT_EQ(a_.next("complete "), "complete 0 0 7");
}

// ---- the real adapters ----------------------------------------------------------------------

TEST_F(SpeechTest, EspeakWritesAnAlawWaveThatSoxReads) {
    start(ASR_ADAPTER_PATH, TTS_ADAPTER_PATH, 0, 1);
    int32_t count = 0;
    ASSERT_EQ(ZELO32_CALL(zelo, ZELO32_TTS_ALLINIT)("tavrix", &count, nullptr, 0), 0);
    const std::string wave = file("hallo.wav");
    ASSERT_EQ(speakToFile(a_, "Guten Tag, hier spricht Tavrix.", wave), 0);
    int status = 0;
    // soxi prints the file's header; the strings below must match its column spacing exactly.
    const std::string info = run({"soxi", wave}, &status);
    ASSERT_EQ(status, 0) << info;
    EXPECT_NE(info.find("Sample Rate    : 8000"), std::string::npos) << info;
    EXPECT_NE(info.find("Channels       : 1"), std::string::npos) << info;
    EXPECT_NE(info.find("A-law"), std::string::npos) << info;
    const std::string stats = run({"sox", wave, "-n", "stat"}, &status);
    // sox writes its statistics to stderr: the exit status says it read the whole file.
    EXPECT_EQ(status, 0);
}

TEST_F(SpeechTest, EspeakSpeaksToTheCallerAndTheEndIsReported) {
    start(ASR_ADAPTER_PATH, TTS_ADAPTER_PATH, 0, 1);
    int32_t count = 0;
    ASSERT_EQ(ZELO32_CALL(zelo, ZELO32_TTS_ALLINIT)("tavrix", &count, nullptr, 0), 0);
    const int id = answer(a_);
    ASSERT_EQ(speak(a_, "Willkommen bei Tavrix."), 0);
    // Allows 20 seconds because a real engine has to produce the sentence first.
    EXPECT_EQ(a_.next("complete ", 20s), "complete 0 0 7");
    const auto heard = captured(id);
    // A-law runs at 8000 bytes a second, so this asks for more than half a second of sound.
    ASSERT_GT(heard.size(), 4000u);
    // Line order on the wire (SWAPBITS 0): turned round, loud A-law segments must be there.
    size_t loud = 0;
    for (uint8_t b : heard) {
        uint8_t s = 0;
        for (int i = 0; i < 8; ++i)
            if (b & (1 << i)) s |= uint8_t(0x80 >> i);
        // XOR with 0x55 undoes A-law's inverted bits, and 0x70 picks the segment, 0 to 7. Segment
        // 4 and up is a level of about 2100 or more; the quiet code 0xD5 gives segment 0 and is
        // not counted.
        loud += ((s ^ 0x55) & 0x70) >= 0x40;
    }
    // One byte in twenty is enough, since speech has pauses and soft sounds, while plain silence
    // would give none.
    EXPECT_GT(loud, heard.size() / 20) << "the caller heard silence";
}

TEST_F(SpeechTest, PocketsphinxHearsTheCallerSayYesOrNo) {
    // Real-time pacing delivers the caller's words at the speed of speech.
    start(ASR_ADAPTER_PATH, TTS_ADAPTER_PATH, 1, 1, {{"pacing", "realtime"}});
    int32_t count = 0;
    ASSERT_EQ(ZELO32_CALL(zelo, ZELO32_TTS_ALLINIT)("tavrix", &count, nullptr, 0), 0);
    ASSERT_EQ(allInit("yesno\0", &count), 0);
    for (const char* word : {"yes", "no"}) {
        const std::string wave = file(std::string(word) + ".wav");
        // The test's own speech engine makes the caller's words, so no recordings are needed. This
        // is done before the call, as a file needs none.
        ASSERT_EQ(speakToFile(a_, word, wave, 2), 0);  // English
    }
    const int id = answer(a_);
    for (const char* word : {"yes", "no"}) {
        ASSERT_EQ(listen(a_, 0, "yes\0no\0"), 0);
        // The word is set between pauses, so that the recogniser can tell where it begins and
        // ends.
        ASSERT_TRUE(sim().Play(id, {{"kind", "silence"}, {"ms", 300}}));
        ASSERT_TRUE(sim().Play(id, {{"kind", "wave"}, {"path", file(std::string(word) + ".wav")}}));
        ASSERT_TRUE(sim().Play(id, {{"kind", "silence"}, {"ms", 1000}}));
        const std::string e = a_.next("asr ", 20s);
        ASSERT_FALSE(e.empty()) << word;
        // Only the word is compared, with the blank after it so that a longer word does not pass;
        // the score may vary.
        EXPECT_TRUE(e.starts_with(fmt::format("asr {} ", word))) << e;
        // Gives back the single recognition slot, which the next word needs.
        EXPECT_EQ(stopListening(a_), 0);
    }
}

}  // namespace

namespace {

// ---- the sound card on ALSA's null device ---------------------------------------------------

TEST_F(SpeechTest, TheSoundCardOpensAndClosesOnAlsasNullDevice) {
    startExchange(json::array({bri()}));
    newSharedBlock();
    // Makes ALSA's null device the library's sound device 0, the number used in each call below.
    optionText("SOUNDDEVICE0", "null");
    Registry::reset();
    ASSERT_TRUE(zelo.load()) << dlerror();
    ASSERT_EQ(ZELO32_CALL(zelo, ZELO32_REGISTER)(&a_.handle, 1, "TAVRIX", "", 0, 0, 0, reinterpret_cast<uintptr_t>(&a_)),
              0);
    // answer() waits for this event; the other callbacks are not needed, as nothing is spoken or
    // recognised.
    ASSERT_EQ(ZELO32_CALL(zelo, ZELO32_ON_ACTIVE)(a_.handle, onActive), 0);
    auto soundcard = [&](int32_t outQ, int32_t inQ, uint32_t mode) {
        return ZELO32_CALL(zelo, ZELO32_SOUNDCARD)(a_.handle, 0, outQ, inQ, mode);
    };
    EXPECT_EQ(soundcard(0, 0, ZELO32_SOUND_OPEN_OUT), ZELO32_ERR_STATE);
    uint32_t formats = 0;
    ASSERT_EQ(ZELO32_CALL(zelo, ZELO32_TESTSOUND)(0, &formats), 0);
    // All twelve bits are set, since the null device accepts whatever format it is asked for.
    EXPECT_EQ(formats, 0xFFFu);
    // The result pointer may be null, for a program that only wants to know whether the test runs.
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_TESTSOUND)(0, nullptr), 0);

    const int id = answer(a_);
    // Prequeue values are checked for the direction being opened: 2 is too few and 99 too many,
    // while 0 below is accepted for input.
    EXPECT_EQ(soundcard(2, 0, ZELO32_SOUND_OPEN_OUT), ZELO32_ERR_ARGUMENT);
    EXPECT_EQ(soundcard(0, 99, ZELO32_SOUND_OPEN_IN), ZELO32_ERR_ARGUMENT);
    EXPECT_EQ(soundcard(0, 0, ZELO32_SOUND_CLOSE_OUT), 23);
    // Opens both directions with one call; the mode bits combine, as they do for closing.
    ASSERT_EQ(soundcard(3, 0, ZELO32_SOUND_OPEN_IN | ZELO32_SOUND_OPEN_OUT), 0);
    EXPECT_EQ(soundcard(0, 0, ZELO32_SOUND_OPEN_OUT), 17);
    // The caller is heard on the device and the device's input reaches the caller.
    ASSERT_TRUE(sim().Play(id, {{"kind", "sine"}, {"hz", 440}, {"ms", 200}}));
    // The caller is sent sound only if the device's recording gets as far as the line, so any byte
    // will do.
    EXPECT_TRUE(eventually([&] { return capturedInfo(id).value("bytes", 0) > 0; }));
    EXPECT_EQ(soundcard(0, 0, ZELO32_SOUND_CLOSE_IN | ZELO32_SOUND_CLOSE_OUT), 0);
    // A second close is refused, which shows that the combined one really closed the input.
    EXPECT_EQ(soundcard(0, 0, ZELO32_SOUND_CLOSE_IN), 23);
}

}  // namespace

namespace {

TEST_F(SpeechTest, AtMost64ContextsAndOnlySlotsThatExistOpenForAnInstance) {
    startFakes(1, 0);
    std::string many;
    // Names ctx0 to ctx64, one more than allowed. The zero byte is added as a char, because a
    // string literal would end before it.
    for (int i = 0; i < 65; ++i) many += "ctx" + std::to_string(i) + '\0';
    int32_t count = 0;
    EXPECT_EQ(allInit(many.c_str(), &count), ZELO32_ERR_ARGUMENT);
    // The count stops at the limit even though the call as a whole is refused.
    EXPECT_EQ(count, 64);
    // The second line's slot number lies beyond the one slot: refused, not written past.
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_ASR_INIT)(b_.handle, &count, "menu\0", 0), ZELO32_ERR_CAPABILITY);
    ASSERT_EQ(ZELO32_CALL(zelo, ZELO32_ASR_INIT)(a_.handle, &count, "menu\0", 0), 0);
    EXPECT_EQ(count, 1);
    answer(b_);
    // The slot was opened through line a but serves line b: opened slots form a pool and are not
    // tied to the line that set them up.
    EXPECT_EQ(listen(b_, 0), 0);
}

}  // namespace
