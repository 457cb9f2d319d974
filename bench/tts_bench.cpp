// The first block of a short greeting, as a line asks the adapter for it: alone, and while
// another line speaks a long text (its blocks fetched at line pace, 160 bytes each 20 ms).
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "tavrix_tts_engine.h"

namespace {

// Entry points looked up once in a shared library. The handle is not closed, so the pointers stay
// valid until the process ends.
struct Adapter {
    TtsInitializeFn init = nullptr;
    TtsSelectEngineFn engine = nullptr;
    TtsSelectVoiceFn voice = nullptr;
    TtsSetFreqFn freq = nullptr;
    TtsGenPcmBufFn first = nullptr;
    TtsGenNextPcmBufFn next = nullptr;
    TtsStopSpeechFn stop = nullptr;

    static Adapter& get() {
        static Adapter a = [] {
            Adapter x;
            // TAVRIX_TTS_ADAPTER: another build of the adapter, to compare with.
            const char* other = std::getenv("TAVRIX_TTS_ADAPTER");
            // An unset or empty variable falls back to the built-in path. RTLD_NOW binds the
            // library's functions at load, so the first timed call does not pay for lazy binding.
            void* h = ::dlopen(other && *other ? other : TTS_ADAPTER_PATH, RTLD_NOW | RTLD_LOCAL);
            if (!h) std::abort();
            x.init = reinterpret_cast<TtsInitializeFn>(::dlsym(h, "TtsInitialize"));
            x.engine = reinterpret_cast<TtsSelectEngineFn>(::dlsym(h, "TtsSelectEngine"));
            x.voice = reinterpret_cast<TtsSelectVoiceFn>(::dlsym(h, "TtsSelectVoice"));
            x.freq = reinterpret_cast<TtsSetFreqFn>(::dlsym(h, "TtsSetFreq"));
            x.first = reinterpret_cast<TtsGenPcmBufFn>(::dlsym(h, "TtsGenPcmBuf"));
            x.next = reinterpret_cast<TtsGenNextPcmBufFn>(::dlsym(h, "TtsGenNextPcmBuf"));
            x.stop = reinterpret_cast<TtsStopSpeechFn>(::dlsym(h, "TtsStopSpeech"));
            return x;
        }();
        return a;
    }
    int32_t channel() const {
        int32_t ch = 0;
        uint8_t list[4096] = {};
        // Each call opens a further channel. init writes the number that the other three calls
        // need, so the order is fixed, and the first non-zero result aborts the run.
        if (init(&ch, 0, list) != 0 || engine(ch, 1, 1) != 0 || voice(ch, 1) != 0 || freq(ch, 8) != 0) std::abort();
        return ch;
    }
};

// 3,872 characters of running text in sentences, as an operator's long announcement.
std::string LongText() {
    const std::string sentence =
        "Dies ist ein langer Text, den eine Leitung vorliest, waehrend andere Anrufer begruesst werden. ";
    // Only whole sentences are added: 40 of 95 characters make 3,800, and a 41st would pass the
    // limit.
    std::string t;
    while (t.size() + sentence.size() <= 3872) t += sentence;
    return t;
}

void BM_GreetingFirstBlock(benchmark::State& state) {
    Adapter& a = Adapter::get();
    const bool busy = state.range(0) != 0;
    const int32_t greeter = a.channel();
    std::atomic<bool> run{busy};
    std::thread speaker;
    if (busy) {
        speaker = std::thread([&] {
            // The speaker has a channel of its own, so the two lines meet only inside the adapter.
            const int32_t ch = a.channel();
            const std::string text = LongText();
            uint8_t block[160];
            while (run) {
                int32_t n = 0;
                int32_t rc = a.first(ch, text.c_str(), static_cast<int32_t>(text.size()), TTS_CODING_ALAW, 0,
                                     sizeof block, block, &n, nullptr);
                // A non-zero result ends this reading, and the outer loop starts the text again to
                // keep the load up. Checking run at each block lets the thread finish soon after
                // it is cleared.
                while (run && rc == 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    rc = a.next(ch, sizeof block, block, TTS_CODING_ALAW, &n, nullptr);
                }
                a.stop(ch, 0);
            }
        });
    }
    const std::string greeting = "Willkommen.";
    uint8_t block[160];
    for (auto _ : state) {
        int32_t n = 0;
        const auto t0 = std::chrono::steady_clock::now();
        // Only this call lies between the two clock readings; stopping and sleeping stay out of
        // the result.
        const int32_t rc = a.first(greeter, greeting.c_str(), static_cast<int32_t>(greeting.size()), TTS_CODING_ALAW,
                                   0, sizeof block, block, &n, nullptr);
        const auto t1 = std::chrono::steady_clock::now();
        a.stop(greeter, 0);
        // A short greeting may already end within its first block, so the end of the text counts
        // as success.
        if (rc != 0 && rc != TTS_END_OF_TEXT) state.SkipWithError("greeting not spoken");
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        // A new greeting every 50 ms, so the long text's pieces fall between them.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The thread uses a and run by reference, so it must be told to stop and then joined before
    // this function returns.
    run = false;
    if (speaker.joinable()) speaker.join();
}

// Manual time makes the value from SetIterationTime count. With the 50 ms pause, 60 iterations
// take at least 3 seconds per case.
BENCHMARK(BM_GreetingFirstBlock)
    ->ArgName("other_line_speaks_3872_chars")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(60);

}  // namespace

BENCHMARK_MAIN();
