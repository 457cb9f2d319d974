// Word recognition on telephone audio (8 kHz A-law): the recogniser adapter as the library
// drives it, with its score against the elements' default border (0), beside pocketsphinx run
// directly on the same audio with the same grammar and front-end settings (resampled to the
// model's 16 kHz as the adapter does). Corpora: words the text-to-speech adapter spoke ("en",
// "de") and single words cut from the human recordings of pocketsphinx-testdata ("human",
// "librivox"). Each case runs its corpus once; the counters are shares of the corpus in percent.
//   speech_bench [--speech_words] [benchmark flags]
// --speech_words prints a line per word of the adapter's cases: case, file, word heard, score.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <pocketsphinx.h>
#include <samplerate.h>
#include <sphinxbase/jsgf.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "tavrix_asr_engine.h"

namespace {

namespace fs = std::filesystem;

bool gPrintWords = false;

struct Task {
    const char* name;                 // of the case, for the per-word lines
    const char* corpus;               // file prefix: "en", "de", "human", "librivox"
    bool german;                      // the vocabulary is a German context
    std::vector<std::string> words;   // the active vocabulary
    std::vector<std::string> spoken;  // the corpus words played; empty: every word outside the vocabulary
    bool inVocabulary;                // false: every word played lies outside the vocabulary
};

const std::vector<std::string> kEnDigits = {"zero", "one", "two", "three", "four",
                                            "five", "six", "seven", "eight", "nine"};
const std::vector<std::string> kDeDigits = {"null", "eins", "zwei",   "drei", "vier",
                                            "fuenf", "sechs", "sieben", "acht", "neun"};
const std::vector<std::string> kEnOthers = {"hello", "ten",    "twenty", "help",   "operator",
                                            "please", "stop", "repeat", "thanks", "goodbye"};
const std::vector<std::string> kDeOthers = {"hallo", "zehn",  "elf",   "zwanzig",     "hilfe",
                                            "bitte", "danke", "stopp", "wiederholen", "tschuess"};
const Task kEnDigitTask{"en_digits", "en", false, kEnDigits, kEnDigits, true};
const Task kEnYesNoTask{"en_yes_no", "en", false, {"yes", "no"}, {"yes", "no"}, true};
const Task kDeDigitTask{"de_digits", "de", true, kDeDigits, kDeDigits, true};
const Task kDeYesNoTask{"de_ja_nein", "de", true, {"ja", "nein"}, {"ja", "nein"}, true};
const Task kEnYesNoHearsDigits{"en_yes_no_hears_digits", "en", false, {"yes", "no"}, kEnDigits, false};
const Task kEnDigitsHearOthers{"en_digits_hear_other_words", "en", false, kEnDigits, kEnOthers, false};
const Task kDeDigitsHearOthers{"de_digits_hear_other_words", "de", true, kDeDigits, kDeOthers, false};
const Task kHumanDigits{"human_digits", "human", false, kEnDigits, kEnDigits, true};
const Task kHumanDigitsHearOthers{"human_digits_hear_other_words", "human", false, kEnDigits, {}, false};
const Task kHumanYesNoHearsWords{"human_yes_no_hears_words", "human", false, {"yes", "no"}, {}, false};
const Task kHumanDigitsHearLibrivox{"human_digits_hear_librivox_words", "librivox", false, kEnDigits, {}, false};

struct Sample {
    std::string file, word;
    std::vector<uint8_t> alaw;
};

std::vector<uint8_t> waveData(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    const size_t at = bytes.find("data");
    if (at == std::string::npos || at + 8 > bytes.size()) return {};
    return {bytes.begin() + static_cast<long>(at) + 8, bytes.end()};
}

// The recordings of a case, "<corpus>_<word>_<take>.wav", in the order of their names.
std::vector<Sample> corpus(const Task& t) {
    std::vector<Sample> out;
    const std::string prefix = std::string(t.corpus) + "_";
    for (const auto& e : fs::directory_iterator(fs::path(SPEECH_CORPUS) / "audio")) {
        const std::string name = e.path().filename().string();
        if (!name.starts_with(prefix)) continue;
        const std::string word = name.substr(prefix.size(), name.find('_', prefix.size()) - prefix.size());
        const bool played = t.spoken.empty()
                                ? std::find(t.words.begin(), t.words.end(), word) == t.words.end()
                                : std::find(t.spoken.begin(), t.spoken.end(), word) != t.spoken.end();
        if (played) out.push_back({name, word, waveData(e.path())});
    }
    std::sort(out.begin(), out.end(), [](const Sample& a, const Sample& b) { return a.file < b.file; });
    return out;
}

// The human corpus exists only where pocketsphinx-testdata was installed when it was made.
bool missingCorpus(benchmark::State& state, const Task& t, const std::vector<Sample>& samples) {
    if (!samples.empty()) return false;
    const std::string corpus = t.corpus;
    state.SkipWithError(corpus == "human" || corpus == "librivox"
                            ? "no human recordings: install the package pocketsphinx-testdata and build again"
                            : "corpus missing");
    return true;
}

int16_t alawToLinear(uint8_t a) {
    a ^= 0x55;
    int t = (a & 0x0F) << 4;
    const int seg = (a & 0x70) >> 4;
    t = seg == 0 ? t + 8 : seg == 1 ? t + 0x108 : (t + 0x108) << (seg - 1);
    return static_cast<int16_t>((a & 0x80) ? t : -t);
}

// A word as the line brings it: 0.3 s of line silence, the word, 1 s of silence.
std::vector<uint8_t> onTheLine(const std::vector<uint8_t>& word) {
    std::vector<uint8_t> audio(2400 + word.size() + 8000, 0xD5);
    std::copy(word.begin(), word.end(), audio.begin() + 2400);
    return audio;
}

// Tally of one run: right (the word, accepted), rejected (a word scored at the border), none
// (no word reported), wrong (another word accepted); and of the rejected, how many were right.
struct Tally {
    int right = 0, rejected = 0, none = 0, wrong = 0, rightRejected = 0;
    void count(const Task& t, const std::string& expected, const std::string& heard, bool accepted) {
        const bool correct = t.inVocabulary && heard == expected;
        if (heard.empty()) ++none;
        else if (!accepted) ++rejected, rightRejected += correct;
        else if (correct) ++right;
        else ++wrong;
    }
    void report(benchmark::State& state) const {
        const double n = right + rejected + none + wrong;
        auto share = [n](int k) { return n > 0 ? 100.0 * k / n : 0; };
        state.counters["utterances"] = n;
        state.counters["right%"] = share(right);
        state.counters["rejected%"] = share(rejected);
        state.counters["none%"] = share(none);
        state.counters["wrong%"] = share(wrong);
        state.counters["right_rejected%"] = share(rightRejected);
    }
};

// ---- the adapter -----------------------------------------------------------------------

struct Heard {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    std::string word;
    uint16_t score = 0;
    void* lib = nullptr;
} gHeard;

template <class Fn>
Fn entry(const char* name) {
    return reinterpret_cast<Fn>(dlsym(gHeard.lib, name));
}

void onNotify(const uint8_t* record) {
    int32_t rec = 0;
    std::memcpy(&rec, record, 4);
    const uint8_t selector[8] = {0, 0, 1, 0, 0, 0, 0, 0};
    int32_t size = 0;
    auto query = entry<int32_t (*)(int32_t, int32_t, const uint8_t*, int32_t, uint8_t*, int32_t*)>("asrNotifyQuery");
    std::vector<uint8_t> block;
    if (query(rec, ASR_QUERY_RESULT, selector, 8, nullptr, &size) == 0 && size > 0) {
        block.resize(static_cast<size_t>(size));
        query(rec, ASR_QUERY_RESULT, selector, 8, block.data(), &size);
    }
    entry<int32_t (*)(int32_t)>("asrNotifyRelease")(rec);
    std::lock_guard lk(gHeard.mu);
    if (block.size() > ASR_RESULT_WORD_AT) {
        std::memcpy(&gHeard.score, block.data() + ASR_RESULT_SCORE_AT, 2);
        gHeard.word = reinterpret_cast<const char*>(block.data() + ASR_RESULT_WORD_AT);
    }
    gHeard.done = true;
    gHeard.cv.notify_all();
}

// The context the words are set under: a name for English; a German context of the adapter's
// store, which the bench keeps in its build folder.
int32_t openContext(int32_t db, const Task& t) {
    auto open = entry<int32_t (*)(int32_t, const char*, const char*, int32_t)>("asrCtxOpen");
    if (!t.german) return open(db, "u", "w", 0);
    const fs::path store = fs::path(SPEECH_CORPUS) / "store";
    fs::remove_all(store);
    setenv("TAVRIX_ASR_DATA", store.c_str(), 1);
    if (entry<int32_t (*)(int32_t, const char*, const char*, const char*, const char*)>("asrCtxCreate")(
            db, "u", "German", "General", "w") != 0)
        return 0;
    const int32_t writer = open(db, "u", "w", 1);
    for (const auto& w : t.words)
        if (entry<int32_t (*)(int32_t, int32_t, const char*, const char*, int32_t, int32_t, int32_t, int32_t)>(
                "asrCtxAddWordEx")(writer, 0, "German", w.c_str(), 0, 0, 0, 0) != 0)
            return 0;
    entry<int32_t (*)(int32_t, int32_t)>("asrCtxClose")(writer, 1);
    return open(db, "u", "w", 0);
}

void BM_Adapter(benchmark::State& state, const Task& t) {
    const auto samples = corpus(t);
    gHeard.lib = dlopen(ASR_ADAPTER_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!gHeard.lib) {
        state.SkipWithError("adapter missing");
        return;
    }
    if (missingCorpus(state, t, samples)) return;
    const int32_t db = entry<int32_t (*)(const char*)>("asrDbOpen")("telephone");
    const int32_t ctx = openContext(db, t);
    if (ctx < ASR_FIRST_HANDLE) {
        state.SkipWithError("context refused");
        return;
    }
    const int32_t rec = entry<int32_t (*)(int32_t, const char*, int32_t, int32_t, int32_t, ASR_NOTIFY_PROC, int32_t)>(
        "asrRecOpenEx")(db, "bench", 0, 0, 0, onNotify, 0);
    uint8_t table[ASR_ACTIVATION_ENTRY_SIZE] = {};
    std::memcpy(table, &ctx, 4);
    entry<int32_t (*)(int32_t, const uint8_t*, int32_t, int32_t)>("asrRecCtxActivateEx")(rec, table, 1, 0);
    std::string list;
    for (const auto& w : t.words) list += w + '\0';
    list += '\0';
    if (entry<int32_t (*)(int32_t, int32_t, int32_t, const void*, const char*)>("asrRecSetActiveWords")(
            rec, ctx, 0, nullptr, list.c_str()) != 0) {
        state.SkipWithError("vocabulary refused");
        return;
    }
    const uint8_t format[ASR_WAVE_FORMAT_SIZE] = {6, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x40, 0x1F, 0, 0, 1, 0, 8, 0, 0, 0};
    auto open = entry<int32_t (*)(int32_t, const uint8_t*, int32_t)>("asrRecAcqOpenEx");
    auto start = entry<int32_t (*)(int32_t, int32_t, int32_t)>("asrRecStart");
    auto feed = entry<int32_t (*)(int32_t, const uint8_t*, int32_t)>("asrRecAcqWaveBuffer");
    auto close = entry<int32_t (*)(int32_t)>("asrRecAcqClose");
    Tally tally;
    for (auto _ : state) {
        for (const auto& s : samples) {
            const std::vector<uint8_t> audio = onTheLine(s.alaw);
            {
                std::lock_guard lk(gHeard.mu);
                gHeard.done = false;
                gHeard.word.clear();
                gHeard.score = 0;
            }
            open(rec, format, 0);
            start(rec, 0, 0);
            for (size_t at = 0; at < audio.size(); at += 160)
                feed(rec, audio.data() + at, static_cast<int32_t>(std::min<size_t>(160, audio.size() - at)));
            std::unique_lock lk(gHeard.mu);
            gHeard.cv.wait_for(lk, std::chrono::seconds(3), [] { return gHeard.done; });
            tally.count(t, s.word, gHeard.word, gHeard.score > 0);
            if (gPrintWords)
                std::printf("word %s %s %s %u\n", t.name, s.file.c_str(),
                            gHeard.word.empty() ? "-" : gHeard.word.c_str(), gHeard.score);
            lk.unlock();
            close(rec);
        }
    }
    entry<int32_t (*)(int32_t)>("asrRecClose")(rec);
    entry<int32_t (*)(int32_t, int32_t)>("asrCtxClose")(ctx, 0);
    entry<int32_t (*)(int32_t)>("asrDbClose")(db);
    if (t.german) {
        unsetenv("TAVRIX_ASR_DATA");
        fs::remove_all(fs::path(SPEECH_CORPUS) / "store");
    }
    tally.report(state);
}

// ---- pocketsphinx directly -------------------------------------------------------------

std::vector<int16_t> linear16k(const std::vector<uint8_t>& alaw) {
    std::vector<float> in(alaw.size());
    for (size_t i = 0; i < alaw.size(); ++i) in[i] = alawToLinear(alaw[i]) / 32768.0f;
    std::vector<float> up(in.size() * 2 + 64);
    SRC_DATA d{};
    d.data_in = in.data();
    d.input_frames = static_cast<long>(in.size());
    d.data_out = up.data();
    d.output_frames = static_cast<long>(up.size());
    d.src_ratio = 2.0;
    src_simple(&d, SRC_SINC_FASTEST, 1);
    std::vector<int16_t> out(static_cast<size_t>(d.output_frames_gen));
    src_float_to_short_array(up.data(), out.data(), static_cast<int>(out.size()));
    return out;
}

// The adapter's German pronunciations, installed beside it.
std::string germanDictionary() {
    const std::string adapter = ASR_ADAPTER_PATH;
    return adapter.substr(0, adapter.rfind('/') + 1) + "tavrix-asr/de.dict";
}

// The decoder as the adapter sets it up (noise subtraction and dither off; German words added
// to the English dictionary, here under their own names).
void BM_Direct16k(benchmark::State& state, const Task& t) {
    const auto samples = corpus(t);
    if (missingCorpus(state, t, samples)) return;
    const std::string hmm = std::string(SPEECH_MODEL) + "/en-us";
    const std::string dict = std::string(SPEECH_MODEL) + "/cmudict-en-us.dict";
    cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.c_str(), "-dict", dict.c_str(), "-samprate",
                                   "16000", "-remove_noise", "no", "-dither", "no", "-logfn", "/dev/null", nullptr);
    ps_decoder_t* ps = config ? ps_init(config) : nullptr;
    if (config) cmd_ln_free_r(config);
    if (!ps) {
        state.SkipWithError("pocketsphinx missing");
        return;
    }
    std::string alternatives;
    std::ifstream german(germanDictionary());
    for (const auto& w : t.words) {
        std::string name = w;
        if (t.german) {
            name = "de_" + w;
            german.clear();
            german.seekg(0);
            for (std::string line; std::getline(german, line);)
                if (line.starts_with(w + " ")) ps_add_word(ps, name.c_str(), line.substr(w.size() + 1).c_str(), FALSE);
        }
        alternatives += (alternatives.empty() ? "" : " | ") + name;
    }
    const std::string grammar = "#JSGF V1.0;\ngrammar words;\npublic <w> = ( " + alternatives + " );\n";
    jsgf_t* jsgf = jsgf_parse_string(grammar.c_str(), nullptr);
    const auto lw = static_cast<float32>(cmd_ln_float_r(ps_get_config(ps), "-lw"));
    fsg_model_t* fsg = jsgf_build_fsg(jsgf, jsgf_get_public_rule(jsgf), ps_get_logmath(ps), lw);
    ps_set_fsg(ps, "words", fsg);
    ps_set_search(ps, "words");
    Tally tally;
    for (auto _ : state) {
        for (const auto& s : samples) {
            const auto pcm = linear16k(onTheLine(s.alaw));
            ps_start_utt(ps);
            ps_process_raw(ps, pcm.data(), pcm.size(), FALSE, TRUE);
            ps_end_utt(ps);
            int32 score = 0;
            const char* hyp = ps_get_hyp(ps, &score);
            std::string heard = hyp ? hyp : "";
            if (t.german && heard.starts_with("de_")) heard.erase(0, 3);
            tally.count(t, s.word, heard, !heard.empty());
            if (gPrintWords) std::printf("direct %s %s %s\n", t.name, s.file.c_str(), heard.empty() ? "-" : heard.c_str());
        }
    }
    fsg_model_free(fsg);
    jsgf_grammar_free(jsgf);
    ps_free(ps);
    tally.report(state);
}

#define SPEECH_CASE(fn, name, task) \
    BENCHMARK_CAPTURE(fn, name, task)->Iterations(1)->Unit(benchmark::kMillisecond)
#define SPEECH_CASES(fn)                                                    \
    SPEECH_CASE(fn, en_digits, kEnDigitTask);                               \
    SPEECH_CASE(fn, en_yes_no, kEnYesNoTask);                               \
    SPEECH_CASE(fn, de_digits, kDeDigitTask);                               \
    SPEECH_CASE(fn, de_ja_nein, kDeYesNoTask);                              \
    SPEECH_CASE(fn, en_yes_no_hears_digits, kEnYesNoHearsDigits);           \
    SPEECH_CASE(fn, en_digits_hear_other_words, kEnDigitsHearOthers);       \
    SPEECH_CASE(fn, de_digits_hear_other_words, kDeDigitsHearOthers);       \
    SPEECH_CASE(fn, human_digits, kHumanDigits);                            \
    SPEECH_CASE(fn, human_digits_hear_other_words, kHumanDigitsHearOthers); \
    SPEECH_CASE(fn, human_digits_hear_librivox_words, kHumanDigitsHearLibrivox); \
    SPEECH_CASE(fn, human_yes_no_hears_words, kHumanYesNoHearsWords)

SPEECH_CASES(BM_Adapter);
SPEECH_CASES(BM_Direct16k);

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--speech_words") == 0) {
            gPrintWords = true;
            std::copy(argv + i + 1, argv + argc, argv + i);
            --argc;
            break;
        }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
