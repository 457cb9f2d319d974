// Word recognition on telephone audio (8 kHz A-law spoken by the text-to-speech adapter): the
// recogniser adapter as the library drives it, with its score against the elements' default
// border (0), beside pocketsphinx run directly on the same audio, once at the model's 16 kHz
// (resampled as the adapter does) and once with an 8 kHz front end. Each case runs its corpus
// once; the counters are shares of the corpus in percent.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <pocketsphinx.h>
#include <samplerate.h>
#include <sphinxbase/jsgf.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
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

struct Task {
    const char* language;             // corpus prefix; "de" uses the German model folder
    std::vector<std::string> words;   // the active vocabulary
    std::vector<std::string> spoken;  // the corpus words played
    bool inVocabulary;                // false: every word played lies outside the vocabulary
};

const std::vector<std::string> kEnDigits = {"zero", "one", "two", "three", "four",
                                            "five", "six", "seven", "eight", "nine"};
const std::vector<std::string> kDeDigits = {"null", "eins", "zwei",   "drei", "vier",
                                            "fuenf", "sechs", "sieben", "acht", "neun"};
const Task kEnDigitTask{"en", kEnDigits, kEnDigits, true};
const Task kEnYesNoTask{"en", {"yes", "no"}, {"yes", "no"}, true};
const Task kDeDigitTask{"de", kDeDigits, kDeDigits, true};
const Task kDeYesNoTask{"de", {"ja", "nein"}, {"ja", "nein"}, true};
const Task kEnYesNoHearsDigits{"en", {"yes", "no"}, kEnDigits, false};

struct Sample {
    std::string word;
    std::vector<uint8_t> alaw;
};

std::vector<uint8_t> waveData(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    const size_t at = bytes.find("data");
    if (at == std::string::npos || at + 8 > bytes.size()) return {};
    return {bytes.begin() + static_cast<long>(at) + 8, bytes.end()};
}

std::vector<Sample> corpus(const Task& t) {
    std::vector<Sample> out;
    for (const auto& e : fs::directory_iterator(fs::path(SPEECH_CORPUS) / "audio")) {
        const std::string name = e.path().filename().string();
        for (const auto& w : t.spoken)
            if (name.starts_with(std::string(t.language) + "_" + w + "_")) out.push_back({w, waveData(e.path())});
    }
    std::sort(out.begin(), out.end(), [](const Sample& a, const Sample& b) { return a.word < b.word; });
    return out;
}

int16_t alawToLinear(uint8_t a) {
    a ^= 0x55;
    int t = (a & 0x0F) << 4;
    const int seg = (a & 0x70) >> 4;
    t = seg == 0 ? t + 8 : seg == 1 ? t + 0x108 : (t + 0x108) << (seg - 1);
    return static_cast<int16_t>((a & 0x80) ? t : -t);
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

void BM_Adapter(benchmark::State& state, const Task& t) {
    const auto samples = corpus(t);
    gHeard.lib = dlopen(ASR_ADAPTER_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!gHeard.lib || samples.empty()) {
        state.SkipWithError("adapter or corpus missing");
        return;
    }
    const std::string model = std::string(t.language) == "de" ? std::string(SPEECH_CORPUS) + "/de" : "telephone";
    const int32_t db = entry<int32_t (*)(const char*)>("asrDbOpen")(model.c_str());
    const int32_t ctx = entry<int32_t (*)(int32_t, const char*, const char*, int32_t)>("asrCtxOpen")(db, "u", "w", 0);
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
            // 0.3 s of line silence, the word, 1 s of silence.
            std::vector<uint8_t> audio;
            audio.reserve(2400 + s.alaw.size() + 8000);
            audio.resize(2400, 0xD5);
            audio.insert(audio.end(), s.alaw.begin(), s.alaw.end());
            audio.resize(audio.size() + 8000, 0xD5);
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
            lk.unlock();
            close(rec);
        }
    }
    entry<int32_t (*)(int32_t)>("asrRecClose")(rec);
    entry<int32_t (*)(int32_t, int32_t)>("asrCtxClose")(ctx, 0);
    entry<int32_t (*)(int32_t)>("asrDbClose")(db);
    tally.report(state);
}

// ---- pocketsphinx directly -------------------------------------------------------------

std::vector<int16_t> linear(const std::vector<uint8_t>& alaw, int rate) {
    std::vector<float> in(alaw.size());
    for (size_t i = 0; i < alaw.size(); ++i) in[i] = alawToLinear(alaw[i]) / 32768.0f;
    if (rate == 8000) {
        std::vector<int16_t> out(in.size());
        src_float_to_short_array(in.data(), out.data(), static_cast<int>(in.size()));
        return out;
    }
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

// The model's front-end settings with the upper filter edge below 4 kHz.
std::string eightKilohertzParams(const std::string& hmm) {
    std::ifstream in(hmm + "/feat.params");
    const std::string path = std::string(SPEECH_CORPUS) + "/feat8k.params";
    std::ofstream out(path);
    for (std::string line; std::getline(in, line);)
        out << (line.starts_with("-upperf") ? std::string("-upperf 3500") : line) << "\n";
    return path;
}

void BM_Pocketsphinx(benchmark::State& state, const Task& t, int rate) {
    const auto samples = corpus(t);
    const bool de = std::string(t.language) == "de";
    const std::string hmm = std::string(SPEECH_MODEL) + "/en-us";
    const std::string dict =
        de ? std::string(SPEECH_CORPUS) + "/de/dict.dict" : std::string(SPEECH_MODEL) + "/cmudict-en-us.dict";
    const std::string params = eightKilohertzParams(hmm);
    cmd_ln_t* config =
        rate == 8000 ? cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.c_str(), "-dict", dict.c_str(), "-samprate",
                                   "8000", "-nfft", "256", "-featparams", params.c_str(), "-logfn", "/dev/null", nullptr)
                     : cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.c_str(), "-dict", dict.c_str(), "-samprate",
                                   "16000", "-logfn", "/dev/null", nullptr);
    ps_decoder_t* ps = config ? ps_init(config) : nullptr;
    if (config) cmd_ln_free_r(config);
    if (!ps || samples.empty()) {
        state.SkipWithError("pocketsphinx or corpus missing");
        return;
    }
    std::string alternatives;
    for (const auto& w : t.words) alternatives += (alternatives.empty() ? "" : " | ") + w;
    const std::string grammar = "#JSGF V1.0;\ngrammar words;\npublic <w> = ( " + alternatives + " );\n";
    jsgf_t* jsgf = jsgf_parse_string(grammar.c_str(), nullptr);
    fsg_model_t* fsg = jsgf_build_fsg(jsgf, jsgf_get_public_rule(jsgf), ps_get_logmath(ps), 6.5);
    ps_set_fsg(ps, "words", fsg);
    ps_set_search(ps, "words");
    Tally tally;
    for (auto _ : state) {
        for (const auto& s : samples) {
            const auto pcm = linear(s.alaw, rate);
            ps_start_utt(ps);
            ps_process_raw(ps, pcm.data(), pcm.size(), FALSE, TRUE);
            ps_end_utt(ps);
            int32 score = 0;
            const char* hyp = ps_get_hyp(ps, &score);
            const std::string heard = hyp ? hyp : "";
            tally.count(t, s.word, heard, !heard.empty());
        }
    }
    fsg_model_free(fsg);
    jsgf_grammar_free(jsgf);
    ps_free(ps);
    tally.report(state);
}

void BM_Direct16k(benchmark::State& state, const Task& t) { BM_Pocketsphinx(state, t, 16000); }
void BM_Direct8k(benchmark::State& state, const Task& t) { BM_Pocketsphinx(state, t, 8000); }

#define SPEECH_CASES(fn)                                                                            \
    BENCHMARK_CAPTURE(fn, en_digits, kEnDigitTask)->Iterations(1)->Unit(benchmark::kMillisecond);   \
    BENCHMARK_CAPTURE(fn, en_yes_no, kEnYesNoTask)->Iterations(1)->Unit(benchmark::kMillisecond);   \
    BENCHMARK_CAPTURE(fn, de_digits, kDeDigitTask)->Iterations(1)->Unit(benchmark::kMillisecond);   \
    BENCHMARK_CAPTURE(fn, de_ja_nein, kDeYesNoTask)->Iterations(1)->Unit(benchmark::kMillisecond);  \
    BENCHMARK_CAPTURE(fn, en_yes_no_hears_digits, kEnYesNoHearsDigits)->Iterations(1)->Unit(benchmark::kMillisecond)

SPEECH_CASES(BM_Adapter);
SPEECH_CASES(BM_Direct16k);
SPEECH_CASES(BM_Direct8k);

}  // namespace
