// libtavrix-tts.so: the text-to-speech engine interface of tavrix_tts_engine.h on espeak-ng.
//
// One engine per language, named as projects name languages; each with voices of its own
// names. espeak-ng keeps process-wide state and is not re-entrant, so it speaks one piece of
// text at a time under a lock of its own; the channels (and every call that only sets or asks
// something) stay free meanwhile. A channel serves its audio in blocks, resampled to 8 kHz and
// G.711-coded in standard bit order.
#include <dlfcn.h>
#include <espeak-ng/espeak_ng.h>
#include <espeak-ng/speak_lib.h>
#include <samplerate.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>

#include <fcntl.h>
#include <unistd.h>

#include "tavrix/platform/FileGate.h"
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "tavrix_tts_engine.h"

#define TTS_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct Voice {
    const char* name;
    const char* espeakName;  // espeak-ng voice with its variant
};
struct Engine {
    int32_t id;
    const char* name;
    std::vector<Voice> voices;
};

const std::vector<Engine>& engines() {
    static const std::vector<Engine> list = {
        {1, "German", {{"Anna", "de+f2"}, {"Stefan", "de+m1"}}},
        {2, "English", {{"Mary", "en+f3"}, {"John", "en+m1"}}},
        {3, "French", {{"Julie", "fr+f2"}, {"Pierre", "fr+m1"}}},
        {4, "Italian", {{"Giulia", "it+f2"}, {"Marco", "it+m1"}}},
        {5, "Spanish", {{"Lucia", "es+f2"}, {"Carlos", "es+m1"}}},
        {6, "Dutch", {{"Sanne", "nl+f2"}, {"Daan", "nl+m1"}}},
    };
    return list;
}
// "Text" is the context every new element of the designer names; "Standard" stays for the
// files that name it. Both speak alike.
const char* const kModes[] = {"Text", "Standard"};
constexpr int32_t kModeCount = 2;
constexpr int32_t kFirstChannel = 1000;
constexpr int kLineRate = 8000;

struct Dictionary {
    std::map<std::string, std::string> words;  // lower-case word -> what is spoken
    bool enabled = false;
};

// How a channel speaks: what espeak-ng is set to for each of its pieces.
struct Sound {
    int32_t engine = 1;
    int32_t voice = 1;
    int32_t rate = 0, pitch = 0, volume = 0, gap = 0;
};

struct Channel {
    Sound sound;
    std::vector<std::unique_ptr<Dictionary>> dictionaries;
    std::vector<int16_t> audio;  // the running text at 8 kHz, as far as it is spoken yet
    size_t position = 0;
    std::string rest;  // the running text not spoken yet
    bool speaking = false;
    uint64_t text = 0;  // counts texts started and stopped: audio of an old one is dropped
};

std::mutex gMu;  // the channels
std::mutex gSpeakMu;  // espeak-ng
std::map<int32_t, Channel> gChannels;
int32_t gNextChannel = kFirstChannel;
int gEspeakRate = 0;  // 0 = not initialised, -1 = failed
std::vector<int16_t>* gCollect = nullptr;

void put32(uint8_t* at, int32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}
void putName(uint8_t* at, size_t width, const char* name) {
    std::memset(at, 0, width);
    std::memcpy(at, name, std::min(width, std::strlen(name)));
}

Channel* channelOf(int32_t id) {
    auto it = gChannels.find(id);
    return it == gChannels.end() ? nullptr : &it->second;
}

int synthCallback(short* wav, int samples, espeak_EVENT*) {
    if (wav && samples > 0 && gCollect) gCollect->insert(gCollect->end(), wav, wav + samples);
    return 0;
}

// espeak-ng runs a thread of its own from its set-up on, keeps set-up memory that it never frees,
// and hangs when set up a second time after espeak_Terminate. So it stays loaded for the life of
// the process, set up once: a reload of this engine takes it as the last one left it.
void pinEspeak() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&espeak_Initialize), &info) && info.dli_fname)
        dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
}

bool espeakReady() {
    if (gEspeakRate == 0) {
        pinEspeak();
        int rate = espeak_ng_GetSampleRate();
        if (rate <= 0) rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_DONT_EXIT);
        gEspeakRate = rate > 0 ? rate : -1;
        if (gEspeakRate > 0) espeak_SetSynthCallback(synthCallback);
    }
    return gEspeakRate > 0;
}

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Words of the enabled dictionaries replaced by their entries.
std::string applyDictionaries(const Channel& ch, const std::string& text) {
    bool any = false;
    for (auto& d : ch.dictionaries) any |= d->enabled;
    if (!any) return text;
    std::string out, word;
    auto flush = [&] {
        if (word.empty()) return;
        std::string spoken = word;
        for (auto& d : ch.dictionaries) {
            if (!d->enabled) continue;
            auto it = d->words.find(lower(word));
            if (it != d->words.end()) spoken = it->second;
        }
        out += spoken;
        word.clear();
    };
    for (char c : text) {
        if (std::isalnum(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) >= 0x80) {
            word += c;
        } else {
            flush();
            out += c;
        }
    }
    flush();
    return out;
}

std::vector<int16_t> resample(const std::vector<int16_t>& in, int fromRate) {
    if (in.empty()) return {};
    std::vector<float> src(in.size());
    src_short_to_float_array(in.data(), src.data(), static_cast<int>(in.size()));
    const double ratio = static_cast<double>(kLineRate) / fromRate;
    std::vector<float> dst(static_cast<size_t>(static_cast<double>(in.size()) * ratio) + 64);
    SRC_DATA d{};
    d.data_in = src.data();
    d.input_frames = static_cast<long>(src.size());
    d.data_out = dst.data();
    d.output_frames = static_cast<long>(dst.size());
    d.src_ratio = ratio;
    if (src_simple(&d, SRC_SINC_FASTEST, 1) != 0) return {};
    std::vector<int16_t> out(static_cast<size_t>(d.output_frames_gen));
    src_float_to_short_array(dst.data(), out.data(), static_cast<int>(out.size()));
    return out;
}

// The 1..9 steps of speed, pitch and volume (0 = 5) and the 0..9 steps of the pause onto
// espeak-ng's own units; tavrix_tts_engine.h gives the table.
int step(int32_t value) { return value == 0 ? 5 : std::clamp(value, 1, 9); }

int espeakRate(int32_t speed) {
    static const int wordsPerMinute[10] = {0, 100, 115, 133, 152, espeakRATE_NORMAL, 201, 231, 266, 306};
    return wordsPerMinute[step(speed)];
}
int espeakPitch(int32_t pitch) { return 50 + 10 * (step(pitch) - 5); }
int espeakVolume(int32_t volume) {
    static const int amplitude[10] = {0, 25, 35, 50, 71, 100, 119, 141, 168, 200};
    return amplitude[step(volume)];
}
int espeakWordGap(int32_t pause) {
    static const int tensOfMs[10] = {0, 0, 0, 0, 0, 0, 1, 2, 4, 8};
    return tensOfMs[std::clamp(pause, 0, 9)];
}

// A text (a piece of one) at 8 kHz; false when espeak-ng failed. Takes espeak-ng's lock only.
bool synthesize(const Sound& sound, const std::string& text, std::vector<int16_t>& out) {
    std::lock_guard lk(gSpeakMu);
    if (!espeakReady()) return false;
    const Engine& e = engines()[static_cast<size_t>(sound.engine - 1)];
    const Voice& v = e.voices[static_cast<size_t>(sound.voice - 1)];
    if (espeak_SetVoiceByName(v.espeakName) != EE_OK) return false;
    espeak_SetParameter(espeakRATE, espeakRate(sound.rate), 0);
    espeak_SetParameter(espeakPITCH, espeakPitch(sound.pitch), 0);
    espeak_SetParameter(espeakVOLUME, espeakVolume(sound.volume), 0);
    espeak_SetParameter(espeakWORDGAP, espeakWordGap(sound.gap), 0);
    std::vector<int16_t> raw;
    gCollect = &raw;
    const espeak_ERROR rc = espeak_Synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_8BIT,
                                         nullptr, nullptr);
    espeak_Synchronize();
    gCollect = nullptr;
    if (rc != EE_OK) return false;
    out = resample(raw, gEspeakRate);
    return true;
}

uint8_t linearToAlaw(int16_t sample) {
    int pcm = sample;
    uint8_t mask = 0xD5;
    if (pcm < 0) {
        mask = 0x55;
        pcm = -pcm - 1;
    }
    static const int seg[8] = {0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF, 0x1FFF, 0x3FFF, 0x7FFF};
    int s = 0;
    while (s < 8 && pcm > seg[s]) ++s;
    if (s >= 8) return static_cast<uint8_t>(0x7F ^ mask);
    int a = s << 4;
    a |= s < 2 ? (pcm >> 4) & 0x0F : (pcm >> (s + 3)) & 0x0F;
    return static_cast<uint8_t>(a ^ mask);
}

uint8_t linearToUlaw(int16_t sample) {
    constexpr int kBias = 0x84, kClip = 32635;
    int pcm = sample;
    const int sign = pcm < 0 ? 0x80 : 0;
    if (pcm < 0) pcm = -pcm;
    pcm = std::min(pcm, kClip) + kBias;
    int exponent = 7;
    for (int mask = 0x4000; (pcm & mask) == 0 && exponent > 0; mask >>= 1) --exponent;
    const int mantissa = (pcm >> (exponent + 3)) & 0x0F;
    return static_cast<uint8_t>(~(sign | (exponent << 4) | mantissa));
}

void encode(const int16_t* in, uint8_t* out, size_t n, int32_t coding) {
    for (size_t i = 0; i < n; ++i) out[i] = coding == TTS_CODING_ULAW ? linearToUlaw(in[i]) : linearToAlaw(in[i]);
}

// A long text is spoken a piece at a time, as its audio is fetched: one caller's long text
// holds the engine (and every other line's call into it) only for one piece. A piece ends after
// a sentence, else at a space, at most kPieceChars long.
constexpr size_t kPieceChars = 240;

std::string takePiece(std::string& text) {
    if (text.size() <= kPieceChars) return std::exchange(text, {});
    size_t cut = std::string::npos;
    for (size_t i = kPieceChars / 4; i < kPieceChars; ++i)
        if (std::strchr(".!?;:\n", text[i]) != nullptr && (text[i + 1] == ' ' || text[i + 1] == '\n' || text[i + 1] == '\r'))
            cut = i + 1;
    if (cut == std::string::npos) {
        const size_t space = text.rfind(' ', kPieceChars);
        cut = space != std::string::npos && space > 0 ? space : kPieceChars;
    }
    std::string piece = text.substr(0, cut);
    text.erase(0, cut);
    return piece;
}

// Audio for at least `wanted` more samples of the channel, while text is left; nullptr when
// espeak-ng failed or the text was stopped meanwhile. gMu held on entry and return, let go
// while a piece is spoken.
Channel* speakAhead(std::unique_lock<std::mutex>& lk, int32_t id, size_t wanted) {
    Channel* ch = channelOf(id);
    while (ch && ch->audio.size() - ch->position < wanted && !ch->rest.empty()) {
        const std::string piece = applyDictionaries(*ch, takePiece(ch->rest));
        const Sound sound = ch->sound;
        const uint64_t text = ch->text;
        std::vector<int16_t> more;
        lk.unlock();
        const bool spoken = synthesize(sound, piece, more);
        lk.lock();
        ch = channelOf(id);
        if (!ch || ch->text != text) return nullptr;
        if (!spoken) {
            ch->speaking = false;
            ch->rest.clear();
            return nullptr;
        }
        ch->audio.erase(ch->audio.begin(), ch->audio.begin() + static_cast<std::ptrdiff_t>(ch->position));
        ch->position = 0;
        ch->audio.insert(ch->audio.end(), more.begin(), more.end());
    }
    return ch;
}

// The next block of the running text; TTS_END_OF_TEXT with the last one. gMu held.
int32_t serve(std::unique_lock<std::mutex>& lk, int32_t id, int32_t maxLength, uint8_t* buffer, int32_t coding,
              int32_t* outLength) {
    Channel* ch = channelOf(id);
    if (!ch) return TTS_ERR_CHANNEL;
    if (!ch->speaking) return TTS_ERR_NO_TEXT;
    const uint64_t text = ch->text;
    ch = speakAhead(lk, id, static_cast<size_t>(maxLength));
    if (!ch) {
        Channel* now = channelOf(id);
        return now && now->text == text ? TTS_ERR_SYNTHESIS : TTS_ERR_NO_TEXT;
    }
    const size_t n = std::min(static_cast<size_t>(maxLength), ch->audio.size() - ch->position);
    encode(ch->audio.data() + ch->position, buffer, n, coding);
    ch->position += n;
    if (outLength) *outLength = static_cast<int32_t>(n);
    if (ch->position < ch->audio.size() || !ch->rest.empty()) return 0;
    ch->speaking = false;
    ch->audio.clear();
    ch->position = 0;
    return TTS_END_OF_TEXT;
}

bool writeLe(std::FILE* f, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        if (std::fputc(static_cast<int>((v >> (8 * i)) & 0xFF), f) == EOF) return false;
    return true;
}

// RIFF WAVE, 8 kHz mono A-law, with a fact chunk as non-PCM waves carry.
bool writeAlawWave(const char* path, const std::vector<int16_t>& audio) {
    std::vector<uint8_t> data(audio.size());
    encode(audio.data(), data.data(), audio.size(), TTS_CODING_ALAW);
    // Only a regular file: a pipe or a device named as the target must not hold the caller.
    const int fd = tavrix::platform::openRegular(path, O_WRONLY | O_CREAT | O_TRUNC, 0640);
    if (fd < 0) return false;
    std::FILE* f = ::fdopen(fd, "wb");
    if (!f) {
        ::close(fd);
        return false;
    }
    const uint32_t n = static_cast<uint32_t>(data.size());
    bool ok = std::fwrite("RIFF", 1, 4, f) == 4 && writeLe(f, 4 + 26 + 12 + 8 + n + (n & 1), 4) &&
              std::fwrite("WAVEfmt ", 1, 8, f) == 8 && writeLe(f, 18, 4) && writeLe(f, 6, 2) && writeLe(f, 1, 2) &&
              writeLe(f, 8000, 4) && writeLe(f, 8000, 4) && writeLe(f, 1, 2) && writeLe(f, 8, 2) && writeLe(f, 0, 2) &&
              std::fwrite("fact", 1, 4, f) == 4 && writeLe(f, 4, 4) && writeLe(f, n, 4) &&
              std::fwrite("data", 1, 4, f) == 4 && writeLe(f, n, 4) && std::fwrite(data.data(), 1, n, f) == n;
    if (ok && (n & 1)) ok = std::fputc(0, f) != EOF;
    return std::fclose(f) == 0 && ok;
}

std::string textOf(const char* text, int32_t length) {
    if (!text) return {};
    if (length < 0) return text;
    return std::string(text, strnlen(text, static_cast<size_t>(length)));
}

}  // namespace

TTS_EXPORT int32_t TtsInitialize(int32_t* channel, int32_t, uint8_t* engineList) {
    if (!channel) return TTS_ERR_ARGUMENT;
    std::lock_guard lk(gMu);
    const int32_t id = gNextChannel++;
    gChannels[id] = Channel{};
    *channel = id;
    if (engineList) {
        std::memset(engineList, 0, TTS_ENGINE_LIST_SIZE);
        const auto& list = engines();
        const int32_t count = std::min<int32_t>(static_cast<int32_t>(list.size()), TTS_MAX_ENGINES);
        put32(engineList + 80, count);
        for (int32_t i = 0; i < count; ++i) {
            uint8_t* entry = engineList + 92 + 96 * i;
            put32(entry, list[static_cast<size_t>(i)].id);
            putName(entry + 44, 40, list[static_cast<size_t>(i)].name);
        }
    }
    return 0;
}

TTS_EXPORT int32_t TtsUninitialize(int32_t channel) {
    std::lock_guard lk(gMu);
    return gChannels.erase(channel) ? 0 : TTS_ERR_CHANNEL;
}

TTS_EXPORT int32_t TtsGetIdentity(int32_t, int32_t* version4) {
    if (!version4) return TTS_ERR_ARGUMENT;
    const int32_t v[4] = {1, 0, 0, 0};
    std::memcpy(version4, v, sizeof v);
    return 0;
}

TTS_EXPORT int32_t TtsSelectEngine(int32_t channel, int32_t engine, int32_t) {
    std::lock_guard lk(gMu);
    Channel* ch = channelOf(channel);
    if (!ch) return TTS_ERR_CHANNEL;
    if (engine < 1 || engine > static_cast<int32_t>(engines().size())) return TTS_ERR_ARGUMENT;
    ch->sound.engine = engine;
    ch->sound.voice = 1;
    return 0;
}

TTS_EXPORT int32_t TtsSelectVoice(int32_t channel, int32_t voice) {
    std::lock_guard lk(gMu);
    Channel* ch = channelOf(channel);
    if (!ch) return TTS_ERR_CHANNEL;
    const auto& voices = engines()[static_cast<size_t>(ch->sound.engine - 1)].voices;
    if (voice < 1 || voice > static_cast<int32_t>(voices.size())) return TTS_ERR_ARGUMENT;
    ch->sound.voice = voice;
    return 0;
}

TTS_EXPORT int32_t TtsSetFreq(int32_t channel, int32_t kiloHertz) {
    std::lock_guard lk(gMu);
    if (!channelOf(channel)) return TTS_ERR_CHANNEL;
    return kiloHertz == 8 ? 0 : TTS_ERR_ARGUMENT;
}

TTS_EXPORT int32_t TtsSelectCtxModeEx(int32_t channel, int32_t mode) {
    std::lock_guard lk(gMu);
    if (!channelOf(channel)) return TTS_ERR_CHANNEL;
    return mode >= 0 && mode <= kModeCount ? 0 : TTS_ERR_ARGUMENT;
}

TTS_EXPORT int32_t TtsSetSpeechMode(int32_t channel, int32_t, int32_t speech3, int32_t, int32_t speech1,
                                    int32_t speech2, int32_t speech4, int32_t) {
    std::lock_guard lk(gMu);
    Channel* ch = channelOf(channel);
    if (!ch) return TTS_ERR_CHANNEL;
    ch->sound.rate = speech1;
    ch->sound.pitch = speech2;
    ch->sound.volume = speech3;
    ch->sound.gap = speech4;
    return 0;
}

TTS_EXPORT int32_t TtsGetVoiceInfo(int32_t channel, uint8_t* info) {
    std::lock_guard lk(gMu);
    Channel* ch = channelOf(channel);
    if (!ch) return TTS_ERR_CHANNEL;
    if (!info) return TTS_ERR_ARGUMENT;
    std::memset(info, 0, TTS_VOICE_INFO_SIZE);
    const auto& voices = engines()[static_cast<size_t>(ch->sound.engine - 1)].voices;
    const int32_t count = std::min<int32_t>(static_cast<int32_t>(voices.size()), TTS_MAX_VOICES);
    put32(info + 40, count);
    for (int32_t i = 0; i < count; ++i) {
        uint8_t* entry = info + 44 + 72 * i;
        put32(entry, i + 1);
        putName(entry + 12, 40, voices[static_cast<size_t>(i)].name);
    }
    return 0;
}

TTS_EXPORT int32_t TtsGetCtxModeInfoEx(int32_t channel, int32_t engine, uint8_t* info) {
    std::lock_guard lk(gMu);
    if (!channelOf(channel)) return TTS_ERR_CHANNEL;
    if (!info || engine < 1 || engine > static_cast<int32_t>(engines().size())) return TTS_ERR_ARGUMENT;
    std::memset(info, 0, TTS_MODE_INFO_SIZE);
    put32(info + 40, kModeCount);
    for (int32_t i = 0; i < kModeCount; ++i) {
        uint8_t* entry = info + 44 + 160 * i;
        put32(entry, i + 1);
        putName(entry + 20, 20, kModes[i]);
    }
    return 0;
}

// Far above any dictionary a project keeps.
constexpr size_t kDictionaryLimit = size_t{16} << 20;

// A dictionary file: one "word=spoken text" a line; other lines are ignored.
TTS_EXPORT int32_t TtsLoadUsrDict(int32_t channel, int32_t* dictionary, const char* file) {
    std::lock_guard lk(gMu);
    Channel* ch = channelOf(channel);
    if (!ch) return TTS_ERR_CHANNEL;
    if (!dictionary || !file) return TTS_ERR_ARGUMENT;
    std::string bytes;
    int err = 0;
    if (!tavrix::platform::readWhole(file, bytes, err, kDictionaryLimit)) return TTS_ERR_DICTIONARY;
    std::istringstream in(bytes);
    auto d = std::make_unique<Dictionary>();
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t eq = line.find('=');
        if (eq == std::string::npos || eq == 0) continue;
        d->words[lower(line.substr(0, eq))] = line.substr(eq + 1);
    }
    ch->dictionaries.push_back(std::move(d));
    *dictionary = static_cast<int32_t>(ch->dictionaries.size());
    return 0;
}

TTS_EXPORT int32_t TtsEnableUsrDict(int32_t channel, int32_t dictionary, int32_t on) {
    std::lock_guard lk(gMu);
    Channel* ch = channelOf(channel);
    if (!ch) return TTS_ERR_CHANNEL;
    if (dictionary < 1 || dictionary > static_cast<int32_t>(ch->dictionaries.size())) return TTS_ERR_DICTIONARY;
    ch->dictionaries[static_cast<size_t>(dictionary - 1)]->enabled = on != 0;
    return 0;
}

TTS_EXPORT int32_t TtsUnloadAllUsrDict(int32_t channel) {
    std::lock_guard lk(gMu);
    Channel* ch = channelOf(channel);
    if (!ch) return TTS_ERR_CHANNEL;
    ch->dictionaries.clear();
    return 0;
}

// A whole text into a wave file, a piece at a time, so other channels get espeak-ng between
// the pieces of a long text.
TTS_EXPORT int32_t TtsGenPcmFile(int32_t channel, const char* text, int32_t length, const char* waveFile,
                                 int32_t format, int32_t, int32_t, void*) {
    std::string rest = textOf(text, length);
    std::vector<int16_t> audio;
    {
        std::lock_guard lk(gMu);
        if (!channelOf(channel)) return TTS_ERR_CHANNEL;
        if (!waveFile || format != TTS_FILE_ALAW) return TTS_ERR_ARGUMENT;
    }
    do {
        std::string piece;
        Sound sound;
        {
            std::lock_guard lk(gMu);
            Channel* ch = channelOf(channel);
            if (!ch) return TTS_ERR_CHANNEL;
            piece = applyDictionaries(*ch, takePiece(rest));
            sound = ch->sound;
        }
        std::vector<int16_t> more;
        if (!synthesize(sound, piece, more)) return TTS_ERR_SYNTHESIS;
        audio.insert(audio.end(), more.begin(), more.end());
    } while (!rest.empty());
    return writeAlawWave(waveFile, audio) ? 0 : TTS_ERR_FILE;
}

TTS_EXPORT int32_t TtsGenPcmBuf(int32_t channel, const char* text, int32_t length, int32_t coding, int32_t,
                                int32_t maxLength, uint8_t* buffer, int32_t* outLength, void*) {
    std::unique_lock lk(gMu);
    Channel* ch = channelOf(channel);
    if (!ch) return TTS_ERR_CHANNEL;
    if ((coding != TTS_CODING_ALAW && coding != TTS_CODING_ULAW) || maxLength <= 0 || !buffer)
        return TTS_ERR_ARGUMENT;
    ++ch->text;
    ch->audio.clear();
    ch->position = 0;
    ch->rest = textOf(text, length);
    ch->speaking = true;
    return serve(lk, channel, maxLength, buffer, coding, outLength);
}

TTS_EXPORT int32_t TtsGenNextPcmBuf(int32_t channel, int32_t maxLength, uint8_t* buffer, int32_t coding,
                                    int32_t* outLength, void*) {
    std::unique_lock lk(gMu);
    Channel* ch = channelOf(channel);
    if (!ch) return TTS_ERR_CHANNEL;
    if ((coding != TTS_CODING_ALAW && coding != TTS_CODING_ULAW) || maxLength <= 0 || !buffer)
        return TTS_ERR_ARGUMENT;
    return serve(lk, channel, maxLength, buffer, coding, outLength);
}

TTS_EXPORT int32_t TtsStopSpeech(int32_t channel, int32_t) {
    std::lock_guard lk(gMu);
    Channel* ch = channelOf(channel);
    if (!ch) return TTS_ERR_CHANNEL;
    ch->speaking = false;
    ++ch->text;
    ch->audio.clear();
    ch->position = 0;
    ch->rest.clear();
    return 0;
}
