// Writes the recognition benchmark's corpus: each word spoken by the text-to-speech adapter
// (espeak-ng, as the library speaks to a caller) with both voices of its language at three
// speeds and two pitches, as 8 kHz A-law wave files "<language>_<word>_<voice>_<speed><pitch>.wav".
//   speech_corpus <adapter> <folder>
#include <dlfcn.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tavrix_tts_engine.h"

namespace {

struct Language {
    const char* name;
    int32_t engine;
    std::vector<std::pair<std::string, std::string>> words;  // file word, spoken text
};

const std::vector<Language> kLanguages = {
    {"en", 2, {{"zero", "zero"}, {"one", "one"}, {"two", "two"}, {"three", "three"}, {"four", "four"},
               {"five", "five"}, {"six", "six"}, {"seven", "seven"}, {"eight", "eight"}, {"nine", "nine"},
               {"yes", "yes"}, {"no", "no"}}},
    {"de", 1, {{"null", "null"}, {"eins", "eins"}, {"zwei", "zwei"}, {"drei", "drei"}, {"vier", "vier"},
               {"fuenf", "f\xfc" "nf"}, {"sechs", "sechs"}, {"sieben", "sieben"}, {"acht", "acht"},
               {"neun", "neun"}, {"ja", "ja"}, {"nein", "nein"}}},
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: speech_corpus <adapter> <folder>\n");
        return 2;
    }
    void* lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    auto init = reinterpret_cast<TtsInitializeFn>(dlsym(lib, "TtsInitialize"));
    auto engine = reinterpret_cast<TtsSelectEngineFn>(dlsym(lib, "TtsSelectEngine"));
    auto voice = reinterpret_cast<TtsSelectVoiceFn>(dlsym(lib, "TtsSelectVoice"));
    auto mode = reinterpret_cast<TtsSetSpeechModeFn>(dlsym(lib, "TtsSetSpeechMode"));
    auto file = reinterpret_cast<TtsGenPcmFileFn>(dlsym(lib, "TtsGenPcmFile"));
    int32_t ch = 0;
    if (!init || !engine || !voice || !mode || !file || init(&ch, 0, nullptr) != 0) return 1;
    int written = 0;
    for (const auto& l : kLanguages) {
        for (int32_t v = 1; v <= 2; ++v) {
            for (int32_t speed : {3, 5, 7}) {
                for (int32_t pitch : {3, 7}) {
                    if (engine(ch, l.engine, 1) != 0 || voice(ch, v) != 0 || mode(ch, 0, 5, -1, speed, pitch, 5, 0) != 0)
                        return 1;
                    for (const auto& [word, text] : l.words) {
                        const std::string path = std::string(argv[2]) + "/" + l.name + "_" + word + "_v" +
                                                 std::to_string(v) + "_" + std::to_string(speed) +
                                                 std::to_string(pitch) + ".wav";
                        if (file(ch, text.c_str(), -1, path.c_str(), TTS_FILE_ALAW, 0, 0, nullptr) != 0) {
                            std::fprintf(stderr, "cannot write %s\n", path.c_str());
                            return 1;
                        }
                        ++written;
                    }
                }
            }
        }
    }
    std::printf("%d files\n", written);
    return 0;
}
