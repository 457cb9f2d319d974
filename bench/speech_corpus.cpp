// Writes the recognition benchmark's corpus as 8 kHz A-law wave files
// "<corpus>_<word>_<take>.wav":
// - "en" and "de": each word spoken by the text-to-speech adapter (espeak-ng, as the library
//   speaks to a caller) with both voices of its language at three speeds and two pitches, and
//   after all words sentences a caller says instead of an answer ("sentence<nn>");
// - "human" and "librivox": single words cut from the recordings of Debian's
//   pocketsphinx-testdata by forced alignment on the original (a grammar of the exact
//   sentence; word times from the decoder's segments, 30 ms before and 50 ms after), then
//   passed through the line (8 kHz A-law). Without the package these are left out.
//   speech_corpus <adapter> <folder> <pocketsphinx model folder>
//   speech_corpus <adapter> <folder> --rendering <n>
// The second form writes only the synthetic words, as rendering n (n > 1) of them.
#include <dlfcn.h>
#include <pocketsphinx.h>
#include <samplerate.h>
#include <sphinxbase/jsgf.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "tavrix_g711.h"
#include "tavrix_tts_engine.h"

namespace {

namespace fs = std::filesystem;

struct Language {
    const char* name;
    int32_t engine;
    std::vector<std::pair<std::string, std::string>> words;  // file word, spoken text
};

// Digits and yes/no of each language, then words outside every vocabulary of the bench, none a
// competitor word of the adapter: words a caller says to a voice menu (42 per language, half
// of them in the test half; bench/README.md has the rule).
const std::vector<Language> kLanguages = {
    {"en", 2, {{"zero", "zero"}, {"one", "one"}, {"two", "two"}, {"three", "three"}, {"four", "four"},
               {"five", "five"}, {"six", "six"}, {"seven", "seven"}, {"eight", "eight"}, {"nine", "nine"},
               {"yes", "yes"}, {"no", "no"},
               {"hello", "hello"}, {"ten", "ten"}, {"twenty", "twenty"}, {"help", "help"}, {"operator", "operator"},
               {"please", "please"}, {"stop", "stop"}, {"repeat", "repeat"}, {"thanks", "thanks"},
               {"goodbye", "goodbye"}, {"cancel", "cancel"}, {"agent", "agent"},
               {"representative", "representative"}, {"billing", "billing"}, {"balance", "balance"},
               {"payment", "payment"}, {"support", "support"}, {"transfer", "transfer"},
               {"appointment", "appointment"}, {"reservation", "reservation"}, {"booking", "booking"},
               {"delivery", "delivery"}, {"address", "address"}, {"password", "password"}, {"customer", "customer"},
               {"information", "information"}, {"english", "english"}, {"german", "german"},
               {"continue", "continue"}, {"finished", "finished"}, {"nothing", "nothing"}, {"sales", "sales"},
               {"refund", "refund"}, {"emergency", "emergency"}, {"manager", "manager"}, {"weather", "weather"},
               {"schedule", "schedule"}, {"status", "status"}, {"confirm", "confirm"}, {"correct", "correct"},
               {"skip", "skip"}, {"previous", "previous"}}},
    {"de", 1, {{"null", "null"}, {"eins", "eins"}, {"zwei", "zwei"}, {"drei", "drei"}, {"vier", "vier"},
               {"fuenf", "f\xfc" "nf"}, {"sechs", "sechs"}, {"sieben", "sieben"}, {"acht", "acht"},
               {"neun", "neun"}, {"ja", "ja"}, {"nein", "nein"},
               {"hallo", "hallo"}, {"zehn", "zehn"}, {"elf", "elf"}, {"zwanzig", "zwanzig"}, {"hilfe", "hilfe"},
               {"bitte", "bitte"}, {"danke", "danke"}, {"stopp", "stopp"}, {"wiederholen", "wiederholen"},
               {"tschuess", "tsch\xfc" "ss"}, {"abbrechen", "abbrechen"}, {"weiter", "weiter"},
               {"zurueck", "zur\xfc" "ck"}, {"ende", "ende"}, {"auskunft", "auskunft"}, {"beratung", "beratung"},
               {"termin", "termin"}, {"rechnung", "rechnung"}, {"kontostand", "kontostand"}, {"zahlung", "zahlung"},
               {"ueberweisung", "\xfc" "berweisung"}, {"bestellung", "bestellung"}, {"lieferung", "lieferung"},
               {"adresse", "adresse"}, {"passwort", "passwort"}, {"kunde", "kunde"}, {"mitarbeiter", "mitarbeiter"},
               {"vermittlung", "vermittlung"}, {"stoerung", "st\xf6" "rung"}, {"sperren", "sperren"},
               {"karte", "karte"}, {"konto", "konto"}, {"vertrag", "vertrag"}, {"kuendigung", "k\xfc" "ndigung"},
               {"tarif", "tarif"}, {"guthaben", "guthaben"}, {"aufladen", "aufladen"},
               {"hauptmenue", "hauptmen\xfc"}, {"deutsch", "deutsch"}, {"englisch", "englisch"},
               {"richtig", "richtig"}, {"falsch", "falsch"}}},
};

// Sentences a caller says to a menu instead of an answer ("<language>_sentence<nn>_<take>"),
// spoken after all words, so that the words' renderings stay as they were.
const std::vector<std::pair<const char*, std::vector<std::string>>> kSentences = {
    {"en",
     {"can you tell me my account balance", "no I don't think so", "I would like to speak to somebody about my bill",
      "yes I want to change my address please", "what time do you open tomorrow morning",
      "please call me back later this afternoon", "my card was stolen yesterday", "is anybody there"}},
    {"de",
     {"ich m\xf6" "chte meinen Kontostand wissen", "nein das m\xf6" "chte ich nicht",
      "k\xf6" "nnen Sie mich bitte mit einem Mitarbeiter verbinden", "ja ich m\xf6" "chte meine Adresse \xe4" "ndern",
      "meine Karte wurde gestern gestohlen", "rufen Sie mich bitte sp\xe4" "ter zur\xfc" "ck"}}};

// rendering 1 speaks each language's words in the order of the list; another rendering in an
// order shuffled by its number. espeak-ng carries some state from one text to the next, so the
// same word comes out a little differently after other words.
int synthetic(const char* adapter, const fs::path& folder, int rendering) {
    void* lib = dlopen(adapter, RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        std::fprintf(stderr, "%s\n", dlerror());
        return -1;
    }
    auto init = reinterpret_cast<TtsInitializeFn>(dlsym(lib, "TtsInitialize"));
    auto engine = reinterpret_cast<TtsSelectEngineFn>(dlsym(lib, "TtsSelectEngine"));
    auto voice = reinterpret_cast<TtsSelectVoiceFn>(dlsym(lib, "TtsSelectVoice"));
    auto mode = reinterpret_cast<TtsSetSpeechModeFn>(dlsym(lib, "TtsSetSpeechMode"));
    auto file = reinterpret_cast<TtsGenPcmFileFn>(dlsym(lib, "TtsGenPcmFile"));
    int32_t ch = 0;
    if (!init || !engine || !voice || !mode || !file || init(&ch, 0, nullptr) != 0) return -1;
    int written = 0;
    for (const auto& l : kLanguages) {
        for (int32_t v = 1; v <= 2; ++v) {
            for (int32_t speed : {3, 5, 7}) {
                for (int32_t pitch : {3, 7}) {
                    if (engine(ch, l.engine, 1) != 0 || voice(ch, v) != 0 || mode(ch, 0, 5, -1, speed, pitch, 5, 0) != 0)
                        return -1;
                    auto words = l.words;
                    if (rendering > 1)
                        std::shuffle(words.begin(), words.end(),
                                     std::mt19937(static_cast<uint32_t>(rendering * 1000 + v * 100 + speed * 10 + pitch)));
                    for (const auto& [word, text] : words) {
                        const fs::path path = folder / (std::string(l.name) + "_" + word + "_v" + std::to_string(v) +
                                                        "_" + std::to_string(speed) + std::to_string(pitch) + ".wav");
                        if (file(ch, text.c_str(), -1, path.c_str(), TTS_FILE_ALAW, 0, 0, nullptr) != 0) {
                            std::fprintf(stderr, "cannot write %s\n", path.c_str());
                            return -1;
                        }
                        ++written;
                    }
                }
            }
        }
    }
    for (const auto& [name, sentences] : kSentences) {
        const Language& l = *std::find_if(kLanguages.begin(), kLanguages.end(),
                                          [&](const Language& x) { return std::string(x.name) == name; });
        for (int32_t v = 1; v <= 2; ++v)
            for (int32_t speed : {3, 5, 7})
                for (int32_t pitch : {3, 7}) {
                    if (engine(ch, l.engine, 1) != 0 || voice(ch, v) != 0 || mode(ch, 0, 5, -1, speed, pitch, 5, 0) != 0)
                        return -1;
                    std::vector<size_t> order(sentences.size());
                    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
                    if (rendering > 1)
                        std::shuffle(order.begin(), order.end(),
                                     std::mt19937(static_cast<uint32_t>(rendering * 1000 + v * 100 + speed * 10 + pitch)));
                    for (size_t i : order) {
                        char id[16];
                        std::snprintf(id, sizeof id, "sentence%02zu", i + 1);
                        const fs::path path = folder / (std::string(name) + "_" + id + "_v" + std::to_string(v) + "_" +
                                                        std::to_string(speed) + std::to_string(pitch) + ".wav");
                        if (file(ch, sentences[i].c_str(), -1, path.c_str(), TTS_FILE_ALAW, 0, 0, nullptr) != 0) return -1;
                        ++written;
                    }
                }
    }
    return written;
}

// ---- human recordings ---------------------------------------------------------------------

constexpr const char* kTestData = "/usr/share/pocketsphinx/test/data";

struct Recording {
    const char* corpus;
    std::string file;  // below kTestData
    int rate;          // of a headerless .raw file; wave files carry theirs
    std::string sentence;
};

std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = std::min(text.find(' ', at), text.size());
        if (end > at) out.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

// "<s> words </s> (id)" lines of a transcription file.
std::vector<std::pair<std::string, std::string>> transcription(const fs::path& file) {
    std::vector<std::pair<std::string, std::string>> out;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        const size_t open = line.rfind('('), close = line.rfind(')');
        if (open == std::string::npos || close < open) continue;
        std::string words;
        for (const auto& w : split(line.substr(0, open)))
            if (w != "<s>" && w != "</s>") words += (words.empty() ? "" : " ") + w;
        out.emplace_back(line.substr(open + 1, close - open - 1), words);
    }
    return out;
}

std::vector<Recording> recordings() {
    std::vector<Recording> out;
    for (const auto& [id, words] : transcription(fs::path(kTestData) / "cards/cards.transcription"))
        out.push_back({"human", "cards/" + id + ".wav", 0, words});
    out.push_back({"human", "tidigits/dhd.2934z.raw", 16000, "two nine three four zero"});
    out.push_back({"human", "goforward.raw", 16000, "go forward ten meters"});
    // No transcription ships with it: pocketsphinx's English language-model decode of it.
    out.push_back({"human", "something.raw", 16000, "go somewhere and do something"});
    for (const auto& [id, words] : transcription(fs::path(kTestData) / "librivox/transcription"))
        out.push_back({"librivox", "librivox/" + id + ".wav", 0, words});
    return out;
}

std::vector<float> resample(const std::vector<float>& in, double ratio) {
    std::vector<float> out(static_cast<size_t>(static_cast<double>(in.size()) * ratio) + 64);
    SRC_DATA d{};
    d.data_in = in.data();
    d.input_frames = static_cast<long>(in.size());
    d.data_out = out.data();
    d.output_frames = static_cast<long>(out.size());
    d.src_ratio = ratio;
    if (src_simple(&d, SRC_SINC_BEST_QUALITY, 1) != 0) return {};
    out.resize(static_cast<size_t>(d.output_frames_gen));
    return out;
}

// The recording at 16 kHz, samples in [-1, 1).
std::vector<float> load16k(const Recording& r) {
    std::ifstream in(fs::path(kTestData) / r.file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    int rate = r.rate;
    if (r.file.ends_with(".wav")) {
        const size_t fmt = bytes.find("fmt "), data = bytes.find("data");
        if (fmt == std::string::npos || data == std::string::npos) return {};
        uint32_t sampleRate = 0;
        std::memcpy(&sampleRate, bytes.data() + fmt + 12, 4);
        rate = static_cast<int>(sampleRate);
        bytes.erase(0, data + 8);
    }
    std::vector<float> pcm(bytes.size() / 2);
    for (size_t i = 0; i < pcm.size(); ++i) {
        int16_t s = 0;
        std::memcpy(&s, bytes.data() + 2 * i, 2);
        pcm[i] = s / 32768.0f;
    }
    return rate == 16000 ? pcm : resample(pcm, 16000.0 / rate);
}

bool writeAlaw(const fs::path& path, const std::vector<uint8_t>& data) {
    auto u32 = [](uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [](uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); };
    const auto n = static_cast<uint32_t>(data.size());
    const std::string header = "RIFF" + u32(36 + n) + "WAVEfmt " + u32(16) + u16(6) + u16(1) + u32(8000) + u32(8000) +
                               u16(1) + u16(8) + "data" + u32(n);
    std::ofstream out(path, std::ios::binary);
    out << header;
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    return static_cast<bool>(out);
}

// Cuts every recording into its words; the number of files written, -1 on a failure.
int human(const fs::path& folder, const std::string& model) {
    cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", (model + "/en-us").c_str(), "-dict",
                                   (model + "/cmudict-en-us.dict").c_str(), "-samprate", "16000",
                                   // Every frame kept, so that frame numbers are times.
                                   "-remove_silence", "no", "-logfn", "/dev/null", nullptr);
    ps_decoder_t* ps = config ? ps_init(config) : nullptr;
    if (config) cmd_ln_free_r(config);
    if (!ps) return -1;
    const int frameRate = static_cast<int>(cmd_ln_int32_r(ps_get_config(ps), "-frate"));
    int written = 0, take = 0;
    for (const Recording& r : recordings()) {
        const std::vector<float> audio = load16k(r);
        std::vector<int16_t> pcm(audio.size());
        src_float_to_short_array(audio.data(), pcm.data(), static_cast<int>(pcm.size()));
        const std::string grammar = "#JSGF V1.0;\ngrammar sentence;\npublic <s> = " + r.sentence + ";\n";
        jsgf_t* jsgf = jsgf_parse_string(grammar.c_str(), nullptr);
        fsg_model_t* fsg = jsgf ? jsgf_build_fsg(jsgf, jsgf_get_public_rule(jsgf), ps_get_logmath(ps), 6.5) : nullptr;
        if (!fsg || ps_set_fsg(ps, "sentence", fsg) != 0 || ps_set_search(ps, "sentence") != 0) {
            std::fprintf(stderr, "%s: no grammar for \"%s\"\n", r.file.c_str(), r.sentence.c_str());
            return -1;
        }
        fsg_model_free(fsg);
        jsgf_grammar_free(jsgf);
        ps_start_utt(ps);
        ps_process_raw(ps, pcm.data(), pcm.size(), FALSE, TRUE);
        ps_end_utt(ps);
        int32 score = 0;
        const char* hyp = ps_get_hyp(ps, &score);
        if (!hyp || split(hyp) != split(r.sentence)) {
            std::fprintf(stderr, "%s: not aligned to \"%s\"\n", r.file.c_str(), r.sentence.c_str());
            continue;
        }
        // "cards003", "dhd2934z", "goforward", "0870" (of a librivox file).
        std::string source = fs::path(r.file).stem().string();
        if (r.file.starts_with("cards/")) source = "cards" + source;
        source = source.substr(source.rfind('-') + 1);
        source.erase(std::remove_if(source.begin(), source.end(), [](char c) { return c == '.' || c == '_'; }),
                     source.end());
        for (ps_seg_t* seg = ps_seg_iter(ps); seg; seg = ps_seg_next(seg)) {
            std::string word = ps_seg_word(seg);
            if (word.empty() || word.front() == '<' || word.front() == '[') continue;
            word = word.substr(0, word.find('('));  // "zero(2)": a second pronunciation
            int sf = 0, ef = 0;
            ps_seg_frames(seg, &sf, &ef);
            const long from = std::max(0L, static_cast<long>(sf) * 16000 / frameRate - 480);
            const long to = std::min(static_cast<long>(audio.size()), static_cast<long>(ef + 1) * 16000 / frameRate + 800);
            const std::vector<float> cut(audio.begin() + from, audio.begin() + to);
            const std::vector<float> line = resample(cut, 0.5);
            std::vector<int16_t> linear(line.size());
            src_float_to_short_array(line.data(), linear.data(), static_cast<int>(linear.size()));
            std::vector<uint8_t> alaw(linear.size());
            std::transform(linear.begin(), linear.end(), alaw.begin(),
                           [](int16_t v) { return tavrix::g711::LinearToAlaw(v); });
            const std::string name = std::string(r.corpus) + "_" + word + "_" + source + "_" + std::to_string(++take);
            if (!writeAlaw(folder / (name + ".wav"), alaw)) return -1;
            // Where the word lies in the original, for tests that cut it themselves.
            std::printf("%s %s %.3f %.3f\n", name.c_str(), r.file.c_str(), from / 16000.0, to / 16000.0);
            ++written;
        }
    }
    ps_free(ps);
    return written;
}

}  // namespace

int main(int argc, char** argv) {
    const bool rendering = argc == 5 && std::string(argv[3]) == "--rendering" && std::atoi(argv[4]) > 1;
    if (argc != 4 && !rendering) {
        std::fprintf(stderr, "usage: speech_corpus <adapter> <folder> <model> | --rendering <n>\n");
        return 2;
    }
    const int spoken = synthetic(argv[1], argv[2], rendering ? std::atoi(argv[4]) : 1);
    if (spoken < 0) return 1;
    std::printf("%d synthetic files\n", spoken);
    if (rendering) return 0;
    if (!fs::is_directory(kTestData)) {
        std::printf("no human recordings: the package pocketsphinx-testdata is not installed\n");
        return 0;
    }
    const int cut = human(argv[2], argv[3]);
    if (cut < 0) return 1;
    std::printf("%d human words\n", cut);
    return 0;
}
