// Word recognition on telephone audio (8 kHz A-law): the recogniser adapter as the library
// drives it, with its score against the elements' default border (0), beside pocketsphinx run
// directly on the same audio with the same grammar and front-end settings (resampled to the
// model's 16 kHz as the adapter does). Corpora: words the text-to-speech adapter spoke ("en",
// "de", in three renderings) and single words cut from the human recordings of
// pocketsphinx-testdata ("human", "librivox"). Each case runs its corpus once under each line
// condition (clean: digital silence around the word; idle72, idle60: idle line noise and the
// telephone band; pink20: pink noise 20 dB below the word); the counters are shares in
// percent, of the test half and (cal_) of the calibration half (bench/README.md has the rule),
// the mean over the renderings with the test half's spread (_min, _max).
//   speech_bench [--speech_words] [--speech_jobs=N] [benchmark flags]
// --speech_words prints a line per word of the adapter's cases: case, condition, rendering,
// file, word heard, score. --speech_jobs: recognisers working at once (default 3).
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <pocketsphinx.h>
#include <samplerate.h>
#include <sphinxbase/err.h>
#include <sphinxbase/jsgf.h>

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "NonSpeech.h"
#include "VoiceActivity.h"
#include "tavrix_asr_engine.h"
#include "tavrix_g711.h"

namespace {

namespace fs = std::filesystem;

bool gPrintWords = false;
bool gPrintGate = false;
int gJobs = 3;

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
const std::vector<std::string> kEnOthers = {
    "hello", "ten", "twenty", "help", "operator", "please", "stop", "repeat", "thanks", "goodbye",
    "cancel", "agent", "representative", "billing", "balance", "payment", "support", "transfer",
    "appointment", "reservation", "booking", "delivery", "address", "password", "customer",
    "information", "english", "german", "continue", "finished", "nothing", "sales", "refund",
    "emergency", "manager", "weather", "schedule", "status", "confirm", "correct", "skip", "previous"};
const std::vector<std::string> kDeOthers = {
    "hallo", "zehn", "elf", "zwanzig", "hilfe", "bitte", "danke", "stopp", "wiederholen", "tschuess",
    "abbrechen", "weiter", "zurueck", "ende", "auskunft", "beratung", "termin", "rechnung", "kontostand",
    "zahlung", "ueberweisung", "bestellung", "lieferung", "adresse", "passwort", "kunde", "mitarbeiter",
    "vermittlung", "stoerung", "sperren", "karte", "konto", "vertrag", "kuendigung", "tarif", "guthaben",
    "aufladen", "hauptmenue", "deutsch", "englisch", "richtig", "falsch"};
const Task kEnDigitTask{"en_digits", "en", false, kEnDigits, kEnDigits, true};
const Task kEnYesNoTask{"en_yes_no", "en", false, {"yes", "no"}, {"yes", "no"}, true};
const Task kDeDigitTask{"de_digits", "de", true, kDeDigits, kDeDigits, true};
const Task kDeYesNoTask{"de_ja_nein", "de", true, {"ja", "nein"}, {"ja", "nein"}, true};
const Task kEnYesNoHearsDigits{"en_yes_no_hears_digits", "en", false, {"yes", "no"}, kEnDigits, false};
const Task kDeJaNeinHearsDigits{"de_ja_nein_hears_digits", "de", true, {"ja", "nein"}, kDeDigits, false};
const Task kEnYesNoHearsOthers{"en_yes_no_hears_other_words", "en", false, {"yes", "no"}, kEnOthers, false};
const Task kDeJaNeinHearsOthers{"de_ja_nein_hears_other_words", "de", true, {"ja", "nein"}, kDeOthers, false};
const Task kEnDigitsHearOthers{"en_digits_hear_other_words", "en", false, kEnDigits, kEnOthers, false};
const Task kDeDigitsHearOthers{"de_digits_hear_other_words", "de", true, kDeDigits, kDeOthers, false};
const Task kHumanDigits{"human_digits", "human", false, kEnDigits, kEnDigits, true};
const Task kHumanDigitsHearOthers{"human_digits_hear_other_words", "human", false, kEnDigits, {}, false};
const Task kHumanYesNoHearsWords{"human_yes_no_hears_words", "human", false, {"yes", "no"}, {}, false};
const Task kHumanDigitsHearLibrivox{"human_digits_hear_librivox_words", "librivox", false, kEnDigits, {}, false};
// Sounds that are not words: noise bursts, key tones and other line tones (made here).
const Task kEnDigitsHearNonSpeech{"en_digits_hear_non_speech", "nonspeech", false, kEnDigits, {}, false};
const Task kEnYesNoHearsNonSpeech{"en_yes_no_hears_non_speech", "nonspeech", false, {"yes", "no"}, {}, false};
const Task kDeJaNeinHearsNonSpeech{"de_ja_nein_hears_non_speech", "nonspeech", true, {"ja", "nein"}, {}, false};
// Sentences said instead of an answer (the corpus's "sentence<nn>").
const std::vector<std::string> kEnSentences = {"sentence01", "sentence02", "sentence03", "sentence04",
                                               "sentence05", "sentence06", "sentence07", "sentence08"};
const std::vector<std::string> kDeSentences = {"sentence01", "sentence02", "sentence03",
                                               "sentence04", "sentence05", "sentence06"};
const Task kEnYesNoHearsSentences{"en_yes_no_hears_sentences", "en", false, {"yes", "no"}, kEnSentences, false};
const Task kDeJaNeinHearsSentences{"de_ja_nein_hears_sentences", "de", true, {"ja", "nein"}, kDeSentences, false};
const Task kEnDigitsHearSentences{"en_digits_hear_sentences", "en", false, kEnDigits, kEnSentences, false};
// Other sounds that are not words, a case per kind (made here): melodies and notes of
// instruments, the talk of several voices at once (babble, from the synthetic words), and key
// tones of 40 and 50 ms.
const Task kEnDigitsHearMusic{"en_digits_hear_music", "music", false, kEnDigits, {}, false};
const Task kEnYesNoHearsMusic{"en_yes_no_hears_music", "music", false, {"yes", "no"}, {}, false};
const Task kDeJaNeinHearsMusic{"de_ja_nein_hears_music", "music", true, {"ja", "nein"}, {}, false};
const Task kEnDigitsHearBabble{"en_digits_hear_babble", "babble", false, kEnDigits, {}, false};
const Task kEnYesNoHearsBabble{"en_yes_no_hears_babble", "babble", false, {"yes", "no"}, {}, false};
const Task kDeJaNeinHearsBabble{"de_ja_nein_hears_babble", "babble", true, {"ja", "nein"}, {}, false};
const Task kEnDigitsHearShortKeys{"en_digits_hear_short_keys", "shortkeys", false, kEnDigits, {}, false};
const Task kEnYesNoHearsShortKeys{"en_yes_no_hears_short_keys", "shortkeys", false, {"yes", "no"}, {}, false};
const Task kDeJaNeinHearsShortKeys{"de_ja_nein_hears_short_keys", "shortkeys", true, {"ja", "nein"}, {}, false};
// The held-out corpus (speech_heldout.sh; corpora "ho*"): voices of other engines and espeak-ng
// voices no setting was chosen on, the answers also after a hesitation, new sentences, babble,
// music and knocks of other kinds. All of it is test half.
const Task kHoEnYesNo{"heldout_en_yes_no", "hoen", false, {"yes", "no"}, {"yes", "no"}, true};
const Task kHoDeJaNein{"heldout_de_ja_nein", "hode", true, {"ja", "nein"}, {"ja", "nein"}, true};
const Task kHoEnHesitation{"heldout_en_yes_no_after_uh", "hoenh", false, {"yes", "no"}, {"yes", "no"}, true};
const Task kHoDeHesitation{"heldout_de_ja_nein_after_aeh", "hodeh", true, {"ja", "nein"}, {"ja", "nein"}, true};
const Task kHoEnYesNoSentences{"heldout_en_yes_no_hears_sentences", "hosen", false, {"yes", "no"}, {}, false};
const Task kHoEnDigitsSentences{"heldout_en_digits_hear_sentences", "hosen", false, kEnDigits, {}, false};
const Task kHoDeJaNeinSentences{"heldout_de_ja_nein_hears_sentences", "hosde", true, {"ja", "nein"}, {}, false};
const Task kHoEnDigitsBabble{"heldout_en_digits_hear_babble", "hobab", false, kEnDigits, {}, false};
const Task kHoEnYesNoBabble{"heldout_en_yes_no_hears_babble", "hobab", false, {"yes", "no"}, {}, false};
const Task kHoDeJaNeinBabble{"heldout_de_ja_nein_hears_babble", "hobab", true, {"ja", "nein"}, {}, false};
const Task kHoEnDigitsMusic{"heldout_en_digits_hear_music", "homus", false, kEnDigits, {}, false};
const Task kHoEnYesNoMusic{"heldout_en_yes_no_hears_music", "homus", false, {"yes", "no"}, {}, false};
const Task kHoDeJaNeinMusic{"heldout_de_ja_nein_hears_music", "homus", true, {"ja", "nein"}, {}, false};
const Task kHoEnDigitsKnocks{"heldout_en_digits_hear_knocks", "hoknk", false, kEnDigits, {}, false};
const Task kHoEnYesNoKnocks{"heldout_en_yes_no_hears_knocks", "hoknk", false, {"yes", "no"}, {}, false};
const Task kHoDeJaNeinKnocks{"heldout_de_ja_nein_hears_knocks", "hoknk", true, {"ja", "nein"}, {}, false};
// Answers by more voices that widen the calibration half (speech_heldout.sh --calibration;
// corpora "cw*"): voices of no held-out recording, all of them calibration half.
const Task kCwEnYesNo{"widecal_en_yes_no", "cwen", false, {"yes", "no"}, {"yes", "no"}, true};
const Task kCwDeJaNein{"widecal_de_ja_nein", "cwde", true, {"ja", "nein"}, {"ja", "nein"}, true};
const Task kCwEnHesitation{"widecal_en_yes_no_after_uh", "cwenh", false, {"yes", "no"}, {"yes", "no"}, true};
const Task kCwDeHesitation{"widecal_de_ja_nein_after_aeh", "cwdeh", true, {"ja", "nein"}, {"ja", "nein"}, true};
// The widened English voices with lower resonances (pitch and formants shifted down, or played
// slower), as speakers of a longer vocal tract have them.
const Task kCwEnLower{"widecal_en_yes_no_lower_voices", "cwenl", false, {"yes", "no"}, {"yes", "no"}, true};
// The widened voices speaking flat (their pitch range cut), as a monotone voice does.
const Task kCwEnMonotone{"widecal_en_yes_no_monotone", "cwenm", false, {"yes", "no"}, {"yes", "no"}, true};
const Task kCwDeMonotone{"widecal_de_ja_nein_monotone", "cwdem", true, {"ja", "nein"}, {"ja", "nein"}, true};
// Music of kinds the bench's own lacks (plucked chords of other keys and timbres, vibrato), made
// with sox, none of it a held-out piece; all calibration half.
const Task kCwEnDigitsMusic{"widecal_en_digits_hear_music", "cwmus", false, kEnDigits, {}, false};
const Task kCwEnYesNoMusic{"widecal_en_yes_no_hears_music", "cwmus", false, {"yes", "no"}, {}, false};
const Task kCwDeJaNeinMusic{"widecal_de_ja_nein_hears_music", "cwmus", true, {"ja", "nein"}, {}, false};
bool isHeldOut(const Task& t) { return std::string(t.corpus).starts_with("ho"); }
bool isWideCalibration(const Task& t) { return std::string(t.corpus).starts_with("cw"); }
// The cases that count the answers of each voice.
bool byVoices(const Task& t) { return (isHeldOut(t) || isWideCalibration(t)) && t.inVocabulary; }
// The voice of a held-out answer "<corpus>_<word>_<voice>_<engine>[_<speed>].wav": the voice
// and its engine, all speeds together.
std::string voiceOf(const std::string& file) {
    const size_t from = file.find('_', file.find('_') + 1) + 1;
    std::string voice = file.substr(from, file.size() - from - 4);
    if (const size_t speed = voice.find('_', voice.find('_') + 1); speed != std::string::npos) voice.resize(speed);
    return voice;
}

// Which half a recording belongs to: every tuned setting is chosen on the calibration half,
// the goals are judged on the test half; no voice is in both.
enum Half { kCalibration = 1, kTest = 2, kBoth = 3 };

struct Sample {
    std::string file, word;
    std::vector<uint8_t> alaw;
    Half half = kBoth;
};

std::vector<uint8_t> waveData(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    const size_t at = bytes.find("data");
    if (at == std::string::npos || at + 8 > bytes.size()) return {};
    return {bytes.begin() + static_cast<long>(at) + 8, bytes.end()};
}

// The half of a synthetic take "v<voice>_<speed><pitch>": the language's first voice (Mary,
// Anna) speaks the calibration half, its second (John, Stefan) the test half.
Half takeHalf(const std::string& take) {
    if (take.size() != 5 || take[0] != 'v') return kBoth;
    return take[1] == '1' ? kCalibration : kTest;
}

// The half of a human take "<recording>_<n>": the cards recordings (one speaker) are the
// calibration half, the other recordings of other speakers (tidigits, goforward, something)
// the test half; of the librivox readings 0870, 0890 and 0930 calibrate, 0880 and 0920 test.
Half humanHalf(const std::string& take) {
    const std::string recording = take.substr(0, take.find('_'));
    if (recording.starts_with("cards") || recording == "0870" || recording == "0890" || recording == "0930")
        return kCalibration;
    return kTest;
}

// The half of a word outside every vocabulary: in the alphabetical order of its language's
// list, the first, third, ... are calibration words, the second, fourth, ... test words.
Half wordHalf(const std::string& corpus, const std::string& word) {
    std::vector<std::string> others = corpus == "en" ? kEnOthers : corpus == "de" ? kDeOthers : std::vector<std::string>{};
    std::sort(others.begin(), others.end());
    const auto it = std::find(others.begin(), others.end(), word);
    if (it == others.end()) return kBoth;
    return (it - others.begin()) % 2 == 0 ? kCalibration : kTest;
}

std::vector<Sample> nonSpeech();
std::vector<double> plucked(double hz, double seconds, uint32_t seed);
std::vector<Sample> music();
std::vector<Sample> babble();
std::vector<Sample> shortKeys();
bool isMade(const Task& t) {
    const std::string c = t.corpus;
    return c == "nonspeech" || c == "music" || c == "babble" || c == "shortkeys";
}

// espeak-ng renders a word a little differently each time: the synthetic words are rendered
// kRenderings times at build time (the corpus's "audio" and "rendering2", "rendering3"), and
// the adapter's cases report the mean over the renderings with its spread.
constexpr int kRenderings = 3;
// The human words and the music under pink noise are heard in this many noise draws (mean and
// spread).
constexpr int kNoiseDraws = 5;

// Music under pink noise: a piece passes or fails with the noise that lies on it, so one draw
// says little of the kind.
bool isMusic(const Task& t) {
    const std::string c = t.corpus;
    return c == "music" || c == "homus" || c == "cwmus";
}

bool isSynthetic(const Task& t) { return std::string(t.corpus) == "en" || std::string(t.corpus) == "de"; }

// The recordings of a case, "<corpus>_<word>_<take>.wav", in the order of their names (of the
// synthetic words, that rendering); a synthetic recording whose word and take fall in different
// halves is in neither.
std::vector<Sample> corpus(const Task& t, int rendering = 1) {
    if (std::string(t.corpus) == "nonspeech") return nonSpeech();
    if (std::string(t.corpus) == "music") return music();
    if (std::string(t.corpus) == "babble") return babble();
    if (std::string(t.corpus) == "shortkeys") return shortKeys();
    std::vector<Sample> out;
    const std::string prefix = std::string(t.corpus) + "_";
    const fs::path folder = fs::path(SPEECH_CORPUS) / (isHeldOut(t)                           ? std::string("heldout")
                                                       : isWideCalibration(t)                  ? std::string("widecal")
                                                       : rendering == 1 || !isSynthetic(t) ? std::string("audio")
                                                                                           : "rendering" + std::to_string(rendering));
    if (!fs::is_directory(folder)) return out;
    for (const auto& e : fs::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (!name.starts_with(prefix)) continue;
        const size_t wordEnd = name.find('_', prefix.size());
        const std::string word = name.substr(prefix.size(), wordEnd - prefix.size());
        const bool played = t.spoken.empty()
                                ? std::find(t.words.begin(), t.words.end(), word) == t.words.end()
                                : std::find(t.spoken.begin(), t.spoken.end(), word) != t.spoken.end();
        if (!played) continue;
        const std::string takeName = name.substr(wordEnd + 1, name.size() - wordEnd - 5);
        const bool human = std::string(t.corpus) == "human" || std::string(t.corpus) == "librivox";
        const Half take = human ? humanHalf(takeName) : takeHalf(takeName);
        const Half half = isHeldOut(t)           ? kTest
                          : isWideCalibration(t) ? kCalibration
                                                 : static_cast<Half>(take & wordHalf(t.corpus, word));
        if (half != 0) out.push_back({name, word, waveData(e.path()), half});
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
                        : isHeldOut(t) ? "no held-out corpus: build the target speech_bench_heldout"
                        : isWideCalibration(t) ? "no widened calibration corpus: build the target speech_bench_widecal"
                                       : "corpus missing");
    return true;
}

// How the line brings a word: 0.3 s before it and 1 s after.
enum class Line { kClean, kIdle72, kIdle60, kPink20, kQuiet40, kQuiet45 };
struct Condition {
    const char* name;
    Line line;
};
const Condition kConditions[] = {
    {"clean", Line::kClean},   {"idle72", Line::kIdle72},   {"idle60", Line::kIdle60},
    {"pink20", Line::kPink20}, {"quiet40", Line::kQuiet40}, {"quiet45", Line::kQuiet45}};
// The quiet lines hear only the answers (a caller far from the handset).
bool heardOn(const Task& t, const Condition& c) {
    return t.inVocabulary || (c.line != Line::kQuiet40 && c.line != Line::kQuiet45);
}

// A second-order section (RBJ's cookbook), run in place.
struct Biquad {
    double b0, b1, b2, a1, a2;
    static Biquad pass(double hz, bool high) {
        const double w = 2 * M_PI * hz / 8000, c = std::cos(w), alpha = std::sin(w) / (2 * M_SQRT1_2);
        const double a0 = 1 + alpha;
        const double b = high ? (1 + c) / 2 : (1 - c) / 2;
        return {b / a0, (high ? -2 * b : 2 * b) / a0, b / a0, -2 * c / a0, (1 - alpha) / a0};
    }
    void run(std::vector<double>& x) const {
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (double& v : x) {
            const double y = b0 * v + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1, x1 = v, y2 = y1, y1 = y;
            v = y;
        }
    }
};

// The telephone channel's band, 300 to 3400 Hz (fourth order at each edge).
void telephoneBand(std::vector<double>& x) {
    for (int i = 0; i < 2; ++i) {
        Biquad::pass(300, true).run(x);
        Biquad::pass(3400, false).run(x);
    }
}

double rms(const std::vector<double>& x, size_t from, size_t to) {
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += x[i] * x[i];
    return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0;
}

// A seed of the file's name, so that each recording gets its own noise, the same in every run.
uint32_t seedOf(const std::string& name) {
    uint32_t h = 2166136261u;
    for (char c : name) h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
    return h;
}

// draw: another noise of the same kind for the same recording (0: the one of its name).
std::vector<uint8_t> onTheLine(const Sample& s, Line line, uint32_t draw = 0) {
    constexpr size_t kBefore = 2400, kAfter = 8000;
    if (line == Line::kClean) {
        std::vector<uint8_t> audio(kBefore + s.alaw.size() + kAfter, 0xD5);
        std::copy(s.alaw.begin(), s.alaw.end(), audio.begin() + kBefore);
        return audio;
    }
    std::vector<double> x(kBefore + s.alaw.size() + kAfter, 0.0);
    for (size_t i = 0; i < s.alaw.size(); ++i) x[kBefore + i] = tavrix::g711::AlawToLinear(s.alaw[i]);
    if (line == Line::kQuiet40 || line == Line::kQuiet45) {
        // The word at -40 or -45 dBFS where it sounds, on the quietest line.
        const auto loud = [](double v) { return std::abs(v) > 32; };
        const auto first = std::find_if(x.begin(), x.end(), loud);
        const auto last = std::find_if(x.rbegin(), x.rend(), loud).base();
        const double level = first < last ? rms(x, static_cast<size_t>(first - x.begin()), static_cast<size_t>(last - x.begin())) : 0;
        const double scale = 32768 * std::pow(10, (line == Line::kQuiet40 ? -40 : -45) / 20.0) / std::max(1e-9, level);
        for (double& v : x) v *= scale;
    }
    std::mt19937 random(seedOf(s.file) + draw * 7919u);
    std::normal_distribution<double> gauss(0, 1);
    if (line == Line::kIdle60) {
        // White noise whose part in the band is at -60 dBFS.
        const double sigma = 32768 * std::pow(10, -60 / 20.0) / std::sqrt(3100.0 / 4000);
        for (double& v : x) v += gauss(random) * sigma;
    } else if (line == Line::kPink20) {
        // Paul Kellet's economical pink filter over white noise.
        std::vector<double> pink(x.size());
        double b0 = 0, b1 = 0, b2 = 0;
        for (double& p : pink) {
            const double w = gauss(random);
            b0 = 0.99765 * b0 + w * 0.0990460;
            b1 = 0.96300 * b1 + w * 0.2965164;
            b2 = 0.57000 * b2 + w * 1.0526913;
            p = b0 + b1 + b2 + w * 0.1848;
        }
        telephoneBand(pink);
        std::vector<double> word(x.begin() + kBefore, x.end() - kAfter);
        telephoneBand(word);
        // The word's level where it sounds (its samples above line silence).
        const auto loud = [](double v) { return std::abs(v) > 32; };
        const auto first = std::find_if(word.begin(), word.end(), loud);
        const auto last = std::find_if(word.rbegin(), word.rend(), loud).base();
        const double speech = first < last ? rms(word, static_cast<size_t>(first - word.begin()),
                                                 static_cast<size_t>(last - word.begin()))
                                           : 0;
        const double scale = speech / std::pow(10, 20 / 20.0) / std::max(1e-9, rms(pink, 0, pink.size()));
        for (size_t i = 0; i < x.size(); ++i) x[i] += pink[i] * scale;
    }
    telephoneBand(x);
    std::vector<uint8_t> audio(x.size());
    // The quietest line: the smallest A-law step with a random sign wherever the signal is below it.
    for (size_t i = 0; i < x.size(); ++i)
        audio[i] = std::abs(x[i]) < 8 ? ((random() & 1) ? 0xD5 : 0x55)
                                      : tavrix::g711::LinearToAlaw(static_cast<int>(std::lround(x[i])));
    return audio;
}

// Sounds that are not words, as a line brings them to a recogniser (8 kHz A-law), 72 in all:
// noise bursts (white and pink, 0.15 to 2 s, -30 to -10 dBFS), the 16 key tones (100 and
// 200 ms), and the line's other tones (dial, ringback, busy, fax calling and answer tones,
// 1 kHz). Each kind alternates between the halves in the order made (the first calibration).
std::vector<Sample> nonSpeech() {
    std::vector<Sample> out;
    std::mt19937 random(105);
    std::normal_distribution<double> gauss(0, 1);
    auto add = [&](const std::string& name, std::vector<double> x, int index) {
        telephoneBand(x);
        Sample s{name, "-", {}, index % 2 == 0 ? kCalibration : kTest};
        for (double v : x)
            s.alaw.push_back(tavrix::g711::LinearToAlaw(static_cast<int>(std::lround(std::clamp(v, -32767.0, 32767.0)))));
        out.push_back(std::move(s));
    };
    int index = 0;
    for (const bool pink : {false, true})
        for (const double seconds : {0.15, 0.3, 0.6, 1.0, 2.0})
            for (const double dbfs : {-30.0, -20.0, -10.0}) {
                std::vector<double> x(static_cast<size_t>(seconds * 8000));
                double b0 = 0, b1 = 0, b2 = 0;
                for (double& v : x) {
                    const double w = gauss(random);
                    b0 = 0.99765 * b0 + w * 0.0990460;
                    b1 = 0.96300 * b1 + w * 0.2965164;
                    b2 = 0.57000 * b2 + w * 1.0526913;
                    v = pink ? b0 + b1 + b2 + w * 0.1848 : w;
                }
                const double level = 32768 * std::pow(10, dbfs / 20) / std::max(1e-9, rms(x, 0, x.size()));
                for (double& v : x) v *= level;
                char name[64];
                std::snprintf(name, sizeof name, "noise_%s_%.2fs_%.0fdB", pink ? "pink" : "white", seconds, dbfs);
                add(name, std::move(x), index++);
            }
    auto tones = [](std::vector<double> hz, double seconds, double dbfs, double on = 0, double off = 0) {
        std::vector<double> x(static_cast<size_t>(seconds * 8000));
        const double amplitude = 32768 * std::pow(10, dbfs / 20);
        for (size_t i = 0; i < x.size(); ++i) {
            const double t = static_cast<double>(i) / 8000;
            if (on > 0 && std::fmod(t, on + off) >= on) continue;
            for (double f : hz) x[i] += amplitude * std::sin(2 * M_PI * f * t);
        }
        return x;
    };
    const char keys[] = "123A456B789C*0#D";
    const double rows[] = {697, 770, 852, 941}, cols[] = {1209, 1336, 1477, 1633};
    index = 0;
    for (const double seconds : {0.1, 0.2})
        for (int k = 0; k < 16; ++k) {
            char name[64];
            std::snprintf(name, sizeof name, "key_%c_%.1fs", keys[k], seconds);
            add(name, tones({rows[k / 4], cols[k % 4]}, seconds, -10), index++);
        }
    const struct {
        const char* name;
        std::vector<double> hz;
        double seconds, dbfs, on, off;
    } lineTones[] = {
        {"tone_dial_425", {425}, 1.5, -15, 0, 0},       {"tone_dial_350_440", {350, 440}, 1.5, -15, 0, 0},
        {"tone_busy_425", {425}, 2.0, -15, 0.48, 0.48}, {"tone_ringback_440_480", {440, 480}, 2.0, -15, 1.0, 0.5},
        {"tone_fax_cng_1100", {1100}, 1.5, -12, 0.5, 0.5}, {"tone_fax_ced_2100", {2100}, 2.0, -12, 0, 0},
        {"tone_1000", {1000}, 1.0, -10, 0, 0},          {"tone_1000_short", {1000}, 0.3, -10, 0, 0},
    };
    index = 0;
    for (const auto& l : lineTones) add(l.name, tones(l.hz, l.seconds, l.dbfs, l.on, l.off), index++);
    // Knocks on a handset and taps on its microphone: noise that dies away within 20 to 90 ms,
    // made dull (a one-pole low pass) or left bright, alone or in twos and fours; and a plucked
    // string cut short. The level is -6 to -12 dBFS at the onset.
    auto knock = [&](double seconds, double pole, int times, double gap, double dbfs) {
        std::vector<double> x;
        for (int t = 0; t < times; ++t) {
            double low = 0;
            const size_t length = static_cast<size_t>(seconds * 8000);
            for (size_t i = 0; i < length; ++i) {
                low = pole * low + (1 - pole) * gauss(random);
                x.push_back(low * std::exp(-5.0 * static_cast<double>(i) / static_cast<double>(length)));
            }
            x.resize(x.size() + static_cast<size_t>(gap * 8000), 0.0);
        }
        double peak = 1e-9;
        for (double v : x) peak = std::max(peak, std::abs(v));
        for (double& v : x) v *= 32768 * std::pow(10, dbfs / 20) / peak;
        return x;
    };
    const struct {
        double seconds, pole;
        int times;
        double gap, dbfs;
    } knocks[] = {{0.07, 0.9, 1, 0, -6},     {0.04, 0.9, 1, 0, -6},    {0.09, 0.95, 2, 0.3, -8},
                  {0.05, 0.95, 2, 0.3, -8},  {0.03, 0.0, 1, 0, -12},   {0.02, 0.0, 4, 0.12, -12},
                  {0.06, 0.8, 4, 0.18, -6},  {0.08, 0.8, 4, 0.18, -6}, {0.05, 0.97, 1, 0, -6},
                  {0.07, 0.97, 1, 0, -6}};
    index = 0;
    for (const auto& k : knocks) {
        char name[64];
        std::snprintf(name, sizeof name, "knock_%.0fms_%.2f_x%d", k.seconds * 1000, k.pole, k.times);
        add(name, knock(k.seconds, k.pole, k.times, k.gap, k.dbfs), index++);
    }
    for (const double hz : {180.0, 250.0, 420.0, 520.0}) {
        auto x = plucked(hz, 0.06, static_cast<uint32_t>(hz));
        for (size_t i = 0; i < x.size(); ++i) x[i] *= 4 * (1 - static_cast<double>(i) / static_cast<double>(x.size()));
        char name[64];
        std::snprintf(name, sizeof name, "knock_pluck_%.0f", hz);
        add(name, std::move(x), index++);
    }
    return out;
}

// A made sound through the telephone band as 8 kHz A-law.
Sample madeSample(const std::string& name, std::vector<double> x, Half half) {
    telephoneBand(x);
    Sample s{name, "-", {}, half};
    for (double v : x)
        s.alaw.push_back(tavrix::g711::LinearToAlaw(static_cast<int>(std::lround(std::clamp(v, -32767.0, 32767.0)))));
    return s;
}

// Notes of an instrument: harmonics (amplitude 1/n, or only the odd ones) of each note, 10 ms
// fades, at about -16 dBFS.
std::vector<double> notes(const std::vector<double>& hz, double seconds, int harmonics, bool odd) {
    std::vector<double> x;
    const size_t length = static_cast<size_t>(seconds * 8000), fade = 80;
    for (double f : hz)
        for (size_t i = 0; i < length; ++i) {
            const double t = static_cast<double>(i) / 8000;
            double v = 0;
            for (int n = 1; n <= harmonics && n * f < 3500; n += odd ? 2 : 1) v += std::sin(2 * M_PI * n * f * t) / n;
            const double edge = std::min({1.0, static_cast<double>(i) / fade, static_cast<double>(length - i) / fade});
            x.push_back(5000 * v * edge);
        }
    return x;
}

// A plucked string (Karplus-Strong: a burst of noise fed back through a two-point average
// every period), at `hz` for `seconds`, about -16 dBFS at its onset.
std::vector<double> plucked(double hz, double seconds, uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> burst(-1, 1);
    const size_t period = static_cast<size_t>(std::lround(8000 / hz));
    std::vector<double> x(static_cast<size_t>(seconds * 8000));
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = i < period ? burst(random) : 0.996 * 0.5 * (x[i - period] + x[i - period - (i > period)]);
    for (double& v : x) v *= 5000;
    return x;
}

// Music-like sounds, 32: melodies of six notes (from a fixed random draw of a scale) at three
// note lengths, of pure tones, odd harmonics (a clarinet), five and ten harmonics; single
// notes of 0.3 and 0.8 s; chords of three notes. Alternately calibration and test in the order
// made.
std::vector<Sample> music() {
    std::vector<Sample> out;
    std::mt19937 random(115);
    const double scale[] = {262, 294, 330, 349, 392, 440, 494, 523, 587, 659, 698, 784};
    int index = 0;
    auto half = [&] { return index++ % 2 == 0 ? kCalibration : kTest; };
    const struct {
        const char* name;
        int harmonics;
        bool odd;
    } timbres[] = {{"pure", 1, false}, {"odd", 9, true}, {"five", 5, false}, {"ten", 10, false}};
    for (const auto& timbre : timbres) {
        for (const double seconds : {0.12, 0.25, 0.4}) {
            std::vector<double> tune;
            for (int n = 0; n < 6; ++n) tune.push_back(scale[random() % std::size(scale)]);
            char name[64];
            std::snprintf(name, sizeof name, "melody_%s_%.2fs", timbre.name, seconds);
            out.push_back(madeSample(name, notes(tune, seconds, timbre.harmonics, timbre.odd), half()));
        }
        for (const double seconds : {0.3, 0.8}) {
            const double f = scale[random() % std::size(scale)];
            char name[64];
            std::snprintf(name, sizeof name, "note_%s_%.0f_%.1fs", timbre.name, f, seconds);
            out.push_back(madeSample(name, notes({f}, seconds, timbre.harmonics, timbre.odd), half()));
        }
        for (int chord = 0; chord < 2; ++chord) {
            const size_t root = random() % 7;
            std::vector<double> x;
            for (const size_t step : {size_t{0}, size_t{2}, size_t{4}}) {
                const auto n = notes({scale[root + step]}, 0.6, timbre.harmonics, timbre.odd);
                if (x.empty()) x.assign(n.size(), 0.0);
                for (size_t i = 0; i < n.size(); ++i) x[i] += n[i] / 2;
            }
            char name[64];
            std::snprintf(name, sizeof name, "chord_%s_%d", timbre.name, chord);
            out.push_back(madeSample(name, x, half()));
        }
    }
    // Each timbre once more with another draw, so that every kind is in both halves.
    for (const auto& timbre : timbres) {
        std::vector<double> tune;
        for (int n = 0; n < 8; ++n) tune.push_back(scale[random() % std::size(scale)]);
        char name[64];
        std::snprintf(name, sizeof name, "melody_%s_long", timbre.name);
        out.push_back(madeSample(name, notes(tune, 0.3, timbre.harmonics, timbre.odd), half()));
    }
    // Plucked strings, 12: chords of three as hold music plays them (four chords of 0.5 s), single
    // notes left to ring, and a quick run of notes; the same kinds again in other keys.
    uint32_t seed = 117;
    auto add = [](std::vector<double>& to, const std::vector<double>& x) {
        if (to.size() < x.size()) to.resize(x.size(), 0.0);
        for (size_t i = 0; i < x.size(); ++i) to[i] += x[i];
    };
    const double roots[] = {147, 175, 220, 110, 123, 165};
    for (int take = 0; take < 2; ++take) {
        std::vector<double> chords;
        for (int c = 0; c < 4; ++c) {
            std::vector<double> chord;
            const double root = roots[(take * 4 + c) % std::size(roots)];
            for (const double ratio : {1.0, 1.26, 1.5}) add(chord, plucked(root * ratio, 0.5, ++seed));
            chords.insert(chords.end(), chord.begin(), chord.end());
        }
        char name[64];
        std::snprintf(name, sizeof name, "pluck_chords_%d", take);
        out.push_back(madeSample(name, chords, half()));
    }
    for (const double hz : {196.0, 349.0, 131.0, 523.0}) {
        char name[64];
        std::snprintf(name, sizeof name, "pluck_note_%.0f", hz);
        out.push_back(madeSample(name, plucked(hz, 1.0, ++seed), half()));
    }
    for (int take = 0; take < 2; ++take) {
        std::vector<double> run;
        for (int n = 0; n < 8; ++n) {
            const auto note = plucked(scale[random() % std::size(scale)] / (take + 1), 0.2, ++seed);
            run.insert(run.end(), note.begin(), note.end());
        }
        char name[64];
        std::snprintf(name, sizeof name, "pluck_run_%d", take);
        out.push_back(madeSample(name, run, half()));
    }
    for (int take = 0; take < 4; ++take) {
        std::vector<double> chord;
        for (const double ratio : {1.0, 1.2, 1.5, 2.0}) add(chord, plucked(roots[take + 2] * ratio, 1.2, ++seed));
        char name[64];
        std::snprintf(name, sizeof name, "pluck_strum_%d", take);
        out.push_back(madeSample(name, chord, half()));
    }
    return out;
}

// Several voices at once, 36: the synthetic other words of both languages (rendering 1), three,
// four or six streams of three words each, the streams 0.15 s apart, mixed at equal weight. The
// calibration half is made of the calibration half's other words (first voices, Mary and Anna),
// the test half of the test half's (second voices, John and Stefan).
std::vector<Sample> babble() {
    std::vector<Sample> out;
    for (const Half half : {kCalibration, kTest}) {
        std::vector<std::vector<uint8_t>> words;
        for (const char* language : {"en", "de"}) {
            const Task others{"", language, false, {}, std::string(language) == "en" ? kEnOthers : kDeOthers, false};
            for (const Sample& s : corpus(others))
                if (s.half == half) words.push_back(s.alaw);
        }
        if (words.empty()) continue;
        std::mt19937 random(half == kCalibration ? 1151 : 1152);
        int made = 0;
        for (const int voices : {3, 4, 6})
            for (int take = 0; take < 6; ++take) {
                std::vector<double> x;
                for (int v = 0; v < voices; ++v) {
                    size_t at = static_cast<size_t>(v) * 1200;
                    for (int w = 0; w < 3; ++w) {
                        const auto& word = words[random() % words.size()];
                        if (x.size() < at + word.size()) x.resize(at + word.size(), 0.0);
                        for (size_t i = 0; i < word.size(); ++i)
                            x[at + i] += tavrix::g711::AlawToLinear(word[i]) / std::sqrt(static_cast<double>(voices));
                        at += word.size();
                    }
                }
                char name[64];
                std::snprintf(name, sizeof name, "babble_%s_%dvoices_%d", half == kCalibration ? "cal" : "test", voices,
                              ++made);
                out.push_back(madeSample(name, x, half));
            }
    }
    return out;
}

// The 16 key tones at 40 and 50 ms, shorter than any word (both tones at -10 dBFS each),
// alternately calibration and test.
std::vector<Sample> shortKeys() {
    std::vector<Sample> out;
    const char keys[] = "123A456B789C*0#D";
    const double rows[] = {697, 770, 852, 941}, cols[] = {1209, 1336, 1477, 1633};
    int index = 0;
    for (const double seconds : {0.04, 0.05})
        for (int k = 0; k < 16; ++k) {
            std::vector<double> x(static_cast<size_t>(seconds * 8000));
            const double amplitude = 32768 * std::pow(10, -10 / 20.0);
            for (size_t i = 0; i < x.size(); ++i) {
                const double t = static_cast<double>(i) / 8000;
                x[i] = amplitude * (std::sin(2 * M_PI * rows[k / 4] * t) + std::sin(2 * M_PI * cols[k % 4] * t));
            }
            char name[64];
            std::snprintf(name, sizeof name, "key_%c_%.0fms", keys[k], seconds * 1000);
            out.push_back(madeSample(name, x, index++ % 2 == 0 ? kCalibration : kTest));
        }
    return out;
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
    std::map<std::string, double> shares() const {
        const double n = right + rejected + none + wrong;
        auto share = [n](int k) { return n > 0 ? 100.0 * k / n : 0; };
        return {{"utterances", n},           {"right%", share(right)}, {"rejected%", share(rejected)},
                {"none%", share(none)},      {"wrong%", share(wrong)}, {"right_rejected%", share(rightRejected)}};
    }
};

// The counters of a case heard in several renderings: each share's mean, and for the test half
// its lowest and highest (_min, _max) where there is more than one rendering.
void reportRenderings(benchmark::State& state, const std::vector<Tally>& renderings, const std::string& prefix,
                      bool spread) {
    std::map<std::string, std::vector<double>> values;
    for (const Tally& t : renderings)
        for (const auto& [key, value] : t.shares()) values[key].push_back(value);
    for (const auto& [key, v] : values) {
        double sum = 0;
        for (double x : v) sum += x;
        state.counters[prefix + key] = v.empty() ? 0 : sum / static_cast<double>(v.size());
        if (spread && v.size() > 1 && key != "utterances" && key != "right_rejected%") {
            state.counters[prefix + key + "_min"] = *std::min_element(v.begin(), v.end());
            state.counters[prefix + key + "_max"] = *std::max_element(v.begin(), v.end());
        }
    }
}

// The two halves' tallies of a case.
struct Halves {
    Tally calibration, test;
    void count(const Task& t, const Sample& s, const std::string& heard, bool accepted) {
        if (s.half & kCalibration) calibration.count(t, s.word, heard, accepted);
        if (s.half & kTest) test.count(t, s.word, heard, accepted);
    }
};

void reportHalves(benchmark::State& state, const std::vector<Halves>& renderings) {
    std::vector<Tally> test, calibration;
    for (const Halves& h : renderings) test.push_back(h.test), calibration.push_back(h.calibration);
    reportRenderings(state, test, "", true);
    reportRenderings(state, calibration, "cal_", false);
    if (renderings.size() > 1) state.counters["renderings"] = static_cast<double>(renderings.size());
    double load[1] = {0};
    if (getloadavg(load, 1) == 1) state.counters["load1"] = load[0];
}

// CPU time of the whole process (the recognisers' own threads included), in ms.
double processCpuMs() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// ---- the adapter -----------------------------------------------------------------------

// What each recogniser reported, by its handle.
struct Reported {
    bool done = false;
    std::string word;
    uint16_t score = 0;
};
struct Heard {
    std::mutex mu;
    std::condition_variable cv;
    std::map<int32_t, Reported> byRecogniser;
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
    Reported& r = gHeard.byRecogniser[rec];
    if (block.size() > ASR_RESULT_WORD_AT) {
        std::memcpy(&r.score, block.data() + ASR_RESULT_SCORE_AT, 2);
        r.word = reinterpret_cast<const char*>(block.data() + ASR_RESULT_WORD_AT);
    }
    r.done = true;
    gHeard.cv.notify_all();
}

// The adapter's German store, kept in the build folder under this process's own name: a second
// bench run beside this one (a base adapter against a new one) would otherwise clear it.
fs::path germanStore() { return fs::path(SPEECH_CORPUS) / ("store-" + std::to_string(::getpid())); }

// The context the words are set under: a name for English; a German context of the adapter's
// store.
int32_t openContext(int32_t db, const Task& t) {
    auto open = entry<int32_t (*)(int32_t, const char*, const char*, int32_t)>("asrCtxOpen");
    if (!t.german) return open(db, "u", "w", 0);
    const fs::path store = germanStore();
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

// A recogniser listening for a case's words, as the library drives it (A-law blocks of 20 ms,
// notification, result query).
class Listener {
public:
    Listener(int32_t db, int32_t ctx, const Task& t) {
        rec_ = entry<int32_t (*)(int32_t, const char*, int32_t, int32_t, int32_t, ASR_NOTIFY_PROC, int32_t)>(
            "asrRecOpenEx")(db, "bench", 0, 0, 0, onNotify, 0);
        uint8_t table[ASR_ACTIVATION_ENTRY_SIZE] = {};
        std::memcpy(table, &ctx, 4);
        entry<int32_t (*)(int32_t, const uint8_t*, int32_t, int32_t)>("asrRecCtxActivateEx")(rec_, table, 1, 0);
        std::string list;
        for (const auto& w : t.words) list += w + '\0';
        list += '\0';
        ok_ = entry<int32_t (*)(int32_t, int32_t, int32_t, const void*, const char*)>("asrRecSetActiveWords")(
                  rec_, ctx, 0, nullptr, list.c_str()) == 0;
    }
    ~Listener() { entry<int32_t (*)(int32_t)>("asrRecClose")(rec_); }
    bool ok() const { return ok_; }
    int32_t handle() const { return rec_; }
    // The word and score of the audio, "" when the recogniser heard none in it.
    Reported hear(const std::vector<uint8_t>& audio) {
        static const uint8_t format[ASR_WAVE_FORMAT_SIZE] = {6, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x40, 0x1F, 0, 0, 1, 0, 8, 0, 0, 0};
        {
            std::lock_guard lk(gHeard.mu);
            gHeard.byRecogniser[rec_] = {};
        }
        entry<int32_t (*)(int32_t, const uint8_t*, int32_t)>("asrRecAcqOpenEx")(rec_, format, 0);
        entry<int32_t (*)(int32_t, int32_t, int32_t)>("asrRecStart")(rec_, 0, 0);
        auto feed = entry<int32_t (*)(int32_t, const uint8_t*, int32_t)>("asrRecAcqWaveBuffer");
        for (size_t at = 0; at < audio.size(); at += 160)
            feed(rec_, audio.data() + at, static_cast<int32_t>(std::min<size_t>(160, audio.size() - at)));
        // A build with test hooks says when the recogniser has heard everything (a late machine
        // loses no word); else a word must come within 3 s.
        const auto heardAll = entry<int32_t (*)(int32_t, int32_t, int32_t)>("asrTestScoring");
        const bool waited = heardAll && heardAll(4, rec_, 60000) == 0;
        Reported r;
        {
            std::unique_lock lk(gHeard.mu);
            if (!waited)
                gHeard.cv.wait_for(lk, std::chrono::seconds(3), [&] { return gHeard.byRecogniser[rec_].done; });
            r = gHeard.byRecogniser[rec_];
        }
        entry<int32_t (*)(int32_t)>("asrRecAcqClose")(rec_);
        return r;
    }

private:
    int32_t rec_ = 0;
    bool ok_ = false;
};

// The adapter's database and a context for a case's words.
struct Session {
    int32_t db = 0, ctx = 0;
    bool german = false;
    explicit Session(const Task& t) : german(t.german) {
        db = entry<int32_t (*)(const char*)>("asrDbOpen")("telephone");
        ctx = openContext(db, t);
    }
    ~Session() {
        entry<int32_t (*)(int32_t, int32_t)>("asrCtxClose")(ctx, 0);
        entry<int32_t (*)(int32_t)>("asrDbClose")(db);
        if (german) {
            unsetenv("TAVRIX_ASR_DATA");
            fs::remove_all(germanStore());
        }
    }
};

// An adapter's German pronunciations, installed beside it.
std::string germanDictionary(const std::string& adapter = ASR_ADAPTER_PATH) {
    return adapter.substr(0, adapter.rfind('/') + 1) + "tavrix-asr/de.dict";
}

// The adapter built with this tree, or a copy named by SPEECH_ADAPTER (a calibration run of a
// copy with other zero points).
std::string adapterPath() {
    const char* copy = std::getenv("SPEECH_ADAPTER");
    return copy && *copy ? copy : ASR_ADAPTER_PATH;
}

bool loadAdapter(benchmark::State& state) {
    if (!gHeard.lib) gHeard.lib = dlopen(adapterPath().c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!gHeard.lib) state.SkipWithError("adapter missing");
    return gHeard.lib != nullptr;
}

// A copied adapter looks for its German pronunciations beside itself; without them every German
// context is refused, which says nothing of why.
bool germanBesideAdapter(benchmark::State& state, const Task& t) {
    if (!t.german) return true;
    const std::string dict = germanDictionary(adapterPath());
    if (fs::exists(dict)) return true;
    state.SkipWithError(("German pronunciations missing: " + dict).c_str());
    return false;
}

// Each sample heard by one of gJobs recognisers; the results in the samples' order. The
// recognisers are opened before any of them decodes and closed after: pocketsphinx swaps its
// process-wide log file when a decoder is made, under the feet of decoders at work.
std::vector<Reported> hearAll(const Session& session, const Task& t, const std::vector<std::vector<uint8_t>>& audio,
                              const std::vector<size_t>& order, int jobs) {
    std::vector<Reported> out(audio.size());
    std::vector<std::unique_ptr<Listener>> listeners;
    for (int j = 0; j < jobs; ++j) listeners.push_back(std::make_unique<Listener>(session.db, session.ctx, t));
    std::atomic<size_t> next{0};
    std::vector<std::thread> workers;
    for (auto& listener : listeners)
        workers.emplace_back([&, l = listener.get()] {
            if (!l->ok()) return;
            for (size_t i = next++; i < order.size(); i = next++) out[order[i]] = l->hear(audio[order[i]]);
        });
    for (auto& w : workers) w.join();
    return out;
}

// The engine of a voice "<voice>_<engine>": its family.
std::string familyOf(const std::string& voice) { return voice.substr(voice.rfind('_') + 1); }

// Every voice family must meet the goal: a line per voice and per family (its engine, the
// speeds, stretches and renderings of its voices together), the worst voice and family.
void reportVoices(benchmark::State& state, const Task& t, const Condition& c, const char* what,
                  const std::map<std::string, Tally>& byVoice) {
    if (byVoice.empty()) return;
    std::map<std::string, Tally> byFamily;
    double worst = 100;
    auto line = [&](const char* kind, const std::string& name, const Tally& tally) {
        const double right = tally.shares()["right%"];
        std::printf("%s%s %s %s %s %.1f%% of %d\n", what, kind, t.name, c.name, name.c_str(), right,
                    tally.right + tally.rejected + tally.none + tally.wrong);
        return right;
    };
    for (const auto& [voice, tally] : byVoice) {
        worst = std::min(worst, line("", voice, tally));
        Tally& f = byFamily[familyOf(voice)];
        f.right += tally.right, f.rejected += tally.rejected, f.none += tally.none, f.wrong += tally.wrong;
    }
    double worstFamily = 100;
    for (const auto& [family, tally] : byFamily) worstFamily = std::min(worstFamily, line("_family", family, tally));
    state.counters["worst_voice_right%"] = worst;
    state.counters["worst_family_right%"] = worstFamily;
}

void BM_Adapter(benchmark::State& state, const Task& t, const Condition& c) {
    const auto first = corpus(t);
    if (!loadAdapter(state) || missingCorpus(state, t, first) || !germanBesideAdapter(state, t)) return;
    Session session(t);
    if (session.ctx < ASR_FIRST_HANDLE) {
        state.SkipWithError("context refused");
        return;
    }
    std::vector<Halves> renderings;
    std::map<std::string, Tally> byVoice;  // held-out answers: each voice's own tally
    double cpu = 0;
    size_t heardFiles = 0;
    const bool human = std::string(t.corpus) == "human" || std::string(t.corpus) == "librivox";
    const bool draws = (human || isMusic(t)) && c.line == Line::kPink20;
    for (auto _ : state) {
        // Each rendering of the synthetic words; each noise draw of the human words and the music
        // under pink20.
        const int variants = isSynthetic(t) ? kRenderings : draws ? kNoiseDraws : 1;
        for (int rendering = 1; rendering <= variants; ++rendering) {
            const auto samples = rendering == 1 || draws ? first : corpus(t, rendering);
            if (samples.empty()) continue;  // a corpus made before the renderings were
            std::vector<std::vector<uint8_t>> audio;
            for (const auto& s : samples)
                audio.push_back(onTheLine(s, c.line, draws ? static_cast<uint32_t>(rendering - 1) : 0));
            std::vector<size_t> order(samples.size());
            for (size_t i = 0; i < order.size(); ++i) order[i] = i;
            const double before = processCpuMs();
            const auto heard = hearAll(session, t, audio, order, gJobs);
            cpu += processCpuMs() - before;
            heardFiles += samples.size();
            Halves halves;
            for (size_t i = 0; i < samples.size(); ++i) {
                halves.count(t, samples[i], heard[i].word, heard[i].score > 0);
                if (byVoices(t)) byVoice[voiceOf(samples[i].file)].count(t, samples[i].word, heard[i].word, heard[i].score > 0);
                if (gPrintWords)
                    std::printf("word %s %s %d %s %s %u %s\n", t.name, c.name, rendering, samples[i].file.c_str(),
                                heard[i].word.empty() ? "-" : heard[i].word.c_str(), heard[i].score,
                                samples[i].half == kCalibration ? "cal" : samples[i].half == kTest ? "test" : "both");
            }
            renderings.push_back(halves);
        }
    }
    reportHalves(state, renderings);
    if (draws) {
        state.counters.erase("renderings");
        state.counters["noise_draws"] = static_cast<double>(renderings.size());
    }
    state.counters["cpu_ms_per_word"] = heardFiles == 0 ? 0 : cpu / static_cast<double>(heardFiles);
    reportVoices(state, t, c, "voice", byVoice);
}

// The same recordings heard forward, reversed and shuffled, each order by one recogniser:
// every file must get the same word and score in all three.
void BM_Order(benchmark::State& state) {
    if (!loadAdapter(state)) return;
    auto samples = corpus(kEnDigitTask);
    const auto others = corpus(kEnDigitsHearOthers);
    samples.insert(samples.end(), others.begin(), others.end());
    if (missingCorpus(state, kEnDigitTask, samples)) return;
    Session session(kEnDigitTask);
    std::vector<std::vector<uint8_t>> audio;
    for (const auto& s : samples) audio.push_back(onTheLine(s, Line::kIdle72));
    std::vector<size_t> forward(samples.size());
    for (size_t i = 0; i < forward.size(); ++i) forward[i] = i;
    std::vector<size_t> reversed(forward.rbegin(), forward.rend()), shuffled = forward;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(96));
    int differing = 0;
    for (auto _ : state) {
        std::vector<Reported> a(samples.size()), b(samples.size()), c(samples.size());
        Listener la(session.db, session.ctx, kEnDigitTask), lb(session.db, session.ctx, kEnDigitTask),
            lc(session.db, session.ctx, kEnDigitTask);
        auto run = [&](Listener& l, const std::vector<size_t>& order, std::vector<Reported>& out) {
            for (size_t i : order) out[i] = l.hear(audio[i]);
        };
        std::thread ta([&] { run(la, forward, a); });
        std::thread tb([&] { run(lb, reversed, b); });
        run(lc, shuffled, c);
        ta.join();
        tb.join();
        for (size_t i = 0; i < samples.size(); ++i) {
            const bool same = a[i].word == b[i].word && a[i].word == c[i].word && a[i].score == b[i].score &&
                              a[i].score == c[i].score;
            differing += !same;
            if (!same || gPrintWords)
                std::printf("order %s %s %u / %s %u / %s %u\n", samples[i].file.c_str(), a[i].word.c_str(), a[i].score,
                            b[i].word.c_str(), b[i].score, c[i].word.c_str(), c[i].score);
        }
    }
    state.counters["files"] = static_cast<double>(samples.size());
    state.counters["differing"] = differing;
}

// ---- pocketsphinx directly -------------------------------------------------------------

std::vector<int16_t> linear16k(const std::vector<uint8_t>& alaw) {
    std::vector<float> in(alaw.size());
    for (size_t i = 0; i < alaw.size(); ++i) in[i] = tavrix::g711::AlawToLinear(alaw[i]) / 32768.0f;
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

// The decoder as the adapter sets it up (noise subtraction and dither off; German words added
// to the English dictionary, here under their own names).
void BM_Direct16k(benchmark::State& state, const Task& t, const Condition& c) {
    const auto samples = corpus(t);
    if (missingCorpus(state, t, samples)) return;
    const std::string hmm = std::string(SPEECH_MODEL) + "/en-us";
    const std::string dict = std::string(SPEECH_MODEL) + "/cmudict-en-us.dict";
    cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.c_str(), "-dict", dict.c_str(), "-samprate",
                                   "16000", "-remove_noise", "no", "-dither", "no", nullptr);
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
    Halves halves;
    std::map<std::string, Tally> byVoice;
    for (auto _ : state) {
        for (const auto& s : samples) {
            const auto pcm = linear16k(onTheLine(s, c.line));
            ps_start_utt(ps);
            ps_process_raw(ps, pcm.data(), pcm.size(), FALSE, TRUE);
            ps_end_utt(ps);
            int32 score = 0;
            const char* hyp = ps_get_hyp(ps, &score);
            std::string heard = hyp ? hyp : "";
            if (t.german && heard.starts_with("de_")) heard.erase(0, 3);
            halves.count(t, s, heard, !heard.empty());
            if (byVoices(t)) byVoice[voiceOf(s.file)].count(t, s.word, heard, !heard.empty());
            if (gPrintWords)
                std::printf("direct %s %s %s %s\n", t.name, c.name, s.file.c_str(), heard.empty() ? "-" : heard.c_str());
        }
    }
    fsg_model_free(fsg);
    jsgf_grammar_free(jsgf);
    ps_free(ps);
    reportHalves(state, {halves});
    reportVoices(state, t, c, "direct_voice", byVoice);
}

const Task* const kTasks[] = {&kEnDigitTask,          &kEnYesNoTask,         &kDeDigitTask,
                               &kDeYesNoTask,          &kEnYesNoHearsDigits,  &kDeJaNeinHearsDigits,
                               &kEnYesNoHearsOthers,   &kDeJaNeinHearsOthers, &kEnDigitsHearOthers,
                               &kDeDigitsHearOthers,   &kHumanDigits,         &kHumanDigitsHearOthers,
                               &kHumanDigitsHearLibrivox, &kHumanYesNoHearsWords, &kEnDigitsHearNonSpeech,
                               &kEnYesNoHearsNonSpeech, &kDeJaNeinHearsNonSpeech, &kEnYesNoHearsSentences,
                               &kDeJaNeinHearsSentences, &kEnDigitsHearSentences, &kEnDigitsHearMusic,
                               &kEnYesNoHearsMusic,     &kDeJaNeinHearsMusic,  &kEnDigitsHearBabble,
                               &kEnYesNoHearsBabble,    &kDeJaNeinHearsBabble, &kEnDigitsHearShortKeys,
                               &kEnYesNoHearsShortKeys, &kDeJaNeinHearsShortKeys, &kHoEnYesNo,
                               &kHoDeJaNein,            &kHoEnHesitation,      &kHoDeHesitation,
                               &kHoEnYesNoSentences,    &kHoEnDigitsSentences, &kHoDeJaNeinSentences,
                               &kHoEnDigitsBabble,      &kHoEnYesNoBabble,     &kHoDeJaNeinBabble,
                               &kHoEnDigitsMusic,       &kHoEnYesNoMusic,      &kHoDeJaNeinMusic,
                               &kHoEnDigitsKnocks,      &kHoEnYesNoKnocks,     &kHoDeJaNeinKnocks,
                               &kCwEnYesNo,             &kCwDeJaNein,          &kCwEnHesitation,
                               &kCwEnDigitsMusic,       &kCwEnYesNoMusic,      &kCwDeJaNeinMusic,
                               &kCwDeHesitation,       &kCwEnLower,           &kCwEnMonotone,
                               &kCwDeMonotone};

// The non-speech gate's measures of every recording of every case (tasks whose recordings
// repeat another's are measured once), the held-out answers, music and knocks and the widened
// calibration included: a line
// per recording with --speech_gate ("gate <corpus> <condition> <file> <half> <loud> <voiced>
// <peak share> <tonal> <pitch pairs> <steady pitch> <voice run> <speech> <held pitch> <repeat>
// <spectral move>"); counters: the share
// taken for speech, of the words (test half, cal_ the calibration half), of the other sounds,
// and of the held-out answers and of its music and knocks.
void BM_Gate(benchmark::State& state, const Condition& c) {
    const Task* corpora[] = {&kEnDigitTask, &kEnYesNoTask, &kDeDigitTask, &kDeYesNoTask, &kEnDigitsHearOthers,
                             &kDeDigitsHearOthers, &kHumanDigits, &kHumanDigitsHearOthers, &kHumanDigitsHearLibrivox,
                             &kEnDigitsHearNonSpeech, &kEnDigitsHearMusic, &kEnDigitsHearBabble,
                             &kEnDigitsHearShortKeys, &kHoEnYesNo, &kHoDeJaNein, &kHoEnHesitation, &kHoDeHesitation,
                             &kHoEnDigitsSentences, &kHoDeJaNeinSentences, &kHoEnDigitsBabble, &kHoEnDigitsMusic,
                             &kHoEnDigitsKnocks, &kCwEnYesNo, &kCwDeJaNein, &kCwEnDigitsMusic,
                             &kCwEnHesitation, &kCwDeHesitation, &kCwEnLower, &kCwEnMonotone, &kCwDeMonotone};
    int words[4] = {}, sounds[4] = {};  // [half index] taken / all, cal then test
    int heldWords[4] = {}, heldSounds[4] = {};  // the held-out half's, test only
    for (auto _ : state)
        for (const Task* t : corpora)
            for (const Sample& s : corpus(*t)) {
                const auto audio = linear16k(onTheLine(s, c.line));
                const auto shape = tavrix::asr::shapeOf(audio);
                const int voiceRun = tavrix::asr::longestVoiceRun(audio);
                const bool speech = tavrix::asr::isSpeech(shape) && voiceRun >= tavrix::asr::kMinVoiceRun;
                const std::string kind = t->corpus;
                const bool heldOut = kind.rfind("ho", 0) == 0;
                const bool word = heldOut ? kind.rfind("hoen", 0) == 0 || kind.rfind("hode", 0) == 0
                                          : !isMade(*t) && kind != "cwmus";
                // Held-out sentences and babble are speech the gate lets through by design.
                if (heldOut && !word && kind != "homus" && kind != "hoknk") continue;
                int* tally = heldOut ? (word ? heldWords : heldSounds) : (word ? words : sounds);
                for (const Half h : {kCalibration, kTest})
                    if (s.half & h) tally[h == kCalibration ? 0 : 2] += speech, ++tally[h == kCalibration ? 1 : 3];
                if (gPrintGate)
                    std::printf("gate %s %s %s %d %d %d %.3f %d %d %.2f %d %d %.3f %.3f %.2f\n", t->corpus, c.name,
                                s.file.c_str(), s.half, shape.loud, shape.voiced, shape.peaks, shape.tonal,
                                shape.pitchPairs, shape.steadyPitch, voiceRun, speech, shape.heldPitch, shape.repeat,
                                shape.spectralMove);
            }
    auto share = [](int a, int n) { return n ? 100.0 * a / n : 0.0; };
    state.counters["cal_words_speech%"] = share(words[0], words[1]);
    state.counters["words_speech%"] = share(words[2], words[3]);
    state.counters["cal_sounds_speech%"] = share(sounds[0], sounds[1]);
    state.counters["sounds_speech%"] = share(sounds[2], sounds[3]);
    state.counters["heldout_words_speech%"] = share(heldWords[2], heldWords[3]);
    state.counters["heldout_sounds_speech%"] = share(heldSounds[2], heldSounds[3]);
}

// Resident memory of the process in MB.
double residentMb() {
    std::ifstream in("/proc/self/statm");
    long pages = 0, resident = 0;
    in >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Recognisers listening at once, as on a recognition element's lines: the process's resident
// memory before the first opens, with all of them listening (each has heard a second of idle
// line), and after they all closed.
void BM_Memory(benchmark::State& state) {
    if (!loadAdapter(state)) return;
    const int lines = static_cast<int>(state.range(0));
    const auto idle = onTheLine(Sample{"idle", "-", {}, kBoth}, Line::kIdle72);
    static const uint8_t format[ASR_WAVE_FORMAT_SIZE] = {6, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x40, 0x1F, 0, 0, 1, 0, 8, 0, 0, 0};
    for (auto _ : state) {
        const double before = residentMb();
        {
            Session session(kEnDigitTask);
            std::vector<std::unique_ptr<Listener>> listeners;
            for (int i = 0; i < lines; ++i) {
                listeners.push_back(std::make_unique<Listener>(session.db, session.ctx, kEnDigitTask));
                const int32_t rec = listeners.back()->handle();
                entry<int32_t (*)(int32_t, const uint8_t*, int32_t)>("asrRecAcqOpenEx")(rec, format, 0);
                entry<int32_t (*)(int32_t, int32_t, int32_t)>("asrRecStart")(rec, 0, 0);
                entry<int32_t (*)(int32_t, const uint8_t*, int32_t)>("asrRecAcqWaveBuffer")(
                    rec, idle.data(), static_cast<int32_t>(idle.size()));
            }
            // Each recogniser's thread hears its second before the memory is read.
            for (int i = 0; i < 200; ++i) std::this_thread::yield();
            state.counters["listening_mb"] = residentMb() - before;
            state.counters["mb_per_recogniser"] = (residentMb() - before) / lines;
        }
        state.counters["after_close_mb"] = residentMb() - before;
    }
}

// A melody with vibrato (notes of harmonics up to 3400 Hz, their pitch swinging 2 % five and a half
// times a second) cut into pieces of `piece` seconds with 0.7 s of quiet line between them,
// `seconds` in all: music that reaches the decoders, each piece an utterance of its own that
// rises out of the line's quiet.
std::vector<uint8_t> vibratoPieces(double piece, double seconds) {
    const double tune[] = {196, 262, 330, 294, 220};
    std::vector<double> x;
    double phase = 0;
    for (size_t n = 0; x.size() < static_cast<size_t>(seconds * 8000); ++n) {
        const double hz = tune[n % std::size(tune)];
        for (size_t i = 0; i < static_cast<size_t>(piece * 8000); ++i) {
            phase += 2 * M_PI * hz * (1 + 0.02 * std::sin(2 * M_PI * 5.5 * static_cast<double>(i) / 8000)) / 8000;
            double v = 0;
            for (int h = 1; h * hz * 1.02 < 3400; ++h) v += std::sin(h * phase) / h;
            x.push_back(3000 * v);
        }
        x.resize(x.size() + 5600, 0.0);
    }
    return onTheLine(madeSample("vibrato pieces", x, kBoth), Line::kIdle72);
}

// An answer on one line while other lines hear sound that holds the decoders: 12 s of talk
// without a pause (the corpus's sentences back to back) on as many lines as the process may use
// cores, which holds every decoder the adapter gives long sound; or a melody with vibrato cut into
// pieces of 2.4 s or 1.6 s (vibratoPieces) on one line more, so that every decoder there is,
// the one left to answers included, hears music. The time from the answer's audio handed in to
// its word (and with no other line busy), and the time the other lines' sound took, after one
// untimed round of the same. That sound is handed in half a second before the answer, so that it
// holds the decoders first.
enum class Holding { kTalk, kPieces24, kPieces16 };
void BM_AnswerWhileLongSoundHoldsTheDecoders(benchmark::State& state, Holding holding) {
    if (!loadAdapter(state)) return;
    const auto samples = corpus(kEnYesNoTask), sentences = corpus(kEnYesNoHearsSentences);
    if (missingCorpus(state, kEnYesNoTask, samples) || missingCorpus(state, kEnYesNoHearsSentences, sentences)) return;
    // The sentences without the quiet around them, back to back.
    Sample talk{"talk", "-", {}, kBoth};
    const auto sounds = [](uint8_t a) { return std::abs(tavrix::g711::AlawToLinear(a)) > 64; };
    for (size_t i = 0; talk.alaw.size() < 12 * 8000; i = (i + 1) % sentences.size()) {
        const auto& x = sentences[i].alaw;
        const auto first = std::find_if(x.begin(), x.end(), sounds);
        const auto last = std::find_if(x.rbegin(), x.rend(), sounds).base();
        if (first < last) talk.alaw.insert(talk.alaw.end(), first, last);
    }
    const auto yes = std::find_if(samples.begin(), samples.end(), [](const Sample& s) { return s.word == "yes"; });
    if (yes == samples.end()) {
        state.SkipWithError("no \"yes\" in the corpus");
        return;
    }
    const auto busyAudio = holding == Holding::kTalk       ? onTheLine(talk, Line::kIdle72)
                           : holding == Holding::kPieces24 ? vibratoPieces(2.4, 12)
                                                           : vibratoPieces(1.6, 12);
    const auto answer = onTheLine(*yes, Line::kIdle72);
    cpu_set_t cores;
    CPU_ZERO(&cores);
    sched_getaffinity(0, sizeof cores, &cores);
    const int busy = std::max(1, CPU_COUNT(&cores)) + (holding == Holding::kTalk ? 0 : 1);
    Session session(kEnYesNoTask);
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        std::vector<std::unique_ptr<Listener>> lines;
        for (int i = 0; i < busy; ++i) lines.push_back(std::make_unique<Listener>(session.db, session.ctx, kEnYesNoTask));
        Listener answerer(session.db, session.ctx, kEnYesNoTask);
        // Once untimed, so that every decoder the sound and the answer take has been made: the
        // first ones made while many others are made too took seconds on a loaded machine.
        {
            std::vector<std::thread> warm;
            for (auto& l : lines) warm.emplace_back([&l, &busyAudio] { l->hear(busyAudio); });
            answerer.hear(answer);
            for (auto& t : warm) t.join();
        }
        const auto alone = Clock::now();
        answerer.hear(answer);
        state.counters["answer_alone_ms"] = std::chrono::duration<double, std::milli>(Clock::now() - alone).count();
        const auto start = Clock::now();
        std::vector<std::thread> threads;
        for (auto& l : lines) threads.emplace_back([&l, &busyAudio] { l->hear(busyAudio); });
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const auto asked = Clock::now();
        const Reported r = answerer.hear(answer);
        const auto answered = Clock::now();
        for (auto& t : threads) t.join();
        state.counters["answer_ms"] = std::chrono::duration<double, std::milli>(answered - asked).count();
        state.counters["busy_ms"] = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        state.counters["answer_heard"] = r.word == "yes";
        state.counters["busy_lines"] = busy;
    }
}

// Every case under every condition, the adapter's first, then pocketsphinx directly, then the
// order check.
void registerCases() {
    for (const Condition& c : kConditions)
        for (const Task* t : kTasks)
            if (heardOn(*t, c))
                benchmark::RegisterBenchmark((std::string("BM_Adapter/") + t->name + "/" + c.name).c_str(),
                                             [t, &c](benchmark::State& s) { BM_Adapter(s, *t, c); })
                    ->Iterations(1)
                    ->Unit(benchmark::kMillisecond);
    for (const Condition& c : kConditions)
        for (const Task* t : kTasks)
            if (heardOn(*t, c))
                benchmark::RegisterBenchmark((std::string("BM_Direct16k/") + t->name + "/" + c.name).c_str(),
                                             [t, &c](benchmark::State& s) { BM_Direct16k(s, *t, c); })
                    ->Iterations(1)
                    ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_Order/en_digits_and_other_words/idle72", BM_Order)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    for (const Condition& c : kConditions)
        benchmark::RegisterBenchmark((std::string("BM_Gate/") + c.name).c_str(),
                                     [&c](benchmark::State& s) { BM_Gate(s, c); })
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    for (const auto& [name, holding] : {std::pair{"talk", Holding::kTalk}, std::pair{"music_pieces_2.4s", Holding::kPieces24},
                                        std::pair{"music_pieces_1.6s", Holding::kPieces16}})
        benchmark::RegisterBenchmark((std::string("BM_AnswerWhileLongSoundHoldsTheDecoders/en_yes_no/") + name).c_str(),
                                     [holding](benchmark::State& s) { BM_AnswerWhileLongSoundHoldsTheDecoders(s, holding); })
            ->Iterations(1)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_Memory/listening_recognisers", BM_Memory)
        ->Arg(240)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc;) {
        const std::string arg = argv[i];
        if (arg == "--speech_words") gPrintWords = true;
        else if (arg == "--speech_gate") gPrintGate = true;
        else if (arg.starts_with("--speech_jobs=")) gJobs = std::max(1, std::atoi(arg.c_str() + 14));
        else {
            ++i;
            continue;
        }
        std::copy(argv + i + 1, argv + argc, argv + i);
        --argc;
    }
    // pocketsphinx's log is one stream per process: off once here, never swapped by a decoder
    // (-logfn) while the adapter's recognisers write to it.
    err_set_logfp(nullptr);
    registerCases();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
