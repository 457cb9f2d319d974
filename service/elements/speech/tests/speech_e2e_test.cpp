// The speech elements on the real telephony library, its espeak-ng and pocketsphinx engines
// and the simulated exchange: the caller's word (espeak-ng audio, or a word of the human
// recordings of pocketsphinx-testdata, that the exchange plays) reaches the project's variable,
// and speech reaches the caller.
#include "speech_e2e_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <optional>
#include <random>
#include <regex>
#include <sstream>

#include "EngineLoop.h"
#include "NoPermissionOverride.h"
#include "TxparseFuncs.h"
#include "txLineCallFiles.h"

namespace tavrix::service::test {
namespace {

TEST_F(SpeechE2e, TheCallersSevenEndsInTheVariableWithItsScore) {
    if (!HaveHumanWords()) GTEST_SKIP() << "the package pocketsphinx-testdata is not installed";
    Tone(data_ + "asr/wave/frage.wav", 440, 0.4);
    WriteProject("asr/asr.trx",
                 Project("asr", "element 1 of start_type\r\nname='Start'\r\ngoto 2\r\nend\r\n\r\n"
                                "element 2 of word_type\r\nname='Frage'\r\ngoto 3\r\n"
                                "speech='\"frage\"' 0\r\nvariable='Antwort$'\r\nword='seven'\r\nword='eight'\r\n"
                                "context='yesno'\r\ntimeout=20\r\nborder=0\r\nmaxerror=3\r\necho_cancel\r\n"
                                "end\r\n\r\n"
                                "element 3 of assignment_type\r\nname='Merken'\r\ngoto 4\r\n"
                                "assign Score = QX_ASRConfidence\r\nend\r\n\r\n"
                                "element 4 of disconnect_type\r\nname='Ende'\r\ntimeout=1\r\nend\r\n\r\n"));
    Number(1, "300", "asr\\asr.trx", {{"waittime", "0"}});
    const std::string seven = HumanSeven();
    TTavrixService& e = Start();
    ASSERT_TRUE(e.ContextsInstalled) << status_.All();
    tLine& line = e.Lines[0];
    ASSERT_TRUE(Sim().Set({{"pacing", "realtime"}}));
    const int call = Sim().Offer({{"ctrl", 1}, {"called", "300"}, {"calling", "0301234"}});
    ASSERT_GE(call, 0) << Sim().LastReply().dump();
    // The prompt ends and the element listens.
    ASSERT_TRUE(Listening<tWortErkennenElement>(line)) << status_.All();
    ASSERT_TRUE(Say(call, seven));
    ASSERT_TRUE(Pump([&] { return status_.All().find("Frage: Antwort$= \"seven\" (") != std::string::npos; }))
        << status_.All();
    ASSERT_TRUE(Pump([&] { return status_.All().find("Merken: Score= ") != std::string::npos; }))
        << status_.All();
    const std::string all = status_.All();
    const std::string said = "Frage: Antwort$= \"seven\" (";
    const size_t at = all.find(said) + said.size();
    const std::string score = all.substr(at, all.find(')', at) - at);
    EXPECT_NE(all.find("Merken: Score= " + score + "\n"), std::string::npos) << all;
    EXPECT_EQ(line.IntValue("QX_ASRState"), 2);
    int on = 0, off = 0;
    EchoCancellerRequests(on, off);
    EXPECT_EQ(on, 1);
    EXPECT_EQ(off, 1);
    Tick(2);
    ASSERT_TRUE(Pump([&] { return line.ProjectState() == psIdle; })) << status_.All();
    EXPECT_EQ(e.FreeAsrSlots, 1);  // given back with the end of the call
}

// A context made in the engine's store (as the designer makes it) is the one the service opens:
// while the service listens on it a write open is refused at once, after the service stopped
// it is granted again. No word needs to be heard for it.
TEST_F(SpeechE2e, AStoredContextIsHeldWhileTheServiceListensOnIt) {
    AsrStore store(dir_ + "/asr");
    ASSERT_NO_FATAL_FAILURE(store.Context("English", "Bestellung", {"seven", "eight"}));

    Tone(data_ + "order/wave/frage.wav", 440, 0.4);
    WriteProject("order/order.trx",
                 Project("order", "element 1 of start_type\r\nname='Start'\r\ngoto 2\r\nend\r\n\r\n"
                                  "element 2 of word_type\r\nname='Frage'\r\ngoto 3\r\n"
                                  "speech='\"frage\"' 0\r\nvariable='Antwort$'\r\nword='seven'\r\nword='eight'\r\n"
                                  "context='Bestellung'\r\ntimeout=20\r\nborder=0\r\nmaxerror=3\r\nend\r\n\r\n"
                                  "element 3 of disconnect_type\r\nname='Ende'\r\ntimeout=1\r\nend\r\n\r\n"));
    Number(1, "300", "order\\order.trx", {{"waittime", "0"}});
    TTavrixService& e = Start();
    tLine& line = e.Lines[0];
    ASSERT_TRUE(Sim().Set({{"pacing", "realtime"}}));
    const int call = Sim().Offer({{"ctrl", 1}, {"called", "300"}, {"calling", "0301234"}});
    ASSERT_GE(call, 0) << Sim().LastReply().dump();
    ASSERT_TRUE(Listening<tWortErkennenElement>(line)) << status_.All();
    EXPECT_EQ(store.open(store.db, "tavrix", "Bestellung", 1), ASR_ERR_LOCKED);
    Sim().Hangup(call);
    ASSERT_TRUE(Pump([&] { return line.ProjectState() == psIdle; })) << status_.All();
    StopEngine();
    const int32_t ctx = store.open(store.db, "tavrix", "Bestellung", 1);
    ASSERT_GE(ctx, ASR_FIRST_HANDLE);
    EXPECT_EQ(store.add(ctx, 0, "English", "maybe", 0, 0, 0, 0), 0);
    store.close(ctx, 1);
}

TEST_F(SpeechE2e, TheCallersNoChoosesItsBranch) { NoChoosesItsBranch("en"); }

// A whispered answer has no pitch, as noise has none, yet its sound lies in the formants of the
// word: the branch takes the whispered "no".
TEST_F(SpeechE2e, AWhisperedNoChoosesItsBranch) { NoChoosesItsBranch("en+whisperf"); }

// A German "nein" on a quiet line, in a voice that speaks far above the line's idle noise: the
// German ja/nein branch (a German context in the engine's store, as the designer makes it)
// takes it.
TEST_F(SpeechE2e, AGermanNeinOnAQuietLineChoosesItsBranch) {
    AsrStore store(dir_ + "/asr");
    ASSERT_NO_FATAL_FAILURE(store.Context("German", "antwort", {"ja", "nein"}));
    WriteYesNoMenu("ja", "nein", "antwort");
    Number(1, "310", "menu\\menu.trx", {{"waittime", "0"}});
    const std::string nein = Word("nein", "de+Storm", 160);
    SaidChoosesItsBranch(nein, "0: Nein", "nein");
}

// A call that reaches its word branch while the engine opens the speech contexts again is
// answered and waits there, its recogniser untouched, until the contexts are in; a caller who
// hangs up meanwhile ends the call.
TEST_F(SpeechE2e, AWordBranchReachedWhileTheContextsAreOpenedWaitsForThem) {
    WriteYesNoMenu();
    Number(1, "310", "menu\\menu.trx", {{"waittime", "0"}});
    const std::string no = Word("no");
    TTavrixService& e = Start();
    ASSERT_TRUE(e.ContextsInstalled) << status_.All();
    tLine& line = e.Lines[0];
    ASSERT_TRUE(Sim().Set({{"pacing", "realtime"}}));
    const std::string waiting = "Wahl: waiting for the speech contexts";
    for (const bool hangUp : {true, false}) {
        e.ContextsInstalling = true;  // as while the installer's thread works
        const int call = Sim().Offer({{"ctrl", 1}, {"called", "310"}, {"calling", "0301234"}});
        ASSERT_GE(call, 0) << Sim().LastReply().dump();
        ASSERT_TRUE(Pump([&] { return line.PendingElement != nullptr && line.PendingElement->Name == "Wahl"; }))
            << status_.All();
        loop_->RunUntilIdle();
        EXPECT_NE(status_.All().find(waiting), std::string::npos) << status_.All();
        EXPECT_EQ(Current<tWortVerzweigungElement>(line), nullptr);
        EXPECT_EQ(line.IntValue("QX_ASRState"), 1);  // no recogniser lent
        if (hangUp) {
            Sim().Hangup(call);
            ASSERT_TRUE(Pump([&] { return line.ProjectState() == psIdle; })) << status_.All();
            e.ContextsInstalling = false;
            line.SpeechContextsSettled();
            loop_->RunUntilIdle();
            EXPECT_EQ(line.ProjectState(), psIdle);
            continue;
        }
        e.ContextsInstalling = false;
        line.SpeechContextsSettled();
        ASSERT_TRUE(Listening<tWortVerzweigungElement>(line)) << status_.All();
        ASSERT_TRUE(Say(call, no));
        ASSERT_TRUE(Pump([&] { return status_.All().find("0: Nein") != std::string::npos; })) << status_.All();
        Tick(2);
        ASSERT_TRUE(Pump([&] { return line.ProjectState() == psIdle; })) << status_.All();
    }
}

// The line keeps its recogniser from call to call: what one call heard must not change what
// the next one hears. A call hears noise, then two calls hear the same "no": both get the same
// word with the same score.
TEST_F(SpeechE2e, TwoCallsThatSayTheSameWordGetTheSameScoreAfterACallOfNoise) {
    WriteYesNoMenu();
    Number(1, "310", "menu\\menu.trx", {{"waittime", "0"}});
    const std::string no = Word("no"), noise = dir_ + "/noise.wav";
    // White noise, the same in every run (-R: sox's repeatable random numbers).
    ASSERT_EQ(std::system(("sox -R -n -r 8000 -c 1 -e a-law '" + noise + "' synth 1.5 whitenoise vol 0.2").c_str()), 0);
    TTavrixService& e = Start();
    ASSERT_TRUE(e.ContextsInstalled) << status_.All();
    tLine& line = e.Lines[0];
    ASSERT_TRUE(Sim().Set({{"pacing", "realtime"}}));
    const std::string accepted = "Wahl" + line.Text(204), rejected = line.Text(1099);
    auto count = [&](const std::string& text) {
        const std::string all = status_.All();
        size_t n = 0;
        for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
        return n;
    };
    // The noise is no word: the recogniser listens on, and the noise call ends with the "no"
    // said after it.
    int call = Sim().Offer({{"ctrl", 1}, {"called", "310"}, {"calling", "0301234"}});
    ASSERT_GE(call, 0) << Sim().LastReply().dump();
    ASSERT_TRUE(Listening<tWortVerzweigungElement>(line)) << status_.All();
    ASSERT_TRUE(Say(call, noise));
    ASSERT_TRUE(Say(call, no));
    ASSERT_TRUE(Pump([&] { return count(accepted) + count(rejected) > 0; })) << status_.All();
    EXPECT_EQ(count(accepted + "yes ("), 0u) << status_.All();
    Sim().Hangup(call);
    ASSERT_TRUE(Pump([&] { return line.ProjectState() == psIdle; })) << status_.All();
    const size_t before = count(accepted + "no (");
    for (int i = 0; i < 2; ++i) {
        call = Sim().Offer({{"ctrl", 1}, {"called", "310"}, {"calling", "0301234"}});
        ASSERT_GE(call, 0) << Sim().LastReply().dump();
        ASSERT_TRUE(Listening<tWortVerzweigungElement>(line)) << status_.All();
        ASSERT_TRUE(Say(call, no));
        ASSERT_TRUE(Pump([&] { return count(accepted + "no (") == before + i + 1; })) << status_.All();
        Tick(2);
        ASSERT_TRUE(Pump([&] { return line.ProjectState() == psIdle; })) << status_.All();
    }
    // The two scores of "no", in the order of the calls.
    const std::string all = status_.All(), said = accepted + "no (";
    std::vector<std::string> scores;
    for (size_t at = all.find(said); at != std::string::npos; at = all.find(said, at + 1)) {
        const size_t from = at + said.size();
        scores.push_back(all.substr(from, all.find(')', from) - from));
    }
    ASSERT_EQ(scores.size(), before + 2) << all;
    EXPECT_EQ(scores[before], scores[before + 1]) << all;
}

// Noise and key tones are no words: the caller's 2 s of noise and a 100 ms key tone leave the
// word element listening, and the "seven" said after them is what reaches the variable.
TEST_F(SpeechE2e, NoiseAndAKeyToneAreNoWordsAndTheSevenAfterThemIsHeard) {
    if (!HaveHumanWords()) GTEST_SKIP() << "the package pocketsphinx-testdata is not installed";
    Tone(data_ + "asr/wave/frage.wav", 440, 0.4);
    WriteProject("asr/asr.trx",
                 Project("asr", "element 1 of start_type\r\nname='Start'\r\ngoto 2\r\nend\r\n\r\n"
                                "element 2 of word_type\r\nname='Frage'\r\ngoto 3\r\n"
                                "speech='\"frage\"' 0\r\nvariable='Antwort$'\r\nword='seven'\r\nword='eight'\r\n"
                                "context='yesno'\r\ntimeout=30\r\nborder=0\r\nmaxerror=3\r\nend\r\n\r\n"
                                "element 3 of disconnect_type\r\nname='Ende'\r\ntimeout=1\r\nend\r\n\r\n"));
    Number(1, "300", "asr\\asr.trx", {{"waittime", "0"}});
    const std::string seven = HumanSeven();
    TTavrixService& e = Start();
    ASSERT_TRUE(e.ContextsInstalled) << status_.All();
    tLine& line = e.Lines[0];
    ASSERT_TRUE(Sim().Set({{"pacing", "realtime"}}));
    const int call = Sim().Offer({{"ctrl", 1}, {"called", "300"}, {"calling", "0301234"}});
    ASSERT_GE(call, 0) << Sim().LastReply().dump();
    ASSERT_TRUE(Listening<tWortErkennenElement>(line)) << status_.All();
    ASSERT_TRUE(Sim().Play(call, {{"kind", "silence"}, {"ms", 300}}));
    ASSERT_TRUE(Sim().Play(call, {{"kind", "noise"}, {"ms", 2000}, {"level", -20}, {"seed", 105}}));
    ASSERT_TRUE(Sim().Play(call, {{"kind", "silence"}, {"ms", 1000}}));
    ASSERT_TRUE(Sim().Play(call, {{"kind", "dtmf"}, {"digits", "8"}, {"on_ms", 100}, {"off_ms", 0}}));
    ASSERT_TRUE(Sim().Play(call, {{"kind", "silence"}, {"ms", 1000}}));
    ASSERT_TRUE(Say(call, seven));
    ASSERT_TRUE(Pump([&] { return status_.All().find("Frage: Antwort$= ") != std::string::npos; }))
        << status_.All();
    EXPECT_NE(status_.All().find("Frage: Antwort$= \"seven\" ("), std::string::npos) << status_.All();
    Sim().Hangup(call);
    ASSERT_TRUE(Pump([&] { return line.ProjectState() == psIdle; })) << status_.All();
}

// Music, several people talking and a key tone shorter than a word are no words either: to a
// menu of the ten digits the caller plays a melody, the talk of four people and 40 ms key tones,
// and the "seven" said after them is the first word that reaches the variable.
TEST_F(SpeechE2e, MusicBabbleAndShortKeyTonesAreNoWordsAndTheSevenAfterThemIsHeard) {
    if (!HaveHumanWords()) GTEST_SKIP() << "the package pocketsphinx-testdata is not installed";
    WriteDigitsMenu();
    Number(1, "300", "asr\\asr.trx", {{"waittime", "0"}});
    // A melody of notes with harmonics (sox), and four people: sentences of espeak-ng voices laid
    // over each other, each a little later.
    const std::string melody = dir_ + "/melody.wav", babble = dir_ + "/babble.wav";
    std::string notes;
    for (int hz : {392, 440, 494, 523, 587, 523})
        notes += std::string(notes.empty() ? "" : " :") + " synth 0.25 sawtooth " + std::to_string(hz) + " vol 0.3";
    ASSERT_EQ(std::system(("sox -D -n -r 8000 -c 1 -e a-law '" + melody + "'" + notes).c_str()), 0);
    const char* const talk[][2] = {{"en+m3", "can you tell me my account balance please"},
                                   {"en+f4", "I would like to speak to somebody about my bill"},
                                   {"de+m2", "ich habe ein Problem mit meiner Rechnung"},
                                   {"en-us", "what time do you open tomorrow morning"}};
    std::string mix;
    for (size_t i = 0; i < std::size(talk); ++i) {
        const std::string raw = dir_ + "/talk" + std::to_string(i) + ".wav";
        const std::string padded = dir_ + "/talk" + std::to_string(i) + "-8k.wav";
        ASSERT_EQ(std::system(("espeak-ng -v " + std::string(talk[i][0]) + " -w '" + raw + "' '" + talk[i][1] + "'").c_str()), 0);
        ASSERT_EQ(std::system(("sox -D '" + raw + "' -r 8000 -c 1 '" + padded + "' pad 0." + std::to_string(2 * i) + " trim 0 2")
                                  .c_str()),
                  0);
        mix += " '" + padded + "'";
    }
    ASSERT_EQ(std::system(("sox -D -m" + mix + " -e a-law '" + babble + "'").c_str()), 0);
    const std::string seven = HumanSeven();
    TTavrixService& e = Start();
    ASSERT_TRUE(e.ContextsInstalled) << status_.All();
    tLine& line = e.Lines[0];
    ASSERT_TRUE(Sim().Set({{"pacing", "realtime"}}));
    const int call = Sim().Offer({{"ctrl", 1}, {"called", "300"}, {"calling", "0301234"}});
    ASSERT_GE(call, 0) << Sim().LastReply().dump();
    ASSERT_TRUE(Listening<tWortErkennenElement>(line)) << status_.All();
    ASSERT_TRUE(Sim().Play(call, {{"kind", "silence"}, {"ms", 300}}));
    ASSERT_TRUE(Sim().Play(call, {{"kind", "wave"}, {"path", melody}}));
    ASSERT_TRUE(Sim().Play(call, {{"kind", "silence"}, {"ms", 1500}}));
    ASSERT_TRUE(Sim().Play(call, {{"kind", "wave"}, {"path", babble}}));
    ASSERT_TRUE(Sim().Play(call, {{"kind", "silence"}, {"ms", 1500}}));
    ASSERT_TRUE(Sim().Play(call, {{"kind", "dtmf"}, {"digits", "7"}, {"on_ms", 40}, {"off_ms", 0}}));
    ASSERT_TRUE(Sim().Play(call, {{"kind", "silence"}, {"ms", 1500}}));
    ASSERT_TRUE(Sim().Play(call, {{"kind", "dtmf"}, {"digits", "2"}, {"on_ms", 40}, {"off_ms", 0}}));
    ASSERT_TRUE(Sim().Play(call, {{"kind", "silence"}, {"ms", 1500}}));
    ASSERT_TRUE(Say(call, seven));
    ASSERT_TRUE(Pump([&] { return status_.All().find("Frage: Antwort$= ") != std::string::npos; }))
        << status_.All();
    EXPECT_NE(status_.All().find("Frage: Antwort$= \"seven\" ("), std::string::npos) << status_.All();
    Sim().Hangup(call);
    ASSERT_TRUE(Pump([&] { return line.ProjectState() == psIdle; })) << status_.All();
}

// What a caller says instead of an answer: a sentence by a voice and at a speed the recogniser
// was never set on, and the talk of four voices at once. Neither is taken for "yes" or "no": the
// branch listens on, and the "no" said after it is the first answer it takes. The same for a
// German word that is no answer, said to a ja/nein branch on a noisy line: the search names "ja"
// for it, which fits the word's own sound far worse than other words do.
struct NonAnswer {
    const char* name;
    std::vector<std::pair<std::string, std::string>> voices;  // espeak-ng voice, text; several: at once
    bool pinkNoise = false;  // over the speech, 20 dB under it
    bool german = false;     // said to a ja/nein branch, and "nein" after it
};
class NotAnAnswer : public SpeechE2e, public ::testing::WithParamInterface<NonAnswer> {
protected:
    // The texts spoken, each 0.25 s after the one before, laid over each other; 8 kHz A-law.
    std::string Spoken(const NonAnswer& a) {
        std::string mix;
        for (size_t i = 0; i < a.voices.size(); ++i) {
            const std::string raw = dir_ + "/part" + std::to_string(i) + ".wav";
            const std::string padded = dir_ + "/part" + std::to_string(i) + "-8k.wav";
            EXPECT_EQ(std::system(("espeak-ng -s 165 -v " + a.voices[i].first + " -w '" + raw + "' '" + a.voices[i].second + "'")
                                      .c_str()),
                      0);
            EXPECT_EQ(std::system(("sox -D '" + raw + "' -r 8000 -c 1 '" + padded + "' pad " + std::to_string(0.25 * static_cast<double>(i)))
                                      .c_str()),
                      0);
            mix += " '" + padded + "'";
        }
        const std::string wave = dir_ + "/said.wav", clean = dir_ + "/clean.wav";
        EXPECT_EQ(std::system(("sox -D " + std::string(a.voices.size() > 1 ? "-m " : "") + mix + " '" + clean + "'").c_str()), 0);
        if (!a.pinkNoise) {
            EXPECT_EQ(std::system(("sox -D '" + clean + "' -e a-law '" + wave + "'").c_str()), 0);
            return wave;
        }
        // Pink noise about 20 dB under the speech (espeak-ng speaks at about -20 dBFS), over the whole of it.
        const std::string noise = dir_ + "/pink.wav";
        EXPECT_EQ(std::system(("sox -D -R '" + clean + "' '" + noise + "' synth pinknoise vol 0.043").c_str()), 0);
        EXPECT_EQ(std::system(("sox -D -m '" + clean + "' '" + noise + "' -e a-law '" + wave + "'").c_str()), 0);
        return wave;
    }
};

TEST_P(NotAnAnswer, TheBranchListensOnAndTakesTheNoSaidAfterIt) {
    const bool german = GetParam().german;
    std::optional<AsrStore> store;
    if (german) {
        store.emplace(dir_ + "/asr");
        ASSERT_NO_FATAL_FAILURE(store->Context("German", "antwort", {"ja", "nein"}));
        WriteYesNoMenu("ja", "nein", "antwort");
    } else {
        WriteYesNoMenu();
    }
    const std::string yes = german ? "ja" : "yes", noWord = german ? "nein" : "no";
    Number(1, "310", "menu\\menu.trx", {{"waittime", "0"}});
    const std::string said = Spoken(GetParam()), no = german ? Word("nein", "de+m1") : Word("no");
    TTavrixService& e = Start();
    ASSERT_TRUE(e.ContextsInstalled) << status_.All();
    tLine& line = e.Lines[0];
    ASSERT_TRUE(Sim().Set({{"pacing", "realtime"}}));
    const int call = Sim().Offer({{"ctrl", 1}, {"called", "310"}, {"calling", "0301234"}});
    ASSERT_GE(call, 0) << Sim().LastReply().dump();
    ASSERT_TRUE(Listening<tWortVerzweigungElement>(line)) << status_.All();
    ASSERT_TRUE(Say(call, said));
    // The caller answers once the branch has turned the other talk down (the branch starts
    // listening afresh then, as after any rejection).
    const std::string rejected = line.Text(1099);
    ASSERT_TRUE(Pump([&] {
        const std::string all = status_.All();
        return all.find(rejected) != std::string::npos || all.find("0: Ja") != std::string::npos;
    })) << status_.All();
    ASSERT_TRUE(Say(call, no));
    ASSERT_TRUE(Pump([&] { return status_.All().find("0: Nein") != std::string::npos || status_.All().find("0: Ja") != std::string::npos; }))
        << status_.All();
    const std::string all = status_.All(), accepted = "Wahl" + line.Text(204);
    EXPECT_EQ(all.find(accepted + yes + " ("), std::string::npos) << all;
    EXPECT_NE(all.find(accepted + noWord + " ("), std::string::npos) << all;
    EXPECT_NE(all.find("0: Nein"), std::string::npos) << all;
    Tick(2);
    ASSERT_TRUE(Pump([&] { return line.ProjectState() == psIdle; })) << status_.All();
}

INSTANTIATE_TEST_SUITE_P(
    Said, NotAnAnswer,
    ::testing::Values(NonAnswer{"SentenceWithYesInIt", {{"en-us-nyc+m7", "yes but only if you can send it to my office"}}},
                      NonAnswer{"SentenceInPinkNoise", {{"en-029+m4", "yes I think so but let me check first"}}, true},
                      NonAnswer{"FourVoicesAtOnce",
                                {{"en-029+m4", "I have been waiting for twenty minutes"},
                                 {"en+f1", "could you please put me through to billing"},
                                 {"de+m6", "ich wollte nur meine Rechnung bezahlen"},
                                 {"en-gb-x-rp+m2", "sorry I think I dialled the wrong number"}}},
                      NonAnswer{"GermanWordInPinkNoise", {{"de+m1", "abbrechen"}}, true, true}),
    [](const ::testing::TestParamInfo<NonAnswer>& info) { return std::string(info.param.name); });

// Knocks on the handset before the answer: a knuckle or a fingernail. Such a sound rings with a
// pitch for a few tens of milliseconds, and the search would name an answer for it (most often
// "no"); the branch listens on, and the "yes" said after it is the first answer it takes. The
// same for a chord of music ringing on the line: its strings together pass for a voice, and the
// search named "no" for a short stretch of it, leaving the rest of its sound beside the word. And
// for chords whose strings ring on over the exchange's silent line: the recogniser turns the
// first chords away and listens on in the middle of the last one's decay, which, heard from there,
// had no onset and no pitch enough for a voice and passed as a whispered "no". And for chords
// spread over two octaves: the front end takes a chord still ringing for a pause, and the next
// one, struck while it rang, passed as a short "no".
// And for chords of strings struck together, each string holding its pitch while the period found
// moves from one string to another: they passed for a voice's pitch and were taken as "no".
struct Knock {
    const char* name;
    const char* effects;                              // sox, after "synth"; nullptr: made by `make`
    void (*make)(const std::string& wave) = nullptr;  // writes the sound to `wave`
};
class KnockBeforeTheAnswer : public SpeechE2e, public ::testing::WithParamInterface<Knock> {};

// Four chords of three plucked strings (a burst of noise fed back through a two-point average
// every period, as a string rings), 0.7 s each, 8 kHz A-law.
void StringsStruckTogether(const std::string& wave) {
    std::mt19937 random(4);
    std::uniform_real_distribution<double> burst(-1, 1);
    std::vector<int16_t> out;
    for (const double root : {123.0, 165.0, 185.0, 123.0}) {
        std::vector<double> chord(5600, 0.0);
        for (const double ratio : {1.0, 1.26, 1.5}) {
            const size_t period = static_cast<size_t>(std::lround(8000 / (root * ratio)));
            std::vector<double> x(chord.size());
            for (size_t i = 0; i < x.size(); ++i)
                x[i] = i < period ? burst(random) : 0.996 * 0.5 * (x[i - period] + x[i - period - (i > period)]);
            for (size_t i = 0; i < x.size(); ++i) chord[i] += 5000 * x[i];
        }
        for (const double v : chord) out.push_back(static_cast<int16_t>(std::clamp(v, -32767.0, 32767.0)));
    }
    const std::string raw = wave + ".raw";
    std::ofstream(raw, std::ios::binary).write(reinterpret_cast<const char*>(out.data()),
                                               static_cast<std::streamsize>(out.size() * sizeof(int16_t)));
    ASSERT_EQ(std::system(("sox -D -t raw -r 8000 -e signed -b 16 -c 1 '" + raw + "' -e a-law '" + wave + "'").c_str()), 0);
}

TEST_P(KnockBeforeTheAnswer, TheBranchListensOnAndTakesTheYesSaidAfterIt) {
    WriteYesNoMenu();
    Number(1, "310", "menu\\menu.trx", {{"waittime", "0"}});
    const std::string knock = dir_ + "/knock.wav", yes = Word("yes");
    if (GetParam().make)
        ASSERT_NO_FATAL_FAILURE(GetParam().make(knock));
    else
        ASSERT_EQ(std::system(("sox -D -n -r 8000 -c 1 -e a-law '" + knock + "' synth " + GetParam().effects).c_str()), 0);
    TTavrixService& e = Start();
    ASSERT_TRUE(e.ContextsInstalled) << status_.All();
    tLine& line = e.Lines[0];
    ASSERT_TRUE(Sim().Set({{"pacing", "realtime"}}));
    const int call = Sim().Offer({{"ctrl", 1}, {"called", "310"}, {"calling", "0301234"}});
    ASSERT_GE(call, 0) << Sim().LastReply().dump();
    ASSERT_TRUE(Listening<tWortVerzweigungElement>(line)) << status_.All();
    ASSERT_TRUE(Sim().Play(call, {{"kind", "silence"}, {"ms", 300}}));
    ASSERT_TRUE(Sim().Play(call, {{"kind", "wave"}, {"path", knock}}));
    ASSERT_TRUE(Sim().Play(call, {{"kind", "silence"}, {"ms", 1500}}));
    ASSERT_TRUE(Say(call, yes));
    ASSERT_TRUE(Pump([&] { return status_.All().find("0: Nein") != std::string::npos || status_.All().find("0: Ja") != std::string::npos; }))
        << status_.All();
    const std::string all = status_.All(), accepted = "Wahl" + line.Text(204);
    EXPECT_EQ(all.find(accepted + "no ("), std::string::npos) << all;
    EXPECT_NE(all.find(accepted + "yes ("), std::string::npos) << all;
    EXPECT_NE(all.find("0: Ja"), std::string::npos) << all;
    Tick(2);
    ASSERT_TRUE(Pump([&] { return line.ProjectState() == psIdle; })) << status_.All();
}

INSTANTIATE_TEST_SUITE_P(
    Played, KnockBeforeTheAnswer,
    ::testing::Values(Knock{"TwoDullKnocks", "0.1 brownnoise fade 0 0.1 0.09 lowpass 350 pad 0 0.25 repeat 1 norm -6"},
                      Knock{"TwoKnuckleKnocks", "0.08 brownnoise fade 0 0.08 0.07 lowpass 400 pad 0 0.3 repeat 1 norm -6"},
                      Knock{"AFingernailTap", "0.05 pluck 260 fade 0 0.05 0.04 norm -8"},
                      Knock{"AStrummedChordOfMusic",
                            "1.6 pluck E2 pluck B2 pluck E3 pluck G#3 pluck B3 delay 0 0.02 0.04 0.06 0.08 norm -14"},
                      Knock{"ChordsThatRingOn",
                            "0.5 pluck D3 0 0 80 pluck F#3 0 0 80 pluck A3 0 0 80 : synth 0.5 pluck B2 0 0 80 pluck D3 0 0 80 "
                            "pluck F#3 0 0 80 : synth 0.5 pluck E3 0 0 80 pluck G3 0 0 80 pluck B3 0 0 80 : synth 0.5 pluck A2 0 0 "
                            "80 pluck C#3 0 0 80 pluck E3 0 0 80 norm -16"},
                      Knock{"ChordsStruckWhileTheLastRings",
                            "0.8 pluck E2 pluck B2 pluck G#3 pluck E4 : synth 0.8 pluck A2 pluck E3 pluck C#4 pluck A4 : synth "
                            "0.8 pluck B2 pluck F#3 pluck D#4 pluck B4 norm -14"},
                      Knock{"StringsStruckTogether", nullptr, StringsStruckTogether}),
    [](const ::testing::TestParamInfo<Knock>& info) { return std::string(info.param.name); });

// Four voices at once over pink noise said to the ten digits: no digit is stored (the search
// stretched a short word over the talk, and the noise hid the talk beside it), the element
// listens on, and the seven said after it is its word.
class NotADigit : public NotAnAnswer {};

TEST_P(NotADigit, TheWordListensOnAndTakesTheSevenSaidAfterIt) {
    if (!HaveHumanWords()) GTEST_SKIP() << "the package pocketsphinx-testdata is not installed";
    WriteDigitsMenu();
    Number(1, "300", "asr\\asr.trx", {{"waittime", "0"}});
    const std::string said = Spoken(GetParam()), seven = HumanSeven();
    TTavrixService& e = Start();
    ASSERT_TRUE(e.ContextsInstalled) << status_.All();
    tLine& line = e.Lines[0];
    ASSERT_TRUE(Sim().Set({{"pacing", "realtime"}}));
    const int call = Sim().Offer({{"ctrl", 1}, {"called", "300"}, {"calling", "0301234"}});
    ASSERT_GE(call, 0) << Sim().LastReply().dump();
    ASSERT_TRUE(Listening<tWortErkennenElement>(line)) << status_.All();
    ASSERT_TRUE(Say(call, said));
    // The caller pauses: the seven is no part of the talk's last utterance.
    ASSERT_TRUE(Sim().Play(call, {{"kind", "silence"}, {"ms", 1500}}));
    const std::string rejected = line.Text(1099);
    ASSERT_TRUE(Pump([&] {
        const std::string all = status_.All();
        return all.find(rejected) != std::string::npos || all.find("Frage: Antwort$= ") != std::string::npos;
    })) << status_.All();
    ASSERT_TRUE(Say(call, seven));
    ASSERT_TRUE(Pump([&] { return status_.All().find("Frage: Antwort$= ") != std::string::npos; })) << status_.All();
    EXPECT_NE(status_.All().find("Frage: Antwort$= \"seven\" ("), std::string::npos) << status_.All();
    Sim().Hangup(call);
    ASSERT_TRUE(Pump([&] { return line.ProjectState() == psIdle; })) << status_.All();
}

INSTANTIATE_TEST_SUITE_P(
    Said, NotADigit,
    ::testing::Values(NonAnswer{"FourVoicesInPinkNoise",
                                {{"en+f1", "I have been waiting for twenty minutes"},
                                 {"en-us-nyc+m7", "could you please put me through to billing"},
                                 {"de+m6", "ich wollte nur meine Rechnung bezahlen"},
                                 {"en-029+m4", "sorry I think I dialled the wrong number"}},
                                true}),
    [](const ::testing::TestParamInfo<NonAnswer>& info) { return std::string(info.param.name); });

// A caller who hesitates ("uh") before the answer answers: the branch takes the "yes".
TEST_F(SpeechE2e, AHesitationBeforeTheAnswerLeavesTheAnswer) {
    WriteYesNoMenu();
    Number(1, "310", "menu\\menu.trx", {{"waittime", "0"}});
    const std::string uh = dir_ + "/uh-raw.wav", yes = dir_ + "/yes-raw.wav", said = dir_ + "/uh-yes.wav";
    ASSERT_EQ(std::system(("espeak-ng -s 100 -v en-gb-x-rp+f1 -w '" + uh + "' uh && espeak-ng -v en-gb-x-rp+f1 -w '" + yes + "' yes").c_str()),
              0);
    // The hesitation (0.4 s) and the word without their own silences, 0.2 s apart.
    ASSERT_EQ(std::system(("sox -D '" + uh + "' -p silence 1 0.01 0.5% reverse silence 1 0.01 0.5% reverse pad 0 0.2 | sox -D - '" +
                           yes + "' -r 8000 -c 1 -e a-law '" + said + "'")
                              .c_str()),
              0);
    SaidChoosesItsBranch(said, "0: Ja", "yes");
}

// A voice with lower resonances than the model's speakers (a longer vocal tract: espeak-ng's
// "yes" with its pitch and formants moved down two semitones by sox) was heard as "no"; the
// branch takes its "yes".
TEST_F(SpeechE2e, ALowerVoicedYesChoosesItsBranch) {
    WriteYesNoMenu();
    Number(1, "310", "menu\\menu.trx", {{"waittime", "0"}});
    const std::string raw = dir_ + "/yes-raw.wav", said = dir_ + "/yes-lower.wav";
    ASSERT_EQ(std::system(("espeak-ng -s 120 -v en+m8 -w '" + raw + "' yes").c_str()), 0);
    ASSERT_EQ(std::system(("sox -D '" + raw + "' -r 8000 -c 1 -e a-law '" + said + "' pitch -200 norm -3").c_str()), 0);
    SaidChoosesItsBranch(said, "0: Ja", "yes");
}

// The caller hangs up while the recogniser scores the "no" just said (held there by the
// adapter's test hook): the line stops recognition and goes idle without waiting for the score,
// and the late word reaches no branch. A watchdog lets the score go on after 30 s, so that a
// stop that waits fails the test instead of hanging it.
TEST_F(SpeechE2e, AHangUpWhileTheWordIsScoredEndsTheCallAtOnceAndTheLateWordIsDropped) {
    void* engine = ::dlopen(ASR_ADAPTER_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(engine, nullptr) << ::dlerror();
    using HoldFn = int32_t (*)(int32_t op, int32_t count, int32_t timeoutMs);
    const auto hold = reinterpret_cast<HoldFn>(::dlsym(engine, "asrTestScoring"));
    ASSERT_NE(hold, nullptr) << "the adapter has no test hook";
    if (hold(3, 0, 0) == ASR_ERR_STATE) GTEST_SKIP() << "a build without TAVRIX_TEST_HOOKS";
    WriteYesNoMenu();
    Number(1, "310", "menu\\menu.trx", {{"waittime", "0"}});
    const std::string no = Word("no");
    TTavrixService& e = Start();
    ASSERT_TRUE(e.ContextsInstalled) << status_.All();
    tLine& line = e.Lines[0];
    ASSERT_TRUE(Sim().Set({{"pacing", "realtime"}}));
    std::mutex mu;
    std::condition_variable cv;
    bool done = false, watchdogReleased = false;
    ASSERT_EQ(hold(1, 0, 0), 0);
    std::thread watchdog([&] {
        std::unique_lock lk(mu);
        if (!cv.wait_for(lk, std::chrono::seconds(30), [&] { return done; })) watchdogReleased = true;
        hold(0, 0, 0);
    });
    const int call = Sim().Offer({{"ctrl", 1}, {"called", "310"}, {"calling", "0301234"}});
    EXPECT_GE(call, 0) << Sim().LastReply().dump();
    EXPECT_TRUE(Listening<tWortVerzweigungElement>(line)) << status_.All();
    EXPECT_TRUE(Say(call, no));
    EXPECT_TRUE(Pump([&] { return hold(2, 1, 0) == 0; })) << "the word was never scored";
    Sim().Hangup(call);
    EXPECT_TRUE(Pump([&] { return line.ProjectState() == psIdle; })) << status_.All();
    {
        std::lock_guard lk(mu);
        done = true;
    }
    cv.notify_all();
    watchdog.join();
    EXPECT_FALSE(watchdogReleased) << "the line waited for the score";
    EXPECT_EQ(hold(3, 0, 30000), 0) << "a scoring never ended";
    Tick(2);
    EXPECT_EQ(status_.All().find("Wahl" + line.Text(204)), std::string::npos) << status_.All();
    ::dlclose(engine);
}

TEST_F(SpeechE2e, ATemplateIsSpokenToTheCallerAndTheProjectGoesOnAfterIt) {
    WriteProject("tts/tts.trx",
                 Project("tts", "element 1 of start_type\r\nname='Start'\r\ngoto 2\r\nend\r\n\r\n"
                                "element 2 of tts_type\r\nname='Sprechen'\r\ngoto 3\r\nsrc 0\r\ndst 1\r\n"
                                "srcfile '\"ansage\"' 0\r\nlanguage '\"English\"'\r\nvoice '\"Mary\"'\r\n"
                                "context '\"Standard\"'\r\nspeed '5'\r\npitch '5'\r\nvolume '5'\r\npause '5'\r\n"
                                "format '0'\r\ngenerate '0'\r\nparse '1'\r\nend\r\n\r\n"
                                "element 3 of disconnect_type\r\nname='Ende'\r\ntimeout=1\r\nend\r\n\r\n"));
    fs::create_directories(data_ + "tts/misc");
    std::ofstream(data_ + "tts/misc/ansage.txt") << "You are calling from {QX_CallingNum$}.";
    Number(1, "400", "tts\\tts.trx", {{"waittime", "0"}});
    TTavrixService& e = Start();
    // The engines are installed on a thread of the engine's after the projects are loaded.
    ASSERT_TRUE(Pump([&] { return !e.TtsInstalling; }));
    ASSERT_TRUE(e.TtsInstalled) << status_.All();
    tLine& line = e.Lines[0];
    const int call = Sim().Offer({{"ctrl", 1}, {"called", "400"}, {"calling", "0301234"}});
    ASSERT_GE(call, 0) << Sim().LastReply().dump();
    ASSERT_TRUE(Pump([&] { return CurrentIs(line, "Ende") || status_.All().find("Ende") != std::string::npos; }))
        << status_.All();
    std::ifstream in(data_ + "tts/misc/ansage.t0");
    const std::string expanded((std::istreambuf_iterator<char>(in)), {});
    EXPECT_TRUE(expanded.starts_with("You are calling from ") && expanded.ends_with("0301234."))
        << expanded;
    EXPECT_GT(CapturedBytes(call), 8000u);
    ExpectSpeechLevel(Heard(call));
    Tick(2);
    ASSERT_TRUE(Pump([&] { return line.ProjectState() == psIdle; })) << status_.All();
    EXPECT_EQ(e.FreeTtsSlots, 1);
}

// A placeholder that holds an expansion off the engine until the test lets it go; on the engine it
// does nothing. Its text is empty.
struct HeldExpansion {
    std::mutex mu;
    std::condition_variable cv;
    bool held = false, released = false;
};
HeldExpansion gHeld;
void HoldOffTheEngine(int&, runtime::tVarList*, const runtime::tFuncArg&, std::string& r) {
    r.clear();
    if (runtime::OnAnEngineThread()) return;
    std::unique_lock lock(gHeld.mu);
    gHeld.held = true;
    gHeld.cv.notify_all();
    gHeld.cv.wait_for(lock, std::chrono::minutes(1), [] { return gHeld.released; });
}

// A template of 1 MiB of placeholders outgrows the engine's slice: it is expanded on the element's
// worker while its line waits, another number's call is answered meanwhile, and the caller hears
// the expanded text.
TEST_F(SpeechE2e, ATemplateOfAMebibyteIsExpandedOffTheEngineWhileAnotherCallIsAnswered) {
    runtime::BuildFunctionTable();
    (void)runtime::FunctionList->Add(runtime::tFuncObj::Str("holdofftheengine", &HoldOffTheEngine, runtime::ArgStr));
    {
        std::lock_guard lock(gHeld.mu);
        gHeld.held = gHeld.released = false;
    }
    const auto release = [] {
        std::lock_guard lock(gHeld.mu);
        gHeld.released = true;
        gHeld.cv.notify_all();
    };
    Setting("controller1\\used_bchannels", "2");
    WriteProject("tts/tts.trx",
                 Project("tts", "element 1 of start_type\r\nname='Start'\r\ngoto 2\r\nend\r\n\r\n"
                                "element 2 of tts_type\r\nname='Sprechen'\r\ngoto 3\r\nsrc 0\r\ndst 1\r\n"
                                "srcfile '\"ansage\"' 0\r\nlanguage '\"English\"'\r\nvoice '\"Mary\"'\r\n"
                                "context '\"Standard\"'\r\nparse '1'\r\nend\r\n\r\n"
                                "element 3 of disconnect_type\r\nname='Ende'\r\ntimeout=1\r\nend\r\n\r\n"));
    WriteProject("other/other.trx",
                 Project("other", "element 1 of start_type\r\nname='Start'\r\ngoto 2\r\nend\r\n\r\n"
                                  "element 2 of disconnect_type\r\nname='Anderer'\r\ntimeout=1\r\nend\r\n\r\n"));
    fs::create_directories(data_ + "tts/misc");
    std::string text = "You are calling from {QX_CallingNum$}";
    const std::string nothing = "{replaceone(rep(\"a\", 4000), rep(\"a\", 4000), \"\")}";  // some work, no text
    const std::string hold = "{holdofftheengine(\"\")}";
    while (text.size() + nothing.size() + hold.size() + 1 <= (size_t{1} << 20)) text += nothing;
    text += hold;
    std::ofstream(data_ + "tts/misc/ansage.txt", std::ios::binary) << text + ".";
    Number(1, "400", "tts\\tts.trx", {{"waittime", "0"}});
    Number(2, "401", "other\\other.trx", {{"waittime", "0"}});
    TTavrixService& e = Start();
    ASSERT_TRUE(Pump([&] { return !e.TtsInstalling; }));
    ASSERT_TRUE(e.TtsInstalled) << status_.All();
    const int32_t slots = e.FreeTtsSlots;
    const int call = Sim().Offer({{"ctrl", 1}, {"called", "400"}, {"calling", "0301234"}});
    ASSERT_GE(call, 0) << Sim().LastReply().dump();
    // The speech waits for its text on the worker; the engine goes on with the other call.
    const bool held = Pump([&] {
        std::lock_guard lock(gHeld.mu);
        return gHeld.held;
    });
    if (!held) release();
    ASSERT_TRUE(held) << status_.All();
    tLine& line = CurrentIs(e.Lines[1], "Sprechen") ? e.Lines[1] : e.Lines[0];
    EXPECT_TRUE(CurrentIs(line, "Sprechen") && line.ThreadActive);
    const int other = Sim().Offer({{"ctrl", 1}, {"called", "401"}, {"calling", "0305678"}});
    EXPECT_GE(other, 0) << Sim().LastReply().dump();
    EXPECT_TRUE(Pump([&] { return Sim().WaitFor("b3_active", other, 1ms).has_value(); }));
    release();
    ASSERT_TRUE(Pump([&] { return CurrentIs(line, "Ende") || status_.All().find("Ende") != std::string::npos; }))
        << status_.All();
    std::ifstream in(data_ + "tts/misc/ansage.t" + std::to_string(line.LineIndex), std::ios::binary);
    const std::string expanded((std::istreambuf_iterator<char>(in)), {});
    EXPECT_TRUE(expanded.starts_with("You are calling from ") && expanded.ends_with("0301234.") && expanded.size() < 40)
        << expanded.substr(0, 200);
    EXPECT_GT(CapturedBytes(call), 8000u);
    Tick(2);
    ASSERT_TRUE(Pump([&] { return e.Lines[0].ProjectState() == psIdle && e.Lines[1].ProjectState() == psIdle; }))
        << status_.All();
    EXPECT_EQ(e.FreeTtsSlots, slots);
}

// A text to speak from a file the service may not read: the operator reads which file and why,
// in the status line and in the call's extended log, not only the library's code.
struct SourceRefusal {
    const char* name;
    void (*make)(const std::string& file);  // what stands at the text file's place
    bool strict;                            // file modes hold for root too
    const char* reason;
};

class SourceRefused : public SpeechE2e, public ::testing::WithParamInterface<SourceRefusal> {};

TEST_P(SourceRefused, TheSpeechNamesItsTextFileAndWhy) {
    const SourceRefusal& c = GetParam();
    WriteProject("tts/tts.trx",
                 Project("tts", "element 1 of start_type\r\nname='Start'\r\ngoto 2\r\nend\r\n\r\n"
                                "element 2 of tts_type\r\nname='Sprechen'\r\ngoto 3\r\nerrorgoto 3\r\nsrc 0\r\n"
                                "dst 1\r\nsrcfile '\"ansage\"' 0\r\nlanguage '\"English\"'\r\nvoice '\"Mary\"'\r\n"
                                "context '\"Standard\"'\r\nend\r\n\r\n"
                                "element 3 of disconnect_type\r\nname='Ende'\r\ntimeout=1\r\nend\r\n\r\n"));
    fs::create_directories(data_ + "tts/misc");
    c.make(data_ + "tts/misc/ansage.txt");
    Number(1, "400", "tts\\tts.trx", {{"waittime", "0"}, {"protocol", "1"}});
    TTavrixService& e = Start();
    // The engines are installed on a thread of the engine's after the projects are loaded.
    ASSERT_TRUE(Pump([&] { return !e.TtsInstalling; }));
    ASSERT_TRUE(e.TtsInstalled) << status_.All();
    tLine& line = e.Lines[0];
    std::optional<tavrix::test::NoPermissionOverride> strict;
    if (c.strict) strict.emplace();
    const int call = Sim().Offer({{"ctrl", 1}, {"called", "400"}, {"calling", "0301234"}});
    ASSERT_GE(call, 0) << Sim().LastReply().dump();
    // The file as the project's stored path names it: the data folder, then the project's part.
    const std::regex expected(std::string("Sprechen, Grund: Datei kann nicht gelesen werden: \\S*tts\\\\misc\\\\ansage\\.txt: ") +
                              c.reason + "\r?$");
    auto shown = [&expected](const std::string& text) {
        std::istringstream in(text);
        for (std::string l; std::getline(in, l);)
            if (std::regex_search(l, expected)) return true;
        return false;
    };
    ASSERT_TRUE(Pump([&] { return shown(status_.All()); })) << status_.All();
    strict.reset();
    Tick(2);
    ASSERT_TRUE(Pump([&] { return line.ProjectState() == psIdle; })) << status_.All();
    ASSERT_TRUE(WaitForCallFiles());  // the call's log joined the project's
    std::ifstream in(data_ + "tts/misc/extprot.txt", std::ios::binary);
    const std::string log((std::istreambuf_iterator<char>(in)), {});
    EXPECT_TRUE(shown(log)) << log;
    // The running log keeps it too, with the line's number.
    std::string running;
    for (const std::string& l : RunningLogLines()) running += l + "\n";
    EXPECT_TRUE(std::regex_search(running, std::regex(std::string("line 1: Sprechen: Datei kann nicht gelesen werden: \\S*ansage\\.txt: ") + c.reason)))
        << running;
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, SourceRefused,
    ::testing::Values(
        SourceRefusal{"Pipe", [](const std::string& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }, false,
                      "ist eine benannte Pipe, keine Datei"},
        SourceRefusal{"Device", [](const std::string& f) { fs::create_symlink("/dev/zero", f); }, false,
                      "ist ein Ger\xE4t, keine Datei"},
        SourceRefusal{"TooLarge",
                      [](const std::string& f) {
                          std::ofstream(f) << "Hello.";
                          fs::resize_file(f, ZELO32_TTS_TEXT_FILE_LIMIT + 1);
                      },
                      false, "ist gr\xF6\xDF" "er als f\xFCr diese Datei erlaubt"},
        SourceRefusal{"Missing", [](const std::string&) {}, false, "ist nicht vorhanden"},
        SourceRefusal{"NoPermission",
                      [](const std::string& f) {
                          std::ofstream(f) << "Hello.";
                          fs::permissions(f, fs::perms::none);
                      },
                      true, "keine Berechtigung"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SpeechE2e, SpeechWrittenToAFileIsPlayedByTheNextElement) {
    WriteProject("file/file.trx",
                 Project("file", "element 1 of start_type\r\nname='Start'\r\ngoto 2\r\nend\r\n\r\n"
                                 "element 2 of tts_type\r\nname='Schreiben'\r\ngoto 3\r\nsrc 1\r\ndst 0\r\n"
                                 "srcexpr '\"Good morning, this is a test.\"'\r\ndstfile '\"gruss\"' 0\r\n"
                                 "language '\"English\"'\r\nvoice '\"John\"'\r\ncontext '\"Standard\"'\r\nend\r\n\r\n"
                                 "element 3 of waveout_type\r\nname='Abspielen'\r\ngoto 4\r\n"
                                 "speech='gruss' 0\r\nend\r\n\r\n"
                                 "element 4 of disconnect_type\r\nname='Ende'\r\ntimeout=1\r\nend\r\n\r\n"));
    Number(1, "500", "file\\file.trx", {{"waittime", "0"}});
    TTavrixService& e = Start();
    tLine& line = e.Lines[0];
    const int call = Sim().Offer({{"ctrl", 1}, {"called", "500"}, {"calling", "0301234"}});
    ASSERT_GE(call, 0) << Sim().LastReply().dump();
    ASSERT_TRUE(Pump([&] { return status_.All().find("Ende") != std::string::npos; })) << status_.All();
    const std::string file = data_ + "file/wave/gruss.wav";
    EXPECT_GT(SoxSeconds(file), 0.5);
    FILE* p = ::popen(("soxi -e '" + file + "'").c_str(), "r");
    char buf[64] = {};
    ASSERT_NE(p, nullptr);
    std::fgets(buf, sizeof buf, p);
    ::pclose(p);
    EXPECT_NE(std::string(buf).find("A-law"), std::string::npos) << buf;
    ExpectSpeechLevel(Heard(call));
    Tick(2);
    ASSERT_TRUE(Pump([&] { return line.ProjectState() == psIdle; })) << status_.All();
}

// The element's steps reach the engine: its ends are louder and quieter, faster and slower.
TEST_F(SpeechE2e, VolumeAndSpeedStepsMakeSpeechLouderAndShorter) {
    const std::vector<std::pair<std::string, std::string>> steps = {
        {"quiet", "volume '1'"}, {"loud", "volume '9'"}, {"slow", "speed '1'"}, {"fast", "speed '9'"}};
    std::string elements = "element 1 of start_type\r\nname='Start'\r\ngoto 2\r\nend\r\n\r\n";
    for (size_t i = 0; i < steps.size(); ++i)
        elements += "element " + std::to_string(i + 2) + " of tts_type\r\nname='" + steps[i].first +
                    "'\r\ngoto " + std::to_string(i + 3) + "\r\nsrc 1\r\ndst 0\r\n" +
                    "srcexpr '\"Guten Tag, Sie sind mit dem Sprachdienst verbunden.\"'\r\ndstfile '\"" +
                    steps[i].first + "\"' 0\r\nlanguage '\"German\"'\r\nvoice '\"Anna\"'\r\n" +
                    "context '\"Standard\"'\r\n" + steps[i].second + "\r\nend\r\n\r\n";
    elements += "element 6 of disconnect_type\r\nname='Ende'\r\ntimeout=1\r\nend\r\n\r\n";
    WriteProject("steps/steps.trx", Project("steps", elements));
    Number(1, "600", "steps\\steps.trx", {{"waittime", "0"}});
    TTavrixService& e = Start();
    tLine& line = e.Lines[0];
    const int call = Sim().Offer({{"ctrl", 1}, {"called", "600"}, {"calling", "0301234"}});
    ASSERT_GE(call, 0) << Sim().LastReply().dump();
    ASSERT_TRUE(Pump([&] { return status_.All().find("Ende") != std::string::npos; })) << status_.All();
    const std::string wave = data_ + "steps/wave/";
    const Sound quiet = Written(wave + "quiet.wav"), loud = Written(wave + "loud.wav");
    const Sound slow = Written(wave + "slow.wav"), fast = Written(wave + "fast.wav");
    EXPECT_GT(loud.dbfs, quiet.dbfs + 12) << loud.dbfs << " dBFS against " << quiet.dbfs;
    EXPECT_LT(fast.seconds * 2, slow.seconds) << fast.seconds << " s against " << slow.seconds;
    ExpectSpeechLevel(slow);  // speed alone leaves the level alone
    ExpectSpeechLevel(fast);
    Tick(2);
    ASSERT_TRUE(Pump([&] { return line.ProjectState() == psIdle; })) << status_.All();
}

}  // namespace
}  // namespace tavrix::service::test
