// Talk-off: characters the DTMF detectors report on speech that holds no digits, and their
// CPU time per channel-second. The corpus is German speech from espeak-ng at 8000 Hz.
// Tolerance: the 16 keys with both tones off their nominal frequency by -3.5% to +3.5% (a
// receiver must take +-1.5%), counted for our detector and spandsp's receiver.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <spandsp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "media/HandwaveDtmf.h"

// Feeds the same 8000 Hz samples in blocks to zelo32::DtmfDetector and to spandsp's receiver and
// reports the characters each gives and its speed. Speech() is synthesised once per process by
// outside programs, and a character reported on it is a false one. KeysOffBy() computes sixteen
// key tones with shifted frequencies, and a character missing there is a lost key. Each pass of a
// timed loop starts its detector afresh, so the text handed to Report or ReportKeys is that of the
// last pass alone.
extern char** environ;

namespace {

// 20 ms of sound. The loops feed whole blocks, so up to 159 samples at the end of an input are
// left out.
constexpr std::size_t kBlock = 160;

const char* const kText =
    "Guten Tag, Sie sind mit dem Kundendienst verbunden. Unsere Mitarbeiter sind im Moment alle im "
    "Gespräch. Bitte haben Sie noch etwas Geduld, wir sind gleich für Sie da. Wenn Sie Fragen zu Ihrer "
    "Rechnung haben, halten Sie bitte Ihre Kundennummer bereit. Für Auskünfte über Lieferungen nennen "
    "Sie uns bitte das Datum Ihrer Bestellung. Vielen Dank für Ihren Anruf und auf Wiederhören. "
    "Zwischen Mittwoch und Freitag erreichen Sie uns auch am Abend. Schöne Grüße aus Berlin, Hamburg, "
    "München und Köln. Die Sonne scheint, die Vögel singen, und der Zug fährt pünktlich ab.";

// Runs a program found through PATH, with its output discarded, and waits for it. True means it
// started and exited with 0; a missing program, a signal or another exit code gives false. args
// must hold at least the program name.
bool Run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    // The pointers lead into the strings of args, which outlive the spawn. The list must end in a
    // null pointer.
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const bool started = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&fa);
    int status = 0;
    // waitpid is reached only after a successful start; with pid still 0 it would wait for any
    // child of the process group.
    return started && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Speech of several voices and speeds, 8000 Hz 16-bit; empty when the tools are missing.
const std::vector<std::int16_t>& Speech() {
    // Built at the first call, which the benchmarks make before their timed loops, so synthesis is
    // not timed and both detectors get the same samples.
    static const std::vector<std::int16_t> speech = [] {
        std::vector<std::int16_t> all;
        char dir[] = "/tmp/talkoff-XXXXXX";
        if (!mkdtemp(dir)) return all;
        const std::string wav = std::string(dir) + "/s.wav", raw = std::string(dir) + "/s.raw";
        for (const char* voice : {"de", "de+f3", "de+m3"}) {
            for (const char* speed : {"130", "175"}) {
                // A voice and speed that fails is left out, so the corpus may hold fewer than six
                // recordings; speech_s shows its real length.
                if (!Run({"espeak-ng", "-v", voice, "-s", speed, "-w", wav, kText})) continue;
                // Turns the recording into bare samples without a header, so the bytes can be
                // copied as they are, and sets its peak to -3 dB so the voices are equally loud at
                // their peaks.
                if (!Run({"sox", wav, "-r", "8000", "-c", "1", "-e", "signed-integer", "-b", "16", "-t", "raw", raw,
                          "gain", "-n", "-3"}))
                    continue;
                std::ifstream f(raw, std::ios::binary);
                std::vector<char> bytes{std::istreambuf_iterator<char>(f), {}};
                const std::size_t n = bytes.size() / 2;
                const std::size_t at = all.size();
                all.resize(at + n);
                std::memcpy(all.data() + at, bytes.data(), n * 2);
            }
        }
        std::remove(wav.c_str());
        std::remove(raw.c_str());
        // rmdir takes only an empty directory, so both files go first.
        rmdir(dir);
        return all;
    }();
    return speech;
}

// got must come from one pass, or false_digits would grow with the iteration count. The rate
// counter multiplies by the iterations and divides by the CPU time: 120 s of speech handled in
// 0.06 s per pass give 2000 channel-seconds per second.
void Report(benchmark::State& state, const std::vector<std::int16_t>& s, const std::string& got) {
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(s.size()));
    state.counters["speech_s"] = static_cast<double>(s.size()) / 8000.0;
    state.counters["false_digits"] = static_cast<double>(got.size());
    state.counters["channel_s_per_s"] =
        benchmark::Counter(static_cast<double>(s.size()) / 8000.0, benchmark::Counter::kIsIterationInvariantRate);
    state.SetLabel(got.empty() ? "none" : got);
}

void Ours_TalkOff(benchmark::State& state) {
    const auto& s = Speech();
    if (s.empty()) return state.SkipWithError("espeak-ng or sox missing");
    zelo32::DtmfDetector d;
    std::string got;
    for (auto _ : state) {
        d.Init(0);
        got.clear();
        for (std::size_t i = 0; i + kBlock <= s.size(); i += kBlock) got += d.Step(s.data() + i, kBlock);
    }
    Report(state, s, got);
}

void Spandsp_TalkOff(benchmark::State& state) {
    const auto& s = Speech();
    if (s.empty()) return state.SkipWithError("espeak-ng or sox missing");
    std::string got;
    for (auto _ : state) {
        // Without a callback the receiver gathers its digits until dtmf_rx_get fetches them.
        // Creating and freeing it belong to the timed pass.
        dtmf_rx_state_t* rx = dtmf_rx_init(nullptr, nullptr, nullptr);
        char digits[256] = {};
        for (std::size_t i = 0; i + kBlock <= s.size(); i += kBlock) dtmf_rx(rx, s.data() + i, kBlock);
        dtmf_rx_get(rx, digits, sizeof digits - 1);
        got = digits;
        dtmf_rx_free(rx);
    }
    Report(state, s, got);
}

// Row by row as on the keypad: index / 4 is the row and index % 4 the column. Index 5 is '5', with
// 770 and 1336 Hz.
const char* const kKeys = "123A456B789C*0#D";

// The 16 keys, 100 ms each at -10 dBm0 per tone, 100 ms apart, frequencies off by permille/1000.
std::vector<std::int16_t> KeysOffBy(int permille) {
    static const double kRows[] = {697, 770, 852, 941}, kColumns[] = {1209, 1336, 1477, 1633};
    // A full-scale sine is +3.14 dBm0, so -10 dBm0 lies 13.14 dB below it, an amplitude of about
    // 7218. Two tones together reach at most 14437 and fit 16 bits.
    const double amplitude = 32767.0 * std::pow(10.0, (-10.0 - 3.14) / 20.0);
    const double factor = 1.0 + permille / 1000.0;
    std::vector<std::int16_t> s;
    for (int key = 0; key < 16; ++key) {
        // The pause grows by 37 samples per key, so the tones start at different places within the
        // 160-sample blocks: at 0, 37 and 111 for the first three keys.
        s.insert(s.end(), 800 + static_cast<std::size_t>(key * 37), 0);
        for (int t = 0; t < 800; ++t) {
            const double x = amplitude * (std::sin(2 * M_PI * kRows[key / 4] * factor * t / 8000 + key) +
                                          std::sin(2 * M_PI * kColumns[key % 4] * factor * t / 8000 + 2.0 * key));
            s.push_back(static_cast<std::int16_t>(std::lround(x)));
        }
    }
    // Silence after the last key, so the samples left over after the last whole block hold no
    // tone.
    s.insert(s.end(), 1000, 0);
    return s;
}

// A key counts as found wherever it appears, whatever the order and however often. 16 keys_found
// with 18 characters means two characters too many.
void ReportKeys(benchmark::State& state, const std::vector<std::int16_t>& s, const std::string& got) {
    int found = 0;
    for (int k = 0; k < 16; ++k) found += got.find(kKeys[k]) != std::string::npos;
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(s.size()));
    state.counters["deviation_permille"] = static_cast<double>(state.range(0));
    state.counters["keys_found"] = found;
    state.counters["characters"] = static_cast<double>(got.size());
    state.SetLabel(got.empty() ? "none" : got);
}

void Ours_Tolerance(benchmark::State& state) {
    const auto s = KeysOffBy(static_cast<int>(state.range(0)));
    zelo32::DtmfDetector d;
    std::string got;
    for (auto _ : state) {
        d.Init(0);
        got.clear();
        for (std::size_t i = 0; i + kBlock <= s.size(); i += kBlock) got += d.Step(s.data() + i, kBlock);
    }
    ReportKeys(state, s, got);
}

void Spandsp_Tolerance(benchmark::State& state) {
    const auto s = KeysOffBy(static_cast<int>(state.range(0)));
    std::string got;
    for (auto _ : state) {
        dtmf_rx_state_t* rx = dtmf_rx_init(nullptr, nullptr, nullptr);
        char digits[256] = {};
        for (std::size_t i = 0; i + kBlock <= s.size(); i += kBlock) dtmf_rx(rx, s.data() + i, kBlock);
        dtmf_rx_get(rx, digits, sizeof digits - 1);
        got = digits;
        dtmf_rx_free(rx);
    }
    ReportKeys(state, s, got);
}

BENCHMARK(Ours_TalkOff);
BENCHMARK(Spandsp_TalkOff);
// The arguments are in permille: -35 is a factor of 0.965, which moves 697 Hz to about 672.6 Hz.
BENCHMARK(Ours_Tolerance)->Arg(-35)->Arg(-25)->Arg(-15)->Arg(0)->Arg(15)->Arg(25)->Arg(35);
BENCHMARK(Spandsp_Tolerance)->Arg(-35)->Arg(-25)->Arg(-15)->Arg(0)->Arg(15)->Arg(25)->Arg(35);

}  // namespace
