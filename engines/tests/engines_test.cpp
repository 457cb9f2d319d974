// The engine adapters on their own: the runtime's enumeration of the text-to-speech engines,
// the generators' blocks, and the recogniser hearing human words and the synthesiser's German.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <samplerate.h>
#include <sched.h>

#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tavrix_asr_engine.h"
#include "tavrix_g711.h"
#include "tavrix_tts_engine.h"
#include "tts.h"
#include "TempPath.h"

namespace {

// The runtime's loader reads the library table of a registry store: a private one.
class PrivateStores : public ::testing::Environment {
public:
    void SetUp() override {
        std::string tPath = tavrix::testsupport::TempPath("engines-test-XXXXXX");
        char* t = tPath.data();
        dir_ = mkdtemp(t);
        setenv("TAVRIX_REGISTRY", (dir_ + "/registry.db").c_str(), 1);
        setenv("TAVRIX_LOG", dir_.c_str(), 1);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

private:
    std::string dir_;
};
const auto* const kStores = ::testing::AddGlobalTestEnvironment(new PrivateStores);

class Lib {
public:
    explicit Lib(const char* path) : h_(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {}
    ~Lib() {
        if (h_) dlclose(h_);
    }
    bool ok() const { return h_ != nullptr; }
    template <class Fn>
    Fn get(const char* name) const {
        return reinterpret_cast<Fn>(dlsym(h_, name));
    }

private:
    void* h_;
};

#define ENTRY(lib, name) (lib).get<name##Fn>(#name)

// The whole text as A-law blocks of the line (standard bit order), the end code checked.
std::vector<uint8_t> speak(const Lib& tts, int32_t channel, const std::string& text, int32_t block = 160) {
    std::vector<uint8_t> all, buf(static_cast<size_t>(block));
    int32_t n = 0;
    int32_t rc = ENTRY(tts, TtsGenPcmBuf)(channel, text.c_str(), static_cast<int32_t>(text.size()), TTS_CODING_ALAW,
                                          0, block, buf.data(), &n, nullptr);
    while (true) {
        EXPECT_TRUE(rc == 0 || rc == TTS_END_OF_TEXT) << rc;
        EXPECT_LE(n, block);
        all.insert(all.end(), buf.begin(), buf.begin() + n);
        if (rc != 0) break;
        rc = ENTRY(tts, TtsGenNextPcmBuf)(channel, block, buf.data(), TTS_CODING_ALAW, &n, nullptr);
    }
    return all;
}

// espeak-ng renders a word a little differently after each thing it spoke before. The words the
// recogniser tests hear are rendered once, in one fixed order, before any test runs, so each
// test hears the same audio in any order and alone.
struct Saying {
    int32_t engine, voice, speed;
    std::string text;
    auto operator<=>(const Saying&) const = default;
};

std::map<Saying, std::vector<uint8_t>>& Renderings() {
    static std::map<Saying, std::vector<uint8_t>> cache;
    return cache;
}

const std::vector<uint8_t>& Said(const Saying& w) {
    auto& cache = Renderings();
    if (auto it = cache.find(w); it != cache.end()) return it->second;
    Lib tts(TTS_ADAPTER_PATH);
    int32_t ch = 0;
    EXPECT_EQ(ENTRY(tts, TtsInitialize)(&ch, 0, nullptr), 0);
    EXPECT_EQ(ENTRY(tts, TtsSelectEngine)(ch, w.engine, 1), 0);
    EXPECT_EQ(ENTRY(tts, TtsSelectVoice)(ch, w.voice), 0);
    EXPECT_EQ(ENTRY(tts, TtsSetSpeechMode)(ch, 0, 5, -1, w.speed, 5, 5, 0), 0);
    auto audio = speak(tts, ch, w.text);
    EXPECT_EQ(ENTRY(tts, TtsUninitialize)(ch), 0);
    return cache.emplace(w, std::move(audio)).first->second;
}

// What callers say to a yes/no menu that is no answer: digits and other words of a menu.
const char* const kNotAnAnswer[] = {"zero", "one",  "two",  "three",    "four",   "five",  "six",
                                    "seven", "eight", "nine", "hello", "help", "operator", "thanks"};

// Sentences a caller says to a menu instead of a word (English; German, in the synthesiser's
// Latin-1): each is far longer than any answer, and some hold an answer word.
const char* const kSentences[] = {"can you tell me my account balance", "no I don't think so",
                                  "I would like to speak to somebody about my bill",
                                  "yes I want to change my address please", "my card was stolen yesterday",
                                  "what time do you open tomorrow morning"};
const char* const kSaetze[] = {"ich m\xf6" "chte meinen Kontostand wissen", "nein das m\xf6" "chte ich nicht",
                               "ja ich m\xf6" "chte meine Adresse \xe4" "ndern",
                               "rufen Sie mich bitte sp\xe4" "ter zur\xfc" "ck"};

// A caller who talks on for well over ten seconds without a pause that would end the utterance.
const char* const kLongTalk =
    "I would like to speak to somebody about my bill and about my account and my new address "
    "because the last letter that you sent me went to the old one and nobody there could tell me why";

class SpokenWords : public ::testing::Environment {
public:
    void SetUp() override {
        for (const char* word : {"nine", "yes"}) Said({2, 1, 3, word});
        for (const char* word : {"four", "hello", "operator"}) Said({2, 1, 5, word});
        struct Answers {
            int32_t engine;
            const char* words[2];
        };
        for (const Answers& a : {Answers{2, {"yes", "no"}}, Answers{1, {"ja", "nein"}}})
            for (int32_t voice : {1, 2})
                for (int32_t speed : {3, 5, 7})
                    for (const char* word : a.words) Said({a.engine, voice, speed, word});
        Said({1, 2, 1, "neun"});
        for (int32_t voice : {1, 2})
            for (const char* word : kNotAnAnswer) Said({2, voice, 5, word});
        for (int32_t voice : {1, 2}) {
            for (const char* sentence : kSentences) Said({2, voice, 5, sentence});
            for (const char* sentence : kSaetze) Said({1, voice, 5, sentence});
        }
        Said({2, 1, 3, kLongTalk});
    }
};
const auto* const kSpokenWords = ::testing::AddGlobalTestEnvironment(new SpokenWords);

TEST(TtsAdapter, TheRuntimeFindsLanguagesAndVoicesByTheirNames) {
    using namespace tavrix::runtime;
    ASSERT_EQ(LoadTtsEngine(TTS_ADAPTER_PATH), 0);
    const auto engines = TtsEngines();
    ASSERT_GE(engines.size(), 2u);
    ASSERT_LE(engines.size(), kTtsMaxEngines);
    int german = 0, english = 0;
    for (auto& e : engines) {
        if (e.Name == "German") german = e.Id;
        if (e.Name == "English") english = e.Id;
    }
    ASSERT_GT(german, 0);
    ASSERT_GT(english, 0);
    const auto& voices = TtsVoiceNames[static_cast<size_t>(german - 1)];
    EXPECT_NE(std::find(voices.begin(), voices.end(), "Anna"), voices.end());
    EXPECT_FALSE(TtsModeNames[static_cast<size_t>(german - 1)][0].empty());
    EXPECT_EQ(TtsLastError, 0);
    UnloadTtsEngine();
}

TEST(TtsAdapter, GeneratorsServeBlocksAndRefuseWhatTheyCannotDo) {
    Lib tts(TTS_ADAPTER_PATH);
    ASSERT_TRUE(tts.ok()) << dlerror();
    int32_t ch = 0;
    ASSERT_EQ(ENTRY(tts, TtsInitialize)(&ch, 0, nullptr), 0);
    EXPECT_EQ(ENTRY(tts, TtsSelectEngine)(ch, 1, 1), 0);
    EXPECT_NE(ENTRY(tts, TtsSelectEngine)(ch, 99, 1), 0);
    EXPECT_NE(ENTRY(tts, TtsSelectVoice)(ch, 21), 0);
    EXPECT_NE(ENTRY(tts, TtsSetFreq)(ch, 16), 0);
    uint8_t b[16];
    int32_t n = 0;
    EXPECT_EQ(ENTRY(tts, TtsGenNextPcmBuf)(ch, 16, b, TTS_CODING_ALAW, &n, nullptr), TTS_ERR_NO_TEXT);
    const auto audio = speak(tts, ch, "Guten Tag");
    EXPECT_GT(audio.size(), 4000u);  // half a second and more at 8 kHz
    size_t loud = 0;
    for (uint8_t a : audio) loud += (a & 0x70) >= 0x40;  // A-law segments of loud samples
    EXPECT_GT(loud, audio.size() / 20);
    EXPECT_EQ(ENTRY(tts, TtsStopSpeech)(ch, 0), 0);
    EXPECT_EQ(ENTRY(tts, TtsUninitialize)(ch), 0);
    EXPECT_NE(ENTRY(tts, TtsUninitialize)(ch), 0);
}

// Level (RMS in dBFS) and length of what was spoken, from its first to its last sample above
// line silence.
struct Sound {
    double dbfs = -100, seconds = 0;
};
Sound measure(const std::vector<uint8_t>& alaw) {
    std::vector<int16_t> pcm;
    for (uint8_t a : alaw) pcm.push_back(tavrix::g711::AlawToLinear(a));
    auto loud = [](int16_t s) { return std::abs(s) > 32; };
    const auto first = std::find_if(pcm.begin(), pcm.end(), loud);
    const auto last = std::find_if(pcm.rbegin(), pcm.rend(), loud).base();
    if (first >= last) return {};
    double sum = 0;
    for (auto it = first; it != last; ++it) sum += static_cast<double>(*it) * *it;
    const double n = static_cast<double>(last - first);
    return {10 * std::log10(sum / n / (32768.0 * 32768.0)), n / 8000};
}

// The element's steps (1..9, 5 the default) reach espeak-ng as its normal speech and its ends.
TEST(TtsAdapter, SpeedAndVolumeStepsSpanTheVoicesRangeAroundItsNormalSpeech) {
    Lib tts(TTS_ADAPTER_PATH);
    ASSERT_TRUE(tts.ok()) << dlerror();
    int32_t ch = 0;
    ASSERT_EQ(ENTRY(tts, TtsInitialize)(&ch, 0, nullptr), 0);
    ASSERT_EQ(ENTRY(tts, TtsSelectEngine)(ch, 1, 1), 0);  // German
    auto at = [&](int32_t speed, int32_t volume) {
        EXPECT_EQ(ENTRY(tts, TtsSetSpeechMode)(ch, 0, volume, -1, speed, 5, 5, 0), 0);
        return measure(speak(tts, ch, "Guten Tag, Sie sind mit dem Sprachdienst verbunden."));
    };
    const Sound normal = at(5, 5), quiet = at(5, 1), loud = at(5, 9), slow = at(1, 5), fast = at(9, 5);
    EXPECT_GT(normal.dbfs, -30);
    EXPECT_LT(normal.dbfs, -10);
    EXPECT_GT(loud.dbfs, quiet.dbfs + 12) << loud.dbfs << " " << quiet.dbfs;
    EXPECT_GT(normal.dbfs, quiet.dbfs);
    EXPECT_GT(loud.dbfs, normal.dbfs);
    EXPECT_LT(fast.seconds * 2, slow.seconds) << fast.seconds << " " << slow.seconds;
    EXPECT_LT(normal.seconds, slow.seconds);
    EXPECT_LT(fast.seconds, normal.seconds);
    const Sound unset = at(0, 0);  // no step given: the normal speech
    EXPECT_NEAR(unset.dbfs, normal.dbfs, 0.5);
    EXPECT_NEAR(unset.seconds, normal.seconds, 0.05);
    EXPECT_EQ(ENTRY(tts, TtsUninitialize)(ch), 0);
}

// The service loads the engine to probe it and unloads it again; the library then loads it to
// speak, in the same process: a second load has to speak as well as the first.
TEST(TtsAdapter, AnEngineLoadedAgainInTheSameProcessSpeaksAgain) {
    for (int load = 0; load < 2; ++load) {
        Lib tts(TTS_ADAPTER_PATH);
        ASSERT_TRUE(tts.ok()) << dlerror();
        int32_t ch = 0;
        ASSERT_EQ(ENTRY(tts, TtsInitialize)(&ch, 0, nullptr), 0);
        ASSERT_EQ(ENTRY(tts, TtsSelectEngine)(ch, 2, 1), 0);
        EXPECT_GT(speak(tts, ch, "Good morning").size(), 4000u) << "load " << load;
        EXPECT_EQ(ENTRY(tts, TtsUninitialize)(ch), 0);
    }
}

// ---- the recogniser ----------------------------------------------------------------------

struct Heard {
    std::mutex mu;
    std::condition_variable cv;
    std::string word;
    uint16_t score = 0;
    int32_t user = -1;
    const Lib* asr = nullptr;
};
Heard gHeard;

// The result a notification announces, into that slot.
void Deliver(const uint8_t* record, Heard& into) {
    int32_t rec = 0, user = 0;
    std::memcpy(&rec, record, 4);
    std::memcpy(&user, record + 16, 4);
    const uint8_t selector[8] = {0, 0, 1, 0, 0, 0, 0, 0};
    int32_t size = 0;
    const Lib& asr = *gHeard.asr;
    ASSERT_EQ(ENTRY(asr, asrNotifyQuery)(rec, ASR_QUERY_RESULT, selector, 8, nullptr, &size), 0);
    std::vector<uint8_t> block(static_cast<size_t>(size));
    ASSERT_EQ(ENTRY(asr, asrNotifyQuery)(rec, ASR_QUERY_RESULT, selector, 8, block.data(), &size), 0);
    ENTRY(asr, asrNotifyRelease)(rec);
    std::lock_guard lk(into.mu);
    std::memcpy(&into.score, block.data() + ASR_RESULT_SCORE_AT, 2);
    into.word = reinterpret_cast<const char*>(block.data() + ASR_RESULT_WORD_AT);
    into.user = user;
    into.cv.notify_all();
}
void onNotify(const uint8_t* record) { Deliver(record, gHeard); }

// Lines that decode side by side, each recogniser opened with its line's index as user value.
Heard gLines[3];
void onLineNotify(const uint8_t* record) {
    int32_t user = 0;
    std::memcpy(&user, record + 16, 4);
    Deliver(record, gLines[user]);
}

// Words of the human recordings Debian ships for pocketsphinx (pocketsphinx-testdata, installed by
// scripts/setup.sh), cut out of the 16 kHz original and passed through the line (8 kHz A-law).
constexpr const char* kTestData = "/usr/share/pocketsphinx/test/data";

// A sample in [-1, 1) as A-law.
uint8_t linearToAlaw(float sample) {
    return tavrix::g711::LinearToAlaw(static_cast<int>(std::lround(std::clamp(sample, -1.0f, 0.99997f) * 32768.0f)));
}

// The part [from, to) seconds of a 16 kHz recording (a wave file or raw samples) on the line.
std::vector<uint8_t> HumanWord(const std::string& file, double from, double to) {
    std::ifstream in(std::string(kTestData) + "/" + file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    if (file.ends_with(".wav")) bytes.erase(0, std::min(bytes.size(), bytes.find("data") + 8));
    const size_t first = static_cast<size_t>(from * 16000), last = std::min(bytes.size() / 2, size_t(to * 16000));
    std::vector<float> pcm;
    for (size_t i = first; i < last; ++i) {
        int16_t s = 0;
        std::memcpy(&s, bytes.data() + 2 * i, 2);
        pcm.push_back(s / 32768.0f);
    }
    std::vector<float> line(pcm.size() / 2 + 64);
    SRC_DATA d{};
    d.data_in = pcm.data();
    d.input_frames = static_cast<long>(pcm.size());
    d.data_out = line.data();
    d.output_frames = static_cast<long>(line.size());
    d.src_ratio = 0.5;
    if (src_simple(&d, SRC_SINC_BEST_QUALITY, 1) != 0) return {};
    std::vector<uint8_t> alaw(static_cast<size_t>(d.output_frames_gen));
    std::transform(line.begin(), line.begin() + d.output_frames_gen, alaw.begin(), linearToAlaw);
    return alaw;
}

// A quiet line as it reaches the exchange: never exact digital silence but the smallest A-law
// step (+-8) with a random sign (about -72 dBFS); a fixed seed makes every run hear the same.
std::vector<uint8_t> IdleLine(size_t samples, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> out(samples);
    for (uint8_t& a : out) a = (random() & 1) ? 0xD5 : 0x55;
    return out;
}

// A line (linear, full scale 1) with pink noise (Paul Kellet's filter) 20 dB under the sound's
// RMS level over the whole of it, as 8 kHz A-law.
std::vector<uint8_t> UnderPinkNoise(const std::vector<float>& line, double level, std::mt19937& random) {
    std::normal_distribution<float> gauss(0, 1);
    std::vector<double> pink(line.size());
    double b[7] = {}, pinkPower = 0;
    for (double& v : pink) {
        const double white = gauss(random);
        b[0] = 0.99886 * b[0] + white * 0.0555179, b[1] = 0.99332 * b[1] + white * 0.0750759;
        b[2] = 0.96900 * b[2] + white * 0.1538520, b[3] = 0.86650 * b[3] + white * 0.3104856;
        b[4] = 0.55000 * b[4] + white * 0.5329522, b[5] = -0.7616 * b[5] - white * 0.0168980;
        v = b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + white * 0.5362;
        b[6] = white * 0.115926;
        pinkPower += v * v;
    }
    const double gain = level / 10 / std::sqrt(pinkPower / static_cast<double>(std::max<size_t>(pink.size(), 1)));
    std::vector<uint8_t> out(line.size());
    for (size_t i = 0; i < line.size(); ++i) out[i] = linearToAlaw(static_cast<float>(line[i] + gain * pink[i]));
    return out;
}

// A word handed to a recogniser as a line brings it (0.3 s of idle line before it, a second
// after, which ends any utterance), not waiting for what it hears.
void Feed(const Lib& asr, int32_t rec, const std::vector<uint8_t>& spoken, size_t lineBefore = 2400) {
    auto audio = IdleLine(lineBefore, 1);
    audio.insert(audio.end(), spoken.begin(), spoken.end());
    const auto after = IdleLine(8000, 2);
    audio.insert(audio.end(), after.begin(), after.end());
    const uint8_t format[ASR_WAVE_FORMAT_SIZE] = {6, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x40, 0x1F, 0, 0, 1, 0, 8, 0, 0, 0};
    EXPECT_EQ(ENTRY(asr, asrRecAcqOpenEx)(rec, format, 0), 0);
    EXPECT_EQ(ENTRY(asr, asrRecStart)(rec, 0, 0), 0);
    for (size_t at = 0; at < audio.size(); at += 160)
        EXPECT_EQ(ENTRY(asr, asrRecAcqWaveBuffer)(
                      rec, audio.data() + at, static_cast<int32_t>(std::min<size_t>(160, audio.size() - at))),
                  0);
}

// What a recogniser made of a word on the line: word and score, or "" when it heard none.
std::pair<std::string, uint16_t> HearOnLine(const Lib& asr, int32_t rec, const std::vector<uint8_t>& spoken,
                                            Heard& heard = gHeard, size_t lineBefore = 2400) {
    {
        std::lock_guard lk(heard.mu);
        heard.word.clear();
    }
    Feed(asr, rec, spoken, lineBefore);
    std::unique_lock lk(heard.mu);
    heard.cv.wait_for(lk, std::chrono::seconds(30), [&] { return !heard.word.empty(); });
    std::pair<std::string, uint16_t> result{heard.word, heard.score};
    lk.unlock();
    EXPECT_EQ(ENTRY(asr, asrRecAcqClose)(rec), 0);
    return result;
}

// A recogniser of the English database listening for one context's words.
class Recogniser : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tts_.ok() && asr_.ok()) << dlerror();
        gHeard.asr = &asr_;
        db_ = ENTRY(asr_, asrDbOpen)("ASR1500 - Telephone");
        ASSERT_GE(db_, ASR_FIRST_HANDLE);
    }
    void TearDown() override {
        if (rec_) {
            EXPECT_EQ(ENTRY(asr_, asrRecClose)(rec_), 0);
        }
        if (ctx_) {
            EXPECT_EQ(ENTRY(asr_, asrCtxClose)(ctx_, 0), 0);
        }
        EXPECT_EQ(ENTRY(asr_, asrDbClose)(db_), 0);
    }
    // Listens for the words under the context of that name.
    void Listen(const char* context, const std::vector<std::string>& words) {
        ctx_ = ENTRY(asr_, asrCtxOpen)(db_, "user", context, 0);
        ASSERT_GE(ctx_, ASR_FIRST_HANDLE);
        words_.clear();  // double-NUL-terminated
        for (const std::string& w : words) words_ += w + '\0';
        rec_ = Open(onNotify, 17);
    }
    // A recogniser listening for the words Listen chose; 0 when it could not be set up.
    int32_t Open(ASR_NOTIFY_PROC notify, int32_t user) {
        const int32_t rec = ENTRY(asr_, asrRecOpenEx)(db_, "Win32", 0, 0, 0, notify, user);
        EXPECT_GE(rec, ASR_FIRST_HANDLE);
        if (rec < ASR_FIRST_HANDLE) return 0;
        uint8_t table[ASR_ACTIVATION_ENTRY_SIZE] = {};
        std::memcpy(table, &ctx_, 4);
        EXPECT_EQ(ENTRY(asr_, asrRecCtxActivateEx)(rec, table, 1, 0), 0);
        EXPECT_EQ(ENTRY(asr_, asrRecSetActiveWords)(rec, ctx_, 0, nullptr, words_.c_str()), 0);
        return rec;
    }
    std::pair<std::string, uint16_t> Hear(const std::vector<uint8_t>& spoken) { return HearOnLine(asr_, rec_, spoken); }

    Lib tts_{TTS_ADAPTER_PATH}, asr_{ASR_ADAPTER_PATH};
    int32_t db_ = 0, ctx_ = 0, rec_ = 0;
    std::string words_;
};

// A word of a human recording, between idle line noise, heard with the ten English digits
// active: a digit is heard as itself with a score above the elements' default border (0); the
// other words here are scored 0 (a grammar search always names one of its words). None of the
// other words is among the adapter's competitor words.
struct HumanCase {
    const char* file;
    double from, to;    // seconds of the original
    const char* digit;  // "" for a word outside the vocabulary
    const char* what;
};
std::ostream& operator<<(std::ostream& os, const HumanCase& c) { return os << c.what; }

const HumanCase kHumanCases[] = {
    // The seven a direct decode with pocketsphinx's defaults (noise subtraction on) heard as "one".
    {"cards/003.wav", 0.04, 0.62, "seven", "seven of cards/003"},
    {"cards/002.wav", 0.00, 0.68, "four", "four of cards/002"},
    {"cards/005.wav", 0.16, 0.47, "eight", "eight of cards/005"},
    {"tidigits/dhd.2934z.raw", 0.19, 0.46, "two", "two of tidigits"},
    {"tidigits/dhd.2934z.raw", 0.38, 0.70, "nine", "nine of tidigits"},
    {"tidigits/dhd.2934z.raw", 1.10, 1.67, "zero", "zero of tidigits"},
    // Words outside the vocabulary that the zero point rejects on an idle line. Not every one
    // is: "clubs" and "something" of these recordings come out as digits with a score (the
    // bench's human rows count how many).
    {"cards/001.wav", 0.31, 0.50, "", "of of cards/001"},
    {"cards/005.wav", 0.39, 0.58, "", "of of cards/005"},
    {"something.raw", 0.40, 0.68, "", "go of something"},
};

class HumanWords : public Recogniser, public ::testing::WithParamInterface<HumanCase> {};

// One recogniser per word: its endpointing learns from what it heard before.
TEST_P(HumanWords, DigitsAreHeardWithAScoreAndOtherWordsScoreZero) {
    const HumanCase& c = GetParam();
    if (!std::filesystem::is_directory(kTestData)) GTEST_SKIP() << "the package pocketsphinx-testdata is not installed";
    Listen("digits", {"zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine"});
    const auto word = HumanWord(c.file, c.from, c.to);
    ASSERT_GT(word.size(), 800u) << c.what;
    const auto [heard, score] = Hear(word);
    if (*c.digit) {
        EXPECT_EQ(heard, c.digit) << c.what;
        EXPECT_GT(score, 0) << c.what << ": the default border would reject a word heard well";
        EXPECT_EQ(gHeard.user, 17);
        int32_t state = -1;
        EXPECT_EQ(ENTRY(asr_, asrRecGetState)(rec_, &state), 0);
        EXPECT_EQ(state, ASR_STATE_IDLE);  // the acquisition closed after the result
    } else if (!heard.empty()) {  // heard as noise: nothing reported
        EXPECT_EQ(score, 0) << c.what << " heard as " << heard;
    }
}
INSTANTIATE_TEST_SUITE_P(Recordings, HumanWords, ::testing::ValuesIn(kHumanCases));

// The live search of a two-word grammar can end without a word where the whole utterance has
// one: the word is still heard.
TEST_F(Recogniser, AWordOfATwoWordVocabularyIsHeard) {
    if (!std::filesystem::is_directory(kTestData)) GTEST_SKIP() << "the package pocketsphinx-testdata is not installed";
    Listen("digits", {"seven", "eight"});
    const auto [heard, score] = Hear(HumanWord("cards/003.wav", 0.04, 0.62));
    EXPECT_EQ(heard, "seven");
    EXPECT_GT(score, 0);
}

// Loud line noise (white, about -20 dBFS; a fixed seed): the recogniser takes some word in it.
std::vector<uint8_t> LineNoise(double seconds) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> sample(-0.17f, 0.17f);
    std::vector<uint8_t> out(static_cast<size_t>(seconds * 8000));
    for (uint8_t& a : out) a = linearToAlaw(sample(random));
    return out;
}

// An English word as the synthesiser speaks it to a caller: Mary, at a speed step (5 normal).
std::vector<uint8_t> Spoken(const Lib&, const char* text, int32_t speed = 5) { return Said({2, 1, speed, text}); }

// Each utterance is decoded from the same state: nothing an earlier one left behind (the
// cepstral mean, the noise estimate, the search) changes the word or the score of a recording.
// One recogniser hears it first, then again after each of other words and noise.
TEST_F(Recogniser, ARecordingGetsTheSameWordAndScoreWhateverWasHeardBefore) {
    Listen("digits", {"zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine"});
    const auto nine = Spoken(tts_, "nine", 3);
    const auto first = Hear(nine);
    ASSERT_EQ(first.first, "nine");
    EXPECT_GT(first.second, 0) << "a score of 0 would hide a change of the score";
    const std::pair<const char*, std::vector<uint8_t>> before[] = {
        {"noise", LineNoise(1.5)}, {"four", Spoken(tts_, "four")}, {"hello", Spoken(tts_, "hello")},
        {"noise again", LineNoise(0.8)}, {"operator", Spoken(tts_, "operator")}};
    for (const auto& [what, audio] : before) {
        // Noise is no word: the recogniser listens on, and the nine after it in the same call
        // is what it reports (where in the call a word starts moves the score a little).
        auto heard = audio;
        if (std::string(what).starts_with("noise")) {
            const auto idle = IdleLine(8000, 4);
            heard.insert(heard.end(), idle.begin(), idle.end());
            heard.insert(heard.end(), nine.begin(), nine.end());
            EXPECT_EQ(Hear(heard).first, "nine") << what;
        } else {
            Hear(heard);
        }
        EXPECT_EQ(Hear(nine), first) << "after " << what;
    }
}

// The decodes of one utterance by a small vocabulary (its grammar, the free phone loop, the
// grammar with a hesitation, the competitors) share the sound scores the first one computed; an
// utterance longer than ten seconds computes them in each decode. Neither leaves anything in the
// decoder for the next utterance: an answer heard after a sentence, a long talk and another
// answer keeps its word and score.
TEST_F(Recogniser, AnAnswerGetsTheSameWordAndScoreAfterSentencesAndALongTalk) {
    Listen("answers", {"yes", "no"});
    const auto yes = Spoken(tts_, "yes", 3);
    const auto first = Hear(yes);
    ASSERT_EQ(first.first, "yes");
    EXPECT_GT(first.second, 0) << "a score of 0 would hide a change of the score";
    const auto& talk = Said({2, 1, 3, kLongTalk});
    ASSERT_GT(talk.size(), 12u * 8000) << "the talk must outlast what the decodes share";
    const std::pair<const char*, std::vector<uint8_t>> before[] = {
        {"a sentence", Spoken(tts_, "no I don't think so")}, {"the long talk", talk},
        {"a sentence again", Spoken(tts_, "what time do you open tomorrow morning")}, {"no", Spoken(tts_, "no")}};
    for (const auto& [what, audio] : before) {
        const auto heard = Hear(audio);
        EXPECT_FALSE(heard.first.empty()) << what << " was heard as noise";
        if (std::string(what) != "no") {
            EXPECT_EQ(heard.second, 0) << what << " taken as " << heard.first;
        }
        EXPECT_EQ(Hear(yes), first) << "after " << what;
    }
}

// Key tones as a telephone sends them (the two sine waves of a key, each at -10 dBFS).
std::vector<uint8_t> KeyTone(char key, double seconds) {
    const char keys[] = "123A456B789C*0#D";
    const double rows[] = {697, 770, 852, 941}, cols[] = {1209, 1336, 1477, 1633};
    const auto at = static_cast<size_t>(std::strchr(keys, key) - keys);
    std::vector<uint8_t> out(static_cast<size_t>(seconds * 8000));
    for (size_t i = 0; i < out.size(); ++i) {
        const double t = static_cast<double>(i) / 8000;
        out[i] = linearToAlaw(static_cast<float>(0.316 * (std::sin(2 * M_PI * rows[at / 4] * t) +
                                                         std::sin(2 * M_PI * cols[at % 4] * t)) / 2));
    }
    return out;
}

// Noise bursts and key tones are no words: a recogniser of digits, and one of yes and no, that
// hears one and then a word reports the word (before, the noise or the tone ended the
// recognition as a digit or as "no", often with a high score).
TEST_F(Recogniser, NoiseBurstsAndKeyTonesAreNoWords) {
    const std::pair<const char*, std::vector<uint8_t>> sounds[] = {
        {"2 s of noise", LineNoise(2.0)}, {"0.3 s of noise", LineNoise(0.3)}, {"key 8, 100 ms", KeyTone('8', 0.1)},
        {"key #, 200 ms", KeyTone('#', 0.2)}, {"key 1, 100 ms", KeyTone('1', 0.1)}};
    struct Vocabulary {
        std::vector<std::string> words;
        const char* said;
    };
    const Vocabulary vocabularies[] = {
        {{"zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine"}, "nine"},
        {{"yes", "no"}, "yes"}};
    for (const Vocabulary& v : vocabularies) {
        Listen(v.said, v.words);
        const auto word = Spoken(tts_, v.said, 3);
        const auto idle = IdleLine(8000, 5);
        for (const auto& [what, sound] : sounds) {
            auto audio = sound;
            audio.insert(audio.end(), idle.begin(), idle.end());
            audio.insert(audio.end(), word.begin(), word.end());
            EXPECT_EQ(Hear(audio).first, v.said) << what << " before \"" << v.said << "\"";
        }
        EXPECT_EQ(ENTRY(asr_, asrRecClose)(rec_), 0);
        EXPECT_EQ(ENTRY(asr_, asrCtxClose)(ctx_, 0), 0);
        rec_ = ctx_ = 0;
    }
}

// The service opens a recogniser on one line while others decode. pocketsphinx logs through one
// stream per process, which a decoder opened with a log file of its own replaces and closes
// under the decoders writing to it. Lines decode a word over and over while three other threads
// open and close recognisers; each line keeps hearing its word with the same score.
TEST_F(Recogniser, RecognisersOpenAndCloseWhileOtherLinesDecode) {
    Listen("digits", {"zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine"});
    const auto nine = Spoken(tts_, "nine", 3);
    int32_t lines[std::size(gLines)] = {};
    for (size_t i = 0; i < std::size(lines); ++i) ASSERT_NE(lines[i] = Open(onLineNotify, static_cast<int32_t>(i)), 0);
    std::atomic<bool> opening{true};
    std::vector<std::vector<std::pair<std::string, uint16_t>>> heard(std::size(lines));
    std::vector<std::thread> threads;
    for (size_t i = 0; i < std::size(lines); ++i)
        threads.emplace_back([&, i] {
            // At least two words each, and on while recognisers are opened.
            while (heard[i].size() < 2 || opening) heard[i].push_back(HearOnLine(asr_, lines[i], nine, gLines[i]));
        });
    std::vector<std::thread> openers;
    for (int o = 0; o < 3; ++o)
        openers.emplace_back([&] {
            for (int k = 0; k < 8; ++k) {
                const int32_t rec = ENTRY(asr_, asrRecOpenEx)(db_, "Win32", 0, 0, 0, onNotify, 0);
                EXPECT_GE(rec, ASR_FIRST_HANDLE);
                if (rec >= ASR_FIRST_HANDLE) {
                    EXPECT_EQ(ENTRY(asr_, asrRecClose)(rec), 0);
                }
            }
        });
    for (auto& t : openers) t.join();
    opening = false;
    for (auto& t : threads) t.join();
    for (const int32_t rec : lines) EXPECT_EQ(ENTRY(asr_, asrRecClose)(rec), 0);
    for (size_t i = 0; i < std::size(lines); ++i) {
        EXPECT_EQ(heard[i].front().first, "nine") << "line " << i;
        for (const auto& h : heard[i]) EXPECT_EQ(h, heard[i].front()) << "line " << i;
    }
}

// The adapter's test hook (builds with TAVRIX_TEST_HOOKS): 1 holds scorings at their start,
// 0 lets them go, 2 waits until count are held, 3 until none runs.
using asrTestScoringFn = int32_t (*)(int32_t op, int32_t count, int32_t timeoutMs);

// While a recogniser scores an utterance (held there by the test hook), stopping it (as the
// service stops a line: break, acquisition closed, words cleared, contexts deactivated) and
// closing another one that scores return without waiting for the score; the late word is
// dropped. The calls run on a thread of their own, so that a call that waits fails the test
// instead of hanging it.
TEST_F(Recogniser, StopAndCloseReturnWhileAWordIsScoredAndTheLateWordIsDropped) {
    const auto hold = asr_.get<asrTestScoringFn>("asrTestScoring");
    ASSERT_NE(hold, nullptr) << "the adapter has no test hook";
    if (hold(3, 0, 0) == ASR_ERR_STATE) GTEST_SKIP() << "a build without TAVRIX_TEST_HOOKS";
    Listen("digits", {"zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine"});
    const int32_t other = Open(onLineNotify, 0);
    ASSERT_NE(other, 0);
    const auto nine = Spoken(tts_, "nine", 3);
    for (Heard* h : {&gHeard, &gLines[0]}) {
        std::lock_guard lk(h->mu);
        h->word.clear();
    }
    // Released before the calls' threads are waited for, whatever fails.
    std::future<void> stopped, closed;
    struct Release {
        asrTestScoringFn hold;
        ~Release() { hold(0, 0, 0); }
    } release{hold};
    ASSERT_EQ(hold(1, 0, 0), 0);
    Feed(asr_, rec_, nine);
    ASSERT_EQ(hold(2, 1, 30000), 0) << "the word was never scored";
    stopped = std::async(std::launch::async, [&] {
        EXPECT_EQ(ENTRY(asr_, asrRecBreak)(rec_), 0);
        EXPECT_EQ(ENTRY(asr_, asrRecAcqClose)(rec_), 0);
        EXPECT_EQ(ENTRY(asr_, asrRecSetActiveWords)(rec_, ctx_, 0, nullptr, "\0"), 0);
        EXPECT_EQ(ENTRY(asr_, asrRecCtxActivateEx)(rec_, nullptr, 0, 0), 0);
    });
    EXPECT_EQ(stopped.wait_for(std::chrono::seconds(20)), std::future_status::ready)
        << "stopping waited for the score";
    // The other recogniser scores too, then closes.
    Feed(asr_, other, nine);
    ASSERT_EQ(hold(2, 2, 30000), 0) << "the other recogniser's word was never scored";
    closed = std::async(std::launch::async, [&] { EXPECT_EQ(ENTRY(asr_, asrRecClose)(other), 0); });
    EXPECT_EQ(closed.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "closing waited for the score";
    ASSERT_EQ(hold(0, 0, 0), 0);
    stopped.wait();
    closed.wait();
    ASSERT_EQ(hold(3, 0, 30000), 0) << "a scoring never ended";
    {
        std::lock_guard lk(gHeard.mu);
        EXPECT_EQ(gHeard.word, "") << "a word scored across a stop was reported";
    }
    std::lock_guard lk(gLines[0].mu);
    EXPECT_EQ(gLines[0].word, "") << "a closed recogniser reported a word";
}

// This thread (and the recognisers' threads it starts, which inherit it) on the first of its
// cores for the scope; then its cores back and the scoring hook let go.
class OnOneCore {
public:
    explicit OnOneCore(asrTestScoringFn hold) : hold_(hold) {
        if (sched_getaffinity(0, sizeof cores_, &cores_) != 0) return;
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int c = 0; c < CPU_SETSIZE; ++c)
            if (CPU_ISSET(c, &cores_)) {
                CPU_SET(c, &one);
                break;
            }
        pinned_ = sched_setaffinity(0, sizeof one, &one) == 0;
    }
    ~OnOneCore() {
        hold_(0, 0, 0);
        if (pinned_) sched_setaffinity(0, sizeof cores_, &cores_);
    }
    OnOneCore(const OnOneCore&) = delete;
    OnOneCore& operator=(const OnOneCore&) = delete;
    bool Pinned() const { return pinned_; }

private:
    asrTestScoringFn hold_;
    cpu_set_t cores_{};
    bool pinned_ = false;
};

// The decoders are shared by all lines, as many for long utterances as the process may use
// cores. A line that talks on (its long utterance held on its decoder by the test hook, as music
// that goes on for minutes would hold it) leaves another line's answer a decoder: the answer is
// heard while the long utterance still scores. The test runs on one core, so that a single long
// utterance holds every decoder it may.
TEST_F(Recogniser, AnAnswerIsHeardWhileLongSoundHoldsEveryDecoder) {
    const auto hold = asr_.get<asrTestScoringFn>("asrTestScoring");
    ASSERT_NE(hold, nullptr) << "the adapter has no test hook";
    if (hold(3, 0, 0) == ASR_ERR_STATE) GTEST_SKIP() << "a build without TAVRIX_TEST_HOOKS";
    // The model's decoders are counted from this thread's cores when it loads (at the first
    // recogniser), and its recognisers' threads inherit them.
    const OnOneCore pinned(hold);
    ASSERT_TRUE(pinned.Pinned());
    Listen("yes/no", {"yes", "no"});
    const int32_t talker = Open(onLineNotify, 0);
    ASSERT_NE(talker, 0);
    ASSERT_EQ(hold(5, 0, 0), 0);
    Feed(asr_, talker, Said({2, 1, 3, kLongTalk}));
    ASSERT_EQ(hold(2, 1, 60000), 0) << "the long talk never reached a decoder";
    EXPECT_EQ(Hear(Spoken(tts_, "yes")).first, "yes") << "the answer waited for the long talk";
    ASSERT_EQ(hold(0, 0, 0), 0);
    EXPECT_EQ(hold(4, talker, 60000), 0) << "the long talk was never heard to its end";
    EXPECT_EQ(ENTRY(asr_, asrRecClose)(talker), 0);
}

// A melody whose notes swing in pitch (±2 %, 5.5 times a second), of harmonics (amplitude 1/n) up
// to 3400 Hz, without a pause, under pink noise 20 dB below it: music that reaches the decoders.
std::vector<uint8_t> VibratoMelodyUnderNoise(const std::vector<double>& notes, double noteSeconds) {
    std::vector<float> line(2400, 0.0f);
    double phase = 0, power = 0;
    const size_t length = static_cast<size_t>(noteSeconds * 8000);
    for (double hz : notes)
        for (size_t i = 0; i < length; ++i) {
            phase += 2 * M_PI * hz * (1 + 0.02 * std::sin(2 * M_PI * 5.5 * static_cast<double>(i) / 8000)) / 8000;
            double v = 0;
            for (int n = 1; n * hz * 1.02 < 3400; ++n) v += std::sin(n * phase) / n;
            line.push_back(static_cast<float>(0.1 * v));
            power += line.back() * line.back();
        }
    line.resize(line.size() + 8000, 0.0f);
    std::mt19937 random(5);
    return UnderPinkNoise(line, std::sqrt(power / static_cast<double>(notes.size() * length)), random);
}

// As many lines as a one-core process has decoders (one for long utterances, one left to brief
// ones) hear a melody that goes on, or a piece of one between pauses that is longer than any
// answer but under 3 s: one holds the decoder long utterances may have, the other waits for it
// rather than take the one left to answers, and a third line's "yes" is heard while both still
// score. Before, a piece under 3 s counted as brief and took the decoder left to answers too.
TEST_F(Recogniser, AnAnswerIsHeardWhileAsManyLinesAsDecodersHearMusic) {
    const auto hold = asr_.get<asrTestScoringFn>("asrTestScoring");
    ASSERT_NE(hold, nullptr) << "the adapter has no test hook";
    if (hold(3, 0, 0) == ASR_ERR_STATE) GTEST_SKIP() << "a build without TAVRIX_TEST_HOOKS";
    const OnOneCore pinned(hold);
    ASSERT_TRUE(pinned.Pinned());
    Listen("yes/no", {"yes", "no"});
    const std::pair<const char*, std::vector<uint8_t>> pieces[] = {
        {"a melody of 4.5 s", VibratoMelodyUnderNoise({196, 262, 330}, 1.5)},
        {"a piece of 2.4 s", VibratoMelodyUnderNoise({262, 196}, 1.2)}};
    for (const auto& [what, melody] : pieces) {
        const int32_t lines[] = {Open(onLineNotify, 0), Open(onLineNotify, 0)};
        ASSERT_NE(lines[0], 0);
        ASSERT_NE(lines[1], 0);
        ASSERT_EQ(hold(5, 0, 0), 0);
        for (int32_t line : lines) Feed(asr_, line, melody, 0);
        ASSERT_EQ(hold(2, 1, 30000), 0) << what << ": the melody never held a decoder";
        ASSERT_EQ(hold(6, 2, 30000), 0) << what << ": the other line's melody was never scored";
        EXPECT_EQ(Hear(Spoken(tts_, "yes")).first, "yes") << what << ": the answer waited for the music";
        ASSERT_EQ(hold(0, 0, 0), 0);
        for (int32_t line : lines) {
            EXPECT_EQ(hold(4, line, 120000), 0) << what << ": a line's melody was never heard to its end";
            EXPECT_EQ(ENTRY(asr_, asrRecClose)(line), 0);
        }
    }
}

// The resident memory of this process in MB.
double ResidentMb() {
    std::ifstream in("/proc/self/statm");
    long pages = 0, resident = 0;
    in >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Recognisers of one model share its decoders: each listening recogniser adds little memory
// (a decoder of its own held about 27 MB), and closing them gives the memory back.
TEST_F(Recogniser, ListeningRecognisersShareTheModelAndGiveMemoryBackWhenClosed) {
    Listen("digits", {"zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine"});
    const uint8_t format[ASR_WAVE_FORMAT_SIZE] = {6, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x40, 0x1F, 0, 0, 1, 0, 8, 0, 0, 0};
    const auto idle = IdleLine(1600, 3);
    auto listen = [&](int32_t rec) {
        EXPECT_EQ(ENTRY(asr_, asrRecAcqOpenEx)(rec, format, 0), 0);
        EXPECT_EQ(ENTRY(asr_, asrRecStart)(rec, 0, 0), 0);
        EXPECT_EQ(ENTRY(asr_, asrRecAcqWaveBuffer)(rec, idle.data(), static_cast<int32_t>(idle.size())), 0);
    };
    listen(rec_);
    const double before = ResidentMb();
    constexpr int kLines = 12;
    std::vector<int32_t> lines;
    for (int i = 0; i < kLines; ++i) {
        lines.push_back(Open(onLineNotify, 0));
        ASSERT_NE(lines.back(), 0);
        listen(lines.back());
    }
    const double perLine = (ResidentMb() - before) / kLines;
    // 240 lines within 1 GB.
    EXPECT_LT(perLine, 1024.0 / 240) << "MB per listening recogniser";
    for (const int32_t rec : lines) EXPECT_EQ(ENTRY(asr_, asrRecClose)(rec), 0);
    EXPECT_LT(ResidentMb() - before, 8.0) << "MB still held after " << kLines << " recognisers closed";
}

TEST(AsrAdapter, RefusesBadHandlesFormatsAndEmptyGrammars) {
    Lib asr(ASR_ADAPTER_PATH);
    ASSERT_TRUE(asr.ok()) << dlerror();
    EXPECT_LT(ENTRY(asr, asrCtxOpen)(5, "u", "c", 0), ASR_FIRST_HANDLE);
    const int32_t db = ENTRY(asr, asrDbOpen)("x");
    ASSERT_GE(db, ASR_FIRST_HANDLE);
    using InstallFn = int32_t (*)(int32_t, const char*, int32_t);
    using RegisterFn = int32_t (*)(int32_t, const char*, int32_t, const char*);
    EXPECT_EQ(asr.get<InstallFn>("asrDbInstall")(db, "/proc/self/status", 0), ASR_ERR_ARGUMENT);
    EXPECT_EQ(asr.get<InstallFn>("asrDbInstall")(db, "/no/such/context.stp", 0), ASR_ERR_ARGUMENT);
    EXPECT_EQ(asr.get<RegisterFn>("asrUsrRegister")(db, "tavrix", 1, "ctx"), 0);
    EXPECT_NE(asr.get<RegisterFn>("asrUsrRegister")(db + 1000, "tavrix", 1, "ctx"), 0);
    const int32_t rec = ENTRY(asr, asrRecOpenEx)(db, "Win32", 0, 0, 0, onNotify, 0);
    ASSERT_GE(rec, ASR_FIRST_HANDLE);
    const uint8_t pcm[ASR_WAVE_FORMAT_SIZE] = {1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x80, 0x3E, 0, 0, 2, 0, 16, 0, 0, 0};
    EXPECT_EQ(ENTRY(asr, asrRecAcqOpenEx)(rec, pcm, 0), ASR_ERR_ARGUMENT);
    const uint8_t alaw[ASR_WAVE_FORMAT_SIZE] = {6, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x40, 0x1F, 0, 0, 1, 0, 8, 0, 0, 0};
    ASSERT_EQ(ENTRY(asr, asrRecAcqOpenEx)(rec, alaw, 0), 0);
    EXPECT_EQ(ENTRY(asr, asrRecStart)(rec, 0, 0), ASR_ERR_STATE);  // no words active
    EXPECT_EQ(ENTRY(asr, asrRecSetActiveWords)(rec, 12345, 0, nullptr, "yes\0"), ASR_ERR_HANDLE);
    EXPECT_EQ(ENTRY(asr, asrRecClose)(rec), 0);
    EXPECT_EQ(ENTRY(asr, asrRecClose)(rec), ASR_ERR_HANDLE);
    EXPECT_EQ(ENTRY(asr, asrDbClose)(db), 0);
}

// ---- Contexts exported by one store and installed into another --------------------------

std::string ReadAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteAll(const std::filesystem::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

// Two stores (as on the designer's and on the service's machine) under one temporary folder.
class AsrExport : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(asr_.ok()) << dlerror();
        std::string tPath = tavrix::testsupport::TempPath("asr-export-XXXXXX");
        char* t = tPath.data();
        root_ = mkdtemp(t);
        std::filesystem::create_directories(root_ / "out");
        UseStore("designer");
        db_ = ENTRY(asr_, asrDbOpen)("ASR1500 - Telephone");
        if (db_ < ASR_FIRST_HANDLE) GTEST_SKIP() << "no English model installed: " << db_;
    }
    void TearDown() override {
        for (int32_t ctx : answerContexts_) EXPECT_EQ(ENTRY(asr_, asrCtxClose)(ctx, 0), 0);
        if (db_ >= ASR_FIRST_HANDLE) ENTRY(asr_, asrDbClose)(db_);
        unsetenv("TAVRIX_ASR_DATA");
        std::filesystem::remove_all(root_);
    }
    void UseStore(const char* name) { setenv("TAVRIX_ASR_DATA", (root_ / name).c_str(), 1); }
    void Create(const char* name, std::vector<const char*> words) {
        ASSERT_EQ(ENTRY(asr_, asrCtxCreate)(db_, "tavrix", "English", "General", name), 0);
        const int32_t h = ENTRY(asr_, asrCtxOpen)(db_, "tavrix", name, 1);
        ASSERT_GE(h, ASR_FIRST_HANDLE);
        for (const char* w : words) ASSERT_EQ(ENTRY(asr_, asrCtxAddWordEx)(h, 0, "English", w, 0, 0, 0, 0), 0);
        ENTRY(asr_, asrCtxClose)(h, 1);
    }
    int32_t Export(const char* name, const std::string& file) {
        return ENTRY(asr_, asrDbExport)(db_, 0, "tavrix", name, file.c_str());
    }
    int32_t Install(const std::string& file) { return ENTRY(asr_, asrDbInstall)(db_, file.c_str(), 0); }
    // The twelve English answers (two voices, three speeds, "yes" and "no"), each as `take` makes
    // it from the word said, heard by `rec` with no line before it: how many were heard right; the
    // others are named in `missed`.
    int EnglishAnswersHeardRight(int32_t rec, const std::function<std::vector<uint8_t>(const std::vector<uint8_t>&)>& take,
                                 std::string& missed) {
        int right = 0;
        for (int32_t voice : {1, 2})
            for (int32_t speed : {3, 5, 7})
                for (const char* w : {"yes", "no"}) {
                    const auto [heard, score] = HearOnLine(asr_, rec, take(Said({2, voice, speed, w})), gHeard, 0);
                    if (heard == w && score > 0) ++right;
                    else missed += std::string(" ") + w + " (voice " + std::to_string(voice) + ", speed " +
                                   std::to_string(speed) + "): \"" + heard + "\" " + std::to_string(score) + ";";
                }
        return right;
    }
    // A recogniser on a context "Antwort<language>" (or the one named) of the answers, listening
    // for them; the context is closed with the fixture.
    int32_t ListenForAnswers(const char* language, const std::vector<std::string>& answers,
                             const std::string& context = "") {
        gHeard.asr = &asr_;
        const std::string name = context.empty() ? std::string("Antwort") + language : context;
        if (ENTRY(asr_, asrCtxCreate)(db_, "tavrix", language, "General", name.c_str()) != 0) return 0;
        const int32_t writer = ENTRY(asr_, asrCtxOpen)(db_, "tavrix", name.c_str(), 1);
        if (writer < ASR_FIRST_HANDLE) return 0;
        std::string list;
        for (const std::string& w : answers) {
            EXPECT_EQ(ENTRY(asr_, asrCtxAddWordEx)(writer, 0, language, w.c_str(), 0, 0, 0, 0), 0) << w;
            list += w + '\0';
        }
        ENTRY(asr_, asrCtxClose)(writer, 1);
        const int32_t ctx = ENTRY(asr_, asrCtxOpen)(db_, "tavrix", name.c_str(), 0);
        if (ctx < ASR_FIRST_HANDLE) return 0;
        answerContexts_.push_back(ctx);
        const int32_t rec = ENTRY(asr_, asrRecOpenEx)(db_, "Win32", 0, 0, 0, onNotify, 5);
        if (rec < ASR_FIRST_HANDLE) return 0;
        uint8_t table[ASR_ACTIVATION_ENTRY_SIZE] = {};
        std::memcpy(table, &ctx, 4);
        EXPECT_EQ(ENTRY(asr_, asrRecCtxActivateEx)(rec, table, 1, 0), 0);
        EXPECT_EQ(ENTRY(asr_, asrRecSetActiveWords)(rec, ctx, 0, nullptr, list.c_str()), 0);
        return rec;
    }
    std::vector<std::string> List(int32_t kind = 0) {
        uint32_t size = 0;
        if (ENTRY(asr_, asrUsrGetInfo)(db_, "tavrix", kind, nullptr, &size) != 0) return {};
        std::string buffer(size, '\0');
        EXPECT_EQ(ENTRY(asr_, asrUsrGetInfo)(db_, "tavrix", kind, buffer.data(), &size), 0);
        std::vector<std::string> out;
        for (const char* p = buffer.data(); *p; p += std::strlen(p) + 1) out.emplace_back(p);
        return out;
    }
    std::vector<std::string> Words(const char* name) {
        const int32_t h = ENTRY(asr_, asrCtxOpen)(db_, "tavrix", name, 0);
        EXPECT_GE(h, ASR_FIRST_HANDLE);
        uint32_t size = 0;
        std::vector<std::string> out;
        if (ENTRY(asr_, asrCtxGetWords)(h, 1, 0, nullptr, &size) == 0) {
            std::string buffer(size, '\0');
            EXPECT_EQ(ENTRY(asr_, asrCtxGetWords)(h, 1, 0, buffer.data(), &size), 0);
            for (const char* p = buffer.data(); *p; p += std::strlen(p) + 1) out.emplace_back(p);
        }
        ENTRY(asr_, asrCtxClose)(h, 0);
        return out;
    }
    // Every file of the tree, relative to the temporary folder.
    std::vector<std::string> Files() const {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::recursive_directory_iterator(root_))
            if (!e.is_directory()) out.push_back(std::filesystem::relative(e.path(), root_).string());
        std::sort(out.begin(), out.end());
        return out;
    }
    std::string Out(const char* name) const { return (root_ / "out" / name).string(); }

    Lib asr_{ASR_ADAPTER_PATH};
    std::filesystem::path root_;
    int32_t db_ = 0;
    std::vector<int32_t> answerContexts_;
};

TEST_F(AsrExport, WhatOneStoreExportsAnotherInstallsAndLists) {
    // Names that would be paths, and a word list, a grammar context and the service's rewrite
    // of the file (CR LF lines, "OS=Win32" after "[SETUP]").
    const char* const hostile = "../../out/evil";
    Create(hostile, {"yes", "no"});
    Create("Bestellung", {"coffee"});
    WriteAll(root_ / "g.bnf", "<start> ::= [ please ] ( coffee | tea ) ;\n");
    ASSERT_EQ(ENTRY(asr_, asrCtxCompileGrammar)(db_, "tavrix", "English", 0, "BNF Grammar Compiler",
                                                (root_ / "g.bnf").c_str(), "Getraenk", 0),
              0);
    ASSERT_EQ(Export(hostile, Out("0.stp")), 0);
    ASSERT_EQ(Export("Bestellung", Out("1.stp")), 0);
    ASSERT_EQ(Export("Getraenk", Out("2.stp")), 0);
    std::string marked = ReadAll(Out("1.stp"));
    ASSERT_EQ(marked.rfind("[SETUP]\r\nNAME=Bestellung\r\n", 0), 0u) << marked;
    marked.insert(std::strlen("[SETUP]\r\n"), "OS=Win32\r\n");
    WriteAll(Out("1.stp"), marked);

    UseStore("service");
    EXPECT_EQ(List(), std::vector<std::string>{});
    for (const char* f : {"0.stp", "1.stp", "2.stp"}) EXPECT_EQ(Install(Out(f)), 0) << f;
    EXPECT_EQ(List(), (std::vector<std::string>{hostile, "Bestellung", "Getraenk"}));
    EXPECT_EQ(Words(hostile), (std::vector<std::string>{"yes", "no"}));
    EXPECT_EQ(Words("Getraenk"), (std::vector<std::string>{"please", "coffee", "tea"}));

    // Installing again replaces the context with the exported words.
    UseStore("designer");
    const int32_t h = ENTRY(asr_, asrCtxOpen)(db_, "tavrix", "Bestellung", 1);
    ASSERT_EQ(ENTRY(asr_, asrCtxAddWordEx)(h, 0, "English", "tea", 0, 0, 0, 0), 0);
    ENTRY(asr_, asrCtxClose)(h, 1);
    ASSERT_EQ(Export("Bestellung", Out("1.stp")), 0);
    UseStore("service");
    EXPECT_EQ(Install(Out("1.stp")), 0);
    EXPECT_EQ(Words("Bestellung"), (std::vector<std::string>{"coffee", "tea"}));

    // Nothing left the stores and the export folder; no temporary file stayed behind.
    for (const std::string& f : Files())
        EXPECT_TRUE(f.rfind("designer/ASR1500 - Telephone/tavrix/", 0) == 0 ||
                    f.rfind("service/ASR1500 - Telephone/tavrix/", 0) == 0 || f == "g.bnf" ||
                    f == "out/0.stp" || f == "out/1.stp" || f == "out/2.stp")
            << f;
}

TEST_F(AsrExport, ExportRefusesWhatItCannotWriteWhole) {
    Create("a", {"yes"});
    EXPECT_EQ(Export("missing", Out("x.stp")), ASR_ERR_NOT_FOUND);
    EXPECT_EQ(ENTRY(asr_, asrDbExport)(db_ + 1000, 0, "tavrix", "a", Out("x.stp").c_str()), ASR_ERR_HANDLE);
    EXPECT_EQ(Export("a\r\nNAME=b", Out("x.stp")), ASR_ERR_ARGUMENT);
    EXPECT_EQ(Export("a", (root_ / "no/such/folder/x.stp").string()), ASR_ERR_STORE);
    const int32_t writer = ENTRY(asr_, asrCtxOpen)(db_, "tavrix", "a", 1);
    ASSERT_GE(writer, ASR_FIRST_HANDLE);
    EXPECT_EQ(Export("a", Out("x.stp")), ASR_ERR_LOCKED);
    ENTRY(asr_, asrCtxClose)(writer, 1);
    EXPECT_FALSE(std::filesystem::exists(Out("x.stp")));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root_ / "out"), {}), 0);
}

// A damaged or foreign file installs nothing and answers with a code.
TEST_F(AsrExport, InstallRefusesDamagedFiles) {
    Create("a", {"yes", "no"});
    ASSERT_EQ(Export("a", Out("good.stp")), 0);
    const std::string good = ReadAll(Out("good.stp"));
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string t = good;
        const size_t at = t.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? t : t.replace(at, from.size(), to);
    };
    struct Case {
        const char* what;
        std::string text;
        int32_t code;
    };
    const std::vector<Case> cases = {
        {"empty", "", ASR_ERR_ARGUMENT},
        {"cut before its end", good.substr(0, good.find("[END]")), ASR_ERR_ARGUMENT},
        {"cut inside a word", good.substr(0, good.find("word=no") + 6), ASR_ERR_ARGUMENT},
        {"a line lost", replaced("word=no\r\n", ""), ASR_ERR_ARGUMENT},
        {"a line more", replaced("word=no\r\n", "word=no\r\nword=stop\r\n"), ASR_ERR_ARGUMENT},
        {"no name", replaced("NAME=a", "NAME="), ASR_ERR_ARGUMENT},
        {"a name twice", replaced("NAME=a", "NAME=a\r\nNAME=b"), ASR_ERR_ARGUMENT},
        {"sections out of order", replaced("[CONTEXT]", "[END]"), ASR_ERR_ARGUMENT},
        {"a foreign line", replaced("word=no", "rm -rf"), ASR_ERR_ARGUMENT},
        {"text after the end", good + "word=stop\r\n", ASR_ERR_ARGUMENT},
        {"a NUL byte", replaced("word=no", std::string("word=n\0o", 8)), ASR_ERR_ARGUMENT},
        {"random bytes", std::string(4096, '\x9c'), ASR_ERR_ARGUMENT},
        {"over the size limit", good + std::string(2 << 20, '\n'), ASR_ERR_ARGUMENT},
        {"an unknown language", replaced("LANGUAGE=English", "LANGUAGE=Klingon"), ASR_ERR_NOT_FOUND},
        {"an unknown class", replaced("CLASS=General", "CLASS=Secret"), ASR_ERR_NOT_FOUND},
        {"grammar lines in a word context", replaced("word=no", "grammar=public <a> = no;"), ASR_ERR_ARGUMENT},
        {"a word the dictionary lacks", replaced("word=no", "word=xyzzyq"), ASR_ERR_WORD},
    };
    UseStore("service");
    for (const Case& c : cases) {
        WriteAll(Out("bad.stp"), c.text);
        EXPECT_EQ(Install(Out("bad.stp")), c.code) << c.what;
    }
    EXPECT_EQ(Install(root_.string()), ASR_ERR_ARGUMENT);  // a folder
    std::filesystem::create_symlink(Out("good.stp"), Out("link.stp"));
    EXPECT_EQ(Install(Out("link.stp")), ASR_ERR_ARGUMENT);
    EXPECT_EQ(List(), std::vector<std::string>{});
    EXPECT_EQ(ENTRY(asr_, asrDbInstall)(db_ + 1000, Out("good.stp").c_str(), 0), ASR_ERR_HANDLE);
    EXPECT_EQ(Install(Out("good.stp")), 0);
    EXPECT_EQ(List(), std::vector<std::string>{"a"});
}

// A yes/no menu on a quiet line (idle line at about -72 dBFS): with only the two answers active,
// each voice of the language says them slowly, normally and fast, and nearly every answer is
// heard as itself with a score above the elements' default border (English yes and no, German
// ja and nein under a German context). On such a line most of these answers were scored 0 (a
// "yes" barely beat "yeah"), and a German "nein" came out as "ja".
TEST_F(AsrExport, AnswersToAYesNoMenuAreHeardOnAQuietLine) {
    struct Language {
        const char* name;
        int32_t engine;
        std::vector<std::string> answers;
    };
    const Language languages[] = {{"English", 2, {"yes", "no"}}, {"German", 1, {"ja", "nein"}}};
    for (const Language& l : languages) {
        const int32_t rec = ListenForAnswers(l.name, l.answers);
        ASSERT_GE(rec, ASR_FIRST_HANDLE);
        int answers = 0, right = 0;
        std::string missed;
        for (int32_t voice : {1, 2})
            for (int32_t speed : {3, 5, 7})
                for (const std::string& w : l.answers) {
                    const auto [heard, score] = HearOnLine(asr_, rec, Said({l.engine, voice, speed, w}));
                    ++answers;
                    if (heard == w && score > 0) ++right;
                    else missed += " " + w + " (voice " + std::to_string(voice) + ", speed " + std::to_string(speed) +
                                   "): \"" + heard + "\" " + std::to_string(score) + ";";
                }
        // Two answers in twelve may go: espeak-ng does not render a word the same way every time
        // (the bench's yes/no rows give the shares over more takes and renderings).
        EXPECT_GE(right, answers - 2) << l.name << ":" << missed;
        EXPECT_EQ(ENTRY(asr_, asrRecClose)(rec), 0);
    }
}

// A caller who began to answer before the menu listened: the recogniser's first audio is 80 ms
// into the word, with no line before it. The rest of a sound it turned away is dropped as music,
// but such a word is no rest of anything and is still heard (on the rule for both, 4 of these 12
// were).
TEST_F(AsrExport, AnAnswerBegunBeforeTheMenuListenedIsStillHeard) {
    const int32_t rec = ListenForAnswers("English", {"yes", "no"});
    ASSERT_GE(rec, ASR_FIRST_HANDLE);
    std::string missed;
    const int right = EnglishAnswersHeardRight(rec, [](const std::vector<uint8_t>& said) {
        // The word from 80 ms after its first sound (A-law 0xD5 and 0x55 are the quietest steps).
        const auto first = std::find_if(said.begin(), said.end(), [](uint8_t a) { return a != 0xD5 && a != 0x55; });
        const auto from = std::distance(first, said.end()) > 640 ? first + 640 : said.end();
        return std::vector<uint8_t>(from, said.end());
    }, missed);
    // Without their onsets fewer are heard than whole (9 of 12 on this menu).
    EXPECT_GE(right, 7) << missed;
    EXPECT_EQ(ENTRY(asr_, asrRecClose)(rec), 0);
}

// A knock, and the answer begun just as the recogniser gives the knock up and listens on: the
// front end ends the knock's utterance half a second after it, inside the word's first 20 ms, so
// the utterance after it starts on a word already sounding, under pink noise 20 dB below the voice.
// The rest of a sound turned away is dropped, but such a word rose out of the line's quiet and
// is heard (had the rest of a sound been told by its own first 20 ms alone lying within 12.75 dB of
// its loudest, 7 of these 12 would have been).
std::vector<uint8_t> AfterAKnockUnderNoise(const std::vector<uint8_t>& word) {
    std::vector<float> said;
    double power = 0;
    size_t sounding = 0;
    for (uint8_t a : word) {
        said.push_back(tavrix::g711::AlawToLinear(a) / 32768.0f);
        if (std::fabs(said.back()) > 32 / 32768.0f) power += said.back() * said.back(), ++sounding;
    }
    // This draw of the knock and the noise puts the front end's end of the knock inside the
    // words' first 20 ms; another draw may let the words begin a frame later.
    std::mt19937 random(11);
    std::normal_distribution<float> gauss(0, 1);
    std::vector<float> line(2400, 0.0f);  // 0.3 s, a knock of 80 ms dying away, 0.5 s, the word, 1 s
    for (int i = 0; i < 640; ++i) line.push_back(0.4f * gauss(random) * std::exp(-i / 120.0f));
    line.resize(line.size() + 4000, 0.0f);
    line.insert(line.end(), said.begin(), said.end());
    line.resize(line.size() + 8000, 0.0f);
    return UnderPinkNoise(line, std::sqrt(power / static_cast<double>(std::max<size_t>(sounding, 1))), random);
}

TEST_F(AsrExport, AnAnswerBegunAsTheRecogniserListensOnAfterAKnockIsHeard) {
    const int32_t rec = ListenForAnswers("English", {"yes", "no"});
    ASSERT_GE(rec, ASR_FIRST_HANDLE);
    std::string missed;
    const int right = EnglishAnswersHeardRight(rec, AfterAKnockUnderNoise, missed);
    // All 12 were heard when this was measured; espeak-ng may render a take a little differently.
    EXPECT_GE(right, 10) << missed;
    EXPECT_EQ(ENTRY(asr_, asrRecClose)(rec), 0);
}

// The same menu hears digits and other words: with only yes and no to choose from, the search
// names one of them, and the score must reject it. Before the small vocabularies were scored
// on every sound, a fifth to a third of these came through as "yes" or "no" with a score.
TEST_F(AsrExport, DigitsAndOtherWordsSaidToAYesNoMenuAreRejected) {
    const int32_t rec = ListenForAnswers("English", {"yes", "no"});
    ASSERT_GE(rec, ASR_FIRST_HANDLE);
    int said = 0;
    std::string accepted;
    for (int32_t voice : {1, 2})
        for (const char* word : kNotAnAnswer) {
            const auto [heard, score] = HearOnLine(asr_, rec, Said({2, voice, 5, word}));
            ++said;
            if (!heard.empty() && score > 0)
                accepted += std::string(" ") + word + " (voice " + std::to_string(voice) + ") as \"" + heard + "\" " +
                            std::to_string(score) + ";";
        }
    // A few may come through ("hello" and "help" lie close to "no"; the bench's rows over more
    // takes give the shares); on the old scoring 7 of these 28 did.
    EXPECT_LE(std::count(accepted.begin(), accepted.end(), ';'), said / 7) << accepted;
    EXPECT_EQ(ENTRY(asr_, asrRecClose)(rec), 0);
}

// A whole sentence said to a yes/no menu is no answer, though the search forces it into "yes"
// or "no" (and some of these hold the word): it is rejected (score 0), in both languages and
// from both voices. Before, 12 of these 20 came through with scores up to 61,000.
TEST_F(AsrExport, SentencesSaidToAYesNoMenuAreRejected) {
    struct Language {
        const char* name;
        int32_t engine;
        std::vector<std::string> answers;
        std::vector<const char*> sentences;
    };
    const Language languages[] = {{"English", 2, {"yes", "no"}, {std::begin(kSentences), std::end(kSentences)}},
                                  {"German", 1, {"ja", "nein"}, {std::begin(kSaetze), std::end(kSaetze)}}};
    for (const Language& l : languages) {
        const int32_t rec = ListenForAnswers(l.name, l.answers);
        ASSERT_GE(rec, ASR_FIRST_HANDLE);
        std::string accepted;
        for (int32_t voice : {1, 2})
            for (const char* sentence : l.sentences) {
                const auto [heard, score] = HearOnLine(asr_, rec, Said({l.engine, voice, 5, sentence}));
                if (!heard.empty() && score > 0)
                    accepted += std::string(" \"") + sentence + "\" (voice " + std::to_string(voice) + ") as \"" +
                                heard + "\" " + std::to_string(score) + ";";
            }
        EXPECT_EQ(accepted, "") << l.name;
        EXPECT_EQ(ENTRY(asr_, asrRecClose)(rec), 0);
    }
}

// Sounds of a line that are neither noise nor speech, each 8 kHz A-law.
// A melody: notes of equal length from a fixed sequence, each of harmonics (amplitude 1/n) up
// to 3400 Hz, at about -16 dBFS, with 10 ms fades.
std::vector<uint8_t> Melody(const std::vector<double>& notes, double noteSeconds, int harmonics) {
    std::vector<uint8_t> out;
    const size_t length = static_cast<size_t>(noteSeconds * 8000), fade = 80;
    for (double hz : notes)
        for (size_t i = 0; i < length; ++i) {
            const double t = static_cast<double>(i) / 8000;
            double v = 0;
            for (int n = 1; n <= harmonics && n * hz < 3400; ++n) v += std::sin(2 * M_PI * n * hz * t) / n;
            const double edge = std::min({1.0, static_cast<double>(i) / fade, static_cast<double>(length - i) / fade});
            out.push_back(linearToAlaw(static_cast<float>(0.15 * v * edge)));
        }
    return out;
}

// Several people talking at once: sentences of both voices of both languages laid over each
// other, each starting a little later, cut to the given length.
std::vector<uint8_t> Babble(int voices, double seconds) {
    const size_t length = static_cast<size_t>(seconds * 8000);
    std::vector<double> sum(length, 0.0);
    for (int v = 0; v < voices; ++v) {
        const std::vector<uint8_t>& said =
            v % 2 == 0 ? Said({2, 1 + v / 2 % 2, 5, kSentences[v % std::size(kSentences)]})
                       : Said({1, 1 + v / 2 % 2, 5, kSaetze[v % std::size(kSaetze)]});
        const size_t start = 800 * static_cast<size_t>(v % 3);
        for (size_t i = 0; i + start < length && 2400 + i < said.size(); ++i)
            sum[i + start] += tavrix::g711::AlawToLinear(said[2400 + i]);
    }
    std::vector<uint8_t> out;
    for (double v : sum) out.push_back(linearToAlaw(static_cast<float>(v / 32768 / std::sqrt(voices))));
    return out;
}

// What a recogniser reported for a sound on the line once it heard all of it (the adapter's
// test hook): "" when nothing.
std::pair<std::string, uint16_t> ReportedFor(const Lib& asr, int32_t rec, const std::vector<uint8_t>& sound) {
    {
        std::lock_guard lk(gHeard.mu);
        gHeard.word.clear();
        gHeard.score = 0;
    }
    Feed(asr, rec, sound);
    EXPECT_EQ(asr.get<asrTestScoringFn>("asrTestScoring")(4, rec, 60000), 0) << "the sound was never heard to its end";
    std::pair<std::string, uint16_t> result;
    {
        std::lock_guard lk(gHeard.mu);
        result = {gHeard.word, gHeard.score};
    }
    EXPECT_EQ(ENTRY(asr, asrRecAcqClose)(rec), 0);
    return result;
}

// Music, the talk of several people and key tones shorter than a word are no answers: a
// digits menu, a yes/no menu and a German ja/nein menu take none of them for a word (nothing
// reported, or a word scored 0). Before, one voiced frame made a sound speech: melodies, babble
// and 40 ms key tones came through as words.
TEST_F(AsrExport, MusicBabbleAndShortKeyTonesAreNoWords) {
    const auto hook = asr_.get<asrTestScoringFn>("asrTestScoring");
    if (!hook || hook(3, 0, 0) == ASR_ERR_STATE) GTEST_SKIP() << "a build without TAVRIX_TEST_HOOKS";
    const std::vector<double> tune = {392, 440, 494, 523, 587, 523, 494, 440};
    const std::pair<std::string, std::vector<uint8_t>> sounds[] = {
        {"melody, pure tones", Melody(tune, 0.25, 1)},
        {"melody, five harmonics", Melody(tune, 0.25, 5)},
        {"quick melody, ten harmonics", Melody({660, 587, 523, 440}, 0.12, 10)},
        {"one note, ten harmonics", Melody({330}, 0.4, 10)},
        {"long note, three harmonics", Melody({262}, 1.0, 3)},
        {"babble of three, 1.5 s", Babble(3, 1.5)},
        {"babble of four, 2.5 s", Babble(4, 2.5)},
        {"babble of six, 1.2 s", Babble(6, 1.2)},
        {"key 1, 40 ms", KeyTone('1', 0.04)},
        {"key 5, 40 ms", KeyTone('5', 0.04)},
        {"key 9, 40 ms", KeyTone('9', 0.04)},
        {"key #, 40 ms", KeyTone('#', 0.04)},
        {"key 0, 60 ms", KeyTone('0', 0.06)},
    };
    struct Menu {
        const char* language;
        const char* context;
        std::vector<std::string> words;
    };
    const Menu menus[] = {
        {"English", "Ziffern", {"zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine"}},
        {"English", "Antwort", {"yes", "no"}},
        {"German", "Jein", {"ja", "nein"}}};
    for (const Menu& m : menus) {
        const int32_t rec = ListenForAnswers(m.language, m.words, m.context);
        ASSERT_GE(rec, ASR_FIRST_HANDLE);
        std::string accepted;
        for (const auto& [what, sound] : sounds) {
            const auto [heard, score] = ReportedFor(asr_, rec, sound);
            if (!heard.empty() && score > 0) accepted += " " + what + " as \"" + heard + "\" " + std::to_string(score) + ";";
        }
        EXPECT_EQ(accepted, "") << m.language << " " << m.words.front() << "...";
        EXPECT_EQ(ENTRY(asr_, asrRecClose)(rec), 0);
    }
}

// German words in the English model's phones: a German context with the digits and ja/nein is
// saved, exported, installed into another store and heard; a word without a pronunciation is
// refused by name.
TEST_F(AsrExport, AGermanContextIsInstalledAndHeard) {
    const auto languages = List(1);
    ASSERT_NE(std::find(languages.begin(), languages.end(), "German"), languages.end());
    ASSERT_EQ(ENTRY(asr_, asrCtxCreate)(db_, "tavrix", "German", "Digits", "Ziffern"), 0);
    const int32_t writer = ENTRY(asr_, asrCtxOpen)(db_, "tavrix", "Ziffern", 1);
    ASSERT_GE(writer, ASR_FIRST_HANDLE);
    const std::vector<std::string> words = {"null", "eins",   "zwei", "drei", "vier", "f\xc3\xbcnf", "sechs",
                                            "sieben", "acht", "neun", "ja",   "nein"};
    for (const std::string& w : words)
        EXPECT_EQ(ENTRY(asr_, asrCtxAddWordEx)(writer, 0, "German", w.c_str(), 0, 0, 0, 0), 0) << w;
    EXPECT_EQ(ENTRY(asr_, asrCtxAddWordEx)(writer, 0, "German", "zwanzig", 0, 0, 0, 0), ASR_ERR_WORD);
    char text[200];
    uint32_t length = sizeof text;
    ASSERT_EQ(ENTRY(asr_, asrRecGetErrorString)(0, 0, ASR_ERR_WORD, text, &length), 0);
    EXPECT_NE(std::string(text).find("zwanzig"), std::string::npos) << text;
    ENTRY(asr_, asrCtxClose)(writer, 1);
    ASSERT_EQ(Export("Ziffern", Out("de.stp")), 0);

    UseStore("service");
    ASSERT_EQ(Install(Out("de.stp")), 0);
    EXPECT_EQ(Words("Ziffern"), words);
    const int32_t ctx = ENTRY(asr_, asrCtxOpen)(db_, "tavrix", "Ziffern", 0);
    ASSERT_GE(ctx, ASR_FIRST_HANDLE);
    gHeard.asr = &asr_;
    const int32_t rec = ENTRY(asr_, asrRecOpenEx)(db_, "Win32", 0, 0, 0, onNotify, 3);
    ASSERT_GE(rec, ASR_FIRST_HANDLE);
    uint8_t table[ASR_ACTIVATION_ENTRY_SIZE] = {};
    std::memcpy(table, &ctx, 4);
    ASSERT_EQ(ENTRY(asr_, asrRecCtxActivateEx)(rec, table, 1, 0), 0);
    std::string list;
    for (const std::string& w : words) list += w + '\0';
    ASSERT_EQ(ENTRY(asr_, asrRecSetActiveWords)(rec, ctx, 0, nullptr, list.c_str()), 0);

    // Stefan (German voice 2), slowly, saying "neun": the English model hears that German word from either voice
    // at any speed (the bench's German rows show how often it hears the synthesiser's German wrong).
    const auto [heard, score] = HearOnLine(asr_, rec, Said({1, 2, 1, "neun"}));
    EXPECT_EQ(heard, "neun");
    EXPECT_GT(score, 0) << "the default border would reject a word heard well";
    EXPECT_EQ(ENTRY(asr_, asrRecClose)(rec), 0);
    EXPECT_EQ(ENTRY(asr_, asrCtxClose)(ctx, 0), 0);
}


// A sound a command writes as a WAV file (`make` returns the command for the file's path), through
// the telephone band (sox, without its dither, so that every run hears the same), as 8 kHz A-law;
// empty when the command or sox fails or writes nothing.
std::vector<uint8_t> MadeOnTheLine(const std::function<std::string(const std::string&)>& make) {
    std::string dirPath = tavrix::testsupport::TempPath("made-sound-XXXXXX");
    if (!mkdtemp(dirPath.data())) return {};
    const std::string wav = dirPath + "/w.wav", raw = dirPath + "/w.al";
    const std::string cmd = "(" + make(wav) + ") >/dev/null 2>&1 && test -s '" + wav + "' && sox -D '" + wav +
                            "' -r 8000 -c 1 -e a-law -t raw '" + raw + "' sinc 300-3400 >/dev/null 2>&1";
    std::vector<uint8_t> alaw;
    if (std::system(cmd.c_str()) == 0) {
        std::ifstream in(raw, std::ios::binary);
        alaw.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::filesystem::remove_all(dirPath);
    return alaw;
}

// A word said by an espeak-ng voice the adapter's own speech never uses, on the line.
std::vector<uint8_t> EspeakOnTheLine(const std::string& voice, int speed, int pitch, const std::string& word) {
    return MadeOnTheLine([&](const std::string& wav) {
        return "espeak-ng -v " + voice + " -s " + std::to_string(speed) + " -p " + std::to_string(pitch) + " -w '" +
               wav + "' '" + word + "'";
    });
}

// A "yes" of voices the adapter was never tuned on, on a quiet line, which pocketsphinx alone hears
// as "yes" with the answers' grammar: it must not come out as a confidently heard "no". With the
// quiet line raised to a floor of steady noise before the decoders heard it, each of these was
// taken for "no" at 57,000 to 64,000.
TEST_F(AsrExport, AYesOfALowVoiceIsNotTakenForNo) {
    struct Take {
        const char* voice;
        int speed, pitch;
    };
    const Take takes[] = {{"en-gb-x-rp+norbert", 90, 20}, {"en-gb-x-rp+norbert", 185, 75},
                          {"en-gb-x-gbclan+steph", 90, 20}, {"en-gb-x-gbclan+steph", 145, 55}};
    const int32_t rec = ListenForAnswers("English", {"yes", "no"});
    ASSERT_GE(rec, ASR_FIRST_HANDLE);
    int right = 0;
    std::string missed;
    for (const Take& t : takes) {
        const auto said = EspeakOnTheLine(t.voice, t.speed, t.pitch, "yes");
        if (said.empty()) GTEST_SKIP() << "espeak-ng or sox missing";
        const auto [heard, score] = HearOnLine(asr_, rec, said);
        const std::string what = std::string(t.voice) + " " + std::to_string(t.speed) + "/" + std::to_string(t.pitch);
        EXPECT_FALSE(heard == "no" && score > 0) << what << ": \"no\" " << score;
        if (heard == "yes" && score > 0) ++right;
        else missed += " " + what + ": \"" + heard + "\" " + std::to_string(score) + ";";
    }
    // All four were heard when this was measured; one may go to another rendering of espeak-ng.
    EXPECT_GE(right, 3) << missed;
    EXPECT_EQ(ENTRY(asr_, asrRecClose)(rec), 0);
}

// A "yes" the grammar takes for "no" by a hair (its decode of "no" fits barely better than one of
// "yes" alone) is no confident answer: it scores under half the scale, while the adapter's own
// voices' clear answers keep their scores above it. Each of these takes came out "no" at 61,700
// to 62,500, as sure as any right answer, when the score heard only the competitor words.
TEST_F(AsrExport, AnAnswerTheGrammarBarelyPrefersIsNoConfidentAnswer) {
    struct Take {
        const char* voice;
        int speed, pitch;
    };
    const Take takes[] = {{"en-gb-x-gbclan+steph", 185, 75}, {"en-gb-x-rp+norbert", 145, 55},
                          {"en-gb-x-rp+norbert", 230, 90}};
    constexpr uint16_t kHalfScale = 32768;
    const int32_t rec = ListenForAnswers("English", {"yes", "no"});
    ASSERT_GE(rec, ASR_FIRST_HANDLE);
    std::string sure;
    for (const Take& t : takes) {
        const auto said = EspeakOnTheLine(t.voice, t.speed, t.pitch, "yes");
        if (said.empty()) GTEST_SKIP() << "espeak-ng or sox missing";
        const auto [heard, score] = HearOnLine(asr_, rec, said);
        if (heard == "no" && score >= kHalfScale)
            sure += std::string(" ") + t.voice + " " + std::to_string(t.speed) + "/" + std::to_string(t.pitch) + ": " +
                    std::to_string(score) + ";";
    }
    EXPECT_EQ(sure, "") << "a \"yes\" taken for a sure \"no\"";
    std::string unsure;
    for (int32_t voice : {1, 2})
        for (int32_t speed : {3, 5, 7})
            for (const char* w : {"yes", "no"}) {
                const auto [heard, score] = HearOnLine(asr_, rec, Said({2, voice, speed, w}));
                if (heard != w || score < kHalfScale)
                    unsure += std::string(" ") + w + " (voice " + std::to_string(voice) + ", speed " +
                              std::to_string(speed) + "): \"" + heard + "\" " + std::to_string(score) + ";";
            }
    EXPECT_EQ(unsure, "");
    EXPECT_EQ(ENTRY(asr_, asrRecClose)(rec), 0);
}

// An answer through the band, under pink noise 20 dB below its level over the whole line (0.3 s
// before it, a second after). Under noise the part of the line the decoders hear around a word is
// short, and the grammar's fit against the free phone loop was judged almost by the word's own
// frames alone, which the noise spoils: these answers, heard right by pocketsphinx alone, were
// scored 0.
std::vector<uint8_t> UnderNoiseOnTheLine(const std::vector<uint8_t>& word, uint32_t seed) {
    std::vector<float> line(2400, 0.0f);
    double power = 0;
    size_t sounding = 0;
    for (uint8_t a : word) {
        line.push_back(tavrix::g711::AlawToLinear(a) / 32768.0f);
        if (std::fabs(line.back()) > 32 / 32768.0f) power += line.back() * line.back(), ++sounding;
    }
    line.resize(line.size() + 8000, 0.0f);
    std::mt19937 random(seed);
    return UnderPinkNoise(line, std::sqrt(power / static_cast<double>(std::max<size_t>(sounding, 1))), random);
}

TEST_F(AsrExport, AnswersUnderPinkNoiseAreHeard) {
    struct Take {
        const char* voice;
        int speed;
        const char* word;
    };
    const Take takes[] = {{"en+Storm", 160, "no"}, {"en+Storm", 200, "no"}, {"en-029+m4", 160, "yes"},
                          {"en+Gene", 120, "yes"}, {"en-us+klatt4", 160, "no"}, {"en+m3", 200, "yes"}};
    const int32_t rec = ListenForAnswers("English", {"yes", "no"});
    ASSERT_GE(rec, ASR_FIRST_HANDLE);
    std::string missed;
    uint32_t seed = 1;
    for (const Take& t : takes) {
        const auto said = EspeakOnTheLine(t.voice, t.speed, 50, t.word);
        if (said.empty()) GTEST_SKIP() << "espeak-ng or sox missing";
        const auto [heard, score] = HearOnLine(asr_, rec, UnderNoiseOnTheLine(said, seed++), gHeard, 0);
        if (heard != t.word || score == 0)
            missed += std::string(" ") + t.voice + " " + std::to_string(t.speed) + " \"" + t.word + "\": \"" + heard +
                      "\" " + std::to_string(score) + ";";
    }
    EXPECT_EQ(missed, "");
    EXPECT_EQ(ENTRY(asr_, asrRecClose)(rec), 0);
}

// A sound scaled so that its loudest 10 ms lie at the given level (dBFS), after 0.3 s of the
// quietest line.
std::vector<uint8_t> AtLevel(const std::vector<float>& sound, double dbfs) {
    double loudest = 0;
    for (size_t at = 0; at + 80 <= sound.size(); at += 80) {
        double power = 0;
        for (size_t i = at; i < at + 80; ++i) power += static_cast<double>(sound[i]) * sound[i];
        loudest = std::max(loudest, power / 80);
    }
    const double gain = std::pow(10, dbfs / 20) / std::sqrt(std::max(loudest, 1e-12));
    auto out = IdleLine(2400, 3);
    for (float v : sound) out.push_back(linearToAlaw(static_cast<float>(v * gain)));
    return out;
}

// A caller far from the handset: the answers of the adapter's own voices with their loudest
// 10 ms at -45 dBFS on the quietest line are heard (before, the voice detector found no voice in
// most of them), and knocks at that level are still no words.
TEST_F(AsrExport, QuietAnswersAreHeardAndQuietKnocksAreNot) {
    const auto hook = asr_.get<asrTestScoringFn>("asrTestScoring");
    if (!hook || hook(3, 0, 0) == ASR_ERR_STATE) GTEST_SKIP() << "a build without TAVRIX_TEST_HOOKS";
    const int32_t rec = ListenForAnswers("English", {"yes", "no"});
    ASSERT_GE(rec, ASR_FIRST_HANDLE);
    std::string missed;
    const int right = EnglishAnswersHeardRight(
        rec,
        [](const std::vector<uint8_t>& said) {
            std::vector<float> word;
            for (uint8_t a : said) word.push_back(tavrix::g711::AlawToLinear(a) / 32768.0f);
            return AtLevel(word, -45);
        },
        missed);
    // All 12 were heard when this was measured; espeak-ng may render a take a little differently.
    EXPECT_GE(right, 10) << missed;
    std::mt19937 random(17);
    std::normal_distribution<float> gauss(0, 1);
    std::string taken;
    for (int knocks : {1, 2, 4}) {
        std::vector<float> sound;
        for (int k = 0; k < knocks; ++k) {
            for (int i = 0; i < 480; ++i) sound.push_back(gauss(random) * std::exp(-i / 100.0f));
            sound.resize(sound.size() + 1200, 0.0f);
        }
        const auto [heard, score] = ReportedFor(asr_, rec, AtLevel(sound, -40));
        if (!heard.empty() && score > 0) taken += " " + std::to_string(knocks) + " knocks as \"" + heard + "\";";
    }
    EXPECT_EQ(taken, "");
    EXPECT_EQ(ENTRY(asr_, asrRecClose)(rec), 0);
}

// A festival voice that holds its pitch nearly flat (ked_diphone) says "yes" at three stretches
// of its durations: each is heard. The non-speech gate took it for a held note (its pitch held
// in 0.54 to 0.64 of its pitch pairs, as strings struck together hold theirs) and no decoder
// heard it. Plucked chords that hold their pitch, a strum and a bass under chords (which repeats
// nearly as a voice does but keeps its spectrum) stay no words.
TEST_F(AsrExport, AFlatVoiceIsHeardAndHeldChordsAreNot) {
    const auto hook = asr_.get<asrTestScoringFn>("asrTestScoring");
    if (!hook || hook(3, 0, 0) == ASR_ERR_STATE) GTEST_SKIP() << "a build without TAVRIX_TEST_HOOKS";
    const int32_t rec = ListenForAnswers("English", {"yes", "no"});
    ASSERT_GE(rec, ASR_FIRST_HANDLE);
    std::string missed;
    for (const char* stretch : {"0.85", "1", "1.3"}) {
        const auto said = MadeOnTheLine([&](const std::string& wav) {
            return std::string("echo yes | text2wave -o '") + wav + "' -eval '(voice_ked_diphone)' -eval \"" +
                   "(Parameter.set 'Duration_Stretch " + stretch + ")\"";
        });
        if (said.empty()) GTEST_SKIP() << "festival, its voice ked_diphone (festvox-kdlpc16k) or sox missing";
        const auto [heard, score] = HearOnLine(asr_, rec, said);
        if (heard != "yes" || score == 0)
            missed += std::string(" stretch ") + stretch + ": \"" + heard + "\" " + std::to_string(score) + ";";
    }
    EXPECT_EQ(missed, "");
    const std::pair<const char*, const char*> music[] = {
        {"slow low chords", "synth 1.0 pluck D2 pluck A2 pluck F3 : synth 1.0 pluck Bb1 pluck F2 pluck D3 : synth 1.0 "
                            "pluck C2 pluck G2 pluck E3 norm -14"},
        {"five chords", "synth 0.4 pluck F2 pluck A2 pluck C3 : synth 0.4 pluck G2 pluck Bb2 pluck D3 : synth 0.4 "
                        "pluck A2 pluck C3 pluck E3 : synth 0.4 pluck Bb2 pluck D3 pluck F3 : synth 0.4 pluck C3 "
                        "pluck E3 pluck G3 norm -12"},
        {"strum", "synth 1.6 pluck E2 pluck B2 pluck E3 pluck G#3 pluck B3 delay 0 0.02 0.04 0.06 0.08 norm -14"},
        {"bass under chords", "synth 0.5 sawtooth A1 triangle C4 triangle E4 : synth 0.5 sawtooth F1 triangle C4 "
                              "triangle F4 : synth 0.5 sawtooth G1 triangle B3 triangle D4 : synth 0.5 sawtooth E1 "
                              "triangle B3 triangle E4 gain -12 lowpass 2200 norm -14"},
    };
    std::string taken;
    for (const auto& [what, effects] : music) {
        const auto sound = MadeOnTheLine([effects = effects](const std::string& wav) {
            return std::string("sox -R -D -n -r 8000 -c 1 '") + wav + "' " + effects;
        });
        ASSERT_FALSE(sound.empty()) << "sox missing";
        const auto [heard, score] = ReportedFor(asr_, rec, sound);
        if (!heard.empty() && score > 0) taken += std::string(" ") + what + " as \"" + heard + "\" " + std::to_string(score) + ";";
    }
    EXPECT_EQ(taken, "");
    EXPECT_EQ(ENTRY(asr_, asrRecClose)(rec), 0);
}

}  // namespace
