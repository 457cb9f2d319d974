#pragma once
// The speech elements on the real telephony library, its espeak-ng and pocketsphinx engines
// and the simulated exchange: the engines registered as the service finds them, the caller's
// words made with espeak-ng, and what the caller heard measured.
#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "elements_e2e_fixture.h"
#include "tavrix_asr_engine.h"
#include "txElementsSpeech.h"

namespace tavrix::service::test {

// The engine's store of speech contexts in a folder, opened through the adapter as the designer
// opens it; the service started meanwhile finds it there. Given back at the end of its scope.
class AsrStore {
public:
    explicit AsrStore(const std::string& folder) {
        ::setenv("TAVRIX_ASR_DATA", folder.c_str(), 1);
        engine_ = ::dlopen(ASR_ADAPTER_PATH, RTLD_NOW | RTLD_LOCAL);
        if (!engine_) return;
        open = reinterpret_cast<asrCtxOpenFn>(::dlsym(engine_, "asrCtxOpen"));
        close = reinterpret_cast<asrCtxCloseFn>(::dlsym(engine_, "asrCtxClose"));
        add = reinterpret_cast<asrCtxAddWordExFn>(::dlsym(engine_, "asrCtxAddWordEx"));
        create_ = reinterpret_cast<asrCtxCreateFn>(::dlsym(engine_, "asrCtxCreate"));
        db = reinterpret_cast<asrDbOpenFn>(::dlsym(engine_, "asrDbOpen"))("ASR1500 - Telephone");
    }
    ~AsrStore() {
        if (engine_) ::dlclose(engine_);
        ::unsetenv("TAVRIX_ASR_DATA");
    }
    AsrStore(const AsrStore&) = delete;
    AsrStore& operator=(const AsrStore&) = delete;
    bool Opened() const { return engine_ && db >= ASR_FIRST_HANDLE; }
    // A context of these words of the language made in the store and closed again.
    void Context(const std::string& language, const std::string& name, const std::vector<std::string>& words) {
        ASSERT_TRUE(Opened()) << ::dlerror();
        ASSERT_EQ(create_(db, "tavrix", language.c_str(), "General", name.c_str()), 0);
        const int32_t ctx = open(db, "tavrix", name.c_str(), 1);
        ASSERT_GE(ctx, ASR_FIRST_HANDLE);
        for (const std::string& w : words) EXPECT_EQ(add(ctx, 0, language.c_str(), w.c_str(), 0, 0, 0, 0), 0) << w;
        close(ctx, 1);
    }
    asrCtxOpenFn open = nullptr;
    asrCtxCloseFn close = nullptr;
    asrCtxAddWordExFn add = nullptr;
    int32_t db = -1;

private:
    void* engine_ = nullptr;
    asrCtxCreateFn create_ = nullptr;
};

class SpeechE2e : public ElementsE2e {
protected:
    void SetUp() override {
        ElementsE2e::SetUp();
        if (HasFatalFailure()) return;
        // A controller with an echo canceller.
        exchange_.Stop();
        nlohmann::json controllers = nlohmann::json::array({{{"preset", "bri"}, {"global_options", "0x2D9"}}});
        ASSERT_TRUE(exchange_.Start(nlohmann::json{{"controllers", controllers}})) << exchange_.Error();
        exchange_.ExportEnvironment();
        const std::string libraries = "Software\\Morvane\\Tavrix\\Libraries";
        RegText(libraries, "ASR32313.DLL", ASR_ADAPTER_PATH);
        RegText(libraries, "TTSMGR60.DLL", TTS_ADAPTER_PATH);
        RegText(libraries, "RSMGR10.DLL", TTS_ADAPTER_PATH);
    }
    // The engine with its projects loaded and the installation of their speech contexts (on a
    // thread of its own) ended.
    TTavrixService& Start() {
        TTavrixService& e = ElementsE2e::Start();
        EXPECT_TRUE(Pump([&] { return !e.ContextsInstalling; })) << status_.All();
        return e;
    }
    // The caller says a recorded word between two silences.
    bool Say(int call, const std::string& wave) {
        return Sim().Play(call, {{"kind", "silence"}, {"ms", 300}}) &&
               Sim().Play(call, {{"kind", "wave"}, {"path", wave}}) &&
               Sim().Play(call, {{"kind", "silence"}, {"ms", 1000}});
    }
    // Waits until the line's recognition element of type E listens.
    template <class E>
    bool Listening(tLine& line) {
        return Pump([&] {
            auto* w = Current<E>(line);
            return w && w->Phase == tRecognitionCycleElement::phListening;
        });
    }
    // A word as the caller says it: espeak-ng (its voice "en" or another, at its default speed
    // or the words a minute given), then 8 kHz A-law for the exchange.
    std::string Word(const std::string& word, const std::string& voice = "en", int wordsPerMinute = 0) {
        const std::string raw = dir_ + "/" + word + "-raw.wav", wave = dir_ + "/" + word + ".wav";
        const std::string speed = wordsPerMinute > 0 ? " -s " + std::to_string(wordsPerMinute) : "";
        EXPECT_EQ(std::system(("espeak-ng -v " + voice + speed + " -w '" + raw + "' '" + word + "'").c_str()), 0);
        EXPECT_EQ(std::system(("sox -D '" + raw + "' -r 8000 -c 1 -e a-law '" + wave + "'").c_str()), 0);
        return wave;
    }
    // "seven" as a person says it (from the recordings scripts/setup.sh installs), 8 kHz A-law:
    // the recogniser scores synthetic words lower than human ones.
    std::string HumanSeven() {
        const std::string wave = dir_ + "/seven.wav";
        EXPECT_EQ(std::system(("sox -D " + std::string(kTestData) + "/cards/003.wav -r 8000 -c 1 -e a-law '" + wave +
                               "' trim 0.04 =0.62")
                                  .c_str()),
                  0);
        return wave;
    }
    static bool HaveHumanWords() { return fs::is_directory(kTestData); }
    static constexpr const char* kTestData = "/usr/share/pocketsphinx/test/data";
    static std::string Project(const std::string& name, const std::string& elements) {
        return "voice_version='III/338'\r\nproject '" + name + "'\r\n\r\n" + elements + "end_project\r\n\r\n";
    }
    // menu/menu.trx: a word branch "Wahl" on yes and no (the engine's "yesno" context), yes to
    // the end "Ja", no to the end "Nein"; or on other words of another context.
    void WriteYesNoMenu(const std::string& yes = "yes", const std::string& no = "no",
                        const std::string& context = "yesno") {
        std::string on;
        for (int i = 0; i < 32; ++i)
            on += "on " + std::to_string(i) +
                  (i == 0 ? " '" + yes + "' goto 3" : i == 1 ? " '" + no + "' goto 4 2" : std::string(" '' goto 0")) +
                  "\r\n";
        WriteProject("menu/menu.trx",
                     Project("menu", "element 1 of start_type\r\nname='Start'\r\ngoto 2\r\nend\r\n\r\n"
                                     "element 2 of word_branch_type\r\nname='Wahl'\r\nspeech='\"\"' 0\r\n" + on +
                                     "context='" + context + "'\r\ntimeout=20\r\ntimeout_type=0\r\nerror_type=0\r\n"
                                     "border=0\r\nmaxerror=3\r\nend\r\n\r\n"
                                     "element 3 of disconnect_type\r\nname='Ja'\r\ntimeout=1\r\nend\r\n\r\n"
                                     "element 4 of disconnect_type\r\nname='Nein'\r\ntimeout=1\r\nend\r\n\r\n"));
    }
    // asr/asr.trx: a word element "Frage" on the ten English digits (context "digits") that
    // stores the word in Antwort$ and hangs up; its prompt a short tone.
    void WriteDigitsMenu() {
        Tone(data_ + "asr/wave/frage.wav", 440, 0.4);
        std::string digits;
        for (const char* d : {"zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine"})
            digits += std::string("word='") + d + "'\r\n";
        WriteProject("asr/asr.trx",
                     Project("asr", "element 1 of start_type\r\nname='Start'\r\ngoto 2\r\nend\r\n\r\n"
                                    "element 2 of word_type\r\nname='Frage'\r\ngoto 3\r\n"
                                    "speech='\"frage\"' 0\r\nvariable='Antwort$'\r\n" + digits +
                                    "context='digits'\r\ntimeout=60\r\nborder=0\r\nmaxerror=9\r\nend\r\n\r\n"
                                    "element 3 of disconnect_type\r\nname='Ende'\r\ntimeout=1\r\nend\r\n\r\n"));
    }
    template <class T>
    static T* Current(tLine& line) {
        return dynamic_cast<T*>(line.CurrentElement.load());
    }
    bool EchoCancellerRequests(int& on, int& off) {
        on = off = 0;
        for (const auto& e : Sim().Log(0, "FACILITY_REQ")) {
            if (e.value("dir", "") != "in" || e["fields"].value("FacilitySelector", 0) != 8) continue;
            const std::string hex = e["fields"].value("FacilityRequestParameter", std::string());
            // The function word first: 1 on, 2 off (little-endian).
            if (hex.starts_with("0100")) ++on;
            if (hex.starts_with("0200")) ++off;
        }
        return true;
    }
    // Level (RMS in dBFS) and length of a sound, from its first to its last sample above line
    // silence (which decodes to +-8).
    struct Sound {
        double dbfs = -100, seconds = 0;
    };
    static Sound Measure(const std::vector<int16_t>& pcm) {
        auto loud = [](int16_t s) { return std::abs(s) > 32; };
        const auto first = std::find_if(pcm.begin(), pcm.end(), loud);
        const auto last = std::find_if(pcm.rbegin(), pcm.rend(), loud).base();
        if (first >= last) return {};
        double sum = 0;
        for (auto it = first; it != last; ++it) sum += static_cast<double>(*it) * *it;
        const double n = static_cast<double>(last - first);
        return {10 * std::log10(sum / n / (32768.0 * 32768.0)), n / 8000};
    }
    Sound Heard(int call) {
        const std::string heard = dir_ + "/heard.wav";
        if (!Sim().Captured(call, heard).value("ok", false)) return {};
        return Measure(WaveSamples(heard));
    }
    // A wave file the speech element wrote (8 kHz A-law), measured as linear samples.
    Sound Written(const std::string& file) {
        const std::string pcm = dir_ + "/linear.wav";
        if (std::system(("sox -D '" + file + "' -e signed -b 16 '" + pcm + "'").c_str()) != 0) return {};
        return Measure(WaveSamples(pcm));
    }
    // The menu written and its number 310 called: the caller says the wave, the branch leaves
    // through `exit` ("0: Nein") with `word` heard, and the call ends. The status lines seen.
    void SaidChoosesItsBranch(const std::string& wave, const std::string& exit, const std::string& word,
                              std::string* seen = nullptr) {
        TTavrixService& e = Start();
        ASSERT_TRUE(e.ContextsInstalled) << status_.All();
        tLine& line = e.Lines[0];
        ASSERT_TRUE(Sim().Set({{"pacing", "realtime"}}));
        const int call = Sim().Offer({{"ctrl", 1}, {"called", "310"}, {"calling", "0301234"}});
        ASSERT_GE(call, 0) << Sim().LastReply().dump();
        ASSERT_TRUE(Listening<tWortVerzweigungElement>(line)) << status_.All();
        EXPECT_TRUE(KeyInputOn());  // a branch has keys
        ASSERT_TRUE(Say(call, wave));
        ASSERT_TRUE(Pump([&] { return status_.All().find(exit) != std::string::npos; })) << status_.All();
        const std::string all = status_.All();
        EXPECT_NE(all.find("Wahl" + line.Text(204) + word + " ("), std::string::npos) << all;
        if (seen) *seen = all;
        Tick(2);
        ASSERT_TRUE(Pump([&] { return line.ProjectState() == psIdle; })) << status_.All();
    }
    // The yes/no menu called: the caller says "no" in the espeak-ng voice given, the branch takes it.
    void NoChoosesItsBranch(const std::string& voice) {
        WriteYesNoMenu();
        Number(1, "310", "menu\\menu.trx", {{"waittime", "0"}});
        std::string all;
        ASSERT_NO_FATAL_FAILURE(SaidChoosesItsBranch(Word("no", voice), "0: Nein", "no", &all));
        EXPECT_NE(all.find("Wahl" + engine_->Lines[0].Text(205) + "1\n"), std::string::npos) << all;
    }
    // The caller hears speech at a telephone's speaking level, neither whispered nor clipped.
    static void ExpectSpeechLevel(const Sound& s) {
        EXPECT_GT(s.dbfs, -30) << "the caller heard almost nothing";
        EXPECT_LT(s.dbfs, -10) << "the caller heard it too loud";
        EXPECT_GT(s.seconds, 0.5);
    }
};

}  // namespace tavrix::service::test
